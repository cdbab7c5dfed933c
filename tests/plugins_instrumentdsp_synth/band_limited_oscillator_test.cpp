// The band-limited oscillator against naive waveforms and its own scalar form: aliasing energy,
// latency, tabled values, restarts, waveform changes, pulse-width limits, hard sync, lanes.
#include "plugins/instrumentdsp/polysynth/band_limited_oscillator.h"
#include "plugins/instrumentdsp/polysynth/sync_master_oscillator.h"
#include "synth_render.h"
#include "testsupport/testsupport.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <new>
#include <vector>

using namespace mizar::plugins;
using namespace mizar::plugins::synthtest;

namespace {

constexpr float kRate = 44100.0f;
constexpr int32_t kSaw = int32_t(OscWaveform::Sawtooth);
constexpr int32_t kTri = int32_t(OscWaveform::Triangle);
constexpr int32_t kPulse = int32_t(OscWaveform::Pulse);
constexpr int32_t kSyncSaw = int32_t(OscWaveform::SyncSawtooth);
constexpr int32_t kSyncPulse = int32_t(OscWaveform::SyncPulse);

// One oscillator reading a constant increment, rendered block by block.
struct OscRig {
    // The engine is declared before the oscillator because members are built in this order and the
    // oscillator's constructor takes its address.
    DspAlgorithm e;
    BandLimitedOscillator osc;
    std::vector<float> incs, out;
    // The increment buffer has one entry more than the largest block. SetOwnIncrements(0) makes
    // the oscillator read that buffer instead of working out its own increments.
    OscRig(float inc, int32_t wave, float width = 0.5f)
        : e(MakeEngine(kRate, 64)), osc(&e), incs(kBlitMaxFrames + 1, inc), out(kBlitMaxFrames) {
        osc.SetOwnIncrements(0);
        osc.SetIncrementBuffer(incs.data());
        osc.SetOutput(0, out.data());
        osc.Prepare();
        osc.SetPulseWidth(width);
        osc.SetWaveform(wave);
        osc.SetPhase(0.0f);
    }
    // `frames` samples in pieces taken in turn from `pieces`.
    std::vector<float> Render(int32_t frames, const std::vector<int32_t>& pieces = {64}) {
        std::vector<float> y;
        for (size_t p = 0; int32_t(y.size()) < frames; ++p) {
            // The last piece is cut so that exactly the requested number of samples comes out: 100
            // frames in pieces of 64 give 64 and then 36. No piece may exceed kBlitMaxFrames, the
            // size of the output buffer.
            const int32_t n = std::min(pieces[p % pieces.size()], frames - int32_t(y.size()));
            e.pieceFrames = n;
            osc.Process();
            y.insert(y.end(), out.begin(), out.begin() + n);
        }
        return y;
    }
};

double CommonValue(int32_t wave, double p, double w) {
    p -= std::floor(p);
    switch (wave) {
    case kTri:
        return p < 0.25 ? 2 * p : (p < 0.75 ? 1 - 2 * p : 2 * p - 2);
    case kPulse:
        return p < w ? 1 - w : -w;
    default:
        return 0.5 - p;
    }
}

// Samples the ideal waveform directly, with hard edges, so it carries the full aliasing. The phase
// adds up in double and is wrapped only inside CommonValue.
std::vector<float> Naive(int32_t wave, double inc, int32_t frames, double w = 0.5) {
    std::vector<float> y{std::vector<float>(size_t(frames))};
    double p = 0.0;
    for (auto& v : y) {
        v = float(CommonValue(wave, p, w));
        p += inc;
    }
    return y;
}

// The last n samples; x must hold at least n.
std::vector<float> Tail(const std::vector<float>& x, size_t n) {
    return std::vector<float>(x.end() - long(n), x.end());
}

} // namespace

