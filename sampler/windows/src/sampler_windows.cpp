/*
 * Connects the sampler to its windows and dialogs and shows its popup menus. InstallSamplerWindows
 * fills the callbacks in the shared sampler state and the menu hook, then runs the installers of
 * the loop import and the instrument editor. A call through the menu hook reaches SamplerMenuShow,
 * which shows either a parameter menu built for that one call or the shared instrument menu, and
 * passes the choice to SamplerMenuCommand. SamplerMenuPopup shows the same instrument menu but
 * leaves the choice to its caller. Both mark the shared menu as in use while the popup is up.
 */
#include "sampler/windows/sampler_windows.h"

#include "app/file_list_popup.h"
#include "app/platform/file_layer.h"
#include "platform/gui/application.h"
#include "platform/gui/file_dialog.h"
#include "sampler/instrument_find.h"
#include "sampler/instrument_folder.h"
#include "sampler/plugin/parameter_menu.h"
#include "sampler/plugin/sampler_plugin.h"
#include "sampler/sampler_state.h"
#include "sampler/windows/instrument_editor_window.h"

namespace mizar::sampler {

namespace {

// The given folder is a fallback for a spec without one. When the dialog gives no path, the answer
// is false and spec keeps its old contents.
bool save_file_dialog(app::FileSpec& spec, const std::string& type_name, const std::string& folder,
                      const std::string& prompt) {
    gui::FileDialogSpec d;
    d.save = true;
    d.title = prompt;
    d.folder = spec.folder.empty() ? folder : spec.folder;
    d.suggested = spec.name;
    d.filter = type_name.empty() ? "All files (*)" : type_name + " (*.kvq);;All files (*)";
    const std::string path = gui::ShowFileDialog(d);
    if (path.empty()) return false;
    app::PathToFileSpec(path, spec);
    return true;
}

// A key or mouse button pressed since the last look (the message is taken, as the question
// answers it).
bool user_interrupted() {
    // Without a running GUI there is no input to look at, so the work is not interrupted.
    if (!gui::GuiRunning()) return false;
    gui::ProcessPendingEvents();
    gui::Msg m;
    // A key press found first ends the look, so a mouse press waiting beside it stays queued for
    // the next call.
    return gui::PeekMessage(&m, nullptr, gui::WM_KEYDOWN, gui::WM_KEYDOWN) ||
           gui::PeekMessage(&m, nullptr, gui::WM_LBUTTONDOWN, gui::WM_LBUTTONDOWN);
}

} // namespace

void InstallSamplerWindows() {
    SamplerState& st = Sampler();
    st.open_vsm_window = VsmOpenSettingsWindow;
    // The handle may belong to a window that is already gone, hence the check before destroying
    // it.
    st.close_vsm_window = [](void* window) {
        if (auto* w = static_cast<gui::HWND>(window); gui::IsWindow(w)) gui::DestroyWindow(w);
    };
    st.save_file_dialog = save_file_dialog;
    st.user_interrupted = user_interrupted;
    st.open_akai_window = AkaiConvertWindow;
    st.open_preferences = SamplerPreferencesOpen;
    st.find_dialog = [] { SamplerFindDialog(gui::GetActiveWindow()); };
    // The parent is looked up when the menu is shown, so it is the window active then and not the
    // one active at installation.
    SamplerMenuShowHookOf() = [](SamplerPlugin* sampler, int32_t x, int32_t y, int16_t index) {
        return SamplerMenuShow(sampler, x, y, index, gui::GetActiveWindow());
    };
    InstallRexWindows();
    InstallInstrumentEditorWindow();
}

FileListNode* SamplerMenuPopup(int32_t x, int32_t y, SamplerInstrument* current, gui::HWND window) {
    FileListNode* root = SamplerMenu();
    FileListNode* marked = nullptr;
    if (current) {
        const int32_t at = SamplerInstrumentMenuIndex(current, false);
        // A negative index means the instrument has no place in the menu; the popup then opens
        // with nothing marked.
        marked = at >= 0 ? SamplerMenuInstrumentNode(at) : nullptr;
    }
    // The walk of SamplerMenuNextInstrument must not see the menu rebuilt under it meanwhile.
    const uint16_t was = root->user_flags;
    root->user_flags |= kSamplerMenuInUse;
    FileListNode* chosen = app::FileListPopupMenu(root, x, y, nullptr, marked, nullptr, window);
    // Puts back just the in-use bit. If an outer popup had set it, it stays set, and changes made
    // to the other flags meanwhile are kept.
    root->user_flags = uint16_t((root->user_flags & ~kSamplerMenuInUse) | (was & kSamplerMenuInUse));
    return chosen;
}

bool SamplerMenuShow(SamplerPlugin* sampler, int32_t x, int32_t y, int16_t index, gui::HWND window) {
    if (!sampler) return false;
    constexpr int32_t kBelow = 38;
    // The choice is applied once the popup is gone: "Refresh menu" rebuilds the menu shown.
    if (index != 1) {
        // This menu belongs to the function, and the chosen node lies inside it, so the command
        // has to run before the pointer goes out of scope.
        std::unique_ptr<FileListNode> menu = SamplerParameterMenu(sampler, index);
        if (!menu) return false;
        FileListNode* current = nullptr;
        // Should several rows be checked, the last one becomes the current row.
        for (auto& c : menu->children)
            if (c->flags & app::kFileListChecked) current = c.get();
        FileListNode* chosen =
            app::FileListPopupMenu(menu.get(), x, y + kBelow, nullptr, current, nullptr, window);
        if (chosen) SamplerMenuCommand(sampler, index, chosen);
        return chosen != nullptr;
    }
    FileListNode* root = SamplerMenu();
    if (!root) return false;
    // The root is shared, so its title is set again for the sampler that opens it.
    app::ListNodeSetName(root, SamplerMenuTitle(sampler));
    const std::string text = SamplerMenuPrepareFind(root);
    FileListNode* marked = nullptr;
    if (SamplerInstrument* current = sampler->instrument()) {
        const int32_t at = SamplerInstrumentMenuIndex(current, false);
        marked = at >= 0 ? SamplerMenuInstrumentNode(at) : nullptr;
    }
    const uint16_t was = root->user_flags;
    root->user_flags |= kSamplerMenuInUse;
    FileListNode* chosen = app::FileListPopupMenu(
        root, x, y + kBelow, nullptr, marked,
        text.empty() ? app::FileListPopupFilter()
                     : [text](const FileListNode* n) { return SamplerFindMatch(n, text); },
        window);
    // The flag is put back before the command runs, because the command may rebuild this menu.
    root->user_flags = uint16_t((root->user_flags & ~kSamplerMenuInUse) | (was & kSamplerMenuInUse));
    if (chosen) SamplerMenuCommand(sampler, index, chosen);
    return chosen != nullptr;
}

} // namespace mizar::sampler
