// The help tag as a tool window of the platform's static control.
#include "editors/help_tag.h"

#include "platform/gui/controls.h"

namespace mizar::editors {
namespace {

constexpr int32_t kOffsetX = 16, kOffsetY = 20, kWidth = 150, kHeight = 34;

} // namespace

HelpTagState& HelpTag() {
    static HelpTagState s;
    return s;
}

void BeginHelpTagDrawing(int format) {
    HelpTagState& h = HelpTag();
    h.format = format;
    h.text.clear();
    h.shown = true;
}

void DrawHelpTagText(const std::string& operation, const std::string& value, int32_t x, int32_t y) {
    HelpTagState& h = HelpTag();
    if (!h.shown) return;
    const std::string text = value.empty() ? operation : operation + "\n" + value;
    if (!h.window || !gui::IsWindow(h.window))
        h.window = gui::CreateWindowEx(gui::WS_EX_TOOLWINDOW, gui::kStaticClass, text, gui::WS_POPUP,
                                       x + kOffsetX, y + kOffsetY, kWidth, kHeight, nullptr, 0, nullptr);
    if (!h.window) {
        h.text = text;
        return;
    }
    if (text != h.text) gui::SetWindowText(h.window, text);
    gui::MoveWindow(h.window, x + kOffsetX, y + kOffsetY, kWidth, kHeight, true);
    if (h.text.empty()) gui::ShowWindow(h.window, gui::SW_SHOW);
    h.text = text;
}

void EndHelpTagDrawing() {
    HelpTagState& h = HelpTag();
    if (h.window && gui::IsWindow(h.window)) gui::DestroyWindow(h.window);
    h.window = nullptr;
    h.shown = false;
}

} // namespace mizar::editors