// Rows hold 8 taps and their fraction runs in steps of 1/128 sample. Row 64, the half-sample
// position, is symmetric, and row 96 is row 32 mirrored. Rows 0 and 128 are single impulses one
// tap apart, so a fraction that reaches a whole sample joins up with the next sample's row 0.
TEST(BlitKernel, RowsAreUnitImpulsesCentredOnTheirFraction) {
    const float* t = BlitKernelTable();
    const float row64[8] = {-0.003451f, 0.039180f,  -0.146262f, 0.610533f,
                            0.610533f,  -0.146262f, 0.039180f,  -0.003451f};
    const float row32[8] = {-0.000576f, 0.018158f,  -0.076730f, 0.274374f,
                            0.890230f,  -0.139825f, 0.040195f,  -0.005826f};
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(t[64 * 8 + i], row64[i], 2e-6) << i;
        EXPECT_NEAR(t[32 * 8 + i], row32[i], 2e-6) << i;
        EXPECT_NEAR(t[96 * 8 + i], row32[7 - i], 2e-6) << i;
        EXPECT_EQ(t[i], i == 4 ? 1.0f : 0.0f);
        EXPECT_EQ(t[128 * 8 + i], i == 3 ? 1.0f : 0.0f);
    }
    // A unit sum gives an edge its full height wherever it falls between two samples. Any other
    // sum would make the height depend on the fraction.
    for (int r = 0; r < kBlitRows; ++r) {
        double sum = 0.0;
        for (int i = 0; i < 8; ++i)
            sum += t[r * 8 + i];
        EXPECT_NEAR(sum, 1.0, 1e-6) << r;
    }
}

TEST(BandLimitedOscillator, CarriesFarLessAliasingThanNaiveFormsOverTheKeyboard) {
    mizar::test::TempDir dir;
    constexpr int32_t kFft = 16384;
    for (int32_t wave : {kSaw, kPulse, kTri}) {
        for (double f0 : {110.0, 440.0, 1760.0, 3520.0, 7040.0}) {
            SCOPED_TRACE(testing::Message() << "wave " << wave << " f0 " << f0);
            // The increment is rounded to float, so the expected frequency is taken back from it
            // as inc times the rate and not from f0.
            const float inc = float(f0 / kRate);
            OscRig rig(inc, wave);
            // The first 2048 samples are dropped, which keeps the start-up out of the spectrum.
            const std::vector<float> y = Tail(rig.Render(kFft + 2048), kFft);
            const std::vector<float> naive = Naive(wave, inc, kFft);
            const auto py = PowerSpectrum(y), pn = PowerSpectrum(naive);
            const double alias = AliasFraction(py, kRate, double(inc) * kRate, 18000.0);
            const double naiveAlias = AliasFraction(pn, kRate, double(inc) * kRate, 18000.0);
            RecordProperty("alias", std::to_string(alias) + " naive " + std::to_string(naiveAlias));
            // The tolerance is two FFT bins, 2 x 44100 / 16384 or about 5.4 Hz.
            EXPECT_NEAR(PeakFrequency(py, kRate), double(inc) * kRate, 2 * kRate / kFft);
            // Far below the naive form's (whose triangle aliases little already), or 60 dB down.
            const double factor = wave == kTri ? 4.0 : 20.0;
            EXPECT_LT(alias, std::max(naiveAlias / factor, 1e-6));
            EXPECT_TRUE(WriteFloatWave(
                dir.file("blit_" + std::to_string(wave) + "_" + std::to_string(int(f0)) + ".wav"), y,
                int32_t(kRate)));
        }
    }
}

// With 8 samples per cycle the wraps fall on samples 7 and 15 and must be heard at 11 and 19.
// There the output rises by the unit edge less one sample of slope, 1 - 0.125; elsewhere it falls
// by 0.125. Steps before sample 4 are not checked.
TEST(BandLimitedOscillator, AnEdgeSoundsFourSamplesAfterItsEvent) {
    // inc 1/8 from phase 0: the wrap falls exactly on sample 7 (d = 0, kernel row 0).
    OscRig rig(0.125f, kSaw);
    const std::vector<float> y = rig.Render(24);
    for (int i = 1; i < 24; ++i) {
        const float step = y[size_t(i)] - y[size_t(i - 1)];
        if (i == 11 || i == 19) {
            EXPECT_NEAR(step, 1.0f - 0.125f, 0.03f) << i;
        } else if (i >= 4) {
            EXPECT_NEAR(step, -0.125f, 0.03f) << i;
        }
    }
}

