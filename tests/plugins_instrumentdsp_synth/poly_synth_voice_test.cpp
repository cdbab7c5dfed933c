// The poly-synth voice in a small rig that plays the bank's part: planes for four lanes, the pitch
// planes copied from the gliding note, constant levels, cutoffs and overall level. Pitch by the
// spectrum, wave selection, note modes, fades, pressure, lanes against one-voice renders.
#include "plugins/instrumentdsp/polysynth/poly_synth_voice.h"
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

// The voices keep pointers to the engine description and into the two plane vectors. The rig must
// therefore stay where it was built, and the vectors must not be resized once the voices are
// connected.
struct VoiceRig {
    int32_t lanes;
    DspAlgorithm e;
    std::vector<float> control, audio;
    std::vector<std::unique_ptr<PolySynthVoice>> voices;

    VoiceRig(int32_t voice_count, int32_t lane_count, int32_t frames = 64)
        : lanes(lane_count), e(MakeEngine(kRate, frames, 16, 512)) {
        // Room for four lanes is reserved even when the rig runs with one, so both layouts fit the
        // same storage.
        control.assign(size_t(PolySynthControlPlaneFloats(e, 4)) * kPolySynthControlPlanes, 0.0f);
        audio.assign(size_t(PolySynthAudioPlaneFloats(e, 4)) * kPolySynthAudioPlanes, 0.0f);
        for (int32_t i = 0; i < voice_count; ++i) {
            auto v = std::make_unique<PolySynthVoice>(&e);
            v->ConnectPlanes(control.data(), audio.data(), lanes);
            // Oscillators 1, 2 and 3 read their pitch from planes 15, 16 and 17, which are the
            // planes PitchPlanes fills.
            for (int32_t k = 1; k <= 3; ++k)
                v->SetOscillatorIncrements(k, v->ControlPlane(14 + k));
            v->SetOscillatorWave(1, 2.0f);
            v->SetOscillatorWave(2, -1.0f);
            v->SetOscillatorWave(3, -1.0f);
            v->SetFilterBypass(1.0f);
            v->SetVectorMode(false, false);
            v->SetEnvelopeSustainLevel(3, 1.0f);
            v->SetEnvelopeVelocityLevel(3, 0.0f);
            voices.push_back(std::move(v));
        }
    }
    PolySynthVoice& V(int i = 0) { return *voices[size_t(i)]; }
    float* P(int32_t k) { return V().ControlPlane(k); }
    float* A(int32_t k) { return V().AudioPlane(k); }
    int32_t ControlFloats() const { return PolySynthControlPlaneFloats(e, lanes); }

