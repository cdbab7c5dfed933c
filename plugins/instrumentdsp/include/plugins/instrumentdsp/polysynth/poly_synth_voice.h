#pragma once
// One voice of the polyphonic synthesizer: a fixed network of 24 DSP blocks (three oscillators of
// several generators, the filter section with its two filters, LFO 1, three envelopes, the vector
// envelope and the note smoothers). The blocks read and write the voice bank's shared planes, so
// the bank runs one voice (or one group of lanes) stage by stage before the next.
//
// Construction allocates; everything else runs on the audio thread and never allocates.
#include "plugins/framework/control_blocks.h"
#include "plugins/framework/dsp_object.h"
#include "plugins/framework/ladder_filter.h"
#include "plugins/framework/modulators.h"
#include "plugins/framework/multimode_filter.h"
#include "plugins/framework/phase_mod_oscillator.h"
#include "plugins/framework/wavetable_oscillator.h"
#include "plugins/instrumentdsp/common/colored_noise_source.h"
#include "plugins/instrumentdsp/common/control_scaler.h"
#include "plugins/instrumentdsp/polysynth/band_limited_oscillator.h"
#include "plugins/instrumentdsp/polysynth/filter_section.h"
#include "plugins/instrumentdsp/polysynth/sync_master_oscillator.h"
#include "plugins/instrumentdsp/polysynth/vector_envelope.h"

#include <cstdint>
#include <memory>

namespace mizar::plugins {

constexpr int kPolySynthControlPlanes = 50;
constexpr int kPolySynthAudioPlanes = 7;
constexpr int kPolySynthObjects = 24;

// Floats between consecutive planes for a context and a lane count (ceil(B / N) values per lane
// for a control plane, B per lane for an audio plane).
int32_t PolySynthControlPlaneFloats(const DspAlgorithm& e, int32_t lanes) noexcept;
int32_t PolySynthAudioPlaneFloats(const DspAlgorithm& e, int32_t lanes) noexcept;

class PolySynthVoice {
public:
    explicit PolySynthVoice(const DspAlgorithm* engine);
    virtual ~PolySynthVoice();
    PolySynthVoice(const PolySynthVoice&) = delete;
    PolySynthVoice& operator=(const PolySynthVoice&) = delete;

    // Planes start `lanes` x (plane size) apart; lanes 0 means the lane count in force.
    void ConnectPlanes(float* control_base, float* audio_base, int32_t lanes = 0);
    void ResetObjects() noexcept;
    void ResetOscillators() noexcept;
    // Mode 0 a new note, 1 a retrigger that keeps pressure and (without filter restart) the
    // filters, 2 a legato pitch change; other modes do nothing.
    void NoteOn(float pitch, float velocity, int32_t mode, float random1, float random2) noexcept;
    void NoteOff() noexcept;
    // A quick fade of the amplitude envelope over n control periods (n - 1 above 2); answers 1.
    virtual int32_t FadeOut(int32_t n) noexcept;
    bool IsSounding() const noexcept;
    void SetPressure(float value) noexcept;

    void ProcessControls() noexcept;
    void ProcessLfo() noexcept;
    void ProcessOscillators() noexcept;
    void ProcessFilterSection() noexcept;
    // voices[0] is this voice; count is the lane count, lane_or_count the voices in the group.
    void ProcessControlsLanes(int32_t count, int32_t lane_or_count, PolySynthVoice* const* voices) noexcept;
    void ProcessLfoLanes(int32_t count, int32_t lane_or_count, PolySynthVoice* const* voices) noexcept;
    void ProcessOscillatorsLanes(int32_t count, int32_t lane_or_count,
                                 PolySynthVoice* const* voices) noexcept;
    void ProcessFilterSectionLanes(int32_t count, int32_t lane_or_count,
                                   PolySynthVoice* const* voices) noexcept;

