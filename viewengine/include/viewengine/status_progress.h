#pragma once
// The progress of a long job in the frame window's status bar: its text and, right of it, a bar.
// A begin may ask for a delay, so a job that ends quickly shows nothing; nested begins share one
// bar and the first end closes it, unless a begin with a negative delay kept it open for
// ProgressBarEndUnlessKept. GUI thread only.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/gui/window.h"

namespace mizar::view {

constexpr int kProgressBarMaxWidth = 300;
constexpr int kProgressBarMinWidth = 21;

// What the progress needs of the frame; unset parts fall back to the frame's status bar and the
// tick clock. Tests put their own clock in.
struct ProgressHost {
    std::function<uint32_t()> now_ms;
    std::function<gui::HWND()> status_bar;      // null while the frame is not shown
    std::function<bool()> text_edit_open;       // an in-place text edit holds the status area
    std::function<void(bool busy)> wait_cursor;
};
void SetProgressHost(ProgressHost host);

// 0 when the bar shows now, else the last position shown.
int32_t ProgressBarBegin(int32_t delay_ms, const std::string& text);
// The position shown (bar pixels); only a larger one is drawn.
int32_t ProgressBarUpdate(int32_t position, int32_t total);
void ProgressBarEnd();
void ProgressBarEndUnlessKept();
bool IsProgressBarOpen();
void SetProgressSuppressed(bool suppressed);
// The bar's window (null when none), for tests and the status bar's layout.
gui::HWND ProgressBarWindow();

} // namespace mizar::view
