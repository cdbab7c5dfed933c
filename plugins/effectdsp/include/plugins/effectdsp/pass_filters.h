#pragma once
// Steep sections for the equalisers and the filter effects: the second-order shelves with a slope
// control (HighShelf2Kernel, LowShelf2Kernel) and the 6 to 72 dB per octave pass filters
// (HighPassKernel, LowPassKernel), cascades of one to twelve identical first-order sections whose
// corner is corrected so the cascade's -3 dB point stays at the set frequency.
//
// Like the first-order sections they share one coefficient set across channels, replay one glide on
// every channel of a block and serve curve displays from a response cache. Configure and the set
// operations run between blocks; Process on the audio thread, without allocating.
#include "plugins/effectdsp/eq_sections.h"

#include <cstdint>
#include <memory>

namespace mizar::plugins {

constexpr int32_t kPassOrderClamped = 1004;
constexpr int32_t kPassMaxSections = 12;

// The shared body of the two second-order shelves; state and coefficients are doubles so that low
// shelves stay accurate at high rates.
class SecondOrderShelf : public AudioProcessor {
public:
    struct Coefficients {
        double b2 = 0.0, b1 = 0.0, b0 = 0.0, a1 = 0.0, a2 = 0.0;
    };
    struct Glide {
        Coefficients current;
        int32_t count = 0;
    };
    static constexpr int32_t kGlideSamples = 500;

    explicit SecondOrderShelf(bool high_shelf) : highShelf_(high_shelf) {}
    ~SecondOrderShelf() override = default;

    int32_t Configure(int32_t inputs, int32_t outputs);
    int32_t Reset() noexcept;
    // Frequency Hz, gain dB, slope, glide flag (non-zero glides over 500 samples), sample rate:
    // 0 or the code of the last clamped value.
    virtual int32_t SetParams(float frequency, float gain_db, float slope, int32_t glide, float sample_rate);
    int32_t Result() const noexcept { return result; }
    int32_t MagnitudeResponse(const float* in, float* out, const float* table, int32_t n);
    // The value under the root of the slope term, kept positive: a deep cut at a steep slope would
    // otherwise take the root of a negative number or leave the poles undamped.
    static double SlopeTerm(double a, double slope) noexcept;

    int32_t ProcessorProcess(const ChannelBufferRecord* inputs,
                             ChannelBufferRecord* outputs) noexcept override;
    void ProcessChannel(const float* in, int32_t in_stride, float* out, int32_t out_stride, int32_t frames,
                        int32_t spare, int32_t channel) noexcept override;

    std::unique_ptr<double[]> channels; // w1, w2 a channel
    Glide glide;
    Coefficients target;
    Coefficients step;
    Glide replay;
    int32_t result = 0;
    int32_t lastGlideFlag = 0;
    EqResponseCache cache;
    EqRemembered remembered;
    double display[6] = {}; // b2, b1, b0, a2, a1, a0
    bool coefficientsSet = false;

private:
    bool highShelf_;
};

// 1 at DC, A squared towards the Nyquist frequency; gains -30 ... +18 dB.
class HighShelf2Kernel : public SecondOrderShelf {
public:
    HighShelf2Kernel() : SecondOrderShelf(true) {}
};

// A squared at DC, 1 towards the Nyquist frequency; gains -18 ... +18 dB.
class LowShelf2Kernel : public SecondOrderShelf {
public:
    LowShelf2Kernel() : SecondOrderShelf(false) {}
};

// The shared body of the two pass filters.
class PassFilterKernel : public AudioProcessor {
public:
    struct Coefficients {
        float c = 0.0f, b = 0.0f;
    };
    struct Glide {
        Coefficients current;
        int32_t count = 0;
    };

    explicit PassFilterKernel(bool high_pass) : highPass_(high_pass) {}
    ~PassFilterKernel() override = default;

    int32_t Configure(int32_t inputs, int32_t outputs);
    int32_t Reset() noexcept;
    // Frequency Hz, order (sections, truncated), glide time ms, sample rate: 0 or the code of the
    // last clamped value. At block position 0 the change applies at once.
    virtual int32_t SetParams(float frequency, float order, float glide_ms, float sample_rate);
    int32_t Result() const noexcept { return result; }
    int32_t MagnitudeResponse(const float* in, float* out, const float* table, int32_t n);
    // The corner of one section that puts the -3 dB point of `sections` of them at `frequency`.
    double SectionCorner(double frequency, int32_t sections, double sample_rate) const noexcept;

    int32_t ProcessorProcess(const ChannelBufferRecord* inputs,
                             ChannelBufferRecord* outputs) noexcept override;
    void ProcessChannel(const float* in, int32_t in_stride, float* out, int32_t out_stride, int32_t frames,
                        int32_t spare, int32_t channel) noexcept override;
    // Both channels in one pass (the cascade's latency hides behind the other channel); each gives
    // exactly what ProcessChannel gives it.
    void ProcessStereoBuffers(const float* l, int32_t ls, const float* r, int32_t rs, float* lo, int32_t los,
                              float* ro, int32_t ros, int32_t frames, int32_t spare) noexcept override;

    std::unique_ptr<float[]> channels; // kPassMaxSections memories a channel
    Glide glide;
    Coefficients target;
    float glideCoefficient = 0.0f;
    Glide replay;
    int32_t sections = 1;
    int32_t result = 0;
    EqResponseCache cache;
    EqRemembered remembered;
    Coefficients display;
    bool coefficientsSet = false;

private:
    bool highPass_;
};

class HighPassKernel : public PassFilterKernel {
public:
    HighPassKernel() : PassFilterKernel(true) {}
};

class LowPassKernel : public PassFilterKernel {
public:
    LowPassKernel() : PassFilterKernel(false) {}
};

} // namespace mizar::plugins
