/*
 * Exercises the two rings of deferred calls: posting, running, counting, finding and cancelling
 * entries. The posted functions write their first argument into a shared list, so a test can read
 * which calls ran and in what order. Calls run either directly through RunDeferredCall or through
 * IdleTask, which serves both rings in one tick. The list outlives a single test, so the fixture
 * empties it during set-up.
 */
#include "app/main_loop.h"
#include "shell_fixture.h"

#include <vector>

using namespace mizar::app;

namespace {
std::vector<intptr_t>& calls() {
    static std::vector<intptr_t> c;
    return c;
}
void Record(intptr_t a, intptr_t, intptr_t) {
    calls().push_back(a);
}
void Other(intptr_t a, intptr_t, intptr_t) {
    calls().push_back(-a);
}
void PostsAgain(intptr_t a, intptr_t, intptr_t) {
    calls().push_back(a);
    // Posts from inside a running call, with the argument raised by one: posting 5 records 5 now
    // and 6 when the new entry runs.
    PostDeferredCall(Record, a + 1);
}
} // namespace

class DeferredCalls : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        calls().clear();
    }
};

TEST_F(DeferredCalls, AFullRingRefusesTheNewCallAndKeepsWhatItHolds) {
    // The ring takes one entry less than its size; the next post is refused and counted.
    for (int i = 0; i < kDeferredRingEntries - 1; ++i)
        ASSERT_TRUE(PostDeferredCall(Record, i));
    EXPECT_FALSE(PostDeferredCall(Record, 999));
    EXPECT_EQ(DefaultDeferredRing().refused, 1u);
    EXPECT_EQ(CountDeferredCalls(), kDeferredRingEntries - 1);
    for (int i = 0; i < kDeferredRingEntries - 1; ++i)
        RunDeferredCall();
    ASSERT_EQ(calls().size(), size_t(kDeferredRingEntries - 1));
    EXPECT_EQ(calls().front(), 0);
    EXPECT_EQ(calls().back(), kDeferredRingEntries - 2);
    EXPECT_EQ(CountDeferredCalls(), 0);
    // The positions wrap: the ring takes entries again.
    EXPECT_TRUE(PostDeferredCall(Record, 1000));
}

TEST_F(DeferredCalls, EachIdleTickRunsAtMostOneEntryOfEachRing) {
    PostDeferredCall(Record, 1);
    PostDeferredCall(Record, 2);
    SelectSecondDeferredRing();
    PostDeferredCall(Record, 10);
    PostDeferredCall(Record, 20);
    // The count depends on the selected ring: 2 here, and 2 + 2 = 4 once the default ring is
    // selected.
    EXPECT_EQ(CountDeferredCalls(), 2); // the second ring alone
    SelectDefaultDeferredRing();
    EXPECT_EQ(CountDeferredCalls(), 4); // the default ring adds the second's
    IdleTask();
    EXPECT_EQ(calls(), (std::vector<intptr_t>{1, 10}));
    EXPECT_FALSE(SecondDeferredRingSelected());
    IdleTask();
    EXPECT_EQ(calls(), (std::vector<intptr_t>{1, 10, 2, 20}));
}

TEST_F(DeferredCalls, ACallPostedByACallRunsOnALaterTick) {
    PostDeferredCall(PostsAgain, 5);
    IdleTask();
    EXPECT_EQ(calls(), (std::vector<intptr_t>{5}));
    EXPECT_EQ(CountDeferredCalls(), 1);
    IdleTask();
    EXPECT_EQ(calls(), (std::vector<intptr_t>{5, 6}));
}

TEST_F(DeferredCalls, NothingRunsInsideAWindowHandler) {
    PostDeferredCall(Record, 1);
    // A depth above zero stands for a running window handler. The entry is kept, not dropped, and
    // runs when the depth is back at 0.
    MainLoop().handlerDepth = 1;
    RunDeferredCall();
    EXPECT_TRUE(calls().empty());
    MainLoop().handlerDepth = 0;
    RunDeferredCall();
    EXPECT_EQ(calls().size(), 1u);
}

TEST_F(DeferredCalls, FindModesCompareOnlyTheirArgument) {
    PostDeferredCall(Other, 1, 2, 3);
    PostDeferredCall(Record, 1, 2, 3);
    PostDeferredCall(Record, 4, 5, 6);
    struct Case {
        int mode;
        intptr_t a, b, c;
        intptr_t expect_a; // 0: none
    } cases[] = {
        {0, 99, 99, 99, 1}, {1, 4, 0, 0, 4},   {1, 7, 2, 3, 0},
        {2, 99, 5, 99, 4},  {3, 99, 99, 3, 1}, {3, 1, 2, 9, 0},
    };
    // Mode 0 ignores the arguments and finds the first Record entry. Modes 1, 2 and 3 compare a, b
    // and c alone: mode 2 with b = 5 finds the entry posted as 4, 5, 6, whatever a and c are.
    for (const Case& c : cases) {
        DeferredCall* found = FindDeferredCall(Record, c.mode, c.a, c.b, c.c);
        if (c.expect_a == 0)
            EXPECT_EQ(found, nullptr) << "mode " << c.mode;
        else {
            ASSERT_NE(found, nullptr) << "mode " << c.mode;
            EXPECT_EQ(found->a, c.expect_a) << "mode " << c.mode;
        }
    }
}

TEST_F(DeferredCalls, CancelMakesOneEntryHarmless) {
    PostDeferredCall(Record, 1);
    PostDeferredCall(Record, 2);
    PostDeferredCall(Record, 2);
    EXPECT_EQ(CancelDeferredCall(Record, 2), 1);
    EXPECT_EQ(CancelDeferredCall(Record, 7), 0);
    // Three runs cover the three posts, and the cancelled one adds nothing to the list.
    for (int i = 0; i < 3; ++i)
        RunDeferredCall();
    EXPECT_EQ(calls(), (std::vector<intptr_t>{1, 2})); // only the first match went
    PostDeferredCall(Record, 3);
    EXPECT_EQ(CancelDeferredCallsOf(Record), 1);
    RunDeferredCall();
    EXPECT_EQ(calls().size(), 2u);
}
