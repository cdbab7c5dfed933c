#pragma once
// The vocoder's 16-note carrier synth: one voice object holding the 16 notes and what they share
// (white noise through its filter, a tempo-synchronisable LFO, smoothers of the performance
// controls and one main low-pass on the summed notes). It renders one mono signal into output 0.
// The notes' waves come from a set of band-limited tables built once, by the first voice object,
// from a 140-entry spectrum table.
//
// Construction and PrepareVoices run at set-up (they allocate); the setters run between blocks;
// the note operations, ResetVoices and RenderVoices run on the audio thread and never allocate.
#include "plugins/framework/control_blocks.h"
#include "plugins/framework/filter_blocks.h"
#include "plugins/framework/instrument_voice.h"
#include "plugins/framework/modulators.h"
#include "plugins/framework/multimode_filter.h"
#include "plugins/framework/tempo_sync.h"
#include "plugins/instrumentdsp/common/colored_noise_source.h"
#include "plugins/instrumentdsp/vocoder/sub_voice.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace mizar::graphics {
struct GlobalBlock;
}

namespace mizar::plugins {

class InstrumentEngine;

constexpr int32_t kVocoderNotes = 16;
constexpr int32_t kVocoderSpectra = 140;
constexpr int32_t kVocoderWaves = 50; // entries 50 and above are silent
// The synchroniser's note values.
constexpr int32_t kVocoderSyncRateFirst = 1;
constexpr int32_t kVocoderSyncRateLast = 34;

// 140 rows of 128 harmonic amplitudes (harmonics 1..128).
const float* VocoderSpectrumTable();

// Builds count waves of band-limited tables inside `block`; null when the block cannot be had.
const float* BuildWaveTables(const float* spectra, int32_t count, graphics::GlobalBlock& block);

class VocoderSynthVoice : public InstrumentVoice {
public:
    explicit VocoderSynthVoice(InstrumentEngine* engine);
    ~VocoderSynthVoice() override;

    void ResetVoices() noexcept override;
    void PrepareVoices() override;
    void StartVoice(int32_t voice, float pitch, float velocity, int32_t mode) noexcept override;
    void ReleaseVoice(int32_t voice, float value) noexcept override;
    void RenderVoices(int32_t channels, float* const* outputs) noexcept override;
    void SetBendSemitones(float semitones) noexcept override;
    void SetModulation(float value) noexcept override;

    void VocoderSynthVoiceSetGlideTime(float ms) noexcept;
    void VocoderSynthVoiceSetNoteIndex(int32_t which, float v) noexcept;
    void VocoderSynthVoiceSetFineOffset(int32_t which, float cents) noexcept;
    void VocoderSynthVoiceSetStartPhase(int32_t which, float p) noexcept;
    void VocoderSynthVoiceSetWave(int32_t which, float w) noexcept;
    void VocoderSynthVoiceSetFmMode(float v) noexcept;
    void VocoderSynthVoiceSetFmAmount(float v) noexcept { fmAmount.SmootherSetTarget(v, false); }
    void VocoderSynthVoiceSetBalance(float v) noexcept;
    void VocoderSynthVoiceSetNoiseLevel(float v) noexcept;
    void VocoderSynthVoiceSetNoiseFilter(float hz) noexcept;
    // v: 20 x 1000^v Hz, gliding over 100 ms.
    void VocoderSynthVoiceSetCutoff(float v) noexcept { cutoff.SmootherSetTarget(v, false); }
    void VocoderSynthVoiceSetResonance(float q) noexcept { mainFilter.MultimodeFilterSetResonance(q); }
    void VocoderSynthVoiceSetAttackLow(float ms) noexcept;
    void VocoderSynthVoiceSetAttackHigh(float ms) noexcept;
    void VocoderSynthVoiceSetReleaseTime(float ms) noexcept;
    void VocoderSynthVoiceSetVibratoStart(float v) noexcept;
    void VocoderSynthVoiceSetVibratoEnd(float v) noexcept;
    void VocoderSynthVoiceSetLfoWave(float w) noexcept { lfo.LfoSetWaveform(w); }
    // r >= 0: free at r Hz; r < 0: synchronised to note value trunc(-r), held to the
    // synchroniser's values 1..34.
    void VocoderSynthVoiceSetLfoRate(float r) noexcept;

    int32_t SoundingCount() const noexcept { return soundingCount; }
    // The wave set shared by all voice objects (null: the oscillators' five common waves).
    static const float* WaveSet() noexcept;
    static int32_t InstanceCount() noexcept;

    std::unique_ptr<VocoderSubVoice> notes[kVocoderNotes];
    ColoredNoiseSource noise;
    StateVariableFilter noiseFilter;
    MultimodeFilter mainFilter;
    Lfo lfo;
    TempoSync tempoSync;
    Smoother pitchOffset;
    Smoother modWheel;
    Smoother cutoff;
    Smoother fmAmount;
    DspObject* shared[8] = {};
    std::vector<float> controlBuffer;
    std::vector<float> audioBuffer;
    VocoderVoiceRows rows;
    uint8_t lfoSynchronised = 0;
    int32_t soundingCount = 0;

private:
    const DspAlgorithm* context;
};

} // namespace mizar::plugins
