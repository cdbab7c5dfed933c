/*
 * Turns numbered parameter values into settings of the voice bank, the effect chain and a vector
 * envelope kept as points[]. EngineSetParameter is the way in: it decodes the id, and helpers
 * broadcast the value to the voices. Corrected or dependent values go back to the owner through
 * Push and may re-enter the dispatch, so handlers store state before they push, and flags such as
 * pointDisplayGuard, randomizing and timeFixBusy steer nested calls. EnginePrepare has to build
 * the bank before parameters take effect. Around each block, EngineBeginBlock feeds tempo-synced
 * rates in and EngineEndBlock runs the effects.
 */
#include "plugins/instrumentdsp/polysynth/poly_synth_engine.h"

#include "plugins/framework/builtin_plugin.h"
#include "plugins/framework/parameter.h"
#include "plugins/framework/parameter_kinds.h"
#include "plugins/framework/pitched_oscillator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace mizar::plugins {

namespace {

constexpr int32_t kVoicesId = 1, kKeyboardModeId = 8, kUnisonId = 9;
constexpr int32_t kOscLevelX = 26, kOscLevelY = 27, kLevelId = 40;
constexpr int32_t kPadX = 122, kPadY = 123;
constexpr int32_t kTimeScaleId = 128, kPointTimeId = 129, kRelTimeId = 130, kLoopSmoothId = 131;
constexpr int32_t kLoopRateId = 132, kSelectPointId = 133, kPointSoloId = 134, kEndSegmentId = 135;
constexpr int32_t kSustainSegId = 136, kLoopSegId = 140, kFixTimeScaleId = 141, kVectorModeId = 142;
constexpr int32_t kRandomTriggerId = 143, kDisplayId = 146;
// Upper limit in milliseconds for one segment. SetBoundaryTime, ReloadVectorPoints and
// FixTimeScale hold their results to it.
constexpr float kMaxPointTime = 10000.0f;
constexpr float kTailSeconds = 0.1f;
constexpr int32_t kLastPointIndex = kPolySynthPoints - 1;

// The groups of the randomizer: ids to move, negative codes for the composite actions, 0 ends.
constexpr int32_t kRandomGroups[15][16] = {
    {-1, -8, 0},
    {-2, -8, 0},
    {-3, 0},
    {14, 15, 19, 20, 24, 25, 39, 0},
    {15, 20, 25, -10, 0},
    {29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 0},
    {-11, 0}, // 96..114
    {91, 92, 93, 94, 95, 0},
    {-12, 0}, // 41..90
    {116, 117, 118, 119, 120, 121, 0},
    {-8, 136, 138, 139, 140, 131, 132, 137, 128, 142, 124, 125, 126, 127, 135, 0},
    {-4, 0},
    {-5, 0},
    {-7, 0},
    {-7, 136, 138, 139, 140, 131, 132, 137, 128, 142, 124, 125, 126, 127, 135, 0},
};

// Consulted by RandomizeAllExcept alone. The explicit id lists in kRandomGroups and the ranges
// behind codes -11 and -12 bypass it, so an id added here can still move through those.
bool NeverRandomized(int32_t id) {
    return id == 11 || id == 16 || id == 21 || id == 40 || id == 115 || id == 130 || id == 133 || id == 134 ||
           id == 141;
}

// Has to run before std::clamp, because a NaN fails both of clamp's comparisons and would come out
// unchanged.
float FiniteOr(float v, float fallback) {
    return std::isfinite(v) ? v : fallback;
}

} // namespace

// Index 0 is a real entry as well as the result for anything out of range, so the result cannot
// signal an error. Callers test the range themselves before they use it: -35 is accepted and gives
// 0, while -36 is ignored.
int32_t PolySynthSyncRateIndex(int32_t k) noexcept {
    // 1..34 are the rate table's own entries; 35 ("32bars") is its fallback entry 0.
    if (k >= 1 && k <= 34) return k;
    return 0;
}

// Maps a point of a triangle to three weights that sum to 1. Inside the triangle the raw terms
// already add up to 1; clamping negatives outside it breaks that, hence the division. Corners: (1,
// 0) gives levels[2] = 1, (1, 1.155) gives levels[0] = 1 and (0, 0.577) gives levels[1] = 1. Note
// that the second output is l3, not l2. InsertVectorPoint inverts these formulas, so both must
// change together.
void PolySynthMixLevels(float x, float y, float levels[3]) noexcept {
    const float l1 = std::max(0.0f, 0.5f * x + 0.866f * y - 0.5f);
    const float l2 = std::max(0.0f, 0.5f + 0.5f * x - 0.866f * y);
    const float l3 = std::max(0.0f, 1.0f - x);
    const float sum = l1 + l2 + l3;
    const float s = sum > 0.0f ? 1.0f / sum : 0.0f;
    levels[0] = l1 * s;
    levels[1] = l3 * s;
    levels[2] = l2 * s;
}

PolySynthEngine::PolySynthEngine(int32_t max_frames, int32_t voice_slots) : InstrumentEngine(max_frames) {
    voiceCount = voice_slots;
    // Without an owner to configure it the engine plays every slot.
    polyphony = voice_slots;
    detuneAmount = 0.01f;
    // A negative entry tells FormatPointTime to print the time in milliseconds instead of a
    // percentage.
    std::fill(std::begin(pointDisplay), std::end(pointDisplay), -1.0f);
}

PolySynthEngine::~PolySynthEngine() {
    // voiceSet is a plain alias of the object that bank owns, so it is cleared before the members
    // are destroyed.
    voiceSet = nullptr;
}

// Tells whether the current change comes from the host. When the pusher has declared the origin,
// its flag decides; otherwise the owner's state word does, and without an owner the answer is
// false. The ordering rules in SetMix and in the route and envelope handlers depend on it.
bool PolySynthEngine::HostChange() const noexcept {
    if (hostKnownByPusher) return pushFromHost;
    return owner && (owner->state_word.load(std::memory_order_acquire) & kStateHostSetting) != 0;
}

// Accepts stereo output only and returns -1 before touching any state otherwise. It can run again
// on a prepared engine: the bank, effects and sync objects are then replaced and the vector points
// return to their defaults.
int32_t PolySynthEngine::EnginePrepare(int32_t inputs, int32_t outputs, float rate) {
    if (outputs != 2) return -1;
    inputChannels = inputs;
    outputChannels = outputs;
    DspAlgorithmSetSampleRate(*this, rate);
    DspAlgorithmSetControlPeriod(*this, kEngineControlPeriod);
    // Assigning bank destroys the previous one, so the alias is dropped first and set again once
    // the new bank exists.
    voiceSet = nullptr;
    bank = std::make_unique<PolySynthVoiceBank>(this);
    voiceSet = bank.get();
    hardDrive = std::make_unique<DistortionStage>();
    softDrive = std::make_unique<OverdriveStage>();
    phaser = std::make_unique<PhaserKernel>();
    modDelay = std::make_unique<ModDelayKernel>();
    lfo2Sync = std::make_unique<TempoSync>(owner);
    loopSync = std::make_unique<TempoSync>(owner);
    bank->PrepareVoices();
    phaser->PhaserKernelConfigure(2, 2);
    softDrive->DistortionStageConfigure(2, 2);
    hardDrive->DistortionStageConfigure(2, 2);
    modDelay->ModDelayKernelConfigure(2, 2, rate);
    lfo2Sync->TempoSyncSetSampleRate(rate);
    loopSync->TempoSyncSetSampleRate(rate);

    constantBeat = 0.0f;
    timeFixBusy = false;
    selectedPoint = 1;
    pointSolo = false;
    loopRateSynced = loopRateActive = false;
    // Both flags must be on before the loop below, because ApplyVectorPoint would otherwise send
    // the static mix in place of the mix of each point.
    vectorXyOn = vectorMixOn = true;
    for (int32_t i = 0; i < kPolySynthPoints; ++i) {
        points[i] = PolySynthVectorPoint{};
        ApplyVectorPoint(i);
    }
    randomBusy = false;
    randomIntensity = 0.0f;
    randomGroup = 0;
    UpdateTail();
    InstrumentEngineReset();
    bank->ResetVoices();
    return 0;
}

