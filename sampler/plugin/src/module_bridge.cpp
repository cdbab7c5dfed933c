/*
 * Connects a panel module to the sampler through the adapter, carrying parameter changes both
 * ways. Changes from the sampler enter through ParameterChanged, and changes in the panel come
 * back through the listener, which stores them before telling the host. If the module could not be
 * constructed the bridge still exists, and its calls do nothing or return a failure or zero.
 */
#include "sampler/plugin/module_bridge.h"

#include <new>

#include "plugins/instrumentdsp/sampler_module.h"
#include "sampler/plugin/module_adapter.h"

namespace mizar::sampler {

SamplerModuleBridge::SamplerModuleBridge(SamplerModuleAdapter& adapter, int32_t variant)
    : adapter_(adapter), listener_(*this), variant_(variant) {
    // The listener is attached before initialization, so it is already in place for notices raised
    // while the module initializes.
    module_ = plugins::SamplerModulePluginConstruct(&adapter_);
    if (!module_) return;
    plugins::PluginSetHost(*module_, &listener_);
    plugins::PluginInitialize(*module_);
}

// Releasing the module in the body destroys it while the listener it points to is still alive,
// whatever the member order.
SamplerModuleBridge::~SamplerModuleBridge() {
    module_.reset();
}

int32_t SamplerModuleBridge::OpenPanel(void* window, int32_t value) {
    if (!module_) return kBridgeNoMemory;
    switch (module_->OpenPanel(window, value)) {
    case 1:
        return 0;
    case plugins::kSamplerModuleNoPanel:
        return kBridgeNoPanel;
    default:
        return kBridgeNoMemory;
    }
}

int32_t SamplerModuleBridge::ClosePanel() {
    if (module_) module_->ClosePanel();
    return 0;
}

int32_t SamplerModuleBridge::EditorIdle(int32_t value) {
    if (module_) module_->PanelQuery(value);
    return 0;
}

int32_t SamplerModuleBridge::EditorRect(int32_t rect[4]) {
    return module_ && module_->PanelRect(rect) ? 1 : 0;
}

int32_t SamplerModuleBridge::EditorResult() {
    return module_ ? module_->ProcessResult() : 0;
}

void SamplerModuleBridge::ParameterChanged(int32_t index, int32_t panel) {
    if (!module_) return;
    // The bit is up only while the step is written, marking the change as one the host need not
    // hear of. Atomic or/and leave the other state bits untouched.
    module_->state_word.fetch_or(plugins::kStateNoHostNotice, std::memory_order_acq_rel);
    plugins::PluginSetParameterStep(*module_, index, panel, plugins::kSourceNormal);
    module_->state_word.fetch_and(~plugins::kStateNoHostNotice, std::memory_order_acq_rel);
}

void SamplerModuleBridge::Listener::ParameterNotice(int32_t index, int32_t kind) {
    SamplerModuleBridge& b = bridge_;
    if (!b.module_) return;
    // A panel change reaches the sampler unannounced; the host hears of every kind.
    if (kind == plugins::kNoticeValueChanged)
        b.adapter_.Set(index, plugins::PluginGetParameterStep(*b.module_, index));
    // Comes after Set, so a host that reads the parameter back in its callback finds the new
    // value.
    b.adapter_.NotifyHost(index, kind);
}

std::unique_ptr<SamplerModuleBridge> SamplerModuleBridgeCreate(SamplerModuleAdapter& adapter,
                                                               int32_t variant) {
    return std::unique_ptr<SamplerModuleBridge>(new (std::nothrow) SamplerModuleBridge(adapter, variant));
}

int32_t SamplerPanelResult(int32_t bridge_result) {
    if (bridge_result == kBridgeNoMemory) return -10108;
    if (bridge_result == kBridgeNoPanel) return -10109;
    return bridge_result;
}

} // namespace mizar::sampler
