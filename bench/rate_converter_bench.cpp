// The quadratic sample-rate converter's three versions for 48 to 44.1 kHz (kind 1), 32 to 48 kHz
// (kind 8) and doubling (kind 13), beside libsamplerate's linear and fastest sinc converters and
// soxr's quick quality on the same mono float stream and ratio, in one run. Counters: input
// Msamples/s, and the share of real time one 48 kHz stream would cost.
#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <soxr.h>

#include <cmath>
#include <vector>

#include "midifunctions/rate_converter.h"

namespace {

using namespace mizar::midifunctions;

// Feeds one synthetic block of 4,096 mono samples through three resamplers and reports their speed
// with the same two counters. The rate pair comes from the converter's own kind table, so a given
// kind number means the same conversion for the library peers as well. Converter state is created
// before the timed loop and deleted after it, so set-up cost stays out of the figures and the
// state carries over from one block to the next.
constexpr int kBlock = 4096;

// Two sines with amplitudes 12000 and 6000 never exceed 18000 in sum, so the same signal can be
// converted to 16-bit integers without overflow.
std::vector<float> RcBenchSignal() {
    std::vector<float> s(kBlock);
    for (int i = 0; i < kBlock; ++i)
        s[size_t(i)] = float(12000 * std::sin(i * 0.0137) + 6000 * std::sin(i * 0.311));
    return s;
}

// Call it after the loop, when the iteration count is final. The second counter is inverted,
// giving elapsed time divided by audio time: a block of 4,096 samples lasts 85.3 ms at 48 kHz, so
// 0.0853 ms spent on it reports 0.001.
void RcCounters(benchmark::State& state) {
    const double samples = double(state.iterations()) * kBlock;
    state.counters["Msamples_per_s"] = benchmark::Counter(samples / 1e6, benchmark::Counter::kIsRate);
    state.counters["rt_share_48k"] =
        benchmark::Counter(samples / 48000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Output samples per input sample. Both rates come from one table, so its scale cancels: 48 to
// 44.1 kHz gives 0.91875.
double RcRatio(int kind) {
    const RateKind& k = kRateKinds[kind];
    return double(kRateTableFixed[k.target_index]) / double(kRateTableFixed[k.source_index]);
}

// version 0: float, 1: 16-bit below twice the rate, 2: 16-bit other.
void BM_Quadratic(benchmark::State& state) {
    const int kind = int(state.range(0)), version = int(state.range(1));
    RateConverter* c = RateConverterCreate(kind);
    const std::vector<float> f = RcBenchSignal();
    const std::vector<int16_t> i16(f.begin(), f.end());
    // The converter itself says how much room a block needs; the 16-bit buffer gets the same
    // number of samples.
    std::vector<float> out(size_t(RateConverterOutputLength(c, kBlock)));
    std::vector<int16_t> out16(out.size());
    for (auto _ : state) {
        // Both descriptors are rebuilt for each pass, so the output count starts at 0 again. The
        // format field has to agree with the buffer chosen by version.
        RateInputBlock in{version == 0 ? static_cast<const void*>(f.data()) : i16.data(), 1, kBlock,
                          version == 0 ? kRateFormatFloat : kRateFormat16};
        RateOutputBlock o{version == 0 ? static_cast<void*>(out.data()) : out16.data(), 1, 0};
        if (version == 0)
            RateConverterConvertFloat(*c, in, o);
        else if (version == 1)
            RateConverterConvertRatioBelow2(*c, in, o);
        else
            RateConverterConvertRatioOther(*c, in, o);
        benchmark::DoNotOptimize(o.count);
        benchmark::ClobberMemory();
    }
    RcCounters(state);
    RateConverterDelete(c);
}
// Kind 13 has no version 1 run, because doubling is a ratio of exactly 2 and that version handles
// ratios below 2.
BENCHMARK(BM_Quadratic)
    ->ArgNames({"kind", "version"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Args({8, 0})
    ->Args({8, 1})
    ->Args({8, 2})
    ->Args({13, 0})
    ->Args({13, 2});

void BM_LibSamplerate(benchmark::State& state) {
    const int kind = int(state.range(0));
    const int type = state.range(1) == 0 ? SRC_LINEAR : SRC_SINC_FASTEST;
    int error = 0;
    SRC_STATE* src = src_new(type, 1, &error);
    const std::vector<float> f = RcBenchSignal();
    std::vector<float> in(f.size());
    // Scales the 16-bit range to the usual float range of -1 to 1; the peak of 18000 becomes about
    // 0.55.
    for (size_t i = 0; i < f.size(); ++i)
        in[i] = f[i] / 32768.0f;
    // The 64 extra samples leave room for rounding and for blocks that yield slightly more than
    // the ratio. For kind 1 that is 3763 + 64 = 3827.
    std::vector<float> out(size_t(kBlock * RcRatio(kind)) + 64);
    for (auto _ : state) {
        // Zeroing leaves end_of_input at 0, so the library treats successive blocks as one
        // continuing stream.
        SRC_DATA d{};
        d.data_in = in.data();
        d.data_out = out.data();
        d.input_frames = kBlock;
        d.output_frames = long(out.size());
        d.src_ratio = RcRatio(kind);
        src_process(src, &d);
        benchmark::DoNotOptimize(d.output_frames_gen);
        benchmark::ClobberMemory();
    }
    RcCounters(state);
    src_delete(src);
}
BENCHMARK(BM_LibSamplerate)->ArgNames({"kind", "sinc"})->ArgsProduct({{1, 8, 13}, {0, 1}});

void BM_SoxrQuick(benchmark::State& state) {
    const int kind = int(state.range(0));
    const RateKind& k = kRateKinds[kind];
    const double from = kRateTableFixed[k.source_index], to = kRateTableFixed[k.target_index];
    soxr_error_t error = nullptr;
    const soxr_quality_spec_t q = soxr_quality_spec(SOXR_QQ, 0);
    // With no I/O spec given, soxr takes and returns interleaved 32-bit floats, which matches the
    // vectors here.
    soxr_t s = soxr_create(from, to, 1, &error, nullptr, &q, nullptr);
    const std::vector<float> in = RcBenchSignal();
    std::vector<float> out(size_t(kBlock * RcRatio(kind)) + 64);
    for (auto _ : state) {
        size_t done = 0;
        soxr_process(s, in.data(), kBlock, nullptr, out.data(), out.size(), &done);
        benchmark::DoNotOptimize(done);
        benchmark::ClobberMemory();
    }
    RcCounters(state);
    soxr_delete(s);
}
BENCHMARK(BM_SoxrQuick)->ArgNames({"kind"})->Arg(1)->Arg(8)->Arg(13);

} // namespace
