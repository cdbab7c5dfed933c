#pragma once
// The modulation effects: the chorus (id 145) and flanger (id 146) without panels, on the
// modulated-delay kernel with most of its inputs fixed; the modulation delay (id 181) with all of
// them; the phaser (id 152); and the ensemble (id 161), stereo only, with its lit surface graph.
#include "plugins/effectdsp/ensemble.h"
#include "plugins/effectdsp/mod_delay.h"
#include "plugins/effectdsp/phaser.h"
#include "plugins/effects/frame.h"

#include <memory>

namespace mizar::widgets {
class GraphControl;
}

namespace mizar::plugins::effects {

constexpr int32_t kChorusId = 145;
constexpr int32_t kFlangerId = 146;
constexpr int32_t kPhaserId = 152;
constexpr int32_t kEnsembleId = 161;
constexpr int32_t kModulationDelayId = 181;

// The chorus and the flanger: mix, intensity, speed (and the flanger's feedback) into the
// modulated delay, the other inputs fixed.
class ModDelayFrontEnd : public EffectPlugin {
public:
    enum : int32_t { kMix = 1, kIntensity, kSpeed, kFeedback };
    ~ModDelayFrontEnd() override;

    int BuildParametersAndKernel() override;
    void PushParameters(int32_t) override;
    void Process(int) override;
    bool Reset(int32_t ignored) override;
    // The line is sized for the rate: a new rate re-configures the kernel.
    void SetSampleRate(float rate) override;

    ModDelayKernel* Kernel() const { return kernel_.get(); }

protected:
    ModDelayFrontEnd(const char* name, int32_t id, float offset, bool feedback);
    virtual std::unique_ptr<ModDelayKernel> MakeKernel() { return FrontEndMakeKernel<ModDelayKernel>(*this); }

private:
    std::unique_ptr<ModDelayKernel> kernel_;
    float offset_;
    bool feedback_;
};

class ChorusPlugin : public ModDelayFrontEnd {
public:
    ChorusPlugin();
};

class FlangerPlugin : public ModDelayFrontEnd {
public:
    FlangerPlugin();
};

class ModulationDelayPlugin : public EffectPanelPlugin {
public:
    enum : int32_t {
        kMix = 1,
        kOffset,
        kWidth,
        kSpeed1,
        kSpeed2,
        kLfoMix,
        kFeedback,
        kAmplitudeModulation,
        kAntiPitch,
        kConstantMod,
        kStereophase,
        kTrueAnalog,
        kAnalogLeft,
        kAnalogRight,
        kSpeed1Right,
        kSpeed2Right,
        kStereo,
        kParameterCount
    };
    enum : int32_t {
        kFeedbackFader = 12,
        kAntiPitchButton = 13,
        kLfoMixLeftText = 14,
        kWidthSlider = 15,
        kConstantModButton = 16,
        kLfoMixRightText = 17,
        kSpeed1Knob = 19,
        kOffsetKnob = 20,
        kSpeed2Knob = 21,
        kPhaseKnob = 23,
        kMixFader = 24,
        kLfoMixSlider = 25,
        kAmpModSlider = 26,
        kSlotCount = 27
    };
    static constexpr int32_t kCoverX = 315, kCoverY = 125;

    ModulationDelayPlugin();
    ~ModulationDelayPlugin() override;

    int BuildParametersAndKernel() override;
    void PushParameters(int32_t) override;
    void Process(int) override;
    bool Reset(int32_t ignored) override;
    // The line is sized for the rate: a new rate re-configures the kernel and the next push sends
    // every value, changed or not.
    void SetSampleRate(float rate) override;
    void PanelBuild() override;
    void PanelOpened() override { PanelParameterChanged(kLfoMix, 0); }
    void PanelParameterChanged(int32_t parameter, int32_t control) override;

