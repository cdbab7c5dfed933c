// The surface refresh queue: 10,000 neighbouring ranges queued and merged (allocations counted,
// none expected), and one refresh run over 8 device windows of 1,000 elements each, every element
// changed, whose rows are laid out again, against the 30 ms update cycle.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "hardware/surface/refresh.h"
#include "hardware/surface/surface_windows.h"
#include "testsupport/alloc_counter.h"
#include "testsupport/checkout_paths.h"
#include "testsupport/testsupport.h"

namespace {

using namespace mizar::hardware::surface;
using mizar::app::Handle;

// Opens the device windows once for both benchmarks. A device that can't be added is skipped, so
// there may be fewer than eight; the windows counter shows how many there were.
struct Layer {
    mizar::test::ScopedHome home;
    std::vector<Handle> devices;
    Layer() {
        mizar::app::SetAlertPresenter([](const mizar::app::ParsedAlert& a) { return a.default_button; });
        SetSurfaceProgramFolder(SURFACE_BENCH_ROOT);
        InitSurfaceSubsystem();
        for (int i = 0; i < 8; ++i) {
            Handle d = AddSurfaceDeviceOfModel(0x23, 4);
            if (!d) continue;
            d->data[devhdr::kOutPort] = uint8_t(i + 1);
            devices.push_back(d);
            SurfaceWindowHostSet() = SurfaceWindowHost{};
            SetSurfaceWindowForceNew();
            OpenSurfaceDeviceWindow(d);
        }
    }
};
Layer& L() {
    static Layer l;
    return l;
}

void BM_QueueNeighbouringRanges(benchmark::State& state) {
    L();
    // Room for all the ranges below: the last one starts at byte 79,992 and ends at 80,000.
    Handle h = mizar::app::HandleAllocClear(100000);
    int allocations = 0;
    for (auto _ : state) {
        HoldSurfaceRefresh();
        mizar::test::StartCountingAllocations();
        // Each range begins where the one before it ends (0 to 8, 8 to 16 and so on), so they can
        // all be merged into one, which the check after the loop requires.
        for (int i = 0; i < 10000; ++i)
            QueueSurfaceRefresh(h, 8 * i, 8);
        // Summed over all passes, so the counter is a total and not a figure per pass.
        allocations += mizar::test::StopCountingAllocations();
        if (PendingSurfaceRefreshCount() != 1) state.SkipWithError("the ranges did not merge");
        state.PauseTiming();
        // The merged range is dropped off the clock; otherwise the next pass would start with it
        // still queued.
        DropSurfaceRefreshFor(h);
        state.ResumeTiming();
    }
    state.counters["allocations"] = allocations;
    state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
    // The refresh layer has to let go of the handle before its memory is freed.
    SurfaceForgetObject(h);
    mizar::app::HandleFree(h);
}
BENCHMARK(BM_QueueNeighbouringRanges)->Unit(benchmark::kMicrosecond);

// Each window lays out the rows the changed bytes cover: number, name.
size_t g_rows = 0;
// Redraw callback for one window; the changed bytes run from the first pointer up to, but not
// including, the second. The label call is given no device, so the window's own is made current
// for the loop and the previous one is put back afterwards.
void redraw_rows(void* window, const uint8_t* from, const uint8_t* to) {
    auto* w = static_cast<SurfaceWindow*>(window);
    Handle d = w->device;
    const uint8_t* first = d->data + kDeviceHeaderBytes;
    Handle previous = CurrentSurfaceDevice();
    CurrentSurfaceDevice() = d;
    for (int32_t k : VisibleElementRows(*w)) {
        const uint8_t* e = first + kElementBytes * uint32_t(k);
        // Skips a row that ends at or before the change or starts at or after its end. A change to
        // only the first byte of row 3 lays out row 3 and neither neighbour.
        if (e + kElementBytes <= from || e >= to) continue;
        char number[kSurfaceLabelChars + 1];
        SurfaceElementNumberLabel(number, k);
        // The text lengths are added to a global that is read after the timing, so the compiler
        // can't drop the layout work.
        g_rows += DeviceElementRowName(d, k).size() + 1;
    }
    CurrentSurfaceDevice() = previous;
}

void BM_RefreshRunOverEightDeviceWindows(benchmark::State& state) {
    Layer& l = L();
    // The windows outlive this function, which the library may call more than once, so every
    // target registered here is unregistered after the loop.
    for (const auto& w : SurfaceWindows()) {
        SurfaceRefreshTarget t;
        t.window = w.get();
        t.data = w->device;
        t.own_data_only = true;
        t.redraw_bytes = &redraw_rows;
        RegisterSurfaceRefreshTarget(t);
    }
    for (auto _ : state) {
        state.PauseTiming();
        HoldSurfaceRefresh();
        for (Handle d : l.devices)
            QueueSurfaceRefresh(d, kDeviceHeaderBytes, int32_t(kElementBytes * 1000));
        state.ResumeTiming();
        RunSurfaceRefresh();
    }
    for (const auto& w : SurfaceWindows())
        UnregisterSurfaceRefreshTarget(w.get());
    state.counters["windows"] = double(SurfaceWindows().size());
    state.counters["budget_ms"] = 30;
    benchmark::DoNotOptimize(g_rows);
}
BENCHMARK(BM_RefreshRunOverEightDeviceWindows)->Unit(benchmark::kMillisecond);

} // namespace
