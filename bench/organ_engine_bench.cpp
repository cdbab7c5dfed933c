// TOK9 through its engine (the front-end's parameters, the engine's routing and the tone
// generator) per 128-frame block at 44.1 kHz, as a share of the block's deadline (2.90 ms):
// - every drawbar out on the upper and lower manuals and both pedal drawbars, a chord on each of
//   the three manual channels that sounds every wheel, leakage and the rotary cabinet on; beside it
//   FluidSynth (General MIDI font, program 17) playing the same notes in the same run;
// - the same with 1000 pitch bends a second (each retunes all 91 wheels);
// - event-dense blocks: a controller at every 8th frame, so every block is split at each event.
#include "deadline_share.h"
#include "fluid_peer.h"
#include "plugins/framework/channel_buffer.h"
#include "plugins/instruments/frontends/tonewheel_organ_plugin.h"

#include <benchmark/benchmark.h>
#include <fluidsynth.h>

#include <array>
#include <memory>
#include <vector>

using namespace mizar::plugins;
using namespace mizar::plugins::instruments;

namespace {

constexpr int32_t kBlock = 128;
constexpr double kRate = 44100.0;
// Every wheel sounding: every other key of the upper manual (channel 0) and the keys between on
// the lower one (channel 1), and five pedal keys (channel 2).
constexpr std::array<int, 31> MakeKeys(int first) {
    std::array<int, 31> k{};
    for (int i = 0; i < 31; ++i)
        k[size_t(i)] = first + 2 * i;
    return k;
}
constexpr std::array<int, 31> kUpper = MakeKeys(36);
constexpr std::array<int, 31> kLower = MakeKeys(37);
constexpr int kPedal[] = {36, 40, 43, 48, 55};

class BenchOrgan {
public:
    BenchOrgan() : left(kBlock), right(kBlock) {
        plugin.sample_rate = float(kRate);
        plugin.input_channels = 1;
        plugin.output_channels = 2;
        plugin.BuildParametersAndKernel();
        engine = plugin.Engine();
        Set(3, 9.0f); // full presets, then every drawbar out
        Set(5, 9.0f);
        plugin.PushParameters(0);
        for (int32_t d = 0; d < kOrganDrawbars; ++d) {
            Set(kOrganUpperDrawbar + d, 8.0f);
            Set(kOrganLowerDrawbar + d, 8.0f);
        }
        Set(32, 8.0f);
        Set(33, 8.0f);
        Set(86, 1.0f); // leakage
        Set(75, 1.0f); // the cabinet
        Set(109, 2.0f);
        plugin.PushParameters(0);
        for (int k : kUpper)
            engine->InstrumentEngineQueueEvent(0x90, uint8_t(k), 100, 0, 0);
        for (int k : kLower)
            engine->InstrumentEngineQueueEvent(0x91, uint8_t(k), 100, 0, 0);
        for (int k : kPedal)
            engine->InstrumentEngineQueueEvent(0x92, uint8_t(k), 100, 0, 0);
        outputs[0].samples = left.data();
        outputs[1].samples = right.data();
        for (auto& o : outputs)
            o.frames = kBlock;
        for (int b = 0; b < 50; ++b)
            Block();
    }
    void Set(int32_t id, float v) { plugin.GetParameter(id)->SetValue(v, kSourceNormal); }
    void Block() {
        for (auto& o : outputs)
            o.frames = kBlock;
        KernelProcessBlockAt(*engine, nullptr, outputs, position);
        position += kBlock;
    }
    int32_t ActiveWheels() const {
        int32_t n = 0;
        for (const auto& w : engine->Generator()->wheels)
            n += w->active != 0;
        return n;
    }
    TonewheelOrganPlugin plugin;
    OrganEngine* engine = nullptr;
    std::vector<float> left, right;
    ChannelBufferRecord outputs[2];
    int32_t position = 0;
};

void BM_OrganEngineFullRegistration(benchmark::State& state) {
    BenchOrgan organ;
    for (auto _ : state) {
        organ.Block();
        benchmark::DoNotOptimize(organ.left.data());
    }
    state.counters["wheels"] = organ.ActiveWheels();
    SetDeadlineShare(state, kBlock, kRate);
}
BENCHMARK(BM_OrganEngineFullRegistration);

// 1000 bends a second: one every 44 frames, five or six a block.
void BM_OrganEngineBends(benchmark::State& state) {
    BenchOrgan organ;
    int32_t step = 0;
    int64_t bends = 0;
    for (auto _ : state) {
        for (int32_t t = 0; t < kBlock; t += 44) {
            const int32_t value = 8192 + ((step++ % 64) - 32) * 64;
            organ.engine->InstrumentEngineQueueEvent(0xE0, uint8_t(value & 127), uint8_t(value >> 7), 0,
                                                     organ.position + t);
            ++bends;
        }
        organ.Block();
        benchmark::DoNotOptimize(organ.left.data());
    }
    state.counters["bends_per_block"] = double(bends) / double(state.iterations());
    SetDeadlineShare(state, kBlock, kRate);
}
BENCHMARK(BM_OrganEngineBends);

// The expression pedal every 8 frames: the block renders in 16 pieces.
void BM_OrganEngineEventDense(benchmark::State& state) {
    BenchOrgan organ;
    int32_t step = 0;
    for (auto _ : state) {
        for (int32_t t = 0; t < kBlock; t += 8)
            organ.engine->InstrumentEngineQueueEvent(0xB0, 11, uint8_t(64 + (step++ % 32)), 0,
                                                     organ.position + t);
        organ.Block();
        benchmark::DoNotOptimize(organ.left.data());
    }
    SetDeadlineShare(state, kBlock, kRate);
}
BENCHMARK(BM_OrganEngineEventDense);

void BM_FluidSynthOrganSameNotes(benchmark::State& state) {
    const mizar::benchsupport::FluidPeer peer{kRate};
    fluid_synth_t* synth = peer.synth();
    if (!synth) {
        state.SkipWithError("fluid-soundfont-gm is not installed");
        return;
    }
    for (int c = 0; c < 3; ++c)
        fluid_synth_program_change(synth, c, 17);
    for (int k : kUpper)
        fluid_synth_noteon(synth, 0, k, 100);
    for (int k : kLower)
        fluid_synth_noteon(synth, 1, k, 100);
    for (int k : kPedal)
        fluid_synth_noteon(synth, 2, k, 100);
    std::vector<float> l(kBlock), r(kBlock);
    for (auto _ : state) {
        fluid_synth_write_float(synth, kBlock, l.data(), 0, 1, r.data(), 0, 1);
        benchmark::DoNotOptimize(l.data());
    }
    state.counters["voices"] = fluid_synth_get_active_voice_count(synth);
    SetDeadlineShare(state, kBlock, kRate);
}
BENCHMARK(BM_FluidSynthOrganSameNotes);

} // namespace
