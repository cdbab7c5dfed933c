// Neighbouring notes and launches: overlaps, legato, closing up and merging.
#include "song/neighbours.h"
#include "song_fixture.h"

namespace songtest {
namespace {

constexpr int32_t kStart = 0x960000, kBeat = 0x3c00;

// Notes go into the sequence `n`; launches go into folders that the tests make for themselves.
class NeighboursTest : public SongTest {
protected:
    void SetUp() override {
        SongTest::SetUp();
        // The settings live in shared state, so a tolerance set by one test would carry over into
        // the next without this reset.
        Neighbours() = NeighbourState{};
        n = AllocSequenceNumber();
    }
    void Note(int32_t position, int32_t length, uint8_t pitch, bool selected = true, uint8_t channel = 0) {
        // The channel counts from 0 in the low four bits of the status. The length is stored
        // negated, and its low byte must be zero to leave room for the 0x40.
        auto m = Model({{Word(position, uint8_t(0x90 | channel)), 100, pitch},
                        {uint32_t(-length) | 0x80000000u | 0x40, 0, 0}});
        Addr e = InsertEventSorted(kTableSequences, n, position, m.data(), 2, 2);
        ASSERT_NE(e, 0u);
        // Selection is toggled only when it differs from what is wanted, so the helper does not
        // depend on how an insert leaves the note.
        if (UnitSelected(e) != selected) ToggleEventSelection(e);
    }
    // The walk does not look for the end word, so `i` must not be larger than the number of
    // events.
    Addr Nth(int32_t list_owner, int i) {
        Addr e = FirstEventAt(EventsOfObject(kTableSequences, list_owner));
        while (i-- > 0)
            e = NextEvent(e);
        return e;
    }
    // Lengths are read in list order, which is the order of the positions and not of the calls to
    // Note.
    std::vector<int32_t> Lengths() {
        std::vector<int32_t> out;
        for (Addr e = Nth(n, 0); !IsEndWord(UnitWord(e)); e = NextEvent(e))
            out.push_back(GetEventLength(e));
        return out;
    }
    int32_t Folder(int tracks) {
        int32_t f = CreateNamedSequence(" Folder");
        for (int t = 0; t < tracks; ++t)
            InsertTrackRecord(f, 0, 64);
        return f;
    }
    int32_t n = -1;
};

// Legato ends each note at the next note of any pitch, shorter or longer; the last keeps its own.
TEST_F(NeighboursTest, LegatoReachesTheNextNote) {
    Note(kStart, kBeat / 2, 60);
    Note(kStart + kBeat, 3 * kBeat, 64);
    Note(kStart + 2 * kBeat, kBeat / 4, 67);
    Note(kStart + 3 * kBeat, kBeat / 4, 72, false);
    EXPECT_EQ(AdjustAdjacentEvents(n, 2), 0);
    // The first note grows from half a beat to one, the second shrinks from three to one, and the
    // third grows to meet the last. The last is not selected, yet it still serves as the point to
    // reach.
    EXPECT_EQ(Lengths(), (std::vector<int32_t>{kBeat, kBeat, kBeat, kBeat / 4}));
    EXPECT_EQ(Neighbours().launch_flags & 1, 1);
    Sound();
}

// Notes of every channel are neighbours: a note on channel 1 ends at the next one on channel 10.
TEST_F(NeighboursTest, LegatoTakesNotesOfEveryChannel) {
    Note(kStart, kBeat / 2, 60, true, 1);
    Note(kStart + kBeat, kBeat / 2, 36, true, 9);
    Note(kStart + 2 * kBeat, kBeat / 4, 64, false, 15);
    EXPECT_EQ(AdjustAdjacentEvents(n, 2), 0);
    EXPECT_EQ(Lengths(), (std::vector<int32_t>{kBeat, kBeat, kBeat / 4}));
    // Mode 1 counts overlaps. After legato each note ends exactly where the next begins, and
    // touching does not count.
    EXPECT_EQ(AdjustAdjacentEvents(n, 1), 0) << "no overlaps left";
}

TEST_F(NeighboursTest, OtherModesTouchOnlyWhatTheyShould) {
    // Mode 5: legato only where a note overlaps its successor.
    Note(kStart, kBeat / 2, 60);
    Note(kStart + kBeat, 3 * kBeat, 64);
    Note(kStart + 2 * kBeat, kBeat / 4, 67);
    // The first note ends half a beat before the second and keeps its gap. The second runs three
    // beats but meets the third after one, so only that one is cut.
    AdjustAdjacentEvents(n, 5);
    EXPECT_EQ(Lengths(), (std::vector<int32_t>{kBeat / 2, kBeat, kBeat / 4}));
    // Close up: each selected successor moves to the end of the note before it.
    AdjustAdjacentEvents(n, 3);
    EXPECT_EQ(WordPosition(UnitWord(Nth(n, 1))), kStart + kBeat / 2);
    // The moves build on each other: the second note now starts at half a beat and ends at one and
    // a half, and the third follows it there, not to where the second used to end.
    EXPECT_EQ(WordPosition(UnitWord(Nth(n, 2))), kStart + kBeat / 2 + kBeat);
    Sound();
}

TEST_F(NeighboursTest, SelectOverlapsHonoursTheTolerance) {
    int32_t folder = Folder(2);
    // Track 1: a launch ending exactly where the next begins, then one overlapping the third.
    Addr a = CreateLaunch(folder, kStart, -1, 1, false);
    SetSequenceLength(mizar::platform::le16(song->ptr(a + 12)), 4 * kBeat, 0);
    Addr b = CreateLaunch(folder, kStart + 4 * kBeat, -1, 1, false);
    SetSequenceLength(mizar::platform::le16(song->ptr(b + 12)), 6 * kBeat, 0);
    CreateLaunch(folder, kStart + 8 * kBeat, -1, 1, false);
    // Track 2 overlaps track 1 but is no successor of it.
    Addr c = CreateLaunch(folder, kStart + kBeat, -1, 2, true);
    SetSequenceLength(mizar::platform::le16(song->ptr(c + 12)), 20 * kBeat, 0);
    // The second launch runs from beat 4 to beat 10 and the third starts at 8, which makes one
    // overlap of two beats. The first ends at 4, exactly where its successor starts.
    EXPECT_EQ(AdjustAdjacentEvents(folder, 1), 1);
    std::vector<bool> selected;
    for (Addr e = Nth(folder, 0); !IsEndWord(UnitWord(e)); e = NextEvent(e))
        selected.push_back(UnitSelected(e));
    // In list order: launch at 0 (track 1), at 1 beat (track 2), at 4 beats, at 8 beats.
    EXPECT_EQ(selected, (std::vector<bool>{false, false, true, false}));
    // The tolerance equals the overlap, 10 - 8 = 2 beats, so this tests the limit itself: an
    // overlap just as large as the tolerance is still allowed.
    Neighbours().overlap_tolerance = 2 * kBeat;
    EXPECT_EQ(AdjustAdjacentEvents(folder, 1), 0) << "within the tolerance";
    Sound();
}

// Merging in a sequence keeps the selection and removes what else lies in its span.
TEST_F(NeighboursTest, MergeDeletesTheUnselectedInsideTheSelection) {
    Note(kStart, kBeat, 60);
    Note(kStart + kBeat / 2, kBeat, 62, false);
    Note(kStart + 2 * kBeat, kBeat, 64);
    Note(kStart + 5 * kBeat, kBeat, 65, false);
    // The selection spans beats 0 to 3. The unselected note at half a beat lies inside and is the
    // one deleted; the one at beat 5 lies outside.
    EXPECT_EQ(AdjustAdjacentEvents(n, 4), 1);
    EXPECT_EQ(CountEvents(EventsOfObject(kTableSequences, n)), 3);
    EXPECT_EQ(UnitData1(Nth(n, 1)), 64);
    EXPECT_EQ(UnitData1(Nth(n, 2)), 65) << "outside the selection's span";
    Sound();
}

TEST_F(NeighboursTest, NextLaunchOnTrackFindsTheTrackOrTheNextNote) {
    Note(kStart, kBeat, 60);
    Note(kStart + kBeat, kBeat, 62);
    // The search begins at the event it is given, so the event after the note is passed; otherwise
    // the note would find itself. Track 0 accepts the next note whatever its channel.
    EXPECT_EQ(NextLaunchOnTrack(NextEvent(Nth(n, 0)), 0), kStart + kBeat);
    EXPECT_EQ(Neighbours().found, Nth(n, 1));
    // At the end of the list the position is kNoSuccessor and the stored find is cleared, so the
    // earlier result is not left standing.
    EXPECT_EQ(NextLaunchOnTrack(NextEvent(Nth(n, 1)), 0), kNoSuccessor);
    EXPECT_EQ(Neighbours().found, 0u);
    int32_t folder = Folder(2);
    CreateLaunch(folder, kStart, -1, 2, false);
    CreateLaunch(folder, kStart + kBeat, -1, 1, true);
    Addr list = EventsOfObject(kTableSequences, folder);
    // Tracks are passed negated, as launches store them. The launch on track 2 comes first in the
    // list and has to be skipped.
    EXPECT_EQ(NextLaunchOnTrack(list, -1), kStart + kBeat);
    EXPECT_EQ(FindSelectedSequenceLaunchOnTrack(list, -1), Nth(folder, 1));
    // Track 2 does have a launch, but it is not selected, and the answer is 0 just as for a track
    // without any.
    EXPECT_EQ(FindSelectedSequenceLaunchOnTrack(list, -2), 0u);
    // The second argument is where the backward search starts, here 18 bytes into the second
    // launch. The result is the first launch, since it is on track 2.
    EXPECT_EQ(FindPreviousLaunchOnTrack(list, Nth(folder, 1) + 18, -2), Nth(folder, 0));
    EXPECT_EQ(FindPreviousLaunchOnTrack(list, Nth(folder, 1) + 18, -3), 0u);
}

} // namespace
} // namespace songtest

