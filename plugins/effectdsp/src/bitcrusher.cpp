/*
 * Drives each channel by a gain, holds it within plus or minus a level by clipping, wrapping or
 * folding, then averages groups of samples and rounds the averages to a grid.
 * BitcrusherKernelSetParams packs the shaper and the choice of stages into form, which Shape and
 * BitcrusherKernelVector decode alike. ProcessorProcess sends packed buffers to the SSE2 path and
 * others to KernelRunProcess. The unfinished group is kept in ChannelState, so a group may span
 * calls; BitcrusherKernelConfigure allocates that state and comes first.
 */
#include "plugins/effectdsp/bitcrusher.h"

#include <array>
#include <cmath>
#include <emmintrin.h>
#include <new>

#include "graphics/exceptions.h"
#include "plugins/framework/dsp_path.h"

namespace mizar::plugins {
namespace {

constexpr float kGuard = 1.0e-10f;

// Built once, before any kernel can use it, and never changed: no count of users to race on.
struct SineTable {
    std::array<float, kBitcrusherCurvePoints> v{};
    SineTable() {
        for (int32_t k = 0; k < kBitcrusherCurvePoints; ++k)
            v[size_t(k)] = float(std::sin(2.0 * 3.14159265358979323846 * double(k) / 134.0));
    }
};

} // namespace

const float* BitcrusherSineTable() noexcept {
    static const SineTable table;
    return table.v.data();
}

// The remainder the repeated subtraction would reach, in one step: for x > L it lies in (0, L],
// for x < -L in [-L, 0).
float BitcrusherWrap(float x, float level) noexcept {
    // A NaN sample fails isfinite and a NaN level fails the comparison, so both give 0; the loop
    // below needs a level above 0 to end.
    if (!std::isfinite(x) || !(level > 0.0f)) return 0.0f;
    if (x > level) {
        // A few steps are cheaper than the remainder, as long as they stay few.
        if (x <= 4.0f * level) {
            while (x > level)
                x -= level;
            return x;
        }
        float r = std::fmod(x, level);
        // An exact multiple leaves a remainder of 0, where the subtraction would have stopped at
        // level: with level 1, 2 becomes 1 in the loop, and 5 gives fmod 0 and so 1 here.
        return r > 0.0f ? r : level;
    }
    if (x < -level) {
        float r = std::fmod(x, level);
        return r < 0.0f ? r : -level;
    }
    return x;
}

// A triangle of period 2L: positive inputs fold into 0..L, negative ones into -L..0.
float BitcrusherFold(float x, float level) noexcept {
    if (!std::isfinite(x) || !(level > 0.0f)) return 0.0f;
    const float a = x < 0.0f ? -x : x;
    if (a <= level) return x;
    float r;
    if (a <= 4.0f * level) {
        // With level 1, 1.5 goes to -0.5 and is mirrored to 0.5; 3.5 goes to 1.5, then -0.5, then
        // 0.5.
        r = a;
        while (r > level) {
            r -= 2.0f * level;
            if (r <= 0.0f) r = -r;
        }
    } else {
        r = std::fmod(a, 2.0f * level);
        if (r > level) r = 2.0f * level - r;
    }
    return x < 0.0f ? -r : r;
}

int32_t BitcrusherKernel::BitcrusherKernelConfigure(int32_t inputs, int32_t outputs) {
    if (const int32_t code = KernelCheckLayout(inputs, outputs)) return code;
    std::unique_ptr<ChannelState[]> fresh(new (std::nothrow) ChannelState[size_t(inputs)]);
    if (!fresh) graphics::GfxThrowAllocationError();
    channels = std::move(fresh);
    inputChannels = inputs;
    outputChannels = outputs;
    // The counts must be set first, because this call resets the state of each input channel. With
    // 12 bits the defaults give form 3: clipping at level 1, then groups of one sample rounded to
    // the grid.
    BitcrusherKernelSetParams(6.0f, 0.0f, 1.0f, 12.0f, 1.0f);
    return 0;
}

int32_t BitcrusherKernel::BitcrusherKernelSetParams(float drive_db, float clip_db, float clip_mode,
                                                    float bits, float downsampling) {
    KernelClamp clamp;
    drive_db = clamp(drive_db, 0.0f, 100.0f);
    clip_db = clamp(clip_db, -50.0f, 0.0f);
    clip_mode = clamp(clip_mode, 1.0f, 3.0f);
    bits = clamp(bits, 1.0f, 24.0f);
    downsampling = clamp(downsampling, 1.0f, 100.0f);
    driveGain = float(std::pow(10.0, double(drive_db) / 20.0));
    clipLevel = float(std::pow(10.0, double(clip_db) / 20.0));
    groupLength = int32_t(downsampling);
    groupReciprocal = 1.0f / float(groupLength);
    // 12 bits give a scale of 2 to the 11th, 2048 steps per unit; 12.7 bits give the same, since
    // the exponent is cut to an integer.
    gridScale = float(std::ldexp(1.0, int32_t(bits - 1.0f)));
    gridStep = 1.0f / gridScale;
    const int32_t mode = int32_t(clip_mode);
    // Forms 0 to 2 are the shaper alone, 3 to 5 the same shapers followed by grouping and
    // rounding. Mode 2 with groups of 1 and 24 bits gives form 1, and with 12 bits form 4; form %
    // 3 is 1 in both.
    form = (groupLength == 1 && int32_t(bits) == 24) ? mode - 1 : mode + 2;
    // A partial sum and count belong to the old group length, so they are dropped.
    BitcrusherKernelReset();
    curvePending = 1;
    return clamp.code();
}

int32_t BitcrusherKernel::BitcrusherKernelReset() noexcept {
    for (int32_t c = 0; channels && c < inputChannels; ++c)
        channels[size_t(c)] = ChannelState{};
    return 0;
}

void BitcrusherKernel::Shape(const float* in, int32_t in_stride, float* out, int32_t out_stride,
                             int32_t frames, ChannelState& st) const noexcept {
    const float g = driveGain, l = clipLevel;
    const int32_t shaper = form % 3;
    const bool second = form >= 3;
    float s = st.sum, h = st.held;
    int32_t k = st.count;
    for (int32_t i = 0; i < frames; ++i) {
        float x = (in[size_t(i) * size_t(in_stride)] + kGuard) * g;
        if (shaper == 0) {
            x = x > l ? l : (x < -l ? -l : x);
            if (x != x) x = 0.0f; // not a number
        } else if (shaper == 1) {
            x = BitcrusherWrap(x, l);
        } else {
            x = BitcrusherFold(x, l);
        }
        if (!second) {
            out[size_t(i) * size_t(out_stride)] = x;
            continue;
        }
        s += x;
        // Until a group is full the output stays at the last group's value, so with groups of 4 a
        // new value appears at the fourth sample.
        if (++k >= groupLength) {
            const float a = s * groupReciprocal + 1.0f;
            // Adding 1 puts the average in 0 to 2, so cutting after adding 0.5 rounds to nearest.
            // At 3 bits the scale is 4: an average of 0.3 gives 1.3 * 4 + 0.5 = 5.7, cut to 5,
            // then 1.25 - 1 = 0.25. The double keeps the 0.5, which a float would lose near the
            // top of the 24-bit scale.
            h = float(TruncToInt(double(a) * double(gridScale) + 0.5)) * gridStep - 1.0f;
            s = 0.0f;
            k = 0;
        }
        out[size_t(i) * size_t(out_stride)] = h;
    }
    if (second) st = {s, h, k};
}

namespace {

// Takes a where the mask lane is all ones and b where it is zero; a mask lane must be one or the
// other, as comparisons give.
inline __m128 CrushPick(__m128 mask, __m128 a, __m128 b) {
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// Four samples through the shaper, each exactly as the scalar shaper gives it. The wrap and the
// fold repeat their steps while any lane needs one (a lane that does not keeps its value); lanes
// beyond four levels, below -L for the wrap, or not finite take the scalar shaper.
inline __m128 CrushShapeFour(__m128 x, int32_t shaper, float level) {
    const __m128 l = _mm_set1_ps(level), minusL = _mm_set1_ps(-level);
    if (shaper == 0) {
        __m128 r = CrushPick(_mm_cmpgt_ps(x, l), l, CrushPick(_mm_cmplt_ps(x, minusL), minusL, x));
        return _mm_and_ps(r, _mm_cmpord_ps(r, r)); // not a number gives 0
    }
    const __m128 fourL = _mm_set1_ps(4.0f * level);
    const __m128 finite =
        _mm_cmplt_ps(_mm_and_ps(x, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff))), _mm_set1_ps(INFINITY));
    __m128 r;
    __m128 fast;
    if (shaper == 1) {
        fast = _mm_and_ps(finite, _mm_and_ps(_mm_cmpge_ps(x, minusL), _mm_cmple_ps(x, fourL)));
        r = x;
        for (;;) {
            // Lanes outside fast must stay out of the loop: an infinite one would never fall to
            // the level.
            const __m128 over = _mm_and_ps(fast, _mm_cmpgt_ps(r, l));
            if (_mm_movemask_ps(over) == 0) break;
            r = CrushPick(over, _mm_sub_ps(r, l), r);
        }
    } else {
        const __m128 zero = _mm_setzero_ps(), twoL = _mm_set1_ps(2.0f * level);
        const __m128 negative = _mm_cmplt_ps(x, zero);
        const __m128 a = CrushPick(negative, _mm_sub_ps(zero, x), x);
        // The limit of four levels equals BitcrusherFold's own, so a lane repeats the scalar
        // loop's steps and rounding instead of taking fmod.
        fast = _mm_and_ps(finite, _mm_cmple_ps(a, fourL));
        __m128 f = a;
        for (;;) {
            const __m128 over = _mm_and_ps(fast, _mm_cmpgt_ps(f, l));
            if (_mm_movemask_ps(over) == 0) break;
            __m128 t = _mm_sub_ps(f, twoL);
            t = CrushPick(_mm_cmple_ps(t, zero), _mm_sub_ps(zero, t), t);
            f = CrushPick(over, t, f);
        }
        const __m128 folded = CrushPick(negative, _mm_sub_ps(zero, f), f);
        r = CrushPick(_mm_cmple_ps(a, l), x, folded);
    }
    const int slow = _mm_movemask_ps(fast) ^ 0xf;
    if (slow == 0) return r;
    alignas(16) float xs[4], rs[4];
    _mm_store_ps(xs, x);
    _mm_store_ps(rs, r);
    for (int32_t j = 0; j < 4; ++j)
        if (slow & (1 << j))
            rs[j] = shaper == 1 ? BitcrusherWrap(xs[j], level) : BitcrusherFold(xs[j], level);
    return _mm_load_ps(rs);
}

} // namespace

