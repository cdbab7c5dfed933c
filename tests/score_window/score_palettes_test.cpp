// The part box: its item tables, the selection, the used order and the key commands.
#include "score/window/score_palettes.h"

#include <filesystem>
#include <memory>
#include <set>

#include "app/platform/gdi.h"
#include "platform/gui/draw_surface.h"
#include "testsupport/testsupport.h"
#include "viewengine/draw/surface_device.h"

#include "platform/gui/application.h"
#include "score/fontdata/score_font_blocks.h"
#include "score/layout/note_symbols.h"
#include "score/layout/score_fonts.h"
#include "song_fixture.h"

namespace {

using namespace songtest;
using namespace mizar;
using namespace mizar::score;

class PaletteTest : public SongTest {
protected:
    static void SetUpTestSuite() {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "score_palettes_tests";
        static char* argv[] = {name, nullptr};
        ASSERT_TRUE(gui::GuiStartup(argc, argv));
    }
    void SetUp() override {
        SongTest::SetUp();
        ResetScoreGlyphState();
        InitScoreFontTables(ScoreFontBlockTable());
        InitScorePalettes();
        ResetPartBox(box);
        const uint8_t initial[kPaletteGroups] = {3, 3, 3, 0, 1, 5, 2, 5, 0, 7, 0, 0, 4, 0, 0, 0, 0, 0};
        for (int g = 0; g < kPaletteGroups; ++g)
            PaletteSelection(g) = initial[g];
    }
    PartBoxState box;
};

TEST_F(PaletteTest, GroupsHoldTheirItemsAndEveryGlyphIsInTheFont) {
    const int counts[kPaletteGroups] = {8, 7, 7, 2, 10, 20, 16, 28, 17, 30, 8, 10, 31, 16, 7, 5, 10, 7};
    for (int g = 0; g < kPaletteGroups; ++g) {
        SCOPED_TRACE(g);
        EXPECT_EQ(PaletteItemCount(g), counts[g]);
        for (int k = 0; k < PaletteItemCount(g); ++k) {
            const PaletteEntry* e = PaletteItem(g, k);
            ASSERT_NE(e, nullptr);
            EXPECT_NE(e->kind, kPaletteEnd);
            if (e->glyph && e->glyph < 0x8000) {
                GlyphRecord r;
                EXPECT_TRUE(FindGlyph(ScoreFontVariant(5), e->glyph, &r)) << k << " glyph " << e->glyph;
            }
        }
        EXPECT_EQ(PaletteItem(g, PaletteItemCount(g)), nullptr);
        EXPECT_GT(PaletteLayout(g).row_width, 3);
        EXPECT_GE(PaletteLayout(g).width_limit, PaletteLayout(g).widest - 3);
    }
    EXPECT_EQ(PaletteItem(-1, 0), nullptr);
    EXPECT_EQ(PaletteItem(kPaletteGroups, 0), nullptr);
    // The articulations show the glyphs of their symbols; the pedal items the pedal marks.
    for (int k = 0; k < PaletteItemCount(7); ++k)
        EXPECT_EQ(PaletteItem(7, k)->glyph, NoteSymbol(PaletteItem(7, k)->value)->glyph);
    EXPECT_EQ(PaletteItem(3, 0)->glyph, 1792);
    EXPECT_EQ(PaletteItem(3, 1)->glyph, 1793);
    // The note groups form one box: their sizes agree.
    EXPECT_EQ(PaletteLayout(0).row_width, PaletteLayout(2).row_width);
    EXPECT_EQ(PaletteLayout(1).widest, 40);
    EXPECT_EQ(PaletteLayout(0).column_height, 380);
}

TEST_F(PaletteTest, NoteKeysStepFromStraightToTripletToDottedAndBack) {
    box.link_step_input = true;
    const struct { int group, value; } expected[] = {{0, 2}, {1, 2}, {2, 2}, {0, 2}};
    for (const auto& e : expected) {
        PaletteNoteKey(box, 2); // "·Partbox: 1/4 Note"
        ASSERT_NE(SelectedPaletteItem(box), nullptr);
        EXPECT_EQ(box.current, e.group);
        EXPECT_EQ(SelectedPaletteItem(box)->value, e.value);
    }
    // Straight and triplet values set the song's step-input value; others are left.
    PaletteNoteKey(box, 3);
    EXPECT_EQ(song::CurrentSong()->data()[622], 2 * 3 - 1);
    PaletteNoteKey(box, 3);
    EXPECT_EQ(song::CurrentSong()->data()[622], 2 * 3 + 2);
    PaletteNoteKey(box, 0);
    PaletteNoteKey(box, 6);
    EXPECT_EQ(box.current, 1) << "keys outside 1..5 do nothing";
    // The note groups stay in front while they are the first three.
    EXPECT_EQ(box.order[0], 0);
    MovePaletteGroupToFront(box, 9, true);
    EXPECT_EQ(box.order[0], 9);
    PaletteNoteKey(box, 1);
    EXPECT_EQ(box.order[0], 0);
    EXPECT_EQ(box.order[1], 9);
}

TEST_F(PaletteTest, StepKeysWrapItemsAndWalkGroups) {
    MovePaletteGroupToFront(box, 3, false);
    PaletteSelection(3) = 1; // the last of the pedal group
    PaletteStepKey(box, 0);
    EXPECT_EQ(PaletteSelection(3), 0);
    PaletteStepKey(box, 1);
    EXPECT_EQ(PaletteSelection(3), 1);
    // Groups through the used order, without wrap.
    ResetPartBox(box);
    MovePaletteGroupToFront(box, 5, true);
    EXPECT_EQ(box.order[0], 5);
    EXPECT_EQ(box.order[1], 0);
    PaletteStepKey(box, 2);
    EXPECT_EQ(box.current, 0);
    PaletteStepKey(box, 3);
    PaletteStepKey(box, 3);
    EXPECT_EQ(box.current, 5);
    // In fixed order 0 to 17.
    box.view_flags = kPaletteFixedOrderShown;
    MovePaletteGroupToFront(box, 17, false);
    PaletteStepKey(box, 2);
    EXPECT_EQ(box.current, 17);
    // Keeping the order: a used group does not move.
    box.view_flags = kPaletteKeepOrder;
    const auto before = box.order;
    MovePaletteGroupToFront(box, 12, true);
    EXPECT_EQ(box.order, before);
    EXPECT_EQ(box.current, 12);
    MovePaletteGroupToFront(box, 18, true);
    EXPECT_EQ(box.current, 12) << "groups 18 and above do nothing";
    // Selecting the selected item again asks for no redraw.
    const int redraws = box.redraws;
    SelectPaletteItem(box, 12, PaletteSelection(12));
    EXPECT_EQ(box.redraws, redraws);
    SelectPaletteItem(box, 12, 99);
    EXPECT_EQ(box.redraws, redraws);
}

TEST_F(PaletteTest, TheBoxIsDrawnAndAClickSelectsTheItemUnderTheMouse) {
    gui::DrawSurface surface(400, 900, 0xFFFFFF);
    view::SurfaceDevice device(surface);
    app::ResetGdi();
    app::SetGdiDevice(&device);
    SetScoreZoomFactor(150);
    box.view_flags = kPaletteFixedOrderShown;
    const std::vector<PartBoxCell> cells = DrawPartBox(box, 0, 0, 400, 900);
    EXPECT_EQ(ScoreZoom().factor, 150) << "the zoom comes back after drawing";
    // Every group appears, the three note groups starting in one row.
    std::set<int> groups;
    for (const PartBoxCell& c : cells)
        groups.insert(c.group);
    EXPECT_EQ(groups.size(), size_t(kPaletteGroups));
    const auto first = [&](int group) {
        for (const PartBoxCell& c : cells)
            if (c.group == group) return c;
        return PartBoxCell{};
    };
    EXPECT_EQ(first(0).y, first(1).y) << "the note groups share a row while they fit";
    EXPECT_GT(first(3).y, first(2).y);
    int ink = 0;
    for (int32_t y = 0; y < surface.height(); ++y)
        for (int32_t x = 0; x < surface.width(); ++x)
            ink += surface.Pixel(x, y) == 0;
    EXPECT_GT(ink, 1500);
    const std::string dir = test::TestBinaryDir() + "/test-output";
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(surface.SavePng(dir + "/score_partbox.png"));
    // A click on the fourth dynamic (mp) selects it and makes the dynamics current.
    PartBoxCell mp{};
    for (const PartBoxCell& c : cells)
        if (c.group == 5 && c.index == 3) mp = c;
    ASSERT_GT(mp.w, 0);
    EXPECT_EQ(PartBoxClick(box, 0, 0, 400, 900, mp.x + mp.w / 2, mp.y + mp.h / 2), 5);
    EXPECT_EQ(box.current, 5);
    EXPECT_EQ(PaletteSelection(5), 3);
    EXPECT_EQ(PartBoxClick(box, 0, 0, 400, 900, 399, 899), -1);
    // In the used order a click moves its group to the front.
    box.view_flags = 0;
    ResetPartBox(box);
    const std::vector<PartBoxCell> used = LayoutPartBox(box, 0, 0, 400, 900);
    PartBoxCell pedal{};
    for (const PartBoxCell& c : used)
        if (c.group == 3 && c.index == 1) pedal = c;
    EXPECT_EQ(PartBoxClick(box, 0, 0, 400, 900, pedal.x + 1, pedal.y + 1), 3);
    EXPECT_EQ(box.order[0], 3);
    EXPECT_EQ(PaletteSelection(3), 1);
    app::SetGdiDevice(nullptr);
}

TEST(PaletteButtons, GridRowsAreBalanced) {
    int32_t at[2 * 12];
    EXPECT_EQ(DrawButtonGrid(10, 20, 100, 0, at), 23);
    // Room for four per row: nine buttons go three rows of three.
    EXPECT_EQ(DrawButtonGrid(10, 20, 100, 9, at), 20 + 2 * 25 + 21 + 3);
    EXPECT_EQ(at[2 * 3], 10);
    EXPECT_EQ(at[2 * 3 + 1], 45);
    EXPECT_EQ(at[2 * 8], 10 + 2 * 25);
    // Five buttons in four columns: rows of three and two.
    DrawButtonGrid(0, 0, 100, 5, at);
    EXPECT_EQ(at[2 * 3 + 1], 25);
    EXPECT_EQ(at[2 * 2], 50);
    // A width below one cell still takes one per row.
    EXPECT_EQ(DrawButtonGrid(0, 0, 10, 3, at), 2 * 25 + 21 + 3);
}

} // namespace
