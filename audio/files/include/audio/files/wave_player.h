#pragma once
// The wave player that previews audio files, and what the MIDI engine's Waveplayer object and
// ramps ask of this subsystem.
#include <cstdint>

namespace mizar::audio {

// Deletes the wave player object at shutdown.
void WavePlayerShutdown();

// The player's block length in milliseconds: the lead the MIDI engine sends its events with.
constexpr int32_t kWavePlayerBlockMs = 5;
int32_t WavePlayerBlockSize();

// While one exists, MIDI events do not reach the player (they are dropped): held by the window
// side around changes of keys, voices and the device.
class WavePlayerQuiet {
public:
    WavePlayerQuiet();
    ~WavePlayerQuiet();
    WavePlayerQuiet(const WavePlayerQuiet&) = delete;
    WavePlayerQuiet& operator=(const WavePlayerQuiet&) = delete;
};
// Hands one MIDI event with its timing (milliseconds of lead) to the player when one is open;
// nothing otherwise. Real-time safe.
void WavePlayerSetTiming(uint8_t status, uint8_t key, uint8_t velocity, int32_t timing);
bool WavePlayerOpen();

// The sample editor's pencil curve at x of a ramp of `length` rising by `delta`: shape 0 bends
// towards the start, 1 towards the end, by `bend` (0 straight).
double PencilCurveValue(double delta, double x, double length, double bend, int shape);

// Installs the player and the curve into the MIDI engine's hooks.
void InstallWavePlayerMidiServices();

} // namespace mizar::audio
