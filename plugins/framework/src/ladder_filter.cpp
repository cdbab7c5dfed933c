/*
 * Runs a four-stage resonant filter over interleaved audio, one lane at a time or four lanes
 * together in SSE registers. Prepare derives per-object constants and fills coefficient tables
 * shared by all instances, so it must run before processing. ProcessLanes picks the route: the
 * scalar one goes through ProcessLane and Step, the vector one through ProcessFour. Both walk the
 * piece in control blocks, reading the cutoff, resonance and depth controls once per block, and
 * carry the stage memories and last output over to the next call.
 */
#include "plugins/framework/ladder_filter.h"

#include "plugins/framework/dsp_path.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>

namespace mizar::plugins {
namespace {

// Entry i belongs to cutoff position i / 127. The tables hold one sample rate at a time, recorded
// in g_rate, where 0 means they have not been filled.
float g_pole[128];
float g_gain[128];
float g_rate = 0.0f;

// Keeps the four stage memories out of denormal numbers in a silent tail.
constexpr float kDenormalGuard = 1e-10f;

// Expects pos in 0..127, which the callers ensure by clamping; nothing is checked here. The upper
// neighbour stops at 127, so pos = 127 reads the last entry twice instead of running past the
// table.
inline void Interpolate(float pos, float& a, float& h) noexcept {
    const int32_t i = int32_t(pos);
    const float frac = pos - float(i);
    const int32_t j = i < 127 ? i + 1 : 127;
    a = g_pole[i] + (g_pole[j] - g_pole[i]) * frac;
    h = g_gain[i] + (g_gain[j] - g_gain[i]) * frac;
}

inline float PolySine(float t) noexcept {
    const float t2 = t * t;
    return t * (6.2831855f + t2 * (-41.061935f + t2 * 72.49548f));
}

struct LadderState {
    float z[4];
    // Fourth-stage output of the previous sample. Feeding back the old value lets Step compute the
    // loop directly instead of solving for the current output.
    float y4;
};

// One sample through the saturator and the four stages (the model chosen outside the loops).
template <bool Drive>
inline float Step(LadderState& s, const LadderFilter& f, float x, float a, float h, float r) noexcept {
    float in;
    if constexpr (Drive) {
        // In this model the input passes through the saturator together with the feedback, so the
        // drive colours the whole signal.
        const float u = (x - r * (s.y4 - f.inputFeedback * x)) * f.drive;
        const float m = std::fabs(u);
        // A fifth-order series for exp(m), which makes (e - 1) / (e + 1) approximate tanh(m / 2).
        // It works on the magnitude, and the sign is put back afterwards.
        const float e =
            1.0f + m + m * m * 0.5f + m * m * m / 6.0f + m * m * m * m / 24.0f + 0.0083f * m * m * m * m * m;
        const float v = (e - 1.0f) / (e + 1.0f) * f.driveOutputScale;
        in = u < 0.0f ? -v : v;
    } else {
        float v = -r * (s.y4 - f.inputFeedback * x);
        // The clamp has to come before the cubic, which peaks at v = 1 and then turns back: 1 maps
        // to 1, but an unclamped 2 would map to -1. Only the feedback is shaped; x is added
        // unchanged.
        v = v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
        in = v * (1.5f - 0.5f * v * v) + x;
    }
    float out = 0.0f;
    for (int k = 0; k < 4; ++k) {
        // Each stage has a steady-state gain of h * 1.3 / (1 + a). Since h carries the factor 0.77
        // * (1 + a), that is about 1.001 before the small high-frequency reduction, so moving the
        // cutoff barely changes the level of low frequencies.
        const float w = h * in - a * s.z[k];
        const float y = w + 0.3f * s.z[k];
        s.z[k] = w;
        out += f.weight[k] * y;
        in = y;
    }
    s.y4 = in;
    return out;
}

} // namespace

const float* LadderPoleTable() {
    return g_pole;
}
const float* LadderGainTable() {
    return g_gain;
}

float LadderResonanceCeiling(float p) noexcept {
    float comp;
    if (p <= 0.8f)
        comp = 2.0f;
    else if (p <= 0.88f)
        comp = 2.0f - (p - 0.8f) * 15.25f;
    else if (p <= 0.92f)
        comp = 0.78f - (p - 0.88f) * 1.5f;
    else
        comp = 0.72f + (p - 0.92f) * 0.5f;
    return 4.0f * comp;
}

// Unconnected inputs read the shared zero buffer, so processing needs no null tests for them. The
// scratch buffer as output marks the filter as unconnected, and ProcessLanes then skips it.
LadderFilter::LadderFilter(const DspAlgorithm* e)
    : DspObject(e), input(DspZeroBuffer()), output(DspScratchBuffer()), cutoffControl(DspZeroBuffer()),
      resonanceControl(DspZeroBuffer()), modulationInput(DspZeroBuffer()), depthControl(DspZeroBuffer()) {}

const float* LadderFilter::SetInput(int32_t index, const float* buffer) {
    return DspObjectSetInputFirst(input, index, buffer);
}

float* LadderFilter::SetOutput(int32_t index, float* buffer) {
    if (index == 0) output = buffer;
    return buffer;
}

const float* LadderFilter::SetControlInput(int32_t index, const float* buffer) {
    // Null becomes the zero buffer both to keep reads valid and because Modulated compares
    // depthControl with that very pointer. An unknown index stores nothing and hands the argument
    // back.
    const float* b = buffer ? buffer : DspZeroBuffer();
    switch (index) {
    case 0:
        cutoffControl = b;
        break;
    case 1:
        resonanceControl = b;
        break;
    case 2:
        modulationInput = b;
        break;
    case 3:
        depthControl = b;
        break;
    default:
        return buffer;
    }
    return b;
}

void LadderFilter::Prepare() {
    const float rate = engine->sampleRate;
    if (rate == 0.0f) return;
    // These two belong to the object, so they are set before the early return; a second filter at
    // the same rate skips the table work but still needs them.
    cA = 8.826f * engine->sampleRateInv;
    cB = 0.147f * engine->sampleRateInv;
    if (g_rate == rate) return;
    for (int i = 0; i < 128; ++i) {
        // Spaces the entries evenly in pitch over three decades: i = 0 is 20 Hz and i = 127 is
        // 20000 Hz.
        const double hz = 20.0 * std::pow(10.0, i * std::log10(1000.0) / 127.0);
        const double theta = M_PI * hz / rate;
        const double cot = std::cos(theta) / std::sin(theta);
        double a = (1.0 - cot) / (1.0 + cot);
        // a turns positive above a quarter of the sample rate, 12000 Hz at 48000, and only there
        // is it pulled back towards zero.
        if (a > 0.0) a /= 1.0 + hz * cA;
        g_pole[i] = float(a);
        g_gain[i] = float(0.77 * (1.0 + a) / (1.0 + hz * cB));
    }
    g_rate = rate;
}

void LadderFilter::Reset() noexcept {
    std::fill(z, z + 4, 0.0f);
    lastOutput = 0.0f;
}

// Unlike Reset, leaves the stages charged at 0.7, so the filter sounds a decaying transient even
// with silent input.
void LadderFilter::Restart() noexcept {
    std::fill(z, z + 4, 0.7f);
    lastOutput = 0.7f;
}

void LadderFilter::LadderFilterSetMode(float m) noexcept {
    std::fill(weight, weight + 4, 0.0f);
    // The fraction is cut off, so 2.9 selects the third stage. A mode of 4 or more leaves all
    // weights at zero and the output silent.
    const int32_t i = int32_t(m);
    if (i >= 0 && i <= 3) weight[i] = 1.0f;
}

bool LadderFilter::Modulated() const noexcept {
    return modDepth > 0.0f || depthControl != DspZeroBuffer();
}

void LadderFilter::ProcessLane(int32_t stride, int32_t lane) noexcept {
    if (saturationModel == 1)
        ProcessLaneModel<true>(stride, lane);
    else
        ProcessLaneModel<false>(stride, lane);
}

template <bool Drive> void LadderFilter::ProcessLaneModel(int32_t stride, int32_t lane) noexcept {
    const int32_t n_total = engine->pieceFrames;
    const int32_t k = engine->controlBlock;
    const float r_scale = saturationModel == 1 ? 6.0f : 4.0f;
    const bool modulated = Modulated();
    LadderState s{{z[0], z[1], z[2], z[3]}, lastOutput};
    // controlBlock must be positive or start never advances. The last block may be short: 100
    // frames in blocks of 64 run as 64 and 36.
    for (int32_t b = 0, start = 0; start < n_total; ++b, start += k) {
        const int32_t len = std::min(k, n_total - start);
        const int32_t cb = b * stride + lane;
        float r = std::max(0.0f, (resonance + resonanceControl[cb]) * r_scale);
        const float c = cutoffControl[cb];
        if (!modulated) {
            float p = cutoff + c;
            p = p < 0.0f ? 0.0f : (p >= 1.0f ? 0.9999f : p);
            // Applied only in this branch, where one cutoff position holds for the whole block.
            r = std::min(r, LadderResonanceCeiling(p));
            float a, h;
            Interpolate(p * 127.0f, a, h);
            for (int32_t n = 0; n < len; ++n) {
                const int32_t at = (start + n) * stride + lane;
                output[at] = Step<Drive>(s, *this, input[at] + kDenormalGuard, a, h, r);
            }
            continue;
        }
        // The control's influence shrinks as modDepth grows: modDepth 0.25 with a control of -1
        // gives depth 1.0, while at modDepth 1 the control has no effect.
        const float depth = modDepth - (1.0f - modDepth) * depthControl[cb];
        for (int32_t n = 0; n < len; ++n) {
            const int32_t at = (start + n) * stride + lane;
            const float pos = depth * modulationInput[at] + cutoff + c;
            float a, h;
            if (useTables) {
                float q = pos * 127.0f;
                q = q < 0.0f ? 0.0f : (q > 126.99f ? 126.99f : q);
                Interpolate(q, a, h);
            } else {
                const float hz = 20.0f * std::pow(10.0f, 3.0f * pos);
                const float t = hz * engine->sampleRateInv * 0.5f;
                // t is half of hz / rate, so s1 and s2 are the sine and cosine of the angle
                // Prepare calls theta. (s1 - s2) / (s1 + s2) then equals its cotangent formula
                // without a division by the sine.
                const float s1 = PolySine(t), s2 = PolySine(0.25f - t);
                a = (s1 - s2) / (s1 + s2);
                if (a > 0.0f) a /= 1.0f + hz * cA;
                h = 0.77f * (1.0f + a) / (1.0f + hz * cB);
            }
            output[at] = Step<Drive>(s, *this, input[at] + kDenormalGuard, a, h, r);
        }
    }
    std::copy(s.z, s.z + 4, z);
    lastOutput = s.y4;
}

// Reads and writes audio and controls through this object's buffers, while parameters and memories
// come from each lane's own object. lanes must hold four LadderFilter objects, and the modulated
// choice applies to all of them. The cubic saturator and the tables are used here.
void LadderFilter::ProcessFour(DspObject* const* lanes, bool modulated) noexcept {
    LadderFilter* f[4];
    for (int j = 0; j < 4; ++j)
        f[j] = static_cast<LadderFilter*>(lanes[j]);
    const int32_t n_total = engine->pieceFrames;
    const int32_t k = engine->controlBlock;
    alignas(16) float zs[4][4], y4s[4], fb[4], w[4][4];
    for (int j = 0; j < 4; ++j) {
        // Transposes the state so that one register holds the same stage of all four lanes; the
        // loop after processing reverses this.
        for (int s = 0; s < 4; ++s)
            zs[s][j] = f[j]->z[s], w[s][j] = f[j]->weight[s];
        y4s[j] = f[j]->lastOutput;
        fb[j] = f[j]->inputFeedback;
    }
    __m128 z0 = _mm_load_ps(zs[0]), z1 = _mm_load_ps(zs[1]), z2 = _mm_load_ps(zs[2]), z3 = _mm_load_ps(zs[3]);
    __m128 y4 = _mm_load_ps(y4s);
    const __m128 feedback = _mm_load_ps(fb), w0 = _mm_load_ps(w[0]), w1 = _mm_load_ps(w[1]),
                 w2 = _mm_load_ps(w[2]), w3 = _mm_load_ps(w[3]);
    const __m128 one = _mm_set1_ps(1.0f), minus_one = _mm_set1_ps(-1.0f), c15 = _mm_set1_ps(1.5f),
                 c05 = _mm_set1_ps(0.5f), c03 = _mm_set1_ps(0.3f), guard = _mm_set1_ps(kDenormalGuard);
    for (int32_t b = 0, start = 0; start < n_total; ++b, start += k) {
        const int32_t len = std::min(k, n_total - start);
        alignas(16) float rv[4], av[4], hv[4], dv[4], cv[4];
        for (int j = 0; j < 4; ++j) {
            rv[j] = std::max(0.0f, (f[j]->resonance + resonanceControl[b * 4 + j]) * 4.0f);
            cv[j] = f[j]->cutoff + cutoffControl[b * 4 + j];
            dv[j] = f[j]->modDepth - (1.0f - f[j]->modDepth) * depthControl[b * 4 + j];
            if (!modulated) {
                float p = cv[j];
                p = p < 0.0f ? 0.0f : (p >= 1.0f ? 0.9999f : p);
                rv[j] = std::min(rv[j], LadderResonanceCeiling(p));
                Interpolate(p * 127.0f, av[j], hv[j]);
            }
        }
        const __m128 r = _mm_load_ps(rv);
        __m128 a = _mm_load_ps(av), h = _mm_load_ps(hv);
        for (int32_t n = 0; n < len; ++n) {
            const int32_t at = (start + n) * 4;
            // Audio buffers are read unaligned because their alignment is not established here;
            // the aligned loads are for the local alignas(16) arrays.
            const __m128 x = _mm_add_ps(_mm_loadu_ps(input + at), guard);
            if (modulated) {
                // Per-sample table reads stay scalar; the filter arithmetic below is vector.
                alignas(16) float m[4];
                _mm_store_ps(m, _mm_loadu_ps(modulationInput + at));
                for (int j = 0; j < 4; ++j) {
                    float q = (dv[j] * m[j] + cv[j]) * 127.0f;
                    q = q < 0.0f ? 0.0f : (q > 126.99f ? 126.99f : q);
                    Interpolate(q, av[j], hv[j]);
                }
                a = _mm_load_ps(av), h = _mm_load_ps(hv);
            }
            __m128 v = _mm_mul_ps(_mm_sub_ps(_mm_setzero_ps(), r), _mm_sub_ps(y4, _mm_mul_ps(feedback, x)));
            v = _mm_min_ps(_mm_max_ps(v, minus_one), one);
            __m128 in = _mm_add_ps(_mm_mul_ps(v, _mm_sub_ps(c15, _mm_mul_ps(c05, _mm_mul_ps(v, v)))), x);
            __m128 wv, y, out;
            wv = _mm_sub_ps(_mm_mul_ps(h, in), _mm_mul_ps(a, z0));
            y = _mm_add_ps(wv, _mm_mul_ps(c03, z0)), z0 = wv, out = _mm_mul_ps(w0, y), in = y;
            wv = _mm_sub_ps(_mm_mul_ps(h, in), _mm_mul_ps(a, z1));
            y = _mm_add_ps(wv, _mm_mul_ps(c03, z1)), z1 = wv, out = _mm_add_ps(out, _mm_mul_ps(w1, y)),
            in = y;
            wv = _mm_sub_ps(_mm_mul_ps(h, in), _mm_mul_ps(a, z2));
            y = _mm_add_ps(wv, _mm_mul_ps(c03, z2)), z2 = wv, out = _mm_add_ps(out, _mm_mul_ps(w2, y)),
            in = y;
            wv = _mm_sub_ps(_mm_mul_ps(h, in), _mm_mul_ps(a, z3));
            y = _mm_add_ps(wv, _mm_mul_ps(c03, z3)), z3 = wv, out = _mm_add_ps(out, _mm_mul_ps(w3, y));
            y4 = y;
            _mm_storeu_ps(output + at, out);
        }
    }
    _mm_store_ps(zs[0], z0), _mm_store_ps(zs[1], z1), _mm_store_ps(zs[2], z2), _mm_store_ps(zs[3], z3);
    _mm_store_ps(y4s, y4);
    for (int j = 0; j < 4; ++j) {
        for (int s = 0; s < 4; ++s)
            f[j]->z[s] = zs[s][j];
        f[j]->lastOutput = y4s[j];
    }
}

void LadderFilter::LadderFilterProcess4(DspObject* const* lanes) noexcept {
    ProcessFour(lanes, Modulated());
}

void LadderFilter::LadderFilterProcess4Plain(DspObject* const* lanes) noexcept {
    ProcessFour(lanes, false);
}

// With lanes set, lane_or_count is a count and this object serves lane 0; with lanes null, it is
// the index of the single lane to run.
void LadderFilter::ProcessLanes(int32_t stride, int32_t lane_or_count, DspObject* const* lanes) noexcept {
    if (!output || output == DspScratchBuffer()) return;
    if (lanes) {
        const int32_t path = DspPathCurrent();
        if (lane_or_count == 4 && stride == 4 && active) {
            if (path == kDspPathPentium3 || path == kDspPathAthlonXP) return LadderFilterProcess4(lanes);
            if (path == kDspPathPentium4 && !Modulated()) return LadderFilterProcess4Plain(lanes);
        }
        // The other lanes run before this object's active test, so an inactive lane 0 does not
        // silence them.
        for (int32_t j = 1; j < lane_or_count; ++j)
            if (lanes[j]) lanes[j]->ProcessLanes(stride, j, nullptr);
        lane_or_count = 0;
    }
    if (!active) return;
    ProcessLane(stride, lane_or_count);
}

} // namespace mizar::plugins
