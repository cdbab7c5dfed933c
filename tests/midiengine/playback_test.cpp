#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "app/platform/preferences_block.h"
#include "audio/engine/midi_link.h"
#include "engine_fixture.h"
#include "midiengine/engine_notices.h"
#include "midiengine/job_queue.h"
#include "midiengine/multitask.h"
#include "midiengine/object_processors.h"
#include "midiengine/playback.h"
#include "platform/core/clock.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/sequence.h"
#include "testsupport/alloc_counter.h"

using namespace enginetest;
using namespace mizar::midi;
namespace sg = mizar::song;

namespace {

constexpr int kCaptureOut = 2;

// What reached the instruments: the object, the event's first unit and length unit, and the play
// position it was stamped with.
struct Played {
    uint8_t* object;
    std::array<uint8_t, 12> units;
    int32_t position;
};
std::vector<Played> g_played;

void record(const uint8_t* event, uint8_t* object) {
    Played p{object, {}, OutputSettings().current_play_position};
    std::memcpy(p.units.data(), event, (event[9] & 0x80) ? 12 : 6);
    g_played.push_back(p);
}

class PlaybackTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ResetMultitaskQueue();
        InstallPlaybackFeed();
        ScheduledJobsInit();
        root = int32_t(sg::HeaderU32(s, sg::hdr::kRootFolder));
        g_played.clear();
        g_played.reserve(4096);
    }
    void TearDown() override {
        SetObjectProcessor(0, InstrumentObjectProcess);
        ResetPlaybackFeed();
        ScheduledJobsFree();
        Clock().running = 0;
        Clock().reference_time = 0;
        Clock().reference_position = kBar1;
        Clock().tempo = 1200000;
        EngineTest::TearDown();
    }
    // The launch word of a song position: launches count from the song start.
    int32_t Word(int32_t position) const {
        return position - kBar1 + int32_t(sg::HeaderU32(s, sg::hdr::kSongStart));
    }
    // A new sequence launched at song position `position` on `track`, playing through `object`.
    int32_t Sequence(int32_t object, int track = 1, int32_t position = kBar1) {
        sg::Addr e = sg::CreateLaunch(root, Word(position), -1, track, false);
        EXPECT_NE(e, 0u);
        platform::put_le16(s->ptr(e + 16), uint16_t(object));
        launch = e;
        return int32_t(platform::le16(s->ptr(e + 12)));
    }
    void Add(int32_t n, int32_t position, uint8_t status, uint8_t d1, uint8_t d2, int32_t length = 0) {
        std::vector<uint8_t> model(length ? 12 : 6, 0);
        platform::put_le32(model.data(), uint32_t(position) | status);
        model[4] = d2;
        model[5] = d1;
        if (length) platform::put_le32(model.data() + 6, uint32_t(-length) | 0x80);
        ASSERT_NE(sg::InsertEventSorted(sg::kTableSequences, n, int32_t(uint32_t(position) | status),
                                        model.data(), length ? 2 : 1, 0),
                  0u);
    }
    // The root folder's launch of sequence n (found again: inserting events moves it).
    uint8_t* LaunchOf(int32_t n) {
        for (sg::Addr e = sg::FirstEventAt(sg::EventsOfObject(sg::kTableSequences, root));
             !sg::IsEndWord(sg::UnitWord(e)); e = sg::NextEvent(e))
            if (sg::UnitStatus(e) == 0x20 && platform::le16(s->ptr(e + 12)) == uint16_t(n)) return s->ptr(e);
        ADD_FAILURE() << "no launch of " << n;
        return s->ptr(sg::FirstEventAt(sg::EventsOfObject(sg::kTableSequences, root)));
    }
    int32_t Instrument(int port = 0) {
        int32_t n = Make(environment::kEnvTypeInstrument);
        Obj(n)[142] = 0xFF;
        Obj(n)[143] = uint8_t(port);
        return n;
    }
    void Start(int32_t position = kBar1) {
        SetSongWord(s, songhdr::kSongPosition, position);
        SetSongByte(s, songhdr::kPlaying, 1);
        SetSongByte(s, songhdr::kEngineState, 0);
        Clock().running = 1;
        PreparePlayback();
    }
    int32_t root = 0;
    sg::Addr launch = 0;
};

TEST(PlaybackParameters, DynamicsGateTimeAndTranspose) {
    EXPECT_EQ(ApplyDynamics(1, 100), 73);
    EXPECT_EQ(ApplyDynamics(6, 100), 100);
    EXPECT_EQ(ApplyDynamics(0, 100), 64);
    EXPECT_EQ(ApplyDynamics(12, 100), 136) << "limited later, with the velocity offset";
    EXPECT_EQ(ApplyGateTime(12, 61440), 122880);
    EXPECT_EQ(ApplyGateTime(0, 61440), 15360);
    EXPECT_EQ(ApplyGateTime(2, 61440), 30720);
    EXPECT_EQ(TransposeKey(120, 12), 120);
    EXPECT_EQ(TransposeKey(127, 25), 116);
    EXPECT_EQ(TransposeKey(3, -12), 3);
}

TEST_F(PlaybackTest, ALaunchsParametersShapeItsNotes) {
    SetObjectProcessor(0, record);
    int32_t inst = Instrument();
    int32_t n = Sequence(inst);
    Add(n, kBar1, 0x90, 120, 100, 61440);
    // The unit as the arrange's parameter box writes it: velocity offset, transposition, gate
    // step, dynamics step (bit 7 set).
    uint8_t* unit = LaunchOf(n) + 18;
    unit[0] = uint8_t(int8_t(-5)); // velocity offset
    unit[1] = 12;                  // transpose up an octave: 132 folds back to 120
    unit[2] = 12;                  // gate-time mode 12
    unit[3] = 0x80 | 1;            // dynamics mode 1
    Start();
    PlayEventsUpTo(kBar1 + 1000);
    ASSERT_EQ(g_played.size(), 1u);
    const auto& u = g_played[0].units;
    EXPECT_EQ(u[0], 0x90);
    EXPECT_EQ(u[5], 120);
    EXPECT_EQ(u[4], 100 / 4 + 48 - 5);
    EXPECT_EQ(-int32_t(platform::le32(u.data() + 6) & 0xffffff00u), 2 * 61440);
    EXPECT_EQ(g_played[0].object, Obj(inst));
    EXPECT_EQ(g_played[0].position, kBar1);
}

// A launch plays only while its second data byte is clear: its own mute (bit 0) and the mute of
// its track, mirrored into bit 4, both keep its notes silent.
TEST_F(PlaybackTest, AMutedLaunchOrALaunchOnAMutedTrackPlaysNothing) {
    SetObjectProcessor(0, record);
    int32_t inst = Instrument();
    int32_t n = Sequence(inst);
    Add(n, kBar1, 0x90, 60, 100, 61440);
    for (const uint8_t mute : {uint8_t(0x01), uint8_t(0x10), uint8_t(0x00)}) {
        g_played.clear();
        LaunchOf(n)[4] = mute;
        Start();
        PlayEventsUpTo(kBar1 + 1000);
        EXPECT_EQ(g_played.size(), mute ? 0u : 1u) << "launch byte " << int(mute);
    }
}

