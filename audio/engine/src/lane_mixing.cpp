#include "audio/engine/lane_mixing.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace mizar::audio {
namespace {

constexpr double kUnityRaw = double(kUnityFader) * 16777216.0;

void Append(AutomationNode*& head, AutomationNode*& tail, AutomationNode* node) {
    node->link = nullptr;
    if (tail == nullptr)
        head = node;
    else
        tail->link = node;
    tail = node;
}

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

void Accumulate(float* dst, const float* src, int32_t n, double from, double to, int32_t ramp, float* peak) {
    float p = *peak;
    int32_t i = 0;
    if (from >= 0.0 && from != to && ramp > 0) {
        const int32_t count = std::min(n, ramp);
        const double step = (to - from) / count;
        for (; i < count; ++i) {
            const float v = float(src[i] * (from + step * (i + 1)));
            p = std::max(p, std::fabs(v));
            dst[i] += v;
        }
    }
    if (to == 1.0) {
        for (; i < n; ++i) {
            p = std::max(p, std::fabs(src[i]));
            dst[i] += src[i];
        }
    } else {
        const float g = float(to);
        for (; i < n; ++i) {
            const float v = src[i] * g;
            p = std::max(p, std::fabs(v));
            dst[i] += v;
        }
    }
    *peak = p;
}

void DeliverDue(PluginInterface* plugin, int32_t up_to, NodeList& consumed) {
    while (plugin->events_head != nullptr && plugin->events_head->position <= up_to) {
        AutomationNode* node = PopFront(plugin->events_head, plugin->events_tail);
        plugin->SetParameter(int16_t(node->values[0]), node->values[1]);
        consumed.push(node);
    }
}

} // namespace

double GainFromRaw(int32_t raw) {
    const double v = (raw >= 0 && raw < 128) ? double(raw) * 16777216.0 : double(uint32_t(raw));
    const double r = v / kUnityRaw;
    return r * r;
}

int32_t GainRampLength(int32_t ms, int32_t rate) {
    const int64_t samples = int64_t(ms) * rate / 1000;
    return int32_t(samples & ~int64_t(3));
}

void GainSlotSet(GainSlot& slot, int32_t left, int32_t right) {
    ApplyPair(slot, left, right);
}

void GainSlotQueue(GainSlot& slot, AutomationNode* node) {
    node->position &= ~3;
    Append(slot.head, slot.tail, node);
}

void PluginQueueParameter(PluginInterface* plugin, AutomationNode* node) {
    Append(plugin->events_head, plugin->events_tail, node);
}

void GainMixAdd(float* dst_l, float* dst_r, const float* src_l, const float* src_r, int32_t frames,
                int32_t position, GainSlot& slot, int32_t ramp_length, NodeList& consumed,
                PeakPair* peak) noexcept {
    PeakPair local;
    PeakPair& pk = peak != nullptr ? *peak : local;
    const int32_t end = position + frames;
    int32_t done = 0;
    while (done < frames) {
        // Events due at or before this point take effect now.
        while (slot.head != nullptr && slot.head->position <= position + done &&
               slot.head->position <= end - kEventLookahead) {
            AutomationNode* node = PopFront(slot.head, slot.tail);
            ApplyPair(slot, node->values[0], node->values[1]);
            consumed.push(node);
        }
        int32_t seg_end = frames;
        if (slot.head != nullptr && slot.head->position <= end - kEventLookahead)
            seg_end = std::clamp(slot.head->position - position, done + 1, frames);
        const int32_t n = seg_end - done;
        const float* right_src = src_r != nullptr ? src_r : src_l;
        Accumulate(dst_l + done, src_l + done, n, slot.last[0], slot.gain[0], ramp_length, &pk.left);
        if (dst_r != nullptr)
            Accumulate(dst_r + done, right_src + done, n, slot.last[1], slot.gain[1], ramp_length, &pk.right);
        slot.last[0] = slot.gain[0];
        slot.last[1] = slot.gain[1];
        done = seg_end;
    }
}

void PluginChainRun(PluginInterface* chain, float* left, float* right, int32_t position, int32_t frames,
                    void* event_context, int32_t lane, bool overloaded, NodeList& consumed) noexcept {
    const int32_t end = position + frames;
    // Links are read atomically: the GUI inserts and unlinks plug-ins while blocks run.
    for (PluginInterface* plugin = chain; plugin != nullptr;
         plugin = std::atomic_ref<PluginInterface*>(plugin->chain_next).load(std::memory_order_acquire)) {
        if (plugin->bypassed || overloaded) {
            DeliverDue(plugin, end - 1, consumed);
            continue;
        }
        plugin->busy = true;
        if (plugin->input_count == 1 && right != nullptr) {
            for (int32_t i = 0; i < frames; ++i)
                left[i] = (left[i] + right[i]) * 0.5f;
        }
        int32_t offset = 0;
        while (offset < frames) {
            DeliverDue(plugin, position + offset, consumed);
            int32_t next = frames;
            if (plugin->events_head != nullptr)
                next = std::clamp(plugin->events_head->position - position, offset + 1, frames);
            float* io[2] = {left + offset, right != nullptr ? right + offset : nullptr};
            plugin->Process(io, io, position + offset, next - offset, event_context, lane);
            offset = next;
        }
        // A mono plug-in's result feeds both sides of a stereo signal.
        if (plugin->output_count == 1 && right != nullptr) std::copy(left, left + frames, right);
        plugin->busy = false;
    }
}

} // namespace mizar::audio
