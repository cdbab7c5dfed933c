#pragma once
// What the program's start-up, idle task and shutdown ask of the MIDI engine: the port tables,
// opening and closing the ports (with the real-time thread), the engine's notices for the GUI
// and the transport requests it leaves. GUI thread.
#include <cstdint>

namespace mizar::midi {

// Points the port tables at their static tables; first thing of the engine start.
void ResetMidiPortTables();
// Sets the current SMPTE frame rate from the table of rates (start-up passes 1).
void SetSmpteFrameRate(int rate_type);
int SmpteFrameRateType();
// Shows "Initializing MIDI ports", opens every input and output port and starts the real-time
// thread. Called at start-up and when the program comes back from the background.
void OpenMidiPorts();
// Stops the real-time thread, resets and closes every port and frees the port records.
void CloseMidiPorts();
bool MidiPortsOpen();
// Reorganises the record buffer after the ports closed.
void ReorganizeRecordBuffer();
// Waits until the real-time thread has taken every queued job.
void WaitMultitaskDrained();
// The main thread's pass over what the real-time engine left for the GUI.
void HandleEngineNotices();
// Re-selects the instrument of the engine song's current track.
void SelectCurrentTrackInstrument();

// Transport requests that the engine leaves for the GUI: 5 stop, 7 record.
constexpr int32_t kTransportRequestStop = 5;
constexpr int32_t kTransportRequestRecord = 7;
int32_t& transportRequestCode();
void TransportStop(int mode);
void TransportRecord(int mode);
bool TransportPlaying();

} // namespace mizar::midi