// Clears what the effects still hold. The null tests matter because these objects do not exist
// until EnginePrepare has run.
int32_t PolySynthEngine::EngineResetState() noexcept {
    if (phaser) phaser->PhaserKernelReset();
    if (softDrive) softDrive->DistortionStageReset();
    if (hardDrive) hardDrive->DistortionStageReset();
    if (modDelay) modDelay->ModDelayKernelClear();
    return 0;
}

// ---- the owner's parameters ----

float PolySynthEngine::ParameterValue(int32_t id) const noexcept {
    // With no owner or an unknown id this reads as 0, which callers cannot tell from a real zero.
    // Where that matters, as in FixTimeScale, the parameter's existence is tested separately.
    PluginParameter* p = owner ? owner->GetParameter(id) : nullptr;
    return p ? p->GetValue() : 0.0f;
}

// Does nothing without an owner or parameter. Code that relies on the value coming back through
// EngineSetParameter therefore takes no further step in an engine that has no owner.
void PolySynthEngine::Push(int32_t id, float value, int source) noexcept {
    if (PluginParameter* p = owner ? owner->GetParameter(id) : nullptr) p->SetValue(value, source);
}

void PolySynthEngine::PushInteger(int32_t id, int32_t value) noexcept {
    if (PluginParameter* p = owner ? owner->GetParameter(id) : nullptr)
        p->SetIntegerValue(value, kSourceNormal);
}

// Moves the partner just far enough to restore the order. With upward set, a value of 0.6 raises a
// partner of 0.4 to 0.6 and leaves one at 0.8 alone; without it, a partner above the value is
// lowered to it.
void PolySynthEngine::KeepOrdered(float value, int32_t partner, bool upward) noexcept {
    const float p = ParameterValue(partner);
    if (upward ? p < value : p > value) Push(partner, value);
}

// Enables or disables each menu entry according to what the bank allows for this route. The member
// pointer picks the source, via or target rule. A missing parameter, or one that is not a
// SwitchParameter, is skipped, but bank must exist.
void PolySynthEngine::RefreshMenu(int32_t menu_id, int32_t count,
                                  bool (PolySynthVoiceBank::*allowed)(int32_t, int32_t) const,
                                  int32_t route) noexcept {
    auto* menu = dynamic_cast<SwitchParameter*>(owner ? owner->GetParameter(menu_id) : nullptr);
    if (!menu) return;
    for (int32_t j = 0; j < count; ++j)
        menu->EnableEntry(float(j), (bank.get()->*allowed)(route, j));
}

// ---- oscillators ----

void PolySynthEngine::SetOscOn(int32_t n, float value) noexcept {
    // Only exactly 1 counts as on. An oscillator that is off gets wave -1 while oscillatorWave
    // keeps the chosen one, so switching it on again restores the choice, and SetOscWave can
    // change it meanwhile without making it sound.
    oscillatorOn[n] = value == 1.0f;
    const float w = oscillatorOn[n] ? oscillatorWave[n] : -1.0f;
    bank->ForVoices([&](PolySynthVoice& v) { v.SetOscillatorWave(n, w); });
}

void PolySynthEngine::SetOscWave(int32_t n, float value) noexcept {
    oscillatorWave[n] = value;
    const float w = oscillatorOn[n] ? value : -1.0f;
    bank->ForVoices([&](PolySynthVoice& v) { v.SetOscillatorWave(n, w); });
}

// Const. Beat moves its share of the detune into a fixed beat in Hz: what the detune gives at 262 Hz.
void PolySynthEngine::UpdateDetune(int32_t n) noexcept {
    // -1 means all three oscillators, which is needed when constantBeat changes because every
    // share shifts with it.
    const int32_t first = n == -1 ? 1 : n, last = n == -1 ? 3 : n;
    if (first < 1 || last > 3) return;
    const float d = constantBeat;
    for (int32_t k = first; k <= last; ++k) {
        const float c = oscillatorCents[k];
        // Example: 10 cents with d = 0.5 gives (2^(10/1200) - 1) * 262 * 0.5, about 0.76 Hz of
        // fixed beat, and the remaining 5 cents stay as ordinary detune. With d = 0 the beat is
        // zero and the full detune remains.
        const float beat = (std::exp2(c / 1200.0f) - 1.0f) * 262.0f * d;
        bank->ForVoices([&](PolySynthVoice& v) {
            v.SetOscillatorBeat(k, beat);
            v.SetOscillatorDetune(k, (1.0f - d) * c);
        });
    }
}

// ---- voices, keyboard mode, unison ----

void PolySynthEngine::ConfigureVoices() noexcept {
    // Has to be read before the two fields are overwritten below; comparing old with new state is
    // what limits the halving to one time.
    const bool was_unison = allocationMode == kPolyFree && voicesPerNote > 0;
    const float u = ParameterValue(kUnisonId);
    // A unison setting of 1 means two voices per note, 2 means three; 0 switches unison off.
    voicesPerNote = u > 0.0f ? FloatToIntSaturate(u) + 1 : 0;
    const int32_t n = FloatToIntSaturate(ParameterValue(kVoicesId));
    polyphony = n;
    const float m = ParameterValue(kKeyboardModeId);
    // Mode 0 is kPolyFree and the others are shifted by two, so a setting of 1 becomes allocation
    // mode 3.
    allocationMode = m == 0.0f ? kPolyFree : FloatToIntSaturate(m) + 2;
    const bool unison = voicesPerNote > 0;
    if (allocationMode == kPolyFree && unison) {
        // Example: 16 voices with unison just switched on push 8. On the way back was_unison is
        // true, so the count is not halved again and only the upper limit of half the voice slots
        // still applies.
        if (!was_unison) return Push(kVoicesId, float(n / 2));
        if (n > kPolySynthVoices / 2) return Push(kVoicesId, float(kPolySynthVoices / 2));
    } else if (was_unison) {
        return Push(kVoicesId, float(2 * n));
    }
    const bool poly = allocationMode == kPolyFree || allocationMode == kPolyRetrigger;
    if (poly && unison)
        bank->SetUnisonPans(0.4f);
    else if (poly)
        bank->SetVoicePans(n, 0.0f);
    else if (unison)
        bank->SetVoicePans(n > 2 ? n : 2, 1.0f);
    else
        bank->SetVoicePans(n, 0.0f);
}

// ---- effects ----

