// The polyphonic synthesizer per 128-frame block at 44.1 kHz as a share of the block's deadline
// (2.90 ms): 32 held notes (keys 36..67) with both drives, the phaser and the modulation delay
// running, beside FluidSynth (General MIDI font, program 81, a sawtooth lead) holding the same 32
// notes; the idle engine after its effect tail; one "All" randomize with its flush; the same 32
// notes with one parameter automated every 32 samples; and reading a version-3 settings chunk.
#include "fluid_peer.h"
#include "plugins/instruments/frontends/poly_synth_plugin.h"
#include "testsupport/alloc_counter.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <fluidsynth.h>
#include <vector>

using namespace mizar::plugins;
using namespace mizar::plugins::instruments;

namespace {

constexpr int32_t kBlock = 128;
constexpr double kRate = 44100.0;
constexpr int32_t kNotes = 32;

void SetDeadlineCounters(benchmark::State& state) {
    state.counters["deadline_share"] =
        benchmark::Counter(double(state.iterations()) * (kBlock / kRate),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

struct Synth {
    explicit Synth(int32_t block = kBlock)
        : frames(block), left(size_t(block)),
          right(size_t(block)), in_records{{left.data(), 0, 1, block, 5, 0}, {}},
          out_records{{left.data(), 0, 1, block, 5, 0}, {right.data(), 0, 1, block, 5, 0}} {
        plugin.SetChannelCounts(1, 2);
        plugin.SetSampleRate(float(kRate));
        plugin.SetBlockSize(frames);
        PluginInitialize(plugin);
        Set(1, 32.0f);
        Block();
    }
    void Set(int32_t id, float value) { plugin.GetParameter(id)->SetValue(value, kSourceNormal); }
    void Note(uint8_t status, uint8_t key) {
        PluginMidiEvent e;
        e.status = status;
        e.data1 = key;
        e.data2 = 100;
        e.time = int32_t(position);
        plugin.MidiEvent(e);
    }
    void Block() {
        plugin.SetBlockPosition(int32_t(position));
        PluginProcessBlock(plugin, in_records, out_records);
        position += frames;
    }
    // Every effect on at once: the set-ups give each its settings, then all four flags are raised.
    void AllEffects() {
        PolySynthEngine& e = *plugin.Engine();
        Set(117, 6.0f), Set(116, 1.0f), Block();
        Set(116, 0.0f), Block();
        Set(121, 40.0f), Set(119, 2.0f), Block();
        Set(119, 0.0f), Block();
        e.softOn = e.hardOn = e.phaserOn = e.modDelayOn = true;
    }

    PolySynthPlugin plugin;
    int32_t frames;
    std::vector<float> left, right;
    ChannelBufferRecord in_records[2];
    ChannelBufferRecord out_records[2];
    int64_t position = 0;
};

void BM_PolySynthThirtyTwoNotesAllEffects(benchmark::State& state) {
    Synth synth;
    synth.AllEffects();
    for (int32_t k = 0; k < kNotes; ++k)
        synth.Note(0x90, uint8_t(36 + k));
    for (int b = 0; b < 50; ++b)
        synth.Block();
    mizar::test::StartCountingAllocations();
    for (auto _ : state) {
        synth.Block();
        benchmark::DoNotOptimize(synth.left.data());
    }
    state.counters["allocations"] = mizar::test::StopCountingAllocations();
    state.counters["sounding"] = synth.plugin.Engine()->Bank()->ActiveCount();
    SetDeadlineCounters(state);
}
BENCHMARK(BM_PolySynthThirtyTwoNotesAllEffects);

void BM_FluidSynthThirtyTwoNotes(benchmark::State& state) {
    const mizar::benchsupport::FluidPeer peer{kRate};
    fluid_synth_t* synth = peer.synth();
    if (!synth) {
        state.SkipWithError("fluid-soundfont-gm is not installed");
        return;
    }
    fluid_synth_program_change(synth, 0, 81);
    for (int32_t k = 0; k < kNotes; ++k)
        fluid_synth_noteon(synth, 0, 36 + k, 100);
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
BENCHMARK(BM_FluidSynthThirtyTwoNotes);

void BM_PolySynthIdleAfterTail(benchmark::State& state) {
    Synth synth;
    synth.AllEffects();
    synth.Note(0x90, 60);
    for (int b = 0; b < 20; ++b)
        synth.Block();
    synth.Note(0x80, 60);
    PolySynthEngine& e = *synth.plugin.Engine();
    for (int b = 0; b < 20000 && (e.Bank()->ActiveCount() > 0 || e.tailCounter > 0); ++b)
        synth.Block();
    for (auto _ : state) {
        synth.Block();
        benchmark::DoNotOptimize(synth.left.data());
    }
    state.counters["tail"] = e.tailCounter;
    SetDeadlineCounters(state);
}
BENCHMARK(BM_PolySynthIdleAfterTail);

void BM_PolySynthRandomizeAll(benchmark::State& state) {
    Synth synth;
    synth.Set(144, 30.0f);
    synth.Set(145, 0.0f);
    synth.Block();
    for (auto _ : state) {
        synth.Set(143, 1.0f);
        synth.plugin.PushParameters(0);
    }
}
BENCHMARK(BM_PolySynthRandomizeAll)->Unit(benchmark::kMicrosecond);

// A change reaches the engine only at a block's start, so automation every 32 samples runs in
// 32-sample blocks, each with a new "MMF Cutoff"; the deadline share is per 128 samples.
void BM_PolySynthAutomationEvery32Samples(benchmark::State& state) {
    constexpr int32_t kStep = 32;
    Synth synth(kStep);
    synth.AllEffects();
    for (int32_t k = 0; k < kNotes; ++k)
        synth.Note(0x90, uint8_t(36 + k));
    for (int b = 0; b < 200; ++b)
        synth.Block();
    PluginParameter* cutoff = synth.plugin.GetParameter(32);
    int32_t step = 0;
    mizar::test::StartCountingAllocations();
    for (auto _ : state) {
        for (int q = 0; q < kBlock / kStep; ++q) {
            step = (step + 7) % (cutoff->StepCount() + 1);
            cutoff->SetStep(step, kSourceNormal);
            synth.Block();
        }
        benchmark::DoNotOptimize(synth.left.data());
    }
    state.counters["allocations"] = mizar::test::StopCountingAllocations();
    SetDeadlineCounters(state);
}
BENCHMARK(BM_PolySynthAutomationEvery32Samples);

// The writer's chunk as version 3: the reader converts the vector loop and mode fields, clamps the
// points and stages them; the flush then hands them to the engine.
void BM_PolySynthReadVersion3Chunk(benchmark::State& state) {
    Synth synth;
    std::vector<uint8_t> chunk(synth.plugin.GetSettingsChunk(nullptr));
    synth.plugin.GetSettingsChunk(chunk.data());
    chunk[4] = 3;
    for (auto _ : state) {
        if (!synth.plugin.ApplySettingsChunk(chunk.data(), chunk.size(), 0, 0))
            state.SkipWithError("refused");
        synth.plugin.PushParameters(0);
    }
}
BENCHMARK(BM_PolySynthReadVersion3Chunk)->Unit(benchmark::kMicrosecond);

} // namespace
