#pragma once
// The tremolo front-end (plug-in id 185): depth, rate (free or by note value), symmetry, smoothing
// and the stereo phase, with a panel whose graph draws three cycles of each channel's attenuation.
#include "plugins/effectdsp/tremolo.h"
#include "plugins/effects/frame.h"

#include <memory>

namespace mizar::plugins::effects {

constexpr int32_t kTremoloId = 185;

class TremoloPlugin : public EffectPanelPlugin {
public:
    enum : int32_t { kDepth = 1, kRate, kSymmetry, kSmoothing, kStereophase, kParameterCount };
    // Control slots of the panel; 18 is the graph.
    enum : int32_t {
        kDepthSlider = 8,
        kRateKnob,
        kSymmetryKnob,
        kSmoothingKnob,
        kPhaseKnob,
        kDepthText,
        kGraphId = 18,
        kSlotCount = 19
    };
    static constexpr int32_t kGraphX = 86, kGraphY = 8, kGraphW = 228, kGraphH = 150;

    TremoloPlugin();
    ~TremoloPlugin() override;

    void PushParameters(int32_t) override;
    void Process(int) override;
    int BuildParametersAndKernel() override;
    bool Reset(int32_t ignored) override;
    void PanelBuild() override;
    void PanelParameterChanged(int32_t parameter, int32_t control) override;
    void UpdateGraph() override;

    TremoloKernel* Kernel() const { return kernel_.get(); }

    // The graph's model of the kernel: N values of one channel, three cycles, from -65 (no
    // attenuation) to -5 (full depth). `right` draws the second channel.
    static void TremoloCurve(float depth, float symmetry, float smoothing, float phase, bool right, int32_t n,
                             int32_t* values);

protected:
    // Tests put a kernel of their own here.
    virtual std::unique_ptr<TremoloKernel> MakeKernel() { return FrontEndMakeKernel<TremoloKernel>(*this); }

private:
    std::unique_ptr<TremoloKernel> kernel_;
};

BuiltinPlugin* CreateTremoloPlugin();

} // namespace mizar::plugins::effects