void PolySynthEngine::SetupDistortion() noexcept {
    const float g = distGain, t = distTone, rate = sampleRate;
    if (g == 0.0f) {
        softOn = hardOn = false;
    } else {
        // Up to a gain of 2 the tone frequency is a weighted mean of half the sample rate and the
        // tone setting, so a light drive darkens the sound less. With g = 0.5, t = 2000 and 48000
        // Hz it gives (1.5 * 24000 + 1000) * 0.5 = 18500. At g = 2 the formula yields t itself, so
        // there is no jump at the switch.
        const float t2 = g > 2.0f ? t : ((2.0f - g) * rate * 0.5f + t * g) * 0.5f;
        if (distType == 0) {
            softOn = true, hardOn = false;
            softDrive->DistortionStageSetParams(g, t2, -3.5f, rate);
        } else if (distType == 1) {
            softOn = false, hardOn = true;
            hardDrive->DistortionStageSetParams(g, t2, -6.0f, rate);
        } else if (distType == 2) {
            softOn = hardOn = false;
        }
    }
    UpdateTail();
}

// Type 2 runs the phaser, types 0 and 1 the modulation delay, and zero intensity neither. The on
// flags are exclusive, so both effects never run together. UpdateTail comes last because it reads
// these flags and the configured kernels.
void PolySynthEngine::SetupModulation() noexcept {
    const float i = modIntensity, s = modRate, rate = sampleRate;
    if (i == 0.0f) {
        phaserOn = modDelayOn = false;
    } else if (modType == 2) {
        modDelayOn = false, phaserOn = true;
        // The mix rises with twice the intensity and stays at 50 from 25 upwards: 10 gives 20, 25
        // gives 50 and 80 still gives 50.
        phaserMix = i < 25.0f ? 2.0f * i : 50.0f;
        phaser->PhaserKernelSetParams(s, 1.0f, 0.0f, i, 400.0f, 8000.0f, 6.0f, 0.0f, 90.0f, phaserMix, 0.0f,
                                      0.0f, 0.0f, 20000.0f, 20.0f, rate);
    } else if (modType == 0 || modType == 1) {
        phaserOn = false, modDelayOn = true;
        const bool flanger = modType == 1;
        const float p[17] = {i,
                             0.0f,
                             10.0f,
                             s,
                             1.0f,
                             0.0f,
                             flanger ? 60.0f : 0.0f,
                             0.0f,
                             0.0f,
                             0.0f,
                             flanger ? 90.0f : 180.0f,
                             0.0f,
                             100.0f,
                             100.0f,
                             s,
                             1.0f,
                             0.0f};
        std::copy(std::begin(p), std::end(p), modDelayValues);
        modDelay->ModDelayKernelSetParams(p, rate);
    }
    UpdateTail();
}

// Computes how many frames the effects keep running after the last voice ends: a base of 0.1 s,
// 4800 frames at 48 kHz, plus what the active modulation effects report. It must be called again
// whenever an effect is switched or reconfigured.
void PolySynthEngine::UpdateTail() noexcept {
    int32_t t = FloatToIntSaturate(sampleRate * kTailSeconds);
    if (phaserOn && phaser) t += phaser->PhaserKernelResult();
    if (modDelayOn && modDelay) t += modDelay->ModDelayKernelResult();
    tailLength = t;
}

void PolySynthEngine::EngineBeginBlock(int32_t frames, int32_t position) noexcept {
    if (!bank) return;
    if (lfo2Synced) {
        // TempoSyncUpdate must come first, since the phase step and state read after it describe
        // the block just passed in. State 1 means the block holds a sync boundary, at the returned
        // offset.
        const int32_t offset = lfo2Sync->TempoSyncUpdate(position, frames);
        bank->lfo2->LfoSetRateCycles(lfo2Sync->TempoSyncPhaseStep());
        if (lfo2Sync->TempoSyncState() == 1) bank->lfo2->LfoSetSyncOffset(offset);
    }
    if (loopRateSynced) {
        const int32_t offset = loopSync->TempoSyncUpdate(position, frames);
        const float ms = loopSync->TempoSyncCycleLength();
        const bool boundary = loopSync->TempoSyncState() == 1;
        // The new cycle length goes in before SyncLoop, so a restart at the boundary already uses
        // the rate of this block.
        bank->ForVoices([&](PolySynthVoice& v) {
            v.SetVectorLoopRate(ms);
            if (boundary) v.vectorEnvelope->SyncLoop(offset);
        });
    }
}

void PolySynthEngine::EngineEndBlock(ChannelBufferRecord* buffers) noexcept {
    if (!bank || !buffers) return;
    // Effects run in place while a voice sounds or the tail lasts. Sounding blocks reload the
    // counter and silent ones use it up: with a tail of 4800 and blocks of 512 frames, ten silent
    // blocks are still processed, the last starting with 192 left. After that the effects are
    // skipped until a voice sounds again.
    const bool sounding = bank->ActiveCount() > 0;
    if (tailCounter > 0 || sounding) {
        if (softOn) softDrive->ProcessorProcess(buffers, buffers);
        if (hardOn) hardDrive->ProcessorProcess(buffers, buffers);
        if (phaserOn) phaser->ProcessorProcess(buffers, buffers);
        if (modDelayOn) modDelay->ProcessorProcess(buffers, buffers);
    }
    if (sounding)
        tailCounter = tailLength;
    else
        tailCounter -= buffers[0].frames;
    if (tailCounter < 0) tailCounter = 0;
}

// ---- ordering after a settings chunk ----

void PolySynthEngine::EnforceOrder() noexcept {
    for (int32_t r = 0; r < 10; ++r) {
        const float fixed = ParameterValue(44 + 5 * r);
        if (ParameterValue(45 + 5 * r) < fixed) Push(45 + 5 * r, fixed);
    }
    for (int32_t attack0 : {98, 101, 108}) {
        const float a127 = ParameterValue(attack0 + 1);
        if (ParameterValue(attack0) < a127) Push(attack0, a127);
    }
    const float x = ParameterValue(kOscLevelX), y = ParameterValue(kOscLevelY);
    // The allowed range of y widens with x, in units of kMixCentreY: at x = 0 only 1 is allowed,
    // at x = 0.5 it runs from 0.5 to 1.5, and at x = 1 from 0 to 2. The 0.001 margin keeps
    // rounding from causing another push.
    const float upper = (x + 1.0f) * kMixCentreY, lower = kMixCentreY - x * kMixCentreY;
    if (y - upper > 0.001f)
        Push(kOscLevelY, upper);
    else if (y - lower < -0.001f)
        Push(kOscLevelY, lower);
}

// ---- vector points ----

VectorEnvelope& PolySynthEngine::FirstEnvelope() const noexcept {
    return *bank->voices[0]->vectorEnvelope;
}

int32_t PolySynthEngine::VectorEndPoint() const noexcept {
    return bank ? FirstEnvelope().GetLastPoint() : 0;
}

void PolySynthEngine::BroadcastPointTime(int32_t i, float ms) noexcept {
    bank->ForVoices([&](PolySynthVoice& v) { v.SetVectorPointTime(i, ms); });
}

// Sends one point to the voices as three mix levels followed by the two pad values. With
// vectorMixOn off, the static mix replaces the point's own, which stays untouched in points[]. The
// smoothers get new targets on each call, so after a loop over the points the level smoothers aim
// at the last one applied.
void PolySynthEngine::ApplyVectorPoint(int32_t i) noexcept {
    if (i < 0 || i >= kPolySynthPoints || !bank) return;
    const PolySynthVectorPoint& p = points[i];
    const float x = vectorMixOn ? p.mixX : staticMix[0], y = vectorMixOn ? p.mixY : staticMix[1];
    float levels[3];
    PolySynthMixLevels(x, y, levels);
    const float record[5] = {levels[0], levels[1], levels[2], p.padX, p.padY};
    bank->ForVoices([&](PolySynthVoice& v) { v.SetVectorPoint(i, record); });
    for (int32_t k = 0; k < 3; ++k)
        bank->levelSmoothers[size_t(k)]->SmootherSetTarget(levels[k], false);
    bank->padXSmoother->SmootherSetTarget(staticPad[0], false);
    bank->padYSmoother->SmootherSetTarget(staticPad[1], false);
}

