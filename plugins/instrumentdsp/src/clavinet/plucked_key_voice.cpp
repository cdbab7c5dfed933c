/*
 * Plays one plucked string note: smoothers and mappers write control slots, the exciter puts its
 * signal in audio slot 0, and the string turns that into slots 1 and 2. Wire connects these stages
 * through memory handed in by the owner and has to come before processing. StartNote and
 * ReleaseNote steer pitch, exciter and string, while Process or ProcessGroup runs the stages in
 * signal order. SetParameter and ParameterValue map numeric ids to the settings of the stages.
 */
#include "plugins/instrumentdsp/clavinet/plucked_key_voice.h"

#include <algorithm>

namespace mizar::plugins {

// Key numbers at which the per-key curves have their points. The id arithmetic in SetParameter and
// ParameterValue relies on there being ten, so the count cannot change alone.
const float kPluckedKeyTable[kPluckedKeyCount] = {24, 37, 38, 42, 43, 51, 52, 64, 76, 88};

// Four floats for each control block, rounded up, with 16 frames taken when no block length is
// set: 100 frames in blocks of 16 need 7 blocks, so 28 floats.
int32_t KeyVoiceControlSlotFloats(const DspAlgorithm& e) noexcept {
    const int32_t c = e.controlBlock > 0 ? e.controlBlock : 16;
    return (e.maxFrames + c - 1) / c * 4;
}

int32_t KeyVoiceAudioSlotFloats(const DspAlgorithm& e) noexcept {
    return e.maxFrames * 4;
}

PluckedKeyVoice::PluckedKeyVoice(const DspAlgorithm* c, const InstrumentEngine* h) : context(c), head(h) {
    pitchSmoother = std::make_unique<Smoother>(c);
    pressureSmoother = std::make_unique<Smoother>(c);
    pitchMapper = std::make_unique<CurveMapper>(c);
    pressureMapper = std::make_unique<CurveMapper>(c);
    pitchFallCurve = std::make_unique<KeyTrackCurve>(kPluckedKeyTable, kPluckedKeyCount);
    string = std::make_unique<PluckedString>(c, kPluckedKeyTable, kPluckedKeyCount);
    exciter = std::make_unique<PluckExciter>(c, kPluckedKeyTable, kPluckedKeyCount);
}

PluckedKeyVoice::~PluckedKeyVoice() = default;

// Control slots 0 to 2 are filled by the sound engine with damper, bend and channel pressure.
// Slots 3 to 5 and audio slot 0 are scratch space that other voices wired to the same memory
// overwrite, so nothing in them lasts from one voice to the next.
void PluckedKeyVoice::Wire(float* control, float* audio, int32_t channels) {
    control_ = control, audio_ = audio;
    controlFloats_ = KeyVoiceControlSlotFloats(*context);
    audioFloats_ = KeyVoiceAudioSlotFloats(*context);
    DspObject* const list[6] = {pitchSmoother.get(),  pressureSmoother.get(), pitchMapper.get(),
                                pressureMapper.get(), string.get(),           exciter.get()};
    for (int i = 0; i < 6; ++i) {
        components[i] = list[i];
        list[i]->Prepare();
    }
    string->SetControlInput(0, ControlSlot(4));
    string->SetControlInput(1, ControlSlot(0));
    string->SetOutput(0, AudioSlot(1));
    string->SetOutput(1, channels > 1 ? AudioSlot(2) : nullptr);
    string->SetInput(0, AudioSlot(0));
    exciter->SetOutput(0, AudioSlot(0));
    exciter->SetControlInput(1, ControlSlot(2));
    pitchSmoother->SetOutput(0, ControlSlot(5));
    pitchSmoother->SmootherSetTime(100.0f);
    pitchSmoother->SmootherSetExponential(0);
    pitchMapper->SetInput(0, ControlSlot(5));
    pitchMapper->SetOutput(0, ControlSlot(4));
    pitchMapper->SetControlInput(1, ControlSlot(1));
    pitchMapper->CurveMapperSetStart(1.0f);
    pitchMapper->CurveMapperSetCombineMode(1);
    rawPressure = ControlSlot(2), smoothedPressure = ControlSlot(3);
    pressureSmoother->SetInput(0, rawPressure);
    pressureSmoother->SetOutput(0, smoothedPressure);
    pressureSmoother->SmootherSetTime(50.0f);
    // Both mappers write slot 4, so pitchMapper has to run first and leave the note's pitch there
    // for this one to combine with.
    pressureMapper->SetInput(0, rawPressure);
    pressureMapper->SetOutput(0, ControlSlot(4));
    pressureMapper->CurveMapperSetStart(0.0f);
    pressureMapper->CurveMapperSetEnd(0.0f);
    pressureMapper->CurveMapperSetScaling(1);
    pressureMapper->CurveMapperSetCombineMode(3);
}

void PluckedKeyVoice::ResetAll() noexcept {
    for (DspObject* o : components)
        if (o) o->Reset();
    // Puts the voice back on channel pressure, undoing the switch that SetKeyPressure makes.
    DspObjectSetActive(*pressureSmoother, 0);
    pressureMapper->SetInput(0, rawPressure);
}

// Kind 0 starts afresh, kind 1 strikes again but lets a string that still sounds ring on, and kind
// 2 glides the pitch without a new strike. The value in up is the upward pitch range handed to the
// string: with no engine and a pressure range of 1 it is 2 + 1 = 3.
void PluckedKeyVoice::StartNote(float n, float velocity, int32_t kind) noexcept {
    const float up = (head ? head->bendRangeUp : 2.0f) + pressurePitchRange;
    if (kind == 0 || kind == 1) {
        pitchSmoother->SmootherSetTarget(n, true);
        if (kind == 0) pressureSmoother->Reset();
        exciter->StringExciterStrike(velocity, n);
        exciter->StringExciterNoteOn();
        if (kind == 0 || !string->IsSounding()) string->Reset();
        string->SetNote(velocity, n, up, -1.0f);
        string->Restart();
    } else if (kind == 2) {
        // ReleaseNote leaves the smoother time at 100, so each legato note has to set the glide
        // time again.
        pitchSmoother->SmootherSetTime(legatoGlideTime);
        pitchSmoother->SmootherSetTarget(n, false);
    }
    note = n;
}

void PluckedKeyVoice::ReleaseNote(float velocity) noexcept {
    exciter->StringExciterRelease(velocity);
    exciter->StringExciterNoteOff();
    string->SetReleaseVelocity(velocity);
    string->Spare();
    // The pitch falls 12 semitones per unit of y, and a depth above 1 adds (depth - 1)^2 / 16.
    // With a curve value of 0.5 and depth 2, y is 1 + 0.0625, so note 60 heads for 47.25.
    float y = pitchFallCurve->Evaluate(note) * pitchFallDepth;
    if (pitchFallDepth > 1.0f) y += (pitchFallDepth - 1.0f) * (pitchFallDepth - 1.0f) * 0.0625f;
    pitchSmoother->SmootherSetTime(100.0f);
    pitchSmoother->SmootherSetTarget(note - 12.0f * y, false);
}

int32_t PluckedKeyVoice::FadeOut(int32_t blocks) noexcept {
    // 8 blocks become 7 and 3 become 2, while 1 and 2 pass unchanged, so the shortening cannot
    // remove a short fade.
    string->FadeOut(blocks > 2 ? blocks - 1 : blocks);
    return 1;
}

// Moves the voice from the shared channel pressure to a pressure of its own, where it stays for
// later notes too, until ResetAll.
void PluckedKeyVoice::SetKeyPressure(float pressure) noexcept {
    DspObjectSetActive(*pressureSmoother, 1);
    pressureMapper->SetInput(0, smoothedPressure);
    pressureSmoother->SmootherSetTarget(pressure, !string->IsSounding());
}

void PluckedKeyVoice::SetPressurePitchAmount(float amount) noexcept {
    pressureMapper->CurveMapperSetStart(amount);
    // Has to follow the line above, which changes it. StartNote adds this range to the one it
    // gives the string, so a new amount reaches the string with the next strike.
    pressurePitchRange = pressureMapper->low; // the start as the mapper's table maps it
}

// The exciter's operations under the instrument's names: Shape the contact-time factor,
// Shape depth A and B the attack and post-contact times it scales, Pluck level the notch depth
// of the contact, Velocity low and high the soft and hard hardness, Brilliance the noise amount
// with its velocity exponent and key curve, Pluck random the per-key variation of the notch,
// Release click amount, velocity, random, scale and decay the release impulse's settings.
void PluckedKeyVoice::SetParameter(int32_t id, float v) noexcept {
    PluckExciter& x = *exciter;
    PluckedString& s = *string;
    // Ids from 73 on come in families of ten, one id per table key, so the remainder is the curve
    // point. Lower ids do not use key.
    const int32_t key = id >= 73 ? (id - 73) % 10 : 0;
    switch (id) {
    case 7:
        return SetPressurePitchAmount(v);
    case 14:
        return x.SetTimeFactor(v);
    case 15:
        return x.SetNoiseAmount(v);
    case 16:
        return x.StringExciterSetReleaseAmount(v);
    case 17:
        return x.SetReleaseVelocitySensitivity(v);
    case 19:
        return x.SetReleaseVariation(v), x.SetNotchDepthVariation(v);
    case 21:
        return s.SetTensionDepth(v);
    case 22:
        return s.SetFilterDampingExponent(v);
    case 23:
        return s.SetGainDampingExponent(v);
    case 24:
        return s.SetDispersionCountScale(v);
    case 25:
        return s.SetDispersionFrequencyScale(v);
    case 26:
        return s.SetReleaseDampingExponent(v);
    case 27:
        return SetPitchFallDepth(v);
    case 29:
        // Converting NaN or infinity to an integer is undefined, so those select 0. Finite values
        // are truncated first: 2.7 gives 2 and 9 gives 3.
        return s.SetPickupMode(std::isfinite(v) ? std::clamp(int32_t(v), 0, 3) : 0);
    case 32:
        return s.SetPickupPanOffset(v);
    case 33:
        return s.SetPickupKeySpread(v);
    case 34:
    case 35:
    case 36:
    case 37:
        return s.SetPickupPosition(id - 34, v);
    case 57:
        return x.SetAttackTime(v);
    case 58:
        return x.SetPostContactTime(v);
    case 59:
        return x.SetNotchDepthBase(v);
    case 60:
        return x.SetSoftHardness(v);
    case 61:
        return x.SetHardHardness(v);
    case 62:
        return x.SetNoiseVelocityExponent(v);
    case 63:
        return x.SetReleaseLevel(v);
    case 64:
        return x.SetReleaseTimeShaping(v);
    case 65:
        return s.SetDispersionSpread(v);
    case 66:
        return s.SetReleaseFilterExponent(v);
    case 67:
        return s.SetToneLow(v);
    case 68:
        return s.SetToneHigh(v);
    case 69:
    case 70:
        return s.SetCurvePoint(PluckedString::kControlFilter, id - 69, v);
    case 71:
    case 72:
        return s.SetCurvePoint(PluckedString::kControlGain, id - 71, v);
    default:
        break;
    }
    if (id >= 73 && id <= 82) return x.SetStrikeCurveValue(key, v);
    if (id >= 83 && id <= 92) return x.SetNoiseCurveValue(key, v);
    // One curve per ten ids, starting at 93. ParameterValue has its own copy, which must keep the
    // same order or values read back from the wrong curve.
    static constexpr PluckedString::Curve kPerKey[6] = {
        PluckedString::kTension,         PluckedString::kFilterDamping,       PluckedString::kGainDamping,
        PluckedString::kDispersionCount, PluckedString::kDispersionFrequency, PluckedString::kReleaseDamping};
    // Id 117 gives (117 - 93) / 10 = 2, the gain damping curve, and point (117 - 73) % 10 = 4,
    // which belongs to key 43.
    if (id >= 93 && id <= 152) return s.SetCurvePoint(kPerKey[(id - 93) / 10], key, v);
    if (id >= 153 && id <= 162) SetPitchFallPoint(key, v);
}

// Reads ids 57 to 162 back from the stages that hold them, with no copy kept in the voice. Other
// ids give 0, including lower ones that SetParameter accepts.
float PluckedKeyVoice::ParameterValue(int32_t id) const noexcept {
    const PluckExciter& x = *exciter;
    const PluckedString& s = *string;
    switch (id) {
    case 57:
        return x.attackTime;
    case 58:
        return x.postContactTime;
    case 59:
        return x.notchDepthBase;
    case 60:
        return x.softHardness;
    case 61:
        return x.hardHardness;
    case 62:
        return x.noiseVelocityExponent;
    case 63:
        return x.releaseLevel;
    case 64:
        return x.releaseTimeShaping;
    case 65:
        return s.dispersionSpread;
    case 66:
        return s.releaseFilterExponent;
    case 67:
        return s.toneLow;
    case 68:
        return s.toneHigh;
    case 69:
    case 70:
        return s.curves[PluckedString::kControlFilter]->values[id - 69];
    case 71:
    case 72:
        return s.curves[PluckedString::kControlGain]->values[id - 71];
    default:
        break;
    }
    if (id < 73 || id > 162) return 0.0f;
    const int32_t key = (id - 73) % 10;
    if (id <= 82) return x.strikeCurve->values[key];
    if (id <= 92) return x.noiseCurve->values[key];
    static constexpr PluckedString::Curve kPerKey[6] = {
        PluckedString::kTension,         PluckedString::kFilterDamping,       PluckedString::kGainDamping,
        PluckedString::kDispersionCount, PluckedString::kDispersionFrequency, PluckedString::kReleaseDamping};
    if (id <= 152) return s.curves[kPerKey[(id - 93) / 10]]->values[key];
    return pitchFallCurve->values[key];
}

// Each stage reads slots that earlier ones wrote in this same call. Run out of order, a stage
// would pick up values left by the previous block or by another voice.
void PluckedKeyVoice::Process() noexcept {
    pitchSmoother->Process();
    pressureSmoother->Process();
    pitchMapper->Process();
    pressureMapper->Process();
    exciter->Process();
    string->Process();
}

// The first count entries of voices must not be null. The lead voice, entry 0, decides by its
// active flag how each stage runs for the whole group.
void PluckedKeyVoice::ProcessGroup(int32_t lanes, int32_t count, PluckedKeyVoice* const* voices) noexcept {
    lanes = std::clamp(lanes, 1, 4);
    count = std::clamp(count, 1, lanes);
    // Takes a pointer to member, so one body serves every stage type, and finishes a stage for all
    // voices before the next one starts.
    auto run = [&](auto member) {
        DspObject* list[4] = {};
        for (int32_t i = 0; i < count; ++i)
            list[i] = (voices[i]->*member).get();
        if (list[0]->active) return list[0]->ProcessLanes(lanes, count, list);
        // An inactive lead would skip the whole group: the others run lane by lane.
        for (int32_t i = 1; i < count; ++i)
            list[i]->ProcessLanes(lanes, i, nullptr);
    };
    // The same order as in Process, since the stages pass data through the same slots.
    run(&PluckedKeyVoice::pitchSmoother);
    run(&PluckedKeyVoice::pressureSmoother);
    run(&PluckedKeyVoice::pitchMapper);
    run(&PluckedKeyVoice::pressureMapper);
    run(&PluckedKeyVoice::exciter);
    run(&PluckedKeyVoice::string);
}

} // namespace mizar::plugins
