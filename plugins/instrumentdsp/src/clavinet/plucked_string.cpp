/*
 * Models a plucked string as a feedback loop: a fractional delay line holds the wave, all-pass
 * sections stretch its overtones, and a one-pole filter and a smoothed gain drain energy before
 * each sample is written back. Prepare has to run first, because it allocates what the rest needs.
 * SetNote turns the key curves into per-note values, which RenderLane combines with control and
 * pitch inputs into a loop delay once per control block. Up to two pickups listen to the loop at
 * two taps each. A long enough run of silent samples ends the note.
 */
#include "plugins/instrumentdsp/clavinet/plucked_string.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace mizar::plugins {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTiny = 1.0e-10f;

// Low below note 24, high above 96, linear between.
float KeyTracked(float note, float low, float high) noexcept {
    if (note < 24.0f) return low;
    if (note > 96.0f) return high;
    // Note 60 gives t = 36 / 72 = 0.5, the midpoint of low and high.
    const float t = (note - 24.0f) / 72.0f;
    return (1.0f - t) * low + t * high;
}

float Clamp01(float v) noexcept {
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; // NaN reads 0
}

} // namespace

float PluckedNoteFrequency(float m) noexcept {
    // The table starts 31 semitones below note 0. For m = 60.5, x is 91.5, so entry 91 is scaled
    // by the ratio for 50 cents; finer detail than a whole cent is cut off.
    const float x = m + 31.0f;
    int32_t n = FloatToIntSaturate(x);
    int32_t c = int32_t((x - float(n)) * 100.0f);
    // The clamps keep both table lookups in range: notes far outside the table stick to its first
    // or last entry.
    n = std::clamp(n, 0, 255);
    c = std::clamp(c, 0, 99);
    return NoteFrequencyTable()[n] * CentsRatioTable()[c];
}

PluckedString::PluckedString(const DspAlgorithm* e, const float* key_table, int32_t count)
    : PitchedOscillator(e), controlInput(DspZeroBuffer()), excitationInput(DspZeroBuffer()) {
    // The keys are copied, so the caller's table need not outlive this object. Without a table, a
    // single key at note 60 keeps the curves and the ends lookup in Prepare valid.
    if (key_table && count > 0) {
        keyCount = count;
        keys = std::make_unique<float[]>(size_t(count));
        std::copy(key_table, key_table + count, keys.get());
    } else {
        keyCount = 1;
        keys = std::make_unique<float[]>(1);
        keys[0] = 60.0f;
    }
    SetPickupMode(0);
    PitchedOscillator::SetNote(0.0f); // the base's note index: the pitch input carries note numbers
}

PluckedString::~PluckedString() = default;

const float* PluckedString::SetInput(int32_t port, const float* buffer) {
    // A null buffer is swapped for the zero buffer, so the sample loop can read the excitation
    // without testing for it.
    if (port == 0) excitationInput = buffer ? buffer : DspZeroBuffer();
    return buffer;
}

float* PluckedString::SetOutput(int32_t port, float* buffer) {
    if (port == 0) return PitchedOscillator::SetOutput(0, buffer);
    // The flag and pointer change together; RenderLane skips the right channel while the flag is
    // off.
    if (port == 1) secondOutput = buffer, secondOutputOn = buffer != nullptr;
    return buffer;
}

const float* PluckedString::SetControlInput(int32_t port, const float* buffer) {
    const float* b = buffer ? buffer : DspZeroBuffer();
    if (port == 0) return PitchedOscillator::SetControlInput(0, b);
    if (port == 1) controlInput = b;
    return b;
}

