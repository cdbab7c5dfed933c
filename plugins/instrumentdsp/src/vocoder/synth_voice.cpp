/*
 * Renders the polyphonic carrier synth into one output channel. Blocks common to all notes, such
 * as the LFO, the noise and the pitch offset, run first and fill shared rows; each sounding
 * sub-voice then reads them, and a single filter treats the mix. PrepareVoices must connect the
 * rows before anything is rendered. The wave tables are shared by all instances in the process and
 * counted under a lock, while the setters pass each value on to all sub-voices or to a shared
 * block.
 */
#include "plugins/instrumentdsp/vocoder/synth_voice.h"

#include "graphics/global_block.h"
#include "plugins/framework/instrument_engine.h"
#include "plugins/framework/pitched_oscillator.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace mizar::plugins {
namespace {

constexpr float kControlGlideMs = 100.0f;
constexpr float kMainFilterLimit = 0.65f;
constexpr float kSyncPhaseScale = 0.5f;

// The wave set all voice objects share: built by the first, released by the last. Voices are
// made and deleted on set-up threads, so the count is kept under a lock.
struct WaveSetShare {
    // Guards all the other fields, including the building of the set, so a second instance waits
    // until the first has finished.
    std::mutex lock;
    int32_t instances = 0;
    graphics::GlobalBlock block;
    // Null while no instance exists, and also when the build failed.
    const float* set = nullptr;
};

WaveSetShare& Share() {
    // A local static is built on first use, and the language makes that safe when several threads
    // arrive at once.
    static WaveSetShare share;
    return share;
}

} // namespace

const float* BuildWaveTables(const float* spectra, int32_t count, graphics::GlobalBlock& block) {
    // The product is formed in 64 bits, so a large count can't overflow before the comparison with
    // INT32_MAX. Only then is it narrowed for the allocation.
    const int64_t bytes = int64_t(count) * kWavetableFloatsPerWaveform * int64_t(sizeof(float));
    if (count <= 0 || bytes > INT32_MAX || !graphics::GlobalBlockAlloc(block, int32_t(bytes))) return nullptr;
    return BuildBandLimitedWavetables(spectra, count, static_cast<float*>(block.memory));
}

VocoderSynthVoice::VocoderSynthVoice(InstrumentEngine* e)
    : InstrumentVoice(e), noise(e), noiseFilter(e), mainFilter(e), lfo(e), tempoSync(e->owner),
      pitchOffset(e), modWheel(e), cutoff(e), fmAmount(e), context(e) {
    {
        WaveSetShare& s = Share();
        std::lock_guard<std::mutex> hold(s.lock);
        // Only the change from 0 to 1 builds. A failed build leaves null and isn't tried again
        // until the count has gone back to 0.
        if (s.instances++ == 0) s.set = BuildWaveTables(VocoderSpectrumTable(), kVocoderSpectra, s.block);
    }
    for (auto& n : notes)
        n = std::make_unique<VocoderSubVoice>(context);
    // Room for a control period of one sample, the smallest there is.
    rows.controlStride = context->maxFrames + 1;
    rows.audioStride = context->maxFrames;
    controlBuffer.assign(size_t(kVocoderControlRows) * size_t(rows.controlStride), 0.0f);
    audioBuffer.assign(size_t(kVocoderAudioRows) * size_t(rows.audioStride), 0.0f);
    // The blocks are later given addresses inside these two buffers, so the buffers must not be
    // resized once PrepareVoices has run.
    rows.control = controlBuffer.data();
    rows.audio = audioBuffer.data();
}

VocoderSynthVoice::~VocoderSynthVoice() {
    WaveSetShare& s = Share();
    std::lock_guard<std::mutex> hold(s.lock);
    // The memory goes with the last instance; a later first one builds it anew.
    if (--s.instances == 0) {
        graphics::GlobalBlockFree(s.block);
        s.set = nullptr;
    }
}

// The pointer stays good only as long as at least one instance is alive, since the lock covers the
// reading and not the use.
const float* VocoderSynthVoice::WaveSet() noexcept {
    WaveSetShare& s = Share();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.set;
}

int32_t VocoderSynthVoice::InstanceCount() noexcept {
    WaveSetShare& s = Share();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.instances;
}

