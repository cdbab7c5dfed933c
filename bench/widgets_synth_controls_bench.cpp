// The mono-synth, poly-synth and sampler controls: one drag step of each (the value change and the
// control's offscreen redraw from its captured background) beside QPainter composing images of the
// same sizes into a QImage, and one frame of the quarter turn (the wheel and children drawn into the
// turned picture, the background captured, the picture rotated and composed) against the 16.7 ms of
// a 60 Hz frame (the counter frame_share).
#include "graphics/image_cache.h"
#include "graphics/image_registry.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "versus_qt.h"
#include "widgets/core/panel_root.h"
#include "widgets/core/view_placement.h"
#include "widgets/instruments/arc_controls.h"
#include "widgets/instruments/covered_knob.h"
#include "widgets/instruments/quarter_turn.h"
#include "widgets/instruments/sampler_slider.h"
#include "widgets/instruments/vector_controls.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace mizar::graphics;
using namespace mizar::widgets;
namespace gui = mizar::gui;

namespace {

RefPtr<GImage> Named(const char* name, int32_t w, int32_t h, Color c) {
    RefPtr<GImage> im = GImageCreateSized(w, h, ImageFormat::Bgra32);
    GImageFill(*im, c, ChannelMask::All);
    im->SetName(name);
    GImageCacheInsert(im.get());
    return im;
}

// One row of the image table: the cache name a control asks for, the size and the fill colour.
struct Key {
    const char* name;
    int32_t w, h;
    Color c;
};

// Stand-alone solid pictures for the controls built in Panel. Several sizes equal the placement of
// their control, such as 40 x 88 for the arc slider and 580-wide strip parts taken from a 604-wide
// image.
const Key kKeys[] = {
    {"vj1_rad_01", 40, 88, ColorRgba(255, 140, 0, 200)},
    {"vj1_rad_02", 88, 64, ColorRgba(255, 140, 0, 200)},
    {"vj1_thumb_02", 9, 9, ColorRgb(255, 255, 255)},
    {"vj1_thumb_03", 20, 10, ColorRgb(255, 0, 0)},
    {"vj1_thumb_04", 20, 10, ColorRgb(0, 0, 255)},
    {"vj1_vert_04", 68, 140, ColorRgb(0, 200, 0)},
    {"vj1_rad_07", 77, 154, ColorRgba(0, 150, 160, 255)},
    {"vj2_rad_05", 44, 44, ColorRgb(90, 90, 110)},
    {"vj2_rad_06", 76, 76, ColorRgba(0, 255, 120, 200)},
    {"vj2_rad_10", 50, 50, ColorRgb(90, 90, 100)},
    {"vj2_rad_11", 50, 50, ColorRgba(255, 140, 0, 200)},
    {"vj2_thumb_01", 7, 7, ColorRgb(255, 255, 0)},
    {"vj2_graph_01", 65, 75, ColorRgb(40, 60, 90)},
    {"vj2_button_09", 15, 15, ColorRgb(120, 120, 140)},
    {"vj2_vector_s", 9, 6, ColorRgb(255, 0, 0)},
    {"vj2_vector_l", 9, 6, ColorRgb(0, 0, 255)},
    {"vj2_vector_02", 604, 5, ColorRgb(0, 160, 0)},
    {"vj2_wheel_03", 200, 200, ColorRgba(50, 50, 60, 255)},
    {"vj2_thumb_04", 12, 8, ColorRgb(255, 0, 0)},
    {"vj2_thumb_05", 12, 8, ColorRgb(0, 0, 255)},
    {"vj2_vert_02", 24, 80, ColorRgb(0, 200, 200)},
};

// Runs once and keeps a reference to every image, so later calls cost nothing and the pictures
// outlive each control that looks them up.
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

// A one-frame strip straight from an image put into the cache.
FrameStrip Strip(int32_t size, Color c) {
    // Wraps a solid square in a layer, stores the layer in the shared cache and returns a strip
    // that refers to it by key alone.
    ImageLayerCache& cache = ImageCache();
    auto layer = std::make_unique<ImageLayer>();
    RefPtr<GImage> im = GImageCreateSized(size, size, ImageFormat::Bgra32);
    GImageFill(*im, c, ChannelMask::All);
    layer->AddItem(ImageLayerItem(im));
    // Advancing the cache's own counter gives each strip a new serial, so two strips never share
    // an entry.
    const uint32_t serial = ++cache.counter;
    CacheKey key(serial, 0x7e570000u + serial);
    // The flag has to be set before the next lines, because both the cache entry and the strip
    // receive this key.
    key.flags = CacheKeyFlags::InMemory;
    // Ownership of the layer moves into the cache here; the strip holds no image itself and
    // depends on this entry staying in place.
    cache.entries[key.serial] = ImageCacheEntry{key, std::move(layer)};
    FrameStrip s;
    s.frames.push_back(key);
    s.currentFrame = 0;
    return s;
}

class Backdrop : public View {
public:
    using View::View;
    void ViewOnDrawContent(DrawPort* port) override {
        port->SetPaintColor(ColorRgb(200, 200, 205));
        port->FillRect(FloatRect{0, 0, Width(), Height()});
    }
};

// Fixes the trailing placement arguments that all these views share, leaving only the number and
// the rectangle to vary.
ViewPlacement Place(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h) {
    ViewPlacement p;
    return MakeViewPlacement(p, id, x, y, w, h, 1, 1, 1, 1, 0, 0);
}

constexpr int32_t kPanelW = 600, kPanelH = 440;

// One window with all nine measured controls and the turning view. Each Add call records how to
// drive a control, and the order of those calls is the index that the benchmarks use.
struct Panel {
    Panel() {
        static char arg0[] = "bench";
        static char* argv[] = {arg0, nullptr};
        ok = gui::GuiStartup(1, argv);
        // Without a display nothing is built: the root stays null and steps stays empty, so
        // callers must check ok before indexing.
        if (!ok) return;
        // The pictures have to be in the cache before the controls below are given their names.
        Images();
        if (!gui::IsWindowClassRegistered("SynthBenchHost"))
            gui::RegisterWindowClass({"SynthBenchHost", 0, gui::DefWindowProc, 0, nullptr});
        host = gui::CreateWindowEx(0, "SynthBenchHost", "host", gui::WS_POPUP | gui::WS_VISIBLE, 0, 0,
                                   kPanelW, kPanelH, nullptr, 0, nullptr);
        ViewPlacement p;
        root.reset(PluginPanelRoot::PluginRootCreate(
            MakeViewPlacement(p, 1, 0, 0, kPanelW, kPanelH, 1, 1, 0, 0, 0, 0)));
        View* r = root.get();
        new Backdrop(r, Place(2, 0, 0, kPanelW, kPanelH));

        auto* arc =
            new SynthPanelControl(r, Place(10, 20, 30, 40, 88), 10, FloatPoint{70, 44}, 69, 214, 144, false);
        arc->ControlDefineValue(63, 0, 127, 0);
        arc->ControlSetImageSlot3("vj1_rad_01");
        arc->thumb = Strip(14, ColorRgb(255, 0, 0));
        // The top passed to Add repeats the upper limit given to ControlDefineValue, so the timed
        // loop sweeps the control's full range.
        Add(arc, 0, 127, "arc slider");

        auto* knob =
            new SynthPanelControl2(r, Place(11, 70, 30, 88, 64), 11, FloatPoint{44, 32}, 28, 225, -45, true);
        knob->ControlDefineValue(1, 0, 10, 0);
        knob->AppearanceSetStateImage(0, "vj1_thumb_02");
        knob->AppearanceSetStateImage(1, "vj1_rad_02");
        Add(knob, 0, 10, "arc knob");

        auto* range = new SynthPanelControl3(r, Place(12, 165, 10, 68, 140), 12, FloatPoint{34, 24},
                                             FloatPoint{34, 123}, FloatPoint{34, 24}, FloatPoint{34, 123});
        const char* rangeKeys[3] = {"vj1_thumb_03", "vj1_thumb_04", "vj1_vert_04"};
        for (int32_t s = 0; s < 3; ++s)
            range->AppearanceSetStateImage(s, rangeKeys[s]);
        Add(range, 0, 127, "two-thumb slider");

        auto* arcRange = new SynthPanelControl4(r, Place(13, 240, 10, 77, 154), 13, FloatPoint{-73, 77}, 120,
                                                31, -31, false);
        arcRange->AppearanceSetStateImage(2, "vj1_rad_07");
        arcRange->SynthPanelControl4SetPointer(Strip(16, ColorRgb(255, 255, 0)), 0);
        arcRange->SynthPanelControl4SetPointer(Strip(16, ColorRgb(255, 0, 255)), 1);
        Add(arcRange, 0, 127, "two-pointer arc");

        auto* covered =
            new CoveredKnob(r, Place(14, 325, 10, 76, 76), 14, FloatPoint{37.5f, 30}, 20, 270, -70, 0);
        covered->ControlDefineValue(3, 0, 20, 0);
        covered->ControlSetValueText("12-34", 1);
        covered->CoveredKnobSetSplit(120, 5);
        covered->AppearanceSetStateImage(0, "vj2_rad_05");
        covered->AppearanceSetStateImage(1, "vj2_rad_06");
        Add(covered, 0, 20, "covered knob");

        auto* ring =
            new PolySynthControl(r, Place(15, 410, 10, 50, 50), 15, FloatPoint{25, 25}, 10, 225, -45, 0);
        ring->ControlDefineValue(70, 0, 100, 0);
        ring->AppearanceSetStateImage(0, "vj2_thumb_01");
        ring->AppearanceSetStateImage(1, "vj2_rad_10");
        ring->AppearanceSetStateImage(2, "vj2_rad_11");
        Add(ring, 0, 100, "ring knob");

        auto* pad = new RouterControl(r, Place(16, 470, 10, 65, 75), 16, FloatPoint{60, 4}, FloatPoint{4, 37},
                                      FloatPoint{60, 70});
        pad->AppearanceSetStateImage(0, "vj2_graph_01");
        pad->ControlDefineValue(0, 0, 127, 0);
        pad->ControlDefineValue(0, 0, 127, 1);
        Add(pad, 0, 127, "vector pad");

        auto* sampler =
            new SamplerPanelSlider(r, Place(17, 545, 10, 24, 80), 17, FloatPoint{12, 7}, FloatPoint{12, 69},
                                   FloatPoint{12, 7}, FloatPoint{12, 69}, FloatPoint{0, 0});
        sampler->ControlSetImageSlot2(0, "vj2_thumb_04");
        sampler->ControlSetImageSlot2(1, "vj2_thumb_05");
        sampler->ControlSetImageSlot2(2, "vj2_vert_02");
        sampler->ControlDefineValue(127, 0, 127, 0);
        Add(sampler, 1, 127, "sampler slider");

        auto* strip = new RouterControl2(r, Place(179, 10, 380, 580, 54), 19);
        const char* stripKeys[4] = {"vj2_button_09", "vj2_vector_s", "vj2_vector_l", "vj2_vector_02"};
        for (int32_t s = 0; s < 4; ++s)
            strip->AppearanceSetStateImage(s, stripKeys[s]);
        // Eight points give indexes 0 to 7, which is why the strip is recorded with a top of 7.
        for (int32_t i = 0; i < 8; ++i)
            strip->RouterControl2AppendPoint(new StripPoint);
        strip->ControlDefineValue(0, -1, 10, 1);
        strip->ControlDefineValue(7, -1, 10, 2);
        strip->ControlDefineValue(3, 0, 3, 5);
        Add(strip, 0, 7, "point strip");

        // Not added to steps: the turn has its own benchmark, which reaches the view through this
        // pointer.
        turn = new QuarterTurnView(r, Place(176, 10, 170, 200, 200));
        turn->AppearanceSetStateImage(0, "vj2_wheel_03");
        // Builds a knob as a child of the turning view rather than of the root, so that drawing
        // the turn includes drawing it.
        auto linked = [&](int32_t id, int32_t x, int32_t y) {
            auto* k =
                new ToggleControl(turn, Place(id, x, y, 50, 50), id, FloatPoint{25, 25}, 17, 225, -45, 0);
            k->ControlDefineValue(40, 0, 100, 0);
            k->AppearanceSetStateImage(0, "vj2_thumb_01");
            k->AppearanceSetStateImage(2, "vj2_rad_11");
            return k;
        };
        View* v1 = linked(30, 75, 2);
        View* v2 = linked(31, 148, 75);
        View* v3 = linked(32, 75, 75);
        View* v4 = linked(33, 75, 75);
        // Six further children add drawing load but are not handed to the view as linked; only the
        // first four are.
        for (int32_t i = 0; i < 6; ++i)
            linked(40 + i, 10 + 30 * i, 150);
        turn->QuarterTurnViewSetLinkedViews(v1, v2, v3, v4);

        // The window is created after the whole tree exists, then the tree is opened and the
        // queued events are drained.
        root->PluginRootCreateWindow(host);
        root->ViewShow(false);
        root->ViewOpen(true, true, true);
        gui::ProcessPendingEvents();
        // Background capture comes last, once the views behind each control exist and the tree is
        // open. Doing it here keeps that initial capture out of the timed steps.
        for (Step& s : steps)
            s.control->ControlBuildBackgroundImage();
    }
    ~Panel() {
        // Tears down the controls and their window before the parent host goes.
        root.reset();
        if (host) gui::DestroyWindow(host);
    }
    void Add(Control* c, int32_t id, int32_t top, const char* name) {
        steps.push_back(Step{c, id, top, name});
    }

