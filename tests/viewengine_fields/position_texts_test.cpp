// Position, length and time texts against their parsers, snapping and the conversions.
#include "fields_fixture.h"

#include <array>

#include "app/platform/main_loop_state.h"
#include "score/layout/xmap.h"
#include "viewengine/editor_content.h"

namespace fieldstest {
namespace {

// Positions are counted in 1/256 tick with 960 ticks to a quarter, so a 4/4 bar is 3840 << 8 =
// 0xF0000. Bar 1 starts at 0x960000, ten such bars above zero, which leaves room for positions
// before bar 1.
constexpr int32_t kBar = 3840 << 8, kBeat = 960 << 8, kTick = 256;
// The byte 0xA0 is a no-break space in Latin-1 and does not compare equal to a plain space. It is
// joined on with + because a hex escape takes in the hex digits after it: "\xA00:" would not be
// 0xA0 followed by "0:".
const std::string kB = "\xA0";

TEST_F(FieldsTest, PositionTexts) {
    struct Case {
        uint8_t flags;
        int32_t position;
        std::string text;
    };
    // The fields are bar, beat, division and tick, counted from 1. In the second case 241 ticks
    // are one 240-tick division and one tick over, so both fields show 2. With
    // kPositionTicksFromZero 5 ticks show as 5, not 6; with kPositionNoDivision 300 ticks stay
    // whole and show as 301. The bar before bar 1 is bar 0.
    const Case cases[] = {
        {0, 0x960000, "   1  1  1   1"},
        {0, 0x960000 + kBar + 2 * kBeat + kTick * 241, "   2  3  2   2"},
        {view::kPositionDots, 0x960000 + kBeat, "   1. 2. 1.  1"},
        {view::kPositionTicksFromZero, 0x960000 + 5 * kTick, "   1  1  1   5"},
        {view::kPositionNoDivision, 0x960000 + 300 * kTick, "   1  1" + kB + kB + kB + " 301"},
        {0, 0x960000 - kBar, "   0  1  1   1"},
    };
    for (const Case& c : cases) {
        view::Fields().position_flags = c.flags;
        EXPECT_EQ(view::FormatPositionText(c.position), c.text) << std::hex << c.position;
        // The parser answers in whole ticks, hence the shift by 8. The flags of the case are still
        // set here, so text is read in the same style it was written in.
        EXPECT_EQ(view::ParsePositionText(view::FormatPositionText(c.position)), c.position >> 8) << c.text;
    }
    // A position of -1 gets a word instead of numbers.
    EXPECT_EQ(view::FormatPositionText(-1), " Extension   ");
}

TEST_F(FieldsTest, PositionsParseBackAcrossSignatureChanges) {
    // The last argument is the denominator as a power of two: 2 gives quarters, 3 gives eighths.
    Signature(0x960000, 4, 2);
    Signature(0x960000 + 2 * kBar, 3, 2);                 // 3/4 from bar 3
    Signature(0x960000 + 2 * kBar + 3 * 3 * kBeat, 7, 3); // 7/8 from bar 6
    // Three beats fill one 3/4 bar, so this is the start of bar 4; nine beats fill three of them
    // and reach bar 6.
    EXPECT_EQ(view::BarOfPosition(0x960000 + 2 * kBar + 3 * kBeat), 4);
    EXPECT_EQ(view::BarOfPosition(0x960000 + 2 * kBar + 9 * kBeat), 6);
    // BarOfPosition also leaves the signature it found in Fields(), so this check has to follow
    // the lookup in bar 6 directly.
    EXPECT_EQ(view::Fields().numerator, 7);
    // In 7/8 a beat is an eighth, so 480 ticks already reach beat 2.
    EXPECT_EQ(view::FormatPositionText(0x960000 + 2 * kBar + 9 * kBeat + 480 * kTick), "   6  2  1   1");
    // 997 is prime, so the steps drift through beats and divisions instead of landing on the same
    // spot in each bar. The run starts in bar 0 and crosses both signature changes.
    for (int32_t p = 0x960000 - kBar; p < 0x960000 + 12 * kBar; p += 997 * kTick) {
        std::string text = view::FormatPositionText(p);
        EXPECT_EQ(view::ParsePositionText(text), p >> 8) << text;
    }
}

TEST_F(FieldsTest, LengthTexts) {
    // Lengths are passed in ticks, without the 8 fraction bits that positions have.
    const int32_t bar_and_two = 3840 + 2;
    // FormatLengthBeats counts from 0 and FormatLengthFromOne from 1, so the same 2 ticks show as
    // 2 and as 3. Fields above the first one in use show "_": 962 ticks have no bar, but one beat
    // and 2 ticks, which gives "_  2  1   3". A length of -1 has a text of its own.
    EXPECT_EQ(view::FormatLengthBeats(bar_and_two), "   1  0  0   2");
    EXPECT_EQ(view::FormatLengthBeats(2), "   _  _  _   2");
    EXPECT_EQ(view::FormatLengthFromOne(bar_and_two), "   1  1  1   3");
    EXPECT_EQ(view::FormatLengthFromOne(2), "   _  _  _   3");
    EXPECT_EQ(view::FormatLengthFromOne(960 + 2), "   _  2  1   3");
    EXPECT_EQ(view::FormatLengthBeats(-1), " without len. ");
    EXPECT_EQ(view::ParseLengthText(view::FormatLengthBeats(bar_and_two), 0x960000, false), bar_and_two);
    // A lone number is taken as ticks, not as bars.
    EXPECT_EQ(view::ParseLengthText("2", 0x960000, false), 2);
}

TEST_F(FieldsTest, TimeTexts) {
    FrameRate(1);
    // A frame has 80 bits, so at 25 fps a second is 2000 and an hour 7200000.
    EXPECT_EQ(view::FormatTime(7200000, 0), kB + "01:00:00:00.00");
    view::Fields().time_fixed_blanks = true;
    // 83 is one frame of 80 bits and 3 bits over. With fixed blanks a leading zero becomes a
    // no-break space, which keeps the width.
    EXPECT_EQ(view::FormatTime(80 + 3, 0), kB + kB + "0:" + kB + "0:" + kB + "0:" + kB + "1.03");
    view::Fields().time_fixed_blanks = false;
    // The minus sign takes the place of the leading blank.
    EXPECT_EQ(view::FormatTime(-7200000, 0), "-01:00:00:00.00");
    FrameRate(2);
    // At 2400 bits a second there are 30 labels to a second. The label 00:01:00:00 does not exist
    // in drop-frame; it is read as 1800 - 2 = frame 1798, which is written back as 00:00:59:28.
    EXPECT_EQ(view::ParseTimeText("00:01:00:00", 1), 60 * 2400 - 160);
    // Drop-frame time code skips the labels :00 and :01 of such a minute.
    EXPECT_EQ(view::FormatTime(60 * 2400 - 160, 1), kB + "00:00:59:28" + kB + kB + kB);
    EXPECT_EQ(view::FormatTime(60 * 2400, 0), kB + "00:01:00:02.00");
    EXPECT_EQ(view::ParseTimeText("00:01:00:02.00", 0), 60 * 2400);
    // Minutes 1 to 9 skip two labels each, 18 frames or 9 * 160 bits in all, while the tenth
    // minute skips none.
    EXPECT_EQ(view::FormatTime(10 * 60 * 2400 - 9 * 160, 0), kB + "00:10:00:00.00");
}

TEST_F(FieldsTest, EveryTimeTextParsesBack) {
    // The values sit on edges: 79 and 80 around a frame, 1999 just below a second at 25 fps, and
    // 207360000 = 86400 * 2400, a full 24 hours at 30 frames. That last one has to come back as
    // itself, not as zero.
    const int64_t times[] = {
        0, 1, 79, 80, 1999, 2400 * 61 + 17, 2400 * 600 - 1, 2400 * 3600 * 3 + 12345, 207360000};
    for (int type = 0; type <= 5; ++type) {
        FrameRate(type);
        for (int mode = 0; mode <= 5; ++mode) {
            for (int64_t t : times) {
                std::string text = view::FormatTime(t, mode);
                int64_t back = view::ParseTimeText(text, mode);
                // Texts are compared first, because a mode that leaves out the bits cannot give
                // back the exact time. Mode 0 shows them and must be exact; the others may be off
                // by up to one frame, 80 bits.
                EXPECT_EQ(view::FormatTime(back, mode), text)
                    << "type " << type << " mode " << mode << " " << t;
                if (mode == 0) {
                    EXPECT_EQ(back, t) << "type " << type << " " << t;
                }
                EXPECT_LE(std::llabs(back - t), mode == 0 ? 0 : 80) << "type " << type << " mode " << mode;
            }
        }
    }
}

TEST_F(FieldsTest, SnappingToTheGrid) {
    const int32_t bar2 = 0x960000 + kBar;
    struct Case {
        int32_t position;
        int mode;
        int32_t expect;
    };
    // The low digit picks the grid: 0 ticks, 1 bars, 2 beats, 3 divisions of 240 ticks here, 4 a
    // finer one that takes 30 ticks to 40. A position halfway between two beats goes up, or down
    // with 0x200; 0x800 goes up even from one tick past. Mode 0 still drops the fraction of a
    // tick. A position near zero comes out at 0xF0000.
    const Case cases[] = {
        {bar2 + kTick, 2, bar2},
        {bar2 + kTick, 2 | 0x800, bar2 + kBeat},
        {bar2 + kBeat / 2, 2, bar2 + kBeat},
        {bar2 + kBeat / 2, 2 | 0x200, bar2},
        {bar2 + kBar / 2 + kTick, 1, bar2 + kBar},
        {bar2 + 300 * kTick, 3, bar2 + 240 * kTick},
        {bar2 + 30 * kTick, 4, bar2 + 40 * kTick},
        {bar2 + kTick * 5 + 7, 0, bar2 + kTick * 5},
        {0x10, 2, 0xF0000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(view::SnapPositionToGrid(c.position, -1, c.mode), c.expect)
            << std::hex << c.position << " " << c.mode;
}

// An editor snaps the position under the mouse: 32 ticks a pixel at zoom 9, bar 2 at x 130.
TEST_F(FieldsTest, SnappingInAnEditorWindowUsesTheMouseAndTheDisplayFormat) {
    std::array<uint8_t, view::kContentSize> c{};
    c[mizar::score::xmap::kHorizontalZoom] = 9;
    view::SetContentU16(c.data(), view::content::kSubject, 0xFFFF);
    // Static, so that the lambda below can read it without a capture.
    static int32_t mouse = 0;
    mizar::score::ResetPositionMap();
    mizar::score::PositionMap().mouse_x = [] { return mouse; };
    const int32_t bar2 = 0x960000 + kBar;
    struct Case {
        int32_t x;
        int division_code, mode;
        uint32_t keys;
        int32_t expect;
    };
    // x 135 is 5 pixels or 160 ticks past bar 2. On a 240-tick grid the next line is nearer (80
    // against 160), on a 480-tick grid the bar start is. 160 is also 4 * 40, so the 1/96 grid
    // leaves it where it is.
    const Case cases[] = {
        {131, 7, 2, 0, bar2},                                     // a beat: the nearest is the bar start
        {131, 7, 2 | 0x800, 0, bar2 + kBeat},                     // rounded up
        {135, 7, 3, 0, bar2 + 240 * kTick},                       // 160 ticks in: the 1/16 division
        {135, 5, 3, 0, bar2},                                     // the 1/8 display format
        {135, 5, 0x403, mizar::app::kModAlt, bar2 + 160 * kTick}, // Alt: 1/96 notes of 40 ticks
        {135, 5, 0x403, mizar::app::kModAlt | mizar::app::kModShift, bar2 + 160 * kTick}, // both: no snapping
        {135, 5, 0x401, 0, bar2},
    };
    for (const Case& k : cases) {
        // The mouse, the display format and the modifier keys reach SnapPositionForView through
        // shared state, so they are set before the call.
        mouse = k.x;
        view::Fields().division_code = k.division_code;
        mizar::app::MainLoop().modifierState = k.keys;
        EXPECT_EQ(view::SnapPositionForView(c.data(), k.mode), k.expect) << k.x << " mode " << k.mode;
    }
    // The modifiers and the position map outlive the test; a held Alt would change how later tests
    // snap.
    mizar::app::MainLoop().modifierState = 0;
    mizar::score::ResetPositionMap();
}

TEST_F(FieldsTest, Conversions) {
    FrameRate(0);
    // At 120 beats a minute 960 ticks last half a second: 960 bits at 24 fps, 1000 at 25 fps.
    EXPECT_EQ(view::PositionToTime(0x960000 + 960 * kTick) - view::PositionToTime(0x960000), 960u);
    FrameRate(1);
    EXPECT_EQ(view::PositionToTime(0x960000 + 960 * kTick) - view::PositionToTime(0x960000), 1000u);
    EXPECT_EQ(view::TimeToSongPosition(view::PositionToTime(0x970000)), 0x970000);
    // Tempo is in 1/10000 beat per minute, so 1200000 is 120.
    EXPECT_EQ(view::TempoAtPosition(0x970000), 1200000);
    view::Fields().sample_rate = 48000;
    // One second is 2000 bits at 25 fps, and 48,000 samples.
    EXPECT_EQ(view::SamplesToTime(48000), 2000);
    // 1920 ticks are two quarters, one second at this tempo.
    EXPECT_EQ(view::PositionToSamples(0x960000 + 1920 * kTick) - view::PositionToSamples(0x960000), 48000);
    view::Fields().sample_rate = 0;
    // With no sample rate there is nothing to divide by, and the answer is kNoAnswer.
    EXPECT_EQ(view::SamplesToTime(1), view::kNoAnswer);
}

} // namespace
} // namespace fieldstest
