/*
 * Shapes one signal, the carrier, by the band levels of another, the analysis, using filter banks
 * and a chain of smaller DSP blocks. VocoderKernelPrepare makes the blocks and wires them by
 * pointer to rows of one shared work area, so they pass data on by writing and reading the same
 * rows, and the order in which they run matters. The parameter methods tune and switch the blocks
 * and do nothing until Prepare has made them. ProcessorProcess chooses the source channels, cuts
 * the block into pieces of at most maxFrames and gives each to VocoderKernelProcessBlock, which
 * fills the rows, runs the blocks and writes the outputs.
 */
#include "plugins/effectdsp/vocoder_kernel.h"

#include "graphics/exceptions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

namespace mizar::plugins {
namespace {

constexpr float kEnvelopeFloor = 1.0e-15f;

// Blocks switched off run nothing; not every block checks its own switch.
inline void RunVocoderBlock(DspObject& block) noexcept {
    if (block.active) block.Process();
}

inline void SetBlockOn(DspObject& block, bool on) noexcept {
    DspObjectSetActive(block, on ? 1 : 0);
}

bool HasData(const ChannelBufferRecord& r) noexcept {
    return r.samples != nullptr;
}

// The pair of a source: the main inputs, or the side chain when it has data (a mono side chain
// feeding both halves).
VocoderPair ChooseVocoderPair(const ChannelBufferRecord* inputs, int32_t n, bool side_chain) noexcept {
    // The side chain sits right behind the n main inputs: with n = 2 it is inputs[2] and
    // inputs[3]. So a caller that allows the side chain must supply a record at inputs[n], empty
    // if there is no key, and one at inputs[n + 1] whenever inputs[n] has data. An empty key falls
    // back to the main inputs, where a single input serves as both halves.
    const ChannelBufferRecord& main1 = inputs[0];
    const ChannelBufferRecord& main2 = n >= 2 ? inputs[1] : inputs[0];
    if (side_chain && HasData(inputs[n])) {
        const ChannelBufferRecord& s2 = HasData(inputs[n + 1]) ? inputs[n + 1] : inputs[n];
        return {inputs[n], s2};
    }
    return {main1, main2};
}

// The stride counts floats from one frame to the next, so the same step works for separate and
// interleaved channels.
void AdvancePair(VocoderPair& p, int32_t frames) noexcept {
    p.first.samples += ptrdiff_t(frames) * p.first.stride;
    p.second.samples += ptrdiff_t(frames) * p.second.stride;
}

} // namespace

// Packs the first value of each control step to the front, in place. With 10 frames and a step of
// 4, samples 0, 4 and 8 land in slots 0, 1 and 2. The target index never passes the source index,
// so no value is overwritten before it is read; the slots behind the packed ones keep their old
// contents. The lower limit of 1 keeps the loop moving and the division valid.
void KeepControlSteps(float* buffer, int32_t frames, int32_t control_block) noexcept {
    const int32_t s = std::max(control_block, 1);
    for (int32_t j = 0; j < frames; j += s)
        buffer[j / s] = buffer[j];
}

// Stores the owner only. Until VocoderKernelPrepare has run, the methods below return early on the
// null lfo or bufferBlock.
VocoderKernel::VocoderKernel(BuiltinPlugin* plugin, int32_t max_frames) : DspAlgorithm(max_frames) {
    owner = plugin;
}

VocoderKernel::~VocoderKernel() = default;

// The blocks and the work area are made before the wiring, because the wiring hands out raw row
// pointers. A new row size therefore needs the whole method again, not just a new allocation.
int32_t VocoderKernel::VocoderKernelPrepare(int32_t inputs, int32_t outputs, float sample_rate) {
    // 1.
    inputChannels = inputs;
    outputChannels = outputs;
    DspAlgorithmSetSampleRate(*this, sample_rate);
    DspAlgorithmSetControlPeriod(*this, kEngineControlPeriod);
    // 2. The blocks serve this kernel's timing.
    const DspAlgorithm* e = this;
    analysisBank = std::make_unique<VocoderAnalysisBank>(e);
    synthesisLeft = std::make_unique<VocoderSynthesisBank>(e);
    synthesisRight = std::make_unique<VocoderSynthesisBank>(e);
    pitchTracker = std::make_unique<VocoderPitchTracker>(e);
    modulatorOsc = std::make_unique<WavetableOscillator>(e);
    carrierOsc = std::make_unique<PhaseModOscillator>(e);
    modulatorScale = std::make_unique<ControlScaler>(e);
    carrierScale = std::make_unique<ControlScaler>(e);
    formantSmoother = std::make_unique<Smoother>(e);
    fmSmoother = std::make_unique<Smoother>(e);
    uvDetector = std::make_unique<VocoderUnvoicedDetector>(e);
    lfo = std::make_unique<Lfo>(e);
    tempoSync = std::make_unique<TempoSync>(owner);
    formantDepthScale = std::make_unique<ControlScaler>(e);
    vibratoScale = std::make_unique<ControlScaler>(e);
    vibrato = std::make_unique<CrossfadeMixer>(e);
    // 3. One block of 34 rows from a 16-byte boundary.
    const size_t m = size_t(std::max(maxFrames, 1));
    // The four extra floats are the 16 bytes that the alignment below can use up. The trailing ()
    // zeroes the area, so a row read before its first write holds silence.
    std::unique_ptr<float[]> block(new (std::nothrow) float[kVocoderWorkBuffers * m + 4]());
    if (!block) graphics::GfxThrowAllocationError();
    bufferBlock = std::move(block);
    // Rounds down to 16 and then adds 16, so the start moves on by 1 to 16 bytes: an address
    // ending in 8 moves by 8, one already aligned by a full 16. Only the first row is sure to be
    // aligned; the later ones are too when m is a multiple of 4.
    const uintptr_t start = (reinterpret_cast<uintptr_t>(bufferBlock.get()) & ~uintptr_t(15)) + 16;
    float* base = reinterpret_cast<float*>(start);
    for (int32_t i = 0; i < kVocoderWorkBuffers; ++i)
        workBuffers[i] = base + size_t(i) * m;
    // 4.
    formantSmoother->Prepare();
    fmSmoother->Prepare();
    uvDetector->Prepare();
    analysisBank->Prepare();
    synthesisLeft->Prepare();
    synthesisRight->Prepare();
    pitchTracker->Prepare();
    modulatorOsc->Prepare();
    carrierOsc->Prepare();
    modulatorScale->Prepare();
    carrierScale->Prepare();
    lfo->Prepare();
    // 5.
    formantSmoother->SmootherSetTime(200.0f);
    fmSmoother->SmootherSetTime(200.0f);
    tempoSync->TempoSyncSetSampleRate(sampleRate);
    // 6. The wiring (block indexes count from 0).
    float* const* b = workBuffers;
    // The formant row is worked on in place: the LFO writes it, formantDepthScale scales it, and
    // this smoother reads and rewrites it before the synthesis banks use it as their frequency
    // control.
    formantSmoother->SetInput(0, b[kVbFormantControl]);
    formantSmoother->SetOutput(0, b[kVbFormantControl]);
    fmSmoother->SetOutput(0, b[kVbFmDepth]);
    uvDetector->SetInput(0, b[kVbAnalysisMono]);
    // The detector's first two outputs are the carrier rows themselves, so it has to run after
    // whatever fills the carrier and before the synthesis banks read it.
    uvDetector->SetOutput(0, b[kVbCarrierMono]);
    uvDetector->SetOutput(1, b[kVbCarrierRight]);
    uvDetector->SetOutput(2, b[kVbBlendLeft]);
    uvDetector->SetOutput(3, b[kVbBlendRight]);
    analysisBank->SetInput(0, b[kVbAnalysisMono]);
    for (int32_t i = 0; i < kVocoderMaxBands; ++i) {
        // Both synthesis banks read the same envelope rows, so one analysis run serves a mono and
        // a stereo carrier alike.
        analysisBank->SetOutput(i, b[kVbBandEnvelope0 + i]);
        synthesisLeft->SetControlInput(i, b[kVbBandEnvelope0 + i]);
        synthesisRight->SetControlInput(i, b[kVbBandEnvelope0 + i]);
    }
    synthesisLeft->SetControlInput(kVocoderFrequencyControl, b[kVbFormantControl]);
    synthesisRight->SetControlInput(kVocoderFrequencyControl, b[kVbFormantControl]);
    synthesisLeft->SetInput(0, b[kVbCarrierMono]);
    synthesisLeft->SetOutput(0, b[kVbLeftOut]);
    synthesisLeft->SetOutput(1, b[kVbRightOut]);
    synthesisRight->SetInput(0, b[kVbCarrierRight]);
    // The second bank gets output rows of its own; they are added to the first bank's rows after
    // both have run.
    synthesisRight->SetOutput(0, b[kVbLeftOutB]);
    synthesisRight->SetOutput(1, b[kVbRightOutB]);
    pitchTracker->SetInput(0, b[kVbAnalysisMono]);
    pitchTracker->SetOutput(0, b[kVbPitch]);
    // The oscillators read their frequencies (fractions of the rate) as increments directly.
    modulatorOsc->SetOwnIncrements(0);
    modulatorOsc->SetIncrementBuffer(b[kVbPitch]);
    // The modulator writes the carrier row. With FM on, the carrier oscillator takes that row as
    // its control input and replaces it with its own output; with FM off, the modulator's signal
    // stays there as the carrier.
    modulatorOsc->SetOutput(0, b[kVbCarrierMono]);
    carrierOsc->SetOwnIncrements(0);
    carrierOsc->SetIncrementBuffer(b[kVbCarrierFrequency]);
    carrierOsc->SetControlInput(1, b[kVbFmDepth]);
    carrierOsc->SetControlInput(2, b[kVbCarrierMono]);
    carrierOsc->SetOutput(0, b[kVbCarrierMono]);
    modulatorScale->SetInput(0, b[kVbPitch]);
    modulatorScale->SetOutput(0, b[kVbPitch]);
    // Reads the pitch row that modulatorScale rewrites in place, so this scaler must run first.
    carrierScale->SetInput(0, b[kVbPitch]);
    carrierScale->SetOutput(0, b[kVbCarrierFrequency]);
    lfo->SetOutput(0, b[kVbFormantControl]);
    formantDepthScale->SetInput(0, b[kVbFormantControl]);
    formantDepthScale->SetOutput(0, b[kVbFormantControl]);
    vibratoScale->SetInput(0, b[kVbFormantControl]);
    vibratoScale->SetOutput(0, b[kVbVibratoControl]);
    vibrato->SetInput(0, b[kVbPitch]);
    vibrato->SetInput(1, nullptr);
    vibrato->SetControlInput(0, b[kVbVibratoControl]);
    vibrato->SetOutput(0, b[kVbPitch]);
    return 0;
}

int32_t VocoderKernel::VocoderKernelReset() noexcept {
    // The blocks are made together in Prepare, so a null lfo stands for the whole set being
    // absent.
    if (!lfo) return 0;
    lfo->Reset();
    uvDetector->Reset();
    analysisBank->Reset();
    synthesisLeft->Reset();
    synthesisRight->Reset();
    pitchTracker->Reset();
    return 0;
}

int32_t VocoderKernel::VocoderKernelSetParam(int32_t number, float value) noexcept {
    if (!lfo) return 0;
    // These numbers are not those of VocoderKernelSetParams: there 10 is a low-pass setting and 28
    // the output gain, while here 10 is the vibrato depth and 28 to 39 switch the twelve notes 0
    // to 11.
    if (number == 10) vibratoScale->SetGain(-value);
    if (number >= 28 && number <= 39)
        pitchTracker->VocoderPitchTrackerSetNoteEnabled(number - 28, value == 1.0f);
    return 0;
}

// Takes the whole parameter set at once. Later steps override earlier ones, notably stereoCarrier
// and the switches of the detector and the carrier oscillator, so the steps can't be reordered
// freely.
int32_t VocoderKernel::VocoderKernelSetParams(const float* v) noexcept {
    if (!lfo) return 0;
    // Parameter numbers count from 1: P(31) reads v[30], the highest index used, so v must hold at
    // least 31 values.
    const auto P = [v](int32_t n) { return v[n - 1]; };
    const auto Int = [](float x) { return TruncToInt(x); };
    // 1 .. 4.
    stereoCarrier = P(4) == 1.0f ? 1 : 0;
    lfo->LfoSetWaveform(P(30));
    formantDepthScale->SetGain(P(31) * 0.25f);
    // The sign picks the meaning: -3 selects synced rate 3, while 3 is a free rate in Hz.
    if (P(29) < 0.0f) {
        tempoSync->TempoSyncSetRate(Int(-P(29)), 0.5f);
        tempoSynced = 1;
    } else {
        lfo->LfoSetRateHz(P(29));
        tempoSynced = 0;
    }
    // 5 .. 9.
    formantSmoother->SmootherSetTarget(P(7) * 0.25f, false);
    pitchTracker->VocoderPitchTrackerSetGlide(P(24));
    pitchTracker->VocoderPitchTrackerSetMaxFrequency(P(23));
    pitchTracker->VocoderPitchTrackerSetQuantizeStrength(P(25) * 0.01f);
    if (P(26) != lastTune) {
        pitchTracker->VocoderPitchTrackerSetReferencePitch(P(26));
        lastTune = P(26);
    }
    // 10 .. 12: the unvoiced detector; "Blend " feeds its outputs 3 and 4 to both banks.
    const int32_t uv = Int(P(17));
    // Modes 1 to 3 become 0 to 2 for the detector, and other values switch it off.
    SetBlockOn(*uvDetector, uv >= 1 && uv <= 3);
    if (uv >= 1 && uv <= 3) uvDetector->VocoderUnvoicedDetectorSetMode(uv - 1);
    const bool blend = uv == 3;
    for (VocoderSynthesisBank* bank : {synthesisLeft.get(), synthesisRight.get()}) {
        bank->SetInput(1, blend ? workBuffers[kVbBlendLeft] : nullptr);
        bank->SetInput(2, blend ? workBuffers[kVbBlendRight] : nullptr);
    }
    // Has to follow the mode switch above, which would turn the detector on again.
    if (P(13) == 1.0f) SetBlockOn(*uvDetector, false);
    uvDetector->VocoderUnvoicedDetectorSetSensitivity(P(18));
    uvDetector->VocoderUnvoicedDetectorSetNoiseLevel(P(19));
    // 13.
    analysisBank->VocoderAnalysisBankConfigure(P(3), P(5), P(6), P(13), P(14), P(15));
    // 14. FM.
    if (P(22) == 0.0f) {
        SetBlockOn(*carrierOsc, false);
        modulatorOsc->WavetableOscillatorSetWaveform(1);
    } else {
        SetBlockOn(*carrierOsc, true);
        carrierOsc->PhaseModOscillatorSetDepthOffset(0.0f);
        fmSmoother->SmootherSetTarget(P(22) * 0.1f, false);
        modulatorOsc->WavetableOscillatorSetWaveform(0);
    }
    // 15.
    const float r = float(std::exp2(double(P(20)) / 12.0));
    modulatorScale->SetGain(r * P(21));
    carrierScale->SetGain(r);
    // 16. The internal oscillators.
    const bool osc = P(2) == 2.0f;
    SetBlockOn(*modulatorOsc, osc);
    SetBlockOn(*pitchTracker, osc);
    SetBlockOn(*modulatorScale, osc);
    SetBlockOn(*carrierScale, osc);
    // The internal oscillators give one mono carrier, so the stereo choice made above is dropped.
    // Without them the carrier oscillator goes off even if FM has just switched it on; left
    // running, it would overwrite the external carrier.
    if (osc)
        stereoCarrier = 0;
    else
        SetBlockOn(*carrierOsc, false);
    // 17. The synthesis banks.
    const auto configure = [&](VocoderSynthesisBank& bank, float centre) {
        bank.VocoderSynthesisBankSetLowestBandLowPass(Int(P(10)));
        bank.VocoderSynthesisBankSetHighestBandHighPass(Int(P(11)));
        bank.VocoderSynthesisBankSetSaturation(P(12) == 1.0f);
        bank.VocoderSynthesisBankConfigure(P(3), P(5), P(6), P(8), P(9), P(16), centre);
    };
    // One bank alone is set to the middle, 0.5; with a stereo carrier the two banks take the ends,
    // 0 and 1. The second bank is left unconfigured while it isn't run.
    configure(*synthesisLeft, stereoCarrier ? 0.0f : 0.5f);
    if (stereoCarrier) configure(*synthesisRight, 1.0f);
    // 18 .. 21.
    analysisSource = P(1) != 0.0f ? 1 : 0;
    const int32_t synthesisIn = Int(P(2));
    // Source 1 is the side chain, 2 (from value 3) the signal already in the output buffers, and 0
    // the main inputs. Value 2 also gives 0, since the oscillators then replace the carrier row.
    carrierSource = synthesisIn == 1 ? 1 : synthesisIn == 3 ? 2 : 0;
    outputMode = Int(P(27));
    // Decibels to a linear factor: -6 gives about 0.501, 0 gives 1.
    outputGain = float(std::pow(10.0, double(P(28)) * 0.05));
    return 0;
}

int32_t VocoderKernel::ProcessorProcess(const ChannelBufferRecord* inputs,
                                        ChannelBufferRecord* outputs) noexcept {
    const int32_t frames = inputs[0].frames;
    if (!bufferBlock || frames <= 0) return frames;
    const int32_t n = inputChannels;
    VocoderPair analysis = ChooseVocoderPair(inputs, n, analysisSource == 1);
    VocoderPair carrier = carrierSource == 2
                              ? VocoderPair{outputs[0], outputChannels >= 2 ? outputs[1] : outputs[0]}
                              : ChooseVocoderPair(inputs, n, carrierSource == 1);
    VocoderPair output{outputs[0], outputChannels == 2 ? outputs[1] : outputs[0]};
    const int32_t m = std::max(maxFrames, 1);
    int32_t done = 0;
    while (done < frames) {
        const int32_t chunk = std::min(m, frames - done);
        // With m = 512, 1200 frames run as 512, 512 and 176. Only the last piece can be short, so
        // stepping by m is exact for every piece before it. blockPosition ends at the start of the
        // last piece, 1024 further on here, not at the end of the block.
        if (done > 0) {
            AdvancePair(analysis, m);
            AdvancePair(carrier, m);
            AdvancePair(output, m);
            blockPosition += m;
        }
        piecePosition = blockPosition;
        pieceFrames = chunk;
        framesRendered += chunk;
        piecesRendered += 1;
        VocoderKernelProcessBlock(analysis, carrier, output);
        done += chunk;
    }
    return frames;
}

void VocoderKernel::VocoderKernelProcessBlock(const VocoderPair& analysis, const VocoderPair& carrier,
                                              const VocoderPair& output) noexcept {
    const int32_t N = pieceFrames;
    float* const* b = workBuffers;
    float* aMono = b[kVbAnalysisMono];
    float* cMono = b[kVbCarrierMono];
    float* cRight = b[kVbCarrierRight];
    // 1.
    const float* a1 = analysis.first.samples;
    const float* a2 = analysis.second.samples;
    const float* k1 = carrier.first.samples;
    const float* k2 = carrier.second.samples;
    const ptrdiff_t sa1 = analysis.first.stride, sa2 = analysis.second.stride;
    const ptrdiff_t sk1 = carrier.first.stride, sk2 = carrier.second.stride;
    // A channel without data counts as silence. The whole piece is copied into rows before any
    // output is written, which is what lets the carrier come from the output buffers.
    for (int32_t i = 0; i < N; ++i) {
        const float x1 = a1 ? a1[i * sa1] : 0.0f, x2 = a2 ? a2[i * sa2] : 0.0f;
        const float c1 = k1 ? k1[i * sk1] : 0.0f, c2 = k2 ? k2[i * sk2] : 0.0f;
        aMono[i] = 0.5f * (x1 + x2);
        cMono[i] = stereoCarrier ? 0.5f * c1 + 0.5f * c2 : c1;
        cRight[i] = c2;
    }
    // 2.
    if (tempoSynced) {
        const int32_t k = tempoSync->TempoSyncUpdate(blockPosition, N);
        if (tempoSync->TempoSyncState() == 1) lfo->LfoSetSyncOffset(k);
        lfo->LfoSetRateCycles(tempoSync->TempoSyncPhaseStep());
    }
    // 3.
    RunVocoderBlock(*lfo);
    // Reads the raw LFO signal, so it must run before formantDepthScale rescales that row in
    // place; otherwise the formant depth would change the vibrato too.
    RunVocoderBlock(*vibratoScale);
    RunVocoderBlock(*formantDepthScale);
    RunVocoderBlock(*formantSmoother);
    RunVocoderBlock(*fmSmoother);
    RunVocoderBlock(*pitchTracker);
    // From here on the pitch row holds one value per control step, packed at the front, for the
    // vibrato, the scalers and the oscillators.
    KeepControlSteps(b[kVbPitch], N, controlBlock);
    RunVocoderBlock(*vibrato);
    RunVocoderBlock(*carrierScale);
    RunVocoderBlock(*modulatorScale);
    RunVocoderBlock(*modulatorOsc);
    RunVocoderBlock(*carrierOsc);
    RunVocoderBlock(*uvDetector);
    // 4, 5.
    float* left = b[kVbLeftOut];
    float* right = b[kVbRightOut];
    // Modes 1 and 2 let the carrier or the analysis signal through instead, so the banks needn't
    // run for them.
    if (outputMode == 0) {
        RunVocoderBlock(*analysisBank);
        // In silence the followers decay towards an exact zero and would sit on the smallest
        // denormal for good; far below hearing they are let go once a chunk.
        for (float& e : analysisBank->envelope)
            if (std::fabs(e) < kEnvelopeFloor) e = 0.0f;
        RunVocoderBlock(*synthesisLeft);
        if (stereoCarrier) RunVocoderBlock(*synthesisRight);
    }
    if (stereoCarrier) {
        const float* lb = b[kVbLeftOutB];
        const float* rb = b[kVbRightOutB];
        for (int32_t i = 0; i < N; ++i) {
            left[i] += lb[i];
            right[i] += rb[i];
        }
    }
    // 6.
    const float* l = left;
    const float* r = right;
    float g = outputGain;
    if (outputMode == 1) {
        l = cMono;
        r = stereoCarrier ? cRight : cMono;
        // The bare carrier is held to at most 0.5: a gain of 2 becomes 0.5, while 0.25 stays as it
        // is.
        g = std::min(outputGain, 0.5f);
    } else if (outputMode == 2) {
        l = r = aMono;
        g = 1.0f;
    }
    float* e1 = output.first.samples;
    float* e2 = output.second.samples;
    // Leaves only after the blocks have run, so their state moves on even when there is nowhere to
    // write.
    if (!e1) return;
    const ptrdiff_t stride = output.first.stride;
    if (outputChannels != 2 || e1 == e2) {
        // One output holds both halves, not the right one written over the left.
        for (int32_t i = 0; i < N; ++i)
            e1[i * stride] = g * 0.5f * (l[i] + r[i]);
        return;
    }
    for (int32_t i = 0; i < N; ++i) {
        e1[i * stride] = g * l[i];
        e2[i * stride] = g * r[i];
    }
}

} // namespace mizar::plugins