    // The id and top are what a benchmark passes to ControlSetValueFromUser: which value to change
    // and the highest number to reach before wrapping to 0.
    struct Step {
        Control* control;
        int32_t id, top;
        const char* name;
    };
    bool ok = false;
    gui::HWND host = nullptr;
    std::unique_ptr<PluginPanelRoot> root;
    std::vector<Step> steps;
    // Owned by the view tree, not by this pointer.
    QuarterTurnView* turn = nullptr;
};

// All benchmarks share one panel, built on the first call. Control values therefore carry over
// from one benchmark to the next, and a failed start is not retried.
Panel& ThePanel() {
    static Panel panel;
    return panel;
}

// Has to equal both the number of Add calls and the rows in the QtLook table, since one benchmark
// argument indexes both.
constexpr int32_t kControls = 9;

void BM_SynthControlDragStep(benchmark::State& state) {
    Panel& panel = ThePanel();
    if (!panel.ok) {
        state.SkipWithError("no display");
        return;
    }
    Panel::Step& s = panel.steps[size_t(state.range(0))];
    Control& c = *s.control;
    FloatRect content;
    c.ViewGetContentRect(content);
    // The target reaches from the origin to the content's far corner, so the control draws at its
    // own coordinates. Drawing goes to this image only, and no window update is timed.
    RefPtr<GImage> target =
        GImageCreateSized(int32_t(content.right), int32_t(content.bottom), ImageFormat::Bgra32);
    RefPtr<DrawPort> port = GfxPortOpenOffscreen(target);
    int32_t v = 0;
    for (auto _ : state) {
        // Counts up to top and wraps to 0, so consecutive steps always ask for a different value.
        // With a top of 10 the sequence is 1, 2 and so on to 10, then 0.
        v = v + 1 > s.top ? 0 : v + 1;
        c.ControlSetValueFromUser(v, false, false, false, s.id, kGestureDrag);
        // Drawing directly after the value change puts both halves of a drag step into the same
        // iteration.
        c.ViewOnDrawContent(port.get());
        benchmark::DoNotOptimize(target->pixels);
    }
    state.SetLabel(s.name);
}
BENCHMARK(BM_SynthControlDragStep)->DenseRange(0, kControls - 1)->Unit(benchmark::kMicrosecond);

// QPainter over the same sizes: the background copy, the arc or ring image, and the thumbs.
struct QtLook {
    struct Look {
        // Images counts the full-size layer as well as the sprites: 5 means one layer and four
        // sprites.
        int w, h, images;
        const char* name;
    };
    explicit QtLook(int64_t which) {
        // Rows follow the order of the Add calls in Panel, so the same argument selects matching
        // controls on both sides. Reordering one list without the other would pair unrelated
        // figures.
        static const Look looks[kControls] = {
            {40, 88, 2, "arc slider"},       {88, 64, 2, "arc knob"},       {68, 140, 5, "two-thumb slider"},
            {77, 154, 3, "two-pointer arc"}, {76, 76, 3, "covered knob"},   {50, 50, 3, "ring knob"},
            {65, 75, 1, "vector pad"},       {24, 80, 4, "sampler slider"}, {580, 54, 19, "point strip"}};
        k = looks[which];
        back = QImage(k.w, k.h, QImage::Format_ARGB32_Premultiplied);
        back.fill(QColor(200, 200, 205));
        layer = QImage(k.w, k.h, QImage::Format_ARGB32_Premultiplied);
        layer.fill(QColor(255, 140, 0, 200));
        sprite.fill(QColor(255, 0, 0));
    }
    void Step() {
        v = (v + 1) % 16;
        // A deep copy on every step stands for restoring the captured background, and keeps the
        // back image unpainted for the next one.
        QImage work = back.copy();
        QPainter p(&work);
        p.drawImage(0, 0, layer);
        // Sprites are spread by 13 pixels each and move with v, wrapped to the image size. For a
        // width of 68, i = 2 and v = 3 give x = 29 and y = 3; those near an edge are clipped.
        for (int i = 1; i < k.images; ++i)
            p.drawImage((i * 13 + v) % k.w, v % k.h, sprite);
        // Ends painting before the pixels are read on the next line.
        p.end();
        benchmark::DoNotOptimize(work.constBits());
    }
    Look k;
    QImage back, layer, sprite{12, 12, QImage::Format_ARGB32_Premultiplied};
    int v = 0;
};

void BM_QtSynthControlDragStep(benchmark::State& state) {
    QtLook qt(state.range(0));
    for (auto _ : state)
        qt.Step();
    state.SetLabel(qt.k.name);
}
BENCHMARK(BM_QtSynthControlDragStep)->DenseRange(0, kControls - 1)->Unit(benchmark::kMicrosecond);

// Each control's step and its QPainter peer alternating in rounds.
void BM_SynthControlDragStepVersusQt(benchmark::State& state) {
    Panel& panel = ThePanel();
    if (!panel.ok) {
        state.SkipWithError("no display");
        return;
    }
    // The argument picks the control here and its QPainter counterpart below.
    Panel::Step& s = panel.steps[size_t(state.range(0))];
    Control& c = *s.control;
    FloatRect content;
    c.ViewGetContentRect(content);
    RefPtr<GImage> target =
        GImageCreateSized(int32_t(content.right), int32_t(content.bottom), ImageFormat::Bgra32);
    RefPtr<DrawPort> port = GfxPortOpenOffscreen(target);
    // Kept outside the callable so that the value sequence continues from one round to the next
    // instead of restarting.
    int32_t v = 0;
    QtLook qt(state.range(0));
    // Both sides draw into memory images only, so neither includes the cost of showing pixels in a
    // window.
    mizar::bench::Alternate(
        state,
        [&] {
            v = v + 1 > s.top ? 0 : v + 1;
            c.ControlSetValueFromUser(v, false, false, false, s.id, kGestureDrag);
            c.ViewOnDrawContent(port.get());
            benchmark::DoNotOptimize(target->pixels);
        },
        [&] { qt.Step(); });
    state.SetLabel(s.name);
}
BENCHMARK(BM_SynthControlDragStepVersusQt)->DenseRange(0, kControls - 1)->Unit(benchmark::kMicrosecond);

// One heartbeat of a running turn: the step (picture, children moved and drawn into it) and the
// view drawn into the panel image (capture, rotation, composition, then the children).
void BM_QuarterTurnFrame(benchmark::State& state) {
    Panel& panel = ThePanel();
    if (!panel.ok) {
        state.SkipWithError("no display");
        return;
    }
    QuarterTurnView& q = *panel.turn;
    // The target has the size of the whole panel, because the view is drawn at its place within
    // the panel rather than at the origin.
    RefPtr<GImage> target = GImageCreateSized(kPanelW, kPanelH, ImageFormat::Bgra32);
    RefPtr<DrawPort> port = GfxPortOpenOffscreen(target);
    q.userWord = 1;
    float t = 0;
    for (auto _ : state) {
        // Progress rises by 0.05 and starts again at 0.05 once it has reached 0.95, so each frame
        // has a new angle and progress never returns to 0.
        t = t >= 0.95f ? 0.05f : t + 0.05f;
        q.progress = t;
        // The step prepares the turned picture for the progress just set, and the draw then uses
        // it, so the order matters.
        q.QuarterTurnStep();
        q.ViewDraw(port.get());
        benchmark::DoNotOptimize(target->pixels);
    }
    // The inverted rate is elapsed time divided by iterations over 60, which is the fraction of a
    // 60 Hz frame that one pass takes: 2 ms gives 0.12, and a value above 1 misses the frame.
    state.counters["frame_share"] = benchmark::Counter(
        double(state.iterations()) / 60.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_QuarterTurnFrame)->Unit(benchmark::kMicrosecond);

} // namespace
