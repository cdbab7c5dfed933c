/*
 * Exercises the engine's disk requests, sector-aligned file access, deferred tasks and the ReWire
 * timer thread against real files. A disk request is queued, published to a ring and then served,
 * either by the disk thread or, while that thread is stopped, by the test calling DiskServeOne
 * itself. Deferred tasks follow the same queue and publish steps but run on their own thread. The
 * workers, timeouts, sector size and transfer counters are shared by the whole process, so the
 * fixture resets the settings around its tests and the tests compare counters as differences.
 * Callbacks are lambdas without captures, so they reach test data through static pointers.
 */
#include "audio/engine/engine_files.h"
#include "audio/engine/engine_workers.h"
#include "audio/files/file_info.h"
#include "platform/core/clock.h"

#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <fstream>
#include <latch>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace mizar::audio;

namespace {

// The term i * 7 repeats every 256 bytes, so i / 251 is added to make neighbouring sectors differ.
// Byte 1000 is 7003 mod 256 = 91, while byte 488, one 512-byte sector earlier, is 89; a read from
// the wrong sector therefore shows up.
std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(i * 7 + i / 251);
    return v;
}

// Creates or truncates the file, so an empty vector leaves an empty file. The stream closes on
// return, which flushes the bytes before a test opens the path again.
void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Takes the bytes up to the real end of the file, so comparing the result with a pattern checks
// the file length as well as the content.
std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

FileSpec spec_of(const std::string& path) {
    FileSpec s;
    mizar::app::PathToFileSpec(path, s);
    return s;
}

// Starts tests with the worker threads stopped. A published request then stays pending until the
// test calls DiskServeOne, which makes single steps observable; tests that need the threads call
// EngineWorkersStart themselves.
class Workers : public ::testing::Test {
protected:
    void SetUp() override {
        EngineWorkersStop();
        EngineResetSectorSize();
        EngineFilesAllowDirectIo(true);
        // Set again in TearDown, because one test shortens both timeouts and they would otherwise
        // carry over into later tests.
        EngineSyncTimeouts(5000, 10000);
    }
    void TearDown() override {
        // Runs before the fixture's members are destroyed, so the threads have stopped by the time
        // the temporary directory goes away.
        EngineWorkersStop();
        EngineResetSectorSize();
        EngineSyncTimeouts(5000, 10000);
    }
    // Opens the file without the engine's own open call. The flags contain no O_CREAT, so the file
    // must already exist, and the test closes the descriptor itself.
    int open_plain(const std::string& path, int flags = O_RDWR) { return open(path.c_str(), flags); }
    mizar::test::TempDir dir;
};

} // namespace

TEST_F(Workers, AlignedReadTakesWholeSectors) {
    ASSERT_TRUE(SyncIoPrepare());
    auto bytes = pattern(4096);
    write_file(dir.file("a.raw"), bytes);
    int fd = open_plain(dir.file("a.raw"), O_RDONLY);
    DiskTransferStats& st = EngineDiskStats();
    // The counters run on across tests, so only the difference from this value is meaningful.
    int64_t before = st.reads.load();
    std::vector<uint8_t> out(100);
    int32_t done = 0;
    EXPECT_EQ(DiskReadAligned(fd, out.data(), 1000, 100, &done), 0);
    EXPECT_EQ(done, 100);
    EXPECT_EQ(st.reads.load() - before, 1);
    // Bytes 1000 to 1099 are widened to 512-byte sectors: the start rounds down to 512 and the
    // end, 1100, rounds up to 1536, giving a length of 1024. The caller still receives just its
    // 100 bytes.
    EXPECT_EQ(st.last_read_position.load(), 512);
    EXPECT_EQ(st.last_read_length.load(), 1024);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), bytes.begin() + 1000));
    close(fd);
}

