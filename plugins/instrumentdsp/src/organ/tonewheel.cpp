/*
 * Synthesises one organ wheel as a triangle wave bent into a near-sine by a polynomial, then mixes
 * it onto the organ's buses under per-bus envelopes. Contact changes and drawbar levels become bus
 * targets and attack times, and the block code ramps the envelopes towards those targets. In each
 * piece an oscillator method must fill the signal buffer first, because Process adds crosstalk and
 * leakage to that buffer and filters it in place before the buses read it. The scalar and
 * four-wide forms share the same phase, direction and envelope state, so either may render the
 * next piece.
 */
#include "plugins/instrumentdsp/organ/tonewheel.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mizar::plugins {
namespace {

constexpr float kPi = 3.14159265358979f;
// An envelope falling below this, 140 dB under full scale, is set to exactly zero and counts as
// silent, which lets the wheel go inactive.
constexpr float kSilentEnvelope = 1.0e-7f;
constexpr int32_t kFirstRingWheel = 48; // wheels from here on are band-pass coloured

// Port numbers understood by SetOutput. The bus ports start at 0 and are tested first, so the bus
// count must not grow past kLeakPortFirst or it would hide these.
constexpr int32_t kJitterPort = 15;
constexpr int32_t kSignalPortA = 16;
constexpr int32_t kSignalPortB = 17;
constexpr int32_t kLeakPortFirst = 8;
constexpr int32_t kLeakPortLast = 13;

struct Run {
    int32_t first, last;
    float shape, leak, crosstalk, jitter, resonance;
    int32_t firstSlot, lastSlot;
};

// The wheel table as runs of equal rows.
constexpr Run kRuns[] = {
    {0, 7, -0.5f, 0.01f, 0.08f, 0.001f, 0.5f, 0, 3},   {8, 8, -0.4f, 0.01f, 0.08f, 0.001f, 0.5f, 0, 3},
    {9, 9, -0.3f, 0.01f, 0.08f, 0.001f, 0.5f, 0, 3},   {10, 10, -0.2f, 0.01f, 0.08f, 0.001f, 0.5f, 0, 3},
    {11, 11, -0.1f, 0.01f, 0.08f, 0.001f, 0.5f, 0, 3}, {12, 18, 0.0f, 0.01f, 0.08f, 0.001f, 0.5f, 0, 5},
    {19, 23, 0.0f, 0.01f, 0.08f, 0.001f, 0.5f, 0, 6},  {24, 24, 0.0f, 0.01f, 0.08f, 0.001f, 0.5f, 1, 8},
    {25, 27, 0.0f, 0.02f, 0.08f, 0.001f, 0.5f, 1, 8},  {28, 30, 0.0f, 0.02f, 0.08f, 0.001f, 0.5f, 1, 10},
    {31, 35, 0.0f, 0.02f, 0.01f, 0.001f, 0.5f, 1, 12}, {36, 40, 0.0f, 0.02f, 0.0f, 0.001f, 0.5f, 1, 15},
    {41, 47, 0.0f, 0.02f, 0.02f, 0.001f, 0.5f, 1, 15}, {48, 48, 0.0f, 0.2f, 0.9f, 0.0f, 6, 1, 15},
    {49, 49, 0.0f, 0.3f, 0.5f, 0.0f, 7, 1, 15},        {50, 50, 0.0f, 0.3f, 0.01f, 0.0f, 9, 1, 15},
    {51, 51, 0.0f, 0.3f, 0.9f, 0.001f, 6, 1, 15},      {52, 52, 0.0f, 0.3f, 0.8f, 0.001f, 8, 1, 15},
    {53, 53, 0.0f, 0.3f, 0.5f, 0.001f, 9, 1, 15},      {54, 54, 0.0f, 0.3f, 0.01f, 0.001f, 8, 1, 15},
    {55, 55, 0.0f, 0.3f, 0.01f, 0.001f, 8, 1, 15},     {56, 56, 0.0f, 0.3f, 0.8f, 0.001f, 6, 1, 15},
    {57, 57, 0.0f, 0.3f, 0.78f, 0.001f, 7, 1, 15},     {58, 58, 0.0f, 0.3f, 1.2f, 0.001f, 6, 1, 15},
    {59, 59, 0.0f, 0.3f, 0.5f, 0.001f, 6, 1, 15},      {60, 60, 0.0f, 0.3f, 0.01f, 0.001f, 9, 1, 15},
    {61, 61, 0.0f, 0.3f, 0.01f, 0.001f, 6, 1, 15},     {62, 62, 0.0f, 0.3f, 0.1f, 0.001f, 8, 1, 15},
    {63, 63, 0.0f, 0.3f, 0.1f, 0.001f, 7, 1, 15},      {64, 64, 0.0f, 0.3f, 0.2f, 0.001f, 9, 1, 15},
    {65, 65, 0.0f, 0.3f, 0.1f, 0.001f, 6, 1, 15},      {66, 66, 0.0f, 0.3f, 0.01f, 0.002f, 7, 1, 15},
    {67, 67, 0.0f, 0.3f, 0.5f, 0.001f, 9, 1, 15},      {68, 68, 0.0f, 0.3f, 1.3f, 0.001f, 6, 1, 15},
    {69, 69, 0.0f, 0.3f, 0.1f, 0.003f, 7, 1, 15},      {70, 70, 0.0f, 0.3f, 0.15f, 0.005f, 8, 1, 15},
    {71, 71, 0.0f, 0.3f, 0.1f, 0.001f, 6, 1, 15},      {72, 72, 0.0f, 0.3f, 0.3f, 0.003f, 9, 1, 15},
    {73, 73, 0.0f, 0.3f, 1.3f, 0.0021f, 7, 2, 15},     {74, 74, 0.0f, 0.3f, 0.0f, 0.001f, 8, 2, 15},
    {75, 75, 0.0f, 0.3f, 0.0f, 0.002f, 9, 2, 15},      {76, 76, 0.0f, 0.3f, 0.1f, 0.002f, 7, 2, 15},
    {77, 77, 0.0f, 0.25f, 0.01f, 0.0025f, 7, 2, 15},   {78, 78, 0.0f, 0.25f, 0.1f, 0.0015f, 6, 2, 15},
    {79, 79, 0.0f, 0.25f, 1.2f, 0.002f, 6, 2, 17},     {80, 80, 0.0f, 0.25f, 0.2f, 0.003f, 8, 2, 17},
    {81, 81, 0.0f, 0.25f, 0.0f, 0.002f, 7, 2, 17},     {82, 82, 0.0f, 0.25f, 1.3f, 0.0015f, 8, 2, 17},
    {83, 83, 0.0f, 0.25f, 0.0f, 0.001f, 6, 2, 17},     {84, 84, 0.0f, 0.25f, 0.0f, 0.002f, 6, 2, 17},
    {85, 85, 0.0f, 0.25f, 0.2f, 0.005f, 9, 2, 17},     {86, 86, 0.0f, 0.25f, 0.0f, 0.0023f, 8, 2, 17},
    {87, 87, 0.0f, 0.25f, 1.3f, 0.002f, 7, 2, 17},     {88, 88, 0.0f, 0.25f, 2.18f, 0.0016f, 7, 2, 17},
    {89, 89, 0.0f, 0.25f, 1.18f, 0.002f, 6, 2, 17},    {90, 90, 0.0f, 0.25f, 1.18f, 0.004f, 6, 2, 17},
};

// Pairs wheels in both directions: 0 gives 48 and 48 gives 0, 41 gives 84 and 84 gives 41. Wheels
// 36 to 40 have no partner and give -1, so a user of the result must test for that before
// indexing.
constexpr int32_t PartnerOf(int32_t i) {
    if (i >= 0 && i <= 35) return i + 48;
    if (i >= 48 && i <= 83) return i - 48;
    if (i >= 41 && i <= 47) return i + 43;
    if (i >= 84 && i <= 90) return i - 43;
    return -1;
}

// Expands the runs into one row per wheel at compile time. A run reaching past the last row fails
// to compile, while a wheel that no run covers would silently stay all zero.
struct Table {
    TonewheelRecord rows[kTonewheels];
    constexpr Table() : rows{} {
        for (const Run& r : kRuns)
            for (int32_t i = r.first; i <= r.last; ++i)
                rows[i] = {r.shape,     r.leak,       r.crosstalk, r.jitter,
                           r.resonance, PartnerOf(i), r.firstSlot, r.lastSlot};
    }
};
constexpr Table kTable;

// Shared read-only fallback for wheels built without a drawbar state. A state that is passed in is
// only borrowed, so it must outlive the wheel.
const DrawbarState kDefaultDrawbars{};

// Odd polynomial for p in -0.5..0.5. With the coefficients from SetShape it reaches exactly 1 at p
// = 0.5 with zero slope, so the triangle's corners turn into smooth peaks.
inline float Shape(float p, float c0, float c1, float c2) noexcept {
    const float q = p * p;
    return p * (c0 + c1 * q + c2 * q * q);
}

} // namespace

