// The recorder tracks' placeholder files: names, the song folder made from the recorder's song
// name, the 'DRFI' header, resizing, and what happens to a file at their place that is none.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "app/platform/audio_files.h"
#include "app/platform/handles.h"
#include "hardware/vs/vs_overview.h"
#include "hardware/vs/vs_placeholders.h"
#include "hardware/vs/vs_playlist.h"
#include "platform/core/paths.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "vs_fixture.h"

namespace {

Bytes FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

class VsPlaceholderTest : public VsTest {};

TEST(VsPlaceholderNames, ModelsNameTheirTracksAndSongNamesStayInsideTheRoot) {
    struct Name {
        VsModel model;
        int track, vtrack;
        const char* name;
    } names[] = {{VsModel::Vs880, 0, 0, "Track1-1"},    {VsModel::Vs880, 7, 7, "Track8-8"},
                 {VsModel::Vs880Ex, 0, 0, "TrackA1-1"}, {VsModel::Vs880Ex, 7, 7, "TrackA8-8"},
                 {VsModel::Vs1680, 0, 0, "Track01-01"}, {VsModel::Vs1680, 15, 15, "Track16-16"}};
    for (const Name& n : names)
        EXPECT_EQ(VsPlaceholderName(n.model, n.track, n.vtrack), n.name);
    struct Folder {
        std::string song, folder;
    } folders[] = {{"            ", "No Name"}, {"../x", "..x"},       {"..", "No Name"}, {" .  ", "No Name"},
                   {"  My Song  ", "My Song"},  {"a\\b\x01/c", "abc"}, {"", "No Name"}};
    for (const Folder& f : folders)
        EXPECT_EQ(VsSongFolderName(f.song.data(), f.song.size()), f.folder) << f.song;
}

TEST_F(VsPlaceholderTest, AFileGetsTheDrfiHeaderIsResizedAndAnotherFileIsReplacedOnlyWhenAllowed) {
    Make(VsModel::Vs880);
    std::string folder = VsFilesRoot() + "(VS-Files)/No Name/";
    ASSERT_TRUE(platform::MakeDirectories(folder));
    app::FileSpec spec{2, folder, "Track1-1"};
    VsRegionTemplate t{0, 441000, 0};
    VsPlaceholderFile* p = VsPlaceholderFileFor(*d, spec, &t);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->size, 882000u);
    EXPECT_EQ(FileBytes(spec.path()), (Bytes{0x49, 0x46, 0x52, 0x44, 0x50, 0x75, 0x0D, 0x00, 0x44, 0xAC, 0x00,
                                             0x00, 0x01, 0x00, 0x10, 0x00}));
    EXPECT_EQ(VsPlaceholderFileFor(*d, spec, nullptr), p);

    // A longer song: the same record, the header's size follows, nothing else is written; the
    // overview made for the old length is carried over into one for the new.
    app::Handle old = app::HandleAllocClear(uint32_t(VsOverviewByteSize(441000)));
    app::HandleData(old)[8 + 40] = 0xC7, app::HandleData(old)[8 + 41] = 57;
    ASSERT_EQ(app::WriteOverviewFile(spec, old, 441000, app::HandleGetSize(old)), 0);
    app::HandleFree(old);
    t.end = 882000;
    EXPECT_EQ(VsPlaceholderFileFor(*d, spec, &t), p);
    Bytes now = FileBytes(spec.path());
    ASSERT_EQ(now.size(), 16u);
    EXPECT_EQ(Bytes(now.begin() + 4, now.begin() + 8), (Bytes{0xA0, 0xEA, 0x1A, 0x00}));
    Bytes overview = FileBytes(spec.path() + ".ovm");
    ASSERT_EQ(overview.size(), size_t(VsOverviewByteSize(882000)));
    EXPECT_EQ(Bytes(overview.begin(), overview.begin() + 4), (Bytes{0x50, 0x75, 0x0D, 0x00}));
    EXPECT_EQ(overview[8 + 41], 57);
    EXPECT_EQ(overview[8 + 43], 0);

    // Spans that run backwards or beyond the header's 32 bits are refused.
    VsRegionTemplate backwards{100, 50, 0}, huge{0, 0xF0000000u, 0};
    EXPECT_EQ(VsPlaceholderFileFor(*d, app::FileSpec{2, folder, "Track2-1"}, &backwards), nullptr);
    EXPECT_EQ(VsPlaceholderFileFor(*d, app::FileSpec{2, folder, "Track2-1"}, &huge), nullptr);

