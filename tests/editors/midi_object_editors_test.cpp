// The piano keyboard element, the Keyboard object's ring and playing, and the Chord Memorizer
// window's chord learning.
#include "arrange_fixture.h"

#include "app/platform/alert.h"
#include "editors/environment_window.h"
#include "editors/midi_object_editors.h"
#include "editors/send_events.h"
#include "environment/env_objects.h"
#include "midiengine/job_queue.h"
#include "midiengine/midi_input.h"
#include "platform/gui/application.h"
#include "platform/gui/cursor.h"
#include "song/event_texts.h"
#include "testsupport/gui_screen.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

using namespace arrangetest;
using namespace mizar;
using namespace mizar::editors;
namespace env = mizar::environment;
namespace obj = mizar::environment::envobj;

namespace {

// Each key's shape is fed back into the hit test, so drawing and clicking have to agree key by
// key. The range starts at 38, a key in the middle of an octave, to show that the octave pattern
// does not depend on where the element begins.
TEST(PianoKeyboardElement, EveryDrawnKeyIsFoundAtItsOwnBoxAndNothingBelowTheLowest) {
    PianoKeyboard k;
    k.width = 505;
    k.height = 60;
    k.lowest = 38; // D: the octaves still count from the C below
    EXPECT_EQ(PianoKeyShape(k, 37).w, 0);
    EXPECT_EQ(PianoKeyShape(k, 38).x, 0) << "the lowest key starts the element";
    int drawn = 0, last = -1;
    for (int key = 0; key < 128; ++key) {
        // A width of 0 is how a shape says the key is not drawn, both below the lowest key and
        // past the right edge.
        const KeyShape s = PianoKeyShape(k, key);
        if (s.w == 0) continue;
        ++drawn;
        last = key;
        EXPECT_GE(s.x, 0);
        EXPECT_LE(s.x + s.w, k.width);
        // Black keys are hit on their upper part; white keys below the black ones.
        const int32_t y = s.black ? s.h / 2 : k.height - 2;
        // The probe sits at the middle of the key's width. A white key is probed at y = 58, two
        // pixels above the bottom, because higher up a neighbouring black key may cover it.
        EXPECT_EQ(PianoKeyAt(k, s.x + s.w / 2, y), key) << key;
    }
    // If the last drawn key were 80, the count would have to be 80 - 38 + 1 = 43. One key skipped
    // in between would make it smaller.
    EXPECT_EQ(drawn, last - 38 + 1) << "no gaps among the drawn keys";
    EXPECT_EQ(PianoKeyShape(k, last + 1).w, 0) << "the keys past the width are not drawn";
    EXPECT_EQ(PianoKeyAt(k, -1, 10), -1);
    // With a height of 60 the rows are 0 to 59, so y = 60 is the first one outside.
    EXPECT_EQ(PianoKeyAt(k, 10, 60), -1);
    // The result tells whether the highlight changed, so a repeated call and a key above 127 both
    // answer false.
    EXPECT_TRUE(PianoKeyboardHighlight(k, 60, true));
    EXPECT_FALSE(PianoKeyboardHighlight(k, 60, true)) << "on again changes nothing";
    EXPECT_FALSE(PianoKeyboardHighlight(k, 200, true));
    // 127 is the highest key, which makes the clearing prove itself at the end of the range as
    // well as in the middle.
    PianoKeyboardHighlight(k, 127, true);
    PianoKeyboardClear(k);
    EXPECT_FALSE(PianoKeyHighlighted(k, 60));
    EXPECT_FALSE(PianoKeyHighlighted(k, 127));
}

// The parts of a played event that the tests compare.
struct Sent {
    uint8_t status, key, velocity;
};
// The play hook is a plain function pointer and can't carry a test's state, so the recorded notes
// are collected here. SetUp and Taken empty it.
std::vector<Sent> g_sent;
// Stands in for the engine's player. The first argument is the address of an event with the status
// at byte 0, the velocity at byte 4 and the key at byte 5. The key's top bit is masked off, and
// the values are copied so that nothing here points into the event later.
void record_job(int, intptr_t a, intptr_t, intptr_t, intptr_t) {
    const auto* e = reinterpret_cast<const uint8_t*>(a);
    g_sent.push_back({e[0], uint8_t(e[5] & 0x7F), e[4]});
}

// Gives each test a song with an environment and diverts the play jobs into g_sent. Objects are
// handled by number, and their records are read and written directly to set up states or check
// results.
class MidiObjectEditorsTest : public ArrangeTest {
protected:
    // The base class goes first because the steps after it work on its song. The old play hook is
    // saved before it is replaced, since TearDown and the capture port test need it again.
    void SetUp() override {
        ArrangeTest::SetUp();
        song::SetEngineSongPointers(song);
        if (env::EnvObjectSlotState(0) != 0) env::EnvCreateObject(env::kEnvTypeNoOutput, -1, 0, 0);
        saved_ = midi::MultitaskJobHooks().play_job;
        midi::MultitaskJobHooks().play_job = record_job;
        g_sent.clear();
    }
    // The window is closed while the song and the hook are still in place. The hook goes back
    // before the base class finishes, so a later suite does not record into g_sent.
    void TearDown() override {
        ChordMemorizerWindowClose();
        midi::MultitaskJobHooks().play_job = saved_;
        ArrangeTest::TearDown();
    }
    // Returns the object's distance from the start of the environment table, not its address. That
    // number is what the editor functions take, and Obj turns it back into a record. An address of
    // 0 means that nothing was created.
    int32_t Create(uint8_t type) {
        const song::Addr a = env::EnvCreateObject(type, -1, -1, 0);
        EXPECT_NE(a, 0u);
        return int32_t(a - song::TableStart(song, song::kTableEnvironment));
    }
    // Looks the record up on each call, so a test can keep the number instead of a pointer.
    uint8_t* Obj(int32_t n) { return song->ptr(env::EnvObjectOfSong(song, n)); }
    // Decodes one chord slot: a 16-bit little-endian count, then one signed byte for each note.
    // The bytes 02 00 F4 07 give {-12, 7}.
    std::vector<int> Slot(int32_t n, int slot) {
        const uint8_t* s = Obj(n) + chordobj::kSlots + chordobj::kSlotBytes * slot;
        std::vector<int> out;
        for (int i = 0; i < platform::le16(s); ++i)
            out.push_back(int8_t(s[2 + i]));
        return out;
    }
    // Played notes wait in the job queue, so the queue has to run before g_sent is read. The list
    // is emptied afterwards, and the next call sees just what was played since.
    std::vector<Sent> Taken() {
        midi::RunMultitaskJobs();
        std::vector<Sent> out = g_sent;
        g_sent.clear();
        return out;
    }
    void (*saved_)(int, intptr_t, intptr_t, intptr_t, intptr_t) = nullptr;
};

// The ring has 100 places and wraps, so the entries are taken in the order 99, 0, 1. The read
// index names the last entry taken, not the next one to take.
TEST_F(MidiObjectEditorsTest, TheRingLightsAndReleasesKeysAndBadIndicesStartItAgain) {
    uint8_t* o = Obj(Create(env::kEnvTypeKeyboard));
    ASSERT_FALSE(KeyboardObjectIsOldStyle(o));
    // The engine writes after the write index: 99, 0 and 1 wait past a read index of 98.
    o[kbdobj::kRing + 99] = 0x80 | 60;
    // The low seven bits of an entry are the key and the top bit means on. The plain 60 that
    // follows is therefore the release of the key lit at place 99.
    o[kbdobj::kRing + 0] = 0x80 | 64;
    o[kbdobj::kRing + 1] = 60;
    platform::put_le16(o + kbdobj::kRingRead, 98);
    platform::put_le16(o + kbdobj::kRingWrite, 1);
    const KeyRange r = KeyboardObjectTakeRing(o);
    // The range covers the keys touched, not the keys left lit: 60 counts although it is off again
    // at the end.
    EXPECT_EQ(r.low, 60);
    EXPECT_EQ(r.high, 64);
    EXPECT_EQ(platform::le16(o + kbdobj::kRingRead), 1);
    // The highlights hold one bit for each key. Key 64 is byte 64 / 8 = 8, bit 0, so the byte
    // reads 1. Key 60 would be bit 4 of byte 7.
    EXPECT_EQ(o[kbdobj::kHighlights + 8], 1u) << "64 is on, 60 went off again";
    EXPECT_EQ(o[kbdobj::kHighlights + 7], 0u);
    // Equal indices mean an empty ring, and a low key of -1 reports that nothing changed.
    EXPECT_EQ(KeyboardObjectTakeRing(o).low, -1) << "nothing new";
    // A write index past the ring resets both; a read index past it skips to the write index.
    platform::put_le16(o + kbdobj::kRingWrite, 1000);
    EXPECT_EQ(KeyboardObjectTakeRing(o).low, -1);
    EXPECT_EQ(platform::le16(o + kbdobj::kRingWrite), 0);
    EXPECT_EQ(platform::le16(o + kbdobj::kRingRead), 0);
    platform::put_le16(o + kbdobj::kRingRead, 0xFFFF);
    platform::put_le16(o + kbdobj::kRingWrite, 5);
    // Key 70 would set bit 6 of byte 8 and turn it into 0x41. The byte staying at 1 proves that
    // the skipped entry was not taken.
    o[kbdobj::kRing + 5] = 0x80 | 70;
    EXPECT_EQ(KeyboardObjectTakeRing(o).low, -1);
    EXPECT_EQ(platform::le16(o + kbdobj::kRingRead), 5);
    EXPECT_EQ(o[kbdobj::kHighlights + 8], 1u);
}

// Press and release are two separate calls, and each one has to send one event and no more.
TEST_F(MidiObjectEditorsTest, AKeyPlaysItsNoteWithTheObjectsChannelAndVelocity) {
    const int32_t n = Create(env::kEnvTypeKeyboard);
    Obj(n)[kbdobj::kChannel] = 3;
    EXPECT_EQ(Obj(n)[kbdobj::kVelocity], 80) << "a new keyboard plays at 80";
    KeyboardObjectPlay(n, 61, true);
    KeyboardObjectPlay(n, 61, false);
    const std::vector<Sent> sent = Taken();
    ASSERT_EQ(sent.size(), 2u);
    // The object's channel counts from 0 and goes into the low half of the status: 0x90 with
    // channel 3 gives 0x93.
    EXPECT_EQ(sent[0].status, 0x93);
    EXPECT_EQ(sent[0].key, 61);
    EXPECT_EQ(sent[0].velocity, 80);
    EXPECT_EQ(sent[1].status & 0xF0, 0x80) << "held until the key is let go";
    // An old-style keyboard (a shorter record) takes no clicks and alerts at most three times.
    platform::put_le16(Obj(n) + obj::kCableOffset, 200);
    // Changing the cable offset is enough to make the record count as old style; the rest of it
    // stays as it was.
    EXPECT_FALSE(KeyboardObjectClick(n, 40, 40, 150, 54));
    // Counted from here so that alerts raised earlier don't matter. Five draws follow, more than
    // the limit of three.
    const size_t alerts = app::AlertTestLog().size();
    for (int i = 0; i < 5; ++i)
        KeyboardObjectDraw(n, Obj(n), 0, 0, 150, 54, true);
    EXPECT_LE(app::AlertTestLog().size(), alerts + 3);
}

// The window opens left of and below the mouse, moved onto the screen near its edges.
TEST_F(MidiObjectEditorsTest, TheChordWindowOpensBesideTheMouseOnTheScreen) {
    const int32_t n = Create(env::kEnvTypeChordMemorizer);
    const gui::Rect area = gui::GetWorkArea();
    const struct {
        int32_t x, y;
    } mice[] = {
        {area.left + 300, area.top + 100}, {area.left + 5, area.top + 5}, {area.right - 2, area.bottom - 2}};
    // The exact checks in the loop are conditional. This count makes sure that at least one mouse
    // place really compared the horizontal position, so the test can't pass by skipping them.
    int exact = 0;
    for (const auto& m : mice) {
        SCOPED_TRACE(m.x);
        gui::SetCursorPos(m.x, m.y);
        // The position is read back because the system may not put the cursor exactly where it was
        // asked to.
        const gui::Point mouse = gui::GetCursorPos();
        ASSERT_TRUE(ChordMemorizerWindowOpen(n));
        int x = 0, y = 0;
        ASSERT_TRUE(ChordMemorizerWindowTopLeft(&x, &y));
        int wanted_x = mouse.x - kChordWindowMouseLeft, wanted_y = mouse.y + kChordWindowMouseBelow;
        EXPECT_GE(x, area.left);
        EXPECT_GE(y, area.top);
        // The window must fit with at least 517 by 200 pixels. The exact checks below ask for 20
        // pixels more each way, so they apply just where no shift onto the screen can be needed.
        EXPECT_LE(x + 517, area.right);
        EXPECT_LE(y + 200, area.bottom);
        if (wanted_x >= area.left && wanted_x + 537 <= area.right) {
            EXPECT_EQ(x, wanted_x);
            ++exact;
        }
        if (wanted_y >= area.top && wanted_y + 220 <= area.bottom) {
            EXPECT_EQ(y, wanted_y);
        }
        ChordMemorizerWindowClose();
    }
    EXPECT_GE(exact, 1) << "one place lies where the mouse puts it";
}

// Follows one slot through its life: choosing a trigger, learning, showing the chord, editing it
// by clicks and filling it up. The steps build on each other, so their order matters.
TEST_F(MidiObjectEditorsTest, LearningTakesTheNotesAsSortedOffsetsOfTheTriggerKey) {
    const int32_t n = Create(env::kEnvTypeChordMemorizer);
    ASSERT_TRUE(ChordMemorizerWindowOpen(n));
    // The slot follows from the key and the object's Key setting together. Once the setting is
    // back at 7, trigger 60 means slot 0 again, which the rest of the test reads.
    EXPECT_EQ(ChordSlotOfKey(Obj(n), 60), 0) << "Key C: C plays slot 0";
    Obj(n)[chordobj::kKey] = 0; // another key moves the slots
    EXPECT_NE(ChordSlotOfKey(Obj(n), 60), 0);
    Obj(n)[chordobj::kKey] = 7;
    // Learning without a trigger key names the limits.
    const size_t alerts = app::AlertTestLog().size();
    EXPECT_FALSE(ChordMemorizerSetLearn(true));
    // Exactly one alert is expected, and its text has to name both ends of the allowed range, keys
    // 48 and 72.
    ASSERT_EQ(app::AlertTestLog().size(), alerts + 1);
    std::string text;
    for (const std::string& l : app::AlertTestLog().back().lines)
        text += l;
    EXPECT_NE(text.find(song::NoteName(48)), std::string::npos) << text;
    EXPECT_NE(text.find(song::NoteName(72)), std::string::npos) << text;
    // A note outside the limits selects nothing; one inside is the trigger.
    ChordMemorizerNoteIn(80, 100);
    EXPECT_EQ(ChordMemorizerWindow().trigger, -1);
    // While learning is off, an incoming note within the limits chooses the trigger. Once learning
    // is on, the same call adds notes to the chord.
    ChordMemorizerNoteIn(60, 100);
    EXPECT_EQ(ChordMemorizerWindow().trigger, 60);
    ASSERT_TRUE(ChordMemorizerSetLearn(true));
    EXPECT_TRUE(Slot(n, 0).empty()) << "learning starts the slot empty";
    // Each note is stored as its distance from trigger 60: 67 gives 7, 64 gives 4 and 48 gives
    // -12. The second 64 is dropped as a duplicate, and the slot ends up sorted whatever the
    // playing order.
    for (int key : {67, 60, 64, 64, 48})
        ChordMemorizerNoteIn(key, 90);
    ChordMemorizerNoteIn(70, 0); // a note-off adds nothing
    EXPECT_EQ(Slot(n, 0), (std::vector<int>{-12, 0, 4, 7}));
    ASSERT_TRUE(ChordMemorizerSetLearn(false));
    // Shown on the chord keyboard with the transposition.
    Obj(n)[chordobj::kTrp] = 2;
    // Each lit key is trigger + transposition + offset. With 60 + 2 the offsets -12, 0, 4 and 7
    // light 50, 62, 66 and 69, and 60 itself stays dark.
    ChordMemorizerNoteIn(60, 100);
    for (int key : {50, 62, 66, 69})
        EXPECT_TRUE(PianoKeyHighlighted(ChordMemorizerWindow().chord_keys, key)) << key;
    EXPECT_FALSE(PianoKeyHighlighted(ChordMemorizerWindow().chord_keys, 60));
    // A click on the chord keyboard takes a note out or puts it in (the transposition off).
    Taken();
    // The click is turned back into an offset: 62 - 2 - 60 = 0. That offset is in the chord, so it
    // is taken out.
    ChordMemorizerChordClick(62);
    EXPECT_EQ(Slot(n, 0), (std::vector<int>{-12, 4, 7}));
    const std::vector<Sent> preview = Taken();
    ASSERT_FALSE(preview.empty());
    EXPECT_EQ(preview[0].status, 0x90);
    EXPECT_EQ(preview[0].key, 62) << "the clicked note is heard";
    EXPECT_EQ(Obj(n)[chordobj::kLow], 48) << "the lowest limit comes back after the preview";
    // 73 - 2 - 60 = 11 is not in the chord yet, so this click adds it.
    ChordMemorizerChordClick(73);
    EXPECT_EQ(Slot(n, 0), (std::vector<int>{-12, 4, 7, 11}));
    // Twelve notes fill a slot.
    ASSERT_TRUE(ChordMemorizerSetLearn(true));
    // Forty different keys are offered to an emptied slot. The surplus has to be turned away
    // without the count going past twelve.
    for (int key = 40; key < 80; ++key)
        ChordMemorizerNoteIn(key, 90);
    EXPECT_EQ(Slot(n, 0).size(), 12u);
    if (const char* keep = std::getenv("MIZAR_KEEP_PICTURES"))
        SaveChordMemorizerPicture(std::string(keep) + "/chord_memorizer.png");
    // This copy is written on every run and its success is checked; the one above is an extra for
    // looking at.
    EXPECT_TRUE(SaveChordMemorizerPicture(test::TestBinaryDir() + "/test-output/chord_memorizer.png"));
}

// A new memorizer holds the single offset 0 in each slot, so {0} is what both the undone learning
// and the cancelled edits must come back to.
TEST_F(MidiObjectEditorsTest, AnEmptyLearnedSlotGetsItsNotesBackAndCancelRestoresAll) {
    const int32_t n = Create(env::kEnvTypeChordMemorizer);
    ASSERT_TRUE(ChordMemorizerWindowOpen(n));
    // Trigger 62 belongs to slot 62 - 60 = 2.
    ChordMemorizerNoteIn(62, 100);
    ASSERT_TRUE(ChordMemorizerSetLearn(true));
    ChordMemorizerSetLearn(false);
    EXPECT_EQ(Slot(n, 2), std::vector<int>{0}) << "nothing played: the old chord stays";
    ChordMemorizerTriggerClick(64);
    EXPECT_EQ(ChordMemorizerWindow().trigger, 64);
    ASSERT_TRUE(ChordMemorizerSetLearn(true));
    // Stored as 67 - 64 = 3 in slot 4. After the trigger moves to 65, the next note is stored as
    // 69 - 65 = 4 in slot 5, without learning being switched on again.
    ChordMemorizerNoteIn(67, 100);
    ChordMemorizerTriggerClick(65); // another trigger ends learning on the first
    ChordMemorizerNoteIn(69, 100);  // and learns for the new one
    EXPECT_EQ(Slot(n, 4), std::vector<int>{3});
    EXPECT_EQ(Slot(n, 5), std::vector<int>{4});
    // Cancelled while learning is still on: slots 4 and 5 have to lose their new chords, and the
    // window must let go of its object.
    ChordMemorizerCancel();
    EXPECT_EQ(ChordMemorizerWindow().object, -1);
    for (int slot = 0; slot < 12; ++slot)
        EXPECT_EQ(Slot(n, slot), std::vector<int>{0}) << slot;
    // An old memorizer record opens no window.
    platform::put_le16(Obj(n) + obj::kCableOffset, 300);
    EXPECT_FALSE(ChordMemorizerWindowOpen(n));
}

TEST_F(MidiObjectEditorsTest, TheIdlePassTakesMonitoredNotesOnlyForTheFrontWindow) {
    const int32_t n = Create(env::kEnvTypeChordMemorizer);
    ASSERT_TRUE(ChordMemorizerWindowOpen(n));
    // The same six-byte layout that record_job reads: status first, velocity at byte 4, key at
    // byte 5.
    const uint8_t note[6] = {0x90, 0, 0, 0, 100, 66};
    midi::InputMonitorPut(note, 0);
    // A window that is not in front leaves the note in the monitor. The next call, made as the
    // front window, still finds it.
    EXPECT_FALSE(ChordMemorizerIdle(false));
    EXPECT_EQ(ChordMemorizerWindow().trigger, -1);
    EXPECT_TRUE(ChordMemorizerIdle(true));
    EXPECT_EQ(ChordMemorizerWindow().trigger, 66);
    EXPECT_FALSE(ChordMemorizerIdle(true)) << "the ring is empty";
    // A memorizer that changed its type closes the window.
    Obj(n)[obj::kType] = env::kEnvTypeKeyboard;
    // The pass checks the object's type on each round, so the window does not go on editing a
    // record that now means something else.
    EXPECT_FALSE(ChordMemorizerIdle(true));
    EXPECT_EQ(ChordMemorizerWindow().object, -1);
}

// Drives a real environment window: an entry is put into the object's ring, the window is
// repainted, and the highlights show whether drawing emptied the ring.
TEST_F(MidiObjectEditorsTest, TheEnvironmentDrawsAKeyboardObjectWithItsLitKeys) {
    if (env::EnvObjectSlotState(0) != 0) env::EnvCreateObject(env::kEnvTypeNoOutput, -1, 0, 0);
    EnvironmentWindow() = EnvironmentWindowHooks{};
    InstallEnvironmentWindow();
    app::WindowRecord* r = view::OpenWindowOfType(0x1010, -1);
    ASSERT_NE(r, nullptr);
    uint8_t* c = static_cast<uint8_t*>(r->content);
    gui::MoveWindow(r->window, 0, 0, 400, 200, true);
    const int32_t n = EnvCreateObjectOfType(c, env::kEnvTypeKeyboard);
    ASSERT_GE(n, 0);
    uint8_t* o = Obj(n);
    // Position and layer have to place the object in view. The window shows layer 0, so the object
    // is put on layer 0 too.
    platform::put_le16(o + obj::kX, 20);
    platform::put_le16(o + obj::kY, 20);
    platform::put_le16(o + obj::kLayer, 0);
    platform::put_le16(c + view::content::kLayer, 0);
    gui::InvalidateRect(r->window, nullptr, false);
    Pump();
    // Fetched again after the messages have run instead of carrying the old pointer across them.
    o = Obj(n);
    platform::put_le16(o + kbdobj::kRingRead, 0);
    // The first entry after read index 0 is at place 1, because the read index names an entry
    // already taken.
    o[kbdobj::kRing + 1] = 0x80 | 36;
    platform::put_le16(o + kbdobj::kRingWrite, 1);
    gui::InvalidateRect(r->window, nullptr, false);
    Pump();
    EXPECT_EQ(platform::le16(Obj(n) + kbdobj::kRingRead), 1) << "drawing took the ring";
    // Key 36 is byte 36 / 8 = 4, bit 4, which is 0x10.
    EXPECT_EQ(Obj(n)[kbdobj::kHighlights + 4], 0x10u);
    const std::string out = test::TestBinaryDir() + "/test-output/";
    std::filesystem::create_directories(out);
    EXPECT_TRUE(gui::GrabWindowToPng(r->window, out + "keyboard_object.png"));
    if (const char* keep = std::getenv("MIZAR_KEEP_PICTURES"))
        gui::GrabWindowToPng(r->window, std::string(keep) + "/keyboard_object.png");
}

} // namespace

