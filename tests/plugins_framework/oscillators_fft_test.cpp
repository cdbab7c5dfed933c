/*
 * Checks the oscillators and the complex FFT against closed-form values, a direct DFT and the
 * spectrum of rendered blocks. An oscillator is built on an engine, prepared, connected to plain
 * arrays and run with Process or with a four-lane call. Several tests run the same setup under the
 * generic path and then under the Pentium 4 path and compare the results. The oscillators work on
 * the caller's arrays through pointers, so those arrays must stay alive until the last processing
 * call.
 */
#include "platform/core/random.h"
#include "dsp_test_engine.h"
#include "plugins/framework/complex_fft.h"
#include "plugins/framework/phase_mod_oscillator.h"
#include "plugins/framework/pitched_oscillator.h"
#include "plugins/framework/wavetable_oscillator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <vector>

using namespace mizar::plugins;
using mizar::plugins::test::MakeDspEngine;
using mizar::plugins::test::ScopedDspPath;

TEST(PitchedOscillator, NoteToIncrement) {
    DspAlgorithm e = MakeDspEngine(44100.0f, 16);
    PitchedOscillator o(&e);
    o.SetIncrementScale(1.0f);
    o.SetNote(69.0f);
    EXPECT_NEAR(o.IncrementOf(0.0f, e.sampleRateInv), 440.0f / 44100.0f, 1e-8f);
    EXPECT_NEAR(o.IncrementOf(0.5f, e.sampleRateInv) * 44100.0f, 452.89f, 0.01f);
    // The pitch has a floor. Unclamped, 200 semitones down would be about 0.004 Hz; the expected
    // 1.4453 Hz is 440 * 2^(-99/12), which is 99 semitones below note 69.
    EXPECT_NEAR(o.IncrementOf(-200.0f, e.sampleRateInv) * 44100.0f, 1.4453f, 1e-3f);
    EXPECT_EQ(o.IncrementOf(500.0f, e.sampleRateInv), 0.5f);
    // The offset counts in Hz, not semitones: 440 - 1000 is negative, and the increment is held at
    // 0 so that the phase cannot run backwards.
    o.SetFrequencyOffset(-1000.0f);
    EXPECT_EQ(o.IncrementOf(0.0f, e.sampleRateInv), 0.0f);
}

// 17 frames make one full control block and a remainder, so Process must write two increments. The
// -1 fill shows where it stopped: entry 1 is written, entry 2 is not.
TEST(PitchedOscillator, OneIncrementPerControlBlockAndOwnStorage) {
    DspAlgorithm e = MakeDspEngine(44100.0f, 17);
    PitchedOscillator o(&e);
    o.SetIncrementScale(1.0f);
    o.SetNote(69.0f);
    float* own = o.GetIncrementBuffer();
    std::fill(own, own + 4, -1.0f);
    o.Process();
    EXPECT_GT(own[1], 0.0f);
    EXPECT_EQ(own[2], -1.0f);
    float other[4] = {};
    // A buffer set from outside is used by pointer, not copied; null switches back to the
    // oscillator's own storage.
    o.SetIncrementBuffer(other);
    EXPECT_EQ(o.GetIncrementBuffer(), other);
    o.SetIncrementBuffer(nullptr);
    EXPECT_EQ(o.GetIncrementBuffer(), own);
    // Storage holds a whole piece even at a control block of 1.
    EXPECT_GE(o.IncrementCapacity(), e.maxFrames);
}

// The 40 entries hold ten control blocks for four lanes. The four objects receive the same array
// starts, so it is the lane call that has to keep their values apart.
TEST(PitchedOscillator, FourLaneIncrementsMatchScalar) {
    DspAlgorithm e = MakeDspEngine(48000.0f, 160);
    std::vector<float> pitch(40);
    // The offsets run from -300 to about 468 semitones, so both pitch clamps are reached as well
    // as the normal range.
    for (int i = 0; i < 40; ++i)
        pitch[i] = -300.0f + 19.7f * i;
    std::vector<float> incs[2];
    for (int pass = 0; pass < 2; ++pass) {
        ScopedDspPath scoped(pass ? kDspPathPentium4 : kDspPathGeneric);
        incs[pass].assign(40, 0.0f);
        std::unique_ptr<PitchedOscillator> o[4];
        DspObject* lanes[4];
        for (int j = 0; j < 4; ++j) {
            o[j] = std::make_unique<PitchedOscillator>(&e);
            o[j]->SetIncrementScale(1.0f);
            o[j]->SetNote(40.0f + 10.0f * j);
            o[j]->SetFineTune(13.0f * j);
            o[j]->SetFrequencyOffset(j == 3 ? -50.0f : 2.0f);
            o[j]->SetControlInput(0, pitch.data());
            o[j]->SetIncrementBuffer(incs[pass].data());
            lanes[j] = o[j].get();
        }
        o[0]->ComputeIncrementsLanes(4, 4, lanes);
    }
    for (int i = 0; i < 40; ++i)
        EXPECT_NEAR(incs[1][i], incs[0][i], 1e-7f) << i;
}

