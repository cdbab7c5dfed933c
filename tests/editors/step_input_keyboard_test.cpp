// Step input from the keyboard window: pitch classes against the reference note, the step of
// each note value with dotted groups and triplets, bar 1 as the earliest entry, chords, stepping
// and erasing, the piano's keys, the key commands, played notes and the window's picture.
#include "arrange_fixture.h"

#include <filesystem>

#include "editors/editor_midi_input.h"
#include "editors/step_input_keyboard.h"
#include "midiengine/midi_input.h"
#include "platform/gui/paint.h"
#include "song/events.h"
#include "viewengine/command_catalogue.h"

using namespace arrangetest;
using namespace mizar;
using namespace mizar::editors;

namespace {

// Enters notes into an empty sequence through the step keyboard's functions, its window, the input
// monitor and the Loopback port, then reads them back as ticks from bar 1. SetUp resets the shared
// keyboard and input state, creates the sequence and makes it the target. The song position in the
// header serves as the cursor: At sets it, entries move it on and Ticks reads it. Notes turns the
// event list into Seen values that the tests compare. kTick converts between ticks and song
// positions, which count 256 to a tick.
constexpr int32_t kTick = 256;

class StepKeyboardTest : public ArrangeTest {
protected:
    void SetUp() override {
        ArrangeTest::SetUp();
        InstallStepInputWindow();
        ResetStepKeyboard();
        ResetStepInput();
        seq = song::CreateNamedSequence(" Steps");
        ASSERT_GT(seq, 0);
        // With the folder bit cleared the object is a plain sequence that can take notes.
        song->ptr(song::SequenceByNumber(seq))[song::seq::kFolderByte] &= uint8_t(~song::seq::kFolderBit);
        // Has to come after ResetStepKeyboard, which drops the target: a test below resets again
        // and can then enter nothing.
        StepKeyboard().target_override = seq;
        At(0);
    }
    void TearDown() override {
        midi::InputMonitorTake(midi::kTakeEmpty, nullptr);
        ArrangeTest::TearDown();
    }
    void At(int32_t ticks) {
        song::SetHeaderU32(song, song::hdr::kSongPosition, uint32_t(song::ev::kBar1 + ticks * kTick));
    }
    int32_t Ticks() {
        return (int32_t(song::HeaderU32(song, song::hdr::kSongPosition)) - song::ev::kBar1) / kTick;
    }
    struct Seen {
        int32_t ticks, length;
        int note;
        bool operator==(const Seen&) const = default;
        // GoogleTest finds this by argument-dependent lookup and uses it in failure messages; a
        // note at 0 of length 712 and key 60 prints as 0+712:60.
        friend void PrintTo(const Seen& s, std::ostream* os) {
            *os << s.ticks << "+" << s.length << ":" << s.note;
        }
    };
    // Walks the list in its stored order and keeps only units with status 0x9n. The divisions cut
    // off fractions of a tick, so a length of 712.8 ticks reads as 712.
    std::vector<Seen> Notes() {
        std::vector<Seen> out;
        for (song::Addr e = song::FirstEventOfSequence(seq); e && !song::EventListEndsAt(e);
             e = song::NextEvent(e))
            if ((song::UnitStatus(e) & 0xF0) == 0x90)
                out.push_back({(song::WordPosition(song::UnitWord(e)) - song::ev::kBar1) / kTick,
                               song::GetEventLength(e) / kTick, song::UnitData1(e)});
        return out;
    }
    int32_t seq = 0;
};

TEST_F(StepKeyboardTest, PitchClassesLandAroundTheReferenceNote) {
    struct Case {
        int reference, accidental, pitch_class, note;
    };
    // The accidental is added first, then the nearest note of that pitch class is taken: 11 with
    // +1 becomes class 0, and 60 is 4 away from 64 while 72 is 8 away. At the ends of the range
    // the nearest note can fall outside and the other octave is used: class 0 near 127 would be
    // 132, so 120 results, and class 10 near 3 would be -2, so 10 results.
    for (const Case& c :
         {Case{64, 0, 7, 67}, Case{64, 0, 0, 60}, Case{64, -1, 11, 70}, Case{29, 0, 0, 24},
          Case{64, 1, 11, 60}, Case{127, 0, 0, 120}, Case{127, 0, 5, 125}, Case{3, 0, 10, 10}})
        EXPECT_EQ(StepNoteOfPitchClass(c.reference, c.accidental, c.pitch_class), c.note)
            << c.reference << " " << c.accidental << " " << c.pitch_class;
    // Octave commands keep the reference inside 0..127.
    StepSetOctave(0);
    EXPECT_EQ(StepKeyboard().reference, 29);
    // Command 960 lowers the reference and 963 raises it; repeated calls stop at 0 and 127 instead
    // of wrapping.
    for (int i = 0; i < 3; ++i)
        StepKeyboardCommand(960);
    EXPECT_EQ(StepKeyboard().reference, 0);
    for (int i = 0; i < 8; ++i)
        StepKeyboardCommand(963);
    EXPECT_EQ(StepKeyboard().reference, 127);
}

TEST_F(StepKeyboardTest, NoteValuesDottedGroupsAndTripletsStepTheSongPosition) {
    EXPECT_TRUE(StepKeyboardCommand(927)); // " 1/128 note"
    EXPECT_EQ(StepLength(), 20 * kTick);
    StepKeyboardCommand(923); // eighths
    StepToggleDotted();
    // An eighth is 480 ticks, so dotted it steps 720. The next note steps 240 and completes a
    // quarter of 960. The group then ends by itself: the third note steps a plain 480, from 960 to
    // 1440.
    StepInsertNote(0);
    EXPECT_EQ(Ticks(), 720);
    StepInsertNote(2);
    EXPECT_EQ(Ticks(), 960) << "the dotted group's second note is a sixteenth";
    StepInsertNote(4);
    EXPECT_EQ(Ticks(), 1440);
    StepToggleTriplets();
    // Three triplet eighths share 960 ticks, 320 each, and so start at 1440, 1760 and 2080. The
    // triplet mode also ends with its group, which is why the rest further down steps 480 again.
    for (int i = 0; i < 3; ++i)
        StepInsertNote(5);
    EXPECT_EQ(Ticks(), 1440 + 960);
    const std::vector<Seen> notes = Notes();
    ASSERT_EQ(notes.size(), 6u);
    // 99 % of 720 is 712.8, cut to 712; the sixteenth's 240 gives 237 in the same way.
    EXPECT_EQ(notes[0], (Seen{0, 712, 60})) << "99 % of the step";
    EXPECT_EQ(notes[1], (Seen{720, 237, 62}));
    EXPECT_EQ(notes[3].ticks, 1440);
    EXPECT_EQ(notes[4].ticks, 1760);
    EXPECT_EQ(notes[5].ticks, 2080);
    // A rest steps without a note.
    StepInsertNote(kStepRest);
    EXPECT_EQ(Ticks(), 2400 + 480);
    EXPECT_EQ(Notes().size(), 6u);
}

TEST_F(StepKeyboardTest, APositionBeforeBarOneEntersAtBarOne) {
    // One quarter before bar 1. The note is moved up to tick 0, and the step of 240 counts from
    // there, not from the old position.
    song::SetHeaderU32(song, song::hdr::kSongPosition, uint32_t(song::ev::kBar1 - 960 * kTick));
    ASSERT_TRUE(StepInsertNote(0));
    EXPECT_EQ(Notes()[0].ticks, 0);
    EXPECT_EQ(Ticks(), 240);
    ResetStepKeyboard();
    EXPECT_FALSE(StepInsertNote(0)) << "without a target nothing is entered";
}

TEST_F(StepKeyboardTest, AChordStartsTogetherAndTheNextEntryFollowsIt) {
    At(960);
    StepToggleChord();
    for (int k : {0, 4, 7})
        StepInsertNote(k);
    EXPECT_EQ(Ticks(), 960) << "the position stays while the chord is open";
    // Closing the chord moves the position by the note length of 237, not by the step of 240, so
    // the next entry starts at 1197.
    StepToggleChord();
    EXPECT_EQ(Ticks(), 960 + 237);
    EXPECT_EQ(Notes(), (std::vector<Seen>{{960, 237, 60}, {960, 237, 64}, {960, 237, 67}}));
    int selected = 0;
    for (song::Addr e = song::FirstEventOfSequence(seq); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e))
        selected += song::UnitSelected(e);
    EXPECT_EQ(selected, 3) << "the chord's notes stay selected together";
    // From a reference of 67 the nearest C would be 72, so getting 60 shows that the reference did
    // not stay on the chord's last note.
    StepInsertNote(0);
    EXPECT_EQ(Notes().back(), (Seen{960 + 237, 237, 60})) << "back at the chord's first note";
}

