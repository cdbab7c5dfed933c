// Play segments from channel play lists: overlaps, cycle passes, fades, previews and the
// main thread's view of what plays now.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/engine/driver_transport.h"
#include "audio/engine/engine_files.h"
#include "audio/engine/play_segments.h"
#include "fake_driver.h"

namespace mizar::audio {
namespace {

constexpr int32_t kBeat = 960 << 8; // 22,050 samples at 120 BPM and 44,100 Hz
constexpr int64_t kBeatSamples = 22050;

// Stand-ins for opened files: only their identity (and a rate of their own) matters here.
EngineAudioFile g_file_a, g_file_b, g_fades;
EngineAudioFile& FastFile() {
    static EngineAudioFile fast;
    fast.rate = 48000;
    return fast;
}

struct Seg {
    int64_t start;
    int32_t length;
    const StreamFile* file;
    int64_t frame;
    int32_t phase = 0; // past `frame`, in 1/44,100 frames
    bool operator==(const Seg& o) const {
        return start == o.start && length == o.length && file == o.file && frame == o.frame &&
               phase == o.phase;
    }
};
std::ostream& operator<<(std::ostream& o, const Seg& s) {
    return o << "{" << s.start << "," << s.length << ","
             << (s.file == &g_file_a     ? "a"
                 : s.file == &g_file_b   ? "b"
                 : s.file == &FastFile() ? "fast"
                                         : "f")
             << "," << s.frame << "+" << s.phase << "}";
}
std::vector<Seg> Segs(const PlaySegment* q) {
    std::vector<Seg> v;
    for (; q != nullptr; q = q->next)
        v.push_back({q->start, q->length, q->file, q->file_frame, q->file_phase});
    return v;
}

ChannelPlayEntry Entry(int32_t beats, StreamFile* file, int32_t start, int32_t length) {
    ChannelPlayEntry e;
    e.start = kBar1Position + beats * kBeat;
    e.file = file;
    e.file_id = file == &g_file_a ? 1 : 2;
    e.region = 0;
    e.region_start = start;
    e.region_length = length;
    return e;
}

int32_t g_left = 0, g_right = 0;
bool g_cycle = false;

class Segments : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SegmentPoolsInit(256));
        drivers = test::InstallFakes({kFamilyAsio}, nullptr);
        slot = AudioDriverSlotByFamily(kFamilyAsio);
        AudioChannelStateListAlloc(slot, kListTrack, 8, kRecordSizeTrack, kTypeTrack);
        PlaySegmentHooksOf() = PlaySegmentHooks{};
        PlaySegmentHooksOf().cycle = [](int32_t* l, int32_t* r) {
            *l = g_left;
            *r = g_right;
            return g_cycle;
        };
        g_cycle = false;
        AudioPlayStateLocate(kBar1Position, 0);
    }
    void TearDown() override {
        AudioPreviewSet(nullptr);
        SegmentPoolsRelease();
        test::RemoveFakes();
    }
    AudioChannelState* Track(int n) { return AudioDriverChannelState(slot, kTypeTrack, n); }
    void Publish(int n, std::vector<ChannelPlayEntry> entries) {
        auto l = std::make_unique<ChannelPlayList>();
        l->entries = std::move(entries);
        ChannelPlaylistPublish(Track(n), std::move(l));
    }
    std::vector<Seg> Request(int n, int64_t from, int64_t to) {
        return Segs(reinterpret_cast<const PlaySegment*>(AudioPlaylistRoutine(kFamilyAsio)(from, to, n)));
    }
    std::vector<test::FakeDriver*> drivers;
    AudioDriverSlot* slot = nullptr;
};

TEST_F(Segments, TheLaterOfTwoOverlappingRegionsWinsAndTheEarlierResumesBehindIt) {
    // a from beat 0 for four beats, b from beat 1 for one beat.
    Publish(0, {Entry(0, &g_file_a, 100, 4 * kBeatSamples), Entry(1, &g_file_b, 0, kBeatSamples)});
    EXPECT_EQ(
        Request(0, 0, 10 * kBeatSamples),
        (std::vector<Seg>{{0, int32_t(kBeatSamples), &g_file_a, 100},
                          {kBeatSamples, int32_t(kBeatSamples), &g_file_b, 0},
                          {2 * kBeatSamples, int32_t(2 * kBeatSamples), &g_file_a, 100 + 2 * kBeatSamples}}));
}

