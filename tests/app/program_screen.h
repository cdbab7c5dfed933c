#pragma once
// The fixture of the tests that drive the staged program on the virtual X server.

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "testsupport/testsupport.h"

namespace mizar::test {

struct WindowRect {
    int x = 0, y = 0, w = 0, h = 0;
};

// The ids of the visible windows found by an xdotool search with these arguments, oldest first.
// xdotool ends at an X error when a window goes away during its search, with the error on its
// standard error and no ids: such a search is asked again (a test that read its empty answer as
// "no window" failed under load).
inline std::vector<std::string> SearchWindows(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"sh", "-c", "exec xdotool search \"$@\" 2>&1", "xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> ids;
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::istringstream lines(RunChild(argv).out);
        ids.clear();
        bool failed = false;
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
                ids.push_back(line);
            else if (line.find("X Error") != std::string::npos)
                failed = true;
        }
        if (!failed) break;
    }
    return ids;
}

// The ids of the visible windows whose names match `pattern`, oldest first.
inline std::vector<std::string> VisibleWindows(const std::string& pattern) {
    return SearchWindows({"--onlyvisible", "--name", pattern});
}

// The geometry of the window with this id.
inline WindowRect WindowGeometry(const std::string& id) {
    WindowRect r;
    std::istringstream fields(RunChild({"xdotool", "getwindowgeometry", "--shell", id}).out);
    for (std::string field; std::getline(fields, field);) {
        const auto eq = field.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = field.substr(0, eq);
        const int value = std::atoi(field.c_str() + eq + 1);
        if (key == "X") r.x = value;
        if (key == "Y") r.y = value;
        if (key == "WIDTH") r.w = value;
        if (key == "HEIGHT") r.h = value;
    }
    return r;
}

inline void Click(int x, int y) {
    RunChild({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"});
}

// Keys typed one after the other, 60 ms apart, so a busy program reads each.
inline void Keys(const std::vector<std::string>& keys) {
    std::vector<std::string> argv = {"xdotool", "key", "--delay", "60"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    RunChild(argv);
}

// Skipped off the virtual X server; the program's home, runtime, picture and file folders are
// private to the test, and a program the test lost is killed at its end.
class ProgramScreen : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs only under the virtual X server";
        std::filesystem::permissions(runtime_.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
    }
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    TempDir home_, runtime_, dir_, shots_;
    pid_t pid_ = -1;
};

} // namespace mizar::test
