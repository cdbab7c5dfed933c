// The engine tick with 16 input ports at the full MIDI rate (one three-byte message per port and
// millisecond) routed through chains of 10 and 50 objects, and the wake-up jitter of the
// real-time thread. Figures are reported as counters: median and 99th percentile in microseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "environment/env_objects.h"
#include "midiengine/engine_clock.h"
#include "midiengine/engine_lifecycle.h"
#include "midiengine/job_queue.h"
#include "midiengine/midi_input.h"
#include "midiengine/port_layer.h"
#include "midiengine/realtime_thread.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
#include "platform/midi/midi_ports.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "testsupport/testsupport.h"

using namespace mizar;

namespace {

// One benchmark feeds bytes into fake input ports and calls the engine tick itself, timing only
// the tick. The other lets the real-time thread run on its own timer and logs when it wakes
// through a replaced tick step. Both get their song from build_song and turn their samples into
// counters with report. The song must exist before ports are opened or the timer starts, because
// the engine works on the pointers set there.
constexpr int kPorts = 16;

// Returns the new object's offset in the environment table, the same form that `dest` takes, so
// one call's result can be the next call's destination; -1 stands for no destination.
int32_t make(int type, int dest) {
    song::Addr slot = environment::EnvCreateObject(type, dest, -1, 0);
    return int32_t(slot - song::TableStart(song::CurrentSong(), song::kTableEnvironment));
}

// Physical Input -> `chain` cable-only objects -> an Instrument on port 0 (which sends nothing,
// so that the figure is the engine's own work).
song::SongArena* build_song(int chain) {
    song::ResetSongModel();
    environment::InstallEnvironmentSongServices();
    song::SongArena* s = song::CreateNewSong(1024 * 1024);
    make(environment::kEnvTypeSequencerInput, -1);
    // The chain is built from its far end, since an object needs its destination's number when it
    // is created. With chain = 2 the second cable object is made first and points to the
    // instrument, then the first one points to the second.
    int32_t next = make(environment::kEnvTypeInstrument, -1);
    song::Addr a = environment::EnvObjectOfSong(s, next);
    s->ptr(a)[143] = 0;
    for (int i = 0; i < chain; ++i)
        next = make(environment::kEnvTypeMmcControl, next);
    int32_t input = make(environment::kEnvTypePhysicalInput, -1);
    uint8_t* pi = s->ptr(environment::EnvObjectOfSong(s, input));
    // The destination is reached in two steps: the 16-bit value at byte 98 is an offset within the
    // object, and the number is written there. If it held 200, bytes 200 and 201 would change.
    platform::put_le16(pi + platform::le16(pi + 98), uint16_t(next));
    song::SetEngineSongPointers(s);
    return s;
}

void report(benchmark::State& state, std::vector<double>& us) {
    // Leaving early on an empty list also keeps size() - 1 from wrapping around.
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    state.counters["median_us"] = us[us.size() / 2];
    // With 200 samples this takes index 198 of the sorted list; with one sample, index 0.
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

void BM_TickWith16PortsAtFullRate(benchmark::State& state) {
    mizar::test::ScopedHome home;
    std::vector<platform::FakeMidiDevice> inputs(kPorts);
    for (int i = 0; i < kPorts; ++i)
        inputs[size_t(i)].name = "In " + std::to_string(i + 1);
    platform::SetFakeMidiDevices(inputs, {{"Out"}});
    build_song(int(state.range(0)));
    midi::OpenMidiPorts();
    midi::StopRealtimeTimer(); // the benchmark runs the ticks itself
    std::vector<double> us;
    // Room for 1,048,576 samples is taken up front, and the loop stops storing when it is full, so
    // the vector never grows between ticks.
    us.reserve(1 << 20);
    uint8_t key = 0;
    for (auto _ : state) {
        for (int p = 1; p <= kPorts; ++p) {
            midi::MidiInByteFromPort(p, 0x90);
            // Keys run from 36 to 67. The counter wraps at 256, a multiple of 32, so the pattern
            // continues without a jump.
            midi::MidiInByteFromPort(p, uint8_t(36 + (key++ & 31)));
            midi::MidiInByteFromPort(p, 0x40);
        }
        auto start = std::chrono::steady_clock::now();
        midi::RunEngineTick();
        auto end = std::chrono::steady_clock::now();
        double d = std::chrono::duration<double, std::micro>(end - start).count();
        if (us.size() < us.capacity()) us.push_back(d);
        // Manual time is given in seconds, so microseconds are divided by 1e6. Feeding the ports
        // stays out of the figure.
        state.SetIterationTime(d / 1e6);
    }
    report(state, us);
    midi::CloseMidiPorts();
    platform::SetFakeMidiDevices({}, {});
    song::ResetSongModel();
}
BENCHMARK(BM_TickWith16PortsAtFullRate)->Arg(10)->Arg(50)->UseManualTime();

std::array<uint64_t, 4096> g_wakes;
// Raised only after the matching entry in g_wakes is written, so a reader that sees n finds n
// filled entries. A separate load and store is enough because a single thread records.
std::atomic<uint32_t> g_wake_count{0};

void record_wake() {
    uint32_t n = g_wake_count.load();
    // Wakes beyond the array's 4,096 entries are dropped.
    if (n < g_wakes.size()) {
        g_wakes[n] = platform::MicrosecondsNow();
        g_wake_count.store(n + 1);
    }
}

void BM_RealtimeThreadWakeJitter(benchmark::State& state) {
    mizar::test::ScopedHome home;
    build_song(0);
    std::vector<double> jitter;
    for (auto _ : state) {
        g_wake_count.store(0);
        // The hook takes the place of the scheduled-jobs step, so those jobs do not run meanwhile.
        // It is set before the timer starts and put back after it stops, so the table does not
        // change under a running thread.
        midi::TickSteps().scheduled_jobs_run_due = record_wake;
        midi::StartRealtimeTimer();
        // Stopped song: the thread re-arms its timer for 7 ms after each tick.
        std::this_thread::sleep_for(std::chrono::milliseconds(int(state.range(0)) * 7 + 20));
        midi::StopRealtimeTimer();
        midi::TickSteps().scheduled_jobs_run_due = midi::ScheduledJobsRunDue;
        uint32_t n = g_wake_count.load();
        // Starting at 2 leaves out the interval between the first two wakes. An interval of 7,050
        // us counts as 50, and so does one of 6,950.
        for (uint32_t i = 2; i < n; ++i) {
            double interval = double(g_wakes[i] - g_wakes[i - 1]);
            jitter.push_back(std::abs(interval - 7000.0));
        }
    }
    report(state, jitter);
    song::ResetSongModel();
}
BENCHMARK(BM_RealtimeThreadWakeJitter)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
