// The electric piano's resonators, pickup, key and voice, rendered and measured: pitch from the
// spectrum, ring and stop times, placement, velocity curves, the table version and controllers.
#include "plugins/instrumentdsp/epiano/electric_piano_engine.h"
#include "plugins/instrumentdsp/epiano/electric_piano_key.h"
#include "plugins/instrumentdsp/epiano/piano_resonators.h"
#include "synth_render.h"
#include "testsupport/alloc_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace mizar::plugins;
using namespace mizar::plugins::synthtest;

namespace {

// Renders the electric piano layer by layer and measures the samples, from a lone resonator up to
// the whole engine. The resonator tests mostly feed a one-sample impulse through RenderResonator
// and read pitch, level and step size from the result. Key tests use KeyRig, which wires one key
// to plain buffers; voice tests use PianoRig, which fills the note tables and calls the voice
// directly. NoteSettings supplies the note for both rigs, so its numbers reappear as expected
// values further down. The usual order is configure, strike, render, measure, and a later render
// continues from the state the earlier one left.
constexpr double kPi = 3.141592653589793;

// Renders `frames` of a resonator fed by `in` (zeros past its end), one engine piece at a time.
std::vector<float> RenderResonator(DampedResonator& r, DspAlgorithm& e, const std::vector<float>& in,
                                   int32_t frames) {
    // The buffers are local, so both are connected anew on each call, while the resonator keeps
    // its state between calls and a later call continues the same tone.
    std::vector<float> out, block(size_t(e.pieceFrames)), x(size_t(e.pieceFrames));
    r.SetInput(0, x.data());
    r.SetOutput(0, block.data());
    // Whole pieces are rendered even when `frames` is no multiple of the piece: 14000 frames at 64
    // take 219 pieces, or 14016 samples, and the resize below drops the last 16. The resonator
    // itself has then advanced by the full 14016.
    for (int32_t at = 0; at < frames; at += e.pieceFrames) {
        for (int32_t i = 0; i < e.pieceFrames; ++i)
            x[size_t(i)] = size_t(at + i) < in.size() ? in[size_t(at + i)] : 0.0f;
        r.Process();
        out.insert(out.end(), block.begin(), block.end());
    }
    out.resize(size_t(frames));
    return out;
}

// Largest jump between neighbouring samples in [from, to), used to reveal a click. The first
// difference is y[from + 1] - y[from]; `to` must not exceed the size, and a range of fewer than
// two samples gives 0.
double MaxStep(const std::vector<float>& y, size_t from, size_t to) {
    double m = 0.0;
    for (size_t i = from + 1; i < to; ++i)
        m = std::max(m, double(std::fabs(y[i] - y[i - 1])));
    return m;
}

} // namespace

TEST(PianoResonator, LosslessRingIsAtItsFrequencyAndScalesItsGainWithTheRate) {
    DspAlgorithm e = MakeEngine(44100.0f, 64);
    DampedResonator r(&e);
    // A ring time of 10 s is 441000 samples, far beyond the 65536 rendered, so the countdown
    // cannot end the tone during the measurement.
    r.ConfigureResonator(1000.0f, 1.0f, 0.0f, 10.0f, 0.0f);
    r.Strike(1.0f);
    const std::vector<float> y = RenderResonator(r, e, {1.0f}, 65536);
    EXPECT_NEAR(Cents(RefinedPeakFrequency(y, 44100.0, 500.0, 2000.0), 1000.0), 0.0, 0.5);
    // Lossless: the last second rings as loud as the first.
    const std::vector<float> head(y.begin(), y.begin() + 8192), tail(y.end() - 8192, y.end());
    EXPECT_NEAR(Rms(tail) / Rms(head), 1.0, 1e-3);

    DspAlgorithm e48 = MakeEngine(48000.0f, 64);
    DampedResonator r48(&e48);
    r48.ConfigureResonator(1000.0f, 2.0f, 0.0f, 1.0f, 0.0f);
    // The expected factor is the square of 44100 / rate: (44100 / 48000)^2 = 0.91875^2 = 0.8441,
    // times the configured gain of 2.
    EXPECT_NEAR(r48.gain, 2.0 * 0.8441, 2e-4);
}

