/*
 * Exercises the message queue and what feeds it: posts, timers, quit, nested message boxes, key
 * states and watched descriptors. Windows made by MakePopup record what their procedure receives
 * in log(), so a test clears the log or calls DrainQueue where earlier messages would disturb what
 * it measures. Sent messages reach the procedure directly, while posted ones and timers wait until
 * PeekMessage or GetMessage takes them and DispatchMessage delivers them. The last test checks
 * which Qt dispatcher runs underneath.
 */
#include "gui_fixture.h"
#include "platform/core/clock.h"
#include "platform/gui/message_box.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <tuple>
#include <unistd.h>

using namespace mizar::gui;

TEST_F(GuiTest, CreationSendsCreateThenSizeAndRefusalDestroys) {
    HWND w = MakePopup(100, 60);
    ASSERT_TRUE(IsWindow(w));
    std::vector<uint32_t> m = Messages();
    ASSERT_GE(m.size(), 2u);
    EXPECT_EQ(m[0], WM_CREATE);
    EXPECT_EQ(m[1], WM_SIZE);
    EXPECT_EQ(log()[1].lparam, MakeLParam(100, 60));
    EXPECT_EQ(GetClientRect(w), (Rect{0, 0, 100, 60}));

    log().clear();
    // An answer of -1 to WM_CREATE refuses the window: the caller gets null, and the procedure
    // sees WM_DESTROY with no WM_SIZE between.
    create_answer() = -1;
    EXPECT_EQ(MakePopup(), nullptr);
    EXPECT_EQ(Messages(), (std::vector<uint32_t>{WM_CREATE, WM_DESTROY}));
}

TEST_F(GuiTest, PostedMessagesComeInOrderAndFilterByWindowAndRange) {
    HWND a = MakePopup();
    HWND b = MakePopup();
    DrainQueue();
    PostMessage(a, WM_USER + 1, 1, 0);
    PostMessage(b, WM_USER + 2, 2, 0);
    PostMessage(a, WM_USER + 3, 3, 0);
    PostMessage(nullptr, WM_USER + 4, 4, 0); // a thread message

    Msg m;
    // The last argument, false, leaves the message queued, so value 2 shows up again in the final
    // order.
    ASSERT_TRUE(PeekMessage(&m, b, 0, 0, false));
    EXPECT_EQ(m.message, WM_USER + 2);
    // A null window matches posts to any window, and the range admits both 3 and 4; the older, 3,
    // is taken out, leaving 1, 2 and 4.
    ASSERT_TRUE(PeekMessage(&m, nullptr, WM_USER + 3, WM_USER + 4, true));
    EXPECT_EQ(m.message, WM_USER + 3);
    std::vector<WPARAM> order;
    while (PeekMessage(&m))
        order.push_back(m.wparam);
    EXPECT_EQ(order, (std::vector<WPARAM>{1, 2, 4}));
}

TEST_F(GuiTest, SendCallsTheProcedureAtOnceAndDispatchDeliversPosts) {
    HWND w = MakePopup();
    log().clear();
    SendMessage(w, WM_USER, 7, 8);
    ASSERT_EQ(log().size(), 1u);
    EXPECT_EQ(log()[0].wparam, 7u);
    PostMessage(w, WM_USER + 9, 1, 2);
    EXPECT_EQ(log().size(), 1u); // nothing until it is taken and dispatched
    Msg m;
    ASSERT_EQ(GetMessage(&m), 1);
    DispatchMessage(&m);
    EXPECT_EQ(log().back().message, WM_USER + 9);
}

TEST_F(GuiTest, QuitComesAfterThePostedMessagesAndPostsCrossThreads) {
    HWND w = MakePopup();
    DrainQueue();
    std::thread poster([w] { PostMessage(w, WM_USER + 5, 0, 0); });
    // Joining first makes sure the post is queued before the quit.
    poster.join();
    PostQuitMessage(3);
    Msg m;
    ASSERT_EQ(GetMessage(&m), 1);
    EXPECT_EQ(m.message, WM_USER + 5);
    // GetMessage returns 0 for WM_QUIT, which is what ends a message loop; the exit code 3 arrives
    // in wparam.
    ASSERT_EQ(GetMessage(&m), 0);
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wparam, 3u);
}