TEST_F(Workers, ReadPastTheEndCompletesWithEndOfFile) {
    // The first pass runs without SyncIoPrepare and the second after it; a short read must end the
    // same way in both.
    for (bool unbuffered : {false, true}) {
        if (unbuffered) SyncIoPrepare();
        write_file(dir.file("b.raw"), pattern(700));
        int fd = open_plain(dir.file("b.raw"), O_RDONLY);
        std::vector<uint8_t> out(400);
        DiskRequest r;
        r.file = fd;
        r.buffer = out.data();
        r.length = 400;
        // The file has 700 bytes and the request covers 500 to 899, so 200 bytes exist. The
        // request completes with that count and the end-of-file status.
        r.position = 500;
        DiskRequestQueueRead(&r);
        EXPECT_EQ(DiskRequestsPublish(), 0);
        EXPECT_EQ(DiskServeOne(), 1); // the disk thread is stopped: serve one step here
        EXPECT_EQ(r.status.load(), kRequestEndOfFile);
        EXPECT_EQ(r.done.load(), 200);
        // Zero means there was nothing left to serve: the short read was not queued again for its
        // missing half.
        EXPECT_EQ(DiskServeOne(), 0);
        close(fd);
    }
}

TEST_F(Workers, FinishedReadServesQueuedReadsInsideIt) {
    auto bytes = pattern(8192);
    write_file(dir.file("c.raw"), bytes);
    int fd = open_plain(dir.file("c.raw"), O_RDONLY);
    std::vector<uint8_t> big(4096), inner(100), outside(100);
    DiskRequest a, b, c;
    a.file = b.file = c.file = fd;
    // This read covers file bytes 1024 to 5119. The second request, 2000 to 2099, lies inside it
    // and can be copied from offset 976 of its buffer; the third ends at 5199, past the edge, and
    // needs a read of its own.
    a.buffer = big.data(), a.length = 4096, a.position = 1024;
    b.buffer = inner.data(), b.length = 100, b.position = 2000;
    c.buffer = outside.data(), c.length = 100, c.position = 5100; // not inside the first read
    std::atomic<int> completions{0};
    // A lambda without captures cannot see the local counter, so it goes through this static
    // pointer, which is set before any request is served.
    static std::atomic<int>* counter;
    counter = &completions;
    for (DiskRequest* r : {&a, &b, &c}) {
        r->completion = [](DiskRequest*) { counter->fetch_add(1); };
        DiskRequestQueueRead(r);
    }
    DiskRequestsPublish();
    int64_t before = EngineDiskStats().reads.load();
    EXPECT_EQ(DiskServeOne(), 1);
    // One transfer finished two requests, and both completion routines ran within this single
    // step.
    EXPECT_EQ(EngineDiskStats().reads.load() - before, 1);
    EXPECT_EQ(b.status.load(), 0);
    EXPECT_EQ(b.done.load(), 100);
    EXPECT_TRUE(std::equal(inner.begin(), inner.end(), bytes.begin() + 2000));
    EXPECT_EQ(c.status.load(), kRequestPending);
    EXPECT_EQ(completions.load(), 2);
    EXPECT_EQ(DiskServeOne(), 1);
    EXPECT_EQ(c.status.load(), 0);
    EXPECT_TRUE(std::equal(outside.begin(), outside.end(), bytes.begin() + 5100));
    close(fd);
}

TEST_F(Workers, SectorCacheHoldsThePartialSectorUntilClose) {
    ASSERT_TRUE(SyncIoPrepare());
    // The file starts empty, so the bytes compared at the end can only come from the writes below.
    write_file(dir.file("d.raw"), {});
    FileSpec spec = spec_of(dir.file("d.raw"));
    int fd = kNoFile;
    SectorCache cache;
    ASSERT_EQ(EngineFileOpen(spec, &fd, true, &cache), 0);
    ASSERT_NE(cache.buffer, nullptr);
    const int32_t sector = cache.sector_size;
    auto bytes = pattern(size_t(sector) + 88);
    // With a 512-byte sector the total is 600 bytes and each part is 300. The first part cannot
    // fill a sector and stays in the cache; the second brings it to 600, so one whole sector goes
    // out and 88 bytes remain.
    int32_t half = (sector + 88) / 2;
    int64_t writes = EngineDiskStats().writes.load();
    int32_t done = 0;
    EXPECT_EQ(DiskWriteAligned(fd, bytes.data(), 0, half, &done, &cache), 0);
    EXPECT_EQ(done, half);
    EXPECT_EQ(EngineDiskStats().writes.load(), writes); // nothing whole yet
    EXPECT_EQ(DiskWriteAligned(fd, bytes.data() + half, half, sector + 88 - half, &done, &cache), 0);
    EXPECT_EQ(EngineDiskStats().writes.load(), writes + 1);
    EXPECT_EQ(EngineDiskStats().last_write_length.load(), sector);
    EXPECT_EQ(cache.count, 88);
    // The cached bytes belong directly behind the sector just written.
    EXPECT_EQ(cache.position, sector);
    // Closing needs the cache to write the remaining bytes, and the file must end at its true
    // length and not at a sector boundary.
    EXPECT_EQ(EngineFileClose(fd, &cache, spec), 0);
    EXPECT_EQ(read_file(dir.file("d.raw")), bytes); // the last partial sector written, length true
}

