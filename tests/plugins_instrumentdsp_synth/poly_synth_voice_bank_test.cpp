// The poly-synth voice bank through its engine head: a plain saw patch on oscillator 1 with the
// static levels and cutoffs, rendered in 128-frame pieces. Silence, pitch, a full cluster, the
// lane render against the one-voice render, stealing, pressure modes, controllers, the global
// Env1, pan broadcasts and allocation.
#include "plugins/instrumentdsp/polysynth/poly_synth_engine.h"
#include "synth_render.h"
#include "testsupport/alloc_counter.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace mizar::plugins;
using namespace mizar::plugins::synthtest;

namespace {

constexpr float kRate = 44100.0f;
// One piece is 128 frames, or 8 control periods of 16 frames, so control values can be checked
// only at piece boundaries unless a test renders smaller pieces.
constexpr int32_t kPiece = 128;

// The engine owns the bank and the rig only borrows it. The output vectors hold 512 frames, the
// same figure the engine is built with, so a piece must never be longer than that.
struct BankRig {
    PolySynthEngine engine{512};
    // Borrowed pointer, set in the constructor after EnginePrepare and valid as long as the engine
    // member lives.
    PolySynthVoiceBank* bank;
    std::vector<float> left = std::vector<float>(512), right = std::vector<float>(512);

    BankRig() {
        engine.EnginePrepare(0, 2, kRate);
        bank = engine.Bank();
        // A fixed seed makes the random draws at note start the same in each rig, which the tests
        // comparing two separate rigs rely on.
        bank->SeedNoteRandom(1234);
        bank->SetVectorModes(false, false);
        // With true as the second argument a smoother jumps to its target; with false it glides.
        // Jumping here keeps the first rendered pieces free of a fade-in.
        for (auto& s : bank->levelSmoothers)
            s->SmootherSetTarget(1.0f, true);
        bank->cutoff1Smoother->SmootherSetTarget(1.0f, true);
        bank->cutoff2Smoother->SmootherSetTarget(1.0f, true);
        // Leaves one sounding source per voice: wave 2 on oscillator 1, -1 (off) on the other two,
        // and the filter bypassed. Sustain 1 on envelope 3 keeps a held note from dying away, and
        // velocity level 0 takes velocity out of that envelope, so level checks do not depend on
        // how hard a note is struck.
        bank->ForVoices([](PolySynthVoice& v) {
            for (int32_t k = 1; k <= 3; ++k)
                v.SetOscillatorStartPhase(k, 0.0f); // repeatable renders
            v.SetOscillatorWave(1, 2.0f);
            v.SetOscillatorWave(2, -1.0f);
            v.SetOscillatorWave(3, -1.0f);
            v.SetFilterBypass(1.0f);
            v.SetEnvelopeSustainLevel(3, 1.0f);
            v.SetEnvelopeVelocityLevel(3, 0.0f);
        });
    }
    // One piece into left and right.
    void Piece(int32_t frames = kPiece) {
        // The frame count travels through the engine's shared pieceFrames rather than as a render
        // argument, so it has to be set before the bank renders.
        engine.pieceFrames = frames;
        float* outs[2] = {left.data(), right.data()};
        bank->RenderVoices(2, outs);
    }
    // Renders whole pieces, so the result is rounded up to a multiple of 128: a request for 300
    // frames returns 384. The right channel is appended to r when given, without clearing it
    // first. Voices carry on from one call to the next, so a second call continues the same note.
    std::vector<float> Render(int32_t frames, std::vector<float>* r = nullptr) {
        std::vector<float> y;
        while (int32_t(y.size()) < frames) {
            Piece();
            y.insert(y.end(), left.begin(), left.begin() + kPiece);
            if (r) r->insert(r->end(), right.begin(), right.begin() + kPiece);
        }
        return y;
    }
};

} // namespace

