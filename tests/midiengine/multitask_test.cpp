/*
 * Checks the queue that carries jobs from other threads to the engine: its capacity, waiting,
 * refusal, order of running and time-outs. PostMultitaskJob stores a record in a buffer of 84
 * bytes and RunMultitaskJobs empties it; in most tests the test thread plays the engine by calling
 * the latter itself. A positive job number waits for room, while a negative one is dropped when
 * there is none and is otherwise run under its positive number. Two hooks record play jobs and
 * restarts in g_jobs, and jobs that send MIDI are checked at the capture port.
 */
#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "midiengine/job_queue.h"
#include "midiengine/multitask.h"
#include "testsupport/alloc_counter.h"

using namespace enginetest;
using namespace mizar::midi;

namespace {

constexpr int kCaptureOut = 2;

// Keeps the job number and its first two arguments; the hook ignores the other two.
struct Ran {
    int job;
    intptr_t a, b;
};
std::vector<Ran> g_jobs;
// The recording lambda of the racing test captures nothing, so it reaches that test's local
// vectors through this pointer. It must be set before the runner starts and cleared before the
// vectors go.
std::vector<std::vector<int>>* g_seen = nullptr;

void record_play_job(int job, intptr_t a, intptr_t b, intptr_t, intptr_t) {
    g_jobs.push_back({job, a, b});
}
void record_restart() {
    // Restarts have a hook of their own without a job number. The -15 marks them, so they can't be
    // confused with a job 15 arriving through play_job.
    g_jobs.push_back({-15, 0, 0});
}

class MultitaskTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ResetMultitaskQueue();
        g_jobs.clear();
        // Room in advance keeps the recording hooks from allocating, which the allocation test at
        // the end depends on.
        g_jobs.reserve(64);
        MultitaskHooks& h = MultitaskJobHooks();
        h.play_job = record_play_job;
        h.restart_playback = record_restart;
    }
    void TearDown() override {
        MultitaskHooks& h = MultitaskJobHooks();
        h.play_job = nullptr;
        h.restart_playback = nullptr;
        ResetMultitaskQueue();
        EngineTest::TearDown();
    }
};

