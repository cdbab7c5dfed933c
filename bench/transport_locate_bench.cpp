// A locate with restart while playing a song of 1,000,000 events (100 tracks of 10,000
// controllers): from the locate command through the short pause, the restart by the notice pass
// and the engine's rebuild and chase to the first event on the port. The pause runs on an
// injected clock, so `work_ms` is the processing time alone and `song_ms` the delay the song sees.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "audio/engine/song_transport.h"
#include "environment/env_objects.h"
#include "midiengine/engine_clock.h"
#include "midiengine/engine_lifecycle.h"
#include "midiengine/job_queue.h"
#include "midiengine/playback.h"
#include "midiengine/port_layer.h"
#include "midiengine/realtime_thread.h"
#include "midiengine/transport.h"
#include "platform/core/byteorder.h"
#include "platform/midi/midi_ports.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "testsupport/testsupport.h"

using namespace mizar;

namespace {

// Song time here is g_now, which moves only when a loop adds 1000 microseconds before a tick,
// while processing time is read from the real steady clock. The setup builds one instrument and
// 100 tracks that play to it, then opens the ports on a fake output device. Each iteration starts
// playback at bar 1, lets it run, drains the port, locates, and ticks until a controller comes
// out. It then stops and drains again, so that the next round begins from rest.
uint64_t g_now = 0;
uint64_t fake_clock() {
    return g_now;
}

// Returns the distance of the new slot from the start of the environment table; add_track writes
// this number into a launch to point the track at the instrument.
int32_t make_instrument(int port) {
    song::Addr slot = environment::EnvCreateObject(environment::kEnvTypeInstrument, -1, -1, 0);
    song::SongArena* s = song::CurrentSong();
    int32_t n = int32_t(slot - song::TableStart(s, song::kTableEnvironment));
    uint8_t* o = s->ptr(environment::EnvObjectOfSong(s, n));
    o[142] = 0xFF;
    o[143] = uint8_t(port);
    return n;
}

// Makes a launch in the root folder, directs it to the object, then fills the sequence that
// belongs to the launch. The step must be a multiple of 0x100, since the low byte of each position
// word carries the status 0xB0.
void add_track(int32_t root, int32_t object, int count, int32_t step, int key) {
    song::SongArena* s = song::CurrentSong();
    // Keys 0 to 99 wrap onto 1 to 16: key 15 gives 16 and key 16 gives 1 again.
    song::Addr launch = song::CreateLaunch(root, song::ev::kBar1, -1, 1 + key % 16, false);
    platform::put_le16(s->ptr(launch + 16), uint16_t(object));
    int32_t n = int32_t(platform::le16(s->ptr(launch + 12)));
    song::Addr obj = song::SongObjectGetOrCreate(song::kTableSequences, n, 0);
    // All units are inserted in one call with the same position and then overwritten in place,
    // which spares a sorted insert per event. If the insert returns 0, the track stays without
    // events.
    song::Addr at = song::InsertEventUnitsAt(obj, count, song::ev::kBar1 | 0xB0, 0);
    if (!at) return;
    for (int i = 0; i < count; ++i) {
        uint8_t* u = s->ptr(at + uint32_t(i * 6));
        platform::put_le32(u, uint32_t(song::ev::kBar1 + i * step) | 0xB0);
        u[4] = uint8_t(i & 127);
        u[5] = 7;
    }
    song::SetSequenceLength(n, count * step, 0);
    // The launch is looked up again by its sequence number instead of reusing the address from
    // before the insert. Its length is stored negated: 10,000 events of step 1024 give
    // -10,240,000.
    platform::put_le32(
        s->ptr(song::FindLaunchOfObject(song::EventsOfObject(song::kTableSequences, root), n) + 6),
        uint32_t(-count * step));
}

void BM_LocateWithRestartIn1MillionEvents(benchmark::State& state) {
    mizar::test::ScopedHome home;
    platform::SetFakeMidiDevices({}, {{"Out"}});
    song::ResetSongModel();
    environment::InstallEnvironmentSongServices();
    song::SongArena* s = song::CreateNewSong(64u << 20);
    song::SetEngineSongPointers(s);
    int32_t root = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
    int32_t inst = make_instrument(1);
    constexpr int32_t kStep = 0x100 * 4;
    for (int t = 0; t < 100; ++t)
        add_track(root, inst, 10000, kStep, t);
    midi::OpenMidiPorts();
    midi::StopRealtimeTimer(); // the benchmark runs the ticks itself
    g_now = 10'000'000;
    midi::SetMicrosecondClockSource(fake_clock);
    midi::ResetTransport();
    audio::ResetSongTransport();
    midi::SetSongByte(s, midi::songhdr::kSyncOptions, 1); // no MIDI clock
    midi::SetSongByte(s, midi::songhdr::kSyncSource, 0);
    std::vector<double> work_ms, song_ms;
    int round = 0;
    for (auto _ : state) {
        midi::SetSongWord(s, midi::songhdr::kSongPosition, song::ev::kBar1);
        midi::TransportStart();
        // Twenty ticks of 1000 microseconds: the song has played for 20 ms when the locate comes.
        for (int i = 0; i < 20; ++i) {
            g_now += 1000;
            midi::RunEngineTick();
        }
        midi::JobQueueRunAll(midi::Scheduled().main, 10);
        // Discards what playback has sent so far; otherwise an old controller would pass for the
        // first event after the locate.
        platform::FakeMidiOutTake(0);
        // The rounds aim at events 3000, 4000, 5000, 6000 and then 3000 again, so successive
        // targets differ and each leaves thousands of events still to play.
        int32_t target = song::ev::kBar1 + (3000 + 1000 * (round++ % 4)) * kStep;
        uint64_t song_t0 = g_now;
        auto t0 = std::chrono::steady_clock::now();
        midi::LocateWithPause(target, 0);
        bool arrived = false;
        // Gives up after 400 ticks, which is 400 ms of song time. The notice pass comes before the
        // engine tick, so a restart it makes can be played in the same round of the loop.
        for (int tick = 0; tick < 400 && !arrived; ++tick) {
            g_now += 1000;
            midi::TransportNoticePass();
            midi::RunEngineTick();
            for (auto& m : platform::FakeMidiOutTake(0))
                arrived = arrived || (m.bytes.size() == 3 && m.bytes[0] == 0xB0);
        }
        auto t1 = std::chrono::steady_clock::now();
        double w = std::chrono::duration<double, std::milli>(t1 - t0).count();
        work_ms.push_back(w);
        // A round in which nothing arrived is recorded as -1, which cannot be mistaken for a
        // delay.
        song_ms.push_back(arrived ? double(g_now - song_t0) / 1000.0 : -1.0);
        state.SetIterationTime(w / 1000.0);
        midi::TransportStop(0);
        midi::RunEngineTick();
        midi::JobQueueRunAll(midi::Scheduled().main, 10);
        platform::FakeMidiOutTake(0);
    }
    // With five rounds, index 2 of the sorted times is the median; song_ms is not sorted and
    // reports the last round.
    std::sort(work_ms.begin(), work_ms.end());
    state.counters["work_ms"] = work_ms[work_ms.size() / 2];
    state.counters["song_ms"] = song_ms.back();
    // The clock source, ports, devices and song outlive this function, so they are put back for
    // whatever runs next in the process.
    midi::SetMicrosecondClockSource(nullptr);
    midi::CloseMidiPorts();
    platform::SetFakeMidiDevices({}, {});
    song::ResetSongModel();
}
// Manual time makes the reported figure the sum of the SetIterationTime values, leaving out the
// start, the 20 ms of playing and the stop.
BENCHMARK(BM_LocateWithRestartIn1MillionEvents)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
