// The instrument find's dialog: one edit field with the find text and an OK button.
#include <string>

#include "platform/gui/controls.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/messages.h"
#include "platform/gui/window.h"
#include "sampler/instrument_find.h"
#include "sampler/sampler_state.h"
#include "sampler/windows/sampler_windows.h"

namespace mizar::sampler {

namespace {

constexpr int kFindField = 1000, kFindOk = 1;

intptr_t find_proc(gui::HWND dialog, uint32_t message, gui::WPARAM wparam, gui::LPARAM) {
    switch (message) {
    case gui::WM_INITDIALOG:
        gui::SetDlgItemText(dialog, kFindField, Sampler().find_text);
        return 1;
    case gui::WM_COMMAND:
        // Whatever does not come from the field (OK, the closing box) keeps the text and ends.
        if (int(wparam & 0xFFFF) == kFindField) return 0;
        SamplerFindSetText(gui::GetDlgItemText(dialog, kFindField));
        gui::EndDialog(dialog, 1);
        return 1;
    case gui::WM_CLOSE:
        SamplerFindSetText(gui::GetDlgItemText(dialog, kFindField));
        gui::EndDialog(dialog, 1);
        return 1;
    default:
        return 0;
    }
}

} // namespace

int32_t SamplerFindDialog(gui::HWND owner) {
    constexpr uint32_t kChild = gui::WS_CHILD | gui::WS_VISIBLE | gui::WS_TABSTOP;
    gui::DialogTemplateWriter t(gui::WS_POPUP | gui::WS_CAPTION | gui::WS_SYSMENU | gui::DS_MODALFRAME, 0, 0,
                                184, 58, "Find", "MS Sans Serif", 8);
    t.AddControl(gui::kEditAtom, "", kFindField, kChild | gui::WS_BORDER | gui::ES_LEFT | gui::ES_AUTOHSCROLL,
                 14, 15, 154, 13);
    t.AddControl(gui::kButtonAtom, "OK", kFindOk, kChild | gui::BS_DEFPUSHBUTTON, 68, 36, 47, 14);
    gui::DialogBoxIndirectParam(t.Bytes().data(), t.Bytes().size(), owner, find_proc, 0);
    return 1;
}

} // namespace mizar::sampler
