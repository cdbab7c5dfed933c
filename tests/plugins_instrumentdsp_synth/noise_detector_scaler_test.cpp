// Coloured noise, the unvoiced-sound detector and the control scaler, each on an engine of its own.
#include "plugins/instrumentdsp/common/colored_noise_source.h"
#include "plugins/instrumentdsp/common/control_scaler.h"
#include "plugins/instrumentdsp/common/unvoiced_detector.h"
#include "synth_render.h"
#include "testsupport/testsupport.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace mizar::plugins;
using namespace mizar::plugins::synthtest;

namespace {

constexpr float kRate = 44100.0f;

// `frames` samples of a seeded source; colour null renders white noise.
std::vector<float> RenderNoise(const float* colour, int32_t frames, uint32_t seed = 99, float level = 1.0f,
                               float rate = kRate) {
    // Whole blocks of 256 frames are rendered and the surplus is cut off at the end. The generator
    // and the filter carry their state from block to block, so the result is one continuous
    // signal. Equal arguments give equal samples, which the exact comparisons below rely on.
    DspAlgorithm e = MakeEngine(rate, 256);
    ColoredNoiseSource noise(&e);
    std::vector<float> out(256);
    noise.SetOutput(0, out.data());
    noise.SetControlInput(0, colour);
    noise.SetSeed(seed);
    noise.ColoredNoiseSetLevel(level);
    std::vector<float> y;
    while (int32_t(y.size()) < frames) {
        noise.Process();
        y.insert(y.end(), out.begin(), out.end());
    }
    y.resize(size_t(frames));
    return y;
}

// One value is read per control period, so 64 values are more than the 16 periods of a 256-frame
// block need.
std::vector<float> Constant(float v) {
    return std::vector<float>(64, v);
}

} // namespace

TEST(ColoredNoiseSource, WithoutColourItIsWhiteWithinTheLevel) {
    const std::vector<float> y = RenderNoise(nullptr, 16384, 99, 0.25f);
    for (float v : y)
        ASSERT_LE(std::fabs(v), 0.25f);
    // Uniform noise between -L and L has an RMS of L / sqrt(3), here about 0.144. The two bands
    // compared next are each half of the spectrum, so white noise puts equal energy in both.
    EXPECT_NEAR(Rms(y), 0.25 / std::sqrt(3.0), 0.005);
    const auto p = PowerSpectrum(y);
    const double low = BandEnergy(p, kRate, 20.0, 11025.0), high = BandEnergy(p, kRate, 11025.0, 22030.0);
    EXPECT_NEAR(low / high, 1.0, 0.1);
    // The generator of the noise: seed x 1664525 + 1013904223, read as a signed fraction.
    const uint32_t first = 99u * 1664525u + 1013904223u;
    // The first sample comes after one step of the generator, not from the seed itself: 99 x
    // 1664525 + 1013904223 = 1178692198, which is 0.54887 of 2^31, and the level 0.25 makes it
    // about 0.1372.
    EXPECT_FLOAT_EQ(y[0], float(int32_t(first)) / 2147483648.0f * 0.25f);
}

TEST(ColoredNoiseSource, ColourZeroIsUnfilteredAndBeyondOneActsAsOne) {
    const std::vector<float> zero = Constant(0.0f);
    // Sample-for-sample equality, not a tolerance: colour 0 has to give exactly what a missing
    // colour input gives, and 3 or -3 has to be clamped to 1 or -1 before it reaches the filter.
    EXPECT_EQ(RenderNoise(zero.data(), 4096), RenderNoise(nullptr, 4096));
    for (float c : {1.0f, -1.0f}) {
        const std::vector<float> at = Constant(c), beyond = Constant(3.0f * c);
        EXPECT_EQ(RenderNoise(at.data(), 4096), RenderNoise(beyond.data(), 4096)) << c;
    }
}

TEST(ColoredNoiseSource, TheSpectrumTiltsWithTheColour) {
    mizar::test::TempDir dir;
    double previous = 0.0;
    for (float c : {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f}) {
        const std::vector<float> colour = Constant(c);
        const std::vector<float> y = RenderNoise(colour.data(), 32768);
        const auto p = PowerSpectrum(y);
        // The upper limit lies just above half the rate, so that the last bin of the spectrum is
        // counted too.
        const double all = BandEnergy(p, kRate, 0.0, 22051.0);
        const double centroid = Centroid(p, kRate);
        // The centroid must rise strictly from each colour to the next, so a flat stretch in the
        // mapping fails as well as a reversed one.
        EXPECT_GT(centroid, previous) << c;
        previous = centroid;
        if (c == 1.0f) {
            EXPECT_GT(BandEnergy(p, kRate, 11025.0, 22051.0) / all, 0.75); // the top octave
        }
        if (c == -1.0f) {
            EXPECT_GT(BandEnergy(p, kRate, 0.0, 500.0) / all, 0.9); // a rumble
        }
        EXPECT_TRUE(WriteFloatWave(dir.file("noise_" + std::to_string(int(c * 10)) + ".wav"), y, 44100));
    }
}

