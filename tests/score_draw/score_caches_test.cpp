// The windows' display-list caches: cut back from a change or emptied by the song's messages,
// laid out again to the same list, trimmed, and the deferred rebuild run once.
#include "score/draw/score_caches.h"

#include "platform/core/byteorder.h"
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

namespace {

using namespace songtest;
using namespace mizar;
using namespace mizar::score;

// Positions and lengths count 256 steps to a tick and 960 ticks to a quarter, which leaves the low
// byte of an event's position word free for its status. A quarter is 245760 and a bar 983040, so
// forty bars still fit an int32_t.
constexpr int32_t kQ = 960 * 256, kBar = 4 * kQ;
constexpr int kBars = 40;

// One window with three staves: 0 and 1 show the same sequence, 2 shows another. An edit to the
// first sequence must therefore reach two lists and leave the third alone.
class ScoreCachesTest : public SongTest {
protected:
    void SetUp() override {
        SongTest::SetUp();
        ResetSignatureGlobals();
        ResetSignatureList();
        ResetScoreSettingsState();
        BuildScoreLayoutTables();
        ResetSpelling();
        ResetScoreViews();
        ResetScoreCaches();
        const int32_t start = int32_t(HeaderU32(song, hdr::kSongStart));
        Addr e = CreateLaunch(4, start, -1, 1, false);
        ASSERT_NE(e, 0u);
        // The launch event holds the number of its sequence at byte 12, the start of its third
        // six-byte unit.
        seq = ReadI16(song, e + 12);
        e = CreateLaunch(4, start, -1, 1, false);
        ASSERT_NE(e, 0u);
        other = ReadI16(song, e + 12);
        ASSERT_NE(other, seq);
        for (int b = 0; b < kBars; ++b)
            for (int q = 0; q < 4; ++q) {
                // Two units make a note: position with status 0x90, velocity and pitch, then the
                // negated length with status 0x80. The length of a quarter, -245760, is 0xFFFC4000
                // and becomes 0xFFFC4080.
                uint8_t units[12] = {};
                const int32_t at = kBar1Position + b * kBar + q * kQ;
                platform::put_le32(units, uint32_t(at) | 0x90);
                units[4] = 100, units[5] = uint8_t(60 + q);
                platform::put_le32(units + 6, uint32_t(-kQ) | 0x80);
                ASSERT_NE(InsertEventSorted(kTableSequences, seq, at, units, 2, 0), 0u);
            }
        // One window: the sequence launched twice (two staves) and another sequence.
        ScoreViews().views.push_back(ScoreView{});
        ScoreView& v = ScoreViews().views.back();
        v.content = fake_content;
        for (int32_t n : {seq, seq, other}) {
            ScoreViewStaff s;
            s.input = Input(n);
            // The layout call gets only the list and the input, not the staff, so laid_out has to
            // be set by hand after it.
            LayoutStaffRange(s.list, s.input, kNoPosition, 0);
            s.laid_out = true;
            v.staves.push_back(std::move(s));
        }
    }
    // The window points at fake_content, a member of this fixture, so the views are dropped before
    // the fixture goes.
    void TearDown() override {
        ResetScoreViews();
        SongTest::TearDown();
    }
    // The staff keeps this input, and the relayout test passes the same one again. The two dumps
    // can only match if range and unit are unchanged.
    StaffLayoutInput Input(int32_t n) const {
        StaffLayoutInput in;
        in.sequence = n;
        in.stave[stv::kModes] = 0x08;
        in.first = kBar1Position;
        in.last = kBar1Position + kBars * kBar;
        in.unit = 16;
        return in;
    }
    ScoreView& View() { return ScoreViews().views.back(); }
    int32_t seq = 0, other = 0;
    uint8_t fake_content[16] = {};
};

TEST_F(ScoreCachesTest, ASequenceLaunchedTwiceIsInvalidatedOnceAndBothStavesFollow) {
    // Both are taken before the invalidation, which cuts the lists in place.
    const size_t before = View().staves[0].list.end;
    const std::string whole = DumpDisplayList(View().staves[0].list);
    // The change lies 30 bars in, so the part before it can stay. The result counts staves, while
    // the counters below tell one sequence from two cut lists; they are exact because SetUp resets
    // them.
    EXPECT_EQ(InvalidateScoreCaches(seq, kBar1Position + 30 * kBar), 2);
    EXPECT_EQ(ScoreCaches().sequences, 1);
    EXPECT_EQ(ScoreCaches().truncated, 2);
    for (int k = 0; k < 2; ++k) {
        ScoreViewStaff& s = View().staves[size_t(k)];
        EXPECT_LT(s.list.end, before);
        // A list that was only cut still counts as laid out, since its beginning holds good. An
        // emptied one loses the flag, as the end of this test shows.
        EXPECT_TRUE(s.laid_out);
        // Laid out on from the resume point, the list is the one a whole layout makes.
        RelayoutStaffFrom(s.list, s.input, kNoPosition, kNoPosition, 0);
        EXPECT_EQ(DumpDisplayList(s.list), whole);
    }
    // The other sequence's staff kept its list.
    EXPECT_EQ(View().staves[2].layouts, 0);
    EXPECT_GT(View().staves[2].list.end, 0u);
    // From before the first resume point the lists are emptied.
    EXPECT_EQ(InvalidateSequenceCaches(seq), 2);
    EXPECT_EQ(View().staves[0].list.end, 0u);
    EXPECT_FALSE(View().staves[0].laid_out);
}

TEST_F(ScoreCachesTest, MessagesCutBackOrEmptyTheLists) {
    // seq_kept covers staves 0 and 1, other_kept staff 2, and a list that was merely cut back
    // counts as kept. The last field is the expected return value, true just in the rows where no
    // list survives.
    struct Case {
        uint16_t code;
        int32_t subject;
        intptr_t value1, value2;
        bool seq_kept, other_kept, all;
    } cases[] = {
        {564, 0, kBar1Position + 30 * kBar, kChangePositionMark, true, true, false}, // cut back only
        {564, 0, 0, 0, false, true, false},                                          // no position: emptied
        {526, 0, 0, 0, false, false, true},                                          // signatures
        {533, 0, 0, 0, false, false, true},                                          // global marks
        {1026, 0, 0, 0, false, false, true},
        {546, 0x100, 0, 0, false, false, true},
        {546, 0, 0, 0, true, true, false},
        {545, 0, 0, 0, true, true, false},
        {568, 0, 0, 0, false, true, false},
        {0x100 | 72, 0, 0, 0, false, true, false}, // the high byte's bit: the plain code
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Each row needs full lists again, so the fixture is taken down and set up by hand. The
        // framework's own SetUp and TearDown enclose the loop, which keeps the calls paired.
        TearDown();
        SetUp();
        // Only code 546 takes its subject from the table. The other rows are about the sequence,
        // whose number is not known until SetUp has run, so their 0 is ignored.
        const int32_t subject = c.code == 546 ? c.subject : seq;
        view::InternalMessage buffer[2];
        buffer[0].code = c.code;
        buffer[0].song = song;
        buffer[0].subject = subject;
        buffer[0].value1 = c.value1, buffer[0].value2 = c.value2;
        EXPECT_EQ(ScoreMessageReactions(buffer), c.all);
        EXPECT_EQ(View().staves[0].list.end > 0, c.seq_kept);
        EXPECT_EQ(View().staves[1].list.end > 0, c.seq_kept);
        EXPECT_EQ(View().staves[2].list.end > 0, c.other_kept);
    }
}

TEST_F(ScoreCachesTest, TrimmingAndFreeing) {
    ScoreDisplayList& l = View().staves[0].list;
    // Two bytes beyond the end belong to the list and must survive a trim. An excess of 400 bytes
    // is tolerated, one of 2000 is cut off down to exactly this size.
    const size_t used = l.end + 2;
    l.bytes.resize(used + 400);
    EXPECT_FALSE(TrimDisplayList(l)); // within the slack
    l.bytes.resize(used + 2000);
    EXPECT_TRUE(TrimDisplayList(l));
    EXPECT_EQ(l.bytes.size(), used);
    FreeSequenceScoreCaches(other);
    EXPECT_EQ(View().staves[2].list.end, 0u);
    EXPECT_GT(View().staves[0].list.end, 0u);
    FreeScoreCaches();
    EXPECT_EQ(View().staves[0].list.end, 0u);
    // Freeing everything gives up the bytes too, beyond setting the end back to 0.
    EXPECT_TRUE(View().staves[0].list.bytes.empty());
    int32_t totals[4] = {10, 20, 30, 40};
    const int32_t record[4] = {1, 2, 3, 4};
    // Each total loses the record's field of the same place; the fourth goes from 40 to 36.
    SubtractRecordFields(record, &totals[0], &totals[1], &totals[2], &totals[3]);
    EXPECT_EQ(totals[3], 36);
}

TEST_F(ScoreCachesTest, TheDeferredUpdateRunsOnceAndNeverInsideItself) {
    // A lambda without captures can reach a static but not a local variable. The static keeps its
    // value between runs, hence the assignment after it.
    static int styles = 0;
    styles = 0;
    ScoreCaches().apply_style_change = [] {
        ++styles;
        RunScoreDeferredUpdate(); // a flush inside the flush does nothing
    };
    // Two request bits are set. The flush takes bit 0 and leaves bit 1, so 0x03 becomes 0x02 and
    // the second run finds no style change to apply.
    ScoreCaches().style_request = 0x03;
    RunScoreDeferredUpdate();
    EXPECT_EQ(styles, 1);
    // The nested call is not counted as a flush either.
    EXPECT_EQ(ScoreCaches().flushes, 1);
    EXPECT_EQ(ScoreCaches().style_request, 0x02); // kept across the flush
    RunScoreDeferredUpdate();
    EXPECT_EQ(styles, 1);
    // The callback sits in state shared with other tests, so it is taken out again.
    ScoreCaches().apply_style_change = nullptr;
}

} // namespace
