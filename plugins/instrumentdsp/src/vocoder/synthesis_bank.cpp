/*
 * Shapes a carrier with one envelope per band and adds the bands, panned, to two output channels.
 * The carrier is low-passed once; each band then runs it through a first filter, multiplies by its
 * envelope, and optionally filters and saturates the product. Prepare allocates the filters and
 * rows, and Configure derives the band layout, pans and filter settings; either may come first,
 * because the settings are stored and applied again. Process takes the bands singly or in
 * interleaved groups of four, so a change to one path has to be carried over to the other.
 */
#include "plugins/instrumentdsp/vocoder/synthesis_bank.h"

#include "graphics/exceptions.h"
#include "plugins/framework/dsp_path.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <new>

namespace mizar::plugins {
namespace {

// Keeps small values out of the denormal range, where arithmetic can be slow. Even its cube,
// 1e-30, which the saturation forms, is still a normal float.
constexpr float kGuard = 1.0e-10f;
constexpr float kInputLowPassHz = 10000.0f;
// The low-pass stays below half the rate at low sample rates.
constexpr float kInputLowPassRateFraction = 0.45f;
// First column: 2 cos(22.5 degrees) and 2 cos(67.5 degrees), the damping of the two sections that
// together make a fourth-order Butterworth filter.
constexpr float kButterworthShape[2][2] = {{1.8478f, 1.0f}, {0.7654f, 1.0f}};
constexpr float kBandFilterLimit = 0.85f;
constexpr float kStageBGain = 10.0f;
constexpr float kLeastResonance = 0.01f;
constexpr int32_t kLaneCount = 4;
constexpr float kBandPassMode = 7.0f, kLowPassMode = 10.0f, kHighPassMode = 11.0f;

// The filters' frequency control maps v to 20 x 1000^v Hz.
float FrequencyControl(double hz) {
    // The inverse of that map: 20 Hz gives 0, 200 Hz gives 1/3 and 20 kHz gives 1.
    return float(std::log10(hz / 20.0) / 3.0);
}

void Reflect(float& v, float& step) {
    for (int t = 0; t < 8 && (v < 0.0f || v > 1.0f); ++t) {
        v = v > 1.0f ? 2.0f - v : -v;
        step = -step;
    }
    v = std::clamp(v, 0.0f, 1.0f);
}

// The four-lane form of VocoderSaturate. Both curves are computed for all lanes and the sign mask
// picks one for each, so the constants here and there must stay equal.
__m128 Saturate4(__m128 x) {
    x = _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(-1.0f)), _mm_set1_ps(1.0f));
    const __m128 x2 = _mm_add_ps(_mm_mul_ps(x, x), _mm_set1_ps(kGuard));
    const __m128 neg = _mm_mul_ps(x, _mm_sub_ps(_mm_set1_ps(1.0f), _mm_mul_ps(_mm_set1_ps(0.333f), x2)));
    const __m128 x6 = _mm_mul_ps(_mm_mul_ps(x2, x2), x2);
    const __m128 pos = _mm_mul_ps(x, _mm_sub_ps(_mm_set1_ps(1.0f), _mm_mul_ps(x6, _mm_set1_ps(0.142857f))));
    const __m128 below = _mm_cmplt_ps(x, _mm_setzero_ps());
    return _mm_or_ps(_mm_and_ps(below, neg), _mm_andnot_ps(below, pos));
}

float HorizontalSum(__m128 v) {
    alignas(16) float f[4];
    _mm_store_ps(f, v);
    return (f[0] + f[1]) + (f[2] + f[3]);
}

} // namespace

// An asymmetric soft limiter: the negative side bends early, the positive side late. An input of
// -1 gives about -0.667 and 1 gives about 0.857; at half scale the results are about -0.458 and
// 0.499.
float VocoderSaturate(float x) noexcept {
    x = std::clamp(x, -1.0f, 1.0f);
    const float x2 = x * x + kGuard;
    if (x < 0.0f) return x * (1.0f - 0.333f * x2);
    return x * (1.0f - x2 * x2 * x2 * 0.142857f);
}

