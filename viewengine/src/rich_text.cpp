/*
 * Provides a text field with a formatting toolbar, made of a wrapper window around an edit
 * control, seven buttons and two combo boxes. The whole text has one format, kept in a RichRecord
 * attached to the wrapper; toolbar commands, loaded data and RichTextSetFormat change that record,
 * then apply_font shows it in the editor and refresh_toolbar shows it on the buttons. Callers hold
 * the wrapper's handle, which record_of checks and turns into the record. Data goes in and out as
 * RTF through the codec, with the background colour in a trailer. The font list, field count and
 * colour chooser are shared between fields.
 */
#include "viewengine/rich_text.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "app/platform/main_loop_state.h"
#include "platform/gui/application.h"
#include "platform/gui/controls.h"
#include "platform/gui/messages.h"
#include "platform/gui/screens.h"
#include "viewengine/rtf_codec.h"
#include "viewengine/text_fields.h"

namespace mizar::view {

using namespace gui;

// size_index_of relies on the ascending order, and an entry's position is its index in the size
// combo box.
const int kRichTextSizes[kRichTextSizeCount] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};

namespace {

// One per field, held in the wrapper window's extra bytes from RichTextCreate until the wrapper's
// WM_DESTROY frees it.
struct RichRecord {
    HWND wrapper = nullptr;
    HWND editor = nullptr;
    HWND buttons[7] = {};
    HWND font_combo = nullptr;
    HWND size_combo = nullptr;
    HWND owner = nullptr;
    HFONT font = nullptr;
    bool toolbar_shown = true;
    bool plain_mode = false;
    Rect last_rect;
    RichCharFormat format;
    uint32_t background = 0xFFFFFF;
};

struct Shared {
    bool class_registered = false;
    int fields = 0;
    std::vector<std::string> fonts;
    bool fonts_filled = false;
    RichTextColourChooser chooser = nullptr;
};

Shared& shared() {
    static Shared s;
    return s;
}

LRESULT wrapper_proc(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam);

// Turns a handle into its record, or gives null for a null, dead or foreign window. The class test
// must come before the read, because slot 0 of another class's window holds something else.
RichRecord* record_of(HWND field) {
    if (!field || !IsWindow(field) || !IsRichTextField(field)) return nullptr;
    return reinterpret_cast<RichRecord*>(GetWindowLongPtr(field, 0));
}

// The order is that of the button ids from kRichBold upward and of the states in refresh_toolbar.
const char* const kButtonTexts[7] = {"B", "I", "U", "Left", "Centre", "Right", "Colour"};

// Rounds up to the next size on the list: 260 twips is 13 points and gives index 5, which is 14
// points. Above 72 points it gives the last index.
int size_index_of(int32_t twips) {
    const int points = twips / 20;
    for (int i = 0; i < kRichTextSizeCount; ++i)
        if (kRichTextSizes[i] >= points) return i;
    return kRichTextSizeCount - 1;
}

// An unlisted face gives 0, so the combo box shows the first font while the format keeps its own
// face name.
int font_index_of(const std::string& face) {
    const auto& fonts = RichTextFontNames();
    for (size_t i = 0; i < fonts.size(); ++i)
        if (fonts[i] == face) return int(i);
    return 0;
}

// The editor shows the one format of the text through its font.
void apply_font(RichRecord* r) {
    LogFont lf;
    // 200 twips (10 points) gives 13 pixels. The minus sign asks for character height, and the
    // floor of 1 avoids a zero, which would mean a default height.
    lf.lfHeight = -std::max(1, r->format.twips / 15); // twips to pixels at 96 dots an inch
    lf.lfWeight = r->format.bold ? 700 : 400;
    lf.lfItalic = r->format.italic;
    lf.lfUnderline = r->format.underline;
    lf.lfStrikeOut = r->format.strike;
    std::strncpy(lf.lfFaceName, r->format.face.c_str(), sizeof lf.lfFaceName - 1);
    HFONT font = CreateFontIndirect(lf);
    if (!font) return;
    // The editor must have the new font before the old one is deleted, as it would otherwise draw
    // with a dead handle.
    SendMessage(r->editor, WM_SETFONT, WPARAM(font), 1);
    if (r->font) DeleteFont(r->font);
    r->font = font;
}

void refresh_toolbar(RichRecord* r) {
    const bool states[6] = {r->format.bold,
                            r->format.italic,
                            r->format.underline,
                            r->format.align == kRichAlignLeft,
                            r->format.align == kRichAlignCentre,
                            r->format.align == kRichAlignRight};
    for (int i = 0; i < 6; ++i)
        if (r->buttons[i])
            SendMessage(r->buttons[i], BM_SETCHECK, states[i] ? BST_CHECKED : BST_UNCHECKED, 0);
    if (r->font_combo) SendMessage(r->font_combo, CB_SETCURSEL, WPARAM(font_index_of(r->format.face)), 0);
    if (r->size_combo) SendMessage(r->size_combo, CB_SETCURSEL, WPARAM(size_index_of(r->format.twips)), 0);
}

void layout(RichRecord* r) {
    const Rect client = GetClientRect(r->wrapper);
    int top = 0;
    const bool show = r->toolbar_shown;
    int x = 2;
    for (int i = 0; i < 7; ++i) {
        ShowWindow(r->buttons[i], show ? SW_SHOW : SW_HIDE);
        // Seven pixels a letter plus eight, but at least 22: "B" gets 22 and "Centre" gets 50.
        const int w = std::max<int>(22, int(std::strlen(kButtonTexts[i])) * 7 + 8);
        MoveWindow(r->buttons[i], x, 1, w, kRichToolbarHeight - 2, false);
        x += w + 1;
    }
    ShowWindow(r->font_combo, show ? SW_SHOW : SW_HIDE);
    // A combo box's height takes in its drop-down list, hence 200 in a one-line toolbar.
    MoveWindow(r->font_combo, x + 4, 1, 120, 200, false);
    ShowWindow(r->size_combo, show ? SW_SHOW : SW_HIDE);
    MoveWindow(r->size_combo, x + 128, 1, 50, 200, false);
    if (show) top = kRichToolbarHeight;
    MoveWindow(r->editor, 0, top, client.width(), std::max(0, client.height() - top), true);
}

// Cases that may change the format leave the switch with break, so the font and toolbar are
// brought up to date at the end; the others return early.
void on_command(RichRecord* r, uint16_t id, uint16_t code) {
    switch (id) {
    case kRichEditor:
        // The view engine hears of every change of the text.
        if (code == EN_CHANGE && app::TextFields().on_change) app::TextFields().on_change(r->wrapper);
        return;
    // The toggle is made in the record, and refresh_toolbar sets the pressed state from it, as
    // BS_CHECKBOX buttons do not switch themselves.
    case kRichBold:
        r->format.bold = !r->format.bold;
        break;
    case kRichItalic:
        r->format.italic = !r->format.italic;
        break;
    case kRichUnderline:
        r->format.underline = !r->format.underline;
        break;
    case kRichAlignLeftButton:
        r->format.align = kRichAlignLeft;
        break;
    case kRichAlignCentreButton:
        r->format.align = kRichAlignCentre;
        break;
    case kRichAlignRightButton:
        r->format.align = kRichAlignRight;
        break;
    case kRichColour: {
        const bool background = GetAsyncKeyState(VK_SHIFT) < 0;
        uint32_t chosen = 0;
        if (!shared().chooser ||
            !shared().chooser(background ? r->background : r->format.colour, background, &chosen))
            return;
        (background ? r->background : r->format.colour) = chosen & 0xFFFFFF;
        break;
    }
    case kRichFontCombo: {
        if (code != CBN_SELCHANGE) return;
        const auto index = SendMessage(r->font_combo, CB_GETCURSEL, 0, 0);
        if (index >= 0 && size_t(index) < RichTextFontNames().size())
            r->format.face = RichTextFontNames()[size_t(index)];
        break;
    }
    case kRichSizeCombo: {
        if (code != CBN_SELCHANGE) return;
        const auto index = SendMessage(r->size_combo, CB_GETCURSEL, 0, 0);
        if (index >= 0 && index < kRichTextSizeCount) r->format.twips = kRichTextSizes[index] * 20;
        break;
    }
    default:
        return;
    }
    apply_font(r);
    refresh_toolbar(r);
}

// r is null for messages that arrive before RichTextCreate stores the record and for those after
// WM_DESTROY, so the cases that need it test it.
LRESULT wrapper_proc(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam) {
    app::BusyScope busy;
    auto* r = reinterpret_cast<RichRecord*>(GetWindowLongPtr(window, 0));
    switch (message) {
    case WM_COMMAND:
        if (r) on_command(r, uint16_t(LowWord(wparam)), uint16_t(wparam >> 16));
        return 0;
    case WM_SIZE:
        if (r && r->editor) layout(r);
        return 0;
    case WM_DESTROY:
        if (r) {
            // Cleared before the record is freed, so messages sent while the children are
            // destroyed find no record.
            SetWindowLongPtr(window, 0, 0);
            if (r->font) DeleteFont(r->font);
            delete r;
            // When the last field goes the font list is dropped, so the next field reads the
            // installed fonts again.
            if (--shared().fields == 0) {
                shared().fonts.clear();
                shared().fonts_filled = false;
            }
        }
        return 0;
    default:
        return DefWindowProc(window, message, wparam, lparam);
    }
}

HWND make_child(const char* cls, const char* text, uint32_t style, HWND parent, int id) {
    return CreateWindowEx(0, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10, parent, id, nullptr);
}

} // namespace

