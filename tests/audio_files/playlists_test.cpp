// Channel placements as recorder playlists, with the test recorder family: the records of
// overlapping placements, one before bar 1 and a covered one; nothing is sent before the song
// changed what the recorder plays; a driver's count bounds what it fills; the recorder's changed
// offsets and files taken over; a recorder track imported with a pooled file and unused region
// reused; and the walk over every placement for the interchange library.
#include "audio/files/playlists.h"

#include <cstring>

#include "audio/engine/play_segments.h"
#include "audio/engine/tempo_map.h"
#include "audio/files/file_read_cache.h"
#include "audio/files/overview.h"
#include "audio/files/region_events.h"
#include "audio/files/strip_silence.h"
#include "environment/env_objects.h"
#include "sample_editor_fixture.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/sequence.h"

namespace pooltest {
namespace {

using mizar::audio::AudioChannelState;
using mizar::audio::ChannelPlayEntry;
using mizar::audio::ChannelPlayList;
using mizar::audio::kBar1Position;
using mizar::audio::PlaylistRecord;
using mizar::audio::TestRecorderPlaylists;
using mizar::platform::le16;
using mizar::platform::le32;
using mizar::platform::put_le16;
using mizar::platform::put_le32;
using mizar::song::Addr;

constexpr int32_t kBar = 3840 << 8; // a bar of 4/4 in song positions

class PlaylistsTest : public SampleEditorTest {
protected:
    void SetUp() override {
        SampleEditorTest::SetUp();
        mizar::audio::InstallFileLayerNameHook();
        mizar::audio::SampleTickScaleSetRate(48000);
        RecorderPlaylistsReset();
        mizar::audio::AudioRecorderPlaylistOps() = &recorder;
        channel.family = mizar::audio::kRecorderFamily;
        channel.index = 0;
        root = int32_t(mizar::song::HeaderU32(song, mizar::song::hdr::kRootFolder));
        bar = mizar::audio::SongSamplesBetween(kBar1Position, kBar1Position + kBar);
        ASSERT_GT(bar, 0);
    }
    void TearDown() override {
        mizar::audio::ChannelPlaylistRelease(&channel);
        mizar::audio::AudioRecorderPlaylistOps() = nullptr;
        RecorderPlaylistsReset();
        mizar::audio::SampleTickScaleSetRate(44100);
        SampleEditorTest::TearDown();
    }
    // A placement of the file's region 0 at a song position.
    static ChannelPlayEntry At(int32_t id, int32_t position, int32_t length, int32_t offset,
                               int32_t anchor = 0) {
        ChannelPlayEntry e;
        e.start = position;
        e.file_id = id;
        e.region = 0;
        e.region_start = offset;
        e.region_length = length;
        e.anchor = anchor;
        return e;
    }
    void Publish(std::vector<ChannelPlayEntry> entries) {
        auto list = std::make_unique<ChannelPlayList>();
        list->entries = std::move(entries);
        mizar::audio::ChannelPlaylistPublish(&channel, std::move(list));
    }
    int32_t File(const std::string& name, uint32_t handle) {
        const int32_t id = AudioFileIdOfEntry(Show(Sox(name, 16, 1, "1")));
        put_le32(AudioFileById(id) + afe::kDriverHandle3, handle);
        return id;
    }
    std::vector<Addr> Events() {
        std::vector<Addr> out;
        const Addr list = mizar::song::EventsOfObject(mizar::song::kTableSequences, root);
        for (Addr e = mizar::song::FirstEventAt(list); e && !mizar::song::EventListEndsAt(e);
             e = mizar::song::NextEvent(e))
            if (mizar::song::UnitStatus(e) == mizar::song::ev::kStatusRegionLaunch) out.push_back(e);
        return out;
    }

