#pragma once
// The mixer's records of the VS recorder's effect slots: which effect algorithm each slot shows
// as its plug-in. The recorder family sets them when it reads or receives the slots' settings.
// GUI thread.
#include <array>
#include <cstdint>

namespace mizar::audio {

constexpr int kVsEffectSlotCount = 4;
constexpr int16_t kVsNoAlgorithm = -1;

struct VsEffectSlotRecords {
    std::array<int16_t, kVsEffectSlotCount> algorithm{kVsNoAlgorithm, kVsNoAlgorithm, kVsNoAlgorithm,
                                                      kVsNoAlgorithm};
    uint32_t changes = 0; // counted, so views know to redraw the slots
};
VsEffectSlotRecords& MixerVsEffectSlots();

// Shows `algorithm` (-1: none) in effect slot `slot` (0 to 3): the recorder family's Bus `slot`
// gets it as the plug-in of its insert slot 0 (applied, when the song has the family's mixer);
// other slots and values below -1 are refused. True when the record changed.
bool MixerSetVsEffectSlot(int slot, int32_t algorithm);
// The algorithm slot `slot` shows, -1 for none or a slot out of range.
int16_t MixerVsEffectSlot(int slot);

} // namespace mizar::audio
