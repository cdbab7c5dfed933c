// Fader law, decibel and controller texts, name abbreviations and the level meter.
#include "audio/mixer/strip_texts.h"

#include <string>

#include "audio/mixer/eq_texts.h"
#include <gtest/gtest.h>

using namespace mizar::audio::mixer;

// Checks the conversions between stored codes and the texts a strip shows: fader positions,
// controller values, EQ codes and names cut to a width. It also feeds the two level followers,
// LevelMeter and AudioPeakMemory, with explicit ticks, so their falls can be checked without a
// clock. Those two keep their state in the object passed in, and each call depends on the earlier
// ones, so their steps must stay in order. The text checks are mostly tables of independent cases.
TEST(FaderLaw, MarkedPositionsAndRoundTrips) {
    struct Case {
        uint32_t fader;
        const char* text;
    } cases[] = {{90u << 24, "0.0"}, {127u << 24, "+6.0"}, {64u << 24, "-6.0"}, {32u << 24, "-18.0"},
                 {0, "-oo"},         {90, "0.0"},          {0x10000, "-oo"}};
    // A fader value carries its 0 to 127 position in the top byte, yet a bare 90 reads the same as
    // 90 << 24. By contrast 0x10000 is too large for a bare position and too small for a wide one,
    // so it reads as silence.
    for (const Case& c : cases)
        EXPECT_EQ(DecibelText(c.fader), c.text) << c.fader;
    EXPECT_EQ(DecibelText(DbToFader(-100 * 65536)), "-100");
    // Decibels are fixed point with 16 fraction bits, so -99.5 dB is -995 * 65536 / 10 = -6520832;
    // the multiplication comes first to keep the half.
    EXPECT_EQ(DecibelText(DbToFader(-995 * 65536 / 10)), "-99.5");
    EXPECT_EQ(FaderToDb(90u << 24), 0);
    EXPECT_EQ(FaderToDb(127u << 24), 6 * 65536);
    EXPECT_EQ(DbToFader(0), 90u << 24);
    // Gains beyond the travel stop at its ends: -200 dB gives 0 and +20 dB gives the same position
    // as +6 dB.
    EXPECT_EQ(DbToFader(-200 * 65536), 0u);
    EXPECT_EQ(DbToFader(20 * 65536), 127u << 24);
    // Every table step reads back as itself.
    for (int i = 0; i < kFaderSteps - 1; ++i)
        ASSERT_EQ(DbToFader(FaderToDb(FaderLawEntry(i))), FaderLawEntry(i)) << i;
    // Full scale 127 puts the top of the travel at about 0 dB.
    std::string top = DecibelText(127, 127);
    // Either text is accepted because the table step nearest the top may land just above 0 dB.
    EXPECT_TRUE(top == "0.0" || top == "+0.1") << top;
    // Position 90 is 0 dB, so the two added gains leave 64 unchanged; the result is a bare
    // position, not one in the top byte.
    EXPECT_EQ(FaderGainSum7(64u << 24, 90u << 24, 90u << 24), 64);
}

TEST(FaderValueText, ControllersAndFamilyScales) {
    struct Case {
        int family, controller, value;
        bool db;
        const char* text;
    } cases[] = {
        {1, 3, 1, false, "Solo'd"}, {1, 3, 0, false, "--"},
        {1, 9, 1, false, "Muted"},  {1, 59, 1, false, "Bypassed"},
        {1, 19, 0, false, "--"},    {1, 10, 70, false, "+6"},
        {1, 8, 60, false, "-4"},    {1, 7, 90, true, "0.0"},
        {2, 7, 127, true, "0.0"},   {1, 7, int(100u << 24), false, "100"},
        {2, 16, 0, false, "18"},    {2, 16, 127, false, "18000"},
        {2, 17, 127, false, "5.0"}, {3, 17, 0, false, "0.5"},
        {3, 17, 127, false, "16"},  {2, 18, 127, false, "+15"},
        {3, 22, 63, false, "0"},    {1, 40, 12, false, "12"},
    };
    // Centred controllers show the distance from 64, so 70 on controller 10 gives +6. With db set,
    // the scale depends on the family: 0.0 is at 90 in family 1 but at 127 in family 2. A wide
    // value such as 100 << 24 is reduced to its top byte.
    for (const Case& c : cases)
        EXPECT_EQ(AudioFaderValueText(c.family, c.controller, c.value, c.db), c.text)
            << c.family << " " << c.controller << " " << c.value;
    EXPECT_EQ(Family3FrequencyHz(2, 127), 18000);
    EXPECT_EQ(Family3FrequencyHz(1, 0), 200);
    // A band's fields: family 3's frequency on its type's scale, the rest by the band's controller.
    struct Band {
        int family, band, type, field, value;
        const char* text;
    } bands[] = {
        {3, 0, 0, 0, 60, "300"},    {3, 2, 2, 0, 60, "4000"}, {3, 1, 1, 0, 0, "200"},
        {3, 1, 1, 1, 127, "16"},    {3, 2, 0, 2, 63, "0"},    {3, 0, 0, 3, 1, "Bypassed"},
        {2, 0, 4, 0, 127, "18000"}, {3, 0, 0, 4, 1, ""},      {3, 4, 0, 0, 1, ""},
    };
    // In family 3 the same code 60 reads as 300 on type 0 and 4000 on type 2. A field or band that
    // does not exist gives an empty text rather than a placeholder.
    for (const Band& b : bands)
        EXPECT_EQ(AudioEqValueText(b.family, b.band, b.type, b.field, b.value), b.text)
            << b.family << " " << b.band << " " << b.type << " " << b.field << " " << b.value;
}

