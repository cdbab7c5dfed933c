// The playback feed: the engine tick while 500 tracks of sixteenths play at 240 BPM, with and
// without MTC output on the busiest port (median, 99th percentile and maximum, and the median as a
// fraction of the 1 ms tick), the bytes per second of the busiest of the 16 output ports against
// MIDI's 3,125; the arrival times on the Capture port
// against the song's times while a song plays in real time; and a locate with chase in a song of
// 1,000,000 events.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "environment/env_objects.h"
#include "midiengine/engine_clock.h"
#include "midiengine/engine_lifecycle.h"
#include "midiengine/job_queue.h"
#include "midiengine/mtc_output.h"
#include "midiengine/playback.h"
#include "midiengine/port_layer.h"
#include "midiengine/realtime_thread.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
#include "platform/midi/midi_ports.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "testsupport/testsupport.h"

using namespace mizar;

namespace {

uint64_t g_now = 0;
uint64_t fake_clock() {
    return g_now;
}

void report(benchmark::State& state, std::vector<double>& us, const char* prefix, double period_us = 0) {
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    std::string p(prefix);
    state.counters[p + "median_us"] = us[us.size() / 2];
    state.counters[p + "p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    state.counters[p + "max_us"] = us.back();
    if (period_us > 0) state.counters[p + "median_of_tick"] = us[us.size() / 2] / period_us;
}

int32_t make_instrument(int port) {
    song::Addr slot = environment::EnvCreateObject(environment::kEnvTypeInstrument, -1, -1, 0);
    song::SongArena* s = song::CurrentSong();
    int32_t n = int32_t(slot - song::TableStart(s, song::kTableEnvironment));
    uint8_t* o = s->ptr(environment::EnvObjectOfSong(s, n));
    o[142] = 0xFF;
    o[143] = uint8_t(port);
    return n;
}

// A sequence launched at bar 1 on `object` holding `count` events `step` apart (notes of half a
// step with `notes`, else controllers), written in one insertion.
void add_track(int32_t root, int32_t object, int count, int32_t step, bool notes, int key) {
    song::SongArena* s = song::CurrentSong();
    song::Addr launch = song::CreateLaunch(root, song::ev::kBar1, -1, 1 + key % 16, false);
    platform::put_le16(s->ptr(launch + 16), uint16_t(object));
    int32_t n = int32_t(platform::le16(s->ptr(launch + 12)));
    int units = notes ? 2 : 1;
    song::Addr obj = song::SongObjectGetOrCreate(song::kTableSequences, n, 0);
    song::Addr at = song::InsertEventUnitsAt(obj, count * units, song::ev::kBar1 | 0x90, 0);
    if (!at) return;
    for (int i = 0; i < count; ++i) {
        uint8_t* u = s->ptr(at + uint32_t(i * units * 6));
        int32_t p = song::ev::kBar1 + i * step;
        if (notes) {
            platform::put_le32(u, uint32_t(p) | 0x90);
            u[4] = 100;
            u[5] = uint8_t(36 + key % 48);
            platform::put_le32(u + 6, uint32_t(-(step / 2)) | 0x80);
            u[10] = u[11] = 0;
        } else {
            platform::put_le32(u, uint32_t(p) | 0xB0);
            u[4] = uint8_t(i & 127);
            u[5] = 7;
        }
    }
    song::SetSequenceLength(n, count * step, 0);
    platform::put_le32(
        s->ptr(song::FindLaunchOfObject(song::EventsOfObject(song::kTableSequences, root), n) + 6),
        uint32_t(-count * step));
}

song::SongArena* new_song(uint32_t size) {
    song::ResetSongModel();
    environment::InstallEnvironmentSongServices();
    song::SongArena* s = song::CreateNewSong(size);
    song::SetEngineSongPointers(s);
    return s;
}

// With `mtc`, time code goes out on port 1 beside the notes.
void start(song::SongArena* s, bool mtc = false) {
    midi::SetSongWord(s, midi::songhdr::kSongPosition, song::ev::kBar1);
    midi::SetSongByte(s, midi::songhdr::kEngineState, 0);
    midi::SetSongByte(s, midi::songhdr::kSyncOptions, mtc ? 1 | 0x10 : 1); // no MIDI clock
    midi::SetSongByte(s, 349, 1);
    midi::SetSongByte(s, midi::songhdr::kPlaying, 1);
}

void BM_TickPlaying500TracksOfSixteenthsAt240Bpm(benchmark::State& state) {
    mizar::test::ScopedHome home;
    constexpr int kTracks = 500, kPortsUsed = 16, kNotes = 64;
    std::vector<platform::FakeMidiDevice> outs(kPortsUsed);
    for (int i = 0; i < kPortsUsed; ++i)
        outs[size_t(i)].name = "Out " + std::to_string(i + 1);
    platform::SetFakeMidiDevices({}, outs);
    song::SongArena* s = new_song(8u << 20);
    int32_t root = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
    std::vector<int32_t> instruments;
    for (int p = 1; p <= kPortsUsed; ++p)
        instruments.push_back(make_instrument(p));
    for (int t = 0; t < kTracks; ++t)
        add_track(root, instruments[size_t(t % kPortsUsed)], kNotes, midi::kUnitsPerSixteenth, true, t);
    song::InsertTempoEvent(0, song::ev::kBar1, 0, 2400000, 2, 0);
    midi::SetSongWord(s, midi::songhdr::kTempo, 2400000);
    midi::OpenMidiPorts();
    midi::StopRealtimeTimer(); // the benchmark runs the ticks itself, on an injected clock
    g_now = 10'000'000;
    midi::SetMicrosecondClockSource(fake_clock);
    std::vector<double> us;
    std::vector<uint64_t> bytes(kPortsUsed);
    uint64_t played_us = 0;
    for (auto _ : state) {
        start(s, state.range(0) != 0);
        // 64 sixteenths at 240 BPM: four seconds of song, one tick a millisecond.
        for (int tick = 0; tick < 4000; ++tick) {
            g_now += 1000;
            auto t0 = std::chrono::steady_clock::now();
            midi::RunEngineTick();
            auto t1 = std::chrono::steady_clock::now();
            us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        }
        played_us += 4'000'000;
        for (int p = 0; p < kPortsUsed; ++p)
            for (auto& m : platform::FakeMidiOutTake(size_t(p)))
                bytes[size_t(p)] += m.bytes.size();
        midi::SetSongByte(s, midi::songhdr::kPlaying, 0);
        midi::RunEngineTick();
        midi::JobQueueRunAll(midi::Scheduled().main, 10);
    }
    report(state, us, "tick_", 1000.0);
    double busiest = double(*std::max_element(bytes.begin(), bytes.end())) * 1e6 / double(played_us);
    state.counters["busiest_port_bytes_per_s"] = busiest;
    state.counters["busiest_of_midi_rate"] = busiest / 3125.0;
    state.counters["node_refusals"] = midi::Feed().node_refusals;
    state.counters["mtc_pieces"] = midi::MtcOutput().sent;
    midi::SetMicrosecondClockSource(nullptr);
    midi::CloseMidiPorts();
    platform::SetFakeMidiDevices({}, {});
    song::ResetSongModel();
}
// Arg 1: MTC output on the busiest port too.
BENCHMARK(BM_TickPlaying500TracksOfSixteenthsAt240Bpm)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

// Real time: 32 tracks of sixteenths at 120 BPM to the Capture port for two seconds; the error of
// each note-on's arrival against its position's time.
void BM_CaptureTimingError(benchmark::State& state) {
    mizar::test::ScopedHome home;
    platform::SetFakeMidiDevices({}, {});
    song::SongArena* s = new_song(4u << 20);
    int32_t root = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
    midi::OpenMidiPorts();
    int capture = 0;
    for (int p = 1; p <= midi::MidiOutPortCount(); ++p) {
        char name[64];
        midi::MidiOutPortName(name, sizeof name, p);
        if (std::string(name) == platform::kCapturePortName) capture = p;
    }
    int32_t inst = make_instrument(capture);
    constexpr int kTracks = 32, kNotes = 16;
    for (int t = 0; t < kTracks; ++t)
        add_track(root, inst, kNotes, midi::kUnitsPerSixteenth, true, t);
    std::vector<double> errors;
    for (auto _ : state) {
        midi::StopRealtimeTimer();
        midi::StartRealtimeTimer();
        platform::MidiCaptureTake();
        start(s);
        midi::KickEngine();
        while (!midi::Clock().running.load())
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        uint64_t t0 = midi::Clock().reference_time.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
        midi::SetSongByte(s, midi::songhdr::kPlaying, 0);
        for (auto& m : platform::MidiCaptureTake()) {
            if (m.bytes.size() != 3 || m.bytes[0] != 0x90 || m.bytes[2] == 0) continue;
            // Sixteenths at 120 BPM are 125 ms apart: the nearest grid time is the note's.
            double rel = double(int64_t(m.time_us - t0));
            double grid = std::round(rel / 125000.0) * 125000.0;
            errors.push_back(std::abs(rel - grid));
        }
    }
    report(state, errors, "error_");
    midi::CloseMidiPorts();
    song::ResetSongModel();
}
BENCHMARK(BM_CaptureTimingError)->Iterations(1)->Unit(benchmark::kMillisecond);

// 100 tracks of 10,000 controllers each: a locate to the middle rebuilds the feed and chases.
void BM_LocateWithChaseIn1MillionEvents(benchmark::State& state) {
    mizar::test::ScopedHome home;
    platform::SetFakeMidiDevices({}, {{"Out"}});
    song::SongArena* s = new_song(64u << 20);
    int32_t root = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
    int32_t inst = make_instrument(1);
    for (int t = 0; t < 100; ++t)
        add_track(root, inst, 10000, 0x100 * 4, false, t);
    midi::OpenMidiPorts();
    midi::StopRealtimeTimer();
    std::vector<double> ms;
    for (auto _ : state) {
        start(s);
        midi::Clock().running = 1;
        midi::EngineLocate(s, song::ev::kBar1 + 5000 * 0x400);
        auto t0 = std::chrono::steady_clock::now();
        midi::PlayToLookahead();
        auto t1 = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        state.SetIterationTime(ms.back() / 1000.0);
        midi::SetSongByte(s, midi::songhdr::kPlaying, 0);
        midi::JobQueueRunAll(midi::Scheduled().main, 10);
        platform::FakeMidiOutTake(0);
    }
    state.counters["locate_ms"] = ms[ms.size() / 2];
    midi::CloseMidiPorts();
    platform::SetFakeMidiDevices({}, {});
    song::ResetSongModel();
}
BENCHMARK(BM_LocateWithChaseIn1MillionEvents)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
