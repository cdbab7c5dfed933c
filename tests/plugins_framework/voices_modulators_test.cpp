/*
 * Checks the drum engine, the filter and modulator blocks and the rotary blocks against known
 * values and against simple reference loops. Most tests make a small DspAlgorithm, connect plain
 * vectors as inputs and outputs, set parameters, call Process and read both the samples and the
 * block's public state. The engine's pieceFrames sets how many frames a call handles, so tests
 * change it between calls and size their buffers to suit. Control blocks such as the LFO and the
 * envelope give one value per 16 frames. The grouped and paired forms of the rotary blocks must
 * equal their frame-by-frame loops bit for bit, while the drum lanes may differ by a small
 * tolerance.
 */
#include "dsp_test_engine.h"
#include "plugins/framework/drum_voice.h"
#include "plugins/framework/filter_blocks.h"
#include "plugins/framework/modulators.h"
#include "plugins/framework/rotary_blocks.h"
#include "test_plugins.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>
#include <vector>

using namespace mizar::plugins;
using mizar::plugins::test::MakeDspEngine;
using mizar::plugins::test::ScopedDspPath;

namespace {

// Renders `frames` frames of the drum engine in 256-frame pieces into out.
void RenderDrums(DrumVoiceEngine& e, std::vector<float>& out, int32_t frames) {
    out.assign(size_t(frames), 0.0f);
    for (int32_t at = 0; at < frames; at += 256) {
        // The length of a piece travels through pieceFrames, as RenderVoices gets just the channel
        // count and the pointers. The min keeps the last piece inside out when frames is no
        // multiple of 256.
        e.pieceFrames = std::min(256, frames - at);
        float* ch[1] = {out.data() + at};
        e.voiceSet->RenderVoices(1, ch);
    }
}

// Frequency from the zero crossings of a stretch of samples.
double ZeroCrossingHz(const std::vector<float>& x, size_t from, size_t to, double rate) {
    int crossings = 0;
    size_t first = 0, last = 0;
    for (size_t i = from + 1; i < to; ++i) {
        // Zero counts as positive here, so a sample of exactly 0 between two positive ones makes
        // no crossing.
        if ((x[i - 1] < 0.0f) != (x[i] < 0.0f)) {
            if (!crossings) first = i;
            last = i;
            ++crossings;
        }
    }
    // Two crossings make one cycle, and n crossings enclose n - 1 half cycles. At 100 Hz and 44100
    // samples a second, crossings lie 220.5 samples apart, so 37 of them span 7938 samples: 36 / 2
    // * 44100 / 7938 = 100. With fewer than two crossings there is no span to divide by, and the
    // result is 0.
    return crossings > 1 ? (crossings - 1) / 2.0 * rate / double(last - first) : 0.0;
}

} // namespace

// The whole engine path: a queued note-on, blocks processed by the engine in pieces.
TEST(DrumVoice, Note72RingsNear523HzAndFreesItsVoice) {
    DrumVoiceEngine e(512, 4);
    mizar::plugins::test::TestPlugin plugin;
    e.ProcessorSetOwner(&plugin);
    e.EnginePrepare(0, 1, 44100.0f);
    e.EngineSetParameter(5, 0.9f); // tonality: a long ring
    ASSERT_EQ(e.InstrumentEngineQueueEvent(0x90, 72, 127, 0, 0), 0);
    std::vector<float> out;
    int32_t position = 0;
    const auto block = [&](int32_t frames) {
        // The buffer starts at 0.5 rather than silence, so an engine that added to it or left it
        // alone would shift the signal and spoil the zero crossings measured below.
        std::vector<float> b(size_t(frames), 0.5f);
        ChannelBufferRecord in{nullptr, 0, 1, frames, 5, 0};
        ChannelBufferRecord o{b.data(), 0, 1, frames, 5, 0};
        // The running position makes successive calls one unbroken stretch of time. The note
        // queued before the first block is picked up inside it.
        KernelProcessBlockAt(e, &in, &o, position);
        position += frames;
        out.insert(out.end(), b.begin(), b.end());
    };
    // 16 blocks of 512 give the 8192 samples that the pitch and level checks below read.
    for (int i = 0; i < 16; ++i)
        block(512);
    auto* set = e.drumVoices;
    int sounding = -1;
    // One note was queued, so at most one voice should be busy; the loop finds which slot the
    // engine picked instead of assuming the first.
    for (int v = 0; v < 4; ++v)
        if (set->voiceBusy[v]) sounding = v;
    ASSERT_GE(sounding, 0);
    EXPECT_NEAR(set->filters[size_t(sounding)]->cutoff, 0.4723428f, 1e-6f);
    // Note 72 is 440 * 2^(3/12) = 523.25 Hz. The neighbouring semitones lie about 29 and 31 Hz
    // away, so a tolerance of 15 still tells the right note from the next one.
    EXPECT_NEAR(ZeroCrossingHz(out, 0, 8192, 44100.0), 523.25, 15.0);
    float early = 0.0f, late = 0.0f;
    // Peaks of the first and the last 1024 samples, about 23 ms each, are compared to show that
    // the ring decays without tying the test to an exact decay rate.
    for (size_t i = 0; i < 1024; ++i)
        early = std::max(early, std::fabs(out[i]));
    for (size_t i = 7168; i < 8192; ++i)
        late = std::max(late, std::fabs(out[i]));
    EXPECT_GT(early, 0.1f);
    EXPECT_LT(late, early);
    // It dies away, and the voice is freed within a half-second step after that.
    int blocks = 0;
    // The limit of 5000 blocks, about 58 seconds of sound, turns a voice that never ends into a
    // failure instead of a hang. Clearing out each time keeps the vector from growing through the
    // wait.
    while (set->voiceBusy[sounding] && blocks < 5000) {
        out.clear();
        block(512);
        ++blocks;
    }
    EXPECT_LT(blocks, 5000);
    EXPECT_EQ(set->soundingVoices, 0);
}

