// Splitting a 10-minute stereo 24-bit WAVE into two mono files and joining them again, in MB/s of
// stereo file data, beside sox writing the same two halves (remix 1 and remix 2, each run
// including the program's start) and a plain copy of the file through a buffer of the same size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/platform/audio_files.h"
#include "app/platform/file_layer_hooks.h"
#include "audio/files/file_formats.h"
#include "testsupport/testsupport.h"

using namespace mizar::app;

namespace {

// Ten minutes at 44,100 frames a second is 26,460,000 frames. With two channels of three bytes
// each that is 158,760,000 bytes of sound data, which still fits a signed 32-bit count.
constexpr int32_t kFrames = 44100 * 600;
constexpr int32_t kBits = 24;

// Built once and shared by the four benchmarks here, so whichever of them moves or deletes the
// source file has to put it back before it returns.
struct Fixture {
    mizar::test::TempDir dir;
    FileSpec source, left, right;
    AudioFileLayout layout;
    uint64_t bytes = 0;
    Fixture() {
        HandleManagerInit();
        AudioFileHooks hooks = GetAudioFileHooks();
        // Only the header writer is replaced. The current hooks are fetched first and stored back
        // whole, so the others keep their values.
        hooks.write_header = [](uint8_t* b, uint32_t type, int32_t frames, uint32_t rate, int32_t ch,
                                int32_t bits) {
            return mizar::audio::files::AudioFileWriteHeader(b, type, frames, rate, ch, bits);
        };
        SetAudioFileHooks(hooks);
        for (FileSpec* s : {&source, &left, &right})
            s->folder = dir.path();
        source.name = "Take.wav";
        left.name = "Take.wal";
        right.name = "Take.war";
        layout.bits = kBits;
        layout.data_offset = 44;
        layout.frames = kFrames;
        bytes = 44 + uint64_t(kFrames) * 2 * 3;
        std::vector<uint8_t> block(1 << 20);
        std::ofstream out(source.path(), std::ios::binary);
        // The block serves twice: it holds the header here, and the 44 header bytes must be
        // written out before the loop below fills the same memory with sample data.
        mizar::audio::files::WaveHeaderWrite(block.data(), kFrames, 44100, 2, kBits);
        out.write(reinterpret_cast<char*>(block.data()), 44);
        // The product is shifted before it is cut to a byte, so neighbouring bytes differ: index 0
        // gives 0 and index 1 gives 187. The data is the same on every run.
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = uint8_t(i * 2654435761u >> 13);
        // The sound data goes out as 151 full blocks of 1,048,576 bytes and a last one of 425,024.
        // The stream closes when the constructor returns, so the file is complete before a
        // benchmark opens it.
        for (uint64_t left_over = bytes - 44; left_over > 0;) {
            const size_t n = size_t(std::min<uint64_t>(left_over, block.size()));
            out.write(reinterpret_cast<char*>(block.data()), std::streamsize(n));
            left_over -= n;
        }
    }
    void remove_halves() const {
        std::remove(left.path().c_str());
        std::remove(right.path().c_str());
    }
};

// The file is made on the first call. Each benchmark calls this ahead of its loop, which keeps the
// cost of making it out of the timings.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_SplitStereo(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        // Each pass starts with no halves on disk, and deleting the old ones is part of the
        // measured time. On the first pass there may be nothing to delete, and the result of the
        // removal is ignored.
        f.remove_halves();
        if (SplitStereoFile(f.layout, f.source, f.left, f.right) != 1) state.SkipWithError("split failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations() * f.bytes));
}

void BM_JoinStereo(benchmark::State& state) {
    Fixture& f = fixture();
    f.remove_halves();
    // The halves are made once, before timing starts, and every pass joins the same pair.
    SplitStereoFile(f.layout, f.source, f.left, f.right);
    FileSpec joined = f.left;
    joined.name = "Take.wav";
    const std::string aside = f.dir.file("Original.wav");
    // The joined file has the same folder and name as the source, so the source is moved aside
    // first. Otherwise the removal at the top of the loop would delete it.
    std::rename(f.source.path().c_str(), aside.c_str());
    for (auto _ : state) {
        std::remove(joined.path().c_str());
        if (!JoinSplitStereoFile(f.layout, f.left, f.right, nullptr)) state.SkipWithError("join failed");
    }
    std::remove(joined.path().c_str());
    // The last joined file is removed and the source gets its name back, because the benchmarks
    // that run later read it from there.
    std::rename(aside.c_str(), f.source.path().c_str());
    state.SetBytesProcessed(int64_t(state.iterations() * f.bytes));
}

void BM_SoxRemixBothHalves(benchmark::State& state) {
    Fixture& f = fixture();
    // A trial run tells a missing program apart from a failed conversion, and happens before the
    // loop so that it is not timed.
    if (mizar::test::RunChild({"sox", "--version"}).status != 0) {
        state.SkipWithError("sox is not installed");
        return;
    }
    for (auto _ : state) {
        f.remove_halves();
        for (const char* channel : {"1", "2"}) {
            const std::string out = channel[0] == '1' ? f.left.path() : f.right.path();
            if (mizar::test::RunChild({"sox", f.source.path(), "-t", "wav", out, "remix", channel}).status !=
                0)
                state.SkipWithError("sox failed");
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * f.bytes));
}

void BM_PlainCopy(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<char> buffer(kConversionBufferBytes);
    // The copy stays on disk between passes and is truncated when it is opened again; it is
    // removed only after the loop.
    const std::string copy = f.dir.file("Copy.wav");
    for (auto _ : state) {
        const int in = ::open(f.source.path().c_str(), O_RDONLY);
        const int out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        for (ssize_t n; (n = ::read(in, buffer.data(), buffer.size())) > 0;)
            if (::write(out, buffer.data(), size_t(n)) != n) state.SkipWithError("write failed");
        ::fdatasync(out); // as the conversions do when they close their files
        ::close(in);
        ::close(out);
    }
    std::remove(copy.c_str());
    state.SetBytesProcessed(int64_t(state.iterations() * f.bytes));
}

// Real time is reported because much of the work is waiting for the disk or for a child process,
// which this process's CPU time would leave out.
BENCHMARK(BM_SplitStereo)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_JoinStereo)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SoxRemixBothHalves)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
