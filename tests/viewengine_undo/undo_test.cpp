/*
 * Drives the undo history through whole rounds: a test takes a snapshot, edits the song, lets the
 * step join the history, then undoes or redoes it and compares the objects' contents with copies
 * taken earlier. The snapshot must come before the edit, and the history is looked at after
 * UndoTrimForMemory. Undo state, menu hooks, message queue and current song are shared by the
 * whole program, so tests that change them put them back or rely on the fixture's resets. Other
 * tests cover refused or damaged steps, protected tracks, the Edit menu's texts and states, and
 * the notices sent after an undo.
 */
#include "environment/env_cables.h"
#include "environment/env_objects.h"
#include "viewengine/messages.h"
#include "viewengine/undo.h"
#include "viewengine/editor_windows.h"
#include "viewengine/editor_content.h"
#include "viewengine/default_setup.h"

#include "viewengine/key_commands.h"

#include "../song/song_fixture.h"
#include "song/file/song_file.h"
#include "song/trash_ops.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>

namespace {

using namespace songtest;
using namespace mizar::view;

// Starts each test with an empty history and two sequences, a and b, holding one note each. Counts
// in the tests build on that one note.
class UndoTest : public SongTest {
protected:
    void SetUp() override {
        SongTest::SetUp();
        mizar::view::ResetMessageQueue(); // no message of an earlier test's song is left
        ResetUndo();
        Undo().clock = [] { return kUndoTimeEpoch + 1000u; };
        a = AllocSequenceNumber();
        b = AllocSequenceNumber();
        Note(a, 0x960000, 60);
        Note(b, 0x970000, 64);
    }
    void TearDown() override {
        mizar::view::ResetMessageQueue();
        ResetUndo();
        SongTest::TearDown();
    }
    // A note takes two units that go in together, hence the count of 2. The ASSERT leaves only
    // this helper, not the test that called it.
    void Note(int32_t n, int32_t pos, int pitch) {
        auto m = Model({{Word(pos, 0x90), 100, uint8_t(pitch)}, {uint32_t(-0x3c00) | 0x80, 0, 0}});
        ASSERT_NE(InsertEventSorted(kTableSequences, n, pos, m.data(), 2, 0), 0u);
    }
    // One edit under a type-2 step: a note added to sequence n.
    void Edit(int32_t n, const char* text, int pitch) {
        // The pending text names the step made next, so it is set first. The note goes in after
        // the snapshot, or undo would have nothing to take away.
        SetPendingUndoText(text);
        ASSERT_EQ(MakeUndoStep(kUndoSequence, n), 0);
        Note(n, 0x980000, pitch);
        UndoTrimForMemory();
    }
    int32_t a = 0, b = 0;
};

TEST_F(UndoTest, UndoRestoresTheSequenceAndRedoRedoesIt) {
    auto before = Units(kTableSequences, a);
    Edit(a, "Add Note", 70);
    auto after = Units(kTableSequences, a);
    ASSERT_NE(before, after);
    EXPECT_EQ(UndoStepCount(), 1);
    // The current step is the number of steps that can still be undone. After the undo it falls to
    // 0 while the count stays at 1, and that gap is what redo works on.
    EXPECT_EQ(UndoCurrentStep(), 1);
    EXPECT_EQ(Undo().undo_item, "Undo Add Note");
    // Item 0 is Undo and item 6 is Redo. With the current step at the top of the history, only the
    // first is enabled.
    EXPECT_EQ(EditMenuUndoEnableState(0), 1);
    EXPECT_EQ(EditMenuUndoEnableState(6), 0);

    ASSERT_TRUE(UndoLastStep());
    EXPECT_EQ(Units(kTableSequences, a), before);
    EXPECT_EQ(UndoCurrentStep(), 0);
    EXPECT_EQ(UndoStepCount(), 1);
    EXPECT_EQ(Undo().redo_item, "Redo Add Note");
    EXPECT_EQ(UndoStepTime(1), 1000u) << "the redo step keeps the step's time stamp";
    Sound();

    ASSERT_TRUE(RedoNextStep());
    EXPECT_EQ(Units(kTableSequences, a), after);
    EXPECT_EQ(UndoCurrentStep(), 1);
    EXPECT_FALSE(RedoNextStep()) << "nothing above the count";
    Sound();
}

TEST_F(UndoTest, TwoSequencesAreRestoredTogetherAndOneNamedTwiceIsTypeTwo) {
    auto ua = Units(kTableSequences, a), ub = Units(kTableSequences, b);
    // Naming a twice needs one sequence only, so the pending type becomes the single-sequence one.
    ASSERT_EQ(MakeUndoWithArg(kUndoTwoSequences, a, a), 0);
    EXPECT_EQ(Undo().pending.type, kUndoSequence);
    // This replaces the pending step. No edit lies between the two calls, so the new snapshot
    // still holds the starting state of both sequences.
    ASSERT_EQ(MakeUndoWithArg(kUndoTwoSequences, a, b), 0);
    EXPECT_EQ(Undo().pending.type, kUndoTwoSequences);
    Note(a, 0x990000, 1);
    Note(b, 0x990000, 2);
    UndoTrimForMemory();
    ASSERT_TRUE(UndoLastStep());
    EXPECT_EQ(Units(kTableSequences, a), ua);
    EXPECT_EQ(Units(kTableSequences, b), ub);
    Sound();
}

TEST_F(UndoTest, StoringBelowTheCountDeletesTheStepsAbove) {
    Edit(a, "one", 1);
    Edit(a, "two", 2);
    Edit(a, "three", 3);
    // Two undos leave step 1 current with "two" and "three" above it as redo steps. Storing "four"
    // then takes number 2 and both of them go.
    ASSERT_TRUE(UndoLastStep());
    ASSERT_TRUE(UndoLastStep());
    EXPECT_EQ(UndoCurrentStep(), 1);
    Edit(b, "four", 4);
    EXPECT_EQ(UndoStepCount(), 2);
    EXPECT_EQ(UndoCurrentStep(), 2);
    EXPECT_EQ(UndoStepText(1), "one");
    EXPECT_EQ(UndoStepText(2), "four");
    Sound();
}

TEST_F(UndoTest, TrimKeepsTheNewestSteps) {
    // With a limit of two, storing "three" pushes "one" out. The remaining steps are renumbered
    // from 1, so "two" is now step 1, and a third undo finds nothing.
    Undo().preferred_steps = 2;
    Edit(a, "one", 1);
    Edit(a, "two", 2);
    Edit(a, "three", 3);
    EXPECT_EQ(UndoStepCount(), 2);
    EXPECT_EQ(UndoCurrentStep(), 2);
    EXPECT_EQ(UndoStepText(1), "two");
    EXPECT_EQ(UndoStepText(2), "three");
    ASSERT_TRUE(UndoLastStep());
    ASSERT_TRUE(UndoLastStep());
    EXPECT_FALSE(UndoLastStep());
    EXPECT_EQ(DeleteAllUndoSteps(false), 0);
    EXPECT_EQ(UndoStepCount(), 0);
    Sound();
}

// Only the history could bring back what lies in the trash: deleting it empties the trash.
TEST_F(UndoTest, DeletingTheHistoryDeletesTheTrashedSequences) {
    const int32_t root = int32_t(HeaderU32(CurrentSong(), hdr::kRootFolder));
    Addr l = CreateLaunch(root, 0x960000, a, 1, true);
    ASSERT_NE(l, 0u);
    ASSERT_EQ(DeleteSelectedToTrash(root, false), 1);
    // The sequence itself is still there (state 0); only its launch moved, to the list of sequence
    // 0, which is the trash.
    ASSERT_EQ(SequenceSlotState(a), 0);
    ASSERT_NE(FindSequenceLaunch(EventsOfObject(kTableSequences, 0), a), 0u) << "in the trash";
    // Puts a step into the history, so that there is something to delete.
    Edit(b, "one", 1);
    EXPECT_EQ(DeleteAllUndoSteps(false), 0);
    // A slot state of 2 or more means the object is gone. Sequence b was never trashed and must
    // outlive the history.
    EXPECT_GE(SequenceSlotState(a), 2);
    EXPECT_EQ(SequenceSlotState(b), 0);
    Sound();
}

TEST_F(UndoTest, PendingTextIsCutAtTheLimitAndAtTheBar) {
    // Leading blanks are dropped, the text ends before the first bar, and at most 199 characters
    // are kept, so 250 of them lose 51. A null pointer counts as an empty text.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"   Quantize", "Quantize"},
        {"Move|Events", "Move"},
        {std::string(250, 'x'), std::string(199, 'x')},
        {"", ""},
    };
    for (const Case& c : cases) {
        SetPendingUndoText(c.in.c_str());
        EXPECT_EQ(Undo().pending_text, c.out) << c.in;
    }
    SetPendingUndoText(nullptr);
    EXPECT_EQ(Undo().pending_text, "");
}

