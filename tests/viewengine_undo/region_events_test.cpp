// Audio region events cut, trimmed and placed with their regions, each edit one undo step that
// brings the pool and the events back byte for byte. 48 kHz at the default 120 BPM: one tick is
// 25 frames.
#include "viewengine/messages.h"
#include "viewengine/undo.h"

#include "../song/song_fixture.h"
#include "audio/engine/tempo_map.h"
#include "audio/files/audio_window_model.h"
#include "audio/files/pool_entry.h"
#include "audio/files/pool_services.h"
#include "audio/files/pool_undo.h"
#include "audio/files/region_events.h"
#include "song/layout.h"

#include <cstring>
#include <vector>

namespace {

using namespace songtest;
using namespace mizar::view;
namespace af = mizar::audio::files;
using mizar::platform::le16;
using mizar::platform::le32;

// Positions count 256 units to the tick, so offsets in these tests are written as ticks times
// kTick and turned into frames by multiplying the ticks by 25.
constexpr int32_t kTick = 256, kFramesPerTick = 25;

// Gives each test a fresh song, message queue, undo history and audio pool, plus one empty
// sequence for its events. The undo hooks and the sample rate are program-wide state, so TearDown
// puts them back; otherwise they would reach into later tests.
class RegionEventsTest : public SongTest {
protected:
    void SetUp() override {
        SongTest::SetUp();
        ResetMessageQueue();
        ResetUndo();
        af::ResetAudioPool();
        af::AudioPoolInstall();
        UndoAudio() = {af::AudioMixdownListClear, af::AudioUndoRestoreEntries, af::AudioMixdownUndoAsk};
        // A fixed clock keeps the steps' time stamps the same on every run.
        Undo().clock = [] { return kUndoTimeEpoch + 1000u; };
        mizar::audio::SampleTickScaleSetRate(48000);
        seq = AllocSequenceNumber();
        ASSERT_GT(seq, 0);
        ASSERT_NE(SequenceGetOrCreate(seq), 0u);
        start = int32_t(HeaderU32(song, hdr::kSongStart));
        // Sixteen quarter notes of 960 ticks are four bars of 4/4 past the song start, which
        // leaves room to move events and cuts to the left.
        at = start + 16 * 960 * kTick; // bar 5
    }
    void TearDown() override {
        UndoAudio() = {};
        ResetMessageQueue();
        ResetUndo();
        mizar::audio::SampleTickScaleSetRate(44100);
        SongTest::TearDown();
    }
    // A 4800-frame file with one region and an event of it at `position`.
    int32_t AddFile(const af::RegionSpan& span, int32_t position) {
        // The record is filled in by hand, frame count included, so no audio has to be read. At 25
        // frames a tick, its 4800 frames last 192 ticks.
        std::vector<uint8_t> rec(af::afe::kInitSize, 0);
        af::AudioFileEntryInit(rec.data(), {0, "/nonexistent/mizar-test/", "Take.wav"}, af::kTypeWave);
        mizar::platform::put_le32(rec.data() + af::afe::kRegionCount, 1);
        mizar::platform::put_le32(rec.data() + af::afe::kFrames, 4800);
        rec[af::afe::kOnline] = 1;
        const int32_t id = af::AudioFileEntryAdd(rec.data(), int32_t(rec.size()), true);
        af::AudioPoolResort(); // the walks go along the display order
        af::AudioRegionSetSpan(id, 0, span);
        const Addr e = CreateLaunch(seq, position, -96, 1, true);
        EXPECT_NE(e, 0u);
        // The file id and the region number together tie the event to its region; region 0 is the
        // one whose span was just set.
        mizar::platform::put_le16(song->ptr(e + af::rev::kFileId), uint16_t(id));
        mizar::platform::put_le16(song->ptr(e + af::rev::kRegion), 0);
        song->ptr(e)[af::rev::kMark] = af::rev::kFadeMark;
        return id;
    }
    struct Seen {
        int32_t position, region;
    };
    // Walks the sequence in list order and keeps just the region launches, so an index into the
    // result is the event's rank among them. The region number is read as a signed 16-bit value.
    std::vector<Seen> Events() {
        std::vector<Seen> out;
        const Addr list = EventsOfObject(kTableSequences, seq);
        for (Addr e = FirstEventAt(list); e && !EventListEndsAt(e); e = NextEvent(e))
            if (UnitStatus(e) == ev::kStatusRegionLaunch)
                out.push_back(
                    {WordPosition(le32(song->ptr(e))), int16_t(le16(song->ptr(e + af::rev::kRegion)))});
        return out;
    }
    // Looks the event up anew on each call, so a test need not hold an address across an edit that
    // inserts events.
    Addr First() { return FindEventByStatus(EventsOfObject(kTableSequences, seq), ev::kStatusRegionLaunch); }
    // Copies the whole record at its current size, so a comparison also notices a region that was
    // added and not taken away again.
    std::vector<uint8_t> Bytes(int32_t id) {
        const uint8_t* e = af::AudioFileById(id);
        return {e, e + af::AudioFileEntrySize(e, id)};
    }
    std::vector<Unit> List() { return Units(kTableSequences, seq); }
    int32_t seq = 0, start = 0, at = 0;
};

TEST_F(RegionEventsTest, ACutAfterTheAnchorMakesTwoRegionsAndIsOneUndoStep) {
    // Every frame count below rests on this ratio, so the test stops here if the tempo or the rate
    // is not the expected one.
    ASSERT_EQ(mizar::audio::SongSamplesOfLength(ev::kBar1, kTick), kFramesPerTick);
    const int32_t id = AddFile({0, 4800, 0}, at);
    const std::vector<uint8_t> pool = Bytes(id);
    const std::vector<Unit> events = List();
    SetPendingUndoText("Divide");
    // The step has to be made before the cut, because its snapshot is what the undo brings back.
    ASSERT_EQ(MakeUndoStep(kUndoAudioSequence, seq), 0);
    const int32_t cut = at + 40 * kTick; // 1000 frames in
    ASSERT_EQ(af::AudioEventsSplitSelected(seq, cut), 1);
    // The parts become regions 1 and 2. Their lengths, 1000 + 3800, add up to the old 4800, so no
    // frame is lost or doubled.
    EXPECT_EQ(af::AudioRegionSpan(id, 1), (af::RegionSpan{0, 1000, 0}));
    EXPECT_EQ(af::AudioRegionSpan(id, 2), (af::RegionSpan{1000, 3800, 0}));
    const std::vector<Seen> seen = Events();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].position, at);
    EXPECT_EQ(seen[0].region, 1);
    EXPECT_EQ(seen[1].position, cut);
    EXPECT_EQ(seen[1].region, 2);
    Sound();
    UndoTrimForMemory();
    ASSERT_TRUE(UndoLastStep());
    EXPECT_EQ(Bytes(id), pool);
    EXPECT_EQ(List(), events);
}

