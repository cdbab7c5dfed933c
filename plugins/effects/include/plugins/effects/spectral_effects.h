#pragma once
// The two spectral effects, both reporting the kernels' fixed frame latency of 1024 samples: the
// denoiser (id 195), whose graph control draws its curve from four bound values by itself, and the
// spectral gate (id 168), whose graph gets seven elements from the front-end. The gate hands its centre
// and bandwidth to the kernel as percentages of the sample rate.
#include "plugins/effectdsp/spectral.h"
#include "plugins/effects/frame.h"

#include <memory>

namespace mizar::widgets {
class GraphControl2;
class GraphControl4;
} // namespace mizar::widgets

namespace mizar::plugins::effects {

constexpr int32_t kSpectralGateId = 168;
constexpr int32_t kDenoiserId = 195;
// The frame scheme's delay, in samples.
constexpr int32_t kSpectralLatency = 1024;

class DenoiserPlugin : public EffectPanelPlugin {
public:
    enum : int32_t {
        kThreshold = 1,
        kReduce,
        kNoiseType,
        kFreqSmoothing,
        kTimeSmoothing,
        kSlope,
        kParameterCount
    };
    enum : int32_t {
        kThresholdSlider = 8,
        kReduceSlider,
        kNoiseTypeSlider,
        kFreqSmoothingKnob,
        kTimeSmoothingKnob,
        kSlopeKnob,
        kThresholdText,
        kReduceText,
        kNoiseTypeText,
        kFreqSmoothingText,
        kTimeSmoothingText,
        kSlopeText,
        kGraphId,
        kSlotCount
    };

    DenoiserPlugin();
    ~DenoiserPlugin() override;

    int32_t Latency() const override { return kSpectralLatency; }
    int BuildParametersAndKernel() override;
    void PushParameters(int32_t) override;
    void Process(int) override;
    bool Reset(int32_t ignored) override;
    void PanelBuild() override;
    // The graph follows its bound values: nothing to mark or compute.
    void PanelOpened() override {}
    void PanelParameterChanged(int32_t, int32_t) override {}
    void UpdateGraph() override {}

    DenoiserKernel* Kernel() const { return kernel_.get(); }
    widgets::GraphControl2* Graph() const { return graph_; }

protected:
    virtual std::unique_ptr<DenoiserKernel> MakeKernel();

private:
    std::unique_ptr<DenoiserKernel> kernel_;
    widgets::GraphControl2* graph_ = nullptr;
};

class SpectralGatePlugin : public EffectPanelPlugin {
public:
    enum : int32_t {
        kThreshold = 1,
        kEnvTracking,
        kSubEnergy,
        kSuperEnergy,
        kSpeed,
        kCenter,
        kBandwidth,
        kCfModulation,
        kBwModulation,
        kLowLevel,
        kHighLevel,
        kGain,
        kParameterCount
    };
    enum : int32_t {
        kHighLevelSlider = 8,
        kBwModulationSlider = 9,
        kHighLevelText = 10,
        kSuperEnergyText = 11,
        kBwModulationText = 12,
        kThresholdFader = 13,
        kSubEnergyKnob = 14,
        kCfModulationSlider = 15,
        kCfModulationText = 16,
        kLowLevelText = 17,
        kCenterText = 18,
        kSpeedText = 19,
        kSubEnergyText = 20,
        kGainFader = 21,
        kBandwidthText = 22,
        kCenterKnob = 23,
        kBandwidthKnob = 24,
        kLowLevelSlider = 25,
        kSuperEnergyKnob = 26,
        kGraphId = 27,
        kSpeedSlider = 28,
        kSlotCount = 29
    };

    SpectralGatePlugin();
    ~SpectralGatePlugin() override;

    int32_t Latency() const override { return kSpectralLatency; }
    int BuildParametersAndKernel() override;
    void PushParameters(int32_t) override;
    void Process(int) override;
    bool Reset(int32_t ignored) override;
    void PanelBuild() override;
    void PanelParameterChanged(int32_t parameter, int32_t control) override;
    void UpdateGraph() override;

    // The seven graph element values (index 1..7; 0 unused) for the current parameters.
    void GraphElements(int32_t* elements) const;

    SpectralGateKernel* Kernel() const { return kernel_.get(); }
    widgets::GraphControl4* Graph() const { return graph_; }
    int32_t GraphUpdates() const { return updates_; }

protected:
    virtual std::unique_ptr<SpectralGateKernel> MakeKernel();

private:
    std::unique_ptr<SpectralGateKernel> kernel_;
    widgets::GraphControl4* graph_ = nullptr;
    int32_t updates_ = 0;
};

BuiltinPlugin* CreateDenoiserPlugin();
BuiltinPlugin* CreateSpectralGatePlugin();

} // namespace mizar::plugins::effects