TEST_F(StepKeyboardTest, SteppingFindsNotesAndEraseTakesTheLastEntry) {
    StepInsertNote(0);
    StepInsertNote(2);
    EXPECT_EQ(Ticks(), 480);
    ASSERT_TRUE(StepEditCommand(0));
    EXPECT_EQ(Ticks(), 240) << "erase goes back to the erased note";
    EXPECT_EQ(Notes().size(), 1u);
    view::UndoTrimForMemory();
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(Notes().size(), 2u) << "undo brings it back";
    // The notes lie at 0 and 240. From 600 the nearer one is 360 ticks back, more than the step of
    // 240, so the position goes to 360; from there the note is only 120 away and is taken instead
    // of a full step.
    At(600);
    StepEditCommand(1);
    EXPECT_EQ(Ticks(), 360) << "a step back when no note lies closer";
    StepEditCommand(1);
    EXPECT_EQ(Ticks(), 240) << "to the note that lies closer than a step";
    At(100);
    StepEditCommand(2);
    EXPECT_EQ(Ticks(), 240) << "forward to the next note";
}

TEST_F(StepKeyboardTest, ThePianoGivesKeysAndAVelocityOfAtLeastOne) {
    int velocity = 0;
    // An octave is 84 pixels wide, which gives its seven white keys 12 each. At x 9 the black key
    // 37 covers the upper part and the white key 36 lies below it. The last column is 587, key
    // 119; rows run from 0 to 43, so y 44 misses.
    EXPECT_EQ(StepPianoKeyAt(0, 40, &velocity), 36);
    EXPECT_EQ(StepPianoKeyAt(9, 10, &velocity), 37) << "black keys first in the upper part";
    EXPECT_EQ(StepPianoKeyAt(9, 35, &velocity), 36);
    EXPECT_EQ(StepPianoKeyAt(84 * 6 + 83, 43, &velocity), 36 + 72 + 11);
    EXPECT_EQ(StepPianoKeyAt(5, 0, &velocity), 36);
    EXPECT_EQ(velocity, 1) << "the top edge is no note-off";
    EXPECT_EQ(StepPianoKeyAt(-1, 10, &velocity), -1);
    EXPECT_EQ(StepPianoKeyAt(5, 44, &velocity), -1);
}

