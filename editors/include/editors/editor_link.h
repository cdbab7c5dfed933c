#pragma once
// The four switches of an editor's panel (Catch, Link, MIDI In, MIDI Out) in the content's link
// byte, and which sequence a linked window follows when another window selects. GUI thread.
#include <cstdint>

namespace mizar::view {
struct InternalMessage;
}

namespace mizar::editors {

namespace link {
constexpr uint8_t kCatch = 0x01, kLink = 0x02, kContentCatch = 0x04, kMidiIn = 0x08, kMidiOut = 0x10,
                  kMidiInSetsValues = 0x80;
} // namespace link

constexpr uint16_t kEnvironmentWindowType = 0x1010, kMarkerListWindowType = 156;

struct EditorLinkState {
    bool saved_catch = false;
    // Asks the MIDI input monitor to be emptied and the step input's held notes forgotten.
    void (*clear_input)() = nullptr;
    // Shows the about alert (Shift+Ctrl on Catch with the pointer).
    void (*about)() = nullptr;
    // Following the playing sequence: the subject checked last and the checks left until the
    // next one; the engine's look-ahead (position units) and the catch-suspend flag.
    int32_t last_checked = -1;
    int countdown = 0;
    int32_t look_ahead = 0;
    bool catch_suspended = false;
};
EditorLinkState& EditorLink();

uint8_t WindowLinks(const uint8_t* content);
// Sets or clears Catch; a change redraws the window.
void SetWindowCatch(uint8_t* content, bool on);
void ClearCurrentWindowCatch();
// Remember the current window's Catch and put it back after a tracking loop.
void SaveWindowCatch();
void RestoreWindowCatch();
// The graphic editors (type bit 0x4000) and type 4182 let go of Catch while the song plays.
void ClearCatchWhilePlaying();
// A click in a list window (type low byte 0x80 and up) lets go of Catch while the song plays.
void ClearCatchOnListClick();

// Panel buttons. Catch on posts 1046 so the window catches at once; Shift+Ctrl with the pointer
// switches it off and shows the about alert instead.
void CatchButtonClicked(uint8_t* content, bool shift_ctrl_with_pointer);
// A click toggles Link and drops content catch; a double click (not in the environment window
// nor the marker list) sets content catch in place of Link.
void LinkButtonClicked(uint8_t* content, bool double_click);
// A click toggles MIDI In and drops "MIDI In sets values"; a double click sets the latter alone.
void MidiInButtonClicked(uint8_t* content, bool double_click);
void MidiOutButtonClicked(uint8_t* content);

// The sequence the window should switch to for a message from another window, or -1. With
// `audio`, an audio region launch counts as well.
int32_t GetLinkedContentSequence(const uint8_t* content, const view::InternalMessage* m, bool audio = false);

// The sequence launched on the same track of the parent folder that plays at the song position,
// once the song has run past the window's sequence (forced: at once, and the last one before the
// position when none covers it). 0 for no change. `folders` follows folder launches instead.
int32_t FollowPlayingSequence(const uint8_t* content, bool force, bool folders = false);

// Scrolling by hand lets go of Catch: the scroll areas' hooks.
void InstallEditorLink();

} // namespace mizar::editors
