// The tonewheel organ's tone generator per 128-frame block at 44.1 kHz (and per 64-frame block),
// as a share of the block's deadline (2.90 ms, 1.45 ms): all 91 wheels sounding (every drawbar out on both
// manuals and the pedal, with leakage and the rotary cabinet), the same per wheel, and the silent generator
// (which should cost almost nothing); beside FluidSynth (General MIDI font, program 17) holding the same
// chord. Both DSP paths run: generic (scalar wheels) and SSE2.
#include "fluid_peer.h"
#include "plugins/framework/dsp_path.h"
#include "plugins/framework/instrument_engine.h"
#include "plugins/instrumentdsp/organ/organ_tone_generator.h"

#include <benchmark/benchmark.h>
#include <fluidsynth.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

using namespace mizar::plugins;

namespace {

constexpr int32_t kBlock = 128;
// The chord that sounds every wheel: every other key on each manual (the upper on even rows, the
// lower on odd ones) and five pedal keys (manual key numbers; row = key + 12).
constexpr int32_t kFirstKey = -12, kLastKey = 72;
constexpr int32_t kPedalKeys[] = {0, 4, 7, 12, 24};

class BenchOrganHead : public InstrumentEngine {
public:
    explicit BenchOrganHead(int32_t frames = kBlock)
        : InstrumentEngine(frames), left(size_t(frames)), right(size_t(frames)) {
        DspAlgorithmSetSampleRate(*this, 44100.0f);
        DspAlgorithmSetControlPeriod(*this, kEngineControlPeriod);
        generator = std::make_unique<OrganToneGenerator>(this);
        generator->SetUp();
        for (int32_t i = 0; i < kTonewheels; ++i) {
            Tonewheel& w = *generator->wheels[size_t(i)];
            w.SetFrequency(float(32.692307 * std::pow(2.0, i / 12.0)));
            w.SetAttackTimeSoft(2.0f);
            w.SetAttackTimeHard(2.0f);
            for (int b = 0; b < 3; ++b)
                w.SetReleaseFactor(b, 0.999f);
        }
        voiceSet = generator.get();
        generator->ResetVoices();
        pieceFrames = frames;
    }
    ~BenchOrganHead() override { voiceSet = nullptr; }
    int32_t EnginePrepare(int32_t, int32_t, float) override { return 0; }
    void EngineSetParameter(int32_t, float) noexcept override {}

    void FullChord() {
        DrawbarState& d = generator->drawbars;
        for (int s = 0; s < kDrawbarSlots; ++s)
            d.upperSlotLevels[s] = d.lowerSlotLevels[s] = d.pedalSlotLevels[s] = 1.0f;
        generator->SetLeakageLevel(0.3f);
        generator->SetRotaryOn(1.0f);
        generator->TriggerKeyClick(kUpperManual, 1.0f, 1);
        for (int32_t k = kFirstKey; k <= kLastKey; ++k)
            generator->KeyEvent(k % 2 == 0 ? kUpperManual : kLowerManual, k, 1.0f, true);
        for (int32_t k : kPedalKeys)
            generator->KeyEvent(kPedalManual, k, 1.0f, true);
    }
    int32_t ActiveWheels() const {
        int32_t n = 0;
        for (const auto& w : generator->wheels)
            n += w->active != 0;
        return n;
    }
    void Block() {
        float* outs[2] = {left.data(), right.data()};
        generator->RenderVoices(2, outs);
        piecePosition += pieceFrames;
    }
    std::unique_ptr<OrganToneGenerator> generator;
    std::vector<float> left, right;
};

void SetDeadlineCounters(benchmark::State& state, int32_t frames = kBlock) {
    // Seconds a block over the block's own duration.
    state.counters["deadline_share"] =
        benchmark::Counter(double(state.iterations()) * (frames / 44100.0),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_OrganAllWheels(benchmark::State& state) {
    DspPathForceForTesting(int32_t(state.range(0)));
    const int32_t frames = int32_t(state.range(1));
    BenchOrganHead head(frames);
    head.FullChord();
    for (int b = 0; b < 50; ++b)
        head.Block();
    for (auto _ : state) {
        head.Block();
        benchmark::DoNotOptimize(head.left.data());
    }
    const int32_t wheels = head.ActiveWheels();
    state.counters["wheels"] = wheels;
    state.counters["per_wheel_block"] = benchmark::Counter(
        double(state.iterations()) * wheels, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    SetDeadlineCounters(state, frames);
    DspPathRestoreForTesting();
}
BENCHMARK(BM_OrganAllWheels)
    ->ArgsProduct({{kDspPathGeneric, kDspPathPentium4}, {128, 64}})
    ->ArgNames({"path", "frames"});

void BM_OrganSilent(benchmark::State& state) {
    BenchOrganHead head;
    head.FullChord();
    for (int b = 0; b < 20; ++b)
        head.Block();
    for (int32_t k = kFirstKey; k <= kLastKey; ++k)
        head.generator->KeyEvent(k % 2 == 0 ? kUpperManual : kLowerManual, k, 1.0f, false);
    for (int32_t k : kPedalKeys)
        head.generator->KeyEvent(kPedalManual, k, 1.0f, false);
    for (int b = 0; b < 20000 && !head.generator->silent; ++b)
        head.Block();
    if (!head.generator->silent) {
        state.SkipWithError("the organ did not fall silent");
        return;
    }
    for (auto _ : state) {
        head.Block();
        benchmark::DoNotOptimize(head.left.data());
    }
    SetDeadlineCounters(state);
}
BENCHMARK(BM_OrganSilent);

void BM_FluidSynthOrganChord(benchmark::State& state) {
    const mizar::benchsupport::FluidPeer peer{44100.0};
    fluid_synth_t* synth = peer.synth();
    if (!synth) {
        state.SkipWithError("fluid-soundfont-gm is not installed");
        return;
    }
    // The same keys as MIDI notes: manual key k is note 36 + k (both manuals on channel 0), the
    // pedal on channel 1.
    fluid_synth_program_change(synth, 0, 17);
    fluid_synth_program_change(synth, 1, 17);
    for (int32_t k = kFirstKey; k <= kLastKey; ++k)
        fluid_synth_noteon(synth, 0, 36 + k, 100);
    for (int32_t k : kPedalKeys)
        fluid_synth_noteon(synth, 1, 24 + k, 100);
    std::vector<float> l(kBlock), r(kBlock);
    for (auto _ : state) {
        fluid_synth_write_float(synth, kBlock, l.data(), 0, 1, r.data(), 0, 1);
        benchmark::DoNotOptimize(l.data());
    }
    state.counters["voices"] = fluid_synth_get_active_voice_count(synth);
    SetDeadlineCounters(state);
}
BENCHMARK(BM_FluidSynthOrganChord);

} // namespace
