#pragma once
// What the control-surface layer reads of the MIDI input: units of the input ring through the
// external-hardware reader, and the MIDI bytes a unit stands for. GUI thread.
#include <cstdint>

namespace mizar::midi {

// Mode 0 looks at the next unit, 1 takes it, kTakeEmpty (4711) empties the reader. Answers the
// unit (valid until the next call) or null when none waits; sets SurfaceInputUnitPort().
const uint8_t* ReadSurfaceInputUnit(int mode);
uint16_t SurfaceInputUnitPort();

// The MIDI bytes of one stored unit: a channel or system message gives its status and data
// bytes, a SysEx head F0 and its two data bytes, a SysEx continuation its data bytes and F7 on
// the unit that ends the message.
struct EventByteReader {
    uint8_t bytes[8] = {};
    int count = 0; // bytes left
    int pos = 0;
};
void EventByteReaderStart(EventByteReader& reader, const uint8_t* unit);
// The next byte, or -1 once the unit is used up.
int EventByteReaderNext(EventByteReader& reader);

} // namespace mizar::midi
