// ZORV 14 settings records come from songs and settings files: any bytes, in either byte order,
// must be read or refused without reading past the buffer, a refused record must leave every
// parameter as it was, and what was taken writes back as a 600-byte record. The first byte picks
// the member: the PolySynth with a few numbers, one holding 48 numbers among them 120, or the
// PolySynth itself, whose "Synthesis" swaps the pair a record's later values land on, or one of
// the two effects (the filterbank resamples its levels on "Bands", the track oscillator recomputes
// its quantiser switches from the root and type a record holds).
#include "plugins/effects/vocoder_effects.h"
#include "plugins/framework/parameter_kinds.h"
#include "plugins/instruments/frontends/vocoder_settings_chunk.h"
#include "plugins/instruments/vocoder_synth_plugin.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace mizar::plugins;
using namespace mizar::plugins::instruments;

class FuzzMember : public BuiltinPlugin {
public:
    FuzzMember(int32_t member_id, std::vector<int32_t> numbers) : memberId(member_id) {
        parameters.emplace_back(nullptr);
        for (int32_t n : numbers) {
            auto* p = new LinearParameter("P", "P", "", 0, 20000, 20000, this, false, "%f", 0);
            AddParameter(p);
            table.entries[n] = p;
        }
        PluginNumberParameters(*this);
        VocoderApplyFactoryDefaultsTo(*this, table);
    }
    void Process(int) override {}
    int BuildParametersAndKernel() override { return 0; }
    std::vector<float> Values() const {
        std::vector<float> v;
        for (auto* p : table.entries)
            v.push_back(p ? p->GetValue() : 0.0f);
        return v;
    }
    int32_t memberId;
    VocoderFamilyTable table;
};

std::vector<FuzzMember*>& Members() {
    // Kept for the whole run, never destroyed: the leak check at exit still reaches them.
    static auto* members = [] {
        std::vector<int32_t> many;
        for (int32_t n = 1; n <= 47; ++n)
            many.push_back(n);
        many.push_back(120);
        return new std::vector<FuzzMember*>{
            new FuzzMember(kVocoderSynthId, {3, 5, 60, 67, 82, 92, 99, 101, 107, 115, 116}),
            new FuzzMember(kVocoderFilterbankId, many)};
    }();
    return *members;
}

VocoderSynthPlugin& PolySynth() {
    // Kept for the whole run, as the members are.
    static VocoderSynthPlugin* synth = [] {
        auto* p = new VocoderSynthPlugin();
        p->SetChannelCounts(2, 2);
        if (PluginInitialize(*p) != 0) std::abort();
        return p;
    }();
    return *synth;
}

std::vector<float> PolySynthValues(const VocoderSynthPlugin& p) {
    std::vector<float> v;
    for (PluginParameter* q : {p.detune, p.osc2Semitone, p.ratioFine, p.ratioCoarse})
        v.push_back(q->GetValue());
    for (int32_t i = 1; i < p.ParameterCount(); ++i)
        v.push_back(p.GetParameter(i) ? p.GetParameter(i)->GetValue() : 0.0f);
    return v;
}

// The effects, made once and kept for the run as the members are.
BuiltinPlugin& Effect(int which) {
    static BuiltinPlugin* effects[2] = {};
    if (!effects[which]) {
        BuiltinPlugin* p = which == 0 ? static_cast<BuiltinPlugin*>(new effects::VocoderFilterbankPlugin())
                                      : new effects::VocoderTrackOscillatorPlugin();
        p->SetChannelCounts(2, 2);
        if (PluginInitialize(*p) != 0) std::abort();
        effects[which] = p;
    }
    return *effects[which];
}

std::vector<float> PluginValues(const BuiltinPlugin& p) {
    std::vector<float> v;
    for (int32_t i = 1; i < p.ParameterCount(); ++i)
        v.push_back(p.GetParameter(i) ? p.GetParameter(i)->GetValue() : 0.0f);
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The bytes after the selector, in a buffer of exactly their size, so ASan sees any overread.
    std::unique_ptr<uint8_t[]> chunk(new uint8_t[size - 1]);
    if (size > 1) std::memcpy(chunk.get(), data + 1, size - 1);
    const size_t pick = data[0] % (Members().size() + 3);
    if (pick > Members().size()) {
        BuiltinPlugin& p = Effect(int(pick - Members().size() - 1));
        const std::vector<float> before = PluginValues(p);
        const bool taken = p.ApplySettingsChunk(chunk.get(), size - 1, 0, 0);
        const std::vector<float> after = PluginValues(p);
        if (!taken && before != after) std::abort();
        for (float v : after)
            if (!std::isfinite(v)) std::abort();
        PluginFlushParameterChanges(p);
        uint8_t out[kVocoderChunkSize];
        if (p.GetSettingsChunk(out) != kVocoderChunkSize) std::abort();
        return 0;
    }
    if (pick == Members().size()) {
        VocoderSynthPlugin& p = PolySynth();
        const std::vector<float> before = PolySynthValues(p);
        const bool taken = p.ApplySettingsChunk(chunk.get(), size - 1, 0, 0);
        const std::vector<float> after = PolySynthValues(p);
        if (!taken && before != after) std::abort();
        for (float v : after)
            if (!std::isfinite(v)) std::abort();
        // The flush hands what was read to the engine, the vocoder and the ensemble.
        PluginFlushParameterChanges(p);
        uint8_t out[kVocoderChunkSize];
        if (p.GetSettingsChunk(out) != kVocoderChunkSize) std::abort();
        return 0;
    }
    FuzzMember& m = *Members()[pick];
    const std::vector<float> before = m.Values();
    const bool taken = VocoderReadSettingsChunk(m, m.table, m.memberId, chunk.get(), size - 1);
    const std::vector<float> after = m.Values();
    if (!taken && before != after) std::abort();
    for (float v : after)
        if (!std::isfinite(v)) std::abort();
    uint8_t out[kVocoderChunkSize];
    if (VocoderWriteSettingsChunk(m.table, m.memberId, out) != kVocoderChunkSize) std::abort();
    return 0;
}
