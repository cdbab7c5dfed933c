// One drag step of the image-drawn controls in a 300 x 200 panel window, from the window message
// on: a knob turned by its body (the arc image masked to the swept sector, the pointer frame from
// its sprite sheet) and a slider (two track pieces and the thumb). Beside each, QPainter composes
// the same images onto a QImage.
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "widgets/controls/knobs.h"
#include "widgets/controls/sliders.h"
#include "widgets/core/panel_root.h"
#include "widgets/core/view_placement.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

using namespace mizar::graphics;
using namespace mizar::widgets;
namespace gui = mizar::gui;

namespace {

// Times a drag step of two image-drawn controls, a knob and a slider, and the same compositions
// done by QPainter. The artwork is made in memory from solid fills and rings, so no image files
// are read. The two control benchmarks each open a Panel of their own, press the button outside
// the timed loop, send one mouse move per iteration and release afterwards. Panel::Open must have
// returned true before Send is used, because Send goes through the root view's window. The Qt
// benchmarks need no window and repeat the geometry with their own constants, so a change of size
// or position on one side has to be made on the other too.
constexpr int32_t kPanelW = 300;
constexpr int32_t kPanelH = 200;
constexpr int32_t kKnobX = 40, kKnobY = 60, kKnob = 48;
constexpr int32_t kSliderX = 40, kSliderY = 150, kSliderW = 220, kSliderH = 24;
// Frames are 23 pixels square at a pitch of 24, since one empty column separates neighbours.
constexpr int32_t kTile = 23, kFrames = 32;

RefPtr<GImage> Solid(int32_t w, int32_t h, Color c) {
    RefPtr<GImage> im = GImageCreateSized(w, h, ImageFormat::Bgra32);
    GImageFill(*im, c, ChannelMask::All);
    return im;
}

// Writes the bytes in blue, green, red, alpha order, which fits the Bgra32 images made here. It
// replaces the pixel without blending, and a position with no pixel address is skipped.
void Put(GImage& im, int32_t x, int32_t y, Color c) {
    if (uint8_t* p = GImagePixelAddress(im, x, y))
        p[0] = c.blue, p[1] = c.green, p[2] = c.red, p[3] = c.alpha;
}

// A disc (or ring between r0 and r1) around (cx, cy).
void Ring(GImage& im, float cx, float cy, float r0, float r1, Color c) {
    for (int32_t y = 0; y < im.height; ++y)
        for (int32_t x = 0; x < im.width; ++x) {
            // Distances are taken from pixel centres: around a centre of 24, columns 23 and 24
            // both lie 0.5 away, so the shape comes out symmetric. Both radii are inclusive, and
            // r0 = 0 gives a full disc.
            const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
            if (d >= r0 && d <= r1) Put(im, x, y, c);
        }
}

// A sprite sheet of kFrames pointer positions, tiled as the engine's image loader marks them.
RefPtr<GImage> PointerSheet() {
    // The sheet is 32 * 24 + 1 = 769 pixels wide and 23 + 2 = 25 high, which leaves a transparent
    // one-pixel border around each frame.
    RefPtr<GImage> sheet = Solid(kFrames * (kTile + 1) + 1, kTile + 2, Color{0, 0, 0, 0});
    for (int32_t f = 0; f < kFrames; ++f) {
        // Frame f starts at column f * 24 + 1, so frame 31 starts at 745. The angle grows by 11.25
        // degrees per frame and is converted to radians.
        const float l = float(f * (kTile + 1) + 1), a = float(f) * 360.0f / kFrames * 0.017453292f;
        Ring(*sheet, l + 11.5f, 12.5f, 0, 9, ColorRgb(240, 240, 240));
        // Drawn after the grey disc because Put overwrites. Rows grow downwards, so the sine is
        // subtracted: frame 8, at 90 degrees, has its dot above the centre, at row 6.5. The dot
        // reaches 6 + 2.5 = 8.5 pixels out and stays inside the disc's radius of 9.
        Ring(*sheet, l + 11.5f + 6 * std::cos(a), 12.5f - 6 * std::sin(a), 0, 2.5f, ColorRgb(20, 20, 200));
    }
    sheet->drawMode = ImageDrawMode::Tiled;
    sheet->tileColumns = kFrames;
    sheet->tileRows = 1;
    // The tile size leaves out the separating pixel: 23, not the pitch of 24.
    sheet->tileWidth = kTile;
    sheet->tileHeight = kTile;
    return sheet;
}

class Backdrop : public View {
public:
    using View::View;
    // Fills the whole view with the same colour that the QPainter benchmarks use for their panel
    // image.
    void ViewOnDrawContent(DrawPort* port) override {
        port->SetPaintColor(ColorRgb(36, 40, 48));
        port->FillRect(FloatRect{0, 0, Width(), Height()});
    }
};

gui::LRESULT HostProc(gui::HWND w, uint32_t m, gui::WPARAM wp, gui::LPARAM lp) {
    return gui::DefWindowProc(w, m, wp, lp);
}

// Holds the host window and the root view. The knob and slider pointers are null until Open has
// run, and nothing here deletes them: they are created with the root as parent.
struct Panel {
    bool Open() {
        static char arg0[] = "bench";
        static char* argv[] = {arg0, nullptr};
        if (!gui::GuiStartup(1, argv)) return false;
        // Several Panels are opened in one run, and the class outlives each of them, so it is
        // registered just the first time.
        if (!gui::IsWindowClassRegistered("GenericBenchHost"))
            gui::RegisterWindowClass({"GenericBenchHost", 0, HostProc, 0, nullptr});
        host = gui::CreateWindowEx(0, "GenericBenchHost", "host", gui::WS_POPUP | gui::WS_VISIBLE, 0, 0,
                                   kPanelW, kPanelH, nullptr, 0, nullptr);
        ViewPlacement p;
        root.reset(PluginPanelRoot::PluginRootCreate(
            MakeViewPlacement(p, 1, 0, 0, kPanelW, kPanelH, 1, 1, 0, 0, 0, 0)));
        new Backdrop(root.get(), MakeViewPlacement(p, 2, 0, 0, kPanelW, kPanelH, 1, 1, 1, 1, 0, 0));
        // The sweep runs from 225 degrees clockwise to 315: 225 - 270 = -45, which is the same
        // direction. BM_QtKnobDragStep computes its angle from these limits and places its pointer
        // at the same distance of 12.
        knob = new ToggleControl(root.get(),
                                 MakeViewPlacement(p, 3, kKnobX, kKnobY, kKnob, kKnob, 1, 1, 1, 1, 0, 0), 1,
                                 FloatPoint{24, 24}, 12, 225, 315, 0);
        knob->ControlDefineValue(0, 0, 127, 0);
        // Half of the 23-pixel frame, the same offset that the QPainter version subtracts to
        // centre the pointer.
        knob->MultiControlSetElementPoint(FloatPoint{11.5f, 11.5f}, 0);
        knob->AppearanceSetStateImageAt(0, PointerSheet());
        RefPtr<GImage> arc = Solid(kKnob, kKnob, Color{0, 0, 0, 0});
        Ring(*arc, 24, 24, 20, 24, ColorRgb(230, 40, 30));
        knob->AppearanceSetStateImageAt(2, arc);
        // The track runs from 10 to 210, so its 200 pixels match the value range of 0 to 200, one
        // unit per pixel.
        slider = new SliderControl(
            root.get(), MakeViewPlacement(p, 4, kSliderX, kSliderY, kSliderW, kSliderH, 1, 1, 1, 1, 0, 0), 2,
            FloatPoint{10, 12}, FloatPoint{210, 12});
        slider->ControlDefineValue(0, 0, 200, 0);
        slider->ValueControlSetPartSize(FloatPoint{11.5f, 11.5f}, 0);
        RefPtr<GImage> thumb = Solid(23, 23, Color{0, 0, 0, 0});
        Ring(*thumb, 11.5f, 11.5f, 0, 10, ColorRgb(250, 130, 20));
        slider->AppearanceSetStateImageAt(0, thumb);
        slider->AppearanceSetStateImageAt(2, Solid(kSliderW, kSliderH, ColorRgb(40, 200, 60)));
        slider->AppearanceSetStateImageAt(3, Solid(kSliderW, kSliderH, ColorRgb(60, 60, 200)));
        root->PluginRootCreateWindow(host);
        root->ViewShow(false);
        root->ViewOpen(true, true, true);
        // Handles the events left by opening the window here, so that they do not fall into the
        // first timed steps.
        gui::ProcessPendingEvents();
        return true;
    }
    ~Panel() {
        // The root goes first because its window was created on the host. After a failed startup
        // both are empty and nothing is destroyed.
        root.reset();
        if (host) gui::DestroyWindow(host);
    }
    void Send(uint32_t m, int32_t x, int32_t y) {
        // The button flag is set for press and move, which makes the move a drag, and cleared for
        // the release.
        gui::SendMessage(root->Window(), m, m == gui::WM_LBUTTONUP ? 0 : gui::MK_LBUTTON,
                         gui::MakeLParam(x, y));
    }
    gui::HWND host = nullptr;
    std::unique_ptr<PluginPanelRoot> root;
    ToggleControl* knob = nullptr;
    SliderControl* slider = nullptr;
};

void BM_KnobDragStep(benchmark::State& state) {
    Panel panel;
    if (!panel.Open()) {
        state.SkipWithError("no display");
        return;
    }
    const int32_t x = kKnobX + 24, y = kKnobY + 24;
    panel.Send(gui::WM_LBUTTONDOWN, x, y);
    // With y = 84 the moves alternate between rows 64 and -6, the second above the panel's top
    // edge. Starting at y makes the first step go to 64.
    int32_t to = y;
    for (auto _ : state) {
        to = to == y - 20 ? y - 90 : y - 20; // the value moves each step: one redraw each
        panel.Send(gui::WM_MOUSEMOVE, x, to);
    }
    panel.Send(gui::WM_LBUTTONUP, x, to);
}
BENCHMARK(BM_KnobDragStep)->Unit(benchmark::kMicrosecond);

void BM_SliderImageDragStep(benchmark::State& state) {
    Panel panel;
    if (!panel.Open()) {
        state.SkipWithError("no display");
        return;
    }
    const int32_t y = kSliderY + 12;
    panel.Send(gui::WM_LBUTTONDOWN, kSliderX + 10, y);
    // Starts at one of the two positions, so the first step already moves, to 180. Inside the
    // slider the stops are 60 and 140, as in the QPainter version.
    int32_t x = kSliderX + 60;
    for (auto _ : state) {
        x = x == kSliderX + 60 ? kSliderX + 140 : kSliderX + 60;
        panel.Send(gui::WM_MOUSEMOVE, x, y);
    }
    panel.Send(gui::WM_LBUTTONUP, x, y);
}
BENCHMARK(BM_SliderImageDragStep)->Unit(benchmark::kMicrosecond);

// The QImage counterpart of Ring, with the same pixel-centre test. The image is cleared first
// because a new QImage has undefined content.
QImage Disc(int32_t w, int32_t h, float cx, float cy, float r0, float r1, QColor c) {
    QImage im(w, h, QImage::Format_ARGB32_Premultiplied);
    im.fill(Qt::transparent);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
            if (d >= r0 && d <= r1) im.setPixelColor(x, y, c);
        }
    return im;
}