void PluckedString::Prepare() {
    const float rate = engine->sampleRate;
    rateRatio = rate / 44100.0f;
    inverseRateRatio = 44100.0f * (1.0f / rate);
    silenceLimit = int32_t(rate);
    // The exponent reaches -2.3, about ln(0.1), after 0.1 ms for a held key and 3 ms for a
    // released one. So the loop gain covers 90% of the way to its target in that time, and a
    // release damps without a click.
    heldGainCoefficient = 1.0f - std::exp(-2300.0f / (0.1f * rate));
    releasedGainCoefficient = 1.0f - std::exp(-2300.0f / (3.0f * rate));
    tapGlideLength = std::max(int32_t(0.005f * rate), 1);
    tapGlideStep = 1.0f / float(tapGlideLength);
    // Remade when the rate asks for another ring: a ring kept from a lower rate would hold too
    // short a delay, and low notes would clamp at it and go sharp.
    const int32_t needed = std::max(int32_t(0.04f * rate), 1);
    int32_t ring = 1;
    while (ring < needed)
        ring <<= 1;
    if (!loop || loop->size != ring) loop = std::make_unique<FractionalDelayLine>(needed);
    const float* k = keys.get();
    // Curves are built anew on every call, so points set through SetCurvePoint have to be set
    // again after Prepare.
    for (int i = 0; i < 6; ++i)
        curves[size_t(i)] = std::make_unique<KeyTrackCurve>(k, keyCount);
    // The two control curves span just the lowest and highest key, with one point at each end.
    // Their defaults let the control input halve the filter coefficient at full scale and leave
    // the gain alone.
    const float ends[2] = {k[0], k[keyCount - 1]};
    curves[kControlFilter] = std::make_unique<KeyTrackCurve>(ends, 2);
    curves[kControlGain] = std::make_unique<KeyTrackCurve>(ends, 2);
    for (int i = 0; i < 2; ++i) {
        curves[kControlFilter]->SetValue(i, 0.5f);
        curves[kControlGain]->SetValue(i, 0.0f);
    }
    // SetNote caps the section count at this same 20, and Reset clears 20 entries; the three have
    // to change together.
    dispersionCoefficients = std::make_unique<float[]>(20);
    dispersionStates = std::make_unique<float[]>(20);
    loop->SetMinimumDelay();
    SetIncrementScale(1.0f);
}

void PluckedString::Reset() noexcept {
    if (loop) loop->Clear();
    sounding = 0;
    // Starting the counter at its limit makes IsSounding answer false until Restart zeroes it.
    silentSamples = silenceLimit;
    lossState = peak = amplitude = loopGain = 0.0f;
    std::fill(std::begin(pickupStates), std::end(pickupStates), 0.0f);
    if (dispersionCoefficients) {
        std::fill(dispersionCoefficients.get(), dispersionCoefficients.get() + 20, 0.0f);
        std::fill(dispersionStates.get(), dispersionStates.get() + 20, 0.0f);
    }
}

// Leaves the loop contents alone, so a string that still rings carries on under the new pluck.
// SetNote reads sounding to decide whether the delay is set outright or glided, so for a silent
// string it has to run before this.
void PluckedString::Restart() noexcept {
    fadeGain = 1.0f, fadeStep = 0.0f, fadeLeft = 0;
    sounding = keyHeld = 1;
    silentSamples = 0;
}

void PluckedString::Spare() noexcept {
    keyHeld = 0;
    // The release exponents enter both losses only while the key is up, so RenderLane has to work
    // them out again.
    filterLossDirty = gainLossDirty = 1;
}

// Not a pure query: once the silence counter has reached its limit, the call also clears sounding.
bool PluckedString::IsSounding() noexcept {
    if (sounding && silentSamples < silenceLimit) return true;
    sounding = 0;
    return false;
}

void PluckedString::FadeOut(int32_t blocks) noexcept {
    if (!IsSounding()) return;
    if (blocks <= 0) { // nothing to fade over: stop at once
        fadeGain = 0.0f, fadeStep = 0.0f, fadeLeft = 0, sounding = 0;
        return;
    }
    // Four blocks of 16 samples give 64 steps of -1/64 from full gain. The step is taken from the
    // current fadeGain, so a second call in mid-fade continues without a jump.
    fadeLeft = blocks * engine->controlBlock;
    fadeStep = -fadeGain / float(fadeLeft);
}

// A new point is heard from the next SetNote on, since that is where the curves are evaluated.
// Before Prepare there is no curve and the value is dropped.
void PluckedString::SetCurvePoint(Curve curve, int32_t index, float value) noexcept {
    assert(curve >= 0 && curve < kCurveCount &&
           (!curves[size_t(curve)] || (index >= 0 && index < curves[size_t(curve)]->count)));
    if (curve >= 0 && curve < kCurveCount && curves[size_t(curve)])
        curves[size_t(curve)]->SetValue(index, value);
}

