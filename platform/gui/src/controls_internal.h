#pragma once
// What the control and dialog files share.
#include "platform/gui/controls.h"
#include "window_object.h"

#include <QImage>

#include <string>

namespace mizar::gui {

struct IconObject {
    QImage image;
};

} // namespace mizar::gui

namespace mizar::gui::detail {

// WM_COMMAND with `code` from the control to its parent, sent at once.
void NotifyCommand(HWND control, uint32_t code);
// WM_NOTIFY to the parent; answers what the parent answered.
LRESULT NotifyParent(HWND control, NMHDR* header);
// Copies a text for WM_GETTEXT (buffer of `size` bytes with its terminating zero); answers the length copied.
LRESULT CopyText(const std::string& text, WPARAM size, LPARAM buffer);
// The text without the '&' that marks a mnemonic ("&&" stays one '&').
std::string WithoutMnemonics(const std::string& text);

QWidget* MakeListView(WindowObject* window, QWidget* host);
LRESULT ListViewProc(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam);
QWidget* MakeDialogWidget(WindowObject* window, QWidget* host);
LRESULT DialogClassProc(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam);
// The image of a list (null beyond its count or for a list that is gone).
const QImage* ImageListImage(HIMAGELIST list, int index);

} // namespace mizar::gui::detail
