#include "platform/gui/help.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace mizar::gui;

TEST(Help, PagePathsFollowTheHelpFileName) {
    EXPECT_EQ(HelpPagePath("/opt/tool/Docs/Tool.hlp"), "/opt/tool/Docs/Tool.html");
    EXPECT_EQ(HelpPagePath("docs\\Tool.HLP"), "docs/Tool.html");
    const std::string beside = HelpPagePath("KAPIMME.hlp");
    EXPECT_EQ(beside.substr(beside.size() - std::string("/Help/KAPIMME.html").size()), "/Help/KAPIMME.html");
    EXPECT_EQ(HelpPagePath("/a.b/Readme"), "/a.b/Readme.html");
}

// The opener gets the page as one argument, spaces and quotes included: no shell splits it.
TEST(Help, OpenerStartsWithAnArgumentVector) {
    mizar::test::TempDir dir;
    const std::string page = dir.file("my \"help\" page.html");
    std::ofstream(page) << "<html></html>";
    const std::string out = dir.file("args.txt");
    const std::string opener = dir.file("xdg-open");
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << out << ".part' && mv '" << out
                          << ".part' '" << out << "'\n";
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    const char* old_path = std::getenv("PATH");
    const std::string saved = old_path ? old_path : "";
    setenv("PATH", (dir.path() + ":" + saved).c_str(), 1);
    const bool started = WinHelp(nullptr, dir.file("my \"help\" page.hlp"), HELP_CONTENTS, 0);
    setenv("PATH", saved.c_str(), 1);
    ASSERT_TRUE(started);
    // The child runs on its own: wait for its answer, with a cap far above what it needs.
    for (int i = 0; i < 500 && !std::filesystem::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(out);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), "1\n" + page + "\n");

    EXPECT_FALSE(WinHelp(nullptr, dir.file("missing.hlp"), HELP_CONTENTS, 0)); // no page, nothing starts
    EXPECT_TRUE(WinHelp(nullptr, dir.file("missing.hlp"), HELP_QUIT, 0));
}
