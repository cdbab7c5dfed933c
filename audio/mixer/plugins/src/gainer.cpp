/*
 * Applies gain, phase inversion and pan or balance to one or two channels. The parameter methods
 * store whole step numbers, and Process turns them into one linear factor per side, only when a
 * setting has changed. Those factors outlive the block, so the next one can ramp from where this
 * one ended. The channel counts decide how many parameters are offered, which phase values are
 * accepted and which path Process takes.
 */
#include <cmath>

#include "audio/mixer/plugins/helpers.h"
#include "helper_texts.h"

namespace mizar::audio::hosting {
namespace {

using detail::Entry;

constexpr int32_t kGainSteps = 120, kGainUnity = 96;
constexpr int32_t kPanSteps = 200, kPanCentre = 100;
constexpr int32_t kOptionSteps = 2;
constexpr int32_t kPanForced = 12345; // no pan is ever this: forces the factors to be recomputed
const char* const kPhaseTexts[] = {"Norm", "Inv.", "Inv. L", "Inv. R"};
const char* const kOptionTexts[] = {"---", "SwapLR", "Mono"};

// Multiplies by a factor that moves from `from` by `step` before each sample.
void Scale(float* out, const float* in, int32_t frames, float from, float step) {
    float f = from;
    // A zero step means the factor has settled, so the plain loop gives every sample exactly
    // `from`.
    if (step == 0.0f) {
        for (int32_t i = 0; i < frames; ++i)
            out[i] = in[i] * f;
        return;
    }
    // Stepping before the multiply lets the last sample land on the target: from 1.0 with step
    // -0.125 over 4 frames the factors are 0.875, 0.75, 0.625 and 0.5.
    for (int32_t i = 0; i < frames; ++i) {
        f += step;
        out[i] = in[i] * f;
    }
}

} // namespace

Gainer::Gainer() {
    id = FourCc("GAIN");
    creator = kCreatorHelper;
    parameterCount = 3;
}

int32_t Gainer::PluginName(int16_t length, char* buffer) {
    PlugCopyText(buffer, length, "Gainer");
    return 0;
}

int32_t Gainer::AcceptsChannels(int16_t in, int16_t out) {
    return (in == 1 && (out == 1 || out == 2)) || (in == 2 && out == 2) ? 1 : 0;
}

int32_t Gainer::SetChannelCounts(int16_t inputs, int16_t outputs) {
    PlugBase::SetChannelCounts(inputs, outputs);
    // Index 0 is the bypass kept by PlugBase, so 3 covers bypass, gain and phase. A second output
    // adds pan (4), and a second input as well adds the options (5).
    parameterCount = outputs >= 2 ? (inputs >= 2 ? 5 : 4) : 3;
    return inputs;
}

int32_t Gainer::ParameterName(int16_t index, int16_t length, char* buffer) {
    const char* names[] = {"", "Gain", "Phase", input_count >= 2 ? "Balance" : "Pan", "Options"};
    PlugCopyText(buffer, length, Entry(names, index));
    return 0;
}

int32_t Gainer::ParameterText(int16_t index, int32_t value, int16_t length, char* buffer) {
    switch (index) {
    case 1:
        // Shown in dB around unity: 90 reads "-6", 96 reads "0" and 102 reads "+6".
        detail::SignedText(buffer, length, value - kGainUnity);
        break;
    case 2:
        PlugCopyText(buffer, length, Entry(kPhaseTexts, value));
        break;
    case 3:
        detail::SignedText(buffer, length, value - kPanCentre);
        break;
    case 4:
        PlugCopyText(buffer, length, Entry(kOptionTexts, value));
        break;
    default:
        PlugCopyText(buffer, length, "");
        break;
    }
    return 0;
}

int32_t Gainer::ParameterUnit(int16_t index, int16_t length, char* buffer) {
    PlugCopyText(buffer, length, index == 1 ? "dB" : "");
    return 0;
}

int32_t Gainer::ParameterSteps(int16_t index) {
    switch (index) {
    case 0:
    case 2:
        return output_count > 1 ? 3 : 1;
    case 1:
        return kGainSteps;
    case 3:
        return kPanSteps;
    case 4:
        return kOptionSteps;
    default:
        return 0;
    }
}

int32_t Gainer::GetParameter(int16_t index) {
    switch (index) {
    case 1:
        return gain;
    case 2:
        return phase;
    case 3:
        return pan;
    case 4:
        return options;
    default:
        return PlugBase::GetParameter(index);
    }
}

int32_t Gainer::SetParameter(int16_t index, int32_t value) {
    // The limit depends on the current output count: with one output a phase of 2 is stored as 1,
    // because the one-sided inversions need two channels.
    const int32_t v = detail::Limit(value, ParameterSteps(index));
    switch (index) {
    case 1:
        gain = v;
        return 0;
    case 2:
        phase = v;
        return 0;
    case 3:
        pan = v;
        return 0;
    case 4:
        options = v;
        return 0;
    default:
        return PlugBase::SetParameter(index, value);
    }
}

void Gainer::Process(float* const* inputs, float* const* outputs, int32_t position, int32_t frames, void*,
                     int32_t) noexcept {
    if (frames <= 0) return;
    // Phase and gain changes don't compute the factors themselves. They spoil last_pan_ so that
    // the single pan test below rebuilds both factors from all three settings.
    if (phase != last_phase_) {
        last_phase_ = phase;
        last_pan_ = kPanForced;
    }
    if (gain != last_gain_) {
        last_gain_ = gain;
        // Decibels to a linear factor: 96 gives 1.0, 76 gives 0.1 (-20 dB) and 120 gives about
        // 15.8 (+24 dB).
        g_ = std::pow(10.0, double(gain - kGainUnity) * 0.05);
        last_pan_ = kPanForced;
    }
    float to_left = left_, to_right = right_;
    // Must be worked out before ran_ and next_position_ are overwritten for this block.
    const bool follows = ran_ && position == next_position_;
    if (pan != last_pan_) {
        double l = g_, r = g_;
        if (phase == kInvert) l = -l, r = -r;
        if (phase == kInvertLeft) l = -l;
        if (phase == kInvertRight) r = -r;
        // Pan only lowers the far side and leaves the near one at full gain: 50 halves the right,
        // 150 halves the left, and 100 touches neither.
        if (pan < kPanCentre) r *= pan * 0.01;
        if (pan > kPanCentre) l *= (kPanSteps - pan) * 0.01;
        last_pan_ = pan;
        to_left = float(l);
        to_right = float(r);
        if (!follows) left_ = to_left, right_ = to_right; // a jump: no ramp from a stale block
    }
    ran_ = true;
    next_position_ = position + frames;
    const float step_l = (to_left - left_) / float(frames), step_r = (to_right - right_) / float(frames);
    const float* in1 = inputs[0];
    float* out2 = output_count >= 2 ? outputs[1] : nullptr;
    if (out2 == nullptr) {
        Scale(outputs[0], in1, frames, left_, step_l);
    } else {
        // With one input, both sides read the same channel, so pan spreads a mono signal over two
        // outputs.
        const float* in2 = inputs[1] != nullptr && input_count >= 2 ? inputs[1] : in1;
        if (options == kOptionSwap) std::swap(in1, in2);
        float* out1 = outputs[0];
        float l = left_, r = right_;
        for (int32_t i = 0; i < frames; ++i) {
            l += step_l;
            r += step_r;
            // Both samples are read before either output is written, so the loop also works when
            // outputs share the input buffers, even with the sides swapped.
            const float a = in1[i], b = in2[i];
            const float m = options == kOptionMono ? (a + b) * 0.5f : 0.0f;
            out1[i] = (options == kOptionMono ? m : a) * l;
            out2[i] = (options == kOptionMono ? m : b) * r;
        }
    }
    // Storing the exact targets, not the summed ramp values, keeps rounding from building up and
    // makes the next step exactly zero if nothing changes.
    left_ = to_left;
    right_ = to_right;
}

} // namespace mizar::audio::hosting