// The buffers start at 1 so that the zeros found later must have been written by the render, not
// left over from construction.
TEST(PolySynthVoiceBank, WithNoVoiceBusyTheOutputsAreZeroAndGlobalsAdvance) {
    BankRig rig;
    std::fill(rig.left.begin(), rig.left.end(), 1.0f);
    std::fill(rig.right.begin(), rig.right.end(), 1.0f);
    // The cutoff jumps to 0, then glides towards 1 over the next pieces. A plane value that keeps
    // rising while no voice plays shows that the bank's own smoothers still run.
    rig.bank->cutoff1Smoother->SmootherSetTarget(0.0f, true);
    rig.Piece();
    rig.bank->cutoff1Smoother->SmootherSetTarget(1.0f, false);
    rig.Piece();
    for (int32_t j = 0; j < kPiece; ++j)
        ASSERT_TRUE(rig.left[size_t(j)] == 0.0f && rig.right[size_t(j)] == 0.0f);
    // Copied by value because the next piece overwrites the plane.
    const float first = rig.bank->ControlPlane(12)[0];
    rig.Piece();
    EXPECT_GT(first, 0.0f);
    EXPECT_GT(rig.bank->ControlPlane(12)[0], first);
    EXPECT_EQ(rig.bank->ActiveCount(), 0);
}

// Note 57 lies 12 semitones below A4, so its frequency is 440 / 2 = 220 Hz.
TEST(PolySynthVoiceBank, NoteFiftySevenSoundsAtTwoHundredTwentyHertz) {
    BankRig rig;
    rig.bank->StartVoice(0, 57.0f, 1.0f, 0);
    std::vector<float> r;
    const auto y = rig.Render(32768, &r);
    EXPECT_NEAR(Cents(RefinedPeakFrequency(y, kRate, 180.0, 260.0), 220.0), 0.0, 2.0);
    EXPECT_GT(Rms(y), 0.05);
    EXPECT_NEAR(Rms(y), Rms(r), 1e-3); // centred
    // A bend of 2 semitones through the offset smoother.
    rig.bank->SetBendSemitones(2.0f);
    // These 8192 frames, about 186 ms, are thrown away so that the bend has settled before the
    // pitch is measured.
    rig.Render(8192);
    // Two semitones up from 220 Hz is 220 x 2^(2/12), about 246.9 Hz, well inside the 200 to 290
    // Hz search window.
    const auto bent = rig.Render(16384);
    EXPECT_NEAR(Cents(RefinedPeakFrequency(bent, kRate, 200.0, 290.0), 220.0 * std::pow(2.0, 2.0 / 12.0)),
                0.0, 2.0);
}

TEST(PolySynthVoiceBank, AThirtyTwoNoteClusterKeepsEveryVoiceBusy) {
    for (int32_t path : {kDspPathGeneric, kDspPathPentium3}) {
        // Declared before the rig, so it is constructed first and destroyed last, and the whole
        // life of the rig falls inside it.
        ScopedPath scoped(path);
        BankRig rig;
        // One note per voice, 40 to 71 in semitone steps, fills the bank completely without any
        // stealing.
        for (int32_t i = 0; i < kPolySynthVoices; ++i)
            rig.bank->StartVoice(i, 40.0f + float(i), 0.8f, 0);
        std::vector<float> r;
        const auto y = rig.Render(4096, &r);
        EXPECT_EQ(rig.bank->ActiveCount(), 32);
        EXPECT_GT(Rms(y), 0.1);
        EXPECT_GT(Rms(r), 0.1);
        for (float s : y)
            ASSERT_TRUE(std::isfinite(s));
    }
}

// Renders the same six notes once on each DSP path and compares the two results sample by sample.
TEST(PolySynthVoiceBank, SixVoicesInLanesEqualTheOneVoiceRender) {
    std::vector<float> out[2];
    for (int pass = 0; pass < 2; ++pass) {
        ScopedPath scoped(pass == 0 ? kDspPathGeneric : kDspPathPentium3);
        BankRig rig;
        // Spreads the pans so that left and right carry different mixes; with all voices centred,
        // a mistake in the per-lane panning could go unseen.
        rig.bank->SetVoicePans(6, 1.0f);
        // The voices used are 0, 3, 6, 9, 12 and 15, so the busy ones are not neighbours, and six
        // does not divide into full groups of four lanes. Pitch and velocity differ per voice, so
        // swapped lanes would change the sound.
        for (int32_t i = 0; i < 6; ++i)
            rig.bank->StartVoice(i * 3, 45.0f + 5.0f * float(i), 0.5f + 0.1f * float(i), 0);
        std::vector<float> r;
        out[pass] = rig.Render(4096, &r);
        // The right channel goes behind the left one, 4096 + 4096 samples, so one loop compares
        // both.
        out[pass].insert(out[pass].end(), r.begin(), r.end());
        EXPECT_EQ(rig.bank->ActiveCount(), 6);
    }
    // Only the largest deviation matters. The limit of 1e-4 leaves room for rounding that differs
    // between the paths, so bit equality is not required.
    double worst = 0.0;
    for (size_t j = 0; j < out[0].size(); ++j)
        worst = std::max(worst, double(std::fabs(out[0][j] - out[1][j])));
    EXPECT_LT(worst, 1e-4);
    // Two silent renders would also agree, so the level is checked as well.
    EXPECT_GT(Rms(out[1]), 0.1);
}

