/*
 * Moves the spectral envelope of 16-bit audio by a factor while the partials stay where they are.
 * Init builds state and tables in the caller's work area, a later call may replace the parameters,
 * and process calls rewrite one channel's block in place. Each block is cut into 2048-sample hops:
 * hc_hop flattens the spectrum of a 4096-sample frame by its own smoothed envelope and imposes the
 * envelope of a windowed copy, read at scaled bins. Neighbouring frames are crossfaded, so input
 * history and the last frame's tail carry over between calls, separately for two channels.
 */
#include "audio/files/harmonic_corrector.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace mizar::audio::files {

namespace {

constexpr int32_t kHcN = 4096, kHcHalf = kHcN / 2, kHcLog2 = 12;
constexpr int32_t kHcMaxWidth = 1024;
// Room for the bins shifted up by one box width and for boxes running past the top: with the
// widest box of 1024 the last one starts below 2560 and ends below 3584.
constexpr int32_t kHcEnvSize = kHcHalf + 4 * kHcMaxWidth;
constexpr double kHcPi = 3.14159265358979323846;
constexpr double kHcFactorMax = 2.1189261887186, kHcFactorMin = 0.47193715634085;
constexpr double kHcPassHigh = 1.0533610359548, kHcPassLow = 0.94934212095052;

// Sits in memory the caller owns. `prev_in` and `tail` hold the sound carried between hops; the
// spectra and envelopes are scratch for both channels, so calls sharing a work area must not
// overlap in time.
struct HcWork {
    int32_t n, hop, log2n;
    float factor;
    HarmonicParams params;
    double ramp[kHcN];
    double analysis[kHcN];
    float cos_t[kHcHalf], sin_t[kHcHalf];
    float re[kHcN], im[kHcN];
    float sre[kHcHalf], sim[kHcHalf], tre[kHcHalf], tim[kHcHalf];
    float frame[kHcN], e[kHcN];
    float env_in[kHcEnvSize], env_out[kHcEnvSize];
    float m[kHcHalf];
    float k[kHcN + 2];
    float prev_in[2][kHcHalf];
    float tail[2][kHcHalf];
};
static_assert(sizeof(HcWork) <= size_t(kHarmonicWorkBytes), "the work area holds the corrector's state");

int32_t hc_fail(int32_t code) {
    std::fputc('\a', stdout);
    std::fflush(stdout);
    return code;
}

// Depends on the factor as well as on analysisWindow, so init and set-params both have to rebuild
// it.
void hc_build_analysis(HcWork& w) {
    const bool triangle = w.params.analysisWindow == 0 && w.factor <= 1.0f;
    for (int32_t i = 0; i < kHcN; ++i)
        w.analysis[i] = triangle
                            ? w.ramp[i]
                            : 0.5 - 0.25 * (std::cos(2 * kHcPi * i / kHcN) + std::cos(26 * kHcPi * i / kHcN));
}

// In-place complex radix-2 transform of N points; inverse without the 1/N.
void hc_fft(HcWork& w, bool inverse) {
    float* re = w.re;
    float* im = w.im;
    // Bit-reversal order: j counts with its bits mirrored, so i = 1 pairs with j = 2048. The test
    // i < j swaps each pair once; a second swap would undo the first.
    for (int32_t i = 1, j = 0; i < kHcN; ++i) {
        int32_t bit = kHcN >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j |= bit;
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    // A stage of length len takes each stride-th table entry, e.g. 0 and 1024 for len 4. k *
    // stride stays below 2048, so half a turn of sine and cosine is enough.
    for (int32_t len = 2; len <= kHcN; len <<= 1) {
        const int32_t half = len / 2, stride = kHcN / len;
        for (int32_t s = 0; s < kHcN; s += len) {
            for (int32_t k = 0; k < half; ++k) {
                const float c = w.cos_t[k * stride],
                            sn = inverse ? w.sin_t[k * stride] : -w.sin_t[k * stride];
                float* ar = re + s + k;
                float* ai = im + s + k;
                const float br = re[s + k + half] * c - im[s + k + half] * sn;
                const float bi = re[s + k + half] * sn + im[s + k + half] * c;
                re[s + k + half] = *ar - br;
                im[s + k + half] = *ai - bi;
                *ar += br;
                *ai += bi;
            }
        }
    }
}

// Works in `re` and `im`, so the result must be copied out before the next transform. Bins from
// 2048 up are dropped; hc_hop rebuilds them by symmetry.
void hc_forward(HcWork& w, const float* x, float* out_re, float* out_im) {
    std::copy(x, x + kHcN, w.re);
    std::fill(w.im, w.im + kHcN, 0.0f);
    hc_fft(w, false);
    std::copy(w.re, w.re + kHcHalf, out_re);
    std::copy(w.im, w.im + kHcHalf, out_im);
}

// Strongest of bins 0 to 203 by |re| + |im|. Equal bins keep the lowest, so silence gives bin 0.
int32_t hc_peak(const float* re, const float* im) {
    int32_t best = 0;
    float v = -1;
    for (int32_t i = 0; i < kHcHalf / 10; ++i) {
        const float a = std::fabs(re[i]) + std::fabs(im[i]);
        if (a > v) v = a, best = i;
    }
    return best;
}

// Box averages of `width` bins on a grid aligned to `phase`, spread back over the bins.
void hc_smooth(HcWork& w, float* mags, int32_t width, float scale, int32_t phase) {
    width = std::clamp(width, 2, kHcMaxWidth);
    const int32_t spread = w.params.windowMode + 1;
    std::fill(w.env_in, w.env_in + kHcEnvSize, 0.0f);
    std::fill(w.env_out, w.env_out + kHcEnvSize, 0.0f);
    std::copy(mags, mags + kHcHalf, w.env_in + width);
    // The grid is the peak's bin moved down by whole widths: width 40 and phase 100 give 60, then
    // 20. Starts below 2 become 2 and odd ones are rounded down.
    int32_t p = phase - width;
    while (p >= width)
        p -= width;
    p = p < 2 ? 2 : (p & ~1);
    const int32_t step = std::max(1, (width / 2) / spread);
    // Indices are one width above the bins. The step is at most half a width, so the last box
    // still reaches bin 2047.
    for (int32_t pos = p; pos < kHcHalf + width / 2 && pos + width <= kHcEnvSize; pos += step) {
        float sum = 0;
        for (int32_t i = 0; i < width; ++i)
            sum += w.env_in[pos + i];
        const float avg = sum / float(width) * scale;
        for (int32_t i = 0; i < width; ++i) {
            const float weight =
                w.params.windowMode == 0
                    ? float(0.5 - 0.25 * (std::cos(2 * kHcPi * i / width) + std::cos(6 * kHcPi * i / width)))
                    : 1.0f;
            w.env_out[pos + i] += avg * weight;
        }
    }
    std::copy(w.env_out + width, w.env_out + width + kHcHalf, mags);
}

// Works in whole units, e.g. 12.7 and 3.6 give trunc(12 + 3.6) = 15, hence 0.0015; anything below
// 1 becomes 0.
float hc_magnitude(float re, float im) {
    return std::trunc(std::trunc(std::fabs(re)) + std::fabs(im)) * 0.0001f;
}

void hc_hop(HcWork& w, int32_t rate, bool pulses) {
    const double f = std::clamp(double(w.factor), 0.5, 2.0);
    const double R = 44100.0 / rate;
    const int32_t w1 = f > 1.0 ? int32_t(42 + 8 * (f - 1)) : int32_t(30 - 8 * (1 / f - 1));
    const int32_t w2 = int32_t(kHcN / f);
    float* x = w.frame;
    // The target signal is copied, with its highs raised at 32 kHz and above, before `x` may be
    // overwritten by pulses, so the envelope still comes from the input.
    if (rate >= 32000) {
        w.e[0] = x[0];
        for (int32_t i = 1; i < kHcN; ++i)
            w.e[i] = x[i] + 0.5f * (x[i] - x[i - 1]);
    } else {
        std::copy(x, x + kHcN, w.e);
    }
    // The counter yields one non-zero sample in 128, the first at index 63. As 2048 is a multiple
    // of 128, the pulses of overlapping frames coincide.
    if (pulses) {
        int32_t counter = 0;
        for (int32_t i = 0; i < kHcN; ++i) {
            if (--counter <= -64) counter = 64;
            x[i] = float(counter / 64) * 0.000244140625f;
        }
    }
    for (int32_t i = 0; i < kHcN; ++i)
        w.e[i] = float(w.e[i] * w.analysis[i]);
    hc_forward(w, x, w.sre, w.sim);
    hc_forward(w, w.e, w.tre, w.tim);
    const int32_t ps = hc_peak(w.sre, w.sim), pt = hc_peak(w.tre, w.tim);
    const int32_t xo = std::max(0, int32_t(ps - 55.0 * (double(w2) / kHcN) * R));
    int32_t wa = 0, wb = 0;
    // Box widths in bins, scaled to the sample rate. At 44100 Hz a factor of 2 makes u = 0, so the
    // minimums 24 and 18 apply; a factor of 0.5 in mode 0 gives 60 and 48.
    if (f > 1.0) {
        const double u = (2 - f) * R;
        wa = std::max(24, int32_t(30 * u));
        wb = std::max(18, int32_t(24 * u));
    } else if (w.params.windowMode == 0) {
        const double u = (2 - f) * R;
        wa = int32_t(40 * u);
        wb = int32_t(32 * u);
    } else {
        wa = int32_t(40 * R);
        wb = int32_t(32 * R);
    }
    wb += int32_t(xo / (14 * R));
    for (int32_t i = 0; i < kHcHalf; ++i)
        w.m[i] = hc_magnitude(w.sre[i], w.sim[i]);
    hc_smooth(w, w.m, wa, 1.0f / 32, ps);
    for (int32_t i = 0; i < kHcHalf; ++i) {
        // The floor keeps the division off zero where truncated magnitudes left an empty envelope.
        const float m = w.m[i] <= 1e-10f ? 1e-10f : w.m[i];
        w.sre[i] /= m;
        w.sim[i] /= m;
    }
    // Entries from 2048 up stay zero, so for factors below 1 the bins that read past the spectrum
    // are muted: at 0.5, bin 1024 reads entry 2048.
    std::fill(w.k, w.k + kHcN + 2, 0.0f);
    for (int32_t i = 0; i < kHcHalf; ++i)
        w.k[i] = hc_magnitude(w.tre[i], w.tim[i]);
    hc_smooth(w, w.k, wb, 2.0f, pt);
    // Warp: the target envelope read at i / f, so its features move by the factor.
    for (int32_t i = 0; i < kHcHalf; ++i) {
        // With a factor of 2, w2 is 2048 and bin 100 reads entry 50, so a peak at 50 moves to 100.
        // Fractional positions are interpolated between two entries.
        const double at = double(i) * w2 / kHcN;
        const int32_t j = int32_t(at);
        const double a = at - j;
        const double k0 = j <= kHcN ? w.k[j] : 0.0, k1 = j + 1 <= kHcN ? w.k[j + 1] : 0.0;
        const float kw = float(k0 * (1 - a) + k1 * a);
        w.sre[i] *= kw;
        w.sim[i] *= kw;
    }
    w.sre[0] = w.sim[0] = w.sre[1] = w.sim[1] = 0;
    w.sre[kHcHalf - 1] = w.sim[kHcHalf - 1] = 0;
    // The real signal's whole spectrum from its lower half.
    w.re[0] = w.sre[0];
    w.im[0] = 0;
    w.re[kHcHalf] = w.im[kHcHalf] = 0;
    for (int32_t i = 1; i < kHcHalf; ++i) {
        w.re[i] = w.sre[i];
        w.im[i] = w.sim[i];
        w.re[kHcN - i] = w.sre[i];
        w.im[kHcN - i] = -w.sim[i];
    }
    hc_fft(w, true);
    // Contains the 1/4096 that the inverse transform leaves out. The level divisor w1 runs from 22
    // at factor 0.5 to 50 at factor 2.
    const double gain = 1.0 / w1 / kHcN;
    for (int32_t i = 0; i < kHcN; ++i)
        x[i] = float(std::clamp(std::trunc(w.re[i] * gain), -32767.0, 32767.0));
}

} // namespace

// Raising the pitch gives a factor below 1: +1200 cents is 0.5, -1200 is 2, and larger shifts stay
// at these ends.
double HarmonicShiftFactor(int32_t cents) {
    return std::clamp(std::pow(2.0, -double(cents) / 1200.0), 0.5, 2.0);
}

int32_t HarmonicCorrector(int32_t operation, int32_t channel, int32_t sample_rate, int16_t* block,
                          int32_t block_length, const HarmonicParams* params, void* work_area) {
    // Length and rate are checked before the operation, so even a size query needs valid ones.
    // Lengths are powers of two from 4096 to 8388608.
    if (block_length < 4096) return hc_fail(kHarmonicBadBlock);
    bool power = false;
    for (int32_t k = 0; k <= 11; ++k)
        power |= block_length == (0x1000 << k);
    if (!power) return hc_fail(kHarmonicBlockNotPower);
    if (sample_rate > 50000 || sample_rate < 8000) return hc_fail(kHarmonicBadRate);
    if (operation == kHarmonicSize) return kHarmonicWorkBytes;
    if (operation == 3 || operation == 4) return hc_fail(kHarmonicUnsupported);
    if (operation != kHarmonicInit && operation != kHarmonicSetParams && operation != kHarmonicProcess &&
        operation != kHarmonicResynthesise)
        return hc_fail(kHarmonicUnknownOperation);
    if (!work_area) return hc_fail(kHarmonicUnknownOperation);
    if (operation == kHarmonicInit || operation == kHarmonicSetParams) {
        if (!params) return hc_fail(kHarmonicBadFactor);
        // Written as a negated range test so that a NaN factor is refused too.
        if (!(params->factor <= kHcFactorMax && params->factor >= kHcFactorMin))
            return hc_fail(kHarmonicBadFactor);
        if (params->windowMode < 0 || params->windowMode > 3) return hc_fail(kHarmonicBadWindowMode);
        if (params->analysisWindow < 0 || params->analysisWindow > 1)
            return hc_fail(kHarmonicBadAnalysisWindow);
    }
    if (operation == kHarmonicInit) {
        std::memset(work_area, 0, size_t(kHarmonicWorkBytes));
        HcWork& w = *new (work_area) HcWork{};
        w.n = kHcN;
        w.hop = kHcHalf;
        w.log2n = kHcLog2;
        w.factor = params->factor;
        w.params = *params;
        for (int32_t i = 0; i < kHcN; ++i)
            w.ramp[i] = i <= kHcHalf ? double(i) / kHcHalf : 2.0 - double(i) / kHcHalf;
        for (int32_t i = 0; i < kHcHalf; ++i) {
            w.cos_t[i] = float(std::cos(2 * kHcPi * i / kHcN));
            w.sin_t[i] = float(std::sin(2 * kHcPi * i / kHcN));
        }
        hc_build_analysis(w);
        return kHcHalf;
    }
    HcWork& w = *static_cast<HcWork*>(work_area);
    // History and tails are left alone, so parameters can change in the middle of a stream.
    if (operation == kHarmonicSetParams) {
        w.factor = params->factor;
        w.params = *params;
        hc_build_analysis(w);
        return kHcHalf;
    }
    if (!block) return hc_fail(kHarmonicBadBlock);
    const int32_t ch = channel == 1 ? 1 : 0;
    const double f = w.factor;
    // A 50-cent shift (factor about 0.972) passes through; 100 cents (about 0.944) is processed.
    const bool pass_through = f >= kHcPassLow && f <= kHcPassHigh;
    for (int32_t pos = 0; pos <= block_length - kHcHalf; pos += kHcHalf) {
        std::copy(w.prev_in[ch], w.prev_in[ch] + kHcHalf, w.frame);
        for (int32_t i = 0; i < kHcHalf; ++i)
            w.frame[kHcHalf + i] = float(block[pos + i]);
        std::copy(w.frame + kHcHalf, w.frame + kHcN, w.prev_in[ch]);
        if (!pass_through) hc_hop(w, sample_rate, operation == kHarmonicResynthesise);
        for (int32_t i = 0; i < kHcHalf; ++i) {
            // The new frame fades in over the last one's tail. When passing through, both hold the
            // same samples, so the block comes out unchanged but 2048 samples late, the count that
            // init returns.
            const double r = w.ramp[i];
            block[pos + i] =
                int16_t(std::clamp(std::trunc(w.frame[i] * r + (1 - r) * w.tail[ch][i]), -32768.0, 32767.0));
        }
        std::copy(w.frame + kHcHalf, w.frame + kHcN, w.tail[ch]);
    }
    return 0;
}

} // namespace mizar::audio::files