void BitcrusherKernel::BitcrusherKernelVector(const float* in, float* out, int32_t frames,
                                              ChannelState& st) const noexcept {
    const int32_t shaper = form % 3;
    const __m128 guard = _mm_set1_ps(kGuard), g = _mm_set1_ps(driveGain);
    int32_t i = 0;
    for (; i + 4 <= frames; i += 4)
        _mm_storeu_ps(out + i, CrushShapeFour(_mm_mul_ps(_mm_add_ps(_mm_loadu_ps(in + i), guard), g), shaper,
                                              clipLevel));
    if (i < frames) {
        // The last one to three samples are copied into a zero-filled block, so nothing past the
        // end of in or out is touched.
        alignas(16) float tail[4] = {};
        for (int32_t j = i; j < frames; ++j)
            tail[j - i] = in[j];
        _mm_store_ps(tail,
                     CrushShapeFour(_mm_mul_ps(_mm_add_ps(_mm_load_ps(tail), guard), g), shaper, clipLevel));
        for (int32_t j = i; j < frames; ++j)
            out[j] = tail[j - i];
    }
    if (form < 3) return;
    // The groups over the shaped samples, in place, in the scalar form's order.
    float s = st.sum, h = st.held;
    int32_t k = st.count;
    for (int32_t j = 0; j < frames; ++j) {
        s += out[j];
        if (++k >= groupLength) {
            const float a = s * groupReciprocal + 1.0f;
            h = float(TruncToInt(double(a) * double(gridScale) + 0.5)) * gridStep - 1.0f;
            s = 0.0f;
            k = 0;
        }
        out[j] = h;
    }
    st = {s, h, k};
}

