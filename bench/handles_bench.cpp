/*
 * Times allocating and freeing a handle at three sizes, and growing one handle in small steps.
 * Both benchmarks call HandleManagerInit before their first allocation and free each handle in the
 * iteration that made it.
 */
#include "app/platform/handles.h"

#include <benchmark/benchmark.h>
#include <vector>

using namespace mizar::app;

static void BM_HandleAllocFree(benchmark::State& state) {
    HandleManagerInit();
    const auto size = uint32_t(state.range(0));
    for (auto _ : state) {
        Handle h = HandleAlloc(size);
        benchmark::DoNotOptimize(h);
        HandleFree(h);
    }
}
BENCHMARK(BM_HandleAllocFree)->Arg(16)->Arg(4096)->Arg(1 << 20);

// Growing an arena a little at a time, as recording does.
static void BM_HandleGrowByEvents(benchmark::State& state) {
    HandleManagerInit();
    for (auto _ : state) {
        // The loop makes 10,000 size calls, from 2032, which is the size already held, up to
        // 62,026.
        Handle h = HandleAlloc(2032);
        for (uint32_t size = 2032; size < 2032 + 6 * 10000; size += 6)
            HandleSetSize(h, size);
        HandleFree(h);
    }
}
BENCHMARK(BM_HandleGrowByEvents);
