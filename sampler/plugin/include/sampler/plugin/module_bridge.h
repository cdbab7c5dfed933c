#pragma once
// Between the sampler plug-in and its panel module: the bridge owns the module, forwards the
// host's panel requests to it, shows values the host set on the module's controls without an
// echo, and its listener hands changes made on the panel to the sampler and then to the host.
// GUI thread.
#include <cstdint>
#include <memory>

#include "plugins/framework/host.h"

namespace mizar::plugins {
class SamplerModulePlugin;
}

namespace mizar::sampler {

class SamplerModuleAdapter;

// Answers of the panel requests.
constexpr int32_t kBridgeNoMemory = -108, kBridgeNoPanel = -192;

class SamplerModuleBridge {
public:
    SamplerModuleBridge(SamplerModuleAdapter& adapter, int32_t variant);
    ~SamplerModuleBridge(); // the module goes first
    SamplerModuleBridge(const SamplerModuleBridge&) = delete;
    SamplerModuleBridge& operator=(const SamplerModuleBridge&) = delete;

    // 1: the module's panel: 0 when it opened, kBridgeNoPanel when the module has none, else
    // kBridgeNoMemory (also without a module).
    int32_t OpenPanel(void* window, int32_t value);
    int32_t ClosePanel();                // 2
    int32_t EditorIdle(int32_t value);   // 3: the module's panel query
    int32_t EditorRect(int32_t rect[4]); // 4: 1 when the module has a panel rectangle
    int32_t EditorResult();              // 5: the module's process result
    // 6: a value the host set shows on the panel: the module's control takes the step with host
    // notices held back, so the change does not come back as a panel change.
    void ParameterChanged(int32_t index, int32_t panel);

    plugins::SamplerModulePlugin* module() const { return module_.get(); }
    int32_t variant() const { return variant_; }

private:
    // The interface the module calls back.
    class Listener final : public plugins::PluginHostCallback {
    public:
        explicit Listener(SamplerModuleBridge& bridge) : bridge_(bridge) {}
        void ParameterNotice(int32_t index, int32_t kind) override;
        plugins::HostTimeInfo HostGetTimeInfo(int32_t, int32_t) override { return {}; }

    private:
        SamplerModuleBridge& bridge_;
    };

    SamplerModuleAdapter& adapter_;
    Listener listener_;
    std::unique_ptr<plugins::SamplerModulePlugin> module_;
    int32_t variant_;
};

// The bridge of a new sampler, or null without memory.
std::unique_ptr<SamplerModuleBridge> SamplerModuleBridgeCreate(SamplerModuleAdapter& adapter,
                                                               int32_t variant);
// The sampler's answer to a panel request from a bridge result: -108 and -192 become -10108 and
// -10109.
int32_t SamplerPanelResult(int32_t bridge_result);

} // namespace mizar::sampler
