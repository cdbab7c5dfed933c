#pragma once
// The formant filter bank: the synthesis half of a vocoder whose band levels come from two user
// level sets, A and B, crossfaded by a smoothed position that one LFO can sweep while a second LFO
// moves the formant shift. In stereo mode the right input runs through a bank of its own.
//
// Construction and Configure allocate (set-up); SetParam and Reset run between blocks; Process runs
// on the audio thread, is noexcept and never allocates.
#include "plugins/effectdsp/kernel.h"
#include "plugins/effectdsp/vocoder_kernel.h"
#include "plugins/framework/control_blocks.h"
#include "plugins/framework/modulators.h"
#include "plugins/framework/tempo_sync.h"
#include "plugins/instrumentdsp/common/control_scaler.h"
#include "plugins/instrumentdsp/vocoder/synthesis_bank.h"

#include <cstdint>
#include <memory>

namespace mizar::plugins {

class VocoderFilterbankKernel : public DspAlgorithm, public AudioProcessor {
public:
    // The parameter owner answers the sibling values a layout change reads.
    VocoderFilterbankKernel(BuiltinPlugin* parameter_owner, int32_t max_frames);
    ~VocoderFilterbankKernel() override;

    // Two inputs and two outputs only (-1001, -1002, nothing built); throws when memory is refused.
    int32_t VocoderFilterbankKernelConfigure(int32_t inputs, int32_t outputs, float sample_rate);
    // Parameters 1 .. 61; other numbers do nothing. Answers 0.
    int32_t VocoderFilterbankKernelSetParam(int32_t number, float value) noexcept;
    int32_t VocoderFilterbankKernelReset() noexcept;
    int32_t VocoderTailLength() const noexcept { return int32_t(sampleRate * 0.5f); }

    int32_t ProcessorProcess(const ChannelBufferRecord* inputs,
                             ChannelBufferRecord* outputs) noexcept override;
    void VocoderFilterbankKernelProcessBlock(const VocoderPair& input, const VocoderPair& output) noexcept;

    float* LevelRow(bool b_set, int32_t band) const noexcept {
        return (b_set ? levelsB.get() : levelsA.get()) + size_t(band) * size_t(maxFrames);
    }

    std::unique_ptr<float[]> inputMono, inputRight;
    std::unique_ptr<float[]> leftOutA, rightOutA, leftOutB, rightOutB;
    std::unique_ptr<float[]> levelsA, levelsB;
    std::unique_ptr<float[]> formantControl, crossfadeControl;
    float outputGain = 0.0f;
    float boostA = 1.0f, boostB = 1.0f;
    float levelA[kVocoderMaxBands] = {};
    float levelB[kVocoderMaxBands] = {};
    int32_t bandCount = 10;
    BuiltinPlugin* parameterOwner;
    std::unique_ptr<Smoother> shiftSmoother, crossfadeSmoother;
    std::unique_ptr<Smoother> smootherA[kVocoderMaxBands], smootherB[kVocoderMaxBands];
    std::unique_ptr<CrossfadeMixer> crossfader[kVocoderMaxBands];
    std::unique_ptr<VocoderSynthesisBank> bankLeft, bankRight;
    std::unique_ptr<Lfo> lfo1, lfo2;
    std::unique_ptr<TempoSync> tempoSync1, tempoSync2;
    std::unique_ptr<ControlScaler> formantDepthScale, crossfadeDepthScale;
    uint8_t lfo1Synced = 0, lfo2Synced = 0;
    uint8_t stereo = 0;
    // The layout values as last given (22 .. 28), for siblings the owner does not hold.
    float layoutValues[7] = {10.0f, 0.0f, 0.0f, 100.0f, 8000.0f, 0.0f, 1.0f};

private:
    void ConfigureBanks() noexcept;
    float OwnerValue(int32_t number, float fallback) const noexcept;
};

} // namespace mizar::plugins
