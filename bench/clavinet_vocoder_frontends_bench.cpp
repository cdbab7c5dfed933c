// The clavinet-type "RAK5" with 24 held voices and the "ZORV 14 PolySynth" with all 16 voices and
// 20 vocoder bands under a noise side chain, through their front-ends on the instrument test host,
// per 128-frame block at 44.1 kHz as a share of the block's deadline (2.90 ms); beside FluidSynth
// (General MIDI font) holding as many notes on program 7 (clavinet) and 52 (choir). A RAK5 model
// change (an engine reset and 106 values) per change.
#include "fluid_peer.h"
#include "plugins/framework/builtin_plugin.h"
#include "plugins/instruments/frontends/plucked_keyboard_plugin.h"
#include "plugins/instruments/host/instrument_host.h"
#include "plugins/instruments/vocoder_synth_plugin.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <vector>

using namespace mizar::plugins;
using namespace mizar::plugins::instruments;

namespace {

constexpr int32_t kFrontBlock = 128;
constexpr int32_t kFrontRate = 44100;

void FrontDeadline(benchmark::State& state) {
    state.counters["deadline_share"] =
        benchmark::Counter(double(state.iterations()) * (kFrontBlock / double(kFrontRate)),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Notes from `first` upwards, every `step` keys.
std::vector<host::HostEvent> FrontChord(int64_t at, int count, int first, int step) {
    std::vector<host::HostEvent> chord;
    for (int k = 0; k < count; ++k)
        chord.push_back({at, 0x90, uint8_t(first + step * k), 100, 0, 0});
    return chord;
}

void BM_Rak5Voices(benchmark::State& state) {
    host::InstrumentHost h(kPluckedKeyboardId, kFrontRate, kFrontBlock, 2, new PluckedKeyboardPlugin());
    h.SetValue(2, 24.0f, kSourceNormal);
    h.RunBlock(kFrontBlock);
    h.Render(FrontChord(h.Position(), 24, 36, 2), kFrontBlock * 4);
    for (auto _ : state)
        benchmark::DoNotOptimize(h.RunBlock(kFrontBlock)[0].data());
    FrontDeadline(state);
}
BENCHMARK(BM_Rak5Voices);

void BM_ZorvVoices(benchmark::State& state) {
    host::InstrumentHost h(kVocoderSynthId, kFrontRate, kFrontBlock, 2, new VocoderSynthPlugin());
    h.SetValue(20, 16.0f, kSourceNormal);
    h.SetValue(1, 20.0f, kSourceNormal);
    h.RunBlock(kFrontBlock);
    std::vector<float> noise(size_t(kFrontRate) * 10);
    uint32_t x = 1;
    for (float& v : noise) {
        x = x * 1664525u + 1013904223u;
        v = float(int32_t(x >> 8) - (1 << 23)) / float(1 << 24);
    }
    h.SetSideChain({noise, noise}, h.Position());
    h.Render(FrontChord(h.Position(), 16, 40, 3), kFrontBlock * 4);
    for (auto _ : state)
        benchmark::DoNotOptimize(h.RunBlock(kFrontBlock)[0].data());
    FrontDeadline(state);
}
BENCHMARK(BM_ZorvVoices);

void BM_FluidSynthPrograms(benchmark::State& state) {
    const mizar::benchsupport::FluidPeer peer{double(kFrontRate)};
    fluid_synth_t* synth = peer.synth();
    if (!synth) {
        state.SkipWithError("the General MIDI SoundFont is not installed");
        return;
    }
    const int program = int(state.range(0));
    const int notes = program == 7 ? 24 : 16;
    fluid_synth_program_change(synth, 0, program);
    for (int k = 0; k < notes; ++k)
        fluid_synth_noteon(synth, 0, 36 + 2 * k, 100);
    std::vector<float> left(kFrontBlock), right(kFrontBlock);
    fluid_synth_write_float(synth, kFrontBlock, left.data(), 0, 1, right.data(), 0, 1);
    // The voices at the start: a plucked program's notes die away while the run goes on.
    state.counters["fluid_voices"] = fluid_synth_get_active_voice_count(synth);
    for (auto _ : state) {
        fluid_synth_write_float(synth, kFrontBlock, left.data(), 0, 1, right.data(), 0, 1);
        benchmark::DoNotOptimize(left.data());
    }
    FrontDeadline(state);
}
BENCHMARK(BM_FluidSynthPrograms)->Arg(7)->Arg(52)->ArgName("program");

void BM_Rak5ModelChange(benchmark::State& state) {
    host::InstrumentHost h(kPluckedKeyboardId, kFrontRate, kFrontBlock, 2, new PluckedKeyboardPlugin());
    h.RunBlock(kFrontBlock);
    BuiltinPlugin& p = h.Plugin();
    int32_t model = 0;
    for (auto _ : state) {
        model = model == 12 ? 1 : model + 1;
        p.GetParameter(11)->SetValue(float(model), kSourceNormal);
        PluginFlushParameterChanges(p);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Rak5ModelChange)->Unit(benchmark::kMicrosecond);

} // namespace