    // A short file or one of another type at the place is never taken as a placeholder.
    int track = 3;
    for (const char* content : {"RIFF", "WAVEfmt data of a real recording"}) {
        app::FileSpec other{2, folder, "Track" + std::to_string(track++) + "-1"};
        std::ofstream(other.path(), std::ios::binary) << content;
        app::AlertTestAnswers({1}); // Cancel
        EXPECT_EQ(VsPlaceholderFileFor(*d, other, &t), nullptr);
        EXPECT_EQ(FileBytes(other.path()), Bytes(content, content + std::strlen(content)));
        app::AlertTestAnswers({2}); // Replace
        ASSERT_NE(VsPlaceholderFileFor(*d, other, &t), nullptr);
        EXPECT_EQ(FileBytes(other.path()).size(), 16u);
        EXPECT_EQ(AlertsWith(other.name), 2);
    }
}

TEST_F(VsPlaceholderTest, ACompleteReadMakesEveryTracksFileInTheSongsFolder) {
    ASSERT_NE(song::CreateNewSong(128 * 1024), nullptr);
    for (VsModel m : {VsModel::Vs880Ex, VsModel::Vs1680}) {
        SCOPED_TRACE(VsModelInfoOf(m).name);
        int tracks = m == VsModel::Vs1680 ? 16 : 8;
        VsSimulator sim(m);
        vstest::SimSong s;
        s.name = "../x";
        s.vtracks.assign(size_t(tracks), 0);
        s.vtracks[size_t(tracks - 1)] = uint8_t(tracks - 1);
        s.events.resize(size_t(tracks));
        s.events[0] = {{0, 48000, 0, "One"}};
        sim.LoadSong(s);
        Make(m);
        Recognise(sim);
        ASSERT_EQ(app::VsHooks().read_song(nullptr, 0), 1);
        Passes(sim, 200);
        ASSERT_EQ(d->transfer_state, 1);
        std::string folder = VsFilesRoot() + "(VS-Files)/..x/";
        std::string last = VsPlaceholderName(m, tracks - 1, tracks - 1);
        EXPECT_EQ(last, m == VsModel::Vs1680 ? "Track16-16" : "TrackA8-8");
        ASSERT_NE(d->track_files[size_t(tracks - 1)], nullptr);
        EXPECT_EQ(d->track_files[size_t(tracks - 1)]->file.path(), folder + last);
        EXPECT_EQ(d->track_files[0]->size, 96000u);
        EXPECT_EQ(FileBytes(folder + last).size(), 16u);
        // Tracks without events show an empty overview; a track with events fetches its own.
        Bytes empty = FileBytes(folder + last + ".ovm");
        ASSERT_EQ(empty.size(), size_t(VsOverviewByteSize(48000)));
        EXPECT_EQ(std::count(empty.begin() + 8, empty.end(), 0), long(empty.size() - 8));
        EXPECT_TRUE(FileBytes(d->track_files[0]->file.path() + ".ovm").empty());

        // The events as regions, each starting where its offset says, over the track's file.
        VsRegion regions[4];
        ASSERT_EQ(VsEventsAsRegions(*d, 0, regions), 1);
        EXPECT_EQ(regions[0].position, 0u);
        EXPECT_EQ(regions[0].length, 48000u);
        EXPECT_EQ(regions[0].offset, regions[0].position);
        EXPECT_EQ(regions[0].file, d->track_files[0]);
        EXPECT_EQ(VsEventsAsRegions(*d, 1, nullptr), 0);

        // The driver opens placeholder files by their spec only, and closing drops the overview.
        audio::StreamFile* f = nullptr;
        const app::FileSpec spec = d->track_files[0]->file;
        EXPECT_EQ(d->OpenStreamFile(&spec, &f, 0, 0), 0);
        ASSERT_EQ(f, d->track_files[0]);
        EXPECT_EQ(d->StreamFileCount(), 1);
        EXPECT_EQ(d->StreamFileAt(0), f);
        EXPECT_EQ(*d->StreamFileRecord(f), spec);
        d->SetStreamFileTag(f, 55);
        EXPECT_EQ(d->StreamFileTag(f), 55);
        d->CloseStreamFile(f, 0);
        EXPECT_EQ(d->StreamFileCount(), 0);
        EXPECT_EQ(d->StreamFileTag(f), 0);
        app::FileSpec other{2, folder, "Other"};
        EXPECT_EQ(d->OpenStreamFile(&other, &f, 0, 0), -43);
        ReleaseVsDevice(m);
    }
    song::ResetSongModel();
}

} // namespace
