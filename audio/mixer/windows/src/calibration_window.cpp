/*
 * Runs the audio calibration behind a modal progress window and returns when it ends, stalls or is
 * stopped by the user. The engine is paused while the run is set up; then a polling loop shows the
 * progress and serves the message queue between looks. The installer at the end makes this the
 * runner behind AudioCalibrateRunnerOf.
 */
#include "audio/mixer/windows/calibration_window.h"

#include "app/platform/alert.h"
#include "audio/engine/audio_rates.h"
#include "audio/engine/driver_transport.h"
#include "audio/engine/startup.h"
#include "audio/mixer/windows/progress_window.h"
#include "platform/core/clock.h"
#include "platform/gui/messages.h"
#include "platform/gui/window.h"

namespace mizar::audio::windows {

namespace {

CalibrationWindowHooks g_hooks;

uint32_t NowMs() {
    return g_hooks.now_ms ? g_hooks.now_ms() : platform::TickCount();
}

// Handles what is queued; a button press is kept from the windows and reported.
bool PumpAndWait() {
    bool pressed = false;
    gui::Msg m;
    // At most 64 messages are handled per call, so a full queue cannot keep the caller from its
    // progress and stall checks. WM_QUIT is posted again, because the outer message loop would
    // otherwise never see it.
    for (int i = 0; i < 64 && gui::PeekMessage(&m); ++i) {
        if (m.message == gui::WM_QUIT) {
            gui::PostQuitMessage(int(m.wparam));
            break;
        }
        if (m.message == gui::WM_LBUTTONDOWN || m.message == gui::WM_RBUTTONDOWN) {
            pressed = true;
            continue;
        }
        gui::TranslateMessage(&m);
        gui::DispatchMessage(&m);
    }
    gui::ProcessPendingEvents();
    platform::SleepMilliseconds(10);
    return pressed;
}

} // namespace

CalibrationWindowHooks& CalibrationWindowHooksOf() {
    return g_hooks;
}

bool AudioCalibrateWithProgress(int32_t rate, bool force) {
    if (rate <= 0) rate = AudioEngineRate();
    if (!AudioRateValid(rate)) return false;
    const uint32_t paused = AudioEnginePause();
    CalibrationSetUp(rate, force);
    AudioEngineResume(paused);
    CalibrationState& c = Calibration();
    if (c.state.load() == 0) return false; // a stored word was used, or no driver is active
    const bool first = CalibrationStoredWord() == 0;
    AudioProgressWindowOpen();
    int32_t last = -1;
    uint32_t moved = NowMs();
    bool done = true;
    while (c.state.load() != 0) {
        int32_t total = 0;
        const int32_t now = CalibrationProgress(&total);
        AudioProgressWindowUpdate(now, total, kCalibrationTitle, kCalibrationLine, false);
        // Each change of the progress value restarts the stall clock. The unsigned tick difference
        // stays right when the counter wraps.
        if (now != last) {
            last = now;
            moved = NowMs();
        } else if (NowMs() - moved > kCalibrationStallMs) {
            CalibrationAbort();
            done = false;
            break;
        }
        const bool pressed = g_hooks.wait ? g_hooks.wait() : PumpAndWait();
        // The state is asked again because the run can finish during the wait; the press then
        // raises no alert.
        if (pressed && c.state.load() != 0 &&
            app::ShowAlert(1, first ? kAbortFirstCalibration : kAbortCalibration) == 2) {
            CalibrationAbort();
            done = false;
            break;
        }
    }
    AudioProgressWindowClose(0);
    return done;
}

void AudioCalibrationWindowInstall() {
    AudioCalibrateRunnerOf() = [](int32_t rate, bool force) { AudioCalibrateWithProgress(rate, force); };
}

} // namespace mizar::audio::windows
