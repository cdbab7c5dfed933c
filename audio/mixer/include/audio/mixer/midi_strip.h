#pragma once
// What the MIDI engine's Audio Object needs of the mixer: its channel record, whether that is an
// instrument channel, and strip changes from controllers. Installed into the engine's hooks at
// start-up. The lookups write no shared state, so the engine thread may call them.
#include <cstdint>

namespace mizar::audio::config {

// Strip change bits an Audio Object adds to its change flags (byte 148).
constexpr uint32_t kStripVolumeChanged = 0x01, kStripPanChanged = 0x02, kStripMuteChanged = 0x04,
                   kStripSoloChanged = 0x08, kStripSendChanged = 0x10, kStripEqChanged = 0x20,
                   kStripInsertChanged = 0x40; // an insert's bypass or a plug-in parameter

// The channel record of an Audio Object ("Dev" below 13, "Cha" 1-based), null when there is none.
uint8_t* AudioObjectChannelRecord(const uint8_t* object);
// Controller 7 volume, 10 pan, 9 mute, 3 solo, 28..35 sends, the EQ bands' fields and 56..63
// insert bypasses (or the same numbers as the strip's fader events, status 0x50) onto the channel
// record; controllers 64..127 and plug-in events (status 0x51..0x5F: insert number + 1, the
// parameter in data byte 1, the value with its fine bits) into the hand-over of plug-in
// parameters. Answers the change bits. The channel is marked for the audio idle pass, which hands
// the values to the driver and the plug-ins; nothing here calls a driver or the GUI. The event
// is followed by at least one more unit (its continuation units, or the list's end), as played;
// a control's touch or release (its automation reference marks it) sets nothing.
uint32_t StripControllerInput(uint8_t* object, const uint8_t* event, uint8_t* record);
// Installs the mixer's answers into the MIDI engine's Audio Object hooks.
void InstallAudioObjectMidiServices();

} // namespace mizar::audio::config
