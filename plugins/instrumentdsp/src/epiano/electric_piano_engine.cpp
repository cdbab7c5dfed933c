/*
 * Turns the owner's parameters into the per-key tables an electric piano voice plays from, and
 * sends the mixed sound through tone, drive, phaser, tremolo and chorus. Tuning, model and
 * equaliser data are built once and shared by all engines. EnginePrepare creates the voice and
 * effects and runs each rule; later EngineSetParameter reruns the rule a parameter belongs to. The
 * rules read current values back from the owner, so a single change can recompute everything that
 * depends on several parameters.
 */
#include "plugins/instrumentdsp/epiano/electric_piano_engine.h"

#include "plugins/framework/builtin_plugin.h"
#include "plugins/framework/parameter.h"
#include "plugins/framework/pitched_oscillator.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace mizar::plugins {

// The keys at which the six columns of each model curve apply; keys in between get their value
// from FloatArrayLookup.
const float kElectricPianoKeyZones[kPianoZones] = {36, 55, 67, 79, 91, 103};

namespace {

// Deviation from equal temperament in cents, indexed by note. Notes that no loop sets, 0 to 20 and
// 69 to 74, keep the initial 0 and so stay unstretched.
constexpr std::array<float, kPianoTableNotes> MakeStretchCents() {
    std::array<float, kPianoTableNotes> c{};
    for (int32_t k = 21; k <= 35; ++k)
        c[size_t(k)] = float(k - 41); // -20 at 21 .. -6 at 35
    const float tail[] = {-6, -5, -5};
    for (int32_t i = 0; i < 3; ++i)
        c[size_t(36 + i)] = tail[i];
    for (int32_t k = 39; k <= 43; ++k)
        c[size_t(k)] = -4;
    for (int32_t k = 44; k <= 53; ++k)
        c[size_t(k)] = -3;
    c[54] = c[55] = -2.5f;
    for (int32_t k = 56; k <= 62; ++k)
        c[size_t(k)] = -2;
    c[63] = -1.5f;
    for (int32_t k = 64; k <= 68; ++k)
        c[size_t(k)] = -1;
    for (int32_t k = 75; k <= 79; ++k)
        c[size_t(k)] = 1;
    for (int32_t k = 80; k <= 84; ++k)
        c[size_t(k)] = 2;
    for (int32_t k = 85; k <= 87; ++k)
        c[size_t(k)] = 3;
    // These 21 entries cover notes 88 to 108. The count, the loop bound and the start index must
    // agree, or the last notes are lost or the array is overrun.
    const float top[] = {4, 4, 5, 5, 6, 6, 7, 8, 9, 10, 11, 12, 13, 15, 17, 19, 21, 23, 25, 27, 30};
    for (int32_t i = 0; i < 21; ++i)
        c[size_t(88 + i)] = top[i];
    return c;
}
constexpr std::array<float, kPianoTableNotes> kStretchCentsTable = MakeStretchCents();

// Model 0 as voiced; the other models are drawn from it inside each row's range.
constexpr float kModel0[kPianoCurves][kPianoZones] = {{3, 2, 2, 2, 2, 2},
                                                      {0.59f, 0.54f, 0.55f, 0.54f, 0.25f, 0.25f},
                                                      {0.59f, 0.54f, 0.55f, 0.54f, 0.25f, 0.25f},
                                                      {0.13f, 0.15f, 0.15f, 0.16f, 0.18f, 0.16f},
                                                      {1, 1, 1, 1, 1, 1},
                                                      {3000, 2000, 1600, 1500, 500, 200},
                                                      {13, 14.7f, 15, 14.7f, 20.7f, 10.5f},
                                                      {7.007f, 7.007f, 7.007f, 7.007f, 7.007f, 7.007f},
                                                      {2.779f, 2.779f, 2.779f, 2.779f, 2.779f, 2.779f},
                                                      {120, 100, 72, 69, 27, 27},
                                                      {43, 5.7f, 4, 5.7f, 4.3f, 4.9f},
                                                      {0.01f, 0.02f, 0.03f, 0.04f, 0.04f, 0.03f},
                                                      {0, 0.09f, 0.12f, 0.1f, 0.1f, 0.02f},
                                                      {60.26f, 182.26f, 176.26f, 172.26f, 163.26f, 150},
                                                      {7.1f, 1.6f, 1.8f, 1.8f, 1.9f, 1.9f},
                                                      {1.9f, 0.8f, 0.9f, 1.3f, 1.7f, 1.9f},
                                                      {7, 7, 7, 7, 7, 7},
                                                      {0.38f, 0.34f, 0.49f, 0.56f, 0.66f, 0.66f},
                                                      {470, 400, 400, 400, 400, 400},
                                                      {2.2f, 1.3f, 1.7f, 1.4f, 1, 1},
                                                      {1.7f, 1.3f, 1.9f, 1.2f, 2.8f, 3},
                                                      {0.47f, 0.47f, 0.47f, 0.47f, 0.47f, 0.47f},
                                                      {0.58f, 0.58f, 0.58f, 0.58f, 0.58f, 0.58f}};

// The limits of one curve row. MakePianoTables clamps each model to them; model 0 already lies
// inside, so it comes through unchanged.
struct RowRange {
    float low, high;
};
constexpr RowRange kRowRanges[kPianoCurves] = {
    {1, 4},      {0.18f, 0.95f},   {0.18f, 0.95f},   {0.026f, 0.86f}, {0.46f, 1}, {100, 3300},
    {4, 280.1f}, {5.118f, 21.44f}, {1.015f, 5.566f}, {0, 400},        {0, 47},    {0, 1},
    {0, 0.54f},  {28, 350},        {0.1f, 20.5f},    {0, 8.15f},      {0, 8},     {0.074f, 1.9f},
    {190, 1100}, {1, 5},           {0.7f, 4.5f},     {0, 0.9f},       {0, 0.77f}};

// One row per model: the bass and treble band numbers counted from 1, five gains, five
// frequencies, the high-pass order, three widths, the low-pass order, four forms and the volume.
// The high-pass takes no gain, so rows that select it by a first form of 1 name band 2 for the
// bass control.
constexpr float kEqTable[kPianoModels][kPianoEqValues] = {
    {1, 4, -8.5f, -2.5f, -2, 4, 16, 95, 180, 480, 1900, 3200, 2, 0.3f, 0.85f, 1.1f, 3, 0, 0, 1, 0, -17},
    {2, 4, -15, -5, -8.9f, 4.5f, 14, 130, 150, 610, 3100, 5000, 2, 1.5f, 3.4f, 2.5f, 3, 1, 0, 0, 0, -12.5f},
    {2, 4, -16, -2, -13.9f, 5.5f, 10, 120, 150, 510, 4100, 3200, 2, 1.5f, 3.4f, 2.5f, 3, 1, 0, 0, 0, -10.5f},
    {2, 4, -2, -12, -10, 7, 5, 180, 280, 480, 1800, 4000, 2, 1.3f, 1.1f, 2.5f, 3, 0, 1, 1, 0, 4},
    {2, 4, 0.5f, -7.5f, -0.5f, 0, 18, 76, 270, 730, 3700, 3900, 2, 1.5f, 2.5f, 1, 3, 0, 0, 1, 0, -13.8f},
    {2,    4, -6.5f, -3,    4,     3.5f, 10.5f, 150, 300, 870, 7400,
     4900, 2, 0.73f, 0.73f, 0.73f, 3,    0,     0,   0,   0,   -3.6f},
    {1, 3, -9, -0.5f, -10, 8.5f, 12, 56, 410, 1100, 3800, 5000, 3, 0.54f, 2.9f, 1.4f, 3, 0, 0, 1, 0, -16},
    {2, 4, -17, -8, -9.5f, 3.5f, 1, 90, 250, 680, 2300, 7400, 3, 1.9f, 0.85f, 1.1f, 3, 1, 1, 0, 0, 3},
    {2,    5, 0.5f,  0,     -7.5f, -0.5f, 1.5f, 53, 150, 730, 2400,
     7400, 2, 0.46f, 0.83f, 1.1f,  3,     1,    1,  1,   0,   -9.5f},
    {2, 4, -0.5f, -15, 1, 0, 8, 80, 160, 920, 1900, 3700, 2, 1.5f, 1.1f, 5.4f, 3, 1, 0, 1, 0, -9.9f},
    {2, 4, -18, -8, -9.5f, 3.5f, 2, 100, 210, 680, 4300, 7400, 2, 1.9f, 0.85f, 1.1f, 3, 1, 0, 0, 0, -11.9f},
    {2,    4, -7.5f, -7,    -7.5f, 7.5f, 9.5f, 53, 150, 630, 2400,
     7400, 2, 0.46f, 0.83f, 1.1f,  3,    1,    1,  1,   0,   -12.5f},
    {2, 4, 0, 0, 18, 9, 14, 20, 100, 1700, 980, 10000, 3, 1.46f, 0.74f, 0.74f, 3, 0, 0, 1, 0, -28},
    {1, 4, 0, -16, 18, 0, 0, 240, 310, 2000, 2500, 10000, 3, 1.6f, 0.74f, 2.2f, 3, 0, 0, 1, 0, -16},
    {2, 4, 0, 0, 14.5f, 0, 0, 20, 200, 3500, 7500, 10000, 3, 1.2f, 0.74f, 0.74f, 3, 0, 1, 0, 0, -20}};

ElectricPianoTables g_pianoTables;
std::once_flag g_pianoTablesOnce;

// Runs once, under g_pianoTablesOnce. It uses only constants and a fixed seed, so each run of the
// program gets the same models and the same key-to-key variation.
void MakePianoTables() {
    ElectricPianoTables& t = g_pianoTables;
    int32_t x = 14;
    for (int32_t k = 0; k < kPianoTableNotes; ++k) {
        // Cents become a frequency ratio: -20 gives 2^(-20/1200), about 0.9885.
        t.stretchRatio[k] = float(std::pow(2.0, double(kStretchCentsTable[size_t(k)]) / 1200.0));
        t.keyFrequency[k] = float(440.0 * std::pow(2.0, double(k - 69) / 12.0));
        // The multiplication is done unsigned because signed overflow is undefined. The first step
        // gives 14 * 1664525 + 1013904223 = 1037207573, so keyRandom[0] is 0.573.
        x = int32_t(uint32_t(x) * 1664525u + 1013904223u);
        // The remainder is taken before the absolute value, so abs never sees the most negative
        // integer. The results lie between 0 and 0.999.
        t.keyRandom[k] = float(std::abs(x % 1000)) * 0.001f;
    }
    for (int32_t m = 0; m < kPianoModels; ++m)
        for (int32_t r = 0; r < kPianoCurves; ++r)
            for (int32_t j = 0; j < kPianoZones; ++j) {
                const float v0 = kModel0[r][j];
                float v = v0;
                if (m > 0) {
                    // Rows 0 and 16 are turned into integers by ModelRule, so they move in whole
                    // steps. In row 0, model 2 turns the 3 of the first zone into 3 + 2 - 1 = 4;
                    // in row 16, model 3 turns 7 into 4.
                    if (r == 0)
                        v = std::round(v0 + float(m % 3) - 1.0f);
                    else if (r == 16)
                        v = std::round(v0 - float(m % 4));
                    else
                        v = v0 * float(std::exp2(0.6 * std::sin(1.3 * m + 0.7 * r + 0.2 * j)));
                }
                // The sine varies the other rows by a factor between 2^-0.6 and 2^0.6, about 0.66
                // to 1.52, which can leave the permitted range, hence the clamp.
                t.models[m][r][j] = std::clamp(v, kRowRanges[r].low, kRowRanges[r].high);
            }
    for (int32_t m = 0; m < kPianoModels; ++m)
        for (int32_t i = 0; i < kPianoEqValues; ++i)
            t.eq[m][i] = kEqTable[m][i];
}

// The per-sample factor that lowers a level to a tenth in `ms` milliseconds; 0 for 0.
float DecayFactor(float ms, float rate) noexcept {
    if (ms == 0.0f) return 0.0f;
    // 2300 / 1000 is close to ln 10. For 3000 ms at a rate of 48000 the factor is about 0.999984,
    // and 144000 such steps leave a tenth.
    return float(std::exp(-2300.0 / (double(ms) * double(rate))));
}

} // namespace

