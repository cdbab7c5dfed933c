/*
 * Runs short chains of Gainer plug-ins over one 64-frame channel and checks both what each plug-in
 * was handed and what the channel holds afterwards. The fixture keeps a channel pair, which
 * PluginChainRun changes in place, and a work pair for plug-ins that cannot write over their
 * input. Because the channel keeps its result, a second run in the same test starts from the first
 * one's output unless the test refills it. Event nodes the chain has used up gather in the
 * fixture's list.
 */
#include <gtest/gtest.h>

#include <vector>

#include "audio/engine/lane_mixing.h"
#include "audio/engine/sample_buffer.h"
#include "test_plugins.h"

namespace mizar::audio {
namespace {

using test::Gainer;

constexpr int32_t kFrames = 64;

struct Pair {
    // The sides differ on purpose: their average, 0.375, matches neither, so a check can tell
    // left, right and averaged input apart.
    std::vector<float> l = std::vector<float>(kFrames, 0.5f), r = std::vector<float>(kFrames, 0.25f);
};

struct ChainTest : ::testing::Test {
    Pair channel, work;
    NodeList consumed;
    // Builds a new context for each run, so a flag one test sets on its copy does not carry over
    // to the next run.
    ChainRunContext Context() {
        ChainRunContext c;
        c.work[0] = work.l.data();
        c.work[1] = work.r.data();
        return c;
    }
    void Run(PluginInterface* chain) {
        PluginChainRun(chain, channel.l.data(), channel.r.data(), 0, kFrames, Context(), consumed);
    }
};

TEST_F(ChainTest, OneInputPluginGetsTheStereoSignalAveraged) {
    Gainer mono(2.0f);
    mono.SetChannelCounts(1, 1);
    Run(&mono);
    EXPECT_TRUE(mono.processed);
    EXPECT_FLOAT_EQ(mono.first_in[0], 0.375f);
    EXPECT_FLOAT_EQ(channel.l[5], 0.75f);
    EXPECT_FLOAT_EQ(channel.r[5], 0.75f); // a mono result feeds both sides
}

// The stereo plug-in would see 0.25 on its right input if the chain passed on the channel's old
// right side; 0.375 on both shows that the mono result replaced it.
TEST_F(ChainTest, MonoResultFeedsBothInputsOfAStereoPlugin) {
    Gainer mono(1.0f), stereo(1.0f);
    mono.SetChannelCounts(1, 1);
    stereo.SetChannelCounts(2, 2);
    mono.chain_next = &stereo;
    Run(&mono);
    EXPECT_FLOAT_EQ(stereo.first_in[0], 0.375f);
    EXPECT_FLOAT_EQ(stereo.first_in[1], 0.375f);
}

TEST_F(ChainTest, MonoChannelGivesAStereoPluginASecondSideAndStaysMono) {
    Gainer stereo(2.0f), mono(1.0f);
    stereo.SetChannelCounts(2, 2);
    mono.SetChannelCounts(1, 1);
    stereo.chain_next = &mono;
    for (bool out_of_place : {false, true}) {
        stereo.out_of_place = out_of_place;
        // The chain doubles this buffer in place, so without the refill the second pass would
        // start from 1.0 instead of 0.5.
        std::fill(channel.l.begin(), channel.l.end(), 0.5f);
        // A null right side makes the channel mono, yet the stereo plug-in must still be given a
        // second input and a second output.
        PluginChainRun(&stereo, channel.l.data(), nullptr, 0, kFrames, Context(), consumed);
        ASSERT_NE(stereo.seen_in[1], nullptr);
        ASSERT_NE(stereo.seen_out[1], nullptr);
        EXPECT_FLOAT_EQ(stereo.first_in[1], 0.5f); // the left side copied over
        EXPECT_FLOAT_EQ(mono.first_in[0], 1.0f);   // not averaged with the second side
        EXPECT_FLOAT_EQ(channel.l[9], 1.0f);
    }
}

// The signal stays at a plug-in's scale until another one asks for a different scale. The left
// side goes 0.5, 2.0 at a, 2.0 at b, 1.0 at c, and the end divides by c's 2 to give 0.5 again.
TEST_F(ChainTest, InputScaleRescalesByNewOverOldAndTheEndUndoesIt) {
    Gainer a(1.0f, 4.0f), b(1.0f, 0.0f), c(1.0f, 2.0f);
    for (Gainer* p : {&a, &b, &c})
        p->SetChannelCounts(2, 2);
    a.chain_next = &b;
    b.chain_next = &c;
    Run(&a);
    EXPECT_FLOAT_EQ(a.first_in[0], 2.0f); // 0.5 x 4
    EXPECT_FLOAT_EQ(b.first_in[0], 2.0f); // 0.0: left as it is
    EXPECT_FLOAT_EQ(c.first_in[1], 0.5f); // 0.25 x 4 x (2 / 4)
    EXPECT_FLOAT_EQ(channel.l[0], 0.5f);
    EXPECT_FLOAT_EQ(channel.r[kFrames - 1], 0.25f);
}

// The average 0.375 goes in at 0.75 and must be scaled back one time only, although one result
// feeds two sides; halving it twice would leave 0.1875.
TEST_F(ChainTest, ScaledMonoResultReachesBothSidesOnce) {
    for (bool out_of_place : {false, true}) {
        Gainer mono(1.0f, 2.0f);
        mono.SetChannelCounts(1, 1);
        mono.out_of_place = out_of_place;
        // The pass before left 0.375 on both sides, so the averaging needs a new pair with unequal
        // sides.
        channel = Pair{};
        Run(&mono);
        EXPECT_FLOAT_EQ(mono.first_in[0], 0.75f); // averaged, then at the plug-in's scale
        EXPECT_FLOAT_EQ(channel.l[2], 0.375f) << out_of_place;
        EXPECT_FLOAT_EQ(channel.r[2], 0.375f) << out_of_place;
    }
}

TEST_F(ChainTest, SideChainPairFollowsTheMainInputs) {
    Gainer p;
    p.SetChannelCounts(2, 2);
    Run(&p);
    // Gainer notes -1 when the third input pointer is null, a value none of the buffers here
    // holds.
    EXPECT_EQ(p.side[0], -1.0f); // none
    std::vector<float> key_l(kFrames, 0.125f), key_r(kFrames, 0.0625f);
    p.side_chain[0] = key_l.data();
    p.side_chain[1] = key_r.data();
    Run(&p);
    EXPECT_EQ(p.side[0], 0.125f);
    EXPECT_EQ(p.side[1], 0.0625f);
}

TEST_F(ChainTest, OutOfPlacePluginsSwapBuffersAndTheResultComesBack) {
    Gainer a(2.0f), b(3.0f);
    for (Gainer* p : {&a, &b}) {
        p->SetChannelCounts(2, 2);
        p->out_of_place = true;
    }
    Run(&a); // one plug-in: the result ends in the work pair and is copied back
    EXPECT_EQ(a.seen_in[0], channel.l.data());
    EXPECT_EQ(a.seen_out[0], work.l.data());
    EXPECT_EQ(a.seen_out[1], work.r.data());
    EXPECT_FLOAT_EQ(channel.l[3], 1.0f);
    EXPECT_FLOAT_EQ(channel.r[3], 0.5f);
    // The channel now holds 1.0 and 0.5 from the first run, so the left side becomes 2.0 in the
    // work pair and 6.0 after b, the right side 1.0 and then 3.0.
    a.chain_next = &b;
    Run(&a); // two: the second writes back into the channel's own pair
    EXPECT_EQ(b.seen_in[0], work.l.data());
    EXPECT_EQ(b.seen_out[0], channel.l.data());
    EXPECT_FLOAT_EQ(channel.l[3], 6.0f);
    EXPECT_FLOAT_EQ(channel.r[3], 3.0f);
    // An empty context offers no work pair, so b has to run in place although it asks for separate
    // buffers: 6.0 x 3 = 18.0.
    PluginChainRun(&b, channel.l.data(), channel.r.data(), 0, kFrames, ChainRunContext{}, consumed);
    EXPECT_EQ(b.seen_out[0], channel.l.data()); // no work pair: in place
    EXPECT_FLOAT_EQ(channel.l[3], 18.0f);
}

TEST_F(ChainTest, ExtraOutputsNotTakenAreFoldedIntoTheMainPair) {
    constexpr float kFold = 0.7079458f;
    struct Case {
        // Bit n stands for output n in both masks. An output mask of 0x7 takes output 2 and leaves
        // only output 3 to fold, 0.5 x 0.7079 = 0.354 per side; a side mask of 0xC sends outputs 2
        // and 3 to one side each at full level.
        uint32_t output_mask, side_mask;
        float left, right; // added to the main pair
    } cases[] = {
        {0x3, 0x0, (1.0f + 0.5f) * kFold, (1.0f + 0.5f) * kFold}, // both extras at -3 dB into both sides
        {0x7, 0x0, 0.5f * kFold, 0.5f * kFold},                   // channel 2 taken by an auxiliary channel
        {0x3, 0xC, 1.0f, 0.5f},                                   // side mask: 2 to the left, 3 to the right
        {0xF, 0x0, 0.0f, 0.0f},                                   // both taken
    };
    SampleBuffer* ch3 = SampleBufferAlloc(kFrames, 1);
    SampleBuffer* ch2 = SampleBufferAlloc(kFrames, 1);
    ASSERT_TRUE(ch2 != nullptr && ch3 != nullptr);
    // The extra buffers form a list in output order: the head receives output 2 and the linked one
    // output 3.
    ch2->link = ch3;
    for (const Case& c : cases) {
        Gainer p(0.0f); // silences the main pair: only the folded extras remain
        p.SetChannelCounts(2, 4);
        p.extra_buffers = ch2;
        p.extra_value[2] = 1.0f;
        p.extra_value[3] = 0.5f;
        p.output_mask = c.output_mask;
        p.side_mask = c.side_mask;
        Run(&p);
        EXPECT_FLOAT_EQ(channel.l[7], c.left) << c.output_mask << " " << c.side_mask;
        EXPECT_FLOAT_EQ(channel.r[7], c.right) << c.output_mask << " " << c.side_mask;
        EXPECT_EQ(ch3->data[7], 0.5f); // the extra output itself is kept for its taker
        EXPECT_TRUE(p.extra_written);
        // The test keeps ownership of the buffers, which the next case uses again, so each plug-in
        // lets go of them before it is destroyed.
        p.extra_buffers = nullptr;
    }
    SampleBufferChainFree(ch2);
}

// A plug-in that is skipped must not leave its last block in an extra output, or the channel
// taking that output would repeat it. The main pair passes through untouched.
TEST_F(ChainTest, BypassedOrOverloadedPluginsClearTheirExtraOutputs) {
    SampleBuffer* ch2 = SampleBufferAlloc(kFrames, 1);
    ASSERT_NE(ch2, nullptr);
    for (bool overloaded : {false, true}) {
        Gainer p(2.0f);
        p.SetChannelCounts(2, 3);
        p.extra_buffers = ch2;
        p.extra_value[2] = 1.0f;
        p.output_mask = 0x7;
        // This normal run fills the extra buffer with 1.0, so the zero found later can only come
        // from the skipped run. It also accounts for the single run counted below.
        Run(&p);
        ASSERT_EQ(ch2->data[0], 1.0f);
        AutomationNode event{nullptr, 10, {1, 5}};
        PluginQueueParameter(&p, &event);
        p.bypassed = !overloaded;
        ChainRunContext c = Context();
        c.overloaded = overloaded;
        const float before = channel.l[0];
        PluginChainRun(&p, channel.l.data(), channel.r.data(), 0, kFrames, c, consumed);
        EXPECT_EQ(p.runs, 1) << overloaded;
        EXPECT_EQ(channel.l[0], before);
        EXPECT_EQ(ch2->data[0], 0.0f);
        EXPECT_EQ(p.events_head, nullptr); // its events are still taken
        EXPECT_EQ(consumed.head, &event);
        // The node is local to this pass, so the list must forget it before it goes out of scope.
        consumed.head = nullptr;
        p.extra_buffers = nullptr;
    }
    SampleBufferChainFree(ch2);
}

} // namespace
} // namespace mizar::audio
