/*
 * Shows the progress of a long operation in the status bar, as a text with a bar beside it, held
 * back until a delay has passed. ProgressBarBegin sets the show time, ProgressBarUpdate shows and
 * advances the bar once that time is reached, and ProgressBarEnd removes it and restores the
 * earlier status text. They work on one shared state, so a nested begin joins the progress already
 * running and a single end closes it.
 */
#include "viewengine/status_progress.h"

#include <algorithm>

#include "app/status_bar.h"
#include "app/shell_globals.h"
#include "platform/core/clock.h"
#include "platform/gui/controls.h"
#include "platform/gui/gdi.h"
#include "platform/gui/paint.h"

namespace mizar::view {
namespace {

enum class ProgressState : uint8_t { Closed, Begun, Shown };

struct ProgressStatus {
    ProgressHost host;
    std::string text;
    std::string saved_status;
    bool text_shown = false;
    gui::HWND bar = nullptr;
    int32_t bar_width = 0;
    int32_t text_width_at_creation = 0;
    int32_t last_position = 0;
    uint32_t show_time = 0;
    ProgressState state = ProgressState::Closed;
    int32_t begin_count = 0;
    bool kept = false;
    bool closing = false;
    bool suppressed = false;
};

ProgressStatus& progress() {
    static ProgressStatus s;
    return s;
}

uint32_t now_ms() {
    const auto& clock = progress().host.now_ms;
    return clock ? clock() : platform::TickCount();
}

gui::HWND status_bar() {
    const auto& source = progress().host.status_bar;
    return source ? source() : app::Shell().statusBar;
}

// Signed, so a show time just past the clock's wrap still counts as later.
bool show_time_passed() { return int32_t(now_ms() - progress().show_time) >= 0; }

int32_t text_width(gui::HWND bar_parent, const std::string& text) {
    gui::HDC dc = gui::GetDC(bar_parent);
    // Without a device context the width is estimated at 6 pixels a character.
    if (!dc) return int32_t(text.size()) * 6;
    auto* font = reinterpret_cast<gui::HFONT>(gui::SendMessage(bar_parent, gui::WM_GETFONT, 0, 0));
    gui::HFONT old = font ? gui::SelectFont(dc, font) : nullptr;
    gui::Size size;
    gui::GetTextExtentPoint32(dc, text.c_str(), int32_t(text.size()), &size);
    if (font) gui::SelectFont(dc, old);
    gui::ReleaseDC(bar_parent, dc);
    return size.cx;
}

void destroy_bar() {
    ProgressStatus& p = progress();
    if (!p.bar || p.closing) return;
    // p.bar stays set while DestroyWindow sends its messages, so this flag stops a nested call
    // from destroying the window twice.
    p.closing = true;
    gui::DestroyWindow(p.bar);
    p.bar = nullptr;
    p.closing = false;
}

void show_now() {
    ProgressStatus& p = progress();
    const gui::HWND sb = status_bar();
    // Returning early leaves the state as it was; from Begun, the next ProgressBarUpdate past the
    // show time tries again.
    if (p.suppressed || !sb || !gui::IsWindowVisible(sb)) return;
    if (p.host.text_edit_open && p.host.text_edit_open()) return;
    const int32_t width = text_width(sb, p.text);
    // A longer text than the bar was placed for would run under it.
    if (p.bar && width > p.text_width_at_creation) destroy_bar();
    app::SetStatusBarText(p.text);
    p.text_shown = true;
    if (!p.bar) {
        const gui::Rect client = gui::GetClientRect(sb);
        // Room is what the text, a gap of 10 and 60 spare pixels leave: a client width of 600 and
        // a text of 200 give 330, capped at the maximum. Below the minimum only the text is shown,
        // and a bar_width of 0 stops the position from advancing.
        const int32_t room = (client.right - client.left) - (width + 10) - 60;
        const int32_t bar_width = std::min(room, kProgressBarMaxWidth);
        p.text_width_at_creation = width;
        if (bar_width >= kProgressBarMinWidth) {
            const int32_t height = std::max(8, (client.bottom - client.top) - 6);
            const int32_t y = (client.bottom - client.top - height) / 2 + 1;
            p.bar = gui::CreateWindowEx(0, gui::kProgressClass, "", gui::WS_CHILD | gui::WS_VISIBLE, width + 10, y,
                                        bar_width, height, sb, 0, nullptr);
            // The range equals the width, so last_position counts pixels, not the caller's units.
            if (p.bar) gui::SendMessage(p.bar, gui::PBM_SETRANGE32, 0, bar_width);
        }
        p.bar_width = p.bar ? bar_width : 0;
    }
    p.state = ProgressState::Shown;
}

} // namespace

void SetProgressHost(ProgressHost host) { progress().host = std::move(host); }
void SetProgressSuppressed(bool suppressed) { progress().suppressed = suppressed; }
bool IsProgressBarOpen() { return progress().bar != nullptr; }
gui::HWND ProgressBarWindow() { return progress().bar; }

int32_t ProgressBarBegin(int32_t delay_ms, const std::string& text) {
    ProgressStatus& p = progress();
    // A negative delay waits its absolute value and marks the progress as kept: -500 waits 500 ms
    // and survives ProgressBarEndUnlessKept.
    if (delay_ms < 0) {
        p.kept = true;
        delay_ms = -delay_ms;
    }
    // Saved on the first begin only, since a later one could save the progress text itself.
    if (p.state == ProgressState::Closed) p.saved_status = app::GetStatusBarText();
    p.text = text;
    if (p.state == ProgressState::Shown) delay_ms = 0;
    if (p.state == ProgressState::Closed) p.state = ProgressState::Begun;
    ++p.begin_count;
    p.show_time = now_ms() + uint32_t(delay_ms);
    if (p.host.wait_cursor) p.host.wait_cursor(true);
    if (show_time_passed()) {
        show_now();
        p.last_position = 0;
        if (p.bar) gui::SendMessage(p.bar, gui::PBM_SETPOS, 0, 0);
        return 0;
    }
    return p.last_position;
}

int32_t ProgressBarUpdate(int32_t position, int32_t total) {
    ProgressStatus& p = progress();
    if (position == 0 && total != 0) p.last_position = 0;
    if (p.state == ProgressState::Closed || !show_time_passed()) return p.last_position;
    if (p.state != ProgressState::Shown) show_now();
    // Widened to 64 bits because the product can pass the 32-bit limit: width 300 at 10,000,000 of
    // 40,000,000 makes 3,000,000,000 before the division and 75 after it.
    const int32_t shown = total > 0 ? int32_t(int64_t(p.bar_width) * position / total) : 0;
    if (shown > p.last_position) {
        p.last_position = shown;
        if (p.bar) gui::SendMessage(p.bar, gui::PBM_SETPOS, gui::WPARAM(shown), 0);
    }
    return p.last_position;
}

void ProgressBarEnd() {
    ProgressStatus& p = progress();
    p.kept = false;
    destroy_bar();
    if (p.state != ProgressState::Closed && p.host.wait_cursor) p.host.wait_cursor(false);
    // If the text never appeared, the status bar is left as it is.
    if (p.text_shown) app::SetStatusBarText(p.saved_status);
    p.text_shown = false;
    p.state = ProgressState::Closed;
    p.begin_count = 0;
    p.last_position = 0;
}

void ProgressBarEndUnlessKept() {
    if (!progress().kept) ProgressBarEnd();
}

} // namespace mizar::view
