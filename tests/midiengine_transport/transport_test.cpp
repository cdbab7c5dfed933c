/*
 * Drives the transport commands, the keeping of takes, locators, scrubbing and tempo of one test
 * song, then reads the outcome back from header values, event lists and captured MIDI. Time is a
 * fake microsecond count that tests move forward by hand, so timeouts fall at exact moments. Since
 * no engine tick runs in the basic fixture, a test writes the song position itself where the song
 * should have played on. Work that a command defers is done by the notice pass, which Ms and Run
 * call once per simulated millisecond. Hooks, transport state and clock are global, so SetUp and
 * TearDown put them back around each test.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../midiengine/engine_fixture.h"
#include "audio/engine/song_transport.h"
#include "midiengine/engine_notices.h"
#include "midiengine/job_queue.h"
#include "midiengine/mmc.h"
#include "midiengine/multitask.h"
#include "midiengine/object_processors.h"
#include "midiengine/playback.h"
#include "midiengine/sequencer_input.h"
#include "midiengine/song_link.h"
#include "midiengine/transport.h"
#include "midiengine/vs_link.h"
#include "platform/core/clock.h"
#include "score/layout/signatures.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/markers.h"
#include "song/sequence.h"
#include "song/signature_grid.h"

using namespace enginetest;
using namespace mizar::midi;
namespace sg = mizar::song;
namespace th = mizar::midi::transporthdr;

namespace {

// Positions count 0x100 units to a tick, so a quarter note of 0x3C000 units is 960 ticks. The low
// byte stays clear because an event word keeps its status there.
constexpr SongPosition kQ = 0x3C000;
constexpr SongPosition kBarLen = 4 * kQ;
// Bars count from 1 in 4/4: Bar(1) is kBar1 itself and Bar(5) lies 4 * 983040 units behind it.
constexpr SongPosition Bar(int n) {
    return kBar1 + (n - 1) * kBarLen;
}
constexpr int kCaptureOut = 2;

// The undo hook captures nothing and leaves its results here. Tests compare the count to see that
// a whole take costs one undo step, however many changes it makes.
int g_undo_steps = 0;
std::vector<std::string> g_undo_texts;
// What the modifiers hook answers. A test that sets it must clear it again after the call it is
// meant for.
int g_modifiers = 0;

// A song with one instrument on track 1 of the root folder, locators at bars 3 and 5, cycle not
// switched on, no count-in and the position at bar 1. Expected bars in the tests follow from these
// values.
class TransportTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Tests add to this count to let time pass; nothing moves on between two calls unless a
        // test does so.
        g_fake_now = 1'000'000;
        SetMicrosecondClockSource(fake_clock);
        ResetTransport();
        mizar::audio::ResetSongTransport();
        ResetMultitaskQueue();
        InstallPlaybackFeed();
        InstallMidiEngineSongServices();
        ScheduledJobsInit();
        g_undo_steps = 0;
        g_undo_texts.clear();
        g_modifiers = 0;
        // Emptying the whole set first drops hooks a former test left behind. It has to come
        // before the two assignments below, which it would otherwise wipe out.
        TransportHooks() = {};
        TransportHooks().undo_step = [](int, const char* text) {
            ++g_undo_steps;
            g_undo_texts.push_back(text);
            return 0;
        };
        TransportHooks().modifiers = [] { return g_modifiers; };
        root = int32_t(sg::HeaderU32(s, sg::hdr::kRootFolder));
        inst = Make(environment::kEnvTypeInstrument);
        Obj(inst)[142] = 0xFF;
        // Byte 143 of the instrument object is its output port. With the capture port there, the
        // port tests can read back what the track plays.
        Obj(inst)[143] = kCaptureOut;
        sg::Addr track = sg::FolderTrackRecordOf(root, 1);
        // Address 0 means there is no such record. The fatal assertion leaves SetUp before
        // anything is written through it.
        ASSERT_NE(track, 0u);
        platform::put_le16(s->ptr(track + sg::trk::kObject), uint16_t(inst));
        // Current folder and track decide where a take goes and whether arming is refused, so the
        // automation folder test changes exactly these two.
        sg::SetHeaderU16(s, th::kCurrentFolder, uint16_t(root));
        sg::SetHeaderU16(s, th::kCurrentTrack, 1);
        SetByte(th::kCountIn, 0);
        SetByte(th::kSyncSource, 0);
        SetWord(th::kLeftSet, Bar(3));
        SetWord(th::kRightSet, Bar(5));
        SetWord(th::kSongEnd, Bar(200));
        SetWord(th::kSongPosition, kBar1);
        // The words written above are only the settings. This derives the values in force from
        // them, such as the punch window and the locator display list, and so must come after
        // them; a test that changes a setting directly has to call it again.
        RecalcLocatorsAndPunch();
    }
    void TearDown() override {
        TransportHooks() = {};
        ResetPlaybackFeed();
        ScheduledJobsFree();
        // The clock is shared by the whole test program, so a test that ended while playing must
        // not hand a running clock or its tempo to the next one.
        Clock().running = 0;
        Clock().reference_time = 0;
        Clock().reference_position = kBar1;
        Clock().tempo = 1200000;
        EngineTest::TearDown();
    }
    uint8_t Byte(uint32_t off) { return SongByte(s, off); }
    int32_t Word(uint32_t off) { return SongWord(s, off); }
    void SetByte(uint32_t off, uint8_t v) { SetSongByte(s, off, v); }
    void SetWord(uint32_t off, int32_t v) { SetSongWord(s, off, v); }
    // Lets milliseconds pass one at a time with a notice pass after each, so a timeout fires in
    // the millisecond it falls due. A single jump would give the pass only one chance to act. The
    // engine tick is not run, so the song position does not advance here.
    void Ms(int ms) {
        for (int i = 0; i < ms; ++i) {
            g_fake_now += 1000;
            TransportNoticePass();
        }
    }
    // A sequence on track 1 playing through the instrument.
    int32_t Sequence() {
        sg::Addr e = sg::CreateLaunch(root, int32_t(sg::HeaderU32(s, sg::hdr::kSongStart)), -1, 1, false);
        EXPECT_NE(e, 0u);
        // A launch holds the number of its playing object at byte 16 and the number of the
        // sequence it starts at byte 12. The latter is returned, for use with Note and
        // EventsOfObject.
        platform::put_le16(s->ptr(e + 16), uint16_t(inst));
        return int32_t(platform::le16(s->ptr(e + 12)));
    }
    // Inserts a note of two 6-byte units: position with status 0x90, velocity 100 and key in the
    // first, the length in the second. The position must be a multiple of 0x100, because the
    // status is put into its low byte with an OR.
    void Note(int32_t n, int32_t at, uint8_t key, int32_t length) {
        uint8_t model[12] = {};
        platform::put_le32(model, uint32_t(at) | 0x90);
        model[4] = 100;
        model[5] = key;
        // The length is stored negated, with 0x80 in the low byte. For a quarter, -0x3C000 is
        // 0xFFFC4000 and the word becomes 0xFFFC4080; readers mask the low byte and negate again.
        platform::put_le32(model + 6, uint32_t(-length) | 0x80);
        ASSERT_NE(sg::InsertEventSorted(sg::kTableSequences, n, at | 0x90, model, 2, 0), 0u);
    }
    int TracksOfRoot() { return sg::GetFolderTrackCount(root); }
    int32_t root = 0;
    int32_t inst = 0;
};

// ---- Command tables -------------------------------------------------------------------------

TEST_F(TransportTest, CommandTablesCarryNumbersTitlesAndArguments) {
    struct Row {
        int number;
        const char* title;
        uint16_t argument;
    } rows[] = {
        {7, "Record|n*", 0x200},
        {3, "Play|0", 0x200},
        {5, "Stop|ENTER", 0x200},
        {527, "Stop & Goto Last Play Position", 2},
        {502, "\xB7Set rounded Locators && Cycle Record", 0x31},
        {1011, "Shuttle Forward", 0x201},
        {13, "Fast Forward|^sRIGHT", 1},
        {700, "Move Locators backwards by Cycle Length", 2},
    };
    for (const Row& r : rows) {
        const TransportCommandEntry* c = FindTransportCommand(r.number);
        ASSERT_NE(c, nullptr) << r.number;
        EXPECT_STREQ(c->title, r.title);
        EXPECT_EQ(c->argument, r.argument) << r.number;
    }
    EXPECT_STREQ(FindTransportCommand(26)->key, "= ");
    // An unknown number answers -1, which keeps it apart from the 0 and 1 of a state question.
    EXPECT_EQ(RunTransportCommand(9999), -1);
    // State answers leave the song as it is.
    EXPECT_EQ(RunTransportCommand(5, true), 1) << "stopped";
    // With the second argument true a command only tells whether its state is on. Play answers 0
    // here and must not start anything, which the check of the playing byte confirms.
    EXPECT_EQ(RunTransportCommand(3, true), 0);
    EXPECT_EQ(RunTransportCommand(15, true), 0);
    EXPECT_EQ(Byte(th::kPlaying), 0);
}

// ---- Play, Pause, Stop, Record header bytes -------------------------------------------------

TEST_F(TransportTest, PlayPauseStopAndRecordSetTheTransportBytes) {
    // The rows form one run, each starting from the state the row before left. That is why the
    // same Pause command first pauses and then plays on.
    struct Step {
        int command;
        uint8_t playing, paused, record;
    } steps[] = {
        {3, 1, 0, 0}, // Play
        {4, 0, 1, 0}, // Pause
        {4, 1, 0, 0}, // Pause released: plays on
        {5, 0, 0, 0}, // Stop
        {7, 1, 0, 1}, // Record from stopped
        {5, 0, 0, 0}, // Stop ends the take
    };
    for (const Step& st : steps) {
        g_fake_now += 600'000; // no repeats
        RunTransportCommand(st.command);
        EXPECT_EQ(Byte(th::kPlaying), st.playing) << st.command;
        EXPECT_EQ(Byte(th::kPaused), st.paused) << st.command;
        EXPECT_EQ(Byte(th::kRecordMode), st.record) << st.command;
    }
}

TEST_F(TransportTest, PlayClickedTwiceReturnsToLastPlayStartAndThreeTimesToSequenceStart) {
    // Locating while stopped and then starting makes bar 5 the last play start, the place the
    // second click returns to.
    LocateSongPosition(Bar(5), 0);
    RunTransportCommand(3);
    ASSERT_EQ(Byte(th::kPlaying), 1);
    // No tick runs here, so the position is moved by hand. Otherwise a return to bar 5 could not
    // be told from standing still.
    SetWord(th::kSongPosition, Bar(7)); // it played on
    g_fake_now += 100'000;
    RunTransportCommand(3);
    EXPECT_EQ(Word(th::kSongPosition), Bar(5));
    EXPECT_EQ(Byte(th::kPlaying), 0) << "the short pause of the locate";
    // The locate holds playing back for 200 ms and the notice pass restarts it, so 201 passes are
    // just enough.
    Ms(201);
    EXPECT_EQ(Byte(th::kPlaying), 1) << "restarted by the notice pass";
    g_fake_now += 100'000;
    RunTransportCommand(3);
    EXPECT_EQ(Word(th::kSongPosition), kBar1) << "the root folder starts at bar 1";
}

TEST_F(TransportTest, StopWhileStoppedGoesToLeftLocatorWithCycleElseToBarOne) {
    SetWord(th::kSongPosition, Bar(9));
    // The wait keeps this Stop from counting as a quick second press of an earlier one.
    g_fake_now += 600'000;
    RunTransportCommand(5);
    EXPECT_EQ(Word(th::kSongPosition), kBar1);
    RunTransportCommand(15); // Cycle on
    SetWord(th::kSongPosition, Bar(9));
    g_fake_now += 600'000;
    RunTransportCommand(5);
    EXPECT_EQ(Word(th::kSongPosition), Bar(3));
}

// ---- Count-in and record start --------------------------------------------------------------

TEST_F(TransportTest, RecordStartsEarlyByTheCountIn) {
    // Small count-ins are whole bars, so 2 takes bar 5 back to bar 3. The value 8 goes back three
    // quarters and 15 goes back ten, which is two and a half bars. An odd position is rounded
    // before the count-in is taken off: bar 5 plus 1000 becomes bar 5, then bar 4.
    struct Case {
        int8_t count_in;
        SongPosition at, start;
    } cases[] = {
        {0, Bar(5), Bar(5)},
        {2, Bar(5), Bar(3)},
        {1, Bar(5) + 1000, Bar(4)},   // snapped to the nearest bar first
        {8, Bar(5), Bar(5) - 3 * kQ}, // a 3/4 count-in
        {15, Bar(5), Bar(5) - 10 * kQ},
    };
    for (const Case& c : cases) {
        // The cases share one song, so each starts with fresh transport state and nothing of the
        // former take counts.
        ResetTransport();
        SetByte(th::kCountIn, uint8_t(c.count_in));
        SetWord(th::kSongPosition, c.at);
        TransportRecord(0);
        EXPECT_EQ(Word(th::kSongPosition), c.start) << int(c.count_in);
        EXPECT_EQ(Byte(th::kPlaying), 1);
        EXPECT_EQ(Byte(th::kRecordMode), 1);
        // Stopping must also disarm. A record mode left on would make the next case start in the
        // middle of a take, hence the fatal check.
        TransportStop(0);
        ASSERT_EQ(Byte(th::kRecordMode), 0);
    }
}

TEST_F(TransportTest, WaitForNoteStartsAtTheFirstNotePlayedIn) {
    int32_t seq_in = Make(environment::kEnvTypeSequencerInput);
    // 0xFF as count-in means waiting for a note: recording is armed at once, but playing starts
    // only when a note-on comes in.
    SetByte(th::kCountIn, 0xFF);
    SetWord(th::kSongPosition, Bar(5));
    TransportRecord(0);
    EXPECT_EQ(Byte(th::kRecordMode), 1);
    EXPECT_EQ(Byte(th::kPlaying), 0) << "waits for the note";
    EXPECT_EQ(mizar::audio::SongTransport().start_mode, mizar::audio::kAudioStartAtNote);
    Ms(50);
    EXPECT_EQ(Byte(th::kPlaying), 0);
    // Events count as played in only while the routing source says so. It is set back to 0 after
    // the second event.
    SetRoutingSource(4); // as the input drain does
    // An event of one 6-byte unit, with velocity at byte 4 and key at byte 5, followed by an end
    // unit whose word is 0x7fffffff.
    std::vector<uint8_t> off = {0x80, 0, 0, 0, 0, 60, 0xff, 0xff, 0xff, 0x7f, 0, 0};
    SequencerInputProcess(off.data(), Obj(seq_in));
    Ms(1);
    EXPECT_EQ(Byte(th::kPlaying), 0) << "a note-off does not start it";
    std::vector<uint8_t> on = {0x90, 0, 0, 0, 90, 60, 0xff, 0xff, 0xff, 0x7f, 0, 0};
    SequencerInputProcess(on.data(), Obj(seq_in));
    SetRoutingSource(0);
    // The input processing only asks for the start; the next notice pass carries it out, so one
    // millisecond must go by before the check.
    Ms(1);
    EXPECT_EQ(Byte(th::kPlaying), 1);
}

TEST_F(TransportTest, DropWithoutCycleFromBeyondPunchOutStartsAtPunchIn) {
    SetByte(th::kDropSet, 1);
    // Brings the drop setting written above into force with cycle off. The punch window is then
    // the left and right locators, bars 3 to 5, and bar 8 lies behind it.
    ApplyCycleSettings(false);
    SetWord(th::kSongPosition, Bar(8));
    TransportRecord(0);
    EXPECT_EQ(Word(th::kPunchIn), Bar(3));
    EXPECT_EQ(Word(th::kPunchOut), Bar(5));
    EXPECT_EQ(Word(th::kSongPosition), Bar(3));
}

TEST_F(TransportTest, RecordWhilePlayingPunchesInAndToggleEndsTheTakeButPlaysOn) {
    RunTransportCommand(3);
    SetWord(th::kSongPosition, Bar(6));
    // Record during play does not restart the song. It opens a punch window at the current place
    // with no end, and Record Toggle later closes that window while playing goes on.
    TransportRecord(0);
    EXPECT_EQ(Byte(th::kRecordMode), 1);
    EXPECT_LE(Word(th::kPunchIn), Bar(6)) << "recording from now on";
    EXPECT_EQ(Word(th::kPunchOut), kOpenPunchOut);
    EXPECT_EQ(g_undo_steps, 1);
    RunTransportCommand(2); // Record Toggle
    EXPECT_EQ(Byte(th::kRecordMode), 0);
    EXPECT_EQ(Byte(th::kPlaying), 1);
    EXPECT_EQ(Word(th::kPunchIn), kNoPunchIn);
}

TEST_F(TransportTest, RecordIntoTheAutomationFolderIsRefused) {
    // Here the root folder itself is made the automation folder. The single logged alert shows
    // that no new track is offered in this case.
    sg::SetHeaderU32(s, th::kAutomationFolder, uint32_t(root));
    // Answers are queued before the call, because the alert is raised and answered inside it.
    app::AlertTestAnswers({1});
    TransportRecord(0);
    EXPECT_EQ(Byte(th::kRecordMode), 0);
    EXPECT_EQ(Byte(th::kPlaying), 0);
    ASSERT_EQ(app::AlertTestLog().size(), 1u);
    EXPECT_EQ(app::AlertTestLog()[0].lines[0], "You cannot record into the Automation Folder.");
}

// From a track of the automation folder, a new track for its instrument in the arranged folder
// may take the recording instead.
TEST_F(TransportTest, RecordFromTheAutomationFolderOffersANewTrack) {
    for (int answer : {1, 2}) {
        SCOPED_TRACE(answer == 2 ? "Create" : "Cancel");
        app::AlertTestReset();
        int32_t automation = sg::CreateNamedSequence(" Automation");
        ASSERT_GT(automation, 0);
        ASSERT_GE(sg::AddFolderTrack(automation, 1, inst), 1);
        sg::SetHeaderU32(s, th::kAutomationFolder, uint32_t(automation));
        sg::SetHeaderU16(s, th::kCurrentFolder, uint16_t(automation));
        sg::SetHeaderU16(s, th::kCurrentTrack, 1);
        const int tracks = TracksOfRoot();
        // The first answer goes to the question about a new track. The second is for the refusal
        // alert that follows a Cancel.
        app::AlertTestAnswers({answer, 1});
        EXPECT_EQ(RecordArmChecks(), answer == 2 ? 1 : 0);
        ASSERT_GE(app::AlertTestLog().size(), 1u);
        EXPECT_EQ(app::AlertTestLog()[0].buttons, (std::vector<std::string>{"Cancel", "Create"}));
        if (answer == 2) {
            EXPECT_EQ(TracksOfRoot(), tracks + 1);
            EXPECT_EQ(int16_t(sg::HeaderU16(s, th::kCurrentFolder)), root);
            EXPECT_EQ(sg::HeaderU16(s, th::kCurrentTrack), 2u) << "below the instrument's track";
            EXPECT_EQ(Byte(th::kRecordMode), 1);
            // Arming succeeded in this branch, so the record mode is switched off again before the
            // fixture is taken down.
            RecordOff(false);
        } else {
            EXPECT_EQ(TracksOfRoot(), tracks);
            EXPECT_EQ(app::AlertTestLog().back().lines[0], "You cannot record into the Automation Folder.");
        }
    }
}

TEST_F(TransportTest, AProtectedTrackRefusesArming) {
    sg::Addr track = sg::FolderTrackRecordOf(root, 1);
    // Bit 0x20 in the track's second flag byte protects it. Arming then fails with an alert, and
    // the record mode must stay 0.
    s->ptr(track + sg::trk::kFlags2)[0] |= 0x20;
    app::AlertTestAnswers({1});
    TransportRecord(0);
    EXPECT_EQ(Byte(th::kRecordMode), 0);
    ASSERT_EQ(app::AlertTestLog().size(), 1u);
    EXPECT_EQ(app::AlertTestLog()[0].lines[0], "No Recording Track");
}

// An audio object's track arms only with its channel armed for audio, unless the object is a
// software instrument: its track records MIDI as an instrument's track does.
TEST_F(TransportTest, ASoftwareInstrumentsTrackArmsForMidi) {
    const int32_t audio = Make(environment::kEnvTypeAudio);
    Obj(audio)[142] = 3; // "Cha": no audio track of that number is armed
    platform::put_le16(s->ptr(sg::FolderTrackRecordOf(root, 1) + sg::trk::kObject), uint16_t(audio));
    AudioObjectHooks& hooks = AudioObjectServices();
    // The fixture does not reset the audio object hooks. They are copied here and put back at the
    // end, so the replaced answer does not reach later tests.
    const AudioObjectHooks kept = hooks;
    for (const bool instrument : {false, true}) {
        SCOPED_TRACE(instrument ? "instrument channel" : "audio track");
        // The same test body runs twice, so the log is emptied first; otherwise the alert of the
        // refused case would be counted in the other.
        app::AlertTestReset();
        app::AlertTestAnswers({1});
        hooks.is_instrument =
            instrument ? [](const uint8_t*) { return true; } : [](const uint8_t*) { return false; };
        EXPECT_EQ(RecordArmChecks(), instrument ? 1 : 0);
        EXPECT_EQ(Byte(th::kRecordMode), instrument ? 1 : 0);
        EXPECT_EQ(app::AlertTestLog().size(), instrument ? 0u : 1u);
        if (instrument) RecordOff(false);
    }
    hooks = kept;
}

TEST_F(TransportTest, SetLocatorsAndPlayFamilyAsksTheArrangeSelection) {
    // Starts at -1 so that a hook that was not called shows up as a mismatch. It is static because
    // the hook captures nothing.
    static int asked = -1;
    TransportHooks().arrange_selection = [](int parameter) {
        asked = parameter;
        // Stands in for setting locators from a selection: it moves the position and answers 1,
        // upon which the command starts playing.
        SetSongWord(mizar::song::CurrentSong(), th::kSongPosition, Bar(6)); // the selection's start
        return 1;
    };
    // Each command hands its own parameter to the hook, and of these four only 501 goes on to
    // record.
    struct Case {
        int command, parameter;
        uint8_t record;
    } cases[] = {{26, 3, 0}, {37, 0x13, 0}, {501, 0x23, 1}, {544, 7, 0}};
    for (const Case& c : cases) {
        g_fake_now += 600'000;
        RunTransportCommand(c.command);
        EXPECT_EQ(asked, c.parameter) << c.command;
        EXPECT_EQ(Byte(th::kPlaying), 1) << c.command;
        EXPECT_EQ(Byte(th::kRecordMode), c.record) << c.command;
        TransportStop(0);
    }
    TransportHooks().arrange_selection = nullptr;
    // Makes bar 2 the last play start. The position is then written directly as bar 8, so only a
    // return by command 34 can bring it back to bar 2.
    LocateSongPosition(Bar(2), 0);
    SetWord(th::kSongPosition, Bar(8));
    RunTransportCommand(34);
    EXPECT_EQ(Word(th::kSongPosition), Bar(2)) << "no selection: the last play start";
    EXPECT_EQ(Byte(th::kPlaying), 1);
}

TEST_F(TransportTest, ReplaceAndAutomationModeAnswerTheirState) {
    EXPECT_EQ(RunTransportCommand(20, true), 0);
    RunTransportCommand(20);
    EXPECT_EQ(RunTransportCommand(20, true), 1);
    EXPECT_EQ(Byte(th::kReplaceInForce), 1);
    AutomationRecordMode(2);
    EXPECT_EQ(Byte(th::kAutomationMode), 2);
    // With 0x200 added the call asks whether the given mode is in force. Mode 2 is set, so asking
    // for 2 gives 1 and asking for 1 gives 0.
    EXPECT_EQ(AutomationRecordMode(0x200 | 2), 1);
    EXPECT_EQ(AutomationRecordMode(0x200 | 1), 0);
    AutomationRecordMode(99); // the soft fade time item stores nothing
    EXPECT_EQ(Byte(th::kAutomationMode), 2);
}

// A Replace take records over the span between punch-in and punch-out: what lies before and
// behind it stays, in the sequence's old part and a new one.
TEST_F(TransportTest, ReplaceSplitsTheLaunchesAtThePunchPointsAndDropsTheSpanBetween) {
    // Sequence a covers bars 1 to 8 with notes in bars 2, 4 and 6; the take spans bars 3 to 5.
    // Afterwards a keeps its first two bars and the bar 2 note, the bar 4 note is gone, the bar 6
    // note sits in a new sequence launched at bar 5, and b at bar 12 is untouched.
    struct Case {
        bool drop;
        const char* what;
    } cases[] = {{true, "drop: cleared at the start"}, {false, "punch-out where the take ended"}};
    for (const Case& c : cases) {
        // Both cases use the same song, so the launches of the first are removed before the second
        // builds its own.
        sg::DeleteAllEvents(sg::kTableSequences, root, 0);
        int32_t a = Sequence();
        sg::SetSequenceLength(a, 8 * kBarLen, 0);
        Note(a, Bar(2), 60, kQ);
        Note(a, Bar(4), 62, kQ);
        Note(a, Bar(6), 64, kQ);
        // Launch positions in the folder count from the song start rather than from bar 1. This
        // difference is added to each expected launch position below.
        const int32_t start =
            int32_t(sg::HeaderU32(s, sg::hdr::kSongStart)) - kBar1; // launches count from it
        sg::Addr lb = sg::CreateLaunch(root, Bar(12) + start, -1, 1, false);
        ASSERT_NE(lb, 0u);
        int32_t b = int32_t(platform::le16(s->ptr(lb + 12)));
        sg::UpdateLaunchLengths(root);
        // Cleared first so that the command starts from replace off in both cases and switches it
        // on.
        SetByte(th::kReplaceSet, 0);
        ReplaceCommand(0);
        // With drop on, the punch-out is known from the locators before the take starts. Without
        // it the punch-out stays open until the take ends, so the split behind it can only be made
        // by EndTake.
        SetByte(th::kDropOn, c.drop ? 1 : 0);
        SetWord(th::kSongPosition, Bar(3));
        ResetTransport();
        ASSERT_EQ(RecordArmChecks(), 1) << c.what;
        // The order matters: arm, prepare at the punch-in, then move the position and end the
        // take, so that the position at the end marks the punch-out at bar 5.
        RecordPrepare(false);
        SetWord(th::kSongPosition, Bar(5));
        EndTake();

        sg::Addr list = sg::EventsOfObject(sg::kTableSequences, root);
        sg::Addr first = sg::FindSequenceLaunch(list, a);
        ASSERT_NE(first, 0u) << c.what;
        EXPECT_EQ(sg::GetEventLength(first), 2 * kBarLen)
            << c.what << ": the part before ends at the punch-in";
        EXPECT_EQ(sg::CountEvents(sg::EventsOfObject(sg::kTableSequences, a)), 1) << c.what;
        // Launches on the track now: a, the part behind the punch-out, b.
        std::vector<int32_t> starts;
        int32_t behind = -1;
        for (sg::Addr e = sg::FirstEventAt(list); e && !sg::EventListEndsAt(e); e = sg::NextEvent(e)) {
            if (sg::UnitStatus(e) != sg::ev::kStatusLaunch) continue;
            // The mask removes the status byte and the top bit, leaving the bare launch position.
            starts.push_back(int32_t(sg::UnitWord(e) & 0x7fffff00u));
            int32_t n = int32_t(platform::le16(s->ptr(e + 12)));
            // A number that is neither a nor b must be the sequence split off behind the
            // punch-out.
            if (n != a && n != b) behind = n;
        }
        EXPECT_EQ(starts, (std::vector<int32_t>{kBar1 + start, Bar(5) + start, Bar(12) + start})) << c.what;
        ASSERT_GT(behind, 0) << c.what;
        EXPECT_EQ(sg::CountEvents(sg::EventsOfObject(sg::kTableSequences, behind)), 1)
            << c.what << ": the bar 6 note plays on behind the punch-out";
        EXPECT_NE(sg::FindSequenceLaunch(list, b), 0u) << c.what << ": the launch beyond stays";
    }
}

TEST_F(TransportTest, CaptureLastTakeKeepsWhatWasPlayedWithoutRecording) {
    sg::SongModel().engine.store(s);
    sg::AttachRecordSequence();
    uint8_t note[12] = {0x90, 0, 0, 0, 90, 64, 0xff, 0xff, 0xff, 0x7f, 0, 0};
    // The record sequence is filled although recording was never armed; command 542 then turns
    // what it holds into a take.
    ASSERT_NE(RecordAppendUnits(note, Bar(3)), 0u);
    RunTransportCommand(542);
    EXPECT_EQ(Byte(th::kRecordMode), 0);
    // The recorded start lies one quarter before the first event, not on it.
    EXPECT_EQ(Transport().record_start, Bar(3) - kQ);
    // Tracks are given negated to this search, so -1 looks for a launch on track 1.
    sg::Addr l = sg::FindLaunchOnTrack(sg::EventsOfObject(sg::kTableSequences, root), -1);
    ASSERT_NE(l, 0u);
    int32_t n = int32_t(platform::le16(s->ptr(l + 12)));
    EXPECT_NE(std::string(sg::SequenceNameOf(sg::SequenceByNumber(n))).find("*recorded"), std::string::npos);
    EXPECT_EQ(g_undo_steps, 1);
}

// A note held when the take ends lasts to its end; a released one keeps its own length.
TEST_F(TransportTest, AKeptTakeClosesItsHeldNotesAtTheEnd) {
    sg::SongModel().engine.store(s);
    sg::AttachRecordSequence();
    // Each event ends with an end unit, as the input parser hands them over.
    uint8_t on60[12] = {0x90, 0, 0, 0, 90, 60, 0xff, 0xff, 0xff, 0x7f, 0, 0};
    // Appended a quarter after its note-on. Keeping the take turns the pair into one note of
    // length kQ, so no separate note-off remains in the list.
    uint8_t off60[12] = {0x80, 0, 0, 0, 64, 60, 0xff, 0xff, 0xff, 0x7f, 0, 0};
    uint8_t on62[12] = {0x90, 0, 0, 0, 90, 62, 0xff, 0xff, 0xff, 0x7f, 0, 0};
    ASSERT_NE(RecordAppendUnits(on60, Bar(3)), 0u);
    ASSERT_NE(RecordAppendUnits(off60, Bar(3) + kQ), 0u);
    ASSERT_NE(RecordAppendUnits(on62, Bar(3) + kQ), 0u);
    SetWord(th::kSongPosition, Bar(5));
    RunTransportCommand(542);
    sg::Addr l = sg::FindLaunchOnTrack(sg::EventsOfObject(sg::kTableSequences, root), -1);
    ASSERT_NE(l, 0u);
    int32_t take = int32_t(platform::le16(s->ptr(l + 12)));
    std::vector<std::pair<int, int32_t>> notes; // pitch, length
    sg::Addr list = sg::EventsOfObject(sg::kTableSequences, take);
    for (sg::Addr e = sg::FirstEventAt(list); e && !sg::EventListEndsAt(e); e = sg::NextEvent(e)) {
        ASSERT_EQ(sg::UnitStatus(e) & 0xF0, 0x90) << "no note-off is left";
        // Undoes the stored form of a length: masks the low byte of the second unit's word and
        // negates the rest.
        notes.push_back({s->ptr(e)[5], -(platform::le32s(s->ptr(e + 6)) & ~0xff)});
    }
    // Key 62 starts one quarter into bar 3 and is never released. With the end at bar 5, two bars
    // on, it lasts 8 - 1 = 7 quarters.
    EXPECT_EQ(notes, (std::vector<std::pair<int, int32_t>>{{60, kQ}, {62, Bar(5) - Bar(3) - kQ}}));
}

// A take is named after its track when the track has a name of its own, else after the
// track's instrument.
TEST_F(TransportTest, ATakeIsNamedAfterItsTracksOwnName) {
    sg::SongModel().engine.store(s);
    // The object's name starts at byte 100, and its first character is the marker blank.
    std::strcpy(reinterpret_cast<char*>(Obj(inst)) + 100, " Piano");
    uint8_t note[12] = {0x90, 0, 0, 0, 90, 64, 0xff, 0xff, 0xff, 0x7f, 0, 0};
    // Records one note, keeps it as a take and returns the take's name.
    auto take_name = [&] {
        sg::AttachRecordSequence();
        EXPECT_NE(RecordAppendUnits(note, Bar(3)), 0u);
        RunTransportCommand(542);
        sg::Addr l = sg::FindLaunchOnTrack(sg::EventsOfObject(sg::kTableSequences, root), -1);
        EXPECT_NE(l, 0u);
        std::string name =
            l ? sg::SequenceNameOf(sg::SequenceByNumber(int32_t(platform::le16(s->ptr(l + 12))))) : "";
        // Removes the launch together with its sequence, so that the next call finds its own take
        // on track 1 and not this one.
        if (l) sg::DeleteEventAndObject(l, root);
        return name;
    };
    EXPECT_EQ(take_name(), " Piano*recorded");
    const int32_t block = sg::CreateTextBlock("Lead Line");
    ASSERT_GT(block, 0);
    // Bytes 4 and 5 of the track record hold the number of the text block with the track's own
    // name. Setting it makes that name win over the instrument's.
    platform::put_le16(s->ptr(sg::FolderTrackRecordOf(root, 1) + 4), uint16_t(block));
    EXPECT_EQ(take_name(), " Lead Line*recorded");
}

// With drop on the take ends at the punch-out: a note still held at the stop lasts to there.
TEST_F(TransportTest, ANoteHeldAtTheStopOfADroppedTakeEndsAtThePunchOut) {
    sg::SongModel().engine.store(s);
    SetByte(th::kDropOn, 1); // the punch range is then the locators, bars 3 to 5
    sg::AttachRecordSequence();
    uint8_t on[12] = {0x90, 0, 0, 0, 90, 60, 0xff, 0xff, 0xff, 0x7f, 0, 0};
    ASSERT_NE(RecordAppendUnits(on, Bar(3) + kQ), 0u);
    // The stop comes two bars behind the punch-out. Measured to the stop the note would last 15
    // quarters; measured to the punch-out at bar 5 it lasts 7.
    SetWord(th::kSongPosition, Bar(7));
    RunTransportCommand(542);
    sg::Addr l = sg::FindLaunchOnTrack(sg::EventsOfObject(sg::kTableSequences, root), -1);
    ASSERT_NE(l, 0u);
    sg::Addr e =
        sg::FirstEventAt(sg::EventsOfObject(sg::kTableSequences, int32_t(platform::le16(s->ptr(l + 12)))));
    ASSERT_NE(e, 0u);
    ASSERT_EQ(sg::UnitStatus(e) & 0xF0, 0x90);
    EXPECT_EQ(-(platform::le32s(s->ptr(e + 6)) & ~0xff), Bar(5) - Bar(3) - kQ);
}

// The notice pass follows the record buffer: the memory field shows the free units, and a take
// that runs out of room ends with everything it recorded kept.
TEST_F(TransportTest, RecordingThatRunsOutOfRoomEndsAndKeepsItsTake) {
    static std::vector<std::pair<int, int32_t>> posted;
    // The vector is static for the hook's sake, so it keeps its content between runs of the test
    // and is emptied here.
    posted.clear();
    TransportHooks().post_message = [](int m, int32_t, int32_t v) { posted.push_back({m, v}); };
    ResetEngineNotices();
    sg::SongModel().engine.store(s);
    SetWord(th::kSongPosition, Bar(3));
    SetByte(th::kRecordOptions, kNoMidiDataReduction); // every one of the dense controllers counts
    ASSERT_EQ(RecordArmChecks(), 1);
    RecordPrepare(false);
    Recording().lost_events = 0;
    uint8_t cc[12] = {0xB0, 0, 0, 0, 0, 7, 0xff, 0xff, 0xff, 0x7f, 0, 0};
    ASSERT_NE(RecordAppendUnits(cc, Bar(3)), 0u);
    HandleEngineNotices();
    const sg::Addr end = sg::HeaderU32(s, sg::hdr::kEndOfBlock);
    // Free room is the distance from the recording mark to the end of the block, counted in 6-byte
    // units.
    EXPECT_EQ(Word(528), int32_t((end - sg::Recvec(s)) / 6));
    EXPECT_EQ(Word(146), Word(528));
    EXPECT_NE(std::find(posted.begin(), posted.end(), std::pair<int, int32_t>{1030, Bar(3)}), posted.end());
    EXPECT_EQ(Byte(th::kRecordMode), 1) << "room enough: recording goes on";
    // The engine fills what is left before the next pass comes round.
    sg::SetHeaderU32(s, sg::hdr::kEndOfBlock, sg::Recvec(s) + 30 * 6 + kTakeRoomBytes);
    // The controller appended earlier is the first one kept. Each takes one unit, so 30 of the 99
    // below still fit and the count ends at 31.
    int kept = 1;
    for (int k = 1; k < 100; ++k) {
        cc[4] = uint8_t(k);
        if (RecordAppendUnits(cc, Bar(3) + k * 0x100)) ++kept;
    }
    EXPECT_EQ(kept, 31);
    // Running out of room does not end the take by itself; this pass notices it, stops recording
    // and raises the alert.
    HandleEngineNotices();
    EXPECT_EQ(Byte(th::kRecordMode), 0);
    ASSERT_EQ(app::AlertTestLog().size(), 1u);
    EXPECT_EQ(app::AlertTestLog()[0].lines[0], "Recording has been finished");
    sg::Addr l = sg::FindLaunchOnTrack(sg::EventsOfObject(sg::kTableSequences, root), -1);
    ASSERT_NE(l, 0u) << "the take was kept";
    int32_t take = int32_t(platform::le16(s->ptr(l + 12)));
    EXPECT_EQ(sg::CountEvents(sg::EventsOfObject(sg::kTableSequences, take)), kept);
    // Puts the end of the block back, but never closer to the recording mark than the reserve.
    sg::SetHeaderU32(s, sg::hdr::kEndOfBlock, std::max<sg::Addr>(end, sg::Recvec(s) + kTakeRoomBytes));
}

// A kept take loses the controllers that follow an equal one too closely (volume within 60 ticks
// of the next), unless MIDI data reduction is switched off; notes are all kept either way.
class DataReductionTest : public TransportTest,
                          public ::testing::WithParamInterface<std::pair<uint8_t, int>> {};

TEST_P(DataReductionTest, ThinsADenseControllerTakeUnlessSwitchedOff) {
    const auto [options, expected] = GetParam();
    SetByte(th::kRecordOptions, options);
    sg::SongModel().engine.store(s);
    SetWord(th::kSongPosition, Bar(3));
    ASSERT_EQ(RecordArmChecks(), 1);
    RecordPrepare(false);
    // 20 volume changes 10 ticks apart and a note among them.
    uint8_t cc[12] = {0xB0, 0, 0, 0, 0, 7, 0xff, 0xff, 0xff, 0x7f, 0, 0};
    for (int k = 0; k < 20; ++k) {
        // The values differ from one change to the next, so the thinning goes by distance in time
        // and not by equal values.
        cc[4] = uint8_t(k);
        ASSERT_NE(RecordAppendUnits(cc, Bar(3) + k * 10 * 0x100), 0u);
    }
    // Each event is followed by a unit that continues nothing, as events are passed in.
    uint8_t on[12] = {0x90, 0, 0, 0, 100, 60, 0xff, 0xff, 0xff, 0x7f, 0, 0};
    uint8_t off[12] = {0x80, 0, 0, 0, 64, 60, 0xff, 0xff, 0xff, 0x7f, 0, 0};
    // Appended last although it lies at tick 5, between the first two controllers. With its
    // note-off it counts as one event, the 1 added to each expected count.
    ASSERT_NE(RecordAppendUnits(on, Bar(3) + 5 * 0x100), 0u);
    RecordAppendUnits(off, Bar(3) + 50 * 0x100);
    TransportStop(0);
    sg::Addr l = sg::FindLaunchOnTrack(sg::EventsOfObject(sg::kTableSequences, root), -1);
    ASSERT_NE(l, 0u);
    const int32_t take = int32_t(platform::le16(s->ptr(l + 12)));
    EXPECT_EQ(sg::CountEvents(sg::EventsOfObject(sg::kTableSequences, take)), expected);
}

// Reduced: one volume change in each 60 ticks (190, 130, 70, 10) and the note.
INSTANTIATE_TEST_SUITE_P(Options, DataReductionTest,
                         ::testing::Values(std::pair<uint8_t, int>{0, 4 + 1},
                                           std::pair<uint8_t, int>{kNoMidiDataReduction, 20 + 1}));

// With "Merge New Recording With Selected Sequences" the take goes into the selected sequence
// on the record track: no new launch, the sequence keeps its name.
TEST_F(TransportTest, MergeWithSelectedPutsTheTakeIntoTheSelectedSequence) {
    int32_t a = Sequence();
    sg::SetSequenceName(sg::SequenceByNumber(a), "Verse");
    sg::SetSequenceLength(a, 8 * kBarLen, 0);
    Note(a, Bar(2), 60, kQ);
    sg::UpdateLaunchLengths(root);
    sg::Addr l = sg::FindSequenceLaunch(sg::EventsOfObject(sg::kTableSequences, root), a);
    ASSERT_NE(l, 0u);
    // Byte 5 of the launch carries the selection flag. Only a selected launch takes in the
    // recording when the merge option is set.
    s->ptr(l)[5] |= sg::ev::kSelected;
    SetByte(th::kRecordOptions, kRecMergeWithSelected);
    sg::SongModel().engine.store(s);
    SetWord(th::kSongPosition, Bar(3));
    ASSERT_EQ(RecordArmChecks(), 1);
    RecordPrepare(false);
    uint8_t on[12] = {0x90, 0, 0, 0, 90, 64, 0xff, 0xff, 0xff, 0x7f, 0, 0};
    uint8_t off[12] = {0x80, 0, 0, 0, 64, 64, 0xff, 0xff, 0xff, 0x7f, 0, 0};
    ASSERT_NE(RecordAppendUnits(on, Bar(3)), 0u);
    ASSERT_NE(RecordAppendUnits(off, Bar(3) + kQ), 0u);
    SetWord(th::kSongPosition, Bar(4));
    EndTake();
    sg::Addr list = sg::EventsOfObject(sg::kTableSequences, root);
    int launches = 0;
    for (sg::Addr e = sg::FirstEventAt(list); e && !sg::EventListEndsAt(e); e = sg::NextEvent(e))
        launches += sg::UnitStatus(e) == sg::ev::kStatusLaunch;
    EXPECT_EQ(launches, 1);
    // The note already in bar 2 and the recorded one; the note-off has become the length of the
    // latter.
    EXPECT_EQ(sg::CountEvents(sg::EventsOfObject(sg::kTableSequences, a)), 2);
    EXPECT_STREQ(sg::SequenceNameOf(sg::SequenceByNumber(a)), "Verse");
    // The header names the sequence a take went into, which for a merge is the existing one.
    EXPECT_EQ(int32_t(sg::HeaderU32(s, th::kKeptSequence)), a);
}

// Locating back while a take runs keeps what was recorded so far as a take of its own.
TEST_F(TransportTest, ALocateBackDuringATakeKeepsTheTakeSoFar) {
    sg::SongModel().engine.store(s);
    SetWord(th::kSongPosition, Bar(5));
    ASSERT_EQ(RecordArmChecks(), 1);
    // Arming alone does not start playing. The byte is set by hand so that the locate below counts
    // as one during a running take.
    SetByte(th::kPlaying, 1);
    uint8_t on[12] = {0x90, 0, 0, 0, 90, 64, 0xff, 0xff, 0xff, 0x7f, 0, 0};
    ASSERT_NE(RecordAppendUnits(on, Bar(5)), 0u);
    SetWord(th::kSongPosition, Bar(6));
    // A jump from bar 6 to bar 3 would bring the events behind it out of order in the record
    // sequence, so the part played so far is put away first.
    SetSongPosition(Bar(3), 0);
    EXPECT_EQ(Word(th::kSongPosition), Bar(3));
    sg::Addr l = sg::FindLaunchOnTrack(sg::EventsOfObject(sg::kTableSequences, root), -1);
    ASSERT_NE(l, 0u) << "the take was kept";
    int32_t take = int32_t(platform::le16(s->ptr(l + 12)));
    EXPECT_EQ(sg::CountEvents(sg::EventsOfObject(sg::kTableSequences, take)), 1);
    EXPECT_EQ(Byte(th::kRecordMode), 1) << "recording goes on";
    SetByte(th::kPlaying, 0);
    RecordOff(false);
}

// ---- Takes ----------------------------------------------------------------------------------

// A take's name keeps the marker blank in front, as every sequence name does: the arrange and the
// event list draw the selection or mute mark over that first character.
TEST(TakeNames, KeepTheMarkerAndTheSuffixWithinTheNameField) {
    // The name field holds 31 characters and the terminating zero. For forty letters and take 12
    // the result is the blank, 18 letters and the 12 characters of the suffix.
    char out[32];
    std::string forty(40, 'x');
    FitTakeName(forty.c_str(), 12, out);
    EXPECT_EQ(std::strlen(out), 31u);
    EXPECT_EQ(out[0], ' ');
    EXPECT_EQ(std::string(out).substr(31 - 12), "*recorded#12");
    // The first take has no number; from the second on, a number sign and the take's number follow
    // the suffix.
    FitTakeName("Piano", 1, out);
    EXPECT_STREQ(out, " Piano*recorded");
    FitTakeName("Piano", 3, out);
    EXPECT_STREQ(out, " Piano*recorded#3");
    // An empty name still gives a usable one, made of the blank and the suffix.
    FitTakeName("", 1, out);
    EXPECT_STREQ(out, " *recorded");
}

TEST_F(TransportTest, CycleRecordingPutsEachPassOnANewTrack) {
    sg::SongModel().engine.store(s);
    std::strcpy(reinterpret_cast<char*>(Obj(inst)) + 100, " Piano");
    RunTransportCommand(15);        // Cycle on
    SetByte(th::kRecordOptions, 0); // auto-create tracks on
    TransportRecord(0);
    ASSERT_EQ(Byte(th::kRecordMode), 1);
    int tracks_before = TracksOfRoot();
    // The jumps after passes 1 and 2 each put away a pass and add a track, while the third pass is
    // kept by the stop. Three passes therefore need only two new tracks.
    for (int pass = 1; pass <= 3; ++pass) {
        uint8_t note[12] = {0x90, 0, 0, 0, 90, uint8_t(60 + pass), 0xff, 0xff, 0xff, 0x7f, 0, 0};
        RecordAppendUnits(note, Bar(3) + pass * 1024);
        if (pass < 3) {
            // The work is split in two: the engine side only marks the end of the pass, and the
            // notice pass then keeps it and moves on. Both calls are needed, in this order.
            RecordTakeEnd(); // the engine at the cycle jump
            TransportNoticePass();
        }
    }
    TransportStop(0);
    EXPECT_EQ(TracksOfRoot(), tracks_before + 2);
    std::vector<std::string> names;
    for (int t = 1; t <= 3; ++t) {
        sg::Addr l = sg::FindLaunchOnTrack(sg::EventsOfObject(sg::kTableSequences, root), -t);
        ASSERT_NE(l, 0u) << t;
        int32_t n = int32_t(platform::le16(s->ptr(l + 12)));
        names.push_back(sg::SequenceNameOf(sg::SequenceByNumber(n)));
    }
    EXPECT_EQ(names, (std::vector<std::string>{" Piano*recorded", " Piano*recorded#2", " Piano*recorded#3"}));
    // All passes and the tracks made for them share a single undo step.
    EXPECT_EQ(g_undo_steps, 1);
}

// A note still held at a cycle jump ends with its pass, at the right locator: the song position
// has jumped back to the left one by the time the pass is kept.
TEST_F(TransportTest, ANoteHeldAtACycleJumpLastsToTheEndOfItsPass) {
    sg::SongModel().engine.store(s);
    RunTransportCommand(15); // Cycle on: bars 3 to 5
    // Without automatic tracks the take stays on track 1, where the search below looks for it.
    SetByte(th::kRecordOptions, kRecNoAutoCreateTracks);
    TransportRecord(0);
    ASSERT_EQ(Byte(th::kRecordMode), 1);
    uint8_t on[12] = {0x90, 0, 0, 0, 90, 60, 0xff, 0xff, 0xff, 0x7f, 0, 0};
    RecordAppendUnits(on, Bar(4) + 2 * kQ);
    // The position is set to the right locator, the pass is marked as ended, and only then does
    // the position jump back, as it does while playing. A length taken from the position at the
    // notice pass would end before the note starts; from the middle of bar 4 to bar 5 it is two
    // quarters.
    SetWord(th::kSongPosition, Bar(5));
    RecordTakeEnd(); // the engine at the cycle jump
    SetWord(th::kSongPosition, Bar(3) + 1024);
    TransportNoticePass();
    TransportStop(0);
    sg::Addr l = sg::FindLaunchOnTrack(sg::EventsOfObject(sg::kTableSequences, root), -1);
    ASSERT_NE(l, 0u);
    sg::Addr e =
        sg::FirstEventAt(sg::EventsOfObject(sg::kTableSequences, int32_t(platform::le16(s->ptr(l + 12)))));
    ASSERT_NE(e, 0u);
    ASSERT_EQ(sg::UnitStatus(e) & 0xF0, 0x90);
    EXPECT_EQ(-(platform::le32s(s->ptr(e + 6)) & ~0xff), 2 * kQ);
}

TEST_F(TransportTest, TempoRecordedInATakeIsOneUndoStepAndOneEventPerChange) {
    SetByte(th::kRecordOptions, kRecAllowTempoChange);
    TransportRecord(0);
    ASSERT_EQ(Byte(th::kRecordMode), 1);
    // Arming may already have made an undo step, so only the steps made after this point are
    // counted.
    int steps_at_record = g_undo_steps;
    // Counts the events with status 0x60 up to the end word. It is also used after the stop, to
    // see that the list still reads through to its end.
    auto tempos = [&] {
        int n = 0;
        sg::Addr l = sg::EventsOfObject(sg::kTableTempo, 0);
        for (sg::Addr e = sg::FirstEventAt(l); !sg::IsEndWord(sg::UnitWord(e)); e = sg::NextEvent(e))
            n += (sg::UnitStatus(e) & 0xF0) == 0x60;
        return n;
    };
    int before = tempos();
    SetTransportTempo(1300000, Bar(2));
    SetTransportTempo(1400000, Bar(3));
    SetTransportTempo(1500000, Bar(4));
    EXPECT_EQ(g_undo_steps - steps_at_record, 1);
    EXPECT_EQ(g_undo_texts.back(), "Tempo Recording");
    EXPECT_EQ(tempos(), before + 3);
    EXPECT_EQ(Word(th::kTempo), 1500000);
    TransportStop(0);
    EXPECT_EQ(tempos(), before + 3) << "the tempo list is back in its table, whole";
}

// ---- Locators -------------------------------------------------------------------------------

TEST_F(TransportTest, PunchWindowFollowsCycleDropAndArming) {
    // The drop locators are set the wrong way round on purpose, left at bar 12 and right at bar
    // 10, to check that the values in force come out ordered.
    SetWord(th::kDropLeftSet, Bar(12));
    SetWord(th::kDropRightSet, Bar(10));
    // With cycle and drop both on, the window is the drop locators. With drop alone it is the
    // normal locators, bars 3 to 5. With cycle alone it starts at the folder's start and stays
    // open. Without arming there is no window, whatever else is set.
    struct Case {
        uint8_t cycle, drop, armed;
        SongPosition in, out;
    } cases[] = {
        {1, 1, 1, Bar(10), Bar(12)},
        {0, 1, 1, Bar(3), Bar(5)},
        {1, 0, 1, 0x870000, kOpenPunchOut}, // the root folder's start: anywhere
        {1, 1, 0, kNoPunchIn, 0},
    };
    for (const Case& c : cases) {
        SetByte(th::kCycleOn, c.cycle);
        SetByte(th::kDropOn, c.drop);
        SetByte(th::kRecordMode, c.armed);
        RecalcLocatorsAndPunch();
        EXPECT_EQ(Word(th::kPunchIn), c.in) << int(c.cycle) << int(c.drop) << int(c.armed);
        EXPECT_EQ(Word(th::kPunchOut), c.out);
    }
    EXPECT_EQ(Word(th::kDropLeft), Bar(10)) << "drop locators in force are ordered";
    EXPECT_EQ(Word(th::kDropRight), Bar(12));
}

TEST_F(TransportTest, LocatorDisplayListHoldsTheCycleJumpSelectedOnlyWithCycle) {
    // Finds the cycle jump in the global tracks list by status 0x10 and first data byte 0; answers
    // 0 if the end word comes first.
    auto jump = [&]() -> sg::Addr {
        sg::Addr l = sg::EventsOfObject(sg::kTableGlobalTracks, 0);
        for (sg::Addr e = sg::FirstEventAt(l); !sg::IsEndWord(sg::UnitWord(e)); e = sg::NextEvent(e))
            if (sg::UnitStatus(e) == 0x10 && sg::UnitData1(e) == 0) return e;
        return 0;
    };
    sg::Addr e = jump();
    ASSERT_NE(e, 0u);
    // The jump lies 41 ticks (10496 units) before the right locator, and its target 40 ticks
    // (10240 units) before the left one.
    EXPECT_EQ(sg::WordPosition(sg::UnitWord(e)), Bar(5) - 10496);
    EXPECT_EQ(platform::le32s(s->ptr(e + 6)), -(Bar(3) - 10240)) << "the jump back to the left locator";
    EXPECT_FALSE(sg::UnitSelected(e));
    RunTransportCommand(15);
    // Looked up again, because switching cycle renews the list and the former address may no
    // longer be this event.
    e = jump();
    ASSERT_NE(e, 0u);
    EXPECT_TRUE(sg::UnitSelected(e));
}

TEST_F(TransportTest, LocatorsFromAFileBeyondTheEndMarksKeepTheListWhole) {
    SetWord(th::kDropLeftSet, 0x7f800000);
    SetWord(th::kDropRightSet, 0x7fffff00);
    SetByte(th::kCycleOn, 1);
    SetByte(th::kDropOn, 1);
    RecalcLocatorsAndPunch();
    int events = 0;
    sg::Addr l = sg::EventsOfObject(sg::kTableGlobalTracks, 0);
    // The walk stops at the first end word. A locator stored unlimited could read as one and cut
    // the list short, so finding all four events shows the positions were held below it.
    for (sg::Addr e = sg::FirstEventAt(l); !sg::IsEndWord(sg::UnitWord(e)); e = sg::NextEvent(e))
        ++events;
    EXPECT_EQ(events, 4);
}

TEST_F(TransportTest, LocatorCommands) {
    // A drop point set with cycle off sets the cycle locator and switches drop on.
    SetWord(th::kSongPosition, Bar(7));
    // Command 505 works on the left point here: the left locator takes the position, bar 7, while
    // the right one stays at bar 5.
    RunTransportCommand(505);
    EXPECT_EQ(Word(th::kLeftSet), Bar(7));
    EXPECT_EQ(Byte(th::kDropOn), 1);
    // Reversed cycle locators stay reversed; LeftLocator and RightLocator answer in order.
    EXPECT_EQ(Word(th::kCycleLeft), Bar(7));
    EXPECT_EQ(Word(th::kCycleRight), Bar(5));
    EXPECT_EQ(LeftLocator(), Bar(5));
    EXPECT_EQ(RightLocator(), Bar(7));
    // Moving by the cycle length stops both at the end: neither reaches the no-position marks.
    SetWord(th::kLeftSet, 0x7e000000);
    // The two lie 0x800000 apart and would move up by that much. The right one stops at
    // kLocatorLimit, and the left one stops that same distance below it, so the cycle keeps its
    // length.
    SetWord(th::kRightSet, 0x7e800000);
    RunTransportCommand(699);
    EXPECT_EQ(Word(th::kRightSet), kLocatorLimit);
    EXPECT_EQ(Word(th::kLeftSet), kLocatorLimit - 0x800000);
    RunTransportCommand(698); // swap
    EXPECT_EQ(Word(th::kLeftSet), kLocatorLimit);
    // The cycle is one bar long and starts half a bar above zero. Moving it back a full bar stops
    // at 0 after half a bar, with the length unchanged.
    SetWord(th::kLeftSet, kBarLen / 2);
    SetWord(th::kRightSet, kBarLen / 2 + kBarLen);
    RunTransportCommand(700);
    EXPECT_EQ(Word(th::kLeftSet), 0);
    EXPECT_EQ(Word(th::kRightSet), kBarLen);
}

TEST_F(TransportTest, RewindAndForwardStepToBarLines) {
    // A position less than a quarter from a bar line counts as being on it. Forward from just
    // inside a quarter before bar 5 goes to bar 6, but from one tick farther off only to bar 5.
    // Commands 12 and 13 step eight bars.
    struct Case {
        int command;
        SongPosition from, to;
    } cases[] = {
        {11, Bar(5), Bar(6)},   {11, Bar(5) - kQ + 256, Bar(6)}, {11, Bar(5) - kQ - 256, Bar(5)},
        {10, Bar(5), Bar(4)},   {10, Bar(5) + kQ - 256, Bar(4)}, {13, Bar(5), Bar(13)},
        {12, Bar(20), Bar(12)},
    };
    for (const Case& c : cases) {
        SetWord(th::kSongPosition, c.from);
        g_fake_now += 600'000;
        RunTransportCommand(c.command);
        EXPECT_EQ(Word(th::kSongPosition), c.to) << c.command << " from " << c.from;
    }
}

TEST_F(TransportTest, HeldTransportButtonStepsByTheMouseDistance) {
    SetWord(th::kSongPosition, Bar(5));
    // The results fit 250 ms less 5 for each unit of distance, never below 50: 4 gives 230 and 8
    // gives 210. The step fits one bar for every 4 units, so 8 moves two bars.
    EXPECT_EQ(RewindForwardHoldRound(11, 4), 230);
    EXPECT_EQ(Word(th::kSongPosition), Bar(6));
    EXPECT_EQ(RewindForwardHoldRound(10, 8), 210);
    EXPECT_EQ(Word(th::kSongPosition), Bar(4));
    EXPECT_EQ(RewindForwardHoldRound(10, 100), 50);
    EXPECT_EQ(Word(th::kSongPosition), Bar(4)) << "a locate before the song's start is ignored";
}

// The press loop polls until release: each round measures the mouse again and lets the updates
// run for as long as the round asks.
TEST_F(TransportTest, AHeldButtonRunsRoundsUntilReleaseAndAQuickOneClicks) {
    static std::vector<int> xs, waits, captures;
    static size_t polls;
    // With the button's left edge at 100 these are distances 4, 4 and 8. The rounds step 1, 1 and
    // 2 bars, from bar 5 to bar 9.
    xs = {104, 104, 108};
    waits.clear();
    captures.clear();
    polls = 0;
    static bool held;
    TransportHookSet& h = TransportHooks();
    h.hold_wait = [] { return held; };
    h.button_held = [] { return polls < xs.size(); };
    // Each read uses up one position, and button_held turns false once all are used. The number of
    // positions therefore sets the number of rounds.
    h.mouse_x = [] { return xs[polls++]; };
    h.capture_mouse = [](bool on) { captures.push_back(on); };
    h.run_updates = [](int ms) { waits.push_back(ms); };
    held = true;
    SetWord(th::kSongPosition, Bar(5));
    EXPECT_EQ(RewindForwardButtonPress(11, 100, 120), 3);
    EXPECT_EQ(Word(th::kSongPosition), Bar(9));
    EXPECT_EQ(waits, (std::vector<int>{230, 230, 210}));
    EXPECT_EQ(captures, (std::vector<int>{1, 0}));
    // Backwards measures from the right edge.
    xs = {112};
    polls = 0;
    EXPECT_EQ(RewindForwardButtonPress(10, 100, 120), 1);
    EXPECT_EQ(Word(th::kSongPosition), Bar(7));
    held = false;
    xs = {};
    EXPECT_EQ(RewindForwardButtonPress(11, 100, 120), 0);
    EXPECT_EQ(Word(th::kSongPosition), Bar(8)) << "a click goes to the next bar";
    // Two held presses made a capture and a release each. The quick click must add none, so the
    // count stays at 4.
    EXPECT_EQ(captures.size(), 4u);
}

TEST_F(TransportTest, TheJogWheelInScrubHoldStepsTheEditor) {
    static std::vector<int> commands;
    commands.clear();
    TransportHooks().editor_command = [](int c) { return commands.push_back(c), 1; };
    Transport().scrub_hold = true;
    SetWord(th::kSongPosition, Bar(5));
    // The sign alone chooses between commands 1010 and 1011. Three steps back still give one
    // command, and the song position stays where it is.
    JogWheelStep(-3);
    JogWheelStep(2);
    EXPECT_EQ(commands, (std::vector<int>{1010, 1011}));
    EXPECT_EQ(Word(th::kSongPosition), Bar(5));
}

TEST_F(TransportTest, ReturnButtonGoesToTheBarStartThenAsASecondStop) {
    SetWord(th::kSongPosition, Bar(5) + 3000);
    TransportReturnButton();
    EXPECT_EQ(Word(th::kSongPosition), Bar(5));
    // The position is already on a bar line, so the button now acts like Stop pressed while
    // stopped: with cycle off, back to bar 1.
    TransportReturnButton();
    EXPECT_EQ(Word(th::kSongPosition), kBar1);
}

// ---- Shuttle, scrub, tempo ------------------------------------------------------------------

TEST_F(TransportTest, ShuttleSpeedsAndSteps) {
    // Seven presses on purpose: the speed stops at 6.
    for (int i = 0; i < 7; ++i)
        RunTransportCommand(1011);
    EXPECT_EQ(Transport().shuttle_speed, 6);
    SetWord(th::kSongPosition, Bar(5));
    ShuttleStep();
    EXPECT_EQ(Word(th::kSongPosition), Bar(5) + 18 * kUnitsPerSixteenth);
    g_fake_now += 10'000;
    ShuttleStep();
    EXPECT_EQ(Word(th::kSongPosition), Bar(5) + 18 * kUnitsPerSixteenth) << "at most every 50 ms";
    // A press against the running direction brakes first. Speed 5 falls to 2 and -5 to -2, so the
    // direction does not turn at once.
    Transport().shuttle_speed = 5;
    RunTransportCommand(1010);
    EXPECT_EQ(Transport().shuttle_speed, 2);
    Transport().shuttle_speed = -5;
    RunTransportCommand(1011);
    EXPECT_EQ(Transport().shuttle_speed, -2);
    EXPECT_EQ(RunTransportCommand(1010, true), 1);
}

TEST_F(TransportTest, ShuttleSwitchesCycleOffAndBackOn) {
    RunTransportCommand(15);
    RunTransportCommand(1011);
    // Long enough to pass the 50 ms limit between two steps.
    g_fake_now += 60'000;
    ShuttleStep();
    EXPECT_EQ(Byte(th::kCycleOn), 0);
    ShuttleStop();
    EXPECT_EQ(Byte(th::kCycleOn), 1);
}

TEST_F(TransportTest, ScrubByMidiValueStepsByThirtyTicks) {
    SetWord(th::kSongPosition, Bar(5));
    // The remote value is relative: 127 steps back by one and 1 steps forward by one, 30 ticks or
    // 7680 units each. One step back and two forward end 7680 units above bar 5.
    Transport().scrub_remote_value = 127;
    RunTransportCommand(494);
    EXPECT_EQ(Transport().scrub_position, Bar(5) - 7680);
    Transport().scrub_remote_value = 1;
    RunTransportCommand(494);
    RunTransportCommand(494);
    EXPECT_EQ(Transport().scrub_position, Bar(5) + 7680);
    EXPECT_TRUE(Transport().scrubbing);
    // The scrub keeps a position of its own; ending it writes that position to the song and gives
    // up the song lock, which the last check counts.
    ScrubFullEnd();
    EXPECT_FALSE(Transport().scrubbing);
    EXPECT_EQ(Word(th::kSongPosition), Bar(5) + 7680);
    EXPECT_EQ(Byte(th::kPlaying), 0) << "back to the play state before the scrub";
    EXPECT_EQ(sg::SongLockCount(), 0);
}

TEST_F(TransportTest, HeldScrubKeyKeepsOneScrubUntil750MsAfterTheLastRepeat) {
    SetWord(th::kSongPosition, Bar(5));
    for (int i = 0; i < 5; ++i) {
        RunTransportCommand(19);
        ScrubKeyEvent();
        g_fake_now += 100'000;
    }
    EXPECT_TRUE(Transport().scrubbing);
    // The loop ends 100 ms after the last key event. 600 more make 700, still within the limit,
    // and the next 200 go past it.
    Ms(600);
    EXPECT_TRUE(Transport().scrubbing);
    Ms(200);
    EXPECT_FALSE(Transport().scrubbing);
}

TEST_F(TransportTest, ScrubHoldModeAnswersAndPausesOrStops) {
    // A question by the 0x200 bit: the answer is the hold mode in force, 0 for none, 1 for paused
    // and 2 for stopped.
    EXPECT_EQ(ScrubHoldMode(0x200), 0);
    RunTransportCommand(3);
    ScrubHoldMode(1); // pauses
    EXPECT_EQ(Byte(th::kPaused), 1);
    EXPECT_EQ(ScrubHoldMode(0x200), 1);
    ScrubHoldMode(2); // stops and holds
    EXPECT_EQ(Byte(th::kPaused), 0);
    EXPECT_EQ(ScrubHoldMode(0x200), 2);
    SetWord(th::kSongPosition, Bar(5));
    JogWheelStep(1);
    EXPECT_EQ(Word(th::kSongPosition), Bar(5)) << "the jog wheel steps the editor instead";
    ScrubHoldMode(0);
    EXPECT_EQ(ScrubHoldMode(0x200), 0);
}

TEST_F(TransportTest, RightButtonTempoLastsTwoSecondsAndLeavesTheList) {
    TempoValue before = Word(th::kTempo);
    sg::Addr list = sg::EventsOfObject(sg::kTableTempo, 0);
    // A copy of the whole tempo list, to be compared byte for byte once the borrowed tempo has run
    // out.
    std::vector<uint8_t> image(s->ptr(list), s->ptr(list) + sg::EventListBytes(list));
    // Stands for the right button. With it the tempo is only borrowed for a while, so it is
    // cleared straight after the call.
    g_modifiers = 32;
    SetTransportTempo(1800000, Bar(3));
    g_modifiers = 0;
    EXPECT_EQ(Word(th::kTempo), 1800000);
    // The two waits enclose the limit: at 1990 ms the tempo still holds, at 2010 ms it is gone.
    Ms(1990);
    EXPECT_EQ(Word(th::kTempo), 1800000);
    Ms(20);
    EXPECT_EQ(Word(th::kTempo), before);
    // The address is asked for again, since a list may move in the song's memory.
    list = sg::EventsOfObject(sg::kTableTempo, 0);
    EXPECT_EQ(std::vector<uint8_t>(s->ptr(list), s->ptr(list) + image.size()), image);
}

TEST_F(TransportTest, TempoFieldSetsTheFirstTempoEvent) {
    // While stopped, the given position does not matter: the first tempo event is changed and none
    // is added at bar 3.
    SetTransportTempo(1000000, Bar(3));
    EXPECT_EQ(Word(th::kTempo), 1000000);
    sg::Addr l = sg::EventsOfObject(sg::kTableTempo, 0);
    sg::Addr first = sg::FirstEventAt(l);
    ASSERT_EQ(sg::UnitStatus(first) & 0xF0, 0x60);
    // The tempo value is at byte 12 of the event; the top bit is not part of it.
    EXPECT_EQ(platform::le32(s->ptr(first + 12)) & 0x7fffffffu, 1000000u);
    EXPECT_TRUE(app::AlertTestLog().empty()) << "one tempo: no question";
}

TEST_F(TransportTest, PendingSignatureOnlyWhenStopped) {
    mizar::score::ResetSignatureList(); // as every new song's list starts
    SetByte(th::kPendingNumerator, 3);
    // Stored as a power of two: 2 stands for quarters, so with the numerator above this is 3/4 and
    // a bar lasts three quarters.
    SetByte(th::kPendingDenominator, 2);
    SetByte(th::kPendingFormat, 9);
    SetWord(th::kSongPosition, Bar(5) + 5000);
    SetByte(th::kPlaying, 1);
    app::AlertTestAnswers({1});
    // While playing the call is refused with an alert and the old numerator 4 stays.
    EXPECT_FALSE(ApplyPendingSignature());
    EXPECT_EQ(Byte(th::kSignatureNumerator), 4);
    SetByte(th::kPlaying, 0);
    EXPECT_TRUE(ApplyPendingSignature());
    EXPECT_EQ(Byte(th::kSignatureNumerator), 3);
    EXPECT_EQ(Byte(th::kDisplayFormat), 9);
    // Bar(6) still counts in 4/4 and lies four quarters after bar 5. In the new 3/4 grid that
    // falls into the second bar, which starts after three quarters.
    sg::SignatureGrid g = sg::SignatureGridAt(s, Bar(6));
    EXPECT_EQ(g.bar_length, 3 * kQ);
    EXPECT_EQ(g.bar_start, Bar(5) + 3 * kQ) << "the signature starts at the bar the position lies in";
}

TEST_F(TransportTest, PauseDuringAnAudioRecordingRestartsTheRecording) {
    int32_t audio = Make(environment::kEnvTypeAudio);
    platform::put_le16(Obj(audio) + 142, 3);
    // One bit for each armed channel. Bit 3 must be set to match the channel number 3 in the audio
    // object, otherwise arming is refused.
    mizar::audio::SongTransport().armed_channels = 1u << 3;
    platform::put_le16(s->ptr(sg::FolderTrackRecordOf(root, 1) + sg::trk::kObject), uint16_t(audio));
    TransportRecord(0);
    ASSERT_EQ(Byte(th::kAudioRecording), 1);
    EXPECT_EQ(mizar::audio::SongTransport().recording_channel, 3);
    // Bar 4 is where the pause cuts the recording. The end kept for the first part must be this
    // position, although a new recording starts in the same command.
    SetWord(th::kSongPosition, Bar(4));
    RunTransportCommand(4);
    EXPECT_EQ(Byte(th::kAudioRecording), 1) << "recording again";
    EXPECT_EQ(Byte(th::kRecordMode), 1);
    EXPECT_EQ(mizar::audio::SongTransport().record_end, Bar(4))
        << "the first recording ended where it paused";
}

TEST_F(TransportTest, JogStepsApartMoveToTheNextBarLine) {
    SetWord(th::kSongPosition, Bar(5) + 1000);
    // One step forward from inside bar 5 reaches the next line, bar 6. The 500 ms before the step
    // back make it a separate one, not part of a fast turn.
    JogWheelStep(1);
    EXPECT_EQ(Word(th::kSongPosition), Bar(6));
    g_fake_now += 500'000;
    JogWheelStep(-1);
    EXPECT_EQ(Word(th::kSongPosition), Bar(5));
}

// ---- Through the Capture port ---------------------------------------------------------------

class TransportPortTest : public TransportTest {
protected:
    void SetUp() override {
        TransportTest::SetUp();
        OpenMidiPorts();
        // Opening the ports starts the engine thread's timer. It is stopped so that the ticks come
        // only from Run and no second thread races the fake clock.
        StopRealtimeTimer();
        InstallPlaybackFeed();
        SetByte(songhdr::kSyncOptions, 1); // no MIDI clock
        // Throws away what opening the ports sent, so the first capture of a test holds only its
        // own output.
        platform::MidiCaptureTake();
    }
    // One captured message with the fake time at which it was taken out, exact to a millisecond.
    struct Got {
        uint64_t at;
        std::vector<uint8_t> bytes;
    };
    // Runs the engine tick and the notice pass once a millisecond.
    std::vector<Got> Run(int ms) {
        std::vector<Got> got;
        // The order within a millisecond is fixed: time moves, the engine ticks, the notice pass
        // does deferred work, and then the output is collected. What either of the two sends is
        // stamped with that same millisecond.
        for (int i = 0; i < ms; ++i) {
            g_fake_now += 1000;
            RunEngineTick();
            TransportNoticePass();
            for (auto& m : platform::MidiCaptureTake())
                got.push_back({g_fake_now, m.bytes});
        }
        return got;
    }
};

TEST_F(TransportPortTest, SecondStopWithin500MsSendsTheControllerResets) {
    g_fake_now += 600'000;
    RunTransportCommand(5);
    Run(5);
    // With the 5 ms already run the two presses are 105 ms apart, well inside the limit.
    // Controller 121 is the MIDI message that resets all controllers.
    g_fake_now += 100'000;
    RunTransportCommand(5);
    auto got = Run(5);
    bool reset = false;
    for (auto& g : got)
        reset |= g.bytes.size() == 3 && (g.bytes[0] & 0xF0) == 0xB0 && g.bytes[1] == 121;
    EXPECT_TRUE(reset) << got.size();
}

TEST_F(TransportPortTest, ALocateWhilePlayingPauses200MsAndLeavesNoNoteHanging) {
    int32_t n = Sequence();
    // Four bars long, so it is still sounding when the locate comes after 20 ms; the note in bar 9
    // shows when playing resumes.
    Note(n, kBar1, 60, 4 * kBarLen);
    Note(n, Bar(9), 64, kQ);
    sg::SetSequenceLengthDefault(n, 12 * kBarLen);
    sg::UpdateLaunchLengths(root);
    RunTransportCommand(3);
    auto first = Run(20);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first[0].bytes, (std::vector<uint8_t>{0x90, 60, 100}));
    uint64_t located = g_fake_now;
    LocateWithPause(Bar(9), 0);
    auto got = Run(400);
    bool released = false;
    uint64_t new_note = 0;
    for (auto& g : got) {
        // A release may be sent as a note-on with velocity 0 or as a note-off. It counts only if
        // it comes before the new note.
        if (g.bytes == std::vector<uint8_t>{0x90, 60, 0} || g.bytes == std::vector<uint8_t>{0x80, 60, 0})
            released = released || !new_note;
        if (g.bytes == std::vector<uint8_t>{0x90, 64, 100} && !new_note) new_note = g.at;
    }
    EXPECT_TRUE(released) << "the sounding note ends before the song moves on";
    ASSERT_NE(new_note, 0u);
    EXPECT_NEAR(double(new_note - located), 200'000.0, 5'000.0);
}

TEST_F(TransportPortTest, WaitForNoteStartsAtTheFirstNoteIntoTheLoopback) {
    int32_t seq_in = Make(environment::kEnvTypeSequencerInput);
    int32_t input = Make(environment::kEnvTypePhysicalInput);
    // Wires the physical input to the sequencer input; the injected note has to travel this way to
    // start the song.
    SetCable(input, 0, int16_t(seq_in));
    SetByte(th::kCountIn, 0xFF);
    SetWord(th::kSongPosition, Bar(5) + 1000);
    TransportRecord(0);
    EXPECT_EQ(Word(th::kSongPosition), Bar(5)) << "the beat below";
    Run(30);
    EXPECT_EQ(Byte(th::kPlaying), 0);
    const uint8_t note[3] = {0x90, 60, 90};
    platform::MidiLoopbackInject(note, 3);
    // The driver works in real time, apart from the fake clock, so the test waits until the
    // message has gone through before it runs ticks.
    ASSERT_TRUE(platform::MidiDriverIdle(2000));
    Run(3);
    EXPECT_EQ(Byte(th::kPlaying), 1);
    EXPECT_EQ(Byte(th::kRecordMode), 1);
}

TEST_F(TransportPortTest, ASlavedSongSendsPlayAndStopAsMachineControl) {
    SetByte(songhdr::kSyncOptions, 0x04 | 1); // an MMC target, no MIDI clock
    // These values are global and not reset by the fixture, so the old port is kept and put back
    // at the end.
    int saved = InternalOutputPort();
    InternalOutputPort() = kCaptureOut;
    Mmc().device_id = 0x10;
    StartRealtimeTimer(); // the GUI's machine control goes through the engine thread
    RunTransportCommand(3);
    EXPECT_EQ(Byte(th::kPlaying), 0) << "the external machine starts the song";
    g_fake_now += 600'000;
    RunTransportCommand(5);
    std::vector<std::vector<uint8_t>> transport;
    // In a machine control message byte 3 is 0x06 and byte 4 the command: 0x01 is stop and 0x03
    // deferred play.
    auto stopped = [&] { return !transport.empty() && transport.back()[4] == 0x01; };
    // The engine thread sends in real time, so this polls every 2 ms for up to about a second and
    // ends early once the stop has arrived.
    for (int i = 0; i < 500 && !stopped(); ++i) {
        for (auto& m : platform::MidiCaptureTake())
            if (m.bytes.size() == 6 && m.bytes[0] == 0xF0 && m.bytes[3] == 0x06) transport.push_back(m.bytes);
        if (!stopped()) platform::SleepMicroseconds(2000);
    }
    // Timer, port and device number are put back before the fatal check, so a failure does not
    // leave them changed for later tests.
    StopRealtimeTimer();
    InternalOutputPort() = saved;
    Mmc().device_id = 0x7F;
    ASSERT_TRUE(stopped());
    EXPECT_EQ(transport[0][4], 0x03) << "deferred play";
}

} // namespace