    // Settings, forwarded to the voice's objects (oscillator k is 1, 2 or 3; others select nothing).
    // w is -1 (off) or 0..104; it decides which generators of the oscillator run.
    void SetOscillatorWave(int32_t k, float w) noexcept;
    void SetOscillatorStartPhase(int32_t k, float s) noexcept;
    void SetOscillatorSemitones(int32_t k, float semitones) noexcept;
    void SetOscillatorDetune(int32_t k, float cents) noexcept;
    void SetOscillatorBeat(int32_t k, float hz) noexcept;
    void SetOscillatorIncrements(int32_t k, float* plane) noexcept;
    void SetDigiWaveTable(const float* table, int32_t count) noexcept;
    void SetOscillatorDigiWave(int32_t k, int32_t index) noexcept;
    void SetOscillatorPulseWidth(int32_t k, float width) noexcept;
    void SetFmIntensity(float value) noexcept;
    void ConnectOscillatorModulation(int32_t n, const float* plane) noexcept;

    void SetSineLevel(float level) noexcept { filterSection->SetDirectLevelBase(level); }
    void SetDrive(float amount) noexcept { filterSection->SetDrive(amount); }
    void SetFilterStructure(float value) noexcept { filterSection->SetFilterStructure(int32_t(value)); }
    void SetFilterBlend(float blend) noexcept { filterSection->SetFilterBlend(blend); }
    void SetFilterBypass(float value) noexcept { filterSection->SetFilterBypass(value != 0.0f); }
    void SetRingModulation(bool on) noexcept { filterSection->SetRingModulation(on); }
    void SetPan(float pan) noexcept { filterSection->SetPanCentre(pan); }
    void SetFilterReset(float value) noexcept { filterRestart = value != 0.0f; }
    void ConnectOverallLevel(const float* plane) noexcept;
    void ConnectBlendModulation(const float* plane) noexcept;

    void SetFilter1Mode(float mode) noexcept { filter1->MultimodeFilterSetMode(mode); }
    void SetFilter1Resonance(float value) noexcept { filter1->MultimodeFilterSetResonance(value); }
    void ConnectFilter1Cutoff(const float* plane) noexcept { filter1->SetControlInput(0, plane); }
    void SetFilter2Mode(float value) noexcept { filter2->LadderFilterSetMode(value); }
    void SetFilter2Resonance(float value) noexcept { filter2->LadderFilterSetResonance(value); }
    void SetFilter2Fatness(float value) noexcept { filter2->LadderFilterSetInputFeedback(value); }
    void SetFilter2Fm(float value) noexcept { filter2->LadderFilterSetModDepth(value); }
    void ConnectFilter2Cutoff(const float* plane) noexcept { filter2->SetControlInput(0, plane); }
    void ConnectFilter2Fm(const float* plane) noexcept { filter2->SetControlInput(3, plane); }

    // Envelope k = 1, 2, 3 (Env 3 is the amplitude envelope); other k select nothing.
    AdsrEnvelope* Envelope(int32_t k) const noexcept { return k >= 1 && k <= 3 ? envelopes[k - 1] : nullptr; }
    void SetEnvelopeOn(int32_t k, float value) noexcept;
    void SetEnv1On(bool on) noexcept { DspObjectSetActive(*env1, on); }
    void SetEnvelopeAttack0(int32_t k, float ms) noexcept;
    void SetEnvelopeAttack127(int32_t k, float ms) noexcept;
    void SetEnvelopeDecay(int32_t k, float ms) noexcept;
    void SetEnvelopeSustainTime(int32_t k, float ms) noexcept;
    void SetEnvelopeSustainLevel(int32_t k, float level) noexcept;
    void SetEnvelopeRelease(int32_t k, float ms) noexcept;
    void SetEnvelopeVelocityLevel(int32_t k, float value) noexcept;
    void SetEnvelopeTimeScale(int32_t k, float x) noexcept;
    void SetEnvelopeDecayScale(int32_t k, float x) noexcept;

