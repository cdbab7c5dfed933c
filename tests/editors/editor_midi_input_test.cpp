// MIDI input into the event list: a chord in step input advances once after the last key is let
// go, the sustain pedal gives a rest, "MIDI In sets values" changes the selected notes in one
// undo step, and the object list learns the Roland checksum.
#include "arrange_fixture.h"

#include "editors/editor_link.h"
#include "editors/editor_midi_input.h"
#include "editors/event_edit.h"
#include "editors/event_list_window.h"
#include "environment/env_objects.h"
#include "midiengine/midi_input.h"
#include "song/events.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/undo.h"

using namespace arrangetest;
using namespace mizar;
using namespace mizar::editors;

namespace {

// In puts events into the engine's monitor, and nothing reaches the sequence until EditorMidiInput
// takes them out for a list. The step position is the song position in the header, which is why
// the tests read it there.
class EditorMidiInputTest : public ArrangeTest {
protected:
    void SetUp() override {
        ArrangeTest::SetUp();
        InstallEventListWindow();
        ResetStepInput();
        ResetEventEdits();
        midi::InitMidiRings();
        seq = song::CreateNamedSequence(" Steps");
        ASSERT_GT(seq, 0);
        song->ptr(song::SequenceByNumber(seq))[song::seq::kFolderByte] &= uint8_t(~song::seq::kFolderBit);
        app::WindowRecord* r = view::OpenWindowOfType(8321, seq);
        ASSERT_NE(r, nullptr);
        list = static_cast<uint8_t*>(r->content);
        Pump();
        // The link byte is assigned whole and after the pump, so MIDI In is the only link on,
        // whatever opening the window had set.
        list[view::content::kLinks] = link::kMidiIn;
        song::SetHeaderU32(song, song::hdr::kSongPosition, uint32_t(song::ev::kBar1));
    }
    void TearDown() override {
        // The monitor outlives the test, so events not read yet would be taken as input by the
        // next one.
        midi::InputMonitorTake(midi::kTakeEmpty, nullptr);
        ArrangeTest::TearDown();
    }
    // A short event as the engine's monitor carries it.
    static void In(uint8_t status, uint8_t data1, uint8_t value) {
        uint8_t u[6] = {status, 0, 0, 0, value, data1};
        midi::InputMonitorPut(u, 1);
    }
    int32_t Position() { return int32_t(song::HeaderU32(song, song::hdr::kSongPosition)); }
    std::vector<std::pair<int32_t, int>> Notes() {
        std::vector<std::pair<int32_t, int>> out;
        for (song::Addr e = song::FirstEventOfSequence(seq); e && !song::EventListEndsAt(e);
             e = song::NextEvent(e))
            if ((song::UnitStatus(e) & 0xF0) == 0x90)
                out.push_back({int32_t(song::UnitWord(e) & 0x7fffff00u), song::UnitData1(e)});
        return out;
    }
    int32_t seq = 0;
    uint8_t* list = nullptr;
};

TEST_F(EditorMidiInputTest, AChordAdvancesOnceAfterTheLastReleaseAndTheSustainPedalRests) {
    const int32_t step = kDefaultStepTicks * 256, b = song::ev::kBar1;
    for (uint8_t k : {60, 64, 67})
        In(0x90, k, 100);
    // Three keys go down and two come up before the first read, so one key still holds the chord.
    // All three notes are stored at the position where they were struck, since the step waits for
    // the last release.
    In(0x80, 60, 0);
    In(0x90, 64, 0); // a note-on without velocity lets go too
    EditorMidiInput(list);
    EXPECT_EQ(Position(), b) << "a key still down";
    EXPECT_EQ(StepInput().held, 1);
    In(0x80, 67, 0);
    EditorMidiInput(list);
    EXPECT_EQ(Position(), b + step) << "one step after the last release";
    EXPECT_EQ(Notes(), (std::vector<std::pair<int32_t, int>>{{b, 60}, {b, 64}, {b, 67}}));
    // The pedal moves the position on from one step to two without storing a note, so the 72 lands
    // at b + 2 * step and its release leads to b + 3 * step. Letting the pedal go adds no further
    // step.
    In(0xB0, 64, 127); // the pedal: a rest
    In(0xB0, 64, 0);
    In(0x90, 72, 90);
    In(0x80, 72, 0);
    EditorMidiInput(list);
    EXPECT_EQ(Position(), b + 3 * step);
    EXPECT_EQ(Notes().back(), std::make_pair(b + 2 * step, 72));
    // A stray release with nothing held only resets.
    In(0x80, 10, 0);
    EditorMidiInput(list);
    EXPECT_EQ(Position(), b + 3 * step);
}

TEST_F(EditorMidiInputTest, HeldNotesSaturateAndAFolderTakesNoInput) {
    // The count goes by note-ons and not by distinct keys, since 300 of them share 128 pitches. A
    // one-byte count without the stop would wrap to 300 - 256 = 44, and the chord would seem let
    // go too early.
    for (int k = 0; k < 300; ++k)
        StepInputEvent(seq, 0x90, uint8_t(k & 0x7F), 100);
    EXPECT_EQ(StepInput().held, 255) << "saturates at 255";
    // As a folder the sequence refuses the note, and the refusal also clears the count of held
    // keys left at 255.
    song->ptr(song::SequenceByNumber(seq))[song::seq::kFolderByte] |= song::seq::kFolderBit;
    EXPECT_FALSE(StepInputEvent(seq, 0x90, 60, 100));
    EXPECT_EQ(StepInput().held, 0);
}

TEST_F(EditorMidiInputTest, MidiInSetsValuesOfTheSelectedNotesInOneUndoStep) {
    for (uint8_t k : {60, 62}) {
        uint8_t image[12] = {};
        platform::put_le32(image, uint32_t(song::ev::kBar1) | 0x90u);
        image[4] = 80, image[5] = uint8_t(0x80 | k); // selected
        platform::put_le32(image + 6, 0xFFFF1080u);
        ASSERT_NE(song::InsertEventSorted(song::kTableSequences, seq, song::ev::kBar1, image, 2, 0), 0u);
    }
    view::UndoTrimForMemory();
    list[view::content::kLinks] = link::kMidiInSetsValues;
    In(0x90, 70, 111);
    In(0x80, 70, 0); // ignored
    // Values are set, not added, so this note-on overwrites the one before and both selected notes
    // end at pitch 71 and velocity 99. One undo still has to go back past both note-ons to 80.
    In(0x90, 71, 99);
    EditorMidiInput(list);
    view::UndoTrimForMemory();
    for (song::Addr e = song::FirstEventOfSequence(seq); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e)) {
        EXPECT_EQ(song->ptr(e)[4], 99);
        EXPECT_EQ(song::UnitData1(e), 71);
    }
    ASSERT_TRUE(view::UndoLastStep());
    for (song::Addr e = song::FirstEventOfSequence(seq); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e))
        EXPECT_EQ(song->ptr(e)[4], 80) << "one undo step takes all of it back";
}