TEST(DrumVoice, VelocityGainAndNoteOffDamping) {
    DrumVoiceEngine e(512, 4);
    e.EnginePrepare(0, 1, 44100.0f);
    mizar::plugins::test::TestPlugin plugin;
    e.ProcessorSetOwner(&plugin);
    e.EngineSetParameter(1, -6.0f); // the level goes to the owner's output gain
    // -6 dB as a factor is 10^(-6/20) = 0.50119. The value arrives in the plugin and not in a
    // voice, which is why an owner has to be set before the parameter is.
    EXPECT_NEAR(plugin.outputGainA.load(), 0.50119f, 1e-5f);
    EXPECT_TRUE(plugin.gainStageActive.load());
    e.EngineSetParameter(7, 0.0f);
    EXPECT_EQ(e.polyphony, 1);
    auto* set = e.drumVoices;
    e.EngineSetParameter(2, 1.0f);
    // Voices are started directly on the set, so slot 1 can be used although polyphony has just
    // become 1.
    set->StartVoice(1, 60.0f, 0.5f, 0);
    // Parameter 2 sets how far velocity acts on the gain. At 1 a velocity of 0.5 gives 0.25, its
    // square; at 0 the same velocity leaves the gain at 1.
    EXPECT_FLOAT_EQ(set->filters[1]->gain, 0.25f);
    e.EngineSetParameter(2, 0.0f);
    set->StartVoice(1, 60.0f, 0.5f, 0);
    EXPECT_FLOAT_EQ(set->filters[1]->gain, 1.0f);
    e.EngineSetParameter(5, 0.5f);
    // The voice is already started, so this also shows that a change of tonality reaches a
    // sounding filter without a new note.
    EXPECT_FLOAT_EQ(set->filters[1]->resonanceValue, DrumVoiceSet::ResonanceCurve(0.5f));
    e.EngineSetParameter(6, 1.0f);
    set->ReleaseVoice(1, 0.0f);
    // Parameter 6 is the damping at note-off: at 1 the release takes the resonance to 0. With the
    // parameter back at 0 the same voice must return to the full curve value, so damping cannot be
    // a lasting scale on the stored resonance.
    EXPECT_FLOAT_EQ(set->filters[1]->resonanceValue, 0.0f);
    e.EngineSetParameter(6, 0.0f);
    set->ReleaseVoice(1, 0.0f);
    EXPECT_FLOAT_EQ(set->filters[1]->resonanceValue, DrumVoiceSet::ResonanceCurve(0.5f));
}

TEST(DrumVoice, FourLaneRenderingMatchesOneLane) {
    std::vector<float> outs[2];
    for (int pass = 0; pass < 2; ++pass) {
        // The path is chosen before the engine is made and stays in force through the render, so
        // preparation, voice starts and rendering all happen under the same one.
        ScopedDspPath scoped(pass ? kDspPathPentium4 : kDspPathGeneric);
        DrumVoiceEngine e(512, 4);
        e.EnginePrepare(0, 1, 44100.0f);
        e.EngineSetParameter(5, 0.7f);
        // Three of the four voices sound, which leaves one lane of a group of four idle; it must
        // add nothing to the sum.
        for (int v = 0; v < 3; ++v)
            e.drumVoices->StartVoice(v, 48.0f + 7.0f * v, 0.8f, 0);
        RenderDrums(e, outs[pass], 2048);
    }
    // Lanes may round in another order than the one-voice loop, hence a tolerance here instead of
    // the exact equality asked of the rotary blocks.
    for (size_t i = 0; i < outs[0].size(); ++i)
        ASSERT_NEAR(outs[1][i], outs[0][i], 1e-4f) << i;
}

TEST(StateVariableFilter, ClampsAndStabilityBound) {
    DspAlgorithm e = MakeDspEngine();
    StateVariableFilter a(&e), b(&e);
    a.StateVariableFilterSet(30000.0f, 1.0f, 0.1f, 9);
    b.StateVariableFilterSet(20000.0f, 1.0f, 0.5f, 7);
    // 30000 Hz and 20000 Hz give the same f, so the frequency is limited before or by the
    // stability bound. The resonance of 0.1 acts as 0.5, whose reciprocal is the q of 2, and mode
    // 9 falls back to 7, the highest one.
    EXPECT_EQ(a.f, b.f);
    EXPECT_EQ(a.q, 2.0f);
    EXPECT_EQ(a.mode, 7);
    EXPECT_NEAR(a.f, 0.828f, 1e-6f);
    // A filter that was never set must still write its output: the 3s in the buffer have to turn
    // into zeros although the input is all ones.
    StateVariableFilter fresh(&e);
    std::vector<float> in(64, 1.0f), out(64, 3.0f);
    fresh.SetInput(0, in.data());
    fresh.SetOutput(0, out.data());
    fresh.Process();
    for (float v : out)
        EXPECT_EQ(v, 0.0f);
}

TEST(BiquadSection, PassThroughTypesAndAccumulation) {
    DspAlgorithm e = MakeDspEngine(44100.0f, 32);
    std::vector<float> in(32), out(32, 0.0f);
    for (int i = 0; i < 32; ++i)
        in[i] = std::sin(0.4f * i);
    for (int type : {4, 12}) {
        BiquadSection s(&e);
        s.SetInput(0, in.data());
        s.SetOutput(0, out.data());
        s.BiquadSectionSetGainDb(0.0f);
        s.BiquadSectionSetType(type);
        s.FilterSetValueAndUpdate(0.5f);
        s.Process();
        // out is not cleared between the two types, so the second turn also proves that the
        // default output mode overwrites: adding would give the full input, not half of it.
        for (int i = 0; i < 32; ++i)
            ASSERT_NEAR(out[i], 0.5f * in[i], 1e-5f) << type;
    }
    BiquadSection s(&e);
    s.SetInput(0, in.data());
    s.SetOutput(0, out.data());
    s.BiquadSectionSetType(4);
    s.BiquadSectionSetOutputMode(0);
    s.Process();
    // Output mode 0 adds. The buffer still holds 0.5 * in from the loop above, and the new section
    // at its default value passes 1.0 * in, which makes 1.5 * in.
    for (int i = 0; i < 32; ++i)
        ASSERT_NEAR(out[i], 1.5f * in[i], 1e-5f);
    // The default shape equals the shape from q 0.5 at the set frequency.
    s.BiquadSectionSetShapeFromQ(0.5f, 1.0f);
    // The numbers for q = 0.5 can be checked by hand: shapeS2 is sqrt(2) - 1 = 0.4142, and shapeS
    // is the root of that divided by q, 0.6436 / 0.5 = 1.2872.
    EXPECT_NEAR(s.shapeS, 1.2872f, 1e-4f);
    EXPECT_NEAR(s.shapeS2, 0.4142f, 1e-4f);
}