int32_t BitcrusherKernel::ProcessorProcess(const ChannelBufferRecord* in, ChannelBufferRecord* out) noexcept {
    if (channels && in[0].frames > 0 && DspPathUsesVectorForm()) {
        bool packed = true;
        for (int32_t c = 0; c < inputChannels && packed; ++c) {
            const float* a = in[c].samples;
            const float* b = out[c].samples;
            const int32_t n = in[c].frames;
            // In place or disjoint only. With out two samples after in, the first block would load
            // in[2] before it is overwritten, while the sample-by-sample form reads it afterwards.
            packed =
                in[c].stride == 1 && out[c].stride == 1 && a && b && (a == b || a + n <= b || b + n <= a);
        }
        if (packed) {
            for (int32_t c = 0; c < inputChannels; ++c)
                BitcrusherKernelVector(in[c].samples, out[c].samples, in[c].frames, channels[size_t(c)]);
            return in[0].frames;
        }
    }
    return KernelRunProcess(*this, channels != nullptr, KernelForm::EachChannel, in, out);
}

void BitcrusherKernel::ProcessChannel(const float* in, int32_t in_stride, float* out, int32_t out_stride,
                                      int32_t frames, int32_t, int32_t c) noexcept {
    Shape(in, in_stride, out, out_stride, frames, channels[size_t(c)]);
}

int32_t BitcrusherKernel::BitcrusherKernelCurve(int32_t* buffer, int32_t count) {
    const float* table = BitcrusherSineTable();
    if (!curve) {
        curve.reset(new (std::nothrow) float[kBitcrusherCurvePoints]);
        if (!curve) return 1;
    }
    if (curvePending) {
        // A state of its own: channel 0 belongs to the audio thread.
        ChannelState copy{};
        Shape(table, 1, curve.get(), 1, kBitcrusherCurvePoints, copy);
    } else {
        for (int32_t i = 0; i < kBitcrusherCurvePoints; ++i)
            curve[size_t(i)] = table[i];
    }
    for (int32_t i = 0; i < count; ++i)
        buffer[i] = 0;
    // The first three entries stay 0 and a short buffer cuts the curve off. A sample of 0.5
    // becomes 0.5 - 27.5 = -27, so larger samples give smaller entries.
    for (int32_t i = 0; i < kBitcrusherCurvePoints && 3 + i < count; ++i)
        buffer[3 + i] = TruncToInt(0.5 - 55.0 * double(curve[size_t(i)]));
    return 0;
}

} // namespace mizar::plugins