TEST(PolySynthVoiceBank, StealingFadesAndAlwaysAnswersOne) {
    // Each pair is the argument of StealVoice and the number of control periods the fade should
    // take: 4 gives 3, 5 gives 4 and 2 gives 2.
    for (auto [n, periods] : {std::pair{4, 3}, {5, 4}, {2, 2}}) {
        BankRig rig;
        rig.bank->StartVoice(3, 60.0f, 1.0f, 0);
        rig.Render(1024);
        EXPECT_EQ(rig.bank->StealVoice(3, n), 1);
        // 128 frames hold 8 control periods: the voice is idle after the next piece.
        rig.engine.pieceFrames = 16;
        // With 16-frame pieces each pass of the loop is exactly one control period, so k counts
        // periods. The limit of 20 turns a voice that never ends into a failed count instead of an
        // endless loop.
        int32_t k = 0;
        for (; k < 20 && rig.bank->voices[3]->IsSounding(); ++k)
            rig.Piece(16);
        EXPECT_EQ(k, periods + 1) << n; // the last period writes 0 and ends the stage
        rig.Piece();
        EXPECT_EQ(rig.bank->ActiveCount(), 0);
    }
}

// The checks compare pointers: they show which plane the bank's pressure smoother writes to, not
// the values in it.
TEST(PolySynthVoiceBank, PolyPressureSwitchesToPerVoicePressureUntilReset) {
    BankRig rig;
    rig.bank->SetPressureUsed(true);
    EXPECT_EQ(rig.bank->pressureSmoother->output, rig.bank->ControlPlane(4));
    // Addressing one voice switches the whole bank. The common smoother is moved from plane 4 to
    // plane 44, and the smoothers of all voices become active, including voice 0, which got no
    // pressure of its own.
    rig.bank->SetPolyPressure(2, 0.7f);
    EXPECT_TRUE(rig.bank->InPolyPressureMode());
    EXPECT_EQ(rig.bank->pressureSmoother->output, rig.bank->ControlPlane(44));
    EXPECT_TRUE(rig.bank->voices[0]->pressureSmoother->active);
    EXPECT_NEAR(rig.bank->voices[2]->pressureSmoother->target, 0.7f, 1e-6);
    // Resetting is what leaves the per-voice mode: the common smoother writes plane 4 again and
    // the per-voice smoothers stop.
    rig.bank->ResetVoices();
    EXPECT_FALSE(rig.bank->InPolyPressureMode());
    EXPECT_EQ(rig.bank->pressureSmoother->output, rig.bank->ControlPlane(4));
    EXPECT_FALSE(rig.bank->voices[0]->pressureSmoother->active);
}

TEST(PolySynthVoiceBank, VolumeAndPanControllersChangeNothing) {
    std::vector<float> y[2];
    for (int pass = 0; pass < 2; ++pass) {
        BankRig rig;
        rig.bank->StartVoice(0, 57.0f, 1.0f, 0);
        // MIDI controller 7 is volume and 10 is pan. The comma joins both calls into the one
        // statement under the if, so pass 0 sends neither.
        if (pass == 1) rig.bank->ControlChange(7, 10), rig.bank->ControlChange(10, 0);
        y[pass] = rig.Render(2048);
    }
    // Exact equality is possible because both rigs have the same seed, start phases and DSP path;
    // even a rounding difference would fail here.
    EXPECT_EQ(y[0], y[1]);
}

