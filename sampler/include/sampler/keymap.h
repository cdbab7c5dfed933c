#pragma once
// The per-key table the renderer plays from: for each of the 128 keys the zones that sound on it
// with their stereo gains and playback rates, precomputed so that a note-on is one table walk.
// The GUI thread rebuilds a whole new table after every change and publishes it through the
// instrument's atomic pointer; the old table is freed once no reader holds it.
#include <cstdint>

namespace mizar::sampler {

class SamplerInstrument;
class SamplerZone;

constexpr int kKeyMapKeys = 128;
constexpr int kKeyMapEntries = 33; // at most 32 zones per key and the end entry
constexpr int kKeyMapLayers = 32;

struct SamplerKeyMapEntry {
    SamplerZone* zone = nullptr; // null ends the key's list
    float left = 0.f;
    float right = 0.f;
    float rate = 0.f;      // frames per second of the sample that give the key's pitch
    float loop_rate = 0.f; // the rate with the zone's loop tune applied
};

struct SamplerKeyMap {
    SamplerKeyMapEntry keys[kKeyMapKeys][kKeyMapEntries];
};

// GUI thread. Rebuilds the key map (when the instrument has one), the trigger counters, the
// group chains and the zone layers.
void SamplerBuildKeyMap(SamplerInstrument* in);
// GUI thread: gives the instrument an empty key map; false when memory is short.
bool SamplerKeyMapAllocate(SamplerInstrument* in);
// GUI thread: unpublishes the key map and frees it once no reader holds it.
void SamplerKeyMapFree(SamplerInstrument* in);
// Any thread (the renderer): the current key map, held until the release; null while closed.
const SamplerKeyMap* SamplerKeyMapAcquire(SamplerInstrument* in);
void SamplerKeyMapRelease(SamplerInstrument* in);

// x / 2^(cents / 1200).
double SamplerPitchRatio(double x, double cents);

// GUI thread: the built-in instrument that sounds while the sampler has none: one sine cycle of
// 100 frames at 44,000 Hz over all keys, root key 69. Built once; null until built.
void SamplerBuildDefaultInstrument();
SamplerInstrument* SamplerDefaultInstrument();

// Moves the enabled mark one step along every chain of groups selected by group.
void SamplerAdvanceGroupChains(SamplerInstrument* in);

} // namespace mizar::sampler