void PolySynthEngine::ShowSelectedPoint() noexcept {
    // Taken as a copy because the pushes below can re-enter SetMix and SetPad, which write to the
    // same array element.
    const PolySynthVectorPoint p = points[std::clamp(selectedPoint, 0, kLastPointIndex)];
    // While the guard is set, SetMix stores the x value and waits for y, so no half-updated mix is
    // applied. X must therefore be pushed before y. The two time pushes match the stored time and
    // are dropped by the equality tests in their handlers.
    pointDisplayGuard = true;
    if (vectorXyOn) Push(kPadX, p.padX), Push(kPadY, p.padY);
    if (vectorMixOn) Push(kOscLevelX, p.mixX), Push(kOscLevelY, p.mixY);
    Push(kPointTimeId, p.time);
    Push(kRelTimeId, p.time);
    pointDisplayGuard = false;
}

// Stores one mix axis in the selected point or the static mix, then applies it. Host changes, and
// y values arriving during randomizing, are first checked against the mix triangle; if y lies
// outside, the corrected y is pushed and its return does the applying. Other changes are applied
// as they are.
void PolySynthEngine::SetMix(int32_t axis, float value) noexcept {
    PolySynthVectorPoint& sel = points[std::clamp(selectedPoint, 0, kLastPointIndex)];
    mixParameter[axis] = value;
    if (axis == 0) {
        if (pointDisplayGuard) return;
        (vectorMixOn ? sel.mixX : staticMix[0]) = value;
        // Ordinary x changes skip the triangle test even while randomizing, because the randomizer
        // moves y right after x and the y branch makes the test then.
        if (!HostChange()) return ApplyVectorPoint(selectedPoint);
    } else {
        if (pointDisplayGuard) {
            // The guarded y completes the pair: x comes from mixParameter, where the preceding
            // guarded call left it.
            if (vectorMixOn)
                sel.mixX = mixParameter[0], sel.mixY = value;
            else
                staticMix[0] = mixParameter[0], staticMix[1] = value;
            return ApplyVectorPoint(selectedPoint);
        }
        (vectorMixOn ? sel.mixY : staticMix[1]) = value;
        if (!HostChange() && !randomizing) return ApplyVectorPoint(selectedPoint);
    }
    const float x = mixParameter[0], y = mixParameter[1];
    const float upper = (x + 1.0f) * kMixCentreY, lower = kMixCentreY - x * kMixCentreY;
    if (y - upper > 0.001f)
        Push(kOscLevelY, upper);
    else if (y - lower < -0.001f)
        Push(kOscLevelY, lower);
    else
        ApplyVectorPoint(selectedPoint);
}

void PolySynthEngine::SetPad(int32_t axis, float value) noexcept {
    PolySynthVectorPoint& sel = points[std::clamp(selectedPoint, 0, kLastPointIndex)];
    padParameter[axis] = value;
    if (vectorXyOn)
        (axis == 0 ? sel.padX : sel.padY) = value;
    else
        staticPad[axis] = value;
    ApplyVectorPoint(selectedPoint);
}

// Value 1 turns on mix only, 2 pads only, 3 both and 0 neither. Controls whose mode has changed
// are reloaded from the point or from the static values.
void PolySynthEngine::SetVectorMode(float value) noexcept {
    const bool old_xy = vectorXyOn, old_mix = vectorMixOn;
    // The flags must change before the pushes below. Those re-enter SetPad and SetMix, which use
    // the flags to decide where to write, and old flags would overwrite the wrong store.
    vectorXyOn = value > 1.0f;
    vectorMixOn = value == 1.0f || value == 3.0f;
    bank->SetVectorModes(vectorMixOn, vectorXyOn);
    const PolySynthVectorPoint p = points[std::clamp(selectedPoint, 0, kLastPointIndex)];
    if (vectorXyOn != old_xy) {
        Push(kPadX, vectorXyOn ? p.padX : staticPad[0]);
        Push(kPadY, vectorXyOn ? p.padY : staticPad[1]);
    }
    if (vectorMixOn != old_mix) {
        Push(kOscLevelX, vectorMixOn ? p.mixX : staticMix[0]);
        Push(kOscLevelY, vectorMixOn ? p.mixY : staticMix[1]);
    }
}

// Changes the length of one segment, which shifts the later points in absolute time. Point 0 has
// no time of its own and is ignored, and an unchanged value returns early, which also ends any
// echo of a push.
void PolySynthEngine::SetPointTime(float value) noexcept {
    const int32_t sel = selectedPoint;
    if (sel <= 0 || sel > kLastPointIndex || points[sel].time == value) return;
    points[sel].time = value;
    BroadcastPointTime(sel, value);
    UpdateLoopTimes(-1);
    Push(kRelTimeId, value, kSourceSilent);
}

// Moves the selected point while the next one keeps its place in absolute time.
void PolySynthEngine::SetBoundaryTime(float value) noexcept {
    const int32_t sel = selectedPoint;
    if (sel <= 0 || sel > kLastPointIndex) return;
    const float cur = points[sel].time;
    if (cur == value) return;
    if (sel < VectorEndPoint() && sel < kLastPointIndex) {
        // Example: with cur = 300 and next = 200, a value of 400 leaves 100 for the next segment,
        // so the sum stays 500. A value of 600 would need more than next has, so value becomes 500
        // and after 0.
        const float d = value - cur, next = points[sel + 1].time;
        float after = next - d;
        bool clamped = false;
        if (d > next) {
            value = next + cur, after = 0.0f, clamped = true;
        } else if (d < 0.0f && next - d > kMaxPointTime) {
            // The next segment would exceed the limit, so value gives back the excess. With cur =
            // 5000, next = 8000 and value = 1000, next would be 12000; value becomes 3000 and
            // after 10000, keeping the sum at 13000.
            value = value + (next - d - kMaxPointTime), after = kMaxPointTime, clamped = true;
        }
        points[sel].time = value;
        BroadcastPointTime(sel, value);
        points[sel + 1].time = after;
        BroadcastPointTime(sel + 1, after);
        UpdateLoopTimes(-1);
        Push(kPointTimeId, value, kSourceSilent);
        // The control still shows the requested time, so the limited one is pushed. Its return
        // ends at the cur == value test because the point is already stored.
        if (clamped) Push(kRelTimeId, value);
        return;
    }
    points[sel].time = value;
    BroadcastPointTime(sel, value);
    UpdateLoopTimes(-1);
    Push(kRelTimeId, value);
}

// Positive values are a rate in Hz, sent on as a cycle in milliseconds: 2 Hz becomes 500 ms.
// Negative ones name a note value, and 0 turns the loop rate off. The synced branch sends no time
// itself; EngineBeginBlock supplies it from the next block on.
void PolySynthEngine::SetLoopRate(float value) noexcept {
    const int32_t whole = FloatToIntSaturate(value);
    if (value > 0.0f) {
        loopRateActive = true, loopRateSynced = false;
        const float ms = 1000.0f / value;
        bank->ForVoices([&](PolySynthVoice& v) { v.SetVectorLoopRate(ms); });
    } else if (whole < 0) {
        const int32_t index = PolySynthSyncRateIndex(-whole);
        // A note value outside the table keeps the rate in force.
        if (whole >= -35) {
            loopRateSynced = loopRateActive = true;
            loopSync->TempoSyncSetRate(index, 0.5f);
        }
    } else {
        loopRateActive = loopRateSynced = false;
        bank->ForVoices([](PolySynthVoice& v) { v.SetVectorLoopRate(0.0f); });
    }
    UpdateLoopTimes(-1);
}

