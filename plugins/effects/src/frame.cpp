/*
 * Shared helpers for the effect plugins: adding parameters and defaults, combining result codes,
 * running a kernel, formatting numbers, creating and finding a curve graph, and handling a new
 * sample rate. The parameter helpers act on the plugin's list, and FrontEndAddFlags changes its
 * last entry, so the order of calls matters. Failed allocations are reported through one function,
 * which raises the graphics library's out-of-memory error.
 */
#include "plugins/effects/frame.h"

#include "graphics/exceptions.h"
#include "plugins/framework/parameter_kinds.h"
#include "widgets/controls/graphs.h"
#include "widgets/core/view_placement.h"

#include <algorithm>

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

// Callers use their pointer right after the null check, so they depend on this call not returning.
void FrontEndOutOfMemory() {
    graphics::GfxThrowSystemError(graphics::kGfxErrorOutOfMemory);
}

// Takes over the parameter. A null from a nothrow allocation is reported here, which lets callers
// pass the result of new straight in; if the list itself cannot grow, the parameter is deleted
// before the error is raised.
void FrontEndAddParameter(BuiltinPlugin& p, PluginParameter* parameter) {
    if (!parameter) FrontEndOutOfMemory();
    try {
        p.AddParameter(parameter);
    } catch (const std::bad_alloc&) {
        delete parameter;
        FrontEndOutOfMemory();
    }
}

// Call this after the last parameter has been added: it numbers the parameters, hands over the
// list of values and then resets the parameters to it.
void FrontEndSetDefaults(BuiltinPlugin& p, const char* name, const char* short_name,
                         std::initializer_list<double> values) {
    PluginNumberParameters(p);
    auto* list = new (std::nothrow) ValueList(name, short_name, values);
    if (!list) FrontEndOutOfMemory();
    p.SetFactoryDefaults(list);
    p.ResetParameters(0);
}

// A number without a parameter reads as 0.
float FrontEndValue(const BuiltinPlugin& p, int32_t n) {
    const PluginParameter* param = p.GetParameter(n);
    return param ? param->GetValue() : 0.0f;
}

void FrontEndAddFlags(BuiltinPlugin& p, uint32_t bits) {
    if (PluginParameter* last = p.LastParameter()) last->SetFlags(last->Flags() | bits);
}

void FrontEndAddFrequency(BuiltinPlugin& p, const char* name, const char* short_name, const char* unit,
                          float minimum, float maximum, int32_t steps) {
    FrontEndAddParameter(p, new (std::nothrow) FrequencyParameter(name, short_name, unit, minimum, maximum,
                                                                  steps, &p, false, "%f", -2));
}

void FrontEndAddLinear(BuiltinPlugin& p, const char* name, const char* short_name, const char* unit,
                       float minimum, float maximum, int32_t steps, bool sign) {
    FrontEndAddParameter(p, new (std::nothrow) LinearParameter(name, short_name, unit, minimum, maximum,
                                                               steps, &p, sign, "%f", 0));
}

void FrontEndAddSwitch(BuiltinPlugin& p, const char* name, const char* short_name,
                       std::initializer_list<const char*> entries) {
    auto* s = new (std::nothrow) SwitchParameter(name, short_name, "", int32_t(entries.size()), &p, 0);
    // Raises the error if s is null, so s can be used below. The entries are then numbered from 0
    // in list order: {"OFF", "ON"} gives OFF = 0 and ON = 1.
    FrontEndAddParameter(p, s);
    int32_t i = 0;
    for (const char* text : entries)
        s->SetEntry(i++, text, nullptr);
}

// Returns the first non-zero answer, so {0, 3, 5} gives 3; an empty list gives 0.
int32_t FrontEndFirstRefusal(std::initializer_list<int32_t> answers) {
    for (int32_t a : answers)
        if (a != 0) return a;
    return 0;
}

int32_t FrontEndAddResults(int32_t a, int32_t b) {
    // The sum is formed in 64 bits, where two 32-bit values cannot overflow, and then limited:
    // INT32_MAX + 1 stays INT32_MAX.
    const int64_t sum = int64_t(a) + int64_t(b);
    return int32_t(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

bool FrontEndSupportsLayout(int32_t inputs, int32_t outputs) {
    return (inputs == 1 && outputs == 1) || (inputs == 2 && outputs == 2);
}

// Sets two bits in the SSE control register so that denormal numbers, which can slow processing
// badly, count as zero. The register belongs to the thread, so the guard must live on the thread
// that processes. The destructor puts back the full saved value, and with it the host's own
// settings.
FrontEndDenormalGuard::FrontEndDenormalGuard() noexcept : saved_(_mm_getcsr()) {
    _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero);
}

FrontEndDenormalGuard::~FrontEndDenormalGuard() {
    _mm_setcsr(saved_);
}

void FrontEndProcess(BuiltinPlugin& p, AudioProcessor* kernel) noexcept {
    if (!kernel) return;
    FrontEndDenormalGuard guard;
    KernelProcessBlockAt(*kernel, p.block_inputs, p.block_outputs, p.block_position);
}

// snprintf takes its decimal sign from the locale, so the "C" locale is set for this thread during
// the call and the previous one restored afterwards. If that locale cannot be made, the current
// one is used. The result is the full text length and can reach or exceed size when the text was
// cut off.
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

// Gives null without a panel, without a view of that id, or if the view is not a curve graph.
widgets::CurveGraph* FrontEndFindGraph(PanelPlugin& p, int32_t id) {
    widgets::PluginPanelRoot* root = p.PanelRoot();
    widgets::View* found = nullptr;
    if (!root || !root->ViewFindChildById(id, found) || !found) return nullptr;
    return dynamic_cast<widgets::CurveGraph*>(found);
}

void FrontEndRateChanged(BuiltinPlugin& p, float rate) {
    if (rate == p.sample_rate) return;
    // The qualified name bypasses virtual dispatch, so an override of SetSampleRate can call this
    // helper without calling itself again.
    p.BuiltinPlugin::SetSampleRate(rate);
    p.immediate_pending.store(true, std::memory_order_release);
    p.CountChange();
}

void EffectPanelPlugin::SetSampleRate(float rate) {
    if (rate == sample_rate) return;
    PanelPlugin::SetSampleRate(rate);
    // The flags are set after the rate has been passed on. With release order, a thread that reads
    // a flag with acquire also sees what was written before it.
    rate_changed_.store(true, std::memory_order_release);
    immediate_pending.store(true, std::memory_order_release);
    CountChange();
}

} // namespace mizar::plugins::effects
