// The readers of single preferences: the backup count's table and the language's repair.
#include "app/platform/preference_readers.h"

#include "app/platform/preferences_block.h"

#include <gtest/gtest.h>

using namespace mizar::app;

namespace {

TEST(PreferenceReaders, BackupCountFollowsTheChoiceAndRefusesOthers) {
    // The byte holds a signed choice, so -1 is stored as 255 and must be read back as -1. Choices
    // 0 to 6 select counts from 1 to 100, and the values tested outside that range keep nothing.
    uint8_t& b = Preferences().bytes[prefbytes::kAutoBackup];
    const struct {
        int8_t choice;
        int kept;
    } cases[] = {{-1, 0}, {0, 1},   {1, 3}, {2, 5},  {3, 10},  {4, 30},
                 {5, 50}, {6, 100}, {7, 0}, {-2, 0}, {127, 0}, {-128, 0}};
    for (const auto& c : cases) {
        b = uint8_t(c.choice);
        EXPECT_EQ(BackupCountSetting(), c.kept) << int(c.choice);
    }
}

TEST(PreferenceReaders, LanguageZeroOrBelowIsStoredBackAsDefault) {
    uint8_t& b = Preferences().bytes[prefbytes::kLanguage];
    for (int8_t stored : {int8_t(0), int8_t(-5)}) {
        b = uint8_t(stored);
        EXPECT_EQ(LanguageSetting(), 1);
        EXPECT_EQ(b, 1) << "written back";
        EXPECT_TRUE(PreferencesChanged());
    }
    b = 3;
    EXPECT_EQ(LanguageSetting(), 3);
    // Unlike zero and negative values, a value past the end of the list is answered with 1 but
    // left as stored.
    b = 60;
    EXPECT_EQ(LanguageSetting(), 1) << "beyond the list";
    EXPECT_EQ(b, 60);
}

} // namespace