TEST(PianoResonator, DampingSetsTheDecayAndTheCountdownStopsWithExactZeros) {
    DspAlgorithm e = MakeEngine(48000.0f, 64);
    DampedResonator r(&e);
    r.ConfigureResonator(440.0f, 1.0f, 0.0f, 0.25f, 0.0f);
    // The ring time becomes a count of samples: 0.25 s x 48000 = 12000.
    ASSERT_EQ(r.ringLength, 12000);
    r.Strike(0.9999f);
    const std::vector<float> y = RenderResonator(r, e, {1.0f}, 14000);
    // Pole radius sqrt(k): the amplitude falls by k^(n/2) over n samples.
    auto peak = [&](size_t from) {
        // A window of 480 samples spans about 4.4 periods of 440 Hz at 48 kHz, so the peak found
        // hardly depends on the phase at which the window starts.
        float m = 0.0f;
        for (size_t i = from; i < from + 480; ++i)
            m = std::max(m, std::fabs(y[i]));
        return double(m);
    };
    // The two windows start 5000 samples apart, which halves to an exponent of 2500 and an
    // expected ratio of about 0.779.
    EXPECT_NEAR(peak(6000) / peak(1000), std::pow(0.9999, 2500.0), 0.02);
    // 12000 is no multiple of 64, so the ring time ends inside the piece from 11968 to 12032.
    // Sample 11900 lies before that piece, and the zero check below starts at 12064, after it.
    EXPECT_NE(y[11900], 0.0f);
    // The countdown runs out within one piece of the ring time and everything after is exactly 0.
    for (size_t i = 12000 + 64; i < y.size(); ++i)
        ASSERT_EQ(y[i], 0.0f) << i;
}

TEST(PianoResonator, FrequenciesOutsideTheRangeAreHeldToIt) {
    DspAlgorithm e = MakeEngine(44100.0f);
    DampedResonator a(&e), b(&e);
    a.ConfigureResonator(25000.0f, 1, 0, 1, 0);
    b.ConfigureResonator(20000.0f, 1, 0, 1, 0);
    // Exact equality can be asked for because both requests end up at the same limited frequency:
    // 25000 is treated as 20000, and 0.5 as 1.
    EXPECT_EQ(a.c, b.c);
    a.ConfigureResonator(0.5f, 1, 0, 1, 0);
    b.ConfigureResonator(1.0f, 1, 0, 1, 0);
    EXPECT_EQ(a.c, b.c);
    EXPECT_EQ(a.clampSmoothing, b.clampSmoothing);
}

TEST(PianoResonator, ReleaseFormNeverWritesTheSharedZeroBuffer) {
    DspAlgorithm e = MakeEngine(44100.0f, 64);
    DampedResonator r(&e);
    r.ConfigureResonator(300.0f, 1.0f, 0.5f, 1.0f, 0.0f);
    r.SetDamping(0.999f, 0);
    r.b = 1.0f; // ringing, with nothing connected to its input
    std::vector<float> out(64);
    r.SetOutput(0, out.data());
    r.Process();
    // The nonzero start above matters here: a resonator at rest would produce zeros, and a stray
    // write of zeros into the shared buffer could not be noticed.
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(DspZeroBuffer()[i], 0.0f);
}

TEST(PianoTine, PitchRatioIsImmediateWhenSilentAndWaitsForAnExtremeWhenSounding) {
    // Two semitones up, a ratio of about 1.1225, which takes 440 Hz to about 493.9 Hz.
    const float ratio = float(std::pow(2.0, 2.0 / 12.0));
    DspAlgorithm e = MakeEngine(44100.0f, 64);
    {
        TineResonator t(&e);
        t.ConfigureResonator(440.0f, 1.0f, 0.0f, 2.0f, 0.0f);
        t.SetPitchRatio(ratio);
        EXPECT_FALSE(t.switchPending);
        EXPECT_FLOAT_EQ(t.c, float(std::cos(2 * kPi * 440.0 * ratio / 44100.0)));
    }
    TineResonator t(&e);
    t.ConfigureResonator(440.0f, 1.0f, 0.0f, 5.0f, 0.0f);
    t.Strike(1.0f);
    std::vector<float> in{1.0f};
    std::vector<float> y = RenderResonator(t, e, in, 4096);
    const float old_c = t.c;
    t.SetPitchRatio(ratio);
    // The tine is ringing now, so SetPitchRatio only notes the request: c keeps its old value
    // until a later render reaches an extreme.
    ASSERT_TRUE(t.switchPending);
    EXPECT_EQ(t.c, old_c);
    std::vector<float> after = RenderResonator(t, e, {}, 65536);
    EXPECT_FALSE(t.switchPending);
    EXPECT_NEAR(Cents(RefinedPeakFrequency(after, 44100.0, 300.0, 1000.0), 440.0 * ratio), 0.0, 0.5);
    // The switch falls on an extreme: no step across it is larger than the new tone's own steps.
    y.insert(y.end(), after.begin(), after.end());
    // The reference steps are taken 2000 to 6000 samples after the request, well past the switch.
    // The tested window starts 96 samples before the request and ends 200 after it; half a period
    // of 440 Hz is about 50 samples, so the switch falls inside.
    const double steady = MaxStep(y, 4096 + 2000, 4096 + 6000);
    EXPECT_LE(MaxStep(y, 4000, 4096 + 200), steady * 1.001);
    // The level is kept across the switch.
    EXPECT_NEAR(Rms(std::vector<float>(y.begin() + 2048, y.begin() + 4096)) /
                    Rms(std::vector<float>(after.begin() + 2048, after.begin() + 4096)),
                1.0, 0.03);
}

