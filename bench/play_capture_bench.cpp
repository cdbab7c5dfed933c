// Play as the program runs it: a song made from a 1,000-note MIDI file (written by mido, eight
// tracks of sixteenths at 240 BPM, 300 BPM from bar 5), its instruments on the Capture output, the
// engine on its own real-time timer, the Play command run as the transport's switch runs it.
// Prints the time from the command to the first note-on on the capture port, and the spread of
// the note-ons' offsets from their times by the file's tempo map (around the median offset, and
// the range from the earliest to the latest), and the error of the times a capture file gives them
// (from the start of the play) against the tempo map.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/platform/alert.h"
#include "environment/env_objects.h"
#include "midiengine/engine_clock.h"
#include "midiengine/engine_lifecycle.h"
#include "midiengine/job_queue.h"
#include "midiengine/midi_file_views.h"
#include "midiengine/midi_input.h"
#include "midiengine/multitask.h"
#include "midiengine/playback.h"
#include "midiengine/port_layer.h"
#include "midiengine/realtime_thread.h"
#include "midiengine/song_link.h"
#include "midiengine/transport.h"
#include "midifunctions/smf_import.h"
#include "platform/core/clock.h"
#include "platform/midi/midi_ports.h"
#include "song/file/tempo.h"
#include "song/model_state.h"
#include "testsupport/testsupport.h"

using namespace mizar;

namespace {

constexpr int kPlayCommand = 3, kStopCommand = 5;

const char* kScript = R"(
import sys, mido
f = mido.MidiFile(type=1, ticks_per_beat=480)
c = mido.MidiTrack(); f.tracks.append(c)
c.append(mido.MetaMessage('set_tempo', tempo=250000, time=0))
c.append(mido.MetaMessage('set_tempo', tempo=200000, time=480 * 16))
for track in range(8):
    t = mido.MidiTrack(); f.tracks.append(t)
    for i in range(125):
        t.append(mido.Message('note_on', channel=track, note=48 + track * 4 + i % 4, velocity=100, time=0 if i == 0 else 60))
        t.append(mido.Message('note_off', channel=track, note=48 + track * 4 + i % 4, velocity=0, time=60))
f.save(sys.argv[1])
)";

int capture_port() {
    for (int p = 1; p <= midi::MidiOutPortCount(); ++p) {
        char name[64];
        midi::MidiOutPortName(name, sizeof name, p);
        if (std::string(name) == platform::kCapturePortName) return p;
    }
    return 0;
}
int g_capture_port = 0;
uint64_t g_play_start = 0; // time 0 of a capture file

void BM_PlayToCapture1000Notes(benchmark::State& state) {
    mizar::test::ScopedHome home;
    mizar::test::TempDir dir;
    const std::string path = dir.file("notes.mid");
    const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    if (mizar::test::RunChild({python, "-c", kScript, path}).status != 0) {
        state.SkipWithError("python3-mido is not installed");
        return;
    }
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<midi::TimedMidiBytes> events;
    midi::InputFileEvents(bytes.data(), bytes.size(), events);
    std::vector<double> expected; // the note-ons' times by the tempo map
    for (const auto& e : events)
        if ((e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] != 0) expected.push_back(double(e.time_us));

    // What the program installs before a song exists, then the song of the file.
    song::ResetSongModel();
    environment::InstallEnvironmentSongServices();
    song::InstallTempoServices();
    midi::InstallMidiEngineSongServices();
    midi::InstallPlaybackFeed();
    midi::ScheduledJobsInit();
    midi::ResetMultitaskQueue();
    midi::ResetTransport();
    midi::InitMidiRings();
    app::AlertTestAnswers({});
    platform::SetFakeMidiDevices({}, {});
    midi::OpenMidiPorts();
    g_capture_port = capture_port();
    midifunctions::SmfImportServices().new_instrument_port = [] { return g_capture_port; };
    song::SongArena* s = nullptr;
    if (midifunctions::ImportSongFile(&s, bytes.data(), bytes.size(), 1) != 0) {
        state.SkipWithError("the file did not import");
        return;
    }
    song::SetEngineSongPointers(s);
    midi::StopRealtimeTimer();
    midi::StartRealtimeTimer();
    platform::MidiCaptureTapEnable(true);

    std::vector<double> latency_us, spread_us, offsets_range_us, file_error_us;
    size_t notes_heard = 0;
    for (auto _ : state) {
        platform::CapturedMessage m;
        while (platform::MidiCaptureTapPop(m)) {
        }
        std::vector<double> heard;
        const uint64_t command = platform::MicrosecondsNow();
        midi::TransportHooks().play_started = [] { g_play_start = midi::EnginePlayStartTime(); };
        midi::RunTransportCommand(kPlayCommand);
        const uint64_t deadline = command + uint64_t(expected.back()) + 3'000'000;
        while (heard.size() < expected.size() && platform::MicrosecondsNow() < deadline) {
            if (!platform::MidiCaptureTapPop(m)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            if (m.bytes.size() == 3 && (m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] != 0)
                heard.push_back(double(m.time_us - command));
        }
        midi::RunTransportCommand(kStopCommand);
        midi::RunTransportCommand(kStopCommand); // back to the start for the next pass
        notes_heard = heard.size();
        if (heard.empty()) break;
        latency_us.push_back(heard.front());
        std::sort(heard.begin(), heard.end());
        // As a capture file times them: from the start of the play.
        for (size_t i = 0; i < heard.size() && i < expected.size(); ++i)
            file_error_us.push_back(
                std::abs(heard[i] + double(command) - double(g_play_start) - expected[i]));
        // Each note's offset from its time by the tempo map; the spread is around their median.
        std::vector<double> offsets;
        for (size_t i = 0; i < heard.size() && i < expected.size(); ++i)
            offsets.push_back(heard[i] - expected[i]);
        std::vector<double> sorted = offsets;
        std::sort(sorted.begin(), sorted.end());
        const double median = sorted[sorted.size() / 2];
        offsets_range_us.push_back(sorted.back() - sorted.front());
        for (double o : offsets)
            spread_us.push_back(std::abs(o - median));
    }
    state.counters["notes_heard"] = double(notes_heard);
    if (!latency_us.empty()) {
        std::sort(latency_us.begin(), latency_us.end());
        state.counters["play_to_first_note_ms"] = latency_us[latency_us.size() / 2] / 1000.0;
    }
    if (!spread_us.empty()) {
        std::sort(spread_us.begin(), spread_us.end());
        state.counters["spread_median_ms"] = spread_us[spread_us.size() / 2] / 1000.0;
        state.counters["spread_p99_ms"] = spread_us[spread_us.size() * 99 / 100] / 1000.0;
        state.counters["spread_max_ms"] = spread_us.back() / 1000.0;
        state.counters["offset_range_ms"] =
            *std::max_element(offsets_range_us.begin(), offsets_range_us.end()) / 1000.0;
    }
    if (!file_error_us.empty()) {
        std::sort(file_error_us.begin(), file_error_us.end());
        state.counters["file_time_error_median_ms"] = file_error_us[file_error_us.size() / 2] / 1000.0;
        state.counters["file_time_error_max_ms"] = file_error_us.back() / 1000.0;
    }
    midi::TransportHooks().play_started = nullptr;
    platform::MidiCaptureTapEnable(false);
    midifunctions::SmfImportServices().new_instrument_port = nullptr;
    midi::StopRealtimeTimer();
    midi::CloseMidiPorts();
    midi::ScheduledJobsFree();
    song::ResetSongModel();
}
BENCHMARK(BM_PlayToCapture1000Notes)->Iterations(2)->Unit(benchmark::kSecond);

} // namespace