// Two nodes due at one position play in list order; re-inserted by one resort with equal next
// positions, they come back reversed.
TEST_F(PlaybackTest, EqualPositionsPlayInListOrderAndComeBackReversed) {
    SetObjectProcessor(0, record);
    int32_t a = Instrument(), b = Instrument();
    int32_t na = Sequence(a, 1), nb = Sequence(b, 2);
    for (int32_t n : {na, nb}) {
        Add(n, kBar1, 0xB0, 7, 1);
        Add(n, kBar1 + 0x3c00, 0xB0, 7, 2);
        Add(n, kBar1 + 0x7800, 0xB0, 7, 3);
    }
    Start();
    PlayEventsUpTo(kBar1 + 255);
    ASSERT_EQ(g_played.size(), 2u);
    uint8_t* first = g_played[0].object;
    uint8_t* second = g_played[1].object;
    EXPECT_NE(first, second);
    g_played.clear();
    PlayEventsUpTo(kBar1 + 0x3c00);
    ASSERT_EQ(g_played.size(), 2u);
    EXPECT_EQ(g_played[0].object, second);
    EXPECT_EQ(g_played[1].object, first);
}

TEST_F(PlaybackTest, ALoopRepeatsItsSequenceAndAnEmptyLoopAdvancesSilently) {
    SetObjectProcessor(0, record);
    int32_t inst = Instrument();
    int32_t n = Sequence(inst, 1);
    Add(n, kBar1, 0x90, 60, 100, 15360);
    int32_t empty = Sequence(inst, 2);
    for (int32_t x : {n, empty}) {
        sg::SetSequenceLength(x, 61440, 0);
        LaunchOf(x)[5] |= 0x02;                                    // loop
        platform::put_le32(LaunchOf(x) + 6, uint32_t(-3 * 61440)); // three bars long
    }
    Start();
    for (int32_t p = kBar1; p < kBar1 + 5 * 61440; p += 0x3c00)
        PlayEventsUpTo(p);
    std::vector<int32_t> at;
    for (auto& p : g_played)
        if ((p.units[0] & 0xF0) == 0x90) at.push_back(p.position);
    EXPECT_EQ(at, (std::vector<int32_t>{kBar1, kBar1 + 61440, kBar1 + 2 * 61440}));
    int sequence_nodes = 0;
    for (PlayTrackNode* x = PlayListHead(); x != PlayListEnd(); x = static_cast<PlayTrackNode*>(x->next))
        sequence_nodes += !x->event_node && x->sequence != 0 && x->sequence != root;
    EXPECT_EQ(sequence_nodes, 0) << "both loops ended at their launch's end";
}

// The real path: the Instrument sends through the main queue, a note's note-off waits as an event
// node, and a stop (job 1) sends it and resets what the track changed.
TEST_F(PlaybackTest, StopSendsPendingNoteOffsAndResetsTheTracksControllers) {
    OpenMidiPorts();
    StopRealtimeTimer();
    InstallPlaybackFeed();
    platform::MidiCaptureTake();
    SetSongByte(s, songhdr::kSyncOptions, 1); // no MIDI clock in this test
    int32_t inst = Instrument(kCaptureOut);
    int32_t n = Sequence(inst);
    Add(n, kBar1, 0x90, 60, 100, 4 * 61440);
    Add(n, kBar1 + 256, 0xB1, 1, 50);
    Add(n, kBar1 + 512, 0xE1, 0, 80);
    Start();
    PlayEventsUpTo(kBar1 + 1024);
    JobQueueRunAll(Scheduled().main, 10);
    auto got = platform::MidiCaptureTake();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].bytes, (std::vector<uint8_t>{0x90, 60, 100}));
    SetSongByte(s, songhdr::kPlaying, 0);
    PostMultitaskJob(-kJobResetPlayback, 0, 0, 0, 0, 0);
    RunMultitaskJobs();
    JobQueueRunAll(Scheduled().main, 10);
    got = platform::MidiCaptureTake();
    std::vector<std::vector<uint8_t>> bytes;
    for (auto& m : got)
        bytes.push_back(m.bytes);
    EXPECT_EQ(bytes, (std::vector<std::vector<uint8_t>>{{0x90, 60, 0}, {0xE1, 0, 64}, {0xB1, 1, 0}}));
}

// A note repeated at the moment the one before it ends: the note-off goes out first, whether
// the same track plays both in one pass or another track plays the next one, so no note is cut
// off by its predecessor's note-off.
TEST_F(PlaybackTest, ANoteOffGoesOutBeforeTheSameNoteStartingAtItsPosition) {
    OpenMidiPorts();
    StopRealtimeTimer();
    InstallPlaybackFeed();
    platform::MidiCaptureTake();
    SetSongByte(s, songhdr::kSyncOptions, 1); // no MIDI clock in this test
    constexpr int32_t kQuarter = 15360;
    int32_t inst = Instrument(kCaptureOut);
    int32_t one = Sequence(inst, 1);
    for (int k = 0; k < 3; ++k)
        Add(one, kBar1 + k * kQuarter, 0x90, 60, 100, kQuarter);
    int32_t other = Sequence(inst, 2);
    Add(other, kBar1 + 3 * kQuarter, 0x90, 60, 90, kQuarter);
    Start();
    // One pass for the whole bar (a look-ahead covering several notes), then quarter by quarter.
    for (int32_t to : {kBar1 + 2 * kQuarter + 512, kBar1 + 3 * kQuarter, kBar1 + 5 * kQuarter})
        PlayEventsUpTo(to);
    JobQueueRunAll(Scheduled().main, 10);
    std::vector<std::vector<uint8_t>> bytes;
    for (auto& m : platform::MidiCaptureTake())
        bytes.push_back(m.bytes);
    const std::vector<uint8_t> on = {0x90, 60, 100}, off = {0x90, 60, 0};
    EXPECT_EQ(bytes, (std::vector<std::vector<uint8_t>>{on, off, on, off, on, off, {0x90, 60, 90}, off}));
}

