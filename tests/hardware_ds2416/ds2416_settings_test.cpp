// The card's patch settings: the sources each channel offers, the ".PST" settings files and a
// save that cannot be written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/platform/preferences_block.h"
#include "hardware/ds2416/ds2416_settings.h"
#include "testsupport/testsupport.h"

namespace {

using namespace mizar::hardware::ds2416;
using mizar::app::PreferencesBlock;

// Points into the one process-wide preferences block, so a pointer taken before a load shows the
// values after it.
uint8_t* Prefs() {
    return mizar::app::Preferences().bytes;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

TEST(Ds2416Patches, SourcesPerChannel) {
    EXPECT_EQ(Ds2416PatchSourceCount(2), 2);
    EXPECT_EQ(Ds2416PatchSourceCount(20), 3);
    EXPECT_EQ(Ds2416PatchSourceCount(8), 4);
    // The table takes sources from several channel groups. The last two rows ask for one past the
    // end, source 2 of a channel with two and source 3 of a channel with three, and expect an
    // empty text.
    struct Case {
        int channel, source;
        const char* text;
    } cases[] = {{1, 1, "IO-B2 2"},    {2, 1, "IO-B2 3"},   {21, 2, "IO-A2 6"},  {22, 2, "IO-A2 7"},
                 {9, 2, "SUB IN 2"},   {10, 2, "SUB IN 3"}, {12, 1, "AX44#1 1"}, {15, 3, "IO-A2 8"},
                 {16, 0, "Analog L"},  {16, 1, "AX44#1 1"}, {19, 3, "IO-A2 4"},  {23, 0, "Effect 2 R"},
                 {0, 0, "Playback 1"}, {2, 2, ""},          {21, 3, ""}};
    for (const Case& c : cases)
        EXPECT_EQ(Ds2416PatchSourceText(c.channel, c.source), c.text) << c.channel << " " << c.source;
    Ds2416ResetPatches();
    const uint8_t* in = Prefs() + PreferencesBlock::kCardInPatches;
    // The defaults 4 and 8 lie above the two source bits, so inputs 16 and 19 still start at
    // source 0.
    EXPECT_EQ(in[16], 4);
    EXPECT_EQ(in[19], 8);
    EXPECT_EQ(in[0], 0);
    const uint8_t* out = Prefs() + PreferencesBlock::kCardOutPatches;
    EXPECT_EQ(out[6], 6);
    EXPECT_EQ(out[7], 7);
    // Index 27 is the last of the 28 output bytes, more than the routing window has rows for.
    EXPECT_EQ(out[27], 7);
}

// The home member is built before SetUp runs, so the folder made there lies inside the temporary
// home.
class Ds2416SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The preferences outlive a test, so each one starts from the default patches.
        Ds2416ResetPatches();
        folder = home.path() + "/settings";
        ::mkdir(folder.c_str(), 0700);
    }
    mizar::test::ScopedHome home;
    std::string folder;
};

