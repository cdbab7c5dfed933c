#pragma once
// One channel's dither noise generator: adds noise to 32-bit left-aligned samples (full scale
// +-2^31) and shapes the quantisation error before they are cut to a shorter word length. Modes 1
// to 3 work in integers for targets of 8 to 24 bits; modes 4 to 6 are float forms for 8-bit output.
// Not thread-safe: one generator serves one channel on one thread.
#include <array>
#include <cstdint>

#include "platform/core/random.h"

namespace mizar::audio::files {

class DitherNoise {
public:
    static constexpr int32_t kMinRate = 44000, kMaxRate = 98000, kHighRateTable = 60000;

    explicit DitherNoise(uint32_t seed);
    virtual ~DitherNoise() = default;

    // 0, or 1 for bits outside 8..24, 2 for a mode outside 1..6, 3 for a rate outside
    // 44,000..98,000. A refused rate still takes effect with the nearest table (the low-rate one
    // below the range, the high-rate one above), so a caller that ignores the answer gets sound
    // settings; refused bits or modes change nothing.
    int Set(int32_t bits, int32_t mode, int32_t rate);
    // Clears the filters and errors and restarts the random sequence at the seed.
    void Reset();
    // count samples stepping by stride (1 mono, 2 for one channel of interleaved stereo); input
    // and output may be the same buffer. No allocation.
    void Process(const int32_t* input, int32_t* output, int32_t count, int32_t stride) noexcept;

    uint32_t seed() const { return seed_; }
    uint32_t mask() const { return mask_; }
    int32_t half_step() const { return half_step_; }
    int32_t mode() const { return mode_; }
    int32_t bits() const { return bits_; }
    uint32_t order() const { return order_; }
    const std::array<int32_t, 9>& coefficients() const { return coefficients_; }

private:
    void load_tables(bool high_rate);
    int32_t next_noise();
    int32_t process_coloured(int32_t s);
    int32_t process_shaped(int32_t s);
    int32_t process_float(int32_t s);
    double float_random();

    uint32_t seed_;
    uint32_t mask_ = ~0u;
    int32_t mode_ = 1;
    int32_t bits_ = 16;
    int32_t half_step_ = 0x8000;
    int32_t shift_ = 16;
    // Mode 1: d0..d4 scaled by 2^29 - 1; modes 2 and 3: c0..c8 scaled by 2^28 - 1.
    std::array<int32_t, 9> coefficients_{};
    uint32_t order_ = 0;
    int32_t error_ = 0;
    std::array<int32_t, 8> history_{};
    uint32_t random_ = 0;
    // Float forms: the low-rate tables as doubles.
    std::array<double, 5> float_coloured_{};
    std::array<double, 9> float_shaped_{};
    uint32_t float_order_ = 0;
    double float_s0_ = 0, float_s1_ = 0, float_error_ = 0;
    std::array<double, 9> float_history_{};
    platform::Random15 float_random_;
};

} // namespace mizar::audio::files
