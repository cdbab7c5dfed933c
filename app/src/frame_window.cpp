/*
 * Handles the messages of the application's main frame: it creates the status bar and MDI client,
 * routes menu commands and keys, opens dropped files and reports activation changes. Most work is
 * passed on to hooks or other modules, and what is left goes to the default frame procedure.
 * Activation is recorded at once but reaches the hook only while tracking is on; switching
 * tracking on delivers a change missed before. Files are opened through a table of openers keyed
 * by type.
 */
#include "app/frame_window.h"

#include "app/cursors.h"
#include "app/main_loop.h"
#include "app/menus.h"
#include "app/platform/alert.h"
#include "app/platform/main_loop_state.h"
#include "app/shell_services.h"
#include "app/startup.h"
#include "app/window_record.h"
#include "midifunctions/foreign_import.h"
#include "platform/core/atomic_file.h"
#include "platform/gui/application.h"
#include "platform/gui/message_box.h"

#include <cctype>

namespace mizar::app {
namespace {

constexpr intptr_t kMdiClientId = 3244;

struct FrameState {
    bool tracking = false;           // activation changes reach the hook only once the loop runs
    bool active = true;              // as the frame last heard it
    bool passed_deactivated = false; // as the hook last heard it
    uintptr_t shape_before_deactivation = 0;
};

FrameState& frame() {
    static FrameState s;
    return s;
}

// The hook runs before the cursor is touched, so a shape it sets on deactivation is the one saved
// and restored later.
void pass_activation(bool deactivated) {
    FrameState& f = frame();
    f.passed_deactivated = deactivated;
    if (MainLoop().hooks.app_activated) MainLoop().hooks.app_activated(deactivated);
    if (deactivated) {
        f.shape_before_deactivation = CurrentCursorShape();
        SetArrowCursor();
    } else {
        SetCursorShape(f.shape_before_deactivation);
    }
}

uint32_t extension_type(const std::string& name) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.size() - dot > 4) return 0;
    uint32_t code = 0;
    for (size_t i = dot; i < dot + 4; ++i) {
        char c = i < name.size() ? char(std::toupper(static_cast<unsigned char>(name[i]))) : ' ';
        code = code << 8 | uint8_t(c);
    }
    return code;
}

gui::LRESULT frame_create(gui::HWND window) {
    ShellGlobals& shell = Shell();
    shell.statusBar = gui::CreateWindowEx(0, gui::kStatusBarClass, "", gui::WS_CHILD | gui::WS_VISIBLE, 0, 0,
                                          0, 0, window, 0, nullptr);
    if (!shell.statusBar) gui::MessageBoxOk(window, "Status Bar not created!", kProductName);
    gui::SendMessage(shell.statusBar, gui::SB_SETTEXT, 0, reinterpret_cast<gui::LPARAM>(""));
    shell.mdiClient = gui::CreateWindowEx(gui::WS_EX_CLIENTEDGE, gui::kMdiClientClass, "",
                                          gui::WS_CHILD | gui::WS_VISIBLE | gui::WS_CLIPCHILDREN, 0, 0, 0, 0,
                                          window, kMdiClientId, nullptr);
    gui::DragAcceptFiles(window, true);
    // A missing status bar is merely reported, but without the MDI client the answer -1 makes
    // creation of the frame fail.
    return shell.mdiClient ? 0 : -1;
}

} // namespace

