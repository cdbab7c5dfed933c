/*
 * Builds sawtooth, pulse, triangle and synced waveforms by adding a band-limited impulse for each
 * edge and running the impulses through leaky integrators. A block first applies any pending phase
 * or waveform, then places impulses, whose kernels may reach past the block's end, and then
 * integrates them into the output. The overhang is kept as a tail and starts the next block. One
 * lane can be rendered by scalar code or four together with SSE2; both leave phase, polarity,
 * integrators and tail in the same layout, so the forms may alternate between blocks.
 */
#include "plugins/instrumentdsp/polysynth/band_limited_oscillator.h"

#include "graphics/exceptions.h"
#include "plugins/framework/dsp_path.h"
#include "plugins/instrumentdsp/common/instance_seed.h"

#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace mizar::plugins {
namespace {

constexpr int32_t kTri = int32_t(OscWaveform::Triangle);
constexpr int32_t kSaw = int32_t(OscWaveform::Sawtooth);
constexpr int32_t kPulse = int32_t(OscWaveform::Pulse);
constexpr int32_t kSyncSaw = int32_t(OscWaveform::SyncSawtooth);
constexpr int32_t kSyncPulse = int32_t(OscWaveform::SyncPulse);

// Row r is a windowed sinc for an event r/128 of a sample before the current one. Its centre lies
// at tap 3 + (128 - r) / 128, so row 0 centres on tap 4, row 32 on 3.75 and row 128 on tap 3.
struct BlitTable {
    alignas(16) float row[kBlitRows][kBlitTaps] = {};
    BlitTable() {
        // The two end rows are written directly because one tap falls exactly on the centre there,
        // where sin(a) / a would be 0 / 0. For rows 1 to 127 a is never zero.
        row[0][4] = 1.0f;
        row[128][3] = 1.0f;
        const double pi = 3.14159265359;
        for (int r = 1; r < 128; ++r) {
            const double u = double(128 - r) / 128.0;
            double h[kBlitTaps], sum = 0.0;
            for (int t = 0; t < kBlitTaps; ++t) {
                const double a = pi * (double(t) - 3.0 - u);
                // The squared cosine closes to zero four samples from the centre, which is what
                // confines the kernel to its taps.
                const double c = std::cos(a / 8.0);
                h[t] = std::sin(a) / a * c * c;
                sum += h[t];
            }
            // Dividing by the sum makes every row add up to 1, so an edge moves the integrator by
            // its full amplitude wherever it falls between samples.
            for (int t = 0; t < kBlitTaps; ++t)
                row[r][t] = float(h[t] / sum);
        }
    }
};

// A function-local constant: built once under the language's initialisation guard.
const BlitTable& Blit() {
    static const BlitTable table;
    return table;
}

// The kernel row of an event d samples before the current one; a zero increment makes d infinite
// or undefined, which takes the top row.
inline int32_t RowOf(float d, int32_t top) {
    const float x = 128.0f * d;
    // NaN fails both comparisons below and would reach the integer conversion, which is undefined
    // for it, so it has to be caught first.
    if (!(x == x)) return top;
    if (x <= 0.0f) return 0;
    if (x >= float(top)) return top;
    return int32_t(x);
}

// Writes kBlitTaps values from b on, so b needs that much room even for an event in the last
// frame.
inline void AddBlit(float* b, float amplitude, int32_t row) {
    const float* k = Blit().row[row];
    for (int t = 0; t < kBlitTaps; ++t)
        b[t] += amplitude * k[t];
}

// Keeps the falling edge at least one increment away from both ends of the cycle, so a modulated
// width cannot make the pulse vanish: with an increment of 0.01, a width of 0.995 becomes 0.99.
inline float LimitWidth(float w, float inc) {
    if (w < inc) w = inc;
    if (w > 1.0f - inc) w = 1.0f - inc;
    return w;
}

// An output left on the scratch buffer has no listener. Rendering is then skipped altogether, so
// the phase stands still and a pending phase stays pending.
bool IsScratch(const float* p) {
    return p == nullptr || p == DspScratchBuffer();
}

} // namespace

const float* BlitKernelTable() noexcept {
    return &Blit().row[0][0];
}

