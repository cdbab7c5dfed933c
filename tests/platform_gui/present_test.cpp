// What a window repaints and shows after drawing outside WM_PAINT and after invalidations: only
// the part that changed, with the same pixels as a whole repaint.
#include "gui_fixture.h"
#include "platform/gui/controls.h"
#include "platform/gui/gdi.h"
#include "platform/gui/native_window.h"
#include "platform/gui/paint.h"
#include "testsupport/testsupport.h"
#include "testsupport/virtual_screen.h"

#include <QImage>
#include <QWidget>
#include <QWindow>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

using namespace mizar::gui;

namespace {

constexpr uint32_t kFace = Rgb(30, 60, 90);
constexpr uint32_t kInk = Rgb(200, 180, 20);

std::vector<Rect>& Paints() {
    static std::vector<Rect> p;
    return p;
}

// Paints its whole face and records the box of what it was asked to paint.
LRESULT FaceProc(HWND w, uint32_t m, WPARAM wp, LPARAM lp) {
    if (m == WM_PAINT) {
        HRGN update = CreateRectRgn(0, 0, 0, 0);
        GetUpdateRgn(w, update, false);
        Rect box{};
        GetRgnBox(update, &box);
        DeleteRgn(update);
        Paints().push_back(box);
        PaintInfo info;
        HDC dc = BeginPaint(w, &info);
        FillRect(dc, GetClientRect(w), kFace);
        DeleteDC(dc);
        EndPaint(w, &info);
        return 0;
    }
    return DefWindowProc(w, m, wp, lp);
}

class PresentTest : public GuiTest {
public:
    void SetUp() override {
        GuiTest::SetUp();
        RegisterWindowClass({"PresentFace", 0, FaceProc, 0, nullptr});
        window_ =
            CreateWindowEx(0, "PresentFace", "", WS_POPUP | WS_VISIBLE, 0, 0, 100, 60, nullptr, 0, nullptr);
        ASSERT_NE(window_, nullptr);
        // On an X server the window is mapped some time after it is made; what is shown before
        // that reaches no screen.
        auto* widget = static_cast<QWidget*>(NativeWidgetOf(window_));
        mizar::test::WaitUntil(20000, 5, [&] {
            ProcessPendingEvents();
            return !widget || !widget->windowHandle() || widget->windowHandle()->isExposed();
        });
        DrainQueue(); // the first paint of the new window
        ink_ = CreateBitmap(8, 6);
        memory_ = CreateCompatibleDC(nullptr);
        kept_ = SelectBitmap(memory_, ink_);
        FillRect(memory_, Rect{0, 0, 8, 6}, kInk);
        Paints().clear();
    }
    void TearDown() override {
        SelectBitmap(memory_, kept_);
        DeleteDC(memory_);
        DeleteBitmap(ink_);
        if (IsWindow(window_)) DestroyWindow(window_);
        GuiTest::TearDown();
    }
    void BlitInk(HDC dc) { BitBlt(dc, 10, 20, 8, 6, memory_, 0, 0); }
    uint32_t Shown(int32_t x, int32_t y) {
        HBITMAP shot = GrabWindowToBitmap(window_);
        const uint32_t c = BitmapPixel(shot, x, y);
        DeleteBitmap(shot);
        return c;
    }
    HWND window_ = nullptr;
    HBITMAP ink_ = nullptr, kept_ = nullptr;
    HDC memory_ = nullptr;
};

} // namespace

TEST_F(PresentTest, UpdateWindowPaintsOnlyWhatWaits) {
    const Rect whole{0, 0, 100, 60}, small{10, 20, 18, 26};
    struct Case {
        const char* name;
        std::function<void(PresentTest&)> act;
        std::vector<Rect> paints;
    };
    const std::vector<Case> cases = {
        {"nothing waits", [](PresentTest&) {}, {}},
        {"a rectangle", [&](PresentTest& t) { InvalidateRect(t.window_, &small, false); }, {small}},
        {"the whole window", [](PresentTest& t) { InvalidateRect(t.window_, nullptr, false); }, {whole}},
        {"a copy into the window",
         [](PresentTest& t) {
             HDC dc = GetDC(t.window_);
             t.BlitInk(dc);
             ReleaseDC(t.window_, dc);
         },
         {small}},
        {"a fill, which may reach anywhere",
         [](PresentTest& t) {
             HDC dc = GetDC(t.window_);
             FillRect(dc, Rect{0, 0, 4, 4}, kInk);
             ReleaseDC(t.window_, dc);
         },
         {whole}},
        {"a copy taken as shown",
         [](PresentTest& t) {
             HDC dc = GetDC(t.window_);
             t.BlitInk(dc);
             ReleaseDCShown(t.window_, dc);
         },
         {}},
    };
    for (const Case& c : cases) {
        Paints().clear();
        c.act(*this);
        UpdateWindow(window_);
        ASSERT_EQ(Paints().size(), c.paints.size()) << c.name;
        for (size_t i = 0; i < c.paints.size(); ++i)
            EXPECT_EQ(Paints()[i], c.paints[i]) << c.name;
        DrainQueue();
    }
}

