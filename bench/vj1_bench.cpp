// VJ1 in 128-frame blocks at 44.1 kHz through its kernel and the "Ens" chorus, playing a
// monophonic line (a new note every quarter second, each released before the next), against the
// 2.90 ms deadline of such a block; beside it, in the same run, FluidSynth with the General MIDI
// SoundFont on program 39 playing the same line. Then VJ1's push of all parameters, per block,
// while "Cutoff" moves.
#include "fluid_peer.h"
#include "plugins/framework/builtin_plugin.h"
#include "plugins/instruments/mono_synth_plugin.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

using namespace mizar::plugins;
using namespace mizar::plugins::instruments;

namespace {

constexpr int32_t kVj1BenchRate = 44100;
constexpr int32_t kVj1BenchBlock = 128;
constexpr double kDeadlineNs = 1e9 * kVj1BenchBlock / kVj1BenchRate;
constexpr int32_t kNoteFrames = kVj1BenchRate / 4;
// The line: a minor pentatonic run up and down around A 220.
constexpr uint8_t kLine[] = {57, 60, 62, 64, 67, 69, 67, 64, 62, 60};

double Vj1Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Vj1Bench {
    Vj1Bench() {
        plugin = std::make_unique<MonoSynthPlugin>();
        plugin->sample_rate = float(kVj1BenchRate);
        plugin->block_size = kVj1BenchBlock;
        plugin->SetChannelCounts(1, 2);
        PluginInitialize(*plugin);
        plugin->GetParameter(kVj1Chorus)->SetStep(3, 1);  // "Ens"
        plugin->GetParameter(kVj1Voices)->SetStep(16, 1); // legato, one voice
        in.assign(kVj1BenchBlock, 0.0f);
        left.assign(kVj1BenchBlock, 0.0f);
        right.assign(kVj1BenchBlock, 0.0f);
        inputs[0].samples = in.data();
        inputs[0].frames = kVj1BenchBlock;
        outputs[0].samples = left.data();
        outputs[1].samples = right.data();
        outputs[0].frames = outputs[1].frames = kVj1BenchBlock;
    }
    // One block, with the line's note changes that fall in it.
    void Block() {
        const int32_t end = position + kVj1BenchBlock;
        if (position / kNoteFrames != end / kNoteFrames || position == 0) {
            const int32_t at = position == 0 ? 0 : (end / kNoteFrames) * kNoteFrames;
            events[0] = {};
            events[0].time = at;
            events[0].status = 0x80;
            events[0].data1 = kLine[note % sizeof kLine];
            ++note;
            events[1] = {};
            events[1].time = at;
            events[1].status = 0x90;
            events[1].data1 = kLine[note % sizeof kLine];
            events[1].data2 = 100;
            events[0].next = &events[1];
            plugin->MidiEvent(events[0]);
        }
        plugin->block_position = position;
        PluginProcessBlock(*plugin, inputs, outputs);
        position = end;
    }
    std::unique_ptr<MonoSynthPlugin> plugin;
    std::vector<float> in, left, right;
    ChannelBufferRecord inputs[3], outputs[2];
    PluginMidiEvent events[2];
    int32_t position = 0;
    int32_t note = 0;
};

void BM_Vj1LineWithEnsemble(benchmark::State& state) {
    Vj1Bench b;
    int64_t blocks = 0;
    const double start = Vj1Now();
    for (auto _ : state) {
        b.Block();
        ++blocks;
        benchmark::DoNotOptimize(b.left.data());
    }
    const double ns = (Vj1Now() - start) / double(blocks) * 1e9;
    state.counters["ns_per_block"] = ns;
    state.counters["deadline_pct"] = 100.0 * ns / kDeadlineNs;
    float peak = 0.0f;
    for (float x : b.left)
        peak = std::max(peak, std::fabs(x));
    state.counters["last_block_peak"] = peak; // the line sounds
}
BENCHMARK(BM_Vj1LineWithEnsemble);

void BM_FluidSynthSameLine(benchmark::State& state) {
    const mizar::benchsupport::FluidPeer peer{double(kVj1BenchRate)};
    fluid_synth_t* synth = peer.synth();
    if (!synth) {
        state.SkipWithError("the General MIDI SoundFont is not installed");
        return;
    }
    fluid_synth_program_change(synth, 0, 39);
    std::vector<float> l(kVj1BenchBlock), r(kVj1BenchBlock);
    int32_t position = 0, note = 0;
    int64_t blocks = 0;
    const double start = Vj1Now();
    for (auto _ : state) {
        const int32_t end = position + kVj1BenchBlock;
        if (position == 0 || position / kNoteFrames != end / kNoteFrames) {
            fluid_synth_noteoff(synth, 0, kLine[note % sizeof kLine]);
            ++note;
            fluid_synth_noteon(synth, 0, kLine[note % sizeof kLine], 100);
        }
        fluid_synth_write_float(synth, kVj1BenchBlock, l.data(), 0, 1, r.data(), 0, 1);
        position = end;
        ++blocks;
        benchmark::DoNotOptimize(l.data());
    }
    const double ns = (Vj1Now() - start) / double(blocks) * 1e9;
    state.counters["ns_per_block"] = ns;
    state.counters["deadline_pct"] = 100.0 * ns / kDeadlineNs;
}
BENCHMARK(BM_FluidSynthSameLine);

// The flush before a block pushes all 41 kernel values and the chorus while "Cutoff" moves.
void BM_Vj1PushAllWhileAParameterMoves(benchmark::State& state) {
    Vj1Bench b;
    PluginParameter* cutoff = b.plugin->GetParameter(kVj1Cutoff);
    int32_t step = 0;
    for (auto _ : state) {
        cutoff->SetStep(step = (step + 1) % 128, 1);
        PluginFlushParameterChanges(*b.plugin);
    }
}
BENCHMARK(BM_Vj1PushAllWhileAParameterMoves);

} // namespace