const std::array<float, kPianoTableNotes> kStretchTuningCents = kStretchCentsTable;

// call_once makes the first caller build the tables while others wait; later calls just return the
// reference.
const ElectricPianoTables& ElectricPianoSharedTables() {
    std::call_once(g_pianoTablesOnce, MakePianoTables);
    return g_pianoTables;
}

ElectricPianoEngine::ElectricPianoEngine(int32_t max_frames) : InstrumentEngine(max_frames) {
    allocationMode = kKeyMapped;
    lowKey = kPianoLowestNote;
    voiceCount = kPianoKeys;
    // Every key until "Voices" sets the limit.
    polyphony = kPianoKeys;
    voicesPerNote = 0;
    for (auto& c : keyCurves)
        c = std::make_unique<FloatArray>(kPianoZones);
    ElectricPianoSharedTables(); // made here, never first on the audio thread
}

// voiceSet points into the object that voice owns, so it is cleared before the members are
// destroyed.
ElectricPianoEngine::~ElectricPianoEngine() {
    voiceSet = nullptr;
}

// The rate and the control period are set first because the voice and the rules depend on them.
// voiceSet is emptied before the old voice is replaced, so that it never points at a destroyed
// object, and is set again once the new parts exist. The result is the tone section's sum alone.
int32_t ElectricPianoEngine::EnginePrepare(int32_t inputs, int32_t outputs, float rate) {
    DspAlgorithmSetSampleRate(*this, rate);
    DspAlgorithmSetControlPeriod(*this, kEngineControlPeriod);
    voiceSet = nullptr;
    voice = std::make_unique<ElectricPianoVoice>(this);
    voice->frontEnd = &frontEnd;
    tone = std::make_unique<ToneSection>();
    drive = std::make_unique<OverdriveStage>();
    phaser = std::make_unique<PhaserKernel>();
    tremolo = std::make_unique<TremoloKernel>();
    chorus = std::make_unique<ModDelayKernel>();
    voiceSet = voice.get();
    inputChannels = inputs;
    outputChannels = outputs;
    voice->PrepareVoices();
    // The effects handle mono or stereo only; EngineEndBlock leaves them out for other output
    // counts.
    const int32_t channels = std::clamp(outputs, 1, 2);
    int32_t answer = tone->Configure(channels, channels);
    drive->DistortionStageConfigure(channels, channels);
    phaser->PhaserKernelConfigure(channels, channels);
    tremolo->TremoloKernelConfigure(channels, channels);
    chorus->ModDelayKernelConfigure(channels, channels, rate);
    for (auto& c : keyCurves)
        for (int32_t j = 0; j < kPianoZones; ++j)
            c->FloatArrayFillFrom(j, kElectricPianoKeyZones[j]);
    // The tables follow the owner's values, or the fallbacks: a key struck before any push
    // sounds the first model at its own pitch.
    TuningRule();
    ModelRule();
    EqRule();
    DriveRule();
    PhaserRule();
    TremoloRule();
    ChorusRule();
    ElectricPianoEngineReset();
    return answer;
}

