// The tone generator's tuning tables and retune, its settings (registration, wheel character,
// clicks, percussion, sustain, vibrato, rotor) and its reaction to controllers, bend and expression.
#include "plugins/framework/instrument_engine.h"
#include "plugins/framework/pitched_oscillator.h"
#include "plugins/instrumentdsp/organ/organ_tone_generator.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace mizar::plugins {
namespace {

// Each wheel's gear ratio against equal temperament, in cents.
constexpr float kGearCents[kTonewheels] = {
    -17, -16,   -15, -14, -13, -12, -11, -10, -9, -8, -7, -6,    -6,    -5, -5, -4, -4, -4, -4,
    -4,  -3,    -3,  -3,  -3,  -3,  -3,  -3,  -3, -3, -3, -2.5f, -2.5f, -2, -2, -2, -2, -2, -2,
    -2,  -1.5f, -1,  -1,  -1,  -1,  -1,  0,   0,  0,  0,  0,     0,     1,  1,  1,  1,  1,  2,
    2,   2,     2,   2,   3,   3,   3,   4,   4,  5,  5,  6,     6,     7,  8,  9,  10, 11, 12,
    13,  15,    17,  19,  21,  23,  25,  27,  30, 33, 36, 39,    43,    47, 51};

constexpr double kLowestWheelHz = 32.692307;

// The leakage loop each wheel reads, wheel 0 first.
constexpr char kWheelLeakGroups[] =
    "1230523052405243503203215031250321415243021202120123452315241524351325321523124321415243421";
// sizeof counts the terminating zero, so this holds exactly when the string has one digit per
// wheel.
static_assert(sizeof kWheelLeakGroups == kTonewheels + 1);

OrganTuningTables g_tuningTables;
std::once_flag g_tuningOnce;

// Fills the tables that ToneGeneratorRetune reads. A gear error of c cents becomes the ratio 2^(c
// / 1200), so the last wheel's 51 cents give about 1.030. Equal frequencies double every 12
// wheels, from 32.69 Hz at wheel 0 to 65.38 Hz at wheel 12.
void MakeTuningTables() {
    OrganTuningTables& t = g_tuningTables;
    int32_t x = 14;
    for (int32_t i = 0; i < kTonewheels; ++i) {
        t.gearCents[i] = kGearCents[i];
        t.gearRatios[i] = float(std::pow(2.0, double(kGearCents[i]) / 1200.0));
        t.equalFrequencies[i] = float(std::pow(2.0, double(i) / 12.0) * kLowestWheelHz);
        // A fixed linear congruential sequence: the same detune in every run.
        x = int32_t(uint32_t(x) * 1664525u + 1013904223u);
        // x is signed and % keeps its sign, so the detune lies between -0.999 and 0.999 and moves
        // wheels both up and down.
        t.randomDetune[i] = float(x % 1000) * 0.001f;
    }
}

// The first contact slot of each drawbar's other slots: 16' also feeds 0, 8' 4, and so on.
void CopyToSiblingSlots(float* words, int32_t slot, float level) noexcept {
    words[slot] = level;
    // Sibling slots carry the same drawbar over different key rows: slot 15 ends at row 54, 16
    // serves rows 55 to 66 and 17 rows 67 to 78. If one missed the new level, the drawbar would
    // change strength partway up the keyboard. Slots 2 and 5 have no siblings, and a call with a
    // sibling's own number sets just that slot.
    switch (slot) {
    case 1:
        words[0] = level;
        break;
    case 3:
        words[4] = level;
        break;
    case 6:
        words[7] = level;
        break;
    case 8:
        words[9] = level;
        break;
    case 10:
        words[11] = level;
        break;
    case 12:
        words[13] = words[14] = level;
        break;
    case 15:
        words[16] = words[17] = level;
        break;
    default:
        break;
    }
}

// Root of the summed squares over the contact slots, siblings included. Slot 2 alone at 1.0 gives
// 1, whereas slot 15 at 1.0 also fills 16 and 17 and gives about 1.73.
float Loudness(const float* words) noexcept {
    float s = 0.0f;
    for (int32_t i = 0; i < kDrawbarSlots; ++i)
        s += words[i] * words[i];
    return std::sqrt(s);
}

// The fixed controller map onto organ parameters (0 for none); `kSwitch` marks on/off switches.
constexpr int32_t kSwitch = 0x1000;
// Controllers 70 to 78 map to the consecutive ids 12 to 20, so 74 gives 16. The kSwitch bit lies
// above the ids used here and must be masked off before an entry is used as an id.
struct ControllerMap {
    int32_t id[128] = {};
    constexpr ControllerMap() {
        for (int32_t c = 70; c <= 78; ++c)
            id[c] = 12 + (c - 70);
        id[85] = 36 | kSwitch;
        id[86] = 37 | kSwitch;
        id[87] = 38;
        id[92] = 76;
        id[94] = 47 | kSwitch;
        id[95] = 50 | kSwitch;
        id[102] = 52;
        id[103] = 51;
        id[104] = 55;
        id[105] = 56;
        id[106] = 57;
        id[107] = 58;
        id[108] = 60;
        id[109] = 62;
        id[110] = 66;
        id[111] = 67;
        id[112] = 68;
        id[113] = 95;
        id[114] = 96;
        id[115] = 106;
        id[116] = 107;
        id[117] = 108;
        id[118] = 78;
    }
};
constexpr ControllerMap kControllerMap;

constexpr int32_t kParameterMorph = 10;
constexpr int32_t kParameterWahPedal = 64;
constexpr int32_t kParameterRotorSpeed = 76;
constexpr int32_t kParameterReverb = 72;
constexpr int32_t kParameterExpression = 105;

} // namespace

