#pragma once
// What the control and dialog files share.
#include "platform/gui/controls.h"
#include "platform/gui/gdi.h"
#include "window_object.h"

#include <QFont>
#include <QImage>

#include <string>

namespace mizar::gui {

struct IconObject {
    QImage image;
};

} // namespace mizar::gui

namespace mizar::gui::detail {

// The toolkit font of a font object (gdi.cpp).
QFont QtFontOf(HFONT font);
// WM_SETFONT, WM_GETFONT and the end of a control, which every control answers alike; true when
// `message` was one of them.
bool CommonControlMessage(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam, LRESULT* answer);

// WM_COMMAND with `code` from the control to its parent, sent at once.
void NotifyCommand(HWND control, uint32_t code);
// WM_NOTIFY to the parent; answers what the parent answered.
LRESULT NotifyParent(HWND control, NMHDR* header);
// Copies a text for WM_GETTEXT (buffer of `size` bytes with its terminating zero); answers the length copied.
LRESULT CopyText(const std::string& text, WPARAM size, LPARAM buffer);
// The text without the '&' that marks a mnemonic ("&&" stays one '&').
std::string WithoutMnemonics(const std::string& text);

QWidget* MakeMultiLineEdit(WindowObject* window, QWidget* host);
// The messages a multi-line edit answers itself; false for a single-line edit or another message.
bool MultiLineEditMessage(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam, LRESULT* answer);
QWidget* MakeComboBox(WindowObject* window, QWidget* host);
LRESULT ComboBoxProc(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam);
QWidget* MakeListBox(WindowObject* window, QWidget* host);
LRESULT ListBoxProc(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam);
QWidget* MakeListView(WindowObject* window, QWidget* host);
LRESULT ListViewProc(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam);
QWidget* MakeTabControl(WindowObject* window, QWidget* host);
LRESULT TabControlProc(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam);
QWidget* MakeDialogWidget(WindowObject* window, QWidget* host);
LRESULT DialogClassProc(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam);
// The image of a list (null beyond its count or for a list that is gone).
const QImage* ImageListImage(HIMAGELIST list, int index);

} // namespace mizar::gui::detail
