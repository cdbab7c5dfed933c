/*
 * Creates, writes, swaps and discards the temp, clipboard and undo scratch files, and checks the
 * results through their specs, refs and lengths and on the disk itself. The fixture points the
 * record folder hook at a temporary directory, which is where the scratch folder is made unless
 * something else holds its name. Undo and clipboard files come as a current and an other one, and
 * a swap exchanges the two roles for both kinds at once. Calls without "Other" in their name act
 * on the current file, so tests swap, act and swap back to reach the other.
 */
#include "app/platform/scratch_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "app/platform/alert.h"
#include "app/platform/file_layer_hooks.h"
#include "testsupport/testsupport.h"

using namespace mizar::app;
using mizar::test::ScopedHome;
using mizar::test::TempDir;

namespace {

// Uses lstat so that a symbolic link counts as present itself, even where its target is gone.
bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

class ScratchFiles : public ::testing::Test {
protected:
    void SetUp() override {
        AlertTestReset();
        AlertTestAnswers({});
        // The hooks are read, changed in one member and set again, so the others stay as they
        // were.
        AudioEngineFileHooks hooks = GetAudioEngineFileHooks();
        hooks.record_folder = [this] { return record_; };
        SetAudioEngineFileHooks(hooks);
    }
    void TearDown() override {
        // The files are closed while the hook and the temporary folders still exist. The hook must
        // then be cleared, because its lambda holds a pointer to this fixture.
        ScratchFilesCloseAll();
        AudioEngineFileHooks hooks = GetAudioEngineFileHooks();
        hooks.record_folder = nullptr;
        SetAudioEngineFileHooks(hooks);
        AlertTestEnd();
    }
    ScopedHome home_;
    TempDir record_dir_;
    // Must stay declared after record_dir_, since members are initialised in declaration order and
    // this one reads its path.
    std::string record_ = record_dir_.path();
};

TEST_F(ScratchFiles, LiveInAPrivateFolderOfTheRecordFolder) {
    ASSERT_EQ(TempFileCreate(100), 0);
    const FileSpec& spec = ScratchSpec(ScratchSlot::Temp);
    // A result of 0 from rfind with start 0 means the folder begins with the record folder's path.
    EXPECT_EQ(spec.folder.rfind(record_, 0), 0u) << spec.folder;
    EXPECT_EQ(spec.name, "MizTemp1");
    struct stat folder, file;
    ASSERT_EQ(::stat(spec.folder.c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(spec.path().c_str(), &file), 0);
    // No permission bit may be set for the group or for others.
    EXPECT_EQ(file.st_mode & 077, 0u);
    EXPECT_EQ(file.st_size, 100);
    TempFileDiscard();
    EXPECT_FALSE(Exists(spec.path()));
}

TEST_F(ScratchFiles, APlantedLinkIsNeverFollowed) {
    // Someone else's folder in the place of ours is refused: the settings folder takes over.
    TempDir elsewhere;
    // The scratch folder's name ends in the effective user id, so the link has to carry the same
    // name to stand in its way.
    const std::string planted = record_ + "mizar-scratch-" + std::to_string(::geteuid());
    ASSERT_EQ(::symlink(elsewhere.path().c_str(), planted.c_str()), 0);
    ASSERT_EQ(ClipFileCreate(10), 0);
    const FileSpec& spec = ScratchSpec(ScratchSlot::ClipCurrent);
    EXPECT_EQ(spec.folder.rfind(home_.path(), 0), 0u) << spec.folder;
    EXPECT_FALSE(Exists(elsewhere.file("MizClip1")));

    // A link at a scratch file's own name is removed, not written through.
    const std::string target = elsewhere.file("victim");
    std::ofstream(target) << "precious";
    const std::string undo = spec.folder + "MizUndo1";
    // The link is planted before UndoFileCreate, as the create is the step that has to replace it
    // with a file of its own.
    ASSERT_EQ(::symlink(target.c_str(), undo.c_str()), 0);
    ASSERT_EQ(UndoFileCreate(4), 0);
    ASSERT_EQ(UndoFileWriteAt("abcd", 0, 4), 0);
    std::string kept;
    std::getline(std::ifstream(target), kept);
    EXPECT_EQ(kept, "precious");
}

TEST_F(ScratchFiles, SwapTogglesNamesAndTwoSwapsRestoreThem) {
    ASSERT_EQ(UndoFileCreate(8), 0);
    const FileRef undo = ScratchRef(ScratchSlot::UndoCurrent);
    SwapSampleEditTempFiles();
    EXPECT_EQ(ScratchSpec(ScratchSlot::UndoCurrent).name, "MizUndo2");
    EXPECT_EQ(ScratchSpec(ScratchSlot::ClipCurrent).name, "MizClip2");
    // The open file keeps its ref and only changes slot: the 8 bytes are now the other file's, and
    // the new current one has length 0.
    EXPECT_EQ(ScratchRef(ScratchSlot::UndoOther), undo);
    EXPECT_EQ(UndoFileOtherLength(), 8u);
    EXPECT_EQ(UndoFileLength(), 0u);
    SwapSampleEditTempFiles();
    EXPECT_EQ(ScratchSpec(ScratchSlot::UndoCurrent).name, "MizUndo1");
    EXPECT_EQ(ScratchSpec(ScratchSlot::UndoOther).name, "MizUndo2");
    EXPECT_EQ(ScratchRef(ScratchSlot::UndoCurrent), undo);
}

TEST_F(ScratchFiles, TempFileReadWithoutFileAnswersMinusOne) {
    char byte = 0;
    EXPECT_EQ(TempFileReadAt(&byte, 0, 1), -1);
    ASSERT_EQ(TempFileCreate(4), 0);
    ASSERT_EQ(TempFileWriteAt("wxyz", 0, 4), 0);
    char back[4] = {};
    EXPECT_EQ(TempFileReadAt(back, 0, 4), 0);
    EXPECT_EQ(std::string(back, 4), "wxyz");
}

TEST_F(ScratchFiles, StereoClipSizesWithinToleranceAreMadeEqual) {
    ASSERT_EQ(ClipFilesCreate(1000, true), 0);
    // After the swap, ClipFileCreate remakes the second file with 1004 bytes; the swap back makes
    // the 1000 byte file current again.
    SwapSampleEditTempFiles();
    ASSERT_EQ(ClipFileCreate(1004), 0); // the other one grows a little
    SwapSampleEditTempFiles();
    // The sizes differ by 4, within the tolerance of 8, so the longer file is cut to 1000 without
    // an alert.
    EXPECT_EQ(CheckStereoClipSizes(8), 0);
    EXPECT_EQ(ClipFileLength(), 1000u);
    EXPECT_EQ(ClipFileOtherLength(), 1000u);
    EXPECT_TRUE(AlertTestLog().empty());

    SwapSampleEditTempFiles();
    ASSERT_EQ(ClipFileCreate(1020), 0);
    SwapSampleEditTempFiles();
    // Now the difference is 20, beyond the tolerance: the check fails with one alert and leaves
    // the longer file at 1020.
    EXPECT_EQ(CheckStereoClipSizes(8), -1);
    ASSERT_EQ(AlertTestLog().size(), 1u);
    EXPECT_EQ(AlertTestLog()[0].lines[0], "Sample Clipboards");
    EXPECT_EQ(ClipFileOtherLength(), 1020u);
}

TEST_F(ScratchFiles, MonoClipboardDropsTheOtherFile) {
    ASSERT_EQ(ClipFilesCreate(16, true), 0);
    // The path is copied now because the slot is emptied by the mono create below.
    const std::string other = ScratchSpec(ScratchSlot::ClipOther).path();
    EXPECT_TRUE(Exists(other));
    ASSERT_EQ(ClipFilesCreate(16, false), 0);
    EXPECT_EQ(ClipFileRefOther(), 0);
    EXPECT_FALSE(Exists(other));

    // A shared slot closes its file once.
    ClipFileShareAsOther();
    EXPECT_EQ(ClipFileRefOther(), ClipFileRef());
    ClipFileOtherDiscard();
    // Both slots held the same ref, so discarding the other one must leave the current file open
    // with its 16 bytes.
    EXPECT_NE(ClipFileRef(), 0);
    EXPECT_EQ(ClipFileLength(), 16u);
}

} // namespace