TEST_F(Segments, ARequestStartsAtItsWindowAndGoesOnFromThere) {
    Publish(0, {Entry(0, &g_file_a, 0, 4 * kBeatSamples), Entry(6, &g_file_b, 0, kBeatSamples)});
    // Cut at the window's start; the scheduler cuts at its end.
    EXPECT_EQ(Request(0, 1000, 5000),
              (std::vector<Seg>{{1000, int32_t(4 * kBeatSamples - 1000), &g_file_a, 1000}}));
    // The queue keeps what the driver has not played past (its position is 0); a queued region
    // is not queued again.
    const auto next = Request(0, 5000, 7 * kBeatSamples);
    ASSERT_EQ(next.size(), 2u);
    EXPECT_EQ(next[0], (Seg{1000, int32_t(4 * kBeatSamples - 1000), &g_file_a, 1000}));
    EXPECT_EQ(next[1], (Seg{6 * kBeatSamples, int32_t(kBeatSamples), &g_file_b, 0}));
    // Played past: dropped from the head.
    drivers[0]->position = int32_t(4 * kBeatSamples);
    EXPECT_EQ(Request(0, 7 * kBeatSamples, 8 * kBeatSamples),
              (std::vector<Seg>{{6 * kBeatSamples, int32_t(kBeatSamples), &g_file_b, 0}}));
}

TEST_F(Segments, BeforeTheLeftLocatorTheFirstCyclePassPlaysFromThePosition) {
    // Cycle over beats 4..8; the play starts at bar 1, before it.
    g_cycle = true;
    g_left = kBar1Position + 4 * kBeat + kCycleLocatorOffset;
    g_right = kBar1Position + 8 * kBeat + kCycleLocatorOffset;
    AudioPlayStateLocate(kBar1Position, 0); // the locate takes the cycle
    Publish(0, {Entry(0, &g_file_a, 0, kBeatSamples), Entry(5, &g_file_b, 0, kBeatSamples)});
    const auto q = Request(0, 0, 17 * kBeatSamples);
    // Pass 1: a at 0, b at 5; pass 2 (from the locator): b at 9; pass 3: b at 13; a never again.
    EXPECT_EQ(q, (std::vector<Seg>{{0, int32_t(kBeatSamples), &g_file_a, 0},
                                   {5 * kBeatSamples, int32_t(kBeatSamples), &g_file_b, 0},
                                   {9 * kBeatSamples, int32_t(kBeatSamples), &g_file_b, 0},
                                   {13 * kBeatSamples, int32_t(kBeatSamples), &g_file_b, 0}}));
    // The next window goes on with the passes it had reached.
    drivers[0]->position = int32_t(16 * kBeatSamples);
    EXPECT_EQ(Request(0, 17 * kBeatSamples, 22 * kBeatSamples),
              (std::vector<Seg>{{17 * kBeatSamples, int32_t(kBeatSamples), &g_file_b, 0},
                                {21 * kBeatSamples, int32_t(kBeatSamples), &g_file_b, 0}}));
}

TEST_F(Segments, FadesInAndOutComeFromTheFadeFile) {
    ChannelPlayEntry e = Entry(0, &g_file_a, 500, 10000);
    e.fade_file = &g_fades;
    e.fade_in_offset = 7000;
    e.fade_in_length = 1000;
    e.fade_out_offset = 9000;
    e.fade_out_length = 2000;
    Publish(0, {e});
    EXPECT_EQ(Request(0, 0, 20000),
              (std::vector<Seg>{
                  {0, 1000, &g_fades, 7000}, {1000, 7000, &g_file_a, 1500}, {8000, 2000, &g_fades, 9000}}));
    // A window that starts inside the fade-in takes the rest of it.
    ChannelPlaybackRebuild(Track(0));
    EXPECT_EQ(Request(0, 400, 20000).front(), (Seg{400, 600, &g_fades, 7400}));
}

TEST_F(Segments, AListPublishedWhileWalkingIsRebuiltAndOnlyReleasedListsGo) {
    Publish(1, {Entry(0, &g_file_a, 0, 1000)});
    EXPECT_EQ(Request(1, 0, 2000).size(), 1u);
    Publish(1, {Entry(0, &g_file_b, 0, 500)});
    EXPECT_EQ(Request(1, 0, 2000), (std::vector<Seg>{{0, 500, &g_file_b, 0}}));
    ChannelPlaylistRelease(Track(1));
    EXPECT_TRUE(Request(1, 0, 2000).empty());
    // Other kinds of channel and channels without a list answer nothing.
    EXPECT_TRUE(Request(2, 0, 2000).empty());
    EXPECT_EQ(AudioSegmentsRequest(0, 100, nullptr), 0);
}

