/*
 * Computes in-place, unscaled complex FFTs over interleaved real and imaginary floats.
 * ComplexFftInit has to run first: it fills the swap table and, for 1024 points, the twiddle
 * tables that the transforms then only read. Public data pointers are one-based, with the first
 * real part at data[1]. RunScalarTransform and TransformVector work radix-2 with twiddles advanced
 * by recurrence; Transform1024Vector picks the AVX radix-4 path or passes on to Transform1024Sse2,
 * which itself falls back to TransformVector for other sizes.
 */
#include "plugins/framework/complex_fft.h"

#include <array>
#include <cstdint>
#include <cmath>
#include <emmintrin.h>
#include <immintrin.h>
#include <utility>

namespace mizar::plugins {
namespace {

constexpr float kTwoPi = 6.2831855f;

// (a, b) of two complex numbers per vector: a + w b and a - w b.
inline void Butterfly(float* a, float* b, __m128 wre, __m128 wim) noexcept {
    const __m128 va = _mm_loadu_ps(a), vb = _mm_loadu_ps(b);
    // With real and imaginary parts swapped and wim holding (-im, im), the sum below is the
    // complex product: (re wr - im wi, im wr + re wi).
    const __m128 swapped = _mm_shuffle_ps(vb, vb, _MM_SHUFFLE(2, 3, 0, 1));
    const __m128 wb = _mm_add_ps(_mm_mul_ps(vb, wre), _mm_mul_ps(swapped, wim));
    _mm_storeu_ps(a, _mm_add_ps(va, wb));
    _mm_storeu_ps(b, _mm_sub_ps(va, wb));
}

// The first stage: each neighbouring pair (a, b) becomes (a + b, a - b).
inline void FirstStage(float* x, int32_t n) noexcept {
    // The twiddle of this stage is 1, so no multiplication is needed. n must be even, as each step
    // takes two points.
    for (int32_t k = 0; k < n; k += 2) {
        const __m128 v = _mm_loadu_ps(x + 2 * k);
        const __m128 a = _mm_movelh_ps(v, v), b = _mm_movehl_ps(v, v);
        _mm_storeu_ps(x + 2 * k, _mm_movelh_ps(_mm_add_ps(a, b), _mm_sub_ps(a, b)));
    }
}


constexpr int32_t kFixedPoints = 1024;
// Spans of the radix-4 passes after the first (which does spans 1 and 2 with the bit reversal).
constexpr int32_t kRadix4Spans[] = {4, 16, 64, 256};
// A span h has h / 2 pairs of points, hence 2, 8, 32 and 128 pairs: 170 pairs and 2720 floats in
// all. The wide table holds the same number, grouped by four points.
constexpr size_t kRadix4Floats = 16 * (2 + 8 + 32 + 128); // 16 floats per pair of points

// 8-bit reversal of even numbers: where the first pass stores each group of four points.
constexpr std::array<int16_t, 128> kReverse8 = [] {
    std::array<int16_t, 128> t{};
    for (int32_t r = 0; r < 256; r += 2) {
        int32_t v = 0;
        for (int32_t b = 0; b < 8; ++b)
            v |= ((r >> b) & 1) << (7 - b);
        t[size_t(r / 2)] = int16_t(v);
    }
    return t;
}();

inline __m128 Swap(__m128 v) noexcept {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1));
}

// w v for two complex numbers; wims holds (-im, im) per number.
inline __m128 Rotate(__m128 v, __m128 wre, __m128 wims) noexcept {
    return _mm_add_ps(_mm_mul_ps(v, wre), _mm_mul_ps(Swap(v), wims));
}