#include "environment/env_cables.h"
#include "midiengine/engine_lifecycle.h"
#include "midiengine/playback.h"
#include "midiengine/realtime_thread.h"
#include "platform/core/clock.h"
#include "platform/midi/midi_ports.h"

namespace {

// Keys played on the object go out of the instrument it is cabled to, and light on the object.
TEST_F(MidiObjectEditorsTest, PlayedKeysLeaveOnTheCapturePortAndLightTheObject) {
    constexpr int kCaptureOut = 2;
    // The recording hook would swallow the notes before they reach a port, so the one saved by
    // SetUp goes back in.
    midi::MultitaskJobHooks().play_job = saved_;
    const int32_t inst = Create(env::kEnvTypeInstrument);
    const int32_t n = Create(env::kEnvTypeKeyboard);
    Obj(inst)[obj::kChannel] = 0;
    Obj(inst)[obj::kPort] = kCaptureOut;
    // The keyboard's channel differs from the instrument's on purpose. A status of 0x90 instead of
    // 0x92 then shows that the instrument's channel was used.
    Obj(n)[kbdobj::kChannel] = 2;
    Obj(n)[kbdobj::kVelocity] = 77;
    // This cable is the path from the keyboard to the port, so without it nothing could arrive
    // there.
    ASSERT_NE(env::EnvInsertCables(n, 1, int16_t(inst)), 0u);
    midi::StopRealtimeTimer();
    ResetSendEvents();
    // Work that waits for queued events runs the jobs on this thread, as the timer that would
    // otherwise do it is stopped.
    SendEvents().drain = [] { midi::RunMultitaskJobs(); };
    midi::OpenMidiPorts();
    midi::StopRealtimeTimer(); // the test runs the jobs alone
    if (!midi::MultitaskJobHooks().play_job) midi::InstallPlaybackFeed();
    midi::ScheduledJobsDirectOn();
    // Throws away what was captured before, so that the counts below start at zero.
    platform::MidiCaptureTake();
    std::vector<std::vector<uint8_t>> got;
    // Runs jobs until the total reaches count or two seconds have passed. Messages add up over the
    // calls, so the second call waits for 2 and not for 1.
    const auto wait_for = [&](size_t count) {
        const uint64_t until = platform::MicrosecondsNow() + 2000000;
        while (got.size() < count && platform::MicrosecondsNow() < until) {
            midi::RunMultitaskJobs();
            // Keeps note-offs and note-ons on any channel: 0x80 and 0x90 both give 0x80 under the
            // mask 0xE0, while a controller at 0xB0 gives 0xA0 and is dropped.
            for (const auto& m : platform::MidiCaptureTake())
                if (m.bytes.size() == 3 && (m.bytes[0] & 0xE0) == 0x80) got.push_back(m.bytes);
        }
    };
    KeyboardObjectPlay(n, 62, true);
    wait_for(1);
    // The lit key arrives through the object's ring, so the ring has to be taken before the
    // highlights are read. Key 62 is byte 7, bit 6, or 0x40.
    KeyboardObjectTakeRing(Obj(n));
    EXPECT_EQ(Obj(n)[kbdobj::kHighlights + 7], 0x40u) << "62 lights while held";
    KeyboardObjectPlay(n, 62, false);
    wait_for(2);
    // Both settings are global and are undone before the ASSERT below, which would leave the
    // function on a failure.
    midi::ScheduledJobsDirectOff();
    SendEvents().drain = nullptr;
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (std::vector<uint8_t>{0x90, 62, 77})) << "on the instrument's channel";
    // MIDI allows two forms of release, a note-off or a note-on with velocity 0, and either one is
    // accepted.
    EXPECT_TRUE(got[1][0] == 0x80 || (got[1][0] == 0x90 && got[1][2] == 0)) << int(got[1][0]);
    EXPECT_EQ(got[1][1], 62);
    KeyboardObjectTakeRing(Obj(n));
    EXPECT_EQ(Obj(n)[kbdobj::kHighlights + 7], 0u);
}

} // namespace

