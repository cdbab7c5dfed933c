/*
 * Carries MIDI events through a fixed ring to a plug-in and silences instruments when their play
 * is cut short. A push stores an event with its position, and a delivery turns the events that
 * fall before the end of its block into block offsets and hands them over in one call. The read
 * and write counters run freely and are masked only for indexing, so write minus read is the fill
 * level. Delivered notes are recorded per channel; a flush uses that record to keep just the
 * note-offs that still matter and to name the channels that need a reset.
 */
#include "audio/engine/instrument_queue.h"

#include <algorithm>

#include "audio/engine/sample_buffer.h"

namespace mizar::audio {
namespace {

constexpr uint32_t kMask = kInstrumentQueueEvents - 1;
static_assert((kInstrumentQueueEvents & kMask) == 0, "the ring size is a power of two");

// MIDI lets a note-on with velocity 0 stand for a note-off, so 0x93 60 0 releases note 60 on
// channel index 3.
bool IsNoteOff(const InstrumentEvent& e) {
    const uint8_t kind = e.status & 0xF0;
    return kind == 0x80 || (kind == 0x90 && e.data2 == 0);
}

bool IsNoteOn(const InstrumentEvent& e) {
    return (e.status & 0xF0) == 0x90 && e.data2 != 0;
}

PluginMidiEvent ToMidi(const InstrumentEvent& e, int32_t offset) {
    PluginMidiEvent m;
    m.position = offset;
    m.value = e.value;
    m.status = e.status;
    m.data1 = e.data1;
    m.data2 = e.data2;
    return m;
}

// Each note has one bit per channel: status 0x92 with note 60 sets bit 2 of notes[60]. This runs
// at delivery, so the record covers what was sent on, not what still waits in the ring.
void Note(InstrumentQueue& q, const InstrumentEvent& e) {
    const uint16_t bit = uint16_t(1u << (e.status & 0x0F));
    const uint8_t note = e.data1 & 0x7F;
    if (IsNoteOn(e))
        q.notes[note] |= bit;
    else if (IsNoteOff(e))
        q.notes[note] &= uint16_t(~bit);
}

void MarkEnd(InstrumentQueue& q, uint32_t write) {
    // In a full ring the slot at write is also the oldest unread event, and the marker would
    // overwrite its position.
    if (write - q.read.load(std::memory_order_acquire) < uint32_t(kInstrumentQueueEvents))
        q.events[write & kMask].position = kInstrumentQueueEnd;
}

void Empty(InstrumentQueue& q) {
    const uint32_t w = q.write.load(std::memory_order_acquire);
    q.read.store(w, std::memory_order_release);
    q.events[w & kMask].position = kInstrumentQueueEnd;
}

} // namespace

void InstrumentQueueInit(InstrumentQueue& q) noexcept {
    std::fill(std::begin(q.notes), std::end(q.notes), uint16_t(0));
    q.pending.store(0, std::memory_order_relaxed);
    for (InstrumentEvent& e : q.events)
        e = InstrumentEvent{};
    q.read.store(0, std::memory_order_relaxed);
    q.write.store(0, std::memory_order_release);
}

bool InstrumentQueuePush(InstrumentQueue& q, int64_t position, uint8_t status, uint8_t d1, uint8_t d2,
                         int32_t value) noexcept {
    const uint32_t w = q.write.load(std::memory_order_relaxed);
    // The unsigned difference survives counter wrap-around: write 2 and read 4294967295 give 3
    // events. A full ring refuses the new event and leaves the queued ones untouched.
    if (w - q.read.load(std::memory_order_acquire) >= uint32_t(kInstrumentQueueEvents)) return false;
    InstrumentEvent& e = q.events[w & kMask];
    e.position = position;
    e.value = value;
    e.status = status;
    e.data1 = d1;
    e.data2 = d2;
    e.spare = 0;
    // The release store publishes the slot, so a delivery that sees the new count also sees the
    // fields written above.
    q.write.store(w + 1, std::memory_order_release);
    MarkEnd(q, w + 1);
    return true;
}

int32_t InstrumentQueueCount(const InstrumentQueue& q) noexcept {
    return int32_t(q.write.load(std::memory_order_acquire) - q.read.load(std::memory_order_acquire));
}

void InstrumentQueueRequestReset(InstrumentQueue& q, uint16_t mask) noexcept {
    q.pending.fetch_or(mask, std::memory_order_acq_rel);
}

void InstrumentQueueDeliver(InstrumentQueue& q, PluginInterface* plugin, int64_t position,
                            int32_t frames) noexcept {
    // Returning before the exchange leaves a requested reset pending for a later delivery.
    if (plugin == nullptr) return;
    if (const uint16_t reset = q.pending.exchange(0, std::memory_order_acq_rel); reset != 0)
        InstrumentChannelsReset(plugin, reset);
    if (frames <= 0) return;
    const int64_t end = position + frames;
    PluginMidiEvent list[kInstrumentQueueEvents];
    int32_t count = 0;
    uint32_t r = q.read.load(std::memory_order_relaxed);
    const uint32_t w = q.write.load(std::memory_order_acquire);
    while (r != w) {
        const InstrumentEvent& e = q.events[r & kMask];
        // The walk stops at the first event beyond the block, so events have to be pushed in
        // ascending position; a far one would hold back those behind it.
        if (e.position >= end) break;
        Note(q, e);
        // For a block at 1000 with 256 frames, an event at 1100 gets offset 100, a late one at 990
        // gets 0, and one at 1256 waits for the next block.
        list[count++] = ToMidi(e, int32_t(std::clamp<int64_t>(e.position - position, 0, frames - 1)));
        ++r;
    }
    q.read.store(r, std::memory_order_release);
    if (count > 0) plugin->QueueEvents(list, count, 0);
}

// Drops everything queued except the first note-off of each sounding note, and returns the
// channels to reset, including resets already pending. With note 60 held on channel index 2 and
// the queue holding on 64, off 60, off 64, only off 60 stays and the mask is 0x0004.
uint16_t QueueFlushToNoteOffs(InstrumentQueue& q) noexcept {
    uint16_t mask = q.pending.exchange(0, std::memory_order_acq_rel);
    const uint32_t r = q.read.load(std::memory_order_relaxed);
    const uint32_t w = q.write.load(std::memory_order_acquire);
    uint32_t kept = r;
    for (uint32_t i = r; i != w; ++i) {
        const InstrumentEvent e = q.events[i & kMask];
        if (!IsNoteOff(e)) continue;
        const uint16_t bit = uint16_t(1u << (e.status & 0x0F));
        uint16_t& sounding = q.notes[e.data1 & 0x7F];
        if ((sounding & bit) == 0) continue;
        sounding &= uint16_t(~bit);
        mask |= bit;
        // kept never runs ahead of i, so compacting overwrites only slots that were already
        // examined.
        q.events[kept++ & kMask] = e;
    }
    // A note still held without a queued note-off would hang: its channel gets the reset too.
    for (uint16_t& n : q.notes) {
        mask |= n;
        n = 0;
    }
    // This can move write backwards, so no push may overlap a flush.
    q.write.store(kept, std::memory_order_release);
    MarkEnd(q, kept);
    return mask;
}

void InstrumentChannelsReset(PluginInterface* plugin, uint16_t mask) noexcept {
    if (plugin == nullptr || mask == 0) return;
    // Sixteen channels with four events each fill this list exactly; a fifth event per channel
    // needs a larger one.
    PluginMidiEvent list[64];
    int32_t count = 0;
    for (int ch = 0; ch < 16; ++ch) {
        if ((mask & (1u << ch)) == 0) continue;
        const uint8_t cc = uint8_t(0xB0 | ch);
        const uint8_t bend = uint8_t(0xE0 | ch);
        // All notes off, modulation to zero, sustain pedal up, and pitch bend centred: high seven
        // bits of 64 make 64 x 128 = 8192.
        const uint8_t events[4][3] = {{cc, 123, 0}, {cc, 1, 0}, {cc, 64, 0}, {bend, 0, 64}};
        for (const auto& ev : events) {
            PluginMidiEvent& m = list[count++];
            m = PluginMidiEvent{};
            m.status = ev[0];
            m.data1 = ev[1];
            m.data2 = ev[2];
        }
    }
    plugin->QueueEvents(list, count, 0);
}

// Brings a whole chain to silence at once: the queues are cut down to note-offs first, then every
// plug-in gets those, the channel resets and a flush.
void InstrumentChannelPrime(InstrumentQueue* timed, InstrumentQueue* immediate, PluginInterface* chain) noexcept {
    InstrumentQueue* queues[2] = {timed, immediate};
    uint16_t mask = 0;
    for (InstrumentQueue* q : queues)
        if (q != nullptr) mask |= QueueFlushToNoteOffs(*q);
    for (PluginInterface* p = chain; p != nullptr;
         p = std::atomic_ref<PluginInterface*>(p->chain_next).load(std::memory_order_acquire)) {
        p->busy = false;
        p->processed = false;
        for (SampleBuffer* b = p->extra_buffers; b != nullptr && p->extra_written; b = b->link)
            std::fill_n(b->data, b->frames, 0.0f);
        p->extra_written = false;
        for (InstrumentQueue* q : queues) {
            if (q == nullptr) continue;
            PluginMidiEvent list[kInstrumentQueueEvents];
            int32_t count = 0;
            const uint32_t w = q->write.load(std::memory_order_acquire);
            // The shared read counter stays put here, so the next plug-in in the chain gets the
            // same note-offs; the queues are emptied after the loop.
            for (uint32_t i = q->read.load(std::memory_order_relaxed); i != w; ++i)
                list[count++] = ToMidi(q->events[i & kMask], 0);
            if (count > 0) p->QueueEvents(list, count, 0);
        }
        InstrumentChannelsReset(p, mask);
        p->Flush();
    }
    for (InstrumentQueue* q : queues)
        if (q != nullptr) Empty(*q);
}

void InstrumentChannelReselect(InstrumentQueue* timed, InstrumentQueue* immediate, PluginInterface* chain) noexcept {
    for (InstrumentQueue* q : {timed, immediate}) {
        if (q == nullptr) continue;
        // The reset goes first at the next delivery; the kept note-offs then find their notes off.
        InstrumentQueueRequestReset(*q, QueueFlushToNoteOffs(*q));
    }
    for (PluginInterface* p = chain; p != nullptr;
         p = std::atomic_ref<PluginInterface*>(p->chain_next).load(std::memory_order_acquire)) {
        // PluginChainRun sets processed, so a plug-in that has not run since its last flush is
        // skipped.
        if (!p->processed) continue;
        p->Flush();
        p->processed = false;
    }
}

} // namespace mizar::audio
