#pragma once
// The de-esser (id 160): six parameters over the de-esser kernel, a panel with four knobs, the
// smoothing slider, the monitor field, an activity lamp and the responses of the detector and
// suppression bands.
#include "plugins/effectdsp/de_esser.h"
#include "plugins/effects/frame.h"

#include <memory>
#include <vector>

namespace mizar::plugins::effects {

constexpr int32_t kDeEsserId = 160;

class DeEsserPlugin : public EffectPanelPlugin {
public:
    enum : int32_t {
        kSuppression = 1,
        kSensitivity,
        kSuppressionFrequency,
        kDetectorFrequency,
        kSmoothing,
        kMonitor,
        kParameterCount
    };
    enum : int32_t {
        kDetectorKnob = 8,
        kSensitivityKnob = 9,
        kSuppressionFrequencyKnob = 10,
        kSuppressionKnob = 11,
        kSmoothingSlider = 12,
        kMonitorField = 18,
        kLamp = 19,
        kDetectorGraph = 20,
        kSuppressionGraph = 21,
        kSlotCount = 22
    };
    static constexpr int32_t kGraphW = 152, kGraphH = 84;
    static constexpr int32_t kPoints = kGraphW - 4;
    DeEsserPlugin();
    ~DeEsserPlugin() override;

    int BuildParametersAndKernel() override;
    void PushParameters(int32_t) override;
    void Process(int) override;
    bool Reset(int32_t ignored) override;
    void PanelBuild() override;
    void PanelParameterChanged(int32_t parameter, int32_t control) override;
    void UpdateGraph() override;

    // The two curves for the current values, from the graph side's kernel: the detector band at 4
    // pixels a dB with 0 dB 10 pixels under the top, the suppression band at 3 pixels a dB down.
    void ComputeCurves(std::vector<int32_t>& detector, std::vector<int32_t>& suppression);
    DeEsserKernel* Kernel() const { return kernel_.get(); }

protected:
    virtual std::unique_ptr<DeEsserKernel> MakeKernel() { return FrontEndMakeKernel<DeEsserKernel>(*this); }

private:
    std::unique_ptr<DeEsserKernel> kernel_;
    // The panel's curves come from this copy: the live kernel belongs to the audio thread.
    DeEsserKernel graph_kernel_;
};

BuiltinPlugin* CreateDeEsserPlugin();

} // namespace mizar::plugins::effects
