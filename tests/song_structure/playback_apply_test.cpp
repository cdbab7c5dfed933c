// Launch parameters written into the events they play.
#include "song/playback_apply.h"
#include "song_fixture.h"

namespace songtest {
namespace {

using mizar::platform::le16;
constexpr int32_t kStart = 0x960000, kBeat = 0x3c00;

class ApplyTest : public SongTest {
protected:
    void SetUp() override {
        SongTest::SetUp();
        folder = CreateNamedSequence(" Folder");
        InsertTrackRecord(folder, 0, 64);
    }
    // A selected launch on track 1 of `in` with unit bytes +18..+21; answers the launched sequence.
    int32_t Launch(int32_t in, int32_t target, uint8_t velocity, uint8_t transpose, uint8_t dynamics,
                   uint8_t gate, Addr* at = nullptr) {
        Addr e = CreateLaunch(in, kStart, target, 1, true);
        EXPECT_NE(e, 0u);
        uint8_t* u = song->ptr(e + 18);
        u[0] = velocity, u[1] = transpose, u[2] = dynamics, u[3] = gate;
        if (at) *at = e;
        return le16(song->ptr(e + 12));
    }
    void Note(int32_t n, uint8_t velocity, uint8_t pitch) {
        auto m = Model({{Word(kStart, 0x90), velocity, pitch}, {uint32_t(-kBeat) | 0x80000000u | 0x40, 0, 0}});
        ASSERT_NE(InsertEventSorted(kTableSequences, n, kStart, m.data(), 2, 2), 0u);
    }
    Addr First(int32_t n) { return FirstEventAt(EventsOfObject(kTableSequences, n)); }
    int32_t folder = -1;
};

TEST(PlaybackSteps, DynamicsAndGateTables) {
    struct Case {
        int step, velocity;
        int32_t length;
    };
    for (auto c : {Case{0, 64, 15360}, Case{1, 73, 0x3c00 / 4}, Case{3, 91, 0x3c00 - 0x3c00 / 4}, Case{6, 100, 0x3c00},
                   Case{8, 104, 0x3c00 + 0x3c00 / 8}, Case{12, 136, 2 * 0x3c00}, Case{14, 208, 4 * 0x3c00}}) {
        SCOPED_TRACE(c.step);
        EXPECT_EQ(DynamicsVelocity(100, c.step), c.velocity);
        EXPECT_EQ(GateLength(0x3c00, c.step), c.length);
    }
}

// Dynamics is +20 and gate +21, as the launch editor writes them.
TEST_F(ApplyTest, LaunchUnitGoesIntoTheNotes) {
    Addr launch = 0;
    int32_t x = Launch(folder, -1, 5, 2, 12, 0x80 | 12, &launch);
    Note(x, 80, 60);
    ApplyPlaybackParameters(folder, kApplyVelocityPitchLength, true, nullptr);
    Addr e = First(x);
    EXPECT_EQ(UnitData2(e), 2 * 80 - 64 + 5);
    EXPECT_EQ(UnitData1(e), 62);
    EXPECT_EQ(GetEventLength(e), 2 * kBeat);
    launch = FirstEventAt(EventsOfObject(kTableSequences, folder));
    const uint8_t* u = song->ptr(launch + 18);
    EXPECT_EQ((std::vector<int>{u[0], u[1], u[2], u[3]}), (std::vector<int>{0, 0, 6, 0x86}));
    Sound();
}

TEST_F(ApplyTest, KeepFlagsLeaveTheirPartsInTheLaunch) {
    Addr launch = 0;
    int32_t x = Launch(folder, -1, 5, 2, 12, 0x80 | 12, &launch);
    Note(x, 80, 60);
    ApplyPlaybackParameters(folder, kApplyVelocityPitchLength | kApplyKeepVelocity, true, nullptr);
    Addr e = First(x);
    EXPECT_EQ(UnitData2(e), 80);
    EXPECT_EQ(UnitData1(e), 62);
    EXPECT_EQ(GetEventLength(e), kBeat);
    launch = FirstEventAt(EventsOfObject(kTableSequences, folder));
    EXPECT_EQ(song->ptr(launch + 18)[0], 5);
    EXPECT_EQ(song->ptr(launch + 18)[1], 0);
    EXPECT_EQ(song->ptr(launch + 18)[3], 0x80 | 12);
}

// Nested folders add up; a sequence launched twice is changed once; delays move the events.
TEST_F(ApplyTest, NestedLaunchesCombineAndEachSequenceChangesOnce) {
    int32_t sub = CreateNamedSequence(" Sub");
    InsertTrackRecord(sub, 0, 64);
    SequenceByNumber(sub); // sub becomes a folder through its track
    Addr outer = CreateLaunch(folder, kStart, sub, 1, true);
    ASSERT_NE(outer, 0u);
    song->ptr(outer + 19)[0] = 2;
    int32_t x = Launch(sub, -1, 0, 3, 6, 0x86);
    Addr again = CreateLaunch(sub, kStart + 4 * kBeat, x, 1, false);
    ASSERT_NE(again, 0u);
    song->ptr(again + 19)[0] = 7;
    Note(x, 100, 60);
    mizar::platform::put_le16(song->ptr(SequenceByNumber(x) + 100), 10);
    ApplyPlaybackParameters(folder, kApplyVelocityPitchLength | kApplyDelay, true, nullptr);
    Addr e = First(x);
    EXPECT_EQ(UnitData1(e), 65);
    EXPECT_EQ(WordPosition(UnitWord(e)), kStart + 10 * 256);
    EXPECT_EQ(le16(song->ptr(SequenceByNumber(x) + 100)), 0);
    Sound();
}

} // namespace
} // namespace songtest
