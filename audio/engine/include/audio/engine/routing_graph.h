#pragma once
// The routing rebuild's graph build and route set fill. The build gives every channel a graph
// level (a channel is mixed after everything that feeds it) and the lanes it is needed in (an
// input or anything fed live needs the last lane, which runs on the block thread); the fill
// turns that into four lane lists per route set, each in level order. GUI thread only; it may
// allocate.
#include <atomic>
#include <utility>
#include <vector>

#include "audio/engine/mix_channel.h"

namespace mizar::audio {

struct RouteSet {
    std::vector<MixChannel*> lanes[kMixLanes];
    std::vector<MixChannel*> active;
    MixChannel* main_outputs[kSurroundOutputs] = {}; // what surround panners spread over
    // Raised by the block and by every lane while it reads the set: a set in use is never
    // refilled.
    std::atomic<int32_t> busy{0};
};

struct RoutingContext {
    // Channel lists in visit order: inputs, audio tracks, instrument channels, auxiliary
    // channels, buses, outputs. Null entries are skipped.
    const std::vector<MixChannel*>* kinds[6] = {};
    MixChannel* main_outputs[kSurroundOutputs] = {};
    MixChannel* selected_instrument = nullptr;
    bool streaming = false;
    bool varispeed = false;
    int32_t depth = 0;         // how many steps a downstream walk may take
    int32_t last_transfer = 0; // the last lane's transfer size (the delay of a late send)
};

class RoutingGraph {
public:
    // Levels and lane needs of every channel; the channel list re-ordered by level.
    void Build(const RoutingContext& context);
    // Fills route set `s` (0 or 1) from the last build; a second pass follows when late sends
    // moved channels to the last lane.
    void Fill(RouteSet& set, int s, const RoutingContext& context);
    const std::vector<MixChannel*>& channels() const { return all_; }

    // Marks `channel` and everything downstream of it as needed in `lane`; a level of 0 or more
    // also raises their graph levels (level + 1 per step). Answers the next free level.
    int32_t LaneNeedMarkDownstream(MixChannel* channel, int32_t level, int32_t depth, int lane,
                                   const RoutingContext& context);

private:
    void AddEdge(MixChannel* from, MixChannel* to) { edges_.emplace_back(from, to); }
    bool FillPass(RouteSet& set, int s, bool first, const RoutingContext& context);
    MixChannel* ChannelOfPlugin(const PluginInterface* plugin) const;
    std::vector<MixChannel*> all_;
    std::vector<std::pair<MixChannel*, MixChannel*>> edges_; // extra edges: side chains, feeds, shares
};

// The highest lane whose need is set, or -1.
int HighestNeed(const MixChannel& c);

} // namespace mizar::audio
