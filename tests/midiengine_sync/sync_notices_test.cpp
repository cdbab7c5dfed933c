/*
 * Exercises the sync settings, the repeated notice pass, track selection with thru routing, and
 * the traffic through the ports, all on a fake clock and a test song. A typical test writes song
 * header values with SetByte or SetWord, issues a command or raises a notice, and lets Passes move
 * the clock and run HandleEngineNotices before it reads the header, the alert log or what a hook
 * recorded. Hooks, settings, transport and notice state are global, so the fixture resets them
 * around each test. The port tests add one step: injected input has to go through the driver
 * before a pass or an engine tick can see it.
 */
#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "../midiengine/engine_fixture.h"
#include "app/platform/alert.h"
#include "audio/engine/song_transport.h"
#include "midiengine/engine_notices.h"
#include "midiengine/job_queue.h"
#include "midiengine/mmc.h"
#include "midiengine/multitask.h"
#include "midiengine/playback.h"
#include "midiengine/port_layer.h"
#include "midiengine/sequencer_input.h"
#include "midiengine/sync_settings.h"
#include "midiengine/transport.h"
#include "midiengine/vs_link.h"
#include "platform/core/clock.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/sequence.h"

using namespace enginetest;
using namespace mizar::midi;
namespace sg = mizar::song;
namespace th = mizar::midi::transporthdr;
namespace sh = mizar::midi::synchdr;

namespace {

constexpr int kInstrumentOut = 2;
// The click count the fixture's hook reports: SoloCommand takes 1 as a single click and 2 as a
// double click. It is a global so that the hook needs no capture.
int g_clicks = 1;

// Sets up a stopped song at bar 1 whose root folder has an instrument on its first track, with no
// count-in and the song end 200 bars away. Tests change only what their case needs.
class SyncTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        g_fake_now = 1'000'000;
        SetMicrosecondClockSource(fake_clock);
        ResetTransport();
        mizar::audio::ResetSongTransport();
        ResetMultitaskQueue();
        ResetEngineNotices();
        ScheduledJobsInit();
        TransportHooks() = {};
        SyncSettings() = {};
        EngineNoticeHookSet() = {};
        g_clicks = 1;
        // Has to follow the reset of SyncSettings above, which would wipe the hook again.
        SyncSettings().click_count = [] { return g_clicks; };
        root = int32_t(sg::HeaderU32(s, sg::hdr::kRootFolder));
        inst = Make(environment::kEnvTypeInstrument);
        // This is the channel byte: TrackObjectChannel answers 4 for track 1 because of it.
        Obj(inst)[142] = 4;
        Obj(inst)[143] = kInstrumentOut;
        sg::Addr track = sg::FolderTrackRecordOf(root, 1);
        ASSERT_NE(track, 0u);
        // A track record refers to its object by a 16-bit little-endian number, so tests can put
        // an object on a track without going through SetTrackObject.
        platform::put_le16(s->ptr(track + sg::trk::kObject), uint16_t(inst));
        sg::SetHeaderU16(s, th::kCurrentFolder, uint16_t(root));
        sg::SetHeaderU16(s, th::kCurrentTrack, 1);
        SetByte(th::kCountIn, 0);
        // One bar is 0xF0000 position units in this song, so bar n lies at kBar1 + (n - 1) *
        // 0xF0000.
        SetWord(th::kSongEnd, kBar1 + 200 * 0xF0000);
        SetWord(th::kSongPosition, kBar1);
    }
    void TearDown() override {
        TransportHooks() = {};
        SyncSettings() = {};
        EngineNoticeHookSet() = {};
        ResetEngineNotices();
        ScheduledJobsFree();
        Clock().running = 0;
        EngineTest::TearDown();
    }
    uint8_t Byte(uint32_t off) { return SongByte(s, off); }
    int32_t Word(uint32_t off) { return SongWord(s, off); }
    void SetByte(uint32_t off, uint8_t v) { SetSongByte(s, off, v); }
    void SetWord(uint32_t off, int32_t v) { SetSongWord(s, off, v); }
    // Moves the clock before each pass, so a pass sees the new time. At the default step ten
    // passes cover 300 ms; tests of time limits give their own step.
    void Passes(int n, uint64_t step_us = 30'000) {
        for (int i = 0; i < n; ++i) {
            g_fake_now += step_us;
            HandleEngineNotices();
        }
    }
    int32_t root = 0, inst = 0;
};

