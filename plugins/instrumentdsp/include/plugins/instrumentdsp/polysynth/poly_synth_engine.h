#pragma once
// The poly-synth's engine: the voice bank, the parameter dispatch with every conversion, the voice
// count / keyboard mode / unison configuration, the effect stage after the voices (two drives, a
// phaser, a chorus or flanger) with its tail, tempo-synchronised LFO2 and vector loop, and the
// authoritative copy of the 15 vector points with the mix triangle.
//
// Threads. The engine holds no lock: its owner calls the dispatch, reset and render in order on
// one thread at a time (the front-ends push changed parameters at the block's flush). Where the
// engine changes one of its owner's parameters (a push), the changed value comes back to the
// dispatch through the owner.
#include "plugins/effectdsp/distortion_stage.h"
#include "plugins/effectdsp/mod_delay.h"
#include "plugins/effectdsp/phaser.h"
#include "plugins/framework/instrument_engine.h"
#include "plugins/framework/tempo_sync.h"
#include "plugins/instrumentdsp/polysynth/poly_synth_voice_bank.h"

#include <cstdint>
#include <memory>

namespace mizar::plugins {

constexpr int32_t kPolySynthPoints = 15;
constexpr int32_t kPolySynthLastId = 145;
constexpr float kMixCentreX = 0.66667f;
constexpr float kMixCentreY = 0.57735f;
constexpr float kMixHeight = 1.1547f;

// One vector point, in the order the settings chunk stores it.
struct PolySynthVectorPoint {
    float mixX = kMixCentreX;
    float mixY = kMixCentreY;
    float padX = 0.0f;
    float padY = 0.0f;
    float time = 500.0f; // ms, the segment that ends at this point
};

// The TempoSync rate of note value k (1 = "1/64t" .. 35 = "32bars"); 0 for a value outside them.
int32_t PolySynthSyncRateIndex(int32_t k) noexcept;
// Oscillator levels 1..3 of a mix-triangle position; weights outside the triangle count as 0.
void PolySynthMixLevels(float x, float y, float levels[3]) noexcept;

class PolySynthEngine : public InstrumentEngine {
public:
    explicit PolySynthEngine(int32_t max_frames = 512, int32_t voice_slots = kPolySynthVoices);
    ~PolySynthEngine() override;

    // -1 and nothing created unless there are two outputs.
    int32_t EnginePrepare(int32_t inputs, int32_t outputs, float sample_rate) override;
    // The parameter's own unit in. Ids outside 1..145, and every id before Prepare, change nothing.
    void EngineSetParameter(int32_t id, float value) noexcept override;
    // Clears the effects' state (the base's reset runs it after the note tables).
    int32_t EngineResetState() noexcept override;
    void EngineBeginBlock(int32_t frames, int32_t position) noexcept override;
    void EngineEndBlock(ChannelBufferRecord* buffers) noexcept override;

    PolySynthVoiceBank* Bank() const noexcept { return bank.get(); }

    // Voice count, keyboard mode and unison from the owner's parameters 1, 8 and 9.
    void ConfigureVoices() noexcept;
    void SetupDistortion() noexcept;
    void SetupModulation() noexcept;
    void UpdateTail() noexcept;
    // Pushes a route's intensity via up to its fixed, each attack at 0 up to its attack at 127,
    // and the mix Y into the triangle: after a settings chunk.
    void EnforceOrder() noexcept;

    // Vector points.
    void ApplyVectorPoint(int32_t i) noexcept;
    void ShowSelectedPoint() noexcept;
    // Refused (false, nothing changed) unless 0 <= after < end point < 14.
    bool InsertVectorPoint(int32_t after, float position) noexcept;
    // Refused unless 2 < end point and 1 <= k <= end point.
    bool DeleteVectorPoint(int32_t k) noexcept;
    // Clamps every record into its ranges (NaN to the centre) and passes all 15 to the voices.
    void ReloadVectorPoints() noexcept;
    void UpdateLoopTimes(int32_t i) noexcept;
    // "C"-locale text of point i's time ("---" for point 0 without a smoothing loop).
    bool FormatPointTime(int32_t i, char* text, char* unit) const noexcept;
    int32_t VectorEndPoint() const noexcept;
    void FixTimeScale() noexcept;
    void Randomize() noexcept;