float PluckedString::PickupPosition(int32_t pickup) const noexcept {
    // Each pickup owns two neighbouring entries, its position for low keys and its position for
    // high keys.
    return KeyTracked(note, pickupPositions[2 * pickup], pickupPositions[2 * pickup + 1]);
}

// Places each pickup's taps symmetrically in the loop. With length 200.6 and position 0.2 the near
// tap is int(20.06) = 20 and the far one 200 - 20 = 180.
void PluckedString::ComputeTaps(float length, int32_t* out, int32_t& tail) const noexcept {
    const int32_t whole = int32_t(length);
    const float pa = PickupPosition(0), pb = PickupPosition(1);
    for (int p = 0; p < 2; ++p) {
        int32_t nearTap = int32_t((p == 0 ? pa : pb) * length * 0.5f);
        // A near tap of at least one sample keeps it off delay zero for very short loops or
        // positions near the end.
        if (nearTap == 0) nearTap = 1;
        out[2 * p] = nearTap;
        out[2 * p + 1] = whole - nearTap;
    }
    // The share of all-pass sections that run after the excitation enters, following the pickup
    // nearer the end: 20 sections at position 0.2 give 2.
    tail = int32_t(float(dispersionCount) * std::min(pa, pb) * 0.5f);
}

float PluckedString::TapsMovedFrom(const int32_t* fresh) const noexcept {
    // Tap 0 is measured from its gliding position, the others from the whole taps stored at the
    // end of the last render.
    float moved = std::fabs(float(fresh[0]) - tapPositions[0]);
    for (int k = 1; k < 4; ++k)
        moved = std::max(moved, std::fabs(float(fresh[k] - previousTaps[k])));
    return moved;
}

void PluckedString::SetPickupPosition(int32_t which, float position) noexcept {
    if (which < 0 || which > 3) return;
    pickupPositions[which] = position;
    if (!loop) return;
    // The taps span the full loop length, so the delay of the all-pass chain is added to that of
    // the ring.
    ComputeTaps(loop->totalDelay + dispersionDelay, taps, dispersionTail);
    // Taps are whole numbers, so 0.9 lets a move of one sample count. The flag makes RenderLane
    // glide there over its next call.
    tapsChanged = TapsMovedFrom(taps) > 0.9f;
}

// Mode 0 hears pickup A, 1 hears B, 2 hears A minus B and 3 hears A plus B. Another value switches
// both off and leaves pickupMode as it was.
void PluckedString::SetPickupMode(int32_t mode) noexcept {
    uint8_t a = 0, b = 0;
    if (mode >= 0 && mode <= 3) {
        pickupMode = mode;
        a = mode != 1, b = mode != 0;
    }
    const uint8_t wasA = pickupOn[0], wasB = pickupOn[1];
    // RenderLane keeps reading a pickup that was on before, so that its gain can ramp to zero
    // instead of cutting off.
    pickupWasOn[0] = wasA, pickupWasOn[1] = wasB;
    pickupOn[0] = a, pickupOn[1] = b;
    UpdatePickupGains();
    // A pickup that was off holds integrator values from an earlier time, which would be heard as
    // a thump.
    if (a && !wasA) pickupStates[0] = pickupStates[1] = 0.0f;
    if (b && !wasB) pickupStates[2] = pickupStates[3] = 0.0f;
}

void PluckedString::UpdatePickupGains() noexcept {
    // Spreads keys across the stereo field around note 60: with keySpread 1, note 90 gives p = 1
    // and pan 1, fully right.
    const float p = (note - 60.0f) * keySpread / 30.0f;
    float panA = (p + 1.0f) * 0.5f, panB = panA;
    if (pickupOn[0] && pickupOn[1])
        panA = (p + panOffset + 1.0f) * 0.5f, panB = (p - panOffset + 1.0f) * 0.5f;
    panA = Clamp01(panA), panB = Clamp01(panB);
    const float pans[2] = {panA, panB};
    for (int k = 0; k < 2; ++k) {
        const float pan = pans[k];
        // The left gain is 1 - pan^2 and the right its mirror image, so the centre gives 0.75 on
        // both sides and the ends give 1 and 0.
        targetGains[2 * k] = pickupOn[k] ? (1.0f - pan * pan) * level : 0.0f;
        targetGains[2 * k + 1] = pickupOn[k] ? (1.0f - (1.0f - pan) * (1.0f - pan)) * level : 0.0f;
    }
    // The sign sits in the gains, so mode 2 can share the summing branch in RenderLane.
    if (pickupMode == 2) targetGains[2] = -targetGains[2], targetGains[3] = -targetGains[3];
    // A sounding string ramps to the new gains over the next render; a silent one can take them at
    // once.
    if (IsSounding() && active) {
        gainsRamping = 1;
    } else {
        std::copy(std::begin(targetGains), std::end(targetGains), gains);
        gainsRamping = 0;
    }
}