// The reference points at the shared list, which is emptied when the last field is destroyed. Once
// filled it has at least one name, so index 0 is usable by font_index_of and RichTextCreate.
const std::vector<std::string>& RichTextFontNames() {
    Shared& s = shared();
    if (!s.fonts_filled) {
        s.fonts_filled = true;
        for (std::string& name : gui::FontFamilies()) {
            if (name.size() > 31) continue; // the format's names are 32 bytes with their end
            s.fonts.push_back(std::move(name));
        }
        if (s.fonts.empty()) s.fonts.push_back("Arial");
    }
    return s.fonts;
}

// Returns the wrapper, which is the handle the other functions take, or null for an empty
// rectangle or a window that could not be made. Without an owner the field is a popup.
HWND RichTextCreate(HWND owner, const Rect& rect) {
    Shared& s = shared();
    if (!s.class_registered) {
        WindowClass wc;
        wc.name = kRichTextClass;
        wc.proc = wrapper_proc;
        wc.extra_bytes = sizeof(void*);
        // Registration fails if the class already exists, which is as good as success here.
        s.class_registered = RegisterWindowClass(wc) || IsWindowClassRegistered(kRichTextClass);
        if (!s.class_registered) return nullptr;
    }
    if (rect.width() <= 0 || rect.height() <= 0) return nullptr;
    const HWND wrapper = CreateWindowEx(0, kRichTextClass, "", (owner ? WS_CHILD : WS_POPUP) | WS_VISIBLE,
                                        rect.left, rect.top, rect.width(), rect.height(), owner, 0, nullptr);
    if (!wrapper) return nullptr;
    auto* r = new RichRecord;
    r->wrapper = wrapper;
    r->owner = owner;
    r->last_rect = rect;
    // The record and count are in place before the children, so that destroying the wrapper on a
    // failure undoes both through WM_DESTROY.
    SetWindowLongPtr(wrapper, 0, intptr_t(r));
    ++s.fields;
    bool ok = true;
    // The style and alignment buttons stay pressed while their format holds; colour is a plain one.
    for (int i = 0; i < 7; ++i)
        ok &= (r->buttons[i] = make_child(kButtonClass, kButtonTexts[i],
                                          i < 6 ? BS_CHECKBOX | BS_PUSHLIKE : BS_PUSHBUTTON, wrapper,
                                          kRichBold + i)) != nullptr;
    r->font_combo = make_child(kComboBoxClass, "", CBS_DROPDOWNLIST | WS_VSCROLL, wrapper, kRichFontCombo);
    r->size_combo = make_child(kComboBoxClass, "", CBS_DROPDOWNLIST | WS_VSCROLL, wrapper, kRichSizeCombo);
    r->editor =
        make_child(kEditClass, "", ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | WS_VSCROLL | WS_TABSTOP,
                   wrapper, kRichEditor);
    if (!ok || !r->font_combo || !r->size_combo || !r->editor) {
        DestroyWindow(wrapper); // its children and the record go with it
        return nullptr;
    }
    // Added in list order, so a combo box index is also an index into RichTextFontNames.
    for (const std::string& name : RichTextFontNames())
        SendMessage(r->font_combo, CB_ADDSTRING, 0, LPARAM(name.c_str()));
    for (int size : kRichTextSizes) {
        const std::string text = std::to_string(size);
        SendMessage(r->size_combo, CB_ADDSTRING, 0, LPARAM(text.c_str()));
    }
    r->format.face = RichTextFontNames()[size_t(font_index_of("Arial"))];
    layout(r);
    apply_font(r);
    refresh_toolbar(r);
    return wrapper;
}

