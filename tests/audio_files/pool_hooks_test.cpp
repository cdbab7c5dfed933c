// The pool's hooks on files sox wrote: a plain save compacts the fade files and Save As deletes
// them; deleting a track's recordings leaves a file that another track still plays; the recorder's
// files go and take new lengths; files reopened after the audio was off are streamed afresh.
#include <filesystem>

#include "audio/engine/audio_rates.h"
#include "audio/engine/play_segments.h"
#include "audio/engine/tempo_map.h"
#include "audio/files/audio_window_model.h"
#include "audio/files/fades.h"
#include "audio/files/file_read_cache.h"
#include "audio/files/overview.h"
#include "audio/files/pool_lifecycle.h"
#include "audio/files/region_events.h"
#include "sample_editor_fixture.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/sequence.h"

namespace pooltest {
namespace {

namespace fs = std::filesystem;
using mizar::platform::le16;
using mizar::platform::le32;
using mizar::platform::put_le16;
using mizar::platform::put_le32;
using mizar::song::Addr;

constexpr int32_t kTick = 256;

class PoolHooksTest : public SampleEditorTest {
protected:
    void SetUp() override {
        SampleEditorTest::SetUp();
        mizar::audio::InstallFileLayerNameHook();
        mizar::audio::SampleTickScaleSetRate(48000);
        FadeFilesReset();
        FadeFiles().rate = 48000;
        FadeFiles().song_path = [this] { return dir.file("Live Set.mzg"); };
        root = int32_t(mizar::song::HeaderU32(song, mizar::song::hdr::kRootFolder));
        start = int32_t(mizar::song::HeaderU32(song, mizar::song::hdr::kSongStart));
        AudioLifecycle() = {};
    }
    void TearDown() override {
        FadeFilesReset();
        mizar::audio::SampleTickScaleSetRate(44100);
        SampleEditorTest::TearDown();
    }
    Addr Event(int32_t id, int32_t region, int32_t position, int track, bool selected) {
        const Addr e = mizar::song::CreateLaunch(root, position, -96, track, false);
        EXPECT_NE(e, 0u);
        uint8_t* p = song->ptr(e);
        put_le16(p + rev::kFileId, uint16_t(id));
        put_le16(p + rev::kRegion, uint16_t(region));
        put_le16(p + rev::kCrossOffset, 0x8000);
        std::memset(p + 24, 0, 12);
        p[rev::kMark] = p[33] = rev::kFadeMark;
        p[5] = uint8_t(selected ? p[5] | mizar::song::ev::kSelected : p[5] & ~mizar::song::ev::kSelected);
        return e;
    }
    std::vector<Addr> Events() {
        std::vector<Addr> out;
        const Addr list = mizar::song::EventsOfObject(mizar::song::kTableSequences, root);
        for (Addr e = mizar::song::FirstEventAt(list); e && !mizar::song::EventListEndsAt(e);
             e = mizar::song::NextEvent(e))
            if (mizar::song::UnitStatus(e) == mizar::song::ev::kStatusRegionLaunch) out.push_back(e);
        return out;
    }
    uint8_t* FadeFile() {
        const int32_t id = FadeFileFind({}, 16, 1);
        return id >= 0 ? AudioFileById(id) : nullptr;
    }
    int32_t IdOf(const std::string& name) {
        for (uint32_t id = 0; id < AudioFileTableSize(); id += 4)
            if (uint8_t* e = AudioFileById(int32_t(id)); e && AudioEntryName(e) == name) return int32_t(id);
        return -1;
    }
    int32_t root = 0, start = 0;
};

TEST_F(PoolHooksTest, APlainSaveCompactsTheFadeFilesAndSaveAsLeavesNone) {
    const std::string path = Sox("Drum.wav", 16, 1, "1");
    const int32_t id = AudioFileIdOfEntry(Show(path));
    const Addr e = Event(id, 0, start, 1, false);
    put_le16(song->ptr(e) + rev::kFadeInLength, 100);
    put_le16(song->ptr(e) + rev::kFadeOutLength, 50);
    FadeFilesUpdate();
    ASSERT_EQ(AudioEntryRegionCount(FadeFile()), 3);
    const std::string fade_path = dir.file("Live Set-f16m.wav");
    ASSERT_TRUE(fs::exists(fade_path));
    // The fade-in is no longer used: a plain save leaves only the fade-out, at the file's start.
    put_le16(song->ptr(Events()[0]) + rev::kFadeInLength, 0);
    FadeFilesUpdate();
    AudioSaveHook(false);
    EXPECT_FALSE(AudioLifecycle().save_as);
    ASSERT_NE(FadeFile(), nullptr);
    EXPECT_EQ(AudioEntryRegionCount(FadeFile()), 2);
    EXPECT_EQ(int32_t(le32(FadeFile() + afe::kFrames)), 256 + 2400 + 256);
    EXPECT_EQ(ReadInts(fade_path).size(), size_t(256 + 2400 + 256));
    // Save As: no fade file is left, on disk or in the pool, and nothing is asked.
    mizar::app::AlertTestReset();
    AudioSaveHook(true);
    EXPECT_TRUE(AudioLifecycle().save_as);
    EXPECT_EQ(FadeFile(), nullptr);
    EXPECT_FALSE(fs::exists(fade_path));
    EXPECT_TRUE(mizar::app::AlertTestLog().empty());
    EXPECT_NE(AudioFileById(id), nullptr) << "the source stays";
}

// A recorded file also played on another track is not offered for deletion; one played only by the
// track's selected events is asked about, and on Delete goes with its events.
TEST_F(PoolHooksTest, DeletingATracksRecordingsSparesAFileUsedElsewhere) {
    const int32_t shared = AudioFileIdOfEntry(Show(Sox("Take 1.wav", 16, 1, "0.2")));
    const int32_t own = AudioFileIdOfEntry(Show(Sox("Take 2.wav", 16, 1, "0.2")));
    const int32_t plain = AudioFileIdOfEntry(Show(Sox("Loop.wav", 16, 1, "0.2")));
    for (int32_t id : {shared, own})
        AudioFileById(id)[afe::kFlags] |= 0x08; // recorded into this song
    Event(shared, 0, start, 1, true);
    Event(shared, 0, start + 3840 * kTick, 2, false); // on another track
    Event(own, 0, start + 960 * kTick, 1, true);
    Event(plain, 0, start + 1920 * kTick, 1, true);
    put_le16(RegionAt(AudioFileById(shared), 0) + arg::kUseCount, 2);
    put_le16(RegionAt(AudioFileById(own), 0) + arg::kUseCount, 1);
    put_le16(RegionAt(AudioFileById(plain), 0) + arg::kUseCount, 1);
    mizar::app::AlertTestReset();
    mizar::app::AlertTestAnswers({1}); // Delete
    EXPECT_EQ(AudioDeleteRecordedOfTrack(root), 1);
    ASSERT_EQ(mizar::app::AlertTestLog().size(), 1u) << "asked once, about Take 2 alone";
    bool names_take2 = false;
    for (const std::string& line : mizar::app::AlertTestLog()[0].lines)
        names_take2 |= line.find("Take 2") != std::string::npos;
    EXPECT_TRUE(names_take2);
    EXPECT_FALSE(fs::exists(dir.file("Take 2.wav")));
    EXPECT_EQ(IdOf("Take 2.wav"), -1);
    EXPECT_TRUE(fs::exists(dir.file("Take 1.wav")));
    EXPECT_GE(IdOf("Take 1.wav"), 0);
    EXPECT_TRUE(fs::exists(dir.file("Loop.wav"))) << "not a recording";
    EXPECT_EQ(Events().size(), 3u) << "only the deleted file's event went";

    // Keep: the file and its event stay.
    const int32_t again = IdOf("Take 1.wav");
    put_le16(RegionAt(AudioFileById(again), 0) + arg::kUseCount, 1);
    for (Addr e : Events())
        if (int16_t(le16(song->ptr(e) + rev::kTrack)) == -2) mizar::song::MarkEventDeleted(e); // track 2
    mizar::song::CompactEventList(mizar::song::kTableSequences, root, false);
    ASSERT_EQ(Events().size(), 2u);
    mizar::app::AlertTestReset();
    mizar::app::AlertTestAnswers({2}); // Keep
    EXPECT_EQ(AudioDeleteRecordedOfTrack(root), 0);
    EXPECT_EQ(mizar::app::AlertTestLog().size(), 1u);
    EXPECT_TRUE(fs::exists(dir.file("Take 1.wav")));
}

// Deleting a track: its recordings are offered only after the user agreed to delete its objects,
// and Delete takes them from disk; Cancel keeps the track, its events and the file. A recording
// also played on another track, or from the trash, is not offered, even when its use count (kept
// by the organise pass) has not seen that use.
TEST_F(PoolHooksTest, DeletingATrackOffersItsRecordingsOnlyAfterTheAnswer) {
    while (mizar::song::GetFolderTrackCount(root) < 3)
        ASSERT_GT(mizar::song::AddFolderTrack(root, 0, -1), 0);
    const int32_t take = AudioFileIdOfEntry(Show(Sox("Take 1.wav", 16, 1, "0.2")));
    const int32_t shared = AudioFileIdOfEntry(Show(Sox("Take 2.wav", 16, 1, "0.2")));
    const int32_t trashed = AudioFileIdOfEntry(Show(Sox("Take 3.wav", 16, 1, "0.2")));
    for (int32_t id : {take, shared, trashed}) {
        AudioFileById(id)[afe::kFlags] |= 0x08; // recorded into this song
        put_le16(RegionAt(AudioFileById(id), 0) + arg::kUseCount, 1);
    }
    Event(take, 0, start, 1, false);
    Event(shared, 0, start + 960 * kTick, 1, false);
    Event(shared, 0, start + 1920 * kTick, 3, false);
    Event(trashed, 0, start + 2880 * kTick, 1, false);
    // Also in the trash, whose events the organise pass does not count: a drag may bring it back.
    ASSERT_GE(mizar::song::CreateTrash(), 0);
    const Addr in_trash = mizar::song::CreateLaunch(0, start, -96, 1, false);
    ASSERT_NE(in_trash, 0u);
    put_le16(song->ptr(in_trash) + rev::kFileId, uint16_t(trashed));
    put_le16(song->ptr(in_trash) + rev::kRegion, 0);
    const int tracks = mizar::song::GetFolderTrackCount(root);
    auto names = [](size_t question, const std::string& what) {
        bool found = false;
        for (const std::string& line : mizar::app::AlertTestLog()[question].lines)
            found |= line.find(what) != std::string::npos;
        return found;
    };

    mizar::app::AlertTestReset();
    mizar::app::AlertTestAnswers({1}); // Cancel
    EXPECT_EQ(mizar::song::DeleteTrack(root, 1), mizar::song::kRefused);
    ASSERT_EQ(mizar::app::AlertTestLog().size(), 1u) << "no file is offered for a track that stays";
    EXPECT_TRUE(names(0, "Delete Track and Objects?"));
    EXPECT_TRUE(fs::exists(dir.file("Take 1.wav")));
    EXPECT_GE(IdOf("Take 1.wav"), 0);
    EXPECT_EQ(Events().size(), 4u);
    EXPECT_EQ(mizar::song::GetFolderTrackCount(root), tracks);

    mizar::app::AlertTestReset();
    mizar::app::AlertTestAnswers({2, 1}); // OK, then Delete for the recording
    EXPECT_EQ(mizar::song::DeleteTrack(root, 1), 1u);
    ASSERT_EQ(mizar::app::AlertTestLog().size(), 2u) << "asked once, about Take 1 alone";
    EXPECT_TRUE(names(1, "Take 1"));
    EXPECT_FALSE(fs::exists(dir.file("Take 1.wav")));
    EXPECT_EQ(IdOf("Take 1.wav"), -1);
    for (const char* kept : {"Take 2.wav", "Take 3.wav"}) {
        EXPECT_TRUE(fs::exists(dir.file(kept))) << kept;
        EXPECT_GE(IdOf(kept), 0) << kept;
    }
    ASSERT_EQ(Events().size(), 1u) << "the track's events went with it";
    EXPECT_EQ(int16_t(le16(song->ptr(Events()[0]) + rev::kTrack)), -2) << "track 3 is track 2 now";
    EXPECT_EQ(mizar::song::GetFolderTrackCount(root), tracks - 1);

    // Keep: the track goes, its recording stays on disk and in the pool.
    const int32_t again = IdOf("Take 2.wav");
    put_le16(RegionAt(AudioFileById(again), 0) + arg::kUseCount, 1);
    mizar::app::AlertTestReset();
    mizar::app::AlertTestAnswers({2, 2}); // OK, then Keep
    EXPECT_EQ(mizar::song::DeleteTrack(root, 2), 2u);
    EXPECT_EQ(mizar::app::AlertTestLog().size(), 2u);
    EXPECT_TRUE(fs::exists(dir.file("Take 2.wav")));
    EXPECT_GE(IdOf("Take 2.wav"), 0);
    EXPECT_TRUE(Events().empty());
}

TEST_F(PoolHooksTest, TheRecordersFilesGoWithTheirEventsAndTakeNewLengths) {
    const int32_t id = AudioFileIdOfEntry(Show(Sox("Track 1.wav", 16, 1, "0.2")));
    const int32_t other = AudioFileIdOfEntry(Show(Sox("Other.wav", 16, 1, "0.2")));
    uint8_t* e = AudioFileById(id);
    put_le32(e + afe::kType, kTypeDrfi);
    // An overview of 9600 frames; the recorder's tracks grow to 19200 and shrink to 4800.
    mizar::app::Handle h = mizar::app::HandleAllocClear(uint32_t(OverviewByteSize(9600)));
    ASSERT_NE(h, nullptr);
    OverviewSetEntry(e, h);
    ASSERT_EQ(int32_t(le32(e + afe::kOverviewSize)), OverviewByteSize(9600));
    EXPECT_EQ(AudioRecorderFilesResize(4800, true), 0) << "growing only";
    EXPECT_EQ(AudioRecorderFilesResize(19200, true), 1);
    e = AudioFileById(id);
    EXPECT_EQ(int32_t(le32(e + afe::kFrames)), 19200);
    EXPECT_EQ(int32_t(le32(RegionAt(e, 0) + arg::kLength)), 19200) << "region 0 is not used";
    EXPECT_EQ(int32_t(le32(e + afe::kOverviewSize)), OverviewByteSize(19200));
    EXPECT_EQ(mizar::app::HandleGetSize(OverviewOfEntry(e)), uint32_t(OverviewByteSize(19200)));
    EXPECT_EQ(AudioRecorderFilesResize(4800, false), 1);
    EXPECT_EQ(AudioRecorderFilesResize(0, false), 0);

    Event(id, 0, start, 1, false);
    Event(other, 0, start, 2, false);
    EXPECT_EQ(AudioRecorderFilesRemove(), 1);
    EXPECT_EQ(IdOf("Track 1.wav"), -1);
    EXPECT_GE(IdOf("Other.wav"), 0);
    ASSERT_EQ(Events().size(), 1u);
    EXPECT_EQ(int16_t(le16(song->ptr(Events()[0]) + rev::kTrack)), -2) << "the event on track 2";
    EXPECT_TRUE(fs::exists(dir.file("Track 1.wav"))) << "the recorder's file is not deleted from disk";
}

TEST_F(PoolHooksTest, FilesReadAgainAreHandedToTheDriversAtTheirNextStart) {
    const int32_t id = AudioFileIdOfEntry(Show(Sox("Bass.wav", 16, 1, "0.2")));
    EXPECT_EQ(AudioPoolReopenFlagged(), 0) << "nothing pending";
    AudioPoolMarkReopened();
    EXPECT_TRUE(AudioLifecycle().reopen_pending);
    EXPECT_NE(AudioFileById(id)[afe::kFlags] & 0x40, 0);
    mizar::audio::AudioOrganizeRequest().store(0);
    EXPECT_EQ(AudioPoolReopenFlagged(), 1);
    EXPECT_EQ(AudioFileById(id)[afe::kFlags] & 0x42, 0);
    EXPECT_FALSE(AudioLifecycle().reopen_pending);
    EXPECT_EQ(mizar::audio::AudioOrganizeRequest().load(), 1) << "the play lists are made again";
    EXPECT_EQ(AudioPoolReopenFlagged(), 0) << "once";
}

TEST_F(PoolHooksTest, TheEnginesChangeOfSongsLeavesItsRestartReason) {
    mizar::audio::EngineSongSwitch& sw = mizar::audio::AudioEngineSongSwitch();
    sw = {};
    sw.state[3] = 7;
    mizar::song::SongArena* other = mizar::song::NewSongArena(64 * 1024);
    ASSERT_NE(other, nullptr);
    put_le16(song->data() + kSongEngineRateCode,
             mizar::audio::AudioRateCode(mizar::audio::AudioEngineRate(), nullptr));
    AudioWindowUndoState().kind = 1;
    AudioEngineSongPrepare(other);
    AudioEngineSongHook(song);
    EXPECT_EQ(sw.restart_reason, mizar::audio::kRestartOtherSongPrepared);
    EXPECT_EQ(sw.song_changes, 1u);
    EXPECT_EQ(sw.state[3], 0);
    EXPECT_EQ(AudioWindowUndoState().kind, 0) << "the audio window's undo is forgotten";
    EXPECT_EQ(AudioLifecycle().prepared, nullptr);
    AudioEngineSongHook(song);
    EXPECT_EQ(sw.restart_reason, mizar::audio::kRestartOtherSongPrepared) << "a reason of 2 or more waits";
    sw.restart_reason = 0;
    AudioEngineSongPrepare(song);
    AudioEngineSongHook(song);
    EXPECT_EQ(sw.restart_reason, mizar::audio::kRestartNewSong);
    // A song made at another rate than the engine runs.
    sw.restart_reason = 0;
    const int32_t other_rate = mizar::audio::AudioEngineRate() == 44100 ? 48000 : 44100;
    put_le16(song->data() + kSongEngineRateCode, mizar::audio::AudioRateCode(other_rate, nullptr));
    AudioEngineSongHook(song);
    EXPECT_EQ(sw.restart_reason, mizar::audio::kRestartRateChanged);
    AudioEngineSongHook(nullptr);
    EXPECT_EQ(sw.song_changes, 5u);
    sw = {};
    mizar::song::FreeSongArena(other);
}

} // namespace
} // namespace pooltest
