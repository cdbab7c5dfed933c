// A watched window hears of left-button presses over it whichever window takes them: its own area
// and a window of another X client embedded in it (as a plug-in's editor is), pressed through the
// X server; the embedded client still gets its press. While watched, the held button is the
// server's. Compiled alone: Xlib's macros stay out of the other tests.
#include <cstdlib>
#include <string>

#include "gui_fixture.h"
#include "platform/core/clock.h"
#include "platform/gui/messages.h"
#include "testsupport/testsupport.h"

#include <X11/Xlib.h>

namespace {

using namespace mizar::gui;

class PointerWatch : public GuiTest {
protected:
    void SetUp() override {
        if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs only under the virtual X server";
        GuiTest::SetUp();
    }
    static void Xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        mizar::test::RunChild(argv);
    }
    // Lets the event loop run until `done` holds or `ms` have passed (a press heard comes within
    // a few; what must not come is waited for less).
    template <class Done> bool Pump(Done done, int ms = 2000) {
        for (int i = 0; i < ms / 10; ++i) {
            ProcessPendingEvents();
            DrainQueue();
            if (done()) return true;
            mizar::platform::SleepMilliseconds(10);
        }
        return false;
    }
    std::vector<Point> Notified(HWND window) const {
        std::vector<Point> at;
        for (const Recorded& r : log())
            if (r.window == window && r.message == WM_PARENTNOTIFY && r.wparam == WM_LBUTTONDOWN)
                at.push_back({int16_t(r.lparam & 0xffff), int16_t((r.lparam >> 16) & 0xffff)});
        return at;
    }
};

TEST_F(PointerWatch, PressesOverTheWindowAndWhatIsEmbeddedInItReachIt) {
    HWND top = MakePopup(300, 200);
    ShowWindow(top, SW_SHOW);
    HWND view = CreateWindowEx(0, "Recording", "", WS_CHILD | WS_VISIBLE, 20, 30, 200, 120, top, 0, nullptr);
    ASSERT_NE(view, nullptr);
    const uintptr_t native = NativeWindowId(view);
    ASSERT_NE(native, 0u);
    if (!WatchPointerPresses(view, true)) GTEST_SKIP() << "the X server has no input extension 2.1";

    // Another client's window inside the view, taking its own presses as a plug-in's editor does.
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const ::Window embedded = XCreateSimpleWindow(other, ::Window(native), 0, 0, 100, 60, 0, 0, 0xffffff);
    XSelectInput(other, embedded, ButtonPressMask | ButtonReleaseMask);
    XMapWindow(other, embedded);
    XSync(other, 0);
    Pump([] { return false; }, 200); // mapped and shown
    const Rect at = GetWindowRect(view);

    struct Case {
        const char* what;
        int32_t x, y; // from the view's corner
        bool heard;
    } cases[] = {
        {"on the embedded window", 50, 30, true},
        {"on the view itself", 150, 90, true},
        {"beside the view", -10, -10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log().clear();
        Xdotool({"mousemove", std::to_string(at.left + c.x), std::to_string(at.top + c.y), "click", "1"});
        const bool heard = Pump([&] { return !Notified(view).empty(); }, c.heard ? 2000 : 300);
        EXPECT_EQ(heard, c.heard);
        if (heard) {
            EXPECT_EQ(Notified(view)[0].x, c.x);
            EXPECT_EQ(Notified(view)[0].y, c.y);
        }
    }
    XEvent e;
    EXPECT_TRUE(XCheckTypedWindowEvent(other, embedded, ButtonPress, &e))
        << "the embedded client got its press";

    // The held button is the server's, though the toolkit never saw the press.
    Xdotool({"mousemove", std::to_string(at.left + 50), std::to_string(at.top + 30), "mousedown", "1"});
    EXPECT_TRUE(Pump([] { return (GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0; }));
    Xdotool({"mouseup", "1"});
    EXPECT_TRUE(Pump([] { return (GetAsyncKeyState(VK_LBUTTON) & 0x8000) == 0; }));

    // No longer watched: nothing more.
    EXPECT_TRUE(WatchPointerPresses(view, false));
    log().clear();
    Xdotool({"mousemove", std::to_string(at.left + 150), std::to_string(at.top + 90), "click", "1"});
    EXPECT_FALSE(Pump([&] { return !Notified(view).empty(); }, 300));
    XDestroyWindow(other, embedded);
    XCloseDisplay(other);
}

TEST(PointerWatchOnXServer, PressesAreHeardOnTheServersScreen) {
    if (std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "inside the child";
    if (!mizar::test::HaveXvfbRun()) GTEST_SKIP() << "no Xvfb";
    if (mizar::test::RunChild({"sh", "-c", "command -v xdotool >/dev/null"}).status != 0)
        GTEST_SKIP() << "xdotool is not installed";
    EXPECT_EQ(mizar::test::RunSelfUnderXvfb("PointerWatch.*"), 0);
}

} // namespace