int32_t ElectricPianoEngine::ElectricPianoEngineReset() noexcept {
    InstrumentEngineReset();
    return ElectricPianoEffectsClear();
}

// The tests let a reset run before EnginePrepare has created the effects.
int32_t ElectricPianoEngine::ElectricPianoEffectsClear() noexcept {
    if (tone) tone->Clear();
    if (drive) drive->DistortionStageReset();
    if (phaser) phaser->PhaserKernelReset();
    if (tremolo) tremolo->TremoloKernelReset();
    if (chorus) chorus->ModDelayKernelClear();
    return 0;
}

// Without an owner or a matching parameter, out is left as it was, so a default placed there by
// the caller stands.
void ElectricPianoEngine::ElectricPianoEngineReadParameter(int32_t id, float& out) const noexcept {
    if (!owner) return;
    if (PluginParameter* p = owner->GetParameter(id)) out = p->GetValue();
}

float ElectricPianoEngine::KeyCurveValue(int32_t r, int32_t key) const noexcept {
    if (r < 0 || r >= kPianoCurves) return 0.0f;
    return keyCurves[size_t(r)]->FloatArrayLookup(float(key));
}

// The value argument is ignored: each case reads the owner's parameters instead, so the owner must
// already hold the new value. Before EnginePrepare there is no voice to update and the call does
// nothing; EnginePrepare then picks up the stored values.
void ElectricPianoEngine::EngineSetParameter(int32_t id, float) noexcept {
    if (!voice) return;
    switch (id) {
    case kPianoModel:
        // The effects are cleared before the tables change, so their old tails do not run on into
        // the new model.
        ElectricPianoEngineReset();
        ModelRule();
        // Goes to EqRule, since each model has its own equaliser row. The 0 is not used as a bass
        // setting.
        EngineSetParameter(kPianoBass, 0.0f);
        break;
    case kPianoDecay:
    case kPianoRelease:
    case kPianoBellVolume:
    case kPianoDamperVolume:
        ModelRule();
        break;
    case kPianoLowerStretch:
    case kPianoUpperStretch:
    case kPianoTune:
    case kPianoWarmth:
        TuningRule();
        break;
    case kPianoStereo:
        voice->stereoWidth = std::clamp(0.01f * Read(kPianoStereo, 100.0f), 0.0f, 1.0f);
        // Here the width is a stored voice setting, and the raised version marks the settings as
        // changed.
        voice->RaiseSettingsVersion();
        break;
    case kPianoVoices:
        // At least one voice stays available, and never more than there are keys.
        polyphony = std::clamp(FloatToIntSaturate(Read(kPianoVoices, 16.0f)), 1, kPianoKeys);
        break;
    case kPianoTreble:
    case kPianoBass:
        EqRule();
        break;
    case kPianoDriveGain:
    case kPianoDriveTone:
        DriveRule();
        break;
    case kPianoPhaserRate:
    case kPianoPhaserColor:
    case kPianoPhaserStereo:
        PhaserRule();
        break;
    case kPianoTremoloRate:
    case kPianoTremoloDepth:
    case kPianoTremoloStereo:
        TremoloRule();
        break;
    case kPianoChorusIntensity:
    case kPianoChorusRate:
        ChorusRule();
        break;
    case kPianoVolume:
        if (owner) {
            // Decibels become a linear factor: -6 gives about 0.501. The factor is stored with the
            // owner, not applied in this engine.
            owner->outputGainA.store(std::pow(10.0f, Read(kPianoVolume, 0.0f) / 20.0f),
                                     std::memory_order_relaxed);
            owner->gainStageActive.store(true, std::memory_order_relaxed);
        }
        break;
    case kPianoBendDown:
        bendRangeDown = Read(kPianoBendDown, 0.0f);
        break;
    case kPianoBendUp:
        bendRangeUp = Read(kPianoBendUp, 0.0f);
        break;
    case kPianoDelayPp:
        voice->exciterValue7 = 0.001f * Read(kPianoDelayPp, 0.0f);
        voice->RaiseSettingsVersion();
        break;
    case kPianoDelayFf:
        voice->exciterValue6 = 0.001f * Read(kPianoDelayFf, 0.0f);
        voice->RaiseSettingsVersion();
        break;
    default:
        break;
    }
}