    // What the bank writes before the stages: constant bases, then the pitch planes from plane 28.
    void Bases() {
        // The count covers all lanes of a plane, so with four lanes the values for every voice of
        // the group are written at once.
        const int32_t n = ControlFloats();
        for (int32_t k : {38, 39, 40})
            std::fill(P(k), P(k) + n, 1.0f);
        std::fill(P(41), P(41) + n, 0.25f); // overall level x 4 = 1
        std::fill(P(12), P(12) + n, 0.5f), std::fill(P(32), P(32) + n, 0.5f);
    }
    void PitchPlanes() {
        // Plane 28 holds the note after gliding, which the control stage writes. The copy is
        // therefore valid only after that stage and must be done before the oscillators run.
        const int32_t n = ControlFloats();
        for (int32_t k : {15, 16, 17})
            std::copy(P(28), P(28) + n, P(k));
    }
    // One block of voice group [first, first + count): both outputs cleared, the four stages.
    void Block(int32_t first, int32_t count, bool pad_with_idle = true) {
        const size_t a = size_t(PolySynthAudioPlaneFloats(e, lanes));
        // Starting from zero means that what a test reads from planes 5 and 6 comes from this
        // block alone.
        std::fill(A(5), A(5) + a, 0.0f), std::fill(A(6), A(6) + a, 0.0f);
        Bases();
        if (lanes == 1) {
            PolySynthVoice& v = V(first);
            v.ProcessControls();
            v.ProcessLfo();
            PitchPlanes();
            v.ProcessOscillators();
            v.ProcessFilterSection();
        } else {
            // Starts as four null pointers. With 4 voices and a count of 2, padding fills the
            // group with voices 0 to 3, while no padding leaves the last two entries null. The
            // count still tells the stages how many lanes are really playing.
            PolySynthVoice* group[4] = {};
            for (int32_t i = 0; i < 4; ++i)
                if (i < count || (pad_with_idle && first + i < int32_t(voices.size())))
                    group[i] = &V(first + i);
            // The first voice is the one called for the whole group, so group[0] must never be
            // null.
            group[0]->ProcessControlsLanes(4, count, group);
            group[0]->ProcessLfoLanes(4, count, group);
            PitchPlanes();
            group[0]->ProcessOscillatorsLanes(4, count, group);
            group[0]->ProcessFilterSectionLanes(4, count, group);
        }
    }
    // `frames` of one plane of voice 0 (lane 0) from one-voice blocks.
    std::vector<float> Render(int32_t plane, int32_t frames) {
        // Renders whole blocks and cuts off the excess: 300 frames take five blocks of 64, and the
        // last 20 frames are lost. The next call goes on after frame 320. The samples are copied
        // as one contiguous run, so this is for rigs with a single lane.
        std::vector<float> y;
        while (int32_t(y.size()) < frames) {
            Block(0, 1);
            y.insert(y.end(), A(plane), A(plane) + e.pieceFrames);
        }
        y.resize(size_t(frames));
        return y;
    }
};

double PitchOf(const std::vector<float>& y, double expected) {
    // The window reaches about 3.9 semitones to either side, so an octave error cannot be mistaken
    // for the right pitch.
    return RefinedPeakFrequency(y, kRate, expected * 0.8, expected * 1.25);
}

} // namespace

TEST(PolySynthVoice, OscillatorOnePitchFollowsNoteSemitonesDetuneAndBeat) {
    struct Case {
        float semitones, cents, beat, expected;
    } cases[] = {{0, 0, 0, 220.0f}, {7, 10, 0, 331.54f}, {0, 0, 2, 222.0f}};
    // Detune scales the frequency and beat adds to it: 7 semitones and 10 cents turn 220 Hz into
    // 331.54 Hz, while a beat of 2 gives 220 + 2 = 222 Hz.
    for (const Case& c : cases) {
        VoiceRig rig(1, 1);
        rig.V().SetOscillatorSemitones(1, c.semitones);
        rig.V().SetOscillatorDetune(1, c.cents);
        rig.V().SetOscillatorBeat(1, c.beat);
        rig.V().NoteOn(57.0f, 1.0f, 0, 0.0f, 0.0f);
        // Plane 2 is the signal of the oscillator itself and plane 5 the output after the filter
        // section, so the pitch is checked on both ends of the chain.
        const auto osc = rig.Render(2, 32768);
        EXPECT_NEAR(Cents(PitchOf(osc, c.expected), c.expected), 0.0, 2.0) << c.semitones << " " << c.beat;
        const auto out = rig.Render(5, 16384);
        EXPECT_GT(Rms(out), 0.05);
        EXPECT_NEAR(Cents(PitchOf(out, c.expected), c.expected), 0.0, 2.0);
    }
}

TEST(PolySynthVoice, KeyScalerMapsTheGlidedPitch) {
    // The scaler is zero at note 60 and symmetrical around it: 60 semitones up give about 1.0034,
    // and 60 down give the same with a minus sign.
    for (auto [pitch, key] : {std::pair{60.0f, 0.0f}, {120.0f, 1.0034284f}, {0.0f, -1.0034284f}}) {
        VoiceRig rig(1, 1);
        rig.V().NoteOn(pitch, 0.5f, 0, 0.0f, 0.0f);
        rig.Block(0, 1);
        // The very first note shows its full pitch after one block, so there is nothing to glide
        // from yet.
        EXPECT_NEAR(rig.P(28)[0], pitch, 1e-4);
        EXPECT_NEAR(rig.P(29)[0], key, 1e-5);
        EXPECT_NEAR(rig.P(30)[0], 0.5f, 1e-6);
    }
}