// Takes the queued jobs as the engine thread would, for tests whose MMC sends wait until the
// engine has taken their bytes (without it each send waits out its time-out).
class EngineJobsRun {
public:
    EngineJobsRun()
        : thread_([this] {
              while (!stop_.load()) {
                  RunMultitaskJobs();
                  mizar::platform::SleepMilliseconds(1);
              }
          }) {}
    ~EngineJobsRun() {
        // The flag must be set before the join, or the loop would never end. The join in turn is
        // needed because destroying a thread that is still joinable terminates the program.
        stop_ = true;
        thread_.join();
    }

private:
    // Declared before thread_ on purpose: members are initialised in this order, and the thread
    // reads stop_ as soon as it starts.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// ---- Settings -------------------------------------------------------------------------------

TEST_F(SyncTest, SyncPopupAndInternExternSwitch) {
    // With auto enable off, choosing a source raises no alert, so the loop can check the header
    // values alone.
    SetByte(sh::kSyncFlags, kSyncNoAutoEnable);
    struct Case {
        int item;
        uint8_t source;
        int answer;
    } cases[] = {{1, 8, 1}, {2, 1, 2}, {3, 2, 3}, {0, 0, 0}};
    for (const Case& c : cases) {
        SyncPopupChoose(c.item);
        EXPECT_EQ(Byte(sh::kSyncSource), c.source) << c.item;
        EXPECT_EQ(SyncPopupItem(), c.answer) << c.item;
    }
    EXPECT_TRUE(mizar::app::AlertTestLog().empty()) << "auto enable is off";
    // A new song: MTC, internal, MTC.
    SetByte(sh::kLastExternalSync, 0);
    std::vector<int> seen;
    for (int i = 0; i < 3; ++i) {
        SyncInternExtern(0);
        seen.push_back(Byte(sh::kSyncSource));
    }
    EXPECT_EQ(seen, (std::vector<int>{8, 0, 8}));
    SetByte(sh::kSyncFlags, 0);
    SyncPopupChoose(1);
    ASSERT_EQ(mizar::app::AlertTestLog().size(), 1u) << "MTC with auto enable tells the user";
    EXPECT_EQ(mizar::app::AlertTestLog()[0].lines[0], "Auto Sync enabled!");
}

TEST_F(SyncTest, SoloBySingleAndDoubleClick) {
    SoloCommand(0);
    EXPECT_EQ(Byte(sh::kSoloState), 1);
    SoloCommand(0);
    EXPECT_EQ(Byte(sh::kSoloState), 0);
    // The state is 0 at this point, so the double click goes straight to 3 without passing through
    // plain solo.
    g_clicks = 2;
    SoloCommand(0);
    EXPECT_EQ(Byte(sh::kSoloState), 3) << "double click: solo lock";
    EXPECT_EQ(SoloLockCommand(0x200), 1);
    g_clicks = 1;
    SoloCommand(0);
    EXPECT_EQ(Byte(sh::kSoloState), 0) << "a later single click leaves lock mode";
    SetSoloMode(3);
    EXPECT_EQ(Byte(sh::kSoloState), 3);
    SetSoloMode(1);
    EXPECT_EQ(Byte(sh::kSoloState), 1);
}

TEST_F(SyncTest, CommandListClicksChooseSoloOrSoloLock) {
    // Without the hook the command list has to tell clicks apart by the clock: the second call
    // comes 100 ms after the first and counts as a double click, the third comes 600 ms later and
    // counts as single.
    SyncSettings().click_count = nullptr;
    RunTransportCommand(17);
    EXPECT_EQ(Byte(sh::kSoloState), 1);
    g_fake_now += 100'000;
    RunTransportCommand(17);
    EXPECT_EQ(Byte(sh::kSoloState), 3) << "a double click locks";
    g_fake_now += 600'000;
    RunTransportCommand(17);
    EXPECT_EQ(Byte(sh::kSoloState), 0);
    EXPECT_EQ(RunTransportCommand(17, true), 0);
    // The format steps stay within their range.
    SetByte(th::kPendingFormat, 13);
    RunTransportCommand(470);
    EXPECT_EQ(Byte(th::kPendingFormat), 13);
    g_fake_now += 600'000;
    RunTransportCommand(471);
    EXPECT_EQ(Byte(th::kPendingFormat), 12);
}

TEST_F(SyncTest, ThruOffIsRefusedWhileTheSongIsReorganised) {
    {
        // The guard object marks the song as being changed for as long as it lives, so the call
        // has to stay inside this block.
        sg::SongChange change;
        EXPECT_EQ(SendThruOff(), 1);
    }
    ASSERT_EQ(mizar::app::AlertTestLog().size(), 1u);
    EXPECT_EQ(mizar::app::AlertTestLog()[0].lines[0], "Can't send 'ThruOff'");
}

TEST_F(SyncTest, PendingEventCheckRunsOnceFromTheCommonStage) {
    // Static so that the hook can reach it without a capture. It outlives the test, hence the
    // clear that follows.
    static std::vector<std::pair<int, int32_t>> posted;
    posted.clear();
    TransportHooks().post_message = [](int m, int32_t subject, int32_t) {
        // The pass may post other messages as well; only number 71 belongs to this check.
        if (m == 71) posted.push_back({m, subject});
    };
    sg::Addr launch = sg::CreateLaunch(root, kBar1, -1, 1, false);
    ASSERT_NE(launch, 0u);
    // Bytes 12 and 13 of a launch event hold the number of the object it starts, here the sequence
    // created with it. The check is marked, and later reported, by that number.
    int32_t n = int32_t(platform::le16(s->ptr(launch + 12)));
    MarkPendingEventCheck(n, 0);
    Passes(1);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].second, n);
    Passes(10);
    EXPECT_EQ(posted.size(), 1u) << "checked once";
}

TEST_F(SyncTest, SongEndIsAtLeastItsFloor) {
    // The floor 0xB40000 is twelve bars of 0xF0000. The cases are zero, a negative value and the
    // last value below the floor; a larger end such as 0x1000000 is taken as it is.
    for (int32_t e : {0, -5, 0xB40000 - 1}) {
        SetSongEnd(e);
        EXPECT_EQ(Word(sh::kSongEnd), 0xB40000) << e;
        EXPECT_EQ(Word(sh::kSongEndCopy), 0xB40000) << e;
    }
    SetSongEnd(0x1000000);
    EXPECT_EQ(Word(sh::kSongEnd), 0x1000000);
}

TEST_F(SyncTest, TwoClockOutputsOnOnePortAreCorrected) {
    struct Case {
        uint8_t flags, port, second;
        bool corrected;
    } cases[] = {{kSyncSecondClock, 3, 3, true},
                 {kSyncSecondClock, 3, 4, false},
                 {kSyncSecondClock, 0, 0, false},
                 {kSyncSecondClock | kSyncNoClockOut, 3, 3, false}};
    for (const Case& c : cases) {
        // The log keeps growing across cases, so it is emptied for each one to make the count
        // below belong to that case.
        mizar::app::AlertTestReset();
        SetByte(sh::kSyncFlags, c.flags);
        SetByte(sh::kClockPort, c.port);
        SetByte(sh::kSecondClockPort, c.second);
        EXPECT_EQ(CheckClockOutputs(), c.corrected);
        EXPECT_EQ(mizar::app::AlertTestLog().size(), c.corrected ? 1u : 0u);
        // The correction consists of clearing the second clock's flag; the port number is not what
        // gets checked. In the other cases the flag must still be set.
        EXPECT_EQ((Byte(sh::kSyncFlags) & kSyncSecondClock) == 0, c.corrected);
    }
}

