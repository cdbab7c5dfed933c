#include <string>
#include <vector>

#include "engine_fixture.h"
#include "midiengine/job_queue.h"
#include "testsupport/alloc_counter.h"

using namespace enginetest;
using namespace mizar::midi;

namespace {

// What the jobs did, in order: each job's first argument.
std::vector<int32_t> g_ran;

int record(const uint8_t*, int32_t first, int32_t) {
    g_ran.push_back(first);
    return 7;
}

std::vector<uint8_t> g_first_bytes;
int record_first_byte(const uint8_t* data, int32_t, int32_t) {
    g_first_bytes.push_back(data ? data[0] : 0);
    return 0;
}

// An event unit with its end unit behind it.
std::vector<uint8_t> Event(uint8_t status, uint8_t data1, uint8_t data2) {
    return {status, 0, 0, 0, data2, data1, 0xff, 0xff, 0xff, 0x7f, 0, 0};
}

class JobQueueTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        g_ran.clear();
        g_ran.reserve(1024);
        g_first_bytes.clear();
        ASSERT_TRUE(JobQueueInit(q, 200000));
    }
    void TearDown() override {
        JobQueueFree(q);
        ScheduledJobsFree();
        OutputSettings().output_delay_us = 0;
        EngineTest::TearDown();
    }
    void Put(int32_t label, uint32_t kind = kJobPlain, const std::vector<uint8_t>& data = {}) {
        EXPECT_EQ(JobQueuePut(q, record, data.empty() ? nullptr : data.data(), int32_t(data.size()), label, 0,
                              kind),
                  0);
    }
    PositionJobQueue q;
};