TEST(ColoredNoiseSource, TheCutoffStaysBelowHalfTheRate) {
    // Colour 1 asks for the highest cutoff, which a low rate such as 8000 Hz cannot carry unless
    // it is held below 4000 Hz. The bound of 4 on the samples catches a filter that grows, the RMS
    // limit one that falls silent.
    for (float rate : {22050.0f, 32000.0f, 44100.0f, 8000.0f}) {
        const NoiseColourCoefficients k = ColoredNoiseCoefficients(1.0f, rate);
        EXPECT_LT(std::fabs(k.a), 1.0f) << rate;
        const std::vector<float> colour = Constant(1.0f);
        const std::vector<float> y = RenderNoise(colour.data(), 8192, 3, 1.0f, rate);
        for (float v : y)
            ASSERT_LT(std::fabs(v), 4.0f) << rate;
        EXPECT_GT(Rms(y), 0.01) << rate;
    }
}

TEST(ColoredNoiseSource, FourLanesAgreeWithFourOneVoiceRenders) {
    for (bool coloured : {false, true}) {
        std::vector<float> results[2];
        // Both passes make the same four-lane call and differ in the selected path alone, so pass
        // 0 (Pentium III) is held against pass 1 (generic). Seeds, levels and colours differ
        // between the lanes, so swapped lanes would show, and ten blocks in a row also compare the
        // state carried over.
        for (int pass = 0; pass < 2; ++pass) {
            ScopedPath scoped(pass == 0 ? kDspPathPentium3 : kDspPathGeneric);
            DspAlgorithm e = MakeEngine(kRate, 100);
            std::vector<std::unique_ptr<ColoredNoiseSource>> n;
            std::vector<float> colour(4 * 8), out(4 * 100);
            for (size_t k = 0; k < colour.size(); ++k)
                colour[k] = -1.0f + 0.07f * float(k);
            for (int l = 0; l < 4; ++l) {
                n.push_back(std::make_unique<ColoredNoiseSource>(&e));
                n.back()->SetOutput(0, out.data());
                n.back()->SetControlInput(0, coloured ? colour.data() : nullptr);
                n.back()->SetSeed(uint32_t(1000 + l));
                n.back()->ColoredNoiseSetLevel(0.5f + 0.1f * float(l));
            }
            DspObject* group[4] = {n[0].get(), n[1].get(), n[2].get(), n[3].get()};
            for (int b = 0; b < 10; ++b) {
                n[0]->ProcessLanes(4, 4, group);
                results[pass].insert(results[pass].end(), out.begin(), out.end());
            }
        }
        for (size_t i = 0; i < results[0].size(); ++i)
            ASSERT_NEAR(results[0][i], results[1][i], 1e-6) << coloured << " at " << i;
    }
}

TEST(ColoredNoiseSource, SourcesBuiltTogetherSoundDifferent) {
    DspAlgorithm e = MakeEngine();
    ColoredNoiseSource a(&e), b(&e);
    // No seed is set here: the constructor has to vary it, or voices built together would play
    // identical noise.
    EXPECT_NE(a.seed, b.seed);
}