void PluckedString::SetNote(float, float m, float up_range, float down_range) noexcept {
    if (!loop || !dispersionCoefficients) return; // before Prepare
    const float rate = engine->sampleRate;
    // The lowest pitch a downward bend can reach sets the longest delay the loop needs.
    if (down_range >= 0.0f) loop->LimitSize(int32_t(rate / PluckedNoteFrequency(m - down_range)));
    const float fn = PluckedNoteFrequency(m) / rate;
    noteFrequency = fn;
    const float fmax = 8820.0f / rate;
    float period = 1.0f / fn;
    // An upward range shortens the period that the all-pass chain has to fit into: 12 semitones
    // halve it. The 0.49 cap keeps the frequency below half the sample rate.
    if (up_range >= 0.0f) period = 1.0f / std::min(fn * std::exp2(up_range / 12.0f), 0.49f);
    // Compared before note is overwritten; the state repair at the end depends on the old value.
    const bool same = m == note;
    note = m;

    noteTension = curves[kTension]->Evaluate(m);
    noteFilterDamping = curves[kFilterDamping]->Evaluate(m);
    noteGainDamping = curves[kGainDamping]->Evaluate(m);
    filterLossDirty = gainLossDirty = 1;
    const float kc = curves[kDispersionCount]->Evaluate(m);
    const float kf = std::max(curves[kDispersionFrequency]->Evaluate(m) * dispersionFrequencyScale, 1.0f);
    noteReleaseDamping = std::min(curves[kReleaseDamping]->Evaluate(m), 1.0f);
    noteControlFilter = curves[kControlFilter]->Evaluate(m);
    noteControlGain = curves[kControlGain]->Evaluate(m);
    tuningCosine = std::cos(2.0f * kPi * fn * tuningHarmonic);

    const int32_t oldCount = dispersionCount;
    const float wanted = kc * dispersionCountScale * 20.0f;
    // The limit is applied before the cast, so a huge product cannot overflow the integer, and a
    // NaN yields 0 sections.
    dispersionCount = wanted > 0.0f ? int32_t(std::min(wanted, 20.0f)) : 0;
    dispersionDelay = 0.0f;
    bool changed = false;
    if (dispersionCount > 0) {
        // Section frequencies start at kf times the note and step towards fmax, which is 0.2
        // cycles per sample at 44100 Hz.
        float g = std::min(kf * fn, fmax);
        const float step = (fmax - g) * dispersionSpread / float(dispersionCount);
        const float limit = period - 1.2f;
        for (int32_t i = 0; i < dispersionCount; ++i) {
            const float t = 0.6436f * std::tan(kPi * g);
            const float a = (1.0f - t) / (1.0f + t);
            changed = changed || a != dispersionCoefficients[size_t(i)];
            dispersionCoefficients[size_t(i)] = a;
            // Delay in samples of one all-pass section at the tuning harmonic. RenderLane
            // subtracts the sum from the ring delay to keep the pitch.
            const float d = (1.0f - a * a) / (1.0f + 2.0f * a * tuningCosine + a * a);
            // Sections that would use up the shortest period are dropped, which leaves the ring
            // more than 1.2 samples. At fn = 0.01 with 12 semitones up, the period is 50 and the
            // chain has to stay below 48.8.
            if (dispersionDelay + d >= limit) {
                dispersionCount = i;
                break;
            }
            dispersionDelay += d;
            g += step;
        }
    }

    // Raised to fn per sample, the peak falls to a fifth over one period of the note.
    peakDecay = std::pow(0.2f, fn);
    amplitudeCoefficient = 1.0f - std::exp(-23.0f * PluckedNoteFrequency(m) / rate);
    const float v = KeyTracked(m, toneLow, toneHigh);
    // The exponent keeps the leak the same per unit of time at other sample rates.
    pickupLeak = std::pow(v, inverseRateRatio);
    // A leak nearer 1 makes the integrators louder, and the logarithm shrinks to offset that.
    // UpdatePickupGains multiplies by level, so it is called after this.
    level = -0.5f * std::log(0.9f * v) * std::pow(inverseRateRatio, pickupLeak);

    if (!sounding) initPending = 1;
    // A fresh note has nothing to fade from, so the previous pickup choice is forgotten.
    if (initPending) pickupWasOn[0] = pickupOn[0], pickupWasOn[1] = pickupOn[1];
    UpdatePickupGains();

    // When the chain changes under a ringing note, its old states no longer fit. Each section is
    // put where a constant input y0 would settle it: u = y0 / (1 + a) passes y0 through unchanged,
    // so the output does not jump.
    if (sounding && same && (changed || dispersionCount != oldCount)) {
        const float y0 = loop->Read() + kTiny;
        for (int32_t i = 0; i < dispersionCount; ++i) {
            const float a = dispersionCoefficients[size_t(i)];
            // (1 - a) / (1 - a^2) reduced, so that a = 1 does not divide zero by zero.
            dispersionStates[size_t(i)] = y0 / (1.0f + a);
        }
    }
}

