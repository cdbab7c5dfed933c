#pragma once
// The pitch shifter (id 159): semitones and cents mixed with the dry signal, its timing from one of
// three presets chosen on the panel or from the Delay and Crossfade parameters ("manual", "auto  " and
// "Cepstrum", the last two the kernel's modes 1 and 2). It reports no latency and draws no graph.
#include "plugins/effectdsp/pitch_shifter.h"
#include "plugins/effects/frame.h"

#include <memory>

namespace mizar::widgets {
class StateButton;
}

namespace mizar::plugins::effects {

constexpr int32_t kPitchShifterId = 159;

class PitchShifterPlugin : public EffectPanelPlugin {
public:
    enum : int32_t {
        kMix = 1,
        kSemitones,
        kCents,
        kPrecision,
        kTiming,
        kDelay,
        kCrossfade,
        kStereoLink,
        kParameterCount
    };
    enum : int32_t { kTimingPreset = 0, kTimingManual, kTimingAuto, kTimingCepstrum };
    enum : int32_t {
        kSemitonesSlider = 8,
        kSemitonesText = 9,
        kCentsSlider = 10,
        kVocalsButton = 11,
        kDrumsButton = 12,
        kMixFader = 13,
        kCentsText = 14,
        kSpeechButton = 15,
        kPrecisionGroup = 16,
        kSlotCount = 17
    };

    PitchShifterPlugin();
    ~PitchShifterPlugin() override;

    int BuildParametersAndKernel() override;
    void PushParameters(int32_t) override;
    void Process(int) override;
    bool Reset(int32_t ignored) override;
    void PanelBuild() override;
    void SetSampleRate(float rate) override;
    void PanelOpened() override {}
    void PanelParameterChanged(int32_t, int32_t) override {}

    PitchShifterKernel* Kernel() const { return kernel_.get(); }
    widgets::StateButton* PrecisionGroup() const { return group_; }

protected:
    virtual std::unique_ptr<PitchShifterKernel> MakeKernel();

private:
    std::unique_ptr<PitchShifterKernel> kernel_;
    widgets::StateButton* group_ = nullptr;
};

BuiltinPlugin* CreatePitchShifterPlugin();

} // namespace mizar::plugins::effects