namespace {

// A detector at 44.1 kHz on a voice and a stereo carrier of its own.
struct DetectorRig {
    DspAlgorithm e;
    VocoderUnvoicedDetector det;
    std::vector<float> voice, left, right, out2, out3;
    explicit DetectorRig(int32_t mode, float rate = kRate)
        : e(MakeEngine(rate, 512)), det(&e), voice(512), left(512), right(512), out2(512, 5.0f),
          out3(512, 6.0f) {
        det.SetInput(0, voice.data());
        // Outputs 0 and 1 are the carrier's own buffers: the detector reads the carrier there and
        // changes it in place. Tests therefore copy left and right before they call Process.
        // Outputs 2 and 3 start at 5 and 6, so a buffer left unwritten is easy to tell.
        det.SetOutput(0, left.data());
        det.SetOutput(1, right.data());
        det.SetOutput(2, out2.data());
        det.SetOutput(3, out3.data());
        det.Prepare();
        det.VocoderUnvoicedDetectorSetMode(mode);
        det.VocoderUnvoicedDetectorSetSensitivity(100.0f);
        det.VocoderUnvoicedDetectorSetNoiseLevel(50.0f);
    }
    // Fills the voice (hiss: alternating-sign noise; voiced: a 200 Hz sine) and a carrier sine.
    void Fill(bool hiss, float carrier, int32_t block) {
        // The seed depends on the block, so each block has its own hiss and still repeats from run
        // to run. The sines use the running time t, which keeps their phase continuous over block
        // borders.
        uint32_t s = 17u + uint32_t(block);
        for (int32_t j = 0; j < 512; ++j) {
            const int32_t t = block * 512 + j;
            s = s * 1664525u + 1013904223u;
            // The factor maps the full 32-bit range to about -0.99 to 0.99.
            voice[size_t(j)] = hiss ? float(int32_t(s)) * 4.6e-10f * ((j & 1) ? 1.0f : -1.0f)
                                    : 0.5f * std::sin(2.0f * float(M_PI) * 200.0f * float(t) / kRate);
            left[size_t(j)] = carrier * std::sin(2.0f * float(M_PI) * 330.0f * float(t) / kRate);
            // Half the level on the right makes the two sides differ, so equal sides after
            // processing prove that both were overwritten.
            right[size_t(j)] = 0.5f * left[size_t(j)];
        }
    }
};

} // namespace

TEST(VocoderUnvoicedDetector, SwitchedOffItLeavesEverythingAsItWas) {
    for (int32_t mode : {0, 1, 2}) {
        DetectorRig rig(mode);
        DspObjectSetActive(rig.det, 0);
        rig.Fill(true, 0.8f, 0);
        const auto l = rig.left, r = rig.right;
        rig.det.Process();
        EXPECT_EQ(rig.left, l);
        EXPECT_EQ(rig.right, r);
        EXPECT_EQ(rig.out2, std::vector<float>(512, 5.0f));
        EXPECT_EQ(rig.out3, std::vector<float>(512, 6.0f));
    }
}

TEST(VocoderUnvoicedDetector, ModeZeroReplacesAnUnvoicedCarrierByNoiseFollowingIt) {
    double rms[2] = {};
    for (int scale = 1; scale <= 2; ++scale) {
        DetectorRig rig(0);
        std::vector<float> y;
        for (int b = 0; b < 8; ++b) {
            rig.Fill(true, 0.4f * float(scale), b);
            // The ratio of dot to cc measures how much of this copy remains in the output: an
            // untouched carrier would give 1, unrelated noise a value near 0. The first four
            // blocks are left out while the detector settles.
            const std::vector<float> carrier = rig.left;
            rig.det.Process();
            double dot = 0.0, cc = 0.0;
            for (size_t j = 0; j < 512; ++j) {
                dot += double(carrier[j]) * rig.left[j];
                cc += double(carrier[j]) * carrier[j];
            }
            EXPECT_EQ(rig.left, rig.right); // one noise on both sides
            if (b >= 4) {
                EXPECT_LT(std::fabs(dot) / cc, 0.1); // the carrier is gone
                y.insert(y.end(), rig.left.begin(), rig.left.end());
            }
        }
        rms[scale - 1] = Rms(y);
    }
    EXPECT_GT(rms[0], 1e-3);
    EXPECT_NEAR(rms[1] / rms[0], 2.0, 0.02); // twice the carrier, twice the noise
    // The voice hisses here but the carrier is silent, and the output stays silent: the noise
    // takes its level from the carrier, not from the voice.
    DetectorRig silent(0);
    silent.Fill(true, 0.0f, 0);
    silent.det.Process();
    for (float v : silent.left)
        ASSERT_LT(std::fabs(v), 1e-6f);
}

