// The surround gain law over its formats, the speakers and outputs of each format, the record
// values brought into range, and the polar helpers of the panners.
#include <gtest/gtest.h>

#include <cmath>

#include "app/platform/preferences_block.h"
#include "audio/mixer/config/config_block.h"
#include "audio/mixer/surround.h"

namespace mizar::audio::config {
namespace {

// Local names for the speaker slots, so that the expected gains below can be written as pairs of
// slot and value.
constexpr int FL = kSpeakerFrontLeft, FR = kSpeakerFrontRight, SL2 = kSpeakerSecondLeft,
              SR2 = kSpeakerSecondRight, SL = kSpeakerSurroundLeft, SR = kSpeakerSurroundRight,
              SC = kSpeakerSurroundCentre, C = kSpeakerCentre, LFE = kSpeakerLfe;

struct LawCase {
    const char* what;
    int format, angle, diversity;                 // record values: angle 0..127, diversity 0..127
    std::vector<std::pair<int, double>> expected; // every other slot is 0
};

// Compares each slot of each row, so a gain that leaks into a speaker the row does not list fails
// just as a wrong gain does.
TEST(SurroundGainLaw, GivesTheSpeakerGainsOfEachLayout) {
    // At diversity 0 the gain is 1 over the root of the speaker count without centre and LFE:
    // 1/sqrt(4) = 0.5 in 5.1, 1/sqrt(6) in 7.1, and the centre gets the same value on top. Pro
    // Logic splits linearly: at 30 degrees pl is 0.9330 and the rear gets the other 0.0670.
    const double s6 = 1 / std::sqrt(6.0), pl = 0.5 * (1 + std::cos(30 * 3.141592654 / 180));
    // Two neighbours share the signal as cosine and sine, so their squares sum to 1: 0.4067 and
    // 0.9135 are cos 66 and sin 66 degrees, 0.5 and 0.8660 are cos 60 and sin 60.
    const LawCase cases[] = {
        {"stereo 14 degrees", 0, 5, 127, {{FL, 0.4067}, {FR, 0.9135}}},
        {"stereo 45 degrees is hard right", 0, 16, 127, {{FR, 1}}},
        {"stereo front", 0, 0, 0, {{FL, 0.70711}, {FR, 0.70711}}},
        {"stereo 180 degrees", 0, 64, 127, {{FR, 1}}},
        {"stereo 182 degrees", 0, 65, 127, {{FL, 1}}},
        {"LCR front", 1, 0, 127, {{C, 1}}},
        {"centre only", 2, 40, 10, {{C, 1}}},
        {"quadro, diversity 0", 3, 20, 0, {{FL, 0.5}, {FR, 0.5}, {SL, 0.5}, {SR, 0.5}}},
        {"pro logic 30 degrees", 4, 11, 127, {{FR, pl}, {SC, 1 - pl}}},
        {"5.1 right, narrow", 6, 32, 127, {{FR, 0.5}, {SR, 0.8660}}},
        {"5.1 front, narrow", 6, 0, 127, {{C, 1}}},
        {"5.1 diversity 0", 6, 50, 0, {{C, 0.5}, {FL, 0.5}, {FR, 0.5}, {SL, 0.5}, {SR, 0.5}}},
        {"7.1 diversity 0",
         8,
         99,
         0,
         {{C, s6}, {FL, s6}, {FR, s6}, {SL2, s6}, {SR2, s6}, {SL, s6}, {SR, s6}}},
        {"EX back, narrow", 10, 64, 127, {{SC, 1}}},
        {"unknown format", 12, 32, 127, {}},
    };
    for (const LawCase& k : cases) {
        // Not initialised, so the law has to write every slot itself, even for an unknown format.
        float g[kSpeakerSlots];
        // The angle is scaled in integers before the cast and so cut to whole degrees: 5 gives
        // 1800 / 128 = 14, 65 gives 182.
        SurroundGainLaw(g, k.format, float(k.diversity) / 127, float(k.angle * 360 / 128), 0.25f);
        double want[kSpeakerSlots] = {};
        for (auto [slot, v] : k.expected)
            want[slot] = v;
        want[LFE] = 0.25; // every format, unknown ones too
        for (int s = 0; s < kSpeakerSlots; ++s)
            EXPECT_NEAR(g[s], want[s], 1e-4) << k.what << ", slot " << s;
    }
}

TEST(SurroundGainLaw, EachRingSpeakerFadesOutAtItsNeighboursAtFullDiversity) {
    // 7.1 at the side-left speaker's angle: that speaker alone.
    float g[kSpeakerSlots];
    // Angles run clockwise from the front, so 75 degrees to the left is 285. The LFE level of 0
    // lets the loop expect silence in that slot too.
    SurroundGainLaw(g, 8, 1.0f, 360 - 75, 0);
    for (int s = 0; s < kSpeakerSlots; ++s)
        EXPECT_NEAR(g[s], s == SL2 ? 1.0 : 0.0, 1e-6) << s;
    // Halfway between front right and surround right in 5.1 w/o Center (spans 90): equal power.
    SurroundGainLaw(g, 7, 1.0f, 75, 0);
    EXPECT_NEAR(g[FR], std::cos(3.141592654 / 4), 1e-5);
    EXPECT_NEAR(g[SR], std::cos(3.141592654 / 4), 1e-5);
    EXPECT_EQ(g[C], 0.0f);
}

TEST(SurroundFormats, NamesMasksAndOutputs) {
    EXPECT_STREQ(SurroundFormatName(6), "5.1");
    EXPECT_STREQ(SurroundFormatName(12), "UnKnown");
    EXPECT_STREQ(SurroundFormatName(-1), "UnKnown");
    EXPECT_EQ(SurroundFormatValueText(0), "Off");
    EXPECT_EQ(SurroundFormatValueText(5), "Pro Logic w/o C.");
    // One bit per speaker: 3 is the front pair, 128 the centre, and LCR is their sum, 131. Format
    // 6 has six bits set and, with the default assignment, feeds six outputs below.
    const uint32_t masks[kSurroundFormats] = {3, 131, 128, 51, 451, 323, 435, 307, 447, 319, 463, 335};
    for (int f = 0; f < kSurroundFormats; ++f)
        EXPECT_EQ(SurroundFormatSpeakerMask(f), masks[f]) << f;
    EXPECT_EQ(SurroundFormatSpeakerMask(12), 0u);
    EXPECT_EQ(SurroundOutputMaskOf(6, kSpeakerOutputDefaults), 0x3Fu);
    EXPECT_EQ(SurroundOutputMaskOf(8, kSpeakerOutputDefaults), 0xFFu);
    // Stereo still feeds the LFE output; an unknown format only that.
    EXPECT_EQ(SurroundOutputMaskOf(0, kSpeakerOutputDefaults), 0x23u);
    EXPECT_EQ(SurroundOutputMaskOf(40, kSpeakerOutputDefaults), 0x20u);
    // 33 modulo 32 is output 1, so the first two slots give bits 0 and 1. A slot of -1 has to be
    // skipped before that wrap, or it would set bit 31.
    const int8_t unrouted[kSpeakerSlots] = {0, 33, -1, -1, -1, -1, -1, -1, -1};
    EXPECT_EQ(SurroundOutputMaskOf(8, unrouted), 0x3u); // output numbers wrap at 32
    // Over the preferences' assignment.
    std::copy(kSpeakerOutputDefaults, kSpeakerOutputDefaults + kSpeakerSlots,
              app::Preferences().bytes + kSpeakerOutputAssignment);
    EXPECT_EQ(SurroundOutputMask(6), 0x3Fu);
}

TEST(SurroundRecords, ValuesOutsideTheirRangeAreClampedBeforeTheLaw) {
    uint8_t record[160] = {};
    record[srd::kFormat] = 0;
    // The bytes are read as signed; as unsigned values they would be too large and end at the
    // upper limit instead of at 0.
    record[srd::kAngle] = 0xC8;     // -56 as stored: taken as 0
    record[srd::kDiversity] = 0xFF; // -1: taken as 0
    record[srd::kLfe] = 0x90;       // taken as 0
    const SurroundValues v = SurroundValuesOf(record);
    EXPECT_EQ(v.angle, 0);
    EXPECT_EQ(v.diversity, 0);
    EXPECT_EQ(v.lfe, 0);
    float g[kSpeakerSlots];
    SurroundGainsOfRecord(g, record);
    EXPECT_NEAR(g[FL], 0.70711, 1e-4);
    EXPECT_NEAR(g[FR], 0.70711, 1e-4);
    // An unknown format is not pulled to a valid one: the speakers stay silent, while the LFE
    // level still goes out as 127 / 127 = 1.
    record[srd::kFormat] = 30;
    record[srd::kLfe] = 127;
    SurroundGainsOfRecord(g, record);
    for (int s = 0; s < kSpeakerLfe; ++s)
        EXPECT_EQ(g[s], 0.0f);
    EXPECT_EQ(g[LFE], 1.0f);
    // A record no driver state belongs to changes nothing.
    EXPECT_EQ(SurroundUpdateGains(record), -1);
    EXPECT_EQ(SurroundUpdateGains(nullptr), -1);
}

// Offsets follow the screen, with y growing downwards; 0 degrees points up and angles run
// clockwise. (3, -4) lies at 36.87 degrees, rounded to 37 and not cut to 36, and the zero offset,
// which has no direction, answers 0.
TEST(SurroundPolar, OffsetsAndAnglesRoundTrip) {
    struct {
        int dx, dy, radius, degrees;
    } cases[] = {{10, 0, 10, 90}, {0, 10, 10, 180}, {-10, 0, 10, 270},
                 {0, -10, 10, 0}, {0, 0, 0, 0},     {3, -4, 5, 37}};
    for (auto k : cases) {
        const Polar p = OffsetToPolar(k.dx, k.dy);
        EXPECT_EQ(p.radius, k.radius) << k.dx << "," << k.dy;
        EXPECT_EQ(p.degrees, k.degrees) << k.dx << "," << k.dy;
    }
    int dx, dy;
    PolarToOffset(12, 90, &dx, &dy);
    EXPECT_EQ(dx, 12);
    EXPECT_EQ(dy, 0);
    PolarToOffset(52, 180, &dx, &dy);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 52);
}

} // namespace
} // namespace mizar::audio::config
