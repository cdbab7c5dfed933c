#pragma once
// A chorus of up to eight voices on the mono sum of a stereo input: each voice reads one delay line
// at the sum of two triangle LFOs (spread over the voices by the stereo phase) and an optional
// band-limited random modulation, is smoothed by a three-tap filter that follows its fractional
// position, and is panned to its own place. A scalar path and an SSE2 four-lane path differ only
// in how they assign LFO offsets and random draws to the voices.
//
// Configure, SetParams and Reset run between blocks; Process on the audio thread.
#include "plugins/effectdsp/kernel.h"

#include <cstdint>
#include <memory>

namespace mizar::plugins {

class EnsembleKernel : public AudioProcessor {
public:
    static constexpr int32_t kVoices = 8;
    struct VoiceState {
        double noise1[kVoices];
        double noise2[kVoices];
        float delay[kVoices]; // smoothed delay, samples
        float historyA[kVoices];
        float historyB[kVoices];
        float lfo1Phase; // (-R1, R1]
        float lfo2Phase;
        uint32_t generator; // the kernel's own random generator
        int32_t write;      // 0..N-1
    };

    EnsembleKernel() = default;
    ~EnsembleKernel() override = default;

    // Stereo only: 0, -1001 for any other input count, -1002 when the outputs differ; a refusal
    // changes nothing. Throws when the memory cannot be had.
    int32_t EnsembleKernelConfigure(int32_t inputs, int32_t outputs, float sample_rate);
    int32_t EnsembleKernelReset() noexcept;
    // Mix %, gain dB, voices, LFO 1 rate Hz and intensity %, LFO 2 rate and intensity, random rate
    // Hz and intensity %, stereo phase %, stereo base %, sample rate. Safe before Configure.
    virtual int32_t EnsembleKernelSetParams(float mix, float gain, float voices, float rate1,
                                            float intensity1, float rate2, float intensity2,
                                            float random_rate, float random_intensity, float stereo_phase,
                                            float stereo_base, float sample_rate);

    // The vector path on code paths 0 to 2, else the scalar one.
    int32_t ProcessorProcess(const ChannelBufferRecord* inputs,
                             ChannelBufferRecord* outputs) noexcept override;
    // The scalar path.
    void ProcessStereoBuffers(const float* l, int32_t ls, const float* r, int32_t rs, float* lo, int32_t los,
                              float* ro, int32_t ros, int32_t frames, int32_t spare) noexcept override;
    // The vector path; every buffer is taken with a stride of 1. Where the processor has AVX2 it
    // runs all eight lanes at once, with the four-lane form's samples and states bit for bit.
    void ProcessVector(const float* l, const float* r, float* lo, float* ro, int32_t frames) noexcept;
    // The four-lane SSE2 form alone.
    void ProcessFourLanes(const float* l, const float* r, float* lo, float* ro, int32_t frames) noexcept;

    std::unique_ptr<VoiceState> voices;
    std::unique_ptr<float[]> line;
    int32_t lineLength = 0;
    float lfo1Increment = 0.0f, lfo2Increment = 0.0f;
    float wetGain = 0.0f, dryGain = 1.0f;
    int32_t topVoice = 0;
    float pan[kVoices] = {};
    double noiseGain = 0.0, noiseA2 = 0.0, noiseA1 = 0.0, noiseOffset = 0.0;
    float range1 = 0.0f, range2 = 0.0f;
    float phaseStep1 = 0.0f, phaseStep2 = 0.0f;
    uint8_t randomOn = 0;
    // Frames since a sample that is not finite went into the line (the eight-lane form reads only
    // the voices' lanes while there is none in it).
    int32_t framesSinceNonFinite = 1 << 30;
    // The eight-lane form takes AVX-512's registers where the processor has them; tests turn this
    // off to run its AVX2 form there too.
    bool moreRegistersAllowed = true;

private:
    void ProcessEightLanes(const float* l, const float* r, float* lo, float* ro, int32_t frames) noexcept;
    // The frames it ran: it stops before a sample that is not finite.
    int32_t ProcessOneVoice(const float* l, const float* r, float* lo, float* ro, int32_t frames) noexcept;
    // The same, eight frames at a time with AVX2; it stops before a group with such a sample.
    int32_t ProcessOneVoiceEight(const float* l, const float* r, float* lo, float* ro,
                                 int32_t frames) noexcept;
    // One voice's random term from noise slot `slot`.
    float RandomTerm(VoiceState& v, int32_t slot) const noexcept;
};

} // namespace mizar::plugins
