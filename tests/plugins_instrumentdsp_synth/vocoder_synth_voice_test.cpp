// The vocoder's 16-note carrier synth on an engine of its own: notes into output 0, the shared
// blocks running without notes, the LFO free and synchronised to a fixed-tempo host, the cutoff
// glide, and the spectra of two tabled waves.
#include "plugins/framework/builtin_plugin.h"
#include "plugins/framework/host.h"
#include "plugins/framework/instrument_engine.h"
#include "plugins/instrumentdsp/vocoder/synth_voice.h"
#include "synth_render.h"
#include "testsupport/alloc_counter.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace mizar::plugins;
using namespace mizar::plugins::synthtest;

namespace {

// At this rate a block of 128 samples lasts about 2.9 ms, and one second holds 344 whole blocks;
// the tests below count time in such blocks.
constexpr float kRate = 44100.0f;
constexpr int32_t kBlock = 128;

// An engine with no kernel around it. Sample rate, control period and a piece of 128 samples are
// fixed in the constructor, so EnginePrepare has nothing to set up and returns 0. The piece is
// shorter than the rig's 512-sample buffers.
struct TestEngine : InstrumentEngine {
    TestEngine() : InstrumentEngine(512) {
        DspAlgorithmSetSampleRate(*this, kRate);
        DspAlgorithmSetControlPeriod(*this, kEngineControlPeriod);
        pieceFrames = kBlock;
    }
    int32_t EnginePrepare(int32_t, int32_t, float) override { return 0; }
    void EngineSetParameter(int32_t, float) noexcept override {}
};

// Answers each time query with the same info, whatever the arguments. The tempo test hands this
// very struct to its reference TempoSync, so both sides compute from one source.
struct FixedTempoHost : PluginHostCallback {
    HostTimeInfo info;
    void ParameterNotice(int32_t, int32_t) override {}
    HostTimeInfo HostGetTimeInfo(int32_t, int32_t) override { return info; }
};

// Only the host link of a plug-in is read here.
struct BarePlugin : BuiltinPlugin {
    void Process(int) override {}
    int BuildParametersAndKernel() override { return 0; }
};

// Links plug-in to host and engine to plug-in before the voice is built on the engine, so the
// chain to the tempo is complete from the voice's first call.
struct VoiceRig {
    VoiceRig() {
        // Thousandths of a beat per minute: 90 BPM.
        host.info.tempo_milli_bpm = 90000;
        plugin.host = &host;
        engine.owner = &plugin;
        voice = std::make_unique<VocoderSynthVoice>(&engine);
        voice->PrepareVoices();
        voice->ResetVoices();
        voice->VocoderSynthVoiceSetAttackLow(0.0f);
        voice->VocoderSynthVoiceSetAttackHigh(0.0f);
        voice->VocoderSynthVoiceSetReleaseTime(50.0f);
        voice->VocoderSynthVoiceSetNoiseFilter(3000.0f);
        voice->VocoderSynthVoiceSetResonance(0.707f);
    }
    // Renders `blocks` blocks; answers output 0 of all of them.
    std::vector<float> Render(int32_t blocks) {
        std::vector<float> y;
        for (int32_t b = 0; b < blocks; ++b) {
            voice->RenderVoices(2, outputs);
            // The rig moves the engine's clock itself, one block per render.
            engine.piecePosition += kBlock;
            y.insert(y.end(), left.begin(), left.begin() + kBlock);
        }
        return y;
    }
    // Members are destroyed in reverse order, so the voice goes before the engine whose pointer it
    // was given. left and right must come before outputs, which takes their data pointers. Their
    // fill of 7 marks samples no render has written.
    FixedTempoHost host;
    BarePlugin plugin;
    TestEngine engine;
    std::unique_ptr<VocoderSynthVoice> voice;
    std::vector<float> left = std::vector<float>(512, 7.0f), right = std::vector<float>(512, 7.0f);
    float* outputs[2] = {left.data(), right.data()};
};

double Peak(const std::vector<float>& y) {
    double m = 0.0;
    for (float v : y)
        m = std::max(m, double(std::fabs(v)));
    return m;
}

// Sums the power within 15 Hz either side of f, so a peak spread over neighbouring bins is counted
// whole. A band with no energy gives minus infinity.
double HarmonicDb(const std::vector<double>& p, double f) {
    return 10.0 * std::log10(BandEnergy(p, kRate, f - 15.0, f + 15.0));
}

} // namespace

