/*
 * Checks that dialog templates survive writing and parsing, that they turn into live windows, and
 * that the controls answer messages and send notices to a dialog procedure. SampleTemplate writes
 * the bytes, the fixture keeps them, and the cases parse them or open them as modeless or modal
 * dialogs. RecordingDialog appends command and notify messages to one process-wide list, which
 * Codes filters by control id. That list outlives a test, so a case clears it after its
 * preparations and before the action whose notices it counts. Qt widgets are looked up by window
 * title where a key press or typing has to be imitated.
 */
#include "platform/gui/application.h"
#include "platform/gui/dialogs.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <vector>

using namespace mizar::gui;

namespace {

// One recorded message in a common form. For WM_COMMAND the id and code are the two halves of
// wparam; for WM_NOTIFY the id is wparam and the code comes from the header.
struct Notice {
    uint32_t message;
    int id;
    int code;
    NMLISTVIEW list; // WM_NOTIFY only
};

// A dialog procedure is a plain function with no pointer to the fixture, so the list lives in a
// static that both can reach.
std::vector<Notice>& notices() {
    static std::vector<Notice> n;
    return n;
}
// Keeps the lparam of the latest WM_INITDIALOG, which shows whether the creation parameter reached
// the procedure.
LPARAM& init_param() {
    static LPARAM p = 0;
    return p;
}

// Records the notices; OK and Cancel end the dialog with their ids.
intptr_t RecordingDialog(HWND dialog, uint32_t message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_INITDIALOG:
        init_param() = lparam;
        return 1;
    case WM_COMMAND:
        // The low word is the control id and the high word the notification code: wparam
        // 0x03000079 is stored as id 121 with code 0x300. The notice is stored before EndDialog
        // runs, so the closing click is recorded too.
        notices().push_back({message, LowWord(wparam), int(uint16_t(wparam >> 16)), {}});
        if (LowWord(wparam) == IDOK || LowWord(wparam) == IDCANCEL) EndDialog(dialog, LowWord(wparam));
        return 1;
    case WM_NOTIFY: {
        auto* hdr = reinterpret_cast<NMHDR*>(lparam);
        Notice n{message, int(wparam), hdr->code, {}};
        // Only this code is known here to come with a full NMLISTVIEW. For other codes lparam may
        // point at a shorter structure, so just the header is read and list stays zeroed.
        if (hdr->code == LVN_ITEMCHANGED) n.list = *reinterpret_cast<NMLISTVIEW*>(lparam);
        notices().push_back(n);
        return 1;
    }
    default:
        return 0;
    }
}

constexpr uint32_t kChild = WS_CHILD | WS_VISIBLE;

// The order of the AddControl calls matters: tests index the parsed items by it (0 is OK, 4 the
// frame, 8 the first edit, 10 the list view), and EditWidget expects the edits 121 and 122 in this
// order. Add new controls at the end, and adjust the expected count of 11.
std::vector<uint8_t> SampleTemplate() {
    DialogTemplateWriter t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER, 0, 0, 200, 120,
                           "Sample", "MS Sans Serif", 8);
    t.AddControl(kButtonAtom, "&OK", IDOK, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 140, 6, 50, 14);
    t.AddControl(kButtonAtom, "&Cancel", IDCANCEL, kChild | WS_TABSTOP, 140, 24, 50, 14);
    t.AddControl(kButtonAtom, "Auto", 100, kChild | WS_TABSTOP | BS_AUTOCHECKBOX, 7, 7, 60, 10);
    t.AddControl(kButtonAtom, "Plain", 101, kChild | WS_TABSTOP | BS_CHECKBOX, 7, 20, 60, 10);
    // The frame gets the 16-bit form of -1, an id for controls nobody addresses. The parser has to
    // return it as 0xFFFF and not widen it to 32 bits.
    t.AddControl(kButtonAtom, "Frame", 0xFFFF, kChild | BS_GROUPBOX, 4, 34, 120, 40);
    // WS_GROUP opens the radio group here. Button 111 lacks the flag and so belongs to the same
    // group, which is why checking one clears the other.
    t.AddControl(kButtonAtom, "One", 110, kChild | WS_GROUP | BS_AUTORADIOBUTTON, 8, 44, 40, 10);
    t.AddControl(kButtonAtom, "Two", 111, kChild | BS_AUTORADIOBUTTON, 8, 56, 40, 10);
    t.AddControl(kStaticAtom, "&Name:", 120, kChild | SS_LEFT, 7, 80, 30, 8);
    t.AddControl(kEditAtom, "start", 121, kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 40, 78, 60, 12);
    t.AddControl(kEditAtom, "", 122, kChild | WS_BORDER | WS_TABSTOP, 40, 94, 60, 12);
    // The list view has no predefined ordinal, so its class goes into the template as a name,
    // unlike the atoms above.
    t.AddControl(kListViewClass, "", 130, kChild | WS_BORDER | LVS_REPORT | LVS_SINGLESEL, 110, 44, 85, 70);
    return t.Bytes();
}

