// The device scan of one model with one device present. Over 8 ports and 128 IDs the unit
// answers from a substituted port layer at once (the search's own cost and its query count);
// on the virtual ports a unit thread answers on "Loopback" what reaches "Capture", and every
// query nobody answers waits out its listening time.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <thread>
#include <vector>

#include "app/platform/alert.h"
#include "hardware/surface/scan.h"
#include "hardware/surface/surface.h"
#include "midiengine/engine_lifecycle.h"
#include "midiengine/midi_input.h"
#include "midiengine/realtime_thread.h"
#include "midiengine/surface_input.h"
#include "platform/midi/midi_ports.h"
#include "testsupport/checkout_paths.h"
#include "testsupport/testsupport.h"

namespace {

using namespace mizar;
using namespace mizar::hardware::surface;
// The ID is written into the unit's replies and compared with the third byte of incoming queries,
// so both benchmarks answer as the same unit.
constexpr uint8_t kUnitId = 77;
// Ports count from 0, so kUnitPort has to stay below kPorts or no query would ever reach the unit.
constexpr int kPorts = 8, kUnitPort = 5;
constexpr int kScanType = 0x25;

// An identity reply as MIDI defines it, 17 bytes long, with the answering unit's ID in the third
// byte.
std::vector<uint8_t> reply(uint8_t id) {
    return {0xF0, 0x7E, id,   0x06, 0x02, 0x00, 0x20, 0x33, 0x01,
            0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0xF7};
}
// The length is tested first, so no byte past a shorter message is read. ID 0x7F addresses all
// devices and matches too: for unit 77 both F0 7E 4D 06 01 F7 and F0 7E 7F 06 01 F7 pass. The last
// byte is not compared.
bool is_request_for(const uint8_t* b, int32_t n, uint8_t id) {
    return n == 6 && b[0] == 0xF0 && b[1] == 0x7E && (b[2] == id || b[2] == 0x7F) && b[3] == 0x06 &&
           b[4] == 0x01;
}

// The home member is constructed before the constructor's body runs, so the scoped home is in
// place before the first subsystem starts. Alerts are answered with 1 by the presenter, so none
// waits for a user.
struct Setup {
    test::ScopedHome home;
    Setup() {
        app::SetAlertPresenter([](const app::ParsedAlert&) { return 1; });
        SetSurfaceProgramFolder(SURFACE_BENCH_ROOT);
        InitSurfaceSubsystem();
        platform::SetFakeMidiDevices({}, {});
        midi::InitMidiRings();
        midi::OpenMidiPorts();
        midi::StopRealtimeTimer();
        SurfaceModule* m = SurfaceModuleForType(kScanType);
        // The null test comes before the load, and the flags are cleared only after a load that
        // returned 0.
        if (m && LoadSurfaceModule(m) == 0) m->modinfo->transfer_flags = 0;
    }
};
// The static is built on the first call and lives until the process exits, so both benchmarks
// share one setup and one home.
Setup& S() {
    static Setup s;
    return s;
}
// The head is read afresh on each pass because deleting a device invalidates the old one; the loop
// relies on the deletion unlinking it.
void delete_devices() {
    while (SurfaceDeviceListHead())
        DeleteSurfaceDevice(SurfaceDeviceListHead());
}

// A port layer of 8 ports whose port 5 has the unit: its replies wait in a queue the scan reads.
std::deque<uint8_t> g_replies;
void BM_ScanSubstitutedPorts(benchmark::State& state) {
    S();
    SetSurfacePortFlags([](int) -> uint32_t { return 0; }, [] { return kPorts; });
    // The answer is queued inside the send itself, so its bytes are already readable when the
    // sender returns. Queries to other ports or IDs leave the queue untouched.
    SetSurfaceBlockSender([](int port, const uint8_t* b, int32_t n) {
        if (port == kUnitPort && is_request_for(b, n, kUnitId))
            for (uint8_t x : reply(kUnitId))
                g_replies.push_back(x);
    });
    // Bytes come back as 0 to 255, which keeps the -1 for an empty queue distinct from a 0xFF
    // byte.
    SetSurfaceInputSource(
        [] {
            if (g_replies.empty()) return -1;
            const int b = g_replies.front();
            g_replies.pop_front();
            return b;
        },
        [] { return !g_replies.empty(); });
    uint32_t queries = 0;
    int found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The device found by the previous iteration is deleted outside the timed part, so each
        // scan starts with an empty list.
        delete_devices();
        g_replies.clear();
        state.ResumeTiming();
        StartSurfaceScan(true);
        RunSurfaceScanToEnd();
        queries = SurfaceScanQueries();
        found = SurfaceDeviceListHead() ? 1 : 0;
    }
    // The other benchmark runs in the same process on the virtual ports, so these substitutes must
    // not outlast this function.
    SetSurfaceInputSource(nullptr, nullptr);
    SetSurfaceBlockSender(nullptr);
    SetSurfacePortFlags(nullptr, nullptr);
    state.counters["queries"] = double(queries);
    // One query for each port and ID would make 8 * 128 = 1024, the figure to hold the counted
    // queries against.
    state.counters["one_per_id"] = double(kPorts * 128);
    state.counters["found"] = found;
}
BENCHMARK(BM_ScanSubstitutedPorts)->Unit(benchmark::kMillisecond);

// The virtual ports: "Loopback" and "Capture", the unit behind "Capture".
void BM_ScanVirtualPorts(benchmark::State& state) {
    S();
    std::atomic<bool> stop{false};
    platform::MidiCaptureTapEnable(true);
    // The thread uses stop by reference, so it has to be joined before this function returns. The
    // tap is on before it starts and goes off only after the join.
    std::thread unit([&] {
        while (!stop) {
            platform::CapturedMessage m;
            bool any = false;
            while (platform::MidiCaptureTapPop(m)) {
                any = true;
                if (is_request_for(m.bytes.data(), int32_t(m.bytes.size()), kUnitId)) {
                    const auto r = reply(kUnitId);
                    platform::MidiLoopbackInject(r.data(), r.size());
                }
            }
            // It sleeps only when the tap was empty, so a burst of queries is drained without
            // pauses, while an idle unit may notice a query about a millisecond late.
            if (!any) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    uint32_t queries = 0;
    int found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        delete_devices();
        state.ResumeTiming();
        StartSurfaceScan(true);
        RunSurfaceScanToEnd();
        queries = SurfaceScanQueries();
        found = SurfaceDeviceListHead() ? 1 : 0;
    }
    stop = true;
    unit.join();
    platform::MidiCaptureTapEnable(false);
    state.counters["queries"] = double(queries);
    state.counters["ports"] = double(SurfaceOutPortCount());
    state.counters["found"] = found;
}
// The count is fixed because the listening times make each scan long.
BENCHMARK(BM_ScanVirtualPorts)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
