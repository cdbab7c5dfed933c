// What every kernel shares, checked on each one through the registry: layout codes, the frame count
// answer, empty blocks, block splits and strides, no allocation while processing, and finite output
// for wild parameters.
#include "kernel_harness.h"
#include "kernel_registry.h"
#include "plugins/effectdsp/kernel.h"
#include "plugins/framework/dsp_path.h"
#include "testsupport/alloc_counter.h"

#include <cmath>
#include <gtest/gtest.h>
#include <tuple>

using namespace mizar::plugins;
using namespace mizar::plugins::fxtest;

namespace {

// Also the rate given to the sweep below, whose 15000 upper end stays under half of it, 22050.
constexpr float kRate = 44100.0f;

// Expects a space before every name, the first included, because each pass takes the text after
// position `at`. With " ab cd" the first pass finds the next space at 3 and stores "ab", the
// second finds none and stores "cd", and `at` becomes npos, which ends the loop. Without the
// leading space the first name would lose its first letter; a trailing space would add an empty
// name.
std::vector<std::string> Names() {
    std::vector<std::string> names;
    std::string all = KernelNames();
    for (size_t at = 0; at < all.size();) {
        const size_t next = all.find(' ', at + 1);
        names.push_back(all.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
        at = next;
    }
    return names;
}

// Does not look at the code of the set operation, so refused values still give a usable kernel.
// The check is not fatal: an unknown name is reported with its message and null is returned.
std::unique_ptr<AudioProcessor> Make(const std::string& name, FakeOwner& owner, int32_t channels,
                                     const std::vector<float>& values = {}) {
    MadeKernel m = MakeKernel(name, owner, channels, channels, kRate, values);
    EXPECT_TRUE(m.kernel && m.configure == 0) << m.message;
    // The move is required: a member of a local is not moved implicitly, and unique_ptr cannot be
    // copied.
    return std::move(m.kernel);
}

TEST(KernelFrame, LayoutCodesAndUnconfiguredSilence) {
    EXPECT_EQ(KernelCheckLayout(3, 3), -1001);
    EXPECT_EQ(KernelCheckLayout(0, 0), -1001);
    EXPECT_EQ(KernelCheckLayout(2, 1), -1002);
    EXPECT_EQ(KernelCheckLayout(1, 1), 0);
    EXPECT_EQ(KernelCheckLayout(2, 2), 0);
    FakeOwner owner;
    for (const auto& name : Names()) {
        // Both layouts are refused by Configure, yet the kernel object exists and must still take
        // a process call.
        for (auto [in, out, code] : {std::tuple{3, 3, -1001}, std::tuple{2, 1, -1002}}) {
            MadeKernel m = MakeKernel(name, owner, in, out, kRate, {});
            ASSERT_TRUE(m.kernel) << name;
            EXPECT_EQ(m.configure, code) << name;
            float samples[4] = {1, 2, 3, 4}, written[4] = {};
            ChannelBufferRecord r[5], o[2];
            for (int c = 0; c < 2; ++c) {
                r[c].samples = samples + 2 * c;
                r[c].frames = 2;
                o[c].samples = written + 2 * c;
            }
            // The records offer 2 frames, so an answer of 0 shows that the refused layout decided
            // it, not an empty block.
            EXPECT_EQ(KernelProcessBlockAt(*m.kernel, r, o, 1), 0) << name;
            for (float v : written)
                EXPECT_EQ(v, 0.0f) << name;
        }
    }
}

TEST(KernelFrame, AnswersFramesAndWritesNothingForEmptyBlocks) {
    FakeOwner owner;
    for (const auto& name : Names()) {
        auto k = Make(name, owner, 2);
        float in[8] = {1, 2, 3, 4, 5, 6, 7, 8}, out[8] = {};
        ChannelBufferRecord r[5], o[2];
        r[0].samples = in;
        r[1].samples = in + 4;
        o[0].samples = out;
        o[1].samples = out + 4;
        // A count of zero or below comes back unchanged, so -3 answers -3 and is not clamped to 0.
        for (int32_t frames : {0, -3}) {
            r[0].frames = r[1].frames = frames;
            EXPECT_EQ(KernelProcessBlockAt(*k, r, o, 1), frames) << name;
            for (float v : out)
                EXPECT_EQ(v, 0.0f) << name;
        }
        // The same kernel then gets a real block, which shows that the empty calls left it able to
        // run.
        r[0].frames = r[1].frames = 4;
        EXPECT_EQ(KernelProcessBlockAt(*k, r, o, 1), 4) << name;
    }
}

TEST(KernelFrame, BlockSplitsAndStridesDoNotChangeTheOutput) {
    FakeOwner owner;
    const Signal l = BurstThenSilence(20000, 6000, 11, 0.8f), r = Sweep(20000, 30, 15000, kRate, 0.5f);
    // Vector forms read packed buffers; strided records always take the scalar forms.
    for (int32_t path : {kDspPathPentium4, kDspPathGeneric}) {
        // Forced before the kernels are made, so creation, configuration and processing all happen
        // under the same path.
        DspPathForceForTesting(path);
        for (const auto& name : Names()) {
            // One fresh kernel per run, so state left by one run, such as a delay or filter tail,
            // cannot reach the other.
            auto a = Make(name, owner, 2), b = Make(name, owner, 2);
            const auto whole = RunKernel(*a, {l, r}, Blocks{{4096}});
            const auto split = RunKernel(*b, {l, r}, Blocks{{1, 7, 0, 300, 64, 1000}});
            for (size_t ch = 0; ch < 2; ++ch) {
                EXPECT_TRUE(AllFinite(whole[ch])) << name;
                EXPECT_TRUE(SameSamples(whole[ch], split[ch]))
                    << name << " channel " << ch << " path " << path;
            }
            // `whole` comes from the path of this pass, so only the generic pass compares scalar
            // output with scalar output.
            if (path != kDspPathGeneric) continue;
            auto c = Make(name, owner, 2), d = Make(name, owner, 2);
            const auto strided = RunKernel(*c, {l, r}, Blocks{{1, 7, 0, 300, 64, 1000}, 3});
            const auto inPlace = RunKernel(*d, {l, r}, Blocks{{333}, 2}, {}, true);
            for (size_t ch = 0; ch < 2; ++ch) {
                EXPECT_TRUE(SameSamples(whole[ch], strided[ch])) << name << " channel " << ch;
                EXPECT_TRUE(SameSamples(whole[ch], inPlace[ch])) << name << " channel " << ch;
            }
        }
    }
    // The loops use only EXPECT checks, so this is reached even after a mismatch. An ASSERT would
    // return early and leave the path forced for later tests.
    DspPathRestoreForTesting();
}

TEST(KernelFrame, ProcessingAllocatesNothing) {
    FakeOwner owner;
    for (const auto& name : Names()) {
        auto k = Make(name, owner, 2);
        std::vector<float> l = Noise(4096, 2), r = Noise(4096, 3);
        ChannelBufferRecord in[5], out[2];
        in[0].samples = l.data();
        in[1].samples = r.data();
        in[0].frames = in[1].frames = 512;
        // Copying the records makes the output share the input's buffers, so each call processes
        // the result of the previous one in place.
        out[0] = in[0];
        out[1] = in[1];
        // Counting starts once the kernel and the buffers exist, so only the process calls are
        // measured.
        mizar::test::StartCountingAllocations();
        // Positions run 1, 513 and so on up to 3585, one block apart and starting from 1.
        for (int32_t i = 0; i < 8; ++i)
            KernelProcessBlockAt(*k, in, out, 512 * i + 1);
        // The count stops while the arguments are evaluated, before gtest builds any failure text
        // that could allocate.
        EXPECT_EQ(mizar::test::StopCountingAllocations(), 0) << name;
    }
}

TEST(KernelFrame, WildParametersGiveFiniteOutput) {
    FakeOwner owner;
    // Each list repeats one value, so values[0] is enough to identify it in a failure. 1e30 is
    // itself finite, but its square passes the float limit of about 3.4e38 and becomes infinite;
    // zero exposes a parameter used as a divisor.
    const std::vector<std::vector<float>> wild = {
        std::vector<float>(17, NAN), std::vector<float>(17, 1e30f), std::vector<float>(17, -1e30f),
        std::vector<float>(17, INFINITY), std::vector<float>(17, 0.0f)};
    const Signal n = Noise(8192, 21, 0.9f);
    for (const auto& name : Names()) {
        for (const auto& values : wild) {
            auto k = Make(name, owner, 2, values);
            const auto out = RunKernel(*k, {n, n});
            EXPECT_TRUE(AllFinite(out[0]) && AllFinite(out[1])) << name << " " << values[0];
        }
    }
}

} // namespace
