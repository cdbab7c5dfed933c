// The built-in score fonts, their index, glyph drawing and the score zoom.
#include <algorithm>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/gdi.h"
#include "platform/core/byteorder.h"
#include "platform/gui/application.h"
#include "platform/gui/draw_surface.h"
#include "score/fontdata/score_font_blocks.h"
#include "score/layout/score_fonts.h"
#include "score/layout/xmap.h"
#include "testsupport/testsupport.h"
#include "viewengine/draw/surface_device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

using namespace mizar::score;
namespace app = mizar::app;

namespace {

class ScoreFontTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 640, kHeight = 480;
    static constexpr uint32_t kWhite = 0xFFFFFF;

    static void SetUpTestSuite() {
        static bool started = false;
        if (!started) {
            setenv("QT_QPA_PLATFORM", "offscreen", 0);
            static int argc = 1;
            static char name[] = "score_fonts_tests";
            static char* argv[] = {name, nullptr};
            started = mizar::gui::GuiStartup(argc, argv);
        }
    }
    void SetUp() override {
        app::AlertTestAnswers({});
        ResetScoreGlyphState();
        InitScoreFontTables(ScoreFontBlockTable());
        surface = fresh();
        device = std::make_unique<mizar::view::SurfaceDevice>(*surface);
        app::ResetGdi();
        app::SetGdiDevice(device.get());
    }
    void TearDown() override {
        app::SetGdiDevice(nullptr);
        app::AlertTestEnd();
    }
    static std::unique_ptr<mizar::gui::DrawSurface> fresh() {
        return std::make_unique<mizar::gui::DrawSurface>(kWidth, kHeight, kWhite);
    }
    // Draws into a second surface of its own and gives it back.
    template <typename F> std::unique_ptr<mizar::gui::DrawSurface> drawn(F draw) {
        auto s = fresh();
        mizar::view::SurfaceDevice d(*s);
        app::SetGdiDevice(&d);
        draw();
        app::SetGdiDevice(device.get());
        return s;
    }
    static int differences(const mizar::gui::DrawSurface& a, const mizar::gui::DrawSurface& b) {
        int n = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                n += a.Pixel(x, y) != b.Pixel(x, y);
        return n;
    }
    static int ink(const mizar::gui::DrawSurface& s, uint32_t colour) {
        int n = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                n += s.Pixel(x, y) == colour;
        return n;
    }
    // The size index 9 (unit 82) at factor 150 gives 12-pixel staff spaces: the size-12 font unscaled.
    static void staff_of_12() {
        SetScoreZoomFactor(150);
        SetScoreFontSize(9);
    }
    std::unique_ptr<mizar::gui::DrawSurface> surface;
    std::unique_ptr<mizar::view::SurfaceDevice> device;
};

TEST(ScoreZoom, IndexForFactorAndSixteenths) {
    const struct {
        int32_t factor;
        int index;
    } cases[] = {{0, 11},   {19, 11},  {20, 11},  {21, 11},  {50, 24},  {72, 30},
                 {100, 36}, {549, 73}, {599, 74}, {600, 74}, {1000, 74}};
    for (const auto& c : cases)
        EXPECT_EQ(ZoomIndexForFactor(c.factor), c.index) << c.factor;
    EXPECT_EQ(ZoomFactorAt(0), 16);
    EXPECT_EQ(ZoomFactorAt(10), 360);
    EXPECT_EQ(ZoomFactorAt(75), 600);
    EXPECT_EQ(ZoomFactorAt(76), 0);
    EXPECT_EQ(ScaleBySixteenths(72, 8), 108);
    EXPECT_EQ(ScaleBySixteenths(72, -16), 1) << "-1144 / 16 truncates toward zero";
    EXPECT_EQ(ScaleBySixteenths(100, 1), 106);
}

