/*
 * Records, removes and lists recent folders for a kind such as "Song", then checks both the list
 * and what the registry holds. Each folder is stored in a value under a letter, and a separate
 * order string lists those letters with the newest first. Every test that touches the registry
 * starts with a ScopedHome.
 */
#include "app/platform/recent_folders.h"

#include <gtest/gtest.h>

#include "app/platform/error_reports.h"
#include "platform/store/registry.h"
#include "testsupport/testsupport.h"

using namespace mizar::app;
using mizar::platform::Hive;
using mizar::platform::Registry;

namespace {

// Reads the stored order string directly, so that letter reuse is visible; RecentFolders shows
// just the folders. A missing value reads as empty.
std::string Order(const std::string& kind) {
    return Registry::GetString(Hive::CurrentUser, ProgramRegistryKey(), "Recent" + kind + "DirOrder").value_or("");
}

TEST(RecentFolders, ASixthFolderTakesTheOldestLetterAndGoesFirst) {
    mizar::test::ScopedHome home;
    for (const char* f : {"/a/", "/b/", "/c/", "/d/", "/e/"}) RecordRecentFolder("Song", f);
    EXPECT_EQ(Order("Song"), "EDCBA");
    RecordRecentFolder("Song", "/f/");
    // "EDCBA" is full, so its last letter A is given to /f/ and moved to the front.
    EXPECT_EQ(Order("Song"), "AEDCB");
    EXPECT_EQ(RecentFolders("Song"), (std::vector<std::string>{"/f/", "/e/", "/d/", "/c/", "/b/"}));

    // A listed folder moves to the front under its own letter.
    RecordRecentFolder("Song", "/c/");
    EXPECT_EQ(Order("Song"), "CAEDB");
    EXPECT_EQ(MostRecentFolder("Song"), "/c/");
    EXPECT_TRUE(RecentFolders("Audio").empty()); // each kind keeps its own

    RemoveRecentFolder("Song", "/e/");
    EXPECT_EQ(Order("Song"), "CADB");
    RecordRecentFolder("Song", "/g/");
    EXPECT_EQ(Order("Song"), "ECADB"); // the freed letter is taken again
}

TEST(RecentFolders, ADamagedOrderStringIsReadSafely) {
    mizar::test::ScopedHome home;
    // The literal is split after \x01 because a hex escape would otherwise take the B as a further
    // digit.
    Registry::SetString(Hive::CurrentUser, ProgramRegistryKey(), "RecentAudioDirOrder", "ZAA\x01" "B");
    Registry::SetString(Hive::CurrentUser, ProgramRegistryKey(), "RecentAudioDirA", "/x/");
    // Z, the repeated A and the control character are dropped. B is a valid letter without a
    // stored folder, so it still yields an empty entry.
    EXPECT_EQ(RecentFolders("Audio"), (std::vector<std::string>{"/x/", ""}));
}

TEST(RecentFolders, LongFoldersShowWithoutTheirFirstComponent) {
    const std::string sixty = "/home/" + std::string(48, 'p') + "/take/";
    ASSERT_EQ(sixty.size(), 60u);
    // Dropping "/home/" leaves 54 of the 60 characters, with the slash that ended it gone too.
    EXPECT_EQ(RecentFolderDisplayName(sixty), mizar::test::Cat({std::string(48, 'p'), "/take/"}));
    const std::string fifty(50, 'q');
    // This path is exactly 50 characters long, one slash and 49 letters, and is still shown whole.
    EXPECT_EQ(RecentFolderDisplayName("/" + fifty.substr(1)), "/" + fifty.substr(1));
}

} // namespace
