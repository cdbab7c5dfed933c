#pragma once
// The organ- and keyboard-style effects with panels in their instruments' looks: the rotor cabinet
// (id 230), the scanner vibrato (229), the second distortion "Zira RA" (228) and the fuzz-wah (155).
//
// Each sends its parameters to its kernels one by one. A change from any thread only stores its
// step; the next block's push, on the audio thread, sends every value that differs from what the
// kernels hold (so a push with nothing changed sends nothing), and a de-clicked value goes between
// the block's fade-out and fade-in. A new sample rate rebuilds the kernels between blocks and sends
// everything again.
#include "plugins/effectdsp/compressor_stage.h"
#include "plugins/effectdsp/distortion_stage.h"
#include "plugins/effectdsp/distortion_two.h"
#include "plugins/effectdsp/fuzz_wah.h"
#include "plugins/effectdsp/rotor_cabinet.h"
#include "plugins/effectdsp/scanner_vibrato.h"
#include "plugins/effects/frame.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace mizar::plugins::effects {

constexpr int32_t kFuzzWahId = 155;
constexpr int32_t kDistortionTwoId = 228;
constexpr int32_t kScannerVibratoId = 229;
constexpr int32_t kRotorCabinetId = 230;

// What the four share: values sent one by one, each only when it differs from the one sent last.
class SentValuesPlugin : public EffectPanelPlugin {
public:
    using EffectPanelPlugin::EffectPanelPlugin;

    void PushParameters(int32_t) override;
    void PushParameter(int32_t index) override;
    void PanelOpened() override {}
    void PanelParameterChanged(int32_t, int32_t) override {}

    // The value parameter `index` last reached the kernels with; NaN before.
    float SentValue(int32_t index) const;
    // Kernel pushes since the plug-in was made (each value sent counts one).
    int64_t Sends() const { return sends_; }

protected:
    // Sends one value to the kernels. Audio thread (or the build, before any block).
    virtual void Send(int32_t index, float value) = 0;
    // Sends every parameter again at the next push (after the kernels were rebuilt).
    void ForgetSent();
    // Room for the values of parameters 1 .. count - 1, all unsent.
    void SizeSent();

private:
    void SendIfChanged(int32_t index);
    std::vector<float> sent_;
    int64_t sends_ = 0;
};

class RotorCabinetPlugin : public SentValuesPlugin {
public:
    enum : int32_t {
        kSpeed = 1,
        kCabinet,
        kDeflector,
        kMotor,
        kFastRate,
        kAccelScale,
        kMicDistance,
        kMicAngle,
        kParameterCount
    };
    enum : int32_t {
        kSlowButton = 15,
        kStopButton = 16,
        kFastButton = 17,
        kSpeedGroup = 18,
        kSlotCount = 19
    };

    RotorCabinetPlugin();
    ~RotorCabinetPlugin() override;

    int BuildParametersAndKernel() override;
    void Process(int) override;
    bool Reset(int32_t ignored) override;
    bool SupportsChannelLayout(int32_t inputs, int32_t outputs) const override;
    void SetSampleRate(float rate) override;
    void PanelBuild() override;
    // Marks the speed button of the running speed (GUI thread, at the panel's idle event).
    void PanelIdleHook() override;

    RotorCabinetKernel* Kernel() const { return kernel_.get(); }
    // The speed the buttons show, -1 before the panel marked one.
    int32_t MarkedSpeed() const { return marked_speed_; }

protected:
    void Send(int32_t index, float value) override;

private:
    void MarkSpeedButtons(bool redraw);
    std::unique_ptr<RotorCabinetKernel> kernel_;
    int32_t marked_speed_ = -1;
};

class ScannerVibratoPlugin : public SentValuesPlugin {
public:
    enum : int32_t { kMode = 1, kChorus, kRateLeft, kRateRight, kPhase, kParameterCount };
    enum : int32_t {
        kModeKnob = 8,
        kChorusKnob = 9,
        kPhaseKnob = 10,
        kRateKnob = 11,
        kRightKnob = 12,
        kSlotCount = 13
    };

    ScannerVibratoPlugin();
    ~ScannerVibratoPlugin() override;