// The knob with QPainter: the background under the knob, the arc image cut to the swept pie,
// the pointer frame, all onto the panel image.
void BM_QtKnobDragStep(benchmark::State& state) {
    QImage panel(kPanelW, kPanelH, QImage::Format_ARGB32_Premultiplied);
    panel.fill(QColor(36, 40, 48));
    // Copied before anything is drawn on the panel, so each step starts from the bare background.
    const QImage background = panel.copy(kKnobX, kKnobY, kKnob, kKnob);
    const QImage arc = Disc(kKnob, kKnob, 24, 24, 20, 24, QColor(230, 40, 30));
    QImage sheet(kFrames * (kTile + 1) + 1, kTile + 2, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::transparent);
    {
        QPainter p(&sheet);
        for (int32_t f = 0; f < kFrames; ++f)
            p.drawImage(f * (kTile + 1) + 1, 1,
                        Disc(kTile, kTile, 11.5f, 11.5f, 0, 9, QColor(240, 240, 240)));
    }
    int32_t value = 0;
    for (auto _ : state) {
        // The two values give 225 - 36.1 = 188.9 degrees for 17 and 225 - 165.8 = 59.2 degrees for
        // 78.
        value = value == 17 ? 78 : 17;
        const float angle = 225.0f - 270.0f * float(value) / 127.0f;
        // The assignment shares the pixels. The copy is made when a painter opens on the new
        // image, and so it falls inside the timed step and leaves the background unchanged. The
        // arc below works the same way.
        QImage work = background;
        QImage masked = arc;
        {
            QPainter m(&masked);
            m.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            QPainterPath pie;
            pie.moveTo(24, 24);
            // The rectangle is a circle of radius 34 around (24, 24), just beyond the image
            // corners at 33.9. Qt counts angles counter-clockwise, so the arc goes from the
            // current angle back to 225.
            pie.arcTo(QRectF(-10, -10, 68, 68), angle, 225.0f - angle);
            pie.closeSubpath();
            m.fillPath(pie, Qt::black);
        }
        QPainter w(&work);
        w.drawImage(0, 0, masked);
        // Rounds to the nearest frame: 188.9 degrees gives 16.8 and so frame 17. Adding 360 keeps
        // angles down to -45 positive for fmod, and the final modulo turns a rounded 32 into frame
        // 0.
        const int32_t frame =
            int32_t(std::floor(kFrames * std::fmod(angle + 360.0f, 360.0f) / 360.0f + 0.5f)) % kFrames;
        const float r = angle * 0.017453292f;
        w.drawImage(QPointF(24 + 12 * std::cos(r) - 11.5, 24 - 12 * std::sin(r) - 11.5), sheet,
                    QRectF(frame * (kTile + 1) + 1, 1, kTile, kTile));
        w.end();
        QPainter p(&panel);
        p.drawImage(kKnobX, kKnobY, work);
    }
}
BENCHMARK(BM_QtKnobDragStep)->Unit(benchmark::kMicrosecond);