namespace songtest {
namespace {

class FillGapsTest : public SongTest {};

// The launches close up within the locators: never shorter, never past the right locator.
TEST_F(FillGapsTest, LaunchesReachTheNextOneOrTheRightLocator) {
    constexpr int32_t kBar = 0xf000;
    SetHeaderU32(song, hdr::kSongStart, kStart);
    int32_t f = CreateNamedSequence(" Folder");
    InsertTrackRecord(f, 0, 64);
    InsertTrackRecord(f, 0, 64);
    // The folder's offset, without its low byte, is added so that the left locator falls on launch
    // position kStart. The right one stands eight bars later.
    SetHeaderU32(song, hdr::kLeftLocator,
                 uint32_t(kStart + (int32_t(ReadU32(song, SequenceByNumber(f) + seq::kOffset)) & ~255)));
    SetHeaderU32(song, hdr::kRightLocator, ReadU32(song, song->base + hdr::kLeftLocator) + 8 * kBar);
    struct Made {
        int32_t at, length;
        int track;
        bool selected;
    } const made[] = {{kStart + kBar, kBar, 1, true},
                      {kStart + 4 * kBar, kBar, 1, true},
                      {kStart + 6 * kBar, 3 * kBar, 1, true},
                      {kStart + 2 * kBar, kBar, 2, false}};
    // The sequence numbers are kept in the order of `made`, so each launch can be matched with its
    // entry in `want` even after it has moved.
    std::vector<int32_t> sequences;
    for (const Made& m : made) {
        Addr e = CreateLaunch(f, m.at, -1, m.track, m.selected);
        ASSERT_NE(e, 0u);
        sequences.push_back(mizar::platform::le16(song->ptr(e + 12)));
        SetSequenceLength(sequences.back(), m.length, 0);
    }
    FillGapsBetweenLaunches(f);
    struct Want {
        int32_t at, length;
    } const want[] = {{kStart, 4 * kBar},
                      {kStart + 4 * kBar, 2 * kBar},
                      {kStart + 6 * kBar, 3 * kBar},
                      {kStart + 2 * kBar, kBar}};
    for (size_t i = 0; i < sequences.size(); ++i) {
        Addr e = FindSequenceLaunch(EventsOfObject(kTableSequences, f), sequences[i]);
        ASSERT_NE(e, 0u);
        EXPECT_EQ(WordPosition(UnitWord(e)), want[i].at) << "launch " << i;
        EXPECT_EQ(GetEventLength(e), want[i].length) << "launch " << i;
    }
    Sound();
}

} // namespace
} // namespace songtest

