// Dialog templates, the dialog window and its default handling, modal dialogs and the dialog
// item calls.
#include "platform/gui/dialogs.h"

#include "controls_internal.h"
#include "platform/gui/application.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QStringDecoder>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <map>

namespace mizar::gui {
namespace detail {
namespace {

// Kept per dialog from its creation until DialogClassProc has passed on WM_DESTROY. EndDialog only
// fills in `ended` and `result`; the modal loop reads them later.
struct DialogRecord {
    bool modal = false;
    bool ended = false;
    intptr_t result = 0;
    int default_id = 0; // from DM_SETDEFID; 0: the BS_DEFPUSHBUTTON button
    int base_x = 6;     // dialog base units of its font
    int base_y = 13;
};

struct DialogState {
    std::map<HWND, DialogRecord> dialogs;
    DialogOpenHook hook = nullptr;
    void* hook_context = nullptr;
};

DialogState& dialog_state() {
    static DialogState s;
    return s;
}

// The pointer survives changes to other dialogs' entries but not the destruction of this dialog,
// so look it up again after anything that runs messages.
DialogRecord* record_of(HWND dialog) {
    auto it = dialog_state().dialogs.find(dialog);
    return it == dialog_state().dialogs.end() ? nullptr : &it->second;
}

// ---- template bytes ----

class Reader {
public:
    // Borrows the bytes. The first read past the end clears ok_ for good, and from then on reads
    // give 0 or empty text, so a parser can run straight through and test ok() at the end.
    Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    bool ok() const { return ok_; }
    uint16_t u16() {
        if (!need(2)) return 0;
        // Low byte first: 34 12 reads as 0x1234.
        uint16_t v = uint16_t(p_[at_] | p_[at_ + 1] << 8);
        at_ += 2;
        return v;
    }
    uint32_t u32() {
        // The low half gets its own statement because the operands of | may be evaluated in either
        // order, and each u16() moves the position.
        uint32_t lo = u16();
        return lo | uint32_t(u16()) << 16;
    }
    int16_t s16() { return int16_t(u16()); }
    uint8_t u8() {
        if (!need(1)) return 0;
        return p_[at_++];
    }
    std::string wide() {
        std::u16string s;
        // Ends at a zero unit or at the end of the data; ok() tells the two apart.
        for (uint16_t c = u16(); ok_ && c; c = u16())
            s += char16_t(c);
        // Built from the units as they stand: Qt's UTF-16 reader would drop a leading U+FEFF and
        // byte-swap the rest after a U+FFFE.
        return QString(reinterpret_cast<const QChar*>(s.data()), qsizetype(s.size())).toStdString();
    }
    // A string, an ordinal (0xFFFF then a number) or nothing (0).
    std::string name_or_ordinal(uint16_t* ordinal) {
        *ordinal = 0;
        // Looks at two bytes without consuming them, since they may be the first character of a
        // string.
        if (!need(2)) return {};
        if (p_[at_] == 0xFF && p_[at_ + 1] == 0xFF) {
            at_ += 2;
            *ordinal = u16();
            return {};
        }
        return wide();
    }
    // Rounds up to a multiple of 4 counted from the template's start, not from the memory address:
    // 5 becomes 8. The cap at n_ keeps the position inside the data.
    void align4() { at_ = std::min(n_, (at_ + 3) & ~size_t(3)); }
    void bytes(size_t n, std::vector<uint8_t>* out) {
        if (!need(n)) return;
        out->assign(p_ + at_, p_ + at_ + n);
        at_ += n;
    }

private:
    bool need(size_t k) {
        // The subtraction cannot wrap, because at_ never passes n_. Comparing this way also avoids
        // overflow in at_ + k for a large k.
        if (!ok_ || n_ - at_ < k) ok_ = false;
        return ok_;
    }
    const uint8_t* p_;
    size_t n_;
    size_t at_ = 0;
    bool ok_ = true;
};

// An atom without a known class becomes a name such as "#200", which create_dialog then passes to
// CreateWindowEx like any other class name.
std::string class_of_atom(uint16_t atom) {
    switch (atom) {
    case kButtonAtom:
        return kButtonClass;
    case kEditAtom:
        return kEditClass;
    case kStaticAtom:
        return kStaticClass;
    case kListBoxAtom:
        return "ListBox";
    case kScrollBarAtom:
        return "ScrollBar";
    case kComboBoxAtom:
        return "ComboBox";
    default:
        return "#" + std::to_string(atom);
    }
}

// Low byte first, matching Reader::u16 whatever the machine's byte order.
void put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, uint16_t(v));
    put16(b, uint16_t(v >> 16));
}
// `name` marks a field that may hold an ordinal instead: a first unit of 0xFFFF would read back as
// one, so leading 0xFFFF units cannot be written there. A NUL ends the text as it ends it on reading.
void put_wide(std::vector<uint8_t>& b, const std::string& s, bool name = false) {
    // Decoded keeping a leading U+FEFF, which Qt's plain UTF-8 reader drops.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    const QString text = utf8.decode(QByteArrayView(s.data(), qsizetype(s.size())));
    qsizetype from = 0;
    if (name)
        while (from < text.size() && text[from].unicode() == 0xFFFF)
            ++from;
    for (qsizetype i = from; i < text.size() && text[i].unicode(); ++i)
        put16(b, text[i].unicode());
    put16(b, 0);
}

// ---- the dialog window ----

// Template faces of the original platform resolve to the sans face the desktop has.
QFont dialog_font(const DialogSpec& spec) {
    std::string face = spec.font_face;
    std::string folded;
    for (char c : face)
        folded += char(std::tolower(static_cast<unsigned char>(c)));
    // The rfind call at position 0 is a prefix test, so it catches each face whose lowercased name
    // starts with "ms ".
    if (face.empty() || folded.rfind("ms ", 0) == 0 || folded == "microsoft sans serif" ||
        folded == "tahoma" || folded == "arial" || folded == "segoe ui")
        face = "Liberation Sans";
    QFont font(QString::fromStdString(face));
    // The template's size counts only under DS_SETFONT and when it is not 0; otherwise 8 points
    // apply.
    const int points = (spec.style & DS_SETFONT) && spec.point_size ? spec.point_size : 8;
    // Points to pixels at 96 per inch, rounded to nearest: 8 points give (768 + 36) / 72 = 11. The
    // result is at least 6.
    font.setPixelSize(std::max(6, (points * 96 + 36) / 72));
    return font;
}

// Works out the base units that template coordinates are scaled by, so a dialog grows with its
// font.
void measure(const QFont& font, DialogRecord* r) {
    QFontMetrics m(font);
    const int width = m.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The average width of the 52 letters, rounded to nearest: a width of 338 gives 338 / 26 = 13,
    // then 14 / 2 = 7. Both units are kept at 1 or more so that sizes do not collapse to 0.
    r->base_x = std::max(1, (width / 26 + 1) / 2);
    r->base_y = std::max(1, m.height());
}

// Computes v * num / den with a 64-bit product, rounding halves away from zero: 7 * 6 / 4 gives 11
// and -7 * 6 / 4 gives -11. It expects a positive den.
int mul_div(int v, int num, int den) {
    const int64_t p = int64_t(v) * num;
    return int((p >= 0 ? p + den / 2 : p - den / 2) / den);
}

// Sends the command a click on the control would send. A disabled control blocks it, but a missing
// one does not: the command still goes out with a null control, so Escape reaches a dialog that
// has no cancel button.
void press(HWND dialog, int id) {
    HWND control = GetDlgItem(dialog, id);
    if (control && !IsWindowEnabled(control)) return;
    EventScope scope;
    SendMessage(dialog, WM_COMMAND, WPARAM(uint16_t(id)) | (WPARAM(BN_CLICKED) << 16), LPARAM(control));
}

class DialogWidget : public QWidget {
public:
    DialogWidget(WindowObject* w, QWidget* parent, Qt::WindowFlags flags)
        : QWidget(parent, flags), window_(w) {
        setAutoFillBackground(true);
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        // Qt must not close the widget by itself; the dialog decides through WM_CLOSE, whose
        // default in DefDlgProc turns into a cancel command.
        event->ignore();
        if (!Checked(window_)) return;
        EventScope scope;
        SendMessage(window_, WM_CLOSE, 0, 0);
    }
    void keyPressEvent(QKeyEvent* event) override {
        // Handles the keys that the focused control left unhandled, which Qt passes up to its
        // parent.
        if (!Checked(window_)) return;
        if (event->key() == Qt::Key_Escape) {
            press(window_, IDCANCEL);
            return;
        }
        if (event->key() == Qt::Key_F1) {
            HELPINFO info;
            // The dialog itself is the subject of the help request unless one of its direct
            // children has the focus.
            info.hItemHandle = window_;
            for (WindowObject* c : window_->children)
                if (c->widget && c->widget->hasFocus()) {
                    info.hItemHandle = c;
                    info.iCtrlId = int(c->id);
                }
            info.MousePos = GetCursorPos();
            EventScope scope;
            SendMessage(window_, WM_HELP, 0, LPARAM(&info));
            return;
        }
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            // A focused push button is the one Enter presses; otherwise the default one.
            HWND focused = nullptr;
            for (WindowObject* c : window_->children)
                if (c->widget && c->widget->hasFocus() && qobject_cast<QPushButton*>(c->widget.data()))
                    focused = c;
            if (focused) {
                press(window_, int(focused->id));
                return;
            }
            // Asked by message rather than read from the record, so the dialog procedure can
            // supply its own default.
            LRESULT def = SendMessage(window_, DM_GETDEFID, 0, 0);
            // The high word tells whether there is a default at all; if so the low word is its id,
            // otherwise Enter presses IDOK.
            press(window_, HighWord(uintptr_t(def)) == int16_t(DC_HASDEFID) ? LowWord(uintptr_t(def)) : IDOK);
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    WindowObject* window_;
};

// Sets the final size and position. A child goes at x, y in its parent; a top-level dialog is
// placed relative to its owner's window frame, or to the work area when the owner has no widget.
void place(HWND dialog, HWND owner, const DialogSpec& spec, int width, int height, int x, int y) {
    if (spec.style & WS_CHILD) {
        MoveWindow(dialog, x, y, width, height, false);
        return;
    }
    Rect area = GetWorkArea();
    if (QWidget* o = WidgetOf(owner)) {
        QWidget* top = o->window();
        QRect g = top->frameGeometry();
        area = Rect{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
    }
    int left = area.left + x, top = area.top + y;
    // A position of 0, 0 counts as none given and centres the dialog: a width of 300 in an area
    // 1000 wide starts 350 from its left edge.
    if ((spec.style & DS_CENTER) || (x == 0 && y == 0)) {
        left = area.left + (area.width() - width) / 2;
        top = area.top + (area.height() - height) / 2;
    }
    QWidget* widget = WidgetOf(dialog);
    // Only a dialog with a sizing border can be resized.
    if (spec.style & WS_THICKFRAME)
        widget->resize(std::max(1, width), std::max(1, height));
    else
        widget->setFixedSize(std::max(1, width), std::max(1, height));
    widget->move(std::max(0, left), std::max(0, top));
}

// Builds a dialog in a fixed order: parse, measure the font, make the window, register it, make
// the controls, then send WM_INITDIALOG. Gives null for a bad template, for a child without a
// valid owner, when a window cannot be made, or when the dialog is destroyed while initialising.
HWND create_dialog(const void* bytes, size_t size, HWND owner, DialogProc proc, LPARAM param, bool modal) {
    DialogSpec spec;
    if (!ParseDialogTemplate(bytes, size, &spec)) return nullptr;
    const bool child = spec.style & WS_CHILD;
    if (child && !Checked(owner)) return nullptr;
    DialogRecord rec;
    rec.modal = modal;
    const QFont font = dialog_font(spec);
    measure(font, &rec);
    // A horizontal unit is a quarter of base_x and a vertical one an eighth of base_y: with base_x
    // 6, 50 units become 75 pixels.
    auto px = [&](int v) { return mul_div(v, rec.base_x, 4); };
    auto py = [&](int v) { return mul_div(v, rec.base_y, 8); };

    // The dialog stays hidden until it is initialised.
    const uint32_t style = spec.style & ~WS_VISIBLE;
    HWND dialog = CreateWindowEx(spec.ex_style, kDialogClass, spec.title, style, 0, 0, px(spec.cx),
                                 py(spec.cy), owner, 0, nullptr);
    if (!dialog) return nullptr;
    // Registered before the dialog procedure is set, so that EndDialog and MapDialogRect already
    // work in the first message the procedure receives.
    dialog_state().dialogs[dialog] = rec;
    WidgetOf(dialog)->setFont(font);
    place(dialog, owner, spec, px(spec.cx), py(spec.cy), px(spec.x), py(spec.y));
    // Messages sent while the window was being made found no procedure and took the default
    // handling.
    SetWindowLongPtr(dialog, DWLP_DLGPROC, reinterpret_cast<intptr_t>(proc));

    HWND first_tab = nullptr;
    for (const DialogItemSpec& item : spec.items) {
        HWND control = CreateWindowEx(item.ex_style, item.class_name, item.text, item.style | WS_CHILD,
                                      px(item.x), py(item.y), px(item.cx), py(item.cy), dialog,
                                      intptr_t(uint16_t(item.id)), nullptr);
        if (!control) {
            // A dialog is never handed out with controls missing: one failure destroys the window
            // and the controls made so far.
            DestroyWindow(dialog);
            return nullptr;
        }
        // The first control that is a tab stop and not disabled is offered for the focus.
        if (!first_tab && (item.style & WS_TABSTOP) && !(item.style & WS_DISABLED)) first_tab = control;
    }
    // A nonzero answer accepts the offered focus; zero means the procedure has set the focus
    // itself. The control is checked again because the handler may have destroyed it.
    if (SendMessage(dialog, WM_INITDIALOG, WPARAM(first_tab), param) && first_tab && IsWindow(first_tab))
        SetFocus(first_tab);
    // The handler may also have destroyed the whole dialog.
    if (!IsWindow(dialog)) return nullptr;
    // A modal dialog is not shown here, whatever its WS_VISIBLE says: DialogBoxIndirectParam shows
    // it unless it has already ended. The modality is set while the widget is hidden because Qt
    // applies a change only at the next show.
    if (modal) {
        if (QWidget* widget = WidgetOf(dialog); widget && !child)
            widget->setWindowModality(Qt::ApplicationModal);
    } else if (spec.style & WS_VISIBLE) {
        ShowWindow(dialog, SW_SHOW);
    }
    return dialog;
}

// The end test of the modal loop. A missing record means the dialog was destroyed without
// EndDialog, which must end the loop too.
bool dialog_done(void* context) {
    HWND dialog = static_cast<HWND>(context);
    DialogRecord* r = record_of(dialog);
    return !r || r->ended || !IsWindow(dialog);
}

} // namespace

// Makes the Qt widget for a dialog window: a plain widget inside the host for WS_CHILD, otherwise
// a window of its own belonging to the host's top-level window.
QWidget* MakeDialogWidget(WindowObject* w, QWidget* host) {
    if (w->style & WS_CHILD) return new DialogWidget(w, host, Qt::Widget);
    Qt::WindowFlags flags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    // WS_CAPTION is made of several bits, so the whole mask is compared; a dialog with only a
    // border bit gets no title bar.
    if ((w->style & WS_CAPTION) != WS_CAPTION) flags = Qt::Dialog | Qt::FramelessWindowHint;
    auto* d = new DialogWidget(w, host ? host->window() : nullptr, flags);
    d->setWindowTitle(QString::fromStdString(w->title));
    return d;
}

// Offers each message to the dialog procedure first and falls back to DefDlgProc when that returns
// 0. The procedure's return value says only whether it handled the message; the message's result
// travels through DWLP_MSGRESULT.
LRESULT DialogClassProc(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam) {
    auto proc = reinterpret_cast<DialogProc>(GetWindowLongPtr(window, DWLP_DLGPROC));
    LRESULT answer = 0;
    bool handled = false;
    if (proc) {
        // Cleared before the call so that a result left by an earlier message is not returned for
        // this one.
        SetWindowLongPtr(window, DWLP_MSGRESULT, 0);
        intptr_t r = proc(window, message, wparam, lparam);
        handled = r != 0;
        // WM_INITDIALOG is the exception: its return value is itself the answer, which
        // create_dialog tests to decide on the focus.
        answer = message == WM_INITDIALOG ? r : GetWindowLongPtr(window, DWLP_MSGRESULT);
    }
    // Erased only after the procedure has run, so it can still use its record during WM_DESTROY.
    if (message == WM_DESTROY) dialog_state().dialogs.erase(window);
    // The procedure may have destroyed the window, in which case the default handling must not
    // run.
    if (handled || !IsWindow(window)) return answer;
    return DefDlgProc(window, message, wparam, lparam);
}

} // namespace detail

using namespace detail;

// Reads both template layouts, plain and extended, into one DialogSpec. `out` is written only on
// success, so a failed parse leaves the caller's value as it was.
bool ParseDialogTemplate(const void* bytes, size_t size, DialogSpec* out) {
    if (!bytes || !out) return false;
    Reader r(static_cast<const uint8_t*>(bytes), size);
    DialogSpec spec;
    const uint16_t version = r.u16(), signature = r.u16();
    // The first four bytes are either this mark or the plain layout's style, so in the plain case
    // the two words are joined again below.
    const bool extended = version == 1 && signature == 0xFFFF;
    uint16_t count = 0;
    if (extended) {
        r.u32(); // help id
        spec.ex_style = r.u32();
        spec.style = r.u32();
    } else {
        spec.style = uint32_t(version) | uint32_t(signature) << 16;
        spec.ex_style = r.u32();
    }
    count = r.u16();
    spec.x = r.s16();
    spec.y = r.s16();
    spec.cx = r.s16();
    spec.cy = r.s16();
    uint16_t ordinal = 0;
    std::string menu = r.name_or_ordinal(&ordinal);
    if (!menu.empty() || ordinal) return false; // dialogs here carry no menus
    spec.class_name = r.name_or_ordinal(&ordinal);
    spec.title = r.wide();
    // The font fields exist only under this bit; reading them without it would shift everything
    // after them.
    if (spec.style & DS_SETFONT) {
        spec.point_size = r.u16();
        if (extended) {
            r.u16(); // weight
            r.u8();  // italic
            r.u8();  // character set
        }
        spec.font_face = r.wide();
    }
    // The count comes from the data, so the loop also stops once the reader fails: a count of
    // 65535 over a few bytes ends at the first incomplete item.
    for (uint16_t i = 0; i < count && r.ok(); ++i) {
        // Items start on a multiple of 4, while the strings before them can end on any even
        // offset.
        r.align4();
        DialogItemSpec item;
        if (extended) {
            r.u32(); // help id
            item.ex_style = r.u32();
            item.style = r.u32();
        } else {
            // The plain layout has the two style words in the opposite order to the extended one.
            item.style = r.u32();
            item.ex_style = r.u32();
        }
        item.x = r.s16();
        item.y = r.s16();
        item.cx = r.s16();
        item.cy = r.s16();
        // The extended layout stores 32 bits here, though create_dialog passes on only the low 16.
        item.id = extended ? r.u32() : r.u16();
        item.class_name = r.name_or_ordinal(&ordinal);
        if (ordinal) item.class_name = class_of_atom(ordinal);
        item.text = r.name_or_ordinal(&ordinal);
        if (ordinal) item.text = "#" + std::to_string(ordinal);
        const uint16_t extra = r.u16();
        // The creation data's size word counts itself in the plain layout.
        const size_t data = extended ? extra : (extra >= 2 ? extra - 2u : 0u);
        // In the plain layout a size word of 6 takes 4 bytes, while 0 and 2 take none.
        r.bytes(data, &item.creation_data);
        spec.items.push_back(std::move(item));
    }
    // One test covers all the reads above, including the items pushed from data that ran out.
    if (!r.ok()) return false;
    *out = std::move(spec);
    return true;
}

// Writes the header of a plain-layout template; each AddControl then appends one item. Fields must
// go out in exactly the order ParseDialogTemplate reads them.
DialogTemplateWriter::DialogTemplateWriter(uint32_t style, int16_t x, int16_t y, int16_t cx, int16_t cy,
                                           const std::string& title, const std::string& font_face,
                                           uint16_t point_size) {
    // The parser looks for a size and face only under this bit, so giving a face has to switch it
    // on.
    if (!font_face.empty()) style |= DS_SETFONT;
    // Style words 1 and 0xFFFF would read as the extended layout's mark; no real dialog has every
    // high style bit set, so the lowest bit gives way.
    if (style == 0xFFFF0001u) style = 0xFFFF0000u;
    put32(bytes_, style);
    put32(bytes_, 0);
    put16(bytes_, 0); // control count, counted up by AddControl
    put16(bytes_, uint16_t(x));
    put16(bytes_, uint16_t(y));
    put16(bytes_, uint16_t(cx));
    put16(bytes_, uint16_t(cy));
    put16(bytes_, 0); // no menu
    put16(bytes_, 0); // the dialog class
    put_wide(bytes_, title);
    if (!font_face.empty()) {
        put16(bytes_, point_size);
        put_wide(bytes_, font_face);
    }
}

// Writes the fixed part of an item. The caller must follow it with the class, the text and the
// creation data size, or the next item would be read from the wrong place.
void DialogTemplateWriter::Item(uint32_t style, uint32_t ex_style, int16_t x, int16_t y, int16_t cx,
                                int16_t cy, uint16_t id) {
    // Matches the parser's align4: a template of 30 bytes gets 2 zero bytes before the item.
    while (bytes_.size() % 4)
        bytes_.push_back(0);
    put32(bytes_, style);
    put32(bytes_, ex_style);
    put16(bytes_, uint16_t(x));
    put16(bytes_, uint16_t(y));
    put16(bytes_, uint16_t(cx));
    put16(bytes_, uint16_t(cy));
    put16(bytes_, id);
    ++count_;
    // The count lies at byte 8, after the two 32-bit style words, low byte first. Updating it with
    // each item means no closing call is needed.
    bytes_[8] = uint8_t(count_);
    bytes_[9] = uint8_t(count_ >> 8);
}

void DialogTemplateWriter::AddControl(uint16_t class_atom, const std::string& text, uint16_t id,
                                      uint32_t style, int16_t x, int16_t y, int16_t cx, int16_t cy,
                                      uint32_t ex_style) {
    Item(style, ex_style, x, y, cx, cy, id);
    // The unit 0xFFFF announces that a number follows in place of a class name.
    put16(bytes_, 0xFFFF);
    put16(bytes_, class_atom);
    put_wide(bytes_, text, true);
    put16(bytes_, 0); // no creation data
}

void DialogTemplateWriter::AddControl(const std::string& class_name, const std::string& text, uint16_t id,
                                      uint32_t style, int16_t x, int16_t y, int16_t cx, int16_t cy,
                                      uint32_t ex_style) {
    Item(style, ex_style, x, y, cx, cy, id);
    put_wide(bytes_, class_name, true);
    put_wide(bytes_, text, true);
    put16(bytes_, 0);
}

// Returns as soon as the dialog is initialised. The caller owns the dialog from then on and must
// destroy it, since EndDialog only hides a modeless one.
HWND CreateDialogIndirectParam(const void* dialog_template, size_t template_size, HWND owner, DialogProc proc,
                               LPARAM init_param) {
    if (!GuiRunning()) return nullptr;
    return create_dialog(dialog_template, template_size, owner, proc, init_param, false);
}

// Runs a dialog until it ends and returns the value given to EndDialog. Without a running GUI or
// when creation fails the result is -1; a dialog destroyed without EndDialog gives 0.
intptr_t DialogBoxIndirectParam(const void* dialog_template, size_t template_size, HWND owner,
                                DialogProc proc, LPARAM init_param) {
    if (!GuiRunning()) return -1;
    HWND dialog = create_dialog(dialog_template, template_size, owner, proc, init_param, true);
    if (!dialog) return -1;
    DialogRecord* r = record_of(dialog);
    // WM_INITDIALOG may already have called EndDialog; then the dialog is never shown and the
    // loop's end test holds from the start.
    if (r && !r->ended) {
        ShowWindow(dialog, SW_SHOW);
        SetForegroundWindow(dialog);
        ProcessPendingEvents();
        // Called once the dialog has been shown and its pending events processed.
        if (DialogOpenHook hook = dialog_state().hook) hook(dialog, dialog_state().hook_context);
    }
    RunModalLoop(dialog_done, dialog);
    // Looked up again, because the loop may have destroyed the dialog and its record with it.
    r = record_of(dialog);
    // Copied before DestroyWindow below, which erases the record.
    const intptr_t result = r && r->ended ? r->result : 0;
    if (IsWindow(dialog)) DestroyWindow(dialog);
    return result;
}

// Does not destroy the dialog: a modal one is only marked, and DialogBoxIndirectParam destroys it
// once its loop returns. This lets a handler call EndDialog and go on using the window. A second
// call before then replaces the result.
bool EndDialog(HWND dialog, intptr_t result) {
    DialogRecord* r = record_of(dialog);
    if (!r) return false;
    r->ended = true;
    r->result = result;
    if (!r->modal) {
        ShowWindow(dialog, SW_HIDE);
        return true;
    }
    PostMessage(dialog, WM_NULL, 0, 0); // wakes the modal loop
    return true;
}

// The default answers for messages the dialog procedure left unhandled; the rest go to
// DefWindowProc.
LRESULT DefDlgProc(HWND dialog, uint32_t message, WPARAM wparam, LPARAM lparam) {
    WindowObject* w = Checked(dialog);
    if (!w) return 0;
    switch (message) {
    case WM_CLOSE: {
        HWND cancel = GetDlgItem(dialog, IDCANCEL);
        // A disabled cancel button also blocks closing from the title bar.
        if (cancel && !IsWindowEnabled(cancel)) return 0;
        // Posted rather than sent, so the cancel handler runs after WM_CLOSE has returned. It goes
        // out even when the dialog has no cancel button.
        PostMessage(dialog, WM_COMMAND, WPARAM(IDCANCEL) | (WPARAM(BN_CLICKED) << 16), LPARAM(cancel));
        return 0;
    }
    case DM_GETDEFID: {
        DialogRecord* r = record_of(dialog);
        // An id set by DM_SETDEFID wins over the button styles; without one, the first child
        // button styled as default is used. DC_HASDEFID in the high word tells a default from the
        // plain 0 returned when there is none.
        if (r && r->default_id) return LRESULT(uint32_t(uint16_t(r->default_id)) | DC_HASDEFID << 16);
        for (WindowObject* c : w->children)
            if (c->cls && c->cls->def.name == kButtonClass && (c->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
                return LRESULT(uint32_t(uint16_t(c->id)) | DC_HASDEFID << 16);
        return 0;
    }
    case DM_SETDEFID: {
        DialogRecord* r = record_of(dialog);
        if (!r) return 0;
        r->default_id = int(wparam);
        // Restyles the push buttons so that only those with the new id look like the default.
        for (WindowObject* c : w->children) {
            if (!c->cls || c->cls->def.name != kButtonClass) continue;
            const uint32_t type = c->style & BS_TYPEMASK;
            // Check boxes, radio buttons and other button kinds are skipped, since the new style
            // would turn them into push buttons.
            if (type != BS_PUSHBUTTON && type != BS_DEFPUSHBUTTON) continue;
            SendMessage(c, BM_SETSTYLE, c->id == intptr_t(wparam) ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, 1);
        }
        return 1;
    }
    case WM_NEXTDLGCTL: {
        // With lparam set, wparam is the control to focus; otherwise wparam is a direction, 0 for
        // next and anything else for previous.
        if (lparam) {
            SetFocus(reinterpret_cast<HWND>(wparam));
        } else if (QWidget* focused = QApplication::focusWidget();
                   focused && w->widget && w->widget->isAncestorOf(focused)) {
            QWidget* next = wparam == 0 ? focused->nextInFocusChain() : focused->previousInFocusChain();
            // Qt's focus chain covers the whole top-level window, so a step that would leave this
            // dialog is dropped.
            if (next && w->widget->isAncestorOf(next)) next->setFocus(Qt::TabFocusReason);
        }
        return 0;
    }
    case WM_SETTEXT:
        // A null pointer clears the title. It is stored even when there is no outer widget to show
        // it.
        w->title = lparam ? reinterpret_cast<const char*>(lparam) : "";
        if (QWidget* outer = w->outer.data()) outer->setWindowTitle(QString::fromStdString(w->title));
        return 1;
    case WM_GETTEXT:
        return CopyText(w->title, wparam, lparam);
    // Counted in bytes of the stored string, not in characters.
    case WM_GETTEXTLENGTH:
        return LRESULT(w->title.size());
    default:
        return DefWindowProc(dialog, message, wparam, lparam);
    }
}

// Takes Escape and Enter key presses meant for the dialog or a window inside it, and turns them
// into button commands. True means the message is used up and the caller should not dispatch it;
// other keys, Tab included, are left to the caller.
bool IsDialogMessage(HWND dialog, Msg* msg) {
    if (!msg || !IsWindow(dialog) || msg->message != WM_KEYDOWN) return false;
    HWND w = msg->window;
    // Climbs from the message's window to the dialog, so controls nested at any depth count.
    while (w && w != dialog)
        w = GetParent(w);
    if (!w) return false;
    if (msg->wparam == WPARAM(VK_ESCAPE)) {
        press(dialog, IDCANCEL);
        return true;
    }
    if (msg->wparam == WPARAM(VK_RETURN)) {
        LRESULT def = SendMessage(dialog, DM_GETDEFID, 0, 0);
        press(dialog, HighWord(uintptr_t(def)) == int16_t(DC_HASDEFID) ? LowWord(uintptr_t(def)) : IDOK);
        return true;
    }
    return false;
}

// Searches direct children only. When several share an id the first one wins, and the calls below
// that take an id all inherit this.
HWND GetDlgItem(HWND dialog, int id) {
    WindowObject* w = Checked(dialog);
    if (!w) return nullptr;
    for (WindowObject* c : w->children)
        if (c->id == intptr_t(id)) return c;
    return nullptr;
}

int GetDlgCtrlID(HWND control) {
    WindowObject* w = Checked(control);
    return w ? int(w->id) : 0;
}

LRESULT SendDlgItemMessage(HWND dialog, int id, uint32_t message, WPARAM wparam, LPARAM lparam) {
    return SendMessage(GetDlgItem(dialog, id), message, wparam, lparam);
}

bool SetDlgItemText(HWND dialog, int id, const std::string& text) {
    HWND control = GetDlgItem(dialog, id);
    return control && SetWindowText(control, text);
}

std::string GetDlgItemText(HWND dialog, int id) {
    return GetWindowText(GetDlgItem(dialog, id));
}

bool SetDlgItemInt(HWND dialog, int id, uint32_t value, bool is_signed) {
    // The same bits are written either way: 0xFFFFFFFF becomes "-1" when signed and "4294967295"
    // otherwise.
    const std::string text = is_signed ? std::to_string(int32_t(value)) : std::to_string(value);
    return SetDlgItemText(dialog, id, text);
}

// Returns 0 on failure as well, so only `translated` tells a real 0 from a missing control or text
// that is not a number. Spaces around the number are allowed, but anything else that is not a
// digit fails the whole text.
uint32_t GetDlgItemInt(HWND dialog, int id, bool* translated, bool is_signed) {
    if (translated) *translated = false;
    HWND control = GetDlgItem(dialog, id);
    if (!control) return 0;
    const std::string text = GetWindowText(control);
    size_t i = 0, n = text.size();
    while (i < n && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    while (n > i && std::isspace(static_cast<unsigned char>(text[n - 1])))
        --n;
    bool negative = false;
    if (is_signed && i < n && text[i] == '-') {
        negative = true;
        ++i;
    }
    // Covers empty text, only spaces, and a minus sign without digits.
    if (i == n) return 0;
    uint64_t v = 0;
    for (; i < n; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return 0;
        v = v * 10 + uint64_t(text[i] - '0');
        // Tested after each digit, so v stays far below the 64-bit limit however long the text is.
        if (v > 0xFFFFFFFFull) return 0;
    }
    // The negative range reaches one further: "-2147483648" is accepted, "2147483648" is not.
    if (is_signed && v > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return 0;
    if (translated) *translated = true;
    // Negated in unsigned arithmetic, which is defined for 0x80000000 too; "-5" gives 0xFFFFFFFB.
    return negative ? uint32_t(0u - uint32_t(v)) : uint32_t(v);
}

bool CheckDlgButton(HWND dialog, int id, uint32_t state) {
    HWND control = GetDlgItem(dialog, id);
    if (!control) return false;
    SendMessage(control, BM_SETCHECK, state, 0);
    return true;
}

uint32_t IsDlgButtonChecked(HWND dialog, int id) {
    return uint32_t(SendDlgItemMessage(dialog, id, BM_GETCHECK, 0, 0));
}

// Clears each id from first to last, both included, except `check`. If `check` lies outside the
// range, the whole group ends up cleared.
bool CheckRadioButton(HWND dialog, int first, int last, int check) {
    if (!IsWindow(dialog)) return false;
    for (int id = first; id <= last; ++id)
        SendDlgItemMessage(dialog, id, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
    return true;
}

// Converts dialog units to pixels in place with the scaling create_dialog uses: with base units 6
// and 13, a left of 10 becomes 15 and a bottom of 20 becomes 33. It works only for dialogs that
// still have a record.
bool MapDialogRect(HWND dialog, Rect* rect) {
    DialogRecord* r = record_of(dialog);
    if (!r || !rect) return false;
    rect->left = mul_div(rect->left, r->base_x, 4);
    rect->right = mul_div(rect->right, r->base_x, 4);
    rect->top = mul_div(rect->top, r->base_y, 8);
    rect->bottom = mul_div(rect->bottom, r->base_y, 8);
    return true;
}

int32_t GetDialogBaseUnits(HWND dialog) {
    DialogRecord* r = record_of(dialog);
    // The horizontal unit is in the low word and the vertical one in the high word: 6 and 13 give
    // 0x000D0006.
    return r ? int32_t(uint32_t(uint16_t(r->base_x)) | uint32_t(uint16_t(r->base_y)) << 16) : 0;
}

// One hook serves all modal dialogs, and a null hook turns it off. The context is passed back
// untouched, so it must stay valid while the hook is set.
void SetDialogOpenHookForTest(DialogOpenHook hook, void* context) {
    dialog_state().hook = hook;
    dialog_state().hook_context = context;
}

} // namespace mizar::gui