    ModDelayKernel* Kernel() const { return kernel_.get(); }

protected:
    virtual std::unique_ptr<ModDelayKernel> MakeKernel() { return FrontEndMakeKernel<ModDelayKernel>(*this); }

private:
    std::unique_ptr<ModDelayKernel> kernel_;
    float sent_[kParameterCount] = {};
};

class PhaserPlugin : public EffectPanelPlugin {
public:
    enum : int32_t {
        kSpeed1 = 1,
        kSpeed2,
        kLfoBalance,
        kColor,
        kSweepFloor,
        kSweepCeiling,
        kOrder,
        kEnvModulation,
        kStereophase,
        kMix,
        kDirectEnvMod,
        kWarmth,
        kFbFilter,
        kLpCutoff,
        kHpCutoff,
        kParameterCount
    };
    enum : int32_t {
        kEnvSlider = 8,
        kOrderSlider = 9,
        kPhaseText = 11,
        kSweepSlider = 12,
        kPhaseKnob = 13,
        kBalanceSlider = 14,
        kBalanceLeftText = 17,
        kColorSlider = 20,
        kBalanceRightText = 23,
        kSpeed1Knob = 24,
        kSpeed2Knob = 25,
        kSlotCount = 26
    };
    static constexpr int32_t kCoverX = 259, kCoverY = 99;

    PhaserPlugin();
    ~PhaserPlugin() override;

    int BuildParametersAndKernel() override;
    void PushParameters(int32_t) override;
    void Process(int) override;
    bool Reset(int32_t ignored) override;
    void PanelBuild() override;
    void PanelOpened() override { PanelParameterChanged(kLfoBalance, 0); }
    void PanelParameterChanged(int32_t parameter, int32_t control) override;

    PhaserKernel* Kernel() const { return kernel_.get(); }

protected:
    virtual std::unique_ptr<PhaserKernel> MakeKernel() { return FrontEndMakeKernel<PhaserKernel>(*this); }

private:
    std::unique_ptr<PhaserKernel> kernel_;
};

class EnsemblePlugin : public EffectPanelPlugin {
public:
    enum : int32_t {
        kMix = 1,
        kEffectGain,
        kVoices,
        kSpeed1,
        kIntensity1,
        kSpeed2,
        kIntensity2,
        kRandomRate,
        kRandomIntensity,
        kStereophase,
        kStereobase,
        kParameterCount
    };
    enum : int32_t {
        kPhaseKnob = 8,
        kGainKnob = 9,
        kIntensity1Slider = 10,
        kIntensity2Slider = 11,
        kMixFader = 12,
        kVoicesSlider = 13,
        kStereobaseText = 15,
        kRandomRateKnob = 16,
        kPhaseText = 17,
        kStereobaseSlider = 20,
        kSpeed1Knob = 23,
        kSpeed2Knob = 25,
        kRandomIntensitySlider = 27,
        kGraphId = 29,
        kSlotCount = 30
    };
    static constexpr int32_t kGraphX = 233, kGraphY = 53, kGraphSize = 150;

    EnsemblePlugin();
    ~EnsemblePlugin() override;

    bool SupportsChannelLayout(int32_t inputs, int32_t outputs) const override {
        return inputs == 2 && outputs == 2;
    }
    int BuildParametersAndKernel() override;
    void PushParameters(int32_t) override;
    void Process(int) override;
    bool Reset(int32_t ignored) override;
    void PanelBuild() override;
    void PanelOpened() override { PanelParameterChanged(kVoices, 0); }
    void PanelParameterChanged(int32_t parameter, int32_t control) override;
    void UpdateGraph() override;

    EnsembleKernel* Kernel() const { return kernel_.get(); }
    widgets::GraphControl* Graph() const { return graph_; }
    // Value `index` of the graph's selected shape (0 without a graph).
    float ShapeValue(int32_t index) const;

protected:
    virtual std::unique_ptr<EnsembleKernel> MakeKernel() { return FrontEndMakeKernel<EnsembleKernel>(*this); }

private:
    std::unique_ptr<EnsembleKernel> kernel_;
    widgets::GraphControl* graph_ = nullptr;
};

// The unbound text `text_id` under a crossfade slider's left end shows 100 minus the slider's
// position in "%d" with the unit "%". GUI thread.
void FrontEndShowComplement(PanelPlugin& p, int32_t slider_id, int32_t text_id);

BuiltinPlugin* CreateChorusPlugin();
BuiltinPlugin* CreateFlangerPlugin();
BuiltinPlugin* CreateModulationDelayPlugin();
BuiltinPlugin* CreatePhaserPlugin();
BuiltinPlugin* CreateEnsemblePlugin();

} // namespace mizar::plugins::effects
