#include "plugins/instrumentdsp/sampler_module.h"

#include <new>

namespace mizar::plugins {

namespace {

// One of the sampler's parameters: its steps, texts and unit are the sampler's own.
class MirroredParameter final : public PluginParameter {
public:
    MirroredParameter(const char* name, int32_t index, SamplerModuleLink* link, BuiltinPlugin* owner)
        : PluginParameter(name, name, "", link->Range(index), owner, false, "", 0), index_(index),
          link_(link) {}
    bool ValueText(char* buffer, int size, int32_t step) override {
        if (!buffer || size <= 0) return false;
        buffer[0] = 0;
        link_->ValueText(index_, buffer, size - 1, step);
        buffer[size - 1] = 0;
        return buffer[0] != 0;
    }
    bool UnitText(char* buffer, int size) override {
        if (!buffer || size <= 0) return false;
        buffer[0] = 0;
        link_->Unit(index_, buffer, size - 1);
        buffer[size - 1] = 0;
        return true;
    }

private:
    int32_t index_;
    SamplerModuleLink* link_;
};

} // namespace

int SamplerModulePlugin::BuildParametersAndKernel() {
    PluginSetIdentity(*this, "KVQ36", "KVQ36", kSamplerModuleId, 1, kFlagTakesMidi, 0, 0, "Instrument");
    names_.resize(kSamplerModuleParameters);
    for (int32_t i = 1; i < kSamplerModuleParameters; ++i) {
        char name[64] = {};
        link_->Name(i, name, int32_t(sizeof name) - 1);
        names_[size_t(i)] = name;
    }
    for (int32_t i = 1; i < kSamplerModuleParameters; ++i) {
        auto* p = new MirroredParameter(names_[size_t(i)].c_str(), i, link_, this);
        AddParameter(p);
        p->SetStep(link_->Get(i), kSourceSilent);
    }
    PluginNumberParameters(*this);
    return 0;
}

int32_t SamplerModulePlugin::OpenPanel(void*, int32_t) {
    return kSamplerModuleNoPanel;
}

std::unique_ptr<SamplerModulePlugin> SamplerModulePluginConstruct(SamplerModuleLink* link) {
    if (!link) return nullptr;
    return std::unique_ptr<SamplerModulePlugin>(new (std::nothrow) SamplerModulePlugin(link));
}

} // namespace mizar::plugins