TEST(VocoderSynthVoice, SixteenNotesRenderIntoOutputZeroOnly) {
    VoiceRig rig;
    rig.voice->VocoderSynthVoiceSetCutoff(1.0f);
    for (int32_t i = 0; i < kVocoderNotes; ++i)
        rig.voice->StartVoice(i, 40.0f + float(i), 0.8f, 1);
    // 20 blocks are 2560 samples, about 58 ms.
    const std::vector<float> y = rig.Render(20);
    EXPECT_EQ(rig.voice->SoundingCount(), kVocoderNotes);
    for (int32_t i = 0; i < kVocoderNotes; ++i)
        EXPECT_GT(rig.voice->notes[i]->mixer.gain, 0.5f) << i;
    EXPECT_GT(Peak(y), 0.1);
    for (float v : y)
        ASSERT_TRUE(std::isfinite(v));
    // Still the fill value: RenderVoices was handed two outputs but left the second alone.
    EXPECT_EQ(rig.right[0], 7.0f);
    // Released, the notes fade and their voice indexes fall idle.
    for (int32_t i = 0; i < kVocoderNotes; ++i)
        rig.voice->ReleaseVoice(i, 0.0f);
    // 400 blocks are about 1.16 s, time for the releases to run out and SoundingCount to fall to
    // 0.
    rig.Render(400);
    EXPECT_EQ(rig.voice->SoundingCount(), 0);
    EXPECT_EQ(rig.voice->voiceBusy[3], 0);
}

TEST(VocoderSynthVoice, WithoutANoteTheOutputIsSilentButTheSharedBlocksRun) {
    VoiceRig rig;
    rig.Render(1);
    rig.voice->VocoderSynthVoiceSetCutoff(0.5f);
    rig.voice->VocoderSynthVoiceSetLfoRate(5.0f);
    // Taken after the first block, so the differences below come from the ten blocks that follow.
    const float phase = rig.voice->lfo.phase;
    const uint32_t seed = rig.voice->noise.seed;
    const std::vector<float> y = rig.Render(10);
    // An exact zero also shows that the block is written, not skipped, since the buffer began at
    // 7.
    EXPECT_EQ(Peak(y), 0.0);
    EXPECT_GT(rig.voice->cutoff.current, 0.1f);
    EXPECT_NE(rig.voice->lfo.phase, phase);
    EXPECT_NE(rig.voice->noise.seed, seed);
}

