/*
 * Builds the scanner's dialog boxes as in-memory templates and runs the main dialog, whose
 * procedure finds its MainDialog through the pointer stored in DWLP_USER. Init creates the catalog
 * and sets a one-shot timer; the tick calls Start, which checks the test graph, runs the blocking
 * test pass behind a wait box and fills both lists. From then on the Disable and Enable buttons
 * change the catalog first and refill the boxes from it, so a line number in a list box is also
 * the index into the matching catalog vector.
 */
#include "plugscan/scanner_dialogs.h"

#include "platform/gui/dialogs.h"
#include "platform/gui/help.h"
#include "platform/gui/menu.h"
#include "platform/gui/message_box.h"

namespace mizar::plugscan {

using namespace mizar::gui;

namespace {

constexpr uint32_t kChild = WS_CHILD | WS_VISIBLE;
constexpr uint32_t kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
constexpr const char* kFont = "MS Sans Serif";
// For static controls, which no code here looks up; it is -1 in the 16 bits a template keeps for
// an id.
constexpr uint16_t kNoId = 0xFFFF;

void Button(DialogTemplateWriter& t, const char* text, int id, bool is_default, int16_t x, int16_t y,
            int16_t cx = 50) {
    t.AddControl(kButtonAtom, text, uint16_t(id),
                 kChild | WS_TABSTOP | (is_default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), x, y, cx, 14);
}

void Text(DialogTemplateWriter& t, const char* text, bool centred, int16_t x, int16_t y, int16_t cx) {
    t.AddControl(kStaticAtom, text, kNoId, kChild | (centred ? SS_CENTER : SS_LEFT), x, y, cx, 8);
}

// Shared procedure of the modal boxes. The button's id becomes the result of Modal, which OnEnable
// compares with kIdOk. Cancel is accepted even where OK is the lone button, so a cancel command
// from the keyboard or title bar can close those boxes too.
intptr_t CloseOnButton(HWND dialog, uint32_t message, WPARAM wparam, LPARAM) {
    if (message == WM_INITDIALOG) return 1;
    if (message == WM_COMMAND && (LowWord(wparam) == kIdOk || LowWord(wparam) == kIdCancel)) {
        EndDialog(dialog, LowWord(wparam));
        return 1;
    }
    return 0;
}

intptr_t Modal(const std::vector<uint8_t>& t, HWND owner) {
    return DialogBoxIndirectParam(t.data(), t.size(), owner, CloseOnButton, 0);
}

// Handles no command, so the wait box stays until Start destroys it after the pass.
intptr_t WaitProc(HWND, uint32_t message, WPARAM, LPARAM) { return message == WM_INITDIALOG ? 1 : 0; }

// The icon is the program's resource 128, registered on first use.
void EnsureIcon() {
    if (LoadIcon(kIconId)) return;
    const std::vector<uint32_t> px = ScannerIconPixels();
    SetIconResource(kIconId, CreateIconFromPixels(32, 32, px.data()));
}

int ListSelection(HWND dialog, int id) { return int(SendDlgItemMessage(dialog, id, LB_GETCURSEL, 0, 0)); }

} // namespace

std::vector<uint32_t> ScannerIconPixels() {
    // A shield: dark blue with a light check mark.
    std::vector<uint32_t> px(32 * 32, 0);
    // Pixels outside the shape keep the value 0, which is fully transparent.
    for (int y = 2; y < 30; ++y) {
        // Rows 2 to 18 are 26 pixels wide (x 3 to 28). Below that each row loses one pixel per
        // side: row 29 has half = 2 and covers x 14 to 17.
        const int half = y < 18 ? 13 : 13 - (y - 18);
        for (int x = 16 - half; x < 16 + half; ++x) px[size_t(y * 32 + x)] = 0xFF203C80u;
    }
    // The short stroke runs down from (8, 14) to (13, 19), three pixels wide. The long one starts
    // at that same point and climbs to (23, 9), so the two join without a gap.
    for (int i = 0; i < 6; ++i)
        for (int w = 0; w < 3; ++w) px[size_t((14 + i) * 32 + 8 + i + w)] = 0xFFE8F0FFu;
    for (int i = 0; i < 11; ++i)
        for (int w = 0; w < 3; ++w) px[size_t((19 - i) * 32 + 13 + i + w)] = 0xFFE8F0FFu;
    return px;
}

std::vector<uint8_t> MainDialogTemplate() {
    DialogTemplateWriter t(kDialogStyle | WS_MINIMIZEBOX, 0, 0, 300, 146, kMainTitle, kFont, 8);
    Text(t, "Enabled Plug-Ins", false, 7, 7, 110);
    // No LBS_SORT here: the box must keep the order in which Fill adds the names, because the
    // button handlers use the selected line as a catalog index.
    t.AddControl(kListBoxAtom, "", kIdEnabledList, kChild | WS_BORDER | WS_TABSTOP | LBS_NOTIFY, 7, 18, 110, 121);
    Button(t, "&Disable =>", kIdDisable, true, 125, 30);
    Button(t, "<= &Enable", kIdEnable, false, 125, 50);
    Button(t, "&Help", kIdHelp, false, 125, 95);
    Button(t, "&Finish", kIdFinish, false, 125, 115);
    Text(t, "Disabled Plug-Ins", false, 183, 7, 110);
    t.AddControl(kListBoxAtom, "", kIdDisabledList, kChild | WS_BORDER | WS_TABSTOP | LBS_NOTIFY, 183, 18, 110,
                 121);
    return t.Bytes();
}

std::vector<uint8_t> AboutDialogTemplate() {
    DialogTemplateWriter t(kDialogStyle, 0, 0, 180, 50, kAboutTitle, kFont, 8);
    // "#128" names the icon by its resource number, kIconId, so EnsureIcon has to run before this
    // box opens.
    t.AddControl(kStaticAtom, "#128", kNoId, kChild | SS_ICON, 11, 15, 20, 20);
    Text(t, "Fxwarden Version 2.0", false, 40, 20, 90);
    Button(t, "OK", kIdOk, true, 137, 7, 36);
    return t.Bytes();
}

std::vector<uint8_t> WaitDialogTemplate() {
    // There is no WS_SYSMENU, hence no close button. WS_VISIBLE is needed because a modeless
    // dialog is not shown on creation without it.
    DialogTemplateWriter t(WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_CENTER | WS_VISIBLE, 0, 0, 186, 48,
                           kWaitTitle, kFont, 8);
    Text(t, "If there are any problems or crashes,", true, 7, 8, 172);
    Text(t, "please restart Fxwarden until ", true, 7, 19, 172);
    Text(t, "this Box will disappear !", true, 7, 30, 172);
    return t.Bytes();
}

std::vector<uint8_t> QuestionDialogTemplate() {
    DialogTemplateWriter t(kDialogStyle, 0, 0, 196, 74, kQuestionTitle, kFont, 8);
    Text(t, "There was an important problem with this PlugIn.", false, 7, 8, 182);
    Text(t, "Press OK to perform a new test,", true, 7, 24, 182);
    Text(t, "but there could be a problem again.", true, 7, 35, 182);
    Button(t, "OK", kIdOk, true, 40, 53);
    Button(t, "Cancel", kIdCancel, false, 106, 53);
    return t.Bytes();
}

std::vector<uint8_t> ErrorDialogTemplate() {
    DialogTemplateWriter t(kDialogStyle, 0, 0, 196, 62, kErrorTitle, kFont, 8);
    Text(t, "Please register the file \"miz_ds.ax\" first. ", false, 7, 8, 182);
    Text(t, "You can't use any DirectX plug-Ins before !", true, 7, 22, 182);
    Button(t, "OK", kIdOk, true, 73, 41);
    return t.Bytes();
}

MainDialog::~MainDialog() {
    if (menu_) DestroyMenu(menu_);
}

intptr_t MainDialog::Run() {
    EnsureIcon();
    const std::vector<uint8_t> t = MainDialogTemplate();
    const intptr_t r = DialogBoxIndirectParam(t.data(), t.size(), nullptr, Proc, LPARAM(this));
    // Done here and not left to the destructor of MainDialog: this frees the plug-in lists and
    // closes COM as soon as the dialog ends, and catalog() answers null from now on.
    catalog_.reset();
    // The icon lasts as long as the dialog.
    DestroyIcon(LoadIcon(kIconId));
    return r;
}

intptr_t MainDialog::Proc(HWND dialog, uint32_t message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtr(dialog, DWLP_USER, lparam);
        reinterpret_cast<MainDialog*>(lparam)->Init(dialog);
        return 0; // Init gave the focus to the enabled list
    }
    auto* self = reinterpret_cast<MainDialog*>(GetWindowLongPtr(dialog, DWLP_USER));
    // Messages can arrive before WM_INITDIALOG has stored the pointer; they get the default
    // handling.
    if (!self) return 0;
    switch (message) {
    case WM_TIMER:
        if (wparam != kStartTimer) return 0;
        // Stopped before Start runs, because Start processes pending events and another tick would
        // enter it a second time.
        KillTimer(dialog, kStartTimer);
        self->Start(dialog);
        return 1;
    case WM_HELP:
        WinHelp(dialog, kHelpFile, HELP_CONTENTS, 0);
        return 1;
    case WM_SYSCOMMAND:
        // The low four bits do not count: 19 & 0xFFF0 is 16, which equals kAboutCommand.
        if ((wparam & 0xFFF0) != kAboutCommand) return 0;
        Modal(AboutDialogTemplate(), dialog);
        return 1;
    case WM_RBUTTONUP: {
        // The about entry, where the system menu would offer it.
        Point at{LowWord(uintptr_t(lparam)), HighWord(uintptr_t(lparam))};
        // The mouse position is relative to the dialog, while the popup menu is placed in screen
        // coordinates.
        ClientToScreen(dialog, &at);
        const uint32_t command = TrackPopupMenuReturnCommand(self->menu_, at.x, at.y, dialog);
        if ((command & 0xFFF0) == kAboutCommand) Modal(AboutDialogTemplate(), dialog);
        return 1;
    }
    case WM_COMMAND:
        break;
    default:
        return 0;
    }
    // The low word is the control id, the high word the notification code. The id must stay
    // unsigned: kIdHelp is 57670, which a signed 16-bit value would turn into -7866.
    const int id = int(uint16_t(wparam));
    const uint32_t code = uint32_t(uint16_t(wparam >> 16));
    if (id == kIdDisabledList && code == LBN_SETFOCUS) {
        // Drops the line that Fill selected, so Enable does nothing until the user picks an entry:
        // ListSelection answers -1 without a selection.
        SendDlgItemMessage(dialog, kIdDisabledList, LB_SETCURSEL, WPARAM(-1), 0);
        return 1;
    }
    if (code != BN_CLICKED) return 0;
    switch (id) {
    case kIdDisable:
        self->OnDisable(dialog);
        return 1;
    case kIdEnable:
        self->OnEnable(dialog);
        return 1;
    case kIdHelp:
        WinHelp(dialog, kHelpFile, HELP_CONTENTS, 0);
        return 1;
    case kIdFinish:
        // kIdFinish and kIdCancel are both 2, so a cancel command ends the dialog through this
        // case as well.
        EndDialog(dialog, kIdFinish);
        return 1;
    default:
        return 0;
    }
}

