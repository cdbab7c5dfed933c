#include <cstring>
#include <fstream>

#include "sampler/convert/convert.h"
#include "sampler/sampler_state.h"

namespace mizar::sampler {

int32_t SampleCellBankConvert(SamplerInstrument* in, const app::FileSpec& file) {
    if (in == nullptr) return 0;
    uint8_t header[12] = {};
    {
        std::ifstream f(file.path(), std::ios::binary);
        if (!f || !f.read(reinterpret_cast<char*>(header), sizeof header)) return 0;
    }
    // RIFF banks of form 'sfbk' and 'DLS '; everything else is left to the next importer.
    if (std::memcmp(header, "RIFF", 4) != 0) return 0;
    int32_t r = 0;
    if (std::memcmp(header + 8, "sfbk", 4) == 0) r = SoundFontBankConvert(in, file);
    if (r == 0 && std::memcmp(header + 8, "DLS ", 4) == 0) r = DlsGigaConvert(in, file);
    return r == kConvertedSoundFont ? 1 : r;
}

void SamplerConvertInstall() {
    Sampler().convert_foreign = [](SamplerInstrument* in, const app::FileSpec& file) {
        return SampleCellBankConvert(in, file);
    };
}

} // namespace mizar::sampler
