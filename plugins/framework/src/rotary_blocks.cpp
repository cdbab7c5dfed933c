#include "plugins/framework/rotary_blocks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mizar::plugins {
namespace {

constexpr float kDegrees = 0.017453292f;

inline float SampleCoefficient(float fs, float ms) {
    return ms == 0.0f ? 1.0f : float(1.0 - std::exp(-2300.0 / (double(fs) * ms)));
}

// i below 2 x size: one subtraction instead of a division per access.
inline int32_t Wrap(int32_t i, int32_t size) noexcept {
    return i >= size ? i - size : i;
}

// Polynomial cosine of a cycle position: c(0) = 1, c(0.5) = -1.
inline float CycleCosine(float q) noexcept {
    const float x = std::fabs(2.0f * q - 1.0f) - 0.5f;
    const float x2 = x * x;
    return x * (3.1415927f - 5.132741f * x2 + 2.265482f * x2 * x2);
}

// Spreads v over four ring positions from `base` (below `size`, size at least 3) for a delay d
// moving by delta per sample.
inline void MovingWrite(float* ring, int32_t size, int32_t base, float d, float k, float v) noexcept {
    const float f = d - float(int32_t(d));
    const float w[4] = {std::max(0.0f, 1.0f - (f + 1.0f) * k), std::max(0.0f, 1.0f - f * k),
                        std::max(0.0f, (f - 1.0f) * k + 1.0f), std::max(0.0f, (f - 2.0f) * k + 1.0f)};
    for (int i = 0; i < 4; ++i)
        ring[Wrap(base + i, size)] += w[i] * v;
}

} // namespace

RotorMotor::RotorMotor(const DspAlgorithm* e)
    : DspObject(e), output0(DspScratchBuffer()), output1(DspScratchBuffer()) {}

float* RotorMotor::SetOutput(int32_t index, float* buffer) {
    float* b = buffer ? buffer : DspScratchBuffer();
    if (index == 0)
        output0 = b;
    else if (index == 1)
        output1 = b;
    return b;
}

void RotorMotor::Reset() noexcept {
    phase = 0.0f;
    speed = targetSpeed;
}

void RotorMotor::RotorMotorSetMode(int32_t m) noexcept {
    mode = m;
    const float fs = engine->sampleRate;
    if (m == 2) {
        targetSpeed = fastRate / fs;
        coefficient = SampleCoefficient(fs, timeScale * accelTime * 1000.0f);
    } else if (m == 0) {
        targetSpeed = slowRate / fs;
        const float t = targetSpeed >= speed ? accelTime : decelTime;
        coefficient = SampleCoefficient(fs, timeScale * t * 1000.0f);
    } else {
        targetSpeed = 0.0f;
        coefficient = SampleCoefficient(fs, timeScale * decelTime * 1000.0f);
    }
}

void RotorMotor::RotorMotorSetFastRate(float hz) noexcept {
    fastRate = hz;
    if (mode == 2) RotorMotorSetMode(2);
}

void RotorMotor::RotorMotorSetSlowRate(float hz) noexcept {
    slowRate = hz;
    if (mode == 0) RotorMotorSetMode(0);
}

void RotorMotor::Process() noexcept {
    const int32_t n = engine->pieceFrames;
    float ph = phase, sp = speed;
    for (int32_t i = 0; i < n; ++i) {
        output1[i] = CycleCosine(ph) * amplitude;
        float q = ph + 0.25f;
        if (q >= 1.0f) q -= 1.0f;
        output0[i] = CycleCosine(q) * amplitude;
        sp += (targetSpeed - sp) * coefficient;
        ph += sp;
        if (ph >= 1.0f) ph -= 1.0f;
    }
    phase = ph;
    speed = sp;
}

MovingSourceDelay::MovingSourceDelay(const DspAlgorithm* e)
    : DspObject(e), input(DspZeroBuffer()), output(DspScratchBuffer()), positionX(DspZeroBuffer()),
      positionY(DspZeroBuffer()) {}

const float* MovingSourceDelay::SetInput(int32_t index, const float* buffer) {
    return DspObjectSetInputFirst(input, index, buffer);
}

float* MovingSourceDelay::SetOutput(int32_t index, float* buffer) {
    return DspObjectSetOutputFirst(output, index, buffer);
}

