/*
 * Sets the parameters of modulation slots and reads back the routings the plug-in derives from
 * them, without opening it or rendering sound. In these tests slot k appears as routing k + 7 and
 * its via routing as k + 17, so slot 1 is 8 and 18. A change made through Slot shows in the
 * derived set at once, with no call in between.
 */
#include <gtest/gtest.h>

#include <memory>

#include "sampler/plugin/sampler_plugin.h"
#include "sampler/sampler_state.h"

using namespace mizar::sampler;

namespace {

class SamplerRoutingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        SamplerStateReset();
        plugin.reset(SamplerPluginCreate(0));
    }
    void TearDown() override {
        plugin.reset();
        SamplerStateReset();
    }
    void Slot(int32_t k, int32_t offset, int32_t value) {
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(plugin->SetParameterValue(SamplerSlotIndex(k) + offset, value), 0);
    }
    const SamplerModRouting& R(int32_t n) { return plugin->derived().routings.routing[n]; }
    std::unique_ptr<SamplerPlugin> plugin;
};

TEST_F(SamplerRoutingsTest, LinkingScalesOffsetsAndLists) {
    struct Case {
        const char* what;
        int32_t destination, source, invert, bypass;
        int32_t scale, offset;
        bool linked;
    } cases[] = {
        {"inverted, offset 0 runs 127..0", 10, 1, 1, 0, -1, 127, true},
        {"LFO 1 to pitch is bipolar", 6, -12, 0, 0, 2, -127, true},
        {"pan is centred", 11, 1, 0, 0, 1, -64, true},
        {"key to time counts from key 60 down", 23, -4, 0, 0, -1, 60, true},
        {"key to cutoff is relative to key 60", 8, -4, 0, 0, 1, -60, true},
        {"a bypassed slot joins no list", 10, 1, 0, 1, 1, 0, false},
        {"no source joins no list", 10, -1, 0, 0, 1, 0, false},
    };
    for (const Case& c : cases) {
        // All four fields are written for each case, so nothing carries over from the one before.
        Slot(3, kSlotDestination, c.destination);
        Slot(3, kSlotSource, c.source);
        Slot(3, kSlotInvert, c.invert);
        Slot(3, kSlotBypass, c.bypass);
        const SamplerModRouting& r = R(10);
        EXPECT_EQ(r.scale, c.scale) << c.what;
        EXPECT_EQ(r.offset, c.offset) << c.what;
        EXPECT_EQ(plugin->derived().routings.Linked(10), c.linked) << c.what;
    }
}

TEST_F(SamplerRoutingsTest, DefaultsAndTheNoteBasedSelect) {
    const SamplerRoutingSet& set = plugin->derived().routings;
    // Slot 1: velocity to sample select with amount 1000, in 128ths.
    EXPECT_EQ(R(8).destination, 2);
    // An amount of 1000 is the full 128, so 500 gives 64 in the next test.
    EXPECT_EQ(R(8).amount, 128);
    EXPECT_TRUE(set.note_based_select);
    // Slot 2: LFO 1 to pitch through the modulation wheel, its via routing feeding the slot.
    EXPECT_EQ(R(9).destination, 6);
    EXPECT_EQ(R(9).via, 19);
    EXPECT_EQ(R(19).source, 1);
    // A controller feeding sample select makes the selection follow that controller.
    Slot(1, kSlotSource, 7);
    EXPECT_FALSE(plugin->derived().routings.note_based_select);
}

TEST_F(SamplerRoutingsTest, NewDestinationReexpressesTheAmount) {
    Slot(1, kSlotAmount, 500);
    Slot(1, kSlotAmountVia, 1000);
    EXPECT_EQ(R(8).amount, 64);
    plugin->GetParameter(1); // the host has shown everything
    // Each call hands out one changed parameter index, and 0 when none is left. The limit of 64
    // keeps the loop from running on for ever, and the assertion after it makes sure the list is
    // empty.
    for (int i = 0; i < 64 && plugin->CanDo(531) != 0; ++i) {
    }
    ASSERT_EQ(plugin->CanDo(531), 0);
    Slot(1, kSlotDestination, 6);
    EXPECT_EQ(R(8).amount, SamplerGlideCurve(500, 1000, 1200, 110)); // cents
    // The via amount of 1000 is full scale, now 1200 cents where sample select had 128.
    EXPECT_EQ(R(18).amount, 1200);
    char unit[16] = {};
    plugin->ParameterUnit(int16_t(SamplerSlotIndex(1) + kSlotAmount), 16, unit);
    EXPECT_STREQ(unit, "cent");
    // The new destination changes the meaning of both amounts, so both are reported. Each call
    // consumes an entry, so the order of these two lines matters.
    EXPECT_EQ(plugin->CanDo(531), SamplerSlotIndex(1) + kSlotAmount);
    EXPECT_EQ(plugin->CanDo(531), SamplerSlotIndex(1) + kSlotAmountVia);
    EXPECT_EQ(SamplerDestinationParam(26), 54);
    // Sample select has no parameter of its own, which gives -1.
    EXPECT_EQ(SamplerDestinationParam(2), -1);
}

} // namespace
