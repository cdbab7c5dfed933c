// The vocoder synth's engine: the unison adjustment through the front-end's "Voices", the pitch
// of the two oscillators in dual and FM mode, the wave table, and sixteen notes as the carrier of
// the vocoder kernel.
#include "kernel_harness.h"
#include "plugins/effectdsp/vocoder_kernel.h"
#include "plugins/effectdsp/vocoder_synth_engine.h"
#include "testsupport/alloc_counter.h"
#include "vocoder_test_owner.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace mizar::plugins;
using namespace mizar::plugins::fxtest;

namespace {

// Checks how the synth engine turns front-end parameters into voice counts, oscillator tuning,
// waves and gain, and then plays it into the vocoder kernel. The rig links engine and owner both
// ways: parameters go to the owner first and then to the engine, and changes the engine makes to
// "Voices" come back through the owner's listener. Results are read from the engine, from the
// notes of its voice bank and from the owner. Since parameters act on state left by earlier ones,
// the order of the pushes matters.
constexpr float kEngRate = 44100.0f;

struct EngineRig {
    EngineRig() : owner({{20, 1, 16, 15}}, kEngRate), engine(std::make_unique<VocoderSynthEngine>(512)) {
        engine->ProcessorSetOwner(&owner);
        EXPECT_EQ(engine->VocoderSynthEnginePrepare(1, 1, kEngRate), 0);
        // The front-end pushes a change of "Voices" back into the engine.
        owner.listener = [this](int32_t number, float value) {
            // The listener captures `this`, so the rig must stay where it was built. The call can
            // arrive while the engine is still handling another parameter, as when unison changes
            // "Voices".
            engine->VocoderSynthEngineSetParameter(number, value);
        };
        Param(26, 0);
        Param(20, 16);
    }
    void Param(int32_t number, float value) {
        if (owner.GetParameter(number)) owner.Set(number, value);
        engine->VocoderSynthEngineSetParameter(number, value);
    }
    // Oscillator `which` of note 0: its transposition (semitones) and fine tuning (cents).
    float Transpose(int32_t which) const {
        const auto& n = *engine->voiceBank->notes[0];
        // Taking off 31 makes an oscillator without transposition read 0. Any `which` other than 1
        // selects oscillator 2.
        return (which == 1 ? n.oscillator1.noteIndex : n.oscillator2.noteIndex) - 31.0f;
    }
    float Cents(int32_t which) const {
        const auto& n = *engine->voiceBank->notes[0];
        // The fine tuning is stored in semitones, so -0.1 reads as -10 cents.
        return 100.0f * (which == 1 ? n.oscillator1.fineTune : n.oscillator2.fineTune);
    }
    VocoderTestOwner owner;
    std::unique_ptr<VocoderSynthEngine> engine;
};

} // namespace

TEST(VocoderSynthEngine, UnisonHalvesTheVoicesAndGivesThemBack) {
    EngineRig rig;
    EXPECT_EQ(rig.engine->polyphony, 16);
    EXPECT_EQ(rig.engine->allocationMode, kPolyRetrigger);
    rig.Param(45, 1);
    EXPECT_EQ(rig.engine->voicesPerNote, 2);
    // The owner's value must follow as well as the engine's polyphony, or the front-end would go
    // on showing 16.
    EXPECT_EQ(rig.owner.Value(20), 8.0f);
    EXPECT_EQ(rig.engine->polyphony, 8);
    // Above 8 while unison is on: pulled back.
    rig.Param(20, 12);
    EXPECT_EQ(rig.owner.Value(20), 8.0f);
    EXPECT_EQ(rig.engine->polyphony, 8);
    rig.Param(45, 0);
    EXPECT_EQ(rig.engine->voicesPerNote, 0);
    // The count returns to the 16 held before unison, not to the 12 that was pulled back in
    // between.
    EXPECT_EQ(rig.owner.Value(20), 16.0f);
    EXPECT_EQ(rig.engine->polyphony, 16);
    // Unison counts only in the polyphonic mode: leaving it gives the voices back too.
    rig.Param(45, 1);
    ASSERT_EQ(rig.engine->polyphony, 8);
    // Parameter 45 is still on here, so the change of mode alone has to restore the 16 voices.
    rig.Param(26, 1);
    EXPECT_EQ(rig.engine->allocationMode, kMonoRetrigger);
    EXPECT_EQ(rig.engine->polyphony, 16);
}

