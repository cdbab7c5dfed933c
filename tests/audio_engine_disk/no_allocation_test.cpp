// The block's side of the disk paths allocates nothing: a scheduled stream's reads (with the
// conversions and the window hand-over) and a writer's taps (with the buffer hand-over).
#include <atomic>
#include <cstdlib>
#include <new>

#include "audio/engine/disk_schedule.h"
#include "audio/engine/record_writer.h"
#include "disk_fixture.h"
#include "platform/core/clock.h"
#include "testsupport/alloc_counter.h"


namespace mizar::audio {
namespace {

using test_disk::DiskFixture;
using test_disk::MakePool;

PlaySegment g_segment;
intptr_t OneRegion(intptr_t, intptr_t, intptr_t) {
    return reinterpret_cast<intptr_t>(&g_segment);
}

class NoAllocation : public DiskFixture {};

TEST_F(NoAllocation, ScheduledReadsAndRecordTapsAllocateNothing) {
    constexpr int32_t kWindow = 4096, kBlock = 1024;
    ASSERT_TRUE(
        Sox({"-n", "-r", "44100", "-c", "2", "-b", "16", dir_.file("s.wav"), "synth", "2", "sine", "440"}));
    ASSERT_TRUE(test_disk::WriteSilentWave(dir_.file("rec.wav"), 1, 8 * kWindow, SF_FORMAT_PCM_24));
    EngineAudioFile* play = Open("s.wav");
    EngineAudioFile* rec = Open("rec.wav");
    ASSERT_NE(play, nullptr);
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(EngineAudioFileStartRecording(rec), 0);
    NativeAudioDriver d;
    MakePool(d, 32);
    d.playlist_routine = OneRegion;
    // Needed for the taps to do real work: a record writer stores nothing while the driver is not
    // in standby.
    d.BeginStandby();
    // The region spans samples 100..24675 and the loop stops at 24576, so after the first 100
    // samples each read needs data from the file.
    g_segment = {nullptr, 100, 6 * kWindow, play, 0};
    DiskScheduler sched(d, kWindow);
    TrackStream s;
    ASSERT_TRUE(s.PrepareScheduled(&sched, kWindow, 2, 44100));
    sched.AddTrack(&s, 0);
    sched.Locate(0);
    RecordWriter w(d, false, 1, kWindow);
    ASSERT_EQ(w.Attach({nullptr, 0, 8 * kWindow, rec, 0}), 0);
    std::vector<float> l(kBlock), r(kBlock);
    // A window holds four blocks, so the 24 blocks cross window edges several times and the
    // hand-overs fall inside the counted calls.
    for (int64_t at = 0; at < 6 * kWindow; at += kBlock) {
        ASSERT_TRUE(s.WaitReady(5000));
        const uint32_t start = platform::TickCount();
        // The wait for earlier writes, which may sleep, stays outside the counted stretch and
        // gives up after 5000 ticks.
        while (w.busy() && !platform::TicksElapsed(start, platform::TickCount(), 5000))
            platform::SleepMilliseconds(1);
        mizar::test::StartCountingAllocations();
        s.Read(l.data(), r.data(), kBlock);
        w.Side(0)->Write(l.data(), nullptr, kBlock, at);
        // The count is stopped and kept before the assertions, whose own allocations would
        // otherwise be counted.
        const int allocations = mizar::test::StopCountingAllocations();
        ASSERT_EQ(allocations, 0) << at;
        // Without this check, a read that fell short and did less work could pass as free of
        // allocations.
        ASSERT_EQ(s.last_shortfall(), TrackStream::Shortfall::None) << at;
    }
    w.FinalFlush();
    EngineAudioFileEndRecording(rec);
}

} // namespace
} // namespace mizar::audio