const float* MovingSourceDelay::SetControlInput(int32_t index, const float* buffer) {
    const float* b = buffer ? buffer : DspZeroBuffer();
    if (index == 0)
        positionX = b;
    else if (index == 1)
        positionY = b;
    return b;
}

void MovingSourceDelay::Prepare() {
    if (!ring) ring = std::make_unique<float[]>(kMovingDelayRing);
    std::fill(ring.get(), ring.get() + kMovingDelayRing, 0.0f);
}

void MovingSourceDelay::Reset() noexcept {
    if (ring) std::fill(ring.get(), ring.get() + kMovingDelayRing, 0.0f);
    writeIndex = 0;
    previousDelay = 0.0f;
}

void MovingSourceDelay::MovingSourceDelaySetCenter(float s) noexcept {
    centerDelay = s >= 511.0f ? 511.0f : (s >= 0.0f ? s : 0.0f);
}

void MovingSourceDelay::MovingSourceDelaySetAngle(float degrees) noexcept {
    angleSin = std::sin(degrees * kDegrees);
    angleCos = std::cos(degrees * kDegrees);
}

void MovingSourceDelay::Process() noexcept {
    if (!ring) return;
    float* r = ring.get();
    const int32_t n = engine->pieceFrames;
    int32_t w = writeIndex;
    float prev = previousDelay;
    for (int32_t i = 0; i < n; ++i) {
        const float p = positionY[i] * angleCos + positionX[i] * angleSin;
        const float d = std::clamp(p * depth + centerDelay, 0.0f, 509.0f);
        const float delta = d - prev;
        prev = d;
        const float u = p + 1.0f;
        const float a = 1.0f - u * u * u * shapeA;
        const float amp = (1.0f - (1.0f - a) * shapeB) * a * (inputGain * input[i] + 1e-10f);
        MovingWrite(r, kMovingDelayRing, Wrap(int32_t(d) + w, kMovingDelayRing), d, 1.0f / (1.0f + delta),
                    amp);
        output[i] += r[w];
        r[w] = 0.0f;
        w = Wrap(w + 1, kMovingDelayRing);
    }
    writeIndex = w;
    previousDelay = prev;
}

MovingSourceWaveguide::MovingSourceWaveguide(const DspAlgorithm* e)
    : DspObject(e), filter1(std::make_unique<BiquadSection>(e)), filter2(std::make_unique<BiquadSection>(e)),
      input(DspZeroBuffer()), output0(DspScratchBuffer()), output1(DspScratchBuffer()),
      position0(DspZeroBuffer()), position1(DspZeroBuffer()), buffer(std::make_unique<float[]>(8192)) {
    std::fill(buffer.get(), buffer.get() + 8192, 0.0f);
    ring1 = buffer.get();
    ring2 = buffer.get();
}

const float* MovingSourceWaveguide::SetInput(int32_t index, const float* b) {
    return DspObjectSetInputFirst(input, index, b);
}

float* MovingSourceWaveguide::SetOutput(int32_t index, float* b) {
    float* x = b ? b : DspScratchBuffer();
    if (index == 0)
        output0 = x;
    else if (index == 1)
        output1 = x;
    return x;
}

const float* MovingSourceWaveguide::SetControlInput(int32_t index, const float* b) {
    const float* x = b ? b : DspZeroBuffer();
    if (index == 0)
        position0 = x;
    else if (index == 1)
        position1 = x;
    return x;
}

void MovingSourceWaveguide::CopyCoefficients() noexcept {
    filter1->BiquadSectionGetCoefficients(coefficients1);
    filter2->BiquadSectionGetCoefficients(coefficients2);
}

void MovingSourceWaveguide::Prepare() {
    CopyCoefficients();
    ring1 = buffer.get();
    ring2 = buffer.get() + kWaveguideMaxLength;
}

void MovingSourceWaveguide::Reset() noexcept {
    std::fill(buffer.get(), buffer.get() + 2 * kWaveguideMaxLength, 0.0f);
    f1w1 = f1w2 = f2w1 = f2w2 = 0.0f;
    index1 = index2 = 0;
    previousDelay = 0.0f;
}