// Refreshes the figures that FormatPointTime prints, for one point or, with a negative index, for
// all. While a loop rate is active, looped segments show their share of the cycle; the rest get
// -1. It must follow changes to times, scale, smoothing, loop mode or loop ends.
void PolySynthEngine::UpdateLoopTimes(int32_t i) noexcept {
    if (!bank) return;
    const VectorEnvelope& e = FirstEnvelope();
    const float f = e.GetLoopNormalisation();
    const int32_t lo = std::min(e.GetLoopPoint(), e.GetSustainPoint());
    const int32_t hi = std::max(e.GetLoopPoint(), e.GetSustainPoint());
    const bool active = loopRateActive;
    auto value = [&](int32_t j) {
        if (j == 0) return active && loopMode == 1 ? loopSmoothing * timeScale * f : -1.0f;
        // The segment of point j leads up to that point, so the lower end is excluded: loop point
        // 2 and sustain point 5 mark segments 3, 4 and 5.
        return active && loopMode > 0 && lo < j && j <= hi ? timeScale * points[j].time * f : -1.0f;
    };
    if (i < 0) {
        for (int32_t j = 0; j < kPolySynthPoints; ++j)
            pointDisplay[j] = value(j);
    } else if (i < kPolySynthPoints) {
        pointDisplay[i] = value(i);
    }
}

// Writes the figure and its unit separately. The caller must provide at least 16 bytes for text
// and 4 for unit. Entry 0 stands for the loop smoothing time, which shows dashes unless the loop
// mode is 1 or 2.
bool PolySynthEngine::FormatPointTime(int32_t i, char* text, char* unit) const noexcept {
    if (!text || !unit || i < 0 || i >= kPolySynthPoints) return false;
    float v = 0.0f;
    if (i == 0) {
        if (loopMode != 1 && loopMode != 2) {
            std::snprintf(text, 8, "---");
            unit[0] = '\0';
            return true;
        }
        v = loopSmoothing;
    } else {
        v = points[i].time;
    }
    // Plain digits and a point whatever the locale: the figures are formatted by hand.
    auto format = [&](float x, bool one_decimal) {
        // Limiting the value first keeps lround within range: even with one decimal the result is
        // at most 10,000,000, which fits an int32_t.
        const double clamped = std::clamp(double(std::isfinite(x) ? x : 0.0f), -1.0e6, 1.0e6);
        const int32_t r = int32_t(std::lround(one_decimal ? clamped * 10.0 : clamped));
        const int32_t a = r < 0 ? -r : r;
        char local[24];
        if (one_decimal)
            std::snprintf(local, sizeof local, "%s%d.%d", r < 0 ? "-" : "", int(a / 10), int(a % 10));
        else
            std::snprintf(local, sizeof local, "%s%d", r < 0 ? "-" : "", int(a));
        const size_t n = std::min(std::strlen(local), size_t(15));
        std::memcpy(text, local, n);
        text[n] = '\0';
    };
    if (pointDisplay[i] < 0.0f) {
        // Times below 100 ms keep one decimal: 45.67 is rounded to 457 tenths and printed as 45.7,
        // while 250.4 prints as 250.
        format(v, v < 100.0f);
        std::snprintf(unit, 4, "ms");
    } else {
        format(pointDisplay[i] * 100.0f, true);
        std::snprintf(unit, 4, "%%");
    }
    return true;
}

// Splits the segment after the given point in every voice, then brings points[] and the owner's
// parameters into line with the envelope. Refused when the envelope is full, when after is not
// before the end point, or when position is not finite.
bool PolySynthEngine::InsertVectorPoint(int32_t after, float position) noexcept {
    if (!bank) return false;
    const int32_t end = VectorEndPoint();
    if (end >= kLastPointIndex || after < 0 || after >= end || !std::isfinite(position)) return false;
    const float* r = nullptr;
    bank->ForVoices([&](PolySynthVoice& v) {
        const float* one = v.vectorEnvelope->InsertPoint(after, position);
        if (!r) r = one;
    });
    if (!r) return false;
    // Copied before the pushes below, which can reach the envelopes again while r still points at
    // data returned by one of them.
    const float record[5] = {r[0], r[1], r[2], r[3], r[4]};
    const VectorEnvelope& e = FirstEnvelope();
    // The envelopes have already grown, so these values pass the end point check that
    // EngineSetParameter makes on them.
    if (e.GetSustainPoint() >= 0) PushInteger(kSustainSegId, e.GetSustainPoint());
    PushInteger(kLoopSegId, e.GetLoopPoint());
    const int32_t new_end = std::min(e.GetLastPoint(), kLastPointIndex);
    PushInteger(kEndSegmentId, new_end);
    // Runs downwards so that each point is read before it is overwritten. With after = 1 and a new
    // end of 5, it copies 4 to 5, 3 to 4 and 2 to 3, which frees 2.
    for (int32_t j = new_end; j > after + 1; --j)
        points[j] = points[j - 1];
    // The split divides one segment time between two points, so both are read back from the
    // envelope.
    points[after + 1].time = e.GetPointTime(after + 1);
    if (after + 2 <= kLastPointIndex) points[after + 2].time = e.GetPointTime(after + 2);
    // Inverts PolySynthMixLevels: the second level is 1 - x, and half of it plus the first level
    // equals 0.866 * y, which kMixHeight scales back to y.
    points[after + 1].mixX = 1.0f - record[1];
    points[after + 1].mixY = (0.5f * record[1] + record[0]) * kMixHeight;
    points[after + 1].padX = record[3];
    points[after + 1].padY = record[4];
    Push(kSelectPointId, float(after + 1));
    ShowSelectedPoint();
    return true;
}

// Removes a point from every voice and closes the gap in points[]. Point 0 cannot be removed, and
// nothing is deleted at an end point of 2 or less, which matches the lower limit of the end
// segment parameter.
bool PolySynthEngine::DeleteVectorPoint(int32_t k) noexcept {
    if (!bank) return false;
    const int32_t end = VectorEndPoint();
    if (end <= 2 || k < 1 || k > end) return false;
    const float* r = nullptr;
    bank->ForVoices([&](PolySynthVoice& v) {
        const float* one = v.vectorEnvelope->DeletePoint(k);
        if (!r) r = one;
    });
    if (!r) return false;
    const VectorEnvelope& e = FirstEnvelope();
    PushInteger(kSustainSegId, e.GetSustainPoint());
    PushInteger(kLoopSegId, e.GetLoopPoint());
    const int32_t new_end = e.GetLastPoint();
    PushInteger(kEndSegmentId, new_end);
    // Runs upwards because each point is taken from its right neighbour. With k = 2 and a new end
    // of 4, it copies 3 to 2, 4 to 3 and 5 to 4. The time of point k is then replaced by the
    // envelope's own figure.
    for (int32_t j = k; j <= new_end && j < kLastPointIndex; ++j)
        points[j] = points[j + 1];
    points[k].time = e.GetPointTime(k);
    ShowSelectedPoint();
    return true;
}

