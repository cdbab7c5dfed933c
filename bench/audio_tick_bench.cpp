// The engine block that runs the MIDI tick: an empty graph's block alone, and with the tick of a
// playing song whose click sounds on every beat and whose MIDI clock goes to the Capture port
// (through the deferred ring, sent off the block every block). Microseconds per 1024-frame block,
// and the block's share of its 23.2 ms deadline.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "audio/engine/midi_link.h"
#include "audio/engine/mix_graph.h"
#include "environment/env_objects.h"
#include "midiengine/deferred_sends.h"
#include "midiengine/engine_clock.h"
#include "midiengine/engine_lifecycle.h"
#include "midiengine/job_queue.h"
#include "midiengine/midi_input.h"
#include "midiengine/multitask.h"
#include "midiengine/playback.h"
#include "midiengine/realtime_thread.h"
#include "midiengine/routing.h"
#include "platform/midi/midi_ports.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "testsupport/testsupport.h"

namespace {

using namespace mizar;
constexpr int32_t kBlock = 1024, kRate = 44100;

uint64_t audio_clock() {
    return 1'000'000 + uint64_t(audio::AudioEngineTickPosition()) * 1'000'000 / uint64_t(kRate);
}

void RunBlocks(benchmark::State& state, bool tick) {
    test::ScopedHome home;
    song::ResetSongModel();
    environment::InstallEnvironmentSongServices();
    song::SongArena* s = song::CreateNewSong(256 * 1024);
    song::SetEngineSongPointers(s);
    midi::InitMidiRings();
    midi::ResetPlaybackFeed();
    midi::ResetMultitaskQueue();
    midi::DeferredSendsReset();
    environment::EnvCreateObject(environment::kEnvTypeMidiClick, -1, -1, 0);
    midi::SetSongByte(s, 306, 0x41); // click while playing, with the click sound
    midi::OpenMidiPorts();
    midi::StopRealtimeTimer();
    if (!tick) audio::AudioEngineSetTickRoutine(nullptr);
    midi::SetSongByte(s, midi::songhdr::kSyncOptions, 0);
    midi::SetSongByte(s, midi::songhdr::kClockPort1, 2); // Capture
    midi::SetMicrosecondClockSource(audio_clock);
    audio::AudioEnginePublishBlockTiming(kBlock, kRate);
    auto g = std::make_unique<audio::MixGraph>();
    g->Prepare(kBlock, kRate, 10, 2, 0);
    g->RoutingRebuild();
    midi::SetSongWord(s, midi::songhdr::kSongPosition, midi::kBar1);
    midi::SetSongByte(s, midi::songhdr::kEngineState, 0);
    midi::SetSongByte(s, midi::songhdr::kPlaying, 1);
    std::vector<float> l(kBlock), r(kBlock);
    void* outs[2] = {l.data(), r.data()};
    audio::EngineBufferSet set;
    set.frames = kBlock;
    set.output_count = 2;
    set.outputs = outs;
    int64_t played = 0;
    for (auto _ : state) {
        set.position = played;
        g->Process(set);
        benchmark::DoNotOptimize(l.data());
        played += kBlock;
        state.PauseTiming();
        midi::DeferredSendsFlush(); // the engine thread's part
        platform::MidiCaptureTake();
        state.ResumeTiming();
    }
    state.counters["deadline"] = benchmark::Counter(
        double(kBlock) / kRate, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    g.reset();
    audio::AudioEnginePublishStopped();
    midi::CloseMidiPorts();
    midi::SetMicrosecondClockSource(nullptr);
    midi::ResetPlaybackFeed();
    song::ResetSongModel();
}

void BM_BlockWithoutTick(benchmark::State& state) {
    RunBlocks(state, false);
}
void BM_BlockWithTickClickAndClock(benchmark::State& state) {
    RunBlocks(state, true);
}
BENCHMARK(BM_BlockWithoutTick)->Unit(benchmark::kMicrosecond)->Iterations(4000);
BENCHMARK(BM_BlockWithTickClickAndClock)->Unit(benchmark::kMicrosecond)->Iterations(4000);

} // namespace
