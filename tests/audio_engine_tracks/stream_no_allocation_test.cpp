// The buffer switch of a driver whose track streams from disk allocates nothing, also where the
// track leaves its windows and the scheduler refills them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "audio/engine/asio_driver.h"
#include "audio/engine/disk_schedule.h"
#include "audio/engine/engine_files.h"
#include "audio/engine/engine_workers.h"
#include "audio/files/file_info.h"
#include "platform/audio/audio_device.h"
#include "platform/core/clock.h"
#include "platform/vendor/asio/asio_driver.h"
#include "testsupport/alloc_counter.h"
#include "testsupport/testsupport.h"

namespace mizar::audio {
namespace {

namespace pa = platform::asio;

// Plays one long file through the "Null" driver and counts the allocations made inside each buffer
// switch. The region is a global because the position callback is a plain function that can
// capture nothing, and OneRegion answers it for whatever track is asked. The test stops the host
// and calls the buffer switch itself, letting the disk work settle before each block.
PlaySegment g_region;
intptr_t OneRegion(intptr_t, intptr_t, intptr_t) {
    return reinterpret_cast<intptr_t>(&g_region);
}

// Polls every millisecond and answers false after 30 seconds. The condition is a plain function
// pointer, so it gets the driver as an argument.
bool WaitFor(bool (*done)(AsioDriver&), AsioDriver& d) {
    const uint32_t start = platform::TickCount();
    while (!done(d))
        if (platform::TicksElapsed(start, platform::TickCount(), 30000))
            return false;
        else
            platform::SleepMilliseconds(1);
    return true;
}

TEST(StreamAllocations, TheBufferSwitchOfAStreamedTrackAllocatesNothing) {
    test::ScopedHome home;
    test::TempDir dir;
    AsioRememberedRate() = 0;
    app::AlertTestReset();
    AudioFileRoutinesInstall();
    EngineFilesAllowDirectIo(false);
    platform::WaveData w;
    w.rate = 44100;
    w.channels = 1;
    w.samples.assign(1, std::vector<float>(size_t(44100) * 3));
    // A sawtooth from -1000/2048 to 999/2048 that repeats every 2000 frames.
    for (size_t i = 0; i < w.samples[0].size(); ++i)
        w.samples[0][i] = float(int(i % 2000) - 1000) / 2048.0f;
    ASSERT_TRUE(platform::WaveFileWrite(dir.file("long.wav"), w, 16));
    FileSpec spec;
    spec.folder = dir.path();
    spec.name = "long.wav";
    EngineAudioFile* f = nullptr;
    ASSERT_EQ(EngineAudioFileOpen(spec, &f), 0);

    AsioDriver d;
    d.asio.driver_name = "Null";
    ASSERT_EQ(d.OpenDevice(), 0);
    TrackChannel* t = d.CreateTrackChannel(0);
    ASSERT_NE(t, nullptr);
    t->SetLevel(90, 0);
    g_region = {nullptr, 0, 44100 * 3, f, 0};
    d.SetPositionCallback(&OneRegion);
    ASSERT_EQ(d.Start(), 0);
    d.Prepare();
    d.host()->stop(); // the test thread is the driver's thread from here
    ASSERT_EQ(d.Resume(0), 0);

    pa::AsioTime time;
    // Marks the two fields filled in for each block below as valid.
    time.time_info.flags = pa::kSystemTimeValid | pa::kSamplePositionValid;
    const int64_t base = d.play_start_position;
    // Enough blocks to cross three windows: a window of 8192 frames and blocks of 512 would give
    // 48.
    const int blocks = 3 * d.scheduler->window_length() / d.block_size;
    int allocations = 0;
    for (int i = 0; i < blocks; ++i) {
        // The scheduler and the disk keep up with blocks that come faster than the clock.
        ASSERT_TRUE(WaitFor(
            [](AsioDriver& x) { return !x.scheduler->task_queued() && x.scheduler->reads_outstanding.load() == 0 && x.mix.LanesIdle(); },
            d));
        time.time_info.sample_position = base + int64_t(i) * d.block_size;
        // Microseconds to nanoseconds, the unit of the ASIO system time.
        time.time_info.system_time = int64_t(platform::MicrosecondsNow()) * 1000;
        // Counting encloses the buffer switch alone, so the waiting above stays out of the total.
        mizar::test::StartCountingAllocations();
        // The buffer index alternates between 0 and 1, as with a driver's double buffer.
        AsioDriver::BufferSwitchTimeInfo(&d, &time, i & 1, 1);
        allocations += mizar::test::StopCountingAllocations();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_GE(d.scheduler->passes(), 3); // windows were refilled on the way
    TrackStream* s = d.mix.Track(0)->stream;
    ASSERT_NE(s, nullptr);
    // Shows that the track really streamed, since a silent run could also allocate nothing. Two
    // blocks of slack are allowed: 48 blocks of 512 need at least 23552 frames.
    EXPECT_GE(s->frames_played(), int64_t(blocks - 2) * d.block_size);
    EXPECT_EQ(s->last_shortfall(), TrackStream::Shortfall::None);
    d.Stop();
    // The track goes before the device, and the file it read from is closed last.
    EXPECT_EQ(d.DeleteTrackChannel(t), 0);
    d.CloseDevice();
    EngineAudioFileClose(f);
    app::AlertTestEnd();
    EngineWorkersStop();
}

} // namespace
} // namespace mizar::audio
