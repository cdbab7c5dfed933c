#pragma once
// The share of the real-time deadline a block took: each iteration renders `block` frames at `rate`.
#include <benchmark/benchmark.h>

#include <cstdint>

inline void SetDeadlineShare(benchmark::State& state, int32_t block, double rate) {
    state.counters["deadline_share"] =
        benchmark::Counter(double(state.iterations()) * (block / rate),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