    TestRecorderPlaylists recorder;
    AudioChannelState channel;
    int32_t root = 0, bar = 0;
};

TEST_F(PlaylistsTest, OverlapsAreCutAtTheLaterStartBeforeBar1AtBar1AndCoveredOnesGo) {
    const int32_t id = File("Track 1.wav", 7);
    Publish({
        At(id, kBar1Position - kBar, 2 * bar, 1000),       // from a bar before bar 1
        At(id, kBar1Position + 2 * kBar, 3 * bar, 0),      // cut where the next starts
        At(id, kBar1Position + 3 * kBar, bar, 500),        // covered by the next: gone
        At(id, kBar1Position + 3 * kBar, 5 * bar, 9000),   //
        At(id, kBar1Position + 9 * kBar, bar, 0, bar / 2), // its anchor sounds on the position
    });
    std::vector<const PlaybackNode*> kept;
    PlaybackItemIterator it;
    PlaybackItemIteratorOpen(&it, &channel);
    std::vector<PlaybackNode> nodes;
    while (const PlaybackNode* n = PlaybackItemNext(&it))
        nodes.push_back(*n);
    PlaybackItemIteratorClose(&it);
    ASSERT_EQ(nodes.size(), 5u);
    EXPECT_EQ(nodes[0].file, 7u) << "the recorder's handle of the file";
    const std::vector<PlaylistRecord> records = TrackPlaylistBuild(nodes, &kept);
    const uint32_t b = uint32_t(bar);
    const std::vector<PlaylistRecord> want = {
        {0, b, 1000 + b, 7},
        {2 * b, b, 0, 7},
        {3 * b, 5 * b, 9000, 7},
        {9 * b - b / 2, b, 0, 7},
    };
    EXPECT_EQ(records, want);
    ASSERT_EQ(kept.size(), 4u);
    EXPECT_EQ(kept[2]->offset, 9000) << "the node behind the record that covered the other";

    // Nothing goes to the recorder until the song changed what it plays; the fetch comes first.
    EXPECT_EQ(TrackPlaylistSend(&channel), 1);
    EXPECT_EQ(recorder.sets, 0);
    EXPECT_EQ(recorder.fills, 0) << "an empty recorder track needs no fill";
    EXPECT_EQ(RecorderPlaylists().channels[0].count, 0);
    RecorderPlaylists().recorder_changed = true;
    EXPECT_EQ(TrackPlaylistSend(&channel), 0);
    EXPECT_EQ(recorder.tracks[0], want);
    EXPECT_EQ(RecorderPlaylists().channels[0].records, want);
}

TEST_F(PlaylistsTest, AFetchFillsNoMoreThanTheCountItAllocatedFor) {
    recorder.tracks[0] = {{0, 100, 0, 1}, {100, 100, 0, 1}, {200, 100, 0, 1}};
    EXPECT_EQ(TrackPlaylistFetch(&channel), 3);
    // A driver whose count is short of what it holds fills only the room it said it needed.
    recorder.claim_extra = -2;
    EXPECT_EQ(TrackPlaylistFetch(&channel), 1);
    EXPECT_EQ(RecorderPlaylists().channels[0].records.size(), 1u);
    // One that claims more than it has: the count is what it filled.
    recorder.claim_extra = 4;
    EXPECT_EQ(TrackPlaylistFetch(&channel), 3);
    recorder.claim_extra = 0;
    TrackPlaylistFree(&channel);
    EXPECT_EQ(RecorderPlaylists().channels.count(0), 0u);
}

TEST_F(PlaylistsTest, ARecorderTrackImportReusesAPooledFileAndAnUnusedRegion) {
    const int32_t pooled = File("Take A.wav", 11);
    put_le32(AudioFileById(pooled) + afe::kType, kTypeDrfi);
    // An unused region with the recorder's span is there already.
    ASSERT_EQ(AudioRegionsAppend(pooled, 1), 1);
    uint8_t* r = RegionAt(AudioFileById(pooled), 1);
    put_le32(r + arg::kStart, 4800);
    put_le32(r + arg::kLength, 9600);
    put_le32(r + arg::kAnchor, 0);
    put_le16(r + arg::kUseCount, 0);
    recorder.names = {{11, "Take A.wav"}, {12, "Take B"}};
    recorder.tracks[1] = {{0, 9600, 4800, 11}, {uint32_t(bar), 2000, 0, 12}};
    // Track 1 plays the recorder's second track (channel number 2); an old event goes.
    const Addr slot = mizar::environment::EnvCreateObject(17, -1, 400, 0);
    ASSERT_NE(slot, 0u);
    uint8_t* o = song->ptr(mizar::song::ReadU32(song, slot));
    o[147] = uint8_t(mizar::audio::kRecorderFamily);
    put_le16(o + 142, 2);
    const Addr track = mizar::song::FolderTrackRecordOf(root, 1);
    ASSERT_NE(track, 0u);
    put_le16(song->ptr(track + mizar::song::trk::kObject), 400);
    const int32_t start = int32_t(mizar::song::HeaderU32(song, mizar::song::hdr::kSongStart));
    const Addr old = mizar::song::CreateLaunch(root, start, -96, 1, false);
    put_le16(song->ptr(old) + rev::kFileId, uint16_t(pooled));
    put_le16(song->ptr(old) + rev::kRegion, 0);
    put_le16(RegionAt(AudioFileById(pooled), 0) + arg::kUseCount, 1);
    const int32_t regions_before = AudioEntryRegionCount(AudioFileById(pooled));

    EXPECT_EQ(RecorderTrackImport(root, 1), 2);
    EXPECT_TRUE(RecorderPlaylists().recorder_changed);
    uint8_t* e = AudioFileById(pooled);
    EXPECT_EQ(AudioEntryRegionCount(e), regions_before) << "the unused region is reused";
    EXPECT_EQ(le16(RegionAt(e, 0) + arg::kUseCount), 0) << "the old event's use went with it";
    EXPECT_EQ(le16(RegionAt(e, 1) + arg::kUseCount), 1);
    EXPECT_EQ(RegionAt(e, 1)[arg::kLock], 1) << "the recorder's regions move only there";
    // The second record's file is new to the pool: it joins as a recorder file.
    int32_t added = -1;
    for (uint32_t id = 0; id < AudioFileTableSize(); id += 4)
        if (uint8_t* f = AudioFileById(int32_t(id)); f && AudioEntryName(f) == "Take B") added = int32_t(id);
    ASSERT_GE(added, 0);
    EXPECT_EQ(le32(AudioFileById(added) + afe::kType), kTypeDrfi);
    EXPECT_EQ(le32(AudioFileById(added) + afe::kDriverHandle3), 12u);
    const std::vector<Addr> events = Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(int16_t(le16(song->ptr(events[0]) + rev::kFileId)), pooled);
    EXPECT_EQ(int16_t(le16(song->ptr(events[0]) + rev::kRegion)), 1);
    EXPECT_EQ(mizar::song::WordPosition(le32(song->ptr(events[0]))), start);
    EXPECT_EQ(int16_t(le16(song->ptr(events[1]) + rev::kFileId)), added);
    EXPECT_EQ(mizar::song::WordPosition(le32(song->ptr(events[1]))), start + kBar) << "a bar after bar 1";
    for (Addr ev : events)
        EXPECT_EQ(int16_t(le16(song->ptr(ev) + rev::kTrack)), -1);

    // Not an audio object on the recorder: nothing happens.
    o = song->ptr(mizar::song::EnvObjectByNumber(400)); // the song moved meanwhile
    o[147] = 0;
    EXPECT_EQ(RecorderTrackImport(root, 1), -1);
    EXPECT_EQ(Events().size(), 2u);
}

// What the recorder changed comes back into the song: a moved offset moves the region played by
// one event; a region played twice keeps its span; another file of the recorder joins the pool
// and the event plays it.
TEST_F(PlaylistsTest, TheRecordersChangedOffsetsAndFilesAreTakenOver) {
    const int32_t id = File("Track 1.wav", 7);
    ASSERT_EQ(AudioRegionsAppend(id, 2), 2);
    uint8_t* e = AudioFileById(id);
    const int32_t start = int32_t(mizar::song::HeaderU32(song, mizar::song::hdr::kSongStart));
    for (int32_t i = 0; i < 3; ++i) {
        put_le32(RegionAt(e, i) + arg::kStart, uint32_t(1000 * i));
        put_le32(RegionAt(e, i) + arg::kLength, 2000);
        put_le16(RegionAt(e, i) + arg::kUseCount, i == 1 ? 2 : 1);
        const Addr ev = mizar::song::CreateLaunch(root, start + i * kBar, -96, 1, false);
        put_le16(song->ptr(ev) + rev::kFileId, uint16_t(id));
        put_le16(song->ptr(ev) + rev::kRegion, uint16_t(i));
        e = AudioFileById(id);
    }
    std::vector<ChannelPlayEntry> entries;
    for (int32_t i = 0; i < 3; ++i) {
        entries.push_back(At(id, kBar1Position + i * kBar, 2000, 1000 * i));
        entries.back().region = i;
    }
    Publish(entries);
    const uint32_t b = uint32_t(bar);
    recorder.tracks[0] = {{0, 2000, 30000, 7}, {b, 2000, 31000, 7}, {2 * b, 2000, 500, 12}};
    recorder.names = {{12, "Take 2"}};
    ASSERT_EQ(TrackPlaylistFetch(&channel), 3);
    EXPECT_EQ(RecorderChannelSync(&channel), 2);
    e = AudioFileById(id);
    EXPECT_EQ(int32_t(le32(RegionAt(e, 0) + arg::kStart)), 30000) << "the recorder's offset";
    EXPECT_EQ(int32_t(le32(RegionAt(e, 1) + arg::kStart)), 1000) << "played twice: kept";
    int32_t other = -1;
    for (uint32_t f = 0; f < AudioFileTableSize(); f += 4)
        if (uint8_t* x = AudioFileById(int32_t(f)); x && AudioEntryName(x) == "Take 2") other = int32_t(f);
    ASSERT_GE(other, 0);
    EXPECT_EQ(le32(AudioFileById(other) + afe::kType), kTypeDrfi);
    const std::vector<Addr> events = Events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(int16_t(le16(song->ptr(events[2]) + rev::kFileId)), other);
    const int32_t region = int16_t(le16(song->ptr(events[2]) + rev::kRegion));
    uint8_t* r = RegionAt(AudioFileById(other), region);
    EXPECT_EQ(int32_t(le32(r + arg::kStart)), 500);
    EXPECT_EQ(int32_t(le32(r + arg::kLength)), 2000);
    EXPECT_EQ(le16(r + arg::kUseCount), 1);
    EXPECT_EQ(le16(RegionAt(AudioFileById(id), 2) + arg::kUseCount), 0) << "the old region lost its use";
}

TEST_F(PlaylistsTest, OverviewRangesCopyBetweenFilesCutToBothImages) {
    const int32_t a = File("A.wav", 1), b = File("B.wav", 2);
    OverviewLoad(AudioFileById(a), nullptr, true, false);
    OverviewLoad(AudioFileById(b), nullptr, true, false);
    mizar::app::Handle ha = OverviewOfEntry(AudioFileById(a)), hb = OverviewOfEntry(AudioFileById(b));
    ASSERT_NE(ha, nullptr);
    ASSERT_NE(hb, nullptr);
    std::memset(mizar::app::HandleData(hb) + 8, 0, mizar::app::HandleGetSize(hb) - 8);
    // 2560 frames are 10 pairs of 2 bytes.
    EXPECT_EQ(OverviewCopyRange(b, 256, a, 2560, 2560), 20);
    EXPECT_EQ(std::memcmp(mizar::app::HandleData(hb) + OverviewByteSize(256),
                          mizar::app::HandleData(ha) + OverviewByteSize(2560), 20),
              0);
    EXPECT_EQ(mizar::app::HandleData(hb)[OverviewByteSize(256) + 20], 0) << "nothing beyond";
    // Past the end of the shorter image only what both hold is copied.
    const int32_t frames = int32_t(le32(AudioFileById(a) + afe::kFrames));
    EXPECT_EQ(OverviewCopyRange(b, frames - 512, a, 0, 100000), 4);
    EXPECT_EQ(OverviewCopyRange(b, 0, a, 0, 0), 0);
    EXPECT_EQ(OverviewCopyRange(b, 0, a + 400, 0, 256), 0) << "no such file";
}

} // namespace
} // namespace pooltest