TEST(PianoTine, SlowTineCarriesAPendingSwitchAcrossBlocks) {
    // At 30 Hz an extreme is up to 735 samples away: the tracker must survive many pieces.
    DspAlgorithm e = MakeEngine(44100.0f, 64);
    TineResonator t(&e);
    t.ConfigureResonator(30.0f, 1.0f, 0.0f, 10.0f, 0.0f);
    t.Strike(1.0f);
    std::vector<float> y = RenderResonator(t, e, {1.0f}, 64 * 30);
    t.SetPitchRatio(1.5f);
    int32_t pending_blocks = 0;
    std::vector<float> after;
    for (int b = 0; b < 40; ++b) {
        const std::vector<float> piece = RenderResonator(t, e, {}, 64);
        after.insert(after.end(), piece.begin(), piece.end());
        // Counted after each piece, so a total above 1 shows that the request outlived at least
        // two whole pieces. The 40 pieces hold 2560 samples, more than three half periods of 30
        // Hz, which leaves room for the switch to happen.
        pending_blocks += t.switchPending ? 1 : 0;
    }
    EXPECT_FALSE(t.switchPending);
    EXPECT_GT(pending_blocks, 1);
    const std::vector<float> tail = RenderResonator(t, e, {}, 65536);
    EXPECT_NEAR(Cents(RefinedPeakFrequency(tail, 44100.0, 30.0, 80.0), 45.0), 0.0, 1.0);
    y.insert(y.end(), after.begin(), after.end());
    y.insert(y.end(), tail.begin(), tail.begin() + 4096);
    // The tested range runs from one piece before the request to the end of the 40 pieces. The
    // reference is the last 3000 samples, about three periods of 45 Hz, so it includes the
    // steepest steps of the new tone.
    EXPECT_LE(MaxStep(y, 64 * 30 - 64, 64 * 30 + 64 * 40), MaxStep(y, y.size() - 3000, y.size()) * 1.001);
}

TEST(PianoTine, BentFrequencyIsHeldAtTenKilohertz) {
    DspAlgorithm e = MakeEngine(44100.0f);
    TineResonator t(&e);
    t.ConfigureResonator(6000.0f, 1.0f, 0.0f, 1.0f, 0.0f);
    // 6000 Hz x 2 would be 12000 Hz, above the limit. The tine has not been struck, so the new
    // value can be read without rendering.
    t.SetPitchRatio(2.0f);
    EXPECT_FLOAT_EQ(t.c, float(std::cos(2 * kPi * 10000.0 / 44100.0)));
}

TEST(PianoPickup, ResponseIsSymmetricWithoutOffsetAndZeroAtRest) {
    DspAlgorithm e = MakeEngine(44100.0f, 4);
    PickupNonlinearity p(&e);
    std::vector<float> x{0.3f, -0.3f, 0.0f, 1.0f}, zero(4, 0.0f), out(4);
    p.SetInput(0, x.data());
    p.SetOutput(0, out.data());
    p.SetPickupOffset(0.0f);
    p.Process();
    EXPECT_EQ(out[0], out[1]);
    EXPECT_EQ(out[2], 0.0f);
    p.SetPickupOffset(1.0f);
    // The expected values fit g = 1 / (1 + (x + offset)^2) with c0 = -g(0) added. At offset 1,
    // g(0) is 0.5 and c0 is -0.5; x = 1 gives 0.2 - 0.5 = -0.3, x = -1 gives 1 - 0.5 = 0.5, and x
    // = 0 gives 0.
    EXPECT_FLOAT_EQ(p.c0, -0.5f);
    std::vector<float> y{1.0f, -1.0f, 0.0f, 0.5f};
    p.SetInput(0, y.data());
    p.Process();
    EXPECT_FLOAT_EQ(out[0], -0.3f);
    EXPECT_FLOAT_EQ(out[1], 0.5f);
    EXPECT_EQ(out[2], 0.0f);
    // The partial inputs are modulated by the same response: g x (p2 + p3).
    std::vector<float> partial(4, 0.25f);
    p.SetInput(2, partial.data());
    p.SetInput(3, partial.data());
    p.Process();
    // At x = 1 the response is 0.2 before c0 is added, and the partials sum to 0.25 + 0.25 = 0.5,
    // so they contribute 0.1 and the output becomes -0.2.
    EXPECT_FLOAT_EQ(out[0], -0.3f + 0.5f * 0.2f);
}

