// Packing MIDI byte strings into engine units: a 64 KB SysEx, in MB/s (a MIDI port carries
// 3,125 bytes per second), and the two-frame time step of MTC output.
#include <benchmark/benchmark.h>

#include <vector>

#include "midiengine/midi_message.h"
#include "midiengine/mtc_output.h"

using namespace mizar;

namespace {

void BM_PackSysEx64K(benchmark::State& state) {
    std::vector<uint8_t> sysex(65536);
    sysex.front() = 0xF0;
    for (size_t i = 1; i + 1 < sysex.size(); ++i)
        sysex[i] = uint8_t(i & 0x7f);
    sysex.back() = 0xF7;
    std::vector<uint8_t> units(midi::PackedMidiBytes(sysex.data(), sysex.size()));
    for (auto _ : state) {
        size_t need = midi::PackedMidiBytes(sysex.data(), sysex.size());
        benchmark::DoNotOptimize(midi::PackMidiBytes(sysex.data(), sysex.size(), 0x960000, units.data()));
        benchmark::DoNotOptimize(need);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sysex.size()));
    state.counters["port_bytes_per_s"] = 3125;
}
BENCHMARK(BM_PackSysEx64K);

void BM_SmpteTimeAdvance(benchmark::State& state) {
    midi::MtcTime t;
    for (auto _ : state) {
        midi::SmpteTimeAdvance(t, 2, 2);
        benchmark::DoNotOptimize(t);
    }
}
BENCHMARK(BM_SmpteTimeAdvance);

} // namespace
