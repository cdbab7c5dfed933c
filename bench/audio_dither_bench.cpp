// Dithered conversion of 24-bit stereo samples to 16 bits, in Msamples/s, beside sox's dither on
// the same samples (net of sox's own reading and writing, measured by the same run without dither).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <vector>

#include "audio/mixer/dither.h"
#include "child_cpu.h"
#include "testsupport/testsupport.h"

namespace {

// Times DitherConvert on a generated stereo signal, then runs sox on the same bytes and reports
// both speeds and their ratio. The signal is built once, on the first call of data(), and kept
// both in memory for the converter and as a raw file for sox. The converter is timed by wall clock
// around the call alone, sox by the CPU time of its child process.
constexpr int32_t kFrames = 44100 * 20;

struct Data {
    mizar::test::TempDir dir;
    std::vector<uint8_t> samples24;
    std::string raw;
    Data() {
        samples24.resize(size_t(kFrames) * 2 * 3);
        for (int32_t i = 0; i < kFrames * 2; ++i) {
            // The peak stays below 4,000,000 + 976 * 100 = 4,097,600, inside the 24-bit limit of
            // 8,388,607. Bytes go low first, so -2 is stored as FE FF FF.
            const int32_t v = int32_t(4000000.0 * std::sin(double(i) * 0.003) + double(i % 977) * 100.0);
            for (int k = 0; k < 3; ++k)
                samples24[size_t(i) * 3 + size_t(k)] = uint8_t(uint32_t(v) >> (8 * k));
        }
        raw = dir.file("in.raw");
        // The temporary stream closes at the end of this statement, so the file is complete before
        // sox opens it.
        std::ofstream(raw, std::ios::binary)
            .write(reinterpret_cast<const char*>(samples24.data()), std::streamsize(samples24.size()));
    }
};
Data& data() {
    static Data d;
    return d;
}

void DitherConvert16(benchmark::State& state, int mode) {
    Data& d = data();
    std::vector<int16_t> out(size_t(kFrames) * 2);
    double ours = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        mizar::audio::mixer::DitherConvert(out.data(), 16, d.samples24.data(), 24, kFrames, 44100, 2, mode,
                                           true);
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(out.data());
    }
    const std::string out_raw = d.dir.file("out.raw");
    std::vector<std::string> base = {
        "sox",   "-R",  "-t", "raw", "-e", "signed-integer", "-b", "24", "-c",   "2", "-r",
        "44100", d.raw, "-t", "raw", "-e", "signed-integer", "-b", "16", out_raw};
    // Copied before -D goes into base, so only the plain run carries it.
    std::vector<std::string> dithered = base;
    // sox dithers by itself when it narrows: -D keeps the plain run plain.
    base.insert(base.begin() + 1, "-D");
    dithered.push_back("dither");
    if (mode == 3) dithered.push_back("-s");
    double plain = 1e9, with = 1e9;
    for (int i = 0; i < 3; ++i) {
        plain = std::min(plain, benchsupport::ChildCpuSeconds(base));
        with = std::min(with, benchsupport::ChildCpuSeconds(dithered));
    }
    const double samples = 2.0 * kFrames;
    state.counters["Msamples_per_s"] = samples * double(state.iterations()) / ours / 1e6;
    // The difference of two minimums can be zero or negative through noise; the sox counters then
    // read 0.
    const double peer = with - plain;
    state.counters["sox_dither_Msamples_per_s"] = peer > 0 ? samples / peer / 1e6 : 0;
    state.counters["x_sox"] = peer > 0 ? (samples * double(state.iterations()) / ours) / (samples / peer) : 0;
}

BENCHMARK_CAPTURE(DitherConvert16, triangular_vs_sox_dither, 2)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(DitherConvert16, shaped_vs_sox_dither_s, 3)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