BandLimitedOscillator::BandLimitedOscillator(const DspAlgorithm* e)
    : PitchedOscillator(e), pulseWidthInput(DspZeroBuffer()), syncInput(DspZeroBuffer()),
      random_(NextInstanceSeed()) {
    // The impulse buffer gets room for the longest block plus one kernel, which holds the tail.
    // Every later block length is limited to maxFrames to stay within it.
    if (e && e->maxFrames > kBlitMaxFrames) graphics::GfxThrowAllocationError();
    const int32_t frames = e ? e->maxFrames : kBlitMaxFrames;
    impulses_ = std::make_unique<float[]>(size_t(frames) + kBlitTaps);
    std::memset(impulses_.get(), 0, (size_t(frames) + kBlitTaps) * sizeof(float));
    // Builds the table now, so the first rendered block does not have to pay for it.
    Blit();
}

const float* BandLimitedOscillator::SetControlInput(int32_t index, const float* buffer) {
    if (index == 0) return PitchedOscillator::SetControlInput(0, buffer);
    // A null buffer becomes zeros, which adds nothing to the pulse width and spares the render
    // loops a null test.
    if (index == 1) pulseWidthInput = buffer ? buffer : DspZeroBuffer();
    return buffer;
}

void BandLimitedOscillator::SetSyncInput(const float* buffer) noexcept {
    syncInput = buffer ? buffer : DspZeroBuffer();
}

void BandLimitedOscillator::Prepare() {
    Blit();
    SetIncrementScale(1.0f);
}

void BandLimitedOscillator::SetWaveform(int32_t w) noexcept {
    // Negative numbers (the engine's "oscillator off") are not waveforms: they change nothing here.
    if (w == requestedWaveform || w < 0 || w >= kOscWaveformCount) return;
    requestedWaveform = w;
    // The change waits for the next StartBlock. Asking for the waveform already sounding before
    // then cancels it: saw, then pulse, then saw again leaves nothing pending.
    waveformChangePending = requestedWaveform != currentWaveform;
}

// Only stores the value; the integrators must be set to match it, which ApplyPhase does at the
// start of the next block.
void BandLimitedOscillator::SetPhase(float p) noexcept {
    pendingPhase = p;
    phasePending = true;
}

float BandLimitedOscillator::GetPhase() const noexcept {
    if (phasePending) return pendingPhase;
    switch (currentWaveform) {
    case kTri:
        // The triangle's stored phase runs a quarter cycle ahead of the one callers see, since
        // ApplyPhase adds 0.25. A phase of 0.9 is stored as 0.15 and comes back as 0.15 + 0.75 =
        // 0.9.
        return phase >= 0.25f ? phase - 0.25f : phase + 0.75f;
    case kSaw:
    case kPulse:
    case kSyncSaw:
    case kSyncPulse:
        return phase;
    default:
        return 0.0f;
    }
}

bool BandLimitedOscillator::IsSyncWaveformActive() const noexcept {
    // Looks at the requested waveform, so a pending change already counts.
    return active != 0 && (requestedWaveform == kSyncSaw || requestedWaveform == kSyncPulse);
}

// Starts at a random phase. The next StartBlock rebuilds the integrators from it and clears the
// old tail, so neither has to be touched here.
void BandLimitedOscillator::Reset() noexcept {
    tailOffset = 0;
    SetPhase(float(random_.next()) * (1.0f / 32767.0f));
}

// A startPhase of 0 or more is used as it is, below -1 selects the waveform's default, and from -1
// up to 0 the oscillator runs on without a phase change.
void BandLimitedOscillator::Restart() noexcept {
    const float s = startPhase;
    if (s >= 0.0f) {
        SetPhase(s);
    } else if (s < -1.0f) {
        // The default of the waveform that the next block will sound.
        switch (requestedWaveform) {
        case kTri:
            SetPhase(0.25f);
            break;
        case kPulse:
            SetPhase(0.95f * pulseWidth);
            break;
        case kSyncPulse:
            SetPhase(0.25f);
            break;
        default:
            SetPhase(0.95f);
            break;
        }
    }
}