const TonewheelRecord& TonewheelTable(int32_t index) {
    return kTable.rows[std::clamp(index, 0, kTonewheels - 1)];
}

Tonewheel::Tonewheel(const DspAlgorithm* e, int32_t i, const DrawbarState* d)
    : DspObject(e), jitterInput(DspZeroBuffer()), signal(DspScratchBuffer()), leakSource(DspZeroBuffer()),
      filter(std::make_unique<StateVariableFilter>(e)), drawbars(d ? d : &kDefaultDrawbars), index(i) {
    // Every bus starts on the scratch buffer, so the ramps can write without a null test before
    // anything is connected.
    for (float*& b : busOutputs)
        b = DspScratchBuffer();
    // Input and output are the same buffer, which is why the filter call in ProcessWith changes
    // the signal in place.
    filter->SetInput(0, signal);
    filter->SetOutput(0, signal);
    Reset();
}

Tonewheel::~Tonewheel() = default;

float* Tonewheel::SetOutput(int32_t port, float* buffer) {
    if (port >= 0 && port < kOrganBuses) return busOutputs[port] = buffer ? buffer : DspScratchBuffer();
    // Read ports: an unconnected one reads zeros, never the scratch buffer's leftovers.
    if (port == kJitterPort) return const_cast<float*>(jitterInput = buffer ? buffer : DspZeroBuffer());
    if (port >= kLeakPortFirst && port <= kLeakPortLast)
        return const_cast<float*>(leakSource = buffer ? buffer : DspZeroBuffer());
    // The filter keeps its own pointers to the signal buffer, so both must be moved whenever the
    // buffer changes; otherwise it would go on filtering the old one.
    if (port == kSignalPortA || port == kSignalPortB) {
        signal = buffer ? buffer : DspScratchBuffer();
        filter->SetInput(0, signal);
        filter->SetOutput(0, signal);
        return signal;
    }
    return buffer;
}