TEST(PolySynthVoiceBank, TheGlobalEnv1FiresWithVelocityZero) {
    BankRig rig;
    // The modes exclude each other: with 1 or 2 the bank's single Env1 runs and those of the
    // voices rest, with 0 it is the reverse.
    rig.bank->SetEnv1TriggerMode(1.0f);
    EXPECT_TRUE(rig.bank->globalEnv1->active);
    EXPECT_FALSE(rig.bank->voices[5]->env1->active);
    rig.bank->globalEnv1->AdsrEnvelopeSetVelocitySensitivity(0.75f);
    rig.bank->FirstKeyDown(1.0f);
    // A key velocity of 1.0 was passed, yet the peak is 1 - 0.75 = 0.25, what the sensitivity
    // leaves when the velocity counts as zero.
    EXPECT_FLOAT_EQ(rig.bank->globalEnv1->peakGain, 0.25f);
    EXPECT_EQ(rig.bank->globalEnv1->stage, AdsrEnvelope::kAttack);
    rig.bank->AllKeysUp();
    EXPECT_EQ(rig.bank->globalEnv1->stage, AdsrEnvelope::kRelease);
    rig.bank->NoteOnSeenPlain(); // Mono: only the first key triggers
    EXPECT_EQ(rig.bank->globalEnv1->stage, AdsrEnvelope::kRelease);
    // In mode 2 a plain note-on restarts the envelope even without a first key, so the same call
    // that changed nothing in mode 1 now leads to the attack stage.
    rig.bank->SetEnv1TriggerMode(2.0f);
    rig.bank->NoteOnSeenPlain();
    EXPECT_EQ(rig.bank->globalEnv1->stage, AdsrEnvelope::kAttack);
    rig.bank->SetEnv1TriggerMode(0.0f);
    EXPECT_FALSE(rig.bank->globalEnv1->active);
    EXPECT_TRUE(rig.bank->voices[5]->env1->active);
}

TEST(PolySynthVoiceBank, PanBroadcastsReachEveryVoice) {
    BankRig rig;
    // Reads the pan centre directly from a voice's filter section, so no rendering is needed; 0 is
    // one side, 0.5 the middle and 1 the other side.
    auto pan = [&](int i) { return rig.bank->voices[size_t(i)]->filterSection->panCentre; };
    // The pans are spread evenly and scaled by the width around 0.5. For three voices at width 0.5
    // the positions 0, 0.5 and 1 become 0.25, 0.5 and 0.75. A single voice has no spread and must
    // land on 0.5.
    struct Case {
        int32_t count;
        float width;
        std::vector<float> pans;
    } cases[] = {{2, 1.0f, {0.0f, 1.0f}},
                 {4, 1.0f, {0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f}},
                 {3, 0.5f, {0.25f, 0.5f, 0.75f}},
                 {1, 1.0f, {0.5f}}};
    for (const Case& c : cases) {
        rig.bank->SetVoicePans(c.count, c.width);
        // Only the first count voices are compared; what the remaining ones receive is left open
        // here.
        for (size_t j = 0; j < c.pans.size(); ++j)
            EXPECT_NEAR(pan(int(j)), c.pans[j], 1e-6) << c.count;
    }
    // Unison splits the bank into two halves: at full width voices 0 to 15 go to one side and 16
    // to 31 to the other.
    rig.bank->SetUnisonPans(1.0f);
    for (int i = 0; i < 32; ++i)
        EXPECT_FLOAT_EQ(pan(i), i < 16 ? 0.0f : 1.0f);
}

TEST(PolySynthVoiceBank, NoteRandomDrawsFollowTheSeed) {
    BankRig a, b;
    // Replaces the seed set by the rig's constructor, so that both banks draw from the same
    // starting point.
    a.bank->SeedNoteRandom(99), b.bank->SeedNoteRandom(99);
    a.bank->StartVoice(0, 60.0f, 1.0f, 0), b.bank->StartVoice(0, 60.0f, 1.0f, 0);
    // Planes 45 and 46 are read straight after StartVoice, without a render: both draws are made
    // at note start. They differ from each other, and the first is checked to lie within -1 to 1.
    EXPECT_EQ(a.bank->ControlPlane(45)[0], b.bank->ControlPlane(45)[0]);
    EXPECT_NE(a.bank->ControlPlane(45)[0], a.bank->ControlPlane(46)[0]);
    EXPECT_LE(std::fabs(a.bank->ControlPlane(45)[0]), 1.0f);
}

