// The tempo list's commands: meta tempos of a sequence moved into the tempo list, the frame-rate
// questions, "Detect" and the delayed rebuild of the tempo map.
#include "arrange_fixture.h"

#include "app/platform/alert.h"
#include "editors/tempo_edit.h"
#include "midiengine/sync_settings.h"
#include "song/events.h"
#include "song/file/tempo.h"

using namespace arrangetest;
using namespace mizar;
using namespace mizar::editors;

namespace {

// Drives the tempo commands with a clock set by hand: TempoEdits().now_ms returns g_now, so a test
// passes the two-second wait by adding to it. SetUp and TearDown both put a fresh TempoEditState
// in place, so no pending request or clock hook reaches another test. Event writes into the
// sequence, TempoEdit moves the tempos found there into the tempo list, and TempoList reads that
// list back. RequestTempoListUpdate starts the wait, and TempoListIdle does the rebuild once it is
// over.
uint32_t g_now = 1000;

class TempoEditTest : public ArrangeTest {
protected:
    void SetUp() override {
        ArrangeTest::SetUp();
        TempoEdits() = TempoEditState{};
        TempoEdits().now_ms = [] { return g_now; };
        seq = song::CreateNamedSequence(" Tempi");
        ASSERT_GT(seq, 0);
        song->ptr(song::SequenceByNumber(seq))[song::seq::kFolderByte] &= uint8_t(~song::seq::kFolderBit);
    }
    void TearDown() override {
        TempoEdits() = TempoEditState{};
        ArrangeTest::TearDown();
    }
    // Status and position are joined with an OR, which needs the position's low byte to be zero.
    // The data bytes are stored in reverse, d2 at 4 and d1 at 5. A failing ASSERT here leaves only
    // this helper, not the test that called it.
    void Event(int32_t ticks, uint8_t status, uint8_t d1, uint8_t d2) {
        uint8_t image[6] = {};
        const int32_t p = song::ev::kBar1 + ticks * 256;
        platform::put_le32(image, uint32_t(p) | status);
        image[4] = d2, image[5] = d1;
        ASSERT_NE(song::InsertEventSorted(song::kTableSequences, seq, p, image, 1, 0), 0u);
    }
    // Position and tempo of the tempo list's events.
    std::vector<std::pair<int32_t, int32_t>> TempoList() {
        std::vector<std::pair<int32_t, int32_t>> out;
        const song::Addr list = song::EventsOfObject(song::kTableTempo, 0);
        // Units that are not tempo events are skipped. The mask removes the status byte and the
        // top bit and leaves the position; tempos are in ten-thousandths of a BPM, so 1200000 is
        // 120.
        for (song::Addr e = song::FirstEventAt(list); e && !song::EventListEndsAt(e); e = song::NextEvent(e))
            if (song::IsTempoEvent(e))
                out.push_back({int32_t(song::UnitWord(e) & 0x7fffff00u), song::ReadTempoEvent(e).tempo});
        return out;
    }
    int32_t seq = 0;
};

TEST_F(TempoEditTest, AMetaTempoOf70BecomesATempoEventOf120Bpm) {
    // Meta event 100 holds the tempo less 50: 70 stands for 120 BPM and 90 for 140. Number 49
    // below is no tempo and must stay in the sequence.
    Event(0, 0x70, 100, 70);
    Event(3840, 0x70, 100, 90); // 140 beats per minute a bar later
    Event(1920, 0x90, 60, 80);  // a note stays
    Event(2000, 0x70, 49, 5);   // another meta event stays
    EXPECT_EQ(TempoEdit(seq), 2);
    const auto tempi = TempoList();
    const int32_t b = song::ev::kBar1;
    ASSERT_GE(tempi.size(), 2u);
    EXPECT_NE(std::find(tempi.begin(), tempi.end(), std::make_pair(b, 1200000)), tempi.end());
    EXPECT_NE(std::find(tempi.begin(), tempi.end(), std::make_pair(b + 3840 * 256, 1400000)), tempi.end());
    EXPECT_EQ(std::count_if(tempi.begin(), tempi.end(), [&](auto& t) { return t.first == b; }), 1)
        << "the tempo at bar 1 was replaced, not doubled";
    int left = 0;
    for (song::Addr e = song::FirstEventOfSequence(seq); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e))
        ++left;
    EXPECT_EQ(left, 2) << "the note and the other meta event";
    EXPECT_TRUE(TempoEdits().list_changed);
    EXPECT_EQ(TempoEdit(seq), 0) << "nothing left to move";
}