// Wheel levels in tenths: ToneGeneratorSetTonalBalance multiplies them by 0.1, so 50 stands for a
// gain of 5.0 and 10 for 1.0.
const float kOrganTonalLevels[kTonewheels] = {
    50, 60,    51,    51,    58,    54,    58,    48, 45,    49,    57,    52.8f, 13, 14.4f, 12.8f, 13,
    13, 13,    12.8f, 10,    12,    11.2f, 11.2f, 13, 10,    10,    12,    12,    12, 10.4f, 12,    10.4f,
    12, 10.4f, 10,    10.4f, 13.6f, 10,    13.6f, 12, 12,    13.6f, 16.8f, 15.2f, 15, 13.6f, 15,    16,
    13, 17.6f, 17.6f, 20,    20,    20,    20.8f, 18, 22.4f, 16.8f, 20,    24,    25, 22,    25,    24,
    27, 26,    26.5f, 28,    28,    21.6f, 27,    26, 32,    33,    35,    32,    16, 29.6f, 28,    33,
    32, 31,    28,    32,    40,    32,    31,    37, 33,    32,    37};

const OrganTuningTables& OrganToneGeneratorTables() {
    // The first caller builds the tables while others wait; later calls return the finished ones,
    // which nothing here changes again. The generator's constructor makes that first call.
    std::call_once(g_tuningOnce, MakeTuningTables);
    return g_tuningTables;
}

int32_t OrganLeakGroup(int32_t wheel) {
    // The clamp keeps an out-of-range wheel inside the string, and subtracting '0' turns the digit
    // into the loop number: '3' gives 3.
    return kWheelLeakGroups[std::clamp(wheel, 0, kTonewheels - 1)] - '0';
}

// ---- Tuning ----

void OrganToneGenerator::ToneGeneratorRetune() noexcept {
    // Recomputes the frequency of all wheels and the rate of the leakage loops from the stored
    // tuning settings. Since it reads members and takes no arguments, a setter must store its
    // value before calling it.
    const OrganTuningTables& t = OrganToneGeneratorTables();
    const double cents = double(tuneOffsetCents) + double(tuneCents);
    double factor;
    // In brake mode a downward bend is a loss of speed and not an interval: -0.25 gives a factor
    // of 0.75, and -1 or less stops the wheels at 0. Upward bends, and both directions outside
    // brake mode, count in semitones, so 2 gives 2^(200 / 1200), about 1.122.
    if (brakeMode && pitchBend < 0.0f)
        factor = std::pow(2.0, cents / 1200.0) * std::max(0.0, 1.0 + double(pitchBend));
    else
        factor = std::pow(2.0, (100.0 * double(pitchBend) + cents) / 1200.0);
    tuningFactor = float(factor);
    for (auto& l : loops)
        l->SetRate(tuningFactor);
    for (int32_t i = 0; i < kTonewheels; ++i) {
        // Stretch blends between equal temperament at 0 and the full gear ratio at 1. Wheel 90 has
        // a ratio of about 1.030, so an upperStretch of 0.5 gives about 1.015. Wheels 0 to 48 take
        // the lower setting.
        const double s = i <= 48 ? lowerStretch : upperStretch;
        // At a warmth of 1 the fixed random detune shifts a wheel by just under 1 percent at most;
        // at 0 the term is 1 and has no effect.
        const double f = (s * t.gearRatios[i] + (1.0 - s)) * t.equalFrequencies[i] * factor *
                         (1.0 + double(warmth) * t.randomDetune[i] * 0.01);
        wheels[size_t(i)]->SetFrequency(float(f));
    }
}

