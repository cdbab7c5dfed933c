#include "plugins/framework/complex_fft.h"

#include <cmath>
#include <emmintrin.h>
#include <utility>

namespace mizar::plugins {
namespace {

constexpr float kTwoPi = 6.2831855f;

// (a, b) of two complex numbers per vector: a + w b and a - w b.
inline void Butterfly(float* a, float* b, __m128 wre, __m128 wim) noexcept {
    const __m128 va = _mm_loadu_ps(a), vb = _mm_loadu_ps(b);
    const __m128 swapped = _mm_shuffle_ps(vb, vb, _MM_SHUFFLE(2, 3, 0, 1));
    const __m128 wb = _mm_add_ps(_mm_mul_ps(vb, wre), _mm_mul_ps(swapped, wim));
    _mm_storeu_ps(a, _mm_add_ps(va, wb));
    _mm_storeu_ps(b, _mm_sub_ps(va, wb));
}

// The first stage: each neighbouring pair (a, b) becomes (a + b, a - b).
inline void FirstStage(float* x, int32_t n) noexcept {
    for (int32_t k = 0; k < n; k += 2) {
        const __m128 v = _mm_loadu_ps(x + 2 * k);
        const __m128 a = _mm_movelh_ps(v, v), b = _mm_movehl_ps(v, v);
        _mm_storeu_ps(x + 2 * k, _mm_movelh_ps(_mm_add_ps(a, b), _mm_sub_ps(a, b)));
    }
}

} // namespace

int32_t ComplexFft::ComplexFftInit(int32_t n) {
    pointCount = n;
    bitReverseTable = std::make_unique<int32_t[]>(size_t(2 * n + 1));
    for (int32_t i = 0; i <= 2 * n; ++i)
        bitReverseTable[size_t(i)] = 0;
    int32_t j = 1;
    for (int32_t i = 1; i < 2 * n; i += 2) {
        if (j > i) bitReverseTable[size_t(i)] = j;
        int32_t m = n;
        while (m >= 2 && j > m) {
            j -= m;
            m /= 2;
        }
        j += m;
    }
    // Stage twiddles: span h uses angles 2 pi k / (2h), k = 0..h-1, stored as (c, c, c', c') and
    // (-s, s, -s', s') for the pairs k, k+1.
    const size_t floats = n >= 4 ? size_t(2 * n) : 4;
    stageCos_ = std::make_unique<float[]>(floats);
    stageSin_ = std::make_unique<float[]>(floats);
    size_t at = 0;
    for (int32_t h = 2; h < n; h *= 2) {
        for (int32_t k = 0; k < h; ++k) {
            const double angle = M_PI * k / h;
            const float c = float(std::cos(angle)), s = float(std::sin(angle));
            stageCos_[at + 2 * size_t(k)] = c, stageCos_[at + 2 * size_t(k) + 1] = c;
            stageSin_[at + 2 * size_t(k)] = -s, stageSin_[at + 2 * size_t(k) + 1] = s;
        }
        at += 2 * size_t(h);
    }
    return 0;
}

void ComplexFft::BitReverse(float* d) const noexcept {
    const int32_t n2 = 2 * pointCount;
    for (int32_t i = 1; i < n2; i += 2) {
        const int32_t j = bitReverseTable[size_t(i)];
        if (j > i) {
            std::swap(d[i], d[j]);
            std::swap(d[i + 1], d[j + 1]);
        }
    }
}

void ComplexFft::TransformPositive(float* data) noexcept {
    dataPointer = data;
    RunScalarTransform(data, 1);
}

void ComplexFft::TransformNegative(float* data) noexcept {
    dataPointer = data;
    RunScalarTransform(data, -1);
}

void ComplexFft::RunScalarTransform(float* d, int sign) noexcept {
    const int32_t n2 = 2 * pointCount;
    BitReverse(d);
    for (int32_t mmax = 2; n2 > mmax;) {
        const int32_t istep = 2 * mmax;
        const float theta = float(sign) * kTwoPi / float(mmax);
        const float half = std::sin(0.5f * theta);
        const float wpr = -2.0f * half * half, wpi = std::sin(theta);
        // The running twiddle keeps extended precision, as the recurrence was tuned with.
        long double wr = 1.0L, wi = 0.0L;
        for (int32_t m = 1; m < mmax; m += 2) {
            const float fr = float(wr), fi = float(wi);
            for (int32_t i = m; i <= n2; i += istep) {
                const int32_t j = i + mmax;
                const float tr = fr * d[j] - fi * d[j + 1];
                const float ti = fr * d[j + 1] + fi * d[j];
                d[j] = d[i] - tr;
                d[j + 1] = d[i + 1] - ti;
                d[i] += tr;
                d[i + 1] += ti;
            }
            const long double old = wr;
            wr = wr + wr * wpr - wi * wpi;
            wi = wi + wi * wpr + old * wpi;
        }
        mmax = istep;
    }
}

void ComplexFft::TransformVector(float* data, bool negative) const noexcept {
    const int32_t n = pointCount;
    if (n < 2) return;
    BitReverse(data);
    float* x = data + 1;
    FirstStage(x, n);
    const float sign = negative ? -1.0f : 1.0f;
    for (int32_t h = 2; h < n; h *= 2) {
        const float theta = sign * kTwoPi / float(2 * h);
        const float half = std::sin(0.5f * theta);
        const float c = 1.0f - 2.0f * half * half, sn = std::sin(theta);
        // Twiddles of k and k + 1, both advanced by two angle steps per pair.
        float r0 = 1.0f, i0 = 0.0f, r1 = c, i1 = sn;
        for (int32_t k = 0; k < h; k += 2) {
            const __m128 wre = _mm_set_ps(r1, r1, r0, r0);
            const __m128 wim = _mm_set_ps(i1, -i1, i0, -i0);
            for (int32_t s = 0; s < n; s += 2 * h)
                Butterfly(x + 2 * (s + k), x + 2 * (s + k + h), wre, wim);
            const float nr0 = r1 * c - i1 * sn, ni0 = r1 * sn + i1 * c;
            r1 = nr0 * c - ni0 * sn, i1 = nr0 * sn + ni0 * c;
            r0 = nr0, i0 = ni0;
        }
    }
}

void ComplexFft::Transform1024Vector(float* data, bool negative) const noexcept {
    constexpr int32_t n = 1024;
    if (pointCount != n) return TransformVector(data, negative);
    BitReverse(data);
    float* x = data + 1;
    FirstStage(x, n);
    const __m128 flip = negative ? _mm_set1_ps(-1.0f) : _mm_set1_ps(1.0f);
    size_t at = 0;
    for (int32_t h = 2; h < n; h *= 2) {
        const float* cs = stageCos_.get() + at;
        const float* sn = stageSin_.get() + at;
        for (int32_t s = 0; s < n; s += 2 * h) {
            for (int32_t k = 0; k < h; k += 2) {
                const __m128 wre = _mm_loadu_ps(cs + 2 * k);
                const __m128 wim = _mm_mul_ps(_mm_loadu_ps(sn + 2 * k), flip);
                Butterfly(x + 2 * (s + k), x + 2 * (s + k + h), wre, wim);
            }
        }
        at += 2 * size_t(h);
    }
}

} // namespace mizar::plugins