TEST_F(Segments, InsertCutsAndSplitsWhatItOverlaps) {
    EnginePlayState& st = AudioPlayState(kFamilyAsio);
    auto make = [&](int64_t start, int32_t length, StreamFile* f, int64_t frame, int32_t phase) {
        PlaySegment* s = SegmentTake(st);
        s->start = start;
        s->length = length;
        s->file = static_cast<EngineAudioFile*>(f);
        s->file_frame = frame;
        s->file_phase = phase;
        return s;
    };
    EngineAudioFile* fast = &FastFile();
    struct Case {
        std::vector<Seg> before;
        Seg inserted;
        std::vector<Seg> after;
    };
    const Case cases[] = {
        {{}, {10, 5, &g_file_b, 0}, {{10, 5, &g_file_b, 0}}},
        // Inside one: split around it.
        {{{0, 100, &g_file_a, 0}},
         {10, 5, &g_file_b, 0},
         {{0, 10, &g_file_a, 0}, {10, 5, &g_file_b, 0}, {15, 85, &g_file_a, 15}}},
        // Over the head of the next: it starts later.
        {{{20, 10, &g_file_a, 0}}, {10, 15, &g_file_b, 0}, {{10, 15, &g_file_b, 0}, {25, 5, &g_file_a, 5}}},
        // Covering several: they are given back.
        {{{20, 5, &g_file_a, 0}, {30, 5, &g_file_a, 9}}, {0, 100, &g_file_b, 0}, {{0, 100, &g_file_b, 0}}},
        // A 48 kHz file goes on exactly where it would have been, between two of its frames:
        // 15 samples are 16 frames and 14,400 / 44,100 of one; 10 samples from a phase of 30,000
        // come to 11 frames and 24,900 / 44,100.
        {{{0, 100, fast, 7}},
         {10, 5, &g_file_b, 0},
         {{0, 10, fast, 7}, {10, 5, &g_file_b, 0}, {15, 85, fast, 23, 14400}}},
        {{{20, 20, fast, 7, 30000}},
         {10, 20, &g_file_b, 0},
         {{10, 20, &g_file_b, 0}, {30, 10, fast, 18, 24900}}},
    };
    for (const Case& c : cases) {
        PlaySegment* q = nullptr;
        for (const Seg& s : c.before)
            q = SegmentInsert(q, make(s.start, s.length, const_cast<StreamFile*>(s.file), s.frame, s.phase),
                              st);
        q = SegmentInsert(q,
                          make(c.inserted.start, c.inserted.length, const_cast<StreamFile*>(c.inserted.file),
                               c.inserted.frame, c.inserted.phase),
                          st);
        EXPECT_EQ(Segs(q), c.after);
        while (q != nullptr)
            q = SegmentGive(q, st);
    }
    int free_nodes = 0;
    for (PlaySegment* s = st.free_list; s != nullptr; s = s->next)
        ++free_nodes;
    EXPECT_EQ(free_nodes, 256); // nothing lost
}

TEST_F(Segments, AShortLoopingPreviewRepeatsEvery1280Samples) {
    PreviewRecord p;
    p.half[0].family = kFamilyAsio;
    p.half[0].channel = 3;
    p.half[0].file_id = 1;
    p.half[0].loop = 1;
    p.half[0].segment.start = 0;
    p.half[0].segment.length = 1000;
    p.half[0].segment.file = static_cast<EngineAudioFile*>(&g_file_a);
    p.half[0].segment.file_frame = 200;
    AudioPreviewSet(&p);
    EXPECT_TRUE(AudioPreviewActive());
    EXPECT_EQ(Request(3, 0, 4000), (std::vector<Seg>{{0, 1000, &g_file_a, 200},
                                                     {1280, 1000, &g_file_a, 200},
                                                     {2560, 1000, &g_file_a, 200},
                                                     {3840, 1000, &g_file_a, 200}}));
    EXPECT_TRUE(Request(2, 0, 4000).empty()); // other channels are silent during a preview
    // Played once, without a loop word: the range as it stands.
    PreviewLoopSet(0);
    EXPECT_EQ(Request(3, 0, 4000).size(), 1u);
    drivers[0]->position = 300;
    EXPECT_EQ(AudioFilePlayPosition(1), 200 + 300);
}

