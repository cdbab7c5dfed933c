// The MIDI monitor against the surfaces' 30 ms update cycle: one cycle of a MIDI cable at its full
// rate (31,250 baud, about 94 bytes in 30 ms) logged as three-byte messages one millisecond apart,
// each under its own header; and MonitorIdle building 1,000 new lines of the window.
#include <benchmark/benchmark.h>

#include "hardware/surface/monitor.h"
#include "hardware/surface/surface.h"
#include "hardware/surface/surface_windows.h"

namespace {

using namespace mizar::hardware::surface;

uint32_t g_tick = 1000;
uint32_t bench_clock() {
    return g_tick;
}

struct OpenMonitor {
    SurfaceWindow window;
    OpenMonitor() {
        SetSurfaceClock(&bench_clock);
        OpenMonitorWindow(window);
    }
    ~OpenMonitor() {
        CloseMonitorWindow();
        SetSurfaceClock(nullptr);
    }
};

void BM_MonitorLogCableCycle(benchmark::State& state) {
    OpenMonitor monitor;
    const uint8_t msg[3] = {0xB0, 0x07, 0x64};
    for (auto _ : state) {
        if (MonitorLogUsed() + 31 * (kMonitorHeaderBytes + 3) > kMonitorLogBytes) ClearMonitorLog(0);
        for (int m = 0; m < 31; ++m) {
            ++g_tick;
            benchmark::DoNotOptimize(LogSurfaceMidi(uint8_t(m & 1), 1, msg, 3));
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 93);
}
BENCHMARK(BM_MonitorLogCableCycle);

void BM_MonitorIdleThousandLines(benchmark::State& state) {
    OpenMonitor monitor;
    const uint8_t msg[3] = {0x90, 0x3C, 0x40};
    for (auto _ : state) {
        state.PauseTiming();
        ClearMonitorLog(0);
        for (int m = 0; m < 1000; ++m) {
            ++g_tick;
            LogSurfaceMidi(uint8_t(m & 1), uint16_t(m & 1), msg, 3);
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(MonitorIdle());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}
BENCHMARK(BM_MonitorIdleThousandLines)->Unit(benchmark::kMicrosecond);

} // namespace
