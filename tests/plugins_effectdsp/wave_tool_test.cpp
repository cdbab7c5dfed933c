// The command line that runs a kernel over WAVE files, fed by sox and read back by sox.
#include "kernel_harness.h"
#include "testsupport/checkout_paths.h"
#include "testsupport/testsupport.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace mizar::plugins::fxtest;

namespace {

bool HaveSox() {
    return mizar::test::RunChild({"sox", "--version"}).status == 0;
}

TEST(EffectTool, RunsAKernelOverASoxFile) {
    if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
    mizar::test::TempDir dir;
    const std::string in = dir.file("sine.wav"), out = dir.file("out.wav");
    // A 16-bit stereo sine at 1 kHz, -12 dBFS, written by sox.
    ASSERT_EQ(mizar::test::RunChild({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", in, "synth", "1",
                                     "sine", "1000", "gain", "-12"})
                  .status,
              0);
    const auto run = mizar::test::RunChild({EFFECTDSP_RUN, "peak", in, out, "1000", "9", "2", "1"});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("set 0"), std::string::npos) << run.out;

    Wave source, result;
    std::string error;
    ASSERT_TRUE(ReadWave(in, source, error)) << error;
    ASSERT_TRUE(ReadWave(out, result, error)) << error;
    ASSERT_EQ(result.channels.size(), 2u);
    EXPECT_EQ(result.rate, 44100);
    const float db = Db(Rms(result.channels[1], 22050) / Rms(source.channels[1], 22050));
    EXPECT_NEAR(db, 9.0f, 0.1f);

    // sox reads the float file we wrote: converted by it to 16 bits, it holds the same samples.
    const std::string back = dir.file("back.wav");
    ASSERT_EQ(mizar::test::RunChild({"sox", out, "-b", "16", back}).status, 0);
    Wave converted;
    ASSERT_TRUE(ReadWave(back, converted, error)) << error;
    ASSERT_EQ(converted.channels.size(), 2u);
    ASSERT_EQ(converted.channels[0].size(), result.channels[0].size());
    for (size_t i = 0; i < result.channels[0].size(); i += 97)
        ASSERT_NEAR(converted.channels[0][i], result.channels[0][i], 2.0f / 32768) << i;

    EXPECT_NE(mizar::test::RunChild({EFFECTDSP_RUN, "nosuchkernel", in, out}).status, 0);
}

TEST(EffectTool, DamagedWaveFilesAreRefused) {
    mizar::test::TempDir dir;
    Wave w;
    w.channels = {Sine(100, 440, 44100)};
    const std::string path = dir.file("a.wav");
    ASSERT_TRUE(WriteWave(path, w, false));
    Wave back;
    std::string error;
    ASSERT_TRUE(ReadWave(path, back, error)) << error;
    EXPECT_NEAR(back.channels[0][10], w.channels[0][10], 1.0f / 16384);

    // Cut inside the data chunk: its size now runs past the end.
    ASSERT_EQ(truncate(path.c_str(), 100), 0);
    EXPECT_FALSE(ReadWave(path, back, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(ReadWave(dir.file("missing.wav"), back, error));
}

} // namespace
