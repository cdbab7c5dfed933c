// The Clef Selector: the clef under the pointer, where it opens, its picture, and the chosen clef
// written into a style's stave or a clef event.
#include "score/window/clef_selector.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/platform/gdi.h"
#include "platform/gui/application.h"
#include "platform/gui/draw_surface.h"
#include "score/fontdata/score_font_blocks.h"
#include "score/layout/score_fonts.h"
#include "score/settings/score_styles.h"
#include "song_fixture.h"
#include "testsupport/testsupport.h"
#include "viewengine/draw/surface_device.h"

namespace {

using namespace mizar;
using namespace mizar::score;
using namespace songtest;

// Counts the clef messages. It is a global so that the hook needs no capture, and SetUp sets it
// back to 0 for each test.
int g_clef_posts = 0;

class ClefSelectorTest : public SongTest {
protected:
    void SetUp() override {
        SongTest::SetUp();
        ResetScoreStyleState();
        g_clef_posts = 0;
        SongModel().services.post_message = [](int code, int32_t, Addr) {
            g_clef_posts += code == kClefChanged;
        };
    }
};

TEST_F(ClefSelectorTest, PointerAndOrigin) {
    // Cells are 24 wide, starting at the selector's left edge, here 100: offset 23 is clef 0 and
    // 24 is clef 1. Offsets outside are limited to the range, so -30 gives 0 and 400 gives 9.
    for (auto [x, clef] : {std::pair{0, 0}, {23, 0}, {24, 1}, {239, 9}, {400, 9}, {-30, 0}})
        EXPECT_EQ(ClefAtPointer(100 + x, 100), clef) << x;
    int32_t x = 0, y = 0;
    // The selector opens 12 to the left of the pointer and 12 below it, which puts the pointer's x
    // in the middle of the first cell.
    ClefSelectorOrigin(300, 200, &x, &y);
    EXPECT_EQ(x, 288);
    EXPECT_EQ(y, 212);
}

TEST_F(ClefSelectorTest, ChoiceGoesToTheStaveOrTheEvent) {
    const int32_t style = NewScoreStyle("two", 2);
    ASSERT_GE(style, 0);
    EXPECT_EQ(ApplyClefChoice({style, 1, 0}, 7), 1);
    // Staves count from 0, so stave 1 lies one stave record after the header.
    EXPECT_EQ(GetScoreStyle(style)[sty::kHeader + stv::kSize + stv::kClef], 7);
    EXPECT_EQ(ApplyClefChoice({style, 5, 0}, 7), 0) << "no such stave";
    EXPECT_EQ(ApplyClefChoice({style + 400, 0, 0}, 7), 0);

    const int32_t n = AllocSequenceNumber();
    // Byte 4 is 0x82, which is clef 2 with bit 7 set.
    auto m = Model({{Word(0x960000, 0x70), 0x82, 0x43}});
    const Addr e = InsertEventSorted(kTableSequences, n, 0x960000, m.data(), 1, 2);
    ASSERT_NE(e, 0u);
    // A style of -1 sends the choice to the event. Clef 12 is limited to 9, so the byte becomes
    // 0x89.
    EXPECT_EQ(ApplyClefChoice({-1, 0, e}, 12), 1);
    EXPECT_EQ(CurrentSong()->ptr(e)[4], 0x80 | 9) << "limited to the ten clefs, bit 7 kept";
    // Only the event change posted a message; the stave change and the two refusals did not.
    EXPECT_EQ(g_clef_posts, 1);
    Sound();
}

TEST(ClefSelectorPicture, TenClefsAndTheCurrentOne) {
    // The last argument 0 keeps a platform already set in the environment. This must come before
    // the startup, when Qt reads it.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt refers to the arguments for as long as its application object lives, so they must be
    // static.
    static char arg0[] = "clef_selector";
    static char* argv[] = {arg0, nullptr};
    ASSERT_TRUE(gui::GuiStartup(1, argv));
    ResetScoreGlyphState();
    InitScoreFontTables(ScoreFontBlockTable());
    SetScoreZoomFactor(72);
    SetScoreFontSize(9);
    gui::DrawSurface surface(kClefSelectorWidth, kClefSelectorHeight, 0xFFFFFF);
    view::SurfaceDevice device(surface);
    app::ResetGdi();
    app::SetGdiDevice(&device);
    DrawClefSelector(0, 0, 2);
    // The device is a local object, so it is detached before it goes out of scope.
    app::SetGdiDevice(nullptr);
    // The highlighted cell is mostly dark, a plain one mostly light.
    auto dark = [&](int cell) {
        int n = 0;
        for (int y = 2; y < kClefSelectorHeight - 2; ++y)
            for (int x = 2 + cell * 24; x < cell * 24 + 24; ++x)
                n += (surface.Pixel(x, y) & 0xFF) < 128;
        return n;
    };
    EXPECT_GT(dark(2), dark(5) * 3);
    EXPECT_GT(dark(5), 30) << "a clef and the lines";
    const std::string dir = test::TestBinaryDir() + "/test-output";
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(surface.SavePng(dir + "/clef_selector.png"));
}

} // namespace
