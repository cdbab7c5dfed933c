// The whole road outside the windows: a mido-made file becomes a song, the Play command plays it
// on the engine's own timer, the capture file the start-up setting names holds its notes and mido
// reads them back in order, on time by the file's tempo map; and a file played into the input
// while Record runs becomes a take whose notes sit at their times.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "audio/engine/song_transport.h"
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
#include "midiengine/sequencer_input.h"
#include "midiengine/song_link.h"
#include "midiengine/transport.h"
#include "midifunctions/smf_import.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
#include "platform/midi/midi_ports.h"
#include "song/events.h"
#include "song/file/tempo.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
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

// Within 5 ms as a rule; the machine the tests share may hold a thread back for a while, so a
// single note gets more room, every one less than a tenth of a beat at 120 BPM.
void ExpectOnTime(std::vector<double> errors_ms) {
    ASSERT_FALSE(errors_ms.empty());
    std::sort(errors_ms.begin(), errors_ms.end());
    EXPECT_LE(errors_ms[errors_ms.size() / 2], 5.0) << "median error in ms";
    EXPECT_LE(errors_ms.back(), 50.0) << "largest error in ms";
}

} // namespace

class PlayedCapture : public ::testing::Test {
protected:
    void TearDown() override {
        midi::StopRealtimeTimer();
        midi::StopMidiFileViews();
        midi::CloseMidiPorts();
        midi::ScheduledJobsFree();
        midi::TransportHooks() = {};
        song::ResetSongModel();
        song::Services() = saved_;
        unsetenv("MIZAR_MIDI_CAPTURE");
        unsetenv("MIZAR_MIDI_INPUT");
    }
    // The engine as the program starts it, the song of the mido script, and the start-up settings
    // (set in the environment beforehand) in force. False when the file could not be made.
    bool Start(const char* script, const std::string& path) {
        if (test::RunChild({python(), "-c", script, path}).status != 0) return false;
        std::ifstream in(path, std::ios::binary);
        bytes_.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
        midifunctions::SmfImportServices().new_instrument_port = [] { return g_capture_port; };
        const bool made = midifunctions::ImportSongFile(&s_, bytes_.data(), bytes_.size(), 1) == 0;
        midifunctions::SmfImportServices().new_instrument_port = nullptr;
        if (!made) return false;
        song::SetEngineSongPointers(s_);
        midi::StartMidiFileViews();
        midi::StopRealtimeTimer();
        midi::StartRealtimeTimer();
        return g_capture_port > 0;
    }
    // Until the song position passes `end`.
    void PlayUntil(midi::SongPosition end) {
        for (int i = 0; i < 500 && midi::SongWord(s_, midi::songhdr::kSongPosition) < end; ++i)
            platform::SleepMilliseconds(10);
    }

    test::ScopedHome home_;
    test::TempDir dir_;
    song::SongServices saved_ = song::Services();
    std::vector<uint8_t> bytes_;
    song::SongArena* s_ = nullptr;
};

TEST_F(PlayedCapture, AnImportedSongsNotesReachTheCaptureFileInOrderOnTime) {
    if (test::RunChild({python(), "-c", "import mido"}).status != 0)
        GTEST_SKIP() << "python3-mido is missing";
    const std::string capture_path = dir_.file("capture.mid");
    setenv("MIZAR_MIDI_CAPTURE", capture_path.c_str(), 1);
    ASSERT_TRUE(Start(kSong, dir_.file("song.mid")));
    ASSERT_NE(midi::CaptureFileView(), nullptr);
    std::vector<midi::TimedMidiBytes> events;
    ASSERT_EQ(midi::InputFileEvents(bytes_.data(), bytes_.size(), events), 0);

    midi::RunTransportCommand(kPlayCommand);
    ASSERT_TRUE(midi::TransportPlaying());
    // Until the song has passed its last note.
    const midi::SongPosition end = midi::kBar1 + 4 * midi::kUnitsPerQuarter + midi::kUnitsPerQuarter / 2;
    PlayUntil(end);
    midi::RunTransportCommand(kStopCommand);

    std::vector<std::string> notes;
    for (int i = 0; i < 300 && notes.size() < 8; ++i) {
        std::istringstream out(test::RunChild({python(), "-c", kReadNotes, capture_path}).out);
        notes.clear();
        for (std::string line; std::getline(out, line);)
            notes.push_back(line);
        if (notes.size() < 8) platform::SleepMilliseconds(10);
    }
    ASSERT_EQ(notes.size(), 8u) << "the capture file after the Stop";
    std::vector<const midi::TimedMidiBytes*> expected;
    for (const auto& e : events)
        if ((e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] != 0) expected.push_back(&e);
    ASSERT_EQ(expected.size(), 8u);
    int64_t previous = 0;
    std::vector<double> errors_ms;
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
        errors_ms.push_back(std::abs(double(tick) - double(match->time_us) / 1000.0));
    }
    ExpectOnTime(errors_ms);
}

