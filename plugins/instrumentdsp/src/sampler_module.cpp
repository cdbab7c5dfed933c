/*
 * Presents a sampler reached through a SamplerModuleLink as a built-in plugin.
 * BuildParametersAndKernel asks the link for names, units, flags, ranges, defaults and current
 * steps, and makes a menu or a plain parameter for each index from 1 up. The parameters keep the
 * link pointer and go back to it for text, passing Number() as the index, so the link has to
 * outlive plugin and parameters alike. The panel comes from a separately registered maker and is
 * created when OpenPanel first needs it.
 */
#include "plugins/instrumentdsp/sampler_module.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace mizar::plugins {

namespace {

constexpr int32_t kSamplerModuleFirstSteps = 30000; // parameter 1's steps, whatever the sampler says

// The sampler's text for `index` into `buffer`, always terminated.
void SamplerModuleText(char* buffer, int size, int32_t (*ask)(SamplerModuleLink*, int32_t, char*, int32_t),
                       SamplerModuleLink* link, int32_t index) {
    if (!buffer || size <= 0) return;
    // Clearing first leaves an empty string when there is no link or it writes nothing; asking for
    // size - 1 keeps the last byte free for the terminator.
    std::memset(buffer, 0, size_t(size));
    if (link) ask(link, index, buffer, size - 1);
    buffer[size - 1] = 0;
}

int32_t SamplerModuleAskUnit(SamplerModuleLink* l, int32_t i, char* b, int32_t n) {
    return l->Unit(i, b, n);
}
int32_t SamplerModuleAskName(SamplerModuleLink* l, int32_t i, char* b, int32_t n) {
    return l->Name(i, b, n);
}

} // namespace

SamplerModuleMenuParameter::SamplerModuleMenuParameter(const char* long_name, const char* short_name,
                                                       const char* unit, int32_t entries,
                                                       BuiltinPlugin* owner, uint32_t flags,
                                                       SamplerModuleLink* link)
    : SwitchParameter(long_name, short_name, unit, entries, owner, flags), link_(link) {
    // Entry e stands for the sampler's step e; its text comes from the sampler when asked.
    for (int32_t e = 0; e < entries; ++e)
        SetEntryWithValue(e, nullptr, float(e));
}

bool SamplerModuleMenuParameter::ValueText(char* buffer, int size, int32_t step) {
    if (!buffer || size <= 0) return false;
    std::memset(buffer, 0, size_t(size));
    if (link_) link_->ValueText(Number(), buffer, size - 1, step);
    buffer[size - 1] = 0;
    return true;
}

// Parameter 1 yields no entry text. For the others ten characters are requested and the eleventh
// byte ends the string.
std::string SamplerModuleMenuParameter::EntryText(int32_t entry) const {
    if (Number() == 1 || !link_) return std::string();
    char text[11] = {};
    link_->ValueText(Number(), text, 10, entry);
    text[10] = 0;
    return std::string(text);
}

SamplerModuleParameter::SamplerModuleParameter(const char* long_name, const char* short_name,
                                               const char* unit, int32_t steps, BuiltinPlugin* owner,
                                               SamplerModuleLink* link)
    : PluginParameter(long_name, short_name, unit, steps, owner, false, "%f", 0), link_(link) {}

bool SamplerModuleParameter::StepToValue(int32_t step, float& value) const {
    value = float(step);
    return true;
}

bool SamplerModuleParameter::ValueToStep(float value, int32_t& step) const {
    if (!(value == value)) return false; // not a number
    // Clamping comes before the cast because converting an out-of-range float to an integer is
    // undefined. The cast drops the fraction, so 12.9 gives step 12, and -3 gives 0.
    const float top = float(StepCount());
    step = int32_t(value < 0.0f ? 0.0f : value > top ? top : value);
    return true;
}

bool SamplerModuleParameter::ValueText(char* buffer, int size, int32_t step) {
    if (!buffer || size <= 0) return false;
    std::memset(buffer, 0, size_t(size));
    if (link_) link_->ValueText(Number(), buffer, size - 1, step);
    buffer[size - 1] = 0;
    return true;
}

// For some parameters the unit depends on the current step: number 39 at step 127 leaves the
// buffer empty, while at 128 the sampler's unit is fetched. The result is true either way, so only
// the empty buffer tells that there is no unit to show.
bool SamplerModuleParameter::UnitText(char* buffer, int size) {
    if (!buffer || size <= 0) return true;
    std::memset(buffer, 0, size_t(size));
    const int32_t n = Number(), step = GetStep();
    bool shown = true;
    switch (n) {
    case 5:
    case 61:
        shown = false;
        break;
    case 38:
        shown = step != 9999;
        break;
    case 39:
    case 42:
    case 60:
        shown = step > 127;
        break;
    case 56:
        shown = step != 0;
        break;
    default:
        break;
    }
    if (shown) SamplerModuleText(buffer, size, &SamplerModuleAskUnit, link_, n);
    return true;
}

