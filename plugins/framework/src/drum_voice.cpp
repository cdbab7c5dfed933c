/*
 * Plays drum sounds by pinging resonant filters, one per voice, and mixing their ringing into the
 * first output channel. The engine builds the voice set in EnginePrepare, owns it through
 * drumVoices and forwards parameter changes to it. A started voice is governed by its hold
 * counter, which RenderVoices counts down and rearms while the filter still rings. Rendering runs
 * the sounding filters one by one, or as lanes of one call when the path in force allows it.
 */
#include "plugins/framework/drum_voice.h"

#include "plugins/framework/builtin_plugin.h"
#include "plugins/framework/dsp_path.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace mizar::plugins {

DrumVoiceSet::DrumVoiceSet(InstrumentEngine* e) : InstrumentVoice(e) {
    for (auto& f : filters)
        f = std::make_unique<MultimodeFilter>(e);
    // Room for four lanes whatever path is in force now: the path can change after construction.
    const size_t floats = size_t(e->maxFrames) * 4 + 4;
    laneStorage_ = std::make_unique<float[]>(floats);
    std::memset(laneStorage_.get(), 0, floats * sizeof(float));
    // Rounds the address up to a multiple of 16. An address ending in 8 moves up 8 bytes, or two
    // floats; the four spare floats cover the largest shift of 15 bytes.
    const uintptr_t raw = reinterpret_cast<uintptr_t>(laneStorage_.get());
    laneBuffer = reinterpret_cast<float*>((raw + 15) & ~uintptr_t(15));
}

DrumVoiceSet::~DrumVoiceSet() = default;

// Cubic ease-out that spends most of its range near full resonance: 0 gives 0, 0.5 gives 0.875 and
// 1 gives 1.
float DrumVoiceSet::ResonanceCurve(float x) noexcept {
    const float u = 1.0f - x;
    return 1.0f - u * u * u;
}

void DrumVoiceSet::ResetVoices() noexcept {
    for (int i = 0; i < kDrumVoices; ++i) {
        filters[i]->Reset();
        DspObjectSetActive(*filters[i], 0);
        voiceBusy[i] = 0;
        holdCounter[i] = 0;
    }
}

void DrumVoiceSet::PrepareVoices() {
    for (auto& f : filters) {
        f->Prepare();
        f->MultimodeFilterSetMode(0.0f);
    }
    // Half a second in frames, 24000 at 48000 Hz, so the engine's sample rate must be set before
    // this runs.
    holdLength = int32_t(engine->sampleRate * 0.5f);
    ResetVoices();
}

// Reaches every filter at once, so it also replaces the lower resonance that ReleaseVoice gave a
// damped voice.
void DrumVoiceSet::DrumVoiceSetTonality(float v) noexcept {
    tonality = v;
    for (auto& f : filters)
        f->MultimodeFilterSetResonance(ResonanceCurve(v));
}

void DrumVoiceSet::StartVoice(int32_t i, float pitch, float velocity, int32_t) noexcept {
    if (i < 0 || i >= kDrumVoices) return;
    MultimodeFilter& f = *filters[i];
    DspObjectSetActive(f, 1);
    holdCounter[i] = holdLength;
    voiceBusy[i] = 1;
    const float l = levelViaVelocity;
    // Blends fixed and velocity-squared gain. With l at 0 the velocity has no effect; with l and
    // velocity both 0.5 the gain is 0.25 * 0.5 + 0.5 = 0.625.
    f.MultimodeFilterSetGain(velocity * velocity * l + (1.0f - l));
    f.MultimodeFilterSetCutoff((detune * 0.01f + semitone + pitch - referenceNote) * pitchScale +
                               pitchOffset);
    // Restores the undamped resonance, because an earlier release may have lowered it on this
    // filter.
    f.MultimodeFilterSetResonance(ResonanceCurve(tonality));
    f.MultimodeFilterPing();
}

void DrumVoiceSet::ReleaseVoice(int32_t i, float) noexcept {
    if (i < 0 || i >= kDrumVoices) return;
    // Release only lowers the resonance and leaves the hold counter alone, so the voice dies away
    // by itself. Tonality 0.8 with damping 0.5 gives the curve at 0.4, which is 0.784.
    filters[i]->MultimodeFilterSetResonance(ResonanceCurve((1.0f - noteOffDamp) * tonality));
}

