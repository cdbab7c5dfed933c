#pragma once
// The least editor window: a floating window with a caption whose content a routine draws and
// whose clicks and idle time it answers. Header-only. GUI thread only.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/gui/paint.h"
#include "platform/gui/window.h"

namespace mizar::app {

struct EditorWindowContent {
    std::function<void(gui::HDC dc, const gui::Rect& client)> draw;
    std::function<void(int32_t x, int32_t y)> click;
    std::function<void(uint32_t character)> character; // a typed character (UTF-32)
    std::function<void()> idle;                        // about every 100 ms while the window is open
    std::function<void()> closed;                      // the window went away
};

namespace detail {

constexpr const char* kEditorWindowClass = "MizarEditorWindow";
constexpr uintptr_t kEditorIdleTimer = 1;

inline EditorWindowContent* editor_content(gui::HWND w) {
    return reinterpret_cast<EditorWindowContent*>(gui::GetWindowLongPtr(w, 0));
}

inline gui::LRESULT editor_window_proc(gui::HWND w, uint32_t m, gui::WPARAM wp, gui::LPARAM lp) {
    switch (m) {
    case gui::WM_CREATE: {
        auto* info = reinterpret_cast<const gui::CreateInfo*>(lp);
        gui::SetWindowLongPtr(w, 0, reinterpret_cast<intptr_t>(info->create_param));
        gui::SetTimer(w, kEditorIdleTimer, 100, nullptr);
        return 0;
    }
    case gui::WM_PAINT: {
        gui::PaintInfo paint;
        gui::HDC dc = gui::BeginPaint(w, &paint);
        if (EditorWindowContent* c = editor_content(w); c && c->draw && dc)
            c->draw(dc, gui::GetClientRect(w));
        if (dc) gui::DeleteDC(dc);
        gui::EndPaint(w, &paint);
        return 0;
    }
    // The routines run from copies: they may close the window, which frees the content.
    case gui::WM_LBUTTONDOWN:
        if (EditorWindowContent* c = editor_content(w); c && c->click) {
            auto click = c->click;
            click(int32_t(int16_t(lp & 0xFFFF)), int32_t(int16_t((lp >> 16) & 0xFFFF)));
        }
        return 0;
    case gui::WM_CHAR:
        if (EditorWindowContent* c = editor_content(w); c && c->character) {
            auto character = c->character;
            character(uint32_t(wp));
            return 0;
        }
        return gui::DefWindowProc(w, m, wp, lp);
    case gui::WM_TIMER:
        if (EditorWindowContent* c = editor_content(w); c && c->idle && wp == kEditorIdleTimer) {
            auto idle = c->idle;
            idle();
        }
        return 0;
    case gui::WM_DESTROY: {
        gui::KillTimer(w, kEditorIdleTimer);
        EditorWindowContent* c = editor_content(w);
        gui::SetWindowLongPtr(w, 0, 0);
        if (c && c->closed) c->closed();
        delete c;
        return 0;
    }
    default:
        return gui::DefWindowProc(w, m, wp, lp);
    }
}

} // namespace detail

// The form window opened last, while it is still open (null otherwise).
inline gui::HWND& LastOpenedFormWindow() {
    static gui::HWND window = nullptr;
    return window;
}
inline gui::HWND OpenFormWindow() {
    gui::HWND w = LastOpenedFormWindow();
    return w && gui::IsWindow(w) ? w : nullptr;
}

// Opens the window with a client area of width x height at (x, y); null when it cannot be made.
inline gui::HWND OpenEditorWindow(const std::string& title, EditorWindowContent content, int32_t x, int32_t y,
                                  int32_t width, int32_t height, uint32_t flags) {
    if (!gui::IsWindowClassRegistered(detail::kEditorWindowClass))
        gui::RegisterWindowClass({detail::kEditorWindowClass, 0, detail::editor_window_proc, 8, nullptr});
    auto* owned = new EditorWindowContent(std::move(content));
    gui::HWND w = gui::CreateWindowEx(gui::WS_EX_TOOLWINDOW, detail::kEditorWindowClass, title,
                                      gui::WS_POPUP | gui::WS_CAPTION | gui::WS_SYSMENU | flags, x, y, width,
                                      height, nullptr, 0, owned);
    if (!w) {
        delete owned;
        return nullptr;
    }
    LastOpenedFormWindow() = w;
    gui::ShowWindow(w, gui::SW_SHOW);
    gui::UpdateWindow(w);
    return w;
}

} // namespace mizar::app
