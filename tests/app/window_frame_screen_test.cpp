// The staged program on a virtual X server, as a user handles the arrange window inside the main
// window with the pointer: each press comes straight from outside the main window, with no move
// over the window first, as when the pointer was already resting where the press lands.

#include "program_screen.h"
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/clock.h"
#include "testsupport/testsupport.h"
#include "testsupport/virtual_screen.h"

extern char** environ;

namespace mizar {
namespace {

using test::WaitUntil;

constexpr int kMdiPatience = 60000;
constexpr uint32_t kMdiAreaGrey = 0x808080; // the area behind the windows

// Where the new song's arrange window stands in the main window's picture on a 1400 x 900
// screen: its maximise button, a point of its title bar and its bottom-right corner.
constexpr int kMdiMaxButtonX = 704, kMdiButtonY = 50;
constexpr int kMdiTitleX = 360;
constexpr int kMdiCornerX = 737, kMdiCornerY = 455;

bool MdiHave(const std::string& tool) {
    return test::RunChild({"sh", "-c", "command -v " + tool + " >/dev/null"}).status == 0;
}

std::string MdiXdo(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out = test::RunChild(argv).out;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

// A picture of a window as its pixels (RGB) and size.
struct MdiPicture {
    int width = 0, height = 0;
    std::string pixels;
    uint32_t at(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return 0xFFFFFFFF;
        const auto* c =
            reinterpret_cast<const uint8_t*>(pixels.data()) + (size_t(y) * size_t(width) + size_t(x)) * 3;
        return uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
    }
    bool operator==(const MdiPicture& o) const { return width == o.width && pixels == o.pixels; }
};

MdiPicture MdiLook(const std::string& window) {
    const test::ChildResult ppm =
        test::RunChild({"sh", "-c", "xwd -silent -id " + window + " | xwdtopnm 2>/dev/null"});
    std::istringstream in(ppm.out);
    std::string magic;
    int w = 0, h = 0, max = 0;
    MdiPicture p;
    if (!(in >> magic >> w >> h >> max) || magic != "P6" || max != 255) return p;
    in.get();
    const size_t start = size_t(in.tellg());
    if (ppm.out.size() < start + size_t(w) * size_t(h) * 3) return p;
    p.width = w, p.height = h;
    p.pixels = ppm.out.substr(start, size_t(w) * size_t(h) * 3);
    return p;
}

class WindowFrameScreen : public mizar::test::ProgramScreen {
protected:
    void Start() {
        std::vector<std::string> env = {"MIZAR_HOME=" + home_.path(),
                                        "XDG_RUNTIME_DIR=" + runtime_.path(),
                                        "MIZAR_AUDIO_DEVICE=Null",
                                        "MIZAR_ALERT_ANSWERS=1,1,1,1,1,1",
                                        "MIZAR_SCREENSHOT_DIR=" + shots_.path(),
                                        "QT_QPA_PLATFORM=xcb"};
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0) env.push_back(*e);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = test::TestBinaryDir() + "/stage/mizar-obsidian";
        char* argv[] = {program.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string log = home_.file("program.log");
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_GT(pid_, 0);
        std::string seen;
        ASSERT_TRUE(WaitUntil(kMdiPatience, 100, [&] {
            if (!std::filesystem::exists(shots_.file("frame.png"))) return false;
            const std::string now = MdiXdo({"search", "--onlyvisible", "--name", "^Mizar Obsidian"});
            const bool same = !now.empty() && now.find('\n') == std::string::npos && now == seen;
            seen = now;
            return same;
        })) << "no main window";
        frame_ = seen;
        std::istringstream at(MdiXdo({"getwindowgeometry", "--shell", frame_}));
        for (std::string line; std::getline(at, line);) {
            if (line.rfind("X=", 0) == 0) x_ = std::stoi(line.substr(2));
            if (line.rfind("Y=", 0) == 0) y_ = std::stoi(line.substr(2));
        }
        Settled();
    }
    // The picture once it holds still.
    MdiPicture Settled() {
        MdiPicture last;
        MdiPicture now;
        WaitUntil(kMdiPatience, 250, [&] {
            now = MdiLook(frame_);
            const bool still = now.width > 0 && now == last;
            last = now;
            return still;
        });
        return now;
    }
    // The pointer rests on the window's title bar, leaves the main window, then jumps back in and
    // acts at once: no move over the window comes between, so the window's frame last saw the
    // pointer on its title bar.
    void From(int x, int y, const std::vector<std::string>& then) {
        MdiXdo({"mousemove", std::to_string(x_ + kMdiTitleX), std::to_string(y_ + kMdiButtonY)});
        platform::SleepMilliseconds(200);
        MdiXdo({"mousemove", "1", "1"});
        platform::SleepMilliseconds(200);
        std::vector<std::string> args{"mousemove", std::to_string(x_ + x), std::to_string(y_ + y)};
        args.insert(args.end(), then.begin(), then.end());
        MdiXdo(args);
    }
    void DragFrom(int x, int y, int dx, int dy) {
        From(x, y,
             {"mousedown", "1", "mousemove", std::to_string(x_ + x + dx / 2), std::to_string(y_ + y + dy / 2),
              "mousemove", std::to_string(x_ + x + dx), std::to_string(y_ + y + dy), "mouseup", "1"});
    }

    std::string frame_;
    int x_ = 0, y_ = 0;
};

TEST_F(WindowFrameScreen, OneClickOnTheButtonsAndDragsOfTheFrameAndItsCorner) {
    Start();
    // Right of the window the area shows; left of its corner, the window's content.
    const int area_x = 880, area_y = 300, left_x = 30;
    MdiPicture p = Settled();
    ASSERT_EQ(p.at(area_x, area_y), kMdiAreaGrey) << "the arrange window is not where this test expects it";
    ASSERT_NE(p.at(left_x, area_y), kMdiAreaGrey);

    From(kMdiMaxButtonX, kMdiButtonY, {"click", "1"});
    p = Settled();
    EXPECT_NE(p.at(area_x, area_y), kMdiAreaGrey) << "one click did not maximise the window";
    // Restored from the controls the maximised window puts in the menu bar's right end.
    From(p.width - 32, 8, {"click", "1"});
    p = Settled();
    EXPECT_EQ(p.at(area_x, area_y), kMdiAreaGrey) << "one click did not restore the window";
    EXPECT_NE(p.at(left_x, area_y), kMdiAreaGrey);

    // The corner sizes the window, and the content fills the new part.
    DragFrom(kMdiCornerX, kMdiCornerY, 160, 60);
    p = Settled();
    EXPECT_NE(p.at(area_x, area_y), kMdiAreaGrey) << "the corner did not size the window";
    EXPECT_NE(p.at(area_x, kMdiCornerY + 40), kMdiAreaGrey);
    EXPECT_NE(p.at(area_x, area_y), 0u) << "the new part is not drawn";

    // The title bar moves it: its left edge leaves the area grey behind.
    DragFrom(kMdiTitleX, kMdiButtonY, 60, 20);
    p = Settled();
    EXPECT_EQ(p.at(left_x, area_y), kMdiAreaGrey) << "the title bar did not move the window";
}

} // namespace
} // namespace mizar

TEST(WindowFrameScreenRun, UnderAVirtualScreen) {
    if (!mizar::test::HaveXvfbRun()) GTEST_SKIP() << "Xvfb is not installed";
    for (const char* tool : {"xdotool", "xwd", "xwdtopnm"})
        if (!mizar::MdiHave(tool)) GTEST_SKIP() << tool << " is not installed";
    const mizar::test::ChildResult run =
        mizar::test::RunSelfOnVirtualScreen("WindowFrameScreen.*", "1400x900x24", {"MIZAR_SCREEN_CHECK=1"});
    EXPECT_EQ(run.status, 0) << run.out;
}