void DrumVoiceSet::RenderVoices(int32_t channels, float* const* outputs) noexcept {
    const int32_t frames = engine->pieceFrames;
    bool sounding[kDrumVoices] = {};
    int32_t count = 0;
    for (int i = 0; i < kDrumVoices; ++i) {
        if (holdCounter[i] == 0) {
            voiceBusy[i] = 0;
            continue;
        }
        holdCounter[i] -= frames;
        // The filter is asked whether it rings only when the hold runs out: 24000 frames in pieces
        // of 64 means once in 375 pieces. A counter set to 0 here still renders this piece; the
        // next call clears voiceBusy.
        if (holdCounter[i] <= 0) holdCounter[i] = filters[i]->MultimodeFilterIsRinging() ? holdLength : 0;
        sounding[i] = true;
        voiceBusy[i] = 1;
        ++count;
    }
    soundingVoices = count;
    // Tested after the countdown, so voices keep ageing even when there is no buffer to render
    // into.
    if (channels < 1 || !outputs || !outputs[0]) return;
    float* out = outputs[0];
    const bool four = DspPathCurrent() != kDspPathGeneric && DspPathLaneCountInForce() == 4 && count > 2;
    if (!four) {
        std::memset(out, 0, size_t(frames) * sizeof(float));
        for (int i = 0; i < kDrumVoices; ++i) {
            if (!sounding[i]) continue;
            filters[i]->SetOutput(0, out);
            filters[i]->Process();
        }
        return;
    }
    // Sounding filters go first because count tells ProcessLanes how many leading entries to run.
    // With voices 0, 2 and 3 sounding, the list begins 0, 2, 3 and the idle voice 1 follows.
    DspObject* list[kDrumVoices];
    int32_t n = 0;
    for (int i = 0; i < kDrumVoices; ++i)
        if (sounding[i]) list[n++] = filters[i].get();
    for (int i = 0; i < kDrumVoices; ++i)
        if (!sounding[i]) list[n++] = filters[i].get();
    for (auto& f : filters)
        f->SetOutput(0, laneBuffer);
    list[0]->ProcessLanes(4, count, list);
    SumLanes(laneBuffer, 4, 4, frames);
    std::memcpy(out, laneBuffer, size_t(frames) * sizeof(float));
}

DrumVoiceEngine::DrumVoiceEngine(int32_t max_frames, int32_t voices) : InstrumentEngine(max_frames) {
    voiceCount = voices;
    polyphony = voices;
    allocationMode = 2;
    voicesPerNote = 0;
    detuneAmount = 0.0f;
}

DrumVoiceEngine::~DrumVoiceEngine() {
    // voiceSet points to the same object as drumVoices, so it is cleared before the base
    // destructor runs.
    delete drumVoices;
    voiceSet = nullptr;
}

int32_t DrumVoiceEngine::EnginePrepare(int32_t inputs, int32_t outputs, float rate) {
    // The rate comes first: the control period is computed from it, and so is the hold length in
    // PrepareVoices.
    DspAlgorithmSetSampleRate(*this, rate);
    DspAlgorithmSetControlPeriod(*this, kEngineControlPeriod);
    // The new set is complete before the old one is deleted, so an exception during construction
    // leaves the old set in place.
    auto set = std::make_unique<DrumVoiceSet>(this);
    delete drumVoices;
    drumVoices = set.release();
    voiceSet = drumVoices;
    inputChannels = inputs;
    outputChannels = outputs;
    drumVoices->PrepareVoices();
    InstrumentEngineReset();
    return 0;
}

void DrumVoiceEngine::EngineSetParameter(int32_t id, float value) noexcept {
    switch (id) {
    case 1:
        if (owner) {
            // Decibels to linear gain: 0 gives 1 and 20 gives 10. The gain is stored before the
            // stage is switched on.
            owner->outputGainA.store(float(std::pow(10.0, value * 0.05)));
            owner->gainStageActive.store(true);
        }
        break;
    case 2:
        if (drumVoices) drumVoices->DrumVoiceSetLevelViaVel(value);
        break;
    case 3:
        if (drumVoices) drumVoices->DrumVoiceSetSemitone(value);
        break;
    case 4:
        if (drumVoices) drumVoices->DrumVoiceSetDetune(value);
        break;
    case 5:
        if (drumVoices) drumVoices->DrumVoiceSetTonality(value);
        break;
    case 6:
        if (drumVoices) drumVoices->DrumVoiceSetNoteOffDamp(value);
        break;
    case 7:
        polyphony = value > 0.0f ? voiceCount : 1;
        InstrumentEngineClear();
        break;
    default:
        break;
    }
}

} // namespace mizar::plugins
