#pragma once
// The clavinet-type instrument's voice set: 24 key voices on shared control and mix buffers sized
// for four lanes, three control-rate smoothers (bend, damper, channel pressure), the velocity
// curve, the assignable wah and damper controllers, the four colour switches as a five-section
// filter bank, and an effect chain of wah, compressor, distortion and one modulation effect
// (chorus, flanger or phaser) in a selectable order, which keeps running for a tail after the
// last voice. On the vector paths the sounding voices run in groups of four lanes, ordered by
// their strings' stage counts.
//
// Construction and PrepareVoices allocate; everything else runs on the audio thread (setters
// from the parameter flush between blocks) and never allocates or locks.
#include "plugins/effectdsp/compressor_stage.h"
#include "plugins/effectdsp/distortion_stage.h"
#include "plugins/effectdsp/fuzz_wah.h"
#include "plugins/effectdsp/mod_delay.h"
#include "plugins/effectdsp/phaser.h"
#include "plugins/framework/channel_buffer.h"
#include "plugins/framework/control_blocks.h"
#include "plugins/framework/instrument_engine.h"
#include "plugins/instrumentdsp/clavinet/biquad_cascade.h"
#include "plugins/instrumentdsp/clavinet/plucked_key_voice.h"

#include <array>
#include <cstdint>
#include <memory>

namespace mizar::plugins {

constexpr int32_t kPluckedVoices = 24;
constexpr int32_t kPluckedNoController = -1;
constexpr int32_t kPluckedWahPedalParameter = 48;
constexpr int32_t kPluckedDamperParameter = 8;

enum PluckedModulationMode : int32_t { kPluckedChorus = 1, kPluckedFlanger = 2, kPluckedPhaser = 3 };

class PluckedKeyboardSoundEngine : public InstrumentVoice {
public:
    // channels 1 or 2; any other count throws.
    PluckedKeyboardSoundEngine(InstrumentEngine* engine, int32_t channels);
    ~PluckedKeyboardSoundEngine() override;

    void ResetVoices() noexcept override;
    void PrepareVoices() override;
    void StartVoice(int32_t voice, float pitch, float velocity, int32_t legato) noexcept override;
    void ReleaseVoice(int32_t voice, float release_velocity) noexcept override;
    int32_t FadeVoice(int32_t voice, int32_t fade) noexcept override;
    void RenderVoices(int32_t channels, float* const* outputs) noexcept override;
    void SetBendSemitones(float semitones) noexcept override;
    void ControlChange(int32_t number, int32_t value) noexcept override;
    void SetChannelPressure(float v) noexcept override;
    void SetPolyPressure(int32_t voice, float v) noexcept override;

    // Broadcasts: the key-voice setter of the same parameter id (7..37, 57..162) on all voices.
    void PluckedSoundBroadcast(int32_t id, float value) noexcept;
    // Family setters of ten key points: family 0..8 (ids 73 + 10 f + i), index 0..9.
    void PluckedSoundSetFamilyValue(int32_t family, int32_t index, float value) noexcept;
    void PluckedSoundSetVelocityCurve(float c) noexcept { velocityCurve = c; }
    void PluckedSoundSetDamper(float v) noexcept { damperSmoother->SmootherSetTarget(v, false); }
    void PluckedSoundSetDamperController(int32_t code) noexcept;
    void PluckedSoundSetWahController(int32_t code) noexcept;
    void PluckedSoundSetColorFilters(int32_t index) noexcept;
    void PluckedSoundSetEffectOrder(int32_t order) noexcept { effectOrder = order; }
    void PluckedSoundSetWahMode(int32_t mode) noexcept { wah->FuzzWahSelectMode(mode); }
    void PluckedSoundSetWahRange(float v) noexcept;
    void PluckedSoundSetWahPedal(float v) noexcept { wah->FuzzWahSetPedal(v); }
    void PluckedSoundSetWahEnvelopeDepth(float v) noexcept { wah->FuzzWahSetAutoWahDepth(v); }
    void PluckedSoundSetCompressorRatio(float v) noexcept;
    void PluckedSoundSetDistortionGain(float v) noexcept;
    void PluckedSoundSetDistortionTone(float v) noexcept;
    void PluckedSoundSetModulationMode(int32_t m) noexcept;
    void PluckedSoundSetModulationIntensity(float v) noexcept;
    void PluckedSoundSetModulationRate(float v) noexcept;
    // The velocity a note's voice gets.
    float ShapeVelocity(float v) const noexcept;

    float* ControlRegion(int32_t k) const noexcept { return control_ + std::ptrdiff_t(k) * controlFloats_; }
    float* MixRegion(int32_t k) const noexcept { return mix_ + std::ptrdiff_t(k) * mixFloats_; }

    std::array<std::unique_ptr<PluckedKeyVoice>, kPluckedVoices> voices;
    struct LaneEntry {
        int32_t key, voice;
    };
    std::array<LaneEntry, kPluckedVoices> laneOrder{};
    std::unique_ptr<Smoother> bendSmoother, damperSmoother, pressureSmoother;
    std::unique_ptr<FuzzWahUnit> wah;
    int32_t wahController = 4, damperController = 1;
    ChannelBufferRecord chainRecords[2];
    int32_t modulationMode = kPluckedPhaser;
    bool modDelayOn = false;
    std::unique_ptr<ModDelayKernel> modDelay;
    bool phaserOn = false;
    std::unique_ptr<PhaserKernel> phaser;
    float modulationIntensity = 0.5f, modulationRate = 0.6f;
    float phaserColor = 0.0f, phaserMix = 0.0f; // what the phaser was last given
    bool compressorOn = false;
    std::unique_ptr<CompressorStage> compressor;
    float compressorRatio = 1.0f, compressorTime = 10.0f;
    bool distortionOn = false;
    std::unique_ptr<DistortionStage> distortion;
    float distortionGain = 0.0f, distortionTone = 2000.0f;
    bool effectsRunning = false;
    int32_t effectOrder = 0;
    std::unique_ptr<BiquadCascade> colorFilters;
    int32_t colorRow = 0;
    float velocityCurve = 1.0f;
    int32_t tailFrames = 0, tailCountdown = 0;
    int32_t channels = 1;
    int32_t soundingCount = 0;
    bool laneMode = false; // the last block ran voices in groups
    // Wah restarts: counted, for the panel and tests.
    int32_t wahRestarts = 0;

private:
    void UpdateCompressor() noexcept;
    void UpdateDistortion() noexcept;
    void UpdateModulation() noexcept;
    void UpdateTail() noexcept;
    void RunChain(int32_t frames) noexcept;
    void SetExpressionGain(float g) noexcept;

    std::unique_ptr<float[]> controlMemory_, mixMemory_;
    float* control_ = nullptr;
    float* mix_ = nullptr;
    int32_t controlFloats_ = 0, mixFloats_ = 0;
};

} // namespace mizar::plugins
