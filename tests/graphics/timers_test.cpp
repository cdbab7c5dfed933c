// The engine's clock, interval timers, frame listeners and heartbeat, on an injected clock.
#include "graphics/global_block.h"
#include "graphics/timers.h"

#include <gtest/gtest.h>

#include <vector>

using namespace mizar::graphics;

namespace {

// Fake time in milliseconds, moved by hand in the tests. FakeCounter multiplies by 1000 and SetUp
// registers it at 1000000 ticks a second, so a step of 1234 ms adds 1234000 ticks and must read
// back as 1234.
int64_t g_nowMs = 0;
int64_t FakeCounter() {
    return g_nowMs * 1000; // microsecond ticks
}

struct CountingTimer : GfxTimer {
    using GfxTimer::GfxTimer;
    void OnTimer() override { ++fired; }
    int fired = 0;
};

struct Clocked : ::testing::Test {
    void SetUp() override {
        // A start other than zero shows that elapsed time is counted from a base and is not the
        // raw counter.
        g_nowMs = 5000;
        GfxSetClockCounter(FakeCounter, 1000000);
    }
    void TearDown() override { GfxSetClockCounter(nullptr, 0); }
};

} // namespace

TEST_F(Clocked, ClockStartsAtZeroAndFollowsTheCounter) {
    EXPECT_EQ(GfxElapsedMs(), 0u);
    g_nowMs += 1234;
    EXPECT_EQ(GfxElapsedMs(), 1234u);
}

TEST_F(Clocked, TimerFiresOnceAnIntervalHasPassed) {
    GfxElapsedMs();
    CountingTimer t(1000, true);
    // Starting a timer already counts as one fire, so fireCount runs one ahead of the OnTimer
    // calls until Stop clears it.
    EXPECT_EQ(t.fireCount, 1u);
    g_nowMs += 999;
    GfxTimersTickAll();
    EXPECT_EQ(t.fired, 0);
    g_nowMs += 1;
    GfxTimersTickAll();
    EXPECT_EQ(t.fired, 1);
    EXPECT_EQ(t.fireCount, 2u);
    EXPECT_EQ(t.lastFire, 1000u);

    t.Stop();
    EXPECT_EQ(t.fireCount, 0u);
    g_nowMs += 5000;
    GfxTimersTickAll();
    EXPECT_EQ(t.fired, 1); // stopped timers stay listed but are skipped
    t.Start();
    EXPECT_EQ(t.fireCount, 1u);
    // Start takes the current time, 1000 + 5000 = 6000, so the interval begins afresh and the
    // stopped period is not made up.
    EXPECT_EQ(t.lastFire, 6000u);
}

TEST_F(Clocked, ZeroAndNegativeIntervalsFireOnEveryTick) {
    CountingTimer zero(0, true), negative(-5, true), stopped(0, false);
    // The clock stands still here: an interval of zero or less is already due with no time passed.
    for (int i = 0; i < 3; ++i)
        GfxTimersTickAll();
    EXPECT_EQ(zero.fired, 3);
    EXPECT_EQ(negative.fired, 3);
    EXPECT_EQ(stopped.fired, 0);
}

namespace {
struct Listener : FrameListener {
    using FrameListener::FrameListener;
    void OnFrame(FrameRecord r) override { passes.push_back(r.passCount); }
    std::vector<uint32_t> passes;
};
} // namespace

TEST_F(Clocked, ListenersSeeThePassCountRaisedOnlyWhenEnabled) {
    GfxEngineFrame().passCount = 10;
    Listener on(true), off(false);
    GfxTimersTickAll();
    EXPECT_EQ(on.passes, std::vector<uint32_t>{13}); // heartbeat, list walk and Notify each add 1
    EXPECT_TRUE(off.passes.empty());
    off.Enable();
    GfxTimersTickAll();
    EXPECT_EQ(off.passes.size(), 1u);
    // The frame record is shared by the whole process, so the count is put back for later tests.
    GfxEngineFrame().passCount = 0;
}

namespace {
// A panel closing another (and itself) from its tick.
struct Closer : GfxTimer {
    Closer() : GfxTimer(0, true) {}
    void OnTimer() override {
        ++fired;
        delete victim;
        // The closer fires again on later ticks; without the reset it would delete the same timer
        // twice.
        victim = nullptr;
    }
    GfxTimer* victim = nullptr;
    int fired = 0;
};
struct SelfDeleting : GfxTimer {
    SelfDeleting(int* calls) : GfxTimer(0, true), calls(calls) {}
    void OnTimer() override {
        // The count lives outside the object, so the test can still read it after the delete.
        ++*calls;
        delete this;
    }
    int* calls;
};
} // namespace

TEST_F(Clocked, TimersDestroyedDuringTheWalkAreSkipped) {
    Closer closer;
    int calls = 0;
    auto* doomed = new SelfDeleting(&calls);
    closer.victim = doomed; // listed after the closer: deleted before its turn
    GfxTimersTickAll();
    EXPECT_EQ(calls, 0);
    // The second tick runs this timer, which deletes itself; the third finds only the closer. That
    // gives one call here and three for the closer.
    auto* self = new SelfDeleting(&calls);
    (void)self;
    GfxTimersTickAll();
    GfxTimersTickAll();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(closer.fired, 3);
}

TEST(GfxGlobalBlock, SecondAllocReplacesTheFirstAndFailureLeavesItEmpty) {
    GlobalBlock b;
    EXPECT_TRUE(b.Empty());
    ASSERT_TRUE(b.Alloc(64, 0x42));
    EXPECT_EQ(b.size, 64);
    ASSERT_TRUE(b.Alloc(16));
    EXPECT_EQ(b.size, 16);
    // A failed Alloc also gives up the 16-byte block held before it.
    EXPECT_FALSE(b.Alloc(-1));
    EXPECT_TRUE(b.Empty());
    EXPECT_EQ(b.size, 0);
    b.Free();
    EXPECT_TRUE(b.Empty());
}

#include "plugins/framework/library.h"

namespace {
bool g_running = false;
bool Running() {
    return g_running;
}
} // namespace

// The heartbeat is the plug-in library's graphics tick: the audio engine's GUI pass runs the
// timers through it once the library's engine start succeeded.
TEST_F(Clocked, PluginLibraryTickRunsTheHeartbeat) {
    using namespace mizar::plugins;
    g_running = true;
    PluginLibrarySetGraphicsHooks({Running, nullptr, nullptr, GfxTimersTickAll});
    PluginLibrary* lib = CreatePluginLibrary();
    CountingTimer t(0, true);
    PluginLibraryTick(1);
    PluginLibraryTick(0);
    // A zero interval fires on every walk, so one fire after two library ticks means only one of
    // them reached the timers.
    EXPECT_EQ(t.fired, 1);
    DestroyPluginObject(lib);
    PluginLibrarySetGraphicsHooks({});
    g_running = false;
}
