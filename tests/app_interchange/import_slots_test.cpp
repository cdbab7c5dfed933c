// The host routines the timeline imports build with, on the program's own new song: a track
// inserted and named in the root folder, and a sox-made file placed as a region launch with its
// fades at a sample position.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/documents.h"
#include "app/interchange.h"
#include "app/platform/alert.h"
#include "audio/engine/audio_rates.h"
#include "audio/engine/tempo_map.h"
#include "audio/files/pool_add.h"
#include "audio/files/pool_entry.h"
#include "editors/track_list.h"
#include "environment/env_objects.h"
#include "interchange/host_table.h"
#include "platform/core/byteorder.h"
#include "song/events.h"
#include "song/file/services.h"
#include "song/file/song_file.h"
#include "song/file/tempo.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "testsupport/testsupport.h"

namespace mizar::app {
namespace {

namespace arg = audio::files::arg;

TEST(InterchangeImportSlots, ATrackAndAFadedRegionLandInTheRootFolder) {
    test::ScopedHome home;
    test::TempDir dir;
    AlertTestAnswers({});
    const std::string path = dir.file("Take.wav");
    ASSERT_EQ(test::RunChild({"sox", "-R", "-r", "44100", "-n", "-c", "1", "-b", "16", path, "synth",
                              "22050s", "sine", "440"})
                  .status,
              0);
    song::ResetSongModel();
    song::file::ResetFileState();
    environment::InstallEnvironmentSongServices();
    audio::files::ResetAudioPool();
    audio::files::AudioPoolInstall();
    song::SongArena* s = song::CreateNewSong(song::file::kNewSongBlock);
    ASSERT_NE(s, nullptr);
    song::file::SongFileRead(s, 0, true, song::file::kReadKeepEngine);
    song::SetCurrentSong(s);
    const int32_t root = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
    const int tracks = song::GetFolderTrackCount(root);
    const auto* view = reinterpret_cast<const interchange::HostServiceTableView*>(HostServiceTable());

    const int32_t track = view->ImportTrackInsert(2, 1, "Imported Vox");
    ASSERT_EQ(track, 2);
    EXPECT_EQ(song::GetFolderTrackCount(root), tracks + 1);
    EXPECT_EQ(editors::TrackNameText(root, 2), "Imported Vox");

    EXPECT_EQ(view->ImportRegionPlace(track, path.c_str(), 100, 2000, 44100, 10, 20, "Take", 4), 1);
    const int32_t id = audio::files::AudioFileFindSame(FileSpec{0, dir.path(), "Take.wav"});
    ASSERT_GE(id, 0);
    const song::Addr launch = song::FindLaunchOnTrack(song::FirstEventOfSequence(root), -2);
    ASSERT_NE(launch, 0u);
    const uint8_t* l = s->ptr(launch);
    EXPECT_EQ(platform::le16(l + 12), id);
    EXPECT_EQ(platform::le16(l + 28), 10);
    EXPECT_EQ(platform::le16(l + 34), 20);
    EXPECT_EQ(l[31] & 7, 4) << "a crossfade";
    const uint8_t* region = audio::files::AudioRegionOfEvent(l);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(platform::le32(region + arg::kStart), 100u);
    EXPECT_EQ(platform::le32(region + arg::kLength), 2000u);
    EXPECT_EQ(audio::files::AudioRegionName(region).rfind("Take ", 0), 0u);
    // One second after bar 1.
    const int32_t song_start = int32_t(song::HeaderU32(s, song::hdr::kSongStart));
    const int32_t word = int32_t(platform::le32(l) & 0x7FFFFF00) - song_start;
    EXPECT_NEAR(audio::SongSamplesBetween(audio::kBar1Position, audio::kBar1Position + word), 44100, 2);

    // What cannot be placed answers 0 and adds nothing.
    EXPECT_EQ(view->ImportRegionPlace(track, path.c_str(), 30000, 10, 0, 0, 0, "Past", 0), 0)
        << "past the file";
    EXPECT_EQ(view->ImportRegionPlace(99, path.c_str(), 0, 10, 0, 0, 0, "Nowhere", 0), 0) << "no such track";
    EXPECT_EQ(view->ImportRegionPlace(track, dir.file("Gone.wav").c_str(), 0, 10, 0, 0, 0, "Gone", 0), 0);
    EXPECT_EQ(view->ImportRegionPlace(track, path.c_str(), 0, 10, -5, 0, 0, "Early", 0), 0);
    AlertTestReset();
}

// Slots 174 and 181: the song's SMPTE start as samples, at every frame rate; slot 220: the song
// named after the timeline, belonging to no file until it is saved.
TEST(InterchangeImportSlots, TheSmpteStartAndTheNameFollowATimeline) {
    test::ScopedHome home;
    AlertTestAnswers({});
    song::ResetSongModel();
    song::file::ResetFileState();
    environment::InstallEnvironmentSongServices();
    song::SongArena* s = song::CreateNewSong(song::file::kNewSongBlock);
    ASSERT_NE(s, nullptr);
    song::file::SongFileRead(s, 0, true, song::file::kReadKeepEngine);
    song::SetCurrentSong(s);
    const auto* view = reinterpret_cast<const interchange::HostServiceTableView*>(HostServiceTable());
    const int64_t rate = audio::SongAudioRate();
    // One unit is an eightieth of a frame: at 24 fps about 23 samples at 44.1 kHz.
    const int64_t unit = rate / (24 * 80) + 1;
    for (uint8_t frame_rate = 0; frame_rate < 6; ++frame_rate) {
        SCOPED_TRACE(int(frame_rate));
        s->data()[song::kFrameRateByte] = frame_rate;
        for (int64_t samples : {int64_t(0), 3600 * rate + 12345, 23 * 3600 * rate}) {
            ASSERT_EQ(view->SetSongSmpteStartSamples(samples), 1);
            EXPECT_NEAR(view->SongSmpteStartSamples(), samples, unit);
        }
    }
    EXPECT_EQ(view->SetSongSmpteStartSamples(-1), 0);

    InitDocumentList();
    DocumentRecord* d = CreateDocument("Song.MZG");
    ASSERT_NE(d, nullptr);
    d->song = s;
    d->folder = "/songs/";
    EXPECT_EQ(view->NameSongAfterFile("Live Set.tl"), 1);
    EXPECT_EQ(d->name, "Live Set.MZG");
    EXPECT_TRUE(d->saveNeedsName) << "the song is never saved over the timeline";
    EXPECT_EQ(DocumentPath(d), "");
    EXPECT_EQ(view->NameSongAfterFile(""), 0);
    CloseDocument(d);
    AlertTestReset();
}

// Slots 237 to 240: the library makes a converter from the media's rate to the song's, asks for
// the output length, converts a channel of interleaved data and frees it.
TEST(InterchangeImportSlots, TheRateConverterSlots) {
    const auto* view = reinterpret_cast<const interchange::HostServiceTableView*>(HostServiceTable());
    void* converter = nullptr;
    view->RateConverterNew(&converter, 44100, 48000);
    ASSERT_NE(converter, nullptr);
    EXPECT_EQ(view->RateConverterOutputLength(converter, 441), 496);
    std::vector<int16_t> in(884, 1000), out(2 * 496);
    in[882] = in[883] = 0; // the stream's silent last frame
    EXPECT_EQ(view->RateConverterProcess(converter, in.data() + 1, out.data() + 1, 442, 2, 16), 480);
    EXPECT_EQ(out[1], 1000); // the first output sits on the first input, not before it
    EXPECT_EQ(out[2 * 478 + 1], 1000);
    view->RateConverterFree(&converter);
    EXPECT_EQ(converter, nullptr);
    view->RateConverterNew(&converter, 0, 48000); // a rate of 0 from a damaged header
    EXPECT_EQ(converter, nullptr);
}

} // namespace
} // namespace mizar::app
