// The ensemble on both processing paths: mix 0, the still voices' smoothing kernel, the voice
// offsets of each path, pans, line sizes, the paths against each other and clamping.
#include "kernel_harness.h"
#include "plugins/effectdsp/ensemble.h"
#include "plugins/framework/dsp_path.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

using namespace mizar::plugins;
using namespace mizar::plugins::fxtest;

namespace {

constexpr float kRate = 44100.0f;
constexpr int32_t kVectorPath = kDspPathPentium4, kScalarPath = kDspPathGeneric;

struct Setting {
    float mix = 100, gain = 0, voices = 4, rate1 = 0.5f, intensity1 = 50, rate2 = 2, intensity2 = 30,
          randomRate = 3, randomIntensity = 0, phase = 100, base = 100;
};

std::unique_ptr<EnsembleKernel> Make(const Setting& s) {
    auto k = std::make_unique<EnsembleKernel>();
    EXPECT_EQ(k->EnsembleKernelConfigure(2, 2, kRate), 0);
    k->EnsembleKernelSetParams(s.mix, s.gain, s.voices, s.rate1, s.intensity1, s.rate2, s.intensity2,
                               s.randomRate, s.randomIntensity, s.phase, s.base, kRate);
    return k;
}

class PathTest : public ::testing::TestWithParam<int32_t> {
protected:
    void SetUp() override { DspPathForceForTesting(GetParam()); }
    void TearDown() override { DspPathRestoreForTesting(); }
};

TEST_P(PathTest, MixZeroPassesEachChannel) {
    Setting s;
    s.mix = 0;
    s.randomIntensity = 40;
    auto k = Make(s);
    const Signal l = Noise(5000, 1), r = Noise(5000, 2);
    const auto out = RunKernel(*k, {l, r});
    for (size_t i = 0; i < l.size(); ++i) {
        ASSERT_EQ(out[0][i], l[i] + 1.0e-10f) << i;
        ASSERT_EQ(out[1][i], r[i] + 1.0e-10f) << i;
    }
}

TEST_P(PathTest, StillVoicesSmoothTheMonoSum) {
    Setting s;
    s.intensity1 = s.intensity2 = s.randomIntensity = 0;
    s.voices = 3;
    s.base = 0; // pans 0, 0.5, 1
    auto k = Make(s);
    const Signal l = Noise(3000, 3), r = Noise(3000, 4);
    const auto out = RunKernel(*k, {l, r});
    auto m = [&](int32_t n) {
        return n < 0 ? 0.0f : ((l[size_t(n)] + 1e-10f) + (r[size_t(n)] + 1e-10f)) * 0.5f;
    };
    const float wet = 1.0f / std::sqrt(3.0f);
    for (int32_t n = 3; n < 3000; ++n) {
        const float y = 0.125f * m(n - 1) + 0.75f * m(n - 2) + 0.125f * m(n - 3);
        ASSERT_NEAR(out[0][size_t(n)], wet * 1.5f * y, 1e-5f) << n; // pans sum to 1.5 on each side
        ASSERT_NEAR(out[1][size_t(n)], wet * 1.5f * y, 1e-5f) << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Ensemble, PathTest, ::testing::Values(kVectorPath, kScalarPath));

// Voice 0's LFO offset from voice M, as the smoothed delays show it after a slow sweep.
TEST(Ensemble, VoiceOffsetsOfEachPath) {
    Setting s;
    s.intensity1 = 100; // R1 = 500 samples
    s.rate1 = 0.1f;
    s.intensity2 = 0;
    s.voices = 4;
    const Signal n = Noise(44100, 5);
    auto fold = [](float v, float range) {
        while (v > range)
            v -= 2 * range;
        return std::fabs(v);
    };
    for (int32_t path : {kScalarPath, kVectorPath}) {
        DspPathForceForTesting(path);
        auto k = Make(s);
        EXPECT_FLOAT_EQ(k->phaseStep1, 250.0f); // 90 degrees of the 2R cycle
        RunKernel(*k, {n, n});
        const float phi = k->voices->lfo1Phase, step = k->phaseStep1;
        // The scalar path keeps voice v in slot v, the vector path lane j in slot j (voice M in 0).
        const float* d = k->voices->delay;
        if (path == kScalarPath) {
            EXPECT_NEAR(d[3], fold(phi, 500), 5) << "voice 3 at 0";
            EXPECT_NEAR(d[0], fold(phi + 1 * step, 500), 5) << "voice 0 at 90";
            EXPECT_NEAR(d[1], fold(phi + 2 * step, 500), 5) << "voice 1 at 180";
            EXPECT_NEAR(d[2], fold(phi + 3 * step, 500), 5) << "voice 2 at 270";
        } else {
            EXPECT_NEAR(d[0], fold(phi, 500), 5) << "voice 3 at 0";
            EXPECT_NEAR(d[1], fold(phi + 1 * step, 500), 5) << "voice 1 at 90";
            EXPECT_NEAR(d[2], fold(phi + 2 * step, 500), 5) << "voice 2 at 180";
            EXPECT_NEAR(d[3], fold(phi + 3 * step, 500), 5) << "voice 0 at 270";
        }
    }
    DspPathRestoreForTesting();
    s.phase = -100;
    EXPECT_FLOAT_EQ(Make(s)->phaseStep1, 500.0f / 6); // 30 degrees
}

TEST(Ensemble, PansVoicesAndLines) {
    Setting s;
    s.voices = 3;
    s.base = 0;
    auto k = Make(s);
    EXPECT_FLOAT_EQ(k->pan[0], 0.0f);
    EXPECT_FLOAT_EQ(k->pan[1], 0.5f);
    EXPECT_FLOAT_EQ(k->pan[2], 1.0f);
    s.base = 200;
    k = Make(s);
    EXPECT_FLOAT_EQ(k->pan[0], -1.0f);
    EXPECT_FLOAT_EQ(k->pan[2], 2.0f);
    s.voices = 1;
    s.gain = 6;
    k = Make(s);
    EXPECT_EQ(k->topVoice, 0);
    EXPECT_FLOAT_EQ(k->pan[0], 0.5f);
    EXPECT_NEAR(k->wetGain, std::pow(10.0f, 0.3f), 1e-5f);

    EnsembleKernel e;
    // Before Configure a set operation has no voice state to touch, and must not fail.
    EXPECT_EQ(e.EnsembleKernelSetParams(50, 0, 4, 1, 0, 1, 0, 3, 0, 0, 0, kRate), 0);
    EXPECT_EQ(e.EnsembleKernelConfigure(1, 1, kRate), -1001); // both paths need two records
    EXPECT_EQ(e.EnsembleKernelConfigure(3, 3, kRate), -1001);
    ChannelBufferRecord in[5], out[2];
    float buffer[4] = {};
    in[0].samples = in[1].samples = out[0].samples = out[1].samples = buffer;
    in[0].frames = 4;
    EXPECT_EQ(KernelProcessBlockAt(e, in, out, 1), 0);
    for (auto [rate, length] :
         {std::pair{44100.0f, 8192}, std::pair{11025.0f, 2048}, std::pair{96000.0f, 16384}}) {
        ASSERT_EQ(e.EnsembleKernelConfigure(2, 2, rate), 0);
        EXPECT_EQ(e.lineLength, length) << rate;
    }
}

TEST(Ensemble, PathsAgreeWithoutSpreadOrRandomModulation) {
    Setting s;
    s.phase = 0;
    s.voices = 8;
    const Signal l = Noise(20000, 6), r = Noise(20000, 7);
    DspPathForceForTesting(kVectorPath);
    auto v = Make(s);
    const auto vo = RunKernel(*v, {l, r});
    DspPathForceForTesting(kScalarPath);
    auto sc = Make(s);
    const auto so = RunKernel(*sc, {l, r});
    DspPathRestoreForTesting();
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < l.size(); ++i)
            ASSERT_NEAR(vo[c][i], so[c][i], 1e-5f) << c << " " << i;
    EXPECT_LT(v->voices->write, v->lineLength); // the write counter wraps at the line
}

TEST(Ensemble, RandomModulationAndClamping) {
    Setting s;
    s.randomIntensity = 100;
    s.randomRate = 10;
    for (int32_t path : {kVectorPath, kScalarPath}) {
        DspPathForceForTesting(path);
        auto a = Make(s), b = Make(s);
        const Signal n = Noise(20000, 9);
        const auto oa = RunKernel(*a, {n, n}), ob = RunKernel(*b, {n, n});
        EXPECT_TRUE(AllFinite(oa[0]) && AllFinite(oa[1]));
        EXPECT_TRUE(SameSamples(oa[0], ob[0])); // each instance has its own generator
        EXPECT_NE(a->voices->generator, 0u);
    }
    DspPathRestoreForTesting();

    EnsembleKernel k;
    k.EnsembleKernelConfigure(2, 2, kRate);
    EXPECT_EQ(k.EnsembleKernelSetParams(50, 0, 4, 1, 50, 1, 50, 3, 0, 0, 0, kRate), 0);
    EXPECT_EQ(k.EnsembleKernelSetParams(50, 0, 9, 1, 50, 1, 50, 3, 0, 0, 0, kRate), 1005);
    EXPECT_EQ(k.EnsembleKernelSetParams(50, 0, 4, 0.05f, 50, 1, 50, 3, 0, 0, 0, kRate), 1005);
    EXPECT_EQ(k.EnsembleKernelSetParams(50, 0, 4, 1, 50, 1, 50, 3, 0, 0, 250, kRate), 1005);
    EXPECT_EQ(k.EnsembleKernelSetParams(50, 0, 4, 1, 50, 1, 50, 3, 0, 0, 0, 8000), 1005);
    EXPECT_EQ(k.topVoice, 3);
}

// Voices that start with delays of nearly the whole line read positions that later frames of the
// same chunk write: they must read the samples that were there before.
TEST(Ensemble, VectorPathAcrossTheWholeLine) {
    const Signal l = Noise(4000, 23), r = Noise(4000, 24);
    for (float voices : {1.0f, 2.0f, 6.0f}) {
        Setting s;
        s.voices = voices;
        auto a = Make(s), b = Make(s);
        const Signal warm = Noise(20000, 25);
        for (auto* k : {a.get(), b.get()}) {
            Signal o0(warm.size()), o1(warm.size());
            k->ProcessFourLanes(warm.data(), warm.data(), o0.data(), o1.data(), int32_t(warm.size()));
            for (float& d : k->voices->delay)
                d = float(k->lineLength) - 12.5f;
        }
        Signal ao[2] = {Signal(l.size()), Signal(l.size())}, bo[2] = {Signal(l.size()), Signal(l.size())};
        for (size_t at = 0; at < l.size(); at += 500) {
            a->ProcessVector(l.data() + at, r.data() + at, ao[0].data() + at, ao[1].data() + at, 500);
            b->ProcessFourLanes(l.data() + at, r.data() + at, bo[0].data() + at, bo[1].data() + at, 500);
        }
        for (int32_t c = 0; c < 2; ++c)
            EXPECT_TRUE(SameSamples(ao[c], bo[c])) << voices << " " << c;
    }
}

// The vector path (eight lanes at once where the processor has AVX2, with AVX-512's registers or
// without) against the four-lane form, bit for bit in the samples and in every state, for each
// voice count, with and without the random modulation and with delays of a few samples, over blocks
// of uneven sizes; then with fewer voices (the lanes left keep their delays) and with a sample that
// is not finite among the input.
TEST(Ensemble, VectorPathGivesTheFourLaneSamples) {
    const Signal l = Noise(6000, 21), r = Sweep(6000, 40, 12000, kRate, 0.7f);
    Signal bad = l;
    bad[700] = std::numeric_limits<float>::infinity();
    const int32_t sizes[] = {1, 7, 64, 333, 512};
    for (bool more : {true, false})
        for (float voices : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 8.0f})
            for (float random : {0.0f, 60.0f, -1.0f}) {
                Setting s;
                s.voices = voices;
                s.randomIntensity = std::max(random, 0.0f);
                s.randomRate = 7;
                s.phase = 80;
                if (random < 0) { // delays of a few samples: reads among the newest samples
                    s.intensity1 = 2;
                    s.intensity2 = 3;
                }
                auto a = Make(s), b = Make(s);
                a->moreRegistersAllowed = more;
                for (int32_t pass = 0; pass < 3; ++pass) {
                    if (pass == 1)
                        for (auto* k : {a.get(), b.get()})
                            k->EnsembleKernelSetParams(s.mix, s.gain, std::max(1.0f, voices - 3), s.rate1,
                                                       s.intensity1, s.rate2, s.intensity2, s.randomRate,
                                                       s.randomIntensity, s.phase, s.base, kRate);
                    const Signal& left = pass == 2 ? bad : l;
                    Signal ao[2] = {Signal(l.size()), Signal(l.size())},
                           bo[2] = {Signal(l.size()), Signal(l.size())};
                    size_t at = 0;
                    for (int32_t i = 0; at < l.size(); ++i) {
                        const int32_t n = std::min<int32_t>(sizes[i % 5], int32_t(l.size() - at));
                        a->ProcessVector(left.data() + at, r.data() + at, ao[0].data() + at,
                                         ao[1].data() + at, n);
                        b->ProcessFourLanes(left.data() + at, r.data() + at, bo[0].data() + at,
                                            bo[1].data() + at, n);
                        at += size_t(n);
                    }
                    for (int32_t c = 0; c < 2; ++c)
                        EXPECT_TRUE(SameSamples(ao[c], bo[c]))
                            << voices << " " << random << " " << pass << " " << c << " " << more;
                    EXPECT_EQ(
                        std::memcmp(a->voices.get(), b->voices.get(), sizeof(EnsembleKernel::VoiceState)), 0)
                        << voices << " " << random << " " << pass;
                }
            }
}

} // namespace
