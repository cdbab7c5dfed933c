// The whole road outside the windows: a mido-made file becomes a song, the Play command plays it
// on the engine's own timer, the capture file the start-up setting names holds its notes, and mido
// reads them back in order, each within 5 ms of its time by the file's tempo map.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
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
#include "song/services.h"
#include "testsupport/testsupport.h"

using namespace mizar;

namespace {

constexpr int kPlayCommand = 3, kStopCommand = 5;

// Two tracks of eighths at 240 BPM, 300 BPM from beat 3: eight notes in about a second.
const char* kSong = R"(
import sys, mido
f = mido.MidiFile(type=1, ticks_per_beat=480)
c = mido.MidiTrack(); f.tracks.append(c)
c.append(mido.MetaMessage('set_tempo', tempo=250000, time=0))
c.append(mido.MetaMessage('set_tempo', tempo=200000, time=960))
for track in range(2):
    t = mido.MidiTrack(); f.tracks.append(t)
    for i in range(4):
        t.append(mido.Message('note_on', channel=track, note=60 + 4 * track + i, velocity=100, time=0 if i == 0 else 240))
        t.append(mido.Message('note_off', channel=track, note=60 + 4 * track + i, velocity=0, time=240))
f.save(sys.argv[1])
)";

// mido's note-ons of a capture file: "tick channel note" in file order.
const char* kReadNotes = R"(
import sys, mido
f = mido.MidiFile(sys.argv[1])
assert f.type == 0 and f.ticks_per_beat == 1000
t = 0
for m in f.tracks[0]:
    t += m.time
    if m.type == 'note_on' and m.velocity > 0: print(t, m.channel, m.note)
)";

std::string python() {
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

int g_capture_port = 0;

} // namespace

TEST(PlayedCapture, AnImportedSongsNotesReachTheCaptureFileInOrderOnTime) {
    if (test::RunChild({python(), "-c", "import mido"}).status != 0)
        GTEST_SKIP() << "python3-mido is missing";
    test::ScopedHome home;
    test::TempDir dir;
    const std::string song_path = dir.file("song.mid"), capture_path = dir.file("capture.mid");
    ASSERT_EQ(test::RunChild({python(), "-c", kSong, song_path}).status, 0);
    std::ifstream in(song_path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<midi::TimedMidiBytes> events;
    ASSERT_EQ(midi::InputFileEvents(bytes.data(), bytes.size(), events), 0);

    // The services this test installs are put back for the tests after it.
    struct Restore {
        song::SongServices saved = song::Services();
        ~Restore() { song::Services() = saved; }
    } restore;
    song::ResetSongModel();
    environment::InstallEnvironmentSongServices();
    song::InstallTempoServices();
    midi::InstallMidiEngineSongServices();
    midi::InstallPlaybackFeed();
    midi::ScheduledJobsInit();
    midi::ResetMultitaskQueue();
    midi::ResetTransport();
    midi::TransportHooks() = {};
    midi::InitMidiRings();
    app::AlertTestReset();
    platform::SetFakeMidiDevices({}, {});
    midi::OpenMidiPorts();
    // The program's default output on a machine without MIDI devices.
    g_capture_port = 0;
    for (int p = 1; p <= midi::MidiOutPortCount(); ++p) {
        char name[64];
        midi::MidiOutPortName(name, sizeof name, p);
        if (std::string(name) == platform::kCapturePortName) g_capture_port = p;
    }
    ASSERT_GT(g_capture_port, 0);
    midifunctions::SmfImportServices().new_instrument_port = [] { return g_capture_port; };
    song::SongArena* s = nullptr;
    ASSERT_EQ(midifunctions::ImportSongFile(&s, bytes.data(), bytes.size(), 1), 0);
    midifunctions::SmfImportServices().new_instrument_port = nullptr;
    song::SetEngineSongPointers(s);
    setenv("MIZAR_MIDI_CAPTURE", capture_path.c_str(), 1);
    midi::StartMidiFileViews();
    unsetenv("MIZAR_MIDI_CAPTURE");
    ASSERT_NE(midi::CaptureFileView(), nullptr);
    midi::StopRealtimeTimer();
    midi::StartRealtimeTimer();

    midi::RunTransportCommand(kPlayCommand);
    ASSERT_TRUE(midi::TransportPlaying());
    // Until the song has passed its last note.
    const midi::SongPosition end = midi::kBar1 + 4 * midi::kUnitsPerQuarter + midi::kUnitsPerQuarter / 2;
    for (int i = 0; i < 500 && midi::SongWord(s, midi::songhdr::kSongPosition) < end; ++i)
        platform::SleepMilliseconds(10);
    midi::RunTransportCommand(kStopCommand);

    std::vector<std::string> notes;
    for (int i = 0; i < 300 && notes.size() < 8; ++i) {
        std::istringstream out(test::RunChild({python(), "-c", kReadNotes, capture_path}).out);
        notes.clear();
        for (std::string line; std::getline(out, line);)
            notes.push_back(line);
        if (notes.size() < 8) platform::SleepMilliseconds(10);
    }
    midi::StopRealtimeTimer();
    midi::StopMidiFileViews();
    midi::CloseMidiPorts();
    midi::ScheduledJobsFree();
    song::ResetSongModel();

    ASSERT_EQ(notes.size(), 8u) << "the capture file after the Stop";
    std::vector<const midi::TimedMidiBytes*> expected;
    for (const auto& e : events)
        if ((e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] != 0) expected.push_back(&e);
    ASSERT_EQ(expected.size(), 8u);
    int64_t previous = 0;
    for (size_t i = 0; i < notes.size(); ++i) {
        std::istringstream line(notes[i]);
        int64_t tick = 0;
        int channel = 0, note = 0;
        line >> tick >> channel >> note;
        EXPECT_GE(tick, previous) << notes[i];
        previous = tick;
        // Notes of one time may come in either order: find this one among the expected.
        const midi::TimedMidiBytes* match = nullptr;
        for (const auto* e : expected)
            if ((e->bytes[0] & 0x0F) == channel && e->bytes[1] == note) match = e;
        ASSERT_NE(match, nullptr) << notes[i];
        EXPECT_NEAR(double(tick), double(match->time_us) / 1000.0, 5.0) << notes[i];
    }
}
