// The organ, vocoder and clavinet controls: one drag step of each (the value change and the
// control's offscreen redraw from its captured background) beside QPainter composing the same
// images into a QImage, and the whole test panel repainted into its window, against the 16.7 ms
// of a 60 Hz frame (the counter frame_share).
#include "graphics/image_registry.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "widgets/core/panel_root.h"
#include "widgets/core/view_placement.h"
#include "widgets/instruments/band_controls.h"
#include "widgets/instruments/organ_controls.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace mizar::graphics;
using namespace mizar::widgets;
namespace gui = mizar::gui;

namespace {

// Times seven instrument controls one by one, then the repaint of the panel that holds them.
// Images puts flat-coloured images into the image cache under fixed names, and the Panel
// constructor then hands the same names to its controls, so Images has to run first. A single
// Panel, built on first use, serves both benchmarks that need a window, so control values carry
// over from one run to the next. The benchmark argument is an index into Panel::steps, in the
// order of the Add calls, and the QPainter table follows that order too.
constexpr int32_t kPanelW = 560, kPanelH = 260;

RefPtr<GImage> Named(const char* name, int32_t w, int32_t h, Color c) {
    RefPtr<GImage> im = GImageCreateSized(w, h, ImageFormat::Bgra32);
    GImageFill(*im, c, ChannelMask::All);
    // The name is set before the insertion because the cache call receives nothing but the image.
    im->SetName(name);
    GImageCacheInsert(im.get());
    return im;
}

struct Key {
    const char* name;
    int32_t w, h;
    Color c;
};

// The names must match the strings passed to AppearanceSetStateImage in Panel. A new state image
// needs an entry here as well.
const Key kKeys[] = {
    {"tok9_drawbar_01", 17, 90, ColorRgb(160, 110, 60)},
    {"tok9_drawbar_05", 17, 4, ColorRgb(40, 40, 40)},
    {"tok9_drawbar_04", 17, 2, ColorRgb(255, 255, 255)},
    {"tok9_drawbar_02", 19, 26, ColorRgb(255, 255, 255)},
    {"tok9_drawbar_03", 19, 26, ColorRgb(0, 0, 0)},
    {"tok9_drawbar_06", 19, 26, ColorRgb(255, 0, 0)},
    {"tok9_lin_04", 7, 100, ColorRgb(0, 255, 0)},
    {"tok9_thumb_02", 30, 30, ColorRgba(128, 128, 128, 255)},
    {"zorv_graph_04", 208, 68, ColorRgb(20, 20, 60)},
    {"zorv_graph_05", 200, 40, ColorRgba(255, 0, 255, 60)},
    {"rak5_graph_02", 137, 104, ColorRgba(0, 0, 0, 0)},
    {"rak5_graph_01", 137, 104, ColorRgba(0, 0, 0, 0)},
    {"rak5_button_06", 14, 14, ColorRgb(0, 0, 0)},
    {"rak5_button_12", 14, 14, ColorRgb(255, 0, 0)},
    {"rak5_thumb_04", 15, 15, ColorRgb(0, 0, 255)},
    {"rak5_thumb_05", 15, 15, ColorRgb(255, 0, 0)},
    {"rak5_thumb_07", 12, 15, ColorRgb(255, 255, 0)},
    {"rak5_lin_04", 160, 15, ColorRgb(0, 255, 0)},
    {"rak5_lin_05", 160, 15, ColorRgb(0, 255, 255)},
};

// The static vector is filled on the first call and keeps a reference to each image until the
// program ends, so the images outlive the controls' use of them during the benchmarks.
std::vector<RefPtr<GImage>>& Images() {
    static std::vector<RefPtr<GImage>> images = [] {
        GfxBuildGammaTable();
        std::vector<RefPtr<GImage>> v;
        for (const Key& k : kKeys)
            v.push_back(Named(k.name, k.w, k.h, k.c));
        return v;
    }();
    return images;
}

class Backdrop : public View {
public:
    using View::View;
    void ViewOnDrawContent(DrawPort* port) override {
        port->SetPaintColor(ColorRgb(210, 210, 200));
        port->FillRect(FloatRect{0, 0, Width(), Height()});
    }
};

ViewPlacement Place(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h) {
    ViewPlacement p;
    // The placement is returned by value, so the caller does not depend on the local p.
    return MakeViewPlacement(p, id, x, y, w, h, 1, 1, 1, 1, 0, 0);
}

// The test panel's controls; each entry changes its control's value one step.
struct Panel {
    Panel() {
        static char arg0[] = "bench";
        static char* argv[] = {arg0, nullptr};
        ok = gui::GuiStartup(1, argv);
        // After a failed startup ok stays false, the root is null and steps is empty, so callers
        // must test ok before using either.
        if (!ok) return;
        Images();
        if (!gui::IsWindowClassRegistered("InstrumentBenchHost"))
            gui::RegisterWindowClass({"InstrumentBenchHost", 0, gui::DefWindowProc, 0, nullptr});
        host = gui::CreateWindowEx(0, "InstrumentBenchHost", "host", gui::WS_POPUP | gui::WS_VISIBLE, 0, 0,
                                   kPanelW, kPanelH, nullptr, 0, nullptr);
        ViewPlacement p;
        root.reset(PluginPanelRoot::PluginRootCreate(
            MakeViewPlacement(p, 1, 0, 0, kPanelW, kPanelH, 1, 1, 0, 0, 0, 0)));
        View* r = root.get();
        // The backdrop covers the whole panel and is added ahead of the controls that lie on it.
        new Backdrop(r, Place(2, 0, 0, kPanelW, kPanelH));

        auto* bank = new DrawbarBank(r, Place(30, 10, 10, 64, 90), 30, 2);
        const char* bars[6] = {"tok9_drawbar_01", "tok9_drawbar_05", "tok9_drawbar_04",
                               "tok9_drawbar_02", "tok9_drawbar_03", "tok9_drawbar_06"};
        // The state numbers start at 1 while the array starts at 0, so the first name goes to
        // state 1.
        for (int32_t s = 1; s <= 6; ++s)
            bank->AppearanceSetStateImage(s, bars[s - 1]);
        bank->ControlDefineValue(0, 0, 8, 0);
        bank->ControlDefineValue(0, 0, 8, 1);
        // The bank has two parts with a range of 0 to 8 each, but the drag step moves just part 0.
        Add(bank, 0, 8, "drawbar bank");

        // The track runs from row 100 up to row 0, so low values sit at the bottom. The 100 pixels
        // match the range of 0 to 100, and a height of 101 holds both end rows.
        auto* fader =
            new OrganLinearControl(r, Place(50, 170, 10, 7, 101), 50, FloatPoint{3, 100}, FloatPoint{3, 0});
        fader->ControlDefineValue(70, 0, 100, 0);
        fader->AppearanceSetStateImage(2, "tok9_lin_04");
        Add(fader, 0, 100, "lit fader");

        auto* knob =
            new KnobWithCover(r, Place(31, 190, 10, 66, 58), 31, FloatPoint{33, 29}, 20, 225, 315, 0);
        knob->ControlDefineValue(0, 0, 10, 0);
        knob->AppearanceSetStateImage(0, "tok9_thumb_02");
        Add(knob, 0, 10, "ring knob");

        auto* vocoder =
            new VocoderPanelControl(r, Place(70, 10, 110, 208, 68), 70, ColorRgba(0, 255, 255, 255));
        vocoder->AppearanceSetStateImage(0, "zorv_graph_04");
        // The bars start as a staircase, 0, 5, 10 up to 95, all within the range.
        for (int32_t i = 0; i < 20; ++i)
            vocoder->ControlDefineValue(i * 5, 0, 100, i);
        vocoder->VocoderBarSetCount(20);
        Add(vocoder, 7, 100, "vocoder bars");

        // This view has no value to drag and is not passed to Add, so its drawing is timed in the
        // panel repaint alone.
        auto* mapping = new PanelLabelView(r, Place(80, 10, 190, 200, 50));
        mapping->AppearanceSetStateImage(0, "zorv_graph_05");
        float top[16], bottom[16];
        // The points are taken at the middle of sixteen equal steps: the first curve rises from
        // 0.03125 to 0.96875, and the second is its mirror image.
        for (int32_t i = 0; i < 16; ++i)
            top[i] = (float(i) + 0.5f) / 16.0f, bottom[i] = 1.0f - top[i];
        mapping->GraphSetLayerScaled(top, 16, 0);
        mapping->GraphSetLayerScaled(bottom, 16, 1);

        auto* pickups = new ClavinetPanelControl(r, Place(63, 230, 110, 137, 104), 63);
        for (int32_t i = 0; i < 4; ++i) {
            pickups->ControlDefineValue(20 * i, 0, 100, i);
            pickups->ControlSetValueText("40", i);
        }
        pickups->AppearanceSetStateImage(0, "rak5_graph_02");
        pickups->AppearanceSetStateImage(1, "rak5_graph_01");
        Add(pickups, 0, 100, "pickup editor");

        auto* arcs = new ClavinetMultiControl(r, Place(61, 380, 110, 58, 58), 61);
        for (int32_t i = 0; i < 4; ++i)
            arcs->ControlDefineValue(40, 0, 100, i);
        arcs->AppearanceSetStateImage(0, "rak5_button_06");
        arcs->AppearanceSetStateImage(1, "rak5_button_12");
        Add(arcs, 0, 100, "mirrored arcs");

        auto* slider = new SliderKind3(r, Place(90, 380, 200, 160, 15), 90);
        // The start and end of each part's track. Parts 0 and 1 travel 132 pixels for 132 values,
        // one pixel per unit, with part 1 shifted right by 12; part 2 travels 136.
        const float ends[3][2] = {{0, 132}, {12, 144}, {4, 140}};
        for (int32_t i = 0; i < 3; ++i) {
            // Part 1 starts at the top of its range and the other two at the bottom, so the outer
            // parts begin at opposite ends.
            slider->ControlDefineValue(i == 1 ? 132 : 0, 0, 132, i);
            slider->ValueControlSetTrack(FloatPoint{ends[i][0], 0}, FloatPoint{ends[i][1], 0},
                                         FloatPoint{0, 0}, i);
        }
        const char* keys[5] = {"rak5_thumb_04", "rak5_thumb_05", "rak5_thumb_07", "rak5_lin_04",
                               "rak5_lin_05"};
        for (int32_t s = 0; s < 5; ++s)
            slider->AppearanceSetStateImage(s, keys[s]);
        Add(slider, 2, 132, "centre-thumb slider");

        root->PluginRootCreateWindow(host);
        root->ViewShow(false);
        root->ViewOpen(true, true, true);
        gui::ProcessPendingEvents();
        // Prepares the background that each stepped control redraws from. BM_ControlDragStep calls
        // the draw method directly, without a window paint, so this is done once here, after the
        // panel has been opened.
        for (Step& s : steps)
            s.control->ControlBuildBackgroundImage();
    }
    ~Panel() {
        root.reset();
        if (host) gui::DestroyWindow(host);
    }
    void Add(Control* c, int32_t id, int32_t top, const char* name) {
        steps.push_back(Step{c, id, top, name});
    }