void BM_QtSliderImageDragStep(benchmark::State& state) {
    QImage panel(kPanelW, kPanelH, QImage::Format_ARGB32_Premultiplied);
    panel.fill(QColor(36, 40, 48));
    const QImage background = panel.copy(kSliderX, kSliderY, kSliderW, kSliderH);
    QImage filled(kSliderW, kSliderH, QImage::Format_ARGB32_Premultiplied);
    filled.fill(QColor(40, 200, 60));
    QImage rest(kSliderW, kSliderH, QImage::Format_ARGB32_Premultiplied);
    rest.fill(QColor(60, 60, 200));
    const QImage thumb = Disc(23, 23, 11.5f, 11.5f, 0, 10, QColor(250, 130, 20));
    int32_t x = 60;
    for (auto _ : state) {
        x = x == 60 ? 140 : 60;
        QImage work = background;
        QPainter w(&work);
        // At x = 60 the first piece covers columns 10 to 59 and the second 60 to 219, so they
        // never overlap. Columns 0 to 9 keep the background.
        w.setClipRect(10, 0, x - 10, kSliderH);
        w.drawImage(0, 0, filled);
        w.setClipRect(x, 0, kSliderW - x, kSliderH);
        w.drawImage(0, 0, rest);
        // The thumb straddles the seam between the two pieces, so the clip must be off before it
        // is drawn. The 0.5 centres its 23 rows in the slider's 24.
        w.setClipping(false);
        w.drawImage(QPointF(x - 11.5, 0.5), thumb);
        w.end();
        QPainter p(&panel);
        p.drawImage(kSliderX, kSliderY, work);
    }
}
BENCHMARK(BM_QtSliderImageDragStep)->Unit(benchmark::kMicrosecond);

} // namespace
