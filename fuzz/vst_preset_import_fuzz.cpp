// Program and bank files and the host's own state chunks reach a VST plug-in through SetChunk:
// every count and size in them must be checked against the bytes given before the plug-in sees
// any of it. The plug-in here lives in this program; it touches all it is handed.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/mixer/vst/vst_wrapper.h"

using namespace mizar::audio::hosting;

namespace {

constexpr int32_t kUid = 0x46757a7a; // 'Fuzz'
float g_params[8];
uint32_t g_sum;

intptr_t Dispatch(VstEffect*, int32_t op, int32_t, intptr_t value, void* ptr, float) {
    if (op == vst2::effSetChunk) {
        const auto* b = static_cast<const uint8_t*>(ptr);
        for (intptr_t k = 0; k < value; ++k)
            g_sum += b[k];
    } else if (op == vst2::effSetProgramName) {
        if (std::strlen(static_cast<const char*>(ptr)) > 31) std::abort();
    }
    return 0;
}
void SetParam(VstEffect*, int32_t i, float v) {
    if (i < 0 || i >= 8) std::abort();
    g_params[i] = v;
}
float GetParam(VstEffect*, int32_t i) {
    return i >= 0 && i < 8 ? g_params[i] : 0.0f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static VstEffect effect{};
    effect.magic = vst2::kEffectMagic;
    effect.dispatcher = &Dispatch;
    effect.setParameter = &SetParam;
    effect.getParameter = &GetParam;
    effect.numParams = 8;
    effect.numPrograms = 4;
    effect.uniqueID = kUid;
    effect.flags = vst2::effFlagsProgramChunks | vst2::effFlagsHasEditor;
    auto record = std::make_unique<VstPluginRecord>();
    record->info[kInfoUniqueId] = kUid;
    record->info[kInfoParameters] = 8;
    record->effect = &effect;
    VstPluginWrapper w(std::move(record));
    std::vector<uint8_t> block(data, data + size);
    w.SetChunk(block.data(), int32_t(block.size()));
    w.Record()->effect = nullptr; // not loaded from a library: nothing to unload
    return 0;
}