TEST_F(Workers, ShortRecordingInTheFirstSectorIsWrittenAtClose) {
    // Direct and buffered files take turns, since 100 bytes never fill a sector and both modes
    // depend on the close to store them.
    for (bool direct : {true, false}) {
        EngineWorkersStop();
        ASSERT_TRUE(SyncIoPrepare());
        // Has to come before EngineFileOpen, which decides whether the descriptor is direct; the
        // check on EngineFileIsDirect confirms that the setting took effect.
        EngineFilesAllowDirectIo(direct);
        write_file(dir.file("e.raw"), {});
        FileSpec spec = spec_of(dir.file("e.raw"));
        int fd = kNoFile;
        SectorCache cache;
        ASSERT_EQ(EngineFileOpen(spec, &fd, true, &cache), 0);
        EXPECT_EQ(EngineFileIsDirect(fd), direct);
        auto bytes = pattern(100);
        int32_t done = 0;
        ASSERT_EQ(DiskWriteAligned(fd, bytes.data(), 0, 100, &done, &cache), 0);
        EXPECT_EQ(EngineFileClose(fd, &cache, spec), 0);
        EXPECT_EQ(read_file(dir.file("e.raw")), bytes) << (direct ? "unbuffered" : "buffered");
    }
}

TEST_F(Workers, FullRingKeepsRequestsPendingForTheNextPublish) {
    write_file(dir.file("f.raw"), pattern(1024));
    int fd = open_plain(dir.file("f.raw"), O_RDONLY);
    // One more than the 32 batches the ring takes. Each request is published alone, so it forms a
    // batch of its own.
    std::vector<DiskRequest> reqs(33);
    std::vector<uint8_t> out(33 * 8);
    for (size_t i = 0; i < reqs.size(); ++i) {
        reqs[i].file = fd;
        reqs[i].buffer = out.data() + 8 * i;
        reqs[i].length = 8;
        reqs[i].position = int64_t(8 * i);
        DiskRequestQueueRead(&reqs[i]);
        // Nothing is served during this loop, so the ring only fills: batches 0 to 31 are accepted
        // and batch 32 is refused with -1.
        EXPECT_EQ(DiskRequestsPublish(), i < 32 ? 0 : -1) << "batch " << i;
    }
    while (DiskServeOne()) {
    }
    // The refused request is neither lost nor failed. It stays queued on the publishing side, and
    // the next publish sends it without a new DiskRequestQueueRead.
    EXPECT_EQ(reqs[32].status.load(), kRequestPending);
    EXPECT_EQ(DiskRequestsPublish(), 0); // the refused batch goes now
    while (DiskServeOne()) {
    }
    for (auto& r : reqs)
        EXPECT_EQ(r.status.load(), 0);
    close(fd);
}

TEST_F(Workers, SynchronousRequestsInlineAndThroughTheDiskThread) {
    auto bytes = pattern(3000);
    write_file(dir.file("g.raw"), bytes);
    int fd = open_plain(dir.file("g.raw"), O_RDONLY);
    std::vector<uint8_t> out(1000);
    DiskRequest r;
    r.file = fd;
    r.buffer = out.data();
    r.length = 1000;
    r.position = 1234;
    EXPECT_EQ(DiskReadSync(&r), 0); // disk thread stopped: served on this thread
    EXPECT_TRUE(std::equal(out.begin(), out.end(), bytes.begin() + 1234));
    ASSERT_TRUE(EngineWorkersStart());
    EXPECT_EQ(DiskIoThread().run_state.load(), 1);
    EXPECT_EQ(DeferredTaskThread().run_state.load(), 1);
    // Clears the result of the first read, so stale bytes cannot satisfy the second comparison.
    std::fill(out.begin(), out.end(), 0);
    // The same record is used again, which is fine here because DiskReadSync has returned with it
    // complete.
    r.position = 17;
    EXPECT_EQ(DiskReadSync(&r), 0);
    EXPECT_EQ(r.done.load(), 1000);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), bytes.begin() + 17));
    close(fd);
}