// Loads the chosen model's curves and evaluates them for each playable key, scaled by the decay,
// release, bell and damper controls. Row 5 is left to TuningRule, and rows 10, 11 and 21 to
// FrequencyTables, which must run afterwards because it uses the new curves.
void ElectricPianoEngine::ModelRule() noexcept {
    const ElectricPianoTables& shared = ElectricPianoSharedTables();
    // A model outside the table would read past it.
    model = std::clamp(FloatToIntSaturate(Read(kPianoModel, 0.0f)), 0, kPianoModels - 1);
    const float release = Read(kPianoRelease, 100.0f);
    const float bell = Read(kPianoBellVolume, 1.0f);
    const float damper = Read(kPianoDamperVolume, 1.0f);
    const float decay = Read(kPianoDecay, 100.0f);
    // The curves must be filled before the key loop, which reads them through KeyCurveValue.
    for (int32_t r = 0; r < kPianoCurves; ++r)
        keyCurves[size_t(r)]->FloatArraySetY(shared.models[model][r]);
    // Percentages become factors, so 100 leaves the model's times as they are.
    const float kd = decay * 0.01f, kr = release * 0.01f;
    // Row 14 is multiplied by bell and row 15 by this quotient, so the product of the two rows
    // does not depend on bell. At bell 0 the division is left out.
    const float q = bell != 0.0f ? damper / bell : damper;
    const float rate = sampleRate;
    auto& t = voice->tables.values;
    for (int32_t k = kPianoLowestNote; k < kPianoLowestNote + kPianoKeys; ++k) {
        auto c = [&](int32_t r) { return KeyCurveValue(r, k); };
        const float u = shared.keyRandom[k];
        // Per-key variation only lowers a value. With a curve value of 0.47, u = 0 gives 0.53 and
        // u near 1 gives almost 1, so a curve value of 0 turns the variation off.
        const float s21 = 1.0f + c(21) * (u - 1.0f);
        const float s22 = 1.0f + c(22) * (u - 1.0f);
        t[0][k] = float(FloatToIntSaturate(c(0)));
        t[1][k] = c(1);
        t[2][k] = c(2);
        t[3][k] = 0.01f * c(3);
        t[4][k] = c(4);
        // The curve gives a time in milliseconds. Model 0 has 3000 at key 36, so a decay of 50
        // percent makes it 1500 before conversion to a per-sample factor.
        t[6][k] = DecayFactor(c(5) * kd, rate);
        t[7][k] = DecayFactor(c(6) * kr, rate);
        t[8][k] = 0.01f * c(5) * kd;
        t[9][k] = 0.01f * c(9);
        t[12][k] = DecayFactor(c(9) * s22, rate);
        t[13][k] = DecayFactor(c(10) * s22, rate);
        t[14][k] = c(11) * s21 * bell;
        t[15][k] = 0.001f * c(12) * q;
        t[16][k] = c(13);
        t[17][k] = c(14);
        t[18][k] = 10000.0f * c(15);
        t[19][k] = float(FloatToIntSaturate(c(16)));
        t[20][k] = c(17);
        t[22][k] = c(19);
        t[23][k] = c(20);
        t[24][k] = 127.0f;
    }
    FrequencyTables();
}