// Conversion cuts toward zero and holds values outside the int32 range at its ends. A plain cast
// of 3e9 or NaN is undefined in C++, so the results are pinned here; NaN gives the maximum.
TEST(FloatToIntSaturate, Limits) {
    EXPECT_EQ(FloatToIntSaturate(-0.9f), 0);
    EXPECT_EQ(FloatToIntSaturate(-7.9f), -7);
    EXPECT_EQ(FloatToIntSaturate(3e9f), INT32_MAX);
    EXPECT_EQ(FloatToIntSaturate(-3e9f), INT32_MIN);
    EXPECT_EQ(FloatToIntSaturate(std::nanf("")), INT32_MAX);
}

namespace {

// Magnitude of harmonic h of a 4096-sample block (one real DFT bin).
double BinMagnitude(const std::vector<float>& x, double bin) {
    // The bin may be fractional, so a partial between two whole bins is measured at its own
    // frequency.
    std::complex<double> s = 0;
    for (size_t n = 0; n < x.size(); ++n)
        s += double(x[n]) * std::polar(1.0, -2.0 * M_PI * bin * double(n) / double(x.size()));
    return std::abs(s) / double(x.size());
}

} // namespace

TEST(WavetableOscillator, BuiltinSetLevelsAndPhaseWords) {
    DspAlgorithm e = MakeDspEngine();
    WavetableOscillator o(&e);
    o.Prepare();
    const float* set = o.tableSet;
    EXPECT_NEAR(set[13 * 512 + 128], 1.0f, 1e-6f);
    for (int k = 0; k < 14; ++k)
        EXPECT_NEAR(set[k * 512 + 64], set[13 * 512 + 64], 1e-6f); // every sine level alike
    // The phase is a signed 32-bit word whose range is one cycle, starting at INT32_MIN: 0.25
    // becomes -2^31 + 0.25 * 2^32 = -2^30.
    o.WavetableOscillatorSetPhase(0.25f);
    EXPECT_EQ(o.phase, -(1 << 30));
    EXPECT_FLOAT_EQ(o.WavetableOscillatorGetPhase(), 0.25f);
    // A full cycle would need 2^31, one more than the word holds, so it saturates instead of
    // wrapping.
    o.WavetableOscillatorSetPhase(1.0f);
    EXPECT_EQ(o.phase, INT32_MAX);
    o.WavetableOscillatorSetWaveform(5);
    o.WavetableOscillatorSetWaveform(-1);
    EXPECT_EQ(o.waveformIndex, 0);
    // Reset draws a random phase from the upper half of the cycle. The bound 1.0 is included
    // because a word near INT32_MAX can round up to it as a float.
    for (int i = 0; i < 20; ++i) {
        o.Reset();
        const float p = o.WavetableOscillatorGetPhase();
        EXPECT_GE(p, 0.5f);
        EXPECT_LE(p, 1.0f);
    }
}

// Reset runs on the audio thread: it draws from the oscillator's own generator, never from the
// thread's shared one that seeded patterns elsewhere rely on.
TEST(WavetableOscillator, ResetDrawsFromItsOwnGenerator) {
    DspAlgorithm e = MakeDspEngine();
    mizar::platform::SeedRand15(3);
    WavetableOscillator a(&e), b(&e);
    // Read after both constructors, so the comparison covers Prepare and Reset and not anything
    // drawn during construction.
    const uint32_t before = mizar::platform::ProgramRandom().state();
    a.Prepare();
    for (int i = 0; i < 5; ++i)
        a.Reset();
    EXPECT_EQ(mizar::platform::ProgramRandom().state(), before);
    // Two oscillators made in a row start from different phases.
    b.Prepare();
    b.Reset();
    a.Reset();
    EXPECT_NE(a.phase, b.phase);
}