    void SetVectorPointTime(int32_t point, float ms) noexcept { vectorEnvelope->SetPointTime(point, ms); }
    void SetVectorPoint(int32_t point, const float* record) noexcept {
        vectorEnvelope->SetPointValues(point, record);
    }
    void SetVectorSustainSegment(int32_t n) noexcept { vectorEnvelope->SetSustainSegment(n); }
    void SetVectorEndSegment(int32_t n) noexcept { vectorEnvelope->SetEndSegment(n); }
    const float* SetVectorSoloPoint(int32_t point) noexcept { return vectorEnvelope->SetSoloPoint(point); }
    void SetVectorLoopMode(int32_t mode) noexcept { vectorEnvelope->SetLoopMode(mode); }
    void SetVectorLoopSegment(int32_t n) noexcept { vectorEnvelope->SetLoopSegment(n); }
    void SetVectorLoopCount(int32_t n) noexcept { vectorEnvelope->SetLoopCount(n); }
    void SetVectorLoopSmooth(float ms) noexcept { vectorEnvelope->SetLoopSmooth(ms); }
    void SetVectorTimeScale(float scale) noexcept;
    void SetVectorLoopRate(float ms) noexcept { vectorEnvelope->SetLoopRate(ms); }
    void SetVectorStopMode(int32_t mode) noexcept { vectorEnvelope->SetStopMode(mode); }
    float GetVectorPointTime(int32_t point) const noexcept { return vectorEnvelope->GetPointTime(point); }
    void SetVectorMode(bool mix, bool xy) noexcept;

    void SetLfo1On(float value) noexcept { DspObjectSetActive(*lfo1, value == 1.0f); }
    void SetLfo1Waveform(float value) noexcept { lfo1->LfoSetWaveform(value); }
    void SetLfo1Rate(float hz) noexcept { lfo1->LfoSetRateHz(hz); }
    void SetLfo1Fade(float value) noexcept { lfo1->LfoSetFade(value); }
    void SetPressureOn(bool on) noexcept { DspObjectSetActive(*pressureSmoother, on); }
    void SetWheelPressureOn(bool on) noexcept { DspObjectSetActive(*wheelTouchMapper, on); }
    void SetNoteRandomOn(int32_t k, bool on) noexcept;
    void SetGlideTime(float ms) noexcept;
    void SetGlideScale(float x) noexcept;

    // The phase of oscillator 1's first active generator into the sync master.
    void CarryPhaseToSyncMaster() noexcept;
    // The phase of that generator, or -1 when none of the three runs.
    float Oscillator1Phase() const noexcept;

    float* ControlPlane(int32_t k) const noexcept { return controlBase + k * controlStride; }
    float* AudioPlane(int32_t k) const noexcept { return audioBase + k * audioStride; }

    const DspAlgorithm* engine;
    std::unique_ptr<Smoother> pitchSmoother;
    std::unique_ptr<ControlScaler> keyScaler;
    std::unique_ptr<Smoother> velocitySmoother;
    std::unique_ptr<Smoother> pressureSmoother;
    std::unique_ptr<CurveMapper> wheelTouchMapper;
    std::unique_ptr<Smoother> randomSmoother1;
    std::unique_ptr<Smoother> randomSmoother2;
    std::unique_ptr<Lfo> lfo1;
    std::unique_ptr<BandLimitedOscillator> osc1BandLimited;
    std::unique_ptr<PhaseModOscillator> osc1Fm;
    std::unique_ptr<WavetableOscillator> osc1Wavetable;
    std::unique_ptr<BandLimitedOscillator> osc2BandLimited;
    std::unique_ptr<WavetableOscillator> osc2Wavetable;
    std::unique_ptr<BandLimitedOscillator> osc3BandLimited;
    std::unique_ptr<WavetableOscillator> osc3Wavetable;
    std::unique_ptr<ColoredNoiseSource> osc3Noise;
    std::unique_ptr<SyncMasterOscillator> syncMaster;
    std::unique_ptr<PolySynthFilterSection> filterSection;
    std::unique_ptr<MultimodeFilter> filter1;
    std::unique_ptr<LadderFilter> filter2;
    std::unique_ptr<AdsrEnvelope> env1, env2, env3;
    std::unique_ptr<VectorEnvelope> vectorEnvelope;

    DspObject* runList[kPolySynthObjects] = {};
    AdsrEnvelope* envelopes[3] = {};
    float* syncPlane = nullptr;
    float* oscillatorPlanes[3] = {};
    uint8_t filterRestart = 0;

    float* controlBase = nullptr;
    float* audioBase = nullptr;
    int32_t controlStride = 0;
    int32_t audioStride = 0;
    int32_t laneCount = 1;
};

} // namespace mizar::plugins
