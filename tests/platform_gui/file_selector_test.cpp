/*
 * Drives the file selector from inside its own modal run and checks what reaches the caller's
 * hook. Each test registers a callback with WhenFileSelectorShows before RunFileSelectorDialog,
 * which blocks; the callback then lists, selects and clicks while the dialog is up. Results are
 * gathered in locals captured by reference and compared after the run returns. The callback has to
 * end the dialog itself, by a button or EndFileSelector, or the run would not come back. The last
 * test covers menu column breaks instead.
 */
#include "gui_fixture.h"
#include "platform/gui/file_selector.h"
#include "platform/gui/menu.h"
#include "testsupport/testsupport.h"

#include <fstream>

using namespace mizar::gui;
using namespace mizar::gui::selector;

namespace {

void touch(const std::string& path) {
    std::ofstream(path) << "x";
}

// Multiple selection follows from the layout, so the two cannot disagree. The first filter is
// called All Files but takes only two extensions, which is why a text file stays out of the list.
FileSelectorSpec audio_spec(const std::string& folder, SelectorLayout layout) {
    FileSelectorSpec spec;
    spec.layout = layout;
    spec.title = "Open Audio File";
    spec.folder = folder;
    spec.multi_select = layout == SelectorLayout::AudioMulti;
    spec.filters = {{"All Files", "*.wav;*.aif"}, {"Wave", "*.wav"}};
    return spec;
}

} // namespace

// The view lists folders first and only the files of the chosen type, without case; accepting
// a selection hands its full paths to the hook.
TEST_F(GuiTest, SelectorListsByFilterAndHandsTheChosenPathsToTheHook) {
    mizar::test::TempDir dir;
    for (const char* n : {"b.WAV", "a.wav", "c.aif", "notes.txt"})
        touch(dir.file(n));
    // A folder beside the files, to show that SelectorFolderFiles answers files alone.
    mkdir(dir.file("Takes").c_str(), 0700);
    std::vector<std::string> listed_all, listed_wave, accepted;
    FileSelectorHook hook;
    hook.file_ok = [&](const std::vector<std::string>& paths) {
        accepted = paths;
        return true;
    };
    WhenFileSelectorShows([&] {
        listed_all = SelectorFolderFiles();
        // Filters count from 0, so 1 is Wave and c.aif drops out of the second listing.
        SelectorChooseFilter(1);
        listed_wave = SelectorFolderFiles();
        SelectorSelectFiles({"a.wav", "b.WAV"});
        SelectorClick(kOk);
    });
    EXPECT_EQ(RunFileSelectorDialog(audio_spec(dir.path(), SelectorLayout::AudioMulti), hook), 1);
    EXPECT_EQ(listed_all, (std::vector<std::string>{"a.wav", "b.WAV", "c.aif"}));
    EXPECT_EQ(listed_wave, (std::vector<std::string>{"a.wav", "b.WAV"}));
    // The temporary folder's path may or may not end in a slash; the expected paths need exactly
    // one.
    const std::string folder = dir.path() + (dir.path().back() == '/' ? "" : "/");
    EXPECT_EQ(accepted, (std::vector<std::string>{folder + "a.wav", folder + "b.WAV"}));
    EXPECT_FALSE(FileSelectorShowing());
}

// The hook's file test leaves files out of the view, and a refresh asks it again.
TEST_F(GuiTest, SelectorListsOnlyTheFilesTheHookShows) {
    mizar::test::TempDir dir;
    for (const char* n : {"a.wav", "b.wav", "c.wav"})
        touch(dir.file(n));
    bool hide = true;
    std::vector<std::string> hidden, all;
    FileSelectorHook hook;
    // Reads hide at each call, so clearing it changes the answer, but the view takes that up only
    // when SelectorRefresh asks again.
    hook.show_file = [&](const std::string& path) { return !hide || !path.ends_with("/b.wav"); };
    WhenFileSelectorShows([&] {
        hidden = SelectorFolderFiles();
        hide = false;
        SelectorRefresh();
        all = SelectorFolderFiles();
        SelectorClick(kCancel);
    });
    EXPECT_EQ(RunFileSelectorDialog(audio_spec(dir.path(), SelectorLayout::AudioSingle), hook), 0);
    EXPECT_EQ(hidden, (std::vector<std::string>{"a.wav", "c.wav"}));
    EXPECT_EQ(all, (std::vector<std::string>{"a.wav", "b.wav", "c.wav"}));
}

