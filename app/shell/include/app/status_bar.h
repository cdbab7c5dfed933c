#pragma once
// The frame's status bar line. Before the bar exists the text is kept and answered back.
// GUI thread only.
#include <string>

namespace mizar::app {

void SetStatusBarText(const std::string& text);
std::string GetStatusBarText();
void ResetStatusBarText();

} // namespace mizar::app
