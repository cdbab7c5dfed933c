/*
 * Drives song documents through a running shell: creating, opening, saving, reverting, backing up
 * and closing them, with the menus, windows and recent lists that follow them. The fixture starts
 * the program for each test and replaces the file dialog with a function that returns a prepared
 * name, while alerts take their answers from a prepared list. Menu tests first send the message of
 * an opening menu, because the gray and check marks are read after it, and then send the command
 * to the frame. Import tests build small MIDI files in memory and compare what the song shows
 * before and after a save.
 */
#include "app/documents.h"
#include "app/frame_window.h"
#include "app/main_loop.h"
#include "app/menus.h"
#include "app/platform/error_reports.h"
#include "app/platform/file_selector.h"
#include "app/platform/preference_readers.h"
#include "app/platform/preferences_block.h"
#include "app/platform/recent_folders.h"
#include "app/song_rate_codes.h"
#include "app/window_record.h"
#include "audio/engine/audio_rates.h"
#include "audio/engine/driver_slots.h"
#include "audio/mixer/standard_objects.h"
#include "editors/reclock_window.h"
#include "editors/tempo_interpreter_window.h"
#include "editors/track_list.h"
#include "environment/env_objects.h"
#include "midifunctions/multi_instrument.h"
#include "midifunctions/reclock.h"
#include "midifunctions/tempo_interpreter.h"
#include "platform/core/byteorder.h"
#include "platform/gui/menu.h"
#include "platform/gui/paint.h"
#include "platform/gui/window.h"
#include "platform/store/registry.h"
#include "shell_fixture.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/file/services.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/default_setup.h"
#include "viewengine/editor_windows.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/resource.h>
#include <vector>

using namespace mizar;
using namespace mizar::app;
namespace fs = std::filesystem;

namespace {

// The answer the next file question gets. It has to be set before the save or open that asks, and
// an empty string counts as cancelling the question.
std::string& next_file_name() {
    static std::string name;
    return name;
}
// Where the last Open question started.
std::string& open_started_in() {
    static std::string folder;
    return folder;
}
// Stands in for the file dialog. Open and Save questions both get the prepared name; an Open
// question also leaves its suggested folder behind, so a test can check where the dialog would
// have started.
std::string AnswerWithNextName(bool save, const std::string&, const std::string& suggested) {
    if (!save) open_started_in() = suggested;
    return next_file_name();
}

// Reads in binary so that comparisons are byte for byte. A file that cannot be opened gives an
// empty string, which is why some callers first check that the result is not empty.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Looks a command up by its complete title, including leading blanks, key hint and help text. The
// number 0 means not found; the failure then names the title and the test goes on.
uint32_t Command(const char* title) {
    uint32_t c = MenuCommandOfTitle(title);
    EXPECT_NE(c, 0u) << title;
    return c;
}

void SendCommand(uint32_t command) {
    gui::SendMessage(Shell().frameWindow, gui::WM_COMMAND, command, 0);
}

// Reads the marks as they stand in the bar. Callers send OpenMenu first, so the marks match the
// state of the documents at that moment.
bool Enabled(uint32_t command) {
    return !(gui::GetMenuState(MenuBar(), command, gui::MF_BYCOMMAND) & gui::MF_GRAYED);
}
bool Checked(uint32_t command) {
    return gui::GetMenuState(MenuBar(), command, gui::MF_BYCOMMAND) & gui::MF_CHECKED;
}

// Opening a bar menu as the user does: the frame hears WM_INITMENUPOPUP first, with the menu's
// place in the bar (an active window's own menus shift the global ones to the right).
void OpenMenu(int position) {
    gui::HMENU menu = GlobalSubmenu(position);
    int at = position;
    // Compares handles to find where the menu stands now. If the bar does not hold the menu, the
    // position passed in is used.
    for (int i = 0; i < gui::GetMenuItemCount(MenuBar()); ++i)
        if (gui::GetSubMenu(MenuBar(), i) == menu) at = i;
    gui::SendMessage(Shell().frameWindow, gui::WM_INITMENUPOPUP, reinterpret_cast<gui::WPARAM>(menu), at);
}

} // namespace

class Documents : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        SetFileNameAsker(AnswerWithNextName);
        // With three copies kept, the fourth save of a changed song has to reuse a slot, which the
        // backup test relies on.
        SetBackupCount(3);
        StartProgram();
    }
    void TearDown() override {
        AlertTestReset();
        ShellTest::TearDown();
        SetFileNameAsker(nullptr);
    }
    // Kept apart from SetUp so that a test can start the program a second time after clearing the
    // shell state, as a restart would.
    void StartProgram() {
        InstallSongDocuments();
        RegisterWindowClasses();
        CreateMainWindow();
        ASSERT_NE(Shell().frameWindow, nullptr);
        ASSERT_NE(MenuBar(), nullptr);
        gui::ShowWindow(Shell().frameWindow, gui::SW_SHOW);
        gui::SetForegroundWindow(Shell().frameWindow);
        gui::ProcessPendingEvents();
    }
    // A new empty song saved under `name` in the temporary folder; answers its path.
    std::string SavedSong(const std::string& name) {
        DocumentRecord* d = nullptr;
        EXPECT_EQ(NewDocumentFromAutoload(false, &d), 0);
        // Set before the save, because the question is answered with whatever the variable holds.
        // The document stays open and current afterwards, so tests that need an empty program
        // close everything first.
        next_file_name() = dir_.file(name);
        EXPECT_EQ(SaveDocument(d, kSaveAs), 0);
        EXPECT_EQ(d->name, name);
        return dir_.file(name);
    }
    test::TempDir dir_;
};

TEST_F(Documents, CommandNumbersArePositionsInTheLists) {
    // Numbers follow from the place in the lists, so an entry added to one list moves those behind
    // it: Quit at 2020 ends the File list and Undo goes on at 2021.
    EXPECT_EQ(Command("&New|^N"), 2000u);
    EXPECT_EQ(Command("&Open...|^O"), 2001u);
    EXPECT_EQ(Command("&Close"), 2003u) << "the separator before Close takes a number";
    EXPECT_EQ(Command("&Save|^S"), 2004u);
    EXPECT_EQ(Command("&Quit|^Q"), 2020u) << "Quit is the File list's last number";
    EXPECT_EQ(Command(" Undo|^Z|Undoes the last action"), 2021u) << "the Edit list counts on";
    // What the bar shows: no leading blanks, the key hint behind a tab, the product name.
    EXPECT_EQ(gui::GetMenuString(MenuBar(), 2004, gui::MF_BYCOMMAND), "&Save\tCtrl+S");
    EXPECT_EQ(gui::GetMenuString(MenuBar(), 2021, gui::MF_BYCOMMAND), "Undo\tCtrl+Z");
    // The "^0" in a title is a placeholder that the shown text replaces.
    MenuItem* about = FindMenuItemByTitle(nullptr, "&About ^0...");
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(MenuItemText(*about), "&About Mizar Obsidian...");
    // A title has up to three parts divided by bars: text, key and help. Here "(&F)" is dropped
    // from the text, the blank before it stays, and "^F" turns into "Ctrl+F" behind a tab.
    MenuItem localized{kMenuCommand, nullptr, nullptr, "Datei (&F)|^F|Hilfe", 0};
    EXPECT_EQ(MenuItemText(localized), "Datei \tCtrl+F");
    EXPECT_EQ(MenuItemHelp(localized), "Hilfe");
    // The help text reaches the status bar when the item is hovered.
    gui::SendMessage(Shell().frameWindow, gui::WM_MENUSELECT, 2021, 0);
    EXPECT_EQ(GetStatusBarText(), "Undoes the last action");
}

