// The Factory's time machine (20 % shorter and longer) on 60 s of 44.1 kHz stereo, both channels as
// the sample process runner hands them over (the second replaying the first's splices), beside
// sox `tempo`, rubberband and soundstretch on a file of the same audio, each run once per
// benchmark; and its 44.1 to 48 kHz rate change beside libsoxr and libsamplerate in process.
// Counter rt_factor: seconds of audio processed per CPU second. And the harmonic corrector alone,
// and the audio quantize's onset analysis beside aubioonset.
#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <soxr.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/platform/scratch_files.h"
#include "audio/files/audio_quantize.h"
#include "audio/files/factory_process.h"
#include "audio/files/sample_process.h"
#include "child_cpu.h"

namespace {

namespace af = mizar::audio::files;

// 44,100 x 60 = 2,646,000 frames per channel.
constexpr int32_t kRate = 44100, kSeconds = 60, kFrames = kRate * kSeconds;

// The 220 Hz sine peaks at 9,000 and the 1,375 Hz one at 5,000 under an envelope between 0 and 1,
// so the sum stays within 14,000 and fits 16 bits. The phase shifts the 220 Hz part alone, which
// makes the two channels differ while their envelopes stay aligned.
std::vector<int16_t> FpSignal(double phase) {
    std::vector<int16_t> s(kFrames);
    for (int32_t i = 0; i < kFrames; ++i)
        s[size_t(i)] = int16_t(9000 * std::sin(i * 2 * M_PI * 220 / kRate + phase) +
                               5000 * std::sin(i * 2 * M_PI * 1375 / kRate) * (1 + std::sin(i * 1e-4)) / 2);
    return s;
}

// The runner's partial blocks: each call re-reads from the first frame the routine did not use.
void FpRunPass(const std::vector<int16_t>& in, af::FactoryParams& p, int16_t pass, af::SampleBlockFn fn) {
    // If the routine uses each block in full, a pass takes 11 calls: ten of 262,144 frames and a
    // last one of 24,560.
    constexpr int32_t kBlock = 262144;
    std::vector<int16_t> buf(kBlock);
    for (int32_t pos = 0; pos < kFrames;) {
        const int32_t len = std::min(kBlock, kFrames - pos);
        // The routine gets a writable pointer, so it works on a copy and the source signal stays
        // the same for the next iteration.
        std::copy(in.begin() + pos, in.begin() + pos + len, buf.begin());
        // This field goes both ways: it is preset to the whole block, and the routine may lower it
        // to the frames it really used. If it answers 260,000 for the first block, the next call
        // starts at frame 260,000 and sees the remaining 2,144 frames again.
        p.consumed = len;
        // True as soon as the block reaches the end of the signal. It can hold for several calls
        // in a row when the routine leaves some of the final frames unused.
        p.lastBlock = pos + len == kFrames;
        p.pass = pass;
        fn(buf.data(), len, &p, 16);
        // The lower bound of 1 guarantees progress even if the routine reports nothing used, and
        // the upper bound keeps the position from passing the end of the signal.
        pos += std::clamp(p.consumed, 1, len);
    }
}

// A positive ppm shortens and a negative one lengthens; 0 keeps the length, which the rate
// conversion uses.
af::FactoryParams FpParams(int32_t ppm, int32_t source_rate, int32_t dest_rate) {
    af::FactoryParams p;
    p.lengthChangePpm = ppm;
    p.sourceLength = kFrames;
    // The product needs 64 bits: 2,646,000 x 200,000 is far beyond the 32-bit range. A ppm of
    // 200,000 gives 2,116,800 frames, and -250,000 gives 3,307,500.
    p.destFrames = int32_t(kFrames - int64_t(kFrames) * ppm / 1000000);
    // The grain is at least 1,400 frames, and longer if the crossfade and search range plus 300
    // frames need more room. The next line then keeps the longest segment at two grains or more,
    // so the order of the two matters.
    p.grain = std::max(1400, p.crossfade + p.searchRange + 300);
    p.maxSegment = std::max(p.maxSegment, 2 * p.grain);
    p.sourceRate = source_rate;
    p.destRate = dest_rate;
    af::FactoryDeriveSearchPercent(p);
    return p;
}

// Both channels of one run, as FactoryProcess drives them; answers the first channel's length.
int32_t FpStereoRun(const std::vector<int16_t>& l, const std::vector<int16_t>& r, int32_t ppm,
                    int32_t source_rate = kRate, int32_t dest_rate = kRate) {
    mizar::app::ClipFilesCreate(0, true);
    // The second channel replays the splices of the first, so the log has to be cleared before
    // pass 1 and left alone between the passes.
    af::SpliceLogReset();
    // The copy is taken before either pass runs, so the second channel starts from fresh
    // parameters and not from the counts the first pass leaves in its own.
    af::FactoryParams a = FpParams(ppm, source_rate, dest_rate), b = a;
    // The choice depends on length alone. An unchanged length, as in the rate conversion with ppm
    // 0, goes through the compress routine.
    const af::SampleBlockFn fn =
        a.destFrames > a.sourceLength ? af::TimeStretchExpand : af::TimeStretchCompress;
    FpRunPass(l, a, 1, fn);
    // Swapping between the passes separates the output of the two channels; the second swap
    // restores the original order before the files are discarded.
    mizar::app::SwapSampleEditTempFiles();
    FpRunPass(r, b, 2, fn);
    mizar::app::SwapSampleEditTempFiles();
    mizar::app::TempFileDiscard();
    return a.outputWritten;
}

// A 60 s stereo file of the same kind for the peers (made once).
const std::string& FpPeerFile() {
    static std::string path;
    if (path.empty()) {
        char tmpl[] = "/tmp/mizar-factory-bench-XXXXXX";
        if (mkdtemp(tmpl)) path = std::string(tmpl) + "/in.wav";
        benchsupport::ChildCpuSeconds({"sox", "-D", "-r", "44100", "-n", "-b", "16", "-c", "2", path, "synth",
                                       std::to_string(kSeconds), "sine", "220", "sine", "1375", "gain",
                                       "-6"});
        // The handler is registered after the static path has been constructed, so at exit it runs
        // before that string is destroyed.
        std::atexit([] {
            std::remove(path.c_str());
            std::remove((path + ".out.wav").c_str());
            // The 7 characters cut off are "/in.wav", which leaves the directory. rmdir takes an
            // empty directory only, so the files have to be removed first.
            rmdir(path.substr(0, path.size() - 7).c_str());
        });
    }
    return path;
}

// Expects the CPU seconds of the whole timed loop, not of one iteration. Two iterations that took
// 1.5 s together give 120 / 1.5 = 80 times real time.
void FpPeerCounters(benchmark::State& state, double ours_cpu, const std::vector<std::string>& peer) {
    const double audio = double(kSeconds) * double(state.iterations());
    state.counters["rt_factor"] = audio / ours_cpu;
    // 1e9 means that no run has succeeded yet. A time of zero or less is ignored, and the better
    // of two runs counts; if neither works, the counter is 0 and the label names the program.
    double best = 1e9;
    for (int i = 0; i < 2; ++i) {
        const double c = benchsupport::ChildCpuSeconds(peer);
        if (c > 0) best = std::min(best, c);
    }
    state.counters["peer_rt_factor"] = best < 1e9 ? kSeconds / best : 0;
    if (best >= 1e9) state.SetLabel(peer[0] + " did not run");
}

void TimeMachine(benchmark::State& state, int32_t ppm, int peer) {
    const std::vector<int16_t> l = FpSignal(0), r = FpSignal(0.3);
    const std::string in = FpPeerFile(), out = in + ".out.wav";
    // The signals and the peer's file are made before the clock is read, so their cost is not
    // charged to our side.
    const double t0 = benchsupport::ThreadCpuSeconds();
    for (auto _ : state)
        benchmark::DoNotOptimize(FpStereoRun(l, r, ppm));
    const double ours = benchsupport::ThreadCpuSeconds() - t0;
    // Tempo factor of the peers: length x (1 - ppm / 1e6), so tempo 1 / that.
    const double tempo = 1.0 / (1.0 - ppm / 1e6);
    // Each peer wants the change in another form. For 200,000 ppm the tempo is 1 / 0.8 = 1.25 for
    // sox, the length ratio is 0.8 for rubberband, and the percentage is 25 for soundstretch.
    const std::string t = std::to_string(tempo), stretch = std::to_string(1.0 / tempo);
    const std::string percent = std::to_string((tempo - 1) * 100);
    std::vector<std::string> args;
    if (peer == 0) args = {"sox", "-D", in, out, "tempo", t};
    if (peer == 1) args = {"rubberband", "-q", "-t", stretch, in, out};
    if (peer == 2) args = {"soundstretch", in, out, "-tempo=" + percent};
    FpPeerCounters(state, ours, args);
}
BENCHMARK_CAPTURE(TimeMachine, shorter20_vs_sox_tempo, 200000, 0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK_CAPTURE(TimeMachine, shorter20_vs_rubberband, 200000, 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK_CAPTURE(TimeMachine, shorter20_vs_soundstretch, 200000, 2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
// -250,000 ppm makes the length 1.25 times as long, 60 s to 75 s, which is tempo 0.8 or -20
// percent for the peers.
BENCHMARK_CAPTURE(TimeMachine, longer20_vs_sox_tempo, -250000, 0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK_CAPTURE(TimeMachine, longer20_vs_rubberband, -250000, 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK_CAPTURE(TimeMachine, longer20_vs_soundstretch, -250000, 2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// 44.1 to 48 kHz: ours through the output stage, both channels.
void RateConvertOurs(benchmark::State& state) {
    const std::vector<int16_t> l = FpSignal(0), r = FpSignal(0.3);
    const double t0 = benchsupport::ThreadCpuSeconds();
    for (auto _ : state)
        benchmark::DoNotOptimize(FpStereoRun(l, r, 0, 44100, 48000));
    state.counters["rt_factor"] =
        double(kSeconds) * double(state.iterations()) / (benchsupport::ThreadCpuSeconds() - t0);
}
BENCHMARK(RateConvertOurs)->Unit(benchmark::kMillisecond)->Iterations(3);

std::vector<float> FpFloatStereo() {
    const std::vector<int16_t> l = FpSignal(0), r = FpSignal(0.3);
    std::vector<float> f(size_t(kFrames) * 2);
    for (int32_t i = 0; i < kFrames; ++i) {
        // Left and right are interleaved, and dividing by 32,768 maps the 16-bit range to -1 up to
        // just below 1.
        f[size_t(i) * 2] = l[size_t(i)] / 32768.0f;
        f[size_t(i) * 2 + 1] = r[size_t(i)] / 32768.0f;
    }
    return f;
}

void RateConvertSoxr(benchmark::State& state) {
    const std::vector<float> in = FpFloatStereo();
    // The size counts samples, not frames: 5,292,000 x 48,000 / 44,100 = 5,760,000, plus 256 to
    // spare. Multiplying first keeps the integer division exact. The library is told half of it,
    // 2,880,128 stereo frames.
    std::vector<float> out(size_t(kFrames) * 2 * 48000 / 44100 + 256);
    const soxr_quality_spec_t q = soxr_quality_spec(state.range(0) == 0 ? SOXR_QQ : SOXR_HQ, 0);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const double t0 = benchsupport::ThreadCpuSeconds();
    for (auto _ : state) {
        size_t done = 0;
        soxr_oneshot(44100, 48000, 2, in.data(), kFrames, nullptr, out.data(), out.size() / 2, &done, &io, &q,
                     nullptr);
        benchmark::DoNotOptimize(done);
    }
    state.counters["rt_factor"] =
        double(kSeconds) * double(state.iterations()) / (benchsupport::ThreadCpuSeconds() - t0);
}
BENCHMARK(RateConvertSoxr)->ArgNames({"hq"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void RateConvertLibsamplerate(benchmark::State& state) {
    const std::vector<float> in = FpFloatStereo();
    std::vector<float> out(size_t(kFrames) * 2 * 48000 / 44100 + 256);
    const int type = state.range(0) == 0 ? SRC_LINEAR : SRC_SINC_FASTEST;
    const double t0 = benchsupport::ThreadCpuSeconds();
    for (auto _ : state) {
        SRC_DATA d{};
        d.data_in = in.data();
        d.data_out = out.data();
        d.input_frames = kFrames;
        d.output_frames = long(out.size() / 2);
        // libsamplerate takes output rate over input rate, here about 1.088, and counts lengths in
        // frames, not samples.
        d.src_ratio = 48000.0 / 44100.0;
        src_simple(&d, type, 2);
        benchmark::DoNotOptimize(d.output_frames_gen);
    }
    state.counters["rt_factor"] =
        double(kSeconds) * double(state.iterations()) / (benchsupport::ThreadCpuSeconds() - t0);
}
BENCHMARK(RateConvertLibsamplerate)
    ->ArgNames({"sinc"})
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The corrector on 8,192-frame blocks of one channel (a transposition of +300 cents), in ns per frame.
void HarmonicCorrectorBlocks(benchmark::State& state) {
    std::vector<uint8_t> work(af::kHarmonicWorkBytes);
    const af::HarmonicParams p{float(af::HarmonicShiftFactor(int32_t(state.range(0)))), 3, 0};
    std::vector<int16_t> block(8192);
    // The work area carries the corrector's state from call to call, so it has to be initialised
    // once before the first block is processed, and the same buffer passed each time.
    af::HarmonicCorrector(af::kHarmonicInit, 0, kRate, block.data(), 8192, &p, work.data());
    const std::vector<int16_t> signal = FpSignal(0);
    size_t at = 0;
    const double t0 = benchsupport::ThreadCpuSeconds();
    for (auto _ : state) {
        // The block is refilled each time because the corrector gets it writable. This copy is
        // inside the measured time.
        std::copy(signal.begin() + long(at), signal.begin() + long(at) + 8192, block.begin());
        // The modulo keeps a full block of 8,192 frames available from any start. After 322 blocks
        // the position is 2,637,824 and wraps to 16, so later rounds read slightly shifted blocks.
        at = (at + 8192) % (signal.size() - 8192);
        af::HarmonicCorrector(af::kHarmonicProcess, 0, kRate, block.data(), 8192, &p, work.data());
        benchmark::DoNotOptimize(block.data());
    }
    const double cpu = benchsupport::ThreadCpuSeconds() - t0, frames = double(state.iterations()) * 8192;
    state.counters["ns_per_frame"] = cpu * 1e9 / frames;
    state.counters["rt_factor"] = frames / kRate / cpu;
}
BENCHMARK(HarmonicCorrectorBlocks)->ArgNames({"cents"})->Arg(300)->Arg(0)->Unit(benchmark::kMicrosecond);

// The audio quantize's onset analysis ("Drums Mid") on 60 s of a 120 BPM click track over a sine
// below the record threshold, beside aubioonset on a sox click track as long. rt_factor as above.
std::vector<int16_t> FpClicks() {
    std::vector<int16_t> s(kFrames);
    for (int32_t i = 0; i < kFrames; ++i) {
        // Half a second, 22,050 frames, is one beat at 120 BPM, so the 60 s hold 120 clicks.
        const int32_t in_beat = i % (kRate / 2);
        // Each click lasts 882 frames (20 ms) and fades linearly to zero. Its sign flips every 22
        // frames, a square wave of about 1 kHz. With the sine the peak is at most 20,200, which
        // fits 16 bits.
        const double click = in_beat < 882 ? (1 - in_beat / 882.0) * ((i / 22) % 2 ? 20000 : -20000) : 0;
        s[size_t(i)] = int16_t(click + 200 * std::sin(i * 2 * M_PI * 330 / kRate));
    }
    return s;
}
void OnsetAnalysis(benchmark::State& state) {
    const std::vector<int16_t> x = FpClicks();
    std::vector<af::TransientRecord> out(1000);
    const af::QuantizePreset drums_mid = af::QuantizePresetAt(1);
    int32_t found = 0;
    const double t0 = benchsupport::ThreadCpuSeconds();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            found = af::AudioFindTransients(x.data(), kFrames, out.data(), 1000, &drums_mid));
    const double ours = benchsupport::ThreadCpuSeconds() - t0;
    // The count of the last iteration; compare it with the 120 clicks in the signal to see that
    // the analysis did its work.
    state.counters["onsets"] = found;
    const std::string path = FpPeerFile() + ".clicks.wav";
    // A 0.02 s burst and 0.48 s of silence make one beat of 0.5 s. sox repeats it 119 times after
    // the first, giving 120 beats or 60 s.
    benchsupport::ChildCpuSeconds(
        {"sox", "-D",   "-r",    "44100", "-n",     "-b",   "16",     "-c",
         "1",   path,   "synth", "0.02",  "square", "1000", "fade",   "t",
         "0",   "0.02", "0.02",  "pad",   "0",      "0.48", "repeat", std::to_string(2 * kSeconds - 1)});
    FpPeerCounters(state, ours, {"aubioonset", "-i", path});
    // The file lies in the peer file's directory, which the exit handler can remove only once it
    // is empty.
    std::remove(path.c_str());
}
BENCHMARK(OnsetAnalysis)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
