/*
 * Builds tabbed dialogs in memory from BuiltDialog pages and runs them modal or modeless. A sheet
 * joins the g_sheets list when constructed; showing it writes a template sized to its largest
 * page, and WM_INITDIALOG in SheetProc then fills the tabs, creates the pages as child windows and
 * selects the start page. ShowModal deletes a modal sheet once its loop ends, while a closed
 * modeless sheet is hidden and waits for IsPropertySheetMessage to delete it. Pages must be added
 * before the sheet is shown.
 */
#include "viewengine/property_sheets.h"

#include <algorithm>
#include <cstring>

#include "app/platform/main_loop_state.h"
#include "app/shell_globals.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/window.h"
#include "viewengine/popup_list.h"

namespace mizar::view {

using namespace gui;

namespace {

PropertySheet* g_sheets = nullptr;

constexpr int16_t kMargin = 4;     // dialog units around and between the parts
constexpr int16_t kTabHeight = 14;
constexpr int16_t kTabWidth = 50;
constexpr int16_t kCloseWidth = 50;
constexpr int16_t kCloseHeight = 14;
constexpr uint32_t kSheetStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;

struct PageShape {
    int16_t cx = 0, cy = 0;
    std::string title, face;
    uint16_t points = 8;
};

PageShape shape_of(const BuiltDialog* page) {
    PageShape s;
    DialogSpec spec;
    const auto& bytes = page->Template();
    if (ParseDialogTemplate(bytes.data(), bytes.size(), &spec)) {
        s.cx = spec.cx;
        s.cy = spec.cy;
        s.title = spec.title;
        s.face = spec.font_face;
        s.points = spec.point_size ? spec.point_size : 8;
    }
    return s;
}

} // namespace

PropertySheet* PropertySheetNew(const std::string& caption) {
    if (caption.size() > kMaxSheetCaption) return nullptr;
    return new PropertySheet(caption);
}

PropertySheet::PropertySheet(const std::string& caption) : title_(caption) {
    next_ = g_sheets;
    g_sheets = this;
}

// The order matters: leave the list, destroy the window, then free the pages, because the page
// windows call back into their BuiltDialog objects while they are being destroyed.
PropertySheet::~PropertySheet() {
    for (PropertySheet** p = &g_sheets; *p; p = &(*p)->next_)
        if (*p == this) {
            *p = next_;
            break;
        }
    if (window_ && IsWindow(window_)) {
        // With the user data cleared, SheetProc gets a null self for WM_DESTROY and leaves this
        // half-destroyed object alone.
        SetWindowLongPtr(window_, DWLP_USER, 0);
        DestroyWindow(window_);
    }
    for (PageEntry& e : pages_) delete e.dialog;
}

// On true the sheet owns the page and its destructor deletes it; on false the page stays with the
// caller. Pages are refused once the sheet is shown, because its size and tabs were worked out
// from those it had then.
bool PropertySheet::AddPage(BuiltDialog* page) {
    if (!page || shown_ || pages_.size() >= size_t(kMaxSheetPages)) return false;
    pages_.push_back({page, nullptr});
    return true;
}

BuiltDialog* PropertySheet::Page(int index) const {
    return index >= 0 && size_t(index) < pages_.size() ? pages_[size_t(index)].dialog : nullptr;
}

// Sizes the sheet in dialog units. With five tabs and a largest page of 200 by 100, the tab row
// needs 4 + 5 * 51 = 259, more than the page's 208, so the width is 259; the height is 100 + 4 * 4
// + 2 * 14 = 144.
std::vector<uint8_t> PropertySheet::SheetTemplate() const {
    int16_t cx = 0, cy = 0;
    std::string face = "MS Shell Dlg";
    uint16_t points = 8;
    for (const PageEntry& e : pages_) {
        const PageShape s = shape_of(e.dialog);
        cx = std::max(cx, s.cx);
        cy = std::max(cy, s.cy);
        // Dialog units scale with the font, so the sheet takes a page's font to measure as that
        // page does; the last page naming a face wins.
        if (!s.face.empty()) {
            face = s.face;
            points = s.points;
        }
    }
    const int tabs = int(pages_.size());
    const int16_t tab_row = int16_t(kMargin + tabs * (kTabWidth + 1));
    const int16_t width = std::max<int16_t>(int16_t(cx + 2 * kMargin), std::max<int16_t>(tab_row, 2 * kCloseWidth));
    const int16_t height = int16_t(kMargin + kTabHeight + kMargin + cy + kMargin + kCloseHeight + kMargin);
    DialogTemplateWriter w(kSheetStyle, 0, 0, width, height, title_, face, points);
    w.AddControl(kTabControlClass, "", kSheetTabsId, WS_CHILD | WS_VISIBLE | WS_TABSTOP, kMargin, kMargin,
                 int16_t(width - 2 * kMargin), kTabHeight);
    // Settings apply as they change, so the sheet closes rather than cancels.
    w.AddControl(kButtonAtom, "Close", IDCANCEL, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                 int16_t(width - kMargin - kCloseWidth), int16_t(height - kMargin - kCloseHeight), kCloseWidth,
                 kCloseHeight);
    return w.Bytes();
}

void PropertySheet::CreatePages() {
    // Just the left and top are used: (4, 22) in dialog units, which MapDialogRect turns into
    // pixels for the sheet's font.
    Rect area{kMargin, int16_t(2 * kMargin + kTabHeight), kMargin, int16_t(2 * kMargin + kTabHeight)};
    MapDialogRect(window_, &area);
    for (PageEntry& e : pages_) {
        std::vector<uint8_t> bytes = e.dialog->Template();
        if (bytes.size() < 4) continue;
        // The page becomes a child of the sheet: no caption or frame of its own.
        uint32_t style = 0;
        std::memcpy(&style, bytes.data(), 4);
        style &= ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_MODALFRAME);
        style |= WS_CHILD | DS_CONTROL;
        std::memcpy(bytes.data(), &style, 4);
        e.window = CreateDialogIndirectParam(bytes.data(), bytes.size(), window_, PropertyPageProc,
                                             reinterpret_cast<LPARAM>(e.dialog));
        if (!e.window) continue;
        const Rect r = GetWindowRect(e.window);
        MoveWindow(e.window, area.left, area.top, r.width(), r.height(), false);
        ShowWindow(e.window, SW_HIDE);
    }
}

