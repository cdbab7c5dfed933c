/*
 * Three stereo effects work on float samples: a gain per channel with optional polarity inversion,
 * a rotation of the mid and side signals, and a bank of band filters that changes stereo width by
 * frequency. SetParams turns user values into targets and coefficients, and the sample loops carry
 * gains, weights or filter memory from one block to the next. The gain kernel counts as configured
 * once it has a channel count, the other two once their state array exists, and ProcessorProcess
 * passes that condition on. Reset after SetParams makes gains and weights start at their targets
 * instead of gliding there; for the filters it clears the memory.
 */
#include "plugins/effectdsp/level_stereo.h"
#include "transpose8.h"

#include "graphics/exceptions.h"
#include "plugins/framework/dsp_path.h"

#include <cmath>
#include <immintrin.h>
#include <new>
#include <utility>

namespace mizar::plugins {
namespace {

constexpr float kTwoPi = 6.283185307f;

// The trailing () zero-fills the array. The nothrow form turns a failed allocation into a null
// pointer, which is then reported through GfxThrowAllocationError instead of std::bad_alloc.
std::unique_ptr<float[]> ZeroedFloats(int32_t n) {
    std::unique_ptr<float[]> p(new (std::nothrow) float[size_t(n)]());
    if (!p) graphics::GfxThrowAllocationError();
    return p;
}

bool StereoSpreadHasAvx2() {
    // The processor is asked once and the static keeps the answer. ProcessEightFrames must not be
    // entered when this is false, because a processor without AVX2 faults on its instructions.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

int32_t CheckStereoLayout(int32_t inputs, int32_t outputs) noexcept {
    // Inputs are tested first, so a 1-in, 1-out request reports the inputs code.
    if (inputs != 2) return kKernelInputsRefused;
    if (outputs != 2) return kKernelOutputsRefused;
    return 0;
}

} // namespace

// ---- Volume ----

int32_t VolumeKernel::VolumeKernelConfigure(int32_t inputs, int32_t outputs) noexcept {
    if (const int32_t code = KernelCheckLayout(inputs, outputs)) return code;
    inputChannels = inputs;
    outputChannels = outputs;
    return 0;
}

int32_t VolumeKernel::VolumeKernelSetParams(float gain_db, int32_t mode) noexcept {
    KernelClamp clamp;
    gain_db = clamp(gain_db, -100.0f, 24.0f, kLevelClamped);
    // Mode picks the inverted channels: 0 none, 1 both, 2 the first, 3 the second. At -6 dB g is
    // about 0.501, so mode 2 sets the targets to -0.501 and 0.501.
    const int32_t m = mode < 0 ? 0 : mode > 3 ? 3 : mode;
    // The lowest gain, -100 dB, is a factor of 0.00001 and not silence.
    const float g = float(std::pow(10.0, double(gain_db) / 20.0));
    targetGain[0] = m == 1 || m == 2 ? -g : g;
    targetGain[1] = m == 1 || m == 3 ? -g : g;
    // A corrected mode is reported even when the gain was in range.
    return m != mode ? kLevelClamped : clamp.code();
}

int32_t VolumeKernel::VolumeKernelReset() noexcept {
    currentGain[0] = targetGain[0];
    currentGain[1] = targetGain[1];
    return 0;
}

int32_t VolumeKernel::ProcessorProcess(const ChannelBufferRecord* in, ChannelBufferRecord* out) noexcept {
    return KernelRunProcess(*this, inputChannels != 0, KernelForm::EachChannel, in, out);
}

void VolumeKernel::ProcessChannel(const float* in, int32_t in_stride, float* out, int32_t out_stride,
                                  int32_t frames, int32_t spare, int32_t c) noexcept {
    const float t = targetGain[c & 1];
    float g = currentGain[c & 1];
    // The target must be exactly 1, so an inverted channel heading for -1 is multiplied and not
    // copied.
    auto unity = [&] { return t == 1.0f && g > 0.999f && g < 1.001f; };
    // A gain that the glide step no longer moves stays put for the whole block: a plain multiply.
    if (!unity() && g + 0.001f * (t - g + kDenormalGuard) == g) {
        for (int32_t i = 0; i < frames; ++i) {
            const std::ptrdiff_t at = i;
            out[at * out_stride] = (in[at * in_stride] + kDenormalGuard) * g;
        }
        // currentGain needs no store here, since g has not moved.
        return;
    }
    int32_t i = 0;
    // The glide back to unity ends in exact copying on the sample it comes within 0.001, wherever
    // the block boundaries fall.
    for (; i < frames && !unity(); ++i) {
        const std::ptrdiff_t at = i;
        // Each step covers a thousandth of the remaining distance, so the glide is measured in
        // samples and not in time: from 0 towards 1 it comes within 0.001 after about 6900
        // samples.
        g += 0.001f * (t - g + kDenormalGuard);
        out[at * out_stride] = (in[at * in_stride] + kDenormalGuard) * g;
    }
    // The rest of the block goes to the base class, with the pointers moved past the samples
    // already written.
    if (i < frames) {
        const std::ptrdiff_t at = i;
        AudioProcessor::ProcessChannel(in + at * in_stride, in_stride, out + at * out_stride, out_stride,
                                       frames - i, spare, c);
    }
    // After a glide to unity g may still be up to 0.001 off. It is stored like that, and unity()
    // then holds at the start of the next block, so copying goes on.
    currentGain[c & 1] = g;
}

// ---- Direction mixer ----

int32_t DirectionMixerKernel::DirectionMixerKernelConfigure(int32_t inputs, int32_t outputs) {
    if (const int32_t code = CheckStereoLayout(inputs, outputs)) return code;
    // The old state goes before the new one is requested. If that allocation fails, glideState
    // stays null and the kernel counts as unconfigured.
    glideState.reset();
    glideState = ZeroedFloats(4);
    inputChannels = inputs;
    outputChannels = outputs;
    // These defaults pass stereo through: sine 0, cosine 1 and both weights 1 give 0.5 * ((a + b)
    // + (a - b)) = a on the left and b on the right. The state still holds zeros, so without a
    // Reset the first block glides there from the plain mid signal on both sides.
    DirectionMixerKernelSetParams(0, 0, 1, 44100);
    return 0;
}

int32_t DirectionMixerKernel::DirectionMixerKernelSetParams(float input_mode, float direction, float basis,
                                                            float sample_rate) noexcept {
    KernelClamp clamp;
    input_mode = clamp(input_mode, 0.0f, 1.0f, kLevelClamped);
    direction = clamp(direction, -180.0f, 180.0f, kDirectionClamped);
    basis = clamp(basis, 0.0f, 2.0f, kBasisClamped);
    // A corrected sample rate shares its code with the basis.
    const float fs = clamp(sample_rate, kMinKernelRate, kMaxKernelRate, kBasisClamped);
    // Only an exact 0 makes the mixer derive mid and side from left and right; with other values
    // the inputs are taken as mid and side already.
    sumAndDifference = input_mode == 0.0f;
    // Degrees to radians. At 90 the sine is 1 and the cosine about 0, so with basis 1 the whole
    // mid signal lands on the left and nothing on the right; at 180 the side changes sign, which
    // swaps the channels.
    const float theta = direction * 0.0174532924f;
    sineTarget = std::sin(theta);
    cosineTarget = std::cos(theta);
    // Below 1 the basis fades the side out, and above 1 it lowers the mid instead, down to 0.3 at
    // 2. A basis of 1.5 gives side 1 and mid 0.65.
    if (basis < 1.0f) {
        sideWeight = basis;
        midWeight = 1.0f;
    } else {
        sideWeight = 1.0f;
        midWeight = 1.0f - 0.7f * (basis - 1.0f);
    }
    // The glide restarts on each call and lasts a fifth of a second, 8820 samples at 44100 Hz.
    glideCounter = TruncToInt(0.2f * fs);
    glideCoefficient = GlideCoefficient(20.0f, fs);
    return clamp.code();
}

int32_t DirectionMixerKernel::DirectionMixerKernelReset() noexcept {
    if (!glideState) return 0;
    for (int32_t i = 0; i < 4; ++i)
        glideState[size_t(i)] = 0.0f;
    glideState[0] = sineTarget;
    glideState[1] = cosineTarget;
    // With no glide pending, the next block uses the targets from its first sample.
    glideCounter = 0;
    return 0;
}

int32_t DirectionMixerKernel::ProcessorProcess(const ChannelBufferRecord* in, ChannelBufferRecord* out) noexcept {
    return KernelRunProcess(*this, glideState != nullptr, KernelForm::StereoOnly, in, out);
}

void DirectionMixerKernel::ProcessStereoBuffers(const float* l, int32_t ls, const float* r, int32_t rs, float* lo,
                                                int32_t los, float* ro, int32_t ros, int32_t frames,
                                                int32_t) noexcept {
    float s = glideState[0], k = glideState[1];
    const float st = sineTarget, kt = cosineTarget, coef = glideCoefficient;
    const float mw = midWeight, sw = sideWeight;
    const bool sd = sumAndDifference;
    auto mix = [&](int32_t i, float sine, float cosine) {
        const std::ptrdiff_t at = i;
        // Both inputs are read before either output is written, so output may share storage with
        // input.
        const float a = l[at * ls] + kDenormalGuard, b = r[at * rs] + kDenormalGuard;
        const float mid = sd ? a + b : a, side = sd ? a - b : b;
        const float x = side * cosine + mid * sine;
        lo[at * los] = 0.5f * (mid * mw + x * sw);
        ro[at * ros] = 0.5f * (mid * mw - x * sw);
    };
    // The glide is counted in samples, so it ends at the same sample for any block split.
    int32_t i = 0;
    const int32_t gliding = glideCounter > 0 ? (glideCounter < frames ? glideCounter : frames) : 0;
    for (; i < gliding; ++i) {
        mix(i, s, k);
        s += coef * (st - s);
        k += coef * (kt - k);
    }
    // What is left of the glide carries over: with 8820 pending and blocks of 512, the counter
    // falls by 512 a block and the last gliding block splits between both loops.
    glideCounter -= gliding;
    for (; i < frames; ++i)
        mix(i, st, kt);
    // The glided weights are stored, not the targets; a later SetParams glides on from them.
    glideState[0] = s;
    glideState[1] = k;
}

// ---- Stereo spread ----

int32_t StereoSpreadKernel::StereoSpreadKernelConfigure(int32_t inputs, int32_t outputs) {
    if (const int32_t code = CheckStereoLayout(inputs, outputs)) return code;
    bandState.reset();
    // Two floats a band, its last two recursion values, at 2 * j and 2 * j + 1. Both processing
    // forms use this layout, so a block can pass from one to the other.
    bandState = ZeroedFloats(2 * kBands);
    inputChannels = inputs;
    outputChannels = outputs;
    return 0;
}

int32_t StereoSpreadKernel::StereoSpreadKernelSetParams(float lower, float upper, float order, float lower_intensity,
                                                        float upper_intensity, float sample_rate) noexcept {
    KernelClamp clamp;
    lower = clamp(lower, 20.0f, 20000.0f);
    upper = clamp(upper, 20.0f, 20000.0f);
    order = clamp(order, 2.0f, 12.0f);
    lower_intensity = clamp(lower_intensity, -100.0f, 100.0f);
    upper_intensity = clamp(upper_intensity, -100.0f, 100.0f);
    const float fs = clamp(sample_rate, kMinKernelRate, kMaxKernelRate);

    // Truncation drops a fractional order: 4.7 gives a last index of 3, hence four bands. The
    // range 2 to 12 keeps the index within 1 to 11.
    lastBand = int32_t(order - 1.0f);
    // Equal corners would make q 1, which gives a radius of 1 and a gain of 0 in each band.
    // Reversed corners are swapped, but the intensities are not: lower_intensity stays with the
    // lower frequency.
    if (lower == upper)
        lower *= 0.95f;
    else if (lower > upper)
        std::swap(lower, upper);
    lowerHz = lower;
    upperHz = upper;
    // Centres are spaced by a constant ratio, and the last lies one step below the upper corner:
    // 200 to 3200 Hz with order 4 gives q = 2 and centres at 200, 400, 800 and 1600 Hz.
    const float q = float(std::pow(double(upper) / double(lower), 1.0 / double(order)));
    const float d0 = lower_intensity * 0.01f;
    // Intensity runs in a straight line over the bands. From -50 to 100 with order 4 the slope is
    // 0.5, so the bands get -0.5, 0, 0.5 and 1.
    const float slope = (upper_intensity * 0.01f - d0) / (order - 1.0f);
    for (int32_t i = 0; i <= lastBand; ++i) {
        // Centres held below half the rate and radii within 0 ... 1 keep every band stable at low
        // rates, where the fixed frequency range reaches past the Nyquist frequency.
        const float f = LimitCorner(float(lower * std::pow(double(q), double(i))), fs);
        // The bandwidth is the distance to the next centre, (q - 1) * f. For f = 800, q = 2 and a
        // rate of 48000 the radius is about 0.948.
        float radius = 1.0f - 0.5f * kTwoPi * (q - 1.0f) * f / fs;
        radius = radius < 0.0f ? 0.0f : radius > 1.0f ? 1.0f : radius;
        const float r2 = radius * radius;
        // With this factor, and zeros at 0 Hz and the Nyquist frequency, a band has a gain of
        // exactly 1 at its centre before the intensity scales it. Neighbouring bands then
        // alternate in sign.
        float g = 0.5f * (1.0f - r2);
        if (i & 1) g = -g;
        gain[i] = g * (d0 + float(i) * slope);
        b1[i] = -(1.0f + r2) * std::cos(kTwoPi * f / fs);
        b2[i] = r2;
    }
    result = TruncToInt(0.5f * fs);
    return clamp.code();
}

int32_t StereoSpreadKernel::StereoSpreadKernelReset() noexcept {
    for (int32_t i = 0; bandState && i < 2 * kBands; ++i)
        bandState[size_t(i)] = 0.0f;
    return 0;
}

int32_t StereoSpreadKernel::ProcessorProcess(const ChannelBufferRecord* in, ChannelBufferRecord* out) noexcept {
    return KernelRunProcess(*this, bandState != nullptr, KernelForm::StereoOnly, in, out);
}

// Eight frames at a time with every band in a lane of its own (a second register past eight
// bands): each band's recursion as the frame loop runs it, then each frame's sum over the bands in
// the loop's order, eight frames side by side. Answers the frames done, a multiple of eight.
[[gnu::target("avx2")]] int32_t StereoSpreadKernel::ProcessEightFrames(const float* l, int32_t ls,
                                                                       const float* r, int32_t rs, float* lo,
                                                                       int32_t los, float* ro, int32_t ros,
                                                                       int32_t frames) noexcept {
    float* w = bandState.get();
    const int32_t n = lastBand;
    // Sixteen lanes hold the twelve possible bands. Lanes past lastBand keep zero gain and zero
    // memory, so they compute zeros.
    alignas(32) float g[16] = {}, c1[16] = {}, c2[16] = {}, z0[16] = {}, z1[16] = {};
    for (int32_t j = 0; j <= n; ++j) {
        g[j] = gain[j];
        c1[j] = b1[j];
        c2[j] = b2[j];
        z0[j] = w[2 * j];
        z1[j] = w[2 * j + 1];
    }
    // A last index of 8 means nine bands, the first count that needs the second register.
    const bool two = n >= 8;
    const __m256 gLo = _mm256_load_ps(g), gHi = _mm256_load_ps(g + 8);
    const __m256 c1Lo = _mm256_load_ps(c1), c1Hi = _mm256_load_ps(c1 + 8);
    const __m256 c2Lo = _mm256_load_ps(c2), c2Hi = _mm256_load_ps(c2 + 8);
    __m256 z0Lo = _mm256_load_ps(z0), z0Hi = _mm256_load_ps(z0 + 8);
    __m256 z1Lo = _mm256_load_ps(z1), z1Hi = _mm256_load_ps(z1 + 8);
    const __m256 guard = _mm256_set1_ps(kDenormalGuard);
    // Row t of d holds frame t, one column per band. The right half of the rows is written and
    // read only when two is set.
    alignas(32) float d[8][16], as[8], bs[8], ms[8], outL[8], outR[8];
    int32_t done = 0;
    for (; done + 8 <= frames; done += 8) {
        __m256 a, b;
        if (ls == 1 && rs == 1) {
            a = _mm256_add_ps(_mm256_loadu_ps(l + done), guard);
            b = _mm256_add_ps(_mm256_loadu_ps(r + done), guard);
        } else {
            for (int32_t t = 0; t < 8; ++t) {
                as[t] = l[std::ptrdiff_t(done + t) * ls] + kDenormalGuard;
                bs[t] = r[std::ptrdiff_t(done + t) * rs] + kDenormalGuard;
            }
            a = _mm256_load_ps(as);
            b = _mm256_load_ps(bs);
        }
        _mm256_store_ps(ms, _mm256_add_ps(b, a));
        for (int32_t t = 0; t < 8; ++t) {
            const __m256 m = _mm256_set1_ps(ms[t]);
            // A frame needs the result of the frame before, so time stays serial and the bands run
            // in parallel. Products and subtractions keep the scalar loop's order, so that
            // rounding follows it.
            const __m256 v = _mm256_sub_ps(_mm256_sub_ps(_mm256_mul_ps(m, gLo), _mm256_mul_ps(c1Lo, z0Lo)),
                                           _mm256_mul_ps(c2Lo, z1Lo));
            _mm256_store_ps(d[t], _mm256_sub_ps(v, z1Lo));
            z1Lo = z0Lo;
            z0Lo = v;
            if (two) {
                const __m256 u =
                    _mm256_sub_ps(_mm256_sub_ps(_mm256_mul_ps(m, gHi), _mm256_mul_ps(c1Hi, z0Hi)),
                                  _mm256_mul_ps(c2Hi, z1Hi));
                _mm256_store_ps(d[t] + 8, _mm256_sub_ps(u, z1Hi));
                z1Hi = z0Hi;
                z0Hi = u;
            }
        }
        __m256 bands[16];
        // The transpose turns frame rows into one register per band, each holding that band's
        // output for all eight frames. The stride of 16 skips the other half of each row.
        Transpose8x8(d[0], 16, bands);
        if (two) Transpose8x8(d[0] + 8, 16, bands + 8);
        __m256 s = _mm256_setzero_ps();
        for (int32_t j = n; j >= 0; --j)
            s = _mm256_add_ps(s, bands[j]);
        const __m256 left = _mm256_add_ps(a, s), right = _mm256_sub_ps(b, s);
        if (los == 1 && ros == 1) {
            _mm256_storeu_ps(lo + done, left);
            _mm256_storeu_ps(ro + done, right);
        } else {
            _mm256_store_ps(outL, left);
            _mm256_store_ps(outR, right);
            for (int32_t t = 0; t < 8; ++t) {
                lo[std::ptrdiff_t(done + t) * los] = outL[t];
                ro[std::ptrdiff_t(done + t) * ros] = outR[t];
            }
        }
    }
    // The memory goes back to the shared state, so the scalar loop or the next block continues
    // from the last frame done.
    _mm256_store_ps(z0, z0Lo);
    _mm256_store_ps(z0 + 8, z0Hi);
    _mm256_store_ps(z1, z1Lo);
    _mm256_store_ps(z1 + 8, z1Hi);
    for (int32_t j = 0; j <= n; ++j) {
        w[2 * j] = z0[j];
        w[2 * j + 1] = z1[j];
    }
    return done;
}

void StereoSpreadKernel::ProcessStereoBuffers(const float* l, int32_t ls, const float* r, int32_t rs, float* lo,
                                              int32_t los, float* ro, int32_t ros, int32_t frames,
                                              int32_t) noexcept {
    // The vector form reads every input of a group before it writes: in-place records are safe.
    if (DspPathUsesVectorForm() && StereoSpreadHasAvx2() && frames >= 8) {
        // Of 100 frames, 96 are done here and the pointers move on; the loop below takes the last
        // 4.
        const int32_t done = ProcessEightFrames(l, ls, r, rs, lo, los, ro, ros, frames);
        l += std::ptrdiff_t(done) * ls, r += std::ptrdiff_t(done) * rs;
        lo += std::ptrdiff_t(done) * los, ro += std::ptrdiff_t(done) * ros;
        frames -= done;
    }
    float* w = bandState.get();
    const int32_t n = lastBand;
    for (int32_t i = 0; i < frames; ++i) {
        const std::ptrdiff_t at = i;
        const float a = l[at * ls] + kDenormalGuard, b = r[at * rs] + kDenormalGuard;
        const float m = b + a;
        float s = 0.0f;
        // The sum runs from the highest band down, and the vector form must keep the same order,
        // since float addition depends on it.
        for (int32_t j = n; j >= 0; --j) {
            float* z = w + 2 * j;
            const float v = m * gain[j] - b1[j] * z[0] - b2[j] * z[1];
            s += v - z[1];
            z[1] = z[0];
            z[0] = v;
        }
        // The same signal is added on one side and subtracted on the other, so left plus right
        // stays a + b, up to rounding, whatever the intensities.
        lo[at * los] = a + s;
        ro[at * ros] = b - s;
    }
}

} // namespace mizar::plugins
