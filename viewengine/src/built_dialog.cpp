/*
 * Builds a dialog template in memory, opens it as a modeless dialog and carries values between its
 * controls and the owner's callback. The Add methods write each control to the template and note
 * its id, kind and style in a list, which later decides how the control is filled, read and set.
 * The dialog procedure finds the object through the window's user data and deletes it when the
 * window is destroyed, so a shown dialog must come from `new`. Font measurements are shared by the
 * dialogs, and open top-level ones are chained in one list.
 */
#include "viewengine/built_dialog.h"

#include <algorithm>
#include <cstring>

#include "platform/gui/window.h"
#include "viewengine/popup_list.h"

namespace mizar::view {
namespace {

using namespace gui;

constexpr uint32_t kDialogStyle = WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
constexpr const char* kDialogFont = "Arial";
constexpr uint16_t kDialogPoints = 8;

struct DialogUnits {
    int average_width = 0; // 0 until the first dialog measured its font
    int height = 0;
};

struct BuiltDialogState {
    DialogUnits units;
    BuiltDialog* modeless = nullptr; // head of the list of open modeless dialogs
};

BuiltDialogState& built() {
    static BuiltDialogState s;
    return s;
}

std::string trim_blanks(const std::string& s) {
    const size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

intptr_t measure_proc(HWND, uint32_t message, WPARAM, LPARAM) { return message == WM_INITDIALOG ? 1 : 0; }

// A hidden dialog of the header alone tells the base units of the dialog font.
void measure_dialog_units(const std::string& title) {
    // Without WS_VISIBLE the probe never appears on the screen.
    DialogTemplateWriter header(kDialogStyle & ~WS_VISIBLE, 0, 0, 10, 10, title, kDialogFont, kDialogPoints);
    const auto& bytes = header.Bytes();
    HWND probe = CreateDialogIndirectParam(bytes.data(), bytes.size(), nullptr, measure_proc, 0);
    // The units stay 0 on failure: pixel values then pass unconverted, and the next dialog
    // constructed measures again.
    if (!probe) return;
    const int32_t units = GetDialogBaseUnits(probe);
    DestroyWindow(probe);
    // The width is in the low word and the height in the high word. At least 1 is kept, because 0
    // means not measured and both are divisors later.
    built().units.average_width = std::max(1, int(units & 0xFFFF));
    built().units.height = std::max(1, int(uint32_t(units) >> 16));
}

bool is_push(uint32_t style) {
    const uint32_t type = style & BS_TYPEMASK;
    return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

BuiltDialog::Kind button_kind(uint32_t style) {
    switch (style & BS_TYPEMASK) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX: return BuiltDialog::Kind::CheckBox;
    // Of the radio styles only the automatic one counts as Radio; others end as Other, which is
    // neither filled nor read.
    case BS_AUTORADIOBUTTON: return BuiltDialog::Kind::Radio;
    case BS_OWNERDRAW: return BuiltDialog::Kind::OwnerDraw;
    case BS_GROUPBOX: return BuiltDialog::Kind::GroupBox;
    case BS_PUSHBUTTON:
    case BS_DEFPUSHBUTTON: return BuiltDialog::Kind::PushButton;
    default: return BuiltDialog::Kind::Other;
    }
}

int text_columns(const std::string& text) {
    int n = 0;
    // Counts UTF-8 characters by leaving out continuation bytes (10xxxxxx), so a two-byte letter
    // is one column.
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

} // namespace

BuiltDialog::BuiltDialog(const std::string& title, int width, int height)
    : title_(trim_blanks(title)), width_(width), height_(height),
      writer_(kDialogStyle, 0, 0, 0, 0, title_, kDialogFont, kDialogPoints) {
    // Must come before StartTemplate, which needs the units to convert the dialog's size.
    if (built().units.average_width == 0) measure_dialog_units(title_);
    StartTemplate();
}

// The owner hears of the closing first, while the object is still whole; then it leaves the list
// of open dialogs, which it joined only if it was opened as a top-level window.
BuiltDialog::~BuiltDialog() {
    Ask(kDialogValueClosing, 0);
    if (linked_) {
        for (BuiltDialog** p = &built().modeless; *p; p = &(*p)->next_modeless_)
            if (*p == this) {
                *p = next_modeless_;
                break;
            }
    }
}

// Replaces the writer, and with it whatever was written so far, so it belongs before the first
// control.
void BuiltDialog::StartTemplate() {
    writer_ = DialogTemplateWriter(kDialogStyle, 0, 0, UnitsX(width_), UnitsY(height_), title_, kDialogFont,
                                   kDialogPoints);
}

// Four units make one average character width: 70 pixels at a width of 7 are 40 units. Fractions
// are cut off.
int16_t BuiltDialog::UnitsX(int pixels) const {
    const int w = built().units.average_width;
    return int16_t(w ? pixels * 4 / w : pixels);
}

// Nine units make one character height: 36 pixels at a height of 18 are 18 units.
int16_t BuiltDialog::UnitsY(int pixels) const {
    const int h = built().units.height;
    return int16_t(h ? pixels * 9 / h : pixels);
}

int BuiltDialog::AverageCharWidth() { return built().units.average_width; }
int BuiltDialog::CharHeight() { return built().units.height; }
void BuiltDialog::ForgetDialogUnitsForTest() { built().units = {}; }

// Group boxes share one id, so for that id the first of them is found.
const BuiltDialog::Control* BuiltDialog::Find(uint16_t id) const {
    for (const Control& c : controls_)
        if (c.id == id) return &c;
    return nullptr;
}

BuiltDialog::Kind BuiltDialog::KindOf(uint16_t id) const {
    const Control* c = Find(id);
    return c ? c->kind : Kind::Other;
}

// Common end of the Add methods: answers the control's id, or 0 when the count or the byte limit
// is reached. An id is used up only on success, so the ids stay without gaps, which the loop over
// them at WM_INITDIALOG relies on.
uint16_t BuiltDialog::Add(uint16_t class_atom, Kind kind, const std::string& text, uint32_t style,
                          const PixelRect& r, bool takes_id) {
    if (writer_.Count() >= kMaxDialogControls) return 0;
    // A run of auto radio buttons is one group; whatever follows it starts the next.
    const bool after_radio = !controls_.empty() && controls_.back().kind == Kind::Radio;
    // For a check box, two radio buttons and an edit field, the check box, the first radio button
    // and the edit field get WS_GROUP.
    if (controls_.empty() || (kind == Kind::Radio) != after_radio) style |= WS_GROUP;
    const uint16_t id = takes_id ? next_id_ : kGroupBoxId;
    // Written on a copy first, so a control that does not fit leaves the template as it was.
    DialogTemplateWriter trial = writer_;
    trial.AddControl(class_atom, text, id, style, UnitsX(r.x), UnitsY(r.y), UnitsX(r.width), UnitsY(r.height));
    if (trial.Bytes().size() > kDialogTemplateBytes) return 0;
    writer_ = std::move(trial);
    controls_.push_back({id, kind, style});
    if (takes_id) ++next_id_;
    return id;
}

uint16_t BuiltDialog::AddButton(const PixelRect& r, uint32_t style, const std::string& text) {
    PixelRect box = r;
    // Push buttons are 12 units high whatever the caller asks: 24 pixels at a character height of
    // 18, which UnitsY turns back into 12.
    if (is_push(style) && built().units.height) box.height = 12 * built().units.height / 9;
    const bool group_box = (style & BS_TYPEMASK) == BS_GROUPBOX;
    const uint32_t full = style | WS_CHILD | (group_box ? 0 : WS_TABSTOP);
    // A group box takes no id of its own and no tab stop.
    return Add(kButtonAtom, button_kind(style), text, full, box, !group_box);
}

uint16_t BuiltDialog::AddCheckBox(const PixelRect& r, const std::string& text) {
    PixelRect box = r;
    const int w = built().units.average_width, h = built().units.height;
    if (w && h) {
        box.height = 9 * h / 9;
        // Four units for each character and 15 for the box itself: "Loop" at a width of 8 gives
        // (16 + 15) * 8 / 4 = 62 pixels, or 31 units. The caller's size holds only while the units
        // are unknown.
        box.width = (4 * text_columns(text) + 15) * w / 4;
    }
    return Add(kButtonAtom, Kind::CheckBox, text, BS_CHECKBOX | WS_CHILD | WS_TABSTOP, box);
}

uint16_t BuiltDialog::AddOwnerDrawButton(const PixelRect& r) {
    return Add(kButtonAtom, Kind::OwnerDraw, "", BS_OWNERDRAW | WS_CHILD | WS_TABSTOP, r);
}

uint16_t BuiltDialog::AddComboBox(const PixelRect& r) {
    PixelRect box = r;
    // The height of a drop-down list in a template is that of its open list.
    if (built().units.height) box.height = 200 * built().units.height / 9;
    return Add(kComboBoxAtom, Kind::ComboBox, "", CBS_DROPDOWNLIST | WS_CHILD | WS_TABSTOP | WS_VSCROLL, box);
}

uint16_t BuiltDialog::AddGroupBox(const PixelRect& r, const std::string& text) {
    // The caller gives the area of the contents; the frame reaches 2 pixels further left, 5
    // further up, and 1 further right and down.
    const PixelRect box{r.x - 2, r.y - 5, r.width + 3, r.height + 6};
    return Add(kButtonAtom, Kind::GroupBox, text, BS_GROUPBOX | WS_CHILD, box, false) ? kGroupBoxId : 0;
}

uint16_t BuiltDialog::AddListBox(const PixelRect& r) {
    if (controls_.empty()) {
        // Takes the dialog's first focus and Enter, so the value button is not pressed by them.
        DialogTemplateWriter trial = writer_;
        // Written without Add, so it uses up no id. It is visible, though only one unit in size,
        // because a hidden control could not take the focus.
        trial.AddControl(kButtonAtom, "x", kHiddenButtonId, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 1, 1, 1, 1);
        if (trial.Bytes().size() > kDialogTemplateBytes) return 0;
        writer_ = std::move(trial);
        // Noted in the list too, so that OnCommand recognises its presses and drops them.
        controls_.push_back({kHiddenButtonId, Kind::PushButton, WS_CHILD | WS_VISIBLE | WS_TABSTOP});
    }
    PixelRect box = r;
    const int min_height = built().units.height ? 10 * built().units.height / 9 : 10;
    // At least 10 units high, so the drawn value has room for its line.
    box.height = std::max(box.height, min_height);
    return Add(kListBoxAtom, Kind::ListBox, "",
               LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_NOINTEGRALHEIGHT | WS_BORDER | WS_CHILD | WS_TABSTOP, box);
}

uint16_t BuiltDialog::AddStatic(const PixelRect& r, uint32_t style, const std::string& text) {
    PixelRect box = r;
    const int w = built().units.average_width, h = built().units.height;
    // A left-aligned text of width 0 is measured by its characters: five at a width of 7 give 35
    // pixels. Other alignments keep the width given, as they need it to place the text.
    if ((style & SS_TYPEMASK) == SS_LEFT && box.width == 0 && w) box.width = 4 * text_columns(text) * w / 4;
    if (box.height == 0) box.height = 1;
    // At least 8 units high once the units are known; before that a height of 0 only becomes 1.
    if (h) box.height = std::max(box.height, 8 * h / 9);
    return Add(kStaticAtom, Kind::Static, text, style | WS_CHILD, box);
}

uint16_t BuiltDialog::AddEdit(const PixelRect& r) {
    PixelRect box = r;
    // The height is 10 units, and the caller's height counts only while the units are unknown.
    if (built().units.height) box.height = 10 * built().units.height / 9;
    return Add(kEditAtom, Kind::Edit, "", WS_CHILD | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, box);
}

// The one way to the owner. `text` goes in and comes back, so it serves both for handing over
// typed text and for fetching a value. Without a callback the answer is 0 and the text stays as it
// was, which leaves controls unchecked and empty.
intptr_t BuiltDialog::Ask(int op, uint16_t id, intptr_t data, std::string* text) {
    if (!callback_) return 0;
    ValueAccessor value{id, data, text ? *text : std::string()};
    const intptr_t result = callback_(callback_data_, op, value);
    if (text) *text = value.text;
    return result;
}

bool BuiltDialog::Show(HWND owner) {
    const auto& bytes = writer_.Bytes();
    const HWND dialog =
        CreateDialogIndirectParam(bytes.data(), bytes.size(), owner, BuiltDialogProc, reinterpret_cast<LPARAM>(this));
    if (!dialog) return false;
    ShowWindow(dialog, SW_SHOW);
    return true;
}

void BuiltDialog::Close() {
    // Posted, not sent: the window's destruction deletes this object, and a callback that calls
    // Close is still running inside it.
    if (window_) PostMessage(window_, WM_CLOSE, 0, 0);
}

// Fills a control from the owner's values. Answers 1 only for an edit field, which makes it a
// candidate for the first focus.
int BuiltDialog::InitControl(uint16_t id) {
    const Control* c = Find(id);
    if (!c || !window_) return 0;
    switch (c->kind) {
    case Kind::CheckBox:
    case Kind::Radio: CheckDlgButton(window_, id, Ask(kDialogValueGet, id) ? BST_CHECKED : 0); return 0;
    case Kind::ComboBox: {
        std::string items;
        Ask(kDialogValueItems, id, 0, &items);
        // Items are parted by newlines: "A\nB" gives two, and "A\nB\n" a third, empty one. An
        // empty text gives none.
        for (size_t at = 0; !items.empty() && at <= items.size();) {
            const size_t end = std::min(items.find('\n', at), items.size());
            const std::string item = items.substr(at, end - at);
            SendDlgItemMessage(window_, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
            at = end + 1;
        }
        // Selected after the items are in, because the value is an index into them.
        SendDlgItemMessage(window_, id, CB_SETCURSEL, WPARAM(Ask(kDialogValueGet, id)), 0);
        return 0;
    }
    case Kind::ListBox:
        // One drawn item whatever how often the page is brought up to date.
        SendDlgItemMessage(window_, id, LB_RESETCONTENT, 0, 0);
        SendDlgItemMessage(window_, id, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(""));
        return 0;
    case Kind::Edit: {
        // For an edit field the items request answers the longest text allowed, not a list.
        SendDlgItemMessage(window_, id, EM_LIMITTEXT, WPARAM(Ask(kDialogValueItems, id)), 0);
        std::string text;
        Ask(kDialogValueGet, id, 0, &text);
        SetDlgItemText(window_, id, text);
        return 1;
    }
    default: return 0;
    }
}

// Only an owner-drawn control tells the owner here, since its value is kept there and not in the
// window. For the other kinds the caller reports the change itself.
void BuiltDialog::SetControlValue(uint16_t id, intptr_t value, const std::string& text) {
    const Control* c = Find(id);
    if (!c || !window_) return;
    switch (c->kind) {
    case Kind::CheckBox:
    case Kind::Radio: CheckDlgButton(window_, id, value ? BST_CHECKED : 0); break;
    case Kind::OwnerDraw:
        Ask(kDialogValueChanged, id, value);
        Ask(kDialogValueRefresh, id);
        break;
    case Kind::ComboBox: SendDlgItemMessage(window_, id, CB_SETCURSEL, WPARAM(value), 0); break;
    case Kind::Edit: SetDlgItemText(window_, id, text); break;
    default: break;
    }
}

// Answers 0 for an unknown id, for a dialog without a window and for kinds that hold no number; a
// combo box gives its selected index.
intptr_t BuiltDialog::GetControlValue(uint16_t id) {
    const Control* c = Find(id);
    if (!c || !window_) return 0;
    switch (c->kind) {
    case Kind::CheckBox:
    case Kind::Radio: return IsDlgButtonChecked(window_, id) == BST_CHECKED;
    case Kind::OwnerDraw: return Ask(kDialogValueGet, id);
    case Kind::ComboBox: return SendDlgItemMessage(window_, id, CB_GETCURSEL, 0, 0);
    default: return 0;
    }
}

std::string BuiltDialog::GetControlText(uint16_t id) {
    if (KindOf(id) != Kind::Edit || !window_) return {};
    std::string text = GetDlgItemText(window_, id);
    // The limit counts bytes, not characters.
    if (text.size() > kEditValueChars) text.resize(kEditValueChars);
    return text;
}

void BuiltDialog::RefreshDrawnControls() {
    for (const Control& c : controls_)
        if (c.kind == Kind::OwnerDraw || c.kind == Kind::ListBox) Ask(kDialogValueRefresh, c.id);
}

// Turns a control's notification into requests to the owner. Kinds that leave the switch by
// `break` have the drawn controls refreshed afterwards, because one value may change what others
// show; edit fields and list boxes return before that.
void BuiltDialog::OnCommand(uint16_t id, int notification) {
    const Control* c = Find(id);
    if (!c) return;
    switch (c->kind) {
    case Kind::CheckBox: {
        // A BS_CHECKBOX box does not change its mark on a click, so the new state is worked out
        // and set here.
        const intptr_t now = !GetControlValue(id);
        SetControlValue(id, now);
        Ask(kDialogValueChanged, id, now);
        break;
    }
    case Kind::Radio: Ask(kDialogValueChanged, id, 1); break;
    // SetControlValue already reports the change, so no second request follows. Any value but 0
    // turns into 0, and 0 into 1.
    case Kind::OwnerDraw: SetControlValue(id, !GetControlValue(id)); break;
    case Kind::ComboBox: Ask(kDialogValueChanged, id, GetControlValue(id)); break;
    case Kind::PushButton:
        if (id == kHiddenButtonId) return;
        Ask(kDialogValuePressed, id);
        break;
    case Kind::Edit:
        if (notification == int(EN_CHANGE)) {
            std::string text = GetControlText(id);
            Ask(kDialogValueChanged, id, 0, &text);
        }
        return;
    case Kind::ListBox:
        if (notification == int(LBN_SETFOCUS)) {
            // The value button opens the owner's popup list instead of keeping the focus; the
            // list's choice comes back as a change of this control.
            SetFocus(window_);
            // Registered before the press is reported, since the owner opens its list during that
            // request and the choice needs a place to go.
            SetPopupMenuHandler(&BuiltDialog::PopupChosen, reinterpret_cast<intptr_t>(this), id, 0, true);
            Ask(kDialogValuePressed, id);
            // If the owner opened no list, the handler is run at once as cancelled, and
            // PopupChosen then changes nothing.
            if (!IsPopupListOpen()) RunPopupMenuHandler(0, true);
        }
        return;
    default: return;
    }
    RefreshDrawnControls();
}

// Walks back from the last control to the nearest one at or before `id` that starts a group: with
// a check box followed by two radio buttons, the second radio button leads to the first. Ids below
// the first control's and the hidden button are passed over.
uint16_t BuiltDialog::GroupStart(uint16_t id) const {
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
        if (it->id > id || it->id < kFirstControlId || it->id == kHiddenButtonId) continue;
        if (it->style & WS_GROUP) return it->id;
    }
    return kFirstControlId;
}

intptr_t BuiltDialog::BuiltDialogProc(HWND dialog, uint32_t message, WPARAM wparam, LPARAM lparam) {
    // Null until WM_INITDIALOG has stored the pointer and again after WM_DESTROY, so each case
    // that uses it has to check.
    auto* self = reinterpret_cast<BuiltDialog*>(GetWindowLongPtr(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        self = reinterpret_cast<BuiltDialog*>(lparam);
        SetWindowLongPtr(dialog, DWLP_USER, lparam);
        self->SetWindow(dialog);
        // Comes before any control is filled, so the owner can prepare the values it is about to
        // be asked for.
        self->Ask(kDialogValueActivated, 0);
        // Only top-level dialogs join the list; a child dialog is not found by the walks over it.
        if (!(uint32_t(GetWindowLongPtr(dialog, GWL_STYLE)) & WS_CHILD)) {
            self->next_modeless_ = built().modeless;
            built().modeless = self;
            self->linked_ = true;
        }
        HWND focus = nullptr;
        for (uint16_t id = kFirstControlId; id < self->next_id_; ++id) {
            // InitControl stands first in the condition so that every control is filled, even
            // after the focus has been found.
            if (!self->InitControl(id) || focus) continue;
            // The dialog itself is not shown yet, so the control's own style says whether it shows.
            HWND edit = GetDlgItem(dialog, id);
            const uint32_t style = edit ? uint32_t(GetWindowLongPtr(edit, GWL_STYLE)) : 0;
            if ((style & WS_VISIBLE) && IsWindowEnabled(edit)) focus = edit;
        }
        // 1 leaves the first focus to the dialog manager; 0 keeps the one set here, with the whole
        // text selected for typing over.
        if (!focus) return 1;
        SetFocus(focus);
        SendMessage(focus, EM_SETSEL, 0, -1);
        return 0;
    }
    case WM_COMMAND:
        if (!self) return 0;
        if (LowWord(wparam) == IDCANCEL) {
            // The object is deleted within this call, so `self` must not be used after it.
            SendMessage(dialog, WM_CLOSE, 0, 0);
            return 1;
        }
        self->OnCommand(uint16_t(LowWord(wparam)), int(uint16_t(wparam >> 16)));
        return 1;
    case WM_DRAWITEM:
        // The owner draws into the item's own context, which the data carries.
        if (self) self->Ask(kDialogValueRefresh, uint16_t(wparam), lparam);
        return 1;
    case WM_CLOSE: DestroyWindow(dialog); return 1;
    case WM_DESTROY:
        if (self) {
            // The pointer is cleared before the delete, so later messages find no object. With
            // `window_` null, an owner asking for control values during the closing request gets 0
            // or an empty text.
            SetWindowLongPtr(dialog, DWLP_USER, 0);
            self->window_ = nullptr;
            delete self;
        }
        return 1;
    default: return 0;
    }
}

void BuiltDialog::PopupChosen(int32_t value, bool cancelled, intptr_t dialog, intptr_t id, intptr_t) {
    // The dialog may have closed while the list was open.
    BuiltDialog* d = built().modeless;
    while (d && d != reinterpret_cast<BuiltDialog*>(dialog)) d = d->next_modeless_;
    // The pointer handed over is only compared with the open dialogs, never followed, so one that
    // has been deleted ends here.
    if (!d || cancelled) return;
    d->Ask(kDialogValueChanged, uint16_t(id), value);
    d->RefreshDrawnControls();
}

// New dialogs are put at the head, so the one opened last is offered first. Null when none is
// accepted.
HWND BuiltDialog::FindModelessDialog(const std::function<bool(void*)>& accepts) {
    for (BuiltDialog* d = built().modeless; d; d = d->next_modeless_)
        if (accepts(d->callback_data_)) return d->window_;
    return nullptr;
}

bool BuiltDialog::IsModelessDialogMessage(Msg* msg) {
    // Returns at once when a dialog took the message, because handling it may have closed and
    // deleted that dialog, and its link could no longer be read.
    for (BuiltDialog* d = built().modeless; d; d = d->next_modeless_)
        if (d->window_ && IsDialogMessage(d->window_, msg)) return true;
    return false;
}

} // namespace mizar::view