TEST(PolySynthVoice, WaveSelectionSwitchesGeneratorsAndTheSyncOutput) {
    VoiceRig rig(1, 1);
    PolySynthVoice& v = rig.V();
    v.NoteOn(57.0f, 1.0f, 0, 0.0f, 0.0f);
    // Moves the phase away from its starting value, otherwise the comparison after the switch
    // could pass without any phase being carried over.
    rig.Render(2, 300);
    // Saw to FM and back: the phase carries over, FM intensity from the wave number.
    const float saw_phase = v.osc1BandLimited->GetPhase();
    v.SetOscillatorWave(1, 5.0f);
    EXPECT_FALSE(v.osc1BandLimited->active);
    EXPECT_TRUE(v.osc1Fm->active);
    EXPECT_FLOAT_EQ(v.osc1Fm->PhaseModOscillatorGetPhase(), saw_phase);
    EXPECT_FLOAT_EQ(v.osc1Fm->depthOffset, 0.0f);
    v.SetOscillatorWave(1, 55.0f);
    // From wave 5 on the number sets the FM depth: (55 - 5) / 100 = 0.5, while wave 5 itself gives
    // 0.
    EXPECT_NEAR(v.osc1Fm->depthOffset, 0.5f, 1e-6);
    rig.Render(2, 300);
    const float fm_phase = v.osc1Fm->PhaseModOscillatorGetPhase();
    v.SetOscillatorWave(1, 2.0f);
    EXPECT_NEAR(v.osc1BandLimited->GetPhase(), fm_phase, 1e-6);

    // Oscillator 2: ring modulation only at wave 1; pulse widths from the wave number.
    v.SetOscillatorWave(2, 1.0f);
    EXPECT_EQ(v.filterSection->ringFactor, 1.0f);
    EXPECT_FLOAT_EQ(v.osc2BandLimited->pulseWidth, 0.5f);
    v.SetOscillatorWave(2, 26.0f);
    EXPECT_EQ(v.filterSection->ringFactor, 0.0f);
    // Wave 26 gives 0.6 and wave 104 gives 0.99, so 78 steps widen the pulse by 0.39, or 0.005 a
    // step.
    EXPECT_NEAR(v.osc2BandLimited->pulseWidth, 0.6f, 1e-6);
    v.SetOscillatorWave(2, 104.0f);
    EXPECT_NEAR(v.osc2BandLimited->pulseWidth, 0.99f, 1e-6);
    v.SetOscillatorWave(2, 500.0f); // past the table: the last row's formula
    EXPECT_TRUE(v.osc2BandLimited->active);

    // A synced waveform on oscillator 3 makes the sync master write the sync plane.
    v.SetOscillatorWave(2, -1.0f);
    v.SetOscillatorWave(3, 2.0f);
    // The sync plane is written only while an oscillator needs it; with no synced wave selected
    // the output pointer is null.
    EXPECT_EQ(v.syncMaster->syncOutput, v.syncPlane);
    v.SetOscillatorWave(3, 0.0f);
    EXPECT_EQ(v.syncMaster->syncOutput, nullptr);
    EXPECT_TRUE(v.osc3Wavetable->active);
    v.SetOscillatorWave(3, 1.0f);
    EXPECT_TRUE(v.osc3Noise->active);
    EXPECT_FALSE(v.osc3Wavetable->active);

    // -1 silences oscillator 1 while the sync master still runs.
    v.SetOscillatorWave(3, -1.0f);
    v.SetOscillatorWave(1, -1.0f);
    EXPECT_FALSE(v.osc1BandLimited->active || v.osc1Fm->active || v.osc1Wavetable->active);
    EXPECT_LT(Rms(rig.Render(5, 2048)), 1e-4);
    // Plane 1 carries the sync master, which has to go on at full level although the audible
    // output is silent.
    EXPECT_GT(Rms(rig.Render(1, 2048)), 0.5);
}