// Resends the whole points array to the voices after it has been filled from elsewhere. Values are
// forced into range first, with defaults in place of non-finite ones.
void PolySynthEngine::ReloadVectorPoints() noexcept {
    if (!bank) return;
    for (PolySynthVectorPoint& p : points) {
        p.mixX = std::clamp(FiniteOr(p.mixX, kMixCentreX), 0.0f, 1.0f);
        p.mixY = std::clamp(FiniteOr(p.mixY, kMixCentreY), 0.0f, kMixHeight);
        p.padX = std::clamp(FiniteOr(p.padX, 0.0f), -1.0f, 1.0f);
        p.padY = std::clamp(FiniteOr(p.padY, 0.0f), -1.0f, 1.0f);
        p.time = std::clamp(FiniteOr(p.time, 500.0f), 0.0f, kMaxPointTime);
    }
    // Both modes are switched on for the transfer, since ApplyVectorPoint would otherwise send the
    // static mix for every point. The saved modes are restored afterwards, in the fields and in
    // the bank.
    bank->SetVectorModes(true, true);
    const bool mix = vectorMixOn, xy = vectorXyOn;
    vectorMixOn = vectorXyOn = true;
    for (int32_t i = 0; i < kPolySynthPoints; ++i) {
        ApplyVectorPoint(i);
        BroadcastPointTime(i, points[i].time);
    }
    UpdateLoopTimes(-1);
    vectorMixOn = mix, vectorXyOn = xy;
    bank->SetVectorModes(mix, xy);
}

// Writes the time scale and loop factor into the point times themselves, then sets the scale to
// 100 and the loop rate to 0. With a scale of 0.5 and a loop factor of 2, a 400 ms point outside
// the loop becomes 200 ms and one inside stays at 400.
void PolySynthEngine::FixTimeScale() noexcept {
    const VectorEnvelope& e = FirstEnvelope();
    // Has to be read before anything below changes the loop rate or the scale.
    const float f = e.GetLoopTimeFactor();
    const int32_t end = std::min(e.GetLastPoint(), kLastPointIndex);
    const int32_t lp = e.GetLoopPoint(), sp = std::min(e.GetSustainPoint(), kLastPointIndex);
    if (timeScale != 1.0f && end >= 1) {
        for (int32_t j = 1; j <= end; ++j) {
            const float t = timeScale * points[j].time;
            // The minimum applies only when shrinking, and not to zero: a segment that was instant
            // stays instant, and one that was already short is not lengthened by a scale above 1.
            points[j].time = t > 0.0f && timeScale < 1.0f && t < minimumPointTime ? minimumPointTime : t;
        }
    }
    if (f != 1.0f)
        for (int32_t j = std::max(lp + 1, 0); j <= sp; ++j)
            points[j].time *= f;
    float smooth = timeScale * loopSmoothing * f;
    if (loopSmoothing > 0.0f && smooth < minimumPointTime && f * timeScale < 1.0f) smooth = minimumPointTime;
    Push(kLoopSmoothId, smooth, kSourceSilent);
    // Reads the value back so that the engine continues with what the parameter actually holds
    // after the push, in case that differs from what was sent.
    if (owner && owner->GetParameter(kLoopSmoothId)) smooth = ParameterValue(kLoopSmoothId);
    const float remembered = ParameterValue(kSelectPointId);
    for (int32_t j = 0; j <= end; ++j) {
        points[j].time = std::min(points[j].time, kMaxPointTime);
        // The point time parameter belongs to whichever point is selected, so each point is
        // selected in turn before its time is pushed and read back. The explicit broadcast is
        // needed because points[j] already holds the new time, and SetPointTime drops equal
        // values.
        EngineSetParameter(kSelectPointId, float(j));
        Push(kPointTimeId, points[j].time, kSourceSilent);
        if (owner && owner->GetParameter(kPointTimeId)) points[j].time = ParameterValue(kPointTimeId);
        BroadcastPointTime(j, points[j].time);
    }
    EngineSetParameter(kLoopSmoothId, smooth);
    // The engine side is reset directly, as the silent pushes at the end are there to bring the
    // owner's controls into line.
    EngineSetParameter(kTimeScaleId, 100.0f);
    EngineSetParameter(kLoopRateId, 0.0f);
    UpdateLoopTimes(-1);
    Push(kSelectPointId, remembered);
    const float t = points[std::clamp(FloatToIntSaturate(remembered), 0, kLastPointIndex)].time;
    Push(kPointTimeId, t, kSourceSilent);
    Push(kRelTimeId, t, kSourceSilent);
    Push(kTimeScaleId, 100.0f, kSourceSilent);
    Push(kLoopRateId, 0.0f, kSourceSilent);
}

// ---- the randomizer ----

void PolySynthEngine::RandomizeOne(int32_t id) noexcept {
    if (PluginParameter* p = owner ? owner->GetParameter(id) : nullptr)
        ParameterRandomize(*p, float(FloatToIntSaturate(randomIntensity)), kSourceNormal);
}

// Sweeps ids 3 to 142 minus the exclusions. Code -1 leaves out nothing more, -2 also spares the
// oscillator semitones, the routes and ids 124 to 127, and -3 stops short of the vector settings
// from 124 on.
void PolySynthEngine::RandomizeAllExcept(int32_t code) noexcept {
    for (int32_t id = 3; id <= kVectorModeId; ++id) {
        if (NeverRandomized(id)) continue;
        if (code == -2 &&
            (id == 12 || id == 17 || id == 22 || (id >= 41 && id <= 90) || (id >= 124 && id <= 127)))
            continue;
        if (code == -3 && id >= 124) continue;
        RandomizeOne(id);
    }
    if (code == -3) Push(kDisplayId, 0.0f);
}

// Selects each point up to the end segment in turn, so that the ordinary mix, pad and time
// handlers work on it. X is moved before y because the triangle test runs on y. Afterwards the
// selection is restored, solo is turned off and the vector mode is raised to cover what was moved.
void PolySynthEngine::RandomizePoints(int32_t code) noexcept {
    const float remembered = ParameterValue(kSelectPointId);
    const int32_t end = std::clamp(FloatToIntSaturate(ParameterValue(kEndSegmentId)), 0, kLastPointIndex);
    for (int32_t p = 0; p <= end; ++p) {
        Push(kSelectPointId, float(p));
        switch (code) {
        case -4:
            RandomizeOne(kOscLevelX), RandomizeOne(kOscLevelY);
            break;
        case -5:
            RandomizeOne(kPadX), RandomizeOne(kPadY);
            break;
        case -6:
            RandomizeOne(kOscLevelX), RandomizeOne(kOscLevelY), RandomizeOne(kPadX), RandomizeOne(kPadY);
            break;
        case -7:
            RandomizeOne(kPointTimeId);
            break;
        default:
            RandomizeOne(kOscLevelX), RandomizeOne(kOscLevelY), RandomizeOne(kPointTimeId);
            RandomizeOne(kPadX), RandomizeOne(kPadY);
            break;
        }
    }
    Push(kSelectPointId, remembered);
    Push(kPointSoloId, 0.0f);
    const float mode = ParameterValue(kVectorModeId);
    if (code == -6 || code == -8)
        Push(kVectorModeId, 3.0f);
    else if (code == -4 && (mode == 0.0f || mode == 2.0f))
        Push(kVectorModeId, mode == 0.0f ? 1.0f : 3.0f);
    else if (code == -5 && (mode == 0.0f || mode == 1.0f))
        Push(kVectorModeId, mode == 0.0f ? 2.0f : 3.0f);
}