TEST_F(Workers, SynchronousRequestTheDiskThreadNeverTookIsWithdrawn) {
    write_file(dir.file("h.raw"), pattern(100));
    int fd = open_plain(dir.file("h.raw"), O_RDONLY);
    ASSERT_TRUE(EngineWorkersStart());
    // Short timeouts let DiskReadSync give up quickly while the disk thread is held in the
    // completion routine.
    EngineSyncTimeouts(50, 200);
    // Keep the disk thread busy in a completion routine until the test lets it go.
    static std::latch* release;
    std::latch gate(1);
    release = &gate;
    // The second buffer starts at zero, while bytes 50 to 59 of the file are 94 to 157, so even
    // one byte arriving late would be noticed.
    uint8_t a[10], b[10] = {};
    DiskRequest busy;
    busy.file = fd, busy.buffer = a, busy.length = 10;
    busy.completion = [](DiskRequest*) { release->wait(); };
    DiskRequestQueueRead(&busy);
    DiskRequestsPublish();
    // The status changes before the completion routine is called. The loop can therefore end while
    // that routine still waits on the latch, and from then on the disk thread cannot take another
    // request.
    while (busy.status.load() == kRequestPending)
        std::this_thread::yield();
    DiskRequest sync;
    sync.file = fd, sync.buffer = b, sync.length = 10, sync.position = 50;
    // The call returns with the request still pending. Since the record and its buffer are on this
    // stack, the disk thread must not touch them afterwards.
    EXPECT_EQ(DiskReadSync(&sync), kRequestPending);
    gate.count_down();
    // Waits until the released disk thread has worked through its queue; checking the buffer
    // earlier would prove nothing about a late write.
    DiskQueueDrainWait();
    for (uint8_t v : b)
        EXPECT_EQ(v, 0); // nothing landed in the caller's buffer later
    close(fd);
}

TEST_F(Workers, DeferredTasksRunOnTheirThread) {
    ASSERT_TRUE(EngineWorkersStart());
    static std::atomic<int> sum;
    // Static storage outlives a single run, so the sum is reset here in case the test is repeated
    // in one process.
    sum = 0;
    DeferredTask tasks[3];
    for (int i = 0; i < 3; ++i) {
        tasks[i].routine = [](intptr_t v) { sum += int(v); };
        tasks[i].argument = i + 1;
        DeferredTaskQueue(&tasks[i]);
    }
    // One publish sends all three tasks as a single batch.
    EXPECT_EQ(DeferredTasksPublish(), 0);
    // The records are on the stack, so the test must wait for them to run before it returns. The
    // arguments 1, 2 and 3 add up to 6.
    DeferredTasksDrainWait();
    EXPECT_EQ(sum.load(), 6);
}

TEST(EngineBufferSizes, DiskBufferLengths) {
    int32_t sizes[4], total = 0;
    // With 1024 frames the flag decides between 48 blocks, 49152, and 32 blocks, 32768.
    EngineBufferSizes(1024, sizes, &total, true, 0);
    EXPECT_EQ(total, 49152);
    EngineBufferSizes(1024, sizes, &total, false, 0);
    EXPECT_EQ(total, 32768);
    EngineBufferSizes(256, sizes, &total, false, 2); // minimum 2048: eight blocks
    EXPECT_EQ(sizes[1], 2048);
    EXPECT_EQ(sizes[0], 2048);
    EXPECT_EQ(sizes[2], 256);
    // Three times 40000 is 120000, more than the 32768 seen above, so the lower limit of three
    // transfers sets the total.
    EngineBufferSizes(40000, sizes, &total, false, 0); // at least three transfers
    EXPECT_EQ(total, 120000);
}

TEST_F(Workers, ReWireTimerPollsWhileTheLinkHasWork) {
    static std::atomic<int> polls;
    polls = 0;
    ReWireTimerStart(0, [] { return true; });
    EXPECT_EQ(ReWireTimerThread().run_state.load(), 0); // flag 0: not started
    // The first two calls return true and the third returns false, so polling stops at exactly 3
    // until something wakes the timer.
    ReWireTimerStart(1, [] { return ++polls < 3; });    // work for two polls, then idle
    uint32_t start = mizar::platform::TickCount();
    // Both waiting loops measure from the same start, so together they give up after about 5
    // seconds.
    while (polls.load() < 3 && !mizar::platform::TicksElapsed(start, mizar::platform::TickCount(), 5000))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(polls.load(), 3);
    // The kick wakes the idle timer for another poll. That call makes the count 4 and reports no
    // work, so the timer goes idle again.
    ReWireTimerKick();
    while (polls.load() < 4 && !mizar::platform::TicksElapsed(start, mizar::platform::TickCount(), 5000))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(polls.load(), 4);
    // Stopped here explicitly, and the run state confirms that the thread has ended before the
    // test does.
    ReWireTimerStop();
    EXPECT_EQ(ReWireTimerThread().run_state.load(), 0);
}