namespace {

// Notes played into the Loopback port reach the window through the input monitor.
TEST_F(MidiObjectEditorsTest, ChordsAreLearnedFromNotesPlayedIntoTheLoopbackPort) {
    const int32_t n = Create(env::kEnvTypeChordMemorizer);
    midi::OpenMidiPorts();
    // The injected bytes travel through the running MIDI input here, so the timer has to be on,
    // unlike in the capture port test.
    if (!midi::RealtimeTimerRunning()) midi::StartRealtimeTimer();
    ASSERT_TRUE(midi::RealtimeTimerRunning());
    ASSERT_TRUE(ChordMemorizerWindowOpen(n));
    // Injects raw MIDI bytes and runs the window's idle pass until the given number of notes is
    // taken or three seconds are over. Returns how many were taken, so a time-out shows up as a
    // smaller number.
    const auto play = [&](std::vector<uint8_t> bytes, size_t notes) {
        platform::MidiLoopbackInject(bytes.data(), bytes.size());
        const uint64_t until = platform::MicrosecondsNow() + 3000000;
        size_t taken = 0;
        while (taken < notes && platform::MicrosecondsNow() < until) {
            uint8_t unit[6];
            // With 0 the unit is looked at and stays in the monitor; with 1 it is removed. A
            // note-on must stay there for the idle pass to take.
            if (midi::InputMonitorTake(0, unit) && (unit[0] & 0xF0) != 0x90) {
                midi::InputMonitorTake(1, unit); // not a note-on: passed over
                continue;
            }
            if (ChordMemorizerIdle(true))
                ++taken;
            else
                platform::SleepMilliseconds(2);
        }
        return taken;
    };
    EXPECT_EQ(play({0x90, 60, 100}, 1), 1u);
    EXPECT_EQ(ChordMemorizerWindow().trigger, 60);
    ASSERT_TRUE(ChordMemorizerSetLearn(true));
    // All four notes count as taken although the second 64 adds nothing to the chord, which is why
    // the slot ends with three offsets.
    EXPECT_EQ(play({0x90, 60, 90, 0x90, 64, 90, 0x90, 67, 90, 0x90, 64, 90}, 4), 4u);
    midi::StopRealtimeTimer();
    EXPECT_EQ(Slot(n, 0), (std::vector<int>{0, 4, 7}));
}

} // namespace

