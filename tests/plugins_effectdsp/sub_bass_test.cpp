// The sub-bass generator through its own interface: the divided frequency, ratio handling, the
// output dying after a note and stereo sharing one analysis.
#include "kernel_harness.h"
#include "plugins/effectdsp/sub_bass.h"
#include "plugins/framework/dsp_path.h"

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

namespace {

// One run of the kernel with a code path in force; the ratios change halfway, with a counter that
// may already stand above the new ratio, and the second half runs at `stride` (in place if asked).
std::vector<Signal> SubBassOnPath(int32_t path, const std::vector<Signal>& in, int32_t stride = 2,
                                  bool in_place = false) {
    DspPathForceForTesting(path);
    SubBassKernel k;
    const int32_t n = int32_t(in.size());
    EXPECT_EQ(k.SubBassKernelConfigure(n, n), 0);
    k.SubBassKernelSetParams(60, 40, 4, 3, 300, 0.5f, 80, 1.2f, 150, kRate);
    const size_t half = in[0].size() / 2;
    std::vector<Signal> first, second;
    for (const Signal& s : in) {
        first.emplace_back(s.begin(), s.begin() + std::ptrdiff_t(half));
        second.emplace_back(s.begin() + std::ptrdiff_t(half), s.end());
    }
    std::vector<Signal> out = RunKernel(k, first, Blocks{{512, 7, 300, 1}});
    k.SubBassKernelSetParams(30, 70, 1, 2, 150, 0.3f, 50, 0.8f, 100, kRate);
    const std::vector<Signal> rest = RunKernel(k, second, Blocks{{64, 1000, 3}, stride}, {}, in_place);
    for (size_t c = 0; c < out.size(); ++c)
        out[c].insert(out[c].end(), rest[c].begin(), rest[c].end());
    DspPathRestoreForTesting();
    return out;
}

} // namespace

TEST(SubBass, VectorFormMatchesTheScalarFormBitForBit) {
    Signal tone = Sine(30000, 110.0f, kRate, 0.7f);
    const Signal noise = Noise(30000, 4, 0.6f);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] += 0.3f * noise[i];
    // Strided records take the frame-by-frame vector form, contiguous ones (in place or not) the
    // eight-frame one where the processor has it.
    struct Run {
        int32_t stride;
        bool inPlace;
    } runs[] = {{2, false}, {1, false}, {1, true}};
    for (const std::vector<Signal>& in : {std::vector<Signal>{tone}, std::vector<Signal>{tone, noise}}) {
        for (const Run& r : runs) {
            const std::vector<Signal> scalar = SubBassOnPath(kDspPathGeneric, in, r.stride, r.inPlace);
            const std::vector<Signal> vector = SubBassOnPath(kDspPathPentium4, in, r.stride, r.inPlace);
            ASSERT_EQ(scalar.size(), vector.size());
            for (size_t c = 0; c < scalar.size(); ++c) {
                EXPECT_GT(Peak(scalar[c]), 0.05f);
                EXPECT_TRUE(SameSamples(scalar[c], vector[c]))
                    << in.size() << " channels, channel " << c << ", stride " << r.stride
                    << (r.inPlace ? " in place" : "");
            }
        }
    }
}
