// The plug-in base: identity answers, the bypass switch, scheduled changes from the driver's
// event records and the chain operations through the engine's graph.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "audio/engine/lane_mixing.h"
#include "audio/engine/mix_graph.h"
#include "audio/engine/plugin_host_services.h"
#include "audio/mixer/plugins/plug_base.h"

namespace mizar::audio::hosting {
namespace {

// Drives PlugBase through a subclass whose Process does nothing and whose Flush only counts, so a
// test can see how often the base asked for a reset. The first tests question a lone object; the
// later ones give it a NativeAudioDriver, which supplies the records of its change queue. Changes
// enter through ScheduleParameter and leave through PluginChainRun or a whole MixGraph, where
// Recorder notes what was delivered. A plug-in outside a graph needs engineContext first, then
// PlugBaseReadyEvents, and only then accepts changes.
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
    // The buffer starts as "x", so an answer that left it alone would show. The number in "U3" is
    // the index asked for. ParameterName fails with -1 yet still writes "-", so a caller has
    // printable text either way.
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

// The answers depend on creator and id together: id 4 is an "EQ" for the built-in creator and has
// no category for the VST one.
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
        // The category query must agree with Category(): 1 where there is a text, 0 where it is
        // null.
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
    // Set by hand because no engine runs here. This flag decides whether leaving bypass calls
    // Flush; the reset clears it again, which puts the object back in the state of one that never
    // ran.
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
    EXPECT_EQ(p.ScheduleParameter(1, 9, 70), -1); // its queue was never readied
    ASSERT_TRUE(PlugBaseReadyEvents(&p));
    EXPECT_EQ(p.ScheduleParameter(1, 9, -1), -1);
    // Positions are rounded down, 70 to 64 and 200 to 192. As 200 is itself a multiple of 8, the
    // step must be coarser than 8.
    ASSERT_EQ(p.ScheduleParameter(1, 9, 70), 0);
    ASSERT_EQ(p.ScheduleParameter(2, 3, 200), 0);
    auto positions = [&] {
        std::vector<int32_t> v;
        // The walk includes the end record, whose position is kNeverDue, so an empty but ready
        // queue has length one.
        for (AutomationNode* n = p.events_head; n != nullptr; n = n->link)
            v.push_back(n->position);
        return v;
    };
    EXPECT_EQ(positions(), (std::vector<int32_t>{64, 192, kNeverDue}));
    EXPECT_EQ(p.events_head->values[0], 1);
    EXPECT_EQ(p.events_head->values[1], 9);

