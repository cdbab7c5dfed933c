#pragma once
// What the engine offers the plug-in objects in its chains besides the registry and the song time
// (engine_song_time.h): the routing rebuild request, and the mixing of a plug-in's signal into output
// channel objects through a send object's gains.
#include <atomic>
#include <cstdint>

#include "audio/engine/native_driver.h"

namespace mizar::audio {

// The driver's four free lists of event records cross threads: the scheduling side takes from a
// list's head, the block thread gives records back at its tail. A list never hands out its last
// record, so the two ends never touch the same link. Null when every list is down to its last.
AutomationNode* EventRecordTake(NativeAudioDriver& driver) noexcept;
void EventRecordGiveBack(NativeAudioDriver& driver, int list, AutomationNode* record) noexcept;

// Gives every record of a lane's consumed list that belongs to the driver back to free list
// `list` (a lane gives back only to its own list: one producer each) and empties the list.
// Records of other owners are only dropped from it. The lane's thread.
void EventRecordsReturn(NativeAudioDriver& driver, int list, AutomationNode*& consumed) noexcept;

// The schedule gate, program-wide: the earliest sample position a parameter change may still be
// scheduled at and the engine that position belongs to (written by its block), and the engine
// being closed (nothing is scheduled for it then). Any thread reads it.
struct EngineScheduleGate {
    std::atomic<int32_t> earliest{0};
    std::atomic<const NativeAudioDriver*> earliest_owner{nullptr};
    std::atomic<const NativeAudioDriver*> closing{nullptr};
};
EngineScheduleGate& EngineSchedule();
// Block thread: the driver's block at sample position `position` has been played.
void EngineScheduleGateAdvance(const NativeAudioDriver* driver, int32_t position) noexcept;

// Marks the driver's channel routing for a rebuild before the next block. Any thread.
void EngineRequestRoutingRebuild(NativeAudioDriver* driver, int32_t);

// A send into output channel objects: a left and a right gain.
struct EngineSendObject {
    float gain[2] = {1.0f, 1.0f};
};

// Adds the two inputs (right null: the left for both), scaled by the send's gains, into the
// buffers of the two output objects for a processing slot from `offset` on. An object without a
// buffer long enough is skipped. Block thread; allocates nothing.
void EngineMixToOutputs(const EngineSendObject& send, EngineChannel* left_out, EngineChannel* right_out,
                        const float* left, const float* right, int32_t offset, int32_t frames,
                        int32_t slot) noexcept;
// The buffer of an engine object for a processing slot from `offset` on, or null when it has
// none holding offset + frames samples.
float* EngineObjectSlotBuffer(EngineChannel* object, int32_t slot, int32_t offset, int32_t frames) noexcept;

} // namespace mizar::audio
