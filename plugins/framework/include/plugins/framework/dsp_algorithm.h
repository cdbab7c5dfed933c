#pragma once
// The two bases of every effect kernel and instrument engine: DspAlgorithm, the timing context the
// DSP blocks read, and AudioProcessor, the processing interface a front-end calls with its channel
// buffer records. The generic forms split record arrays into per-channel, stereo and side-chain
// calls of buffer-level operations that each kernel defines.
//
// Everything here runs on the audio thread except construction; process operations are noexcept
// and never allocate.
#include "plugins/framework/channel_buffer.h"

#include <cstdint>

namespace mizar::plugins {

class BuiltinPlugin;

// The control period every engine asks for: 16 samples at 44.1 and 48 kHz.
constexpr float kEngineControlPeriod = 0.0004f;

struct DspAlgorithm {
    explicit DspAlgorithm(int32_t max_frames) : maxFrames(max_frames) {}

    int32_t maxFrames;
    float sampleRate = 44100.0f;
    float sampleRateInv = 1.0f / 44100.0f;
    int32_t pieceFrames = 0;
    int32_t piecePosition = 0;
    int32_t controlBlock = 16;
    float controlBlockInv = 0.0625f;
    // Raised by the setters; only derived classes lower them, after recomputing what depends on them.
    bool sampleRateChanged = false;
    bool controlBlockChanged = false;
    bool controlPeriodChanged = false;
    int32_t framesRendered = 0;
    int32_t piecesRendered = 0;
};

void DspAlgorithmSetSampleRate(DspAlgorithm& a, float rate);
void DspAlgorithmSetControlBlock(DspAlgorithm& a, int32_t n);
// The control block becomes the largest power of two not above seconds x sample rate (at least 1).
void DspAlgorithmSetControlPeriod(DspAlgorithm& a, float seconds);

class AudioProcessor {
public:
    AudioProcessor() = default;
    virtual ~AudioProcessor() = default;
    AudioProcessor(const AudioProcessor&) = delete;
    AudioProcessor& operator=(const AudioProcessor&) = delete;

    virtual bool ProcessorSetEnabled(bool flag) { return enabled = flag; }
    virtual void ProcessorEnable() { enabled = true; }
    virtual void ProcessorDisable() { enabled = false; }
    virtual bool ProcessorIsEnabled() const { return enabled; }
    virtual BuiltinPlugin* ProcessorSetOwner(BuiltinPlugin* plugin) { return owner = plugin; }
    virtual float ProcessorSetTempo(float bpm) { return tempo = bpm; }
    virtual float ProcessorGetTempo() const { return tempo; }
    // Frames processed; the base processes nothing.
    virtual int32_t ProcessorProcess(const ChannelBufferRecord* inputs,
                                     ChannelBufferRecord* outputs) noexcept;
    virtual void ProcessChannels(const ChannelBufferRecord* inputs, ChannelBufferRecord* outputs) noexcept;
    virtual void ProcessStereo(const ChannelBufferRecord* inputs, ChannelBufferRecord* outputs) noexcept;
    virtual void ProcessChannelsWithSideChain(const ChannelBufferRecord* inputs,
                                              ChannelBufferRecord* outputs) noexcept;
    virtual void ProcessStereoWithSideChain(const ChannelBufferRecord* inputs,
                                            ChannelBufferRecord* outputs) noexcept;
    virtual void AuxProcessA(int32_t, int32_t, int32_t) noexcept {}
    virtual void AuxProcessB(int32_t, int32_t) noexcept {}
    virtual void ProcessorRender(int32_t, ChannelBufferRecord*) noexcept {}
    virtual void ProcessStereoBuffersWithSideChain(const float*, int32_t, const float*, int32_t, float*,
                                                   int32_t, float*, int32_t, const float*, int32_t,
                                                   const float*, int32_t, int32_t, int32_t) noexcept {}
    virtual void ProcessStereoBuffers(const float*, int32_t, const float*, int32_t, float*, int32_t, float*,
                                      int32_t, int32_t, int32_t) noexcept {}
    virtual void ProcessChannelWithSideChain(const float*, int32_t, float*, int32_t, const float*, int32_t,
                                             int32_t, int32_t, int32_t) noexcept {}
    // The base passes the input through to the output.
    virtual void ProcessChannel(const float* in, int32_t in_stride, float* out, int32_t out_stride,
                                int32_t frames, int32_t zero, int32_t channel) noexcept;

    BuiltinPlugin* owner = nullptr;
    int32_t inputChannels = 0;
    int32_t outputChannels = 0;
    int32_t sideChain = 0; // 0 = none; side-chain capable front-ends store 2 after configuring
    float tempo = 120.0f;
    int32_t blockPosition = 0;
    bool enabled = false;
};

// The side-chain record of main channel c among n main inputs: the channel's own input when the
// first side-chain record is empty, its own side-chain record when present, else the first one.
const ChannelBufferRecord& SideChainRecord(const ChannelBufferRecord* inputs, int32_t n, int32_t c);

// Called on a kernel it sets the side-chain word.
inline void DspBlockSetMode(AudioProcessor& kernel, int32_t mode) noexcept {
    kernel.sideChain = mode;
}

int32_t KernelProcessBlockAt(AudioProcessor& kernel, const ChannelBufferRecord* inputs,
                             ChannelBufferRecord* outputs, int32_t position) noexcept;

} // namespace mizar::plugins