// Recomputes the rows that are multiples of a key's frequency in row 5. It is called after either
// the curves or the tuning change, and raises the settings version for both rules.
void ElectricPianoEngine::FrequencyTables() noexcept {
    auto& t = voice->tables.values;
    for (int32_t k = kPianoLowestNote; k < kPianoLowestNote + kPianoKeys; ++k) {
        const float f5 = t[5][k];
        // With model 0 and key 69 at 440, row 10 becomes 7.007 * 440 = 3083 and row 11 becomes
        // 2.779 times that, about 8568. Row 11 reads row 10, so the order matters.
        t[10][k] = KeyCurveValue(7, k) * f5;
        t[11][k] = KeyCurveValue(8, k) * t[10][k];
        // The constant is 1/440, so the curve value applies as given at 440 Hz and scales with
        // pitch elsewhere: 400 stays 400 at 440 Hz.
        t[21][k] = KeyCurveValue(18, k) * f5 * 0.0022727272f;
    }
    voice->RaiseSettingsVersion();
}

// Fills row 5 with each note's frequency from the master tuning, the stretch and the random
// detuning.
void ElectricPianoEngine::TuningRule() noexcept {
    const ElectricPianoTables& shared = ElectricPianoSharedTables();
    const float tune = Read(kPianoTune, 0.0f);
    const float upper = Read(kPianoUpperStretch, 0.0f);
    const float lower = Read(kPianoLowerStretch, 0.0f);
    const float warmth = Read(kPianoWarmth, 0.0f);
    const double f = std::pow(2.0, double(tune) / 1200.0);
    auto& t5 = voice->tables.values[5];
    for (int32_t k = 0; k < kPianoTableNotes; ++k) {
        const double s = k < 60 ? lower : upper;
        // The stretch control blends between ratio 1 and the full stretch. Note 108 with an upper
        // stretch of 1 is 30 cents sharp: 4186 Hz becomes about 4259 Hz. Notes below 60 follow the
        // lower control.
        const double hz = (s * shared.stretchRatio[k] + (1.0 - s)) * shared.keyFrequency[k] * f;
        // keyRandom is centred around 0 first, so keys go both sharp and flat; a warmth of 1
        // detunes by at most half a percent.
        t5[k] = float(hz * (1.0 + (double(shared.keyRandom[k]) - 0.5) * warmth * 0.01));
    }
    FrequencyTables();
}

