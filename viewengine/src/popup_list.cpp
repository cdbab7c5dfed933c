/*
 * Puts up an owner-drawn list near a given point and hands the picked item, or a cancel, to a
 * handler stored beforehand. RunListWindow returns as soon as the list is on screen; the outcome
 * comes later from the window procedures, through choose or ClosePopupList, which both end in
 * RunPopupMenuHandler. The window, request and handler sit in the one state object behind popup(),
 * so there is one list and one pending handler at a time. When creation fails, the cancel is
 * reported before RunListWindow returns, so a handler set only afterwards misses it.
 */
#include "viewengine/popup_list.h"

#include <algorithm>

#include "platform/core/clock.h"
#include "platform/gui/application.h"
#include "platform/gui/controls.h"
#include "platform/gui/gdi.h"
#include "platform/gui/paint.h"

namespace mizar::view {
namespace {

using namespace gui;

constexpr const char* kListClass = "List";
constexpr uint32_t kDefaultDoubleClickMs = 500;

// Either simple or full is set, since each setter replaces the whole struct. The values a, b and c
// go back to full unchanged. Without run_on_cancel, a cancelled list drops the handler without
// calling it.
struct Handler {
    PopupHandlerSimple simple = nullptr;
    PopupHandler full = nullptr;
    intptr_t a = 0, b = 0, c = 0;
    bool run_on_cancel = false;
};

struct PopupListState {
    Handler handler;
    HWND window = nullptr;
    HWND list = nullptr;
    WindowProc list_proc = nullptr;
    PopupListRequest request;
    PopupListLayout layout;
    int32_t item_width = 0, item_height = 0;
    uint32_t opened_at = 0;
    int32_t moves = 0;
    // Counts only the moves that changed the selection. While it is zero, a quick button release
    // is still taken as the end of the click that opened the list.
    int32_t moved_selections = 0;
    bool key_char = false;
    std::function<uint32_t()> now_ms;
    uint32_t double_click_ms = kDefaultDoubleClickMs;
};

PopupListState& popup() {
    static PopupListState s;
    return s;
}

uint32_t now_ms() {
    return popup().now_ms ? popup().now_ms() : platform::TickCount();
}

// Items run down each column first. With 20 rows and items of 80 by 16, the point (170, 40) is
// column 2, row 2, so index 42. The row test keeps a point below the last row from counting as an
// item of the next column; -1 means no item.
int32_t item_at(int32_t x, int32_t y) {
    const PopupListState& s = popup();
    if (x < 0 || y < 0 || s.item_width <= 0 || s.item_height <= 0) return -1;
    const int32_t column = x / s.item_width, row = y / s.item_height;
    if (row >= s.layout.rows) return -1;
    const int32_t index = column * s.layout.rows + row;
    return index < s.request.count ? index : -1;
}

// The handles are cleared before DestroyWindow, so messages sent during destruction find no list,
// and a nested call does nothing. The request stays in place.
void destroy_list() {
    PopupListState& s = popup();
    const HWND window = s.window;
    s.window = nullptr;
    s.list = nullptr;
    if (window) {
        if (GetCapture()) ReleaseCapture();
        DestroyWindow(window);
    }
}

void choose(int32_t index) {
    PopupListState& s = popup();
    const int32_t value = s.request.first_value + index;
    // The list goes before the handler runs, so what the handler opens is not covered by it.
    destroy_list();
    RunPopupMenuHandler(value, false);
}

LRESULT ListBoxProc(HWND list, uint32_t message, WPARAM wparam, LPARAM lparam) {
    PopupListState& s = popup();
    const WindowProc old = s.list_proc;
    switch (message) {
    case WM_MOUSEMOVE:
        // The first moves are the hand settling after the click that opened the list.
        if (++s.moves > 3) {
            const int32_t index = item_at(LowWord(uintptr_t(lparam)), HighWord(uintptr_t(lparam)));
            if (index >= 0 && index != int32_t(CallWindowProc(old, list, LB_GETCURSEL, 0, 0))) {
                // LB_SETCURSEL sends no LBN_SELCHANGE, so following the pointer moves the bar
                // without choosing anything.
                CallWindowProc(old, list, LB_SETCURSEL, WPARAM(index), 0);
                ++s.moved_selections;
            }
        }
        return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
        const int32_t index = item_at(LowWord(uintptr_t(lparam)), HighWord(uintptr_t(lparam)));
        const int32_t selection = int32_t(CallWindowProc(old, list, LB_GETCURSEL, 0, 0));
        // The unsigned difference stays right when the millisecond counter wraps. The release
        // counts as over the selection only if the item under the pointer is the selected one, not
        // merely some item.
        switch (PopupReleaseDecision(s.moved_selections, now_ms() - s.opened_at, s.double_click_ms,
                                     index >= 0 && index == selection)) {
        case PopupRelease::StayOpen:
            return 0;
        case PopupRelease::Choose:
            choose(selection);
            return 0;
        case PopupRelease::Close:
            ClosePopupList();
            return 0;
        }
        return 0;
    }
    case WM_KEYDOWN:
        if (wparam == WPARAM(VK_RETURN)) {
            choose(int32_t(CallWindowProc(old, list, LB_GETCURSEL, 0, 0)));
            return 0;
        }
        if (wparam == WPARAM(VK_ESCAPE)) {
            ClosePopupList();
            return 0;
        }
        // Set before the old procedure sees the key, because that procedure sends LBN_SELCHANGE
        // while handling it, and the parent window must be able to tell it from a click.
        s.key_char = true;
        break;
    default:
        break;
    }
    return CallWindowProc(old, list, message, wparam, lparam);
}

LRESULT ListWindowProc(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam) {
    PopupListState& s = popup();
    switch (message) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        // The window holds the capture (the toolkit's list takes no clicks while it would): the
        // pointer's moves and releases go to the list, which fills the window from its corner.
        if (s.list) return ListBoxProc(s.list, message, wparam, lparam);
        return 0;
    case WM_MEASUREITEM: {
        auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lparam);
        // The list box asks for its item size while it is being created, so RunListWindow has to
        // store the sizes before it creates the windows.
        m->itemWidth = uint32_t(s.item_width);
        m->itemHeight = uint32_t(s.item_height);
        return 1;
    }
    case WM_DRAWITEM: {
        auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(lparam);
        // The list box holds no strings (LBS_NODATA); each text is fetched by index at the moment
        // it is drawn. The unsigned comparison also rejects an itemID of -1, which an empty list
        // can send.
        if (!s.request.text || d->itemID >= uint32_t(s.request.count)) return 1;
        const std::string text = s.request.text(int32_t(d->itemID));
        // The owner draws the whole item: the selection as a dark bar, else its white text
        // would vanish on the white list.
        const bool selected = (d->itemState & ODS_SELECTED) != 0;
        FillRect(d->hDC, d->rcItem, selected ? 0x000000 : 0xFFFFFF);
        SetBkMode(d->hDC, TRANSPARENT);
        SetTextColor(d->hDC, selected ? 0xFFFFFF : 0x000000);
        ExtTextOut(d->hDC, d->rcItem.left + 2, d->rcItem.top, 0, &d->rcItem, text.c_str(),
                   uint32_t(text.size()), nullptr);
        return 1;
    }
    case WM_COMMAND:
        if (LowWord(wparam) == kPopupListBoxId && HighWord(wparam) == int32_t(LBN_SELCHANGE)) {
            // A click in the list chooses; a key only moves the selection.
            if (!s.key_char && s.list) choose(int32_t(SendMessage(s.list, LB_GETCURSEL, 0, 0)));
            s.key_char = false;
        }
        return 0;
    default:
        return DefWindowProc(window, message, wparam, lparam);
    }
}

} // namespace