// Starts the GUI layer, supplies fresh template bytes to each test and cleans up the dialog, the
// open hook and the message queue afterwards.
class Dialogs : public ::testing::Test {
protected:
    void SetUp() override {
        // Static storage, because QApplication needs its arguments to stay valid for as long as it
        // lives, well past this call.
        static char arg0[] = "platform_gui_dialogs_tests";
        static char* argv[] = {arg0, nullptr};
        ASSERT_TRUE(GuiStartup(1, argv));
        notices().clear();
        bytes_ = SampleTemplate();
    }
    void TearDown() override {
        // A test may have ended or destroyed the dialog already, or never opened one, so the
        // handle is checked first.
        if (IsWindow(dialog_)) DestroyWindow(dialog_);
        // The hook is global; left in place, it would act on the next test's modal dialog.
        SetDialogOpenHookForTest(nullptr, nullptr);
        Msg m;
        // Drains the queue, since a leftover WM_QUIT would end the first modal dialog of a later
        // test.
        while (PeekMessage(&m)) {
        }
    }
    // Opens the sample modeless and makes it active. ShowWindow has to come before WidgetOfDialog,
    // which finds visible windows only, and the events must run before the notices are cleared.
    HWND Open() {
        dialog_ = CreateDialogIndirectParam(bytes_.data(), bytes_.size(), nullptr, RecordingDialog, 77);
        ShowWindow(dialog_, SW_SHOW);
        SetForegroundWindow(dialog_);
        QApplication::setActiveWindow(WidgetOfDialog());
        ProcessPendingEvents();
        // Drops what creation, activation and the first focus produced, so a test counts only the
        // notices of its own actions.
        notices().clear();
        return dialog_;
    }
    // Finds the Qt widget behind the dialog by its title and answers null when none is visible.
    // The first match wins, so only one visible window titled "Sample" should exist at a time.
    QWidget* WidgetOfDialog() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == "Sample") return w;
        return nullptr;
    }
    // Maps an id to a position among the line edits: 121 gives index 0 and 122 gives index 1. Ids
    // outside that range, or no visible dialog, give null.
    QLineEdit* EditWidget(int id) {
        QWidget* top = WidgetOfDialog();
        auto edits = top ? top->findChildren<QLineEdit*>() : QList<QLineEdit*>();
        int index = id - 121;
        return index >= 0 && index < edits.size() ? edits[index] : nullptr;
    }
    // Codes of one control in order of arrival, so comparing the whole vector checks both the
    // number and the order of its notices.
    std::vector<int> Codes(int id) {
        std::vector<int> out;
        for (const Notice& n : notices())
            if (n.id == id) out.push_back(n.code);
        return out;
    }
    std::vector<uint8_t> bytes_;
    HWND dialog_ = nullptr;
};

} // namespace

