/*
 * Shapes a signal with one or two synthesis banks whose band levels and formant shift come from
 * control buffers. VocoderFilterbankKernelConfigure builds the blocks and wires them through
 * shared buffers, VocoderFilterbankKernelSetParam changes targets, rates and layout, and
 * ProcessorProcess cuts a call into chunks that fit the buffers. Several blocks read and write the
 * same buffer, so the wiring and the order in which the blocks run must be changed together.
 * Before the set-up, parameters and resets are ignored and processing leaves the outputs
 * untouched.
 */
#include "plugins/effectdsp/vocoder_filterbank.h"

#include "graphics/exceptions.h"
#include "plugins/framework/builtin_plugin.h"
#include "plugins/framework/parameter.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace mizar::plugins {
namespace {

// The trailing parentheses zero the array, so a reader that runs before a writer finds 0 and not
// leftover memory.
std::unique_ptr<float[]> FilterbankRows(size_t floats) {
    std::unique_ptr<float[]> p(new (std::nothrow) float[floats]());
    if (!p) graphics::GfxThrowAllocationError();
    return p;
}

// An inactive block is skipped and its output buffer keeps what it held; for a block that works in
// place that is the signal of the stage before it.
inline void RunFilterbankBlock(DspObject& block) noexcept {
    if (block.active) block.Process();
}

} // namespace

VocoderFilterbankKernel::VocoderFilterbankKernel(BuiltinPlugin* parameter_owner, int32_t max_frames)
    : DspAlgorithm(max_frames), parameterOwner(parameter_owner) {}

VocoderFilterbankKernel::~VocoderFilterbankKernel() = default;

// Refuses any layout but two in and two out before touching a member, then builds, prepares and
// wires the blocks in that order.
int32_t VocoderFilterbankKernel::VocoderFilterbankKernelConfigure(int32_t inputs, int32_t outputs,
                                                                  float sample_rate) {
    if (inputs != 2) return kKernelInputsRefused;
    if (outputs != 2) return kKernelOutputsRefused;
    inputChannels = outputChannels = 2;
    DspAlgorithmSetSampleRate(*this, sample_rate);
    DspAlgorithmSetControlPeriod(*this, kEngineControlPeriod);
    const DspAlgorithm* e = this;
    bankLeft = std::make_unique<VocoderSynthesisBank>(e);
    bankRight = std::make_unique<VocoderSynthesisBank>(e);
    shiftSmoother = std::make_unique<Smoother>(e);
    crossfadeSmoother = std::make_unique<Smoother>(e);
    lfo1 = std::make_unique<Lfo>(e);
    tempoSync1 = std::make_unique<TempoSync>(owner);
    lfo2 = std::make_unique<Lfo>(e);
    tempoSync2 = std::make_unique<TempoSync>(owner);
    formantDepthScale = std::make_unique<ControlScaler>(e);
    crossfadeDepthScale = std::make_unique<ControlScaler>(e);
    const size_t m = size_t(std::max(maxFrames, 1));
    inputMono = FilterbankRows(m);
    inputRight = FilterbankRows(m);
    leftOutA = FilterbankRows(m);
    rightOutA = FilterbankRows(m);
    leftOutB = FilterbankRows(m);
    rightOutB = FilterbankRows(m);
    formantControl = FilterbankRows(m);
    crossfadeControl = FilterbankRows(m);
    levelsA = FilterbankRows(kVocoderMaxBands * m);
    levelsB = FilterbankRows(kVocoderMaxBands * m);
    for (int32_t i = 0; i < kVocoderMaxBands; ++i) {
        smootherA[i] = std::make_unique<Smoother>(e);
        smootherB[i] = std::make_unique<Smoother>(e);
        crossfader[i] = std::make_unique<CrossfadeMixer>(e);
    }
    shiftSmoother->Prepare();
    crossfadeSmoother->Prepare();
    lfo1->Prepare();
    lfo2->Prepare();
    formantDepthScale->Prepare();
    crossfadeDepthScale->Prepare();
    bankLeft->Prepare();
    bankRight->Prepare();
    for (int32_t i = 0; i < kVocoderMaxBands; ++i) {
        smootherA[i]->Prepare();
        smootherB[i]->Prepare();
        crossfader[i]->Prepare();
    }
    tempoSync1->TempoSyncSetSampleRate(sampleRate);
    tempoSync2->TempoSyncSetSampleRate(sampleRate);
    // A chain in one buffer: the LFO writes formantControl, the scaler applies the depth in place,
    // and the smoother leaves there the shift that both banks read. The crossfade buffer is wired
    // the same way.
    lfo1->SetOutput(0, formantControl.get());
    formantDepthScale->SetInput(0, formantControl.get());
    formantDepthScale->SetOutput(0, formantControl.get());
    shiftSmoother->SetInput(0, formantControl.get());
    shiftSmoother->SetOutput(0, formantControl.get());
    lfo2->SetOutput(0, crossfadeControl.get());
    crossfadeDepthScale->SetInput(0, crossfadeControl.get());
    crossfadeDepthScale->SetOutput(0, crossfadeControl.get());
    crossfadeSmoother->SetInput(0, crossfadeControl.get());
    crossfadeSmoother->SetOutput(0, crossfadeControl.get());
    crossfadeSmoother->SmootherSetTime(200.0f);
    for (int32_t i = 0; i < kVocoderMaxBands; ++i) {
        smootherA[i]->SetOutput(0, LevelRow(false, i));
        smootherB[i]->SetOutput(0, LevelRow(true, i));
        smootherA[i]->SmootherSetTime(50.0f);
        smootherB[i]->SmootherSetTime(50.0f);
        crossfader[i]->SetInput(0, LevelRow(false, i));
        crossfader[i]->SetInput(1, LevelRow(true, i));
        crossfader[i]->SetControlInput(0, crossfadeControl.get());
        // The mix goes back over the A row, so after the crossfader has run LevelRow(false, i)
        // holds the blended level and not set A. Both banks take their levels from there, while
        // the B row stays as its smoother wrote it.
        crossfader[i]->SetOutput(0, LevelRow(false, i));
        bankLeft->SetControlInput(i, LevelRow(false, i));
        bankRight->SetControlInput(i, LevelRow(false, i));
    }
    bankLeft->SetControlInput(kVocoderFrequencyControl, formantControl.get());
    bankRight->SetControlInput(kVocoderFrequencyControl, formantControl.get());
    bankLeft->SetInput(0, inputMono.get());
    // Each bank gives a left and a right signal into buffers of its own, since the two banks are
    // added only after both have run.
    bankLeft->SetOutput(0, leftOutA.get());
    bankLeft->SetOutput(1, rightOutA.get());
    bankRight->SetInput(0, inputRight.get());
    bankRight->SetOutput(0, leftOutB.get());
    bankRight->SetOutput(1, rightOutB.get());
    return 0;
}