// Sets the integrators to the value the waveform has at p, so the output starts in place rather
// than drifting there through the leak. A requested waveform takes effect here too.
void BandLimitedOscillator::ApplyPhase(float p) noexcept {
    currentWaveform = requestedWaveform;
    waveformChangePending = false;
    switch (currentWaveform) {
    case kPulse:
    case kSyncPulse: {
        const float w = pulseWidth;
        phase = p;
        // The two levels are one unit apart, matching the unit impulses, and average zero over a
        // cycle: a width of 0.25 gives 0.75 for a quarter and -0.25 for the rest.
        if (p < w) {
            integrator1 = 1.0f - w;
            polarity = 1.0f;
        } else {
            integrator1 = -w;
            polarity = -1.0f;
        }
        integrator2 = 0.0f;
        break;
    }
    case kSaw:
    case kSyncSaw:
        phase = p;
        integrator1 = 0.5f - p;
        integrator2 = 0.0f;
        break;
    default: {
        float q = p + 0.25f;
        if (q >= 1.0f) q -= 1.0f;
        phase = q;
        // integrator1 holds a square of +0.5 or -0.5 and integrator2 the triangle it drives. Phase
        // 0 gives q = 0.25 and an output of 0, rising; q = 0.5 is the peak of 0.5.
        if (q < 0.5f) {
            polarity = 1.0f;
            integrator1 = 0.5f;
            integrator2 = 2.0f * q - 0.5f;
        } else {
            polarity = -1.0f;
            integrator1 = -0.5f;
            integrator2 = 1.5f - 2.0f * q;
        }
        break;
    }
    }
    // Edges left over from the previous phase would be added to the freshly set integrators and
    // shift them, so the pending tail is dropped.
    std::memset(impulses_.get() + tailOffset, 0, kBlitTaps * sizeof(float));
}

void BandLimitedOscillator::StartBlock() noexcept {
    if (phasePending) {
        ApplyPhase(pendingPhase);
    } else if (waveformChangePending) {
        // GetPhase is evaluated while currentWaveform is still the old one, so the new waveform
        // takes over at the same point of the cycle. Setting phasePending afterwards makes
        // Integrate hold its first samples as after a phase change.
        ApplyPhase(GetPhase());
        phasePending = true;
    }
}

// Increments and width modulation have one value per control block, sync has one per frame, and
// all are interleaved by stride. controlBlock must be positive, or i would never advance.
void BandLimitedOscillator::GenerateImpulses(int32_t stride, int32_t lane, int32_t n) noexcept {
    float* b = impulses_.get();
    const int32_t m = engine->controlBlock;
    const float* incs = incrementBuffer;
    const float* pwm = pulseWidthInput;
    const float* sync = syncInput;
    float ph = phase, pol = polarity;
    const int32_t wave = currentWaveform;
    for (int32_t k = 0, i = 0; i < n; ++k) {
        const int32_t end = i + m < n ? i + m : n;
        const float inc = incs[k * stride + lane];
        const float thr = wave == kTri ? 0.5f : LimitWidth(pulseWidth + pwm[k * stride + lane], inc);
        for (; i < end; ++i) {
            const float s = sync[i * stride + lane];
            if (wave == kSaw || (wave == kSyncSaw && s == 0.0f)) {
                ph += inc;
                if (ph >= 1.0f) {
                    ph -= 1.0f;
                    // The phase left after the wrap, divided by the increment, is the time since
                    // the edge. From 0.9375 with an increment of 0.125 the phase reaches 1.0625,
                    // leaving 0.0625, which is half a sample and row 64.
                    AddBlit(b + i, 1.0f, RowOf(ph / inc, 128));
                }
            } else if (wave == kSyncSaw) {
                // A nonzero sync value is 1 plus the fraction of a sample since the sync event, so
                // 1.5 means half a sample ago. A larger distance means an earlier event.
                const float f = s - 1.0f, p = ph + inc;
                float d = f;
                if (p >= 1.0f) {
                    const float q = (p - 1.0f) / inc;
                    // A wrap that came before the sync is merged with it into one impulse at the
                    // wrap's position; a wrap that would have come later never happens.
                    if (q >= f) d = q;
                }
                // The amplitude is the phase the reset throws away. From 0.5 with an increment of
                // 0.125 and s = 1.5, the phase was 0.5625 at the event and restarts to stand at
                // 0.0625 now, so the step is 0.5625.
                AddBlit(b + i, p - f * inc, RowOf(d, 127));
                ph = f * inc;
            } else if (wave == kSyncPulse && s != 0.0f) {
                const float f = s - 1.0f, p = ph + inc;
                if (p >= thr && pol == 1.0f) {
                    const float r = (p - thr) / inc;
                    // Edges count only if they came before the sync, that is, if their distance
                    // exceeds f. The sync then restarts the cycle high, which needs a rising edge
                    // of its own only if the level is low at that moment.
                    if (f < r) {
                        AddBlit(b + i, -1.0f, RowOf(r, 127));
                        pol = -1.0f;
                    }
                }
                if (p >= 1.0f && pol <= 0.0f) {
                    const float q = (p - 1.0f) / inc;
                    if (f < q) {
                        AddBlit(b + i, 1.0f, RowOf(q, 127));
                        pol = 1.0f;
                    }
                }
                ph = f * inc;
                if (pol == -1.0f) {
                    AddBlit(b + i, 1.0f, RowOf(f, 127));
                    pol = 1.0f;
                }
            } else { // triangle, pulse, unsynced sync pulse
                ph += inc;
                if (ph >= thr) {
                    // Polarity ensures one impulse per edge, since the phase stays above the
                    // threshold for many frames. The fall is tested before the wrap, so both edges
                    // can be placed within a single frame.
                    if (pol == 1.0f) AddBlit(b + i, -1.0f, RowOf((ph - thr) / inc, 127));
                    pol = -1.0f;
                }
                if (ph >= 1.0f) {
                    ph -= 1.0f;
                    if (pol <= 0.0f) AddBlit(b + i, 1.0f, RowOf(ph / inc, 127));
                    pol = 1.0f;
                }
            }
        }
    }
    phase = ph;
    polarity = pol;
}

