// Value formats per code family, in buffer mode; and one fader-drag step (the change, the redraw
// of the fader and an update cycle) in an editor window, against a 60 Hz frame.
#include "app/documents.h"
#include "app/platform/alert.h"
#include "app/platform/gdi.h"
#include "app/startup.h"
#include "app/window_record.h"
#include "editors/editor_contents.h"
#include "platform/core/clock.h"
#include "platform/gui/application.h"
#include "platform/gui/draw_surface.h"
#include "viewengine/draw/surface_device.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/value_editing.h"
#include "viewengine/value_formats.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace mizar;
using namespace mizar::view;

namespace {

// The format benchmark calls FormatValue directly and needs no window, while the fader benchmark
// first brings up the application with a new document and one editor window. Its loop then turns a
// drag position into a value, stores it through the tracked entry, posts the change and runs an
// update cycle. The time per step is finally divided by this constant, about 16,667 microseconds,
// so a step of 1,667 would show as 0.1.
constexpr double kFrameUs = 1e6 / 60.0;

void BM_FormatValue(benchmark::State& state) {
    const uint16_t code = uint16_t(state.range(0));
    int32_t value = 0;
    for (auto _ : state) {
        FormatValue(value, code, kFormatToBuffer, 0);
        benchmark::DoNotOptimize(Formats().buffer[0]);
        // 37 is odd, so the values pass through all 128 numbers from 0 to 127 before one repeats.
        value = (value + 37) & 127;
    }
}
// Numbers, the one that sizes itself, note length, signed, note names, controllers, fixed point,
// tempo, and a zero-separated name list.
BENCHMARK(BM_FormatValue)
    ->Arg(2)
    ->Arg(65)
    ->Arg(228)
    ->Arg(223)
    ->Arg(214)
    ->Arg(220)
    ->Arg(222)
    ->Arg(212)
    ->Arg(449);

void SetUpWindow() {
    // The benchmark library may enter a benchmark function several times while it looks for an
    // iteration count, but the application must be started only once per process.
    static bool done = false;
    if (done) return;
    done = true;
    // Qt needs argc and argv to stay valid for the whole life of the application, hence static
    // storage.
    static int argc = 1;
    static char name[] = "bench_value_editing";
    static char* argv[] = {name, nullptr};
    // Must precede GuiStartup, as Qt picks its platform when the application is created. The final
    // 0 keeps a value already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The process number keeps two benchmark processes running at once from sharing a home folder.
    static std::string home = "/tmp/mizar-bench-home-" + std::to_string(getpid());
    setenv("MIZAR_HOME", home.c_str(), 0);
    gui::GuiStartup(argc, argv);
    app::ResetShellState();
    app::AlertTestReset();
    ResetEditorWindows();
    InstallEditorWindows();
    editors::InstallEditorContentProcedures();
    app::InstallSongDocuments();
    app::RegisterWindowClasses();
    app::CreateMainWindow();
    app::DocumentRecord* d = nullptr;
    app::NewDocumentFromAutoload(false, &d);
    OpenWindowOfType(1, -1);
    MessageQueue().have_window = true;
}

void BM_FaderDragStep(benchmark::State& state) {
    SetUpWindow();
    // Static, like the record, surface and device below, because the global port and drawing state
    // still point at them after the function returns.
    static SpecEntry fader;
    fader.kind = kSpecBar;
    fader.minimum = 0;
    fader.maximum = 127;
    fader.bit_count_minus_one = 7;
    fader.track_flags = 0x40;
    fader.track_length = 100;
    static uint8_t record[1] = {0};
    Port().tracked = &fader;
    Port().value_data = record;
    Port().object_x = 10, Port().object_y = 10, Port().cell_width = 20, Port().cell_height = 100;
    // The redraw goes into a back buffer, as a window's does.
    static gui::DrawSurface surface(200, 200);
    static SurfaceDevice device(surface);
    app::SetGdiDevice(&device);
    app::InitFonts();
    PortLayer().window_current = true;
    PortSetPanelRect(RectRecord{0, 0, 200, 200});
    PortResetClip();
    MessageQueue().skip_counter = 0;
    int32_t step = 0;
    const uint64_t start = platform::MicrosecondsNow();
    for (auto _ : state) {
        // The drag position runs from 0 to 99 over a track of length 100 and then starts over, for
        // a value range of 127.
        const int32_t value = FaderDragDelta(step++ % 100, 127, 100, false);
        SpecSetTrackedValue(0, value);
        PostMsgToWindowValue(73, nullptr, 4, value);
        RunUpdateCycle();
    }
    // Measured over the whole loop by the platform clock, so it is the mean cost of change,
    // message and update cycle together.
    const double us = double(platform::MicrosecondsNow() - start) / double(state.iterations());
    state.counters["us_per_step"] = us;
    state.counters["frame_fraction"] = us / kFrameUs;
}
BENCHMARK(BM_FaderDragStep)->Unit(benchmark::kMicrosecond);

} // namespace
