#pragma once
// How the MIDI engine's Audio Object reaches an instrument channel's plug-in: the event goes into
// the channel's queue at its driver, stamped in samples since the audio start through the song's
// tempo map. Engine thread; no allocation.
#include <atomic>
#include <cstdint>

namespace mizar::midi {
struct PluginMidiRecord;
}

namespace mizar::audio::config {

// Samples from the audio start to `position`; 0x80000001 while no driver plays.
int32_t InstrumentSampleTime(int32_t position);
// Samples the playing family has played since the start, 0 while none plays.
int32_t InstrumentSampleNow();
// Queues the record for the instrument channel of the Audio Object (its family and its record's
// index); a record with a note end queues the note's release there too. False when no driver or
// channel took it.
bool InstrumentDeliver(const uint8_t* object, const midi::PluginMidiRecord& record);
// The strip parameter the mixer last marked for learning (-1 none), and the depth of the strip
// changes the mixer sends itself (an Audio Object then passes controllers on without applying
// them again). Any thread.
std::atomic<int32_t>& MixerLearnParameter();
std::atomic<int32_t>& MixerStripChangeDepth();
// Installs these into the MIDI engine's Audio Object hooks.
void InstallAudioObjectInstrumentServices();

} // namespace mizar::audio::config
