#pragma once
// The limiter (id 199: gain, look-ahead, soft knee, release and output level over the limiter
// kernel, with a gain-reduction bar) and the adaptive limiter (id 193: input, gain-up and ceiling
// over the adaptive kernel's fixed 100 ms look-ahead, with input and output meters, clip lamps and
// peak-hold read-outs). Both report their look-ahead as latency.
#include "plugins/effectdsp/limiters.h"
#include "plugins/effects/frame.h"

#include <atomic>
#include <memory>

namespace mizar::widgets {
class EnvelopeView;
}

namespace mizar::plugins::effects {

constexpr int32_t kAdaptiveLimiterId = 193;
constexpr int32_t kLimiterId = 199;

class LimiterPlugin : public EffectPanelPlugin {
public:
    enum : int32_t { kGain = 1, kLookahead, kSoftknee, kRelease, kOutputLevel, kParameterCount };
    enum : int32_t {
        kGainSlider = 8,
        kLookaheadSlider = 9,
        kReleaseSlider = 10,
        kLevelKnob = 11,
        kGainText = 12,
        kLookaheadText = 13,
        kReleaseText = 14,
        kLevelText = 15,
        kKneeButton = 16,
        kSlotCount = 17
    };
    static constexpr int32_t kMeterRange = 244;
    LimiterPlugin();
    ~LimiterPlugin() override;

    int32_t Latency() const override { return latency_.load(std::memory_order_relaxed); }
    int BuildParametersAndKernel() override;
    void PushParameters(int32_t) override;
    void Process(int) override;
    bool Reset(int32_t ignored) override;
    // The look-ahead line is sized for the rate: a new rate re-configures the kernel (between
    // blocks, like every rate change) and the next block pushes every value at it.
    void SetSampleRate(float rate) override;
    void PanelBuild() override;
    void PanelOpened() override {}
    void PanelParameterChanged(int32_t, int32_t) override {}
    void UpdateGraph() override;

    LimiterKernel* Kernel() const { return kernel_.get(); }
    widgets::EnvelopeView* Meter() const { return meter_; }

protected:
    virtual std::unique_ptr<LimiterKernel> MakeKernel() { return FrontEndMakeKernel<LimiterKernel>(*this); }

private:
    std::unique_ptr<LimiterKernel> kernel_;
    std::atomic<int32_t> latency_{0};
    float previous_[kParameterCount] = {};
    widgets::EnvelopeView* meter_ = nullptr;
};

class AdaptiveLimiterPlugin : public EffectPanelPlugin {
public:
    enum : int32_t { kInput = 1, kGainUp, kCeiling, kParameterCount };
    enum : int32_t {
        kInputPeakText = 8,
        kOutputPeakText = 9,
        kInputText = 10,
        kGainUpText = 11,
        kCeilingText = 12,
        kInputKnob = 13,
        kGainUpKnob = 14,
        kCeilingKnob = 15,
        kInputLampL = 16,
        kInputLampR = 17,
        kOutputLampL = 18,
        kOutputLampR = 19,
        kSlotCount = 22
    };
    static constexpr int32_t kMeterRange = 210;
    static constexpr int32_t kIdleLevel = 204;
    static constexpr int32_t kIdleCalls = 1000;
    static constexpr float kNothingHeld = -1e10f;
    AdaptiveLimiterPlugin();
    ~AdaptiveLimiterPlugin() override;

    int32_t Latency() const override { return latency_.load(std::memory_order_relaxed); }
    int BuildParametersAndKernel() override;
    void PushParameters(int32_t) override;
    void Process(int) override;
    bool Reset(int32_t ignored) override;
    void PanelBuild() override;
    void PanelOpened() override {}
    void PanelParameterChanged(int32_t parameter, int32_t control) override;
    void UpdateGraph() override;

    // Pixels from the meter's top for a level in dB: 210 at -60 dB and below, 1 at 0 dB and above.
    static float MeterScale(double db);
    // The meter level of a linear peak: trunc(MeterScale(20 log10 v) + 0.5).
    static int32_t MeterLevel(float peak);

    AdaptiveLimiterKernel* Kernel() const { return kernel_.get(); }
    widgets::EnvelopeView* MeterAt(int32_t k) const { return meters_[k]; }
    float HeldInput() const { return held_[0]; }
    float HeldOutput() const { return held_[1]; }
    int32_t IdleCount() const { return idle_; }

protected:
    virtual std::unique_ptr<AdaptiveLimiterKernel> MakeKernel() {
        return FrontEndMakeKernel<AdaptiveLimiterKernel>(*this);
    }

private:
    void ShowSide(int32_t side);
    void RestartHold(int32_t side);

    std::unique_ptr<AdaptiveLimiterKernel> kernel_;
    std::atomic<int32_t> latency_{0};
    float held_[2] = {kNothingHeld, kNothingHeld};
    int32_t idle_ = 0;
    // Input left, input right, output left, output right.
    widgets::EnvelopeView* meters_[4] = {nullptr, nullptr, nullptr, nullptr};
};

BuiltinPlugin* CreateLimiterPlugin();
BuiltinPlugin* CreateAdaptiveLimiterPlugin();

} // namespace mizar::plugins::effects