TEST(VocoderSynthVoice, TheLfoFollowsTheHostsTempoOrRunsFree) {
    VoiceRig rig;
    const int32_t k = rig.engine.controlBlock;
    // A negative rate selects tempo sync, and its magnitude is the index of the note value: -8
    // matches TempoSyncSetRate(8, 0.5f) below.
    rig.voice->VocoderSynthVoiceSetLfoRate(-8.0f);
    rig.Render(2);
    EXPECT_EQ(rig.voice->lfoSynchronised, 1);
    TempoSync reference(nullptr);
    reference.TempoSyncSetSampleRate(kRate);
    reference.TempoSyncSetRate(8, 0.5f);
    reference.TempoSyncUpdateFrom(rig.host.info, kBlock);
    // Guards the two comparisons below, which would also hold if both steps were zero.
    EXPECT_GT(reference.TempoSyncPhaseStep(), 0.0f);
    EXPECT_FLOAT_EQ(rig.voice->tempoSync.TempoSyncPhaseStep(), reference.TempoSyncPhaseStep());
    // TempoSync steps per sample while the LFO steps once per control block, hence the factor k.
    // The free rate below is scaled the same way, from cycles per second.
    EXPECT_FLOAT_EQ(rig.voice->lfo.rate, reference.TempoSyncPhaseStep() * float(k));

    rig.voice->VocoderSynthVoiceSetLfoRate(2.0f);
    rig.Render(2);
    EXPECT_EQ(rig.voice->lfoSynchronised, 0);
    EXPECT_FLOAT_EQ(rig.voice->lfo.rate, 2.0f * float(k) / kRate);

    // Rates beyond the synchroniser's note values are held to them.
    struct Case {
        float rate;
        int32_t index;
    };
    // Magnitudes are held to 1..34: 0.5 goes up to 1, and 40 and 1e9 come down to 34. The setter
    // takes effect without a render, and rateA and rateB can be compared without giving the
    // reference a sample rate.
    for (const Case c : {Case{-0.5f, 1}, Case{-40.0f, 34}, Case{-1e9f, 34}}) {
        rig.voice->VocoderSynthVoiceSetLfoRate(c.rate);
        TempoSync expected(nullptr);
        expected.TempoSyncSetRate(c.index, 0.5f);
        EXPECT_EQ(rig.voice->tempoSync.rateA, expected.rateA) << c.rate;
        EXPECT_EQ(rig.voice->tempoSync.rateB, expected.rateB) << c.rate;
    }
}

TEST(VocoderSynthVoice, TheCutoffGlidesOverAHundredMilliseconds) {
    VoiceRig rig;
    rig.Render(1);
    rig.voice->VocoderSynthVoiceSetCutoff(0.5f);
    // Fetched once and read after each render, so the row has to stay at the same address.
    const float* row = rig.voice->rows.Control(kVocoderRowCutoff);
    // 2205 samples make 17 whole blocks, about 49 ms; the second render brings the total to 34
    // blocks, just under 100 ms.
    rig.Render(int32_t(0.05 * kRate) / kBlock);
    EXPECT_LT(row[0], 0.48f);
    rig.Render(int32_t(0.05 * kRate) / kBlock);
    EXPECT_GT(row[0], 0.44f); // within a tenth of the distance after 100 ms
    rig.Render(int32_t(0.4 * kRate) / kBlock);
    // The control value maps 0..1 to 20..20000 Hz on a logarithmic scale: 20 x 1000^0.5 = 632.46
    // Hz.
    EXPECT_NEAR(20.0 * std::pow(1000.0, double(row[0])), 632.46, 1.0);
}

TEST(VocoderSynthVoice, TheWaveSetIsBuiltByTheFirstVoiceAndFreedWithTheLast) {
    // The count is shared by the whole process, so this holds only while no other test leaves a
    // voice alive.
    EXPECT_EQ(VocoderSynthVoice::InstanceCount(), 0);
    EXPECT_EQ(VocoderSynthVoice::WaveSet(), nullptr);
    {
        VoiceRig a;
        const float* set = VocoderSynthVoice::WaveSet();
        ASSERT_NE(set, nullptr);
        {
            VoiceRig b;
            EXPECT_EQ(VocoderSynthVoice::InstanceCount(), 2);
            EXPECT_EQ(VocoderSynthVoice::WaveSet(), set);
            // The second voice's oscillators point at the same tables; they hold no copy.
            EXPECT_EQ(b.voice->notes[5]->oscillator1.tableSet, set);
            EXPECT_EQ(b.voice->notes[5]->oscillator1.waveformCount, kVocoderSpectra);
        }
        EXPECT_EQ(VocoderSynthVoice::WaveSet(), set);
    }
    EXPECT_EQ(VocoderSynthVoice::InstanceCount(), 0);
    EXPECT_EQ(VocoderSynthVoice::WaveSet(), nullptr);
}