gui::LRESULT FrameWindowProc(gui::HWND window, uint32_t message, gui::WPARAM wparam, gui::LPARAM lparam) {
    BusyScope busy;
    ShellGlobals& shell = Shell();
    switch (message) {
    case gui::WM_CREATE:
        return frame_create(window);
    case gui::WM_DESTROY:
        pending::ReleaseExternalEditorLink();
        gui::DragAcceptFiles(window, false);
        gui::KillTimer(window, kMainTimerId);
        ClearActiveWindowRecords();
        // Cleared so that code testing these handles for null, such as the popup menu's choice of
        // owner, does not use a destroyed window.
        if (shell.frameWindow == window) {
            shell.frameWindow = nullptr;
            shell.mdiClient = nullptr;
            shell.statusBar = nullptr;
        }
        gui::PostQuitMessage(0);
        return 0;
    case gui::WM_SIZE: {
        int32_t width = gui::LowWord(uintptr_t(lparam));
        // Right edges of the first two parts: a width of 800 gives 740 and 780, leaving the last
        // 20 pixels free.
        int32_t edges[2] = {width - 60, width - 20};
        gui::SendMessage(shell.statusBar, gui::SB_SETPARTS, 2, reinterpret_cast<gui::LPARAM>(edges));
        return 0;
    }
    case gui::WM_ACTIVATE:
        if (wparam && ActiveWindowRecord()) ActivateWindowRecord(ActiveWindowRecord(), true);
        return 0;
    // Not passed to the default procedure, which would destroy the window; whether the program
    // ends is left to OnQuit.
    case gui::WM_CLOSE:
        OnQuit();
        return 0;
    case gui::WM_QUERYENDSESSION:
        OnQuit();
        return 1;
    case gui::WM_SETTINGCHANGE:
    case gui::WM_DISPLAYCHANGE:
        ReleaseDisplay();
        InitDisplay();
        return gui::DefFrameProc(window, shell.mdiClient, message, wparam, lparam);
    case gui::WM_ACTIVATEAPP:
        FrameOnActivateApp(wparam != 0);
        return 0;
    case gui::WM_COMMAND:
        // A high word of zero marks a menu choice. The default procedure gets the message in
        // either case, as MDI needs it for its own window commands.
        if (gui::HighWord(wparam) == 0)
            DispatchMenuCommand(MenuBarWindow() ? MenuBarWindow() : ActiveWindowRecord(),
                                uint32_t(wparam & 0xFFFF));
        return gui::DefFrameProc(window, shell.mdiClient, message, wparam, lparam);
    case gui::WM_INITMENUPOPUP:
        RefreshMenusForPopup(int(lparam));
        return 0;
    case gui::WM_DROPFILES: {
        auto drop = reinterpret_cast<gui::HDROP>(wparam);
        // The names are copied out first, because DragFinish frees the drop they come from.
        std::vector<std::string> paths;
        for (uint32_t i = 0, n = gui::DragQueryFileCount(drop); i < n; ++i)
            paths.push_back(gui::DragQueryFile(drop, i));
        gui::DragFinish(drop);
        const gui::Point at = gui::GetCursorPos();
        // A nonzero answer from the hook means it dealt with the files; otherwise they are opened
        // one by one.
        if (auto taken = MainLoop().hooks.files_dropped; taken && taken(paths, at.x, at.y)) return 0;
        for (const std::string& path : paths)
            OpenDocumentFile(path);
        return 0;
    }
    case gui::WM_MENUSELECT:
        ShowMenuHelp(uint32_t(wparam & 0xFFFF));
        return 0;
    // Keys that no child window takes: the global key commands. While the frame itself holds the
    // focus (after its menu bar, say) a key goes to the active window first, as it would when
    // that window had the focus, so the shortcuts its menus show work.
    case gui::WM_KEYDOWN:
    case gui::WM_SYSKEYDOWN: {
        // Stops a loop: if the active window hands the key back to the frame, the second arrival
        // skips the forwarding and goes on to the global keys.
        static bool passing = false;
        WindowRecord* active = ActiveWindowRecord();
        if (message == gui::WM_KEYDOWN && !passing && active && active->window &&
            gui::IsWindow(active->window)) {
            passing = true;
            const gui::LRESULT answer = gui::SendMessage(active->window, message, wparam, lparam);
            passing = false;
            return answer;
        }
        if (!pending::FormKeyEvent(wparam, lparam))
            return gui::DefFrameProc(window, shell.mdiClient, message, wparam, lparam);
        // Stays 1 without a hook, so the key gets default handling; a hook that uses the key sets
        // it to 0.
        int32_t unused = 1;
        if (MainLoop().hooks.global_key) MainLoop().hooks.global_key(int32_t(wparam), &unused);
        if (unused) return gui::DefFrameProc(window, shell.mdiClient, message, wparam, lparam);
        return 0;
    }
    default:
        return gui::DefFrameProc(window, shell.mdiClient, message, wparam, lparam);
    }
}

void FrameOnActivateApp(bool active) {
    FrameState& f = frame();
    // Recorded even while tracking is off, so that SyncAppActiveState can catch up.
    f.active = active;
    if (!f.tracking) return;
    pass_activation(!active);
}

void SyncAppActiveState(bool on) {
    FrameState& f = frame();
    f.tracking = on;
    // If the program lost activation before tracking began, active is false while the hook has
    // heard nothing, so the two differ and the deactivation is passed now. If they agree, the hook
    // is not called again.
    if (on && f.passed_deactivated != !f.active) pass_activation(!f.active);
}

// Returns 1 for any path that is not empty, even when no opener matches its type, so the result
// does not tell whether a document was opened.
int OpenDocumentFile(const std::string& path) {
    if (path.empty()) return 0;
    uint32_t type = extension_type(path);
    // A file of another name that holds another program's song opens as a song: the reader looks
    // at its first bytes.
    if (type != kTypeSong && type != kTypeMidiFile) {
        uint8_t head[4] = {};
        // All four bytes must be read; a shorter or unreadable file keeps the type from its name.
        if (platform::ReadFileHead(path, head, sizeof head) == long(sizeof head) &&
            midifunctions::ForeignSongKind(head, sizeof head) != midifunctions::ForeignKind::None)
            type = kTypeSong;
    }
    for (const DocumentOpenerEntry& e : Shell().documentOpeners) {
        // An entry without a function is passed over, and the search stops at the first usable
        // match.
        if (e.type != type || !e.opener) continue;
        e.opener(path, 1, 0);
        break;
    }
    return 1;
}

void ResetFrameState() {
    frame() = FrameState{};
    ResetStatusBarText();
}

} // namespace mizar::app
