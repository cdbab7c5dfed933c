// The window's presentation of its own image: a 700 x 400 offscreen image copied into a panel
// window and shown whole, a 48 x 48 one copied and shown (the last step of an immediate redraw),
// and beside them QPainter copying the same pixels between two images once, the bound.
#include "platform/gui/application.h"
#include "platform/gui/gdi.h"
#include "platform/gui/paint.h"
#include "platform/gui/window.h"
#include "versus_qt.h"

#include <QCoreApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>
#include <benchmark/benchmark.h>

namespace gui = mizar::gui;

namespace {

constexpr int32_t kW = 700;
constexpr int32_t kH = 400;
constexpr int32_t kKnob = 48;

int g_paints = 0;

// The window's own paint: the whole face, as a panel draws it on WM_PAINT.
gui::LRESULT PanelProc(gui::HWND w, uint32_t m, gui::WPARAM wp, gui::LPARAM lp) {
    if (m == gui::WM_PAINT) {
        gui::PaintInfo info;
        if (gui::HDC dc = gui::BeginPaint(w, &info)) {
            gui::FillRect(dc, gui::Rect{0, 0, kW, kH}, gui::Rgb(36, 40, 48));
            gui::DeleteDC(dc);
        }
        gui::EndPaint(w, &info);
        ++g_paints;
        return 0;
    }
    return gui::DefWindowProc(w, m, wp, lp);
}

struct Window {
    Window() {
        static char arg0[] = "bench";
        static char* argv[] = {arg0, nullptr};
        ok = gui::GuiStartup(1, argv);
        if (!ok) return;
        if (!gui::IsWindowClassRegistered("PresentBench"))
            gui::RegisterWindowClass({"PresentBench", 0, PanelProc, 0, nullptr});
        hwnd = gui::CreateWindowEx(0, "PresentBench", "present", gui::WS_POPUP | gui::WS_VISIBLE, 0, 0, kW,
                                   kH, nullptr, 0, nullptr);
        ok = hwnd != nullptr;
        gui::ProcessPendingEvents();
    }
    ~Window() {
        if (hwnd) gui::DestroyWindow(hwnd);
        gui::ProcessPendingEvents();
    }
    bool ok = false;
    gui::HWND hwnd = nullptr;
};

void SetPixelRate(benchmark::State& state, double pixels) {
    state.counters["Mpixel/s"] =
        benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// A whole offscreen image copied into the window and shown at once: no WM_PAINT.
void BM_PresentWhole(benchmark::State& state) {
    Window win;
    if (!win.ok) return state.SkipWithError("no display");
    gui::HBITMAP face = gui::CreateBitmap(kW, kH);
    gui::HDC memory = gui::CreateCompatibleDC(nullptr);
    gui::HBITMAP kept = gui::SelectBitmap(memory, face);
    g_paints = 0;
    for (auto _ : state) {
        gui::HDC dc = gui::GetDC(win.hwnd);
        gui::BitBlt(dc, 0, 0, kW, kH, memory, 0, 0);
        gui::ReleaseDCShown(win.hwnd, dc);
        gui::UpdateWindow(win.hwnd);
    }
    if (g_paints != 0) state.SkipWithError("the window painted itself");
    gui::SelectBitmap(memory, kept);
    gui::DeleteDC(memory);
    gui::DeleteBitmap(face);
    SetPixelRate(state, double(kW) * kH);
}
BENCHMARK(BM_PresentWhole)->Unit(benchmark::kMicrosecond);

// A knob's offscreen image copied into the window and shown, as an immediate redraw ends: 0 with the
// surface taken as up to date, 1 leaving the window to decide what to repaint.
void BM_PresentKnob(benchmark::State& state) {
    Window win;
    if (!win.ok) return state.SkipWithError("no display");
    gui::HBITMAP knob = gui::CreateBitmap(kKnob, kKnob);
    gui::HDC memory = gui::CreateCompatibleDC(nullptr);
    gui::HBITMAP kept = gui::SelectBitmap(memory, knob);
    const bool shown = state.range(0) == 0;
    int32_t x = 20;
    for (auto _ : state) {
        x = x == 20 ? 88 : 20;
        gui::HDC dc = gui::GetDC(win.hwnd);
        gui::BitBlt(dc, x, 20, kKnob, kKnob, memory, 0, 0);
        if (shown)
            gui::ReleaseDCShown(win.hwnd, dc);
        else
            gui::ReleaseDC(win.hwnd, dc);
        gui::ProcessPendingEvents();
    }
    gui::SelectBitmap(memory, kept);
    gui::DeleteDC(memory);
    gui::DeleteBitmap(knob);
    SetPixelRate(state, double(kKnob) * kKnob);
}
BENCHMARK(BM_PresentKnob)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// QPainter copying a whole 700 x 400 image into another, and a 48 x 48 part of it.
void BM_QtCopyImage(benchmark::State& state) {
    QImage from(kW, kH, QImage::Format_RGB32), to(kW, kH, QImage::Format_RGB32);
    from.fill(QColor(36, 40, 48));
    const bool whole = state.range(0) == 0;
    const QRect part(20, 20, kKnob, kKnob);
    for (auto _ : state) {
        QPainter p(&to);
        if (whole)
            p.drawImage(0, 0, from);
        else
            p.drawImage(part, from, part);
    }
    SetPixelRate(state, whole ? double(kW) * kH : double(kKnob) * kKnob);
}
BENCHMARK(BM_QtCopyImage)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A knob's 48 x 48 image copied into the window and shown (0) and the whole 700 x 400 face (1),
// beside QPainter copying the same pixels, alternating in rounds.
void BM_PresentVersusQt(benchmark::State& state) {
    Window win;
    if (!win.ok) return state.SkipWithError("no display");
    const bool whole = state.range(0) == 1;
    const int32_t w = whole ? kW : kKnob, h = whole ? kH : kKnob;
    gui::HBITMAP face = gui::CreateBitmap(w, h);
    gui::HDC memory = gui::CreateCompatibleDC(nullptr);
    gui::HBITMAP kept = gui::SelectBitmap(memory, face);
    QImage from(kW, kH, QImage::Format_RGB32), to(kW, kH, QImage::Format_RGB32);
    from.fill(QColor(36, 40, 48));
    int32_t x = 20;
    g_paints = 0;
    mizar::bench::Alternate(
        state,
        [&] {
            x = whole ? 0 : (x == 20 ? 88 : 20);
            gui::HDC dc = gui::GetDC(win.hwnd);
            gui::BitBlt(dc, x, whole ? 0 : 20, w, h, memory, 0, 0);
            gui::ReleaseDCShown(win.hwnd, dc);
        },
        [&] {
            QPainter p(&to);
            p.drawImage(QRect(x, whole ? 0 : 20, w, h), from, QRect(0, 0, w, h));
        });
    if (g_paints != 0) state.SkipWithError("the window painted itself");
    gui::SelectBitmap(memory, kept);
    gui::DeleteDC(memory);
    gui::DeleteBitmap(face);
    state.SetLabel(whole ? "700 x 400" : "48 x 48");
}
BENCHMARK(BM_PresentVersusQt)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// QPainter's copy shown in a window as ours is: a child widget of a frameless top-level repaints
// the rectangle on its backing store, drawing the image there, and Qt flushes it at once, as ours
// shows its copy with no event-loop pass.
class QtPresentPanel : public QWidget {
public:
    explicit QtPresentPanel(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        from.fill(QColor(36, 40, 48));
    }
    QImage from{kW, kH, QImage::Format_RGB32};
    QRect part;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawImage(part, from, QRect(0, 0, part.width(), part.height()));
        ++paints;
    }
};

// The 48 x 48 copy (0) and the whole face (1) beside that widget, alternating in rounds.
void BM_PresentVersusQtWindow(benchmark::State& state) {
    Window win;
    if (!win.ok) return state.SkipWithError("no display");
    const bool whole = state.range(0) == 1;
    const int32_t w = whole ? kW : kKnob, h = whole ? kH : kKnob;
    gui::HBITMAP face = gui::CreateBitmap(w, h);
    gui::HDC memory = gui::CreateCompatibleDC(nullptr);
    gui::HBITMAP kept = gui::SelectBitmap(memory, face);
    QWidget top(nullptr, Qt::Window | Qt::FramelessWindowHint);
    top.setAttribute(Qt::WA_ShowWithoutActivating);
    top.setGeometry(0, 0, kW, kH);
    auto* qt = new QtPresentPanel(&top);
    qt->setGeometry(0, 0, kW, kH);
    top.show();
    QCoreApplication::processEvents();
    qt->paints = 0;
    int32_t x = 20, qx = 20;
    g_paints = 0;
    mizar::bench::Alternate(
        state,
        [&] {
            x = whole ? 0 : (x == 20 ? 88 : 20);
            gui::HDC dc = gui::GetDC(win.hwnd);
            gui::BitBlt(dc, x, whole ? 0 : 20, w, h, memory, 0, 0);
            gui::ReleaseDCShown(win.hwnd, dc);
        },
        [&] {
            qx = whole ? 0 : (qx == 20 ? 88 : 20);
            qt->part = QRect(qx, whole ? 0 : 20, w, h);
            qt->repaint(qt->part);
        },
        8, "qtwindow");
    if (g_paints != 0) state.SkipWithError("the window painted itself");
    if (qt->paints < 8 * int(state.iterations())) state.SkipWithError("the Qt widget skipped a paint");
    gui::SelectBitmap(memory, kept);
    gui::DeleteDC(memory);
    gui::DeleteBitmap(face);
    state.SetLabel(whole ? "700 x 400" : "48 x 48");
}
BENCHMARK(BM_PresentVersusQtWindow)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// An event-loop pass with nothing to do: what a present would cost more if it waited for the loop.
void BM_LoopPassAlone(benchmark::State& state) {
    Window win;
    if (!win.ok) return state.SkipWithError("no display");
    for (auto _ : state)
        gui::ProcessPendingEvents();
}
BENCHMARK(BM_LoopPassAlone)->Unit(benchmark::kMicrosecond);

} // namespace
