// The receiving end of the control link fed with plain values, and the plug-in's panel lock.
#include "widgets/core/link_port.h"
#include "widgets/core/plugin_lock.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

using namespace mizar::widgets;

namespace {
// Keeps a copy of the latest message and counts the calls, so a test can tell one delivery from
// several.
struct Keeper : PluginPanelLink {
    void PluginPanelLinkReceive(const ValuePort& m) override {
        last = m;
        ++count;
    }
    ValuePort last;
    int count = 0;
};

// The try runs on a second thread because the holder may enter again, so its own try would succeed
// even while the lock is held. The join comes before free is read, so the two threads never race
// on it.
bool FreeFromAnotherThread(PluginLock& lock) {
    bool free = false;
    std::thread t([&] {
        if (lock.mutex.try_lock()) {
            free = true;
            lock.mutex.unlock();
        }
    });
    t.join();
    return free;
}
} // namespace

TEST(PanelLinkTest, ReceiveValuesTakesTheLowByteAsTheFactorAndSetsTheFlag) {
    Keeper k;
    // 200 is above 127, so a factor read as a signed byte would show up as -56.
    k.PanelLinkReceiveValues(9, 3, -7, 200);
    EXPECT_EQ(k.count, 1);
    EXPECT_EQ(k.last.code, 9);
    EXPECT_EQ(k.last.argA, 3);
    EXPECT_EQ(k.last.argB, -7);
    EXPECT_EQ(k.last.amount, 200.0f);
    EXPECT_TRUE(k.last.Flag0());
    // 0x1FF is 511; its low byte 0xFF gives 255.
    k.PanelLinkReceiveValues(-12, 0, 0, 0x1FF);
    EXPECT_EQ(k.last.amount, 255.0f);
}

TEST(PluginLockTest, TheHolderMayEnterAgainAndTheGuardLeavesOnEveryPath) {
    PluginLock lock;
    PluginLockInit(lock);
    {
        PluginLockGuard outer(lock);
        PluginLockGuard inner(lock); // opening builds the panel while it holds the lock
        EXPECT_FALSE(FreeFromAnotherThread(lock));
    }
    EXPECT_TRUE(FreeFromAnotherThread(lock));
    try {
        PluginLockGuard g(lock);
        throw std::runtime_error("build failed");
    } catch (const std::runtime_error&) {
    }
    // Unwinding destroyed g before the handler ran.
    EXPECT_TRUE(FreeFromAnotherThread(lock));
    PluginLockDelete(lock);
}
