#pragma once
// One key of the clavinet-type instrument: an exciter, a plucked string and the pitch chain that
// feeds the string note numbers (glide, pitch offset, key pressure), plus the pitch-fall curve of
// the release. The instrument's voice wires 24 of them to shared buffers, starts, releases and
// renders them one by one or in groups of up to four interleaved lanes.
//
// Construction allocates, Wire prepares; the rest runs on the audio thread and never allocates.
#include "plugins/framework/control_blocks.h"
#include "plugins/framework/instrument_engine.h"
#include "plugins/instrumentdsp/clavinet/plucked_string.h"
#include "plugins/instrumentdsp/key_track_curve.h"
#include "plugins/instrumentdsp/string_exciter.h"

#include <cstdint>
#include <memory>

namespace mizar::plugins {

constexpr int kPluckedKeyCount = 10;
extern const float kPluckedKeyTable[kPluckedKeyCount];
constexpr int kKeyVoiceControlSlots = 6;
constexpr int kKeyVoiceAudioSlots = 3;

// Floats between slots of the shared buffers: sized for four lanes whatever the path in force.
int32_t KeyVoiceControlSlotFloats(const DspAlgorithm& e) noexcept;
int32_t KeyVoiceAudioSlotFloats(const DspAlgorithm& e) noexcept;

class PluckedKeyVoice {
public:
    explicit PluckedKeyVoice(const DspAlgorithm* context, const InstrumentEngine* head = nullptr);
    virtual ~PluckedKeyVoice();
    PluckedKeyVoice(const PluckedKeyVoice&) = delete;
    PluckedKeyVoice& operator=(const PluckedKeyVoice&) = delete;

    void Wire(float* control, float* audio, int32_t channels);
    void ResetAll() noexcept;
    // Kind 0 a new note, 1 a retrigger that keeps a sounding string, 2 a legato glide.
    void StartNote(float note, float velocity, int32_t kind) noexcept;
    void ReleaseNote(float velocity) noexcept;
    int32_t FadeOut(int32_t blocks) noexcept;
    bool IsSounding() noexcept { return string->IsSounding(); }
    void SetKeyPressure(float pressure) noexcept;
    void SetPressurePitchAmount(float amount) noexcept;
    void SetPitchFallDepth(float v) noexcept { pitchFallDepth = v; }
    void SetPitchFallPoint(int32_t key, float v) noexcept { pitchFallCurve->SetValue(key, v); }
    // Instrument parameters 7..37 and model data 57..162, values as the engine head shaped them;
    // other numbers and key indexes outside 0..9 are ignored.
    void SetParameter(int32_t id, float value) noexcept;
    // The value model data id 57..162 holds now (what SetParameter of it stored); 0 for others.
    float ParameterValue(int32_t id) const noexcept;
    void Process() noexcept;
    void ProcessGroup(int32_t lanes, int32_t count, PluckedKeyVoice* const* voices) noexcept;

    float* ControlSlot(int32_t k) const noexcept { return control_ + size_t(k) * size_t(controlFloats_); }
    float* AudioSlot(int32_t k) const noexcept { return audio_ + size_t(k) * size_t(audioFloats_); }

    const DspAlgorithm* context;
    const InstrumentEngine* head;
    std::unique_ptr<Smoother> pitchSmoother, pressureSmoother;
    std::unique_ptr<CurveMapper> pitchMapper, pressureMapper;
    std::unique_ptr<KeyTrackCurve> pitchFallCurve;
    std::unique_ptr<PluckedString> string;
    std::unique_ptr<PluckExciter> exciter;
    DspObject* components[6] = {};
    float* rawPressure = nullptr;
    float* smoothedPressure = nullptr;
    float note = 60.0f;
    float pitchFallDepth = 0.0f;
    float pressurePitchRange = 2.0f;
    float legatoGlideTime = 3.0f;

private:
    float* control_ = nullptr;
    float* audio_ = nullptr;
    int32_t controlFloats_ = 0, audioFloats_ = 0;
};

} // namespace mizar::plugins
