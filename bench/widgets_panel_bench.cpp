// The panel toolkit's drawing path: a whole 700 x 400 panel paint (offscreen draw and one blit to
// the window), the image blitter's kernels in Mpixel/s and region intersections per second, each
// beside QPainter or QRegion doing the same work. Compare each engine figure with its Qt neighbour.
#include "graphics/ports.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "versus_qt.h"
#include "widgets/core/image_blitter.h"
#include "widgets/core/panel_root.h"
#include "widgets/core/panel_window.h"
#include "widgets/core/rect_region.h"

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QWidget>
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace mizar::graphics;
using namespace mizar::widgets;
namespace gui = mizar::gui;

namespace {

constexpr int32_t kPanelW = 700;
constexpr int32_t kPanelH = 400;
// Source images are kSide square and blit targets are twice that per side, so a 2x stretch fills
// the 512 x 512 target exactly and a plain blit at (10, 10) ends at 266, inside it.
constexpr int32_t kSide = 256;

// Pixels is the count for one iteration. The counter flag multiplies it by the iteration count and
// divides by elapsed time, so 65536 pixels every 10 microseconds shows as 6553.6.
void SetMpixelRate(benchmark::State& state, double pixels) {
    state.counters["Mpixel/s"] =
        benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// A panel face: background, a dozen control images composed over it, a few fills.
struct Face {
    // The fill's alpha of 200 keeps the knob translucent, so drawing it has to blend with what
    // lies beneath.
    Face() {
        knob = GImageCreateSized(48, 48, ImageFormat::Bgra32);
        GImageFill(*knob, ColorRgba(180, 190, 200, 200), ChannelMask::All);
    }
    void Draw(DrawPort& port) {
        port.FillClip(ColorRgb(36, 40, 48));
        // Places the knobs in two rows of six. For i = 7 the column is 1 and the row is 1, which
        // gives (130, 200).
        for (int i = 0; i < 12; ++i)
            port.DrawImageRect(knob.get(), 20 + (i % 6) * 110, 40 + (i / 6) * 160, 0, 0, 48, 48);
        port.SetPaintColor(ColorRgba(190, 60, 40, 255));
        port.FillRect(FloatRect{20, 330, 680, 380});
    }
    void DrawQt(QPainter& p) {
        p.fillRect(0, 0, kPanelW, kPanelH, QColor(36, 40, 48));
        for (int i = 0; i < 12; ++i)
            p.drawImage(20 + (i % 6) * 110, 40 + (i / 6) * 160, qknob);
        // The 661 x 51 size counts both end pixels: 20 to 680 and 330 to 380 are the corners that
        // Draw passes in its FloatRect.
        p.fillRect(20, 330, 661, 51, QColor(190, 60, 40));
    }
    RefPtr<GImage> knob;
    QImage qknob{48, 48, QImage::Format_ARGB32_Premultiplied};
};

// Connects the panel window to Face: each paint event delivered to the sink becomes one begin,
// draw and end on the window's port, and the count lets a benchmark prove that its paints really
// happened.
class FacePainter : public InputSink {
public:
    // Only a reference is kept, so the window must still exist whenever a paint arrives.
    explicit FacePainter(PluginPanelWindow& w) : window_(w) {}
    bool SinkPaint(const PanelInputEvent&) override {
        DrawPort* port = nullptr;
        // When no paint can begin, the event still counts as handled, but neither the drawing nor
        // the counter is reached. That gap is what the check after the timing loop detects.
        if (!window_.PluginWindowBeginPaint(port, gui::Rect{0, 0, kPanelW, kPanelH}, 1)) return true;
        face.Draw(*port);
        // Pairs with the successful begin above; the early return never reaches it. The header's
        // single blit to the window belongs to this begin and end pair, so it is part of the
        // measured paint.
        window_.PluginWindowEndPaint(port);
        ++paints;
        return true;
    }
    Face face;
    int paints = 0;

private:
    PluginPanelWindow& window_;
};

// The host needs no behaviour of its own. It only serves as parent for the panel window, so every
// message takes the default path.
gui::LRESULT HostProc(gui::HWND w, uint32_t m, gui::WPARAM wp, gui::LPARAM lp) {
    return gui::DefWindowProc(w, m, wp, lp);
}

// Measures complete synchronous paints. Window creation, sink setup and the first events all
// happen before the loop, and a missing display is reported as a skipped benchmark rather than a
// crash.
void BM_PanelPaint(benchmark::State& state) {
    // Static storage keeps the argument strings and the array valid after this function returns,
    // in case the started application still refers to them.
    static char arg0[] = "bench";
    static char* argv[] = {arg0, nullptr};
    if (!gui::GuiStartup(1, argv)) {
        state.SkipWithError("no display");
        return;
    }
    // The class name is shared by several benchmarks, and the library may call one benchmark
    // function several times while it settles the iteration count, so registration happens only on
    // first use.
    if (!gui::IsWindowClassRegistered("BenchHost"))
        gui::RegisterWindowClass({"BenchHost", 0, HostProc, 0, nullptr});
    gui::HWND host = gui::CreateWindowEx(0, "BenchHost", "host", gui::WS_POPUP | gui::WS_VISIBLE, 0, 0,
                                         kPanelW, kPanelH, nullptr, 0, nullptr);
    {
        // The inner scope destroys the painter and the panel before the host window they sit in is
        // destroyed below.
        PluginPanelWindow panel;
        FacePainter painter(panel);
        panel.PluginWindowOpen(host, gui::Rect{0, 0, kPanelW, kPanelH});
        panel.PluginWindowSetSink(&painter);
        panel.PluginWindowShow(true);
        // Drains what creating and showing the window queued, so that this work does not fall into
        // the first timed iteration.
        gui::ProcessPendingEvents();
        for (auto _ : state) {
            // Invalidating marks the window dirty and UpdateWindow then paints it before
            // returning. Without the first call there would be nothing to repaint; without the
            // second the paint would wait for the event loop, outside the timing.
            gui::InvalidateRect(panel.Window(), nullptr, false);
            gui::UpdateWindow(panel.Window());
        }
        // Paints made while the window was being shown may be counted too, so this is a lower
        // bound: fewer paints than iterations means that some timed iterations drew nothing.
        if (painter.paints < int(state.iterations())) state.SkipWithError("a paint was skipped");
    }
    gui::DestroyWindow(host);
}
BENCHMARK(BM_PanelPaint)->Unit(benchmark::kMillisecond);

// The same face drawn by QPainter into an image and copied into a second one.
struct QtFace {
    // Both images live as long as the struct, so repeated calls to Paint reuse their memory and
    // time the drawing rather than allocation.
    Face face;
    QImage back{kPanelW, kPanelH, QImage::Format_ARGB32_Premultiplied};
    QImage screen{kPanelW, kPanelH, QImage::Format_RGB32};
    void Paint() {
        {
            // This scope ends the painter on the back image before that image is read as the
            // source of the second draw.
            QPainter p(&back);
            face.DrawQt(p);
        }
        QPainter s(&screen);
        // Source mode replaces the destination pixels instead of blending, which makes the second
        // draw a plain copy, the counterpart of the blit to the window.
        s.setCompositionMode(QPainter::CompositionMode_Source);
        s.drawImage(0, 0, back);
    }
};

void BM_QtPanelPaint(benchmark::State& state) {
    QtFace qt;
    for (auto _ : state)
        qt.Paint();
}
BENCHMARK(BM_QtPanelPaint)->Unit(benchmark::kMillisecond);

// The whole panel paint and QPainter's, alternating in rounds.
void BM_PanelPaintVersusQt(benchmark::State& state) {
    // Repeats the setup of BM_PanelPaint, including static arguments, the guarded class
    // registration and the inner scope that ends before the host is destroyed, but times both
    // painters within one benchmark.
    static char arg0[] = "bench";
    static char* argv[] = {arg0, nullptr};
    if (!gui::GuiStartup(1, argv)) {
        state.SkipWithError("no display");
        return;
    }
    if (!gui::IsWindowClassRegistered("BenchHost"))
        gui::RegisterWindowClass({"BenchHost", 0, HostProc, 0, nullptr});
    gui::HWND host = gui::CreateWindowEx(0, "BenchHost", "host", gui::WS_POPUP | gui::WS_VISIBLE, 0, 0,
                                         kPanelW, kPanelH, nullptr, 0, nullptr);
    {
        PluginPanelWindow panel;
        FacePainter painter(panel);
        panel.PluginWindowOpen(host, gui::Rect{0, 0, kPanelW, kPanelH});
        panel.PluginWindowSetSink(&painter);
        panel.PluginWindowShow(true);
        gui::ProcessPendingEvents();
        QtFace qt;
        // Each callable performs one complete paint. The panel, the painter and the Qt images are
        // built beforehand and captured by reference, so neither side pays for setup during its
        // turn.
        mizar::bench::Alternate(
            state,
            [&] {
                gui::InvalidateRect(panel.Window(), nullptr, false);
                gui::UpdateWindow(panel.Window());
            },
            [&] { qt.Paint(); });
        // Only the engine side can lose a paint silently, through a failed begin, so only its
        // counter is checked.
        if (painter.paints < int(state.iterations())) state.SkipWithError("a paint was skipped");
    }
    gui::DestroyWindow(host);
}
BENCHMARK(BM_PanelPaintVersusQt)->Unit(benchmark::kMillisecond);

// Kernels: 0 copy (Over), 1 grey to colour, 2 ink from a grey glyph, 3 masked, 4 scaled 2x.
void BM_Blit(benchmark::State& state) {
    // The argument selects the source, the mask and the call, while the target and the loop stay
    // the same for all five cases.
    const int kernel = int(state.range(0));
    RefPtr<GImage> dst = GImageCreateSized(2 * kSide, 2 * kSide, ImageFormat::Bgra32);
    RefPtr<GImage> colour = GImageCreateSized(kSide, kSide, ImageFormat::Bgra32);
    // An alpha of 160 is neither clear nor opaque, so composing this image has to mix source and
    // target.
    GImageFill(*colour, ColorRgba(200, 100, 50, 160), ChannelMask::All);
    RefPtr<GImage> grey = GImageCreateSized(kSide, kSide, ImageFormat::Grey8);
    GImageFill(*grey, ColorRgba(128, 128, 128, 255), ChannelMask::All);
    // Kernels 1 and 2 read the grey image; 0, 3 and 4 read the colour one. The pointer shares the
    // image rather than duplicating it.
    RefPtr<GImage> src = kernel == 1 || kernel == 2 ? grey : colour;
    // This changes the grey image itself, since src refers to the same object. It cannot disturb
    // the masked case, because grey serves as the mask only for kernel 3.
    if (kernel == 2) src->drawMode = ImageDrawMode::Mask;
    // A borrowed pointer: the grey RefPtr above keeps the mask alive for the whole loop.
    GImage* mask = kernel == 3 ? grey.get() : nullptr;
    DefaultImageBlitter b;
    double pixels = double(kSide) * kSide;
    for (auto _ : state) {
        if (kernel == 4)
            b.ImageStretchBlit(dst.get(), src.get(), nullptr, nullptr, 0, 0, 2 * kSide, 2 * kSide, 0, 0,
                               kSide, kSide);
        else
            b.BitmapBlitClipped(dst.get(), src.get(), mask, nullptr, 10, 10, 0, 0, kSide, kSide);
        // Makes the compiler assume that memory has been observed, so the pixel writes of each
        // iteration cannot be dropped as dead stores.
        benchmark::ClobberMemory();
    }
    // The rate counts pixels written, not read: stretching 256 x 256 to 512 x 512 writes 262144
    // pixels, four times the source.
    if (kernel == 4) pixels *= 4;
    SetMpixelRate(state, pixels);
}
// Both ends of the range are included, so this registers kernels 0 to 4.
BENCHMARK(BM_Blit)->DenseRange(0, 4);

// QPainter drawImage: 0 a colour image Over, 1 a grey image, 2 an alpha-only glyph, 3 not
// applicable (mask) and 4 scaled 2x.
void BM_QtDrawImage(benchmark::State& state) {
    const int kernel = int(state.range(0));
    QImage dst(2 * kSide, 2 * kSide, QImage::Format_ARGB32_Premultiplied);
    dst.fill(Qt::black);
    QImage src(kSide, kSide, kernel == 1 ? QImage::Format_Grayscale8 : QImage::Format_ARGB32_Premultiplied);
    src.fill(QColor(200, 100, 50, 160));
    double pixels = double(kSide) * kSide;
    for (auto _ : state) {
        // The painter is created and ended in every iteration, so its start-up cost is part of
        // each figure.
        QPainter p(&dst);
        if (kernel == 4)
            p.drawImage(QRect(0, 0, 2 * kSide, 2 * kSide), src);
        else
            p.drawImage(10, 10, src);
    }
    // Counts target pixels as BM_Blit does, which keeps the two stretched rates comparable.
    if (kernel == 4) pixels *= 4;
    SetMpixelRate(state, pixels);
}
// The argument numbers match those of BM_Blit, so a result here pairs with the engine result
// carrying the same number.
BENCHMARK(BM_QtDrawImage)->Arg(0)->Arg(1)->Arg(4);

// Two grids of 8 x 8 cells offset by half a cell: a typical clip of a control against a region
// of many controls.
std::vector<IntRect> Grid(int32_t offset) {
    // Cells are 14 wide on a pitch of 20, so they never touch. Between offsets 0 and 7, each axis
    // has eight overlaps of 7 units (7 to 14 for the first) and seven of 1 unit (20 to 21), so 15
    // x 15 = 225 rectangles come out of an intersection.
    std::vector<IntRect> rects;
    for (int32_t row = 0; row < 8; ++row)
        for (int32_t col = 0; col < 8; ++col)
            rects.push_back(IntRect{offset + col * 20, offset + row * 20, offset + col * 20 + 14,
                                    offset + row * 20 + 14});
    return rects;
}

void BM_RegionIntersect(benchmark::State& state) {
    RectRegion a, b;
    a.SetRects(Grid(0));
    b.SetRects(Grid(7));
    // The result region is declared outside the loop and passed in again each time, so any storage
    // it keeps can be reused.
    RectRegion out;
    for (auto _ : state) {
        RectRegion::Intersect(a, b, out);
        // Reading the count gives the result a visible use, so the intersection cannot be
        // optimised away.
        benchmark::DoNotOptimize(out.Count());
    }
    // One operation per iteration as an iteration-invariant rate yields operations per second: 2
    // microseconds per pass reads as 500000.
    state.counters["intersections/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RegionIntersect);

void BM_QtRegionIntersect(benchmark::State& state) {
    QRegion a, b;
    // QRegion is assembled by uniting one rectangle at a time. This is slow but happens before the
    // timed loop, and it covers the same cells as the engine's region.
    for (const IntRect& r : Grid(0))
        a += QRect(r.left, r.top, r.width(), r.height());
    for (const IntRect& r : Grid(7))
        b += QRect(r.left, r.top, r.width(), r.height());
    for (auto _ : state) {
        // A new QRegion is returned on every pass, so creating and releasing the result is
        // included in this figure.
        QRegion out = a.intersected(b);
        benchmark::DoNotOptimize(out.rectCount());
    }
    state.counters["intersections/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_QtRegionIntersect);

// ---- the view tree ----

constexpr int kViews = 50;

// The image is created on the first call and then shared by all knob views. The static pointer
// keeps it alive, and later calls only return it.
RefPtr<GImage>& Knob() {
    static RefPtr<GImage> knob;
    if (!knob) {
        knob = GImageCreateSized(48, 48, ImageFormat::Bgra32);
        GImageFill(*knob, ColorRgba(180, 190, 200, 220), ChannelMask::All);
    }
    return knob;
}

// A control face: one 48 x 48 image; the thumb follows drags and redraws at once.
class KnobView : public View {
public:
    KnobView(View* parent, const ViewPlacement& p) : View(parent, p) {}
    void ViewOnDrawContent(DrawPort* port) override {
        port->DrawImageRect(Knob().get(), 0, 0, 0, 0, 48, 48);
        port->SetPaintColor(ColorRgb(250, 80, 40));
        port->FillRect(FloatRect{thumb, 20, thumb + 3, 27});
        ++draws;
    }
    // One counter for all knobs together, not one per view. Benchmarks that check it reset it
    // first, because earlier runs and the panel's first paint also add to it.
    static inline int draws = 0;
    void ViewOnMouseDrag(const PanelInputEvent& e) override {
        // Takes the pointer's distance from the knob's left edge, wrapped to 40. With the first
        // knob at x = 10, pointer positions 20 and 40 give thumbs 10 and 30; a wrapped value of at
        // most 39 keeps the thumb's right edge at 42, inside the 48-pixel face.
        thumb = float((e.x - int32_t(frame.left)) % 40);
        ViewRedrawNow(nullptr, nullptr);
    }
    float thumb = 10;
};

class Background : public View {
public:
    using View::View;
    void ViewOnDrawContent(DrawPort* port) override {
        port->SetPaintColor(ColorRgb(36, 40, 48));
        // The far edges are given as last pixel positions, hence the minus one: a 700 x 400 view
        // fills 0 to 699 and 0 to 399.
        port->FillRect(FloatRect{0, 0, Width() - 1, Height() - 1});
    }
};

// Builds the window fixture for the tree and drag benchmarks: a host, a root panel inside it, one
// background and a grid of knobs. Callers must test ok first, since without a display the root
// stays null.
struct TreePanel {
    TreePanel() {
        static char arg0[] = "bench";
        static char* argv[] = {arg0, nullptr};
        ok = gui::GuiStartup(1, argv);
        if (!ok) return;
        if (!gui::IsWindowClassRegistered("BenchHost"))
            gui::RegisterWindowClass({"BenchHost", 0, HostProc, 0, nullptr});
        host = gui::CreateWindowEx(0, "BenchHost", "host", gui::WS_POPUP | gui::WS_VISIBLE, 0, 0, kPanelW,
                                   kPanelH, nullptr, 0, nullptr);
        // One scratch placement is refilled for every view, so each result has to be consumed by
        // the constructor before the next call changes it.
        ViewPlacement p;
        root.reset(PluginPanelRoot::PluginRootCreate(
            MakeViewPlacement(p, 1, 0, 0, kPanelW, kPanelH, 1, 1, 0, 0, 0, 0)));
        // Created before the knobs so that it lies beneath them. It is attached by passing the
        // root as parent, and this struct never deletes it or the knobs itself.
        new Background(root.get(), MakeViewPlacement(p, 2, 0, 0, kPanelW, kPanelH, 1, 1, 1, 1, 0, 0));
        // Forty-nine knobs and the background make up the fifty views. Index 23 lands in column 3,
        // row 2, at (214, 162); the last column and row end at 670 and 362, inside the panel.
        for (int i = 0; i < kViews - 1; ++i)
            knobs.push_back(
                new KnobView(root.get(), MakeViewPlacement(p, 10 + i, 10 + (i % 10) * 68, 10 + (i / 10) * 76,
                                                           48, 48, 1, 1, 1, 1, 0, 0)));
        // The whole tree exists before its window is created and opened, and pending events are
        // drained last so that no opening work leaks into a timed loop.
        root->PluginRootCreateWindow(host);
        root->ViewShow(false);
        root->ViewOpen(true, true, true);
        gui::ProcessPendingEvents();
    }
    ~TreePanel() {
        // The root goes first because its window is a child of the host; the host is then
        // destroyed only if it was created.
        root.reset();
        if (host) gui::DestroyWindow(host);
    }
    bool ok = false;
    gui::HWND host = nullptr;
    std::unique_ptr<PluginPanelRoot> root;
    // Non-owning pointers, valid only while the root is alive.
    std::vector<KnobView*> knobs;
};

void BM_ViewTreeRepaint(benchmark::State& state) {
    TreePanel panel;
    if (!panel.ok) {
        state.SkipWithError("no display");
        return;
    }
    for (auto _ : state) {
        gui::InvalidateRect(panel.root->Window(), nullptr, false);
        gui::UpdateWindow(panel.root->Window());
    }
}
BENCHMARK(BM_ViewTreeRepaint)->Unit(benchmark::kMicrosecond);

// One drag step from the window message to the pixels on the window's surface.
void BM_DragStepRedraw(benchmark::State& state) {
    TreePanel panel;
    if (!panel.ok) {
        state.SkipWithError("no display");
        return;
    }
    gui::HWND w = panel.root->Window();
    // The press at (20, 20) falls inside the first knob, which spans 10 to 58, and starts the
    // drag. Without it the moves below would not arrive as drag events.
    gui::SendMessage(w, gui::WM_LBUTTONDOWN, gui::MK_LBUTTON, gui::MakeLParam(20, 20));
    int32_t x = 20;
    for (auto _ : state) {
        // Alternating between 20 and 40 makes every message a real movement, with the thumb
        // jumping between 10 and 30.
        x = x == 20 ? 40 : 20;
        gui::SendMessage(w, gui::WM_MOUSEMOVE, gui::MK_LBUTTON, gui::MakeLParam(x, 20));
    }
    // Ends the drag before the fixture and its windows are torn down.
    gui::SendMessage(w, gui::WM_LBUTTONUP, 0, gui::MakeLParam(x, 20));
}
BENCHMARK(BM_DragStepRedraw)->Unit(benchmark::kMicrosecond);

// QPainter drawing the same fifty images (and one background) into an image.
void BM_QtViewTreeRepaint(benchmark::State& state) {
    QImage target(kPanelW, kPanelH, QImage::Format_ARGB32_Premultiplied);
    QImage knob(48, 48, QImage::Format_ARGB32_Premultiplied);
    knob.fill(QColor(180, 190, 200, 220));
    for (auto _ : state) {
        QPainter p(&target);
        p.fillRect(0, 0, kPanelW, kPanelH, QColor(36, 40, 48));
        for (int i = 0; i < kViews - 1; ++i) {
            const int x = 10 + (i % 10) * 68, y = 10 + (i / 10) * 76;
            p.drawImage(x, y, knob);
            // A thumb from 10 to 13 and 20 to 27 covers 4 x 8 pixels when both ends are counted,
            // hence this size.
            p.fillRect(x + 10, y + 20, 4, 8, QColor(250, 80, 40));
        }
    }
}
BENCHMARK(BM_QtViewTreeRepaint)->Unit(benchmark::kMicrosecond);

// One knob drag step, message to pixels shown, beside QPainter drawing the same knob (the
// background under it, its image and thumb) into the panel image and copying its rectangle into
// the screen image.
void BM_KnobDragStepVersusQt(benchmark::State& state) {
    TreePanel panel;
    if (!panel.ok) {
        state.SkipWithError("no display");
        return;
    }
    gui::HWND w = panel.root->Window();
    gui::SendMessage(w, gui::WM_LBUTTONDOWN, gui::MK_LBUTTON, gui::MakeLParam(20, 20));
    int32_t x = 20;
    QImage back(kPanelW, kPanelH, QImage::Format_ARGB32_Premultiplied);
    QImage screen(kPanelW, kPanelH, QImage::Format_RGB32);
    QImage knob(48, 48, QImage::Format_ARGB32_Premultiplied);
    knob.fill(QColor(180, 190, 200, 220));
    float thumb = 10;
    // Discards draws left by earlier benchmarks, by opening the panel and by the press, so that
    // only the timed steps count.
    KnobView::draws = 0;
    mizar::bench::Alternate(
        state,
        [&] {
            x = x == 20 ? 40 : 20;
            gui::SendMessage(w, gui::WM_MOUSEMOVE, gui::MK_LBUTTON, gui::MakeLParam(x, 20));
        },
        [&] {
            // Both values are small whole numbers that a float holds exactly, so the comparison is
            // reliable. They match the thumb positions the engine's knob reaches at x = 20 and x =
            // 40.
            thumb = thumb == 10 ? 30 : 10;
            {
                // The painter on the back image must finish before its rectangle is copied to the
                // screen image.
                QPainter p(&back);
                p.fillRect(10, 10, 48, 48, QColor(36, 40, 48));
                p.drawImage(10, 10, knob);
                p.fillRect(QRectF(10 + thumb, 30, 3, 7), QColor(250, 80, 40));
            }
            QPainter s(&screen);
            s.setCompositionMode(QPainter::CompositionMode_Source);
            s.drawImage(QRect(10, 10, 48, 48), back, QRect(10, 10, 48, 48));
        });
    // Demands at least eight redraws per reported iteration; a lower count means some moves did
    // not reach the knob's drawing code.
    if (KnobView::draws < 8 * int(state.iterations())) state.SkipWithError("the knob skipped a redraw");
    gui::SendMessage(w, gui::WM_LBUTTONUP, 0, gui::MakeLParam(x, 20));
}
BENCHMARK(BM_KnobDragStepVersusQt)->Unit(benchmark::kMicrosecond);

// QPainter's knob shown in a window as ours is: a child widget of a frameless top-level takes the
// mouse event, repaints the knob's rectangle on its backing store (the background under it, the
// image and the thumb) and Qt flushes it at once, as ours shows its step with no event-loop pass.
class QtKnobPanel : public QWidget {
public:
    explicit QtKnobPanel(QWidget* parent) : QWidget(parent) {
        // Tells Qt that this widget paints its own pixels, so Qt does not clear the background
        // first and add work to the step.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMouseTracking(true);
        knob_.fill(QColor(180, 190, 200, 220));
    }

protected:
    void mouseMoveEvent(QMouseEvent* e) override {
        // The 10 is the knob's left edge within the widget, so the same pointer positions give the
        // same thumbs as in KnobView.
        thumb_ = float((int(e->position().x()) - 10) % 40);
        // Repaint runs paintEvent before it returns, whereas update would only schedule it and let
        // several moves merge into one paint.
        repaint(QRect(10, 10, 48, 48));
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(10, 10, 48, 48, QColor(36, 40, 48));
        p.drawImage(10, 10, knob_);
        p.fillRect(QRectF(10 + thumb_, 30, 3, 7), QColor(250, 80, 40));
        ++paints;
    }

public:
    int paints = 0;

private:
    QImage knob_{48, 48, QImage::Format_ARGB32_Premultiplied};
    float thumb_ = 10;
};

void BM_KnobDragStepVersusQtWindow(benchmark::State& state) {
    TreePanel panel;
    if (!panel.ok) {
        state.SkipWithError("no display");
        return;
    }
    // Shown before the press and without taking the activation: a panel that loses it ends its drag.
    QWidget top(nullptr, Qt::Window | Qt::FramelessWindowHint);
    top.setAttribute(Qt::WA_ShowWithoutActivating);
    top.setGeometry(0, 0, kPanelW, kPanelH);
    // The top-level widget becomes the parent and deletes this child when it goes out of scope.
    auto* qt = new QtKnobPanel(&top);
    qt->setGeometry(0, 0, kPanelW, kPanelH);
    top.show();
    // Handles the show and first exposure now, so the timed rounds contain only drag steps.
    QCoreApplication::processEvents();
    gui::HWND w = panel.root->Window();
    gui::SendMessage(w, gui::WM_LBUTTONDOWN, gui::MK_LBUTTON, gui::MakeLParam(20, 20));
    int32_t x = 20;
    int32_t qx = 20;
    KnobView::draws = 0;
    mizar::bench::Alternate(
        state,
        [&] {
            x = x == 20 ? 40 : 20;
            gui::SendMessage(w, gui::WM_MOUSEMOVE, gui::MK_LBUTTON, gui::MakeLParam(x, 20));
        },
        [&] {
            qx = qx == 20 ? 40 : 20;
            // A move event carries no changed button but does report the left one as held, as in a
            // real drag. Sending it is synchronous and leaves ownership here, so a stack object is
            // enough.
            QMouseEvent move(QEvent::MouseMove, QPointF(qx, 20), QPointF(qx, 20), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(qt, &move);
        },
        8, "qtwindow");
    // Both counters are checked against the eight rounds passed to Alternate, so a side that
    // skipped its drawing cannot appear fast.
    if (qt->paints < 8 * int(state.iterations())) state.SkipWithError("the Qt widget skipped a paint");
    if (KnobView::draws < 8 * int(state.iterations())) state.SkipWithError("the knob skipped a redraw");
    gui::SendMessage(w, gui::WM_LBUTTONUP, 0, gui::MakeLParam(x, 20));
}
BENCHMARK(BM_KnobDragStepVersusQtWindow)->Unit(benchmark::kMicrosecond);

} // namespace