// Edges arrive late, but the first sample must already have the waveform's value at the start
// phase. The increment is small enough that 8 samples move the phase by only 0.0008, so none of
// the listed phases wraps.
TEST(BandLimitedOscillator, StartsAtTheTabledValueOfEachCommonPhase) {
    const float inc = 1e-4f;
    for (int32_t wave : {kTri, kSaw, kPulse}) {
        for (float p : {0.0f, 0.1f, 0.25f, 0.5f, 0.6f, 0.75f, 0.9f}) {
            OscRig rig(inc, wave, 0.3f);
            rig.osc.SetPhase(p);
            const std::vector<float> y = rig.Render(8);
            EXPECT_NEAR(y[0], CommonValue(wave, p, 0.3), 1e-3) << wave << " at " << p;
            EXPECT_NEAR(rig.osc.GetPhase(), p + 8 * inc, 1e-5) << wave << " at " << p;
        }
    }
}

TEST(BandLimitedOscillator, RestartFollowsTheStartPhase) {
    // A start phase of 0 or above restarts at that phase, and -2 restarts at 0.95 of the cycle,
    // where the sawtooth is 0.5 - 0.95 = -0.45. The other negative values leave the oscillator
    // running, so their third field is not read.
    struct Case {
        float start;
        bool restarts;
        float first; // the sawtooth's first output after the restart
    } cases[] = {{0.0f, true, 0.5f},
                 {-2.0f, true, -0.45f},
                 {0.5f, true, 0.0f},
                 {-1.0f, false, 0.0f},
                 {-0.5f, false, 0.0f}};
    for (const Case& c : cases) {
        OscRig rig(0.01f, kSaw);
        rig.Render(100); // phase now 0.0 + 100 x 0.01, minus the wraps
        const float before = rig.osc.GetPhase();
        rig.osc.SetStartPhase(c.start);
        rig.osc.Restart();
        const std::vector<float> y = rig.Render(64);
        if (c.restarts) {
            EXPECT_NEAR(y[0], c.first, 1e-4) << c.start;
        } else {
            // Without a restart the phase simply moves on by 64 x 0.01, less one cycle if that
            // takes it past 1.
            EXPECT_NEAR(rig.osc.GetPhase(), before + 0.64f - (before + 0.64f >= 1.0f), 1e-4) << c.start;
        }
    }
    OscRig pulse(0.01f, kPulse, 0.4f);
    pulse.osc.SetStartPhase(-2.0f);
    pulse.osc.Restart();
    // For the pulse, -2 means 0.95 of its width and not of the whole cycle: 0.95 x 0.4 = 0.38,
    // just before the falling edge.
    EXPECT_FLOAT_EQ(pulse.osc.GetPhase(), 0.95f * 0.4f);
}

TEST(BandLimitedOscillator, AWaveformChangeKeepsThePhaseWithoutAClick) {
    const float inc = 0.003f;
    OscRig rig(inc, kSaw);
    rig.Render(1000);
    const float phase = rig.osc.GetPhase();
    // The new waveform is taken up by the next Process call, which has to set the oscillator's
    // state to suit the phase it has reached.
    rig.osc.SetWaveform(kTri);
    const std::vector<float> y = rig.Render(512);
    // The same as a triangle started at that phase...
    OscRig fresh(inc, kTri);
    fresh.osc.SetPhase(phase);
    const std::vector<float> z = fresh.Render(512);
    for (size_t i = 0; i < y.size(); ++i)
        ASSERT_NEAR(y[i], z[i], 1e-5) << i;
    // ...and moving smoothly from its first sample on.
    EXPECT_NEAR(y[0], CommonValue(kTri, phase, 0.5), 1e-4);
    // A triangle moves 2 x inc per sample, 0.006 here. The limit of 0.009 leaves room for ripple
    // at the corners, while a click would break it. 512 samples are about one and a half cycles,
    // so corners are included.
    for (size_t i = 1; i < y.size(); ++i)
        ASSERT_LT(std::fabs(y[i] - y[i - 1]), 3.0f * inc) << i;
}

TEST(BandLimitedOscillator, PulseWidthsZeroAndOneAreLimitedToOneIncrementFromTheEdges) {
    const float inc = 0.01f;
    // Each pair holds an extreme width and the width it should be limited to: 0 acts as 0.01, and
    // 1 acts as 0.99.
    for (auto [width, limited] : {std::pair{0.0f, inc}, std::pair{1.0f, 1.0f - inc}}) {
        OscRig a(inc, kPulse, width), b(inc, kPulse, limited);
        const std::vector<float> ya = a.Render(2000), yb = b.Render(2000);
        double range = 0.0;
        // Sample-to-sample steps are compared and not values, so a constant offset left over from
        // the differing start does not matter. 200 samples are two cycles at this increment.
        for (size_t i = 200; i < ya.size(); ++i) {
            // Only the first cycle differs: the start takes the unlimited width.
            ASSERT_NEAR(ya[i] - ya[i - 1], yb[i] - yb[i - 1], 1e-4) << width << " " << i;
            range = std::max(range, double(std::fabs(ya[i] - ya[i - 1])));
        }
        EXPECT_GT(range, 0.3) << width; // the narrow pulse still sounds
    }
}

