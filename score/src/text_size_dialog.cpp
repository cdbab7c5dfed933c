/*
 * Asks for a text size in a small modal box and applies it to the selected texts, with 0 standing
 * throughout for no usable size. ChooseOtherTextSize reads the selection's common size,
 * OpenTextSizeDialog shows it and TypedTextSize turns the typed characters into a number. The
 * dialog state lives on the opener's stack and reaches dialog_proc as the init parameter, kept
 * from then on in DWLP_USER.
 */
#include "score/text_size_dialog.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "platform/gui/application.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/window.h"
#include "score/text/text_menus.h"

namespace mizar::score {

namespace {

using namespace gui;

constexpr uint32_t kChild = WS_CHILD | WS_VISIBLE;

struct DialogState {
    int size = 0;
    int result = 0;
};

// Pixels become dialog units for a font cell 7 wide and 14 high, rounded toward zero: dx(170) is
// 97 and dy(60) is 34.
int16_t dx(int pixels) {
    return int16_t(pixels * 4 / 7);
}
int16_t dy(int pixels) {
    return int16_t(pixels * 8 / 14);
}

std::vector<uint8_t> dialog_template(Point at) {
    DialogTemplateWriter t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, dx(at.x), dy(at.y), dx(170),
                           dy(60), "Text Size", "MS Sans Serif", 8);
    t.AddControl(kStaticAtom, "Size:", 0xFFFF, kChild | SS_LEFT, dx(8), dy(10), dx(40), dy(14));
    t.AddControl(kEditAtom, "", textsizedialog::kSize, kChild | WS_TABSTOP | WS_BORDER | ES_LEFT, dx(50),
                 dy(8), dx(50), dy(16));
    t.AddControl(kButtonAtom, "Cancel", IDCANCEL, kChild | WS_TABSTOP, dx(8), dy(36), dx(70), dy(16));
    t.AddControl(kButtonAtom, "OK", IDOK, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, dx(92), dy(36), dx(70),
                 dy(16));
    return t.Bytes();
}

intptr_t dialog_proc(HWND dialog, uint32_t message, WPARAM wparam, LPARAM lparam) {
    auto* d = reinterpret_cast<DialogState*>(GetWindowLongPtr(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        d = reinterpret_cast<DialogState*>(lparam);
        SetWindowLongPtr(dialog, DWLP_USER, lparam);
        SendDlgItemMessage(dialog, textsizedialog::kSize, EM_LIMITTEXT, 3, 0);
        SetDlgItemText(dialog, textsizedialog::kSize, d->size > 0 ? std::to_string(d->size) : "");
        return 1;
    case WM_COMMAND: {
        if (!d) return 0;
        const int id = LowWord(wparam);
        if (id == IDOK) {
            // Unusable input closes the box as well and leaves 0, the same answer as Cancel.
            d->result = TypedTextSize(GetDlgItemText(dialog, textsizedialog::kSize).c_str());
            EndDialog(dialog, IDOK);
        } else if (id == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
        }
        return 1;
    }
    default:
        return 0;
    }
}

} // namespace

int TypedTextSize(const char* text) {
    if (!text) return 0;
    while (*text == ' ')
        ++text;
    int size = 0, digits = 0;
    for (; std::isdigit(uint8_t(*text)); ++text) {
        // Leading zeros count as digits, so "0012" gives 0; the limit also keeps size at 999 or
        // less, far from overflow.
        if (++digits > 3) return 0;
        size = size * 10 + (*text - '0');
    }
    while (*text == ' ')
        ++text;
    // Anything left over refuses the whole text, as in "12pt" or "1 2", and so does an empty
    // field.
    if (*text || size < 1 || size > textsizedialog::kMaxSize) return 0;
    return size;
}

int OpenTextSizeDialog(int size) {
    DialogState d;
    d.size = std::clamp(size, 0, textsizedialog::kMaxSize);
    Point at = GetCursorPos();
    // 85 and 30 are half of the 170 x 60 pixel box, which centres it on the pointer unless the
    // left or top edge is too near.
    at.x = std::max(0, at.x - 85);
    at.y = std::max(0, at.y - 30);
    const std::vector<uint8_t> t = dialog_template(at);
    DialogBoxIndirectParam(t.data(), t.size(), nullptr, dialog_proc, LPARAM(&d));
    return d.result;
}

int ChooseOtherTextSize(const std::vector<int32_t>& sequences) {
    const TextAttributes a = SelectedTextAttributes(sequences);
    if (a.count == 0) return 0;
    const int size = OpenTextSizeDialog(a.size == textmenu::kMixed ? 0 : a.size);
    return size ? ApplyTextSize(sequences, size) : 0;
}

} // namespace mizar::score
