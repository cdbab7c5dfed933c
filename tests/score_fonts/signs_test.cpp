// Key signatures with their cancelling naturals, clefs and time-signature symbols: where the
// glyphs go, how wide the signs are, and a picture of them on staves.
#include "app/platform/gdi.h"
#include "platform/gui/application.h"
#include "platform/gui/draw_surface.h"
#include "score/fontdata/score_font_blocks.h"
#include "score/layout/score_fonts.h"
#include "score/layout/signatures.h"
#include "score/layout/signs.h"
#include "score/settings/score_settings.h"
#include "testsupport/testsupport.h"
#include "viewengine/draw/surface_device.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

using namespace mizar::score;
namespace app = mizar::app;

namespace {

constexpr int32_t kTop = 100;

class SignsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "signs_tests";
        static char* argv[] = {name, nullptr};
        ASSERT_TRUE(mizar::gui::GuiStartup(argc, argv));
    }
    void SetUp() override {
        ResetScoreGlyphState();
        InitScoreFontTables(ScoreFontBlockTable());
        SetScoreZoomFactor(150);
        SetScoreFontSize(9); // 12-pixel staff spaces
        WorkingScoreSettings()[ss::kSignatureFlags] = 0;
        surface = std::make_unique<mizar::gui::DrawSurface>(640, 420, 0xFFFFFF);
        device = std::make_unique<mizar::view::SurfaceDevice>(*surface);
        app::ResetGdi();
        app::SetGdiDevice(device.get());
        SetSignGlyphRecorder(&glyphs);
    }
    void TearDown() override {
        SetSignGlyphRecorder(nullptr);
        app::SetGdiDevice(nullptr);
    }
    // The drawn accidentals as (glyph, line) in order.
    std::vector<std::pair<uint16_t, int>> Drawn() const {
        std::vector<std::pair<uint16_t, int>> out;
        for (const SignGlyph& g : glyphs) {
            int line = 99; // the line whose y the glyph stands at
            for (int l = -8; l <= 16; ++l)
                if (kTop + (12 * l + 1) / 2 == g.y) line = l;
            out.push_back({g.code, line});
        }
        return out;
    }
    std::vector<SignGlyph> glyphs;
    std::unique_ptr<mizar::gui::DrawSurface> surface;
    std::unique_ptr<mizar::view::SurfaceDevice> device;
};

constexpr uint16_t kN = kGlyphNatural, kS = kGlyphSharp, kF = kGlyphFlat;
using Marks = std::vector<std::pair<uint16_t, int>>;

TEST_F(SignsTest, AccidentalLinesOfEveryKeyKind) {
    EXPECT_EQ(KeyAccidentalLines(2, 14), (std::vector<int>{0, 3, -1, 2, 5, 1, 4})) << "F C G D A E B";
    EXPECT_EQ(KeyAccidentalLines(2, 0), (std::vector<int>{4, 1, 5, 2, 6, 3, 7})) << "B E A D G C F";
    EXPECT_EQ(KeyAccidentalLines(1, 9), (std::vector<int>{2, 5})) << "bass clef: F and C a line lower";
    EXPECT_EQ(KeyAccidentalLines(7, 11), (std::vector<int>{1, 4, 0, 3})) << "alto clef";
    EXPECT_TRUE(KeyAccidentalLines(10, 14).empty()) << "drum clefs carry no key";
    EXPECT_TRUE(KeyAccidentalLines(2, 7 | 0x10).empty());
}

TEST_F(SignsTest, KeyChangesDrawNaturalsThenTheNewKey) {
    const struct {
        uint8_t flags, old_key, new_key;
        Marks marks;
    } cases[] = {
        // D major to F major: both sharps cancelled as the direction changes, then the flat.
        {0, 9, 6, {{kN, 0}, {kN, 3}, {kF, 4}}},
        // A major to D major: the G goes, two sharps stay.
        {0, 10, 9, {{kN, -1}, {kS, 0}, {kS, 3}}},
        // "Show Naturals" off: only a change to C major cancels.
        {0x02, 11, 8, {{kS, 0}}},
        {0x02, 11, 7, {{kN, 0}, {kN, 3}, {kN, -1}, {kN, 2}}},
        // More sharps or flats than before: nothing to cancel.
        {0, 8, 10, {{kS, 0}, {kS, 3}, {kS, -1}}},
        {0, 7, 5, {{kF, 4}, {kF, 1}}},
        // B flat major to F major: the E flat goes.
        {0, 5, 6, {{kN, 1}, {kF, 4}}},
        // An out-of-table key byte reads as C major.
        {0, 15, 8, {{kS, 0}}},
    };
    for (const auto& c : cases) {
        WorkingScoreSettings()[ss::kSignatureFlags] = c.flags;
        glyphs.clear();
        const int32_t end = DrawKeySignature(50, kTop, 2, c.old_key, c.new_key);
        EXPECT_EQ(Drawn(), c.marks) << int(c.old_key) << " to " << int(c.new_key);
        EXPECT_GT(end, 50);
    }
    glyphs.clear();
    EXPECT_EQ(DrawKeySignature(50, kTop, 12, 9, 6), 50) << "no key signature on a drum clef";
    EXPECT_TRUE(glyphs.empty());
}

