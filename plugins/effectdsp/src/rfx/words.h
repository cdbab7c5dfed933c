#pragma once
// Word access to the flat records, sample reading and writing for the four forms, and the argument
// clamp shared by the routines of the realtime effects library.
#include "plugins/effectdsp/rfx/library.h"

#include <bit>
#include <cstdint>

namespace mizar::plugins::rfx_detail {

// A record's words hold floats and int32 values; each word is only ever read as the type it was
// written as, through these, so the flat layout needs no casts between pointer types.
inline float LoadF(const uint32_t* w, int32_t i) noexcept {
    return std::bit_cast<float>(w[i]);
}
inline void StoreF(uint32_t* w, int32_t i, float v) noexcept {
    w[i] = std::bit_cast<uint32_t>(v);
}
inline int32_t LoadI(const uint32_t* w, int32_t i) noexcept {
    return int32_t(w[i]);
}
inline void StoreI(uint32_t* w, int32_t i, int32_t v) noexcept {
    w[i] = uint32_t(v);
}

// Limits v to lo..hi; NaN becomes lo, so a bad argument can never become a wild table index.
inline float Clamp(float v, float lo, float hi) noexcept {
    if (!(v >= lo)) return lo;
    return v > hi ? hi : v;
}
inline float AtLeast(float v, float lo) noexcept {
    return v >= lo ? v : lo;
}

inline double ReadSample(const float* p, int32_t i) noexcept {
    return p[i];
}
inline double ReadSample(const int16_t* p, int32_t i) noexcept {
    return p[i];
}
inline void WriteSample(float* p, int32_t i, double v) noexcept {
    p[i] = float(v);
}
inline void WriteSample(int16_t* p, int32_t i, double v) noexcept {
    p[i] = RFXfloatToShort(float(v));
}

// Stands for a null input of the delay and reverb routines: silence, so the lines ring out.
struct Silence {};
inline double ReadSample(const Silence*, int32_t) noexcept {
    return 0.0;
}

} // namespace mizar::plugins::rfx_detail
