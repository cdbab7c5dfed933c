#pragma once
// The preferences block: one static byte image of every preference, read from the preferences file
// in the "Windows directory" at start-up and written back at exit when something changed. The key
// command table lives inside it. GUI thread only.
#include <cstdint>
#include <string>

#include "app/platform/preferences_block.h"

namespace mizar::view {

constexpr uint32_t kPreferencesSize = 44786;
constexpr uint32_t kPrefVersion = 324;
constexpr uint32_t kPrefOldKeyTable = 438;  // commands 0..999, for older versions
constexpr uint32_t kPrefOldKeyTableSize = 6000;
constexpr uint32_t kPrefKeyTable = 13170;   // 5,000 entries
constexpr uint32_t kPrefKeyTableSize = 30000;
constexpr uint32_t kPrefCurrentLayout = 43170; // files shorter than this have the old layout
constexpr int8_t kPrefOldKeyCodesBelow = 9;
// The audio driver families launched, enabled and a third mask: big-endian, bit (1 << family).
constexpr uint32_t kPrefAudioFamiliesLaunched = 8808;
constexpr uint32_t kPrefAudioFamiliesEnabled = 8812;

constexpr const char* kPreferencesName = "Mizar 5.prf";
constexpr const char* kOlderPreferencesNames[] = {"Mizar32.prf", "Mizar.prf"};

// The block is the program's one preferences block, which the engines and drivers read too.
struct PreferencesState {
    uint8_t* block = app::Preferences().bytes;
    bool changed = false;
    std::string file_name = kPreferencesName; // the name the block is written under
    int8_t loaded_version = 0;
    bool fail_next_write = false; // tests: the next write fails before the file is replaced
};

PreferencesState& Preferences();
void ResetPreferences();

// 0, 2 when the file does not exist, else the errno of the failure.
int ReadPreferencesFile(const std::string& name);
// Reads the file under its name or an older one, then copies the key table to the key commands.
void LoadPreferences();
// Writes the block when it changed; the old file is replaced only by a whole new one. Answers
// false when a write failed.
bool SavePreferences();
void MarkPreferencesChanged();
// Old files hold virtual-key codes with flag bit 0 for the keypad.
void ConvertOldKeyCodes();
// The character a virtual key types, lower case; 0 for keys without one.
uint8_t VirtualKeyCharacter(uint8_t vk);

// The built-in default block (the "PREF" resource, 44,042 bytes, version 19, the default keys of
// commands 0 to 999 at the old place) as a whole 44,786-byte block with the defaults also in the
// current key table. Never null.
const uint8_t* LoadBuiltinPreferences();
// The resource's own bytes.
const uint8_t* BuiltinPreferencesResource(uint32_t* size);
constexpr uint32_t kBuiltinResourceSize = 44042;
constexpr int8_t kBuiltinVersion = 19;
constexpr int8_t kPrefCurrentVersion = 23;

// The start-up check after loading: defaults for a block never loaded, and the step-by-step
// upgrade of older versions to the current one.
void CheckPreferences();
// Whether `count` bytes all equal `value` (true for none).
bool IsZeroFilled(const uint8_t* bytes, uint8_t value, uint32_t count);
// The colour table entry n (0 to 127): red, green, blue as 16-bit components.
void PreferenceColour(int n, uint16_t rgb[3]);
// The colour number a value selects: its bits 8 to 14.
inline int ColourIndexOfValue(uint32_t value) {
    return int((value >> 8) & 0x7F);
}
void SetPreferenceColour(int n, const uint16_t rgb[3]);
constexpr uint32_t kPrefColourMarkers = 7454, kPrefColourTable = 7460, kPrefColourFilled = 7676;
// Other Parts' checks that run inside CheckPreferences (audio, score, automation).
struct PreferenceChecks {
    void (*audio)() = nullptr;
    void (*score)() = nullptr;
    void (*curve_defaults)() = nullptr;
    void (*automation)() = nullptr;
};
PreferenceChecks& PreferenceCheckHooks();

// Takes the key table of another preferences file (the current or the old layout by its size);
// the file in use is renamed to ".bak" and the block saved. 0, -1 for a file too short for its
// layout (nothing changes), else the system error.
int ImportKeyCommandsFrom(const std::string& path);

// The block's key table to and from the key commands.
void KeyTableFromPreferences();
void KeyTableToPreferences();

} // namespace mizar::view
