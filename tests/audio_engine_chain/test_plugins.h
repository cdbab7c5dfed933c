#pragma once
// Plug-ins that record what the engine hands them.
#include <cstdint>
#include <vector>

#include "audio/engine/plugin_interface.h"

namespace mizar::audio::test {

// Records MIDI events and flushes; renders nothing.
class EventRecorder : public PluginInterface {
public:
    EventRecorder() {
        events.reserve(512);
        calls.reserve(64);
    }
    void Process(float* const*, float* const*, int32_t, int32_t, void*, int32_t) noexcept override {}
    void QueueEvents(const void* list, int32_t count, int32_t) override {
        const auto* e = static_cast<const PluginMidiEvent*>(list);
        events.insert(events.end(), e, e + count);
        calls.push_back(count);
    }
    int32_t Flush() override {
        ++flushes;
        return 0;
    }
    std::vector<PluginMidiEvent> events;
    std::vector<int32_t> calls; // events per QueueEvents call
    int flushes = 0;
};

// Multiplies each main input into its output (in place or not), writes constants into its
// extra outputs and notes what it was given.
class Gainer : public PluginInterface {
public:
    explicit Gainer(float factor = 1.0f, float input_gain = 0.0f) : factor(factor), input_gain(input_gain) {}
    void Process(float* const* in, float* const* out, int32_t, int32_t frames, void*, int32_t) noexcept override {
        ++runs;
        seen_in[0] = in[0];
        seen_in[1] = in[1];
        seen_out[0] = out[0];
        seen_out[1] = out[1];
        side[0] = in[2] != nullptr ? in[2][0] : -1.0f;
        side[1] = in[3] != nullptr ? in[3][0] : -1.0f;
        first_in[0] = in[0][0];
        first_in[1] = in[1] != nullptr ? in[1][0] : 0.0f;
        const int mains = output_count >= 2 ? 2 : 1;
        for (int s = 0; s < mains; ++s) {
            if (out[s] == nullptr) continue;
            const float* src = in[s < input_count && in[s] != nullptr ? s : 0];
            for (int32_t i = 0; i < frames; ++i)
                out[s][i] = src[i] * factor;
        }
        for (int c = 2; c < output_count; ++c)
            if (out[c] != nullptr)
                for (int32_t i = 0; i < frames; ++i)
                    out[c][i] = extra_value[c];
    }
    float InputGain() override { return input_gain; }
    float factor, input_gain;
    float extra_value[8] = {};
    float* seen_in[2] = {};
    float* seen_out[2] = {};
    float side[2] = {};
    float first_in[2] = {};
    int runs = 0;
};

} // namespace mizar::audio::test
