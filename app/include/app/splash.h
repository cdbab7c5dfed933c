#pragma once
// The start-up display: a floating window with the product picture and one progress line.
#include "platform/gui/window.h"

#include <string>
#include <vector>

namespace mizar::app {

constexpr int kSplashWidth = 400;
constexpr int kSplashHeight = 417;

void CreateSplashWindow();
// Only while the display exists: shows the text (null clears the line) at once.
void SplashShowStatus(const char* text);
void SplashClearStatus();
void CloseSplashWindow();
gui::HWND SplashWindow();
std::string SplashStatusText();
// Every text shown since the display was created, in order (checks and diagnostics).
const std::vector<std::string>& SplashStatusLog();
// Called after each line the display showed (tests and measurements).
void SetSplashStatusObserver(void (*observer)(const char* text));
// Where the display goes: centred in the work area, 3 pixels above the middle.
gui::Rect SplashRect(const gui::Rect& work_area);

} // namespace mizar::app
