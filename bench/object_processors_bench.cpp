// Events per second through chains of 10 and 50 environment objects (instrument, transformer,
// fader and arpeggio in turn, ending at an instrument without a port), and the share of a 1 ms
// tick that 16 ports at the full MIDI rate (about 3 events per port and millisecond) would take.
#include <benchmark/benchmark.h>

#include <vector>

#include "environment/env_objects.h"
#include "midiengine/object_processors.h"
#include "midiengine/routing.h"
#include "platform/core/byteorder.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "testsupport/testsupport.h"

using namespace mizar;

namespace {

int32_t make(int type, int dest) {
    song::Addr slot = environment::EnvCreateObject(type, dest, -1, 0);
    return int32_t(slot - song::TableStart(song::CurrentSong(), song::kTableEnvironment));
}

uint8_t* build_chain(int length) {
    song::ResetSongModel();
    environment::InstallEnvironmentSongServices();
    song::SongArena* s = song::CreateNewSong(1024 * 1024);
    song::SetEngineSongPointers(s);
    const int types[] = {environment::kEnvTypeInstrument, environment::kEnvTypeTransformer,
                         environment::kEnvTypeFader, environment::kEnvTypeArpeggio};
    int32_t next = make(environment::kEnvTypeInstrument, -1);
    s->ptr(environment::EnvObjectOfSong(s, next))[143] = 0;
    for (int i = 0; i < length; ++i) {
        next = make(types[i % 4], next);
        uint8_t* o = s->ptr(environment::EnvObjectOfSong(s, next));
        if (types[i % 4] == environment::kEnvTypeInstrument) o[143] = 0; // no port: the engine's own work
    }
    return s->ptr(environment::EnvObjectOfSong(s, next));
}

void BM_ObjectChain(benchmark::State& state) {
    test::ScopedHome home;
    uint8_t* head = build_chain(int(state.range(0)));
    std::vector<uint8_t> note = {0x90, 0, 0, 0, 100, 60, 0xff, 0xff, 0xff, 0x7f, 0, 0};
    for (auto _ : state) {
        midi::SetRoutingBudget(midi::kRoutingBudget);
        midi::DispatchToObjectProcessor(note.data(), head);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    // 16 ports × 1,041 three-byte messages per second each: events in one 1 ms tick.
    constexpr double kEventsPerTick = 16 * 31250.0 / 30.0 / 1000.0;
    // time per event × events per tick / 1 ms, through the inverted rate.
    state.counters["tick_share"] =
        benchmark::Counter(double(state.iterations()) / (kEventsPerTick * 1000.0),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    song::ResetSongModel();
}
BENCHMARK(BM_ObjectChain)->Arg(10)->Arg(50);

} // namespace