// Prepares the sub-voices and the shared blocks, then connects them all to the same rows. The
// sub-voices can share rows because they are rendered one after another.
void VocoderSynthVoice::PrepareVoices() {
    const float* set = WaveSet();
    for (auto& n : notes) {
        n->VocoderSubVoiceSetup(rows);
        // Without the set the oscillators keep their five common waves.
        n->VocoderSubVoiceSetWaveSet(set, set ? kVocoderSpectra : 0);
    }
    DspObject* list[8] = {&pitchOffset, &modWheel, &cutoff,      &fmAmount,
                          &lfo,         &noise,    &noiseFilter, &mainFilter};
    // ResetVoices walks this list and skips null entries, so it may be called before the list has
    // been filled.
    std::copy(list, list + 8, shared);
    for (DspObject* b : shared)
        b->Prepare();
    pitchOffset.SetOutput(0, rows.Control(kVocoderRowPitchOffset));
    modWheel.SetOutput(0, rows.Control(kVocoderRowModWheel));
    cutoff.SetOutput(0, rows.Control(kVocoderRowCutoff));
    cutoff.SmootherSetTime(kControlGlideMs);
    fmAmount.SetOutput(0, rows.Control(kVocoderRowFmAmount));
    fmAmount.SmootherSetTime(kControlGlideMs);
    lfo.SetOutput(0, rows.Control(kVocoderRowLfo));
    noise.SetOutput(0, rows.Audio(kVocoderRowNoise));

    mainFilter.MultimodeFilterSetMode(0.0f);
    mainFilter.MultimodeFilterSetResonanceAsQ(1);
    mainFilter.stabilityScale = kMainFilterLimit;
    mainFilter.MultimodeFilterSetSlope(1);
    mainFilter.SetControlInput(0, rows.Control(kVocoderRowCutoff));
    // The filter reads and writes the mix row, so it has to run after the last sub-voice has been
    // mixed.
    mainFilter.SetInput(0, rows.Audio(kVocoderRowMix));
    mainFilter.SetOutput(0, rows.Audio(kVocoderRowMix));
    // The noise is also filtered in place; the sub-voices find the filtered noise in the row they
    // read.
    noiseFilter.SetInput(0, rows.Audio(kVocoderRowNoise));
    noiseFilter.SetOutput(0, rows.Audio(kVocoderRowNoise));

    lfo.Restart();
    mainFilter.Restart();
    tempoSync.TempoSyncSetSampleRate(context->sampleRate);
}

void VocoderSynthVoice::ResetVoices() noexcept {
    for (auto& n : notes)
        n->VocoderSubVoiceReset();
    for (DspObject* b : shared)
        if (b) b->Reset();
}

void VocoderSynthVoice::StartVoice(int32_t voice, float pitch, float velocity, int32_t mode) noexcept {
    if (voice < 0 || voice >= kVocoderNotes) return;
    // Marks the voice busy at once, without waiting for the next render to ask the sub-voice
    // itself.
    voiceBusy[voice] = 1;
    notes[voice]->VocoderSubVoiceNoteOn(pitch, velocity, mode);
}

// The voice stays busy while its release rings on; RenderVoices clears the mark when the sub-voice
// no longer sounds.
void VocoderSynthVoice::ReleaseVoice(int32_t voice, float) noexcept {
    if (voice >= 0 && voice < kVocoderNotes) notes[voice]->VocoderSubVoiceNoteOff();
}

void VocoderSynthVoice::SetBendSemitones(float semitones) noexcept {
    // Only the target changes here; the smoother moves towards it as RenderVoices runs it.
    pitchOffset.SmootherSetTarget(semitones, false);
}

void VocoderSynthVoice::SetModulation(float value) noexcept {
    modWheel.SmootherSetTarget(value, false);
}

// Takes stock of the sounding voices, runs the shared blocks, then the voices, the filter and the
// copy to the output. The early return for a missing output comes after the processing, so the
// blocks advance even when nobody takes the result.
void VocoderSynthVoice::RenderVoices(int32_t channels, float* const* outputs) noexcept {
    const int32_t n = context->pieceFrames;
    int32_t sounding = 0;
    for (int32_t i = 0; i < kVocoderNotes; ++i) {
        // Asked once per piece: the answer decides which voices are rendered, and is kept in step
        // with the count.
        voiceBusy[i] = notes[i]->VocoderSubVoiceIsSounding() ? 1 : 0;
        sounding += voiceBusy[i];
    }
    soundingCount = sounding;
    // The rows are cleared before any block writes, so no mix from the previous piece remains.
    // Without a voice the mix row isn't read, and clearing can be left out.
    if (sounding) {
        std::fill(controlBuffer.begin(), controlBuffer.end(), 0.0f);
        std::fill(audioBuffer.begin(), audioBuffer.end(), 0.0f);
    }
    // The tempo offset and rate must reach the LFO before it runs below. The state is read after
    // the update, so it belongs to this piece.
    if (lfoSynchronised) {
        const int32_t offset = tempoSync.TempoSyncUpdate(context->piecePosition, n);
        if (tempoSync.TempoSyncState() == 1) lfo.LfoSetSyncOffset(offset);
        lfo.LfoSetRateCycles(tempoSync.TempoSyncPhaseStep());
    }
    // The shared blocks run also without a note, so the next one starts from current values.
    for (DspObject* b :
         {static_cast<DspObject*>(&pitchOffset), static_cast<DspObject*>(&modWheel),
          static_cast<DspObject*>(&cutoff), static_cast<DspObject*>(&fmAmount), static_cast<DspObject*>(&lfo),
          static_cast<DspObject*>(&noise), static_cast<DspObject*>(&noiseFilter)})
        b->Process();
    for (int32_t i = 0; i < kVocoderNotes; ++i)
        if (voiceBusy[i]) notes[i]->VocoderSubVoiceRender();
    if (sounding) mainFilter.Process();
    if (channels < 1 || !outputs || !outputs[0]) return;
    if (sounding)
        std::copy(audioBuffer.begin() + kVocoderRowMix * rows.audioStride,
                  audioBuffer.begin() + kVocoderRowMix * rows.audioStride + n, outputs[0]);
    else
        std::fill(outputs[0], outputs[0] + n, 0.0f);
}

