// What the program's own surface puts on the wire. The module keeps an image of the unit's
// displays and sends only what changed; these figures compare that with resending everything,
// and the LCD writes with the 3,125 bytes per second one MIDI cable carries.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "app/platform/alert.h"
#include "hardware/surface/assignments.h"
#include "hardware/surface/surface.h"
#include "midiengine/engine_lifecycle.h"
#include "midiengine/midi_input.h"
#include "midiengine/port_layer.h"
#include "midiengine/realtime_thread.h"
#include "platform/midi/midi_ports.h"
#include "testsupport/checkout_paths.h"

namespace {

using namespace mizar;
using namespace mizar::hardware::surface;

constexpr double kCableBytesPerSecond = 3125.0;
uint64_t g_bytes = 0;

Handle unit() {
    static Handle d = [] {
        app::SetAlertPresenter([](const app::ParsedAlert&) { return 1; });
        SetSurfaceProgramFolder(SURFACE_CONTROL_ROOT);
        InitSurfaceSubsystem();
        platform::SetFakeMidiDevices({}, {});
        midi::InitMidiRings();
        midi::OpenMidiPorts();
        midi::StopRealtimeTimer();
        SetSurfaceBlockSender([](int, const uint8_t*, int32_t n) { g_bytes += uint64_t(n); });
        Handle h = AddSurfaceDeviceOfModel(0x48, 0);
        SelectSurfaceDevice(h);
        TakeOverSurfacePorts();
        BindSurfaceDevice(true);
        h->data[126] = 1; // connected
        return h;
    }();
    return d;
}

intptr_t text(int request, int element, const std::string& t, intptr_t a5, intptr_t a6) {
    return SurfaceDispatch(unit(), request, element, reinterpret_cast<intptr_t>(t.c_str()),
                           intptr_t(t.size()), a5, a6);
}

// The whole image as the output entry sends it when the unit connects.
uint64_t full_image_bytes() {
    Handle d = unit();
    SelectSurfaceDevice(d);
    SurfaceModInfo* mi = DeviceModInfo(d);
    g_bytes = 0;
    MarkSurfaceElementDirty(0);
    mi->output_entry();
    return g_bytes;
}

// Fader 1 from bottom to top with its value on the LCD under strip 1, as a touch-and-move shows it.
void BM_FaderSweepWithValues(benchmark::State& state) {
    Handle d = unit();
    uint64_t bytes = 0, sweeps = 0;
    char value[8];
    for (auto _ : state) {
        g_bytes = 0;
        for (int v = 0; v <= 127; ++v) {
            SurfaceDispatch(d, 2, 128, v, 0, 127, 1, 0, 0);
            std::snprintf(value, sizeof value, "%6d", v);
            text(7, 138, value, 1, 0);
        }
        bytes += g_bytes;
        ++sweeps;
    }
    // Resending everything: the fader and the whole lower line (a 64-byte SysEx) at each step.
    const double plain = 128.0 * (3 + 64);
    state.counters["wire_bytes_per_sweep"] = double(bytes) / double(sweeps);
    state.counters["plain_bytes_per_sweep"] = plain;
    state.counters["cable_ms_per_sweep"] = double(bytes) / double(sweeps) / kCableBytesPerSecond * 1000.0;
    state.counters["plain_cable_ms_per_sweep"] = plain / kCableBytesPerSecond * 1000.0;
}
BENCHMARK(BM_FaderSweepWithValues);

// A bank change inside one batch: eight names, faders and rings change, one full refresh sends them.
void BM_FullRefreshAfterBankChange(benchmark::State& state) {
    Handle d = unit();
    uint64_t bytes = 0, runs = 0;
    for (auto _ : state) {
        g_bytes = 0;
        const int bank = 1 + int(runs & 1); // back and forth between two banks
        BeginSurfaceUpdate();
        for (int c = 0; c < 8; ++c) {
            text(4, 128 + c, "Trk " + std::to_string(bank * 8 + c), 0, 1);
            SurfaceDispatch(d, 2, 128 + c, (bank * 13 + c * 17) & 127, 0, 127, 1, 0, 0);
            SurfaceDispatch(d, 2, 138 + c, (bank * 7 + c) & 127, 0, 127, 1, 1, 64);
        }
        EndSurfaceUpdate();
        bytes += g_bytes;
        ++runs;
    }
    state.counters["wire_bytes_per_refresh"] = double(bytes) / double(runs);
    state.counters["plain_image_bytes"] = double(full_image_bytes());
}
BENCHMARK(BM_FullRefreshAfterBankChange);

// One strip's label changes by a character: the diffed write against the whole line.
void BM_LcdLabelChange(benchmark::State& state) {
    uint64_t bytes = 0, writes = 0;
    for (auto _ : state) {
        g_bytes = 0;
        text(4, 131, (writes & 1) ? "Bass 1" : "Bass 2", 0, 1);
        bytes += g_bytes;
        ++writes;
    }
    const double per = double(bytes) / double(writes);
    state.counters["wire_bytes_per_write"] = per;
    state.counters["cable_us_per_write"] = per / kCableBytesPerSecond * 1e6;
    state.counters["plain_line_cable_us"] = 64.0 / kCableBytesPerSecond * 1e6;
}
BENCHMARK(BM_LcdLabelChange);

} // namespace
