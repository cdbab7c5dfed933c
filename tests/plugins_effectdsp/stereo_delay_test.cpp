// The stereo delay: the one-block crossfade on a new time or tempo, tempo sync, the input matrix,
// recirculation without input, the mono layout and clamping.
#include "kernel_harness.h"
#include "plugins/effectdsp/stereo_delay.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace mizar::plugins;
using namespace mizar::plugins::fxtest;

namespace {

constexpr float kRate = 44100.0f;

struct Echo {
    float mix[2] = {100, 100}, delay[2] = {300, 300}, feedback[2] = {0, 0}, cross[2] = {0, 0};
    float hf = 20000, lf = 20, unit = 0, input[2] = {1, 2};
};

int32_t Set(StereoDelayKernel& k, const Echo& e, float rate = kRate) {
    return k.StereoDelayKernelSetParams(e.mix[0], e.mix[1], e.delay[0], e.delay[1], e.feedback[0],
                                        e.feedback[1], e.cross[0], e.cross[1], e.hf, e.lf, e.unit, e.input[0],
                                        e.input[1], rate);
}

std::unique_ptr<StereoDelayKernel> Make(const Echo& e, int32_t channels = 2, float rate = kRate) {
    auto k = std::make_unique<StereoDelayKernel>();
    EXPECT_EQ(k->StereoDelayKernelConfigure(channels, channels, rate), 0);
    Set(*k, e, rate);
    k->StereoDelayKernelReset();
    return k;
}

// Left output of an impulse at 0, in blocks of 1000; `change` runs before the block at 13000.
template <class Change> Signal EchoOfImpulse(const Echo& e, Change change) {
    auto k = Make(e);
    const Signal in = Impulse(20000);
    Signal out;
    for (int32_t at = 0; at < 20000; at += 1000) {
        if (at == 13000) change(*k);
        const Signal part(in.begin() + at, in.begin() + at + 1000);
        const auto o = RunKernel(*k, {part, part}, Blocks{{1000}, 1, at + 1});
        out.insert(out.end(), o[0].begin(), o[0].end());
    }
    return out;
}

TEST(StereoDelay, NewTimeCrossfadesOverOneBlock) {
    const Echo e;
    const Signal steady = EchoOfImpulse(e, [](StereoDelayKernel&) {});
    const Signal changed = EchoOfImpulse(e, [](StereoDelayKernel& k) {
        Echo longer;
        longer.delay[0] = 400;
        Set(k, longer);
    });
    // 300 ms is 13230 samples: 230 samples into the fading block its tap has lost 230/1000.
    EXPECT_EQ(PeakIndex(steady), 13230);
    EXPECT_NEAR(Peak(changed, 13200, 13300) / Peak(steady, 13200, 13300), 1.0f - 231.0f / 1000, 2e-3f);
    // The next blocks read only the 400 ms tap, at full weight.
    EXPECT_NEAR(Peak(changed, 17600, 17700), Peak(steady, 13200, 13300), 1e-5f);
    EXPECT_LT(Peak(changed, 14000, 17600), 1e-3f); // only the damping filters' settling
}

TEST(StereoDelay, TempoSyncAndTheCrossfadeOnATempoChange) {
    Echo e;
    e.unit = 1;
    e.delay[0] = e.delay[1] = 60000; // a quarter note at 50 %
    auto k = Make(e);
    const Signal n = Noise(512, 4);
    RunKernel(*k, {n, n}, Blocks{{512}});
    EXPECT_EQ(k->tapA[0], 22050);
    k->ProcessorSetTempo(60);
    EXPECT_EQ(k->delayChanged, 1);
    RunKernel(*k, {n, n}, Blocks{{512}});
    EXPECT_EQ(k->activeSet, 1);
    EXPECT_EQ(k->tapB[0], 44100);
    EXPECT_EQ(k->tapA[0], 22050); // faded from over that block
    EXPECT_NEAR(k->crossfade, 0.0f, 1e-5f);
    RunKernel(*k, {n, n}, Blocks{{512}});
    EXPECT_EQ(k->crossfade, 0.0f);

    k->ProcessorSetTempo(0); // counts as 120
    RunKernel(*k, {n, n}, Blocks{{512}});
    EXPECT_EQ(k->tapA[0], 22050);
}

TEST(StereoDelay, InputMatrixAndRecirculation) {
    Echo e;
    e.input[0] = e.input[1] = 4; // " L - R" on both
    auto k = Make(e);
    const Signal l = Noise(1000, 1), r = Noise(1000, 2);
    RunKernel(*k, {l, r});
    for (int32_t i = 0; i < 1000; i += 50) {
        EXPECT_NEAR(k->lines[0][size_t(i)], l[size_t(i)] - r[size_t(i)], 1e-6f);
        EXPECT_NEAR(k->lines[1][size_t(i)], r[size_t(i)] - l[size_t(i)], 1e-6f);
    }

    // Both inputs off with feedback 99 %: the lines keep their echoes under the dry signal.
    Echo loop;
    loop.mix[0] = loop.mix[1] = 50;
    loop.delay[0] = loop.delay[1] = 100;
    auto rec = Make(loop);
    const Signal burst = Noise(4410, 6, 0.5f);
    RunKernel(*rec, {burst, burst});
    loop.input[0] = loop.input[1] = 0;
    loop.feedback[0] = loop.feedback[1] = 99;
    Set(*rec, loop);
    const Signal sine = Sine(44100 * 3, 440, kRate, 0.3f);
    const auto out = RunKernel(*rec, {sine, sine});
    Signal wet(out[0].size());
    for (size_t i = 0; i < wet.size(); ++i)
        wet[i] = out[0][i] - 0.5f * sine[i];
    EXPECT_GT(Rms(wet, 2 * 44100), 0.3f * Rms(wet, 0, 44100 / 2));
}

TEST(StereoDelay, MonoTakesTheDryInputOnceAndBothEchoes) {
    Echo e;
    e.mix[0] = e.mix[1] = 50;
    e.delay[1] = 450;
    auto k = Make(e, 1);
    const Signal out = RunMono(*k, Impulse(22050));
    EXPECT_NEAR(out[0], 0.5f, 1e-6f);
    EXPECT_NEAR(PeakIndex(Signal(out.begin() + 10000, out.begin() + 16000)) + 10000, 13230, 2);
    EXPECT_NEAR(PeakIndex(Signal(out.begin() + 16000, out.end())) + 16000, 19845, 2);
}

TEST(StereoDelay, ClampsLayoutsAndLongDelays) {
    StereoDelayKernel k;
    for (int32_t bad : {0, -1, 3})
        EXPECT_EQ(k.StereoDelayKernelConfigure(bad, bad, kRate), -1001) << bad;
    ASSERT_EQ(k.StereoDelayKernelConfigure(2, 2, 11000), 0);
    Echo e;
    e.feedback[0] = -120;
    EXPECT_EQ(Set(k, e), 1005);
    EXPECT_FLOAT_EQ(k.feedback[0], -99 * 0.010101f);
    // 2 s at 200 kHz against lines for 4 s at 11 kHz: the taps are held inside the lines.
    e.feedback[0] = 99;
    e.delay[0] = e.delay[1] = 2000;
    e.hf = 20000; // above half of 11 kHz
    EXPECT_EQ(Set(k, e, 200000), 0);
    EXPECT_GT(k.lowPassCoefficient, 0.0f);
    EXPECT_LE(k.lowPassCoefficient, 1.0f);
    k.StereoDelayKernelReset();
    const Signal n = Noise(50000, 8);
    const auto out = RunKernel(k, {n, n});
    EXPECT_TRUE(AllFinite(out[0]) && AllFinite(out[1]));
    EXPECT_EQ(k.tapA[0], k.lineLength - 1);
}

} // namespace
