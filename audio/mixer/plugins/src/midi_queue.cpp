/*
 * Holds MIDI events for a plug-in between the host that adds them and the block that needs them.
 * Two rings keep incoming events and the note-offs made from note lengths; Collect merges both by
 * time into one block of pointers. Those pointers lead into ring slots that are already released,
 * so the block must be used before further events are added.
 */
#include "audio/mixer/plugins/midi_queue.h"

#include <algorithm>
#include <new>

namespace mizar::audio::hosting {
namespace {

int32_t Next(int32_t i) {
    return (i + 1) % kMidiQueueSlots;
}
bool Full(int32_t read, int32_t write) {
    // One slot stays empty, so that read == write can only mean an empty ring.
    return Next(write) == read;
}
bool IsNoteOff(uint8_t status, uint8_t velocity) {
    // MIDI lets a note-on with velocity 0 stand for a note-off: 0x83 and 0x93 with velocity 0 both
    // count.
    return (status & 0xF0) == 0x80 || ((status & 0xF0) == 0x90 && velocity == 0);
}

void Fill(MidiEventRecord& r, int32_t time, uint8_t status, uint8_t d1, uint8_t d2, int8_t detune) {
    r.deltaFrames = time;
    r.midiData[0] = status;
    r.midiData[1] = d1;
    r.midiData[2] = d2;
    r.detune = detune;
}

// Exchanges only what the queue writes, so handed-out pointers keep their slots.
void SwapFields(MidiEventRecord& a, MidiEventRecord& b) {
    std::swap(a.deltaFrames, b.deltaFrames);
    for (int i = 0; i < 3; ++i)
        std::swap(a.midiData[i], b.midiData[i]);
    std::swap(a.detune, b.detune);
}

// Stable insertion sort of the waiting note-offs by time (at most 127 of them).
void SortNoteOffs(PluginMidiQueue& q) {
    for (int32_t i = Next(q.offRead); i != q.offWrite; i = Next(i))
        for (int32_t j = i; j != q.offRead;) {
            // Adding the slot count first keeps the remainder from going negative: from slot 0 it
            // steps back to the last slot.
            const int32_t prev = (j + kMidiQueueSlots - 1) % kMidiQueueSlots;
            if (q.noteOffs[prev].deltaFrames <= q.noteOffs[j].deltaFrames) break;
            SwapFields(q.noteOffs[prev], q.noteOffs[j]);
            j = prev;
        }
}

void HandOut(MidiEventBlock& b, MidiEventRecord& r, int32_t start) {
    // Turns a queue time into an offset within the block: with start 1000, time 1010 becomes 10
    // and a late 990 becomes 0. The 64-bit difference can't overflow.
    const int64_t offset = int64_t(r.deltaFrames) - start;
    r.deltaFrames = offset < 0 ? 0 : int32_t(std::min<int64_t>(offset, kMidiTimeMax));
    if (b.numEvents < kMidiBlockPointers) b.events[b.numEvents++] = &r;
}

} // namespace

PluginMidiQueue* PluginMidiQueueInit(void* memory) noexcept {
    // Builds the queue in the caller's memory, which must be large enough and aligned for it and
    // stays the caller's to release.
    return new (memory) PluginMidiQueue();
}

void PluginMidiQueueAdd(PluginMidiQueue* q, const HostMidiEvent* e) noexcept {
    if (q == nullptr) return;
    for (; e != nullptr; e = e->next) {
        const bool note_on = (e->status & 0xF0) == 0x90 && e->data2 != 0;
        const bool needs_off = note_on && e->length > 0;
        if (needs_off && (Full(q->offRead, q->offWrite) || Full(q->inRead, q->inWrite))) {
            // Without room for both halves the note is refused whole: it could not be ended.
            q->refused.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        if (!Full(q->inRead, q->inWrite)) {
            Fill(q->incoming[q->inWrite], e->position, e->status, e->data1, e->data2, e->detune);
            q->inWrite = Next(q->inWrite);
        } else if (IsNoteOff(e->status, e->data2) && !Full(q->offRead, q->offWrite)) {
            // A note-off is never lost while either ring has room.
            Fill(q->noteOffs[q->offWrite], e->position, e->status, e->data1, e->data2, e->detune);
            q->offWrite = Next(q->offWrite);
            continue;
        } else {
            q->refused.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        if (needs_off) {
            // Saturated below the largest time so a flush over the whole range still takes it.
            const int64_t at = std::min<int64_t>(int64_t(e->position) + e->length - 1, kMidiTimeMax - 1);
            // Keeps the note-on status and sets velocity 0, which is a note-off on the same
            // channel.
            Fill(q->noteOffs[q->offWrite], int32_t(at), e->status, e->data1, 0, 0);
            q->offWrite = Next(q->offWrite);
        }
    }
}

MidiEventBlock* PluginMidiQueueCollect(PluginMidiQueue* q, int32_t start, int32_t end) noexcept {
    MidiEventBlock& b = q->block;
    b.numEvents = 0;
    // Note-offs are queued in the order their notes began, not the order they end, and the merge
    // below looks only at the first one.
    SortNoteOffs(*q);
    while (q->inRead != q->inWrite) {
        MidiEventRecord& in = q->incoming[q->inRead];
        // Stops at the first event due later, so incoming events have to be added in time order;
        // an earlier one behind it would wait too.
        if (in.deltaFrames >= end) break;
        if (q->offRead != q->offWrite) {
            MidiEventRecord& off = q->noteOffs[q->offRead];
            // Controller 123 is "all notes off" in MIDI. It gives its own time to the first
            // waiting note-off, and as the loop then meets the same controller again, all of them
            // go out before it.
            if ((in.midiData[0] & 0xF0) == 0xB0 && in.midiData[1] == 123) off.deltaFrames = in.deltaFrames;
            // On equal times the note-off goes first, so a note struck again on the frame where it
            // ends is not cut off.
            if (off.deltaFrames <= in.deltaFrames) {
                HandOut(b, off, start);
                q->offRead = Next(q->offRead);
                continue;
            }
        }
        HandOut(b, in, start);
        q->inRead = Next(q->inRead);
    }
    while (q->offRead != q->offWrite && q->noteOffs[q->offRead].deltaFrames < end) {
        HandOut(b, q->noteOffs[q->offRead], start);
        q->offRead = Next(q->offRead);
    }
    return &b;
}

void PluginMidiQueueShift(PluginMidiQueue* q, int32_t delta) noexcept {
    auto shift = [delta](MidiEventRecord& r) {
        const int64_t t = int64_t(r.deltaFrames) + delta;
        // The same upper limit as in Add, so a shifted event can still be reached by a flush.
        r.deltaFrames = int32_t(std::clamp<int64_t>(t, INT32_MIN, kMidiTimeMax - 1));
    };
    for (int32_t i = q->inRead; i != q->inWrite; i = Next(i))
        shift(q->incoming[i]);
    for (int32_t i = q->offRead; i != q->offWrite; i = Next(i))
        shift(q->noteOffs[i]);
}

} // namespace mizar::audio::hosting
