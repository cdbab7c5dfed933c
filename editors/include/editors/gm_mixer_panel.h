#pragma once
// What the GM Mixer's cells send when their values change: channel messages through the object
// (or, for the song's own record, to the current track's instrument or the MIDI outputs),
// extended parameters as RPN/NRPN series or XG part parameters, and the global fields as GS or XG
// SysEx. Every send waits until the engine has taken it; a time-out stops the series there.
#include <cstdint>

#include "environment/gm_mixer.h"

namespace mizar::editors {

// The song's record stands in place of an object number.
constexpr int32_t kGmSongRecord = -1;

struct GmMixerSendState {
    // The last portamento switch sent: status and state, -1 when forgotten.
    int switch_status = -1, switch_state = -1;
    // Waits the pause before a reset's mode message (null: 30 ticks of the 60 Hz clock).
    void (*pause)() = nullptr;
};
GmMixerSendState& GmMixerSending();

// The record behind a cell's object (the song's record for kGmSongRecord); null when none.
uint8_t* GmMixerRecordOf(int32_t object);
// A cell's value changed: status and data 1 name the message (status 0xF0 a global field at
// record offset data1). Answers 0 when everything went out, -1 when a send timed out (the rest of
// the series is not sent) or there is nothing to send through.
int GmMixerValueChanged(int32_t object, uint8_t status, uint8_t data1, int value);
// Sets a channel cell in the record (volume, a knob row, program, bank MSB or LSB) and sends it.
int GmMixerSetChannelCell(int32_t object, int channel, uint8_t status, uint8_t data1, int value);
// Sends an extended parameter at a 14-bit value on a channel.
int SendExtendedParameter(int32_t object, int channel, const environment::ExtendedParameter& p, int value14);
// Sets a global field (mode, reverb type or time, chorus type, variation) and sends its message.
int GmMixerSendSysEx(int32_t object, uint32_t field, int value);
// Every channel back to its defaults, each set through its cell so the messages go out.
int GmMixerReset(int32_t object);
// The reset button: asks "Reset Mixer?", then resets and, after a pause, sends the mode's reset.
// Answers 1 when it was cancelled.
int GmMixerResetButton(int32_t object);

} // namespace mizar::editors
