#pragma once
// What the MIDI engine offers outside devices that talk SysEx through the program (the VS
// recorder family): sending byte strings, the monitor reader that hands received SysEx to the
// VS hook, the port that hook listens to, and the transport's start mark. GUI thread.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mizar::midi {

// The destination of SysEx for the engine's internal output object.
constexpr uint32_t kInternalSysExDestination = 0x7FFE0000;
// Bit 31 of the message word asks for sending at once.
constexpr uint32_t kSendImmediately = 0x80000000u;

// The output port of the internal output object (0: every port). A setting.
int& InternalOutputPort();

// Sends a short message (the low three bytes of `word`, status first) or, with bytes, a SysEx
// string (F0 ... F7) to an output port; with kInternalSysExDestination the SysEx goes out as the
// internal output object's, by the engine's tick while the engine runs. Answers 0; -1 for a byte
// string that is not one SysEx message.
int32_t MidiSendBytes(uint32_t word, uint32_t destination, int32_t position, const uint8_t* bytes,
                      size_t count);

// A complete SysEx message (F0 ... F7) as engine units: the head unit with the status and the
// first two data bytes, continuation units of six, the end mark on the last; empty when the bytes
// are not one SysEx message.
std::vector<uint8_t> SysExUnitsFromBytes(const uint8_t* bytes, size_t count);

// The input port whose SysEx reaches the VS hook; -1 any port.
int16_t VsInputPort();
void SetVsInputPort(int16_t port);
// The port of the SysEx last handed to the hook.
uint16_t VsLastSysExPort();

// Takes the next unit of the input monitor; SysEx from the VS input port goes to the SysEx input
// entry of the VS hook table in pieces (the first with the F0 and its two data bytes). Answers
// false once the monitor is empty.
bool MidiMonitorTakeUnit();

// Set to 1 by the transport when a start was asked for; the VS family clears it.
std::atomic<uint8_t>& TransportStartMark();

} // namespace mizar::midi