// Bit reversal fused with spans 1 and 2: four points 256 apart become four neighbours, two groups
// per vector. quarter is the sign mask that turns swap(v) into v times (sign i).
inline void FirstPass1024(const float* x, float* out, __m128 quarter) noexcept {
    for (int32_t r = 0; r < 256; r += 2) {
        // Points r, r + 512, r + 256 and r + 768 are loaded in that order because it is the
        // bit-reversed order inside a group of four.
        const __m128 y0 = _mm_loadu_ps(x + 2 * r), y1 = _mm_loadu_ps(x + 2 * (r + 512));
        const __m128 y2 = _mm_loadu_ps(x + 2 * (r + 256)), y3 = _mm_loadu_ps(x + 2 * (r + 768));
        const __m128 u0 = _mm_add_ps(y0, y1), u1 = _mm_sub_ps(y0, y1);
        const __m128 u2 = _mm_add_ps(y2, y3), u3 = _mm_sub_ps(y2, y3);
        // The second butterfly of span 2 has the twiddle sign i, which needs only a swap and a
        // sign flip instead of a multiplication.
        const __m128 v = _mm_xor_ps(Swap(u3), quarter);
        const __m128 z0 = _mm_add_ps(u0, u2), z2 = _mm_sub_ps(u0, u2);
        const __m128 z1 = _mm_add_ps(u1, v), z3 = _mm_sub_ps(u1, v);
        // A group is 8 floats long. The lower lane (r) goes to the reversed group, the upper lane
        // (r + 1) to 128 groups later, which is the 1024 floats added below.
        float* o = out + 8 * kReverse8[size_t(r / 2)];
        _mm_store_ps(o, _mm_movelh_ps(z0, z1));
        _mm_store_ps(o + 4, _mm_movelh_ps(z2, z3));
        // movehl takes its low half from the second operand, so the arguments are reversed to
        // store z0 before z1.
        _mm_store_ps(o + 1024, _mm_movehl_ps(z1, z0));
        _mm_store_ps(o + 1028, _mm_movehl_ps(z3, z2));
    }
}

// Spans h and 2h at once over blocks of 4h points: 4 points in, 4 out, src and dst may be the same.
template <bool AlignedDst>
inline void Radix4Pass(const float* src, float* dst, int32_t h, const float* tw, __m128 quarter) noexcept {
    auto store = [](float* p, __m128 v) noexcept {
        if constexpr (AlignedDst)
            _mm_store_ps(p, v);
        else
            _mm_storeu_ps(p, v);
    };
    const int32_t h2 = 2 * h;
    for (int32_t b = 0; b < kFixedPoints; b += 4 * h) {
        // Every block of a pass uses the same twiddles, so the pointer starts over for each b.
        const float* t = tw;
        for (int32_t k = b; k < b + h; k += 2, t += 16) {
            const float* s = src + 2 * k;
            const __m128 w1re = _mm_load_ps(t), w1im = _mm_load_ps(t + 4);
            const __m128 w2re = _mm_load_ps(t + 8), w2im = _mm_load_ps(t + 12);
            const __m128 a = _mm_load_ps(s), bb = Rotate(_mm_load_ps(s + h2), w1re, w1im);
            const __m128 c = _mm_load_ps(s + 2 * h2), d = Rotate(_mm_load_ps(s + 3 * h2), w1re, w1im);
            const __m128 a1 = _mm_add_ps(a, bb), b1 = _mm_sub_ps(a, bb);
            const __m128 c1 = _mm_add_ps(c, d), d1 = _mm_sub_ps(c, d);
            const __m128 tc = Rotate(c1, w2re, w2im);
            // The lower half of the span 2h butterfly sits h points further on, where the twiddle
            // is w2 times sign i; the swap and sign mask supply that factor without a second table
            // entry.
            const __m128 td = _mm_xor_ps(Swap(Rotate(d1, w2re, w2im)), quarter);
            float* o = dst + 2 * k;
            store(o, _mm_add_ps(a1, tc));
            store(o + 2 * h2, _mm_sub_ps(a1, tc));
            store(o + h2, _mm_add_ps(b1, td));
            store(o + 3 * h2, _mm_sub_ps(b1, td));
        }
    }
}