void OrganToneGenerator::ToneGeneratorSetTune(float cents) noexcept {
    // A retune visits every wheel and raises 2 to a power, so an unchanged value returns early.
    // The stretch, warmth, bend and offset setters do the same.
    if (cents == tuneCents) return;
    tuneCents = cents;
    ToneGeneratorRetune();
}

void OrganToneGenerator::ToneGeneratorSetUpperStretch(float s) noexcept {
    if (s == upperStretch) return;
    upperStretch = s;
    ToneGeneratorRetune();
}

void OrganToneGenerator::ToneGeneratorSetLowerStretch(float s) noexcept {
    if (s == lowerStretch) return;
    lowerStretch = s;
    ToneGeneratorRetune();
}

void OrganToneGenerator::ToneGeneratorSetWarmth(float w) noexcept {
    if (w == warmth) return;
    warmth = w;
    ToneGeneratorRetune();
}

void OrganToneGenerator::ToneGeneratorSetBrakeMode(bool on) noexcept {
    // The stored bend means semitones in one mode and a fraction of speed in the other, so it is
    // cleared instead of being read in the wrong unit. The retune then applies even if the mode
    // has not changed.
    pitchBend = 0.0f;
    brakeMode = on;
    ToneGeneratorRetune();
}

void OrganToneGenerator::ToneGeneratorSetPitchBend(float semitones) noexcept {
    if (semitones == pitchBend) return;
    pitchBend = semitones;
    ToneGeneratorRetune();
}

void OrganToneGenerator::SetTuning(float t) noexcept {
    // StartVoice calls this for every note, so the early return matters most here: notes with the
    // same offset do not pay for a retune.
    if (t == tuneOffsetCents) return;
    tuneOffsetCents = t;
    ToneGeneratorRetune();
}

// ---- Wheel character ----

void OrganToneGenerator::ToneGeneratorSetFilterAge(float factor) noexcept {
    for (auto& w : wheels)
        w->SetFilterRatio(factor);
}

void OrganToneGenerator::ToneGeneratorSetTonalBalance(float amount) noexcept {
    for (int32_t i = 0; i < kTonewheels; ++i)
        wheels[size_t(i)]->SetLevel(1.0f - (1.0f - 0.1f * kOrganTonalLevels[i]) * amount);
}

void OrganToneGenerator::ToneGeneratorSetShape(float shape) noexcept {
    // Starts at wheel 12, so the lowest twelve keep the shape that SetUp took from their wheel
    // records.
    for (int32_t i = 12; i < kTonewheels; ++i)
        wheels[size_t(i)]->SetShape(shape);
}

void OrganToneGenerator::ToneGeneratorSetRandomFm(float amount) noexcept {
    // Without random FM the jitter noise is not needed, so its filter is switched off. An amount
    // of 0.05 reproduces the depth that SetUp applied, as 0.05 * 20 is 1.
    jitterNoiseFilter->active = amount != 0.0f ? 1 : 0;
    for (int32_t i = 0; i < kTonewheels; ++i)
        wheels[size_t(i)]->SetJitter(amount * TonewheelTable(i).jitterDepth * 20.0f);
}

void OrganToneGenerator::ToneGeneratorSetCrosstalk(float amount) noexcept {
    for (auto& w : wheels)
        w->SetCrosstalkLevel(amount);
}

void OrganToneGenerator::ToneGeneratorSetRampRateA(float v) noexcept {
    for (auto& w : wheels)
        w->SetAttackTimeSoft(v);
}

