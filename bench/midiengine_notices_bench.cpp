// The engine-notice pass with 16 active input ports and a song recording, against its 30 ms
// period: the ordinary passes and the heavy one (every fifth). Median and 99th percentile in
// microseconds as counters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "midiengine/engine_clock.h"
#include "midiengine/engine_lifecycle.h"
#include "midiengine/engine_notices.h"
#include "midiengine/midi_input.h"
#include "midiengine/port_layer.h"
#include "midiengine/realtime_thread.h"
#include "midiengine/transport.h"
#include "platform/midi/midi_ports.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "testsupport/testsupport.h"

using namespace mizar;

namespace {

// Each iteration sends a controller message into every input port, runs one engine tick by hand,
// notes two activities and moves a fake clock on by 30 ms. It then times a single call of
// HandleEngineNotices. The benchmark's argument chooses which passes are measured: 0 for the
// ordinary ones, 1 for heavy ones, forced by a reset before each call. Only the thread running the
// benchmark drives the engine, because the real-time timer is stopped.
constexpr int kPorts = 16;
// Microseconds. The value is not set back between runs, so the engine never sees time go backwards
// from one run to the next.
uint64_t g_now = 1'000'000;
uint64_t fake_now() {
    return g_now;
}

void BM_NoticePass(benchmark::State& state) {
    bool heavy = state.range(0) != 0;
    mizar::test::ScopedHome home;
    std::vector<platform::FakeMidiDevice> inputs(kPorts);
    for (int i = 0; i < kPorts; ++i)
        inputs[size_t(i)].name = "In " + std::to_string(i + 1);
    platform::SetFakeMidiDevices(inputs, {{"Out"}});
    song::ResetSongModel();
    song::SongArena* s = song::CreateNewSong(1024 * 1024);
    song::SetEngineSongPointers(s);
    // Installed before the ports open and the resets run, so that times taken there come from the
    // same clock as the passes. It is removed only after the ports are closed.
    midi::SetMicrosecondClockSource(fake_now);
    midi::OpenMidiPorts();
    midi::StopRealtimeTimer();
    midi::ResetTransport();
    midi::ResetEngineNotices();
    // Set after ResetTransport, so the reset cannot undo them.
    midi::SetSongByte(s, midi::transporthdr::kPlaying, 1);
    midi::SetSongByte(s, midi::transporthdr::kRecordMode, 1);
    std::vector<double> us;
    us.reserve(1 << 20);
    uint8_t key = 0;
    int pass = 0;
    for (auto _ : state) {
        for (int p = 1; p <= kPorts; ++p) {
            midi::MidiInByteFromPort(p, 0xB0);
            // Each port gets the next controller number, 16 a pass, starting again at 0 after 127.
            midi::MidiInByteFromPort(p, uint8_t(key++ & 0x7F));
            midi::MidiInByteFromPort(p, 0x40);
        }
        // The tick handles the bytes just received, so the notice pass has fresh input to deal
        // with.
        midi::RunEngineTick();
        midi::NoteMidiActivity(false, 0xB0, key & 0x7F, 0x40);
        midi::NoteMidiActivity(true, 0x90, key & 0x7F, 0x40);
        g_now += 30'000;
        if (heavy) midi::ResetEngineNotices(); // the next pass is a heavy one
        // In the ordinary run passes 0, 5, 10 and so on are the heavy ones: they run but are not
        // measured. This count matches the engine's own because ResetEngineNotices was called just
        // before the loop.
        bool timed = heavy || pass++ % 5 != 0;
        auto start = std::chrono::steady_clock::now();
        midi::HandleEngineNotices();
        auto end = std::chrono::steady_clock::now();
        double d = std::chrono::duration<double, std::micro>(end - start).count();
        if (timed && us.size() < us.capacity()) us.push_back(d);
        // An unmeasured pass adds no time but still counts as an iteration. With ordinary passes
        // of 10 us, the time per iteration reads 8 us while the median reads 10, so the counters
        // are the figures to use.
        state.SetIterationTime(timed ? d / 1e6 : 0);
    }
    if (!us.empty()) {
        std::sort(us.begin(), us.end());
        state.counters["median_us"] = us[us.size() / 2];
        // With 1,000 samples this is index 990 of the sorted list.
        state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
        state.counters["period_us"] = 30'000;
    }
    midi::CloseMidiPorts();
    midi::SetMicrosecondClockSource(nullptr);
    platform::SetFakeMidiDevices({}, {});
    song::ResetSongModel();
}
BENCHMARK(BM_NoticePass)->Arg(0)->Arg(1)->UseManualTime();

} // namespace
