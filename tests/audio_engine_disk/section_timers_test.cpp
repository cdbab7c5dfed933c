// Section timers: nesting across sections, busy against total time, the bank switch.
#include <gtest/gtest.h>

#include "audio/engine/section_timers.h"

namespace mizar::audio {
namespace {

uint64_t g_now = 1000;
uint64_t FakeStamp() {
    return g_now;
}

class Timers : public ::testing::Test {
protected:
    void SetUp() override {
        EngineTimeStampInstall(FakeStamp);
        EngineSectionTimerReset(t_);
        g_now = 1000;
    }
    void TearDown() override { EngineTimeStampInstall(nullptr); }
    EngineSectionTimer t_;
};

TEST_F(Timers, NestedSectionsAreOneBusySpanReadAsOneWord) {
    EngineSectionTimerStart(t_, 3);
    g_now += 10;
    EngineSectionTimerStart(t_, 1);
    EngineSectionTimerStart(t_, 1);
    EXPECT_EQ(t_.nesting.load(), 0x01000200u);
    g_now += 10;
    EngineSectionTimerEnd(t_, 3);
    EngineSectionTimerEnd(t_, 1);
    EXPECT_EQ(t_.nesting.load(), 0x00000100u);
    EXPECT_EQ(t_.banks[0].busy.load(), 0u); // still inside section 1
    g_now += 20;
    EngineSectionTimerEnd(t_, 1);
    EXPECT_EQ(t_.nesting.load(), 0u);
    EXPECT_EQ(t_.banks[0].busy.load(), 40u);
    EXPECT_EQ(t_.end.load(), 1040u);
    // Leaving a section not entered borrows nothing from its neighbours.
    EngineSectionTimerStart(t_, 2);
    EngineSectionTimerEnd(t_, 1);
    EXPECT_EQ(t_.nesting.load(), 0x00010000u);
}

TEST_F(Timers, LoadIsBusyOverTotalOfTheBankJustLeft) {
    // 30 busy, 70 idle, 30 busy, 70 idle... measured from the first exit on.
    EngineSectionTimerStart(t_, 0);
    g_now += 30;
    EngineSectionTimerEnd(t_, 0);
    g_now += 70;
    EngineSectionTimerStart(t_, 0);
    g_now += 30;
    EngineSectionTimerEnd(t_, 0);
    // Bank 0: busy 60 of total 130 (the first idle span began at the first exit).
    EXPECT_EQ(EngineCpuLoad(t_), 60 * 100 / 130);
    EXPECT_EQ(t_.bank.load(), 1);
    // Bank 1 was cleared at the switch and has seen nothing busy.
    EXPECT_EQ(EngineCpuLoad(t_), 0);
    EXPECT_EQ(t_.bank.load(), 0);
    g_now += 50;
    EngineSectionTimerStart(t_, 3);
    g_now += 50;
    EngineSectionTimerEnd(t_, 3);
    EXPECT_EQ(EngineCpuLoad(t_), 50);
}

TEST(SectionTimerTable, ThreeMeterRecordsReadTheThreeTimers) {
    const EngineMeterRecord* table = EngineMeterTable();
    for (EngineSectionTimer* t : {&EngineTimer(), &DiskTimer(), &ThirdTimer()})
        EngineSectionTimerReset(*t);
    for (int i = 0; i < kEngineMeterRecords; ++i) {
        ASSERT_NE(table[i].name, nullptr);
        EXPECT_EQ(table[i].read(), 0);
    }
    EXPECT_NE(&EngineTimer(), &DiskTimer());
    EXPECT_NE(&DiskTimer(), &ThirdTimer());
    EXPECT_GT(EngineTimeStampDefault() + 1, 0u);
}

} // namespace
} // namespace mizar::audio