// A hook that answers false keeps the dialog open (the collecting mode); its buttons reach the
// hook by number, and EndFileSelector closes with the hook's code.
TEST_F(GuiTest, SelectorStaysOpenWhenTheHookRefusesAndEndsWithItsCode) {
    mizar::test::TempDir dir;
    touch(dir.file("a.wav"));
    int oks = 0;
    std::vector<std::pair<int, int>> commands;
    bool still_showing = false;
    FileSelectorHook hook;
    // Answering false refuses the files, so OK is counted once and the dialog stays for the clicks
    // that follow.
    hook.file_ok = [&](const std::vector<std::string>&) {
        ++oks;
        return false;
    };
    hook.command = [&](int id, int code) {
        commands.push_back({id, code});
        // Ends the dialog from within the hook's own call; 7 differs from the 1 of OK and the 0 of
        // Cancel, so the code must have come from here.
        if (id == kDone) EndFileSelector(7);
    };
    WhenFileSelectorShows([&] {
        SelectorSetItems(kCollection, {"x.wav", "y.wav"});
        SelectorDoubleClickItem(kCollection, 1);
        SelectorSetFileName("a.wav");
        SelectorClick(kOk);
        // Has to be read here, between the refused OK and the click that ends the dialog.
        still_showing = FileSelectorShowing();
        SelectorClick(kAddAll);
        SelectorClick(kDone);
    });
    EXPECT_EQ(RunFileSelectorDialog(audio_spec(dir.path(), SelectorLayout::AudioMulti), hook), 7);
    EXPECT_EQ(oks, 1);
    EXPECT_TRUE(still_showing);
    EXPECT_EQ(commands, (std::vector<std::pair<int, int>>{
                            {kCollection, kDoubleClicked}, {kAddAll, kClicked}, {kDone, kClicked}}));
}

// Each layout carries only its own controls; a second selector is refused while one shows.
TEST_F(GuiTest, SelectorLayoutsCarryTheirControlsAndOnlyOneShows) {
    mizar::test::TempDir dir;
    struct Case {
        SelectorLayout layout;
        bool collection, auto_exchange, play;
    } cases[] = {{SelectorLayout::AudioMulti, true, false, true},
                 {SelectorLayout::AudioSingle, false, true, true},
                 {SelectorLayout::NonAudio, false, false, false}};
    for (const Case& c : cases) {
        bool collection = false, exchange = false, play = false, recent = false;
        int second = 0;
        FileSelectorHook hook;
        WhenFileSelectorShows([&] {
            collection = SelectorIsItemShown(kCollection);
            exchange = SelectorIsItemShown(kAutoExchange);
            play = SelectorIsItemShown(kPlay);
            recent = SelectorIsItemShown(kRecentFolders);
            FileSelectorHook other;
            // Started while the first is still up, so it must return -1 at once instead of
            // nesting. Its spec is a valid one, which leaves the open dialog as the reason for the
            // refusal.
            second = RunFileSelectorDialog(audio_spec(dir.path(), c.layout), other);
            EndFileSelector(0);
        });
        EXPECT_EQ(RunFileSelectorDialog(audio_spec(dir.path(), c.layout), hook), 0);
        EXPECT_EQ(collection, c.collection);
        EXPECT_EQ(exchange, c.auto_exchange);
        EXPECT_EQ(play, c.play);
        // The recent folders are expected in all three layouts, so they have no column in the
        // table.
        EXPECT_TRUE(recent);
        EXPECT_EQ(second, -1);
    }
}

TEST_F(GuiTest, MenuKeepsColumnBreaks) {
    HMENU m = CreatePopupMenu();
    AppendMenu(m, MF_STRING, 1, "one");
    AppendMenu(m, MF_STRING | MF_MENUBREAK, 2, "two");
    // Looked up by command number, not position, and masked so that other state bits do not
    // matter. The first item shows that the break belongs to the second alone.
    EXPECT_EQ(GetMenuState(m, 2, MF_BYCOMMAND) & MF_MENUBREAK, MF_MENUBREAK);
    EXPECT_EQ(GetMenuState(m, 1, MF_BYCOMMAND) & MF_MENUBREAK, 0u);
    DestroyMenu(m);
}