// The AVX form of the two passes above, four points per vector; built for AVX alone and chosen
// at run time.
[[gnu::target("avx")]] inline __m256 SwapWide(__m256 v) noexcept {
    // 0xB1 picks elements 1, 0, 3, 2 within each 128-bit half, so real and imaginary parts trade
    // places.
    return _mm256_permute_ps(v, 0xB1);
}
[[gnu::target("avx")]] inline __m256 RotateWide(__m256 v, __m256 wre, __m256 wims) noexcept {
    return _mm256_add_ps(_mm256_mul_ps(v, wre), _mm256_mul_ps(SwapWide(v), wims));
}

[[gnu::target("avx")]] void FirstPass1024Wide(const float* x, float* out, __m256 quarter) noexcept {
    for (int32_t r = 0; r < 256; r += 4) {
        const __m256 y0 = _mm256_loadu_ps(x + 2 * r), y1 = _mm256_loadu_ps(x + 2 * (r + 512));
        const __m256 y2 = _mm256_loadu_ps(x + 2 * (r + 256)), y3 = _mm256_loadu_ps(x + 2 * (r + 768));
        const __m256 u0 = _mm256_add_ps(y0, y1), u1 = _mm256_sub_ps(y0, y1);
        const __m256 u2 = _mm256_add_ps(y2, y3), u3 = _mm256_sub_ps(y2, y3);
        const __m256 v = _mm256_xor_ps(SwapWide(u3), quarter);
        // Viewed as doubles, one complex number is one 64-bit element, so the unpacks below move
        // whole numbers. The casts change no bits.
        const __m256d z0 = _mm256_castps_pd(_mm256_add_ps(u0, u2)), z2 = _mm256_castps_pd(_mm256_sub_ps(u0, u2));
        const __m256d z1 = _mm256_castps_pd(_mm256_add_ps(u1, v)), z3 = _mm256_castps_pd(_mm256_sub_ps(u1, v));
        // Each lane j of z0..z3 is one group of four points: transpose the 4 x 4 complex numbers.
        const __m256d t0 = _mm256_unpacklo_pd(z0, z1), t1 = _mm256_unpackhi_pd(z0, z1);
        const __m256d t2 = _mm256_unpacklo_pd(z2, z3), t3 = _mm256_unpackhi_pd(z2, z3);
        float* o = out + 8 * kReverse8[size_t(r / 2)];
        // Selector 0x20 joins the lower halves and 0x31 the upper ones, giving groups r and r + 1
        // from the first two stores and r + 2 and r + 3 from the last two. Reversing r + 2 adds 64
        // groups, or 512 floats, and r + 3 adds 192 groups, or 1536 floats.
        _mm256_store_ps(o, _mm256_castpd_ps(_mm256_permute2f128_pd(t0, t2, 0x20)));
        _mm256_store_ps(o + 1024, _mm256_castpd_ps(_mm256_permute2f128_pd(t1, t3, 0x20)));
        _mm256_store_ps(o + 512, _mm256_castpd_ps(_mm256_permute2f128_pd(t0, t2, 0x31)));
        _mm256_store_ps(o + 1536, _mm256_castpd_ps(_mm256_permute2f128_pd(t1, t3, 0x31)));
    }
}

