#pragma once
// MIDI input: a running-status parser per input port (on the driver's callback thread), the
// MidiInputRing that carries complete events to the engine, and the InputMonitorRing that carries
// them on to the GUI. Both rings are single-producer rings of 16,000 EventUnits with a parallel
// ring of port words; a full ring refuses the new unit and counts it.
#include <array>
#include <atomic>
#include <cstdint>

namespace mizar::midi {

constexpr uint32_t kRingUnits = 16000;
constexpr uint32_t kUnitBytes = 6;
constexpr int kTakeEmpty = 4711;

struct InputParserState {
    int32_t collected = 0; // bytes held, the status counted; 0: no running status
    int32_t expected = 0;  // data bytes that complete a message (20 for a SysEx piece)
    uint16_t port_base = 0;
    uint16_t port_number = 0;
    bool port_switch_pending = false;
    bool sysex_header_queued = false;
    uint8_t message[21] = {};
    std::array<uint16_t, 128> held{}; // channel masks of held notes, per key
};

// A single-producer ring of units and port words. `read` is the engine drain's reader; the
// further readers keep their own positions. One unit behind the last always reads 0x7fffffff.
struct EventRing {
    std::array<uint8_t, (kRingUnits + 1) * kUnitBytes> units{};
    std::array<uint16_t, kRingUnits> ports{};
    std::atomic<uint32_t> write{0};
    std::atomic<uint32_t> read{0};
    std::atomic<uint32_t> read_b{0};
    std::atomic<uint32_t> read_c{0};
    std::atomic<uint8_t> writing{0}; // write-in-progress counter
    std::atomic<uint32_t> refused{0};
};

// Appends one unit; false (and counted) when the drain reader has not made room.
bool RingPut(EventRing& ring, const uint8_t* unit, uint16_t port);
bool RingEmpty(const EventRing& ring);

// Feeds one byte to an input port's parser (driver thread). Port numbers count from 1.
void MidiInByteFromPort(int port, uint8_t byte);
// The shared parser of the first stream (kept for callers that feed it directly).
void MidiInByte(uint8_t byte);
void ParseMidiInByte(uint8_t byte, InputParserState& state);
void QueueMidiInEvent(InputParserState& state);
void QueueSysExPiece(InputParserState& state, bool last);
void EndSysEx(InputParserState& state);

// Engine tick step: routes every waiting unit through the song's Physical Input. An event the
// control-surface matcher answers 3 or 4 for is taken and not routed.
void DrainMidiInput();
using SurfaceInputMatcher = int (*)(const uint8_t* event, uint16_t port);
void SetSurfaceInputMatcher(SurfaceInputMatcher matcher);
// Real-time thread: appends to the monitor ring.
void InputMonitorPut(const uint8_t* unit, uint16_t port);
// GUI thread: mode 0 peeks, mode 4711 empties, any other mode takes. False when none.
bool InputMonitorTake(int mode, uint8_t* unit_out);
uint16_t InputMonitorPort();
void InitMidiRings();
// The automation reader of the input ring (same modes as InputMonitorTake).
bool InputRingTakeB(int mode, uint8_t* unit_out, uint16_t* port_out);
// The external-hardware reader of the input ring, and the second reader of the monitor ring.
bool InputRingTakeC(int mode, uint8_t* unit_out, uint16_t* port_out);
bool MonitorRingTakeD(int mode, uint8_t* unit_out);
// The SysEx collector's reader of the monitor ring: hands the bytes of SysEx messages from
// ports that match the filter (negative: every port) to the collector, the header's three bytes
// before the first piece. Answers false when the ring had nothing.
using SysExCollector = void (*)(const uint8_t* bytes, int count);
void SetSysExCollector(SysExCollector collector, int port_filter);
bool SysExMonitorTake();
// The same reader with a collector and filter of the caller's, and the port of the SysEx whose
// pieces it hands over.
bool SysExMonitorTakeFor(SysExCollector collector, int port_filter);
uint16_t SysExMonitorPort();
// Units the input ring refused because it was full, and units waiting for the drain.
uint32_t InputRingRefused();
uint32_t InputRingWaiting();

// Passes a note-off (velocity 64) for every held key and channel of a parser through the thru
// routine (the Sequencer Input's, once installed) and forgets them.
using ThruRoutine = void (*)(const uint8_t* event);
void SetThruRoutine(ThruRoutine routine);
void ReleaseHeldInputNotes(InputParserState& state);

// The held-note count of the input (note-ons minus note-offs, never below 0).
int HeldInputNotes();

} // namespace mizar::midi
