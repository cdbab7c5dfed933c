#pragma once
// The metronome's audio click settings as the preferences and the metronome window use them:
// the click's channel (the Instrument channel the Metronome object plays through), its volume,
// its MIDI channel and the level of the click instrument in the channel's first insert. GUI
// thread, current song.
#include <cstdint>

namespace mizar::audio::config {

constexpr int kDefaultClickVolume = 90;
constexpr uint32_t kClickMidiChannel = 145; // the Metronome object's "MIDI Cha"
constexpr uint32_t kClickChanges = 148;     // its change flags for the mixer
constexpr uint8_t kClickChannelChanged = 0x01;

// The click's channel record, null without a song or a click channel.
uint8_t* ClickAudioChannelGet();
// The click channel's volume (0-127); 90 without a song or a click channel.
int ClickVolumeGet();
// `value` (clamped to 0-127) as controller 7 of the click's channel, as its strip's fader sends
// it: into the channel's record and to the driver that runs it. False without a click channel.
bool ClickVolumeSet(int value);
// The click's MIDI channel (the low 4 bits of `channel`); the mixer is told the object changed.
void ClickChannelSet(int channel);
// With the built-in drum-voice instrument (its maker 'VLMR', number 158, more than five
// parameters) running in the click channel's first insert: its level becomes value (0-127)
// scaled to the parameter's steps, and the channel remembers the value. False otherwise.
bool ClickInstrumentLevelSet(int value);
// The value last given to ClickInstrumentLevelSet for the current click channel, -1 for none.
int ClickInstrumentLevel();

} // namespace mizar::audio::config
