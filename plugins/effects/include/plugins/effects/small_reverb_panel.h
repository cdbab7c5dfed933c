#pragma once
// The small reverb with a panel, "GarnetVerb" (id 150): the small reverb's kernel with its high and
// low cut on the panel, and a modulation of the tail (rate, intensity, stereo phase) that the kernel
// takes value by value. Modulation values reach the kernel with the next block, like every other
// change, and only when they differ from what the kernel holds.
#include "plugins/effectdsp/small_reverb.h"
#include "plugins/effects/frame.h"

#include <memory>

namespace mizar::plugins::effects {

constexpr int32_t kSmallReverbPanelId = 150;

class SmallReverbPanelPlugin : public EffectPanelPlugin {
public:
    enum : int32_t {
        kMix = 1,
        kPreDelay,
        kReflectivity,
        kRoomsize,
        kHighCut,
        kLowCut,
        kDensity,
        kModulationRate,
        kModulationInt,
        kModulationPhase,
        kParameterCount
    };
    enum : int32_t {
        kPreDelaySlider = 8,
        kRoomsizeSlider = 9,
        kPreDelayText = 10,
        kReflectivitySlider = 11,
        kRoomsizeText = 12,
        kLowCutSlider = 13,
        kReflectivityText = 14,
        kLowCutText = 15,
        kMixFader = 16,
        kHighCutSlider = 17,
        kHighCutText = 18,
        kSlotCount = 20
    };
    static constexpr int32_t kModulationCount = 3;

    SmallReverbPanelPlugin();
    ~SmallReverbPanelPlugin() override;

    int BuildParametersAndKernel() override;
    void PushParameters(int32_t) override;
    void PushParameter(int32_t index) override;
    void Process(int) override;
    bool Reset(int32_t ignored) override;
    void SetSampleRate(float rate) override;
    void PanelBuild() override;
    void PanelOpened() override {}
    void PanelParameterChanged(int32_t, int32_t) override {}

    SmallReverbKernel* Kernel() const { return kernel_.get(); }

protected:
    virtual std::unique_ptr<SmallReverbKernel> MakeKernel();

private:
    // Sends modulation value `index` (0 rate, 1 intensity, 2 phase) when the kernel holds another.
    // Audio thread, at the start of a block.
    void SendModulation(int32_t index);

    std::unique_ptr<SmallReverbKernel> kernel_;
    // What the kernel holds: its own start (all 0) until a value is sent; NaN after a re-configure.
    float sent_[kModulationCount] = {0.0f, 0.0f, 0.0f};
};

BuiltinPlugin* CreateSmallReverbPanelPlugin();

} // namespace mizar::plugins::effects