TEST(VocoderUnvoicedDetector, VoicedInputPassesAndModeOneAddsTheNoise) {
    for (int32_t mode : {0, 1}) {
        DetectorRig rig(mode);
        for (int b = 0; b < 4; ++b) {
            rig.Fill(false, 0.5f, b);
            rig.det.Process();
        }
        rig.Fill(false, 0.5f, 4);
        const auto voiced = rig.left;
        rig.det.Process();
        // After four blocks of settling, a voiced block must pass bit for bit in both modes, so no
        // trace of noise may be left in the carrier.
        EXPECT_EQ(rig.left, voiced) << mode;
    }
    DetectorRig rig(1);
    for (int b = 0; b < 6; ++b) {
        rig.Fill(true, 0.5f, b);
        const auto carrier = rig.left;
        rig.det.Process();
        std::vector<float> added(512);
        // Mode 1 keeps the carrier, so subtracting the copy leaves just the noise, which has to be
        // audible yet quieter than the carrier.
        for (size_t j = 0; j < 512; ++j)
            added[j] = rig.left[j] - carrier[j];
        if (b >= 3) {
            EXPECT_GT(Rms(added), 1e-3);
            EXPECT_LT(Rms(added), Rms(carrier));
        }
    }
}

TEST(VocoderUnvoicedDetector, ModeTwoKeepsTheCarrierAndWritesOneHighBand) {
    // At 11025 Hz the 7 kHz section would lie above half the rate; it stays stable below it.
    for (float rate : {44100.0f, 11025.0f}) {
        DetectorRig rig(2, rate);
        double first = 0.0;
        for (int b = 0; b < 12; ++b) {
            rig.Fill(true, 0.5f, b);
            const auto l = rig.left, r = rig.right;
            rig.det.Process();
            EXPECT_EQ(rig.left, l);
            EXPECT_EQ(rig.right, r);
            // The two buffers began with different values, so equality shows that both receive the
            // same band.
            EXPECT_EQ(rig.out2, rig.out3);
            for (float v : rig.out2)
                ASSERT_TRUE(std::isfinite(v)) << rate;
            // Once the carrier's envelope has risen, the level holds: nothing grows.
            if (b == 5) first = Rms(rig.out2);
            if (b > 5) {
                // Block 5 serves as the reference level. The factor 1.5 leaves room for the
                // natural spread of noise from block to block, while a filter that builds up would
                // pass it within the remaining six blocks.
                EXPECT_LT(Rms(rig.out2), 1.5 * first) << rate;
            }
        }
        EXPECT_GT(Rms(rig.out2), 1e-3) << rate;
    }
    DspAlgorithm e = MakeEngine();
    EXPECT_EQ(VocoderUnvoicedDetector(&e).mode, 0);
}

TEST(ControlScaler, CopiesAtUnityAndWritesOneValuePerControlPeriod) {
    DspAlgorithm e = MakeEngine(kRate, 100);
    ControlScaler s(&e);
    std::vector<float> in(16), out(16, -9.0f);
    for (size_t k = 0; k < in.size(); ++k)
        in[k] = float(k) * 0.5f - 2.0f;
    s.SetInput(0, in.data());
    s.SetOutput(0, out.data());
    // A new scaler has offset 0 and gain 1, so the values come through exactly.
    s.Process();
    for (size_t k = 0; k < 7; ++k)
        EXPECT_EQ(out[k], in[k]);
    EXPECT_EQ(out[7], -9.0f); // 100 frames at 16 per period: 7 values, the last period short
    s.SetOffset(1.0f);
    s.SetGain(-2.0f);
    std::vector<float> lanes(4 * 7, 0.0f), lanesOut(4 * 7, -9.0f);
    for (size_t k = 0; k < lanes.size(); ++k)
        lanes[k] = float(k);
    ControlScaler t(&e);
    // Both scalers get the same base pointers; the place in the group selects the lane, so s works
    // on slots 0, 4, 8 and t on slots 1, 5, 9.
    t.SetInput(0, lanes.data());
    t.SetOutput(0, lanesOut.data());
    s.SetInput(0, lanes.data());
    s.SetOutput(0, lanesOut.data());
    t.SetOffset(0.5f);
    DspObject* group[2] = {&s, &t};
    s.ProcessLanes(4, 2, group);
    for (size_t j = 0; j < 7; ++j) {
        // The offset is added before the gain is applied: for j = 1 the input 4 gives (4 + 1) x -2
        // = -10, where the other order would give -7. The second scaler turns 5 into 5.5.
        EXPECT_EQ(lanesOut[4 * j], (lanes[4 * j] + 1.0f) * -2.0f);
        EXPECT_EQ(lanesOut[4 * j + 1], lanes[4 * j + 1] + 0.5f);
        // With a stride of 4 but two objects in the group, the third slot has no owner and must
        // keep its -9.
        EXPECT_EQ(lanesOut[4 * j + 2], -9.0f);
    }
}