    int BuildParametersAndKernel() override;
    void Process(int) override;
    bool Reset(int32_t ignored) override;
    void SetSampleRate(float rate) override;
    void PanelBuild() override;

    ScannerVibratoKernel* Kernel() const { return kernel_.get(); }
    // The stereo phase in cycles; negative: the right channel runs free.
    float StereoPhase() const { return phase_; }

protected:
    void Send(int32_t index, float value) override;

private:
    std::unique_ptr<ScannerVibratoKernel> kernel_;
    float phase_ = 0.0f;
};

class DistortionTwoPlugin : public SentValuesPlugin {
public:
    enum : int32_t { kPreGain = 1, kDrive, kTone, kType, kParameterCount };
    enum : int32_t { kPreGainKnob = 8, kDriveKnob = 9, kToneKnob = 10, kTypeSelector = 11, kSlotCount = 12 };

    DistortionTwoPlugin();
    ~DistortionTwoPlugin() override;

    int BuildParametersAndKernel() override;
    void Process(int) override;
    bool Reset(int32_t ignored) override;
    void SetSampleRate(float rate) override;
    void PanelBuild() override;

    DistortionTwoKernel* Kernel() const { return kernel_.get(); }

protected:
    void Send(int32_t index, float value) override;

private:
    std::unique_ptr<DistortionTwoKernel> kernel_;
};

class FuzzWahPlugin : public SentValuesPlugin {
public:
    enum : int32_t {
        kWahMode = 1,
        kWahLevel,
        kPedal,
        kRangeStart,
        kRangeEnd,
        kRelativeQ,
        kAutoDepth,
        kAutoAttack,
        kAutoRelease,
        kAutoGain,
        kCompRatio,
        kFuzzGain,
        kFuzzTone,
        kOrder,
        kParameterCount
    };
    enum : int32_t {
        kWahFirstButton = 8,
        kFuzzFirstButton = 9,
        kOrderGroup = 10,
        kModeSelector = 11,
        kAutoGainField = 12,
        kQSlider = 13,
        kLevelKnob = 14,
        kPedalSlider = 15,
        kResetButton = 16,
        kSlotCount = 23
    };

    FuzzWahPlugin();
    ~FuzzWahPlugin() override;

    int BuildParametersAndKernel() override;
    void Process(int) override;
    bool Reset(int32_t ignored) override;
    void SetSampleRate(float rate) override;
    int32_t SideChainChannelCount() const override { return 2; }
    void PanelBuild() override;
    // The reset button (control 16) sets the pedal range back to 0 .. 1.
    void PanelParameterChanged(int32_t parameter, int32_t control) override;

    FuzzWahKernel* Wah() const { return wah_.get(); }
    CompressorStage* Compressor() const { return compressor_.get(); }
    DistortionStage* Fuzz() const { return fuzz_.get(); }
    bool CompressorOn() const { return compressor_on_; }
    bool FuzzOn() const { return fuzz_on_; }
    bool WahFirst() const { return wah_first_; }
    // The tone the fuzz was last set with (Hz), 0 before.
    float FuzzToneSent() const { return fuzz_tone_sent_; }

protected:
    void Send(int32_t index, float value) override;

private:
    void UpdateCompressor();
    void UpdateFuzz();
    void Prepare();

    std::unique_ptr<FuzzWahKernel> wah_;
    std::unique_ptr<CompressorStage> compressor_;
    std::unique_ptr<DistortionStage> fuzz_;
    float fuzz_gain_ = 0.0f, fuzz_tone_ = 6000.0f, ratio_ = 1.0f;
    float range_start_ = 0.0f, range_end_ = 1.0f;
    float fuzz_tone_sent_ = 0.0f;
    bool fuzz_on_ = false, compressor_on_ = false, wah_first_ = true;
    // The wah's input list: the main channels then two side-chain records.
    ChannelBufferRecord chain_[4];
    float silence_ = 0.0f;
};

BuiltinPlugin* CreateRotorCabinetPlugin();
BuiltinPlugin* CreateScannerVibratoPlugin();
BuiltinPlugin* CreateDistortionTwoPlugin();
BuiltinPlugin* CreateFuzzWahPlugin();

} // namespace mizar::plugins::effects