void BandLimitedOscillator::Integrate(int32_t stride, int32_t lane, int32_t n) noexcept {
    const float* b = impulses_.get();
    const int32_t m = engine->controlBlock;
    const float* incs = incrementBuffer;
    float* out = output;
    float s1 = integrator1, s2 = integrator2;
    const int32_t wave = currentWaveform;
    // After an applied phase the integrators hold the waveform's exact value; the first three
    // samples carry it unleaked until the 4-sample latency has passed.
    const int32_t held = (phasePending && n > 3 && wave != kPulse && wave != kSyncPulse) ? 3 : 0;
    // This happens without the increment or the leak; the main loop below then resumes at frame 3.
    for (int32_t i = 0; i < held; ++i) {
        s1 += b[i];
        out[i * stride + lane] = wave == kTri ? s2 : s1;
    }
    for (int32_t k = 0, i = 0; i < n; ++k) {
        const int32_t end = i + m < n ? i + m : n;
        const float inc = incs[k * stride + lane];
        if (i < held) i = held;
        if (wave == kPulse || wave == kSyncPulse) {
            // The leak grows with the increment, so the loss per cycle is about the same at every
            // pitch: roughly 1% for the pulse and 10% for the sawtooth and triangle. It lets
            // offsets and rounding errors die away.
            const float g = 1.0f - 0.01f * inc;
            for (; i < end; ++i) {
                s1 = (s1 + b[i]) * g;
                out[i * stride + lane] = s1;
            }
        } else if (wave == kSaw || wave == kSyncSaw) {
            const float g = 1.0f - 0.1f * inc;
            for (; i < end; ++i) {
                // Taking off one increment per frame gives the falling slope, and the unit impulse
                // at each wrap makes up for the full cycle's loss.
                s1 = (s1 + b[i] - inc) * g;
                out[i * stride + lane] = s1;
            }
        } else {
            const float kk = 4.0f * inc;
            const float g = 1.0f - 0.025f * kk;
            for (; i < end; ++i) {
                s1 = (s1 + b[i]) * g;
                // The square of 0.5 times four increments moves the triangle by two increments per
                // frame, which is one full swing of 1 in half a cycle.
                s2 = (s2 + kk * s1) * g;
                out[i * stride + lane] = s2;
            }
        }
        // Keeps i on the control-block grid when the held frames reach past the end of a block.
        // With a controlBlock of 2 and 3 held frames, i goes back from 3 to 2, and the next pass
        // covers frame 3 with the second increment.
        i = end;
    }
    integrator1 = s1;
    integrator2 = s2;
}

void BandLimitedOscillator::RenderLane(int32_t stride, int32_t lane) noexcept {
    if (!active || IsScratch(output)) return;
    StartBlock();
    if (ownIncrements) {
        if (stride == 1 && lane == 0)
            ComputeIncrements();
        else
            ComputeIncrementsLanes(stride, lane, nullptr);
    }
    // The limits keep the block and its tail inside the impulse buffer.
    int32_t n = engine->pieceFrames;
    if (n > engine->maxFrames) n = engine->maxFrames;
    if (n < 0) n = 0;
    float* b = impulses_.get();
    // The old tail becomes the start of this block. Blocks shorter than the kernel make the two
    // ranges overlap, hence memmove, and the clearing must follow it so as not to wipe the tail.
    std::memmove(b, b + tailOffset, kBlitTaps * sizeof(float));
    tailOffset = n;
    std::memset(b + kBlitTaps, 0, size_t(n) * sizeof(float));
    GenerateImpulses(stride, lane, n);
    Integrate(stride, lane, n);
    // Cleared last, because Integrate still reads it to decide on the held frames.
    phasePending = false;
}