TEST(PolySynthVoiceBank, RenderingAllocatesNothing) {
    for (int32_t path : {kDspPathGeneric, kDspPathPentium3}) {
        ScopedPath scoped(path);
        BankRig rig;
        // Counting starts after the rig exists, because building it allocates. From here on the
        // test calls Piece and not Render, whose growing vector would be counted.
        mizar::test::StartCountingAllocations();
        for (int32_t i = 0; i < 7; ++i)
            rig.bank->StartVoice(i, 50.0f + float(i), 0.9f, 0);
        // Every third piece has 77 frames, which is 4 control periods and 13 frames, so pieces
        // that end inside a period are covered too. Halfway through, a release and a switch to
        // per-voice pressure run under the counter as well.
        for (int b = 0; b < 40; ++b) {
            if (b == 20) rig.bank->ReleaseVoice(2, 0.0f), rig.bank->SetPolyPressure(3, 0.5f);
            rig.Piece(b % 3 == 0 ? 77 : kPiece);
        }
        rig.bank->ResetVoices();
        rig.Piece();
        EXPECT_EQ(mizar::test::StopCountingAllocations(), 0) << path;
    }
}

namespace {

// Oscillators 2 and 3 as saws, so that their pitch planes are converted too.
void AllOscillators(BankRig& rig) {
    rig.bank->ForVoices(
        [](PolySynthVoice& v) { v.SetOscillatorWave(2, 5.0f), v.SetOscillatorWave(3, 5.0f); });
}

// Oscillator k's pitch relative to oscillator 1 after a piece: the pitch planes hold increments.
double PitchRatio(BankRig& rig, int32_t plane) {
    // Planes 15, 16 and 17 belong to oscillators 1, 2 and 3. Dividing by oscillator 1 cancels the
    // note and the sample rate and leaves only what the route added. AllOscillators must have run
    // first, or the other two planes hold no increments.
    return double(rig.bank->ControlPlane(plane)[0]) / double(rig.bank->ControlPlane(15)[0]);
}

// Indices for SetRouteSource. kMax acts as a constant 1, so a route fed by it delivers its amount
// unchanged, which makes the expected numbers exact.
constexpr int32_t kLfo1 = 0, kLfo2 = 1, kEnv1 = 2, kMax = 5, kVelo = 7;
// Indices for SetRouteTarget; kOff disconnects the slot.
constexpr int32_t kPitch2 = 2, kDetune = 4, kCutoff1 = 14, kLfo1Rate = 23, kGlide = 28, kOff = 0;

} // namespace

TEST(PolySynthRouter, PitchRoutesMoveTheirOscillatorsByTheAmountTable) {
    // Full amount moves the pitch by three octaves: 2^3 = 8 upwards and 2^-3 = 0.125 downwards,
    // while oscillator 3 stays at ratio 1.
    struct Case {
        int32_t target;
        float amount;
        double ratio2, ratio3;
    } cases[] = {{kPitch2, 1.0f, 8.0, 1.0}, {kPitch2, -1.0f, 0.125, 1.0}};
    for (const Case& c : cases) {
        BankRig rig;
        AllOscillators(rig);
        rig.bank->SetRouteSource(0, kMax);
        rig.bank->SetRouteTarget(0, c.target);
        rig.bank->PolySynthSetRouteStart(0, c.amount);
        rig.bank->StartVoice(0, 57.0f, 1.0f, 0);
        rig.Piece();
        EXPECT_NEAR(PitchRatio(rig, 16), c.ratio2, 1e-3 * c.ratio2);
        EXPECT_NEAR(PitchRatio(rig, 17), c.ratio3, 1e-4);
    }
    // Detune raises 2 and lowers 3 by the same mapped amount.
    BankRig rig;
    AllOscillators(rig);
    rig.bank->SetRouteSource(0, kMax);
    rig.bank->SetRouteTarget(0, kDetune);
    rig.bank->PolySynthSetRouteStart(0, 0.1f);
    rig.bank->StartVoice(0, 57.0f, 1.0f, 0);
    rig.Piece();
    EXPECT_GT(PitchRatio(rig, 16), 1.005);
    // Equal shifts up and down in pitch are reciprocal ratios, so their product is 1 whatever the
    // amount table yields for 0.1.
    EXPECT_NEAR(PitchRatio(rig, 16) * PitchRatio(rig, 17), 1.0, 2e-3);
}

