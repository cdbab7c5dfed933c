// The carrier synth's note: its mixer (gain ramp, summing, FM mode) and the sub-voice on rows of
// its own (legato in the release, wave selection, FM mode).
#include "plugins/instrumentdsp/vocoder/sub_voice.h"
#include "plugins/instrumentdsp/vocoder/voice_mixer.h"
#include "synth_render.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

using namespace mizar::plugins;
using namespace mizar::plugins::synthtest;

namespace {

// Checks the vocoder carrier's note at two levels: the mixer alone on constant inputs, where each
// output sample can be calculated, and the whole sub-voice on rows lent by the test. The mixer
// adds to its output row, so rows have to be cleared between renders whenever a sum is not wanted.
// The sub-voice tests set waves, FM mode and notes first, render blocks, then read the rows and
// the state of the parts inside the note.
constexpr int32_t kBlock = 64;
constexpr int32_t kPeriod = 16;

// The inputs hold constants, 1 for oscillator 1 and 3 for oscillator 2, so a wrong weight or a
// swapped input changes the sum. The noise row is silent until a test fills it.
struct MixerRig {
    MixerRig() : e(MakeEngine(44100.0f, kBlock, kPeriod)), mixer(&e) {
        mixer.SetInput(0, noise.data());
        mixer.SetInput(1, one.data());
        mixer.SetInput(2, two.data());
        mixer.SetControlInput(0, gain.data());
        mixer.SetOutput(0, out.data());
    }
    DspAlgorithm e;
    VocoderVoiceMixer mixer;
    std::vector<float> noise = std::vector<float>(kBlock, 0.0f), one = std::vector<float>(kBlock, 1.0f),
                       two = std::vector<float>(kBlock, 3.0f), gain = std::vector<float>(8, 1.0f),
                       out = std::vector<float>(kBlock, 0.0f);
};

// Rows lent to one note as the synth voice lends them.
struct NoteRig {
    NoteRig()
        : e(MakeEngine(44100.0f, kBlock, kPeriod)), control(kVocoderControlRows * 513, 0.0f),
          audio(kVocoderAudioRows * 512, 0.0f), note(&e) {
        // 513 and 512 are the distances between rows, matching the sizes allocated above. The note
        // works on this memory directly, so the vectors must not be resized afterwards.
        rows = {control.data(), 513, audio.data(), 512};
        note.VocoderSubVoiceSetup(rows);
        note.VocoderSubVoiceSetAttackLow(5.0f);
        note.VocoderSubVoiceSetAttackHigh(5.0f);
        note.VocoderSubVoiceSetReleaseTime(300.0f);
        note.VocoderSubVoiceSetGlideTime(50.0f);
    }
    // Clears the rows as the voice does and renders one block.
    void Render() {
        // Without this the mix row would pile up from block to block, because the mixer sums into
        // it.
        std::fill(control.begin(), control.end(), 0.0f);
        std::fill(audio.begin(), audio.end(), 0.0f);
        note.VocoderSubVoiceRender();
    }
    DspAlgorithm e;
    std::vector<float> control, audio;
    VocoderVoiceRows rows;
    VocoderSubVoice note;
};

} // namespace

TEST(VocoderVoiceMixer, AGainJumpRisesLinearlyOverOneControlPeriod) {
    MixerRig rig;
    rig.mixer.Process();
    for (int32_t i = 0; i < kBlock; ++i) {
        // The ramp has already moved at the first frame: frame 0 has 1/16 and frame 15 reaches 1.
        // With the balance untouched only oscillator 1 is heard, so the output equals the gain.
        const float g = i < kPeriod ? float(i + 1) / float(kPeriod) : 1.0f;
        ASSERT_NEAR(rig.out[size_t(i)], g, 1e-6f) << i;
    }
    // A short block stops part of the way and the next one continues from there.
    MixerRig short_block;
    short_block.e.pieceFrames = 4;
    short_block.mixer.Process();
    // Four of sixteen frames make a quarter of the ramp, which the mixer keeps in its gain for the
    // next block.
    EXPECT_FLOAT_EQ(short_block.mixer.gain, 0.25f);
}

TEST(VocoderVoiceMixer, TwoMixersOnOneRowSumAndFmModeTakesInputOneAlone) {
    MixerRig rig;
    // Starting at the target gain skips the ramp; otherwise frame 10 would be scaled by 11/16.
    rig.mixer.gain = 1.0f;
    rig.mixer.SetBalance(0.25f);
    rig.mixer.SetNoiseLevel(0.5f);
    std::fill(rig.noise.begin(), rig.noise.end(), 2.0f);
    VocoderVoiceMixer second(&rig.e);
    // Noise and oscillator 2 stay unconnected on this mixer, which must still deliver its
    // oscillator 1.
    second.SetInput(1, rig.one.data());
    second.SetControlInput(0, rig.gain.data());
    second.SetOutput(0, rig.out.data());
    second.gain = 1.0f;
    rig.mixer.Process();
    second.Process();
    // 2 x 0.5 + 1 x 0.75 + 3 x 0.25, plus the second mixer's oscillator 1.
    EXPECT_NEAR(rig.out[10], 2.5f + 1.0f, 1e-6f);
    std::fill(rig.out.begin(), rig.out.end(), 0.0f);
    rig.mixer.SetFmMode(true);
    rig.mixer.Process();
    EXPECT_NEAR(rig.out[10], 1.0f + 1.0f, 1e-6f); // noise and input 1; input 2 and the balance ignored
    rig.mixer.SetOutput(0, nullptr);
    rig.mixer.Process(); // unconnected: nothing happens
}

