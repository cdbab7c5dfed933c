// The poly-synth voice bank through its engine head: a plain saw patch on oscillator 1 with the
// static levels and cutoffs, rendered in 128-frame pieces. Silence, pitch, a full cluster, the
// lane render against the one-voice render, stealing, pressure modes, controllers, the global
// Env1, pan broadcasts and allocation.
#include "plugins/instrumentdsp/polysynth/poly_synth_voice_bank.h"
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
constexpr int32_t kPiece = 128;

struct BankRig {
    PolySynthEngine engine{512};
    PolySynthVoiceBank* bank;
    std::vector<float> left = std::vector<float>(512), right = std::vector<float>(512);

    BankRig() {
        engine.EnginePrepare(0, 2, kRate);
        bank = engine.Bank();
        bank->SeedNoteRandom(1234);
        bank->SetVectorModes(false, false);
        for (auto& s : bank->levelSmoothers)
            s->SmootherSetTarget(1.0f, true);
        bank->cutoff1Smoother->SmootherSetTarget(1.0f, true);
        bank->cutoff2Smoother->SmootherSetTarget(1.0f, true);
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
        engine.pieceFrames = frames;
        float* outs[2] = {left.data(), right.data()};
        bank->RenderVoices(2, outs);
    }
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

TEST(PolySynthVoiceBank, WithNoVoiceBusyTheOutputsAreZeroAndGlobalsAdvance) {
    BankRig rig;
    std::fill(rig.left.begin(), rig.left.end(), 1.0f);
    std::fill(rig.right.begin(), rig.right.end(), 1.0f);
    rig.bank->SetModulation(0.0f);
    rig.Piece();
    rig.bank->SetModulation(1.0f);
    rig.Piece();
    for (int32_t j = 0; j < kPiece; ++j)
        ASSERT_TRUE(rig.left[size_t(j)] == 0.0f && rig.right[size_t(j)] == 0.0f);
    const float first = rig.bank->ControlPlane(1)[0];
    rig.Piece();
    EXPECT_GT(first, 0.0f);
    EXPECT_GT(rig.bank->ControlPlane(1)[0], first);
    EXPECT_EQ(rig.bank->ActiveCount(), 0);
}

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
    rig.Render(8192);
    const auto bent = rig.Render(16384);
    EXPECT_NEAR(Cents(RefinedPeakFrequency(bent, kRate, 200.0, 290.0), 220.0 * std::pow(2.0, 2.0 / 12.0)),
                0.0, 2.0);
}

