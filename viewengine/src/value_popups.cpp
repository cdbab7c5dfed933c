#include "viewengine/value_popups.h"

#include "app/window_record.h"
#include "platform/gui/menu.h"
#include "platform/gui/screens.h"
#include "platform/gui/window.h"
#include "viewengine/draw/port.h"
#include "viewengine/value_editing.h"
#include "viewengine/value_formats.h"
#include "viewengine/widgets.h"

#include <algorithm>

namespace mizar::view {

namespace {

PopupChooser& chooser() {
    static PopupChooser c = nullptr;
    return c;
}

std::string trimmed(std::string s) {
    std::replace(s.begin(), s.end(), kFillChar, ' ');
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    size_t start = s.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : s.substr(start);
}

// Runs the popup as a menu of the current window and takes the chosen command off the queue.
int track_menu(const std::vector<std::string>& items, int current, int32_t x, int32_t y) {
    gui::HMENU menu = gui::CreatePopupMenu();
    for (size_t i = 0; i < items.size(); ++i) {
        gui::AppendMenu(menu, int(i) == current ? gui::MF_CHECKED : gui::MF_STRING, kFirstPopupCommand + i,
                        items[i].empty() ? " " : items[i]);
    }
    app::WindowRecord* r = app::CurrentWindowRecord();
    gui::HWND owner = r ? r->window : nullptr;
    gui::Rect client{};
    if (owner) gui::ClientRectOf(owner, false, &client);
    int chosen = -1;
    if (gui::TrackPopupMenu(menu, client.left + x, client.top + y, owner)) {
        gui::Msg m;
        while (gui::PeekMessage(&m, owner, gui::WM_COMMAND, gui::WM_COMMAND)) {
            const uint32_t id = uint32_t(m.wparam & 0xFFFF);
            if (id >= kFirstPopupCommand && id < kFirstPopupCommand + items.size())
                chosen = int(id - kFirstPopupCommand);
        }
    }
    gui::DestroyMenu(menu);
    return chosen;
}

} // namespace

int ChooseFromPopup(const std::vector<std::string>& items, int current, int32_t x, int32_t y) {
    if (items.empty()) return -1;
    return chooser() ? chooser()(items, current) : track_menu(items, current, x, y);
}

void SetPopupChooser(PopupChooser c) {
    chooser() = c;
}

bool HasValuePopup(SpecEntry* e) {
    if (!e) return false;
    if (e->leaf_kind() == kSpecPopup)
        return (e->popup_flags & kPopupMark) || e->names.tag() != SpecOperand::Tag::Number;
    return e->leaf_kind() == kSpecNumber && (e->flags & 0x10);
}

std::vector<std::string> ValuePopupItems(SpecEntry* e) {
    std::vector<std::string> items;
    if (!e || e->maximum < e->minimum || e->maximum - e->minimum > 1000) return items;
    for (int32_t v = e->minimum; v <= e->maximum; ++v) {
        if (e->leaf_kind() == kSpecPopup) {
            int32_t width = e->name_width;
            const char* list = e->names.text();
            const char* cell = list ? NameListCell(v - e->minimum, width, list) : nullptr;
            items.push_back(cell ? trimmed(std::string(cell, size_t(std::max(width, 0)))) : "-");
        } else {
            items.push_back(trimmed(FormattedText(v + e->display_offset, e->format)));
        }
    }
    return items;
}

bool SpecOpenValuePopup() {
    PortState& p = Port();
    SpecEntry* e = p.tracked;
    if (!e) return false;
    const std::vector<std::string> items = ValuePopupItems(e);
    if (items.empty()) return false;
    const int current = SpecGetValue(e, p.value_data) - e->minimum;
    const int chosen =
        chooser() ? chooser()(items, current) : track_menu(items, current, p.object_x, p.object_y);
    if (chosen < 0 || chosen >= int(items.size())) return false;
    SpecSetTrackedValue(0, e->minimum + chosen);
    return true;
}

} // namespace mizar::view
