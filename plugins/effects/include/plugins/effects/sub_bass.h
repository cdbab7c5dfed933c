#pragma once
// The sub bass "subBASS" (id 187): tones at a band's frequency divided by its ratio, from a High and a
// Low band, balanced, levelled and mixed with the dry input. Its graph shows each band as a wave of
// 9 - ratio cycles under a highlighted window at the band's centre and width, redrawn one marked part
// per idle event.
#include "plugins/effectdsp/sub_bass.h"
#include "plugins/effects/frame.h"

#include <memory>

namespace mizar::widgets {
class CurveGraph2;
}

namespace mizar::plugins::effects {

constexpr int32_t kSubBassId = 187;

class SubBassPlugin : public EffectPanelPlugin {
public:
    enum : int32_t {
        kDry = 1,
        kMix,
        kRatioHigh,
        kRatioLow,
        kCenterHigh,
        kBandwidthHigh,
        kCenterLow,
        kBandwidthLow,
        kWet,
        kParameterCount
    };
    enum : int32_t {
        kRatioHighKnob = 8,
        kCenterHighKnob,
        kBandwidthHighKnob,
        kRatioLowKnob,
        kCenterLowKnob,
        kBandwidthLowKnob,
        kMixSlider,
        kDryFader,
        kWetFader,
        kRatioHighText,
        kCenterHighText,
        kBandwidthHighText,
        kRatioLowText,
        kCenterLowText,
        kBandwidthLowText,
        kMixText,
        kGraphId,
        kSlotCount
    };
    // The graph's parts, one state bit each, drawn lowest first.
    enum : uint32_t {
        kWaves = 0x1,
        kHighCentre = 0x2,
        kLowCentre = 0x4,
        kHighWidth = 0x8,
        kLowWidth = 0x10,
        kAllParts = 0x1f
    };
    static constexpr int32_t kGraphW = 158, kGraphH = 150;

    SubBassPlugin();
    ~SubBassPlugin() override;

    int BuildParametersAndKernel() override;
    void PushParameters(int32_t) override;
    void Process(int) override;
    bool Reset(int32_t ignored) override;
    void PanelBuild() override;
    void PanelOpened() override;
    void PanelParameterChanged(int32_t parameter, int32_t control) override;
    void UpdateGraph() override;

    // The parts still to draw.
    uint32_t MarkedParts() const { return state_word.load(std::memory_order_acquire) & kAllParts; }
    SubBassKernel* Kernel() const { return kernel_.get(); }
    widgets::CurveGraph2* Graph() const;
    // Graph parts drawn since the plug-in was made (GUI thread).
    int32_t PartsDrawn() const { return drawn_; }

protected:
    virtual std::unique_ptr<SubBassKernel> MakeKernel();

private:
    // The parameter's step over its step count, 0 to 1.
    float Position(int32_t parameter) const;
    void DrawWaves(widgets::CurveGraph2& graph) const;

    std::unique_ptr<SubBassKernel> kernel_;
    int32_t drawn_ = 0;
};

BuiltinPlugin* CreateSubBassPlugin();

} // namespace mizar::plugins::effects
