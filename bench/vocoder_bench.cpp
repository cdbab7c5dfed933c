// The vocoder's blocks at 44.1 kHz in 128-frame blocks: the 20-band analysis bank feeding two
// synthesis banks (a stereo carrier) plus the pitch tracker, as a share of the block's deadline
// (2.90 ms) and in ns per sample, on the per-band and the four-band path; each also on silence
// after a loud passage, where decaying filter states must not slow anything down. Beside them the
// 16-note carrier synth holding a chord, and FluidSynth (General MIDI font, program 51) rendering
// the same notes in the same run.
#include "fluid_peer.h"
#include "plugins/framework/dsp_path.h"
#include "plugins/framework/instrument_engine.h"
#include "plugins/instrumentdsp/vocoder/analysis_bank.h"
#include "plugins/instrumentdsp/vocoder/pitch_tracker.h"
#include "plugins/instrumentdsp/vocoder/synth_voice.h"
#include "plugins/instrumentdsp/vocoder/synthesis_bank.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fluidsynth.h>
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

struct CarrierEngine : InstrumentEngine {
    CarrierEngine() : InstrumentEngine(kBlock) {
        DspAlgorithmSetSampleRate(*this, kRate);
        DspAlgorithmSetControlPeriod(*this, kEngineControlPeriod);
        pieceFrames = kBlock;
    }
    int32_t EnginePrepare(int32_t, int32_t, float) override { return 0; }
    void EngineSetParameter(int32_t, float) noexcept override {}
};

// The chord both synths hold: 16 notes from C2 up by fifths and thirds.
int32_t ChordNote(int32_t i) {
    return 36 + i * 4 - (i / 4) * 2;
}

// args: silent (the chord released, rendered until its notes have faded)
void BM_CarrierSynth(benchmark::State& state) {
    const bool silent = state.range(0) != 0;
    CarrierEngine engine;
    VocoderSynthVoice voice(&engine);
    voice.PrepareVoices();
    voice.ResetVoices();
    voice.VocoderSynthVoiceSetWave(1, 24.0f);
    voice.VocoderSynthVoiceSetWave(2, 12.0f);
    voice.VocoderSynthVoiceSetBalance(0.3f);
    voice.VocoderSynthVoiceSetNoiseLevel(0.05f);
    voice.VocoderSynthVoiceSetNoiseFilter(4000.0f);
    voice.VocoderSynthVoiceSetCutoff(0.8f);
    voice.VocoderSynthVoiceSetResonance(1.5f);
    voice.VocoderSynthVoiceSetLfoRate(5.0f);
    voice.VocoderSynthVoiceSetVibratoEnd(0.1f);
    voice.VocoderSynthVoiceSetReleaseTime(100.0f);
    voice.SetModulation(0.5f);
    std::vector<float> out(kBlock);
    float* outputs[1] = {out.data()};
    for (int32_t i = 0; i < kVocoderNotes; ++i)
        voice.StartVoice(i, float(ChordNote(i)), 0.8f, 1);
    for (int b = 0; b < 700; ++b)
        voice.RenderVoices(1, outputs);
    if (silent) {
        for (int32_t i = 0; i < kVocoderNotes; ++i)
            voice.ReleaseVoice(i, 0.0f);
        for (int b = 0; b < 700; ++b)
            voice.RenderVoices(1, outputs);
    }
    for (auto _ : state) {
        voice.RenderVoices(1, outputs);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["sounding"] = voice.SoundingCount();
    SetCounters(state);
}
BENCHMARK(BM_CarrierSynth)->Arg(0)->Arg(1)->ArgName("silent");

void BM_FluidSynthSameNotes(benchmark::State& state) {
    const mizar::benchsupport::FluidPeer peer{double(kRate)};
    fluid_synth_t* synth = peer.synth();
    if (!synth) {
        state.SkipWithError("fluid-soundfont-gm is not installed");
        return;
    }
    fluid_synth_program_change(synth, 0, 50); // GM program 51 (numbered from 1)
    for (int32_t i = 0; i < kVocoderNotes; ++i)
        fluid_synth_noteon(synth, 0, ChordNote(i), 100);
    std::vector<float> l(kBlock), r(kBlock);
    for (int b = 0; b < 700; ++b)
        fluid_synth_write_float(synth, kBlock, l.data(), 0, 1, r.data(), 0, 1);
    int32_t voices = fluid_synth_get_active_voice_count(synth);
    for (auto _ : state) {
        fluid_synth_write_float(synth, kBlock, l.data(), 0, 1, r.data(), 0, 1);
        benchmark::DoNotOptimize(l.data());
    }
    state.counters["fluid_voices"] = voices;
    SetCounters(state);
}
BENCHMARK(BM_FluidSynthSameNotes);

} // namespace
