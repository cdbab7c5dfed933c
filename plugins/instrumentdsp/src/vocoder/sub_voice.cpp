/*
 * Plays one note of the carrier synth as a fixed chain of blocks that pass data through rows owned
 * by the caller. Setup prepares the blocks and connects them to the rows, NoteOn sets the pitch
 * target and starts the envelope, and Render runs the chain once per piece. Glide, pitch offset
 * and vibrato are combined in the pitch row, which drives the oscillators; the mixer joins these
 * with the noise under the envelope. The order of the calls in Render follows this flow, as each
 * block reads what earlier ones wrote.
 */
#include "plugins/instrumentdsp/vocoder/sub_voice.h"

namespace mizar::plugins {
namespace {

constexpr int32_t kCombineAddend = 1; // output = g x input + control input 1
constexpr int32_t kCombineAdd = 3;    // output += g x input

} // namespace

// The block list holds addresses of this object's own members, so it is valid only while the
// object stays where it was built.
VocoderSubVoice::VocoderSubVoice(const DspAlgorithm* e)
    : glide(e), envelope(e), pitchMapper(e), vibrato(e), fm(e), oscillator1(e), oscillator2(e),
      mixer(e), blocks{&glide, &envelope, &pitchMapper, &vibrato, &fm, &oscillator1, &oscillator2, &mixer} {
    DspObjectSetActive(fm, 0);
}

VocoderSubVoice::~VocoderSubVoice() = default;

// Wiring and settings follow Prepare, so that defaults set by a block's Prepare can't undo them.
// The start phases go back to 0 here and have to be set again after each setup.
void VocoderSubVoice::VocoderSubVoiceSetup(const VocoderVoiceRows& rows) {
    for (DspObject* b : blocks)
        b->Prepare();
    glide.SetOutput(0, rows.Control(kVocoderRowGlide));
    envelope.SetOutput(0, rows.Control(kVocoderRowEnvelope));
    envelope.AdsrEnvelopeSetSustainTime(0.0f);
    envelope.AdsrEnvelopeSetSustainLevel(1.0f);

    // This block overwrites the pitch row with scaled glide plus offset, while vibrato adds to it.
    // Swapping the two would lose the vibrato.
    pitchMapper.SetInput(0, rows.Control(kVocoderRowGlide));
    pitchMapper.SetControlInput(1, rows.Control(kVocoderRowPitchOffset));
    pitchMapper.SetOutput(0, rows.Control(kVocoderRowPitch));
    pitchMapper.CurveMapperSetStart(1.0f);
    pitchMapper.CurveMapperSetCombineMode(kCombineAddend);

    vibrato.SetInput(0, rows.Control(kVocoderRowLfo));
    vibrato.SetControlInput(0, rows.Control(kVocoderRowModWheel));
    vibrato.SetOutput(0, rows.Control(kVocoderRowPitch));
    vibrato.CurveMapperSetStart(0.0f);
    vibrato.CurveMapperSetEnd(1.0f);
    vibrato.CurveMapperSetScaling(1);
    vibrato.CurveMapperSetCombineMode(kCombineAdd);

    fm.SetControlInput(0, rows.Control(kVocoderRowPitch));
    fm.SetControlInput(1, rows.Control(kVocoderRowFmAmount));
    fm.SetControlInput(2, rows.Audio(kVocoderRowOscillator2));
    // The FM oscillator and oscillator 1 write the same row, so the mixer needs no rewiring when
    // the mode changes.
    fm.SetOutput(0, rows.Audio(kVocoderRowOscillator1));
    oscillator1.SetControlInput(0, rows.Control(kVocoderRowPitch));
    oscillator1.SetOutput(0, rows.Audio(kVocoderRowOscillator1));
    oscillator2.SetControlInput(0, rows.Control(kVocoderRowPitch));
    oscillator2.SetOutput(0, rows.Audio(kVocoderRowOscillator2));
    for (PitchedOscillator* o :
         {static_cast<PitchedOscillator*>(&fm), static_cast<PitchedOscillator*>(&oscillator1),
          static_cast<PitchedOscillator*>(&oscillator2)})
        o->startPhase = 0.0f;

    mixer.SetInput(0, rows.Audio(kVocoderRowNoise));
    mixer.SetInput(1, rows.Audio(kVocoderRowOscillator1));
    mixer.SetInput(2, rows.Audio(kVocoderRowOscillator2));
    mixer.SetControlInput(0, rows.Control(kVocoderRowEnvelope));
    mixer.SetOutput(0, rows.Audio(kVocoderRowMix));
}

void VocoderSubVoice::VocoderSubVoiceReset() noexcept {
    for (DspObject* b : blocks)
        b->Reset();
}

void VocoderSubVoice::VocoderSubVoiceSetWaveSet(const float* table, int32_t count) noexcept {
    oscillator1.WavetableOscillatorSetTables(table, count);
    oscillator2.WavetableOscillatorSetTables(table, count);
}

// Oscillator 1 and the FM oscillator are tuned together, so a mode switch keeps the pitch. Values
// of which other than 1 and 2 are ignored.
void VocoderSubVoice::VocoderSubVoiceSetNoteIndex(int32_t which, float v) noexcept {
    if (which == 1) {
        oscillator1.SetNote(v);
        fm.SetNote(v);
    } else if (which == 2) {
        oscillator2.SetNote(v);
    }
}

void VocoderSubVoice::VocoderSubVoiceSetFineOffset(int32_t which, float cents) noexcept {
    if (which == 1) {
        oscillator1.SetFineTune(cents);
        fm.SetFineTune(cents);
    } else if (which == 2) {
        oscillator2.SetFineTune(cents);
    }
}

void VocoderSubVoice::VocoderSubVoiceSetStartPhase(int32_t which, float p) noexcept {
    if (which == 1) {
        oscillator1.startPhase = p;
        fm.startPhase = p;
    } else if (which == 2) {
        oscillator2.startPhase = p;
    }
}

// Only the two wavetable oscillators take a wave; the FM oscillator is left as it is.
void VocoderSubVoice::VocoderSubVoiceSetWave(int32_t which, int32_t index) noexcept {
    if (which == 1)
        oscillator1.WavetableOscillatorSetWaveform(index);
    else if (which == 2)
        oscillator2.WavetableOscillatorSetWaveform(index);
}

// Only exactly 1 turns FM on; 0.99 counts as off. The flag, both active states and the mixer must
// change together, since Render chooses the oscillator by the flag.
void VocoderSubVoice::VocoderSubVoiceSetFmMode(float v) noexcept {
    fmOn = v == 1.0f;
    DspObjectSetActive(fm, fmOn ? 1 : 0);
    DspObjectSetActive(oscillator1, fmOn ? 0 : 1);
    mixer.SetFmMode(fmOn);
}

// Mode 2 only moves the pitch target and lets phases and envelope run on, as in legato playing.
// Modes 0 and 1 also restart them and differ just in the flag given to the glide. Any other mode
// changes nothing.
void VocoderSubVoice::VocoderSubVoiceNoteOn(float pitch, float velocity, int32_t mode) noexcept {
    if (mode < 0 || mode > 2) return;
    glide.SmootherSetTarget(pitch, mode == 1);
    if (mode == 2) return;
    fm.Restart();
    oscillator1.Restart();
    oscillator2.Restart();
    envelope.AdsrEnvelopeStartNote(velocity);
    envelope.AdsrEnvelopeNoteOn();
}

void VocoderSubVoice::VocoderSubVoiceRender() noexcept {
    glide.Process();
    envelope.Process();
    pitchMapper.Process();
    vibrato.Process();
    // Oscillator 2 first: it modulates the FM oscillator.
    oscillator2.Process();
    // Just one of the two may run, because the second would write over or into the first one's
    // row.
    if (fmOn)
        fm.Process();
    else
        oscillator1.Process();
    mixer.Process();
}

} // namespace mizar::plugins
