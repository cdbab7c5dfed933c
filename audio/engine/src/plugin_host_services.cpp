/*
 * Recycles automation records through four linked free lists, passes schedule and rebuild signals
 * through atomics, and mixes stereo sends into channel buffers. Records are taken at a list's head
 * and given back at its tail, with one record left behind so that the two ends do not meet. A
 * consumed chain goes back record by record through EventRecordGiveBack, and mixing finds its
 * target through EngineObjectSlotBuffer.
 */
#include "audio/engine/plugin_host_services.h"

#include <atomic>

namespace mizar::audio {

namespace {
std::atomic_ref<AutomationNode*> Link(AutomationNode* node) {
    return std::atomic_ref<AutomationNode*>(node->link);
}
} // namespace

AutomationNode* EventRecordTake(NativeAudioDriver& d) noexcept {
    for (int i = 0; i < 4; ++i) {
        AutomationNode* head =
            std::atomic_ref<AutomationNode*>(d.free_heads[i]).load(std::memory_order_relaxed);
        if (head == nullptr) continue;
        // Pairs with the release store in EventRecordGiveBack, so a record reached through the
        // link has its cleared link visible too. With A linked to B, A is taken and B becomes the
        // head; B alone counts as empty.
        AutomationNode* next = Link(head).load(std::memory_order_acquire);
        if (next == nullptr) continue; // the last record stays: the giving side appends behind it
        std::atomic_ref<AutomationNode*>(d.free_heads[i]).store(next, std::memory_order_relaxed);
        head->link = nullptr;
        return head;
    }
    return nullptr;
}

void EventRecordGiveBack(NativeAudioDriver& d, int list, AutomationNode* record) noexcept {
    if (record == nullptr) return;
    list &= 3;
    // Cleared before the record is published, or the taker could follow a stale link. The list
    // needs a tail already, since the append writes through it.
    record->link = nullptr;
    AutomationNode* tail = d.free_tails[list];
    d.free_tails[list] = record;
    Link(tail).store(record, std::memory_order_release);
}

void EventRecordsReturn(NativeAudioDriver& d, int list, AutomationNode*& consumed) noexcept {
    const AutomationNode* first = d.automation.data();
    const AutomationNode* last = first + d.automation.size();
    while (AutomationNode* node = consumed) {
        // Read before the give-back, which clears the link. Records outside the driver's
        // automation array are unlinked and otherwise left alone.
        consumed = node->link;
        if (node >= first && node < last) EventRecordGiveBack(d, list, node);
    }
}

EngineScheduleGate& EngineSchedule() {
    static EngineScheduleGate gate;
    return gate;
}

void EngineScheduleGateAdvance(const NativeAudioDriver* driver, int32_t position) noexcept {
    EngineScheduleGate& g = EngineSchedule();
    // The owner first: a reader that sees the new position also sees whose it is.
    g.earliest_owner.store(driver, std::memory_order_release);
    g.earliest.store(position, std::memory_order_release);
}

void EngineRequestRoutingRebuild(NativeAudioDriver* driver, int32_t) {
    if (driver != nullptr) driver->rebuild_request.store(1, std::memory_order_release);
}

float* EngineObjectSlotBuffer(EngineChannel* o, int32_t slot, int32_t offset, int32_t frames) noexcept {
    if (o == nullptr) return nullptr;
    SampleBuffer* b = o->cursors[slot & 7];
    if (b == nullptr || b->data == nullptr || offset < 0 || frames < 0 || offset + frames > b->frames)
        return nullptr;
    return b->data + offset;
}

void EngineMixToOutputs(const EngineSendObject& send, EngineChannel* left_out, EngineChannel* right_out,
                        const float* left, const float* right, int32_t offset, int32_t frames,
                        int32_t slot) noexcept {
    if (left == nullptr) return;
    // Without a right source the left signal feeds both sides. Samples are added to what the
    // buffer holds, and a side without a usable buffer is skipped by itself.
    const float* sources[2] = {left, right != nullptr ? right : left};
    EngineChannel* outs[2] = {left_out, right_out};
    for (int k = 0; k < 2; ++k) {
        float* dst = EngineObjectSlotBuffer(outs[k], slot, offset, frames);
        if (dst == nullptr) continue;
        const float g = send.gain[k];
        for (int32_t i = 0; i < frames; ++i)
            dst[i] += sources[k][i] * g;
    }
}

} // namespace mizar::audio
