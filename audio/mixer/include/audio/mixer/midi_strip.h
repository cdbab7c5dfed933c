#pragma once
// What the MIDI engine's Audio Object needs of the mixer: its channel record, whether that is an
// instrument channel, and strip changes from controllers. Installed into the engine's hooks at
// start-up. The lookups write no shared state, so the engine thread may call them.
#include <cstdint>

namespace mizar::audio::config {

// Strip change bits an Audio Object adds to its change flags (byte 148).
constexpr uint32_t kStripVolumeChanged = 0x01, kStripPanChanged = 0x02, kStripMuteChanged = 0x04,
                   kStripSoloChanged = 0x08;

// The channel record of an Audio Object ("Dev" below 13, "Cha" 1-based), null when there is none.
uint8_t* AudioObjectChannelRecord(const uint8_t* object);
// Controller 7 volume, 10 pan, 9 mute, 3 solo (or the same numbers as the strip's fader events,
// status 0x50) onto the channel record; the change bits. The channel is marked for the audio idle
// pass, which hands the values to the driver.
uint32_t StripControllerInput(uint8_t* object, const uint8_t* event, uint8_t* record);
// Installs the mixer's answers into the MIDI engine's Audio Object hooks.
void InstallAudioObjectMidiServices();

} // namespace mizar::audio::config
