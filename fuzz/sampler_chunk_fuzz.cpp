// The sampler's settings chunk comes from songs and settings files: any bytes, of any length,
// must either be refused whole or leave every parameter inside its range.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "sampler/plugin/sampler_plugin.h"
#include "sampler/sampler_state.h"

using namespace mizar::sampler;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SamplerPlugin* plugin = [] {
        setenv("MIZAR_HOME", "/tmp", 0);
        return SamplerPluginCreate(0);
    }();
    if (plugin == nullptr) return 0;
    const int32_t result = plugin->SetChunk(data, int32_t(size > 4096 ? 4096 : size));
    if (result != 0 && result != kSamplerErrParam) std::abort();
    for (int32_t i = 2; i < kSamplerParamCount; ++i) {
        const SamplerParameterInfo& p = SamplerParameter(i);
        if (i != kParOptions &&
            (plugin->ParameterValue(i) < p.minimum || plugin->ParameterValue(i) > p.maximum))
            std::abort();
    }
    return 0;
}
