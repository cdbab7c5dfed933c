// The Help menu's generated help file items, the export in the 4.8 song format and the
// screenset items, through the menu bar the program builds.
#include "app/documents.h"
#include "app/frame_window.h"
#include "app/help_menu.h"
#include "app/menus.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "platform/gui/help_window.h"
#include "platform/gui/menu.h"
#include "platform/gui/window.h"
#include "shell_fixture.h"
#include "song/model_state.h"
#include "viewengine/screensets.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace mizar;
using namespace mizar::app;
namespace fs = std::filesystem;

namespace {

// Holds the reply to the next file name question; an empty string counts as a cancelled one.
std::string& next_name() {
    static std::string name;
    return name;
}
std::string AnswerName(bool, const std::string&, const std::string&) {
    return next_name();
}

class ShellMenuHandlers : public ShellTest {
protected:
    // The help list is emptied and the song documents installed before the main window is created,
    // since its creation builds the menu bar that the tests work on.
    void SetUp() override {
        ShellTest::SetUp();
        SetFileNameAsker(AnswerName);
        HelpFileList() = {};
        InstallSongDocuments();
        RegisterWindowClasses();
        CreateMainWindow();
        ASSERT_NE(MenuBar(), nullptr);
        gui::ShowWindow(Shell().frameWindow, gui::SW_SHOW);
        gui::ProcessPendingEvents();
    }
    void TearDown() override {
        gui::HelpViewClose();
        HelpFileList() = {};
        // The lock is global and is not left to the base class, so a test that fails while locked
        // does not carry it into the next one.
        view::Screensets().locked = false;
        AlertTestReset();
        ShellTest::TearDown();
        SetFileNameAsker(nullptr);
    }
    // Uses EXPECT because the fatal ASSERT macros cannot be used in a function that returns a
    // value.
    DocumentRecord* NewSong() {
        DocumentRecord* d = nullptr;
        EXPECT_EQ(NewDocumentFromAutoload(false, &d), 0);
        return d;
    }
    // Finds a command by its visible title, so the tests do not depend on fixed numbers; 0 means
    // that no item has the title.
    static uint32_t CommandOf(const char* title) {
        const uint32_t c = MenuCommandOfTitle(title);
        EXPECT_NE(c, 0u) << title;
        return c;
    }
    // The command has been carried out when this returns, so results can be checked right away.
    static void Send(uint32_t command) { gui::SendMessage(Shell().frameWindow, gui::WM_COMMAND, command, 0); }
    static bool Grayed(uint32_t command) {
        // The grey marks are worked out only on an update, so reading the menu without this call
        // could give an older state.
        UpdateMenuStates(nullptr, -1);
        return gui::GetMenuState(MenuBar(), command, gui::MF_BYCOMMAND) & gui::MF_GRAYED;
    }
    test::TempDir dir_;
};

TEST_F(ShellMenuHandlers, HelpFilesStandAboveSearchHelpAndTheChosenOneOpens) {
    for (const char* name : {"Alpha English.html", "Beta English.html", "Gamma English.html"})
        std::ofstream(dir_.file(name)) << "x";
    HelpFileList() = {}; // the bar the frame built has looked for help files already
    BuildHelpFileList(dir_.path(), "English");
    ASSERT_EQ(HelpFileList().entries.size(), 3u);
    BuildMenuBar();
    gui::HMENU help = GlobalSubmenu(kMenuHelp);
    ASSERT_NE(help, nullptr);
    std::vector<std::string> shown;
    for (int i = 0; i < gui::GetMenuItemCount(help); ++i)
        shown.push_back(gui::GetMenuString(help, uint32_t(i), gui::MF_BYPOSITION));
    ASSERT_GE(shown.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 4),
              (std::vector<std::string>{"Alpha Help", "Beta Help", "Gamma Help", "&Search Help..."}));
    // The generated items are numbered in order before Search Help; the second opens the second file.
    const uint32_t search = CommandOf("&Search Help...");
    // With three files the ids before Search Help are search - 3 for Alpha, search - 2 for Beta
    // and search - 1 for Gamma. Position 1 is therefore Beta.
    EXPECT_EQ(gui::GetMenuItemID(help, 1), search - 2);
    Send(search - 2);
    EXPECT_TRUE(gui::HelpView().shown);
    EXPECT_EQ(gui::HelpView().page, dir_.file("Beta English.html"));
    gui::HelpViewClose();
    // A file that went away greys its item.
    fs::remove(dir_.file("Gamma English.html"));
    EXPECT_TRUE(Grayed(search - 1));
    EXPECT_FALSE(Grayed(search - 3));
    // Sending the command directly goes past the menu, so the handler itself has to refuse it. The
    // help view was closed above, so `shown` can be true only if this command opened it.
    Send(search - 1);
    EXPECT_FALSE(gui::HelpView().shown) << "a grey item runs nothing";
}