namespace {

// One bar of quarters at 240 BPM: a quarter lasts 250 ms.
const char* kQuarters = R"(
import sys, mido
f = mido.MidiFile(type=1, ticks_per_beat=480)
c = mido.MidiTrack(); f.tracks.append(c)
c.append(mido.MetaMessage('set_tempo', tempo=250000, time=0))
t = mido.MidiTrack(); f.tracks.append(t)
for i in range(8):
    t.append(mido.Message('note_on', note=48, velocity=60, time=0 if i == 0 else 240))
    t.append(mido.Message('note_off', note=48, velocity=0, time=240))
f.save(sys.argv[1])
)";

// What a keyboard plays: notes at 0, 250, 500 and 750 ms, each held 100 ms.
const char* kPlayed = R"(
import sys, mido
f = mido.MidiFile(type=0, ticks_per_beat=1000)
t = mido.MidiTrack(); f.tracks.append(t)
t.append(mido.MetaMessage('set_tempo', tempo=1000000, time=0))
for i in range(4):
    t.append(mido.Message('note_on', note=72 + i, velocity=90, time=0 if i == 0 else 150))
    t.append(mido.Message('note_off', note=72 + i, velocity=0, time=100))
f.save(sys.argv[1])
)";

constexpr int kRecordCommand = 7;

} // namespace

TEST_F(PlayedCapture, AnInputFileIsRecordedAtItsTimesOnTime) {
    const std::string input = dir_.file("played.mid");
    ASSERT_EQ(test::RunChild({python(), "-c", kPlayed, input}).status, 0);
    setenv("MIZAR_MIDI_INPUT", input.c_str(), 1);
    ASSERT_TRUE(Start(kQuarters, dir_.file("song.mid")));
    ASSERT_NE(midi::InputFileView(), nullptr);
    ASSERT_EQ(midi::InputFileView()->events(), 8u);
    EXPECT_EQ(midi::SongWord(s_, midi::transporthdr::kTempo), 2400000)
        << "the song's own tempo is the file's";

    // Recording from the song's start: no count-in, so the input's time 0 is bar 1.
    midi::SetSongByte(s_, midi::transporthdr::kCountIn, 0);
    const uint32_t takes_before = midi::Recording().takes;
    midi::RunTransportCommand(kRecordCommand);
    for (int i = 0; i < 300 && midi::InputFileView()->sent() < 8; ++i)
        platform::SleepMilliseconds(10);
    ASSERT_EQ(midi::InputFileView()->sent(), 8u);
    PlayUntil(midi::kBar1 + 4 * midi::kUnitsPerQuarter);
    midi::RunTransportCommand(kStopCommand);

    // The take: a new sequence whose notes sit where 250 ms apart fall at 240 BPM, a quarter apart.
    ASSERT_EQ(midi::Recording().takes, takes_before + 1);
    const int32_t take = midi::Recording().last_take;
    ASSERT_GE(take, 0);
    song::Addr list = song::EventsOfObject(song::kTableSequences, take);
    ASSERT_NE(list, 0u);
    std::vector<std::pair<uint8_t, int32_t>> notes;
    for (song::Addr e = song::FirstEventAt(list); !song::IsEndWord(song::UnitWord(e)); e = song::NextEvent(e))
        if (song::UnitStatus(e) == 0x90)
            notes.push_back({song::UnitData1(e), song::WordPosition(song::UnitWord(e))});
    ASSERT_EQ(notes.size(), 4u);
    std::vector<double> errors_ms;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(notes[size_t(i)].first, 72 + i);
        const int32_t due = midi::kBar1 + i * midi::kUnitsPerQuarter;
        errors_ms.push_back(std::abs(double(notes[size_t(i)].second - due)) / midi::kUnitsPerQuarter * 250.0);
    }
    ExpectOnTime(errors_ms);
}
// The audio side asks the song whether its click sounds there (a start then starts a driver for
// it): the imported song's click does when its click-sound option is on.
TEST_F(PlayedCapture, TheAudioSideHearsWhetherTheSongsClickSoundsThere) {
    if (test::RunChild({python(), "-c", "import mido"}).status != 0)
        GTEST_SKIP() << "python3-mido is missing";
    ASSERT_TRUE(Start(kSong, dir_.file("song.mid")));
    ASSERT_NE(audio::SongTransport().click_sound, nullptr);
    ASSERT_EQ(song::CurrentSong(), s_);
    constexpr uint32_t kClickOptions = 306;
    constexpr uint8_t kWhilePlaying = 0x01, kSound = 0x40;
    uint8_t& options = s_->data()[kClickOptions];
    options = kWhilePlaying;
    EXPECT_FALSE(audio::SongTransport().click_sound());
    options = kWhilePlaying | kSound;
    EXPECT_TRUE(audio::SongTransport().click_sound());
    options = kSound;
    EXPECT_FALSE(audio::SongTransport().click_sound()) << "no click while playing";
}
