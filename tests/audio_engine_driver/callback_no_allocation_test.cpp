// The ASIO family's buffer switch allocates nothing: the catch-up of the first callback, the
// blocks of both halves with inputs and outputs, the time code and the position bookkeeping.
#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "driver_fixture.h"
#include "testsupport/alloc_counter.h"


namespace mizar::audio {
namespace {

using test_driver::DriverTest;
namespace pa = platform::asio;

std::atomic<int> g_time_codes{0};
void CountTimeCode(int32_t, int32_t, int32_t) {
    g_time_codes.fetch_add(1);
}

using AsioCallbackAllocations = DriverTest;

TEST_F(AsioCallbackAllocations, TheBufferSwitchAllocatesNothing) {
    AsioDriver d;
    d.asio.driver_name = "Null";
    ASSERT_EQ(d.OpenDevice(), 0);
    std::vector<float> tone(size_t(d.block_size) * 64, 0.25f);
    TrackChannel* t = d.CreateTrackChannel(0);
    ASSERT_NE(t, nullptr);
    MixChannel* c = d.mix.Track(0);
    c->source[0] = tone.data();
    c->source_frames = int64_t(tone.size());
    c->source_rate = d.sample_rate;
    d.SetInputRoute(0, 0, 1);
    d.SetInputLevel(0, 90, 90);
    ASSERT_TRUE(d.mix.RoutingRebuild());
    ASSERT_EQ(d.Start(), 0);
    d.Prepare();
    d.host()->stop(); // the test thread is the driver's thread from here
    ASSERT_EQ(d.Resume(0), 0);
    g_time_codes.store(0); // a repeated run starts counting again
    d.time_code_routine.store(&CountTimeCode);
    d.output_latency = 4 * d.block_size; // a first callback with catch-up blocks

    pa::AsioTime time;
    time.time_info.flags = pa::kSystemTimeValid | pa::kSamplePositionValid;
    time.time_code.flags = pa::kTcValid | pa::kTcRunning;
    const int64_t before = d.blocks_run.load();
    const int64_t base = d.play_start_position;
    mizar::test::StartCountingAllocations();
    for (int i = 0; i < 16; ++i) {
        time.time_info.sample_position = base + int64_t(i) * d.block_size;
        time.time_info.system_time = int64_t(platform::MicrosecondsNow()) * 1000;
        time.time_code.time_code_samples = time.time_info.sample_position;
        AsioDriver::BufferSwitchTimeInfo(&d, &time, i & 1, 1);
        AsioDriver::BufferSwitch(&d, (i + 1) & 1, 1);
        (void)d.HardwarePosition();
    }
    const int allocations = mizar::test::StopCountingAllocations();
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(d.blocks_run.load() - before, 32 + 4); // the latency's four blocks caught up too
    EXPECT_EQ(g_time_codes.load(), 32);
    d.time_code_routine.store(nullptr);
    EXPECT_EQ(d.DeleteTrackChannel(t), 0);
    d.CloseDevice();
}

} // namespace
} // namespace mizar::audio