namespace {

// A sounding note's values: a short hammer, a slowly decaying tine, two quiet partials.
ElectricPianoKeySettings NoteSettings(float hz) {
    // velocityCurve and tineClampBound are not set here and keep the struct's defaults; tests that
    // need them assign them afterwards. Some of the numbers below are repeated as literals in
    // later tests, such as the release damping 0.999 and the tone gain 0.2, so a change here has
    // to be made there too.
    ElectricPianoKeySettings s;
    s.exciterShape = 2;
    s.exciterValues[0] = 0.9f;
    s.exciterValues[1] = 0.8f;
    s.exciterValues[2] = 0.005f;
    s.exciterValues[3] = 1.0f;
    s.tineFrequency = hz;
    s.tineStrikeDamping = 0.99995f;
    s.tineReleaseDamping = 0.999f;
    s.tineRingTime = 3.0f;
    s.partialRingTime = 1.0f;
    // Partials at 5.3 and 9.1 times the tine lie off its harmonics. For 220 Hz they fall at 1166
    // and 2002 Hz, outside the 150 to 300 Hz range in which the voice tests look for the peak.
    s.partial1Frequency = hz * 5.3f;
    s.partial2Frequency = hz * 9.1f;
    // Both partials share their dampings and gain because the note tables hold one column for the
    // pair, which Tables fills from partial 1.
    s.partial1StrikeDamping = s.partial2StrikeDamping = 0.9995f;
    s.partial1ReleaseDamping = s.partial2ReleaseDamping = 0.99f;
    s.partial1Gain = s.partial2Gain = 0.05f;
    s.toneFilterFrequency = 2000.0f;
    s.toneFilterResonance = 0.7f;
    s.toneGain = 0.2f;
    s.pickupOffset = 0.3f;
    s.outputFilterFrequency = 10.0f;
    s.outputFilterResonance = 0.7f;
    s.outputFilterGain = 1.0f;
    s.stereoWidth = 1.0f;
    return s;
}

// One key on an engine of its own, with no voice to configure it. The constructor connects the
// key's inputs to buffers owned here and then prepares it; a test still has to call ConfigureKey
// and Restart before it renders a note.
struct KeyRig {
    KeyRig() : e(MakeEngine(44100.0f, 64, 16, 512)) {
        for (auto& b : buffers)
            b.assign(512, 0.0f);
        key = std::make_unique<ElectricPianoKey>(&e);
        for (int i = 0; i < kPianoKeyBuffers; ++i)
            key->SetInput(i, buffers[size_t(i)].data());
        key->Prepare();
    }
    // Renders pieces into fresh stereo outputs.
    void Render(int32_t pieces, std::vector<float>& l, std::vector<float>& r) {
        std::vector<float> bl(64), br(64);
        float* outs[2] = {bl.data(), br.data()};
        for (int32_t k = 0; k < pieces; ++k) {
            // Cleared so that a piece holds nothing of the previous one. When the key no longer
            // sounds, RenderKey is skipped and the cleared block is appended, so the output keeps
            // its length and silence appears as exact zeros.
            std::fill(bl.begin(), bl.end(), 0.0f);
            std::fill(br.begin(), br.end(), 0.0f);
            if (key->IsSounding()) key->RenderKey(2, outs, 1);
            l.insert(l.end(), bl.begin(), bl.end());
            r.insert(r.end(), br.begin(), br.end());
        }
    }
    // Declared before the key, which is built on its address. Members are destroyed in reverse
    // order, so the key goes first, then its buffers, then the engine.
    DspAlgorithm e;
    std::vector<float> buffers[kPianoKeyBuffers];
    std::unique_ptr<ElectricPianoKey> key;
};

} // namespace

