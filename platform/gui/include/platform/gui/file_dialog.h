#pragma once
// The system's file chooser for opening and saving. It runs a nested message loop, as the
// program's other modal boxes do, and answers the chosen path.
#include "platform/gui/window.h"

#include <string>

namespace mizar::gui {

struct FileDialogSpec {
    bool save = false;
    std::string title;
    std::string folder;    // where the chooser starts; empty: the current folder
    std::string suggested; // the name offered for a save
    std::string filter;    // e.g. "Songs (*.MZG *.mzg);;MIDI files (*.mid *.MID);;All files (*)"
    HWND owner = nullptr;
    bool multiple = false; // an open dialog that takes several files: their paths, one a line
};

// The chosen path, or empty when the user cancelled (or no window system runs).
std::string ShowFileDialog(const FileDialogSpec& spec);
// Chooses `path` in the chooser that is showing, as the user would; false when none shows.
bool AnswerOpenFileDialog(const std::string& path);
// Called when a chooser opens and when it has closed (the control surfaces show that one is
// open); null: nothing.
void SetFileDialogHooks(void (*opened)(), void (*closed)());

} // namespace mizar::gui
