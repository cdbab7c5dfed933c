// Buttons, statics and edits over the toolkit's own widgets. Each control keeps its text in the
// window record too, so GetWindowText answers without asking the widget.
#include "controls_internal.h"
#include "device_context.h"
#include "widgets.h"

#include "platform/gui/dialogs.h"

#include <QCheckBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace mizar::gui::detail {

// Packs the id into the low word and the code into the high word: id 0x3E9 with code 0x300 gives
// 0x030003E9. A control without a parent notifies nobody.
void NotifyCommand(HWND control, uint32_t code) {
    WindowObject* w = Checked(control);
    if (!w || !w->parent) return;
    EventScope scope;
    SendMessage(w->parent, WM_COMMAND, WPARAM(uint16_t(w->id)) | (WPARAM(code & 0xFFFF) << 16), LPARAM(w));
}

// Fills in the sender fields of the caller's header and returns the parent's answer, which some
// notifications depend on. The header need only live for the call, as the message is sent and not
// queued.
LRESULT NotifyParent(HWND control, NMHDR* header) {
    WindowObject* w = Checked(control);
    if (!w || !w->parent) return 0;
    header->hwndFrom = w;
    header->idFrom = uintptr_t(w->id);
    EventScope scope;
    return SendMessage(w->parent, WM_NOTIFY, WPARAM(w->id), LPARAM(header));
}

// The size counts the closing zero: "hello" into 4 bytes stores "hel" and a zero and returns 3.
// With no buffer or no room nothing is written.
LRESULT CopyText(const std::string& text, WPARAM size, LPARAM buffer) {
    if (!buffer || size == 0) return 0;
    const size_t n = std::min<size_t>(text.size(), size_t(size) - 1);
    char* out = reinterpret_cast<char*>(buffer);
    std::memcpy(out, text.data(), n);
    out[n] = 0;
    return LRESULT(n);
}

namespace {
// The handles are kept beside the widgets because WM_GETFONT must return the handle that was set,
// which a toolkit font does not hold.
std::map<HWND, HFONT>& control_fonts() {
    static std::map<HWND, HFONT> fonts;
    return fonts;
}
} // namespace

// Returns true when the message is fully answered in *answer. Control procedures call it first and
// carry on when it returns false.
bool CommonControlMessage(HWND window, uint32_t message, WPARAM wparam, LPARAM, LRESULT* answer) {
    QWidget* widget = WidgetOf(window);
    switch (message) {
    case WM_SETFONT: {
        auto font = reinterpret_cast<HFONT>(wparam);
        if (widget) {
            QWidget* parent = widget->parentWidget();
            // A null font means back to the parent's font, or to the toolkit's default when there
            // is no parent.
            widget->setFont(font ? QtFontOf(font) : parent ? parent->font() : QFont());
        }
        if (font)
            control_fonts()[window] = font;
        else
            control_fonts().erase(window);
        *answer = 0;
        return true;
    }
    case WM_GETFONT: {
        auto it = control_fonts().find(window);
        *answer = it == control_fonts().end() ? 0 : LRESULT(it->second);
        return true;
    }
    case WM_DESTROY:
        // Drops the entry so that a later window at the same address does not inherit the font;
        // false lets the control do its own cleanup as well.
        control_fonts().erase(window);
        return false;
    default:
        return false;
    }
}

// An ampersand is dropped and the character after it kept as it is: "&File" gives "File", "A && B"
// gives "A & B", and one at the very end vanishes.
std::string WithoutMnemonics(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size())
            ++i;
        else if (text[i] == '&')
            continue;
        out += text[i];
    }
    return out;
}

