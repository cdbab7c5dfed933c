/*
 * Tests the two settings stores, the registry with its hives and the INI profile, both kept in
 * files so that values outlast the process. Persistence is checked by writing in a forked child
 * and reading in the parent, which cannot see the child's memory and so must get the values from
 * disk. Other tests write a hive or INI file by hand, to see how the parsers treat damaged or
 * unusual lines. ScopedHome or TempDir comes first in each test, before anything is stored.
 */
#include "platform/core/atomic_file.h"
#include "platform/store/profile.h"
#include "platform/store/registry.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace mizar::platform;

namespace {
const std::string kProductKey = "SOFTWARE\\velmor\\MizarObsidian";

// Runs `body` in a child process that ends afterwards, as a separate run of the program would.
template <typename F> void in_other_process(F body) {
    pid_t child = fork();
    // A failed ASSERT here returns from this helper only; the calling test goes on.
    ASSERT_GE(child, 0);
    if (child == 0) {
        body();
        // _exit keeps the child from running the rest of the test and from flushing output buffers
        // inherited from the parent.
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
} // namespace

TEST(Registry, ValuesOfEveryTypeSurviveARestart) {
    mizar::test::ScopedHome home;
    in_other_process([] {
        Registry::SetDword(Hive::CurrentUser, kProductKey, "Language", 3);
        // Quotes, a backslash and a line break would each upset a line-based text file unless they
        // are escaped on writing and restored on reading.
        Registry::SetString(Hive::CurrentUser, kProductKey, "RecentFile5", "/songs/A \"quoted\"\\name\n.MZG");
        // The length is given because the data starts with a zero byte, which would otherwise end
        // the string at once.
        Registry::SetBinary(Hive::CurrentUser, kProductKey, "RecentFileOrder5", std::string("\x00\x01\xff", 3));
        Registry::SetString(Hive::LocalMachine, "SOFTWARE\\Velmor\\PlugIn", "", "default");
    });
    EXPECT_EQ(Registry::GetDword(Hive::CurrentUser, kProductKey, "Language"), 3u);
    // Value names are matched without regard to case, and so are key paths, as the lower-case
    // plug-in key below shows.
    EXPECT_EQ(Registry::GetString(Hive::CurrentUser, kProductKey, "recentfile5"), "/songs/A \"quoted\"\\name\n.MZG");
    EXPECT_EQ(Registry::GetBinary(Hive::CurrentUser, kProductKey, "RecentFileOrder5"), std::string("\x00\x01\xff", 3));
    EXPECT_EQ(Registry::GetString(Hive::LocalMachine, "software\\velmor\\plugin", ""), "default");
    // The hives are separate.
    EXPECT_FALSE(Registry::GetDword(Hive::LocalMachine, kProductKey, "Language"));
    // A string read as a number is no number.
    EXPECT_FALSE(Registry::GetDword(Hive::CurrentUser, kProductKey, "RecentFile5"));
}

TEST(Registry, KeysCreateEnumerateAndDeleteWithTheirSubkeys) {
    mizar::test::ScopedHome home;
    const std::string base = "SOFTWARE\\Velmor\\KAPIMME\\Drivers";
    EXPECT_FALSE(Registry::KeyExists(Hive::LocalMachine, base));
    ASSERT_TRUE(Registry::CreateKey(Hive::LocalMachine, base + "\\Dev1"));
    // Setting a value creates the missing keys on its path, so Dev2 needs no CreateKey.
    ASSERT_TRUE(Registry::SetDword(Hive::LocalMachine, base + "\\Dev2\\Formats", "Count", 7));
    EXPECT_TRUE(Registry::KeyExists(Hive::LocalMachine, "software\\velmor")); // parents exist
    EXPECT_EQ(Registry::EnumSubkeys(Hive::LocalMachine, base), (std::vector<std::string>{"Dev1", "Dev2"}));
    Registry::SetDword(Hive::LocalMachine, base, "B", 2);
    Registry::SetDword(Hive::LocalMachine, base, "A", 1);
    Registry::SetDword(Hive::LocalMachine, base, "b", 3); // same name, other case: replaced
    auto values = Registry::EnumValues(Hive::LocalMachine, base);
    ASSERT_EQ(values.size(), 2u);
    // Order is that of first insertion, not of the alphabet: B was set before A. Replacing it
    // through "b" changes the number to 3 but keeps the place and the first spelling.
    EXPECT_EQ(values[0].first, "B");
    EXPECT_EQ(Registry::GetDword(Hive::LocalMachine, base, "B"), 3u);
    EXPECT_TRUE(Registry::DeleteValue(Hive::LocalMachine, base, "a"));
    // The second delete finds nothing left and says so.
    EXPECT_FALSE(Registry::DeleteValue(Hive::LocalMachine, base, "a"));
    EXPECT_TRUE(Registry::DeleteKey(Hive::LocalMachine, base + "\\Dev2"));
    EXPECT_FALSE(Registry::KeyExists(Hive::LocalMachine, base + "\\Dev2\\Formats"));
    EXPECT_EQ(Registry::EnumSubkeys(Hive::LocalMachine, base), (std::vector<std::string>{"Dev1"}));
    EXPECT_FALSE(Registry::DeleteKey(Hive::LocalMachine, base + "\\Dev2"));
    // A path made of separators alone names no key and is refused.
    EXPECT_FALSE(Registry::CreateKey(Hive::LocalMachine, "\\\\"));
}

// Four processes add 15 values each under distinct names, so 60 must be there at the end. Every
// write changes a file shared by the whole hive: reading, changing and replacing it has to be one
// exclusive step, or a writer would put back an older state and drop what others had added.
TEST(Registry, ConcurrentWritersLoseNothing) {
    mizar::test::ScopedHome home;
    constexpr int kWriters = 4, kEach = 15;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        pid_t c = fork();
        ASSERT_GE(c, 0);
        if (c == 0) {
            for (int i = 0; i < kEach; ++i)
                Registry::SetDword(Hive::LocalMachine, "SOFTWARE\\Velmor\\DirectShow2",
                                   "w" + std::to_string(w) + "_" + std::to_string(i), uint32_t(i));
            _exit(0);
        }
        children.push_back(c);
    }
    for (pid_t c : children) waitpid(c, nullptr, 0);
    EXPECT_EQ(Registry::EnumValues(Hive::LocalMachine, "SOFTWARE\\Velmor\\DirectShow2").size(),
              size_t(kWriters * kEach));
}

TEST(Registry, DamagedLinesArePassedOverAndTheRestIsRead) {
    mizar::test::ScopedHome home;
    // Bad lines stand between good ones: a number that is not hex, plain text, a misplaced quote
    // and a section header without its bracket. "s" must still be found after them. "after"
    // follows the broken header and must not fall into the section before it.
    std::string text = "[SOFTWARE\\x]\n\"good\"=dword:00000005\n\"bad\"=dword:zz\ngarbage line\n"
                       "\"unterminated=\"x\n\"s\"=\"ok\"\n[broken\n\"after\"=dword:1\n";
    ASSERT_TRUE(WriteFileAtomically(Registry::HivePath(Hive::CurrentUser), text.data(), text.size()));
    EXPECT_EQ(Registry::GetDword(Hive::CurrentUser, "SOFTWARE\\x", "good"), 5u);
    EXPECT_EQ(Registry::GetString(Hive::CurrentUser, "SOFTWARE\\x", "s"), "ok");
    EXPECT_FALSE(Registry::GetValue(Hive::CurrentUser, "SOFTWARE\\x", "bad"));
    EXPECT_FALSE(Registry::GetValue(Hive::CurrentUser, "SOFTWARE\\x", "after"));
}

TEST(Profile, WinIniValuesSurviveARestart) {
    mizar::test::ScopedHome home;
    in_other_process([] {
        WriteProfileString("Mizar", "Font", "Liberation Sans");
        WriteProfileString("Mizar", "SampleEditor", "/usr/bin/editor");
        WriteProfileString("MIDI", "Port1", "42");
    });
    // Section and key names are matched without regard to case.
    EXPECT_EQ(GetProfileString("mizar", "font", "x"), "Liberation Sans");
    EXPECT_EQ(GetProfileInt("MIDI", "Port1", -1), 42);
    EXPECT_EQ(GetProfileInt("MIDI", "Missing", -1), -1);
    EXPECT_EQ(GetProfileString("Mizar", "Missing", "fallback"), "fallback");
    EXPECT_EQ(ProfileFile::WinIni().keys("Mizar"), (std::vector<std::string>{"Font", "SampleEditor"}));
}

TEST(Profile, DeletesKeysAndSectionsAndKeepsComments) {
    mizar::test::TempDir dir;
    std::string path = dir.file("test.ini");
    // Covers the loose forms of an INI line: blanks around name and value are dropped, "-7abc"
    // counts as the number it starts with, and "z=" is a present but empty value, which reads as 0
    // and not as the default 9.
    std::string text = "; kept comment\n[A]\nx = 1 \ny=-7abc\n[B]\nz=\n";
    ASSERT_TRUE(WriteFileAtomically(path, text.data(), text.size()));
    ProfileFile f(path);
    EXPECT_EQ(f.get_string("A", "x", ""), "1");
    EXPECT_EQ(f.get_int("A", "y", 0), -7);
    EXPECT_EQ(f.get_int("B", "z", 9), 0);
    // An empty optional deletes the key, so the next read gets its default.
    EXPECT_TRUE(f.write_string("A", "x", std::nullopt));
    EXPECT_EQ(f.get_string("A", "x", "gone"), "gone");
    EXPECT_TRUE(f.delete_section("b"));
    EXPECT_EQ(f.sections(), (std::vector<std::string>{"A"}));
    // A line break in a name or value would split the entry into two lines of the file, so both
    // writes are refused.
    EXPECT_FALSE(f.write_string("A", "bad\nkey", "v"));
    EXPECT_FALSE(f.write_string("A", "k", "two\nlines"));
    std::string after;
    ASSERT_TRUE(ReadWholeFile(path, after));
    // rfind from position 0 matches only at the very start, so the comment must still be the first
    // line.
    EXPECT_EQ(after.rfind("; kept comment\n", 0), 0u);
}