TEST(BiquadSection, ShelvesAndLowPassHaveTheirGains) {
    DspAlgorithm e = MakeDspEngine(44100.0f, 4096, 16, 4096);
    std::vector<float> dc(4096, 1.0f), out(4096);
    struct Case {
        int type;
        float db, dc_gain;
    } cases[] = {{0, 0, 1.0f}, {7, 6, 1.9953f}, {8, -6, 0.5012f}, {5, 6, 1.0f}, {9, 0, 1.0f}, {10, 0, 0.0f}};
    for (const Case& c : cases) {
        BiquadSection s(&e);
        s.SetInput(0, dc.data());
        s.SetOutput(0, out.data());
        s.BiquadSectionSetFrequency(500.0f);
        s.BiquadSectionSetGainDb(c.db);
        s.BiquadSectionSetType(c.type);
        s.Process();
        // Just the last sample is compared, since the filter first has to settle after the step
        // from silence to 1; 4096 samples are about 93 ms, many periods of 500 Hz.
        EXPECT_NEAR(out.back(), c.dc_gain, 2e-3f) << c.type;
    }
}

TEST(Lfo, FirstSampleAndHoldValueAndRateZero) {
    DspAlgorithm e = MakeDspEngine(44100.0f, 64);
    Lfo l(&e);
    std::vector<float> out(4);
    l.SetOutput(0, out.data());
    l.Prepare();
    l.Reset();
    l.LfoSetRateHz(5.0f);
    l.LfoSetWaveform(5);
    l.Restart();
    l.Process();
    EXPECT_FLOAT_EQ(out[0], 0.47213595f);
    // 64 frames give four control values. At 5 Hz they cover 64 * 5 / 44100 = 0.007 of a cycle, so
    // the sampled value must still be held in the last one. The exact number also pins the random
    // sequence to the same start.
    EXPECT_FLOAT_EQ(out[3], 0.47213595f);
    l.LfoSetRateHz(0.0f);
    l.Process();
    // Rate 0 is a case of its own: the output is a steady 1 and the phase is parked at 0.999, just
    // before the wrap, instead of staying where it was.
    for (float v : out)
        EXPECT_EQ(v, 1.0f);
    EXPECT_FLOAT_EQ(l.phase, 0.999f);
}

TEST(Lfo, SymmetrySyncAndFade) {
    DspAlgorithm e = MakeDspEngine(44100.0f, 16);
    Lfo l(&e);
    std::vector<float> out(1), sym = {0.5f};
    l.SetOutput(0, out.data());
    l.Prepare();
    l.Reset();
    l.LfoSetRateHz(100.0f);
    l.LfoSetWaveform(2);
    l.SetControlInput(1, sym.data());
    l.phase = 0.5f - 2.0f * l.rate; // the next block lands on 0.5
    l.Process();
    EXPECT_NEAR(out[0], 0.0f, 1e-5f);
    // Passing null disconnects the symmetry input, so the sync check that follows runs on the
    // plain waveform.
    l.SetControlInput(1, nullptr);
    l.LfoSetSyncOffset(32);
    l.Process();
    // The expected value comes to 1 - 2 * rate. The offset works once: processing uses it up and
    // sets the field back to -1.
    EXPECT_NEAR(out[0], 1.0f - 2.0f * 2.0f * l.rate + 2.0f * l.rate, 1e-6f);
    EXPECT_EQ(l.syncOffset, -1);

    l.LfoSetWaveform(8);
    l.LfoSetFade(100.0f);
    l.Restart();
    // 0.1 s in steps of 16 frames is 275.6, cut to 275 blocks. The fade closes in on 1
    // exponentially and its time is the time to cover 90 % of the way, so the level is then 0.9
    // and not 1.
    const int blocks = int(0.1f * 44100.0f / 16.0f);
    for (int i = 0; i < blocks; ++i)
        l.Process();
    EXPECT_NEAR(l.fadeLevel, 0.9f, 2e-3f);
    // The fade reaches the output as its fourth power: at a level of 0.9 the output is about
    // 0.656.
    EXPECT_NEAR(out[0], std::pow(l.fadeLevel, 4.0f), 1e-6f);
    // Unconnected: nothing advances.
    l.SetOutput(0, nullptr);
    const float level = l.fadeLevel;
    l.Process();
    EXPECT_EQ(l.fadeLevel, level);
}

TEST(AdsrEnvelope, VelocityAttackDecayAndQuickFade) {
    DspAlgorithm e = MakeDspEngine(44100.0f, 16);
    AdsrEnvelope env(&e);
    std::vector<float> out(8);
    env.SetOutput(0, out.data());
    env.AdsrEnvelopeSetVelocitySensitivity(1.0f);
    env.AdsrEnvelopeSetSustainLevel(0.5f);
    // The soft and hard attack times are equal, so velocity changes the peak in this test and not
    // the attack length.
    env.AdsrEnvelopeSetAttackTimeSoft(5.0f);
    env.AdsrEnvelopeSetAttackTimeHard(5.0f);
    env.AdsrEnvelopeSetDecayTime(50.0f);
    env.AdsrEnvelopeNoteOn();
    env.AdsrEnvelopeStartNote(0.5f);
    EXPECT_FLOAT_EQ(env.peakGain, 0.5f);
    // The attack aims 10 % above the peak, 0.5 * 1.1 = 0.55. An exponential never arrives at its
    // target, so the overshoot lets it cross the peak in finite time, after which the level is set
    // to the peak itself.
    EXPECT_FLOAT_EQ(env.attackTarget, 0.55f);
    int guard = 0;
    while (env.stage == AdsrEnvelope::kAttack && guard++ < 1000)
        env.Process();
    EXPECT_EQ(env.stage, AdsrEnvelope::kDecay);
    EXPECT_FLOAT_EQ(env.level, 0.5f); // set exactly to the peak
    for (int i = 0; i < 2000; ++i)
        env.Process();
    EXPECT_EQ(env.stage, AdsrEnvelope::kDecay); // sustain time 0: never hands over
    // The sustain level is relative to the peak: 0.5 * 0.5 = 0.25.
    EXPECT_NEAR(env.level, 0.25f, 1e-4f);

    env.level = 0.8f;
    EXPECT_EQ(env.AdsrEnvelopeQuickFade(8), 8);
    // A quick fade of 8 counts control steps, so the piece is widened to 128 frames to get all
    // eight values in one call. From 0.8 each step takes off 0.1, giving 0.7, 0.6 and so on down
    // to 0.
    e.pieceFrames = 16 * 8;
    env.Process();
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(out[i], 0.7f - 0.1f * i, 1e-5f);
    e.pieceFrames = 16;
    env.Process();
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(env.stage, AdsrEnvelope::kRelease);
    // A second fade from a level of 0 has nothing to fade and reports 0 steps.
    EXPECT_EQ(env.AdsrEnvelopeQuickFade(8), 0);
}