void Tonewheel::Prepare() {
    SetShape(0.0f);
    filter->Prepare();
    if (index >= kFirstRingWheel)
        filter->StateVariableFilterSet(1000.0f, 1.0f, 6.0f, 7);
    else
        filter->StateVariableFilterSet(1000.0f, 1.0f, 0.5f, 3);
}

// Returns the wheel to silence at phase 0, rising. Tuning, level, slot range, crosstalkBase and
// the dirty flags survive. Since active is cleared, Process does nothing until it is set again.
void Tonewheel::Reset() noexcept {
    std::memset(contacts, 0, sizeof contacts);
    // Clears a full maxFrames, so a connected signal buffer must be at least that long. The max()
    // keeps a negative count from turning into a huge size.
    std::memset(signal, 0, sizeof(float) * size_t(std::max(engine->maxFrames, 0)));
    direction = 1.0f;
    keyCount = 0.0f;
    phase = 0.0f;
    // The sign of travel is held in direction alone; the stored increment has to stay non-negative
    // for the reflection test to work.
    baseIncrement = std::fabs(baseIncrement);
    crosstalkEnvelope = 0.0f;
    for (float& v : busEnvelopes)
        v = 0.0f;
    crosstalkTarget = 0.0f;
    for (float& v : busTargets)
        v = 0.0f;
    velocity = 0.0f;
    crosstalkAttack = 0.0f;
    for (float& v : busAttack)
        v = 0.0f;
    active = 0;
    keepRunning = 0;
}