[[gnu::target("avx")]] void Radix4PassWide(const float* src, float* dst, int32_t h, const float* tw,
                                           __m256 quarter) noexcept {
    const int32_t h2 = 2 * h;
    for (int32_t b = 0; b < kFixedPoints; b += 4 * h) {
        const float* t = tw;
        for (int32_t k = b; k < b + h; k += 4, t += 32) {
            const float* s = src + 2 * k;
            // These loads are unaligned because the wide table is used from wherever its
            // allocation starts, unlike the SSE table with its aligned start.
            const __m256 w1re = _mm256_loadu_ps(t), w1im = _mm256_loadu_ps(t + 8);
            const __m256 w2re = _mm256_loadu_ps(t + 16), w2im = _mm256_loadu_ps(t + 24);
            const __m256 a = _mm256_load_ps(s), bb = RotateWide(_mm256_load_ps(s + h2), w1re, w1im);
            const __m256 c = _mm256_load_ps(s + 2 * h2), d = RotateWide(_mm256_load_ps(s + 3 * h2), w1re, w1im);
            const __m256 a1 = _mm256_add_ps(a, bb), b1 = _mm256_sub_ps(a, bb);
            const __m256 c1 = _mm256_add_ps(c, d), d1 = _mm256_sub_ps(c, d);
            const __m256 tc = RotateWide(c1, w2re, w2im);
            const __m256 td = _mm256_xor_ps(SwapWide(RotateWide(d1, w2re, w2im)), quarter);
            float* o = dst + 2 * k;
            _mm256_storeu_ps(o, _mm256_add_ps(a1, tc));
            _mm256_storeu_ps(o + 2 * h2, _mm256_sub_ps(a1, tc));
            _mm256_storeu_ps(o + h2, _mm256_add_ps(b1, td));
            _mm256_storeu_ps(o + 3 * h2, _mm256_sub_ps(b1, td));
        }
    }
}

[[gnu::target("avx")]] void Transform1024Wide(float* x, const float* tw, bool negative) noexcept {
    // The first pass and the loads of the later ones use aligned 32-byte accesses, so this
    // alignment is required.
    alignas(32) float scratch[2 * kFixedPoints];
    // The mask flips the real parts for the positive transform and the imaginary parts for the
    // negative one: after a swap, (im, re) must become (-im, re) for i and (im, -re) for -i.
    const __m256i pattern = negative ? _mm256_set_epi32(int(0x80000000), 0, int(0x80000000), 0, int(0x80000000), 0,
                                                        int(0x80000000), 0)
                                     : _mm256_set_epi32(0, int(0x80000000), 0, int(0x80000000), 0, int(0x80000000),
                                                        0, int(0x80000000));
    const __m256 quarter = _mm256_castsi256_ps(pattern);
    FirstPass1024Wide(x, scratch, quarter);
    for (int32_t h : {4, 16, 64}) {
        Radix4PassWide(scratch, scratch, h, tw, quarter);
        // A span takes h / 2 pairs of 16 floats, so the next span's twiddles start 8h floats on:
        // 32 after h = 4, 128 after h = 16.
        tw += 8 * h;
    }
    // The last pass writes to the caller's array; its stores are unaligned because x may start at
    // any float.
    Radix4PassWide(scratch, x, 256, tw, quarter);
    // The callers are SSE code: upper register halves left dirty would slow every SSE
    // instruction after the transform on some processors.
    _mm256_zeroupper();
}

// The processor is asked once and the answer kept for later transforms.
bool HasAvx() noexcept {
    static const bool has = __builtin_cpu_supports("avx");
    return has;
}

} // namespace

