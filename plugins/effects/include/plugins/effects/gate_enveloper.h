#pragma once
// The noise gate (id 179: ten parameters over the gate kernel in its side-chain form, key filters,
// key monitor and look-ahead) and the enveloper (id 157: attack and release gains over the
// enveloper kernel, with a graph of the envelope shape). Both report their look-ahead as latency.
#include "graphics/vector_path.h"
#include "plugins/effectdsp/gate.h"
#include "plugins/effects/frame.h"

#include <atomic>
#include <memory>

namespace mizar::widgets {
class GraphControl3;
}

namespace mizar::plugins::effects {

constexpr int32_t kEnveloperId = 157;
constexpr int32_t kNoiseGateId = 179;

// Look-ahead in samples: trunc(rate x ms x 0.001).
int32_t FrontEndLookAheadSamples(float rate, float ms);

class NoiseGatePlugin : public EffectPanelPlugin {
public:
    enum : int32_t {
        kThreshold = 1,
        kHysteresis,
        kReduction,
        kAttack,
        kHold,
        kRelease,
        kKeyHighCut,
        kKeyLowCut,
        kLookahead,
        kMonitor,
        kParameterCount
    };
    enum : int32_t {
        kReleaseKnob = 8,
        kHysteresisSlider = 9,
        kHysteresisText = 10,
        kHoldKnob = 11,
        kAttackText = 12,
        kKeyLowCutSlider = 13,
        kKeyLowCutText = 14,
        kThresholdFader = 15,
        kMonitorButton = 16,
        kReleaseText = 17,
        kLookaheadSlider = 18,
        kHoldText = 19,
        kAttackKnob = 20,
        kKeyHighCutSlider = 21,
        kLookaheadText = 22,
        kReductionSlider = 23,
        kKeyHighCutText = 24,
        kReductionText = 25,
        kSlotCount = 26
    };
    NoiseGatePlugin();
    ~NoiseGatePlugin() override;

    int32_t SideChainChannelCount() const override { return 2; }
    int32_t Latency() const override { return latency_.load(std::memory_order_relaxed); }
    int BuildParametersAndKernel() override;
    void PushParameters(int32_t) override;
    void Process(int) override;
    bool Reset(int32_t ignored) override;
    void PanelBuild() override;
    void PanelOpened() override {}
    void PanelParameterChanged(int32_t, int32_t) override {}

    GateKernel* Kernel() const { return kernel_.get(); }

protected:
    virtual std::unique_ptr<GateKernel> MakeKernel() { return FrontEndMakeKernel<GateKernel>(*this); }

private:
    std::unique_ptr<GateKernel> kernel_;
    std::atomic<int32_t> latency_{0};
};

class EnveloperPlugin : public EffectPanelPlugin {
public:
    enum : int32_t {
        kAttackTime = 1,
        kAttackGain,
        kReleaseTime,
        kReleaseGain,
        kThreshold,
        kLookahead,
        kOutLevel,
        kParameterCount
    };
    enum : int32_t {
        kAttackKnob = 8,
        kReleaseGainSlider = 9,
        kReleaseGainText = 10,
        kThresholdFader = 11,
        kReleaseKnob = 12,
        kOutFader = 13,
        kLookaheadSlider = 14,
        kAttackTimeText = 15,
        kAttackGainSlider = 16,
        kLookaheadText = 17,
        kAttackGainText = 18,
        kReleaseTimeText = 19,
        kGraphId = 20,
        kSlotCount = 21
    };
    static constexpr int32_t kBaseLine = 56, kSustainLine = 32;
    EnveloperPlugin();
    ~EnveloperPlugin() override;

    int32_t Latency() const override { return latency_.load(std::memory_order_relaxed); }
    int BuildParametersAndKernel() override;
    void PushParameters(int32_t) override;
    void Process(int) override;
    bool Reset(int32_t ignored) override;
    void PanelBuild() override;
    void PanelParameterChanged(int32_t parameter, int32_t control) override;
    void UpdateGraph() override;
    // The panel's graph, or null.
    widgets::GraphControl3* Graph() const;

    // The envelope's eight corners for the current values, in the graph's path coordinates.
    struct Corner {
        int32_t x, y;
    };
    static void EnvelopeCorners(float release_gain, int32_t attack_step, int32_t attack_gain_step,
                                int32_t release_step, Corner* corners);
    void BuildEnvelope();
    const graphics::VectorPath& Envelope() const { return envelope_; }
    EnveloperKernel* Kernel() const { return kernel_.get(); }

protected:
    virtual std::unique_ptr<EnveloperKernel> MakeKernel() {
        return FrontEndMakeKernel<EnveloperKernel>(*this);
    }

private:
    std::unique_ptr<EnveloperKernel> kernel_;
    std::atomic<int32_t> latency_{0};
    graphics::VectorPath envelope_;
};

BuiltinPlugin* CreateNoiseGatePlugin();
BuiltinPlugin* CreateEnveloperPlugin();

} // namespace mizar::plugins::effects