TEST_F(Dialogs, TemplateReadsBackAsWritten) {
    DialogSpec spec;
    ASSERT_TRUE(ParseDialogTemplate(bytes_.data(), bytes_.size(), &spec));
    EXPECT_EQ(spec.title, "Sample");
    EXPECT_EQ(spec.font_face, "MS Sans Serif");
    EXPECT_EQ(spec.point_size, 8);
    // SampleTemplate never passes DS_SETFONT; the writer adds it because a font was given.
    EXPECT_TRUE(spec.style & DS_SETFONT);
    ASSERT_EQ(spec.items.size(), 11u);
    // The atoms written into the template come back as class names, so callers need not tell
    // ordinals from names.
    EXPECT_EQ(spec.items[0].class_name, kButtonClass);
    EXPECT_EQ(spec.items[0].text, "&OK");
    EXPECT_EQ(spec.items[7].class_name, kStaticClass);
    EXPECT_EQ(spec.items[8].class_name, kEditClass);
    EXPECT_EQ(spec.items[10].class_name, kListViewClass);
    EXPECT_EQ(spec.items[10].id, 130u);
    EXPECT_EQ(spec.items[4].id, 0xFFFFu);
    EXPECT_EQ(spec.items[1].cx, 50);
    // Every shorter prefix ends inside some field and is refused.
    for (size_t n = 0; n < bytes_.size() - 1; ++n)
        EXPECT_FALSE(ParseDialogTemplate(bytes_.data(), n, &spec)) << n;
}

TEST_F(Dialogs, ExtendedTemplateReads) {
    // DLGTEMPLATEEX with one static, the font's weight, italic and character set.
    std::vector<uint8_t> b;
    // Template fields are little-endian: 0x1234 is stored as 0x34, 0x12.
    auto p16 = [&](uint16_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); };
    auto p32 = [&](uint32_t v) { p16(uint16_t(v)), p16(uint16_t(v >> 16)); };
    // Makes one 16-bit unit per character, which is right for ASCII only, and ends with a zero
    // unit. The cast through uint8_t prevents sign extension.
    auto wide = [&](const char* s) {
        for (; *s; ++s)
            p16(uint8_t(*s));
        p16(0);
    };
    // The words 1 and 0xFFFF mark the extended form. Help id, extended style, style and the item
    // count of 1 follow.
    p16(1), p16(0xFFFF), p32(0), p32(0), p32(WS_POPUP | DS_SETFONT), p16(1);
    p16(0), p16(0), p16(100), p16(50);
    // No menu and the default class, then the title. DS_SETFONT makes the font fields follow: 9
    // points, weight 400, one byte each for italic and character set, and the face name.
    p16(0), p16(0), wide("Ex"), p16(9), p16(400), b.push_back(0), b.push_back(1), wide("Tahoma");
    // Items start on a 4-byte boundary. The header above takes 56 bytes, so nothing is added here,
    // but a title of another length could need padding.
    while (b.size() % 4)
        b.push_back(0);
    // Extended items put help id and extended style before the style and have a 32-bit id. 70000
    // does not fit 16 bits: a reader that cut it would return 4464.
    p32(0), p32(0), p32(kChild), p16(5), p16(6), p16(70), p16(8), p32(70000);
    // 0xFFFF announces an ordinal, first for the class and then for the text, where 110 reads back
    // as "#110". The last zero says that no creation data follows.
    p16(0xFFFF), p16(kStaticAtom), p16(0xFFFF), p16(110), p16(0);
    DialogSpec spec;
    ASSERT_TRUE(ParseDialogTemplate(b.data(), b.size(), &spec));
    EXPECT_EQ(spec.title, "Ex");
    EXPECT_EQ(spec.point_size, 9);
    EXPECT_EQ(spec.font_face, "Tahoma");
    ASSERT_EQ(spec.items.size(), 1u);
    EXPECT_EQ(spec.items[0].id, 70000u);
    EXPECT_EQ(spec.items[0].class_name, kStaticClass);
    EXPECT_EQ(spec.items[0].text, "#110");
    EXPECT_EQ(spec.items[0].x, 5);
}

