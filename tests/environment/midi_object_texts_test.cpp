// The value texts of the MIDI-processing objects' parameters and the new Keyboard's defaults.
#include "environment/env_objects.h"
#include "environment/midi_object_texts.h"
#include "song/event_texts.h"

#include <gtest/gtest.h>

#include <vector>

using namespace mizar;
using namespace mizar::environment;

// Compares the printed form of parameter values with literal texts, leading blanks included, and
// covers values outside the normal range: a grid of 90 prints question marks, a direction of 200
// falls back to the text of 0, and a lowest octave of 200 is held at note 120. The later tests
// work on raw object bytes, one asking whether a new octave count needs a reset, the other reading
// the defaults that initialisation writes.
TEST(MidiObjectTexts, PrintTheirFieldsAsTheBoxShowsThem) {
    struct Case {
        std::string text, expected;
    } cases[] = {
        {ArpeggioCtrlBaseText(20), "19"},
        {ArpeggioCtrlBaseText(0), "Off"},
        {ArpeggioCtrlBaseText(-3), "Off"},
        {ArpeggioGridText(19), "1/128"},
        {ArpeggioGridText(10), " 1/16"},
        {ArpeggioGridText(7), "  1/8"},
        {ArpeggioGridText(0), " None"},
        {ArpeggioGridText(-1), " Rand"},
        {ArpeggioGridText(1), "  1/1"},
        {ArpeggioGridText(27), "1/768"},
        {ArpeggioGridText(90), "  ???"},
        {ArpeggioLengthText(0), " Orig"},
        {ArpeggioLengthText(-2), " Rand"},
        {ArpeggioVelocityText(0), " Orig"},
        {ArpeggioVelocityText(-1), " Rand"},
        {ArpeggioVelocityText(99), "99"},
        {ArpeggioDirectionText(0), " Up "},
        {ArpeggioDirectionText(2), "UpDn"},
        {ArpeggioDirectionText(6), " All"},
        {ArpeggioDirectionText(200), " Up "},
        {VoiceLimiterPriorityText(0), "Last"},
        {VoiceLimiterPriorityText(1), " Top"},
        {VoiceLimiterPriorityText(2), " Bot"},
        {VoiceLimiterPriorityText(9), "Last"},
        {KeyboardLowestText(3), song::NoteName(36)},
        {KeyboardLowestText(200), song::NoteName(120)},
        {ChordMemorizerKeyText(0), "Cb"},
        {ChordMemorizerKeyText(6), "F "},
        {ChordMemorizerKeyText(7), "C "},
        {ChordMemorizerKeyText(14), "C#"},
        {ChordMemorizerKeyText(99), "C "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, c.expected);
    // The table only compares with NoteName(36), 3 * 12, so this literal pins the spelling and its
    // padding as well.
    EXPECT_EQ(KeyboardLowestText(3), "  C1");
}

TEST(MidiObjectTexts, MoreOctavesOfARunningArpeggioAskForAReset) {
    std::vector<uint8_t> o(200, 0);
    o[arp::kOctaves] = 2;
    EXPECT_FALSE(ArpeggioOctavesNeedsReset(o.data(), 3)) << "not running";
    o[arp::kRunning] = 1;
    EXPECT_TRUE(ArpeggioOctavesNeedsReset(o.data(), 3));
    // Equal or fewer octaves need no reset; against the stored 2, only 3 asks for one.
    EXPECT_FALSE(ArpeggioOctavesNeedsReset(o.data(), 2));
    EXPECT_FALSE(ArpeggioOctavesNeedsReset(o.data(), 1));
}

TEST(MidiObjectTexts, ANewKeyboardPlaysAtVelocity80FromC1) {
    std::vector<uint8_t> o(284, 0);
    // The object's size goes in first, low byte then high byte: 284 is 0x011C, so 0x1C and 0x01.
    o[0] = 284 & 0xFF;
    o[1] = 284 >> 8;
    ASSERT_EQ(EnvInitObject(o.data(), kEnvTypeKeyboard, 1, "Keyboard"), 0);
    EXPECT_EQ(o[161], 80);
    EXPECT_EQ(o[178], 3);
}
