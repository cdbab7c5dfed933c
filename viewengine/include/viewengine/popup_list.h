#pragma once
// The popup list: a value's choices as an owner-drawn list in a borderless popup, laid out in
// columns when it is taller than the screen, reporting the choice through a one-shot handler.
// One list at a time. GUI thread only.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/gui/window.h"

namespace mizar::view {

constexpr int kPopupListBoxId = 4000;
constexpr int32_t kPopupListMaxItems = 32767;
constexpr int32_t kPopupListMinItemWidth = 44;
constexpr int32_t kPopupListScreenInset = 10;

// --- One-shot handler (shared with the popup menus and built dialogs) ---

using PopupHandlerSimple = void (*)(int32_t value, bool cancelled);
using PopupHandler = void (*)(int32_t value, bool cancelled, intptr_t a, intptr_t b, intptr_t c);
void SetPopupMenuHandlerSimple(PopupHandlerSimple handler, bool run_on_cancel = false);
void SetPopupMenuHandler(PopupHandler handler, intptr_t a, intptr_t b, intptr_t c, bool run_on_cancel = false);
// Runs the stored handler once and forgets it; a cancelled call runs it only when it asked for
// that. Answers whether it ran.
bool RunPopupMenuHandler(int32_t value, bool cancelled);
bool HasPopupMenuHandler();

// --- Placement ---

struct PopupListLayout {
    gui::Rect rect; // screen coordinates
    int32_t columns = 1;
    int32_t rows = 0; // items per column
};
// The list's rectangle with the current item under the point, kept inside the work area inset by
// 10 pixels: moved up first, then split into columns of equal height and moved left as needed.
PopupListLayout LayoutPopupList(int32_t count, int32_t current, int32_t item_width, int32_t item_height,
                                gui::Point at, const gui::Rect& work_area);

// --- Choosing by mouse ---

enum class PopupRelease { StayOpen, Choose, Close };
// A release: the click that opened the list keeps it open when nothing was chosen by moving and the
// release came within the double-click time; otherwise the item under the mouse is chosen when it
// is the selection.
PopupRelease PopupReleaseDecision(int32_t moved_selections, uint32_t since_open_ms, uint32_t double_click_ms,
                                  bool over_selection);

// --- The list ---

struct PopupListRequest {
    int32_t count = 0;
    int32_t first_value = 0; // the value of item 0
    int32_t current = 0;     // the current value's index
    std::function<std::string(int32_t index)> text;
    int32_t item_width = 0;
    int32_t item_height = 16;
    gui::Point at; // screen
    gui::HWND owner = nullptr;
};
// Opens the list; answers the current value. The choice runs the handler (value first_value +
// index) after the list is closed.
int32_t RunListWindow(const PopupListRequest& request);
bool IsPopupListOpen();
void ClosePopupList(); // runs the handler as cancelled when it asks for that
gui::HWND PopupListBox();
// The clock and double-click time the list reads; tests put their own in.
void SetPopupListClock(std::function<uint32_t()> now_ms, uint32_t double_click_ms);

} // namespace mizar::view
