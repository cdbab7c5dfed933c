#include "app/platform/file_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testsupport/testsupport.h"

using namespace mizar::app;

namespace {

using Kind = FileListMenuEntry::Kind;

// 40 songs, a folder of two and an empty folder: the root menu breaks into a second column at
// its 32nd entry, the empty folder is left out and commands run on through the submenu.
TEST(FileListMenu, BreaksColumnsEvery31ItemsAndSkipsEmptyFolders) {
    mizar::test::TempDir dir;
    for (int i = 0; i < 40; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Song %02d.MZG", i);
        std::ofstream(dir.file(name)) << "x";
    }
    std::filesystem::create_directories(dir.file("A Live"));
    std::filesystem::create_directories(dir.file("Empty"));
    std::ofstream(dir.file("A Live/One.MZG")) << "x";
    std::ofstream(dir.file("A Live/Two.MZG")) << "x";
    std::ofstream(dir.file("A Live/skip.txt")) << "x";
    auto root = FileListScanFolder(dir.path(), "Songs", ".mzg", nullptr, 2);

    FileListNode* chosen = FileListFindFile(root.get(), {0, dir.path() + "A Live/", "Two.MZG"});
    ASSERT_NE(chosen, nullptr);
    chosen->flags |= kFileListDisabled;
    FileListMarkPath(chosen);
    const FileListMenu menu = FileListBuildMenu(root.get(), nullptr);

    ASSERT_EQ(menu.entries.size(), 41u); // the folder with files, then 40 songs
    EXPECT_EQ(menu.entries[0].kind, Kind::Submenu);
    EXPECT_TRUE(menu.entries[0].highlighted);
    for (size_t i = 0; i < menu.entries.size(); ++i)
        EXPECT_EQ(menu.entries[i].column_break, i == 31) << i;
    const auto& sub = menu.entries[0].children;
    ASSERT_EQ(sub.size(), 2u);
    EXPECT_EQ(sub[0].command, kFileListFirstCommand);
    EXPECT_TRUE(sub[1].checked && sub[1].disabled && sub[1].is_default);
    EXPECT_EQ(menu.entries[1].command, kFileListFirstCommand + 2);
    EXPECT_EQ(menu.NodeOfCommand(kFileListFirstCommand + 1), chosen);
    EXPECT_EQ(menu.NodeOfCommand(kFileListFirstCommand + 42), nullptr);
    EXPECT_EQ(menu.NodeOfCommand(kFileListFirstCommand + 41)->title, "Song 39.MZG");

    // A filter that shows nothing of the folder leaves it out.
    const FileListMenu songs_only =
        FileListBuildMenu(root.get(), [](FileListNode* n) { return n->title.rfind("Song", 0) == 0; });
    EXPECT_EQ(songs_only.entries.size(), 40u);
}

} // namespace
