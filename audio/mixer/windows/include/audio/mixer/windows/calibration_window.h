#pragma once
// The timing calibration run behind the progress window: the engine's rate measured against the
// MIDI timer in 30 steps, the steps shown as they pass; a mouse press asks whether to abort.
// GUI thread.
#include <cstdint>

namespace mizar::audio::windows {

constexpr const char* kCalibrationTitle = "Calibrating Mizar Obsidian";
constexpr const char* kCalibrationLine = "to your System ...";
constexpr const char* kAbortFirstCalibration =
    "[1][Abort Calibration?|This function will be done|only once. It is better|to complete this!][Continue|"
    "Abort]";
constexpr const char* kAbortCalibration = "[1][Abort Calibration?][Continue|Abort]";
// A measurement whose steps stop moving this long (the MIDI timer does not run) ends.
constexpr uint32_t kCalibrationStallMs = 4000;

struct CalibrationWindowHooks {
    // One wait of the loop (null: the window's messages are handled, then 10 ms of sleep);
    // answers true when a mouse button was pressed meanwhile.
    bool (*wait)() = nullptr;
    uint32_t (*now_ms)() = nullptr; // null: the platform's clock
};
CalibrationWindowHooks& CalibrationWindowHooksOf();

// Sets the calibration up for the rate (the engine's own when 0 or less) and, while it measures,
// shows its progress until it is done or aborted. Answers true when a measurement ran to its end.
bool AudioCalibrateWithProgress(int32_t rate, bool force);
// Makes "Calibrate to Audio" run through the progress window.
void AudioCalibrationWindowInstall();

} // namespace mizar::audio::windows
