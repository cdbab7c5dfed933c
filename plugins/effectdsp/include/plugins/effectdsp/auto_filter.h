#pragma once
// The auto filter: a resonant low-pass (a four-stage one-pole cascade tapped after 1 to 4 stages,
// or a state-variable filter) whose cutoff moves under an LFO, free or tempo-synchronised, and an
// ADSR envelope fired by the key signal, with input and output soft clipping and a dry/wet mix.
#include "plugins/effectdsp/kernel.h"
#include "plugins/framework/tempo_sync.h"

#include <cstdint>
#include <memory>

namespace mizar::plugins {

class AutoFilterKernel : public AudioProcessor {
public:
    static constexpr int32_t kTableSize = 1024;
    struct ChannelState {
        float s[4] = {};
        float keyPeak = 0.0f;
        float envelope = 0.0f;
        float fade = 0.0f;
        float phase = 0.0f; // index units, -m..m
        float lastStage4 = 0.0f;
        float slowKey = 0.0f;
        float wave = 0.0f;
        uint32_t seed = 0;
        float random = 0.0f;
        float envCoefficient = 0.0f;
        float envTarget = 0.0f;
        int32_t envStage = 0; // 0 idle, 1 attack, 2 decay/sustain
        float cutoff = 0.0f;  // smoothed index
    };

    AutoFilterKernel() = default;
    ~AutoFilterKernel() override = default;

    // Between blocks. 0, or a layout refusal that changes nothing; allocation failure throws.
    int32_t AutoFilterKernelConfigure(int32_t inputs, int32_t outputs, float sample_rate);
    int32_t AutoFilterKernelReset() noexcept;
    // The 28 values in their front-end order (v[0] input distortion ... v[27] dry signal) and the
    // sample rate. 0, or 1005 when something was clamped.
    virtual int32_t AutoFilterKernelSetParams(const float* values, float sample_rate);
    int32_t AutoFilterKernelResult() const noexcept { return result; }

    int32_t ProcessorProcess(const ChannelBufferRecord* inputs,
                             ChannelBufferRecord* outputs) noexcept override;
    void ProcessChannel(const float* in, int32_t in_stride, float* out, int32_t out_stride, int32_t frames,
                        int32_t spare, int32_t channel) noexcept override;
    void ProcessChannelWithSideChain(const float* in, int32_t in_stride, float* out, int32_t out_stride,
                                     const float* key, int32_t key_stride, int32_t frames, int32_t spare,
                                     int32_t channel) noexcept override;

    std::unique_ptr<ChannelState[]> channels;
    std::unique_ptr<TempoSync> tempoSync;
    float t1[kTableSize] = {}, t2[kTableSize] = {}, t3[kTableSize] = {};
    // Per index n: t1[n], t1[n + 1], t2[n], t2[n + 1] (the top entry twice at the end), one load a lookup.
    alignas(16) float lerpTable[kTableSize * 4] = {};
    float tableRate = 0.0f; // the rate the tables were built for
    float stereoOffset = 0.0f;
    float inputDrive = 1.0f, outputDrive = 1.0f;
    uint8_t inputDistortion = 0, outputDistortion = 0;
    float cutoffIndex = 0.0f;
    float fatness = 0.0f;
    float resonance = 0.0f;
    int32_t mode = 0;
    float depth = 0.0f; // m
    float freeIncrement = 0.0f;
    float speedModulation = 0.0f;
    float pulseThreshold = 0.0f;
    int32_t waveform = 0;
    float fadeCoefficient = 1.0f, fadeStart = 0.0f, fadeTarget = 0.0f;
    uint8_t retrigger = 0;
    float threshold = 1.0f;
    float attack = 1.0f, decay = 1.0f, release = 1.0f;
    float sustain = 0.0f;
    float dynamicDepth = 0.0f, dynamicRest = 1023.0f;
    float envelopeDepth = 0.0f;
    float volume = 1.0f;
    float dryLevel = 0.0f;
    float waveSmoothing = 0.95f;
    int32_t result = 0;
    float syncStartPhase = 0.0f;
    uint8_t synchronised = 0;
    float sampleRate = 44100.0f;
    // Where AVX2 and FMA are present the stereo cascade may run its state-space form (the same
    // filter with a shorter serial chain, rounded differently): 1 with the recursion beside the next
    // chunk's control, in AVX-512's registers where present; 2 in separate passes; 3 as 1 without
    // AVX-512; 0 not at all (the SSE2 form). All but 0 give the same samples.
    uint8_t stateSpaceForm = 1;

private:
    void BuildTables(float rate) noexcept;
    // Both channels' cascades side by side on the vector path.
    void ProcessCascadePair(const ChannelBufferRecord* inputs, ChannelBufferRecord* outputs,
                            const ChannelBufferRecord& key0, const ChannelBufferRecord& key1,
                            int32_t frames) noexcept;

    int32_t syncRestart_ = -1; // this block's restart sample, from channel 0
};

} // namespace mizar::plugins