TEST_F(PresentTest, ACopyShownAtOnceReachesTheWindow) {
    HDC dc = GetDC(window_);
    BlitInk(dc);
    ReleaseDCShown(window_, dc);
    EXPECT_EQ(Shown(12, 22), kInk);
    EXPECT_TRUE(Paints().empty());
    EXPECT_EQ(Shown(40, 40), kFace);
}

// The screen as it is now. Tests of this file run side by side in processes of their own: each
// grabs to a file of its own.
static QImage Screen() {
    const std::string path = ::testing::TempDir() + "present_screen_" + std::to_string(getpid()) + ".png";
    EXPECT_TRUE(GrabScreenToPng(path));
    const QImage shot = QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
    std::remove(path.c_str());
    return shot;
}

// A whole window's copy shown at once reaches the screen before the event loop runs; a write inside
// its rectangle after it, on the same context, still reaches the screen once the loop has run.
TEST_F(PresentTest, AWholeCopyShownAtOnceReachesTheScreenAndALaterWriteInsideItToo) {
    Point at{0, 0};
    ClientToScreen(window_, &at);
    auto screen = [&](int32_t x, int32_t y) {
        const QImage shot = Screen();
        return shot.isNull() ? QRgb(0) : shot.pixel(at.x + x, at.y + y) & 0xFFFFFFu;
    };
    const QRgb ink = qRgb(200, 180, 20) & 0xFFFFFFu, face = qRgb(30, 60, 90) & 0xFFFFFFu,
               mark = qRgb(10, 220, 40) & 0xFFFFFFu;
    HBITMAP whole = CreateBitmap(100, 60);
    HDC memory = CreateCompatibleDC(nullptr);
    HBITMAP kept = SelectBitmap(memory, whole);
    FillRect(memory, Rect{0, 0, 100, 60}, kInk);
    FillRect(memory, Rect{0, 0, 10, 10}, kFace);

    HDC dc = GetDC(window_);
    BitBlt(dc, 0, 0, 100, 60, memory, 0, 0);
    ReleaseDCShown(window_, dc);
    EXPECT_EQ(screen(40, 40), ink) << "the copy did not reach the screen at once";
    EXPECT_EQ(screen(5, 5), face);
    EXPECT_TRUE(Paints().empty());
    DrainQueue();

    FillRect(memory, Rect{0, 0, 100, 60}, kFace);
    dc = GetDC(window_);
    BitBlt(dc, 0, 0, 100, 60, memory, 0, 0);
    DcPixels px;
    ASSERT_TRUE(GetDCPixelsIn(dc, Rect{50, 30, 51, 31}, &px));
    const uint32_t marked = 0xFF000000u | mark;
    std::memcpy(px.bits + size_t(px.stride) * 30 + 4 * 50, &marked, 4);
    ReleaseDCShown(window_, dc);
    DrainQueue();
    EXPECT_EQ(screen(50, 30), mark) << "the write after the copy was not shown";
    EXPECT_EQ(screen(40, 40), face) << "the second copy was not shown";
    EXPECT_TRUE(Paints().empty()) << "the surface was complete: no WM_PAINT";
    SelectBitmap(memory, kept);
    DeleteDC(memory);
    DeleteBitmap(whole);
}

// What the offscreen screen shows of the window at (x, y).
QRgb ScreenPixel(HWND window, int32_t x, int32_t y) {
    Point at{0, 0};
    ClientToScreen(window, &at);
    const QImage shot = Screen();
    return shot.isNull() ? QRgb(0) : shot.pixel(at.x + x, at.y + y) & 0xFFFFFFu;
}

