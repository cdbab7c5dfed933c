// The staged program on a virtual X server with a real movie: Windows > "Video Player...", the
// movie typed into the file dialog, the picture in its window, running while the song plays
// (Space) and standing still once it stops. The parent test runs this executable again under
// xvfb-run with only the screen test selected.
#include "platform/core/clock.h"
#include "program_child.h"
#include "program_screen.h"
#include "testsupport/testsupport.h"
#include "testsupport/virtual_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string VideoScreenOutput() {
    return mizar::test::TestBinaryDir() + "/test-output";
}

using VideoGeometry = mizar::test::WindowRect;
// The widest visible window of that name (the frame, not Qt's 1 x 1 helper of the same name).
std::string VideoWidest(const std::string& name, int waits) {
    for (int i = 0; i < waits; ++i) {
        std::string best;
        int width = 0;
        for (const std::string& id : mizar::test::VisibleWindows(name))
            if (const VideoGeometry g = mizar::test::WindowGeometry(id); g.w > width) best = id, width = g.w;
        if (width > 100) return best;
        mizar::platform::SleepMilliseconds(100);
    }
    return {};
}

struct VideoPicture {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* At(int x, int y) const { return &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3]; }
};

bool VideoShoot(const std::string& id, VideoPicture* p) {
    const auto dump =
        mizar::test::RunChild({"sh", "-c", "xwd -silent -id " + id + " | xwdtopnm 2>/dev/null"});
    std::istringstream in(dump.out);
    std::string magic;
    int maxval = 0;
    in >> magic >> p->w >> p->h >> maxval;
    in.get();
    if (dump.status != 0 || magic != "P6" || maxval != 255 || p->w <= 0 || p->h <= 0) return false;
    p->rgb.resize(size_t(p->w) * size_t(p->h) * 3);
    in.read(reinterpret_cast<char*>(p->rgb.data()), std::streamsize(p->rgb.size()));
    return bool(in);
}

// The test pattern's yellow bar: its top left corner in the picture, false when it is not there.
bool FindYellowBar(const VideoPicture& p, int* x, int* y) {
    int count = 0;
    *x = p.w, *y = p.h;
    for (int yy = 0; yy < p.h; ++yy)
        for (int xx = 0; xx < p.w; ++xx) {
            const uint8_t* c = p.At(xx, yy);
            if (c[0] > 200 && c[1] > 200 && c[2] < 60) {
                ++count;
                *x = std::min(*x, xx);
                *y = std::min(*y, yy);
            }
        }
    return count > 2000;
}

// The noise in the pattern's lower right corner, which changes from frame to frame.
std::vector<uint8_t> NoiseOf(const VideoPicture& p, int bar_x, int bar_y) {
    std::vector<uint8_t> out;
    const int left = bar_x - 46 + 250, top = bar_y + 185;
    for (int yy = top; yy < top + 40 && yy < p.h; ++yy)
        for (int xx = left; xx < left + 60 && xx < p.w; ++xx)
            out.insert(out.end(), p.At(xx, yy), p.At(xx, yy) + 3);
    return out;
}

TEST(VideoScreenRun, UnderAVirtualScreen) {
    for (const char* tool : {"xvfb-run", "xdotool", "xwd", "xwdtopnm", "gst-launch-1.0"})
        if (mizar::test::RunChild({"sh", "-c", std::string("command -v ") + tool + " >/dev/null"}).status !=
            0)
            GTEST_SKIP() << tool << " is not installed";
    std::filesystem::create_directories(VideoScreenOutput());
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string log = VideoScreenOutput() + "/video-screen-run.txt";
    const auto run =
        mizar::test::RunChild({"sh", "-c",
                               "MIZAR_VIDEO_SCREEN=1 xvfb-run -a -s '-screen 0 1400x1000x24' '" + self +
                                   "' --gtest_filter='VideoScreen.*' >'" + log + "' 2>&1"});
    std::ifstream f(log);
    std::stringstream s;
    s << f.rdbuf();
    EXPECT_EQ(run.status, 0) << s.str();
}