TEST(PolySynthRouter, IntensitiesSetBeforeDetuneStayUnnegatedUntilSetAgain) {
    BankRig rig;
    AllOscillators(rig);
    rig.bank->SetRouteSource(0, kMax);
    // The amount is set while the slot does not yet point at detune. The sign for oscillator 3 is
    // applied when an amount is set, not when the target changes, so this order leaves both
    // oscillators moving up.
    rig.bank->PolySynthSetRouteStart(0, 0.1f);
    rig.bank->SetRouteTarget(0, kDetune);
    rig.bank->StartVoice(0, 57.0f, 1.0f, 0);
    rig.Piece();
    EXPECT_GT(PitchRatio(rig, 16), 1.005);
    EXPECT_NEAR(PitchRatio(rig, 17), PitchRatio(rig, 16), 1e-4); // both up
    // The same value again, but now with detune as the target: oscillator 3 receives the negated
    // amount, and the sounding voice follows in the next piece.
    rig.bank->PolySynthSetRouteStart(0, 0.1f);
    rig.Piece();
    EXPECT_LT(PitchRatio(rig, 17), 0.995);
}

TEST(PolySynthRouter, TwoCutoffRoutesAddToTheBase) {
    BankRig rig;
    PolySynthVoice& v = *rig.bank->voices[0];
    // Without routes the filter reads the base cutoff plane directly. Once a route targets the
    // cutoff, the pointer moves to plane 31, which holds base plus routes, and it returns when the
    // last route is gone.
    EXPECT_EQ(v.filter1->cutoffControl, rig.bank->ControlPlane(12));
    for (int32_t slot : {0, 1}) {
        rig.bank->SetRouteSource(slot, kMax);
        rig.bank->SetRouteTarget(slot, kCutoff1);
    }
    rig.bank->PolySynthSetRouteStart(0, 0.1f);
    rig.bank->PolySynthSetRouteStart(1, 0.2f);
    EXPECT_EQ(v.filter1->cutoffControl, rig.bank->ControlPlane(31));
    rig.bank->StartVoice(0, 57.0f, 1.0f, 0);
    rig.Piece();
    // Both amounts are added to the base of 1.0, giving 1.0 + 0.1 + 0.2 = 1.3; the sum is not
    // limited to 1 at this point.
    EXPECT_NEAR(rig.bank->ControlPlane(31)[0], rig.bank->ControlPlane(12)[0] + 0.3f, 1e-6);
    rig.bank->SetRouteTarget(0, kOff);
    rig.bank->SetRouteTarget(1, kOff);
    EXPECT_EQ(v.filter1->cutoffControl, rig.bank->ControlPlane(12));
}

TEST(PolySynthRouter, SelectionsTheRatesForbidAreRefusedAndLeftUnconnected) {
    BankRig rig;
    CurveMapper *a, *b, *c;
    // Each slot owns three consecutive entries, which start 6 after the first route entry: slot 0
    // begins at +6 and slot 1 at +9.
    const auto entry = [&](int32_t slot) { return kPolySynthFirstRouteEntry + 6 + 3 * slot; };
    // LFO1 driving its own rate: ignored, and the query answers false.
    rig.bank->SetRouteSource(0, kLfo1);
    rig.bank->SetRouteTarget(0, kLfo1Rate);
    EXPECT_FALSE(rig.bank->IsRouteTargetAllowed(0, kLfo1Rate));
    EXPECT_TRUE(rig.bank->IsRouteTargetAllowed(0, kPitch2));
    // A refused pair must not leave the entry scheduled in either list, or the LFO would feed its
    // own rate.
    EXPECT_FALSE(rig.bank->lfoRateFlags[entry(0)] || rig.bank->stepFlags[entry(0)]);
    // Glide from Velo: once at note start. From Env1: refused and unconnected.
    rig.bank->SetRouteSource(1, kVelo);
    EXPECT_TRUE(rig.bank->SetRouteTarget(1, kGlide));
    // Velocity is fixed for the length of a note, so this route is evaluated once when the note
    // starts instead of on each control step.
    EXPECT_TRUE(rig.bank->noteStartFlags[entry(1)]);
    EXPECT_TRUE(rig.bank->IsRouteSourceAllowed(1, kVelo));
    EXPECT_FALSE(rig.bank->IsRouteSourceAllowed(1, kEnv1));
    rig.bank->PolySynthSetRouteStart(1, 1.0f);
    PolySynthVoice& v = *rig.bank->voices[0];
    const float before = v.pitchSmoother->timeScale;
    rig.bank->StartVoice(0, 60.0f, 1.0f, 0);
    // Velocity 1 times amount 1 gives 1, already present after StartVoice without a render, and
    // the new time scale shows that it reached the pitch smoother.
    EXPECT_NEAR(rig.bank->ControlPlane(0)[4], 1.0f, 1e-6);
    EXPECT_NE(v.pitchSmoother->timeScale, before);
    // The target stays at glide, but the new source changes over the note, so the connection that
    // was valid a moment ago has to be taken down.
    rig.bank->SetRouteSource(1, kEnv1);
    EXPECT_FALSE(rig.bank->noteStartFlags[entry(1)] || rig.bank->stepFlags[entry(1)]);
    rig.bank->GetRouteMappers(1, a, b, c);
    EXPECT_EQ(a->output, rig.bank->ControlPlane(0) + 4);
    EXPECT_FALSE(b->active || c->active);
}

