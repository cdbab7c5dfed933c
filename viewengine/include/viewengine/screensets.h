#pragma once
// Screensets: numbered arrangements of editor windows that a song remembers as 142-byte records
// of its window table, recalled by the digit keys and when a song becomes current again.
// GUI thread only.
#include "song/arena.h"

#include <cstddef>
#include <cstdint>

namespace mizar::app {
struct WindowRecord;
}

namespace mizar::view {

constexpr int kMaxScreensetPlaces = 31; // places 0 to 30
constexpr uint16_t kFrameRecordType = 32767;
constexpr uint16_t kStoredWindowKind = 2;
constexpr int32_t kAnyPlace = 65535, kNegativePlaces = 65534;

// Offsets of a stored window record.
namespace stored {
constexpr size_t kSize = 0, kType = 2, kNumber = 4, kKind = 6, kPlace = 8, kVersion = 9, kLeft = 10,
                 kTop = 12, kWidth = 14, kHeight = 16, kHPosition = 18, kVPosition = 22, kContent52 = 26,
                 kMaxX = 34, kMaxY = 36, kContent76 = 38, kContent78 = 40, kContent92 = 42, kContent144 = 94,
                 kContent148 = 98, kContent88 = 102, kContent218 = 104, kLock = 106, kContent144b = 108,
                 kContent272 = 112, kMinX = 116, kMinY = 118, kShow = 120, kSplit = 122, kUpperPane = 126,
                 kExtra = 128, kExtraLength = 140;
constexpr size_t kMaxExtra = 12;
} // namespace stored

struct ScreensetState {
    bool locked = false; // the current screenset is recalled but never overwritten
    int place_counter = 0;
    int recalls = 0;
    // The preference "Hide Windows of inactive songs".
    bool (*hide_inactive_songs)() = nullptr;
    // Waits until the song stops playing or the engine lets go of it (at most 500 ms).
    void (*wait_song_idle)(song::SongArena* song) = nullptr;
    song::SongArena* last_engine_song = nullptr;
};
ScreensetState& Screensets();
void ResetScreensets();

// A window type's own content bytes that its records keep beside the fixed ranges (at most
// stored::kMaxExtra, at stored::kExtra, their count at stored::kExtraLength): records of older
// songs hold a count of 0 and leave the template's bytes as they are. Registered once at start-up.
void KeepContentInScreensets(uint16_t type, size_t offset, size_t length);

// Record and content: the content ranges a record keeps, both ways.
void ApplyStoredWindow(const uint8_t* record, uint8_t* content);
// Fills a record from a window's content; false ("No Window!") for a content not kept in screensets.
bool StoreWindowRecord(const uint8_t* content, uint8_t* record, int place);
// The address of the first record of that number and kind whose type (unless negative) and place
// match (kAnyPlace, kNegativePlaces, else equal); 0 when none. Records too short are skipped.
song::Addr FindStoredWindow(song::SongArena* song, int32_t type, int32_t number, int32_t kind, int32_t place);
song::Addr FindStoredWindowInCurrent(int32_t type, int32_t number, int32_t kind, int32_t place);
// A folder-content window that follows the song's last edited sequence switches to it; 1 then.
int FollowEditedSequence(uint8_t* content);

// The current screenset number (the program's, also kept in the current song).
int CurrentScreenset();
// The screenset a song keeps in its header (1 to 99), else the program's.
int SongScreenset(song::SongArena* song);
void SelectScreensetNumber(int number);
bool ScreensetLockChanged(int number);
void SaveScreensetWindows();
// Stores one window, or the frame when `record` is null; 1 when memory ran out.
int SaveEditorContent(app::WindowRecord* record);
int OpenScreensetWindows(int number);
void DeferOpenScreensetWindows(int number);
int RestoreStoredWindow(int place);
// Replaces the target screenset of the current song by the source screenset of `song`.
int CopyScreensetFromSong(song::SongArena* song, int source, int target);
// Applies each stored record (of the type, or any for 0) to its template, runs the routine on it
// and copies the template back into the record.
void ForEachStoredWindow(uint16_t type, void (*routine)(uint8_t* content, intptr_t argument),
                         intptr_t argument);
uint8_t* FirstStoredWindowOfType(uint16_t type);

// The Windows menu's Screensets items (the item parameter; 0x100 asks enabled, 0x200 checked).
uint16_t ScreensetMenuCommand(uint16_t argument);
// Clipboard kind 15: the current screenset into the clipboard song, and back.
int CopyScreensetToClipboard(song::SongArena* source);
int PasteScreensetFromClipboard(song::SongArena* clipboard);
// The screenset keys and commands: stores the open windows, then either makes the number current
// (copy: the arrangement becomes that screenset) or reopens that screenset from the deferred calls.
void RecallScreenset(int number, bool copy);
// The idle task's part: stores and hides or reopens the windows of songs when the engine's song
// changed since the last pass.
void HandleEngineSongSwitch();
// The next idle pass applies the engine song's windows again (the hide option changed).
void RequestEngineSongSwitch();
// Installs the key hook and the services above.
void InstallScreensets();

} // namespace mizar::view
