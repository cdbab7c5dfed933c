#include "audio/engine/mix_graph.h"

#include <algorithm>
#include <cstring>

#include "platform/core/clock.h"

namespace mizar::audio {
namespace {

constexpr int kBusCapacity = 64;
constexpr int kTrackCapacity = 1024;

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

bool MixGraph::SetSendRoute(MixChannel* c, int slot, int32_t n, bool outputs_addressable) {
    if (slot < 0 || slot >= kSendSlots) return false;
    const int32_t outs = int32_t(outputs_.size());
    MixChannel* d = nullptr;
    if (n >= 0) d = outputs_addressable && n < outs ? Output(n) : Bus(outputs_addressable ? n - outs : n);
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
PluginInterface* ChainHead(MixChannel& c) {
    return std::atomic_ref<PluginInterface*>(c.chain).load(std::memory_order_acquire);
}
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
        if (it->get() == c) {
            c->active = false;
            if (c->linked != nullptr && c->linked->recording_track == c) c->linked->recording_track = nullptr;
            retired_.push_back(std::move(*it));
            tracks_.erase(it);
            // Both sets are refilled without it when no block keeps them busy.
            RoutingRebuild();
            RoutingRebuild();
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

bool MixGraph::Prepare(int32_t block_frames, int32_t rate, int32_t ramp_ms, int32_t outputs, int32_t buses) {
    if (block_frames <= 0 || rate <= 0 || outputs < 0 || buses < 0 || buses > kBusCapacity) return false;
    block_ = block_frames;
    rate_ = rate;
    ramp_ = GainRampLength(ramp_ms, rate);
    segment_ = std::max(kMeterSegmentMin, block_frames);
    running_.store(false, std::memory_order_release);
    tracks_.clear();
    retired_.clear();
    buses_.clear();
    outputs_.clear();
    storage_.clear();
    auto make = [&](ChannelKind kind, int16_t n) {
        auto c = std::make_unique<MixChannel>();
        c->kind = kind;
        c->number = n;
        for (float*& b : c->buffer) {
            storage_.push_back(std::make_unique<float[]>(size_t(block_)));
            b = storage_.back().get();
        }
        GainSlotSet(c->level, kUnityFader, kUnityFader);
        return c;
    };
    for (int i = 0; i < outputs; ++i)
        outputs_.push_back(make(kKindOutput, int16_t(i)));
    for (int i = 0; i < buses; ++i) {
        buses_.push_back(make(kKindBus, int16_t(i)));
        buses_.back()->destination[0] = Output(0);
        buses_.back()->destination[1] = Output(outputs > 1 ? 1 : 0);
    }
    tracks_.reserve(kTrackCapacity);
    for (RouteSet& s : sets_)
        s.order.reserve(size_t(kTrackCapacity + kBusCapacity + outputs));
    width_ = 4;
    writer_ = SampleOutputConverter(kFormatFloat, 0);
    overload_posted_ = false;
    return RoutingRebuild();
}

bool MixGraph::PrepareInputs(int32_t count, int32_t format, int32_t big_endian) {
    if (block_ == 0 || count < 0) return false;
    inputs_.clear();
    reader_ = SampleInputConverter(format, big_endian);
    for (int32_t i = 0; i < count; ++i) {
        auto c = std::make_unique<MixChannel>();
        c->kind = kKindInput;
        c->number = int16_t(i);
        for (float*& b : c->buffer) {
            storage_.push_back(std::make_unique<float[]>(size_t(block_)));
            b = storage_.back().get();
        }
        GainSlotSet(c->level, kUnityFader, kUnityFader);
        inputs_.push_back(std::move(c));
    }
    return RoutingRebuild();
}

MixChannel* MixGraph::AddTrack(int16_t number, const float* left, const float* right, int64_t frames,
                               int32_t rate) {
    if (block_ == 0 || tracks_.size() >= size_t(kTrackCapacity)) return nullptr;
    auto c = std::make_unique<MixChannel>();
    c->kind = kKindTrack;
    c->number = number;
    for (float*& b : c->buffer) {
        storage_.push_back(std::make_unique<float[]>(size_t(block_)));
        b = storage_.back().get();
    }
    c->source[0] = left;
    c->source[1] = right;
    c->source_frames = frames;
    c->source_rate = rate;
    c->destination[0] = Output(0);
    c->destination[1] = Output(outputs_.size() > 1 ? 1 : 0);
    GainSlotSet(c->level, kUnityFader, kUnityFader);
    // Tracks mix in ascending number order.
    auto at = std::upper_bound(tracks_.begin(), tracks_.end(), number,
                               [](int16_t n, const std::unique_ptr<MixChannel>& t) { return n < t->number; });
    return tracks_.insert(at, std::move(c))->get();
}

MixChannel* MixGraph::AddStreamTrack(int16_t number, TrackStream* stream) {
    if (stream == nullptr || stream->rate() <= 0) return nullptr;
    MixChannel* c = AddTrack(number, nullptr, nullptr, 0, stream->rate());
    if (c == nullptr) return nullptr;
    c->stream = stream;
    if (stream->rate() != rate_) {
        // Enough for one block's inputs at the ratio, plus the resampler's history.
        c->pending_capacity = int32_t(int64_t(block_) * stream->rate() / rate_) + 16;
        for (float*& p : c->pending) {
            storage_.push_back(std::make_unique<float[]>(size_t(c->pending_capacity)));
            p = storage_.back().get();
        }
    }
    return c;
}

void MixGraph::Post(int32_t code) noexcept {
    posted_error.store(code, std::memory_order_release);
    posted_count.fetch_add(1, std::memory_order_acq_rel);
    if (driver != nullptr) driver->DriverPostError(code);
}

void MixGraph::StreamTrackSource(MixChannel& c, int32_t frames) noexcept {
    TrackStream& s = *c.stream;
    const bool stereo = s.channels() == 2;
    if (c.pending_capacity == 0) {
        s.Read(c.buffer[0], stereo ? c.buffer[1] : nullptr, frames);
    } else {
        // Top the pending inputs up, resample, keep what the kernel did not consume.
        const int32_t want = c.pending_capacity - c.pending_count;
        const int32_t got =
            s.Read(c.pending[0] + c.pending_count, stereo ? c.pending[1] + c.pending_count : nullptr, want);
        c.pending_count += got;
        const uint32_t key = s.frames_played() == got ? c.resample.key + 1 : c.resample.key;
        const double ratio = double(s.rate()) / double(rate_);
        const int32_t made = ResampleInterpolationKernel(
            &c.resample, c.buffer[0], frames, 1.0, c.pending[0], c.pending_count, ratio, key, 1,
            stereo ? c.buffer[1] : nullptr, stereo ? c.pending[1] : nullptr);
        const int32_t used = std::min(c.resample.consumed, c.pending_count);
        for (float* p : c.pending)
            std::copy(p + used, p + c.pending_count, p);
        c.pending_count -= used;
        Zero(c.buffer[0] + made, frames - made);
        if (stereo) Zero(c.buffer[1] + made, frames - made);
    }
    if (!stereo) std::copy_n(c.buffer[0], frames, c.buffer[1]);
    if (s.last_shortfall() == TrackStream::Shortfall::Scheduling)
        overloaded_ = true; // the deferred-task thread did not run: the mix cannot keep up
    else if (s.last_shortfall() == TrackStream::Shortfall::Disk)
        Post(kErrorDiskTooSlow);
}

void MixGraph::SetOutputFormat(int32_t format, int32_t big_endian) {
    writer_ = SampleOutputConverter(format, big_endian);
    width_ = format < 0 ? -format : format;
}

bool MixGraph::RoutingRebuild(int32_t wait_ms) {
    const int cur = current_.load(std::memory_order_acquire);
    RouteSet& idle = sets_[1 - cur];
    const uint32_t start = platform::TickCount();
    while (idle.busy.load(std::memory_order_acquire) != 0) {
        if (platform::TicksElapsed(start, platform::TickCount(), uint32_t(wait_ms)))
            return false; // a block still reads it: keep the old routing
        platform::SleepMilliseconds(1);
    }
    idle.order.clear();
    for (auto& in : inputs_)
        if (in->active) idle.order.push_back(in.get());
    for (auto& t : tracks_)
        if (t->active) idle.order.push_back(t.get());
    for (auto& b : buses_)
        idle.order.push_back(b.get());
    for (auto& o : outputs_)
        idle.order.push_back(o.get());
    current_.store(1 - cur, std::memory_order_release);
    const uint32_t swapped = platform::TickCount();
    while (sets_[cur].busy.load(std::memory_order_acquire) != 0 &&
           !platform::TicksElapsed(swapped, platform::TickCount(), uint32_t(wait_ms)))
        platform::SleepMilliseconds(1);
    return true;
}

void MixGraph::MixTrackSource(MixChannel& c, int32_t frames) noexcept {
    if (c.stream != nullptr) {
        StreamTrackSource(c, frames);
        return;
    }
    const bool stereo = c.source[1] != nullptr;
    const int64_t left_frames = std::max<int64_t>(0, c.source_frames - c.read_position);
    const int32_t remaining = int32_t(std::min<int64_t>(left_frames, INT32_MAX));
    int32_t made = 0;
    if (c.source[0] != nullptr && c.source_rate == rate_) {
        made = std::min(frames, remaining);
        std::copy_n(c.source[0] + c.read_position, made, c.buffer[0]);
        if (stereo) std::copy_n(c.source[1] + c.read_position, made, c.buffer[1]);
        c.read_position += made;
    } else if (c.source[0] != nullptr && c.source_rate > 0) {
        // The first call restarts the stream (a key the state does not hold), later ones continue.
        const uint32_t key = c.read_position == 0 ? c.resample.key + 1 : c.resample.key;
        const double ratio = double(c.source_rate) / double(rate_);
        made = ResampleInterpolationKernel(
            &c.resample, c.buffer[0], frames, 1.0, c.source[0] + c.read_position, remaining, ratio, key, 1,
            stereo ? c.buffer[1] : nullptr, stereo ? c.source[1] + c.read_position : nullptr);
        c.read_position += c.resample.consumed;
    }
    Zero(c.buffer[0] + made, frames - made);
    if (stereo)
        Zero(c.buffer[1] + made, frames - made);
    else
        std::copy_n(c.buffer[0], frames, c.buffer[1]);
}

void MixGraph::MixChannelOut(MixChannel& c, int32_t frames, int32_t position) noexcept {
    if (PluginInterface* chain = ChainHead(c))
        PluginChainRun(chain, c.buffer[0], c.buffer[1], position, frames, nullptr, 3, false, consumed_);
    // Meters are taken before the level; the meter update scales them by it.
    Meter(c, frames, position);
    c.peak = {};
    auto add = [&](MixChannel* const* dest, GainSlot& slot) {
        if (dest[0] == nullptr) return;
        float* l;
        float* r;
        if (dest[0]->kind == kKindBus) {
            l = dest[0]->buffer[0];
            r = dest[0]->buffer[1];
        } else {
            l = dest[0]->buffer[0];
            r = dest[1] != nullptr && dest[1] != dest[0] ? dest[1]->buffer[0] : nullptr;
        }
        GainMixAdd(l, r, c.buffer[0], c.buffer[1], frames, position, slot, ramp_, consumed_, &c.peak);
    };
    MixChannel* route[2] = {c.destination[0].load(std::memory_order_relaxed),
                            c.destination[1].load(std::memory_order_relaxed)};
    add(route, c.level);
    for (int s = 0; s < kSendSlots; ++s) {
        MixChannel* const send = c.send_destination[s].load(std::memory_order_relaxed);
        MixChannel* d[2] = {send, send};
        if (d[0] != nullptr) add(d, c.sends[s]);
    }
}

void MixGraph::Meter(MixChannel& c, int32_t frames, int64_t position) noexcept {
    float l = 0.0f, r = 0.0f;
    for (int32_t i = 0; i < frames; ++i) {
        l = std::max(l, std::abs(c.buffer[0][i]));
        r = std::max(r, std::abs(c.buffer[1][i]));
    }
    MeterRingRecord(c.meters, position, segment_, l, r);
}

int32_t MixGraph::Process(const EngineBufferSet& set) noexcept {
    const int32_t frames = std::min(set.frames, block_);
    const int32_t position = int32_t(set.position);
    // Enter the current route set; a rebuild may have swapped it between the load and the raise.
    int cur;
    for (;;) {
        cur = current_.load(std::memory_order_acquire);
        sets_[cur].busy.fetch_add(1, std::memory_order_acq_rel);
        if (current_.load(std::memory_order_acquire) == cur) break;
        sets_[cur].busy.fetch_sub(1, std::memory_order_acq_rel);
    }
    const std::vector<MixChannel*>& order = sets_[cur].order;
    overloaded_ = false;
    running_.store(true, std::memory_order_release);
    for (MixChannel* c : order)
        ApplyLevelRequests(*c);
    for (MixChannel* c : order)
        if (c->kind != kKindTrack && c->kind != kKindInput) {
            Zero(c->buffer[0], frames);
            Zero(c->buffer[1], frames);
        }
    for (MixChannel* c : order) {
        switch (c->kind) {
        case kKindInput:
            if (c->number < set.input_count && set.inputs[c->number] != nullptr)
                reader_(c->buffer[0], set.inputs[c->number], frames, nullptr);
            else
                Zero(c->buffer[0], frames);
            std::copy_n(c->buffer[0], frames, c->buffer[1]);
            if (RecordTap* tap = c->record.load(std::memory_order_acquire))
                tap->Write(c->buffer[0], nullptr, frames, set.position);
            MixChannelOut(*c, frames, position);
            break;
        case kKindTrack:
            MixTrackSource(*c, frames);
            MixChannelOut(*c, frames, position);
            break;
        case kKindBus:
            MixChannelOut(*c, frames, position);
            break;
        case kKindOutput: {
            if (PluginInterface* chain = ChainHead(*c))
                PluginChainRun(chain, c->buffer[0], nullptr, position, frames, nullptr, 3, false,
                               consumed_);
            const float g = float(c->level.gain[0]);
            float peak = 0.0f;
            for (int32_t i = 0; i < frames; ++i) {
                peak = std::max(peak, std::abs(c->buffer[0][i]));
                if (g != 1.0f) c->buffer[0][i] *= g;
            }
            MeterRingRecord(c->meters, position, segment_, peak, peak);
            if (RecordTap* tap = c->record.load(std::memory_order_acquire))
                tap->Write(c->buffer[0], nullptr, frames, set.position);
            if (c->number < set.output_count && set.outputs[c->number] != nullptr && !overloaded_)
                writer_(set.outputs[c->number], c->buffer[0], frames, nullptr);
            break;
        }
        default:
            break;
        }
    }
    sets_[cur].busy.fetch_sub(1, std::memory_order_acq_rel);
    if (overloaded_) Overload(set);
    return 0;
}

int32_t MixGraph::UpdateMeters(int64_t now) noexcept {
    auto update = [now](MixChannel& c) {
        float l = 0.0f, r = 0.0f;
        if (!MeterRingTake(c.meters, now, &l, &r)) return;
        const double gl = c.level.gain[0], gr = c.level.gain[1];
        if (c.kind == kKindOutput) {
            l = float(l * gl);
            r = l;
        } else if (c.kind == kKindTrack && c.source[1] == nullptr &&
                   (c.stream == nullptr || c.stream->channels() != 2)) {
            // A mono track's two sides are one signal: its meter shows the louder side.
            l = r = float(l * std::max(gl, gr));
        } else {
            l = float(l * gl);
            r = float(r * gr);
        }
        c.meter[0].store(l, std::memory_order_relaxed);
        c.meter[1].store(r, std::memory_order_relaxed);
    };
    for (auto* list : {&inputs_, &tracks_, &buses_, &outputs_})
        for (auto& c : *list)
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