TEST(VocoderSynthEngine, DualAndFmModesTuneTheTwoOscillators) {
    EngineRig rig;
    rig.Param(27, 1); // octave 0
    rig.Param(25, 0);
    rig.Param(28, 10);
    rig.Param(30, 7);
    rig.Param(29, 2);
    // The detuning of 10 is applied in opposite directions, which puts the oscillators 20 cents
    // apart.
    EXPECT_FLOAT_EQ(rig.Cents(1), -10.0f);
    EXPECT_FLOAT_EQ(rig.Cents(2), 10.0f);
    EXPECT_FLOAT_EQ(rig.Transpose(1), 0.0f);
    // Parameters 30 and 29 add up on oscillator 2: 7 + 2 = 9 semitones.
    EXPECT_FLOAT_EQ(rig.Transpose(2), 9.0f);
    struct Case {
        float coarse, fine, octaveParam;
        float transpose2, cents2;
    };
    // The ratio is coarse + fine / 100, and its pitch is 12 * log2(ratio), split into whole
    // semitones and cents. For 1.25 that is 3.863137, so 3 semitones and 86.3137 cents, plus 12
    // for octave parameter 2. A ratio of 0 has no logarithm and is expected at -36 before the
    // octave is added.
    const Case cases[] = {
        {1, 25, 2, 3 + 12, 86.3137f}, // ratio 1.25
        {1, 50, 1, 7, 1.955f},        // ratio 1.5
        {0, 0, 0, -36 - 12, 0.0f},    // no ratio
        {2, 0, 1, 12, 0.0f},
    };
    // Parameter 29 keeps its 2 from the dual mode, yet the expected transpositions leave it out:
    // ratio 1.5 gives 7, not 9.
    rig.Param(25, 1);
    EXPECT_EQ(rig.engine->fmMode, 1);
    for (const Case& c : cases) {
        rig.Param(27, c.octaveParam);
        rig.Param(30, c.coarse);
        rig.Param(28, c.fine);
        EXPECT_NEAR(rig.Transpose(2), c.transpose2, 1e-4f) << c.coarse << " " << c.fine;
        EXPECT_NEAR(rig.Cents(2), c.cents2, 2e-3f) << c.coarse << " " << c.fine;
        EXPECT_FLOAT_EQ(rig.Cents(1), 0.0f);
        EXPECT_FLOAT_EQ(rig.Transpose(1), rig.engine->octave);
    }
    // Octave values other than 0, 1 and 2 leave it.
    rig.Param(27, 2);
    rig.Param(27, 5);
    // Cutting 1.5 down to 1 would set the octave to 0, so the 12 below also shows that fractions
    // are ignored.
    rig.Param(27, 1.5f);
    EXPECT_EQ(rig.engine->octave, 12.0f);
}

TEST(VocoderSynthEngine, WavesGainAndTheBaseSettings) {
    EngineRig rig;
    rig.Param(31, 2);
    rig.Param(32, 0);
    // Reading note 3 rather than the first shows that a wave change reaches further notes of the
    // bank.
    EXPECT_EQ(rig.engine->voiceBank->notes[3]->oscillator1.waveformIndex, 49);
    EXPECT_EQ(rig.engine->voiceBank->notes[3]->oscillator2.waveformIndex, 24);
    rig.Param(38, -6.0f);
    // The level is handed to the owner as a linear factor, about 0.501 for -6 dB, and the owner's
    // gain stage is switched on with it.
    EXPECT_NEAR(rig.owner.outputGainA.load(), std::pow(10.0, -0.3), 1e-6);
    EXPECT_TRUE(rig.owner.gainStageActive.load());
    rig.Param(21, 25);
    // Cents become semitones: 25 / 100 = 0.25.
    EXPECT_FLOAT_EQ(rig.engine->pitchOffsetA, 0.25f);
    rig.Param(22, 0.5f);
    EXPECT_FLOAT_EQ(rig.engine->detuneAmount, 2.0f);
    rig.Param(23, 7);
    EXPECT_EQ(rig.engine->bendRangeUp, 7.0f);
    EXPECT_EQ(rig.engine->bendRangeDown, 7.0f);
    rig.Param(26, 2);
    EXPECT_EQ(rig.engine->allocationMode, kMonoLegato);
    // Neither of these two parameters may disturb the allocation mode set just before.
    rig.Param(19, 3);
    rig.Param(46, 3);
    EXPECT_EQ(rig.engine->allocationMode, kMonoLegato);
}

TEST(VocoderSynthEngine, SixteenNotesAreTheVocodersCarrierWithoutAllocating) {
    EngineRig rig;
    for (auto [n, v] : {std::pair{33, 1.0f}, {43, 0.0f}, {44, 100.0f}, {37, 0.3f}, {36, 0.0f}, {34, 0.7f}})
        rig.Param(n, v);
    FakeOwner front(kEngRate);
    VocoderKernel vocoder(&front, 512);
    ASSERT_EQ(vocoder.VocoderKernelPrepare(1, 1, kEngRate), 0);
    // The vocoder synth's fixed values: analysis from the side chain, carrier from the outputs.
    float p[kVocoderParams] = {1, 3,  20, 0, 100, 8000, 0,   1, 1, 0, 0, 0, 0, 2, 20, 0,
                               0, 50, 50, 0, 1,   0,    100, 0, 0, 0, 0, 0, 1, 0, 0,  kEngRate};
    vocoder.VocoderKernelSetParams(p);
    // Note-ons for 36, 39 and so on up to 81, one for each of the 16 voices. They are queued
    // before counting starts, so the count covers block processing alone.
    for (int32_t k = 0; k < 16; ++k)
        rig.engine->InstrumentEngineQueueEvent(0x90, uint8_t(36 + 3 * k), 100, 0, 0);
    const int32_t blocks = 80;
    const Signal voice = Noise(512 * blocks, 31, 0.5f);
    Signal out(512, 0.0f), silent(512, 0.0f), all;
    ChannelBufferRecord in[3], o[1];
    mizar::test::StartCountingAllocations();
    float peak = 0.0f;
    for (int32_t b = 0; b < blocks; ++b) {
        in[0].samples = silent.data();
        in[0].frames = 512;
        in[1].samples = const_cast<float*>(voice.data()) + 512 * b;
        in[1].frames = 512;
        o[0].samples = out.data();
        o[0].frames = 512;
        // The engine must run first: it renders into the output record, which the vocoder then
        // reads as its carrier and replaces with its own result.
        KernelProcessBlockAt(*rig.engine, in, o, 512 * b);
        KernelProcessBlockAt(vocoder, in, o, 512 * b);
        for (float x : out)
            peak = std::max(peak, std::fabs(x));
    }
    EXPECT_EQ(mizar::test::StopCountingAllocations(), 0);
    // No note-off was queued, so all sixteen must still sound after 40960 samples, with none
    // stolen or ended early.
    EXPECT_EQ(rig.engine->voiceBank->SoundingCount(), 16);
    EXPECT_GT(peak, 1e-3f);
    EXPECT_TRUE(std::isfinite(peak));
}