TEST_F(SyncTest, MetronomeClickTogglesTheBitOfTheMode) {
    SetByte(sh::kClick, 0);
    MetronomeClickCommand(0);
    EXPECT_EQ(Byte(sh::kClick), 0x01);
    // Record mode has its own click bit: 0x01 is toggled outside recording and 0x02 during it, so
    // the two clicks leave 0x03.
    SetByte(th::kRecordMode, 1);
    // Called with 0x200 the command only reports its state. The click after it still finds bit
    // 0x02 clear and sets it.
    EXPECT_EQ(MetronomeClickCommand(0x200), 1) << "recording: on while the bit is clear";
    MetronomeClickCommand(0);
    EXPECT_EQ(Byte(sh::kClick), 0x03);
    EXPECT_EQ(Byte(sh::kClickEdited), 0x03);
}

// ---- Notice pass ----------------------------------------------------------------------------

TEST_F(SyncTest, RemoteRingRunsNineInOrderAndCountsTheRestDropped) {
    static std::vector<int> ran;
    ran.clear();
    EngineNoticeHookSet().remote_sysex = [](const uint8_t* d, int n) { ran.push_back(n > 2 ? d[2] : -1); };
    // The ring holds nine commands. Of twelve posted before any pass runs, numbers 0 to 8 stay and
    // the three newest are dropped, so a full ring never overwrites what is waiting.
    for (int i = 0; i < 12; ++i) {
        uint8_t msg[3] = {0xF0, 0x7F, uint8_t(i)};
        RemoteCommandPost(kRemoteSysEx, msg, 3);
    }
    EXPECT_EQ(RemoteCommandsDropped(), 3u);
    Passes(12);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    // A message that starts F0 7E still takes a place in the ring, and the pass removes it without
    // calling the hook. The ring must therefore be empty at the end.
    const uint8_t other[3] = {0xF0, 0x7E, 0};
    RemoteCommandPost(kRemoteSysEx, other, 3);
    Passes(1);
    EXPECT_EQ(ran.size(), 9u) << "only F0 7F messages are used";
    EXPECT_EQ(RemoteCommandsWaiting(), 0);
}

TEST_F(SyncTest, FrameRateFoundInTheTimeCode) {
    struct Case {
        int found, song_rate;
        uint8_t flags;
        int answer; // 0: not asked
        // The first three pairs count as matching, even 5 on 3 and 4 on 2, where the numbers
        // differ. A real mismatch, 1 on 3, asks the user unless detection is off: answer 1 keeps
        // the song's rate, answer 2 takes the found one.
        int rate_after;
    } cases[] = {{5, 3, 0, 0, 3}, {4, 2, 0, 0, 2}, {3, 3, 0, 0, 3}, {1, 3, kSyncNoAutoDetect, 0, 3},
                 {1, 3, 0, 1, 3}, {1, 3, 0, 2, 1}};
    for (const Case& c : cases) {
        mizar::app::AlertTestReset();
        // The answer must be queued before the passes, because the alert comes up inside one of
        // them.
        mizar::app::AlertTestAnswers({c.answer});
        ResetEngineNotices();
        SetByte(sh::kFrameRate, uint8_t(c.song_rate));
        SetByte(sh::kSyncFlags, c.flags);
        EngineNotices().frame_rate_found = c.found;
        Passes(10);
        EXPECT_EQ(mizar::app::AlertTestLog().size(), c.answer ? 1u : 0u) << c.found << " on " << c.song_rate;
        EXPECT_EQ(Byte(sh::kFrameRate), c.rate_after) << c.found << " on " << c.song_rate;
        // 255 stands for nothing found. The pass puts it back even when no question was asked, so
        // one finding is not handled twice.
        EXPECT_EQ(EngineNotices().frame_rate_found.load(), 255);
    }
}

TEST_F(SyncTest, PlayingPastTheSongEndStopsUnlessRecording) {
    SetByte(sh::kSyncFlags, 0); // auto enable on
    SetByte(sh::kSyncSource, kSyncSourceTimecode);
    // The song is put beyond its end before it plays, so the very next pass meets the condition.
    // Record mode is the only thing that differs between the two passes.
    SetWord(th::kSongPosition, Word(sh::kSongEnd) + 1000);
    SetByte(th::kRecordMode, 1);
    SetByte(th::kPlaying, 1);
    Passes(1);
    EXPECT_EQ(Byte(th::kPlaying), 1) << "recording goes on";
    SetByte(th::kRecordMode, 0);
    Passes(1);
    EXPECT_EQ(Byte(th::kPlaying), 0);
    EXPECT_EQ(Byte(sh::kSyncSource), kSyncSourceTimecode) << "the sync source stays external";
    EXPECT_EQ(Byte(sh::kSyncFlags) & kSyncNoAutoEnable, 0) << "auto enable is back on";
}

TEST_F(SyncTest, SyncSourceChangeIsAnnouncedAndRemembered) {
    SetByte(sh::kLastExternalSync, 8);
    Passes(1); // the first pass runs every stage
    // Set after the first pass, because that one runs every stage and would notice the change at
    // once. The four passes that follow leave it unannounced, and the fifth reaches the heavy
    // stage.
    SetByte(sh::kSyncSource, kSyncSourceClock);
    Passes(4);
    EXPECT_NE(Byte(sh::kAnnouncedSync), kSyncSourceClock) << "only the heavy stage looks";
    Passes(1);
    EXPECT_EQ(Byte(sh::kAnnouncedSync), kSyncSourceClock);
    EXPECT_EQ(Byte(sh::kLastExternalSync), kSyncSourceClock);
}

