/*
 * Reads a ring buffer at a fractional delay: a whole-sample tap gives the coarse position and a
 * first-order allpass interpolator supplies the rest. SplitDelay turns a length into those two
 * parts for SetDelay, which takes effect at once, and for MoveDelay, which fades over a number of
 * reads. Read advances that fade by one step per call, and FinishMove jumps to its end.
 */
#include "plugins/instrumentdsp/clavinet/fractional_delay_line.h"

#include <algorithm>
#include <cmath>

namespace mizar::plugins {

namespace {

int32_t PowerOfTwoAtLeast(int32_t n) noexcept {
    int32_t size = 1;
    // Stopping at 2^30 keeps the shift from overflowing int32_t.
    while (size < n && size < (1 << 30))
        size <<= 1;
    return size;
}

} // namespace

DelaySplit SplitDelay(float d, float max_delay) noexcept {
    if (!(d <= max_delay)) d = max_delay; // also NaN
    if (!(d >= 0.0f)) d = 0.0f;
    int32_t i = int32_t(d);
    float f = d - float(i);
    // Borrowing a whole sample keeps the fraction between 0.1 and 1.1: 5.05 becomes 4 + 1.05, with
    // coefficient -0.05 / 2.05, about -0.024. With no whole sample to borrow the fraction stays
    // small, so a delay of 0 has coefficient 1.
    if (f < 0.1f && i >= 1) f += 1.0f, --i;
    return {i, d, f, (1.0f - f) / (1.0f + f)};
}

FractionalDelayLine::FractionalDelayLine(int32_t n) {
    n = std::max(n, 1);
    size = PowerOfTwoAtLeast(n);
    fullMask = mask = size - 1;
    maxDelay = float(size - 1);
    ring = std::make_unique<float[]>(size_t(size));
    // Has to come before SetDelay, which may read a tap to seed the interpolator.
    Clear();
    SetDelay(float(n - 1));
}

FractionalDelayLine::~FractionalDelayLine() = default;

void FractionalDelayLine::Clear() noexcept {
    std::fill(ring.get(), ring.get() + size, 0.0f);
    writeIndex = 0;
    state = targetState = 0.0f;
    moving = tapMoving = 0;
}

void FractionalDelayLine::LimitSize(int32_t n) noexcept {
    if (n >= size) {
        mask = fullMask;
        return;
    }
    mask = PowerOfTwoAtLeast(std::max(n, 1)) - 1;
    if (writeIndex > mask) Clear();
}

void FractionalDelayLine::PresetStates(float x) noexcept {
    moving = tapMoving = 0;
    const float c = coefficient;
    state = targetState = x * (1.0f - c) * (1.0f - c * c);
}

void FractionalDelayLine::SetDelay(float d) noexcept {
    const DelaySplit s = SplitDelay(d, maxDelay);
    intDelay = targetInt = s.whole;
    totalDelay = targetTotal = s.total;
    fracDelay = targetFrac = s.fraction;
    targetCoefficient = s.coefficient;
    moving = tapMoving = 0;
    if (s.coefficient != coefficient) {
        const float c = s.coefficient;
        coefficient = c;
        // The interpolator's steady state for the sample at the new read point, (1 - c) / (1 - c^2)
        // reduced so that c = 1 (a zero delay) does not divide zero by zero.
        state = Tap(intDelay) / (1.0f + c);
    }
}

void FractionalDelayLine::MoveDelay(float d, int32_t m) noexcept {
    if (m <= 0) return SetDelay(d);
    const DelaySplit s = SplitDelay(d, maxDelay);
    targetInt = s.whole, targetTotal = s.total, targetFrac = s.fraction, targetCoefficient = s.coefficient;
    moving = 1;
    tapMoving = intDelay != targetInt;
    tapWeight = 0.0f;
    tapFadeLeft = int32_t(0.8f * float(m));
    // A fade of no samples (m = 1) switches the read point at the first read.
    tapWeightStep = tapFadeLeft > 0 ? 1.0f / float(tapFadeLeft) : 0.0f;
    coefWeight = 0.0f;
    // The interpolator fade waits for half the move: m = 100 gives 80 reads of tap crossfade, and
    // 50 reads of hold followed by 50 steps of 0.02. For m >= 1 at least one step is left, so the
    // division below is defined.
    holdLeft = int32_t(0.5f * float(m));
    coefFadeLeft = m - holdLeft;
    coefWeightStep = 1.0f / float(coefFadeLeft);
    targetState = state;
}

void FractionalDelayLine::FinishMove() noexcept {
    if (!moving) return;
    state = targetState;
    coefficient = targetCoefficient;
    intDelay = targetInt, totalDelay = targetTotal, fracDelay = targetFrac;
    moving = tapMoving = 0;
}

float FractionalDelayLine::Read() noexcept {
    if (!moving) {
        const float b = Tap(intDelay);
        // The tiny offset keeps the recursive state out of the denormal range when the input is
        // silent.
        const float u = b - coefficient * state + 1e-10f;
        const float y = coefficient * u + state;
        state = u;
        return y;
    }
    float b;
    if (tapMoving && tapFadeLeft > 0) {
        --tapFadeLeft;
        b = (1.0f - tapWeight) * Tap(intDelay) + tapWeight * Tap(targetInt);
        tapWeight += tapWeightStep;
    } else {
        if (tapMoving) tapMoving = 0, intDelay = targetInt;
        b = Tap(intDelay);
    }
    if (holdLeft > 0) {
        --holdLeft;
    } else if (coefFadeLeft > 0) {
        coefWeight += coefWeightStep;
        --coefFadeLeft;
    } else {
        // The tap fade takes at most m reads, so intDelay has already switched when this read,
        // number m + 1, ends the move.
        moving = 0;
        coefficient = targetCoefficient;
        totalDelay = targetTotal, fracDelay = targetFrac;
    }
    const float w = coefWeight, ct = targetCoefficient, cc = coefficient;
    const float ut = b - ct * targetState + 1e-10f;
    const float yt = ct * ut + targetState;
    targetState = ut;
    const float uc = b - cc * state + 1e-10f;
    const float yc = cc * uc + state;
    state = uc;
    return (1.0f - w) * yc + w * yt;
}

void FractionalDelayLine::Inject(const float* e, int32_t n) noexcept {
    for (int32_t i = 0; i < n; ++i) {
        // The burst goes in twice, the second time negated and in reverse around the read point: n
        // = 3 with intDelay 50 adds at taps 1, 2, 3 and subtracts at 51, 50, 49.
        Tap(i + 1) += e[i];
        Tap(intDelay + 1 - i) -= e[i];
    }
}

} // namespace mizar::plugins