TEST_F(RegionEventsTest, ACutAtTheEventsEdgesDoesNothing) {
    const int32_t id = AddFile({0, 4800, 0}, at);
    const std::vector<uint8_t> pool = Bytes(id);
    const std::vector<Unit> events = List();
    // The cuts are at the start, at the end (4800 / 25 = 192 ticks), one tick before the start and
    // 208 ticks past the end. A cut must lie strictly inside the event to count.
    for (int32_t cut : {at, at + 192 * kTick, at - kTick, at + 400 * kTick})
        EXPECT_EQ(af::AudioEventSplitAt(First(), seq, cut), 0) << cut - at;
    EXPECT_EQ(Bytes(id), pool);
    EXPECT_EQ(List(), events);
}

TEST_F(RegionEventsTest, ACutBeforeTheAnchorKeepsTheSecondPartWhereTheEventWas) {
    const int32_t id = AddFile({0, 4800, 2000}, at); // the region starts 80 ticks before the event
    const int32_t cut = at - 40 * kTick;             // 1000 frames before the anchor point
    ASSERT_EQ(af::AudioEventSplitAt(First(), seq, cut), 1);
    // The anchor is the frame that sounds at the event's position. The first part moves to the cut
    // with its anchor at its end, frame 1000, so it still starts 80 ticks before `at`. The second
    // starts at frame 1000, so its anchor drops from 2000 to 1000 and its event stays put.
    EXPECT_EQ(af::AudioRegionSpan(id, 1), (af::RegionSpan{0, 1000, 1000}));
    EXPECT_EQ(af::AudioRegionSpan(id, 2), (af::RegionSpan{1000, 3800, 1000}));
    const std::vector<Seen> seen = Events();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].position, cut);
    EXPECT_EQ(seen[0].region, 1);
    EXPECT_EQ(seen[1].position, at);
    EXPECT_EQ(seen[1].region, 2);
}