void VocoderBandPans(int32_t n, float spread, float centre, float* pans) noexcept {
    n = std::clamp(n, 1, kVocoderMaxBands);
    // A single band has no neighbour, and n - 1 below would be a division by zero.
    if (n == 1) {
        pans[0] = centre;
        return;
    }
    const float step = spread / float(n - 1);
    const int32_t h = n / 2;
    float x = centre, y = centre;
    // An even count has no middle band, so the two inner ones start half a step to either side.
    // With an odd count both walks start on the same middle entry.
    if (n % 2 == 0) {
        x = centre + 0.5f * step;
        y = centre - 0.5f * step;
    }
    float dx = step, dy = -step;
    for (int32_t j = 0; j < n - h; ++j) {
        pans[h + j] = x;
        pans[n - h - 1 - j] = y;
        x += dx;
        y += dy;
        Reflect(x, dx);
        Reflect(y, dy);
    }
}

VocoderSynthesisBank::VocoderSynthesisBank(const DspAlgorithm* e)
    : DspObject(e), inputs{DspZeroBuffer(), DspZeroBuffer(), DspZeroBuffer()}, outputs{DspScratchBuffer(),
                                                                                       DspScratchBuffer()},
      frequencyControl(DspZeroBuffer()) {
    // Every connection starts on a real buffer, so processing needs no null checks.
    for (int32_t i = 0; i < kVocoderMaxBands; ++i) {
        bandEnvelope[i] = DspZeroBuffer();
        pans[i] = 0.5f;
        bandEnabled[i] = 1;
    }
}

VocoderSynthesisBank::~VocoderSynthesisBank() = default;

const float* VocoderSynthesisBank::SetInput(int32_t index, const float* buffer) {
    if (index < 0 || index > 2) return buffer;
    inputs[index] = buffer ? buffer : DspZeroBuffer();
    // The carrier address is also held by the filters, so they must be pointed at the new one.
    if (index == 0) ConnectCarrier();
    return inputs[index];
}

float* VocoderSynthesisBank::SetOutput(int32_t index, float* buffer) {
    if (index == 0 || index == 1) outputs[index] = buffer ? buffer : DspScratchBuffer();
    return buffer;
}

const float* VocoderSynthesisBank::SetControlInput(int32_t index, const float* buffer) {
    const float* b = buffer ? buffer : DspZeroBuffer();
    if (index >= 0 && index < kVocoderMaxBands) {
        bandEnvelope[index] = b;
    } else if (index == kVocoderFrequencyControl) {
        // Remembered even before Prepare, which hands it to the filters it creates. Band envelopes
        // need no forwarding, because they are looked up during processing.
        frequencyControl = b;
        if (Prepared())
            for (int32_t i = 0; i < kVocoderMaxBands; ++i) {
                stageA[i]->SetControlInput(0, b);
                stageB[i]->SetControlInput(0, b);
            }
    }
    return b;
}

void VocoderSynthesisBank::ConnectCarrier() noexcept {
    if (!Prepared()) return;
    const float* carrier = inputs[0];
    // The carrier row belongs to the kernel, which lends it to be low-passed in place; the zero
    // buffer must never be written, so an unconnected carrier is not filtered.
    float* inPlace = carrier == DspZeroBuffer() ? DspScratchBuffer() : const_cast<float*>(carrier);
    // Both sections work on the same buffer, so the second continues from the first one's result.
    for (auto& s : inputLowPass) {
        s->SetInput(0, carrier);
        s->SetOutput(0, inPlace);
    }
    for (auto& f : stageA)
        f->SetInput(0, carrier);
}