TEST(NameFit, AbbreviationChainAndTrimming) {
    std::string t = "Output 12";
    const char* steps[] = {"Out 12", "Out12", "12"};
    for (const char* s : steps) {
        // Each call applies one shortening in place, and false means that none is left, so a
        // caller can stop as soon as the text fits.
        ASSERT_TRUE(Abbreviate(t));
        EXPECT_EQ(t, s);
    }
    EXPECT_FALSE(Abbreviate(t));
    t = "Instrument 3";
    Abbreviate(t);
    EXPECT_EQ(t, "Inst 3");
    // One pixel per character: a name no rule shortens loses characters from its end.
    auto chars = [](const std::string& s, intptr_t) { return int(s.size()); };
    // The text gets two pixels less than the width: 7 leaves room for 5 characters, hence "Vocal".
    EXPECT_EQ(FitText("Vocals left", 7, chars), "Vocal");
    // Four characters fit, so "Trk 5" is still too long and the chain goes one step further; the
    // quoted name below has room for six and stops earlier.
    EXPECT_EQ(FitText("Track 5", 6, chars), "Trk5");
    EXPECT_EQ(FitText("\"Track 5", 8, chars), "\"Trk 5");
}

// A plug-in field keeps its plug-in's name: the format suffix goes first, and an abbreviation
// that would leave nothing of the name gives way to trimming.
TEST(NameFit, PluginFieldKeepsTheNameBeforeTheSuffix) {
    auto chars = [](const std::string& s, intptr_t) { return int(s.size()); };
    struct Case {
        const char *name, *suffix;
        int width;
        const char* shown;
    } cases[] = {
        {"KVQ36", "Stereo", 13, "KVQ36Stereo"},
        {"KVQ36", "Stereo", 9, "KVQ36"},
        {"KVQ36", "M-Cha", 5, "KVQ"},
        {"KVQ36", "Mono", 4, "KV"},
        {"PochKobol", "Stereo", 9, "PochKob"},
        {"Ensemble", "(s/s)", 20, "Ensemble(s/s)"},
        {"", "Stereo", 9, "Stereo"},
    };
    // With the same two-pixel margin, width 13 just holds the 11 characters of "KVQ36Stereo"; at 9
    // the suffix is dropped whole, and at 5 the name itself is trimmed to 3. An empty name leaves
    // the suffix standing alone.
    for (const Case& c : cases)
        EXPECT_EQ(FitPluginText(c.name, c.suffix, c.width, chars), c.shown) << c.name << " " << c.width;
}

TEST(LevelMeterTest, FallsOneSegmentAtATimeAndHoldsItsPeak) {
    LevelMeter m;
    LevelMeterSet(m, 20, 100);
    EXPECT_EQ(m.level, 20);
    EXPECT_EQ(m.peak, 20);
    LevelMeterSet(m, 0, 102); // before the first fall step
    EXPECT_EQ(m.level, 20);
    uint32_t tick = 103;
    // The first fall comes 3 ticks after the rise at 100, the later ones every 2 ticks, so the
    // level goes from 19 at tick 103 to 0 at tick 141.
    for (int expected = 19; expected >= 0; --expected, tick += 2) {
        LevelMeterSet(m, 0, tick);
        ASSERT_EQ(m.level, expected) << tick;
    }
    EXPECT_EQ(m.peak, 20); // held until tick 280
    LevelMeterSet(m, 0, 279);
    EXPECT_EQ(m.peak, 20);
    // The peak was set at tick 100 and is held for 180 ticks, so 280 is the first tick at which it
    // may drop.
    LevelMeterSet(m, 0, 280);
    EXPECT_EQ(m.peak, 19);
    // A negative level is not treated as silence: it fills the whole meter at once.
    LevelMeterSet(m, -1, 281);
    EXPECT_EQ(m.level, kMeterSegments);
    EXPECT_EQ(LevelMeterSegmentColour(19, true), 2575);
    EXPECT_EQ(LevelMeterSegmentColour(23, true), 2831);
    EXPECT_EQ(LevelMeterSegmentColour(24, true), 527);
    EXPECT_EQ(LevelMeterSegmentColour(5, false), 11);
}

