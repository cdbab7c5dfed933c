/*
 * Renders a synth filter section: three sources are mixed into a buffer S, S goes through two
 * filters with optional drive, and the result is added with a direct input to two panned outputs.
 * The setters store parameters, and UpdateRouting turns filter structure and blend into a numbered
 * case that ExecuteRouting later plays back. Process and ProcessLanes lead to RenderLane for one
 * lane or to RenderFourLanes for four interleaved lanes in SSE; both run the same three stages, so
 * a change to one belongs in the other. StartNote resets the ramps that otherwise carry over from
 * render to render.
 */
#include "plugins/instrumentdsp/polysynth/filter_section.h"

#include "plugins/framework/dsp_path.h"

#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace mizar::plugins {
namespace {

// Added to signals and gains so that silence settles near 1e-10 instead of decaying into the
// denormal range, where float arithmetic can become very slow.
constexpr float kEps = 1.0e-10f;

// Clips gain * s to -1..1, then bends it with a cubic whose slope reaches 0 at both limits, so the
// curve meets the clipped part without a corner. With gain 0.5 and s = 1, y is 0.5 and the result
// 0.5 * (1.5 - 0.125) = 0.6875.
inline float DriveCurve(float s, float gain) {
    float y = gain * s;
    y = y < -1.0f ? -1.0f : (y > 1.0f ? 1.0f : y);
    return y * (1.5f - 0.5f * y * y);
}

// Must keep the same shape as DriveCurve, because ProcessLanes may render the same voice through
// either form.
inline __m128 DriveCurve4(__m128 s, __m128 gain) {
    __m128 y = _mm_mul_ps(gain, s);
    y = _mm_min_ps(_mm_max_ps(y, _mm_set1_ps(-1.0f)), _mm_set1_ps(1.0f));
    return _mm_mul_ps(y, _mm_sub_ps(_mm_set1_ps(1.5f), _mm_mul_ps(_mm_set1_ps(0.5f), _mm_mul_ps(y, y))));
}

// Picks a where the mask is set and b elsewhere, bit by bit, so each mask lane has to be all ones
// or all zeros.
inline __m128 Select(__m128 mask, __m128 a, __m128 b) {
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// Where one render works: one lane at a stride, or four interleaved lanes (stride 4, contiguous).
struct View {
    int32_t stride;
    // Frame j of a lane sits at j * stride + lane: with stride 4 and lane 2, frame 3 is element
    // 14. The four-lane form ignores this field and takes elements 4 * j to 4 * j + 3.
    int32_t lane;
    bool four;
    int32_t n;
    // Frames covered by one control value. Control buffers are interleaved like audio, but indexed
    // by control block instead of by frame.
    int32_t period;
};

// The last control block may be short: with n = 20 and period = 8 the blocks end at 8, 16 and 20.
inline int32_t BlockEnd(const View& v, int32_t start) {
    return start + v.period < v.n ? start + v.period : v.n;
}

// S = D(S).
void DriveStage(const View& v, float* s, float gain) {
    if (v.four) {
        const __m128 g = _mm_set1_ps(gain);
        for (int32_t j = 0; j < v.n; ++j)
            _mm_storeu_ps(s + 4 * j, DriveCurve4(_mm_loadu_ps(s + 4 * j), g));
        return;
    }
    for (int32_t j = 0; j < v.n; ++j) {
        float& x = s[j * v.stride + v.lane];
        x = DriveCurve(x, gain);
    }
}

// S = a S + b T + e.
void Combine(const View& v, float* s, float a, const float* t, float b, float e) {
    if (v.four) {
        const __m128 va = _mm_set1_ps(a), vb = _mm_set1_ps(b), ve = _mm_set1_ps(e);
        for (int32_t j = 0; j < v.n; ++j) {
            const __m128 x =
                _mm_add_ps(_mm_mul_ps(va, _mm_loadu_ps(s + 4 * j)), _mm_mul_ps(vb, _mm_loadu_ps(t + 4 * j)));
            _mm_storeu_ps(s + 4 * j, _mm_add_ps(x, ve));
        }
        return;
    }
    for (int32_t j = 0; j < v.n; ++j) {
        const int32_t i = j * v.stride + v.lane;
        s[i] = a * s[i] + b * t[i] + e;
    }
}

// S = a S + b D(S).
void DriveMix(const View& v, float* s, float a, float b, float gain) {
    if (v.four) {
        const __m128 va = _mm_set1_ps(a), vb = _mm_set1_ps(b), g = _mm_set1_ps(gain);
        for (int32_t j = 0; j < v.n; ++j) {
            const __m128 x = _mm_loadu_ps(s + 4 * j);
            _mm_storeu_ps(s + 4 * j, _mm_add_ps(_mm_mul_ps(va, x), _mm_mul_ps(vb, DriveCurve4(x, g))));
        }
        return;
    }
    for (int32_t j = 0; j < v.n; ++j) {
        float& x = s[j * v.stride + v.lane];
        // Both terms read the old x, so the dry and driven parts come from the same sample.
        x = a * x + b * DriveCurve(x, gain);
    }
}

// The steps of the gliding cases, whose weights follow each control block's effective blend m.
enum class Glide { ParallelMix, SeriesDrive1, SeriesMix3, SeriesDrive4, SeriesMix6 };

// For the step: S = a S + b T + e (mixes) or S = a S + b D(S) (drives).
inline void GlideWeights(Glide step, float m, float& a, float& b, float& e) {
    // Modulation can push m outside -1..1, so the fading weight stops at 0 instead of turning
    // negative: m = 1.4 gives h = 0, and m = -1.4 gives g = 0.
    const float g = 1.0f + m > 0.0f ? 1.0f + m : 0.0f; // used where m < 0
    const float h = 1.0f - m > 0.0f ? 1.0f - m : 0.0f; // used where m >= 0
    const bool up = m >= 0.0f;
    switch (step) {
    // S holds filter 1 and T filter 2. The favoured filter stays at full weight while the other
    // fades: m = 0.25 gives 0.75 S + T, m = -0.25 gives S + 0.75 T, as in routing cases 3 and 4.
    case Glide::ParallelMix:
        a = up ? h : 1.0f, b = up ? 1.0f : g, e = kEps;
        break;
    // Drive ahead of filter 1 fades in only for negative m: m = -0.25 gives 0.75 S + 0.25 D(S),
    // while m >= 0 leaves S as it is.
    case Glide::SeriesDrive1:
        a = up ? 1.0f : g, b = up ? 0.0f : 1.0f - g, e = 0.0f;
        break;
    // T is filter 1's output and S still its input. For m = 0.25, filter 2 is fed 0.25 S + 0.75 T;
    // for negative m the weights 0 and 1 simply copy T into S.
    case Glide::SeriesMix3:
        a = up ? 1.0f - h : 0.0f, b = up ? h : 1.0f, e = up ? kEps : 0.0f;
        break;
    // Drive between the filters is complete for m >= 0 and fades out towards m = -1, mirroring
    // SeriesDrive1: at m = -0.25 the shares are 0.25 dry and 0.75 driven.
    case Glide::SeriesDrive4:
        a = up ? 0.0f : 1.0f - g, b = up ? 1.0f : g, e = 0.0f;
        break;
    // S is filter 2's input and T its output. For m >= 0 only T is kept; m = -0.25 gives 0.25 S +
    // 0.75 T, so at m = -1 filter 2 is no longer heard.
    case Glide::SeriesMix6:
        a = up ? 0.0f : 1.0f - g, b = up ? 1.0f : g, e = up ? 0.0f : kEps;
        break;
    }
}

// One gliding step over the block: m of control block k is c_k + the lane's modulation value k,
// c_0 = c0 and c_(k+1) = c_k + step.
void GlideStage(const View& v, Glide step, float* s, const float* t, float c0, float cstep, const float* mod,
                float gain) {
    // Drive steps take their second term from S itself and never read t.
    const bool drive = step == Glide::SeriesDrive1 || step == Glide::SeriesDrive4;
    float c = c0;
    for (int32_t k = 0, j = 0; j < v.n; ++k) {
        const int32_t end = BlockEnd(v, j);
        if (v.four) {
            // Every lane has its own modulation value and may even differ in the sign of m, so the
            // weights are worked out per lane and then loaded as vectors.
            alignas(16) float av[4], bv[4], ev[4];
            for (int l = 0; l < 4; ++l)
                GlideWeights(step, c + mod[4 * k + l], av[l], bv[l], ev[l]);
            const __m128 a = _mm_load_ps(av), b = _mm_load_ps(bv), e = _mm_load_ps(ev), g = _mm_set1_ps(gain);
            for (; j < end; ++j) {
                const __m128 x = _mm_loadu_ps(s + 4 * j);
                const __m128 other = drive ? DriveCurve4(x, g) : _mm_loadu_ps(t + 4 * j);
                _mm_storeu_ps(s + 4 * j, _mm_add_ps(_mm_add_ps(_mm_mul_ps(a, x), _mm_mul_ps(b, other)), e));
            }
        } else {
            float a = 0.0f, b = 0.0f, e = 0.0f; // written by GlideWeights; set for gcc, which cannot see it
            GlideWeights(step, c + mod[k * v.stride + v.lane], a, b, e);
            for (; j < end; ++j) {
                float& x = s[j * v.stride + v.lane];
                const float other = drive ? DriveCurve(x, gain) : t[j * v.stride + v.lane];
                x = a * x + b * other + e;
            }
        }
        // The blend moves once per control block, not per frame. Going from 0 to 1 over four
        // blocks uses 0, 0.25, 0.5 and 0.75; the target itself is first used by the next render.
        c += cstep;
    }
}

} // namespace

PolySynthFilterSection::PolySynthFilterSection(const DspAlgorithm* e)
    : DspObject(e), mix(DspScratchBuffer()), filtered(DspScratchBuffer()) {
    // Null sources make Connected fail, so nothing is rendered until SetInput has been called for
    // all four.
    for (auto& s : source)
        s = nullptr;
}

// A null buffer is replaced by the shared zero buffer, which counts as connected and reads as
// silence. The return value is the buffer actually in use; an index out of range changes nothing
// and hands the argument back.
const float* PolySynthFilterSection::SetInput(int32_t index, const float* buffer) {
    if (index < 0 || index > 3) return buffer;
    source[index] = buffer ? buffer : DspZeroBuffer();
    return source[index];
}

// Indexes 2 and 3 replace the working buffers S and T. The filters hold their own pointers to
// these, which are refreshed only when UpdateRouting next runs.
float* PolySynthFilterSection::SetOutput(int32_t index, float* buffer) {
    if (index == 0 || index == 1)
        output[index] = buffer;
    else if (index == 2)
        mix = buffer;
    else if (index == 3)
        filtered = buffer;
    return buffer;
}

const float* PolySynthFilterSection::SetControlInput(int32_t index, const float* buffer) {
    if (index < 0 || index > 8) return buffer;
    // Blend modulation decides between the fixed and the gliding cases, so connecting or removing
    // it has to redo the routing at once.
    if (index == kSectionBlendMod) {
        control[8] = buffer ? buffer : DspZeroBuffer();
        UpdateRouting(false);
        return control[8];
    }
    // Null is stored as it is. For indexes 0 to 6 that stops rendering through Connected, while a
    // null overall level just leaves that gain stage out.
    control[index] = buffer;
    return buffer;
}

// Only stores the pointers. The filters get their buffers from the next UpdateRouting, for example
// through SetFilterStructure or SetFilterBlend.
void PolySynthFilterSection::SetFilters(DspObject* f1, DspObject* f2) noexcept {
    filter1 = f1;
    filter2 = f2;
}

// The mix multiplies source 2 by (ringFactor * source 1 + plainFactor), so exactly one factor is
// 1: on gives the product of both sources, off gives source 2 alone.
void PolySynthFilterSection::SetRingModulation(bool on) noexcept {
    ringFactor = on ? 1.0f : 0.0f;
    plainFactor = on ? 0.0f : 1.0f;
}

// Zero puts the filters in series, any other value in parallel. The change takes effect without a
// glide.
void PolySynthFilterSection::SetFilterStructure(int32_t value) noexcept {
    filterStructure = value;
    UpdateRouting(false);
}

void PolySynthFilterSection::SetFilterBlend(float b) noexcept {
    // NaN is the only value unequal to itself. It becomes 0 here because it would pass through the
    // clamp below and match none of the intended routing comparisons.
    if (!(b == b)) b = 0.0f;
    blendTarget = b < -1.0f ? -1.0f : (b > 1.0f ? 1.0f : b);
    // Makes the next unbypassed render glide from blendCurrent to the new target instead of
    // jumping.
    blendChanged = true;
    UpdateRouting(false);
}

void PolySynthFilterSection::SetDrive(float amount) noexcept {
    // An amount of 1 gives a gain of 4.5. Only an amount of exactly 0 skips the stage; a tiny
    // amount still goes through the curve with a gain near 0.5, which scales small signals by
    // about 0.75.
    driveGain = 4.0f * amount + 0.5f;
    driveOn = amount != 0.0f;
}

// Chooses the routing case and points both filters at matching buffers. ExecuteRouting relies on
// the two agreeing, so a changed case needs its change here as well. With force set, a gliding
// case is chosen even without modulation, which the renders use while the blend moves.
void PolySynthFilterSection::UpdateRouting(bool force) noexcept {
    if (!filter1 || !filter2) return;
    // Start from both filters working in place on S; the branches below redirect an output to T
    // only where the case needs input and output side by side.
    filter1->SetInput(0, mix);
    filter1->SetOutput(0, mix);
    filter2->SetInput(0, mix);
    filter2->SetOutput(0, mix);
    // The zero buffer is recognised by its address, so an input cleared with null counts as
    // unmodulated and can use the cheaper fixed cases.
    const bool modulated = force || (control[8] && control[8] != DspZeroBuffer());
    const bool parallel = filterStructure != 0;
    const float b = blendTarget;
    if (modulated) {
        routingCase = parallel ? 5 : 9;
        if (!parallel) filter1->SetOutput(0, filtered);
        filter2->SetOutput(0, filtered);
    } else if (b == -1.0f) {
        routingCase = 0;
    } else if (b == 1.0f) {
        routingCase = 1;
    } else if (b == 0.0f) {
        routingCase = parallel ? 2 : 6;
        if (parallel) filter2->SetOutput(0, filtered);
    } else if (b > 0.0f) {
        // For b = 0.25 the weights are 0.75 and, in series, 0.25. Parallel cases read only
        // weight1, so weight2 keeps its old value there.
        weight1 = 1.0f - b;
        if (parallel) {
            routingCase = 3;
            filter2->SetOutput(0, filtered);
        } else {
            routingCase = 7;
            weight2 = b;
            filter1->SetOutput(0, filtered);
        }
    } else {
        // b is negative here: b = -0.25 gives weight1 = 0.75 and weight2 = 0.25.
        weight1 = 1.0f + b;
        filter2->SetOutput(0, filtered);
        if (parallel) {
            routingCase = 4;
        } else {
            routingCase = 8;
            weight2 = -b;
        }
    }
}

// Sets how the output gains rise from 0 in the first control block. Below x = 2 they approach the
// target exponentially, leaving exp(-2.3 / x) of the distance after a full block whatever its
// length: about 10% for x = 1 and 1% for x = 0.5. From 2 upwards the coefficient is 0, which
// selects the ordinary linear ramp.
void PolySynthFilterSection::StartNote(float x) noexcept {
    if (x < 2.0f) {
        const float t = float(engine->controlBlock) * x * 1000.0f;
        // A zero or negative attack jumps at once.
        onsetCoefficient = t <= 0.0f ? 1.0f : 1.0f - std::exp(-2300.0f / t);
    } else {
        onsetCoefficient = 0.0f;
    }
    outputGain[0] = outputGain[1] = 0.0f;
    directGain = 0.0f;
    level[0] = level[1] = level[2] = 0.0f;
    overallLevel = 0.0f;
    // Lets the next render take the source levels straight from their controls, so that they do
    // not ramp up from the zeros set above.
    firstBlock = true;
    // A new note starts at the target blend and drops any glide still pending.
    blendCurrent = blendTarget;
    blendChanged = false;
}

// Controls 7 and 8 are left out because the renders cope without them. The renders return early
// when this fails, leaving outputs and ramps untouched.
bool PolySynthFilterSection::Connected() const noexcept {
    if (!output[0] || !output[1] || !filter1 || !filter2) return false;
    for (const float* s : source)
        if (!s) return false;
    for (int i = 0; i < 7; ++i)
        if (!control[i]) return false;
    return true;
}

namespace {

// Runs a filter on the view: one lane (its own Process when contiguous) or the four lanes' objects.
void RunFilter(DspObject* f, const View& v, int32_t count, DspObject* const* lanes) {
    // The second argument of ProcessLanes is a count when a lane array is passed and a lane index
    // when it is null.
    if (v.four)
        f->ProcessLanes(4, count, lanes);
    else if (v.stride == 1 && v.lane == 0)
        f->Process();
    else
        f->ProcessLanes(v.stride, v.lane, nullptr);
}

// The settings for one render, gathered so that both render forms can share ExecuteRouting. s and
// t are the buffers S and T; the lane arrays are used only in the four-lane form.
struct Routing {
    int32_t routingCase;
    bool driveOn;
    float driveGain, w1, w2;
    float c0, cstep;
    const float* mod;
    float *s, *t;
    DspObject *f1, *f2;
    DspObject* const* f1Lanes;
    DspObject* const* f2Lanes;
    int32_t count;
};

// Every case leaves its result in S, where the output stage picks it up. The order of the calls
// matters, since a filter or mix may overwrite what a later step reads.
void ExecuteRouting(const View& v, const Routing& r) {
    float* s = r.s;
    const float* t = r.t;
    const bool d = r.driveOn;
    auto drive = [&] {
        if (d) DriveStage(v, s, r.driveGain);
    };
    auto f1 = [&] { RunFilter(r.f1, v, r.count, r.f1Lanes); };
    auto f2 = [&] { RunFilter(r.f2, v, r.count, r.f2Lanes); };
    switch (r.routingCase) {
    case 0:
        drive();
        f1();
        break;
    case 1:
        drive();
        f2();
        break;
    // Filter 2 runs first because it reads S and writes T. Filter 1 then works in place and
    // destroys the shared input, so swapping them would put the filters in series. S and T have to
    // be separate memory for this.
    case 2:
        drive();
        f2();
        f1();
        Combine(v, s, 1.0f, t, 1.0f, 0.0f);
        break;
    case 3:
        drive();
        f2();
        f1();
        Combine(v, s, r.w1, t, 1.0f, kEps);
        break;
    case 4:
        drive();
        f2();
        f1();
        Combine(v, s, 1.0f, t, r.w1, kEps);
        break;
    case 5:
        drive();
        f2();
        f1();
        GlideStage(v, Glide::ParallelMix, s, t, r.c0, r.cstep, r.mod, r.driveGain);
        break;
    case 6:
        f1();
        drive();
        f2();
        break;
    // Filter 1 writes T and leaves its input in S, so the mix can bypass it partly: b = 0.25 feeds
    // 0.25 dry and 0.75 filtered into the drive and filter 2.
    case 7:
        f1();
        Combine(v, s, r.w2, t, r.w1, kEps);
        drive();
        f2();
        break;
    // Drive is split across both positions with swapped weights: at b = -0.25 a quarter is applied
    // before filter 1 and three quarters after it. The last mix then lets a quarter of the signal
    // pass around filter 2.
    case 8:
        if (d) DriveMix(v, s, r.w1, r.w2, r.driveGain);
        f1();
        if (d) DriveMix(v, s, r.w2, r.w1, r.driveGain);
        f2();
        Combine(v, s, r.w2, t, r.w1, kEps);
        break;
    // Case 9, the gliding series form. It carries out cases 6, 7 and 8 with one fixed sequence, so
    // m may cross 0 from block to block without any change of filter buffers.
    default:
        if (d) GlideStage(v, Glide::SeriesDrive1, s, t, r.c0, r.cstep, r.mod, r.driveGain);
        f1();
        GlideStage(v, Glide::SeriesMix3, s, t, r.c0, r.cstep, r.mod, r.driveGain);
        if (d) GlideStage(v, Glide::SeriesDrive4, s, t, r.c0, r.cstep, r.mod, r.driveGain);
        f2();
        GlideStage(v, Glide::SeriesMix6, s, t, r.c0, r.cstep, r.mod, r.driveGain);
        break;
    }
}

} // namespace

void PolySynthFilterSection::Process() noexcept {
    RenderLane(1, 0);
}

void PolySynthFilterSection::ProcessLanes(int32_t stride, int32_t lane_or_count,
                                          DspObject* const* lanes) noexcept {
    // The vector form reads and writes all four objects, even those past the count, so the array
    // must then hold four valid sections. It also takes buffers, drive and routing from this
    // object for the whole group.
    if (lanes && stride == 4 && lane_or_count >= 1 && lane_or_count <= 4 && DspPathUsesVectorForm()) {
        PolySynthFilterSection* group[4];
        for (int l = 0; l < 4; ++l)
            group[l] = static_cast<PolySynthFilterSection*>(lanes[l]);
        group[0] = this;
        return RenderFourLanes(lane_or_count, group);
    }
    if (!lanes) return RenderLane(stride, lane_or_count);
    // Otherwise each further lane renders by itself with its own settings. Here null entries are
    // skipped, and lane 0 is this object.
    for (int32_t j = 1; j < lane_or_count; ++j)
        if (lanes[j]) lanes[j]->ProcessLanes(stride, j, nullptr);
    RenderLane(stride, 0);
}

void PolySynthFilterSection::RenderLane(int32_t stride, int32_t lane) noexcept {
    if (!Connected()) return;
    const int32_t n = engine->pieceFrames, m = engine->controlBlock;
    const float inv = engine->controlBlockInv;
    const View v{stride, lane, false, n, m};
    // Rounds up so that a short last block counts: 20 frames in blocks of 8 make 3.
    const int32_t blocks = (n + m - 1) / m;

    // 1. The source mix into S.
    float l1 = level[0], l2 = level[1], l3 = level[2], ov = overallLevel;
    const float* c7 = control[kSectionOverallLevel];
    const float r = ringFactor, rb = plainFactor;
    const float *x1 = source[1], *x2 = source[2], *x3 = source[3];
    float* s = mix;
    for (int32_t k = 0, j = 0; j < n; ++k) {
        const int32_t end = BlockEnd(v, j);
        const int32_t at = k * stride + lane;
        const float t1 = control[1][at], t2 = control[2][at], t3 = control[3][at];
        const float tov = c7 ? c7[at] : 0.0f;
        float i1, i2, i3, iov;
        // The first block of a note jumps to its targets with zero increments. The direct gain is
        // set here too, since the output stage starts its ramp from that member.
        if (firstBlock) {
            l1 = t1, l2 = t2, l3 = t3, ov = c7 ? tov : ov;
            i1 = i2 = i3 = iov = 0.0f;
            directGain = directLevelBase + control[kSectionDirectLevel][lane];
            firstBlock = false;
        } else {
            // Steps are sized for a full control block: a distance of 0.8 with inv = 1/8 moves 0.1
            // per frame. If the block is cut short, the value reached is saved and the next render
            // continues from it.
            i1 = (t1 - l1) * inv, i2 = (t2 - l2) * inv, i3 = (t3 - l3) * inv;
            iov = (tov - ov) * inv;
        }
        for (; j < end; ++j) {
            const int32_t i = j * stride + lane;
            l1 += i1, l2 += i2, l3 += i3;
            float y = l1 * x1[i] + l2 * ((r * x1[i] + rb) * x2[i] + kEps) + l3 * x3[i] + kEps;
            if (c7) {
                ov += iov;
                // The factor 4 makes an overall level of 0.25 unity gain.
                y *= 4.0f * (ov + kEps);
            }
            s[i] = y;
        }
    }
    level[0] = l1, level[1] = l2, level[2] = l3, overallLevel = ov;

    // 2. The filters by the routing case, with the blend's glide.
    if (!bypass) {
        // Has to come before the Routing is filled in, which copies the case and weights chosen
        // here.
        if (blendChanged) UpdateRouting(true);
        const Routing route{routingCase,
                            driveOn,
                            driveGain,
                            weight1,
                            weight2,
                            blendCurrent,
                            (blendTarget - blendCurrent) / float(blocks),
                            control[kSectionBlendMod] ? control[kSectionBlendMod] : DspZeroBuffer(),
                            mix,
                            filtered,
                            filter1,
                            filter2,
                            nullptr,
                            nullptr,
                            1};
        ExecuteRouting(v, route);
        blendCurrent = blendTarget;
        // With the glide finished, return to the fixed case for the target, or stay in the gliding
        // one if modulation is connected.
        if (blendChanged) {
            UpdateRouting(false);
            blendChanged = false;
        }
    }

    // 3. Direct input, amplitude and pan into the outputs.
    float g0 = outputGain[0], g1 = outputGain[1], dg = directGain;
    const float* direct = source[0];
    float *o0 = output[0], *o1 = output[1];
    for (int32_t k = 0, j = 0; j < n; ++k) {
        const int32_t end = BlockEnd(v, j);
        const int32_t at = k * stride + lane;
        const float amp = (control[kSectionAmplitudeMod][at] + 1.0f) * control[kSectionAmplitude][at];
        float p = panCentre + control[kSectionPan][at];
        // Output 0 receives p and output 1 the rest: p = 0.25 with amp = 0.8 gives gains of 0.2
        // and 0.6. The clamp keeps both shares from going negative.
        p = p < 0.0f ? 0.0f : (p > 1.0f ? 1.0f : p);
        const float t0 = p * amp, t1 = (1.0f - p) * amp;
        const float di = (directLevelBase + control[kSectionDirectLevel][at] - dg) * inv;
        const float on = onsetCoefficient;
        const float gi0 = (t0 - g0) * inv, gi1 = (t1 - g1) * inv;
        for (; j < end; ++j) {
            const int32_t i = j * stride + lane;
            // A coefficient of 1 reaches the target in the first frame; smaller ones close the
            // same fraction of the remaining distance each frame.
            if (on != 0.0f) {
                g0 += (t0 - g0) * on;
                g1 += (t1 - g1) * on;
            } else {
                g0 += gi0;
                g1 += gi1;
            }
            dg += di;
            const float x = dg * direct[i] + s[i];
            // Adds to what the output already holds, so several sections can share a buffer and
            // clearing it is left to the caller.
            o0[i] += x * g0;
            o1[i] += x * g1;
        }
        // The onset lasts for one control block; later blocks ramp linearly.
        onsetCoefficient = 0.0f;
    }
    outputGain[0] = g0, outputGain[1] = g1, directGain = dg;
}

void PolySynthFilterSection::RenderFourLanes(int32_t count, PolySynthFilterSection* const* g) noexcept {
    if (!Connected()) return;
    const int32_t n = engine->pieceFrames, m = engine->controlBlock;
    const View v{4, 0, true, n, m};
    const int32_t blocks = (n + m - 1) / m;
    const __m128 inv = _mm_set1_ps(engine->controlBlockInv), eps = _mm_set1_ps(kEps);
    const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();

    // Per-lane state is copied from the four objects into these arrays, processed as vectors, and
    // written back at the end.
    alignas(16) float l1v[4], l2v[4], l3v[4], ovv[4], rv[4], rbv[4], dgv[4], basev[4], panv[4], g0v[4],
        g1v[4], onv[4], firstv[4], activev[4];
    for (int l = 0; l < 4; ++l) {
        const PolySynthFilterSection* o = g[l];
        l1v[l] = o->level[0], l2v[l] = o->level[1], l3v[l] = o->level[2], ovv[l] = o->overallLevel;
        rv[l] = o->ringFactor, rbv[l] = o->plainFactor;
        dgv[l] = o->directGain, basev[l] = o->directLevelBase, panv[l] = o->panCentre;
        g0v[l] = o->outputGain[0], g1v[l] = o->outputGain[1], onv[l] = o->onsetCoefficient;
        const uint32_t all = 0xFFFFFFFFu, none = 0u;
        // The masks are bit patterns, not numbers, so they are copied as bytes; all ones would be
        // a NaN if treated as a float value.
        std::memcpy(&firstv[l], o->firstBlock ? &all : &none, 4);
        std::memcpy(&activev[l], l < count ? &all : &none, 4);
    }

    // 1. The source mix into S, each lane with its own levels and ring factors.
    __m128 l1 = _mm_load_ps(l1v), l2 = _mm_load_ps(l2v), l3 = _mm_load_ps(l3v), ov = _mm_load_ps(ovv);
    __m128 dg = _mm_load_ps(dgv);
    const __m128 r = _mm_load_ps(rv), rb = _mm_load_ps(rbv), base = _mm_load_ps(basev);
    const float* c7 = control[kSectionOverallLevel];
    const float *x1 = source[1], *x2 = source[2], *x3 = source[3];
    float* s = mix;
    const __m128 first = _mm_load_ps(firstv);
    for (int32_t k = 0, j = 0; j < n; ++k) {
        const int32_t end = BlockEnd(v, j);
        const __m128 t1 = _mm_loadu_ps(control[1] + 4 * k), t2 = _mm_loadu_ps(control[2] + 4 * k),
                     t3 = _mm_loadu_ps(control[3] + 4 * k);
        const __m128 tov = c7 ? _mm_loadu_ps(c7 + 4 * k) : zero;
        __m128 i1 = _mm_mul_ps(_mm_sub_ps(t1, l1), inv), i2 = _mm_mul_ps(_mm_sub_ps(t2, l2), inv),
               i3 = _mm_mul_ps(_mm_sub_ps(t3, l3), inv), iov = _mm_mul_ps(_mm_sub_ps(tov, ov), inv);
        // Lanes can be at different points of their notes, so the jump to the targets is selected
        // per lane. The increments above were computed from the old levels and must be cleared for
        // the starting lanes.
        if (k == 0) {
            l1 = Select(first, t1, l1), l2 = Select(first, t2, l2), l3 = Select(first, t3, l3);
            if (c7) ov = Select(first, tov, ov);
            i1 = Select(first, zero, i1), i2 = Select(first, zero, i2), i3 = Select(first, zero, i3);
            iov = Select(first, zero, iov);
            dg = Select(first, _mm_add_ps(base, _mm_loadu_ps(control[kSectionDirectLevel])), dg);
        }
        for (; j < end; ++j) {
            l1 = _mm_add_ps(l1, i1), l2 = _mm_add_ps(l2, i2), l3 = _mm_add_ps(l3, i3);
            const __m128 a = _mm_loadu_ps(x1 + 4 * j), b = _mm_loadu_ps(x2 + 4 * j),
                         c = _mm_loadu_ps(x3 + 4 * j);
            const __m128 ring = _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(r, a), rb), b), eps);
            __m128 y = _mm_add_ps(
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(l1, a), _mm_mul_ps(l2, ring)), _mm_mul_ps(l3, c)), eps);
            if (c7) {
                ov = _mm_add_ps(ov, iov);
                y = _mm_mul_ps(y, _mm_mul_ps(_mm_set1_ps(4.0f), _mm_add_ps(ov, eps)));
            }
            _mm_storeu_ps(s + 4 * j, y);
        }
    }
    _mm_store_ps(l1v, l1), _mm_store_ps(l2v, l2), _mm_store_ps(l3v, l3), _mm_store_ps(ovv, ov);

    // 2. The filters by lane 0's routing, each lane with its own blend modulation.
    if (!bypass) {
        for (int l = 0; l < count; ++l)
            if (g[l]->blendChanged) g[l]->UpdateRouting(true);
        DspObject* f1Lanes[4] = {g[0]->filter1, g[1]->filter1, g[2]->filter1, g[3]->filter1};
        DspObject* f2Lanes[4] = {g[0]->filter2, g[1]->filter2, g[2]->filter2, g[3]->filter2};
        // Case, drive, weights and blend glide come from this object and apply to all lanes; only
        // the modulation values differ.
        const Routing route{routingCase,
                            driveOn,
                            driveGain,
                            weight1,
                            weight2,
                            blendCurrent,
                            (blendTarget - blendCurrent) / float(blocks),
                            control[kSectionBlendMod] ? control[kSectionBlendMod] : DspZeroBuffer(),
                            mix,
                            filtered,
                            filter1,
                            filter2,
                            f1Lanes,
                            f2Lanes,
                            count};
        ExecuteRouting(v, route);
        for (int l = 0; l < count; ++l) {
            PolySynthFilterSection* o = g[l];
            o->blendCurrent = o->blendTarget;
            if (o->blendChanged) {
                o->UpdateRouting(false);
                o->blendChanged = false;
            }
        }
    }

    // 3. Direct input, amplitude and pan; lanes beyond `count` add nothing but advance.
    __m128 g0 = _mm_load_ps(g0v), g1 = _mm_load_ps(g1v);
    __m128 on = _mm_load_ps(onv);
    const __m128 pan = _mm_load_ps(panv), active = _mm_load_ps(activev);
    const float* direct = source[0];
    float *o0 = output[0], *o1 = output[1];
    for (int32_t k = 0, j = 0; j < n; ++k) {
        const int32_t end = BlockEnd(v, j);
        const __m128 amp = _mm_mul_ps(_mm_add_ps(_mm_loadu_ps(control[kSectionAmplitudeMod] + 4 * k), one),
                                      _mm_loadu_ps(control[kSectionAmplitude] + 4 * k));
        __m128 p = _mm_add_ps(pan, _mm_loadu_ps(control[kSectionPan] + 4 * k));
        p = _mm_min_ps(_mm_max_ps(p, zero), one);
        const __m128 t0 = _mm_mul_ps(p, amp), t1 = _mm_mul_ps(_mm_sub_ps(one, p), amp);
        const __m128 di = _mm_mul_ps(
            _mm_sub_ps(_mm_add_ps(base, _mm_loadu_ps(control[kSectionDirectLevel] + 4 * k)), dg), inv);
        // Lanes in their onset and lanes on a linear ramp can share a block, so both updates are
        // computed and this mask picks one per lane.
        const __m128 onset = _mm_cmpneq_ps(on, zero);
        const __m128 gi0 = _mm_mul_ps(_mm_sub_ps(t0, g0), inv), gi1 = _mm_mul_ps(_mm_sub_ps(t1, g1), inv);
        for (; j < end; ++j) {
            g0 = Select(onset, _mm_add_ps(g0, _mm_mul_ps(_mm_sub_ps(t0, g0), on)), _mm_add_ps(g0, gi0));
            g1 = Select(onset, _mm_add_ps(g1, _mm_mul_ps(_mm_sub_ps(t1, g1), on)), _mm_add_ps(g1, gi1));
            dg = _mm_add_ps(dg, di);
            // Masking the signal rather than the gains lets unused lanes add zero while their
            // ramps still move on.
            const __m128 x = _mm_and_ps(
                active, _mm_add_ps(_mm_mul_ps(dg, _mm_loadu_ps(direct + 4 * j)), _mm_loadu_ps(s + 4 * j)));
            _mm_storeu_ps(o0 + 4 * j, _mm_add_ps(_mm_loadu_ps(o0 + 4 * j), _mm_mul_ps(x, g0)));
            _mm_storeu_ps(o1 + 4 * j, _mm_add_ps(_mm_loadu_ps(o1 + 4 * j), _mm_mul_ps(x, g1)));
        }
        on = zero;
    }
    _mm_store_ps(g0v, g0), _mm_store_ps(g1v, g1), _mm_store_ps(dgv, dg);
    for (int l = 0; l < 4; ++l) {
        PolySynthFilterSection* o = g[l];
        o->level[0] = l1v[l], o->level[1] = l2v[l], o->level[2] = l3v[l], o->overallLevel = ovv[l];
        o->directGain = dgv[l];
        o->outputGain[0] = g0v[l], o->outputGain[1] = g1v[l];
        o->onsetCoefficient = 0.0f;
        o->firstBlock = false;
    }
}

} // namespace mizar::plugins
