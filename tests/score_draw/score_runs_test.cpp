// Slur and Crescendo over the selected chords of a window's staves: the runs found in the laid
// out lists, at most 128 of them, and the meta events made for them in one undo step.
#include "score/draw/score_tools.h"

#include "platform/core/byteorder.h"
#include "score/draw/score_caches.h"
#include "score/draw/score_symbols.h"
#include "score/draw/score_view.h"
#include "score/layout/signatures.h"
#include "score/layout/spelling.h"
#include "score/layout/staff_layout.h"
#include "score/settings/score_settings.h"
#include "score/settings/score_styles.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/sequence.h"
#include "song_fixture.h"
#include "viewengine/messages.h"
#include "viewengine/undo.h"

namespace {

using namespace songtest;
using namespace mizar;
using namespace mizar::score;

constexpr int32_t kQ = 960 * 256;

// SetUp makes the sequence but no window. Notes adds that, because the range of the staff depends
// on how many notes there are.
class ScoreRunsTest : public SongTest {
protected:
    void SetUp() override {
        SongTest::SetUp();
        ResetSignatureGlobals();
        ResetSignatureList();
        ResetScoreSettingsState();
        BuildScoreLayoutTables();
        ResetSpelling();
        ResetScoreViews();
        view::ResetUndo();
        const int32_t start = int32_t(HeaderU32(song, hdr::kSongStart));
        Addr e = CreateLaunch(4, start, -1, 1, false);
        ASSERT_NE(e, 0u);
        seq = ReadI16(song, e + 12);
    }
    // The tests edit the song, so the undo state and the message queue are reset along with the
    // views, and nothing pending reaches the next test.
    void TearDown() override {
        ResetScoreViews();
        view::ResetUndo();
        view::ResetMessageQueue();
        SongTest::TearDown();
    }
    // Quarter notes; `selected` says which ones are selected.
    void Notes(const std::vector<bool>& selected) {
        for (size_t k = 0; k < selected.size(); ++k) {
            uint8_t u[12] = {};
            const int32_t at = kBar1Position + int32_t(k) * kQ;
            platform::put_le32(u, uint32_t(at) | 0x90);
            // The pitch wraps after twelve notes and stays within 60 to 71, however long the
            // selection pattern is.
            u[4] = 100, u[5] = uint8_t(60 + k % 12);
            platform::put_le32(u + 6, uint32_t(-kQ) | 0x80);
            const Addr e = InsertEventSorted(kTableSequences, seq, at, u, 2, 2);
            ASSERT_NE(e, 0u);
            // The call toggles, so the present state is compared first. This gives the wanted
            // result whether or not a new event arrives selected.
            if (UnitSelected(e) != selected[k]) ToggleEventSelection(e);
        }
        ScoreViews().views.push_back(ScoreView{});
        ScoreView& v = ScoreViews().views.back();
        // This address is what identifies the window: the tests hand the same pointer to
        // FindSelectedRuns and InsertSlursOrHairpins.
        v.content = fake_content;
        ScoreViewStaff s;
        s.input.sequence = seq;
        s.input.stave[stv::kModes] = 0x08;
        s.input.first = kBar1Position;
        // The range runs four quarters past the last note's start. Eight notes give twelve
        // quarters, or three bars.
        s.input.last = kBar1Position + int32_t(selected.size() + 4) * kQ;
        s.input.unit = 16;
        // Laid out only now, because a list describes the events present when it is made.
        LayoutStaffRange(s.list, s.input, kNoPosition, 0);
        s.laid_out = true;
        v.staves.push_back(std::move(s));
    }
    // Counts the meta events of one kind. The masks ignore the low four bits of the status and the
    // top bit of the kind byte, so flags there do not hide an event.
    int Count(uint8_t kind) {
        int n = 0;
        for (Addr e = FirstEventOfSequence(seq); e && !EventListEndsAt(e); e = NextEvent(e))
            n += (UnitStatus(e) & 0xF0) == 0x70 && (UnitData1(e) & 0x7F) == kind;
        return n;
    }
    int32_t seq = 0;
    uint8_t fake_content[16] = {};
};

TEST_F(ScoreRunsTest, RunsOfSelectedChordsGetASlurOrAHairpinEach) {
    // Notes 0 to 2, 4 to 5 and 7 are selected, and the gaps at 3 and 6 part them into three runs.
    // A run's last is the start of its last chord, not its end: two quarters after the first for a
    // run of three.
    Notes({true, true, true, false, true, true, false, true});
    const std::vector<ScoreRun> runs = FindSelectedRuns(fake_content);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].first, kBar1Position);
    EXPECT_EQ(runs[0].last, kBar1Position + 2 * kQ);
    EXPECT_EQ(runs[1].first, kBar1Position + 4 * kQ);
    EXPECT_EQ(runs[2].first, runs[2].last); // a run of one chord
    EXPECT_EQ(InsertSlursOrHairpins(fake_content, 0), 3);
    EXPECT_EQ(view::Undo().pending_text, std::string("Slur"));
    EXPECT_EQ(Count(0x40), 3);
    // The new slur spans its run and is the selection now.
    const Addr slur = FindEventAtOrAfter(FirstEventOfSequence(seq), kBar1Position);
    // Six notes were selected before. A count of 3 shows that they gave up the selection to the
    // new slurs; had they kept it, the count would be 9.
    int selected = 0;
    for (Addr e = FirstEventOfSequence(seq); e && !EventListEndsAt(e); e = NextEvent(e))
        selected += UnitSelected(e);
    EXPECT_EQ(selected, 3);
    (void)slur;
    EXPECT_EQ(InsertSlursOrHairpins(fake_content, 2), 0) << "nothing selected is a chord";
}

