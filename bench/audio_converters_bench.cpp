// Throughput of the engine's sample-format converters, one channel and interleaved stereo, in
// samples per second (per channel) for one 1024-sample block.
#include "audio/engine/sample_converters.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace mizar::audio;

namespace {

constexpr int32_t kBlock = 1024;

std::vector<float> test_signal() {
    std::vector<float> v(kBlock);
    for (int32_t i = 0; i < kBlock; ++i)
        v[size_t(i)] = 0.9f * std::sin(float(i) * 0.0137f);
    return v;
}

void read_block(benchmark::State& state, int32_t format, int32_t big, bool stereo) {
    std::vector<float> src = test_signal();
    std::vector<uint8_t> bytes(size_t(kBlock) * 2 * 8);
    SampleOutputConverter(format, big)(bytes.data(), src.data(), kBlock, stereo ? src.data() : nullptr);
    std::vector<float> a(kBlock), b(kBlock);
    SampleReader reader = SampleInputConverter(format, big);
    for (auto _ : state) {
        reader(a.data(), bytes.data(), kBlock, stereo ? b.data() : nullptr);
        benchmark::DoNotOptimize(a.data());
        benchmark::ClobberMemory();
    }
    state.counters["samples"] = benchmark::Counter(double(state.iterations()) * kBlock * (stereo ? 2 : 1),
                                                   benchmark::Counter::kIsRate);
}

void write_block(benchmark::State& state, int32_t format, int32_t big, bool stereo) {
    std::vector<float> src = test_signal();
    std::vector<uint8_t> bytes(size_t(kBlock) * 2 * 8);
    SampleWriter writer = SampleOutputConverter(format, big);
    for (auto _ : state) {
        writer(bytes.data(), src.data(), kBlock, stereo ? src.data() : nullptr);
        benchmark::DoNotOptimize(bytes.data());
        benchmark::ClobberMemory();
    }
    state.counters["samples"] = benchmark::Counter(double(state.iterations()) * kBlock * (stereo ? 2 : 1),
                                                   benchmark::Counter::kIsRate);
}

struct Format {
    const char* name;
    int32_t code, big;
    bool stereo;
};
constexpr Format kFormats[] = {
    {"u8", 1, 0, false},    {"s8", 1, 1, false},          {"s16le", 2, 0, false},
    {"s16be", 2, 1, false}, {"s24le", 3, 0, false},       {"s24be", 3, 1, false},
    {"s32le", 4, 0, false}, {"s32be", 4, 1, false},       {"f32", -4, 0, false},
    {"f64", -8, 0, false},  {"s16le_stereo", 2, 0, true}, {"s24le_stereo", 3, 0, true},
};

int register_all() {
    for (const Format& f : kFormats) {
        benchmark::RegisterBenchmark((std::string("read/") + f.name).c_str(),
                                     [f](benchmark::State& s) { read_block(s, f.code, f.big, f.stereo); });
        benchmark::RegisterBenchmark((std::string("write/") + f.name).c_str(),
                                     [f](benchmark::State& s) { write_block(s, f.code, f.big, f.stereo); });
    }
    return 0;
}
const int registered = register_all();

} // namespace