TEST(PolySynthVoice, NoteModesRetriggerOrGlide) {
    VoiceRig rig(1, 1);
    PolySynthVoice& v = rig.V();
    // A long glide compared with a 64-frame block of about 1.5 ms, so a gliding pitch is caught
    // well before it arrives.
    v.SetGlideTime(200.0f);
    v.NoteOn(60.0f, 1.0f, 0, 0.25f, 0.5f);
    rig.Render(2, 4096);
    const float phase = v.osc1BandLimited->GetPhase();
    const int32_t stage = v.env3->stage;
    // Legato: pitch glides, envelopes and oscillators continue.
    v.NoteOn(72.0f, 1.0f, 2, 0.0f, 0.0f);
    // Read right after NoteOn and before the next block, so any restart would show as a changed
    // stage or phase.
    EXPECT_EQ(v.env3->stage, stage);
    EXPECT_FLOAT_EQ(v.osc1BandLimited->GetPhase(), phase);
    rig.Block(0, 1);
    EXPECT_GT(rig.P(28)[0], 60.0f);
    EXPECT_LT(rig.P(28)[0], 72.0f);
    // Mode 1 jumps the pitch; mode 0 glides.
    v.NoteOn(48.0f, 1.0f, 1, 0.0f, 0.0f);
    rig.Block(0, 1);
    EXPECT_NEAR(rig.P(28)[0], 48.0f, 1e-4);
    v.NoteOn(60.0f, 1.0f, 0, 0.0f, 0.0f);
    rig.Block(0, 1);
    // The glide starts from 48, where mode 1 had just put the pitch, and after one block it is
    // still far from 60.
    EXPECT_LT(rig.P(28)[0], 59.0f);
    // Unknown modes do nothing.
    v.NoteOn(90.0f, 1.0f, 3, 0.0f, 0.0f);
    // The target is still that of the previous note, so the call with mode 3 did not even change
    // the pitch.
    EXPECT_NEAR(v.pitchSmoother->target, 60.0f, 1e-6);
}

TEST(PolySynthVoice, FiltersResetInModeZeroAndKeepStateInModeOne) {
    VoiceRig rig(1, 1);
    PolySynthVoice& v = rig.V();
    v.SetFilterBypass(0.0f);
    v.SetFilterStructure(0.0f);
    v.SetFilterBlend(0.0f);
    v.NoteOn(45.0f, 1.0f, 0, 0.0f, 0.0f);
    rig.Render(5, 2048);
    // If the state were 0 already, the later checks for keeping and clearing it would prove
    // nothing, so the test stops here in that case.
    ASSERT_NE(v.filter1->lowState, 0.0f);
    const float kept = v.filter1->lowState;
    v.NoteOn(45.0f, 1.0f, 1, 0.0f, 0.0f);
    // No block is rendered between the note and the check, so the value shows only what NoteOn
    // itself did.
    EXPECT_EQ(v.filter1->lowState, kept);
    v.NoteOn(45.0f, 1.0f, 0, 0.0f, 0.0f);
    EXPECT_EQ(v.filter1->lowState, 0.0f);
}

TEST(PolySynthVoice, FadeOutEndsTheVoiceOverItsPeriods) {
    struct Case {
        int32_t n, periods;
    } cases[] = {{1, 1}, {2, 2}, {3, 2}, {5, 4}};
    for (const Case& c : cases) {
        // With 16 frames a block is one control period, so counting blocks counts the periods of
        // the fade.
        VoiceRig rig(1, 1, 16);
        PolySynthVoice& v = rig.V();
        v.NoteOn(57.0f, 1.0f, 0, 0.0f, 0.0f);
        rig.Render(5, 2048);
        ASSERT_TRUE(v.IsSounding());
        EXPECT_EQ(v.FadeOut(c.n), 1);
        int32_t periods = 0;
        // Plane 25 is followed until it has practically reached 0. That takes one period for 1,
        // two for both 2 and 3, and four for 5.
        for (; periods < 20 && rig.P(25)[0] > 1e-7f; ++periods)
            rig.Block(0, 1);
        EXPECT_EQ(periods, c.periods) << c.n;
        // The level is at zero now, but the voice gives up its sounding state only in the
        // following block.
        rig.Block(0, 1);
        EXPECT_FALSE(v.IsSounding());
        EXPECT_EQ(v.FadeOut(c.n), 1); // idle: nothing changes
        EXPECT_FALSE(v.IsSounding());
    }
}