TEST(AdsrEnvelope, SustainFallsToZeroAndReleaseJumps) {
    DspAlgorithm e = MakeDspEngine(44100.0f, 16);
    AdsrEnvelope env(&e);
    std::vector<float> out(4);
    env.SetOutput(0, out.data());
    env.AdsrEnvelopeSetSustainLevel(0.5f);
    env.AdsrEnvelopeSetSustainTime(-200.0f);
    env.AdsrEnvelopeSetEndOnZero(1);
    env.AdsrEnvelopeSetDecayTime(10.0f);
    env.AdsrEnvelopeNoteOn();
    env.AdsrEnvelopeStartNote(1.0f);
    // With a sustain time set, the decay aims 0.05 below the sustain level of 0.5. It therefore
    // crosses that level and can hand over, unlike the decay in the test above.
    EXPECT_NEAR(env.decayTarget, 0.45f, 1e-6f);
    int guard = 0;
    while (env.stage != AdsrEnvelope::kSustain && guard++ < 10000)
        env.Process();
    EXPECT_FLOAT_EQ(env.level, 0.5f);
    // guard keeps counting from the first loop, so the limit covers both. The negative sustain
    // time makes the level fall, and with end-on-zero set, reaching 0 moves the envelope on to its
    // release.
    while (env.stage == AdsrEnvelope::kSustain && guard++ < 100000)
        env.Process();
    EXPECT_EQ(env.stage, AdsrEnvelope::kRelease);

    env.AdsrEnvelopeNoteOn();
    env.AdsrEnvelopeStartNote(1.0f);
    env.Process();
    env.AdsrEnvelopeSetReleaseTime(0.0f);
    env.AdsrEnvelopeNoteOff();
    e.pieceFrames = 64;
    env.Process();
    // The release aims slightly below zero so that it can cross it. With a release time of 0 the
    // level jumps to that target at once and stays at -0.001 for this piece; true zeros start with
    // the next one.
    for (float v : out)
        EXPECT_NEAR(v, -0.001f, 1e-6f);
    env.Process();
    for (float v : out)
        EXPECT_EQ(v, 0.0f);
}

TEST(GammaPulse, DelayThenAPulsePeakingNearTau) {
    DspAlgorithm e = MakeDspEngine(44100.0f, 256, 16, 1024);
    GammaPulse g(&e);
    std::vector<float> out(256);
    g.SetOutput(0, out.data());
    g.GammaPulseSetShape(1, 0.99f, 0.99f, 1.0f, 0.0f, 0.01f, 0.01f);
    // tau is -1 / ln(0.99) = 99.5 samples, the time in which 0.99^n falls to 1/e, and the pulse
    // ends after five of them, 497.5.
    EXPECT_NEAR(g.tau, 99.5f, 0.01f);
    EXPECT_NEAR(g.endTime, 497.5f, 0.05f);
    g.GammaPulseSetStrike(0.0f);
    g.Restart();
    std::vector<float> all;
    for (int p = 0; p < 4; ++p) {
        g.Process();
        all.insert(all.end(), out.begin(), out.end());
        if (p == 0) {
            // The delay is 0.01 s, or 441 samples. The first piece covers 256 of them, so it is
            // still pending here and runs out within the second piece.
            EXPECT_TRUE(g.GammaPulseDelayPending());
        }
    }
    EXPECT_FALSE(g.GammaPulseDelayPending());
    for (int i = 0; i < 441; ++i)
        ASSERT_EQ(all[size_t(i)], 0.0f);
    const size_t peak = size_t(std::max_element(all.begin(), all.end()) - all.begin());
    // With two equal decay factors the pulse has the form n * 0.99^n, which peaks at n = tau,
    // counted from the end of the delay.
    EXPECT_NEAR(double(peak), 441.0 + 99.5, 2.0);

    // Twice the rate: the same shape over twice the samples.
    DspAlgorithm e2 = MakeDspEngine(88200.0f, 1024, 16, 1024);
    GammaPulse h(&e2);
    std::vector<float> out2(1024);
    h.SetOutput(0, out2.data());
    h.GammaPulseSetShape(1, 0.99f, 0.99f, 1.0f, 0.0f, 0.0f, 0.0f);
    h.Restart();
    h.Process();
    const size_t peak2 = size_t(std::max_element(out2.begin(), out2.end()) - out2.begin());
    // The factors are meant for 44100 Hz and adapted to the engine's rate, so the peak moves to 2
    // * 99.5 = 199 samples and keeps its height.
    EXPECT_NEAR(double(peak2), 199.0, 3.0);
    EXPECT_NEAR(out2[peak2], all[peak], 1e-3f);
}

