// The text styles window: its three row groups, the rename refusals, face switches and menu
// items, and its picture under a virtual X server.
#include "score/window/text_styles_window.h"

#include <filesystem>
#include <unistd.h>

#include "app/platform/alert.h"
#include "platform/core/byteorder.h"
#include "platform/gui/paint.h"
#include "score/text/text_events.h"
#include "score/text/text_styles.h"
#include "song/arena.h"
#include "viewengine/editor_content.h"
#include "windows_fixture.h"

using namespace mizar;
using namespace mizar::score;

namespace {

// Handles at most fifty messages a call, so a window that keeps posting cannot hold the test for
// ever, and then lets the toolkit take its own pending events. The limit is tested before
// PeekMessage, so that is not called a fifty-first time.
void Pump() {
    gui::Msg m;
    for (int i = 0; i < 50 && gui::PeekMessage(&m); ++i)
        gui::DispatchMessage(&m);
    gui::ProcessPendingEvents();
}

class TextStylesWindowTest : public WindowsTest {
protected:
    // The font list is set before the styles are made, since the tests compare each style's font
    // with it. The two styles and the font reference get their numbers here for the tests to use.
    void SetUp() override {
        WindowsTest::SetUp();
        SetInstalledFonts({{"Times"}, {"Courier"}, {"Helvetica"}});
        InstallTextStylesWindow();
        OpenFrameAndSong();
        CreateDefaultTextStyles();
        mine = MakeTextStyle(-1, "Lyrics", "la la", "Helvetica", 11, 0, 0);
        // Palatino is not in the installed list above, so the Font column shows this style's font
        // in parentheses.
        missing = MakeTextStyle(-1, "Old Song", "abc", "Palatino", 12, tstyle::kBold, 0);
        reference = FindOrCreateFontReference(FindFont("Courier"), false);
    }
    // Fonts and hooks are shared by the whole process. They are put back before the base class
    // takes down the windows and the song.
    void TearDown() override {
        SetInstalledFonts({});
        TextEvents() = TextEventHooks{};
        WindowsTest::TearDown();
    }
    // Gives the window's content, which the row and menu calls take, or null when no window came
    // up, so callers assert on it first. Five pumps let the opening messages run before a test
    // looks at the rows.
    uint8_t* Open() {
        auto* r = static_cast<app::WindowRecord*>(OpenTextStylesWindow());
        EXPECT_NE(r, nullptr);
        if (!r) return nullptr;
        for (int i = 0; i < 5; ++i)
            Pump();
        return view::EditorWindowOfRecord(r)->content();
    }
    int32_t mine = -1, missing = -1, reference = -1;
};

TEST_F(TextStylesWindowTest, RowsComeInGroupsAndSystemStylesAreNotRenamed) {
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    std::vector<int32_t> rows = TextStyleRows(c);
    ASSERT_EQ(rows.size(), size_t(kDefaultTextStyles + 2));
    // A style's number is the byte offset of its slot, so row k of the system styles holds number
    // k * 4: row 3 is style 12.
    for (int k = 0; k < kDefaultTextStyles; ++k)
        EXPECT_EQ(rows[size_t(k)], k * 4) << "system styles first";
    // "Lyrics" sorts before "Old Song". The fixed rows 12 and 13 hold only while
    // kDefaultTextStyles is 12.
    EXPECT_EQ(rows[12], mine) << "then the others by name";
    EXPECT_EQ(rows[13], missing);
    EXPECT_EQ(TextStyleCellText(missing, TextStyleColumn::Font), "(Palatino)");
    EXPECT_EQ(TextStyleCellText(mine, TextStyleColumn::Size), "11");
    ASSERT_EQ(TextStylesMenu(c, 1), 1); // Show Font References
    // The call with true leaves the references shown: the rows read after it still end with the
    // Courier one.
    EXPECT_TRUE(TextStylesMenu(c, 1, true));
    rows = TextStyleRows(c);
    EXPECT_EQ(rows.back(), reference);
    // One answer for each of the two refusals below. The 12 passed there is a style number, the
    // fourth system style, not the row 12 looked at above.
    app::AlertTestAnswers({1, 1});
    EXPECT_EQ(TextStyleNameDoubleClick(c, 12), 0);
    EXPECT_EQ(TextStyleNameDoubleClick(c, reference), 0);
    ASSERT_EQ(app::AlertTestLog().size(), 2u);
    EXPECT_EQ(app::AlertTestLog()[0].lines,
              (std::vector<std::string>{"System Text Styles cannot", "be renamed."}));
    EXPECT_EQ(app::AlertTestLog()[1].lines,
              (std::vector<std::string>{"Font References cannot", "be renamed."}));
    // The style was made with face 0, so one toggle leaves exactly the italic bit.
    TextStyleToggleFace(mine, TextStyleColumn::Italic);
    EXPECT_EQ(TextStyleByNumber(mine)[tstyle::kFace], tstyle::kItalic);
    // Deleting the unused references takes the Courier one (no text uses it).
    ASSERT_EQ(TextStylesMenu(c, 2), 1);
    EXPECT_EQ(TextStylePtr(reference), nullptr);
}

std::string ShotDir() {
    return test::TestBinaryDir() + "/test-output";
}

TEST(TextStylesWindowScreenshot, GroupsUnderXvfb) {
    if (!test::HaveXvfbRun()) GTEST_SKIP() << "xvfb-run is not installed";
    std::filesystem::create_directories(ShotDir());
    const char* names[] = {"text-styles", "text-styles-references"};
    // Old pictures go first. A skipped test also ends with 0, so only a new file shows that a
    // picture was taken.
    for (const char* n : names)
        std::filesystem::remove(ShotDir() + "/" + n + ".png");
    // The test is named by a string, so renaming PicturesUnderXvfb needs the same change here.
    EXPECT_EQ(test::RunSelfUnderXvfb("TextStylesWindowTest.PicturesUnderXvfb"), 0);
    for (const char* n : names)
        EXPECT_TRUE(std::filesystem::exists(ShotDir() + "/" + n + ".png")) << n;
}

TEST_F(TextStylesWindowTest, TextsAreMeasuredInTheirStylesFont) {
    ASSERT_EQ(TextEvents().measure, &MeasureScoreText) << "installed with the window";
    TextFontRef font;
    font.style = mine;
    const int32_t plain = MeasureScoreText("Hallelujah", font);
    EXPECT_GT(plain, 0);
    // The change is added to the style's own 11 points.
    font.size_change = 13; // 24 points
    EXPECT_GT(MeasureScoreText("Hallelujah", font), plain);
    EXPECT_EQ(MeasureScoreText("", font), 0);
}

TEST_F(TextStylesWindowTest, PicturesUnderXvfb) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs only under the virtual X server";
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    auto* r = view::EditorWindowOfContent(c)->record;
    // Gives the window a fixed size, so pictures can be compared, and asks for a repaint. X events
    // arrive with a delay, hence twenty rounds of 20 ms, at least 0.4 seconds, before the grab.
    auto shoot = [&](const char* name) {
        gui::MoveWindow(r->window, 0, 0, 720, 360, true);
        gui::InvalidateRect(r->window, nullptr, false);
        for (int i = 0; i < 20; ++i) {
            Pump();
            usleep(20000);
        }
        EXPECT_TRUE(gui::GrabWindowToPng(r->window, ShotDir() + "/" + name + ".png")) << name;
    };
    shoot("text-styles");
    // Shows the references for the second picture, so the first must be taken before this.
    TextStylesMenu(c, 1);
    shoot("text-styles-references");
}

} // namespace