TEST_F(EditorMidiInputTest, TheObjectListLearnsTheRolandChecksum) {
    const song::Addr slot = environment::EnvCreateObject(environment::kEnvTypeFader, -1, -1, 0);
    ASSERT_NE(slot, 0u);
    // The object's number is its offset from the start of the environment table. The window is
    // opened on that number, not on the address.
    const int32_t fader = int32_t(slot - song::TableStart(song, song::kTableEnvironment));
    app::WindowRecord* r = view::OpenWindowOfType(151, fader);
    ASSERT_NE(r, nullptr);
    uint8_t* objects = static_cast<uint8_t*>(r->content);
    objects[view::content::kLinks] = link::kMidiIn;
    // The unit carries the start of a system exclusive message: byte 5 holds 0x41, the maker's
    // number that follows 0xF0. This one unit is enough for the fader to take its setting.
    uint8_t head[6] = {0xF0, 0, 0, 0, 0x10, 0x41};
    midi::InputMonitorPut(head, 1);
    EditorMidiInput(objects);
    EXPECT_EQ(song->ptr(song::EnvObjectByNumber(fader))[kFaderChecksum], 1) << "Roland";
    EXPECT_FALSE(objects[view::content::kLinks] & link::kMidiIn) << "MIDI In goes off";
}

} // namespace