TEST_F(RegionEventsTest, TheFadeOutGoesToTheSecondPart) {
    AddFile({0, 4800, 0}, at);
    mizar::platform::put_le16(song->ptr(First() + af::rev::kFadeOutLength), 20);
    mizar::platform::put_le16(song->ptr(First() + af::rev::kFadeInLength), 10);
    ASSERT_EQ(af::AudioEventSplitAt(First(), seq, at + 40 * kTick), 1);
    const Addr a = First(), b = NextEvent(a);
    // Each fade stays with the outer edge it belongs to, and the two new edges at the cut get a
    // length of 0.
    EXPECT_EQ(le16(song->ptr(a + af::rev::kFadeOutLength)), 0);
    EXPECT_EQ(le16(song->ptr(a + af::rev::kFadeInLength)), 10);
    EXPECT_EQ(le16(song->ptr(b + af::rev::kFadeOutLength)), 20);
    EXPECT_EQ(le16(song->ptr(b + af::rev::kFadeInLength)), 0);
}

TEST_F(RegionEventsTest, ALeftEdgeTrimStopsAtTheFilesStart) {
    const int32_t id = AddFile({500, 4000, 0}, at);
    af::AudioRegionsClearMark();
    // The trim asks for 40 ticks, 1000 frames, but only 500 lie before the region. It stops at
    // frame 0, the length grows to 4500 and the event moves by 20 ticks only.
    EXPECT_EQ(af::AudioEventTrimStart(First(), -40 * kTick), 1);
    EXPECT_EQ(af::AudioRegionSpan(id, 0), (af::RegionSpan{0, 4500, 0}));
    EXPECT_EQ(Events()[0].position, at - 20 * kTick) << "the event follows the start it kept";
    // A trim to the right with the anchor inside what is left moves no event.
    af::AudioRegionSetSpan(id, 0, {0, 4500, 3000});
    af::AudioRegionsClearMark();
    const int32_t before = Events()[0].position;
    // Here 1000 frames go from the front: start 0 + 1000, length 4500 - 1000, anchor 3000 - 1000.
    // The anchor still marks the same frame of the file, so the position holds.
    EXPECT_EQ(af::AudioEventTrimStart(First(), 40 * kTick), 1);
    EXPECT_EQ(af::AudioRegionSpan(id, 0), (af::RegionSpan{1000, 3500, 2000}));
    EXPECT_EQ(Events()[0].position, before);
}

TEST_F(RegionEventsTest, PlacingClampsToTheLastPosition) {
    const int32_t id = AddFile({0, 4800, 0}, at);
    // Frame 1010 is 40.4 ticks. The event goes up to tick 41, frame 1025, and an anchor of 1025 -
    // 1010 = 15 keeps the audio starting at frame 1010.
    EXPECT_EQ(af::AudioEventPlaceAt(First(), 1010), 1);
    EXPECT_EQ(Events()[0].position, start + 41 * kTick);
    EXPECT_EQ(af::AudioRegionSpan(id, 0).anchor, 15) << "the anchor takes up the rounding";
    // The result is -1, yet the event is still moved, to the last position allowed.
    EXPECT_EQ(af::AudioEventPlaceAt(First(), 0x7FFFFFFF), -1);
    EXPECT_EQ(Events()[0].position, 0x7EF10000);
}

} // namespace