// May be called again, for instance after the block size changed. All allocations go to locals
// first, so running out of memory throws with the old filters and rows still in place.
void VocoderSynthesisBank::Prepare() {
    // Rounded up to a multiple of four floats, 30 frames to 32 for instance, so that every row
    // starts on a 16-byte boundary once the first does.
    const int32_t row = (engine->maxFrames + kLaneCount - 1) / kLaneCount * kLaneCount;
    // One row per band, four more for the interleaved lanes, and four spare floats for the
    // alignment shift below.
    const size_t floats = size_t(kVocoderMaxBands + kLaneCount) * size_t(row) + kLaneCount;
    std::unique_ptr<float[]> memory(new (std::nothrow) float[floats]());
    if (!memory) graphics::GfxThrowSystemError(graphics::kGfxErrorOutOfMemory);
    std::unique_ptr<MultimodeFilter> a[kVocoderMaxBands], b[kVocoderMaxBands];
    std::unique_ptr<BiquadSection> lp[2];
    for (int32_t i = 0; i < kVocoderMaxBands; ++i) {
        a[i].reset(new (std::nothrow) MultimodeFilter(engine));
        b[i].reset(new (std::nothrow) MultimodeFilter(engine));
        if (!a[i] || !b[i]) graphics::GfxThrowSystemError(graphics::kGfxErrorOutOfMemory);
    }
    for (auto& s : lp) {
        s.reset(new (std::nothrow) BiquadSection(engine));
        if (!s) graphics::GfxThrowSystemError(graphics::kGfxErrorOutOfMemory);
    }

    // Everything allocated: the new set replaces the old one.
    bandMemory = std::move(memory);
    auto address = reinterpret_cast<uintptr_t>(bandMemory.get());
    // Moves up to the next multiple of 16, as the aligned SSE loads and stores require. The
    // unshifted pointer stays in bandMemory, which owns the block.
    bandBuffer = reinterpret_cast<float*>((address + 15) & ~uintptr_t(15));
    rowLength = row;
    // At 44100 Hz this gives 10000 Hz, at 16000 Hz it gives 7200 Hz.
    const float lowPassHz = std::min(kInputLowPassHz, kInputLowPassRateFraction * engine->sampleRate);
    for (int s = 0; s < 2; ++s) {
        inputLowPass[s] = std::move(lp[s]);
        inputLowPass[s]->BiquadSectionSetType(0);
        inputLowPass[s]->BiquadSectionSetFrequency(lowPassHz);
        inputLowPass[s]->BiquadSectionSetShape(kButterworthShape[s][0], kButterworthShape[s][1]);
        inputLowPass[s]->Prepare();
    }
    for (int32_t i = 0; i < kVocoderMaxBands; ++i) {
        stageA[i] = std::move(a[i]);
        stageB[i] = std::move(b[i]);
        for (MultimodeFilter* f : {stageA[i].get(), stageB[i].get()}) {
            f->Prepare();
            f->MultimodeFilterSetSlope(1);
            f->stabilityScale = kBandFilterLimit;
            f->SetControlInput(0, frequencyControl);
        }
        // In the lane form stage A reads the one carrier, stage B its own lane; both share the
        // frequency control.
        stageA[i]->MultimodeFilterSetLaneSharing(0);
        stageB[i]->MultimodeFilterSetLaneSharing(2);
        // The first stage leaves its result in the band's row, where the envelope is applied; the
        // second stage then works there in place.
        stageA[i]->SetOutput(0, Row(i));
        stageB[i]->SetInput(0, Row(i));
        stageB[i]->SetOutput(0, Row(i));
    }
    ConnectCarrier();
    // New filters know nothing of an earlier Configure, so its stored values are applied again.
    if (configured) ApplySettings();
}

void VocoderSynthesisBank::Reset() noexcept {
    if (!Prepared()) return;
    for (int32_t i = 0; i < kVocoderMaxBands; ++i) {
        stageA[i]->Reset();
        stageB[i]->Reset();
    }
    for (auto& s : inputLowPass)
        s->Reset();
}

void VocoderSynthesisBank::VocoderSynthesisBankConfigure(float band_count, float low_hz, float high_hz,
                                                         float range_factor, float resonance,
                                                         float pan_spread, float pan_centre) noexcept {
    settings = {band_count, low_hz, high_hz, range_factor, resonance, pan_spread, pan_centre};
    configured = true;
    ApplySettings();
}

