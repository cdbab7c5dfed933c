// Play control of the ASIO family on the "Null" device: the streaming and pre-start states
// through Resume, Pause and SetStreaming, the hardware position, and the buffer switch's
// engine block sets.
#include <functional>
#include <string>
#include <vector>

#include "audio/engine/driver_transport.h"
#include "driver_fixture.h"

namespace mizar::audio {
namespace {

using test_driver::DriverTest;
using test_driver::Play;
using test_driver::WaitBlocks;
using test_driver::WaitFor;

using AsioStream = DriverTest;

TEST_F(AsioStream, ResumePauseAndStreamingFollowTheStateTable) {
    AsioDriver d;
    d.asio.driver_name = "Null";
    ASSERT_EQ(d.OpenDevice(), 0);
    struct Step {
        const char* what;
        std::function<int32_t()> run;
        int32_t answer, streaming, pre_start;
        bool started;
    };
    const std::vector<Step> steps = {
        {"resume before play", [&] { return d.Resume(1); }, 0, 0, 0, false},
        {"pause while stopped", [&] { return d.Pause(1); }, 0, 0, 0, false},
        {"stream without play starts the driver",
         [&] {
             d.SetStreaming(1);
             return 0;
         },
         0, -1, 1, true},
        {"a second request changes nothing",
         [&] {
             d.SetStreaming(1);
             return 0;
         },
         0, -1, 1, true},
        {"resume while the free stream prepares",
         [&] {
             d.playing = 2;
             const int32_t r = d.Resume(1);
             d.playing = 0;
             return r;
         },
         kErrResumeWhilePreparing, -1, 1, true},
        {"stream off",
         [&] {
             d.SetStreaming(0);
             return 0;
         },
         0, 0, 0, true},
        {"start and prepare",
         [&] {
             d.Start();
             d.Prepare();
             return d.playing;
         },
         2, 0, 0, true},
        {"resume plays", [&] { return d.Resume(1); }, 0, 1, 0, true},
        {"a second resume leaves the running counters alone",
         [&] {
             test_driver::WaitBlocks(d, 2);
             const int64_t start = d.play_start_position;
             const int32_t r = d.Resume(1);
             // Reset counters would take a new play start and run the catch-up again.
             return r == 0 && d.play_start_position == start ? 0 : -99;
         },
         0, 1, 0, true},
        {"stream asked for while playing waits",
         [&] {
             d.SetStreaming(1);
             return 0;
         },
         0, 1, -1, true},
        {"pause hands over to the free stream", [&] { return d.Pause(1); }, 0, -1, 1, true},
        {"stream off again",
         [&] {
             d.SetStreaming(0);
             return 0;
         },
         0, 0, 0, true},
        {"resume after pause", [&] { return d.Resume(1); }, 0, 1, 0, true},
        {"pause stops", [&] { return d.Pause(1); }, 0, 0, 0, true},
        {"a stopped driver is not started from the GUI",
         [&] {
             d.AsioDriverStop();
             return d.Resume(1);
         },
         -1, 0, 0, false},
        {"but from another thread", [&] { return d.Resume(0); }, 0, 1, 0, true},
        {"stop pauses", [&] { return d.Stop(); }, 0, 0, 0, true},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(s.run(), s.answer) << s.what;
        EXPECT_EQ(d.streaming.load(), s.streaming) << s.what;
        EXPECT_EQ(d.pre_start, s.pre_start) << s.what;
        EXPECT_EQ(d.started, s.started) << s.what;
    }
    EXPECT_EQ(d.CloseDevice(), 0);
    EXPECT_FALSE(d.started);
}

TEST_F(AsioStream, PauseKeepsThePositionAndClearsTheOutputs) {
    AsioDriver d;
    d.asio.driver_name = "Null";
    ASSERT_EQ(d.OpenDevice(), 0);
    d.SetPositionBase(1000);
    Play(d);
    // The estimate between callbacks may step back by up to a millisecond when the next one
    // comes, so wait on what the callbacks reported, a block past the four checked below.
    ASSERT_TRUE(WaitFor([&] {
        return d.last_sample_position.load() - d.play_start_position - d.sample_debt.load() >
               5 * int64_t(d.block_size);
    }));
    d.host()->stop(); // no more callbacks: the halves stay as the pause leaves them
    for (int h = 0; h < 2; ++h)
        for (int c = 0; c < d.outputs; ++c)
            d.host()->device()->Buffer(false, c, h)[5] = 0.25f;
    const int32_t before = d.Position();
    EXPECT_GE(before, 1000 + 4 * d.block_size);
    EXPECT_EQ(d.Pause(1), 0);
    EXPECT_EQ(d.saved_position_base, 1000);
    EXPECT_GE(d.position_base, before);
    EXPECT_EQ(d.streaming.load(), 0);
    // The driver runs: the next callback clears the halves, so no block or copy meets the clear.
    EXPECT_EQ(d.host()->device()->Buffer(false, 0, 0)[5], 0.25f);
    AsioDriver::BufferSwitch(&d, 0, 1);
    for (int h = 0; h < 2; ++h)
        for (int c = 0; c < d.outputs; ++c)
            EXPECT_EQ(d.host()->device()->Buffer(false, c, h)[5], 0.0f) << c << " " << h;
    EXPECT_EQ(d.HardwarePosition(), 0);
    d.CloseDevice();
}

TEST_F(AsioStream, HardwarePositionGrowsWithTheBlocksPlayed) {
    AsioDriver d;
    d.asio.driver_name = "Null";
    ASSERT_EQ(d.OpenDevice(), 0);
    ASSERT_EQ(d.Start(), 0);
    d.Prepare();
    EXPECT_EQ(d.HardwarePosition(), 0); // not streaming
    ASSERT_EQ(d.Resume(1), 0);
    ASSERT_TRUE(WaitFor([&] { return d.position_valid.load(); }));
    // The first callback caught up the output latency: what it played is heard one latency later.
    ASSERT_TRUE(WaitBlocks(d, 2));
    const int32_t block = d.block_size;
    const int64_t s0 = d.last_sample_position.load();
    const int32_t p0 = d.HardwarePosition();
    ASSERT_TRUE(WaitFor([&] { return d.last_sample_position.load() >= s0 + 10 * block; }));
    const int64_t s1 = d.last_sample_position.load();
    const int32_t p1 = d.HardwarePosition();
    EXPECT_NEAR(double(p1 - p0), double(s1 - s0), 4.0 * block); // a late callback skews one reading
    EXPECT_GT(p1, 0);
    d.host()->stop();
    // Engine blocks run ahead of the hardware by the catch-up, never behind it.
    EXPECT_GE(d.output_counter, int64_t(p1));
    d.Stop();
    EXPECT_EQ(d.HardwarePosition(), 0);
    d.CloseDevice();
}

// A play start resumed at once, its first callback run by hand: whether the song clock waits
// for the first block to be heard or the callback catches the output latency up unheard, the
// position trails the blocks rendered by the latency and a block. Counted from the resume, a
// waited-for play's position ran the wait ahead of the song, so an instrument's notes all
// looked too late to queue and a take played back silent.
TEST_F(AsioStream, APlaysPositionTrailsItsRenderedBlocksAlikeWhetherOrNotTheClockWaits) {
    for (const bool taken : {false, true}) {
        SCOPED_TRACE(taken ? "the clock waits" : "no clock waits");
        AsioDriver d;
        d.asio.driver_name = "Null";
        ASSERT_EQ(d.OpenDevice(), 0);
        const int64_t block = d.block_size;
        d.output_latency = int32_t(2 * block);
        ASSERT_EQ(d.Start(), 0);
        AudioTransportStateOf().resume_follows = true;
        d.Prepare();
        AudioTransportStateOf().resume_follows = false;
        EXPECT_EQ(d.pre_processed.load(), 0);
        d.host()->stop(); // the callbacks are the test's own from here
        ASSERT_EQ(d.Resume(1), 0);
        uint64_t heard = 0;
        if (taken) {
            ASSERT_TRUE(AudioStartWaitTake(&heard));
        }
        AsioDriver::BufferSwitch(&d, 0, 1);
        // The position estimate between callbacks may add up to a block.
        const int64_t lead = d.output_counter - d.HardwarePosition();
        const int64_t expected = d.output_latency + (1 - d.asio.output_delay) * block;
        EXPECT_GE(lead, expected - block / 8) << "rendered " << d.output_counter;
        EXPECT_LE(lead, expected + block) << "rendered " << d.output_counter;
        d.Stop();
        d.CloseDevice();
    }
}

TEST_F(AsioStream, FirstBlocksReadNoInputsAndPreprocessedBlocksCountTowardsTheDebt) {
    AsioDriver d;
    d.asio.driver_name = "Null";
    d.asio.output_delay = -2; // two blocks of latency beyond the device's own are run ahead
    ASSERT_EQ(d.OpenDevice(), 0);
    d.output_latency = 3 * d.block_size;
    ASSERT_EQ(d.Start(), 0);
    d.Prepare();
    EXPECT_EQ(d.pre_processed.load(), 2 * d.block_size);
    EXPECT_EQ(d.safety_offset, kAsioSafetyOffsetFirst);
    ASSERT_EQ(d.Resume(1), 0);
    ASSERT_TRUE(WaitFor([&] { return d.position_valid.load(); }));
    ASSERT_TRUE(WaitBlocks(d, 3));
    d.host()->stop();
    EXPECT_EQ(d.pre_processed.load(), 0);
    // The input counter started two blocks behind the output counter.
    EXPECT_EQ(d.output_counter - d.input_counter, 2 * int64_t(d.block_size));
    EXPECT_LT(d.sample_debt.load(), d.block_size);
    d.CloseDevice();
}

TEST_F(AsioStream, SampleRateIsRememberedUntilTheBuffersExist) {
    {
        AsioDriver d;
        EXPECT_EQ(d.SetSampleRate(48000), platform::asio::kAseNotPresent); // no driver yet
        EXPECT_EQ(AsioRememberedRate(), 48000);
        d.asio.driver_name = "Null";
        ASSERT_EQ(d.OpenDevice(), 0);
        // The engine start asked for its first rate while initialised: the remembered one won.
        EXPECT_EQ(d.SampleRate(), 48000);
        EXPECT_EQ(d.hardware_rate, 48000);
        double rate = 0;
        d.host()->getSampleRate(&rate);
        EXPECT_EQ(rate, 48000.0);
        d.SetStreaming(1);
        EXPECT_EQ(d.SetSampleRate(96000), 0);
        EXPECT_EQ(d.hardware_rate, 96000);
        // Suspended and resumed: the free stream runs again.
        EXPECT_TRUE(d.started);
        EXPECT_EQ(d.pre_start, 1);
        d.host()->getSampleRate(&rate);
        EXPECT_EQ(rate, 96000.0);
        d.CloseDevice();
    }
    AsioRememberedRate() = 0;
}

TEST_F(AsioStream, ClockSourcesAreNamedAndSelected) {
    platform::asio::AsioStandIn().clock_sources = 3;
    AsioDriver d;
    d.asio.driver_name = "Null";
    d.asio.clock_source = 5; // beyond the list: back to the first
    ASSERT_EQ(d.OpenDevice(), 0);
    EXPECT_EQ(d.asio.clock_source, 0);
    ASSERT_EQ(d.clock_count, 3);
    EXPECT_STREQ(d.AsioClockSourceName(0), "Internal");
    EXPECT_STREQ(d.AsioClockSourceName(2), "External 2");
    EXPECT_STREQ(d.AsioClockSourceName(3), "");
    EXPECT_EQ(d.AsioClockSourceSelect(2), 0);
    EXPECT_EQ(d.host()->clock_source(), 2);
    EXPECT_EQ(d.AsioClockSourceSelect(7), platform::asio::kAseInvalidParameter);
    EXPECT_EQ(d.Idle(), platform::asio::kAseInvalidParameter); // the answer was posted

    int32_t song_rate = 0;
    static int32_t* seen = nullptr;
    seen = &song_rate;
    AsioSongRateHookInstall([](int32_t r) { *seen = r; });
    d.asio.clock_source = 1;
    d.SetStreaming(1);
    AsioClockSourceChanged();
    EXPECT_EQ(d.host()->clock_source(), 1);
    EXPECT_TRUE(d.started);
    EXPECT_EQ(song_rate, 0); // the driver's rate is the engine's
    platform::asio::AsioStandIn().external_rate = 48000;
    d.asio.clock_source = 2;
    AsioClockSourceChanged();
    EXPECT_EQ(song_rate, 48000); // announced by the driver: the song follows
    platform::asio::AsioStandIn().external_rate = 0;
    AsioSongRateHookInstall(nullptr);
    d.CloseDevice();
}

} // namespace
} // namespace mizar::audio