TEST(RotorMotor, OutputsInQuadratureAndSpeedGlide) {
    DspAlgorithm e = MakeDspEngine(44100.0f, 1);
    RotorMotor m(&e);
    std::vector<float> o0(1), o1(1);
    m.SetOutput(0, o0.data());
    m.SetOutput(1, o1.data());
    m.RotorMotorSetMode(0);
    m.Prepare();
    m.Process();
    EXPECT_NEAR(o1[0], 1.0f, 1e-3f);
    EXPECT_NEAR(o0[0], 0.0f, 1e-3f);
    // Prepare starts the motor at the target speed of its current mode, without a glide, so the
    // mode has to be set first. Speed is in turns per frame: 0.9 turns a second over 44100.
    EXPECT_FLOAT_EQ(m.speed, 0.9f / 44100.0f);
    m.RotorMotorSetAccelTime(1.0f);
    m.RotorMotorSetMode(2);
    // The buffers of one sample are replaced by big ones before Process runs, as it writes
    // pieceFrames values to both outputs.
    e.pieceFrames = 44100;
    std::vector<float> big0(44100), big1(44100);
    m.SetOutput(0, big0.data());
    m.SetOutput(1, big1.data());
    m.Process();
    // The share of the way from 0.9 to 6.2 turns a second covered after one acceleration time: 90
    // %, the same meaning of time as in the LFO's fade.
    const float covered = (m.speed - 0.9f / 44100.0f) / ((6.2f - 0.9f) / 44100.0f);
    EXPECT_NEAR(covered, 0.9f, 1e-3f);
}

TEST(RotorMotor, AtSpeedAndGlidingMatchFrameByFrame) {
    auto cosine = [](float q) {
        // Folds the phase from 0..1 into x from 0.5 down to -0.5 and back, then takes a polynomial
        // for sin(pi * x). Phase 0 gives x = 0.5 and 1, phase 0.25 gives x = 0 and 0.
        const float x = std::fabs(2.0f * q - 1.0f) - 0.5f;
        const float x2 = x * x;
        return x * (3.1415927f - 5.132741f * x2 + 2.265482f * x2 * x2);
    };
    // 99 frames: four at a time and the rest one by one.
    DspAlgorithm e = MakeDspEngine(44100.0f, 99);
    RotorMotor m(&e);
    std::vector<float> o0(100), o1(100);
    m.SetOutput(0, o0.data());
    m.SetOutput(1, o1.data());
    m.RotorMotorSetAccelTime(0.01f);
    m.RotorMotorSetMode(2);
    m.Prepare();
    m.amplitude = 0.7f;
    m.RotorMotorSetMode(0); // glides down to the slow speed, then stays at it
    float ph = m.phase, sp = m.speed;
    for (int block = 0; block < 200; ++block) {
        m.Process();
        for (int32_t i = 0; i < 99; ++i) {
            float q = ph + 0.25f;
            if (q >= 1.0f) q -= 1.0f;
            // Both outputs use the phase before it moves on; then the speed glides, and the new
            // speed is added to the phase. Swapping these steps would shift the result by a frame
            // and break the exact match.
            ASSERT_EQ(o1[size_t(i)], cosine(ph) * 0.7f) << block;
            ASSERT_EQ(o0[size_t(i)], cosine(q) * 0.7f) << block;
            sp += (m.targetSpeed - sp) * m.coefficient;
            ph += sp;
            if (ph >= 1.0f) ph -= 1.0f;
        }
    }
    EXPECT_EQ(m.speed, m.targetSpeed);
    EXPECT_EQ(m.phase, ph);
}

TEST(RotorMotor, PairMatchesOneAfterTheOther) {
    // 99 frames: eight, four at a time and the rest one by one. Each motor in turn glides while the
    // other runs at its speed.
    DspAlgorithm e = MakeDspEngine(44100.0f, 99);
    RotorMotor a(&e), b(&e), c(&e), d(&e);
    std::vector<float> o(8 * 100);
    int32_t k = 0;
    for (RotorMotor* m : {&a, &b, &c, &d}) {
        // Eight buffers of 100 lie in one vector: a and b own the first four, c and d the last
        // four. A sample of the pair therefore has its counterpart exactly 400 places later.
        m->SetOutput(0, o.data() + 100 * k++);
        m->SetOutput(1, o.data() + 100 * k++);
        m->RotorMotorSetAccelTime(m == &a || m == &c ? 0.01f : 0.05f);
        m->RotorMotorSetFastRate(m == &a || m == &c ? 6.2f : 5.9f);
        m->RotorMotorSetMode(2);
        m->Prepare();
        m->amplitude = 0.8f;
    }
    for (int block = 0; block < 300; ++block) {
        if (block % 100 == 0) {
            const int32_t mode = block == 100 ? 0 : 2;
            // 2 - mode keeps the two motors of a pair in opposite modes, and every 100 blocks they
            // change places.
            for (RotorMotor* m : {&a, &b, &c, &d})
                m->RotorMotorSetMode(m == &a || m == &c ? mode : 2 - mode);
        }
        // 99 is twelve eights and three single frames, so it skips the group of four; 95 is eleven
        // eights, one four and three singles.
        e.pieceFrames = block % 3 == 2 ? 95 : 99;
        RotorMotorProcessPair(a, b);
        c.Process();
        d.Process();
        for (size_t i = 0; i < 99; ++i)
            for (size_t j = 0; j < 4; ++j)
                ASSERT_EQ(o[100 * j + i], o[400 + 100 * j + i]) << block << " " << j << " " << i;
    }
    EXPECT_EQ(a.phase, c.phase);
    EXPECT_EQ(b.speed, d.speed);
    // Outputs that overlap: one after the other.
    b.SetOutput(0, o.data() + 100);
    d.SetOutput(0, o.data() + 500);
    RotorMotorProcessPair(a, b);
    c.Process();
    d.Process();
    for (size_t i = 0; i < 400; ++i)
        ASSERT_EQ(o[i], o[400 + i]) << i;
}

