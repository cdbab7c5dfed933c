/*
 * Checks that a named lock admits one holder at a time, that a later start can pass text to that
 * holder, and that the runtime folder stays private. The fixture points XDG_RUNTIME_DIR at a
 * temporary folder before each test and restores the previous value afterwards.
 */
#include "platform/core/instance_lock.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

using mizar::platform::InstanceLock;
using mizar::platform::UserRuntimeDirectory;

class InstanceLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        old_ = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
        // The mode has to be 0700 before a test body runs, because a runtime folder that others
        // may enter is passed over for another one.
        chmod(dir_.path().c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
    }
    void TearDown() override {
        if (old_.empty())
            unsetenv("XDG_RUNTIME_DIR");
        else
            setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
    }
    mizar::test::TempDir dir_;
    std::string old_;
};

TEST_F(InstanceLockTest, OneHolderAtATimeAndTheLockEndsWithItsHolder) {
    InstanceLock a, b;
    EXPECT_EQ(a.acquire("Mizar Obsidian"), InstanceLock::Result::Acquired);
    EXPECT_EQ(b.acquire("Mizar Obsidian"), InstanceLock::Result::AlreadyRunning);
    // A refused object stays usable, and names lock independently: b takes "Another" while a still
    // holds the first name.
    EXPECT_EQ(b.acquire("Another"), InstanceLock::Result::Acquired);
    a.release();
    InstanceLock c;
    EXPECT_EQ(c.acquire("Mizar Obsidian"), InstanceLock::Result::Acquired);
}

TEST_F(InstanceLockTest, LaterStartsHandTextToTheRunningCopy) {
    InstanceLock a;
    ASSERT_EQ(a.acquire("Mizar Obsidian"), InstanceLock::Result::Acquired);
    EXPECT_GE(a.socket_fd(), 0);
    EXPECT_TRUE(InstanceLock::SendToRunning("Mizar Obsidian", "/tmp/My Song.MZG"));
    // Text is cut at the first newline, so only "second" arrives. Both messages wait in sending
    // order until one take_messages call empties the list.
    EXPECT_TRUE(InstanceLock::SendToRunning("Mizar Obsidian", "second\nignored"));
    EXPECT_EQ(a.take_messages(), (std::vector<std::string>{"/tmp/My Song.MZG", "second"}));
    EXPECT_TRUE(a.take_messages().empty());
    a.release();
    EXPECT_FALSE(InstanceLock::SendToRunning("Mizar Obsidian", "nobody listens"));
}

TEST_F(InstanceLockTest, TheFolderIsPrivateAndAnOpenFolderIsRefused) {
    std::string dir = UserRuntimeDirectory();
    ASSERT_FALSE(dir.empty());
    struct stat st;
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A runtime folder others may enter is not used; the private temporary folder is used instead.
    chmod(dir.c_str(), 0755);
    std::string other = UserRuntimeDirectory();
    EXPECT_NE(other, dir);
    EXPECT_NE(other.find("mizar-obsidian-"), std::string::npos);
    chmod(dir.c_str(), 0700);
}