// The three coefficients are tied together so that the peak stays at 1 with zero slope for any p;
// only the slope through zero, c0, changes. For p = 0, c0 is pi and the curve is close to a sine.
// At 0.5 the sum is 0.5 x (c0 + 2 x (2.5 - c0) + (c0 - 3)) = 1.
void Tonewheel::SetShape(float p) noexcept {
    c0 = 4.0f * p + kPi;
    c1 = (2.5f - c0) * 8.0f;
    c2 = (c0 - 3.0f) * 16.0f;
}

void Tonewheel::SetCouplingGains(float crosstalk, float leak) noexcept {
    crosstalkAmount = crosstalk;
    leakGain = leak;
}

// Multiplies by the amount and level held at this moment, so SetCouplingGains and the level must
// be set first. crosstalkBase keeps the result so that UpdateRampSettings can restore it after the
// target has been zeroed.
void Tonewheel::SetCrosstalkLevel(float x) noexcept {
    crosstalkAttack = 0.1f;
    crosstalkBase = crosstalkTarget = crosstalkAmount * level * x;
}

void Tonewheel::SetFrequency(float f) noexcept {
    frequency = f;
    // One cycle carries the triangle from -0.5 to 0.5 and back, a distance of 2, hence the factor.
    // 441 Hz at 44100 Hz gives 0.02, or 100 samples per cycle.
    baseIncrement = 2.0f * f * engine->sampleRateInv;
}

void Tonewheel::SetResonance(float q) noexcept {
    filter->StateVariableFilterSet(1000.0f, 1.0f, q, index >= kFirstRingWheel ? 7 : 3);
}

// Uses the stored frequency, so SetFrequency has to come first. Wheels below kFirstRingWheel
// ignore r and keep their loadingConstant.
void Tonewheel::SetFilterRatio(float r) noexcept {
    if (index < kFirstRingWheel) {
        filter->StateVariableFilterSetFrequency(600.0f);
        return;
    }
    filter->StateVariableFilterSetFrequency(r * frequency);
    const float d = r - 1.0f;
    // A parabola peaking at 5 for r = 1: r = 1.5 gives 2.5, and from about 0.71 away on either
    // side it is held at 0.
    loadingConstant = std::max(0.0f, 5.0f - 10.0f * d * d);
}

void Tonewheel::SetSlotRange(int32_t first, int32_t last) noexcept {
    firstSlot = first;
    lastSlot = last;
}

// The factor multiplies the envelope once per sample. It is only stored here and takes effect when
// that bus is next recomputed.
void Tonewheel::SetReleaseFactor(int32_t bus, float factor) noexcept {
    if (bus >= 0 && bus < 3) normalRelease[bus] = factor;
}

// Overrides the release in use at once, but only until the next recompute of the bus puts
// normalRelease back.
void Tonewheel::UseSharedRelease(int32_t bus) noexcept {
    if (bus >= 0 && bus < 3) currentRelease[bus] = drawbars->sharedReleaseFactor;
}

void Tonewheel::SetPercussionHarmonic(int32_t m) noexcept {
    percussionHarmonic = m;
    RecomputeUpperBus();
}

// Defers the recompute to the start of the next active block, so several changes within one block
// cost a single recompute.
void Tonewheel::MarkBusDirty(int32_t bus) noexcept {
    if (bus >= 0 && bus < 3) busDirty[bus] = 1;
}