// n must be a power of two for the reversal and the halving of spans to hold. Entries of the swap
// table are one-based float positions of real parts; 0 means no swap. With n = 4 only entry 3 is
// set, to 5, so points 1 and 2 trade places. The return value is always 0.
int32_t ComplexFft::ComplexFftInit(int32_t n) {
    pointCount = n;
    bitReverseTable = std::make_unique<int32_t[]>(size_t(2 * n + 1));
    for (int32_t i = 0; i <= 2 * n; ++i)
        bitReverseTable[size_t(i)] = 0;
    int32_t j = 1;
    for (int32_t i = 1; i < 2 * n; i += 2) {
        if (j > i) bitReverseTable[size_t(i)] = j;
        // This adds one to a bit-reversed counter: the carry starts at the highest bit and moves
        // downwards, clearing set bits on its way.
        int32_t m = n;
        while (m >= 2 && j > m) {
            j -= m;
            m /= 2;
        }
        j += m;
    }
    if (n == kFixedPoints) {
        for (int32_t sign = 0; sign < 2; ++sign) {
            auto& table = radix4Twiddles_[sign];
            // Four spare floats leave room for moving the start to a 16-byte boundary, which takes
            // at most three.
            table = std::make_unique<float[]>(kRadix4Floats + 4);
            // 16-byte aligned start for the aligned loads.
            float* t = table.get() + ((4 - (reinterpret_cast<uintptr_t>(table.get()) / 4) % 4) % 4);
            const double s = sign == 0 ? 1.0 : -1.0;
            for (int32_t h : kRadix4Spans) {
                for (int32_t k = 0; k < h; k += 2, t += 16) {
                    for (int32_t lane = 0; lane < 2; ++lane) {
                        // Each angle is computed directly in double precision, so no error builds
                        // up along a span. a1 belongs to span h and a2, half of it, to span 2h;
                        // lane selects one of the two points sharing a vector.
                        const double a1 = M_PI * (k + lane) / h, a2 = 0.5 * a1;
                        const float c1 = float(std::cos(a1)), s1 = float(s * std::sin(a1));
                        const float c2 = float(std::cos(a2)), s2 = float(s * std::sin(a2));
                        // Each cosine is stored twice, for the real and the imaginary part, and
                        // each sine as (-s, s), the form Rotate multiplies the swapped number by.
                        t[2 * lane] = c1, t[2 * lane + 1] = c1;
                        t[4 + 2 * lane] = -s1, t[5 + 2 * lane] = s1;
                        t[8 + 2 * lane] = c2, t[9 + 2 * lane] = c2;
                        t[12 + 2 * lane] = -s2, t[13 + 2 * lane] = s2;
                    }
                }
            }
            auto& wide = radix4WideTwiddles_[sign];
            // The same twiddles laid out for four points per vector, which changes their order in
            // memory and so needs a table of its own. No spare floats are added, as the wide loads
            // accept any start.
            wide = std::make_unique<float[]>(kRadix4Floats);
            float* u = wide.get();
            for (int32_t h : kRadix4Spans) {
                for (int32_t k = 0; k < h; k += 4, u += 32) {
                    for (int32_t lane = 0; lane < 4; ++lane) {
                        const double a1 = M_PI * (k + lane) / h, a2 = 0.5 * a1;
                        const float c1 = float(std::cos(a1)), s1 = float(s * std::sin(a1));
                        const float c2 = float(std::cos(a2)), s2 = float(s * std::sin(a2));
                        u[2 * lane] = c1, u[2 * lane + 1] = c1;
                        u[8 + 2 * lane] = -s1, u[9 + 2 * lane] = s1;
                        u[16 + 2 * lane] = c2, u[17 + 2 * lane] = c2;
                        u[24 + 2 * lane] = -s2, u[25 + 2 * lane] = s2;
                    }
                }
            }
        }
    }
    return 0;
}