// Falls back when there is no owner or the owner does not know the number, so a layout can also be
// set without a front-end.
float VocoderFilterbankKernel::OwnerValue(int32_t number, float fallback) const noexcept {
    if (!parameterOwner) return fallback;
    const PluginParameter* p = parameterOwner->GetParameter(number);
    return p ? p->GetValue() : fallback;
}

int32_t VocoderFilterbankKernel::VocoderFilterbankKernelSetParam(int32_t number, float value) noexcept {
    if (!bankLeft) return 0;
    // The sign selects the mode: 2.5 runs the LFO at 2.5 Hz, while -3 passes rate index 3 to the
    // TempoSync and sets the flag that makes the block processing take the LFO's step from there.
    const auto SetRate = [](Lfo& lfo, TempoSync& sync, uint8_t& synced, float v) {
        if (v < 0.0f) {
            sync.TempoSyncSetRate(TruncToInt(-v), 0.5f);
            synced = 1;
        } else {
            lfo.LfoSetRateHz(v);
            synced = 0;
        }
    };
    // Number 5 is band index 4. The unboosted level is kept in levelA so that a later change of
    // boost can build the target again: 80 with a boost factor of 2 gives 1.6.
    if (number >= 1 && number <= 20) {
        const int32_t i = number - 1;
        levelA[i] = value * 0.01f;
        smootherA[i]->SmootherSetTarget(levelA[i] * boostA, false);
        return 0;
    }
    if (number >= 33 && number <= 52) {
        const int32_t i = number - 33;
        levelB[i] = value * 0.01f;
        smootherB[i]->SmootherSetTarget(levelB[i] * boostB, false);
        return 0;
    }
    switch (number) {
    case 21:
        // Decibels to a factor: 20 gives 10 and 0 gives 1. The targets already set hold the old
        // boost, so they are computed again.
        boostA = float(std::pow(10.0, double(value) * 0.05));
        for (int32_t i = 0; i < bandCount; ++i)
            smootherA[i]->SmootherSetTarget(levelA[i] * boostA, false);
        break;
    case 53:
        boostB = float(std::pow(10.0, double(value) * 0.05));
        for (int32_t i = 0; i < bandCount; ++i)
            smootherB[i]->SmootherSetTarget(levelB[i] * boostB, false);
        break;
    case 22:
    case 23:
    case 24:
    case 25:
    case 26:
    case 28: {
        // The layout reads its siblings from the front-end; the changed value comes with the call.
        layoutValues[number - 22] = value;
        // Number n sits in slot n - 22. Slot 5 belongs to 27, the shift, which has its own case
        // and is not read here.
        const auto Read = [&](int32_t n) {
            return n == number ? value : OwnerValue(n, layoutValues[n - 22]);
        };
        const float bands = Read(22), low = Read(25), high = Read(26), res = Read(28), width = Read(23);
        const float mode = Read(24);
        bandCount = VocoderBandCount(bands);
        stereo = mode == 1.0f ? 1 : 0;
        // A lone bank gets 0.5 as its last argument and a pair gets 0 and 1. The right bank is
        // configured only in stereo; turning stereo on comes through here as well and brings it up
        // to the current layout.
        bankLeft->VocoderSynthesisBankConfigure(bands, low, high, 1.0f, res, width, stereo ? 0.0f : 0.5f);
        if (stereo) bankRight->VocoderSynthesisBankConfigure(bands, low, high, 1.0f, res, width, 1.0f);
        break;
    }
    case 27:
        // The same factor of 0.25 as the LFO depth at 32, so shift and depth are in one unit: 4
        // becomes 1.
        shiftSmoother->SmootherSetTarget(value * 0.25f, false);
        shiftSmoother->SmootherSetTime(50.0f);
        break;
    case 29:
        bankLeft->VocoderSynthesisBankSetSecondStage(value);
        bankRight->VocoderSynthesisBankSetSecondStage(value);
        break;
    case 30:
        SetRate(*lfo1, *tempoSync1, lfo1Synced, value);
        break;
    case 31:
        lfo1->LfoSetWaveform(value);
        break;
    case 32:
        formantDepthScale->SetGain(value * 0.25f);
        break;
    case 54:
        crossfadeSmoother->SmootherSetTarget(value * 0.01f, false);
        break;
    case 55:
        bankLeft->VocoderSynthesisBankSetSaturation(value == 1.0f);
        bankRight->VocoderSynthesisBankSetSaturation(value == 1.0f);
        break;
    case 56:
        bankLeft->VocoderSynthesisBankSetLowestBandLowPass(TruncToInt(value));
        bankRight->VocoderSynthesisBankSetLowestBandLowPass(TruncToInt(value));
        break;
    case 57:
        bankLeft->VocoderSynthesisBankSetHighestBandHighPass(TruncToInt(value));
        bankRight->VocoderSynthesisBankSetHighestBandHighPass(TruncToInt(value));
        break;
    case 58:
        SetRate(*lfo2, *tempoSync2, lfo2Synced, value);
        break;
    case 59:
        lfo2->LfoSetWaveform(value);
        break;
    case 60:
        crossfadeDepthScale->SetGain(value);
        break;
    case 61:
        // outputGain starts at 0, so the kernel stays silent until this number has been set; 0 dB
        // then gives 1.
        outputGain = float(std::pow(10.0, double(value) * 0.05));
        break;
    default:
        break;
    }
    return 0;
}