namespace {

QString qtext(const std::string& s) {
    return QString::fromStdString(s);
}

// ---- buttons ----

uint32_t button_type(const WindowObject* w) {
    return w->style & BS_TYPEMASK;
}

bool is_auto(uint32_t type) {
    return type == BS_AUTOCHECKBOX || type == BS_AUTO3STATE || type == BS_AUTORADIOBUTTON;
}

// A click changes the state only for the auto kinds; the others leave it to the program.
template <class Base> class StateButton : public Base {
public:
    StateButton(bool automatic, QWidget* parent) : Base(parent), automatic_(automatic) {}

protected:
    // Called by the toolkit as part of a click. The clicked signal still follows when the state is
    // left alone, so the parent hears of it either way.
    void nextCheckState() override {
        if (automatic_) Base::nextCheckState();
    }

private:
    bool automatic_;
};

// Its parent draws it into an image of its size, shown as it is.
class OwnerDrawButton : public QPushButton {
public:
    OwnerDrawButton(WindowObject* w, QWidget* parent) : QPushButton(parent), window_(w) {}

protected:
    void paintEvent(QPaintEvent*) override {
        // The toolkit may ask for a repaint when the window record is gone or has no parent to do
        // the drawing.
        if (!Checked(window_) || !window_->parent) return;
        // A widget can have no width or height yet, so the image is at least 1 by 1.
        HBITMAP image = CreateBitmap(std::max(1, width()), std::max(1, height()));
        if (!image) return;
        DRAWITEMSTRUCT d;
        d.CtlType = ODT_BUTTON;
        d.CtlID = uint32_t(window_->id);
        d.itemAction = ODA_DRAWENTIRE;
        d.itemState =
            (isDown() ? ODS_SELECTED : 0) | (isEnabled() ? 0 : ODS_DISABLED) | (hasFocus() ? ODS_FOCUS : 0);
        d.hwndItem = window_;
        d.hDC = CreateBitmapDC(image);
        d.rcItem = Rect{0, 0, width(), height()};
        {
            // Sent and not posted: the parent must have finished drawing before the image is
            // copied to the widget below.
            EventScope scope;
            SendMessage(window_->parent, WM_DRAWITEM, WPARAM(window_->id), LPARAM(&d));
        }
        // The device context goes before the image it draws on is shown and freed.
        DeleteDC(d.hDC);
        QPainter p(this);
        p.drawImage(0, 0, image->image);
        DeleteBitmap(image);
    }

private:
    WindowObject* window_;
};

// Null when the widget is gone or is no button, which includes the group box.
QAbstractButton* button_widget(HWND window) {
    return qobject_cast<QAbstractButton*>(WidgetOf(window));
}

// An auto radio button that becomes checked unchecks the others of its group: the run of sibling
// radio buttons between WS_GROUP marks.
void uncheck_group(WindowObject* w) {
    if (!w->parent) return;
    const auto& sibs = w->parent->children;
    auto self = std::find(sibs.begin(), sibs.end(), w);
    if (self == sibs.end()) return;
    // Goes back to the nearest WS_GROUP mark, or to the first child. With siblings A (marked), B,
    // C, D (marked) and B clicked, the run starts at A, clears A and C, and stops at D.
    auto first = self;
    while (first != sibs.begin() && !((*first)->style & WS_GROUP))
        --first;
    for (auto it = first; it != sibs.end(); ++it) {
        // The first one may carry the mark itself, so only a later mark ends the run.
        if (it != first && ((*it)->style & WS_GROUP)) break;
        if (*it == w || (*it)->kind != Kind::Control || (*it)->cls != w->cls) continue;
        const uint32_t t = button_type(*it);
        if (t != BS_RADIOBUTTON && t != BS_AUTORADIOBUTTON) continue;
        // Setting the state from code does not emit clicked, so the parent gets no BN_CLICKED for
        // the buttons that go off.
        if (auto* b = button_widget(*it)) b->setChecked(false);
    }
}

// The group is settled before the parent is told, so a handler that reads the buttons finds just
// the new one checked.
void clicked(WindowObject* w) {
    if (button_type(w) == BS_AUTORADIOBUTTON)
        if (auto* b = button_widget(w); b && b->isChecked()) uncheck_group(w);
    NotifyCommand(w, BN_CLICKED);
}

// A button's work may pump the events (a progress display does): a second click on the same
// button then arrives inside the first one's work. It is a request of its own, taken once that
// work is done; other buttons (a Stop beside the progress) still answer at once.
struct ButtonClicks {
    // Buttons whose click is being worked on further down the stack, each at most once.
    std::vector<WindowObject*> running;
    // Clicks still owed per button; an entry is erased when its count reaches 0.
    std::map<WindowObject*, int> waiting;
};
ButtonClicks& button_clicks() {
    static ButtonClicks c;
    return c;
}

// With two more clicks during the first one's work, waiting becomes 2: the loop takes one and
// leaves 1, takes the other and erases the entry, then finds none and stops, three runs in all.
void take_click(WindowObject* w) {
    ButtonClicks& c = button_clicks();
    if (std::find(c.running.begin(), c.running.end(), w) != c.running.end()) {
        ++c.waiting[w];
        return;
    }
    c.running.push_back(w);
    // The work may destroy the button, so the window is checked before each further run.
    for (bool again = true; again && Checked(w);) {
        clicked(w);
        // Looked up afresh each time, as nested clicks change the map while clicked() runs.
        auto it = c.waiting.find(w);
        again = it != c.waiting.end();
        if (again && --it->second == 0) c.waiting.erase(it);
    }
    c.running.erase(std::find(c.running.begin(), c.running.end(), w));
    // Discards clicks left over when the button was destroyed, so they cannot count for another
    // window at that address.
    c.waiting.erase(w);
}

// Picks the widget by the style's type bits. Types without a branch of their own become plain push
// buttons.
QWidget* make_button(WindowObject* w, QWidget* host) {
    const uint32_t type = button_type(w);
    const QString text = qtext(w->title);
    if (type == BS_GROUPBOX) {
        auto* g = new QGroupBox(text, host);
        // It frames its siblings and must not take their clicks.
        g->setAttribute(Qt::WA_TransparentForMouseEvents);
        return g;
    }
    QAbstractButton* b = nullptr;
    const bool two_state = type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
                           type == BS_AUTORADIOBUTTON;
    // Tested before the check and radio branches, which would otherwise take these types and show
    // a box or a dot.
    if (two_state && (w->style & BS_PUSHLIKE)) {
        auto* p = new StateButton<QPushButton>(is_auto(type), host);
        p->setCheckable(true);
        // Keeps focus from making this button the dialog's default.
        p->setAutoDefault(false);
        b = p;
    } else if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE) {
        auto* c = new StateButton<QCheckBox>(is_auto(type), host);
        c->setTristate(type == BS_3STATE || type == BS_AUTO3STATE);
        b = c;
    } else if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) {
        auto* r = new StateButton<QRadioButton>(is_auto(type), host);
        r->setAutoExclusive(false); // groups follow WS_GROUP, not the toolkit's parent
        b = r;
    } else if (type == BS_OWNERDRAW) {
        b = new OwnerDrawButton(w, host);
    } else {
        auto* p = new QPushButton(host);
        p->setAutoDefault(false);
        p->setDefault(type == BS_DEFPUSHBUTTON);
        b = p;
    }
    b->setText(text);
    // Without WS_TABSTOP a button is left out of the Tab order but still takes the focus when
    // clicked.
    b->setFocusPolicy((w->style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
    // The button itself is the connection's context, so the connection ends with it; the check
    // covers a window record that goes earlier.
    QObject::connect(b, &QAbstractButton::clicked, b, [w] {
        if (Checked(w)) take_click(w);
    });
    return b;
}

// The window record keeps the text and the widget keeps the check state, so text is answered from
// one and BM_GETCHECK from the other.
LRESULT ButtonProc(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam) {
    LRESULT answer = 0;
    if (CommonControlMessage(window, message, wparam, lparam, &answer)) return answer;
    WindowObject* w = Checked(window);
    QWidget* widget = WidgetOf(window);
    auto* b = qobject_cast<QAbstractButton*>(widget);
    switch (message) {
    case WM_SETTEXT: {
        w->title = lparam ? reinterpret_cast<const char*>(lparam) : "";
        // A group box is no abstract button and leaves b null; its title is set by the next test.
        if (b) b->setText(qtext(w->title));
        if (auto* g = qobject_cast<QGroupBox*>(widget)) g->setTitle(qtext(w->title));
        return 1;
    }
    case WM_GETTEXT:
        return CopyText(w->title, wparam, lparam);
    case WM_GETTEXTLENGTH:
        return LRESULT(w->title.size());
    case BM_GETCHECK: {
        auto* c = qobject_cast<QCheckBox*>(widget);
        // Asked first because a partly checked box also counts as checked in the toolkit.
        if (c && c->isTristate() && c->checkState() == Qt::PartiallyChecked) return BST_INDETERMINATE;
        return b && b->isCheckable() && b->isChecked() ? BST_CHECKED : BST_UNCHECKED;
    }
    case BM_SETCHECK: {
        // Changes the state without a click, so neither BN_CLICKED nor the clearing of a radio
        // group follows.
        if (auto* c = qobject_cast<QCheckBox*>(widget))
            c->setCheckState(wparam == BST_CHECKED         ? Qt::Checked
                             : wparam == BST_INDETERMINATE ? Qt::PartiallyChecked
                                                           : Qt::Unchecked);
        else if (b && b->isCheckable())
            b->setChecked(wparam == BST_CHECKED);
        return 0;
    }
    case BM_SETSTYLE: {
        const uint32_t type = uint32_t(wparam) & BS_TYPEMASK;
        // Only a switch between plain and default push button is taken; other types would need
        // another widget and are ignored.
        if (auto* p = qobject_cast<QPushButton*>(widget);
            p && (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON)) {
            w->style = (w->style & ~BS_TYPEMASK) | type;
            p->setDefault(type == BS_DEFPUSHBUTTON);
        }
        return 0;
    }
    case BM_CLICK:
        // Takes the same route as a user's click, through the clicked signal and take_click.
        if (b && b->isEnabled()) b->click();
        return 0;
    default:
        return DefWindowProc(window, message, wparam, lparam);
    }
}

// ---- statics ----

Qt::Alignment alignment_of(uint32_t style) {
    // The low two bits alone choose the alignment; values other than centre and right mean left.
    switch (style & 0x3) {
    case SS_CENTER:
        return Qt::AlignHCenter | Qt::AlignTop;
    case SS_RIGHT:
        return Qt::AlignRight | Qt::AlignTop;
    default:
        return Qt::AlignLeft | Qt::AlignTop;
    }
}

// The title keeps its ampersands, so WM_GETTEXT returns the text as it was set; only what is shown
// loses them.
QString static_text(const WindowObject* w) {
    return qtext((w->style & SS_NOPREFIX) ? w->title : WithoutMnemonics(w->title));
}

// Remembers which handle each static shows, for STM_GETICON and for the old value STM_SETICON
// returns. The icons are not freed here.
std::map<HWND, HICON>& static_icons() {
    static std::map<HWND, HICON> icons;
    return icons;
}

void show_icon(QLabel* label, HICON icon) {
    if (icon)
        label->setPixmap(QPixmap::fromImage(icon->image));
    else
        label->clear();
}

QWidget* make_static(WindowObject* w, QWidget* host) {
    if ((w->style & SS_TYPEMASK) == SS_ICON) {
        auto* label = new QLabel(host);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // An icon static names its icon in the title: "#101" loads number 101. Other titles leave
        // it empty until STM_SETICON.
        HICON icon =
            w->title.size() > 1 && w->title[0] == '#' ? LoadIcon(std::atoi(w->title.c_str() + 1)) : nullptr;
        if (icon) static_icons()[w] = icon;
        show_icon(label, icon);
        return label;
    }
    auto* label = new QLabel(static_text(w), host);
    // Text that looks like markup is shown literally.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(alignment_of(w->style));
    label->setWordWrap(true);
    if (w->style & SS_SUNKEN) label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    return label;
}

LRESULT StaticProc(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam) {
    LRESULT answer = 0;
    if (CommonControlMessage(window, message, wparam, lparam, &answer)) return answer;
    WindowObject* w = Checked(window);
    switch (message) {
    case WM_SETTEXT:
        w->title = lparam ? reinterpret_cast<const char*>(lparam) : "";
        // An icon static stores the text but does not show it, as setting it would replace the
        // picture.
        if ((w->style & SS_TYPEMASK) == SS_ICON) return 1;
        if (auto* label = qobject_cast<QLabel*>(WidgetOf(window))) label->setText(static_text(w));
        return 1;
    // Returns the icon shown before, or null, so the caller can free it. A null icon clears the
    // label.
    case STM_SETICON: {
        auto it = static_icons().find(window);
        const HICON old = it == static_icons().end() ? nullptr : it->second;
        auto icon = reinterpret_cast<HICON>(wparam);
        if (icon)
            static_icons()[window] = icon;
        else
            static_icons().erase(window);
        if (auto* label = qobject_cast<QLabel*>(WidgetOf(window))) show_icon(label, icon);
        return LRESULT(old);
    }
    case STM_GETICON: {
        auto it = static_icons().find(window);
        return it == static_icons().end() ? 0 : LRESULT(it->second);
    }
    case WM_DESTROY:
        // Forgets the handle before the window goes, so that a new window at the same address
        // starts without an icon.
        static_icons().erase(window);
        return DefWindowProc(window, message, wparam, lparam);
    case WM_GETTEXT:
        return CopyText(w->title, wparam, lparam);
    case WM_GETTEXTLENGTH:
        return LRESULT(w->title.size());
    default:
        return DefWindowProc(window, message, wparam, lparam);
    }
}

// ---- edits ----

class EditWidget : public QLineEdit {
public:
    EditWidget(WindowObject* w, QWidget* parent) : QLineEdit(parent), window_(w) {}
    // A limit below the present text keeps the text and takes nothing more: the toolkit's own
    // limit would cut the text, so it follows the text down to the program's limit.
    void SetLimit(int limit) {
        limit_ = limit;
        Tighten();
    }
    void Tighten() {
        // Setting the toolkit's limit resets its undo, so only when it changes.
        const int cap = std::max<int>(limit_, int(text().size()));
        if (cap != maxLength()) setMaxLength(cap);
    }

protected:
    void focusInEvent(QFocusEvent* event) override {
        // The toolkit handles the focus first, so the parent's handler finds the edit already in
        // its new state.
        QLineEdit::focusInEvent(event);
        NotifyCommand(window_, EN_SETFOCUS);
    }
    void focusOutEvent(QFocusEvent* event) override {
        QLineEdit::focusOutEvent(event);
        NotifyCommand(window_, EN_KILLFOCUS);
    }

private:
    WindowObject* window_;
    int limit_ = 32767; // the toolkit's and the platform's first limit
};

// Multi-line edits are another widget with its own message handler, which EditProc asks before its
// own cases.
QWidget* make_edit(WindowObject* w, QWidget* host) {
    if (w->style & ES_MULTILINE) return MakeMultiLineEdit(w, host);
    auto* e = new EditWidget(w, host);
    e->setFrame((w->style & WS_BORDER) || (w->ex_style & WS_EX_CLIENTEDGE));
    e->setReadOnly(w->style & ES_READONLY);
    if (w->style & ES_PASSWORD) e->setEchoMode(QLineEdit::Password);
    // The validator stops other characters from being typed or pasted; the edit owns it.
    if (w->style & ES_NUMBER)
        e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
    const uint32_t align = w->style & 0x3;
    e->setAlignment(align == ES_CENTER  ? Qt::AlignHCenter
                    : align == ES_RIGHT ? Qt::AlignRight
                                        : Qt::AlignLeft);
    // Set before the connection below, so the first text sends no EN_CHANGE while the control is
    // being created.
    e->setText(qtext(w->title));
    QObject::connect(e, &QLineEdit::textChanged, e, [w, e](const QString& text) {
        if (!Checked(w)) return;
        e->Tighten();
        // Stored before the notification, so a handler that asks for the text gets the new one.
        w->title = text.toStdString();
        NotifyCommand(w, EN_CHANGE);
    });
    return e;
}

constexpr const char* kEditKeyHookName = "mizar-edit-key-hook";

// Watches an edit's key presses ahead of the widget, whose own event handling would take Tab
// for the focus chain before any key handler saw it.
class EditKeyHook : public QObject {
public:
    EditKeyHook(HWND edit, QObject* parent) : QObject(parent), edit_(edit) {}
    EditKeyFilter filter = nullptr;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        // Without a filter, or once the edit is gone, the hook is inert and the event passes.
        if (event->type() != QEvent::KeyPress || !filter || !Checked(edit_))
            return QObject::eventFilter(object, event);
        auto* key = static_cast<QKeyEvent*>(event);
        const int vk = VirtualKeyOf(key->key(), uint32_t(key->modifiers()));
        // A key without a virtual code goes to the edit untouched; the filter is not asked.
        if (!vk) return false;
        uint32_t modifiers = 0;
        if (key->modifiers() & Qt::ShiftModifier) modifiers |= MK_SHIFT;
        if (key->modifiers() & Qt::ControlModifier) modifiers |= MK_CONTROL;
        // The filter may destroy the edit: its widget goes only after this event.
        EventScope scope;
        // False lets the edit handle the key as usual; true swallows it, so neither the edit nor
        // the focus chain sees it.
        if (!filter(edit_, vk, modifiers)) return false;
        key->accept();
        return true;
    }

private:
    HWND edit_;
};

