// The audio file selector as the program shows it, with its collection, recent folders and
// preview buttons: drives the real dialog offscreen, and takes its picture under a virtual X
// server (the parent test runs this executable again under xvfb-run with only that test).
#include "app/file_selector_dialog.h"
#include "app/platform/recent_folders.h"
#include "platform/gui/file_selector.h"
#include "shell_fixture.h"
#include "testsupport/gui_screen.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace mizar;
using namespace mizar::app;

namespace {

// The parent test and the child process it starts both build paths from this, so they must get the
// same folder for the parent to find the picture.
std::string OutputFolder() {
    return test::TestBinaryDir() + "/test-output";
}

std::vector<AudioFileType> AudioTypes() {
    return {{kAudioTypeWave, "Wave", {".wav"}}, {kAudioTypeAiff, "AIFF", {".aif", ".aiff"}}};
}

class FileSelectorWindow : public ShellTest {
protected:
    test::TempDir dir;
    void SetUp() override {
        ShellTest::SetUp();
        InstallFileSelectorDialog();
        // The contents are filler, not audio data; the tests rely on the names and extensions
        // alone.
        for (const char* n :
             {"Bass DI.wav", "Drums L.wav", "Drums R.wav", "Guitar.aif", "Vocal Take 3.wav", "notes.txt"})
            std::ofstream(dir.file(n)) << std::string(4096, 'x');
        std::filesystem::create_directory(dir.file("Bounces"));
        // The order matters: the folder recorded last comes first in the list, so this long path
        // is expected at index 1 and folder() at index 0.
        RecordRecentFolder("Audio", "/media/" + std::string(50, 's') + "/Session/");
        RecordRecentFolder("Audio", folder());
    }
    void TearDown() override {
        SetSelectorDialogRunner(nullptr);
        FileSelectorFreeState();
        ShellTest::TearDown();
    }
    // Ends the path in exactly one slash: "/tmp/a" and "/tmp/a/" both give "/tmp/a/". The path
    // must not be empty, since back() is read.
    std::string folder() const { return dir.path() + (dir.path().back() == '/' ? "" : "/"); }
};

} // namespace

// The real dialog under the selector logic: Add All fills the collection with the audio files
// (the text file is not offered), the recent folder list shows the current folder selected and
// the long one without its first component; Done hands over the collection.
TEST_F(FileSelectorWindow, AddAllCollectsTheFolderAndDoneHandsItOver) {
    std::vector<std::string> collection, recent;
    // Starts at a value other than the expected 0, so the check fails if the callback never runs.
    int recent_selected = -2;
    // Set before FileSelectorRun, which returns only once the dialog is finished; the lists are
    // read before Done, while the dialog is still up.
    gui::WhenFileSelectorShows([&] {
        gui::SelectorClick(gui::selector::kAddAll);
        collection = gui::SelectorItems(gui::selector::kCollection);
        recent = gui::SelectorItems(gui::selector::kRecentFolders);
        recent_selected = gui::SelectorComboSelection(gui::selector::kRecentFolders);
        gui::SelectorClick(gui::selector::kDone);
    });
    FileSelectorRequest request{"Select Audio Files", folder(), AudioTypes(), 0, false};
    ASSERT_EQ(FileSelectorRun(request, kSelectorAudio | kSelectorCollect, {}), 0);
    EXPECT_EQ(collection, (std::vector<std::string>{"Bass DI.wav", "Drums L.wav", "Drums R.wav", "Guitar.aif",
                                                    "Vocal Take 3.wav"}));
    // Stops the test here on a wrong size, because recent[1] is read next.
    ASSERT_EQ(recent.size(), 2u);
    EXPECT_EQ(recent[1], mizar::test::Cat({std::string(50, 's'), "/Session/"}));
    EXPECT_EQ(recent_selected, 0);
    EXPECT_EQ(FileSelectorSelectionCount(), 5);
}

TEST(FileSelectorScreenshot, TakenUnderXvfb) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    std::filesystem::create_directories(OutputFolder());
    const std::string png = OutputFolder() + "/audio-file-selector.png";
    // A picture left by an earlier run would satisfy the checks below even if the child made none.
    std::filesystem::remove(png);
    // Resolved here because inside the shell command /proc/self would mean another process.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // Unsetting QT_QPA_PLATFORM lets Qt use the virtual X display instead of an inherited
    // offscreen setting. The filter names one test exactly, so the child does not start this one
    // again.
    const std::string command =
        "env -u QT_QPA_PLATFORM MIZAR_TAKE_SCREENSHOT=1 xvfb-run -a -s '-screen 0 1280x900x24' '" + self +
        "' --gtest_filter=FileSelectorWindow.Picture >" + OutputFolder() + "/selector-run.txt 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    // Exit status 0 is not enough, as a skipped test also gives it.
    ASSERT_TRUE(std::filesystem::exists(png));
    EXPECT_GT(std::filesystem::file_size(png), 10000u) << "a picture with the dialog in it";
}

TEST_F(FileSelectorWindow, Picture) {
    // Only the variable's presence counts, so even an empty value lets the test run.
    if (!std::getenv("MIZAR_TAKE_SCREENSHOT")) GTEST_SKIP() << "runs only under the virtual X server";
    bool grabbed = false;
    gui::WhenFileSelectorShows([&] {
        gui::SelectorSelectFiles({"Drums L.wav", "Drums R.wav"});
        gui::SelectorClick(gui::selector::kOk);
        // Selected but not added with kOk, so the collection stays at the two Drums files and the
        // final count is 2, not 3.
        gui::SelectorSelectFiles({"Vocal Take 3.wav"});
        test::SettleScreen();
        grabbed = gui::GrabScreenToPng(OutputFolder() + "/audio-file-selector.png");
        gui::SelectorClick(gui::selector::kDone);
    });
    FileSelectorRequest request{"Select Audio Files", folder(), AudioTypes(), 0, false};
    ASSERT_EQ(FileSelectorRun(request, kSelectorAudio | kSelectorCollect, {}), 0);
    EXPECT_TRUE(grabbed);
    EXPECT_EQ(FileSelectorSelectionCount(), 2);
}

#include "app/file_list_popup.h"
#include "platform/gui/menu.h"
#include "testsupport/testsupport.h"

TEST_F(FileSelectorWindow, FileListPopupHandsTheChosenNodeToTheCallback) {
    auto root = FileListScanFolder(folder(), "Audio", ".wav", nullptr, 1);
    FileListNode* got = nullptr;
    // Chosen in advance, since the menu call returns only after a choice. Counting from 0, Bass
    // DI.wav, Drums L.wav, Drums R.wav makes +2 the third file.
    gui::ChoosePopupCommandForTest(kFileListFirstCommand + 2);
    FileListNode* answer = FileListPopupMenu(
        root.get(), 10, 10, [&](FileListNode* n) { got = n; }, nullptr, nullptr);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got, answer);
    EXPECT_EQ(got->title, "Drums R.wav");
    // Command 0 stands for a menu closed without a choice, which gives a null node.
    gui::ChoosePopupCommandForTest(0);
    EXPECT_EQ(FileListPopupMenu(root.get(), 10, 10, nullptr, nullptr, nullptr), nullptr);
}