int32_t VocoderFilterbankKernel::VocoderFilterbankKernelReset() noexcept {
    if (!bankLeft) return 0;
    lfo1->Reset();
    lfo2->Reset();
    shiftSmoother->Reset();
    bankLeft->Reset();
    bankRight->Reset();
    // Runs over the maximum, not bandCount, so bands that a later layout adds have been reset too.
    for (int32_t i = 0; i < kVocoderMaxBands; ++i) {
        smootherA[i]->Reset();
        smootherB[i]->Reset();
        crossfader[i]->Reset();
    }
    return 0;
}

// A call of 1200 frames with a maximum of 512 runs as 512, 512 and 176. The position is advanced
// before a further chunk, so afterwards blockPosition stands at the start of the last one, here
// 1024 on.
int32_t VocoderFilterbankKernel::ProcessorProcess(const ChannelBufferRecord* inputs,
                                                  ChannelBufferRecord* outputs) noexcept {
    const int32_t frames = inputs[0].frames;
    if (!bankLeft || frames <= 0) return frames;
    VocoderPair in{inputs[0], inputs[1]};
    VocoderPair out{outputs[0], outputs[1]};
    const int32_t m = std::max(maxFrames, 1);
    int32_t done = 0;
    while (done < frames) {
        const int32_t chunk = std::min(m, frames - done);
        if (done > 0) {
            in.first.samples += ptrdiff_t(m) * in.first.stride;
            in.second.samples += ptrdiff_t(m) * in.second.stride;
            out.first.samples += ptrdiff_t(m) * out.first.stride;
            out.second.samples += ptrdiff_t(m) * out.second.stride;
            blockPosition += m;
        }
        piecePosition = blockPosition;
        pieceFrames = chunk;
        framesRendered += chunk;
        piecesRendered += 1;
        VocoderFilterbankKernelProcessBlock(in, out);
        done += chunk;
    }
    return frames;
}