void BandLimitedOscillator::Process() noexcept {
    RenderLane(1, 0);
}

// With lanes given, the second argument is their count; without, it is the number of the one lane
// to render. The active flag of this object, lane 0, decides for the whole group.
void BandLimitedOscillator::ProcessLanes(int32_t stride, int32_t lane_or_count,
                                         DspObject* const* lanes) noexcept {
    // The sync pulse has no four-lane form. The requested waveform is tested because
    // currentWaveform is not brought up to date until StartBlock.
    const int32_t path = DspPathCurrent();
    const bool vectorWave =
        requestedWaveform != kSyncPulse && !(path == kDspPathPentium4 && requestedWaveform == kSyncSaw);
    if (lanes && lane_or_count == 4 && stride == 4 && DspPathUsesVectorForm() && vectorWave) {
        if (!active || IsScratch(output)) return;
        if (ownIncrements) ComputeIncrementsLanes(4, 4, lanes);
        BandLimitedOscillator* group[4];
        // The four-lane form needs four non-null oscillators here, all set to the same waveform,
        // since lane 0's waveform and buffers are used for the whole group.
        for (int l = 0; l < 4; ++l)
            group[l] = static_cast<BandLimitedOscillator*>(lanes[l]);
        group[0] = this;
        RenderFourLanes(group);
        return;
    }
    if (!active) return;
    if (!lanes) return RenderLane(stride, lane_or_count);
    // Passing no lane list makes each of these calls render just its own lane, so the recursion
    // ends after one level.
    for (int32_t j = 1; j < lane_or_count; ++j)
        if (lanes[j]) lanes[j]->ProcessLanes(stride, j, nullptr);
    RenderLane(stride, 0);
}

