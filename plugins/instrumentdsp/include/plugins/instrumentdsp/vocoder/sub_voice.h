#pragma once
// One of the 16 notes of the vocoder's carrier synth: two wavetable oscillators (an FM sine may
// stand in for the first), an amplitude envelope, a pitch glide with bend and vibrato, and the
// note's mixer. It keeps no buffers: it renders into rows the synth voice lends it, and its mixer
// adds the note into the voice's mix row.
//
// Setup and the setters run at set-up or between blocks; note operations and Render run on the
// audio thread and never allocate.
#include "plugins/framework/control_blocks.h"
#include "plugins/framework/modulators.h"
#include "plugins/framework/phase_mod_oscillator.h"
#include "plugins/framework/wavetable_oscillator.h"
#include "plugins/instrumentdsp/vocoder/voice_mixer.h"

#include <cstdint>

namespace mizar::plugins {

// The rows of the synth voice's two work buffers.
enum VocoderControlRow : int32_t {
    kVocoderRowModWheel = 0,
    kVocoderRowPitchOffset = 1,
    kVocoderRowCutoff = 2,
    kVocoderRowFmAmount = 3,
    kVocoderRowPitch = 4, // scratch: written by each note in turn
    kVocoderRowLfo = 5,
    kVocoderRowGlide = 6,    // scratch
    kVocoderRowEnvelope = 9, // scratch
    kVocoderControlRows = 10,
};
enum VocoderAudioRow : int32_t {
    kVocoderRowOscillator1 = 0, // scratch
    kVocoderRowOscillator2 = 1, // scratch
    kVocoderRowNoise = 2,
    kVocoderRowMix = 4,
    kVocoderAudioRows = 5,
};

struct VocoderVoiceRows {
    float* control = nullptr;
    int32_t controlStride = 0;
    float* audio = nullptr;
    int32_t audioStride = 0;
    float* Control(int32_t row) const noexcept { return control + row * controlStride; }
    float* Audio(int32_t row) const noexcept { return audio + row * audioStride; }
};

class VocoderSubVoice {
public:
    explicit VocoderSubVoice(const DspAlgorithm* engine);
    ~VocoderSubVoice();
    VocoderSubVoice(const VocoderSubVoice&) = delete;
    VocoderSubVoice& operator=(const VocoderSubVoice&) = delete;

    // Prepares and wires the eight blocks on the lent rows.
    void VocoderSubVoiceSetup(const VocoderVoiceRows& rows);
    void VocoderSubVoiceReset() noexcept;
    void VocoderSubVoiceSetWaveSet(const float* table, int32_t count) noexcept;
    // which 1: oscillator 1 and the FM oscillator; 2: oscillator 2.
    void VocoderSubVoiceSetNoteIndex(int32_t which, float v) noexcept;
    void VocoderSubVoiceSetFineOffset(int32_t which, float cents) noexcept;
    // -1 keeps the oscillator running at a note start, 0 restarts it at phase 0.
    void VocoderSubVoiceSetStartPhase(int32_t which, float p) noexcept;
    // Ignored unless 0 <= index < the wave count.
    void VocoderSubVoiceSetWave(int32_t which, int32_t index) noexcept;
    // Exactly 1.0: the FM oscillator replaces oscillator 1.
    void VocoderSubVoiceSetFmMode(float v) noexcept;
    void VocoderSubVoiceSetGlideTime(float ms) noexcept { glide.SmootherSetTime(ms); }
    void VocoderSubVoiceSetVibratoStart(float v) noexcept { vibrato.CurveMapperSetStart(v); }
    void VocoderSubVoiceSetVibratoEnd(float v) noexcept { vibrato.CurveMapperSetEnd(v); }
    void VocoderSubVoiceSetAttackLow(float ms) noexcept { envelope.AdsrEnvelopeSetAttackTimeSoft(ms); }
    void VocoderSubVoiceSetAttackHigh(float ms) noexcept { envelope.AdsrEnvelopeSetAttackTimeHard(ms); }
    void VocoderSubVoiceSetReleaseTime(float ms) noexcept { envelope.AdsrEnvelopeSetReleaseTime(ms); }
    void VocoderSubVoiceSetBalance(float v) noexcept { mixer.SetBalance(v); }
    void VocoderSubVoiceSetNoiseLevel(float v) noexcept { mixer.SetNoiseLevel(v); }

    // mode 0: a new note gliding to its pitch; 1: a new note at its pitch at once; 2: legato, only
    // the pitch moves. Other modes do nothing.
    void VocoderSubVoiceNoteOn(float pitch, float velocity, int32_t mode) noexcept;
    void VocoderSubVoiceNoteOff() noexcept { envelope.AdsrEnvelopeNoteOff(); }
    bool VocoderSubVoiceIsSounding() const noexcept { return envelope.AdsrEnvelopeIsActive(); }
    void VocoderSubVoiceRender() noexcept;

    Smoother glide;
    AdsrEnvelope envelope;
    CurveMapper pitchMapper;
    CurveMapper vibrato;
    PhaseModOscillator fm;
    WavetableOscillator oscillator1;
    WavetableOscillator oscillator2;
    VocoderVoiceMixer mixer;
    DspObject* blocks[8];
    bool fmOn = false;
};

} // namespace mizar::plugins