void MainDialog::Init(HWND dialog) {
    // Qt windows have no system menu; the about entry opens with the right mouse button.
    menu_ = CreatePopupMenu();
    if (*kAboutEntry) AppendMenu(menu_, MF_STRING, kAboutCommand, kAboutEntry);
    catalog_ = std::make_unique<ScannerCatalog>(program_);
    // Without COM no timer is set, so Start does not run. Both lists stay empty and the two move
    // buttons find no selection, but the dialog stays open.
    if (catalog_->com()) {
        SetTimer(dialog, kStartTimer, kStartDelayMs, nullptr);
    } else {
        MessageBoxSpec box;
        box.title = "Information";
        box.text = kNoComText;
        box.buttons = {"OK"};
        box.icon = BoxIcon::Information;
        box.owner = dialog;
        ShowMessageBox(box);
    }
    SetFocus(GetDlgItem(dialog, kIdEnabledList));
}

void MainDialog::Start(HWND dialog) {
    // The children build graphs of their own; this one shows beforehand that the host filters
    // work. Without the check each child would exit with kChildNoGraph, RunTestPass would take
    // that for a died test, and every plug-in it tried would land in the disabled list.
    if (!catalog_->BuildTestGraph()) {
        catalog_->DestroyTestGraph();
        // Set before the error box, because Modal blocks until the user closes it.
        started_ = true;
        Modal(ErrorDialogTemplate(), dialog);
        EndDialog(dialog, kIdCancel);
        return;
    }
    const std::vector<uint8_t> t = WaitDialogTemplate();
    HWND wait = CreateDialogIndirectParam(t.data(), t.size(), dialog, WaitProc, 0);
    // The pass holds the thread: let the box show first.
    UpdateWindow(wait);
    ProcessPendingEvents();
    if (on_wait_box) on_wait_box(wait);
    catalog_->RunTestPass();
    Fill(dialog);
    if (wait) DestroyWindow(wait);
    started_ = true;
}

