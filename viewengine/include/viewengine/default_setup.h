#pragma once
// What every new song starts with in its environment: the port objects, the metronome click, the
// input objects, a GM mixer and device, the audio and folder objects; and the services of the
// key commands, the undo history and the preferences that the rest of the program calls. GUI
// thread only.
#include <cstdint>

#include "song/arena.h"

namespace mizar::view {

struct DefaultSetup {
    // The number of MIDI output ports; none when null.
    int (*output_ports)() = nullptr;
    // The port that plays what the set-up sends to the first port (the port object "MIDI Out 1",
    // the click, the GM objects), where port 1 is not a real output; null or 0: port 1.
    int (*first_port)() = nullptr;
    // The audio objects of the audio engine (its standard set).
    void (*create_audio_objects)(int count) = nullptr;
    // The GM device's 16 subchannel objects (General MIDI sounds); the first one's number, or -1.
    int32_t (*create_gm_channels)(int32_t device) = nullptr;
    int32_t gm_mixer = -1; // the object number of the last GM mixer made
    // Edit > Clear in an editor that answers it itself (true: done, nothing else to clear).
    bool (*clear)(uint8_t* content) = nullptr;
    // Edit > Cut (0), Copy (1) and Paste (2) in a window whose editor answers them itself: with
    // `ask` whether the item is enabled, else 0 done; -2 when the window is not one it serves.
    int (*clipboard)(uint8_t* content, int what, bool ask) = nullptr;
    // Edit > Select All in a window whose editor answers it itself (true: done).
    bool (*select_all)(uint8_t* content) = nullptr;
};
DefaultSetup& DefaultSetupHooks();

// Fills an empty song's environment with the default objects; a song that has objects keeps them
// (only its old instrument icons are converted).
void CreateDefaultEnvironment();
// A type's object at a place with a name; its number, or -1.
int32_t CreateObjectAt(int type, int x, int y, const char* name, int cable_dest = -1);

// Edit > Clear in the active window: the environment's Clear, the arrange's clear into the trash,
// or the editor's selected events, under an undo step.
void EditClearSelection();
// Select All: every event of the current window's sequence (an arrange's: its folder's objects).
void EditSelectAll();
// The Edit menu's items (parameter low byte 0 Undo, 1 Cut, 2 Copy, 3 Paste, 4 Clear, 5 Select All,
// 6 Redo, 7 Undo History, 8 Delete Undo History; 0x100 asks whether enabled). Cut, Copy and Paste
// go to the window's own clipboard hook and stay grey where there is none.
int EditMenuCommand(int parameter);
// Installs the catalogue, the command handlers the view engine owns, the key hooks and the song
// file's undo and set-up services.
void InstallViewCommandServices();

} // namespace mizar::view
