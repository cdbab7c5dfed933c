// The modulated delay: the anti-pitch stage, the dry bypass, Clear, linked and free stereo LFOs,
// constant modulation and clamping.
#include "kernel_harness.h"
#include "plugins/effectdsp/mod_delay.h"
#include "plugins/framework/dsp_path.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace mizar::plugins;
using namespace mizar::plugins::fxtest;

namespace {

constexpr float kRate = 44100.0f;

struct Params {
    float v[17] = {100, 10, 10, 2, 0, 0, 0, 0, 0, 0, 0, 0, 100, 100, 2, 0, 0};
};

std::unique_ptr<ModDelayKernel> Make(const Params& p, int32_t channels = 1, float rate = kRate) {
    auto k = std::make_unique<ModDelayKernel>();
    EXPECT_EQ(k->ModDelayKernelConfigure(channels, channels, rate), 0);
    k->ModDelayKernelSetParams(p.v, rate);
    k->ModDelayKernelClear();
    return k;
}

// The delay of impulses sent every `every` samples, each measured at its output peak.
std::vector<int32_t> Arrivals(ModDelayKernel& k, int32_t count, int32_t every) {
    Signal in(size_t(count * every), 0.0f);
    for (int32_t i = 0; i < count; ++i)
        in[size_t(i * every)] = 1.0f;
    const Signal out = RunMono(k, in);
    std::vector<int32_t> at;
    for (int32_t i = 0; i < count; ++i) {
        const Signal part(out.begin() + i * every, out.begin() + (i + 1) * every);
        at.push_back(PeakIndex(part));
    }
    return at;
}

TEST(ModDelay, AntiPitchHoldsTheDelayStill) {
    Params p; // D = 101, depth 100 samples, LFO 1 at 2 Hz, mix 100 %
    p.v[8] = 1;
    auto k = Make(p);
    for (int32_t at : Arrivals(*k, 20, 2205))
        EXPECT_NEAR(at, 101 + 100 + 2, 1);

    p.v[8] = 0; // without it the delay moves with the LFO
    auto plain = Make(p);
    const auto moving = Arrivals(*plain, 20, 2205);
    EXPECT_GT(*std::max_element(moving.begin(), moving.end()) -
                  *std::min_element(moving.begin(), moving.end()),
              50);
}

TEST(ModDelay, MixZeroBypassesOnceFadedAndClearStartsWet) {
    Params p;
    auto k = Make(p);
    // After Clear at 100 % the first samples are fully wet: the impulse is not heard at once.
    const Signal first = RunMono(*k, Impulse(400));
    EXPECT_LT(std::fabs(first[0]), 1e-6f);
    EXPECT_GT(Peak(first), 0.5f);

    p.v[0] = 0;
    k->ModDelayKernelSetParams(p.v, kRate);
    const Signal n = Noise(20000, 5);
    const Signal fading = RunMono(*k, n);
    EXPECT_FALSE(SameSamples(fading, n));
    EXPECT_TRUE(SameSamples(RunMono(*k, n), n));
}

TEST(ModDelay, StereoLinkAndFreeLfos) {
    Params p;
    p.v[2] = 100; // depth 1000 samples
    p.v[3] = 0.5f;
    p.v[10] = 90;
    auto k = Make(p, 2);
    EXPECT_FLOAT_EQ(k->stereoPhaseOffset, 0.5f); // a quarter cycle, 2 units a cycle
    const Signal n = Noise(30000, 3);
    RunKernel(*k, {n, n}, Blocks{{1000}});
    const float phi = k->channels[0].lfo1Phase;
    float ahead = phi + 0.5f;
    if (ahead > 1.0f) ahead -= 2.0f;
    // The smoothed modulation lags the LFO by a few tens of samples.
    EXPECT_NEAR(k->channels[0].modulation, std::fabs(phi) * 1000, 40);
    EXPECT_NEAR(k->channels[1].modulation, std::fabs(ahead) * 1000, 40);

    p.v[16] = 1; // "Free": channel 1 at its own speed, no offset
    p.v[14] = 0.25f;
    auto f = Make(p, 2);
    EXPECT_EQ(f->stereoPhaseOffset, 0.0f);
    EXPECT_FLOAT_EQ(f->lfo1Increment[1], 2.0f / kRate * 0.25f);
    RunKernel(*f, {n, n}, Blocks{{1000}});
    EXPECT_NEAR(f->channels[1].lfo1Phase, 30000 * 2.0f / kRate * 0.25f, 1e-3f);
    EXPECT_NEAR(f->channels[1].modulation, std::fabs(f->channels[1].lfo1Phase) * 1000, 40);
}

TEST(ModDelay, ConstantModulationAndClamping) {
    Params p;
    p.v[9] = 1; // constant modulation
    p.v[3] = 0.5f;
    p.v[2] = 100;
    auto k = Make(p);
    EXPECT_EQ(k->depth, 1500.0f); // 10 / 0.5 x 100 = 2000, limited
    EXPECT_EQ(k->ModDelayKernelResult(), int32_t((101 + 1500) * 5));

    Params wild;
    wild.v[6] = 150;
    EXPECT_EQ(k->ModDelayKernelSetParams(wild.v, kRate), 1005);
    EXPECT_FLOAT_EQ(k->feedback, 0.99f);
    EXPECT_EQ(k->ModDelayKernelSetParams(Params{}.v, 8000), 1005);
    EXPECT_FLOAT_EQ(k->lfo1Increment[0], 2.0f / 11000 * 2);
    EXPECT_EQ(k->ModDelayKernelSetParams(Params{}.v, kRate), 0);
    // The channel-1 values are not clamped, but cannot run the LFO away.
    Params odd;
    odd.v[16] = 1;
    odd.v[14] = 1e30f;
    odd.v[12] = 1e9f;
    odd.v[11] = 1;
    EXPECT_EQ(k->ModDelayKernelSetParams(odd.v, kRate), 0);
    EXPECT_GT(k->allpassCoefficient[0], 0.0f);
    EXPECT_LE(k->allpassCoefficient[0], 1.0f);
}

TEST(ModDelay, LowRatesKeepTheLongestDelayInsideTheLine) {
    Params p;
    p.v[1] = 100; // D = 1001
    p.v[2] = 100;
    p.v[9] = 1;
    p.v[3] = 0.1f; // depth 1500
    p.v[6] = 99;
    p.v[8] = 1;
    p.v[11] = 1;
    auto k = Make(p, 2, 8000);
    EXPECT_GE(k->lineLength, 1001 + 1500);
    const Signal n = Noise(40000, 9);
    const auto out = RunKernel(*k, {n, n});
    EXPECT_TRUE(AllFinite(out[0]) && AllFinite(out[1]));
}

// The stereo vector form against the channel form, sample for sample: chorus, anti-pitch with
// feedback and amplitude modulation, the shortest delay (taps inside their own group, so the frame
// by frame fallback runs), free LFOs with constant modulation; uneven blocks and a change midway.
TEST(ModDelay, StereoVectorFormMatchesTheChannelForm) {
    const float sets[][17] = {
        {50, 10, 30, 0.7f, 1, 0, 0, 0, 0, 0, 180, 0, 100, 100, 0.7f, 1, 0},
        {70, 30, 50, 1, 3, 40, 30, 50, 1, 0, 90, 0, 100, 100, 1, 1, 0},
        {100, 0, 20, 5, 0, 0, -90, 20, 1, 0, 0, 0, 100, 100, 5, 0, 0},
        {60, 5, 80, 2, 0.3f, 50, 60, 0, 0, 1, 45, 0, 100, 100, 3.3f, 0.2f, 1},
    };
    const Signal l = Noise(9000, 21), r = Noise(9000, 22, 0.7f);
    for (const auto& set : sets) {
        for (const Blocks& blocks : {Blocks{}, Blocks{{37, 1, 200, 8, 0, 64}}}) {
            std::vector<Signal> out[2];
            float modulation[2][2] = {};
            int32_t path = 0;
            for (int32_t forced : {kDspPathGeneric, kDspPathPentium4}) {
                DspPathForceForTesting(forced);
                Params p;
                std::copy(std::begin(set), std::end(set), p.v);
                auto k = Make(p, 2);
                out[path] = RunKernel(*k, {l, r}, blocks);
                p.v[0] = 20;
                p.v[6] = -40;
                k->ModDelayKernelSetParams(p.v, kRate);
                const auto more = RunKernel(*k, {r, l}, blocks);
                out[path].push_back(more[0]);
                out[path].push_back(more[1]);
                modulation[path][0] = k->channels[0].modulation;
                modulation[path][1] = k->channels[1].modulation;
                ++path;
            }
            DspPathRestoreForTesting();
            for (size_t c = 0; c < 4; ++c)
                EXPECT_TRUE(SameSamples(out[0][c], out[1][c])) << "set " << set[0] << ", record " << c;
            EXPECT_EQ(modulation[0][0], modulation[1][0]);
            EXPECT_EQ(modulation[0][1], modulation[1][1]);
        }
    }
}

} // namespace
