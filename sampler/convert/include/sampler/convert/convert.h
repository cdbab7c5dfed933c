#pragma once
// Foreign instrument files turned into sampler instruments when the instrument menu opens them:
// the classification of the file, the SoundFont 2 converter, and the finishing step that every
// converter ends with. GUI thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/platform/file_layer.h"

namespace mizar::sampler {

class SamplerInstrument;

// The answer of a converter that wrote instrument files ('SDFT').
constexpr int32_t kConvertedSoundFont = 0x53444654;
// Banks below this size are read whole into memory first.
constexpr int64_t kSoundFontMemoryImage = 4194304;

// Classifies `file` (a SampleCell instrument or bank, a SoundFont bank, a DLS or Giga file) and
// converts it into `in` (the first instrument made) and further instrument files: > 0 converted
// (1 for a bank whose converter wrote its instrument files itself, else the instruments
// written), 0 not a file of a known kind (the next importer may try), < 0 an error.
int32_t SampleCellBankConvert(SamplerInstrument* in, const app::FileSpec& file);
// SampleCell files: the byte-order swap of a big-endian field template (2 a 16-bit field, 4 a
// 32-bit one, another value skips that many bytes, 0 ends).
void SampleCellSwap(uint8_t* p, size_t size, const int8_t* swap);
// Cuts a matching four-character extension off (0), or writes or appends it (1; at character 27
// of a name of 32 or more).
int32_t FileNameToggleExtension(std::string& name, const std::string& extension);
// '#' becomes 'S' and '-' '_' in the name cut to 31 characters: whether it changed.
bool SampleNameSubstitute(std::string& name);
// " (n)" for channel slot n - 1.
std::string ChannelNameSuffix(int32_t slot);
class SamplerSample;
// Whether the sample's audio is all zero, or, with no file to read, it is the blank sample.
bool SampleIsBlank(SamplerSample* s);

// Installs SampleCellBankConvert as the sampler state's conversion of foreign files.
void SamplerConvertInstall();

// A SoundFont 2 bank: kConvertedSoundFont when at least one instrument file was written, -1 when
// no preset gave one, 0 when the file is no 'sfbk' bank or lacks a needed chunk.
int32_t SoundFontBankConvert(SamplerInstrument* in, const app::FileSpec& file);

// A DLS or Giga file (RIFF form 'DLS '): kConvertedSoundFont when it was converted (one instrument
// beside the file, several in its ".bk" folder), 0 when it is no such file, -1 when it is damaged,
// holds no instrument or its audio could not be extracted.
int32_t DlsGigaConvert(SamplerInstrument* in, const app::FileSpec& file);

class SamplerGroup;
// A group's name: the base and " #" index + 1, or with `key_mode` the base and the note name and
// octave of the key `index` ("Key C  1"); " High" and " (Key Release)" follow when set.
void DlsGroupName(SamplerGroup* g, const std::string& base, bool high, bool release, int32_t index,
                  bool key_mode);
// Groups for the runs of at least three keys that one key-map layer's zones cover; a velocity
// range the zones all share moves into their groups.
void DlsLayerGroups(SamplerInstrument* in);
// Each group's smallest attack, decay and release and average sustain of its zones: the groups.
int32_t DlsGroupEnvelopes(SamplerInstrument* in);

// Giga's compressed 16-bit stereo audio: blocks of a 16-bit mode word and a body, 2048 frames
// each. Appends the decoded frames (little-endian, left first) to `out` and answers the bytes of
// `in` used; with `last` false a block cut by the end of `in` is left for the next call.
int64_t GigaDecompressBlocks(const uint8_t* in, int64_t size, std::vector<uint8_t>& out, bool last);
// The whole of `in` decoded into `out`: the decoded byte count.
int64_t GigaDecompress(const uint8_t* in, int64_t size, std::vector<uint8_t>& out);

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
