// The tempo list: position-time conversion at the frame rates, the sync reference check with its
// duplicate removal and recorded spans, the single tempo and the tempo alternatives.
#include "app/platform/alert.h"
#include "platform/core/byteorder.h"
#include "smf_fixture.h"
#include "song/lock.h"

namespace sg = mizar::song;
using namespace smftest;

namespace {

class TempoListTest : public SmfSongTest {
protected:
    void SetUp() override {
        SmfSongTest::SetUp();
        song = sg::CreateNewSong(128 * 1024);
        ASSERT_NE(song, nullptr);
        sg::TempoList() = {};
    }
    sg::Addr List() { return sg::EventsOfObject(sg::kTableTempo, 0); }
    std::vector<sg::TempoEvent> Events() {
        std::vector<sg::TempoEvent> out;
        for (sg::Addr e = sg::FirstEventAt(List()); !sg::IsEndWord(sg::UnitWord(e)); e = sg::NextEvent(e))
            out.push_back(sg::ReadTempoEvent(e));
        return out;
    }
    void SetRate(uint8_t index) { song->data()[sg::kFrameRateByte] = index; }
    sg::SongArena* song = nullptr;
};

} // namespace

TEST_F(TempoListTest, TicksAndTimesAtTheFrameRates) {
    struct Case {
        uint8_t rate;
        int64_t time_of_quarter;
    } cases[] = {{0, 960}, {1, 1000}, {2, 1200}, {3, 1200}, {4, 1199}, {5, 1199}};
    for (const Case& c : cases) {
        SetRate(c.rate);
        EXPECT_EQ(sg::TimeFromTicks(960, 1200000, song), c.time_of_quarter) << int(c.rate);
        EXPECT_EQ(sg::TicksFromTime(c.time_of_quarter, 1200000, song), 960) << int(c.rate);
    }
    SetRate(0);
    EXPECT_EQ(sg::TimeFromTicks(960, 600000, song), 1920);
    EXPECT_EQ(sg::TimeFromTicks(1, 0, song), 1200000); // tempo 0 counts as 1
    EXPECT_EQ(sg::tempo_list::TempoFromSpan(960, 960), 1200000);
    EXPECT_EQ(sg::tempo_list::TempoFromSpan(0, 960), 0x7FFF0000);
}

TEST_F(TempoListTest, PositionsAndTimesThroughTempoChanges) {
    SetRate(0);
    sg::Addr list = List();
    ASSERT_EQ(Events().size(), 1u);
    // 120 bpm from bar 1, 60 bpm from bar 2.
    sg::InsertTempoEvent(0, sg::ev::kBar1 + 0xF0000, 0, 600000, 2, 0);
    sg::CheckSyncReferenceList(List(), 0);
    std::vector<sg::TempoEvent> ev = Events();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].time, 0u);
    EXPECT_EQ(ev[1].time, 3840u);
    (void)list;
    struct Case {
        int32_t position;
        uint32_t time;
    } cases[] = {{sg::ev::kBar1, 0},
                 {sg::ev::kBar1 + (960 << 8), 960},
                 {sg::ev::kBar1 + 0xF0000, 3840},
                 {sg::ev::kBar1 + 0xF0000 + (960 << 8), 3840 + 1920}};
    for (const Case& c : cases) {
        EXPECT_EQ(sg::TimeFromPosition(c.position, song), c.time);
        EXPECT_EQ(sg::PositionFromTime(c.time, song), c.position);
    }
    EXPECT_EQ(sg::TempoEventAtTime(List(), 3839).tempo, 1200000);
    EXPECT_EQ(sg::TempoEventAtTime(List(), 3840).tempo, 600000);
    // Far beyond the last event the position stops at the end of the song range.
    EXPECT_EQ(sg::PositionFromTime(0x7FFFFFFF, song), 0x7F000000);
}

TEST_F(TempoListTest, CheckRemovesDuplicatesAndRecomputesRecordedSpans) {
    SetRate(0);
    sg::InsertTempoEvent(0, sg::ev::kBar1 + 0xF0000, 0, 900000, 2, 0);
    sg::InsertTempoEvent(0, sg::ev::kBar1 + 0xF0000, 0, 800000, 2, 0);
    int flags = sg::CheckSyncReferenceList(List(), 0);
    EXPECT_TRUE(flags & 2);
    sg::CompactEventList(sg::kTableTempo, 0, false);
    ASSERT_EQ(Events().size(), 2u);

    // A recorded event (resolution mark 4) takes its tempo from the span to the next event; a span
    // of no time is raised to a 64th of its ticks.
    std::vector<sg::TempoEvent> ev = Events();
    song->ptr(ev[0].unit)[10] = 4;
    mizar::platform::put_le32(song->ptr(ev[1].unit + 6), 0x80000000u); // time 0
    sg::CheckSyncReferenceList(List(), 0);
    ev = Events();
    EXPECT_EQ(ev[0].tempo, 76800000);
    EXPECT_EQ(ev[1].time, 60u);
    EXPECT_EQ(song->ptr(ev[0].unit)[10], 2);
    EXPECT_TRUE(AlertLines().empty());
}

TEST_F(TempoListTest, SingleTempoFollowsTheOnlyEvent) {
    ASSERT_EQ(sg::SetFirstTempoEvent(1000000, false), 0);
    sg::SyncSingleTempo(song);
    EXPECT_EQ(sg::HeaderU32(song, sg::hdr::kTempo), 1000000u);
    sg::InsertTempoEvent(0, sg::ev::kBar1 + 0xF0000, 0, 600000, 2, 0);
    EXPECT_EQ(sg::SetFirstTempoEvent(700000, false), 1); // more than one event: nothing done
    EXPECT_EQ(Events()[0].tempo, 1000000);
}

TEST_F(TempoListTest, Alternatives) {
    sg::SetFirstTempoEvent(1000000, false);
    ASSERT_EQ(sg::SelectTempoAlternative(2), 0);
    EXPECT_EQ(sg::SelectTempoAlternative(2 | 0x200), 1);
    EXPECT_TRUE(Events().empty()); // the new alternative starts empty
    sg::SetFirstTempoEvent(1500000, false);
    ASSERT_EQ(sg::SelectTempoAlternative(0), 0);
    ASSERT_EQ(Events().size(), 1u);
    EXPECT_EQ(Events()[0].tempo, 1000000);
    ASSERT_EQ(sg::SelectTempoAlternative(2), 0);
    EXPECT_EQ(Events().at(0).tempo, 1500000);

    EXPECT_EQ(sg::SelectTempoAlternative(9), 1);
    ASSERT_EQ(AlertLines().size(), 1u);
    EXPECT_EQ(AlertLines()[0], "Could not create|new tempo alternative.");
}
