// Track automation's writing: moves captured on the engine side become nodes by the object's
// mode; Touch ramps back once let go, Latch holds until Stop, Write erases from where it began;
// stopped moves change only the last node; played-back automation is held back by the modes.
#include "arrange_fixture.h"

#include "editors/automation_folder.h"
#include "editors/automation_write.h"
#include "editors/send_events.h"
#include "editors/track_mixer_window.h"
#include "environment/automation.h"
#include "environment/mixer_parameter.h"
#include "midiengine/automation_capture.h"
#include "midiengine/engine_clock.h"
#include "midiengine/job_queue.h"
#include "midiengine/multitask.h"
#include "midiengine/object_processors.h"
#include "midiengine/playback.h"
#include "midiengine/realtime_thread.h"
#include "midiengine/routing.h"
#include "midiengine/transport.h"
#include "song/events.h"
#include "song/lock.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

using namespace arrangetest;
using namespace mizar;
using namespace mizar::editors;
namespace env = mizar::environment;

namespace {

constexpr int32_t kBar = 983040;
uint32_t g_now = 1000;
uint32_t test_now() {
    return g_now;
}

class AutomationWriteTest : public ArrangeTest {
protected:
    void SetUp() override {
        ArrangeTest::SetUp();
        midi::StopRealtimeTimer();
        ResetAutomationFolders();
        ResetAutomationWrites();
        // No engine thread takes the queue here: a ramp's value is reported unconfirmed at once.
        AutomationWrites().ramp_confirm_ms = 0;
        midi::ResetCaptureTable();
        midi::CaptureTable().now_ms = test_now;
        g_now = 1000;
        std::memset(env::AutomationSettingsRecord(), 0, env::autoprefs::kSize);
        if (song::TableByteSize(song::kTableEnvironment) < 8)
            env::EnvCreateObject(env::kEnvTypeNoOutput, -1, -1, 0);
        const song::Addr slot = env::EnvCreateObject(env::kEnvTypeInstrument, -1, -1, 0);
        ASSERT_NE(slot, 0u);
        inst = int32_t(slot - song::TableStart(song, song::kTableEnvironment));
        Obj()[env::envobj::kPort] = 2;
        sequence = AutomationCreateTrack(inst);
        ASSERT_GT(sequence, 0);
    }
    void TearDown() override {
        // The ramp-back hands the object its value through the engine's queue: run it here.
        midi::RunMultitaskJobs();
        midi::SetSongByte(song, midi::songhdr::kPlaying, 0);
        midi::CaptureTable().now_ms = nullptr;
        midi::ResetCaptureTable();
        ArrangeTest::TearDown();
    }
    uint8_t* Obj() { return song->ptr(song::EnvObjectByNumber(inst)); }
    void Mode(int m) { Obj()[env::kAutomationModeByte] = uint8_t(m); }
    void Play(bool on) { midi::SetSongByte(song, midi::songhdr::kPlaying, on ? 1 : 0); }
    // The song position of bar b (1-based; bar 1 is where the song starts).
    int32_t At(double bars) const { return song::ev::kBar1 + int32_t((bars - 1) * kBar); }
    void SetPosition(int32_t p) { song::SetHeaderU32(song, song::hdr::kSongPosition, uint32_t(p)); }
    // The engine's side: a CC7 move passing the instrument at song position p.
    int Move(int value, int32_t p) {
        uint8_t e[6] = {0xB0, 0, 0, 0, uint8_t(value), 7};
        return midi::AutomationCaptureEvent(e, false, inst, env::AutomationModeOf(Obj()), p);
    }
    // The engine's side: the hand takes (or lets go of) the volume, which showed `before` then.
    int Touch(bool on, int32_t p, int before = midi::kNoCaptureValue) {
        uint8_t e[6] = {0xB0, 0, 0, 0, uint8_t(on ? 1 : 0), 7};
        return midi::AutomationCaptureEvent(e, true, inst, env::AutomationModeOf(Obj()), p, before);
    }
    void Node(double bars, int value) {
        uint8_t unit[6] = {0xB0, 0, 0, 0, uint8_t(value), 7};
        const int32_t p = AutomationNodeAt(At(bars));
        platform::put_le32(unit, uint32_t(p) | 0xB0);
        ASSERT_NE(song::InsertEventSorted(song::kTableSequences, sequence, p, unit, 1, 0), 0u);
    }
    // The sequence's CC7 nodes: (song position, value with the intermediate bit).
    std::vector<std::pair<int32_t, int>> Nodes() {
        std::vector<std::pair<int32_t, int>> out;
        for (song::Addr e = song::FirstEventOfSequence(sequence);
             e && song::ReadU32(song, e) < song::ev::kEndThreshold; e = song::NextEvent(e)) {
            const uint8_t* p = song->ptr(e);
            if (p[0] == 0xB0 && (p[5] & 0x7F) == 7)
                out.emplace_back(AutomationPlayPositionOf(int32_t(song::ReadU32(song, e) & 0x7fffff00u)),
                                 p[4]);
        }
        return out;
    }
    // Every CC7 node out of the sequence.
    void ClearNodes() {
        for (song::Addr e = song::FirstEventOfSequence(sequence);
             e && song::ReadU32(song, e) < song::ev::kEndThreshold; e = song::NextEvent(e))
            if (song->ptr(e)[0] == 0xB0 && (song->ptr(e)[5] & 0x7F) == 7) song::MarkEventDeleted(e);
        song::CompactEventList(song::kTableSequences, sequence, false);
    }
    int ActiveSlots() {
        int n = 0;
        for (const midi::CaptureSlot& s : midi::CaptureTable().slots)
            n += s.in_use.load() == midi::kSlotActive;
        return n;
    }
    int32_t inst = 0, sequence = 0;
};

TEST_F(AutomationWriteTest, TouchWritesTheMovesAndRampsBackWhenLetGo) {
    Node(1, 64);
    Mode(env::kAutomationTouch);
    Play(true);
    SetPosition(At(2));
    EXPECT_EQ(Move(100, At(2)), 0) << "a move passes on";
    g_now += 100;
    EXPECT_EQ(Move(90, At(2.25)), 0);
    SetPosition(At(2.25));
    AutomationWritePass();
    std::vector<std::pair<int32_t, int>> n = Nodes();
    ASSERT_GE(n.size(), 3u);
    EXPECT_EQ(n[0], std::make_pair(At(1), 64));
    EXPECT_EQ(n[1], std::make_pair(At(2), 100));
    EXPECT_EQ(n[2], std::make_pair(At(2.25), 90));
    EXPECT_EQ(ActiveSlots(), 1);
    // Still within 1.5 s of the last move: nothing more happens.
    g_now += 1000;
    SetPosition(At(2.5));
    AutomationWritePass();
    EXPECT_EQ(ActiveSlots(), 1);
    // Let go: the line goes back from 90 to the old 64 over the ramp distance.
    g_now += 600;
    SetPosition(At(3));
    app::AlertTestAnswers({1});
    AutomationWritePass();
    EXPECT_EQ(ActiveSlots(), 0);
    n = Nodes();
    ASSERT_FALSE(n.empty());
    const int32_t ramp = AutomationRampDistance();
    EXPECT_EQ(n.back().first, At(3) + ramp);
    EXPECT_EQ(n.back().second, 64) << "ends on the old curve, a plain node";
    int intermediate = 0;
    for (auto [p, v] : n)
        if (p > At(3) && p < At(3) + ramp) {
            EXPECT_TRUE(v & 0x80) << "ramp nodes between are intermediate";
            ++intermediate;
        }
    EXPECT_GT(intermediate, 0);
    EXPECT_LT(intermediate, kMostRampNodes);
    // The engine never took the ramp's value: reported, not taken as played.
    ASSERT_FALSE(app::AlertTestLog().empty());
    ASSERT_FALSE(app::AlertTestLog().back().lines.empty());
    EXPECT_EQ(app::AlertTestLog().back().lines[0], "Automation Parameter Error!");
}

TEST_F(AutomationWriteTest, LatchHoldsTheLastValueUntilStop) {
    Node(3, 10);
    Mode(env::kAutomationLatch);
    Play(true);
    SetPosition(At(2));
    Move(100, At(2));
    AutomationWritePass();
    // Long after the move the parameter is still held and overwrites the old curve as play goes.
    for (double bar = 2.5; bar <= 4.0; bar += 0.5) {
        g_now += 5000;
        SetPosition(At(bar));
        AutomationWritePass();
    }
    EXPECT_EQ(ActiveSlots(), 1);
    std::vector<std::pair<int32_t, int>> n = Nodes();
    for (auto [p, v] : n)
        EXPECT_NE(v, 10) << "the old node at bar 3 is gone";
    ASSERT_FALSE(n.empty());
    EXPECT_EQ(n.back().second & 0x7F, 100);
    EXPECT_GE(n.back().first, At(4));
    EXPECT_LE(n.size(), 3u) << "a held value leaves its first and its latest node";
    // Stop releases it: freed 1.5 s later without a ramp; the mode stays Latch.
    Play(false);
    AutomationWritePass();
    g_now += 1600;
    AutomationWritePass();
    EXPECT_EQ(ActiveSlots(), 0);
    EXPECT_EQ(env::AutomationModeOf(Obj()), env::kAutomationLatch);
    EXPECT_EQ(Nodes().size(), n.size());
}

// The value the volume had when the hand took it stays where the touch began and, with no node
// before, from bar 1: the first write of a parameter does not change how the song sounded before.
TEST_F(AutomationWriteTest, AFirstWriteKeepsTheValueBeforeTheTouch) {
    using Nodes_ = std::vector<std::pair<int32_t, int>>;
    struct Case {
        const char* what;
        double curve_at; // an old node of 30 there (0: none)
        double touch_at, move_at;
        bool pass_between; // a write pass runs while the hand holds still
        Nodes_ first;      // the nodes up to the first move
    };
    const int32_t tick2 = 512;
    const Case cases[] = {
        {"no automation", 0, 5, 5.5, false, {{At(1), 100}, {At(5), 100}, {At(5.5), 120}}},
        {"a pass before the move", 0, 5, 5.5, true, {{At(1), 100}, {At(5), 100}}},
        {"a curve before", 2, 5, 5.5, false, {{At(2), 30}, {At(5), 100}, {At(5.5), 120}}},
        {"moved where taken", 0, 5, 5, false, {{At(1), 100}, {At(5) - tick2, 100}, {At(5), 120}}},
        {"taken at bar 1", 0, 1, 1.5, false, {{At(1), 100}, {At(1.5), 120}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        midi::ResetCaptureTable();
        ResetAutomationWrites();
        song::SetHeaderU32(song, song::hdr::kSongPosition, 0);
        ClearNodes();
        if (k.curve_at > 0) Node(k.curve_at, 30);
        Mode(env::kAutomationLatch);
        Play(true);
        SetPosition(At(k.touch_at));
        EXPECT_EQ(Touch(true, At(k.touch_at), 100), 1) << "the touch is swallowed";
        if (k.pass_between) {
            SetPosition(At(k.touch_at + 0.25));
            AutomationWritePass();
        }
        SetPosition(At(k.move_at));
        Move(120, At(k.move_at));
        AutomationWritePass();
        Nodes_ n = Nodes();
        ASSERT_GE(n.size(), k.first.size());
        EXPECT_EQ(Nodes_(n.begin(), n.begin() + std::ptrdiff_t(k.first.size())), k.first);
        EXPECT_EQ(n.back().second & 0x7F, 120);
        // Held on in Latch, the nodes before the move stay.
        for (double bar = k.move_at + 0.5; bar <= k.move_at + 2; bar += 0.5) {
            g_now += 3000;
            SetPosition(At(bar));
            AutomationWritePass();
        }
        n = Nodes();
        ASSERT_GE(n.size(), 2u);
        EXPECT_EQ(n.front(), k.first.front());
        EXPECT_EQ(n[1], k.first[1]);
        Play(false);
        AutomationWritePass();
    }
}

// In Touch a parameter without automation returns to the value it had when taken.
TEST_F(AutomationWriteTest, TouchWithoutACurveReturnsToTheValueAsTaken) {
    Mode(env::kAutomationTouch);
    Play(true);
    SetPosition(At(3));
    Touch(true, At(3), 64);
    SetPosition(At(3.5));
    Move(110, At(3.5));
    AutomationWritePass();
    g_now += 100;
    Touch(false, At(3.75));
    g_now += kTouchFreeMs + 100;
    SetPosition(At(4));
    app::AlertTestAnswers({1});
    AutomationWritePass();
    EXPECT_EQ(ActiveSlots(), 0);
    const std::vector<std::pair<int32_t, int>> n = Nodes();
    ASSERT_GE(n.size(), 4u);
    EXPECT_EQ(n[0], std::make_pair(At(1), 64));
    EXPECT_EQ(n[1], std::make_pair(At(3), 64));
    EXPECT_EQ(n.back(), std::make_pair(At(4) + AutomationRampDistance(), 64)) << "the ramp ends there";
}

// A whole Touch gesture captured before any write pass (a strip's drag holds the GUI in its own
// loop until the release): the pass still writes its moves, then ramps back to the value as taken.
TEST_F(AutomationWriteTest, ATouchLetGoBeforeAnyPassIsStillWritten) {
    Mode(env::kAutomationTouch);
    Play(true);
    SetPosition(At(3));
    Touch(true, At(3), 64);
    Move(110, At(3.5));
    g_now += 300;
    Move(90, At(3.75));
    g_now += 100;
    Touch(false, At(3.9));
    SetPosition(At(4));
    app::AlertTestAnswers({1, 1});
    AutomationWritePass();
    std::vector<std::pair<int32_t, int>> n = Nodes();
    const auto has = [&](int32_t p, int v) {
        return std::find(n.begin(), n.end(), std::make_pair(p, v)) != n.end();
    };
    EXPECT_TRUE(has(At(1), 64)) << "the value as taken from bar 1";
    EXPECT_TRUE(has(At(3.5), 110));
    EXPECT_TRUE(has(At(3.75), 90));
    g_now += kTouchFreeMs + 100;
    SetPosition(At(4.25));
    AutomationWritePass();
    EXPECT_EQ(ActiveSlots(), 0);
    n = Nodes();
    ASSERT_FALSE(n.empty());
    EXPECT_EQ(n.back().second, 64) << "back to the value as taken";
}

TEST_F(AutomationWriteTest, WriteErasesFromWhereItBeganAndTurnsIntoTouchAtStop) {
    Node(2, 20);
    Node(3, 30);
    Node(6, 60);
    Mode(env::kAutomationWrite);
    Play(true);
    SetPosition(At(2));
    AutomationWritePass();
    // The played node at bar 2 is held back and starts the parameter's run.
    uint8_t played[6] = {0xB0, 0, 0, 0, 20, 7};
    EXPECT_FALSE(midi::AutomationMaySend(played, inst, env::kAutomationWrite, true, At(2)));
    for (double bar = 2.5; bar <= 4.0; bar += 0.5) {
        SetPosition(At(bar));
        AutomationWritePass();
    }
    std::vector<std::pair<int32_t, int>> n = Nodes();
    bool thirty = false, sixty = false;
    for (auto [p, v] : n) {
        thirty |= (v & 0x7F) == 30;
        sixty |= (v & 0x7F) == 60 && p == At(6);
    }
    EXPECT_FALSE(thirty) << "erased as play passed it";
    EXPECT_TRUE(sixty) << "beyond the written range it stays";
    Play(false);
    AutomationWritePass();
    EXPECT_EQ(env::AutomationModeOf(Obj()), env::kAutomationTouch) << "the setting's default";
}

TEST_F(AutomationWriteTest, AStoppedMoveChangesTheLastNodeOnlyWithoutALaterOne) {
    Node(1, 30);
    Node(3, 50);
    Mode(env::kAutomationTouch);
    Play(false);
    Move(99, At(2));
    AutomationWritePass();
    EXPECT_EQ(Nodes(), (std::vector<std::pair<int32_t, int>>{{At(1), 30}, {At(3), 50}}))
        << "a later node exists";
    g_now += 2000;
    AutomationWritePass();
    Move(99, At(4));
    AutomationWritePass();
    EXPECT_EQ(Nodes(), (std::vector<std::pair<int32_t, int>>{{At(1), 30}, {At(3), 99}}));
}

TEST_F(AutomationWriteTest, PlaybackIsHeldBackByModeAndHeldParameters) {
    uint8_t e[6] = {0xB0, 0, 0, 0, 40, 7};
    EXPECT_FALSE(midi::AutomationMaySend(e, inst, env::kAutomationOff, true, At(1)));
    EXPECT_TRUE(midi::AutomationMaySend(e, inst, env::kAutomationRead, true, At(1)));
    EXPECT_TRUE(midi::AutomationMaySend(e, inst, env::kAutomationTouch, true, At(1))) << "nothing held";
    Mode(env::kAutomationTouch);
    Move(77, At(1));
    EXPECT_TRUE(midi::AutomationMaySend(e, inst, env::kAutomationTouch, true, At(1)));
    EXPECT_EQ(e[4], 77) << "the hand's value plays instead of the recorded one";
    // Off, Read and MIDI objects capture nothing; a touch message is swallowed there.
    midi::ResetCaptureTable();
    Mode(env::kAutomationRead);
    EXPECT_EQ(Move(10, At(1)), 0);
    EXPECT_EQ(ActiveSlots(), 0);
    uint8_t touch[6] = {0xB0, 0, 0, 0, 1, 7};
    EXPECT_EQ(midi::AutomationCaptureEvent(touch, true, inst, env::kAutomationRead, At(1)), 1);
    EXPECT_EQ(touch[0], 0) << "consumed";
}

TEST_F(AutomationWriteTest, TheSlotTableOverflowsWithAnAlertAndRefusesNothingSilently) {
    Mode(env::kAutomationTouch);
    // Pan moves on 200 distinct keys fill the table (controller 10 on 16 channels x ... numbers).
    int taken = 0;
    for (int ch = 0; ch < 16 && taken < midi::kCaptureSlotCount; ++ch)
        for (int i = 0; i < 13 && taken < midi::kCaptureSlotCount; ++i, ++taken) {
            uint8_t e[6] = {uint8_t(0x50 | ch), 0, 0, 0, 1, uint8_t(40 + i)};
            midi::AutomationCaptureEvent(e, false, inst, env::kAutomationTouch, At(1));
        }
    EXPECT_EQ(midi::CaptureTable().count.load(), midi::kCaptureSlotCount);
    uint8_t more[6] = {0xB0, 0, 0, 0, 5, 7};
    EXPECT_EQ(midi::AutomationCaptureEvent(more, false, inst, env::kAutomationTouch, At(1)), 1);
    app::AlertTestReset();
    AutomationWritePass();
    bool alerted = false;
    for (const app::ParsedAlert& a : app::AlertTestLog())
        for (const std::string& l : a.lines)
            alerted |= l.find("too many automation parameters") != std::string::npos;
    EXPECT_TRUE(alerted);
}

} // namespace

#include "midiengine/transport.h"
#include "platform/core/clock.h"
#include "platform/midi/midi_ports.h"

namespace {

// The engine on its own timer: controller 7 moves played into the Loopback port reach the
// instrument, are written while the song plays, and come back out of the Capture port in Read.
TEST_F(AutomationWriteTest, LiveMovesOfThePlayingEngineBecomeNodesThatPlayBackInRead) {
    constexpr int kCaptureOut = 2;
    Obj()[env::envobj::kChannel] = 0;
    Obj()[env::envobj::kPort] = kCaptureOut;
    // The physical input's first cable leads to the instrument.
    if (env::EnvObjectSlotState(env::kObjSequencerInput) != 0)
        env::EnvCreateObject(env::kEnvTypeSequencerInput, -1, -1, 0);
    if (env::EnvObjectSlotState(env::kObjPhysicalInput) != 0)
        env::EnvCreateObject(env::kEnvTypePhysicalInput, -1, -1, 0);
    uint8_t* input = song->ptr(song::EnvObjectByNumber(env::kObjPhysicalInput));
    const int32_t cables = int16_t(platform::le16(input + env::envobj::kCableOffset));
    ASSERT_GE(cables, int32_t(env::envobj::kMinCableOffset));
    platform::put_le16(input + cables, uint16_t(inst));
    midi::CaptureTable().now_ms = nullptr;
    Mode(env::kAutomationTouch);
    song::SetEngineSongPointers(song);
    midi::OpenMidiPorts();
    if (!midi::RealtimeTimerRunning()) midi::StartRealtimeTimer();
    ASSERT_TRUE(midi::RealtimeTimerRunning());
    midi::RunTransportCommand(3);
    auto wait_for = [](auto&& done, uint64_t ms) {
        const uint64_t until = platform::MicrosecondsNow() + ms * 1000;
        while (!done() && platform::MicrosecondsNow() < until) {
            AutomationWritePass();
            platform::SleepMilliseconds(10);
        }
        return done();
    };
    ASSERT_TRUE(wait_for([&] { return midi::SongByte(song, midi::songhdr::kPlaying) != 0; }, 2000));
    platform::SleepMilliseconds(300);
    for (int v = 20; v <= 100; v += 20) {
        const uint8_t cc[] = {0xB0, 0x07, uint8_t(v)};
        platform::MidiLoopbackInject(cc, sizeof cc);
        wait_for([] { return false; }, 60);
    }
    wait_for([&] { return Nodes().size() >= 5; }, 2000);
    midi::RunTransportCommand(5);
    wait_for([&] { return midi::SongByte(song, midi::songhdr::kPlaying) == 0; }, 2000);
    AutomationWritePass();
    std::vector<std::pair<int32_t, int>> n = Nodes();
    std::vector<int> values;
    for (auto [p, v] : n)
        if (!(v & 0x80)) values.push_back(v);
    for (int v = 20; v <= 100; v += 20)
        EXPECT_NE(std::find(values.begin(), values.end(), v), values.end()) << v;
    // Back to the start and play in Read: the nodes leave the Capture port as controller 7.
    midi::RunTransportCommand(5);
    Mode(env::kAutomationRead);
    platform::MidiCaptureTake();
    midi::RunTransportCommand(3);
    std::vector<int> heard;
    wait_for(
        [&] {
            for (const platform::CapturedMessage& m : platform::MidiCaptureTake())
                if (m.bytes.size() == 3 && m.bytes[0] == 0xB0 && m.bytes[1] == 7) heard.push_back(m.bytes[2]);
            for (int v = 20; v <= 100; v += 20)
                if (std::find(heard.begin(), heard.end(), v) == heard.end()) return false;
            return true;
        },
        4000);
    midi::RunTransportCommand(5);
    wait_for([&] { return midi::SongByte(song, midi::songhdr::kPlaying) == 0; }, 2000);
    midi::StopRealtimeTimer();
    std::string all;
    for (int h : heard)
        all += std::to_string(h) + " ";
    for (int v = 20; v <= 100; v += 20)
        EXPECT_NE(std::find(heard.begin(), heard.end(), v), heard.end()) << v << " among " << all;
}

// ---- Through the engine's feed ----------------------------------------------------------------

// What reached the instrument: status, data 1, value and the play position it was stamped with.
struct Reached {
    uint8_t status, data1, value;
    int32_t position;
    bool operator==(const Reached&) const = default;
};
std::vector<Reached> g_reached;
void reach(const uint8_t* e, uint8_t*) {
    g_reached.push_back({e[0], uint8_t(e[5] & 0x7F), uint8_t(e[4] & 0x7F),
                         midi::OutputSettings().current_play_position.load()});
}

class AutomationFeedTest : public AutomationWriteTest {
protected:
    void SetUp() override {
        AutomationWriteTest::SetUp();
        song::SetEngineSongPointers(song);
        midi::InstallPlaybackFeed();
        midi::ScheduledJobsInit();
        midi::SetObjectProcessor(0, reach);
        g_reached.clear();
    }
    void TearDown() override {
        midi::SetObjectProcessor(0, midi::InstrumentObjectProcess);
        midi::ResetPlaybackFeed();
        midi::ScheduledJobsFree();
        midi::Clock().running = 0;
        AutomationWriteTest::TearDown();
    }
    // A start of the engine song at song position p, as the transport's play prepares it.
    void StartAt(int32_t p) {
        midi::ResetPlaybackFeed(); // as from a stop
        SetPosition(p);
        Play(true);
        midi::SetSongByte(song, midi::songhdr::kEngineState, 0);
        midi::Clock().running = 1;
        midi::PreparePlayback();
    }
    std::vector<Reached> Volumes() {
        std::vector<Reached> v;
        for (const Reached& r : g_reached)
            if ((r.status & 0xF0) == 0xB0 && r.data1 == 7) v.push_back(r);
        return v;
    }
};

TEST_F(AutomationFeedTest, AVolumeCurvePlaysBackAtItsPositionsAndAStartInsideItChases) {
    Node(1, 64);
    Node(3, 100);
    Node(3.5, 110);
    Node(5, 20);
    Mode(env::kAutomationRead);
    StartAt(At(1));
    midi::PlayEventsUpTo(At(4));
    EXPECT_EQ(Volumes(),
              (std::vector<Reached>{{0xB0, 7, 64, At(1)}, {0xB0, 7, 100, At(3)}, {0xB0, 7, 110, At(3.5)}}));
    // A start inside the curve: the value in force there, at once, then the curve goes on.
    g_reached.clear();
    StartAt(At(4));
    EXPECT_EQ(Volumes(), (std::vector<Reached>{{0xB0, 7, 110, At(4)}}));
    midi::PlayEventsUpTo(At(6));
    EXPECT_EQ(Volumes(), (std::vector<Reached>{{0xB0, 7, 110, At(4)}, {0xB0, 7, 20, At(5)}}));
    // Off plays no automation; Write holds the played values back (the hand writes instead).
    for (int mode : {env::kAutomationOff, env::kAutomationWrite}) {
        g_reached.clear();
        midi::ResetCaptureTable();
        Mode(mode);
        StartAt(At(4));
        midi::PlayEventsUpTo(At(6));
        EXPECT_TRUE(Volumes().empty()) << mode;
    }
    // What a start chases is played back: an instrument in Touch does not take it for a move
    // (each take would change the song, move the feed and chase once more).
    midi::SetObjectProcessor(0, midi::InstrumentObjectProcess);
    midi::ResetCaptureTable();
    Mode(env::kAutomationTouch);
    StartAt(At(4));
    EXPECT_EQ(ActiveSlots(), 0);
    EXPECT_EQ(midi::CaptureTable().head.load(), 0u);
}

TEST_F(AutomationFeedTest, TheJobOfThePlayerSendsItsEventAtItsPosition) {
    Node(3, 64);
    Mode(env::kAutomationRead);
    StartAt(At(1));
    g_reached.clear();
    uint8_t event[12] = {0xB0, 0, 0, 0, 33, 7, 0xff, 0xff, 0xff, 0x7f, 0, 0};
    platform::put_le32(event, uint32_t(At(2)) | 0xB0);
    midi::PostMultitaskJob(-midi::kJobAutomationNode, reinterpret_cast<intptr_t>(event), At(2), inst, 0, 0);
    midi::RunMultitaskJobs();
    midi::PlayEventsUpTo(At(2) - 256);
    EXPECT_TRUE(Volumes().empty());
    midi::PlayEventsUpTo(At(2));
    EXPECT_EQ(Volumes(), (std::vector<Reached>{{0xB0, 7, 33, At(2)}}));
}

// The track mixer's fader and a plug-in window's parameter both go through the object; in Write
// the engine captures them and the write pass makes nodes of them (the touch only holds).
TEST_F(AutomationFeedTest, AFaderAndAPluginParameterMovedInWriteAreRecorded) {
    Mode(env::kAutomationWrite);
    StartAt(At(2));
    MixerSetParameter(inst, 0xB0, 7, 90, 0, 0);
    env::MixerSetParameter(Obj(), env::kMixerInsertParameterBase, 5, 0, env::kMixerKindValue,
                           env::kMixerTouchBegin);
    env::MixerSetParameter(Obj(), env::kMixerInsertParameterBase, 5, 0x40000000, env::kMixerKindValue,
                           env::kMixerChange);
    midi::RunMultitaskJobs();
    EXPECT_EQ(Volumes(), (std::vector<Reached>{{0xB0, 7, 90, At(2)}}))
        << "the fader's value reaches the object";
    for (const Reached& r : g_reached)
        EXPECT_FALSE(r.status == 0x51 && r.value == 1) << "the touch message is swallowed";
    AutomationWritePass();
    EXPECT_EQ(Nodes(), (std::vector<std::pair<int32_t, int>>{{At(2), 90}}));
    bool plugin = false;
    for (song::Addr e = song::FirstEventOfSequence(sequence);
         e && song::ReadU32(song, e) < song::ev::kEndThreshold; e = song::NextEvent(e)) {
        const uint8_t* u = song->ptr(e);
        plugin |= u[0] == 0x51 && (u[5] & 0x7F) == 5 && (u[4] & 0x7F) == 64;
    }
    EXPECT_TRUE(plugin) << "insert 1's parameter 5 at half scale";
    const int slot = midi::FindCaptureSlot(inst, midi::CaptureKey(0x51, 5));
    ASSERT_GE(slot, 0);
    EXPECT_TRUE(midi::CaptureTable().slots[size_t(slot)].flags.load() & midi::kSlotTouched);
    // In Read nothing is captured: the fader only plays.
    midi::ResetCaptureTable();
    Mode(env::kAutomationRead);
    MixerSetParameter(inst, 0xB0, 7, 30, 0, 0);
    midi::RunMultitaskJobs();
    AutomationWritePass();
    EXPECT_EQ(ActiveSlots(), 0);
}

// A fader taken at bar 5 in Latch and moved up: played again from bar 1, the volume is the old
// one up to bar 5 and rises there, as the touch carried the value the fader had when taken.
TEST_F(AutomationFeedTest, ALatchedFirstMoveLeavesTheOldLevelBeforeIt) {
    Mode(env::kAutomationLatch);
    StartAt(At(5));
    MixerSetParameter(inst, 0xB0, 7, 90, 0, env::kMixerTouchFlag | 1 | env::kMixerTouchValueFlag);
    midi::RunMultitaskJobs();
    SetPosition(At(5.5));
    MixerSetParameter(inst, 0xB0, 7, 120, 0, 0);
    midi::RunMultitaskJobs();
    for (const Reached& r : Volumes())
        EXPECT_NE(r.value, 1) << "the touch is swallowed";
    AutomationWritePass();
    MixerSetParameter(inst, 0xB0, 7, 0, 0, env::kMixerTouchFlag);
    midi::RunMultitaskJobs();
    SetPosition(At(6));
    AutomationWritePass();
    Play(false);
    AutomationWritePass();
    g_now += kTouchFreeMs + 100;
    AutomationWritePass();
    EXPECT_EQ(ActiveSlots(), 0);
    g_reached.clear();
    StartAt(At(1));
    midi::PlayEventsUpTo(At(5) - 1024);
    EXPECT_EQ(Volumes(), (std::vector<Reached>{{0xB0, 7, 90, At(1)}})) << "the old level from bar 1";
    midi::PlayEventsUpTo(At(6));
    ASSERT_FALSE(Volumes().empty());
    EXPECT_EQ(Volumes().back().value, 120);
}

// A plug-in parameter without automation, taken in Touch at bar 3 and moved: its value as taken
// holds from bar 1 up to the touch, and letting go ramps back to it.
TEST_F(AutomationFeedTest, APluginParameterTakenInTouchKeepsItsValueBeforeAndAfter) {
    Mode(env::kAutomationTouch);
    StartAt(At(3));
    const auto set = [&](int32_t value, int mode) {
        env::MixerSetParameter(Obj(), env::kMixerInsertParameterBase, 5, value, env::kMixerKindValue, mode);
        midi::RunMultitaskJobs();
    };
    set(0x20000000, env::kMixerTouchBegin);
    SetPosition(At(3.5));
    set(0x60000000, env::kMixerChange);
    AutomationWritePass();
    set(0x60000000, env::kMixerTouchEnd);
    g_now += kTouchFreeMs + 100;
    SetPosition(At(4));
    app::AlertTestAnswers({1});
    AutomationWritePass();
    AutomationWritePass();
    std::vector<std::pair<int32_t, int>> n;
    for (song::Addr e = song::FirstEventOfSequence(sequence);
         e && song::ReadU32(song, e) < song::ev::kEndThreshold; e = song::NextEvent(e)) {
        const uint8_t* u = song->ptr(e);
        if (u[0] == 0x51 && (u[5] & 0x7F) == 5)
            n.emplace_back(AutomationPlayPositionOf(int32_t(song::ReadU32(song, e) & 0x7fffff00u)),
                           u[4] & 0x7F);
    }
    ASSERT_GE(n.size(), 3u);
    EXPECT_EQ(n.front(), std::make_pair(At(1), 32)) << "the value as taken from bar 1";
    EXPECT_NE(std::find(n.begin(), n.end(), std::make_pair(At(3.5), 96)), n.end()) << "the move";
    EXPECT_EQ(n.back().second, 32) << "back to the value as taken";
    EXPECT_GT(n.back().first, At(4));
}

// A control taken in the mixer makes its object the engine's learn target while the object writes
// automation; letting go clears it, another object's release leaves it, and so does nothing but Stop.
TEST_F(AutomationFeedTest, AHeldControlMakesItsObjectTheLearnTarget) {
    const song::Addr other_slot = env::EnvCreateObject(env::kEnvTypeInstrument, -1, -1, 0);
    ASSERT_NE(other_slot, 0u);
    const int32_t other = int32_t(other_slot - song::TableStart(song, song::kTableEnvironment));
    const midi::AutomationCaptureState& c = midi::AutomationCapture();
    const uint8_t* target = midi::EngineObjectNumber(inst);
    ASSERT_NE(target, nullptr);
    const auto touch = [](int32_t object, int number, bool on) {
        MixerSetParameter(object, 0xB0, number, on, 0, env::kMixerTouchFlag | (on ? 1 : 0));
        midi::RunMultitaskJobs();
    };
    struct Case {
        int mode;
        bool learns;
    };
    for (const Case& k : {Case{env::kAutomationOff, false}, Case{env::kAutomationRead, false},
                          Case{env::kAutomationTouch, true}, Case{env::kAutomationLatch, true},
                          Case{env::kAutomationWrite, true}, Case{env::kAutomationMidi, false}}) {
        Mode(k.mode);
        touch(inst, 10, true);
        EXPECT_EQ(c.learn_target.load(), k.learns ? target : nullptr) << "mode " << k.mode;
        EXPECT_EQ(c.learn_parameter.load(), k.learns ? 10 : -1) << "mode " << k.mode;
        touch(inst, 10, false);
        EXPECT_EQ(c.learn_target.load(), nullptr) << "let go in mode " << k.mode;
        EXPECT_EQ(c.learn_parameter.load(), -1);
    }
    // Held in Latch while playing: the next control taken elsewhere and let go leaves it.
    Mode(env::kAutomationLatch);
    StartAt(At(2));
    AutomationWritePass();
    touch(inst, 7, true);
    touch(other, 7, false);
    EXPECT_EQ(c.learn_target.load(), target);
    EXPECT_EQ(c.learn_parameter.load(), 7);
    AutomationWritePass();
    EXPECT_EQ(c.learn_target.load(), target) << "still playing";
    Play(false);
    AutomationWritePass();
    EXPECT_EQ(c.learn_target.load(), nullptr) << "Stop lets go";
    EXPECT_EQ(c.learn_parameter.load(), -1);
}

struct Held {
    int number;
    bool held;
    bool operator==(const Held&) const = default;
};
std::vector<Held> g_held;
void reach_held(const uint8_t* e, uint8_t* o) {
    if ((e[0] & 0xF0) == 0xB0) g_held.push_back({e[5] & 0x7F, midi::IsAutomationCapture(o, e)});
}

// While the hand holds the volume of an object whose volume is not recorded (its category is
// off), the recorded volume played back reaches the object as the learn target's, which the
// object does not apply; its pan plays on, and once let go the volume plays as before.
TEST_F(AutomationFeedTest, PlayedBackAutomationLeavesOnlyTheHeldParameterToTheHand) {
    ASSERT_GE(platform::le16s(Obj()), 210) << "an instrument that holds the mixer's values";
    uint8_t* settings = env::AutomationSettingsRecord();
    settings[env::autoprefs::kVersion] = 4;
    settings[env::autoprefs::kCategoryMask] = uint8_t(env::kDefaultCategories & ~env::kCategoryVolume);
    midi::SetSongByte(song, midi::transporthdr::kAutomationMode, 1);
    midi::SetObjectProcessor(0, reach_held);
    g_held.clear();
    Node(3, 100);
    uint8_t pan[6] = {0xB0, 0, 0, 0, 20, 10};
    const int32_t pan_at = AutomationNodeAt(At(3.5));
    platform::put_le32(pan, uint32_t(pan_at) | 0xB0);
    ASSERT_NE(song::InsertEventSorted(song::kTableSequences, sequence, pan_at, pan, 1, 0), 0u);
    Node(5, 50);
    Mode(env::kAutomationTouch);
    StartAt(At(2));
    MixerSetParameter(inst, 0xB0, 7, 1, 0, env::kMixerTouchFlag | 1);
    midi::RunMultitaskJobs();
    midi::PlayEventsUpTo(At(4));
    EXPECT_EQ(g_held, (std::vector<Held>{{7, true}, {10, false}}));
    MixerSetParameter(inst, 0xB0, 7, 0, 0, env::kMixerTouchFlag);
    midi::RunMultitaskJobs();
    g_held.clear();
    midi::PlayEventsUpTo(At(6));
    EXPECT_EQ(g_held, (std::vector<Held>{{7, false}}));
    midi::SetSongByte(song, midi::transporthdr::kAutomationMode, 0);
}

// The object keeps the hand's value while the recorded volume plays past (the capture notes it for
// the writer); once the hand lets go, the write pass gives the object the volume the automation
// has there at once, not only from its next node. A pass while the hand still holds it, or one
// without anything new noted, sends nothing.
struct Applied {
    int number, value;
    bool held;
    bool operator==(const Applied&) const = default;
};
std::vector<Applied> g_applied;
void reach_applied(const uint8_t* e, uint8_t* o) {
    if ((e[0] & 0xF0) == 0xB0)
        g_applied.push_back({e[5] & 0x7F, e[4] & 0x7F, midi::IsAutomationCapture(o, e)});
}

TEST_F(AutomationFeedTest, LettingGoGivesTheObjectTheAutomationsValueHeldBackFromIt) {
    uint8_t* settings = env::AutomationSettingsRecord();
    settings[env::autoprefs::kVersion] = 4;
    settings[env::autoprefs::kCategoryMask] = uint8_t(env::kDefaultCategories & ~env::kCategoryVolume);
    midi::SetSongByte(song, midi::transporthdr::kAutomationMode, 1);
    midi::SetObjectProcessor(0, reach_applied);
    ResetSendEvents();
    SendEvents().drain = [] { midi::RunMultitaskJobs(); };
    g_applied.clear();
    Node(3, 100);
    Node(3.5, 80);
    Node(9, 50);
    Mode(env::kAutomationTouch);
    StartAt(At(2));
    AutomationWritePass();
    MixerSetParameter(inst, 0xB0, 7, 1, 0, env::kMixerTouchFlag | 1);
    midi::RunMultitaskJobs();
    midi::PlayEventsUpTo(At(4));
    EXPECT_EQ(g_applied, (std::vector<Applied>{{7, 100, true}, {7, 80, true}}))
        << "held back from the object";
    g_applied.clear();
    AutomationWritePass();
    midi::RunMultitaskJobs();
    EXPECT_TRUE(g_applied.empty()) << "still held";
    MixerSetParameter(inst, 0xB0, 7, 0, 0, env::kMixerTouchFlag);
    midi::RunMultitaskJobs();
    AutomationWritePass();
    midi::RunMultitaskJobs();
    EXPECT_EQ(g_applied, (std::vector<Applied>{{7, 80, false}})) << "the curve's value in force";
    g_applied.clear();
    AutomationWritePass();
    midi::RunMultitaskJobs();
    EXPECT_TRUE(g_applied.empty()) << "once";
    SendEvents().drain = nullptr;
    midi::SetSongByte(song, midi::transporthdr::kAutomationMode, 0);
}

// The feed has read a little ahead of the song position when a Touch parameter is let go: the
// ramp back to the curve plays from the hand's value at the release (its start, behind the feed's
// reading point, through the automation player) down to the curve, with no jump ahead of it.
TEST_F(AutomationFeedTest, ATouchRampWrittenBehindTheFeedPlaysThroughThePlayer) {
    Node(1, 64);
    Node(6, 64); // the curve goes on past the ramp
    Mode(env::kAutomationTouch);
    StartAt(At(2));
    EXPECT_EQ(Move(90, At(2)), 0);
    AutomationWritePass();
    const int32_t ramp = AutomationRampDistance();
    ASSERT_GT(ramp, 2 * kLeastRampSpacing);
    midi::PlayEventsUpTo(At(3) + 1024); // past where the ramp starts
    g_reached.clear();
    g_now += kTouchFreeMs + 100;
    SetPosition(At(3));
    app::AlertTestAnswers({1});
    AutomationWritePass();
    EXPECT_EQ(ActiveSlots(), 0);
    midi::RunMultitaskJobs();
    // As the engine's tick does when an edit moved the feed's reading point.
    if (midi::SongByte(song, midi::songhdr::kEngineState) == 0) midi::PreparePlayback();
    midi::PlayEventsUpTo(At(3) + 2 * ramp);
    const std::vector<Reached> v = Volumes();
    ASSERT_GE(v.size(), 3u);
    EXPECT_EQ(v.front(), (Reached{0xB0, 7, 90, At(3)})) << "the ramp starts from the hand's value";
    EXPECT_EQ(v.back(), (Reached{0xB0, 7, 64, At(3) + ramp})) << "and ends on the curve";
    for (size_t i = 1; i < v.size(); ++i) {
        EXPECT_LE(v[i].value, v[i - 1].value) << "one way down";
        EXPECT_GE(v[i].position, v[i - 1].position);
    }
}

// The engine takes a Touch ramp's nodes on its own thread and may play those within its look-ahead
// at its next tick, before the write pass has freed the released slot: the ramp still plays its
// own values down to the curve, not the hand's value the slot held while it was in use.
TEST_F(AutomationFeedTest, ATouchRampTakenByTheEngineAtOncePlaysItsOwnValues) {
    Mode(env::kAutomationTouch);
    StartAt(At(2));
    EXPECT_EQ(Touch(true, At(2), 64), 1); // a first take: the value as taken is the curve
    EXPECT_EQ(Move(90, At(2)), 0);
    AutomationWritePass();
    midi::PlayEventsUpTo(At(3) + 1024);
    g_reached.clear();
    EXPECT_EQ(Touch(false, At(3)), 1);
    SetPosition(At(3));
    const int32_t ramp = AutomationRampDistance();
    AutomationWrites().ramp_confirm_ms = 800;
    std::atomic<bool> stop{false};
    std::thread engine([&] {
        bool took = false;
        while (!stop.load()) {
            if (song::EngineTickBegin()) {
                if (midi::MultitaskBytesUsed() != 0) {
                    midi::RunMultitaskJobs();
                    took = true;
                }
                // The tick after the jobs plays what its look-ahead covers: here the whole ramp.
                if (took) {
                    if (midi::SongByte(song, midi::songhdr::kEngineState) == 0) midi::PreparePlayback();
                    midi::PlayEventsUpTo(At(3) + 2 * ramp);
                }
                song::EngineTickEnd();
            }
            std::this_thread::yield();
        }
    });
    AutomationWritePass();
    stop.store(true);
    engine.join();
    EXPECT_EQ(ActiveSlots(), 0);
    midi::PlayEventsUpTo(At(3) + 2 * ramp);
    const std::vector<Reached> v = Volumes();
    ASSERT_GE(v.size(), 3u);
    EXPECT_EQ(v.back(), (Reached{0xB0, 7, 64, At(3) + ramp})) << "the ramp ends on the value as taken";
    for (size_t i = 1; i < v.size(); ++i) {
        EXPECT_LE(v[i].value, v[i - 1].value) << "one way down";
        if (v[i].position > At(3)) {
            EXPECT_LT(v[i].value, 90) << "not the hand's value past the release";
        }
    }
}

} // namespace
