#include "viewengine/value_list_window.h"

#include <algorithm>
#include <cstring>

#include "app/platform/gdi.h"
#include "app/window_record.h"
#include "viewengine/draw/port.h"
#include "viewengine/value_editing.h"
#include "viewengine/value_formats.h"
#include "viewengine/widgets.h"

namespace mizar::view {
namespace {

constexpr int32_t kValueItemWidthEvent = 0x8D;

// What the choice needs once the list has closed.
struct ValueList {
    std::vector<int32_t> values;
    SpecEntry* entry = nullptr;
    uint8_t* data = nullptr;
    bool direct = false;
    bool track = false;     // the choice goes through the tracked-value change
    bool contiguous = true; // the lines are first, first + 1, ...: the list answers values
};

ValueList& value_list() {
    static ValueList v;
    return v;
}

SpecEntry* value_object(SpecEntry* e) {
    for (int i = 0; e && i < 8 && e->leaf_kind() == kSpecAdapter; ++i)
        ++e;
    return e;
}

void store_choice(int32_t chosen, bool cancelled, intptr_t, intptr_t, intptr_t) {
    ValueList& v = value_list();
    if (cancelled || !v.entry || v.values.empty()) return;
    const int32_t index = v.contiguous ? chosen - v.values.front() : chosen;
    if (index < 0 || size_t(index) >= v.values.size()) return;
    const int32_t value = v.values[size_t(index)];
    if (!v.track) {
        SpecSetValue(v.entry, v.data, value);
        return;
    }
    PortState& p = Port();
    SpecEntry* const tracked = p.tracked;
    uint8_t* const value_data = p.value_data;
    p.tracked = v.entry;
    p.value_data = v.data;
    SpecSetTrackedValue(v.direct ? 0x100 : 0, value);
    Port().tracked = tracked;
    Port().value_data = value_data;
}

int32_t item_width(SpecEntry* e, uint8_t* data, const std::vector<int32_t>& values) {
    SpecEntry* v = value_object(e);
    if (v && v->leaf_kind() == kSpecHandlerObject && v->handler && !v->width)
        if (int32_t w = v->handler(kValueItemWidthEvent, 0, 0, v, data); w > 0) return w;
    int32_t widest = v ? v->width : 0;
    // Measured texts where a font is at hand; a plain character estimate otherwise.
    for (size_t i = 0; i < values.size() && i < 256; ++i) {
        const std::string t = ValueListText(e, values[i]);
        const int32_t w = app::Gdi().device ? app::TextWidth(t) : int32_t(t.size()) * 7;
        widest = std::max(widest, w + 8);
    }
    return widest;
}

} // namespace

std::vector<int32_t> ValueListValues(SpecEntry* entry, uint8_t* data) {
    std::vector<int32_t> out;
    SpecEntry* e = value_object(entry);
    if (!e) return out;
    const ValueEnumerator next = SpecCurrentEnumerator();
    if (SpecEnumeratedCount() > 0 && next) {
        for (int32_t v = next(kEnumSentinel, e);
             v != kEnumSentinel && out.size() < size_t(kPopupListMaxItems); v = next(v, e))
            out.push_back(v);
        return out;
    }
    int32_t low = e->minimum, high = e->maximum;
    if (e->leaf_kind() == kSpecHandlerObject && e->handler) {
        high = e->handler(kValueMaximum, 0, 0, e, data);
        low = e->handler(kValueMinimum, 0, 0, e, data);
    }
    const int64_t count = std::clamp<int64_t>(int64_t(high) - low + 1, 0, kPopupListMaxItems);
    for (int64_t i = 0; i < count; ++i)
        out.push_back(int32_t(low + i));
    return out;
}

std::string ValueListText(SpecEntry* entry, int32_t value) {
    SpecEntry* e = value_object(entry);
    if (!e) return {};
    if (e->leaf_kind() == kSpecPopup && e->names.tag() != SpecOperand::Tag::Number) {
        int32_t width = e->name_width ? e->name_width : 99;
        const char* list = e->names.text();
        const char* cell = list ? NameListCell(value - e->minimum, width, list) : nullptr;
        std::string text =
            cell ? std::string(cell, strnlen(cell, size_t(std::max(width, 0)))) : std::string();
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        return text;
    }
    return FormattedText(value, e->format);
}

int32_t ValueIndexInList(SpecEntry* entry, uint8_t* data, int32_t value) {
    const std::vector<int32_t> values = ValueListValues(entry, data);
    const auto it = std::find(values.begin(), values.end(), value);
    return it == values.end() ? -1 : int32_t(it - values.begin());
}

namespace {
int32_t open_list(SpecEntry* entry, int32_t x, int32_t y, uint8_t* data, bool track, bool direct,
                  gui::HWND window) {
    ValueList& v = value_list();
    v.values = ValueListValues(entry, data);
    v.entry = entry;
    v.data = data;
    v.track = track;
    v.direct = direct;
    const int32_t current = SpecGetValue(entry, data);
    const auto at = std::find(v.values.begin(), v.values.end(), current);
    v.contiguous = true;
    for (size_t i = 1; i < v.values.size() && v.contiguous; ++i)
        v.contiguous = v.values[i] == v.values[0] + int32_t(i);

    PopupListRequest request;
    request.count = int32_t(v.values.size());
    // An enumeration with gaps answers line numbers, which only the own handler maps back.
    request.first_value = v.contiguous && !v.values.empty() ? v.values.front() : 0;
    request.current = at == v.values.end() ? 0 : int32_t(at - v.values.begin());
    request.text = [entry](int32_t index) {
        const ValueList& list = value_list();
        return index >= 0 && size_t(index) < list.values.size()
                   ? ValueListText(entry, list.values[size_t(index)])
                   : std::string();
    };
    request.item_width = item_width(entry, data, v.values);
    request.item_height = app::Gdi().line_height > 0 ? app::Gdi().line_height : 13;
    app::WindowRecord* r = app::CurrentWindowRecord();
    request.owner = window ? window : r ? r->window : nullptr;
    gui::Point point{x - 2, y - 2};
    if (request.owner) gui::ClientToScreen(request.owner, &point);
    request.at = point;
    // A handler stored by the caller takes the choice of a plain list; a drag always stores it.
    if (track || !v.contiguous || !HasPopupMenuHandler()) SetPopupMenuHandler(store_choice, 0, 0, 0);
    RunListWindow(request);
    return current;
}
} // namespace

int32_t RunValueListWindow(SpecEntry* entry, int32_t x, int32_t y, uint8_t* data, gui::HWND window) {
    return entry ? open_list(entry, x, y, data, false, false, window) : 0;
}

int32_t SpecDragValue(SpecEntry* entry, int32_t x, int32_t y, uint8_t* data, bool direct) {
    if (!entry) return 0;
    PortState& p = Port();
    SpecEntry* const tracked = p.tracked;
    uint8_t* const value_data = p.value_data;
    p.tracked = entry;
    p.value_data = data;
    const int32_t current = open_list(entry, x, y, data, true, direct, nullptr);
    Port().tracked = tracked;
    Port().value_data = value_data;
    return current;
}

} // namespace mizar::view