// At 120 BPM a clock pulse is due every 20,833 microseconds; the test steps an injected clock
// through the main queue and notes when each 0xF8 reaches the Capture port.
TEST_F(PlaybackTest, MidiClockPulsesEvery20Point83Milliseconds) {
    OpenMidiPorts();
    StopRealtimeTimer();
    InstallPlaybackFeed();
    SetSongByte(s, songhdr::kSyncOptions, 0);
    SetSongByte(s, songhdr::kClockPort1, kCaptureOut);
    g_fake_now = 1'000'000;
    SetMicrosecondClockSource(fake_clock);
    Start();
    Clock().reference_time = 1'000'000;
    Clock().reference_position = kBar1;
    Clock().tempo = 1200000;
    platform::MidiCaptureTake();
    std::vector<uint64_t> arrivals;
    for (uint64_t t = 1'000'000; t < 1'000'000 + 500'000; t += 250) {
        g_fake_now = t;
        PlayEventsUpTo(kBar1 + EngineMicrosecondsToPosition(int64_t(t - 1'000'000) + 3000, 1200000));
        ScheduledJobsRunDue();
        for (auto& m : platform::MidiCaptureTake())
            if (m.bytes == std::vector<uint8_t>{0xF8}) arrivals.push_back(t);
    }
    ASSERT_GE(arrivals.size(), 20u) << Feed().clocks_sent;
    // From the second pulse on: the one at the reference position itself is not sent early.
    for (size_t i = 2; i < arrivals.size(); ++i) {
        double d = double(arrivals[i] - arrivals[i - 1]);
        EXPECT_NEAR(d, 20833.0, 1000.0) << i;
    }
}

// A locate while playing: the next tick rebuilds the nodes at the new position and chases what is
// in force there, the program change before the note that still sounds.
TEST_F(PlaybackTest, ALocateWhilePlayingRebuildsAndChasesProgramsBeforeNotes) {
    SetObjectProcessor(0, record);
    int32_t inst = Instrument();
    int32_t n = Sequence(inst);
    Add(n, kBar1 + 256, 0x90, 64, 90, 4 * 61440);
    Add(n, kBar1, 0xC2, 0, 7);
    Add(n, kBar1, 0xB2, 7, 99);
    Add(n, kBar1 + 3 * 61440, 0x90, 67, 90, 15360);
    platform::put_le16(s->data() + 342, 0); // chase every kind, sustained notes too
    Start();
    PlayEventsUpTo(kBar1 + 1000);
    ASSERT_EQ(g_played.size(), 3u);
    g_played.clear();
    EngineLocate(s, kBar1 + 2 * 61440);
    EXPECT_EQ(SongByte(s, songhdr::kEngineState), 0);
    Clock().running = 0; // the tick's own start follows the preparation
    PlayToLookahead();
    ASSERT_EQ(g_played.size(), 3u);
    EXPECT_EQ(g_played[0].units[0], 0xC2);
    EXPECT_EQ(g_played[1].units[0], 0xB2);
    EXPECT_EQ(g_played[2].units[0], 0x90);
    EXPECT_EQ(g_played[2].units[5], 64);
    EXPECT_EQ(-int32_t(platform::le32(g_played[2].units.data() + 6) & 0xffffff00u), 2 * 61440 + 256)
        << "what is left of the note";
    EXPECT_EQ(g_played[2].position, kBar1 + 2 * 61440);
    EXPECT_EQ(SongByte(s, songhdr::kEngineState), 1);
}

// Real time: a song with a folder, an alias, a loop and a tempo change plays to the Capture port,
// and every note-on and note-off arrives when the tempo list says.
TEST_F(PlaybackTest, ASongReachesTheCapturePortOnTimeThroughTheTempoList) {
    constexpr int32_t q = kUnitsPerQuarter, sixteenth = kUnitsPerSixteenth;
    constexpr int32_t change = kBar1 + 2 * q;
    constexpr TempoValue before = 1200000, after = 1500000;
    int32_t inst = Instrument(kCaptureOut);
    struct Expect {
        uint8_t key;
        bool on;
        int32_t position;
    };
    std::vector<Expect> expect;
    auto notes = [&](int32_t n, uint8_t key, int32_t launch_at, int32_t step, int count, int32_t length) {
        for (int i = 0; i < count; ++i)
            Add(n, kBar1 + i * step, 0x90, key, 100, length);
        sg::SetSequenceLength(n, step * count, 0);
        (void)launch_at;
    };
    auto expect_notes = [&](uint8_t key, int32_t at, int32_t step, int count, int32_t length) {
        for (int i = 0; i < count; ++i) {
            expect.push_back({key, true, at + i * step});
            expect.push_back({key, false, at + i * step + length});
        }
    };
    // A plain sequence of sixteenths, and an alias of it a quarter later, transposed.
    int32_t a = Sequence(inst, 1);
    notes(a, 60, kBar1, sixteenth, 8, sixteenth / 2);
    expect_notes(60, kBar1, sixteenth, 8, sixteenth / 2);
    int32_t alias = Sequence(inst, 2, kBar1 + q);
    sg::MakeSequenceAlias(alias, a, false);
    LaunchOf(alias)[18 + 1] = 5;
    expect_notes(65, kBar1 + q, sixteenth, 8, sixteenth / 2);
    // A folder whose own launch plays eighths.
    int32_t folder = Sequence(inst, 3);
    sg::InsertTrackRecord(folder, 0, inst);
    sg::Addr inner = sg::CreateLaunch(folder, Word(kBar1), -1, 1, false);
    ASSERT_NE(inner, 0u);
    int32_t b = int32_t(platform::le16(s->ptr(inner + 12)));
    platform::put_le16(s->ptr(inner + 16), uint16_t(inst));
    notes(b, 62, kBar1, 2 * sixteenth, 6, sixteenth);
    sg::SetSequenceLength(folder, 3 * q, 0);
    expect_notes(62, kBar1, 2 * sixteenth, 6, sixteenth);
    // A one-quarter loop over three quarters.
    int32_t loop = Sequence(inst, 4);
    notes(loop, 67, kBar1, q, 1, sixteenth);
    LaunchOf(loop)[5] |= 0x02;
    platform::put_le32(LaunchOf(loop) + 6, uint32_t(-3 * q));
    for (int i = 0; i < 3; ++i)
        expect_notes(67, kBar1 + i * q, q, 1, sixteenth);
    for (int32_t n : {a, alias, folder})
        platform::put_le32(LaunchOf(n) + 6, uint32_t(-3 * q));
    sg::InsertTempoEvent(0, change, 0, after, 2, 0);

    OpenMidiPorts();
    SetSongByte(s, songhdr::kSyncOptions, 1); // no MIDI clock
    SetSongWord(s, songhdr::kSongPosition, kBar1);
    SetSongByte(s, songhdr::kEngineState, 0);
    platform::MidiCaptureTake();
    SetSongByte(s, songhdr::kPlaying, 1);
    KickEngine();
    // The clock's reference once it runs: the start, before the tempo change moves it.
    while (!Clock().running.load())
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    uint64_t start_time = Clock().reference_time.load();
    ASSERT_EQ(Clock().reference_position.load(), kBar1);
    auto time_of = [&](int32_t p) {
        if (p <= change) return start_time + uint64_t(TicksToMicroseconds((p - kBar1) >> 8, before));
        return start_time + uint64_t(TicksToMicroseconds((change - kBar1) >> 8, before) +
                                     TicksToMicroseconds((p - change) >> 8, after));
    };
    std::vector<platform::CapturedMessage> got;
    uint64_t end = time_of(kBar1 + 3 * q) + 50'000;
    while (platform::MicrosecondsNow() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (auto& m : platform::MidiCaptureTake())
            got.push_back(m);
    }
    SetSongByte(s, songhdr::kPlaying, 0);
    std::vector<double> errors;
    std::vector<bool> matched(got.size(), false);
    for (const Expect& e : expect) {
        double best = 1e9;
        size_t best_i = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            const auto& b = got[i].bytes;
            if (matched[i] || b.size() != 3 || b[1] != e.key || (b[0] == 0x90 && b[2] > 0) != e.on) continue;
            double d = double(int64_t(got[i].time_us) - int64_t(time_of(e.position)));
            if (std::abs(d) < std::abs(best)) {
                best = d;
                best_i = i;
            }
        }
        ASSERT_LT(std::abs(best), 1e8)
            << "missing key " << int(e.key) << (e.on ? " on" : " off") << " at " << e.position;
        matched[best_i] = true;
        errors.push_back(std::abs(best));
    }
    std::sort(errors.begin(), errors.end());
    EXPECT_EQ(got.size(), expect.size()) << "nothing more was played";
    // Jobs become due when the clock reaches their mark, which stands 1,200 microseconds before
    // their time: events leave up to that much early. The margins above it only absorb a loaded
    // machine's late wake-ups (a wrong tempo or position is off by tens of milliseconds here);
    // the benchmark reports the real figures. Of 50 events the p99 is the latest one, so its
    // margin takes one late wake-up of a loaded two-core machine; with the wrong tempo the
    // events a quarter past the change would be 100 ms off.
    EXPECT_LE(errors[errors.size() * 99 / 100], double(kMarkLead) + 14000.0) << "p99 in microseconds";
    EXPECT_LE(errors.back(), 20000.0) << "max in microseconds";
    RecordProperty("p99_us", int(errors[errors.size() * 99 / 100]));
}

