#pragma once
// The MIDI event queue of an instrument plug-in: the host's per-block lists (absolute times, note
// lengths, no note-offs) become blocks of MIDI event records with offsets inside the block being
// rendered, with the note-offs the queue makes itself merged in time order. Fixed storage, no
// allocation, no locks: one thread (the engine's block thread) uses a queue at a time.
#include <atomic>
#include <cstdint>

#include "audio/mixer/plugins/plug_base.h"

namespace mizar::audio::hosting {

constexpr int32_t kMidiQueueSlots = 128;
constexpr int32_t kMidiBlockPointers = 256;
constexpr int32_t kMidiRecordType = 1;
constexpr int32_t kMidiRecordBytes = 24;
constexpr int32_t kMidiTimeMax = 0x7FFFFFFF;

// One MIDI event record in the plug-in event layout (32 bytes). While it waits, deltaFrames holds
// the event's absolute time; once handed out, its offset inside the block.
struct MidiEventRecord {
    int32_t type = kMidiRecordType;
    int32_t byteSize = kMidiRecordBytes;
    int32_t deltaFrames = 0;
    int32_t flags = 0;
    int32_t noteLength = 0;
    int32_t noteOffset = 0;
    uint8_t midiData[4] = {};
    int8_t detune = 0;
    uint8_t noteOffVelocity = 0;
    uint8_t reserved1 = 0, reserved2 = 0;
};
static_assert(sizeof(MidiEventRecord) == 32);

// The event list handed out per block: count, a reserved word (0), pointers into the rings.
struct MidiEventBlock {
    int32_t numEvents = 0;
    intptr_t reserved = 0;
    MidiEventRecord* events[kMidiBlockPointers] = {};
};

struct PluginMidiQueue {
    MidiEventRecord incoming[kMidiQueueSlots];
    MidiEventRecord noteOffs[kMidiQueueSlots];
    int32_t inRead = 0, inWrite = 0;
    int32_t offRead = 0, offWrite = 0;
    MidiEventBlock block;
    // Events refused for want of room (never a note-off that a sounding note needs).
    std::atomic<int32_t> refused{0};
};
using MidiEventQueue = PluginMidiQueue;

// Clears the queue: every slot a 24-byte MIDI record, both rings empty.
PluginMidiQueue* PluginMidiQueueInit(void* memory) noexcept;
// Appends each event of the list. A note-on with a length above 0 also queues its note-off (velocity
// 0) at position + length - 1; a note-on whose note-off would find no room is refused whole, and a
// note-off the incoming ring cannot hold waits with the made ones.
void PluginMidiQueueAdd(PluginMidiQueue* queue, const HostMidiEvent* first) noexcept;
// Hands out the waiting events timed before `end`, offsets from `start` (never negative); a
// controller 123 draws every waiting note-off to its own time, ahead of it. The block stays valid
// until the next call on the queue. Collect(0, kMidiTimeMax) empties both rings.
MidiEventBlock* PluginMidiQueueCollect(PluginMidiQueue* queue, int32_t start, int32_t end) noexcept;
// Moves every waiting event by delta samples (a block that starts elsewhere than foreseen).
void PluginMidiQueueShift(PluginMidiQueue* queue, int32_t delta) noexcept;

inline void MidiEventQueueAdd(PluginMidiQueue* q, const HostMidiEvent* first) noexcept {
    PluginMidiQueueAdd(q, first);
}
// Queues the events of a QueueEvents list, whose positions count from `base` (the next block's
// start); answers whether any came, so the caller knows the times were relative.
inline bool MidiEventQueueAddList(PluginMidiQueue* q, const PluginMidiEvent* events, int32_t count,
                                  int32_t base) noexcept {
    for (int32_t i = 0; i < count; ++i) {
        HostMidiEvent e;
        e.position = base + events[i].position;
        e.status = events[i].status;
        e.data1 = events[i].data1;
        e.data2 = events[i].data2;
        e.detune = int8_t(events[i].data3);
        PluginMidiQueueAdd(q, &e);
    }
    return count > 0;
}
inline MidiEventBlock* MidiEventQueueTake(PluginMidiQueue* q, int32_t start, int32_t end) noexcept {
    return PluginMidiQueueCollect(q, start, end);
}

} // namespace mizar::audio::hosting
