#pragma once
// The load meters of the small "CPU" display window: "Audio" and "Disk I/O", read from the audio
// engine's meter table. Each is sampled at most every 100 ms, falls back step by step and holds
// its peak for 400 ms; the window draws them at most every 50 ms. GUI thread.
#include <cstdint>

namespace mizar::midiwin {

struct PerformanceMeter {
    int32_t (*sample)(); // the load in percent
    int64_t next_sample = 0;
    int64_t peak_deadline = 0;
    int32_t value = 0; // 0 .. 100
    int32_t peak = 0;
    int32_t fall_step = 0;
};
constexpr int kPerformanceMeterCount = 2;
constexpr int32_t kMeterSampleMs = 100, kMeterPeakHoldMs = 400, kMeterRedrawMs = 50;

// One update at `now` (ms): a new sample when `now` is past the next sample time, the fall, the
// peak and its hold.
void PerformanceMeterUpdate(PerformanceMeter& meter, int64_t now);

struct PerformanceMeterState {
    PerformanceMeter meters[kPerformanceMeterCount];
    const char* labels[kPerformanceMeterCount] = {"Audio", "Disk I/O"};
    int64_t next_redraw = 0;
    uint32_t redraws = 0;         // redraws asked for (tests, measurements)
    int64_t (*clock)() = nullptr; // ms; null: the platform's tick count
};
PerformanceMeterState& PerformanceMeters();
void ResetPerformanceMeters();
int64_t PerformanceMeterClock();

// The message phase of the "CPU" window: true (and the next redraw 50 ms on) once the redraw
// time has come.
bool PerformanceMetersDue();
// The draw phase: updates both meters with the redraw time as "now" and draws them.
void DrawPerformanceMeters(int32_t x, int32_t y, int32_t width, int32_t height);

// "System Performance..." and key command 685: with Ctrl from a view engine menu the audio
// engine's synchronisation display opens instead; otherwise the "CPU" window opens, comes
// forward or closes. Answers 1.
int OpenSystemPerformance(int argument);
// The audio engine's synchronisation display (null: nothing happens).
void (*&AudioSyncStatusDisplayHook())();
// Gives command 685 its handler.
void InstallSystemPerformanceCommand();

} // namespace mizar::midiwin