// Each call moves keyCount by one, up for a positive amount and down otherwise, so call it once
// per contact that closes or opens. The count and the velocity are shared by all manuals. An
// out-of-range manual or slot is ignored before any state changes.
void Tonewheel::Contact(int32_t manual, int32_t slot, float amount, float v) noexcept {
    if (manual < 0 || manual >= kOrganManuals || slot < 0 || slot >= kDrawbarSlots) return;
    velocity = v;
    keyCount = std::max(0.0f, keyCount + (amount > 0.0f ? 1.0f : -1.0f));
    contacts[manual][slot] = amount;
    if (manual == kUpperManual) {
        // While deferral is on only the contact is stored; the target follows at the next
        // recompute, for instance after MarkBusDirty.
        if (!drawbars->deferUpper) RecomputeUpperBus();
    } else if (manual == kLowerManual) {
        if (!drawbars->deferLower) RecomputeLowerBus();
    } else {
        RecomputePedalBus();
    }
}

// Makes several keys on one wheel add up to less than their sum. With a constant of 5, one key
// gives 1 and four give 6 / 9 = 0.67 each. The zero test also prevents 0 / 0 trouble when the
// constant is 0.
float Tonewheel::LoadingFactor() const noexcept {
    if (keyCount == 0.0f) return 1.0f;
    return (loadingConstant + 1.0f) / (loadingConstant + keyCount);
}

float Tonewheel::SlotSum(const float* levels, const float* amounts, int32_t first,
                         int32_t last) const noexcept {
    // The range is inclusive; a last slot of 18 (the default) means through slot 17.
    first = std::max(first, 0);
    last = std::min(last, kDrawbarSlots - 1);
    float sum = 0.0f;
    for (int32_t s = first; s <= last; ++s)
        sum += levels[s] * amounts[s];
    return sum;
}

void Tonewheel::RecomputeUpperBus() noexcept {
    busTargets[kUpperBus] =
        LoadingFactor() * SlotSum(drawbars->upperSlotLevels, contacts[0], firstSlot, lastSlot);
    // Blends the attack time by velocity: 1 gives the hard time, 0 the soft one. Percussion shares
    // the upper manual's attack, and its release too in ProcessWith.
    busAttack[kUpperBus] = busAttack[kPercussionBus] =
        attackTimeHard * velocity + (1.0f - velocity) * attackTimeSoft;
    const float* c = contacts[kUpperManual];
    float percussion = 0.0f;
    // Percussion takes the raw contact amounts, without drawbar levels or loading: slot 5 for
    // harmonic 5, slots 6 and 7 together for harmonic 6. Any other setting leaves the target at 0.
    if (percussionHarmonic == 5 && c[5] > 0.0f)
        percussion = c[5];
    else if (percussionHarmonic == 6 && (c[6] > 0.0f || c[7] > 0.0f))
        percussion = c[6] + c[7];
    busTargets[kPercussionBus] = percussion;
    // This runs before currentRelease is restored below, so a shared release still in force counts
    // towards the crosstalk release computed here.
    UpdateRampSettings();
    busDirty[0] = 0;
    currentRelease[0] = normalRelease[0];
}

void Tonewheel::RecomputeLowerBus() noexcept {
    busTargets[kLowerBus] =
        LoadingFactor() * SlotSum(drawbars->lowerSlotLevels, contacts[1], firstSlot, lastSlot);
    busAttack[kLowerBus] = attackTimeHard * velocity + (1.0f - velocity) * attackTimeSoft;
    UpdateRampSettings();
    busDirty[1] = 0;
    currentRelease[1] = normalRelease[1];
}

