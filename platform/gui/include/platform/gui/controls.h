#pragma once
// The standard controls as child windows of the classes "Button", "Static", "Edit" and
// "SysListView32", with the styles, messages and notifications of the original platform. A control
// tells its parent what happened with WM_COMMAND (wparam: id | code << 16, lparam: the control)
// or, for the list view, WM_NOTIFY (wparam: id, lparam: NMHDR*), sent at once.
// Also the icons and image lists the list view shows. GUI thread only.
#include "platform/gui/paint.h"
#include "platform/gui/window.h"

#include <string>

namespace mizar::gui {

constexpr const char* kButtonClass = "Button";
constexpr const char* kStaticClass = "Static";
constexpr const char* kEditClass = "Edit";
constexpr const char* kListViewClass = "SysListView32";
constexpr const char* kComboBoxClass = "ComboBox";
constexpr const char* kListBoxClass = "ListBox";
constexpr const char* kProgressClass = "msctls_progress32";
constexpr const char* kTabControlClass = "SysTabControl32";

// Messages every control answers.
constexpr uint32_t WM_ENABLE = 0x000A;  // sent to a window when EnableWindow changes it
constexpr uint32_t WM_SETTEXT = 0x000C; // lparam: const char*
constexpr uint32_t WM_GETTEXT = 0x000D; // wparam: buffer size, lparam: char*; answers the length copied
constexpr uint32_t WM_GETTEXTLENGTH = 0x000E;
constexpr uint32_t WM_NOTIFY = 0x004E;  // wparam: control id, lparam: NMHDR*
constexpr uint32_t WM_SETFONT = 0x0030; // wparam: HFONT (the caller keeps it alive), 0: the dialog's font
constexpr uint32_t WM_GETFONT = 0x0031;

// Styles shared by controls.
constexpr uint32_t WS_TABSTOP = 0x00010000;
constexpr uint32_t WS_GROUP = 0x00020000;
constexpr uint32_t WS_DISABLED = 0x08000000;
constexpr uint32_t WS_VSCROLL = 0x00200000;
constexpr uint32_t WS_HSCROLL = 0x00100000;

// Enables or disables input to a window and its children; answers whether it was disabled before.
bool EnableWindow(HWND window, bool enable);
bool IsWindowEnabled(HWND window);

// ---- buttons ----
constexpr uint32_t BS_PUSHBUTTON = 0x0;
constexpr uint32_t BS_DEFPUSHBUTTON = 0x1;
constexpr uint32_t BS_CHECKBOX = 0x2;
constexpr uint32_t BS_AUTOCHECKBOX = 0x3;
constexpr uint32_t BS_RADIOBUTTON = 0x4;
constexpr uint32_t BS_3STATE = 0x5;
constexpr uint32_t BS_AUTO3STATE = 0x6;
constexpr uint32_t BS_GROUPBOX = 0x7;
constexpr uint32_t BS_AUTORADIOBUTTON = 0x9;
constexpr uint32_t BS_OWNERDRAW = 0xB;
constexpr uint32_t BS_TYPEMASK = 0xF;
// A check box or radio button drawn as a push button that stays pressed while it is checked.
constexpr uint32_t BS_PUSHLIKE = 0x1000;

constexpr uint32_t BM_GETCHECK = 0x00F0;
constexpr uint32_t BM_SETCHECK = 0x00F1; // wparam: BST_; never notifies
constexpr uint32_t BM_SETSTYLE = 0x00F4; // wparam: the new button style (BS_DEFPUSHBUTTON on or off)
constexpr uint32_t BM_CLICK = 0x00F5;    // as a click: an auto button changes state, then BN_CLICKED
constexpr uint32_t BST_UNCHECKED = 0;
constexpr uint32_t BST_CHECKED = 1;
constexpr uint32_t BST_INDETERMINATE = 2;
constexpr uint32_t BN_CLICKED = 0;

// An owner-drawn button (BS_OWNERDRAW) asks its parent to draw it with WM_DRAWITEM whenever it
// shows (wparam: its id, lparam: DRAWITEMSTRUCT*); the context draws into the button's image.
constexpr uint32_t WM_DRAWITEM = 0x002B;
constexpr uint32_t WM_MEASUREITEM = 0x002C; // wparam: id, lparam: MEASUREITEMSTRUCT*; asked once at creation
constexpr uint32_t ODT_LISTBOX = 2;
constexpr uint32_t ODT_BUTTON = 4;
constexpr uint32_t ODA_DRAWENTIRE = 0x0001;
constexpr uint32_t ODS_SELECTED = 0x0001;
constexpr uint32_t ODS_DISABLED = 0x0004;
constexpr uint32_t ODS_FOCUS = 0x0010;
struct DRAWITEMSTRUCT {
    uint32_t CtlType = 0;
    uint32_t CtlID = 0;
    uint32_t itemID = 0;
    uint32_t itemAction = 0;
    uint32_t itemState = 0;
    HWND hwndItem = nullptr;
    HDC hDC = nullptr;
    Rect rcItem;
    uintptr_t itemData = 0;
};
struct MEASUREITEMSTRUCT {
    uint32_t CtlType = 0;
    uint32_t CtlID = 0;
    uint32_t itemID = 0;
    uint32_t itemWidth = 0;
    uint32_t itemHeight = 0; // the parent sets it
    uintptr_t itemData = 0;
};

// ---- statics ----
constexpr uint32_t SS_LEFT = 0x0;
constexpr uint32_t SS_CENTER = 0x1;
constexpr uint32_t SS_RIGHT = 0x2;
constexpr uint32_t SS_NOPREFIX = 0x80; // '&' shows as it is instead of underlining the next letter
constexpr uint32_t SS_ICON = 0x3;      // shows an icon: a template's "#id" text names an icon resource
constexpr uint32_t SS_TYPEMASK = 0x1F;
constexpr uint32_t SS_SUNKEN = 0x1000;
constexpr uint32_t STM_SETICON = 0x0170; // wparam: HICON (the caller keeps it alive); answers the old one
constexpr uint32_t STM_GETICON = 0x0171;

// ---- edits ----
constexpr uint32_t ES_LEFT = 0x0;
constexpr uint32_t ES_CENTER = 0x1;
constexpr uint32_t ES_RIGHT = 0x2;
constexpr uint32_t ES_MULTILINE = 0x4; // lines end in "\r\n" in its text
constexpr uint32_t ES_AUTOVSCROLL = 0x40;
constexpr uint32_t ES_PASSWORD = 0x20;
constexpr uint32_t ES_AUTOHSCROLL = 0x80;
constexpr uint32_t ES_READONLY = 0x800;
constexpr uint32_t ES_WANTRETURN =
    0x1000; // multi-line: Enter breaks the line instead of pressing the default button
constexpr uint32_t ES_NUMBER = 0x2000; // only digits can be typed (single-line)

// Sees the keys of an edit before the edit (and the focus chain) does: answers true for a key it
// took. `modifiers` holds MK_SHIFT and MK_CONTROL. The filter may destroy the edit. Null removes it.
using EditKeyFilter = bool (*)(HWND edit, int virtual_key, uint32_t modifiers);
void SetEditKeyFilter(HWND edit, EditKeyFilter filter);

constexpr uint32_t EM_GETSEL = 0x00B0; // answers start | end << 16
constexpr uint32_t EM_SETSEL = 0x00B1; // wparam: start, lparam: end (-1: to the end)
constexpr uint32_t EM_GETLINECOUNT = 0x00BA;
constexpr uint32_t EM_REPLACESEL = 0x00C2; // lparam: const char*, put in place of the selection
constexpr uint32_t EM_LIMITTEXT = 0x00C5;  // wparam: characters (0: no limit)
constexpr uint32_t EM_CANUNDO = 0x00C6;
constexpr uint32_t EM_UNDO = 0x00C7;
// Redo, as the rich edits number it: a step undone is done again.
constexpr uint32_t EM_REDO = 0x0454;
constexpr uint32_t EM_CANREDO = 0x0455;
// The clipboard and undo for edits.
constexpr uint32_t WM_CUT = 0x0300;
constexpr uint32_t WM_COPY = 0x0301;
constexpr uint32_t WM_PASTE = 0x0302;
constexpr uint32_t WM_CLEAR = 0x0303;
constexpr uint32_t WM_UNDO = 0x0304;
constexpr uint32_t EM_SETREADONLY = 0x00CF;
// Notifications: EN_CHANGE follows every change of the text, typed or set (WM_SETTEXT);
// EN_SETFOCUS and EN_KILLFOCUS follow the keyboard focus.
constexpr uint32_t EN_SETFOCUS = 0x0100;
constexpr uint32_t EN_KILLFOCUS = 0x0200;
constexpr uint32_t EN_CHANGE = 0x0300;

// ---- combo boxes (a drop-down list, with or without an edit field) ----
constexpr uint32_t CBS_SIMPLE = 0x0001;
constexpr uint32_t CBS_DROPDOWN = 0x0002;
constexpr uint32_t CBS_DROPDOWNLIST = 0x0003;
constexpr uint32_t CBS_SORT = 0x0100;

constexpr uint32_t CB_GETEDITSEL = 0x0140;
constexpr uint32_t CB_ADDSTRING = 0x0143; // lparam: const char*; answers the index
constexpr uint32_t CB_DELETESTRING = 0x0144;
constexpr uint32_t CB_GETCOUNT = 0x0146;
constexpr uint32_t CB_GETCURSEL = 0x0147; // CB_ERR when nothing is chosen
constexpr uint32_t CB_GETLBTEXT = 0x0148; // wparam: index, lparam: char* big enough (CB_GETLBTEXTLEN + 1)
constexpr uint32_t CB_GETLBTEXTLEN = 0x0149;
constexpr uint32_t CB_INSERTSTRING = 0x014A; // wparam: index (-1: the end)
constexpr uint32_t CB_RESETCONTENT = 0x014B;
constexpr uint32_t CB_SETCURSEL = 0x014E; // wparam: index (-1: none); never notifies
constexpr uint32_t CB_SHOWDROPDOWN = 0x014F;
constexpr uint32_t CB_GETITEMDATA = 0x0150;
constexpr uint32_t CB_SETITEMDATA = 0x0151;
constexpr LRESULT CB_ERR = -1;
// Notifications: CBN_SELCHANGE when the user chooses another item.
constexpr uint32_t CBN_SELCHANGE = 1;
constexpr uint32_t CBN_SETFOCUS = 3;
constexpr uint32_t CBN_KILLFOCUS = 4;
constexpr uint32_t CBN_EDITCHANGE = 5;
constexpr uint32_t CBN_DROPDOWN = 7;
constexpr uint32_t CBN_CLOSEUP = 8;

// ---- list boxes ----
constexpr uint32_t LBS_NOTIFY = 0x0001; // only then does the list box notify its parent
constexpr uint32_t LBS_SORT = 0x0002;
constexpr uint32_t LBS_OWNERDRAWFIXED = 0x0010; // the parent draws the items (WM_DRAWITEM, ODT_LISTBOX)
constexpr uint32_t LBS_MULTICOLUMN = 0x0200;    // items run down columns of LB_SETCOLUMNWIDTH
constexpr uint32_t LBS_NOINTEGRALHEIGHT = 0x0100;
constexpr uint32_t LBS_WANTKEYBOARDINPUT = 0x0400;
constexpr uint32_t LBS_NODATA = 0x2000; // owner-drawn items without texts; LB_SETCOUNT says how many

constexpr uint32_t LB_ADDSTRING = 0x0180;
constexpr uint32_t LB_INSERTSTRING = 0x0181;
constexpr uint32_t LB_DELETESTRING = 0x0182;
constexpr uint32_t LB_RESETCONTENT = 0x0184;
constexpr uint32_t LB_SETCURSEL = 0x0186; // never notifies
constexpr uint32_t LB_GETCURSEL = 0x0188;
constexpr uint32_t LB_GETTEXT = 0x0189; // wparam: index, lparam: char* big enough (LB_GETTEXTLEN + 1)
constexpr uint32_t LB_GETTEXTLEN = 0x018A;
constexpr uint32_t LB_GETCOUNT = 0x018B;
constexpr uint32_t LB_GETTOPINDEX = 0x018E;
constexpr uint32_t LB_SETTOPINDEX = 0x0197;
constexpr uint32_t LB_GETITEMRECT = 0x0198; // wparam: index, lparam: Rect*
constexpr uint32_t LB_GETITEMDATA = 0x0199;
constexpr uint32_t LB_SETITEMDATA = 0x019A;
constexpr uint32_t LB_SETCOLUMNWIDTH = 0x0195;
constexpr uint32_t LB_SETITEMHEIGHT = 0x01A0; // lparam: pixels
constexpr uint32_t LB_GETITEMHEIGHT = 0x01A1;
constexpr uint32_t LB_SETCOUNT = 0x01A7;
constexpr LRESULT LB_ERR = -1;
constexpr uint32_t LBN_SELCHANGE = 1;
constexpr uint32_t LBN_DBLCLK = 2;
constexpr uint32_t LBN_SETFOCUS = 4;
constexpr uint32_t LBN_KILLFOCUS = 5;

// Test support: what choosing item `index` with the mouse does in a combo box or list box.
bool ChooseItemForTest(HWND control, int index);

// ---- progress bars ----
constexpr uint32_t PBM_SETRANGE =
    WM_USER + 1;                             // lparam: low | high << 16 (16 bits each); answers the old range
constexpr uint32_t PBM_SETPOS = WM_USER + 2; // wparam: position (clamped to the range); answers the old one
constexpr uint32_t PBM_DELTAPOS = WM_USER + 3;   // wparam: signed step; answers the old position
constexpr uint32_t PBM_SETSTEP = WM_USER + 4;    // wparam: step (10 at first); answers the old one
constexpr uint32_t PBM_STEPIT = WM_USER + 5;     // answers the old position
constexpr uint32_t PBM_SETRANGE32 = WM_USER + 6; // wparam: low, lparam: high
constexpr uint32_t PBM_GETPOS = WM_USER + 8;

// ---- icons and image lists ----
struct IconObject;
using HICON = IconObject*;
struct ImageListObject;
using HIMAGELIST = ImageListObject*;

// An icon from 32-bit pixels, row by row from the top, 0xAARRGGBB (alpha 0 is transparent).
HICON CreateIconFromPixels(int32_t width, int32_t height, const uint32_t* argb);
void DestroyIcon(HICON icon);
int32_t IconWidth(HICON icon);
// Icon resources: the program registers the icons it draws under their resource ids, and
// LoadIcon answers them (null for an id without one). The layer does not own them.
void SetIconResource(int id, HICON icon);
HICON LoadIcon(int id);
uint32_t IconPixel(HICON icon, int32_t x, int32_t y); // 0xAARRGGBB, 0 outside

constexpr uint32_t ILC_MASK = 0x0001;
constexpr uint32_t ILC_COLOR32 = 0x0020;
// Images of one size; icons of another size are scaled to it.
HIMAGELIST ImageList_Create(int32_t width, int32_t height, uint32_t flags, int initial, int grow);
bool ImageList_Destroy(HIMAGELIST list);
// Answers the new image's index, -1 on failure.
int ImageList_AddIcon(HIMAGELIST list, HICON icon);
int ImageList_GetImageCount(HIMAGELIST list);

// ---- list view ----
constexpr uint32_t LVS_ICON = 0x0000;
constexpr uint32_t LVS_REPORT = 0x0001;
constexpr uint32_t LVS_SMALLICON = 0x0002;
constexpr uint32_t LVS_LIST = 0x0003;
constexpr uint32_t LVS_TYPEMASK = 0x0003;
constexpr uint32_t LVS_SINGLESEL = 0x0004;
constexpr uint32_t LVS_SHOWSELALWAYS = 0x0008;
constexpr uint32_t LVS_NOCOLUMNHEADER = 0x4000;
constexpr uint32_t LVS_EX_CHECKBOXES = 0x0004;
constexpr uint32_t LVS_EX_FULLROWSELECT = 0x0020;

constexpr uint32_t LVM_FIRST = 0x1000;
constexpr uint32_t LVM_SETIMAGELIST =
    LVM_FIRST + 3; // wparam: LVSIL_, lparam: HIMAGELIST; answers the old one
constexpr uint32_t LVM_GETITEMCOUNT = LVM_FIRST + 4;
constexpr uint32_t LVM_GETITEM = LVM_FIRST + 5;    // lparam: LVITEM* (mask, iItem, iSubItem in)
constexpr uint32_t LVM_SETITEM = LVM_FIRST + 6;    // lparam: const LVITEM*
constexpr uint32_t LVM_INSERTITEM = LVM_FIRST + 7; // lparam: const LVITEM*; answers the index or -1
constexpr uint32_t LVM_DELETEITEM = LVM_FIRST + 8; // wparam: index
constexpr uint32_t LVM_DELETEALLITEMS = LVM_FIRST + 9;
constexpr uint32_t LVM_GETNEXTITEM = LVM_FIRST + 12; // wparam: start (-1: from the first), lparam: LVNI_
constexpr uint32_t LVM_ENSUREVISIBLE = LVM_FIRST + 19;
constexpr uint32_t LVM_GETCOLUMNWIDTH = LVM_FIRST + 29;
constexpr uint32_t LVM_SETCOLUMNWIDTH = LVM_FIRST + 30; // wparam: column, lparam: width
constexpr uint32_t LVM_INSERTCOLUMN = LVM_FIRST + 27;   // wparam: index, lparam: const LVCOLUMN*
constexpr uint32_t LVM_SETITEMSTATE = LVM_FIRST + 43; // wparam: index (-1: every item), lparam: const LVITEM*
constexpr uint32_t LVM_GETITEMSTATE = LVM_FIRST + 44; // wparam: index, lparam: mask
constexpr uint32_t LVM_GETITEMTEXT =
    LVM_FIRST + 45; // wparam: index, lparam: LVITEM* (iSubItem, pszText, cchTextMax)
constexpr uint32_t LVM_SETITEMTEXT = LVM_FIRST + 46; // wparam: index, lparam: const LVITEM*
constexpr uint32_t LVM_GETSELECTEDCOUNT = LVM_FIRST + 50;
constexpr uint32_t LVM_SETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 54; // wparam: mask (0: all), lparam: LVS_EX_
constexpr uint32_t LVM_GETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 55;
constexpr uint32_t LVM_SETVIEW = LVM_FIRST + 142; // wparam: LV_VIEW_
constexpr uint32_t LV_VIEW_DETAILS = 0x0001;

constexpr int LVSIL_NORMAL = 0;
constexpr int LVSIL_SMALL = 1;
constexpr int LVSIL_STATE = 2;

constexpr uint32_t LVIF_TEXT = 0x0001;
constexpr uint32_t LVIF_IMAGE = 0x0002;
constexpr uint32_t LVIF_PARAM = 0x0004;
constexpr uint32_t LVIF_STATE = 0x0008;

constexpr uint32_t LVIS_FOCUSED = 0x0001;
constexpr uint32_t LVIS_SELECTED = 0x0002;
constexpr uint32_t LVIS_STATEIMAGEMASK = 0xF000;
// State image 1 is the unchecked box, 2 the checked one.
constexpr uint32_t IndexToStateImageMask(uint32_t i) {
    return i << 12;
}

constexpr uint32_t LVNI_ALL = 0x0000;
constexpr uint32_t LVNI_FOCUSED = 0x0001;
constexpr uint32_t LVNI_SELECTED = 0x0002;

constexpr uint32_t LVCF_FMT = 0x0001;
constexpr uint32_t LVCF_WIDTH = 0x0002;
constexpr uint32_t LVCF_TEXT = 0x0004;
constexpr uint32_t LVCF_SUBITEM = 0x0008;
constexpr int LVCFMT_LEFT = 0;
constexpr int LVCFMT_RIGHT = 1;
constexpr int LVCFMT_CENTER = 2;

struct LVITEM {
    uint32_t mask = 0;
    int iItem = 0;
    int iSubItem = 0;
    uint32_t state = 0;
    uint32_t stateMask = 0;
    char* pszText = nullptr; // set calls read it as const
    int cchTextMax = 0;
    int iImage = 0;
    LPARAM lParam = 0;
};

struct LVCOLUMN {
    uint32_t mask = 0;
    int fmt = LVCFMT_LEFT;
    int cx = 0;
    const char* pszText = nullptr;
    int cchTextMax = 0;
    int iSubItem = 0;
};

struct NMHDR {
    HWND hwndFrom = nullptr;
    uintptr_t idFrom = 0;
    int32_t code = 0;
};

// Notifications.
constexpr int32_t LVN_FIRST = -100;
constexpr int32_t LVN_ITEMCHANGED = LVN_FIRST - 1; // lparam: NMLISTVIEW*, after a state, image or text change
constexpr int32_t NM_CLICK = -2;
constexpr int32_t NM_DBLCLK = -3;

struct NMLISTVIEW {
    NMHDR hdr;
    int iItem = -1;
    int iSubItem = 0;
    uint32_t uNewState = 0;
    uint32_t uOldState = 0;
    uint32_t uChanged = 0; // LVIF_ bits
    Point ptAction;
    LPARAM lParam = 0;
};

// The check box of an item (report view with LVS_EX_CHECKBOXES); the set form notifies as a
// state change would.
bool ListViewGetCheckState(HWND list, int item);
void ListViewSetCheckState(HWND list, int item, bool checked);
// Inserts an item with its text and small image; answers its index.
int ListViewInsertItem(HWND list, int index, const std::string& text, int image);
std::string ListViewGetItemText(HWND list, int item, int sub_item = 0);

// Test support: what a click by the user on the item's check box does.
bool ListViewClickCheckBoxForTest(HWND list, int item);

// ---- Tab controls: a row of tabs; choosing one by the user notifies TCN_SELCHANGE ----
constexpr uint32_t TCM_GETITEMCOUNT = 0x1304;
constexpr uint32_t TCM_GETITEM = 0x1305;    // wparam: index, lparam: TCITEM* (TCIF_TEXT fills text)
constexpr uint32_t TCM_SETITEM = 0x1306;    // wparam: index, lparam: const TCITEM*
constexpr uint32_t TCM_INSERTITEM = 0x1307; // wparam: index, lparam: const TCITEM*; the index or -1
constexpr uint32_t TCM_DELETEITEM = 0x1308;
constexpr uint32_t TCM_DELETEALLITEMS = 0x1309;
constexpr uint32_t TCM_GETCURSEL = 0x130B;
constexpr uint32_t TCM_SETCURSEL = 0x130C; // no notification; answers the previous selection
constexpr uint32_t TCIF_TEXT = 0x0001;
constexpr uint32_t TCIF_PARAM = 0x0008;
constexpr int32_t TCN_FIRST = -550;
constexpr int32_t TCN_SELCHANGE = TCN_FIRST - 1;

struct TCITEM {
    uint32_t mask = 0;
    uint32_t dwState = 0;
    uint32_t dwStateMask = 0;
    char* pszText = nullptr; // set calls read it as const
    int cchTextMax = 0;
    int iImage = -1;
    LPARAM lParam = 0;
};

int TabControlInsertItem(HWND tabs, int index, const std::string& text);
std::string TabControlItemText(HWND tabs, int index);
// Test support: what a click by the user on tab `index` does.
bool TabControlClickForTest(HWND tabs, int index);

} // namespace mizar::gui
