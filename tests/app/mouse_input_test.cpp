/*
 * Drives the mouse code with sent and posted window messages and checks the shared state behind
 * MainLoop() and Mouse(), the nesting of captures, the tracking loop and the tick delay. Button
 * state has two sources here: the flags carried by a message and the key state set through
 * SetKeyStateForTest, which polling and tracking go by. The fixture opens and activates one
 * floating window for the messages to go to.
 */
#include "app/mouse_input.h"
#include "app/window_record.h"
#include "platform/gui/window.h"
#include "shell_fixture.h"

using namespace mizar;
using namespace mizar::app;

class MouseInput : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        RegisterWindowClasses();
        CreateMainWindow();
        record_ = NewWindowRecord(kFlagFloating | kFlagNoDocument, 0);
        ASSERT_NE(CreateWindowRecord(record_, gui::Rect{10, 10, 210, 160}, "Tracking"), nullptr);
        ActivateWindowRecord(record_, true);
    }
    void TearDown() override {
        // The simulated key state is not part of the fixture object, so a button left down here
        // could leak into the next test.
        gui::SetKeyStateForTest(gui::VK_LBUTTON, false);
        gui::SetKeyStateForTest(gui::VK_SHIFT, false);
        ShellTest::TearDown();
    }
    gui::HWND window() const { return record_->window; }
    WindowRecord* record_ = nullptr;
};

