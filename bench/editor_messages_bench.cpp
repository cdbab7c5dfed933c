// One update cycle that delivers a full buffer of 35 long messages to 12 editor windows of one
// song: the swap, the song-level dispatch and every window's delivery pass.
#include "app/documents.h"
#include "app/platform/alert.h"
#include "app/startup.h"
#include "app/window_record.h"
#include "editors/editor_contents.h"
#include "platform/core/clock.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace mizar;
using namespace mizar::view;

namespace {

constexpr int kWindows = 12, kMessages = 35;
// Ten milliseconds in microseconds; a cycle of 500 us gives a fraction of 0.05.
constexpr double kIdleTickUs = 10000.0;

// The benchmark library may call a benchmark function several times while it settles the iteration
// count, so the shell is built on the first call only.
void SetUpShell() {
    static bool done = false;
    if (done) return;
    done = true;
    // Static because Qt keeps referring to argc and argv for as long as the application object
    // lives.
    static int argc = 1;
    static char name[] = "bench_editor_messages";
    static char* argv[] = {name, nullptr};
    // The zero means a value already in the environment wins. It has to be set before GuiStartup,
    // since Qt picks its platform when the application is created.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static std::string home = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                              "/mizar-bench-home-" + std::to_string(getpid());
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
    // Windows that are already open count toward the twelve.
    while (app::WindowRecordCount() < kWindows)
        OpenWindowOfType(1, -1);
    MessageQueue().have_window = true;
}

void BM_CycleOf35LongMessagesTo12Windows(benchmark::State& state) {
    SetUpShell();
    // One untimed cycle first, so messages left over from setup are not charged to the
    // measurement.
    MessageQueue().skip_counter = 0;
    RunUpdateCycle();
    const uint64_t start = platform::MicrosecondsNow();
    for (auto _ : state) {
        // Posting is timed along with the cycle; the values run from 0 to 34, so no two messages
        // are alike.
        for (int i = 0; i < kMessages; ++i)
            PostMsgToWindowValue(73, nullptr, 4, i);
        // Reset before each cycle so a count left by the previous one does not carry over.
        MessageQueue().skip_counter = 0;
        RunUpdateCycle();
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
    const double us = double(platform::MicrosecondsNow() - start) / double(state.iterations());
    state.counters["us_per_cycle"] = us;
    state.counters["idle_tick_fraction"] = us / kIdleTickUs;
}
BENCHMARK(BM_CycleOf35LongMessagesTo12Windows)->Unit(benchmark::kMicrosecond);

} // namespace
