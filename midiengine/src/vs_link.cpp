/*
 * Packs outgoing MIDI, given as a packed word or as raw system exclusive bytes, into six-byte
 * units and sends them to an output port, directly or through the running engine's tick. Incoming
 * system exclusive goes the other way, from the monitor to the application's hook. Both directions
 * take their port numbers from one shared link state, which the accessors expose.
 */
#include "midiengine/vs_link.h"

#include <cstring>

#include "app/platform/vs_hooks.h"
#include "midiengine/midi_input.h"
#include "midiengine/multitask.h"
#include "midiengine/port_layer.h"
#include "midiengine/realtime_thread.h"
#include "midiengine/routing.h"
#include "platform/core/byteorder.h"

namespace mizar::midi {
namespace {

// Starts the closing unit of an event; put_le32 lays it down as FF FF FF 7F, and two zero bytes
// follow.
constexpr uint32_t kTerminatorWord = 0x7fffffff;

struct LinkState {
    int internal_port = 0;
    int16_t vs_port = -1;
};
LinkState& link() {
    static LinkState s;
    return s;
}

void forward_to_hook(const uint8_t* bytes, int count) {
    app::VsHooks().sysex_input(bytes, count);
}

// Sends a unit event to a port; while the engine runs, its tick sends it (job 7), so the bytes
// never interleave with what the engine plays.
void send_event(const uint8_t* event, int port) {
    if (RealtimeTimerRunning())
        PostSendEvent(event, port);
    else
        MidiPortSend(event, port);
}

} // namespace

int& InternalOutputPort() {
    return link().internal_port;
}

std::vector<uint8_t> SysExUnitsFromBytes(const uint8_t* bytes, size_t count) {
    std::vector<uint8_t> units;
    // An empty result means refusal, which MidiSendBytes answers with -1. F0 F7 alone is accepted
    // and gives just head and terminator, 12 bytes.
    if (!bytes || count < 2 || bytes[0] != 0xF0 || bytes[count - 1] != 0xF7) return units;
    const uint8_t* data = bytes + 1;
    size_t n = count - 2;
    // Bit 7 carries the marks set below, so a data byte that already has it cannot be packed.
    for (size_t i = 0; i < n; ++i)
        if (data[i] & 0x80) return units;
    uint8_t head[6] = {0xF0, 0, 0, 0, 0, 0};
    head[5] = n > 0 ? data[0] : 0;
    head[4] = n > 1 ? data[1] : 0;
    size_t taken = n < 2 ? n : 2;
    size_t rest = n - taken;
    if (rest == 0) head[4] |= 0x80; // nothing follows the head
    units.insert(units.end(), head, head + 6);
    const uint8_t* p = data + taken;
    // A count that is a multiple of six ends with an empty unit carrying the mark.
    size_t unit_count = rest == 0 ? 0 : (rest + 5) / 6 + (rest % 6 == 0 ? 1 : 0);
    // With ten data bytes, two sit in the head and eight remain: (8 + 5) / 6 = 2 units, the second
    // holding two bytes and 0x82 at its end.
    for (size_t k = 0; k < unit_count; ++k) {
        uint8_t u[6] = {};
        size_t c = rest < 6 ? rest : 6;
        std::memcpy(u, p, c);
        u[3] |= 0x80;
        // A full unit keeps data in byte 5, so only a short one can state its count.
        if (c < 6) u[5] = uint8_t(0x80 | c);
        if (k + 1 == unit_count) u[4] |= 0x80;
        units.insert(units.end(), u, u + 6);
        p += c;
        rest -= c;
    }
    uint8_t end[6];
    platform::put_le32(end, kTerminatorWord);
    end[4] = end[5] = 0;
    units.insert(units.end(), end, end + 6);
    return units;
}

int32_t MidiSendBytes(uint32_t word, uint32_t destination, int32_t /*position*/, const uint8_t* bytes,
                      size_t count) {
    int port = destination == kInternalSysExDestination ? link().internal_port : int(destination & 0xFFFF);
    if (bytes) {
        std::vector<uint8_t> units = SysExUnitsFromBytes(bytes, count);
        if (units.empty()) return -1;
        send_event(units.data(), port);
        return 0;
    }
    uint8_t event[12] = {};
    uint8_t status = uint8_t(word & 0xFF);
    uint8_t d1 = uint8_t((word >> 8) & 0x7F), d2 = uint8_t((word >> 16) & 0x7F);
    // The word 0x643C90 puts 0x64 in byte 4 and 0x3C in byte 5; a message with one data byte
    // carries it in byte 4 instead.
    bool one_byte = (status & 0xE0) == 0xC0 || status == 0xF1 || status == 0xF3;
    event[0] = status;
    event[4] = one_byte ? d1 : d2;
    event[5] = one_byte ? 0 : d1;
    platform::put_le32(event + 6, kTerminatorWord);
    send_event(event, port);
    return 0;
}

int16_t VsInputPort() {
    return link().vs_port;
}

void SetVsInputPort(int16_t port) {
    link().vs_port = port;
}

uint16_t VsLastSysExPort() {
    return SysExMonitorPort();
}

bool MidiMonitorTakeUnit() {
    return SysExMonitorTakeFor(forward_to_hook, link().vs_port);
}

std::atomic<uint8_t>& TransportStartMark() {
    static std::atomic<uint8_t> mark{0};
    return mark;
}

} // namespace mizar::midi