TEST_F(Dialogs, DialogHasItsControlsInDialogUnits) {
    HWND d = Open();
    ASSERT_NE(d, nullptr);
    // 77 is what Open passes as the creation parameter.
    EXPECT_EQ(init_param(), 77);
    EXPECT_EQ(GetWindowText(d), "Sample");
    HWND ok = GetDlgItem(d, IDOK);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(GetDlgCtrlID(ok), IDOK);
    EXPECT_EQ(GetParent(ok), d);
    EXPECT_EQ(GetDlgItemText(d, IDOK), "&OK");
    EXPECT_EQ(GetDlgItemText(d, 121), "start");
    EXPECT_EQ(GetDlgItem(d, 999), nullptr);
    const int32_t units = GetDialogBaseUnits(d);
    // Width units are in the low word and height units in the high word. The font decides their
    // exact values, so only lower bounds are tested.
    EXPECT_GT(LowWord(uintptr_t(units)), 3);
    EXPECT_GT(HighWord(uintptr_t(units)), 8);
    // Cancel's rectangle from the template, as edges: left 140, top 24, right 140 + 50, bottom 24
    // + 14. MapDialogRect turns it into pixels, to be compared with the real window.
    Rect r{140, 24, 190, 38};
    ASSERT_TRUE(MapDialogRect(d, &r));
    Point origin{0, 0};
    MapWindowPoints(GetDlgItem(d, IDCANCEL), d, &origin, 1);
    EXPECT_EQ(origin.x, r.left);
    EXPECT_EQ(origin.y, r.top);
    EXPECT_EQ(GetClientRect(GetDlgItem(d, IDCANCEL)).width(), r.width());
    Rect whole{0, 0, 200, 120};
    MapDialogRect(d, &whole);
    EXPECT_EQ(GetClientRect(d).width(), whole.width());
    EXPECT_EQ(GetClientRect(d).height(), whole.height());
    // The shift binds before the OR, so the expected answer has the default id in the low word and
    // the DC_HASDEFID mark in the high word.
    EXPECT_EQ(SendMessage(d, DM_GETDEFID, 0, 0), LRESULT(IDOK | DC_HASDEFID << 16));
}

TEST_F(Dialogs, ButtonsNotifyAndKeepTheirStates) {
    HWND d = Open();
    SendDlgItemMessage(d, 100, BM_CLICK, 0, 0);
    EXPECT_EQ(IsDlgButtonChecked(d, 100), BST_CHECKED);
    SendDlgItemMessage(d, 101, BM_CLICK, 0, 0); // a plain check box leaves its state to the program
    EXPECT_EQ(IsDlgButtonChecked(d, 101), BST_UNCHECKED);
    // Both clicks were made since Open cleared the list, and each button reports exactly one,
    // whether or not its state changed.
    EXPECT_EQ(Codes(100), std::vector<int>{int(BN_CLICKED)});
    EXPECT_EQ(Codes(101), std::vector<int>{int(BN_CLICKED)});
    notices().clear();
    CheckDlgButton(d, 101, BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(d, 101), BST_CHECKED);
    EXPECT_TRUE(notices().empty()); // setting a state never notifies
    // Both radio buttons are clicked in turn; the second click has to clear the first button
    // without any help from the dialog procedure.
    SendDlgItemMessage(d, 110, BM_CLICK, 0, 0);
    SendDlgItemMessage(d, 111, BM_CLICK, 0, 0);
    EXPECT_EQ(IsDlgButtonChecked(d, 110), BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(d, 111), BST_CHECKED);
    // The arguments are first, last and chosen id: 110 is checked and the rest of the range is
    // cleared.
    CheckRadioButton(d, 110, 111, 110);
    EXPECT_EQ(IsDlgButtonChecked(d, 110), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(d, 111), BST_UNCHECKED);
    // A disabled button cannot be pressed.
    EnableWindow(GetDlgItem(d, 100), false);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, 100)));
    notices().clear();
    SendDlgItemMessage(d, 100, BM_CLICK, 0, 0);
    EXPECT_TRUE(notices().empty());
    SetDlgItemText(d, IDCANCEL, "Close");
    EXPECT_EQ(GetDlgItemText(d, IDCANCEL), "Close");
}

