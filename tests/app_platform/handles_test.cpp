/*
 * Exercises the handle manager: allocation, resizing, locking, duplication, stale handles, forced
 * failures and shutdown. A handle points to a record taken from blocks of 64, and the record
 * points to the data, so data can move while the handle stays the same. Calls report through
 * MemGetError, which a later call overwrites, so it is read straight after the call it concerns.
 * HandleFailNextAllocations makes the next allocations fail to reach the out-of-memory paths.
 */
#include "app/platform/handles.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

using namespace mizar::app;

class Handles : public ::testing::Test {
protected:
    void SetUp() override {
        HandleManagerInit();
        // The start-up block and these three make 4 x 64 = 256 free records, the figure that the
        // counting tests rely on.
        for (int i = 0; i < 3; ++i) HandleBlockAdd();
        // Clears any forced failures left over from an earlier test, which would otherwise hit
        // this one's first allocation.
        HandleFailNextAllocations(0);
    }
};

TEST_F(Handles, StartUpGivesTwoHundredFiftySixFreeRecordsAndPassesTheMemoryTests) {
    EXPECT_EQ(HandleFreeRecordCount(), 256u);
    EXPECT_EQ(MemGetError(), 0);
    // Half the physical memory, in 64 bits: on large machines a 32-bit figure would wrap to 0.
    EXPECT_GT(MemEstimate(), 51200u);
    EXPECT_GE(HandleZoneLimit() - HandleZoneStart(), 102400u);
    EXPECT_EQ(HandleStartupMemoryTests(), 0);
    // Starts at 99 so that the 0 checked below must have been written by the call.
    uint64_t grow = 99, total = 0, contiguous = 0;
    EXPECT_EQ(MemMaxAvailable(&grow), MemEstimate());
    EXPECT_EQ(grow, 0u);
    MemAvailable(&total, &contiguous);
    EXPECT_EQ(total, MemEstimate());
    EXPECT_EQ(contiguous, MemEstimate());
    EXPECT_EQ(MemFreeEstimate(), MemEstimate());
}

TEST_F(Handles, AllocateWriteResizeAndFree) {
    Handle h = HandleAllocClear(100);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(MemGetError(), 0);
    EXPECT_EQ(HandleGetSize(h), 100u);
    EXPECT_EQ(h->marker, '{');
    EXPECT_EQ(HandleGetState(h), kHandleInUse);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(HandleData(h)[i], 0);
    std::memcpy(HandleData(h), "song data", 9);
    // A pointer obtained from HandleData before this call may be dangling after it, so the checks
    // below fetch the data through the handle again.
    HandleSetSize(h, 1 << 20); // unlocked: may move, the handle stays
    ASSERT_EQ(MemGetError(), 0);
    EXPECT_EQ(HandleGetSize(h), 1u << 20);
    // The cast works because the data pointer is the first member of the record. Code that
    // dereferences a handle twice depends on that layout.
    EXPECT_EQ(std::memcmp(*reinterpret_cast<uint8_t**>(h), "song data", 9), 0); // **handle is the data
    HandleSetSize(h, 4);
    EXPECT_EQ(HandleGetSize(h), 4u);
    EXPECT_EQ(std::memcmp(HandleData(h), "song", 4), 0);
    HandleFree(h);
    EXPECT_EQ(MemGetError(), 0);
}

TEST_F(Handles, ZeroSizeHandleIsLive) {
    // Size 0 still takes a record, so an empty handle differs from the null that a failed
    // allocation returns.
    Handle h = HandleAlloc(0);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(HandleIsValid(h));
    EXPECT_EQ(HandleGetSize(h), 0u);
    EXPECT_EQ(MemGetError(), 0);
    HandleFree(h);
}