// Keeps one hook per edit: a later call only exchanges the function, and a null filter leaves the
// hook in place doing nothing.
void install_edit_key_filter(HWND edit, EditKeyFilter filter) {
    QWidget* widget = WidgetOf(edit);
    if (!widget) return;
    // Found by name: the hook has no meta-object of its own to be found by type.
    auto* hook =
        static_cast<EditKeyHook*>(widget->findChild<QObject*>(kEditKeyHookName, Qt::FindDirectChildrenOnly));
    if (!hook) {
        if (!filter) return;
        // The widget is its parent, so the hook is deleted with it.
        hook = new EditKeyHook(edit, widget);
        hook->setObjectName(kEditKeyHookName);
        widget->installEventFilter(hook);
    }
    hook->filter = filter;
}

// Works for single-line edits once the shared and the multi-line handlers have passed a message
// on; e is null when the widget is not a line edit.
LRESULT EditProc(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam) {
    LRESULT answer = 0;
    if (CommonControlMessage(window, message, wparam, lparam, &answer)) return answer;
    if (MultiLineEditMessage(window, message, wparam, lparam, &answer)) return answer;
    WindowObject* w = Checked(window);
    auto* e = qobject_cast<QLineEdit*>(WidgetOf(window));
    switch (message) {
    case WM_SETTEXT: {
        const std::string text = lparam ? reinterpret_cast<const char*>(lparam) : "";
        w->title = text;
        // The toolkit signals only a real change, so equal text is announced by hand; the parent
        // gets EN_CHANGE either way.
        if (e && e->text().toStdString() != text)
            e->setText(qtext(text)); // notifies EN_CHANGE
        else
            NotifyCommand(w, EN_CHANGE);
        return 1;
    }
    case WM_GETTEXT:
        return CopyText(w->title, wparam, lparam);
    case WM_GETTEXTLENGTH:
        return LRESULT(w->title.size());
    case EM_LIMITTEXT:
        // Zero asks for the largest limit, and larger values are capped to what an int holds. The
        // cast goes by C++ type since EditWidget has no meta-object of its own.
        if (auto* edit = dynamic_cast<EditWidget*>(e))
            edit->SetLimit(wparam ? int(std::min<WPARAM>(wparam, 0x7FFFFFFF)) : 0x7FFFFFFF);
        return 0;
    case EM_SETSEL: {
        if (!e) return 0;
        const int length = int(e->text().size());
        // A negative start removes the selection. A negative end means the end of the text: 0 and
        // -1 on 10 characters select all 10. Reversed ends are accepted: 8 and 3 select 5
        // characters from position 3.
        int start = int(intptr_t(wparam)), end = int(lparam);
        if (start < 0) {
            e->deselect();
            return 0;
        }
        if (end < 0 || end > length) end = length;
        start = std::min(start, length);
        e->setSelection(std::min(start, end), std::abs(end - start));
        return 0;
    }
    case EM_GETSEL: {
        if (!e) return 0;
        // Without a selection both ends are the cursor position. Start goes in the low word and
        // end in the high one: 2 to 5 gives 0x00050002, each cut to 16 bits.
        const int start = e->hasSelectedText() ? e->selectionStart() : e->cursorPosition();
        const int end = e->hasSelectedText() ? e->selectionEnd() : start;
        return LRESULT(uint32_t(uint16_t(start)) | uint32_t(uint16_t(end)) << 16);
    }
    case EM_REPLACESEL:
        // The toolkit's insert replaces the selection, or adds at the cursor when there is none.
        if (e) e->insert(qtext(lparam ? reinterpret_cast<const char*>(lparam) : ""));
        return 0;
    case EM_GETLINECOUNT:
        return 1;
    case EM_CANUNDO:
        return e && e->isUndoAvailable();
    case EM_UNDO:
    case WM_UNDO: {
        // Read before the undo, since the answer tells whether there was something to undo.
        const bool can = e && e->isUndoAvailable();
        if (can) e->undo();
        return can;
    }
    case EM_CANREDO:
        return e && e->isRedoAvailable();
    case EM_REDO: {
        const bool can = e && e->isRedoAvailable();
        if (can) e->redo();
        return can;
    }
    case WM_CUT:
        if (e) e->cut();
        return 0;
    case WM_COPY:
        if (e) e->copy();
        return 0;
    case WM_PASTE:
        if (e) e->paste();
        return 0;
    case WM_CLEAR:
        // Without a selection del() would remove the character after the cursor, hence the test.
        if (e && e->hasSelectedText()) e->del();
        return 0;
    case EM_SETREADONLY:
        if (e) e->setReadOnly(wparam != 0);
        // The style bit follows the widget, so code that reads the style sees the present state.
        if (wparam)
            w->style |= ES_READONLY;
        else
            w->style &= ~ES_READONLY;
        return 1;
    default:
        return DefWindowProc(window, message, wparam, lparam);
    }
}

