// The drum voice per 128-frame block at 44.1 kHz as a share of the block's deadline (2.90 ms): four
// voices struck together on every 1/16 note at 120 bpm, beside FluidSynth (General MIDI font, the
// standard kit on channel 10) playing the same pattern; and the MIDI intake with a parameter change
// and the flush that pushes it, per event, with the allocations it makes counted (none expected).
#include "fluid_peer.h"
#include "plugins/instruments/frontends/drum_voice_plugin.h"
#include "testsupport/alloc_counter.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <fluidsynth.h>
#include <memory>
#include <vector>

using namespace mizar::plugins;
using namespace mizar::plugins::instruments;

namespace {

constexpr int32_t kBlock = 128;
constexpr double kRate = 44100.0;
constexpr double kSixteenth = kRate * 60.0 / 120.0 / 4.0; // samples
constexpr uint8_t kKeys[4] = {36, 38, 42, 46};            // kick, snare, closed and open hat

void SetDeadlineCounters(benchmark::State& state) {
    state.counters["deadline_share"] =
        benchmark::Counter(double(state.iterations()) * (kBlock / kRate),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

struct Drum {
    DrumVoicePlugin plugin;
    std::vector<float> out = std::vector<float>(kBlock);
    ChannelBufferRecord in_records[2] = {{nullptr, 0, 1, kBlock, 5, 0}, {}};
    ChannelBufferRecord out_records[2] = {{out.data(), 0, 1, kBlock, 5, 0}, {}};
    int64_t position = 0;
    double next_hit = 0.0;

    Drum() {
        plugin.SetChannelCounts(1, 1);
        plugin.SetSampleRate(float(kRate));
        plugin.SetBlockSize(kBlock);
        PluginInitialize(plugin);
    }
    // One block; the pattern's hits that fall in it go in first, as the wrapper hands them over.
    void Block() {
        while (next_hit < double(position + kBlock)) {
            for (uint8_t key : kKeys) {
                PluginMidiEvent e;
                e.status = 0x90;
                e.data1 = key;
                e.data2 = 100;
                e.time = int32_t(next_hit);
                plugin.MidiEvent(e);
            }
            next_hit += kSixteenth;
        }
        plugin.SetBlockPosition(int32_t(position));
        PluginProcessBlock(plugin, in_records, out_records);
        position += kBlock;
    }
};

void BM_DrumVoicePattern(benchmark::State& state) {
    Drum drum;
    for (int b = 0; b < 100; ++b)
        drum.Block();
    for (auto _ : state) {
        drum.Block();
        benchmark::DoNotOptimize(drum.out.data());
    }
    state.counters["sounding"] = drum.plugin.Engine()->drumVoices->soundingVoices;
    SetDeadlineCounters(state);
}
BENCHMARK(BM_DrumVoicePattern);

void BM_FluidSynthDrumPattern(benchmark::State& state) {
    const mizar::benchsupport::FluidPeer peer{kRate};
    fluid_synth_t* synth = peer.synth();
    if (!synth) {
        state.SkipWithError("fluid-soundfont-gm is not installed");
        return;
    }
    std::vector<float> l(kBlock), r(kBlock);
    int64_t position = 0;
    double next_hit = 0.0;
    auto block = [&] {
        // FluidSynth takes events between blocks: a hit sounds from the block that holds it.
        while (next_hit < double(position + kBlock)) {
            for (uint8_t key : kKeys)
                fluid_synth_noteon(synth, 9, key, 100);
            next_hit += kSixteenth;
        }
        fluid_synth_write_float(synth, kBlock, l.data(), 0, 1, r.data(), 0, 1);
        position += kBlock;
    };
    for (int b = 0; b < 100; ++b)
        block();
    for (auto _ : state) {
        block();
        benchmark::DoNotOptimize(l.data());
    }
    state.counters["fluid_voices"] = fluid_synth_get_active_voice_count(synth);
    SetDeadlineCounters(state);
}
BENCHMARK(BM_FluidSynthDrumPattern);

// One event into the engine's queue, one parameter change from the host, and the flush that
// pushes it; the queue is emptied by a block every 64 events so it never fills.
void BM_DrumVoiceIntakeAndFlush(benchmark::State& state) {
    Drum drum;
    drum.Block();
    int64_t events = 0;
    mizar::test::StartCountingAllocations();
    for (auto _ : state) {
        PluginMidiEvent e;
        e.status = events % 2 ? 0x80 : 0x90;
        e.data1 = kKeys[events % 4];
        e.data2 = 90;
        e.time = int32_t(drum.position);
        drum.plugin.MidiEvent(e);
        drum.plugin.GetParameter(kDrumTonality)->SetStep(int32_t(events % 100), kSourceNormal);
        PluginFlushParameterChanges(drum.plugin);
        if (++events % 64 == 0) {
            state.PauseTiming();
            drum.Block();
            state.ResumeTiming();
        }
    }
    state.counters["allocations"] = mizar::test::StopCountingAllocations();
}
BENCHMARK(BM_DrumVoiceIntakeAndFlush);

} // namespace
