// The routing rebuild: graph levels, lane needs and the route sets they fill.
#include <gtest/gtest.h>

#include <vector>

#include "audio/engine/mix_graph.h"

namespace mizar::audio {
namespace {

constexpr int32_t kBlock = 1024;

class Pass final : public PluginInterface {
public:
    void Process(float* const*, float* const*, int32_t, int32_t, void*, int32_t) noexcept override {}
};

int LaneOf(const MixGraph& g, const MixChannel* c) {
    const RouteSet& s = g.Set(g.CurrentSet());
    for (int k = 0; k < kMixLanes; ++k)
        for (const MixChannel* x : s.lanes[k])
            if (x == c) return k;
    return -1;
}

TEST(Routing, RebuildingTwiceWithoutABlockSwapsTwiceAndLeavesTheFirstSetCurrent) {
    MixGraph g;
    ASSERT_TRUE(g.Prepare(kBlock, 44100, 10, 2, 2));
    const int first = g.CurrentSet();
    ASSERT_TRUE(g.RoutingRebuild());
    EXPECT_EQ(g.CurrentSet(), 1 - first);
    ASSERT_TRUE(g.RoutingRebuild());
    EXPECT_EQ(g.CurrentSet(), first);
}

TEST(Routing, AChainFromALiveInputGetsLevelsInOrderAndAllOfItGoesToTheLastLane) {
    MixGraph g;
    ASSERT_TRUE(g.Prepare(kBlock, 44100, 10, 2, 4));
    ASSERT_TRUE(g.PrepareInputs(1, kFormatFloat, 0));
    std::vector<float> src(kBlock);
    MixChannel* track = g.AddTrack(0, src.data(), nullptr, kBlock, 44100);
    MixChannel* other = g.AddTrack(1, src.data(), nullptr, kBlock, 44100); // no live feed
    MixChannel* in = g.Input(0);
    track->linked = in;
    track->armed = true;
    in->recording_track = track;
    g.SetRoute(track, 3); // number 3 with two outputs: bus 1
    g.SetRoute(other, -1);
    ASSERT_TRUE(g.RoutingRebuild());
    EXPECT_EQ(in->graph_level, 0);
    EXPECT_EQ(track->graph_level, 1);
    EXPECT_EQ(g.Bus(1)->graph_level, 2);
    EXPECT_EQ(g.Output(0)->graph_level, 3);
    EXPECT_EQ(g.Output(1)->graph_level, 3);
    for (MixChannel* c : {in, track, g.Bus(1), g.Output(0), g.Output(1)})
        EXPECT_EQ(LaneOf(g, c), 3) << c->kind << "/" << c->number;
    EXPECT_EQ(LaneOf(g, other), 0);
    // The lane lists run in level order.
    const auto& last = g.Set(g.CurrentSet()).lanes[3];
    for (size_t i = 1; i < last.size(); ++i)
        EXPECT_LE(last[i - 1]->graph_level, last[i]->graph_level);
    // A bus nobody feeds is needed nowhere: inactive in the set.
    EXPECT_FALSE(g.Bus(2)->route[g.CurrentSet()].active);
    // Disarmed, the input no longer feeds the track: the track mixes ahead again.
    track->armed = false;
    ASSERT_TRUE(g.RoutingRebuild());
    EXPECT_EQ(LaneOf(g, track), 0);
    EXPECT_EQ(LaneOf(g, in), 3);
}

TEST(Routing, ASideChainFromAnInputForcesTheLastLane) {
    MixGraph g;
    ASSERT_TRUE(g.Prepare(kBlock, 44100, 10, 2, 2));
    ASSERT_TRUE(g.PrepareInputs(2, kFormatFloat, 0));
    std::vector<float> src(kBlock);
    MixChannel* t = g.AddTrack(0, src.data(), nullptr, kBlock, 44100);
    MixChannel* u = g.AddTrack(1, src.data(), nullptr, kBlock, 44100);
    Pass keyed, by_track;
    keyed.side_chain_source = g.Input(1);
    by_track.side_chain_source = u; // a track keys it: no live signal involved
    ASSERT_TRUE(g.ChainInsert(t, &keyed, 0));
    ASSERT_TRUE(g.RoutingRebuild());
    EXPECT_EQ(LaneOf(g, t), 3);
    EXPECT_EQ(LaneOf(g, g.Input(1)), 3);
    ASSERT_TRUE(g.ChainRemove(t, &keyed));
    ASSERT_TRUE(g.ChainInsert(t, &by_track, 0));
    ASSERT_TRUE(g.RoutingRebuild());
    EXPECT_EQ(LaneOf(g, t), 0);
    EXPECT_GT(t->graph_level, u->graph_level); // the key source mixes first
}

TEST(Routing, ASendBackIntoAnEarlierBusArrivesOneTransferLateInTheLastLane) {
    MixGraph g;
    ASSERT_TRUE(g.Prepare(kBlock, 44100, 10, 2, 2));
    std::vector<float> src(kBlock);
    MixChannel* t = g.AddTrack(0, src.data(), nullptr, kBlock, 44100);
    g.SetRoute(t, 2);                                  // bus 0
    g.SetRoute(g.Bus(0), 3);                           // bus 1
    ASSERT_TRUE(g.SetSendRoute(g.Bus(1), 0, 2, true)); // back into bus 0
    ASSERT_TRUE(g.RoutingRebuild());
    const int s = g.CurrentSet();
    EXPECT_LT(g.Bus(0)->graph_level, g.Bus(1)->graph_level);
    EXPECT_EQ(g.Bus(1)->route[s].delay, kBlock);
    EXPECT_EQ(LaneOf(g, g.Bus(0)), 3);
    EXPECT_EQ(LaneOf(g, g.Bus(1)), 3);
    EXPECT_EQ(LaneOf(g, t), 0); // what feeds the loop still mixes ahead
}

TEST(Routing, SharedSourcesPairsAndAuxFeedsOrderTheChannelsTheyRead) {
    MixGraph g;
    ASSERT_TRUE(g.Prepare(kBlock, 44100, 10, 2, 2));
    std::vector<float> src(kBlock);
    MixChannel* a = g.AddTrack(0, src.data(), nullptr, kBlock, 44100);
    MixChannel* b = g.AddTrack(1, src.data(), nullptr, kBlock, 44100);
    MixChannel* c = g.AddTrack(2, src.data(), nullptr, kBlock, 44100);
    ASSERT_TRUE(g.SetSource(a, c));         // a plays c's signal
    ASSERT_TRUE(g.SetMode(b, kModePaired)); // b's second side is track 2
    MixChannel* aux = g.MakeChannel(kKindAux, 1);
    ASSERT_NE(aux, nullptr);
    EXPECT_EQ(g.MakeChannel(kKindAux, kAuxChannels), nullptr);
    g.SetRoute(c, 2); // bus 0
    ASSERT_TRUE(g.LinkAux(aux, g.Bus(0), nullptr, -1));
    g.SetRoute(aux, 0, 1);
    ASSERT_TRUE(g.RoutingRebuild());
    EXPECT_GT(a->graph_level, c->graph_level);
    EXPECT_GT(b->graph_level, c->graph_level);
    EXPECT_GT(aux->graph_level, g.Bus(0)->graph_level);
    EXPECT_EQ(b->partner.load(), c);
    EXPECT_EQ(LaneOf(g, aux), 0);
}

TEST(Routing, ASharedSourceAndAPairedSecondSideSoundThroughTheChannelsThatTakeThem) {
    MixGraph g;
    ASSERT_TRUE(g.Prepare(kBlock, 44100, 10, 2, 2));
    std::vector<float> silent(8 * kBlock, 0.0f), own(8 * kBlock, 0.125f), shared(8 * kBlock, 0.3f);
    MixChannel* a = g.AddTrack(0, silent.data(), nullptr, int64_t(silent.size()), 44100);
    MixChannel* b = g.AddTrack(1, own.data(), nullptr, int64_t(own.size()), 44100);
    MixChannel* c = g.AddTrack(2, shared.data(), nullptr, int64_t(shared.size()), 44100);
    ASSERT_TRUE(g.SetSource(a, c));
    ASSERT_TRUE(g.SetMode(b, kModePaired));
    g.SetRoute(a, 0, 0);
    g.SetRoute(b, 1, 1);
    g.SetRoute(c, -1);
    ASSERT_TRUE(g.RoutingRebuild());
    std::vector<float> left(kBlock), right(kBlock);
    void* outs[2] = {left.data(), right.data()};
    EngineBufferSet set;
    set.frames = kBlock;
    set.output_count = 2;
    set.outputs = outs;
    g.Process(set);
    EXPECT_FLOAT_EQ(left[3], 0.3f); // a plays c
    // b's own signal is its first side, track 2 its second; output 1 takes the first side of
    // a mono route pair.
    EXPECT_FLOAT_EQ(right[3], 0.125f);
    EXPECT_EQ(b->partner.load(), c);
    g.SetRoute(b, 2); // bus 0 takes both sides
    g.SetRoute(g.Bus(0), 1, 0);
    ASSERT_TRUE(g.RoutingRebuild());
    for (int i = 0; i < 6; ++i)
        g.Process(set); // past what the lanes had mixed ahead
    EXPECT_FLOAT_EQ(right[3], 0.125f);
    EXPECT_FLOAT_EQ(left[3], 0.3f + 0.3f);
}

} // namespace
} // namespace mizar::audio
