#pragma once
// Routing through the environment at play time: the ObjectProcessTable of per-type processors,
// hand-overs along cable lists within a budget of 400 per event, macro frames, the Interface
// (port) processor and MIDI output as short messages and SysEx in long buffers.
// Real-time thread (or inside a tick on another thread); events are lists of 6-byte units.
#include <atomic>
#include <cstdint>

namespace mizar::midi {

constexpr int16_t kRoutingBudget = 400;

// (event units, object bytes). Objects are the engine song's records or the static port object.
using ObjectProcessor = void (*)(const uint8_t* event, uint8_t* object);

// Later processors install themselves here; an entry of null is an empty routine.
void SetObjectProcessor(int type, ObjectProcessor processor);
ObjectProcessor ObjectProcessorOf(int type);

// The hand-overs the current event may still make (set to 400 per received or played event).
void SetRoutingBudget(int16_t budget);
int16_t RoutingBudget();

void DispatchToObjectProcessor(const uint8_t* event, uint8_t* object);
void PassToNextCable(const uint8_t* event, uint8_t* object);
int EnvSendToCables(const uint8_t* event, uint8_t* object, int cable, int mode);
int EnvSendFromMacro(const uint8_t* event, uint8_t* object, int cable, int mode);
// Calls the cable sender in use (EnvSendToCables, or EnvSendFromMacro inside a frame).
int SendFromObject(const uint8_t* event, uint8_t* object, int cable, int mode);

// A macro frame for one processing call of an alias or a macro (entered and left in pairs).
struct MacroFrame {
    uint8_t* inner_output = nullptr;
    uint8_t* outer_object = nullptr;
    int (*sender)(const uint8_t*, uint8_t*, int, int) = nullptr; // the enclosing level's
    MacroFrame* enclosing = nullptr;
};
void EnterMacroFrame(MacroFrame& frame, uint8_t* inner_output, uint8_t* outer_object);
void LeaveMacroFrame(MacroFrame& frame);

// Queues the port send in the main position-stamped queue at the current play position plus the
// output delay offset (at once while that queue is in direct mode).
void InterfaceProcess(const uint8_t* event, uint8_t* object);
void InterfaceProcessPort(const uint8_t* event, int port);
void MidiPortSendJob(const uint8_t* event, int port);
void MidiPortSend(const uint8_t* event, int port);
// Sends through the engine's default port object (type 1, port byte = port & 0x7F).
void SendToPortDirect(const uint8_t* event, int port);
// A note through the default port object with this velocity (0: as it is); budget at least 10.
void SendNoteWithVelocity(const uint8_t* event, int port, int velocity);
// Received events into the environment: out of the Physical Input's cable for the input port.
void RouteInputEvent(const uint8_t* unit, uint8_t* physical_input, int port);

// The least processors of the types this engine plays through so far.
void InstrumentObjectProcess(const uint8_t* event, uint8_t* object);
void SendToPortAndCables(const uint8_t* event, uint8_t* object);
void PhysicalInputProcess(const uint8_t* event, uint8_t* object);

// Counts of what routing did, for tests and the output display. Sends come from more than one
// thread: they count through CountSend (relaxed, a display's numbers).
struct RoutingCounters {
    uint32_t handovers = 0;    // processor calls
    uint32_t budget_drops = 0; // events stopped by the budget
    uint32_t short_sent = 0;
    uint32_t long_sent = 0;
};
RoutingCounters& Routing();
inline void CountSend(uint32_t& counter) {
    std::atomic_ref<uint32_t>(counter).fetch_add(1, std::memory_order_relaxed);
}

} // namespace mizar::midi
