#pragma once
// The host's own small plug-ins: a gain and phase utility, a sample-accurate delay, a stereo
// spreader (two modulated delay lines swinging in opposite directions) and the I/O plug-in that
// sends a channel to hardware outputs and brings hardware inputs back into the chain. Their
// parameter values are integers from 0 to the step count; values outside are limited to it.
#include <cstdint>
#include <vector>

#include "audio/engine/plugin_host_services.h"
#include "audio/engine/resampling.h"
#include "audio/mixer/plugins/plug_base.h"

namespace mizar::audio::hosting {

// Helper n of the registry's first group: 0 gainer, 1 sample delay, 2 spreader, 3 I/O; null else.
PluginInterface* HelperPlugin(int32_t n);

class Gainer : public PlugBase {
public:
    enum Phase { kNorm = 0, kInvert = 1, kInvertLeft = 2, kInvertRight = 3 };
    enum Option { kOptionNone = 0, kOptionSwap = 1, kOptionMono = 2 };
    Gainer();
    int32_t PluginName(int16_t length, char* buffer) override;
    int32_t AcceptsChannels(int16_t inputs, int16_t outputs) override;
    int32_t ParameterName(int16_t index, int16_t length, char* buffer) override;
    int32_t ParameterText(int16_t index, int32_t value, int16_t length, char* buffer) override;
    int32_t ParameterFlags(int16_t index) override { return index % 2 == 0 ? 1 : 0; }
    int32_t ParameterUnit(int16_t index, int16_t length, char* buffer) override;
    int32_t ParameterSteps(int16_t index) override;
    int32_t GetParameter(int16_t index) override;
    int32_t SetParameter(int16_t index, int32_t value) override;
    int32_t SetChannelCounts(int16_t inputs, int16_t outputs) override;
    void Process(float* const* inputs, float* const* outputs, int32_t position, int32_t frames, void*,
                 int32_t) noexcept override;

    int32_t gain = 96, phase = kNorm, pan = 100, options = kOptionNone;

private:
    int32_t last_gain_ = -1, last_phase_ = -1, last_pan_ = -1;
    double g_ = 1.0;
    float left_ = 1.0f, right_ = 1.0f;
    int32_t next_position_ = 0;
    bool ran_ = false;
};

class SampleDelay : public PlugBase {
public:
    static constexpr int32_t kMaxDelay = 4000;
    static constexpr int32_t kRing = kMaxDelay + 1;
    SampleDelay();
    int32_t PluginName(int16_t length, char* buffer) override;
    int32_t AcceptsChannels(int16_t inputs, int16_t outputs) override;
    int32_t ParameterName(int16_t index, int16_t length, char* buffer) override;
    int32_t ParameterText(int16_t index, int32_t value, int16_t length, char* buffer) override;
    int32_t ParameterUnit(int16_t index, int16_t length, char* buffer) override;
    int32_t ParameterSteps(int16_t index) override;
    int32_t GetParameter(int16_t index) override;
    int32_t SetParameter(int16_t index, int32_t value) override;
    int32_t SetChannelCounts(int16_t inputs, int16_t outputs) override;
    int32_t Flush() override;
    int32_t OpenPlugin(int32_t max_frames, int32_t sample_rate, int32_t driver_block) override;
    int32_t ClosePlugin() override;
    void Process(float* const* inputs, float* const* outputs, int32_t position, int32_t frames, void*,
                 int32_t) noexcept override;

