/*
 * Builds one synthesizer voice out of DSP objects and runs them block by block. The voice owns the
 * objects, while ConnectPlanes points them at numbered slices of two buffers the caller supplies,
 * so one object's output becomes another's input just by sharing a plane. That wiring has to exist
 * before any processing call. Within a block, controls must be current before the audio stages
 * that read them, and the oscillators must finish before the filter section, which reads and
 * partly overwrites their planes. The Lanes forms do the same work for a group of voices at once,
 * and the setters change waveforms, envelopes and modulation sources in between.
 */
#include "plugins/instrumentdsp/polysynth/poly_synth_voice.h"

#include "plugins/framework/dsp_path.h"

namespace mizar::plugins {

// Rounds the control points per block up, so a partial control block at the end still has a slot:
// 100 frames with a control block of 32 give (100 + 31) / 32 = 4 points, or 16 floats for 4 lanes.
// A control block of zero or less counts as 1, which means one point per frame and avoids a
// division by zero.
int32_t PolySynthControlPlaneFloats(const DspAlgorithm& e, int32_t lanes) noexcept {
    const int32_t n = e.controlBlock > 0 ? e.controlBlock : 1;
    return (e.maxFrames + n - 1) / n * lanes;
}

int32_t PolySynthAudioPlaneFloats(const DspAlgorithm& e, int32_t lanes) noexcept {
    return e.maxFrames * lanes;
}

PolySynthVoice::PolySynthVoice(const DspAlgorithm* e) : engine(e) {
    // Members already made are freed by their owners when a later one throws.
    pitchSmoother = std::make_unique<Smoother>(e);
    keyScaler = std::make_unique<ControlScaler>(e);
    velocitySmoother = std::make_unique<Smoother>(e);
    pressureSmoother = std::make_unique<Smoother>(e);
    wheelTouchMapper = std::make_unique<CurveMapper>(e);
    randomSmoother1 = std::make_unique<Smoother>(e);
    randomSmoother2 = std::make_unique<Smoother>(e);
    lfo1 = std::make_unique<Lfo>(e);
    env1 = std::make_unique<AdsrEnvelope>(e);
    env2 = std::make_unique<AdsrEnvelope>(e);
    env3 = std::make_unique<AdsrEnvelope>(e);
    vectorEnvelope = std::make_unique<VectorEnvelope>(e, 15, 5);
    syncMaster = std::make_unique<SyncMasterOscillator>(e);
    osc3BandLimited = std::make_unique<BandLimitedOscillator>(e);
    osc3Wavetable = std::make_unique<WavetableOscillator>(e);
    osc3Noise = std::make_unique<ColoredNoiseSource>(e);
    osc2BandLimited = std::make_unique<BandLimitedOscillator>(e);
    osc2Wavetable = std::make_unique<WavetableOscillator>(e);
    osc1BandLimited = std::make_unique<BandLimitedOscillator>(e);
    osc1Wavetable = std::make_unique<WavetableOscillator>(e);
    osc1Fm = std::make_unique<PhaseModOscillator>(e);
    filterSection = std::make_unique<PolySynthFilterSection>(e);
    filter1 = std::make_unique<MultimodeFilter>(e);
    filter2 = std::make_unique<LadderFilter>(e);
}

// Releases users before what they point to: the oscillators go before the sync master whose
// increment buffer they were handed, and the filter section goes before the two filters it holds
// as raw pointers. The plane buffers belong to the caller and are not freed here.
PolySynthVoice::~PolySynthVoice() {
    pitchSmoother.reset(), keyScaler.reset(), velocitySmoother.reset(), pressureSmoother.reset();
    wheelTouchMapper.reset(), randomSmoother1.reset(), randomSmoother2.reset(), lfo1.reset();
    osc1BandLimited.reset(), osc1Fm.reset(), osc1Wavetable.reset();
    osc2BandLimited.reset(), osc2Wavetable.reset();
    osc3BandLimited.reset(), osc3Wavetable.reset(), osc3Noise.reset();
    syncMaster.reset(), filterSection.reset(), filter1.reset(), filter2.reset();
    env1.reset(), env2.reset(), env3.reset(), vectorEnvelope.reset();
}

// Stores the bases and strides before the first plane lookup, then wires every object. A lane
// count of zero or less falls back to the count of the DSP path in force. The two buffers are kept
// as raw pointers, so they must outlive the voice's use of them.
void PolySynthVoice::ConnectPlanes(float* control_base, float* audio_base, int32_t lanes) {
    laneCount = lanes > 0 ? lanes : DspPathLaneCountInForce();
    controlBase = control_base, audioBase = audio_base;
    controlStride = PolySynthControlPlaneFloats(*engine, laneCount);
    audioStride = PolySynthAudioPlaneFloats(*engine, laneCount);
    auto P = [&](int32_t k) { return ControlPlane(k); };
    auto A = [&](int32_t k) { return AudioPlane(k); };

    // These are borrowed pointers into the unique_ptr members. The list serves Prepare here and
    // Reset in ResetObjects, so a new object must be added to it, with kPolySynthObjects raised to
    // match, or it is neither prepared nor reset.
    DspObject* const order[kPolySynthObjects] = {pitchSmoother.get(),
                                                 keyScaler.get(),
                                                 velocitySmoother.get(),
                                                 lfo1.get(),
                                                 syncMaster.get(),
                                                 osc1BandLimited.get(),
                                                 osc1Fm.get(),
                                                 osc1Wavetable.get(),
                                                 osc2BandLimited.get(),
                                                 osc2Wavetable.get(),
                                                 osc3BandLimited.get(),
                                                 osc3Wavetable.get(),
                                                 osc3Noise.get(),
                                                 filterSection.get(),
                                                 filter1.get(),
                                                 filter2.get(),
                                                 env1.get(),
                                                 env2.get(),
                                                 env3.get(),
                                                 vectorEnvelope.get(),
                                                 pressureSmoother.get(),
                                                 wheelTouchMapper.get(),
                                                 randomSmoother1.get(),
                                                 randomSmoother2.get()};
    for (int i = 0; i < kPolySynthObjects; ++i)
        runList[i] = order[i];
    envelopes[0] = env1.get(), envelopes[1] = env2.get(), envelopes[2] = env3.get();
    for (DspObject* o : runList)
        if (o) o->Prepare();

    syncMaster->SetWaveMode(int32_t(SyncWaveMode::SineInterpolated));
    syncMaster->SetControlInput(0, P(15));
    syncMaster->SetOutput(0, A(1));

    // Oscillator 1's three generators use the sync master's increments instead of computing their
    // own, which keeps their pitch locked to it whichever one is active. It follows that the sync
    // master has to run before them in each block.
    float* const shared = syncMaster->GetIncrementBuffer();
    PitchedOscillator* const osc1[3] = {osc1BandLimited.get(), osc1Wavetable.get(), osc1Fm.get()};
    for (PitchedOscillator* o : osc1) {
        o->SetControlInput(0, P(15));
        o->SetOwnIncrements(0);
        o->SetControlInput(1, P(18));
        o->SetOutput(0, A(2));
        o->SetIncrementBuffer(shared);
    }
    // Plane A(3) is oscillator 2's output, so oscillator 2 is the modulator of the FM generator.
    // SetOscillatorWave swaps this input for a zero buffer while oscillator 2 is off.
    osc1Fm->SetControlInput(2, A(3));

    // All generators of one oscillator share the same output plane, here A(3) for oscillator 2 and
    // A(4) for oscillator 3. This works because SetOscillatorWave leaves at most one of them
    // active at a time; two active ones would compete for the plane.
    osc2BandLimited->SetControlInput(0, P(16)), osc2BandLimited->SetControlInput(1, P(19));
    osc2BandLimited->SetOutput(0, A(3));
    osc2Wavetable->SetControlInput(0, P(16)), osc2Wavetable->SetControlInput(1, P(19));
    osc2Wavetable->SetOutput(0, A(3));
    osc3BandLimited->SetControlInput(0, P(17)), osc3BandLimited->SetControlInput(1, P(20));
    osc3BandLimited->SetOutput(0, A(4));
    osc3Wavetable->SetControlInput(0, P(17)), osc3Wavetable->SetControlInput(1, P(20));
    osc3Wavetable->SetOutput(0, A(4));
    osc3Noise->SetControlInput(0, P(20));
    osc3Noise->ColoredNoiseSetLevel(0.35f);
    osc3Noise->SetOutput(0, A(4));

    // A(0) has two uses within a block: sync positions while the oscillators run, then the mix
    // output of the filter section. A(4) is shared in the same way by oscillator 3 and the
    // section's filter output. Running the section before the oscillators are done would destroy
    // their data.
    syncPlane = A(0);
    osc2BandLimited->SetSyncInput(syncPlane);
    osc3BandLimited->SetSyncInput(syncPlane);
    oscillatorPlanes[0] = A(2), oscillatorPlanes[1] = A(3), oscillatorPlanes[2] = A(4);

    for (int i = 0; i < 4; ++i)
        filterSection->SetInput(i, A(1 + i));
    filterSection->SetOutput(kSectionOut0, A(5));
    filterSection->SetOutput(kSectionOut1, A(6));
    filterSection->SetOutput(kSectionMix, A(0));
    filterSection->SetOutput(kSectionFilterOut, A(4));
    // Section control input i reads plane controls[i]. Input 0 gets plane 25, written by env3, and
    // inputs 1 to 3 get planes 38, 39 and 40, the first three outputs of the vector envelope.
    // Renumbering a plane here means renumbering its writer below as well.
    const int32_t controls[8] = {25, 38, 39, 40, 26, 27, 37, 41};
    for (int i = 0; i < 8; ++i)
        filterSection->SetControlInput(i, P(controls[i]));
    // Blend modulation starts unconnected; ConnectBlendModulation supplies a plane later.
    filterSection->SetControlInput(kSectionBlendMod, nullptr);
    filterSection->SetFilters(filter1.get(), filter2.get());

    filter1->SetControlInput(0, P(12)), filter1->SetControlInput(1, P(33));
    filter2->SetControlInput(0, P(32)), filter2->SetControlInput(1, P(34));
    filter2->SetControlInput(2, A(1)), filter2->SetControlInput(3, P(35));

    env1->SetOutput(0, P(23)), env2->SetOutput(0, P(24)), env3->SetOutput(0, P(25));
    // Set on env3 alone, the envelope that IsSounding asks whether the voice is still in use.
    env3->AdsrEnvelopeSetEndOnZero(1);
    const int32_t vector_outputs[5] = {38, 39, 40, 42, 43};
    for (int i = 0; i < 5; ++i)
        vectorEnvelope->SetOutput(i, P(vector_outputs[i]));

    lfo1->SetOutput(0, P(21)), lfo1->SetControlInput(0, P(22));
    lfo1->LfoSetRateModulation(100.0f);

    pitchSmoother->SetOutput(0, P(28));
    // The key scaler reads plane 28, which the pitch smoother writes, so it must run after the
    // smoother in the same pass or it works on the previous block's pitch.
    keyScaler->SetInput(0, P(28)), keyScaler->SetOutput(0, P(29));
    keyScaler->SetOffset(-60.0f), keyScaler->SetGain(0.016723806f);
    velocitySmoother->SetOutput(0, P(30));

    pressureSmoother->SetInput(0, P(44)), pressureSmoother->SetOutput(0, P(4));
    wheelTouchMapper->SetInput(0, P(1)), wheelTouchMapper->SetOutput(0, P(5));
    // Plane 4 is the pressure smoother's output, which makes the mapper depend on that smoother
    // having run first.
    wheelTouchMapper->SetControlInput(1, P(4));
    wheelTouchMapper->CurveMapperSetStart(1.0f);
    wheelTouchMapper->CurveMapperSetCombineMode(1);

    randomSmoother1->SetOutput(0, P(45)), randomSmoother2->SetOutput(0, P(46));
    // Both random smoothers start with no smoothing time. SetGlideTime later changes the second
    // one only, so the first keeps this setting.
    for (Smoother* s : {randomSmoother1.get(), randomSmoother2.get()}) {
        s->SmootherSetTime(0.0f);
        s->SmootherSetExponential(0);
    }
}

void PolySynthVoice::ResetObjects() noexcept {
    for (DspObject* o : runList)
        if (o) o->Reset();
}

// Returns the phase of whichever oscillator 1 generator is active, or -1 when none is. Callers
// test for x >= 0 to tell a real phase from an oscillator that is off.
float PolySynthVoice::Oscillator1Phase() const noexcept {
    if (osc1BandLimited->active) return osc1BandLimited->GetPhase();
    if (osc1Fm->active) return osc1Fm->PhaseModOscillatorGetPhase();
    if (osc1Wavetable->active) return osc1Wavetable->WavetableOscillatorGetPhase();
    return -1.0f;
}

// Aligns the sync master with oscillator 1, so that oscillators synced to it restart in step with
// what oscillator 1 plays. With oscillator 1 off, the sync master keeps its own phase.
void PolySynthVoice::CarryPhaseToSyncMaster() noexcept {
    const float x = Oscillator1Phase();
    if (x >= 0.0f) syncMaster->SetPhase(x);
}

// The sync master is not reset itself but takes over oscillator 1's phase afterwards. Copying
// before the resets would hand it the old phase.
void PolySynthVoice::ResetOscillators() noexcept {
    DspObject* const oscillators[8] = {osc1BandLimited.get(), osc1Wavetable.get(), osc1Fm.get(),
                                       osc2BandLimited.get(), osc2Wavetable.get(), osc3BandLimited.get(),
                                       osc3Wavetable.get(),   osc3Noise.get()};
    for (DspObject* o : oscillators)
        o->Reset();
    CarryPhaseToSyncMaster();
}

// Mode 2 only moves pitch, velocity and perhaps the second random value to new targets and
// returns, so envelopes, oscillators and filters carry on as one continuous note. Modes 0 and 1
// start a note in full; they differ in the flag given to the pitch smoother, in clearing pressure
// and in how the filters are treated. Any other mode is ignored.
void PolySynthVoice::NoteOn(float pitch, float velocity, int32_t mode, float random1,
                            float random2) noexcept {
    if (mode == 2) {
        pitchSmoother->SmootherSetTarget(pitch, false);
        velocitySmoother->SmootherSetTarget(velocity, false);
        // With a smoothing time of zero the second random smoother is left alone, and the value
        // from the last full start holds through the connected notes.
        if (randomSmoother2->timeMs > 0.0f) randomSmoother2->SmootherSetTarget(random2, false);
        return;
    }
    if (mode != 0 && mode != 1) return;
    pitchSmoother->SmootherSetTarget(pitch, mode == 1);
    velocitySmoother->SmootherSetTarget(velocity, false);
    // Mode 0 drops pressure left over from an earlier note, while mode 1 keeps the present
    // pressure.
    if (mode == 0) pressureSmoother->SmootherSetTarget(0.0f, true);
    randomSmoother1->SmootherSetTarget(random1, true);
    randomSmoother2->SmootherSetTarget(random2, false);

    // The sync master is left out because it takes its phase from oscillator 1 right after this
    // loop, and the noise source is left to run on without a restart.
    DspObject* const triggered[8] = {lfo1.get(),
                                     osc1BandLimited.get(),
                                     osc1Fm.get(),
                                     osc1Wavetable.get(),
                                     osc2BandLimited.get(),
                                     osc2Wavetable.get(),
                                     osc3BandLimited.get(),
                                     osc3Wavetable.get()};
    for (DspObject* o : triggered)
        o->Restart();
    CarryPhaseToSyncMaster();

    // With filterRestart set, both filters restart in either mode. Without it, mode 0 resets them,
    // and mode 1 leaves their state alone so the filters continue from the preceding note.
    if (filterRestart) {
        filter1->Restart(), filter2->Restart();
    } else if (mode == 0) {
        filter1->Reset(), filter2->Reset();
    }

    // Velocity is applied to each envelope before its Restart, so the new run begins with the
    // values for this note. The attack returned by env3, the envelope on plane 25, goes on to the
    // filter section.
    env1->AdsrEnvelopeStartNote(velocity);
    env2->AdsrEnvelopeStartNote(velocity);
    const float attack = env3->AdsrEnvelopeStartNote(velocity);
    vectorEnvelope->ApplyNoteOnScaling(velocity, 0.0f);
    env1->Restart(), env2->Restart(), env3->Restart();
    vectorEnvelope->Restart();
    filterSection->StartNote(attack);
}

// Moves the envelopes out of their held part but stops no oscillator or filter. The voice counts
// as sounding until env3 is no longer active.
void PolySynthVoice::NoteOff() noexcept {
    env1->Spare(), env2->Spare(), env3->Spare();
    vectorEnvelope->ApplyNoteOffScaling(0.0f);
    vectorEnvelope->Spare();
}

// Fades env3 only, since that envelope decides when the voice ends. Counts above 2 lose one, so 64
// becomes 63 and 3 becomes 2, while 2 and below pass unchanged. The result is 1 in every case.
int32_t PolySynthVoice::FadeOut(int32_t n) noexcept {
    if (n > 2) --n;
    env3->AdsrEnvelopeQuickFade(n);
    return 1;
}

bool PolySynthVoice::IsSounding() const noexcept {
    return env3->AdsrEnvelopeIsActive();
}

// The smoother's flag depends on whether the voice is sounding at the time of the call, so a
// silent voice and a held note take a new pressure differently.
void PolySynthVoice::SetPressure(float value) noexcept {
    pressureSmoother->SmootherSetTarget(value, !IsSounding());
}

// The order matters in two places: the key scaler follows the pitch smoother it reads, and the
// wheel and touch mapper follows the pressure smoother. The LFO is not part of this pass and needs
// its own call to ProcessLfo.
void PolySynthVoice::ProcessControls() noexcept {
    DspObject* const order[11] = {pitchSmoother.get(),
                                  keyScaler.get(),
                                  velocitySmoother.get(),
                                  randomSmoother1.get(),
                                  randomSmoother2.get(),
                                  pressureSmoother.get(),
                                  wheelTouchMapper.get(),
                                  env1.get(),
                                  env2.get(),
                                  env3.get(),
                                  vectorEnvelope.get()};
    for (DspObject* o : order)
        o->Process();
}

void PolySynthVoice::ProcessLfo() noexcept {
    lfo1->Process();
}

namespace {

// The peers of one block across the group: the same member of each voice. The four-lane forms
// advance all four peers, so a group short of voices runs lane by lane instead.
template <class T>
void RunLanes(std::unique_ptr<T> PolySynthVoice::*member, int32_t count, int32_t lane_or_count,
              PolySynthVoice* const* voices) noexcept {
    // Entries stay null for missing voices and for lanes beyond count. When full holds, count is
    // at least 1 and voices[0] is known to exist, which is what allows it to be dereferenced for
    // the group call.
    DspObject* peers[4] = {};
    bool full = count >= 1 && count <= 4;
    for (int32_t i = 0; i < 4 && i < count; ++i) {
        peers[i] = voices[i] ? (voices[i]->*member).get() : nullptr;
        full = full && peers[i];
    }
    if (full) return (voices[0]->*member)->ProcessLanes(count, lane_or_count, peers);
    // In this fallback the second argument passed on is a single lane index, and the null peer
    // list marks the call as such. For voices {a, null, c} with both counts at 3, lanes 0 and 2
    // run and lane 1 is skipped.
    for (int32_t i = 0; i < lane_or_count && i < 4; ++i)
        if (peers[i]) peers[i]->ProcessLanes(count, i, nullptr);
}

} // namespace

// Finishes one object for all voices before moving to the next, which keeps the pitch smoother
// ahead of the key scaler and the pressure smoother ahead of the mapper in every lane. The random
// smoothers come later than in ProcessControls, which is harmless because nothing in this pass
// reads their planes.
void PolySynthVoice::ProcessControlsLanes(int32_t count, int32_t lane_or_count,
                                          PolySynthVoice* const* voices) noexcept {
    using V = PolySynthVoice;
    RunLanes(&V::pitchSmoother, count, lane_or_count, voices);
    RunLanes(&V::keyScaler, count, lane_or_count, voices);
    RunLanes(&V::velocitySmoother, count, lane_or_count, voices);
    RunLanes(&V::pressureSmoother, count, lane_or_count, voices);
    RunLanes(&V::wheelTouchMapper, count, lane_or_count, voices);
    RunLanes(&V::randomSmoother1, count, lane_or_count, voices);
    RunLanes(&V::randomSmoother2, count, lane_or_count, voices);
    RunLanes(&V::env1, count, lane_or_count, voices);
    RunLanes(&V::env2, count, lane_or_count, voices);
    RunLanes(&V::env3, count, lane_or_count, voices);
    RunLanes(&V::vectorEnvelope, count, lane_or_count, voices);
}

void PolySynthVoice::ProcessLfoLanes(int32_t count, int32_t lane_or_count,
                                     PolySynthVoice* const* voices) noexcept {
    RunLanes(&PolySynthVoice::lfo1, count, lane_or_count, voices);
}

// The sync master first (increments and sync positions), oscillators 3 and 2 next, oscillator 1
// last: its FM generator reads oscillator 2's plane.
void PolySynthVoice::ProcessOscillators() noexcept {
    syncMaster->Process();
    osc3BandLimited->Process(), osc3Wavetable->Process(), osc3Noise->Process();
    osc2BandLimited->Process(), osc2Wavetable->Process();
    osc1BandLimited->Process(), osc1Wavetable->Process(), osc1Fm->Process();
}

// Keep this order in line with ProcessOscillators: in each lane the increments and sync positions
// must exist before oscillators 2 and 3, and oscillator 2's plane before the FM generator.
void PolySynthVoice::ProcessOscillatorsLanes(int32_t count, int32_t lane_or_count,
                                             PolySynthVoice* const* voices) noexcept {
    using V = PolySynthVoice;
    RunLanes(&V::syncMaster, count, lane_or_count, voices);
    RunLanes(&V::osc3BandLimited, count, lane_or_count, voices);
    RunLanes(&V::osc3Wavetable, count, lane_or_count, voices);
    RunLanes(&V::osc3Noise, count, lane_or_count, voices);
    RunLanes(&V::osc2BandLimited, count, lane_or_count, voices);
    RunLanes(&V::osc2Wavetable, count, lane_or_count, voices);
    RunLanes(&V::osc1BandLimited, count, lane_or_count, voices);
    RunLanes(&V::osc1Wavetable, count, lane_or_count, voices);
    RunLanes(&V::osc1Fm, count, lane_or_count, voices);
}

// None of the voice's processing methods calls Process on filter1 or filter2; the section was
// given both through SetFilters. The oscillator planes of this block must already be filled.
void PolySynthVoice::ProcessFilterSection() noexcept {
    filterSection->Process();
}

void PolySynthVoice::ProcessFilterSectionLanes(int32_t count, int32_t lane_or_count,
                                               PolySynthVoice* const* voices) noexcept {
    RunLanes(&PolySynthVoice::filterSection, count, lane_or_count, voices);
}

namespace {

// Rows past the last (or below the first) take the last row; m = trunc(w) + 1.
int32_t WaveRow(float w, int32_t last) noexcept {
    if (!(w > -2.0f && w < 1.0e6f)) return last; // NaN, below -1 or wildly large
    const int32_t m = int32_t(w) + 1;
    return m < 0 || m > last ? last : m;
}

} // namespace

// Turns a waveform number into one active generator and reconnects what depends on it. Row 0,
// reached with w = -1, switches the oscillator off. For k = 1, w = 0 selects the wavetable, 1 to 4
// select band-limited shapes and 5 upwards select FM with rising intensity.
void PolySynthVoice::SetOscillatorWave(int32_t k, float w) noexcept {
    using W = OscWaveform;
    if (k == 1) {
        // The phase must be read before the active flags change, because Oscillator1Phase picks
        // the generator by those flags. The incoming generator then starts where the outgoing one
        // stood, or at 0 if the oscillator was off.
        const float phase = Oscillator1Phase();
        const float x = phase >= 0.0f ? phase : 0.0f;
        const bool blo_was_on = osc1BandLimited->active != 0;
        const int32_t m = WaveRow(w, 6);
        bool blo = false, fm = false, wt = false;
        switch (m) {
        case 0:
            break;
        case 1:
            wt = true, osc1Wavetable->WavetableOscillatorSetPhase(x);
            break;
        case 2:
            blo = true, osc1BandLimited->SetWaveform(int32_t(W::Triangle));
            break;
        case 3:
            blo = true, osc1BandLimited->SetWaveform(int32_t(W::Sawtooth));
            break;
        case 4:
            blo = true, osc1BandLimited->SetWaveform(int32_t(W::Pulse));
            osc1BandLimited->SetPulseWidth(0.5f);
            break;
        case 5:
            blo = true, osc1BandLimited->SetWaveform(int32_t(W::Pulse));
            osc1BandLimited->SetPulseWidth(0.3333f);
            break;
        default:
            fm = true, osc1Fm->PhaseModOscillatorSetPhase(x);
            // The first FM number means intensity 0 and each whole step adds 0.01, so w = 55 gives
            // (55 - 5) * 0.01 = 0.5.
            SetFmIntensity((float(int32_t(w > 1.0e6f || !(w == w) ? 5.0f : w)) - 5.0f) * 0.01f);
            break;
        }
        DspObjectSetActive(*osc1BandLimited, blo);
        DspObjectSetActive(*osc1Fm, fm);
        DspObjectSetActive(*osc1Wavetable, wt);
        // A null input tells the section that oscillator 1 is off, so it does not go on reading a
        // plane that nobody refreshes.
        filterSection->SetInput(kSectionSource1, m == 0 ? nullptr : oscillatorPlanes[0]);
        syncMaster->SetPhase(x);
        // Only a generator that was off needs the phase. Changing from sawtooth to pulse, for
        // example, stays within the same generator, whose own phase is already running.
        if (blo && !blo_was_on) osc1BandLimited->SetPhase(x);
    } else if (k == 2 || k == 3) {
        BandLimitedOscillator& blo = k == 2 ? *osc2BandLimited : *osc3BandLimited;
        WavetableOscillator& wt = k == 2 ? *osc2Wavetable : *osc3Wavetable;
        // Cleared first so that every row except 2 leaves ring modulation off; row 2 turns it back
        // on below.
        if (k == 2) SetRingModulation(false);
        const int32_t m = WaveRow(w, 7);
        bool blo_on = false, wt_on = false, noise_on = false;
        switch (m) {
        case 0:
            break;
        case 1:
            wt_on = true;
            break;
        case 2:
            // Row 2 differs by oscillator: for oscillator 2 it is a half-width pulse with ring
            // modulation, for oscillator 3 it is noise.
            if (k == 2) {
                blo_on = true, blo.SetWaveform(int32_t(W::Pulse)), blo.SetPulseWidth(0.5f);
                SetRingModulation(true);
            } else {
                noise_on = true;
            }
            break;
        case 3:
            blo_on = true, blo.SetWaveform(int32_t(W::SyncSawtooth));
            break;
        case 4:
            blo_on = true, blo.SetWaveform(int32_t(W::SyncPulse)), blo.SetPulseWidth(0.5f);
            break;
        case 5:
            blo_on = true, blo.SetWaveform(int32_t(W::Triangle));
            break;
        case 6:
            blo_on = true, blo.SetWaveform(int32_t(W::Sawtooth));
            break;
        default: {
            // Numbers from 6 upwards widen the pulse by 0.005 a step: 6 gives 0.5, and 105 gives
            // 99 * 0.005 + 0.5 = 0.995. Values WaveRow rejects count as 6, which also keeps NaN
            // out of the cast.
            const float whole = w > -2.0f && w < 1.0e6f ? float(int32_t(w)) : 6.0f;
            blo_on = true, blo.SetWaveform(int32_t(W::Pulse));
            blo.SetPulseWidth((whole - 6.0f) * 0.005f + 0.5f);
            break;
        }
        }
        DspObjectSetActive(blo, blo_on);
        DspObjectSetActive(wt, wt_on);
        if (k == 3) DspObjectSetActive(*osc3Noise, noise_on);
        const float* plane = m == 0 ? nullptr : oscillatorPlanes[k - 1];
        filterSection->SetInput(k, plane);
        // With oscillator 2 off, the FM generator gets a buffer of zeros, not null, and so runs
        // unmodulated instead of reading leftovers in A(3).
        if (k == 2) osc1Fm->SetControlInput(2, plane ? plane : DspZeroBuffer());
    }
    // Evaluated after the active flags are final and for both oscillators, because either one may
    // still need sync when the other has changed. With neither using a sync waveform, the sync
    // master is given no sync plane to write.
    const bool synced = osc2BandLimited->IsSyncWaveformActive() || osc3BandLimited->IsSyncWaveformActive();
    syncMaster->SetSyncOutput(synced ? syncPlane : nullptr);
}

namespace {

// Group 1 includes the sync master because oscillator 1 plays from its increments; a pitch change
// that missed it would not reach the sound. The noise source has no pitch and is absent from group
// 3. Any other k does nothing.
template <class F> void ForGroup(PolySynthVoice& v, int32_t k, F f) noexcept {
    if (k == 1) {
        f(*v.syncMaster), f(*v.osc1BandLimited), f(*v.osc1Wavetable), f(*v.osc1Fm);
    } else if (k == 2) {
        f(*v.osc2BandLimited), f(*v.osc2Wavetable);
    } else if (k == 3) {
        f(*v.osc3BandLimited), f(*v.osc3Wavetable);
    }
}

} // namespace

void PolySynthVoice::SetOscillatorStartPhase(int32_t k, float s) noexcept {
    ForGroup(*this, k, [s](PitchedOscillator& o) { o.startPhase = s; });
}

void PolySynthVoice::SetOscillatorSemitones(int32_t k, float semitones) noexcept {
    ForGroup(*this, k, [semitones](PitchedOscillator& o) { o.SetNote(semitones); });
}

void PolySynthVoice::SetOscillatorDetune(int32_t k, float cents) noexcept {
    ForGroup(*this, k, [cents](PitchedOscillator& o) { o.SetFineTune(cents); });
}

void PolySynthVoice::SetOscillatorBeat(int32_t k, float hz) noexcept {
    ForGroup(*this, k, [hz](PitchedOscillator& o) { o.SetFrequencyOffset(hz); });
}

// For k = 1 this replaces the shared buffer set in ConnectPlanes, and it does so in the sync
// master and the three generators alike, so that all four still use the same one.
void PolySynthVoice::SetOscillatorIncrements(int32_t k, float* plane) noexcept {
    ForGroup(*this, k, [plane](PitchedOscillator& o) { o.SetIncrementBuffer(plane); });
}

void PolySynthVoice::SetDigiWaveTable(const float* table, int32_t count) noexcept {
    for (WavetableOscillator* o : {osc1Wavetable.get(), osc2Wavetable.get(), osc3Wavetable.get()})
        o->WavetableOscillatorSetTables(table, count);
}

void PolySynthVoice::SetOscillatorDigiWave(int32_t k, int32_t index) noexcept {
    WavetableOscillator* const o = k == 1   ? osc1Wavetable.get()
                                   : k == 2 ? osc2Wavetable.get()
                                   : k == 3 ? osc3Wavetable.get()
                                            : nullptr;
    // An index outside 0 to waveformCount - 1 is ignored and the current wave stays. The tables
    // therefore have to be set before a wave is chosen.
    if (o && index >= 0 && index < o->waveformCount) o->WavetableOscillatorSetWaveform(index);
}

// Pulse rows in SetOscillatorWave write the width as well, so a width meant to last must be set
// after the waveform. Only the band-limited generators are affected.
void PolySynthVoice::SetOscillatorPulseWidth(int32_t k, float width) noexcept {
    if (k == 1) osc1BandLimited->SetPulseWidth(width);
    if (k == 2) osc2BandLimited->SetPulseWidth(width);
    if (k == 3) osc3BandLimited->SetPulseWidth(width);
}

void PolySynthVoice::SetFmIntensity(float value) noexcept {
    osc1Fm->PhaseModOscillatorSetDepthOffset(value);
}

// Numbers 1 to 3 replace the plane on control input 1 of that oscillator's wavetable generator,
// and 3 also redirects the noise level. Numbers 4 to 6 feed control input 2 of wavetables 1 to 3,
// and 4 also feeds the FM generator's input 3. Calling ConnectPlanes again puts its own planes
// back on wavetable input 1 and the noise source.
void PolySynthVoice::ConnectOscillatorModulation(int32_t n, const float* plane) noexcept {
    switch (n) {
    case 1:
        osc1Wavetable->SetControlInput(1, plane);
        break;
    case 2:
        osc2Wavetable->SetControlInput(1, plane);
        break;
    case 3:
        osc3Wavetable->SetControlInput(1, plane);
        osc3Noise->SetControlInput(0, plane);
        break;
    case 4:
        osc1Fm->SetControlInput(3, plane);
        osc1Wavetable->SetControlInput(2, plane);
        break;
    case 5:
        osc2Wavetable->SetControlInput(2, plane);
        break;
    case 6:
        osc3Wavetable->SetControlInput(2, plane);
        break;
    default:
        break;
    }
}

void PolySynthVoice::ConnectOverallLevel(const float* plane) noexcept {
    filterSection->SetControlInput(kSectionOverallLevel, plane);
}

void PolySynthVoice::ConnectBlendModulation(const float* plane) noexcept {
    filterSection->SetControlInput(kSectionBlendMod, plane);
}

// Only an exact 1.0 turns the envelope on; 0.99 turns it off. As in the setters below, a k for
// which Envelope returns null is ignored.
void PolySynthVoice::SetEnvelopeOn(int32_t k, float value) noexcept {
    if (AdsrEnvelope* e = Envelope(k)) DspObjectSetActive(*e, value == 1.0f);
}

void PolySynthVoice::SetEnvelopeAttack0(int32_t k, float ms) noexcept {
    if (AdsrEnvelope* e = Envelope(k)) e->AdsrEnvelopeSetAttackTimeSoft(ms);
}

void PolySynthVoice::SetEnvelopeAttack127(int32_t k, float ms) noexcept {
    if (AdsrEnvelope* e = Envelope(k)) e->AdsrEnvelopeSetAttackTimeHard(ms);
}

void PolySynthVoice::SetEnvelopeDecay(int32_t k, float ms) noexcept {
    if (AdsrEnvelope* e = Envelope(k)) e->AdsrEnvelopeSetDecayTime(ms);
}

void PolySynthVoice::SetEnvelopeSustainTime(int32_t k, float ms) noexcept {
    if (AdsrEnvelope* e = Envelope(k)) e->AdsrEnvelopeSetSustainTime(ms);
}

void PolySynthVoice::SetEnvelopeSustainLevel(int32_t k, float level) noexcept {
    if (AdsrEnvelope* e = Envelope(k)) e->AdsrEnvelopeSetSustainLevel(level);
}

void PolySynthVoice::SetEnvelopeRelease(int32_t k, float ms) noexcept {
    if (AdsrEnvelope* e = Envelope(k)) e->AdsrEnvelopeSetReleaseTime(ms);
}

void PolySynthVoice::SetEnvelopeVelocityLevel(int32_t k, float value) noexcept {
    if (AdsrEnvelope* e = Envelope(k)) e->AdsrEnvelopeSetVelocitySensitivity(value);
}

void PolySynthVoice::SetEnvelopeTimeScale(int32_t k, float x) noexcept {
    if (AdsrEnvelope* e = Envelope(k)) e->AdsrEnvelopeSetTimeScale(x);
}

void PolySynthVoice::SetEnvelopeDecayScale(int32_t k, float x) noexcept {
    if (AdsrEnvelope* e = Envelope(k)) e->AdsrEnvelopeSetDecayScale(x);
}

void PolySynthVoice::SetVectorTimeScale(float scale) noexcept {
    vectorEnvelope->SetAttackTimeScale(scale);
    vectorEnvelope->SetDecayTimeScale(scale);
    vectorEnvelope->SetReleaseTimeScale(scale);
}

// The range is a first output and an end that is not included. Mix alone gives 0 to 3, planes 38
// to 40; xy alone gives 3 to 5, planes 42 and 43; both give 0 to 5. With neither, the range 3 to 3
// is empty and the envelope is switched off.
void PolySynthVoice::SetVectorMode(bool mix, bool xy) noexcept {
    vectorEnvelope->SetOutputRange(mix ? 0 : 3, xy ? 5 : 3);
    DspObjectSetActive(*vectorEnvelope, mix || xy);
}

void PolySynthVoice::SetNoteRandomOn(int32_t k, bool on) noexcept {
    if (k == 1) DspObjectSetActive(*randomSmoother1, on);
    if (k == 2) DspObjectSetActive(*randomSmoother2, on);
}

// The second random value glides along with the pitch. A time of 0 puts its smoother back to the
// non-exponential, zero-time state of ConnectPlanes, in which NoteOn mode 2 no longer updates it.
void PolySynthVoice::SetGlideTime(float ms) noexcept {
    pitchSmoother->SmootherSetTime(ms);
    randomSmoother2->SmootherSetExponential(ms == 0.0f ? 0 : 1);
    randomSmoother2->SmootherSetTime(ms == 0.0f ? 0.0f : ms);
}

// Both smoothers get the same factor, so pitch and the second random value stay matched in glide
// length.
void PolySynthVoice::SetGlideScale(float x) noexcept {
    pitchSmoother->SmootherSetTimeScale(x);
    randomSmoother2->SmootherSetTimeScale(x);
}

} // namespace mizar::plugins
