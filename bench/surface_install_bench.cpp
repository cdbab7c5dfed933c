// The Install window's model list over 2,000 offered models (manufacturers and names
// mixed): joined and sorted by manufacturer, model and module, and sorted again by each mode.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "app/platform/alert.h"
#include "hardware/surface/install.h"
#include "platform/core/byteorder.h"
#include "testsupport/checkout_paths.h"
#include "testsupport/testsupport.h"

namespace {

using namespace mizar::hardware::surface;
using mizar::app::Handle;
constexpr int kModels = 2000;

struct Bench {
    mizar::test::ScopedHome home;
    Bench() {
        mizar::app::SetAlertPresenter([](const mizar::app::ParsedAlert& a) { return a.default_button; });
        SetSurfaceProgramFolder(SURFACE_BENCH_ROOT);
        InitSurfaceSubsystem();
        BuildModelList(true); // loads both modules
        // The 0x23 module offers 2,000 entries in place of its own five (the generic module, type
        // 255, builds its five again from the module on every pass).
        const uint16_t makers[] = {0x41, 0x43, 4275, 0xE6, 0x42};
        int n = 0;
        for (int type : {0x23}) {
            SurfaceModule* m = SurfaceModuleForType(type);
            for (int k = 0; k < kModels; ++k, ++n) {
                char name[32];
                std::snprintf(name, sizeof name, "Model %d", (n * 7919) % 5000);
                const uint32_t size = uint32_t(offered::kName + std::strlen(name) + 1);
                Handle e = SurfaceNewHandleClear(size);
                mizar::platform::put_le16(e->data + offered::kManufacturer, makers[n % 5]);
                e->data[offered::kModelHigh] = uint8_t(k >> 8);
                e->data[offered::kModelLow] = uint8_t(k);
                e->data[offered::kType] = uint8_t(type);
                std::memcpy(e->data + offered::kName, name, size - offered::kName);
                HandleArraySet(&m->offered, k, e);
            }
        }
    }
    ~Bench() { ResetSurfaceLayerForTest(); }
};
Bench& B() {
    static Bench b;
    return b;
}

// The whole build: the entries of every module joined, then sorted in mode 0.
void BM_BuildModelList(benchmark::State& state) {
    B();
    SetModelListSortMode(0);
    for (auto _ : state) {
        BuildModelList(true);
        benchmark::DoNotOptimize(ModelListCount());
    }
    state.counters["rows"] = double(ModelListCount());
    state.SetItemsProcessed(state.iterations() * ModelListCount());
}
BENCHMARK(BM_BuildModelList)->Unit(benchmark::kMicrosecond);

void BM_SortModelList(benchmark::State& state) {
    B();
    BuildModelList(true);
    int mode = 0;
    for (auto _ : state) {
        SetModelListSortMode(int(state.range(0)) == 4 ? (mode++ & 3) : int(state.range(0)));
        benchmark::DoNotOptimize(ModelListEntry(0));
    }
    state.counters["rows"] = double(ModelListCount());
}
BENCHMARK(BM_SortModelList)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

} // namespace