void PolySynthEngine::Randomize() noexcept {
    if (randomGroup < 0 || randomGroup >= 15) return;
    // Makes SetMix test y against the triangle although these changes do not come from the host.
    randomizing = true;
    // Each row must end in 0. The longest one fills all 16 places including its 0, so a longer row
    // needs a wider table.
    for (const int32_t* e = kRandomGroups[randomGroup]; *e != 0; ++e) {
        const int32_t code = *e;
        if (code > 0 && code <= kDisplayId) {
            RandomizeOne(code);
        } else if (code >= -3 && code <= -1) {
            RandomizeAllExcept(code);
        } else if (code >= -8 && code <= -4) {
            RandomizePoints(code);
        } else if (code == -9) {
            Push(kPointSoloId, 1.0f);
        } else if (code == -10) {
            Push(14, 0.0f), Push(19, 0.0f), Push(24, 0.0f);
        } else if (code == -11) {
            for (int32_t id = 96; id <= 114; ++id)
                RandomizeOne(id);
        } else if (code == -12) {
            for (int32_t id = 41; id <= 90; ++id)
                RandomizeOne(id);
        }
    }
    randomizing = false;
    // The partner rules in the dispatch run for host changes only, so the ordering is repaired
    // once for the whole group here.
    EnforceOrder();
}

// ---- the dispatch ----

