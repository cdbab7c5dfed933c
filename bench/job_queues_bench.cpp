// The engine's job queues: put plus run-due per MIDI-event job on the main position-stamped queue,
// one engine tick with 5,000 jobs due at once (as a fraction of the 1 ms tick period), and the
// time from a GUI post of a send-event job to its arrival on the Capture port.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "environment/env_objects.h"
#include "midiengine/engine_lifecycle.h"
#include "midiengine/job_queue.h"
#include "midiengine/multitask.h"
#include "midiengine/port_layer.h"
#include "midiengine/realtime_thread.h"
#include "midiengine/routing.h"
#include "platform/core/clock.h"
#include "platform/midi/midi_ports.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "testsupport/testsupport.h"

using namespace mizar;

namespace {

constexpr uint8_t kNote[12] = {0x90, 0, 0, 0, 0x40, 60, 0xff, 0xff, 0xff, 0x7f, 0, 0};

int count_job(const uint8_t*, int32_t, int32_t) {
    benchmark::DoNotOptimize(kNote[0]);
    return 0;
}

int send_job(const uint8_t* event, int32_t port, int32_t) {
    midi::MidiPortSendJob(event, port);
    return 0;
}

void report(benchmark::State& state, std::vector<double>& us, double period_us = 0) {
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    state.counters["max_us"] = us.back();
    if (period_us > 0) state.counters["median_of_tick"] = us[us.size() / 2] / period_us;
}

song::SongArena* make_song() {
    song::ResetSongModel();
    environment::InstallEnvironmentSongServices();
    song::SongArena* s = song::CreateNewSong(256 * 1024);
    song::SetEngineSongPointers(s);
    return s;
}

void BM_MainQueuePutAndRunDuePerEvent(benchmark::State& state) {
    midi::PositionJobQueue q;
    midi::JobQueueInit(q, midi::kMainQueueBytes);
    const int batch = int(state.range(0));
    uint64_t t = 1000;
    for (auto _ : state) {
        midi::JobQueueMark(q, t);
        for (int i = 0; i < batch; ++i)
            midi::JobQueuePut(q, count_job, kNote, 6, i, 0, midi::kJobMidiEvent);
        midi::JobQueueRunDue(q, t);
        t += 1000;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * batch);
    midi::JobQueueFree(q);
}
BENCHMARK(BM_MainQueuePutAndRunDuePerEvent)->Arg(1)->Arg(100);

// 5,000 note jobs behind one passed mark, sent by the tick to a test output port.
void BM_TickWith5000JobsDue(benchmark::State& state) {
    mizar::test::ScopedHome home;
    platform::SetFakeMidiDevices({}, {{"Out"}});
    make_song();
    midi::OpenMidiPorts();
    midi::StopRealtimeTimer(); // the benchmark runs the ticks itself
    std::vector<double> us;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 5000; ++i)
            midi::JobQueuePut(midi::Scheduled().main, send_job, kNote, 6, 1, 0, midi::kJobMidiEvent);
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        midi::RunEngineTick();
        auto end = std::chrono::steady_clock::now();
        double d = std::chrono::duration<double, std::micro>(end - start).count();
        us.push_back(d);
        state.SetIterationTime(d / 1e6);
        state.PauseTiming();
        platform::FakeMidiOutTake(0);
        state.ResumeTiming();
    }
    report(state, us, 1000.0);
    midi::CloseMidiPorts();
    platform::SetFakeMidiDevices({}, {});
    song::ResetSongModel();
}
BENCHMARK(BM_TickWith5000JobsDue)->UseManualTime()->Iterations(200);

// From the start of the post on this (the GUI) thread to the message's arrival at the Capture
// port, through the kick, the real-time thread's tick and the job.
void BM_SendEventJobToCapture(benchmark::State& state) {
    mizar::test::ScopedHome home;
    platform::SetFakeMidiDevices({}, {});
    make_song();
    midi::OpenMidiPorts();
    int capture = 0;
    for (int p = 1; p <= midi::MidiOutPortCount(); ++p) {
        char name[64];
        midi::MidiOutPortName(name, sizeof name, p);
        if (std::string(name) == platform::kCapturePortName) capture = p;
    }
    platform::MidiCaptureTake();
    std::vector<double> us;
    for (auto _ : state) {
        uint64_t posted = platform::MicrosecondsNow();
        midi::PostSendEvent(kNote, capture);
        while (platform::MidiCaptureTake().empty()) {
        }
        us.push_back(double(platform::MicrosecondsNow() - posted));
        platform::SleepMicroseconds(200); // a GUI does not post back to back
    }
    report(state, us);
    midi::CloseMidiPorts();
    song::ResetSongModel();
}
BENCHMARK(BM_SendEventJobToCapture)->Iterations(1000);

} // namespace
