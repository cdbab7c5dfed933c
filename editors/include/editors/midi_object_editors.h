#pragma once
// The editors of the MIDI-processing objects: the piano keyboard element both use, the Keyboard
// object's frame (a playable keyboard that shows what it receives through the engine's ring) and
// the Chord Memorizer window with its chord learning. GUI thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace mizar::editors {

// A drawn keyboard: its box, the lowest key shown, the channel and velocity its clicks play and
// the 128 highlighted keys.
struct PianoKeyboard {
    int32_t left = 0, top = 0, width = 0, height = 0;
    int lowest = 36;
    uint8_t channel = 0, velocity = 100;
    bool enabled = true;
    bool tracking = false; // highlight calls from elsewhere wait while the mouse plays it
    std::array<uint8_t, 16> highlighted{};
};
struct KeyShape {
    int32_t x = 0, y = 0, w = 0, h = 0; // w 0: not drawn
    bool black = false;
};
// The key's box relative to the element, from the element's height; keys outside 0-127 or before
// its lowest key have none.
KeyShape PianoKeyShape(const PianoKeyboard& k, int key);
// The key under a point relative to the element (black keys first), or -1.
int PianoKeyAt(const PianoKeyboard& k, int32_t x, int32_t y);
bool PianoKeyHighlighted(const PianoKeyboard& k, int key);
// Turning a key on that is on (or off that is off) does nothing; answers whether it changed.
bool PianoKeyboardHighlight(PianoKeyboard& k, int key, bool on);
void PianoKeyboardClear(PianoKeyboard& k);
// Draws the keys that fit into the element's width at (left, top) of the current port.
void PianoKeyboardDraw(const PianoKeyboard& k);

// The Keyboard object's record.
namespace kbdobj {
constexpr uint32_t kSize = 284, kChannel = 160, kVelocity = 161, kHighlights = 162, kLowest = 178,
                   kRingWrite = 180, kRingRead = 182, kRing = 184;
constexpr int kRingEntries = 100;
} // namespace kbdobj
constexpr const char* kAlertOldKeyboard = "[3][Old style keyboard|DELETE and|recreate it][I will]";
constexpr uint16_t kMessageKeyboardKeys = 1036;
// Reads the engine's ring from the read index to the write index into the object's highlights
// (bit 7 of an entry: pressed); indices outside the ring are reset, never used. Answers the
// lowest and highest key that changed (-1 when none) and posts 1036 with them.
struct KeyRange {
    int low = -1, high = -1;
};
KeyRange KeyboardObjectTakeRing(uint8_t* object);
bool KeyboardObjectIsOldStyle(const uint8_t* object);
// Draws the frame at (x, y, w, h): the keyboard 4 pixels inside from key 12 x "Lowest"; a full
// redraw clears the highlights. An old-style keyboard shows its alert (at most three per run).
void KeyboardObjectDraw(int32_t number, uint8_t* object, int32_t x, int32_t y, int32_t w, int32_t h,
                        bool full);
// A key pressed (or released) on the object's frame: note-on with "Cha" and "Vel" from the
// object into the environment, note-off on release.
void KeyboardObjectPlay(int32_t number, int key, bool on);
// A click at (x, y) inside the frame of size w x h: tracks the mouse over the keys while the
// button is held; `redraw` (when given) draws the frame again whenever the ring moved meanwhile.
// Answers whether the click was the keyboard's.
bool KeyboardObjectClick(int32_t number, int32_t x, int32_t y, int32_t w, int32_t h,
                         const std::function<void()>& redraw = {});

// The Chord Memorizer's record and window.
namespace chordobj {
constexpr uint32_t kLow = 142, kHigh = 143, kKey = 144, kTrp = 145, kChannel = 147, kSlots = 148,
                   kSlotBytes = 14, kCableOffset = 316;
constexpr int kSlotCount = 12, kMaxNotes = 12;
} // namespace chordobj
constexpr const char* kAlertNoTriggerKey =
    "[1][Select Trigger Note|inside range & - &|on source keyboard first!][Ok]";
struct ChordWindowState {
    int32_t object = -1;
    int trigger = -1;
    bool learning = false;
    std::array<uint8_t, chordobj::kSlotBytes> slot_backup{};
    std::array<uint8_t, chordobj::kSlotBytes * chordobj::kSlotCount> backup{};
    PianoKeyboard trigger_keys, chord_keys;
};
ChordWindowState& ChordMemorizerWindow();
// The slot that trigger key `key` plays, by the object's "Key".
int ChordSlotOfKey(const uint8_t* object, int key);
// Opens the window (517 x 200) for a current-format Chord Memorizer; one window exists, and
// opening it for another object first stops learning on the previous one.
// It opens 258 pixels left of and 30 below the mouse, kept on the screen.
constexpr int32_t kChordWindowMouseLeft = 258, kChordWindowMouseBelow = 30;
bool ChordMemorizerWindowOpen(int32_t object);
// Where the open window's frame stands on the screen; false when it is not open.
bool ChordMemorizerWindowTopLeft(int* x, int* y);
void ChordMemorizerWindowClose();
// Restores the twelve slots as they were at opening and closes the window.
void ChordMemorizerCancel();
// The learn switch: learning needs a trigger key (the alert names the limits otherwise).
bool ChordMemorizerSetLearn(bool on);
// One received note-on (the idle pass's event): selects the trigger key, or while learning adds
// the offset to the slot.
void ChordMemorizerNoteIn(int key, int velocity);
// The idle pass: takes one event of the input monitor ring while the window is the front one.
bool ChordMemorizerIdle(bool front);
void ChordMemorizerTriggerClick(int key);
void ChordMemorizerChordClick(int key);
bool SaveChordMemorizerPicture(const std::string& path);

// Sends a note (or any short event) through the environment object of the current track;
// false when the current track has no object.
bool PlayNoteOnCurrentTrack(int status, int key, int velocity);

// Makes the audio channel reached from environment object `object` (itself when it is an Audio
// Object, else the first one downstream through its cables unless `no_follow`) the audio mixer's
// selected channel: the old strip drops its mark, the new one shows it; with no audio object the
// selection is cleared. Answers whether the selection changed.
bool SelectAudioChannelOfObject(int32_t object, bool no_follow);

} // namespace mizar::editors