// ---- progress bars ----

QWidget* make_progress(WindowObject*, QWidget* host) {
    // Starts with a range of 0 to 100 and position 0, which PBM_SETRANGE and PBM_SETRANGE32 can
    // change.
    auto* bar = new QProgressBar(host);
    bar->setTextVisible(false);
    bar->setRange(0, 100);
    bar->setValue(0);
    return bar;
}

struct Steps {
    // Holds only bars whose step was set; one without an entry steps by 10.
    std::map<HWND, int> step;
};
Steps& steps() {
    static Steps s;
    return s;
}

LRESULT ProgressProc(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam) {
    LRESULT answer = 0;
    if (CommonControlMessage(window, message, wparam, lparam, &answer)) return answer;
    auto* bar = qobject_cast<QProgressBar*>(WidgetOf(window));
    if (!bar) return DefWindowProc(window, message, wparam, lparam);
    const int old = bar->value();
    // Limits the value to the range first, as the toolkit ignores a position outside it. It takes
    // 64 bits so that sums of two ints arrive whole.
    auto set = [bar](int64_t v) {
        bar->setValue(int(std::clamp<int64_t>(v, bar->minimum(), bar->maximum())));
    };
    switch (message) {
    case PBM_SETRANGE: {
        const LRESULT before =
            LRESULT(uint32_t(uint16_t(bar->minimum())) | uint32_t(uint16_t(bar->maximum())) << 16);
        // Low word is the lower end and high word the upper: 0x00640000 means 0 to 100. An upper
        // end below the lower one is raised to it.
        const int low = int(uint16_t(lparam)), high = int(uint16_t(uintptr_t(lparam) >> 16));
        bar->setRange(low, std::max(low, high));
        return before;
    }
    case PBM_SETRANGE32: {
        const LRESULT before =
            LRESULT(uint32_t(uint16_t(bar->minimum())) | uint32_t(uint16_t(bar->maximum())) << 16);
        const int low = int(int32_t(wparam)), high = int(int32_t(lparam));
        bar->setRange(low, std::max(low, high));
        return before;
    }
    case PBM_SETPOS:
        set(int32_t(wparam));
        return old;
    // Added in 64 bits, so a large step cannot overflow before it is clamped.
    case PBM_DELTAPOS:
        set(int64_t(old) + int32_t(wparam));
        return old;
    case PBM_SETSTEP: {
        auto it = steps().step.find(window);
        const int before = it == steps().step.end() ? 10 : it->second;
        steps().step[window] = int(int32_t(wparam));
        return before;
    }
    case PBM_STEPIT: {
        auto it = steps().step.find(window);
        // On a range of 0 to 100, a bar at 95 with step 10 reaches 105, which is 5 past the end,
        // and goes to 0 + 5 = 5. Landing on 100 exactly stays there.
        int64_t next = int64_t(old) + (it == steps().step.end() ? 10 : it->second);
        // Stepping past the end starts again from the beginning, as the platform's bar does.
        if (next > bar->maximum()) next = bar->minimum() + (next - bar->maximum());
        set(next);
        return old;
    }
    case PBM_GETPOS:
        return old;
    case WM_DESTROY:
        // Without this a new bar at the same address would take over the old step.
        steps().step.erase(window);
        return 0;
    default:
        return DefWindowProc(window, message, wparam, lparam);
    }
}

} // namespace

