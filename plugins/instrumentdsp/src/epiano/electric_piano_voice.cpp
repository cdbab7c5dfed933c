/*
 * Plays an electric piano with one permanent key object per note instead of a pool of shared
 * voices. Starting a note refreshes that key's settings from the per-note tables if its version
 * check fails, then sets the velocity and restarts it; rendering visits just the keys that are
 * sounding. The keys work in the same scratch buffers, so they must render one after another.
 * Detune reaches a key through its settings, while pitch bend goes straight to the whole keyboard.
 */
#include "plugins/instrumentdsp/epiano/electric_piano_voice.h"

#include "plugins/framework/instrument_engine.h"

#include <cmath>
#include <cstring>

namespace mizar::plugins {
namespace {

constexpr int32_t kCentTableSize = 128;
constexpr int32_t kCentTableMiddle = 64;

// e^x by its series; exact in double for the |x| < 0.04 the cent table needs.
constexpr double SeriesExp(double x) {
    double term = 1.0, sum = 1.0;
    for (int k = 1; k < 20; ++k) {
        term *= x / k;
        sum += term;
    }
    return sum;
}

// Computed by the compiler: no instance builds it, so no first construction can race another.
constexpr std::array<float, kCentTableSize> MakeCentTable() {
    std::array<float, kCentTableSize> t{};
    constexpr double kLn2 = 0.6931471805599453;
    // Entry i holds the ratio for i - 64 cents: entry 0 is -64 cents, entry 64 is exactly 1 and
    // entry 127 is +63 cents.
    for (int32_t i = 0; i < kCentTableSize; ++i)
        t[size_t(i)] = float(SeriesExp(double(i - kCentTableMiddle) * kLn2 / 1200.0));
    return t;
}

constexpr std::array<float, kCentTableSize> kPianoCentTable = MakeCentTable();

} // namespace

float PianoCentRatio(int32_t cents) noexcept {
    // The upper bound is exclusive: 63 cents reads entry 127, while 64 cents takes the computed
    // path.
    if (cents >= -kCentTableMiddle && cents < kCentTableSize - kCentTableMiddle)
        return kPianoCentTable[size_t(cents + kCentTableMiddle)];
    // Outside the table (the engine passes detunes of a signed byte) the ratio is computed.
    return float(std::exp2(double(cents) / 1200.0));
}

ElectricPianoVoice::ElectricPianoVoice(InstrumentEngine* e) : InstrumentVoice(e) {
    // At least one frame is allocated, so the keys get pointers to real storage even when
    // maxFrames is zero or negative.
    const size_t frames = size_t(e->maxFrames > 0 ? e->maxFrames : 1);
    for (auto& w : work)
        w = std::make_unique<float[]>(frames);
    for (int32_t k = 0; k < kPianoKeys; ++k) {
        keys[size_t(k)] = std::make_unique<ElectricPianoKey>(e);
        ElectricPianoKey& key = *keys[size_t(k)];
        // Each key is given the same work buffers, so their contents last only until the next key
        // renders.
        for (int32_t b = 0; b < kPianoKeyBuffers; ++b)
            key.SetInput(b, work[b].get());
        key.Prepare();
        key.keyIndex = k;
    }
}

ElectricPianoVoice::~ElectricPianoVoice() = default;

void ElectricPianoVoice::PrepareVoices() {
    tables = PianoNoteTables{};
    stereoWidth = exciterValue7 = exciterValue6 = 0.0f;
    settingsVersion = 0;
}

void ElectricPianoVoice::ResetVoices() noexcept {
    for (auto& k : keys)
        k->Reset();
}

// Gathers column n of the tables into one settings block and hands it over whole. n is a note
// number, not a key index: the caller adds kPianoLowestNote. The detune ratio scales the tine and
// the two partials, while the filter frequencies stay as the tables give them.
void ElectricPianoVoice::ConfigureFromTables(ElectricPianoKey& key, int32_t n, float ratio) noexcept {
    auto at = [&](int32_t table) { return tables.values[table][n]; };
    ElectricPianoKeySettings s;
    s.exciterShape = int32_t(at(kPianoExciterShape));
    // Reads four consecutive table ids from kPianoExciterValue1 on, so those ids must stay
    // adjacent and in order.
    for (int32_t i = 0; i < 4; ++i)
        s.exciterValues[i] = at(kPianoExciterValue1 + i);
    s.tineFrequency = ratio * at(kPianoTineFrequency);
    s.tineStrikeDamping = at(kPianoTineStrikeDamping);
    s.tineReleaseDamping = at(kPianoTineReleaseDamping);
    s.tineRingTime = at(kPianoTineRingTime);
    s.partialRingTime = at(kPianoPartialRingTime);
    s.partial1Frequency = ratio * at(kPianoPartial1Frequency);
    s.partial2Frequency = ratio * at(kPianoPartial2Frequency);
    s.partial1StrikeDamping = s.partial2StrikeDamping = at(kPianoPartialStrikeDamping);
    s.partial1ReleaseDamping = s.partial2ReleaseDamping = at(kPianoPartialReleaseDamping);
    s.partial1Gain = s.partial2Gain = at(kPianoPartialGain);
    s.tineClampBound = at(kPianoTineClampBound);
    s.toneFilterFrequency = at(kPianoToneFilterFrequency);
    s.toneFilterResonance = at(kPianoToneFilterResonance);
    s.toneGain = at(kPianoToneGain);
    s.pickupOffset = at(kPianoPickupOffset);
    s.outputFilterFrequency = at(kPianoOutputFilterFrequency);
    s.outputFilterResonance = at(kPianoOutputFilterResonance);
    s.outputFilterGain = at(kPianoOutputFilterGain);
    s.stereoWidth = stereoWidth;
    s.velocityCurve = int32_t(at(kPianoVelocityCurve));
    s.exciterValue7 = exciterValue7;
    s.exciterValue6 = exciterValue6;
    s.sampleRate = engine->sampleRate;
    key.ConfigureKey(s);
    ++configureCount;
}

void ElectricPianoVoice::StartVoice(int32_t key, float tuning, float velocity, int32_t) noexcept {
    if (key < 0 || key >= kPianoKeys) return;
    // Truncated toward zero, and saturated so a wild float cannot overflow the conversion.
    const float clamped = std::isfinite(tuning) ? std::fmax(-1200.0f, std::fmin(1200.0f, tuning)) : 0.0f;
    // The finite test above is needed because fmin ignores a NaN and would turn it into 1200
    // cents, a whole octave up.
    const int32_t t = int32_t(clamped);
    const float ratio = PianoCentRatio(t);
    if (t != 0) RaiseSettingsVersion();
    ElectricPianoKey& k = *keys[size_t(key)];
    if (!k.CheckVersion(settingsVersion)) ConfigureFromTables(k, key + kPianoLowestNote, ratio);
    k.SetVelocity(velocity);
    k.Restart();
}

void ElectricPianoVoice::ReleaseVoice(int32_t key, float) noexcept {
    if (key < 0 || key >= kPianoKeys) return;
    keys[size_t(key)]->Spare();
}

void ElectricPianoVoice::RenderVoices(int32_t channels, float* const* outputs) noexcept {
    for (auto& k : keys)
        if (k->IsSounding()) k->RenderKey(channels, outputs, 1);
}

// Silent keys are updated too, so a note struck during a bend already has it. Two semitones up
// gives 2^(2/12), about 1.122.
void ElectricPianoVoice::SetBendSemitones(float b) noexcept {
    const float ratio = float(std::exp2(double(b) / 12.0));
    for (auto& k : keys)
        k->SetPitchRatio(ratio);
}

void ElectricPianoVoice::ControlChange(int32_t number, int32_t value) noexcept {
    InstrumentVoice::ControlChange(number, value);
    float v = 0.0f;
    if (TakeChangedController(1, v) && engine)
        engine->SetPluginParameterNormalized(kPianoModulationParameter, v);
}

void ElectricPianoVoice::SetExpression(float v) noexcept {
    if (!frontEnd) return;
    // The value is stored before the flag is raised with release order, so a thread that reads the
    // flag with acquire order and finds it set also sees this value or a newer one.
    frontEnd->expression.store(v, std::memory_order_relaxed);
    frontEnd->expressionChanged.store(true, std::memory_order_release);
}

} // namespace mizar::plugins