TEST_F(JobQueueTest, JobsRunTogetherWhenTheClockReachesTheirMark) {
    constexpr uint64_t T = 5'000'000;
    JobQueueMark(q, T);
    Put(1);
    Put(2);
    JobQueueMark(q, T + 1000);
    Put(3);
    JobQueueRunDue(q, T - 1);
    EXPECT_TRUE(g_ran.empty());
    JobQueueRunDue(q, T);
    EXPECT_EQ(g_ran, (std::vector<int32_t>{1, 2}));
    JobQueueRunDue(q, T + 999);
    EXPECT_EQ(g_ran.size(), 2u);
    JobQueueRunDue(q, T + 1000);
    EXPECT_EQ(g_ran, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_TRUE(JobQueueEmpty(q));
}

TEST_F(JobQueueTest, AMarkStepBackIsIgnoredWithinTheToleranceAndRunsTheQueueBeyondIt) {
    constexpr uint64_t T = 10'000'000;
    JobQueueMark(q, T);
    Put(1);
    uint32_t used = JobQueueUsed(q);
    JobQueueMark(q, T - 500'000);
    EXPECT_EQ(JobQueueUsed(q), used) << "nothing written";
    EXPECT_EQ(q.current_mark.load(), T);
    EXPECT_TRUE(g_ran.empty());
    JobQueueMark(q, T - 2'000'000);
    EXPECT_EQ(g_ran, (std::vector<int32_t>{1})) << "the queue ran whole before the mark was written";
    EXPECT_EQ(q.current_mark.load(), T - 2'000'000);
    Put(2);
    JobQueueRunDue(q, T - 2'000'001);
    EXPECT_EQ(g_ran.size(), 1u);
    JobQueueRunDue(q, T - 2'000'000);
    EXPECT_EQ(g_ran, (std::vector<int32_t>{1, 2}));
}

TEST_F(JobQueueTest, DirectModeRunsTheCallbackAtOnceAndStoresNothing) {
    q.direct = 1;
    EXPECT_EQ(JobQueuePut(q, record, nullptr, 0, 9, 0, kJobPlain), 7);
    EXPECT_EQ(g_ran, (std::vector<int32_t>{9}));
    EXPECT_TRUE(JobQueueEmpty(q));
}

TEST_F(JobQueueTest, FlushModesRunOrDropJobsByKind) {
    // Labels: 10 kind 0, 11 kind 1, 13 kind 3, 20 note-on, 21 note-off, 22 note-on velocity 0,
    // 23 quarter frame, 24 controller.
    struct Case {
        int mode;
        std::vector<int32_t> at_flush, afterwards;
    } cases[] = {
        {0, {21, 22}, {10, 13, 24}},
        {1, {20, 21, 22, 24, 10, 11, 23}, {}},
        {3, {}, {10, 11, 13, 20, 21, 22, 23, 24}},
        {4, {}, {10, 11, 20, 21, 22, 23, 24}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        g_ran.clear();
        JobQueueMark(q, 50'000'000); // in the future: nothing is due before the flush
        Put(10, kJobPlain);
        Put(11, kJobDroppedByReset);
        Put(13, kJobDroppedByStop);
        Put(20, kJobMidiEvent, Event(0x90, 60, 100));
        Put(21, kJobMidiEvent, Event(0x80, 60, 64));
        Put(22, kJobMidiEvent, Event(0x91, 62, 0));
        Put(23, kJobMidiEvent, Event(0xF1, 0x12, 0));
        Put(24, kJobMidiEvent, Event(0xB0, 7, 100));
        JobQueueRunDue(q, 0);
        JobQueueFlushMode(q, c.mode, 60'000'000);
        EXPECT_EQ(g_ran, c.at_flush);
        g_ran.clear();
        JobQueueRunAll(q, 10);
        EXPECT_EQ(g_ran, c.afterwards);
        EXPECT_TRUE(JobQueueEmpty(q));
    }
}

TEST_F(JobQueueTest, FlushModeThreeMovesLaterMarksBack) {
    JobQueueMark(q, 9'000'000);
    Put(1);
    JobQueueRunDue(q, 0);
    JobQueueFlushMode(q, 3, 4'000'000);
    EXPECT_EQ(JobQueueTakeState(q), kQueueMarksMovedBack);
    JobQueueRunDue(q, 4'000'000);
    EXPECT_EQ(g_ran, (std::vector<int32_t>{1}));
}

// Room is counted for the whole record, and a write that would wrap the write pointer onto the
// unread start is refused rather than make the ring read as empty.
TEST_F(JobQueueTest, TheRingRefusesWritesThatWouldReachUnreadBytes) {
    PositionJobQueue small;
    ASSERT_TRUE(JobQueueInit(small, 1000));
    auto put = [&](int32_t label, int32_t n) { return JobQueuePut(small, record, nullptr, n, label, 0, 0); };
    EXPECT_EQ(put(1, 400 - 30), 0);
    // 600 more bytes end at the nominal end and would wrap the writer onto the unread start.
    EXPECT_NE(put(2, 600 - 30), 0);
    EXPECT_EQ(JobQueueTakeState(small), kQueueFullJob);
    EXPECT_EQ(g_ran, (std::vector<int32_t>{1})) << "making room ran the queued job early";
    EXPECT_EQ(small.refused.load(), 1u);
    // The reader now stands at 400: the same record wraps to the start and fits.
    EXPECT_EQ(put(3, 600 - 30), 0);
    EXPECT_EQ(JobQueueUsed(small), 600u);
    // Writer at 0, reader at 400: a 400-byte record would end on the reader.
    EXPECT_NE(put(4, 400 - 30), 0);
    EXPECT_EQ(g_ran, (std::vector<int32_t>{1, 3}));
    JobQueueTakeState(small);
    EXPECT_EQ(put(5, 399 - 30), 0);
    JobQueueRunDue(small, 0);
    EXPECT_EQ(g_ran, (std::vector<int32_t>{1, 3, 5}));
    EXPECT_EQ(small.refused.load(), 2u);
    JobQueueFree(small);
}

TEST_F(JobQueueTest, AJobThatPutsIntoItsOwnFullQueueGetsNoRoomAndStateTen) {
    PositionJobQueue small;
    ASSERT_TRUE(JobQueueInit(small, 1000));
    static PositionJobQueue* target = nullptr;
    static int answer = 0;
    target = &small;
    auto reput = [](const uint8_t*, int32_t, int32_t) {
        answer = JobQueuePut(*target, record, nullptr, 900, 5, 0, 0);
        return 0;
    };
    JobQueuePut(small, reput, nullptr, 200, 0, 0, 0);
    JobQueueMark(small, 1'000'000);
    JobQueuePut(small, record, nullptr, 400, 6, 0, 0);
    JobQueueRunDue(small, 1);
    EXPECT_EQ(answer, -1) << "the queue cannot run its jobs from inside one of them";
    EXPECT_EQ(JobQueueTakeState(small), kQueueNoRoom);
    JobQueueFree(small);
}

TEST_F(JobQueueTest, TakingAStopStateStopsTheEngineSongAndKeepsWhatComesMeanwhile) {
    struct Case {
        uint8_t state;
        bool stops;
    } cases[] = {{2, true}, {3, true}, {4, false}, {5, false}, {6, false}, {9, true}, {10, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.state));
        SetSongByte(s, songhdr::kPlaying, 1);
        q.state = c.state;
        EXPECT_EQ(JobQueueTakeState(q), c.state);
        EXPECT_EQ(SongByte(s, songhdr::kPlaying), c.stops ? 0 : 1);
        EXPECT_EQ(JobQueueTakeState(q), 0);
    }
    // A too long job, then an informational state: the stop state is what the notice pass sees.
    EXPECT_EQ(JobQueuePut(q, record, nullptr, kLongestJobData + 1, 0, 0, 0), 0);
    JobQueueMark(q, 1);
    JobQueueFlushMode(q, 3, 0);
    EXPECT_EQ(JobQueueTakeState(q), kQueueJobTooLong);
}

TEST_F(JobQueueTest, ALongScheduledJobGoesInPiecesBehindOneMark) {
    // The main queue is made larger here: 300,000 bytes do not fit its 200,000 at once.
    ScheduledJobsInit();
    ASSERT_TRUE(JobQueueInit(Scheduled().main, 400000));
    std::vector<uint8_t> data(300000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i % 251);
    EXPECT_EQ(
        ScheduleJobAtPosition(record_first_byte, kBar1, data.data(), int32_t(data.size()), 0, kJobPlain), 0);
    EXPECT_EQ(JobQueueUsed(Scheduled().main), 300000u + 3 * kJobRecordBytes);
    EXPECT_EQ(ScheduledJobsTakeState(), kQueueSplit);
    JobQueueRunDue(Scheduled().main, 1);
    EXPECT_EQ(g_first_bytes, (std::vector<uint8_t>{data[0], data[119808], data[239616]}));
}

TEST_F(JobQueueTest, APieceTheMainQueueCannotTakeEndsTheJob) {
    ScheduledJobsInit();
    std::vector<uint8_t> data(300000, 0x11);
    EXPECT_NE(
        ScheduleJobAtPosition(record_first_byte, kBar1, data.data(), int32_t(data.size()), 0, kJobPlain), 0);
    EXPECT_EQ(ScheduledJobsTakeState(), kQueueFullJob);
    JobQueueRunAll(Scheduled().main, 10);
    EXPECT_EQ(g_first_bytes.size(), 1u) << "only the first piece, run early to make room";
}

// While the song plays, a job at a position is due at that position's time plus the output delay,
// less the 1,200 microseconds a mark is written early.
TEST_F(JobQueueTest, APositionedJobRunsAtItsTimePlusTheOutputDelay) {
    ScheduledJobsInit();
    OutputSettings().output_delay_us = 20000;
    SetSongByte(s, songhdr::kPlaying, 1);
    EngineClock& c = Clock();
    c.reference_time = 3'000'000;
    c.reference_position = kBar1;
    c.tempo = 1200000; // 120 BPM: a quarter note is 500 ms
    ScheduleJobAtPosition(record, kBar1 + kUnitsPerQuarter, nullptr, 0, 1, kJobPlain);
    constexpr uint64_t due = 3'000'000 + 500'000 + 20'000 - 1'200;
    JobQueueRunDue(Scheduled().main, due - 1);
    EXPECT_TRUE(g_ran.empty());
    JobQueueRunDue(Scheduled().main, due);
    EXPECT_EQ(g_ran, (std::vector<int32_t>{1}));
    // Stopped, the same job is not held back by a mark.
    SetSongByte(s, songhdr::kPlaying, 0);
    ScheduleJobAtPosition(record, kBar1 + 2 * kUnitsPerQuarter, nullptr, 0, 2, kJobPlain);
    JobQueueRunDue(Scheduled().main, due);
    EXPECT_EQ(g_ran, (std::vector<int32_t>{1, 2}));
    c.reference_time = 0;
}

TEST_F(JobQueueTest, TheDelayQueueRunsAJobSomeMicrosecondsFromNow) {
    ScheduledJobsInit();
    g_fake_now = 1'000'000;
    SetMicrosecondClockSource(fake_clock);
    ScheduleJobNow(2500, record, 4, 0);
    DelayJobsRunDue(1'002'499);
    EXPECT_TRUE(g_ran.empty());
    DelayJobsRunDue(1'002'500);
    EXPECT_EQ(g_ran, (std::vector<int32_t>{4}));
}

TEST_F(JobQueueTest, PutAndRunDueAllocateNothing) {
    auto ev = Event(0x90, 60, 100);
    for (int i = 0; i < 100; ++i)
        Put(i, kJobMidiEvent, ev); // warms the record of what ran
    g_ran.clear();
    mizar::test::StartCountingAllocations();
    for (int round = 0; round < 50; ++round) {
        JobQueueMark(q, uint64_t(round + 1) * 1000);
        for (int i = 0; i < 10; ++i)
            JobQueuePut(q, record, ev.data(), int32_t(ev.size()), i, 0, kJobMidiEvent);
        JobQueueRunDue(q, uint64_t(round + 1) * 1000);
        g_ran.clear();
    }
    EXPECT_EQ(mizar::test::StopCountingAllocations(), 0);
}

} // namespace
