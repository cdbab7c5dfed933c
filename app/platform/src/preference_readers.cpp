/*
 * Turns stored preference bytes into usable settings, reading them as signed and replacing values
 * out of range.
 */
#include "app/platform/preference_readers.h"

#include "app/platform/preferences_block.h"

#include <array>

namespace mizar::app {

namespace {
constexpr int kBackupChoiceMin = -1;
constexpr std::array<int, 8> kBackupVersions = {0, 1, 3, 5, 10, 30, 50, 100};
constexpr int kLanguageDefault = 1, kLanguageLast = 10; // the list ends with two reserved names
} // namespace

int BackupCountSetting() {
    const int choice = int8_t(Preferences().bytes[prefbytes::kAutoBackup]);
    // Choice -1 maps to index 0 and no backups; choice 2 maps to index 3 and 5 backups.
    const int index = choice - kBackupChoiceMin;
    return index >= 0 && index < int(kBackupVersions.size()) ? kBackupVersions[size_t(index)] : 0;
}

int LanguageSetting() {
    uint8_t& stored = Preferences().bytes[prefbytes::kLanguage];
    const int language = int8_t(stored);
    // Zero or negative is repaired in storage and marked changed; a value above 10 only reads as
    // the default.
    if (language <= 0) {
        stored = kLanguageDefault;
        MarkPreferencesChanged();
        return kLanguageDefault;
    }
    return language <= kLanguageLast ? language : kLanguageDefault;
}

} // namespace mizar::app