void SetPopupMenuHandlerSimple(PopupHandlerSimple handler, bool run_on_cancel) {
    popup().handler = Handler{handler, nullptr, 0, 0, 0, run_on_cancel};
}

void SetPopupMenuHandler(PopupHandler handler, intptr_t a, intptr_t b, intptr_t c, bool run_on_cancel) {
    popup().handler = Handler{nullptr, handler, a, b, c, run_on_cancel};
}

bool HasPopupMenuHandler() {
    return popup().handler.simple || popup().handler.full;
}

// Returns true only if a handler was called. A cancel reaches the handler with value 0 whatever
// was passed in, so it must test the flag rather than the value. Each stored handler runs at most
// once.
bool RunPopupMenuHandler(int32_t value, bool cancelled) {
    const Handler h = popup().handler;
    if (!h.simple && !h.full) return false;
    if (cancelled && !h.run_on_cancel) {
        popup().handler = {};
        return false;
    }
    // Forgotten first: the handler may store the next one.
    popup().handler = {};
    if (h.full)
        h.full(cancelled ? 0 : value, cancelled, h.a, h.b, h.c);
    else
        h.simple(cancelled ? 0 : value, cancelled);
    return true;
}

// Places the list so that the current item lies at the given point, then shifts it to stay inside
// the work area less its inset. Counts are clamped, and an item height below 1 becomes 1, which
// keeps the divisions valid.
PopupListLayout LayoutPopupList(int32_t count, int32_t current, int32_t item_width, int32_t item_height,
                                Point at, const Rect& work_area) {
    PopupListLayout out;
    count = std::clamp(count, 0, kPopupListMaxItems);
    item_height = std::max(item_height, 1);
    item_width = std::max(item_width, kPopupListMinItemWidth);
    const int32_t top_limit = work_area.top + kPopupListScreenInset;
    const int32_t bottom_limit = work_area.bottom - kPopupListScreenInset;
    const int32_t left_limit = work_area.left + kPopupListScreenInset;
    const int32_t right_limit = work_area.right - kPopupListScreenInset;
    const int32_t room = std::max(item_height, bottom_limit - top_limit);

    out.rows = count;
    int32_t height = count * item_height;
    if (height > room) {
        const int32_t rows_fit = std::max(1, room / item_height);
        // Both divisions round up. With 60 items of height 16 and room for 400, 25 rows fit, so
        // there are 3 columns; evened out they take 20 rows and a height of 320.
        out.columns = (count + rows_fit - 1) / rows_fit;
        out.rows = (count + out.columns - 1) / out.columns; // equal columns
        height = out.rows * item_height;
    }
    const int32_t width = out.columns * item_width;
    // In several columns only the row matters: item 45 with 20 rows is in row 5, so the top goes
    // up by five item heights.
    const int32_t current_row = out.columns > 1 ? std::clamp(current, 0, count) % std::max(out.rows, 1)
                                                : std::clamp(current, 0, std::max(count - 1, 0));
    out.rect.left = at.x - 2;
    out.rect.top = at.y - 2 - current_row * item_height;
    // The bottom is corrected before the top, and the right before the left, so a list too large
    // for the area keeps its top left corner visible.
    if (out.rect.top + height > bottom_limit) out.rect.top = bottom_limit - height;
    if (out.rect.top < top_limit) out.rect.top = top_limit;
    if (out.rect.left + width > right_limit) out.rect.left = right_limit - width;
    if (out.rect.left < left_limit) out.rect.left = left_limit;
    out.rect.right = out.rect.left + width;
    out.rect.bottom = out.rect.top + height;
    return out;
}

