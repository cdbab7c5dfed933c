// The VS recorder's side of an organise pass: every track channel of the recorder family is lent
// the regions its play list places before the transmission, and what the recorder moved (a new
// offset, another track's placeholder file) comes back into the song's regions and the pool.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/vs_hooks.h"
#include "audio/engine/driver_slots.h"
#include "audio/engine/play_segments.h"
#include "audio/engine/playback/organize.h"
#include "audio/engine/recorder_playlists.h"
#include "audio/engine/tempo_map.h"
#include "audio/files/playlists.h"
#include "audio/files/pool_entry.h"
#include "audio/files/pool_locate.h"
#include "audio/files/region_events.h"
#include "environment/env_objects.h"
#include "fake_driver.h"
#include "platform/core/byteorder.h"
#include "song/events.h"
#include "song/file/services.h"
#include "song/file/song_file.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mizar::audio {
namespace {

// A recorder track's channel that keeps what it is lent.
struct LentChannel : TrackChannel {
    // Borrowed, not copied: the tests write a new offset or file through this pointer to play the
    // recorder's part, so those edits land in the array the lender handed out.
    TrackRegion* regions = nullptr;
    // Starts at -1 so that a channel never offered anything differs from one lent an empty set,
    // which stores 0.
    int32_t count = -1;
    int32_t TakeRegions(TrackRegion* r, int32_t n) override {
        regions = r;
        count = n;
        return 0;
    }
};

// At namespace scope so that the captureless hook lambda can count transmissions; SetUp puts it
// back to 0 for each test.
int g_transmissions = 0;

// Fixture with a new song, an audio pool holding one placeholder file, and a fake driver in the
// recorder's slot with two track channels. Place publishes a play list on a channel, the code
// under test lends the regions to LentChannel, and the tests then edit the loan and apply it back.
class VsRegions : public ::testing::Test {
protected:
    void SetUp() override {
        song::ResetSongModel();
        song::file::ResetFileState();
        environment::InstallEnvironmentSongServices();
        app::AlertTestReset();
        app::ResetVsHooks();
        files::ResetAudioPool();
        files::AudioPoolInstall();
        // The list of lent regions is global state, so entries from an earlier test would
        // otherwise be applied here.
        files::VsHandedRegions().clear();
        s = song::CreateNewSong(1024 * 1024);
        ASSERT_NE(s, nullptr);
        driver = test::InstallFakes({kRecorderFamily}, nullptr)[0];
        AudioDriverSlot* slot = AudioDriverSlotByFamily(kRecorderFamily);
        // The slot's count and the length of the allocated state list are set to the same 2,
        // matching the size of the channels array that is indexed by state just below.
        slot->counts[kListTrack] = 2;
        AudioChannelStateListAlloc(slot, kListTrack, 2, kRecordSizeTrack, kTypeTrack);
        for (AudioChannelState* c = slot->lists[kListTrack]; c; c = c->next)
            c->track_channel = &channels[c->index];
        id = AddPlaceholder("Track1-1");
        ASSERT_GE(id, 0);
        g_transmissions = 0;
    }
    // The channel pointers are nulled first, while the slot's list can still be walked, because
    // they point at members of this fixture that die with it.
    void TearDown() override {
        for (AudioChannelState* c = AudioDriverSlotByFamily(kRecorderFamily)->lists[kListTrack]; c;
             c = c->next)
            c->track_channel = nullptr;
        files::VsHandedRegions().clear();
        test::RemoveFakes();
        app::ResetVsHooks();
        song::ResetSongModel();
        app::AlertTestEnd();
    }
    // Builds a pool record with a single region and 441000 frames, so the 48000-frame spans used
    // by the tests, the furthest ending at 144000, fit inside it. Returns the id from the pool,
    // which SetUp requires to be 0 or more.
    int32_t AddPlaceholder(const std::string& name) {
        std::vector<uint8_t> rec(files::afe::kInitSize, 0);
        files::AudioFileEntryInit(rec.data(), app::FileSpec{2, "/vs/(VS-Files)/SONG/", name},
                                  files::kTypeDrfi);
        platform::put_le32(rec.data() + files::afe::kRegionCount, 1);
        platform::put_le32(rec.data() + files::afe::kFrames, 441000);
        return files::AudioFileEntryAdd(rec.data(), int32_t(rec.size()), false);
    }
    // Looks up by the state's own index, not its place in the list; gives null when no state
    // carries that index.
    AudioChannelState* Channel(int index) {
        AudioChannelState* c = AudioDriverSlotByFamily(kRecorderFamily)->lists[kListTrack];
        while (c && c->index != index)
            c = c->next;
        return c;
    }
    // One placement of region 0 of the placeholder at `position`, through the driver's file.
    StreamFile* Place(int channel, int32_t position, int32_t region_start, int16_t uses) {
        StreamFile* f = nullptr;
        const app::FileSpec spec{2, "/vs/(VS-Files)/SONG/", "Track1-1"};
        driver->OpenStreamFile(&spec, &f, 0, 0);
        // The pool's region and the play list entry below get the same start and length, so a
        // later difference can only come from the recorder's edit. The use count is written to the
        // pool alone, and is what tells a shared region from one with a single placement.
        uint8_t* r = files::RegionAt(files::AudioFileById(id), 0);
        platform::put_le32(r + files::arg::kStart, uint32_t(region_start));
        platform::put_le32(r + files::arg::kLength, 48000);
        platform::put_le16(r + files::arg::kUseCount, uint16_t(uses));
        auto list = std::make_unique<ChannelPlayList>();
        ChannelPlayEntry e;
        e.start = position;
        e.file_id = id;
        e.region = 0;
        e.file = f;
        e.region_start = region_start;
        e.region_length = 48000;
        list->entries.push_back(e);
        ChannelPlaylistPublish(Channel(channel), std::move(list));
        return f;
    }
    // Finds the region again by id on each call, so the value read is the pool's present one and
    // not that of a pointer kept from before the edits were applied.
    uint32_t RegionStart() {
        return platform::le32(files::RegionAt(files::AudioFileById(id), 0) + files::arg::kStart);
    }
    song::SongArena* s = nullptr;
    test::FakeDriver* driver = nullptr;
    LentChannel channels[2];
    int32_t id = -1;
};

TEST_F(VsRegions, EveryRecorderChannelIsLentItsRegionsAndThePushTransmits) {
    StreamFile* f = Place(0, kBar1Position, 48000, 1);
    // Emptied first, so the push called below can only be the one that the install put there.
    AudioOrganizeServices().recorder_playlist_push = nullptr;
    AudioPlaybackSongLinkInstall();
    app::VsHooks().transmit_playlist = [] { ++g_transmissions; };
    AudioOrganizeServices().recorder_playlist_push();
    EXPECT_EQ(g_transmissions, 1);
    ASSERT_EQ(channels[0].count, 1);
    EXPECT_EQ(channels[0].regions[0].position, 0u); // bar 1
    EXPECT_EQ(channels[0].regions[0].length, 48000u);
    EXPECT_EQ(channels[0].regions[0].offset, 48000u);
    EXPECT_EQ(channels[0].regions[0].file, f);
    // Zero and not the initial -1: the channel was called, with nothing to lend.
    EXPECT_EQ(channels[1].count, 0); // a channel without placements is lent none
}

TEST_F(VsRegions, WhatTheRecorderMovedComesBackIntoTheSongsRegionsAndThePool) {
    struct Case {
        const char* what;
        int16_t uses;
        bool other_file;
        uint32_t region_start;
    } cases[] = {{"moved on its track", 1, false, 48032},
                 {"a region two placements share keeps its span", 2, false, 48000},
                 {"moved to another track's file", 1, true, 48000}};
    // The cases share one fixture. Place rewrites the region's start and use count on every pass,
    // so the 48032 of the first case doesn't carry over. The case with another file has to come
    // last, since it adds Track2-1 to the pool and the others expect that file to be absent.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Place(0, kBar1Position, 48000, c.uses);
        DriverHandTrackRegions();
        ASSERT_EQ(channels[0].count, 1);
        // The recorder side writes where it sent the region.
        TrackRegion& r = channels[0].regions[0];
        StreamFile* other = nullptr;
        const app::FileSpec spec{2, "/vs/(VS-Files)/SONG/", "Track2-1"};
        if (c.other_file) {
            driver->OpenStreamFile(&spec, &other, 0, 0);
            r.file = other;
        } else {
            r.offset = 48032;
        }
        // Nonzero is expected in all three cases, even for the shared region whose start stays at
        // 48000.
        EXPECT_NE(files::ApplyVsRegionEdits(0, 96000), 0);
        EXPECT_EQ(RegionStart(), c.region_start);
        const int32_t joined = files::AudioFileIdOfSpec(spec);
        if (c.other_file) {
            ASSERT_GE(joined, 0);
            EXPECT_EQ(platform::le32(files::AudioFileById(joined) + files::afe::kType), files::kTypeDrfi);
            // The joined file must be long enough for the region it receives: start 48000 plus
            // length 48000 ends at 96000, the same figure handed to the call above.
            EXPECT_GE(int32_t(platform::le32(files::AudioFileById(joined) + files::afe::kFrames)), 96000);
        } else {
            EXPECT_LT(joined, 0);
        }
        EXPECT_TRUE(files::VsHandedRegions().empty()); // the loan ends with the transmission
    }
    // Without the recorder's driver nothing is applied.
    test::RemoveFakes();
    EXPECT_EQ(files::ApplyVsRegionEdits(0, 0), 0);
}