void RichTextDestroy(HWND field) {
    if (record_of(field)) DestroyWindow(field);
}

void RichTextFocus(HWND field) {
    if (RichRecord* r = record_of(field)) SetFocus(r->editor);
}

// With only_if_changed, the comparison is with the rectangle last accepted here or given to
// RichTextCreate, not with where the window now is.
void RichTextMove(HWND field, const Rect& rect, bool only_if_changed) {
    RichRecord* r = record_of(field);
    if (!r) return;
    const Rect& l = r->last_rect;
    if (only_if_changed && l.left == rect.left && l.top == rect.top && l.right == rect.right &&
        l.bottom == rect.bottom)
        return;
    r->last_rect = rect;
    MoveWindow(field, rect.left, rect.top, rect.width(), rect.height(), true);
    layout(r);
}

void RichTextShowToolbar(HWND field, bool show) {
    if (RichRecord* r = record_of(field)) {
        r->toolbar_shown = show;
        layout(r);
    }
}

void RichTextSetPlainMode(HWND field, bool plain) {
    if (RichRecord* r = record_of(field)) r->plain_mode = plain;
}

// A limit of 0 means none; otherwise it counts bytes.
std::string RichTextGetText(HWND field, size_t limit) {
    RichRecord* r = record_of(field);
    if (!r) return {};
    std::string text = GetWindowText(r->editor);
    if (limit && text.size() > limit) text.resize(limit);
    return text;
}

