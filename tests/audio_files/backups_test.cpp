// Backups of the sample editor's file: the name rule, a same-format copy byte for byte, the
// questions when backups exist, a name without extension refused, Revert after lengthening, and
// the backup question before processing.
#include "audio/files/backups.h"

#include <filesystem>

#include "audio/files/pool_locate.h"
#include "audio/files/sample_editor_commands.h"
#include "sample_editor_fixture.h"

namespace pooltest {
namespace {

namespace fs = std::filesystem;

// The letter after the last dot changes and keeps its case, so x.y.wav gives x.y.dav. Without an
// extension, or with an empty one, the name comes back unchanged and would be its own backup.
TEST(BackupNames, TheFirstExtensionLetterBecomesD) {
    struct Case {
        const char* name;
        const char* backup;
    };
    for (const Case& c : {Case{"a.wav", "a.dav"}, Case{"B.WAV", "B.DAV"}, Case{"x.y.wav", "x.y.dav"},
                          Case{"Vox.Wav", "Vox.Dav"}, Case{"Take1.AIF", "Take1.DIF"}, Case{"Loop", "Loop"},
                          Case{"end.", "end."}})
        EXPECT_EQ(BackupFileName(c.name), c.backup) << c.name;
}

TEST_F(SampleEditorTest, ABackupIsAByteCopyAndAskedBeforeReplacing) {
    const std::string path = Sox("Vox.Wav", 24, 2);
    uint8_t* e = Show(path);
    ASSERT_NE(e, nullptr);
    // Answers are used in the order the alerts appear. CreateBackup asks first whether to go on,
    // and 2 agrees; a second answer is needed once a backup exists.
    mizar::app::AlertTestAnswers({2});
    ASSERT_EQ(CreateBackup(false), 1);
    const std::string backup = dir.file("Vox.Dav");
    EXPECT_EQ(Slurp(backup), Slurp(path)) << "a same-format copy is byte-identical";
    EXPECT_TRUE(HasCompleteBackup(e));
    // With 0 as second argument the call returns 1 although the backup is there; the pair test
    // below passes 1, aborts the question and gets -1.
    EXPECT_EQ(ConfirmBackupOverwrite(e, 0), 1);

    // One backup exists: the singular line; Abort keeps it and makes nothing.
    mizar::app::AlertTestReset();
    mizar::app::AlertTestAnswers({2, 1});
    EXPECT_EQ(CreateBackup(false), 0);
    // Must stop the test on failure, since the next line reads the second log entry.
    ASSERT_EQ(mizar::app::AlertTestLog().size(), 2u);
    EXPECT_EQ(mizar::app::AlertTestLog()[1].lines.at(0), "Backup file exists!");
    EXPECT_TRUE(fs::exists(backup));
    // Replace writes it anew.
    mizar::app::AlertTestReset();
    mizar::app::AlertTestAnswers({2, 2});
    EXPECT_EQ(CreateBackup(false), 1);
    EXPECT_EQ(Slurp(backup), Slurp(path));
}

TEST_F(SampleEditorTest, TwoBackupsOfAPairAskWithThePluralLine) {
    // Two halves of a split pair, each with its backup already there.
    const std::string left = Sox("Bass.wal", 16, 1), right = Sox("Bass.war", 16, 1);
    // By the name rule .wal and .war become .dal and .dar, so plain copies under those names count
    // as the pair's backups.
    fs::copy_file(left, dir.file("Bass.dal"));
    fs::copy_file(right, dir.file("Bass.dar"));
    const mizar::app::FileSpec l{0, dir.path() + "/", "Bass.wal"}, r{0, dir.path() + "/", "Bass.war"};
    const int32_t id = AudioFileAddSplitPair(l, r);
    ASSERT_GE(id, 0);
    // Makes the pair the editor's file directly through the session, without the Show helper the
    // other tests use.
    SampleEditorSessionOf().file_id = id;
    uint8_t* e = AudioFileById(id);
    // The partner must be a different entry, or the question would concern a single file and the
    // plural line would not be tested.
    ASSERT_NE(SampleEditorPartner(e), e);
    mizar::app::AlertTestAnswers({1});
    EXPECT_EQ(ConfirmBackupOverwrite(e, 1), -1);
    // Two existing backups still lead to one question, and Abort leaves them in place.
    ASSERT_EQ(mizar::app::AlertTestLog().size(), 1u);
    EXPECT_EQ(mizar::app::AlertTestLog()[0].lines.at(0), "Backup files exist!");
    EXPECT_TRUE(fs::exists(dir.file("Bass.dal")));
}

TEST_F(SampleEditorTest, ANameWithoutExtensionIsNotItsOwnBackup) {
    const std::string path = Sox("Take.wav", 16, 1);
    const std::string bare = dir.file("Take");
    // Written as .wav first and renamed afterwards, because sox takes the format from the
    // extension.
    fs::rename(path, bare);
    uint8_t* e = Show(bare);
    ASSERT_NE(e, nullptr);
    const Bytes before = Slurp(bare);
    // Both answers agree to go on, so the 0 comes from the refused name and not from an Abort.
    mizar::app::AlertTestAnswers({2, 2});
    EXPECT_EQ(CreateBackup(false), 0);
    EXPECT_EQ(Slurp(bare), before) << "the file is neither deleted nor copied onto itself";
}

TEST_F(SampleEditorTest, RevertAfterLengtheningShrinksToTheBackupAndClipsTheSelection) {
    const std::string path = Sox("Keys.wav", 16, 1, "0.1");
    uint8_t* e = Show(path);
    mizar::app::AlertTestAnswers({2});
    ASSERT_EQ(CreateBackup(false), 1);
    const Bytes backup = Slurp(dir.file("Keys.dav"));
    // The file grows behind the editor (a longer take of the same format, written in place).
    fs::copy_file(Sox("Longer.wav", 16, 1, "0.3"), path, fs::copy_options::overwrite_existing);
    // The entry still holds the old length; detecting the type again reads the new header, and the
    // length becomes 14400 frames.
    ASSERT_EQ(AudioFileOpen(e), 0);
    EXPECT_EQ(AudioFileDetectType(e, mizar::app::FileSpec{0, dir.path() + "/", "Keys.wav"}, 0), 1);
    AudioFileClose(e);
    ASSERT_EQ(SampleEditorFrames(e), 14400);
    // The selection lies wholly behind the backup's 4800 frames, so both ends are clipped to 4800
    // and an empty selection remains at the end of the file.
    Select(6000, 14000);
    mizar::app::AlertTestReset();
    mizar::app::AlertTestAnswers({2});
    ASSERT_EQ(RevertToBackup(), 1);
    EXPECT_EQ(Slurp(path), backup);
    EXPECT_EQ(SampleEditorFrames(e), 4800);
    EXPECT_EQ(SampleEditor().selection_start, 4800);
    EXPECT_EQ(SampleEditor().selection_end, 4800);
    // Without a backup: the alert names it and nothing changes.
    fs::remove(dir.file("Keys.dav"));
    mizar::app::AlertTestReset();
    EXPECT_EQ(RevertToBackup(), mizar::app::kFileNotFoundErr);
    EXPECT_TRUE(Alerted("not found!"));
    EXPECT_EQ(Slurp(path), backup);
}

TEST_F(SampleEditorTest, TheBackupQuestionBeforeProcessingIsAskedOnce) {
    const std::string path = Sox("Pad.wav", 16, 1);
    uint8_t* e = Show(path);
    SampleEditorSessionOf().backup_question = true;
    // In this alert button 1 is the one that makes the backup, as the file check shows.
    mizar::app::AlertTestAnswers({1});
    EXPECT_EQ(SampleBackupQuestion(e), 1);
    EXPECT_TRUE(fs::exists(dir.file("Pad.dav")));
    // Without the backup there would be a reason to ask again, so the empty log proves that the
    // question is remembered as asked.
    fs::remove(dir.file("Pad.dav"));
    mizar::app::AlertTestReset();
    EXPECT_EQ(SampleBackupQuestion(e), 1);
    EXPECT_TRUE(mizar::app::AlertTestLog().empty()) << "once per program run";
    // Starts as false, so a command found in none of the six menus fails the check too.
    bool enabled = false;
    for (int m = 0; m < 6; ++m)
        for (const SampleMenuItem& item : SampleEditorMenu(m))
            if (item.command == sec::kCreateBackup) enabled = item.enabled;
    EXPECT_TRUE(enabled);
}

} // namespace
} // namespace pooltest
