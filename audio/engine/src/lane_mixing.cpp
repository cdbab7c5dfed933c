/*
 * Mixes audio blocks with gains that change over time and runs a channel through its chain of
 * plug-ins. Gain changes and parameter changes wait in linked lists ordered by position; a block
 * is cut into segments at their positions, and used nodes move to the caller's consumed list. Each
 * segment ramps from the last gain used to the current one, so the last gains have to persist
 * between calls. The chain runner switches between the channel's own buffers and work buffers,
 * tracks scale and channel count, and leaves the result in the channel's own buffers.
 */
#include "audio/engine/lane_mixing.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "audio/engine/sample_buffer.h"

namespace mizar::audio {
namespace {

constexpr double kUnityRaw = double(kUnityFader) * 16777216.0;

// An empty list is recognised by its null tail, which is why PopFront clears tail together with
// the last node. The node is linked in place, not copied.
void Append(AutomationNode*& head, AutomationNode*& tail, AutomationNode* node) {
    node->link = nullptr;
    if (tail == nullptr)
        head = node;
    else
        tail->link = node;
    tail = node;
}

// The list must not be empty, since head is read without a check.
AutomationNode* PopFront(AutomationNode*& head, AutomationNode*& tail) {
    AutomationNode* node = head;
    head = node->link;
    if (head == nullptr) tail = nullptr;
    return node;
}

void ApplyPair(GainSlot& slot, int32_t left, int32_t right) {
    slot.raw[0] = left;
    slot.raw[1] = right;
    slot.gain[0] = GainFromRaw(left);
    slot.gain[1] = GainFromRaw(right);
}

enum class Mix { Add, Store };

// Writes (or adds) src(i) x gain for n samples: the first min(n, ramp) samples ramp linearly
// from `from` to `to` when a last gain exists; a gain of exactly 1.0 skips the multiplication.
template <Mix M, class Src>
void Ramped(float* dst, const Src& src, int32_t n, double from, double to, int32_t ramp, float* peak) {
    auto put = [dst](int32_t i, float v) {
        if constexpr (M == Mix::Add)
            dst[i] += v;
        else
            dst[i] = v;
    };
    float p = *peak;
    int32_t i = 0;
    // A negative from means no gain has been used yet, so the first segment starts directly at its
    // target.
    if (from >= 0.0 && from != to && ramp > 0) {
        const int32_t count = std::min(n, ramp);
        // The ramp always finishes inside the segment, which lets callers record the target as the
        // last gain. From 0 to 1 over 4 samples gives 0.25, 0.5, 0.75, 1; if only 2 samples are
        // left, it gives 0.5, 1.
        const double step = (to - from) / count;
        for (; i < count; ++i) {
            const float v = float(src(i) * (from + step * (i + 1)));
            // The peak follows the scaled source, even when the sample is added to what the
            // destination already holds.
            p = std::max(p, std::fabs(v));
            put(i, v);
        }
    }
    if (to == 1.0) {
        for (; i < n; ++i) {
            const float v = src(i);
            p = std::max(p, std::fabs(v));
            put(i, v);
        }
    } else {
        const float g = float(to);
        for (; i < n; ++i) {
            const float v = src(i) * g;
            p = std::max(p, std::fabs(v));
            put(i, v);
        }
    }
    *peak = p;
}

struct Plain {
    const float* s;
    float operator()(int32_t i) const { return s[i]; }
};
struct Average {
    const float* a;
    const float* b;
    float operator()(int32_t i) const { return (a[i] + b[i]) * 0.5f; }
};

void Accumulate(float* dst, const float* src, int32_t n, double from, double to, int32_t ramp, float* peak) {
    Ramped<Mix::Add>(dst, Plain{src}, n, from, to, ramp, peak);
}

// Walks one call in segments that end at the slot's due events (events closer than the
// look-ahead to the end wait for the next call); each event's pair takes effect at its segment.
template <class Fn>
void Segments(GainSlot& slot, int32_t position, int32_t frames, NodeList& consumed, const Fn& fn) {
    const int32_t end = position + frames;
    int32_t done = 0;
    while (done < frames) {
        while (slot.head != nullptr && slot.head->position <= position + done &&
               slot.head->position <= end - kEventLookahead) {
            AutomationNode* node = PopFront(slot.head, slot.tail);
            ApplyPair(slot, node->values[0], node->values[1]);
            consumed.push(node);
        }
        int32_t seg_end = frames;
        // An event held back by the look-ahead must not cut a segment either, because its gain is
        // not applied in this call.
        if (slot.head != nullptr && slot.head->position <= end - kEventLookahead)
            seg_end = std::clamp(slot.head->position - position, done + 1, frames);
        fn(done, seg_end - done);
        done = seg_end;
    }
}

// Unlike Segments, this has no look-ahead: up_to is inclusive, and everything at or before it is
// sent in list order.
void DeliverDue(PluginInterface* plugin, int32_t up_to, NodeList& consumed) {
    while (plugin->events_head != nullptr && plugin->events_head->position <= up_to) {
        AutomationNode* node = PopFront(plugin->events_head, plugin->events_tail);
        plugin->SetParameter(int16_t(node->values[0]), node->values[1]);
        consumed.push(node);
    }
}

} // namespace

// Raw values 0 to 127 are a short scale, lifted by 2^24; others are read as unsigned 32-bit, so
// 127 becomes 2130706432 and -1 becomes 4294967295. The ratio to unity is squared, so half of
// unity gives 0.25. Unity itself gives exactly 1.0, which the mixers test for to skip the
// multiplication.
double GainFromRaw(int32_t raw) {
    const double v = (raw >= 0 && raw < 128) ? double(raw) * 16777216.0 : double(uint32_t(raw));
    const double r = v / kUnityRaw;
    return r * r;
}

// Maps 1.0 to 2^31 with saturation: 0.5 gives 1073741824 and exactly 1.0 gives 0x7fffffff.
// Anything louder gives the separate word 0xfff80000, which is negative as a signed value, so an
// over stays distinct from full scale.
int32_t MeterWordOfPeak(float peak) {
    const double v = std::nearbyint(double(std::fabs(peak)) * 2147483648.0);
    if (v > 2147483648.0) return int32_t(0xfff80000u);
    if (v >= 2147483647.0) return 0x7fffffff;
    return int32_t(v);
}

// Rounds down to a multiple of 4 samples: 10 ms at 44100 is 441, which becomes 440. The product is
// taken in 64 bits so that long ramps do not overflow, and 0 means no ramp.
int32_t GainRampLength(int32_t ms, int32_t rate) {
    const int64_t samples = int64_t(ms) * rate / 1000;
    return int32_t(samples & ~int64_t(3));
}

// Takes effect at once but leaves slot.last alone, so the next mix still ramps from the old gain.
void GainSlotSet(GainSlot& slot, int32_t left, int32_t right) {
    ApplyPair(slot, left, right);
}

void GainSlotQueue(GainSlot& slot, AutomationNode* node) {
    // Positions drop to a multiple of 4, so 1003 becomes 1000. Nodes have to arrive in ascending
    // position, because only the head of the list is checked.
    node->position &= ~3;
    Append(slot.head, slot.tail, node);
}

void PluginQueueParameter(PluginInterface* plugin, AutomationNode* node) {
    Append(plugin->events_head, plugin->events_tail, node);
}

// Adds a source into a stereo or mono destination. A mono source feeds both sides, each with its
// own gain.
void GainMixAdd(float* dst_l, float* dst_r, const float* src_l, const float* src_r, int32_t frames,
                int32_t position, GainSlot& slot, int32_t ramp_length, NodeList& consumed,
                PeakPair* peak) noexcept {
    PeakPair local;
    PeakPair& pk = peak != nullptr ? *peak : local;
    const float* right_src = src_r != nullptr ? src_r : src_l;
    Segments(slot, position, frames, consumed, [&](int32_t done, int32_t n) {
        Accumulate(dst_l + done, src_l + done, n, slot.last[0], slot.gain[0], ramp_length, &pk.left);
        if (dst_r != nullptr)
            Accumulate(dst_r + done, right_src + done, n, slot.last[1], slot.gain[1], ramp_length, &pk.right);
        // The next segment, or the next call, ramps from here. The right value is kept up to date
        // even without a right destination.
        slot.last[0] = slot.gain[0];
        slot.last[1] = slot.gain[1];
    });
}

// Spreads a source over the surround outputs as one signal: a stereo pair is averaged first, and
// the louder gain of the level pair applies to all outputs. With level gains 0.25 and 1.0 and a
// panner gain of 0.5, that output gets 0.5.
void GainApply(float* const outputs[kSurroundOutputs], const float* src_l, const float* src_r, int32_t frames,
               int32_t position, GainSlot& level, const SurroundPanner& panner, double last[kSurroundOutputs],
               int32_t ramp_length, NodeList& consumed, PeakPair* peak) noexcept {
    float p = 0.0f;
    Segments(level, position, frames, consumed, [&](int32_t done, int32_t n) {
        const double louder = std::max(level.gain[0], level.gain[1]);
        for (int k = 0; k < kSurroundOutputs; ++k) {
            // An output that is skipped keeps its old last gain and ramps from it when it returns.
            if (outputs[k] == nullptr) continue;
            const double to = double(panner.gain[k]) * louder;
            if (src_r != nullptr)
                Ramped<Mix::Add>(outputs[k] + done, Average{src_l + done, src_r + done}, n, last[k], to,
                                 ramp_length, &p);
            else
                Ramped<Mix::Add>(outputs[k] + done, Plain{src_l + done}, n, last[k], to, ramp_length, &p);
            last[k] = to;
        }
    });
    // One peak is gathered over all outputs, so both meter sides receive the same value.
    if (peak != nullptr) {
        peak->left = std::max(peak->left, p);
        peak->right = std::max(peak->right, p);
    }
}

// Scales a channel in place and meters the result. Only the level's queued events split the block;
// the master contributes the gain it has at the time of the call.
void GainMeterApply(float* left, float* right, int32_t frames, int32_t position, GainSlot& level,
                    const GainSlot* master, int32_t ramp_length, NodeList& consumed,
                    PeakPair* peak) noexcept {
    PeakPair local;
    PeakPair& pk = peak != nullptr ? *peak : local;
    float* sides[2] = {left, right};
    float* peaks[2] = {&pk.left, &pk.right};
    Segments(level, position, frames, consumed, [&](int32_t done, int32_t n) {
        for (int s = 0; s < 2; ++s) {
            if (sides[s] == nullptr) continue;
            const double to = level.gain[s] * (master != nullptr ? master->gain[s] : 1.0);
            Ramped<Mix::Store>(sides[s] + done, Plain{sides[s] + done}, n, level.last[s], to, ramp_length,
                               peaks[s]);
            // The stored gain includes the master, so a change of either one is ramped.
            level.last[s] = to;
        }
    });
    if (right == nullptr) pk.right = std::max(pk.right, pk.left);
}

// Continues from the values already in peak, so the maximum holds across blocks until the caller
// resets it. A missing right side shows at least the left value.
void PeakMeter(const float* left, const float* right, int32_t frames, PeakPair& peak) noexcept {
    float l = peak.left, r = peak.right;
    for (int32_t i = 0; i < frames; ++i)
        l = std::max(l, std::fabs(left[i]));
    if (right != nullptr) {
        for (int32_t i = 0; i < frames; ++i)
            r = std::max(r, std::fabs(right[i]));
    } else {
        r = std::max(r, l);
    }
    peak.left = l;
    peak.right = r;
}

void BufferScale(float* buffer, int32_t frames, float ratio) noexcept {
    for (int32_t i = 0; i < frames; ++i)
        buffer[i] *= ratio;
}

void BufferScaleFrom(float* dst, const float* src, int32_t frames, float ratio) noexcept {
    for (int32_t i = 0; i < frames; ++i)
        dst[i] = src[i] * ratio;
}

void BufferScaleGain(float* buffer, int32_t frames, int32_t raw) noexcept {
    const double g = GainFromRaw(raw);
    // At unity the buffer is left untouched, which saves the pass.
    if (g != 1.0) BufferScale(buffer, frames, float(g));
}

// A null b turns the sum into a plain copy, and dst may be the same buffer as a.
void BufferAdd(float* dst, const float* a, const float* b, int32_t frames) noexcept {
    if (b == nullptr) {
        if (dst != a) std::copy_n(a, frames, dst);
        return;
    }
    for (int32_t i = 0; i < frames; ++i)
        dst[i] = a[i] + b[i];
}

void BufferAverage(float* dst, const float* a, const float* b, int32_t frames) noexcept {
    for (int32_t i = 0; i < frames; ++i)
        dst[i] = (a[i] + b[i]) * 0.5f;
}

namespace {

constexpr float kFoldGain = 0.7079458f; // -3 dB: an extra output folded into both sides
// Channel numbers are used as shifts of a 32-bit mask, so this limit cannot go above 32.
constexpr int kMaxProcessChannels = 32;

// Without this, a plug-in that stops running would leave its last block standing in the extra
// buffers. The flag saves clearing them again on every block.
void ClearExtras(PluginInterface* plugin) {
    if (!plugin->extra_written) return;
    for (SampleBuffer* b = plugin->extra_buffers; b != nullptr; b = b->link)
        std::fill_n(b->data, b->frames, 0.0f);
    plugin->extra_written = false;
}

bool HoldsSound(const float* data, int32_t frames) {
    for (int32_t i = 0; i < frames; ++i)
        if (data[i] != 0.0f) return true;
    return false;
}

// Extra outputs the routing leaves unused still sound: they are added into the main pair.
void FoldExtras(PluginInterface* plugin, float* const out[2], int32_t frames) {
    int32_t channel = 2;
    for (SampleBuffer* b = plugin->extra_buffers; b != nullptr && channel < kMaxProcessChannels;
         b = b->link, ++channel) {
        const uint32_t bit = 1u << channel;
        // Only outputs the plug-in really has and the routing does not use are folded; a routed
        // one would otherwise be heard twice.
        if (channel >= plugin->output_count || (plugin->output_mask & bit) != 0) continue;
        if (b->frames < frames || !HoldsSound(b->data, frames)) continue;
        // A channel marked in side_mask goes to one side at full level, even numbers left and odd
        // numbers right: channel 5 lands on the right, or on the left when there is no right side.
        if ((plugin->side_mask & bit) != 0) {
            float* side = out[channel & 1] != nullptr ? out[channel & 1] : out[0];
            for (int32_t i = 0; i < frames; ++i)
                side[i] += b->data[i];
        } else {
            for (int s = 0; s < 2; ++s) {
                if (out[s] == nullptr) continue;
                for (int32_t i = 0; i < frames; ++i)
                    out[s][i] += b->data[i] * kFoldGain;
            }
        }
    }
}

} // namespace

// Runs the plug-ins in link order, each reading what the previous one left in cur. cur may point
// to the channel's own or the work buffers, and scale records the gain its samples currently
// carry.
void PluginChainRun(PluginInterface* chain, float* left, float* right, int32_t position, int32_t frames,
                    const ChainRunContext& context, NodeList& consumed) noexcept {
    const int32_t end = position + frames;
    float* const own[2] = {left, right};
    float* const work[2] = {context.work[0], context.work[1]};
    // Running out of place needs a spare buffer for each side the channel has.
    const bool can_swap = work[0] != nullptr && (right == nullptr || work[1] != nullptr);
    // A mono channel stays mono, but a stereo plug-in still gets a second side to read and write.
    float* const scratch = right == nullptr ? work[1] : nullptr;
    float* cur[2] = {left, right != nullptr ? right : scratch};
    int channels = right != nullptr ? 2 : 1;
    float scale = 1.0f;
    // Links are read atomically: the GUI inserts and unlinks plug-ins while blocks run.
    for (PluginInterface* plugin = chain; plugin != nullptr;
         plugin = std::atomic_ref<PluginInterface*>(plugin->chain_next).load(std::memory_order_acquire)) {
        if (plugin->bypassed || context.overloaded) {
            // A plug-in that does not run still receives its parameter changes for the block, so
            // they are current when it resumes and its list does not pile up.
            DeliverDue(plugin, end - 1, consumed);
            ClearExtras(plugin);
            continue;
        }
        plugin->busy = true;
        if (cur[1] != nullptr) {
            // The signal is fitted to the plug-in's input count: two sides are averaged into the
            // first for a mono input, and one side is copied to the second for a stereo input.
            if (plugin->input_count == 1 && channels == 2) {
                BufferAverage(cur[0], cur[0], cur[1], frames);
                channels = 1;
            } else if (plugin->input_count >= 2 && channels == 1) {
                std::copy_n(cur[0], frames, cur[1]);
                channels = 2;
            }
        }
        // The plug-in wants its input at its own scale; the final copy undoes it.
        if (const float g = plugin->InputGain(); g != 0.0f && g != scale) {
            const float ratio = g / scale;
            for (int s = 0; s < channels; ++s)
                BufferScale(cur[s], frames, ratio);
            scale = g;
        }
        float* out[2] = {cur[0], cur[1]};
        const bool swap = plugin->out_of_place && can_swap;
        if (swap) {
            // Input and output swap roles at each out-of-place plug-in, so the signal may end in
            // either set of buffers.
            const bool in_own = cur[0] == own[0];
            out[0] = in_own ? work[0] : own[0];
            out[1] = right == nullptr ? scratch : (in_own ? work[1] : own[1]);
        }
        float* extra[kMaxProcessChannels] = {};
        int32_t extra_count = 0;
        // Two of the process channels belong to the main pair. A buffer shorter than the block is
        // passed as null but keeps its place, so the channel numbers behind it do not shift.
        for (SampleBuffer* b = plugin->extra_buffers; b != nullptr && extra_count < kMaxProcessChannels - 2;
             b = b->link)
            extra[extra_count++] = b->frames >= frames ? b->data : nullptr;
        int32_t offset = 0;
        while (offset < frames) {
            // Changes due at this offset are set before Process, and the next one ends the
            // sub-block. With 256 frames and a change 100 frames in, Process runs for 100 and then
            // 156 frames.
            DeliverDue(plugin, position + offset, consumed);
            int32_t next = frames;
            if (plugin->events_head != nullptr)
                next = std::clamp(plugin->events_head->position - position, offset + 1, frames);
            auto at = [offset](const float* p) {
                return p != nullptr ? const_cast<float*>(p) + offset : nullptr;
            };
            float* in[4] = {at(cur[0]), at(cur[1]), at(plugin->side_chain[0]), at(plugin->side_chain[1])};
            float* outs[kMaxProcessChannels] = {at(out[0]), at(out[1])};
            for (int32_t k = 0; k < extra_count; ++k)
                outs[2 + k] = at(extra[k]);
            // The record lives on the stack for one sub-block, so a plug-in must not hold on to it
            // after Process returns.
            ChainBlockRecord record;
            record.side_chain[0] = in[2];
            record.side_chain[1] = in[3];
            record.offset = context.block_offset + offset;
            void* event_context = context.event_context != nullptr ? context.event_context : &record;
            plugin->Process(in, outs, position + offset, next - offset, event_context, context.lane);
            offset = next;
        }
        plugin->processed = true;
        if (extra_count > 0) {
            plugin->extra_written = true;
            // A mono channel folds into its one real side only; the scratch side is not part of
            // the result.
            float* const fold[2] = {out[0], right != nullptr ? out[1] : nullptr};
            FoldExtras(plugin, fold, frames);
        }
        cur[0] = out[0];
        cur[1] = out[1];
        channels = right != nullptr && plugin->output_count >= 2 ? 2 : 1;
        plugin->busy = false;
    }
    // The result has to end in the caller's buffers at the original scale, so a final scale of 2
    // is undone with 0.5, in the same pass as the copy when the signal sits in the work buffers.
    const float back = scale != 1.0f ? 1.0f / scale : 1.0f;
    if (cur[0] != own[0])
        BufferScaleFrom(own[0], cur[0], frames, back);
    else if (back != 1.0f)
        BufferScale(own[0], frames, back);
    if (own[1] == nullptr) return;
    // own[0] is already scaled back at this point, so the copy must not be scaled again.
    if (channels == 1) // a mono result feeds both sides of a stereo channel
        std::copy_n(own[0], frames, own[1]);
    else if (cur[1] != own[1])
        BufferScaleFrom(own[1], cur[1], frames, back);
    else if (back != 1.0f)
        BufferScale(own[1], frames, back);
}

// Packs the arguments into a context and leaves its other fields at their defaults.
void PluginChainRun(PluginInterface* chain, float* left, float* right, int32_t position, int32_t frames,
                    void* event_context, int32_t lane, bool overloaded, NodeList& consumed) noexcept {
    ChainRunContext context;
    context.event_context = event_context;
    context.lane = lane;
    context.overloaded = overloaded;
    PluginChainRun(chain, left, right, position, frames, context, consumed);
}

} // namespace mizar::audio