void OrganToneGenerator::ToneGeneratorSetRampRateB(float v) noexcept {
    for (auto& w : wheels)
        w->SetAttackTimeHard(v);
}

// ---- Registration ----

void OrganToneGenerator::ToneGeneratorSetDrawbar(int32_t manual, int32_t slot, float level) noexcept {
    if (manual < 0 || manual > kPedalManual) return;
    if (manual == kPedalManual) {
        // The pedal has two drawbars, addressed as slots 1 and 3; another slot changes neither and
        // just recomputes. The pair is mixed into eight contact levels: with pedal16 = 1 and
        // pedal8 = 0.5 they are 0.5, 1.0, 0.41 and 0.25, each for two neighbouring slots.
        if (slot == 1) pedal16 = level;
        if (slot == 3) pedal8 = level;
        float* p = drawbars.pedalSlotLevels;
        p[0] = p[1] = 0.5f * pedal16;
        p[2] = p[3] = 0.62f * pedal16 + 0.76f * pedal8;
        p[4] = p[5] = 0.03f * pedal16 + 0.76f * pedal8;
        p[6] = p[7] = 0.03f * pedal16 + 0.44f * pedal8;
    } else if (slot >= 0 && slot < kDrawbarSlots) {
        CopyToSiblingSlots(manual == kUpperManual ? drawbars.upperSlotLevels : drawbars.lowerSlotLevels, slot,
                           level);
    }
    // The wheels share these levels by pointer and get no notice of a write, so their bus for this
    // manual has to be marked after a change.
    for (auto& w : wheels)
        w->MarkBusDirty(manual);
    // Click levels are products of the registration's loudness and the click amounts, so they are
    // worked out again here. A click therefore grows with the drawbars and vanishes when they are
    // all at 0.
    if (manual == kUpperManual) {
        upperLoudness = Loudness(drawbars.upperSlotLevels);
        clicks[kUpperClick]->SetAttackLevel(upperLoudness * clickOn);
        clicks[kUpperClick]->SetReleaseLevel(clickOff * upperLoudness);
    } else if (manual == kLowerManual) {
        lowerLoudness = Loudness(drawbars.lowerSlotLevels);
        clicks[kLowerClick]->SetAttackLevel(lowerLoudness * clickOn);
        clicks[kLowerClick]->SetReleaseLevel(clickOff * lowerLoudness);
    } else {
        const float p = std::max(pedal16, pedal8);
        clicks[kPedalClick]->SetAttackLevel(clickOn * pedalClick * p);
        clicks[kPedalClick]->SetReleaseLevel(clickOff * pedalClick * p);
    }
}

void OrganToneGenerator::ToneGeneratorSetDrawbarLeak(float level, float threshold) noexcept {
    float* manuals[2] = {drawbars.upperSlotLevels, drawbars.lowerSlotLevels};
    for (int32_t m = 0; m < 2; ++m) {
        // Raises slots that are nearly closed to a residual level: with a threshold of 0.01 and a
        // level of 0.003, a slot at 0 becomes 0.003 and one at 0.5 stays. Wheels are marked just
        // when a value really changed, so repeating the call costs little. m serves as the bus
        // number too, so the order of the two arrays matters.
        bool changed = false;
        for (int32_t s = 0; s < kDrawbarSlots; ++s)
            if (manuals[m][s] < threshold && manuals[m][s] != level) {
                manuals[m][s] = level;
                changed = true;
            }
        if (changed)
            for (auto& w : wheels)
                w->MarkBusDirty(m);
    }
}

void OrganToneGenerator::ToneGeneratorCancelManual(int32_t manual) noexcept {
    if (manual < 0 || manual > kPedalManual) return;
    manualCancelled[manual] = true;
    // The lock keeps TriggerPercussion from switching this manual to the shared release until
    // ToneGeneratorResumeManual lifts it. The defer flag sits in the shared drawbar state, where
    // the wheels can see it.
    sharedReleaseLock[manual] = true;
    (manual == kUpperManual   ? drawbars.deferUpper
     : manual == kLowerManual ? drawbars.deferLower
                              : drawbars.deferPedal) = 1;
}