TEST(ScoreZoom, FontChoiceByPixelSize) {
    const struct {
        int32_t p;
        int variant;
        int32_t num, den;
    } cases[] = {{1, 0, 1, 2},  {2, 0, 1, 1},    {3, 1, 1, 1},    {4, 2, 1, 1},    {5, 3, 1, 1},
                 {6, 4, 1, 1},  {7, 4, 1, 1},    {8, 5, 8, 12},   {11, 5, 11, 12}, {12, 5, 1, 1},
                 {13, 5, 1, 1}, {14, 5, 14, 12}, {15, 6, 15, 20}, {18, 6, 18, 20}, {19, 6, 1, 1},
                 {20, 6, 1, 1}, {25, 6, 25, 20}, {90, 6, 90, 20}};
    for (const auto& c : cases) {
        const FontChoice f = ScoreFontChoiceFor(c.p);
        EXPECT_EQ(f.variant, c.variant) << c.p;
        EXPECT_EQ(int64_t(f.num) * c.den, int64_t(c.num) * f.den) << c.p;
    }
}

TEST_F(ScoreFontTest, FontSizeFollowsFactorAndPercentage) {
    // 144 x 178 >> 10 = 25: the size-20 font at 25/20.
    SetScoreZoomFactor(178);
    EXPECT_EQ(SetScoreFontSize(15), 1);
    EXPECT_EQ(ScoreMetrics().staff_space, 25);
    EXPECT_EQ(ScoreMetrics().variant, 6);
    EXPECT_EQ(SetScoreFontSize(15), 0) << "nothing changed";
    GlyphRecord digit;
    ASSERT_TRUE(FindGlyph(ScoreFontVariant(6), glyph::kDigit0, &digit));
    EXPECT_EQ(GlyphBounds(glyph::kDigit0).width, digit.width * 25 / 20);
    // Half size through the percentage: 12 pixels, the size-12 font unscaled.
    SetScoreSizePercent(50);
    EXPECT_EQ(SetScoreFontSize(15), 1);
    EXPECT_EQ(ScoreMetrics().staff_space, 12);
    EXPECT_EQ(ScoreMetrics().variant, 5);
    EXPECT_EQ(ScoreMetrics().scale_num, ScoreMetrics().scale_den);
    ResetScoreSizePercent();
    // The smallest staff: one pixel, the size-2 font at half its size.
    SetScoreZoomFactor(16);
    SetScoreFontSize(0);
    EXPECT_EQ(ScoreMetrics().staff_space, 1);
    EXPECT_EQ(ScoreMetrics().variant, 0);
    // The derived units of unit 82 at 12 pixels.
    staff_of_12();
    const ScoreFontMetrics& m = ScoreMetrics();
    EXPECT_EQ(m.unit, 82);
    EXPECT_EQ(m.time_sig_unit, 41);
    EXPECT_EQ(m.spacing_unit, 123);
    EXPECT_EQ(m.unit_125, 102);
    EXPECT_EQ(m.unit_065, 53);
    EXPECT_EQ(m.two_thirds, 8);
    EXPECT_EQ(m.two_thirds_45_less1, 5);
    EXPECT_EQ(m.spacing_pixels, 123 * 150 >> 10);
    EXPECT_GT(m.head_advance[0], 0);
    EXPECT_EQ(m.head_advance_wide[0], (3 * m.head_advance[0] + 1) / 2);
}