TEST(VocoderSynthVoice, TheSpectrumTableKeepsItsTabledWaves) {
    const float* spectra = VocoderSpectrumTable();
    // Row = wave, 128 harmonics each, and column n - 1 holds harmonic n. Index 24 * 128 + 9 is
    // therefore the tenth harmonic of wave 24, its tabled level divided by 10.
    EXPECT_FLOAT_EQ(spectra[24 * 128 + 9], 0.5447f / 10.0f);
    EXPECT_FLOAT_EQ(spectra[12 * 128 + 2], 1.0828f / 3.0f);
    EXPECT_EQ(spectra[12 * 128 + 1], 0.0f);
    EXPECT_FLOAT_EQ(spectra[0], 0.5209f);
    EXPECT_FLOAT_EQ(spectra[1], 0.2403f);
    // Waves 50 to 139 are all zero.
    for (int32_t i = 50 * 128; i < 140 * 128; ++i)
        ASSERT_EQ(spectra[i], 0.0f);
}

TEST(VocoderSynthVoice, WavesTwentyFourAndTwelveAtNoteFortyFive) {
    for (int wave : {24, 12}) {
        VoiceRig rig;
        rig.voice->VocoderSynthVoiceSetCutoff(1.0f);
        rig.voice->VocoderSynthVoiceSetWave(1, float(wave));
        // Note 45 is two octaves below A at 440 Hz, thus 110 Hz, the base of the harmonics
        // measured below.
        rig.voice->StartVoice(0, 45.0f, 1.0f, 1);
        // 100 blocks, about 0.29 s, are dropped so that the cutoff glide and the note's start stay
        // out of the spectrum.
        rig.Render(100);
        const std::vector<float> y = rig.Render(int32_t(kRate) / kBlock);
        const auto p = PowerSpectrum(y);
        const float* a = VocoderSpectrumTable() + wave * 128;
        const double h1 = HarmonicDb(p, 110.0);
        for (int n = 2; n <= 9; ++n) {
            const double measured = HarmonicDb(p, 110.0 * n) - h1;
            // A zero level has no logarithm to compare with, so such a harmonic need only lie 40
            // dB below the first. Wave 12 has one at n = 2.
            if (a[n - 1] == 0.0f) {
                EXPECT_LT(measured, -40.0) << "wave " << wave << " harmonic " << n;
                continue;
            }
            // The table holds amplitudes, hence 20 x log10, against 10 x log10 for the measured
            // power; half the amplitude is -6.02 dB in both.
            EXPECT_NEAR(measured, 20.0 * std::log10(a[n - 1] / a[0]), 0.5)
                << "wave " << wave << " harmonic " << n;
        }
    }
}

TEST(VocoderSynthVoice, NotesSettersAndRenderNeverAllocate) {
    VoiceRig rig;
    // Construction and the first block lie before the count, so what they allocate is not
    // included.
    rig.Render(1);
    mizar::test::StartCountingAllocations();
    for (int b = 0; b < 40; ++b) {
        rig.voice->StartVoice(b % kVocoderNotes, 40.0f + float(b % 12), 0.7f, b % 3);
        // Reaches idle and started indexes alike: b = 4 releases 11, not yet started, and b = 9
        // releases 0, started at b = 0.
        if (b % 5 == 4) rig.voice->ReleaseVoice((b + 7) % kVocoderNotes, 0.0f);
        // Odd blocks give synchronised rates from -1 to -29, even ones free rates from 0 to 6, so
        // the LFO changes mode on each block.
        rig.voice->VocoderSynthVoiceSetLfoRate(b % 2 ? -float(b % 30) : float(b % 7));
        rig.voice->VocoderSynthVoiceSetFmMode(float(b % 2));
        rig.voice->VocoderSynthVoiceSetFmAmount(0.1f * float(b % 4));
        rig.voice->VocoderSynthVoiceSetCutoff(0.3f + 0.01f * float(b));
        rig.voice->VocoderSynthVoiceSetWave(2, float(b));
        rig.voice->SetBendSemitones(0.5f);
        rig.voice->SetModulation(0.3f);
        rig.voice->RenderVoices(1, rig.outputs);
        if (b == 20) rig.voice->ResetVoices();
    }
    EXPECT_EQ(mizar::test::StopCountingAllocations(), 0);
}
