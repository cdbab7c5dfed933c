// The sub-bass generator through its own interface: the divided frequency, ratio handling, the
// output dying after a note and stereo sharing one analysis.
#include "kernel_harness.h"
#include "plugins/effectdsp/sub_bass.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace mizar::plugins;
using namespace mizar::plugins::fxtest;

namespace {

constexpr float kRate = 44100.0f;

// Frequency from the rising zero crossings of the second half.
float Frequency(const Signal& s) {
    int32_t rising = 0;
    for (size_t i = s.size() / 2 + 1; i < s.size(); ++i)
        rising += s[i - 1] < 0.0f && s[i] >= 0.0f;
    return float(rising) / (float(s.size() / 2) / kRate);
}

Signal SubOf(float ratio, const Signal& in, int32_t* code = nullptr) {
    SubBassKernel k;
    EXPECT_EQ(k.SubBassKernelConfigure(1, 1), 0);
    const int32_t c = k.SubBassKernelSetParams(0, 100, ratio, 2, 200, 0.5f, 60, 0.5f, 100, kRate);
    if (code) *code = c;
    k.SubBassKernelReset();
    return RunMono(k, in);
}

TEST(SubBass, RatioDividesTheDetectedFrequency) {
    const Signal in = Sine(44100, 200, kRate, 0.5f);
    struct Case {
        float ratio, hz;
        int32_t code;
    } cases[] = {{1, 200, 0}, {2, 100, 0}, {2.9f, 100, 0}, {4, 50, 0}, {9, 25, kKernelClamped}};
    for (const Case& c : cases) {
        int32_t code = -1;
        const Signal out = SubOf(c.ratio, in, &code);
        EXPECT_EQ(code, c.code) << c.ratio;
        EXPECT_NEAR(Frequency(out), c.hz, c.hz * 0.05f) << c.ratio;
        EXPECT_GT(Rms(out, 22050), 0.05f) << c.ratio;
    }
}

TEST(SubBass, OutputDiesWithTheEnvelopeAfterANote) {
    Signal in = Sine(44100, 200, kRate, 0.5f);
    for (size_t i = 11025; i < in.size(); ++i)
        in[i] = 0.0f;
    const Signal out = SubOf(2, in);
    EXPECT_GT(Rms(out, 5000, 11000), 0.05f);
    EXPECT_LT(Peak(out, 33000), 1e-4f);
    EXPECT_TRUE(AllFinite(out));
}

TEST(SubBass, StereoAddsOneSubToBothChannels) {
    SubBassKernel k;
    ASSERT_EQ(k.SubBassKernelConfigure(2, 2), 0);
    EXPECT_EQ(k.SubBassKernelSetParams(50, 100, 2, 2, 200, 0.5f, 60, 0.5f, 100, kRate), 0);
    EXPECT_EQ(k.SubBassKernelResult(), kKernelEndlessTail);
    k.SubBassKernelReset();
    const Signal l = Sine(8192, 200, kRate, 0.5f), r = Noise(8192, 4, 0.1f);
    const auto out = RunKernel(k, {l, r});
    for (size_t i = 0; i < l.size(); i += 97)
        ASSERT_NEAR(out[0][i] - 0.5f * l[i], out[1][i] - 0.5f * r[i], 1e-5f) << i;
}

} // namespace
