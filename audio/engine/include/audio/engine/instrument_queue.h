#pragma once
// The event queues of an instrument channel: MIDI events waiting for the instrument plug-in,
// with a table of the notes that sound so that a jump or a change of the live instrument ends
// exactly the notes still held. One producer (the GUI thread) pushes while the block delivers;
// flushing and priming run only while no block plays the channel.
#include <atomic>
#include <cstdint>

#include "audio/engine/plugin_interface.h"

namespace mizar::audio {

constexpr int32_t kInstrumentQueueEvents = 128;
constexpr int64_t kInstrumentQueueEnd = 0x7FFFFFFF;

struct InstrumentEvent {
    int64_t position = kInstrumentQueueEnd; // sample position
    int32_t value = 0;
    uint8_t status = 0, data1 = 0, data2 = 0, spare = 0;
};

struct InstrumentQueue {
    uint16_t notes[128] = {};          // per note number: the MIDI channels it sounds on
    std::atomic<uint16_t> pending{0};  // channels that want a reset before their next events
    InstrumentEvent events[kInstrumentQueueEvents];
    std::atomic<uint32_t> read{0}, write{0}; // free-running; events [read, write) are queued
};

// Empties the queue and its note table; the first event holds the end mark.
void InstrumentQueueInit(InstrumentQueue& q) noexcept;
// Appends an event (producer side). False when the queue is full. The end mark is written
// behind the event when a slot is free. Positions ascend; an event for at once (the immediate
// queue) takes any position not after the coming block, such as 0.
bool InstrumentQueuePush(InstrumentQueue& q, int64_t position, uint8_t status, uint8_t d1, uint8_t d2,
                         int32_t value) noexcept;
// Number of queued events.
int32_t InstrumentQueueCount(const InstrumentQueue& q) noexcept;
// Asks for the reset events of the channels of `mask` before the queue's next delivery.
void InstrumentQueueRequestReset(InstrumentQueue& q, uint16_t mask) noexcept;
// Block side: hands every event before position + frames to the plug-in (operation 34) with its
// offset in the call (late events at offset 0), keeping the note table; pending resets first.
void InstrumentQueueDeliver(InstrumentQueue& q, PluginInterface* plugin, int64_t position,
                            int32_t frames) noexcept;
// Keeps only the note-offs of notes that sound (their bits leave the note table) and drops every
// other event. Returns the channels that need a reset: those with a kept note-off, those with
// notes still sounding without one (the table is cleared), and the pending word (cleared).
uint16_t QueueFlushToNoteOffs(InstrumentQueue& q) noexcept;
// Four events per channel of the mask: all notes off, modulation 0, sustain 0, pitch bend centre.
void InstrumentChannelsReset(PluginInterface* plugin, uint16_t mask) noexcept;
// Before a channel plays from a new position: both queues are reduced to their needed note-offs,
// which every plug-in of the chain receives with the reset events of their channels, and each
// plug-in is flushed once; the queues are left empty. Either queue may be null.
void InstrumentChannelPrime(InstrumentQueue* timed, InstrumentQueue* immediate, PluginInterface* chain) noexcept;
// When the live instrument changes while nothing streams (for the channel gaining and the one
// losing the selection): the queues keep only their needed note-offs, the channels of held notes
// get their resets at the next delivery, and every plug-in of the chain that has processed is
// flushed.
void InstrumentChannelReselect(InstrumentQueue* timed, InstrumentQueue* immediate, PluginInterface* chain) noexcept;

} // namespace mizar::audio