#include "audio/mixer/strip_params.h"

TEST(PeakMemory, HoldsThenFallsAndLatchesClipping) {
    using namespace mizar::audio::config;
    AudioPeakMemory m;
    EXPECT_EQ(AudioPeakMemoryFeed(m, 0x40000000, 10, 180), 0x40000000);
    EXPECT_EQ(AudioPeakMemoryFeed(m, 0, 189, 180), 0x40000000);
    // The hold runs from tick 10 to 190, then the value drops by 0x10000000 at intervals of 3
    // ticks, which is why 192 changes nothing and 193 does.
    EXPECT_EQ(AudioPeakMemoryFeed(m, 0, 190, 180), 0x30000000);
    EXPECT_EQ(AudioPeakMemoryFeed(m, 0, 192, 180), 0x30000000);
    EXPECT_EQ(AudioPeakMemoryFeed(m, 0, 193, 180), 0x20000000);
    EXPECT_EQ(AudioPeakMemoryFeed(m, 0x28000000, 196, 180), 0x28000000); // a louder level takes over
    AudioPeakMemory s;
    AudioPeakMemoryFeed(s, 0x08000000, 0, 3);
    // A full step from 0x08000000 would go below zero, so the fall stops at 0.
    EXPECT_EQ(AudioPeakMemoryFeed(s, 0, 3, 3), 0); // never below 0
    EXPECT_FALSE(s.clipped);
    // A level this close to the top is reported as the largest value and sets clipped, which stays
    // set however far the level falls afterwards.
    EXPECT_EQ(AudioPeakMemoryFeed(s, 0x7ff80000, 4, 3), 0x7fffffff);
    EXPECT_TRUE(s.clipped);
    AudioPeakMemoryFeed(s, 0, 100, 3);
    EXPECT_TRUE(s.clipped);
}

namespace mizar::audio::config {
namespace {

// EQ value codes as texts, plain and fixed; codes from outside 0..127 are read at the nearest end.
TEST(EqTexts, CodesReadAsFrequencyGainAndQ) {
    struct Case {
        const char* what;
        std::string text, expected;
    } cases[] = {
        {"gain 72", EqGainText(72), "+1.5"},
        {"gain 63", EqGainText(63), "-0.1"},
        {"gain 64", EqGainText(64), "0.0"},
        {"gain 0", EqGainText(0), "-12.0"},
        {"gain 127", EqGainText(127), "+11.8"},
        {"gain 72 fixed", EqGainText(72, true), "+ 1.5"},
        {"gain 0 fixed", EqGainText(0, true), "-12.0"},
        {"frequency 12", EqFrequencyText(12), "40"},
        {"frequency 18", EqFrequencyText(18), "60"},
        {"frequency 24", EqFrequencyText(24), "80"},
        {"frequency 18 fixed", EqFrequencyText(18, true), " 60  "},
        {"q 63", EqQText(63), "1.5"},
        {"q 126", EqQText(126), "3.0"},
        {"gain 300 clamped", EqGainText(300), "+11.8"},
        {"frequency -5 clamped", EqFrequencyText(-5), "20"},
    };
    // A gain code is its distance from 64 in steps of 12/64 dB: 72 gives 8 * 0.1875 = 1.5, and 63
    // gives -0.1875, cut to -0.1 rather than rounded. Frequency doubles over 12 codes, from 20 at
    // code 0 to 40 and then 80.
    for (const Case& c : cases)
        EXPECT_EQ(c.text, c.expected) << c.what;
    char b[kEqTextSize];
    // The form that writes into a buffer returns the text's length; fixed texts are padded to 5
    // characters so that columns line up.
    EXPECT_EQ(EqGainText(72, true, b), 5);
    EXPECT_EQ(EqFrequencyText(127, true, b), 5);
    // The strip's EQ fields of families without texts of their own read these.
    EXPECT_EQ(mixer::AudioFaderValueText(9, 18, 72, false), "+1.5");
    // Family 9 takes the general EQ texts: controller 18 reads as gain, 16 as frequency and 49 as
    // Q.
    EXPECT_EQ(mixer::AudioFaderValueText(9, 16, 24, false), "80");
    EXPECT_EQ(mixer::AudioFaderValueText(9, 49, 63, false), "1.5");
}

} // namespace
} // namespace mizar::audio::config
