#pragma once
// The poly-synth's sound generator: 32 voices on one set of shared planes (50 control, 7 audio),
// the global modulation sources (controller smoothers, bend, base cutoffs, static levels and pad,
// LFO2, the global Env1), the 36 route mappers of the 12 route slots and the stereo mix.
//
// Construction and PrepareVoices allocate; everything else runs on the audio thread between
// pieces and never allocates. The planes are sized for four lanes whatever the path, so a render
// on any path in force stays inside them.
#include "plugins/framework/control_blocks.h"
#include "plugins/framework/instrument_engine.h"
#include "plugins/framework/instrument_voice.h"
#include "plugins/framework/modulators.h"
#include "plugins/instrumentdsp/polysynth/poly_synth_voice.h"

#include <array>
#include <cstdint>
#include <memory>

namespace mizar::plugins {

constexpr int kPolySynthVoices = 32;
constexpr int kPolySynthRouteSlots = 12;
constexpr int kPolySynthRouteMappers = 36;
constexpr int kPolySynthBankObjects = 57;
constexpr int kPolySynthPitchBaseEntry = 20;
constexpr int kPolySynthFirstRouteEntry = 21;
constexpr int kDigiWaveCount = 100;
constexpr int kDigiWaveHarmonics = 128;

// Harmonic amplitudes 1..128 of digital wave w (0 the sine; w outside 0..99 reads the sine).
const float* DigiWaveData(int32_t w) noexcept;
// The band-limited tables of the 100 digital waves, built once for every bank of the program.
const float* DigiWaveTable() noexcept;

// The bank's own 15-bit generator for the note-random state (LCG of the runtime's rand()).
struct NoteRandom {
    float scale = 4.656613e-10f;
    int32_t state = 0;
    // state x 1664525 + 1013904223, read signed, times 2^-31: -1..1.
    float Next() noexcept {
        state = int32_t(uint32_t(state) * 1664525u + 1013904223u);
        return float(state) * scale;
    }
};

class PolySynthVoiceBank : public InstrumentVoice {
public:
    explicit PolySynthVoiceBank(InstrumentEngine* owner);
    ~PolySynthVoiceBank() override;

    void ResetVoices() noexcept override;
    void PrepareVoices() override;
    void StartVoice(int32_t voice, float pitch, float velocity, int32_t mode) noexcept override;
    void ReleaseVoice(int32_t voice, float) noexcept override;
    // Fades the voice's amplitude envelope and always answers 1: the stealing note waits.
    int32_t FadeVoice(int32_t voice, int32_t steps) noexcept override;
    int32_t StealVoice(int32_t voice, int32_t steps) noexcept { return FadeVoice(voice, steps); }
    void FirstKeyDown(float velocity) noexcept override;
    void AllKeysUp() noexcept override;
    void NoteOnSeenPlain() noexcept override;
    void RenderVoices(int32_t channels, float* const* outputs) noexcept override;
    void SetBendSemitones(float semitones) noexcept override;
    void SetPitchBend(float position) noexcept override;
    void ControlChange(int32_t number, int32_t value) noexcept override;
    void SetModulation(float value) noexcept override;
    void SetChannelPressure(float value) noexcept override;
    void SetPolyPressure(int32_t voice, float value) noexcept override;
    void SetExpression(float value) noexcept override;

    // The modulation router: slots 0..9 the user routes, 10 and 11 the vector X and Y routes.
    // Source and via codes 0..21, target codes 0..34; the setters answer whether the slot's
    // class changed, so the caller asks the menus' queries again.
    bool SetRouteSource(int32_t slot, int32_t code) noexcept;
    bool SetRouteVia(int32_t slot, int32_t code) noexcept;
    bool SetRouteTarget(int32_t slot, int32_t code) noexcept;
    void PolySynthSetRouteStart(int32_t slot, float amount) noexcept;
    void PolySynthSetRouteEnd(int32_t slot, float amount) noexcept;
    bool IsRouteSourceAllowed(int32_t slot, int32_t code) const noexcept;
    bool IsRouteViaAllowed(int32_t slot, int32_t code) const noexcept;
    bool IsRouteTargetAllowed(int32_t slot, int32_t code) const noexcept;
    void GetRouteMappers(int32_t slot, CurveMapper*& a, CurveMapper*& b, CurveMapper*& c) const noexcept;
    // Pass membership, write and table modes, voice connections and the sources that run; every
    // decision is taken here, never in a render.
    void RewireRoutes() noexcept;