// Real time: a Delay Line's transposed repeats reach the Capture port at their positions' times.
TEST_F(PlaybackTest, DelayLineRepeatsReachTheCapturePortOnTime) {
    constexpr int32_t eighth = kUnitsPerQuarter / 2;
    int32_t inst = Instrument(kCaptureOut);
    int32_t delay = Make(environment::kEnvTypeDelayLine, inst);
    uint8_t* d = Obj(delay);
    d[142] = 0; // the original goes through
    d[145] = 3; // three repeats
    platform::put_le32(d + 148, uint32_t(eighth));
    d[152] = 12; // an octave up each
    d[153] = 0;
    int32_t n = Sequence(delay);
    Add(n, kBar1, 0x90, 48, 100, kUnitsPerSixteenth / 2);
    platform::put_le32(LaunchOf(n) + 6, uint32_t(-4 * kUnitsPerQuarter));
    OpenMidiPorts();
    SetSongByte(s, songhdr::kSyncOptions, 1); // no MIDI clock
    SetSongWord(s, songhdr::kSongPosition, kBar1);
    SetSongByte(s, songhdr::kEngineState, 0);
    platform::MidiCaptureTake();
    SetSongByte(s, songhdr::kPlaying, 1);
    KickEngine();
    while (!Clock().running.load())
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    uint64_t start_time = Clock().reference_time.load();
    std::vector<platform::CapturedMessage> got;
    uint64_t end = start_time + uint64_t(TicksToMicroseconds((4 * eighth) >> 8, 1200000)) + 50'000;
    while (platform::MicrosecondsNow() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (auto& m : platform::MidiCaptureTake())
            got.push_back(m);
    }
    SetSongByte(s, songhdr::kPlaying, 0);
    std::vector<std::pair<int, double>> ons; // key, error in microseconds
    for (auto& m : got)
        if (m.bytes.size() == 3 && m.bytes[0] == 0x90 && m.bytes[2] > 0) {
            int k = (m.bytes[1] - 48) / 12;
            double want = double(start_time) + double(TicksToMicroseconds((k * eighth) >> 8, 1200000));
            ons.push_back({m.bytes[1], double(int64_t(m.time_us)) - want});
        }
    ASSERT_EQ(ons.size(), 4u);
    int on_time = 0;
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(ons[size_t(k)].first, 48 + 12 * k);
        // Up to the mark's lead early; a loaded machine may wake one of them late.
        EXPECT_LE(std::abs(ons[size_t(k)].second), 20000.0) << k;
        on_time += std::abs(ons[size_t(k)].second) <= double(kMarkLead) + 8000.0;
    }
    EXPECT_GE(on_time, 3);
    EXPECT_EQ(got.size(), 8u) << "each repeat ends its note";
}

// A chord on a track whose object is an arpeggiator comes out as its walk, one key an eighth:
// the arpeggiator, reached by the track and not by a cable, schedules its steps to itself.
TEST_F(PlaybackTest, AnArpeggiatorPlayingATrackWalksItsChord) {
    int32_t inst = Instrument(kCaptureOut);
    int32_t arp = Make(environment::kEnvTypeArpeggio, inst); // up, eighths, repeating
    int32_t n = Sequence(arp);
    for (uint8_t key : {60, 64, 67})
        Add(n, kBar1, 0x90, key, 90, 4 * kUnitsPerQuarter);
    platform::put_le32(LaunchOf(n) + 6, uint32_t(-4 * kUnitsPerQuarter));
    OpenMidiPorts();
    SetSongByte(s, songhdr::kSyncOptions, 1); // no MIDI clock
    SetSongWord(s, songhdr::kSongPosition, kBar1);
    SetSongByte(s, songhdr::kEngineState, 0);
    platform::MidiCaptureTake();
    SetSongByte(s, songhdr::kPlaying, 1);
    KickEngine();
    std::vector<int> keys;
    const uint64_t until = platform::MicrosecondsNow() + 10'000'000;
    while (keys.size() < 4 && platform::MicrosecondsNow() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (auto& m : platform::MidiCaptureTake())
            if (m.bytes.size() == 3 && m.bytes[0] == 0x90 && m.bytes[2] > 0) keys.push_back(m.bytes[1]);
    }
    SetSongByte(s, songhdr::kPlaying, 0);
    ASSERT_GE(keys.size(), 4u) << "the chord went nowhere";
    EXPECT_EQ(std::vector<int>(keys.begin(), keys.begin() + 4), (std::vector<int>{60, 64, 67, 60}));
}

// A track given another object takes its launches along: they play through the new one, and the
// launches of other tracks keep theirs.
TEST_F(PlaybackTest, ATrackGivenAnotherObjectPlaysItsLaunchesThroughIt) {
    SetObjectProcessor(0, record);
    const int32_t first = Instrument(), second = Instrument(), third = Instrument();
    const int32_t n = Sequence(first, 1), other = Sequence(third, 2);
    Add(n, kBar1, 0x90, 60, 100, 61440);
    Add(other, kBar1, 0x90, 72, 100, 61440);
    ASSERT_EQ(SetTrackObject(1, root, second, 0), second);
    EXPECT_EQ(int32_t(platform::le16(LaunchOf(n) + 16)), second);
    EXPECT_EQ(int32_t(platform::le16(LaunchOf(other) + 16)), third);
    Start();
    PlayEventsUpTo(kBar1 + 1000);
    ASSERT_EQ(g_played.size(), 2u);
    for (const Played& p : g_played)
        EXPECT_EQ(p.object, Obj(p.units[5] == 60 ? second : third)) << int(p.units[5]);
}

