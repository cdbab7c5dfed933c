// A file entering the song gets its overview: built piecewise in the background and the views told,
// written beside the file once saved, and taken from that companion the next time it enters.
#include <filesystem>

#include "audio/files/pool_lifecycle.h"
#include "audio/files/pool_services.h"
#include "audio/mixer/config/config_block.h"
#include "sample_editor_fixture.h"
#include "song/file/song_file.h"

namespace pooltest {
namespace {

using Bytes = std::vector<uint8_t>;
namespace app = mizar::app;

// Copies the bytes out of the entry's handle, so a later comparison does not depend on the handle
// staying alive. An entry without an overview gives an empty vector, which can't equal a reference
// image, since that has at least its 8 header bytes.
Bytes ImageOf(const uint8_t* e) {
    app::Handle h = OverviewOfEntry(e);
    if (!h) return {};
    const uint8_t* p = app::HandleData(h);
    return Bytes(p, p + app::HandleGetSize(h));
}

Bytes FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The image by the rule from the samples libsndfile reads: per 256 frames the left's greatest
// magnitude and the right's negated one, truncated toward zero, behind the frame count and a 0.
Bytes Reference(const std::string& path) {
    // For the 72,000 frames of the fixture's file this gives 282 byte pairs: 281 full blocks cover
    // 71,936 frames and a last one holds the remaining 64. With the 8 header bytes the image is
    // 572 bytes long.
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(f, nullptr);
    if (!f) return {};
    std::vector<int16_t> s(size_t(info.frames * info.channels));
    sf_read_short(f, s.data(), sf_count_t(s.size()));
    sf_close(f);
    EXPECT_EQ(info.channels, 2);
    Bytes image(8, 0);
    mizar::platform::put_le32(image.data(), uint32_t(info.frames));
    auto mag = [](int16_t v) { return int16_t(v < 0 ? -v : v); };
    for (sf_count_t at = 0; at < info.frames; at += 256) {
        int low = 0, high = 0;
        for (sf_count_t i = at; i < std::min(info.frames, at + 256); ++i) {
            high = std::max<int>(high, mag(s[size_t(2 * i)]));
            // Samples are interleaved, left at 2 * i and right at 2 * i + 1, which holds only for
            // the two channels expected above.
            low = std::min<int>(low, -mag(s[size_t(2 * i + 1)]));
        }
        // The right's byte goes first, then the left's. Division truncates toward zero where a
        // shift would round down: -300 / 256 is -1, but -300 >> 8 is -2.
        image.push_back(uint8_t(int8_t(low / 256)));
        image.push_back(uint8_t(int8_t(high / 256)));
    }
    return image;
}

// Gives each test a stereo file on disk that is not yet in the pool, the path its companion would
// have, and a record in told of the ids passed to the changed hook.
class OverviewLifecycleTest : public SampleEditorTest {
protected:
    void SetUp() override {
        SampleEditorTest::SetUp();
        mizar::audio::config::ResetAudioConfig();
        mizar::audio::config::AudioConfigInstall();
        SampleProcessSettingsOf().background = true;
        SetOverviewChangedHook([this](int32_t id) { told.push_back(id); });
        path = Sox("Tone.wav", 16, 2, "1.5"); // 72,000 frames
        companion = dir.file("Tone.ovm");
    }
    void TearDown() override {
        // The hook's lambda holds this, so it has to be gone before the fixture is destroyed.
        SetOverviewChangedHook(nullptr);
        SampleEditorTest::TearDown();
    }
    int32_t Add() { return AudioPoolAddFile({0, dir.path(), "Tone.wav"}, kTypeWave, 0, false); }
    // The idle task's steps until the queue is empty.
    static void RunJobs() {
        // Clearing next_run makes the head job due at once, so no real time has to pass. The limit
        // of 10,000 steps turns a job that never finishes into a failed assertion instead of a
        // hang.
        for (int i = 0; i < 10000 && BackgroundJobHead(); ++i) {
            BackgroundJobHead()->next_run = 0;
            BackgroundJobsRun();
        }
        // A failure here returns from this helper only; the calling test goes on to its own
        // checks.
        ASSERT_EQ(BackgroundJobCount(), 0u);
    }
    std::string path, companion;
    std::vector<int32_t> told;
};

TEST_F(OverviewLifecycleTest, AnAddedFileIsBuiltInTheBackgroundThenTakenFromItsCompanion) {
    const Bytes reference = Reference(path);
    const int32_t id = Add();
    ASSERT_GE(id, 0);
    EXPECT_EQ(BackgroundJobCount(), 1u) << "built piecewise, not while the file is added";
    RunJobs();
    uint8_t* e = AudioFileById(id);
    EXPECT_EQ(ImageOf(e), reference);
    EXPECT_EQ(told, std::vector<int32_t>{id}) << "the views are told once it is ready";
    EXPECT_TRUE(e[afe::kFlags] & afe::kFlagOverviewDirty);
    EXPECT_FALSE(std::filesystem::exists(companion));

    AudioSaveOverviews();
    EXPECT_FALSE(e[afe::kFlags] & afe::kFlagOverviewDirty);
    EXPECT_EQ(FileBytes(companion), reference);

    // The same file in another song: loaded at once from the companion, nothing queued.
    ASSERT_NE(mizar::song::CreateNewSong(kSize), nullptr);
    // The companion written above is still on disk, and it is what makes this second entry differ
    // from the first.
    const int32_t again = Add();
    ASSERT_GE(again, 0);
    EXPECT_EQ(BackgroundJobCount(), 0u);
    EXPECT_EQ(ImageOf(AudioFileById(again)), reference);
    // What was just read from disk doesn't need to be written back, so the flag stays clear.
    EXPECT_FALSE(AudioFileById(again)[afe::kFlags] & afe::kFlagOverviewDirty);
}

TEST_F(OverviewLifecycleTest, AStaleOrDamagedCompanionIsDeletedAndRebuilt) {
    const Bytes reference = Reference(path);
    struct Case {
        const char* what;
        Bytes image;
    } cases[] = {{"one frame more", reference}, {"two bytes short", reference}};
    // The size stays right but the header claims 72,001 frames against the file's 72,000.
    mizar::platform::put_le32(cases[0].image.data(), uint32_t(72001));
    // Here the header is right and the last block's pair is missing: 570 bytes instead of 572.
    cases[1].image.resize(reference.size() - 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(mizar::song::CreateNewSong(kSize), nullptr);
        // The temporary stream closes at the end of the statement, so the whole image is on disk
        // before the file is added. It also overwrites the good companion that the previous case
        // saved.
        std::ofstream(companion, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.image.data()), std::streamsize(c.image.size()));
        const int32_t id = Add();
        ASSERT_GE(id, 0);
        // Checked before any job runs: the bad companion goes while the file is being added, not
        // when the new one is saved.
        EXPECT_FALSE(std::filesystem::exists(companion));
        EXPECT_EQ(BackgroundJobCount(), 1u);
        RunJobs();
        EXPECT_EQ(ImageOf(AudioFileById(id)), reference);
        AudioSaveOverviews();
        EXPECT_EQ(FileBytes(companion), reference);
    }
}

TEST_F(OverviewLifecycleTest, AFilePastedIntoAnotherSongTakesTheSourcesOverview) {
    const Bytes reference = Reference(path);
    const int32_t id = Add();
    ASSERT_GE(id, 0);
    RunJobs();
    // Marked while the source song is still the current one; the paste below is expected to bring
    // over exactly this one file.
    AudioFileById(id)[afe::kSelection] = 1;
    mizar::song::SongArena* target = mizar::song::CreateNewSong(kSize);
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(AudioPoolPasteFromSong(song, true), 1);
    EXPECT_EQ(mizar::song::CurrentSong(), target);
    EXPECT_EQ(BackgroundJobCount(), 0u) << "nothing built again";
    ASSERT_NE(AudioFileById(0), nullptr);
    EXPECT_EQ(ImageOf(AudioFileById(0)), reference);
    // This test never calls AudioSaveOverviews, so the companion has to come from the song change
    // or the paste.
    EXPECT_EQ(FileBytes(companion), reference);
}

TEST_F(OverviewLifecycleTest, ASongClosedWhileBuildingKeepsNoPartialOverview) {
    const int32_t id = Add();
    ASSERT_GE(id, 0);
    ASSERT_EQ(BackgroundJobCount(), 1u);
    // A single step instead of RunJobs, so that the job is still unfinished when the overviews are
    // released.
    BackgroundJobHead()->next_run = 0;
    BackgroundJobsRun();        // one piece of many
    app::AlertTestAnswers({1}); // asked: Abort
    AudioPoolReleaseOverviews();
    EXPECT_EQ(BackgroundJobCount(), 0u);
    // Neither the entry nor the disk may keep the unfinished image; a companion left behind could
    // be picked up the next time the file enters.
    EXPECT_EQ(OverviewOfEntry(AudioFileById(id)), nullptr);
    EXPECT_FALSE(std::filesystem::exists(companion));
}

TEST_F(OverviewLifecycleTest, ASongSavedAndReopenedDrawsFromTheSavedOverview) {
    const Bytes reference = Reference(path);
    const int32_t id = Add();
    ASSERT_GE(id, 0);
    RunJobs();
    const std::string song_path = dir.file("Song.mzg");
    ASSERT_EQ(mizar::song::file::SongFileWrite(song, song_path), 0);
    // The song going writes what it built beside the file and frees it.
    AudioPoolReleaseOverviews();
    // The entry itself outlives the release; only its overview is gone.
    EXPECT_EQ(OverviewOfEntry(AudioFileById(id)), nullptr);
    EXPECT_EQ(FileBytes(companion), reference);

    told.clear();
    // Starts at a nonzero value, so the check for 0 below passes only if opening the song really
    // stored a result.
    int32_t error = -1;
    app::AlertTestAnswers({1, 1, 1});
    mizar::song::SongArena* opened = mizar::song::file::OpenSongFile(song_path, &error);
    ASSERT_NE(opened, nullptr);
    ASSERT_EQ(error, 0);
    // With no job queued, the image compared below can't be the product of a background rebuild.
    EXPECT_EQ(BackgroundJobCount(), 0u);
    const uint8_t* e = AudioFileById(id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(ImageOf(e), reference);
    // The entry's own size field has to agree with the loaded image, header included.
    EXPECT_EQ(mizar::platform::le32(e + afe::kOverviewSize), uint32_t(reference.size()));
}

} // namespace
} // namespace pooltest
