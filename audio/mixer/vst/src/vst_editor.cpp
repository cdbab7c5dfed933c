/*
 * Opens a window for a plug-in's own editor, fits it to the editor's size, and feeds the editor
 * from a timer until the window is closed. The plug-in's address is kept in the window itself, so
 * the close and idle functions need just the handle, and the wrapper must outlive the window.
 */
#include "audio/mixer/vst/vst_editor.h"

#include "platform/gui/window.h"

namespace mizar::audio::hosting {
namespace {

constexpr const char* kEditorClass = "MizarVstEditor";
NativeWindowIdFn g_native_id = nullptr;

// Reads back the pointer that VstEditorOpenWindow stores at offset 0, in the 8 extra bytes the
// class reserves.
VstPluginWrapper* PluginOf(gui::HWND window) {
    return reinterpret_cast<VstPluginWrapper*>(gui::GetWindowLongPtr(window, 0));
}

gui::LRESULT EditorProc(gui::HWND window, uint32_t message, gui::WPARAM wparam, gui::LPARAM lparam) {
    return gui::DefWindowProc(window, message, wparam, lparam);
}

void IdleTimer(gui::HWND window, uint32_t, uintptr_t, uint32_t) {
    VstEditorIdleTick(window);
}

} // namespace

void VstEditorSetNativeIdSource(NativeWindowIdFn fn) {
    g_native_id = fn;
}

gui::HWND VstEditorOpenWindow(VstPluginWrapper& plugin, const std::string& title) {
    if (plugin.CanDo(kCanDoOwnEditor) == 0) return nullptr;
    if (!gui::IsWindowClassRegistered(kEditorClass)) {
        gui::WindowClass c;
        c.name = kEditorClass;
        c.proc = &EditorProc;
        c.extra_bytes = 8;
        gui::RegisterWindowClass(c);
    }
    int32_t rect[4] = {};
    plugin.EditorRect(rect);
    // An editor that gives no size before it is open starts at 320 by 200.
    const int32_t width = rect[2] > 0 ? rect[2] : 320;
    const int32_t height = rect[3] > 0 ? rect[3] : 200;
    gui::HWND window = gui::CreateWindowEx(0, kEditorClass, title, gui::WS_POPUP | gui::WS_CAPTION | gui::WS_SYSMENU,
                                           gui::CW_USEDEFAULT, gui::CW_USEDEFAULT, width, height, nullptr, 0, nullptr);
    if (window == nullptr) return nullptr;
    gui::SetWindowLongPtr(window, 0, reinterpret_cast<intptr_t>(&plugin));
    gui::ShowWindow(window, gui::SW_SHOW);
    // Without an id source the editor is opened with a null parent.
    const uintptr_t native = g_native_id != nullptr ? g_native_id(window) : 0;
    plugin.OpenEditor(reinterpret_cast<void*>(native), 0);
    // Many editors know their size only once they are open.
    int32_t opened[4] = {};
    plugin.EditorRect(opened);
    if (opened[2] > 0 && opened[3] > 0 && (opened[2] != width || opened[3] != height)) {
        const gui::Rect r = gui::GetWindowRect(window);
        gui::MoveWindow(window, r.left, r.top, opened[2], opened[3], true);
    }
    gui::SetTimer(window, kEditorIdleTimer, kEditorIdlePeriodMs, &IdleTimer);
    return window;
}

void VstEditorCloseWindow(gui::HWND window) {
    if (window == nullptr || !gui::IsWindow(window)) return;
    // The timer stops first, so that no tick reaches a closed editor, and the editor closes while
    // its window still exists.
    gui::KillTimer(window, kEditorIdleTimer);
    if (VstPluginWrapper* p = PluginOf(window)) p->CloseEditor();
    gui::DestroyWindow(window);
}

void VstEditorIdleTick(gui::HWND window) {
    VstPluginWrapper* p = window != nullptr ? PluginOf(window) : nullptr;
    if (p == nullptr) return;
    int32_t idle[5] = {0, 0, 0, 0, 0};
    p->EditorMessage(idle);
}

} // namespace mizar::audio::hosting