TEST_F(Dialogs, EditsTellOfChangesAndFocusLoss) {
    HWND d = Open();
    SetDlgItemText(d, 121, "42");
    // Unlike a button state, a text set by the program does notify, and once only.
    EXPECT_EQ(Codes(121), std::vector<int>{int(EN_CHANGE)});
    QLineEdit* typed = EditWidget(121);
    ASSERT_NE(typed, nullptr);
    notices().clear();
    typed->insert("7"); // as a key press would
    EXPECT_EQ(GetDlgItemText(d, 121), "427");
    EXPECT_EQ(Codes(121), std::vector<int>{int(EN_CHANGE)});

    notices().clear();
    // Focus goes to 121 first so that it has something to lose. Events are processed after each
    // move, so that the notices have arrived before they are read.
    SetFocus(GetDlgItem(d, 121));
    ProcessPendingEvents();
    SetFocus(GetDlgItem(d, 122));
    ProcessPendingEvents();
    // Only the last code of each edit is compared, because 121 also reports gaining the focus
    // before it loses it.
    const std::vector<int> first = Codes(121), second = Codes(122);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.back(), int(EN_KILLFOCUS));
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second.back(), int(EN_SETFOCUS));

    SendDlgItemMessage(d, 122, EM_LIMITTEXT, 3, 0);
    // With a limit of 3 the insertion is cut to what fits, not refused as a whole.
    EditWidget(122)->insert("abcdef");
    EXPECT_EQ(GetDlgItemText(d, 122), "abc");
    // A limit below the text keeps it; only new text is refused.
    SendDlgItemMessage(d, 121, EM_LIMITTEXT, 2, 0);
    EXPECT_EQ(GetDlgItemText(d, 121), "427");
    EditWidget(121)->insert("9");
    EXPECT_EQ(GetDlgItemText(d, 121), "427");
    // Removing one character leaves "42", which is exactly at the limit of 2, so the "5" that
    // follows still finds no room.
    EditWidget(121)->backspace();
    EditWidget(121)->insert("5");
    EXPECT_EQ(GetDlgItemText(d, 121), "42");
}

TEST_F(Dialogs, ItemNumbersReadAsThePlatformDoes) {
    HWND d = Open();
    // The value is compared as 32 raw bits, so -45 is 4294967251. The cases sit on the range
    // edges: 4294967295 is the last unsigned value and 2147483648 is one too many for signed.
    // Surrounding blanks are accepted, while trailing letters, empty text or overflow give 0 with
    // ok false.
    struct Case {
        const char* text;
        bool is_signed;
        bool ok;
        uint32_t value;
    } cases[] = {
        {"123", false, true, 123},
        {"  -45 ", true, true, uint32_t(-45)},
        {"-45", false, false, 0},
        {"12x", true, false, 0},
        {"", true, false, 0},
        {"4294967295", false, true, 4294967295u},
        {"4294967296", false, false, 0},
        {"2147483648", true, false, 0},
        {"-2147483648", true, true, 0x80000000u},
    };
    for (const Case& c : cases) {
        SetDlgItemText(d, 122, c.text);
        // Starts as the opposite of the expected answer, so a call that leaves the flag untouched
        // fails the test.
        bool ok = !c.ok;
        EXPECT_EQ(GetDlgItemInt(d, 122, &ok, c.is_signed), c.value) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }
    // The value travels as the bit pattern 4294966795; the signed flag makes it print as -501.
    SetDlgItemInt(d, 122, uint32_t(-501), true);
    EXPECT_EQ(GetDlgItemText(d, 122), "-501");
    // Above the signed maximum, so printing it as signed would give a negative number.
    SetDlgItemInt(d, 122, 4000000000u, false);
    EXPECT_EQ(GetDlgItemText(d, 122), "4000000000");
}