// Small copies go into the backing store as they are made and are flushed alone: each reaches the
// screen at once, whether shown on release or step by step on a context held over a drag, and a
// context's second copy, which the store did not take, is shown all the same.
TEST_F(PresentTest, SmallCopiesReachTheScreenAtOnceStepByStepAndTogether) {
    const QRgb ink = qRgb(200, 180, 20) & 0xFFFFFFu, face = qRgb(30, 60, 90) & 0xFFFFFFu;
    HDC dc = GetDC(window_);
    BlitInk(dc);
    ReleaseDCShown(window_, dc);
    EXPECT_EQ(ScreenPixel(window_, 12, 22), ink) << "a copy shown on release";
    DrainQueue();

    HDC held = GetDC(window_);
    for (int32_t step = 0; step < 3; ++step) {
        BitBlt(held, 30 + 20 * step, 5, 8, 6, memory_, 0, 0);
        ShowDCChanges(window_, held);
        EXPECT_EQ(ScreenPixel(window_, 32 + 20 * step, 7), ink) << "drag step " << step;
        DrainQueue();
    }
    ReleaseDCShown(window_, held);

    dc = GetDC(window_);
    BitBlt(dc, 10, 40, 8, 6, memory_, 0, 0);
    BitBlt(dc, 80, 40, 8, 6, memory_, 0, 0);
    ReleaseDCShown(window_, dc);
    DrainQueue();
    EXPECT_EQ(ScreenPixel(window_, 12, 42), ink) << "the first of two copies";
    EXPECT_EQ(ScreenPixel(window_, 82, 42), ink) << "the second of two copies";
    EXPECT_EQ(ScreenPixel(window_, 50, 50), face);
    EXPECT_TRUE(Paints().empty()) << "the surface was complete: no WM_PAINT";
}

// After the window grows (and its backing store is made anew), a copy shown at once lands in the
// new store where the window has grown, and what was there before comes back with the paint.
TEST_F(PresentTest, ACopyShownAfterAResizeReachesTheGrownPart) {
    const QRgb ink = qRgb(200, 180, 20) & 0xFFFFFFu, face = qRgb(30, 60, 90) & 0xFFFFFFu;
    ASSERT_TRUE(MoveWindow(window_, 0, 0, 160, 90, true));
    DrainQueue();
    HDC dc = GetDC(window_);
    BitBlt(dc, 140, 80, 8, 6, memory_, 0, 0);
    ReleaseDCShown(window_, dc);
    EXPECT_EQ(ScreenPixel(window_, 142, 82), ink) << "the copy into the grown part";
    DrainQueue();
    EXPECT_EQ(ScreenPixel(window_, 142, 82), ink);
    EXPECT_EQ(ScreenPixel(window_, 120, 70), face) << "the grown part's paint";
    EXPECT_EQ(ScreenPixel(window_, 20, 20), face);
}

// A handler keeps a context on its window over a mouse-tracking loop; what the loop paints or copies
// meanwhile must still reach the window, and the held context draws again afterwards.
TEST_F(PresentTest, APaintWhileAContextIsHeldReachesTheWindow) {
    HDC held = GetDC(window_);
    FillRect(held, Rect{0, 0, 100, 60}, kInk);
    InvalidateRect(window_, nullptr, false);
    UpdateWindow(window_);
    ASSERT_EQ(Paints().size(), 1u);
    EXPECT_EQ(Shown(40, 40), kFace) << "the paint's fill was lost";

    HDC now = GetDC(window_);
    BlitInk(now);
    ReleaseDCShown(window_, now);
    EXPECT_EQ(Shown(12, 22), kInk) << "a copy shown at once was lost";

    FillRect(held, Rect{50, 0, 100, 60}, kInk);
    ReleaseDCShown(window_, held);
    EXPECT_EQ(Shown(70, 40), kInk) << "the held context no longer draws";
}

