// The "TOK9" and "RAK5" panels on the instrument test host: one frame of the organ's lid slide
// (the background, lid and rotor snapshots composed and drawn into the window) and one frame of
// the plucked keyboard's fold (its snapshots drawn and the window resized with the section), each
// against the 16.7 ms of a 60 Hz frame (the counter frame_share), beside QPainter composing the
// same images; and the organ's 22 preset previews redrawn after a settings load (µs).
#include "graphics/image_registry.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "plugins/instruments/host/instrument_host.h"
#include "plugins/instruments/organ_panel.h"
#include "plugins/instruments/plucked_keyboard_panel.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace mizar::graphics;
using namespace mizar::plugins;
namespace gui = mizar::gui;

namespace {

struct Key {
    const char* name;
    int32_t w, h;
};

// Every key the two panels load, at the sizes of the test placeholders; sheets as whole images.
const Key kKeys[] = {
    {"tok9_back_01", 712, 448},   {"tok9_back_02", 667, 259},   {"tok9_back_03", 231, 55},
    {"tok9_button_01", 30, 18},   {"tok9_button_02", 23, 30},   {"tok9_button_03", 23, 15},
    {"tok9_button_04", 23, 15},   {"tok9_button_06", 12, 12},   {"tok9_button_08", 124, 12},
    {"tok9_button_09", 12, 12},   {"tok9_button_10", 40, 14},   {"tok9_button_11", 60, 14},
    {"tok9_drawbar_01", 17, 90},  {"tok9_drawbar_02", 17, 12},  {"tok9_drawbar_03", 17, 12},
    {"tok9_drawbar_04", 164, 10}, {"tok9_drawbar_05", 164, 90}, {"tok9_drawbar_06", 17, 12},
    {"tok9_lin_01", 89, 10},      {"tok9_lin_02", 89, 10},      {"tok9_lin_03", 12, 65},
    {"tok9_lin_04", 12, 65},      {"tok9_lin_05", 53, 13},      {"tok9_thumb_01", 7, 6},
    {"tok9_thumb_02", 58, 58},    {"tok9_thumb_03", 5, 5},      {"tok9_rad_01", 34, 34},
    {"tok9_rad_02", 36, 30},      {"tok9_rad_03", 66, 58},      {"tok9_rad_04", 34, 34},
    {"rak5_back_01", 21, 325},    {"rak5_back_02", 538, 25},    {"rak5_back_03", 21, 325},
    {"rak5_back_04", 538, 143},   {"rak5_back_05", 538, 155},   {"rak5_back_06", 64, 126},
    {"rak5_back_07", 64, 126},    {"rak5_back_08", 64, 126},    {"rak5_button_01", 33, 12},
    {"rak5_button_02", 30, 14},   {"rak5_button_03", 19, 14},   {"rak5_button_04", 25, 12},
    {"rak5_button_05", 33, 12},   {"rak5_button_06", 9, 9},     {"rak5_button_12", 9, 9},
    {"rak5_graph_01", 9, 9},      {"rak5_graph_02", 9, 9},      {"rak5_lin_01", 89, 10},
    {"rak5_lin_02", 89, 10},      {"rak5_lin_03", 16, 67},      {"rak5_thumb_01", 7, 6},
    {"rak5_thumb_02", 6, 6},      {"rak5_thumb_03", 5, 5},      {"rak5_rad_01", 34, 34},
    {"rak5_rad_02", 54, 53},
};

// The work sits in the initialiser of a static, so it runs on the first call and later calls cost
// nothing. It must come before a panel is opened, as the panels look their images up by these
// keys.
void KeyboardImages() {
    static bool made = [] {
        GfxBuildGammaTable();
        uint8_t shade = 40;
        for (const Key& k : kKeys) {
            RefPtr<GImage> im = GImageCreateSized(k.w, k.h, ImageFormat::Bgra32);
            GImageFill(*im, ColorRgba(shade, uint8_t(shade / 2 + 30), 90, 255), ChannelMask::All);
            // The arithmetic wraps at 256, so neighbouring images differ in colour: 40, 77, 114,
            // 151, 188, 225, then 262 becomes 6.
            shade = uint8_t(shade + 37);
            // The name is set before the insert so that the image enters the cache under its key.
            im->SetName(k.name);
            GImageCacheInsert(im.get());
            // Holds a reference to each image until the process ends, so the images do not depend
            // on the cache to stay alive.
            static std::vector<RefPtr<GImage>> kept;
            kept.push_back(im);
        }
        return true;
    }();
    (void)made;
}

gui::HWND HostWindow(int32_t w, int32_t h) {
    // Both panels get their window here; the check lets the second call reuse the class that the
    // first one registered.
    if (!gui::IsWindowClassRegistered("KeyboardBenchHost"))
        gui::RegisterWindowClass({"KeyboardBenchHost", 0, gui::DefWindowProc, 0, nullptr});
    return gui::CreateWindowEx(0, "KeyboardBenchHost", "panel", gui::WS_POPUP | gui::WS_VISIBLE, 0, 0, w, h,
                               nullptr, 0, nullptr);
}

// Startup is tried once and its result remembered. The arguments are static too, so the pointers
// handed over stay valid after the call. On failure no images are made, and both panel structs
// keep ok false.
bool Started() {
    static char arg0[] = "bench";
    static char* argv[] = {arg0, nullptr};
    static bool ok = gui::GuiStartup(1, argv);
    if (ok) KeyboardImages();
    return ok;
}

struct Tok9 {
    Tok9() {
        if (!Started()) return;
        host = std::make_unique<instruments::host::InstrumentHost>(
            instruments::kTonewheelOrganId, 44100, 128, 2, new instruments::TonewheelOrganPlugin());
        organ = static_cast<instruments::TonewheelOrganPlugin*>(&host->Plugin());
        panel = std::make_unique<TonewheelOrganPanel>(*organ);
        window = HostWindow(instruments::kOrganPanelWidth, instruments::kOrganPanelHeight);
        ok = panel->PanelPluginOpenEditor(window, 0) == kPanelOpened;
        // Handles the events that opening the window left behind, so they do not fall into the
        // first timed frame.
        gui::ProcessPendingEvents();
    }
    bool ok = false;
    std::unique_ptr<instruments::host::InstrumentHost> host;
    instruments::TonewheelOrganPlugin* organ = nullptr;
    // Declared after host, so it is destroyed first: the panel was built on the plugin that it
    // reaches through the host.
    std::unique_ptr<TonewheelOrganPanel> panel;
    gui::HWND window = nullptr;
};

struct Rak5 {
    Rak5() {
        if (!Started()) return;
        host = std::make_unique<instruments::host::InstrumentHost>(
            instruments::kPluckedKeyboardId, 44100, 512, 2, new instruments::PluckedKeyboardPlugin());
        keyboard = static_cast<instruments::PluckedKeyboardPlugin*>(&host->Plugin());
        panel = std::make_unique<PluckedKeyboardPanel>(*keyboard);
        window = HostWindow(kPluckedPanelWidth, kPluckedPanelHeight);
        ok = panel->PanelPluginOpenEditor(window, 0) == kPanelOpened;
        gui::ProcessPendingEvents();
    }
    bool ok = false;
    std::unique_ptr<instruments::host::InstrumentHost> host;
    instruments::PluckedKeyboardPlugin* keyboard = nullptr;
    std::unique_ptr<PluckedKeyboardPanel> panel;
    gui::HWND window = nullptr;
};

// Built on first use and shared by the lid and preview benchmarks, so whatever one does to the
// panel is what the next one finds.
Tok9& TheTok9() {
    static Tok9 t;
    return t;
}
Rak5& TheRak5() {
    static Rak5 r;
    return r;
}

void FrameShare(benchmark::State& state) {
    // Dividing the iterations by 60 and inverting the rate gives time per frame over 1/60 s: a
    // frame of 1.67 ms shows as about 0.1, and a value above 1 misses 60 Hz.
    state.counters["frame_share"] = benchmark::Counter(
        double(state.iterations()) / 60.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Tok9LidFrame(benchmark::State& state) {
    Tok9& t = TheTok9();
    // The order matters: when the panel did not open, ok is false and the slide is never asked to
    // start through a null pointer.
    if (!t.ok || !t.panel->OrganLidSlideStart(1)) {
        state.SkipWithError("no panel");
        return;
    }
    float p = 0.0f;
    for (auto _ : state) {
        t.panel->OrganLidSlideStep(1, p);
        // Runs from 0 to about 1.02 in steps of 0.03 and then starts again, so long runs average
        // over the whole slide and not over one position.
        p = p >= 1.0f ? 0.0f : p + 0.03f;
    }
    t.panel->OrganLidSlideEnd(0);
    FrameShare(state);
}
BENCHMARK(BM_Tok9LidFrame)->Unit(benchmark::kMillisecond);

// QPainter: the background, the lid and the rotor box composed and drawn once.
void BM_QtLidFrame(benchmark::State& state) {
    // The sizes are those of tok9_back_01, tok9_back_02 and tok9_back_03 in kKeys, so both sides
    // handle the same number of pixels per image.
    QImage background(712, 448, QImage::Format_ARGB32_Premultiplied),
        lid(667, 259, QImage::Format_ARGB32_Premultiplied),
        rotor(231, 55, QImage::Format_ARGB32_Premultiplied),
        composite(712, 448, QImage::Format_ARGB32_Premultiplied),
        window(712, 448, QImage::Format_ARGB32_Premultiplied);
    background.fill(QColor(40, 40, 40));
    lid.fill(QColor(96, 52, 24));
    rotor.fill(QColor(40, 44, 50));
    int y = 188;
    for (auto _ : state) {
        QPainter c(&composite);
        c.drawImage(0, 0, background);
        c.drawImage(24, y, lid);
        c.drawImage(420, y + 35, rotor);
        // The painter has to finish with the composite before that image serves as the source of
        // the second draw.
        c.end();
        QPainter w(&window);
        w.drawImage(0, 0, composite);
        w.end();
        // The lid moves down 8 pixels a frame, from 188 to 452. At 188 it ends at row 447, just
        // inside the 448 rows; at 452 it lies wholly below them, so frames get cheaper along the
        // way.
        y = y >= 445 ? 188 : y + 8;
        benchmark::DoNotOptimize(window.constBits());
    }
    FrameShare(state);
}
BENCHMARK(BM_QtLidFrame)->Unit(benchmark::kMillisecond);

void BM_Rak5FoldFrame(benchmark::State& state) {
    Rak5& r = TheRak5();
    if (!r.ok || !r.panel->PluckedKeyboardSectionStart(0)) {
        state.SkipWithError("no panel");
        return;
    }
    float t = 0.0f;
    for (auto _ : state) {
        r.panel->PluckedKeyboardSectionStep(0, t);
        t = t >= 1.0f ? 0.0f : t + 0.03f;
    }
    r.panel->PluckedKeyboardSectionFinish(1);
    FrameShare(state);
}
BENCHMARK(BM_Rak5FoldFrame)->Unit(benchmark::kMillisecond);

// QPainter: the lower section and the two strips drawn at the section's place.
void BM_QtFoldFrame(benchmark::State& state) {
    // The width of 580 is the 538 of the section plus a 21 pixel strip on each side, which puts
    // the right strip at 559.
    QImage lower(538, 155, QImage::Format_ARGB32_Premultiplied),
        strip(21, 325, QImage::Format_ARGB32_Premultiplied),
        window(580, 323, QImage::Format_ARGB32_Premultiplied);
    lower.fill(QColor(210, 200, 180));
    strip.fill(QColor(20, 20, 24));
    int y = 168;
    for (auto _ : state) {
        QPainter w(&window);
        w.drawImage(21, y, lower);
        w.drawImage(0, 0, strip);
        w.drawImage(559, 0, strip);
        w.end();
        // The section moves up 4 pixels a frame, from 168, where its 155 rows end exactly at the
        // window's 323, to 24, and then starts again.
        y = y <= 25 ? 168 : y - 4;
        benchmark::DoNotOptimize(window.constBits());
    }
    FrameShare(state);
}
BENCHMARK(BM_QtFoldFrame)->Unit(benchmark::kMillisecond);

// The 22 previews redrawn with the registrations a settings load staged.
void BM_Tok9PreviewRedraws(benchmark::State& state) {
    Tok9& t = TheTok9();
    if (!t.ok) {
        state.SkipWithError("no panel");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(t.panel->OrganRefreshPreviews(true));
}
BENCHMARK(BM_Tok9PreviewRedraws)->Unit(benchmark::kMicrosecond);

// QPainter: 22 keys of 23 x 30 with nine level lines each.
void BM_QtPreviewRedraws(benchmark::State& state) {
    QImage key(23, 30, QImage::Format_ARGB32_Premultiplied),
        window(712, 448, QImage::Format_ARGB32_Premultiplied);
    key.fill(QColor(230, 226, 210));
    for (auto _ : state) {
        QPainter w(&window);
        w.setPen(QColor(0, 0, 0, 128));
        for (int k = 0; k < 22; ++k) {
            // Two groups of eleven keys at a pitch of 12: key 0 is at 168, key 10 at 288 and key
            // 11 at 383. The images are 23 wide, so each one overlaps its neighbour in the group.
            const int x = 168 + (k % 11) * 12 + (k / 11) * 215;
            w.drawImage(x, 114, key);
            // Line d is d pixels longer than a single point, so the nine lines form a rising
            // staircase from x + 3 to x + 19.
            for (int d = 0; d < 9; ++d)
                w.drawLine(x + 3 + 2 * d, 132, x + 3 + 2 * d, 132 + d);
        }
        w.end();
        benchmark::DoNotOptimize(window.constBits());
    }
}
BENCHMARK(BM_QtPreviewRedraws)->Unit(benchmark::kMicrosecond);

} // namespace
