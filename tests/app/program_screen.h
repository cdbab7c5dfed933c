#pragma once
// The fixture of the tests that drive the staged program on the virtual X server.

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "testsupport/testsupport.h"

namespace mizar::test {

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