// A copy shown at once into a window that another child of its parent partly covers (a push
// button, painted without an opaque background): the screen keeps the button over the copy.
TEST_F(PresentTest, ACopyShownAtOnceStaysUnderAWindowAboveIt) {
    HWND lower =
        CreateWindowEx(0, "PresentFace", "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 60, window_, 0, nullptr);
    HWND button =
        CreateWindowEx(0, kButtonClass, "OK", WS_CHILD | WS_VISIBLE, 4, 16, 40, 24, window_, 0, nullptr);
    ASSERT_NE(lower, nullptr);
    ASSERT_NE(button, nullptr);
    UpdateWindow(window_);
    DrainQueue();
    HDC dc = GetDC(lower);
    FillRect(dc, Rect{0, 0, 100, 60}, kInk); // a fill: the whole window changed
    ReleaseDCShown(lower, dc);
    Point at{0, 0};
    ClientToScreen(lower, &at);
    const QRgb ink = qRgb(200, 180, 20);
    auto screen = [] { return Screen(); };
    auto inkedUnderButton = [&](const QImage& shot) {
        int inked = 0;
        for (int y = 18; y < 38; ++y)
            for (int x = 6; x < 42; ++x)
                inked += shot.pixel(at.x + x, at.y + y) == ink;
        return inked;
    };
    // Before the event loop runs (whatever was shown at once) and after it.
    const QImage now = screen();
    ASSERT_FALSE(now.isNull());
    EXPECT_EQ(inkedUnderButton(now), 0) << "the copy was drawn over the button";
    DrainQueue();
    const QImage later = screen();
    EXPECT_EQ(later.pixel(at.x + 70, at.y + 40), ink);
    EXPECT_EQ(inkedUnderButton(later), 0) << "the button was not painted again";
    DestroyWindow(button);
    DestroyWindow(lower);
}

namespace {

int g_keep_paints = 0;

// Draws nothing on WM_PAINT: what its surface holds is all it shows.
LRESULT KeepProc(HWND w, uint32_t m, WPARAM wp, LPARAM lp) {
    if (m == WM_PAINT) {
        PaintInfo info;
        DeleteDC(BeginPaint(w, &info));
        EndPaint(w, &info);
        ++g_keep_paints;
        return 0;
    }
    return DefWindowProc(w, m, wp, lp);
}

void WaitExposed(HWND window) {
    auto* widget = static_cast<QWidget*>(NativeWidgetOf(window));
    mizar::test::WaitUntil(20000, 5, [&] {
        ProcessPendingEvents();
        return !widget || !widget->windowHandle() || widget->windowHandle()->isExposed();
    });
}

} // namespace

// A whole window's copy shown at once goes into the backing store alone; the window's own pixels
// take it back before the toolkit repaints, resizes or exposes the window and before a later
// context draws, so both the screen and a grab (painted from the window's pixels) show it after
// each of these, on a window whose WM_PAINT draws nothing.
TEST_F(PresentTest, AWholeCopyShownAtOnceSurvivesRepaintsResizesExposesAndLaterDrawing) {
    RegisterWindowClass({"PresentKeep", 0, KeepProc, 0, nullptr});
    HWND keep = CreateWindowEx(0, "PresentKeep", "", WS_POPUP | WS_VISIBLE | WS_THICKFRAME, 0, 0, 100, 60,
                               nullptr, 0, nullptr);
    ASSERT_NE(keep, nullptr);
    WaitExposed(keep);
    DrainQueue();
    auto* widget = static_cast<QWidget*>(NativeWidgetOf(keep));
    HBITMAP face = CreateBitmap(100, 60);
    HDC memory = CreateCompatibleDC(nullptr);
    HBITMAP kept = SelectBitmap(memory, face);
    const uint32_t colours[] = {kInk, Rgb(10, 220, 40), Rgb(240, 30, 160)};
    auto rgb = [](uint32_t c) {
        return qRgb(int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF)) & 0xFFFFFFu;
    };
    struct Case {
        const char* name;
        std::function<void()> act;
        Point probe; // where the copy must still show afterwards
    };
    const std::vector<Case> cases = {
        {"nothing else", [] {}, {50, 30}},
        {"the toolkit repaints the window", [&] { widget->repaint(); }, {50, 30}},
        {"the toolkit's later update", [&] { widget->update(); }, {50, 30}},
        {"hidden and shown again",
         [&] {
             ShowWindow(keep, SW_HIDE);
             DrainQueue();
             ShowWindow(keep, SW_SHOW);
             WaitExposed(keep);
         },
         {50, 30}},
        {"resized larger", [&] { ASSERT_TRUE(MoveWindow(keep, 0, 0, 130, 80, true)); }, {50, 30}},
        {"resized smaller", [&] { ASSERT_TRUE(MoveWindow(keep, 0, 0, 90, 50, true)); }, {50, 30}},
        {"a fill beside it on a later context",
         [&] {
             HDC dc = GetDC(keep);
             FillRect(dc, Rect{0, 0, 6, 6}, kFace);
             ReleaseDCShown(keep, dc);
         },
         {40, 20}},
        {"a copy out of the window's own pixels",
         [&] {
             HDC dc = GetDC(keep);
             BitBlt(dc, 0, 0, 8, 8, dc, 40, 20);
             ReleaseDCShown(keep, dc);
         },
         {4, 4}},
    };
    int step = 0;
    for (const Case& c : cases) {
        const uint32_t colour = colours[step++ % 3];
        FillRect(memory, Rect{0, 0, 100, 60}, colour);
        HDC dc = GetDC(keep);
        BitBlt(dc, 0, 0, 100, 60, memory, 0, 0);
        ReleaseDCShown(keep, dc);
        c.act();
        DrainQueue();
        EXPECT_EQ(ScreenPixel(keep, c.probe.x, c.probe.y), rgb(colour)) << c.name << ": the screen";
        HBITMAP shot = GrabWindowToBitmap(keep);
        EXPECT_EQ(BitmapPixel(shot, c.probe.x, c.probe.y), colour) << c.name << ": the window's pixels";
        DeleteBitmap(shot);
        dc = GetDC(keep);
        EXPECT_EQ(GetPixel(dc, c.probe.x, c.probe.y), colour) << c.name << ": read back";
        DeleteDC(dc);
    }
    // A window inside it beside the copy, then moved over it and destroyed: the toolkit blits the
    // store's pixels along with a moved window, and those must not come back as the window's own.
    ASSERT_TRUE(MoveWindow(keep, 0, 0, 130, 80, true));
    HWND inner =
        CreateWindowEx(0, "PresentFace", "", WS_CHILD | WS_VISIBLE, 60, 62, 20, 15, keep, 0, nullptr);
    ASSERT_NE(inner, nullptr);
    DrainQueue();
    FillRect(memory, Rect{0, 0, 100, 60}, kInk);
    HDC dc = GetDC(keep);
    BitBlt(dc, 0, 0, 100, 60, memory, 0, 0);
    ReleaseDCShown(keep, dc);
    MoveWindow(inner, 40, 25, 20, 15, true);
    DrainQueue();
    DestroyWindow(inner);
    DrainQueue();
    EXPECT_EQ(ScreenPixel(keep, 50, 30), rgb(kInk)) << "where the inner window was";
    HBITMAP inner_shot = GrabWindowToBitmap(keep);
    EXPECT_EQ(BitmapPixel(inner_shot, 50, 30), kInk);
    DeleteBitmap(inner_shot);
    // Shown only after the event loop has run: the store already holds the copy, which is flushed.
    FillRect(memory, Rect{0, 0, 100, 60}, kFace);
    dc = GetDC(keep);
    BitBlt(dc, 0, 0, 100, 60, memory, 0, 0);
    ProcessPendingEvents();
    ReleaseDCShown(keep, dc);
    EXPECT_EQ(ScreenPixel(keep, 50, 30), rgb(kFace)) << "a copy shown a loop pass later";
    DrainQueue();
    HBITMAP shot = GrabWindowToBitmap(keep);
    EXPECT_EQ(BitmapPixel(shot, 50, 30), kFace);
    DeleteBitmap(shot);
    SelectBitmap(memory, kept);
    DeleteDC(memory);
    DeleteBitmap(face);
    DestroyWindow(keep);
}