namespace {
int g_timer_calls = 0;
void CountingTimer(HWND, uint32_t message, uintptr_t id, uint32_t) {
    if (message == WM_TIMER && id == 1234) ++g_timer_calls;
}
} // namespace

TEST_F(GuiTest, TimerElapsesCoalesceIntoOneMessageThatCallsItsProcedure) {
    HWND w = MakePopup();
    g_timer_calls = 0;
    ASSERT_EQ(SetTimer(w, 1234, 200, CountingTimer), 1234u);
    EXPECT_TRUE(TimerExists(w, 1234));
    // Periods end at about 200, 400 and 600 ms, and the next is due near 800, so the second peek
    // must find nothing.
    mizar::platform::SleepMilliseconds(700); // several periods pass without the queue being read
    Msg m;
    ASSERT_TRUE(PeekMessage(&m));
    EXPECT_EQ(m.message, WM_TIMER);
    EXPECT_EQ(m.wparam, 1234u);
    EXPECT_FALSE(PeekMessage(&m)) << "elapses that were missed make one message";
    g_timer_calls = 0;
    Msg t = m;
    t.message = WM_TIMER;
    DispatchMessage(&t);
    EXPECT_EQ(g_timer_calls, 1);
    EXPECT_TRUE(KillTimer(w, 1234));
    EXPECT_FALSE(TimerExists(w, 1234));
    DestroyWindow(w);
    EXPECT_FALSE(KillTimer(w, 1234));
}

TEST_F(GuiTest, TimersOfADestroyedWindowGo) {
    HWND w = MakePopup();
    SetTimer(w, 5, 10, CountingTimer);
    DestroyWindow(w);
    EXPECT_FALSE(TimerExists(w, 5));
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(SetTimer(w, 5, 10, CountingTimer), 0u);
}

TEST_F(GuiTest, ExtraWordsAndSubclassing) {
    HWND w = MakePopup();
    EXPECT_EQ(GetWindowLongPtr(w, 0), 0);
    SetWindowLongPtr(w, 0, 0x1234);
    // Writing -5 at offset 4 must leave 0x1234 at offset 0 intact, and the sign must survive the
    // read.
    SetWindowLongPtr(w, 4, -5);
    EXPECT_EQ(GetWindowLongPtr(w, 0), 0x1234);
    EXPECT_EQ(GetWindowLongPtr(w, 4), -5);
    EXPECT_EQ(GetWindowLongPtr(w, 400), 0); // beyond the class's words
    // Replacing the procedure returns the old one; DefWindowProc does not record, so an empty log
    // proves the swap took effect.
    auto previous = SetWindowLongPtr(w, GWLP_WNDPROC, reinterpret_cast<intptr_t>(&DefWindowProc));
    EXPECT_EQ(previous, reinterpret_cast<intptr_t>(&RecordingProc));
    log().clear();
    SendMessage(w, WM_USER, 0, 0);
    EXPECT_TRUE(log().empty());
}

namespace {
void AnswerBoxTimer(HWND window, uint32_t, uintptr_t id, uint32_t) {
    // Until a box is open the answer is refused and the timer keeps running, so a tick that comes
    // too early is simply followed by another.
    if (AnswerOpenMessageBox(2)) KillTimer(window, id);
}
} // namespace

TEST_F(GuiTest, MessageBoxRunsANestedLoopThatDispatchesTimers) {
    HWND w = MakePopup();
    // The box answers only through the timer, so an answer proves the nested loop dispatched it.
    SetTimer(w, 9, 20, AnswerBoxTimer);
    MessageBoxSpec spec;
    spec.title = "Title";
    spec.text = "Line one\nLine two";
    spec.buttons = {"Cancel", "OK", "Other"};
    // Buttons count from 1, so the default is Cancel and the timer's 2 is OK; a result of 2 cannot
    // be the default.
    spec.default_button = 1;
    EXPECT_EQ(ShowMessageBox(spec), 2);
    EXPECT_FALSE(AnswerOpenMessageBox(1)); // closed now
}