void PropertySheet::SelectPage(int index) {
    if (index < 0 || size_t(index) >= pages_.size() || !window_) return;
    for (size_t i = 0; i < pages_.size(); ++i)
        if (pages_[i].window && int(i) != index) ShowWindow(pages_[i].window, SW_HIDE);
    current_ = index;
    if (HWND tabs = GetDlgItem(window_, kSheetTabsId)) SendMessage(tabs, TCM_SETCURSEL, WPARAM(index), 0);
    PageEntry& e = pages_[size_t(index)];
    if (!e.window) return;
    ShowWindow(e.window, SW_SHOW);
    e.dialog->SetWindow(e.window);
    // Each activation lets the owner bring the page's values up to date.
    for (uint16_t id = kFirstControlId; id < kFirstControlId + uint16_t(e.dialog->ControlCount()); ++id)
        e.dialog->InitControl(id);
}

// A modal sheet leaves its loop through EndDialog and ShowModal deletes it. A modeless one may be
// closing from inside SheetProc, so deleting it here would destroy the window under its own
// procedure.
void PropertySheet::CloseSheet() {
    if (!window_) return;
    if (modal_) {
        EndDialog(window_, 0);
        return;
    }
    // A modeless sheet goes on the next message the main loop offers it.
    closed_ = true;
    ShowWindow(window_, SW_HIDE);
}

HWND PropertySheet::ShowModeless(int start_page) {
    if (shown_) return window_;
    const auto bytes = SheetTemplate();
    // Both are set first because SheetProc reads start_page_ in WM_INITDIALOG, before the create
    // call returns; window_ is set there too.
    modal_ = false;
    start_page_ = start_page;
    const HWND owner = owner_ ? owner_ : app::Shell().frameWindow;
    if (!CreateDialogIndirectParam(bytes.data(), bytes.size(), owner, SheetProc, reinterpret_cast<LPARAM>(this)))
        return nullptr;
    // Set after success, so that IsPropertySheetMessage does not take a sheet that failed to open
    // for one whose window has gone.
    shown_ = true;
    ShowWindow(window_, SW_SHOW);
    return window_;
}

// Blocks until the sheet closes, then deletes it, so after a return of 0 the pointer is gone. A
// return of -1 means it was already shown or could not be opened, and the sheet still exists.
intptr_t PropertySheet::ShowModal(int start_page) {
    if (shown_) return -1;
    const auto bytes = SheetTemplate();
    modal_ = true;
    start_page_ = start_page;
    shown_ = true;
    const HWND owner = owner_ ? owner_ : app::Shell().frameWindow;
    const intptr_t result =
        DialogBoxIndirectParam(bytes.data(), bytes.size(), owner, SheetProc, reinterpret_cast<LPARAM>(this));
    if (result == -1 && !window_) {
        shown_ = false;
        return -1;
    }
    window_ = nullptr;
    delete this;
    return result;
}

PropertySheet* PropertySheet::FromWindow(HWND window) {
    // Sheets not yet opened have a null window_, so without the test on window a null argument
    // would match one of them.
    for (PropertySheet* s = g_sheets; s; s = s->next_)
        if (window && s->window_ == window) return s;
    return nullptr;
}