TEST_F(PlaybackTest, TheLaunchLogHoldsTheFirstEventOfEachLaunchedSequence) {
    SetObjectProcessor(0, record);
    int32_t inst = Instrument();
    int32_t a = Sequence(inst, 3);
    Add(a, kBar1, 0x91, 60, 100, 15360);
    Add(a, kBar1 + 15360, 0x91, 62, 100, 15360);
    Start();
    PlayEventsUpTo(kBar1 + 2 * 15360);
    JobQueueRunAll(Scheduled().object, 10);
    LaunchLogEntry log[8];
    ASSERT_EQ(TakeLaunchLog(log, 8), 1) << "once per node";
    EXPECT_EQ(log[0].sequence, a);
    EXPECT_EQ(log[0].track, 3);
    EXPECT_EQ(log[0].status, 0x91);
    EXPECT_EQ(log[0].data1, 60);
    EXPECT_EQ(TakeLaunchLog(log, 8), 0) << "taken until the engine writes again";
}

// Job 23 on a stopped song: the objects see the span's events, the ports see nothing, and the song
// is located to the new position.
TEST_F(PlaybackTest, AChasePlayRunsTheObjectsWithoutSendingAndLocates) {
    OpenMidiPorts();
    StopRealtimeTimer();
    InstallPlaybackFeed();
    SetSongByte(s, songhdr::kSyncOptions, 1);
    int32_t inst = Instrument(kCaptureOut);
    int32_t n = Sequence(inst);
    Add(n, kBar1, 0xC0, 0, 9);
    Add(n, kBar1 + 0x3c00, 0x90, 60, 100, 0x3c00);
    platform::MidiCaptureTake();
    uint32_t handovers = Routing().handovers;
    PostMultitaskJob(-kJobChasePlay, kBar1, 61440, kBar1 + 61440, 0, 0);
    RunMultitaskJobs();
    JobQueueRunAll(Scheduled().main, 10);
    EXPECT_TRUE(platform::MidiCaptureTake().empty());
    EXPECT_GT(Routing().handovers, handovers) << "the instrument processed the span";
    EXPECT_EQ(SongWord(s, songhdr::kSongPosition), kBar1 + 61440);
    EXPECT_EQ(SongByte(s, songhdr::kPlayState) & 1, 1);
}

// Meta 0x33 jumps to marker number (channel x 128 + value) and sets the cycle there; a number past
// the marker list does nothing.
TEST_F(PlaybackTest, AMarkerJumpLocatesAndSetsTheCycleUnlessPastTheList) {
    SetObjectProcessor(0, record);
    for (int32_t at : {kBar1 + 2 * 61440, kBar1 + 4 * 61440}) {
        std::vector<uint8_t> marker(6, 0);
        platform::put_le32(marker.data(), uint32_t(at) | 0x12);
        ASSERT_NE(sg::InsertEventSorted(sg::kTableGlobalTracks, 4, int32_t(uint32_t(at) | 0x12),
                                        marker.data(), 1, 0),
                  0u);
    }
    int32_t inst = Instrument();
    int32_t n = Sequence(inst);
    Add(n, kBar1, 0x70, 0x33, 7);       // no marker 7: nothing
    Add(n, kBar1 + 256, 0x70, 0x33, 1); // the second marker
    Start();
    PlayEventsUpTo(kBar1);
    EXPECT_EQ(SongByte(s, songhdr::kPlayState) & 1, 0);
    EXPECT_EQ(Feed().marker_notices, 0u);
    PlayEventsUpTo(kBar1 + 256);
    EXPECT_EQ(Feed().marker_notices, 1u);
    EXPECT_EQ(SongWord(s, 258), kBar1 + 4 * 61440);
    EXPECT_GT(SongWord(s, 262), kBar1 + 4 * 61440);
    EXPECT_EQ(SongWord(s, songhdr::kSongPosition), kBar1 + 4 * 61440);
    EXPECT_EQ(SongByte(s, songhdr::kEngineState), 0) << "rebuilt at the next tick";
}

// The MIDI Click object clicks bars and beats while playing; the beat on a bar with the bar's
// key is left to the bar click.
TEST_F(PlaybackTest, TheMidiClickClicksBarsAndBeats) {
    int32_t click = Make(environment::kEnvTypeMidiClick);
    ASSERT_EQ(click, 12);
    SetObjectProcessor(9, record);
    SetSongByte(s, 306, 0x11); // click while playing, MIDI click on
    Start();
    for (int32_t p = kBar1; p < kBar1 + 2 * 4 * kUnitsPerQuarter - 256; p += 0x400) // as ticks do
        PlayEventsUpTo(p);
    SetObjectProcessor(9, SendToPortAndCables);
    std::vector<std::pair<int32_t, int>> got;
    for (auto& p : g_played)
        got.push_back({(p.position - kBar1) / kUnitsPerQuarter, p.units[4]});
    EXPECT_EQ(got, (std::vector<std::pair<int32_t, int>>{
                       {0, 112}, {1, 88}, {2, 88}, {3, 88}, {4, 112}, {5, 88}, {6, 88}, {7, 88}}));
    EXPECT_EQ(g_played[0].units[5], 37);
}