// A 48 kHz file at the engine's 44.1 kHz: segments count in engine samples, their first frames
// in the file's own, wherever a segment is cut (at a window, behind an overlap, the play
// position), and a preview of 48,000 frames plays 44,100 samples.
TEST_F(Segments, AFileOfAnotherRateCountsItsFramesAtItsOwnRate) {
    EngineAudioFile& fast = FastFile();
    auto entry = Entry(0, &fast, 100, 4 * kBeatSamples);
    entry.file_id = 3;
    Publish(0, {entry, Entry(1, &g_file_b, 0, kBeatSamples)});
    EXPECT_EQ(Request(0, 0, 10 * kBeatSamples),
              (std::vector<Seg>{{0, int32_t(kBeatSamples), &fast, 100},
                                {kBeatSamples, int32_t(kBeatSamples), &g_file_b, 0},
                                {2 * kBeatSamples, int32_t(2 * kBeatSamples), &fast, 100 + 48000}}));
    Publish(1, {entry});
    EXPECT_EQ(Request(1, 1000, 5000),
              (std::vector<Seg>{{1000, int32_t(4 * kBeatSamples - 1000), &fast, 100 + 1088, 19200}}));
    PreviewRecord p;
    p.half[0].family = kFamilyAsio;
    p.half[0].channel = 3;
    p.half[0].file_id = 3;
    p.half[0].segment = {nullptr, 0, 48000, &fast, 200};
    AudioPreviewSet(&p);
    EXPECT_EQ(Request(3, 0, 4000), (std::vector<Seg>{{0, 44100, &fast, 200}}));
    drivers[0]->position = 300;
    EXPECT_EQ(AudioFilePlayPosition(3), 200 + 326);
}

TEST_F(Segments, ThePlayPositionIsUnknownWhenTheQueuesWereRebuiltMeanwhile) {
    PlaySegmentHooksOf().file_reference = [](int, int32_t id, int) -> StreamFile* {
        return id == 1 ? &g_file_a : nullptr;
    };
    Publish(0, {Entry(0, &g_file_a, 100, 4 * kBeatSamples)});
    Request(0, 0, 4000);
    drivers[0]->position = 1000;
    EXPECT_EQ(AudioFilePlayPosition(1), 1100);
    EXPECT_EQ(AudioFilePlayPosition(2), -1);
    // The driver asks for segments while the position is read.
    struct Asking : test::FakeDriver {
        bool asking = false;
        int32_t Position() override {
            if (!asking) {
                asking = true;
                AudioPlaylistRoutine(kFamilyAsio)(4000, 8000, 0);
                asking = false;
            }
            return 1000;
        }
    };
    auto* asking = new Asking;
    AudioDriver* old = slot->driver;
    slot->driver = slot->driver2 = asking;
    EXPECT_EQ(AudioFilePlayPosition(1), -1);
    slot->driver = slot->driver2 = old;
    asking->Release();
}

TEST_F(Segments, ARegionEditUpdatesTheListOrAsksForAnOrganize) {
    static int32_t length = 4000;
    PlaySegmentHooksOf().file_reference = [](int, int32_t id, int) -> StreamFile* {
        return id == 1 ? &g_file_a : nullptr;
    };
    PlaySegmentHooksOf().region = [](int32_t, int32_t, int32_t* s, int32_t* l, int32_t* a) {
        *s = 10;
        *l = length;
        *a = 0;
        return length > 0;
    };
    Publish(0, {Entry(0, &g_file_a, 100, 1000)});
    AudioOrganizeRequest() = 0;
    AudioRegionChangedUpdate(1, 0);
    EXPECT_EQ(Request(0, 0, 8000), (std::vector<Seg>{{0, 4000, &g_file_a, 10}}));
    EXPECT_EQ(AudioOrganizeRequest().load(), 0);
    length = 0; // the region is gone
    AudioRegionChangedUpdate(1, 0);
    EXPECT_EQ(AudioOrganizeRequest().load(), 1);
    EXPECT_TRUE(Request(0, 0, 8000).empty());
}

} // namespace
} // namespace mizar::audio