// The display position follows the song position with its time; a new tempo clears it, so the
// next pass shows the time again. Under time code the engine's time stays.
TEST_F(SyncTest, DisplayPositionFollowsTheSongPosition) {
    Passes(1);
    EXPECT_EQ(Word(th::kDisplayPosition), kBar1);
    const int32_t later = kBar1 + 4 * 0xF0000;
    SetWord(th::kSongPosition, later);
    Passes(1);
    EXPECT_EQ(Word(th::kDisplayPosition), later);
    const int32_t time = Word(th::kDisplaySmpte);
    EXPECT_GT(time, 0) << "four bars at 120 take eight seconds";
    // Both words are cleared, as a tempo change does. The song has not moved, so it is the cleared
    // display position that makes the next pass work out the time again.
    SetWord(th::kDisplaySmpte, 0);
    SetWord(th::kDisplayPosition, 0); // what a tempo change leaves
    Passes(1);
    EXPECT_EQ(Word(th::kDisplaySmpte), time);
    SetByte(sh::kSyncSource, kSyncSourceTimecode);
    // Under time code the displayed time comes from the engine, not from the position. The
    // arbitrary 12345 would be overwritten if the pass still calculated it.
    SetWord(th::kDisplaySmpte, 12345);
    SetWord(th::kSongPosition, kBar1);
    Passes(1);
    EXPECT_EQ(Word(th::kDisplayPosition), kBar1);
    EXPECT_EQ(Word(th::kDisplaySmpte), 12345);
}

// A song located while it stands shows the tempo in force at its new place; under MIDI clock
// sync the tempo is the clock's and stays.
TEST_F(SyncTest, ALocatedSongTakesTheTempoInForceThere) {
    sg::EnsureFirstTempoEvent();
    ASSERT_NE(sg::InsertTempoEvent(0, kBar1, 0, 1200000, 2, 0), 0u);
    ASSERT_NE(sg::InsertTempoEvent(0, kBar1 + 2 * 0xF0000, 0, 600000, 2, 0), 0u);
    Passes(1);
    // The order covers a jump forward past the change, a jump back before it, and a jump exactly
    // onto it. Bar 3 is where the second tempo event lies, so an event at the song position
    // already counts.
    for (const auto& [bar, tempo] : {std::pair{5, 600000}, std::pair{1, 1200000}, std::pair{3, 600000}}) {
        SetWord(th::kSongPosition, kBar1 + (bar - 1) * 0xF0000);
        Passes(2);
        EXPECT_EQ(Word(th::kTempo), tempo) << "bar " << bar;
        EXPECT_EQ(Word(sh::kAnnouncedTempo), tempo) << "bar " << bar << ": the transport shows it";
    }
    SetByte(sh::kSyncSource, kSyncSourceClock);
    // Bar 1 would give 1200000 if the tempo events were followed; the 600000 left from the last
    // locate has to stay.
    SetWord(th::kSongPosition, kBar1);
    Passes(2);
    EXPECT_EQ(Word(th::kTempo), 600000);
}

// One list shared by the tests that record posted messages. It lives as long as the program, so
// each user clears it first.
std::vector<std::pair<int, int32_t>>& Posted() {
    static std::vector<std::pair<int, int32_t>> p;
    return p;
}

// While a position is dragged the pass shows it and does nothing else; a slaved, stopped song
// sends an MMC locate once per new position.
TEST_F(SyncTest, DraggedPositionStandsForTheSongPosition) {
    EngineJobsRun engine;
    Passes(1);
    Posted().clear();
    TransportHooks().post_message = [](int m, int32_t, int32_t v) { Posted().push_back({m, v}); };
    const int32_t dragged = kBar1 + 2 * 0xF0000;
    SetDragPosition(dragged, 0x90);
    // A tempo change is planted as a probe: a pass without a drag would announce it, so its
    // absence shows that the pass stopped after the position.
    SetWord(th::kTempo, 1400000);
    Passes(2);
    EXPECT_EQ(Word(th::kDisplayPosition), dragged);
    EXPECT_EQ(Posted().back(), (std::pair<int, int32_t>{1046, dragged}));
    EXPECT_NE(Word(sh::kAnnouncedTempo), 1400000) << "the rest of the pass waits";
    // A launch's position counts from the song start.
    SetWord(th::kSongStart, kBar1 + 0xF0000);
    // With 0x20 the position is relative to the song start, which now lies one bar after kBar1, so
    // the display shows dragged plus 0xF0000. With 0x90 it was shown unchanged.
    SetDragPosition(dragged, 0x20);
    Passes(1);
    EXPECT_EQ(Word(th::kDisplayPosition), dragged + 0xF0000);
    // Zeroes end the drag. The next pass goes back to the song position and catches up on the
    // tempo it had held back.
    SetDragPosition(0, 0);
    Passes(1);
    EXPECT_EQ(Word(sh::kAnnouncedTempo), 1400000);
    EXPECT_EQ(Word(th::kDisplayPosition), kBar1);

    SetByte(sh::kSyncSource, kSyncSourceTimecode);
    SetByte(sh::kSyncFlags, uint8_t(Byte(sh::kSyncFlags) | kSyncMmcOut)); // the song drives a tape machine
    // The locate needs all of this together: an external sync source, MMC output switched on for
    // the song, and this option in the preferences.
    TransportPreferences().mmc_options |= 0x02;
    Mmc().locate_position = 0;
    SetDragPosition(dragged, 0x90);
    Passes(1);
    EXPECT_EQ(Mmc().locate_position.load(), dragged);
    // Cleared by hand so that a second locate to the same position would show up as a nonzero
    // value.
    Mmc().locate_position = 0;
    Passes(1);
    EXPECT_EQ(Mmc().locate_position.load(), 0) << "the same position is not sent again";
    SetDragPosition(0, 0);
    TransportPreferences() = {};
}

// A held message waits for the mouse button's release.
TEST_F(SyncTest, HeldMessageWaitsForTheMouse) {
    Posted().clear();
    TransportHooks().post_message = [](int m, int32_t, int32_t v) { Posted().push_back({m, v}); };
    static bool down = true;
    down = true;
    EngineNoticeHookSet().mouse_down = [] { return down; };
    HoldNoticeMessage(1030, 7);
    // Six passes are enough to include a heavy stage, so a message still missing was held back by
    // the mouse and not by the timing.
    Passes(6);
    auto count = [] {
        // Counts only the exact pair of message and value, as the pass posts other messages into
        // the same list.
        return std::count(Posted().begin(), Posted().end(), std::pair<int, int32_t>{1030, 7});
    };
    EXPECT_EQ(count(), 0);
    down = false;
    Passes(6);
    EXPECT_EQ(count(), 1);
    Passes(6);
    EXPECT_EQ(count(), 1);
}

