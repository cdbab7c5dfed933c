#pragma once
// The panel-less helpers: the volume (gain and polarity), the direction mixer (left/right or
// mid/side input turned by a direction, with a stereo basis) and the test oscillator (waveforms,
// noise and ring modulation at a frequency given in Hz or by note, octave and tuning).
#include "plugins/effectdsp/level_stereo.h"
#include "plugins/effectdsp/test_oscillator.h"
#include "plugins/effects/frame.h"

#include <memory>

namespace mizar::plugins::effects {

constexpr int32_t kTestOscillatorId = 144;
constexpr int32_t kDirectionMixerId = 182;
constexpr int32_t kVolumeId = 183;

class VolumePlugin : public EffectPlugin {
public:
    enum : int32_t { kGain = 1, kPhase };
    VolumePlugin();
    ~VolumePlugin() override;

    int BuildParametersAndKernel() override;
    void PushParameters(int32_t) override;
    void Process(int) override;
    bool Reset(int32_t ignored) override;

    VolumeKernel* Kernel() const { return kernel_.get(); }

protected:
    virtual std::unique_ptr<VolumeKernel> MakeKernel() { return FrontEndMakeKernel<VolumeKernel>(*this); }

private:
    std::unique_ptr<VolumeKernel> kernel_;
};

class DirectionMixerPlugin : public BuiltinPlugin {
public:
    enum : int32_t { kInput = 1, kDirection, kBasis };
    DirectionMixerPlugin();
    ~DirectionMixerPlugin() override;

    bool SupportsChannelLayout(int32_t inputs, int32_t outputs) const override {
        return inputs == 2 && outputs == 2;
    }
    void SetSampleRate(float rate) override;
    int BuildParametersAndKernel() override;
    void PushParameters(int32_t) override;
    void Process(int) override;
    bool Reset(int32_t ignored) override;

    DirectionMixerKernel* Kernel() const { return kernel_.get(); }

protected:
    virtual std::unique_ptr<DirectionMixerKernel> MakeKernel() {
        return FrontEndMakeKernel<DirectionMixerKernel>(*this);
    }

private:
    std::unique_ptr<DirectionMixerKernel> kernel_;
};

class TestOscillatorPlugin : public BuiltinPlugin {
public:
    enum : int32_t {
        kFrequency = 1,
        kSawtooth,
        kSinewave,
        kPulse,
        kPulsewidth,
        kNoise,
        kInput,
        kRingmodulation,
        kOscillator,
        kFrequencySource,
        kNote,
        kOctave,
        kTune,
        kOscMode,
        kDcOffset,
        kParameterCount
    };
    enum : int32_t { kSourceFrequency = 0, kSourceNote = 1 };
    TestOscillatorPlugin();
    ~TestOscillatorPlugin() override;

    bool SupportsChannelLayout(int32_t inputs, int32_t outputs) const override {
        return inputs == 1 && outputs == 1;
    }
    void SetSampleRate(float rate) override;
    int BuildParametersAndKernel() override;
    void PushParameters(int32_t) override;
    void Process(int) override;
    bool Reset(int32_t ignored) override;

    // The frequency of "NOTE" mode: tune x the note's ratio to "A" x 2^(octave - 1).
    static float NoteFrequency(int32_t note, float octave, float tune);

    TestOscillatorKernel* Kernel() const { return kernel_.get(); }

protected:
    virtual std::unique_ptr<TestOscillatorKernel> MakeKernel() {
        return FrontEndMakeKernel<TestOscillatorKernel>(*this);
    }

private:
    std::unique_ptr<TestOscillatorKernel> kernel_;
};

BuiltinPlugin* CreateVolumePlugin();
BuiltinPlugin* CreateDirectionMixerPlugin();
BuiltinPlugin* CreateTestOscillatorPlugin();

} // namespace mizar::plugins::effects
