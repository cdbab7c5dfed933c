/*
 * Holds the one main loop state and an optional sink for startup messages; without a sink,
 * ShowStartupStatus drops its text.
 */
#include "app/platform/main_loop_state.h"
#include "app/platform/startup_status.h"

namespace mizar::app {
namespace {
StartupStatusSink& status_sink() {
    static StartupStatusSink sink = nullptr;
    return sink;
}
} // namespace

MainLoopState& MainLoop() {
    static MainLoopState s;
    return s;
}

// Assigns in place, so references obtained from MainLoop stay usable.
void ResetMainLoopState() { MainLoop() = MainLoopState{}; }

void SetStartupStatusSink(StartupStatusSink sink) { status_sink() = sink; }

void ShowStartupStatus(const char* text) {
    if (StartupStatusSink sink = status_sink()) sink(text);
}

} // namespace mizar::app
