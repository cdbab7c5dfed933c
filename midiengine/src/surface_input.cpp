/*
 * Takes event units from the input ring into one static buffer and spells a unit out as plain MIDI
 * bytes. A returned unit pointer and the port belong to the latest take only, while the bytes live
 * in the caller's reader, so they outlast it.
 */
#include "midiengine/surface_input.h"

#include "midiengine/midi_input.h"

namespace mizar::midi {

namespace {
uint8_t g_unit[kUnitBytes];
uint16_t g_port = 0;
} // namespace

const uint8_t* ReadSurfaceInputUnit(int mode) {
    if (!InputRingTakeC(mode, g_unit, &g_port)) return nullptr;
    return g_unit;
}
uint16_t SurfaceInputUnitPort() { return g_port; }

void EventByteReaderStart(EventByteReader& r, const uint8_t* u) {
    r.count = 0;
    r.pos = 0;
    auto put = [&](uint8_t b) { r.bytes[r.count++] = b; };
    if (u[3] & 0x80) { // a SysEx continuation: data bytes carry marks in bit 7
        // With bit 7 of the last byte set, its low three bits count the data: 0x83 gives three.
        int n = (u[5] & 0x80) ? (u[5] & 7) : 6;
        if (n > 6) n = 6;
        for (int i = 0; i < n; ++i)
            put(uint8_t(u[i] & 0x7F));
        if (u[4] & 0x80) put(0xF7);
        return;
    }
    uint8_t status = u[0];
    if (status < 0x80) return;
    put(status);
    if (status == 0xF0) {
        put(uint8_t(u[5] & 0x7F));
        put(uint8_t(u[4] & 0x7F));
    } else if ((status & 0xE0) == 0xC0 || status == 0xF1 || status == 0xF3) {
        put(uint8_t(u[4] & 0x7F));
    } else if (status < 0xF0 || status == 0xF2) {
        put(uint8_t(u[5] & 0x7F));
        put(uint8_t(u[4] & 0x7F));
    }
}

int EventByteReaderNext(EventByteReader& r) {
    if (r.pos >= r.count) return -1;
    return r.bytes[r.pos++];
}

} // namespace mizar::midi
