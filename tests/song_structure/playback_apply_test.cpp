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
    int32_t Launch(int32_t in, int32_t target, uint8_t velocity, uint8_t transpose, uint8_t gate,
                   uint8_t dynamics, Addr* at = nullptr) {
        // With target -1 the launch gets a sequence of its own, so the number returned below is
        // new for each call. Any other target is launched as it is.
        Addr e = CreateLaunch(in, kStart, target, 1, true);
        EXPECT_NE(e, 0u);
        uint8_t* u = song->ptr(e + 18);
        u[0] = velocity, u[1] = transpose, u[2] = gate, u[3] = dynamics;
        if (at) *at = e;
        return le16(song->ptr(e + 12));
    }
    void Note(int32_t n, uint8_t velocity, uint8_t pitch) {
        // A note takes two units, the second holding the negated length with bit 31 set and 0x40
        // in the low byte. One beat, 0x3c00, becomes 0xffffc440.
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
    // Step 6 is neutral. Dynamics scales the distance from 64 by the factor the gate uses for
    // length: step 12 doubles, giving 64 + 2 * 36 = 136, and step 1 quarters, giving 64 + 9 = 73.
    // Step 8 gives 104.5, cut to 104. Results above 127 are not clamped here. Step 0 is special:
    // velocity falls to 64, but the length stays unchanged.
    for (auto c : {Case{0, 64, 15360}, Case{1, 73, 0x3c00 / 4}, Case{3, 91, 0x3c00 - 0x3c00 / 4}, Case{6, 100, 0x3c00},
                   Case{8, 104, 0x3c00 + 0x3c00 / 8}, Case{12, 136, 2 * 0x3c00}, Case{14, 208, 4 * 0x3c00}}) {
        SCOPED_TRACE(c.step);
        EXPECT_EQ(DynamicsVelocity(100, c.step), c.velocity);
        EXPECT_EQ(GateLength(0x3c00, c.step), c.length);
    }
}

// Gate is +20 and dynamics +21 (with bit 7), as the parameter box writes them.
TEST_F(ApplyTest, LaunchUnitGoesIntoTheNotes) {
    Addr launch = 0;
    int32_t x = Launch(folder, -1, 5, 2, 12, 0x80 | 12, &launch);
    Note(x, 80, 60);
    ApplyPlaybackParameters(folder, kApplyVelocityPitchLength, true, nullptr);
    Addr e = First(x);
    // Dynamics step 12 doubles the distance from 64 before the launch's velocity is added: 64 + 2
    // * 16 + 5 = 101.
    EXPECT_EQ(UnitData2(e), 2 * 80 - 64 + 5);
    EXPECT_EQ(UnitData1(e), 62);
    EXPECT_EQ(GetEventLength(e), 2 * kBeat);
    launch = FirstEventAt(EventsOfObject(kTableSequences, folder));
    const uint8_t* u = song->ptr(launch + 18);
    // What went into the notes is taken out of the launch, leaving neutral values: no velocity or
    // transposition, and step 6 for gate and dynamics, the latter with bit 7 kept. Otherwise the
    // launch would alter the notes a second time on playback.
    EXPECT_EQ((std::vector<int>{u[0], u[1], u[2], u[3]}), (std::vector<int>{0, 0, 6, 0x86}));
    Sound();
}

TEST_F(ApplyTest, KeepFlagsLeaveTheirPartsInTheLaunch) {
    Addr launch = 0;
    int32_t x = Launch(folder, -1, 5, 2, 12, 0x80 | 12, &launch);
    Note(x, 80, 60);
    // Only the transposition is moved, 60 + 2 = 62, and its byte in the launch is cleared. The
    // velocity offset and dynamics stay in the launch, and the note keeps velocity 80 and its
    // one-beat length.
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
    // The second launch of x carries a different transposition on purpose. The expected pitch is
    // 60 + 2 + 3 = 65, from the outer launch and the first inner one; using this launch would add
    // 7 as well or instead.
    song->ptr(again + 19)[0] = 7;
    Note(x, 100, 60);
    // The delay sits in the sequence's own header at +100. One unit is 256 position steps, so 10
    // moves the note by 2560, after which the field must read 0.
    mizar::platform::put_le16(song->ptr(SequenceByNumber(x) + 100), 10);
    ApplyPlaybackParameters(folder, kApplyVelocityPitchLength | kApplyDelay, true, nullptr);
    Addr e = First(x);
    EXPECT_EQ(UnitData1(e), 65);
    EXPECT_EQ(WordPosition(UnitWord(e)), kStart + 10 * 256);
    EXPECT_EQ(le16(song->ptr(SequenceByNumber(x) + 100)), 0);
    Sound();
}