TEST_F(Workers, ACompletionQueuesTheNextReadOfItsChainWithoutTheRing) {
    auto bytes = pattern(4096);
    write_file(dir.file("chain.raw"), bytes);
    int fd = open_plain(dir.file("chain.raw"), O_RDONLY);
    std::vector<uint8_t> first(100), second(100);
    DiskRequest a, b;
    a.file = b.file = fd;
    a.buffer = first.data(), a.length = 100, a.position = 0;
    b.buffer = second.data(), b.length = 100, b.position = 3000;
    static DiskRequest* next;
    next = &b;
    // Runs inside DiskServeOne when the first read completes and adds the second to the serving
    // side's own list, so no publish is needed for it.
    a.completion = [](DiskRequest*) { DiskRequestQueueReadHere(next); };
    DiskRequestQueueRead(&a);
    DiskRequestsPublish();
    EXPECT_EQ(DiskServeOne(), 1);
    // The completion only queued the second read; it is served by the next step, not nested within
    // the first.
    EXPECT_EQ(b.status.load(), kRequestPending);
    EXPECT_EQ(DiskServeOne(), 1); // served from the disk thread's own list, nothing published
    EXPECT_EQ(b.status.load(), 0);
    EXPECT_TRUE(std::equal(second.begin(), second.end(), bytes.begin() + 3000));
    EXPECT_EQ(DiskServeOne(), 0);
    close(fd);
}

// Several threads queue at once: each record runs exactly once per time it was queued, and the
// owner's queued mark keeps a record from being queued twice before it ran.
TEST_F(Workers, SeveralThreadsQueueDeferredTasksAtOnce) {
    ASSERT_TRUE(EngineWorkersStart());
    constexpr int kThreads = 4, kTasks = 500, kRounds = 20;
    // The queued mark is 1 from the moment a thread claims the record until its task starts. The
    // counters for queues and runs are compared at the end.
    struct Record {
        DeferredTask task;
        std::atomic<int> queued{0};
        std::atomic<int> runs{0};
        std::atomic<int> queues{0};
    };
    static std::vector<Record>* records;
    // Built at its final size and never resized, because the atomics cannot be moved and queued
    // tasks are reached by address.
    std::vector<Record> storage(kThreads * kTasks);
    records = &storage;
    for (int i = 0; i < kThreads * kTasks; ++i) {
        storage[size_t(i)].task.argument = i;
        storage[size_t(i)].task.routine = [](intptr_t v) {
            Record& r = (*records)[size_t(v)];
            // The mark is cleared at the start of the run, so a producer may queue the record
            // again at once. The release store pairs with the acquiring exchange in the producers.
            r.queued.store(0, std::memory_order_release);
            r.runs.fetch_add(1, std::memory_order_relaxed);
        };
    }
    std::latch go(kThreads);
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t)
        producers.emplace_back([&, t] {
            // Holds the producers until all four are running, so that they really compete.
            go.arrive_and_wait();
            for (int round = 0; round < kRounds; ++round)
                for (int i = 0; i < kTasks; ++i) {
                    // Every thread tries its own records and a neighbour's, so marks are contended.
                    for (int owner : {t, (t + 1) % kThreads}) {
                        Record& r = storage[size_t(owner * kTasks + i)];
                        // Only the thread that changes the mark from 0 to 1 may queue the record;
                        // queuing it twice would put one task record into the lists two times.
                        if (r.queued.exchange(1, std::memory_order_acq_rel) != 0) continue;
                        r.queues.fetch_add(1, std::memory_order_relaxed);
                        DeferredTaskQueue(&r.task);
                    }
                    // Publishing on every seventh index, 0 to 497, makes 72 publishes per round. A
                    // full ring refuses the batch, so the thread yields and tries again.
                    if (i % 7 == 0)
                        while (DeferredTasksPublish() != 0)
                            std::this_thread::yield();
                }
            // Index 497 is the last one that publishes, so tasks queued for 498 and 499 in the
            // last round still have to be sent.
            while (DeferredTasksPublish() != 0)
                std::this_thread::yield();
        });
    for (auto& p : producers)
        p.join();
    // Called after the joins, when no producer can add tasks, so the counters are final once it
    // returns.
    DeferredTasksDrainWait();
    int total = 0;
    for (Record& r : storage) {
        EXPECT_EQ(r.runs.load(), r.queues.load());
        EXPECT_GE(r.runs.load(), 1);
        EXPECT_EQ(r.queued.load(), 0);
        total += r.runs.load();
    }
    // Two threads try a record in each of 20 rounds, 40 attempts in all. The first attempt always
    // finds the mark clear, so 2000 runs is the minimum; the real total depends on timing.
    EXPECT_GE(total, kThreads * kTasks);
    records = nullptr;
}