TEST_F(Documents, TwoSongsSwitchSaveRevertAndCloseThroughTheMenus) {
    std::string first = SavedSong("First.MZG");
    std::string second = SavedSong("Second.MZG");
    // Closing both songs makes the opens below read the files instead of finding the songs already
    // there.
    ASSERT_EQ(CloseAllDocuments(kSaveBeforeQuit), 0);
    ASSERT_EQ(DocumentCount(), 0);

    OpenMenu(kMenuWindows);
    EXPECT_FALSE(Enabled(Command("Open &Arrange|^1"))) << "no song open: window-opening items are gray";
    EXPECT_FALSE(Enabled(Command("&Close")));

    DocumentRecord* a = nullptr;
    DocumentRecord* b = nullptr;
    ASSERT_EQ(OpenDocumentPath(first, &a), 0);
    ASSERT_EQ(OpenDocumentPath(second, &b), 0);
    ASSERT_EQ(DocumentCount(), 2);
    ASSERT_EQ(WindowRecordCount(), 2);
    EXPECT_EQ(CurrentDocument(), b);
    EXPECT_EQ(song::CurrentSong(), b->song);

    // Activating the first song's window makes it the current document and song.
    for (int i = 0; i < 2; ++i) {
        // Steps to the next child window. The first step need not land on the first song, so with
        // two windows up to two steps are tried.
        gui::SendMessage(Shell().mdiClient, gui::WM_MDINEXT, 0, 0);
        gui::ProcessPendingEvents();
        if (CurrentDocument() == a) break;
    }
    WindowRecord* wa = ActiveWindowRecord();
    ASSERT_NE(wa, nullptr);
    EXPECT_EQ(wa->document, a);
    EXPECT_EQ(CurrentDocument(), a);
    EXPECT_EQ(song::CurrentSong(), a->song);

    // The Windows menu lists both songs and checks the current one.
    OpenMenu(kMenuWindows);
    EXPECT_TRUE(Enabled(Command("Open &Arrange|^1")));
    // The document stores the command number of its own entry in the Windows menu; the same number
    // serves to read the entry, test its check mark and choose it.
    EXPECT_EQ(gui::GetMenuString(MenuBar(), a->windowMenuId, gui::MF_BYCOMMAND), "First.MZG");
    EXPECT_TRUE(Checked(a->windowMenuId));
    EXPECT_FALSE(Checked(b->windowMenuId));
    // Choosing the other song's entry brings its window to the front.
    SendCommand(b->windowMenuId);
    gui::ProcessPendingEvents();
    EXPECT_EQ(CurrentDocument(), b);
    ASSERT_NE(ActiveWindowRecord(), nullptr);
    EXPECT_EQ(ActiveWindowRecord()->document, b);
    SendCommand(a->windowMenuId);
    gui::ProcessPendingEvents();
    EXPECT_EQ(CurrentDocument(), a);

    // An unchanged song has nothing to save or revert.
    OpenMenu(kMenuFile);
    EXPECT_FALSE(Enabled(Command("&Save|^S")));
    EXPECT_FALSE(Enabled(Command("&Revert to Saved")));
    EXPECT_TRUE(Enabled(Command("Save &As...|^M")));
    // The File menu is opened again after this, since its marks are worked out when the menu opens
    // and not when the document changes.
    MarkDocumentChanged(a, true);
    OpenMenu(kMenuFile);
    EXPECT_TRUE(Enabled(Command("&Save|^S")));
    EXPECT_TRUE(Enabled(Command("&Revert to Saved")));

    // Save writes the file and keeps a numbered copy of the old one.
    fs::remove(first);
    std::ofstream(first) << "old";
    SendCommand(Command("&Save|^S"));
    EXPECT_FALSE(a->changed);
    EXPECT_NE(ReadAll(first), "old");
    EXPECT_EQ(ReadAll(BackupFolder(a) + "First.00.MZG"), "old");

    // Revert asks first; Cancel keeps the changes, Revert reads the file again.
    MarkDocumentChanged(a, true);
    // Answers are button numbers, and their meaning depends on the alert. Here 1 is Cancel and 2
    // is Revert; in the close question further down 2 is Cancel and 3 is Save.
    AlertTestAnswers({1});
    SendCommand(Command("&Revert to Saved"));
    EXPECT_TRUE(a->changed);
    AlertTestAnswers({2});
    SendCommand(Command("&Revert to Saved"));
    EXPECT_FALSE(a->changed);
    EXPECT_EQ(song::CurrentSong(), a->song);

    // Close with unsaved changes asks; Cancel keeps the song, Save saves and closes it.
    MarkDocumentChanged(a, true);
    AlertTestAnswers({2});
    SendCommand(Command("&Close"));
    EXPECT_EQ(DocumentCount(), 2);
    AlertTestAnswers({3});
    SendCommand(Command("&Close"));
    // The saved song takes its only window with it, and the other song becomes current.
    EXPECT_EQ(DocumentCount(), 1);
    EXPECT_EQ(CurrentDocument(), b);
    EXPECT_EQ(WindowRecordCount(), 1);
    const auto& log = AlertTestLog();
    ASSERT_FALSE(log.empty());
}

TEST_F(Documents, QuitStopsAtCancelAndClosesEverythingOtherwise) {
    SavedSong("One.MZG");
    SavedSong("Two.MZG");
    // Only one of the two songs is changed, so one prepared answer is enough for each attempt to
    // quit.
    MarkDocumentChanged(FirstDocument(), true);
    AlertTestAnswers({2}); // Cancel at the first question
    // The result 1 reports the cancel, and both documents are still open, including the unchanged
    // one.
    EXPECT_EQ(CloseAllDocuments(kSaveBeforeQuit), 1);
    EXPECT_EQ(DocumentCount(), 2);
    AlertTestAnswers({1}); // Don't save
    EXPECT_EQ(CloseAllDocuments(kSaveBeforeQuit), 0);
    EXPECT_EQ(DocumentCount(), 0);
    EXPECT_EQ(WindowRecordCount(), 0);
}

TEST_F(Documents, SaveAsRenamesTheDocumentAndSaveACopyKeepsIt) {
    std::string path = SavedSong("Song.MZG");
    DocumentRecord* d = CurrentDocument();
    MarkDocumentChanged(d, true);
    // Given without an extension on purpose, to see the song extension added.
    next_file_name() = dir_.file("Copy");
    EXPECT_EQ(SaveDocument(d, kSaveACopy), 0);
    EXPECT_TRUE(fs::exists(dir_.file("Copy.MZG"))) << "the name gets the song extension";
    EXPECT_EQ(d->name, "Song.MZG");
    EXPECT_TRUE(d->changed) << "a copy leaves the document as it was";

    // Unlike the copy above, this save moves the document itself to the new name, and its window
    // must follow.
    next_file_name() = dir_.file("Renamed.MZG");
    EXPECT_EQ(SaveDocument(d, kSaveAs), 0);
    EXPECT_EQ(d->name, "Renamed.MZG");
    gui::ProcessPendingEvents();
    gui::HWND w = gui::MdiGetActive(Shell().mdiClient);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(WindowRecordOfHwnd(w)->document, d);
    // An editor window keeps the title it has when the song is opened again under the new name.
    const uint8_t* content = static_cast<const uint8_t*>(WindowRecordOfHwnd(w)->content);
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(gui::GetWindowText(w), mizar::view::WindowTitleOfContent(content));

    // An empty answer must come back as its own error code, so that callers can tell a cancelled
    // question from a finished save.
    next_file_name().clear(); // the name question cancelled
    EXPECT_EQ(SaveDocument(d, kSaveAs), kErrCancelled);
    (void)path;
}