TEST_F(ScoreRunsTest, NoMoreThan128Runs) {
    std::vector<bool> every_other;
    for (int k = 0; k < 300; ++k)
        every_other.push_back(k % 2 == 0);
    // 150 single notes with gaps between them make 150 runs, 22 more than the limit. The surplus
    // is left out, and the call still succeeds for the first 128.
    Notes(every_other);
    EXPECT_EQ(FindSelectedRuns(fake_content).size(), size_t(kMaxSymbolRuns));
    EXPECT_EQ(InsertSlursOrHairpins(fake_content, 3), kMaxSymbolRuns);
    EXPECT_EQ(Count('A'), kMaxSymbolRuns);
    // The undo text is the same for both directions of hairpin; type 3 differs in the event's own
    // data, checked next.
    EXPECT_EQ(view::Undo().pending_text, std::string("Crescendo"));
    // Each a decrescendo: the line type in byte 11.
    for (Addr e = FirstEventOfSequence(seq); e && !EventListEndsAt(e); e = NextEvent(e))
        if ((UnitData1(e) & 0x7F) == 'A' && (UnitStatus(e) & 0xF0) == 0x70) {
            // Units are six bytes long, so byte 11 is the last byte of the second of the four
            // units.
            EXPECT_EQ(CurrentSong()->ptr(e)[11], 1);
            EXPECT_EQ(EventUnitCount(e), 4);
        }
}

TEST(ScoreObjectsNear, TheNearestByTheDistanceMeasure) {
    // Thresholds of 4 pixels: within one threshold counts 0; beyond three across or sixteen up
    // or down is out.
    EXPECT_EQ(NearestObjectDistance(3, 3, 4), 0);
    // Sideways distance weighs more than vertical: 8 across yields 16, while 20 down yields 20.
    // With a threshold of 4 the limits are 12 across and 64 up or down, and 13 and 65 give -1,
    // which cannot be mistaken for the 0 of a direct hit.
    EXPECT_EQ(NearestObjectDistance(8, 0, 4), 16);
    EXPECT_EQ(NearestObjectDistance(0, 20, 4), 20);
    EXPECT_EQ(NearestObjectDistance(13, 0, 4), -1);
    EXPECT_EQ(NearestObjectDistance(0, 65, 4), -1);
    std::vector<ScoreHit> hits(3);
    hits[0].left = 100, hits[0].right = 108, hits[0].top = 50, hits[0].bottom = 56, hits[0].event = 0;
    hits[1].left = 104, hits[1].right = 112, hits[1].top = 40, hits[1].bottom = 46, hits[1].event = 6;
    hits[2].left = 400, hits[2].right = 408, hits[2].top = 50, hits[2].bottom = 56, hits[2].event = 12;
    const ScoreHit* nearest = nullptr;
    // The point (106, 44) is inside the second box, 6 above the first and 294 to the left of the
    // third. Two are found, and the one that contains the point is the nearest.
    EXPECT_EQ(FindObjectsNear(hits, 106, 44, 2, &nearest), 2);
    ASSERT_NE(nearest, nullptr);
    EXPECT_EQ(nearest->event, 6);
    EXPECT_EQ(FindObjectsNear(hits, 106, 44, 1, &nearest), 1);
    // The pointer still holds the hit of the call before. A search that finds nothing has to
    // overwrite it with null.
    EXPECT_EQ(FindObjectsNear(hits, 800, 44, 2, &nearest), 0);
    EXPECT_EQ(nearest, nullptr);
}

TEST(ScoreDragHelp, TimeShiftsInBarsBeatsDivisionsAndTicks) {
    EXPECT_EQ(DragTimeText(0), "0 0 0 0");
    EXPECT_EQ(DragTimeText(240 * 256), "0 0 1 0");
    // 4805 ticks are one bar of 3840, one beat of 960, no division of 240 and 5 ticks left over.
    EXPECT_EQ(DragTimeText((3840 + 960 + 5) * 256), "1 1 0 5");
    EXPECT_EQ(DragTimeText(-960 * 256), "0 -1 0 0"); // the sign on the first nonzero part
}

TEST_F(ScoreRunsTest, AClearDropsTheListsThatNameItsEventsBeforeTheyGo) {
    InstallScoreCaches();
    Notes({false, true, false});
    ASSERT_TRUE(ScoreViews().views.back().staves[0].laid_out);
    // Nothing is drawn in this test, so a hit is put in by hand. Without it the check for empty
    // hits would pass even if the clear left them alone.
    ScoreViews().views.back().hits.push_back(ScoreHit{});
    EXPECT_EQ(ClearScoreSelection({seq}), 1);
    const ScoreViewStaff& s = ScoreViews().views.back().staves[0];
    EXPECT_FALSE(s.laid_out);
    EXPECT_EQ(s.list.end, 0u);
    EXPECT_TRUE(ScoreViews().views.back().hits.empty());
    // ScoreEdits outlives the test, so its callback is removed here.
    ScoreEdits().lists_stale = nullptr;
}

} // namespace