// A song model reset frees every arena, the pending step's snapshot too; a new song made after
// it may take the snapshot's address. Undo forgets the freed snapshot instead of freeing or
// reading it: the new song stays whole and no step is stored from it.
TEST_F(UndoTest, ASnapshotFreedByAModelResetIsForgotten) {
    ASSERT_EQ(MakeUndoStep(kUndoSequence, a), 0);
    ASSERT_NE(PendingUndoSnapshot(), nullptr);
    ResetSongModel();
    // The fixture's pointer still names the freed arena, so it has to be set to the new song
    // before the checks below use it.
    song = CreateNewSong(kSize);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(PendingUndoSnapshot(), nullptr);
    EXPECT_EQ(StoreUndoStep("x", -1), -1);
    // Resetting must not release the forgotten snapshot a second time; the arena check that
    // follows would show damage to the new song.
    ResetUndo();
    EXPECT_EQ(CurrentSong(), song);
    EXPECT_EQ(VerifySongArena(song), "");
}

TEST_F(UndoTest, RefusalsAndTheClearedType) {
    EXPECT_EQ(MakeUndoStep(kUndoSequence, -4), -1);
    // Stops the test before back() is called on an empty log, which would be undefined.
    ASSERT_FALSE(mizar::app::AlertTestLog().empty());
    EXPECT_EQ(mizar::app::AlertTestLog().back().lines.at(0), "MakeUndo: Illegal index");
    EXPECT_EQ(MakeUndoStep(kUndoSequence, a), 0);
    // The cleared type drops the snapshot made by the line above, turns the menu text to "Can't
    // Undo" and returns -1. With nothing pending, storing a step fails as well.
    EXPECT_EQ(MakeUndoStep(kUndoCleared, a), -1);
    EXPECT_EQ(Undo().pending.snapshot, nullptr);
    EXPECT_EQ(Undo().undo_item, "Can't Undo");
    EXPECT_EQ(StoreUndoStep("x", -1), -1);
}