// The grid comes from the signature list: a 3/4 bar from bar 2 on. With the division row on
// (eighths), a division click sounds with each bar and beat and between beats; the click-sound
// option asks the audio side for a click of each kind.
TEST_F(PlaybackTest, TheClickFollowsTheSignatureListWithDivisionsAndAudioClicks) {
    int32_t click = Make(environment::kEnvTypeMidiClick);
    ASSERT_EQ(click, 12);
    uint8_t* o = Obj(click);
    o[163] = 37, o[183] = 38, o[203] = 42; // keys of the bar, beat and division rows
    o[201] &= 0x7f;                        // the division row on
    ASSERT_NE(sg::SongObjectGetOrCreate(sg::kTableSignatures, 0, 0), 0u);
    uint8_t sig[6] = {};
    platform::put_le32(sig, uint32_t(kBar1 + 4 * kUnitsPerQuarter) | 0x10);
    sig[4] = 2, sig[5] = 3; // 3/4
    ASSERT_NE(sg::InsertEventSorted(sg::kTableSignatures, 0, int32_t(platform::le32(sig)), sig, 1, 0), 0u);
    SetObjectProcessor(9, record);
    SetSongByte(s, 306, 0x51); // click while playing, MIDI click, click sound
    SetSongByte(s, 240, 8);    // eighths
    mizar::audio::AudioClickReset();
    Start();
    float block[64] = {}, loudest = 0;
    for (int32_t p = kBar1; p < kBar1 + 10 * kUnitsPerQuarter - 256; p += 0x400) {
        PlayEventsUpTo(p);
        std::fill(block, block + 64, 0.0f);
        mizar::audio::AudioClickRender(block, 64); // as the audio callback takes them
        loudest = std::max(loudest, *std::max_element(block, block + 64));
    }
    SetObjectProcessor(9, SendToPortAndCables);
    std::vector<std::pair<int32_t, int>> got; // eighths from bar 1, key
    for (auto& p : g_played)
        got.push_back({(p.position - kBar1) / (kUnitsPerQuarter / 2), p.units[5]});
    std::vector<std::pair<int32_t, int>> want;
    auto bar = [&](int e) { want.insert(want.end(), {{e, 42}, {e, 37}, {e, 38}}); };
    auto beat = [&](int e) { want.insert(want.end(), {{e, 38}, {e, 42}}); };
    auto division = [&](int e) { want.push_back({e, 42}); };
    bar(0), division(1), beat(2), division(3), beat(4), division(5), beat(6), division(7); // 4/4
    bar(8), division(9), beat(10), division(11), beat(12), division(13);                   // 3/4
    bar(14), division(15), beat(16), division(17), beat(18), division(19);
    EXPECT_EQ(got, want);
    EXPECT_EQ(mizar::audio::ClickCounters().triggered.load(), want.size());
    EXPECT_GT(loudest, 0.1f);
}

TEST_F(PlaybackTest, TheChaseSendsTheLatestProgramOfAllTracksOnAnObjectOnce) {
    SetObjectProcessor(0, record);
    int32_t inst = Instrument();
    int32_t a = Sequence(inst, 1), b = Sequence(inst, 2);
    Add(a, kBar1, 0xC0, 0, 5);
    Add(b, kBar1 + kUnitsPerQuarter, 0xC0, 0, 9);
    Add(a, kBar1 + 8 * kUnitsPerQuarter, 0x90, 60, 100, 15360);
    Add(b, kBar1 + 8 * kUnitsPerQuarter, 0x90, 62, 100, 15360);
    constexpr int32_t kThreeBars = 12 * kUnitsPerQuarter;
    for (int32_t x : {a, b}) {
        sg::SetSequenceLength(x, kThreeBars, 0);
        platform::put_le32(LaunchOf(x) + 6, uint32_t(-kThreeBars));
    }
    SetSongWord(s, songhdr::kSongPosition, kBar1 + 4 * kUnitsPerQuarter);
    SetSongByte(s, songhdr::kPlaying, 1);
    SetSongByte(s, songhdr::kEngineState, 0);
    SetSongByte(s, songhdr::kPlayState, 1); // after a locate
    PreparePlayback();
    ASSERT_EQ(g_played.size(), 1u);
    EXPECT_EQ(g_played[0].units[0], 0xC0);
    EXPECT_EQ(g_played[0].units[4], 9);
}

// The song's chase filter (a bit per status kind) and options decide what a start chases.
TEST_F(PlaybackTest, TheChaseFilterAndOptionsChooseWhatIsChased) {
    SetObjectProcessor(0, record);
    int32_t inst = Instrument();
    int32_t n = Sequence(inst);
    Add(n, kBar1, 0xC0, 0, 5);
    Add(n, kBar1, 0xB0, 1, 30);   // a low controller
    Add(n, kBar1, 0xB0, 64, 127); // a pedal
    Add(n, kBar1, 0xB0, 74, 9);   // another
    Add(n, kBar1, 0xE0, 0, 70);
    Add(n, kBar1 + 256, 0x90, 60, 100, 8 * kUnitsPerQuarter);
    Add(n, kBar1 + 8 * kUnitsPerQuarter, 0x90, 62, 100, 15360);
    constexpr int32_t kThreeBars = 12 * kUnitsPerQuarter;
    sg::SetSequenceLength(n, kThreeBars, 0);
    platform::put_le32(LaunchOf(n) + 6, uint32_t(-kThreeBars));
    struct Case {
        uint16_t filter;
        uint8_t options, options2, play_state;
        const char* want; // p program, l/s/o low/pedal/other controller, b bend, n note
    } cases[] = {
        {0x0000, 0x00, 0, 1, "plsobn"}, {0x1000, 0x00, 0, 1, "lsobn"}, // programs filtered
        {0x0800, 0x00, 0, 1, "pbn"},                                   // controllers filtered
        {0x0000, 0x01, 0, 1, "psobn"},                                 // no low controllers
        {0x0000, 0x06, 0, 1, "plbn"},                                  // no pedal, no other
        {0x0200, 0x00, 0, 1, "plsob"},  // no sustained notes (the new song's default)
        {0xfe00, 0x00, 0, 1, ""},       // nothing
        {0x0000, 0x00, 0, 3, "plsob"},  // a cycle jump chases no notes...
        {0x0000, 0x00, 1, 3, "plsobn"}, // ...unless asked to
        {0x0000, 0x10, 1, 3, ""},       // and nothing with "no chase on cycle jump"
    };
    for (const Case& c : cases) {
        platform::put_le16(s->data() + 342, c.filter);
        SetSongByte(s, 344, c.options);
        SetSongByte(s, 345, c.options2);
        g_played.clear();
        SetSongWord(s, songhdr::kSongPosition, kBar1 + 4 * kUnitsPerQuarter);
        SetSongByte(s, songhdr::kPlaying, 1);
        SetSongByte(s, songhdr::kEngineState, 0);
        SetSongByte(s, songhdr::kPlayState, c.play_state);
        PreparePlayback();
        std::string got;
        for (auto& p : g_played) {
            uint8_t st = p.units[0] & 0xF0, d1 = p.units[5];
            if (st == 0xC0) got += 'p';
            if (st == 0xB0) got += d1 < 16 ? 'l' : d1 >= 64 && d1 <= 71 ? 's' : 'o';
            if (st == 0xE0) got += 'b';
            if (st == 0x90 && d1 == 60) got += 'n';
        }
        // Controllers go out 120 down to 0 within their groups: other, then pedal... sorted here.
        std::string sorted_got = got, sorted_want = c.want;
        std::sort(sorted_got.begin(), sorted_got.end());
        std::sort(sorted_want.begin(), sorted_want.end());
        EXPECT_EQ(sorted_got, sorted_want) << std::hex << c.filter << " " << int(c.options) << " " << got;
        ResetPlaybackFeed();
    }
}