// Unlike the two manuals, the pedals sum all slots and ignore firstSlot and lastSlot.
void Tonewheel::RecomputePedalBus() noexcept {
    busTargets[kPedalBus] =
        LoadingFactor() * SlotSum(drawbars->pedalSlotLevels, contacts[2], 0, kDrawbarSlots - 1);
    busAttack[kPedalBus] = attackTimeHard * velocity + (1.0f - velocity) * attackTimeSoft;
    UpdateRampSettings();
    busDirty[2] = 0;
    currentRelease[2] = normalRelease[2];
}

// Crosstalk follows the slowest bus: the longest attack, and the largest release factor, which
// decays most slowly. Its target drops to 0 only when all four bus targets are 0.
void Tonewheel::UpdateRampSettings() noexcept {
    crosstalkAttack = std::max({0.0f, busAttack[0], busAttack[1], busAttack[2], busAttack[3]});
    const bool none =
        busTargets[0] == 0.0f && busTargets[1] == 0.0f && busTargets[2] == 0.0f && busTargets[3] == 0.0f;
    crosstalkTarget = none ? 0.0f : crosstalkBase;
    crosstalkRelease = std::max({0.0f, currentRelease[0], currentRelease[1], currentRelease[2]});
}

// ---- Oscillator ----

void Tonewheel::RunOscillator() noexcept {
    const int32_t n = engine->pieceFrames;
    // Jitter is read once per piece, from the entry at this wheel's own index, so the pitch is
    // constant within a piece and the jitter buffer must reach that index.
    float inc = direction * baseIncrement * (1.0f + jitterInput[index] * jitterDepth);
    float p = phase, dir = direction;
    const float a = c0, b = c1, c = c2, l = level;
    for (int32_t i = 0; i < n; ++i) {
        p += inc;
        // Reflects the overshoot instead of clipping it, which keeps the period exact: 0.49 + 0.02
        // = 0.51 becomes 0.49, now falling. The same test serves the lower corner because dir
        // flips the sign.
        if (dir * p >= 0.5f) {
            p = dir - p;
            inc = -inc;
            dir = -dir;
        }
        signal[i] = l * Shape(p, a, b, c);
    }
    phase = p;
    direction = dir;
}

void Tonewheel::RunOscillatorVector() noexcept {
    const int32_t n = engine->pieceFrames;
    const float step = baseIncrement * (1.0f + jitterInput[index] * jitterDepth);
    // The loop below stores four samples at a time and would run past a piece that is not a
    // multiple of four. Steps above 0.5, half the triangle's swing, are also left to the scalar
    // form.
    if (std::fabs(step) > 0.5f || (n & 3) != 0) {
        RunOscillator();
        return;
    }
    // The triangle as a folded rising sawtooth s in -1..1: p = max(-1 - s, min(s, 1 - s)).
    float s = direction > 0.0f ? phase : (phase >= 0.0f ? 1.0f - phase : -1.0f - phase);
    const float rise = std::fabs(step);
    const __m128 one = _mm_set1_ps(1.0f), minus_one = _mm_set1_ps(-1.0f), two = _mm_set1_ps(2.0f);
    const __m128 half = _mm_set1_ps(0.5f);
    // The scalar form advances before it outputs, so the lanes hold one to four steps ahead and s
    // stays the position of the last sample written.
    const __m128 ramp = _mm_mul_ps(_mm_set_ps(4.0f, 3.0f, 2.0f, 1.0f), _mm_set1_ps(rise));
    const __m128 a = _mm_set1_ps(c0), b = _mm_set1_ps(c1), c = _mm_set1_ps(c2), l = _mm_set1_ps(level);
    for (int32_t i = 0; i < n; i += 4) {
        __m128 v = _mm_add_ps(_mm_set1_ps(s), ramp);
        // Wrap into -1..1: subtract 2 x floor((v + 1) / 2); v + 1 >= 0 so truncation is the floor.
        const __m128 k = _mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(v, one), half)));
        v = _mm_sub_ps(v, _mm_mul_ps(k, two));
        // For v = 0.7 this gives 0.3 on the falling side, and for v = -0.8 it gives -0.2; between
        // -0.5 and 0.5 v passes through unchanged as the rising side.
        const __m128 p = _mm_max_ps(_mm_sub_ps(minus_one, v), _mm_min_ps(v, _mm_sub_ps(one, v)));
        const __m128 q = _mm_mul_ps(p, p);
        const __m128 poly = _mm_add_ps(a, _mm_mul_ps(q, _mm_add_ps(b, _mm_mul_ps(c, q))));
        _mm_storeu_ps(signal + i, _mm_mul_ps(l, _mm_mul_ps(p, poly)));
        s += 4.0f * rise;
        while (s >= 1.0f)
            s -= 2.0f;
    }
    // Back to the triangle's phase and direction.
    const float p = std::max(-1.0f - s, std::min(s, 1.0f - s));
    phase = p;
    direction = (s >= -0.5f && s < 0.5f) ? 1.0f : -1.0f;
}