TEST_F(Handles, StaleHandlesAreInvalid) {
    Handle h = HandleAlloc(16);
    // The record stays in its block after the free, which is why the calls below can still look at
    // its marker and turn the handle down.
    HandleFree(h);
    HandleFree(h); // the second free finds the marker cleared and reports nothing
    EXPECT_EQ(MemGetError(), 0);
    EXPECT_EQ(HandleGetSize(h), 0u);
    EXPECT_EQ(MemGetError(), kMemInvalidHandleErr);
    HandleLock(h);
    EXPECT_EQ(MemGetError(), kMemInvalidHandleErr);
    HandleSetSize(h, 8);
    EXPECT_EQ(MemGetError(), kMemInvalidHandleErr);
    EXPECT_EQ(HandleGetState(h), 0);
    HandleFree(nullptr);
    EXPECT_EQ(MemGetError(), 0);
    // Null is treated differently by each call: HandleFree and HandleSetSizeEmpty accept it
    // quietly, while HandleGetSize answers 0 and sets the error.
    HandleSetSizeEmpty(nullptr, 8); // ignored without an error
    EXPECT_EQ(MemGetError(), 0);
    EXPECT_EQ(HandleGetSize(nullptr), 0u);
    EXPECT_EQ(MemGetError(), kMemInvalidHandleErr);
}

TEST_F(Handles, FreedRecordsAreReusedFirst) {
    Handle a = HandleAlloc(8);
    HandleFree(a);
    Handle b = HandleAlloc(8);
    // Since the record is handed out again at once, an old copy of a freed handle passes as valid
    // as soon as another allocation takes its record. The marker catches stale use just until
    // then.
    EXPECT_EQ(a, b);
    HandleFree(b);
}

TEST_F(Handles, ResizeToTheSameSizeKeepsTheData) {
    Handle h = HandleAlloc(64);
    uint8_t* before = h->data;
    HandleSetSize(h, 64);
    EXPECT_EQ(h->data, before);
    EXPECT_EQ(MemGetError(), 0);
    HandleFree(h);
}

TEST_F(Handles, LockedHandleGrowsInPlaceOrFailsKeepingItsSize) {
    Handle h = HandleAlloc(1000);
    std::memset(h->data, 0x5A, 1000);
    // The state from before the lock is kept, and setting it back further down is what unlocks the
    // handle.
    uint8_t saved = HandleGetState(h);
    HandleLock(h);
    EXPECT_EQ(HandleGetState(h), kHandleInUse | kHandleLocked);
    uint8_t* before = h->data;
    // Whether a locked block can grow depends on the room behind it, so both outcomes are
    // accepted. The sizes ascend, so after a failure the kept size is below the one asked for.
    for (uint32_t size : {1001u, 1010u, 4000u, 100000u}) {
        HandleSetSize(h, size);
        if (MemGetError() == 0) {
            EXPECT_EQ(HandleGetSize(h), size);
        } else {
            EXPECT_EQ(MemGetError(), kMemFullErr);
            EXPECT_LT(HandleGetSize(h), size);
        }
        EXPECT_EQ(h->data, before); // a locked block never moves
    }
    HandleSetSize(h, 10); // shrinking always works in place
    EXPECT_EQ(MemGetError(), 0);
    EXPECT_EQ(h->data, before);
    EXPECT_EQ(h->data[9], 0x5A);
    HandleSetState(h, saved);
    EXPECT_EQ(HandleGetState(h), kHandleInUse);
    HandleLock(h);
    HandleFree(h); // a locked handle can still be freed
    EXPECT_FALSE(HandleIsValid(h));
}

TEST_F(Handles, FailedAllocationsReportOutOfMemoryAndLoseNothing) {
    HandleFailNextAllocations(1);
    EXPECT_EQ(HandleAlloc(10), nullptr);
    EXPECT_EQ(MemGetError(), kMemFullErr);

    Handle h = HandleAlloc(32);
    std::memcpy(h->data, "0123456789abcdef0123456789abcdef", 32);
    // The forced failure above was used up by the one failed call, so the allocation of 32 bytes
    // went through and a new failure has to be requested here.
    HandleFailNextAllocations(1);
    HandleSetSize(h, 1 << 20);
    EXPECT_EQ(MemGetError(), kMemFullErr);
    EXPECT_EQ(HandleGetSize(h), 32u);
    EXPECT_EQ(std::memcmp(h->data, "0123456789abcdef", 16), 0);

    Handle copy = h;
    HandleFailNextAllocations(1);
    EXPECT_EQ(HandleDuplicate(&copy), kMemFullErr);
    EXPECT_EQ(copy, h); // left unchanged
    HandleFree(h);
}