TEST(WavetableOscillator, LevelFollowsTheIncrement) {
    DspAlgorithm e = MakeDspEngine(44100.0f, 16);
    WavetableOscillator o(&e);
    std::vector<float> out(16);
    o.SetOutput(0, out.data());
    o.Prepare();
    // From here Process takes the increment the test writes into the buffer instead of computing
    // one from the note.
    o.SetOwnIncrements(0);
    // Higher increments need levels with fewer harmonics. At 0.25 a second harmonic would sit at
    // 0.5 cycles per sample, which is Nyquist itself, so level 13 takes over; at 0.2499 it is at
    // 0.4998 and level 12 still holds.
    struct Case {
        float inc;
        int level;
    } cases[] = {{0.0f, 0}, {0.2499f, 12}, {0.25f, 13}, {0.2501f, 13}, {0.01f, 3}, {0.001f, 0}};
    for (const Case& c : cases) {
        o.GetIncrementBuffer()[0] = c.inc;
        o.Process();
        EXPECT_EQ(o.level, c.level) << c.inc;
    }
}

// A sawtooth swept over the keyboard: no partial above Nyquist reaches the output.
TEST(WavetableOscillator, NoPartialAboveNyquistAcrossASweep) {
    constexpr int kN = 4096;
    DspAlgorithm e = MakeDspEngine(44100.0f, kN, 16, 4096);
    WavetableOscillator o(&e);
    std::vector<float> out(kN);
    o.SetOutput(0, out.data());
    o.Prepare();
    o.WavetableOscillatorSetWaveform(1);
    for (int note = 24; note <= 120; note += 4) {
        o.SetNote(float(note));
        o.Process();
        const double inc = o.GetIncrementBuffer()[0];
        // The limits are stored in the opposite order to the levels: level 13 uses entry 0.
        const int limit = kHarmonicLimits[13 - o.level];
        EXPECT_LT(inc * limit, 0.5) << note;
        // The first harmonic above the level's limit is absent (it would alias if present).
        const double fundamental_bin = inc * kN;
        const double present = BinMagnitude(out, fundamental_bin);
        EXPECT_GT(present, 0.2) << note;
        // Measured where this harmonic lies below Nyquist, since a higher one would fold onto some
        // other frequency. The bound is not 0 because a block without a whole number of cycles
        // leaks between bins.
        if ((limit + 1) * inc < 0.5) {
            const double folded = BinMagnitude(out, (limit + 1) * fundamental_bin);
            EXPECT_LT(folded, 0.01) << note;
        }
    }
}

// The sync output is 0 except where a cycle ends. The fill of 5 makes a slot that Process skipped
// fail the upper bound of 2.
TEST(WavetableOscillator, SyncMarksCycleEnds) {
    DspAlgorithm e = MakeDspEngine(44100.0f, 64);
    WavetableOscillator o(&e);
    std::vector<float> out(64), sync(64, 5.0f), morph = {0.5f, 0.5f, 0.5f, 0.5f};
    o.SetOutput(0, out.data());
    o.SetControlInput(1, morph.data());
    o.syncOutput = sync.data();
    o.Prepare();
    o.SetOwnIncrements(0);
    for (int b = 0; b < 4; ++b)
        o.GetIncrementBuffer()[b] = 0.1f;
    // The start decides the count: from phase 0.7 the same 6.4 cycles would cross seven ends.
    o.WavetableOscillatorSetPhase(0.0f);
    o.Process();
    int ends = 0;
    for (float v : sync) {
        if (v != 0.0f) {
            ++ends;
            EXPECT_GT(v, 0.9f);
            EXPECT_LE(v, 2.0f);
        }
    }
    EXPECT_EQ(ends, 6); // 6.4 cycles from phase 0
}

