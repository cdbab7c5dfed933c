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

namespace mizar::editors {

// The cells of a GM Mixer's panel at a size: which cell a point falls in.
struct GmMixerCell {
    enum Kind {
        kNone,
        kVolume,
        kKnob,
        kProgram,
        kBank,
        kMode,
        kReverbType,
        kReverbTime,
        kChorusType,
        kVariation,
        kReset
    };
    Kind kind = kNone;
    int channel = -1; // 0..15 for channel cells
    int row = -1;     // knob row 0..3
};
// The cell under (x, y), relative to the panel's top left, for a panel of w × h.
GmMixerCell GmMixerCellAt(int32_t w, int32_t h, int32_t x, int32_t y);
// Draws a GM Mixer's record as a panel at (x, y), w × h.
void GmMixerDraw(const uint8_t* record, int32_t x, int32_t y, int32_t w, int32_t h);
// A click on the panel of object n at (x, y) relative to its top left: a channel cell follows the
// mouse (up raises it), a global field steps to its next value (Shift: the previous), the reset
// button asks. Answers whether a cell was hit.
bool GmMixerOpen(int32_t object, int32_t w, int32_t h, int32_t x, int32_t y, bool shift);

} // namespace mizar::editors