TEST_F(SignsTest, KeySignatureWidthsInEighthsOfASpace) {
    KeySignatureObject o{2, 9, 6};
    // One flat (8 + 4 eighths) and two naturals (16 + 4) of 12-pixel spaces.
    EXPECT_EQ(KeySignatureWidth(o), 12 * 12 / 8 + 20 * 12 / 8);
    EXPECT_EQ(o.accidentals_width, 18);
    KeySignatureObject sharps{2, 7, 10};
    EXPECT_EQ(KeySignatureWidth(sharps), (27 + 4) * 12 / 8);
    KeySignatureObject drums{12, 7, 10};
    EXPECT_EQ(KeySignatureWidth(drums), 0);
    KeySignatureObject hidden{2, 7, 10, true};
    EXPECT_EQ(KeySignatureWidth(hidden), 0);
}

TEST_F(SignsTest, TimeSignatureWidthsInUnits) {
    auto look = [](int n, int code, uint8_t flags = 0, std::vector<uint8_t> groups = {}) {
        TimeSignatureLook t;
        t.numerator = n, t.denominator_code = code, t.flags = flags;
        for (size_t i = 0; i < groups.size(); ++i)
            t.grouping[i] = groups[i];
        return t;
    };
    const uint8_t printed = kSigGrouping | kSigCompound;
    const struct {
        TimeSignatureLook t;
        int32_t width;
    } cases[] = {
        {look(4, 2), 5},
        {look(11, 3), 9},
        {look(3, 4), 9},
        {look(12, 3), 9},
        {look(6, 3), 5},
        {look(9, 3, printed, {2, 2, 2, 3}), 21},
        {look(7, 3, printed, {3, 2, 2}), 15},
        {look(7, 3, kSigGrouping, {3, 2, 2}), 5}, // a grouping that is not printed
        {look(12, 3, printed, {10, 2}), 12},
        {look(4, 2, kSigCommonTime), 5},
        {look(4, 2, kSigHidden), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TimeSignatureWidth(c.t), c.width) << c.t.numerator << "/" << c.t.denominator_code;
}

TEST_F(SignsTest, CommonTimeSymbols) {
    TimeSignatureLook t;
    t.numerator = 2, t.denominator_code = 1, t.flags = kSigCommonTime;
    DrawTimeSignature(50, kTop, t, false);
    ASSERT_EQ(glyphs.size(), 1u);
    EXPECT_EQ(glyphs[0].code, glyph::kCutTime);
    glyphs.clear();
    t.numerator = 4, t.denominator_code = 2;
    DrawTimeSignature(50, kTop, t, false);
    ASSERT_EQ(glyphs.size(), 1u);
    EXPECT_EQ(glyphs[0].code, glyph::kCommonTime);
    // A grouping prints its groups joined by plus signs over the denominator.
    glyphs.clear();
    TimeSignatureLook g;
    g.numerator = 7, g.denominator_code = 3, g.flags = kSigGrouping | kSigCompound;
    g.grouping[0] = 3, g.grouping[1] = 2, g.grouping[2] = 2;
    DrawTimeSignature(50, kTop, g, false);
    std::vector<uint16_t> codes;
    for (const SignGlyph& s : glyphs)
        codes.push_back(s.code);
    EXPECT_EQ(codes, (std::vector<uint16_t>{1283, kGlyphPlus, 1282, kGlyphPlus, 1282, 1288}));
    EXPECT_EQ(glyphs.back().y, glyphs.front().y + 24) << "the denominator two spaces lower";
    // Hidden: crossed out on screen, nothing in print.
    glyphs.clear();
    TimeSignatureLook h;
    h.flags = kSigHidden;
    EXPECT_GT(DrawTimeSignature(50, kTop, h, true), 0);
    EXPECT_TRUE(glyphs.empty());
}

TEST_F(SignsTest, KeyNamesAndDigitCounts) {
    EXPECT_EQ(KeyName(7), "C ");
    EXPECT_EQ(KeyName(0), "Cb");
    EXPECT_EQ(KeyName(14), "C#");
    EXPECT_EQ(KeyName(7 | 0x10), "A ");
    EXPECT_EQ(KeyName(15 | 0x10 | 0x80), "??");
    EXPECT_EQ(Clef(2).name, std::string("Treble"));
    EXPECT_EQ(Clef(200).name, std::string("T A B"));
    for (auto [n, d] : {std::pair{0, 1}, {9, 1}, {10, 2}, {999, 3}, {1000, 4}, {123456, 4}})
        EXPECT_EQ(DigitCount(n), d) << n;
}

TEST_F(SignsTest, WhichBarsAreNumbered) {
    ScoreSettings& st = WorkingScoreSettings();
    auto set = [&](uint8_t flags, int step, int offset, int start) {
        st[ss::kBarFlags] = flags, st[ss::kBarStep] = uint8_t(step), st[ss::kBarStartWith] = uint8_t(start);
        SetSettingsU16(st, ss::kBarOffset, uint16_t(int16_t(offset)));
    };
    BarNumberPlace inside, line_start, double_bar, rest;
    line_start.line_start = true;
    double_bar.bar_line_type = 1;
    rest.last_bar = 7;
    const struct {
        uint8_t flags;
        int step, offset, start;
        int32_t bar;
        BarNumberPlace place;
        const char* text;
    } cases[] = {
        {0, 1, 0, 0, 5, inside, "5"},     {0x08, 1, 0, 0, 5, inside, ""},      // bar numbers off
        {0, 4, 0, 1, 5, inside, "5"},                                          // 4 bars from "Start with:"
        {0, 4, 0, 1, 6, inside, ""},      {0, 0, 0, 0, 6, inside, ""},         // step 0: line starts only
        {0, 0, 0, 0, 6, line_start, "6"}, {0x04, 4, 0, 1, 6, double_bar, "6"}, // shown at double bars
        {0x04, 4, 0, 1, 6, inside, ""},   {0, 1, -2, 0, 5, inside, "3"},       // the bar offset
        {0, 1, 0, 6, 5, inside, ""},                                           // below "Start with:"
        {0, 1, 0, 0, 4, rest, "4-7"},                                          // a multiple-bar rest
    };
    for (const auto& c : cases) {
        set(c.flags, c.step, c.offset, c.start);
        EXPECT_EQ(BarNumberText(c.bar, c.place), c.text)
            << int(c.flags) << " step " << c.step << " bar " << c.bar;
    }
    set(0x01, 1, 0, 0);
    BarNumberPlace linear;
    linear.linear_view = true;
    EXPECT_EQ(BarNumberText(5, linear), "") << "hidden in the linear view";
    EXPECT_EQ(BarNumberText(5, inside), "5");
    // Only the top staff shows numbers above with flag 0x40.
    set(0x40, 1, 0, 0);
    st[ss::kBarVertPosition] = uint8_t(-32);
    BarNumberPlace lower;
    lower.top_staff = false;
    EXPECT_FALSE(DrawBarNumber(50, 150, kTop, kTop + 48, 5, lower));
    EXPECT_TRUE(DrawBarNumber(50, 150, kTop, kTop + 48, 5, inside));
}

// The signs on staves, written to the test output.
TEST_F(SignsTest, PictureOfSignsOnStaves) {
    auto staff = [](int32_t top, int lines) {
        for (int i = 0; i < lines; ++i)
            app::DrawHLine(10, top + 12 * i, 620);
    };
    auto sig = [](int n, int code, uint8_t flags = 0) {
        TimeSignatureLook t;
        t.numerator = n, t.denominator_code = code, t.flags = flags;
        return t;
    };
    // Treble: the key changes of the cases above, then the time signatures.
    staff(40, 5);
    DrawClefGlyph(14, 40, 12, 2);
    int32_t x = DrawKeySignature(50, 40, 2, 7, 9);
    x = DrawKeySignature(x + 20, 40, 2, 9, 6);
    x = DrawKeySignature(x + 20, 40, 2, 10, 9);
    x += 20 + DrawTimeSignature(x + 20, 40, sig(4, 2), false);
    x += 20 + DrawTimeSignature(x + 20, 40, sig(4, 2, kSigCommonTime), false);
    x += 20 + DrawTimeSignature(x + 20, 40, sig(2, 1, kSigCommonTime), false);
    TimeSignatureLook g = sig(9, 3, kSigGrouping | kSigCompound);
    g.grouping[0] = g.grouping[1] = g.grouping[2] = 2, g.grouping[3] = 3;
    x += 20 + DrawTimeSignature(x + 20, 40, g, false);
    DrawTimeSignature(x + 20, 40, sig(12, 3, kSigHidden), false);
    // Bass, alto and tenor with keys, octave clefs, and the tablature clef on six lines.
    staff(150, 5);
    DrawClefGlyph(14, 150, 12, 1);
    DrawKeySignature(50, 150, 1, 7, 3);
    DrawClefGlyph(160, 150, 12, 7);
    DrawKeySignature(196, 150, 7, 7, 11);
    DrawClefGlyph(300, 150, 12, 6);
    DrawKeySignature(336, 150, 6, 7, 10);
    DrawClefGlyph(440, 150, 12, 4);
    DrawClefGlyph(500, 150, 12, 3);
    DrawClefGlyph(560, 150, 12, 0);
    staff(290, 6);
    DrawClefGlyph(14, 290, 12, 28);
    DrawTimeSignature(60, 290, sig(3, 4), false);
    int ink = 0;
    for (int y = 0; y < 420; ++y)
        for (int xx = 0; xx < 640; ++xx)
            ink += surface->Pixel(xx, y) == 0;
    EXPECT_GT(ink, 3000);
    const std::string dir = mizar::test::TestBinaryDir() + "/test-output";
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(surface->SavePng(dir + "/score_signs.png"));
}

} // namespace
