#pragma once
// Track automation's side of the environment: the automation mode every automatable object
// carries, the 32-bit key that ties an object's automation to its track and orders the tracks, and
// the automation settings record of the preferences with its upgrade rule. The key readers take
// any song, so the engine reads its own song's keys; the rest is GUI thread only.
#include <cstddef>
#include <cstdint>
#include <string>

#include "song/arena.h"

namespace mizar::environment {

// The mode byte of an Instrument, Mapped Instrument or Audio Object.
constexpr uint32_t kAutomationModeByte = 63;
enum AutomationMode : int {
    kAutomationOff = 0,
    kAutomationRead = 1,
    kAutomationTouch = 2,
    kAutomationLatch = 3,
    kAutomationWrite = 4,
    kAutomationMidi = 5,
    kAutomationUnknown = 6,
};
constexpr int32_t kNoAutomationKey = -1;
constexpr int32_t kInstrumentKeyGroup = 0x47; // bits 16-23 of an instrument's key

// "off", "Read", ... "????"; values outside 0-6 show as 6.
const char* AutomationModeName(int mode);
// "-", "R", "T", "L", "W", "M", "?".
char AutomationModeLetter(int mode);
// The mode of an object (a value outside 0-6 reads as 6).
int AutomationModeOf(const uint8_t* object);

// The mode field of the strips and the track list: the name, or the letter in a field narrower
// than 25 pixels; drawn in the mode's colour (0xRRGGBB: off, Touch, Latch, Write and the rest).
constexpr int kAutomationModeLetterBelow = 25;
std::string AutomationModeFieldText(int mode, int width);
uint32_t AutomationModeColour(int mode);
// A click on an object's mode field: the menu of the six modes at the screen point and the
// choice (the modifier spreads it over the shown folder); whether the mode changed. Set by the
// editors, null until then.
struct AutomationModeFieldHooks {
    bool (*click)(int32_t object, int32_t screen_x, int32_t screen_y, void* owner, bool modifier) = nullptr;
};
AutomationModeFieldHooks& AutomationModeField();

// The key of object n of `song` (-1 when it is not automatable): an Instrument or Mapped
// Instrument keys 0x47, its port (or, with port 0, the port of its first cable's Instrument, Mapped
// or Multi Instrument) and its channel byte; an Audio Object its channel's key.
int32_t AutomationKeyOfObjectIn(song::SongArena* song, int32_t n);
int32_t AutomationKeyOfObject(int32_t n); // the current song
// The audio channel's key from its kind (4 bits), the object's driver number and the channel's
// index in its kind.
int32_t AudioChannelAutomationKey(int kind, int driver, int index);
// The group value (bits 16-18 through the group table) ORed with the key's low 16 bits:
// instruments sort first, then the audio groups 1, 0, 3, 2, 5, 4, 6.
uint32_t AutomationKeySortValue(int32_t key);
// Whether the tidy gives object n a track: an Audio Object with a key, or an Instrument or Mapped
// Instrument that is no sub-object and has a port, or whose first cable leads to an Instrument or
// Multi Instrument with a port.
bool IsAutomatableObject(int32_t n);

// What the audio side tells about an Audio Object's channel; without it Audio Objects have no
// key. Answers false when the object has no configuration record in use.
struct AutomationKeyHooks {
    bool (*audio_channel)(song::SongArena* song, int32_t n, const uint8_t* object, int* kind,
                          int* index) = nullptr;
};
AutomationKeyHooks& AutomationKeys();

// The automation settings record inside the preferences block.
namespace autoprefs {
constexpr size_t kRecord = 12100; // where the block keeps it
constexpr size_t kVersion = 0, kRampTime = 1, kValue100 = 5, kRampSpacing = 9, kMoveWithObjects = 13,
                 kWriteBecomes = 14, kTint = 15, kByte25 = 16, kByte7 = 17, kCategoryMask = 18, kSize = 19;
constexpr uint8_t kCurrentVersion = 4;
} // namespace autoprefs
// Categories of the "Touch/Latch/Write:" mask.
constexpr uint8_t kCategoryVolume = 0x01, kCategoryPan = 0x02, kCategoryMute = 0x04, kCategorySend = 0x08,
                  kCategoryPlug = 0x10, kCategorySolo = 0x20, kDefaultCategories = 31;
// "Move Automation with Objects".
enum MoveWithObjects : int { kMoveNever = 0, kMoveAlways = 1, kMoveAsk = 2 };

// Fills in what a record of an older version lacks (all of it below 1) and makes it version 4.
void UpgradeAutomationSettings(uint8_t* record);
struct AutomationSettingsView {
    int32_t ramp_ms, ramp_spacing;
    int move_with_objects, write_becomes;
    int tint_percent; // min(4 x the first display byte, 100)
    uint8_t categories;
};
// The settings of the program's preferences (upgraded first when they are older).
AutomationSettingsView AutomationSettings();
uint8_t* AutomationSettingsRecord();

} // namespace mizar::environment
