#include "sampler/convert/convert.h"
#include "sampler/sampler_state.h"

namespace mizar::sampler {

void SamplerConvertInstall() {
    Sampler().convert_foreign = [](SamplerInstrument* in, const app::FileSpec& file) {
        return SampleCellBankConvert(in, file);
    };
}

} // namespace mizar::sampler