#include "midiengine/engine_lifecycle.h"
#include "midiengine/realtime_thread.h"
#include "platform/core/clock.h"
#include "platform/midi/midi_ports.h"
#include "song/model_state.h"

namespace {

TEST_F(EditorMidiInputTest, AChordPlayedIntoTheLoopbackPortStepsOnce) {
    song::SetEngineSongPointers(song);
    midi::OpenMidiPorts();
    if (!midi::RealtimeTimerRunning()) midi::StartRealtimeTimer();
    ASSERT_TRUE(midi::RealtimeTimerRunning());
    const uint8_t chord[] = {0x90, 60, 100, 0x90, 64, 100, 0x90, 67, 100,
                             0x80, 60, 0,   0x80, 64, 0,   0x80, 67, 0};
    platform::MidiLoopbackInject(chord, sizeof chord);
    const uint64_t until = platform::MicrosecondsNow() + 3000000;
    // Waiting for the third note alone could end the loop before the releases arrive and the
    // position has stepped. The deadline of three seconds ends it if the input never comes, and
    // the checks below then fail.
    while (StepInput().inserted < 3 || StepInput().held != 0) {
        if (platform::MicrosecondsNow() > until) break;
        EditorMidiInput(list);
        platform::SleepMilliseconds(5);
    }
    midi::StopRealtimeTimer();
    EXPECT_EQ(StepInput().inserted, 3);
    EXPECT_EQ(Position(), song::ev::kBar1 + kDefaultStepTicks * 256);
}

} // namespace

namespace {

TEST_F(EditorMidiInputTest, StepKeysChooseTheDivisionStepOnAndTakeTheLastStepBack) {
    const int32_t step = kDefaultStepTicks * 256, b = song::ev::kBar1;
    EXPECT_TRUE(StepInputKey(list, 'q'));
    EXPECT_EQ(song->data()[240], 9);
    EXPECT_EQ(song->data()[622], 9);
    EXPECT_TRUE(StepInputKey(list, 'e'));
    EXPECT_EQ(song->data()[240], 10);
    // Puts the division at its upper end, where it stays for the rest of the test. The positions
    // below rely on it giving kDefaultStepTicks.
    song->data()[240] = 12;
    EXPECT_TRUE(StepInputKey(list, 'e'));
    EXPECT_EQ(song->data()[240], 12) << "within 0 to 12";
    // A note, then Space: the position steps on and the selected note grows by the step.
    StepInputEvent(seq, 0x90, 60, 100);
    StepInputEvent(seq, 0x80, 60, 0);
    EXPECT_EQ(Position(), b + step);
    const song::Addr note = song::FirstEventOfSequence(seq);
    // Space lengthens the selected note, so it is marked by hand here. It was stored one step long
    // and grows to two.
    song->ptr(note)[5] |= 0x80;
    EXPECT_TRUE(StepInputKey(list, ' '));
    EXPECT_EQ(Position(), b + 2 * step);
    EXPECT_EQ(song::GetEventLength(song::FirstEventOfSequence(seq)), 2 * step);
    // "m": to the next bar line.
    EXPECT_TRUE(StepInputKey(list, 'm'));
    EXPECT_EQ(Position(), b + 3840 * 256);
    // "b": the last step's events go and the position steps back.
    song->ptr(song::FirstEventOfSequence(seq))[5] &= 0x7F;
    StepInputEvent(seq, 0x90, 62, 100);
    StepInputEvent(seq, 0x80, 62, 0);
    EXPECT_EQ(Notes().size(), 2u);
    EXPECT_TRUE(StepInputKey(list, 'b'));
    EXPECT_EQ(Position(), b + 3840 * 256);
    // The event of the step taken back is gone, while the first note, a bar earlier, stays.
    EXPECT_EQ(Notes().size(), 1u);
    EXPECT_FALSE(StepInputKey(list, 'z'));
    // The same key was accepted at the start of the test, so the refusal comes from the link and
    // not from the key.
    list[view::content::kLinks] = 0;
    EXPECT_FALSE(StepInputKey(list, 'q')) << "only with MIDI In";
}

} // namespace