// An input error a driver reported is shown by the heavy stage, once.
TEST_F(SyncTest, HeavyStageReportsPortErrors) {
    // Gets the first pass, which runs every stage, out of the way, so that the count taken next is
    // a settled base for the comparison.
    Passes(1);
    const size_t before = mizar::app::AlertTestLog().size();
    mizar::app::AlertTestAnswers({2});
    Ports().input_error = true;
    Passes(6); // a heavy stage comes within six passes
    EXPECT_EQ(mizar::app::AlertTestLog().size(), before + 1);
    EXPECT_FALSE(Ports().input_error.load());
    Passes(6);
    EXPECT_EQ(mizar::app::AlertTestLog().size(), before + 1);
}

TEST_F(SyncTest, ExternalStopEndsRecordModeByThePreference) {
    static bool ends;
    ends = false;
    EngineNoticeHookSet().external_stop_ends_record = [] { return ends; };
    SetByte(th::kRecordMode, 1);
    // The notice is used up by the pass even when the preference says to keep recording, so it has
    // to be raised again for the second half.
    EngineNotices().external_stop = 1;
    Passes(1);
    EXPECT_EQ(Byte(th::kRecordMode), 1) << "preference off, no audio recording";
    EXPECT_EQ(EngineNotices().external_stop.load(), 0);
    ends = true;
    EngineNotices().external_stop = 1;
    Passes(5);
    EXPECT_EQ(Byte(th::kRecordMode), 0);
}

TEST_F(SyncTest, ATakeArmedForAnExternalStartBeginsWhenTheSongPlays) {
    SetByte(sh::kSyncFlags, kSyncMmcOut | kSyncNoClockOut); // an MMC slave
    SetByte(sh::kSyncSource, kSyncSourceTimecode);
    EngineJobsRun engine;
    // As a slave the toggle only arms the take: the transport waits for the machine instead of
    // starting by itself.
    RecordToggle(0);
    ASSERT_TRUE(Transport().armed_by_external_start);
    Passes(5);
    EXPECT_TRUE(Transport().armed_by_external_start) << "still waiting for the machine";
    // Stands for the machine's start. The waiting flag goes down and the ordinary arm checks run,
    // which is what sets record_start_announced.
    SetByte(th::kPlaying, 1);
    Passes(5);
    EXPECT_FALSE(Transport().armed_by_external_start);
    EXPECT_EQ(Byte(th::kRecordMode), 1);
    EXPECT_TRUE(Transport().record_start_announced) << "the take went through its arm checks";
}

TEST_F(SyncTest, SmpteViewOffsetKeepsItsBarFromOne) {
    // The answer tells whether the offset was switched on or off, not whether a value changed: new
    // values while it stays on give false. A bar below 1 is raised to 1, and the values passed
    // when switching off are ignored.
    EXPECT_TRUE(SetSmpteViewOffset(true, -3, 1234));
    EXPECT_EQ(Word(sh::kViewOffsetBar), 1);
    EXPECT_EQ(Word(sh::kViewOffsetTime), 1234);
    EXPECT_FALSE(SetSmpteViewOffset(true, 5, 99)) << "still on: no redraw as a whole";
    EXPECT_EQ(Word(sh::kViewOffsetBar), 5);
    EXPECT_TRUE(SetSmpteViewOffset(false, 0, 0));
    EXPECT_EQ(Word(sh::kViewOffsetBar), 5) << "kept while off";
}

