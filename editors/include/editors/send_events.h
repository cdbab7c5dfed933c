#pragma once
// Single events sent by hand (a previewed note, a fader's output, a step-input key) go to the
// engine through the multitask queue, addressed to an environment object that routes them like a
// played event. Also the output of an object's definition for a value (14-bit and vector forms)
// and the spacing of SysEx sent this way. GUI thread only.
#include <array>
#include <cstdint>

#include "song/arena.h"

namespace mizar::editors {

constexpr int kJobThruEvent = 18, kJobThruEventAlternate = 19;
constexpr int kOutputModePositiveLength = 1, kOutputMode14Bit = 6;
constexpr int kStyleVector = 18;

struct SendEventState {
    // The event and up to two continuation units, then the end word.
    std::array<uint8_t, 18 + 6> thru_buffer{};
    int32_t last_object = -1, last_inner = -1;
    bool one_tick_apart = false; // while stopped, each event one tick after the previous
    int32_t step = 0;
    int32_t byte_counter = 0;
    uint32_t deadline_ms = 0;
    bool alternate_thru = false;
    // Waits for the engine to take the queued jobs (null: up to 200 ms for the engine thread).
    void (*drain)() = nullptr;
    // Waits between a previewed note-on and its note-off (null: two ticks of the 60 Hz clock).
    void (*wait_two_ticks)() = nullptr;
};
SendEventState& SendEvents();
void ResetSendEvents();

// Queues one event for the engine through an environment object (negative: the last object that
// sent). `event`, when given, is an EventUnit list that supplies status, data and length.
void SendEventThroughObject(int32_t object, int32_t inner, intptr_t source, const uint8_t* event, int status,
                            int data1, int value, int32_t length);
// Sends the output definition of `object` (an environment object number) for a value, or for a
// value pair on a vector object, through the object `target` (negative: the object itself).
void SendSequenceEventThroughObject(int32_t object, int32_t target, int value, int second);
// The event units an environment object keeps after its fixed part, up to its cable list: the
// object event list's bytes. False when the object has none.
bool EnvObjectEventRange(int32_t object, song::Addr* begin, song::Addr* end);
// Waits until the SysEx sent so far may have left (5 ms per byte, at most 500 ms), then starts
// the next count.
void ThrottleSysExOutput();

} // namespace mizar::editors