void VocoderFilterbankKernel::VocoderFilterbankKernelProcessBlock(const VocoderPair& input,
                                                                  const VocoderPair& output) noexcept {
    const int32_t N = pieceFrames;
    const float* in1 = input.first.samples;
    const float* in2 = input.second.samples;
    const ptrdiff_t s1 = input.first.stride, s2 = input.second.stride;
    float* mono = inputMono.get();
    float* right = inputRight.get();
    // 1.
    for (int32_t i = 0; i < N; ++i) {
        const float l = in1 ? in1[i * s1] : 0.0f, r = in2 ? in2[i * s2] : 0.0f;
        mono[i] = stereo ? 0.5f * (l + r) : l;
        right[i] = r;
    }
    // 2. Each chunk asks for its own position.
    const auto Sync = [&](Lfo& lfo, TempoSync& sync) {
        const int32_t k = sync.TempoSyncUpdate(blockPosition, N);
        if (sync.TempoSyncState() == 1) lfo.LfoSetSyncOffset(k);
        lfo.LfoSetRateCycles(sync.TempoSyncPhaseStep());
    };
    if (lfo1Synced) Sync(*lfo1, *tempoSync1);
    if (lfo2Synced) Sync(*lfo2, *tempoSync2);
    // 3.
    RunFilterbankBlock(*lfo1);
    // The running order follows the wiring: scaler after LFO and smoother after scaler, because
    // they share a buffer.
    RunFilterbankBlock(*formantDepthScale);
    RunFilterbankBlock(*lfo2);
    RunFilterbankBlock(*crossfadeDepthScale);
    RunFilterbankBlock(*crossfadeSmoother);
    RunFilterbankBlock(*shiftSmoother);
    // Both control buffers are finished by now. The two smoothers have to fill their rows before
    // the crossfader mixes them over the A row, and rows from bandCount on are not refreshed.
    for (int32_t i = 0; i < bandCount; ++i) {
        RunFilterbankBlock(*smootherA[i]);
        RunFilterbankBlock(*smootherB[i]);
        RunFilterbankBlock(*crossfader[i]);
    }
    RunFilterbankBlock(*bankLeft);
    float* la = leftOutA.get();
    float* ra = rightOutA.get();
    // The right bank's two outputs are added into the left bank's buffers, so the last step
    // handles mono and stereo alike; in mono the right bank is not run at all, which saves its
    // cost.
    if (stereo) {
        RunFilterbankBlock(*bankRight);
        const float* lb = leftOutB.get();
        const float* rb = rightOutB.get();
        for (int32_t i = 0; i < N; ++i) {
            la[i] += lb[i];
            ra[i] += rb[i];
        }
    }
    // 4.
    float* o1 = output.first.samples;
    float* o2 = output.second.samples;
    if (!o1 || !o2) return;
    const ptrdiff_t so = output.first.stride;
    // The chunk's input was copied before anything is written here, so it may be processed in
    // place. The gain is applied as set, without smoothing.
    for (int32_t i = 0; i < N; ++i) {
        o1[i * so] = outputGain * la[i];
        o2[i * so] = outputGain * ra[i];
    }
}

} // namespace mizar::plugins