    // One benchmark entry: the control, which is not owned, the index of the part to move, the
    // highest value to reach and the label for the report.
    struct Step {
        Control* control;
        int32_t id, top;
        const char* name;
    };
    bool ok = false;
    gui::HWND host = nullptr;
    std::unique_ptr<PluginPanelRoot> root;
    std::vector<Step> steps;
};

// Built on the first call, not at program start, so a run limited to the QPainter benchmark opens
// no window.
Panel& ThePanel() {
    static Panel panel;
    return panel;
}

void BM_ControlDragStep(benchmark::State& state) {
    Panel& panel = ThePanel();
    if (!panel.ok) {
        state.SkipWithError("no display");
        return;
    }
    Panel::Step& s = panel.steps[size_t(state.range(0))];
    Control& c = *s.control;
    FloatRect content;
    c.ViewGetContentRect(content);
    // The right and bottom edges serve as width and height, which relies on a content rectangle
    // that starts at 0, 0.
    RefPtr<GImage> target =
        GImageCreateSized(int32_t(content.right), int32_t(content.bottom), ImageFormat::Bgra32);
    RefPtr<DrawPort> port = GfxPortOpenOffscreen(target);
    int32_t v = 0;
    for (auto _ : state) {
        // Counts up to the top value and wraps to 0: with a top of 8 the values go 1, 2, up to 8,
        // then 0. Consecutive steps therefore always differ.
        v = v + 1 > s.top ? 0 : v + 1;
        c.ControlSetValueFromUser(v, false, false, false, s.id, kGestureDrag);
        c.ViewOnDrawContent(port.get());
        benchmark::DoNotOptimize(target->pixels);
    }
    state.SetLabel(s.name);
}
BENCHMARK(BM_ControlDragStep)->DenseRange(0, 6)->Unit(benchmark::kMicrosecond);

// QPainter: the control's background copy, then its images composed over it, the size of each
// control above (drawbars: six images per bar; the bars, dashes and arcs as filled shapes).
void BM_QtControlDragStep(benchmark::State& state) {
    struct Look {
        int w, h, images, shapes;
    };
    // One row per Add call in Panel, in the same order and with the control's size. A control
    // added there needs a row here and a wider DenseRange on both benchmarks.
    const Look looks[7] = {{64, 90, 12, 0},   {7, 101, 2, 2}, {66, 58, 2, 0}, {208, 68, 1, 20 * 35},
                           {137, 104, 2, 10}, {58, 58, 2, 4}, {160, 15, 5, 0}};
    const Look& k = looks[state.range(0)];
    QImage back(k.w, k.h, QImage::Format_ARGB32_Premultiplied);
    back.fill(QColor(210, 210, 200));
    // Capped at 20 x 30 pixels but never larger than the control: the 7 x 101 fader gets a 7 x 30
    // sprite.
    QImage sprite(std::min(k.w, 20), std::min(k.h, 30), QImage::Format_ARGB32_Premultiplied);
    sprite.fill(QColor(160, 110, 60, 230));
    int v = 0;
    for (auto _ : state) {
        v = (v + 1) % 8;
        QImage work = back.copy();
        QPainter p(&work);
        for (int i = 0; i < k.images; ++i)
            p.drawImage((i * 7 + v) % k.w, 0, sprite);
        p.setPen(QColor(0, 255, 255));
        for (int i = 0; i < k.shapes; ++i)
            p.drawLine(i % k.w, (i * 2) % k.h, i % k.w + 2, (i * 2) % k.h);
        p.end();
        benchmark::DoNotOptimize(work.constBits());
    }
}
BENCHMARK(BM_QtControlDragStep)->DenseRange(0, 6)->Unit(benchmark::kMicrosecond);

void BM_TestPanelRepaint(benchmark::State& state) {
    Panel& panel = ThePanel();
    if (!panel.ok) {
        state.SkipWithError("no display");
        return;
    }
    gui::HWND w = panel.root->Window();
    for (auto _ : state) {
        // Marks the whole window as dirty, and UpdateWindow then paints it at once, so each
        // iteration is one full repaint and the requests cannot merge.
        gui::InvalidateRect(w, nullptr, false);
        gui::UpdateWindow(w);
    }
    // The rate divides iterations / 60 by the elapsed seconds, and the inversion turns that into
    // the part of a frame used by one repaint. A repaint of 1.67 ms gives about 0.1, and a value
    // above 1 would miss 60 Hz.
    state.counters["frame_share"] = benchmark::Counter(
        double(state.iterations()) / 60.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TestPanelRepaint)->Unit(benchmark::kMillisecond);

} // namespace