TEST_F(VsRegions, ACopyOfASharedRegionTakesARegionOfItsOwnWhereTheRecorderPutIt) {
    for (bool other_track : {false, true}) {
        SCOPED_TRACE(other_track ? "copied to another track" : "copied on its track");
        if (other_track) {
            // Restarts the fixture by hand for the second pass, so the use counts, launches and
            // added regions of the first don't leak in. The framework's own SetUp and TearDown
            // still pair up around the two calls.
            TearDown();
            SetUp();
        }
        AudioPlaybackSongLinkInstall(); // positions to samples through the song's tempo
        // Two launches of the placeholder's region 0: the original and a copy two bars later.
        const int32_t root = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
        const int32_t later = kBar1Position + 0x180000;
        for (int32_t position : {kBar1Position, later}) {
            // Rebases a play list position, counted from kBar1Position, onto the song start held
            // in the header; the first launch therefore lands exactly on that start value.
            const int32_t word =
                position + int32_t(song::HeaderU32(s, song::hdr::kSongStart)) - kBar1Position;
            const song::Addr e = song::CreateLaunch(root, word, -96, 1, false);
            ASSERT_NE(e, 0u);
            uint8_t* p = s->ptr(e);
            // Ties each launch to the same file, region and channel as the play list entries made
            // below, so song and play list describe the same two placements.
            platform::put_le16(p + files::rev::kFileId, uint16_t(id));
            platform::put_le16(p + files::rev::kRegion, 0);
            platform::put_le16(p + files::rev::kChannel, 0);
        }
        Place(0, kBar1Position, 48000, 2);
        // Works on a copy of the published list and publishes that, leaving the list already on
        // the channel unedited.
        auto list = std::make_unique<ChannelPlayList>(*ChannelPlaylistOf(Channel(0)));
        ChannelPlayEntry copy = list->entries.front();
        copy.start = later;
        list->entries.insert(list->entries.begin() + 1, copy); // before the end record
        ChannelPlaylistPublish(Channel(0), std::move(list));
        DriverHandTrackRegions();
        ASSERT_EQ(channels[0].count, 2);
        // The recorder copied the second placement's material to where it sits.
        const app::FileSpec spec{2, "/vs/(VS-Files)/SONG/", "Track2-1"};
        if (other_track) driver->OpenStreamFile(&spec, &channels[0].regions[1].file, 0, 0);
        // Index 1 is the copy, as it was inserted after the original. Its new span runs from 96000
        // to 144000, inside the 192000 passed to the apply call.
        channels[0].regions[1].offset = 96000;
        EXPECT_NE(files::ApplyVsRegionEdits(0, 192000), 0);
        EXPECT_EQ(RegionStart(), 48000u); // the original keeps its span
        // Down from 2 to 1, because the copy's launch no longer plays this region.
        EXPECT_EQ(
            int16_t(platform::le16(files::RegionAt(files::AudioFileById(id), 0) + files::arg::kUseCount)), 1);
        // Only the copy's launch plays a region of its own, in the file the recorder put it in.
        const int32_t file = other_track ? files::AudioFileIdOfSpec(spec) : id;
        ASSERT_GE(file, 0);
        // Collects the file id and region of each region launch in event order, so the original at
        // bar 1 is expected first and the copy second.
        std::vector<std::pair<int, int>> played;
        const song::Addr events = song::EventsOfObject(song::kTableSequences, root);
        for (song::Addr e = song::FirstEventAt(events); e && !song::EventListEndsAt(e);
             e = song::NextEvent(e))
            if (song::UnitStatus(e) == song::ev::kStatusRegionLaunch)
                played.emplace_back(int16_t(platform::le16(s->ptr(e) + files::rev::kFileId)),
                                    int16_t(platform::le16(s->ptr(e) + files::rev::kRegion)));
        ASSERT_EQ(played.size(), 2u);
        EXPECT_EQ(played[0], (std::pair<int, int>(id, 0)));
        EXPECT_EQ(played[1].first, file);
        // The new region's number is taken from the launch and not assumed. In the pass that stays
        // on one file, its start of 96000 against the 48000 of region 0 shows that the two are
        // separate regions.
        const uint8_t* own = files::RegionAt(files::AudioFileById(file), played[1].second);
        EXPECT_EQ(platform::le32(own + files::arg::kStart), 96000u);
        EXPECT_EQ(platform::le32(own + files::arg::kLength), 48000u);
        EXPECT_EQ(int16_t(platform::le16(own + files::arg::kUseCount)), 1);
    }
}

} // namespace
} // namespace mizar::audio