// The master writes increments and sync marks and the slave reads both, so in each block the
// master has to be processed first. The plane serves as the master's pitch input and its increment
// output alike.
TEST(BandLimitedOscillator, HardSyncRestartsAtTheMastersMarks) {
    DspAlgorithm e = MakeEngine(kRate, 64);
    SyncMasterOscillator master(&e);
    std::vector<float> plane(kBlitMaxFrames + 1, 0.0f), sine(kBlitMaxFrames), sync(kBlitMaxFrames);
    master.SetIncrementBuffer(plane.data());
    master.SetControlInput(0, plane.data());
    master.SetOutput(0, sine.data());
    master.SetSyncOutput(sync.data());
    master.Prepare();
    for (auto& v : plane)
        v = 0.0f;          // pitch 0 semitones from the note set below
    master.SetNote(33.0f); // 55 Hz: a master period of about 802 samples
    for (int32_t wave : {kSyncSaw, kSyncPulse}) {
        BandLimitedOscillator slave(&e);
        std::vector<float> out(kBlitMaxFrames);
        slave.SetOwnIncrements(0);
        slave.SetIncrementBuffer(plane.data());
        slave.SetSyncInput(sync.data());
        slave.SetOutput(0, out.data());
        slave.Prepare();
        slave.SetWaveform(wave);
        slave.SetPulseWidth(0.5f);
        // Both phases go back to 0, since the one master is shared by the two waveform runs.
        master.SetPhase(0.0f);
        slave.SetPhase(0.0f);
        std::vector<float> y, marks;
        for (int b = 0; b < 64; ++b) {
            // The plane has to be cleared for each block, because the master's last increments,
            // scaled for the slave, are still in it and would be read as pitch.
            plane.assign(plane.size(), 0.0f);
            master.Process();
            // The slave runs at 3.7 x the master's frequency.
            for (int k = 0; k < 4; ++k)
                plane[size_t(k)] *= 3.7f;
            slave.Process();
            y.insert(y.end(), out.begin(), out.begin() + 64);
            marks.insert(marks.end(), sync.begin(), sync.begin() + 64);
        }
        std::vector<size_t> at;
        for (size_t i = 0; i < marks.size(); ++i)
            if (marks[i] != 0.0f) at.push_back(i);
        // 64 blocks of 64 frames are 4096 samples, about five master periods. The checks below
        // index marks 1 and 2, so too few marks must end the test here.
        ASSERT_GE(at.size(), 4u);
        EXPECT_TRUE(slave.IsSyncWaveformActive());
        // Every master period sounds the same slave shape (away from edges, which move by the
        // fraction the period differs from whole samples), and each reset sounds 4 samples after
        // its mark.
        const size_t period = at[2] - at[1];
        // Looks at the steps from four samples before i to four after it. The sawtooth slave's own
        // slope is about 3.7 / 802 = 0.005 per sample, so a step above 0.05 can only belong to an
        // edge.
        auto nearEdge = [&](size_t i) {
            for (size_t j = i - 4; j < i + 4; ++j)
                if (std::fabs(y[j + 1] - y[j]) > 0.05f) return true;
            return false;
        };
        for (size_t i = at[1]; i + period < at.back(); ++i) {
            if (!nearEdge(i) && !nearEdge(i + period)) {
                ASSERT_NEAR(y[i], y[i + period], 0.01) << wave << " " << i;
            }
        }
        // At each mark the slave has run 3.7 cycles and stands at phase 0.7, where the sawtooth is
        // 0.5 - 0.7 = -0.2 and the pulse is -0.5. After the restart both are near 0.5, so the
        // limits below lie well between the two states.
        for (size_t m = 1; m < at.size(); ++m) {
            EXPECT_LT(y[at[m] + 2], wave == kSyncSaw ? 0.0f : -0.3f) << m; // still before the reset
            EXPECT_GT(y[at[m] + 6], wave == kSyncSaw ? 0.35f : 0.3f) << m; // restarted high
        }
    }
}