TEST_F(UndoTest, ALargeSequenceDoublesTheSnapshot) {
    // The notes lie 256 units apart, and the mask keeps the pitches within 0 to 127. With the one
    // from SetUp there are 5001.
    for (int i = 0; i < 5000; ++i) Note(a, 0x961000 + i * 256, i & 127);
    ASSERT_EQ(MakeUndoStep(kUndoSequence, a), 0);
    // The buffer must have grown at least once, and its size stays a multiple of the starting
    // size.
    EXPECT_GE(Undo().snapshot_size, 2 * kSnapshotStartSize);
    EXPECT_EQ(Undo().snapshot_size % kSnapshotStartSize, 0u);
    auto before = Units(kTableSequences, a);
    // Emptying the sequence means that everything the comparison finds after the undo must have
    // come out of the snapshot.
    ClearSequenceEvents(a);
    UndoTrimForMemory();
    ASSERT_EQ(UndoStepCount(), 1);
    ASSERT_NE(LoadUndoSnapshot(1, nullptr, nullptr), nullptr);
    ASSERT_TRUE(UndoLastStep());
    EXPECT_EQ(Units(kTableSequences, a), before);
}

TEST_F(UndoTest, ADamagedStepIsRefusedAndTheSongKept) {
    Edit(a, "one", 1);
    auto now = Units(kTableSequences, a);
    // A snapshot whose recvec claims more than the stored bytes.
    Addr r = SongTableLookup(kTableUndo, 4);
    Addr img = r + kStepHeadSize;
    // Places the recvec 1 MiB past the relocation base, beyond the end of the stored data. Undo
    // has to notice this before it changes anything, since the sequence and the current step must
    // both stay as they were.
    WriteU32(song, img + hdr::kRecvec, ReadU32(song, img + hdr::kRelocationBase) + 0x100000);
    EXPECT_FALSE(UndoLastStep());
    EXPECT_EQ(Units(kTableSequences, a), now);
    EXPECT_EQ(UndoCurrentStep(), 1);
    Sound();
}

TEST_F(UndoTest, TheHistorySurvivesSaveAndReopen) {
    // A sequence the song launches, so that the reader keeps it.
    ASSERT_NE(CreateLaunch(4, 0x960000, a, 1, false), 0u);
    auto before = Units(kTableSequences, a);
    Edit(a, "Add Note", 70);
    auto after = Units(kTableSequences, a);
    // Saving and opening both work on memory, so the test touches no file on disk.
    std::string image = mizar::song::file::SongFileImage(song);
    SongArena* reopened = mizar::song::file::OpenSongImage(reinterpret_cast<const uint8_t*>(image.data()), uint32_t(image.size()));
    ASSERT_NE(reopened, nullptr);
    // The undo calls below take no song argument, so the reopened song has to be the current one
    // first.
    SetCurrentSong(reopened);
    EXPECT_EQ(UndoStepCount(), 1);
    EXPECT_EQ(UndoStepText(1), "Add Note");
    EXPECT_EQ(Units(kTableSequences, a), after);
    ASSERT_TRUE(UndoLastStep());
    EXPECT_EQ(Units(kTableSequences, a), before);
    ASSERT_EQ(VerifySongArena(reopened), "");
}