#include "song/layout.h"
#include "song/sequence.h"

namespace {

// The note finds its way from the header's current folder and track to the track record, and from
// there to the object number stored in it.
TEST_F(MidiObjectEditorsTest, ANoteOnTheCurrentTrackGoesThroughItsObject) {
    const int32_t inst = Create(env::kEnvTypeInstrument);
    song::SetHeaderU16(song, song::hdr::kCurrentFolder, uint16_t(folder));
    song::SetHeaderU16(song, song::hdr::kCurrentTrack, 2);
    const song::Addr rec = song::FolderTrackRecordOf(folder, 2);
    ASSERT_NE(rec, 0u);
    // Object number 0 in the track record means none, so the note is refused.
    platform::put_le16(song->ptr(rec + song::trk::kObject), 0);
    EXPECT_FALSE(PlayNoteOnCurrentTrack(0x90, 60, 100)) << "no object";
    platform::put_le16(song->ptr(rec + song::trk::kObject), uint16_t(inst));
    g_sent.clear();
    EXPECT_TRUE(PlayNoteOnCurrentTrack(0x91, 64, 90));
    const std::vector<Sent> sent = Taken();
    ASSERT_FALSE(sent.empty());
    // The status passes through with the channel it was given. Just the first event is compared,
    // and others may follow it.
    EXPECT_EQ(sent[0].status, 0x91);
    EXPECT_EQ(sent[0].key, 64);
    EXPECT_EQ(sent[0].velocity, 90);
}

} // namespace