PopupRelease PopupReleaseDecision(int32_t moved_selections, uint32_t since_open_ms, uint32_t double_click_ms,
                                  bool over_selection) {
    // With 500 ms allowed, a release after 180 ms that changed no selection leaves the list open
    // for a second click. After 501 ms, or once the pointer has moved the selection, the release
    // decides.
    if (moved_selections == 0 && since_open_ms <= double_click_ms) return PopupRelease::StayOpen;
    return over_selection ? PopupRelease::Choose : PopupRelease::Close;
}

// An empty clock falls back to the platform's tick count, and a zero interval to the default.
void SetPopupListClock(std::function<uint32_t()> clock, uint32_t double_click_ms) {
    popup().now_ms = std::move(clock);
    popup().double_click_ms = double_click_ms ? double_click_ms : kDefaultDoubleClickMs;
}

// The returned value is that of the current item, not the user's choice, which only the handler
// receives. A list still open is closed first, as a cancel.
int32_t RunListWindow(const PopupListRequest& request) {
    PopupListState& s = popup();
    if (s.window) ClosePopupList();
    s.request = request;
    s.request.count = std::clamp(request.count, 0, kPopupListMaxItems);
    s.item_width = std::max(request.item_width, kPopupListMinItemWidth);
    s.item_height = std::max(request.item_height, 4);
    s.layout = LayoutPopupList(s.request.count, request.current, s.item_width, s.item_height, request.at,
                               GetWorkArea());
    s.moves = s.moved_selections = 0;
    s.key_char = false;
    s.opened_at = now_ms();
    if (!IsWindowClassRegistered(kListClass)) {
        WindowClass c;
        c.name = kListClass;
        c.proc = ListWindowProc;
        RegisterWindowClass(c);
    }
    const Rect& r = s.layout.rect;
    s.window = CreateWindowEx(0, kListClass, "", WS_POPUP | WS_VISIBLE | WS_BORDER, r.left, r.top,
                              r.right - r.left, r.bottom - r.top, request.owner, 0, nullptr);
    uint32_t style = WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOTIFY | LBS_OWNERDRAWFIXED |
                     LBS_NOINTEGRALHEIGHT | LBS_WANTKEYBOARDINPUT | LBS_NODATA;
    if (s.layout.columns > 1) style |= LBS_MULTICOLUMN;
    s.list = s.window ? CreateWindowEx(0, "listbox", "", style, 0, 0, r.right - r.left, r.bottom - r.top,
                                       s.window, kPopupListBoxId, nullptr)
                      : nullptr;
    if (!s.list) {
        // Nothing to choose from: the owner hears of it as a cancel.
        ClosePopupList();
        return request.first_value + request.current;
    }
    s.list_proc = reinterpret_cast<WindowProc>(
        SetWindowLongPtr(s.list, GWLP_WNDPROC, reinterpret_cast<intptr_t>(&ListBoxProc)));
    if (s.layout.columns > 1) SendMessage(s.list, LB_SETCOLUMNWIDTH, WPARAM(s.item_width), 0);
    SendMessage(s.list, LB_SETCOUNT, WPARAM(s.request.count), 0);
    SendMessage(s.list, LB_SETCURSEL, WPARAM(request.current), 0);
    SetFocus(s.list);
    // Taken last, because ListWindowProc passes captured mouse messages to ListBoxProc, which
    // needs list_proc to be stored already.
    SetCapture(s.window);
    return request.first_value + request.current;
}

bool IsPopupListOpen() {
    return popup().window != nullptr;
}
HWND PopupListBox() {
    return popup().list;
}

// Works without a window too: a handler still waiting is then told of the cancel. The open state
// is read first because destroy_list clears the handle.
void ClosePopupList() {
    const bool was_open = popup().window != nullptr;
    destroy_list();
    if (was_open || HasPopupMenuHandler()) RunPopupMenuHandler(0, true);
}

} // namespace mizar::view