// Like the setters below, this reaches silent sub-voices too, so the next note starts with the
// current setting whichever voice it gets.
void VocoderSynthVoice::VocoderSynthVoiceSetGlideTime(float ms) noexcept {
    for (auto& v : notes)
        v->VocoderSubVoiceSetGlideTime(ms);
}

void VocoderSynthVoice::VocoderSynthVoiceSetNoteIndex(int32_t which, float x) noexcept {
    for (auto& v : notes)
        v->VocoderSubVoiceSetNoteIndex(which, x);
}

void VocoderSynthVoice::VocoderSynthVoiceSetFineOffset(int32_t which, float cents) noexcept {
    for (auto& v : notes)
        v->VocoderSubVoiceSetFineOffset(which, cents);
}

void VocoderSynthVoice::VocoderSynthVoiceSetStartPhase(int32_t which, float p) noexcept {
    for (auto& v : notes)
        v->VocoderSubVoiceSetStartPhase(which, p);
}

void VocoderSynthVoice::VocoderSynthVoiceSetWave(int32_t which, float w) noexcept {
    // Converted once with saturation, so an oversized value can't overflow the integer index.
    const int32_t index = FloatToIntSaturate(w);
    for (auto& v : notes)
        v->VocoderSubVoiceSetWave(which, index);
}

void VocoderSynthVoice::VocoderSynthVoiceSetFmMode(float x) noexcept {
    for (auto& v : notes)
        v->VocoderSubVoiceSetFmMode(x);
}

void VocoderSynthVoice::VocoderSynthVoiceSetBalance(float x) noexcept {
    for (auto& v : notes)
        v->VocoderSubVoiceSetBalance(x);
}

void VocoderSynthVoice::VocoderSynthVoiceSetNoiseLevel(float x) noexcept {
    for (auto& v : notes)
        v->VocoderSubVoiceSetNoiseLevel(x);
}

void VocoderSynthVoice::VocoderSynthVoiceSetNoiseFilter(float hz) noexcept {
    // One noise source serves all notes, so there is one filter to set and no loop.
    noiseFilter.StateVariableFilterSet(hz, 1.0f, 0.7f, 0);
}

void VocoderSynthVoice::VocoderSynthVoiceSetAttackLow(float ms) noexcept {
    for (auto& v : notes)
        v->VocoderSubVoiceSetAttackLow(ms);
}

void VocoderSynthVoice::VocoderSynthVoiceSetAttackHigh(float ms) noexcept {
    for (auto& v : notes)
        v->VocoderSubVoiceSetAttackHigh(ms);
}

void VocoderSynthVoice::VocoderSynthVoiceSetReleaseTime(float ms) noexcept {
    for (auto& v : notes)
        v->VocoderSubVoiceSetReleaseTime(ms);
}

void VocoderSynthVoice::VocoderSynthVoiceSetVibratoStart(float x) noexcept {
    for (auto& v : notes)
        v->VocoderSubVoiceSetVibratoStart(x);
}

void VocoderSynthVoice::VocoderSynthVoiceSetVibratoEnd(float x) noexcept {
    for (auto& v : notes)
        v->VocoderSubVoiceSetVibratoEnd(x);
}

// The sign selects the meaning: zero and above is a rate in Hz, below zero is the number of a
// tempo-synchronised rate. So 2.5 means 2.5 Hz, while -3.7 asks for number 3, subject to the
// clamp.
void VocoderSynthVoice::VocoderSynthVoiceSetLfoRate(float r) noexcept {
    // NaN fails every comparison and would otherwise fall through to the synchronised branch.
    if (std::isnan(r)) r = 0.0f;
    if (r >= 0.0f) {
        lfoSynchronised = 0;
        lfo.LfoSetRateHz(r);
        return;
    }
    lfoSynchronised = 1;
    // Limited while still a float, because converting a huge or infinite value to int32_t is
    // undefined. The clamp that follows lifts small values, such as the 0 from -0.5, to the first
    // rate.
    const float value = std::min(-r, float(kVocoderSyncRateLast));
    tempoSync.TempoSyncSetRate(std::clamp(int32_t(value), kVocoderSyncRateFirst, kVocoderSyncRateLast),
                               kSyncPhaseScale);
}

} // namespace mizar::plugins