// Covers two ways of being switched off: the inactive flag, and an output that points at the
// scratch buffer.
TEST(BandLimitedOscillator, AnInactiveOrUnconnectedOscillatorChangesNothing) {
    OscRig rig(0.01f, kSaw);
    rig.Render(64);
    for (int variant = 0; variant < 2; ++variant) {
        std::vector<float> before(rig.out);
        const float phase = rig.osc.phase, s1 = rig.osc.integrator1;
        // A waveform change is left pending. The skipped calls must not take it up, so
        // currentWaveform still has to be the sawtooth afterwards.
        rig.osc.SetWaveform(kPulse);
        if (variant == 0)
            DspObjectSetActive(rig.osc, 0);
        else
            rig.osc.SetOutput(0, DspScratchBuffer());
        rig.e.pieceFrames = 64;
        rig.osc.Process();
        // The same oscillator stands in all four lanes. That is enough here, because the group
        // call must return without touching any member.
        DspObject* group[4] = {&rig.osc, &rig.osc, &rig.osc, &rig.osc};
        rig.osc.ProcessLanes(4, 4, group);
        EXPECT_EQ(rig.out, before);
        EXPECT_EQ(rig.osc.phase, phase);
        EXPECT_EQ(rig.osc.integrator1, s1);
        EXPECT_EQ(rig.osc.currentWaveform, kSaw);
        // Puts the oscillator back into its working state, so that the second variant starts from
        // the same conditions.
        DspObjectSetActive(rig.osc, 1);
        rig.osc.SetOutput(0, rig.out.data());
        rig.osc.SetWaveform(kSaw);
    }
}

TEST(BandLimitedOscillator, ResetDrawsFromTheOscillatorsOwnGenerator) {
    DspAlgorithm e = MakeEngine();
    BandLimitedOscillator a(&e), b(&e), c(&e);
    a.SeedRandom(5);
    b.SeedRandom(5);
    c.SeedRandom(6);
    // A known state for the shared generator: if a Reset drew from it, the state would no longer
    // be 77 at the check below.
    mizar::platform::SeedRand15(77);
    a.Reset();
    b.Reset();
    c.Reset();
    EXPECT_EQ(a.GetPhase(), b.GetPhase());
    EXPECT_NE(a.GetPhase(), c.GetPhase());
    EXPECT_GE(a.GetPhase(), 0.0f);
    EXPECT_LE(a.GetPhase(), 1.0f);
    EXPECT_EQ(mizar::platform::ProgramRandom().state(), 77u); // the program's generator is untouched
    // Fresh oscillators start from different sequences.
    BandLimitedOscillator d(&e), f(&e);
    d.Reset();
    f.Reset();
    BandLimitedOscillator g(&e);
    g.Reset();
    // Only all three phases being equal counts as a failure; two of them may coincide by chance.
    EXPECT_FALSE(d.GetPhase() == f.GetPhase() && f.GetPhase() == g.GetPhase());
}

TEST(BandLimitedOscillator, RefusesEnginesWithBlocksAbove512Frames) {
    DspAlgorithm e = MakeEngine(kRate, 64, 16, 1024);
    // The engine itself accepts 1024-frame blocks. It is the oscillator's constructor that throws,
    // so no object exists afterwards.
    EXPECT_THROW(BandLimitedOscillator osc(&e), std::bad_alloc);
}

TEST(BandLimitedOscillator, AnyBlockSplitGivesTheSameOutput) {
    for (int32_t path : {kDspPathGeneric, kDspPathPentium3}) {
        ScopedPath scoped(path);
        for (int32_t wave : {kTri, kSaw, kPulse}) {
            OscRig whole(0.0123f, wave, 0.3f), split(0.0123f, wave, 0.3f);
            // The split run uses odd lengths down to a single sample, so phase, pending edges and
            // integrator state must carry over at any boundary. One round of its pieces is 749
            // samples; four rounds leave a last piece of 4.
            const std::vector<float> a = whole.Render(3000, {512});
            const std::vector<float> b = split.Render(3000, {64, 1, 7, 13, 100, 3, 512, 16, 33});
            for (size_t i = 0; i < a.size(); ++i)
                ASSERT_NEAR(a[i], b[i], 1e-5) << wave << " at " << i;
        }
    }
}