    std::unique_ptr<PolySynthVoiceBank> bank;
    PolySynthVectorPoint points[kPolySynthPoints];
    int32_t selectedPoint = 0;
    int32_t sustainPoint = 0;
    int32_t loopPoint = 0;
    int32_t loopMode = 0;
    bool pointSolo = false;
    float timeScale = 1.0f;
    float minimumPointTime = 0.1f;
    bool timeFixBusy = false;
    float loopSmoothing = 0.0f;
    bool loopRateSynced = false;
    bool loopRateActive = false;
    bool vectorXyOn = false;
    bool vectorMixOn = false;
    bool pointDisplayGuard = false;
    float pointDisplay[kPolySynthPoints];
    float mixParameter[2] = {kMixCentreX, kMixCentreY};
    float staticMix[2] = {kMixCentreX, kMixCentreY};
    float padParameter[2] = {};
    float staticPad[2] = {};
    float constantBeat = 0.0f; // fraction 0..1
    bool randomBusy = false;
    float randomIntensity = 0.0f;
    int32_t randomGroup = 0;
    bool randomizing = false;
    bool oscillatorOn[4] = {true, true, true, true};
    float oscillatorWave[4] = {};
    float oscillatorCents[4] = {};
    // Answers of the route setters for slots 0..9 (whether the menus were refreshed).
    bool routeClassChanged[kPolySynthRouteSlots] = {};

    std::unique_ptr<PhaserKernel> phaser;
    std::unique_ptr<OverdriveStage> softDrive;
    std::unique_ptr<DistortionStage> hardDrive;
    std::unique_ptr<ModDelayKernel> modDelay;
    std::unique_ptr<TempoSync> lfo2Sync, loopSync;
    bool phaserOn = false, softOn = false, hardOn = false, modDelayOn = false;
    float modRate = 1.0f;
    float modIntensity = 0.0f;
    float distGain = 0.0f;
    float distTone = 2000.0f;
    int32_t distType = 0;
    int32_t modType = 0;
    int32_t tailLength = 0;
    int32_t tailCounter = 0;
    bool lfo2Synced = false;
    // What the last phaser and modulation-delay set-ups received (mix, and the seventh and eleventh
    // values of the delay), for a look from outside.
    float phaserMix = 0.0f;
    float modDelayValues[17] = {};
    // A front-end that pushes its changes later says itself whether the change being pushed came
    // from the host; without one the owner's host-setting state tells.
    bool hostKnownByPusher = false;
    bool pushFromHost = false;

protected:
    // True while the owner is inside a change that came through the host's parameter interface.
    virtual bool HostChange() const noexcept;

private:
    float ParameterValue(int32_t id) const noexcept;
    void Push(int32_t id, float value, int source = 1) noexcept;
    void PushInteger(int32_t id, int32_t value) noexcept;
    void KeepOrdered(float value, int32_t partner, bool upward) noexcept;
    void RefreshMenu(int32_t menu_id, int32_t count,
                     bool (PolySynthVoiceBank::*allowed)(int32_t, int32_t) const, int32_t route) noexcept;
    void SetOscOn(int32_t n, float value) noexcept;
    void SetOscWave(int32_t n, float value) noexcept;
    void UpdateDetune(int32_t n) noexcept;
    void SetMix(int32_t axis, float value) noexcept;
    void SetPad(int32_t axis, float value) noexcept;
    void SetVectorMode(float value) noexcept;
    void SetPointTime(float value) noexcept;
    void SetBoundaryTime(float value) noexcept;
    void SetLoopRate(float value) noexcept;
    void RandomizeOne(int32_t id) noexcept;
    void RandomizeAllExcept(int32_t code) noexcept;
    void RandomizePoints(int32_t code) noexcept;
    void BroadcastPointTime(int32_t i, float ms) noexcept;
    VectorEnvelope& FirstEnvelope() const noexcept;
};

} // namespace mizar::plugins
