/*
 * Exercises events, waitable timers, waits on several objects, threads and the critical section,
 * mostly by handing signals from one thread to another. A wait answers 0 or the index of the
 * object that woke it, and kWaitTimeout otherwise. Auto-reset objects are used up by the wait they
 * satisfy, while a manual event stays set until reset. Timers are set in microseconds but waits
 * are given in milliseconds. Lower time bounds are checked exactly; upper ones are generous, so
 * that a busy machine does not fail the tests.
 */
#include "platform/core/clock.h"
#include "platform/core/sync.h"
#include "platform/core/thread.h"

#include <atomic>
#include <gtest/gtest.h>
#include <vector>

using namespace mizar::platform;

TEST(Event, AutoResetReleasesOneWaitAndResets) {
    // The first argument selects manual reset, the second the initial state: this one is automatic
    // and already set.
    Event e(false, true, "auto");
    EXPECT_EQ(e.wait(0), 0);
    EXPECT_EQ(e.wait(0), kWaitTimeout); // the first wait consumed the signal
    e.set();
    e.set(); // two sets before a wait still release a single wait
    EXPECT_EQ(e.wait(0), 0);
    EXPECT_EQ(e.wait(0), kWaitTimeout);
}

TEST(Event, ManualResetStaysSetUntilReset) {
    Event e(true, false, "MizarQuitTimer");
    EXPECT_EQ(e.wait(0), kWaitTimeout);
    e.set();
    EXPECT_EQ(e.wait(0), 0);
    EXPECT_EQ(e.wait(0), 0);
    EXPECT_TRUE(e.is_set());
    e.reset();
    EXPECT_FALSE(e.is_set());
    EXPECT_EQ(e.wait(5), kWaitTimeout);
}

TEST(Event, WaitTimesOutNoEarlierThanAsked) {
    Event e(false, false);
    uint64_t start = MicrosecondsNow();
    EXPECT_EQ(e.wait(30), kWaitTimeout);
    EXPECT_GE(MicrosecondsNow() - start, 30000u);
}

TEST(Event, SetFromAnotherThreadWakesTheWaiter) {
    Event go(false, false), done(false, false);
    std::atomic<int> seen{0};
    Thread t;
    ASSERT_TRUE(t.start([&] {
        for (int i = 0; i < 100; ++i) {
            // A failed ASSERT leaves only this lambda; the main thread then notices through its
            // own wait timing out.
            ASSERT_EQ(go.wait(5000), 0);
            seen.fetch_add(1);
            done.set();
        }
    }));
    for (int i = 0; i < 100; ++i) {
        go.set();
        ASSERT_EQ(done.wait(5000), 0);
        // The count is raised before done is set, so after the wait it must be exactly one higher
        // than in the last round.
        EXPECT_EQ(seen.load(), i + 1); // every hand-over is seen exactly once
    }
    t.join();
}

TEST(WaitableTimer, OneShotFiresOnceAndCanBeRearmed) {
    WaitableTimer timer("MizarMSTimer");
    uint64_t start = MicrosecondsNow();
    // 20000 microseconds are 20 ms, well inside the wait of 2000 ms.
    ASSERT_TRUE(timer.set(20000));
    EXPECT_EQ(timer.wait(2000), 0);
    EXPECT_GE(MicrosecondsNow() - start, 20000u);
    EXPECT_EQ(timer.wait(30), kWaitTimeout); // one-shot: no second expiry
    ASSERT_TRUE(timer.set(0));               // due at once
    EXPECT_EQ(timer.wait(1000), 0);
    timer.set(10000);
    timer.cancel();
    EXPECT_EQ(timer.wait(40), kWaitTimeout);
}

TEST(WaitableTimer, RearmingReplacesThePendingDueTime) {
    WaitableTimer timer;
    timer.set(5000);
    SleepMilliseconds(15); // expired, not yet consumed
    timer.set(200000);     // re-arming drops the stale expiry
    // The first expiry came after 5 ms and the new one is due after 200 ms. If the old one were
    // still pending, this wait of 20 ms would answer 0.
    EXPECT_EQ(timer.wait(20), kWaitTimeout);
}

TEST(WaitableTimer, PeriodicTimerKeepsFiring) {
    WaitableTimer timer;
    // First due after 2 ms, then again every 2 ms without being set anew.
    timer.set(2000, 2000);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(timer.wait(1000), 0);
    timer.cancel();
}

