#include "gui_fixture.h"
#include "platform/gui/application.h"
#include "platform/gui/native_window.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <tuple>
#include <vector>

using namespace mizar::gui;

// Key presses reach the window as key messages whose data tells the keypad and the extended
// keys apart, so that keys sharing a virtual key (Enter, the arrows) can be told apart later.
TEST_F(GuiTest, KeyMessagesCarryTheKeypadAndExtendedKeys) {
    struct Case {
        int qt_key;
        Qt::KeyboardModifiers mods;
        const char* text;
        WPARAM vk;
        bool extended;
    };
    const Case cases[] = {
        {Qt::Key_Return, Qt::NoModifier, "\r", VK_RETURN, false},
        {Qt::Key_Enter, Qt::KeypadModifier, "\r", VK_RETURN, true},
        {Qt::Key_Left, Qt::NoModifier, "", VK_LEFT, true},
        {Qt::Key_Left, Qt::KeypadModifier, "", VK_LEFT, false}, // keypad 4 with Num Lock off
        {Qt::Key_Delete, Qt::NoModifier, "", VK_DELETE, true},
        {Qt::Key_7, Qt::KeypadModifier, "7", 0x67, false},
        {Qt::Key_7, Qt::NoModifier, "7", '7', false},
        {Qt::Key_Slash, Qt::KeypadModifier, "/", 0x6F, true},
        {Qt::Key_Minus, Qt::KeypadModifier, "-", 0x6D, false},
        {Qt::Key_Minus, Qt::NoModifier, "-", 0xBD, false},
        {Qt::Key_A, Qt::ShiftModifier, "A", 'A', false},
    };
    HWND w = MakePopup();
    ShowWindow(w, SW_SHOW);
    auto* widget = static_cast<QWidget*>(NativeWidgetOf(w));
    ASSERT_NE(widget, nullptr);
    for (const Case& c : cases) {
        DrainQueue();
        QKeyEvent press(QEvent::KeyPress, c.qt_key, c.mods, QString::fromLatin1(c.text));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, c.qt_key, c.mods, QString::fromLatin1(c.text));
        QApplication::sendEvent(widget, &release);
        Msg m;
        ASSERT_TRUE(PeekMessage(&m, w, WM_KEYDOWN, WM_KEYDOWN)) << c.qt_key;
        EXPECT_EQ(m.wparam, c.vk) << c.qt_key;
        EXPECT_EQ((uint32_t(m.lparam) & kKeyDataExtended) != 0, c.extended) << c.qt_key;
        EXPECT_EQ(uint32_t(m.lparam) & 0xFFFF, 1u) << "repeat count";
        ASSERT_TRUE(PeekMessage(&m, w, WM_KEYUP, WM_KEYUP)) << c.qt_key;
        EXPECT_EQ((uint32_t(m.lparam) & kKeyDataExtended) != 0, c.extended) << "release " << c.qt_key;
    }
}

// With no window open the empty MDI area holds the focus: its keys reach the frame, whose
// procedure runs the global key commands (a screenset's number, say).
TEST_F(GuiTest, KeysOfAnEmptyMdiAreaReachTheFrame) {
    HWND frame = CreateWindowEx(0, "Recording", "frame", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, nullptr, 0, nullptr);
    ASSERT_NE(frame, nullptr);
    HWND client =
        CreateWindowEx(0, kMdiClientClass, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, frame, 3244, nullptr);
    ASSERT_NE(client, nullptr);
    ShowWindow(frame, SW_SHOW);
    auto* area = static_cast<QWidget*>(NativeWidgetOf(client));
    ASSERT_NE(area, nullptr);
    DrainQueue();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
    QApplication::sendEvent(area, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
    QApplication::sendEvent(area, &release);
    Msg m;
    ASSERT_TRUE(PeekMessage(&m, frame, WM_KEYDOWN, WM_KEYDOWN));
    EXPECT_EQ(m.wparam, WPARAM('1'));
    EXPECT_TRUE(PeekMessage(&m, frame, WM_KEYUP, WM_KEYUP));
    DestroyWindow(frame);
}

// A key's modifiers travel with its message: read while it is dispatched they are those held when
// it was pressed, even when the modifier was let go before the message was handled.
TEST_F(GuiTest, KeyMessagesKeepTheModifiersOfTheirPress) {
    HWND w = MakePopup();
    ShowWindow(w, SW_SHOW);
    auto* widget = static_cast<QWidget*>(NativeWidgetOf(w));
    ASSERT_NE(widget, nullptr);
    DrainQueue();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_2, Qt::ControlModifier, QString(QChar(0)));
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_2, Qt::ControlModifier, QString(QChar(0)));
    QApplication::sendEvent(widget, &release);
    Msg m;
    ASSERT_TRUE(PeekMessage(&m, w, WM_KEYDOWN, WM_KEYDOWN));
    uint32_t bits = 99;
    EXPECT_FALSE(KeyMessageModifiers(&bits)) << "outside a key message";
    static uint32_t seen;
    static bool inside;
    seen = 0, inside = false;
    WindowProc proc = [](HWND, uint32_t message, WPARAM, LPARAM) -> LRESULT {
        if (message == WM_KEYDOWN) inside = KeyMessageModifiers(&seen);
        return 0;
    };
    SetWindowLongPtr(w, GWLP_WNDPROC, reinterpret_cast<intptr_t>(proc));
    DispatchMessage(&m);
    EXPECT_TRUE(inside);
    EXPECT_EQ(seen, 2u) << "Ctrl";
    EXPECT_FALSE(KeyMessageModifiers(&bits));
    DestroyWindow(w);
}

// Held key messages wait in the queue while the window's other messages come; handed to another
// window they keep their order and the modifiers of their press. A destroyed window's messages go
// with it, so that a window made later at its address cannot get them.
TEST_F(GuiTest, HeldKeysWaitAndRedirectedKeysKeepTheirOrderWhileADestroyedWindowsMessagesGo) {
    HWND picture = MakePopup();
    HWND frame = MakePopup();
    ShowWindow(picture, SW_SHOW);
    auto* widget = static_cast<QWidget*>(NativeWidgetOf(picture));
    ASSERT_NE(widget, nullptr);
    DrainQueue();
    HoldKeyMessages(picture, true);
    HoldKeyMessages(frame, true);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::ShiftModifier, QStringLiteral(" "));
    QApplication::sendEvent(widget, &press);
    PostMessage(picture, WM_USER + 1, 0, 0);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(widget, &release);
    Msg m;
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, false));
    EXPECT_EQ(m.message, WM_USER + 1) << "the keys are held";
    RedirectKeyMessages(picture, frame);
    ASSERT_TRUE(DestroyWindow(picture));
    EXPECT_FALSE(PeekMessage(&m)) << "the picture's own message went with it; the frame's keys wait";
    HoldKeyMessages(frame, false);
    std::vector<std::tuple<HWND, uint32_t, uint32_t>> got;
    while (PeekMessage(&m))
        got.emplace_back(m.window, m.message, m.modifiers);
    using Got = std::vector<std::tuple<HWND, uint32_t, uint32_t>>;
    EXPECT_EQ(got, (Got{{frame, WM_KEYDOWN, 0x80000001u},
                        {frame, WM_CHAR, 0x80000001u},
                        {frame, WM_KEYUP, 0x80000000u}}));
}