TEST_F(ScoreFontTest, BuiltInBlocksIndexAsStored) {
    const struct {
        int32_t size, capacity, groups, records, repeats, tallest;
        size_t stored;
    } blocks[] = {{2, 18, 15, 103, 47, 14, 2984},  {3, 18, 15, 151, 8, 21, 4488},
                  {4, 18, 15, 153, 6, 29, 4920},   {5, 22, 19, 155, 6, 35, 6408},
                  {6, 22, 19, 292, 6, 43, 15632},  {12, 18, 15, 153, 8, 85, 16744},
                  {20, 18, 15, 151, 8, 136, 34472}};
    for (int k = 0; k < kScoreFontVariants; ++k) {
        const ScoreFont& f = ScoreFontVariant(k);
        const auto& b = blocks[k];
        SCOPED_TRACE(b.size);
        EXPECT_EQ(f.size, b.size);
        EXPECT_EQ(f.capacity, b.capacity);
        EXPECT_EQ(f.groups, b.groups);
        EXPECT_EQ(f.records, b.records);
        EXPECT_EQ(f.repeats, b.repeats);
        EXPECT_EQ(f.tallest, b.tallest);
        EXPECT_EQ(f.data.size(), b.stored);
        EXPECT_EQ(f.slot_count, size_t(b.records + b.repeats));
        EXPECT_EQ(f.end_marker, b.stored - 2) << "the stream ends at the block's end";
    }
    EXPECT_TRUE(app::AlertTestLog().empty());
    EXPECT_EQ(ScoreFontIndexEntry(ScoreFontVariant(0), 0), 0u);
    // The size-12 block's fixed boxes: the flag (record 0, codes 0 to 2), the dot (record 2,
    // code 4), the bass clef (record 5, code 7).
    const ScoreFont& twelve = ScoreFontVariant(5);
    EXPECT_EQ(twelve.end_marker, 16742u);
    const struct {
        uint16_t code;
        int32_t rows, words, width;
    } boxes[] = {{0, 31, 1, 13}, {2, 31, 1, 13}, {4, 5, 1, 5}, {7, 41, 3, 43}};
    for (const auto& b : boxes) {
        GlyphRecord r;
        ASSERT_TRUE(FindGlyph(twelve, b.code, &r)) << b.code;
        EXPECT_EQ(r.rows, b.rows) << b.code;
        EXPECT_EQ(r.words_per_row, b.words) << b.code;
        EXPECT_EQ(r.width, b.width) << b.code;
    }
    // The groups the drawing code names are all there in every size.
    for (int k = 0; k < kScoreFontVariants; ++k)
        for (uint16_t code : {2,    3,    4,    5,    6,    256,  260,  262,  512,  513,  514,  770,  777,
                              779,  780,  1024, 1028, 1280, 1289, 1290, 1291, 1536, 1555, 1792, 1793, 2048,
                              2055, 2304, 2307, 2560, 2577, 2816, 2817, 3072, 3076, 3328, 3350, 3352, 3354}) {
            GlyphRecord r;
            EXPECT_TRUE(FindGlyph(ScoreFontVariant(k), code, &r)) << k << " " << code;
        }
}

bool same_glyph(const GlyphRecord& a, const GlyphRecord& b) {
    return a.rows == b.rows && a.words_per_row == b.words_per_row && a.width == b.width &&
           std::equal(a.bits, a.bits + 2 * size_t(a.rows * a.words_per_row), b.bits);
}

TEST_F(ScoreFontTest, EachSymbolHasItsOwnGlyph) {
    // The codes the drawing names, by meaning: in the blocks large enough to hold them all, no two
    // draw the same picture (the pedal marks are not dynamics letters, a fermata not an accent).
    std::vector<uint16_t> codes = {2,   3,   4,   5,   6,   256, 257, 258,  259,
                                   260, 262, 512, 513, 514, 779, 780, 1290, 1291};
    for (uint16_t c = 770; c <= 775; ++c)
        codes.push_back(c);
    for (uint16_t c = 1024; c <= 1028; ++c)
        codes.push_back(c);
    for (uint16_t c = 1536; c <= 1555; ++c)
        codes.push_back(c); // dynamics
    for (uint16_t c : {1792, 1793, 2304, 2305, 2306, 2307, 2816, 2817, 3350, 3352})
        codes.push_back(c);
    for (uint16_t c = 2048; c <= 2055; ++c)
        codes.push_back(c); // fermatas
    for (uint16_t c = 2560; c <= 2577; ++c)
        if (c != 2575 && c != 2576) codes.push_back(c); // 2575 the up-bow below, 2576 the breath mark ('?' 0)
    // The further symbols: the last few share their neighbour's glyph where a block is short of room.
    for (uint16_t c = 3328; c <= 3343; ++c)
        codes.push_back(c);
    for (uint16_t c = 515; c <= 526; ++c)
        codes.push_back(c); // the other head shapes (the largest block has no room for the 16th)
    for (int k : {5, 6}) {
        const ScoreFont& f = ScoreFontVariant(k);
        std::vector<GlyphRecord> seen;
        for (uint16_t code : codes) {
            GlyphRecord r;
            ASSERT_TRUE(FindGlyph(f, code, &r)) << k << " " << code;
            for (size_t i = 0; i < seen.size(); ++i)
                EXPECT_FALSE(same_glyph(r, seen[i]))
                    << "size " << f.size << ": " << code << " draws as " << codes[i];
            seen.push_back(r);
        }
    }
    // The repeated slots: the eighth flag in 0 to 2, the octave clefs' small 8 in 260 and 261.
    GlyphRecord a, b;
    ASSERT_TRUE(FindGlyph(ScoreFontVariant(5), 0, &a) && FindGlyph(ScoreFontVariant(5), 2, &b));
    EXPECT_EQ(a.bits, b.bits);
    ASSERT_TRUE(FindGlyph(ScoreFontVariant(5), 260, &a) && FindGlyph(ScoreFontVariant(5), 261, &b));
    EXPECT_EQ(a.bits, b.bits);
    // The multiple rest is four spaces wide with its strokes reaching a space above and below.
    ASSERT_TRUE(FindGlyph(ScoreFontVariant(5), 779, &a));
    EXPECT_NEAR(a.width, 4 * 12, 2);
    EXPECT_NEAR(a.rows, 2 * 12, 2);
    EXPECT_NEAR(a.y_offset, -12, 1);
}