TEST_F(StepKeyboardTest, TheWindowEntersPlayedNotesAndKeyCommandsRunItsActions) {
    app::WindowRecord* r = view::OpenWindowOfType(kStepInputWindowType, -1);
    ASSERT_NE(r, nullptr);
    Pump();
    EXPECT_TRUE(StepInputWindowOpen());
    midi::InitMidiRings();
    for (uint8_t k : {60, 67}) {
        // In these six-byte events the velocity is byte 4 and the key byte 5, the reverse of their
        // order in a MIDI message.
        uint8_t on[6] = {0x90, 0, 0, 0, 100, k}, off[6] = {0x80, 0, 0, 0, 0, k};
        midi::InputMonitorPut(on, 1);
        midi::InputMonitorPut(off, 1);
    }
    EditorMidiInput();
    EXPECT_EQ(Notes(), (std::vector<Seen>{{0, 237, 60}, {240, 237, 67}}));
    // The group's key commands reach the same actions through the catalogue.
    const view::CommandGroup* group = nullptr;
    for (const view::CommandGroup& g : view::g_catalogue_groups)
        if (g.type == kStepInputWindowType) group = &g;
    ASSERT_NE(group, nullptr);
    // Calls the handler with the parameter stored beside it, so the command's catalogue entry is
    // tested along with the action.
    for (int i = 0; i < group->count; ++i)
        if (group->commands[i].number == 922) group->commands[i].handler(group->commands[i].parameter);
    EXPECT_EQ(StepLength(), 960 * kTick);
    // A click on the first velocity button and on the piano.
    uint8_t* c = static_cast<uint8_t*>(r->content);
    StepInputWindowClick(c, 4 + 40 + 8 * 24 + 24 + 24 + 2, 6, false);
    EXPECT_EQ(StepKeyboard().velocity, 16);
    // Seven octaves of 84 pixels end at 588, so this click lands 10 pixels right of the keys, on
    // the channel field.
    StepInputWindowClick(c, StepPianoLeft() + 7 * 84 + 10, StepPianoTop() + 20, false);
    EXPECT_EQ(StepKeyboard().channel, 1) << "the channel field steps";
    gui::InvalidateRect(r->window, nullptr, false);
    gui::UpdateWindow(r->window);
    Pump();
    const std::string out = test::TestBinaryDir() + "/test-output/";
    std::filesystem::create_directories(out);
    ASSERT_TRUE(gui::GrabWindowToPng(r->window, out + "step_input_keyboard.png"));
}

} // namespace

