// "VJ E" and "VJ P" with all eight voices held and "VJ M" with its one, through their front-ends on
// the instrument test host, per 128-frame block at 44.1 kHz as a share of the block's deadline
// (2.90 ms); beside FluidSynth (General MIDI font) holding as many notes on programs 89 (warm pad),
// 39 (synth bass) and 81 (saw lead). VJ P under automation: a value every 32 samples, each one
// recomputing all its settings at the next flush.
#include "fluid_peer.h"
#include "plugins/framework/builtin_plugin.h"
#include "plugins/instruments/host/instrument_host.h"
#include "plugins/instruments/small_synths.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <vector>

using namespace mizar::plugins;
using namespace mizar::plugins::instruments;

namespace {

constexpr int32_t kVjBlock = 128;
constexpr int32_t kVjRate = 44100;

void VjDeadline(benchmark::State& state) {
    state.counters["deadline_share"] =
        benchmark::Counter(double(state.iterations()) * (kVjBlock / double(kVjRate)),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

struct VjMember {
    int32_t id;
    BuiltinPlugin* (*make)();
    int32_t outputs, voices;
};

VjMember VjMemberOf(int64_t n) {
    switch (n) {
    case 0:
        return {kSmallSynthPadId, &CreateSmallSynthPadPlugin, 2, 8};
    case 1:
        return {kSmallSynthMonoId, &CreateSmallSynthMonoPlugin, 1, 1};
    default:
        return {kSmallSynthPolyId, &CreateSmallSynthPolyPlugin, 2, 8};
    }
}

void BM_SmallSynthVoices(benchmark::State& state) {
    const VjMember m = VjMemberOf(state.range(0));
    host::InstrumentHost h(m.id, kVjRate, kVjBlock, m.outputs, m.make());
    if (!h.Ready()) {
        state.SkipWithError("the synth did not open");
        return;
    }
    h.RunBlock(kVjBlock);
    std::vector<host::HostEvent> chord;
    for (int k = 0; k < m.voices; ++k)
        chord.push_back({h.Position(), 0x90, uint8_t(48 + 3 * k), 100, 0, 0});
    h.Render(chord, kVjBlock * 4);
    for (auto _ : state)
        benchmark::DoNotOptimize(h.RunBlock(kVjBlock)[0].data());
    VjDeadline(state);
}
// 0 "VJ E", 1 "VJ M", 2 "VJ P".
BENCHMARK(BM_SmallSynthVoices)->Arg(0)->Arg(1)->Arg(2)->ArgName("synth");

void BM_SmallSynthFluidPrograms(benchmark::State& state) {
    const mizar::benchsupport::FluidPeer peer{double(kVjRate)};
    fluid_synth_t* synth = peer.synth();
    if (!synth) {
        state.SkipWithError("the General MIDI SoundFont is not installed");
        return;
    }
    const int program = int(state.range(0));
    const int notes = program == 39 ? 1 : 8;
    fluid_synth_program_change(synth, 0, program);
    for (int k = 0; k < notes; ++k)
        fluid_synth_noteon(synth, 0, 48 + 3 * k, 100);
    std::vector<float> left(kVjBlock), right(kVjBlock);
    fluid_synth_write_float(synth, kVjBlock, left.data(), 0, 1, right.data(), 0, 1);
    state.counters["fluid_voices"] = fluid_synth_get_active_voice_count(synth);
    for (auto _ : state) {
        fluid_synth_write_float(synth, kVjBlock, left.data(), 0, 1, right.data(), 0, 1);
        benchmark::DoNotOptimize(left.data());
    }
    VjDeadline(state);
}
BENCHMARK(BM_SmallSynthFluidPrograms)->Arg(89)->Arg(39)->Arg(81)->ArgName("program");

// Four changes a block (one every 32 samples), as automation sends them: the flush before each
// block recomputes all 41 kernel settings, the mixer and the overdrive.
void BM_SmallSynthPolyAutomation(benchmark::State& state) {
    host::InstrumentHost h(kSmallSynthPolyId, kVjRate, kVjBlock, 2, CreateSmallSynthPolyPlugin());
    h.RunBlock(kVjBlock);
    std::vector<host::HostEvent> chord;
    for (int k = 0; k < 8; ++k)
        chord.push_back({h.Position(), 0x90, uint8_t(48 + 3 * k), 100, 0, 0});
    h.Render(chord, kVjBlock * 4);
    BuiltinPlugin& p = h.Plugin();
    int32_t step = 0;
    for (auto _ : state) {
        for (int i = 0; i < kVjBlock / 32; ++i) {
            step = (step + 7) % 127;
            p.GetParameter(kVjpCutoff)->SetStep(step, kSourceNormal);
            PluginFlushParameterChanges(p);
        }
        benchmark::DoNotOptimize(h.RunBlock(kVjBlock)[0].data());
    }
    VjDeadline(state);
}
BENCHMARK(BM_SmallSynthPolyAutomation);

} // namespace
