/*
 * Translates between the scale a panel works in and the sampler's own parameter values, and
 * forwards the panel's requests to the sampler. Values going to the panel pass through
 * SamplerPanelFromHost, and values coming back pass through SamplerHostFromPanel. For the three
 * LFO rates these two differ, for other parameters both return their input.
 */
#include "sampler/plugin/module_adapter.h"

#include <algorithm>

#include "sampler/plugin/sampler_plugin.h"
#include "sampler/plugin/sampler_tables.h"

namespace mizar::sampler {

bool SamplerPanelScaled(int32_t index) {
    return index == kParLfo1Rate || index == kParLfo2Rate || index == kParLfo3Rate;
}

// Stretches host values 0..33 and 34..127 over roughly half the panel scale each: 33 gives 123, 34
// gives 127 and 127 gives 254.
int32_t SamplerPanelFromHost(int32_t index, int32_t host) {
    if (!SamplerPanelScaled(index)) return host;
    return host < 34 ? host * 127 / 34 : (host - 34) * 127 / 93 + 127;
}

// The added 1 undoes the truncation of the forward division, so each host value survives a round
// trip: 1 becomes panel 3, and 4 * 34 / 127 gives 1 again, where 3 * 34 / 127 would give 0.
int32_t SamplerHostFromPanel(int32_t index, int32_t panel) {
    if (!SamplerPanelScaled(index)) return panel;
    return panel + 1 < 127 ? (panel + 1) * 34 / 127 : (panel - 126) * 93 / 127 + 34;
}

SamplerMenuShowHook& SamplerMenuShowHookOf() {
    static SamplerMenuShowHook hook;
    return hook;
}

int32_t SamplerModuleAdapter::Range(int32_t index) const {
    return SamplerPanelFromHost(index, sampler_->ParameterSteps(int16_t(index)));
}

// The table holds the default in the parameter's own units, so the minimum is subtracted to get a
// zero-based host value before scaling.
int32_t SamplerModuleAdapter::Default(int32_t index) const {
    const SamplerParameterInfo& p = SamplerParameter(index);
    return SamplerPanelFromHost(index, p.def - p.minimum);
}

int32_t SamplerModuleAdapter::Get(int32_t index) const {
    return SamplerPanelFromHost(index, sampler_->GetParameter(int16_t(index)));
}

int32_t SamplerModuleAdapter::Set(int32_t index, int32_t panel) {
    return sampler_->SetParameter(int16_t(index), SamplerHostFromPanel(index, panel));
}

int32_t SamplerModuleAdapter::ValueText(int32_t index, char* text, int32_t max_length, int32_t panel) const {
    return sampler_->ParameterText(int16_t(index), SamplerHostFromPanel(index, panel), int16_t(max_length),
                                   text);
}

int32_t SamplerModuleAdapter::Unit(int32_t index, char* text, int32_t max_length) const {
    return sampler_->ParameterUnit(int16_t(index), int16_t(max_length), text);
}

int32_t SamplerModuleAdapter::Name(int32_t index, char* text, int32_t max_length) const {
    return sampler_->ParameterName(int16_t(index), int16_t(max_length), text);
}

int32_t SamplerModuleAdapter::Flags(int32_t index) const {
    return sampler_->ParameterFlags(int16_t(index));
}

int32_t SamplerModuleAdapter::ShowMenu(int32_t x, int32_t y, int32_t index) {
    const SamplerMenuShowHook& show = SamplerMenuShowHookOf();
    return show && show(sampler_, x, y, int16_t(index)) ? 1 : 0;
}

int32_t SamplerModuleAdapter::VoicesInUse() const {
    return std::min(sampler_->voices_in_use(), 64);
}

void SamplerModuleAdapter::NotifyHost(int32_t index, int32_t kind) const {
    if (callback_) callback_(user_, index, kind);
}

} // namespace mizar::sampler