TEST(VideoScreen, AMoviePlaysWithTheSongAndStopsWithIt) {
    if (!std::getenv("MIZAR_VIDEO_SCREEN")) GTEST_SKIP() << "runs only under the virtual X server";
    mizar::test::TempDir dir, home, runtime;
    std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    const std::string movie = dir.file("clip.avi");
    ASSERT_EQ(mizar::test::RunChild({"gst-launch-1.0", "-q", "videotestsrc", "num-buffers=250", "!",
                                     "video/x-raw,width=320,height=240,framerate=25/1", "!", "jpegenc", "!",
                                     "avimux", "!", "filesink", "location=" + movie})
                  .status,
              0);
    const std::string program = mizar::test::TestBinaryDir() + "/stage/mizar-obsidian";
    pid_t pid = fork();
    if (pid == 0) {
        setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
        setenv("MIZAR_HOME", home.path().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("MIZAR_AUDIO_DEVICE", "Null", 1);
        setenv("MIZAR_ALERT_ANSWERS", "1,1,1,1", 1);
        // A safety net for a test that loses the program, far beyond the test on a crowded machine.
        setenv("MIZAR_QUIT_AFTER_MS", "600000", 1);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_TRUE(mizar::test::WaitProgramRunning(runtime.path()));
    ASSERT_FALSE(VideoWidest("^Mizar Obsidian$", 100).empty());
    // The frame is built anew once the start-up display (a window of the same name) has gone: it
    // is taken once it has been the only window of the name, frame-sized, for a second.
    std::string frame;
    for (int i = 0, alone = 0; i < 600 && alone < 10; ++i) {
        const std::vector<std::string> ids = mizar::test::VisibleWindows("^Mizar Obsidian$");
        const bool settled = ids.size() == 1 && mizar::test::WindowGeometry(ids[0]).w >= 500;
        alone = settled && ids[0] == frame ? alone + 1 : 0;
        frame = settled ? ids[0] : std::string();
        mizar::platform::SleepMilliseconds(100);
    }
    ASSERT_FALSE(frame.empty()) << "the frame alone";
    const VideoGeometry f = mizar::test::WindowGeometry(frame);
    // Windows (the fifth menu of the bar), then "Video Player..." below "Open Marker Text...".
    const std::vector<std::string> before = mizar::test::VisibleWindows("");
    mizar::test::Click(f.x + 353, f.y + 8);
    // Each wait ends on what it waits for; its bound only ends a failure on a crowded machine.
    constexpr int kPatience = 60000;
    // The menu's geometry, once it reads the same twice: a menu just mapped may still be placed.
    VideoGeometry menu, seen;
    mizar::test::WaitUntil(kPatience, 100, [&] {
        seen = menu;
        for (const std::string& id : mizar::test::VisibleWindows(""))
            if (std::find(before.begin(), before.end(), id) == before.end())
                menu = mizar::test::WindowGeometry(id);
        return menu.w >= 100 && menu.x == seen.x && menu.y == seen.y && menu.w == seen.w && menu.h == seen.h;
    });
    ASSERT_GE(menu.w, 100) << "the Windows menu; the frame at " << f.x << "," << f.y << " " << f.w << "x"
                           << f.h;
    mizar::test::Click(menu.x + 70, menu.y + 298);
    std::string dialog;
    mizar::test::WaitUntil(kPatience, 100, [&] {
        const auto ids = mizar::test::VisibleWindows("^Open Movie$");
        if (!ids.empty()) dialog = ids.front();
        return !dialog.empty();
    });
    ASSERT_FALSE(dialog.empty()) << "the movie dialog";
    mizar::test::RunChild({"xdotool", "windowfocus", dialog});
    mizar::platform::SleepMilliseconds(300);
    mizar::test::RunChild({"xdotool", "type", "--delay", "10", movie});
    mizar::test::RunChild({"xdotool", "key", "Return"});
    VideoPicture p;
    int bar_x = 0, bar_y = 0;
    const bool shown = mizar::test::WaitUntil(
        kPatience, 100, [&] { return VideoShoot(frame, &p) && FindYellowBar(p, &bar_x, &bar_y); });
    ASSERT_TRUE(shown) << "the movie's first picture in its window";
    mizar::test::RunChild({"sh", "-c",
                           "xwd -silent -id " + frame + " | xwdtopnm 2>/dev/null | pnmtopng > '" +
                               VideoScreenOutput() + "/video-screen.png'"});
    const std::vector<uint8_t> still = NoiseOf(p, bar_x, bar_y);
    mizar::platform::SleepMilliseconds(400);
    ASSERT_TRUE(VideoShoot(frame, &p));
    EXPECT_EQ(NoiseOf(p, bar_x, bar_y), still) << "the song stands: so does the movie";
    mizar::test::RunChild({"xdotool", "windowfocus", frame});
    mizar::test::RunChild({"xdotool", "key", "space"});
    // The movie runs once a picture differs from the one before it, and stands once two pictures
    // 400 ms apart are the same.
    std::vector<uint8_t> last = still;
    const bool runs = mizar::test::WaitUntil(kPatience, 200, [&] {
        if (!VideoShoot(frame, &p)) return false;
        std::vector<uint8_t> now = NoiseOf(p, bar_x, bar_y);
        const bool moved = now != last;
        last = std::move(now);
        return moved;
    });
    EXPECT_TRUE(runs) << "the song plays: the movie runs";
    mizar::test::RunChild({"xdotool", "key", "space"});
    const bool stands = mizar::test::WaitUntil(kPatience, 400, [&] {
        if (!VideoShoot(frame, &p)) return false;
        std::vector<uint8_t> now = NoiseOf(p, bar_x, bar_y);
        const bool same = now == last;
        last = std::move(now);
        return same;
    });
    EXPECT_TRUE(stands) << "stopped again";
    kill(pid, SIGTERM);
    EXPECT_EQ(mizar::test::WaitProgramExit(pid, 20000), 0) << "a clean end with the movie open";
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

} // namespace