TEST_F(Documents, AFailedWriteLeavesTheOldFileWhole) {
    std::string path = SavedSong("Keep.MZG");
    DocumentRecord* d = CurrentDocument();
    std::string before = ReadAll(path);
    ASSERT_FALSE(before.empty());
    // Without backups there is no second copy to fall back on, so the old bytes can only survive
    // if the save itself leaves the file alone until the new one is complete.
    SetBackupCount(0);
    MarkDocumentChanged(d, true);
    // Writes beyond 1 KB fail with EFBIG while the limit holds.
    auto* old_handler = std::signal(SIGXFSZ, SIG_IGN);
    // The signal is ignored because its default action would end the process; ignored, the
    // oversized write returns an error that the save can report.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards.
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    AlertTestAnswers({});
    int32_t result = SaveDocument(d, kSaveNormal);
    // The limit holds for the whole process, so it is lifted before the checks, whose own output
    // could otherwise run into it.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_NE(result, 0);
    EXPECT_TRUE(d->changed) << "a failed save is no save";
    EXPECT_EQ(ReadAll(path), before);
    // The failed save must not leave its temporary file behind in the song's folder.
    for (const auto& entry : fs::directory_iterator(dir_.path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

// Revert to Saved puts back the song of the file: an object made since is gone, and the windows
// open again as the song was saved with them (a window opened since goes).
TEST_F(Documents, RevertBringsBackTheSavedSong) {
    SavedSong("Back.MZG");
    DocumentRecord* d = CurrentDocument();
    // Counted before the extra window is opened, so that the revert can be checked to return to
    // this number.
    const int windows = WindowCountOfDocument(d);
    ASSERT_GE(windows, 1);
    d->openWindow(d, 1);
    ASSERT_EQ(WindowCountOfDocument(d), windows + 1);
    // The header holds the folder number as 16 unsigned bits; the cast restores the sign before it
    // is widened.
    const int32_t root = int16_t(song::HeaderU16(song::CurrentSong(), song::hdr::kRootFolder));
    // Walks the root folder's event list up to its end mark and counts the launch events; the
    // comparison adds 1 for a match and 0 otherwise.
    auto launches = [root] {
        int n = 0;
        for (song::Addr e = song::FirstEventOfSequence(root); e && !song::EventListEndsAt(e);
             e = song::NextEvent(e))
            n += song::UnitStatus(e) == song::ev::kStatusLaunch;
        return n;
    };
    const int saved = launches();
    ASSERT_NE(song::CreateLaunch(root, song::ev::kBar1, -1, 1, false), 0u);
    ASSERT_EQ(launches(), saved + 1);
    MarkDocumentChanged(d, true);
    // Answers the question with Revert.
    AlertTestAnswers({2});
    ASSERT_EQ(RevertDocument(d), 0);
    EXPECT_FALSE(d->changed);
    // Has to hold before the next count, because the lambda reads the current song and not the
    // document's.
    ASSERT_EQ(song::CurrentSong(), d->song);
    EXPECT_EQ(launches(), saved);
    EXPECT_EQ(WindowCountOfDocument(d), windows);
}

TEST_F(Documents, BackupsKeepTheNewestCopies) {
    std::string path = SavedSong("Take.MZG");
    DocumentRecord* d = CurrentDocument();
    auto base = fs::file_time_type::clock::now() - std::chrono::hours(10);
    // The first three saves fill slots 00, 01 and 02, and the copies are dated base plus 0, 1 and
    // 2 hours. A fresh copy carries the present time, ten hours after base, so only it is later
    // than the limit and gets redated. The fourth save finds 00 the oldest and replaces it, which
    // gives 00 the time base plus 3 hours.
    for (int save = 0; save < 4; ++save) {
        MarkDocumentChanged(d, true);
        ASSERT_EQ(SaveDocument(d, kSaveNormal), 0);
        // Copies made in one second carry distinct times only when the test spaces them.
        for (const auto& e : fs::directory_iterator(BackupFolder(d)))
            if (fs::last_write_time(e.path()) > base + std::chrono::hours(save))
                fs::last_write_time(e.path(), base + std::chrono::hours(save));
    }
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(BackupFolder(d)))
        names.push_back(e.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Take.00.MZG", "Take.01.MZG", "Take.02.MZG"}));
    // The fourth copy went into the slot of the oldest, which was deleted first.
    EXPECT_EQ(fs::last_write_time(BackupFolder(d) + "Take.00.MZG"), base + std::chrono::hours(3));
    (void)path;
}

// The Auto Backup preference gives the count: "last 5 song versions" keeps five of seven, off none.
TEST_F(Documents, AutoBackupPreferenceGivesTheVersionsKept) {
    // The stored choice 2 stands for five versions. The setting reaches the documents through
    // SetBackupCount, so that call follows each change of the byte.
    Preferences().bytes[prefbytes::kAutoBackup] = 2;
    SetBackupCount(BackupCountSetting());
    SavedSong("Five.MZG");
    DocumentRecord* d = CurrentDocument();
    auto base = fs::file_time_type::clock::now() - std::chrono::hours(10);
    // Seven saves against a limit of five force two replacements. The copies are spaced an hour
    // apart, so that it is clear which one is oldest.
    for (int save = 0; save < 7; ++save) {
        MarkDocumentChanged(d, true);
        ASSERT_EQ(SaveDocument(d, kSaveNormal), 0);
        for (const auto& e : fs::directory_iterator(BackupFolder(d)))
            if (fs::last_write_time(e.path()) > base + std::chrono::hours(save))
                fs::last_write_time(e.path(), base + std::chrono::hours(save));
    }
    // The error code keeps a missing folder from throwing; the loop then does not run and the
    // count is 0.
    auto count = [&] {
        std::error_code ec;
        int n = 0;
        for (const auto& e : fs::directory_iterator(BackupFolder(d), ec))
            n += e.is_regular_file();
        return n;
    };
    EXPECT_EQ(count(), 5);
    // The byte holds 255, which is -1 as a signed value, and turns the copies off.
    Preferences().bytes[prefbytes::kAutoBackup] = uint8_t(-1);
    SetBackupCount(BackupCountSetting());
    SavedSong("None.MZG");
    MarkDocumentChanged(CurrentDocument(), true);
    ASSERT_EQ(SaveDocument(CurrentDocument(), kSaveNormal), 0);
    EXPECT_FALSE(fs::exists(BackupFolder(CurrentDocument()) + "None.00.MZG"));
}

TEST_F(Documents, RecentFilesSurviveARestartAndOpenFromTheMenu) {
    std::string path = SavedSong("Recent.MZG");
    ASSERT_EQ(CloseAllDocuments(kSaveBeforeQuit), 0);
    // The list has reached the disk, where the restarted program will look for it.
    EXPECT_TRUE(fs::exists(platform::Registry::HivePath(platform::Hive::CurrentUser)));

    // A restart: fresh program state, the same MIZAR_HOME.
    ResetShellState();
    StartProgram();
    // The recent files are the submenu at index 2 of the File menu.
    gui::HMENU recent = gui::GetSubMenu(GlobalSubmenu(kMenuFile), 2);
    ASSERT_NE(recent, nullptr);
    ASSERT_GE(gui::GetMenuItemCount(recent), 1);
    EXPECT_EQ(gui::GetMenuItemID(recent, 0), kFirstRecentFileCommand);
    // An entry is made of its number as the shortcut, the file name and, behind a tab, the folder.
    // The folder tells files of the same name apart.
    EXPECT_EQ(gui::GetMenuString(recent, 0, gui::MF_BYPOSITION), "&1 Recent.MZG\t" + dir_.path());
    SendCommand(kFirstRecentFileCommand);
    ASSERT_EQ(DocumentCount(), 1);
    EXPECT_EQ(DocumentPath(CurrentDocument()), path);
}

TEST_F(Documents, OpenStartsWhereTheLastSongWasSavedOrOpenedAndListsThoseFolders) {
    const std::string kind = SelectorKindWord(kSelectorSong);
    next_file_name().clear();
    AskOpenFileName();
    EXPECT_EQ(open_started_in(), Shell().programFolder) << "before any song, the program's folder";

    // The trailing slash belongs to the expected values: suggestions and the folder list are
    // compared with these strings as they are.
    const std::string saved = dir_.file("saved") + "/", opened = dir_.file("opened") + "/";
    fs::create_directories(saved);
    fs::create_directories(opened);
    DocumentRecord* d = nullptr;
    ASSERT_EQ(NewDocumentFromAutoload(false, &d), 0);
    next_file_name() = saved + "Mine.MZG";
    ASSERT_EQ(SaveDocument(d, kSaveAs), 0);
    next_file_name().clear();
    AskOpenFileName();
    EXPECT_EQ(open_started_in(), saved) << "after Save As";

    // Opened by name (the recent files, the command line): that folder leads from then on.
    fs::copy_file(saved + "Mine.MZG", opened + "Theirs.MZG");
    ASSERT_EQ(OpenDocumentPath(opened + "Theirs.MZG"), 0);
    AskOpenFileName();
    EXPECT_EQ(open_started_in(), opened);
    // The list runs from the newest folder to the oldest, and opening a file puts its folder ahead
    // of the one last saved to.
    EXPECT_EQ(RecentFolders(kind), (std::vector<std::string>{opened, saved}));

    // A folder gone since starts the dialog in the program's folder instead.
    ASSERT_EQ(CloseAllDocuments(kSaveBeforeQuit), 0);
    // Only the folder is removed. It is still the latest in the list, so this checks that its
    // existence is tested when the question is asked.
    fs::remove_all(opened);
    AskOpenFileName();
    EXPECT_EQ(open_started_in(), Shell().programFolder);
}

TEST_F(Documents, TheRecentListReusesTheOldestLetterAndSkipsTheAutoloadSong) {
    // Fills the list completely with s0 to s23. Newest come first, so s0 ends at the last index
    // and s23 stands at index 0.
    for (int i = 0; i < kMaxRecentFiles; ++i)
        AddRecentFile(dir_.file("s" + std::to_string(i) + ".MZG"));
    std::string p;
    ASSERT_TRUE(RecentFilePath(kMaxRecentFiles - 1, &p));
    EXPECT_EQ(p, dir_.file("s0.MZG"));
    AddRecentFile(dir_.file("Autoload.mzg"));
    ASSERT_TRUE(RecentFilePath(0, &p));
    EXPECT_EQ(p, dir_.file("s23.MZG"));
    AddRecentFile(dir_.file("new.MZG"));
    // The stored order is a string with one letter per file, newest first. The letter names the
    // slot that holds the path, so moving a file in the list only rearranges this string.
    auto order =
        platform::Registry::GetString(platform::Hive::CurrentUser, ProgramRegistryKey(), "RecentFileOrder5");
    ASSERT_TRUE(order);
    EXPECT_EQ(order->size(), 24u);
    EXPECT_EQ(order->front(), 'A') << "the oldest entry's letter is reused";
    // The list is full at 24 entries, so index 24 is the first one past its end.
    EXPECT_FALSE(RecentFilePath(24, &p));
    // Re-opening a listed file only moves its letter to the front.
    AddRecentFile(dir_.file("s10.MZG"));
    auto again =
        platform::Registry::GetString(platform::Hive::CurrentUser, ProgramRegistryKey(), "RecentFileOrder5");
    EXPECT_EQ(again->size(), 24u);
    // Slots were given out in the order of adding: s0 got A, s1 got B and s10, the eleventh, got
    // K.
    EXPECT_EQ(again->front(), 'K');
}

TEST_F(Documents, NamesAndExtensions) {
    struct Case {
        const char* name;
        const char* ext;
        const char* with_mzg;
    } cases[] = {
        {"Song.MZG", ".MZG", "Song.MZG"}, {"Song.mzg", ".mzg", "Song.mzg"}, {"Song", "", "Song.MZG"},
        {"Song.MID", ".MID", "Song.MZG"}, {"Take.01", "", "Take.01.MZG"},   {"a.b.WAV", ".WAV", "a.b.MZG"},
    };
    // A purely numeric ending such as ".01" is no extension, so "Take.01" becomes "Take.01.MZG".
    // In "a.b.WAV" only the last part is replaced, which gives "a.b.MZG".
    for (const Case& c : cases) {
        EXPECT_EQ(FileExtensionOf(c.name), c.ext) << c.name;
        EXPECT_EQ(SetFileExtension(c.name, "MZG"), c.with_mzg) << c.name;
    }
    EXPECT_FALSE(IsValidFileName("a/b"));
    EXPECT_FALSE(IsValidFileName("a?"));
    // The character with code 1 is a control character, which a name may not contain.
    EXPECT_FALSE(IsValidFileName(std::string("a\x01", 2)));
    EXPECT_TRUE(IsValidFileName("Song 1.MZG"));
}

TEST_F(Documents, ASavedSongKeepsTheRateItWasMadeAt) {
    InstallSongRateCodes();
    // Twice 44,100 Hz, with a measured rate a little off its nominal value, so that the two stored
    // codes differ and cannot be mistaken for each other.
    audio::AudioDrivers().sample_rate = 88200;
    audio::AudioRates().measured = 44090;
    DocumentRecord* d = nullptr;
    ASSERT_EQ(NewDocumentFromAutoload(false, &d), 0);
    // Presets bits in the flag byte; the save must add its own flag and leave these standing.
    static_cast<song::SongArena*>(d->song)->data()[kSongRateFlags] = 0x41; // bits of others stay
    next_file_name() = dir_.file("Rate.MZG");
    ASSERT_EQ(SaveDocument(d, kSaveAs), 0);
    // The engine goes back to ordinary rates before the song is opened, so the values found below
    // can only have come from the file.
    audio::AudioDrivers().sample_rate = audio::kDefaultSampleRate;
    audio::AudioRates().measured = 44100;

    DocumentRecord* again = nullptr;
    ASSERT_EQ(OpenDocumentPath(dir_.file("Rate.MZG"), &again), 0);
    auto* again_song = static_cast<song::SongArena*>(again->song);
    const uint8_t* h = again_song->data();
    // 88,200 Hz is kept as the code of 44,100 Hz with the half-rate flag.
    EXPECT_EQ(platform::le16(h + kSongEngineRateCode), 59760);
    // Codes are the rate plus 15,660. The nominal one is 44,100 + 15,660 = 59,760 and the measured
    // one 44,090 + 15,660 = 59,750; both fit into 16 bits.
    EXPECT_EQ(platform::le16(h + kSongMeasuredRateCode), uint16_t(44090 + 15660));
    EXPECT_EQ(h[kSongRateFlags], 0x41 | audio::kRateHalf);
    // SongAudioRate takes no argument and reads the current song. It undoes the code, 59,760 -
    // 15,660 = 44,100, and the flag doubles that to 88,200.
    song::SetCurrentSong(again_song);
    EXPECT_EQ(audio::SongAudioRate(), 88200);
    // The hooks are program-wide, so they are emptied for the tests that follow in this process.
    audio::AudioRateHooksOf() = {};
}

TEST_F(Documents, OpeningTheSameNameTwiceCountsTheCopiesUp) {
    std::string path = SavedSong("Tune.MZG");
    DocumentRecord* second = nullptr;
    DocumentRecord* third = nullptr;
    ASSERT_EQ(OpenDocumentPath(path, &second), 0);
    ASSERT_EQ(OpenDocumentPath(path, &third), 0);
    // The first song is still open under its own name. The number takes the place of the last
    // letter, so "Tune" becomes "Tun1" and then "Tun2", and the length stays the same.
    EXPECT_EQ(second->name, "Tun1.MZG");
    EXPECT_EQ(third->name, "Tun2.MZG");
}

TEST_F(Documents, AFileHandedOverByASecondStartOpensAtTheNextIdleTick) {
    std::string path = SavedSong("Handed.MZG");
    ASSERT_EQ(CloseAllDocuments(kSaveBeforeQuit), 0);
    // The request only waits in the list; the idle task takes it out and opens the song.
    PendingOpenRequests().push_back(path);
    IdleTask();
    EXPECT_TRUE(PendingOpenRequests().empty());
    ASSERT_EQ(DocumentCount(), 1);
    EXPECT_EQ(CurrentDocument()->name, "Handed.MZG");
}

TEST_F(Documents, AMissingFileIsReportedAndOpensNothing) {
    AlertTestAnswers({});
    EXPECT_NE(OpenDocumentPath(dir_.file("missing.MZG")), 0);
    EXPECT_EQ(DocumentCount(), 0);
    // The failure must reach the user as an alert and not only the caller as a result.
    EXPECT_FALSE(AlertTestLog().empty());
}

// A damaged file is refused with an alert: no document is left behind for it, the open song and
// its file stay as they were.
TEST_F(Documents, ADamagedFileOpensNothingAndLeavesTheOpenSongAlone) {
    const std::string good = SavedSong("Good.MZG");
    DocumentRecord* open = CurrentDocument();
    // The engine's song is remembered as a pointer, so that a refused file can be shown not to
    // have swapped it for another.
    song::SongArena* engine = song::SongModel().engine.load();
    const std::string bytes = ReadAll(good);
    // Makes sure that half of the file and its first 40 bytes really are cut short.
    ASSERT_GT(bytes.size(), 2000u);
    struct Case {
        const char* name;
        std::string content;
    };
    // Song files cut in the middle and inside the beginning, empty files of both kinds, and a MIDI
    // header that announces one track but has none behind it. The MIDI header is built with its
    // length, since the zeros in it would otherwise end the string.
    const Case cases[] = {
        {"Half.MZG", bytes.substr(0, bytes.size() / 2)},
        {"Head.MZG", bytes.substr(0, 40)},
        {"Empty.MZG", ""},
        {"Empty.MID", ""},
        {"Header.MID", std::string("MThd\0\0\0\6\0\1\0\1\1\xE0", 14)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(dir_.file(c.name), std::ios::binary) << c.content;
        // Clears the log as well, so the alert checked below belongs to this file and not to the
        // one before.
        AlertTestReset();
        AlertTestAnswers({1, 1, 1});
        EXPECT_NE(OpenDocumentPath(dir_.file(c.name)), 0);
        EXPECT_FALSE(AlertTestLog().empty()) << "a refused file is reported";
        EXPECT_EQ(DocumentCount(), 1);
        EXPECT_EQ(CurrentDocument(), open);
        EXPECT_EQ(song::SongModel().engine.load(), engine);
        EXPECT_EQ(song::CurrentSong(), open->song);
        for (DocumentRecord* d = FirstDocument(); d; d = d->next)
            EXPECT_EQ(d->name, "Good.MZG");
    }
    EXPECT_EQ(ReadAll(good), bytes);

    // Reverting to a file that was damaged since keeps the song as it is.
    void* kept = open->song;
    MarkDocumentChanged(open, true);
    std::ofstream(good, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 2);
    AlertTestReset();
    // The first answer agrees to the revert; the others are there for alerts about the damaged
    // file.
    AlertTestAnswers({2, 1, 1});
    EXPECT_NE(RevertDocument(open), 0);
    EXPECT_EQ(open->song, kept);
    EXPECT_TRUE(open->changed);
    EXPECT_EQ(DocumentCount(), 1);
}

TEST_F(Documents, FilesDroppedOnTheFrameOpen) {
    std::string a = SavedSong("DropA.MZG");
    std::string b = SavedSong("DropB.MZG");
    ASSERT_EQ(CloseAllDocuments(kSaveBeforeQuit), 0);
    ASSERT_TRUE(gui::AcceptsDroppedFiles(Shell().frameWindow));
    // The text file is never written. Its type is what turns it away, and it must not stop the two
    // songs before it from opening.
    ASSERT_TRUE(gui::DropFilesForTest(Shell().frameWindow, {a, b, dir_.file("notes.txt")}));
    gui::Msg m;
    // The drop arrives as a message, so nothing opens until the queue has been worked off.
    while (gui::PeekMessage(&m))
        gui::DispatchMessage(&m);
    ASSERT_EQ(DocumentCount(), 2) << "a file of no known type opens nothing";
    EXPECT_EQ(FirstDocument()->name, "DropA.MZG");
    EXPECT_EQ(CurrentDocument()->name, "DropB.MZG");
}

TEST_F(Documents, ASongOpensInItsArrangeWindow) {
    DocumentRecord* d = nullptr;
    ASSERT_EQ(NewDocumentFromAutoload(false, &d), 0);
    gui::ProcessPendingEvents();
    gui::HWND w = gui::MdiGetActive(Shell().mdiClient);
    ASSERT_NE(w, nullptr);
    // Marks the whole window for painting and then has it painted at once, so the picture taken
    // next shows its content.
    gui::InvalidateRect(w, nullptr, true);
    gui::UpdateWindow(w);
    gui::BitmapObject* shot = gui::GrabWindowToBitmap(w);
    ASSERT_NE(shot, nullptr);
    EXPECT_TRUE(WindowRecordOfHwnd(w)->painted);
    std::string out = test::TestBinaryDir() + "/test-output";
    fs::create_directories(out);
    gui::SaveBitmapToPng(shot, out + "/song-window.png");
    EXPECT_EQ(WindowRecordOfHwnd(w)->type, 9) << "the arrange";
    EXPECT_FALSE(d->changed) << "opening the first window changes nothing";
    // The picture was taken for this test, which also has to release it.
    gui::DeleteBitmap(shot);
}

// The windows of a document and the floating ones of no document: each one's type and place in
// the MDI client, by type.
std::vector<std::pair<uint16_t, gui::Rect>> WindowsOf(DocumentRecord* d) {
    std::vector<std::pair<uint16_t, gui::Rect>> windows;
    for (int i = 0; i < WindowRecordCount(); ++i) {
        WindowRecord* r = WindowRecordAt(i);
        // Skips windows that belong to another document and records whose window does not exist.
        // Records without a document pass, which brings the free-floating ones in.
        if ((r->document && r->document != d) || !r->window) continue;
        gui::Rect rect = gui::GetWindowRect(r->window);
        gui::Point p{rect.left, rect.top};
        // Places are measured from the MDI client, so they can be compared even if the frame
        // stands elsewhere on the screen.
        gui::ScreenToClient(Shell().mdiClient, &p);
        windows.push_back({r->type, gui::Rect{p.x, p.y, p.x + rect.width(), p.y + rect.height()}});
    }
    // Windows need not reopen in the order they were made. Sorting by type, and by left edge
    // within a type, lines up the same windows before and after.
    std::sort(windows.begin(), windows.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second.left < b.second.left;
    });
    return windows;
}

TEST_F(Documents, ASavedSongReopensWithItsWindowsWhereTheyWere) {
    DocumentRecord* d = nullptr;
    ASSERT_EQ(NewDocumentFromAutoload(false, &d), 0);
    // The track mixer, the event list, the environment and the floating transport beside the
    // arrange, each moved to a place of its own.
    for (int type : {0x21, 0x01, 0x10, 0x0A})
        d->openWindow(d, type);
    gui::ProcessPendingEvents();
    // Gives successive windows different places and sizes: step 0 is at 30, 20 with 420 x 260,
    // step 1 at 100, 65 with 430 x 265. A mix-up between two windows would therefore show.
    int step = 0;
    for (int i = 0; i < WindowRecordCount(); ++i)
        if (WindowRecord* r = WindowRecordAt(i); r->document == d && r->window) {
            if (r->flags & kFlagFloating) continue; // the transport stays where it opened
            gui::MoveWindow(r->window, 30 + 70 * step, 20 + 45 * step, 420 + 10 * step, 260 + 5 * step, true);
            ++step;
        }
    gui::ProcessPendingEvents();
    const auto saved = WindowsOf(d);
    // The arrange that came with the song and the four opened here.
    ASSERT_EQ(saved.size(), 5u);

    const std::string path = dir_.file("Layout.MZG");
    next_file_name() = path;
    ASSERT_EQ(SaveDocument(d, kSaveAs), 0);
    ASSERT_EQ(CloseAllDocuments(kSaveBeforeQuit), 0);
    // Nothing may be left over, or an old window could pass for a reopened one.
    ASSERT_EQ(WindowRecordCount(), 0);

    ASSERT_EQ(OpenDocumentPath(path, &d), 0);
    gui::ProcessPendingEvents();
    const auto reopened = WindowsOf(d);
    ASSERT_EQ(reopened.size(), saved.size());
    for (size_t i = 0; i < saved.size(); ++i) {
        EXPECT_EQ(reopened[i].first, saved[i].first) << i;
        const gui::Rect& a = saved[i].second;
        const gui::Rect& b = reopened[i].second;
        // The transport sizes itself: only its place is the stored one.
        const bool sized = saved[i].first != 0x0A;
        // Position is compared for the windows in the list, size only where the song's stored size
        // decides it.
        EXPECT_TRUE(a.left == b.left && a.top == b.top &&
                    (!sized || (a.width() == b.width() && a.height() == b.height())))
            << "type " << saved[i].first << ": " << a.left << "," << a.top << " " << a.width() << "x"
            << a.height() << " came back at " << b.left << "," << b.top << " " << b.width() << "x"
            << b.height();
    }
    EXPECT_FALSE(d->changed) << "reopening its windows changes nothing in the song";
}

TEST_F(Documents, TheTransportOpensInsideTheFrameBelowItsMenuBar) {
    DocumentRecord* d = nullptr;
    ASSERT_EQ(NewDocumentFromAutoload(false, &d), 0);
    d->openWindow(d, 0x0A);
    gui::ProcessPendingEvents();
    WindowRecord* transport = nullptr;
    for (int i = 0; i < WindowRecordCount(); ++i)
        if (WindowRecordAt(i)->type == 0x0A) transport = WindowRecordAt(i);
    ASSERT_NE(transport, nullptr);
    ASSERT_TRUE(transport->flags & kFlagFloating);
    // The MDI client starts below the menu bar: the floating window's place counts from there.
    gui::Point client{0, 0};
    // Window rectangles are in screen coordinates, so the client's origin is converted before the
    // two are compared.
    gui::ClientToScreen(Shell().mdiClient, &client);
    const gui::Rect at = gui::GetWindowRect(transport->window);
    EXPECT_GE(at.top, client.y) << "over the frame's menu bar";
    EXPECT_GE(at.left, client.x);
}

TEST_F(Documents, TheOptionsMenuOpensReclockAndTheInterpreterWhoseSettingsTheSongKeeps) {
    // Both commands work on a song, so without one they have to be gray.
    ASSERT_EQ(CloseAllDocuments(kSaveBeforeQuit), 0);
    OpenMenu(kMenuOptions);
    EXPECT_FALSE(Enabled(Command("Reclock Song...")));
    EXPECT_FALSE(Enabled(Command(" Tempo Interpreter...")));
    const std::string path = SavedSong("Reclocked.MZG");
    OpenMenu(kMenuOptions);
    ASSERT_TRUE(Enabled(Command("Reclock Song...")));
    SendCommand(Command("Reclock Song..."));
    SendCommand(Command(" Tempo Interpreter..."));
    gui::ProcessPendingEvents();
    const std::string out = test::TestBinaryDir() + "/test-output";
    fs::create_directories(out);
    EXPECT_TRUE(editors::SaveReclockWindowPicture(out + "/reclock-song.png")) << "the window is open";
    EXPECT_TRUE(editors::SaveTempoInterpreterPicture(out + "/tempo-interpreter.png"));
    // The changes are made while the windows are open, and the windows are closed before the save.
    // What is found after reopening must therefore have been kept in the song, not in a window.
    editors::ReclockSetOption(midifunctions::kReclockWithinSource, true);
    editors::TempoInterpreterSetField(editors::InterpreterField::MaxChange, "1.5");
    editors::CloseReclockWindow();
    editors::CloseTempoInterpreter();
    ASSERT_EQ(SaveDocument(CurrentDocument(), kSaveNormal), 0);
    ASSERT_EQ(CloseAllDocuments(kSaveBeforeQuit), 0);

    DocumentRecord* d = nullptr;
    ASSERT_EQ(OpenDocumentPath(path, &d), 0);
    ASSERT_EQ(song::CurrentSong(), d->song);
    EXPECT_EQ(midifunctions::LoadReclockSettings(song::CurrentSong()).options,
              midifunctions::kReclockWithinSource);
    // The field takes text and the setting holds tenths, so "1.5" is kept as 15.
    EXPECT_EQ(midifunctions::LoadInterpreterSettings(song::CurrentSong()->data()).max_change, 15);
}

TEST_F(Documents, NewOpensACopyOfTheAutoloadSongThatAsksForAName) {
    // The autoload song is looked for in the program's folder. Pointing that folder at the
    // temporary one lets the test supply its own.
    Shell().programFolder = dir_.path();
    SavedSong(kAutoloadName);
    ASSERT_EQ(CloseAllDocuments(kSaveBeforeQuit), 0);
    SendCommand(Command("&New|^N"));
    ASSERT_EQ(DocumentCount(), 1);
    DocumentRecord* d = CurrentDocument();
    EXPECT_EQ(d->name, kAutoloadName);
    EXPECT_TRUE(d->folder.empty()) << "the copy no longer belongs to the file";
    EXPECT_EQ(d->defaultFolder, dir_.path());
    std::string p;
    // Walks the recent list to its end; RecentFilePath gives false at the first index without an
    // entry.
    for (int i = 0; RecentFilePath(i, &p); ++i)
        EXPECT_EQ(p.find(kAutoloadName), std::string::npos) << "the autoload song is never a recent file";
    MarkDocumentChanged(d, true);
    next_file_name() = dir_.file("Mine.MZG");
    // This is the plain Save command. The document has no folder of its own, so it asks for a name
    // and takes the one prepared above.
    SendCommand(Command("&Save|^S"));
    EXPECT_EQ(d->name, "Mine.MZG");
    EXPECT_TRUE(fs::exists(dir_.file("Mine.MZG")));
}

// A song's arrange shows the song's root folder and is titled by the song from the open on: two
// songs opened side by side, an imported MIDI file and a song saved under a new name.
TEST_F(Documents, ASongsArrangeIsTitledByTheSongFromTheOpenOn) {
    const std::string one = SavedSong("One.MZG"), two = SavedSong("Two.MZG");
    // Don't save, should a song be asked about; one answer for each of the two songs.
    AlertTestAnswers({1, 1});
    ASSERT_EQ(CloseAllDocuments(kSaveBeforeQuit), 0);
    // Works off pending events first, so that the window and its title are up to date. The text
    // for a missing window makes the comparison fail with a readable message.
    auto title = [](DocumentRecord* d) {
        gui::ProcessPendingEvents();
        WindowRecord* r = FirstWindowOfDocument(d);
        return r ? gui::GetWindowText(r->window) : std::string("(no window)");
    };
    DocumentRecord *a = nullptr, *b = nullptr;
    ASSERT_EQ(OpenDocumentPath(one, &a), 0);
    ASSERT_EQ(OpenDocumentPath(two, &b), 0);
    EXPECT_EQ(title(a), "One.MZG");
    EXPECT_EQ(title(b), "Two.MZG");

    // A one-note MIDI file. The division 0x01E0 is 480, and the length 0x83 0x60 decodes to 3 x
    // 128 + 96 = 480 ticks, one quarter. The track length of 13 is 4 bytes of note on, 5 of note
    // off and 4 of track end.
    const unsigned char smf[] = {'M',  'T',  'h',  'd',  0,    0,   0, 6,    0,    0,    0,    1,
                                 0x01, 0xE0, 'M',  'T',  'r',  'k', 0, 0,    0,    13,   0x00, 0x90,
                                 60,   100,  0x83, 0x60, 0x80, 60,  0, 0x00, 0xFF, 0x2F, 0x00};
    const std::string mid = dir_.file("Tune.mid");
    std::ofstream(mid, std::ios::binary).write(reinterpret_cast<const char*>(smf), sizeof smf);
    DocumentRecord* c = nullptr;
    ASSERT_EQ(OpenDocumentPath(mid, &c), 0);
    // An imported song has no song file yet, so its title is made from the MIDI file's name until
    // it is saved.
    EXPECT_EQ(title(c), "From Tune.mid");
    next_file_name() = dir_.file("Renamed.MZG");
    ASSERT_EQ(SaveDocument(c, kSaveAs), 0);
    EXPECT_EQ(title(c), "Renamed.MZG");
}

TEST_F(Documents, AMidiFileOpensAsANewSongThatNeverOverwritesTheFile) {
    // Format 0, 480 per quarter: one note C4 a quarter long, then the end of the track.
    const unsigned char smf[] = {'M',  'T',  'h',  'd',  0,    0,   0, 6,    0,    0,    0,    1,
                                 0x01, 0xE0, 'M',  'T',  'r',  'k', 0, 0,    0,    13,   0x00, 0x90,
                                 60,   100,  0x83, 0x60, 0x80, 60,  0, 0x00, 0xFF, 0x2F, 0x00};
    std::string path = dir_.file("Tune.mid");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(smf), sizeof smf);
    std::string before = ReadAll(path);

    DocumentRecord* d = nullptr;
    ASSERT_EQ(OpenDocumentPath(path, &d), 0);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->song, nullptr);
    EXPECT_EQ(song::CurrentSong(), d->song);
    // This mark and the empty folder make an ordinary save ask for a name, so the song is not
    // written over the MIDI file.
    EXPECT_TRUE(d->saveNeedsName);
    EXPECT_TRUE(d->folder.empty());

    // Saving asks for a name; the MIDI file stays as it was.
    next_file_name() = dir_.file("Tune.MZG");
    // An ordinary save, not Save As: the question for a name comes from the document's own state.
    ASSERT_EQ(SaveDocument(d, kSaveNormal), 0);
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_TRUE(fs::exists(dir_.file("Tune.MZG")));
}

namespace {

// Format 1, 480 per quarter: a tempo track, then named tracks with one note each on their channel.
std::string FourTrackMidiFile() {
    // MIDI files store numbers with the highest byte first, so the shifts run 24, 16, 8 and 0.
    auto be32 = [](std::string& s, uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            s += char(v >> shift);
    };
    // The length is taken from the finished body, so tracks with names of different lengths come
    // out right.
    auto chunk = [&](const std::string& body) {
        std::string c = "MTrk";
        be32(c, uint32_t(body.size()));
        return c + body;
    };
    std::string file = "MThd";
    be32(file, 6);
    // Format 1, five tracks, 480 ticks per quarter. The byte count is passed along because the
    // zeros inside would end the string early.
    file += std::string("\0\1\0\5\x01\xE0", 6);
    // The tempo bytes 07 A1 20 are 500,000 microseconds per quarter, which is 120 beats per
    // minute.
    file += chunk(std::string("\0\xFF\x51\x03\x07\xA1\x20\0\xFF\x2F\0", 11));
    const char* names[] = {"Piano", "Bass", "Drums", "Strings"};
    // Channels count from 0 in the file, so 9 is channel 10, the usual drum channel.
    const int channels[] = {0, 1, 9, 2};
    for (int i = 0; i < 4; ++i) {
        // The name is preceded by its length in one byte, so "Piano" is written as 5 and then its
        // letters.
        std::string body = std::string("\0\xFF\x03", 3) + char(std::strlen(names[i])) + names[i];
        body += std::string("\0", 1) + char(0x90 | channels[i]) + char(60 + i) + char(100);
        body += std::string("\x83\x60", 2) + char(0x80 | channels[i]) + char(60 + i) + std::string("\0", 1);
        body += std::string("\0\xFF\x2F\0", 4);
        file += chunk(body);
    }
    return file;
}

// What the arrange's track list and the environment show of the current song.
struct SongView {
    std::vector<std::string> tracks, objects;
    int current = 0;
};

// Turns the song into plain strings, so two states can be compared as a whole and a difference
// shows up readably in the failure message. It reads the current song, which the caller must have
// set, and does not change it.
SongView ViewOfCurrentSong() {
    SongView v;
    song::SongArena* s = song::CurrentSong();
    const int32_t folder = int16_t(song::HeaderU16(s, song::hdr::kCurrentFolder));
    v.current = int16_t(song::HeaderU16(s, song::hdr::kCurrentTrack));
    // Tracks are numbered from 1, so the count itself is still a valid number.
    for (int t = 1, n = song::GetFolderTrackCount(folder); t <= n; ++t) {
        const uint8_t* r = s->ptr(editors::TrackRecord(folder, t));
        // The current track is armed by every load; the others keep their record bits.
        const bool armed = t != v.current && (r[editors::kTrackFlags] & editors::kTrackRecordEnabled);
        v.tracks.push_back(std::to_string(t) + " " + editors::TrackInstrumentText(folder, t) +
                           (armed ? " R" : "") + " | " + editors::TrackNameText(folder, t));
    }
    // Object numbers run in steps of four through the environment table. Numbers without an object
    // give address 0 and are skipped, so gaps do not matter, but a number that has moved does
    // show, because it is part of the text.
    for (int32_t n = 0; n < int32_t(song::TableByteSize(song::kTableEnvironment)); n += 4)
        if (song::Addr o = environment::EnvObjectOfSong(s, n))
            v.objects.push_back(std::to_string(n) + " " +
                                std::to_string(s->ptr(o)[environment::envobj::kType]) +
                                environment::EnvObjectDisplayName(s->ptr(o)));
    return v;
}

} // namespace

TEST_F(Documents, AnImportedSongComesBackFromItsFileAsItWasSaved) {
    // A load completes the song's standard objects as the program does.
    auto& services = song::file::FileServices();
    // The service table is shared by the program, so the old entry is kept here and put back at
    // the end.
    const auto kept = services.create_default_environment;
    services.create_default_environment = view::CreateDefaultEnvironment;
    const std::string path = dir_.file("road.mid");
    const std::string smf = FourTrackMidiFile();
    std::ofstream(path, std::ios::binary).write(smf.data(), std::streamsize(smf.size()));
    DocumentRecord* d = nullptr;
    ASSERT_EQ(OpenDocumentPath(path, &d), 0);
    const SongView before = ViewOfCurrentSong();
    // The four imported tracks alone would not reach this number; the template's tracks must be
    // there too.
    ASSERT_GE(before.tracks.size(), 18u);

    // Stopped past bar 1: the song opens again where it stopped.
    constexpr uint32_t kStoppedAt = 0x960000 + 0x123400;
    // Written straight into the song's header, as the position 0xA83400, so that it is part of
    // what the save stores.
    song::SetHeaderU32(song::CurrentSong(), song::hdr::kSongPosition, kStoppedAt);
    next_file_name() = dir_.file("From road.MZG");
    // The imported song still has no name of its own, so the ordinary save asks and gets the
    // prepared one.
    ASSERT_EQ(SaveDocument(d, kSaveNormal), 0);
    ASSERT_EQ(CloseAllDocuments(kSaveBeforeQuit), 0);
    ASSERT_EQ(OpenDocumentPath(dir_.file("From road.MZG"), &d), 0);
    const SongView after = ViewOfCurrentSong();

    // The position must survive the load, which also has to restore the current track and not fall
    // back to the first one.
    EXPECT_EQ(song::HeaderU32(song::CurrentSong(), song::hdr::kSongPosition), kStoppedAt);
    EXPECT_EQ(after.current, before.current);
    EXPECT_EQ(after.tracks, before.tracks);
    EXPECT_EQ(after.objects, before.objects);
    const int32_t folder = int16_t(song::HeaderU16(song::CurrentSong(), song::hdr::kCurrentFolder));
    EXPECT_TRUE(song::CurrentSong()->ptr(editors::TrackRecord(folder, after.current))[editors::kTrackFlags] &
                editors::kTrackRecordEnabled)
        << "a loaded song arms its current track";
    services.create_default_environment = kept;
}

namespace {
// Lives outside the test because the function that fills it captures nothing; the test empties it
// before use.
std::vector<size_t> tracks_seen_by_load;
} // namespace

TEST_F(Documents, AnImportedSongGoesThroughTheLoadAsAnOpenedSongDoes) {
    // The load's program steps (here the audio pool's) see the imported tracks, not an empty song:
    // otherwise what they add (the audio configuration) first appears when the saved file is reopened.
    auto& services = song::file::FileServices();
    const auto kept = services.audio_pool_song_loaded;
    tracks_seen_by_load.clear();
    services.audio_pool_song_loaded = [](uint32_t) {
        tracks_seen_by_load.push_back(ViewOfCurrentSong().tracks.size());
    };
    const std::string path = dir_.file("road.mid");
    const std::string smf = FourTrackMidiFile();
    std::ofstream(path, std::ios::binary).write(smf.data(), std::streamsize(smf.size()));
    DocumentRecord* d = nullptr;
    // The result is kept and checked later, so that the service is put back before an assertion
    // can leave the test.
    const bool opened = OpenDocumentPath(path, &d) == 0;
    services.audio_pool_song_loaded = kept;
    ASSERT_TRUE(opened);
    ASSERT_FALSE(tracks_seen_by_load.empty());
    // The step may run more than once, so its last view counts: it must have seen as many tracks
    // as the finished song has.
    EXPECT_EQ(tracks_seen_by_load.back(), ViewOfCurrentSong().tracks.size());
    EXPECT_GE(tracks_seen_by_load.back(), 4u);
}

TEST_F(Documents, ANewSongGivesEveryObjectOneTrackAndItsMidiTracksTheGmChannels) {
    // The program's own set-up: the default environment with the audio objects and the GM
    // device's channels. Each object is on one track; the 16 MIDI tracks play channels 1-16.
    auto& services = song::file::FileServices();
    // Three program-wide hooks are replaced here, so their old values are kept and restored at the
    // end.
    auto& setup = view::DefaultSetupHooks();
    const auto kept = services.create_default_environment;
    const auto kept_channels = setup.create_gm_channels;
    const auto kept_audio = setup.create_audio_objects;
    services.create_default_environment = view::CreateDefaultEnvironment;
    setup.create_gm_channels = [](int32_t device) {
        return midifunctions::CreateSubchannelObjects(device, 0xFFFF, 1);
    };
    setup.create_audio_objects = [](int layer) { audio::AudioCreateStandardObjects(layer); };
    DocumentRecord* d = nullptr;
    ASSERT_EQ(NewDocumentFromAutoload(false, &d), 0);
    song::SongArena* s = song::CurrentSong();
    const int32_t folder = int16_t(song::HeaderU16(s, song::hdr::kCurrentFolder));
    // Counts tracks by object number; a count above 1 means that two tracks would play the same
    // object.
    std::map<int, int> tracks_of_object;
    std::vector<std::string> midi;
    for (int t = 1, n = song::GetFolderTrackCount(folder); t <= n; ++t) {
        const int object = platform::le16(s->ptr(editors::TrackRecord(folder, t)) + editors::kTrackObject);
        ++tracks_of_object[object];
        const std::string text = editors::TrackInstrumentText(folder, t);
        // Picks out the MIDI tracks by the instrument they show. The drum channel goes by a name
        // of its own, so it is matched separately.
        if (text.rfind("GM Device", 0) == 0 || text == "Drums Mapped") midi.push_back(text);
    }
    for (const auto& [object, count] : tracks_of_object)
        EXPECT_EQ(count, 1) << "object " << object << " is on " << count << " tracks";
    ASSERT_EQ(midi.size(), 16u);
    EXPECT_EQ(midi[0], "GM Device 1");
    EXPECT_EQ(midi[8], "GM Device 9");
    // Index 9 is channel 10, where the drum instrument stands in the place of a "GM Device 10".
    EXPECT_EQ(midi[9], "Drums Mapped");
    EXPECT_EQ(midi[15], "GM Device 16");
    services.create_default_environment = kept;
    setup.create_gm_channels = kept_channels;
    setup.create_audio_objects = kept_audio;
}

namespace {
// Holds the argument of the last command that ran; -1 means none has.
int16_t g_window_ran = -1;
// One function serves both for questions and for running. An argument with a bit of 0x0300 only
// asks about the state and must not be recorded, or opening a menu would look like choosing from
// it.
int16_t WindowMenuCommand(int16_t a) {
    if (a & 0x0300) return 1; // enabled, checked
    g_window_ran = a;
    return 1;
}
// The last number holds the command's argument in its low byte and the questions it wants to be
// asked above it. With 0x0301 the item is asked and runs with 1; the items below run with 2 and 3.
// The empty entry ends the list.
MenuItem g_window_edit[] = {{kMenuCommand, WindowMenuCommand, nullptr, " Window Cut", 0x0301}, {}};
MenuItem g_window_audio[] = {{kMenuCommand, WindowMenuCommand, nullptr, " Window Audio", 0x0102}, {}};
MenuItem g_window_tools[] = {{kMenuCommand, WindowMenuCommand, nullptr, " Window Tool", 0x0103}, {}};
MenuItem g_window_empty[] = {{}};
// The order matters, since commands are numbered through these lists in turn: Cut first, then the
// Functions item, then the Audio item.
MenuItem g_window_bar[] = {{kMenuSubmenu, nullptr, g_window_edit, " &Edit ", 0},
                           {kMenuSubmenu, nullptr, g_window_tools, " F&unctions ", 0},
                           {kMenuSubmenu, nullptr, g_window_audio, " &Audio ", 0},
                           {kMenuSubmenu, nullptr, g_window_empty, " &Options ", 0},
                           {}};
std::vector<std::string> BarTitles() {
    std::vector<std::string> t;
    for (int i = 0; i < gui::GetMenuItemCount(MenuBar()); ++i)
        t.push_back(gui::GetMenuString(MenuBar(), uint32_t(i), gui::MF_BYPOSITION));
    return t;
}
} // namespace

// The active window's menus join the bar: its Edit items replace the global ones, its Audio items
// follow the global ones after a separator, an empty Options adds nothing, and a menu of its own
// stands before Windows; its commands run from the bar; when it goes the global bar is back.
TEST_F(Documents, AnActiveWindowsMenusJoinTheBarUntilItGoes) {
    const std::vector<std::string> global = BarTitles();
    // Counted while only the global menus are in the bar, as the base for what the window adds.
    const int audio_items = gui::GetMenuItemCount(gui::GetSubMenu(MenuBar(), kMenuAudio));
    const int options_items = gui::GetMenuItemCount(gui::GetSubMenu(MenuBar(), kMenuOptions));
    WindowRecord* r = NewWindowRecord(kFlagNoDocument, 0);
    r->menus = g_window_bar;
    ASSERT_NE(CreateWindowRecord(r, gui::Rect{10, 10, 210, 160}, "Menus"), nullptr);
    ActivateWindowRecord(r, true);
    ASSERT_EQ(MenuBarWindow(), r);
    std::vector<std::string> expected = global;
    // The expected bar is the global one with a single new title placed before Windows. Edit,
    // Audio and Options are already there by name and so add no title of their own.
    expected.insert(expected.begin() + kMenuWindows, "F&unctions ");
    EXPECT_EQ(BarTitles(), expected);
    EXPECT_EQ(MenuBarPositionOfWindows(), kMenuWindows + 1);

    gui::HMENU edit = gui::GetSubMenu(MenuBar(), kMenuEdit), audio = gui::GetSubMenu(MenuBar(), kMenuAudio);
    ASSERT_EQ(gui::GetMenuItemCount(edit), 1);
    EXPECT_EQ(gui::GetMenuString(edit, 0, gui::MF_BYPOSITION), "Window Cut");
    // Two more than before: the separator and the window's single item.
    ASSERT_EQ(gui::GetMenuItemCount(audio), audio_items + 2);
    EXPECT_TRUE(gui::GetMenuState(audio, uint32_t(audio_items), gui::MF_BYPOSITION) & gui::MF_SEPARATOR);
    EXPECT_EQ(gui::GetMenuItemCount(gui::GetSubMenu(MenuBar(), kMenuOptions)), options_items);

    // The window's commands count from 6000 in its lists' order; Cut is asked and shown checked.
    OpenMenu(kMenuEdit);
    EXPECT_TRUE(gui::GetMenuState(MenuBar(), kFirstWindowCommand, gui::MF_BYCOMMAND) & gui::MF_CHECKED);
    SendCommand(kFirstWindowCommand + 1);
    // The argument comes back without the question bits, so 0x0103 arrives as 3.
    EXPECT_EQ(g_window_ran, 3) << "the Functions item";
    SendCommand(kFirstWindowCommand + 2);
    EXPECT_EQ(g_window_ran, 2) << "the Audio item";

    ActivateWindowRecord(r, true);
    EXPECT_EQ(BarTitles(), expected) << "activating it again builds nothing new";
    // Destroying the window, rather than activating another, has to be enough to bring the global
    // bar back.
    gui::DestroyWindow(r->window);
    gui::ProcessPendingEvents();
    EXPECT_EQ(MenuBarWindow(), nullptr);
    EXPECT_EQ(BarTitles(), global);
    EXPECT_GT(gui::GetMenuItemCount(gui::GetSubMenu(MenuBar(), kMenuEdit)), 1)
        << "the global Edit items are back";
}

TEST_F(Documents, EveryMidiTrackOfAnImportedSongPlaysAChannelInstrument) {
    // The load's standard objects (the folder object, the wave player) are made after the import
    // and must not land on a number that an empty channel track of the template points at.
    auto& services = song::file::FileServices();
    const auto kept = services.create_default_environment;
    services.create_default_environment = view::CreateDefaultEnvironment;
    const std::string path = dir_.file("road.mid");
    const std::string smf = FourTrackMidiFile(); // channels 1, 2, 10 and 3
    std::ofstream(path, std::ios::binary).write(smf.data(), std::streamsize(smf.size()));
    DocumentRecord* d = nullptr;
    // Kept in a variable so that the shared service is restored before the assertion can end the
    // test.
    const bool opened = OpenDocumentPath(path, &d) == 0;
    services.create_default_environment = kept;
    ASSERT_TRUE(opened);
    song::SongArena* s = song::CurrentSong();
    const int32_t folder = int16_t(song::HeaderU16(s, song::hdr::kCurrentFolder));
    std::vector<int> channels;
    for (int t = 1, n = song::GetFolderTrackCount(folder); t <= n; ++t) {
        const int object = platform::le16(s->ptr(editors::TrackRecord(folder, t)) + editors::kTrackObject);
        // Low numbers belong to the fixed engine objects, which are no MIDI instruments and would
        // fail the type check.
        if (object < environment::kFirstFreeNumber) continue; // the template's engine tracks
        const song::Addr o = environment::EnvObjectOfSong(s, object);
        ASSERT_NE(o, 0u) << "track " << t << " points at no object";
        EXPECT_EQ(s->ptr(o)[environment::envobj::kType], environment::kEnvTypeInstrument)
            << "track " << t << " shows " << editors::TrackInstrumentText(folder, t);
        channels.push_back(s->ptr(o)[environment::envobj::kChannel]);
    }
    // The imported tracks first, on their channels; the template's further channel tracks each
    // keep the channel they were made for.
    const std::vector<int> expected = {0, 1, 9, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    // The four imported tracks stand where channels 0 to 3 of the template would be, and the
    // template goes on with 4 to 15. That makes 4 + 12 = 16 tracks, with 9 appearing twice and 3
    // not at all.
    EXPECT_EQ(channels, expected);
}
