#pragma once
// What every effect front-end does the same way: kernel creation with its out-of-memory path,
// parameters and factory defaults, the shared Process and layout check, the forced full push after
// a sample-rate change, and the panel side (curve graphs, the graph mark and its idle update).
//
// The effect descriptions use other names for the core's operations; here they are:
//   PushAllParameters = PushParameters          BuildParameters  = BuildParametersAndKernel
//   SupportsLayout    = SupportsChannelLayout   BuildPanel       = PanelBuild
//   MarkGraphChanged  = PanelOpened             GraphParameterChanged = PanelParameterChanged
//   UpdateGraph       = the idle hook (PanelIdleHook)
//   PanelAddFullTurnKnob = PanelAddKnob03        PanelAddSmallKnob = PanelAddKnob02
//   the faders = PanelAddTallSlider variants     PanelAddValueText = PanelAddValueReadout
//   PanelAddValueDisplay = PanelAddListControl   PanelExtendControl = PanelGrowControlFrame
//
// Threads. Parameter changes from any thread only store steps; the core pushes them into the kernel
// at the start of the next block on the audio thread, so a kernel's set and process calls never
// overlap. Panel work runs on the GUI thread under the panel lock and never touches the live kernel.
#include "plugins/framework/dsp_algorithm.h"
#include "plugins/framework/panel/panel_plugin.h"
#include "plugins/framework/parameter.h"

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>

namespace mizar::widgets {
class CurveGraph;
class View;
} // namespace mizar::widgets