// More small copies shown at once into a top-level panel than the rectangles it can owe, one over
// another's corner: each reaches the screen at once, and the window's own pixels take every one
// back, the newest where they overlap, for a read, a grab and the toolkit's repaint.
TEST_F(PresentTest, ManySmallCopiesShownAtOnceAllComeBackToTheWindowsPixels) {
    if (!IsWindowClassRegistered("PresentKeep"))
        RegisterWindowClass({"PresentKeep", 0, KeepProc, 0, nullptr});
    HWND keep =
        CreateWindowEx(0, "PresentKeep", "", WS_POPUP | WS_VISIBLE, 0, 0, 100, 60, nullptr, 0, nullptr);
    ASSERT_NE(keep, nullptr);
    WaitExposed(keep);
    DrainQueue();
    auto rgb = [](uint32_t c) {
        return qRgb(int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF)) & 0xFFFFFFu;
    };
    struct Step {
        Point at; // where the 8 x 6 copy goes
        uint32_t colour;
        Point probe; // a pixel only this copy (or none later) covers
    };
    std::vector<Step> steps;
    for (int32_t i = 0; i < 7; ++i)
        steps.push_back({{5 + 12 * i, 5}, Rgb(20 + 30 * i, 200 - 25 * i, 40 + 20 * i), {6 + 12 * i, 6}});
    steps.push_back({{33, 8}, Rgb(250, 250, 250), {35, 9}}); // over the third copy's corner
    for (const Step& s : steps) {
        FillRect(memory_, Rect{0, 0, 8, 6}, s.colour);
        HDC dc = GetDC(keep);
        BitBlt(dc, s.at.x, s.at.y, 8, 6, memory_, 0, 0);
        ReleaseDCShown(keep, dc);
        EXPECT_EQ(ScreenPixel(keep, s.probe.x, s.probe.y), rgb(s.colour)) << "copy at " << s.at.x;
    }
    HDC dc = GetDC(keep);
    for (const Step& s : steps)
        EXPECT_EQ(GetPixel(dc, s.probe.x, s.probe.y), s.colour) << "read back at " << s.at.x;
    DeleteDC(dc);
    HBITMAP shot = GrabWindowToBitmap(keep);
    for (const Step& s : steps)
        EXPECT_EQ(BitmapPixel(shot, s.probe.x, s.probe.y), s.colour) << "grabbed at " << s.at.x;
    DeleteBitmap(shot);
    static_cast<QWidget*>(NativeWidgetOf(keep))->repaint();
    DrainQueue();
    for (const Step& s : steps)
        EXPECT_EQ(ScreenPixel(keep, s.probe.x, s.probe.y), rgb(s.colour)) << "repainted at " << s.at.x;
    DestroyWindow(keep);
}

