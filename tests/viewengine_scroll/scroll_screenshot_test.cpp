// The picture of an editor window with a title strip, ruler, list column and split panes, taken
// under a virtual X server by a child run of this test.
#include "app/window_record.h"
#include "platform/gui/window.h"
#include "scroll_fixture.h"
#include "windows_fixture.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

using namespace mizar;
using namespace mizar::view;

namespace {

// At most 50 messages are handled per call, so a window that keeps posting new ones cannot hang
// the test. Callers repeat it to let painting settle.
void Pump() {
    gui::Msg m;
    for (int i = 0; i < 50 && gui::PeekMessage(&m); ++i)
        gui::DispatchMessage(&m);
    gui::ProcessPendingEvents();
}

std::string ShotPath() {
    return test::TestBinaryDir() + "/test-output/scroll-area-window.png";
}

TEST(ScrollAreaScreenshot, TakenUnderXvfb) {
    if (!test::HaveXvfbRun()) GTEST_SKIP() << "xvfb-run is not installed";
    std::filesystem::create_directories(test::TestBinaryDir() + "/test-output");
    // An old picture is removed first, so the file's existence at the end shows that this run
    // wrote it.
    std::filesystem::remove(ShotPath());
    // The string has to match the suite and test name of the child test below.
    EXPECT_EQ(test::RunSelfUnderXvfb("ScrollWindowTest.SplitWindowUnderXvfb"), 0);
    EXPECT_TRUE(std::filesystem::exists(ShotPath()));
}

class ScrollWindowTest : public WindowsTest {};

TEST_F(ScrollWindowTest, SplitWindowUnderXvfb) {
    // MIZAR_SCREEN_CHECK tells the child run apart from an ordinary one, where this test skips
    // itself.
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs only under the virtual X server";
    OpenFrameAndSong();
    gui::MoveWindow(app::Shell().frameWindow, 0, 0, 640, 480, true);
    app::WindowRecord* r = OpenWindowOfType(0x2081, -1);
    ASSERT_NE(r, nullptr);
    EditorWindow* w = EditorWindowOfRecord(r);
    ASSERT_NE(w, nullptr);
    // Static because the window's content keeps references to these entries, and the window may
    // still paint after the test body has returned.
    static scrolltest::ScrollContent rows;
    uint8_t* c = w->content();
    SetContentU32(c, content::kFlags,
                  ContentFlags(c) | area::kTitleStrip | area::kListColumn | area::kHBar | area::kVBar | area::kCornerBox);
    SetContentU16(c, content::kListColumnWidth, 40);
    SetContentU16(c, content::kRulerHeight, 20);
    SetContentU32(c, content::kRulerSpec, ContentRef(&rows.ruler));
    SetContentU32(c, content::kListSpec, ContentRef(&rows.column));
    SetContentU32(c, content::kTitle, ContentRef(scrolltest::ScrollContent::kTitle));
    // A lower height of 0 leaves that size to the pane layout, which gives it what remains below
    // the upper 150.
    SetContentU32(c, content::kSplit, 1);
    SetContentU16(c, content::kUpperPane, 150);
    SetContentU16(c, content::kLowerPane, 0);
    // 48 pixels are three rows, so the upper pane starts further down the list than the lower one,
    // which does not follow the vertical position.
    SetContentU32(c, content::kVPosition, 48);
    w->root.op1 = SpecOperand::Of(&rows.body);
    gui::MoveWindow(r->window, 10, 10, 480, 380, true);
    // The record's fields were changed directly, so the geometry handler runs before the repaint
    // is requested.
    app::CallWindowHandler(r, app::kGeometry, 1);
    gui::InvalidateRect(r->window, nullptr, false);
    // Twenty rounds with 20 ms pauses give the window and the X server about 0.4 seconds to finish
    // before the screen is grabbed.
    for (int i = 0; i < 20; ++i) {
        Pump();
        usleep(20000);
    }
    EXPECT_TRUE(gui::GrabScreenToPng(ShotPath()));
}

} // namespace

namespace {

// A file that cannot be opened yields an empty string, which is why the caller checks for
// emptiness: two missing pictures would otherwise compare equal.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// On an open window the scroll moves the painted pixels and draws the strip into the window at
// once; what it shows then is what a full repaint shows.
TEST_F(ScrollWindowTest, ScrollOfAnOpenWindowShowsWhatARepaintShows) {
    OpenFrameAndSong();
    app::WindowRecord* r = OpenWindowOfType(0x2081, -1);
    ASSERT_NE(r, nullptr);
    EditorWindow* w = EditorWindowOfRecord(r);
    // Static for the same reason as above: the open window refers to these entries.
    static scrolltest::ScrollContent rows;
    uint8_t* c = w->content();
    SetContentU32(c, content::kFlags, ContentFlags(c) | area::kListColumn | area::kHBar | area::kVBar);
    SetContentU16(c, content::kListColumnWidth, 40);
    SetContentU16(c, content::kRulerHeight, 20);
    SetContentU32(c, content::kRulerSpec, ContentRef(&rows.ruler));
    SetContentU32(c, content::kListSpec, ContentRef(&rows.column));
    w->root.op1 = SpecOperand::Of(&rows.body);
    gui::MoveWindow(r->window, 10, 10, 400, 300, true);
    app::CallWindowHandler(r, app::kGeometry, 1);
    gui::InvalidateRect(r->window, nullptr, false);
    for (int i = 0; i < 5; ++i)
        Pump();
    const std::string dir = test::TestBinaryDir() + "/test-output";
    std::filesystem::create_directories(dir);
    // All paints still pending from the setup must be done before the count is taken, or a late
    // one would look like a full repaint caused by the scroll.
    for (int i = 0; i < 20; ++i)
        Pump();
    const int painted = EditorWindows().redraws;
    ASSERT_GT(painted, 0);
    ASSERT_TRUE(SpecScrollVertTo(1, scrolltest::kRowHeight, c));
    for (int i = 0; i < 5; ++i)
        Pump();
    // An unchanged count shows that the picture grabbed next comes from moved pixels and the new
    // strip alone.
    EXPECT_EQ(EditorWindows().redraws, painted) << "no full repaint";
    ASSERT_TRUE(gui::GrabWindowToPng(r->window, dir + "/scrolled-window.png"));
    gui::InvalidateRect(r->window, nullptr, false);
    for (int i = 0; i < 5; ++i)
        Pump();
    // Without a real repaint the second picture would merely be the scrolled window again and the
    // comparison would prove nothing.
    EXPECT_GT(EditorWindows().redraws, painted);
    ASSERT_TRUE(gui::GrabWindowToPng(r->window, dir + "/repainted-window.png"));
    const std::string scrolled = ReadFile(dir + "/scrolled-window.png"), repainted = ReadFile(dir + "/repainted-window.png");
    EXPECT_FALSE(scrolled.empty());
    // Both files come from the same PNG writer, so equal pixels are expected to give equal bytes.
    EXPECT_EQ(scrolled, repainted);
}

} // namespace