TEST(DelayTicks, MillisecondsAreTicksTimesAThousandBySixty) {
    // Fractions are dropped: 61 ticks give 1016.67, so 1016. The result is capped at 32 bits:
    // 257698037 ticks still fit, while the largest tick count would need about 71.6 billion ms and
    // yields the maximum.
    struct Case {
        uint32_t ticks, ms;
    } cases[] = {
        {0, 0},
        {1, 16},
        {16, 266},
        {30, 500}, // the old formula slept 1 ms here
        {60, 1000},
        {61, 1016},
        {1000, 16666}, // 1000 × 60 no longer wraps in 16 bits
        {3600, 60000},
        {257698037, 4294967283u},
        {0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DelayTicksToMs(c.ticks), c.ms) << c.ticks;
}

TEST_F(MouseInput, ButtonMessagesSetTheButtonsModifiersAndClickKind) {
    gui::SendMessage(window(), gui::WM_LBUTTONDOWN, gui::MK_LBUTTON | gui::MK_SHIFT, gui::MakeLParam(5, 6));
    EXPECT_EQ(MainLoop().mouseButtons, kMouseLeft);
    EXPECT_EQ(MainLoop().modifierState & kModShift, kModShift);
    EXPECT_EQ(Mouse().clickKind, 1);
    EXPECT_EQ(Mouse().clickCount, 1u);
    EXPECT_EQ(Mouse().lastMousePoint.x, 5);
    gui::SendMessage(window(), gui::WM_LBUTTONUP, 0, gui::MakeLParam(5, 6));
    EXPECT_EQ(Mouse().mouseMoveCount, 0) << "a button event at the same place";
    gui::SendMessage(window(), gui::WM_LBUTTONDBLCLK, gui::MK_LBUTTON, gui::MakeLParam(5, 6));
    EXPECT_EQ(Mouse().clickKind, 2);
    gui::SendMessage(window(), gui::WM_MOUSEMOVE, gui::MK_LBUTTON, gui::MakeLParam(9, 6));
    gui::SendMessage(window(), gui::WM_MOUSEMOVE, gui::MK_LBUTTON, gui::MakeLParam(12, 6));
    EXPECT_EQ(Mouse().mouseMoveCount, 2);
    gui::SendMessage(window(), gui::WM_RBUTTONDOWN, gui::MK_RBUTTON, gui::MakeLParam(12, 6));
    // No left release was sent after the double-click, yet only the right button remains: the
    // message's own flags replace the earlier buttons.
    EXPECT_EQ(MainLoop().mouseButtons, kMouseRight);
    EXPECT_EQ(MainLoop().modifierState & kModRightButton, kModRightButton);
    gui::SendMessage(window(), gui::WM_RBUTTONUP, 0, gui::MakeLParam(12, 6));
    EXPECT_TRUE(Mouse().rightButtonReleased);
    // The left press, the double-click and the right press make three.
    EXPECT_EQ(Mouse().clickCount, 3u);
}

TEST_F(MouseInput, PeekTakesOneMouseEventAndDropsKeysTypedMeanwhile) {
    gui::PostMessage(window(), gui::WM_MOUSEMOVE, gui::MK_LBUTTON, gui::MakeLParam(20, 30));
    gui::PostMessage(window(), gui::WM_KEYDOWN, gui::VK_SPACE, 0);
    gui::PostMessage(window(), gui::WM_MOUSEMOVE, gui::MK_LBUTTON, gui::MakeLParam(21, 30));
    EXPECT_EQ(PeekMouseEvent(), kMouseLeft);
    EXPECT_EQ(Mouse().lastMousePoint.x, 20);
    gui::Msg m;
    // Passing false leaves messages in the queue, so this only looks: the key press between the
    // two moves is already gone, while the move to 21 still waits for the poll below.
    EXPECT_FALSE(gui::PeekMessage(&m, window(), gui::WM_KEYDOWN, gui::WM_KEYDOWN, false));
    // The physical state wins: with the button up, polling clears it.
    EXPECT_EQ(PollMouseState(), 0);
    EXPECT_EQ(Mouse().lastMousePoint.x, 21);
    DiscardMouseEvents();
    EXPECT_EQ(Mouse().clickKind, 0);
}

TEST_F(MouseInput, CaptureNests) {
    CaptureMouse(record_);
    CaptureMouse(record_);
    EXPECT_EQ(MouseCaptureDepth(), 2);
    EXPECT_EQ(gui::GetCapture(), window());
    ReleaseMouse(window());
    EXPECT_EQ(MouseCaptureDepth(), 1);
    EXPECT_EQ(gui::GetCapture(), window()) << "the outer tracking keeps the mouse";
    // A null window still gives up one level, and the capture itself ends only when the depth
    // reaches 0.
    ReleaseMouse(nullptr);
    EXPECT_EQ(MouseCaptureDepth(), 0);
    EXPECT_EQ(gui::GetCapture(), nullptr);
    // Capturing for no record leaves the depth alone, so it needs no matching release.
    CaptureMouse(nullptr);
    EXPECT_EQ(MouseCaptureDepth(), 0);
}

namespace {
struct Track {
    int steps = 0;
    int last_x = 0;
};
// Returns true at each step, so the button state is what ends the tracking, not the callback.
bool Step(gui::Point p, void* context) {
    auto* t = static_cast<Track*>(context);
    ++t->steps;
    t->last_x = p.x;
    // The button goes up after the third position.
    if (t->steps == 3) gui::SetKeyStateForTest(gui::VK_LBUTTON, false);
    return true;
}
} // namespace

TEST_F(MouseInput, TrackingFollowsTheMouseUntilTheButtonIsUp) {
    // Sending the press does not set the key state; without this line tracking would find the
    // button already up.
    gui::SetKeyStateForTest(gui::VK_LBUTTON, true);
    gui::SendMessage(window(), gui::WM_LBUTTONDOWN, gui::MK_LBUTTON, gui::MakeLParam(1, 1));
    // The moves are queued beforehand because TrackMouseWhileDown returns only once tracking is
    // over. Steps see x = 2, 3 and 4; the third lifts the button, so x = 5 becomes the returned
    // end point without another step.
    for (int x = 2; x <= 5; ++x)
        gui::PostMessage(window(), gui::WM_MOUSEMOVE, gui::MK_LBUTTON, gui::MakeLParam(x, 1));
    Track t;
    gui::Point end = TrackMouseWhileDown(record_, Step, &t);
    EXPECT_EQ(t.steps, 3);
    EXPECT_EQ(t.last_x, 4);
    EXPECT_EQ(end.x, 5) << "the release ends the tracking where it happened";
    EXPECT_EQ(MouseCaptureDepth(), 0);
    EXPECT_EQ(gui::GetCapture(), nullptr);
}

TEST_F(MouseInput, DelayKeepsTheQueueRunning) {
    // Static, so that the captureless callback can reach it; the reset below keeps a repeated run
    // from starting with an old count.
    static int ran = 0;
    ran = 0;
    gui::SetTimer(nullptr, 0, 1, [](gui::HWND, uint32_t, uintptr_t id, uint32_t) {
        ++ran;
        // Ends the repeating timer after its first call.
        gui::KillTimer(nullptr, id);
    });
    DelayTicks(12); // 200 ms
    // The 1 ms timer can have fired only if the 200 ms wait dispatched messages; a plain sleep
    // would leave the count at 0.
    EXPECT_GE(ran, 1);
}