namespace {
HDC g_batch_memory = nullptr;
constexpr uint32_t kBatchMessage = WM_USER + 7;

// On kBatchMessage copies the memory context's 8 x 6 pixels to two places.
LRESULT BatchProc(HWND w, uint32_t m, WPARAM wp, LPARAM lp) {
    if (m != kBatchMessage) return FaceProc(w, m, wp, lp);
    for (int32_t x : {10, 60}) {
        HDC dc = GetDC(w);
        BitBlt(dc, x, 20, 8, 6, g_batch_memory, 0, 0);
        ReleaseDCShown(w, dc);
    }
    return 0;
}
} // namespace

// In one message's handling the first copy shown reaches the screen at once and the later ones wait
// for the toolkit's paint, which takes them together; each message sent from outside any other
// shows its first copy at once, with no pass of the event loop between.
TEST_F(PresentTest, CopiesInOneMessageAfterTheFirstWaitForThePaint) {
    if (!IsWindowClassRegistered("PresentBatch"))
        RegisterWindowClass({"PresentBatch", 0, BatchProc, 0, nullptr});
    HWND batch =
        CreateWindowEx(0, "PresentBatch", "", WS_POPUP | WS_VISIBLE, 0, 0, 100, 60, nullptr, 0, nullptr);
    ASSERT_NE(batch, nullptr);
    WaitExposed(batch);
    DrainQueue();
    g_batch_memory = memory_;
    const QRgb ink = qRgb(200, 180, 20) & 0xFFFFFFu, face = qRgb(30, 60, 90) & 0xFFFFFFu;
    SendMessage(batch, kBatchMessage, 0, 0);
    EXPECT_EQ(ScreenPixel(batch, 12, 22), ink) << "the first copy";
    EXPECT_EQ(ScreenPixel(batch, 62, 22), face) << "the second copy waits for the paint";
    DrainQueue();
    EXPECT_EQ(ScreenPixel(batch, 62, 22), ink) << "the paint shows the second copy";
    for (const uint32_t colour : {Rgb(10, 220, 40), Rgb(240, 30, 160)}) {
        FillRect(memory_, Rect{0, 0, 8, 6}, colour);
        SendMessage(batch, kBatchMessage, 0, 0);
        EXPECT_EQ(ScreenPixel(batch, 12, 22),
                  qRgb(int(colour & 0xFF), int(colour >> 8 & 0xFF), int(colour >> 16 & 0xFF)) & 0xFFFFFFu)
            << "the first copy of a later message";
    }
    g_batch_memory = nullptr;
    DestroyWindow(batch);
}

// The same on an X server, where only a flush of the backing store reaches the screen (the
// offscreen screen shows the store as it stands).
TEST(PresentOnXServer, TheCopiesReachTheServersScreen) {
    if (std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "inside the child";
    if (!mizar::test::HaveXvfbRun()) GTEST_SKIP() << "no Xvfb";
    EXPECT_EQ(mizar::test::RunSelfUnderXvfb("PresentTest.*"), 0);
}