// Builds the flat list that ToneSection::SetToneParameters expects from the model's row plus the
// bass and treble controls. It works out the model itself, with the same clamp as ModelRule, so it
// can run alone when only a tone control moves.
void ElectricPianoEngine::EqRule() noexcept {
    const float bass = Read(kPianoBass, 0.0f);
    const float treble = Read(kPianoTreble, 0.0f);
    const int32_t m = std::clamp(FloatToIntSaturate(Read(kPianoModel, 0.0f)), 0, kPianoModels - 1);
    const float* e = ElectricPianoSharedTables().eq[m];
    const int32_t bassBand = FloatToIntSaturate(e[0]), trebleBand = FloatToIntSaturate(e[1]);
    float* v = eqValues;
    // Band numbers count from 1. Model 0 names band 1 for bass, so a bass of 3 raises its gain
    // from -8.5 to -5.5, while treble goes to band 4.
    for (int32_t j = 1; j <= 5; ++j)
        v[j - 1] = e[1 + j] + (j == bassBand ? bass : 0.0f) + (j == trebleBand ? treble : 0.0f);
    for (int32_t i = 0; i < 5; ++i)
        v[5 + i] = e[7 + i];
    for (int32_t i = 0; i < 5; ++i)
        v[10 + i] = e[12 + i];
    // All five bands are enabled, so a flat band is one with gain 0.
    for (int32_t i = 0; i < 5; ++i)
        v[15 + i] = 1.0f;
    for (int32_t i = 0; i < 4; ++i)
        v[20 + i] = e[17 + i];
    v[24] = e[21];
    v[25] = sampleRate;
    if (tone) tone->SetToneParameters(v);
}

