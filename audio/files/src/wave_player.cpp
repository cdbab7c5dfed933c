/*
 * Connects the MIDI engine to the current wave player through a gate that holds events off while
 * keys or the player change. Senders count themselves busy, check that the gate is open and then
 * use the player; a WavePlayerQuiet closes the gate first and then waits for the senders inside to
 * leave.
 */
#include "audio/files/wave_player.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "audio/files/wave_player_engine.h"
#include "midiengine/object_processors.h"
#include "midiengine/playback.h"
#include "platform/core/clock.h"

namespace mizar::audio {

namespace {
// The MIDI thread reaches the player through this gate; the window side closes it while it
// changes keys or ends the player, so no event meets a voice being deleted.
struct Gate {
    std::atomic<WavePlayer*> player{nullptr};
    std::atomic<int32_t> busy{0};
    std::atomic<int32_t> closed{0};
};
Gate& G() {
    static Gate g;
    return g;
}
} // namespace

WavePlayerQuiet::WavePlayerQuiet() {
    // Closing is a count, so guards may nest. It comes before the wait, so new events are dropped
    // and cannot prolong it. A guard made inside a player event would wait for its own sender
    // forever.
    G().closed.fetch_add(1, std::memory_order_acq_rel);
    while (G().busy.load(std::memory_order_acquire) != 0)
        platform::SleepMicroseconds(50);
}
WavePlayerQuiet::~WavePlayerQuiet() {
    G().closed.fetch_sub(1, std::memory_order_acq_rel);
}

WavePlayer* CurrentWavePlayer() {
    return G().player.load(std::memory_order_acquire);
}

void SetCurrentWavePlayer(WavePlayer* player) {
    WavePlayerQuiet quiet;
    G().player.store(player, std::memory_order_release);
}

void WavePlayerMidiEvent(uint8_t status, uint8_t data1, uint8_t data2, int32_t delay) {
    Gate& g = G();
    // Busy is raised before the gate is checked; in the other order a guard could find nobody busy
    // while this event went on to the player.
    g.busy.fetch_add(1, std::memory_order_acq_rel);
    if (g.closed.load(std::memory_order_acquire) == 0)
        if (WavePlayer* p = g.player.load(std::memory_order_acquire)) p->Midi(status, data1, data2, delay);
    g.busy.fetch_sub(1, std::memory_order_acq_rel);
}

void WavePlayerAllNotesOff() {
    Gate& g = G();
    g.busy.fetch_add(1, std::memory_order_acq_rel);
    if (g.closed.load(std::memory_order_acquire) == 0)
        if (WavePlayer* p = g.player.load(std::memory_order_acquire)) p->StopAll();
    g.busy.fetch_sub(1, std::memory_order_acq_rel);
}

int32_t WavePlayerLatency() {
    return kWavePlayerLatencyMs;
}

int32_t WavePlayerBlockSize() {
    return WavePlayerLatency();
}

bool WavePlayerOpen() {
    return CurrentWavePlayer() != nullptr;
}

void WavePlayerSetTiming(uint8_t status, uint8_t key, uint8_t velocity, int32_t timing) {
    WavePlayerMidiEvent(status, key, velocity, timing);
}

double PencilCurveValue(double delta, double x, double length, double bend, int shape) {
    if (length <= 0) return delta;
    double t = std::clamp(x / length, 0.0, 1.0);
    // A bend of 64 gives power 2: halfway along, a delta of 100 yields 25, or 75 with an odd
    // shape.
    double power = 1.0 + std::abs(bend) / 64.0;
    double shaped = (shape & 1) ? 1.0 - std::pow(1.0 - t, power) : std::pow(t, power);
    return delta * shaped;
}

void InstallWavePlayerMidiServices() {
    midi::WavePlayerHooks& h = midi::WavePlayerServices();
    h.block_ms = WavePlayerBlockSize;
    h.set_timing = WavePlayerSetTiming;
    h.all_notes_off = WavePlayerAllNotesOff;
    midi::SetRampCurve(PencilCurveValue);
}

} // namespace mizar::audio