TEST_F(Dialogs, ModalDialogEndsWithItsResult) {
    // Each act runs inside the open modal dialog and has to end it, or the call below would not
    // return. It is a plain function pointer, so the lambdas cannot capture anything.
    struct Case {
        const char* name;
        void (*act)(HWND);
        intptr_t result;
    } cases[] = {
        {"OK clicked", [](HWND d) { SendDlgItemMessage(d, IDOK, BM_CLICK, 0, 0); }, IDOK},
        {"window closed", [](HWND d) { SendMessage(d, WM_CLOSE, 0, 0); }, IDCANCEL},
        {"EndDialog", [](HWND d) { EndDialog(d, 42); }, 42},
        {"Escape",
         [](HWND d) {
             // The key goes to the top-level widget and not to a button, which tests the dialog's
             // own handling: Escape has to act as Cancel.
             QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             for (QWidget* w : QApplication::topLevelWidgets())
                 if (w->isVisible() && w->windowTitle() == "Sample") QApplication::sendEvent(w, &key);
             (void)d;
         },
         IDCANCEL},
        {"Enter",
         [](HWND d) {
             // No button is named here; Enter has to find the default button, which is OK in the
             // sample.
             QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
             for (QWidget* w : QApplication::topLevelWidgets())
                 if (w->isVisible() && w->windowTitle() == "Sample") QApplication::sendEvent(w, &key);
             (void)d;
         },
         IDOK},
    };
    for (const Case& c : cases) {
        // The hook takes a single void pointer, which carries the case's function and is cast back
        // before the call.
        SetDialogOpenHookForTest([](HWND d, void* act) { reinterpret_cast<void (*)(HWND)>(act)(d); },
                                 reinterpret_cast<void*>(c.act));
        EXPECT_EQ(DialogBoxIndirectParam(bytes_.data(), bytes_.size(), nullptr, RecordingDialog, 0), c.result)
            << c.name;
    }
    // The dialog is gone once the call answers.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible() && w->windowTitle() == "Sample");
}

TEST_F(Dialogs, QuitEndsAModalDialogAndStaysQueued) {
    // Nobody calls EndDialog here: the quit message alone ends the modal loop, and the result is
    // 0.
    SetDialogOpenHookForTest([](HWND, void*) { PostQuitMessage(3); }, nullptr);
    EXPECT_EQ(DialogBoxIndirectParam(bytes_.data(), bytes_.size(), nullptr, RecordingDialog, 0), 0);
    Msg m;
    // The dialog must leave WM_QUIT in the queue, so that the loop outside it ends too. The exit
    // code 3 is still in wparam.
    ASSERT_TRUE(PeekMessage(&m));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wparam, 3u);
}

TEST_F(Dialogs, BadTemplatesMakeNoDialog) {
    // 20 bytes cannot hold even the title and font, so parsing fails and no window is made.
    std::vector<uint8_t> cut(bytes_.begin(), bytes_.begin() + 20);
    EXPECT_EQ(CreateDialogIndirectParam(cut.data(), cut.size(), nullptr, RecordingDialog, 0), nullptr);
    // This template is well formed, but its control names a class nobody registered. One failed
    // control fails the whole dialog, and the modal call answers -1, which differs from the 0 of a
    // quit.
    DialogTemplateWriter t(WS_POPUP, 0, 0, 50, 50, "Unknown");
    t.AddControl("NoSuchClass", "", 5, kChild, 0, 0, 10, 10);
    EXPECT_EQ(DialogBoxIndirectParam(t.Bytes().data(), t.Bytes().size(), nullptr, RecordingDialog, 0), -1);
}

namespace {

constexpr uint32_t kPainted = Rgb(200, 30, 40);

// Paints button 140 itself and passes other messages on to RecordingDialog, so clicks on it are
// still recorded. Draw requests for another control are answered with 0, meaning not drawn.
intptr_t DrawingDialog(HWND dialog, uint32_t message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DRAWITEM) {
        auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
        if (d->CtlType != ODT_BUTTON || d->CtlID != 140) return 0;
        FillRect(d->hDC, d->rcItem, kPainted);
        return 1;
    }
    return RecordingDialog(dialog, message, wparam, lparam);
}

LRESULT PageHostProc(HWND w, uint32_t m, WPARAM wp, LPARAM lp) {
    return DefWindowProc(w, m, wp, lp);
}

} // namespace

