/*
 * Writes preference files byte by byte into a temporary home folder, loads them, and checks the
 * memory block, the key command table and the file that is saved again. The block is reached both
 * through the app's Preferences() and through the view's, and a change counts for SavePreferences
 * only once it has been marked. Key entries take six bytes each in the file, in a full table and,
 * for commands 0 to 999, also in an older one. The tests cover first start, old and overlong
 * files, key code conversion, a failed write and import.
 */
#include "viewengine/preferences.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/preferences_block.h"
#include "platform/core/paths.h"
#include "viewengine/key_commands.h"

namespace {

using namespace mizar::view;

class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/mizar-prefs-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        home = tmpl;
        // Has to point at the new folder before anything is loaded or saved, or the tests would
        // work on another folder's preferences.
        setenv("MIZAR_HOME", home.c_str(), 1);
        ResetPreferences();
        ResetKeyCommands();
        mizar::app::AlertTestReset();
    }
    void TearDown() override {
        ResetPreferences();
        ResetKeyCommands();
        std::system(("rm -rf '" + home + "'").c_str());
        mizar::app::AlertTestReset();
    }
    std::string Path(const char* name) { return home + "/" + name; }
    void WriteFile(const char* name, const std::vector<uint8_t>& bytes) {
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete when the function returns.
        std::ofstream(Path(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    std::vector<uint8_t> ReadFile(const char* name) {
        // A missing file gives an empty vector, which the tests use to see that nothing was
        // written.
        std::ifstream in(Path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::string home;
};

// The engines and drivers read the same block the file fills, and a change made on their side
// is saved at quit.
TEST_F(PreferencesTest, TheEnginesSeeTheFilesBlockAndTheirChangesAreSaved) {
    std::vector<uint8_t> file(kPreferencesSize, 0);
    file[kPrefVersion] = 23;
    file[mizar::app::PreferencesBlock::kAsioDriverName] = 'Q';
    WriteFile(kPreferencesName, file);
    LoadPreferences();
    EXPECT_EQ(mizar::app::Preferences().bytes[mizar::app::PreferencesBlock::kAsioDriverName], 'Q');
    mizar::app::Preferences().SetText(mizar::app::PreferencesBlock::kAsioDriverName,
                                      mizar::app::PreferencesBlock::kAsioDriverNameLength, "Card");
    mizar::app::MarkPreferencesChanged();
    ASSERT_TRUE(SavePreferences());
    // A successful save clears the mark; the failed write further down must leave its own mark
    // set.
    EXPECT_FALSE(mizar::app::PreferencesChanged());
    auto saved = ReadFile(kPreferencesName);
    ASSERT_EQ(saved.size(), kPreferencesSize);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&saved[mizar::app::PreferencesBlock::kAsioDriverName])), "Card");
}

TEST_F(PreferencesTest, FirstStartChangeAndQuitWriteAFileThatReadsBackWhole) {
    LoadPreferences();
    EXPECT_TRUE(mizar::app::AlertTestLog().empty()) << "no file is no error";
    EXPECT_TRUE(SavePreferences()) << "nothing changed, nothing written";
    EXPECT_TRUE(ReadFile(kPreferencesName).empty());
    // Command 1234 is beyond the older table's range and command 5 is inside it, so the two show
    // which entries are stored once and which twice.
    KeyCommands().table[1234] = {'k', 0x08, 0x90, 60, 1, 0};
    KeyCommands().table[5] = {'a', 0, 0, 0, 0, 0};
    Preferences().block[kPrefVersion] = 19;
    Preferences().block[100] = 0x5A;
    MarkPreferencesChanged();
    ASSERT_TRUE(SavePreferences());
    auto file = ReadFile(kPreferencesName);
    ASSERT_EQ(file.size(), kPreferencesSize);
    // Entry 5 starts 5 * 6 = 30 bytes into the table, and the key is its first byte.
    EXPECT_EQ(file[kPrefKeyTable + 5 * 6], 'a');
    EXPECT_EQ(file[kPrefOldKeyTable + 5 * 6], 'a') << "entries 0..999 at their old place too";

    std::vector<uint8_t> saved(Preferences().block, Preferences().block + kPreferencesSize);
    // Both resets are needed: without them the values checked below could be left over from before
    // and not come from the file.
    ResetPreferences();
    ResetKeyCommands();
    LoadPreferences();
    EXPECT_EQ(std::vector<uint8_t>(Preferences().block, Preferences().block + kPreferencesSize), saved);
    EXPECT_EQ(KeyCommands().table[1234].key, 'k');
    EXPECT_EQ(KeyCommands().table[1234].status, 0x90);
}

TEST_F(PreferencesTest, FieldsWrittenByOffsetElsewhereAreSavedAndReadBack) {
    using mizar::app::PreferencesBlock;
    mizar::app::Preferences().bytes[PreferencesBlock::kCardOptions] = 1; // before the file is read
    LoadPreferences();
    EXPECT_EQ(Preferences().block[PreferencesBlock::kCardOptions], 1) << "taken along into the block";
    mizar::app::Preferences().bytes[PreferencesBlock::kCardInPatches + 3] = 5;
    mizar::app::MarkPreferencesChanged();
    ASSERT_TRUE(SavePreferences());
    EXPECT_FALSE(mizar::app::PreferencesChanged());
    auto file = ReadFile(kPreferencesName);
    ASSERT_EQ(file.size(), kPreferencesSize);
    EXPECT_EQ(file[PreferencesBlock::kCardInPatches + 3], 5);
    ResetPreferences();
    // Shows that the reset really cleared the byte, so the 5 found after loading can only come
    // from the file.
    EXPECT_EQ(mizar::app::Preferences().bytes[PreferencesBlock::kCardInPatches + 3], 0);
    LoadPreferences();
    EXPECT_EQ(mizar::app::Preferences().bytes[PreferencesBlock::kCardInPatches + 3], 5);
}

TEST_F(PreferencesTest, AnOldShortFileFillsCommandsBelowAThousand) {
    std::vector<uint8_t> old(20000, 0);
    old[kPrefVersion] = 12;
    old[kPrefOldKeyTable + 7 * 6] = 'q';
    // 999 is the last command the older table holds, so this checks its upper end.
    old[kPrefOldKeyTable + 999 * 6] = 'w';
    WriteFile("Mizar.prf", old);
    KeyCommands().table[1500].key = 'z'; // beyond the old table: as before
    // Set in the block as well as in the table above, so that both agree on command 1500 before
    // the load.
    Preferences().block[kPrefKeyTable + 1500 * 6] = 'z';
    LoadPreferences();
    EXPECT_EQ(KeyCommands().table[7].key, 'q');
    EXPECT_EQ(KeyCommands().table[999].key, 'w');
    EXPECT_EQ(KeyCommands().table[1500].key, 'z');
    // A lone older file is written back under the first name.
    MarkPreferencesChanged();
    ASSERT_TRUE(SavePreferences());
    // The file was read as Mizar.prf, yet the save goes to kPreferencesName and has the full size.
    EXPECT_EQ(ReadFile(kPreferencesName).size(), kPreferencesSize);
}

TEST_F(PreferencesTest, OldKeyCodesAreConvertedOnce) {
    std::vector<uint8_t> v8(kPreferencesSize, 0);
    v8[kPrefVersion] = 8;
    // Fills the first byte of an entry, the key, and the last, the flags; the four between stay 0.
    auto put = [&](int n, uint8_t key, uint8_t flags) {
        v8[kPrefKeyTable + n * 6] = key;
        v8[kPrefKeyTable + n * 6 + 5] = flags;
    };
    put(1, 'A', 0);    // a letter's virtual key becomes its character
    put(2, 0x70, 0);   // F1 keeps its virtual key
    put(3, 0x6B, 1);   // keypad '+': the old keypad bit moves to bit 2
    WriteFile(kPreferencesName, v8);
    LoadPreferences();
    struct Want {
        int n;
        // The expected flags tell the kinds apart: a plain character has 0, a key kept as a
        // virtual key gets 1, and a keypad key moves from 1 to 4.
        uint8_t key, flags;
    } wants[] = {{1, 'a', 0}, {2, 0x70, 1}, {3, '+', 4}};
    for (const Want& w : wants) {
        EXPECT_EQ(KeyCommands().table[w.n].key, w.key) << w.n;
        EXPECT_EQ(KeyCommands().table[w.n].flags, w.flags) << w.n;
    }
    // The load raises the version from 8 to this limit. Once saved, that keeps the next load from
    // converting again, which would misread flag 1 of F1 as the old keypad bit.
    EXPECT_EQ(int8_t(Preferences().block[kPrefVersion]), kPrefOldKeyCodesBelow);
    MarkPreferencesChanged();
    ASSERT_TRUE(SavePreferences());
    ResetPreferences();
    LoadPreferences();
    EXPECT_EQ(KeyCommands().table[1].key, 'a');
    EXPECT_EQ(KeyCommands().table[2].flags, 1) << "not converted a second time";
}

TEST_F(PreferencesTest, AFailedWriteLeavesTheOldFileWhole) {
    std::vector<uint8_t> old(kPreferencesSize, 0x11);
    old[kPrefVersion] = 19;
    WriteFile(kPreferencesName, old);
    LoadPreferences();
    // Gives the block a value the file lacks, so that a partly written file would show in the
    // comparison.
    Preferences().block[50] = 0x22;
    MarkPreferencesChanged();
    Preferences().fail_next_write = true;
    EXPECT_FALSE(SavePreferences());
    EXPECT_EQ(ReadFile(kPreferencesName), old);
    // The mark survives the failure, so a later save still has the change to write.
    EXPECT_TRUE(Preferences().changed) << "still to be written";
}

TEST_F(PreferencesTest, ALongerFileIsReadOnlyAsFarAsTheBlock) {
    std::vector<uint8_t> big(kPreferencesSize + 100, 0x33);
    big[kPrefVersion] = 19;
    WriteFile(kPreferencesName, big);
    EXPECT_EQ(ReadPreferencesFile(kPreferencesName), 0);
    // The last byte of the block is filled, while the 100 bytes beyond it in the file are left
    // unread.
    EXPECT_EQ(Preferences().block[kPreferencesSize - 1], 0x33);
    // A missing file is reported as 2, apart from the 0 for a file that was read.
    EXPECT_EQ(ReadPreferencesFile("none.prf"), 2);
}

TEST_F(PreferencesTest, ImportTakesAnotherFilesKeysAndKeepsTheOldFileAsBackup) {
    std::vector<uint8_t> mine(kPreferencesSize, 0);
    mine[kPrefVersion] = 23;
    WriteFile(kPreferencesName, mine);
    WriteFile("Mizar 5.bak", {1, 2, 3}); // an older backup gives way
    LoadPreferences();
    std::vector<uint8_t> other(kPreferencesSize, 0);
    other[kPrefVersion] = 23;
    other[kPrefKeyTable + 686 * 6] = 'x';
    other[kPrefKeyTable + 4000 * 6] = 'y';
    WriteFile("other.prf", other);
    // Too short for its layout: nothing happens.
    WriteFile("short.prf", std::vector<uint8_t>(1000, 0x44));
    // Refused before anything is touched: the keys stay empty and the three-byte backup is still
    // there.
    EXPECT_EQ(ImportKeyCommandsFrom(Path("short.prf")), -1);
    EXPECT_EQ(KeyCommands().table[686].key, 0);
    EXPECT_EQ(ReadFile("Mizar 5.bak").size(), 3u);

    ASSERT_EQ(ImportKeyCommandsFrom(Path("other.prf")), 0);
    EXPECT_EQ(KeyCommands().table[686].key, 'x');
    EXPECT_EQ(KeyCommands().table[4000].key, 'y');
    // The backup is the preferences file exactly as it was before the import, and it replaces the
    // three-byte one.
    EXPECT_EQ(ReadFile("Mizar 5.bak"), mine);
    auto saved = ReadFile(kPreferencesName);
    ASSERT_EQ(saved.size(), kPreferencesSize);
    // There was no call to SavePreferences here; the import writes the file itself.
    EXPECT_EQ(saved[kPrefKeyTable + 686 * 6], 'x');
    EXPECT_EQ(int8_t(saved[kPrefVersion]), 23);
}

} // namespace