// ---- Ramps ----

bool Tonewheel::RampMix(float& env, float target, float& attack, float release, const float* src, float* dst,
                        float block_seconds, int32_t n) noexcept {
    // The sign of d picks the curve: a fall is exponential by the release factor, a rise is linear
    // over the attack time left. The result says whether this envelope still sounds, and dst is
    // added to, never overwritten.
    const float d = target - env;
    if (d < 0.0f) {
        int32_t i = 0;
        for (; i < n; ++i) {
            env *= release;
            if (env <= target) {
                env = target;
                break;
            }
            dst[i] += env * src[i];
        }
        for (; i < n; ++i)
            dst[i] += target * src[i];
        if (env < kSilentEnvelope) {
            env = 0.0f;
            return false;
        }
        return true;
    }
    float step = 0.0f;
    // attack is the time left in seconds, and the step is worked out anew for each piece. From 0
    // to 1 in 0.01 s at 48000 Hz the step is 1/480; after 48 samples 0.9 is left over 432 samples,
    // again 1/480. With no time left the step is 0 and env holds its value.
    if (attack > 0.0f) {
        step = d / (attack * engine->sampleRate);
        attack = std::max(0.0f, attack - block_seconds);
    }
    if (target == 0.0f && step == 0.0f) return false;
    int32_t ramp = 0;
    // The limit to n is applied in double before the conversion, so a huge quotient cannot
    // overflow the integer.
    if (step != 0.0f) ramp = int32_t(std::min(double(d / step), double(n)));
    int32_t i = 0;
    for (; i < ramp; ++i) {
        env += step;
        dst[i] += env * src[i];
    }
    const float e = env;
    for (; i < n; ++i)
        dst[i] += e * src[i];
    if (env < 0.0f) env = 0.0f;
    return true;
}

bool Tonewheel::RampMixVector(float& env, float target, float& attack, float release, const float* src,
                              float* dst, float block_seconds, int32_t n) noexcept {
    // As in RunOscillatorVector, only whole groups of four can be handled here.
    if ((n & 3) != 0) return RampMix(env, target, attack, release, src, dst, block_seconds, n);
    const float d = target - env;
    if (d < 0.0f) {
        // A falling envelope is env x release^k held at the target: max() gives the same, since the
        // product only falls (a release of 1 or more never reaches the target either way).
        const float r2 = release * release, r4 = r2 * r2;
        // The first lane already carries one release step, as the scalar loop multiplies before it
        // mixes. end follows the last lane, so env leaves the piece with the scalar form's value,
        // apart from rounding.
        __m128 e = _mm_mul_ps(_mm_set1_ps(env), _mm_set_ps(r4, r2 * release, r2, release));
        const __m128 t = _mm_set1_ps(target), r = _mm_set1_ps(r4);
        float end = env;
        for (int32_t i = 0; i < n; i += 4) {
            const __m128 g = _mm_max_ps(e, t);
            _mm_storeu_ps(dst + i, _mm_add_ps(_mm_loadu_ps(dst + i), _mm_mul_ps(g, _mm_loadu_ps(src + i))));
            e = _mm_mul_ps(e, r);
            end *= r4;
        }
        env = std::max(end, target);
        if (env < kSilentEnvelope) {
            env = 0.0f;
            return false;
        }
        return true;
    }
    float step = 0.0f;
    if (attack > 0.0f) {
        step = d / (attack * engine->sampleRate);
        attack = std::max(0.0f, attack - block_seconds);
    }
    if (target == 0.0f && step == 0.0f) return false;
    int32_t ramp = 0;
    if (step != 0.0f) ramp = int32_t(std::min(double(d / step), double(n)));
    int32_t i = 0;
    for (; i < ramp; ++i) {
        env += step;
        dst[i] += env * src[i];
    }
    // Mixes singly up to a multiple of four so that the wide loop ends exactly at n: a ramp of 6
    // samples leaves 6 and 7 to this loop, and the wide one starts at 8.
    for (; i < n && (i & 3) != 0; ++i)
        dst[i] += env * src[i];
    const __m128 g = _mm_set1_ps(env);
    for (; i < n; i += 4)
        _mm_storeu_ps(dst + i, _mm_add_ps(_mm_loadu_ps(dst + i), _mm_mul_ps(g, _mm_loadu_ps(src + i))));
    if (env < 0.0f) env = 0.0f;
    return true;
}