namespace {

// Works bit by bit, so each mask lane must be all ones or all zeros, as the SSE comparisons
// produce.
inline __m128 Select(__m128 mask, __m128 a, __m128 b) {
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// Adds, for every lane, amplitude x the kernel row of its distance d into the ring of the next 8
// frames starting at frame i. Lanes without an event carry amplitude 0.
inline void AddBlitLanes(__m128* ring, int32_t i, __m128 amplitude, __m128 d) {
    // The operand order matters: the SSE minimum returns its second operand when either one is
    // NaN, so swapping them would let NaN through to the row index.
    __m128 x = _mm_min_ps(_mm_mul_ps(d, _mm_set1_ps(128.0f)), _mm_set1_ps(127.0f)); // NaN -> 127
    x = _mm_max_ps(x, _mm_setzero_ps());
    alignas(16) int32_t r[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(r), _mm_cvttps_epi32(x));
    const BlitTable& t = Blit();
    __m128 lo[4], hi[4];
    const __m128 a0 = _mm_shuffle_ps(amplitude, amplitude, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128 a1 = _mm_shuffle_ps(amplitude, amplitude, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 a2 = _mm_shuffle_ps(amplitude, amplitude, _MM_SHUFFLE(2, 2, 2, 2));
    const __m128 a3 = _mm_shuffle_ps(amplitude, amplitude, _MM_SHUFFLE(3, 3, 3, 3));
    const __m128 amp[4] = {a0, a1, a2, a3};
    for (int l = 0; l < 4; ++l) {
        lo[l] = _mm_mul_ps(_mm_load_ps(t.row[r[l]]), amp[l]);
        hi[l] = _mm_mul_ps(_mm_load_ps(t.row[r[l]] + 4), amp[l]);
    }
    // Before this each vector holds four taps of one lane; afterwards it holds one tap for all
    // four lanes, which is how the ring is laid out.
    _MM_TRANSPOSE4_PS(lo[0], lo[1], lo[2], lo[3]);
    _MM_TRANSPOSE4_PS(hi[0], hi[1], hi[2], hi[3]);
    for (int tap = 0; tap < 4; ++tap) {
        __m128& a = ring[(i + tap) & 7];
        a = _mm_add_ps(a, lo[tap]);
        __m128& b = ring[(i + tap + 4) & 7];
        b = _mm_add_ps(b, hi[tap]);
    }
}

} // namespace

void BandLimitedOscillator::RenderFourLanes(BandLimitedOscillator* const* g) noexcept {
    int32_t n = engine->pieceFrames;
    if (n > engine->maxFrames) n = engine->maxFrames;
    if (n < 0) n = 0;
    const int32_t m = engine->controlBlock;
    alignas(16) float ph[4], pol[4], s1v[4], s2v[4], pw[4], held[4];
    alignas(16) float ringInit[8][4];
    for (int l = 0; l < 4; ++l) {
        BandLimitedOscillator* o = g[l];
        // Pending phases and waveforms must be applied before the lane's state is copied out
        // below.
        o->StartBlock();
        ph[l] = o->phase;
        pol[l] = o->polarity;
        s1v[l] = o->integrator1;
        s2v[l] = o->integrator2;
        pw[l] = o->pulseWidth;
        uint32_t all = 0xFFFFFFFFu;
        uint32_t none = 0;
        // The mask is copied as raw bits because all ones is a NaN when seen as a float. The
        // condition n > 3 matches the scalar form.
        std::memcpy(&held[l], (o->phasePending && n > 3) ? &all : &none, 4);
        const float* tail = o->impulses_.get() + o->tailOffset;
        for (int s = 0; s < 8; ++s)
            ringInit[s][l] = tail[s];
    }
    __m128 ring[8];
    for (int s = 0; s < 8; ++s)
        ring[s] = _mm_load_ps(ringInit[s]);
    const int32_t wave = currentWaveform;
    const __m128 one = _mm_set1_ps(1.0f), minusOne = _mm_set1_ps(-1.0f), zero = _mm_setzero_ps();
    const __m128 heldMask = _mm_load_ps(held);
    const __m128 width = _mm_load_ps(pw);
    __m128 phase = _mm_load_ps(ph), polarity = _mm_load_ps(pol);
    __m128 s1 = _mm_load_ps(s1v), s2 = _mm_load_ps(s2v);
    const float* incs = incrementBuffer;
    const float* pwm = pulseWidthInput;
    const float* sync = syncInput;
    float* out = output;
    for (int32_t k = 0, i = 0; i < n; ++k) {
        const int32_t end = i + m < n ? i + m : n;
        const __m128 inc = _mm_loadu_ps(incs + 4 * k);
        // An approximate reciprocal, used only to place edges, so a row may differ slightly from
        // the scalar division. A zero increment gives infinity, which AddBlitLanes limits.
        const __m128 rinc = _mm_rcp_ps(inc);
        __m128 thr = _mm_set1_ps(0.5f);
        if (wave != kTri) {
            thr = _mm_add_ps(width, _mm_loadu_ps(pwm + 4 * k));
            // Maximum first, then minimum, the same order as LimitWidth, so both forms agree when
            // the two limits cross.
            thr = _mm_min_ps(_mm_max_ps(thr, inc), _mm_sub_ps(one, inc));
        }
        __m128 gain, kk = zero;
        if (wave == kPulse) {
            gain = _mm_sub_ps(one, _mm_mul_ps(_mm_set1_ps(0.01f), inc));
        } else if (wave == kSaw || wave == kSyncSaw) {
            gain = _mm_sub_ps(one, _mm_mul_ps(_mm_set1_ps(0.1f), inc));
        } else {
            kk = _mm_mul_ps(_mm_set1_ps(4.0f), inc);
            gain = _mm_sub_ps(one, _mm_mul_ps(_mm_set1_ps(0.025f), kk));
        }
        for (; i < end; ++i) {
            if (wave == kSaw) {
                phase = _mm_add_ps(phase, inc);
                const __m128 wrap = _mm_cmpge_ps(phase, one);
                phase = _mm_sub_ps(phase, _mm_and_ps(wrap, one));
                if (_mm_movemask_ps(wrap))
                    AddBlitLanes(ring, i, _mm_and_ps(wrap, one), _mm_mul_ps(phase, rinc));
            } else if (wave == kSyncSaw) {
                const __m128 s = _mm_loadu_ps(sync + 4 * i);
                const __m128 synced = _mm_cmpneq_ps(s, zero);
                const __m128 p = _mm_add_ps(phase, inc);
                const __m128 past = _mm_cmpge_ps(p, one);
                const __m128 wrap = _mm_andnot_ps(synced, past);
                const __m128 f = _mm_sub_ps(s, one);
                const __m128 q = _mm_mul_ps(_mm_sub_ps(p, one), rinc);
                const __m128 useQ = _mm_and_ps(past, _mm_cmpge_ps(q, f));
                // This is the scalar sync case without branches: the wrap's distance wins if it is
                // the earlier event. Lanes with neither event get an amplitude of 0, so their
                // distance does not matter.
                const __m128 d = Select(synced, Select(useQ, q, f), q);
                const __m128 ampSync = _mm_sub_ps(p, _mm_mul_ps(f, inc));
                const __m128 amp = _mm_or_ps(_mm_and_ps(synced, ampSync), _mm_and_ps(wrap, one));
                phase = Select(synced, _mm_mul_ps(f, inc), _mm_sub_ps(p, _mm_and_ps(wrap, one)));
                if (_mm_movemask_ps(_mm_or_ps(synced, wrap))) AddBlitLanes(ring, i, amp, d);
            } else {
                phase = _mm_add_ps(phase, inc);
                const __m128 over = _mm_cmpge_ps(phase, thr);
                // The edge must be found from the old polarity, so this comes before polarity is
                // updated.
                const __m128 fall = _mm_and_ps(over, _mm_cmpeq_ps(polarity, one));
                if (_mm_movemask_ps(fall))
                    AddBlitLanes(ring, i, _mm_and_ps(fall, minusOne),
                                 _mm_mul_ps(_mm_sub_ps(phase, thr), rinc));
                polarity = Select(over, minusOne, polarity);
                const __m128 wrap = _mm_cmpge_ps(phase, one);
                phase = _mm_sub_ps(phase, _mm_and_ps(wrap, one));
                const __m128 rise = _mm_and_ps(wrap, _mm_cmple_ps(polarity, zero));
                if (_mm_movemask_ps(rise))
                    AddBlitLanes(ring, i, _mm_and_ps(rise, one), _mm_mul_ps(phase, rinc));
                polarity = Select(wrap, one, polarity);
            }
            const __m128 b = ring[i & 7];
            // The slot is emptied once read because it serves again for frame i + 8.
            ring[i & 7] = zero;
            // For the first three frames, lanes with a freshly applied phase skip the increment
            // and the leak, while their neighbours integrate normally.
            const __m128 start = i < 3 ? heldMask : zero;
            __m128 y;
            if (wave == kPulse) {
                s1 = _mm_mul_ps(_mm_add_ps(s1, b), gain);
                y = s1;
            } else if (wave == kSaw || wave == kSyncSaw) {
                const __m128 held1 = _mm_add_ps(s1, b);
                s1 = Select(start, held1, _mm_mul_ps(_mm_sub_ps(held1, inc), gain));
                y = s1;
            } else {
                const __m128 held1 = _mm_add_ps(s1, b);
                const __m128 n1 = _mm_mul_ps(held1, gain);
                const __m128 n2 = _mm_mul_ps(_mm_add_ps(s2, _mm_mul_ps(kk, n1)), gain);
                s1 = Select(start, held1, n1);
                s2 = Select(start, s2, n2);
                y = s2;
            }
            _mm_storeu_ps(out + 4 * i, y);
        }
    }
    _mm_store_ps(ph, phase);
    _mm_store_ps(pol, polarity);
    _mm_store_ps(s1v, s1);
    _mm_store_ps(s2v, s2);
    for (int s = 0; s < 8; ++s)
        _mm_store_ps(ringInit[s], ring[s]);
    for (int l = 0; l < 4; ++l) {
        BandLimitedOscillator* o = g[l];
        o->phase = ph[l];
        o->polarity = pol[l];
        o->integrator1 = s1v[l];
        o->integrator2 = s2v[l];
        // The ring's slot (frame mod 8) of frames n .. n+7 becomes the lane's tail, where the scalar
        // form expects it; any frame count works.
        float* b = o->impulses_.get();
        // With n = 13, frame 13 lies in slot 5, so the copy starts there and wraps around the
        // ring.
        for (int s = 0; s < 8; ++s)
            b[n + s] = ringInit[(n + s) & 7][l];
        o->tailOffset = n;
        o->phasePending = false;
    }
}

} // namespace mizar::plugins