// A block of `groups` groups of one 1 x 1 glyph each, capacity `capacity`, with room for `room` glyph slots.
std::vector<uint8_t> small_block(int groups, int capacity, int room) {
    std::vector<uint8_t> b(10 + 4 * size_t(capacity + 1) + 4 * size_t(room) + 2, 0);
    mizar::platform::put_le16(b.data(), 7);
    mizar::platform::put_le16(b.data() + 2, uint16_t(capacity));
    auto put = [&](int v) {
        b.push_back(uint8_t(v & 0xFF));
        b.push_back(uint8_t((v >> 8) & 0xFF));
    };
    for (int g = 0; g < groups; ++g) {
        put(-2);
        put(1), put(1), put(0), put(1), put(0), put(0);
        put(0x7FFF); // ink in the first pixel
    }
    put(-1);
    return b;
}

TEST_F(ScoreFontTest, DamagedBlocksStayInBounds) {
    ScoreFont f;
    // Groups reaching the capacity: the alert, and no index entry beyond capacity + 1.
    PrepareScoreFont(f, small_block(4, 2, 8).data(), small_block(4, 2, 8).size());
    ASSERT_EQ(app::AlertTestLog().size(), 1u);
    EXPECT_EQ(app::AlertTestLog()[0].lines.at(0), "Symbol error");
    EXPECT_EQ(app::AlertTestLog()[0].lines.at(1), "7, 4, 2");
    EXPECT_EQ(f.groups, 4);
    EXPECT_EQ(f.indexed, 3);
    GlyphRecord r;
    EXPECT_TRUE(FindGlyph(f, 0x0200, &r));
    EXPECT_FALSE(FindGlyph(f, 0x0300, &r)) << "the group without an index entry";
    EXPECT_FALSE(FindGlyph(f, 0x0001, &r)) << "beyond the group's slots";
    // Too little room for the glyph list: only what fits is listed.
    PrepareScoreFont(f, small_block(3, 4, 1).data(), small_block(3, 4, 1).size());
    EXPECT_EQ(f.slot_count, 1u);
    EXPECT_EQ(f.records, 3);
    EXPECT_FALSE(FindGlyph(f, 0x0100, &r));
    // Cut inside a record, a header alone, nothing: the walk stops, nothing is read beyond the end.
    const std::vector<uint8_t> whole = small_block(3, 4, 8);
    for (size_t cut : {whole.size() - 3, whole.size() - 20, size_t(20), size_t(3), size_t(0)}) {
        PrepareScoreFont(f, whole.data(), cut);
        EXPECT_EQ(f.end_marker, 0u) << cut;
        EXPECT_LE(f.records, 3) << cut;
    }
    PrepareScoreFont(f, nullptr, 100);
    EXPECT_FALSE(FindGlyph(f, 0, &r));
}