TEST_F(GuiTest, MessageBoxKeepsAQuitForTheOuterLoop) {
    PostQuitMessage(0);
    MessageBoxSpec spec;
    spec.text = "x";
    spec.buttons = {"A", "B"};
    spec.default_button = 2;
    // The pending quit ends the box's loop with the default button, 2, and is still there
    // afterwards, so GetMessage returns 0.
    EXPECT_EQ(ShowMessageBox(spec), 2);
    Msg m;
    EXPECT_EQ(GetMessage(&m), 0);
}

TEST_F(GuiTest, MessageBoxTestAnswer) {
    SetMessageBoxTestAnswer(3);
    MessageBoxSpec spec;
    spec.buttons = {"a", "b", "c"};
    EXPECT_EQ(ShowMessageBox(spec), 3);
    EXPECT_EQ(MessageBoxTestCount(), 1);
    SetMessageBoxTestAnswer(0);
}

TEST_F(GuiTest, KeyStateForTest) {
    SetKeyStateForTest(VK_SHIFT, true);
    SetKeyStateForTest(VK_ESCAPE, true);
    EXPECT_LT(GetAsyncKeyState(VK_SHIFT), 0);
    EXPECT_LT(GetAsyncKeyState(VK_ESCAPE), 0);
    SetKeyStateForTest(VK_SHIFT, false);
    SetKeyStateForTest(VK_ESCAPE, false);
    EXPECT_EQ(GetAsyncKeyState(VK_SHIFT), 0);
    EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE), 0);
    // The three modifiers at once say what each one's own state says.
    for (const auto& [shift, control, alt] :
         {std::tuple{true, false, true}, std::tuple{false, true, false}, std::tuple{true, true, true}}) {
        SetKeyStateForTest(VK_SHIFT, shift);
        SetKeyStateForTest(VK_CONTROL, control);
        SetKeyStateForTest(VK_MENU, alt);
        // Shift counts 1, control 2 and alt 4: the first case, shift with alt, gives 5.
        EXPECT_EQ(GetAsyncModifierKeys(), (shift ? 1u : 0u) | (control ? 2u : 0u) | (alt ? 4u : 0u));
        EXPECT_EQ(GetAsyncKeyState(VK_CONTROL) != 0, control);
    }
    for (int vk : {VK_SHIFT, VK_CONTROL, VK_MENU})
        SetKeyStateForTest(vk, false);
    EXPECT_EQ(GetAsyncModifierKeys(), 0u);
}

TEST_F(GuiTest, AWatchedDescriptorCallsBackFromTheEventLoop) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The callback captures nothing and reaches the counter because it is static; the assignment
    // below resets it when the test is repeated in one process.
    static int calls = 0;
    calls = 0;
    WatchReadable(
        fds[0],
        [](void* ctx) {
            char c;
            // Taking the byte empties the pipe; left there, it would keep the descriptor readable.
            if (read(*static_cast<int*>(ctx), &c, 1) == 1) ++calls;
        },
        &fds[0]);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    Msg m;
    for (int i = 0; i < 100 && calls == 0; ++i)
        PeekMessage(&m);
    EXPECT_EQ(calls, 1);
    WatchReadable(fds[0], nullptr, nullptr);
    ASSERT_EQ(write(fds[1], "y", 1), 1);
    for (int i = 0; i < 10; ++i)
        PeekMessage(&m);
    EXPECT_EQ(calls, 1) << "no longer watched";
    close(fds[0]);
    close(fds[1]);
}

// The event loop runs on the toolkit's own dispatcher (a pass with nothing to do costs half of
// GLib's), and programs started from ours are left to choose their own.
TEST_F(GuiTest, TheLoopIsTheToolkitsOwnAndStartedProgramsInheritNoChoice) {
    // An environment that asks for GLib's loop (QT_NO_GLIB set empty) keeps it.
    if (const char* asked = std::getenv("QT_NO_GLIB"); asked && std::strcmp(asked, "1") != 0)
        GTEST_SKIP() << "the environment chose the dispatcher";
    QAbstractEventDispatcher* dispatcher =
        QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread());
    ASSERT_NE(dispatcher, nullptr);
    EXPECT_EQ(std::strstr(dispatcher->metaObject()->className(), "Glib"), nullptr)
        << dispatcher->metaObject()->className();
    // The variable must be gone from the environment by now, since child processes inherit
    // whatever is set.
    EXPECT_EQ(std::getenv("QT_NO_GLIB"), nullptr);
}
