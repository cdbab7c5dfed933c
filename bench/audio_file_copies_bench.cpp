// Rendering a fade and copying pool files, in MB/s of audio data written, beside the outside
// programs doing the same to the same files (each of their runs includes starting the program):
// a 10 s stereo crossfade beside sox mixing two faded inputs, a WAVE to AIFF copy beside
// sndfile-convert, and a same-format copy beside sndfile-convert and a plain file copy. The
// counters "ours_MBps", "peer_MBps" and "ratio" (ours / peer) give the comparison; "copy_MBps"
// is the plain copy.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/files/backups.h"
#include "audio/files/fades.h"
#include "audio/files/file_copies.h"
#include "audio/files/file_formats.h"
#include "audio/files/pool_entry.h"
#include "testsupport/testsupport.h"

using namespace mizar::audio::files;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int32_t kRate = 44100, kFrames = kRate * 10; // 10 seconds
constexpr double kStereo16Bytes = double(kFrames) * 4;

int sox(const std::vector<std::string>& args) {
    std::vector<std::string> a{"sox"};
    a.insert(a.end(), args.begin(), args.end());
    return mizar::test::RunChild(a).status;
}

struct Files {
    mizar::test::TempDir dir;
    std::string first, second, fade, big;
    bool ok = true;
    Files() {
        first = dir.file("First.wav");
        second = dir.file("Second.wav");
        fade = dir.file("Song-f16s.wav");
        big = dir.file("Take.wav");
        const std::string r = std::to_string(kRate), s = std::to_string(kFrames) + "s";
        ok = sox({"-r", r, "-n", "-b", "16", "-c", "2", first, "synth", s, "sine", "440"}) == 0 &&
             sox({"-r", r, "-n", "-b", "16", "-c", "2", second, "synth", s, "sine", "660"}) == 0 &&
             sox({"-r", r, "-n", "-b", "16", "-c", "2", fade, "trim", "0", s}) == 0 &&
             sox({"-r", r, "-n", "-b", "24", "-c", "2", big, "synth", "20", "pinknoise", "vol", "0.5"}) == 0;
    }
};

Files& files() {
    static Files f;
    return f;
}

mizar::app::FileSpec spec_of(const std::string& path) {
    mizar::app::FileSpec s;
    mizar::app::PathToFileSpec(path, s);
    return s;
}

// A pool entry of a file, outside the pool.
struct Entry {
    std::vector<uint8_t> rec = std::vector<uint8_t>(afe::kInitSize);
    explicit Entry(const std::string& path) {
        AudioFileEntryInit(rec.data(), spec_of(path), 0);
        AudioFileOpen(rec.data());
        AudioFileDetectType(rec.data(), spec_of(path), -1);
        rec[afe::kOnline] = 1;
    }
    ~Entry() { AudioFileClose(rec.data()); }
    uint8_t* e() { return rec.data(); }
};

double seconds_of(const std::vector<std::string>& argv) {
    auto t0 = Clock::now();
    if (mizar::test::RunChild(argv).status != 0) return -1;
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

template <class F> double timed(F&& f) {
    auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void report(benchmark::State& state, double bytes, double ours, double peer, double copy = 0) {
    const double n = double(state.iterations());
    state.counters["ours_MBps"] = bytes * n / ours / 1e6;
    state.counters["peer_MBps"] = peer > 0 ? bytes * n / peer / 1e6 : 0;
    state.counters["ratio"] = peer > 0 ? peer / ours : 0;
    if (copy > 0) state.counters["copy_MBps"] = bytes * n / copy / 1e6;
}

// The first file fading out under the second fading in, over the whole 10 s.
void FadeRenderCrossfade(benchmark::State& state) {
    if (!files().ok) return state.SkipWithError("sox could not make the fixtures");
    Entry fade(files().fade), first(files().first), second(files().second);
    const std::string out = files().dir.file("peer_cross.wav");
    const std::string out_in = "|sox " + files().first + " -p fade t 0 10 10";
    const std::string in_in = "|sox " + files().second + " -p fade t 10";
    double ours = 0, peer = 0;
    for (auto _ : state) {
        int32_t err = 0;
        ours += timed([&] {
            err = FadeRender(fade.e(), 0, first.e(), second.e(), 0, 0, kFrames, fade::kCross, 0, -1);
        });
        if (err != 0) return state.SkipWithError("FadeRender failed");
        peer += seconds_of({"sox", "-m", out_in, in_in, out});
    }
    report(state, kStereo16Bytes, ours, peer);
}

// A 20 s 24-bit stereo WAVE copied whole into an AIFF file.
void AudioCopyDataWaveToAiff(benchmark::State& state) {
    if (!files().ok) return state.SkipWithError("sox could not make the fixtures");
    Entry take(files().big);
    const std::string peer_out = files().dir.file("peer.aiff");
    const double bytes = double(kRate) * 20 * 6;
    double ours = 0, peer = 0;
    for (auto _ : state) {
        mizar::app::FileSpec to = spec_of(files().dir.file("Copy.aif"));
        std::remove(to.path().c_str());
        int32_t err = 0;
        ours += timed(
            [&] { err = AudioCopyData(take.e(), kTypeAiff, nullptr, nullptr, nullptr, &to, nullptr, true); });
        if (err != 0) return state.SkipWithError("AudioCopyData failed");
        peer += seconds_of({"sndfile-convert", files().big, peer_out});
    }
    report(state, bytes, ours, peer);
}

// The same file copied in its own format: header, samples and chunks byte for byte.
void SaveCopyOfFileSameFormat(benchmark::State& state) {
    if (!files().ok) return state.SkipWithError("sox could not make the fixtures");
    Entry take(files().big);
    const std::string peer_out = files().dir.file("peer.wav"), plain = files().dir.file("plain.wav");
    const double bytes = double(kRate) * 20 * 6;
    double ours = 0, peer = 0, copy = 0;
    for (auto _ : state) {
        mizar::app::FileSpec to = spec_of(files().dir.file("Same.wav"));
        std::remove(to.path().c_str());
        int32_t result = 0;
        ours += timed([&] { result = SaveCopyOfFile(take.e(), to, 0, 0); });
        if (result != 1) return state.SkipWithError("SaveCopyOfFile failed");
        peer += seconds_of({"sndfile-convert", files().big, peer_out});
        copy += timed([&] {
            std::filesystem::copy_file(files().big, plain, std::filesystem::copy_options::overwrite_existing);
        });
    }
    report(state, bytes, ours, peer, copy);
}

} // namespace

BENCHMARK(FadeRenderCrossfade)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(AudioCopyDataWaveToAiff)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(SaveCopyOfFileSameFormat)->Unit(benchmark::kMillisecond)->Iterations(5);