intptr_t PropertySheet::SheetProc(HWND dialog, uint32_t message, WPARAM wparam, LPARAM lparam) {
    app::BusyScope busy;
    auto* self = reinterpret_cast<PropertySheet*>(GetWindowLongPtr(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        // The user data is not set until this message, so earlier messages find a null self and
        // the other cases test for it.
        self = reinterpret_cast<PropertySheet*>(lparam);
        SetWindowLongPtr(dialog, DWLP_USER, lparam);
        self->window_ = dialog;
        if (HWND tabs = GetDlgItem(dialog, kSheetTabsId))
            for (int i = 0; i < self->PageCount(); ++i)
                TabControlInsertItem(tabs, i, shape_of(self->pages_[size_t(i)].dialog).title);
        self->CreatePages();
        self->SelectPage(self->start_page_ >= 0 && self->start_page_ < self->PageCount() ? self->start_page_ : 0);
        return 1;
    case WM_COMMAND: {
        if (!self) return 0;
        const int id = int(LowWord(wparam));
        if (id == IDCANCEL) {
            self->CloseSheet();
            return 1;
        }
        if (id >= kSheetTabFirstId && id < kSheetTabFirstId + self->PageCount()) {
            self->SelectPage(id - kSheetTabFirstId);
            if (BuiltDialog* page = self->Page(id - kSheetTabFirstId)) page->TellActivated();
            return 1;
        }
        return 0;
    }
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lparam);
        if (!self || !header || header->code != TCN_SELCHANGE) return 0;
        const int chosen = int(SendMessage(header->hwndFrom, TCM_GETCURSEL, 0, 0));
        self->SelectPage(chosen);
        // The page's owner hears of it (a panel keeps its page selector with the tab).
        if (BuiltDialog* page = self->Page(chosen)) page->TellActivated();
        return 1;
    }
    case WM_CLOSE:
        if (self) self->CloseSheet();
        return 1;
    // A modeless sheet destroyed from outside keeps shown_ but has no window_, which is how
    // IsPropertySheetMessage recognises it for deletion.
    case WM_DESTROY:
        if (self) {
            for (PageEntry& e : self->pages_) e.window = nullptr;
            self->window_ = nullptr;
        }
        return 1;
    default: return 0;
    }
}

intptr_t PropertySheet::PropertyPageProc(HWND dialog, uint32_t message, WPARAM wparam, LPARAM lparam) {
    app::BusyScope busy;
    auto* page = reinterpret_cast<BuiltDialog*>(GetWindowLongPtr(dialog, DWLP_USER));
    switch (message) {
    case WM_COMMAND:
        if (LowWord(wparam) == IDCANCEL) { // Escape on a page closes the sheet
            SendMessage(GetParent(dialog), WM_COMMAND, IDCANCEL, 0);
            return 1;
        }
        break;
    case WM_CLOSE: SendMessage(GetParent(dialog), WM_CLOSE, 0, 0); return 1;
    case WM_LBUTTONUP:
        if (IsPopupListOpen()) ClosePopupList();
        break;
    case WM_DESTROY:
        // The sheet owns its pages; the dialog outlives its window.
        if (page) {
            SetWindowLongPtr(dialog, DWLP_USER, 0);
            page->SetWindow(nullptr);
        }
        return 1;
    default: break;
    }
    return BuiltDialog::BuiltDialogProc(dialog, message, wparam, lparam);
}

// Asks about the callback data of the first page alone, newest sheet first, and passes over closed
// sheets that await deletion.
HWND PropertySheet::Find(const std::function<bool(void*)>& accepts) {
    for (PropertySheet* s = g_sheets; s; s = s->next_)
        if (s->window_ && !s->closed_ && !s->pages_.empty() && accepts(s->pages_[0].dialog->CallbackData()))
            return s->window_;
    return nullptr;
}

// Offers a message to the sheets, returning true when one has used it, and deletes finished
// modeless sheets on the way. A null message just does the deleting.
bool PropertySheet::IsPropertySheetMessage(Msg* msg) {
    for (PropertySheet* s = g_sheets; s;) {
        // Read now, since s may be deleted below.
        PropertySheet* next = s->next_;
        if (s->shown_ && !s->modal_ && (!s->window_ || !IsWindow(s->window_))) {
            s->window_ = nullptr;
            delete s;
        } else if (s->closed_) {
            // Enabled before the sheet's window goes, because a disabled frame cannot take the
            // activation back.
            if (HWND frame = app::Shell().frameWindow) EnableWindow(frame, true);
            delete s; // destroys the window
            return false;
        } else if (s->window_ && msg) {
            // The page is asked first so that Tab and the arrow keys move among its own controls;
            // the sheet comes second.
            const HWND page = s->current_ >= 0 ? s->pages_[size_t(s->current_)].window : nullptr;
            if ((page && IsDialogMessage(page, msg)) || IsDialogMessage(s->window_, msg)) return true;
        }
        s = next;
    }
    return false;
}

// The loop ends because the destructor moves g_sheets on to the next sheet.
void PropertySheet::CloseAll() {
    while (g_sheets) delete g_sheets;
}

int PropertySheet::Count() {
    int n = 0;
    for (PropertySheet* s = g_sheets; s; s = s->next_) ++n;
    return n;
}

// Succeeds when a matching open sheet is found, even if the page index is out of range and the
// current page stays.
bool ActivatePropertySheetAtPage(const std::function<bool(void*)>& accepts, int page) {
    const HWND window = PropertySheet::Find(accepts);
    PropertySheet* sheet = PropertySheet::FromWindow(window);
    if (!sheet) return false;
    ShowWindow(window, SW_SHOW);
    SetFocus(window);
    sheet->SelectPage(page);
    return true;
}

} // namespace mizar::view