SamplerModulePlugin::SamplerModulePlugin(SamplerModuleLink* link) : link_(link) {
    PluginSetIdentity(*this, "KVQ36 2", "KVQ36 2", kSamplerModuleId, 10, 0x120, 0, 0, nullptr);
}

int SamplerModulePlugin::BuildParametersAndKernel() {
    if (!link_) return 0;
    // Slot 0 stays empty so that names_ can be indexed by the sampler's own numbers. One resize up
    // front keeps the string addresses steady while parameters are built from them.
    names_.resize(kSamplerModuleParameters);
    for (int32_t i = 1; i < kSamplerModuleParameters; ++i) {
        char name[64] = {};
        SamplerModuleText(name, int(sizeof name), &SamplerModuleAskName, link_, i);
        names_[size_t(i)] = name;
    }
    for (int32_t i = 1; i < kSamplerModuleParameters; ++i) {
        const uint32_t flags = uint32_t(link_->Flags(i));
        const int32_t steps = i == 1 ? kSamplerModuleFirstSteps : link_->Range(i);
        char short_name[9] = {};
        // At most eight bytes are copied and the ninth, already zero, ends the string: "Filter
        // Cutoff" becomes "Filter C".
        std::memcpy(short_name, names_[size_t(i)].c_str(), std::min<size_t>(8, names_[size_t(i)].size()));
        char unit[64] = {};
        SamplerModuleText(unit, int(sizeof unit), &SamplerModuleAskUnit, link_, i);
        const int32_t default_step = link_->Default(i);
        PluginParameter* p = nullptr;
        // Either of the two low flag bits selects a menu. It needs steps + 1 entries because step
        // 0 counts too: a range of 3 gives entries 0 to 3.
        if (flags & 3u) {
            auto* menu = new SamplerModuleMenuParameter(names_[size_t(i)].c_str(), short_name, unit,
                                                        steps + 1, this, flags, link_);
            menu->SetEntry(default_step, "-+-", nullptr);
            p = menu;
        } else {
            p = new SamplerModuleParameter(names_[size_t(i)].c_str(), short_name, unit, steps, this, link_);
            p->SetFlags(p->Flags() | flags);
        }
        AddParameter(p);
        p->SetDefaultValue(float(default_step), kSourceSilent);
        // The sampler's current value, shown without a notice back to it.
        p->SetStep(link_->Get(i), kSourceSilent);
    }
    PluginNumberParameters(*this);
    return 0;
}

bool SamplerModulePlugin::SupportsChannelLayout(int32_t inputs, int32_t outputs) const {
    return (inputs == 1 || inputs == 2) && outputs == 2;
}

namespace {
SamplerModulePanelMaker gSamplerPanelMaker = nullptr;
} // namespace

void SamplerModuleSetPanelMaker(SamplerModulePanelMaker maker) {
    gSamplerPanelMaker = maker;
}

bool SamplerModuleHasPanel() {
    return gSamplerPanelMaker != nullptr;
}

// The maker is consulted only while panel_ is empty, so registering another one later does not
// replace a panel this plugin already has. If the maker returns null, the next call tries again.
int32_t SamplerModulePlugin::OpenPanel(void* host_window, int32_t word) {
    if (!panel_ && gSamplerPanelMaker) panel_ = gSamplerPanelMaker(*this);
    if (!panel_) return kSamplerModuleNoPanel;
    return panel_->SamplerPanelOpen(host_window, word);
}

// The panel object is kept after closing, and the next OpenPanel reuses it.
bool SamplerModulePlugin::ClosePanel() {
    return panel_ && panel_->SamplerPanelClose();
}

bool SamplerModulePlugin::PanelRect(int32_t rect[4]) {
    if (panel_) return panel_->SamplerPanelRect(rect);
    return BuiltinPlugin::PanelRect(rect);
}

bool SamplerModulePlugin::DeliverPanelMessage(const widgets::PanelInputEvent* event) {
    return panel_ && panel_->SamplerPanelDeliver(event);
}

std::unique_ptr<SamplerModulePlugin> SamplerModulePluginConstruct(SamplerModuleLink* link) {
    if (!link) return nullptr;
    return std::unique_ptr<SamplerModulePlugin>(new (std::nothrow) SamplerModulePlugin(link));
}

} // namespace mizar::plugins