// Disk requests come from test threads, from tasks on the deferred-task thread and from the disk
// thread's own completions at once; every one is served exactly once.
TEST_F(Workers, DiskRequestsFromSeveralThreadsAreEachServedOnce) {
    ASSERT_TRUE(EngineWorkersStart());
    constexpr int kPerSource = 400;
    static std::atomic<int> served, chained;
    served = 0;
    chained = 0;
    // Requests without a file finish at once with their status: enough to count them.
    std::vector<DiskRequest> direct(2 * kPerSource), from_tasks(kPerSource), follow(kPerSource);
    static DiskRequest* follow_base;
    follow_base = follow.data();
    auto count = [](DiskRequest*) { served.fetch_add(1, std::memory_order_relaxed); };
    for (auto* list : {&direct, &from_tasks, &follow})
        for (DiskRequest& r : *list)
            r.length = 1; // a failed read of one byte serves no other request
    for (DiskRequest& r : direct)
        r.completion = count;
    for (DiskRequest& r : follow)
        r.completion = count;
    for (int i = 0; i < kPerSource; ++i) {
        // The index travels in the request itself, so the completion routine can find the
        // follow-up that belongs to it.
        from_tasks[size_t(i)].user = i;
        from_tasks[size_t(i)].completion = [](DiskRequest* r) {
            served.fetch_add(1, std::memory_order_relaxed);
            chained.fetch_add(1, std::memory_order_relaxed);
            DiskRequestQueueReadHere(&follow_base[r->user]);
        };
    }
    static DiskRequest* task_base;
    task_base = from_tasks.data();
    std::vector<DeferredTask> tasks(kPerSource);
    for (int i = 0; i < kPerSource; ++i) {
        tasks[size_t(i)].argument = i;
        tasks[size_t(i)].routine = [](intptr_t v) {
            DiskRequestQueueRead(&task_base[v]);
            // The task publishes from the deferred-task thread and retries there while the ring is
            // full.
            while (DiskRequestsPublish() != 0)
                std::this_thread::yield();
        };
    }
    // Two producer threads and the test's own thread, which queues the deferred tasks.
    std::latch go(3);
    auto produce = [&](int first) {
        go.arrive_and_wait();
        for (int i = first; i < first + kPerSource; ++i) {
            DiskRequestQueueRead(&direct[size_t(i)]);
            while (DiskRequestsPublish() != 0)
                std::this_thread::yield();
        }
    };
    std::thread a(produce, 0), b(produce, kPerSource);
    go.arrive_and_wait();
    for (DeferredTask& t : tasks)
        DeferredTaskQueue(&t);
    while (DeferredTasksPublish() != 0)
        std::this_thread::yield();
    a.join();
    b.join();
    // The order matters: the tasks publish disk requests, so the disk queue can only be drained
    // for good after the last task has run.
    DeferredTasksDrainWait();
    DiskQueueDrainWait();
    EXPECT_EQ(chained.load(), kPerSource);
    // 800 direct requests, 400 from tasks and 400 follow-ups make 1600. A lost request would lower
    // the number and a repeated one would raise it.
    EXPECT_EQ(served.load(), 4 * kPerSource);
    for (auto* list : {&direct, &from_tasks, &follow})
        for (DiskRequest& r : *list)
            EXPECT_EQ(r.status.load(), kRequestNoFile);
}