    // While closing names this driver, new changes are refused with -1. The schedule state does
    // not belong to the plug-in, so it is put back to null before going on.
    PlugSchedule().closing.store(driver.get());
    EXPECT_EQ(p.ScheduleParameter(1, 1, 300), -1);
    PlugSchedule().closing.store(nullptr);
    // Behind the earliest position of another engine: dropped without error.
    NativeAudioDriver* other = reinterpret_cast<NativeAudioDriver*>(&p);
    PlugSchedule().earliest.store(1000);
    PlugSchedule().earliest_owner.store(other);
    // 500 lies before the earliest position 1000, and the owner is not this plug-in's driver. The
    // call reports success but the queue keeps its three records.
    EXPECT_EQ(p.ScheduleParameter(1, 1, 500), 0);
    EXPECT_EQ(positions().size(), 3u);
    PlugSchedule().earliest.store(0);
    PlugSchedule().earliest_owner.store(nullptr);
}

// Records a parameter's values in the order the engine delivers them.
struct Recorder : Plain {
    std::vector<int32_t> seen;
    std::atomic<int32_t> count{0};
    int32_t SetParameter(int16_t index, int32_t value) override {
        // Other indexes still reach the base, so the bypass switch at index 0 keeps working.
        if (index != 1) return Plain::SetParameter(index, value);
        seen.push_back(value);
        // Published after the value is stored, so a reader that sees the count also sees the
        // values behind it.
        count.store(int32_t(seen.size()), std::memory_order_release);
        return 0;
    }
};

// One thread schedules while another runs the chain. The positions are 8 apart, finer than the
// rounding, so neighbours such as 0 and 8 land on the same position and must still come out in the
// order they were scheduled.
TEST(PlugBase, ChangesScheduledWhileTheEngineRunsAllArriveInOrder) {
    constexpr int32_t kEvents = 1500, kFrames = 64;
    auto driver = std::make_unique<NativeAudioDriver>();
    Recorder p;
    p.engineContext = driver.get();
    ASSERT_TRUE(PlugBaseReadyEvents(&p));
    // Room for every value up front keeps push_back from reallocating on the engine thread.
    p.seen.reserve(kEvents);
    std::atomic<bool> go{false}, scheduled{false};
    std::thread engine([&] {
        std::vector<float> l(kFrames), r(kFrames);
        NodeList consumed;
        while (!go.load(std::memory_order_acquire)) {
        }
        // Runs until every change arrived; a lost change ends it after a generous number of blocks.
        // The position stops past the last change: every change is due from there on.
        const int32_t last = kEvents * 8 + kFrames;
        int32_t at = 0;
        // Blocks count against the limit only once scheduling is finished, so a slow scheduling
        // thread cannot use it up. The position climbs by 64 and stays at 12064, past the last
        // change at 11992.
        for (int64_t spare = 0; p.count.load(std::memory_order_acquire) < kEvents && spare < 200000;
             at = std::min(at + kFrames, last)) {
            PluginChainRun(&p, l.data(), r.data(), at, kFrames, nullptr, 3, false, consumed);
            if (scheduled.load(std::memory_order_acquire)) ++spare;
        }
    });
    go.store(true, std::memory_order_release);
    for (int32_t i = 0; i < kEvents; ++i)
        ASSERT_EQ(p.ScheduleParameter(1, i, i * 8), 0);
    scheduled.store(true, std::memory_order_release);
    // The vector is not atomic; joining first makes its contents visible to this thread.
    engine.join();
    ASSERT_EQ(p.seen.size(), size_t(kEvents));
    for (int32_t i = 0; i < kEvents; ++i)
        ASSERT_EQ(p.seen[size_t(i)], i);
    EXPECT_EQ(p.events_head, p.events_tail); // only the end record is left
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
    // List 1 now holds two records. The one it kept comes out first and the returned one becomes
    // the new head, so records are added at the tail. With one record left in each list, the next
    // take gives null.
    EventRecordGiveBack(*driver, 1, last);
    EXPECT_EQ(EventRecordTake(*driver), &driver->automation[1]);
    EXPECT_EQ(driver->free_heads[1], last);
    EXPECT_EQ(EventRecordTake(*driver), nullptr);
}

class PlugChain : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can use channel without
    // checking it.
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
    // Slot 5 is beyond a chain of one, so the plug-in is appended after the first.
    EXPECT_EQ(PlugBaseInsert(&b, nullptr, graph, channel, 5), 0);
    EXPECT_EQ(a.resets, 1);
    EXPECT_EQ(b.flushed, 1);
    ASSERT_EQ(channel->chain, &a);
    ASSERT_EQ(a.chain_next, &b);
    // Removing a plug-in that is not in the chain gives -1 and leaves the links untouched.
    EXPECT_EQ(PlugBaseRemove(&c, graph, channel), -1);
    EXPECT_EQ(channel->chain, &a);
    EXPECT_EQ(a.chain_next, &b);
    EXPECT_EQ(PlugBaseRemove(&a, graph, channel), 0);
    EXPECT_EQ(channel->chain, &b);
    EXPECT_EQ(a.engineContext, nullptr);
    // The plug-ins are locals and are destroyed before the fixture's graph, so both are taken out
    // of the chain first.
    EXPECT_EQ(PlugBaseRemove(&b, graph, channel), 0);
    EXPECT_EQ(channel->chain, nullptr);
}

// Counts the last record of each list too, although EventRecordTake does not hand it out. The
// lists are walked without locking, so no other thread may use the driver meanwhile.
int32_t FreeRecords(const NativeAudioDriver& d) {
    int32_t n = 0;
    for (AutomationNode* head : d.free_heads)
        for (AutomationNode* a = head; a != nullptr; a = a->link)
            ++n;
    return n;
}

TEST(PlugBase, AGraphLaneGivesDeliveredRecordsBack) {
    constexpr int32_t kBlock = 256;
    auto driver = std::make_unique<NativeAudioDriver>();
    MixGraph g;
    ASSERT_TRUE(g.Prepare(kBlock, 44100, 10, 2, 0));
    g.driver = driver.get();
    std::vector<float> tone(kBlock * 8, 0.5f);
    MixChannel* t = g.AddTrack(0, tone.data(), nullptr, int64_t(tone.size()), 44100);
    ASSERT_NE(t, nullptr);
    Recorder p;
    p.SetChannelCounts(1, 1);
    const int32_t before = FreeRecords(*driver);
    ASSERT_EQ(PlugBaseInsert(&p, driver.get(), g, t, 0), 0);
    ASSERT_TRUE(g.RoutingRebuild());
    EXPECT_EQ(FreeRecords(*driver), before - 1); // the queue's end record
    ASSERT_EQ(p.ScheduleParameter(1, 5, 100), 0);
    ASSERT_EQ(p.ScheduleParameter(1, 6, 600), 0);
    EXPECT_EQ(FreeRecords(*driver), before - 3);
    std::vector<float> l(kBlock), r(kBlock);
    void* outs[2] = {l.data(), r.data()};
    // Four blocks cover positions 0 to 1023: the change at 100 falls in the first block and the
    // one at 600 in the third, which spans 512 to 767.
    for (int b = 0; b < 4; ++b) {
        EngineBufferSet set;
        set.frames = kBlock;
        set.position = b * kBlock;
        set.output_count = 2;
        set.outputs = outs;
        ASSERT_EQ(g.Process(set), 0);
    }
    EXPECT_EQ(p.seen, (std::vector<int32_t>{5, 6}));
    // Both delivered records are back in the lists; only the queue's end record is still out.
    EXPECT_EQ(FreeRecords(*driver), before - 1);
    EXPECT_EQ(PlugBaseRemove(&p, g, t), 0);
}

} // namespace
} // namespace mizar::audio::hosting