void PolySynthEngine::EngineSetParameter(int32_t id, float value) noexcept {
    if (!bank || id < 1 || id > kPolySynthLastId) return;
    PolySynthVoiceBank& b = *bank;
    const int32_t whole = FloatToIntSaturate(value);
    auto all = [&](auto f) { b.ForVoices(f); };
    // Oscillators 1..3 at ids 11..15, 16..20, 21..25: switch, semitones, detune, wave, digital wave.
    if (id >= 11 && id <= 25) {
        // Example: id 17 gives k = 2 and remainder 1, the semitones of oscillator 2.
        const int32_t k = (id - 11) / 5 + 1;
        switch ((id - 11) % 5) {
        case 0:
            return SetOscOn(k, value);
        case 1:
            return all([&](PolySynthVoice& v) { v.SetOscillatorSemitones(k, value); });
        case 2:
            oscillatorCents[k] = value;
            return UpdateDetune(k);
        case 3:
            return SetOscWave(k, value);
        default:
            return all([&](PolySynthVoice& v) { v.SetOscillatorDigiWave(k, whole); });
        }
    }
    // Routes 0..9: target, source, via, fixed and via intensity at 41 + 5r .. 45 + 5r.
    if (id >= 41 && id <= 90) {
        // Example: id 63 gives r = 4, base = 61 and remainder 2, the via of route 4.
        const int32_t r = (id - 41) / 5, base = 41 + 5 * r;
        switch ((id - 41) % 5) {
        case 0:
            routeClassChanged[r] = b.SetRouteTarget(r, std::clamp(whole, 0, 34));
            // The bank reports whether the change affects what the other menus may offer. Only
            // then are they rebuilt: a target change updates source and via, and a source or via
            // change updates the targets.
            if (routeClassChanged[r]) {
                RefreshMenu(base + 1, 22, &PolySynthVoiceBank::IsRouteSourceAllowed, r);
                RefreshMenu(base + 2, 22, &PolySynthVoiceBank::IsRouteViaAllowed, r);
            }
            return;
        case 1:
        case 2:
            routeClassChanged[r] = (id - base) == 1 ? b.SetRouteSource(r, std::clamp(whole, 0, 21))
                                                    : b.SetRouteVia(r, std::clamp(whole, 0, 21));
            if (routeClassChanged[r]) RefreshMenu(base, 35, &PolySynthVoiceBank::IsRouteTargetAllowed, r);
            return;
        case 3:
            b.PolySynthSetRouteStart(r, value);
            // Only a host change drags the partner along; group changes by the randomizer are put
            // in order by EnforceOrder.
            if (HostChange()) KeepOrdered(value, id + 1, true);
            return;
        default:
            b.PolySynthSetRouteEnd(r, value);
            if (HostChange()) KeepOrdered(value, id - 1, false);
            return;
        }
    }
    // Envelopes: Env1 98..100, Env2 101..107, Env3 108..114; Env1 also in the global one.
    if (id >= 98 && id <= 114) {
        // Example: id 105 gives k = 2 and which = 4, the sustain level of envelope 2. Envelope 1
        // has just three ids, so it never gets past case 2.
        const int32_t k = id <= 100 ? 1 : id <= 107 ? 2 : 3;
        const int32_t which = k == 1 ? id - 98 : (id - (k == 2 ? 101 : 108));
        auto env = [&](auto f) {
            if (k == 1) f(*b.globalEnv1);
            all([&](PolySynthVoice& v) { f(*v.Envelope(k)); });
        };
        switch (which) {
        case 0:
            env([&](AdsrEnvelope& e) { e.AdsrEnvelopeSetAttackTimeSoft(value); });
            if (HostChange()) KeepOrdered(value, id + 1, false);
            return;
        case 1:
            env([&](AdsrEnvelope& e) { e.AdsrEnvelopeSetAttackTimeHard(value); });
            if (HostChange()) KeepOrdered(value, id - 1, true);
            return;
        case 2:
            return env([&](AdsrEnvelope& e) {
                e.AdsrEnvelopeSetDecayTime(value);
                if (k == 1) e.AdsrEnvelopeSetReleaseTime(value); // "Env1 Dec/Rel"
            });
        case 3:
            return env([&](AdsrEnvelope& e) { e.AdsrEnvelopeSetSustainTime(value); });
        case 4:
            return env([&](AdsrEnvelope& e) { e.AdsrEnvelopeSetSustainLevel(value); });
        case 5:
            return env([&](AdsrEnvelope& e) { e.AdsrEnvelopeSetReleaseTime(value); });
        default:
            return env([&](AdsrEnvelope& e) { e.AdsrEnvelopeSetVelocitySensitivity(value); });
        }
    }
    switch (id) {
    case kVoicesId:
    case kKeyboardModeId:
    case kUnisonId:
        // A new voice layout silences what sounds; nothing half-allocated survives it.
        if (b.ActiveCount() > 0 || activeCount > 0) InstrumentEngineClear();
        return ConfigureVoices();
    case 2:
        pitchOffsetA = value * 0.01f;
        return;
    case 3:
        detuneAmount = value * 4.0f;
        return;
    case 4:
        return all([&](PolySynthVoice& v) { v.SetFilterReset(value != 0.0f ? 1.0f : 0.0f); });
    case 5: {
        // Settings 0, 1 and 2 become the codes -1, 0 and -2, and other settings pass through as
        // the start phase. Setting 0 also resets the oscillators first.
        const float start = whole == 0 ? -1.0f : whole == 1 ? 0.0f : whole == 2 ? -2.0f : value;
        if (whole == 0) all([](PolySynthVoice& v) { v.ResetOscillators(); });
        return all([&](PolySynthVoice& v) {
            for (int32_t k = 1; k <= 3; ++k)
                v.SetOscillatorStartPhase(k, start);
        });
    }
    case 6:
        bendRangeUp = bendRangeDown = value;
        return;
    case 7:
        return all([&](PolySynthVoice& v) { v.SetGlideTime(value); });
    case 10:
        constantBeat = value * 0.25f;
        return UpdateDetune(-1);
    case kOscLevelX:
        return SetMix(0, value);
    case kOscLevelY:
        return SetMix(1, value);
    case 28:
        return all([&](PolySynthVoice& v) { v.SetDrive(value); });
    case 29:
        return all([&](PolySynthVoice& v) { v.SetFilterStructure(value); });
    case 30:
        return all([&](PolySynthVoice& v) { v.SetFilterBlend(value); });
    case 31:
        return all([&](PolySynthVoice& v) { v.SetFilter1Mode(value); });
    case 32:
        return b.cutoff1Smoother->SmootherSetTarget(value, false);
    case 33:
        return all([&](PolySynthVoice& v) { v.SetFilter1Resonance(value); });
    case 34:
        return all([&](PolySynthVoice& v) { v.SetFilter2Mode(value + 1.0f); });
    case 35:
        return all([&](PolySynthVoice& v) { v.SetFilter2Fatness(value); });
    case 36:
        return b.cutoff2Smoother->SmootherSetTarget(value, false);
    case 37:
        return all([&](PolySynthVoice& v) { v.SetFilter2Resonance(value); });
    case 38:
        return all([&](PolySynthVoice& v) { v.SetFilter2Fm(value); });
    case 39:
        return all([&](PolySynthVoice& v) { v.SetSineLevel(value); });
    case kLevelId:
        if (owner) {
            // Converts decibels to a linear gain: 0 gives 1 and -6 gives about 0.5. The gain is
            // stored before the flag that activates the stage.
            owner->outputGainA.store(float(std::pow(10.0, double(value) * 0.05)));
            owner->gainStageActive.store(true);
        }
        return;
    case 91:
        return all([&](PolySynthVoice& v) { v.SetLfo1Waveform(value); });
    case 92:
        return all([&](PolySynthVoice& v) { v.SetLfo1Rate(value); });
    case 93:
        return all([&](PolySynthVoice& v) { v.SetLfo1Fade(value); });
    case 94:
        return b.lfo2->LfoSetWaveform(value);
    case 95:
        if (value < 0.0f) {
            // One checked table for the 35 note values; an unknown one keeps the rate in force.
            if (whole < -35) return;
            lfo2Synced = true;
            lfo2Sync->TempoSyncSetRate(PolySynthSyncRateIndex(-whole), 0.5f);
        } else {
            lfo2Synced = false;
            b.lfo2->LfoSetRateHz(value);
        }
        return;
    case 96: { // "Env1 Mode": Release holds at full level, Decay falls to zero
        const float level = value == 1.0f ? 1.0f : 0.0f;
        b.globalEnv1->AdsrEnvelopeSetSustainLevel(level);
        return all([&](PolySynthVoice& v) { v.SetEnvelopeSustainLevel(1, level); });
    }
    case 97:
        return b.SetEnv1TriggerMode(float(whole));
    case 115:
        return all([&](PolySynthVoice& v) { v.SetFilterBypass(float(whole)); });
    case 116:
        distType = whole;
        return SetupDistortion();
    case 117:
        distGain = value;
        return SetupDistortion();
    case 118:
        distTone = value;
        return SetupDistortion();
    case 119:
        modType = whole;
        return SetupModulation();
    case 120:
        modRate = value;
        return SetupModulation();
    case 121:
        modIntensity = value;
        return SetupModulation();
    case kPadX:
        return SetPad(0, value);
    case kPadY:
        return SetPad(1, value);
    case 124:
    case 126:
        // Routes 10 and 11 follow the ten full routes in the bank, but here they have just a
        // target and a start intensity.
        b.SetRouteTarget(id == 124 ? 10 : 11, std::clamp(whole, 0, 34));
        return;
    case 125:
        return b.PolySynthSetRouteStart(10, value);
    case 127:
        return b.PolySynthSetRouteStart(11, value);
    case kTimeScaleId: {
        float s = value * 0.01f;
        // Snaps values near 100 to exactly 1, because FixTimeScale compares the scale with 1 and
        // 100 * 0.01f need not be exact.
        if (s > 0.99f && s < 1.01f) s = 1.0f;
        timeScale = s;
        return all([&](PolySynthVoice& v) { v.SetVectorTimeScale(s); });
    }
    case kPointTimeId:
        return SetPointTime(value);
    case kRelTimeId:
        return SetBoundaryTime(value);
    case kLoopSmoothId:
        loopSmoothing = value;
        all([&](PolySynthVoice& v) { v.SetVectorLoopSmooth(value); });
        return UpdateLoopTimes(-1);
    case kLoopRateId:
        return SetLoopRate(value);
    case kSelectPointId:
        selectedPoint = std::clamp(whole, 0, kLastPointIndex);
        // Solo follows the selection, so choosing another point moves it along. In
        // SetVectorSoloPoint, -1 turns solo off.
        if (pointSolo) all([&](PolySynthVoice& v) { v.SetVectorSoloPoint(selectedPoint); });
        return ShowSelectedPoint();
    case kPointSoloId:
        pointSolo = value != 0.0f;
        return all([&](PolySynthVoice& v) { v.SetVectorSoloPoint(pointSolo ? selectedPoint : -1); });
    case kEndSegmentId: {
        const int32_t e = std::clamp(whole, 2, kLastPointIndex);
        // The new end goes to the voices before the pushes, because the sustain and loop handlers
        // check against it. Points beyond the new end are pulled back to it.
        all([&](PolySynthVoice& v) { v.SetVectorEndSegment(e); });
        if (sustainPoint > e) PushInteger(kSustainSegId, e);
        if (loopPoint > e) PushInteger(kLoopSegId, e);
        return;
    }
    case kSustainSegId: {
        const int32_t end = VectorEndPoint();
        // A value past the end is not stored; the end point is pushed instead and arrives here as
        // a valid value.
        if (whole > end) return PushInteger(kSustainSegId, end);
        sustainPoint = whole;
        all([&](PolySynthVoice& v) { v.SetVectorSustainSegment(whole); });
        if (loopMode >= 1) UpdateLoopTimes(-1);
        return;
    }
    case 137:
        return all([&](PolySynthVoice& v) { v.SetVectorStopMode(whole); });
    case 138:
        loopMode = whole;
        all([&](PolySynthVoice& v) { v.SetVectorLoopMode(whole); });
        return UpdateLoopTimes(-1);
    case 139:
        return all([&](PolySynthVoice& v) { v.SetVectorLoopCount(whole); });
    case kLoopSegId: {
        const int32_t end = VectorEndPoint();
        if (whole > end) return PushInteger(kLoopSegId, end);
        loopPoint = whole;
        all([&](PolySynthVoice& v) { v.SetVectorLoopSegment(whole); });
        if (loopMode >= 1) UpdateLoopTimes(-1);
        return;
    }
    case kFixTimeScaleId:
        // The trigger acts on values above zero and is set back to 0 afterwards. The busy flag
        // keeps a trigger that arrives during the run from starting a second one.
        if (value > 0.0f && !timeFixBusy) {
            timeFixBusy = true;
            FixTimeScale();
            Push(kFixTimeScaleId, 0.0f);
            timeFixBusy = false;
        }
        return;
    case kVectorModeId:
        return SetVectorMode(value);
    case kRandomTriggerId:
        if (value > 0.0f && !randomBusy) {
            randomBusy = true;
            Randomize();
            Push(kRandomTriggerId, 0.0f);
            randomBusy = false;
        }
        return;
    case 144:
        randomIntensity = value;
        return;
    case 145:
        randomGroup = whole;
        return;
    default:
        return;
    }
}

} // namespace mizar::plugins