#include "midiengine/engine_lifecycle.h"
#include "midiengine/realtime_thread.h"
#include "platform/core/clock.h"
#include "platform/midi/midi_ports.h"
#include "song/model_state.h"

namespace {

// Notes played into the Loopback port reach the window through the MIDI input like any others.
TEST_F(StepKeyboardTest, NotesPlayedIntoTheLoopbackPortAreEntered) {
    app::WindowRecord* r = view::OpenWindowOfType(kStepInputWindowType, -1);
    ASSERT_NE(r, nullptr);
    Pump();
    ASSERT_TRUE(StepInputWindowOpen());
    // The engine gets its song pointers before the ports are opened and the timer is started, so
    // it has a song by the time input arrives.
    song::SetEngineSongPointers(song);
    midi::OpenMidiPorts();
    if (!midi::RealtimeTimerRunning()) midi::StartRealtimeTimer();
    ASSERT_TRUE(midi::RealtimeTimerRunning());
    // Plain MIDI bytes this time, with the key before the velocity.
    const uint8_t notes[] = {0x90, 62, 90, 0x80, 62, 0, 0x90, 65, 90, 0x80, 65, 0};
    platform::MidiLoopbackInject(notes, sizeof notes);
    const uint64_t until = platform::MicrosecondsNow() + 3000000;
    // The input arrives through the timer, so the test has to poll: each round hands what has come
    // in to the window, until two notes are entered or 3 seconds are over.
    while (StepKeyboard().entered < 2 && platform::MicrosecondsNow() < until) {
        EditorMidiInput();
        platform::SleepMilliseconds(5);
    }
    midi::StopRealtimeTimer();
    EXPECT_EQ(StepKeyboard().entered, 2);
    std::vector<int> keys;
    for (const Seen& n : Notes())
        keys.push_back(n.note);
    EXPECT_EQ(keys, (std::vector<int>{62, 65}));
}

} // namespace