TEST(MovingSourceDelay, StillSourceIsAPlainDelay) {
    DspAlgorithm e = MakeDspEngine(44100.0f, 300);
    MovingSourceDelay d(&e);
    std::vector<float> in(300, 0.0f), out(300, 0.0f);
    in[0] = 1.0f;
    d.SetInput(0, in.data());
    d.SetOutput(0, out.data());
    d.MovingSourceDelaySetCenter(100.0f);
    d.Process(); // not prepared: nothing
    EXPECT_EQ(out[101], 0.0f);
    d.Prepare();
    in[0] = 0.0f;
    d.Process(); // the source settles at the centre (no movement from the next sample on)
    in[0] = 1.0f;
    std::fill(out.begin(), out.end(), 0.0f);
    d.Process();
    // An impulse comes out one frame after the set delay, at 101 for a centre of 100, because the
    // kernel's main weight sits one place past its base. Sample 100 holds nothing but the tiny
    // 1e-10 bias added to the input.
    EXPECT_NEAR(out[101], 1.0f, 1e-6f);
    EXPECT_NEAR(out[100], 1e-10f, 1e-9f);
    d.MovingSourceDelaySetCenter(600.0f);
    EXPECT_EQ(d.centerDelay, 511.0f);
}

namespace {

// The waveguide's loop frame by frame, as it was written first: the block form must match it.
void WaveguideFrameByFrame(MovingSourceWaveguide& g, int32_t n) {
    const int32_t L = g.length;
    // Below 3 the clamp range 0..L - 3 would be empty. From 3 up, wrap may subtract L just once,
    // since the largest index, base + 3, is at most L + 2 and so below 2 * L.
    if (L < 3) return;
    auto wrap = [L](int32_t i) { return i >= L ? i - L : i; };
    auto write = [&](float* ring, int32_t base, float d, float k, float v) {
        // Spreads one value over four cells as a triangle whose width is 1 / k. For d = 10.25 and
        // k = 1 the weights are 0, 0.75, 0.25 and 0; for a whole d and k = 0.5 they are 0.5, 1,
        // 0.5 and 0.
        const float f = d - float(int32_t(d));
        const float w[4] = {std::max(0.0f, 1.0f - (f + 1.0f) * k), std::max(0.0f, 1.0f - f * k),
                            std::max(0.0f, (f - 1.0f) * k + 1.0f), std::max(0.0f, (f - 2.0f) * k + 1.0f)};
        for (int i = 0; i < 4; ++i)
            ring[wrap(base + i)] += w[i] * v;
    };
    const float* c1 = g.coefficients1;
    const float* c2 = g.coefficients2;
    float *r1 = g.ring1, *r2 = g.ring2;
    for (int32_t i = 0; i < n; ++i) {
        const float d = std::clamp(g.position0[i] * g.depth + g.centerDelay, 0.0f, float(L - 3));
        const float delta = d - g.previousDelay;
        g.previousDelay = d;
        const float p = g.position1[i] * g.angleCos + g.position0[i] * g.angleSin;
        const float amp = (g.input[i] + 1e-10f) * (1.0f - p * p * g.directivity);
        const int32_t whole = int32_t(d);
        // The two rings run in opposite directions, so a delay that grows by delta stretches the
        // writes in one and squeezes them in the other.
        write(r1, wrap(whole + g.index1), d, 1.0f / (1.0f + delta), amp);
        write(r2, wrap(whole + g.index2 + 1), d, 1.0f / (1.0f - delta), amp);
        const float x1 = r1[g.index1];
        const float w1 = x1 - c1[4] * g.f1w1 - c1[3] * g.f1w2;
        const float y1 = c1[5] * x1 + c1[0] * w1 + c1[1] * g.f1w1 + c1[2] * g.f1w2;
        g.f1w2 = g.f1w1, g.f1w1 = w1;
        const float x2 = r2[g.index2];
        const float w2 = x2 - c2[4] * g.f2w1 - c2[3] * g.f2w2;
        const float y2 = c2[5] * x2 + c2[0] * w2 + c2[1] * g.f2w1 + c2[2] * g.f2w2;
        g.f2w2 = g.f2w1, g.f2w1 = w2;
        // Each ring's filtered output goes into the other ring, closing the loop. Both cells must
        // be read before either is overwritten, and the taps are read afterwards, so a tap of 0
        // picks up the fresh values.
        r2[g.index2] = y1;
        r1[g.index1] = y2;
        const int32_t i1 = g.index1, i2 = g.index2;
        g.output0[i] += (r2[wrap(i2 + g.tap1)] + r1[wrap(i1 + g.tap1)]) * g.outputGain0;
        g.output1[i] += (r2[wrap(i2 + g.tap2)] + r1[wrap(i1 + g.tap2)]) * g.outputGain1;
        g.index1 = wrap(i1 + 1);
        if (--g.index2 < 0) g.index2 = L - 1;
    }
}

} // namespace

