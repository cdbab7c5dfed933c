// A scheduled track stream in the block's graph: the outputs carry the play list's regions.
#include "audio/engine/disk_schedule.h"
#include "audio/engine/mix_graph.h"
#include "disk_fixture.h"

namespace mizar::audio {
namespace {

using test_disk::DiskFixture;
using test_disk::MakePool;
using test_disk::PostedErrors;
using test_disk::ReadWithSndfile;
using test_disk::Samples;

// File-level because the play list callback is a plain function that can capture nothing. The
// segments point at one another inside this vector, so it must not be resized while a stream is
// using the list.
std::vector<PlaySegment> g_regions;
intptr_t Regions(intptr_t, intptr_t, intptr_t) {
    // The links are set again on each call, and the last segment gets null to end the list. An
    // empty list returns 0.
    for (size_t i = 0; i < g_regions.size(); ++i)
        g_regions[i].next = i + 1 < g_regions.size() ? &g_regions[i + 1] : nullptr;
    return g_regions.empty() ? 0 : reinterpret_cast<intptr_t>(g_regions.data());
}

class GraphStream : public DiskFixture {};

TEST_F(GraphStream, TheOutputsCarryTheRegionsOfAScheduledTrack) {
    constexpr int32_t kBlock = 1024, kWindow = 4096;
    ASSERT_TRUE(Sox({"-n", "-r", "44100", "-c", "2", "-b", "16", dir_.file("s.wav"), "synth", "1", "sine",
                     "300", "sine", "500"}));
    const Samples st = ReadWithSndfile(dir_.file("s.wav"));
    EngineAudioFile* f = Open("s.wav");
    ASSERT_NE(f, nullptr);
    NativeAudioDriver d;
    MakePool(d, 16);
    d.playlist_routine = Regions;
    // The regions cover samples 700..5699 from file frame 0 and 9000..11999 from file frame 20000.
    // Neither starts on a block or window edge, and the first runs across the window edge at 4096.
    g_regions = {{nullptr, 700, 5000, f, 0}, {nullptr, 9000, 3000, f, 20000}};
    DiskScheduler sched(d, kWindow);
    TrackStream s;
    ASSERT_TRUE(s.PrepareScheduled(&sched, kWindow, 2, 44100));
    ASSERT_NE(sched.AddTrack(&s, 0), nullptr);
    s.Locate(0); // through the stream, as for a stream of one file
    MixGraph g;
    ASSERT_TRUE(g.Prepare(kBlock, 44100, 10, 2, 0));
    MixChannel* t = g.AddStreamTrack(0, &s);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(g.RoutingRebuild());
    std::vector<float> out0(kBlock), out1(kBlock);
    void* outs[2] = {out0.data(), out1.data()};
    // 14 blocks make 14336 samples, so the run also checks the silence before, between and after
    // the regions.
    for (int b = 0; b < 14; ++b) {
        // Waiting here keeps a slow disk from being mistaken for a gap in the play list.
        ASSERT_TRUE(s.WaitReady(5000)) << b;
        EngineBufferSet set;
        set.frames = kBlock;
        set.position = int64_t(b) * kBlock;
        set.output_count = 2;
        set.outputs = outs;
        ASSERT_EQ(g.Process(set), 0);
        for (int i = 0; i < kBlock; ++i) {
            const int64_t p = int64_t(b) * kBlock + i;
            float l = 0.0f, r = 0.0f;
            for (const PlaySegment& seg : g_regions)
                if (p >= seg.start && p < seg.start + seg.length) {
                    // Sample 9100 lies in the second region and reads file frame 20000 + 9100 -
                    // 9000 = 20100.
                    l = st.at(seg.file_frame + p - seg.start, 0);
                    r = st.at(seg.file_frame + p - seg.start, 1);
                }
            ASSERT_EQ(out0[size_t(i)], l) << p;
            ASSERT_EQ(out1[size_t(i)], r) << p;
        }
    }
    EXPECT_TRUE(PostedErrors(d).empty());
}

} // namespace
} // namespace mizar::audio
