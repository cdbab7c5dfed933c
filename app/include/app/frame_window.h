#pragma once
// The frame window: its procedure, the activation tracking, and opening files by their type.
#include "app/status_bar.h"
#include "platform/gui/window.h"

#include <string>

namespace mizar::app {

gui::LRESULT FrameWindowProc(gui::HWND window, uint32_t message, gui::WPARAM wparam, gui::LPARAM lparam);
// Switches the passing of activation changes to the application hook on or off; switched on, it
// passes the recorded state when it differs from the last one passed.
void SyncAppActiveState(bool on);
void FrameOnActivateApp(bool active);
// Opens a file through the document openers by its extension; 0 for an empty path, else 1.
int OpenDocumentFile(const std::string& path);
void ResetFrameState();

} // namespace mizar::app
