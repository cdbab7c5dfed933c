#pragma once
// Foreign instrument files turned into sampler instruments when the instrument menu opens them:
// the classification of the file, the SoundFont 2 converter, and the finishing step that every
// converter ends with. GUI thread.
#include <cstdint>
#include <string>

#include "app/platform/file_layer.h"

namespace mizar::sampler {

class SamplerInstrument;

// The answer of a converter that wrote instrument files ('SDFT').
constexpr int32_t kConvertedSoundFont = 0x53444654;
// Banks below this size are read whole into memory first.
constexpr int64_t kSoundFontMemoryImage = 4194304;

// Classifies `file` and converts it into `in` (the first instrument made) and further instrument
// files: > 0 converted (1 for a bank whose converter wrote its instrument files itself), 0 not a
// file of a known kind (the next importer may try), < 0 an error.
int32_t SampleCellBankConvert(SamplerInstrument* in, const app::FileSpec& file);
// Installs SampleCellBankConvert as the sampler state's conversion of foreign files.
void SamplerConvertInstall();

// A SoundFont 2 bank: kConvertedSoundFont when at least one instrument file was written, -1 when
// no preset gave one, 0 when the file is no 'sfbk' bank or lacks a needed chunk.
int32_t SoundFontBankConvert(SamplerInstrument* in, const app::FileSpec& file);

// The last step of every conversion: unused groups and samples go, common group settings become
// the sampler's parameters (stored in the instrument), levels are normalised. The group count.
int32_t ConvertedInstrumentFinish(SamplerInstrument* in);

// The file-name part of a FileSpec.
std::string FileSpecFileName(const app::FileSpec& spec);
// low when value < low, else the smaller of value and high.
int32_t ClampInt(int32_t value, int32_t low, int32_t high);

// SoundFont units: timecents to milliseconds, and an attenuation in dB to a level in percent.
int32_t SoundFontTimecentsToMs(int32_t timecents);
int32_t SoundFontDecibelsToPercent(double db);

} // namespace mizar::sampler
