// A plug-in settings chunk comes from songs and settings files: the reader must refuse damage
// without reading past the bytes it was given, take any float (NaN included) without undefined
// behaviour, and accept the chunk it writes back.
#include "plugins/framework/builtin_plugin.h"
#include "plugins/framework/library.h"
#include "plugins/framework/parameter_kinds.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace mizar::plugins;

class FuzzPlugin : public BuiltinPlugin {
public:
    FuzzPlugin() { PluginSetIdentity(*this, "Fuzz", "Fuzz", 164, 10, 0, 0, 0, nullptr); }
    int BuildParametersAndKernel() override {
        AddParameter(new LinearParameter("A", "A", "", 0, 100, 100, this, false, "%f", 0));
        auto* s = new SwitchParameter("B", "B", "", 3, this, 0);
        for (int i = 0; i < 3; ++i)
            s->SetEntry(i, "x", nullptr);
        AddParameter(s);
        AddParameter(new FrequencyParameter("C", "C", "Hz", 20, 20000, 300, this, false, "%f", 3));
        AddParameter(new PowerCurveParameter("D", "D", "", 0, 10, 3, 64, this, false, "%f", 2, 0.5f));
        PluginNumberParameters(*this);
        return 0;
    }
    void Process(int) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PluginOptionSet(1);
    // Copy into an exact-size buffer so that the sanitizer sees any read past the end.
    std::vector<uint8_t> chunk(data, data + size);
    FuzzPlugin p;
    PluginInitialize(p);
    if (!p.ApplySettingsChunk(chunk.data(), chunk.size(), 0, 0)) return 0;
    std::vector<uint8_t> out(p.GetSettingsChunk(nullptr));
    p.GetSettingsChunk(out.data());
    FuzzPlugin q;
    PluginInitialize(q);
    if (!q.ApplySettingsChunk(out.data(), out.size(), 0, 0)) std::abort();
    return 0;
}