// Plain, morphing (with a shape) and sync forms: four lanes in one pass against lane by lane.
TEST(WavetableOscillator, FourLaneFormsMatchScalar) {
    DspAlgorithm e = MakeDspEngine(44100.0f, 96);
    std::vector<float> morph(24 * 4), shape(24 * 4, 0.4f);
    for (size_t i = 0; i < morph.size(); ++i)
        morph[i] = -0.1f + 0.011f * float(i);
    for (int variant = 0; variant < 3; ++variant) {
        std::vector<float> outs[2], syncs[2];
        for (int pass = 0; pass < 2; ++pass) {
            ScopedDspPath scoped(pass ? kDspPathPentium4 : kDspPathGeneric);
            outs[pass].assign(96 * 4, 0.0f);
            syncs[pass].assign(96 * 4, 7.0f);
            std::vector<float> pitch(24 * 4, 0.0f);
            std::unique_ptr<WavetableOscillator> o[4];
            DspObject* lanes[4];
            for (int j = 0; j < 4; ++j) {
                o[j] = std::make_unique<WavetableOscillator>(&e);
                o[j]->Prepare();
                o[j]->SetNote(30.0f + 25.0f * j);
                o[j]->WavetableOscillatorSetWaveform(2);
                o[j]->WavetableOscillatorSetPhase(0.1f * j);
                o[j]->SetOutput(0, outs[pass].data());
                o[j]->SetControlInput(0, pitch.data());
                if (variant == 1) {
                    o[j]->SetControlInput(1, morph.data());
                    o[j]->SetControlInput(2, shape.data());
                }
                if (variant == 2) o[j]->syncOutput = syncs[pass].data();
                lanes[j] = o[j].get();
            }
            o[0]->ProcessLanes(4, 4, lanes);
        }
        // Guards the comparison below: two sync arrays full of zeros would agree and prove
        // nothing.
        if (variant == 2) {
            EXPECT_GT(std::count_if(syncs[0].begin(), syncs[0].end(), [](float v) { return v != 0.0f; }), 4);
        }
        for (size_t i = 0; i < outs[0].size(); ++i) {
            ASSERT_NEAR(outs[1][i], outs[0][i], 1e-5f) << "variant " << variant << " at " << i;
            if (variant == 2) {
                ASSERT_NEAR(syncs[1][i], syncs[0][i], 1e-5f) << i;
            }
        }
    }
}

TEST(PhaseModOscillator, PlainSineAndFolding) {
    // The argument is the phase less a quarter cycle, so PhaseModSine(x) is cos(2 pi x): -0.25
    // gives 0, 0 gives 1 and 0.5 gives -1.
    EXPECT_NEAR(PhaseModSine(0.0f - 0.25f), 0.0f, 1e-4f);
    EXPECT_NEAR(PhaseModSine(0.25f - 0.25f), 1.0f, 1e-4f);
    EXPECT_NEAR(PhaseModSine(0.75f - 0.25f), -1.0f, 1e-4f);
    struct Case {
        float x, folded;
    } cases[] = {{7.3f, 0.3f}, {-7.3f, 0.7f}, {4.6f, 0.6f}};
    for (const Case& c : cases)
        EXPECT_NEAR(PhaseModSine(c.x), PhaseModSine(c.folded), 2e-4f) << c.x;

    DspAlgorithm e = MakeDspEngine(44100.0f, 1);
    PhaseModOscillator o(&e);
    o.Prepare();
    std::vector<float> out(1);
    o.SetOutput(0, out.data());
    o.SetOwnIncrements(0);
    o.GetIncrementBuffer()[0] = 0.25f;
    o.PhaseModOscillatorSetPhase(0.75f);
    o.Process();
    EXPECT_EQ(o.phase, 0.0f); // reached exactly 1.0: wrapped
    // Reset keeps a phase inside the cycle, such as 0.9, and replaces one outside it, such as 1.5,
    // by 0.
    o.PhaseModOscillatorSetPhase(1.5f);
    o.Reset();
    EXPECT_EQ(o.phase, 0.0f);
    o.PhaseModOscillatorSetPhase(0.9f);
    o.Reset();
    EXPECT_EQ(o.phase, 0.9f);
    // A negative startPhase is not used as a phase: -2 moves 0.9 to 0.25, and after -0.5 the phase
    // still reads 0.25.
    o.startPhase = -2.0f;
    o.Restart();
    EXPECT_EQ(o.phase, 0.25f);
    o.startPhase = -0.5f;
    o.Restart();
    EXPECT_EQ(o.phase, 0.25f);
    // Unconnected output: nothing moves.
    o.SetOutput(0, nullptr);
    o.Process();
    EXPECT_EQ(o.phase, 0.25f);
}

