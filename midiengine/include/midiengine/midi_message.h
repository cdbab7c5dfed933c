#pragma once
// MIDI messages as plain bytes (a SysEx from a dialog, an MMC command, a controller) turned into
// engine units and sent to a port, an environment object, the MMC target or the default output.
#include <cstddef>
#include <cstdint>

namespace mizar::midi {

// Target codes: the upper 15 bits below bit 31 select the target, the low 16 bits its number.
constexpr uint32_t kTargetPort = 0x7FEF0000;   // low 16 bits: the port number
constexpr uint32_t kTargetObject = 0x7FFF0000; // low 16 bits: the object (negative: the current track's)
constexpr uint32_t kTargetMmc = 0x7FFE0000;
constexpr uint32_t kTargetDefault = 0;
constexpr uint32_t kTargetImmediate = 0x80000000u; // send at once from the calling (engine) thread
constexpr int32_t kImmediateMaxBytes = 54;
constexpr uint16_t kSendFailed = 0xFFFF;
constexpr uint32_t kSendWaitMs = 5000;

// The byte count a length stands for: a negative length runs from the first byte through the next
// byte after it with bit 7 set (for a SysEx, its F7), at most `available` bytes.
int32_t MidiBytesLength(const uint8_t* bytes, int32_t length, int32_t available = 0x7fffffff);

// The bytes of units (end unit included) that packing `count` bytes makes.
size_t PackedMidiBytes(const uint8_t* bytes, size_t count);
// Packs the bytes into units stamped with `position` (bits 8-30), ended by the end unit; `out` has
// room for PackedMidiBytes(bytes, count). Answers the bytes written.
size_t PackMidiBytes(const uint8_t* bytes, size_t count, int32_t position, uint8_t* out);

// Packs and sends a byte string. From the GUI, the engine runs the sends as jobs (each carrying
// its own copy of the units) and the caller waits for them up to 5,000 ms. Answers 0 when the
// string was handed over (a length of 0 sends nothing), 0xFFFF when it could not be or the engine
// did not take it within the wait.
uint16_t MidiSendBytes(uint32_t target, int32_t length, int32_t position, const uint8_t* bytes);
// How many sends are waiting for the engine right now (the windows leave their Catch alone).
int MidiSendWaitCount();

} // namespace mizar::midi
