// A picture of the frame with two songs and an open menu, taken under a virtual X server: the
// parent test runs this executable again under xvfb-run with only the picture test selected.
#include "app/documents.h"
#include "app/menus.h"
#include "app/window_record.h"
#include "platform/gui/menu.h"
#include "platform/gui/window.h"
#include "shell_fixture.h"

#include <cstdlib>
#include <filesystem>

using namespace mizar;
using namespace mizar::app;

namespace {

// The asker takes no state of its own, so the test puts the next file name in this string before
// each save.
std::string& answer() {
    static std::string s;
    return s;
}
std::string Answer(bool, const std::string&, const std::string&) {
    return answer();
}

std::string OutputFolder() {
    return test::TestBinaryDir() + "/test-output";
}

} // namespace

TEST(FrameScreenshot, TakenUnderXvfb) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    std::filesystem::create_directories(OutputFolder());
    std::string png = OutputFolder() + "/frame-two-songs-menu.png";
    std::filesystem::remove(png);
    std::string command =
        "env -u QT_QPA_PLATFORM MIZAR_TAKE_SCREENSHOT=1 xvfb-run -a -s '-screen 0 1280x900x24' "
        "/proc/" +
        std::to_string(getpid()) +
        "/exe --gtest_filter=FrameScreenshotRun.* "
        ">/dev/null 2>&1";
    // The child resolves its own path before xvfb-run forks; copy it first.
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // Dropping QT_QPA_PLATFORM lets the child draw on the virtual display, and
    // MIZAR_TAKE_SCREENSHOT lets the picture test run instead of skipping. The quotes keep a path
    // with spaces in one piece.
    command = "env -u QT_QPA_PLATFORM MIZAR_TAKE_SCREENSHOT=1 xvfb-run -a -s '-screen 0 1280x900x24' '" +
              self + "' --gtest_filter=FrameScreenshotRun.* >" + OutputFolder() + "/screenshot-run.txt 2>&1";
    // A child whose test was skipped also ends with 0, so the checks on the picture are what prove
    // that it was taken.
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(std::filesystem::exists(png));
    EXPECT_GT(std::filesystem::file_size(png), 10000u) << "a picture with windows in it";
}

// The suite has its own name so that the child's filter `FrameScreenshotRun.*` does not match the
// parent test, which would start yet another child.
class FrameScreenshotRun : public ShellTest {};

TEST_F(FrameScreenshotRun, TwoSongsAndTheFileMenu) {
    if (!std::getenv("MIZAR_TAKE_SCREENSHOT")) GTEST_SKIP() << "runs only under the virtual X server";
    InstallSongDocuments();
    RegisterWindowClasses();
    CreateMainWindow();
    gui::HWND frame = Shell().frameWindow;
    ASSERT_NE(frame, nullptr);
    gui::MoveWindow(frame, 20, 20, 1100, 760, true);
    gui::ShowWindow(frame, gui::SW_SHOW);
    gui::SetForegroundWindow(frame);
    test::TempDir dir;
    SetFileNameAsker(Answer);
    for (const char* name : {"Demo Song.MZG", "Second Take.MZG"}) {
        DocumentRecord* d = nullptr;
        ASSERT_EQ(NewDocumentFromAutoload(false, &d), 0);
        answer() = dir.file(name);
        ASSERT_EQ(SaveDocument(d, kSaveAs), 0);
    }
    MarkDocumentChanged(CurrentDocument(), true);
    // Twenty rounds of 20 ms, about 0.4 seconds, let the windows get laid out and painted before
    // the menu opens.
    for (int i = 0; i < 20; ++i) {
        gui::ProcessPendingEvents();
        usleep(20000);
    }
    ASSERT_TRUE(gui::OpenMenuBarItemForTest(frame, kMenuFile));
    // The menu needs the same time to appear on the screen before the picture is taken.
    for (int i = 0; i < 20; ++i) {
        gui::ProcessPendingEvents();
        usleep(20000);
    }
    EXPECT_TRUE(gui::GrabScreenToPng(OutputFolder() + "/frame-two-songs-menu.png"));
    gui::CloseMenusForTest();
    // The asker stays set beyond this test unless it is taken back here.
    SetFileNameAsker(nullptr);
    AlertTestAnswers({1});
}
