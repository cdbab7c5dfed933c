// MUR61 through its engine (the front-end's parameters, the model's per-key tables, the effect
// chain) per 128-frame block at 44.1 kHz as a share of the block's deadline (2.90 ms):
// - all 88 keys struck, with drive, phaser, tremolo and chorus on; beside it FluidSynth (General
//   MIDI font, program 5) striking the same 88 notes in the same run;
// - the idle engine once every key's tail has died away;
// - the model rule alone: one push of "Decay", which rewrites the tables of all 88 keys.
#include "deadline_share.h"
#include "fluid_peer.h"
#include "plugins/framework/channel_buffer.h"
#include "plugins/instruments/frontends/electric_piano_plugin.h"

#include <benchmark/benchmark.h>
#include <fluidsynth.h>

#include <vector>

using namespace mizar::plugins;
using namespace mizar::plugins::instruments;

namespace {

constexpr int32_t kBlock = 128;
constexpr double kRate = 44100.0;

// The output records hold raw pointers into left and right, and engine is obtained from plugin, so
// a copy would still point into the original object. Keep a BenchPiano where it was built and do
// not resize its vectors.
class BenchPiano {
public:
    BenchPiano() : left(kBlock), right(kBlock) {
        plugin.sample_rate = float(kRate);
        plugin.input_channels = 1;
        plugin.output_channels = 2;
        // The rate and channel counts are written before the build, and the engine pointer is
        // taken after it.
        plugin.BuildParametersAndKernel();
        engine = plugin.Engine();
        Set(kPianoVoices, 88.0f);
        Set(kPianoDriveGain, 10.0f);
        Set(kPianoPhaserRate, 0.5f);
        Set(kPianoTremoloRate, 4.0f);
        Set(kPianoTremoloDepth, 40.0f);
        Set(kPianoChorusIntensity, 50.0f);
        // The six values above are first set on the plug-in's parameters and then handed over in
        // one push.
        plugin.PushParameters(0);
        outputs[0].samples = left.data();
        outputs[1].samples = right.data();
    }
    void Set(int32_t id, float v) { plugin.GetParameter(id)->SetValue(v, kSourceNormal); }
    void StrikeAll() {
        // Keys 21 to 108 inclusive are 108 - 21 + 1 = 88 notes. Each event carries the current
        // position, which is the start of the next block to be rendered.
        for (int k = 21; k <= 108; ++k)
            engine->InstrumentEngineQueueEvent(0x90, uint8_t(k), 100, 0, position);
    }
    void Block() {
        for (auto& o : outputs)
            o.frames = kBlock;
        KernelProcessBlockAt(*engine, nullptr, outputs, position);
        position += kBlock;
    }
    ElectricPianoPlugin plugin;
    ElectricPianoEngine* engine = nullptr;
    std::vector<float> left, right;
    ChannelBufferRecord outputs[2];
    int32_t position = 0;
};

void BM_PianoEngineAllKeys(benchmark::State& state) {
    BenchPiano piano;
    piano.StrikeAll();
    // 20 blocks are 2,560 frames, about 58 ms, rendered untimed so that the strike itself stays
    // out of the measurement.
    for (int b = 0; b < 20; ++b)
        piano.Block();
    for (auto _ : state) {
        piano.Block();
        benchmark::DoNotOptimize(piano.left.data());
    }
    // Counted after the timed loop, so a figure below 88 tells that some keys died away and the
    // load had become lighter by the end.
    int32_t sounding = 0;
    for (const auto& k : piano.engine->voice->keys)
        sounding += k->IsSounding();
    state.counters["keys"] = sounding;
    SetDeadlineShare(state, kBlock, kRate);
}
BENCHMARK(BM_PianoEngineAllKeys);

void BM_PianoEngineIdleAfterTails(benchmark::State& state) {
    BenchPiano piano;
    piano.StrikeAll();
    for (int b = 0; b < 20; ++b)
        piano.Block();
    for (int k = 21; k <= 108; ++k)
        piano.engine->InstrumentEngineQueueEvent(0x80, uint8_t(k), 64, 0, piano.position);
    bool sounding = true;
    // The limit of 100,000 blocks is about 290 s of audio; it keeps a key that does not end from
    // hanging the benchmark.
    for (int b = 0; b < 100000 && sounding; ++b) {
        // Render first, then ask the keys: the queued note-offs need a block to take effect.
        piano.Block();
        sounding = false;
        for (const auto& k : piano.engine->voice->keys)
            sounding |= k->IsSounding();
    }
    if (sounding) {
        state.SkipWithError("the keys did not fall silent");
        return;
    }
    for (auto _ : state) {
        piano.Block();
        benchmark::DoNotOptimize(piano.left.data());
    }
    SetDeadlineShare(state, kBlock, kRate);
}
BENCHMARK(BM_PianoEngineIdleAfterTails);

void BM_PianoModelRulePerPush(benchmark::State& state) {
    BenchPiano piano;
    float decay = 100.0f;
    for (auto _ : state) {
        // The value alternates 110, 100, 110 and so on, starting from 100, so each push carries a
        // decay that differs from the one before.
        piano.Set(kPianoDecay, decay = decay == 100.0f ? 110.0f : 100.0f);
        piano.engine->EngineSetParameter(kPianoDecay, 0.0f);
        benchmark::DoNotOptimize(piano.engine->voice->tables.values[8]);
    }
    state.counters["keys"] = 88;
}
BENCHMARK(BM_PianoModelRulePerPush);

void BM_FluidSynthPianoAllKeys(benchmark::State& state) {
    const mizar::benchsupport::FluidPeer peer{kRate};
    fluid_synth_t* synth = peer.synth();
    if (!synth) {
        state.SkipWithError("fluid-soundfont-gm is not installed");
        return;
    }
    // FluidSynth counts programs from 0, so 5 is the sixth General MIDI sound, Electric Piano 2.
    fluid_synth_program_change(synth, 0, 5);
    for (int k = 21; k <= 108; ++k)
        fluid_synth_noteon(synth, 0, k, 100);
    std::vector<float> l(kBlock), r(kBlock);
    for (int b = 0; b < 20; ++b)
        fluid_synth_write_float(synth, kBlock, l.data(), 0, 1, r.data(), 0, 1);
    for (auto _ : state) {
        fluid_synth_write_float(synth, kBlock, l.data(), 0, 1, r.data(), 0, 1);
        benchmark::DoNotOptimize(l.data());
    }
    // This counts voices, not keys: one note may take several voices from the SoundFont, so the
    // figure need not be 88.
    state.counters["voices"] = fluid_synth_get_active_voice_count(synth);
    SetDeadlineShare(state, kBlock, kRate);
}
BENCHMARK(BM_FluidSynthPianoAllKeys);

} // namespace