// A page inside another window, as property pages are: a child dialog with an owner-drawn button.
TEST_F(Dialogs, ChildDialogWithAnOwnerDrawnButton) {
    RegisterWindowClass({"PageHost", 0, PageHostProc, 0, nullptr});
    HWND host =
        CreateWindowEx(0, "PageHost", "host", WS_POPUP | WS_VISIBLE, 10, 10, 300, 200, nullptr, 0, nullptr);
    // A child dialog's position is in dialog units of its own font and relative to the host. The
    // test therefore maps 10, 5 through the page and compares that with the page's origin in host
    // pixels.
    DialogTemplateWriter t(WS_CHILD | WS_VISIBLE | DS_CONTROL, 10, 5, 120, 60, "", "MS Shell Dlg", 8);
    t.AddControl(kButtonAtom, "", 140, kChild | WS_TABSTOP | BS_OWNERDRAW, 5, 5, 40, 20);
    HWND page = CreateDialogIndirectParam(t.Bytes().data(), t.Bytes().size(), host, DrawingDialog, 0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(GetParent(page), host);
    EXPECT_TRUE(IsWindowVisible(page));
    Point origin{0, 0};
    MapWindowPoints(page, host, &origin, 1);
    Rect at{10, 5, 0, 0};
    MapDialogRect(page, &at);
    EXPECT_EQ(origin.x, at.left);
    EXPECT_EQ(origin.y, at.top);

    // Grabbing makes the button paint, which sends WM_DRAWITEM to the page. The bitmap belongs to
    // the caller and is deleted below.
    BitmapObject* image = GrabWindowToBitmap(GetDlgItem(page, 140));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(BitmapPixel(image, 3, 3), kPainted);
    DeleteBitmap(image);
    notices().clear();
    SendDlgItemMessage(page, 140, BM_CLICK, 0, 0);
    EXPECT_EQ(Codes(140), std::vector<int>{int(BN_CLICKED)});
    // The page is not kept in dialog_, so TearDown would miss it; destroying the host takes its
    // child along.
    DestroyWindow(host);
    EXPECT_FALSE(IsWindow(page));
}

namespace {

// Starts at -1, which is no control here, so a help message that never arrives is noticed.
int& help_control() {
    static int id = -1;
    return id;
}

intptr_t HelpDialog(HWND dialog, uint32_t message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_HELP) {
        help_control() = reinterpret_cast<const HELPINFO*>(lparam)->iCtrlId;
        return 1;
    }
    return RecordingDialog(dialog, message, wparam, lparam);
}

} // namespace

TEST_F(Dialogs, IconStaticsAndTheHelpKey) {
    // The pixels are ARGB: opaque, red 0x10, green 0xC0, blue 0x20. The grabbed pixel is compared
    // with the same three parts below.
    std::vector<uint32_t> px(32 * 32, 0xFF10C020);
    HICON icon = CreateIconFromPixels(32, 32, px.data());
    SetIconResource(128, icon);
    EXPECT_EQ(LoadIcon(128), icon);
    EXPECT_EQ(LoadIcon(129), nullptr);
    // The title has to be "Sample", because WidgetOfDialog searches for it.
    DialogTemplateWriter t(WS_POPUP | WS_CAPTION | DS_CENTER, 0, 0, 120, 60, "Sample", "MS Sans Serif", 8);
    // The text "#128" is a resource number, so the icon must be registered before the dialog is
    // created.
    t.AddControl(kStaticAtom, "#128", 31, kChild | SS_ICON, 5, 5, 21, 20);
    t.AddControl(kButtonAtom, "OK", IDOK, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 60, 5, 50, 14);
    dialog_ = CreateDialogIndirectParam(t.Bytes().data(), t.Bytes().size(), nullptr, HelpDialog, 0);
    ASSERT_NE(dialog_, nullptr);
    EXPECT_EQ(SendDlgItemMessage(dialog_, 31, STM_GETICON, 0, 0), LRESULT(icon));
    BitmapObject* image = GrabWindowToBitmap(GetDlgItem(dialog_, 31));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(BitmapPixel(image, 10, 10), Rgb(0x10, 0xC0, 0x20));
    DeleteBitmap(image);
    // Setting an icon returns the previous one, and setting 0 leaves the static without any. This
    // happens before the icon is destroyed below.
    EXPECT_EQ(SendDlgItemMessage(dialog_, 31, STM_SETICON, 0, 0), LRESULT(icon));
    EXPECT_EQ(SendDlgItemMessage(dialog_, 31, STM_GETICON, 0, 0), 0);

    ShowWindow(dialog_, SW_SHOW);
    SetForegroundWindow(dialog_);
    QApplication::setActiveWindow(WidgetOfDialog());
    // F1 is sent to the dialog as a whole, and the help message names the focused control, so OK
    // needs the focus first.
    SetFocus(GetDlgItem(dialog_, IDOK));
    ProcessPendingEvents();
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(WidgetOfDialog(), &f1);
    EXPECT_EQ(help_control(), IDOK);
    // Destroying the icon also ends its registration under 128, so LoadIcon no longer hands out a
    // dead handle.
    DestroyIcon(icon);
    EXPECT_EQ(LoadIcon(128), nullptr);
}

