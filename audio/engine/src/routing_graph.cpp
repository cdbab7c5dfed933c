#include "audio/engine/routing_graph.h"

#include <algorithm>

#include "audio/engine/native_driver.h"

namespace mizar::audio {
namespace {

constexpr int kLastLane = kMixLanes - 1;

bool AnyNeed(const MixChannel& c) {
    return c.need[0] || c.need[1] || c.need[2] || c.need[3];
}

PluginInterface* ChainOf(const MixChannel& c) {
    return std::atomic_ref<PluginInterface* const>(c.chain).load(std::memory_order_acquire);
}

template <typename F> void ForEachPlugin(const MixChannel& c, F f) {
    for (PluginInterface* p = ChainOf(c); p != nullptr; p = p->chain_next)
        f(p);
}

MixChannel* SideChainSource(const PluginInterface* p) {
    return static_cast<MixChannel*>(const_cast<void*>(p->side_chain_source));
}

const PluginEngineObjects* EngineObjectsOf(PluginInterface* p) {
    const void* const* objects = p->SideInputChannels();
    return objects != nullptr ? static_cast<const PluginEngineObjects*>(objects[0]) : nullptr;
}

// The graph's channel behind an engine object of the driver: same kind, same number.
MixChannel* ChannelOfObject(const std::vector<MixChannel*>* list, const EngineChannel* object) {
    if (list == nullptr || object == nullptr) return nullptr;
    for (MixChannel* c : *list)
        if (c->number == object->id) return c;
    return nullptr;
}

bool FeedsRecordingTrack(const MixChannel& input) {
    return input.recording_track != nullptr && input.recording_track->armed;
}

void ClearMeter(MixChannel& c) {
    c.meter[0].store(0.0f, std::memory_order_relaxed);
    c.meter[1].store(0.0f, std::memory_order_relaxed);
}

} // namespace

int HighestNeed(const MixChannel& c) {
    for (int k = kLastLane; k >= 0; --k)
        if (c.need[k]) return k;
    return -1;
}

MixChannel* RoutingGraph::ChannelOfPlugin(const PluginInterface* plugin) const {
    for (MixChannel* c : all_) {
        bool found = false;
        ForEachPlugin(*c, [&](PluginInterface* p) { found = found || p == plugin; });
        if (found) return c;
    }
    return nullptr;
}

int32_t RoutingGraph::LaneNeedMarkDownstream(MixChannel* c, int32_t level, int32_t depth, int lane,
                                             const RoutingContext& context) {
    if (level >= 0) c->graph_level = std::max(c->graph_level, level);
    c->need[lane] = 1;
    int32_t highest = level;
    if (c->kind == kKindOutput || depth <= 0) return highest + 1;
    auto visit = [&](MixChannel* d) {
        if (d == nullptr || d == c) return;
        const int32_t next = level >= 0 ? level + 1 : -1;
        // Nothing new to say downstream of a channel already needed here at this level or later.
        if (d->need[lane] && (next < 0 || d->graph_level >= next)) {
            highest = std::max(highest, d->graph_level);
            return;
        }
        highest = std::max(highest, LaneNeedMarkDownstream(d, next, depth - 1, lane, context) - 1);
    };
    visit(c->destination[0].load(std::memory_order_relaxed));
    visit(c->destination[1].load(std::memory_order_relaxed));
    for (auto& s : c->send_destination)
        visit(s.load(std::memory_order_relaxed));
    for (auto& s : c->send_second)
        visit(s.load(std::memory_order_relaxed));
    for (auto& [from, to] : edges_)
        if (from == c) visit(to);
    if (c->panner.load(std::memory_order_relaxed) != nullptr)
        for (MixChannel* o : context.main_outputs)
            visit(o);
    return highest + 1;
}

void RoutingGraph::Build(const RoutingContext& context) {
    all_.clear();
    edges_.clear();
    for (const auto* list : context.kinds)
        if (list != nullptr)
            for (MixChannel* c : *list) {
                std::copy(c->need, c->need + kMixLanes, c->old_need);
                std::fill(c->need, c->need + kMixLanes, uint8_t(0));
                c->graph_level = 0;
                all_.push_back(c);
            }
    // Fixed edges first, so every walk sees them: side chains, bus feeds, shared signals,
    // paired channels and plug-in outputs taken by auxiliary channels.
    for (MixChannel* c : all_)
        c->plugin_reads = false;
    for (MixChannel* c : all_) {
        ForEachPlugin(*c, [&](PluginInterface* p) {
            if (MixChannel* source = SideChainSource(p)) {
                AddEdge(source, c);
                source->plugin_reads = true;
            }
            // The I/O helper's inputs are read by its channel, its outputs are added to by it.
            if (const PluginEngineObjects* o = EngineObjectsOf(p)) {
                for (const EngineChannel* in : o->input)
                    if (MixChannel* i = ChannelOfObject(context.kinds[0], in); i != nullptr && i != c) {
                        AddEdge(i, c);
                        i->plugin_reads = true;
                    }
                for (const EngineChannel* out : o->output)
                    if (MixChannel* x = ChannelOfObject(context.kinds[5], out); x != nullptr && x != c)
                        AddEdge(c, x);
            }
        });
        if (c->source_channel != nullptr) AddEdge(c->source_channel, c);
        if (c->kind == kKindAux && c->linked != nullptr && c->linked->kind == kKindBus) AddEdge(c->linked, c);
        if (c->kind == kKindAux && c->link_plugin != nullptr)
            if (MixChannel* owner = ChannelOfPlugin(c->link_plugin)) AddEdge(owner, c);
        if (MixChannel* p = c->partner.load(std::memory_order_relaxed)) AddEdge(p, c);
    }
    const PluginInterface* selected_plugin =
        context.selected_instrument != nullptr ? ChainOf(*context.selected_instrument) : nullptr;

    int32_t counter = 0;
    for (MixChannel* c : all_) {
        int wanted = 0;
        MixChannel* feed = c->linked;
        bool considered = true;
        switch (c->kind) {
        case kKindTrack:
            considered = c->active;
            if (!c->armed) feed = nullptr;
            // Varispeed follows the block's speed: such tracks are read on the block thread. So
            // is a stream that reads its file by itself: its two windows are sized by its owner
            // and need not cover how far the lanes run ahead. A scheduler's streams mix ahead.
            if (context.varispeed || (c->stream != nullptr && !c->stream->scheduled())) wanted = kLastLane;
            break;
        case kKindInput:
            considered = c->active;
            feed = nullptr;
            wanted = kLastLane;
            break;
        case kKindAux:
            considered = c->linked != nullptr || c->link_plugin != nullptr;
            if (c->link_plugin != nullptr) feed = nullptr;
            if (feed == nullptr && c->link_plugin != nullptr && c->link_plugin == selected_plugin)
                wanted = kLastLane;
            break;
        case kKindInstrument:
            // ReWire channels (from 64 on) play what their device renders in the block itself.
            considered = c->active && (ChainOf(*c) != nullptr || c->number >= kInstrumentChannels);
            if (c == context.selected_instrument || c->number >= kInstrumentChannels) wanted = kLastLane;
            feed = nullptr;
            break;
        case kKindOutput:
            // An output that played live keeps the last lane while the engine streams.
            if (AnyNeed(*c) && c->old_need[kLastLane] && context.streaming) c->need[kLastLane] = 1;
            considered = false;
            break;
        case kKindBus:
            considered = AnyNeed(*c);
            wanted = std::max(0, HighestNeed(*c));
            feed = nullptr;
            break;
        default:
            considered = false;
            break;
        }
        if (!considered) continue;
        ForEachPlugin(*c, [&](PluginInterface* p) {
            // A live side-chain source pulls the channel into the last lane.
            MixChannel* source = SideChainSource(p);
            if (source != nullptr && source->kind == kKindInput) {
                wanted = kLastLane;
                source->need[kLastLane] = 1;
            }
            if (const PluginEngineObjects* o = EngineObjectsOf(p))
                for (const EngineChannel* in : o->input)
                    if (MixChannel* i = ChannelOfObject(context.kinds[0], in)) {
                        wanted = kLastLane;
                        i->need[kLastLane] = 1;
                    }
            // The channels the routing uses as they stand: the main pair and the extra outputs
            // auxiliary channels take (with the next one when that channel is a pair).
            uint32_t mask = 3;
            if (const auto* auxes = context.kinds[3])
                for (MixChannel* a : *auxes)
                    if (a->link_plugin == p && a->link_output >= 2 && a->link_output < 31) {
                        mask |= 1u << a->link_output;
                        if (a->mode == kModePaired || a->source_channel != nullptr)
                            mask |= 2u << a->link_output;
                    }
            p->output_mask = mask;
        });
        if (feed != nullptr && feed->kind == kKindInput) {
            wanted = kLastLane;
            feed->need[kLastLane] = 1;
            if (c->mode == kModePaired || c->source_channel != nullptr)
                if (MixChannel* n = feed->partner.load(std::memory_order_relaxed)) n->need[kLastLane] = 1;
        }
        // A bus was given its level by what feeds it; its own walk only carries its needs on.
        if (c->kind == kKindBus)
            LaneNeedMarkDownstream(c, -1, context.depth, wanted, context);
        else
            counter = LaneNeedMarkDownstream(c, counter, context.depth, wanted, context);
    }
    // A channel that shares another's signal is needed wherever that one is, and the other way
    // round, so both are mixed by the same lane.
    for (MixChannel* c : all_)
        if (MixChannel* s = c->source_channel)
            for (int k = 0; k < kMixLanes; ++k)
                c->need[k] = s->need[k] = uint8_t(c->need[k] | s->need[k]);
    std::stable_sort(all_.begin(), all_.end(), [](const MixChannel* a, const MixChannel* b) {
        return a->graph_level < b->graph_level;
    });
}

bool RoutingGraph::FillPass(RouteSet& set, int s, bool first, const RoutingContext& context) {
    for (auto& lane : set.lanes)
        lane.clear();
    set.active.clear();
    for (MixChannel* c : all_) {
        RouteEntry& e = c->route[s];
        if (first) e.delay = 0;
        const int lane = HighestNeed(*c);
        if (lane < 0) {
            e.active = false;
            e.lane = 0;
            ClearMeter(*c);
            continue;
        }
        e.active = true;
        e.lane = int8_t(lane);
        set.active.push_back(c);
        const bool idle_input =
            c->kind == kKindInput && !c->active && !c->plugin_reads && !FeedsRecordingTrack(*c);
        const bool idle_bus = c->kind == kKindBus && !c->active;
        if (idle_input || idle_bus) {
            e.order = -1;
            ClearMeter(*c);
            continue;
        }
        e.order = int32_t(set.lanes[lane].size());
        set.lanes[lane].push_back(c);
    }
    if (!first) return false;
    // A send from a bus or auxiliary channel into a channel of a lower level arrives one
    // transfer late. Only the last lane mixes such a loop: an earlier lane would already have
    // passed on the stretch the late part belongs to.
    bool moved = false;
    for (MixChannel* c : set.active) {
        if (c->kind != kKindBus && c->kind != kKindAux) continue;
        for (int i = 0; i < 2 * kSendSlots; ++i) {
            MixChannel* d = (i < kSendSlots ? c->send_destination[i] : c->send_second[i - kSendSlots])
                                .load(std::memory_order_relaxed);
            if (d == nullptr || !d->route[s].active || d->graph_level >= c->graph_level) continue;
            c->route[s].delay = context.last_transfer;
            if (c->route[s].lane != kLastLane || d->route[s].lane != kLastLane) {
                LaneNeedMarkDownstream(c, -1, context.depth, kLastLane, context);
                LaneNeedMarkDownstream(d, -1, context.depth, kLastLane, context);
                moved = true;
            }
        }
    }
    return moved;
}

void RoutingGraph::Fill(RouteSet& set, int s, const RoutingContext& context) {
    if (FillPass(set, s, true, context)) FillPass(set, s, false, context);
}

} // namespace mizar::audio