void VocoderSynthesisBank::ApplySettings() noexcept {
    const Settings& s = settings;
    // Layout and pans are worked out even before Prepare; only the filter settings have to wait
    // for the filters.
    layout = VocoderBandLayoutCompute(VocoderBandCount(s.bandCount), s.lowHz, s.highHz, s.rangeFactor);
    bandCount = layout.count;
    VocoderBandPans(bandCount, s.panSpread, s.panCentre, pans);
    if (!Prepared()) return;
    // The floor of 0.01 keeps the filter resonance above zero when the setting is zero or
    // negative.
    const float q = float(layout.sectionQ) * std::max(s.resonance, kLeastResonance);
    for (int32_t i = 0; i < bandCount; ++i) {
        const double fc = layout.centre[i];
        // The two stages are tuned to either side of the centre by the same factor. With a centre
        // of 1000 Hz and a stagger of 1.1 they sit at 1100 and about 909 Hz.
        stageA[i]->MultimodeFilterSetCutoff(FrequencyControl(fc * layout.stagger));
        stageA[i]->MultimodeFilterSetBandGain(s.resonance);
        stageB[i]->MultimodeFilterSetCutoff(FrequencyControl(fc / layout.stagger));
        stageB[i]->MultimodeFilterSetBandGain(kStageBGain);
        stageA[i]->MultimodeFilterSetResonance(q);
        stageB[i]->MultimodeFilterSetResonance(q);
    }
    ApplyModes();
}

void VocoderSynthesisBank::ApplyModes() noexcept {
    if (!Prepared()) return;
    for (int32_t i = 0; i < bandCount; ++i) {
        float mode = kBandPassMode;
        // Only the outer bands can leave band-pass mode. When there is just one band and both
        // flags are set, the later test wins and it becomes a high-pass.
        if (i == 0 && lowestBandLowPass == 1) mode = kLowPassMode;
        if (i == bandCount - 1 && highestBandHighPass == 1) mode = kHighPassMode;
        // The mode takes the band gain set before it.
        stageA[i]->MultimodeFilterSetMode(mode);
        stageB[i]->MultimodeFilterSetMode(mode);
    }
}

void VocoderSynthesisBank::VocoderSynthesisBankSetLowestBandLowPass(int32_t flag) noexcept {
    lowestBandLowPass = flag;
    ApplyModes();
}

void VocoderSynthesisBank::VocoderSynthesisBankSetHighestBandHighPass(int32_t flag) noexcept {
    highestBandHighPass = flag;
    ApplyModes();
}

void VocoderSynthesisBank::Process() noexcept {
    if (!active || !Prepared()) return;
    const int32_t n = engine->pieceFrames;
    const int32_t c = engine->controlBlock > 0 ? engine->controlBlock : 1;
    // Runs once, ahead of the bands, because all first stages read the filtered carrier.
    if (inputs[0] != DspZeroBuffer())
        for (auto& s : inputLowPass)
            s->Process();
    // Inputs 1 and 2 form the base of the two outputs, and the bands are added on top, so this
    // copy must come first. The memmove allows an input and its output to overlap.
    for (int ch = 0; ch < 2; ++ch)
        if (outputs[ch] != inputs[ch + 1])
            std::memmove(outputs[ch], inputs[ch + 1], size_t(n) * sizeof(float));

    int32_t enabled[kVocoderMaxBands];
    int32_t count = 0;
    // Packs the enabled bands together so that groups of four have no gaps. Filters of a disabled
    // band don't run, and their state stands still meanwhile.
    for (int32_t i = 0; i < bandCount; ++i)
        if (bandEnabled[i] == 1) enabled[count++] = i;
    int32_t j = 0;
    if (DspPathUsesVectorForm())
        for (; j < count; j += kLaneCount)
            ProcessFourBands(enabled + j, std::min(kLaneCount, count - j), n, c);
    for (; j < count; ++j)
        ProcessBand(enabled[j], n, c);
}