    int32_t delay[2] = {0, 0};
    int32_t link = 0;

private:
    std::vector<float> ring_[2];
    int32_t write_ = 0;
};

class Spreader : public PlugBase {
public:
    static constexpr int32_t kMaxChannelDelay = 250;
    static constexpr int32_t kCrossfadeMax = 128;
    Spreader();
    int32_t PluginName(int16_t length, char* buffer) override;
    int32_t AcceptsChannels(int16_t inputs, int16_t outputs) override;
    int32_t ParameterName(int16_t index, int16_t length, char* buffer) override;
    int32_t ParameterText(int16_t index, int32_t value, int16_t length, char* buffer) override;
    int32_t ParameterUnit(int16_t index, int16_t length, char* buffer) override;
    int32_t ParameterSteps(int16_t index) override;
    int32_t GetParameter(int16_t index) override;
    int32_t SetParameter(int16_t index, int32_t value) override;
    int32_t Flush() override;
    int32_t OpenPlugin(int32_t max_frames, int32_t sample_rate, int32_t driver_block) override;
    int32_t ClosePlugin() override;
    void Process(float* const* inputs, float* const* outputs, int32_t position, int32_t frames, void*,
                 int32_t) noexcept override;

    // 1 intensity, 2 speed, 3 channel delay, 4 mix.
    int32_t values[5] = {0, 20, 100, 0, 100};

private:
    struct Channel {
        std::vector<float> ring;
        int32_t read = 0, write = 0;
        int32_t direction = 1;
        double rate = 0.0, previous = 0.0;
        ResampleState resample;
        bool fresh = true;
        int32_t countdown = 0;
    };
    void Run(const float* const in[2], float* const out[2], int32_t frames) noexcept;
    void ApplySettings(int32_t split) noexcept;
    void Render(Channel& c, const float* in, float* out, int32_t frames) noexcept;

    double rate_ = 44100.0;
    double depth_ = 0.0;      // D, samples per second of rate swing
    int32_t half_period_ = 1; // P, samples
    int32_t applied_[4] = {-1, -1, -1, -1};
    int32_t mix_ = 100;
    int32_t expected_ = 0;
    int32_t nesting_ = 0;
    bool history_ = false;
    int32_t max_frames_ = 0;
    Channel channels_[2];
    std::vector<float> dry_[2];
    float fade_[2][kCrossfadeMax] = {};
};

// The four engine objects the I/O helper is bound to (GetExtension).
using IoEngineObjects = PluginEngineObjects;

class IoHelper : public PlugBase {
public:
    static constexpr int32_t kVolumeSteps = 36;
    static constexpr int32_t kVolumeZero = 24;
    IoHelper();
    intptr_t CanDoValue(int32_t selector) override;
    int32_t PluginName(int16_t length, char* buffer) override;
    int32_t AcceptsChannels(int16_t inputs, int16_t outputs) override;
    int32_t ParameterName(int16_t index, int16_t length, char* buffer) override;
    int32_t ParameterText(int16_t index, int32_t value, int16_t length, char* buffer) override;
    int32_t ParameterFlags(int16_t index) override;
    int32_t ParameterUnit(int16_t index, int16_t length, char* buffer) override;
    int32_t ParameterSteps(int16_t index) override;
    int32_t GetParameter(int16_t index) override;
    int32_t SetParameter(int16_t index, int32_t value) override;
    const void* const* SideInputChannels() override; // the bound engine objects
    void Process(float* const* inputs, float* const* outputs, int32_t position, int32_t frames, void*,
                 int32_t lane) noexcept override;
    // Looks the chosen channels up in the engine context (GUI thread).
    void Bind();
    void ContextChanged() override;

    int32_t inputChoice = -1, outputChoice = -1;
    int32_t inputVolume = kVolumeZero, outputVolume = kVolumeZero; // parameter values (value - 24 dB)
    int16_t inputIds[2] = {-1, -1}, outputIds[2] = {-1, -1};
    EngineSendObject send; // its gains carry the output volume
    float inputGain = 1.0f;
    // Where the block's signal starts in the driver's buffers (offset of this call).
    int32_t blockOffset = 0;

private:
    int32_t ChoiceSteps(int16_t selector, int32_t per) const;
    int32_t last_volume_[2] = {12345, 12345};
    IoEngineObjects objects_;
    const void* extension_[1] = {&objects_};
};

} // namespace mizar::audio::hosting
