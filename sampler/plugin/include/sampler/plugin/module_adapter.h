#pragma once
// The interface through which the sampler's panel module reads and changes the sampler's
// parameters, asks for their menus and reports changes: eleven operations over one sampler.
// Panel values are host values, except the LFO rates (39, 42, 60), whose panel scale is 0..254.
// GUI thread.
#include <cstdint>
#include <functional>

#include "plugins/instrumentdsp/sampler_module.h"

namespace mizar::sampler {

class SamplerPlugin;

// The LFO rates' panel scale: host v below 34 is v x 127 / 34, else (v - 34) x 127 / 93 + 127;
// back, panel p + 1 below 127 is (p + 1) x 34 / 127, else (p - 126) x 93 / 127 + 34.
bool SamplerPanelScaled(int32_t index);
int32_t SamplerPanelFromHost(int32_t index, int32_t host);
int32_t SamplerHostFromPanel(int32_t index, int32_t panel);

// The host's callback for changes the panel made: its user value, the parameter and the kind.
using SamplerHostCallback = void (*)(intptr_t user, int32_t index, int32_t kind);
// The popup of a parameter's menu (installed by the window side): the sampler, the point and
// the parameter; true when an item was chosen.
using SamplerMenuShowHook = std::function<bool(SamplerPlugin*, int32_t x, int32_t y, int16_t index)>;
SamplerMenuShowHook& SamplerMenuShowHookOf();

class SamplerModuleAdapter final : public plugins::SamplerModuleLink {
public:
    explicit SamplerModuleAdapter(SamplerPlugin* sampler) : sampler_(sampler) {}

    int32_t Range(int32_t index) const override;        // 0
    int32_t Default(int32_t index) const override;      // 1
    int32_t Get(int32_t index) const override;          // 2
    int32_t Set(int32_t index, int32_t panel) override; // 3: no one notified
    int32_t ValueText(int32_t index, char* text, int32_t max_length, int32_t panel) const override; // 4
    int32_t Unit(int32_t index, char* text, int32_t max_length) const override;                     // 5
    int32_t Name(int32_t index, char* text, int32_t max_length) const override;                     // 6
    int32_t Flags(int32_t index) const override;                                                    // 7
    int32_t ShowMenu(int32_t x, int32_t y, int32_t index) override;                                 // 8
    int32_t VoicesInUse() const override;                        // 9: at most 64
    void NotifyHost(int32_t index, int32_t kind) const override; // 10

    void SetHostCallback(SamplerHostCallback callback, intptr_t user) { callback_ = callback, user_ = user; }
    SamplerPlugin* sampler() const { return sampler_; }

private:
    SamplerPlugin* sampler_;
    SamplerHostCallback callback_ = nullptr;
    intptr_t user_ = 0;
};

} // namespace mizar::sampler