// Ties each class name to its message procedure and to the function that makes its widget.
void RegisterStandardControls() {
    RegisterBuiltinClass({kButtonClass, 0, ButtonProc, 0, nullptr}, make_button);
    RegisterBuiltinClass({kStaticClass, 0, StaticProc, 0, nullptr}, make_static);
    RegisterBuiltinClass({kEditClass, 0, EditProc, 0, nullptr}, make_edit);
    RegisterBuiltinClass({kListViewClass, 0, ListViewProc, 0, nullptr}, MakeListView);
    RegisterBuiltinClass({kComboBoxClass, 0, ComboBoxProc, 0, nullptr}, MakeComboBox);
    RegisterBuiltinClass({kListBoxClass, 0, ListBoxProc, 0, nullptr}, MakeListBox);
    RegisterBuiltinClass({kProgressClass, 0, ProgressProc, 0, nullptr}, make_progress);
    RegisterBuiltinClass({kTabControlClass, 0, TabControlProc, 0, nullptr}, MakeTabControl);
    // Room for DWLP_MSGRESULT, DWLP_DLGPROC and DWLP_USER.
    RegisterBuiltinClass({kDialogClass, 0, DialogClassProc, 24, nullptr}, MakeDialogWidget);
}

void InstallEditKeyFilter(HWND edit, EditKeyFilter filter) {
    install_edit_key_filter(edit, filter);
}

} // namespace mizar::gui::detail

