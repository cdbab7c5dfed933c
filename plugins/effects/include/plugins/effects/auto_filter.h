#pragma once
// The auto filter (id 162): a resonant filter whose cut-off follows an envelope on the side-chain
// key, an LFO (free or by note value) and the input dynamics, with distortion before and after it;
// a panel whose one live read-out is the LFO frequency.
#include "plugins/effectdsp/auto_filter.h"
#include "plugins/effects/frame.h"

#include <memory>

namespace mizar::plugins::effects {

constexpr int32_t kAutoFilterId = 162;

class AutoFilterPlugin : public EffectPanelPlugin {
public:
    enum : int32_t {
        kInputDistortion = 1,
        kOutputDistortion,
        kCutOff,
        kResonance,
        kFatness,
        kFilterMode,
        kLfoCoarse,
        kLfoFine,
        kSpeedModulation,
        kStereophase,
        kWaveform,
        kPulsewidth,
        kModulation,
        kLfoSync,
        kLfoDelay,
        kThreshold,
        kAttack,
        kDecay,
        kSustain,
        kRelease,
        kEnvModulation,
        kDynModulation,
        kVolume,
        kRegionGate,
        kBeatSync,
        kRate,
        kSyncPhase,
        kDrySignal,
        kParameterCount
    };
    enum : int32_t {
        kPhaseKnob = 13,
        kSyncButton = 15,
        kSpreadKnob = 28,
        kLfoReadout = 42,
        kWaveGroup = 55,
        kModeGroup = 56,
        kSlotCount = 57
    };
    static constexpr int32_t kCoverX = 379, kCoverY = 188;
    // The unit of "Sync Phase": a degree sign, as the other phase parameters show it.
    static constexpr const char* kSyncPhaseUnit = kDegreeUnit;

    AutoFilterPlugin();
    ~AutoFilterPlugin() override;

    int32_t SideChainChannelCount() const override { return 2; }
    int BuildParametersAndKernel() override;
    void PushParameters(int32_t) override;
    void Process(int) override;
    bool Reset(int32_t ignored) override;
    void PanelBuild() override;
    void PanelOpened() override { PanelParameterChanged(kLfoCoarse, 0); }
    void PanelParameterChanged(int32_t parameter, int32_t control) override;

    AutoFilterKernel* Kernel() const { return kernel_.get(); }
    // The effective LFO frequency as the read-out shows it ("%5.3f").
    static void LfoText(char* buffer, int size, float coarse, float fine);

protected:
    virtual std::unique_ptr<AutoFilterKernel> MakeKernel() {
        return FrontEndMakeKernel<AutoFilterKernel>(*this);
    }

private:
    std::unique_ptr<AutoFilterKernel> kernel_;
    float sent_[kParameterCount + 1] = {}; // the values, then the rate at [kParameterCount]
    float lfo_shown_ = 0.0f;
};

BuiltinPlugin* CreateAutoFilterPlugin();

} // namespace mizar::plugins::effects
