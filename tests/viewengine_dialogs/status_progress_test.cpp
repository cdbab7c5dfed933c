/*
 * Drives the progress bar in the status bar through its begin, update and end calls, with a test
 * clock and a test status bar supplied through ProgressHost. A begin only records the job and its
 * delay; the bar opens once the delay has passed, at once for a delay of 0, and the end restores
 * the earlier status text. The bar is module state rather than part of the fixture, so each test
 * has to leave it ended.
 */
#include "viewengine/status_progress.h"

#include <gtest/gtest.h>

#include <string>

#include "app/frame_window.h"
#include "platform/gui/application.h"
#include "platform/gui/controls.h"
#include "testsupport/testsupport.h"

using namespace mizar::gui;
namespace view = mizar::view;

namespace {

LRESULT PlainProc(HWND w, uint32_t m, WPARAM wp, LPARAM lp) { return DefWindowProc(w, m, wp, lp); }

// A window with a status bar of its own and a clock the test moves.
class StatusProgress : public ::testing::Test {
protected:
    void SetUp() override {
        static char arg0[] = "viewengine_dialogs_tests";
        static char* argv[] = {arg0, nullptr};
        ASSERT_TRUE(GuiStartup(1, argv));
        // SetUp runs once per test but the window class stays registered in the process, so it is
        // registered only the first time.
        if (!IsWindowClassRegistered("ProgressTestFrame")) {
            WindowClass c;
            c.name = "ProgressTestFrame";
            c.proc = PlainProc;
            RegisterWindowClass(c);
        }
        frame_ = CreateWindowEx(0, "ProgressTestFrame", "Frame", WS_OVERLAPPEDWINDOW, 0, 0, 640, 200, nullptr, 0,
                                nullptr);
        bar_ = CreateWindowEx(0, kStatusBarClass, "", WS_CHILD | WS_VISIBLE, 0, 180, 640, 20, frame_, 0, nullptr);
        ASSERT_NE(bar_, nullptr);
        ShowWindow(frame_, SW_SHOW);
        view::ProgressHost host;
        host.now_ms = [this] { return now_; };
        host.status_bar = [this] { return bar_; };
        view::SetProgressHost(host);
        // This is the text that has to come back after a bar ends.
        mizar::app::SetStatusBarText("Ready");
    }
    void TearDown() override {
        // A test may leave a bar begun, so it is ended while the host and the status bar still
        // exist. The host's lambdas capture this and must be gone before the fixture is.
        view::ProgressBarEnd();
        view::SetProgressHost({});
        DestroyWindow(frame_);
    }
    HWND frame_ = nullptr, bar_ = nullptr;
    uint32_t now_ = 1000;
};

TEST_F(StatusProgress, ABarDelayedBeyondTheJobNeverShows) {
    EXPECT_EQ(view::ProgressBarBegin(500, "Saving"), 0); // the last position: none yet
    EXPECT_FALSE(view::IsProgressBarOpen());
    now_ += 100;
    view::ProgressBarUpdate(5, 10);
    EXPECT_FALSE(view::IsProgressBarOpen());
    EXPECT_EQ(mizar::app::GetStatusBarText(), "Ready");
    view::ProgressBarEnd();
    EXPECT_FALSE(view::IsProgressBarOpen());
    EXPECT_EQ(mizar::app::GetStatusBarText(), "Ready");
}

TEST_F(StatusProgress, ShowsOnceTheDelayPassedAndOnlyGrows) {
    view::ProgressBarBegin(500, "Converting");
    // Exactly the delay is enough: the bar opens at 500 ms, not only after it.
    now_ += 500;
    const int32_t half = view::ProgressBarUpdate(50, 100);
    ASSERT_TRUE(view::IsProgressBarOpen());
    EXPECT_EQ(mizar::app::GetStatusBarText(), "Converting");
    EXPECT_GT(half, 0);
    EXPECT_LE(half, view::kProgressBarMaxWidth / 2);
    // 10 of 100 would be a shorter bar than the 50 of 100 already drawn, so the update returns the
    // old position.
    EXPECT_EQ(view::ProgressBarUpdate(10, 100), half); // never drawn backwards
    EXPECT_EQ(SendMessage(view::ProgressBarWindow(), PBM_GETPOS, 0, 0), half);
    view::ProgressBarEnd();
    EXPECT_EQ(mizar::app::GetStatusBarText(), "Ready");
}

TEST_F(StatusProgress, OneEndClosesNestedBeginsUnlessKept) {
    view::ProgressBarBegin(0, "Outer");
    view::ProgressBarBegin(0, "Inner");
    ASSERT_TRUE(view::IsProgressBarOpen());
    // Two begins need just one end, so the calls are not counted.
    view::ProgressBarEnd();
    EXPECT_FALSE(view::IsProgressBarOpen());

    // Begun with a negative delay, the bar outlives ProgressBarEndUnlessKept and goes only with a
    // plain ProgressBarEnd.
    view::ProgressBarBegin(-200, "Kept");
    now_ += 200;
    view::ProgressBarUpdate(1, 2);
    ASSERT_TRUE(view::IsProgressBarOpen());
    view::ProgressBarEndUnlessKept();
    EXPECT_TRUE(view::IsProgressBarOpen());
    view::ProgressBarEnd();
    EXPECT_FALSE(view::IsProgressBarOpen());
}

TEST_F(StatusProgress, ANarrowStatusBarShowsOnlyTheText) {
    // A text that leaves no 21 pixels beside it in the bar.
    const std::string text = mizar::test::Cat({"Converting ", std::string(150, 'W')});
    view::ProgressBarBegin(0, text);
    EXPECT_FALSE(view::IsProgressBarOpen());
    EXPECT_EQ(mizar::app::GetStatusBarText(), text);
}

} // namespace
