#pragma once
// `v < lo ? lo : v` and `v > hi ? hi : v` as single instructions. On noise a limit is crossed at
// random, and the branches a compiler makes of the plain selects mispredict; a value that is not a
// number stays one, as with the selects.
#include <xmmintrin.h>

namespace mizar::plugins {

inline float SelectAtLeast(float v, float lo) noexcept {
    return _mm_cvtss_f32(_mm_max_ss(_mm_set1_ps(lo), _mm_set1_ps(v)));
}
inline float SelectAtMost(float v, float hi) noexcept {
    return _mm_cvtss_f32(_mm_min_ss(_mm_set1_ps(hi), _mm_set1_ps(v)));
}

} // namespace mizar::plugins
