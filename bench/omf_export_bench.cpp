// The OMF export's media writing, in MB/s of the file's samples: 24-bit media written as 16 bits
// with dither beside sox's dither on the same samples (net of sox's own reading and writing), and
// 16-bit media beside a plain memcpy of the same bytes. The whole export runs (against the test
// host, which hands out the samples), the container written to a file.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <vector>

#include "child_cpu.h"
#include "fake_host.h"
#include "interchange/interchange.h"
#include "testsupport/testsupport.h"

namespace {

using namespace mizar::interchange;

constexpr int32_t kFrames = 44100 * 20;

struct Data {
    mizar::test::TempDir dir;
    std::vector<int32_t> samples24, samples16;
    std::string raw24;
    Data() {
        samples24.resize(size_t(kFrames));
        samples16.resize(size_t(kFrames));
        std::vector<uint8_t> bytes(size_t(kFrames) * 3);
        for (int32_t i = 0; i < kFrames; ++i) {
            const int32_t v = int32_t(4000000.0 * std::sin(double(i) * 0.003) + double(i % 977) * 100.0);
            samples24[size_t(i)] = v;
            samples16[size_t(i)] = v >> 8;
            for (int k = 0; k < 3; ++k)
                bytes[size_t(i) * 3 + size_t(k)] = uint8_t(uint32_t(v) >> (8 * k));
        }
        raw24 = dir.file("in.raw");
        std::ofstream(raw24, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
};
Data& data() {
    static Data d;
    return d;
}

// One export of a mono file of `bits` holding `samples`; seconds it took.
double ExportOnce(int32_t bits, const std::vector<int32_t>& samples, const OmfOptions& options) {
    test::FakeReset();
    test::Fake().save_path = data().dir.file("out.OMF");
    const int32_t id = test::AddEntry("Take.wav", 1, bits, 44100, kFrames);
    test::Fake().entries[size_t(id)].samples[0] = samples;
    test::AddChannel(1, 0, false);
    test::AddSegment(0, kFrames, id, 0, 1, 0, -1);
    Library().bitDepthWarningsOff = true;
    const auto t0 = std::chrono::steady_clock::now();
    OmfExportRun(options);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Dithered24To16(benchmark::State& state) {
    Data& d = data();
    if (!OmfInit("bench")) state.SkipWithError("no host table");
    OmfOptions o;
    o.version = o.include_audio = o.split_stereo = 1;
    o.dither = 2;
    o.to_16_bit = 1;
    double ours = 0;
    for (auto _ : state)
        ours += ExportOnce(24, d.samples24, o);
    const std::string out = d.dir.file("out.raw");
    std::vector<std::string> plain = {
        "sox", "-R",    "-D",    "-t", "raw", "-e", "signed-integer", "-b", "24", "-c", "1",
        "-r",  "44100", d.raw24, "-t", "raw", "-e", "signed-integer", "-b", "16", out};
    std::vector<std::string> dithered = plain;
    dithered.erase(dithered.begin() + 2);
    dithered.push_back("dither");
    double base = 1e9, with = 1e9;
    for (int i = 0; i < 3; ++i) {
        base = std::min(base, benchsupport::ChildCpuSeconds(plain));
        with = std::min(with, benchsupport::ChildCpuSeconds(dithered));
    }
    const double megabytes = double(kFrames) * 2 / 1e6; // the 16-bit media written
    state.counters["MB_per_s"] = megabytes * double(state.iterations()) / ours;
    state.counters["sox_dither_MB_per_s"] = with > base ? megabytes / (with - base) : 0;
}

void Plain16(benchmark::State& state) {
    Data& d = data();
    if (!OmfInit("bench")) state.SkipWithError("no host table");
    OmfOptions o;
    o.version = o.include_audio = o.split_stereo = 1;
    double ours = 0;
    for (auto _ : state)
        ours += ExportOnce(16, d.samples16, o);
    std::vector<uint8_t> from(size_t(kFrames) * 2, 7), to(from.size());
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
    }
    const double copy = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / 20;
    const double megabytes = double(kFrames) * 2 / 1e6;
    state.counters["MB_per_s"] = megabytes * double(state.iterations()) / ours;
    state.counters["memcpy_MB_per_s"] = megabytes / copy;
}

BENCHMARK(Dithered24To16)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Plain16)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
