// The recorder's playlist in the arrange and the overviews of its files: read from the simulated
// recorder, put on the folder's tracks that play its channels, overviews fetched again on request.
#include <gtest/gtest.h>

#include "audio/engine/driver_slots.h"
#include "audio/engine/driver_startup.h"
#include "audio/engine/tempo_map.h"
#include "audio/files/audio_window_commands.h"
#include "audio/files/overview.h"
#include "audio/files/playlists.h"
#include "audio/files/pool_entry.h"
#include "audio/files/pool_services.h"
#include "audio/files/region_events.h"
#include "editors/arrange_vs.h"
#include "environment/env_objects.h"
#include "hardware/vs/vs_arrange.h"
#include "hardware/vs/vs_placeholders.h"
#include "hardware/vs/vs_playlist_ops.h"
#include "hardware/vs/vs_transmit.h"
#include "platform/core/byteorder.h"
#include "platform/gui/application.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "vs_fixture.h"

namespace {

using vstest::SimEvent;
using vstest::SimSong;

int32_t g_imported = -2;
void import_when_read(intptr_t folder) {
    g_imported = VsImportPlaylist(int32_t(folder));
}

class VsArrangeTest : public VsTest {
protected:
    void SetUp() override {
        VsTest::SetUp();
        ASSERT_NE(song::CreateNewSong(256 * 1024), nullptr);
        audio::files::ResetAudioPool();
        audio::files::AudioPoolInstall();
        VsFamilyInstall();
        root = int32_t(song::HeaderU32(song::CurrentSong(), song::hdr::kRootFolder));
        if (song::GetFolderTrackCount(root) < 3) {
            ASSERT_GE(song::AppendFolderTracks(root, 3, -1), 3);
        }
        g_imported = -2;
    }
    void TearDown() override {
        audio::AudioDriverSlotSetDriver(audio::kFamilyVs, nullptr);
        audio::files::ResetAudioPool();
        song::ResetSongModel();
        VsTest::TearDown();
    }
    // Track t plays an audio object of the recorder family on its one-based channel.
    void RecorderTrack(int t, int channel) {
        // Numbers of their own: the bare song's free slots all show the placeholder object.
        const int32_t number = 200 + 4 * t;
        ASSERT_NE(environment::EnvCreateObject(environment::kEnvTypeAudio, -1, number, 0), 0u);
        song::SongArena* s = song::CurrentSong();
        uint8_t* o = s->ptr(song::EnvObjectByNumber(number));
        o[147] = uint8_t(audio::kFamilyVs);
        platform::put_le16(o + 142, uint16_t(channel));
        platform::put_le16(s->ptr(song::FolderTrackRecordOf(root, t)) + song::trk::kObject, uint16_t(number));
    }
    struct Placed {
        int32_t position, file, length;
        bool locked;
    };
    std::vector<Placed> RegionsOn(int track, int32_t sequence = -1) {
        std::vector<Placed> out;
        song::SongArena* s = song::CurrentSong();
        for (song::Addr e = song::FirstEventOfSequence(sequence < 0 ? root : sequence);
             e && song::ReadU32(s, e) < song::ev::kEndThreshold; e = song::NextEvent(e)) {
            if (song::UnitStatus(e) != song::ev::kStatusRegionLaunch || -song::ReadI16(s, e + 14) != track)
                continue;
            const int32_t id = song::ReadI16(s, e + 12);
            const uint8_t* r = audio::files::AudioRegionById(id, song::ReadI16(s, e + 22));
            out.push_back({song::WordPosition(song::ReadU32(s, e)), id,
                           r ? int32_t(platform::le32(r + audio::files::arg::kLength)) : -1,
                           r && r[audio::files::arg::kLock] != 0});
        }
        return out;
    }
    int32_t root = 0;
};

TEST_F(VsArrangeTest, ThePlaylistFillsTheTracksThatPlayTheRecordersChannels) {
    VsSimulator sim(VsModel::Vs880);
    SimSong s;
    s.vtracks.assign(8, 0);
    s.events.resize(8);
    s.events[0] = {{0, 44096, 0, "Intro", 40}, {88192, 132288, 88192, "Verse", 60}};
    s.events[1] = {{44096, 88192, 44096, "Bass", 80}};
    sim.LoadSong(s);
    Make(VsModel::Vs880);
    EXPECT_EQ(VsTransferReady(), 0) << "not the family's driver yet";
    audio::AudioDriverSlotSetDriver(audio::kFamilyVs, d);
    EXPECT_EQ(VsTransferReady(), 0) << "not recognised yet";
    EXPECT_EQ(audio::files::RecorderOverviewsCommand(0x100), 0) << "no file of the recorder in the pool";
    Recognise(sim);
    EXPECT_EQ(VsTransferReady(), 1);
    RecorderTrack(1, 1);
    RecorderTrack(2, 2);

    ASSERT_EQ(app::VsHooks().read_song(import_when_read, root), 1);
    EXPECT_EQ(VsTransferReady(), 0) << "busy while the song is read";
    Passes(sim, 200);
    ASSERT_EQ(d->transfer_state, 1);
    EXPECT_EQ(g_imported, 2) << "the two recorder tracks; the third plays no recorder channel";
    EXPECT_EQ(VsTransferReady(), 1);

    const int32_t start = int32_t(song::HeaderU32(song::CurrentSong(), song::hdr::kSongStart));
    const std::vector<Placed> one = RegionsOn(1), two = RegionsOn(2);
    ASSERT_EQ(one.size(), 2u);
    ASSERT_EQ(two.size(), 1u);
    EXPECT_TRUE(RegionsOn(3).empty());
    EXPECT_EQ(one[0].position, start);
    EXPECT_EQ(one[1].position, start + audio::SongTicksForSamples(song::ev::kBar1, 88192));
    EXPECT_EQ(two[0].position, start + audio::SongTicksForSamples(song::ev::kBar1, 44096));
    EXPECT_EQ(one[0].length, 44096);
    EXPECT_TRUE(one[0].locked && two[0].locked) << "the recorder's regions move only on the recorder";
    EXPECT_EQ(one[0].file, one[1].file) << "one placeholder file per recorder track";
    EXPECT_NE(one[0].file, two[0].file);
    app::FileSpec spec;
    audio::files::AudioFileGetSpec(spec, audio::files::AudioFileById(one[0].file));
    EXPECT_EQ(spec.folder + spec.name, d->track_files[0]->file.folder + d->track_files[0]->file.name);

    // Reading again replaces what the tracks held rather than adding to it.
    g_imported = -2;
    ASSERT_EQ(app::VsHooks().read_song(import_when_read, root), 1);
    Passes(sim, 200);
    EXPECT_EQ(g_imported, 2);
    EXPECT_EQ(RegionsOn(1).size(), 2u);

    // The overviews of the recorder's files come from it again, all or the current track's.
    EXPECT_EQ(audio::files::RecorderTrackOverviewCommand(root, 3, 0x100), 0) << "no recorder track";
    EXPECT_EQ(audio::files::RecorderTrackOverviewCommand(root, 2, 0x100), 1);
    ASSERT_EQ(audio::files::RecorderOverviewsCommand(0x100), 1);
    EXPECT_EQ(audio::files::RecorderOverviewsCommand(0), 2);
    Passes(sim, 60);
    EXPECT_NE(audio::files::OverviewOfEntry(audio::files::AudioFileById(one[0].file)), nullptr);
    EXPECT_EQ(audio::files::RecorderTrackOverviewCommand(root, 2, 0), 1);
    audio::AudioDriverSlotSetDriver(audio::kFamilyVs, nullptr);
    EXPECT_EQ(audio::files::RecorderOverviewsCommand(0x100), 0) << "grey without the recorder";
    EXPECT_EQ(VsImportPlaylist(root), -1);
}

// The recorder is the family's playlist operations: nothing while its song is not read (the
// tracks keep what they hold), its tracks' events as records of their placeholder files once it
// is, a list set for a track goes back as the recorder's edits, and a read into an import folder
// replaces the one before.
TEST_F(VsArrangeTest, TheRecorderAnswersTheFamilysPlaylistOperations) {
    VsSimulator sim(VsModel::Vs880);
    SimSong s;
    s.vtracks.assign(8, 0);
    s.events.resize(8);
    s.events[0] = {{0, 44096, 0, "Intro", 40}, {88192, 132288, 88192, "Verse", 60}};
    sim.LoadSong(s);
    Make(VsModel::Vs880);
    auto* ops = dynamic_cast<VsPlaylistOps*>(audio::AudioRecorderPlaylistOps());
    ASSERT_NE(ops, nullptr) << "made with the device";
    audio::AudioDriverSlotSetDriver(audio::kFamilyVs, d);
    Recognise(sim);
    RecorderTrack(1, 1);
    audio::AudioChannelState channel;
    channel.family = audio::kRecorderFamily;
    channel.index = 0;
    EXPECT_EQ(audio::files::TrackPlaylistFetch(&channel), kVsPlaylistNotReady);
    EXPECT_LT(audio::files::RecorderPlaylists().channels[0].count, 0) << "not fetched";
    EXPECT_EQ(audio::files::RecorderTrackImport(root, 1), -1);

    ASSERT_EQ(app::VsHooks().read_song(nullptr, 0), 1);
    Passes(sim, 200);
    ASSERT_EQ(d->transfer_state, 1);
    ASSERT_EQ(audio::files::TrackPlaylistFetch(&channel), 2);
    const std::vector<audio::PlaylistRecord> want = {{0, 44096, 0, 1}, {88192, 44096, 88192, 1}};
    EXPECT_EQ(audio::files::RecorderPlaylists().channels[0].records, want);
    EXPECT_EQ(ops->PlaylistFileName(1), d->track_files[0]->file.path());
    EXPECT_EQ(ops->PlaylistFileName(9), "");
    EXPECT_EQ(ops->PlaylistCount(8), kVsPlaylistNotReady) << "the VS-880 has 8 tracks";
    ASSERT_EQ(audio::files::RecorderTrackImport(root, 1), 2);
    ASSERT_EQ(RegionsOn(1).size(), 2u);

    // While the song is read again the track keeps its regions.
    ASSERT_EQ(app::VsHooks().read_song(nullptr, 0), 1);
    EXPECT_EQ(audio::files::RecorderTrackImport(root, 1), -1);
    EXPECT_EQ(RegionsOn(1).size(), 2u);
    Passes(sim, 200);
    ASSERT_EQ(d->transfer_state, 1);

    // A list set for the track is what the next transmission sends: the first event moved.
    sim.edits.clear();
    const audio::PlaylistRecord moved[2] = {{1600, 44096, 0, 1}, {88192, 44096, 88192, 1}};
    EXPECT_EQ(ops->PlaylistSet(0, moved, 2), 0);
    app::VsHooks().transmit_playlist();
    Passes(sim, 60);
    ASSERT_EQ(sim.edits.size(), 1u);
    EXPECT_EQ(sim.edits[0].command, 3) << "a move";
    EXPECT_EQ(sim.edits[0].start, 0u);
    EXPECT_EQ(sim.edits[0].position, 1600u);
    EXPECT_EQ(d->song.playlists[0].events.front().start, 1600u);

    // The read into an import folder: the recorder's track in a folder of its own, once.
    const int32_t first = audio::files::VsReadPlaylist(root);
    ASSERT_GE(first, 0);
    const std::vector<Placed> imported = RegionsOn(1, first);
    ASSERT_EQ(imported.size(), 2u);
    EXPECT_EQ(imported[0].position, int32_t(song::HeaderU32(song::CurrentSong(), song::hdr::kSongStart)) +
                                        audio::SongTicksForSamples(song::ev::kBar1, 1600));
    EXPECT_EQ(RegionsOn(1).size(), 2u) << "the arrangement's own track is left alone";
    const int32_t second = audio::files::VsReadPlaylist(root);
    ASSERT_GE(second, 0);
    EXPECT_EQ(audio::files::VsImportSequence(), second);
    EXPECT_EQ(song::SequenceSlotState(first), 2) << "the earlier import folder went";
    EXPECT_EQ(RegionsOn(1, second).size(), 2u);

    // Releasing the device takes its operations away.
    audio::AudioDriverSlotSetDriver(audio::kFamilyVs, nullptr);
    ReleaseVsDevice(VsModel::Vs880);
    EXPECT_EQ(audio::AudioRecorderPlaylistOps(), nullptr);
}

// The arrange's two transfers against the recorder: Get playlist reads into an import folder
// and leaves the tracks alone; Get complete playlist, once the song is read, puts the recorder's
// playlist on the tracks from the second on and takes the import folder away.
TEST_F(VsArrangeTest, TheArrangesTransfersReadIntoAnImportFolderAndMergeIt) {
    static char arg0[] = "hardware_vs_tests";
    static char* argv[] = {arg0, nullptr};
    ASSERT_TRUE(gui::GuiStartup(1, argv)) << "the merge shows the wait cursor";
    VsSimulator sim(VsModel::Vs880);
    SimSong s;
    s.vtracks.assign(8, 0);
    s.events.resize(8);
    s.events[1] = {{0, 44096, 0, "Intro", 40}, {88192, 132288, 88192, "Verse", 60}};
    sim.LoadSong(s);
    Make(VsModel::Vs880);
    audio::AudioDriverSlotSetDriver(audio::kFamilyVs, d);
    EXPECT_EQ(editors::GetVsPlaylist(root), 0) << "not recognised yet";
    Recognise(sim);
    RecorderTrack(2, 2);

    ASSERT_EQ(editors::GetVsPlaylist(root), 1);
    EXPECT_EQ(editors::GetCompleteVsPlaylist(root), 0) << "busy while the song is read";
    Passes(sim, 200);
    const int32_t import = audio::files::VsImportSequence();
    ASSERT_GE(import, 0);
    EXPECT_EQ(RegionsOn(2, import).size(), 2u);
    EXPECT_TRUE(RegionsOn(2).empty());

    ASSERT_EQ(editors::GetCompleteVsPlaylist(root), 1);
    Passes(sim, 200);
    EXPECT_EQ(audio::files::VsImportSequence(), -1);
    EXPECT_EQ(song::SequenceSlotState(import), 2);
    const std::vector<Placed> two = RegionsOn(2);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_TRUE(two[0].locked);
    EXPECT_EQ(two[1].position, int32_t(song::HeaderU32(song::CurrentSong(), song::hdr::kSongStart)) +
                                   audio::SongTicksForSamples(song::ev::kBar1, 88192));
}

} // namespace