TEST(PianoKey, StereoPlacementFollowsKeyIndexAndWidth) {
    // Key 0 at full width is entirely left, and key 44, half of 88, gets equal power: cos(45
    // degrees) = 0.7071 on both sides. Width 0.5 gives the far side half the full gain, and width
    // 0 gives 1 and 1 even for the top key, 87.
    struct Case {
        int32_t key;
        float width, left, right;
    } cases[] = {{0, 1.0f, 1.0f, 0.0f},
                 {44, 1.0f, 0.70710678f, 0.70710678f},
                 {0, 0.5f, 1.0f, 0.5f},
                 {87, 0.0f, 1.0f, 1.0f}};
    for (const Case& c : cases) {
        KeyRig rig;
        rig.key->keyIndex = c.key;
        ElectricPianoKeySettings s = NoteSettings(220.0f);
        s.stereoWidth = c.width;
        rig.key->ConfigureKey(s);
        EXPECT_NEAR(rig.key->leftGain, c.left, 1e-6) << c.key << " " << c.width;
        EXPECT_NEAR(rig.key->rightGain, c.right, 1e-6) << c.key << " " << c.width;
    }
}

TEST(PianoKey, VelocityCurveScalesTheToneGain) {
    // The factors fit velocity^(2^(curve - 1)), with curve 0 ignoring velocity: curve 3 gives
    // 0.5^4 = 0.0625. Curve 12 would mean an exponent of 2048, but 512 is expected, the exponent
    // of curve 10, so higher curves are held there.
    struct Case {
        int32_t curve;
        float velocity, factor;
    } cases[] = {
        {0, 0.5f, 1.0f}, {1, 0.5f, 0.5f}, {3, 0.5f, 0.0625f}, {12, 0.99f, float(std::pow(0.99, 512))}};
    for (const Case& c : cases) {
        KeyRig rig;
        ElectricPianoKeySettings s = NoteSettings(220.0f);
        s.velocityCurve = c.curve;
        rig.key->ConfigureKey(s);
        rig.key->SetVelocity(c.velocity);
        rig.key->Restart();
        EXPECT_NEAR(rig.key->toneFilter->gain, 0.2f * c.factor, 1e-6) << c.curve;
    }
}

TEST(PianoKey, RestrikeAddsToTheRingingTine) {
    KeyRig rig;
    rig.key->ConfigureKey(NoteSettings(220.0f));
    rig.key->SetVelocity(0.7f);
    rig.key->Restart();
    std::vector<float> l, r;
    rig.Render(40, l, r);
    const float a = rig.key->tine->a, b = rig.key->tine->b;
    // Keeps the two comparisons below from passing on a tine that is already at rest; after 40
    // pieces, 2560 samples, it must still be ringing.
    ASSERT_NE(b, 0.0f);
    rig.key->Restart();
    EXPECT_EQ(rig.key->tine->a, a);
    EXPECT_EQ(rig.key->tine->b, b);
    // The restruck note differs from a fresh strike by the tail it carries.
    std::vector<float> l2, r2;
    rig.Render(8, l2, r2);
    KeyRig fresh;
    fresh.key->ConfigureKey(NoteSettings(220.0f));
    fresh.key->SetVelocity(0.7f);
    fresh.key->Restart();
    std::vector<float> l3, r3;
    fresh.Render(8, l3, r3);
    double diff = 0.0;
    for (size_t i = 0; i < l2.size(); ++i)
        diff = std::max(diff, double(std::fabs(l2[i] - l3[i])));
    EXPECT_GT(diff, 1e-3);
}

TEST(PianoKey, NoteOffWithoutClampOnlyChangesTheTineDamping) {
    KeyRig rig;
    rig.key->ConfigureKey(NoteSettings(220.0f));
    rig.key->SetVelocity(0.7f);
    rig.key->Restart();
    // Without a clamp bound the tine goes from its strike damping 0.99995 to its release damping
    // 0.999, while the partials stay at their strike damping.
    rig.key->Spare();
    EXPECT_EQ(rig.key->tine->damping, 0.999f);
    EXPECT_EQ(rig.key->tine->linear, 1.0f);
    EXPECT_EQ(rig.key->partial1->damping, 0.9995f);
    EXPECT_EQ(rig.key->partial2->damping, 0.9995f);

    ElectricPianoKeySettings s = NoteSettings(220.0f);
    // With a clamp bound the same call also takes the tine's `linear` from 1 to 0 and puts partial
    // 1 on its release damping of 0.99.
    s.tineClampBound = 0.3f;
    rig.key->ConfigureKey(s);
    rig.key->Restart();
    rig.key->Spare();
    EXPECT_EQ(rig.key->tine->linear, 0.0f);
    EXPECT_EQ(rig.key->partial1->damping, 0.99f);
}

