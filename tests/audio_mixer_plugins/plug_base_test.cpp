// The plug-in base: identity answers, the bypass switch, scheduled changes from the driver's
// event records and the chain operations through the engine's graph.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "audio/engine/mix_graph.h"
#include "audio/engine/plugin_host_services.h"
#include "audio/mixer/plugins/plug_base.h"

namespace mizar::audio::hosting {
namespace {

struct Plain : PlugBase {
    int resets = 0;
    int32_t Flush() override {
        ++resets;
        return 0;
    }
    void Process(float* const*, float* const*, int32_t, int32_t, void*, int32_t) noexcept override {}
};

TEST(PlugBase, DefaultsAndTexts) {
    Plain p;
    char text[16] = "x";
    EXPECT_EQ(p.ParameterUnit(3, sizeof text, text), 0);
    EXPECT_STREQ(text, "U3");
    EXPECT_EQ(p.ParameterName(1, sizeof text, text), -1);
    EXPECT_STREQ(text, "-");
    EXPECT_EQ(p.CanDo(kCanDoId), int32_t(FourCc("Plug")));
    EXPECT_EQ(p.CanDo(kCanDoCreator), int32_t(FourCc("Base")));
    EXPECT_EQ(p.AcceptsChannels(1, 1), 1);
    EXPECT_EQ(p.AcceptsChannels(1, 2), 0);
    EXPECT_EQ(p.output_mask, 3u);
    EXPECT_EQ(p.CanDo(512), 0);
    EXPECT_EQ(p.CanDo(535), 0);
}

TEST(PlugBase, CategoryAndBuiltinFlags) {
    struct Case {
        uint32_t creator, id;
        const char* category;
        int32_t version, flag519, flag523;
    } cases[] = {
        {kCreatorHelper, FourCc("GAIN"), "Helper", 0, 0, 0},
        {kCreatorHelper, FourCc("_IO_"), "Helper", 0, 0, 0},
        {kCreatorHelper, FourCc("DLY1"), "Delay", 0, 0, 0},
        {kCreatorHelper, FourCc("MOD1"), "Modulation", 0, 0, 0},
        {kCreatorHelper, FourCc("XXXX"), nullptr, 0, 0, 0},
        {kCreatorBuiltin, 2, "EQ", 1, 1, 0},
        {kCreatorBuiltin, 4, "EQ", 1, 1, 1},
        {kCreatorBuiltin, 132, "Effect", 0, 1, 0},
        {kCreatorBuiltin, 133, "Reverb", 0, 0, 0},
        {kCreatorBuiltin, 138, "Distortion", 0, 1, 0},
        {kCreatorBuiltin, 99, nullptr, 0, 0, 0},
        {kCreatorVst, 4, nullptr, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Plain p;
        p.creator = c.creator;
        p.id = c.id;
        SCOPED_TRACE(c.id);
        if (c.category == nullptr)
            EXPECT_EQ(p.Category(), nullptr);
        else
            ASSERT_STREQ(p.Category(), c.category);
        EXPECT_EQ(p.CanDo(kCanDoCategory), c.category != nullptr ? 1 : 0);
        EXPECT_EQ(p.CanDo(kCanDoVersion), c.version);
        EXPECT_EQ(p.CanDo(519), c.flag519);
        EXPECT_EQ(p.CanDo(523), c.flag523);
    }
}

TEST(PlugBase, UnbypassResetsOnlyAfterARun) {
    Plain p;
    EXPECT_EQ(p.SetParameter(0, 1), 0);
    EXPECT_TRUE(p.bypassed);
    EXPECT_EQ(p.SetParameter(0, 0), 0);
    EXPECT_EQ(p.resets, 0); // never ran: nothing to clear
    EXPECT_EQ(p.flushed, 0);
    p.processed = true;
    p.SetParameter(0, 1);
    p.SetParameter(0, 0);
    EXPECT_EQ(p.resets, 1);
    EXPECT_EQ(p.flushed, 1);
    EXPECT_FALSE(p.processed);
    EXPECT_EQ(p.GetParameter(0), 0);
    EXPECT_EQ(p.SetParameter(2, 5), -1);
}

TEST(PlugBase, ScheduleTakesDriverRecordsAndRoundsPositions) {
    auto driver = std::make_unique<NativeAudioDriver>();
    Plain p;
    EXPECT_EQ(p.ScheduleParameter(1, 9, 70), -1); // not in an engine
    p.engineContext = driver.get();
    EXPECT_EQ(p.ScheduleParameter(1, 9, -1), -1);
    ASSERT_EQ(p.ScheduleParameter(1, 9, 70), 0);
    ASSERT_EQ(p.ScheduleParameter(2, 3, 200), 0);
    ASSERT_NE(p.events_head, nullptr);
    EXPECT_EQ(p.events_head->position, 64);
    EXPECT_EQ(p.events_head->values[0], 1);
    EXPECT_EQ(p.events_head->values[1], 9);
    EXPECT_EQ(p.events_tail->position, 192);

    PlugSchedule().closing.store(driver.get());
    EXPECT_EQ(p.ScheduleParameter(1, 1, 300), -1);
    PlugSchedule().closing.store(nullptr);
    // Behind the earliest position of another engine: dropped without error.
    NativeAudioDriver* other = reinterpret_cast<NativeAudioDriver*>(&p);
    PlugSchedule().earliest.store(1000);
    PlugSchedule().earliest_owner.store(other);
    EXPECT_EQ(p.ScheduleParameter(1, 1, 500), 0);
    EXPECT_EQ(p.events_tail->position, 192);
    PlugSchedule().earliest.store(0);
    PlugSchedule().earliest_owner.store(nullptr);
}

TEST(PlugBase, FreeListsNeverHandOutTheirLastRecord) {
    auto driver = std::make_unique<NativeAudioDriver>();
    int taken = 0;
    ParameterChangeEvent* last = nullptr;
    while (ParameterChangeEvent* e = EventRecordTake(*driver)) {
        last = e;
        ++taken;
    }
    // Lists 0 to 2 hold one record each and list 3 the rest: all but one of list 3's come out.
    EXPECT_EQ(taken, kAutomationNodes - 4);
    EventRecordGiveBack(*driver, 1, last);
    EXPECT_EQ(EventRecordTake(*driver), &driver->automation[1]);
    EXPECT_EQ(driver->free_heads[1], last);
    EXPECT_EQ(EventRecordTake(*driver), nullptr);
}

class PlugChain : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(graph.Prepare(256, 44100, 10, 2, 2));
        channel = graph.Output(0);
        ASSERT_NE(channel, nullptr);
    }
    MixGraph graph;
    MixChannel* channel = nullptr;
};

TEST_F(PlugChain, InsertResetsAndRemoveAnswersForAbsentPlugins) {
    Plain a, b, c;
    EXPECT_EQ(PlugBaseInsert(&a, nullptr, graph, channel, 0), 0);
    EXPECT_EQ(PlugBaseInsert(&b, nullptr, graph, channel, 5), 0);
    EXPECT_EQ(a.resets, 1);
    EXPECT_EQ(b.flushed, 1);
    ASSERT_EQ(channel->chain, &a);
    ASSERT_EQ(a.chain_next, &b);
    EXPECT_EQ(PlugBaseRemove(&c, graph, channel), -1);
    EXPECT_EQ(channel->chain, &a);
    EXPECT_EQ(a.chain_next, &b);
    EXPECT_EQ(PlugBaseRemove(&a, graph, channel), 0);
    EXPECT_EQ(channel->chain, &b);
    EXPECT_EQ(a.engineContext, nullptr);
    EXPECT_EQ(PlugBaseRemove(&b, graph, channel), 0);
    EXPECT_EQ(channel->chain, nullptr);
}

} // namespace
} // namespace mizar::audio::hosting