namespace mizar::gui {

void SetEditKeyFilter(HWND edit, EditKeyFilter filter) {
    detail::InstallEditKeyFilter(edit, filter);
}

// Returns whether the window was disabled before, so a caller can put the old state back; a window
// without a widget gives false. WM_ENABLE is sent only on a real change.
bool EnableWindow(HWND window, bool enable) {
    WindowObject* w = detail::Checked(window);
    // The outer widget, where there is one, encloses the window's own, so switching it covers
    // both.
    QWidget* outer = w ? (w->outer ? w->outer.data() : w->widget.data()) : nullptr;
    if (!outer) return false;
    const bool was_disabled = !outer->isEnabled();
    if (was_disabled == !enable) return was_disabled;
    outer->setEnabled(enable);
    // The style is updated before WM_ENABLE is sent, so its handler sees the new state.
    if (enable)
        w->style &= ~WS_DISABLED;
    else
        w->style |= WS_DISABLED;
    SendMessage(w, WM_ENABLE, enable ? 1 : 0, 0);
    return was_disabled;
}

bool IsWindowEnabled(HWND window) {
    WindowObject* w = detail::Checked(window);
    QWidget* outer = w ? (w->outer ? w->outer.data() : w->widget.data()) : nullptr;
    // The toolkit also reports a widget as disabled while one of its ancestors is, whatever its
    // own style bit says.
    return outer && outer->isEnabled();
}

} // namespace mizar::gui
