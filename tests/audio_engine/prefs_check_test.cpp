/*
 * Runs the audio preferences check on the live global preferences block and reads the result back
 * byte by byte. A word of group bits in the block records which groups have had their defaults, so
 * an empty block is filled once and a marked one keeps its values apart from range corrections.
 * Alerts go to a test log with answers queued beforehand. The fixture clears block and alerts on
 * both sides of each test, because both are shared by the whole process.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/preferences_block.h"
#include "audio/engine/prefs_check.h"
#include "platform/core/byteorder.h"

namespace {

using namespace mizar;
using namespace mizar::audio::prefs;

class AudioPrefsCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(p, 0, app::PreferencesBlock::kSize);
        app::AlertTestReset();
    }
    void TearDown() override {
        std::memset(p, 0, app::PreferencesBlock::kSize);
        app::AlertTestReset();
    }
    uint8_t* p = app::Preferences().bytes;
};

TEST_F(AudioPrefsCheckTest, AnEmptyBlockGetsItsDefaultsOnce) {
    EXPECT_TRUE(audio::AudioPrefsCheck());
    EXPECT_EQ(p[kAudio8784], 132);
    EXPECT_EQ(p[kAudio8820] & 1, 1);
    EXPECT_EQ(p[kScrubResponse], 2);
    EXPECT_EQ(platform::le16(p + kAudio364), 150);
    EXPECT_EQ(platform::le32(p + kAudio8748), 1000000u);
    EXPECT_EQ(platform::le16(p + kAudio8758), 1000);
    EXPECT_EQ(std::vector<uint8_t>(p + kDirectIoRecord, p + kDirectIoRecord + 4), (std::vector<uint8_t>{0x10, 3, 50, 24}));
    EXPECT_EQ(p[kKlangdeckRecord + 1], 4);
    EXPECT_STREQ(reinterpret_cast<char*>(p + kBounceExtensions), "-L");
    // Entries are 8 bytes apart, so this is entry 8, at offset 64.
    EXPECT_STREQ(reinterpret_cast<char*>(p + kBounceExtensions + 8 * 8), "-LFE");
    EXPECT_EQ(p[kProcessBufferRange], 2);
    EXPECT_EQ(platform::le16(p + kInitBits), kAllGroupsDone);
    EXPECT_EQ(p[kAudio8785], 1) << "a block older than version 7";
    EXPECT_FALSE(audio::AudioPrefsCheck()) << "a checked block stays as it is";
    EXPECT_TRUE(app::AlertTestLog().empty());
}

TEST_F(AudioPrefsCheckTest, SetGroupsKeepTheirValuesAndTrackCountsAreMadeSound) {
    // With every group marked as done, no defaults are written, and the 3 below survives instead
    // of turning into the default 2.
    platform::put_le16(p + kInitBits, kAllGroupsDone);
    p[kProcessBufferRange] = 3;
    struct Case {
        uint8_t tracks, want;
    } cases[] = {{5, 6}, {200, 128}, {0, 4}, {24, 24}};
    // An odd 5 goes up to 6, 200 is cut to 128, 0 is raised to 4, and 24 is already valid.
    for (const Case& c : cases) {
        p[kDirectIoRecord + 3] = c.tracks;
        p[kDirectIoRecord] = 0x80; // "64 Busses", allowed once its group had its defaults
        audio::AudioPrefsCheck();
        EXPECT_EQ(p[kDirectIoRecord + 3], c.want) << int(c.tracks);
        EXPECT_EQ(p[kDirectIoRecord], 0x80);
    }
    EXPECT_EQ(p[kProcessBufferRange], 3);
}

TEST_F(AudioPrefsCheckTest, ManualTempoCorrectionIsOfferedToBeSwitchedOff) {
    for (int answer : {1, 2}) {
        p[kEngineOptions] = kManualTempoCorrection;
        // The answer has to be queued before the check runs, as the alert is asked inside it.
        // Answer 2 clears the option and answer 1 keeps it.
        app::AlertTestAnswers({answer});
        audio::AudioPrefsCheck();
        EXPECT_EQ(p[kEngineOptions] & kManualTempoCorrection, answer == 2 ? 0 : kManualTempoCorrection);
    }
    EXPECT_EQ(app::AlertTestLog().size(), 2u);
}

} // namespace
