// Throughput of the engine's sample-format converters, one channel and interleaved stereo, in
// samples per second (per channel) for one 1024-sample block; and a streamed part turned into
// its planes as it stands or converted from another rate, beside soxr doing the same conversion.
#include "audio/engine/rate_filter.h"
#include "audio/engine/sample_converters.h"
#include "audio/engine/stream_requests.h"

#include <benchmark/benchmark.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <string>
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

// A streamed part of 16-bit interleaved stereo turned into the two planes of 4,096 frames: read
// as it stands, or from a file at another rate through the engine's rate filter (the windowed
// sinc) or, for comparison, the four-point cubic it replaced (its raw bytes copied back in each
// round, as each read brings them anew). Counter "tracks": stereo tracks one core converts in
// real time at the engine's rate.
void stream_part(benchmark::State& state, int32_t file_rate, int32_t engine_rate, bool filter) {
    constexpr int32_t kOut = 4096;
    const bool convert = file_rate != engine_rate;
    const RateFilter* f = convert && filter ? RateFilterFor(file_rate, engine_rate) : nullptr;
    const int32_t reach = f != nullptr ? f->taps : 4;
    const int32_t frames = convert ? int32_t(int64_t(kOut) * file_rate / engine_rate) + reach + 32 : kOut;
    std::vector<float> wave(size_t(frames) * 2);
    for (size_t i = 0; i < wave.size(); ++i)
        wave[i] = 0.9f * std::sin(float(i / 2) * 0.0137f);
    std::vector<uint8_t> bytes(size_t(frames) * 4);
    SampleOutputConverter(2, 0)(bytes.data(), wave.data(), frames * 2, nullptr);
    std::vector<uint8_t> area(size_t(frames) * kRawBytesPerFrame);
    std::vector<float> left(kOut), right(kOut);
    StreamRequest r;
    r.reader = SampleInputConverter(2, 0);
    r.disk.buffer = area.data();
    r.frames = frames;
    r.dest[0] = left.data();
    r.dest[1] = right.data();
    r.routing = StreamRouting::Split;
    r.file_channels = 2;
    r.bytes_per_sample = 2;
    if (convert) {
        r.rate_from = file_rate;
        r.rate_to = engine_rate;
        r.out_frames = kOut;
        r.rate_base = 1000;
        r.rate_offset = 7; // a phase other than 0
        r.rate_first = 1000 - reach / 2;
        r.rate_filter = f;
    }
    for (auto _ : state) {
        std::copy(bytes.begin(), bytes.end(), area.begin());
        r.disk.done.store(int32_t(bytes.size()), std::memory_order_relaxed);
        StreamRequestConvert(&r);
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kOut);
    state.counters["tracks"] = benchmark::Counter(double(state.iterations()) * kOut / double(engine_rate),
                                                  benchmark::Counter::kIsRate);
}

// The peer: soxr at its high quality (sox's `rate -h`) on the same stereo stream, floats in and out.
void soxr_part(benchmark::State& state, int32_t file_rate, int32_t engine_rate) {
    constexpr int32_t kOut = 4096;
    const size_t in_frames = size_t(int64_t(kOut) * file_rate / engine_rate);
    std::vector<float> in(in_frames * 2), out(size_t(kOut) * 2 + 64);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = 0.9f * std::sin(float(i / 2) * 0.0137f);
    soxr_error_t error = nullptr;
    const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_t s = soxr_create(file_rate, engine_rate, 2, &error, &io, &q, nullptr);
    if (s == nullptr || error != nullptr) return state.SkipWithError("soxr_create failed");
    size_t made = 0;
    for (auto _ : state) {
        size_t done = 0;
        soxr_process(s, in.data(), in_frames, nullptr, out.data(), out.size() / 2, &done);
        made += done;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    soxr_delete(s);
    state.SetItemsProcessed(int64_t(made));
    state.counters["tracks"] =
        benchmark::Counter(double(made) / double(engine_rate), benchmark::Counter::kIsRate);
}

int register_all() {
    benchmark::RegisterBenchmark("stream/s16le_stereo_44100",
                                 [](benchmark::State& s) { stream_part(s, 44100, 44100, true); });
    struct Pair {
        int32_t from, to;
    };
    for (const Pair p : {Pair{48000, 44100}, Pair{44100, 48000}, Pair{96000, 48000}, Pair{88200, 48000}}) {
        const std::string name =
            "stream/s16le_stereo_" + std::to_string(p.from) + "_to_" + std::to_string(p.to);
        benchmark::RegisterBenchmark((name + "/sinc").c_str(),
                                     [p](benchmark::State& s) { stream_part(s, p.from, p.to, true); });
        benchmark::RegisterBenchmark((name + "/cubic").c_str(),
                                     [p](benchmark::State& s) { stream_part(s, p.from, p.to, false); });
        benchmark::RegisterBenchmark((name + "/soxr_hq").c_str(),
                                     [p](benchmark::State& s) { soxr_part(s, p.from, p.to); });
    }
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