    // Broadcasts to all 32 voices, sounding or not.
    template <class F> void ForVoices(F f) noexcept {
        for (auto& v : voices)
            f(*v);
    }
    void SetEnv1TriggerMode(float mode) noexcept;
    void SetUnisonPans(float width) noexcept;
    void SetVoicePans(int32_t count, float width) noexcept;
    void SetLfo1Used(bool on) noexcept;
    void SetLfo2Used(float on) noexcept;
    void SetEnvelopeUsed(int32_t k, float on) noexcept;
    void SetNoteRandomUsed(int32_t k, bool on) noexcept;
    void SetWheelPressureUsed(bool on) noexcept;
    void SetPressureUsed(bool on) noexcept;
    void SetVectorModes(bool mix, bool xy) noexcept;

    float* ControlPlane(int32_t k) const noexcept {
        return controlPlanes + size_t(k) * size_t(controlFloats);
    }
    float* AudioPlane(int32_t k) const noexcept { return audioPlanes + size_t(k) * size_t(audioFloats); }
    // Seeds the note-random state (construction seeds it from the instance seed).
    void SeedNoteRandom(int32_t seed) noexcept { noteRandom.state = seed; }
    bool InPolyPressureMode() const noexcept { return polyPressureMode; }
    int32_t ActiveCount() const noexcept { return activeCount; }

    const DspAlgorithm* context;
    std::array<std::unique_ptr<PolySynthVoice>, kPolySynthVoices> voices;
    std::unique_ptr<Lfo> lfo2;
    std::unique_ptr<AdsrEnvelope> globalEnv1;
    std::unique_ptr<Smoother> pitchOffsetSmoother, benderSmoother, modWheelSmoother, pressureSmoother;
    std::unique_ptr<CurveMapper> wheelPressureMapper;
    std::unique_ptr<Smoother> expressionSmoother, breathSmoother;
    std::array<std::unique_ptr<Smoother>, 4> controllerSmoothers;
    std::unique_ptr<Smoother> cutoff1Smoother, cutoff2Smoother, padXSmoother, padYSmoother;
    std::array<std::unique_ptr<Smoother>, 3> levelSmoothers;
    std::unique_ptr<CurveMapper> pitchBaseMapper;
    // Slot 10, slot 11, then slots 0..9, three lanes each.
    std::array<std::unique_ptr<CurveMapper>, kPolySynthRouteMappers> routeMappers;
    NoteRandom noteRandom;
    DspObject* objects[kPolySynthBankObjects] = {};
    uint8_t stepFlags[kPolySynthBankObjects] = {};
    uint8_t lfoRateFlags[kPolySynthBankObjects] = {};
    uint8_t noteStartFlags[kPolySynthBankObjects] = {};
    int32_t targetClass[kPolySynthRouteSlots] = {};
    int32_t sourceClass[kPolySynthRouteSlots] = {};
    int32_t viaClass[kPolySynthRouteSlots] = {};
    int32_t env1TriggerMode = 0;
    float* pressurePlane = nullptr;
    float* rawPressurePlane = nullptr;
    bool polyPressureMode = false;
    bool pressureUsed = false;
    bool wheelPressureUsed = false;
    int32_t activeCount = 0;

    int32_t controlSteps = 0;  // S: control values of the longest piece
    int32_t controlFloats = 0; // one control plane: S x 4
    int32_t audioFloats = 0;   // one audio plane: maximum piece x 4

private:
    void RenderOneByOne(int32_t frames, int32_t steps) noexcept;
    void RenderLanes(int32_t frames, int32_t steps, int32_t lanes) noexcept;
    void WidenGlobals(int32_t lanes, int32_t width) noexcept;
    void CopyPitchPlanes(int32_t count) noexcept;
    void RunRoutes(const uint8_t* flags, int32_t stride, int32_t lanes) noexcept;
    void ApplyPressureUse() noexcept;
    CurveMapper& RouteLane(int32_t slot, int32_t lane) const noexcept;
    int32_t PlaneNumber(const float* p) const noexcept;

    std::unique_ptr<float[]> controlStore_, audioStore_;
    float* controlPlanes = nullptr;
    float* audioPlanes = nullptr;
    PolySynthVoice* busyList_[kPolySynthVoices] = {};
};

} // namespace mizar::plugins
