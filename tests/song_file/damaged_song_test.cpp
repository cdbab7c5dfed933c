// Damaged songs: whatever one bad word in a saved song does, opening it gives a song the structure
// walk accepts (the file's, repaired, or the empty song of a refusal), and that song can be edited
// and saved without reading outside its used data.
#include <fcntl.h>
#include <unistd.h>

#include "app/platform/file_layer.h"
#include "song_file_fixture.h"
#include "testsupport/testsupport.h"

namespace songfiletest {
namespace {

using mizar::platform::le16;
using mizar::platform::put_le16;
using mizar::platform::put_le32;

class DamagedSongTest : public SongFileTest {
protected:
    // An edit and a save of the current song: insert and delete an event, empty the trash, write.
    static void EditAndSave(SongArena* s) {
        BeginSongChange();
        uint8_t ctrl[6] = {};
        put_le32(ctrl, Word(ev::kBar1, 0xB0));
        ctrl[4] = 1;
        ctrl[5] = 2;
        if (SequenceSlotState(4) <= 1) {
            Addr e = InsertEventSorted(kTableSequences, 4, ev::kBar1, ctrl, 1, 0);
            if (e) {
                MarkEventDeleted(e);
                CompactEventList(kTableSequences, 4, false);
            }
        }
        EndSongChange();
        EmptyTrash(false);
        (void)SongFileImage(s);
    }
};

// One 32-bit word at every even offset of a small song set to -1 and to the largest positive
// value; every song that opens, with either answer to the questions, passes the structure walk.
TEST_F(DamagedSongTest, EveryDamagedWordOpensIntoASoundSong) {
    const Image good = SavedImage();
    ASSERT_GT(good.size(), hdr::kSize);
    ResetSongModel();
    int loaded_whole = 0;
    for (int answer : {1, 2}) {
        for (uint32_t value : {0xFFFFFFFFu, 0x7FFFFFFFu}) {
            for (uint32_t off = 0; off + 4 <= good.size(); off += 2) {
                Image img = good;
                put_le32(img.data() + off, value);
                ResetSongModel();
                ResetFileState();
                RepairModel() = RepairState{};
                mizar::app::AlertTestReset();
                mizar::app::AlertTestAnswers(std::vector<int>(64, answer));
                SongArena* s = OpenSongImage(img.data(), uint32_t(img.size()));
                ASSERT_NE(s, nullptr);
                std::string fault = VerifySongArena(s);
                ASSERT_EQ(fault, "") << "word at " << off << " = " << std::hex << value << " answer "
                                     << answer;
                loaded_whole += FileState().refusals == 0;
                EditAndSave(s);
                ASSERT_EQ(VerifySongArena(s), "") << "after the edit, word at " << off;
            }
        }
    }
    EXPECT_GT(loaded_whole, 0);
}

// The trash's event offset odd or beyond the used data: the header check asks about it. Repair
// gives the song with an empty trash; EXIT keeps the damaged header, so the song is refused.
// Either way the save's emptying of the trash stays inside the song.
TEST_F(DamagedSongTest, OddOrOutOfRangeTrashEventOffsetIsCaught) {
    const Image good = SavedImage();
    uint32_t base = mizar::platform::le32(good.data() + hdr::kRelocationBase);
    uint32_t seq_table = mizar::platform::le32(good.data() + kTableSequences) - base;
    uint32_t trash = mizar::platform::le32(good.data() + seq_table) - base;
    for (int answer : {1, 2}) {
        for (uint16_t sevstart : {uint16_t(le16(good.data() + trash) + 1), uint16_t(0x7FFE)}) {
            SCOPED_TRACE(testing::Message() << "sevstart " << sevstart << " answer " << answer);
            Image img = good;
            put_le16(img.data() + trash, sevstart);
            SongArena* s = Open(img, std::vector<int>(8, answer));
            std::vector<std::string> lines = AlertLines();
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines[0], "Illegal Sequence (1)");
            EXPECT_EQ(lines.back() == "Error!", answer == 2)
                << testing::PrintToString(lines) << VerifySongArena(s);
            EXPECT_EQ(VerifySongArena(s), "");
            EXPECT_LE(SequenceSlotState(0), 1) << "the trash is there, empty";
            EditAndSave(s);
            EXPECT_EQ(VerifySongArena(s), "");
        }
    }
}

// Bytes a file carries behind the used data (its last hundred, and whatever another program
// appended) are dropped, not taken for damage.
TEST_F(DamagedSongTest, BytesBehindTheUsedDataAreDropped) {
    Image img = SavedImage();
    uint32_t base = mizar::platform::le32(img.data() + hdr::kRelocationBase);
    uint32_t used = mizar::platform::le32(img.data() + hdr::kRecvec) - base + kTailBytes;
    ASSERT_LT(used, img.size());
    img.resize(img.size() + 1000);
    std::fill(img.begin() + used, img.end(), 0xAA);
    SongArena* s = Open(img);
    EXPECT_TRUE(AlertLines().empty());
    EXPECT_EQ(FileState().refusals, 0);
    EXPECT_EQ(VerifySongArena(s), "");
}

// The check that the reader leaves for the next idle pass runs there, once.
TEST_F(DamagedSongTest, PendingStructureCheckRunsOnTheNextIdlePass) {
    Open(SavedImage());
    ASSERT_EQ(FileState().pending_check, 2);
    RunPendingSongCheck();
    EXPECT_EQ(FileState().pending_check, 0);
    EXPECT_EQ(VerifySongArena(CurrentSong()), "");
}

// A file larger than any song block is refused from its size; a large file that does not start
// as a song is read no further than its header unless the user asks for the fragment search.
// Sparse files: nothing of their size is written.
TEST_F(DamagedSongTest, OversizedFilesAreRefusedFromTheirHeader) {
    mizar::test::TempDir dir;
    std::string path = dir.file("Huge.MZG");
    Image good = SavedImage();
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, good.data(), good.size()), ssize_t(good.size()));
    ASSERT_EQ(::ftruncate(fd, off_t(0xB0000001ull)), 0);
    ::close(fd);
    int32_t error = 0;
    mizar::app::AlertTestReset();
    EXPECT_EQ(OpenSongFile(path, &error), nullptr);
    EXPECT_NE(error, 0);
    EXPECT_EQ(AlertLines(), (std::vector<std::string>{"Read error!"}));

    fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_EQ(::ftruncate(fd, off_t(2) << 30), 0);
    ::close(fd);
    mizar::app::AlertTestReset();
    mizar::app::AlertTestAnswers({1}); // no fragment search
    SongArena* s = OpenSongFile(path, &error);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(error, 0);
    std::vector<std::string> lines = AlertLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "Read Error!");
    EXPECT_LT(s->block_size(), 1u << 20);
    EXPECT_EQ(VerifySongArena(s), "");
}

// Folders and FIFOs given as song paths are refused at once.
TEST_F(DamagedSongTest, FolderAndFifoPathsAreRefusedAtOnce) {
    mizar::test::TempDir dir;
    std::string fifo = dir.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, dir.path()}) {
        SCOPED_TRACE(path);
        int32_t error = 0;
        EXPECT_EQ(OpenSongFile(path, &error), nullptr);
        EXPECT_NE(error, 0);
    }
}

} // namespace
} // namespace songfiletest