void MainDialog::Fill(HWND dialog) {
    const struct {
        int id;
        const std::vector<DxPluginEntry*>& list;
    } boxes[] = {{kIdEnabledList, catalog_->enabled()}, {kIdDisabledList, catalog_->disabled()}};
    for (const auto& b : boxes) {
        SendDlgItemMessage(dialog, b.id, LB_RESETCONTENT, 0, 0);
        for (const DxPluginEntry* e : b.list) {
            const std::string name = ScannerCatalog::Name(e);
            SendDlgItemMessage(dialog, b.id, LB_ADDSTRING, 0, LPARAM(name.c_str()));
        }
        SendDlgItemMessage(dialog, b.id, LB_SETCURSEL, 0, 0);
        if (b.id == kIdEnabledList) SetFocus(GetDlgItem(dialog, kIdEnabledList));
    }
}

void MainDialog::OnDisable(HWND dialog) {
    const int line = ListSelection(dialog, kIdEnabledList);
    if (line < 0) return;
    const int moved = catalog_->Disable(size_t(line));
    // A 0 can also mean a plug-in without a record; Fill then shows the same lists again.
    if (moved < 0) return;
    Fill(dialog);
    SendDlgItemMessage(dialog, kIdEnabledList, LB_SETCURSEL, WPARAM(line), 0);
    SendDlgItemMessage(dialog, kIdDisabledList, LB_SETCURSEL, WPARAM(moved), 0);
}

void MainDialog::OnEnable(HWND dialog) {
    const int line = ListSelection(dialog, kIdDisabledList);
    if (line < 0) return;
    // A set mark means that an earlier test began and left no verdict, so the user confirms before
    // the plug-in is loaded again. With the mark clear, the question is skipped.
    if (catalog_->TestMark(size_t(line)) && Modal(QuestionDialogTemplate(), dialog) != kIdOk) return;
    const int moved = catalog_->Enable(size_t(line));
    // After a failed re-test the entry is still in the disabled list at the same place, so the
    // boxes need no refill.
    if (moved < 0) return;
    Fill(dialog);
    SendDlgItemMessage(dialog, kIdEnabledList, LB_SETCURSEL, WPARAM(moved), 0);
    SendDlgItemMessage(dialog, kIdDisabledList, LB_SETCURSEL, WPARAM(line), 0);
}

} // namespace mizar::plugscan