// Mode 1 starts the note; mode 2 during the release only moves the glide target, so the envelope
// goes on falling from where it was.
TEST(VocoderSubVoice, LegatoInTheReleaseMovesThePitchWithoutARestart) {
    NoteRig rig;
    rig.note.VocoderSubVoiceNoteOn(45.0f, 1.0f, 1);
    // 40 blocks of 64 frames are about 58 ms, well past the 5 ms attack. The 20 blocks after the
    // note-off are about 29 ms, a small part of the 300 ms release, so the note is still sounding
    // at the legato call.
    for (int b = 0; b < 40; ++b)
        rig.Render();
    EXPECT_NEAR(rig.rows.Control(kVocoderRowPitch)[0], 45.0f, 1e-4f);
    const float sustained = rig.note.envelope.level;
    EXPECT_NEAR(sustained, 1.0f, 0.05f);
    rig.note.VocoderSubVoiceNoteOff();
    for (int b = 0; b < 20; ++b)
        rig.Render();
    const float releasing = rig.note.envelope.level;
    EXPECT_LT(releasing, sustained);
    rig.note.VocoderSubVoiceNoteOn(57.0f, 1.0f, 2);
    for (int b = 0; b < 20; ++b)
        rig.Render();
    EXPECT_EQ(rig.note.envelope.stage, AdsrEnvelope::kRelease);
    EXPECT_LT(rig.note.envelope.level, releasing); // still fading
    const float pitch = rig.rows.Control(kVocoderRowPitch)[0];
    // Some 29 ms of the 50 ms glide have passed, so the pitch has left 45 clearly behind without
    // having to be at 57 yet.
    EXPECT_GT(pitch, 50.0f); // gliding towards 57
    EXPECT_TRUE(rig.note.VocoderSubVoiceIsSounding());
    // Other modes do nothing.
    rig.note.VocoderSubVoiceNoteOn(30.0f, 1.0f, 3);
    EXPECT_EQ(rig.note.glide.target, 57.0f);
}

TEST(VocoderSubVoice, AWaveIndexAtOrAboveTheCountIsIgnored) {
    NoteRig rig;
    rig.note.VocoderSubVoiceSetWaveSet(nullptr, 0); // the five common waves
    rig.note.VocoderSubVoiceSetWave(1, 3);
    rig.note.VocoderSubVoiceSetWave(2, 4);
    // With five waves the valid indexes are 0 to 4. 5 is the first one refused, and -1 shows that
    // the lower end is checked too.
    for (int w : {5, 6, -1}) {
        rig.note.VocoderSubVoiceSetWave(1, w);
        rig.note.VocoderSubVoiceSetWave(2, w);
    }
    EXPECT_EQ(rig.note.oscillator1.waveformIndex, 3);
    EXPECT_EQ(rig.note.oscillator2.waveformIndex, 4);
}

TEST(VocoderSubVoice, FmModeWritesTheFirstRowFromTheFmSine) {
    NoteRig rig;
    rig.note.VocoderSubVoiceSetWaveSet(nullptr, 0);
    rig.note.VocoderSubVoiceSetFmMode(1.0f);
    rig.note.VocoderSubVoiceNoteOn(60.0f, 1.0f, 1);
    rig.Render();
    EXPECT_TRUE(rig.note.mixer.fmMode);
    // The phase has moved after one block, so the FM sine really ran in place of oscillator 1.
    EXPECT_NE(rig.note.fm.phase, 0.0f);
    EXPECT_EQ(rig.note.oscillator1.active, 0);
    double row0 = 0.0, mix = 0.0;
    for (int32_t i = 0; i < kBlock; ++i) {
        // Magnitudes are summed because the positive and negative halves of a sine would cancel.
        row0 += std::fabs(rig.rows.Audio(kVocoderRowOscillator1)[i]);
        mix += std::fabs(rig.rows.Audio(kVocoderRowMix)[i]);
    }
    EXPECT_GT(row0, 1.0);
    EXPECT_GT(mix, 0.0);
    rig.note.VocoderSubVoiceSetFmMode(0.5f); // anything but exactly 1 returns to oscillator 1
    EXPECT_EQ(rig.note.fm.active, 0);
    EXPECT_NE(rig.note.oscillator1.active, 0);
}
