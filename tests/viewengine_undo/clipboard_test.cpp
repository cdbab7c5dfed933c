/*
 * Checks what the clipboard takes from a song and what it gives back. A copy or cut puts events or
 * whole objects into a song arena of the clipboard's own, together with a kind, and a paste writes
 * them into whichever song is current, so contents can cross from one song to another. Calls that
 * cannot be carried out return a nonzero code and leave target and clipboard as they were, often
 * with an alert. The fixture supplies two empty sequences, a and b, and clears the clipboard
 * around each test, because it outlives them. Tests that set the window hooks must also remove
 * them.
 */
#include "viewengine/clipboard.h"

#include "../song/song_fixture.h"
#include "viewengine/song_images.h"
#include "viewengine/undo.h"

#include <cstring>

#include "platform/core/byteorder.h"

namespace {

using namespace songtest;
using namespace mizar::view;

class ClipboardTest : public SongTest {
protected:
    void SetUp() override {
        SongTest::SetUp();
        // Clearing comes after the base set-up and before the numbers are taken, so a test starts
        // without contents left by another one.
        ClipboardClear();
        a = AllocSequenceNumber();
        b = AllocSequenceNumber();
    }
    void TearDown() override {
        ClipboardClear();
        SongTest::TearDown();
    }
    // A selected note (the selected bit rides on data 1).
    void Note(int32_t n, int32_t pos, int pitch) {
        // A note takes two units, which is why one note counts as 2 and two notes as 4 in the size
        // checks below. Pitch 60 with the selected bit is stored as 0xBC.
        auto m = Model({{Word(pos, 0x90), 100, uint8_t(pitch | 0x80)}, {uint32_t(-0x3c00) | 0x80, 0, 0}});
        ASSERT_NE(InsertEventSorted(kTableSequences, n, pos, m.data(), 2, 0), 0u);
    }
    int32_t a = 0, b = 0;
};

TEST_F(ClipboardTest, CopyPasteAndCutKeepTheEvents) {
    Note(a, 0x960000, 60);
    Note(a, 0x970000, 62);
    // Taken before the copy, so that the paste is compared with the events as they were entered. A
    // paste without a position keeps their places.
    auto original = Units(kTableSequences, a);
    ASSERT_EQ(ClipboardCopySequence(a), 0);
    EXPECT_EQ(Clipboard().kind, kClipSequence);
    EXPECT_EQ(ClipboardHoldsEvents(Clipboard().song), 1);
    ASSERT_EQ(ClipboardPasteSequences(b), 0);
    EXPECT_EQ(Units(kTableSequences, b), original);

    ASSERT_EQ(ClipboardCutSequence(a), 0);
    EXPECT_TRUE(Units(kTableSequences, a).empty());
    // At a position: the first event lands there.
    ASSERT_EQ(ClipboardPaste(kClipSequence, a, 0x980000, 0), 0);
    auto moved = Units(kTableSequences, a);
    // Units 0 and 2 are the heads of the two notes. The second was 0x10000 after the first and
    // stays so: 0x980000 and 0x990000.
    ASSERT_EQ(moved.size(), 4u);
    EXPECT_EQ(WordPosition(moved[0].word), 0x980000);
    EXPECT_EQ(WordPosition(moved[2].word), 0x990000);
    Sound();
}

// A reset of the song model frees every arena, the clipboard's too: the next copy, paste or clear
// neither frees it again nor reads it.
TEST_F(ClipboardTest, AModelResetLeavesAnEmptyClipboardBehind) {
    Note(a, 0x960000, 60);
    ASSERT_EQ(ClipboardCopySequence(a), 0);
    ResetSongModel();
    // The reset freed the fixture's song too, so the member is pointed at a new one before
    // anything uses it again.
    song = CreateNewSong(kSize);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(ClipboardSongOfKind(-1), nullptr);
    EXPECT_NE(ClipboardPasteSequences(b), 0);
    // The old number belonged to the freed song, so a new one is allocated in the new song.
    a = AllocSequenceNumber();
    Note(a, 0x960000, 64);
    ASSERT_EQ(ClipboardCopySequence(a), 0);
    EXPECT_EQ(ClipboardHoldsEvents(Clipboard().song), 1);
    ClipboardClear();
    EXPECT_EQ(Clipboard().song, nullptr);
}

TEST_F(ClipboardTest, EmptyCopyLeavesTheClipboardAndMergeKindIsStoredAsEvents) {
    Note(a, 0x960000, 60);
    // A merge is only a way of pasting: what is copied under that kind is held as plain sequence
    // events, ready for either paste.
    ASSERT_EQ(ClipboardCopy(kClipMergeEvents, a), 0);
    EXPECT_EQ(Clipboard().kind, kClipSequence);
    SongArena* held = Clipboard().song;
    // b has no events, so the copy fails before it touches the clipboard. The same arena pointer
    // afterwards shows that the old contents were neither freed nor rebuilt.
    EXPECT_EQ(ClipboardCopySequence(b), -1);
    EXPECT_EQ(Clipboard().song, held);
    EXPECT_EQ(Clipboard().kind, kClipSequence);
    EXPECT_TRUE(IsClipboardSong(held));
    EXPECT_FALSE(IsClipboardSong(song));
}

TEST_F(ClipboardTest, AppendingFillsSequencesEightAndTwelve) {
    int32_t c = AllocSequenceNumber();
    Note(a, 0x960000, 60);
    Note(b, 0x960000, 61);
    Note(c, 0x960000, 62);
    // While appending is on, a further copy adds a sequence and does not replace the contents. The
    // counter stands at 8 after the second copy and 12 after the third, since sequence numbers go
    // in steps of 4.
    ClipboardSetAppend(true);
    ASSERT_EQ(ClipboardCopySequence(a), 0);
    ASSERT_EQ(ClipboardCopySequence(b), 0);
    EXPECT_EQ(Clipboard().append_counter, 8);
    ASSERT_EQ(ClipboardCopySequence(c), 0);
    EXPECT_EQ(Clipboard().append_counter, 12);
    SongArena* clip = Clipboard().song;
    EXPECT_LE(ObjectSlotState(clip, kTableSequences, 8), 1);
    EXPECT_LE(ObjectSlotState(clip, kTableSequences, 12), 1);
}

TEST_F(ClipboardTest, ACutInOneSongPastesIntoAnother) {
    Note(a, 0x960000, 60);
    auto original = Units(kTableSequences, a);
    ASSERT_EQ(ClipboardCutSequence(a), 0);
    SongArena* second = CreateNewSong(kSize);
    ASSERT_NE(second, nullptr);
    // Allocation and paste work on the current song, so the switch has to come before both. The
    // cut events no longer exist in the first song and can come only from the clipboard.
    SetCurrentSong(second);
    int32_t n = AllocSequenceNumber();
    ASSERT_EQ(ClipboardPasteSequences(n), 0);
    EXPECT_EQ(Units(kTableSequences, n), original);
    ASSERT_EQ(VerifySongArena(second), "");
    // The fixture's own song is made current again, so that the tear-down meets the state it set
    // up.
    SetCurrentSong(song);
}

TEST_F(ClipboardTest, AMismatchedPasteChangesNothing) {
    Note(a, 0x960000, 60);
    ASSERT_EQ(ClipboardCopySequence(a), 0);
    auto before = Units(kTableSequences, b);
    // None of these kinds matches the sequence on the clipboard, so each paste must return -1 with
    // a single alert. The alert log is emptied in each round to count that round alone.
    for (int kind : {int(kClipTempo), int(kClipAudioConfig), int(kClipScreenset)}) {
        mizar::app::AlertTestReset();
        EXPECT_EQ(ClipboardPaste(kind, 0, -1, 0), -1) << kind;
        ASSERT_EQ(AlertCount(), 1u) << kind;
        EXPECT_EQ(mizar::app::AlertTestLog().back().lines.at(0), "No matching data") << kind;
    }
    EXPECT_EQ(Units(kTableSequences, b), before);
    Sound();
}

std::vector<uint8_t> ObjectBytes(SongArena* s, uint32_t table, int32_t n) {
    // Presence is tested first, so a missing object gives an empty vector and is not looked up.
    // The bytes are copied out and do not follow later changes to the song.
    if (!ObjectImagePresent(s, table, n)) return {};
    Addr a = SongTableLookupInSong(s, table, n);
    return std::vector<uint8_t>(s->ptr(a), s->ptr(a) + ObjectByteSize(s, a));
}

// Whole-object kinds: what was copied comes back after the song changed, and only from a
// clipboard of the same kind.
TEST_F(ClipboardTest, ObjectKindsPasteBackWhatWasCopied) {
    struct Case {
        int kind;
        uint32_t table;
        int32_t copy_from, paste_to, object_after;
    };
    // Copying hyper set 12 and pasting to 16 must fill another object. The other kinds are copied
    // and pasted with 0, and the object in the last column shows whether the table's contents came
    // back.
    const Case cases[] = {
        {kClipHyperSet, kTableEditorData, 12, 16, 16},
        {kClipScoreStyles, kTableScoreStyles, 0, 0, 8},
        {kClipScoreTable, kTableScoreB, 0, 0, 8},
        {kClipAudioConfig, kTableScoreObjects, 0, 0, AudioConfigKey(2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // In the hyper set case the object checked at the end, 16, is not the source, so 12 is
        // prepared and changed instead.
        Addr o = SongObjectGetOrCreate(c.table, c.object_after == 16 ? 12 : c.object_after, 40);
        ASSERT_NE(o, 0u);
        // Byte 30 is a marker: 0x33 goes into the clipboard, then the song's byte becomes 0x44.
        // Finding 0x33 after the paste proves that the clipboard held its own copy.
        song->ptr(o)[30] = 0x33;
        int32_t probe = c.object_after == 16 ? 12 : c.object_after;
        auto copied = ObjectBytes(song, c.table, probe);
        ASSERT_EQ(ClipboardCopy(c.kind, c.copy_from), 0);
        EXPECT_EQ(Clipboard().kind, c.kind);
        // The object is looked up again, because its address was taken before the copy ran.
        song->ptr(SongTableLookup(c.table, probe))[30] = 0x44;
        mizar::app::AlertTestReset();
        // A kind other than the copied one is chosen for each case: score styles for the hyper
        // set, and the hyper set for all the rest.
        EXPECT_EQ(
            ClipboardPaste(c.kind == kClipHyperSet ? kClipScoreStyles : kClipHyperSet, c.paste_to, -1, 0),
            -1);
        EXPECT_EQ(AlertCount(), 1u) << "another kind's paste is refused";
        ASSERT_EQ(ClipboardPaste(c.kind, c.paste_to, -1, 0), 0);
        EXPECT_EQ(ObjectBytes(song, c.table, c.object_after), copied);
        Sound();
    }
}

TEST_F(ClipboardTest, SelectedAudioFilesMoveToAnotherSongOnce) {
    // Makes an audio file entry of 686 bytes with the name at byte 26 and the selection at byte
    // 23. The first 16 bytes are left as SongObjectGetOrCreate made them; the rest is zeroed
    // before the name goes in.
    auto entry = [](int32_t id, const char* name, int8_t selection) {
        Addr e = SongObjectGetOrCreate(kTableAudioFiles, id, 686);
        ASSERT_NE(e, 0u);
        uint8_t* p = CurrentSong()->ptr(e);
        std::memset(p + 16, 0, 686 - 16);
        std::strcpy(reinterpret_cast<char*>(p + 26), name);
        p[23] = uint8_t(selection);
    };
    entry(0, "kick.wav", 1);
    entry(4, "snare.wav", 0);
    EXPECT_EQ(ClipboardCopy(kClipAudioFiles, 0), 0);
    SongArena* second = CreateNewSong(kSize);
    ASSERT_NE(second, nullptr);
    SetCurrentSong(second);
    entry(0, "pad.wav", 1);
    // The result is the number of files pasted: only "kick.wav" was selected. Entry 0 is taken by
    // "pad.wav", so the new file goes to 4.
    EXPECT_EQ(ClipboardPasteAudio(), 1);
    EXPECT_EQ(second->ptr(SongTableLookup(kTableAudioFiles, 0))[23], 0)
        << "the song's own selection is cleared";
    Addr pasted = SongTableLookup(kTableAudioFiles, 4);
    EXPECT_STREQ(reinterpret_cast<const char*>(second->ptr(pasted) + 26), "kick.wav");
    mizar::app::AlertTestReset();
    // The second paste finds the name already in the song, so it adds nothing, returns 0 and
    // raises one alert.
    EXPECT_EQ(ClipboardPasteAudio(), 0);
    ASSERT_EQ(AlertCount(), 1u);
    EXPECT_EQ(mizar::app::AlertTestLog().back().lines.at(1), "already exists");
    ASSERT_EQ(VerifySongArena(second), "");
    SetCurrentSong(song);
    // Nothing selected: nothing copied, the clipboard kept.
    song->ptr(SongTableLookup(kTableAudioFiles, 0))[23] = 0;
    EXPECT_EQ(ClipboardCopy(kClipAudioFiles, 0), -1);
    EXPECT_EQ(Clipboard().kind, kClipAudioFiles);
}

// These stand outside the test so that the window hooks, lambdas without captures, can read them
// and each case can change the answer.
uint16_t g_type = 0;
int32_t g_subject = -1;

TEST_F(ClipboardTest, MergePasteNeedsTheWindowThatShowsTheTarget) {
    Clipboard().window_type = [] { return g_type; };
    Clipboard().window_subject = [] { return g_subject; };
    Note(a, 0x960000, 60);
    Note(b, 0x980000, 64);
    ASSERT_EQ(ClipboardCopySequence(a), 0);
    auto before = Units(kTableSequences, b);
    struct Case {
        uint16_t type;
        int32_t subject;
        const char* alert;
    };
    // A merge into b needs a window of type 0x7042 that shows b. The first case has the right type
    // but shows a, the second shows b in the wrong type, and the number in the alert tells them
    // apart.
    const Case refused[] = {{0x7042, a, "Function not supported in current window.(1)"},
                            {0x2081, b, "Function not supported in current window.(2)"}};
    for (const Case& c : refused) {
        g_type = c.type, g_subject = c.subject;
        mizar::app::AlertTestReset();
        EXPECT_EQ(ClipboardPaste(kClipMergeEvents, b, -1, 0), -1);
        ASSERT_EQ(AlertCount(), 1u);
        EXPECT_EQ(mizar::app::AlertTestLog().back().lines.at(0), c.alert);
        EXPECT_EQ(Units(kTableSequences, b), before);
    }
    g_type = 0x7042, g_subject = b;
    ASSERT_EQ(ClipboardPaste(kClipMergeEvents, b, -1, 0), 0);
    EXPECT_EQ(Units(kTableSequences, b).size(), before.size() + 2) << "merged beside b's own note";
    // The hooks belong to the shared clipboard and would go on answering for later tests.
    Clipboard().window_type = nullptr;
    Clipboard().window_subject = nullptr;
    Sound();
}

TEST_F(ClipboardTest, TheArrangeWindowCopiesSelectedAutomationForAnEmptySelection) {
    // With an empty sequence a copy normally fails; a window of type 0x7049 makes it fall back on
    // the selected events in the hidden folder.
    Clipboard().window_type = [] { return uint16_t(0x7049); };
    int32_t folder = AllocSequenceNumber();
    Note(b, 0x960000, 10);
    ASSERT_NE(CreateLaunch(folder, 0x960000, b, 1, false), 0u);
    // The song header names the folder, and the launch in it leads to b, so b's selected note is
    // the automation that gets copied.
    SetHeaderU32(song, hdr::kHiddenFolder, uint32_t(folder));
    ASSERT_EQ(ClipboardCopySequence(a), 0) << "a has no events";
    EXPECT_EQ(Clipboard().kind, kClipAutomation);
    // Outside the arrange and sequence windows it is not pasted.
    Clipboard().window_type = [] { return uint16_t(0x7042); };
    EXPECT_EQ(ClipboardPasteSequences(a), -1);
    Clipboard().window_type = [] { return uint16_t(0x2081); };
    ASSERT_EQ(ClipboardPasteSequences(a), 0);
    // One note of two units arrives, which is b's note although a was the sequence copied.
    EXPECT_EQ(Units(kTableSequences, a).size(), 2u);
    Clipboard().window_type = nullptr;
}

TEST_F(ClipboardTest, LaunchesPastedOnAProtectedTrackMoveOrGo) {
    Note(a, 0x960000, 60);
    // Track 2 must exist as a place for the launches to move to. The assertion also ends the loop
    // if a track cannot be added.
    while (GetFolderTrackCount(4) < 2)
        ASSERT_GE(AddFolderTrack(4, GetFolderTrackCount(4) + 1, 16), 0);
    ASSERT_NE(CreateLaunch(4, 0x960000, a, 1, true), 0u);
    // The launch must be selected, since the copy takes selected events.
    SelectAllEvents(EventsOfObject(kTableSequences, 4));
    ASSERT_EQ(ClipboardCopySequence(4), 0);
    ASSERT_EQ(ClipboardHoldsEvents(Clipboard().song), 0) << "launches";
    // Bit 0x20 in the second flag byte protects track 1, the track that the copied launch belongs
    // to.
    song->ptr(FolderTrackRecordOf(4, 1))[trk::kFlags2] |= 0x20;
    auto launches_on = [&](int t) {
        int n = 0;
        // Launches have 0x2 in the high half of the status, and the track number is stored negated
        // at byte 14, so a launch on track 2 holds -2.
        for (Addr e = FirstEventAt(EventsOfObject(kTableSequences, 4)); !EventListEndsAt(e); e = NextEvent(e))
            n += (UnitStatus(e) & 0xF0) == 0x20 && -ReadI16(song, e + 14) == t;
        return n;
    };
    int before1 = launches_on(1), before2 = launches_on(2);
    // Answer 2 moves the launch to the next unprotected track, so track 2 gains one and track 1
    // stays as it was.
    mizar::app::AlertTestAnswers({2});
    ASSERT_EQ(ClipboardPaste(kClipSequence, 4, 0x980000, 0), 0);
    EXPECT_EQ(launches_on(1), before1);
    EXPECT_EQ(launches_on(2), before2 + 1) << "moved to the unprotected track";
    // Answer 1 cancels. The paste still returns 0, but the new launch is gone, and the one extra
    // on track 2 is from the first paste.
    mizar::app::AlertTestAnswers({1});
    ASSERT_EQ(ClipboardPaste(kClipSequence, 4, 0x9A0000, 0), 0);
    EXPECT_EQ(launches_on(1), before1);
    EXPECT_EQ(launches_on(2), before2 + 1) << "Cancel removes them";
    Sound();
}

// An environment object that carries events: its head, then an event list.
int32_t EventObject(SongArena* s) {
    constexpr int32_t n = 64;
    Addr o = SongObjectGetOrCreate(kTableEnvironment, n, 156);
    if (!o) return -1;
    uint8_t* p = s->ptr(o);
    std::memset(p, 0, 156);
    // Byte 0 gives the offset of the event list. The object's 156 bytes leave 6 after the head of
    // 150, and the end mark written there makes the list a valid empty one.
    p[0] = 150; // events from byte 150
    p[138] = 0x40;
    mizar::platform::put_le32(p + 150, ev::kEndWritten);
    return n;
}

TEST_F(ClipboardTest, ObjectEventsTravelAsSequenceEvents) {
    int32_t obj = EventObject(song);
    ASSERT_GE(obj, 0);
    ASSERT_TRUE(IsEventListObject(song, kTableEnvironment, obj));
    auto m = Model({{Word(0x960000, 0xB0), 64, uint8_t(7 | 0x80)}});
    // This event fits in one unit, so the count is 1 and not the 2 that a note needs.
    ASSERT_NE(InsertEventSorted(kTableEnvironment, obj, 0x960000, m.data(), 1, 0), 0u);
    auto events = Units(kTableEnvironment, obj);
    ASSERT_EQ(ClipboardCopy(kClipObjectEvents, obj), 0);
    EXPECT_EQ(Clipboard().kind, kClipSequence) << "stored as sequence events";
    ASSERT_EQ(ClipboardPasteSequences(b), 0);
    EXPECT_EQ(Units(kTableSequences, b), events);
    // Back into the object: its events are replaced.
    Note(a, 0x970000, 50);
    ASSERT_EQ(ClipboardCopySequence(a), 0);
    // Unlike a merge, this paste takes the old events out: the 0xB0 event must be gone, and the
    // object then holds just what a holds.
    ASSERT_EQ(ClipboardPaste(kClipObjectEvents, obj, -1, 0), 0);
    EXPECT_EQ(Units(kTableEnvironment, obj), Units(kTableSequences, a));
    Sound();
}

} // namespace