TEST(PolySynthVoice, PressureJumpsOnASilentVoiceAndGlidesOnASoundingOne) {
    VoiceRig rig(1, 1);
    PolySynthVoice& v = rig.V();
    // At 100 ms one block covers only a small part of the way, so a value of 1 after a single
    // block can only come from a jump.
    v.pressureSmoother->SmootherSetTime(100.0f);
    v.SetPressure(0.0f);
    v.SetPressure(1.0f);
    rig.Block(0, 1);
    EXPECT_NEAR(rig.P(4)[0], 1.0f, 1e-6);
    v.NoteOn(57.0f, 1.0f, 0, 0.0f, 0.0f);
    rig.Block(0, 1);
    EXPECT_NEAR(rig.P(4)[0], 0.0f, 1e-6); // a new note starts without pressure
    v.SetPressure(1.0f);
    rig.Block(0, 1);
    EXPECT_GT(rig.P(4)[0], 0.0f);
    EXPECT_LT(rig.P(4)[0], 0.5f);
}

TEST(PolySynthVoice, FourLanesEqualOneVoiceRenders) {
    const float notes[4] = {45.0f, 52.0f, 57.0f, 64.0f};
    std::vector<float> single[4];
    {
        // The inner scope ends the generic path selection before the lane renders choose another
        // one.
        ScopedPath scoped(kDspPathGeneric);
        for (int i = 0; i < 4; ++i) {
            // Each reference note is rendered in a rig of its own, so no other voice can influence
            // it.
            VoiceRig rig(1, 1);
            rig.V().SetOscillatorWave(2, 5.0f);
            rig.V().NoteOn(notes[i], 0.8f, 0, 0.0f, 0.0f);
            single[i] = rig.Render(5, 2048);
        }
    }
    // Short groups: padded with idle voices, as the bank does, or with nothing.
    for (auto [count, pad] : {std::pair{4, true}, {2, true}, {2, false}}) {
        ScopedPath scoped(kDspPathPentium3);
        VoiceRig rig(4, 4);
        for (int i = 0; i < count; ++i) {
            rig.V(i).SetOscillatorWave(2, 5.0f);
            rig.V(i).NoteOn(notes[i], 0.8f, 0, 0.0f, 0.0f);
        }
        std::vector<float> lanes[4];
        while (lanes[0].size() < 2048) {
            rig.Block(0, count, pad);
            // Lanes are interleaved within a plane: frame j of lane i is at 4 * j + i, so frame 3
            // of lane 2 is element 14. Only the playing lanes are collected.
            for (int i = 0; i < count; ++i)
                for (int32_t j = 0; j < rig.e.pieceFrames; ++j)
                    lanes[i].push_back(rig.A(5)[4 * j + i]);
        }
        for (int i = 0; i < count; ++i) {
            double worst = 0.0;
            // 2048 frames are exactly 32 blocks, so the lane buffers end at the same length as the
            // references and the index stays in range.
            for (size_t j = 0; j < single[i].size(); ++j)
                worst = std::max(worst, double(std::fabs(lanes[i][j] - single[i][j])));
            EXPECT_LT(worst, 1e-4) << "lane " << i << " of " << count;
        }
    }
}