TEST_F(Ds2416SettingsFileTest, SavedSettingsComeBackAndForeignFilesChangeNothing) {
    uint8_t* in = Prefs() + PreferencesBlock::kCardInPatches;
    // The bytes are written straight into the preferences, with a value in each stored group, so
    // that a group saved at the wrong offset would be noticed.
    in[2] = 1;
    in[22] = 2;
    Prefs()[PreferencesBlock::kCardInPatchesExtra + 3] = 9;
    Prefs()[PreferencesBlock::kCardOutPatches + 5] = 6;
    Prefs()[PreferencesBlock::kCardOptions] = 1;
    const std::string path = folder + "/Studio.PST";
    std::string error;
    ASSERT_TRUE(Ds2416SaveSettingsFile(path, &error)) << error;
    std::vector<uint8_t> file = ReadAll(path);
    // The layout is a 4-byte tag, 24 input bytes, 24 extra input bytes, 28 output bytes and 4
    // option bytes: 4 + 24 + 24 + 28 + 4 = 84.
    ASSERT_EQ(file.size(), 84u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "6142");
    EXPECT_EQ(file[4 + 2], 1);
    // The extra group starts at 4 + 24 = 28, so its entry 3 is byte 31.
    EXPECT_EQ(file[4 + 24 + 3], 9);
    EXPECT_EQ(file[52 + 5], 6);
    EXPECT_EQ(file[80], 1);
    // Joined with OR, the three bytes after the option are 0 only if each of them is.
    EXPECT_EQ(file[81] | file[82] | file[83], 0);

    // The patches go back to their defaults and the flag is cleared, so what is checked next can
    // only have come from the load.
    Ds2416ResetPatches();
    Ds2416PatchesChanged() = false;
    ASSERT_TRUE(Ds2416LoadSettingsFile(path));
    EXPECT_EQ(in[2], 1);
    EXPECT_EQ(in[22], 2);
    EXPECT_EQ(Prefs()[PreferencesBlock::kCardOutPatches + 5], 6);
    EXPECT_EQ(Prefs()[PreferencesBlock::kCardOptions], 1);
    EXPECT_TRUE(Ds2416PatchesChanged());
    EXPECT_TRUE(mizar::app::PreferencesChanged());

    // The tag in the other order, a short file, a missing one: nothing changes.
    Ds2416ResetPatches();
    // Only the four tag bytes differ from the good file, so the refusal must rest on the tag.
    std::vector<uint8_t> foreign = file;
    std::memcpy(foreign.data(), "2416", 4);
    WriteAll(folder + "/foreign.PST", foreign);
    // The short file has the right tag and lacks a single byte of the 84, which tests the length
    // check on its own.
    WriteAll(folder + "/short.PST", std::vector<uint8_t>(file.begin(), file.begin() + 83));
    for (const char* name : {"/foreign.PST", "/short.PST", "/missing.PST"}) {
        EXPECT_FALSE(Ds2416LoadSettingsFile(folder + name)) << name;
        // The reset put 0 here and the saved file holds 1, so a load that applied its data before
        // refusing would show.
        EXPECT_EQ(in[2], 0) << name;
    }
}

TEST_F(Ds2416SettingsFileTest, AFailedSaveKeepsTheOldFileAndSaysSo) {
    const std::string path = folder + "/Keep.PST";
    ASSERT_TRUE(Ds2416SaveSettingsFile(path, nullptr));
    const std::vector<uint8_t> before = ReadAll(path);
    // The preferences now differ from the saved file, so a save that did get through would change
    // byte 6 and fail the comparison below.
    Prefs()[PreferencesBlock::kCardInPatches + 2] = 1;
    // The temporary file cannot be made (a folder stands in its place).
    ASSERT_EQ(::mkdir((path + ".tmp").c_str(), 0700), 0);
    std::string error;
    EXPECT_FALSE(Ds2416SaveSettingsFile(path, &error));
    EXPECT_NE(error.find("Keep.PST"), std::string::npos) << error;
    EXPECT_EQ(ReadAll(path), before);
    ::rmdir((path + ".tmp").c_str());
    // A path that names a folder cannot be replaced either.
    ::mkdir((folder + "/Dir.PST").c_str(), 0700);
    // Here the temporary name is free, and the obstacle is the target itself.
    EXPECT_FALSE(Ds2416SaveSettingsFile(folder + "/Dir.PST", &error));
}

TEST_F(Ds2416SettingsFileTest, AShortcutOfTheFolderLeadsToItsTarget) {
    const std::string base = folder + "/program", elsewhere = folder + "/elsewhere";
    ASSERT_EQ(::mkdir(base.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    // A shortcut to a file is no folder: the folder itself is made.
    WriteAll(folder + "/file", {1});
    ASSERT_EQ(::symlink((folder + "/file").c_str(), (base + "/DS2416 Settings.lnk").c_str()), 0);
    EXPECT_EQ(Ds2416SettingsFolderIn(base), base + "/DS2416 Settings");
    ::unlink((base + "/DS2416 Settings.lnk").c_str());
    ASSERT_EQ(::symlink(elsewhere.c_str(), (base + "/DS2416 Settings.lnk").c_str()), 0);
    // The temporary folder may itself be reached through a link, so the expected path is resolved
    // too. realpath allocates its result, which the test frees.
    char* real = ::realpath(elsewhere.c_str(), nullptr);
    EXPECT_EQ(Ds2416SettingsFolderIn(base), std::string(real));
    std::free(real);
}

TEST_F(Ds2416SettingsFileTest, TheSettingsFolderIsMadeWhereItCanBeWritten) {
    const std::string made = Ds2416SettingsFolderPath();
    // An empty path would mean that no folder could be made, so the test stops before it calls
    // stat.
    ASSERT_FALSE(made.empty());
    struct stat st {};
    EXPECT_EQ(::stat(made.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_NE(made.find("DS2416 Settings"), std::string::npos);
}

} // namespace