void PluckedString::ProcessLanes(int32_t lane_count, int32_t lane_index, DspObject* const* group) noexcept {
    if (!active) return;
    // With a group, lane_index is the number of lanes and this object is lane 0. The others get a
    // null group, so each renders itself and does not recurse further.
    if (group) {
        for (int32_t i = 1; i < lane_index; ++i)
            if (group[i]) group[i]->ProcessLanes(lane_count, i, nullptr);
        lane_index = 0;
    }
    if (!output || output == DspScratchBuffer() || !loop || !dispersionCoefficients) return;
    RenderLane(lane_count < 1 ? 1 : lane_count, lane_index);
}

void PluckedString::RenderLane(int32_t stride, int32_t lane) noexcept {
    int32_t n = engine->pieceFrames;
    if (n > engine->maxFrames) n = engine->maxFrames;
    if (n <= 0) return;
    // The fallback of 16 keeps the block loop advancing when no control block is set.
    const int32_t c = engine->controlBlock > 0 ? engine->controlBlock : 16;
    FractionalDelayLine& line = *loop;

    // Block set-up.
    const bool same = pickupOn[0] == pickupWasOn[0] && pickupOn[1] == pickupWasOn[1];
    // While the set of pickups is changing, both are summed so the old one can fade out as the new
    // one fades in.
    const int32_t mode = same ? pickupMode : 3;
    const bool readA = pickupOn[0] || pickupWasOn[0], readB = pickupOn[1] || pickupWasOn[1];
    if (tapsChanged) tapGlideLeft = n;
    tapsChanged = 0;
    for (int k = 0; k < 4; ++k)
        tapIncrements[k] = tapGlideLeft > 0 ? (float(taps[k]) - tapPositions[k]) / float(tapGlideLeft) : 0.0f;
    float g4[4], gstep[4] = {};
    for (int k = 0; k < 4; ++k)
        g4[k] = (k < 2 ? readA : readB) ? gains[k] : 0.0f;
    if (gainsRamping)
        for (int k = 0; k < 4; ++k)
            gstep[k] = (targetGains[k] - g4[k]) / float(n);
    // The two branches meet at depth 1, and above it the extra term grows with the square: depth 3
    // adds 4 * 0.125 = 0.5 to the product.
    const float X =
        tensionDepth <= 1.0f
            ? noteTension * tensionDepth * 0.001f
            : (noteTension * tensionDepth + (tensionDepth - 1.0f) * (tensionDepth - 1.0f) * 0.125f) * 0.001f;
    const float rd = 1.0f - noteReleaseDamping, fd = 1.0f - noteFilterDamping, gd = 1.0f - noteGainDamping;
    if (filterLossDirty) {
        // The bases are held at 0 or above, because a negative base with a fractional exponent
        // would give NaN.
        float q = std::pow(std::max(fd, 0.0f), filterDampingExponent);
        if (!keyHeld) q *= std::pow(std::max(rd, 0.0f), releaseFilterExponent * releaseDampingExponent);
        filterLoss = Clamp01(q), filterLossDirty = 0;
    }
    if (gainLossDirty) {
        float p = std::pow(std::max(gd, 0.0f), gainDampingExponent);
        if (!keyHeld) p *= std::pow(std::max(rd, 0.0f), releaseGainExponent * releaseDampingExponent);
        gainLoss = Clamp01(p), gainLossDirty = 0;
    }
    const float q = filterLoss, p = gainLoss;
    const float k = keyHeld ? heldGainCoefficient : releasedGainCoefficient;
    if (ownIncrements) {
        if (stride == 1)
            ComputeIncrements();
        else
            ComputeIncrementsLanes(stride, lane, nullptr);
    }

    float* out0 = output;
    float* out1 = secondOutputOn ? secondOutput : nullptr;
    const int32_t ostride = interleaved ? stride : 1, olane = interleaved ? lane : 0;
    float* const a = dispersionCoefficients.get();
    float* const st = dispersionStates.get();
    float s0 = pickupStates[0], s1 = pickupStates[1], s2 = pickupStates[2], s3 = pickupStates[3];
    float loss = lossState, gain = loopGain, pk = peak, amp = amplitude;
    int32_t silent = silentSamples;

    for (int32_t s = 0, b = 0; s < n; s += c, ++b) {
        const int32_t m = std::min(c, n - s);
        const float x = controlInput[b * stride + lane];
        float g = (1.0f - x * x * noteControlFilter) * q;
        // The coefficient is meant for 44100 Hz; the power adapts it to the running rate.
        if (engine->sampleRate != 44100.0f) g = std::pow(std::max(g, 0.0f), rateRatio);
        if (g != lastLossCoefficient) {
            if (g > 0.0f) {
                const float h = g - 1.0f;
                // Delay of the one-pole loss filter at the tuning harmonic. For g = 0.5 and a
                // cosine near 1, h is -0.5 and the result is 0.25 / 0.25 = 1 sample.
                lossDelay = -h * (h + tuningCosine) / (h * h + 2.0f * h * tuningCosine + 1.0f);
            } else {
                g = 0.0f, lossDelay = 0.0f;
            }
            lastLossCoefficient = g;
        }
        const float target = (1.0f - x * x * noteControlGain) * p;
        const float P = incrementBuffer ? incrementBuffer[b * stride + lane] : noteFrequency;
        // Without tension, 1 / F equals 1 / P - lossDelay: P = 0.01 and one sample of filter delay
        // give 99. The last factor raises the pitch as the string swings harder.
        const float F = P / (1.0f - lossDelay * P) * (1.0f + line.totalDelay * amp * X);
        if (initPending) {
            initPending = 0;
            // A new note takes its delay and taps at once; gliding from the previous note's values
            // would be heard as a slide.
            line.SetDelay(std::min(1.0f / F - dispersionDelay, line.maxDelay));
            ComputeTaps(line.totalDelay + dispersionDelay, taps, dispersionTail);
            for (int t = 0; t < 4; ++t)
                tapPositions[t] = float(taps[t]), tapIncrements[t] = 0.0f;
            tapGlideLeft = 0, tapsChanged = 0;
        } else if (F != lastFrequency) {
            // The taps follow a held note only when it strays over 6% from its pitch, slightly
            // more than a semitone. Smaller bends and vibrato leave them in place.
            const bool large = keyHeld && std::fabs(F / noteFrequency - 1.0f) > 0.06f;
            const float before = line.totalDelay;
            line.MoveDelay(std::min(1.0f / F - dispersionDelay, line.maxDelay), m);
            if (large) {
                int32_t fresh[4], tail;
                ComputeTaps(before + dispersionDelay, fresh, tail);
                if (TapsMovedFrom(fresh) > 0.9f) {
                    std::copy(fresh, fresh + 4, taps);
                    dispersionTail = tail;
                    tapGlideLeft = tapGlideLength;
                    for (int t = 0; t < 4; ++t)
                        tapIncrements[t] = (float(taps[t]) - tapPositions[t]) * tapGlideStep;
                }
            }
        }
        lastFrequency = F;
        // The tail may stem from an earlier, larger section count, so head can be negative; the
        // second loop then starts at 0 and each section still runs once.
        const int32_t head = dispersionCount - dispersionTail;

        for (int32_t j = s; j < s + m; ++j) {
            // Pickups read the ring before the loop writes this sample.
            float pa = 0.0f, pb = 0.0f;
            auto tap = [&](int32_t t) -> float {
                // A gliding tap lies between samples and is interpolated linearly, which avoids
                // clicks from whole-sample jumps.
                if (tapGlideLeft > 0) {
                    const float pos = tapPositions[t];
                    const int32_t i = int32_t(pos);
                    const float fr = pos - float(i), v0 = line.Tap(i);
                    return v0 + fr * (line.Tap(i + 1) - v0);
                }
                return line.Tap(taps[t]);
            };
            if (readA) {
                // Each tap feeds its own leaky integrator, and the pickup hears the difference of
                // the two. The tiny offset keeps decaying states out of the slow denormal range.
                s0 = tap(0) + pickupLeak * s0 + kTiny;
                s1 = tap(1) + pickupLeak * s1 + kTiny;
                pa = s0 - s1;
            }
            if (readB) {
                s2 = tap(2) + pickupLeak * s2 + kTiny;
                s3 = tap(3) + pickupLeak * s3 + kTiny;
                pb = s2 - s3;
            }
            if (tapGlideLeft > 0) {
                for (int t = 0; t < 4; ++t)
                    tapPositions[t] += tapIncrements[t];
                // Snapping to the whole taps removes the rounding error summed up by the
                // increments.
                if (--tapGlideLeft == 0)
                    for (int t = 0; t < 4; ++t)
                        tapPositions[t] = float(taps[t]);
            }
            if (gainsRamping)
                for (int t = 0; t < 4; ++t)
                    g4[t] += gstep[t];
            float left, right = 0.0f;
            if (mode == 0)
                left = pa * g4[0], right = pa * g4[1];
            else if (mode == 1)
                left = pb * g4[2], right = pb * g4[3];
            else
                left = pa * g4[0] + pb * g4[2], right = pa * g4[1] + pb * g4[3];
            // The fade scales the output alone; the loop keeps its energy.
            if (fadeLeft > 0) {
                fadeGain += fadeStep;
                if (--fadeLeft == 0) sounding = 0, fadeGain = 0.0f;
            }
            // Adds to what the buffer already holds, so several sources can share it.
            out0[j * ostride + olane] += left * fadeGain;
            if (out1) out1[j * ostride + olane] += right * fadeGain;

            float y = line.Read() + kTiny;
            for (int32_t i = 0; i < head; ++i) {
                const float u = y - a[i] * st[i];
                y = a[i] * u + st[i];
                st[i] = u;
            }
            // Excitation enters partway along the chain, so the tail sections disperse it before
            // it is first written to the ring.
            y += excitationInput[j * stride + lane];
            for (int32_t i = std::max(head, 0); i < dispersionCount; ++i) {
                const float u = y - a[i] * st[i];
                y = a[i] * u + st[i];
                st[i] = u;
            }
            // Loudness is tracked only when tension can use it: a peak follower, then a smoother.
            if (X > 0.0f) {
                const float e = std::fabs(y * inverseRateRatio);
                pk = e > pk ? e : pk * peakDecay;
                amp += (pk - amp) * amplitudeCoefficient + kTiny;
            }
            gain += (target - gain) * k + kTiny;
            loss += (y - loss) * g + kTiny;
            float w = loss * gain;
            // Quiet samples are written as true zeros and counted. One louder sample restarts the
            // count, so the limit means a full second of unbroken silence.
            if (w >= -silenceThreshold && w <= silenceThreshold) {
                w = 0.0f;
                if (silent < silenceLimit) ++silent;
            } else {
                silent = 0;
            }
            line.Write(w);
        }
        if (line.moving) line.FinishMove();
    }

    lossState = loss, loopGain = gain, peak = pk, amplitude = amp;
    pickupStates[0] = s0, pickupStates[1] = s1, pickupStates[2] = s2, pickupStates[3] = s3;
    std::copy(std::begin(taps), std::end(taps), previousTaps);
    silentSamples = silent;
    // Pickups that are on land exactly on their targets, and those that are off store zero, so
    // they ramp up from nothing when switched on again.
    for (int t = 0; t < 4; ++t)
        gains[t] = pickupOn[t / 2] ? (gainsRamping ? targetGains[t] : g4[t]) : 0.0f;
    pickupWasOn[0] = pickupOn[0], pickupWasOn[1] = pickupOn[1];
    gainsRamping = 0;
}

} // namespace mizar::plugins