// ---- Block ----

void Tonewheel::Process() noexcept {
    ProcessWith(false);
}

void Tonewheel::ProcessVector() noexcept {
    ProcessWith(true);
}

// The order matters: dirty buses are recomputed first so the ramps see current targets, then
// crosstalk and leakage join the signal ahead of the filter so that it colours them as well, and
// the buses read the filtered result.
void Tonewheel::ProcessWith(bool vector) noexcept {
    if (!active) return;
    if (busDirty[0]) RecomputeUpperBus();
    if (busDirty[1]) RecomputeLowerBus();
    if (busDirty[2]) RecomputePedalBus();
    const int32_t n = engine->pieceFrames;
    const float seconds = float(n) * engine->sampleRateInv;
    auto ramp = [&](float& env, float target, float& attack, float release, const float* src, float* dst) {
        return vector ? RampMixVector(env, target, attack, release, src, dst, seconds, n)
                      : RampMix(env, target, attack, release, src, dst, seconds, n);
    };
    // Results are gathered with |=, which does not short-circuit. A logical or would skip the
    // remaining ramps, and their mixing, once one envelope sounded.
    bool sounding = false;
    if (crosstalkSource)
        sounding |= ramp(crosstalkEnvelope, crosstalkTarget, crosstalkAttack, crosstalkRelease,
                         crosstalkSource, signal);
    // Leakage is not counted as sounding, so it cannot keep a wheel active by itself.
    if (!drawbars->leakageOff) {
        const float g = leakGain;
        for (int32_t i = 0; i < n; ++i)
            signal[i] += g * leakSource[i];
    }
    filter->Process();
    sounding |= ramp(busEnvelopes[kUpperBus], busTargets[kUpperBus], busAttack[kUpperBus], currentRelease[0],
                     signal, busOutputs[kUpperBus]);
    sounding |= ramp(busEnvelopes[kPercussionBus], busTargets[kPercussionBus], busAttack[kPercussionBus],
                     currentRelease[0], signal, busOutputs[kPercussionBus]);
    sounding |= ramp(busEnvelopes[kLowerBus], busTargets[kLowerBus], busAttack[kLowerBus], currentRelease[1],
                     signal, busOutputs[kLowerBus]);
    sounding |= ramp(busEnvelopes[kPedalBus], busTargets[kPedalBus], busAttack[kPedalBus], currentRelease[2],
                     signal, busOutputs[kPedalBus]);
    // The wheel switches itself off after the first block in which every ramp reports silence.
    // That same block clears the partner's keepRunning; later blocks return early and leave it
    // alone.
    active = sounding ? 1 : 0;
    if (partner) partner->keepRunning = sounding ? 1 : 0;
}

} // namespace mizar::plugins