#include "audio/mixer/strip_selection.h"

#include <tuple>

namespace {

// Each change of a strip's mark as family, channel and on or off, in the order reported. It is
// global because the hook's lambda captures nothing.
std::vector<std::tuple<int, int, bool>> g_marks;

// The channel an object plays through becomes the mixer's selected one: the old strip drops its
// mark first.
TEST_F(MidiObjectEditorsTest, SelectingAnObjectsAudioChannelMovesTheStripsMark) {
    namespace cfg = audio::config;
    // The selection is global state, so the test starts from a fresh one and puts a fresh one back
    // at the end, which also removes the hook.
    cfg::MixerSelection() = cfg::MixerSelectionState{};
    cfg::MixerSelection().strip_changed = [](int family, int channel, bool on) {
        g_marks.emplace_back(family, channel, on);
    };
    g_marks.clear();
    const int32_t first = Create(env::kEnvTypeAudio), second = Create(env::kEnvTypeAudio);
    const int32_t inst = Create(env::kEnvTypeInstrument);
    for (auto [n, channel] : {std::pair{first, 3}, std::pair{second, 5}}) {
        Obj(n)[147] = 1;
        // The two objects get different channels, so the marks tell which of them was reached.
        platform::put_le16(Obj(n) + 142, uint16_t(channel));
    }
    ASSERT_NE(env::EnvInsertCables(inst, 1, int16_t(second)), 0u);
    using Mark = std::tuple<int, int, bool>;
    EXPECT_TRUE(SelectAudioChannelOfObject(first, false));
    // Nothing was selected before, so there is no old mark to drop and a single change is
    // reported.
    EXPECT_EQ(g_marks, (std::vector<Mark>{{1, 3, true}}));
    EXPECT_TRUE(cfg::ChannelStripSelected(1, 3));
    EXPECT_FALSE(SelectAudioChannelOfObject(first, false)) << "already the selected one";
    // Through the instrument's cable to the second audio object.
    g_marks.clear();
    EXPECT_TRUE(SelectAudioChannelOfObject(inst, false));
    // The order counts: the old strip goes off before the new one goes on, so two strips are never
    // marked at once.
    EXPECT_EQ(g_marks, (std::vector<Mark>{{1, 3, false}, {1, 5, true}}));
    EXPECT_EQ(cfg::MixerSelection().channel, 5);
    // Without following its cables the instrument reaches none: the mark goes.
    g_marks.clear();
    // Dropping the selection is a change as well, so the answer is true. The same call again finds
    // nothing selected and answers false.
    EXPECT_TRUE(SelectAudioChannelOfObject(inst, true));
    EXPECT_EQ(g_marks, (std::vector<Mark>{{1, 5, false}}));
    EXPECT_EQ(cfg::MixerSelection().family, -1);
    EXPECT_FALSE(SelectAudioChannelOfObject(inst, true));
    cfg::MixerSelection() = cfg::MixerSelectionState{};
}

} // namespace
