#pragma once
// The envelope reverb "ViRezu" (id 166): a tail shaped by pre-delay, attack, decay to a sustain level,
// hold and release, with density, a low band of its own level, a high cut and the stereo spread. The
// dry signal can be delayed ("Original delay"), and that delay is the plug-in's latency. Its panel
// draws the envelope as a filled outline.
#include "graphics/vector_path.h"
#include "plugins/effectdsp/envelope_reverb.h"
#include "plugins/effects/frame.h"

#include <atomic>
#include <memory>

namespace mizar::widgets {
class GraphControl3;
}

namespace mizar::plugins::effects {

constexpr int32_t kEnvelopeReverbId = 166;

class EnvelopeReverbPlugin : public EffectPanelPlugin {
public:
    enum : int32_t {
        kMix = 1,
        kOriginalDelay,
        kPredelay,
        kAttack,
        kDecay,
        kSustain,
        kHold,
        kRelease,
        kDensity,
        kCrossover,
        kLowLevel,
        kHighCut,
        kSpread,
        kParameterCount
    };
    enum : int32_t {
        kReleaseKnob = 8,
        kDecayKnob = 9,
        kSustainKnob = 10,
        kPredelayText = 11,
        kAttackText = 12,
        kSpreadSlider = 13,
        kDensitySlider = 14,
        kSpreadText = 15,
        kOriginalDelaySlider = 16,
        kCrossoverSlider = 17,
        kOriginalDelayText = 18,
        kMixFader = 19,
        kHighCutSlider = 20,
        kLowLevelText = 21,
        kHighCutText = 22,
        kHoldKnob = 23,
        kDensityText = 24,
        kReleaseText = 25,
        kPredelayKnob = 26,
        kLowLevelSlider = 27,
        kCrossoverText = 28,
        kDecayText = 29,
        kHoldText = 30,
        kSustainText = 31,
        kAttackKnob = 32,
        kGraphId = 33,
        kSlotCount = 34
    };
    static constexpr int32_t kGraphW = 434, kGraphH = 96;

    EnvelopeReverbPlugin();
    ~EnvelopeReverbPlugin() override;

    int32_t Latency() const override { return latency_.load(std::memory_order_relaxed); }
    int BuildParametersAndKernel() override;
    void PushParameters(int32_t) override;
    void Process(int) override;
    bool Reset(int32_t ignored) override;
    void SetSampleRate(float rate) override;
    void PanelBuild() override;
    // Opening the panel recomputes the outline.
    void PanelOpened() override { PanelParameterChanged(kPredelay, 0); }
    void PanelParameterChanged(int32_t parameter, int32_t control) override;
    void UpdateGraph() override;

    // The outline's seven points for the current values, in the graph's path coordinates.
    struct Point {
        int32_t x, y;
    };
    static void EnvelopePoints(float predelay, float attack, float decay, float sustain, float hold,
                               float release, int32_t graph_height, Point* points);
    const graphics::VectorPath& Envelope() const { return envelope_; }
    widgets::GraphControl3* Graph() const { return graph_; }
    EnvelopeReverbKernel* Kernel() const { return kernel_.get(); }
    // Outlines built since the plug-in was made (GUI thread).
    int32_t OutlinesBuilt() const { return outlines_; }

protected:
    virtual std::unique_ptr<EnvelopeReverbKernel> MakeKernel();

private:
    std::unique_ptr<EnvelopeReverbKernel> kernel_;
    std::atomic<int32_t> latency_{0};
    widgets::GraphControl3* graph_ = nullptr;
    int32_t outlines_ = 0;
    graphics::VectorPath envelope_;
};

BuiltinPlugin* CreateEnvelopeReverbPlugin();

} // namespace mizar::plugins::effects