TEST_F(ScoreFontTest, TimeSignaturePairsDrawTheirDigits) {
    staff_of_12();
    const int32_t x = 100, y = 100, p = ScoreMetrics().staff_space;
    const struct {
        uint16_t code;
        int top, bottom; // glyph codes; bottom 0: none
    } cases[] = {{0x8266, 1286, 1288},
                 {0x8223, 1283, 1282},
                 {0x8204, 1284, 1281},
                 {0x82E0, glyph::kCommonTime, 0},
                 {0x82E1, glyph::kCutTime, 0}};
    for (const auto& c : cases) {
        auto pair = drawn([&] { DrawScoreGlyph(x, y, c.code); });
        auto digits = drawn([&] {
            DrawScoreGlyph(x, y, uint16_t(c.top));
            if (c.bottom) DrawScoreGlyph(x, y + 2 * p, uint16_t(c.bottom));
        });
        EXPECT_GT(ink(*pair, 0), 20) << std::hex << c.code;
        EXPECT_EQ(differences(*pair, *digits), 0) << std::hex << c.code;
    }
    // Two digits side by side, the second one digit advance further.
    GlyphRecord one;
    ASSERT_TRUE(FindGlyph(ScoreFontVariant(5), 1281, &one));
    auto twelve = drawn([&] { DrawTimeSigNumber(x, y, 12); });
    auto apart = drawn([&] {
        DrawScoreGlyph(x, y, 1281);
        DrawScoreGlyph(x + one.x_offset + one.width, y, 1282);
    });
    EXPECT_EQ(differences(*twelve, *apart), 0);
}

TEST_F(ScoreFontTest, CodesOutsideTheFontDrawNothing) {
    staff_of_12();
    for (uint16_t code : {0x0F00, 0x00FF, 0x0120, 0x838B, 0x8400, 0xFFFF}) {
        auto s = drawn([&] { DrawScoreGlyph(100, 100, code); });
        EXPECT_EQ(ink(*s, kWhite), kWidth * kHeight) << std::hex << code;
    }
    // Curve shapes draw lines of the current colour.
    for (uint16_t code : {0x8300, 0x8305, 0x8308, 0x830A}) {
        auto s = drawn([&] { DrawScoreGlyph(200, 200, code); });
        EXPECT_GT(ink(*s, 0), 5) << std::hex << code;
    }
    EXPECT_EQ(GlyphBounds(0x8301).width, 5 * 12);
    EXPECT_EQ(GlyphBounds(0x8306).top, -(12 + 36));
    EXPECT_EQ(GlyphBounds(0x8306).left, -36);
    EXPECT_EQ(GlyphBounds(0x8308).top, -3 * 41);
    EXPECT_EQ(GlyphBounds(0x0F00).width, 0);
}

TEST_F(ScoreFontTest, SymbolColourAndSizeStep) {
    staff_of_12();
    const app::ColorRecord red{0xFFFF, 0, 0};
    SetSymbolColor(&red);
    auto coloured = drawn([&] { DrawScoreGlyph(100, 100, 256); });
    EXPECT_GT(ink(*coloured, 0x0000FF), 50);
    EXPECT_EQ(ink(*coloured, 0), 0) << "the symbol colour drawn over the score colour";
    SymbolColorOff();
    auto plain = drawn([&] { DrawScoreGlyph(100, 100, 256); });
    // A size step of 16 sixteenths doubles the zoom for the glyph, then all is as before.
    auto doubled = drawn([&] { DrawScoreGlyphSized(100, 100, 256, 16, 0); });
    EXPECT_GT(ink(*doubled, 0), 3 * ink(*plain, 0));
    EXPECT_EQ(ScoreZoom().factor, 150);
    EXPECT_EQ(ScoreMetrics().staff_space, 12);
    // Right-aligned: the glyph ends at x.
    const GlyphBox box = GlyphBounds(256);
    auto right = drawn([&] { DrawScoreGlyphSized(100 + box.left + box.width, 100, 256, 0, 2); });
    EXPECT_EQ(differences(*right, *plain), 0);
}

