/*
 * Turns a mono or stereo input into a wide stereo signal by resampling each side at a rate that
 * swings above and below the sample rate, the two sides in opposite directions. Process copies the
 * input in blocks, Run notices changed settings and fades over to them, ApplySettings places the
 * ring positions and rates, and Render feeds the ring and resamples from it. SetParameter only
 * stores values, which Run compares with applied_. OpenPlugin must come first, as it sizes the
 * rings and input copies.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "audio/mixer/plugins/helpers.h"
#include "helper_texts.h"

namespace mizar::audio::hosting {
namespace {

enum { kIntensity = 1, kSpeed = 2, kChannelDelay = 3, kMix = 4 };
// The speed limit of 180 keeps 200 - value at 20 or more, so for values in range the shown speed
// runs from 0.250 to 25.000.
constexpr int32_t kSteps[5] = {1, 100, 180, Spreader::kMaxChannelDelay, 100};
constexpr int32_t kMinOffset = 2;
const char* const kNames[] = {"", "LFO Intensity", "LFO Speed", "Channel Delay", "Mix"};
const char* const kUnits[] = {"", "%", "hz", "sam", "%"};

} // namespace

Spreader::Spreader() {
    id = FourCc("MOD1");
    creator = kCreatorHelper;
    parameterCount = 5;
    // Each block is rendered into the second pair from a copy of its input.
    out_of_place = true;
}

int32_t Spreader::PluginName(int16_t length, char* buffer) {
    PlugCopyText(buffer, length, "Spreader");
    return 0;
}

int32_t Spreader::AcceptsChannels(int16_t in, int16_t out) {
    return in >= 1 && out == 2 ? 1 : 0;
}

int32_t Spreader::ParameterName(int16_t index, int16_t length, char* buffer) {
    PlugCopyText(buffer, length, detail::Entry(kNames, index));
    return 0;
}

int32_t Spreader::ParameterUnit(int16_t index, int16_t length, char* buffer) {
    PlugCopyText(buffer, length, detail::Entry(kUnits, index));
    return 0;
}

int32_t Spreader::ParameterText(int16_t index, int32_t value, int16_t length, char* buffer) {
    if (index == kSpeed) {
        const double span = 200.0 - value;
        char text[24];
        std::snprintf(text, sizeof text, "%.3f", 10000.0 / (span * span));
        PlugCopyText(buffer, length, text);
    } else {
        detail::DecimalText(buffer, length, value);
    }
    return 0;
}

int32_t Spreader::ParameterSteps(int16_t index) {
    return index >= 0 && index <= kMix ? kSteps[index] : 0;
}

int32_t Spreader::GetParameter(int16_t index) {
    return index >= 1 && index <= kMix ? values[index] : PlugBase::GetParameter(index);
}

int32_t Spreader::SetParameter(int16_t index, int32_t value) {
    if (index < 1 || index > kMix) return PlugBase::SetParameter(index, value);
    values[index] = detail::Limit(value, kSteps[index]);
    return 0;
}

int32_t Spreader::OpenPlugin(int32_t max_frames, int32_t sample_rate, int32_t) {
    if (max_frames <= 0 || sample_rate <= 0) return kErrNoMemory;
    rate_ = double(sample_rate);
    max_frames_ = max_frames;
    // Room for a whole block, the extra delay of the second side and twice the largest offset.
    // That offset is 1 + 0.25 * depth_ * seconds with depth_ at most 0.025 * rate_ and seconds at
    // most 4, so at 44100 it is 1103 samples, doubled to 2206 because the reader can drift as far
    // again behind it.
    const int32_t length =
        max_frames + kMaxChannelDelay * (output_count - 1) + 2 * (int32_t(0.025 * rate_) + 1);
    try {
        for (Channel& c : channels_)
            c.ring.assign(size_t(length), 0.0f);
        for (auto& d : dry_)
            d.assign(size_t(max_frames), 0.0f);
    } catch (const std::bad_alloc&) {
        ClosePlugin();
        return kErrNoMemory;
    }
    for (int16_t i = 1; i <= kMix; ++i)
        SetParameter(i, values[i]);
    // Also brings read and write back to 0, since positions kept from a longer ring could lie
    // outside this one.
    Flush();
    return 0;
}

int32_t Spreader::ClosePlugin() {
    for (Channel& c : channels_)
        std::vector<float>().swap(c.ring);
    for (auto& d : dry_)
        std::vector<float>().swap(d);
    return 0;
}

int32_t Spreader::Flush() {
    for (Channel& c : channels_) {
        std::fill(c.ring.begin(), c.ring.end(), 0.0f);
        c.write = c.read = 0;
    }
    history_ = false;
    return 0;
}

// split is the number of frames already rendered with the old settings; stepping the write
// position back by it lets Render store the same input again in the same slots. With write at 10,
// split 64 and a ring of 1000 the result is 946; length is added because % keeps a negative sign.
void Spreader::ApplySettings(int32_t split) noexcept {
    for (int k = 0; k < 3; ++k)
        applied_[k] = values[k + 1];
    const double seconds = double(200 - values[kSpeed]) * double(200 - values[kSpeed]) * 0.0001;
    depth_ = values[kIntensity] * 0.00025 * rate_;
    half_period_ = std::max(1, int32_t(seconds * rate_));
    // A linear sweep between the two rate extremes gains up to a quarter of depth_ * seconds
    // samples and then loses them, so the reader starts that far behind the writer to avoid
    // overtaking it.
    const int32_t offset = std::max(1 + int32_t(0.25 * depth_ * seconds), kMinOffset);
    for (int k = 0; k < 2; ++k) {
        Channel& c = channels_[k];
        const int32_t length = int32_t(c.ring.size());
        c.write = ((c.write - split) % length + length) % length;
        const int32_t lag = offset + k * values[kChannelDelay];
        if (!history_) {
            // The ring is all zeros here, so the first lag samples read are silence.
            c.read = 0;
            c.write = lag % length;
        } else {
            // The ring wraps: the read position trails the write position around it.
            c.read = ((c.write - lag) % length + length) % length;
        }
        c.direction = k == 0 ? 1 : -1;
        c.rate = rate_ + c.direction * depth_;
        c.previous = c.rate;
        c.fresh = true;
        // A zero countdown makes Render turn the direction before its first sample, so side 0
        // begins by falling from rate_ + depth_.
        c.countdown = 0;
    }
}

void Spreader::Render(Channel& c, const float* in, float* out, int32_t frames) noexcept {
    const int32_t length = int32_t(c.ring.size());
    for (int32_t i = 0; i < frames; ++i) {
        c.ring[size_t(c.write)] = in[i];
        if (++c.write == length) c.write = 0;
    }
    int32_t made = 0;
    while (made < frames) {
        if (c.countdown <= 0) {
            c.direction = -c.direction;
            c.previous = c.rate;
            c.rate = rate_ + c.direction * depth_;
            c.countdown = half_period_;
            c.resample.increment = c.previous;
            c.resample.ramp = half_period_;
        }
        // Equal positions count as empty, so the ring must never be filled completely.
        const int32_t waiting = ((c.write - c.read) % length + length) % length;
        // The kernel gets one contiguous stretch; samples past the end of the ring are taken on
        // the next pass.
        const int32_t run = std::min(waiting, length - c.read);
        const uint32_t key = c.fresh ? c.resample.key + 1 : c.resample.key;
        c.fresh = false;
        const int32_t want = std::min(frames - made, c.countdown);
        const int32_t got =
            ResampleInterpolationKernel(&c.resample, out + made, want, rate_, c.ring.data() + c.read, run,
                                        c.rate, key, 1, nullptr, nullptr);
        c.read = (c.read + c.resample.consumed) % length;
        made += got;
        c.countdown -= got;
        if (got == 0 && c.resample.consumed == 0) {
            std::fill(out + made, out + frames, 0.0f); // caught up with the input: silence
            break;
        }
    }
}

void Spreader::Run(const float* const in_block[2], float* const out_block[2], int32_t frames) noexcept {
    const float* in[2] = {in_block[0], in_block[1]};
    float* out[2] = {out_block[0], out_block[1]};
    const bool changed = applied_[0] != values[kIntensity] || applied_[1] != values[kSpeed] ||
                         applied_[2] != values[kChannelDelay];
    if (nesting_ == 0 && (!history_ || changed)) {
        // At most half the block is faded, and a one-frame block gives 0, which switches without a
        // fade.
        const int32_t split = history_ ? std::min(frames / 2, kCrossfadeMax) : 0;
        if (split > 0) {
            ++nesting_;
            Run(in, out, split); // the old settings
            --nesting_;
        }
        ApplySettings(split);
        if (split > 0) {
            // The same input again with the new settings, then a crossfade from old to new.
            float* const fresh[2] = {fade_[0], fade_[1]};
            // The raised nesting_ keeps this inner call from testing the settings again and from
            // touching mix_.
            ++nesting_;
            Run(in, fresh, split);
            --nesting_;
            for (int k = 0; k < 2; ++k)
                for (int32_t i = 0; i < split; ++i) {
                    // The weight ends on exactly 1, with a split of 4 as 0.25, 0.5, 0.75 and 1, so
                    // the rest follows on from purely new output.
                    const float w = float(i + 1) / float(split);
                    out[k][i] = out[k][i] * (1.0f - w) + fade_[k][i] * w;
                }
            for (int k = 0; k < 2; ++k)
                in[k] += split, out[k] += split;
            frames -= split;
        }
    }
    // A new mix is taken at once before any history, kept inside a nested call, else ramped.
    int32_t from = mix_, to = values[kMix];
    if (!history_) from = to;
    if (nesting_ > 0)
        to = from;
    else
        mix_ = to;
    // Set only now, since ApplySettings and the mix choice above still needed to recognise a first
    // block.
    history_ = true;
    for (int k = 0; k < 2; ++k) {
        Render(channels_[k], in[k], out[k], frames);
        if (from == 100 && to == 100) continue;
        const float m0 = from * 0.01f, step = (to - from) * 0.01f / float(std::max(frames, 1));
        for (int32_t i = 0; i < frames; ++i) {
            const float m = m0 + step * float(i + 1);
            out[k][i] = in[k][i] * (1.0f - m) + out[k][i] * m;
        }
    }
}

void Spreader::Process(float* const* inputs, float* const* outputs, int32_t position, int32_t frames, void*,
                       int32_t) noexcept {
    if (channels_[0].ring.empty() || frames <= 0 || outputs[0] == nullptr || outputs[1] == nullptr) return;
    // A jump in position means the ring holds sound from elsewhere, so it is cleared; in steady
    // play each position equals the last one plus its frames.
    if (position != expected_) Flush();
    expected_ = position + frames;
    const float* second = inputs[1] != nullptr && input_count >= 2 ? inputs[1] : inputs[0];
    for (int32_t done = 0; done < frames;) {
        // dry_ and the rings were sized for max_frames_, so longer requests are split.
        const int32_t n = std::min(frames - done, max_frames_);
        // A copy of the input: the outputs may be the input buffers.
        std::copy_n(inputs[0] + done, n, dry_[0].data());
        std::copy_n(second + done, n, dry_[1].data());
        const float* const in[2] = {dry_[0].data(), dry_[1].data()};
        float* const out[2] = {outputs[0] + done, outputs[1] + done};
        Run(in, out, n);
        done += n;
    }
}

} // namespace mizar::audio::hosting