TEST_F(Handles, DuplicateGivesAnIndependentCopy) {
    Handle h = HandleAlloc(5);
    std::memcpy(h->data, "abcde", 5);
    // HandleDuplicate takes its source from this variable and replaces it with the new handle, so
    // h is kept apart to be freed separately.
    Handle copy = h;
    ASSERT_EQ(HandleDuplicate(&copy), 0);
    ASSERT_NE(copy, h);
    EXPECT_EQ(std::memcmp(copy->data, "abcde", 5), 0);
    // The source is freed before the copy is read again, which would expose shared storage.
    HandleFree(h);
    EXPECT_TRUE(HandleIsValid(copy));
    EXPECT_EQ(std::memcmp(copy->data, "abcde", 5), 0);
    HandleFree(copy);
}

TEST_F(Handles, RecordBlocksAreAddedAsNeeded) {
    // Live handles are counted relative to this figure, as other tests may have left some.
    size_t live_before = HandleLiveCount();
    std::vector<Handle> handles;
    for (int i = 0; i < 300; ++i) {
        Handle h = HandleAlloc(uint32_t(i));
        ASSERT_NE(h, nullptr);
        handles.push_back(h);
    }
    EXPECT_EQ(HandleLiveCount(), live_before + 300);
    // 256 + one block of 64 covers 300 handles: 20 records stay free.
    EXPECT_EQ(HandleFreeRecordCount(), 20u);
    for (Handle h : handles) HandleFree(h);
    EXPECT_EQ(HandleLiveCount(), live_before);
}

// In a child process: the shutdown ends every handle of the process.
TEST_F(Handles, ShutdownFreesEveryHandleAndALaterAllocationStartsAfresh) {
    // Failed expectations inside the child would not reach the parent's report, so each step is
    // folded into ok and the exit code carries the verdict.
    EXPECT_EXIT(
        {
            Handle a = HandleAlloc(100);
            Handle b = HandleAllocClear(10);
            bool ok = a && b && HandleLiveCount() >= 2;
            HandleManagerShutdown();
            ok = ok && HandleLiveCount() == 0 && HandleFreeRecordCount() == 0;
            Handle c = HandleAlloc(8);
            ok = ok && c && HandleIsValid(c) && HandleLiveCount() == 1;
            HandleFree(c);
            HandleManagerShutdown();
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(Handles, FailedBlockAddIsReportedThroughTheErrorOnly) {
    HandleFailNextAllocations(1);
    // The call returns nothing, so the error code and the unchanged count of 256 are the evidence
    // that no block was added.
    HandleBlockAdd();
    EXPECT_EQ(MemGetError(), kMemFullErr);
    EXPECT_EQ(HandleFreeRecordCount(), 256u);
}

TEST_F(Handles, PlainBlocksDoNotMove) {
    void* p = MemBlockAllocClear(100);
    ASSERT_NE(p, nullptr);
    EXPECT_GE(MemBlockSize(p), 100u);
    EXPECT_EQ(MemBlockResize(p, 50), p);
    HandleFailNextAllocations(1);
    // Growing from 50 to 60 consumes the forced failure. Null here means that the resize was
    // refused; p remains allocated and is freed below.
    EXPECT_EQ(MemBlockResize(p, 60), nullptr);
    EXPECT_EQ(MemGetError(), kMemFullErr);
    EXPECT_EQ(MemBlockResize(p, 1 << 24), nullptr); // cannot grow that far in place
    MemBlockFree(p);
    HandleNoPurge(nullptr);
    EXPECT_EQ(MemGetError(), 0);
}
