/*
 * Checks the nested wait cursor against a fake clock. The outermost begin starts a count, a poll
 * puts the wait cursor up once 60 ticks have passed, and the outermost end brings back the earlier
 * cursor. Time moves only when a test changes the tick variable, so the limit is tested to the
 * tick.
 */
#include "audio/mixer/wait_cursor.h"
#include "audio/mixer/windows/wait_cursor_display.h"

#include <gtest/gtest.h>

#include "platform/gui/application.h"
#include "platform/gui/cursor.h"

namespace mizar::audio {
namespace {

uint32_t g_ticks = 0;
uint32_t fake_ticks() {
    return g_ticks;
}

class WaitCursorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Static, so the argument strings outlive SetUp should the GUI keep the pointers.
        static char arg0[] = "audio_mixer_tests";
        static char* argv[] = {arg0, nullptr};
        ASSERT_TRUE(gui::GuiStartup(1, argv));
        g_ticks = 1000;
        WaitCursorSetClock(fake_ticks);
        InstallWaitCursorDisplay();
        gui::SetCursor(gui::LoadSystemCursor(gui::IDC_ARROW));
    }
    // Depth and clock are shared between tests, so scopes a failed test left open are closed here.
    void TearDown() override {
        while (WaitCursorDepth() > 0) WaitCursorEnd();
        WaitCursorSetClock(nullptr);
    }
};

TEST_F(WaitCursorTest, ShowsAfterSixtyTicksAndRestoresAtTheOutermostEnd) {
    const gui::HCURSOR arrow = gui::GetCursor();
    WaitCursorBegin();
    g_ticks += 59;
    WaitCursorPoll();
    EXPECT_FALSE(WaitCursorShown());
    EXPECT_EQ(gui::GetCursor(), arrow);
    {
        WaitCursorScope inner; // a nested scope does not restart the count
        g_ticks += 1;
        WaitCursorPoll();
        EXPECT_TRUE(WaitCursorShown());
        EXPECT_EQ(gui::CursorSystemId(gui::GetCursor()), gui::IDC_WAIT);
    }
    EXPECT_EQ(WaitCursorDepth(), 1);
    EXPECT_TRUE(WaitCursorShown()); // the inner end keeps it
    WaitCursorEnd();
    EXPECT_EQ(WaitCursorDepth(), 0);
    EXPECT_FALSE(WaitCursorShown());
    EXPECT_EQ(gui::GetCursor(), arrow);
}

TEST_F(WaitCursorTest, QuickWorkNeverShowsItAndStrayEndsAreHarmless) {
    const gui::HCURSOR arrow = gui::GetCursor();
    WaitCursorEnd();
    EXPECT_EQ(WaitCursorDepth(), 0);
    WaitCursorPoll(); // outside a scope: nothing
    {
        WaitCursorScope scope;
        g_ticks += 10;
        WaitCursorPoll();
    }
    EXPECT_EQ(gui::GetCursor(), arrow);
    // The count wraps with the tick counter.
    g_ticks = 0xFFFFFFF0u;
    WaitCursorBegin();
    // In 32-bit unsigned arithmetic 60 - 0xFFFFFFF0 is 76, past the limit of 60.
    g_ticks = 60;
    WaitCursorPoll();
    EXPECT_TRUE(WaitCursorShown());
    WaitCursorEnd();
}

} // namespace
} // namespace mizar::audio
