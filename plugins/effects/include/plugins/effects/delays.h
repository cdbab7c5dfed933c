#pragma once
// The stereo delay (id 148) and the tape delay (id 147): delay times in milliseconds or as a note
// value with a groove, relative to the song tempo, which both hand their kernels; panels with the
// millisecond read-outs of the note settings (and the tape delay's tempo read-out).
#include "plugins/effectdsp/stereo_delay.h"
#include "plugins/effectdsp/tape_delay.h"
#include "plugins/effects/frame.h"

#include <atomic>
#include <memory>

namespace mizar::plugins::effects {

constexpr int32_t kTapeDelayId = 147;
constexpr int32_t kStereoDelayId = 148;

// A note value n with a groove g % as the kernels take it: milliseconds at 1 beat per minute.
constexpr float TempoRelativeDelay(float note, float groove) {
    return note == 0.0f ? 0.0f : 4800.0f / note * groove;
}
// The tempo the read-outs divide by: the kernels count a tempo of 0 (or less) as 120.
float ReadoutTempo(float bpm);

class StereoDelayPlugin : public EffectPanelPlugin {
public:
    enum : int32_t {
        kLeftMix = 1,
        kRightMix,
        kLeftDelay,
        kRightDelay,
        kLeftFeedback,
        kRightFeedback,
        kCrossLR,
        kCrossRL,
        kHfDamp,
        kLfDamp,
        kDelayUnit,
        kLeftNote,
        kGrooveLeft,
        kRightNote,
        kGrooveRight,
        kLeftInput,
        kRightInput,
        kPhaseLeftFb,
        kPhaseRightFb,
        kPhaseLRFb,
        kPhaseRLFb,
        kTempoFreeze,
        kParameterCount
    };
    // Control slots of the panel.
    enum : int32_t {
        kLeftReadout = 16,
        kRightReadout = 33,
        kLeftGroove = 19,
        kRightGroove = 34,
        kLeftNoteGroup = 36,
        kRightNoteGroup = 35,
        kDampSlider = 18,
        kLeftMixFader = 31,
        kRightMixFader = 23,
        kSlotCount = 38
    };

    StereoDelayPlugin();
    ~StereoDelayPlugin() override;

    int BuildParametersAndKernel() override;
    void PushParameters(int32_t) override;
    void Process(int) override;
    bool Reset(int32_t ignored) override;
    // The lines hold four seconds at the rate: a new rate re-configures the kernel.
    void SetSampleRate(float rate) override;
    void PanelBuild() override;
    void PanelOpened() override;
    void PanelParameterChanged(int32_t parameter, int32_t control) override;
    void UpdateGraph() override;

    StereoDelayKernel* Kernel() const { return kernel_.get(); }
    float TempoInEffect() const { return tempo_in_effect_.load(std::memory_order_relaxed); }
    int32_t BlocksProcessed() const { return blocks_.load(std::memory_order_relaxed); }
    bool TempoFrozen() const { return frozen_.load(std::memory_order_relaxed); }
    // "%4.0f ms" of a note and groove at a tempo.
    static void ReadoutText(char* buffer, int size, float note, float groove, float bpm, const char* format);

protected:
    virtual std::unique_ptr<StereoDelayKernel> MakeKernel() {
        return FrontEndMakeKernel<StereoDelayKernel>(*this);
    }

private:
    void ShowReadout(int32_t control, int32_t note, int32_t groove, float bpm);

    std::unique_ptr<StereoDelayKernel> kernel_;
    // Written by the audio thread (first block) and the idle pass; whole 32-bit stores.
    std::atomic<float> tempo_in_effect_{0.0f};
    float tempo_shown_ = 0.0f;
    std::atomic<int32_t> blocks_{0};
    std::atomic<bool> frozen_{false};
};

class TapeDelayPlugin : public EffectPanelPlugin {
public:
    enum : int32_t {
        kMix = 1,
        kDelayCoarse,
        kDelayFine,
        kFeedback,
        kHighCut,
        kLowCut,
        kDelayUnit,
        kNote,
        kGroove,
        kSmooth,
        kFlutterRate,
        kFlutterIntensity,
        kSpeedLfo,
        kLfoIntensity,
        kFreeze,
        kParameterCount
    };
    enum : int32_t {
        kGrooveSlider = 8,
        kMsReadout = 9,
        kFeedbackFader = 11,
        kCutSlider = 13,
        kMixFader = 18,
        kTempoReadout = 19,
        kNoteGroup = 21,
        kSlotCount = 22
    };

    TapeDelayPlugin();
    ~TapeDelayPlugin() override;

    int BuildParametersAndKernel() override;
    void PushParameters(int32_t) override;
    void Process(int) override;
    bool Reset(int32_t ignored) override;
    // The lines hold two seconds at the rate: a new rate re-configures the kernel.
    void SetSampleRate(float rate) override;
    void PanelBuild() override;
    void PanelOpened() override;
    void PanelParameterChanged(int32_t parameter, int32_t control) override;
    void UpdateGraph() override;

    TapeDelayKernel* Kernel() const { return kernel_.get(); }

protected:
    virtual std::unique_ptr<TapeDelayKernel> MakeKernel() {
        return FrontEndMakeKernel<TapeDelayKernel>(*this);
    }

private:
    std::unique_ptr<TapeDelayKernel> kernel_;
    float sent_[kParameterCount] = {};
    std::atomic<float> tempo_seen_{0.0f};
    float tempo_shown_ = 0.0f;
};

BuiltinPlugin* CreateStereoDelayPlugin();
BuiltinPlugin* CreateTapeDelayPlugin();

} // namespace mizar::plugins::effects
