/*
 * Builds directory trees under a temporary folder and walks them with a single scan handle.
 * FolderScanFirst starts a walk with a mode and a pattern, and FolderScanNext carries it on until
 * it answers null. The extension and size queries take the handle, not the entry, so the tests ask
 * them inside the loop while a match is current.
 */
#include "app/platform/folder_scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "testsupport/testsupport.h"

using namespace mizar::app;

namespace {

TEST(FolderScan, StopsDescendingAHundredFoldersDown) {
    mizar::test::TempDir dir;
    std::string folder = dir.path();
    for (int level = 1; level <= 120; ++level) {
        folder += "d/";
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0) << level;
        // One file lies above the depth limit of a hundred and one below it, so a single match at
        // level 50 proves where the walk stops.
        if (level == 50 || level == 110) std::ofstream(folder + "take.wav") << "x";
    }
    FolderScan* scan = FolderScanNew();
    int found = 0;
    for (auto* e = FolderScanFirst(scan, dir.path(), kFolderScanExactName, "take.wav"); e; e = FolderScanNext(scan)) {
        ++found;
        // Each level adds the two characters "d/", so level 50 lies 100 characters past the root.
        EXPECT_EQ(e->folder.size(), dir.path().size() + 2 * 50);
        EXPECT_EQ(FolderScanHasKnownExtension(scan), 0x57415645u);
        EXPECT_EQ(FolderScanFileSize(scan), 1u);
    }
    EXPECT_EQ(found, 1);
    FolderScanDelete(scan);
}

TEST(FolderScan, ModesChooseFilesOrFoldersAndLinksAreNotFollowed) {
    mizar::test::TempDir dir;
    ::mkdir(dir.file("Audio").c_str(), 0700);
    ::mkdir(dir.file("Audio/Audio").c_str(), 0700);
    std::ofstream(dir.file("a.AIF")) << "";
    std::ofstream(dir.file("Audio/b.aif")) << "";
    std::ofstream(dir.file("Audio/c.wav")) << "";
    ASSERT_EQ(::symlink(dir.path().c_str(), dir.file("Audio/loop").c_str()), 0);
    FolderScan* scan = FolderScanNew();
    std::set<std::string> names;
    // The match ignores case, since "a.AIF" counts for ".aif".
    for (auto* e = FolderScanFirst(scan, dir.path(), kFolderScanExtension, ".aif"); e; e = FolderScanNext(scan))
        names.insert(e->name);
    EXPECT_EQ(names, (std::set<std::string>{"a.AIF", "b.aif"}));
    int folders = 0;
    // The same handle starts a second walk without being made anew. Following Audio/loop would
    // lead back to the root and count the two folders again.
    for (auto* e = FolderScanFirst(scan, dir.path(), kFolderScanFolderName, "Audio"); e; e = FolderScanNext(scan))
        folders += e->is_folder;
    EXPECT_EQ(folders, 2);
    FolderScanDelete(scan);
}

} // namespace