TEST(MovingSourceWaveguide, BlockFormMatchesFrameByFrame) {
    struct Case {
        int32_t length;
        float center, depth, rate, tapA, tapB;
        bool jumps;
    };
    // Still and moving sources, delays at both ends of the loop, taps on the write point, jumps (the
    // last ones small enough that the writes stay clear of the loop's end), writes passing the taps.
    const Case cases[] = {
        {88, 0.0f, 19.0f, 6.2f, 0.61f, 0.5f, false},  {64, 0.5f, 19.0f, 0.9f, 1.0f, 1.0f, false},
        {96, 0.0f, 0.0f, 6.2f, 0.0f, 0.02f, false},   {3, 0.5f, 2.0f, 40.0f, 1.0f, 0.0f, false},
        {5, 1.0f, 3.0f, 400.0f, 0.3f, 1.0f, true},    {1024, 0.5f, 600.0f, 300.0f, 0.5f, 0.51f, true},
        {70, 0.3f, 40.0f, 2000.0f, 0.2f, 0.9f, true}, {200, 0.3f, 10.0f, 50.0f, 0.9f, 0.95f, true},
        {120, 0.3f, 20.0f, 6.2f, 0.33f, 0.2f, false}};
    // 24: a group of sixteen, then one of eight; 2100: more than one turn through the straight form.
    const int32_t blocks[] = {1, 3, 64, 100, 24, 257, 2100};
    // Each case in the plain and the wider forms, the pair adding into the same outputs (as the
    // cabinet has it) and into outputs of their own.
    std::vector<std::tuple<Case, int32_t, bool>> runs;
    for (const Case& c : cases)
        for (auto [path, shared] : {std::pair{kDspPathPentium4, true}, std::pair{kDspPathGeneric, true},
                                    std::pair{kDspPathPentium4, false}})
            runs.emplace_back(c, path, shared);
    for (const auto& [c, path, shared] : runs) {
        ScopedDspPath scoped(path);
        DspAlgorithm e = MakeDspEngine(44100.0f, 2100);
        // a and b run as the cabinet runs them, in pairs; c and d frame by frame.
        MovingSourceWaveguide a(&e), b(&e), c2(&e), d2(&e);
        std::vector<float> in(2100), p0(2100), p1(2100), oa0(2100), oa1(2100), ob0(2100), ob1(2100);
        std::vector<float> oc0(2100), oc1(2100), od0(2100), od1(2100);
        for (MovingSourceWaveguide* w : {&a, &b, &c2, &d2}) {
            const bool second = w == &b || w == &d2;
            w->Prepare();
            w->MovingSourceWaveguideSetLength(second ? c.length + 5 : c.length);
            w->MovingSourceWaveguideSetCenter(second ? 1.0f - c.center : c.center);
            w->MovingSourceWaveguideSetDepth(c.depth);
            w->MovingSourceWaveguideSetTap(0, c.tapA);
            w->MovingSourceWaveguideSetTap(1, c.tapB);
            w->MovingSourceWaveguideSetFilterFrequency(2, 3000.0f);
            w->MovingSourceWaveguideSetFilterGain(0, 0.7f);
            w->MovingSourceWaveguideSetFilterGain(1, -0.6f);
            w->MovingSourceWaveguideSetDirectivity(0.4f);
            w->MovingSourceWaveguideSetAngle(30.0f);
            w->MovingSourceWaveguideSetOutputGain(0, 0.8f);
            w->MovingSourceWaveguideSetOutputGain(1, 1.1f);
            w->SetInput(0, in.data());
            w->SetControlInput(0, second ? p1.data() : p0.data());
            w->SetControlInput(1, second ? p0.data() : p1.data());
        }
        a.SetOutput(0, oa0.data()), a.SetOutput(1, oa1.data());
        b.SetOutput(0, shared ? oa0.data() : oc0.data()), b.SetOutput(1, shared ? oa1.data() : oc1.data());
        c2.SetOutput(0, ob0.data()), c2.SetOutput(1, ob1.data());
        d2.SetOutput(0, shared ? ob0.data() : od0.data()), d2.SetOutput(1, shared ? ob1.data() : od1.data());
        uint32_t seed = 7;
        auto noise = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            // The upper 24 bits, shifted to be centred on 0, give values from -1 up to just below
            // 1 that a float holds exactly. The fixed seed repeats the same sequence in each run.
            return float(int32_t(seed >> 8) - (1 << 23)) / float(1 << 23);
        };
        int64_t frame = 0;
        for (int round = 0; round < 30; ++round) {
            for (int32_t n : blocks) {
                for (int32_t i = 0; i < n; ++i, ++frame) {
                    const double ph = 2.0 * M_PI * c.rate * double(frame) / 44100.0;
                    p0[size_t(i)] = c.jumps && i % 17 == 0 ? 1.5f * noise() : float(std::cos(ph));
                    p1[size_t(i)] = float(std::sin(ph));
                    in[size_t(i)] = noise();
                    // The blocks add to their outputs, so these start at values other than 0; a
                    // form that overwrote them would fail at once.
                    oa0[size_t(i)] = ob0[size_t(i)] = oc0[size_t(i)] = od0[size_t(i)] = 0.25f;
                    oa1[size_t(i)] = ob1[size_t(i)] = oc1[size_t(i)] = od1[size_t(i)] = -0.5f;
                }
                e.pieceFrames = n;
                // Odd rounds use the pair form and even ones single calls on the same objects, so
                // the state that one form leaves must suit the other.
                if (round % 2)
                    MovingSourceWaveguideProcessPair(a, b);
                else
                    a.Process(), b.Process();
                WaveguideFrameByFrame(c2, n);
                WaveguideFrameByFrame(d2, n);
                for (int32_t i = 0; i < n; ++i) {
                    ASSERT_EQ(oa0[size_t(i)], ob0[size_t(i)]) << c.length << " frame " << frame - n + i;
                    ASSERT_EQ(oa1[size_t(i)], ob1[size_t(i)]) << c.length << " frame " << frame - n + i;
                    ASSERT_EQ(oc0[size_t(i)], od0[size_t(i)]) << c.length << " frame " << frame - n + i;
                    ASSERT_EQ(oc1[size_t(i)], od1[size_t(i)]) << c.length << " frame " << frame - n + i;
                }
            }
        }
        for (auto [x, y] : {std::pair{&a, &c2}, std::pair{&b, &d2}}) {
            // Equal samples could hide a drift in the state that shows later, so positions, filter
            // memories and the last delay are compared as well.
            EXPECT_EQ(x->index1, y->index1);
            EXPECT_EQ(x->index2, y->index2);
            EXPECT_EQ(x->f1w1, y->f1w1);
            EXPECT_EQ(x->f2w2, y->f2w2);
            EXPECT_EQ(x->previousDelay, y->previousDelay);
        }
    }
}

namespace {

// The delay's loop frame by frame, as it was written first.
void DelayFrameByFrame(MovingSourceDelay& s, int32_t n) {
    float* r = s.ring.get();
    auto wrap = [](int32_t i) { return i >= kMovingDelayRing ? i - kMovingDelayRing : i; };
    for (int32_t i = 0; i < n; ++i) {
        const float p = s.positionY[i] * s.angleCos + s.positionX[i] * s.angleSin;
        const float d = std::clamp(p * s.depth + s.centerDelay, 0.0f, 509.0f);
        const float delta = d - s.previousDelay;
        s.previousDelay = d;
        const float u = p + 1.0f;
        const float a = 1.0f - u * u * u * s.shapeA;
        // Level by direction: p = -1 leaves it whole, and it falls as p rises. With shapeA 0.3 and
        // shapeB 0.2, p = 0 gives a = 0.7 and a factor of (1 - 0.3 * 0.2) * 0.7 = 0.658.
        const float amp = (1.0f - (1.0f - a) * s.shapeB) * a * (s.inputGain * s.input[i] + 1e-10f);
        const float k = 1.0f / (1.0f + delta);
        const float f = d - float(int32_t(d));
        const float w[4] = {std::max(0.0f, 1.0f - (f + 1.0f) * k), std::max(0.0f, 1.0f - f * k),
                            std::max(0.0f, (f - 1.0f) * k + 1.0f), std::max(0.0f, (f - 2.0f) * k + 1.0f)};
        const int32_t base = wrap(int32_t(d) + s.writeIndex);
        for (int j = 0; j < 4; ++j)
            r[wrap(base + j)] += w[j] * amp;
        s.output[i] += r[s.writeIndex];
        // Writes add into the ring, so a cell is cleared once it has been read; otherwise its old
        // content would sound again on the next turn.
        r[s.writeIndex] = 0.0f;
        s.writeIndex = wrap(s.writeIndex + 1);
    }
}

} // namespace

