// The vocoder's blocks at 44.1 kHz in 128-frame blocks: the 20-band analysis bank feeding two
// synthesis banks (a stereo carrier) plus the pitch tracker, as a share of the block's deadline
// (2.90 ms) and in ns per sample, on the per-band and the four-band path; each also on silence
// after a loud passage, where decaying filter states must not slow anything down.
#include "plugins/framework/dsp_path.h"
#include "plugins/instrumentdsp/vocoder/analysis_bank.h"
#include "plugins/instrumentdsp/vocoder/pitch_tracker.h"
#include "plugins/instrumentdsp/vocoder/synthesis_bank.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace mizar::plugins;

namespace {

constexpr int32_t kBlock = 128;
constexpr float kRate = 44100.0f;

void SetCounters(benchmark::State& state) {
    const double samples = double(state.iterations()) * kBlock;
    state.counters["deadline_share"] =
        benchmark::Counter(samples / kRate, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["ns_per_sample"] =
        benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The kernel's wiring: voice -> analysis rows -> both banks' envelopes; the tracker on the voice.
struct Vocoder {
    Vocoder()
        : e(kBlock), analysis(&e), tracker(&e), banks{VocoderSynthesisBank(&e), VocoderSynthesisBank(&e)} {
        DspAlgorithmSetSampleRate(e, kRate);
        DspAlgorithmSetControlPeriod(e, kEngineControlPeriod);
        e.pieceFrames = kBlock;
        rows.assign(kVocoderMaxBands, std::vector<float>(kBlock / e.controlBlock + 1));
        analysis.SetInput(0, voice.data());
        for (int32_t i = 0; i < kVocoderMaxBands; ++i)
            analysis.SetOutput(i, rows[size_t(i)].data());
        analysis.VocoderAnalysisBankConfigure(20.0f, 100.0f, 8000.0f, 0.0f, 2.0f, 100.0f);
        tracker.SetInput(0, voice.data());
        tracker.SetOutput(0, pitch.data());
        tracker.Prepare();
        for (int ch = 0; ch < 2; ++ch) {
            VocoderSynthesisBank& b = banks[ch];
            b.Prepare();
            b.SetInput(0, carrier[ch].data());
            for (int32_t i = 0; i < kVocoderMaxBands; ++i)
                b.SetControlInput(i, rows[size_t(i)].data());
            b.SetOutput(0, out[0].data());
            b.SetOutput(1, out[1].data());
            b.VocoderSynthesisBankConfigure(20.0f, 100.0f, 8000.0f, 1.0f, 1.0f, 1.0f, float(ch));
        }
        banks[1].SetInput(1, out[0].data());
        banks[1].SetInput(2, out[1].data());
    }

    void Fill(bool loud) {
        for (int32_t j = 0; j < kBlock; ++j, ++t) {
            const double w = 2.0 * M_PI * double(t) / kRate;
            voice[size_t(j)] = loud ? float(0.4 * std::sin(180.0 * w) + 0.2 * std::sin(2300.0 * w)) : 0.0f;
            const float saw = loud ? float(std::fmod(110.0 * double(t) / kRate, 1.0) - 0.5) : 0.0f;
            carrier[0][size_t(j)] = carrier[1][size_t(j)] = saw;
        }
    }

    void Run() {
        analysis.Process();
        tracker.Process();
        banks[0].Process();
        banks[1].Process();
        e.piecePosition += kBlock;
    }

    DspAlgorithm e;
    VocoderAnalysisBank analysis;
    VocoderPitchTracker tracker;
    VocoderSynthesisBank banks[2];
    std::vector<float> voice = std::vector<float>(kBlock), pitch = std::vector<float>(kBlock);
    std::vector<float> carrier[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
    std::vector<float> out[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
    std::vector<std::vector<float>> rows;
    int64_t t = 0;
};

// args: path, silent (silence after 2 s of a loud voice and carrier)
void BM_VocoderBlocks(benchmark::State& state) {
    DspPathForceForTesting(int32_t(state.range(0)));
    const bool silent = state.range(1) != 0;
    auto v = std::make_unique<Vocoder>();
    for (int b = 0; b < 700; ++b) {
        v->Fill(true);
        v->Run();
    }
    for (auto _ : state) {
        v->Fill(!silent);
        v->Run();
        benchmark::DoNotOptimize(v->out[0].data());
    }
    SetCounters(state);
    DspPathRestoreForTesting();
}
BENCHMARK(BM_VocoderBlocks)
    ->ArgsProduct({{kDspPathGeneric, kDspPathPentium4}, {0, 1}})
    ->ArgNames({"path", "silent"});

} // namespace