void VocoderSynthesisBank::ProcessBand(int32_t i, int32_t n, int32_t c) noexcept {
    float* y = Row(i);
    stageA[i]->Process();
    const float* env = bandEnvelope[i];
    // One envelope value holds for c samples: with n = 64 and c = 32, env[0] covers samples 0 to
    // 31 and env[1] the rest. The last stretch is cut off at n.
    for (int32_t s = 0, k = 0; s < n; s += c, ++k) {
        const int32_t end = std::min(n, s + c);
        for (int32_t t = s; t < end; ++t)
            y[t] *= env[k];
    }
    if (secondStageOn == 1.0f) stageB[i]->Process();
    // Linear panning: 0 is fully left, 1 fully right, and the two weights add up to 1.
    const float right = pans[i], left = 1.0f - right;
    float* l = outputs[0];
    float* r = outputs[1];
    for (int32_t t = 0; t < n; ++t) {
        const float v = saturationOn ? VocoderSaturate(y[t]) : y[t];
        l[t] += left * v;
        r[t] += right * v;
    }
}

// Does the work of ProcessBand for up to four bands at once. Sample t of lane l lies at lanes[t *
// 4 + l], so one aligned load fetches the same moment of all four bands.
void VocoderSynthesisBank::ProcessFourBands(const int32_t* bands, int32_t count, int32_t n,
                                            int32_t c) noexcept {
    float* lanes = bandBuffer + kVocoderMaxBands * rowLength;
    DspObject* groupA[kLaneCount] = {};
    DspObject* groupB[kLaneCount] = {};
    const float* env[kLaneCount];
    alignas(16) float leftWeight[kLaneCount] = {}, rightWeight[kLaneCount] = {};
    for (int32_t l = 0; l < kLaneCount; ++l) {
        if (l < count) {
            groupA[l] = stageA[bands[l]].get();
            groupB[l] = stageB[bands[l]].get();
            env[l] = bandEnvelope[bands[l]];
            rightWeight[l] = pans[bands[l]];
            leftWeight[l] = 1.0f - rightWeight[l];
        } else {
            // An unused lane still needs a readable envelope; its pan weights stay zero, so it
            // adds nothing to the outputs.
            env[l] = DspZeroBuffer();
        }
    }
    // The group's first filters lead the lanes: pointed at the interleaved rows for this call.
    MultimodeFilter* leadA = stageA[bands[0]].get();
    leadA->output = lanes;
    leadA->ProcessLanes(kLaneCount, count, groupA);
    // Restored at once, because the same filter must write to its own row when it next runs alone.
    leadA->output = Row(bands[0]);

    const __m128 guard = _mm_set1_ps(kGuard);
    for (int32_t s = 0, k = 0; s < n; s += c, ++k) {
        const __m128 e = _mm_setr_ps(env[0][k], env[1][k], env[2][k], env[3][k]);
        const int32_t end = std::min(n, s + c);
        for (int32_t t = s; t < end; ++t) {
            float* p = lanes + t * kLaneCount;
            _mm_store_ps(p, _mm_add_ps(_mm_mul_ps(_mm_load_ps(p), e), guard));
        }
    }
    if (secondStageOn == 1.0f) {
        MultimodeFilter* leadB = stageB[bands[0]].get();
        leadB->input = lanes;
        leadB->output = lanes;
        leadB->ProcessLanes(kLaneCount, count, groupB);
        // Both pointers go back to the band's row, the state that ProcessBand relies on.
        leadB->input = leadB->output = Row(bands[0]);
    }
    const __m128 wl = _mm_load_ps(leftWeight), wr = _mm_load_ps(rightWeight);
    float* l = outputs[0];
    float* r = outputs[1];
    for (int32_t t = 0; t < n; ++t) {
        __m128 v = _mm_load_ps(lanes + t * kLaneCount);
        if (saturationOn) v = Saturate4(v);
        // The lanes are different bands, so summing across them adds the whole group into one
        // output sample.
        l[t] += HorizontalSum(_mm_mul_ps(v, wl));
        r[t] += HorizontalSum(_mm_mul_ps(v, wr));
    }
}

} // namespace mizar::plugins