void ComplexFft::BitReverse(float* d) const noexcept {
    const int32_t n2 = 2 * pointCount;
    for (int32_t i = 1; i < n2; i += 2) {
        const int32_t j = bitReverseTable[size_t(i)];
        // Entries are set for one side of a pair only, so each pair is exchanged once; a zero
        // entry fails this test and leaves the point in place.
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

// sign is the sign of the exponent. mmax is the span in floats, so the first round, mmax = 2,
// joins neighbouring points, and the span doubles until it covers the data. The outer loop runs
// over twiddles and the inner one over the blocks sharing a twiddle.
void ComplexFft::RunScalarTransform(float* d, int sign) noexcept {
    const int32_t n2 = 2 * pointCount;
    BitReverse(d);
    for (int32_t mmax = 2; n2 > mmax;) {
        const int32_t istep = 2 * mmax;
        const float theta = float(sign) * kTwoPi / float(mmax);
        const float half = std::sin(0.5f * theta);
        // wpr is cos(theta) - 1, written as -2 sin^2(theta / 2) to keep its digits when theta is
        // small and the cosine is close to 1.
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
            // The update of wi needs wr from before this step, so it is saved before being
            // overwritten.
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
    // From here on indices are zero-based: point k has its real part at x[2k].
    float* x = data + 1;
    FirstStage(x, n);
    const float sign = negative ? -1.0f : 1.0f;
    for (int32_t h = 2; h < n; h *= 2) {
        const float theta = sign * kTwoPi / float(2 * h);
        const float half = std::sin(0.5f * theta);
        // One step is the angle pi / h. For h = 2 that is a quarter turn, so c is about 0 and sn
        // about 1 or -1.
        const float c = 1.0f - 2.0f * half * half, sn = std::sin(theta);
        // Twiddles of k and k + 1, both advanced by two angle steps per pair.
        float r0 = 1.0f, i0 = 0.0f, r1 = c, i1 = sn;
        for (int32_t k = 0; k < h; k += 2) {
            // _mm_set_ps lists the highest element first, so the twiddle of k ends up in the lower
            // half and that of k + 1 in the upper.
            const __m128 wre = _mm_set_ps(r1, r1, r0, r0);
            const __m128 wim = _mm_set_ps(i1, -i1, i0, -i0);
            for (int32_t s = 0; s < n; s += 2 * h)
                Butterfly(x + 2 * (s + k), x + 2 * (s + k + h), wre, wim);
            // Going one step on from the twiddle of k + 1 gives that of k + 2, and one more gives
            // k + 3.
            const float nr0 = r1 * c - i1 * sn, ni0 = r1 * sn + i1 * c;
            r1 = nr0 * c - ni0 * sn, i1 = nr0 * sn + ni0 * c;
            r0 = nr0, i0 = ni0;
        }
    }
}

void ComplexFft::Transform1024Vector(float* data, bool negative) const noexcept {
    // The size is tested as well as the table, because initialising again with another size leaves
    // the 1024-point tables in place.
    if (pointCount == kFixedPoints && radix4WideTwiddles_[0] && HasAvx())
        return Transform1024Wide(data + 1, radix4WideTwiddles_[negative ? 1 : 0].get(), negative);
    Transform1024Sse2(data, negative);
}

void ComplexFft::Transform1024Sse2(float* data, bool negative) const noexcept {
    if (pointCount != kFixedPoints || !radix4Twiddles_[0]) return TransformVector(data, negative);
    // The first pass gathers into an aligned scratch copy, the last writes back: no separate
    // bit-reversal sweep and five passes over the data instead of ten.
    alignas(16) float scratch[2 * kFixedPoints];
    float* x = data + 1;
    const __m128 quarter = negative ? _mm_castsi128_ps(_mm_set_epi32(int(0x80000000), 0, int(0x80000000), 0))
                                    : _mm_castsi128_ps(_mm_set_epi32(0, int(0x80000000), 0, int(0x80000000)));
    const float* table = radix4Twiddles_[negative ? 1 : 0].get();
    // This repeats the offset computed in ComplexFftInit for the same allocation; the two must
    // stay equal or the twiddles would be read shifted.
    const float* tw = table + ((4 - (reinterpret_cast<uintptr_t>(table) / 4) % 4) % 4);
    FirstPass1024(x, scratch, quarter);
    for (int32_t h : {4, 16, 64}) {
        Radix4Pass<true>(scratch, scratch, h, tw, quarter);
        tw += 8 * h;
    }
    // x is data + 1, so it is aligned only when data itself lies 4 bytes before a 16-byte
    // boundary; both branches compute the same result.
    if ((reinterpret_cast<uintptr_t>(x) & 15) == 0)
        Radix4Pass<true>(scratch, x, 256, tw, quarter);
    else
        Radix4Pass<false>(scratch, x, 256, tw, quarter);
}

} // namespace mizar::plugins