// The bytes of one object of the current song, empty when it is missing.
std::vector<uint8_t> ObjectBytes(uint32_t table, int32_t n) {
    SongArena* s = CurrentSong();
    // A state above 1 means there is no object, and an empty result stands for that. An object the
    // edit created therefore compares as empty before the edit and after the undo.
    if (ObjectSlotState(s, table, n) > 1) return {};
    Addr a = SongTableLookup(table, n);
    // In the environment table an unused slot looks up to the same address as object 0. Without
    // this test such a slot would seem to hold a copy of object 0.
    if (n != 0 && table == kTableEnvironment && a == SongTableLookup(table, 0)) return {}; // an empty slot
    return std::vector<uint8_t>(s->ptr(a), s->ptr(a) + ObjectByteSize(s, a));
}

// Each step type restores what it names and redoes the edit, for objects that existed and for
// objects the edit created.
TEST_F(UndoTest, EveryTypeRestoresItsObjectsAndRedoesTheEdit) {
    // The index and argument go to MakeUndoWithArg, while the table and object say what is
    // compared. They can differ: the tempo row passes index 4 but checks object 0, and the editor
    // row passes -1 with its number 12 as the argument.
    struct Case {
        const char* name;
        int type;
        int32_t index, argument;
        uint32_t table;
        int32_t object;
        std::function<void()> edit;
    };
    auto add_event = [](uint32_t table, int32_t n, int status) {
        auto m = Model({{Word(0x990000, uint8_t(status)), 1, 2}});
        ASSERT_NE(InsertEventSorted(table, n, 0x990000, m.data(), 1, 0), 0u);
    };
    // Fetches or creates the object with a size of 64, so the offsets poked below, up to 30, lie
    // inside it.
    auto poke = [](uint32_t table, int32_t n, uint32_t at, uint8_t v) {
        Addr o = SongObjectGetOrCreate(table, n, 64);
        ASSERT_NE(o, 0u);
        CurrentSong()->ptr(o)[at] = v;
    };
    EnsureFirstTempoEvent();
    // These two lists are created ahead of the loop, so their rows cover objects that exist before
    // the edit.
    ASSERT_NE(SongObjectGetOrCreate(kTableGlobalTracks, 8, 0), 0u);
    ASSERT_NE(SongObjectGetOrCreate(kTableScoreFormats, 8, 0), 0u);
    const Case cases[] = {
        {"tempo entry", kUndoTempoEntry, 4, 0, kTableTempo, 0, [&] { add_event(kTableTempo, 0, 0x60); }},
        {"global list", kUndoGlobalTrack, 8, 0, kTableGlobalTracks, 8, [&] { add_event(kTableGlobalTracks, 8, 0x12); }},
        {"environment", kUndoEnvironment, 0, 0, kTableEnvironment, 64, [&] { poke(kTableEnvironment, 64, 20, 0x5A); }},
        {"audio config", kUndoAudioConfig, 0, 0, kTableScoreObjects, 36, [&] { poke(kTableScoreObjects, 36, 30, 7); }},
        {"audio files", kUndoAudioPool, 0, 0, kTableAudioFiles, 4, [&] { poke(kTableAudioFiles, 4, 10, 3); }},
        {"editor set", kUndoEditorData, -1, 12, kTableEditorData, 12, [&] { poke(kTableEditorData, 12, 8, 9); }},
        {"score format", kUndoScoreFormat, 8, 0, kTableScoreFormats, 8, [&] { add_event(kTableScoreFormats, 8, 0x70); }},
        {"sequence + config", kUndoAudioConfigAndSequence, a, 0, kTableSequences, a, [&] { Note(a, 0x990000, 3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bytes are copied out, so they stay comparable however the objects move or vanish
        // later.
        auto before = ObjectBytes(c.table, c.object);
        SetPendingUndoText(c.name);
        ASSERT_EQ(MakeUndoWithArg(c.type, c.index, c.argument), 0);
        c.edit();
        UndoTrimForMemory();
        auto after = ObjectBytes(c.table, c.object);
        // Without a real change the undo and redo checks would pass without proving anything.
        ASSERT_NE(before, after);
        ASSERT_TRUE(UndoLastStep());
        EXPECT_EQ(ObjectBytes(c.table, c.object), before);
        ASSERT_TRUE(RedoNextStep());
        EXPECT_EQ(ObjectBytes(c.table, c.object), after);
        Sound();
    }
}

// The environment's Clear makes its own step: undo brings the cleared cable back, redo clears it
// again.
TEST_F(UndoTest, ClearedCablesComeBackWithUndo) {
    using namespace mizar::environment;
    // Clearing cables makes its undo step through these hooks; they are emptied again at the end
    // for the sake of later tests.
    InstallEnvironmentUndoHooks();
    auto make = [] {
        Addr slot = EnvCreateObject(kEnvTypeInstrument, -1, -1, 0);
        EXPECT_NE(slot, 0u);
        // An object's number is the byte offset of its slot from the start of the table, not a
        // running index.
        return int32_t(slot - TableStart(CurrentSong(), kTableEnvironment));
    };
    int32_t from = make(), to = make();
    ASSERT_NE(EnvInsertCables(from, 1, int16_t(to)), 0u);
    ASSERT_EQ(EnvFindCableAt(from, kCableSelect), 1);
    auto cabled = ObjectBytes(kTableEnvironment, from);
    ASSERT_EQ(EnvClearCables(true), 1);
    UndoTrimForMemory();
    auto cleared = ObjectBytes(kTableEnvironment, from);
    // One cable takes 4 bytes of its object, so exactly one was removed.
    ASSERT_EQ(cleared.size() + 4, cabled.size());
    EXPECT_EQ(UndoStepText(1), "Clear Cables");
    ASSERT_TRUE(UndoLastStep());
    EXPECT_EQ(ObjectBytes(kTableEnvironment, from), cabled);
    ASSERT_TRUE(RedoNextStep());
    EXPECT_EQ(ObjectBytes(kTableEnvironment, from), cleared);
    EnvCables() = {};
    Sound();
}

// Edit > Clear deletes the active editor's selected events under an undo step.
TEST_F(UndoTest, EditClearDeletesTheEditorsSelectionUndoably) {
    // Stands in for an open editor: a zeroed content block with just a window type and sequence a
    // as its subject.
    std::vector<uint8_t> content(mizar::view::kContentSize, 0);
    SetContentU16(content.data(), content::kType, 0x2081);
    mizar::platform::put_le16(content.data() + content::kSubject, uint16_t(a));
    SetCurrentContent(content.data());
    SelectAllEvents(EventsOfObject(kTableSequences, a));
    // With the 0x100 bit the call only tells whether the item could run, 1 or 0. The same number
    // without the bit carries it out.
    EXPECT_EQ(EditMenuCommand(0x100 | 4), 1);
    EditMenuCommand(4);
    // The single note from SetUp is gone here and is back after the undo, so the count goes 1, 0,
    // 1.
    EXPECT_EQ(CountEvents(EventsOfObject(kTableSequences, a)), 0);
    EXPECT_EQ(UndoStepText(UndoCurrentStep()), "Clear");
    ASSERT_TRUE(UndoLastStep());
    EXPECT_EQ(CountEvents(EventsOfObject(kTableSequences, a)), 1);
    SetCurrentContent(nullptr);
    EXPECT_EQ(EditMenuCommand(0x100 | 4), 0) << "nothing to clear without a window";
    Sound();
}

// A step over a folder takes the sequences it launches: undo puts them back and drops a
// sequence the edit added; redo brings that one back.
TEST_F(UndoTest, AFolderStepCarriesItsLaunchedSequences) {
    ASSERT_NE(CreateLaunch(4, 0x960000, a, 1, false), 0u);
    auto folder = Units(kTableSequences, 4), ua = Units(kTableSequences, a);
    SetPendingUndoText("Folder edit");
    // The step names only folder 4; sequence a gets into the snapshot because the folder launches
    // it.
    ASSERT_EQ(MakeUndoStep(kUndoSequenceDeep, 4), 0);
    Note(a, 0x990000, 9);
    // This sequence is made after the snapshot, which therefore knows nothing of it. The undo has
    // to remove the sequence as well as its launch.
    int32_t c = AllocSequenceNumber();
    Note(c, 0x960000, 40);
    ASSERT_NE(CreateLaunch(4, 0x9A0000, c, 1, false), 0u);
    UndoTrimForMemory();
    auto folder_after = Units(kTableSequences, 4), ua_after = Units(kTableSequences, a);
    // Copied before the undo removes c, as the redo has to rebuild it with the same content.
    auto uc = Units(kTableSequences, c);

    ASSERT_TRUE(UndoLastStep());
    EXPECT_EQ(Units(kTableSequences, 4), folder);
    EXPECT_EQ(Units(kTableSequences, a), ua);
    EXPECT_GE(SequenceSlotState(c), 2) << "the added sequence goes with its launch";
    Sound();
    ASSERT_TRUE(RedoNextStep());
    EXPECT_EQ(Units(kTableSequences, 4), folder_after);
    EXPECT_EQ(Units(kTableSequences, a), ua_after);
    // A state of 0 or 1 means the object exists, so its units can be read.
    ASSERT_LE(SequenceSlotState(c), 1);
    EXPECT_EQ(Units(kTableSequences, c), uc);
    Sound();
}

TEST_F(UndoTest, AnAddedSequenceIsRestoredWithTheStep) {
    auto ua = Units(kTableSequences, a), ub = Units(kTableSequences, b);
    ASSERT_EQ(MakeUndoStep(kUndoSequence, a), 0);
    // The result is false even though b was added, as its return to `ub` after the undo shows. It
    // has to be called before b is edited.
    EXPECT_FALSE(AddSequenceToUndo(b));
    Note(a, 0x990000, 1);
    Note(b, 0x990000, 2);
    UndoTrimForMemory();
    ASSERT_TRUE(UndoLastStep());
    EXPECT_EQ(Units(kTableSequences, a), ua);
    EXPECT_EQ(Units(kTableSequences, b), ub);
    ASSERT_TRUE(RedoNextStep());
    EXPECT_NE(Units(kTableSequences, b), ub) << "the redo step carries the added sequence too";
    // With nothing pending it starts a step of its own.
    ResetUndo();
    EXPECT_FALSE(AddSequenceToUndo(b));
    EXPECT_EQ(Undo().pending.type, kUndoSequence);
    EXPECT_EQ(Undo().pending.index, b);
}

TEST_F(UndoTest, AProtectedTrackAsksAndCancelStopsTheEdit) {
    ASSERT_NE(CreateLaunch(4, 0x960000, a, 1, false), 0u);
    Addr t = FolderTrackRecordOf(4, 1);
    ASSERT_NE(t, 0u);
    // Setting this bit in the track's flags makes it a protected track.
    song->ptr(t)[trk::kFlags2] |= 0x20;
    // The answers are used up in order: 1 cancels the first question, 2 continues at the second.
    mizar::app::AlertTestAnswers({1, 2});
    EXPECT_EQ(MakeUndoStep(kUndoSequence, a), 1) << "Cancel";
    EXPECT_EQ(MakeUndoStep(kUndoSequence, a), 0) << "Continue";
    EXPECT_EQ(MakeUndoStep(kUndoSequence, b), 0) << "b is on no protected track";
    // With asking turned off, the protected track refuses the step outright with the same result
    // as Cancel. Only turning off the check itself lets the edit through.
    Undo().protection_ask = false;
    EXPECT_EQ(MakeUndoStep(kUndoSequence, a), 1);
    Undo().protection_check = false;
    EXPECT_EQ(MakeUndoStep(kUndoSequence, a), 0);
}

// An arrange edit names the folder: its selected launches on protected tracks ask as well.
TEST_F(UndoTest, AFolderWithASelectedLaunchOnAProtectedTrackAsks) {
    // Sequence a is launched on track 1, which is protected below, and b on track 2, which is not.
    const Addr launch = CreateLaunch(4, 0x960000, a, 1, false);
    ASSERT_NE(launch, 0u);
    ASSERT_NE(CreateLaunch(4, 0x960000, b, 2, false), 0u);
    Addr t = FolderTrackRecordOf(4, 1);
    ASSERT_NE(t, 0u);
    song->ptr(t)[trk::kFlags2] |= 0x20;
    // The launch is looked up by its sequence number on each call; the selection is a bit in byte
    // 5 of the event.
    auto select = [&](int32_t n, bool on) {
        Addr e = FindSequenceLaunch(EventsOfObject(kTableSequences, 4), n);
        ASSERT_NE(e, 0u);
        if (on)
            song->ptr(e)[5] |= ev::kSelected;
        else
            song->ptr(e)[5] &= ~ev::kSelected;
    };
    select(a, false);
    select(b, true);
    const size_t alerts = AlertCount();
    EXPECT_EQ(MakeUndoStep(kUndoSequence, 4), 0) << "only an unprotected track's launch is selected";
    EXPECT_EQ(AlertCount(), alerts);
    select(a, true);
    mizar::app::AlertTestAnswers({1, 2});
    EXPECT_EQ(MakeUndoStep(kUndoSequence, 4), 1) << "Cancel";
    EXPECT_EQ(MakeUndoStep(kUndoSequence, 4), 0) << "Continue";
    // Two more alerts, one for each of the last two calls; the step before them asked nothing.
    EXPECT_EQ(AlertCount(), alerts + 2);
}

TEST_F(UndoTest, UnknownTypesAreRefused) {
    // The index is a valid sequence throughout, so the refusal can only be due to the type.
    for (int type : {6, 15, 16, 17, 21}) {
        EXPECT_EQ(MakeUndoStep(type, a), -1) << type;
        EXPECT_EQ(mizar::app::AlertTestLog().back().lines.at(0), "Unknown Undo type");
    }
}

TEST_F(UndoTest, HistoryLinesNameTheStepAndWhatItChanged) {
    // With the note from SetUp this makes two selected notes, which the history line shows as
    // "Note" plus 1. The note Edit adds is not counted.
    Note(a, 0x970000, 61);
    SelectAllEvents(EventsOfObject(kTableSequences, a));
    // Writes the name straight into the sequence, six bytes with the closing zero. The history
    // line leaves out the leading blank.
    std::memcpy(song->ptr(SequenceByNumber(a) + seq::kName), " Bass\0", 6);
    Edit(a, "Transpose", 70);
    EXPECT_EQ(UndoHistoryLine(1), "1 = Transpose \"Note\" plus 1 in \"Bass\"");
    DeselectAllEvents(EventsOfObject(kTableSequences, b));
    Edit(b, "Add Note", 71);
    EXPECT_EQ(UndoHistoryLine(2), "2 = Add Note in \"Sequence\"") << "nothing selected: no event named";
    EXPECT_EQ(UndoHistoryLine(3), "3 =  (not available)");
    // Three thousand notes make the snapshot large enough for its line to end with a size in kB,
    // which the lines of the two small steps lack.
    for (int i = 0; i < 3000; ++i) Note(b, 0x9A0000 + i * 256, i & 127);
    Edit(b, "Big", 1);
    EXPECT_NE(UndoHistoryLine(3).find(", Size ="), std::string::npos);
    EXPECT_EQ(UndoHistoryLine(3).substr(UndoHistoryLine(3).size() - 3), " kB");

    // The expected texts are in UTC, so the zone is fixed here instead of taken from the machine;
    // tzset makes the change take effect.
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(UndoTimeStampText(0), "02.12.1999 00:00.00  ");
    // One day, one hour and 61 seconds after the zero point, 2 December 1999, give the 3rd at
    // 01:01.01.
    EXPECT_EQ(UndoTimeStampText(86400 + 3600 + 61), "03.12.1999 01:01.01  ");
}

TEST_F(UndoTest, AStepNamingAnImpossibleObjectIsRefused) {
    Edit(a, "one", 1);
    auto now = Units(kTableSequences, a);
    Addr r = SongTableLookup(kTableUndo, 4);
    // Only the index in the step's head is changed and the stored image stays intact, so the
    // refusal must come from checking the object number.
    WriteU32(song, r + step::kIndex, 0x7FFFFFF0u);
    EXPECT_FALSE(UndoLastStep());
    EXPECT_EQ(mizar::app::AlertTestLog().back().lines.at(1), "Couldn't complete Undo");
    EXPECT_EQ(Units(kTableSequences, a), now);
    EXPECT_EQ(UndoCurrentStep(), 1);
    Sound();
}

// At namespace scope, so the menu hook's lambda can write to it without a capture.
std::string g_menu_item;

TEST_F(UndoTest, TheEditMenuShowsTheUndoTextWithItsKey) {
    Undo().install_undo_item = [](const std::string& t) { g_menu_item = t; };
    KeyCommands().table[kUndoCommand] = {'z', kModCtrl, 0, 0, 0, 0};
    Edit(a, "Add Note", 70);
    // The item is put together from a blank, the undo text, a tab and the name of the key. The key
    // comes from the command table, so it follows the user's assignment.
    EXPECT_EQ(g_menu_item, " Undo Add Note\tCtrl+Z");
    ASSERT_TRUE(UndoLastStep());
    EXPECT_EQ(g_menu_item, " Can't Undo\tCtrl+Z");
    SetUndoText("Long\tignored");
    EXPECT_EQ(g_menu_item, " Long\tCtrl+Z") << "the text ends at its tab";
    SetUndoText(std::string(300, 'x'));
    // The limit holds for the finished item, its leading blank included, and not just for the text
    // passed in.
    EXPECT_EQ(g_menu_item.size(), size_t(kUndoTextMax));
    KeyCommands().table[kUndoCommand] = {};
    Undo().install_undo_item = nullptr;
}

TEST_F(UndoTest, EditMenuStatesByWindowAndClipboard) {
    struct Case {
        int item;
        uint16_t window;
        bool clip;
        int want;
    };
    // Item 3 depends on the clipboard: 0 without one, 1 with one. Items 1 and 7 are enabled
    // without it, item 0 changes with the window type, and items 4 and 9 give -1, which is neither
    // on nor off.
    const Case cases[] = {{3, 0x7049, false, 0}, {3, 0x7049, true, 1}, {1, 0x2081, false, 1},
                          {0, 4182, false, 1},   {0, 0x2081, false, 0}, {4, 0x2081, true, -1},
                          {9, 0x2081, true, -1}, {7, 0x2081, false, 1}};
    for (const Case& c : cases) EXPECT_EQ(EditMenuEnableState(c.item, c.window, c.clip), c.want) << c.item << " " << c.window;
    // Without a song even the case that gave 1 above must give 0. The song is put back right
    // after.
    SetCurrentSong(nullptr);
    EXPECT_EQ(EditMenuEnableState(3, 0x7049, true), 0);
    SetCurrentSong(song);
}

TEST_F(UndoTest, TheRedoStepCarriesTheAutomationData) {
    int32_t folder = AllocSequenceNumber(), c = AllocSequenceNumber();
    Note(c, 0x960000, 20);
    ASSERT_NE(CreateLaunch(folder, 0x960000, c, 1, false), 0u);
    // Makes the new folder the song's hidden folder, so the sequence it launches travels with
    // steps that do not name it.
    SetHeaderU32(song, hdr::kHiddenFolder, uint32_t(folder));
    Edit(a, "Edit", 70);
    ASSERT_TRUE(UndoLastStep());
    auto at_undo = Units(kTableSequences, c);
    // Changes c between undo and redo. The redo puts it back to its state at the time of the undo,
    // though the step itself names only a.
    Note(c, 0x990000, 21);
    ASSERT_TRUE(RedoNextStep());
    EXPECT_EQ(Units(kTableSequences, c), at_undo);
    Sound();
}

TEST_F(UndoTest, EditMenuItemsByNumberAndText) {
    EXPECT_EQ(EditMenuItemText(6), "&Redo|^Y");
    EXPECT_EQ(EditMenuItemIndex("Undo History..."), 7);
    EXPECT_EQ(EditMenuItemIndex("nothing"), -1);
    Edit(a, "Add Note", 70);
    EXPECT_EQ(EditMenuItemText(0), Undo().menu_text) << "item 0 is the current Undo item";
    EXPECT_EQ(EditMenuItemIndex(Undo().menu_text), 0);
    EXPECT_EQ(EditMenuItemText(9), "");
    // This type takes its sequence from the current editor window; as there is none, no step is
    // made.
    EXPECT_EQ(MakeUndoCurrentWindow(kUndoSequence), -1) << "no editor window: no sequence";
}

TEST_F(UndoTest, TheWindowsHearWhatAnUndoPutBack) {
    auto count = [](uint16_t code) {
        int n = 0;
        // The queue ends at a message whose code is 0, so the walk needs no length.
        for (const InternalMessage* m = PendingMessages(); m->code; ++m) n += m->code == code;
        return n;
    };
    Edit(a, "Add Note", 70);
    EXPECT_EQ(count(1053), 1) << "the history changed";
    // Empties the queue, so the counts below cover only what the undo itself sent.
    ResetMessageQueue();
    ASSERT_TRUE(UndoLastStep());
    EXPECT_EQ(count(72), 1);
    EXPECT_EQ(count(69), 1);
    EXPECT_EQ(count(1053), 1);
}

TEST_F(UndoTest, AudioPlaybackHearsOfRestoredSequencesButNotOfEnvironmentSteps) {
    // Static, so the lambda needs no capture; it is set to 0 again because a static keeps its
    // value when the test is repeated in one run.
    static int restored = 0;
    restored = 0;
    Undo().playback_restored = [] { ++restored; };
    Edit(a, "Add Note", 70);
    ASSERT_TRUE(UndoLastStep());
    EXPECT_EQ(restored, 1);
    ASSERT_TRUE(RedoNextStep());
    EXPECT_EQ(restored, 2);
    // An environment step restores no sequence, so undoing it must leave the counter at 2.
    ASSERT_EQ(MakeUndoStep(kUndoEnvironment, 0), 0);
    UndoTrimForMemory();
    ASSERT_TRUE(UndoLastStep());
    EXPECT_EQ(restored, 2);
    ResetUndo();
    EXPECT_NE(Undo().playback_restored, nullptr) << "installed once for the program's run";
    // ResetUndo keeps this hook, so neither it nor TearDown would remove it; the test has to do so
    // itself.
    Undo().playback_restored = nullptr;
}

} // namespace
