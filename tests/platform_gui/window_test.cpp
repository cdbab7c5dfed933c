/*
 * Exercises windows, painting, bitmaps, cursors and MDI frames on a live Qt application, mostly
 * through the message-style calls a program would make. Windows of the "Recording" class leave
 * their messages in a log; tests clear it just before the step they judge, so that what they find
 * comes from that step. Painting is judged by grabbing a window into a bitmap and reading single
 * pixels. The tests on MdiFrameTest send Qt mouse events to the main window and compare the
 * sub-window's Qt geometry with the placement and WM_SIZE seen on the child's side.
 */
#include "gui_fixture.h"
#include "platform/gui/cursor.h"
#include "platform/gui/paint.h"
#include "platform/gui/window_placement.h"

#include <QApplication>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QWindow>

#include <algorithm>

using namespace mizar::gui;

// Rectangles as gtest shows them in a failure.
void PrintTo(const QRect& r, std::ostream* os) {
    *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

namespace {
constexpr uint32_t kRed = Rgb(220, 20, 30);
constexpr uint32_t kBlue = Rgb(10, 40, 200);

// Fills the client area on WM_PAINT and leaves other messages to DefWindowProc. The same PaintInfo
// goes to BeginPaint and EndPaint, and the context is deleted before the paint ends.
LRESULT PaintingProc(HWND w, uint32_t m, WPARAM wp, LPARAM lp) {
    if (m == WM_PAINT) {
        PaintInfo info;
        HDC dc = BeginPaint(w, &info);
        FillRect(dc, GetClientRect(w), kBlue);
        DeleteDC(dc);
        EndPaint(w, &info);
        return 0;
    }
    return DefWindowProc(w, m, wp, lp);
}
} // namespace

// Draws through GetDC with no WM_PAINT involved. The context is released before the grab, and the
// pixel read, (25, 20), is the middle of the 50 by 40 window.
TEST_F(GuiTest, DrawingOutsidePaintStaysOnTheSurface) {
    HWND w = MakePopup(50, 40);
    ShowWindow(w, SW_SHOW);
    HDC dc = GetDC(w);
    ASSERT_NE(dc, nullptr);
    FillRect(dc, Rect{0, 0, 50, 40}, kRed);
    ReleaseDC(w, dc);
    HBITMAP shot = GrabWindowToBitmap(w);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(BitmapPixel(shot, 25, 20), kRed);
    DeleteBitmap(shot);
}

TEST_F(GuiTest, PaintMessageDrawsThroughBeginPaint) {
    RegisterWindowClass({"Painting", 0, PaintingProc, 0, nullptr});
    HWND w = CreateWindowEx(0, "Painting", "", WS_POPUP, 0, 0, 30, 30, nullptr, 0, nullptr);
    ASSERT_NE(w, nullptr);
    ShowWindow(w, SW_SHOW);
    // The grab follows with no event processing in between, so the test counts on UpdateWindow
    // having the invalidated window painted before it returns.
    InvalidateRect(w, nullptr, false);
    UpdateWindow(w);
    HBITMAP shot = GrabWindowToBitmap(w);
    EXPECT_EQ(BitmapPixel(shot, 15, 15), kBlue);
    DeleteBitmap(shot);
    DestroyWindow(w);
}

TEST_F(GuiTest, BitmapContextsCopyWithBitBlt) {
    HBITMAP src = CreateBitmap(20, 20);
    HBITMAP dst = CreateBitmap(20, 20);
    HDC s = CreateBitmapDC(src);
    FillRect(s, Rect{0, 0, 10, 20}, kRed);
    HDC d = CreateBitmapDC(dst);
    // Ten columns go to x 5, so columns 5 to 14 turn red. Pixels 4 and 15 lie just outside the
    // copy and must still be the white a new bitmap starts with; an offset wrong by one would show
    // at one of them.
    BitBlt(d, 5, 0, 10, 20, s, 0, 0);
    DeleteDC(d);
    DeleteDC(s);
    EXPECT_EQ(BitmapPixel(dst, 4, 5), Rgb(255, 255, 255));
    EXPECT_EQ(BitmapPixel(dst, 5, 5), kRed);
    EXPECT_EQ(BitmapPixel(dst, 15, 5), Rgb(255, 255, 255));
    EXPECT_EQ(CreateBitmap(0, 5), nullptr);
    DeleteBitmap(src);
    DeleteBitmap(dst);
}

TEST_F(GuiTest, FrameHoldsAnMdiClientWhoseChildrenAreWindows) {
    HWND frame = CreateWindowEx(0, "Recording", "Frame", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, nullptr, 0, nullptr);
    ASSERT_NE(frame, nullptr);
    HWND client =
        CreateWindowEx(0, kMdiClientClass, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, frame, 3244, nullptr);
    ASSERT_NE(client, nullptr);
    HWND bar = CreateWindowEx(0, kStatusBarClass, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, frame, 0, nullptr);
    ASSERT_NE(bar, nullptr);
    SendMessage(bar, SB_SETTEXT, 0, reinterpret_cast<LPARAM>("Ready"));
    // SB_GETTEXT is sent without a buffer length, so the array has to be large enough for the text
    // by itself.
    char text[256] = {};
    SendMessage(bar, SB_GETTEXT, 0, reinterpret_cast<LPARAM>(text));
    EXPECT_STREQ(text, "Ready");

    MdiCreateInfo info;
    info.class_name = "Recording";
    info.title = "Child";
    info.rect = Rect{0, 0, 200, 100};
    HWND child =
        reinterpret_cast<HWND>(SendMessage(client, WM_MDICREATE, 0, reinterpret_cast<LPARAM>(&info)));
    ASSERT_NE(child, nullptr);
    // The child's parent is the MDI client, not the frame that holds the client.
    EXPECT_EQ(GetParent(child), client);
    ShowWindow(frame, SW_SHOW);
    SendMessage(client, WM_MDIACTIVATE, WPARAM(child), 0);
    EXPECT_EQ(MdiGetActive(client), child);

    // Cleared here so that the count below takes in only the WM_DESTROY messages that the frame's
    // destruction brings.
    log().clear();
    DestroyWindow(frame);
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(IsWindow(client));
    int destroys = 0;
    for (const Recorded& r : log())
        destroys += r.message == WM_DESTROY;
    EXPECT_EQ(destroys, 2); // the frame and the child; the built-in classes answer their own
}

// Floating windows that ask for the default place open below the main window's bars, each a step
// down and right of the one before, and start over where the next would leave the work area.
TEST_F(GuiTest, DefaultPlacedWindowsCascadeBelowTheMainWindowsBars) {
    HWND frame =
        CreateWindowEx(0, "Recording", "Frame", WS_OVERLAPPEDWINDOW, 60, 30, 600, 450, nullptr, 0, nullptr);
    ASSERT_NE(frame, nullptr);
    HWND client =
        CreateWindowEx(0, kMdiClientClass, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, frame, 3244, nullptr);
    ASSERT_NE(client, nullptr);
    ShowWindow(frame, SW_SHOW);
    Point origin{0, 0};
    ASSERT_TRUE(ClientToScreen(client, &origin));
    // The cascade starts 16 pixels in from the MDI client's top left corner on both axes, measured
    // on the screen.
    origin.x += 16, origin.y += 16;
    const Rect work = GetWorkArea();
    // Only the place is left to the default; the size is the caller's, since the restart of the
    // cascade depends on the height.
    auto floating = [](int32_t width, int32_t height) {
        return CreateWindowEx(0, "Recording", "Floating", WS_POPUP | WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT,
                              CW_USEDEFAULT, width, height, nullptr, 0, nullptr);
    };
    // As tall as the work area leaves below the start: only the start holds it, whatever came before.
    HWND tall = floating(200, work.bottom - origin.y);
    // Two declarators in one statement are initialised left to right, so second takes the step
    // before third. Had tall been put one step down, its bottom would lie 24 pixels past the work
    // area, which is why it sits at the start and these at 24 and 48.
    HWND second = floating(200, 100), third = floating(200, 100);
    ASSERT_TRUE(tall && second && third);
    EXPECT_EQ(GetWindowRect(tall).left, origin.x);
    EXPECT_EQ(GetWindowRect(tall).top, origin.y);
    EXPECT_EQ(GetWindowRect(second).left, origin.x + 24);
    EXPECT_EQ(GetWindowRect(second).top, origin.y + 24);
    EXPECT_EQ(GetWindowRect(third).left, origin.x + 48);
    EXPECT_EQ(GetWindowRect(third).top, origin.y + 48);
    // A place of the caller's own stays; the next default one goes on from the last.
    HWND placed = CreateWindowEx(0, "Recording", "Placed", WS_POPUP | WS_CAPTION, 300, 200, 100, 50, nullptr,
                                 0, nullptr);
    HWND fourth = floating(200, 100);
    ASSERT_TRUE(placed && fourth);
    EXPECT_EQ(GetWindowRect(placed).left, 300);
    EXPECT_EQ(GetWindowRect(placed).top, 200);
    // Three steps of 24 make 72: the window with a place of its own has not used up a step.
    EXPECT_EQ(GetWindowRect(fourth).top, origin.y + 72);
    // One larger than the work area: on it, from its corner.
    HWND huge = floating(work.width() + 50, work.height() + 50);
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(GetWindowRect(huge).left, work.left);
    EXPECT_EQ(GetWindowRect(huge).top, work.top);
    // The floating windows were created without an owner, so destroying the frame cannot be relied
    // on to remove them and each is destroyed by itself.
    for (HWND w : {tall, second, third, placed, fourth, huge, frame})
        DestroyWindow(w);
}

TEST_F(GuiTest, ClassNamesCompareWithoutCase) {
    // The name differs from the registered "Recording" only in case, so it counts as a duplicate
    // and is refused.
    EXPECT_FALSE(RegisterWindowClass({"RECORDING", 0, RecordingProc, 0, nullptr}));
    EXPECT_TRUE(IsWindowClassRegistered("recording"));
    EXPECT_EQ(CreateWindowEx(0, "NoSuchClass", "", WS_POPUP, 0, 0, 1, 1, nullptr, 0, nullptr), nullptr);
    // A WS_CHILD window needs a parent; without one creation gives null, just as an unknown class
    // does.
    EXPECT_EQ(CreateWindowEx(0, "Recording", "", WS_CHILD, 0, 0, 1, 1, nullptr, 0, nullptr), nullptr);
}

// A click on a pop-up of the program's own makes it the active window; the capture it holds must
// survive its owner's deactivation, or the click's release goes to whatever lies under the pointer.
TEST_F(GuiTest, ACaptureStaysWithTheWindowThatBecomesActiveAndGoesWithAnother) {
    // Activation may take several rounds of events to arrive, so this processes them until the
    // window is active, at most 200 times, and returns whether it got there.
    const auto activate = [](HWND window) {
        SetForegroundWindow(window);
        for (int i = 0; i < 200 && GetActiveWindow() != window; ++i)
            ProcessPendingEvents();
        return GetActiveWindow() == window;
    };
    const HWND frame = CreateWindowEx(0, "Recording", "frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300,
                                      200, nullptr, 0, nullptr);
    // The frame is passed as the pop-up's owner, which sets up the case: activating the list
    // deactivates its owner while the list holds the capture.
    const HWND list = CreateWindowEx(0, "Recording", "", WS_POPUP | WS_VISIBLE | WS_BORDER, 20, 20, 80, 120,
                                     frame, 0, nullptr);
    const HWND other = CreateWindowEx(0, "Recording", "other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 320, 0, 200,
                                      200, nullptr, 0, nullptr);
    ASSERT_TRUE(frame && list && other);
    ASSERT_TRUE(activate(frame));
    SetCapture(list);
    // Cleared after SetCapture, so that a WM_CAPTURECHANGED found later can only stem from the
    // activations that follow.
    log().clear();
    ASSERT_TRUE(activate(list));
    EXPECT_EQ(GetCapture(), list);
    for (const Recorded& r : log())
        EXPECT_NE(r.message, WM_CAPTURECHANGED);
    ASSERT_TRUE(activate(other));
    EXPECT_EQ(GetCapture(), nullptr);
    // Losing the capture must also be told to the window that held it, so the search asks for the
    // list's handle as well as the message.
    const auto told = std::find_if(log().begin(), log().end(), [&](const Recorded& r) {
        return r.window == list && r.message == WM_CAPTURECHANGED;
    });
    EXPECT_NE(told, log().end());
    for (HWND w : {list, other, frame})
        DestroyWindow(w);
}

TEST_F(GuiTest, CursorsFromPlanesAndSystemNumbers) {
    HCURSOR arrow = LoadSystemCursor(IDC_ARROW);
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(LoadSystemCursor(IDC_ARROW), arrow); // shared
    EXPECT_EQ(CursorSystemId(LoadSystemCursor(IDC_SIZEWE)), IDC_SIZEWE);
    EXPECT_EQ(LoadSystemCursor(12345), nullptr);
    // Each of the 32 rows is one word with a bit per pixel. Where AND is 1 and XOR 0 the screen
    // shows through; where AND is 0 and XOR 1 the cursor is white, so every row is half and half.
    uint32_t and_rows[32], xor_rows[32];
    for (int i = 0; i < 32; ++i) {
        and_rows[i] = 0xFFFF0000u;
        xor_rows[i] = 0x0000FFFFu;
    }
    HCURSOR own = CreateCursor(3, 4, and_rows, xor_rows);
    ASSERT_NE(own, nullptr);
    // A cursor built from planes has no system number and reports 0.
    EXPECT_EQ(CursorSystemId(own), 0);
    SetCursor(own);
    EXPECT_EQ(GetCursor(), own);
    // SetCursor returns the cursor it replaces. The arrow is put in place before own is destroyed,
    // so the current cursor is not the one being deleted.
    EXPECT_EQ(SetCursor(arrow), own);
    DestroyCursor(own);
    EXPECT_EQ(GetCursor(), arrow);
}

// Windows inside the main window answer the pointer on their frame as the toolkit's events
// bring it: the press comes first, with no move before it, as when the pointer was already
// resting there or jumped in from outside.
class MdiFrameTest : public GuiTest {
protected:
    // The base fixture comes up first, then frame, client and child, each needing the one before.
    // The log is cleared last, after the pending events, so a test starts without the messages of
    // creation. A failed assertion here makes gtest skip the test body but still run TearDown.
    void SetUp() override {
        GuiTest::SetUp();
        frame_ = CreateWindowEx(0, "Recording", "Frame", WS_OVERLAPPEDWINDOW, 40, 30, 700, 500, nullptr, 0,
                                nullptr);
        ASSERT_NE(frame_, nullptr);
        client_ =
            CreateWindowEx(0, kMdiClientClass, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, frame_, 1, nullptr);
        ShowWindow(frame_, SW_SHOW);
        child_ = MakeChild("Child", Rect{30, 20, 330, 220});
        ASSERT_NE(child_, nullptr);
        sub_ = SubWindowOf("Child");
        ASSERT_NE(sub_, nullptr);
        QApplication::processEvents();
        log().clear();
    }
    // The frame goes before the base fixture is taken down; the check passes over a frame that a
    // test has already destroyed.
    void TearDown() override {
        if (IsWindow(frame_)) DestroyWindow(frame_);
        GuiTest::TearDown();
    }
    // Creates a child through WM_MDICREATE and processes events before returning, so that callers
    // find its Qt side settled. The rectangle holds edges, not a size: {30, 20, 330, 220} is 300
    // by 200.
    HWND MakeChild(const char* title, Rect rect) {
        MdiCreateInfo info;
        info.class_name = "Recording";
        info.title = title;
        info.style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
        info.rect = rect;
        HWND child =
            reinterpret_cast<HWND>(SendMessage(client_, WM_MDICREATE, 0, reinterpret_cast<LPARAM>(&info)));
        QApplication::processEvents();
        return child;
    }
    // Searches the application's widgets by window title, as the HWND is not used to reach the Qt
    // object. The first match wins, so children in one test need different titles; no match gives
    // null.
    static QMdiSubWindow* SubWindowOf(const char* title) {
        for (QWidget* w : QApplication::allWidgets())
            if (auto* sub = qobject_cast<QMdiSubWindow*>(w); sub && sub->windowTitle() == title) return sub;
        return nullptr;
    }
    // Where a title-bar button is drawn, in the sub-window's coordinates.
    QPoint ButtonCentre(QStyle::SubControl control) const {
        // The style places the buttons from the flags, state and width given here. They are read
        // afresh on each call, so a centre has to be asked for again after the window is
        // maximised, minimised or resized.
        QStyleOptionTitleBar opt;
        opt.initFrom(sub_);
        opt.subControls = QStyle::SC_All;
        opt.titleBarFlags = sub_->windowFlags();
        opt.titleBarState = int(sub_->windowState());
        const int height = sub_->style()->pixelMetric(QStyle::PM_TitleBarHeight, &opt, sub_);
        opt.rect = QRect(0, 0, sub_->width(), height);
        return sub_->style()->subControlRect(QStyle::CC_TitleBar, &opt, control, sub_).center();
    }
    // A pointer event at a point of the main window, sent to its native window for the
    // toolkit to route as it routes the pointer's own.
    void Pointer(QEvent::Type type, QPointF at, bool held) {
        // The event enters at the top-level native window, so Qt itself decides which widget gets
        // it. A failed assertion below leaves this helper only, not the test that called it.
        QWindow* native = sub_->window()->windowHandle();
        ASSERT_NE(native, nullptr);
        // Qt reports no changing button for a move. held fills the other field, the buttons down
        // after the event: true for a press or a dragging move, false for a release.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, at, at, native->mapToGlobal(at), button, held ? Qt::LeftButton : Qt::NoButton,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(native, &e);
        QApplication::processEvents();
    }
    QPointF InMain(QPoint in_sub) const { return sub_->mapTo(sub_->window(), in_sub); }
    void Click(QPoint in_sub) {
        const QPointF at = InMain(in_sub);
        Pointer(QEvent::MouseButtonPress, at, true);
        Pointer(QEvent::MouseButtonRelease, at, false);
    }
    // The start is mapped to the main window once, before the press. Mapping it again during the
    // drag would follow the moving sub-window and add its movement to the pointer's. For a drag by
    // (60, 40) the moves land at offsets (15, 10), (30, 20), (45, 30) and (60, 40), and the
    // release repeats the last.
    void Drag(QPoint in_sub, QPoint by) {
        const QPointF from = InMain(in_sub);
        Pointer(QEvent::MouseButtonPress, from, true);
        for (int step = 1; step <= 4; ++step)
            Pointer(QEvent::MouseMove, from + QPointF(by) * step / 4, true);
        Pointer(QEvent::MouseButtonRelease, from + QPointF(by), false);
    }
    // A failed query gives -1, which matches none of the show states the tests compare with.
    int Show(HWND window) const {
        WindowPlacement p;
        return GetWindowPlacement(window, &p) ? int(p.show) : -1;
    }
    // The last client size the child's procedure heard of.
    QSize LastSize() const {
        // Later entries overwrite earlier ones, so the last WM_SIZE wins. The width is in the low
        // 16 bits and the height in the next 16: 0x00C8012C reads as 300 by 200. With no such
        // message in the log the default QSize, -1 by -1, comes back and fails a comparison with a
        // real size.
        QSize size;
        for (const Recorded& r : log())
            if (r.window == child_ && r.message == WM_SIZE)
                size = QSize(int(r.lparam & 0xFFFF), int((r.lparam >> 16) & 0xFFFF));
        return size;
    }
    // child_ and sub_ are two sides of one MDI child: the handle the message calls take and the Qt
    // widget whose geometry is checked.
    HWND frame_ = nullptr, client_ = nullptr, child_ = nullptr;
    QMdiSubWindow* sub_ = nullptr;
};

TEST_F(MdiFrameTest, TitleBarButtonsAnswerOneClick) {
    const QRect before = sub_->geometry();
    Click(ButtonCentre(QStyle::SC_TitleBarMaxButton));
    EXPECT_EQ(Show(child_), SW_SHOWMAXIMIZED);
    // A maximised sub-window fills its parent widget, the area inside the MDI client, and not the
    // whole main window.
    const QSize area = sub_->parentWidget()->size();
    EXPECT_EQ(sub_->size(), area);
    EXPECT_EQ(LastSize(), QSize(GetClientRect(child_).width(), GetClientRect(child_).height()));
    EXPECT_GT(LastSize().width(), before.width());
    // The maximised window still knows where it goes back to.
    WindowPlacement p;
    ASSERT_TRUE(GetWindowPlacement(child_, &p));
    // QRect::right() and bottom() name the last pixel inside, while Rect holds the edge after it.
    // With x 30 and width 300, right() is 329 and the edge is 330.
    EXPECT_EQ(p.normal, (Rect{before.left(), before.top(), before.right() + 1, before.bottom() + 1}));

    // The centre is computed again here, now for the maximised state; the restored geometry must
    // equal the first one exactly.
    Click(ButtonCentre(QStyle::SC_TitleBarNormalButton));
    EXPECT_EQ(Show(child_), SW_SHOWNORMAL);
    EXPECT_EQ(sub_->geometry(), before);
    EXPECT_EQ(LastSize(), QSize(GetClientRect(child_).width(), GetClientRect(child_).height()));

    Click(ButtonCentre(QStyle::SC_TitleBarMinButton));
    EXPECT_EQ(Show(child_), SW_SHOWMINIMIZED);
    Click(ButtonCentre(QStyle::SC_TitleBarNormalButton));
    EXPECT_EQ(Show(child_), SW_SHOWNORMAL);
    EXPECT_EQ(sub_->geometry(), before);

    log().clear();
    // Closing comes last because no later step may count on the child; the check is that its
    // procedure hears WM_CLOSE, whatever it does with it.
    Click(ButtonCentre(QStyle::SC_TitleBarCloseButton));
    const std::vector<uint32_t> heard = Messages();
    EXPECT_NE(std::find(heard.begin(), heard.end(), WM_CLOSE), heard.end());
}

TEST_F(MdiFrameTest, TitleBarMovesAndEdgesSize) {
    const QRect start = sub_->geometry();
    // Only the label's height on the bar is used; the drag starts at half the width.
    const int title = ButtonCentre(QStyle::SC_TitleBarLabel).y();
    Drag(QPoint(start.width() / 2, title), QPoint(60, 40));
    EXPECT_EQ(sub_->geometry(), start.translated(60, 40));

    // Where on the frame the drag starts (0 the left or top edge, 1 the middle, 2 the right or
    // bottom edge), how far it goes and how the rectangle's edges follow.
    struct Case {
        const char* name;
        int across, down;
        QPoint by;
        int left, top, right, bottom;
    };
    // An edge follows only the part of the drag that runs across it: the right edge dragged by
    // (-40, 10) moves 40 to the left and the 10 down is dropped. The corner takes both parts.
    const Case cases[] = {
        {"the corner grip", 2, 2, {50, 30}, 0, 0, 50, 30},
        {"the right edge", 2, 1, {-40, 10}, 0, 0, -40, 0},
        {"the bottom edge", 1, 2, {15, 25}, 0, 0, 0, 25},
        {"the left edge", 0, 1, {-20, 5}, -20, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each case, since the drags add up and every case starts from the
        // rectangle the last one left.
        const QRect g = sub_->geometry();
        // Gives a point just inside the frame: for a length of 300 it is 1, 150 or 298, so the
        // ends fall on the sizing border and the middle keeps clear of the corners.
        const auto spot = [](int where, int length) {
            return where == 0 ? 1 : where == 1 ? length / 2 : length - 2;
        };
        Drag(QPoint(spot(c.across, g.width()), spot(c.down, g.height())), c.by);
        EXPECT_EQ(sub_->geometry(), g.adjusted(c.left, c.top, c.right, c.bottom));
        // The content hears of its new size.
        EXPECT_EQ(LastSize(), QSize(GetClientRect(child_).width(), GetClientRect(child_).height()));
        EXPECT_EQ(GetClientRect(child_).width(), sub_->widget()->width());
    }
}

TEST_F(MdiFrameTest, TilingAndAStoredPlacementUndoAMaximise) {
    HWND second = MakeChild("Second", Rect{60, 60, 260, 200});
    ASSERT_NE(second, nullptr);
    QMdiSubWindow* other = SubWindowOf("Second");
    const QRect stored = sub_->geometry();
    WindowPlacement kept;
    // Taken while the child is in its normal state, so kept carries both the normal show state and
    // the rectangle to return to.
    ASSERT_TRUE(GetWindowPlacement(child_, &kept));

    ShowWindow(child_, SW_SHOWMAXIMIZED);
    QApplication::processEvents();
    ASSERT_EQ(Show(child_), SW_SHOWMAXIMIZED);
    SendMessage(client_, WM_MDITILE, MDITILE_VERTICAL, 0);
    QApplication::processEvents();
    EXPECT_EQ(Show(child_), SW_SHOWNORMAL);
    // Vertical tiling sets the windows side by side, so they may not overlap; a child still
    // maximised would cover the other.
    EXPECT_FALSE(sub_->geometry().intersects(other->geometry()));
    EXPECT_EQ(LastSize(), QSize(GetClientRect(child_).width(), GetClientRect(child_).height()));

    // A placement taken while maximised and put back later returns the window where it was.
    ShowWindow(child_, SW_SHOWMAXIMIZED);
    QApplication::processEvents();
    // Tiling has changed the geometry since kept was taken, so getting back to stored shows that
    // the rectangle comes from the placement and not from the last normal position.
    SetWindowPlacement(child_, kept);
    QApplication::processEvents();
    EXPECT_EQ(Show(child_), SW_SHOWNORMAL);
    EXPECT_EQ(sub_->geometry(), stored);
    ShowWindow(child_, SW_SHOWMAXIMIZED);
    QApplication::processEvents();
    WindowPlacement maximised;
    ASSERT_TRUE(GetWindowPlacement(child_, &maximised));
    // While maximised, the placement reports the rectangle to return to, not the one on the
    // screen. Putting this placement back must therefore leave the window maximised.
    EXPECT_EQ(maximised.normal, kept.normal);
    SetWindowPlacement(child_, maximised);
    QApplication::processEvents();
    EXPECT_EQ(Show(child_), SW_SHOWMAXIMIZED);
    // A window opened beside a maximised one opens maximised, and keeps the rectangle it was
    // opened with as its normal one, as a recalled screenset asks.
    const Rect opened{50, 40, 290, 210};
    HWND third = MakeChild("Third", opened);
    ASSERT_NE(third, nullptr);
    WindowPlacement p;
    ASSERT_TRUE(GetWindowPlacement(third, &p));
    EXPECT_EQ(p.show, SW_SHOWMAXIMIZED);
    EXPECT_EQ(p.normal, opened);
    // The way back must have outlived the second maximise, the placement set while maximised and
    // the opening of the third window.
    ShowWindow(child_, SW_SHOWNORMAL);
    QApplication::processEvents();
    EXPECT_EQ(sub_->geometry(), stored);
}

TEST_F(MdiFrameTest, SizeGripInTheCornerSizesTheWindow) {
    QWidget* content = sub_->widget();
    // A lambda rather than a fixed point, as the content changes size between drags. Three pixels
    // in from both edges lies on the content itself and well within a 16 by 16 grip.
    const auto corner = [&] {
        return QPointF(content->mapTo(sub_->window(), QPoint(content->width() - 3, content->height() - 3)));
    };
    // Empties the message queue and counts the left-button presses in it, so each call reports
    // those since the one before. A press that reaches the content shows up here; one taken by the
    // grip does not.
    const auto presses_queued = [] {
        int presses = 0;
        Msg m;
        while (PeekMessage(&m))
            presses += m.message == WM_LBUTTONDOWN;
        return presses;
    };
    const auto drag = [&](QPointF from, QPointF by) {
        Pointer(QEvent::MouseButtonPress, from, true);
        Pointer(QEvent::MouseMove, from + by / 2, true);
        Pointer(QEvent::MouseMove, from + by, true);
        Pointer(QEvent::MouseButtonRelease, from + by, false);
    };
    const QRect start = sub_->geometry();
    // The result is dropped on purpose: the call clears out whatever was queued before the first
    // drag.
    presses_queued();

    // Without a grip the corner is the content's own.
    drag(corner(), QPointF(40, 30));
    EXPECT_EQ(sub_->geometry(), start);
    EXPECT_EQ(presses_queued(), 1);

    SetSizeGrip(child_, 16, 16);
    log().clear();
    drag(corner(), QPointF(40, 30));
    // The top left corner stays put and the bottom right follows the pointer by the full (40, 30).
    EXPECT_EQ(sub_->geometry(), start.adjusted(0, 0, 40, 30));
    EXPECT_EQ(presses_queued(), 0);
    EXPECT_EQ(LastSize(), QSize(content->width(), content->height()));
    // It never makes the window smaller than the toolkit lets it be.
    drag(corner(), QPointF(-2000, -2000));
    // The drag asks for far less than nothing, so the size has to stop at the minimum hint, with
    // some of the content's height left.
    EXPECT_GE(sub_->width(), sub_->minimumSizeHint().width());
    EXPECT_GT(content->height(), 0);

    // A press just outside the grip, and any press while maximised, reaches the content.
    const QRect sized = sub_->geometry();
    // The grip covers the last 16 columns, and 20 in from the right is 4 short of it. The height
    // is within the grip's rows, so the column alone decides.
    drag(QPointF(content->mapTo(sub_->window(), QPoint(content->width() - 20, content->height() - 3))),
         QPointF(30, 30));
    EXPECT_EQ(sub_->geometry(), sized);
    EXPECT_EQ(presses_queued(), 1);
    ShowWindow(child_, SW_SHOWMAXIMIZED);
    QApplication::processEvents();
    const QRect maximised = sub_->geometry();
    // The grip is still set on the child, but while it is maximised the drag must change nothing
    // and the press goes to the content.
    drag(corner(), QPointF(-30, -30));
    EXPECT_EQ(sub_->geometry(), maximised);
    EXPECT_EQ(presses_queued(), 1);
}