// Channel messages take the channel of the instrument their launch plays on.
class ApplyChannelTest : public ApplyTest {
protected:
    void SetUp() override {
        ApplyTest::SetUp();
        // The object gets number 64 because the folder's track record, inserted by the base SetUp,
        // refers to that number.
        ASSERT_NE(mizar::environment::EnvCreateObject(0, -1, 64, -1), 0u);
        Addr o = EnvObjectByNumber(64);
        ASSERT_NE(o, 0u);
        // The channel byte counts from 1, while the status nibble counts from 0: 3 here is
        // expected as 2 in the events.
        song->ptr(o + 142)[0] = 3;
    }
    // Each call launches a new sequence with neutral parameters and places the messages one beat
    // apart, so their order in the sequence is the order of the arguments.
    int32_t SequenceWith(std::initializer_list<uint8_t> statuses) {
        int32_t x = Launch(folder, -1, 0, 0, 6, 0x86);
        int32_t at = kStart;
        for (uint8_t st : statuses) {
            auto m = Model({{Word(at, st), 64, 60}});
            EXPECT_NE(InsertEventSorted(kTableSequences, x, at, m.data(), 1, 1), 0u);
            at += kBeat;
        }
        return x;
    }
    std::vector<int> Channels(int32_t x) {
        std::vector<int> out;
        for (Addr e = First(x); !IsEndWord(UnitWord(e)); e = NextEvent(e))
            out.push_back(UnitStatus(e) & 0x0F);
        return out;
    }
};

TEST_F(ApplyChannelTest, FlagEightSetsEveryChannelMessage) {
    int32_t x = SequenceWith({0x90, 0xB4, 0xE0});
    ApplyPlaybackParameters(folder, kApplyChannel, true, nullptr);
    // Only the low nibble changes: 0x90, 0xB4 and 0xE0 become 0x92, 0xB2 and 0xE2. This flag does
    // it without asking.
    EXPECT_EQ(Channels(x), (std::vector<int>{2, 2, 2}));
    EXPECT_EQ(AlertCount(), 0u);
    Sound();
}

