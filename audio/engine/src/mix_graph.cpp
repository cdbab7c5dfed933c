#include "audio/engine/mix_graph.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "audio/engine/block_hooks.h"
#include "audio/engine/engine_workers.h"
#include "audio/engine/midi_link.h"
#include "audio/engine/plugin_host_services.h"
#include "audio/engine/rewire_link.h"
#include "platform/core/clock.h"

namespace mizar::audio {

// The deferred task of one lane of one graph. The records live as long as the program, so a
// task that a stalled deferred-task thread still holds when its graph is gone finds no owner
// and does nothing, instead of reaching freed memory.
struct LaneTaskSlot {
    DeferredTask task;
    std::atomic<MixGraph*> owner{nullptr};
    std::atomic<int> queued{0};  // in the deferred ring
    std::atomic<int> running{0}; // inside its routine
    int lane = 0;
    bool claimed = false; // under the table's mutex
};

namespace {

constexpr int kBusCapacity = 64;
constexpr int kTrackCapacity = 1024;
constexpr int kInputCapacity = 96;
constexpr int kLaneTaskSlots = 3 * 64;
constexpr int kPannerCapacity = 256;
constexpr size_t kRetiredSetsMax = 4096;
constexpr int kLastLane = kMixLanes - 1;
// Peaks summed over a disk-buffer turn at or below this are silence.
constexpr float kSilenceLevel = 1.0f / 4096.0f;
// Without a driver an output without data is cleared for this many blocks.
constexpr int32_t kDefaultSilenceReload = 2;

struct LaneTaskTable {
    std::mutex mutex;
    LaneTaskSlot slots[kLaneTaskSlots];
};
LaneTaskTable& LaneTasks() {
    static LaneTaskTable table;
    return table;
}

void Zero(float* p, int32_t n) {
    std::fill(p, p + n, 0.0f);
}

} // namespace

void VolumePanPair(int32_t v, int32_t p, int32_t* left, int32_t* right) {
    if (p > 64) {
        *left = (127 - p) * v / 64;
        *right = v;
    } else if (p < 64) {
        *left = v;
        *right = v * p / 64;
    } else {
        *left = *right = v;
    }
}

void MixGraph::SetRoute(MixChannel* c, int32_t first, int32_t second) {
    if (second < 0) second = first;
    auto target = [&](int32_t n) -> MixChannel* {
        if (n < 0) return nullptr;
        return n < int32_t(outputs_.size()) ? Output(n) : Bus(n - int32_t(outputs_.size()));
    };
    c->destination[0] = target(first);
    c->destination[1] = target(second);
}

bool MixGraph::SetSendRoute(MixChannel* c, int slot, int32_t n, bool outputs_addressable, int32_t second) {
    if (slot < 0 || slot >= kSendSlots) return false;
    const int32_t outs = int32_t(outputs_.size());
    auto target = [&](int32_t to) -> MixChannel* {
        if (to < 0) return nullptr;
        return outputs_addressable && to < outs ? Output(to) : Bus(outputs_addressable ? to - outs : to);
    };
    MixChannel* d = target(n);
    MixChannel* right = second != n && d != nullptr ? target(second) : nullptr;
    c->send_second[slot] = right != d ? right : nullptr;
    c->send_destination[slot] = d;
    // The gains are cleared and the slot starts without a ramp; under running blocks the block
    // does it at its start, so the slot is never written by two threads.
    if (running_.load(std::memory_order_acquire)) {
        c->level_restarts.fetch_or(1u << slot, std::memory_order_relaxed);
        RequestLevel(c, slot, 0, 0);
    } else {
        GainSlotSet(c->sends[slot], 0, 0);
        c->sends[slot].last[0] = c->sends[slot].last[1] = -1.0;
    }
    return d != nullptr || n < 0;
}

namespace {
constexpr int kOwnLevelBit = kSendSlots;
uint64_t PackPair(int32_t left, int32_t right) {
    return (uint64_t(uint32_t(left)) << 32) | uint32_t(right);
}
} // namespace

bool MixGraph::RequestLevel(MixChannel* c, int slot, int32_t left, int32_t right) {
    if (c == nullptr || slot < -1 || slot >= kSendSlots) return false;
    const int bit = slot < 0 ? kOwnLevelBit : slot;
    if (!running_.load(std::memory_order_acquire)) {
        GainSlotSet(slot < 0 ? c->level : c->sends[slot], left, right);
        return true;
    }
    c->requested[bit].store(PackPair(left, right), std::memory_order_relaxed);
    c->level_requests.fetch_or(1u << bit, std::memory_order_release);
    return true;
}

void MixGraph::ApplyLevelRequests(MixChannel& c) noexcept {
    uint32_t mask = c.level_requests.exchange(0, std::memory_order_acquire);
    if (mask == 0) return;
    // Only the restarts of requests taken now: a later request's mark waits for its request.
    const uint32_t restarts = c.level_restarts.fetch_and(~mask, std::memory_order_relaxed) & mask;
    while (mask != 0) {
        const int bit = __builtin_ctz(mask);
        mask &= mask - 1;
        const uint64_t v = c.requested[bit].load(std::memory_order_relaxed);
        GainSlot& slot = bit == kOwnLevelBit ? c.level : c.sends[bit];
        GainSlotSet(slot, int32_t(uint32_t(v >> 32)), int32_t(uint32_t(v)));
        if (restarts & (1u << bit)) slot.last[0] = slot.last[1] = -1.0;
    }
}

bool MixGraph::RemoveTrack(MixChannel* c) {
    for (auto it = tracks_.begin(); it != tracks_.end(); ++it)
        if (*it == c) {
            c->active = false;
            if (c->linked != nullptr && c->linked->recording_track == c) c->linked->recording_track = nullptr;
            tracks_.erase(it);
            for (auto& o : owned_) {
                if (o->source_channel == c) o->source_channel = nullptr;
                for (PluginInterface* p = o->chain; p != nullptr; p = p->chain_next)
                    if (p->side_chain_source == c) {
                        p->side_chain_source = nullptr;
                        p->side_chain[0] = p->side_chain[1] = nullptr;
                    }
            }
            // Both sets are refilled without it, each only once nobody read it: from then on
            // nothing reaches the channel. When a set stays busy it is kept until Prepare.
            const bool refilled = RoutingRebuild() && RoutingRebuild();
            if (refilled)
                for (auto o = owned_.begin(); o != owned_.end(); ++o)
                    if (o->get() == c) {
                        owned_.erase(o);
                        break;
                    }
            return true;
        }
    return false;
}

bool MixGraph::ChainInsert(MixChannel* c, PluginInterface* plugin, int32_t position) {
    if (c == nullptr || plugin == nullptr) return false;
    PluginInterface** at = &c->chain;
    for (int32_t i = 0; i < position && *at != nullptr; ++i)
        at = &(*at)->chain_next;
    plugin->chain_next = *at;
    // Published with release: the plug-in is complete before a block can reach it.
    std::atomic_ref<PluginInterface*>(*at).store(plugin, std::memory_order_release);
    return true;
}

bool MixGraph::ChainRemove(MixChannel* c, PluginInterface* plugin) {
    if (c == nullptr || plugin == nullptr) return false;
    for (PluginInterface** at = &c->chain; *at != nullptr; at = &(*at)->chain_next)
        if (*at == plugin) {
            std::atomic_ref<PluginInterface*>(*at).store(plugin->chain_next, std::memory_order_release);
            // Aux channels fed by the plug-in's outputs let go of it before it can be deleted.
            for (MixChannel* a : auxes_)
                if (a != nullptr && a->link_plugin == plugin) LinkAux(a, nullptr, nullptr, -1);
            // A block running now may still be inside the plug-in: two swaps wait it out.
            const bool left = RoutingRebuild() && RoutingRebuild();
            if (left) plugin->chain_next = nullptr;
            return left;
        }
    return false;
}

void MeterRingRecord(MeterRing& ring, int64_t position, int32_t segment, float left, float right) noexcept {
    const uint32_t w = ring.write.load(std::memory_order_relaxed);
    MeterEntry* e = &ring.entries[w % kMeterEntries];
    if (ring.open && position - e->position.load(std::memory_order_relaxed) >= segment &&
        w + 1 - ring.read.load(std::memory_order_acquire) < uint32_t(kMeterEntries)) {
        ring.write.store(w + 1, std::memory_order_release);
        ring.open = false;
        e = &ring.entries[(w + 1) % kMeterEntries];
    }
    if (!ring.open) {
        e->position.store(position, std::memory_order_relaxed);
        e->left.store(0.0f, std::memory_order_relaxed);
        e->right.store(0.0f, std::memory_order_relaxed);
        ring.open = true;
    }
    if (left > e->left.load(std::memory_order_relaxed)) e->left.store(left, std::memory_order_relaxed);
    if (right > e->right.load(std::memory_order_relaxed)) e->right.store(right, std::memory_order_relaxed);
}

bool MeterRingTake(MeterRing& ring, int64_t now, float* left, float* right) noexcept {
    uint32_t r = ring.read.load(std::memory_order_relaxed);
    const uint32_t w = ring.write.load(std::memory_order_acquire);
    bool any = false;
    float l = 0.0f, rr = 0.0f;
    for (; r != w; ++r) {
        const MeterEntry& e = ring.entries[r % kMeterEntries];
        if (e.position.load(std::memory_order_relaxed) > now) break;
        l = std::max(l, e.left.load(std::memory_order_relaxed));
        rr = std::max(rr, e.right.load(std::memory_order_relaxed));
        any = true;
    }
    ring.read.store(r, std::memory_order_release);
    *left = l;
    *right = rr;
    return any;
}

void MeterRingClear(MeterRing& ring) noexcept {
    ring.read.store(ring.write.load(std::memory_order_relaxed), std::memory_order_release);
    ring.open = false;
}

MixGraph::~MixGraph() {
    Halt();
    LanesWaitIdle();
    ReleaseTasks();
    AudioClickLetGo(this);
}

void MixGraph::Halt() {
    halted_.store(true, std::memory_order_seq_cst);
    auto inside = [this] {
        if (in_block_.load(std::memory_order_seq_cst) != 0) return true;
        for (const Lane& l : lanes_)
            if (l.busy.load(std::memory_order_seq_cst) != 0) return true;
        return false;
    };
    const uint32_t start = platform::TickCount();
    while (inside() && !platform::TicksElapsed(start, platform::TickCount(), 1000))
        platform::SleepMilliseconds(1);
    // Nobody inside: the speaker sets replaced before now are no longer read.
    if (!inside()) retired_sets_.clear();
}

void MixGraph::PrimeInstrument(MixChannel* c) {
    if (c == nullptr || !c->queues) return;
    Halt();
    InstrumentChannelPrime(&c->queues[0], &c->queues[1], c->chain);
    Zero(c->buffer[0], ring_);
    Zero(c->buffer[1], ring_);
    Resume();
}

void MixGraph::ReleaseTasks() {
    for (Lane& l : lanes_) {
        LaneTaskSlot* slot = l.task;
        if (slot == nullptr) continue;
        slot->owner.store(nullptr, std::memory_order_seq_cst);
        const uint32_t start = platform::TickCount();
        while (slot->running.load(std::memory_order_seq_cst) != 0 &&
               !platform::TicksElapsed(start, platform::TickCount(), 5000))
            platform::SleepMilliseconds(1);
        std::lock_guard<std::mutex> lock(LaneTasks().mutex);
        slot->claimed = false;
        l.task = nullptr;
    }
}

MixChannel* MixGraph::Make(ChannelKind kind, int16_t number) {
    auto c = std::make_unique<MixChannel>();
    c->kind = kind;
    c->number = number;
    for (int side = 0; side < 2; ++side) {
        c->storage[side] = std::make_unique<float[]>(size_t(ring_) + kSampleBufferSlack / 4);
        c->buffer[side] = c->storage[side].get();
    }
    GainSlotSet(c->level, kUnityFader, kUnityFader);
    ResetSilence(*c);
    if (kind == kKindInstrument) {
        c->queues = std::make_unique<InstrumentQueue[]>(2);
        InstrumentQueueInit(c->queues[0]);
        InstrumentQueueInit(c->queues[1]);
    }
    owned_.push_back(std::move(c));
    return owned_.back().get();
}

bool MixGraph::Prepare(int32_t block_frames, int32_t rate, int32_t ramp_ms, int32_t outputs, int32_t buses) {
    if (block_frames <= 0 || rate <= 0 || outputs < 0 || buses < 0 || buses > kBusCapacity) return false;
    // Nothing may mix while the channels are replaced: lanes still marked stay idle.
    Halt();
    LanesWaitIdle();
    {
        std::lock_guard<std::mutex> lock(LaneTasks().mutex);
        for (int k = 0; k < kLastLane; ++k) {
            if (lanes_[k].task != nullptr) continue;
            for (LaneTaskSlot& slot : LaneTasks().slots)
                if (!slot.claimed && slot.queued.load() == 0 && slot.running.load() == 0) {
                    slot.claimed = true;
                    slot.lane = k;
                    slot.task.routine = &MixGraph::LaneTaskRun;
                    slot.task.argument = reinterpret_cast<intptr_t>(&slot);
                    slot.owner.store(this);
                    lanes_[k].task = &slot;
                    break;
                }
        }
    }
    block_ = block_frames;
    rate_ = rate;
    click_.assign(size_t(block_frames), 0.0f);
    silence_.assign(size_t(block_frames), 0.0f);
    ClickSounds(); // made here, not by the first block that clicks
    ramp_ms_ = ramp_ms;
    ramp_ = GainRampLength(ramp_ms, rate);
    segment_ = std::max(kMeterSegmentMin, block_frames);
    int32_t sizes[4] = {};
    EngineBufferSizes(block_frames, sizes, &ring_, false, 0);
    sizes[3] = block_frames;
    running_.store(false, std::memory_order_release);
    for (RouteSet& s : sets_) {
        for (auto& l : s.lanes)
            l.clear();
        s.active.clear();
        std::fill(s.main_outputs, s.main_outputs + kSurroundOutputs, nullptr);
    }
    master_ = nullptr;
    inputs_.clear();
    tracks_.clear();
    instruments_.clear();
    auxes_.clear();
    buses_.clear();
    outputs_.clear();
    owned_.clear();
    storage_.clear();
    selected_ = nullptr;
    for (int k = 0; k < kMixLanes; ++k) {
        Lane& l = lanes_[k];
        l.transfer = sizes[k];
        for (float*& w : l.work) {
            storage_.push_back(std::make_unique<float[]>(size_t(std::max(sizes[0], block_frames))));
            w = storage_.back().get();
        }
        l.sums.clear();
        l.sums.reserve(kBusCapacity);
        l.consumed = {};
    }
    int64_t lead[kLastLane] = {};
    PremixAmounts(lead);
    for (int i = 0; i < outputs; ++i)
        outputs_.push_back(Make(kKindOutput, int16_t(i)));
    // The master only scales the outputs: it is in no lane.
    master_ = Make(kKindMaster, 0);
    for (auto& g : master_gain_)
        g.store(1.0f, std::memory_order_relaxed);
    for (int i = 0; i < buses; ++i) {
        buses_.push_back(Make(kKindBus, int16_t(i)));
        buses_.back()->destination[0] = Output(0);
        buses_.back()->destination[1] = Output(outputs > 1 ? 1 : 0);
    }
    tracks_.reserve(kTrackCapacity);
    const size_t most = size_t(kTrackCapacity + kBusCapacity + outputs + 2 * kAuxChannels + kInputCapacity);
    for (RouteSet& s : sets_) {
        s.active.reserve(most);
        for (auto& l : s.lanes)
            l.reserve(most);
    }
    width_ = 4;
    writer_ = SampleOutputConverter(kFormatFloat, 0);
    overload_posted_ = false;
    play_started_ = false;
    deferred_ = false;
    reset_pending_.store(true, std::memory_order_release);
    Resume();
    return RoutingRebuild();
}

bool MixGraph::PrepareInputs(int32_t count, int32_t format, int32_t big_endian) {
    if (block_ == 0 || count < 0) return false;
    inputs_.clear();
    reader_ = SampleInputConverter(format, big_endian);
    in_width_ = format < 0 ? -format : format;
    for (int32_t i = 0; i < count; ++i)
        inputs_.push_back(Make(kKindInput, int16_t(i)));
    return RoutingRebuild();
}

MixChannel* MixGraph::AddTrack(int16_t number, const float* left, const float* right, int64_t frames,
                               int32_t rate) {
    if (block_ == 0 || tracks_.size() >= size_t(kTrackCapacity)) return nullptr;
    MixChannel* c = Make(kKindTrack, number);
    c->source[0] = left;
    c->source[1] = right;
    c->source_frames = frames;
    c->source_rate = rate;
    c->destination[0] = Output(0);
    c->destination[1] = Output(outputs_.size() > 1 ? 1 : 0);
    // Tracks mix in ascending number order.
    auto at = std::upper_bound(tracks_.begin(), tracks_.end(), number,
                               [](int16_t n, const MixChannel* t) { return n < t->number; });
    tracks_.insert(at, c);
    return c;
}

MixChannel* MixGraph::AddStreamTrack(int16_t number, TrackStream* stream) {
    if (stream == nullptr || stream->rate() <= 0) return nullptr;
    MixChannel* c = AddTrack(number, nullptr, nullptr, 0, stream->rate());
    if (c == nullptr) return nullptr;
    c->stream = stream;
    SizeStreamPending(*c);
    return c;
}

void MixGraph::SizeStreamPending(MixChannel& c) {
    // Enough for one block's inputs at the ratio, a rate offset of up to an octave up and the
    // resampler's history: a stream plays resampled when its rate differs or the rate is offset.
    c.pending_capacity = int32_t(int64_t(block_) * c.stream->rate() * kStreamSpeedMost / rate_) + 16;
    c.pending_count = 0;
    for (int side = 0; side < 2; ++side) {
        c.storage[2 + side] = std::make_unique<float[]>(size_t(c.pending_capacity));
        c.pending[side] = c.storage[2 + side].get();
    }
}

void MixGraph::SetRate(int32_t rate) {
    if (rate <= 0 || rate == rate_ || block_ <= 0) return;
    Hold hold(*this);
    rate_ = rate;
    ramp_ = GainRampLength(ramp_ms_, rate);
    for (MixChannel* c : tracks_) {
        if (c->stream == nullptr) continue;
        // A scheduled stream's windows are engine samples: played at another rate than the
        // mix's, every region would sound early or late by the ratio, and resampled.
        c->stream->SetScheduledRate(rate);
        c->source_rate = c->stream->rate();
        SizeStreamPending(*c);
        c->varispeed_read = INT64_MIN;
        c->stream_resampled = false;
    }
    // Every plug-in of every chain, the instruments' too: designed for the old rate, an EQ would
    // shift its bands and a delay its times by the ratio. The hold keeps the blocks off them.
    for (auto& c : owned_)
        for (PluginInterface* p = c->chain; p != nullptr; p = p->chain_next)
            p->SetSampleRate(rate);
}

MixChannel* MixGraph::Find(int kind, int n) {
    switch (kind) {
    case kKindTrack:
        return Track(n);
    case kKindInput:
        return Input(n);
    case kKindAux:
        return Aux(n);
    case kKindInstrument:
        return Instrument(n);
    case kKindOutput:
        return Output(n);
    case kKindBus:
        return Bus(n);
    case kKindMaster:
        return n == 0 ? master_ : nullptr;
    default:
        return nullptr;
    }
}

MixChannel* MixGraph::MakeChannel(int kind, int n) {
    if (kind == kKindMaster) return Find(kind, n);
    if (block_ == 0 || n < 0) return nullptr;
    std::vector<MixChannel*>* list = nullptr;
    if (kind == kKindAux && n < kAuxChannels) list = &auxes_;
    if (kind == kKindInstrument && n < kInstrumentChannels + rewire_count_) list = &instruments_;
    if (list == nullptr) return nullptr;
    while (int(list->size()) <= n) {
        MixChannel* c = Make(ChannelKind(kind), int16_t(list->size()));
        if (kind == kKindInstrument) {
            c->destination[0] = Output(0);
            c->destination[1] = Output(outputs_.size() > 1 ? 1 : 0);
        }
        list->push_back(c);
    }
    return (*list)[size_t(n)];
}

void MixGraph::SetReWireChannels(EngineChannel* first, int32_t count) {
    rewire_first_ = count > 0 ? first : nullptr;
    rewire_count_ = first != nullptr ? std::max(count, 0) : 0;
}

bool MixGraph::SetMode(MixChannel* c, int8_t mode) {
    if (c == nullptr || mode < kModeNormal || mode > kModeSecondOnly) return false;
    c->mode = mode;
    return true;
}

bool MixGraph::SetSource(MixChannel* c, MixChannel* source) {
    if (c == nullptr || source == c || (source != nullptr && source->kind != c->kind)) return false;
    // Auxiliary channels keep their own signal.
    if (c->kind == kKindAux) source = nullptr;
    c->source_channel = source;
    return true;
}

bool MixGraph::LinkAux(MixChannel* aux, MixChannel* bus, PluginInterface* plugin, int32_t output) {
    if (aux == nullptr || aux->kind != kKindAux) return false;
    aux->linked = plugin == nullptr ? bus : nullptr;
    aux->link_plugin = plugin;
    aux->link_output = plugin != nullptr ? output : -1;
    return true;
}

SurroundPanner* MixGraph::Panner(int32_t value) {
    if (value <= 0 || value > kPannerCapacity) return nullptr;
    while (int32_t(panners_.size()) < value)
        panners_.push_back(std::make_unique<SurroundPanner>());
    return panners_[size_t(value - 1)].get();
}

bool MixGraph::SetPanner(MixChannel* c, int32_t value) {
    if (c == nullptr) return false;
    const SurroundPanner* p = value != 0 ? Panner(value) : nullptr;
    if (p != nullptr && c->speaker_set) p = c->speaker_set.get();
    if (value != 0 && p == nullptr) return false;
    const bool changed = c->panner.load(std::memory_order_relaxed) != p;
    c->panner_value = value;
    if (changed) std::fill(c->surround_last, c->surround_last + kSurroundOutputs, -1.0);
    c->panner.store(p, std::memory_order_release);
    return changed;
}

bool MixGraph::PublishSpeakerGains(MixChannel* c, const float gains[kSurroundOutputs]) {
    if (c == nullptr) return false;
    auto set = std::make_unique<SurroundPanner>();
    std::copy(gains, gains + kSurroundOutputs, set->gain);
    std::unique_ptr<SurroundPanner> old = std::move(c->speaker_set);
    c->speaker_set = std::move(set);
    if (c->panner_value != 0) c->panner.store(c->speaker_set.get(), std::memory_order_release);
    if (old) retired_sets_.push_back(std::move(old));
    // A long drag while playing: free the retired sets once in a while.
    if (retired_sets_.size() >= kRetiredSetsMax && !halted_.load(std::memory_order_seq_cst)) {
        Halt();
        Resume();
    }
    return true;
}

void MixGraph::SetMainOutputs(const int32_t outputs[kSurroundOutputs]) {
    std::copy(outputs, outputs + kSurroundOutputs, main_output_numbers_);
}

bool MixGraph::QueueEvent(MixChannel* c, const InstrumentChannelEvent& e) {
    if (c == nullptr || !c->queues || !c->route[CurrentSet()].active) return false;
    if (e.position == kImmediateEvent)
        return InstrumentQueuePush(c->queues[1], 0, e.status, e.data1, e.data2, e.value);
    const int64_t at = e.position >= 0 ? int64_t(e.position) + pre_roll_offset : e.position;
    return InstrumentQueuePush(c->queues[0], at, e.status, e.data1, e.data2, e.value);
}

void MixGraph::Post(int32_t code) noexcept {
    posted_error.store(code, std::memory_order_release);
    posted_count.fetch_add(1, std::memory_order_acq_rel);
    if (driver != nullptr) driver->DriverPostError(code);
}

void MixGraph::SetOutputFormat(int32_t format, int32_t big_endian) {
    writer_ = SampleOutputConverter(format, big_endian);
    width_ = format < 0 ? -format : format;
}

RoutingContext MixGraph::Context() {
    RoutingContext k;
    k.kinds[0] = &inputs_;
    k.kinds[1] = &tracks_;
    k.kinds[2] = &instruments_;
    k.kinds[3] = &auxes_;
    k.kinds[4] = &buses_;
    k.kinds[5] = &outputs_;
    for (int i = 0; i < kSurroundOutputs; ++i)
        k.main_outputs[i] = Output(main_output_numbers_[i]);
    k.selected_instrument = selected_;
    k.streaming = streaming_ || (driver != nullptr && driver->streaming.load(std::memory_order_acquire) > 0);
    k.varispeed = varispeed_ || (driver != nullptr && driver->varispeed != 0);
    // A path crosses each bus at most once, then an auxiliary channel and an output.
    k.depth = int32_t(buses_.size()) + 2;
    k.last_transfer = block_;
    return k;
}

bool MixGraph::RoutingRebuild(int32_t wait_ms) {
    for (const auto* list : {&inputs_, &tracks_, &instruments_, &auxes_, &buses_, &outputs_}) {
        bool second_side = false;
        for (size_t i = 0; i < list->size(); ++i) {
            MixChannel* c = (*list)[i];
            MixChannel* next =
                i + 1 < list->size() && (*list)[i + 1]->number == c->number + 1 ? (*list)[i + 1] : nullptr;
            const bool lead = c->mode == kModePaired && !second_side && next != nullptr;
            c->partner.store(lead ? next : nullptr, std::memory_order_release);
            if (!second_side) c->pair_lead.store(nullptr, std::memory_order_release);
            if (lead) next->pair_lead.store(c, std::memory_order_release);
            second_side = lead;
        }
    }
    const RoutingContext context = Context();
    routing_.Build(context);
    const int cur = current_.load(std::memory_order_acquire);
    RouteSet& idle = sets_[1 - cur];
    const uint32_t start = platform::TickCount();
    while (idle.busy.load(std::memory_order_acquire) != 0) {
        if (platform::TicksElapsed(start, platform::TickCount(), uint32_t(wait_ms)))
            return false; // still read: keep the old routing
        platform::SleepMilliseconds(1);
    }
    routing_.Fill(idle, 1 - cur, context);
    std::copy(context.main_outputs, context.main_outputs + kSurroundOutputs, idle.main_outputs);
    current_.store(1 - cur, std::memory_order_release);
    const uint32_t swapped = platform::TickCount();
    while (sets_[cur].busy.load(std::memory_order_acquire) != 0 &&
           !platform::TicksElapsed(swapped, platform::TickCount(), uint32_t(wait_ms)))
        platform::SleepMilliseconds(1);
    return true;
}

bool MixGraph::PlayPrepare() {
    const RouteSet& s = sets_[CurrentSet()];
    for (int k = 2; k < kMixLanes; ++k)
        if (!s.lanes[k].empty() && s.lanes[k].front()->kind == kKindOutput) return RoutingRebuild();
    return false;
}

int MixGraph::EnterSet() noexcept {
    // A rebuild may swap between the load and the raise: then the raise is taken back.
    for (;;) {
        const int cur = current_.load(std::memory_order_acquire);
        sets_[cur].busy.fetch_add(1, std::memory_order_acq_rel);
        if (current_.load(std::memory_order_acquire) == cur) return cur;
        sets_[cur].busy.fetch_sub(1, std::memory_order_acq_rel);
    }
}

void MixGraph::LeaveSet(int s) noexcept {
    sets_[s].busy.fetch_sub(1, std::memory_order_acq_rel);
}

// ---- Lanes ----

bool MixGraph::LanesIdle() const {
    for (const Lane& l : lanes_) {
        if (l.busy.load(std::memory_order_acquire) != 0) return false;
        if (l.task != nullptr && l.task->queued.load(std::memory_order_acquire) != 0) return false;
    }
    return true;
}

void MixGraph::LanesWaitIdle() {
    // No lane has anything left to do: a task that still runs ends at its next check.
    for (Lane& l : lanes_) {
        l.needed.store(l.mixed.load(std::memory_order_acquire), std::memory_order_release);
        l.deadline.store(INT64_MAX / 2, std::memory_order_relaxed);
    }
    const uint32_t start = EngineTickCount();
    while (!LanesIdle() && EngineTickCount() - start < 60)
        platform::SleepMilliseconds(1);
    // A task still queued stays marked: it stays in the deferred ring until that thread runs
    // it, and marking it free would let the block queue it a second time.
}

void MixGraph::LaneTaskRun(intptr_t argument) {
    auto* slot = reinterpret_cast<LaneTaskSlot*>(argument);
    slot->running.store(1, std::memory_order_seq_cst);
    slot->queued.store(0, std::memory_order_release);
    if (MixGraph* g = slot->owner.load(std::memory_order_seq_cst)) g->RunLane(slot->lane);
    slot->running.store(0, std::memory_order_release);
}

bool MixGraph::LaneMayMix(int k) const noexcept {
    const Lane& l = lanes_[k];
    const int64_t mixed = l.mixed.load(std::memory_order_acquire);
    if (l.needed.load(std::memory_order_acquire) - mixed <= 0) return false;
    // Lane 0 stops a ring short of what the block still plays; every other lane stays behind
    // the lane before it.
    if (k == 0)
        return mixed + l.transfer <= (room_held_.load(std::memory_order_acquire)
                                          ? lane_room_.load(std::memory_order_acquire)
                                          : out_pos_.load(std::memory_order_acquire) + ring_);
    return mixed + l.transfer <= lanes_[k - 1].mixed.load(std::memory_order_acquire);
}

void MixGraph::RunLane(int k) noexcept {
    Lane& l = lanes_[k];
    if (l.busy.fetch_add(1, std::memory_order_seq_cst) == 0 && !halted_.load(std::memory_order_seq_cst)) {
        for (int guard = 0; guard < ring_ / std::max(1, l.transfer) && LaneMayMix(k); ++guard)
            if (!LaneMix(k)) break;
    }
    l.busy.fetch_sub(1, std::memory_order_acq_rel);
}

bool MixGraph::LaneMix(int k) noexcept {
    Lane& l = lanes_[k];
    int64_t position = l.mixed.load(std::memory_order_acquire);
    // Published before the block's position is read: a block that skips a stretch either sees
    // this lane mixing in it, or this lane sees the block past it.
    if (k != kLastLane) l.mixing.store(position, std::memory_order_seq_cst);
    // After an overload the block has played past what this lane still had to mix: that
    // stretch is gone, the lane goes on from where the block is, once the lane before is there.
    const int64_t played = lanes_[kLastLane].mixed.load(std::memory_order_seq_cst);
    bool mixes = true;
    if (position < played) {
        position = played;
        mixes = !(k > 0 && position + l.transfer > lanes_[k - 1].mixed.load(std::memory_order_acquire));
    }
    if (position < 0) mixes = false;
    if (mixes) {
        const int s = EnterSet();
        MixRange(k, position, l.transfer, s);
        LeaveSet(s);
        l.mixed.store(position + l.transfer, std::memory_order_release);
    }
    if (k != kLastLane) l.mixing.store(INT64_MAX, std::memory_order_release);
    return mixes;
}

bool MixGraph::LateLaneBefore(int64_t end) const noexcept {
    for (int k = 0; k < kLastLane; ++k)
        if (lanes_[k].mixing.load(std::memory_order_seq_cst) < end) return true;
    return false;
}

void MixGraph::ClearStretch(int64_t at, int32_t frames, bool buses, int s) noexcept {
    for (int32_t done = 0; done < frames;) {
        const int32_t p = int32_t((at + done) % ring_);
        const int32_t n = std::min(frames - done, ring_ - p);
        for (MixChannel* o : outputs_)
            Zero(o->buffer[0] + p, n);
        if (buses)
            for (MixChannel* c : sets_[s].lanes[kLastLane])
                if (c->kind == kKindBus) {
                    Zero(c->buffer[0] + p, n);
                    Zero(c->buffer[1] + p, n);
                }
        done += n;
    }
}

void MixGraph::ClearPending(int s) noexcept {
    int kept = 0;
    for (int i = 0; i < pending_count_; ++i) {
        const PendingClear& c = pending_[i];
        if (LateLaneBefore(c.at + c.frames))
            pending_[kept++] = c;
        else
            ClearStretch(c.at, c.frames, c.buses, s);
    }
    pending_count_ = kept;
    if (kept > 0) {
        lane_room_.store(pending_[0].at + ring_, std::memory_order_release);
        room_held_.store(true, std::memory_order_release);
    } else {
        room_held_.store(false, std::memory_order_release);
    }
}

void MixGraph::MixRange(int k, int64_t position, int32_t frames, int s) noexcept {
    const int32_t phase = int32_t(position % ring_);
    const int32_t first = std::min(frames, ring_ - phase);
    MixLane(k, position, first, phase, s);
    if (first < frames) MixLane(k, position + first, frames - first, 0, s);
    // The event records the lane used go back to its own free list of the driver.
    if (driver != nullptr) EventRecordsReturn(*driver, k, lanes_[k].consumed.head);
}

namespace {
// The Instrument channel whose sources and plug-ins this lane thread works on, -1 for none.
thread_local int32_t t_channel_processed = -1;
// The same per lane, for other threads: lanes 0 to 2 and lane 3 run on different threads.
std::atomic<int32_t> g_lane_channel[kMixLanes] = {-1, -1, -1, -1};

void set_channel_processed(int lane, int32_t channel) noexcept {
    t_channel_processed = channel;
    g_lane_channel[lane & 3].store(channel, std::memory_order_release);
}
} // namespace

int32_t AudioEngineChannelBeingProcessed() noexcept {
    return t_channel_processed;
}

bool AudioEngineIsProcessingChannel(int32_t channel) noexcept {
    if (channel < 0) return false;
    for (const auto& c : g_lane_channel)
        if (c.load(std::memory_order_acquire) == channel) return true;
    return false;
}

void MixGraph::MixLane(int k, int64_t position, int32_t frames, int32_t phase, int s) noexcept {
    Lane& l = lanes_[k];
    l.sums.clear();
    const int64_t end = position + frames;
    for (MixChannel* c : sets_[s].lanes[k]) {
        set_channel_processed(k, c->kind == kKindInstrument ? int32_t(c->number) : -1);
        if (c->mixed_to.load(std::memory_order_relaxed) >= end) continue;
        c->mixed_to.store(end, std::memory_order_relaxed);
        ApplyLevelRequests(*c);
        if (phase == 0 && (c->kind == kKindBus || c->kind == kKindOutput)) SilenceTurn(*c);
        const bool stream_sounds =
            c->stream != nullptr && c->stream->scheduled() && c->stream->needs_mixing();
        MixSource(*c, k, position, frames, phase);
        if (c->kind == kKindBus && !c->holds_data.load(std::memory_order_relaxed)) {
            // A silent bus that is fed again holds data from this stretch on.
            float peak = 0.0f;
            for (int side = 0; side < 2; ++side)
                for (int32_t i = 0; i < frames; ++i)
                    peak = std::max(peak, std::abs(c->buffer[side][phase + i]));
            Revive(*c, peak);
        }
        if (CarriedByLead(*c, k, end, s)) {
            c->carried_holds = SourceHoldsData(*c, stream_sounds);
            c->carried_to.store(end, std::memory_order_release);
            continue;
        }
        if (!SourceHoldsData(*c, stream_sounds)) {
            SilentStretch(*c, l);
            // The second half its lead would have mixed is mixed as it stands.
            if (MixChannel* p = CarriedPartner(*c, end)) {
                if (p->carried_holds)
                    MixOut(*p, k, position, frames, phase, s);
                else
                    SilentStretch(*p, l);
            }
            continue;
        }
        MixOut(*c, k, position, frames, phase, s);
    }
    set_channel_processed(k, -1);
    // A bus's sum is spent once the bus and whatever reads it are mixed: its stretch of the
    // ring starts from silence on the next turn.
    for (MixChannel* b : l.sums) {
        Zero(b->buffer[0] + phase, frames);
        Zero(b->buffer[1] + phase, frames);
    }
}

void MixGraph::SilentStretch(MixChannel& c, Lane& l) noexcept {
    // Nothing to mix: the next sound starts without a ramp. A bus's stretch is still cleared
    // for its next turn.
    c.level.last[0] = c.level.last[1] = -1.0;
    for (GainSlot& g : c.sends)
        g.last[0] = g.last[1] = -1.0;
    std::fill(c.surround_last, c.surround_last + kSurroundOutputs, -1.0);
    if (c.kind == kKindBus) l.sums.push_back(&c);
}

// A stereo track's second half (both halves in mode 1) whose lead runs plug-ins later in the
// same lane: the lead's plug-ins take both sides as one stereo signal and their second side
// is what the half mixes, with its own level, sends and meter.
bool MixGraph::CarriedByLead(const MixChannel& c, int k, int64_t end, int s) const noexcept {
    if (c.kind != kKindTrack || c.mode != kModePaired) return false;
    const MixChannel* lead = c.pair_lead.load(std::memory_order_acquire);
    if (lead == nullptr || lead->partner.load(std::memory_order_acquire) != &c) return false;
    if (std::atomic_ref<PluginInterface*>(const_cast<MixChannel*>(lead)->chain)
            .load(std::memory_order_acquire) == nullptr)
        return false;
    const RouteEntry& e = lead->route[s];
    return e.active && e.lane == k && e.order > c.route[s].order &&
           lead->mixed_to.load(std::memory_order_relaxed) < end;
}

// The second half the lead mixes in the stretch that ends at `end`, taken over: null when none.
MixChannel* MixGraph::CarriedPartner(const MixChannel& c, int64_t end) noexcept {
    MixChannel* p = c.kind == kKindTrack ? c.partner.load(std::memory_order_acquire) : nullptr;
    if (p == nullptr || p->carried_to.load(std::memory_order_acquire) != end) return nullptr;
    p->carried_to.store(INT64_MIN, std::memory_order_relaxed);
    return p;
}

void MixGraph::ResetSilence(MixChannel& c) noexcept {
    // A silent bus or output is still mixed for one more disk-buffer turn, which covers the
    // tails of its plug-ins and of late sends.
    c.hold_length = 2 * ring_;
    c.hold_count = c.hold_length;
    c.half = 0;
    c.level_words[0] = c.level_words[1] = 0.0f;
    c.holds_data.store(true, std::memory_order_relaxed);
    c.silence_count = 0;
}

void MixGraph::MixClick(int s, int64_t position, int32_t frames) noexcept {
    float* click = click_.data();
    Zero(click, frames);
    if (!AudioClickClaim(this) || !AudioClickRender(click, frames)) return;
    // The click sounds on the main pair at its own level, past the outputs' levels.
    for (int side = 0; side < 2; ++side) {
        MixChannel* o = sets_[s].main_outputs[side];
        if (o == nullptr) o = Output(side);
        if (o == nullptr || (side == 1 && o == sets_[s].main_outputs[0])) continue;
        for (int32_t done = 0; done < frames;) {
            const int32_t p = int32_t((position + done) % ring_);
            const int32_t n = std::min(frames - done, ring_ - p);
            for (int32_t i = 0; i < n; ++i)
                o->buffer[0][p + i] += click[done + i];
            done += n;
        }
    }
}

float MixGraph::StretchPeak(const MixChannel& c, int64_t position, int32_t frames) const noexcept {
    float peak = 0.0f;
    for (int32_t done = 0; done < frames;) {
        const int32_t p = int32_t((position + done) % ring_);
        const int32_t n = std::min(frames - done, ring_ - p);
        for (int32_t i = 0; i < n; ++i)
            peak = std::max(peak, std::abs(c.buffer[0][p + i]));
        done += n;
    }
    return peak;
}

void MixGraph::SilenceTurn(MixChannel& c) noexcept {
    // A new disk-buffer turn: the turn just mixed decides whether this one is mixed.
    const float played = c.level_words[c.half];
    c.half ^= 1;
    c.level_words[c.half] = 0.0f;
    if (played <= kSilenceLevel) {
        c.hold_count = std::max(0, c.hold_count - ring_);
        c.holds_data.store(c.hold_count > 0, std::memory_order_relaxed);
    } else {
        c.hold_count = c.hold_length;
        c.holds_data.store(true, std::memory_order_relaxed);
    }
}

void MixGraph::Revive(MixChannel& c, float peak) noexcept {
    if (peak <= kSilenceLevel || c.holds_data.load(std::memory_order_relaxed)) return;
    c.hold_count = c.hold_length;
    c.holds_data.store(true, std::memory_order_relaxed);
}

bool MixGraph::SourceHoldsData(const MixChannel& c, bool stream_sounds) const noexcept {
    if (c.kind == kKindTrack && scrub_on_.load(std::memory_order_relaxed)) return true;
    if (c.kind == kKindTrack && c.stream != nullptr && c.stream->scheduled())
        return stream_sounds || c.stream->needs_mixing();
    if (c.kind == kKindBus) return c.holds_data.load(std::memory_order_relaxed);
    return true; // an output always passes its level on (its bounce and meters follow it)
}

void MixGraph::MixSource(MixChannel& c, int k, int64_t position, int32_t frames, int32_t phase) noexcept {
    float* left = c.buffer[0] + phase;
    float* right = c.buffer[1] + phase;
    if (MixChannel* s = c.source_channel; s != nullptr && c.kind != kKindAux) {
        std::copy_n(s->buffer[0] + phase, frames, left);
        std::copy_n(s->buffer[1] + phase, frames, right);
    } else {
        switch (c.kind) {
        case kKindTrack:
            if (scrub_on_.load(std::memory_order_relaxed))
                ScrubTrackSource(c, position, left, right, frames);
            else if (c.stream != nullptr)
                StreamTrackSource(c, k, left, right, frames);
            else
                MixTrackSource(c, left, right, frames);
            break;
        case kKindInput: {
            const EngineBufferSet* set = block_set_;
            const int64_t offset = position - out_pos_.load(std::memory_order_relaxed);
            auto read = [&](int n, float* to) {
                if (k == kLastLane && set != nullptr && n < set->input_count && set->inputs[n] != nullptr &&
                    offset >= 0 && offset + frames <= set->frames)
                    reader_(to, static_cast<const uint8_t*>(set->inputs[n]) + offset * in_width_, frames,
                            nullptr);
                else
                    Zero(to, frames);
            };
            read(c.number, left);
            if (c.mode == kModePaired)
                read(c.number + 1, right);
            else
                std::copy_n(left, frames, right);
            if (RecordTap* tap = c.record.load(std::memory_order_acquire))
                tap->Write(left, c.mode == kModePaired ? right : nullptr, frames, base_ + position);
            return;
        }
        case kKindAux: {
            const float* from[2] = {};
            if (PluginInterface* p = c.link_plugin) {
                int32_t n = 2;
                for (SampleBuffer* b = p->extra_buffers; b != nullptr && from[1] == nullptr;
                     b = b->link, ++n) {
                    if (b->frames < frames) continue;
                    if (n == c.link_output) from[0] = b->data;
                    if (n == c.link_output + 1 && c.mode == kModePaired) from[1] = b->data;
                    if (n > c.link_output && c.mode != kModePaired) break;
                }
            } else if (c.linked != nullptr) {
                from[0] = c.linked->buffer[0] + phase;
                from[1] = c.linked->buffer[1] + phase;
            }
            if (from[0] == nullptr) {
                Zero(left, frames);
                Zero(right, frames);
            } else {
                std::copy_n(from[0], frames, left);
                std::copy_n(from[1] != nullptr ? from[1] : from[0], frames, right);
            }
            break;
        }
        case kKindInstrument:
            Zero(left, frames);
            Zero(right, frames);
            if (c.number >= kInstrumentChannels) {
                // A ReWire channel: what its device rendered for this block, on the device's thread.
                EngineChannel* e = rewire_first_;
                for (int n = c.number - kInstrumentChannels; n > 0 && e != nullptr; --n)
                    e = e->next;
                const SampleBuffer* b = e != nullptr ? e->buffers : nullptr;
                const int64_t offset = position - out_pos_.load(std::memory_order_relaxed);
                if (k == kLastLane && b != nullptr && b->data != nullptr && offset >= 0 &&
                    offset + frames <= b->frames) {
                    std::copy_n(b->data + offset, frames, left);
                    std::copy_n(b->data + offset, frames, right);
                }
                break;
            }
            if (PluginInterface* p =
                    std::atomic_ref<PluginInterface*>(c.chain).load(std::memory_order_acquire)) {
                InstrumentQueueDeliver(c.queues[1], p, base_ + position, frames);
                InstrumentQueueDeliver(c.queues[0], p, base_ + position, frames);
            }
            break;
        default: // buses and outputs: the sum the earlier channels added
            break;
        }
    }
    if (c.kind != kKindInput && c.kind != kKindOutput)
        if (MixChannel* p = c.partner.load(std::memory_order_acquire))
            std::copy_n(p->buffer[0] + phase, frames, right);
}

void MixGraph::MixOut(MixChannel& c, int k, int64_t position, int32_t frames, int32_t phase, int s) noexcept {
    Lane& l = lanes_[k];
    float* left = c.buffer[0] + phase;
    float* right = c.buffer[1] + phase;
    const int32_t at = int32_t(base_ + position);
    if (PluginInterface* chain = std::atomic_ref<PluginInterface*>(c.chain).load(std::memory_order_acquire)) {
        // The side-chain signals are the sources' stretches of this call.
        for (PluginInterface* p = chain; p != nullptr; p = p->chain_next)
            if (auto* src = static_cast<const MixChannel*>(p->side_chain_source)) {
                p->side_chain[0] = src->buffer[0] + phase;
                p->side_chain[1] = src->buffer[1] + phase;
            }
        ChainRunContext context;
        context.work[0] = l.work[0];
        context.work[1] = l.work[1];
        context.lane = k;
        context.overloaded = l.overloaded;
        context.block_offset = phase;
        PluginChainRun(chain, left, c.kind == kKindOutput ? nullptr : right, at, frames, context, l.consumed);
    }
    MixChannel* carried = CarriedPartner(c, position + frames);
    if (carried != nullptr) {
        std::copy_n(right, frames, carried->buffer[0] + phase);
        std::copy_n(right, frames, carried->buffer[1] + phase);
    }
    if (c.kind == kKindOutput) {
        // Outputs are mono; the meter is taken before the level, the meter update scales it.
        float g = float(c.level.gain[0]);
        if (!c.ignore_master) g *= master_gain_[c.number & 1].load(std::memory_order_relaxed);
        float peak = 0.0f;
        for (int32_t i = 0; i < frames; ++i) {
            peak = std::max(peak, std::abs(left[i]));
            if (g != 1.0f) left[i] *= g;
        }
        MeterRingRecord(c.meters, base_ + position, segment_, peak, peak);
        c.level_words[c.half] += peak;
        Revive(c, peak);
        // A bounce takes the output as it plays, from the lane that mixes it.
        if (RecordTap* tap = c.record.load(std::memory_order_acquire))
            tap->Write(left, nullptr, frames, base_ + position);
        return;
    }
    float pl = 0.0f, pr = 0.0f;
    for (int32_t i = 0; i < frames; ++i) {
        pl = std::max(pl, std::abs(left[i]));
        pr = std::max(pr, std::abs(right[i]));
    }
    MeterRingRecord(c.meters, base_ + position, segment_, pl, pr);
    c.level_words[c.half] += std::max(pl, pr);
    c.peak = {};
    const RouteEntry& me = c.route[s];
    auto add = [&](MixChannel* first, MixChannel* second, GainSlot& slot) {
        if (first == nullptr) return;
        const bool sum = first->kind == kKindBus || first->kind == kKindAux;
        // A bus that this route set does not mix would keep the sum forever.
        if (sum && !first->route[s].active) return;
        // A stereo pair of buses held as two mono halves: the right side sums into the second.
        MixChannel* right_sum = sum && second != nullptr && second != first && second->kind == first->kind &&
                                        second->route[s].active
                                    ? second
                                    : first;
        // The second half of a stereo Bus pair shares its first half's buffers.
        if (right_sum->source_channel != nullptr && right_sum->kind == kKindBus)
            right_sum = right_sum->source_channel;
        // Into a channel this lane has mixed already: one transfer late.
        int32_t to = phase;
        if (me.delay > 0 && first->route[s].lane == me.lane && first->route[s].order < me.order)
            to = int32_t((phase + me.delay) % ring_);
        const int32_t piece = std::min(frames, ring_ - to);
        for (int32_t done = 0, n = piece; done < frames; done += n, n = frames - done) {
            const int32_t p = (to + done) % ring_;
            float* dl = first->buffer[0] + p;
            float* dr = sum ? right_sum->buffer[1] + p
                            : (second != nullptr && second != first ? second->buffer[0] + p : nullptr);
            GainMixAdd(dl, dr, left + done, right + done, n, at + done, slot, ramp_, l.consumed, &c.peak);
        }
    };
    add(c.destination[0].load(std::memory_order_relaxed), c.destination[1].load(std::memory_order_relaxed),
        c.level);
    for (int i = 0; i < kSendSlots; ++i)
        if (MixChannel* d = c.send_destination[i].load(std::memory_order_relaxed)) {
            MixChannel* right = c.send_second[i].load(std::memory_order_relaxed);
            add(d, right != nullptr ? right : d, c.sends[i]);
        }
    if (const SurroundPanner* panner = c.panner.load(std::memory_order_acquire)) {
        float* outs[kSurroundOutputs] = {};
        for (int i = 0; i < kSurroundOutputs; ++i)
            if (MixChannel* o = sets_[s].main_outputs[i]) outs[i] = o->buffer[0] + phase;
        GainApply(outs, left, right, frames, at, c.level, *panner, c.surround_last, ramp_, l.consumed,
                  &c.peak);
    }
    if (c.kind == kKindBus) l.sums.push_back(&c);
    if (carried != nullptr) MixOut(*carried, k, position, frames, phase, s);
}

void MixGraph::AdvanceLanes(int s) noexcept {
    const int64_t out = out_pos_.load(std::memory_order_relaxed);
    const bool preparing = driver != nullptr && driver->streaming.load(std::memory_order_acquire) < 0;
    for (int k = 0; k < kLastLane; ++k) {
        Lane& l = lanes_[k];
        bool due = false;
        if (k == 0) {
            if (out >= l.deadline.load(std::memory_order_relaxed)) {
                l.deadline.fetch_add(l.transfer, std::memory_order_relaxed);
                l.needed.fetch_add(l.transfer, std::memory_order_acq_rel);
                due = true;
            }
        } else {
            while (out >= l.deadline.load(std::memory_order_relaxed) &&
                   l.needed.load(std::memory_order_relaxed) <
                       lanes_[k - 1].needed.load(std::memory_order_relaxed)) {
                l.deadline.fetch_add(l.transfer, std::memory_order_relaxed);
                l.needed.fetch_add(l.transfer, std::memory_order_acq_rel);
                due = true;
            }
        }
        if (!due) continue;
        // While the driver prepares (or no play was started) every due lane mixes here.
        if (!deferred_ || preparing || l.task == nullptr || sets_[s].lanes[k].empty()) {
            RunLane(k);
        } else if (l.task->queued.exchange(1, std::memory_order_acq_rel) == 0) {
            DeferredTaskQueue(&l.task->task);
            queued_any_ = true;
        }
    }
}

void MixGraph::PremixAmounts(int64_t amounts[kLastLane]) const noexcept {
    // Premix: lane 0 starts a few transfers ahead, each later lane less, lane 3 not at all.
    const int32_t t0 = lanes_[0].transfer;
    int64_t amount = int64_t(t0) * (t0 >= 2048 ? 2 : t0 >= 1024 ? 3 : 4);
    amount = std::min<int64_t>(amount, ring_ - t0);
    amounts[0] = amount;
    amounts[1] = std::min<int64_t>(2 * lanes_[1].transfer, amount);
    amounts[2] = std::min<int64_t>(lanes_[2].transfer, 2 * lanes_[1].transfer);
    // The lanes mix at the sample rate while the hardware plays at its own: the lead scales.
    const int32_t hardware = driver != nullptr ? driver->hardware_rate : rate_;
    if (hardware != rate_)
        for (int k = 0; k < kLastLane; ++k)
            amounts[k] = hardware == 0 ? int64_t(0x7FFF0000) : amounts[k] * rate_ / hardware;
    amounts[0] = std::max<int64_t>(std::min<int64_t>(amounts[0], ring_ - t0), 0);
    // An instrument channel in an early lane renders its notes this far ahead of the block the
    // device plays: the MIDI that feeds it must be queued before that.
    AudioEnginePublishLaneLead(int32_t(std::min<int64_t>(amounts[0], INT32_MAX)));
}

void MixGraph::ResetPositionsNow(int64_t base) noexcept {
    base_ = base;
    varispeed_position_ = 0;
    out_pos_.store(0, std::memory_order_release);
    pending_count_ = 0;
    room_held_.store(false, std::memory_order_release);
    overloads_.store(0, std::memory_order_relaxed);
    overload_posted_ = false;
    for (Lane& l : lanes_) {
        l.mixed.store(0, std::memory_order_release);
        l.needed.store(0, std::memory_order_release);
        l.deadline.store(0, std::memory_order_relaxed);
    }
    deferred_ = play_started_ && DeferredTaskThread().run_state.load(std::memory_order_acquire) == 1;
    int64_t amounts[kLastLane] = {};
    PremixAmounts(amounts);
    for (int k = 0; k < kLastLane; ++k) {
        lanes_[k].needed.store(std::min(amounts[k], k > 0 ? lanes_[k - 1].mixed.load() : amounts[k]));
        RunLane(k);
    }
}

void MixGraph::ClearSums() noexcept {
    for (auto& c : owned_) {
        c->mixed_to.store(INT64_MIN, std::memory_order_relaxed);
        c->varispeed_read = INT64_MIN; // a varispeed play starts at the new position
        std::fill(c->surround_last, c->surround_last + kSurroundOutputs, -1.0);
        ResetSilence(*c);
        if (c->kind == kKindBus || c->kind == kKindOutput) {
            Zero(c->buffer[0], ring_);
            Zero(c->buffer[1], ring_);
        }
        // A new play starts from silence: notes still held by an instrument end here, and every
        // effect is flushed, so that no delay or reverb tail of the last play sounds again.
        if (c->queues)
            InstrumentChannelPrime(&c->queues[0], &c->queues[1], c->chain);
        else if (c->chain != nullptr)
            InstrumentChannelPrime(nullptr, nullptr, c->chain);
    }
}

void MixGraph::ResetPlay() {
    Halt();
    LanesWaitIdle();
    ClearSums();
    overload_posted_ = false;
    play_started_ = true;
    reset_pending_.store(true, std::memory_order_release);
    Resume();
}

void MixGraph::ResetPositions() {
    Halt();
    LanesWaitIdle();
    ClearSums();
    const int s = EnterSet();
    Resume();
    ResetPositionsNow(base_);
    LeaveSet(s);
    reset_pending_.store(false, std::memory_order_release);
}

int32_t MixGraph::Process(const EngineBufferSet& set) noexcept {
    const int32_t frames = std::min(set.frames, block_);
    if (frames <= 0 || ring_ == 0) return 0;
    // The MIDI tick runs in step with the blocks; what it sends leaves through its own rings,
    // and the clicks it asks for are mixed into this block's main outputs below.
    AudioTickBlock tick;
    tick.frames = frames;
    tick.rate = rate_;
    tick.position = set.position;
    AudioEngineRunTick(tick);
    in_block_.fetch_add(1, std::memory_order_seq_cst);
    if (halted_.load(std::memory_order_seq_cst)) {
        // The GUI resets or replaces the graph: this block is silence, and so are its clicks.
        Zero(click_.data(), frames);
        if (set.heard && AudioClickClaim(this)) AudioClickRender(click_.data(), frames);
        for (int32_t n = 0; n < set.output_count; ++n)
            if (set.outputs[n] != nullptr) ClearBuffer(set.outputs[n], frames * width_);
        in_block_.fetch_sub(1, std::memory_order_seq_cst);
        return 0;
    }
    EngineBlockHooksRun();
    // The ReWire devices render this block into their channels before the lanes read them.
    if (rewire_first_ != nullptr) {
        const bool running =
            streaming_ || (driver != nullptr && driver->streaming.load(std::memory_order_acquire) > 0);
        ReWireDriveDevices(rewire_first_, int32_t(set.position), running ? frames : 0, 0, nullptr);
    }
    const int s = EnterSet();
    running_.store(true, std::memory_order_release);
    // The master's level reaches every lane through two atomics, set here at the block start.
    if (master_ != nullptr) {
        ApplyLevelRequests(*master_);
        master_gain_[0].store(float(master_->level.gain[0]), std::memory_order_relaxed);
        master_gain_[1].store(float(master_->level.gain[1]), std::memory_order_relaxed);
    }
    if (reset_pending_.exchange(false, std::memory_order_acq_rel)) ResetPositionsNow(set.position);
    overloaded_ = lane_starved_.exchange(false, std::memory_order_acq_rel);
    queued_any_ = false;
    block_set_ = &set;
    // With every lane on this thread the block applies the GUI's level changes at its start.
    if (!deferred_)
        for (MixChannel* c : sets_[s].active)
            ApplyLevelRequests(*c);
    if (pending_count_ > 0) ClearPending(s);
    AdvanceLanes(s);
    const int64_t out = out_pos_.load(std::memory_order_relaxed);
    Lane& last = lanes_[kLastLane];
    const int64_t at = last.mixed.load(std::memory_order_relaxed);
    bool late = false;
    if (at <= out) {
        if (at + frames <= lanes_[kLastLane - 1].mixed.load(std::memory_order_acquire)) {
            MixRange(kLastLane, at, frames, s);
        } else {
            // The lanes before did not get there: this stretch is skipped, and what the earlier
            // lanes added into the last lane's sums is dropped with it.
            overloaded_ = true;
            overloads_.fetch_add(1, std::memory_order_relaxed);
            // A lane that is still adding into this stretch keeps it until it is done: the
            // stretch is cleared by a later block, and lane 0 stays a ring short of it till then.
            last.mixed.store(at + frames, std::memory_order_seq_cst);
            late = at == out && pending_count_ < kPendingClears && LateLaneBefore(at + frames);
            if (late) {
                pending_[pending_count_++] = {at, frames, true};
                lane_room_.store(pending_[0].at + ring_, std::memory_order_release);
                room_held_.store(true, std::memory_order_release);
            }
            // A bounce of an output of this lane still gets the stretch, so its file has no hole:
            // the silence the output plays, not the ring, which a late lane may still add into.
            for (MixChannel* c : sets_[s].lanes[kLastLane])
                for (int32_t done = 0; done < frames;) {
                    const int32_t p = int32_t((at + done) % ring_);
                    const int32_t n = std::min({frames - done, ring_ - p, int32_t(silence_.size())});
                    if (c->kind == kKindBus) {
                        if (!late) {
                            Zero(c->buffer[0] + p, n);
                            Zero(c->buffer[1] + p, n);
                        }
                    } else if (c->kind == kKindOutput) {
                        if (RecordTap* tap = c->record.load(std::memory_order_acquire))
                            tap->Write(silence_.data(), nullptr, n, base_ + at + done);
                    }
                    done += n;
                }
        }
        last.mixed.store(at + frames, std::memory_order_release);
    }
    block_set_ = nullptr;
    // A block nobody hears leaves the clicks queued for the first one heard.
    if (set.heard) MixClick(s, out, frames);
    // The outputs' stretch of the ring goes to the driver and starts from silence next turn.
    for (MixChannel* o : outputs_) {
        bool sounds = !overloaded_ && o->holds_data.load(std::memory_order_relaxed);
        // A plug-in may add into an output past its own mixing (the I/O helper sends there), and
        // the click was added just now: a quiet output that holds such a signal plays again.
        if (!sounds && !overloaded_) {
            const float peak = StretchPeak(*o, out, frames);
            Revive(*o, peak);
            sounds = o->holds_data.load(std::memory_order_relaxed);
        }
        for (int32_t done = 0; done < frames;) {
            const int32_t p = int32_t((out + done) % ring_);
            const int32_t n = std::min(frames - done, ring_ - p);
            float* src = o->buffer[0] + p;
            if (sounds && o->number < set.output_count && set.outputs[o->number] != nullptr)
                writer_(static_cast<uint8_t*>(set.outputs[o->number]) + size_t(done) * size_t(width_), src, n,
                        nullptr);
            if (!late) Zero(src, n);
            done += n;
        }
        // An output without data is cleared for the driver's silence reload of blocks, then
        // left alone: its buffers already hold silence.
        if (sounds) {
            o->silence_count = driver != nullptr ? driver->silence_reload : kDefaultSilenceReload;
        } else if (o->silence_count > 0 && !overloaded_) {
            --o->silence_count;
            if (o->number < set.output_count && set.outputs[o->number] != nullptr)
                ClearBuffer(set.outputs[o->number], frames * width_);
        }
    }
    LeaveSet(s);
    if (overloaded_) Overload(set);
    if (scrub_on_.load(std::memory_order_relaxed)) {
        const int64_t moved = int64_t(frames) * scrub_speed_.load(std::memory_order_relaxed);
        scrub_fx_.store(
            std::clamp<int64_t>(scrub_fx_.load(std::memory_order_relaxed) + moved, 0, scrub_limit_),
            std::memory_order_release);
    }
    out_pos_.store(out + frames, std::memory_order_release);
    if (driver != nullptr && std::atomic_ref<int32_t>(driver->varispeed).load(std::memory_order_relaxed) != 0)
        VarispeedBlockEnd(frames, out + frames);
    // What lies before the end of this block can no longer be played by this engine.
    if (driver != nullptr) EngineScheduleGateAdvance(driver, int32_t(base_ + out + frames));
    if (queued_any_) DeferredTasksPublish();
    in_block_.fetch_sub(1, std::memory_order_seq_cst);
    return 0;
}

void MixGraph::MixTrackSource(MixChannel& c, float* left, float* right, int32_t frames) noexcept {
    const bool stereo = c.source[1] != nullptr;
    const bool one_side = c.mode == kModeFirstOnly || c.mode == kModeSecondOnly;
    const float* src0 = stereo && c.mode == kModeSecondOnly ? c.source[1] : c.source[0];
    const float* src1 = stereo && !one_side ? c.source[1] : nullptr;
    const int64_t left_frames = std::max<int64_t>(0, c.source_frames - c.read_position);
    const int32_t remaining = int32_t(std::min<int64_t>(left_frames, INT32_MAX));
    int32_t made = 0;
    // A rate offset on a device whose clock stays (varipitch) plays the track faster or slower.
    const int32_t speed =
        driver != nullptr ? std::atomic_ref<int32_t>(driver->varipitch_rate).load(std::memory_order_relaxed)
                          : rate_;
    const bool varied = speed > 0 && speed != rate_;
    if (src0 != nullptr && c.source_rate == rate_ && !varied) {
        made = std::min(frames, remaining);
        std::copy_n(src0 + c.read_position, made, left);
        if (src1 != nullptr) std::copy_n(src1 + c.read_position, made, right);
        c.read_position += made;
    } else if (src0 != nullptr && c.source_rate > 0) {
        // The first call restarts the stream (a key the state does not hold), later ones continue.
        const uint32_t key = c.read_position == 0 ? c.resample.key + 1 : c.resample.key;
        const double ratio =
            double(c.source_rate) / double(rate_) * (varied ? double(speed) / double(rate_) : 1.0);
        made = ResampleInterpolationKernel(&c.resample, left, frames, 1.0, src0 + c.read_position, remaining,
                                           ratio, key, 1, src1 != nullptr ? right : nullptr,
                                           src1 != nullptr ? src1 + c.read_position : nullptr);
        c.read_position += c.resample.consumed;
    }
    Zero(left + made, frames - made);
    if (src1 != nullptr)
        Zero(right + made, frames - made);
    else
        std::copy_n(left, frames, right);
}

void MixGraph::ScrubOn(bool on, int64_t position) {
    scrub_limit_ = 0;
    for (const auto& src : scrub_sources_)
        if (src) scrub_limit_ = std::max<int64_t>(scrub_limit_, int64_t(src->left.size()));
    scrub_limit_ <<= 30;
    scrub_fx_.store(std::clamp<int64_t>(position << 30, 0, scrub_limit_), std::memory_order_release);
    scrub_on_.store(on, std::memory_order_release);
    if (!on) {
        for (MixChannel* t : tracks_)
            t->scrub.store(nullptr, std::memory_order_release);
        scrub_sources_.clear();
    }
    // Every track on the last lane: lanes ahead would mix blocks the speed has not reached yet.
    SetVarispeed(on);
    RoutingRebuild();
}

bool MixGraph::ScrubSetSource(int16_t track, std::shared_ptr<const ScrubSource> source) {
    MixChannel* t = Track(track);
    if (t == nullptr) return false;
    t->scrub.store(source.get(), std::memory_order_release);
    if (source) scrub_sources_.push_back(std::move(source));
    return true;
}

void MixGraph::ScrubTrackSource(MixChannel& c, int64_t position, float* left, float* right,
                                int32_t frames) noexcept {
    const ScrubSource* src = c.scrub.load(std::memory_order_acquire);
    if (src == nullptr || src->left.empty()) {
        Zero(left, frames);
        Zero(right, frames);
        return;
    }
    const int64_t speed = scrub_speed_.load(std::memory_order_relaxed);
    const int64_t into = position - out_pos_.load(std::memory_order_relaxed);
    int64_t fx = scrub_fx_.load(std::memory_order_relaxed) + into * speed;
    const int64_t n = int64_t(src->left.size());
    const bool stereo = src->right.size() == src->left.size();
    constexpr double kUnit = 1.0 / double(1 << 30);
    for (int32_t i = 0; i < frames; ++i, fx += speed) {
        const int64_t at = fx >> 30;
        const float f = float(double(fx & ((int64_t(1) << 30) - 1)) * kUnit);
        auto tap = [&](const std::vector<float>& v) {
            const float a = at >= 0 && at < n ? v[size_t(at)] : 0.0f;
            const float b = at + 1 >= 0 && at + 1 < n ? v[size_t(at + 1)] : 0.0f;
            return a + (b - a) * f;
        };
        left[i] = tap(src->left);
        right[i] = stereo ? tap(src->right) : left[i];
    }
}

double MixGraph::VarispeedSpeed() const noexcept {
    const int32_t rate = std::atomic_ref<int32_t>(driver->varispeed_rate).load(std::memory_order_relaxed);
    return rate > 0 && rate_ > 0 ? std::min(double(rate) / double(rate_), double(kStreamSpeedMost)) : 1.0;
}

void MixGraph::VarispeedBlockEnd(int32_t frames, int64_t out_end) noexcept {
    // The play moved on by the block at the varispeed rate; the driver's position reads it.
    varispeed_position_ += double(frames) * VarispeedSpeed();
    std::atomic_ref<int32_t>(driver->varispeed_end)
        .store(int32_t(varispeed_position_), std::memory_order_relaxed);
    std::atomic_ref<int32_t>(driver->output_running).store(int32_t(out_end), std::memory_order_relaxed);
    std::atomic_ref<int32_t>(driver->output_position).store(int32_t(out_end), std::memory_order_relaxed);
    if (varispeed_stream_ != nullptr)
        varispeed_stream_->VarispeedReached(base_ + int64_t(varispeed_position_));
    varispeed_stream_ = nullptr;
}

namespace {
// A stream's two sides as the channel mode plays them: one side of a stereo stream on both, a
// mono stream on both.
void StreamSideSelect(int8_t mode, bool stereo, float* left, float* right, int32_t frames) noexcept {
    if (stereo && mode == kModeSecondOnly) std::copy_n(right, frames, left);
    if (!stereo || mode == kModeSecondOnly || mode == kModeFirstOnly) std::copy_n(left, frames, right);
}
} // namespace

// With the driver's varispeed: the stream is read at song positions from its varispeed windows and
// resampled at the varispeed rate, from where the play has got to.
int32_t MixGraph::VarispeedStreamSource(MixChannel& c, float* left, float* right, int32_t frames) noexcept {
    TrackStream& s = *c.stream;
    const bool stereo = s.channels() == 2;
    bool restart = false;
    if (c.varispeed_read == INT64_MIN) {
        c.varispeed_read = base_ + int64_t(varispeed_position_);
        c.pending_count = 0;
        restart = true;
    }
    const int32_t want = c.pending_capacity - c.pending_count;
    if (want > 0) {
        s.ReadAt(c.varispeed_read, c.pending[0] + c.pending_count,
                 stereo ? c.pending[1] + c.pending_count : nullptr, want);
        c.varispeed_read += want;
        c.pending_count += want;
    }
    const uint32_t key = restart ? c.resample.key + 1 : c.resample.key;
    const double ratio = double(s.rate()) / double(rate_) * VarispeedSpeed();
    const int32_t made =
        ResampleInterpolationKernel(&c.resample, left, frames, 1.0, c.pending[0], c.pending_count, ratio, key,
                                    1, stereo ? right : nullptr, stereo ? c.pending[1] : nullptr);
    const int32_t used = std::min(c.resample.consumed, c.pending_count);
    for (float* p : c.pending)
        std::copy(p + used, p + c.pending_count, p);
    c.pending_count -= used;
    varispeed_stream_ = &s;
    return made;
}

void MixGraph::StreamTrackSource(MixChannel& c, int k, float* left, float* right, int32_t frames) noexcept {
    TrackStream& s = *c.stream;
    const bool stereo = s.channels() == 2;
    if (driver != nullptr && s.scheduled() &&
        std::atomic_ref<int32_t>(driver->varispeed).load(std::memory_order_relaxed) != 0) {
        const int32_t made = VarispeedStreamSource(c, left, right, frames);
        Zero(left + made, frames - made);
        if (stereo) Zero(right + made, frames - made);
        StreamSideSelect(c.mode, stereo, left, right, frames);
        // Frames no window holds play as silence (the windows follow the play one block late).
        if (s.last_shortfall() == TrackStream::Shortfall::Disk) Post(kErrorDiskTooSlow);
        return;
    }
    if (c.varispeed_read != INT64_MIN) {
        c.varispeed_read = INT64_MIN;
        c.pending_count = 0;
    }
    // A rate offset on a device whose clock stays (varipitch) plays the stream faster or slower.
    const int32_t speed =
        driver != nullptr ? std::atomic_ref<int32_t>(driver->varipitch_rate).load(std::memory_order_relaxed)
                          : rate_;
    const bool varied = speed > 0 && speed != rate_;
    if (!varied && s.rate() == rate_) {
        // What the resampler left from a rate offset goes out first, then the stream as it is.
        const int32_t kept = std::min(c.pending_count, frames);
        if (kept > 0) {
            std::copy_n(c.pending[0], kept, left);
            if (stereo) std::copy_n(c.pending[1], kept, right);
            for (float* p : c.pending)
                std::copy(p + kept, p + c.pending_count, p);
            c.pending_count -= kept;
        }
        s.Read(left + kept, stereo ? right + kept : nullptr, frames - kept);
        c.stream_resampled = false;
    } else {
        // Top the pending inputs up, resample, keep what the kernel did not consume.
        const int32_t want = c.pending_capacity - c.pending_count;
        const int32_t got =
            s.Read(c.pending[0] + c.pending_count, stereo ? c.pending[1] + c.pending_count : nullptr, want);
        c.pending_count += got;
        // The stream's start, or a return to the resampler after playing as it is, primes it anew.
        const bool restart = s.frames_played() == got || !c.stream_resampled;
        const uint32_t key = restart ? c.resample.key + 1 : c.resample.key;
        c.stream_resampled = true;
        const double speed_ratio =
            varied ? std::min(double(speed) / double(rate_), double(kStreamSpeedMost)) : 1.0;
        const double ratio = double(s.rate()) / double(rate_) * speed_ratio;
        const int32_t made =
            ResampleInterpolationKernel(&c.resample, left, frames, 1.0, c.pending[0], c.pending_count, ratio,
                                        key, 1, stereo ? right : nullptr, stereo ? c.pending[1] : nullptr);
        const int32_t used = std::min(c.resample.consumed, c.pending_count);
        for (float* p : c.pending)
            std::copy(p + used, p + c.pending_count, p);
        c.pending_count -= used;
        Zero(left + made, frames - made);
        if (stereo) Zero(right + made, frames - made);
    }
    StreamSideSelect(c.mode, stereo, left, right, frames);
    if (s.last_shortfall() == TrackStream::Shortfall::Scheduling) {
        // The deferred-task thread did not run: the mix cannot keep up. A lane ahead leaves it
        // to the next block to report.
        if (k == kLastLane)
            overloaded_ = true;
        else
            lane_starved_.store(true, std::memory_order_release);
    } else if (s.last_shortfall() == TrackStream::Shortfall::Disk)
        Post(kErrorDiskTooSlow);
}

int32_t MixGraph::UpdateMeters(int64_t now) noexcept {
    auto update = [this, now](MixChannel& c) {
        float l = 0.0f, r = 0.0f;
        if (!MeterRingTake(c.meters, now, &l, &r)) return;
        const double gl = c.level.gain[0], gr = c.level.gain[1];
        if (c.kind == kKindOutput) {
            const double master =
                c.ignore_master ? 1.0 : master_gain_[c.number & 1].load(std::memory_order_relaxed);
            l = float(l * gl * master);
            r = l;
        } else if (c.kind == kKindTrack && c.source[1] == nullptr &&
                   (c.stream == nullptr || c.stream->channels() != 2)) {
            // A mono track's two sides are one signal: its meter shows the louder side.
            l = r = float(l * std::max(gl, gr));
        } else if (c.kind == kKindBus && c.source_channel != nullptr) {
            // A stereo Bus pair's second half plays one side of the pair's signal (the right,
            // by its pan) and is metered as one channel: it shows the side it plays.
            l = r = float(std::max(l * gl, r * gr));
        } else {
            l = float(l * gl);
            r = float(r * gr);
        }
        c.meter[0].store(l, std::memory_order_relaxed);
        c.meter[1].store(r, std::memory_order_relaxed);
    };
    for (auto* list : {&inputs_, &tracks_, &instruments_, &auxes_, &buses_, &outputs_})
        for (MixChannel* c : *list)
            if (c->active) update(*c);
    return 0;
}

void MixGraph::Overload(const EngineBufferSet& set) noexcept {
    for (int32_t n = 0; n < set.output_count; ++n)
        if (set.outputs[n] != nullptr) ClearBuffer(set.outputs[n], set.frames * width_);
    if (!overload_posted_) {
        overload_posted_ = true;
        Post(kErrorOverload);
    }
}

} // namespace mizar::audio
