// The picture of an editor window with its title strip, ruler, list column, split panes and an
// open entry field, taken under a virtual X server by a child run of this test.
#include "viewengine/text_fields.h"
#include "app/window_record.h"
#include "platform/gui/window.h"
#include "scroll_fixture.h"
#include "viewengine/entry_field_window.h"
#include "viewengine/typed_entry.h"
#include "windows_fixture.h"

#include <filesystem>
#include <unistd.h>

using namespace mizar;
using namespace mizar::view;

namespace {

// Handles at most 50 messages, so a window that keeps posting new ones cannot hold the test here,
// then lets the platform process its pending events.
void Pump() {
    gui::Msg m;
    for (int i = 0; i < 50 && gui::PeekMessage(&m); ++i)
        gui::DispatchMessage(&m);
    gui::ProcessPendingEvents();
}

// Used by both runs: the child saves the picture here and the parent looks for it.
std::string ShotPath() {
    return test::TestBinaryDir() + "/test-output/entry-field-window.png";
}

TEST(EntryFieldScreenshot, TakenUnderXvfb) {
    if (!test::HaveXvfbRun()) GTEST_SKIP() << "xvfb-run is not installed";
    std::filesystem::create_directories(test::TestBinaryDir() + "/test-output");
    // An old picture would satisfy the check below even if the child saved none.
    std::filesystem::remove(ShotPath());
    // The name selects the test below in the child run, so renaming that test means changing this
    // string too.
    EXPECT_EQ(test::RunSelfUnderXvfb("EntryWindowTest.OpenFieldUnderXvfb"), 0);
    EXPECT_TRUE(std::filesystem::exists(ShotPath()));
}

class EntryWindowTest : public WindowsTest {
protected:
    void TearDown() override {
        // The open entry and its field are ended before the base class tears down the windows they
        // sit on.
        SpecEndTextEntry();
        ResetEntryField();
        WindowsTest::TearDown();
    }
};

TEST_F(EntryWindowTest, OpenFieldUnderXvfb) {
    // A normal run of the whole program skips this; it needs a screen it can grab.
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs only under the virtual X server";
    OpenFrameAndSong();
    ResetEntryField();
    InstallEntryFieldWindow();
    gui::MoveWindow(app::Shell().frameWindow, 0, 0, 640, 480, true);
    app::WindowRecord* r = OpenWindowOfType(0x2081, -1);
    ASSERT_NE(r, nullptr);
    EditorWindow* w = EditorWindowOfRecord(r);
    ASSERT_NE(w, nullptr);
    // Static, because the content record refers to its ruler, column and title and may be drawn
    // after this function has returned.
    static scrolltest::ScrollContent rows;
    uint8_t* c = w->content();
    // Adds the areas to the flags already set instead of replacing them.
    SetContentU32(c, content::kFlags,
                  ContentFlags(c) | area::kTitleStrip | area::kListColumn | area::kHBar | area::kVBar |
                      area::kCornerBox);
    SetContentU16(c, content::kListColumnWidth, 40);
    SetContentU16(c, content::kRulerHeight, 20);
    SetContentU32(c, content::kRulerSpec, ContentRef(&rows.ruler));
    SetContentU32(c, content::kListSpec, ContentRef(&rows.column));
    SetContentU32(c, content::kTitle, ContentRef(scrolltest::ScrollContent::kTitle));
    SetContentU32(c, content::kSplit, 1);
    SetContentU16(c, content::kUpperPane, 150);
    SetContentU16(c, content::kLowerPane, 0);
    SetContentU32(c, content::kVPosition, 48);
    w->root.op1 = SpecOperand::Of(&rows.body);
    gui::MoveWindow(r->window, 10, 10, 480, 380, true);
    // The handler lays out the panes anew from the values just written, and the repaint follows
    // from that layout.
    app::CallWindowHandler(r, app::kGeometry, 1);
    gui::InvalidateRect(r->window, nullptr, false);
    for (int i = 0; i < 5; ++i)
        Pump();
    // A field over the third row of the upper pane, as typing into it opens one.
    SetCurrentContent(c);
    // A writable array of 32: the limit of 31 passed below leaves room for the terminator.
    static char text[32] = "Row 5 renamed";
    // Left, top, width and height. The top includes the ruler height of 20 set above, plus two
    // rows to reach the third.
    const int32_t rect[4] = {60, 17 + 20 + 2 * scrolltest::kRowHeight, 120, scrolltest::kRowHeight};
    SpecBeginTextEntry(text, 31, rect);
    ASSERT_NE(EntryFieldWindow(), nullptr);
    // About 400 milliseconds of pumping, so that the field is really on the screen before the
    // picture is taken.
    for (int i = 0; i < 20; ++i) {
        Pump();
        usleep(20000);
    }
    EXPECT_TRUE(gui::GrabScreenToPng(ShotPath()));
}

} // namespace
