#pragma once
// Dialogs made from dialog templates in memory (the DLGTEMPLATE and DLGTEMPLATEEX byte layouts,
// UTF-16 texts, sizes in dialog units), their dialog procedures and the modal loop, with the
// messages and calls of the original platform. A dialog procedure answers nonzero for a message
// it handled (its result, where one matters, goes to DWLP_MSGRESULT); everything else reaches the
// default dialog handling: Enter presses the default button, Escape and closing the window send
// IDCANCEL. GUI thread only.
#include "platform/gui/controls.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mizar::gui {

using DialogProc = intptr_t (*)(HWND dialog, uint32_t message, WPARAM wparam, LPARAM lparam);

constexpr const char* kDialogClass = "#32770";

constexpr uint32_t WM_NEXTDLGCTL = 0x0028;    // wparam: the control to focus (lparam 1) or 0 next, 1 previous
constexpr uint32_t WM_INITDIALOG = 0x0110;    // wparam: the control to get the focus, lparam: the init param;
                                              // answer nonzero to give that control the focus
constexpr uint32_t WM_HELP = 0x0053;          // F1 in a dialog; lparam: HELPINFO*
constexpr uint32_t DM_GETDEFID = WM_USER + 0; // answers id | DC_HASDEFID << 16
constexpr uint32_t DM_SETDEFID = WM_USER + 1; // wparam: id
constexpr uint32_t DC_HASDEFID = 0x534B;

constexpr int HELPINFO_WINDOW = 1;
struct HELPINFO {
    uint32_t cbSize = sizeof(HELPINFO);
    int iContextType = HELPINFO_WINDOW;
    int iCtrlId = 0;            // the control with the focus, or the dialog's 0
    HWND hItemHandle = nullptr; // that control, or the dialog
    uintptr_t dwContextId = 0;
    Point MousePos; // screen coordinates
};

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr int IDHELP = 9;

// Dialog styles.
constexpr uint32_t DS_3DLOOK = 0x0004;
constexpr uint32_t DS_FIXEDSYS = 0x0008;
constexpr uint32_t DS_SETFONT = 0x0040;
constexpr uint32_t DS_MODALFRAME = 0x0080;
constexpr uint32_t DS_CONTROL = 0x0400;
constexpr uint32_t DS_CENTER = 0x0800;
constexpr uint32_t DS_SHELLFONT = DS_SETFONT | DS_FIXEDSYS;

// GetWindowLongPtr indexes of a dialog (each holds a full pointer).
constexpr int DWLP_MSGRESULT = 0;
constexpr int DWLP_DLGPROC = 8;
constexpr int DWLP_USER = 16;

// Class atoms of the standard controls in templates.
constexpr uint16_t kButtonAtom = 0x0080;
constexpr uint16_t kEditAtom = 0x0081;
constexpr uint16_t kStaticAtom = 0x0082;
constexpr uint16_t kListBoxAtom = 0x0083;
constexpr uint16_t kScrollBarAtom = 0x0084;
constexpr uint16_t kComboBoxAtom = 0x0085;

// One control of a template, read back.
struct DialogItemSpec {
    uint32_t style = 0;
    uint32_t ex_style = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0; // dialog units
    uint32_t id = 0;
    std::string class_name; // an atom becomes its class name
    std::string text;       // UTF-8; an ordinal title (an icon resource) becomes "#<number>"
    std::vector<uint8_t> creation_data;
};

struct DialogSpec {
    uint32_t style = 0;
    uint32_t ex_style = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::string class_name;
    std::string title;
    uint16_t point_size = 0; // with DS_SETFONT
    std::string font_face;
    std::vector<DialogItemSpec> items;
};

// Reads a DLGTEMPLATE or DLGTEMPLATEEX; false for bytes that end early or hold a menu.
bool ParseDialogTemplate(const void* bytes, size_t size, DialogSpec* out);

// Writes a DLGTEMPLATE control by control: items 4-byte aligned, texts in UTF-16.
class DialogTemplateWriter {
public:
    // A face sets DS_SETFONT and writes the point size and face after the title.
    DialogTemplateWriter(uint32_t style, int16_t x, int16_t y, int16_t cx, int16_t cy,
                         const std::string& title, const std::string& font_face = "",
                         uint16_t point_size = 8);
    void AddControl(uint16_t class_atom, const std::string& text, uint16_t id, uint32_t style, int16_t x,
                    int16_t y, int16_t cx, int16_t cy, uint32_t ex_style = 0);
    void AddControl(const std::string& class_name, const std::string& text, uint16_t id, uint32_t style,
                    int16_t x, int16_t y, int16_t cx, int16_t cy, uint32_t ex_style = 0);
    int Count() const { return count_; }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    void Item(uint32_t style, uint32_t ex_style, int16_t x, int16_t y, int16_t cx, int16_t cy, uint16_t id);
    std::vector<uint8_t> bytes_;
    int count_ = 0;
};

// A modeless dialog: created with its controls, sent WM_INITDIALOG, shown when its template has
// WS_VISIBLE. Null when the template does not read or a control class is unknown.
HWND CreateDialogIndirectParam(const void* dialog_template, size_t template_size, HWND owner, DialogProc proc,
                               LPARAM init_param);
// A modal dialog: runs a nested message loop (the owner takes no input meanwhile) until EndDialog,
// then destroys the dialog and answers EndDialog's result; -1 when it could not be made. WM_QUIT
// ends it early (answering 0) and is queued again for the outer loop.
intptr_t DialogBoxIndirectParam(const void* dialog_template, size_t template_size, HWND owner,
                                DialogProc proc, LPARAM init_param);
// Ends a modal dialog with `result` once its procedure returns; a modeless one is only hidden.
bool EndDialog(HWND dialog, intptr_t result);
LRESULT DefDlgProc(HWND dialog, uint32_t message, WPARAM wparam, LPARAM lparam);
// Handles the dialog keys of a message meant for the dialog or one of its controls (Enter, Escape);
// true when it took the message.
bool IsDialogMessage(HWND dialog, Msg* msg);

HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND control);
LRESULT SendDlgItemMessage(HWND dialog, int id, uint32_t message, WPARAM wparam, LPARAM lparam);
bool SetDlgItemText(HWND dialog, int id, const std::string& text);
std::string GetDlgItemText(HWND dialog, int id);
bool SetDlgItemInt(HWND dialog, int id, uint32_t value, bool is_signed);
// The text as a decimal number (blanks around it allowed, a '-' when signed); `translated` is
// false, and the answer 0, for other text or a number beyond 32 bits.
uint32_t GetDlgItemInt(HWND dialog, int id, bool* translated, bool is_signed);
bool CheckDlgButton(HWND dialog, int id, uint32_t state);
uint32_t IsDlgButtonChecked(HWND dialog, int id);
// Checks `check` and unchecks the other buttons from `first` to `last`.
bool CheckRadioButton(HWND dialog, int first, int last, int check);
// Dialog units to pixels with the dialog's font.
bool MapDialogRect(HWND dialog, Rect* rect);
// The dialog's base units: average character width | height << 16.
int32_t GetDialogBaseUnits(HWND dialog);

// Test support: called with each modal dialog once it is initialised and shown, before its loop
// runs (null: off). The hook may press buttons, type, or end the dialog.
using DialogOpenHook = void (*)(HWND dialog, void* context);
void SetDialogOpenHookForTest(DialogOpenHook hook, void* context);

} // namespace mizar::gui
