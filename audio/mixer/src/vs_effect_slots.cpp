#include "audio/mixer/vs_effect_slots.h"

#include "audio/mixer/insert_slots.h"

namespace mizar::audio {

VsEffectSlotRecords& MixerVsEffectSlots() {
    static VsEffectSlotRecords records;
    return records;
}

bool MixerSetVsEffectSlot(int slot, int32_t algorithm) {
    if (slot < 0 || slot >= kVsEffectSlotCount || algorithm < kVsNoAlgorithm || algorithm > INT16_MAX)
        return false;
    // The slot's bus in the song's mixer takes the algorithm as its plug-in (none: emptied), so
    // the recorder's settings reach a plug-in of their own; the list number is the algorithm.
    config::RecorderBusSetPlugin(slot, algorithm);
    VsEffectSlotRecords& r = MixerVsEffectSlots();
    if (r.algorithm[size_t(slot)] == algorithm) return false;
    r.algorithm[size_t(slot)] = int16_t(algorithm);
    ++r.changes;
    return true;
}

int16_t MixerVsEffectSlot(int slot) {
    return slot >= 0 && slot < kVsEffectSlotCount ? MixerVsEffectSlots().algorithm[size_t(slot)]
                                                  : kVsNoAlgorithm;
}

} // namespace mizar::audio
