#pragma once
// Level blocks: ControlledAmplifier (gain from up to three control signals, ramped per control
// block), EnvelopeFollower (peak detector with attack and release, control-rate output) and
// GainMeter, the hand-over of a dynamics kernel's gain reading to its panel meter.
//
// The amplifier and the follower process on the audio thread. GainMeterSetValue/GetValue run on the
// audio thread, GainMeterUpdate on the GUI thread; every field is one atomic word.
#include "plugins/framework/dsp_object.h"

#include <atomic>
#include <cstdint>

namespace mizar::plugins {

class ControlledAmplifier : public DspObject {
public:
    explicit ControlledAmplifier(const DspAlgorithm* engine);

    const float* SetInput(int32_t index, const float* buffer) override;
    // Index 1 also selects stereo when the buffer is not null.
    float* SetOutput(int32_t index, float* buffer) override;
    // 0 factor, 1 divisor, 2 second factor; null switches that control off.
    const float* SetControlInput(int32_t index, const float* buffer) override;
    void Reset() noexcept override { currentGain = 0.0f; }
    void Process() noexcept override;
    void ControlledAmplifierSetExponent(float e) noexcept;

    const float* input0;
    const float* input1;
    float* output0;
    float* output1;
    const float* factor = nullptr;
    const float* secondFactor = nullptr;
    const float* divisor = nullptr;
    float currentGain = 0.0f;
    float exponent = 1.0f;
    uint8_t exponentFlag = 0;
    int32_t channelMode = 1;
};

class EnvelopeFollower : public DspObject {
public:
    explicit EnvelopeFollower(const DspAlgorithm* engine);

    // Index 1 also selects stereo unless the buffer is null.
    const float* SetInput(int32_t index, const float* buffer) override;
    float* SetOutput(int32_t index, float* buffer) override;
    void Prepare() override;
    void Reset() noexcept override { peak = envelope = 0.0f; }
    void Process() noexcept override;
    // Two followers of one engine in one pass, each as its own Process would run it: their serial
    // steps overlap. Followers that read each other's output run one after the other.
    static void ProcessPair(EnvelopeFollower& a, EnvelopeFollower& b) noexcept;
    void EnvelopeFollowerSetAttack(float ms) noexcept;
    void EnvelopeFollowerSetRelease(float ms) noexcept;

    float* output = nullptr;
    int32_t spare = 0;
    const float* input0;
    const float* input1;
    float peak = 0.0f, envelope = 0.0f;
    float attackCoefficient = 1.0f, releaseCoefficient = 1.0f, peakDecayCoefficient = 1.0f;
    int32_t channelMode = 1;
};

// 201 entries: 0 at index 0, 20 log10(k / 20) for k = 1..199 (index 20 is 0 dB).
const float* DecibelTable();

// Decibels of an amplitude from the table in decade steps: -100 for a value not above 0 or not a
// number; an infinite amplitude reads the table's last entry instead of stepping forever.
float AmplitudeToDb(float amplitude) noexcept;

class GainMeter {
public:
    static constexpr float kMaximum = 216.0f;
    GainMeter();
    virtual ~GainMeter() = default;

    // GUI thread: the meter position 0..216, extrapolated between readings.
    virtual int32_t GainMeterUpdate() noexcept;
    // Audio thread.
    virtual float GainMeterGetValue() const noexcept { return value.load(std::memory_order_relaxed); }
    virtual void GainMeterSetValue(float v) noexcept;
    virtual void GainMeterReset() noexcept;
    virtual void GainMeterSetRest(float v) noexcept { restValue.store(v, std::memory_order_relaxed); }
    virtual float GainMeterScale(float db) const noexcept;
    virtual float GainMeterMaximum() const noexcept { return kMaximum; }

    std::atomic<float> restValue{0.0f};
    std::atomic<float> value{0.0f};
    std::atomic<float> valuePlus{1e-5f};
    std::atomic<uint8_t> newValue{0};
    // The GUI side alone uses these.
    float position = 0.0f;
    float ticks = 1.0f;
    float previousInterval = 1.0f;
    float slope = 0.0f;
};

} // namespace mizar::plugins
