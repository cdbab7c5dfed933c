/*
 * Checks a queue of audio-reading jobs against direct reads of the same file. The fixture has sox
 * write a short mono sine, adds it to the pool and queues jobs whose callback stores the samples
 * it is handed. The tests then step the queue as the idle task would, or run jobs to their end,
 * and compare the stored samples with the file's own. The callbacks report through one global
 * pointer, so jobs queued in the same test add to the same record until the test clears it.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "audio/files/background_jobs.h"
#include "audio/files/file_formats.h"
#include "pool_fixture.h"
#include "testsupport/testsupport.h"

namespace {

using namespace pooltest;

// What a test callback saw: every sample it was handed, in order, and its completions.
struct Seen {
    std::vector<int16_t> samples;
    int32_t pieces = 0;
    int32_t consume = -1; // frames to report consumed (with the flag), -1 all
    int32_t finishes = 0;
    // 99 lies outside the results the tests expect, so a completion that never came fails even a
    // check such as "less than 1".
    int32_t last_result = 99;
    int32_t last_error = 99;
};
// The callbacks are plain functions without a fixture pointer; SetUp aims this at the fixture's
// record before a job is queued.
Seen* g_seen = nullptr;

int32_t Collect(void* samples, int32_t frames, BackgroundJobResult* result, int32_t bits, void*) {
    EXPECT_EQ(bits, 16);
    // The minimum keeps the count inside the buffer: with consume at 7000, a piece of 3000 frames
    // is taken whole. Storing just the accepted part means samples handed over again are not
    // recorded twice.
    const int32_t take = g_seen->consume >= 0 ? std::min(g_seen->consume, frames) : frames;
    auto* s = static_cast<int16_t*>(samples);
    g_seen->samples.insert(g_seen->samples.end(), s, s + take);
    ++g_seen->pieces;
    result->frames = take;
    return 1;
}
void Finished(void*, uint8_t*, int32_t error, int32_t result) {
    ++g_seen->finishes;
    g_seen->last_result = result;
    g_seen->last_error = error;
}

class Jobs : public PoolTest {
protected:
    void SetUp() override {
        PoolTest::SetUp();
        // Queue and hooks outlive a single test, so they are cleared here and again in TearDown,
        // there before the pool fixture beneath is taken down.
        BackgroundJobsReset();
        SetBackgroundJobHooks({});
        g_seen = &seen;
        path = dir.file("Take.wav");
        // 1.5 s at 44100 Hz gives the 66150 frames asserted below. With one channel a frame is one
        // sample, which Collect and FileSamples rely on when they size their copies.
        ASSERT_EQ(mizar::test::RunChild({"sox", "-R", "-n", "-b", "16", "-c", "1", "-r", "44100", path,
                                         "synth", "1.5", "sine", "440"})
                      .status,
                  0);
        mizar::app::FileSpec spec;
        mizar::app::PathToFileSpec(path, spec);
        // The record is built outside the pool: initialised from the path, opened so the type can
        // be detected from the file, closed, and then added under an id.
        std::vector<uint8_t> rec(afe::kInitSize, 0);
        AudioFileEntryInit(rec.data(), spec, 0);
        ASSERT_EQ(AudioFileOpen(rec.data()), 0);
        AudioFileDetectType(rec.data(), spec, -1);
        AudioFileClose(rec.data());
        id = AudioFileEntryAdd(rec.data(), int32_t(rec.size()), false);
        ASSERT_GE(id, 0);
        frames = int32_t(mizar::platform::le32(Entry() + afe::kFrames));
        ASSERT_EQ(frames, 66150);
    }
    void TearDown() override {
        BackgroundJobsReset();
        SetBackgroundJobHooks({});
        PoolTest::TearDown();
    }
    uint8_t* Entry() { return AudioFileById(id); }
    // A negative end stands for the end of the file. The data value itself is not checked by the
    // tests, but the pointer has to be there: RefusedJobs expects a null one to be turned down.
    int32_t Queue(uint32_t flags = kJobValid, int32_t start = 0, int32_t end = -1,
                  const std::string& name = "Job") {
        const int32_t data = 1;
        return BackgroundJobQueue(Entry(), start, end < 0 ? frames : end, Collect, &data, sizeof data,
                                  "Title", Finished, flags, 0, name, 0);
    }
    // Reads the range without the job queue, as the reference for what a job should have
    // delivered.
    std::vector<int16_t> FileSamples(int32_t start, int32_t count) {
        std::vector<int16_t> v(static_cast<size_t>(count));
        AudioFileOpen(Entry());
        EXPECT_EQ(AudioFileReadFrames(Entry(), v.data(), start, count, 16, 0), 0);
        AudioFileClose(Entry());
        return v;
    }
    // Fetches the head anew on each turn, so it ends once each job has left the queue.
    void RunAll() {
        while (BackgroundJob* head = BackgroundJobHead())
            BackgroundJobRunToEnd(head);
    }

    mizar::test::TempDir dir;
    std::string path;
    int32_t id = -1;
    int32_t frames = 0;
    Seen seen;
};

TEST_F(Jobs, RefusedJobs) {
    const int32_t data = 1;
    EXPECT_EQ(Queue(kJobValid, 500, 500), 0) << "start equal to end";
    EXPECT_EQ(Queue(kJobValid, 600, 500), 0);
    EXPECT_EQ(Queue(0x40), 0) << "low byte without bit 7";
    EXPECT_EQ(BackgroundJobQueue(Entry(), 0, 10, nullptr, &data, 4, "", nullptr, kJobValid, 0, "", 0), 0);
    EXPECT_EQ(BackgroundJobQueue(Entry(), 0, 10, Collect, nullptr, 4, "", nullptr, kJobValid, 0, "", 0), 0);
    EXPECT_EQ(BackgroundJobQueue(nullptr, 0, 10, Collect, &data, 4, "", nullptr, kJobValid, 0, "", 0), 0);
    // With no current song the entry is looked up through the saved one, so the missing song is
    // what the refusal depends on, not a null entry. The checks in between don't return early, so
    // the song is put back in any case.
    mizar::song::SongArena* was = mizar::song::CurrentSong();
    mizar::song::SetCurrentSong(nullptr);
    EXPECT_EQ(BackgroundJobQueue(was ? AudioFileByIdInSong(was, id) : nullptr, 0, 10, Collect, &data, 4, "",
                                 nullptr, kJobValid, 0, "", 0),
              0)
        << "no current document";
    mizar::song::SetCurrentSong(was);
    // A refusal must leave no trace, neither a queued job nor the background flag on the entry.
    EXPECT_EQ(BackgroundJobCount(), 0u);
    EXPECT_FALSE(Entry()[afe::kFlags] & afe::kFlagBackground);
}

TEST_F(Jobs, AJobReadsItsRangeInPiecesAndFinishesOnce) {
    ASSERT_EQ(Queue(kJobValid, 1000, frames), 1);
    EXPECT_TRUE(Entry()[afe::kFlags] & afe::kFlagBackground);
    // Not before its start time; then steps from the idle task read and process in turn.
    BackgroundJobsRun();
    EXPECT_EQ(BackgroundJobHead()->buffered_frames, 0);
    int steps = 0;
    // The step limit turns a job that never ends into a failed check below instead of a hang.
    while (BackgroundJobHead() && steps < 1000) {
        BackgroundJobHead()->next_run = 0; // the idle task's time has come
        BackgroundJobsRun();
        ++steps;
        BackgroundTuning& t = BackgroundJobTuning();
        ASSERT_GE(t.piece_frames, kJobMinPiece);
        // The piece size changes while the job runs. The larger of the two limits is used so that
        // a measured largest piece below the floor doesn't contradict the check above.
        ASSERT_LE(t.piece_frames, std::max(t.largest_piece, kJobMinPiece));
    }
    EXPECT_EQ(seen.finishes, 1);
    EXPECT_EQ(seen.last_result, 1);
    EXPECT_GT(seen.pieces, 1);
    // Comparing whole vectors shows a lost, repeated or misplaced piece at once.
    EXPECT_EQ(seen.samples, FileSamples(1000, frames - 1000));
    EXPECT_FALSE(Entry()[afe::kFlags] & afe::kFlagBackground);
}

TEST_F(Jobs, AFirstJobRunsBeforeTheHeadWhichReadsAgain) {
    ASSERT_EQ(Queue(kJobValid, 0, frames, "Head"), 1);
    BackgroundJob* head = BackgroundJobHead();
    BackgroundJobTuning().delay_ms = 0;
    head->next_run = 0;
    BackgroundJobsRun(); // reads the head's first piece
    ASSERT_GT(head->buffered_frames, 0);
    Seen first_seen;
    // The new job goes in front while the old head already holds a piece. That piece is dropped,
    // and the last comparison proves that the old job still delivers its range from frame 0.
    ASSERT_EQ(Queue(kJobValid | kJobFirst, 0, 20000, "First"), 1);
    EXPECT_NE(BackgroundJobHead(), head);
    EXPECT_EQ(head->buffered_frames, 0) << "its piece is read again";
    BackgroundJobRunToEnd(BackgroundJobHead());
    EXPECT_EQ(BackgroundJobHead(), head);
    EXPECT_EQ(seen.samples, FileSamples(0, 20000));
    // Both jobs write to the same record, so the samples are cleared between them; the finish
    // count is kept and reaches 2.
    seen.samples.clear();
    BackgroundJobRunToEnd(head);
    EXPECT_EQ(seen.samples, FileSamples(0, frames));
    EXPECT_EQ(seen.finishes, 2);
}

TEST_F(Jobs, ConsumedCountsAndAStuckCallback) {
    // Part of each piece consumed: the rest comes again, so every frame arrives once.
    seen.consume = 7000;
    ASSERT_EQ(Queue(kJobValid | kJobReportConsumed), 1);
    RunAll();
    EXPECT_EQ(seen.samples, FileSamples(0, frames));
    EXPECT_EQ(seen.last_result, 1);
    // Nothing consumed would hand the same piece forever: the job ends.
    seen = Seen{};
    seen.consume = 0;
    ASSERT_EQ(Queue(kJobValid | kJobReportConsumed), 1);
    RunAll();
    EXPECT_EQ(BackgroundJobCount(), 0u);
    EXPECT_EQ(seen.finishes, 1);
    EXPECT_LT(seen.last_result, 1);
    // The job may try a few times but has to give up soon, and its completion still reports a
    // result below 1.
    EXPECT_LT(seen.pieces, 5);
}

TEST_F(Jobs, ShortMemoryHalvesThePieceDownToItsFloor) {
    int failures = 3;
    BackgroundJobHooks hooks;
    // Fails three times, then lets allocations succeed. The counter is captured by reference and
    // must live until the last job has run.
    hooks.allocation_fails = [&](uint32_t) { return failures-- > 0; };
    SetBackgroundJobHooks(hooks);
    BackgroundJobTuning().piece_frames = 24000;
    ASSERT_EQ(Queue(), 1);
    BackgroundJobTuning().delay_ms = 0;
    std::vector<int32_t> sizes;
    for (int i = 0; i < 3; ++i) {
        BackgroundJobHead()->next_run = 0;
        BackgroundJobsRun();
        sizes.push_back(BackgroundJobTuning().piece_frames);
    }
    // 24000 halves to 12000; the next half would be 6000, where the floor takes over and holds for
    // the third failure.
    EXPECT_EQ(sizes, (std::vector<int32_t>{12000, kJobMinPiece, kJobMinPiece}));
    RunAll();
    EXPECT_EQ(seen.samples, FileSamples(0, frames));
}

TEST_F(Jobs, ClosingAFileAsksOnlyForJobsThatWantIt) {
    // Answers count the buttons from 1, so 1 is Abort and 2 is Finish. Finish runs the job to its
    // end inside the call, which is why the queue is empty and 66150 samples are there right
    // afterwards.
    struct Case {
        uint32_t flags;
        std::vector<int> answers;
        size_t alerts;
        int32_t result;
        size_t samples;
    } cases[] = {{kJobValid, {}, 0, 0, 0},
                 {kJobValid | kJobAskBeforeAbort, {1}, 1, 0, 0},
                 {kJobValid | kJobAskBeforeAbort, {2}, 1, 1, size_t(66150)}};
    for (const Case& c : cases) {
        seen = Seen{};
        mizar::app::AlertTestReset();
        mizar::app::AlertTestAnswers(c.answers);
        ASSERT_EQ(Queue(c.flags), 1);
        BackgroundJobsAskForEntry(Entry(), id);
        EXPECT_EQ(BackgroundJobCount(), 0u);
        ASSERT_EQ(mizar::app::AlertTestLog().size(), c.alerts);
        if (c.alerts) {
            const auto& a = mizar::app::AlertTestLog().back();
            EXPECT_EQ(a.lines.back(), "is still in process.");
            EXPECT_EQ(a.lines.front(), "\"Take.wav\"");
            EXPECT_EQ(a.buttons, (std::vector<std::string>{"Abort", "Finish"}));
        }
        // An aborted job completes once as well, with result 0.
        EXPECT_EQ(seen.finishes, 1);
        EXPECT_EQ(seen.last_result, c.result);
        EXPECT_EQ(seen.samples.size(), c.samples);
    }
}

TEST_F(Jobs, StatusQuestionsFinishContinueOrAbort) {
    // Here the buttons are Abort, Continue, Finish. One answer of Finish completes the three jobs,
    // Continue leaves them queued, and Abort ends one and leaves two.
    struct Case {
        std::vector<int> answers;
        size_t alerts, left;
        int32_t finishes;
    } cases[] = {{{3}, 1, 0, 3}, {{2}, 1, 3, 0}, {{1}, 1, 2, 1}};
    for (const Case& c : cases) {
        // The Continue case leaves its jobs behind, so each case starts by emptying the queue.
        BackgroundJobsReset();
        seen = Seen{};
        mizar::app::AlertTestReset();
        mizar::app::AlertTestAnswers(c.answers);
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(Queue(kJobValid, 0, 20000), 1);
        BackgroundJobsAskAll(1);
        EXPECT_TRUE(mizar::app::AlertTestLog().empty()) << "a single click asks nothing";
        BackgroundJobsAskAll(2);
        EXPECT_EQ(mizar::app::AlertTestLog().size(), c.alerts);
        EXPECT_EQ(mizar::app::AlertTestLog().back().buttons,
                  (std::vector<std::string>{"Abort", "Continue", "Finish"}));
        EXPECT_EQ(BackgroundJobCount(), c.left);
        EXPECT_EQ(seen.finishes, c.finishes);
    }
}

TEST_F(Jobs, StatusTextBarAndRemainingTime) {
    ASSERT_EQ(Queue(kJobValid, 1000, 11000, "Creating Overview for"), 1);
    BackgroundJob* job = BackgroundJobHead();
    EXPECT_EQ(BackgroundStatusText(job), "Creating Overview for \"Take.wav\"");
    EXPECT_EQ(BackgroundStatusText(nullptr), "");
    BackgroundStatusBar bar = BackgroundStatusBarOf(job, 0);
    EXPECT_EQ(bar.fill, 0);
    EXPECT_TRUE(bar.redraw);
    // The bar remembers what it last reported: the same position asked twice needs no second
    // redraw.
    EXPECT_FALSE(BackgroundStatusBarOf(job, 0).redraw) << "nothing moved";
    // Progress is set by hand: (3500 - 1000) of 10000 frames is a quarter, reached in 11000 - 1000
    // = 10000 ms. The remaining three quarters take 30 s by proportion, and the expected display
    // is one second more.
    job->has_started = true;
    job->started = 1000;
    job->current = 3500; // a quarter done after 10 s: 30 s left
    bar = BackgroundStatusBarOf(job, 11000);
    EXPECT_EQ(bar.fill, 55);
    EXPECT_TRUE(bar.redraw);
    EXPECT_EQ(bar.remaining_seconds, 31);
    job->current = 20000;
    EXPECT_EQ(BackgroundStatusBarOf(job, 11000).fill, kStatusBarWidth) << "clamped";
    EXPECT_EQ(BackgroundRemainingText(65), "Remaining Time 1:05");
    BackgroundJobHooks hooks;
    hooks.recording = [] { return 1; };
    SetBackgroundJobHooks(hooks);
    EXPECT_EQ(BackgroundStatusText(nullptr), "Recording Audio ...");
}

} // namespace