void OrganToneGenerator::ToneGeneratorResumeManual(int32_t manual) noexcept {
    if (manual < 0 || manual > kPedalManual) return;
    manualCancelled[manual] = false;
    sharedReleaseLock[manual] = false;
    (manual == kUpperManual   ? drawbars.deferUpper
     : manual == kLowerManual ? drawbars.deferLower
                              : drawbars.deferPedal) = 0;
    // Marked after the defer flag is cleared, so that the wheels take up the manual's levels again
    // with the flag already down.
    for (auto& w : wheels)
        w->MarkBusDirty(manual);
}

void OrganToneGenerator::ToneGeneratorSetPercussionHarmonic(float v) noexcept {
    for (auto& w : wheels)
        w->SetPercussionHarmonic(v == 0.0f ? 5 : 6);
}

// ---- Key click ----

void OrganToneGenerator::ToneGeneratorSetClickOn(float amount) noexcept {
    // The factor is stored already scaled, so an amount of 0.2 gives clickOn = 1. The click levels
    // combine it with loudness, percussion or pedal settings, which is why setters of those values
    // also refresh the clicks.
    clickOn = 5.0f * amount;
    clicks[kUpperClick]->SetAttackLevel(clickOn * upperLoudness);
    clicks[kLowerClick]->SetAttackLevel(clickOn * lowerLoudness);
    clicks[kPercussionClick]->SetAttackLevel(percussionLevel * clickOn * 0.25f);
    clicks[kPedalClick]->SetAttackLevel(pedalClick * clickOn * std::max(pedal16, pedal8));
}

void OrganToneGenerator::ToneGeneratorSetClickOff(float amount) noexcept {
    clickOff = 10.0f * amount;
    clicks[kUpperClick]->SetReleaseLevel(clickOff * upperLoudness);
    clicks[kLowerClick]->SetReleaseLevel(clickOff * lowerLoudness);
    clicks[kPercussionClick]->SetReleaseLevel(percussionLevel * clickOff * 0.25f);
    clicks[kPedalClick]->SetReleaseLevel(pedalClick * clickOff * std::max(pedal16, pedal8));
}

void OrganToneGenerator::ToneGeneratorSetPedalClick(float amount) noexcept {
    pedalClick = amount;
    const float p = std::max(pedal16, pedal8);
    clicks[kPedalClick]->SetAttackLevel(p * clickOn * amount);
    clicks[kPedalClick]->SetReleaseLevel(p * clickOff * amount);
}

// The click is longest at velocity 0 and shortest at full velocity.
void OrganToneGenerator::ToneGeneratorSetClickMin(float ms) noexcept {
    const float n = engine->sampleRate * ms * 0.001f;
    // Sets the length at full velocity and hands back the length at velocity 0 unchanged, because
    // SetLengths takes both ends; the next setter does the reverse. The lengths are in samples: 5
    // ms at 48000 Hz is 240.
    for (auto& c : clicks)
        c->SetLengths(c->lengthAtVelocity0, n);
}

void OrganToneGenerator::ToneGeneratorSetClickMax(float ms) noexcept {
    const float n = engine->sampleRate * ms * 0.001f;
    for (auto& c : clicks)
        c->SetLengths(n, c->lengthAtVelocity1);
}

void OrganToneGenerator::ToneGeneratorSetVelocityToClick(float amount) noexcept {
    for (auto& c : clicks)
        c->SetVelocitySensitivity(amount);
}

void OrganToneGenerator::ToneGeneratorSetClickColor(float hz) noexcept {
    // The filter takes frequency and resonance in one call, so both are stored, and changing one
    // sends the other's last value along.
    clickColor = hz;
    clickNoiseFilter->StateVariableFilterSet(hz, 1.0f, clickResonance, 3);
}

void OrganToneGenerator::ToneGeneratorSetClickQ(float resonance) noexcept {
    clickResonance = resonance;
    clickNoiseFilter->StateVariableFilterSet(clickColor, 1.0f, resonance, 3);
}

// ---- Percussion ----

void OrganToneGenerator::ToneGeneratorSetPercussion(bool on) noexcept {
    percussionOn = on;
    // Switching off also ends the running envelope, so switching back on does not resume an old
    // note. The upper manual goes back to its plain gain, whereas with percussion on it is scaled
    // by upperLevel: 0.7 gives about 0.157 in place of 0.2238.
    if (!on) percussionStage1 = 0.0f;
    upperEq->FilterSetValueAndUpdate(on ? upperLevel * 0.2238f : 0.2238f);
}