namespace {

// Four oscillators on interleaved planes, rendered as one group: the vector form on a vector path,
// member by member otherwise. Lane l gets its own pitch, width and phase.
std::vector<float> RenderGroup(int32_t path, int32_t wave, const std::vector<int32_t>& pieces, int32_t frames,
                               bool synced) {
    // Declared first, so the forced path is in place before the engine and oscillators are built
    // and is released only after they are gone.
    ScopedPath scoped(path);
    DspAlgorithm e = MakeEngine(kRate, 64);
    std::vector<std::unique_ptr<BandLimitedOscillator>> osc;
    // Frame j of lane l is element 4 * j + l in each of these planes. All four oscillators receive
    // the same base pointers, and their position in the group selects the lane.
    std::vector<float> incs(4 * (kBlitMaxFrames + 1)), pwm(4 * (kBlitMaxFrames + 1), 0.05f);
    std::vector<float> out(4 * kBlitMaxFrames), sync(4 * kBlitMaxFrames);
    for (int l = 0; l < 4; ++l) {
        osc.push_back(std::make_unique<BandLimitedOscillator>(&e));
        BandLimitedOscillator& o = *osc.back();
        o.SetOwnIncrements(0);
        o.SetIncrementBuffer(incs.data());
        o.SetControlInput(1, pwm.data());
        o.SetSyncInput(sync.data());
        o.SetOutput(0, out.data());
        o.Prepare();
        o.SetWaveform(wave);
        o.SetPulseWidth(0.2f + 0.15f * float(l));
        o.SetPhase(0.1f * float(l));
    }
    // The lanes get the increments 0.004, 0.015, 0.026 and 0.037, constant over time.
    for (size_t k = 0; k < incs.size(); ++k)
        incs[k] = 0.004f + 0.011f * float(k % 4);
    DspObject* group[4] = {osc[0].get(), osc[1].get(), osc[2].get(), osc[3].get()};
    std::vector<float> y;
    int32_t done = 0, next = 0;
    for (size_t p = 0; done < frames; ++p) {
        const int32_t n = std::min(pieces[p % pieces.size()], frames - done);
        e.pieceFrames = n;
        // Marks are set afresh for each block; without the clearing, those of an earlier block
        // would fire again at the same offsets.
        std::fill(sync.begin(), sync.end(), 0.0f);
        if (synced) {
            for (int32_t j = 0; j < n; ++j) {
                // A mark falls on every 97th sample of the whole run, and each goes to the next
                // lane in turn. Its value is 1, 1.37 or 1.74 by the position within the piece, so
                // it changes with the split. Synced outputs can therefore be compared only between
                // runs that use the same pieces.
                if ((done + j) % 97 == 0) sync[size_t(4 * j + (next++ % 4))] = 1.0f + 0.37f * float(j % 3);
            }
        }
        osc[0]->ProcessLanes(4, 4, group);
        y.insert(y.end(), out.begin(), out.begin() + 4 * n);
        done += n;
    }
    return y;
}

} // namespace

TEST(BandLimitedOscillator, FourLanesAgreeWithTheScalarFormWithinTheReciprocalEstimate) {
    struct Case {
        int32_t wave;
        bool synced;
    } cases[] = {{kTri, false}, {kSaw, false}, {kPulse, false}, {kSyncSaw, true}};
    for (const Case& c : cases) {
        for (const std::vector<int32_t>& pieces :
             {std::vector<int32_t>{64}, std::vector<int32_t>{37, 5, 200}}) {
            // Both runs use the same pieces and inputs and differ only in the path, so any
            // difference comes from the vector form.
            const std::vector<float> vec = RenderGroup(kDspPathPentium3, c.wave, pieces, 2000, c.synced);
            const std::vector<float> scalar = RenderGroup(kDspPathGeneric, c.wave, pieces, 2000, c.synced);
            double worst = 0.0, energy = 0.0;
            for (size_t i = 0; i < vec.size(); ++i) {
                worst = std::max(worst, double(std::fabs(vec[i] - scalar[i])));
                energy += double(scalar[i]) * scalar[i];
            }
            // Without this, two silent outputs would agree perfectly and the test would pass.
            EXPECT_GT(energy, 1.0);
            // A kernel row one off moves a unit edge by 1/128 sample: about 0.01 at its steepest.
            EXPECT_LT(worst, 0.02) << c.wave << " pieces " << pieces.size();
        }
    }
}