TEST(PolySynthVoice, WildSettingsGiveFiniteOutputAndNoAllocation) {
    VoiceRig rig(1, 1);
    PolySynthVoice& v = rig.V();
    v.SetFilterBypass(0.0f);
    std::vector<float> y;
    // 96 blocks of 64 frames are 6144 samples, so the reserved 8192 are enough and the vector does
    // not allocate while the counter runs.
    y.reserve(8192);
    mizar::test::StartCountingAllocations();
    // Combines waves below, above and outside the number range, including NaN, with oscillator
    // numbers 0 and 4, which lie just beyond the valid 1 to 3. The last two waves are ordinary
    // ones, so the voice still has something to play.
    for (float w : {-7.0f, 1e30f, std::nanf(""), 104.0f, 3.0f})
        for (int32_t k = 0; k <= 4; ++k)
            v.SetOscillatorWave(k, w);
    v.SetOscillatorSemitones(1, 1e6f);
    v.SetOscillatorBeat(2, -1e9f);
    v.SetOscillatorDigiWave(1, 1000);
    v.SetNoteRandomOn(7, true);
    v.ConnectOscillatorModulation(9, nullptr);
    v.NoteOn(57.0f, 1.0f, 0, 0.0f, 0.0f);
    v.NoteOn(300.0f, 1.0f, 2, 0.0f, 0.0f);
    for (int b = 0; b < 96; ++b) {
        // The note is held for 64 blocks and released for the remaining 32, so both phases run
        // with these settings.
        if (b == 64) v.NoteOff();
        rig.Block(0, 1);
        y.insert(y.end(), rig.A(5), rig.A(5) + rig.e.pieceFrames);
    }
    EXPECT_EQ(mizar::test::StopCountingAllocations(), 0);
    for (float s : y)
        ASSERT_TRUE(std::isfinite(s));
}

TEST(PolySynthVoice, BandLimitedWavesOfOscillatorOne) {
    // Wave 2, a saw at 1244.5 Hz: below 10 kHz far less energy folded back than in a naive saw.
    VoiceRig rig(1, 1);
    rig.V().SetOscillatorWave(1, 2.0f);
    rig.V().NoteOn(87.0f, 1.0f, 0, 0.0f, 0.0f);
    // Discards the onset so that the attack does not spread energy between the harmonics.
    rig.Render(2, 1024);
    const auto saw = rig.Render(2, 32768);
    const double f0 = 440.0 * std::pow(2.0, 18.0 / 12.0);
    std::vector<float> naive(saw.size());
    for (size_t j = 0; j < naive.size(); ++j) {
        // The phase is computed from the sample index each time instead of being summed up, so no
        // rounding error builds up over 32768 samples.
        const double p = std::fmod(double(j) * f0 / kRate, 1.0);
        naive[j] = float(2.0 * p - 1.0);
    }
    EXPECT_LT(AliasFraction(PowerSpectrum(saw), kRate, f0, 10000.0),
              0.01 * AliasFraction(PowerSpectrum(naive), kRate, f0, 10000.0));

    // Wave 4, a pulse of a third: harmonics 3, 6 and 9 vanish.
    VoiceRig third(1, 1);
    third.V().SetOscillatorWave(1, 4.0f);
    third.V().NoteOn(57.0f, 1.0f, 0, 0.0f, 0.0f);
    third.Render(2, 1024);
    // Harmonic h of a pulse with width 1/3 is proportional to sin(pi h / 3) / h, which is zero for
    // each multiple of 3.
    const auto pulse = third.Render(2, 32768);
    const auto p = PowerSpectrum(pulse);
    const double fundamental = BandEnergy(p, kRate, 210.0, 230.0);
    for (int h : {3, 6, 9})
        EXPECT_LT(10.0 * std::log10(BandEnergy(p, kRate, 220.0 * h - 10.0, 220.0 * h + 10.0) / fundamental),
                  -40.0)
            << h;
    // Harmonic 2 has half the amplitude of the fundamental and thus a quarter of its energy,
    // comfortably above 0.1. This excludes a plain sine, which would also lack harmonics 3, 6 and
    // 9.
    EXPECT_GT(BandEnergy(p, kRate, 430.0, 450.0), 0.1 * fundamental); // harmonic 2 stays
}