// The real-time thread's wait: two auto-reset timers and a manual quit event.
TEST(WaitForAny, AnswersWhichObjectWokeIt) {
    WaitableTimer tick("MizarMSTimer"), kick("MizarMSTimer2");
    Event quit(true, false, "MizarQuitTimer");
    std::vector<int> order;
    Thread engine;
    Event started(false, false);
    ASSERT_TRUE(engine.start(
        [&] {
            started.set();
            for (;;) {
                int r = WaitForAny({&tick, &kick, &quit}, 1000);
                // Timeouts are recorded too, so the check for three entries also shows that no
                // wait ran out. The vector needs no lock because the main thread reads it only
                // after the join.
                order.push_back(r);
                // Leaving on kWaitFailed matters, as a wait that fails at once would turn this
                // loop into an endless spin.
                if (r == 2 || r == kWaitFailed) return;
            }
        },
        {"engine", ThreadPriority::TimeCritical, 0, false}));
    ASSERT_EQ(started.wait(5000), 0);
    tick.set(1000);
    // The pauses let the engine take one signal before the next is raised, which keeps the
    // recorded order definite.
    SleepMilliseconds(30);
    kick.set(0);
    SleepMilliseconds(30);
    quit.set();
    engine.join();
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0], 0);
    EXPECT_EQ(order[1], 1);
    EXPECT_EQ(order[2], 2);
    EXPECT_EQ(WaitForAny({&tick, &kick}, 10), kWaitTimeout);
    EXPECT_EQ(WaitForAny({&tick, &quit}, 10), 1); // the quit event stays set
}

TEST(WaitForAny, LowestSignalledIndexWins) {
    Event a(false, true), b(false, true);
    // Only the winner is reset: b keeps its signal, and the second call gets it as index 1.
    EXPECT_EQ(WaitForAny({&a, &b}, 0), 0);
    EXPECT_EQ(WaitForAny({&a, &b}, 0), 1);
    EXPECT_EQ(WaitForAny({&a, &b}, 0), kWaitTimeout);
    // Waiting on nothing is an error, not a timeout.
    EXPECT_EQ(WaitForAny(std::span<Waitable* const>{}, 0), kWaitFailed);
}

TEST(WaitForAny, TwoWaitersShareOneAutoResetSignal) {
    Event e(false, false);
    std::atomic<int> woken{0};
    Thread t1, t2;
    auto body = [&] {
        if (e.wait(300) == 0) woken.fetch_add(1);
    };
    t1.start(body);
    t2.start(body);
    // Gives both threads time to block on the event before it is set. The one that misses the
    // signal gives up after its 300 ms.
    SleepMilliseconds(50);
    e.set();
    t1.join();
    t2.join();
    EXPECT_EQ(woken.load(), 1);
}

TEST(Thread, SuspendedThreadRunsOnlyAfterResume) {
    std::atomic<bool> ran{false};
    Thread t;
    // The last option starts the thread suspended; its body waits for resume.
    ASSERT_TRUE(t.start([&] { ran = true; }, {"suspended", ThreadPriority::AboveNormal, 20480, true}));
    SleepMilliseconds(20);
    EXPECT_FALSE(ran.load());
    t.resume();
    t.join();
    EXPECT_TRUE(ran.load());
}

TEST(Thread, JoiningANeverResumedThreadSkipsItsBody) {
    std::atomic<bool> ran{false};
    {
        // The thread goes out of scope without a join or resume. Its destructor must end it
        // without running the body, and ran lives outside the block so that it can still be read.
        Thread t;
        ASSERT_TRUE(t.start([&] { ran = true; }, {"never", ThreadPriority::Normal, 0, true}));
    }
    EXPECT_FALSE(ran.load());
}

TEST(Thread, EveryPriorityStartsWithoutError) {
    for (int p = int(ThreadPriority::Idle); p <= int(ThreadPriority::TimeCritical); ++p) {
        std::atomic<bool> ran{false};
        Thread t;
        ASSERT_TRUE(t.start([&] { ran = true; }, {"prio", ThreadPriority(p), 0, false}));
        t.join();
        EXPECT_TRUE(ran.load()) << p;
    }
    EXPECT_EQ(StepPriority(ThreadPriority::Normal, -2), ThreadPriority::Lowest);
    // Stepping stops at the end of the scale: five above Highest is still TimeCritical.
    EXPECT_EQ(StepPriority(ThreadPriority::Highest, 5), ThreadPriority::TimeCritical);
}

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
    CriticalSection cs;
    cs.enter();
    cs.enter(); // the owner may enter again
    // Starts as true so that the false below must come from the thread's attempt.
    std::atomic<bool> other_got_it{true};
    Thread t;
    t.start([&] { other_got_it = cs.try_enter(); });
    t.join();
    EXPECT_FALSE(other_got_it.load());
    // Each enter needs its own leave; after one alone the section would still be held.
    cs.leave();
    cs.leave();
    t.start([&] {
        other_got_it = cs.try_enter();
        // Ownership belongs to the thread that entered, so that thread has to leave.
        if (other_got_it) cs.leave();
    });
    t.join();
    EXPECT_TRUE(other_got_it.load());
}
