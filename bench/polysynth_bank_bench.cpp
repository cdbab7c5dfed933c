// The poly-synth voice bank per 128-frame block at 44.1 kHz as a share of the block's deadline
// (2.90 ms; 64-frame blocks against 1.45 ms as well): 1, 4, 8 and 32 voices of a patch with three
// oscillators, both filters and two routes (LFO2 to pitch, velocity to cutoff), on the generic path and on
// the four-lane SSE2 path; the router's rewiring timed alone; a long release tail (denormal-prone decays)
// against the held notes; beside FluidSynth (General MIDI font, program 81, a saw lead) playing the same
// notes.
#include "fluid_peer.h"
#include "plugins/framework/dsp_path.h"
#include "plugins/instrumentdsp/polysynth/poly_synth_engine.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <fluidsynth.h>
#include <memory>
#include <vector>

using namespace mizar::plugins;

namespace {

constexpr int32_t kBlock = 128;

struct BankHead {
    PolySynthEngine engine;
    PolySynthVoiceBank* bank;
    std::vector<float> left, right;

    explicit BankHead(int32_t frames = kBlock) : engine(frames), left(size_t(frames)), right(size_t(frames)) {
        engine.EnginePrepare(0, 2, 44100.0f);
        bank = engine.Bank();
        bank->SetVectorModes(false, false);
        for (auto& s : bank->levelSmoothers)
            s->SmootherSetTarget(0.5f, true);
        bank->cutoff1Smoother->SmootherSetTarget(0.6f, true);
        bank->cutoff2Smoother->SmootherSetTarget(0.5f, true);
        bank->ForVoices([](PolySynthVoice& v) {
            v.SetOscillatorWave(1, 2.0f);
            v.SetOscillatorWave(2, 30.0f);
            v.SetOscillatorWave(3, 4.0f);
            v.SetOscillatorDetune(2, 7.0f);
            v.SetFilterStructure(0.0f);
            v.SetFilterBlend(0.0f);
            v.SetFilter1Mode(0.0f);
            v.SetFilter2Mode(3.0f);
            v.SetEnvelopeSustainLevel(3, 0.8f);
            v.SetEnvelopeRelease(3, 3000.0f);
        });
        bank->SetRouteSource(0, 1); // LFO2
        bank->SetRouteTarget(0, 1); // pitch of all three
        bank->PolySynthSetRouteStart(0, 0.02f);
        bank->SetRouteSource(1, 7);  // velocity
        bank->SetRouteTarget(1, 14); // cutoff 1
        bank->PolySynthSetRouteStart(1, 0.2f);
        engine.pieceFrames = frames;
    }
    void Notes(int32_t count) {
        for (int32_t i = 0; i < count; ++i)
            bank->StartVoice(i, NoteOf(i), 0.8f, 0);
    }
    static float NoteOf(int32_t i) { return float(36 + (i * 7) % 48); }
    void Block() {
        float* outs[2] = {left.data(), right.data()};
        bank->RenderVoices(2, outs);
    }
};

void SetDeadlineCounters(benchmark::State& state, int32_t frames = kBlock) {
    state.counters["deadline_share"] =
        benchmark::Counter(double(state.iterations()) * (frames / 44100.0),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PolySynthVoices(benchmark::State& state) {
    DspPathForceForTesting(int32_t(state.range(0)));
    const int32_t voices = int32_t(state.range(1)), frames = int32_t(state.range(2));
    BankHead head(frames);
    head.Notes(voices);
    for (int b = 0; b < 50; ++b)
        head.Block();
    for (auto _ : state) {
        head.Block();
        benchmark::DoNotOptimize(head.left.data());
    }
    state.counters["busy"] = head.bank->ActiveCount();
    state.counters["per_voice_block"] = benchmark::Counter(
        double(state.iterations()) * voices, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    SetDeadlineCounters(state, frames);
    DspPathRestoreForTesting();
}
BENCHMARK(BM_PolySynthVoices)
    ->ArgsProduct({{kDspPathGeneric, kDspPathPentium4}, {1, 4, 8, 32}, {128, 64}})
    ->ArgNames({"path", "voices", "frames"});

// Eight voices long after their release began: levels far down the exponential tails, where
// denormal filter states would show as a slowdown against the held notes.
void BM_PolySynthReleaseTail(benchmark::State& state) {
    DspPathForceForTesting(int32_t(state.range(0)));
    BankHead head;
    head.Notes(8);
    for (int b = 0; b < 50; ++b)
        head.Block();
    for (int32_t i = 0; i < 8; ++i)
        head.bank->ReleaseVoice(i, 0.0f);
    for (int b = 0; b < 2500; ++b) // 7.3 s in: the amplitude near -55 dB, still sounding
        head.Block();
    for (auto _ : state) {
        head.Block();
        benchmark::DoNotOptimize(head.left.data());
    }
    state.counters["busy"] = head.bank->ActiveCount();
    SetDeadlineCounters(state);
    DspPathRestoreForTesting();
}
// A fixed count, so the tail is still sounding when the timing ends (busy reports it).
BENCHMARK(BM_PolySynthReleaseTail)
    ->Arg(kDspPathGeneric)
    ->Arg(kDspPathPentium4)
    ->ArgName("path")
    ->Iterations(400);

void BM_PolySynthRewireRoutes(benchmark::State& state) {
    BankHead head;
    for (int32_t slot = 2; slot < 10; ++slot) {
        head.bank->SetRouteSource(slot, slot);
        head.bank->SetRouteTarget(slot, 10 + slot);
    }
    for (auto _ : state) {
        head.bank->RewireRoutes();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PolySynthRewireRoutes);

void BM_FluidSynthSawLead(benchmark::State& state) {
    const int32_t voices = int32_t(state.range(0));
    const mizar::benchsupport::FluidPeer peer{44100.0};
    fluid_synth_t* synth = peer.synth();
    if (!synth) {
        state.SkipWithError("fluid-soundfont-gm is not installed");
        return;
    }
    fluid_synth_program_change(synth, 0, 81);
    for (int32_t i = 0; i < voices; ++i)
        fluid_synth_noteon(synth, 0, int(BankHead::NoteOf(i)), 100);
    std::vector<float> l(kBlock), r(kBlock);
    for (int b = 0; b < 50; ++b)
        fluid_synth_write_float(synth, kBlock, l.data(), 0, 1, r.data(), 0, 1);
    for (auto _ : state) {
        fluid_synth_write_float(synth, kBlock, l.data(), 0, 1, r.data(), 0, 1);
        benchmark::DoNotOptimize(l.data());
    }
    state.counters["fluid_voices"] = fluid_synth_get_active_voice_count(synth);
    SetDeadlineCounters(state);
}
BENCHMARK(BM_FluidSynthSawLead)->Arg(1)->Arg(4)->Arg(8)->Arg(32)->ArgName("voices");

} // namespace
