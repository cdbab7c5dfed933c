#pragma once
// The ALSA sequencer behind the port layer: port listing, and one sequencer port of our own per
// opened device, subscribed to the device's port. Raw MIDI bytes in and out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mizar::platform::detail {

struct AlsaPortInfo {
    std::string name;
    int client = 0;
    int port = 0;
};

// Empty when the sequencer is missing (/dev/snd/seq absent or the library not built in).
std::vector<AlsaPortInfo> AlsaListPorts(bool inputs);

using AlsaDeliver = void (*)(void* context, const uint8_t* bytes, size_t count);
struct AlsaInput;
struct AlsaOutput;
// Starts reading from a port on a thread of its own; bytes go to `deliver`.
AlsaInput* AlsaOpenInput(const AlsaPortInfo& port, AlsaDeliver deliver, void* context);
void AlsaCloseInput(AlsaInput* in);
AlsaOutput* AlsaOpenOutput(const AlsaPortInfo& port);
void AlsaSend(AlsaOutput* out, const uint8_t* bytes, size_t count);
void AlsaCloseOutput(AlsaOutput* out);

} // namespace mizar::platform::detail
