#pragma once
// The preferences block: one static byte image of every preference, read from the preferences file
// in the "Windows directory" at start-up and written back at exit when something changed. The key
// command table lives inside it. GUI thread only.
#include <cstdint>
#include <string>

namespace mizar::view {

constexpr uint32_t kPreferencesSize = 44786;
constexpr uint32_t kPrefVersion = 324;
constexpr uint32_t kPrefOldKeyTable = 438;  // commands 0..999, for older versions
constexpr uint32_t kPrefOldKeyTableSize = 6000;
constexpr uint32_t kPrefKeyTable = 13170;   // 5,000 entries
constexpr uint32_t kPrefKeyTableSize = 30000;
constexpr uint32_t kPrefCurrentLayout = 43170; // files shorter than this have the old layout
constexpr int8_t kPrefOldKeyCodesBelow = 9;

constexpr const char* kPreferencesName = "Mizar 5.prf";
constexpr const char* kOlderPreferencesNames[] = {"Mizar32.prf", "Mizar.prf"};

struct PreferencesState {
    uint8_t block[kPreferencesSize] = {};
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

// The block's key table to and from the key commands.
void KeyTableFromPreferences();
void KeyTableToPreferences();

} // namespace mizar::view
