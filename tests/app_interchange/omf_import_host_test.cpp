// The OMF import against the program's own host routines and new song: a stand-in file with two
// stored clips and a dissolve between them becomes a named root-folder track whose launches play
// the new WAVE files, the first fading out over the dissolve as a crossfade.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/interchange.h"
#include "app/platform/alert.h"
#include "audio/engine/tempo_map.h"
#include "audio/files/pool_add.h"
#include "audio/files/pool_entry.h"
#include "editors/track_list.h"
#include "environment/env_objects.h"
#include "interchange/interchange.h"
#include "platform/core/byteorder.h"
#include "song/events.h"
#include "song/file/services.h"
#include "song/file/song_file.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "testsupport/testsupport.h"

namespace mizar::app {
namespace {

namespace arg = audio::files::arg;
using namespace omf;

// Stores a mono 16-bit clip inside the OMF file and returns the ID of its master mob, which is
// what composition clips refer to; the master in turn leads to the file mob that holds the
// samples. EXPECT is used because ASSERT cannot appear in a function that returns a value.
omfMobID_t StoredMedia(omfHdl_t file, const char* name, int32_t frames) {
    omfMobObj_t file_mob = nullptr, master = nullptr;
    EXPECT_EQ(omfmFileMobNew(file, name, {44100, 1}, "AIFC", &file_mob), 0);
    EXPECT_EQ(omfmMasterMobNew(file, name, 1, &master), 0);
    omfMediaHdl_t media = nullptr;
    EXPECT_EQ(omfmAudioMediaCreate(file, master, 1, file_mob, {44100, 1}, 0, 16, 1, &media), 0);
    std::vector<int16_t> samples(size_t(frames), 1000);
    // The last argument is the buffer size in bytes, two for each 16-bit frame: 100000 frames make
    // 200000 bytes.
    EXPECT_EQ(omfmWriteDataSamples(media, uint32_t(frames), samples.data(), uint32_t(frames * 2)), 0);
    EXPECT_EQ(omfmMediaClose(media), 0);
    omfMobID_t id;
    EXPECT_EQ(omfiMobGetMobID(file, master, &id), 0);
    return id;
}

TEST(OmfImportHost, ADissolvedPairOfClipsLandsAsACrossfadeOnANewTrack) {
    test::ScopedHome home;
    test::TempDir dir;
    AlertTestAnswers({});
    const std::string omf_path = dir.file("In.omf");
    // The import is handed this folder for its new WAVE files, so it is made beforehand.
    std::filesystem::create_directories(dir.file("Media"));
    {
        omfProductIdentification_t ident;
        interchange::FillOmfProductIdentification(&ident);
        omfSessionHdl_t session = nullptr;
        ASSERT_EQ(omfsBeginSession(&ident, &session), 0);
        omfHdl_t file = nullptr;
        ASSERT_EQ(omfsCreateFile(omf_path.c_str(), session, 2, &file), 0);
        omfDDefObj_t sound = nullptr;
        omfErr_t error = 0;
        ASSERT_EQ(omfiDatakindLookup(file, "omfi:data:Sound", &sound, &error), 0);
        // 100000 frames each, more than the 88200 the clips below use, so neither clip runs past
        // its media.
        const omfMobID_t a = StoredMedia(file, "Pad A.wav", 100000),
                         b = StoredMedia(file, "Pad B.wav", 100000);
        omfMobObj_t composition = nullptr;
        ASSERT_EQ(omfiCompMobNew(file, "Song", 0, &composition), 0);
        omfSegObj_t s = nullptr;
        ASSERT_EQ(omfTestSequenceTrackNew(file, composition, 1, "Pads", {44100, 1}, "omfi:data:Sound", &s),
                  0);
        // At 44100 units a second each clip lasts two seconds. The transition overlaps both: it
        // begins at 88200 - 8820 = 79380, where the second clip also begins, and its cut point
        // lies 4410 later, at 83790. The regions expected below meet at that cut point.
        ASSERT_EQ(omfTestAppendClip(s, 88200, {a, 1, 0}), 0);
        ASSERT_EQ(omfTestAppendTransition(s, 8820, 4410, "omfi:effect:MonoAudioDissolve", 0), 0);
        ASSERT_EQ(omfTestAppendClip(s, 88200, {b, 1, 0}), 0);
        // The file has to be closed here, since the import opens the same path itself.
        ASSERT_EQ(omfsCloseFile(file), 0);
        omfsEndSession(session);
    }

    // Builds an empty song in the order the program needs: state is reset and the song and pool
    // services installed before the song is created and read, and it becomes current last, ahead
    // of the import that adds to it.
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
    // Counted before the import, because a new song may already hold tracks.
    const int tracks = song::GetFolderTrackCount(root);

    interchange::LibraryState& library = interchange::Library();
    // Binds the import straight to the program's host table without loading Xchange.so. Both
    // fields are cleared after the run so that later tests find the library unbound.
    library.hostTable = reinterpret_cast<const interchange::HostServiceTableView*>(HostServiceTable());
    library.bound = true;
    ASSERT_EQ(interchange::OmfImportRun(omf_path, dir.file("Media/")), 0);
    library.hostTable = nullptr;
    library.bound = false;
    EXPECT_TRUE(AlertTestLog().empty());

    EXPECT_EQ(song::GetFolderTrackCount(root), tracks + 1);
    EXPECT_EQ(editors::TrackNameText(root, 1), "Pads");
    // The track number is passed negated: -1 searches track 1, the one whose name was just
    // checked.
    const song::Addr first = song::FindLaunchOnTrack(song::FirstEventOfSequence(root), -1);
    ASSERT_NE(first, 0u);
    // The search resumes at the event after the first launch; starting from the launch itself
    // would find it again.
    const song::Addr second = song::FindLaunchOnTrack(song::NextEvent(first), -1);
    ASSERT_NE(second, 0u);
    const uint8_t* l1 = s->ptr(first);
    const uint8_t* l2 = s->ptr(second);
    // The low three bits of byte 31 hold the fade type, and 4 is a crossfade. Only the first
    // launch carries it; the second has type 0.
    EXPECT_EQ(l1[31] & 7, 4);
    // The fade-out is in milliseconds: 8820 samples at 44100 Hz are 200 ms, the whole length of
    // the dissolve.
    EXPECT_EQ(platform::le16(l1 + 34), 200);
    EXPECT_EQ(l2[31] & 7, 0);
    const uint8_t* r1 = audio::files::AudioRegionOfEvent(l1);
    const uint8_t* r2 = audio::files::AudioRegionOfEvent(l2);
    ASSERT_NE(r1, nullptr);
    ASSERT_NE(r2, nullptr);
    // The first region stops at the cut point, 83790. The second skips the 4410 samples of its
    // clip that lie before the cut, leaving 88200 - 4410 = 83790.
    EXPECT_EQ(platform::le32(r1 + arg::kLength), 83790u);
    EXPECT_EQ(platform::le32(r2 + arg::kStart), 4410u);
    EXPECT_EQ(platform::le32(r2 + arg::kLength), 83790u);
    // The second launch starts where the first region ends, within a tick's rounding.
    const int32_t song_start = int32_t(song::HeaderU32(s, song::hdr::kSongStart));
    // The mask drops the top bit and the low byte of the event's first word, leaving its position;
    // subtracting the song start makes it relative, and adding that to bar 1 lets the tempo map
    // turn it into samples.
    const int32_t w1 = int32_t(platform::le32(l1) & 0x7FFFFF00) - song_start;
    const int32_t w2 = int32_t(platform::le32(l2) & 0x7FFFFF00) - song_start;
    EXPECT_NEAR(audio::SongSamplesBetween(audio::kBar1Position, audio::kBar1Position + w1), 0, 2);
    EXPECT_NEAR(audio::SongSamplesBetween(audio::kBar1Position, audio::kBar1Position + w2), 83790, 30);
    // Both new files are in the song's pool, read by the program's own reader.
    EXPECT_GE(audio::files::AudioFileFindSame(FileSpec{0, dir.file("Media/"), "Pad A.wav"}), 0);
    EXPECT_GE(audio::files::AudioFileFindSame(FileSpec{0, dir.file("Media/"), "Pad B.wav"}), 0);
    AlertTestReset();
}

// The program's own converter slots and pool: a sox-made 48 kHz file referenced by the OMF file
// is converted into the media folder on "Convert" and its pool entry is that file at 44.1 kHz;
// on "Don't convert" the entry is the file itself at 48 kHz, its region in its own samples.
TEST(OmfImportHost, MediaOfAnotherRateIsConvertedThroughTheProgramsConverterOrKept) {
    test::ScopedHome home;
    test::TempDir dir;
    const std::string take = dir.file("Take48.wav"), omf_path = dir.file("In.omf");
    ASSERT_EQ(test::RunChild({"sox", "-R", "-n", "-r", "48000", "-b", "16", "-c", "1", take, "synth", "1",
                              "sine", "440", "vol", "0.5"})
                  .status,
              0);
    std::filesystem::create_directories(dir.file("Media"));
    {
        omfProductIdentification_t ident;
        interchange::FillOmfProductIdentification(&ident);
        omfSessionHdl_t session = nullptr;
        ASSERT_EQ(omfsBeginSession(&ident, &session), 0);
        omfHdl_t file = nullptr;
        ASSERT_EQ(omfsCreateFile(omf_path.c_str(), session, 2, &file), 0);
        omfDDefObj_t sound = nullptr;
        omfErr_t error = 0;
        ASSERT_EQ(omfiDatakindLookup(file, "omfi:data:Sound", &sound, &error), 0);
        omfMobObj_t file_mob = nullptr, master = nullptr;
        // This file mob holds no samples: the locator gives the path of the sox file, and the clip
        // with an empty source reference ends the chain. Its 48000 units at 48000 a second match
        // the one second sox wrote.
        ASSERT_EQ(omfmFileMobNew(file, "Take", {48000, 1}, "WAVE", &file_mob), 0);
        ASSERT_EQ(omfmMasterMobNew(file, "Take", 1, &master), 0);
        ASSERT_EQ(omfmMobAddDOSLocator(file, file_mob, 1, take.c_str()), 0);
        omfCpntObj_t clip = nullptr;
        omfTrackObj_t track = nullptr;
        ASSERT_EQ(omfiSourceClipNew(file, sound, 48000, {}, &clip), 0);
        ASSERT_EQ(omfiMobAppendNewTrack(file, file_mob, {48000, 1}, clip, 0, 1, nullptr, &track), 0);
        ASSERT_EQ(omfmMobAddMasterTrack(file, master, sound, 1, 1, nullptr, file_mob), 0);
        omfMobID_t id;
        ASSERT_EQ(omfiMobGetMobID(file, master, &id), 0);
        omfMobObj_t composition = nullptr;
        ASSERT_EQ(omfiCompMobNew(file, "Song", 0, &composition), 0);
        omfSegObj_t s = nullptr;
        ASSERT_EQ(omfTestSequenceTrackNew(file, composition, 1, "Take", {44100, 1}, "omfi:data:Sound", &s),
                  0);
        // Counted in the composition's 44100 units: half a second of media, starting 0.1 seconds
        // in.
        ASSERT_EQ(omfTestAppendClip(s, 22050, {id, 1, 4410}), 0);
        ASSERT_EQ(omfsCloseFile(file), 0);
        omfsEndSession(session);
    }
    // The answer is the button's number, counted from 1. Converted media keeps the composition's
    // numbers; kept media needs them in 48 kHz samples, so 4410 * 48000 / 44100 = 4800 and 22050
    // becomes 24000.
    struct Case {
        int answer;
        std::string path;
        uint32_t rate, start, length;
    } cases[] = {{1, dir.file("Media/Take48.wav"), 44100, 4410, 22050}, {2, take, 48000, 4800, 24000}};
    // Both cases import the same OMF file, each into a fresh song and pool, so an entry found in
    // the second cannot be left over from the first.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // The answer is queued before the import, which asks its question while it runs.
        AlertTestAnswers({c.answer});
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
        interchange::LibraryState& library = interchange::Library();
        library.hostTable = reinterpret_cast<const interchange::HostServiceTableView*>(HostServiceTable());
        library.bound = true;
        ASSERT_EQ(interchange::OmfImportRun(omf_path, dir.file("Media/")), 0);
        library.hostTable = nullptr;
        library.bound = false;
        ASSERT_EQ(AlertTestLog().size(), 1u);
        EXPECT_EQ(AlertTestLog()[0].buttons, (std::vector<std::string>{"Convert", "Don't convert"}));
        // Splits after the last slash, which stays with the folder: "Media/Take48.wav" gives
        // "Media/" and "Take48.wav".
        const size_t slash = c.path.rfind('/');
        const int32_t id = audio::files::AudioFileFindSame(
            FileSpec{0, c.path.substr(0, slash + 1), c.path.substr(slash + 1)});
        ASSERT_GE(id, 0);
        const uint8_t* e = audio::files::AudioFileById(id);
        ASSERT_NE(e, nullptr);
        // The entry's rate tells the two outcomes apart: 44100 for the converted copy, 48000 for
        // the untouched file.
        EXPECT_EQ(platform::le32(e + audio::files::afe::kRate), c.rate);
        const song::Addr launch = song::FindLaunchOnTrack(song::FirstEventOfSequence(root), -1);
        ASSERT_NE(launch, 0u);
        const uint8_t* r = audio::files::AudioRegionOfEvent(s->ptr(launch));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(platform::le32(r + arg::kStart), c.start);
        EXPECT_EQ(platform::le32(r + arg::kLength), c.length);
        // Clears the log, so the next case again expects exactly one alert.
        AlertTestReset();
    }
}

} // namespace
} // namespace mizar::app