// The limit applies to the RTF alone; the trailer that RichDataPack adds comes on top.
std::vector<uint8_t> RichTextGetData(HWND field, size_t limit) {
    RichRecord* r = record_of(field);
    if (!r) return {};
    std::string rtf = RtfWrite(GetWindowText(r->editor), r->format);
    if (limit && rtf.size() > limit) rtf.resize(limit);
    return RichDataPack(rtf, r->background);
}

// Replaces text and format together. Data without a trailer leaves the background as it was, and
// what the RTF does not mention goes back to the defaults of RichCharFormat.
void RichTextSetData(HWND field, const void* data, size_t size) {
    RichRecord* r = record_of(field);
    if (!r || (!data && size)) return;
    size_t rtf_size = size;
    uint32_t background = r->background;
    if (RichDataSplit(data, size, &rtf_size, &background)) r->background = background & 0xFFFFFF;
    std::string text;
    RichCharFormat format;
    RtfRead(data, rtf_size, &text, &format);
    r->format = format;
    std::string platform_text;
    // The edit control breaks lines at a carriage return and line feed pair, so each line feed
    // gets its carriage return here.
    for (char c : text) {
        if (c == '\n') platform_text += '\r';
        platform_text += c;
    }
    SetWindowText(r->editor, platform_text);
    apply_font(r);
    refresh_toolbar(r);
}

// The text goes in as it is, without the line end conversion of RichTextSetData, and the format
// stays.
void RichTextSetPlainText(HWND field, const std::string& text) {
    if (RichRecord* r = record_of(field)) SetWindowText(r->editor, text);
}

void RichTextSetSelection(HWND field, int32_t first, int32_t last) {
    if (RichRecord* r = record_of(field)) SendMessage(r->editor, EM_SETSEL, WPARAM(first), LPARAM(last));
}

RichTextFormat RichTextGetFormat(HWND field) {
    RichTextFormat f;
    RichRecord* r = record_of(field);
    if (!r) return f;
    f.font_index = font_index_of(r->format.face);
    f.size_index = size_index_of(r->format.twips);
    f.text_colour = r->format.colour;
    f.background = r->background;
    f.bold = r->format.bold;
    f.italic = r->format.italic;
    f.underline = r->format.underline;
    f.align_left = r->format.align == kRichAlignLeft;
    f.align_centre = r->format.align == kRichAlignCentre;
    f.align_right = r->format.align == kRichAlignRight;
    f.effects = (r->format.is_protected ? kRichEffectProtected : 0) | (r->format.link ? kRichEffectLink : 0);
    f.strike = r->format.strike;
    f.toolbar_shown = r->toolbar_shown;
    f.plain_mode = r->plain_mode;
    return f;
}

