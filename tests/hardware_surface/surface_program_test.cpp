// The staged program on a virtual X server keeps the control surfaces across a run: a preferences
// file with two "Mizar Control" devices and their assignments is in the settings folder, the
// program starts, reads it, and its quit writes the same devices and records back (a new file put
// in place of the old one); and the surfaces' Preferences window, opened from the Options menu,
// keeps the page chosen last in that file. The parent test runs this executable again under a
// virtual X server.
#include <gtest/gtest.h>

#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hardware/surface/assignments.h"
#include "hardware/surface/files.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
#include "surface_fixture.h"
#include "testsupport/checkout_paths.h"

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

    mizar::test::TempDir runtime, shots;
    std::vector<std::string> env{"MIZAR_HOME=" + home_->path(), "XDG_RUNTIME_DIR=" + runtime.path(),
                                 "MIZAR_AUDIO_DEVICE=Null", "MIZAR_SCREENSHOT_DIR=" + shots.path()};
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
    // The surfaces start on an idle pass once the main loop runs ("frame.png" appears then); the
    // units answer their handshake and are shown the song over the next passes. On a loaded
    // machine those passes come late: the wait counts from the main loop, not from the window.
    bool up = false;
    for (int i = 0; i < 600 && !up; ++i) {
        up = std::filesystem::exists(shots.file("frame.png"));
        mizar::platform::SleepMilliseconds(50);
    }
    EXPECT_TRUE(up);
    mizar::platform::SleepMilliseconds(5000);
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
    // The devices as stored, less what this run changed: the service deadline and state flags
    // (header 82 to 87), the module's firmware state (127) and its timer (156 to 159).
    auto settled = [](std::vector<std::string> v) {
        for (std::string& d : v)
            if (d.size() >= 152) {
                std::fill(d.begin() + 74, d.begin() + 80, '\0');
                d[127 - 8] = 0;
                std::fill(d.begin() + 148, d.begin() + 152, '\0');
            }
        return v;
    };
    EXPECT_EQ(settled(ChunksNamed(after, "DEV ")), settled(ChunksNamed(before, "DEV ")));
    // The start bound both units and wrote the song into their displays, which makes the module
    // ask each unit for its firmware version: the units were started with the program.
    for (const std::string& d : ChunksNamed(after, "DEV ")) {
        ASSERT_GT(d.size(), size_t(127 - 8));
        EXPECT_NE(d[127 - 8], 0) << "a unit the start left alone";
    }
    EXPECT_EQ(ChunksNamed(after, "FADR"), ChunksNamed(before, "FADR"));
    EXPECT_EQ(ChunksNamed(after, "CSGR"), ChunksNamed(before, "CSGR"));
}

// ---- The surfaces' Preferences window of the running program.

struct XWindow {
    std::string id, name;
    int x = 0, y = 0, w = 0, h = 0;
};
// The mapped top-level windows with their names and places (menus included, which a search
// for visible windows leaves out).
std::vector<XWindow> TopWindows() {
    std::vector<XWindow> out;
    std::istringstream list(mizar::test::RunChild({"xwininfo", "-root", "-children"}).out);
    for (std::string line; std::getline(list, line);) {
        // A child's line: its id, its name in quotes, its class and geometry.
        const size_t at = line.find("0x");
        if (at == std::string::npos || line.find('"') == std::string::npos) continue;
        XWindow w;
        std::istringstream head(line.substr(at));
        head >> w.id;
        bool mapped = false;
        std::istringstream info(mizar::test::RunChild({"xwininfo", "-id", w.id}).out);
        for (std::string l; std::getline(info, l);) {
            std::sscanf(l.c_str(), " Absolute upper-left X: %d", &w.x);
            std::sscanf(l.c_str(), " Absolute upper-left Y: %d", &w.y);
            std::sscanf(l.c_str(), " Width: %d", &w.w);
            std::sscanf(l.c_str(), " Height: %d", &w.h);
            mapped = mapped || l.find("IsViewable") != std::string::npos;
            const size_t q1 = l.find('"');
            if (l.find("xwininfo: Window id:") == 0 && q1 != std::string::npos)
                w.name = l.substr(q1 + 1, l.rfind('"') - q1 - 1);
        }
        if (mapped) out.push_back(w);
    }
    return out;
}
// The first window that is not among `known` and matches the name (empty: any), within a wait.
bool WaitNewWindow(const std::vector<XWindow>& known, const std::string& name, XWindow* found,
                   int tenths = 150) {
    for (int i = 0; i < tenths; ++i) {
        for (const XWindow& w : TopWindows()) {
            bool old = false;
            for (const XWindow& k : known)
                old = old || k.id == w.id;
            if (!old && w.w > 20 && (name.empty() || w.name == name)) {
                *found = w;
                return true;
            }
        }
        mizar::platform::SleepMilliseconds(100);
    }
    return false;
}
void MoveAndClick(int x, int y, bool click = true) {
    mizar::test::RunChild({"xdotool", "mousemove", std::to_string(x), std::to_string(y)});
    mizar::platform::SleepMilliseconds(300);
    if (click) mizar::test::RunChild({"xdotool", "click", "1"});
}

