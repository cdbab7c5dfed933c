#pragma once
// The loop delay of a plucked string: a power-of-two ring read at a fractional delay through a
// first-order allpass interpolator, with click-free moves that crossfade the integer read point
// and then the interpolators.
//
// Construction allocates the ring; everything else runs on the audio thread and never allocates.
#include <cstdint>
#include <memory>

namespace mizar::plugins {

// A delay split into an integer read offset and a fraction in 0.1..1.1, with its allpass coefficient.
struct DelaySplit {
    int32_t whole;
    float total, fraction, coefficient;
};
DelaySplit SplitDelay(float d, float max_delay) noexcept;

class FractionalDelayLine {
public:
    // n samples at least (1 or more); the ring is the next power of two, the delay n - 1.
    explicit FractionalDelayLine(int32_t n);
    virtual ~FractionalDelayLine();
    FractionalDelayLine(const FractionalDelayLine&) = delete;
    FractionalDelayLine& operator=(const FractionalDelayLine&) = delete;

    virtual void Clear() noexcept;
    virtual void SetMinimumDelay() noexcept { SetDelay(1.0f); }
    // Restricts the ring in use to n samples rounded up to a power of two (all of it when n >= size).
    virtual void LimitSize(int32_t n) noexcept;
    // Ends any move; both interpolator states take the steady state of a constant input x.
    virtual void PresetStates(float x) noexcept;
    virtual float Tick(float x) noexcept {
        const float y = Read();
        Write(x);
        return y;
    }
    // Adds e[0..n) near the write point and, negated and reversed, at the read point.
    virtual void Inject(const float* e, int32_t n) noexcept;

    // The sample written k samples ago (Tap(0) the oldest, the next one overwritten).
    float& Tap(int32_t k) noexcept { return ring[size_t((writeIndex + k) & mask)]; }
    float Read() noexcept;
    void Write(float x) noexcept {
        ring[size_t(writeIndex)] = x;
        writeIndex = (writeIndex - 1) & mask;
    }
    void SetDelay(float d) noexcept;
    // Moves to delay d over the next m samples (m <= 0: at once).
    void MoveDelay(float d, int32_t m) noexcept;
    void FinishMove() noexcept;

    int32_t size = 1;
    float maxDelay = 0.0f;
    int32_t fullMask = 0;
    int32_t writeIndex = 0;
    int32_t mask = 0;
    int32_t intDelay = 0;
    float totalDelay = 0.0f, fracDelay = 0.0f;
    std::unique_ptr<float[]> ring;
    float state = 0.0f;
    float coefficient = 0.0f;
    int32_t targetInt = 0;
    float targetTotal = 0.0f, targetFrac = 0.0f;
    float targetState = 0.0f;
    float targetCoefficient = 0.0f;
    float tapWeight = 0.0f, coefWeight = 0.0f;
    float tapWeightStep = 0.0f, coefWeightStep = 0.0f;
    int32_t tapFadeLeft = 0, coefFadeLeft = 0, holdLeft = 0;
    uint8_t moving = 0, tapMoving = 0;
};

} // namespace mizar::plugins
