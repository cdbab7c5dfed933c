// The recorder's playlist in the arrange, against the recorder in memory: a read goes into an
// import folder and leaves the tracks alone; the merge gives every recorder track from the
// second on the recorder's playlist as it is now, takes away the import folder's twins and the
// import folder itself.
#include "arrange_fixture.h"

#include "audio/engine/recorder_playlists.h"
#include "audio/files/playlists.h"
#include "audio/files/pool_entry.h"
#include "audio/files/pool_services.h"
#include "audio/files/region_events.h"
#include "editors/arrange_vs.h"
#include "song/events.h"

namespace arrangetest {
namespace {

namespace files = audio::files;
using audio::PlaylistRecord;

class ArrangeVsTest : public ArrangeTest {
protected:
    void SetUp() override {
        ArrangeTest::SetUp();
        files::ResetAudioPool();
        files::AudioPoolInstall();
        files::RecorderPlaylistsReset();
        files::VsForgetImportSequence();
        audio::AudioRecorderPlaylistOps() = &recorder;
        EnsureTracks(4);
        start = int32_t(song::HeaderU32(song, song::hdr::kSongStart));
    }
    void TearDown() override {
        audio::AudioRecorderPlaylistOps() = nullptr;
        files::RecorderPlaylistsReset();
        files::VsForgetImportSequence();
        files::ResetAudioPool();
        ArrangeTest::TearDown();
    }
    // Track t plays the recorder's channel (one-based) through an audio object of the family.
    void RecorderTrack(int t, int channel) {
        const int32_t number = 300 + 4 * t;
        ASSERT_NE(environment::EnvCreateObject(environment::kEnvTypeAudio, -1, number, 0), 0u);
        uint8_t* o = song::CurrentSong()->ptr(song::EnvObjectByNumber(number));
        o[147] = uint8_t(audio::kRecorderFamily);
        platform::put_le16(o + 142, uint16_t(channel));
        platform::put_le16(Track(t) + song::trk::kObject, uint16_t(number));
    }
    struct Placed {
        int32_t position, file, region, length;
        bool operator==(const Placed&) const = default;
    };
    std::vector<Placed> RegionsOn(int32_t sequence, int track) {
        std::vector<Placed> out;
        files::ForEachRegionEventOnTrack(sequence, track, [&](song::Addr e) {
            const uint8_t* p = song::CurrentSong()->ptr(e);
            const int16_t id = int16_t(platform::le16(p + files::rev::kFileId)),
                          region = int16_t(platform::le16(p + files::rev::kRegion));
            const uint8_t* r = files::AudioRegionById(id, region);
            out.push_back({song::WordPosition(platform::le32(p)), id, region,
                           r ? int32_t(platform::le32(r + files::arg::kLength)) : -1});
        });
        return out;
    }
    int UseOf(const Placed& p) {
        const uint8_t* r = files::AudioRegionById(int16_t(p.file), int16_t(p.region));
        return r ? int16_t(platform::le16(r + files::arg::kUseCount)) : -1;
    }
    // A region event on the folder's track playing the same region as `like`, at `position`.
    void Place(int track, const Placed& like, int32_t position) {
        const song::Addr e = song::CreateLaunch(folder, position, -96, track, false);
        ASSERT_NE(e, 0u);
        uint8_t* p = song::CurrentSong()->ptr(e);
        platform::put_le16(p + files::rev::kFileId, uint16_t(like.file));
        platform::put_le16(p + files::rev::kRegion, uint16_t(like.region));
        uint8_t* r = files::AudioRegionById(int16_t(like.file), int16_t(like.region));
        platform::put_le16(r + files::arg::kUseCount,
                           uint16_t(platform::le16(r + files::arg::kUseCount) + 1));
    }
    int FolderLaunchesOnTrack1() {
        int n = 0;
        const song::Addr list = song::EventsOfObject(song::kTableSequences, folder);
        for (song::Addr e = song::FirstEventAt(list); e && !song::EventListEndsAt(e); e = song::NextEvent(e))
            if (song::IsFolderLaunch(e) && song::ReadI16(song::CurrentSong(), e + 14) == -1) ++n;
        return n;
    }
    audio::TestRecorderPlaylists recorder;
    int32_t start = 0;
};

TEST_F(ArrangeVsTest, AReadFillsAnImportFolderAndTheMergeReplacesTracksTwinsAndTheFolder) {
    recorder.names = {{7, "/recorder/Song/Track1-1"}, {8, "/recorder/Song/Track2-1"}};
    recorder.tracks[0] = {{0, 44100, 0, 7}};
    recorder.tracks[1] = {{44100, 22050, 44100, 8}, {132300, 4410, 132300, 8}};
    RecorderTrack(2, 1);
    RecorderTrack(3, 2);

    // The read leaves the arrangement alone: the recorder's playlist is in a folder of its own.
    const int32_t import = files::VsReadPlaylist(folder);
    ASSERT_GE(import, 0);
    EXPECT_EQ(files::VsImportSequence(), import);
    EXPECT_TRUE(song::IsSequenceFolder(import));
    EXPECT_STREQ(song::SequenceNameOf(song::SequencePointerOrNull(import)), "VS Playlist");
    EXPECT_EQ(song::ParentFolderOf(import), folder);
    EXPECT_EQ(FolderLaunchesOnTrack1(), 1) << "launched on the first track";
    EXPECT_TRUE(RegionsOn(folder, 2).empty());
    const std::vector<Placed> two = RegionsOn(import, 2), three = RegionsOn(import, 3);
    ASSERT_EQ(two.size(), 1u);
    ASSERT_EQ(three.size(), 2u);
    EXPECT_EQ(two[0].position, start);
    EXPECT_EQ(three[0].length, 22050);
    EXPECT_EQ(UseOf(three[0]), 1);
    EXPECT_GE(song::GetSequenceLength(import), RegionsOn(import, 3)[1].position - start)
        << "the folder reaches the last region";

    // The user copied one region out of the import folder, kept another elsewhere, and track 2
    // held a region before.
    Place(4, three[0], three[0].position);
    Place(4, three[0], three[0].position + (3840 << 8));
    Place(2, three[1], start + (3840 << 8));
    // The recorder's track 1 changed after the read: the merge takes what it holds now.
    recorder.tracks[0] = {{0, 30000, 0, 7}};

    EXPECT_EQ(editors::MergeVsPlaylist(folder), 2) << "tracks 2 and 3; track 4 plays no recorder channel";
    EXPECT_EQ(files::VsImportSequence(), -1);
    EXPECT_EQ(song::SequenceSlotState(import), 2) << "the import folder is gone";
    EXPECT_EQ(FolderLaunchesOnTrack1(), 0);
    const std::vector<Placed> merged = RegionsOn(folder, 2);
    ASSERT_EQ(merged.size(), 1u) << "the old region replaced";
    EXPECT_EQ(merged[0].position, start);
    EXPECT_EQ(merged[0].length, 30000);
    EXPECT_EQ(RegionsOn(folder, 3).size(), 2u);
    const std::vector<Placed> four = RegionsOn(folder, 4);
    ASSERT_EQ(four.size(), 1u) << "the twin went; the copy elsewhere stays";
    EXPECT_EQ(four[0].position, three[0].position + (3840 << 8));
    EXPECT_EQ(UseOf(three[0]), 1) << "only the copy that stayed still uses the import's region";
    EXPECT_EQ(UseOf(three[1]), 0);

    // Without an import folder the merge still fills the tracks.
    EXPECT_EQ(editors::MergeVsPlaylist(folder), 2);
    EXPECT_EQ(RegionsOn(folder, 2).size(), 1u);
}

TEST_F(ArrangeVsTest, ARecorderThatCannotAnswerLeavesTheTracksAsTheyAre) {
    recorder.names = {{7, "/recorder/Song/Track1-1"}};
    recorder.tracks[0] = {{0, 44100, 0, 7}};
    RecorderTrack(2, 1);
    ASSERT_GE(files::VsReadPlaylist(folder), 0);
    EXPECT_EQ(editors::MergeVsPlaylist(folder), 1);
    ASSERT_EQ(RegionsOn(folder, 2).size(), 1u);
    // The recorder answers an error for its count: nothing is taken from it, nothing deleted.
    recorder.claim_extra = -5;
    EXPECT_EQ(editors::MergeVsPlaylist(folder), 0);
    EXPECT_EQ(RegionsOn(folder, 2).size(), 1u);
    EXPECT_EQ(files::VsReadPlaylist(folder), -1) << "no import folder from a recorder without a list";
}

} // namespace
} // namespace arrangetest
