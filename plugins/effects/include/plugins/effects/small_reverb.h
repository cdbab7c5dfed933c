#pragma once
// The small room reverb without a panel (id 192): mix, pre-delay, reflectivity, room size and
// density over the small reverb kernel, whose high and low cut stay at 2500 and 300 Hz.
#include "plugins/effectdsp/small_reverb.h"
#include "plugins/effects/frame.h"

#include <memory>

namespace mizar::plugins::effects {

constexpr int32_t kSmallReverbId = 192;

class SmallReverbPlugin : public EffectPlugin {
public:
    enum : int32_t { kMix = 1, kPreDelay, kReflectivity, kRoomsize, kDensity };
    static constexpr float kHighCutHz = 2500.0f, kLowCutHz = 300.0f;

    SmallReverbPlugin();
    ~SmallReverbPlugin() override;

    int BuildParametersAndKernel() override;
    void PushParameters(int32_t) override;
    void Process(int) override;
    bool Reset(int32_t ignored) override;
    // The lines are sized for the rate: a new rate re-configures the kernel.
    void SetSampleRate(float rate) override;

    SmallReverbKernel* Kernel() const { return kernel_.get(); }

protected:
    virtual std::unique_ptr<SmallReverbKernel> MakeKernel() {
        return FrontEndMakeKernel<SmallReverbKernel>(*this);
    }

private:
    std::unique_ptr<SmallReverbKernel> kernel_;
};

BuiltinPlugin* CreateSmallReverbPlugin();

} // namespace mizar::plugins::effects
