// The "Wave File" device's inputs read from $MIZAR_WAVE_INPUT, through the ASIO family to the
// written output: once through the engine (an input routed to an output at a level) and once
// through the stand-in's direct monitor (the engine's input left unrouted).
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/engine/lane_mixing.h"
#include "driver_fixture.h"
#include "platform/audio/audio_device.h"

namespace mizar::audio {
namespace {

using test_driver::DriverTest;
using test_driver::Play;
using test_driver::WaitBlocks;

constexpr int32_t kBlock = 1024;

// A distinct signal per frame, so that a block found in the output tells where it came from.
std::vector<float> Signal(size_t frames) {
    std::vector<float> s(frames);
    uint32_t x = 12345;
    for (size_t i = 0; i < frames; ++i) {
        x = x * 214013u + 2531011u;
        s[i] = float(int((x >> 16) & 0x7fff) - 16384) / 32768.0f;
    }
    return s;
}

class WaveInput : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        input = Signal(size_t(44100) * 4);
        platform::WaveData w;
        w.rate = 44100;
        w.channels = 1;
        w.samples = {input};
        in_path = dir.file("in.wav");
        out_path = dir.file("out.wav");
        ASSERT_TRUE(platform::WaveFileWrite(in_path, w, 32));
        setenv("MIZAR_WAVE_INPUT", in_path.c_str(), 1);
        platform::WaveFileDeviceSetPath(out_path);
    }
    void TearDown() override {
        unsetenv("MIZAR_WAVE_INPUT");
        platform::WaveFileDeviceSetPath("");
        DriverTest::TearDown();
    }
    // Plays until `blocks` more engine blocks ran, closes, and reads output channel 0.
    std::vector<float> Record(AsioDriver& d, int blocks) {
        Play(d);
        EXPECT_TRUE(WaitBlocks(d, blocks));
        d.Stop();
        d.CloseDevice();
        platform::WaveData w;
        std::string error;
        EXPECT_TRUE(platform::WaveFileRead(out_path, &w, &error)) << error;
        return w.samples.empty() ? std::vector<float>() : w.samples[0];
    }
    // The output is silence (before the stream), then the same blocks of the input times
    // `gain`, then silence again (after the pause at stop); answers how many blocks matched.
    int MatchedBlocks(const std::vector<float>& out, double gain) {
        int matched = 0, phase = 0;
        for (size_t b = 0; (b + 1) * kBlock <= out.size() && (b + 1) * kBlock <= input.size(); ++b) {
            bool silent = true, same = true;
            for (size_t f = b * kBlock; f < (b + 1) * kBlock; ++f) {
                silent = silent && out[f] == 0.0f;
                same = same && std::fabs(out[f] - float(input[f] * gain)) <= 1e-6f;
            }
            EXPECT_TRUE(silent || same) << "block " << b;
            if (same && !silent) {
                EXPECT_LE(phase, 1) << "block " << b << " matches after the end";
                phase = 1;
                ++matched;
            } else if (phase == 1) {
                phase = 2;
            }
        }
        return matched;
    }
    test::TempDir dir;
    std::vector<float> input;
    std::string in_path, out_path;
};

TEST_F(WaveInput, AnInputRoutedToAnOutputIsWrittenAtItsLevel) {
    AsioDriver d;
    d.asio.driver_name = "Wave File";
    d.asio.outputs_to_use = 2;
    d.asio.flags = kAsioFlagSoftwareMonitoring; // the hardware monitor stays off
    ASSERT_EQ(d.OpenDevice(), 0);
    ASSERT_EQ(d.block_size, kBlock);
    ASSERT_EQ(d.SetInputRoute(0, 0, 1), 0);
    d.SetInputLevel(0, 64, 64);
    EXPECT_EQ(d.monitors[0].gain, 0);
    const std::vector<float> out = Record(d, 30);
    EXPECT_GE(MatchedBlocks(out, GainFromRaw(64)), 20);
}

TEST_F(WaveInput, TheDirectMonitorAddsTheInputAtTheMonitorGain) {
    AsioDriver d;
    d.asio.driver_name = "Wave File";
    d.asio.outputs_to_use = 2;
    ASSERT_EQ(d.OpenDevice(), 0);
    // Hard left on output 0 at level 64; the engine's input channel is not routed.
    d.SetInputLevel(0, 64, 0);
    ASSERT_EQ(d.monitors[0].pan, 0);
    const double gain = double(AsioMonitorGain(64)) / 0x20000000;
    EXPECT_NEAR(gain, GainFromRaw(64), 1e-6);
    const std::vector<float> out = Record(d, 30);
    // The monitor runs from the device's first block: nothing in the output is silent.
    EXPECT_GE(MatchedBlocks(out, gain), 28);
    EXPECT_NE(out[0], 0.0f);
}

TEST_F(WaveInput, WithoutTheVariableTheInputsAreSilent) {
    unsetenv("MIZAR_WAVE_INPUT");
    AsioDriver d;
    d.asio.driver_name = "Wave File";
    d.asio.outputs_to_use = 2;
    ASSERT_EQ(d.OpenDevice(), 0);
    d.SetInputLevel(0, 90, 90);
    d.SetInputRoute(0, 0, 1);
    const std::vector<float> out = Record(d, 10);
    ASSERT_GE(out.size(), size_t(10 * kBlock));
    for (float v : out)
        ASSERT_EQ(v, 0.0f);
}

} // namespace
} // namespace mizar::audio