TEST(PhaseModOscillator, TableFormMatchesPolynomialForm) {
    DspAlgorithm e = MakeDspEngine(44100.0f, 64);
    std::vector<float> mod(64 * 4), depth(16, 0.3f), outs[2];
    for (int i = 0; i < 64 * 4; ++i)
        mod[i] = std::sin(0.11f * i);
    for (int pass = 0; pass < 2; ++pass) {
        ScopedDspPath scoped(pass ? kDspPathPentium4 : kDspPathGeneric);
        outs[pass].assign(64 * 4, 0.0f);
        std::vector<float> pitch(16, 0.0f);
        std::unique_ptr<PhaseModOscillator> o[4];
        DspObject* lanes[4];
        for (int j = 0; j < 4; ++j) {
            o[j] = std::make_unique<PhaseModOscillator>(&e);
            o[j]->Prepare();
            o[j]->SetNote(50.0f + 12.0f * j);
            o[j]->PhaseModOscillatorSetDepthOffset(0.1f * j);
            o[j]->SetOutput(0, outs[pass].data());
            o[j]->SetControlInput(0, pitch.data());
            o[j]->SetControlInput(1, depth.data());
            o[j]->SetControlInput(2, mod.data());
            lanes[j] = o[j].get();
        }
        o[0]->ProcessLanes(4, 4, lanes);
    }
    // The table has 4096 steps per cycle: within one step's slope of the polynomial.
    for (size_t i = 0; i < outs[0].size(); ++i)
        ASSERT_NEAR(outs[1][i], outs[0][i], 2.5e-3f) << i;
}

namespace {

// Reference transform in double over interleaved real and imaginary floats, unscaled for either
// sign. Taking m * k modulo n keeps the angle under one turn and so accurate.
std::vector<std::complex<double>> DirectDft(const std::vector<float>& x, int sign) {
    const size_t n = x.size() / 2;
    std::vector<std::complex<double>> out(n);
    for (size_t k = 0; k < n; ++k)
        for (size_t m = 0; m < n; ++m)
            out[k] += std::complex<double>(x[2 * m], x[2 * m + 1]) *
                      std::polar(1.0, sign * 2.0 * M_PI * double(m * k % n) / double(n));
    return out;
}

} // namespace

TEST(ComplexFft, BitReverseTableForEight) {
    ComplexFft f;
    f.ComplexFftInit(8);
    // Positions start at 1 with two floats per value, so value k is at 1 + 2k. Value 1 (binary
    // 001) swaps with 4 (100), so entry 3 holds 9; value 3 (011) swaps with 6 (110), so entry 7
    // holds 13. Entries 9 and 13 stay 0, because a pair listed twice would be swapped back.
    for (int i = 0; i < 16; ++i) {
        const int expect = i == 3 ? 9 : i == 7 ? 13 : 0;
        EXPECT_EQ(f.bitReverseTable[size_t(i)], expect) << i;
    }
}

TEST(ComplexFft, AllFormsAgreeWithADirectDft) {
    std::mt19937 rng(12);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int n : {2, 4, 16, 256, 1024}) {
        ComplexFft f;
        f.ComplexFftInit(n);
        // The transforms read from d[1]. With d at buffer + 3 the data begins at buffer[4], 16
        // bytes in and so aligned for the vector forms; the 4 extra floats make room for that
        // shift.
        alignas(16) static float buffer[2 * 1024 + 4];
        std::vector<float> x(size_t(2 * n));
        for (float& v : x)
            v = u(rng);
        for (int sign : {1, -1}) {
            const auto ref = DirectDft(x, sign);
            for (int form = 0; form < 4; ++form) {
                if (form >= 2 && n != 1024) continue;
                float* d = buffer + 3; // position 1 on a 16-byte boundary
                std::copy(x.begin(), x.end(), d + 1);
                if (form == 0)
                    sign > 0 ? f.TransformPositive(d) : f.TransformNegative(d);
                else if (form == 1)
                    f.TransformVector(d, sign < 0);
                else if (form == 2)
                    f.Transform1024Vector(d, sign < 0);
                else
                    f.Transform1024Sse2(d, sign < 0);
                const double tol = 2e-5 * n;
                for (int k = 0; k < n; ++k) {
                    ASSERT_NEAR(d[1 + 2 * k], ref[size_t(k)].real(), tol)
                        << n << " form " << form << " bin " << k;
                    ASSERT_NEAR(d[2 + 2 * k], ref[size_t(k)].imag(), tol)
                        << n << " form " << form << " bin " << k;
                }
            }
        }
    }
}

