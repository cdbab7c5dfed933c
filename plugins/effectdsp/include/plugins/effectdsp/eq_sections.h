#pragma once
// The single-band sections the equalisers are built from: a first-order low shelf
// (ShelvingEqKernel), a first-order high shelf (EqSectionKernel) and a second-order peak (EqKernel).
// All channels share one coefficient set, each channel has its own memory. Parameter changes can
// glide; every channel of a block replays the same glide. MagnitudeResponse serves curve displays
// from a cache that a changed parameter invalidates.
//
// Configure, the set operations and MagnitudeResponse run between blocks or on the GUI thread's
// copy of a kernel; Process runs on the audio thread and never allocates.
#include "plugins/effectdsp/kernel.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace mizar::plugins {

constexpr int32_t kEqGainClamped = 1001;
constexpr int32_t kEqQClamped = 1002;
constexpr int32_t kEqFrequencyClamped = 1003;
constexpr int32_t kEqRateClamped = 1005;
constexpr int32_t kEqCountMismatch = 1001; // MagnitudeResponse with another count than the first
constexpr int32_t kEqNoCache = 1;          // MagnitudeResponse could not allocate its cache

// The magnitudes at the caller's frequencies, computed once per coefficient change. The table holds
// sin w, cos w, sin 2w, cos 2w for n frequencies, n entries each.
struct EqResponseCache {
    // Multiplies in[] by the magnitudes into out[] (they may be the same array). Without
    // coefficients it copies. `magnitude(i)` rebuilds entry i when the cache is stale.
    int32_t Respond(const float* in, float* out, int32_t n, bool coefficients_set,
                    const std::function<float(int32_t)>& magnitude);

    std::unique_ptr<float[]> values;
    int32_t length = 0;
    bool valid = false;
};

// The values a set operation last received, compared before anything is recomputed. Configure
// forgets them, so the first set after it always takes effect.
struct EqRemembered {
    bool Same(float a, float b, float c, float d, float e = 0.0f) const noexcept;
    void Store(float a, float b, float c, float d, float e = 0.0f) noexcept;
    void Forget() noexcept { valid = false; }

    float values[5] = {};
    bool valid = false;
};

// The shared body of the two first-order shelves.
class FirstOrderEqSection : public AudioProcessor {
public:
    struct Coefficients {
        float g = 0.0f, b = 0.0f;
    };
    struct Glide {
        Coefficients current;
        int32_t count = 0; // samples of glide still to run
    };

    explicit FirstOrderEqSection(bool high_shelf) : highShelf_(high_shelf) {}
    ~FirstOrderEqSection() override = default;

    int32_t Configure(int32_t inputs, int32_t outputs);
    int32_t Reset() noexcept;
    // Frequency Hz, gain dB, glide flag (non-zero glides), sample rate: 0 or the clamp code.
    virtual int32_t SetParams(float frequency, float gain_db, int32_t glide, float sample_rate);
    int32_t Result() const noexcept { return result; }
    int32_t MagnitudeResponse(const float* in, float* out, const float* table, int32_t n);

    int32_t ProcessorProcess(const ChannelBufferRecord* inputs,
                             ChannelBufferRecord* outputs) noexcept override;
    void ProcessChannel(const float* in, int32_t in_stride, float* out, int32_t out_stride, int32_t frames,
                        int32_t spare, int32_t channel) noexcept override;

    std::unique_ptr<float[]> channels; // two floats a channel: the memory z and a spare
    Glide glide;
    Coefficients target;
    float glideCoefficient = 0.0f;
    Glide replay;
    int32_t result = 0;
    int32_t lastGlideFlag = 0;
    EqResponseCache cache;
    EqRemembered remembered;
    Coefficients display;
    bool coefficientsSet = false;

private:
    bool highShelf_;
};

// First-order low shelf: gain A at DC, 1 at the Nyquist frequency.
class ShelvingEqKernel : public FirstOrderEqSection {
public:
    ShelvingEqKernel() : FirstOrderEqSection(false) {}
};

// First-order high shelf: 1 at DC, gain A at the Nyquist frequency.
class EqSectionKernel : public FirstOrderEqSection {
public:
    EqSectionKernel() : FirstOrderEqSection(true) {}
};

// Second-order peak: gain A at the centre, 1 at DC and Nyquist; a cut mirrors the same boost.
class EqKernel : public AudioProcessor {
public:
    struct Coefficients {
        float g = 0.0f, b1 = 0.0f, b2 = 0.0f;
    };
    struct Glide {
        Coefficients current;
        int32_t count = 0;
    };
    static constexpr int32_t kGlideSamples = 256;

    EqKernel() = default;
    ~EqKernel() override = default;

    int32_t Configure(int32_t inputs, int32_t outputs);
    int32_t Reset() noexcept;
    // Frequency Hz, gain dB, Q, sample rate, glide flag: 0 or the clamp code.
    virtual int32_t SetBand(float frequency, float gain_db, float q, float sample_rate, int32_t glide);
    int32_t Result() const noexcept { return result; }
    int32_t MagnitudeResponse(const float* in, float* out, const float* table, int32_t n);

    int32_t ProcessorProcess(const ChannelBufferRecord* inputs,
                             ChannelBufferRecord* outputs) noexcept override;
    void ProcessChannel(const float* in, int32_t in_stride, float* out, int32_t out_stride, int32_t frames,
                        int32_t spare, int32_t channel) noexcept override;

    std::unique_ptr<float[]> channels; // w1, w2 a channel
    Glide glide;
    Coefficients target;
    Coefficients step;
    Glide replay;
    int32_t result = 0;
    EqResponseCache cache;
    EqRemembered remembered;
    Coefficients display;
    bool coefficientsSet = false;
};

} // namespace mizar::plugins