// An index out of range keeps the present face or size, so -1 can stand for no change. If several
// alignments are set, centre wins over right, and left is what remains.
void RichTextSetFormat(HWND field, const RichTextFormat& f) {
    RichRecord* r = record_of(field);
    if (!r) return;
    const auto& fonts = RichTextFontNames();
    if (f.font_index >= 0 && size_t(f.font_index) < fonts.size())
        r->format.face = fonts[size_t(f.font_index)];
    if (f.size_index >= 0 && f.size_index < kRichTextSizeCount)
        r->format.twips = kRichTextSizes[f.size_index] * 20;
    r->format.colour = f.text_colour & 0xFFFFFF;
    r->background = f.background & 0xFFFFFF;
    r->format.bold = f.bold;
    r->format.italic = f.italic;
    r->format.underline = f.underline;
    r->format.align = f.align_centre ? kRichAlignCentre : f.align_right ? kRichAlignRight : kRichAlignLeft;
    r->format.is_protected = f.effects & kRichEffectProtected;
    r->format.link = f.effects & kRichEffectLink;
    r->format.strike = f.strike;
    r->plain_mode = f.plain_mode;
    r->toolbar_shown = f.toolbar_shown;
    // toolbar_shown may have changed, and the editor's top edge depends on it.
    layout(r);
    apply_font(r);
    refresh_toolbar(r);
}

void RichTextUndo(HWND field) {
    RichRecord* r = record_of(field);
    if (!r || !SendMessage(r->editor, EM_CANUNDO, 0, 0)) return;
    for (int i = 0; i < 3; ++i)
        SendMessage(r->editor, EM_UNDO, 0, 0);
}

void RichTextRedo(HWND field) {
    RichRecord* r = record_of(field);
    if (!r || !SendMessage(r->editor, EM_CANREDO, 0, 0)) return;
    for (int i = 0; i < 3; ++i)
        SendMessage(r->editor, EM_REDO, 0, 0);
}

void RichTextCut(HWND field) {
    if (RichRecord* r = record_of(field)) SendMessage(r->editor, WM_CUT, 0, 0);
}
void RichTextCopy(HWND field) {
    if (RichRecord* r = record_of(field)) SendMessage(r->editor, WM_COPY, 0, 0);
}
void RichTextPaste(HWND field) {
    if (RichRecord* r = record_of(field)) SendMessage(r->editor, WM_PASTE, 0, 0);
}
void RichTextClear(HWND field) {
    if (RichRecord* r = record_of(field)) SendMessage(r->editor, WM_CLEAR, 0, 0);
}

bool IsRichTextField(HWND window) {
    // Every window of the class runs its procedure; no other window does.
    return window && IsWindow(window) &&
           reinterpret_cast<WindowProc>(GetWindowLongPtr(window, GWLP_WNDPROC)) == &wrapper_proc;
}

// True means the key was used. Outside plain mode the owner, if there is one, is sent the key and
// the answer is false; in plain mode Ctrl+Z and Ctrl+Y are handled here.
bool RichTextKey(HWND field, uint32_t virtual_key, bool ctrl) {
    RichRecord* r = record_of(field);
    if (!r) return false;
    if (!r->plain_mode) {
        if (r->owner) SendMessage(r->owner, WM_KEYDOWN, WPARAM(virtual_key), 0);
        return false;
    }
    if (ctrl && virtual_key == 'Z') {
        RichTextUndo(field);
        return true;
    }
    if (ctrl && virtual_key == 'Y') {
        RichTextRedo(field);
        return true;
    }
    return false;
}

// One chooser serves the fields together; without one the colour button does nothing.
void RichTextSetColourChooser(RichTextColourChooser chooser) {
    shared().chooser = chooser;
}

HWND RichTextEditorWindow(HWND field) {
    RichRecord* r = record_of(field);
    return r ? r->editor : nullptr;
}

int RichTextFieldCount() {
    return shared().fields;
}

} // namespace mizar::view
