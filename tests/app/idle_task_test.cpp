/*
 * Fires the main timer's procedure by hand and reads counters to see whether idle work ran. The
 * counters are file globals because the hooks and deferred calls are plain functions, so SetUp
 * zeroes them before each test. One test hangs a counting hook on the loop, the next hangs
 * IdleTask itself there and feeds it deferred calls, and the last reads the modifier keys without
 * a tick.
 */
#include "app/main_loop.h"
#include "platform/gui/application.h"
#include "shell_fixture.h"

using namespace mizar::app;

namespace {
int g_idle_calls = 0;
void CountingIdle() {
    ++g_idle_calls;
}

int g_inner_runs = 0;
void InnerCall(intptr_t, intptr_t, intptr_t) {
    ++g_inner_runs;
}
// Pumps into the idle task again, as code that runs a modal loop would.
void ReenteringCall(intptr_t, intptr_t, intptr_t) {
    // Posted before the nested entry, so a nested run that got through would find this call
    // waiting and raise g_inner_runs at once.
    PostDeferredCall(InnerCall);
    IdleTask();
}
} // namespace

class IdleTimer : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        g_idle_calls = 0;
        g_inner_runs = 0;
        MainLoop().hooks.idle = CountingIdle;
    }
    // 0x113 is WM_TIMER; calling the procedure directly makes each tick immediate, with no
    // waiting.
    void Tick() { MainTimerProc(nullptr, 0x113, kMainTimerId, 0); }
};

TEST_F(IdleTimer, RunsTheIdleHookOnlyOnceWindowsExistAndNothingIsBusy) {
    Tick();
    EXPECT_EQ(g_idle_calls, 0) << "no window record yet";
    MainLoop().windowsExist = true;
    Tick();
    EXPECT_EQ(g_idle_calls, 1);
    MainLoop().busyCounter = 1;
    Tick();
    EXPECT_EQ(g_idle_calls, 1) << "a window procedure is running";
    MainLoop().busyCounter = 0;
    MainLoop().printCounter = 1;
    Tick();
    EXPECT_EQ(g_idle_calls, 1) << "the score is printing";
    MainLoop().printCounter = 0;
    Tick();
    EXPECT_EQ(g_idle_calls, 2);
    EXPECT_EQ(MainLoop().busyCounter, 0);
}

TEST_F(IdleTimer, TheIdleTaskIsNeverReEnteredAndWaitsForModalWork) {
    MainLoop().hooks.idle = IdleTask;
    MainLoop().windowsExist = true;
    PostDeferredCall(InnerCall);
    MainLoop().modalCounter = 1;
    Tick();
    EXPECT_EQ(g_inner_runs, 0) << "an alert or modal dialog is open";
    // -1 is the resting value, and a tick held back by modal work must leave it there.
    EXPECT_EQ(MainLoop().idleNesting, -1);
    MainLoop().modalCounter = 0;
    Tick();
    EXPECT_EQ(g_inner_runs, 1);

    // A deferred call that pumps into the idle task again: the nested entry does nothing.
    PostDeferredCall(ReenteringCall);
    // This tick runs ReenteringCall, whose InnerCall stays queued: the count stays at 1 with one
    // call pending, and the next tick brings it to 2.
    Tick();
    EXPECT_EQ(g_inner_runs, 1);
    EXPECT_EQ(CountDeferredCalls(), 1);
    EXPECT_EQ(MainLoop().idleNesting, -1);
    Tick();
    EXPECT_EQ(g_inner_runs, 2);
}

TEST_F(IdleTimer, ModifierStateFromTheKeys) {
    mizar::gui::SetKeyStateForTest(mizar::gui::VK_SHIFT, true);
    mizar::gui::SetKeyStateForTest(mizar::gui::VK_CONTROL, true);
    mizar::gui::SetKeyStateForTest(mizar::gui::VK_MENU, false);
    MainLoop().mouseButtons = 2;
    EXPECT_EQ(ReadModifierKeys(), kModShift | kModCtrl | kModRightButton);
    mizar::gui::SetKeyStateForTest(mizar::gui::VK_SHIFT, false);
    mizar::gui::SetKeyStateForTest(mizar::gui::VK_CONTROL, false);
    MainLoop().mouseButtons = 0;
    EXPECT_EQ(ReadModifierKeys(), 0);
    EXPECT_EQ(MainLoop().modifierState, 0);
}