// A launch's object delay and its sequence's delay move the sequence; the launch's own first
// byte is its velocity offset, which moves nothing.
TEST_F(PlaybackTest, DelaysOfTheObjectAndTheSequenceMoveItsEvents) {
    SetObjectProcessor(0, record);
    int32_t inst = Instrument();
    int32_t n = Sequence(inst);
    Add(n, kBar1 + kUnitsPerQuarter, 0x90, 60, 100, 15360);
    struct Case {
        int8_t object, sequence, launch;
        int32_t ticks;
    } cases[] = {{0, 0, 0, 0}, {10, 0, 0, 10}, {0, -5, 0, -5}, {4, 3, -20, 7}, {0, 0, 7, 0}};
    for (const Case& c : cases) {
        Obj(inst)[137] = uint8_t(c.object);
        sg::Addr h = sg::SongTableLookupInSong(s, sg::kTableSequences, n);
        s->ptr(h + sg::seq::kDelay)[0] = uint8_t(c.sequence);
        LaunchOf(n)[18] = uint8_t(c.launch);
        g_played.clear();
        Start();
        PlayEventsUpTo(kBar1 + 2 * kUnitsPerQuarter);
        ASSERT_EQ(g_played.size(), 1u);
        EXPECT_EQ(g_played[0].position, kBar1 + kUnitsPerQuarter + c.ticks * 256)
            << int(c.object) << " " << int(c.launch);
        ResetPlaybackFeed();
    }
}

// A marker on the current song: the cycle becomes the marker, the song locates there and asks the
// transport for its pause; flag 2 keeps the position, flag 1 asks for the cycle-marker flag.
TEST_F(PlaybackTest, AMarkerOnTheCurrentSongLocatesAndAsksThePause) {
    uint8_t m[6] = {};
    platform::put_le32(m, uint32_t(kBar1 + 8 * kUnitsPerQuarter) | 0x12);
    ASSERT_NE(sg::SongObjectGetOrCreate(sg::kTableGlobalTracks, 4, 0), 0u);
    sg::Addr e = sg::InsertEventSorted(sg::kTableGlobalTracks, 4, int32_t(platform::le32(m)), m, 1, 0);
    ASSERT_NE(e, 0u);
    TransportRequestState& t = TransportRequests();
    t.pause_ms = 0;
    t.cycle_marker = false;
    SetSongWord(s, songhdr::kSongPosition, kBar1);
    EXPECT_TRUE(GotoMarkerEvent(e, kMarkerNoLocate));
    EXPECT_EQ(SongWord(s, songhdr::kSongPosition), kBar1);
    EXPECT_EQ(SongWord(s, 258), kBar1 + 8 * kUnitsPerQuarter);
    EXPECT_EQ(t.pause_ms.load(), 0);
    EXPECT_TRUE(GotoMarkerEvent(e, kMarkerSetsCycleFlag));
    EXPECT_EQ(SongWord(s, songhdr::kSongPosition), kBar1 + 8 * kUnitsPerQuarter);
    EXPECT_EQ(t.pause_ms.load(), kMarkerPauseMs);
    EXPECT_TRUE(t.cycle_marker.load());
    uint8_t not_marker[6] = {0x90, 0, 0, 0, 64, 60};
    (void)not_marker;
    EXPECT_FALSE(GotoMarkerEvent(sg::FirstEventAt(sg::EventsOfObject(sg::kTableSequences, root)), 0))
        << "a launch is no marker";
}

// A cycle jump with the jump adjustment: pending note-offs move back by the cycle and the tracks'
// controllers are reset; without it the jump runs a plain reset.
// The locator list's cycle jump, selected while the cycle is on, takes playback from the right
// locator back to the left one, and nothing past it plays first, however far the look-ahead
// reaches; unselected (cycle off) it is passed by.
TEST_F(PlaybackTest, TheCycleJumpPlaysTheCycleAgainOnlyWhileItIsSelected) {
    constexpr int32_t kBar = 983040;
    SetObjectProcessor(0, record);
    int32_t n = Sequence(Instrument());
    Add(n, kBar1, 0x90, 60, 100, 61440);
    Add(n, kBar1 + 2 * kBar, 0x90, 64, 100, 61440);
    ScheduledJobsDirectOn(); // the locate's job runs as it is scheduled
    for (const bool on : {true, false}) {
        sg::DeleteAllEvents(sg::kTableGlobalTracks, 0, 0);
        uint8_t jump[12] = {};
        const int32_t at = kBar1 + 2 * kBar - 10496;
        platform::put_le32(jump, uint32_t(at) | 0x10);
        platform::put_le32(jump + 6, uint32_t(-(kBar1 - 10240)) | 0x80000000u);
        ASSERT_NE(sg::InsertEventSorted(sg::kTableGlobalTracks, 0, at, jump, 2, 2), 0u);
        sg::Addr e = sg::FirstEventAt(sg::EventsOfObject(sg::kTableGlobalTracks, 0));
        s->ptr(e)[5] = on ? 0x80 : 0; // index 0, selected while the cycle is on
        platform::put_le32(s->ptr(e + 6), platform::le32(jump + 6));
        g_played.clear();
        Start();
        PlayEventsUpTo(kBar1 + 2 * kBar + 256); // a look-ahead past the right locator
        ASSERT_EQ(g_played.size(), on ? 1u : 2u) << on;
        EXPECT_EQ(SongWord(s, songhdr::kSongPosition), on ? kBar1 - 10240 : kBar1) << on;
        EXPECT_EQ(SongByte(s, songhdr::kPlayState) & 2, on ? 2 : 0) << "the jumped bit";
        if (!on) {
            EXPECT_EQ(g_played[1].units[5] & 0x7f, 64) << "on past the right locator";
            continue;
        }
        // The next tick prepares from the left locator: the cycle's first note plays again.
        ASSERT_EQ(SongByte(s, songhdr::kEngineState), 0);
        PreparePlayback();
        PlayEventsUpTo(kBar1 + 256);
        ASSERT_EQ(g_played.size(), 2u);
        EXPECT_EQ(g_played[1].units[5] & 0x7f, 60);
        SetSongByte(s, songhdr::kPlaying, 0);
    }
    ScheduledJobsDirectOff();
}

TEST_F(PlaybackTest, ACycleJumpMovesPendingNodesBackByTheCycle) {
    SetObjectProcessor(0, record);
    int32_t inst = Instrument();
    int32_t n = Sequence(inst);
    Add(n, kBar1, 0xE0, 0, 90);
    SetSongWord(s, 258, kBar1);
    SetSongWord(s, 262, kBar1 + 8 * kUnitsPerQuarter);
    mizar::app::Preferences().bytes[342] |= 0x10;
    Start();
    PlayEventsUpTo(kBar1 + 1000);
    ASSERT_EQ(g_played.size(), 1u);
    g_played.clear();
    const uint8_t off[12] = {0x80, 0, 0, 0, 0, 60, 0xff, 0xff, 0xff, 0x7f, 0, 0};
    ASSERT_TRUE(
        ScheduleEventNode([](uint8_t*, intptr_t) {}, kBar1 + 12 * kUnitsPerQuarter, off, 0, kNodeNoteOff));
    SetSongByte(s, songhdr::kPlayState, 3); // located by a jump
    BuildPlayTracks(kBar1);
    mizar::app::Preferences().bytes[342] &= uint8_t(~0x10);
    ASSERT_EQ(g_played.size(), 1u) << "the pitch bend went back to the centre";
    EXPECT_EQ(g_played[0].units[0], 0xE0);
    EXPECT_EQ(g_played[0].units[4], 64);
    bool found = false;
    for (PlayTrackNode* x = PlayListHead(); x != PlayListEnd(); x = static_cast<PlayTrackNode*>(x->next))
        if (x->event_node && x->kind == kNodeNoteOff) {
            found = true;
            // 12 quarters on, back by the 8-quarter cycle and 2048, but not after the cycle start.
            EXPECT_EQ(x->next_position, kBar1 - 2048);
        }
    EXPECT_TRUE(found);
}

