#pragma once
// The channel vocoder: an analysis bank follows the band levels of the analysis signal (a voice)
// and a synthesis bank imposes them on the same bands of a carrier. The carrier is an input, the
// side chain, what the caller rendered into the outputs, or an oscillator pair that follows the
// voice's pitch. Around the banks: a pitch tracker with note quantising, an FM pair, an unvoiced
// detector adding noise or the voice's high band, an LFO on the formant shift and the pitch.
//
// Construction and Prepare allocate (set-up); SetParam, SetParams and Reset run between blocks;
// Process runs on the audio thread, is noexcept and never allocates.
#include "plugins/effectdsp/kernel.h"
#include "plugins/framework/control_blocks.h"
#include "plugins/framework/modulators.h"
#include "plugins/framework/phase_mod_oscillator.h"
#include "plugins/framework/tempo_sync.h"
#include "plugins/framework/wavetable_oscillator.h"
#include "plugins/instrumentdsp/common/control_scaler.h"
#include "plugins/instrumentdsp/common/unvoiced_detector.h"
#include "plugins/instrumentdsp/vocoder/analysis_bank.h"
#include "plugins/instrumentdsp/vocoder/pitch_tracker.h"
#include "plugins/instrumentdsp/vocoder/synthesis_bank.h"

#include <cstdint>
#include <memory>

namespace mizar::plugins {

constexpr int32_t kVocoderParams = 32;
constexpr int32_t kVocoderWorkBuffers = 34;

// The work buffers, in the order they lie in the kernel's one block.
enum VocoderBuffer : int32_t {
    kVbAnalysisMono = 0,
    kVbCarrierMono,
    kVbCarrierRight,
    kVbBlendLeft,
    kVbBlendRight,
    kVbPitch, // control rate from here on, packed
    kVbCarrierFrequency,
    kVbLeftOut, // sample rate
    kVbRightOut,
    kVbLeftOutB,
    kVbRightOutB,
    kVbBandEnvelope0, // 20 control-rate rows
    kVbFormantControl = kVbBandEnvelope0 + kVocoderMaxBands,
    kVbVibratoControl,
    kVbFmDepth,
};
static_assert(kVbFmDepth + 1 == kVocoderWorkBuffers);

// Two channel records taken as one pair (a stereo signal, or one record twice).
struct VocoderPair {
    ChannelBufferRecord first;
    ChannelBufferRecord second;
};

// Every value's pitch entry j*K of a per-sample buffer moved to entry j (K the control block).
void KeepControlSteps(float* buffer, int32_t frames, int32_t control_block) noexcept;

class VocoderKernel : public DspAlgorithm, public AudioProcessor {
public:
    VocoderKernel(BuiltinPlugin* plugin, int32_t max_frames);
    ~VocoderKernel() override;

    // Builds and wires the graph; throws the system error when memory is refused. Answers 0.
    int32_t VocoderKernelPrepare(int32_t inputs, int32_t outputs, float sample_rate);
    int32_t VocoderKernelReset() noexcept;
    // Numbers 10 ("TO Vibrato") and 28 .. 39 (the quantised notes C .. B); others do nothing. 0.
    int32_t VocoderKernelSetParam(int32_t number, float value) noexcept;
    // All 32 values, v[0] being parameter 1 (v[31], the sample rate, is not used). 0.
    int32_t VocoderKernelSetParams(const float* v) noexcept;
    // Half a second in samples.
    int32_t VocoderTailLength() const noexcept { return int32_t(sampleRate * 0.5f); }

    // Audio thread: the frame count of input record 1.
    int32_t ProcessorProcess(const ChannelBufferRecord* inputs,
                             ChannelBufferRecord* outputs) noexcept override;
    // One chunk of at most the maximum block length.
    void VocoderKernelProcessBlock(const VocoderPair& analysis, const VocoderPair& carrier,
                                   const VocoderPair& output) noexcept;

    float* Buffer(int32_t which) const noexcept { return workBuffers[which]; }

    int32_t analysisSource = 0; // 0 main input, 1 side chain (falling back to the main input)
    int32_t carrierSource = 0;  // 0 main, 1 side chain, 2 the output buffers
    int32_t outputMode = 0;     // 0 vocoder, 1 carrier, 2 analysis
    std::unique_ptr<float[]> bufferBlock;
    float* workBuffers[kVocoderWorkBuffers] = {};
    float outputGain = 0.0f;
    float lastTune = 0.0f;
    uint8_t tempoSynced = 0;
    uint8_t stereoCarrier = 0;

    std::unique_ptr<Smoother> formantSmoother;
    std::unique_ptr<Smoother> fmSmoother;
    std::unique_ptr<VocoderUnvoicedDetector> uvDetector;
    std::unique_ptr<VocoderAnalysisBank> analysisBank;
    std::unique_ptr<VocoderSynthesisBank> synthesisLeft;
    std::unique_ptr<VocoderSynthesisBank> synthesisRight;
    std::unique_ptr<VocoderPitchTracker> pitchTracker;
    std::unique_ptr<WavetableOscillator> modulatorOsc;
    std::unique_ptr<PhaseModOscillator> carrierOsc;
    std::unique_ptr<ControlScaler> modulatorScale;
    std::unique_ptr<ControlScaler> carrierScale;
    std::unique_ptr<Lfo> lfo;
    std::unique_ptr<TempoSync> tempoSync;
    std::unique_ptr<ControlScaler> formantDepthScale;
    std::unique_ptr<ControlScaler> vibratoScale;
    std::unique_ptr<CrossfadeMixer> vibrato;
};

} // namespace mizar::plugins
