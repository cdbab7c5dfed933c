// The command line with the instrument-side kernels: the small synth playing an event list over a
// file sox wrote, read back by sox; the vocoder with a sox carrier on the side chain; the filter
// bank over sox noise.
#include "kernel_harness.h"
#include "kernel_registry.h"
#include "testsupport/checkout_paths.h"
#include "testsupport/testsupport.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

using namespace mizar::plugins::fxtest;

namespace {

bool SoxHere() {
    return mizar::test::RunChild({"sox", "--version"}).status == 0;
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

// sox's "Rough frequency" of a file.
float SoxRoughFrequency(const std::string& path) {
    // sox prints its statistics on the error stream.
    const auto r = mizar::test::RunChild({"sh", "-c", "sox '" + path + "' -n stat 2>&1"});
    const std::string& all = r.out;
    const size_t at = all.find("Rough   frequency:");
    return at == std::string::npos ? -1.0f : std::strtof(all.c_str() + at + 18, nullptr);
}

} // namespace

TEST(SynthTool, TheSmallSynthPlaysAnEventListAtItsSamples) {
    if (!SoxHere()) GTEST_SKIP() << "sox is not installed";
    mizar::test::TempDir dir;
    const std::string in = dir.file("silence.wav"), out = dir.file("synth.wav"), list = dir.file("notes.txt");
    ASSERT_EQ(mizar::test::RunChild({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", in, "trim", "0", "1"})
                  .status,
              0);
    WriteText(list, "# an A from 0.1 s to 0.9 s\n4410 0x90 69 100\n39690 0x80 69 0\n");
    // A triangle whose overtones the filter takes (a corner near 450 Hz), no modulation.
    const auto run = mizar::test::RunChild(
        {EFFECTDSP_RUN, "smallsynth", in,  out,  "--events", list, "0", "0", "2",   "0",
         "5",           "0",          "0", "45", "0",        "3",  "0", "0", "0",   "0",
         "100",         "100",        "0", "20", "0",        "0",  "0", "5", "0",   "0",
         "0",           "0",          "0", "0",  "0",        "8",  "0", "0", "100", "5"});
    ASSERT_EQ(run.status, 0) << run.out;
    Wave w;
    std::string error;
    ASSERT_TRUE(ReadWave(out, w, error)) << error;
    ASSERT_EQ(w.channels.size(), 1u);
    const Signal& s = w.channels[0];
    EXPECT_EQ(Peak(s, 0, 4410), 1.0e-10f);
    EXPECT_GT(Peak(s, 4410, 4420), 1.0e-4f);
    EXPECT_LT(Peak(s, 41000), 1.0e-4f); // 30 ms after a release of 5 ms
    // sox hears an A.
    const std::string middle = dir.file("middle.wav");
    ASSERT_EQ(mizar::test::RunChild({"sox", out, middle, "trim", "0.2", "0.5"}).status, 0);
    EXPECT_NEAR(SoxRoughFrequency(middle), 440.0f, 5.0f);
    // A damaged list is refused.
    WriteText(list, "4410 0x90 sixty 100\n");
    EXPECT_NE(mizar::test::RunChild({EFFECTDSP_RUN, "smallsynth", in, out, "--events", list}).status, 0);
}

TEST(SynthTool, TheVocoderAndTheFilterbankRunOverSoxFiles) {
    if (!SoxHere()) GTEST_SKIP() << "sox is not installed";
    mizar::test::TempDir dir;
    const std::string voice = dir.file("voice.wav"), carrier = dir.file("saw.wav"), out = dir.file("v.wav");
    // A "voice": pink noise through a band sweeping up; the carrier a sawtooth.
    ASSERT_EQ(mizar::test::RunChild({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", voice, "synth", "1",
                                     "pinknoise", "sinc", "300-600", "gain", "-6"})
                  .status,
              0);
    ASSERT_EQ(mizar::test::RunChild({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", carrier, "synth", "1",
                                     "sawtooth", "110", "gain", "-6"})
                  .status,
              0);
    // "Synthesis In" SideCh: the sox sawtooth is the carrier.
    auto run = mizar::test::RunChild({EFFECTDSP_RUN, "vocoder", voice, out, "--side", carrier, "0", "1"});
    ASSERT_EQ(run.status, 0) << run.out;
    Wave w;
    std::string error;
    ASSERT_TRUE(ReadWave(out, w, error)) << error;
    ASSERT_EQ(w.channels.size(), 2u);
    EXPECT_TRUE(AllFinite(w.channels[0]));
    EXPECT_GT(Rms(w.channels[0], 22050), 1.0e-3f);
    // The carrier only ("Syn" output mode): at most half the sawtooth.
    std::vector<std::string> args = {EFFECTDSP_RUN, "vocoder", voice, out, "--side", carrier};
    for (int i = 1; i <= 31; ++i)
        args.push_back(i == 2 ? "1" : i == 27 ? "1" : i == 3 ? "20" : i == 5 ? "100" : i == 6 ? "8000" : "0");
    run = mizar::test::RunChild(args);
    ASSERT_EQ(run.status, 0) << run.out;
    Wave c, back;
    ASSERT_TRUE(ReadWave(carrier, c, error) && ReadWave(out, back, error)) << error;
    for (size_t i = 0; i < back.channels[0].size(); i += 101)
        ASSERT_NEAR(back.channels[0][i], 0.5f * c.channels[0][i], 1e-6f) << i;

    const std::string noise = dir.file("noise.wav"), fb = dir.file("fb.wav");
    ASSERT_EQ(mizar::test::RunChild({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", noise, "synth", "1",
                                     "whitenoise", "gain", "-12"})
                  .status,
              0);
    run = mizar::test::RunChild({EFFECTDSP_RUN, "filterbank", noise, fb});
    ASSERT_EQ(run.status, 0) << run.out;
    ASSERT_TRUE(ReadWave(fb, w, error)) << error;
    EXPECT_GT(Rms(w.channels[1], 24000), 1.0e-3f);
    EXPECT_EQ(mizar::test::RunChild({EFFECTDSP_RUN, "filterbank", carrier, fb}).status, 1); // mono: refused
}