TEST_F(ScoreFontTest, ZoomWindows) {
    ScoreZoomWindow w;
    w.zoom_index = 30;
    w.visible_width = 800;
    w.visible_height = 600;
    w.extent_width = 4000;
    w.extent_height = 3000;
    ApplyScoreZoom(w);
    EXPECT_EQ(PositionMap().scale.factor, 72);
    EXPECT_FALSE(ScoreZoom().large);
    // A rectangle without height: 360 for the vertical candidate, the width decides (144 -> 140).
    EXPECT_EQ(ZoomToFitRect(w, ZoomRect{100, 50, 400, 0}), 1);
    EXPECT_EQ(w.zoom_index, 44);
    EXPECT_EQ(w.scroll_x, 100 * 140 / 72);
    EXPECT_EQ(w.scroll_y, 50 * 140 / 72);
    EXPECT_EQ(ZoomToFitRect(w, ZoomRect{0, 0, 0, 0}), 1);
    EXPECT_EQ(ZoomFactorAt(w.zoom_index), 360);
    EXPECT_TRUE(ScoreZoom().large);
    EXPECT_EQ(w.scroll_max_x, (4000 * 360 >> 10) - 800);
    EXPECT_EQ(ZoomToFitRect(w, ZoomRect{0, 0, 800, 600}), 0) << "already fits";
    // Out-of-range requests go by their factor; the linear zoom follows unless the view redraws.
    w.scroll_x = 360;
    SetScoreZoom(w, 5, 0);
    EXPECT_EQ(w.zoom_index, 11);
    EXPECT_EQ(w.scroll_x, 20);
    EXPECT_EQ(w.linear_zoom, 10 - 11);
    w.view_flags = kZoomRedrawsView;
    SetScoreZoom(w, 36, 0);
    EXPECT_EQ(w.zoom_index, 36);
    EXPECT_EQ(w.redraw & 0x82, 0x82);
}

TEST_F(ScoreFontTest, EveryGroupAtThreeZoomsIsSaved) {
    // Each group's glyphs in a row, one block of rows per zoom, as an image to look at.
    mizar::gui::DrawSurface board(1100, 2600, kWhite);
    mizar::view::SurfaceDevice board_device(board);
    app::SetGdiDevice(&board_device);
    int32_t y = 0;
    for (int32_t factor : {72, 120, 200}) {
        SetScoreZoomFactor(factor);
        SetScoreFontSize(9);
        const int32_t p = ScoreMetrics().staff_space;
        y += 4 * p;
        for (int group = 0; group < 14; ++group) {
            int32_t x = 10;
            for (int slot = 0; slot < 28 && x < board.width() - 3 * p; ++slot) {
                const uint16_t code = uint16_t(group << 8 | slot);
                GlyphRecord r;
                if (!FindGlyph(ScoreFontVariant(ScoreMetrics().variant), code, &r)) break;
                DrawScoreGlyph(x, y, code);
                x += std::max(GlyphBounds(code).width, 1) + p / 2;
            }
            y += (group == 0 || group == 1 ? 6 : 3) * p;
        }
        DrawScoreGlyph(board.width() - 4 * p, y - 8 * p, 0x8266);
        DrawScoreGlyph(board.width() - 8 * p, y - 8 * p, 0x8305);
    }
    app::SetGdiDevice(device.get());
    int drawn_pixels = 0;
    for (int32_t yy = 0; yy < board.height(); ++yy)
        for (int32_t xx = 0; xx < board.width(); ++xx)
            drawn_pixels += board.Pixel(xx, yy) != kWhite;
    EXPECT_GT(drawn_pixels, 5000);
    const std::string dir = mizar::test::TestBinaryDir() + "/test-output";
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(board.SavePng(dir + "/score_glyphs.png"));
}

} // namespace