void OrganToneGenerator::ToneGeneratorSetUpperLevel(float amplitude) noexcept {
    // Stored even while percussion is off, so that ToneGeneratorSetPercussion finds the right
    // value when it is switched on.
    upperLevel = amplitude;
    if (percussionOn) upperEq->FilterSetValueAndUpdate(amplitude * 0.2238f);
}

void OrganToneGenerator::ToneGeneratorSetPercussionTime(float ms) noexcept {
    // From 1000 ms up the percussion does not decay: the step is 0 and stage 1 is set to its
    // level, as a trigger will not write it in that state. At 0 or below it reaches the floor in
    // one sample. In between, the distance to the floor shrinks to about a tenth in the given
    // time.
    if (ms >= 1000.0f) {
        percussionDecay = 0.0f;
        percussionStage1 = percussionLevel;
    } else if (ms <= 0.0f) {
        percussionDecay = 1.0f;
    } else {
        percussionDecay = float(1.0 - std::exp(-2300.0 / (double(engine->sampleRate) * double(ms))));
    }
}

void OrganToneGenerator::ToneGeneratorSetPercussionVolume(float volume) noexcept {
    percussionLevel = volume;
    if (percussionDecay == 0.0f) percussionStage1 = volume;
    clicks[kPercussionClick]->SetAttackLevel(volume * clickOn * 0.5f);
}

// ---- Sustain ----

void OrganToneGenerator::ToneGeneratorSetSustain(int32_t manual, float ms) noexcept {
    if (manual < 0 || manual > kPedalManual) return;
    // c is the share lost per sample, and the wheels get its complement as release factor. At 0 ms
    // or less the factor is 0 and the release is immediate; otherwise the level falls to about a
    // tenth in ms milliseconds.
    const float c =
        ms <= 0.0f ? 1.0f : float(1.0 - std::exp(-2300.0 / (double(engine->sampleRate) * double(ms))));
    sustainCoefficients[manual] = c;
    for (auto& w : wheels)
        w->SetReleaseFactor(manual, 1.0f - c);
}

void OrganToneGenerator::ToneGeneratorSetSustainMode(float v) noexcept {
    for (bool& s : sharedReleaseSwitch)
        s = v != 0.0f;
}

// ---- Rotor ----

void OrganToneGenerator::ToneGeneratorSetRotorSpeed(float mode) noexcept {
    // Remembered as the player's basic speed, to which ControlChange returns after a controller
    // has temporarily chosen another.
    rotorSpeedMode = float(FloatToIntSaturate(mode));
    rotary->RotorCabinetSetSpeedMode(mode);
}

void OrganToneGenerator::ToneGeneratorSetSpeedControl(float v) noexcept {
    struct Row {
        int32_t controller, mode;
        bool sustain;
    };
    constexpr Row kRows[8] = {{kOrganNoController, 0, false},
                              {1, 0, false},
                              {kControllerChannelPressure, 1, false},
                              {64, 1, true},
                              {64, 2, true},
                              {1, 1, false},
                              {1, 2, false},
                              {kControllerChannelPressure, 2, false}};
    const int32_t i = FloatToIntSaturate(v);
    // Entries outside 1 to 7 fall back to row 0, which has no controller. Rows 3 and 4 use the
    // sustain pedal, and the engine is told so through passSustain.
    const Row& r = kRows[i >= 1 && i <= 7 ? i : 0];
    speedControlController = r.controller;
    speedControlMode = r.mode;
    sustainPedalForRotor = r.sustain;
    if (engine) engine->passSustain = r.sustain;
}

// ---- Controllers ----

void OrganToneGenerator::ToneGeneratorExpressionController(float v) noexcept {
    if (engine) engine->SetPluginParameterNormalized(kParameterExpression, v);
}

