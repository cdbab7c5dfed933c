// A ReWire device's signal through the engine into the "Wave File" device, block by block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "audio/engine/asio_driver.h"
#include "audio/engine/engine_workers.h"
#include "audio/engine/rewire_link.h"
#include "platform/audio/audio_device.h"
#include "platform/core/clock.h"
#include "platform/modules/modules.h"
#include "testsupport/checkout_paths.h"
#include "testsupport/testsupport.h"

namespace mizar::audio {
namespace {

struct StandInDevice {
    char name[rewire::kNameBytes] = {};
    int32_t channels = 0;
    int32_t open_result = 1;
    int32_t close_ok = 1;
    float level = 1.0f;
    int32_t reposition = rewire::kNoRequest, tempo = rewire::kNoRequest, loop_start = rewire::kNoRequest,
            loop_end = rewire::kNoRequest, play_request = rewire::kNoRequest;
};

TEST(ReWirePlayback, ADevicesSignalIsInTheWaveFileSampleForSample) {
    test::ScopedHome home;
    test::TempDir dir;
    ReWireLibraryName() = std::string(REWIRE_STANDINS) + "/v1/ReWire.so";
    platform::ModuleHandle module = platform::LoadModule(ReWireLibraryName());
    ASSERT_NE(module, nullptr);
    StandInDevice device;
    std::strcpy(device.name, "Bassline");
    device.channels = 2;
    platform::FindFunction<void (*)(const StandInDevice*, int32_t, int32_t)>(module, "ReWireStandInSetup")(
        &device, 1, 1);
    const std::string path = dir.file("rewire.wav");
    platform::WaveFileDeviceSetPath(path);
    {
        AsioDriver d;
        d.asio.driver_name = "Wave File";
        d.asio.outputs_to_use = 2;
        ASSERT_EQ(d.OpenDevice(), 0);
        ASSERT_EQ(d.rewire, 2);
        char name[32];
        d.ChannelName(kKindInstrument, kInstrumentChannels + 1, sizeof name, name);
        EXPECT_STREQ(name, "BasslineB");
        MixChannel* c = d.mix.MakeChannel(kKindInstrument, kInstrumentChannels); // the device's first channel
        ASSERT_NE(c, nullptr);
        c->active = true;
        ASSERT_TRUE(d.mix.RoutingRebuild());
        ASSERT_EQ(d.Start(), 0);
        d.Prepare();
        ASSERT_EQ(d.Resume(1), 0);
        const uint32_t start = platform::TickCount();
        // The wait polls each 5 ms and gives up after 30000 ms, so an engine that runs no blocks
        // cannot hang the test.
        while (d.blocks_run.load() < 40 && !platform::TicksElapsed(start, platform::TickCount(), 30000))
            platform::SleepMilliseconds(5);
        d.Stop();
        // The counter lives in the module, so it has to be read before FreeModule.
        EXPECT_GT(platform::FindFunction<int32_t (*)(int32_t)>(module, "ReWireStandInCounter")(1), 0)
            << "driven";
        d.CloseDevice();
    }
    platform::WaveFileDeviceSetPath("");
    EngineWorkersStop();
    ReWireLibraryName() = "ReWire.dll";
    platform::FreeModule(module);

    platform::WaveData w;
    std::string error;
    ASSERT_TRUE(platform::WaveFileRead(path, &w, &error)) << error;
    ASSERT_EQ(w.channels, 2);
    const auto& left = w.samples[0];
    size_t first = 0;
    // Silence ahead of the signal is skipped. The sawtooth's own zero would be skipped too, which
    // is why the comparison starts one sample after the first non-zero one.
    while (first < left.size() && left[first] == 0.0f)
        ++first;
    ASSERT_LT(first + 4096, left.size()) << "the device is heard";
    // The device's sawtooth (channel 1: n mod 64 / 1024) goes on without a gap or a repeat.
    size_t checked = 0;
    for (size_t i = first + 1; i < left.size() && checked < 4096; ++i, ++checked) {
        const float step = left[i] - left[i - 1];
        // A repeated sample gives a step of 0 and fails, a lost one gives 2/1024 and fails. The
        // drop from 63/1024 to 0 is the ramp's wrap and needs its own case.
        const bool next =
            std::fabs(step - 1.0f / 1024.0f) < 1e-7f || (left[i] == 0.0f && left[i - 1] == 63.0f / 1024.0f);
        ASSERT_TRUE(next) << i << ": " << left[i - 1] << " -> " << left[i];
        ASSERT_EQ(w.samples[1][i], left[i]);
    }
    EXPECT_EQ(checked, 4096u);
}

} // namespace
} // namespace mizar::audio