void ElectricPianoEngine::DriveRule() noexcept {
    const float g = Read(kPianoDriveGain, 0.0f);
    const float toneHz = Read(kPianoDriveTone, 10000.0f);
    // Takes the level back down as the drive raises it, but less than in proportion: a gain of 20
    // gives -20 / 1.83, about -10.9 dB, and a gain of 0 gives no change.
    driveCompensationDb = -g / (0.0165f * g + 1.5f);
    drive->ProcessorSetEnabled(g > 0.0f);
    drive->DistortionStageSetParams(g, toneHz, driveCompensationDb, sampleRate);
}

void ElectricPianoEngine::PhaserRule() noexcept {
    const float rate = Read(kPianoPhaserRate, 0.0f);
    const float color = Read(kPianoPhaserColor, 0.0f);
    const float stereo = Read(kPianoPhaserStereo, 0.0f);
    // The phaser stays in the chain, so a rate of 0 is handled by setting its mix to 0.
    phaserMix = rate > 0.0f ? 50.0f : 0.0f;
    phaser->PhaserKernelSetParams(rate, 1.0f, 0.0f, 0.8f * color, 550.0f, 5500.0f, 4.0f, 0.0f, stereo,
                                  phaserMix, 0.0f, 1.0f, 0.0f, 20000.0f, 20.0f, sampleRate);
}

