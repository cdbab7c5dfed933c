#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/help_menu.h"
#include "platform/gui/help.h"

namespace {

using namespace mizar;

std::vector<std::string> g_opened;

class HelpMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() / ("mizar-help-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        for (const char* name : {"Other German.html", "Tools English.HLP", "mizar English.CHM", "Mizar English.html",
                                 "Notes English.txt"})
            std::ofstream(folder / name) << "x";
        app::HelpFileList() = {};
        g_opened.clear();
        gui::SetHelpOpenerForTest([](const std::vector<std::string>& argv) {
            g_opened.push_back(argv.back());
            return true;
        });
    }
    void TearDown() override {
        gui::SetHelpOpenerForTest(nullptr);
        app::HelpFileList() = {};
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path folder;
};

TEST_F(HelpMenuTest, TheListTakesTheLanguageFirstOnceEachAndMizarIsTheDefault) {
    app::BuildHelpFileList(folder.string() + "/", "German");
    std::vector<std::string> titles;
    for (const app::HelpEntry& e : app::HelpFileList().entries) titles.push_back(e.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Other Help", "Tools Help", "mizar Help"}));
    const app::HelpEntry* d = app::FindHelpFile(-1);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->path, folder.string() + "/mizar English.CHM");
    EXPECT_EQ(app::FindHelpFile(7), nullptr);
    EXPECT_EQ(app::MenuSearchHelp(0x100 | 1), 1) << "asking opens nothing";
    EXPECT_TRUE(g_opened.empty());
    EXPECT_EQ(app::MenuSearchHelp(1), 1);
    ASSERT_EQ(g_opened.size(), 1u);
    EXPECT_NE(g_opened[0].find("mizar English"), std::string::npos);
}

TEST_F(HelpMenuTest, WithoutHelpFilesThereIsNothingToShow) {
    app::BuildHelpFileList((folder / "none").string() + "/", "English");
    EXPECT_EQ(app::MenuSearchHelp(0x100 | 1), 0);
    EXPECT_EQ(app::MenuSearchHelp(1), 0);
    EXPECT_TRUE(g_opened.empty());
}

} // namespace
