// Notes across a cut and marks that clear the use counters.
#include "song/structure.h"
#include "song_fixture.h"

namespace songtest {
namespace {

constexpr int32_t kStart = 0x960000, kBeat = 0x3c00;

class OverlapTest : public SongTest {
protected:
    void SetUp() override {
        SongTest::SetUp();
        // The overlap state outlives a single call, since kSplitReuseAnswer draws on the previous
        // answer. Resetting it keeps one case's answer from reaching the next.
        Overlaps() = OverlapState{};
        n = AllocSequenceNumber();
    }
    void Note(int32_t position, int32_t length, uint8_t pitch, bool selected = true) {
        auto m = Model({{Word(position, 0x90), 100, pitch}, {uint32_t(-length) | 0x80000000u | 0x40, 0, 0}});
        Addr e = InsertEventSorted(kTableSequences, n, position, m.data(), 2, 2);
        ASSERT_NE(e, 0u);
        // Toggles only on a mismatch, so the helper does not depend on whether a freshly inserted
        // note is selected.
        if (UnitSelected(e) != selected) ToggleEventSelection(e);
    }
    struct N {
        int32_t position, length;
        int pitch;
        bool operator==(const N&) const = default;
    };
    std::vector<N> Notes() {
        std::vector<N> out;
        for (Addr e = FirstEventAt(EventsOfObject(kTableSequences, n)); !IsEndWord(UnitWord(e)); e = NextEvent(e))
            out.push_back({WordPosition(UnitWord(e)), GetEventLength(e), UnitData1(e)});
        return out;
    }
    int32_t n = -1;
};

TEST_F(OverlapTest, AnswerDecidesWhatHappensToNotesAcrossTheCut) {
    const int32_t cut = kStart + 2 * kBeat;
    struct Case {
        int button;
        int cut_count;
        std::vector<N> notes;
    };
    // Button 1 leaves the notes alone, 2 shortens them to the cut, and 3 also puts the remainder
    // behind the cut as a new note. Pitch 60 runs from beat 0 to 4 and splits into 2 + 2 beats;
    // pitch 64 runs from beat 1 to 3 and splits into 1 + 1. The result counts the notes that were
    // cut, not the resulting pieces, and is 0 when they are left alone.
    const Case cases[] = {
        {1, 0, {{kStart, 4 * kBeat, 60}, {kStart + kBeat, kBeat, 62}, {kStart + kBeat, 2 * kBeat, 64}}},
        {2, 2, {{kStart, 2 * kBeat, 60}, {kStart + kBeat, kBeat, 62}, {kStart + kBeat, kBeat, 64}}},
        {3, 2,
         {{kStart, 2 * kBeat, 60},
          {kStart + kBeat, kBeat, 62},
          {kStart + kBeat, kBeat, 64},
          {cut, 2 * kBeat, 60},
          {cut, kBeat, 64}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        SetUp();
        mizar::app::AlertTestAnswers({c.button});
        Note(kStart, 4 * kBeat, 60);
        Note(kStart + kBeat, kBeat, 62); // ends on the cut: no overlap
        Note(kStart + kBeat, 2 * kBeat, 64);
        EXPECT_EQ(SplitOverlappingNotes(kTableSequences, n, cut, 0), c.cut_count);
        // Two notes cross the cut, but the question comes once and its answer covers both.
        EXPECT_EQ(AlertCount(), 1u);
        EXPECT_EQ(Notes(), c.notes);
        Sound();
        TearDown();
    }
}

TEST_F(OverlapTest, FlagsChooseNotesAndReuseTheAnswer) {
    const int32_t cut = kStart + kBeat;
    Note(kStart, 2 * kBeat, 60, false);
    // Unselected notes are left unless every note is asked for; nothing to do asks nothing.
    EXPECT_EQ(SplitOverlappingNotes(kTableSequences, n, cut, 0), 0);
    EXPECT_EQ(AlertCount(), 0u);
    // With the one-bar slack a note ending less than a bar behind the cut does not count.
    EXPECT_EQ(SplitOverlappingNotes(kTableSequences, n, cut, kSplitAllNotes | kSplitBeyondOneBar), 0);
    mizar::app::AlertTestAnswers({2});
    EXPECT_EQ(SplitOverlappingNotes(kTableSequences, n, cut, kSplitAllNotes), 1);
    // The first note now ends on the cut, so this one is the only note left to shorten and the
    // next call returns 1.
    Note(kStart, 2 * kBeat, 62, false);
    EXPECT_EQ(SplitOverlappingNotes(kTableSequences, n, cut, kSplitAllNotes | kSplitReuseAnswer), 1);
    // One alert for the whole test: the calls that found nothing did not ask, and the last one
    // took over answer 2.
    EXPECT_EQ(AlertCount(), 1u);
    EXPECT_EQ(Notes(), (std::vector<N>{{kStart, kBeat, 60}, {kStart, kBeat, 62}}));
}

TEST_F(SongTest, MarkingClearingResetsUseCounters) {
    int32_t a = CreateNamedSequence("A");
    Addr h = SequenceByNumber(a);
    // A nonzero count is planted first, so that the 0 read below can only come from the marking.
    // The header is looked up again after the call instead of reusing the earlier address.
    mizar::platform::put_le16(song->ptr(h + 162), 7);
    MarkAllObjectsClearing(kTableSequences);
    h = SequenceByNumber(a);
    EXPECT_EQ(mizar::platform::le16(song->ptr(h + 162)), 0);
    EXPECT_EQ(song->ptr(h + 32)[0] & 3, 3);
    Sound();
}

} // namespace
} // namespace songtest

namespace songtest {
namespace {

// Starting at -1 means the check for a value above 0 also fails if the hook is never called.
int g_quiet_seen = -1, g_job = 0;

TEST_F(SongTest, EnvironmentCleanupRunsQuietly) {
    // Samples the quiet counter in the middle of the command. Together with the check for 0
    // afterwards, this shows that alerts are silenced during the cleanup and the counter is
    // restored at its end.
    EnvironmentCleanup().mark_objects_in_use = [] { g_quiet_seen = SongModel().alerts_quiet; };
    EnvironmentCleanup().run_job = [](int job) { g_job = job; };
    EXPECT_EQ(EnvironmentCleanupCommand(0), 1);
    EXPECT_GT(g_quiet_seen, 0);
    EXPECT_EQ(g_job, kEnvironmentCleanupJob);
    EXPECT_EQ(SongModel().alerts_quiet, 0);
    // The hooks are shared state, so they are emptied to keep these lambdas from running in later
    // tests.
    EnvironmentCleanup() = {};
}

} // namespace
} // namespace songtest