namespace mizar::plugins::effects {

// The degree sign of the phase units (the byte 0xB0 of the old character set), in UTF-8.
inline constexpr const char kDegreeUnit[] = "\xC2\xB0";

// The host's bits on the equalisers' gains and Q factors (their meaning is the host's).
constexpr uint32_t kGainParameterFlags = 0xc00;
constexpr uint32_t kQParameterFlags = 0x1c00;

// A failed allocation of a front-end object: always the out-of-memory error, whatever errno holds
// (a stale error code would otherwise turn it into an unrelated system error).
[[noreturn]] void FrontEndOutOfMemory();

// A new kernel owned by the caller, bound to the plug-in as its host; raises out of memory.
template <class Kernel> std::unique_ptr<Kernel> FrontEndMakeKernel(BuiltinPlugin& owner) {
    std::unique_ptr<Kernel> kernel(new (std::nothrow) Kernel());
    if (!kernel) FrontEndOutOfMemory();
    kernel->ProcessorSetOwner(&owner);
    return kernel;
}

// The graph side's own kernel: curves are computed on the GUI thread from a kernel the audio thread
// never sees, so a graph update never pushes into the live kernel while it processes.
template <class Kernel> class GraphKernel {
public:
    // The copy, made on first use (GUI thread); raises out of memory.
    Kernel& Get(BuiltinPlugin& owner) {
        if (!kernel_) kernel_ = FrontEndMakeKernel<Kernel>(owner);
        return *kernel_;
    }

private:
    std::unique_ptr<Kernel> kernel_;
};

// Adds a parameter made by the caller (null: out of memory); the plug-in owns it from here.
void FrontEndAddParameter(BuiltinPlugin& p, PluginParameter* parameter);
// Numbers the parameters, keeps the factory defaults (index 0 first, always 0) and applies them.
void FrontEndSetDefaults(BuiltinPlugin& p, const char* name, const char* short_name,
                         std::initializer_list<double> values);

// The current value of parameter n in its own unit; 0 for a number without a parameter.
float FrontEndValue(const BuiltinPlugin& p, int32_t n);
// ORs host flag bits into the flags word of the parameter added last.
void FrontEndAddFlags(BuiltinPlugin& p, uint32_t bits);
// The parameter kinds as the effects declare them: a logarithmic frequency ("%f", precision -2, no
// sign), a linear range ("%f", automatic precision; `sign` shows a leading "+" on positive values)
// and a switch with its entry texts (values 0, 1, ... in order).
void FrontEndAddFrequency(BuiltinPlugin& p, const char* name, const char* short_name, const char* unit,
                          float minimum, float maximum, int32_t steps);
void FrontEndAddLinear(BuiltinPlugin& p, const char* name, const char* short_name, const char* unit,
                       float minimum, float maximum, int32_t steps, bool sign = false);
void FrontEndAddSwitch(BuiltinPlugin& p, const char* name, const char* short_name,
                       std::initializer_list<const char*> entries);

// The first refusal among several configure answers, 0 when all accepted (a sum of -1001 codes would
// read as a code no kernel gives).
int32_t FrontEndFirstRefusal(std::initializer_list<int32_t> answers);
// Result words added without overflow: the sum saturates at the 32-bit limits.
int32_t FrontEndAddResults(int32_t a, int32_t b);

// 1 in / 1 out and 2 in / 2 out.
bool FrontEndSupportsLayout(int32_t inputs, int32_t outputs);
// Hands the block to the kernel at the block position, with flush-to-zero and denormals-are-zero
// set for the kernel's run and the caller's control word restored after. Audio thread.
void FrontEndProcess(BuiltinPlugin& p, AudioProcessor* kernel) noexcept;

// Flush-to-zero and denormals-are-zero for the kernels' run on the audio thread; the caller's control
// word comes back when the guard goes.
class FrontEndDenormalGuard {
public:
    FrontEndDenormalGuard() noexcept;
    ~FrontEndDenormalGuard();
    FrontEndDenormalGuard(const FrontEndDenormalGuard&) = delete;
    FrontEndDenormalGuard& operator=(const FrontEndDenormalGuard&) = delete;

private:
    unsigned saved_;
};

// printf in the C locale whatever the program's locale is (the value texts use '.').
int FrontEndFormat(char* buffer, int size, const char* format, double value);

// A curve graph child of `parent` at (x, y, w, h) with its image state 0 `key`; raises out of memory
// and the resource error for a missing image.
widgets::CurveGraph* FrontEndAddCurveGraph(widgets::View* parent, int32_t id, int32_t x, int32_t y, int32_t w,
                                           int32_t h, const char* key);
// The graph of that id under the panel root, or null (panel not built, or no such graph).
widgets::CurveGraph* FrontEndFindGraph(PanelPlugin& p, int32_t id);

// Stores a new sample rate and asks for a full push at the next block, also when no value changed, so
// every kernel is redesigned for it. For the front-ends that override SetSampleRate themselves.
void FrontEndRateChanged(BuiltinPlugin& p, float rate);

// The base of the effect front-ends without a panel.
class EffectPlugin : public BuiltinPlugin {
public:
    bool SupportsChannelLayout(int32_t inputs, int32_t outputs) const override {
        return FrontEndSupportsLayout(inputs, outputs);
    }
    void SetSampleRate(float rate) override { FrontEndRateChanged(*this, rate); }
};

// The base of the effect front-ends with a panel.
class EffectPanelPlugin : public PanelPlugin {
public:
    EffectPanelPlugin(int32_t width, int32_t height, uint32_t slot_count)
        : PanelPlugin(width, height, slot_count) {}

    bool SupportsChannelLayout(int32_t inputs, int32_t outputs) const override {
        return FrontEndSupportsLayout(inputs, outputs);
    }
    // A new rate reaches the kernel through a full push at the next block, also when no value changed.
    void SetSampleRate(float rate) override;
    // The editor opened: the graph is recomputed at the next idle event.
    void PanelOpened() override { PanelParameterChanged(1, 0); }
    void PanelIdleHook() override { UpdateGraph(); }
    // Recomputes the graph when marked (state bit 0). GUI thread, under the panel lock.
    virtual void UpdateGraph() {}

    // Sets or takes the graph mark. GUI thread.
    void MarkGraph() { state_word.fetch_or(kStateFrontEndRedraw, std::memory_order_acq_rel); }
    bool TakeGraphMark() {
        return state_word.fetch_and(~kStateFrontEndRedraw, std::memory_order_acq_rel) & kStateFrontEndRedraw;
    }
    // True once after SetSampleRate changed the rate; the push that sees it re-configures. Audio thread.
    bool TakeRateChange() { return rate_changed_.exchange(false, std::memory_order_acq_rel); }

private:
    std::atomic<bool> rate_changed_{false};
};

// Installs the constructor of every front-end with the plug-in library; call once at start,
// before the audio engine creates plug-ins.
void RegisterEffectFrontEnds();

} // namespace mizar::plugins::effects
