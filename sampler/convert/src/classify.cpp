#include "sampler/convert/convert.h"
#include "sampler/convert/rex_import.h"
#include "sampler/sampler_state.h"

namespace mizar::sampler {

void SamplerConvertInstall() {
    Sampler().convert_foreign = [](SamplerInstrument* in, const app::FileSpec& file) {
        const int32_t r = SampleCellBankConvert(in, file);
        if (r != 0) return r;
        // A loop file listed in the menu becomes an instrument of its slices.
        if (!RexTypeOfName(file.name)) return 0;
        return RexImportToInstrument(nullptr, in, &file, false, false, 0) == 1 ? 1 : -1;
    };
    RexSupportInstall();
}

} // namespace mizar::sampler