TEST(PianoKey, StopsSoundingAfterItsDecayAndThenRendersNothing) {
    KeyRig rig;
    ElectricPianoKeySettings s = NoteSettings(440.0f);
    s.tineStrikeDamping = 0.998f;
    s.tineRingTime = 0.2f;
    s.partialRingTime = 0.1f;
    rig.key->ConfigureKey(s);
    rig.key->SetVelocity(1.0f);
    rig.key->Restart();
    std::vector<float> l, r;
    int32_t pieces = 0;
    // The limit of 2000 pieces, about 2.9 s, turns a key that never stops into a failed check
    // instead of an endless loop. The tine's ring time of 0.2 s is 8820 samples, about 138 pieces.
    while (rig.key->IsSounding() && pieces < 2000) {
        rig.Render(1, l, r);
        ++pieces;
    }
    EXPECT_LT(pieces, 2000);
    EXPECT_GT(Rms(std::vector<float>(l.begin(), l.begin() + 2048)), 1e-3);
    // Silent: the tine is stopped, nothing is added, and the tail held no denormal numbers.
    EXPECT_LT(rig.key->tine->countdown, 0);
    std::vector<float> l2, r2;
    rig.Render(10, l2, r2);
    for (float v : l2)
        ASSERT_EQ(v, 0.0f);
    // FP_NORMAL excludes NaN and infinity as well as denormals.
    for (float v : l)
        ASSERT_TRUE(v == 0.0f || std::fpclassify(v) == FP_NORMAL);
}

namespace {

// The engine head with a record of the parameters the voice sets from controllers.
class RecordingPianoEngine : public ElectricPianoEngine {
public:
    RecordingPianoEngine() : ElectricPianoEngine(512) {}
    // The base method is not called, so a controller leaves a record here without changing the
    // engine's own parameter. Only the latest index and value are kept; parameterCalls tells how
    // many there were.
    void SetPluginParameterNormalized(int32_t index, float value) noexcept override {
        lastParameter = index;
        lastValue = value;
        ++parameterCalls;
    }
    int32_t lastParameter = -1;
    float lastValue = -1.0f;
    int32_t parameterCalls = 0;
};

// Tables for every note from the settings of NoteSettings, the tine at the note's pitch.
PianoNoteTables Tables() {
    PianoNoteTables t;
    for (int n = 0; n < kPianoTableNotes; ++n) {
        // Note 69 is 440 Hz. The voice tests start key 36 and expect 220 Hz, which is note 57
        // here, so key k reads table entry k + 21.
        const float hz = float(440.0 * std::pow(2.0, (n - 69) / 12.0));
        const ElectricPianoKeySettings s = NoteSettings(hz);
        auto set = [&](int table, float v) { t.values[table][n] = v; };
        set(kPianoExciterShape, float(s.exciterShape));
        // Relies on the four exciter value tables having consecutive indices from
        // kPianoExciterValue1.
        for (int i = 0; i < 4; ++i)
            set(kPianoExciterValue1 + i, s.exciterValues[i]);
        set(kPianoTineFrequency, hz);
        set(kPianoTineStrikeDamping, s.tineStrikeDamping);
        set(kPianoTineReleaseDamping, s.tineReleaseDamping);
        set(kPianoTineRingTime, s.tineRingTime);
        set(kPianoPartialRingTime, s.partialRingTime);
        set(kPianoPartial1Frequency, s.partial1Frequency);
        set(kPianoPartial2Frequency, s.partial2Frequency);
        set(kPianoPartialStrikeDamping, s.partial1StrikeDamping);
        set(kPianoPartialReleaseDamping, s.partial1ReleaseDamping);
        set(kPianoPartialGain, s.partial1Gain);
        set(kPianoToneFilterFrequency, s.toneFilterFrequency);
        set(kPianoToneFilterResonance, s.toneFilterResonance);
        set(kPianoToneGain, s.toneGain);
        set(kPianoPickupOffset, s.pickupOffset);
        set(kPianoOutputFilterFrequency, s.outputFilterFrequency);
        set(kPianoOutputFilterResonance, s.outputFilterResonance);
        set(kPianoOutputFilterGain, s.outputFilterGain);
    }
    return t;
}

// The engine with its note tables filled and its voice called directly, without queued events.
// `voice` is borrowed from engine.voice, which owns the object.
struct PianoRig {
    PianoRig() {
        engine.EnginePrepare(0, 2, 44100.0f);
        // Must match the blocks of 64 samples in Render; a larger piece would run past their ends.
        engine.pieceFrames = 64;
        engine.SetNoteTables(Tables());
        engine.SetStereoWidth(0.5f);
        voice = engine.voice.get();
    }
    std::vector<float> Render(int32_t pieces) {
        std::vector<float> l, bl(64), br(64);
        float* outs[2] = {bl.data(), br.data()};
        for (int32_t k = 0; k < pieces; ++k) {
            std::fill(bl.begin(), bl.end(), 0.0f);
            std::fill(br.begin(), br.end(), 0.0f);
            voice->RenderVoices(2, outs);
            l.insert(l.end(), bl.begin(), bl.end());
        }
        return l;
    }
    RecordingPianoEngine engine;
    ElectricPianoVoice* voice = nullptr;
};

} // namespace

