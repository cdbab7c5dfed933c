/*
 * Resamples one or two float channels by quadratic interpolation over three neighbouring inputs,
 * or only counts what such a call would consume and produce. Both entry points choose a form and
 * share one loop, so the counted and the rendered position advance by the same arithmetic.
 * History, phase, rate and key live in the caller's state and carry one block into the next.
 */
#include "audio/engine/resampling.h"

#include <algorithm>
#include <cassert>

namespace mizar::audio {
namespace {

enum class Form { Count, Mono, SumToMono, Stereo };

// Reads input i of each channel the form uses into a and b (b is the second channel, or the
// sum for the summing form).
struct Reader {
    const float* in;
    const float* in2;
    int32_t stride;
    Form form;
    double first(int32_t i) const {
        double v = in[size_t(i) * stride];
        if (form == Form::SumToMono) v += in2[size_t(i) * stride];
        return v;
    }
    double second(int32_t i) const { return in2[size_t(i) * stride]; }
};

int32_t Run(ResampleState* s, float* out, int32_t out_count, double period, const Reader& rd,
            int32_t in_count, double target, uint32_t key, float* out2) {
    assert(rd.stride > 0);
    const bool data = rd.form != Form::Count;
    const bool stereo = rd.form == Form::Stereo;
    const double scale = rd.form == Form::SumToMono ? 0.5 : 1.0;
    double p = s->history[0][0], c = s->history[0][1], n = s->history[0][2];
    double p2 = s->history[1][0], c2 = s->history[1][1], n2 = s->history[1][2];
    double x = s->phase;
    int32_t next = 0; // next input index
    // The stored key grows by the outputs made, so a caller continues a stream by passing its old
    // key plus that number. Another key restarts from silence and takes the first two inputs as
    // the current and next sample.
    if (key != s->key) {
        s->key = key;
        in_count -= 2;
        p = c = n = p2 = c2 = n2 = 0.0;
        x = 0.0;
        if (in_count >= 0) {
            if (data) {
                c = rd.first(0);
                n = rd.first(1);
                if (stereo) {
                    c2 = rd.second(0);
                    n2 = rd.second(1);
                }
            }
            next = 2;
        }
    }
    // After a restart this is the full count again: 10 inputs become 8, plus the 2 already read.
    const int32_t available = std::max(in_count, 0) + next; // inputs the call may read in all
    double inc = s->increment;
    double step = 0.0;
    if (s->ramp > 0) {
        step = (target - inc) / s->ramp;
        // The call stops where the ramp ends, so the rate cannot run past the target. From 1.0 to
        // 2.0 over 4 outputs the step is 0.25.
        out_count = std::min(out_count, s->ramp);
    } else {
        inc = target;
    }
    int32_t made = 0;
    if (period == inc && x == 0.0 && step == 0.0) {
        // Equal rates: the input delayed by one sample; the history stays valid.
        const int32_t count = std::max(0, std::min(out_count, available - next));
        for (; made < count; ++made) {
            if (data) {
                out[made] = float(c * scale);
                if (stereo) out2[made] = float(c2);
                p = c, c = n, n = rd.first(next);
                if (stereo) p2 = c2, c2 = n2, n2 = rd.second(next);
            }
            ++next;
        }
    } else {
        const double r2 = period * period;
        for (; made < out_count; ++made) {
            bool starved = false;
            // Phase is measured in units where one input step equals period; each input read takes
            // one period off.
            while (x >= period) {
                if (next >= available) {
                    starved = true;
                    break;
                }
                if (data) {
                    p = c, c = n, n = rd.first(next);
                    if (stereo) p2 = c2, c2 = n2, n2 = rd.second(next);
                }
                ++next;
                x -= period;
            }
            // The phase stays at or above period, so the next call goes on by reading the input
            // that was lacking.
            if (starved) break;
            if (data) {
                const double a = r2 - x * x;
                const double b = (x + period) * x * 0.5;
                // The three weights add up to r2. Halfway between c and n they are -0.125, 0.75
                // and 0.375 of it for p, c and n.
                const double w = r2 - (a + b);
                out[made] = float((w * p + b * n + a * c) / r2 * scale);
                if (stereo) out2[made] = float((w * p2 + b * n2 + a * c2) / r2);
            }
            x += inc;
            inc += step;
        }
    }
    // Counting read no samples, so the stored history must stay as it was.
    if (data) {
        s->history[0][0] = p, s->history[0][1] = c, s->history[0][2] = n;
        s->history[1][0] = p2, s->history[1][1] = c2, s->history[1][2] = n2;
    }
    s->phase = x;
    s->increment = inc;
    s->consumed = next;
    s->key += uint32_t(made);
    if (s->ramp > 0) s->ramp -= made;
    return made;
}

} // namespace

int32_t ResampleInterpolationKernel(ResampleState* state, float* out, int32_t out_count, double period,
                                    const float* in, int32_t in_count, double target, uint32_t key,
                                    int32_t stride, float* out2, const float* in2) {
    // Without in2 the result is mono even if out2 is given; in2 without out2 is averaged into out.
    const Form form = in2 == nullptr ? Form::Mono : (out2 == nullptr ? Form::SumToMono : Form::Stereo);
    return Run(state, out, out_count, period, Reader{in, in2, stride, form}, in_count, target, key, out2);
}

int32_t ResampleRampKernel(ResampleState* state, int32_t out_count, double period, int32_t in_count,
                           double target, uint32_t key, int32_t stride) {
    return Run(state, nullptr, out_count, period, Reader{nullptr, nullptr, stride, Form::Count}, in_count,
               target, key, nullptr);
}

} // namespace mizar::audio
