#pragma once
// The parts of the rotary cabinet: RotorMotor (rotor speed with acceleration and braking, two
// position signals in quadrature), MovingSourceDelay (a 512-sample line whose write point moves
// with the rotor: Doppler shift and amplitude modulation) and MovingSourceWaveguide (the same moving
// write into a closed loop of two opposite delay lines exchanging through two biquads).
//
// Prepare (and the waveguide's construction) allocate; Reset and Process run on the audio thread.
#include "plugins/framework/dsp_object.h"
#include "plugins/framework/filter_blocks.h"

#include <memory>

namespace mizar::plugins {

class RotorMotor : public DspObject {
public:
    explicit RotorMotor(const DspAlgorithm* engine);

    float* SetOutput(int32_t index, float* buffer) override;
    void Prepare() override { Reset(); }
    void Reset() noexcept override;
    void Process() noexcept override;

    // 0 slow, 2 fast, anything else stop.
    void RotorMotorSetMode(int32_t m) noexcept;
    void RotorMotorSetFastRate(float hz) noexcept;
    void RotorMotorSetSlowRate(float hz) noexcept;
    void RotorMotorSetAccelTime(float s) noexcept { accelTime = s; }
    void RotorMotorSetDecelTime(float s) noexcept { decelTime = s; }
    void RotorMotorSetTimeScale(float f) noexcept { timeScale = f; }

    float* output0;
    float* output1;
    float phase = 0.0f;
    float speed = 0.0f;
    int32_t spare = 0;
    float coefficient = 1.0f;
    float targetSpeed = 0.0f;
    float amplitude = 1.0f;
    float accelTime = 0.0f, decelTime = 0.0f;
    float timeScale = 1.0f;
    float fastRate = 6.2f, slowRate = 0.9f;
    int32_t mode = 0;
};

// Runs a then b over the piece, the two phase recursions side by side: the same samples as
// a.Process() then b.Process(), as long as no two of the four outputs are the same buffer.
void RotorMotorProcessPair(RotorMotor& a, RotorMotor& b) noexcept;

constexpr int32_t kMovingDelayRing = 512;

class MovingSourceDelay : public DspObject {
public:
    explicit MovingSourceDelay(const DspAlgorithm* engine);

    const float* SetInput(int32_t index, const float* buffer) override;
    float* SetOutput(int32_t index, float* buffer) override;
    // 0 position x, 1 position y (audio rate).
    const float* SetControlInput(int32_t index, const float* buffer) override;
    void Prepare() override;
    void Reset() noexcept override;
    void Process() noexcept override;

    void MovingSourceDelaySetCenter(float samples) noexcept;
    void MovingSourceDelaySetDepth(float samples) noexcept { depth = samples; }
    void MovingSourceDelaySetShapeA(float v) noexcept { shapeA = v * 0.5f; }
    void MovingSourceDelaySetShapeB(float v) noexcept { shapeB = v; }
    void MovingSourceDelaySetAngle(float degrees) noexcept;

    const float* input;
    float* output;
    const float* positionX;
    const float* positionY;
    std::unique_ptr<float[]> ring;
    float depth = 0.0f;
    float shapeA = 0.0f, shapeB = 0.0f;
    float angleSin = 0.0f, angleCos = 0.0f;
    float inputGain = 1.0f;
    int32_t writeIndex = 0;
    float previousDelay = 0.0f;
    float centerDelay = 0.0f;
};

// Runs a then b over the piece side by side: the same samples as a.Process() then b.Process(), as
// long as neither reads what the other writes.
void MovingSourceDelayProcessPair(MovingSourceDelay& a, MovingSourceDelay& b) noexcept;

constexpr int32_t kWaveguideMaxLength = 1024;

class MovingSourceWaveguide : public DspObject {
public:
    explicit MovingSourceWaveguide(const DspAlgorithm* engine);

    const float* SetInput(int32_t index, const float* buffer) override;
    float* SetOutput(int32_t index, float* buffer) override;
    const float* SetControlInput(int32_t index, const float* buffer) override;
    void Prepare() override;
    void Reset() noexcept override;
    // Processes nothing while the length is below 3 (the delay range would be empty).
    void Process() noexcept override;

    void MovingSourceWaveguideSetLength(int32_t n) noexcept;
    void MovingSourceWaveguideSetCenter(float fraction) noexcept;
    void MovingSourceWaveguideSetTap(int32_t which, float fraction) noexcept;
    void MovingSourceWaveguideSetFilterFrequency(int32_t which, float hz) noexcept;
    void MovingSourceWaveguideSetFilterGain(int32_t which, float gain) noexcept;
    void MovingSourceWaveguideSetDepth(float samples) noexcept { depth = samples; }
    void MovingSourceWaveguideSetDirectivity(float k) noexcept { directivity = k; }
    void MovingSourceWaveguideSetAngle(float degrees) noexcept;
    void MovingSourceWaveguideSetOutputGain(int32_t which, float gain) noexcept;

    std::unique_ptr<BiquadSection> filter1, filter2;
    float coefficients1[6] = {}, coefficients2[6] = {};
    const float* input;
    float* output0;
    float* output1;
    const float* position0;
    const float* position1;
    std::unique_ptr<float[]> buffer;
    float* ring1 = nullptr;
    float* ring2 = nullptr;
    float depth = 0.0f;
    float directivity = 0.0f;
    float angleSin = 0.0f, angleCos = 0.0f;
    float outputGain0 = 1.0f, outputGain1 = 1.0f;
    float previousDelay = 0.0f;
    float f1w1 = 0.0f, f1w2 = 0.0f, f2w1 = 0.0f, f2w2 = 0.0f;
    int32_t index1 = 0, index2 = 0;
    int32_t length = 0;
    float centerDelay = 0.0f;
    int32_t tap1 = 0, tap2 = 0;

private:
    void CopyCoefficients() noexcept;
};

// Runs a then b over the piece, frame by frame side by side so that the two loops overlap: the same
// samples as a.Process() then b.Process(), as long as neither reads what the other writes.
void MovingSourceWaveguideProcessPair(MovingSourceWaveguide& a, MovingSourceWaveguide& b) noexcept;

} // namespace mizar::plugins
