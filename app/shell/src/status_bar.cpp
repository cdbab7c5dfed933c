/*
 * Writes the status bar's text and keeps a copy, which answers reads while no status bar exists.
 */
#include "app/status_bar.h"

#include "app/shell_globals.h"
#include "platform/gui/messages.h"

namespace mizar::app {

namespace {

std::string& kept_text() {
    static std::string text;
    return text;
}

} // namespace

void SetStatusBarText(const std::string& text) {
    kept_text() = text;
    gui::SendMessage(Shell().statusBar, gui::SB_SETTEXT, 0 | 256,
                     reinterpret_cast<gui::LPARAM>(text.c_str()));
}

std::string GetStatusBarText() {
    char buf[256] = {};
    if (!Shell().statusBar) return kept_text();
    gui::SendMessage(Shell().statusBar, gui::SB_GETTEXT, 0, reinterpret_cast<gui::LPARAM>(buf));
    return buf;
}

void ResetStatusBarText() {
    // Clears the kept copy alone; a status bar that exists goes on showing its text.
    kept_text().clear();
}

} // namespace mizar::app
