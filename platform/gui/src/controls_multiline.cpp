// Multi-line edits over the toolkit's plain text editor. The text the program sees ends its lines
// in "\r\n", as the original platform's edits do; the editor holds '\n'.
#include "controls_internal.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>

namespace mizar::gui::detail {
namespace {

// Puts '\r' before each '\n', so "a\nb" becomes "a\r\nb". Working on bytes is enough, because in
// UTF-8 neither value occurs inside a longer character.
std::string to_platform(const QString& text) {
    std::string out;
    for (char c : text.toStdString()) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Drops '\r' only when '\n' follows directly; a '\r' on its own stays in the text.
QString from_platform(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return QString::fromStdString(out);
}

class MultiLineEdit : public QPlainTextEdit {
public:
    MultiLineEdit(WindowObject* w, QWidget* parent) : QPlainTextEdit(parent), window_(w) {}
    // The most characters the user may reach, counted in the editor's text, where a line break is
    // one. 0 means no limit.
    int limit = 0;
    QString accepted; // the text as the program last saw it

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Without ES_WANTRETURN, Enter belongs to the dialog (its default button).
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && Checked(window_) &&
            !(window_->style & ES_WANTRETURN)) {
            // An ignored event is passed on to the parent widget, and no line break is inserted.
            event->ignore();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }
    void focusInEvent(QFocusEvent* event) override {
        // The base class runs first, so the editor has finished its own focus handling when the
        // parent hears of it.
        QPlainTextEdit::focusInEvent(event);
        NotifyCommand(window_, EN_SETFOCUS);
    }
    void focusOutEvent(QFocusEvent* event) override {
        QPlainTextEdit::focusOutEvent(event);
        NotifyCommand(window_, EN_KILLFOCUS);
    }

private:
    WindowObject* window_;
};

MultiLineEdit* multi_of(HWND window) {
    return dynamic_cast<MultiLineEdit*>(WidgetOf(window));
}

} // namespace

QWidget* MakeMultiLineEdit(WindowObject* w, QWidget* host) {
    auto* e = new MultiLineEdit(w, host);
    e->setFrameStyle((w->style & WS_BORDER) || (w->ex_style & WS_EX_CLIENTEDGE) ? QFrame::StyledPanel
                                                                                : QFrame::NoFrame);
    e->setReadOnly(w->style & ES_READONLY);
    e->setTabChangesFocus(true);
    // As the platform's edits: lines that scroll sideways are not wrapped, and a scroll bar shows
    // only when the style asks for one (automatic vertical scrolling is taken as asking).
    if (w->style & (ES_AUTOHSCROLL | WS_HSCROLL)) e->setLineWrapMode(QPlainTextEdit::NoWrap);
    if (!(w->style & (WS_VSCROLL | ES_AUTOVSCROLL))) e->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (!(w->style & WS_HSCROLL)) e->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The first text goes in before textChanged is connected, so creating the edit sends no
    // EN_CHANGE. accepted has to match it from the start, as the limit check compares against it.
    e->setPlainText(from_platform(w->title));
    e->accepted = e->toPlainText();
    QObject::connect(e, &QPlainTextEdit::textChanged, e, [w, e] {
        if (!Checked(w)) return;
        const QString now = e->toPlainText();
        // Over the limit nothing more goes in; what was there before stays.
        if (e->limit > 0 && now.size() > e->limit && now.size() > e->accepted.size()) {
            // The caret is read before setPlainText, which moves it to the start, and is capped to
            // the restored text. Signals are blocked so that restoring does not enter this handler
            // again.
            const int at = std::min(int(e->accepted.size()), e->textCursor().position());
            const QSignalBlocker quiet(e);
            e->setPlainText(e->accepted);
            QTextCursor c = e->textCursor();
            c.setPosition(at);
            e->setTextCursor(c);
            return;
        }
        e->accepted = now;
        // The title is updated before the parent is told, so a handler of EN_CHANGE that reads the
        // text gets the new one.
        w->title = to_platform(now);
        NotifyCommand(w, EN_CHANGE);
    });
    return e;
}

// Returns false for a message it does not handle, leaving it to the caller. Handled messages
// without a result of their own answer 0.
bool MultiLineEditMessage(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam, LRESULT* answer) {
    MultiLineEdit* e = multi_of(window);
    WindowObject* w = Checked(window);
    if (!e || !w) return false;
    *answer = 0;
    switch (message) {
    case WM_SETTEXT: {
        const std::string text = lparam ? reinterpret_cast<const char*>(lparam) : "";
        // With signals blocked the textChanged handler does not run, so title and accepted are set
        // by hand here. The limit is not applied to text the program sets.
        w->title = text;
        // Setting a multi-line edit's text tells no one, as on the original platform.
        const QSignalBlocker quiet(e);
        e->setPlainText(from_platform(text));
        e->accepted = e->toPlainText();
        *answer = 1;
        return true;
    }
    case EM_LIMITTEXT:
        e->limit = int(std::min<WPARAM>(wparam, 0x7FFFFFFF));
        return true;
    case EM_GETLINECOUNT:
        *answer = std::max(1, e->document()->blockCount());
        return true;
    case EM_SETSEL: {
        QTextCursor c = e->textCursor();
        const int length = int(e->toPlainText().size());
        int start = int(intptr_t(wparam)), end = int(lparam);
        // A negative start removes the selection, and a negative or too large end means the end of
        // the text, so 0 and -1 select everything. The first setPosition places the anchor and the
        // second moves the caret away from it.
        if (start < 0) {
            c.clearSelection();
        } else {
            if (end < 0 || end > length) end = length;
            c.setPosition(std::min(start, length));
            c.setPosition(end, QTextCursor::KeepAnchor);
        }
        e->setTextCursor(c);
        return true;
    }
    case EM_GETSEL: {
        const QTextCursor c = e->textCursor();
        *answer =
            LRESULT(uint32_t(uint16_t(c.selectionStart())) | uint32_t(uint16_t(c.selectionEnd())) << 16);
        return true;
    }
    case EM_REPLACESEL:
        // Replaces the selection or inserts at the caret. Signals stay on, so the limit applies
        // and the parent gets EN_CHANGE as for typing.
        e->insertPlainText(from_platform(lparam ? reinterpret_cast<const char*>(lparam) : ""));
        return true;
    case EM_SETREADONLY:
        e->setReadOnly(wparam != 0);
        // The style bit follows the editor, so code that reads the window's style sees the same
        // setting.
        w->style = wparam ? (w->style | ES_READONLY) : (w->style & ~ES_READONLY);
        *answer = 1;
        return true;
    case EM_CANUNDO:
        *answer = e->document()->isUndoAvailable();
        return true;
    case EM_UNDO:
    case WM_UNDO:
        *answer = e->document()->isUndoAvailable();
        // The answer is taken before undo runs, because undo itself changes whether more can be
        // undone.
        e->undo();
        return true;
    case EM_CANREDO:
        *answer = e->document()->isRedoAvailable();
        return true;
    case EM_REDO:
        *answer = e->document()->isRedoAvailable();
        e->redo();
        return true;
    case WM_CUT:
        e->cut();
        return true;
    case WM_COPY:
        e->copy();
        return true;
    case WM_PASTE:
        e->paste();
        return true;
    case WM_CLEAR:
        e->textCursor().removeSelectedText();
        return true;
    default:
        return false;
    }
}

} // namespace mizar::gui::detail