TEST(PianoVoice, KeySoundsAtItsTableFrequencyWithTuning) {
    // Tuning is in cents: 10 cents above 220 Hz is 220 x 2^(10 / 1200) = 221.27 Hz. The case of
    // 10.9 expects the frequency of 10, the fraction being dropped; the 0.9 cent between them is
    // smaller than the tolerance of 2.
    struct Case {
        float tuning;
        double hz;
    } cases[] = {{0.0f, 220.0},
                 {10.0f, 221.27},
                 {10.9f, 221.27},
                 {80.0f, 220.0 * std::pow(2.0, 80.0 / 1200.0)},
                 {-64.0f, 220.0 * std::pow(2.0, -64.0 / 1200.0)}};
    for (const Case& c : cases) {
        PianoRig rig;
        rig.voice->StartVoice(36, c.tuning, 0.8f, 0);
        const std::vector<float> y = rig.Render(1024);
        const double f = RefinedPeakFrequency(y, 44100.0, 150.0, 300.0);
        EXPECT_NEAR(Cents(f, c.hz), 0.0, 2.0) << c.tuning << " " << f;
    }
}

TEST(PianoVoice, KeysAreConfiguredOnlyWhenTheTablesChangedOrTheNoteIsTuned) {
    PianoRig rig;
    rig.voice->StartVoice(36, 0.0f, 0.8f, 0);
    rig.voice->StartVoice(36, 0.0f, 0.8f, 0);
    EXPECT_EQ(rig.voice->configureCount, 1);
    rig.engine.SetNoteTables(Tables());
    rig.voice->StartVoice(36, 0.0f, 0.8f, 0);
    EXPECT_EQ(rig.voice->configureCount, 2);
    rig.voice->StartVoice(36, 5.0f, 0.8f, 0);
    rig.voice->StartVoice(36, 5.0f, 0.8f, 0);
    // Both tuned starts configured the key, even though the second repeated the first: 2 + 2 = 4.
    EXPECT_EQ(rig.voice->configureCount, 4);
    // The version wraps instead of overflowing.
    rig.voice->settingsVersion = 0xFFFFFFFFu;
    rig.voice->StartVoice(40, 3.0f, 0.8f, 0);
    // The step after 0xFFFFFFFF is 1, not 0. The tuned start of key 40 caused it and also raised
    // the configure count to 5, where the refused keys below leave it.
    EXPECT_EQ(rig.voice->settingsVersion, 1u);
    // Keys outside the keyboard are refused.
    rig.voice->StartVoice(88, 0.0f, 0.8f, 0);
    rig.voice->StartVoice(-1, 0.0f, 0.8f, 0);
    rig.voice->ReleaseVoice(88, 0.0f);
    EXPECT_EQ(rig.voice->configureCount, 5);
}

TEST(PianoVoice, BendMovesASoundingKey) {
    PianoRig rig;
    rig.voice->StartVoice(36, 0.0f, 0.8f, 0);
    rig.Render(16);
    rig.voice->SetBendSemitones(2.0f);
    // Gives the sounding tine 4096 samples to reach an extreme and take the new pitch before the
    // measured stretch begins. Two semitones above 220 Hz is 246.94 Hz.
    rig.Render(64);
    const std::vector<float> y = rig.Render(1024);
    EXPECT_NEAR(Cents(RefinedPeakFrequency(y, 44100.0, 150.0, 300.0), 246.94), 0.0, 2.0);
}