TEST(PolySynthRouter, SourcesRunOnlyWhileARouteReadsThem) {
    BankRig rig;
    EXPECT_FALSE(rig.bank->lfo2->active);
    rig.bank->SetRouteSource(0, kLfo2);
    rig.bank->SetRouteTarget(0, kPitch2);
    rig.bank->SetRouteSource(1, kLfo2);
    rig.bank->SetRouteTarget(1, kCutoff1);
    EXPECT_TRUE(rig.bank->lfo2->active);
    // Two routes read LFO2, so dropping one must leave it running; only when the second route
    // changes its source does it stop.
    rig.bank->SetRouteTarget(0, kOff);
    EXPECT_TRUE(rig.bank->lfo2->active);
    rig.bank->SetRouteSource(1, kMax);
    EXPECT_FALSE(rig.bank->lfo2->active);
    // The mod wheel through its via.
    EXPECT_FALSE(rig.bank->modWheelSmoother->active);
    rig.bank->SetRouteVia(1, 3);
    EXPECT_TRUE(rig.bank->modWheelSmoother->active);
}

TEST(PolySynthRouter, RouteChangesAndRoutedRendersAllocateNothing) {
    for (int32_t path : {kDspPathGeneric, kDspPathPentium3}) {
        ScopedPath scoped(path);
        BankRig rig;
        mizar::test::StartCountingAllocations();
        // The multipliers scatter the indices over 0 to 21 for sources and vias and 0 to 34 for
        // targets, for instance slot 3 takes source 21, via 15 and target 33. The slots get ten
        // different sources and ten different targets.
        for (int32_t slot = 0; slot < 10; ++slot) {
            rig.bank->SetRouteSource(slot, (slot * 7) % 22);
            rig.bank->SetRouteVia(slot, (slot * 5) % 22);
            rig.bank->SetRouteTarget(slot, (slot * 11) % 35);
            rig.bank->PolySynthSetRouteStart(slot, 0.3f);
            rig.bank->PolySynthSetRouteEnd(slot, -0.2f);
        }
        for (int32_t i = 0; i < 5; ++i)
            rig.bank->StartVoice(i, 48.0f + 3.0f * float(i), 0.7f, 0);
        for (int b = 0; b < 30; ++b)
            rig.Piece();
        // The counter stops before any assertion runs, so work done by the test framework is not
        // counted.
        const int allocations = mizar::test::StopCountingAllocations();
        EXPECT_EQ(allocations, 0) << path;
        for (int32_t j = 0; j < kPiece; ++j)
            ASSERT_TRUE(std::isfinite(rig.left[size_t(j)]));
    }
}

TEST(PolySynthEngineParameters, ChangesReachIdleVoicesAndTuneTheOscillators) {
    BankRig rig;
    // Semitones +7 and detune +10 cents on oscillator 1, set while every voice is idle.
    rig.engine.EngineSetParameter(12, 7.0f);
    // Note 57 plus 7 semitones is 64, or 329.63 Hz, and 10 cents more gives 331.54 Hz. Voice 5
    // starts only after both changes, so it must have received them while idle.
    rig.engine.EngineSetParameter(13, 10.0f);
    rig.bank->StartVoice(5, 57.0f, 1.0f, 0);
    const auto y = rig.Render(32768);
    EXPECT_NEAR(Cents(RefinedPeakFrequency(y, kRate, 300.0, 360.0), 331.54), 0.0, 2.0);
    // Const. Beat 4 turns all of the detune into a beat: (2^(10/1200) - 1) x 262 Hz.
    rig.engine.EngineSetParameter(10, 4.0f);
    PolySynthVoice& v = *rig.bank->voices[9];
    EXPECT_FLOAT_EQ(v.osc1BandLimited->fineTune, 0.0f);
    // For 10 cents this is 0.005793 x 262, about 1.52 Hz, the same offset for any note. The fine
    // tune goes to 0 so that the detune is not applied twice.
    EXPECT_NEAR(v.osc1BandLimited->frequencyOffset, (std::exp2(10.0 / 1200.0) - 1.0) * 262.0, 1e-4);
    // An oscillator switched off sends -1: its generators stop.
    rig.engine.EngineSetParameter(16, 1.0f);
    rig.engine.EngineSetParameter(19, 5.0f);
    EXPECT_TRUE(v.osc2BandLimited->active);
    rig.engine.EngineSetParameter(16, 0.0f);
    EXPECT_FALSE(v.osc2BandLimited->active || v.osc2Wavetable->active);
}