void OrganToneGenerator::ControlChange(int32_t number, int32_t value) noexcept {
    // The base class sees the message first. The two handled counters are updated even for a
    // number that the range test then turns away.
    InstrumentVoice::ControlChange(number, value);
    ++handledControllers;
    lastHandledController = number;
    if (!engine || number < 0 || number >= kControllerSlots) return;
    float v = 0.0f;
    if (controllerFor64 != kOrganNoController && TakeChangedController(controllerFor64, v))
        engine->SetPluginParameterNormalized(kParameterWahPedal, v);
    if (controllerFor10 != kOrganNoController && TakeChangedController(controllerFor10, v))
        engine->SetPluginParameterNormalized(kParameterMorph, v);
    if (speedControlController != kOrganNoController && TakeChangedController(speedControlController, v)) {
        const float m = rotorSpeedMode;
        if (speedControlMode == 0) {
            // Mode 0 follows the controller over speeds 0 to 2 with a dead band of half a step
            // around the current one. From speed 0, v = 0.2 gives 0.4 and changes nothing, while v
            // = 0.6 gives 1.2 and does.
            const float t = 2.0f * v;
            if (std::fabs(t - m) > 0.5f) {
                rotorSpeedMode = float(FloatToIntSaturate(t + 0.5f));
                rotary->RotorCabinetSetSpeedMode(rotorSpeedMode);
            }
        } else if (speedControlMode == 1) {
            // Mode 1 toggles on a press. The latch adds hysteresis: from 0 the value must exceed
            // 0.51 to toggle, then fall below 0.49 before it can toggle again, so jitter around
            // the middle does nothing. The toggle goes between speed 2 and the basic speed, or 0
            // if the basic speed is itself 2.
            const float d = v - speedToggleLatch;
            if (d > 0.51f) {
                speedToggleLatch = 1.0f;
                const float back = FloatToIntSaturate(m) == 2 ? 0.0f : m;
                rotary->RotorCabinetSetSpeedMode(rotary->speedMode == 2 ? back : 2.0f);
            } else if (d < -0.51f) {
                speedToggleLatch = 0.0f;
            }
        } else {
            // Mode 2 is momentary: the other speed holds while the value is at least 0.5, and the
            // basic speed returns below that. rotorSpeedMode is not changed, or the way back would
            // be lost.
            const float other = m == 2.0f ? 0.0f : 2.0f;
            rotary->RotorCabinetSetSpeedMode(v >= 0.5f ? other : m);
        }
    }

    // MIDI controllers 32 to 63 carry the fine part of 0 to 31, so the value is read under the
    // coarse number: 33 reads controller 1.
    v = ControllerValue(number >= 32 && number < 64 ? number - 32 : number);
    const float w = 1.0f - v;
    if (number >= 70 && number <= 118) {
        const int32_t entry = kControllerMap.id[number];
        if (entry != 0) {
            const int32_t id = entry & ~kSwitch;
            // Switches become exactly 0 or 1. Controllers 70 to 78 are inverted, so a value of 0
            // pulls the drawbar fully out, and the rest pass unchanged.
            const float x = (entry & kSwitch) ? (v > 0.5f ? 1.0f : 0.0f) : (number <= 78 ? w : v);
            engine->SetPluginParameterNormalized(id, x);
            return;
        }
    }
    if (number < 80 || number > 82) return;
    if (midiMode == 1) {
        // One controller carries both drawbar and position, as 9 groups of 9 steps. Value 40 gives
        // k = 4 and r = 4, so 80 sets parameter 16 to 0.5. The cap at 80 keeps k at 8 or below;
        // higher values act like 80, which is the last drawbar at 0.
        const int32_t q = std::min(FloatToIntSaturate(v * 127.0f + 0.5f), 80);
        const int32_t k = q / 9, r = q % 9;
        const float x = 1.0f - 0.125f * float(r);
        if (number == 80) engine->SetPluginParameterNormalized(12 + k, x);
        if (number == 81) engine->SetPluginParameterNormalized(22 + k, x);
        // The pedal has two drawbars: groups beyond them address nothing.
        if (number == 82 && k < 2) engine->SetPluginParameterNormalized(32 + k, x);
    } else if (midiMode == 0) {
        if (number == 80) engine->SetPluginParameterNormalized(kParameterRotorSpeed, v);
        // Controller 81 works as an on/off for the rotor beside 80: at 0 it sends the middle
        // position 0.5, otherwise it restores the speed that controller 80 last chose.
        if (number == 81)
            engine->SetPluginParameterNormalized(kParameterRotorSpeed,
                                                 v == 0.0f ? 0.5f : ControllerValue(80));
        if (number == 82) engine->SetPluginParameterNormalized(kParameterReverb, v);
    }
}

} // namespace mizar::plugins