TEST(MovingSourceDelay, BlockFormMatchesFrameByFrame) {
    struct Case {
        float center, depth, rate, angle;
        bool jumps;
    };
    // Still and moving sources, delays at both ends of the line, delays jumping.
    const Case cases[] = {{60.0f, 19.0f, 6.2f, 90.0f, false},
                          {0.0f, 19.0f, 0.9f, 45.0f, false},
                          {511.0f, 3.0f, 40.0f, 120.0f, false},
                          {200.0f, 400.0f, 300.0f, 10.0f, true},
                          {100.0f, 0.0f, 6.2f, 0.0f, false}};
    const int32_t blocks[] = {1, 3, 64, 100, 24, 257}; // 24: a group of sixteen, then one of eight
    // Each case in the wider and the plain forms.
    std::vector<std::pair<Case, int32_t>> runs;
    for (const Case& c : cases)
        for (int32_t path : {kDspPathPentium4, kDspPathGeneric})
            runs.emplace_back(c, path);
    for (const auto& [c, path] : runs) {
        ScopedDspPath scoped(path);
        DspAlgorithm e = MakeDspEngine(44100.0f, 257);
        // a and b run as the cabinet runs them, in pairs adding into the same output; c and d frame by frame.
        MovingSourceDelay a(&e), b(&e), c2(&e), d2(&e);
        std::vector<float> in(257), px(257), py(257), oa(257), ob(257);
        for (MovingSourceDelay* s : {&a, &b, &c2, &d2}) {
            const bool second = s == &b || s == &d2;
            s->Prepare();
            s->MovingSourceDelaySetCenter(c.center);
            s->MovingSourceDelaySetDepth(c.depth);
            s->MovingSourceDelaySetShapeA(0.3f);
            s->MovingSourceDelaySetShapeB(second ? 0.8f : 0.2f);
            s->MovingSourceDelaySetAngle(second ? 180.0f - c.angle : c.angle);
            s->inputGain = second ? 0.7f : 1.3f;
            s->SetInput(0, in.data());
            s->SetControlInput(0, px.data());
            s->SetControlInput(1, py.data());
            // a and b share one output and c2 and d2 the other. Float sums depend on order, so for
            // an exact match the pair form must add a's sample before b's.
            s->SetOutput(0, s == &a || s == &b ? oa.data() : ob.data());
        }
        uint32_t seed = 11;
        auto noise = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return float(int32_t(seed >> 8) - (1 << 23)) / float(1 << 23);
        };
        int64_t frame = 0;
        for (int round = 0; round < 30; ++round) {
            for (int32_t n : blocks) {
                for (int32_t i = 0; i < n; ++i, ++frame) {
                    const double ph = 2.0 * M_PI * c.rate * double(frame) / 44100.0;
                    // Every 13th position leaves the smooth path for a random one between -1.5 and
                    // 1.5, which makes the delay leap and drives it into its limits.
                    px[size_t(i)] = c.jumps && i % 13 == 0 ? 1.5f * noise() : float(std::cos(ph));
                    py[size_t(i)] = float(std::sin(ph));
                    in[size_t(i)] = noise();
                    oa[size_t(i)] = ob[size_t(i)] = 0.125f;
                }
                e.pieceFrames = n;
                if (round % 2)
                    MovingSourceDelayProcessPair(a, b);
                else
                    a.Process(), b.Process();
                DelayFrameByFrame(c2, n);
                DelayFrameByFrame(d2, n);
                for (int32_t i = 0; i < n; ++i)
                    ASSERT_EQ(oa[size_t(i)], ob[size_t(i)]) << c.center << " frame " << frame - n + i;
            }
        }
        EXPECT_EQ(a.writeIndex, c2.writeIndex);
        EXPECT_EQ(b.previousDelay, d2.previousDelay);
    }
}

TEST(MovingSourceWaveguide, ShortLoopsProcessNothing) {
    DspAlgorithm e = MakeDspEngine(44100.0f, 64);
    MovingSourceWaveguide w(&e);
    std::vector<float> in(64, 1.0f), o0(64, 0.0f), o1(64, 0.0f);
    w.SetInput(0, in.data());
    w.SetOutput(0, o0.data());
    w.SetOutput(1, o1.data());
    w.Prepare();
    for (int len : {0, 1, 2}) {
        w.MovingSourceWaveguideSetLength(len);
        // Loops shorter than 3 must leave the outputs untouched, even with a constant input of 1.
        w.Process();
        for (float v : o0)
            ASSERT_EQ(v, 0.0f) << len;
    }
    w.MovingSourceWaveguideSetLength(2000);
    EXPECT_EQ(w.length, 1024);
    w.MovingSourceWaveguideSetCenter(0.5f);
    w.MovingSourceWaveguideSetTap(2, 1.0f);
    w.MovingSourceWaveguideSetFilterGain(2, 0.5f);
    e.pieceFrames = 64;
    // 40 pieces of 64 are 2560 frames, two and a half turns of the 1024-frame loop, so the sound
    // has passed through the feedback before the peak is taken.
    for (int i = 0; i < 40; ++i)
        w.Process();
    float peak = 0.0f;
    for (float v : o0)
        peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.0f);
    EXPECT_TRUE(std::isfinite(peak));
}