TEST(PolySynthEngineParameters, RoutesEnvelopesAndModes) {
    BankRig rig;
    AllOscillators(rig);
    // Parameters 41, 42 and 44 are target, source and amount of slot 0. The target comes first
    // here, while the router tests set the source first; either order must connect the route.
    rig.engine.EngineSetParameter(41, float(kPitch2));
    rig.engine.EngineSetParameter(42, float(kMax));
    rig.engine.EngineSetParameter(44, 1.0f);
    rig.bank->StartVoice(0, 57.0f, 1.0f, 0);
    rig.Piece();
    EXPECT_NEAR(PitchRatio(rig, 16), 8.0, 8e-3);
    // Glide from Env1 is refused: the source class changes and the target query answers false.
    rig.engine.EngineSetParameter(47, float(kEnv1));
    EXPECT_TRUE(rig.engine.routeClassChanged[1]);
    EXPECT_FALSE(rig.bank->IsRouteTargetAllowed(1, kGlide));
    // Env1's times reach the global Env1 and every voice's; Env1 Dec/Rel sets both.
    rig.engine.EngineSetParameter(100, 250.0f);
    // Voice 31 is the last one, so equal coefficients there show that the change went through the
    // whole bank.
    EXPECT_EQ(rig.bank->globalEnv1->decayCoefficient, rig.bank->voices[31]->env1->decayCoefficient);
    EXPECT_EQ(rig.bank->voices[31]->env1->releaseCoefficient, rig.bank->voices[31]->env1->decayCoefficient);
    rig.engine.EngineSetParameter(97, 2.0f);
    EXPECT_EQ(rig.bank->env1TriggerMode, 2);
    EXPECT_FALSE(rig.bank->voices[0]->env1->active);
    rig.engine.EngineSetParameter(142, 1.0f); // Mix: the level smoothers rest, the pads run
    EXPECT_FALSE(rig.bank->levelSmoothers[0]->active);
    EXPECT_TRUE(rig.bank->padXSmoother->active);
    rig.engine.EngineSetParameter(34, 2.0f); // 24 dB
    // No parameter has this index as far as the test is concerned; nothing is expected afterwards
    // except that the call returns.
    rig.engine.EngineSetParameter(999, 1.0f);
}

TEST(PolySynthVoiceBank, AfterTheReleaseTheOutputIsExactSilence) {
    for (int32_t path : {kDspPathGeneric, kDspPathPentium3}) {
        ScopedPath scoped(path);
        BankRig rig;
        // The filter is switched in here, unlike in the plain rig patch, so its decaying state is
        // part of what has to reach zero.
        rig.bank->ForVoices([](PolySynthVoice& v) {
            v.SetFilterBypass(0.0f), v.SetFilter1Mode(0.0f), v.SetEnvelopeRelease(3, 200.0f);
        });
        rig.bank->StartVoice(0, 45.0f, 1.0f, 0);
        rig.bank->StartVoice(1, 52.0f, 1.0f, 0);
        rig.Render(4096);
        rig.bank->ReleaseVoice(0, 0.0f), rig.bank->ReleaseVoice(1, 0.0f);
        int32_t pieces = 0;
        // The comma operator renders a piece first and then asks for the active count, so the loop
        // body stays empty. The limit of 2000 pieces is 256000 frames, about 5.8 seconds.
        for (; pieces < 2000 && (rig.Piece(), rig.bank->ActiveCount() > 0); ++pieces) {
        }
        EXPECT_LT(pieces, 2000) << path; // the voices end
        const auto y = rig.Render(4096);
        // Compared with exactly 0, so even a tiny remainder from a filter or smoother would fail.
        for (float s : y)
            ASSERT_EQ(s, 0.0f) << path;
    }
}
