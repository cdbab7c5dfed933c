// The disk scheduler over WAVE files: regions of two files at given positions play exactly their
// samples with silence between them, however the reads are queued; a dense play list runs the
// pool dry; standby leaves the recorded range unread; silent windows keep a hold.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <thread>

#include "audio/engine/disk_schedule.h"
#include "audio/engine/record_writer.h"
#include "disk_fixture.h"
#include "platform/core/clock.h"
#include "platform/core/random.h"

namespace mizar::audio {
namespace {

using test_disk::DiskFixture;
using test_disk::MakePool;
using test_disk::PostedErrors;
using test_disk::ReadWithSndfile;
using test_disk::Samples;

// The host side: a play list per track number; the routine answers the whole list and counts
// how often each track was asked.
struct Host {
    std::map<intptr_t, std::vector<PlaySegment>> lists;
    std::map<intptr_t, int> asked;
    PlaySegment record_target;
    bool has_target = false;
    int targets_asked = 0;
};
Host g_host;

intptr_t PlayList(intptr_t, intptr_t, intptr_t track) {
    ++g_host.asked[track];
    auto it = g_host.lists.find(track);
    if (it == g_host.lists.end() || it->second.empty()) return 0;
    auto& v = it->second;
    for (size_t i = 0; i < v.size(); ++i)
        v[i].next = i + 1 < v.size() ? &v[i + 1] : nullptr;
    return reinterpret_cast<intptr_t>(v.data());
}

intptr_t RecordTarget(intptr_t, intptr_t, intptr_t) {
    ++g_host.targets_asked;
    return g_host.has_target ? reinterpret_cast<intptr_t>(&g_host.record_target) : 0;
}

constexpr int32_t kWindow = 4096;
constexpr int32_t kBlock = 1000; // not a divisor of the window: reads straddle windows

class Schedule : public DiskFixture {
protected:
    void SetUp() override {
        DiskFixture::SetUp();
        g_host = Host{};
        driver_.playlist_routine = PlayList;
        driver_.record_target_routine = RecordTarget;
        MakePool(driver_, 16);
    }
    // Plays `frames` through the stream in blocks, waiting for each window's reads.
    void Play(TrackStream& s, int64_t frames, std::vector<float>* left, std::vector<float>* right) {
        left->assign(size_t(frames), 0.0f);
        right->assign(size_t(frames), 0.0f);
        for (int64_t at = 0; at < frames; at += kBlock) {
            const int32_t n = int32_t(std::min<int64_t>(kBlock, frames - at));
            ASSERT_TRUE(s.WaitReady(5000)) << at;
            s.Read(left->data() + at, right->data() + at, n);
            ASSERT_EQ(s.last_shortfall(), TrackStream::Shortfall::None) << at;
        }
    }
    NativeAudioDriver driver_;
};

struct Expected {
    const PlaySegment* seg;
    const Samples* samples;
};

// What a stereo track plays at frame p: the region's file, a mono file on both sides.
void Want(const std::vector<Expected>& regions, int64_t p, float* l, float* r) {
    *l = *r = 0.0f;
    for (const Expected& e : regions)
        if (p >= e.seg->start && p < e.seg->start + e.seg->length) {
            const int64_t f = e.seg->file_frame + (p - e.seg->start);
            *l = e.samples->at(f, 0);
            *r = e.samples->at(f, e.samples->channels - 1);
        }
}

TEST_F(Schedule, RegionsOfTwoFilesPlayTheirSamplesWithSilenceBetween) {
    ASSERT_TRUE(
        Sox({"-n", "-r", "44100", "-c", "1", "-b", "16", dir_.file("a.wav"), "synth", "1", "sine", "440"}));
    ASSERT_TRUE(Sox({"-n", "-r", "44100", "-c", "2", "-b", "24", dir_.file("b.wav"), "synth", "1", "sine",
                     "300", "sine", "700"}));
    const Samples a = ReadWithSndfile(dir_.file("a.wav")), b = ReadWithSndfile(dir_.file("b.wav"));
    ASSERT_EQ(a.channels, 1);
    ASSERT_EQ(b.channels, 2);
    EngineAudioFile* fa = Open("a.wav");
    EngineAudioFile* fb = Open("b.wav");
    ASSERT_NE(fa, nullptr);
    ASSERT_NE(fb, nullptr);
    for (bool chained : {false, true}) {
        SCOPED_TRACE(chained ? "chained reads" : "reads queued at once");
        driver_.own_settings[0] = chained ? 0x4 : 0;
        g_host.lists[3] = {
            {nullptr, 100, 3000, fa, 500},
            {nullptr, 5000, 6000, fb, 0},      // across windows 1 and 2
            {nullptr, 12000, 2000, fa, 20000}, // across windows 2 and 3
            {nullptr, 16384, 50, fb, 30000},   // at a window's start
        };
        DiskScheduler sched(driver_, kWindow);
        TrackStream s;
        ASSERT_TRUE(s.PrepareScheduled(&sched, kWindow, 2, 44100));
        ASSERT_NE(sched.AddTrack(&s, 3), nullptr);
        sched.Locate(0);
        // What the prepare step does: converts what was read until every track is complete.
        const uint32_t start = platform::TickCount();
        while (sched.ServeReads(1000) != 0)
            ASSERT_FALSE(platform::TicksElapsed(start, platform::TickCount(), 5000));
        EXPECT_TRUE(s.buffer(0).complete && s.buffer(1).complete);
        std::vector<float> left, right;
        Play(s, 5 * kWindow, &left, &right);
        std::vector<Expected> regions;
        for (const PlaySegment& seg : g_host.lists[3])
            regions.push_back({&seg, seg.file == fa ? &a : &b});
        for (int64_t p = 0; p < 5 * kWindow; ++p) {
            float wl, wr;
            Want(regions, p, &wl, &wr);
            ASSERT_EQ(left[size_t(p)], wl) << p;
            ASSERT_EQ(right[size_t(p)], wr) << p;
        }
        EXPECT_GE(sched.passes(), 6);
        EXPECT_TRUE(PostedErrors(driver_).empty());
    }
}

TEST_F(Schedule, AStreamWithOtherWindowsOrATrackNumberTakenIsRefused) {
    DiskScheduler sched(driver_, kWindow);
    TrackStream small, one, two;
    ASSERT_TRUE(small.PrepareScheduled(&sched, kWindow / 2, 1, 44100));
    ASSERT_TRUE(one.PrepareScheduled(&sched, kWindow, 1, 44100));
    ASSERT_TRUE(two.PrepareScheduled(&sched, kWindow, 1, 44100));
    EXPECT_EQ(sched.AddTrack(&small, 0), nullptr);
    EXPECT_NE(sched.AddTrack(&one, 0), nullptr);
    EXPECT_EQ(sched.AddTrack(&two, 0), nullptr);
    EXPECT_FALSE(two.PrepareScheduled(nullptr, kWindow, 1, 44100));
    EXPECT_FALSE(two.PrepareScheduled(&sched, kWindow, 3, 44100));
}

TEST_F(Schedule, ThreeTracksReadAheadOfTheirWindowsAtFullSpeedStayExact) {
    // Small windows, odd blocks and random regions, read as fast as the threads allow: a block
    // that finds its window not ready takes the rest later, and what it gets is always right.
    constexpr int32_t kSmall = 512, kOdd = 333, kWindows = 60;
    ASSERT_TRUE(
        Sox({"-n", "-r", "44100", "-c", "1", "-b", "16", dir_.file("a.wav"), "synth", "1", "sine", "440"}));
    ASSERT_TRUE(Sox({"-n", "-r", "44100", "-c", "2", "-b", "24", dir_.file("b.wav"), "synth", "1", "sine",
                     "300", "sine", "700"}));
    const Samples a = ReadWithSndfile(dir_.file("a.wav")), b = ReadWithSndfile(dir_.file("b.wav"));
    EngineAudioFile* fa = Open("a.wav");
    EngineAudioFile* fb = Open("b.wav");
    ASSERT_NE(fa, nullptr);
    ASSERT_NE(fb, nullptr);
    MakePool(driver_, 3 * 16);
    platform::Random15 random(7);
    for (intptr_t track = 0; track < 3; ++track) {
        auto& list = g_host.lists[track];
        for (int64_t at = random.next() % 300; at < kWindows * kSmall;) {
            const int32_t length = 1 + random.next() % 900;
            const bool first = random.next() % 2 == 0;
            list.push_back({nullptr, at, length, first ? fa : fb, random.next() % 40000});
            at += length + random.next() % 700;
        }
    }
    DiskScheduler sched(driver_, kSmall);
    TrackStream streams[3];
    for (int16_t t = 0; t < 3; ++t) {
        ASSERT_TRUE(streams[t].PrepareScheduled(&sched, kSmall, 2, 44100));
        sched.AddTrack(&streams[t], t);
    }
    sched.Locate(0);
    const int64_t total = int64_t(kWindows - 2) * kSmall;
    std::vector<float> l[3], r[3];
    for (int t = 0; t < 3; ++t) {
        l[t].assign(size_t(total), 0.0f);
        r[t].assign(size_t(total), 0.0f);
    }
    const uint32_t start = platform::TickCount();
    for (int64_t at = 0; at < total; at += kOdd) {
        const int32_t n = int32_t(std::min<int64_t>(kOdd, total - at));
        for (int t = 0; t < 3; ++t)
            for (int32_t got = 0; got < n;) {
                got += streams[t].Read(l[t].data() + at + got, r[t].data() + at + got, n - got);
                if (got < n) {
                    ASSERT_FALSE(platform::TicksElapsed(start, platform::TickCount(), 20000));
                    std::this_thread::yield();
                }
            }
    }
    for (int t = 0; t < 3; ++t) {
        std::vector<Expected> regions;
        for (const PlaySegment& seg : g_host.lists[t])
            regions.push_back({&seg, seg.file == fa ? &a : &b});
        for (int64_t p = 0; p < total; ++p) {
            float wl, wr;
            Want(regions, p, &wl, &wr);
            ASSERT_EQ(l[t][size_t(p)], wl) << t << " " << p;
            ASSERT_EQ(r[t][size_t(p)], wr) << t << " " << p;
        }
    }
}

TEST_F(Schedule, AMonoTrackMixesAStereoFileAndModeThreeTakesItsSecondChannel) {
    ASSERT_TRUE(Sox({"-n", "-r", "44100", "-c", "2", "-b", "16", dir_.file("s.wav"), "synth", "1", "sine",
                     "300", "sine", "700"}));
    const Samples st = ReadWithSndfile(dir_.file("s.wav"));
    EngineAudioFile* f = Open("s.wav");
    ASSERT_NE(f, nullptr);
    g_host.lists[0] = {{nullptr, 0, 2 * kWindow, f, 10}};
    g_host.lists[1] = g_host.lists[0];
    DiskScheduler sched(driver_, kWindow);
    TrackStream mix, second;
    ASSERT_TRUE(mix.PrepareScheduled(&sched, kWindow, 1, 44100));
    ASSERT_TRUE(second.PrepareScheduled(&sched, kWindow, 1, 44100));
    sched.AddTrack(&mix, 0);
    sched.AddTrack(&second, 1)->mode = 3;
    sched.Locate(0);
    ASSERT_TRUE(sched.WaitReady(5000));
    std::vector<float> m(kBlock), r(kBlock);
    mix.Read(m.data(), nullptr, kBlock);
    second.Read(r.data(), nullptr, kBlock);
    for (int i = 0; i < kBlock; ++i) {
        ASSERT_FLOAT_EQ(m[size_t(i)], (st.at(10 + i, 0) + st.at(10 + i, 1)) * 0.5f) << i;
        ASSERT_EQ(r[size_t(i)], st.at(10 + i, 1)) << i;
    }
}

TEST_F(Schedule, SeventeenRegionsInOneWindowRunAPoolOfSixteenDry) {
    ASSERT_TRUE(
        Sox({"-n", "-r", "44100", "-c", "1", "-b", "16", dir_.file("a.wav"), "synth", "1", "sine", "440"}));
    EngineAudioFile* f = Open("a.wav");
    ASSERT_NE(f, nullptr);
    std::vector<PlaySegment> dense;
    for (int i = 0; i < 17; ++i)
        dense.push_back({nullptr, int64_t(i) * 200, 100, f, 0});
    for (int32_t pool : {16, 32}) {
        SCOPED_TRACE(pool);
        NativeAudioDriver d;
        d.playlist_routine = PlayList;
        MakePool(d, pool);
        g_host.lists[0] = dense;
        DiskScheduler sched(d, kWindow);
        TrackStream s;
        ASSERT_TRUE(s.PrepareScheduled(&sched, kWindow, 1, 44100));
        sched.AddTrack(&s, 0);
        sched.Locate(0);
        ASSERT_TRUE(sched.WaitReady(5000));
        const auto errors = PostedErrors(d);
        if (pool == 16)
            EXPECT_EQ(errors, std::vector<int16_t>{int16_t(kErrPlaylistTooDense)});
        else
            EXPECT_TRUE(errors.empty());
        EXPECT_EQ(StreamRequestPoolCount(d), pool == 16 ? 0 : pool - 17);
    }
}

TEST_F(Schedule, StandbyLeavesTheRecordedRangeUnreadAndAsksForTheRecordTarget) {
    ASSERT_TRUE(
        Sox({"-n", "-r", "44100", "-c", "1", "-b", "16", dir_.file("a.wav"), "synth", "1", "sine", "440"}));
    const Samples a = ReadWithSndfile(dir_.file("a.wav"));
    EngineAudioFile* f = Open("a.wav");
    ASSERT_NE(f, nullptr);
    g_host.lists[0] = {{nullptr, 0, kWindow, f, 0}};
    g_host.record_target = {nullptr, 1000, 2000, f, 0};
    g_host.has_target = true;
    RecordWriter recorder(driver_, false, 1, kWindow);
    ASSERT_EQ(recorder.Attach(g_host.record_target), 0);
    recorder.SetTarget(nullptr);
    driver_.SetStandbyRange(1000, 3000);
    driver_.BeginStandby();
    DiskScheduler sched(driver_, kWindow);
    TrackStream s;
    ASSERT_TRUE(s.PrepareScheduled(&sched, kWindow, 1, 44100));
    DiskScheduler::Track* t = sched.AddTrack(&s, 0);
    t->armed = true;
    t->recorder = &recorder;
    sched.Locate(0);
    ASSERT_TRUE(sched.WaitReady(5000));
    EXPECT_EQ(g_host.targets_asked, 2); // once per window
    EXPECT_TRUE(recorder.has_target());
    std::vector<float> l(kWindow);
    s.Read(l.data(), nullptr, kWindow);
    for (int i = 0; i < kWindow; ++i)
        ASSERT_EQ(l[size_t(i)], i >= 1000 && i < 3000 ? 0.0f : a.at(i, 0)) << i;
    // With the override the armed track reads everything.
    sched.standby_override = true;
    sched.Locate(0);
    ASSERT_TRUE(sched.WaitReady(5000));
    s.Read(l.data(), nullptr, kWindow);
    EXPECT_EQ(l[1500], a.at(1500, 0));
    driver_.EndStandby();
}

void FeedHalf(intptr_t value, float* first, float* second, int64_t, int32_t frames) {
    for (int32_t i = 0; i < frames; ++i)
        first[i] = second[i] = float(value) / 8.0f;
}

TEST_F(Schedule, TheHostFeedsItsLiveFileAndWhatFollowsInTheListIsNotRead) {
    ASSERT_TRUE(
        Sox({"-n", "-r", "44100", "-c", "1", "-b", "16", dir_.file("a.wav"), "synth", "1", "sine", "440"}));
    EngineAudioFile* live = Open("a.wav");
    ASSERT_NE(live, nullptr);
    g_host.lists[0] = {{nullptr, 0, 10, live, 0}, {nullptr, 100, 1000, live, 0}};
    DiskScheduler sched(driver_, kWindow);
    sched.SetLiveFile(live, FeedHalf, 4);
    TrackStream s;
    ASSERT_TRUE(s.PrepareScheduled(&sched, kWindow, 2, 44100));
    sched.AddTrack(&s, 0);
    sched.Locate(0);
    ASSERT_TRUE(sched.WaitReady(5000));
    EXPECT_EQ(s.buffer(0).requests, nullptr);
    std::vector<float> l(kWindow), r(kWindow);
    s.Read(l.data(), r.data(), kWindow);
    for (int i = 0; i < kWindow; ++i) {
        ASSERT_EQ(l[size_t(i)], 0.5f) << i;
        ASSERT_EQ(r[size_t(i)], 0.5f) << i;
    }
}

TEST_F(Schedule, ASilentWindowIsMixedWhileItsHoldLasts) {
    ASSERT_TRUE(
        Sox({"-n", "-r", "44100", "-c", "1", "-b", "16", dir_.file("a.wav"), "synth", "1", "sine", "440"}));
    EngineAudioFile* f = Open("a.wav");
    ASSERT_NE(f, nullptr);
    g_host.lists[0] = {{nullptr, 0, kWindow, f, 0}}; // sound in window 0 only
    DiskScheduler sched(driver_, kWindow);
    TrackStream s;
    ASSERT_TRUE(s.PrepareScheduled(&sched, kWindow, 1, 44100));
    sched.AddTrack(&s, 0)->hold_length = 2 * kWindow;
    sched.Locate(0);
    std::vector<bool> mixed;
    std::vector<float> l(kWindow);
    for (int w = 0; w < 6; ++w) {
        ASSERT_TRUE(s.WaitReady(5000));
        mixed.push_back(s.needs_mixing());
        s.Read(l.data(), nullptr, kWindow);
    }
    // The level a refilled buffer played last decides: window 2 reloads the hold after the loud
    // window 0, windows 3 and 4 use it up.
    EXPECT_EQ(mixed, (std::vector<bool>{true, true, true, true, false, false}));
}

TEST_F(Schedule, VarispeedMovesTheWindowTowardTheEndPositionAndReportsLateWork) {
    DiskScheduler sched(driver_, kWindow);
    sched.Locate(8 * kWindow);
    EngineThreadStop(DeferredTaskThread());
    EXPECT_EQ(sched.VarispeedAdvance(8 * kWindow + 10), 0);
    EXPECT_EQ(sched.VarispeedAdvance(9 * kWindow), 1);
    EXPECT_EQ(sched.varispeed_window(), 9 * kWindow);
    EXPECT_EQ(sched.varispeed_restart(), 9 * kWindow - kWindow / 2);
    EXPECT_TRUE(sched.task_queued());
    // The task has not run: the next move reports it.
    EXPECT_EQ(sched.VarispeedAdvance(2 * kWindow), -1);
    EXPECT_EQ(sched.varispeed_window(), 8 * kWindow);
    sched.reads_outstanding.store(1);
    EXPECT_EQ(sched.VarispeedAdvance(7 * kWindow), -1);
    sched.reads_outstanding.store(0);
    EXPECT_EQ(PostedErrors(driver_),
              (std::vector<int16_t>{int16_t(kErrSchedulerStillQueued), int16_t(kErrPreviousReadsOutstanding),
                                    int16_t(kErrSchedulerStillQueued)}));
    while (DeferredTaskRunOne() != 0) {
    }
    EXPECT_FALSE(sched.task_queued());
}

TEST_F(Schedule, VarispeedKeepsThePlayedWindowAndTheNextInItsDirectionResident) {
    ASSERT_TRUE(
        Sox({"-n", "-r", "44100", "-c", "1", "-b", "16", dir_.file("a.wav"), "synth", "2", "sine", "440"}));
    const Samples a = ReadWithSndfile(dir_.file("a.wav"));
    EngineAudioFile* f = Open("a.wav");
    ASSERT_NE(f, nullptr);
    g_host.lists[0] = {{nullptr, 0, 12 * kWindow, f, 0}};
    driver_.varispeed = 1;
    DiskScheduler sched(driver_, kWindow);
    TrackStream s;
    ASSERT_TRUE(s.PrepareScheduled(&sched, kWindow, 1, 44100));
    sched.AddTrack(&s, 0);
    const int64_t origin = 4 * kWindow;
    sched.Locate(origin); // windows at the origin and after it
    auto check = [&](int64_t at) {
        ASSERT_TRUE(s.WaitReady(5000)) << at;
        std::vector<float> l(64, 9.0f);
        EXPECT_EQ(s.ReadAt(at, l.data(), nullptr, 64), 64) << at;
        EXPECT_EQ(s.last_shortfall(), TrackStream::Shortfall::None) << at;
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(l[size_t(i)], a.at(at + i, 0)) << at + i;
    };
    check(origin + kWindow + 10);
    auto advance = [&](int64_t end) {
        const int64_t before = sched.passes();
        const int32_t move = sched.VarispeedAdvance(end);
        const uint32_t start = platform::TickCount();
        while (sched.passes() == before && !platform::TicksElapsed(start, platform::TickCount(), 5000))
            platform::SleepMilliseconds(1);
        return move;
    };
    // Forward one window: the window after it is read into the buffer left behind.
    EXPECT_EQ(advance(origin + kWindow), 1);
    check(origin + 2 * kWindow + 5);
    // Back by one: the window the play is in and the one before it are read.
    EXPECT_EQ(advance(origin + kWindow - 1), -1);
    EXPECT_EQ(sched.varispeed_window(), origin);
    check(origin + 3);
    check(origin - kWindow + 7);
    // Frames no window holds read as silence.
    std::vector<float> l(16, 9.0f);
    EXPECT_EQ(s.ReadAt(origin + 5 * kWindow, l.data(), nullptr, 16), 0);
    EXPECT_EQ(l[3], 0.0f);
    EXPECT_EQ(s.last_shortfall(), TrackStream::Shortfall::Scheduling);
    // Two moves before the task runs are not one window on: the play list is only asked.
    EngineThreadStop(DeferredTaskThread());
    const int asked = g_host.asked[0];
    sched.VarispeedAdvance(origin + kWindow);
    sched.VarispeedAdvance(origin + 2 * kWindow);
    while (DeferredTaskRunOne() != 0) {
    }
    EXPECT_EQ(g_host.asked[0], asked + 1);
    check(origin + 3); // still resident
    EXPECT_TRUE(EngineWorkersStart());
    driver_.varispeed = 0;
}

// A file of another rate than the engine's plays at its own pitch and length: its segment lasts
// its frames at the engine's rate, and what plays follows sox's `rate` of the same file across
// windows and blocks (the engine's windowed sinc against sox's filter), also from a segment that
// starts between two of the file's frames. 96 kHz stereo floats need more source frames than a
// part's own raw room holds and take the buffer's spill room.
TEST_F(Schedule, AFileOfAnotherRatePlaysAtItsPitchAndLengthAsSoxRateConvertsIt) {
    struct Case {
        int32_t file_rate, engine_rate, channels;
        const char* bits;
        const char* encoding;
        int64_t first_frame; // with the phase, a whole number of engine samples into the file
        int32_t phase = 0;   // in 1/engine-rate frames past first_frame
    } cases[] = {
        {48000, 44100, 1, "16", "signed-integer", 1600},
        {48000, 44100, 1, "16", "signed-integer", 0}, // from the file's first frame: silence before it
        {48000, 44100, 2, "24", "signed-integer", 3200},
        {44100, 48000, 1, "16", "signed-integer", 1470},
        {44100, 48000, 1, "16", "signed-integer", 918, 36000}, // engine sample 1,000: 918.75 frames
        {96000, 44100, 2, "32", "floating-point", 3200},
        {96000, 48000, 1, "24", "signed-integer", 6000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.file_rate) + " Hz file, " + std::to_string(c.engine_rate) +
                     " Hz engine, " + std::to_string(c.channels) + " channels");
        const std::string name =
            "r" + std::to_string(c.file_rate) + "_" + std::to_string(c.channels) + ".wav";
        std::vector<std::string> synth = {"-n",
                                          "-r",
                                          std::to_string(c.file_rate),
                                          "-c",
                                          std::to_string(c.channels),
                                          "-b",
                                          c.bits,
                                          "-e",
                                          c.encoding,
                                          dir_.file(name),
                                          "synth",
                                          "2",
                                          "sine",
                                          "1000"};
        if (c.channels == 2) synth.insert(synth.end(), {"sine", "1500"});
        synth.insert(synth.end(), {"gain", "-6"});
        ASSERT_TRUE(Sox(synth));
        ASSERT_TRUE(Sox({dir_.file(name), "-e", "floating-point", "-b", "32", dir_.file("ref.wav"), "rate",
                         std::to_string(c.engine_rate)}));
        const Samples ref = ReadWithSndfile(dir_.file("ref.wav"));
        ASSERT_EQ(ref.channels, c.channels);
        EngineAudioFile* f = Open(name);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(f->rate, c.file_rate);
        driver_.sample_rate = c.engine_rate;
        const int64_t region = c.file_rate; // one second of the file
        const int32_t length = int32_t(EngineSamplesOfFileFrames(region, c.file_rate, c.engine_rate));
        EXPECT_EQ(length, c.engine_rate);
        EXPECT_EQ(FileFramesOfEngineSamples(length, c.file_rate, c.engine_rate), region);
        g_host.lists[0] = {{nullptr, 700, length, f, c.first_frame, c.phase}};
        DiskScheduler sched(driver_, kWindow);
        TrackStream s;
        ASSERT_TRUE(s.PrepareScheduled(&sched, kWindow, 2, c.engine_rate));
        ASSERT_NE(sched.AddTrack(&s, 0), nullptr);
        sched.Locate(0);
        std::vector<float> left, right;
        const int64_t total = 700 + length + 3000;
        Play(s, total, &left, &right);
        const int64_t ref_first = (c.first_frame * c.engine_rate + c.phase) / c.file_rate;
        float worst = 0.0f;
        int crossings = 0;
        for (int64_t p = 0; p < total; ++p) {
            const bool inside = p >= 700 && p < 700 + length;
            if (!inside) {
                ASSERT_EQ(left[size_t(p)], 0.0f) << p;
                continue;
            }
            const int64_t j = ref_first + (p - 700);
            worst = std::max(worst, std::fabs(left[size_t(p)] - ref.at(j, 0)));
            worst = std::max(worst, std::fabs(right[size_t(p)] - ref.at(j, c.channels - 1)));
            if (p > 700 && (left[size_t(p - 1)] < 0.0f) != (left[size_t(p)] < 0.0f)) ++crossings;
        }
        EXPECT_LT(worst, 0.001f);
        // One second of a 1 kHz sine: 2,000 sign changes, whatever the two rates.
        EXPECT_NEAR(crossings, 2000, 2);
        EXPECT_TRUE(PostedErrors(driver_).empty());
        Close(f);
    }
}

// Going down in rate, what lies above the engine's Nyquist frequency is filtered away before the
// file is resampled, as sox's `rate` does: a 96 kHz file's tones at 26 and 30 kHz play at 48 kHz
// more than 70 dB down (resampled without a low-pass they would come back at 22 and 18 kHz).
TEST_F(Schedule, GoingDownInRateAToneAboveTheNewNyquistIsFilteredAsSoxFiltersIt) {
    for (const int tone : {26000, 30000}) {
        SCOPED_TRACE(tone);
        const std::string name = "alias" + std::to_string(tone) + ".wav";
        {
            // Written here: sox's synth does not make tones this close to its Nyquist frequency.
            SF_INFO info{};
            info.samplerate = 96000;
            info.channels = 1;
            info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
            SNDFILE* w = sf_open(dir_.file(name).c_str(), SFM_WRITE, &info);
            ASSERT_NE(w, nullptr);
            std::vector<float> wave(96000);
            for (size_t i = 0; i < wave.size(); ++i)
                wave[i] = float(0.5 * std::sin(2.0 * M_PI * tone * double(i) / 96000.0));
            sf_command(w, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
            ASSERT_EQ(sf_writef_float(w, wave.data(), 96000), 96000);
            sf_close(w);
        }
        ASSERT_TRUE(Sox(
            {dir_.file(name), "-e", "floating-point", "-b", "32", dir_.file("ref.wav"), "rate", "48000"}));
        const Samples ref = ReadWithSndfile(dir_.file("ref.wav"));
        EngineAudioFile* f = Open(name);
        ASSERT_NE(f, nullptr);
        driver_.sample_rate = 48000;
        g_host.lists[0] = {{nullptr, 0, 48000, f, 0}};
        DiskScheduler sched(driver_, kWindow);
        TrackStream s;
        ASSERT_TRUE(s.PrepareScheduled(&sched, kWindow, 2, 48000));
        ASSERT_NE(sched.AddTrack(&s, 0), nullptr);
        sched.Locate(0);
        std::vector<float> left, right;
        Play(s, 48000, &left, &right);
        auto rms = [](auto&& at, int64_t from, int64_t to) {
            double sum = 0;
            for (int64_t i = from; i < to; ++i)
                sum += double(at(i)) * double(at(i));
            return std::sqrt(sum / double(to - from));
        };
        const double ours = rms([&](int64_t i) { return left[size_t(i)]; }, 1000, 47000);
        const double theirs = rms([&](int64_t i) { return ref.at(i, 0); }, 1000, 47000);
        const double tone_rms = 0.5 / std::sqrt(2.0);
        std::printf("%d Hz at 96 kHz played at 48 kHz: %.1f dB (sox rate %.1f dB)\n", tone,
                    20 * std::log10(ours / tone_rms), 20 * std::log10(std::max(theirs, 1e-12) / tone_rms));
        EXPECT_LT(ours, tone_rms * 3e-4); // -70 dB
        EXPECT_LT(theirs, tone_rms * 3e-4);
        Close(f);
    }
}

} // namespace
} // namespace mizar::audio
