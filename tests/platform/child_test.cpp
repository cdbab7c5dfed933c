// The tests' own way of running a program: its output, its status, and a program it leaves
// behind, which must not keep the caller waiting.
#include "testsupport/testsupport.h"

#include <chrono>
#include <gtest/gtest.h>

namespace {

using mizar::test::RunChild;

TEST(RunChild, AnswersTheOutputAndStatusAndEndsWhatTheChildLeftRunning) {
    const auto plain = RunChild({"sh", "-c", "echo one; exit 3"});
    EXPECT_EQ(plain.out, "one\n");
    EXPECT_EQ(plain.status, 3);
    // The background sleep holds the output pipe: the call returns once the shell has exited.
    const auto began = std::chrono::steady_clock::now();
    const auto left = RunChild({"sh", "-c", "sleep 60 & echo two"});
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
    EXPECT_EQ(left.out, "two\n");
    EXPECT_EQ(left.status, 0);
}

} // namespace
