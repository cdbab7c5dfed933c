#pragma once
// The sampler's panel module (plug-in id 234): its parameters mirror the sampler's 156 through the
// link the sampler hands it (same indexes, the panel's scale). Its panel is made by the instrument
// panels, which register a maker at start; without one, opening a panel answers 3. GUI thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugins/framework/builtin_plugin.h"
#include "plugins/framework/library.h" // kSamplerModuleId
#include "plugins/framework/parameter_kinds.h"

namespace mizar::plugins {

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

class SamplerModulePlugin;

// The module's panel as the module sees it: the editor operations it forwards.
class SamplerModulePanelHost {
public:
    virtual ~SamplerModulePanelHost() = default;
    virtual int32_t SamplerPanelOpen(void* host_window, int32_t word) = 0;
    virtual bool SamplerPanelClose() = 0;
    virtual bool SamplerPanelRect(int32_t rect[4]) = 0;
    virtual bool SamplerPanelDeliver(const widgets::PanelInputEvent* event) = 0;
};
// Makes the panel of a module (null when it cannot); the panels' library registers it at start.
using SamplerModulePanelMaker = std::unique_ptr<SamplerModulePanelHost> (*)(SamplerModulePlugin& module);
void SamplerModuleSetPanelMaker(SamplerModulePanelMaker maker);
// Whether a maker is registered: the sampler then offers an editor of its own.
bool SamplerModuleHasPanel();

// A sampler parameter whose flags ask for a menu (bit 0 or 1): its value and entry texts are the
// sampler's.
class SamplerModuleMenuParameter final : public SwitchParameter {
public:
    SamplerModuleMenuParameter(const char* long_name, const char* short_name, const char* unit,
                               int32_t entries, BuiltinPlugin* owner, uint32_t flags,
                               SamplerModuleLink* link);
    bool ValueText(char* buffer, int size, int32_t step) override;
    // Entry e's text (the sampler's text of step e, at most 10 characters); parameter 1 has none.
    // Each call answers a text of its own, so two menus never see each other's entries.
    std::string EntryText(int32_t entry) const;

private:
    SamplerModuleLink* link_;
};

// Any other sampler parameter: step n has the value n, a value selects the step it truncates to.
class SamplerModuleParameter final : public PluginParameter {
public:
    SamplerModuleParameter(const char* long_name, const char* short_name, const char* unit, int32_t steps,
                           BuiltinPlugin* owner, SamplerModuleLink* link);
    bool StepToValue(int32_t step, float& value) const override;
    bool ValueToStep(float value, int32_t& step) const override;
    bool ValueText(char* buffer, int size, int32_t step) override;
    // The sampler's unit, except where the value shown already says it (5, 61 never; 38 at 9999;
    // the LFO rates 39, 42 and 60 up to 127, their note values; 56 at 0).
    bool UnitText(char* buffer, int size) override;

private:
    SamplerModuleLink* link_;
};

// "KVQ36 2": made only by the sampler's bridge. It makes no sound; its 156 parameters mirror the
// sampler's so that a panel can show and edit them, every edit going back through the bridge.
class SamplerModulePlugin final : public BuiltinPlugin {
public:
    explicit SamplerModulePlugin(SamplerModuleLink* link);
    int BuildParametersAndKernel() override;
    void Process(int) override {} // the sampler renders; the module only shows
    void MidiEvent(const PluginMidiEvent&) override {}
    bool Reset(int32_t) override { return true; }
    // Mono or stereo in, stereo out.
    bool SupportsChannelLayout(int32_t inputs, int32_t outputs) const override;
    // The sampler keeps its state in its own files: the module has no chunk.
    uint32_t GetSettingsChunk(uint8_t*) override { return 0; }
    bool ApplySettingsChunk(const uint8_t*, size_t, int32_t, int32_t) override { return false; }
    // The registered panel, made at the first opening; 3 without a maker.
    int32_t OpenPanel(void* host_window, int32_t word) override;
    bool ClosePanel() override;
    bool PanelRect(int32_t rect[4]) override;
    bool DeliverPanelMessage(const widgets::PanelInputEvent* event) override;
    SamplerModuleLink* link() const { return link_; }
    SamplerModulePanelHost* panel() const { return panel_.get(); }
    // The last status count the panel showed.
    int32_t shownCount = 0;

private:
    SamplerModuleLink* link_;
    std::vector<std::string> names_; // the parameters' long names, which must outlive them
    // Goes before the parameters (the base's), which its controls show.
    std::unique_ptr<SamplerModulePanelHost> panel_;
};

// The module over `link` (its parameters built by PluginInitialize), or null without memory.
std::unique_ptr<SamplerModulePlugin> SamplerModulePluginConstruct(SamplerModuleLink* link);

} // namespace mizar::plugins
