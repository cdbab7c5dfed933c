// RAK5 through its engine (the front-end's parameters and test model, the 24-voice sound engine,
// colour filters and effect chain) per 128-frame block at 44.1 kHz as a share of the block's
// deadline (2.90 ms): 24 voices sounding on the four-lane path (voices in groups of four) and on
// the generic path, beside FluidSynth (General MIDI font, program 8) holding the same 24 notes in
// the same run; and the idle engine once the chain's tail has run out.
#include "deadline_share.h"
#include "fluid_peer.h"
#include "plugins/framework/channel_buffer.h"
#include "plugins/framework/dsp_path.h"
#include "plugins/instruments/frontends/plucked_keyboard_plugin.h"

#include <benchmark/benchmark.h>
#include <fluidsynth.h>

#include <vector>

using namespace mizar::plugins;
using namespace mizar::plugins::instruments;

namespace {

constexpr int32_t kBlock = 128;
constexpr double kRate = 44100.0;

int NoteOf(int i) {
    return 40 + 2 * i;
}

class BenchRak5 {
public:
    BenchRak5() : left(kBlock), right(kBlock) {
        plugin.sample_rate = float(kRate);
        plugin.input_channels = 1;
        plugin.output_channels = 2;
        plugin.BuildParametersAndKernel();
        engine = plugin.Engine();
        Set(2, 24.0f);
        Set(40, 1.0f);  // a colour row
        Set(45, 3.0f);  // wah
        Set(50, 3.0f);  // compressor
        Set(51, 6.0f);  // distortion
        Set(54, 50.0f); // phaser
        plugin.PushParameters(0);
        outputs[0].samples = left.data();
        outputs[1].samples = right.data();
    }
    void Set(int32_t id, float v) { plugin.GetParameter(id)->SetValue(v, kSourceNormal); }
    void Block() {
        for (auto& o : outputs)
            o.frames = kBlock;
        KernelProcessBlockAt(*engine, nullptr, outputs, position);
        position += kBlock;
    }
    void Chord(uint8_t status) {
        for (int i = 0; i < 24; ++i)
            engine->InstrumentEngineQueueEvent(status, uint8_t(NoteOf(i)), 100, 0, position);
    }
    PluckedKeyboardPlugin plugin;
    PluckedKeyboardEngine* engine = nullptr;
    std::vector<float> left, right;
    ChannelBufferRecord outputs[2];
    int32_t position = 0;
};

void BM_Rak5Engine24Voices(benchmark::State& state) {
    DspPathForceForTesting(int32_t(state.range(0)));
    {
        BenchRak5 rak5;
        rak5.Chord(0x90);
        for (int b = 0; b < 10; ++b)
            rak5.Block();
        for (auto _ : state) {
            // Keep all 24 strings ringing: strike again every 100 blocks.
            if (rak5.position % (kBlock * 100) == 0) rak5.Chord(0x90);
            rak5.Block();
            benchmark::DoNotOptimize(rak5.left.data());
        }
        state.counters["voices"] = rak5.engine->Sound()->soundingCount;
        state.counters["lanes"] = rak5.engine->Sound()->laneMode ? 4 : 1;
    }
    SetDeadlineShare(state, kBlock, kRate);
    DspPathRestoreForTesting();
}
BENCHMARK(BM_Rak5Engine24Voices)->Arg(kDspPathPentium4)->Arg(kDspPathGeneric)->ArgName("path");

void BM_Rak5EngineIdleAfterTail(benchmark::State& state) {
    BenchRak5 rak5;
    rak5.Chord(0x90);
    for (int b = 0; b < 10; ++b)
        rak5.Block();
    rak5.Chord(0x80);
    for (int b = 0;
         b < 100000 && (rak5.engine->Sound()->effectsRunning || rak5.engine->Sound()->soundingCount > 0); ++b)
        rak5.Block();
    if (rak5.engine->Sound()->effectsRunning) {
        state.SkipWithError("the chain did not stop");
        return;
    }
    for (auto _ : state) {
        rak5.Block();
        benchmark::DoNotOptimize(rak5.left.data());
    }
    SetDeadlineShare(state, kBlock, kRate);
}
BENCHMARK(BM_Rak5EngineIdleAfterTail);

void BM_FluidSynthClavinet24Notes(benchmark::State& state) {
    const mizar::benchsupport::FluidPeer peer{kRate};
    fluid_synth_t* synth = peer.synth();
    if (!synth) {
        state.SkipWithError("fluid-soundfont-gm is not installed");
        return;
    }
    fluid_synth_program_change(synth, 0, 8);
    for (int i = 0; i < 24; ++i)
        fluid_synth_noteon(synth, 0, NoteOf(i), 100);
    std::vector<float> l(kBlock), r(kBlock);
    int64_t blocks = 0;
    for (auto _ : state) {
        // Struck again every 100 blocks, as the engine's chord is.
        if (++blocks % 100 == 0)
            for (int i = 0; i < 24; ++i) {
                fluid_synth_noteoff(synth, 0, NoteOf(i));
                fluid_synth_noteon(synth, 0, NoteOf(i), 100);
            }
        fluid_synth_write_float(synth, kBlock, l.data(), 0, 1, r.data(), 0, 1);
        benchmark::DoNotOptimize(l.data());
    }
    state.counters["voices"] = fluid_synth_get_active_voice_count(synth);
    SetDeadlineShare(state, kBlock, kRate);
}
BENCHMARK(BM_FluidSynthClavinet24Notes);

} // namespace
