// The staged program on a virtual X server keeps the control surfaces across a run: a preferences
// file with two "Mizar Control" devices and their assignments is in the settings folder, the
// program starts, reads it, and its quit writes the same devices and records back (a new file put
// in place of the old one). The parent test runs this executable again under xvfb-run.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hardware/surface/assignments.h"
#include "hardware/surface/files.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
#include "surface_fixture.h"

extern char** environ;

namespace hs = mizar::hardware::surface;
using mizar::app::Handle;

namespace {

constexpr int kControlType = 0x48;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
// The chunks of one code, in file order.
std::vector<std::string> ChunksNamed(const std::string& f, const char* code) {
    std::vector<std::string> v;
    for (size_t at = 12; at + 8 <= f.size();) {
        const uint32_t c = mizar::platform::le32(reinterpret_cast<const uint8_t*>(f.data() + at));
        const uint32_t n = mizar::platform::le32(reinterpret_cast<const uint8_t*>(f.data() + at + 4));
        const uint32_t want = uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
                              uint32_t(uint8_t(code[2])) << 8 | uint8_t(code[3]);
        if (c == want) v.push_back(f.substr(at + 8, n));
        at += 8 + n;
    }
    return v;
}
ino_t InodeOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(SurfacePrefsProgram, UnderXvfb) {
#if defined(__SANITIZE_THREAD__)
    // The program's own start runs Qt's threads (D-Bus, the splash), which the sanitizer cannot see
    // into; the threads of the surfaces are checked by the tests of this executable.
    GTEST_SKIP() << "the whole program is not run under ThreadSanitizer";
#endif
    if (!mizar::test::HaveXvfbRun()) GTEST_SKIP() << "xvfb-run is not installed";
    EXPECT_EQ(mizar::test::RunSelfUnderXvfb("SurfacePrefsProgramScreen.*"), 0);
}

class SurfacePrefsProgramScreen : public surfacetest::SurfaceTest {
protected:
    std::string Root() override { return SURFACE_STAGE_ROOT; }
};

TEST_F(SurfacePrefsProgramScreen, TheQuitWritesBackWhatTheStartRead) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs only under the virtual X server";
    // The file as the program's last run would have left it. The question that a second unit
    // asks would take the surfaces over, and a display written before the handshake starts the
    // unit's version query: the file is to hold units that were never shown anything.
    mizar::app::SetAlertSurfaceMirror({});
    hs::LoadSurfacePreferences();
    for (int i = 0; i < 2; ++i) {
        Handle d = AddDevice(kControlType, 0);
        ASSERT_NE(d, nullptr);
        // The model has one device ID: a second unit hangs on another port.
        d->data[hs::devhdr::kOutPort] = uint8_t(i + 1);
    }
    for (int i = 0; i < 24; ++i) {
        uint8_t head[hs::kAssignmentHeadBytes] = {};
        hs::SetAsgClass(head, hs::kClassTrack);
        hs::SetAsgObject(head, int16_t(i));
        hs::SetAsgDevice(head, hs::SurfaceIdOf(hs::SurfaceDeviceAt(i % 2)));
        Handle r = hs::NewAssignment(head);
        const uint8_t message[] = {0xB0, uint8_t(i), 0xF5};
        hs::SetAssignmentItem(r, hs::kItemMessage, message, 3);
        hs::InsertAssignment(r, -1, false);
    }
    hs::RebuildAssignmentIndexes(1);
    hs::WriteSurfacePreferences();
    const std::string path = hs::SurfacePrefsSpec().path(), before = ReadAll(path);
    ASSERT_EQ(ChunksNamed(before, "DEV ").size(), 2u);
    ASSERT_EQ(ChunksNamed(before, "FADR").size(), 24u);
    const ino_t old_inode = InodeOf(path);
    hs::ResetSurfaceLayerForTest();

    mizar::test::TempDir runtime;
    std::vector<std::string> env{"MIZAR_HOME=" + home_->path(), "XDG_RUNTIME_DIR=" + runtime.path(),
                                 "MIZAR_AUDIO_DEVICE=Null"};
    for (char** e = environ; *e; ++e)
        env.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = mizar::test::TestBinaryDir() + "/stage/mizar-obsidian";
    char* argv[] = {program.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    // The surfaces read their file on an idle pass after the start; give the program time for it.
    bool up = false;
    for (int i = 0; i < 400 && !up; ++i) {
        up = !mizar::test::RunChild({"xdotool", "search", "--onlyvisible", "--name", "^Mizar Obsidian$"})
                  .out.empty();
        mizar::platform::SleepMilliseconds(50);
    }
    EXPECT_TRUE(up);
    mizar::platform::SleepMilliseconds(3000);
    // A termination request ends the program as Quit does.
    kill(pid, SIGTERM);
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 400 && !ended; ++i) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) mizar::platform::SleepMilliseconds(50);
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(ended);
    const std::string after = ReadAll(path);
    EXPECT_NE(InodeOf(path), old_inode); // written anew by the quit
    // The devices as stored, less the run's service deadline and state flags (header 82 to 87).
    auto settled = [](std::vector<std::string> v) {
        for (std::string& d : v)
            if (d.size() >= 80) std::fill(d.begin() + 74, d.begin() + 80, '\0');
        return v;
    };
    EXPECT_EQ(settled(ChunksNamed(after, "DEV ")), settled(ChunksNamed(before, "DEV ")));
    EXPECT_EQ(ChunksNamed(after, "FADR"), ChunksNamed(before, "FADR"));
    EXPECT_EQ(ChunksNamed(after, "CSGR"), ChunksNamed(before, "CSGR"));
}

} // namespace
