#pragma once
// The scanner vibrato and chorus: a short delay line read at a position that sweeps back and forth,
// the read signal growing duller the deeper it is read; the chorus settings mix the direct signal
// back in. ScannerChannel is one channel (the tonewheel organ holds one of its own); the kernel
// holds two.
#include "plugins/effectdsp/kernel.h"
#include "plugins/framework/dsp_object.h"

#include <cstdint>
#include <memory>

namespace mizar::plugins {

class ScannerChannel : public DspObject {
public:
    // Allocation failure throws. The work buffers hold the engine's maximum block length.
    explicit ScannerChannel(const DspAlgorithm* engine);
    ~ScannerChannel() override = default;

    const float* SetInput(int32_t index, const float* buffer) override;
    float* SetOutput(int32_t index, float* buffer) override;
    void Init();
    void Prepare() override { Init(); }
    void Reset() noexcept override;
    // The connected buffers over the engine's current piece length (at most the maximum).
    void Process() noexcept override;
    // Strided buffers; `frames` at most the engine's maximum block length.
    void ScannerChannelProcess(const float* in0, int32_t in0_stride, const float* in1, int32_t in1_stride,
                               float* out, int32_t out_stride, int32_t frames) noexcept;

    void SetMode(float m) noexcept;
    void SetChorusLevel(float v) noexcept;
    void SetRate(float hz) noexcept;
    void SetInputBypass(int32_t index, float amount) noexcept;
    // Position in the cycle, 0..1.
    float GetPhase() const noexcept;
    void SetPhase(float p) noexcept;

    struct Biquad {
        float a1 = 0, a2 = 0, b0 = 0, b1 = 0, b2 = 0, d = 0;
        float w1 = 0, w2 = 0;
        void Run(const float* in, float* out, int32_t n) noexcept;
    };

    const float* input0;
    const float* input1;
    float* output;
    std::unique_ptr<float[]> line;
    std::unique_ptr<float[]> position, control, scanned, filtered, scannerInput, bypassed;
    Biquad lowPass1, lowPass2, preFilter;
    float mixFactor = 0.0f;
    float chorusLevel = 0.0f;
    float mix = 0.0f;
    float delayDepth = 0.0f;
    float filterDepth = 0.0f;
    float delayScale = 0.0f;
    float bypassTarget[2] = {0.0f, 0.0f};
    float bypass[2] = {0.0f, 0.0f};
    float phase = 0.0f;
    float phaseIncrement = 0.0f;
    float direction = 1.0f;
    float shapeA = 1.0f;
    float shapeB = 0.0f;
    int32_t shapeSelector = 0;
    int32_t length = 0; // N
    float readBase = 0.0f;
    int32_t writeIndex = 0;
};

class ScannerVibratoKernel : public DspAlgorithm, public AudioProcessor {
public:
    // `max_frames` is kept within 1..8192; longer blocks are taken in pieces.
    explicit ScannerVibratoKernel(int32_t max_frames);
    ~ScannerVibratoKernel() override = default;

    // Takes the output count from the owner (2 without one), makes and initialises both channels
    // in place of any earlier ones. Allocation failure throws.
    void Prepare(float sample_rate);
    void Reset() noexcept;
    // Degrees; negative lets channel 1 run free at its own rate.
    void SetStereoPhase(float degrees) noexcept;
    // Before Prepare nothing is processed (0).
    int32_t ProcessorProcess(const ChannelBufferRecord* inputs,
                             ChannelBufferRecord* outputs) noexcept override;

    std::unique_ptr<ScannerChannel> channels[2];
    float stereoOffset = 0.0f; // cycles
    // The paired form runs eight lanes at a time where the processor has AVX2; tests turn this off
    // to run its SSE2 form there too.
    bool wideFormAllowed = true;

private:
    // Both channels frame by frame side by side in one register, the same samples as channel by
    // channel: the serial recursions a group of frames at a time, the rest over the group at once.
    void ProcessPair(const float* l, int32_t ls, const float* r, int32_t rs, float* lo, int32_t los,
                     float* ro, int32_t ros, int32_t n) noexcept;

    bool resync_ = true; // channel 1 takes channel 0's phase plus the offset before the next piece
};

} // namespace mizar::plugins
