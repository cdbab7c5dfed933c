#pragma once
// The sampler's panel module (plug-in id 234) as far as it is built: its parameters mirror the
// sampler's 156 through the link the sampler hands it (same indexes, the panel's scale), and it has
// no panel yet, so opening one answers 3. GUI thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugins/framework/builtin_plugin.h"

namespace mizar::plugins {

constexpr int32_t kSamplerModuleId = 234;
constexpr int32_t kSamplerModuleParameters = 156; // entry 0 stays empty, as the sampler's
constexpr int32_t kSamplerModuleNoPanel = 3;

// The operations the sampler offers its module, in the order of the sampler's adapter table.
class SamplerModuleLink {
public:
    virtual ~SamplerModuleLink() = default;
    virtual int32_t Range(int32_t index) const = 0;
    virtual int32_t Default(int32_t index) const = 0;
    virtual int32_t Get(int32_t index) const = 0;
    virtual int32_t Set(int32_t index, int32_t panel) = 0;
    virtual int32_t ValueText(int32_t index, char* text, int32_t max_length, int32_t panel) const = 0;
    virtual int32_t Unit(int32_t index, char* text, int32_t max_length) const = 0;
    virtual int32_t Name(int32_t index, char* text, int32_t max_length) const = 0;
    virtual int32_t Flags(int32_t index) const = 0;
    virtual int32_t ShowMenu(int32_t x, int32_t y, int32_t index) = 0;
    virtual int32_t VoicesInUse() const = 0;
    virtual void NotifyHost(int32_t index, int32_t kind) const = 0;
};

class SamplerModulePlugin final : public BuiltinPlugin {
public:
    explicit SamplerModulePlugin(SamplerModuleLink* link) : link_(link) {}
    int BuildParametersAndKernel() override;
    void Process(int) override {} // the sampler renders; the module only shows
    int32_t OpenPanel(void* host_window, int32_t word) override;
    SamplerModuleLink* link() const { return link_; }

private:
    SamplerModuleLink* link_;
    std::vector<std::string> names_; // the parameters' long names, which must outlive them
};

// The module over `link` (its parameters built by PluginInitialize), or null without memory.
std::unique_ptr<SamplerModulePlugin> SamplerModulePluginConstruct(SamplerModuleLink* link);

} // namespace mizar::plugins