void ElectricPianoEngine::TremoloRule() noexcept {
    const float rate = Read(kPianoTremoloRate, 0.0f);
    const float depth = Read(kPianoTremoloDepth, 0.0f);
    const float stereo = Read(kPianoTremoloStereo, 180.0f);
    tremolo->TremoloKernelSetParams(depth, rate, 50.0f, 40.0f, stereo, sampleRate);
}

void ElectricPianoEngine::ChorusRule() noexcept {
    const float intensity = Read(kPianoChorusIntensity, 0.0f);
    const float rate = Read(kPianoChorusRate, 0.7f);
    // The order of the 17 values is fixed by ModDelayKernelSetParams; the rate appears twice, at
    // positions 3 and 14.
    const float p[17] = {0.5f * intensity, 0.0f, 10.0f,  rate,   0.7f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                         180.0f,           0.0f, 100.0f, 100.0f, rate, 0.7f, 0.0f};
    chorus->ModDelayKernelSetParams(p, sampleRate);
}

// Processes the finished mix in place, so the order of the calls is the order of the effects.
// Other than one or two channels, or no tone section yet, leaves the mix as it is.
void ElectricPianoEngine::EngineEndBlock(ChannelBufferRecord* outputs) noexcept {
    if (!tone || !outputs || outputChannels < 1 || outputChannels > 2) return;
    KernelProcessBlockAt(*tone, outputs, outputs, blockPosition);
    if (drive->ProcessorIsEnabled()) KernelProcessBlockAt(*drive, outputs, outputs, blockPosition);
    KernelProcessBlockAt(*phaser, outputs, outputs, blockPosition);
    KernelProcessBlockAt(*tremolo, outputs, outputs, blockPosition);
    KernelProcessBlockAt(*chorus, outputs, outputs, blockPosition);
}

// Replaces all rows at once. A later model or tuning change writes its own rows over them.
void ElectricPianoEngine::SetNoteTables(const PianoNoteTables& tables) noexcept {
    if (!voice) return;
    voice->tables = tables;
    voice->RaiseSettingsVersion();
}

void ElectricPianoEngine::SetStereoWidth(float w) noexcept {
    if (voice) voice->stereoWidth = std::clamp(w, 0.0f, 1.0f);
}

void ElectricPianoEngine::SetExciterValues(float value7, float value6) noexcept {
    if (!voice) return;
    voice->exciterValue7 = value7;
    voice->exciterValue6 = value6;
}

// Returns -1 before EnginePrepare has made the tone section. The next run of EqRule replaces these
// settings.
int32_t ElectricPianoEngine::SetToneParameters(const ToneParameters& p) noexcept {
    return tone ? tone->SetToneParameters(p) : -1;
}

} // namespace mizar::plugins
