// Frame reading and converting of pool files, in MB/s of file data, beside sox and
// sndfile-convert doing the same to the same file (each of their runs includes starting the
// program). The counters "ours_MBps", "peer_MBps" and "ratio" (ours / peer) give the comparison.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "audio/files/file_formats.h"
#include "platform/core/byteorder.h"
#include "testsupport/testsupport.h"

using namespace mizar::audio::files;
using Clock = std::chrono::steady_clock;

namespace {

// Runs whole-file passes in process and then the same job as a child program, over two fixtures
// built once per process. Each benchmark sums the two times over its iterations and hands them to
// report(), which derives rates and ratio from the totals. The fixtures, the sample buffers and
// the byte counts are all sized from this frame count, 882,000, so they change together.
constexpr int32_t kFrames = 44100 * 20; // 20 seconds

struct Files {
    mizar::test::TempDir dir;
    std::string wav24, wav16;
    Files() {
        wav24 = dir.file("stereo24.wav");
        wav16 = dir.file("stereo16.wav");
        for (auto [path, bits] : {std::pair{wav24, 24}, std::pair{wav16, 16}}) {
            std::vector<uint8_t> b(size_t(AudioFileTotalSize(kTypeWave, kFrames, 44100, 2, bits)));
            WaveHeaderWrite(b.data(), kFrames, 44100, 2, bits);
            // The fill starts behind the 44 header bytes just written. The multiplication binds
            // before the shift, so each byte is bits 13 to 20 of the product: a repeatable
            // pattern, never silence.
            for (size_t i = 44; i < b.size(); ++i)
                b[i] = uint8_t(i * 2654435761u >> 13);
            // The stream is a temporary that closes at the end of this statement, so the file is
            // complete before anything opens it.
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<char*>(b.data()), std::streamsize(b.size()));
        }
    }
};

// Built on the first call. The benchmarks call this before a clock starts, so writing the fixtures
// is never counted.
Files& files() {
    static Files f;
    return f;
}

mizar::app::FileSpec spec_of(const std::string& path) {
    mizar::app::FileSpec s;
    mizar::app::PathToFileSpec(path, s);
    return s;
}

// Holds an entry record for one file. Init must come first, as it fills the record the other calls
// take; the destructor closes the file, so an entry should not be copied.
struct OpenEntry {
    std::vector<uint8_t> rec = std::vector<uint8_t>(afe::kInitSize);
    explicit OpenEntry(const std::string& path) {
        AudioFileEntryInit(rec.data(), spec_of(path), 0);
        AudioFileOpen(rec.data());
        AudioFileDetectType(rec.data(), spec_of(path), -1);
    }
    ~OpenEntry() { AudioFileClose(rec.data()); }
    uint8_t* e() { return rec.data(); }
};

double seconds_of(const std::vector<std::string>& argv) {
    auto t0 = Clock::now();
    // A child that fails gives -1. If every run fails, the sum is negative and report() shows 0
    // for the peer's rate and the ratio.
    if (mizar::test::RunChild(argv).status != 0) return -1;
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Takes the bytes of one iteration but the seconds of all of them. With 5 iterations of 5,292,000
// bytes in 0.05 s the rate is 529.2 MB/s. The bytes cancel out of the ratio, which is above 1 when
// ours is faster.
void report(benchmark::State& state, double bytes, double ours, double peer) {
    double n = double(state.iterations());
    state.counters["ours_MBps"] = bytes * n / ours / 1e6;
    state.counters["peer_MBps"] = peer > 0 ? bytes * n / peer / 1e6 : 0;
    state.counters["ratio"] = peer > 0 ? peer / ours : 0;
}

// 24-bit stereo read as 16-bit mono (one channel).
double read_mono16(std::vector<uint8_t>& out) {
    // Opened before the clock starts, so only reading and converting are timed.
    OpenEntry e(files().wav24);
    auto t0 = Clock::now();
    AudioFileReadFrames(e.e(), out.data(), 0, kFrames, 16, 1);
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void ReadStereo24AsMono16(benchmark::State& state, bool sox) {
    // One channel of 2 bytes a frame, the least that read_mono16() needs.
    std::vector<uint8_t> out(size_t(kFrames) * 2);
    std::string raw = files().dir.file("out.raw");
    double ours = 0, peer = 0;
    for (auto _ : state) {
        ours += read_mono16(out);
        benchmark::DoNotOptimize(out.data());
        // sox picks out channel 1 with remix, while sndfile-convert has no such step and writes
        // both channels.
        peer += sox ? seconds_of({"sox", files().wav24, "-t", "raw", "-e", "signed-integer", "-b", "16", raw,
                                  "remix", "1"})
                    : seconds_of({"sndfile-convert", "-pcm16", files().wav24, raw});
    }
    // Counts the 6 bytes a frame read from the source, not the 2 written out.
    report(state, double(kFrames) * 6, ours, peer);
}

// A 16-bit stereo WAVE's frames written as an AIFF file, channel by channel as the pool writes.
double wave_to_aiff(const std::string& out_path) {
    // The clock covers opening, header and file creation too, since the peer's time includes them.
    auto t0 = Clock::now();
    OpenEntry in(files().wav16);
    std::vector<uint8_t> head(512);
    AiffHeaderWrite(head.data(), kFrames, 44100, 2, 16);
    {
        // The inner scope closes the stream, so the header is in the file before it is opened
        // again.
        std::ofstream f(out_path, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<char*>(head.data()), 512);
    }
    mizar::app::FileSpec spec = spec_of(out_path);
    mizar::app::FileRef ref = 0;
    mizar::app::FileOpenReadWrite(spec, ref);
    // Gives the file its full length before it is opened as an entry and its channels are filled
    // in.
    mizar::app::FileSetEnd(ref, AudioFileTotalSize(kTypeAiff, kFrames, 44100, 2, 16));
    mizar::app::FileClose(ref);
    OpenEntry out(out_path);
    std::vector<uint8_t> one(size_t(kFrames) * 2);
    // Channels count from 1, and one buffer serves both in turn.
    for (int c = 1; c <= 2; ++c) {
        AudioFileReadFrames(in.e(), one.data(), 0, kFrames, 16, c);
        AudioFileWriteFrames(out.e(), one.data(), 0, kFrames, 16, c);
    }
    // Evaluated before the two entries are destroyed, so closing them is not timed.
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void WaveToAiff(benchmark::State& state, bool sox) {
    std::string ours_out = files().dir.file("ours.aif"), peer_out = files().dir.file("peer.aiff");
    double ours = 0, peer = 0;
    for (auto _ : state) {
        ours += wave_to_aiff(ours_out);
        peer += sox ? seconds_of({"sox", files().wav16, peer_out})
                    : seconds_of({"sndfile-convert", files().wav16, peer_out});
    }
    report(state, double(kFrames) * 4, ours, peer);
}

} // namespace

// The fixed count keeps the library from choosing its own, which would start many more child
// processes.
BENCHMARK_CAPTURE(ReadStereo24AsMono16, vs_sox, true)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(ReadStereo24AsMono16, vs_sndfile_convert, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(WaveToAiff, vs_sox, true)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(WaveToAiff, vs_sndfile_convert, false)->Unit(benchmark::kMillisecond)->Iterations(5);
