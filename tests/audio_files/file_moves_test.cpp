// Moves and copies of pool files: nothing within one folder, a rename on one file system with the
// overview following, copy, relink and delete across file systems, a converted copy relinked,
// and failures that leave the entry on its original file.
#include "audio/files/file_moves.h"

#include <unistd.h>

#include <filesystem>

#include "audio/files/file_read_cache.h"
#include "sample_editor_fixture.h"

namespace pooltest {
namespace {

namespace fs = std::filesystem;

// The copy destination is shared state that outlives a test, so it is reset on both sides of each
// one. Only the test across file systems sets other_fs, and an empty path must not reach
// remove_all.
class FileMovesTest : public SampleEditorTest {
protected:
    void SetUp() override {
        SampleEditorTest::SetUp();
        mizar::audio::InstallFileLayerNameHook();
        CopyDestinationReset();
        fs::create_directory(dir.file("dest"));
    }
    void TearDown() override {
        CopyDestinationReset();
        if (!other_fs.empty()) fs::remove_all(other_fs);
        SampleEditorTest::TearDown();
    }
    // The folder needs its trailing slash, as the path is the folder with the name put behind it.
    // The empty name leaves the file its own; format 2 makes the copy an AIFF file.
    void Destination(const std::string& folder, int32_t format = 0) {
        CopyDestination().set = true;
        CopyDestination().spec = {0, folder, ""};
        CopyDestination().format = format;
    }
    // Tells where the entry points, which the tests check separately from where the file lies on
    // disk.
    static mizar::app::FileSpec SpecOf(uint8_t* e) {
        mizar::app::FileSpec s;
        AudioFileGetSpec(s, e);
        return s;
    }
    std::string other_fs;
};

TEST_F(FileMovesTest, MovingWithinOneFolderDoesNothing) {
    const std::string path = Sox("Drum.wav", 16, 1);
    uint8_t* e = Show(path);
    const Bytes before = Slurp(path);
    Destination(dir.path());
    EXPECT_EQ(MoveOrCopyEntry(e, 0), 0);
    EXPECT_EQ(MoveAudioFile(e, {0, dir.path(), ""}), 0);
    // The text of the folder differs but the place is the same. Comparing only the strings would
    // treat the file as already present at its own destination.
    EXPECT_EQ(MoveAudioFile(e, {0, dir.path() + "./", ""}), 0) << "another spelling of the folder";
    EXPECT_EQ(SpecOf(e).path(), path);
    EXPECT_EQ(Slurp(path), before);
    EXPECT_TRUE(mizar::app::AlertTestLog().empty());
}

TEST_F(FileMovesTest, AMoveOnOneFileSystemTakesTheOverviewAlong) {
    const std::string path = Sox("Bell.wav", 16, 1);
    uint8_t* e = Show(path);
    const Bytes before = Slurp(path);
    // The temporary stream is closed at the end of the statement, so the companion is complete on
    // disk before the move.
    std::ofstream(dir.file("Bell.ovm")) << "overview";
    Destination(dir.file("dest/"));
    EXPECT_EQ(MoveOrCopyEntry(e, 0), 1);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(Slurp(dir.file("dest/Bell.wav")), before);
    EXPECT_TRUE(fs::exists(dir.file("dest/Bell.ovm")));
    EXPECT_EQ(SpecOf(e).folder, dir.file("dest/"));
    EXPECT_EQ(SampleEditorFrames(e), 4800);
}

TEST_F(FileMovesTest, AFileAtTheDestinationIsKeptOnCancel) {
    const std::string path = Sox("Hat.wav", 16, 1);
    // Two channels against one make the files differ, so an overwrite would show in the bytes.
    const std::string other = Sox("dest/Hat.wav", 16, 2);
    uint8_t* e = Show(path);
    const Bytes mine = Slurp(path), theirs = Slurp(other);
    // One answer for each of the two calls. MoveAudioFile reports the cancel as -1, while
    // MoveOrCopyEntry returns 0, as it does when nothing was moved.
    mizar::app::AlertTestAnswers({1, 1});
    EXPECT_EQ(MoveAudioFile(e, {0, dir.file("dest/"), ""}), -1);
    Destination(dir.file("dest/"));
    EXPECT_EQ(MoveOrCopyEntry(e, 0), 0);
    EXPECT_TRUE(Alerted("exists."));
    EXPECT_EQ(Slurp(path), mine);
    EXPECT_EQ(Slurp(other), theirs);
    EXPECT_EQ(SpecOf(e).path(), path);
}

TEST_F(FileMovesTest, AMoveAcrossFileSystemsCopiesRelinksAndDeletes) {
    // mkdtemp writes the generated name over the X characters, so this has to be a writable array.
    char pattern[] = "/dev/shm/mizar-move-XXXXXX";
    if (::access("/dev/shm", W_OK) != 0 || !mkdtemp(pattern)) GTEST_SKIP() << "no second file system";
    // Set before the next check, so that TearDown removes the new folder even when the test is
    // skipped there.
    other_fs = std::string(pattern) + "/";
    if (SameFileSystem(other_fs, dir.path())) GTEST_SKIP() << "/dev/shm is on the same file system";
    const std::string path = Sox("Choir.wav", 24, 2);
    uint8_t* e = Show(path);
    const Bytes before = Slurp(path);
    Destination(other_fs);
    EXPECT_EQ(MoveOrCopyEntry(e, 0), 1);
    EXPECT_FALSE(fs::exists(path)) << "the original goes once the copy is linked";
    EXPECT_EQ(Slurp(other_fs + "Choir.wav"), before);
    EXPECT_EQ(SpecOf(e).path(), other_fs + "Choir.wav");
    EXPECT_EQ(SampleEditorFrames(e), 4800);
}

TEST_F(FileMovesTest, AFailedCopyLeavesTheEntryAndItsFile) {
    const std::string path = Sox("Organ.wav", 16, 1);
    uint8_t* e = Show(path);
    const Bytes before = Slurp(path);
    // A folder that does not exist: the copy can't be written.
    Destination(dir.file("missing/"), 2);
    EXPECT_EQ(MoveOrCopyEntry(e, 0), 0);
    EXPECT_EQ(Slurp(path), before);
    EXPECT_EQ(SpecOf(e).path(), path);
    // The failed copy must not be remembered: a relink would otherwise point the entry at a file
    // that isn't there.
    EXPECT_EQ(RelinkEntryToCopies(e), 0);
}

TEST_F(FileMovesTest, AConvertedCopyIsRelinkedWithItsTypesExtension) {
    const std::string path = Sox("Keys.wav", 16, 1);
    uint8_t* e = Show(path);
    Destination(dir.file("dest/"), 2);
    // Copying and relinking are two steps. The entry stays on its source until RelinkEntryToCopies
    // moves it to the finished copy, and that uses up the pending copy, so a second call returns
    // 0.
    ASSERT_EQ(CopyEntryToDestination(e, 0), 1);
    EXPECT_EQ(SpecOf(e).path(), path) << "the copy waits for its relink";
    EXPECT_EQ(RelinkEntryToCopies(e), 1);
    EXPECT_EQ(SpecOf(e).path(), dir.file("dest/Keys.aif"));
    EXPECT_EQ(mizar::platform::le32(e + afe::kType), kTypeAiff);
    EXPECT_EQ(ReadInts(dir.file("dest/Keys.aif")), ReadInts(path));
    EXPECT_TRUE(fs::exists(path)) << "a copy keeps its original";
    EXPECT_EQ(RelinkEntryToCopies(e), 0) << "nothing is pending any more";
}

} // namespace
} // namespace pooltest
