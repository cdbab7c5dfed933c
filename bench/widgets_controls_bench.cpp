// One drag step of a slider with its value tip on a 300 x 200 panel: the value change, the
// immediate redraw of the slider into the window and the tip box composed over the panel, from
// the window message on, its value written in the engine's default font. Beside it QPainter draws the
// same images and text into a QImage.
#include "graphics/builtin_items.h"
#include "graphics/engine.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "versus_qt.h"
#include "widgets/core/panel_root.h"
#include "widgets/core/value_control.h"
#include "widgets/core/view_placement.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

using namespace mizar::graphics;
using namespace mizar::widgets;
namespace gui = mizar::gui;

namespace {

constexpr int32_t kPanelW = 300;
constexpr int32_t kPanelH = 200;
constexpr int32_t kSliderX = 40, kSliderY = 90, kSliderW = 220, kSliderH = 24;

RefPtr<GImage> Solid(int32_t w, int32_t h, Color c) {
    RefPtr<GImage> im = GImageCreateSized(w, h, ImageFormat::Bgra32);
    GImageFill(*im, c, ChannelMask::All);
    return im;
}

class Backdrop : public View {
public:
    using View::View;
    void ViewOnDrawContent(DrawPort* port) override {
        port->SetPaintColor(ColorRgb(36, 40, 48));
        port->FillRect(FloatRect{0, 0, Width(), Height()});
    }
};

// A track image with a thumb image over it, placed from the value.
class Slider : public ValueControl {
public:
    Slider(View* parent, const ViewPlacement& p) : ValueControl(parent, p, 1, 1) {
        track = Solid(kSliderW, kSliderH, ColorRgba(90, 96, 110, 255));
        thumb = Solid(10, kSliderH, ColorRgba(240, 120, 60, 230));
    }
    ControlPart& ControlOnHitTest(ControlPart& out, FloatPoint) override {
        out = ControlPart{1, 0};
        return out;
    }
    void ViewOnDrawRegionContent(ImagePort*) override {}
    void ViewOnDrawContent(DrawPort* port) override {
        if (!port) return;
        port->DrawImageRect(track.get(), 0, 0, 0, 0, kSliderW, kSliderH);
        port->DrawImageRect(thumb.get(), int32_t(parts[0].position.x) - 5, 0, 0, 0, 10, kSliderH);
        ++draws;
    }
    static inline int draws = 0;
    RefPtr<GImage> track, thumb;
};

gui::LRESULT HostProc(gui::HWND w, uint32_t m, gui::WPARAM wp, gui::LPARAM lp) {
    return gui::DefWindowProc(w, m, wp, lp);
}

// The engine with its built-in fonts, as a program has it: the tip writes its value in the default one.
bool StartEngine() {
    static const bool started = [] {
        GfxSetBuiltinItems(BuiltinResourceItems(), kBuiltinItemCount);
        static const std::filesystem::path cache =
            std::filesystem::temp_directory_path() / ("bench_widgets_controls_" + std::to_string(::getpid()));
        std::filesystem::create_directories(cache);
        std::atexit([] { std::filesystem::remove_all(cache); });
        EngineSettings s;
        EngineSettings::SetText(s.cacheBase, (cache / "Cache").c_str());
        return GfxEngineStart(s);
    }();
    return started;
}

struct SliderPanel {
    SliderPanel() {
        static char arg0[] = "bench";
        static char* argv[] = {arg0, nullptr};
        ok = gui::GuiStartup(1, argv) && StartEngine();
        if (!ok) return;
        if (!gui::IsWindowClassRegistered("SliderBenchHost"))
            gui::RegisterWindowClass({"SliderBenchHost", 0, HostProc, 0, nullptr});
        host = gui::CreateWindowEx(0, "SliderBenchHost", "host", gui::WS_POPUP | gui::WS_VISIBLE, 0, 0,
                                   kPanelW, kPanelH, nullptr, 0, nullptr);
        ViewPlacement p;
        root.reset(PluginPanelRoot::PluginRootCreate(
            MakeViewPlacement(p, 1, 0, 0, kPanelW, kPanelH, 1, 1, 0, 0, 0, 0)));
        new Backdrop(root.get(), MakeViewPlacement(p, 2, 0, 0, kPanelW, kPanelH, 1, 1, 1, 1, 0, 0));
        auto* slider = new Slider(
            root.get(), MakeViewPlacement(p, 3, kSliderX, kSliderY, kSliderW, kSliderH, 1, 1, 1, 1, 0, 0));
        slider->ControlDefineValue(0, 0, 200, 0);
        slider->ValueControlSetTrack(FloatPoint{10, 0}, FloatPoint{210, 0}, FloatPoint{10, kSliderH}, 0);
        slider->ControlSetValueTip(true, 0);
        slider->ControlSetValueTipShift(15, -15);
        slider->ControlSetValueText("100", 0);
        root->PluginRootCreateWindow(host);
        root->ViewShow(false);
        root->ViewOpen(true, true, true);
        gui::ProcessPendingEvents();
        root->hoverView = slider;
        w = root->Window();
        gui::SendMessage(w, gui::WM_LBUTTONDOWN, gui::MK_LBUTTON, gui::MakeLParam(x, kY));
    }
    ~SliderPanel() {
        if (!ok) return;
        gui::SendMessage(w, gui::WM_LBUTTONUP, 0, gui::MakeLParam(x, kY));
        root.reset();
        gui::DestroyWindow(host);
    }
    void Step() {
        x = x == kSliderX + 60 ? kSliderX + 140 : kSliderX + 60;
        gui::SendMessage(w, gui::WM_MOUSEMOVE, gui::MK_LBUTTON, gui::MakeLParam(x, kY));
    }
    static constexpr int32_t kY = kSliderY + 10;
    bool ok = false;
    gui::HWND host = nullptr, w = nullptr;
    std::unique_ptr<PluginPanelRoot> root;
    int32_t x = kSliderX + 60;
};

void BM_SliderDragStep(benchmark::State& state) {
    SliderPanel panel;
    if (!panel.ok) {
        state.SkipWithError("no display");
        return;
    }
    for (auto _ : state)
        panel.Step();
}
BENCHMARK(BM_SliderDragStep)->Unit(benchmark::kMicrosecond);

// The same pixels with QPainter: the slider's two images, then the panel under the tip box, the
// translucent box, its frame and its text.
struct QtSlider {
    QtSlider() {
        panel.fill(QColor(36, 40, 48));
        track.fill(QColor(90, 96, 110));
        thumb.fill(QColor(240, 120, 60, 230));
    }
    void Step() {
        x = x == 60 ? 140 : 60;
        {
            QPainter p(&panel);
            p.drawImage(kSliderX, kSliderY, track);
            p.drawImage(kSliderX + x - 5, kSliderY, thumb);
        }
        tip = panel.copy(kSliderX + x + 15, kSliderY - 15, 45, 14);
        {
            QPainter t(&tip);
            t.fillRect(0, 0, 45, 14, QColor(255, 255, 255, 180));
            t.setPen(Qt::black);
            t.drawRect(0, 0, 44, 13);
            t.drawText(QRect(1, 1, 43, 12), QStringLiteral("100"));
        }
        QPainter p(&panel);
        p.drawImage(kSliderX + x + 15, kSliderY - 15, tip);
    }
    QImage panel{kPanelW, kPanelH, QImage::Format_ARGB32_Premultiplied};
    QImage track{kSliderW, kSliderH, QImage::Format_ARGB32_Premultiplied};
    QImage thumb{10, kSliderH, QImage::Format_ARGB32_Premultiplied};
    QImage tip{45, 14, QImage::Format_ARGB32_Premultiplied};
    int32_t x = 60;
};

void BM_QtSliderDragStep(benchmark::State& state) {
    QtSlider qt;
    for (auto _ : state)
        qt.Step();
}
BENCHMARK(BM_QtSliderDragStep)->Unit(benchmark::kMicrosecond);

// Both alternating in rounds.
void BM_SliderDragStepVersusQt(benchmark::State& state) {
    SliderPanel panel;
    if (!panel.ok) {
        state.SkipWithError("no display");
        return;
    }
    QtSlider qt;
    mizar::bench::Alternate(
        state, [&] { panel.Step(); }, [&] { qt.Step(); });
}
BENCHMARK(BM_SliderDragStepVersusQt)->Unit(benchmark::kMicrosecond);

// QPainter's slider shown in a window as ours is: a child widget of a frameless top-level takes the
// mouse event and repaints the slider and the old and new tip boxes on its backing store (the
// panel under them, the two images, the translucent box, its frame and its text), and Qt flushes it;
// then one event-loop pass on either side, in which ours shows what a pass let wait.
class QtSliderPanel : public QWidget {
public:
    explicit QtSliderPanel(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMouseTracking(true);
        track_.fill(QColor(90, 96, 110));
        thumb_.fill(QColor(240, 120, 60, 230));
    }
    int paints = 0;

protected:
    QRect TipBox() const { return QRect(kSliderX + x_ + 15, kSliderY - 15, 45, 14); }
    void mouseMoveEvent(QMouseEvent* e) override {
        const QRect old = TipBox();
        x_ = int32_t(e->position().x()) - kSliderX;
        repaint(QRegion(kSliderX, kSliderY, kSliderW, kSliderH) + old + TipBox());
    }
    void paintEvent(QPaintEvent* e) override {
        QPainter p(this);
        for (const QRect& r : e->region())
            p.fillRect(r, QColor(36, 40, 48));
        p.drawImage(kSliderX, kSliderY, track_);
        p.drawImage(kSliderX + x_ - 5, kSliderY, thumb_);
        const QRect tip = TipBox();
        p.fillRect(tip, QColor(255, 255, 255, 180));
        p.setPen(Qt::black);
        p.drawRect(tip.adjusted(0, 0, -1, -1));
        p.drawText(tip.adjusted(1, 1, -1, -1), QStringLiteral("100"));
        ++paints;
    }

private:
    QImage track_{kSliderW, kSliderH, QImage::Format_ARGB32_Premultiplied};
    QImage thumb_{10, kSliderH, QImage::Format_ARGB32_Premultiplied};
    int32_t x_ = 60;
};

void BM_SliderDragStepVersusQtWindow(benchmark::State& state) {
    // Shown before the press and without taking the activation: a panel that loses it ends its drag.
    static char arg0[] = "bench";
    static char* argv[] = {arg0, nullptr};
    if (!gui::GuiStartup(1, argv)) {
        state.SkipWithError("no display");
        return;
    }
    QWidget top(nullptr, Qt::Window | Qt::FramelessWindowHint);
    top.setAttribute(Qt::WA_ShowWithoutActivating);
    top.setGeometry(0, 0, kPanelW, kPanelH);
    auto* qt = new QtSliderPanel(&top);
    qt->setGeometry(0, 0, kPanelW, kPanelH);
    top.show();
    QCoreApplication::processEvents();
    qt->paints = 0;
    SliderPanel panel;
    if (!panel.ok) {
        state.SkipWithError("no display");
        return;
    }
    int32_t qx = kSliderX + 60;
    Slider::draws = 0;
    mizar::bench::Alternate(
        state,
        [&] {
            panel.Step();
            gui::ProcessPendingEvents();
        },
        [&] {
            qx = qx == kSliderX + 60 ? kSliderX + 140 : kSliderX + 60;
            QMouseEvent move(QEvent::MouseMove, QPointF(qx, SliderPanel::kY), QPointF(qx, SliderPanel::kY),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(qt, &move);
            QCoreApplication::processEvents();
        },
        8, "qtwindow");
    if (qt->paints < 8 * int(state.iterations())) state.SkipWithError("the Qt widget skipped a paint");
    if (Slider::draws < 8 * int(state.iterations())) state.SkipWithError("the slider skipped a redraw");
}
BENCHMARK(BM_SliderDragStepVersusQtWindow)->Unit(benchmark::kMicrosecond);

} // namespace