TEST_F(TempoEditTest, TheMapIsRebuiltTwoSecondsAfterTheLastRequest) {
    RequestTempoListUpdate();
    g_now += 1500;
    // The second request restarts the wait: 1999 ms after it nothing is due, although 3499 ms have
    // passed since the first.
    RequestTempoListUpdate();
    g_now += 1999;
    EXPECT_FALSE(TempoListIdle());
    g_now += 1;
    EXPECT_TRUE(TempoListIdle());
    EXPECT_FALSE(TempoListIdle()) << "once";
    g_now = 0xFFFFFC00u; // across the wrap of the tick count
    RequestTempoListUpdate();
    // The count wraps to 0x400, but the unsigned difference is still 0x800, or 2048 ms, and so
    // past the 2000 needed.
    g_now += 0x800;
    EXPECT_TRUE(TempoListIdle());
}

TEST_F(TempoEditTest, TheRebuildSortsTheListAndLeavesNoDeletedEvents) {
    const int32_t b = song::ev::kBar1, bar = 3840 * 256;
    const auto first = TempoList();
    ASSERT_EQ(first.size(), 1u);
    // A tempo created where one is (the list's Create at the song position), and one moved by
    // hand from bar 4 to bar 2 beat 3, past the tempo at bar 3.
    ASSERT_NE(song::InsertTempoEvent(0, b, 0, 1200000, 2, 1), 0u);
    ASSERT_NE(song::InsertTempoEvent(0, b + 2 * bar, 0, 1000000, 2, 0), 0u);
    const song::Addr moved = song::InsertTempoEvent(0, b + 3 * bar, 0, 1400000, 2, 0);
    ASSERT_NE(moved, 0u);
    // Writes the new position straight into the event without moving it, so it still stands behind
    // the tempo of bar 3 and the list is out of order until the rebuild.
    platform::put_le32(song->ptr(moved), uint32_t(b + bar + bar / 2) | 0x60);
    RequestTempoListUpdate();
    g_now += 2000;
    ASSERT_TRUE(TempoListIdle());
    // Of the two tempos at bar 1 the one added later remains, and the moved one now stands before
    // bar 3.
    const std::vector<std::pair<int32_t, int32_t>> expected = {
        {b, 1200000}, {b + bar + bar / 2, 1400000}, {b + 2 * bar, 1000000}};
    EXPECT_EQ(TempoList(), expected);
    // Counted over all units, because TempoList passes over anything that is not a tempo and would
    // hide a leftover.
    int units = 0;
    const song::Addr list = song::EventsOfObject(song::kTableTempo, 0);
    for (song::Addr e = song::FirstEventAt(list); e && !song::EventListEndsAt(e); e = song::NextEvent(e)) {
        EXPECT_TRUE(song::IsTempoEvent(e)) << "no deleted or foreign unit in the list";
        ++units;
    }
    EXPECT_EQ(units, 3);
    // Times follow the new order: a bar and a half at 120 bpm, then a half bar at 140.
    const song::Addr second = song::NextEvent(song::FirstEventAt(song::EventsOfObject(song::kTableTempo, 0)));
    EXPECT_EQ(song::ReadTempoEvent(second).time, song::ReadTempoEvent(song::FirstEventAt(list)).time +
                                                     uint32_t(song::TimeFromTicks(5760, 1200000, song)));
}

TEST_F(TempoEditTest, The30FpsQuestionsOffer2997) {
    // Answer 1 takes the other rate, turning 3 into 5 and 2 into 4, while answer 2 keeps the
    // chosen one. Answer 0 marks a choice that must raise no question, so its alert log has to
    // stay empty.
    struct Case {
        int chosen, answer, stored;
    } cases[] = {{3, 1, 5}, {3, 2, 3}, {2, 1, 4}, {2, 2, 2}, {1, 0, 1}};
    for (const Case& c : cases) {
        // Clears the log as well, so the size checked below counts this case alone.
        app::AlertTestReset();
        if (c.answer) app::AlertTestAnswers({c.answer});
        EXPECT_EQ(ChooseFrameRate(c.chosen), c.stored) << c.chosen << " " << c.answer;
        EXPECT_EQ(song->data()[song::kFrameRateByte], c.stored);
        EXPECT_EQ(app::AlertTestLog().size(), c.answer ? 1u : 0u);
    }
    const bool detect = FrameRateDetect();
    ToggleFrameRateDetect();
    EXPECT_NE(FrameRateDetect(), detect);
    // The song stores the setting inverted, as a "no detect" flag, so after the toggle the flag
    // equals the old value of the setting.
    EXPECT_EQ(bool(song->data()[midi::synchdr::kSyncFlags] & midi::kSyncNoAutoDetect), detect);
}

} // namespace