// Job 20: a fader glides from its value to the next event of its list within the glide time;
// an event close behind is taken over and the one before it deleted.
TEST_F(PlaybackTest, AFaderGlideRampsToTheNextEventAndTakesOverACloseOne) {
    int32_t fader = Make(environment::kEnvTypeFader);
    SetObjectProcessor(6, record);
    int32_t n = Sequence(Instrument());
    constexpr int32_t kTick = 256;
    Add(n, kBar1 + 480 * kTick, 0xB0, 7, 80);
    Add(n, kBar1 + 580 * kTick, 0xB0, 7, 100);
    Add(n, kBar1 + 700 * kTick, 0xB0, 10, 5);
    SetSongWord(s, songhdr::kSongPosition, kBar1);
    SetSongWord(s, songhdr::kTempo, 1200000);
    FaderGlideRecord g;
    g.status = 0xB0, g.number = 7, g.repeat = 1, g.object = fader, g.value = 20;
    g.list = sg::FirstEventAt(sg::EventsOfObject(sg::kTableSequences, n));
    SetFaderGlideMilliseconds(0);
    EXPECT_FALSE(FaderGlide(&g)) << "no glide time";
    SetFaderGlideMilliseconds(1000); // 1920 ticks at 120 BPM
    ASSERT_TRUE(FaderGlide(&g));
    EXPECT_EQ(s->ptr(sg::FirstEventAt(sg::EventsOfObject(sg::kTableSequences, n)))[0], 0) << "taken over";
    EXPECT_EQ(g.value, 100);
    for (int32_t p = kBar1; p < kBar1 + 1000 * kTick; p += 4 * kTick) // as ticks do
        PlayEventsUpTo(p);
    ASSERT_GE(g_played.size(), 60u);
    EXPECT_EQ(g_played.front().units[4], 20);
    EXPECT_EQ(g_played.back().units[4], 100);
    EXPECT_EQ(g_played.back().position, kBar1 + 580 * kTick);
    for (size_t i = 1; i < g_played.size(); ++i) {
        EXPECT_GT(g_played[i].units[4], g_played[i - 1].units[4]);
        EXPECT_EQ(g_played[i].units[5], 7);
    }
    SetObjectProcessor(6, FaderProcess);
    SetFaderGlideMilliseconds(0);
}

// Job 24: the automation player's routine runs as an event node at the job's position, with its
// own copy of the event and the object as its argument.
TEST_F(PlaybackTest, AnAutomationJobRunsItsRoutineAtItsPosition) {
    static std::vector<std::pair<int32_t, intptr_t>> ran;
    ran.clear();
    SetAutomationPlayerRoutine([](uint8_t* event, intptr_t object) {
        ran.push_back({platform::le32s(event) & 0x7fffff00, object});
        EXPECT_EQ(event[5], 7);
    });
    Start();
    uint8_t event[12] = {0xB0, 0, 0, 0, 64, 7, 0xff, 0xff, 0xff, 0x7f, 0, 0};
    PostMultitaskJob(-kJobAutomationNode, reinterpret_cast<intptr_t>(event), kBar1 + 0x3c00, 40, 0, 0);
    event[5] = 0; // the job owns a copy
    RunMultitaskJobs();
    PlayEventsUpTo(kBar1 + 0x3c00 - 256);
    EXPECT_TRUE(ran.empty());
    PlayEventsUpTo(kBar1 + 0x3c00);
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_EQ(ran[0].first, kBar1 + 0x3c00);
    EXPECT_EQ(ran[0].second, 40);
    SetAutomationPlayerRoutine(nullptr);
}

TEST_F(PlaybackTest, PlayingAllocatesNothing) {
    SetObjectProcessor(0, record);
    int32_t inst = Instrument();
    int32_t n = Sequence(inst);
    for (int i = 0; i < 64; ++i)
        Add(n, kBar1 + i * 0x3c00, 0x90, uint8_t(40 + i % 40), 100, 0x3c00);
    Start();
    mizar::test::StartCountingAllocations();
    for (int32_t p = kBar1; p < kBar1 + 16 * 0x3c00; p += 0x400)
        PlayEventsUpTo(p);
    int allocations = mizar::test::StopCountingAllocations();
    EXPECT_EQ(allocations, 0);
    EXPECT_GE(g_played.size(), 16u);
}

} // namespace

namespace {

// A region launch plays the sequence it carries (its extension unit marked 189) for the region's
// length, with its parent's parameters; one without a carried sequence leaves it to the audio side.
TEST_F(PlaybackTest, ARegionLaunchPlaysItsCarriedSequenceForTheRegionsLength) {
    SetObjectProcessor(0, record);
    int32_t inst = Instrument();
    int32_t n = Sequence(inst);
    Add(n, kBar1, 0x90, 60, 100, 1000);
    Add(n, kBar1 + 3 * kUnitsPerQuarter, 0x90, 62, 100, 1000);
    LaunchOf(n)[4] |= 1; // the sequence's own launch is muted
    auto region = [&](int32_t position, int32_t carried) {
        sg::Addr e = sg::CreateLaunch(root, Word(position), -96, 2, false);
        ASSERT_NE(e, 0u);
        uint8_t* u = s->ptr(e);
        platform::put_le16(u + 12, 8); // the audio file
        platform::put_le16(u + 16, uint16_t(inst));
        platform::put_le32(u + 6, uint32_t(-2 * kUnitsPerQuarter));
        u[18 + 1] = 12; // a sequence launch's transpose here is no region's
        if (carried) {
            sg::WriteUnit(e + 24, 189u << 24, 0, 0);
            platform::put_le16(s->ptr(e + 28), uint16_t(carried));
        }
    };
    region(kBar1 + kUnitsPerQuarter, n);
    region(kBar1 + 8 * kUnitsPerQuarter, 0);
    Start();
    PlayEventsUpTo(kBar1 + 16 * kUnitsPerQuarter);
    ASSERT_EQ(g_played.size(), 1u) << "the second note lies past the region's end";
    EXPECT_EQ(g_played[0].units[5], 60);
    EXPECT_EQ(g_played[0].position, kBar1 + kUnitsPerQuarter);
    EXPECT_EQ(g_played[0].object, Obj(inst));
}

} // namespace
