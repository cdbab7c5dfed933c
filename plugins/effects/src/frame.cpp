#include "plugins/effects/frame.h"

#include "graphics/exceptions.h"
#include "widgets/controls/graphs.h"
#include "widgets/core/view_placement.h"

#include <clocale>
#include <cstdio>
#include <locale.h>
#include <vector>
#include <xmmintrin.h>

namespace mizar::plugins::effects {

namespace {
constexpr unsigned kFlushToZero = 0x8000;
constexpr unsigned kDenormalsAreZero = 0x0040;
} // namespace

void FrontEndOutOfMemory() {
    graphics::GfxThrowSystemError(graphics::kGfxErrorOutOfMemory);
}

void FrontEndAddParameter(BuiltinPlugin& p, PluginParameter* parameter) {
    if (!parameter) FrontEndOutOfMemory();
    try {
        p.AddParameter(parameter);
    } catch (const std::bad_alloc&) {
        delete parameter;
        FrontEndOutOfMemory();
    }
}

void FrontEndSetDefaults(BuiltinPlugin& p, const char* name, const char* short_name,
                         std::initializer_list<double> values) {
    PluginNumberParameters(p);
    auto* list = new (std::nothrow) ValueList(name, short_name, values);
    if (!list) FrontEndOutOfMemory();
    p.SetFactoryDefaults(list);
    p.ResetParameters(0);
}

bool FrontEndSupportsLayout(int32_t inputs, int32_t outputs) {
    return (inputs == 1 && outputs == 1) || (inputs == 2 && outputs == 2);
}

void FrontEndProcess(BuiltinPlugin& p, AudioProcessor* kernel) noexcept {
    if (!kernel) return;
    const unsigned saved = _mm_getcsr();
    _mm_setcsr(saved | kFlushToZero | kDenormalsAreZero);
    KernelProcessBlockAt(*kernel, p.block_inputs, p.block_outputs, p.block_position);
    _mm_setcsr(saved);
}

int FrontEndFormat(char* buffer, int size, const char* format, double value) {
    if (!buffer || size <= 0) return 0;
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    const locale_t previous = c_locale ? uselocale(c_locale) : locale_t(0);
    const int n = std::snprintf(buffer, size_t(size), format, value);
    if (c_locale) uselocale(previous);
    return n;
}

widgets::CurveGraph* FrontEndAddCurveGraph(widgets::View* parent, int32_t id, int32_t x, int32_t y, int32_t w,
                                           int32_t h, const char* key) {
    widgets::ViewPlacement placement;
    widgets::MakeViewPlacement(placement, id, x, y, w, h, 1, 1, 1, 1, 0, 0);
    widgets::CurveGraph* graph = nullptr;
    try {
        graph = new widgets::CurveGraph(parent, placement);
    } catch (const std::bad_alloc&) {
        FrontEndOutOfMemory();
    }
    graph->AppearanceSetStateImage(0, key);
    return graph;
}

widgets::CurveGraph* FrontEndFindGraph(PanelPlugin& p, int32_t id) {
    widgets::PluginPanelRoot* root = p.PanelRoot();
    widgets::View* found = nullptr;
    if (!root || !root->ViewFindChildById(id, found) || !found) return nullptr;
    return dynamic_cast<widgets::CurveGraph*>(found);
}

void EffectPanelPlugin::SetSampleRate(float rate) {
    if (rate == sample_rate) return;
    PanelPlugin::SetSampleRate(rate);
    rate_changed_.store(true, std::memory_order_release);
    immediate_pending.store(true, std::memory_order_release);
    CountChange();
}

} // namespace mizar::plugins::effects