TEST_F(ShellMenuHandlers, WithoutHelpFilesTheMenuStartsWithSearchHelp) {
    HelpFileList() = {};
    // A folder that does not exist has to give an empty list, which leaves Search Help at position
    // 0.
    BuildHelpFileList(dir_.file("none/"), "English");
    BuildMenuBar();
    EXPECT_EQ(gui::GetMenuString(GlobalSubmenu(kMenuHelp), 0, gui::MF_BYPOSITION), "&Search Help...");
}

TEST_F(ShellMenuHandlers, ExportIn48FormatKeepsTheChangedMark) {
    const uint32_t export48 = CommandOf("Export Song as Mizar 4.8 Song...");
    EXPECT_TRUE(Grayed(export48)) << "no document";
    DocumentRecord* d = NewSong();
    next_name() = dir_.file("Saved.MZG");
    ASSERT_EQ(SaveDocument(d, kSaveAs), 0);
    EXPECT_FALSE(Grayed(export48));
    // The unchanged round comes first, because the song stays marked as changed from the second
    // round on.
    for (bool changed : {false, true}) {
        if (changed) MarkCurrentSongChanged();
        ASSERT_EQ(DocumentSongChanged(d), changed);
        // Each round writes to a name of its own, so the file from the first cannot satisfy the
        // check in the second.
        const std::string path = dir_.file(changed ? "Old1.MZG" : "Old2.MZG");
        next_name() = path;
        // Clears the log so that its last entry can only come from this export.
        AlertTestReset();
        AlertTestAnswers({1});
        Send(export48);
        EXPECT_TRUE(fs::exists(path));
        EXPECT_EQ(DocumentSongChanged(d), changed);
        ASSERT_FALSE(AlertTestLog().empty());
        EXPECT_EQ(AlertTestLog().back().lines.at(0), "The song has been saved as 4.8 Format.");
        EXPECT_FALSE(song::file::FileState().save_as_48) << "set only while the export runs";
    }
    next_name().clear(); // the file name question cancelled: nothing written, the mark stays
    MarkCurrentSongChanged();
    Send(export48);
    EXPECT_TRUE(DocumentSongChanged(d));
}

TEST_F(ShellMenuHandlers, ScreensetPasteWaitsForACopyAndTheLockStoresOnlyWhenLocking) {
    NewSong();
    const uint32_t paste = CommandOf("Paste Screenset"), copy = CommandOf("Copy Screenset");
    const uint32_t lock = CommandOf(" Lock Screenset");
    EXPECT_TRUE(Grayed(paste));
    Send(copy);
    EXPECT_FALSE(Grayed(paste)) << "the clipboard song holds a screenset now";

    const int n = view::CurrentScreenset();
    // Where the stored frame of the current screenset stands (-1: none stored).
    auto frame_left = [n] {
        const uint8_t* r = view::FirstStoredWindowOfType(view::kFrameRecordType);
        // The number is stored as two bytes, low byte first. Only the first frame record is looked
        // at, and one that belongs to another screenset counts as none.
        if (!r || (r[view::stored::kNumber] | r[view::stored::kNumber + 1] << 8) != n) return -1;
        // The cast to 16 bits keeps positions left of the screen negative: the bytes F6 FF make
        // 65526, which becomes -10.
        return int(int16_t(r[view::stored::kLeft] | r[view::stored::kLeft + 1] << 8));
    };
    gui::MoveWindow(Shell().frameWindow, 40, 30, 900, 700, true);
    gui::ProcessPendingEvents();
    ASSERT_FALSE(view::Screensets().locked);
    Send(lock);
    EXPECT_TRUE(view::Screensets().locked);
    UpdateMenuStates(nullptr, -1);
    EXPECT_TRUE(gui::GetMenuState(MenuBar(), lock, gui::MF_BYCOMMAND) & gui::MF_CHECKED);
    const int stored = frame_left();
    EXPECT_NE(stored, -1) << "locking stored the windows first";
    // Moves the frame from 40 to 140, so that storing the windows again on unlocking would change
    // the stored left edge and show up below.
    gui::MoveWindow(Shell().frameWindow, 140, 30, 900, 700, true);
    gui::ProcessPendingEvents();
    Send(lock);
    EXPECT_FALSE(view::Screensets().locked) << "toggled twice: as before";
    EXPECT_EQ(frame_left(), stored) << "unlocking stored no windows";
    EXPECT_EQ(view::CurrentScreenset(), n);
}

} // namespace
