#include "audio/files/wave_player.h"

#include <algorithm>
#include <cmath>

#include "midiengine/object_processors.h"
#include "midiengine/playback.h"

namespace mizar::audio {

namespace {
// No player exists until a preview makes one, so there is nothing to hand events to yet.
bool g_open = false;
} // namespace

// The player is made on first preview; until then shutdown has nothing to delete.
void WavePlayerShutdown() {
    g_open = false;
}

int32_t WavePlayerBlockSize() {
    return kWavePlayerBlockMs;
}

bool WavePlayerOpen() {
    return g_open;
}

void WavePlayerSetTiming(uint8_t, uint8_t, uint8_t, int32_t) {
    if (!g_open) return;
}

double PencilCurveValue(double delta, double x, double length, double bend, int shape) {
    if (length <= 0) return delta;
    double t = std::clamp(x / length, 0.0, 1.0);
    double power = 1.0 + std::abs(bend) / 64.0;
    double shaped = (shape & 1) ? 1.0 - std::pow(1.0 - t, power) : std::pow(t, power);
    return delta * shaped;
}

void InstallWavePlayerMidiServices() {
    midi::WavePlayerHooks& h = midi::WavePlayerServices();
    h.block_ms = WavePlayerBlockSize;
    h.set_timing = WavePlayerSetTiming;
    midi::SetRampCurve(PencilCurveValue);
}

} // namespace mizar::audio