TEST_F(SyncTest, ActivityHoldsNotesAndDropsOthersAfterASecond) {
    // The first argument picks one of two separate displays, so the note and the controller do not
    // replace each other.
    NoteMidiActivity(false, 0x90, 60, 100);
    NoteMidiActivity(true, 0xB2, 7, 100);
    Passes(1, 1000);
    EXPECT_EQ(ShownMidiActivity(false).word, 0x90u);
    EXPECT_EQ(ShownMidiActivity(true).word, 0xB2u);
    // The passes fall 1 ms, 1000 ms and 1002 ms after the controller was noted. It is still shown
    // at the second and gone at the third.
    Passes(1, 999'000);
    EXPECT_EQ(ShownMidiActivity(true).word, 0xB2u) << "not yet a second";
    Passes(1, 2000);
    EXPECT_EQ(ShownMidiActivity(true).word, 0u) << "the controller goes after a second";
    Passes(100, 30'000);
    EXPECT_EQ(ShownMidiActivity(false).data1, 60) << "a held note stays";
    // A note-on with velocity 0 counts as a note-off: it replaces the held note, is shown with
    // data2 at 0, and expires like a controller. Forty passes of 30 ms make 1.2 seconds.
    NoteMidiActivity(false, 0x90, 60, 0);
    Passes(1, 1000);
    EXPECT_EQ(ShownMidiActivity(false).data2, 0);
    Passes(40, 30'000);
    EXPECT_EQ(ShownMidiActivity(false).word, 0u) << "its note-off goes after a second";
}

TEST_F(SyncTest, TrackObjectQueries) {
    int32_t fader = Make(environment::kEnvTypeFader);
    sg::Addr track2 = sg::FolderTrackRecordOf(root, 2);
    // FolderTrackRecordOf returns 0 past the last track, which is how the size of the folder is
    // found; the number after it serves as the missing track.
    int tracks_in_folder = 1;
    while (sg::FolderTrackRecordOf(root, tracks_in_folder + 1))
        ++tracks_in_folder;
    EXPECT_EQ(TrackObjectOf(1, root), inst);
    EXPECT_EQ(TrackObjectOf(tracks_in_folder + 1, root), kNoTrackObject);
    // Negative answers tell the cases apart: -3 for a track that does not exist and -2 for an
    // object without a channel, such as the fader below.
    EXPECT_EQ(TrackObjectChannel(root, tracks_in_folder + 1), -3);
    EXPECT_EQ(TrackObjectChannel(root, 1), 4);
    if (track2) {
        EXPECT_EQ(SetTrackObject(2, root, fader, 0), fader);
        EXPECT_EQ(TrackObjectChannel(root, 2), -2);
    }
    // Both refusals give -4: a track outside the folder, and -1 as the object.
    EXPECT_EQ(SetTrackObject(tracks_in_folder + 1, root, fader, 0), -4);
    EXPECT_EQ(SetTrackObject(1, root, -1, 0), -4);
}

TEST_F(SyncTest, SelectingATrackMovesRecordEnablingAndReArmsAReplaceTake) {
    int count = 0;
    while (sg::FolderTrackRecordOf(root, count + 1))
        ++count;
    ASSERT_GE(count, 2) << "a new song's folder has room for the case";
    platform::put_le16(s->ptr(sg::FolderTrackRecordOf(root, 2) + sg::trk::kObject), uint16_t(inst));
    SetTrackObject(1, root, inst, 0);
    // Going to track 2 and back makes each step a real change, so record enabling has moved at
    // least once before it is checked.
    ASSERT_TRUE(SelectTrack(2, root));
    ASSERT_TRUE(SelectTrack(1, root));
    EXPECT_TRUE(TrackRecordEnabled(root, 1));
    EXPECT_FALSE(TrackRecordEnabled(root, 2));
    // The windows hear of the old and the new track by folder and track: the program's dispatch
    // moves thru to the track that is now current.
    static std::vector<std::pair<int32_t, int32_t>> selected;
    selected.clear();
    TransportHooks().post_message = [](int m, int32_t subject, int32_t value) {
        // Message 531 carries the folder as subject and the track as value. Other messages the
        // selection posts are left out, or the count of four would not hold.
        if (m == 531) selected.push_back({subject, value});
    };
    ASSERT_TRUE(SelectTrack(2, root));
    TransportHooks().post_message = nullptr;
    ASSERT_EQ(selected.size(), 4u) << "thru track and current track, old and new";
    EXPECT_EQ(selected[0], std::make_pair(root, int32_t(1)));
    EXPECT_EQ(selected[1], std::make_pair(root, int32_t(2)));
    EXPECT_EQ(sg::HeaderU16(s, th::kCurrentTrack), 2);
    // The header word at 296 holds the thru track. It is kept apart from the current track, since
    // the two can differ, as the Shift case shows.
    EXPECT_EQ(sg::HeaderU16(s, 296), 2) << "the thru track follows";
    EXPECT_FALSE(TrackRecordEnabled(root, 1));
    EXPECT_TRUE(TrackRecordEnabled(root, 2));
    ASSERT_TRUE(SelectTrack(count + 40, root));
    EXPECT_EQ(sg::HeaderU16(s, th::kCurrentTrack), count) << "clamped to the folder";
    // A replace take: ended on the old track and armed again on the new one.
    ASSERT_TRUE(SelectTrack(1, root));
    // Has to be set before the arm checks, so that the take they arm is a replace take and the
    // track change has something to end and arm again.
    SetByte(th::kReplaceInForce, 1);
    ASSERT_EQ(RecordArmChecks(), 1);
    ASSERT_TRUE(SelectTrack(2, root));
    EXPECT_EQ(Byte(th::kRecordMode), 1) << "armed again";
    EXPECT_TRUE(TrackRecordEnabled(root, 2));
    // While armed, a protected track refuses.
    s->ptr(sg::FolderTrackRecordOf(root, 1))[sg::trk::kFlags2] |= 0x20;
    EXPECT_FALSE(SelectTrack(1, root));
    EXPECT_EQ(sg::HeaderU16(s, th::kCurrentTrack), 2);
}

// With Shift, an audio track becomes the current track but leaves thru on a MIDI track; Shift
// alone with the right button shows its channel in the mixer.
TEST_F(SyncTest, ShiftClickOnAnAudioTrackKeepsThru) {
    int count = 0;
    while (sg::FolderTrackRecordOf(root, count + 1))
        ++count;
    ASSERT_GE(count, 3);
    const int32_t audio = Make(environment::kEnvTypeAudio);
    platform::put_le16(s->ptr(sg::FolderTrackRecordOf(root, 2) + sg::trk::kObject), uint16_t(audio));
    platform::put_le16(s->ptr(sg::FolderTrackRecordOf(root, 3) + sg::trk::kObject), uint16_t(audio));
    static int32_t shown = -1;
    shown = -1;
    EngineNoticeHookSet().show_audio_channel = [](int32_t o) { shown = o; };
    ASSERT_TRUE(SelectTrack(1, root));
    // Only shift is set at first, so no channel is shown; the mixer hook needs shift_only and
    // right_button as well, which are added further down.
    TrackClick shift;
    shift.shift = true;
    ASSERT_TRUE(SelectTrack(2, root, shift));
    EXPECT_EQ(sg::HeaderU16(s, th::kCurrentTrack), 2);
    EXPECT_EQ(sg::HeaderU16(s, 296), 1) << "thru stays on the MIDI track";
    EXPECT_EQ(shown, -1);
    // From an audio thru track the next audio track takes thru as usual.
    ASSERT_TRUE(SelectTrack(2, root));
    shift.shift_only = shift.right_button = true;
    ASSERT_TRUE(SelectTrack(3, root, shift));
    EXPECT_EQ(sg::HeaderU16(s, 296), 3);
    EXPECT_EQ(shown, audio);
    // Without Shift an audio track takes thru.
    ASSERT_TRUE(SelectTrack(1, root));
    ASSERT_TRUE(SelectTrack(2, root));
    EXPECT_EQ(sg::HeaderU16(s, 296), 2);
}

// Finds the command by its number in the sync table and runs it with the argument stored there. An
// unknown number is recorded as a failure and gives -1, so the calling test goes on without a
// crash.
int RunSyncCommand(int number) {
    size_t n = 0;
    const TransportCommandEntry* t = SyncCommandTable(&n);
    for (size_t i = 0; i < n; ++i)
        if (t[i].number == number) return t[i].handler(t[i].argument);
    ADD_FAILURE() << number;
    return -1;
}

// Launches left out by solo lock lose their selection; everything else is selected again.
TEST_F(SyncTest, ReselectSoloLockedObjects) {
    const int32_t a = sg::CreateNamedSequence("A"), b = sg::CreateNamedSequence("B");
    sg::Addr la = sg::CreateLaunch(root, kBar1, a, 1, true);
    ASSERT_NE(la, 0u);
    // Of the two launches only this one is marked, so it is the one the command has to leave
    // unselected.
    s->ptr(la)[4] |= 0x02;
    ASSERT_NE(sg::CreateLaunch(root, kBar1 + 0xF0000, b, 1, false), 0u);
    uint8_t controller[6] = {0xB0, 0, 0, 0, 64, 7};
    // The first four bytes hold the position with the status in the lowest byte, hence the mask
    // that clears it. For B0 at bar 1, byte 0 is B0 and the position fills the three above.
    platform::put_le32(controller, (uint32_t(kBar1) & 0x7fffff00u) | 0xB0);
    ASSERT_NE(sg::InsertEventSorted(sg::kTableSequences, b, kBar1, controller, 1, 1), 0u);
    auto first = [&](int32_t n) { return sg::FirstEventAt(sg::EventsOfObject(sg::kTableSequences, n)); };
    // The top bit of byte 5 is the selection mark. The controller above is inserted with 7 there,
    // so it starts unselected and a set bit must come from the command.
    auto selected = [&](sg::Addr e) { return (s->ptr(e)[5] & 0x80) != 0; };
    EXPECT_EQ(RunSyncCommand(701), 1);
    int launches = 0;
    for (sg::Addr e = first(root); !sg::EventListEndsAt(e); e = sg::NextEvent(e)) {
        // The folder can hold other events; a status of 0x2n marks a launch, and only for those do
        // bytes 12 and 13 name an object.
        if ((s->ptr(e)[0] & 0xF0) != 0x20) continue;
        const int32_t x = platform::le16(s->ptr(e + 12));
        if (x == a) {
            EXPECT_FALSE(selected(e)) << "left out by the lock";
        }
        if (x == b) {
            EXPECT_TRUE(selected(e));
        }
        launches += x == a || x == b;
    }
    // Without this count the loop would pass even if it met neither launch.
    EXPECT_EQ(launches, 2);
    EXPECT_TRUE(selected(first(b))) << "the events inside are selected too";
}

// Record enabling and muting are two bits of a track; each "off for all" clears only its own.
TEST_F(SyncTest, RecordAndMuteOffForAllTracks) {
    for (int t : {1, 2}) {
        // Record enabling is bit 0x01 of one flag byte and muting bit 0x01 of another. Both are
        // set on both tracks, so clearing the wrong byte would show.
        s->ptr(sg::FolderTrackRecordOf(root, t))[sg::trk::kFlags2] |= 0x01;
        s->ptr(sg::FolderTrackRecordOf(root, t))[sg::trk::kFlags3] |= 0x01;
    }
    ASSERT_TRUE(TrackRecordEnabled(root, 1));
    EXPECT_EQ(RunSyncCommand(1042), 1);
    EXPECT_FALSE(TrackRecordEnabled(root, 1));
    EXPECT_FALSE(TrackRecordEnabled(root, 2));
    EXPECT_EQ(s->ptr(sg::FolderTrackRecordOf(root, 2))[sg::trk::kFlags3] & 0x01, 0x01) << "still muted";
    EXPECT_EQ(RunSyncCommand(1041), 1);
    EXPECT_EQ(s->ptr(sg::FolderTrackRecordOf(root, 2))[sg::trk::kFlags3] & 0x01, 0);
}

TEST_F(SyncTest, ThruFollowsTheRecordEnabledTracks) {
    int32_t second = Make(environment::kEnvTypeInstrument);
    SetTrackObject(2, root, second, 0);
    SelectTrack(2, root);
    SelectTrack(1, root);
    // Both tracks record-enabled, the second protected: it loses its flag.
    s->ptr(sg::FolderTrackRecordOf(root, 2))[sg::trk::kFlags2] |= 0x01;
    // Bit 0x20 protects the track. Both tracks ask to record, but a protected one may not, so
    // building the thru list has to drop it and clear its record flag too.
    s->ptr(sg::FolderTrackRecordOf(root, 2))[sg::trk::kFlags2] |= 0x20;
    // With -1 the destinations are gathered from the record-enabled tracks; with an object, as
    // further down, that object becomes the only one. The list ends at the first -1.
    SelectTrackInstrument(-1);
    EXPECT_EQ(ThruDestinations()[0], inst);
    EXPECT_EQ(ThruDestinations()[1], -1);
    // The engine's thru routing takes the list over.
    EXPECT_EQ(ThruListEntry(0), inst);
    EXPECT_EQ(ThruListEntry(1), -1);
    EXPECT_FALSE(TrackRecordEnabled(root, 2));
    // The header long at 122 names the first thru destination as an environment object. It is part
    // of the song, so it still points at the second instrument after the notice state is reset.
    EXPECT_EQ(sg::HeaderU32(s, 122), environment::EnvObjectOfSong(s, inst));
    SelectTrackInstrument(second);
    EXPECT_EQ(ThruDestinations()[0], second);
    EXPECT_EQ(ThruListEntry(0), second);
    EXPECT_EQ(ThruListEntry(1), -1);
    ResetEngineNotices();
    EXPECT_EQ(ThruListEntry(0), -1) << "a fresh state routes thru to the selected track again";
    EXPECT_EQ(sg::HeaderU32(s, 122), environment::EnvObjectOfSong(s, second));
}

// ---- Through the ports ----------------------------------------------------------------------

class SyncPortTest : public SyncTest {
protected:
    void SetUp() override {
        SyncTest::SetUp();
        OpenMidiPorts();
        StopRealtimeTimer();
        InstallPlaybackFeed();
        // Clock output is off to keep clock bytes out of the captured data, and MMC input is on so
        // that the remote commands are accepted.
        SetByte(sh::kSyncFlags, kSyncNoClockOut | kSyncMmcIn);
        SetByte(sh::kSyncSource, 0);
        // Discards whatever opening the ports has sent, so a test finds only its own messages.
        platform::MidiCaptureTake();
    }
    void TearDown() override {
        // Comes first because a test may have started the timer and left early on a failed
        // assertion; the feed must not be reset while it is still running.
        StopRealtimeTimer();
        ResetPlaybackFeed();
        SyncTest::TearDown();
    }
};

TEST_F(SyncPortTest, MmcPlayAndStopFromTheLoopbackDriveTheTransport) {
    // A short MMC message: F0 7F opens a realtime SysEx, the second 7F addresses all devices, 06
    // marks a command, and then 02 is play or 01 is stop.
    const uint8_t play[6] = {0xF0, 0x7F, 0x7F, 0x06, 0x02, 0xF7};
    const uint8_t stop[6] = {0xF0, 0x7F, 0x7F, 0x06, 0x01, 0xF7};
    platform::MidiLoopbackInject(play, sizeof play);
    ASSERT_TRUE(platform::MidiDriverIdle(2000));
    // Running the driver only puts the command into the ring. The transport does not move until
    // the next pass takes it out.
    EXPECT_EQ(RemoteCommandsWaiting(), 1);
    Passes(1);
    EXPECT_EQ(Byte(th::kPlaying), 1);
    g_fake_now += 600'000;
    platform::MidiLoopbackInject(stop, sizeof stop);
    ASSERT_TRUE(platform::MidiDriverIdle(2000));
    Passes(1);
    EXPECT_EQ(Byte(th::kPlaying), 0);
    // Off: nothing reaches the ring.
    SetByte(sh::kSyncFlags, kSyncNoClockOut);
    platform::MidiLoopbackInject(play, sizeof play);
    ASSERT_TRUE(platform::MidiDriverIdle(2000));
    EXPECT_EQ(RemoteCommandsWaiting(), 0);
}

TEST_F(SyncPortTest, IncomingMidiReadsAsAByteStream) {
    // This special argument empties the byte buffer, as the end of the test shows. Here it removes
    // bytes left over from earlier input.
    InputByteRead(4711);
    // Mixes message lengths: a three-byte note, a two-byte program change and a ten-byte SysEx.
    // All 15 bytes must come back in order, without padding or gaps between messages.
    const uint8_t in[] = {0x90, 0x3C, 0x64, 0xC0, 0x05, 0xF0, 0x7E, 0x01,
                          0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xF7};
    platform::MidiLoopbackInject(in, sizeof in);
    ASSERT_TRUE(platform::MidiDriverIdle(2000));
    RunEngineTick();
    // Argument 0 looks at the next byte without taking it, so the loop below still starts with
    // 0x90. Argument 1 takes the byte, and -1 means that none is left.
    EXPECT_EQ(InputByteRead(0), 0x90) << "a peek";
    std::vector<int> got;
    for (int b; (b = InputByteRead(1)) >= 0;)
        got.push_back(b);
    EXPECT_EQ(got, std::vector<int>(in, in + sizeof in));
    platform::MidiLoopbackInject(in, 3);
    ASSERT_TRUE(platform::MidiDriverIdle(2000));
    RunEngineTick();
    InputByteRead(4711);
    EXPECT_EQ(InputByteRead(1), -1) << "emptied";
}

TEST_F(SyncPortTest, PanicSendsEveryNoteOffIn64Steps) {
    int saved = InternalOutputPort();
    // The fixture stopped the timer, but the note-offs need it to get from the engine to the port.
    StartRealtimeTimer();
    PanicStart();
    std::vector<std::vector<uint8_t>> offs;
    uint64_t start = g_fake_now;
    // The limit of 2980 ms keeps the test from hanging if the panic never ends; a normal run stops
    // earlier through PanicRunning.
    for (int ms = 0; ms < 64 * 45 + 100 && PanicRunning(); ++ms) {
        g_fake_now += 1000;
        HandleEngineNotices();
        if (ms == 10) PanicStart(); // again while it runs: nothing changes
        for (auto& m : platform::MidiCaptureTake())
            offs.push_back(m.bytes);
    }
    // The first step comes at 1 ms and the other 63 follow 45 ms apart, which makes 2,836,000
    // microseconds. A restart by the second PanicStart would lengthen this.
    EXPECT_EQ(g_fake_now - start, 1000u + 63u * 45'000u) << "64 steps, 45 ms apart";
    // The messages go out on the timer's own thread in real time, so the last ones may arrive
    // after the fake clock has finished. This waits up to about four seconds for all 2048.
    for (int i = 0; i < 2000 && offs.size() < 2048; ++i) {
        platform::SleepMicroseconds(2000);
        for (auto& m : platform::MidiCaptureTake())
            offs.push_back(m.bytes);
    }
    StopRealtimeTimer();
    // The accessor returns a reference, so the port number saved at the start is written straight
    // back for the tests that follow.
    InternalOutputPort() = saved;
    EXPECT_FALSE(PanicRunning());
    // Sixteen channels times 128 notes gives 2048 messages, an average of 32 for each of the 64
    // steps.
    ASSERT_EQ(offs.size(), 16u * 128u);
    std::vector<int> per_note(128, 0);
    for (auto& b : offs) {
        ASSERT_EQ(b.size(), 3u);
        EXPECT_EQ(b[0] & 0xF0, 0x80);
        EXPECT_EQ(b[2], 0x40);
        ++per_note[b[1]];
    }
    for (int n = 0; n < 128; ++n)
        EXPECT_EQ(per_note[n], 16) << n;
    EXPECT_EQ(offs.front()[1], 127) << "from the top down";
}

} // namespace
