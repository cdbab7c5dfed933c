#pragma once
// "Load multiple samples": many audio files added to an instrument in one step, their zones laid
// over the keyboard by their key notes ("Auto map"), on their key notes alone ("Drums") or on
// consecutive keys from C1 ("Chromatic"). GUI thread only.
#include <cstdint>
#include <vector>

#include "app/platform/file_layer.h"

namespace mizar::sampler {

class SamplerInstrument;
class SamplerZone;

enum SamplerMapMode : int32_t { kMapAuto = 0, kMapDrums = 1, kMapChromatic = 2 };
constexpr int32_t kMapLayerGroups = 50;
constexpr int32_t kMapFirstChromaticKey = 36;
constexpr const char* kAlertMapMode = "[2][Please choose how to build the map.|\"Auto map\" by reading the "
                                      "key note from audiofile|\"Drums\": zone "
                                      "without range, key note from audiofile|\"Chromatic\": zone without "
                                      "range, setting a key note starting at "
                                      "C1][Cancel|Auto map|Drums|Chromatic]";

// The mapping question: the mode, or -1 for "Cancel".
int32_t SamplerAskMapMode();
// Places zone `z` (of the instrument's zone list or about to join it) by its key note: a zone of
// the same key note in its layer moves it a layer down; then mode 0 divides the keys with its
// neighbours in that layer, mode 1 gives it its key note alone (one-shot unless looped).
void SamplerZoneAutoPlace(SamplerInstrument* in, SamplerZone* z, int32_t mode);
// The files as new zones of one new group (further layers get groups of their own) under `mode`:
// the zones added. Files the instrument plays already add none.
int32_t SamplerLoadMultipleFiles(SamplerInstrument* in, const std::vector<app::FileSpec>& files,
                                 int32_t mode);
// The whole command over files already chosen: the question, then the mapping. The zones added,
// 0 after "Cancel" (nothing changes).
int32_t LoadMultipleSamples(SamplerInstrument* in, const std::vector<app::FileSpec>& files);

} // namespace mizar::sampler