// Options > Control Surfaces > Preferences... opens the window; a page chosen by its tab stays
// with the block: the quit writes it into the preferences file.
TEST_F(SurfacePrefsProgramScreen, ThePreferencesWindowKeepsItsPageInTheFile) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs only under the virtual X server";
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
    // A failed step ends the program too.
    struct Ender {
        pid_t& pid;
        ~Ender() {
            if (pid <= 0) return;
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } ender{pid};
    XWindow frame;
    bool up = false;
    for (int i = 0; i < 400 && !up; ++i) {
        for (const XWindow& w : TopWindows())
            if (w.name == "Mizar Obsidian" && w.w > 300) frame = w, up = true;
        mizar::platform::SleepMilliseconds(50);
    }
    ASSERT_TRUE(up);
    // The splash goes and the frame settles where it is placed: one such window, in one place
    // for a second.
    for (int still = 0, i = 0; still < 10 && i < 150; ++i) {
        mizar::platform::SleepMilliseconds(100);
        int found = 0;
        XWindow now;
        for (const XWindow& w : TopWindows())
            if (w.name == "Mizar Obsidian" && w.w > 300) now = w, ++found;
        still = found == 1 && now.id == frame.id && now.x == frame.x && now.y == frame.y ? still + 1 : 0;
        if (found == 1) frame = now;
    }
    // The Options menu: "Control Surfaces" is the third row from the bottom; its last row opens
    // the window.
    std::vector<XWindow> known = TopWindows();
    XWindow options, surfaces, prefs;
    // The first clicks may come while the program still starts up.
    bool menu = false;
    for (int attempt = 0; attempt < 5 && !menu; ++attempt) {
        MoveAndClick(frame.x + 160, frame.y + 8);
        menu = WaitNewWindow(known, "", &options, 10);
    }
    if (!menu) {
        std::string seen;
        for (const XWindow& w : TopWindows())
            seen += w.id + " '" + w.name + "' " + std::to_string(w.x) + "," + std::to_string(w.y) + " " +
                    std::to_string(w.w) + "x" + std::to_string(w.h) + "; ";
        FAIL() << "no menu; frame " << frame.x << "," << frame.y << " windows: " << seen;
    }
    known = TopWindows();
    MoveAndClick(options.x + 60, options.y + options.h - 56, false);
    MoveAndClick(options.x + 120, options.y + options.h - 56, false);
    ASSERT_TRUE(WaitNewWindow(known, "", &surfaces));
    known = TopWindows();
    MoveAndClick(surfaces.x + 20, options.y + options.h - 56, false);
    MoveAndClick(surfaces.x + 40, surfaces.y + surfaces.h - 12);
    ASSERT_TRUE(WaitNewWindow(known, "Preferences", &prefs));
    mizar::platform::SleepMilliseconds(500);
    MoveAndClick(prefs.x + 156, prefs.y + 18); // the "Global Settings" tab
    mizar::platform::SleepMilliseconds(500);
    kill(pid, SIGTERM);
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 400 && !ended; ++i) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) mizar::platform::SleepMilliseconds(50);
    }
    ASSERT_TRUE(ended);
    pid = -1;
    hs::LoadSurfacePreferences();
    const std::vector<std::string> gs = ChunksNamed(ReadAll(hs::SurfacePrefsSpec().path()), "GS  ");
    ASSERT_EQ(gs.size(), 1u);
    ASSERT_GT(gs[0].size(), 176u);
    EXPECT_EQ(uint8_t(gs[0][176]), 1) << "the page chosen last";
}

} // namespace