namespace songtest {
namespace {

class MergeLaunchesTest : public SongTest {
protected:
    static constexpr int32_t kBar = 0xf000;
    int32_t Offset(int32_t n) { return int32_t(ReadU32(song, SequenceByNumber(n) + seq::kOffset)) & ~255; }
    int32_t Seq(Addr e) { return mizar::platform::le16(song->ptr(e + 12)); }
    // A launch of four bars with one note `at` bars into it.
    int32_t Launch(int32_t folder, int32_t position, int32_t at, bool selected) {
        Addr e = CreateLaunch(folder, position, -1, 1, selected);
        EXPECT_NE(e, 0u);
        const int32_t n = Seq(e);
        SetSequenceLength(n, 4 * kBar, 0);
        const int32_t inner = 0x960000 + at * kBar; // the content starts at bar 1
        auto m = Model(
            {{Word(inner, 0x90), 100, uint8_t(60 + at)}, {uint32_t(-0x3c00) | 0x80000000u | 0x40, 0, 0}});
        EXPECT_NE(InsertEventSorted(kTableSequences, n, inner, m.data(), 2, 2), 0u);
        return n;
    }
};

TEST_F(MergeLaunchesTest, OnlyOneSelectedOfTwoOverlappingMerges) {
    // The two low bits choose the selection: bit 0 selects the first launch, bit 1 the second. The
    // first covers bars 0 to 4 and the second bars 2 to 6, so they overlap in each round.
    for (int selected = 0; selected < 4; ++selected) {
        // Each round gets a folder of its own, so a merge in one cannot affect the next.
        int32_t f = CreateNamedSequence(" Folder");
        InsertTrackRecord(f, 0, 64);
        const int32_t a = Launch(f, kStart, 0, selected & 1);
        const int32_t b = Launch(f, kStart + 2 * kBar, 3, selected & 2);
        AdjustAdjacentEvents(f, 4);
        Addr list = EventsOfObject(kTableSequences, f);
        // With none selected, or with both, there is no pair of one selected and one unselected
        // launch, and both stay.
        if (selected == 0 || selected == 3) {
            EXPECT_EQ(CountEvents(list), 2) << "selected " << selected;
            continue;
        }
        // The selected launch goes; the other starts at the earlier place with both notes.
        ASSERT_EQ(CountEvents(list), 1) << "selected " << selected;
        Addr kept = FirstEventAt(list);
        const int32_t k = Seq(kept);
        EXPECT_EQ(k, selected == 1 ? b : a);
        // When the first launch is the selected one, the second takes over and has to move back
        // two bars from its own start; in the other case the kept launch is already there.
        EXPECT_EQ(WordPosition(UnitWord(kept)), kStart);
        EXPECT_EQ(CountEvents(EventsOfObject(kTableSequences, k)), 2) << "selected " << selected;
        EXPECT_TRUE(UnitSelected(kept)) << "a launch that took a merge is selected";
        Sound();
    }
}

} // namespace
} // namespace songtest