TEST(ComplexFft, ImpulseToneAndRoundTrip) {
    constexpr int n = 64;
    ComplexFft f;
    f.ComplexFftInit(n);
    std::vector<float> d(2 * n + 1, 0.0f);
    d[1] = 1.0f;
    f.TransformNegative(d.data());
    for (int k = 0; k < n; ++k) {
        EXPECT_NEAR(d[1 + 2 * k], 1.0f, 1e-6f);
        EXPECT_NEAR(d[2 + 2 * k], 0.0f, 1e-6f);
    }
    for (int m = 0; m < n; ++m)
        d[1 + 2 * m] = float(std::cos(2 * M_PI * m / n)), d[2 + 2 * m] = float(std::sin(2 * M_PI * m / n));
    std::vector<float> x = d;
    f.TransformPositive(d.data());
    // The input is exp(+2 pi i m / n). With a positive exponent the terms line up where k + 1 is a
    // multiple of n, so the peak is in bin n - 1 and not in bin 1.
    EXPECT_NEAR(d[1 + 2 * (n - 1)], float(n), 1e-3f);
    EXPECT_NEAR(d[1 + 2 * 1], 0.0f, 1e-3f);
    // Neither direction divides by n, so the round trip returns the input times 64.
    f.TransformNegative(d.data());
    for (int i = 1; i <= 2 * n; ++i)
        EXPECT_NEAR(d[size_t(i)], x[size_t(i)] * n, 1e-3f);
    EXPECT_EQ(f.dataPointer, d.data());
}

// Increments for a whole piece fit even when the control block shrinks after construction.
TEST(PitchedOscillator, StorageHoldsAPieceAtAnyControlBlock) {
    DspAlgorithm e = MakeDspEngine(44100.0f, 1024, 16, 1024);
    PhaseModOscillator o(&e);
    o.Prepare();
    std::vector<float> out(1024), pitch(1024, 0.0f);
    o.SetOutput(0, out.data());
    o.SetControlInput(0, pitch.data());
    o.SetNote(69.0f);
    // Shrunk after construction, so the piece now needs 1024 increments, one per frame; checking
    // the last shows that all fitted.
    DspAlgorithmSetControlBlock(e, 1);
    o.Process();
    EXPECT_NEAR(o.GetIncrementBuffer()[1023], 440.0f / 44100.0f, 1e-7f);
    // 1024 * 440 / 44100 is 10.2168 cycles, so the phase ends near 0.2168.
    EXPECT_NEAR(o.phase, std::fmod(1024.0 * 440.0 / 44100.0, 1.0), 1e-4);
}

TEST(WavetableOscillator, MorphRangeEnds) {
    DspAlgorithm e = MakeDspEngine(44100.0f, 16);
    std::vector<float> out(16), ref(16);
    struct Case {
        float morph;
        int waveform;
    } cases[] = {{-0.5f, 0}, {0.8f, 4}, {3.0f, 4}};
    // Morph values outside the range are clamped to its end waveforms. The oscillators m and r are
    // set up alike except for how the waveform is chosen, so a difference can come from nothing
    // else.
    for (const Case& c : cases) {
        WavetableOscillator m(&e), r(&e);
        for (WavetableOscillator* o : {&m, &r}) {
            o->Prepare();
            o->SetOwnIncrements(0);
            o->GetIncrementBuffer()[0] = 0.01f;
            o->WavetableOscillatorSetPhase(0.3f);
        }
        std::vector<float> morph = {c.morph};
        m.SetControlInput(1, morph.data());
        m.SetOutput(0, out.data());
        r.WavetableOscillatorSetWaveform(c.waveform);
        r.SetOutput(0, ref.data());
        m.Process();
        r.Process();
        for (int i = 0; i < 16; ++i)
            ASSERT_NEAR(out[i], ref[i], 1e-6f) << c.morph;
    }
}
