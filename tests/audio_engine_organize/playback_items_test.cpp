// The walk over every active driver's placements (what the interchange library exports): a mono
// channel once, a stereo channel in mode 1 on both sides and in mode 0 on its first; starts in
// samples from bar 1 with the anchor's lead taken off. And the recorder family's channels
// synchronised from their fetched playlists when the song asks.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/platform/alert.h"
#include "audio/engine/driver_slots.h"
#include "audio/engine/play_segments.h"
#include "audio/engine/recorder_playlists.h"
#include "audio/engine/tempo_map.h"
#include "audio/files/playlists.h"
#include "audio/files/pool_entry.h"
#include "environment/env_objects.h"
#include "fake_driver.h"
#include "platform/core/byteorder.h"
#include "song/file/services.h"
#include "song/file/song_file.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mizar::audio {
namespace {

// 3840 with eight fraction bits below it: 3840 * 256 = 983040 position units.
constexpr int32_t kBar = 3840 << 8;

// The tests share a new song, two fake driver families with four track channels apiece, and one
// wave file in the pool that the placements refer to. The song model, the pool and the recorder's
// lists are global, so they are reset around a test.
class PlaybackItems : public ::testing::Test {
protected:
    // The fakes go in before the slots are looked up, and the pool is reset before the file is
    // added. A failed ASSERT here ends the setup, and the test body is then not run.
    void SetUp() override {
        song::ResetSongModel();
        song::file::ResetFileState();
        environment::InstallEnvironmentSongServices();
        app::AlertTestReset();
        files::ResetAudioPool();
        files::AudioPoolInstall();
        files::RecorderPlaylistsReset();
        s = song::CreateNewSong(1024 * 1024);
        ASSERT_NE(s, nullptr);
        test::InstallFakes({kFamilyAsio, kRecorderFamily}, nullptr);
        for (int family : {kFamilyAsio, kRecorderFamily}) {
            AudioDriverSlot* slot = AudioDriverSlotByFamily(family);
            slot->counts[kListTrack] = 4;
            AudioChannelStateListAlloc(slot, kListTrack, 4, kRecordSizeTrack, kTypeTrack);
        }
        // The entry is built by hand for a path that need not exist: the tests work on its fields,
        // not on audio data. With 1000000 frames, regions such as 7000 + 1000 lie well inside the
        // file.
        std::vector<uint8_t> rec(files::afe::kInitSize, 0);
        files::AudioFileEntryInit(rec.data(), app::FileSpec{0, "/nonexistent/", "Take.wav"},
                                  files::kTypeWave);
        platform::put_le32(rec.data() + files::afe::kRegionCount, 1);
        platform::put_le32(rec.data() + files::afe::kFrames, 1000000);
        id = files::AudioFileEntryAdd(rec.data(), int32_t(rec.size()), true);
        ASSERT_GE(id, 0);
        // The expected starts are taken from the tempo map instead of a fixed number, so they
        // follow the tempo and sample rate in force.
        bar = SongSamplesBetween(kBar1Position, kBar1Position + kBar);
    }
    // The playlist pointer refers to a recorder that is local to a test body and gone by now, so
    // it is cleared before the other resets run.
    void TearDown() override {
        AudioRecorderPlaylistOps() = nullptr;
        files::RecorderPlaylistsReset();
        test::RemoveFakes();
        song::ResetSongModel();
        app::AlertTestEnd();
    }
    // Finds a channel by its index field, not by its place in the linked list. An index that no
    // channel has gives null, which Place does not check for.
    AudioChannelState* Channel(int family, int index) {
        AudioChannelState* c = AudioDriverSlotByFamily(family)->lists[kListTrack];
        while (c && c->index != index)
            c = c->next;
        return c;
    }
    // Publishes one list for the channel, in the order given. Only position and anchor vary;
    // region 0 with start 100 and length 1000 is fixed, so a test can tell the placement's own
    // values from those it writes into the pool. The list is moved into the publish call and must
    // not be touched afterwards.
    void Place(AudioChannelState* c, std::vector<std::pair<int32_t, int32_t>> at) {
        auto list = std::make_unique<ChannelPlayList>();
        for (auto [position, anchor] : at) {
            ChannelPlayEntry e;
            e.start = position;
            e.file_id = id;
            e.region = 0;
            e.region_start = 100;
            e.region_length = 1000;
            e.anchor = anchor;
            list->entries.push_back(e);
        }
        ChannelPlaylistPublish(c, std::move(list));
    }
    song::SongArena* s = nullptr;
    // The id stays at -1 until the pool has taken the file; bar is the length of the first bar in
    // samples.
    int32_t id = -1, bar = 0;
};

TEST_F(PlaybackItems, EveryPlacementOfEveryChannelWithItsSide) {
    // The later placement is given first: the checks below expect bar first and 0 second, so the
    // walk keeps the list's order and does not sort by time.
    Place(Channel(kFamilyAsio, 0), {{kBar1Position + kBar, 0}, {kBar1Position, 500}});
    AudioChannelState* both = Channel(kFamilyAsio, 1);
    // Bit 0x80 marks the channel as stereo for the walk, and pair then holds the mode.
    both->flags |= 0x80;
    both->pair = 1;
    Place(both, {{kBar1Position + 2 * kBar, 0}});
    AudioChannelState* first = Channel(kFamilyAsio, 2);
    first->flags |= 0x80;
    first->pair = 0;
    Place(first, {{kBar1Position + 3 * kBar, 0}});
    std::vector<files::PlaybackItemInfo> seen;
    // Five calls are expected: two for channel 0, two for the single placement of channel 1, one
    // for channel 2. Answering 2 instead of 1 tells a sum of answers from a count of calls: 5 * 2
    // = 10.
    const int32_t sum = files::ForEachPlaybackItem([&](const files::PlaybackItemInfo& i) {
        seen.push_back(i);
        return 2;
    });
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(sum, 10) << "the callback's answers added up";
    EXPECT_EQ(seen[0].start, bar);
    EXPECT_EQ(seen[0].side, -1);
    EXPECT_EQ(seen[0].offset, 100);
    EXPECT_EQ(seen[0].length, 1000);
    EXPECT_EQ(seen[0].file_id, id);
    EXPECT_EQ(seen[0].family, kFamilyAsio);
    // At bar 1 the lead of 500 would give -500; the start is held at 0.
    EXPECT_EQ(seen[1].start, 0) << "an anchor leading into bar 1 starts there";
    EXPECT_EQ(seen[2].side, 0);
    EXPECT_EQ(seen[3].side, 1);
    EXPECT_EQ(seen[3].start, 2 * bar);
    EXPECT_EQ(seen[3].channel, 1);
    EXPECT_EQ(seen[4].side, 0) << "mode 0: the first side";
}

TEST_F(PlaybackItems, TheRecorderFamilysChannelsTakeOverTheirFetchedLists) {
    TestRecorderPlaylists recorder;
    AudioRecorderPlaylistOps() = &recorder;
    // This handle ties the pool file to the recorder's records: the 9 here is the last value of
    // the records below.
    platform::put_le32(files::AudioFileById(id) + files::afe::kDriverHandle3, 9);
    uint8_t* r = files::RegionAt(files::AudioFileById(id), 0);
    platform::put_le32(r + files::arg::kStart, 100);
    platform::put_le32(r + files::arg::kLength, 1000);
    platform::put_le16(r + files::arg::kUseCount, 1);
    Place(Channel(kRecorderFamily, 2), {{kBar1Position, 0}});
    Place(Channel(kFamilyAsio, 2), {{kBar1Position, 0}}); // not the recorder's: left alone
    // Same placement and length as in the song, but the recorder starts at 7000 where the region
    // says 100. That difference is what the sync has to carry over.
    recorder.tracks[2] = {{0, 1000, 7000, 9}};
    EXPECT_EQ(files::RecorderPlaylistsSync(s, 0), 0) << "nothing fetched yet";
    ASSERT_EQ(files::TrackPlaylistFetch(Channel(kRecorderFamily, 2)), 1);
    EXPECT_EQ(files::RecorderPlaylistsSync(s, 0), 1);
    // The region is looked up again after the sync, so the check does not rely on the entry having
    // stayed in place.
    r = files::RegionAt(files::AudioFileById(id), 0);
    EXPECT_EQ(platform::le32(r + files::arg::kStart), 7000u);
    EXPECT_EQ(platform::le32(r + files::arg::kLength), 1000u);
    // The song's placements go to the recorder once the song changed them.
    files::RecorderPlaylists().recorder_changed = true;
    // The record sent starts at 100 although the pool's region now says 7000: it is made from the
    // channel's published list, which Place filled with 100.
    EXPECT_EQ(files::TrackPlaylistSend(Channel(kRecorderFamily, 2)), 0);
    ASSERT_EQ(recorder.tracks[2].size(), 1u);
    EXPECT_EQ(recorder.tracks[2][0], (PlaylistRecord{0, 1000, 100, 9})) << "the published placement";
}

// After a song load the recorder's lists are read again at the next push, and the song takes over
// what the recorder changed meanwhile; later pushes read nothing and send only what the song
// changed.
TEST_F(PlaybackItems, AfterALoadThePushTakesOverTheRecordersListsOnce) {
    TestRecorderPlaylists recorder;
    AudioRecorderPlaylistOps() = &recorder;
    platform::put_le32(files::AudioFileById(id) + files::afe::kDriverHandle3, 9);
    uint8_t* r = files::RegionAt(files::AudioFileById(id), 0);
    platform::put_le32(r + files::arg::kStart, 100);
    platform::put_le32(r + files::arg::kLength, 1000);
    platform::put_le16(r + files::arg::kUseCount, 1);
    Place(Channel(kRecorderFamily, 1), {{kBar1Position, 0}});
    recorder.tracks[1] = {{0, 1000, 100, 9}};
    // Fetched before the load on purpose, so that the empty channel list below shows that the load
    // dropped it.
    ASSERT_EQ(files::TrackPlaylistFetch(Channel(kRecorderFamily, 1)), 1) << "the list of the song before";

    files::RecorderPlaylistsAfterLoad();
    EXPECT_TRUE(files::RecorderPlaylists().channels.empty());
    recorder.tracks[1] = {{0, 1000, 4000, 9}}; // trimmed on the recorder
    // The push returns the one change taken over, from 100 to 4000, and sends nothing back.
    EXPECT_EQ(files::RecorderPlaylistsPush(s), 1);
    r = files::RegionAt(files::AudioFileById(id), 0);
    EXPECT_EQ(platform::le32(r + files::arg::kStart), 4000u);
    EXPECT_EQ(recorder.sets, 0) << "nothing the song changed is sent";

    // The recorder changes once more, to 5000. Since the second push does not read, the fill count
    // stands still and the region keeps 4000.
    const int32_t fills = recorder.fills;
    recorder.tracks[1] = {{0, 1000, 5000, 9}};
    EXPECT_EQ(files::RecorderPlaylistsPush(s), 0);
    EXPECT_EQ(recorder.fills, fills) << "read once after the load";
    EXPECT_EQ(platform::le32(files::RegionAt(files::AudioFileById(id), 0) + files::arg::kStart), 4000u);

    // Without a recorder a load leaves nothing to read.
    AudioRecorderPlaylistOps() = nullptr;
    files::RecorderPlaylistsAfterLoad();
    EXPECT_FALSE(files::RecorderPlaylists().read_pending);
}

} // namespace
} // namespace mizar::audio
