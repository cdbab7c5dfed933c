// Settings chunks of the built-in instruments come from songs and settings files: any bytes, in
// either byte order, must be read or refused without reading past the buffer, and a refused chunk
// must leave every parameter as it was. The first byte picks the member's reader (0 the drum
// voice, 1 the synthesizer, 2 the organ, 3 the electric piano, 4 the clavinet-type instrument).
#include "plugins/instruments/frontends/drum_voice_plugin.h"
#include "plugins/instruments/frontends/electric_piano_plugin.h"
#include "plugins/instruments/frontends/family.h"
#include "plugins/instruments/frontends/plucked_keyboard_plugin.h"
#include "plugins/instruments/frontends/poly_synth_plugin.h"
#include "plugins/instruments/frontends/tonewheel_organ_plugin.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace mizar::plugins;
using namespace mizar::plugins::instruments;

BuiltinPlugin* Made(BuiltinPlugin* p, int32_t outputs, int32_t inputs = 1) {
    p->SetChannelCounts(inputs, outputs);
    if (PluginInitialize(*p) != 0) std::abort();
    return p;
}

// One row per member with a reader of its own.
struct Reader {
    int32_t id;
    BuiltinPlugin* plugin;
};

std::vector<Reader>& Readers() {
    // Kept for the whole run, never destroyed: the leak check at exit still reaches them.
    static auto* readers =
        new std::vector<Reader>{{kDrumVoiceId, Made(new DrumVoicePlugin(), 1)},
                                {kPolySynthId, Made(new PolySynthPlugin(), 2)},
                                {kTonewheelOrganId, Made(new TonewheelOrganPlugin(), 2)},
                                {kElectricPianoId, Made(new ElectricPianoPlugin(), 2)},
                                {kPluckedKeyboardId, Made(new PluckedKeyboardPlugin(), 2, 2)}};
    return *readers;
}

std::vector<float> Values(const BuiltinPlugin& p) {
    std::vector<float> v;
    for (int32_t i = 1; i < p.ParameterCount(); ++i)
        v.push_back(p.GetParameter(i) ? p.GetParameter(i)->GetValue() : 0.0f);
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const Reader& r = Readers()[data[0] % Readers().size()];
    // The bytes after the selector, in a buffer of exactly their size, so ASan sees any overread.
    std::unique_ptr<uint8_t[]> chunk(new uint8_t[size - 1]);
    if (size > 1) std::memcpy(chunk.get(), data + 1, size - 1);
    const size_t held = size - 1;

    InstrumentChunkHead head;
    if (InstrumentChunkReadHead(chunk.get(), held, head)) {
        float entries[16];
        const uint32_t n = head.count < 16 ? head.count : 16;
        InstrumentChunkReadEntries(chunk.get(), held, head, n, entries);
    }
    const std::vector<float> before = Values(*r.plugin);
    const bool taken = r.plugin->ApplySettingsChunk(chunk.get(), held, 0, 0);
    const std::vector<float> after = Values(*r.plugin);
    if (!taken && before != after) std::abort();
    for (float v : after)
        if (!std::isfinite(v)) std::abort();
    // The next block's flush hands what was read to the engine.
    PluginFlushParameterChanges(*r.plugin);
    // Whatever was taken writes back as a chunk of the member's own size.
    const uint32_t size_out = r.plugin->GetSettingsChunk(nullptr);
    std::vector<uint8_t> out(size_out);
    if (r.plugin->GetSettingsChunk(out.data()) != size_out) std::abort();
    return 0;
}