TEST_F(ApplyChannelTest, FlagThirtyTwoAsksOnceAndOnlyWhenChannelsDiffer) {
    struct Case {
        int answer;
        std::vector<int> channels;
    } cases[] = {{1, {0, 4}}, {2, {2, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // Each case needs a fresh song, so SetUp and TearDown are called by hand, in addition to
        // the pair the framework runs around the test body.
        SetUp();
        int32_t a = SequenceWith({0x90, 0xB4});
        int32_t b = SequenceWith({0x90, 0xB4});
        // This sequence already uses the instrument's channel, so it comes out the same for either
        // answer.
        int32_t same = SequenceWith({0x92});
        // Makes the question due again, so that the second case asks for itself. Within one run,
        // the single answer serves both a and b.
        RearmChannelQuestion();
        mizar::app::AlertTestAnswers({c.answer});
        ApplyPlaybackParameters(folder, kApplyChannelAsked, true, nullptr);
        EXPECT_EQ(AlertCount(), 1u);
        EXPECT_EQ(Channels(a), c.channels);
        EXPECT_EQ(Channels(b), c.channels);
        EXPECT_EQ(Channels(same), (std::vector<int>{2}));
        TearDown();
    }
}

// With 0x80 a note stretched by the gate step ends with a sequence that keeps note ends inside.
TEST_F(ApplyTest, KeptNoteEndsStopAtTheSequenceEnd) {
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        SetUp();
        // Gate step 14 multiplies the length by four, which takes a one-beat note well past the
        // two-beat end set below.
        int32_t x = Launch(folder, -1, 0, 0, 14, 0x80 | 6);
        Note(x, 80, 60);
        SetSequenceLength(x, 2 * kBeat, 0);
        // This header bit marks a sequence that keeps note ends inside. It is set in both passes,
        // so the difference in length comes from the flag alone.
        song->ptr(SequenceByNumber(x) + 97)[0] |= 0x04;
        ApplyPlaybackParameters(folder, kApplyVelocityPitchLength | (keep ? kApplyKeepNoteEnds : 0), true, nullptr);
        EXPECT_EQ(GetEventLength(First(x)), keep ? 2 * kBeat : 4 * kBeat);
        Sound();
        TearDown();
    }
}

// A looped launch becomes copies up to the next launch on its track (the last one shortened);
// as aliases with 64; with 0x100 a loop that nothing ends stays.
TEST_F(ApplyTest, LoopsBecomeCopiesUpToTheNextLaunch) {
    // With a one-bar sequence and the next launch at 2.5 bars, the loop turns into the original
    // plus copies at bars 1 and 2, the last cut to half a bar.
    constexpr int32_t kBar = 0xF0000;
    struct Case {
        uint32_t flags;
        bool bounded;
        int copies;
    } cases[] = {{kApplyLoopsToCopies, true, 2}, {kApplyLoopsToCopies | kApplyLoopsAsAliases, true, 2},
                 {kApplyLoopsToCopies | kApplyBoundedLoopsOnly, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        SetUp();
        Addr loop = 0;
        int32_t x = Launch(folder, -1, 0, 0, 6, 0x86, &loop);
        Note(x, 80, 60);
        SetSequenceLength(x, kBar, 0);
        // Bit 1 at +5 is the launch's loop switch; it must be gone once copies stand in for the
        // loop.
        song->ptr(loop + 5)[0] |= 0x02;
        if (c.bounded) {
            ASSERT_NE(CreateLaunch(folder, kStart + 2 * kBar + kBar / 2, -1, 1, false), 0u);
        }
        // Runs after the loop switch and the bounding launch are in place, so that the lengths it
        // works out take both into account.
        UpdateLaunchLengths(folder);
        ApplyPlaybackParameters(folder, c.flags, true, nullptr);
        std::vector<int32_t> before_end;
        for (Addr e = First(folder); !IsEndWord(UnitWord(e)); e = NextEvent(e))
            if (UnitStatus(e) == 0x20 && WordPosition(UnitWord(e)) < kStart + 2 * kBar + kBar / 2) {
                before_end.push_back(int32_t(le16(song->ptr(e + 12))));
            }
        ASSERT_EQ(int(before_end.size()), 1 + c.copies);
        EXPECT_EQ(bool(song->ptr(First(folder) + 5)[0] & 0x02), c.copies == 0) << "the loop is gone";
        // Starts at 1 because entry 0 is the original launch, whose sequence is neither an alias
        // nor a copy.
        for (size_t i = 1; i < before_end.size(); ++i) {
            const int32_t y = before_end[i];
            if (c.flags & kApplyLoopsAsAliases) {
                EXPECT_EQ(GetAliasOriginal(y), x);
            } else {
                EXPECT_EQ(UnitStatus(First(y)), 0x90) << "a copy holds the loop's events";
            }
        }
        if (c.copies) {
            EXPECT_EQ(GetSequenceLength(before_end.back()), kBar / 2) << "the last copy ends with the loop";
        }
        Sound();
        TearDown();
    }
}

// A region launch takes its own delay into its position, with the delay of what launches it.
TEST_F(ApplyTest, RegionLaunchDelayMovesIntoItsPosition) {
    // Target -96 yields a region launch, status 0x24. It has its delay as a 16-bit value at +18,
    // where the sequence launches above have their velocity and transposition bytes.
    Addr e = CreateLaunch(folder, kStart, -96, 1, true);
    ASSERT_NE(e, 0u);
    ASSERT_EQ(UnitStatus(e), 0x24);
    mizar::platform::put_le16(song->ptr(e + 18), 10);
    mizar::platform::put_le16(song->ptr(SequenceByNumber(folder) + 100), 5);
    ApplyPlaybackParameters(folder, kApplyDelay, true, nullptr);
    e = First(folder);
    // The region's 10 and the folder's 5 add up to 15 units of 256, so the launch moves by 3840.
    EXPECT_EQ(WordPosition(UnitWord(e)), kStart + 15 * 256);
    EXPECT_EQ(le16(song->ptr(e + 18)), 0);
    Sound();
}

} // namespace
} // namespace songtest