TEST(PianoVoice, ControllersReachParameterTwentyAndTheFrontEnd) {
    PianoRig rig;
    rig.voice->StartVoice(36, 0.0f, 0.8f, 0);
    const std::vector<float> before = rig.Render(4);
    rig.voice->ControlChange(7, 20);
    EXPECT_EQ(rig.engine.parameterCalls, 0);
    EXPECT_FALSE(rig.engine.frontEnd.expressionChanged.load());
    rig.voice->ControlChange(1, 127);
    EXPECT_EQ(rig.engine.lastParameter, 20);
    // A coarse value is repeated in the low seven bits: 127 becomes 127 x 128 + 127 = 16383,
    // exactly full scale. In the same way 64 on controller 11 becomes 64 x 128 + 64 = 8256.
    EXPECT_FLOAT_EQ(rig.engine.lastValue, 1.0f);
    // Controller 33 carries the low seven bits of controller 1. With 0 there the coarse 127
    // remains, 127 x 128 = 16256, and the parameter is sent a second time.
    rig.voice->ControlChange(33, 0);
    EXPECT_EQ(rig.engine.parameterCalls, 2);
    EXPECT_NEAR(rig.engine.lastValue, 16256.0f / 16383.0f, 1e-6);
    rig.voice->ControlChange(11, 64);
    EXPECT_TRUE(rig.engine.frontEnd.expressionChanged.load());
    EXPECT_NEAR(rig.engine.frontEnd.expression.load(), 8256.0f / 16383.0f, 1e-6);
    EXPECT_EQ(rig.engine.parameterCalls, 2);
}

TEST(PianoVoice, ReleasedChordFallsSilentAndStaysExactlySilent) {
    PianoRig rig;
    for (int k : {30, 34, 37, 41})
        rig.voice->StartVoice(k, 0.0f, 1.0f, 0);
    rig.Render(100);
    for (int k : {30, 34, 37, 41})
        rig.voice->ReleaseVoice(k, 0.0f);
    // About 5 s, longer than the 3 s tine ring time in the tables, so the keys must stop by their
    // countdown at the latest.
    rig.Render(44100 * 5 / 64);
    for (const auto& k : rig.voice->keys)
        EXPECT_FALSE(k->IsSounding()) << k->keyIndex;
    for (float v : rig.Render(16))
        ASSERT_EQ(v, 0.0f);
}

TEST(PianoVoice, EngineBlocksNeverAllocate) {
    PianoRig rig;
    ToneParameters p;
    p.enable[2] = 1.0f;
    p.gain[2] = 3.0f;
    p.frequency[2] = 1000.0f;
    rig.engine.SetToneParameters(p);
    std::vector<float> l(128), r(128);
    ChannelBufferRecord outs[2];
    outs[0].samples = l.data();
    outs[1].samples = r.data();
    outs[0].frames = outs[1].frames = 128;
    // Everything the test itself needs is allocated before this call, so the count covers just the
    // events and the blocks.
    mizar::test::StartCountingAllocations();
    for (int b = 0; b < 200; ++b) {
        if (b % 20 == 0)
            rig.engine.InstrumentEngineQueueEvent(0x90, uint8_t(40 + b / 20), 100, int8_t(b % 40 ? 0 : 7), 0);
        // b / 20 is the same number as ten blocks earlier, so this note-off matches the last
        // note-on: b = 20 starts note 41 and b = 30 releases it.
        if (b % 20 == 10) rig.engine.InstrumentEngineQueueEvent(0x80, uint8_t(40 + b / 20), 64, 0, 5);
        if (b == 50) rig.engine.InstrumentEngineQueueEvent(0xB0, 1, 90, 0, 3);
        if (b == 60) rig.engine.InstrumentEngineQueueEvent(0xE0, 0, 100, 0, 3);
        rig.engine.blockPosition = b * 128;
        rig.engine.ProcessorProcess(nullptr, outs);
    }
    EXPECT_EQ(mizar::test::StopCountingAllocations(), 0);
    // `l` holds the last block, and a level above zero there shows that the count was taken on an
    // engine that was really sounding.
    EXPECT_GT(Rms(l), 1e-4);
}