TEST(PolySynthVoiceBank, AThirtyTwoNoteClusterKeepsEveryVoiceBusy) {
    for (int32_t path : {kDspPathGeneric, kDspPathPentium3}) {
        ScopedPath scoped(path);
        BankRig rig;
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

TEST(PolySynthVoiceBank, SixVoicesInLanesEqualTheOneVoiceRender) {
    std::vector<float> out[2];
    for (int pass = 0; pass < 2; ++pass) {
        ScopedPath scoped(pass == 0 ? kDspPathGeneric : kDspPathPentium3);
        BankRig rig;
        rig.bank->SetVoicePans(6, 1.0f);
        for (int32_t i = 0; i < 6; ++i)
            rig.bank->StartVoice(i * 3, 45.0f + 5.0f * float(i), 0.5f + 0.1f * float(i), 0);
        std::vector<float> r;
        out[pass] = rig.Render(4096, &r);
        out[pass].insert(out[pass].end(), r.begin(), r.end());
        EXPECT_EQ(rig.bank->ActiveCount(), 6);
    }
    double worst = 0.0;
    for (size_t j = 0; j < out[0].size(); ++j)
        worst = std::max(worst, double(std::fabs(out[0][j] - out[1][j])));
    EXPECT_LT(worst, 1e-4);
    EXPECT_GT(Rms(out[1]), 0.1);
}

TEST(PolySynthVoiceBank, StealingFadesAndAlwaysAnswersOne) {
    for (auto [n, periods] : {std::pair{4, 3}, {5, 4}, {2, 2}}) {
        BankRig rig;
        rig.bank->StartVoice(3, 60.0f, 1.0f, 0);
        rig.Render(1024);
        EXPECT_EQ(rig.bank->StealVoice(3, n), 1);
        // 128 frames hold 8 control periods: the voice is idle after the next piece.
        rig.engine.pieceFrames = 16;
        int32_t k = 0;
        for (; k < 20 && rig.bank->voices[3]->IsSounding(); ++k)
            rig.Piece(16);
        EXPECT_EQ(k, periods + 1) << n; // the last period writes 0 and ends the stage
        rig.Piece();
        EXPECT_EQ(rig.bank->ActiveCount(), 0);
    }
}

TEST(PolySynthVoiceBank, PolyPressureSwitchesToPerVoicePressureUntilReset) {
    BankRig rig;
    rig.bank->SetPressureUsed(true);
    EXPECT_EQ(rig.bank->pressureSmoother->output, rig.bank->ControlPlane(4));
    rig.bank->SetPolyPressure(2, 0.7f);
    EXPECT_TRUE(rig.bank->InPolyPressureMode());
    EXPECT_EQ(rig.bank->pressureSmoother->output, rig.bank->ControlPlane(44));
    EXPECT_TRUE(rig.bank->voices[0]->pressureSmoother->active);
    EXPECT_NEAR(rig.bank->voices[2]->pressureSmoother->target, 0.7f, 1e-6);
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
        if (pass == 1) rig.bank->ControlChange(7, 10), rig.bank->ControlChange(10, 0);
        y[pass] = rig.Render(2048);
    }
    EXPECT_EQ(y[0], y[1]);
}

TEST(PolySynthVoiceBank, TheGlobalEnv1FiresWithVelocityZero) {
    BankRig rig;
    rig.bank->SetEnv1TriggerMode(1.0f);
    EXPECT_TRUE(rig.bank->globalEnv1->active);
    EXPECT_FALSE(rig.bank->voices[5]->env1->active);
    rig.bank->globalEnv1->AdsrEnvelopeSetVelocitySensitivity(0.75f);
    rig.bank->FirstKeyDown(1.0f);
    EXPECT_FLOAT_EQ(rig.bank->globalEnv1->peakGain, 0.25f);
    EXPECT_EQ(rig.bank->globalEnv1->stage, AdsrEnvelope::kAttack);
    rig.bank->AllKeysUp();
    EXPECT_EQ(rig.bank->globalEnv1->stage, AdsrEnvelope::kRelease);
    rig.bank->NoteOnSeenPlain(); // Mono: only the first key triggers
    EXPECT_EQ(rig.bank->globalEnv1->stage, AdsrEnvelope::kRelease);
    rig.bank->SetEnv1TriggerMode(2.0f);
    rig.bank->NoteOnSeenPlain();
    EXPECT_EQ(rig.bank->globalEnv1->stage, AdsrEnvelope::kAttack);
    rig.bank->SetEnv1TriggerMode(0.0f);
    EXPECT_FALSE(rig.bank->globalEnv1->active);
    EXPECT_TRUE(rig.bank->voices[5]->env1->active);
}

TEST(PolySynthVoiceBank, PanBroadcastsReachEveryVoice) {
    BankRig rig;
    auto pan = [&](int i) { return rig.bank->voices[size_t(i)]->filterSection->panCentre; };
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
        for (size_t j = 0; j < c.pans.size(); ++j)
            EXPECT_NEAR(pan(int(j)), c.pans[j], 1e-6) << c.count;
    }
    rig.bank->SetUnisonPans(1.0f);
    for (int i = 0; i < 32; ++i)
        EXPECT_FLOAT_EQ(pan(i), i < 16 ? 0.0f : 1.0f);
}

TEST(PolySynthVoiceBank, NoteRandomDrawsFollowTheSeed) {
    BankRig a, b;
    a.bank->SeedNoteRandom(99), b.bank->SeedNoteRandom(99);
    a.bank->StartVoice(0, 60.0f, 1.0f, 0), b.bank->StartVoice(0, 60.0f, 1.0f, 0);
    EXPECT_EQ(a.bank->ControlPlane(45)[0], b.bank->ControlPlane(45)[0]);
    EXPECT_NE(a.bank->ControlPlane(45)[0], a.bank->ControlPlane(46)[0]);
    EXPECT_LE(std::fabs(a.bank->ControlPlane(45)[0]), 1.0f);
}

TEST(PolySynthVoiceBank, RenderingAllocatesNothing) {
    for (int32_t path : {kDspPathGeneric, kDspPathPentium3}) {
        ScopedPath scoped(path);
        BankRig rig;
        mizar::test::StartCountingAllocations();
        for (int32_t i = 0; i < 7; ++i)
            rig.bank->StartVoice(i, 50.0f + float(i), 0.9f, 0);
        for (int b = 0; b < 40; ++b) {
            if (b == 20) rig.bank->ReleaseVoice(2, 0.0f), rig.bank->SetPolyPressure(3, 0.5f);
            rig.Piece(b % 3 == 0 ? 77 : kPiece);
        }
        rig.bank->ResetVoices();
        rig.Piece();
        EXPECT_EQ(mizar::test::StopCountingAllocations(), 0) << path;
    }
}
