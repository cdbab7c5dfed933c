// "TOK9" and "MUR61" through their front-ends, as the host runs them: the block entry with its
// flush, the engine and the gain stage, per 128-frame block at 44.1 kHz as a share of the block's
// deadline (2.90 ms). The organ with every drawbar out on both manuals and the pedal and keys
// held on all three; the piano with all 88 keys struck. Beside them FluidSynth (General MIDI
// font) on the same notes, program 17 for the organ and 5 for the piano. Then the organ's settings
// chunk read with its 22 registration displays refreshed, in microseconds.
#include "fluid_peer.h"
#include "plugins/instruments/frontends/electric_piano_plugin.h"
#include "plugins/instruments/frontends/tonewheel_organ_plugin.h"

#include <benchmark/benchmark.h>
#include <fluidsynth.h>

#include <memory>
#include <vector>

using namespace mizar::plugins;
using namespace mizar::plugins::instruments;

namespace {

constexpr int32_t kBlock = 128;

// A front-end opened as the host opens it, with one block's buffers.
struct FrontEndRun {
    explicit FrontEndRun(BuiltinPlugin* made) : plugin(made), left(kBlock), right(kBlock), in(kBlock) {
        plugin->SetSampleRate(44100.0f);
        plugin->SetBlockSize(kBlock);
        plugin->SetChannelCounts(1, 2);
        ok = PluginInitialize(*plugin) == 0;
        outputs[0].samples = left.data();
        outputs[1].samples = right.data();
        inputs[0].samples = in.data();
        for (ChannelBufferRecord* r : {&outputs[0], &outputs[1], &inputs[0]})
            r->frames = kBlock;
    }
    void Set(int32_t index, float value) {
        if (PluginParameter* p = plugin->GetParameter(index)) p->SetValue(value, kSourceNormal);
    }
    void Note(uint8_t status, uint8_t key) {
        PluginMidiEvent e;
        e.time = position;
        e.status = status;
        e.data1 = key;
        e.data2 = 100;
        plugin->MidiEvent(e);
    }
    void Block() {
        plugin->SetBlockPosition(position);
        PluginProcessBlock(*plugin, inputs, outputs);
        position += kBlock;
    }
    std::unique_ptr<BuiltinPlugin> plugin;
    std::vector<float> left, right, in;
    ChannelBufferRecord outputs[2], inputs[1];
    int32_t position = 0;
    bool ok = false;
};

void Deadline(benchmark::State& state) {
    state.counters["deadline_share"] =
        benchmark::Counter(double(state.iterations()) * (kBlock / 44100.0),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Upper keys on channel 1, lower on 2, pedal on 3 (the organ's multi mode from "Basic Midi Ch" 1).
constexpr uint8_t kUpperKeys[] = {60, 64, 67, 71, 72, 76, 79, 84};
constexpr uint8_t kLowerKeys[] = {48, 52, 55, 59, 62, 65};
constexpr uint8_t kPedalKeys[] = {36, 43};

void BM_OrganFrontEndFullRegistration(benchmark::State& state) {
    FrontEndRun run(new TonewheelOrganPlugin());
    if (!run.ok) {
        state.SkipWithError("the organ did not open");
        return;
    }
    for (int32_t d = 0; d < kOrganDrawbars; ++d) {
        run.Set(kOrganUpperDrawbar + d, 8.0f);
        run.Set(kOrganLowerDrawbar + d, 8.0f);
    }
    run.Set(kOrganPedal16, 8.0f);
    run.Set(kOrganPedal8, 8.0f);
    run.Block();
    for (uint8_t k : kUpperKeys)
        run.Note(0x90, k);
    for (uint8_t k : kLowerKeys)
        run.Note(0x91, k);
    for (uint8_t k : kPedalKeys)
        run.Note(0x92, k);
    for (int b = 0; b < 50; ++b)
        run.Block();
    for (auto _ : state) {
        run.Block();
        benchmark::DoNotOptimize(run.left.data());
    }
    Deadline(state);
}
BENCHMARK(BM_OrganFrontEndFullRegistration);

void BM_FluidSynthOrganSameNotes(benchmark::State& state) {
    const mizar::benchsupport::FluidPeer peer{44100.0};
    fluid_synth_t* synth = peer.synth();
    if (!synth) {
        state.SkipWithError("fluid-soundfont-gm is not installed");
        return;
    }
    for (int c = 0; c < 3; ++c)
        fluid_synth_program_change(synth, c, 17);
    for (uint8_t k : kUpperKeys)
        fluid_synth_noteon(synth, 0, k, 100);
    for (uint8_t k : kLowerKeys)
        fluid_synth_noteon(synth, 1, k, 100);
    for (uint8_t k : kPedalKeys)
        fluid_synth_noteon(synth, 2, k, 100);
    std::vector<float> l(kBlock), r(kBlock);
    for (auto _ : state) {
        fluid_synth_write_float(synth, kBlock, l.data(), 0, 1, r.data(), 0, 1);
        benchmark::DoNotOptimize(l.data());
    }
    Deadline(state);
}
BENCHMARK(BM_FluidSynthOrganSameNotes);

void BM_PianoFrontEnd88Keys(benchmark::State& state) {
    FrontEndRun run(new ElectricPianoPlugin());
    if (!run.ok) {
        state.SkipWithError("the piano did not open");
        return;
    }
    run.Set(kPianoVoices, 88.0f);
    run.Block();
    for (int k = 21; k <= 108; ++k)
        run.Note(0x90, uint8_t(k));
    for (int b = 0; b < 4; ++b)
        run.Block();
    for (auto _ : state) {
        run.Block();
        benchmark::DoNotOptimize(run.left.data());
    }
    Deadline(state);
}
BENCHMARK(BM_PianoFrontEnd88Keys);

void BM_FluidSynthPiano88Keys(benchmark::State& state) {
    const mizar::benchsupport::FluidPeer peer{44100.0};
    fluid_synth_t* synth = peer.synth();
    if (!synth) {
        state.SkipWithError("fluid-soundfont-gm is not installed");
        return;
    }
    fluid_synth_program_change(synth, 0, 5);
    for (int k = 21; k <= 108; ++k)
        fluid_synth_noteon(synth, 0, k, 100);
    std::vector<float> l(kBlock), r(kBlock);
    for (int b = 0; b < 4; ++b)
        fluid_synth_write_float(synth, kBlock, l.data(), 0, 1, r.data(), 0, 1);
    for (auto _ : state) {
        fluid_synth_write_float(synth, kBlock, l.data(), 0, 1, r.data(), 0, 1);
        benchmark::DoNotOptimize(l.data());
    }
    Deadline(state);
}
BENCHMARK(BM_FluidSynthPiano88Keys);

struct CountingDisplay : OrganRegistrationDisplay {
    int32_t sum = 0;
    void ShowRegistration(const int32_t* values, int32_t count) override {
        for (int32_t i = 0; i < count; ++i)
            sum += values[i];
    }
};

void BM_OrganChunkReadWithDisplays(benchmark::State& state) {
    FrontEndRun run(new TonewheelOrganPlugin());
    auto& organ = static_cast<TonewheelOrganPlugin&>(*run.plugin);
    run.Block();
    std::vector<uint8_t> chunk(organ.GetSettingsChunk(nullptr));
    organ.GetSettingsChunk(chunk.data());
    CountingDisplay displays[22];
    for (int32_t key = 1; key <= 11; ++key) {
        organ.SetRegistrationDisplay(kOrganUpperDisplaySlot + key, &displays[key - 1]);
        organ.SetRegistrationDisplay(kOrganLowerDisplaySlot + key, &displays[10 + key]);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(organ.ApplySettingsChunk(chunk.data(), chunk.size(), 0, 0));
        // The audio thread's flush takes the staged registrations, as between two reads in a song.
        state.PauseTiming();
        run.Block();
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(displays[0].sum);
}
BENCHMARK(BM_OrganChunkReadWithDisplays)->Unit(benchmark::kMicrosecond);

} // namespace
