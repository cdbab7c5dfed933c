#pragma once
// The shell a window benchmark runs in: the offscreen platform, a home folder of its own, the
// editor windows, the song documents, the frame at 1280 x 900 and one new song. `install` puts in
// the windows the benchmark measures, before the documents, as the program does.
#include "app/documents.h"
#include "app/platform/alert.h"
#include "app/startup.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "editors/editor_contents.h"
#include "platform/core/clock.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "viewengine/editor_windows.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace mizar::benchsupport {

inline app::DocumentRecord* StartBenchShell(const char* name, void (*install)() = nullptr) {
    static int argc = 1;
    static std::string program = name;
    static char* argv[] = {program.data(), nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static std::string home = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                              "/mizar-bench-home-" + std::to_string(getpid());
    setenv("MIZAR_HOME", home.c_str(), 0);
    gui::GuiStartup(argc, argv);
    app::ResetShellState();
    app::AlertTestReset();
    view::ResetEditorWindows();
    view::InstallEditorWindows();
    editors::InstallEditorContentProcedures();
    if (install) install();
    app::InstallSongDocuments();
    app::RegisterWindowClasses();
    app::CreateMainWindow();
    gui::MoveWindow(app::Shell().frameWindow, 0, 0, 1280, 900, true);
    app::DocumentRecord* d = nullptr;
    app::NewDocumentFromAutoload(false, &d);
    return d;
}

// A paint of the whole window into its back buffer and onto the screen.
inline void RepaintWindow(app::WindowRecord* r) {
    gui::InvalidateRect(r->window, nullptr, false);
    app::PaintWindowRecord(r);
}

// The time per iteration since `start` under `counter`, and its share of the 30 ms update cycle.
inline void ReportAgainstCycle(benchmark::State& state, uint64_t start, const char* counter) {
    constexpr double kCycleUs = 30000.0;
    const double us = double(platform::MicrosecondsNow() - start) / double(state.iterations());
    state.counters[counter] = us;
    state.counters["cycle_fraction"] = us / kCycleUs;
}

} // namespace mizar::benchsupport