void MovingSourceWaveguide::MovingSourceWaveguideSetLength(int32_t n) noexcept {
    float r0 = 0.0f, r1 = 0.0f, r2 = 0.0f;
    if (length >= 2) {
        const float span = float(length - 1);
        r0 = centerDelay / span, r1 = float(tap1) / span, r2 = float(tap2) / span;
    }
    length = std::clamp(n, 0, kWaveguideMaxLength);
    ring2 = buffer.get() + length;
    MovingSourceWaveguideSetCenter(r0);
    MovingSourceWaveguideSetTap(0, r1);
    MovingSourceWaveguideSetTap(1, r2);
    Reset();
}

void MovingSourceWaveguide::MovingSourceWaveguideSetCenter(float fraction) noexcept {
    centerDelay = float(length - 1) * fraction;
}

void MovingSourceWaveguide::MovingSourceWaveguideSetTap(int32_t which, float fraction) noexcept {
    int32_t v = int32_t(float(length - 1) * fraction + 0.5f);
    // Taps stay inside the loop whatever fraction is given.
    v = std::clamp(v, 0, std::max(0, length - 1));
    if (which != 1) tap1 = v;
    if (which != 0) tap2 = v;
}

void MovingSourceWaveguide::MovingSourceWaveguideSetFilterFrequency(int32_t which, float hz) noexcept {
    if (which != 1) filter1->BiquadSectionSetFrequency(hz);
    if (which != 0) filter2->BiquadSectionSetFrequency(hz);
    CopyCoefficients();
}

void MovingSourceWaveguide::MovingSourceWaveguideSetFilterGain(int32_t which, float g) noexcept {
    if (which != 1) filter1->FilterSetValueAndUpdate(g);
    if (which != 0) filter2->FilterSetValueAndUpdate(g);
    CopyCoefficients();
}

void MovingSourceWaveguide::MovingSourceWaveguideSetAngle(float degrees) noexcept {
    angleSin = std::sin(degrees * kDegrees);
    angleCos = std::cos(degrees * kDegrees);
}

void MovingSourceWaveguide::MovingSourceWaveguideSetOutputGain(int32_t which, float g) noexcept {
    if (which == 0)
        outputGain0 = g;
    else if (which == 1)
        outputGain1 = g;
}

void MovingSourceWaveguide::Process() noexcept {
    const int32_t L = length;
    if (!buffer || L < 3) return;
    const int32_t n = engine->pieceFrames;
    const float* c1 = coefficients1;
    const float* c2 = coefficients2;
    float* r1 = ring1;
    float* r2 = ring2;
    int32_t i1 = index1, i2 = index2;
    float prev = previousDelay;
    for (int32_t i = 0; i < n; ++i) {
        const float d = std::clamp(position0[i] * depth + centerDelay, 0.0f, float(L - 3));
        const float delta = d - prev;
        prev = d;
        const float p = position1[i] * angleCos + position0[i] * angleSin;
        const float amp = (input[i] + 1e-10f) * (1.0f - p * p * directivity);
        const int32_t whole = int32_t(d);
        MovingWrite(r1, L, Wrap(whole + i1, L), d, 1.0f / (1.0f + delta), amp);
        MovingWrite(r2, L, Wrap(whole + i2 + 1, L), d, 1.0f / (1.0f - delta), amp);
        // Each biquad: b0, b1, b2, a2, a1, c.
        const float x1 = r1[i1];
        const float w1 = x1 - c1[4] * f1w1 - c1[3] * f1w2;
        const float y1 = c1[5] * x1 + c1[0] * w1 + c1[1] * f1w1 + c1[2] * f1w2;
        f1w2 = f1w1, f1w1 = w1;
        const float x2 = r2[i2];
        const float w2 = x2 - c2[4] * f2w1 - c2[3] * f2w2;
        const float y2 = c2[5] * x2 + c2[0] * w2 + c2[1] * f2w1 + c2[2] * f2w2;
        f2w2 = f2w1, f2w1 = w2;
        r2[i2] = y1;
        r1[i1] = y2;
        output0[i] += (r2[Wrap(i2 + tap1, L)] + r1[Wrap(i1 + tap1, L)]) * outputGain0;
        output1[i] += (r2[Wrap(i2 + tap2, L)] + r1[Wrap(i1 + tap2, L)]) * outputGain1;
        i1 = Wrap(i1 + 1, L);
        if (--i2 < 0) i2 = L - 1;
    }
    index1 = i1;
    index2 = i2;
    previousDelay = prev;
}

} // namespace mizar::plugins
