// The view engine's command services inside the program's shell: keys reach their commands and
// the commands open their windows.
#include "../viewengine_windows/windows_fixture.h"
#include "app/menus.h"
#include "app/shell_hooks.h"
#include "app/shell_services.h"
#include "editors/arrange_window.h"
#include "hardware/ds2416/ds2416_routing.h"
#include "platform/gui/application.h"

#include <unistd.h>

#include "platform/gui/menu.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/default_setup.h"
#include "viewengine/key_names.h"
#include "viewengine/undo.h"
#include <cstdlib>
#include <string>

namespace {

using namespace mizar;

class CommandServicesTest : public WindowsTest {
protected:
    void SetUp() override {
        WindowsTest::SetUp();
        view::ResetKeyCommands();
        view::InstallViewCommandServices();
        view::LoadDefaultKeyCommands();
    }
    void TearDown() override {
        view::ResetKeyCommands();
        WindowsTest::TearDown();
    }
    // A key-down as the frame's window procedure passes it on when no window used it.
    int32_t Press(int vk, uint16_t mods) {
        view::VirtualKeyToKeyCode(vk, 1, mods);
        int32_t unused = 1;
        app::MainLoop().hooks.global_key(vk, &unused);
        return unused;
    }
};

TEST_F(CommandServicesTest, CtrlOneOpensAnArrangeWindow) {
    ASSERT_NE(OpenFrameAndSong(), nullptr);
    ASSERT_NE(app::MainLoop().hooks.global_key, nullptr);
    // The new song's own arrange window goes first.
    if (app::WindowRecord* r = view::FindOpenWindowOfType(9, -1, 0))
        app::CloseWindowRecordNow(intptr_t(r), 0, 0);
    ASSERT_EQ(view::FindOpenWindowOfType(9, -1, 0), nullptr);
    EXPECT_EQ(Press('1', app::kModCtrl), 0);
    EXPECT_NE(view::FindOpenWindowOfType(9, -1, 0), nullptr);
}

// Delete in an editor clears its selection once; a modifier pressed afterwards runs nothing, so
// it cannot clear the next selection with the Delete still standing as the last key.
TEST_F(CommandServicesTest, AModifierAloneRunsNoKeyCommand) {
    ASSERT_NE(OpenFrameAndSong(), nullptr);
    app::WindowRecord* arrange = view::FindOpenWindowOfType(9, -1, 0);
    ASSERT_NE(arrange, nullptr);
    app::InstalledShellHooks().form_key_event = app::pending::FormKeyEvent;
    static int clears = 0;
    clears = 0;
    view::KeyDispatch().edit_clear = [] { ++clears; };
    gui::SendMessage(arrange->window, gui::WM_KEYDOWN, gui::VK_DELETE, 1);
    EXPECT_EQ(clears, 1);
    gui::SetKeyStateForTest(gui::VK_CONTROL, true);
    gui::SendMessage(arrange->window, gui::WM_KEYDOWN, gui::VK_CONTROL, 1);
    gui::SetKeyStateForTest(gui::VK_CONTROL, false);
    gui::SendMessage(arrange->window, gui::WM_KEYDOWN, gui::VK_SHIFT, 1);
    EXPECT_EQ(clears, 1);
    view::KeyDispatch().edit_clear = nullptr;
    app::InstalledShellHooks().form_key_event = nullptr;
}

TEST_F(CommandServicesTest, MenusShowTheKeysOfTheKeyTable) {
    ASSERT_NE(OpenFrameAndSong(), nullptr);
    app::BuildMenuBar();
    uint32_t quit = app::MenuCommandOfTitle("&Quit|^Q");
    ASSERT_NE(quit, 0u);
    EXPECT_EQ(gui::GetMenuString(app::MenuBar(), quit, gui::MF_BYCOMMAND), "&Quit\tCtrl+Q");
    view::KeyCommands().table[760] = {'q', app::kModCtrl | app::kModAlt, 0, 0, 0, 0};
    app::RefreshMenuKeyHints(760);
    EXPECT_EQ(gui::GetMenuString(app::MenuBar(), quit, gui::MF_BYCOMMAND), "&Quit\tCtrl+Alt+Q");
    // Without a key command of the item the title's own hint shows, where it names a key as the
    // menus write it; "sB" (Shift+B) is no key of the item and shows nothing.
    const struct {
        const char* title;
        const char* shown;
    } titles[] = {{" Set &Locators by Objects|sB", "Set &Locators by Objects"},
                  {"&Close Window|^F4", "&Close Window\tCtrl+F4"},
                  {" Clear|BS|Deletes the selection", "Clear\tBS"}};
    const app::MenuHandler none = [](int16_t) -> int16_t { return 0; };
    for (const auto& t : titles)
        EXPECT_EQ(app::MenuItemText(app::MenuItem{app::kMenuCommand, none, nullptr, t.title, 0x0100}),
                  t.shown);
}

TEST_F(CommandServicesTest, CommandsWithoutHandlersRunTheMenuItemOfTheirName) {
    ASSERT_NE(OpenFrameAndSong(), nullptr);
    view::KeyCommands().run_without_handler = app::RunMenuItemOfCommand;
    // 751 "&New" is the File menu's New: Ctrl+N through the frame makes a second document.
    int before = 0;
    for (app::DocumentRecord* d = app::FirstDocument(); d; d = d->next)
        ++before;
    gui::SetKeyStateForTest(gui::VK_CONTROL, true);
    gui::SendMessage(app::Shell().frameWindow, gui::WM_KEYDOWN, 'N', 1);
    gui::SetKeyStateForTest(gui::VK_CONTROL, false);
    int after = 0;
    for (app::DocumentRecord* d = app::FirstDocument(); d; d = d->next)
        ++after;
    EXPECT_EQ(after, before + 1);
    EXPECT_EQ(app::RunMenuItemOfCommand(3902, 0x100), 0) << "no menu item of that name";
    // 606 "DS2416 Routing" opens the card's routing window from the Audio menu's item.
    EXPECT_EQ(app::RunMenuItemOfCommand(606, 0x100), 1);
    app::RunMenuItemOfCommand(606, 0);
    EXPECT_TRUE(mizar::hardware::ds2416::Ds2416RoutingWindowToPng(::testing::TempDir() + "routing.png"));
    mizar::hardware::ds2416::Ds2416CloseRoutingWindow();
    view::KeyCommands().run_without_handler = nullptr;
}

// The Windows and Audio menus show Ctrl and a digit for their window openers: the key command
// of that key opens the item's window, though its name is not the item's.
TEST_F(CommandServicesTest, TheWindowOpenersKeysOpenTheirItemsWindows) {
    ASSERT_NE(OpenFrameAndSong(), nullptr);
    app::BuildMenuBar();
    view::KeyCommands().run_without_handler = app::RunMenuItemOfCommand;
    static int opened = -1;
    app::SetOpenWindowOfTypeHook([](int type) { opened = type; });
    const struct {
        const char* title;
        char digit;
        int type;
    } items[] = {{"Open Event &List|^2", '2', 0x01},  {"Open &Score|^3", '3', 0x08},
                 {"Open &Transform|^4", '4', 0x06},   {"Open &Hyper Edit|^5", '5', 0x03},
                 {"Open &Matrix Edit|^6", '6', 0x02}, {"Open Transport|^7", '7', 0x0A},
                 {"Open &Environment|^8", '8', 0x10}, {"Audio Window...|^9", '9', 0x15},
                 {"Sample Editor...|^0", '0', 0x16}};
    for (const auto& item : items) {
        const uint32_t command = app::MenuCommandOfTitle(item.title);
        ASSERT_NE(command, 0u) << item.title;
        const std::string shown = gui::GetMenuString(app::MenuBar(), command, gui::MF_BYCOMMAND);
        EXPECT_EQ(shown.substr(shown.find('\t') + 1), std::string("Ctrl+") + item.digit) << item.title;
        opened = -1;
        EXPECT_EQ(Press(item.digit, app::kModCtrl), 0) << item.title;
        EXPECT_EQ(opened, item.type) << item.title;
    }
    // Ctrl+M is the Track Mixer's key: Save As shows its own key command's, which saves.
    const uint32_t save_as = app::MenuCommandOfTitle("Save &As...|^M");
    EXPECT_EQ(gui::GetMenuString(app::MenuBar(), save_as, gui::MF_BYCOMMAND), "Save &As...\tCtrl+Alt+S");
    EXPECT_EQ(app::RunMenuItemOfCommand(32, 0x100), 1);
    opened = -1;
    EXPECT_EQ(Press('M', app::kModCtrl), 0);
    EXPECT_EQ(opened, 0x21) << "Ctrl+M opens the Track Mixer";
    app::SetOpenWindowOfTypeHook(nullptr);
    view::KeyCommands().run_without_handler = nullptr;
}

// The Options menu's windows answer the key commands of other names: Preferences... (Ctrl+Alt+P)
// is the Preferences submenu's Global page, Open Tempo List... (Ctrl+Alt+T) the Tempo List Editor,
// Recording options... (Ctrl+Alt+O) the Song Settings' Recording Options; each item shows the key.
TEST_F(CommandServicesTest, TheOptionsMenusWindowsAnswerTheirKeyCommands) {
    ASSERT_NE(OpenFrameAndSong(), nullptr);
    app::BuildMenuBar();
    const struct {
        const char* title;
        int command;
        const char* key;
    } items[] = {{"Global...", 30, "Ctrl+Alt+P"},
                 {" Tempo List Editor...", 39, "Ctrl+Alt+T"},
                 {"Recording Options...", 62, "Ctrl+Alt+O"}};
    for (const auto& item : items) {
        const uint32_t command = app::MenuCommandOfTitle(item.title);
        ASSERT_NE(command, 0u) << item.title;
        const std::string shown = gui::GetMenuString(app::MenuBar(), command, gui::MF_BYCOMMAND);
        EXPECT_EQ(shown.substr(shown.find('\t') + 1), item.key) << item.title;
        EXPECT_EQ(app::RunMenuItemOfCommand(item.command, 0x100), 1) << item.title;
    }
}

// A key pressed while the frame itself has the focus reaches the active window's commands:
// Ctrl+Shift+O, the key its View menu shows for "Object Content", switches the objects' content.
TEST_F(CommandServicesTest, TheFramePassesKeysToTheActiveWindow) {
    editors::InstallArrangeWindow(); // the song's arrange is the editors' own
    ASSERT_NE(OpenFrameAndSong(), nullptr);
    app::WindowRecord* arrange = view::FindOpenWindowOfType(9, -1, 0);
    ASSERT_NE(arrange, nullptr);
    ASSERT_EQ(app::ActiveWindowRecord(), arrange);
    app::InstalledShellHooks().form_key_event = app::pending::FormKeyEvent;
    const int before = editors::ToggleObjectContent(0x200);
    gui::SetKeyStateForTest(gui::VK_CONTROL, true);
    gui::SetKeyStateForTest(gui::VK_SHIFT, true);
    gui::SendMessage(app::Shell().frameWindow, gui::WM_KEYDOWN, 'O', 1);
    gui::SetKeyStateForTest(gui::VK_SHIFT, false);
    gui::SetKeyStateForTest(gui::VK_CONTROL, false);
    EXPECT_NE(editors::ToggleObjectContent(0x200), before);
    app::InstalledShellHooks().form_key_event = nullptr;
}

// A key command without a handler runs the item of its name in the menus of the window the bar
// shows, which show its key, before the global menus.
TEST_F(CommandServicesTest, CommandsWithoutHandlersRunTheShownWindowsItem) {
    ASSERT_NE(OpenFrameAndSong(), nullptr);
    app::WindowRecord* arrange = view::FindOpenWindowOfType(9, -1, 0);
    ASSERT_NE(arrange, nullptr);
    // A global command with a key, no handler and no global item of its name.
    const view::KeyCommandState& k = view::KeyCommands();
    static char name[64];
    int number = -1;
    for (int g = 0; g < k.group_count && number < 0; ++g)
        for (int i = 0; i < k.groups[g].count && number < 0; ++i) {
            const view::CommandRecord& r = k.groups[g].commands[i];
            if (k.groups[g].type != 0 || r.handler || r.number <= 0 || r.number >= view::kKeyCommandCount ||
                !k.table[r.number].key)
                continue;
            view::CommandDisplayName(name, sizeof name, &r);
            if (app::RunMenuItemOfCommand(r.number, 0x100) == 0) number = r.number;
        }
    ASSERT_GT(number, 0);
    static int ran = 0;
    ran = 0;
    static app::MenuItem items[] = {{app::kMenuCommand,
                                     [](int16_t a) -> int16_t { return (a & 0x300) ? 1 : int16_t(++ran); },
                                     nullptr, name, 0x0100},
                                    {}};
    static app::MenuItem bar[] = {{app::kMenuSubmenu, nullptr, items, "Test", 0x3000}, {}};
    void* kept = arrange->menus;
    arrange->menus = bar;
    app::SwitchMenuBar(arrange);
    const std::string shown = app::MenuItemText(items[0]);
    EXPECT_NE(shown.find('\t'), std::string::npos) << shown << ": the item shows the command's key";
    EXPECT_EQ(app::RunMenuItemOfCommand(number, 0x100), 1);
    app::RunMenuItemOfCommand(number, 0);
    EXPECT_EQ(ran, 1) << name;
    arrange->menus = kept;
    app::SwitchMenuBar(nullptr);
}

TEST_F(CommandServicesTest, WithoutASongOnlySongFreeCommandsRun) {
    // No document: Ctrl+1 is taken but opens nothing.
    EXPECT_EQ(Press('1', app::kModCtrl), 0);
    EXPECT_EQ(view::FindOpenWindowOfType(9, -1, 0), nullptr);
}

TEST_F(CommandServicesTest, TheEditMenuUndoesThroughTheViewEngine) {
    ASSERT_NE(OpenFrameAndSong(), nullptr);
    EXPECT_EQ(view::EditMenuCommand(0x100), 0) << "nothing to undo";
    int32_t n = song::AllocSequenceNumber();
    view::SetPendingUndoText("Add Note");
    ASSERT_EQ(view::MakeUndoStep(view::kUndoSequence, n), 0);
    view::UndoTrimForMemory();
    EXPECT_EQ(view::EditMenuCommand(0x100), 1);
    view::EditMenuCommand(0);
    EXPECT_EQ(view::UndoCurrentStep(), 0);
    EXPECT_EQ(view::EditMenuCommand(0x106), 1) << "redo is possible";
}

// Under xvfb-run with MIZAR_SHOTS set: the Edit menu after an edit, as a picture to look at.
TEST_F(CommandServicesTest, EditMenuPicture) {
    const char* dir = std::getenv("MIZAR_SHOTS");
    if (!dir || !std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display and MIZAR_SHOTS";
    ASSERT_NE(OpenFrameAndSong(), nullptr);
    view::Undo().install_undo_item = [](const std::string& text) { app::SetPopupItemText(0, text); };
    int32_t n = song::AllocSequenceNumber();
    view::SetPendingUndoText("Transpose");
    ASSERT_EQ(view::MakeUndoStep(view::kUndoSequence, n), 0);
    view::UndoTrimForMemory();
    gui::HWND frame = app::Shell().frameWindow;
    gui::MoveWindow(frame, 20, 20, 900, 600, true);
    for (int i = 0; i < 20; ++i) {
        gui::ProcessPendingEvents();
        usleep(20000);
    }
    ASSERT_TRUE(gui::OpenMenuBarItemForTest(frame, app::kMenuEdit));
    for (int i = 0; i < 20; ++i) {
        gui::ProcessPendingEvents();
        usleep(20000);
    }
    EXPECT_TRUE(gui::GrabScreenToPng(std::string(dir) + "/edit-menu.png"));
    gui::CloseMenusForTest();
    view::Undo().install_undo_item = nullptr;
}

} // namespace