// Texts read unit for unit (a leading byte-order mark is text, not a mark) and write back into a
// template that reads the same, even where a name cannot be written as it stands.
TEST(DialogTemplates, TextsReadAndWriteBackUnitForUnit) {
    std::vector<uint8_t> b;
    auto p16 = [&](uint16_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); };
    auto p32 = [&](uint32_t v) { p16(uint16_t(v)), p16(uint16_t(v >> 16)); };
    auto units = [&](std::initializer_list<uint16_t> u) {
        for (uint16_t c : u)
            p16(c);
        p16(0);
    };
    const uint16_t kCount = 3;
    // A plain header: style, extended style, count, position and size, then no menu and the
    // default class. Without DS_SETFONT no font fields follow the title.
    p32(WS_POPUP), p32(0), p16(kCount), p16(0), p16(0), p16(100), p16(50), p16(0), p16(0);
    units({0xFEFF, 'T'});
    // Each row is a class name and a text. 0xFEFF and 0xFFFE stand first on purpose: only 0xFFFF
    // starts an ordinal, so these must be read as ordinary text.
    const std::initializer_list<uint16_t> texts[kCount][2] = {
        {{0xFEFF, 'a', 'b'}, {'x'}}, {{'B', 'u', 't'}, {0xFFFE, 0x4100}}, {{0xFFFE}, {0xFEFF}}};
    for (const auto& t : texts) {
        while (b.size() % 4)
            b.push_back(0);
        // Plain items have the style first, then the extended style, the rectangle and a 16-bit
        // id.
        p32(kChild), p32(0), p16(1), p16(2), p16(3), p16(4), p16(7);
        units(t[0]);
        units(t[1]);
        p16(0);
    }
    DialogSpec spec;
    ASSERT_TRUE(ParseDialogTemplate(b.data(), b.size(), &spec));
    EXPECT_EQ(spec.title, "\uFEFFT");
    ASSERT_EQ(spec.items.size(), kCount);
    EXPECT_EQ(spec.items[0].class_name, "\uFEFFab");
    EXPECT_EQ(spec.items[1].text, "\uFFFE\u4100");
    EXPECT_EQ(spec.items[2].text, "\uFEFF");

    // Writes the parsed result into a second template; reading that one again must give the same
    // strings.
    DialogTemplateWriter w(spec.style, spec.x, spec.y, spec.cx, spec.cy, spec.title);
    for (const DialogItemSpec& item : spec.items)
        w.AddControl(item.class_name, item.text, uint16_t(item.id), item.style, item.x, item.y, item.cx,
                     item.cy);
    // Names that would read as ordinals lose their leading 0xFFFF units; a NUL ends a text.
    w.AddControl("\uFFFF\uFFFFEdit", std::string("a\0b", 3), 8, kChild, 0, 0, 1, 1);
    // A text of nothing but 0xFFFF units loses all of them and reads back empty.
    w.AddControl(kStaticAtom, "\uFFFF\uFFFF", 9, kChild, 0, 0, 1, 1);
    DialogSpec again;
    ASSERT_TRUE(ParseDialogTemplate(w.Bytes().data(), w.Bytes().size(), &again));
    EXPECT_EQ(again.title, spec.title);
    ASSERT_EQ(again.items.size(), kCount + 2u);
    // The copied items come first, so they share their indexes with spec; the two added ones
    // follow at 3 and 4.
    for (size_t i = 0; i < kCount; ++i) {
        EXPECT_EQ(again.items[i].class_name, spec.items[i].class_name) << i;
        EXPECT_EQ(again.items[i].text, spec.items[i].text) << i;
    }
    EXPECT_EQ(again.items[3].class_name, "Edit");
    EXPECT_EQ(again.items[3].text, "a");
    EXPECT_EQ(again.items[4].text, "");
    EXPECT_EQ(again.items[4].id, 9u);
}
