// The pool's part after a song was read, after an undo and after region edits: the configuration
// check runs with the file's name, only a song opened from its file is asked about converting,
// families without driver get no block, and playback is organised again.
#include "audio/files/pool_lifecycle.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "audio/engine/driver_slots.h"
#include "audio/engine/play_segments.h"
#include "audio/files/audio_window_model.h"
#include "audio/files/file_formats.h"
#include "audio/files/pool_add.h"
#include "audio/mixer/config/config_block.h"
#include "pool_fixture.h"
#include "testsupport/testsupport.h"

namespace pooltest {
namespace {

using namespace mizar::audio::config;
using mizar::platform::le16;
using mizar::platform::put_le16;

class LifecycleTest : public PoolTest {
protected:
    // The slot callback is installed after the resets, which come first so that they cannot undo
    // it. It answers true for any family asked about, and has_driver alone tells family 0 from the
    // rest.
    void SetUp() override {
        PoolTest::SetUp();
        ResetAudioConfig();
        AudioConfigInstall();
        mizar::audio::AudioDriverSlotsReset();
        // Family 0 has a driver; family 1 is known but has none.
        AudioConfig().driver.slot = [](int family, AudioConfigSlotInfo* info) {
            info->present = true;
            info->has_driver = family == 0;
            if (family == 0) info->capacities[0] = 2;
            return true;
        };
        // Cleared here so that a 1 read later comes from what the test did and not from the setup.
        mizar::audio::AudioOrganizeRequest().store(0);
        dir = home.path() + "/songs";
        std::filesystem::create_directories(dir);
    }
    // The reading path is global state. Clearing it here also covers a test that an ASSERT ended
    // in the middle of a load.
    void TearDown() override {
        mizar::song::file::FileState().reading_path.clear();
        PoolTest::TearDown();
    }
    // The current song with a family-1 Track and an audio object on it, a kind-3 item behind it.
    void BuildSong() {
        // An ASSERT in this helper leaves BuildSong only, not the test that called it, so the
        // caller goes on and fails at its own checks.
        uint8_t* b = AudioConfigBlockGetOrCreate(1);
        ASSERT_NE(b, nullptr);
        // The record is prepared in a local buffer of its type's size and then put into the block.
        // Passing the block itself as the second argument puts the Track directly under the block,
        // while the kind-3 item below names the Track there.
        std::vector<uint8_t> t(size_t(AudioConfigRecordSizeOfType(kTypeTrack)), 0);
        AudioConfigRecordInit(b, t.data(), kTypeTrack, 0);
        ASSERT_NE(AudioConfigPutRecord(b, b, t.data()), nullptr);
        // The kind-3 item sits on the active family, whose blocks an "Autoload" song marks.
        uint8_t* b0 = AudioConfigBlockGetOrCreate(0);
        ASSERT_NE(b0, nullptr);
        uint8_t* track = AudioConfigFind(b0, nullptr, kTypeTrack, 0);
        ASSERT_NE(track, nullptr);
        std::vector<uint8_t> r(size_t(AudioConfigRecordSizeOfType(kTypeKind3)), 0);
        AudioConfigRecordInit(b0, r.data(), kTypeKind3, 0);
        ASSERT_NE(AudioConfigPutRecord(b0, track, r.data()), nullptr);
        // Family 1's block is looked up again, since a block and a record were added for family 0
        // in between and the old pointer may no longer hold.
        b = AudioConfigBlockOfFamily(1);
        // Making the object may move the song: the channel number is taken first.
        const int number = AudioConfigSlotOf(b, AudioConfigFind(b, nullptr, kTypeTrack, 0)) + 1;
        mizar::song::Addr slot = mizar::environment::EnvCreateObject(17, -1, -1, 0);
        // The slot is a song address that holds another 32-bit song address. Both are turned into
        // a pointer only after the object exists, so a move of the song during creation does no
        // harm.
        uint8_t* o = song->ptr(mizar::song::ReadU32(song, slot));
        o[147] = 1;
        // The channel number counts from one: the Track in slot 0 is written as 1.
        put_le16(o + 142, uint16_t(number));
    }
    std::string Save(const std::string& name) {
        const std::string path = dir + "/" + name;
        EXPECT_EQ(mizar::song::file::SongFileWrite(song, path), 0);
        return path;
    }
    // Walks from family 0's block to its Track and on to the kind-3 item behind it. 0xFF stands
    // for a step that found nothing, so a null pointer is never read.
    static uint8_t Kind3Byte15() {
        uint8_t* b = AudioConfigBlockOfFamily(0);
        uint8_t* track = b ? AudioConfigFind(b, nullptr, kTypeTrack, 0) : nullptr;
        uint8_t* k = track ? AudioConfigFind(b, track, kTypeKind3, 0) : nullptr;
        return k ? k[15] : 0xFF;
    }
    mizar::test::ScopedHome home;
    std::string dir;
};

TEST_F(LifecycleTest, ASongOpenedFromItsFileIsCheckedWithItsName) {
    BuildSong();
    const std::string path = Save("Autoload Demo.mzg");
    mizar::app::AlertTestAnswers({1}); // the conversion is declined
    int32_t error = -1;
    mizar::song::SongArena* opened = mizar::song::file::OpenSongFile(path, &error);
    ASSERT_NE(opened, nullptr);
    // The size is asserted, not just expected, because the next line reads the first alert.
    ASSERT_EQ(error, 0);
    // Asked once whether to move the family-1 configuration to the active family 0.
    ASSERT_EQ(mizar::app::AlertTestLog().size(), 1u);
    EXPECT_NE(mizar::app::AlertTestLog()[0].lines[0].find("created using"), std::string::npos);
    EXPECT_EQ(Kind3Byte15() & 0x10, 0x10); // an "Autoload" song
    EXPECT_EQ(mizar::audio::AudioOrganizeRequest().load(), 1);
    // Families without driver and without block in the song get none.
    EXPECT_EQ(AudioConfigBlockOfFamily(2), nullptr);
    EXPECT_NE(AudioConfigBlockOfFamily(1), nullptr);
    // The path is there for the checks during loading and must be gone afterwards, or the next
    // song read from an image would be taken for one with a file name.
    EXPECT_TRUE(mizar::song::file::FileState().reading_path.empty());
}

TEST_F(LifecycleTest, ASongReadFromAnImageIsNotAskedAndNotAnAutoloadSong) {
    BuildSong();
    const std::string path = Save("Autoload Demo.mzg");
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(image.empty());
    // These are the same bytes under the same "Autoload" name as in the test before. As only the
    // bytes are handed over, no name reaches the check: no question is asked and bit 0x10 stays
    // clear, but playback is still organised again.
    mizar::song::SongArena* opened = mizar::song::file::OpenSongImage(image.data(), uint32_t(image.size()));
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(mizar::app::AlertTestLog().empty());
    EXPECT_EQ(Kind3Byte15() & 0x10, 0);
    EXPECT_EQ(mizar::audio::AudioOrganizeRequest().load(), 1);
}

TEST_F(LifecycleTest, EditsThatDropRegionsOrFilesAskForTheOrganisePass) {
    const int32_t id = AddEntry("Take.wav", 3);
    ASSERT_GE(id, 0);
    uint8_t* e = AudioFileById(id);
    // The file has 1000 frames. Region 0 covers 0 to 1000, region 1 covers 500 to 600 and region 2
    // covers 100 to 200, so the cut meets one partly, one wholly and one not at all.
    mizar::platform::put_le32(e + afe::kFrames, 1000);
    mizar::platform::put_le32(RegionAt(e, 0) + arg::kLength, 1000);
    mizar::platform::put_le32(RegionAt(e, 1) + arg::kStart, 500);
    mizar::platform::put_le32(RegionAt(e, 1) + arg::kLength, 100);
    mizar::platform::put_le32(RegionAt(e, 2) + arg::kStart, 100);
    mizar::platform::put_le32(RegionAt(e, 2) + arg::kLength, 100);
    // Static, so the callback below can reach it without a capture. It is cleared because a static
    // keeps its content if the test is run again in the same process.
    static std::vector<int32_t> told;
    told.clear();
    AudioPool().region_changed = [](int32_t, int32_t index) { told.push_back(index); };
    // Cutting 400..700 out takes region 1 with it and shortens region 0; region 2 stays.
    AudioEditRecord edit;
    edit.range_start = 400, edit.range_end = 700, edit.shift = -300;
    // The frame count is already the new one, 1000 - 300 = 700, when the regions are adjusted. The
    // edit record brings the old range and the shift.
    mizar::platform::put_le32(e + afe::kFrames, 700);
    ASSERT_EQ(AudioRegionsAdjustAfterEdit(e, &edit), 1);
    EXPECT_EQ(mizar::audio::AudioOrganizeRequest().load(), 1);
    EXPECT_EQ(told, (std::vector<int32_t>{0})) << "the engine hears only of regions that moved";
    // The request is put back to 0 before each further step, so that the removal and the undo each
    // have to raise it on their own.
    mizar::audio::AudioOrganizeRequest().store(0);
    AudioFileEntryRemove(AudioFileById(id), id);
    EXPECT_EQ(mizar::audio::AudioOrganizeRequest().load(), 1);
    mizar::audio::AudioOrganizeRequest().store(0);
    AudioPoolUndoRestored();
    EXPECT_EQ(mizar::audio::AudioOrganizeRequest().load(), 1);
}

TEST_F(LifecycleTest, ASplitPairWhoseRegionsCameApartIsCorrectedAfterLoadingAndSaidSo) {
    std::vector<int32_t> ids;
    for (const char* name : {"Pair A.wav", "Pair B.wav"}) {
        const std::string path = dir + "/" + name;
        ASSERT_EQ(mizar::test::RunChild({"sox", "-r", "48000", "-n", "-b", "16", "-c", "1", path, "synth",
                                         "0.1", "sine", "440"})
                      .status,
                  0);
        const mizar::app::FileSpec spec{0, dir + "/", name};
        ids.push_back(AudioPoolAddFile(spec, kTypeWave, -1, false));
        ASSERT_GE(ids.back(), 0);
    }
    uint8_t* a = AudioFileById(ids[0]);
    uint8_t* b = AudioFileById(ids[1]);
    // The partner field holds the other file's id plus 4. A field of 0 can therefore mean no
    // partner, even though 0 is a possible id.
    mizar::platform::put_le32(a + afe::kPartner, uint32_t(ids[1] + 4));
    mizar::platform::put_le32(b + afe::kPartner, uint32_t(ids[0] + 4));
    a[afe::kSide] = 0, b[afe::kSide] = 1;
    // Region 0 of the right file now runs from 100 for 2000 frames, while the left one keeps what
    // it got when added. The file has 0.1 * 48000 = 4800 frames, so the new region is within its
    // bounds and only the inequality is there to correct.
    mizar::platform::put_le32(RegionAt(b, 0) + arg::kStart, 100);
    mizar::platform::put_le32(RegionAt(b, 0) + arg::kLength, 2000);
    // Drops any alerts from adding the files, so the count below belongs to the load alone.
    mizar::app::AlertTestReset();
    AudioPoolAfterLoad(false, "");
    ASSERT_EQ(mizar::app::AlertTestLog().size(), 1u);
    EXPECT_EQ(mizar::app::AlertTestLog()[0].lines,
              (std::vector<std::string>{"1 unequal stereo", "regions corrected!"}));
    // The entries are fetched again by id, since the load may have moved the pool they lie in.
    a = AudioFileById(ids[0]), b = AudioFileById(ids[1]);
    for (uint32_t field : {arg::kStart, arg::kLength, arg::kAnchor})
        EXPECT_EQ(mizar::platform::le32(RegionAt(a, 0) + field),
                  mizar::platform::le32(RegionAt(b, 0) + field))
            << field;
    EXPECT_EQ(mizar::platform::le32(RegionAt(a, 0) + arg::kLength), 2000u) << "each field the smaller";
    // Equal now: a second load says nothing.
    mizar::app::AlertTestReset();
    AudioPoolAfterLoad(false, "");
    EXPECT_TRUE(mizar::app::AlertTestLog().empty());
}

TEST_F(LifecycleTest, FilesRewrittenWhileTheAudioWasOffTakeTheirFramesFromTheirHeader) {
    const std::string path = dir + "/Take.wav";
    // Writes the same path anew each time, so the entry stays and only the file behind it changes.
    // The ASSERT inside ends the lambda, not the test.
    auto sox = [&](const char* seconds) {
        ASSERT_EQ(mizar::test::RunChild({"sox", "-r", "48000", "-n", "-b", "16", "-c", "2", path, "synth",
                                         seconds, "sine", "440"})
                      .status,
                  0);
    };
    sox("0.1");
    const int32_t id = AudioPoolAddFile(mizar::app::FileSpec{0, dir + "/", "Take.wav"}, kTypeWave, -1, false);
    ASSERT_GE(id, 0);
    uint8_t* e = AudioFileById(id);
    // The reference is read as a signed 16-bit number, and a value of 0 or below means the file is
    // not open. It is opened here so that closing the pool has one file to close.
    if (int16_t(le16(e + afe::kFileRef)) <= 0) {
        ASSERT_EQ(AudioFileOpen(e), 0);
    }
    ASSERT_EQ(mizar::platform::le32(e + afe::kFrames), 4800u);
    ASSERT_EQ(AudioPoolCloseFiles(), 1);
    EXPECT_LE(int16_t(le16(AudioFileById(id) + afe::kFileRef)), 0);

    // Lengthened: the header's frames, not a guess from the bytes; the regions fit as they are.
    sox("0.2");
    mizar::app::AlertTestReset();
    EXPECT_TRUE(AudioPoolReopenFiles().empty());
    e = AudioFileById(id);
    EXPECT_GT(int16_t(le16(e + afe::kFileRef)), 0) << "open again";
    // 0.2 s at 48 kHz are 9600 frames. The file is stereo, so a count of samples instead of frames
    // would give twice that.
    EXPECT_EQ(mizar::platform::le32(e + afe::kFrames), 9600u);
    EXPECT_EQ(mizar::platform::le32(e + afe::kFileSize), uint32_t(std::filesystem::file_size(path)));
    EXPECT_TRUE(mizar::app::AlertTestLog().empty());

    // Shortened: a region past the new end is clamped and said so.
    mizar::platform::put_le32(RegionAt(e, 0) + arg::kStart, 1000);
    mizar::platform::put_le32(RegionAt(e, 0) + arg::kLength, 8000);
    ASSERT_EQ(AudioPoolCloseFiles(), 1);
    sox("0.05");
    mizar::app::AlertTestReset();
    EXPECT_TRUE(AudioPoolReopenFiles().empty());
    e = AudioFileById(id);
    EXPECT_EQ(mizar::platform::le32(e + afe::kFrames), 2400u);
    EXPECT_EQ(mizar::platform::le32(RegionAt(e, 0) + arg::kStart) +
                  mizar::platform::le32(RegionAt(e, 0) + arg::kLength),
              2400u);
    ASSERT_EQ(mizar::app::AlertTestLog().size(), 1u);
    EXPECT_EQ(mizar::app::AlertTestLog()[0].lines[0], "1 invalid region(s)");

    // Gone meanwhile: named, the entry kept.
    ASSERT_EQ(AudioPoolCloseFiles(), 1);
    std::filesystem::remove(path);
    // Reopening returns the names of the files it could not open. The entry has to survive that,
    // so its regions are not lost with a file that is missing for a while.
    EXPECT_EQ(AudioPoolReopenFiles(), (std::vector<std::string>{"Take.wav"}));
    EXPECT_NE(AudioFileById(id), nullptr);
}

TEST_F(LifecycleTest, RegionsBeyondTheirFileAfterLoadingAreCutAndCounted) {
    const std::string path = dir + "/Short.wav";
    ASSERT_EQ(mizar::test::RunChild(
                  {"sox", "-r", "48000", "-n", "-b", "16", "-c", "1", path, "synth", "0.1", "sine", "440"})
                  .status,
              0);
    const int32_t id =
        AudioPoolAddFile(mizar::app::FileSpec{0, dir + "/", "Short.wav"}, kTypeWave, -1, false);
    ASSERT_GE(id, 0);
    // The region would end at 1000 + 9000 = 10000 in a file of 4800 frames. Its start is valid and
    // stays, and the length becomes 4800 - 1000 = 3800.
    mizar::platform::put_le32(RegionAt(AudioFileById(id), 0) + arg::kStart, 1000);
    mizar::platform::put_le32(RegionAt(AudioFileById(id), 0) + arg::kLength, 9000);
    mizar::app::AlertTestReset();
    AudioPoolAfterLoad(false, "");
    ASSERT_EQ(mizar::app::AlertTestLog().size(), 1u);
    EXPECT_EQ(mizar::app::AlertTestLog()[0].lines[0], "1 invalid region(s)");
    EXPECT_EQ(mizar::platform::le32(RegionAt(AudioFileById(id), 0) + arg::kLength), 3800u) << "ends at 4800";
    mizar::app::AlertTestReset();
    // The first pass wrote the corrected length into the entry, so the second finds nothing to
    // count.
    AudioPoolAfterLoad(false, "");
    EXPECT_TRUE(mizar::app::AlertTestLog().empty()) << "once";
}

// Songs of older audio versions: version 0's length-line flag becomes a line of 10 pixels and its
// transient bits go; every older song leaves as version 3; a version-3 song keeps its line.
TEST_F(LifecycleTest, AnOldSongsLengthLineBecomesTenPixelsAndItsVersionThree) {
    struct Case {
        uint16_t version;
        uint8_t line, prelisten, flags380, flags381;
        uint8_t want_line, want_prelisten, want380, want381;
    };
    // In the line byte, bit 7 is separate from the low seven bits, which hold the height. In the
    // first row 0x81 becomes 0x80 + 10 = 0x8A. The prelisten byte loses bit 2 in all versions,
    // 0x07 to 0x03 for version 2, and bit 0 as well in version 0, giving 0x02.
    const Case cases[] = {
        {0, 0x81, 0x07, 0x33, 0x07, 0x8A, 0x02, 0x00, 0x00}, // flag set: 10 pixels, the infos bit kept
        {0, 0x80, 0x03, 0x00, 0x01, 0x80, 0x02, 0x00, 0x00}, // no line stays none; +381 bit 0 goes after load
        {2, 0x01, 0x07, 0x33, 0x04, 0x01, 0x03, 0x33, 0x04}, // only the play bit goes
        {3, 0x05, 0x04, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.version));
        // The song bytes are written to and read from the current song, so it has to be the source
        // song here and the opened one for the checks after loading.
        mizar::song::SetCurrentSong(song);
        mizar::song::SetHeaderU16(song, mizar::song::hdr::kAudioLevel, c.version);
        AudioWindowSetSongByte(awin::kLengthLine, c.line);
        AudioWindowSetSongByte(awin::kPrelisten, c.prelisten);
        AudioWindowSetSongByte(kSongAudioFlags380, c.flags380);
        AudioWindowSetSongByte(kSongAudioFlags381, c.flags381);
        int32_t error = -1;
        mizar::song::SongArena* opened = mizar::song::file::OpenSongFile(Save("Old.mzg"), &error);
        ASSERT_NE(opened, nullptr);
        ASSERT_EQ(error, 0);
        mizar::song::SetCurrentSong(opened);
        EXPECT_EQ(mizar::song::HeaderU16(opened, mizar::song::hdr::kAudioLevel), 3);
        EXPECT_EQ(AudioWindowSongByte(awin::kLengthLine), c.want_line);
        if (c.version == 0) {
            // The height is taken from the low seven bits, so 0x80 gives 0 even though the byte is
            // not zero.
            EXPECT_EQ(AudioLengthLineHeight(), c.line & 0x7F ? 10 : 0);
        }
        EXPECT_EQ(AudioWindowSongByte(awin::kPrelisten), c.want_prelisten);
        EXPECT_EQ(AudioWindowSongByte(kSongAudioFlags380), c.want380);
        EXPECT_EQ(AudioWindowSongByte(kSongAudioFlags381), c.want381 & ~0x03);
        // The source song is made current again before the opened one is freed. In the other order
        // the current song would point at freed memory, and the next round needs the source
        // anyway.
        mizar::song::SetCurrentSong(song);
        mizar::song::FreeSongArena(opened);
    }
}

} // namespace
} // namespace pooltest