// Sleeps for about a second in total before giving up and returns as soon as count is reached. The
// caller checks the size, as both fewer and more are possible.
std::vector<platform::CapturedMessage> WaitForCapture(size_t count) {
    std::vector<platform::CapturedMessage> all;
    for (int i = 0; i < 500 && all.size() < count; ++i) {
        auto got = platform::MidiCaptureTake();
        all.insert(all.end(), got.begin(), got.end());
        if (all.size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return all;
}

TEST_F(MultitaskTest, SevenShortOrFourLongRecordsFill84Bytes) {
    // A short record takes 12 bytes and a long one 20: seven short ones fill the 84 exactly, four
    // long ones use 80 and leave 4 over.
    struct Case {
        int job;
        int fit;
    } cases[] = {{-2, 7}, {-16, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.job);
        for (int i = 0; i < c.fit; ++i)
            EXPECT_EQ(PostMultitaskJob(c.job, 0, 0, 0, 0, 0), 0);
        EXPECT_EQ(PostMultitaskJob(c.job, 0, 0, 0, 0, 0), 1) << "a negative post finding no room is dropped";
        EXPECT_EQ(Multitask().refused.load(), 1u);
        RunMultitaskJobs();
        EXPECT_EQ(MultitaskBytesUsed(), 0u);
        // Also clears the refused counter, which the second case expects to start from 0 again.
        ResetMultitaskQueue();
    }
}

TEST_F(MultitaskTest, ALongJobWaitsWhile68BytesAreUsed) {
    for (int i = 0; i < 4; ++i)
        PostMultitaskJob(-2, 0, 0, 0, 0, 0);
    // 4 * 12 + 20 = 68 bytes, which leaves 16: too few for the 20 of a long record.
    PostMultitaskJob(-16, 0, 0, 0, 0, 0);
    ASSERT_EQ(MultitaskBytesUsed(), 68u);
    std::atomic<int> answer{-1};
    std::thread poster([&] { answer = PostMultitaskJob(20, 5, 6, 0, 0, 0); });
    // The sleep gives the poster time to reach its wait; -1 means that the call hasn't returned.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(answer.load(), -1) << "still waiting for room";
    RunMultitaskJobs();
    poster.join();
    EXPECT_EQ(answer.load(), 0);
    // The waiting job may enter the queue after the first run has finished, so a second run picks
    // it up. Jobs 2 and 16 don't go through the play hook, which leaves one entry.
    RunMultitaskJobs();
    ASSERT_EQ(g_jobs.size(), 1u);
    EXPECT_EQ(g_jobs[0].job, 20);
    EXPECT_EQ(g_jobs[0].a, 5);
}

TEST_F(MultitaskTest, RestartRunsOnceAfterThePassesOtherJobs) {
    // Job 15 is posted first and third, yet the pass only notes the request and restarts once at
    // its end, after 20 and 23.
    PostMultitaskJob(15, 0, 0, 0, 0, 0);
    PostMultitaskJob(20, 1, 0, 0, 0, 0);
    PostMultitaskJob(15, 0, 0, 0, 0, 0);
    PostMultitaskJob(23, 2, 0, 0, 0, 0);
    RunMultitaskJobs();
    ASSERT_EQ(g_jobs.size(), 3u);
    EXPECT_EQ(g_jobs[0].job, 20);
    EXPECT_EQ(g_jobs[1].job, 23);
    EXPECT_EQ(g_jobs[2].job, -15);
}

TEST_F(MultitaskTest, WithoutAnEngineSongAPostIsIgnoredUnlessAsked) {
    song::SetEngineSongPointers(nullptr);
    // The answer is 0 although nothing was stored, so 0 alone doesn't prove that a job was queued;
    // the byte count does.
    EXPECT_EQ(PostMultitaskJob(20, 1, 0, 0, 0, 0), 0);
    EXPECT_EQ(MultitaskBytesUsed(), 0u);
    EXPECT_EQ(PostMultitaskJob(20, 1, 0, 0, 0, kPostWithoutSong), 0);
    EXPECT_EQ(MultitaskBytesUsed(), 20u);
    song::SetEngineSongPointers(s);
    RunMultitaskJobs();
    EXPECT_EQ(g_jobs.size(), 1u);
}

// Job -4: stored as 4 and run by the engine without a kick; it resets the controllers of all 16
// channels on every port, one enabled message of the reset set after the other.
TEST_F(MultitaskTest, ANegativeControllerResetNeitherWaitsNorKicksAndReachesThePorts) {
    OpenMidiPorts();
    StopRealtimeTimer();
    platform::MidiCaptureTake();
    // Two bits of the mask give two messages on each of 16 channels, hence the 32 below. They come
    // grouped by message, first all channels of one and then all of the other.
    OutputSettings().reset_mask = 0x81; // all notes off and pitch bend centre
    OutputSettings().reset_options = 0x04;
    OutputSettings().reset_sent = 0;
    Clock().kick_pending = 1; // a kick would clear or re-arm this
    EXPECT_EQ(PostMultitaskJob(-4, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(Clock().kick_pending.load(), 1);
    // The test runs the jobs itself, so the kick it pretended is withdrawn first.
    Clock().kick_pending = 0;
    RunMultitaskJobs();
    auto got = WaitForCapture(32);
    ASSERT_EQ(got.size(), 32u);
    for (int ch = 0; ch < 16; ++ch) {
        EXPECT_EQ(got[size_t(ch)].bytes, (std::vector<uint8_t>{uint8_t(0xB0 | ch), 0x7B, 0x00}));
        EXPECT_EQ(got[size_t(16 + ch)].bytes, (std::vector<uint8_t>{uint8_t(0xE0 | ch), 0x00, 0x40}));
    }
    EXPECT_EQ(OutputSettings().reset_sent.load(), 1);
    OutputSettings().reset_mask = 0xff;
    OutputSettings().reset_options = 0;
}

// The job carries its own copy: the poster may overwrite its event at once.
TEST_F(MultitaskTest, ASentEventReachesTheCapturePortFromItsOwnCopy) {
    OpenMidiPorts();
    platform::MidiCaptureTake();
    uint8_t event[12] = {0x93, 0, 0, 0, 0x50, 0x3C, 0xff, 0xff, 0xff, 0x7f, 0, 0};
    // The timer isn't stopped here: the running engine takes the job, possibly after event has
    // been overwritten. A job that held only the address could then send 0x80 instead of 0x93. In
    // the event the velocity comes before the note; on the wire it is the other way round.
    ASSERT_EQ(PostSendEvent(event, kCaptureOut), 0);
    event[0] = 0x80;
    auto got = WaitForCapture(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, (std::vector<uint8_t>{0x93, 0x3C, 0x50}));
}

TEST_F(MultitaskTest, AnEventListGoesOutWithTheGivenVelocity) {
    OpenMidiPorts();
    StopRealtimeTimer();
    platform::MidiCaptureTake();
    // Two notes with their length units and the end unit.
    const uint8_t list[] = {0x90, 0,    0,  0, 0x40, 60,   0,    0, 0x0f, 0x80, 0,    0,    0x90, 0, 0,
                            0,    0x41, 62, 0, 0,    0x0f, 0x80, 0, 0,    0xff, 0xff, 0xff, 0x7f, 0, 0};
    // The job is given the address of the list, so the list has to live until the jobs have run.
    // The 99 replaces the stored velocities 0x40 and 0x41.
    PostMultitaskJob(kJobSendEventList, reinterpret_cast<intptr_t>(list), kCaptureOut, 99, 0, 0);
    RunMultitaskJobs();
    auto got = WaitForCapture(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].bytes, (std::vector<uint8_t>{0x90, 60, 99}));
    EXPECT_EQ(got[1].bytes, (std::vector<uint8_t>{0x90, 62, 99}));
}

TEST_F(MultitaskTest, WaitingForTheEngineAnswersATimeOutAsATimeOut) {
    EXPECT_EQ(WaitEngineJobsDone(50), 0) << "nothing queued";
    PostMultitaskJob(-20, 0, 0, 0, 0, 0);
    // The time-out is answered with 1 and also counts as a restart, while the job stays queued for
    // the thread below.
    EXPECT_EQ(WaitEngineJobsDone(20), 1) << "no engine runs the job";
    EXPECT_EQ(Multitask().restarts.load(), 1u);
    std::thread engine([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        RunMultitaskJobs();
    });
    EXPECT_EQ(WaitEngineJobsDone(2000), 0);
    engine.join();
}

TEST_F(MultitaskTest, TheWatchdogAlertsFromTheSecondHangAtMostTwice) {
    app::AlertTestAnswers({});
    // Four hangs raise the counter to four but give only two alerts; counting goes on after the
    // alerts have ended.
    for (int i = 0; i < 4; ++i)
        EngineWatchdogRestart(0);
    EXPECT_EQ(Multitask().restarts.load(), 4u);
    ASSERT_EQ(app::AlertTestLog().size(), 2u);
    EXPECT_EQ(app::AlertTestLog()[0].lines.front(), "Timer or Midi-Output inactive!");
}

TEST_F(MultitaskTest, APostThatFindsNoRoomInTimeIsRefusedAndCountsAHang) {
    PostMultitaskJob(2, 0, 0, 0, 0, 0); // uses up the long first wait
    RunMultitaskJobs();
    // Fills the 84 bytes with short records. The next post is positive, so it waits, and as nobody
    // runs the queue it gives up with 1.
    for (int i = 0; i < 7; ++i)
        PostMultitaskJob(-2, 0, 0, 0, 0, 0);
    EXPECT_EQ(PostMultitaskJob(2, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(Multitask().restarts.load(), 1u);
    EXPECT_EQ(Multitask().refused.load(), 1u);
}

// Two posters race the engine's runner: every post answered 0 runs exactly once, and each
// poster's jobs run in the order it posted them.
TEST_F(MultitaskTest, RacingPostersEachSeeTheirJobsRunOnceInOrder) {
    constexpr int kPosts = 100000;
    std::vector<std::vector<int>> seen(2);
    for (auto& v : seen)
        v.reserve(kPosts);
    g_seen = &seen;
    MultitaskJobHooks().play_job = [](int, intptr_t a, intptr_t b, intptr_t, intptr_t) {
        (*g_seen)[size_t(a)].push_back(int(b));
    };
    std::atomic<bool> stop{false};
    // Releases the runner and both posters together, so that they really overlap.
    std::barrier start(3);
    std::thread runner([&] {
        start.arrive_and_wait();
        while (!stop.load())
            RunMultitaskJobs();
        // stop is set only after both posters have been joined, so this last run finds any job
        // accepted after the loop's final pass.
        RunMultitaskJobs();
    });
    std::vector<std::vector<int>> accepted(2);
    auto post = [&](int who) {
        start.arrive_and_wait();
        for (int i = 0; i < kPosts; ++i)
            // Negative posts never wait; the refused ones must not run.
            if (PostMultitaskJob(i % 3 ? -20 : 23, who, i, 0, 0, 0) == 0) accepted[size_t(who)].push_back(i);
    };
    std::thread a(post, 0), b(post, 1);
    a.join();
    b.join();
    stop = true;
    runner.join();
    for (int who = 0; who < 2; ++who) {
        // Equal vectors prove three things at once: no accepted job is lost, none runs twice, and
        // a poster's order is kept.
        EXPECT_EQ(seen[size_t(who)], accepted[size_t(who)]);
        // Every third post is positive and waits for room. Those alone make 33,334 of the 100,000,
        // just above the limit of 33,333.
        EXPECT_GT(accepted[size_t(who)].size(), size_t(kPosts / 3));
    }
    EXPECT_EQ(MultitaskBytesUsed(), 0u);
    g_seen = nullptr;
}

TEST_F(MultitaskTest, RunningJobsAllocatesNothing) {
    const uint8_t event[12] = {0x90, 0, 0, 0, 0x40, 60, 0xff, 0xff, 0xff, 0x7f, 0, 0};
    // Counting covers the posts as well as the runs, over 20 rounds so that an occasional
    // allocation shows too.
    mizar::test::StartCountingAllocations();
    for (int round = 0; round < 20; ++round) {
        PostMultitaskJob(-kJobSendEvent, reinterpret_cast<intptr_t>(event), 0, 0, 0, 0);
        PostMultitaskJob(-kJobRestartPlayback, 0, 0, 0, 0, 0);
        PostMultitaskJob(-kJobControllerReset, 0, 0, 0, 0, 0);
        RunMultitaskJobs();
        // Clearing keeps the reserved capacity, so the hooks never have to grow the vector during
        // the count.
        g_jobs.clear();
    }
    EXPECT_EQ(mizar::test::StopCountingAllocations(), 0);
}

} // namespace
