/*
 * Delays each channel by a settable number of samples, using one ring buffer per channel.
 * OpenPlugin allocates and zeroes the rings, Process writes input ahead of a common read position
 * by the channel's delay, and Flush and ClosePlugin silence or release them. SetParameter only
 * stores delays; the next Process call works out its write slots from them. The channel counts
 * must be set before OpenPlugin, since they decide whether the second ring exists.
 */
#include <algorithm>
#include <new>

#include "audio/mixer/plugins/helpers.h"
#include "helper_texts.h"

namespace mizar::audio::hosting {

SampleDelay::SampleDelay() {
    id = FourCc("DLY1");
    creator = kCreatorHelper;
    parameterCount = 2;
}

int32_t SampleDelay::PluginName(int16_t length, char* buffer) {
    PlugCopyText(buffer, length, length <= 10 ? "SampleDly" : "Sample Delay");
    return 0;
}

int32_t SampleDelay::AcceptsChannels(int16_t in, int16_t out) {
    return (in == 1 && (out == 1 || out == 2)) || (in == 2 && out == 2) ? 1 : 0;
}

int32_t SampleDelay::SetChannelCounts(int16_t inputs, int16_t outputs) {
    PlugBase::SetChannelCounts(inputs, outputs);
    // Index 0 is counted too and belongs to PlugBase, so mono has indices 0 and 1 while stereo
    // adds the right delay and the link.
    parameterCount = outputs >= 2 ? 4 : 2;
    return inputs;
}

int32_t SampleDelay::ParameterName(int16_t index, int16_t length, char* buffer) {
    const char* name = "";
    if (index == 1) name = output_count >= 2 ? "Delay L [samples]" : "Delay [samples]";
    if (index == 2) name = "Delay R [samples]";
    if (index == 3) name = "Link L & R";
    PlugCopyText(buffer, length, name);
    return 0;
}

int32_t SampleDelay::ParameterText(int16_t index, int32_t value, int16_t length, char* buffer) {
    if (index == 3)
        PlugCopyText(buffer, length, value == 0 ? "Off" : "ON");
    else
        detail::DecimalText(buffer, length, value);
    return 0;
}

int32_t SampleDelay::ParameterUnit(int16_t, int16_t length, char* buffer) {
    PlugCopyText(buffer, length, "");
    return 0;
}

int32_t SampleDelay::ParameterSteps(int16_t index) {
    if (index == 1 || index == 2) return kMaxDelay;
    return index == 3 ? 1 : 0;
}

int32_t SampleDelay::GetParameter(int16_t index) {
    if (index == 1 || index == 2) return delay[index - 1];
    if (index == 3) return link;
    return PlugBase::GetParameter(index);
}

int32_t SampleDelay::SetParameter(int16_t index, int32_t value) {
    const int32_t v = detail::Limit(value, ParameterSteps(index));
    if (index == 1 || index == 2) {
        delay[index - 1] = v;
        // While linked, a change to either delay sets both; switching the link on leaves two
        // unequal delays as they are until then.
        if (link != 0) delay[0] = delay[1] = v;
        return 0;
    }
    if (index == 3) {
        link = v;
        return 0;
    }
    return PlugBase::SetParameter(index, value);
}

int32_t SampleDelay::OpenPlugin(int32_t, int32_t, int32_t) {
    try {
        ring_[0].assign(kRing, 0.0f);
        if (output_count > 1) ring_[1].assign(kRing, 0.0f);
    } catch (const std::bad_alloc&) {
        // If the second ring fails, the first goes too, because an empty first ring is how Process
        // and Flush recognise a closed plugin.
        ClosePlugin();
        return kErrNoMemory;
    }
    write_ = 0;
    return 0;
}

int32_t SampleDelay::ClosePlugin() {
    for (auto& r : ring_)
        std::vector<float>().swap(r);
    return 0;
}

int32_t SampleDelay::Flush() {
    if (ring_[0].empty()) return kErrNoMemory;
    write_ = 0;
    for (auto& r : ring_)
        std::fill(r.begin(), r.end(), 0.0f);
    return 0;
}

void SampleDelay::Process(float* const* inputs, float* const* outputs, int32_t, int32_t frames, void*,
                          int32_t) noexcept {
    if (ring_[0].empty() || frames <= 0) return;
    // A plugin opened with one output has no second ring, so it stays mono here even if the
    // channel count has grown since.
    const bool stereo = output_count >= 2 && outputs[1] != nullptr && !ring_[1].empty();
    const float* in[2] = {inputs[0], inputs[1] != nullptr && input_count >= 2 ? inputs[1] : inputs[0]};
    float* left = ring_[0].data();
    float* right = stereo ? ring_[1].data() : nullptr;
    int32_t w = write_;
    // With write_ at 10 and a delay of 100, input lands in slot 110 and is heard 100 frames later,
    // when w reaches it.
    int32_t put_l = (write_ + delay[0]) % kRing, put_r = (write_ + delay[1]) % kRing;
    for (int32_t i = 0; i < frames; ++i) {
        // Both inputs are read before either output is written: the buffers may be shared.
        const float a = in[0][i], b = in[1][i];
        // Written before it is read, so a delay of 0 passes the sample on unchanged.
        left[put_l] = a;
        outputs[0][i] = left[w];
        if (right != nullptr) {
            right[put_r] = b;
            outputs[1][i] = right[w];
        }
        if (++put_l == kRing) put_l = 0;
        if (++put_r == kRing) put_r = 0;
        if (++w == kRing) w = 0;
    }
    // Equals the final w; the 64-bit sum cannot overflow for a large frame count.
    write_ = int32_t((int64_t(write_) + frames) % kRing);
}

} // namespace mizar::audio::hosting
