/*
 * Reduces 32-bit samples to a smaller word length, adding noise and feeding a filtered error back
 * into the next sample. Set picks the word length, the mode and the coefficient table; Process
 * then sends mode 1 to the coloured integer form, modes 2 and 3 to the shaped integer form and
 * modes 4 to 6 to the floating-point forms. The error, history and random state carry over from
 * call to call until Reset, so one object should serve one channel's stream.
 */
#include "audio/files/dither_noise.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace mizar::audio::files {
namespace {

// Fixed-point scales for int32 coefficients. The coloured values stay below 4 and fit with 29
// fraction bits; the shaped ones reach -4.403745, which would overflow there, so they get 28.
constexpr double kColouredScale = double((1 << 29) - 1);
constexpr double kShapedScale = double((1 << 28) - 1);

struct Table {
    // Index of the last filter tap, so the shaping tables hold order + 1 values. The coloured
    // tables use fixed positions instead and leave it 0.
    uint32_t order;
    int count;
    double values[9];
};

// Mode 1's five values, then the error-feedback filters of modes 2 and 3, each for rates below
// 60 kHz and for 60 kHz and above.
constexpr Table kColoured[2] = {{0, 5, {1.564645, 0.7301, -0.411287, -0.25, 0.0233}},
                                {0, 5, {2.234, 0.553, 0.528, -0.273, 0.0233}}};
constexpr Table kTriangular[2] = {{4, 5, {1.45, -1.25, 0.67, -0.2, 0.06}}, {2, 3, {2.065, -1.597, 0.445}}};
constexpr Table kShaped[2] = {
    {8, 9, {2.202739, -3.209792, 3.970114, -4.403745, 3.667517, -2.65633, 1.644083, -0.767123, 0.117737}},
    {4, 5, {2.84847, -3.81317, 2.86369, -1.17808, 0.20538}}};

int32_t saturate(int64_t v) {
    constexpr int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    return int32_t(v < lo ? lo : v > hi ? hi : v);
}

// Wrapping 32-bit arithmetic, as the integer filters keep their state in 32 bits.
int32_t wrap(int64_t v) {
    return int32_t(uint32_t(uint64_t(v)));
}

double clamp8(double v) {
    return v < -128.0 ? -128.0 : v > 127.0 ? 127.0 : v;
}

} // namespace

DitherNoise::DitherNoise(uint32_t seed) : seed_(seed), float_random_(seed) {
    load_tables(false);
    Reset();
}

void DitherNoise::load_tables(bool high_rate) {
    coefficients_.fill(0);
    const Table* t = nullptr;
    double scale = kShapedScale;
    if (mode_ == 1 || mode_ == 4) {
        t = &kColoured[high_rate ? 1 : 0];
        scale = kColouredScale;
    } else if (mode_ == 2 || mode_ == 5) {
        t = &kTriangular[high_rate ? 1 : 0];
    } else {
        t = &kShaped[high_rate ? 1 : 0];
    }
    order_ = t->order;
    for (int i = 0; i < t->count; ++i)
        coefficients_[size_t(i)] = int32_t(t->values[i] * scale);
    // The float forms always take the low-rate tables.
    for (int i = 0; i < 5; ++i)
        float_coloured_[size_t(i)] = kColoured[0].values[i];
    const Table& f = mode_ == 6 ? kShaped[0] : kTriangular[0];
    float_shaped_.fill(0);
    for (int i = 0; i < f.count; ++i)
        float_shaped_[size_t(i)] = f.values[i];
    float_order_ = f.order;
}

int DitherNoise::Set(int32_t bits, int32_t mode, int32_t rate) {
    if (bits < 8 || bits > 24) return 1;
    if (mode < 1 || mode > 6) return 2;
    bits_ = bits;
    mode_ = mode;
    // For 16 bits the mask is 0xFFFF0000, one output step is 65536 and half_step_ is 0x40000000 >>
    // 15 = 32768.
    mask_ = ~0u << (32 - bits);
    half_step_ = 0x40000000 >> (bits - 1);
    shift_ = 32 - bits;
    load_tables(rate >= kHighRateTable);
    // A rate out of range is reported only after the settings have been applied, while codes 1 and
    // 2 leave them unchanged. The filter state isn't cleared here in any case.
    return rate < kMinRate || rate > kMaxRate ? 3 : 0;
}

void DitherNoise::Reset() {
    // Settings and coefficients stay; both generators restart from the seed, so the same input
    // gives the same output again.
    error_ = 0;
    history_.fill(0);
    random_ = seed_;
    float_s0_ = float_s1_ = float_error_ = 0;
    float_history_.fill(0);
    float_random_.seed(seed_);
}

int32_t DitherNoise::next_noise() {
    // The product wraps at 32 bits. The signed shift then leaves noise one output step wide:
    // -32768 to 32767 for 16 bits.
    random_ = random_ * 1664525u + 32767u;
    return int32_t(random_) >> bits_;
}

