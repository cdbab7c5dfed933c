#include "plugins/instrumentdsp/polysynth/sync_master_oscillator.h"

#include "plugins/framework/dsp_path.h"

#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <mutex>

namespace mizar::plugins {
namespace {

constexpr int32_t kNearest = int32_t(SyncWaveMode::SineNearest);
constexpr int32_t kInterpolated = int32_t(SyncWaveMode::SineInterpolated);
constexpr int32_t kPolynomial = int32_t(SyncWaveMode::SinePolynomial);
constexpr float kTwo32 = 4294967296.0f;
constexpr float kFracScale = 1.0f / 4194304.0f; // 2^-22
constexpr float kC1 = 3.14159265358979f;
constexpr float kC3 = -5.1327419f;
constexpr float kC5 = 2.2654839f;

// The table lives as long as some prepared oscillator holds it. Holders take and drop it under this
// lock, outside block processing, so engines on different threads can build and free voices.
std::mutex g_tableLock;
std::weak_ptr<const float[]> g_table;

std::shared_ptr<const float[]> HoldSineTable() {
    std::lock_guard<std::mutex> lock(g_tableLock);
    if (auto held = g_table.lock()) return held;
    std::shared_ptr<float[]> t(new float[kSyncSineSize]);
    for (int32_t i = 0; i < kSyncSineSize; ++i)
        t[i] = float(std::sin(double(i) * 6.283185307179586 / double(kSyncSineSize)));
    std::shared_ptr<const float[]> held = t;
    g_table = held;
    return held;
}

bool IsScratch(const float* p) {
    return p == nullptr || p == DspScratchBuffer();
}

inline int32_t IncrementToPhaseStep(float f) {
    return FloatToIntSaturate(f * kTwo32);
}

inline float Polynomial(float t) {
    const float t2 = t * t;
    return ((kC5 * t2 + kC3) * t2 + kC1) * t;
}

} // namespace

bool SyncSineTableIsPresent() {
    std::lock_guard<std::mutex> lock(g_tableLock);
    return !g_table.expired();
}

SyncMasterOscillator::SyncMasterOscillator(const DspAlgorithm* e) : PitchedOscillator(e) {}

SyncMasterOscillator::~SyncMasterOscillator() {
    std::lock_guard<std::mutex> lock(g_tableLock);
    table_.reset();
}

void SyncMasterOscillator::Prepare() {
    SetIncrementScale(1.0f);
    if (!table_) table_ = HoldSineTable();
}

void SyncMasterOscillator::SetWaveMode(int32_t mode) noexcept {
    if (mode >= 0 && mode < 3) waveMode = mode;
}

void SyncMasterOscillator::SetPhase(float p) noexcept {
    if (p < 0.25f) {
        triangle = 2.0f * p;
        direction = 1.0f;
    } else if (p < 0.75f) {
        triangle = 1.0f - 2.0f * p;
        direction = -1.0f;
    } else {
        triangle = 2.0f * p - 2.0f;
        direction = 1.0f;
    }
    const float arg = p * kTwo32 - 2147483648.0f;
    phase = FloatToIntSaturate(arg);
}

void SyncMasterOscillator::Restart() noexcept {
    const float s = startPhase;
    if (s >= 0.0f)
        SetPhase(s);
    else if (s < -1.0f)
        SetPhase(0.25f);
}

void SyncMasterOscillator::RenderLane(int32_t stride, int32_t lane) noexcept {
    if (!active || IsScratch(output)) return;
    if (ownIncrements) {
        if (stride == 1 && lane == 0)
            ComputeIncrements();
        else
            ComputeIncrementsLanes(stride, lane, nullptr);
    }
    int32_t n = engine->pieceFrames;
    if (n > engine->maxFrames) n = engine->maxFrames;
    float* sync = syncOutput;
    if (sync)
        for (int32_t j = 0; j < n; ++j)
            sync[j * stride + lane] = 0.0f;
    if (!table_) return;
    const float* table = table_.get();
    const int32_t m = engine->controlBlock;
    float* out = output;
    const float* incs = incrementBuffer;
    if (waveMode == kNearest || waveMode == kInterpolated) {
        int32_t p = phase;
        const bool interpolate = waveMode == kInterpolated;
        for (int32_t k = 0, j = 0; j < n; ++k) {
            const int32_t end = j + m < n ? j + m : n;
            const int32_t inc = IncrementToPhaseStep(incs[k * stride + lane]);
            for (; j < end; ++j) {
                const int32_t next = int32_t(uint32_t(p) + uint32_t(inc));
                if (sync && inc > 0 && next < p)
                    sync[j * stride + lane] = float(next + 2147483647) / float(inc) + 1.0f;
                p = next;
                const int32_t i = (p >> 22) + 512;
                if (interpolate) {
                    const float t = float(p & 0x3FFFFF) * kFracScale;
                    out[j * stride + lane] = (1.0f - t) * table[i] + t * table[(i + 1) & 1023];
                } else {
                    out[j * stride + lane] = table[i];
                }
            }
        }
        phase = p;
    } else if (waveMode == kPolynomial) {
        float tri = triangle, dir = direction;
        for (int32_t k = 0, j = 0; j < n; ++k) {
            const int32_t end = j + m < n ? j + m : n;
            float step = 2.0f * dir * incs[k * stride + lane];
            for (; j < end; ++j) {
                const float previous = tri;
                tri += step;
                if (tri * dir >= 0.5f) {
                    tri = dir - tri;
                    step = -step;
                    dir = -dir;
                }
                out[j * stride + lane] = Polynomial(tri);
                if (sync && tri > 0.0f && previous <= 0.0f) sync[j * stride + lane] = tri / step + 1.0f;
            }
        }
        triangle = tri;
        direction = dir;
    }
}

void SyncMasterOscillator::Process() noexcept {
    RenderLane(1, 0);
}

void SyncMasterOscillator::ProcessLanes(int32_t stride, int32_t lane_or_count,
                                        DspObject* const* lanes) noexcept {
    if (lanes && lane_or_count == 4 && stride == 4 && DspPathUsesVectorForm()) {
        if (!active || IsScratch(output)) return;
        if (ownIncrements) ComputeIncrementsLanes(4, 4, lanes);
        SyncMasterOscillator* group[4];
        for (int l = 0; l < 4; ++l)
            group[l] = static_cast<SyncMasterOscillator*>(lanes[l]);
        group[0] = this;
        RenderFourLanes(group);
        return;
    }
    if (!active) return;
    if (!lanes) return RenderLane(stride, lane_or_count);
    int32_t n = engine->pieceFrames;
    if (n > engine->maxFrames) n = engine->maxFrames;
    if (syncOutput) std::memset(syncOutput, 0, size_t(stride) * size_t(n) * sizeof(float));
    for (int32_t j = 1; j < lane_or_count; ++j)
        if (lanes[j]) lanes[j]->ProcessLanes(stride, j, nullptr);
    RenderLane(stride, 0);
}

namespace {

inline __m128 SelectPs(__m128 mask, __m128 a, __m128 b) {
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

} // namespace

void SyncMasterOscillator::RenderFourLanes(SyncMasterOscillator* const* g) noexcept {
    int32_t n = engine->pieceFrames;
    if (n > engine->maxFrames) n = engine->maxFrames;
    float* sync = syncOutput;
    if (sync) std::memset(sync, 0, size_t(n) * 4 * sizeof(float));
    if (!table_) return;
    const float* table = table_.get();
    const int32_t m = engine->controlBlock;
    float* out = output;
    const float* incs = incrementBuffer;
    alignas(16) int32_t ph[4];
    alignas(16) float tri[4], dir[4];
    for (int l = 0; l < 4; ++l) {
        ph[l] = g[l]->phase;
        tri[l] = g[l]->triangle;
        dir[l] = g[l]->direction;
    }
    if (waveMode == kNearest || waveMode == kInterpolated) {
        const bool interpolate = waveMode == kInterpolated;
        __m128i p = _mm_load_si128(reinterpret_cast<const __m128i*>(ph));
        const __m128 top = _mm_set1_ps(2147483648.0f);
        const __m128i maxInt = _mm_set1_epi32(INT32_MAX);
        const __m128i bias = _mm_set1_epi32(2147483647);
        const __m128i fracMask = _mm_set1_epi32(0x3FFFFF);
        const __m128i half = _mm_set1_epi32(512);
        const __m128 one = _mm_set1_ps(1.0f);
        for (int32_t k = 0, j = 0; j < n; ++k) {
            const int32_t end = j + m < n ? j + m : n;
            // The one-voice conversion: truncation, saturating at 2^31 - 1.
            const __m128 x = _mm_mul_ps(_mm_loadu_ps(incs + 4 * k), _mm_set1_ps(kTwo32));
            const __m128i big = _mm_castps_si128(_mm_cmpge_ps(x, top));
            const __m128i inc =
                _mm_or_si128(_mm_and_si128(big, maxInt), _mm_andnot_si128(big, _mm_cvttps_epi32(x)));
            const __m128 incf = _mm_cvtepi32_ps(inc);
            const __m128i positive = _mm_cmpgt_epi32(inc, _mm_setzero_si128());
            for (; j < end; ++j) {
                const __m128i next = _mm_add_epi32(p, inc);
                if (sync) {
                    const __m128 wrapped =
                        _mm_castsi128_ps(_mm_and_si128(positive, _mm_cmpgt_epi32(p, next)));
                    if (_mm_movemask_ps(wrapped)) {
                        const __m128 v =
                            _mm_add_ps(_mm_div_ps(_mm_cvtepi32_ps(_mm_add_epi32(next, bias)), incf), one);
                        _mm_storeu_ps(sync + 4 * j, _mm_and_ps(wrapped, v));
                    }
                }
                p = next;
                alignas(16) int32_t idx[4];
                _mm_store_si128(reinterpret_cast<__m128i*>(idx), _mm_add_epi32(_mm_srai_epi32(p, 22), half));
                const __m128 a = _mm_set_ps(table[idx[3]], table[idx[2]], table[idx[1]], table[idx[0]]);
                if (interpolate) {
                    const __m128 b = _mm_set_ps(table[(idx[3] + 1) & 1023], table[(idx[2] + 1) & 1023],
                                                table[(idx[1] + 1) & 1023], table[(idx[0] + 1) & 1023]);
                    const __m128 t =
                        _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(p, fracMask)), _mm_set1_ps(kFracScale));
                    _mm_storeu_ps(out + 4 * j,
                                  _mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, t), a), _mm_mul_ps(t, b)));
                } else {
                    _mm_storeu_ps(out + 4 * j, a);
                }
            }
        }
        _mm_store_si128(reinterpret_cast<__m128i*>(ph), p);
    } else if (waveMode == kPolynomial) {
        __m128 t = _mm_load_ps(tri), d = _mm_load_ps(dir);
        const __m128 halfF = _mm_set1_ps(0.5f), zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
        const __m128 c1 = _mm_set1_ps(kC1), c3 = _mm_set1_ps(kC3), c5 = _mm_set1_ps(kC5);
        for (int32_t k = 0, j = 0; j < n; ++k) {
            const int32_t end = j + m < n ? j + m : n;
            __m128 step = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(2.0f), d), _mm_loadu_ps(incs + 4 * k));
            for (; j < end; ++j) {
                const __m128 previous = t;
                t = _mm_add_ps(t, step);
                const __m128 reflect = _mm_cmpge_ps(_mm_mul_ps(t, d), halfF);
                t = SelectPs(reflect, _mm_sub_ps(d, t), t);
                step = SelectPs(reflect, _mm_sub_ps(zero, step), step);
                d = SelectPs(reflect, _mm_sub_ps(zero, d), d);
                const __m128 t2 = _mm_mul_ps(t, t);
                const __m128 y =
                    _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(c5, t2), c3), t2), c1), t);
                _mm_storeu_ps(out + 4 * j, y);
                if (sync) {
                    const __m128 up = _mm_and_ps(_mm_cmpgt_ps(t, zero), _mm_cmple_ps(previous, zero));
                    if (_mm_movemask_ps(up))
                        _mm_storeu_ps(sync + 4 * j, _mm_and_ps(up, _mm_add_ps(_mm_div_ps(t, step), one)));
                }
            }
        }
        _mm_store_ps(tri, t);
        _mm_store_ps(dir, d);
    }
    for (int l = 0; l < 4; ++l) {
        g[l]->phase = ph[l];
        g[l]->triangle = tri[l];
        g[l]->direction = dir[l];
    }
}

} // namespace mizar::plugins