int32_t DitherNoise::process_coloured(int32_t s) {
    const auto& d = coefficients_;
    int32_t n = next_noise();
    int32_t dn = wrap(int64_t(n) - error_);
    // Adding half a step before masking rounds to nearest: with no noise, 40000 + 32768 = 72768
    // becomes 65536 at 16 bits. Saturating first keeps a loud sample from wrapping to the other
    // sign.
    int32_t out = int32_t(uint32_t(saturate(int64_t(s) + dn + half_step_)) & mask_);
    int32_t x1 = history_[0], x2 = history_[1];
    // Only noise runs through this filter, never the signal or its rounding error.
    int32_t w = wrap(int64_t(dn) + ((int64_t(x1) * d[2]) >> 29) + ((int64_t(x2) * d[3]) >> 29));
    int32_t y = wrap(((int64_t(w) * d[0]) >> 29) + ((int64_t(d[1]) * x1) >> 29));
    history_[1] = x1;
    history_[0] = w;
    // |y| * y fits 63 bits; after the shift the product with d4 can pass 64 bits only for
    // errors far outside any dither level, so it is computed wide.
    int64_t sq = (int64_t(std::llabs(y)) * y) >> shift_;
    __extension__ __int128 curve = (__int128(sq) * coefficients_[4]) >> 29;
    error_ = wrap(int64_t(y) - int64_t(curve));
    return out;
}

int32_t DitherNoise::process_shaped(int32_t s) {
    int32_t x = saturate(int64_t(s) - error_);
    int32_t n1 = next_noise();
    int32_t n2 = next_noise();
    // The sum of two even draws has a triangular spread, two output steps wide.
    int64_t n = int64_t(n1) + n2;
    int32_t y = int32_t(uint32_t(saturate(int64_t(x) + n + half_step_)) & mask_);
    int32_t q0 = wrap(int64_t(y) - x);
    if (order_ > 8) {
        error_ = 0;
    } else {
        int64_t sum = int64_t(coefficients_[0]) * q0;
        for (uint32_t j = 1; j <= order_; ++j)
            sum += int64_t(coefficients_[j]) * history_[j - 1];
        error_ = wrap(sum >> 28);
    }
    // The history moves only after the sum above has used it, as q0 is the newest error and
    // history_[0] the one before.
    for (size_t j = history_.size() - 1; j > 0; --j)
        history_[j] = history_[j - 1];
    history_[0] = q0;
    return y;
}

double DitherNoise::float_random() {
    return float_random_.next() * (1.0 / 32767.0) - 0.5;
}

int32_t DitherNoise::process_float(int32_t s) {
    // One unit is now one step of an 8-bit result, so the float modes give 8 bits whatever word
    // length was set: 0x01800000 is 1.5 and, without noise, rounds to 2.
    double scaled = double(s) * (1.0 / 16777216.0);
    double y;
    if (mode_ == 4) {
        const auto& d = float_coloured_;
        double u = float_random() - float_error_;
        double a = d[3] * float_s1_ + d[2] * float_s0_ + u;
        float_s1_ = float_s0_;
        float_s0_ = a;
        double e = d[1] * float_s1_ + d[0] * a;
        // The correction starts once the error reaches a whole step: 2.5 becomes 2.5 - 2 * 0.0233
        // * 2.5 = 2.3835, while 0.9 stays as it is.
        float_error_ = e - std::fabs(std::trunc(e)) * d[4] * e;
        y = clamp8(std::floor(scaled + u + 0.5));
    } else {
        double v = clamp8(scaled - float_error_);
        double r1 = float_random();
        double r2 = float_random();
        y = clamp8(std::floor(r1 + r2 + v + 0.5));
        double q = y - v;
        double e = float_shaped_[0] * q;
        for (uint32_t j = 1; j <= float_order_; ++j)
            e += float_shaped_[j] * float_history_[j - 1];
        for (size_t j = float_history_.size() - 1; j > 0; --j)
            float_history_[j] = float_history_[j - 1];
        float_history_[0] = q;
        float_error_ = e;
    }
    return int32_t(uint32_t(int32_t(y)) << 24);
}

void DitherNoise::Process(const int32_t* input, int32_t* output, int32_t count, int32_t stride) noexcept {
    if (!input || !output || count <= 0 || stride <= 0) return;
    for (int32_t i = 0; i < count; ++i) {
        // Each sample is read before its slot is written, so input and output may be the same
        // buffer. A stride of 2 handles one channel of interleaved stereo.
        int32_t s = input[int64_t(i) * stride];
        int32_t out = mode_ == 1 ? process_coloured(s) : mode_ <= 3 ? process_shaped(s) : process_float(s);
        output[int64_t(i) * stride] = out;
    }
}

} // namespace mizar::audio::files
