/*
 * Turns toolkit events into window messages and leaves the decisions to the window procedures.
 * Mouse, wheel and key input is queued through QueueInput and QueueKeyInput, while close, resize
 * and activation go straight to the procedure with SendMessage. A widget can outlive its window,
 * since DestroyWindow deletes the WindowObject at once but parks the widget in a graveyard, so
 * handlers look the handle up with Checked, again after a message that may have destroyed it.
 * SubWindowWidget sends no messages: it keeps the toolkit's MDI frame informed of the pointer and
 * remembers the unmaximised rectangle.
 */
#include "widgets.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>

#include <utility>

namespace mizar::gui::detail {

// The buttons are those held once the event has happened, as QMouseEvent::buttons() reports them:
// a left press with Shift gives MK_LBUTTON | MK_SHIFT, and the matching release gives MK_SHIFT
// alone.
uint32_t MouseKeyBits(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    uint32_t bits = 0;
    if (buttons & Qt::LeftButton) bits |= MK_LBUTTON;
    if (buttons & Qt::RightButton) bits |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton) bits |= MK_MBUTTON;
    if (modifiers & Qt::ShiftModifier) bits |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier) bits |= MK_CONTROL;
    return bits;
}

// Letters, digits and function keys map by offset, as their codes run in sequence on both sides:
// Key_C is 'A' + 2 = 0x43, and a 7 is 0x37 on the main block but 0x67 on the keypad. The other
// keys go through the table.
int VirtualKeyOf(int key, uint32_t modifiers, uint32_t* key_data) {
    bool keypad = modifiers & Qt::KeypadModifier;
    uint32_t data = 1; // repeat count
    int vk = 0;
    if (key >= Qt::Key_A && key <= Qt::Key_Z) vk = 'A' + (key - Qt::Key_A);
    else if (key >= Qt::Key_0 && key <= Qt::Key_9) vk = (keypad ? 0x60 : '0') + (key - Qt::Key_0);
    else if (key >= Qt::Key_F1 && key <= Qt::Key_F24) vk = VK_F1 + (key - Qt::Key_F1);
    else {
        switch (key) {
        case Qt::Key_Backspace: vk = VK_BACK; break;
        // Qt reports Shift+Tab as Backtab; both are the same key here, and Shift travels in the
        // modifiers.
        case Qt::Key_Tab: case Qt::Key_Backtab: vk = VK_TAB; break;
        case Qt::Key_Return: vk = VK_RETURN; break;
        case Qt::Key_Enter: vk = VK_RETURN, data |= kKeyDataExtended; break; // the keypad's Enter
        case Qt::Key_Shift: vk = VK_SHIFT; break;
        case Qt::Key_Control: vk = VK_CONTROL; break;
        case Qt::Key_Alt: vk = VK_MENU; break;
        case Qt::Key_Pause: vk = 0x13; break;
        case Qt::Key_CapsLock: vk = 0x14; break;
        case Qt::Key_Escape: vk = VK_ESCAPE; break;
        case Qt::Key_Space: vk = VK_SPACE; break;
        case Qt::Key_PageUp: vk = 0x21; break;
        case Qt::Key_PageDown: vk = 0x22; break;
        case Qt::Key_End: vk = 0x23; break;
        case Qt::Key_Home: vk = 0x24; break;
        case Qt::Key_Left: vk = VK_LEFT; break;
        case Qt::Key_Up: vk = VK_UP; break;
        case Qt::Key_Right: vk = VK_RIGHT; break;
        case Qt::Key_Down: vk = VK_DOWN; break;
        case Qt::Key_Print: vk = 0x2C; break;
        case Qt::Key_Insert: vk = 0x2D; break;
        case Qt::Key_Delete: vk = VK_DELETE; break;
        case Qt::Key_NumLock: vk = 0x90, data |= kKeyDataExtended; break;
        case Qt::Key_ScrollLock: vk = 0x91; break;
        // Outside the keypad '*' is the shifted 8 of the main block.
        case Qt::Key_Asterisk: vk = keypad ? 0x6A : '8'; break;
        // Off the keypad '+' is the shifted '=', so it shares 0xBB with Key_Equal below.
        case Qt::Key_Plus: vk = keypad ? 0x6B : 0xBB; break;
        case Qt::Key_Minus: vk = keypad ? 0x6D : 0xBD; break;
        case Qt::Key_Period: vk = keypad ? 0x6E : 0xBE; break;
        case Qt::Key_Slash: vk = keypad ? 0x6F : 0xBF; break;
        case Qt::Key_Comma: vk = 0xBC; break;
        case Qt::Key_Semicolon: vk = 0xBA; break;
        case Qt::Key_Equal: vk = 0xBB; break;
        case Qt::Key_QuoteLeft: vk = 0xC0; break;
        case Qt::Key_BracketLeft: vk = 0xDB; break;
        case Qt::Key_Backslash: vk = 0xDC; break;
        case Qt::Key_BracketRight: vk = 0xDD; break;
        case Qt::Key_Apostrophe: vk = 0xDE; break;
        case Qt::Key_Less: case Qt::Key_Greater: vk = 0xE2; break;
        // With 0, QueueKey sends no key-down or key-up, yet a printable character of the key still
        // goes out as WM_CHAR.
        default: vk = 0; break;
        }
    }
    // The navigation block and the keypad's '/' are extended keys; with the keypad modifier the
    // navigation keys are the keypad's own, typed with Num Lock off, and are not.
    if ((vk >= 0x21 && vk <= 0x28) || vk == 0x2D || vk == VK_DELETE) {
        if (!keypad) data |= kKeyDataExtended;
    } else if (vk == 0x6F) {
        // No keypad test is needed: 0x6F comes from the keypad's '/' alone, as the main block's
        // gives 0xBF.
        data |= kKeyDataExtended;
    }
    if (key_data) *key_data = data;
    return vk;
}

FrameWidget::FrameWidget(HWND window) : window_(window) {}

namespace {
// Keeps the order of the URLs and skips those that are not local files, so the result can be empty
// even when the data has URLs.
std::vector<std::string> local_files(const QMimeData* data) {
    std::vector<std::string> paths;
    if (!data || !data->hasUrls()) return paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
    return paths;
}
} // namespace

// Qt delivers no drop for a drag that was not accepted on entry. One local file among other URLs
// is enough.
void FrameWidget::dragEnterEvent(QDragEnterEvent* event) {
    if (!local_files(event->mimeData()).empty()) event->acceptProposedAction();
}

void FrameWidget::dropEvent(QDropEvent* event) {
    std::vector<std::string> paths = local_files(event->mimeData());
    if (paths.empty()) return;
    event->acceptProposedAction();
    // The files arrive later as a posted WM_DROPFILES; its receiver owns the drop object and frees
    // it with DragFinish.
    PostDroppedFiles(window_, std::move(paths));
}

void FrameWidget::closeEvent(QCloseEvent* event) {
    // The window procedure decides: its WM_CLOSE destroys the window or keeps it.
    event->ignore();
    // WM_CLOSE may end in DestroyWindow, which reaps the graveyard. While a scope is open the
    // reaping is put off, so this widget is not deleted with its own handler still on the stack.
    EventScope scope;
    if (Checked(window_)) SendMessage(window_, WM_CLOSE, 0, 0);
}

void FrameWidget::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    EventScope scope;
    if (Checked(window_)) SendMessage(window_, WM_SIZE, 0, MakeLParam(width(), height()));
}

void FrameWidget::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::ActivationChange) return;
    EventScope scope;
    // Capture goes first, and its WM_CAPTURECHANGED may destroy the window, hence the check after
    // it. The capture stays where the window now active is the one that holds it.
    if (!isActiveWindow()) CaptureLostByDeactivation(window_);
    if (Checked(window_)) SendMessage(window_, WM_ACTIVATE, isActiveWindow() ? 1 : 0, 0);
}

PanelWidget::PanelWidget(HWND window, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), window_(window) {
    // PaintPanel covers the whole painted region from the surface, so the toolkit need not erase
    // beneath it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, moves would arrive only while a button is held, and the window would get
    // no WM_MOUSEMOVE for plain hovering.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

bool PanelWidget::event(QEvent* event) {
    // What the toolkit does with a top-level's backing store starts with an event to it: the
    // surface first takes back what only the store holds.
    if (g_owing_windows > 0 && !LeavesStoreAlone(event->type())) SettleOwedOf(window_);
    return QWidget::event(event);
}

void PanelWidget::paintEvent(QPaintEvent* event) {
    EventScope scope;
    if (WindowObject* w = Checked(window_)) PaintPanel(w, event->region());
}

void PanelWidget::resizeEvent(QResizeEvent* event) {
    EventScope scope;
    WindowObject* w = Checked(window_);
    if (!w) return;
    // The surface takes the new size before WM_SIZE, so a procedure that draws in answer to it has
    // the full area. The old pixels stay at the top left and the added part is grey.
    EnsureSurface(w);
    SendMessage(window_, WM_SIZE, 0, MakeLParam(width(), height()));
    // The size change as the window's position record: windows that lay their content out by
    // their size (MDI children among them) hear of every resize, the user's drags included.
    if (!Checked(window_) || event->oldSize() == event->size()) return;
    WINDOWPOS pos;
    pos.hwnd = window_;
    // The position is relative to the parent widget, which for an MDI child is its QMdiSubWindow.
    // The record lives on this stack frame, so a receiver must not keep the pointer.
    pos.x = x(), pos.y = y(), pos.cx = width(), pos.cy = height();
    pos.flags = SWP_NOMOVE;
    SendMessage(window_, WM_WINDOWPOSCHANGED, 0, LPARAM(&pos));
}

void PanelWidget::closeEvent(QCloseEvent* event) {
    event->ignore();
    EventScope scope;
    if (Checked(window_)) SendMessage(window_, WM_CLOSE, 0, 0);
}

void PanelWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // MDI children are not top-level and hear of activation through WM_MDIACTIVATE, sent from the
    // MDI area's signal.
    if (event->type() != QEvent::ActivationChange || !isWindow()) return;
    EventScope scope;
    if (!isActiveWindow()) CaptureLostByDeactivation(window_);
    if (Checked(window_)) SendMessage(window_, WM_ACTIVATE, isActiveWindow() ? 1 : 0, 0);
}

void PanelWidget::button(QMouseEvent* event, bool down, bool double_click) {
    WindowObject* w = Checked(window_);
    if (!w) return;
    uint32_t base = 0;
    switch (event->button()) {
    case Qt::LeftButton:
        base = WM_LBUTTONDOWN;
        break;
    case Qt::RightButton:
        base = WM_RBUTTONDOWN;
        break;
    case Qt::MiddleButton:
        base = WM_MBUTTONDOWN;
        break;
    default:
        return;
    }
    // Double clicks reach only classes that ask for them; the others see a second press.
    bool dbl = double_click && w->cls && (w->cls->def.style & CS_DBLCLKS);
    // Relies on the values running down, up, double click for each button: left is 0x0201, 0x0202,
    // 0x0203, so a release is base + 1 and a double click base + 2.
    uint32_t message = !down ? base + 1 : dbl ? base + 2 : base;
    QPoint p = event->position().toPoint();
    QueueInput(window_, message, MouseKeyBits(event->buttons(), event->modifiers()),
               MakeLParam(p.x(), p.y()));
}

bool PanelWidget::startSizing(QMouseEvent* event) {
    WindowObject* w = Checked(window_);
    const auto grip = SizeGrips().find(window_);
    // An empty size means that the grip was switched off: SetSizeGrip stores one for a width or
    // height of zero or less.
    if (!w || event->button() != Qt::LeftButton || grip == SizeGrips().end() || grip->second.isEmpty() ||
        !(w->style & WS_THICKFRAME))
        return false;
    QWidget* outer = w->outer.data();
    const QPoint p = event->position().toPoint();
    // The grip is the panel's bottom-right corner: in a 400 by 300 panel a 16 by 16 grip takes
    // presses from x 384 and y 284 on. Equal minimum and maximum sizes mark a window of fixed
    // size.
    if (!outer || outer->isMaximized() || outer->isMinimized() || p.x() < width() - grip->second.width() ||
        p.y() < height() - grip->second.height() || outer->minimumSize() == outer->maximumSize())
        return false;
    // Once the window system has taken the drag over, sizing_ stays false and mouseMoveEvent has
    // nothing to follow. An MDI child, or a refusal, falls through to the sizing done here.
    if (outer->isWindow())
        if (QWindow* handle = outer->windowHandle();
            handle && handle->startSystemResize(Qt::RightEdge | Qt::BottomEdge))
            return true;
    sizing_ = true;
    // Start point and start size are both kept, so every move computes the size afresh and limits
    // hit on the way leave no drift.
    sizing_from_ = event->globalPosition();
    sizing_origin_ = outer->size();
    return true;
}

void PanelWidget::mousePressEvent(QMouseEvent* event) {
    if (!startSizing(event)) button(event, true, false);
}
// Qt sends this in place of the second press, so it has to produce a button-down message as well.
void PanelWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!sizing_) button(event, true, true);
}
void PanelWidget::mouseReleaseEvent(QMouseEvent* event) {
    // The press that began the sizing was never queued, so the left release that ends it is
    // swallowed too; another button's release is still reported.
    if (std::exchange(sizing_, false) && event->button() == Qt::LeftButton) return;
    button(event, false, false);
}

void PanelWidget::mouseMoveEvent(QMouseEvent* event) {
    if (!Checked(window_)) return;
    if (sizing_) {
        // The window's bottom-right corner follows the pointer; its content hears of each size.
        WindowObject* w = Checked(window_);
        QWidget* outer = w->outer.data();
        // The left button is no longer held, so the release went elsewhere: the sizing ends here
        // and this move is dropped.
        if (!outer || !(event->buttons() & Qt::LeftButton)) {
            sizing_ = false;
            return;
        }
        const QPointF by = event->globalPosition() - sizing_from_;
        const QSize least = outer->minimumSizeHint().expandedTo(outer->minimumSize()).expandedTo(QSize(32, 32));
        // From 400 by 300, a pointer moved by +50, -20 gives 450 by 280. The lower limit is
        // applied first and the maximum last, so the maximum wins if they conflict.
        const QSize size = (sizing_origin_ + QSize(int(by.x()), int(by.y()))).expandedTo(least);
        outer->resize(size.boundedTo(outer->maximumSize()));
        return;
    }
    QPoint p = event->position().toPoint();
    QueueInput(window_, WM_MOUSEMOVE, MouseKeyBits(event->buttons(), event->modifiers()),
               MakeLParam(p.x(), p.y()));
}

void PanelWidget::wheelEvent(QWheelEvent* event) {
    if (!Checked(window_)) return;
    int delta = event->angleDelta().y();
    QPoint p = event->globalPosition().toPoint();
    // The signed delta sits in the upper 16 bits: -120 becomes 0xFF88. Going through uint16_t
    // keeps the sign from spreading into the bits above. Unlike the other mouse messages, this one
    // carries screen coordinates.
    WPARAM w = MouseKeyBits(event->buttons(), event->modifiers()) | (WPARAM(uint16_t(int16_t(delta))) << 16);
    QueueInput(window_, WM_MOUSEWHEEL, w, MakeLParam(p.x(), p.y()));
}

void SubWindowWidget::hoverAt(QPointF position, QPointF global) {
    // With no button in it the toolkit reads the move as hovering and works out what lies under
    // the pointer, without starting a drag. The direct call takes effect before the caller goes
    // on.
    QMouseEvent move(QEvent::MouseMove, position, position, global, Qt::NoButton, Qt::NoButton,
                     QGuiApplication::keyboardModifiers());
    QMdiSubWindow::mouseMoveEvent(&move);
}

void SubWindowWidget::enterEvent(QEnterEvent* event) {
    QMdiSubWindow::enterEvent(event);
    hoverAt(event->position(), event->globalPosition());
}

void SubWindowWidget::mousePressEvent(QMouseEvent* event) {
    // Must come before the base handler, which acts on what the last move found.
    if (event->button() == Qt::LeftButton) hoverAt(event->position(), event->globalPosition());
    QMdiSubWindow::mousePressEvent(event);
}

void SubWindowWidget::moveEvent(QMoveEvent* event) {
    QMdiSubWindow::moveEvent(event);
    // Maximising and minimising also move and resize the frame; skipping those states keeps the
    // rectangle to return to.
    if (!isMaximized() && !isMinimized()) normal_ = geometry();
}

void SubWindowWidget::resizeEvent(QResizeEvent* event) {
    QMdiSubWindow::resizeEvent(event);
    if (!isMaximized() && !isMinimized()) normal_ = geometry();
}

namespace {
// A key event as the window's key messages; characters travel with their key, translation
// happens here rather than in TranslateMessage.
void QueueKey(HWND window, QKeyEvent* event, bool press) {
    if (!Checked(window)) return;
    uint32_t data = 0;
    int vk = VirtualKeyOf(event->key(), uint32_t(event->modifiers()), &data);
    bool alt = event->modifiers() & Qt::AltModifier;
    const Qt::KeyboardModifiers held = event->modifiers();
    // Shift is 1, Control 2 and Alt 4, so Ctrl+Shift travels as 3.
    const uint32_t mods = (held & Qt::ShiftModifier ? 1u : 0u) | (held & Qt::ControlModifier ? 2u : 0u) |
                          (held & Qt::AltModifier ? 4u : 0u);
    if (!press) {
        if (vk) QueueKeyInput(window, alt ? WM_SYSKEYUP : WM_KEYUP, WPARAM(vk), LPARAM(data), mods);
        return;
    }
    // VK_F1 + 9 is F10, which counts as a system key even without Alt.
    if (vk)
        QueueKeyInput(window, alt || vk == VK_F1 + 9 ? WM_SYSKEYDOWN : WM_KEYDOWN, WPARAM(vk), LPARAM(data),
                      mods);
    QString text = event->text();
    // Enter, Tab, Backspace and Escape carry unprintable text and so send no WM_CHAR. An unshifted
    // A queues WM_KEYDOWN with 0x41, then WM_CHAR with 0x61.
    if (!text.isEmpty() && !(event->modifiers() & Qt::ControlModifier) && text[0].isPrint())
        QueueKeyInput(window, WM_CHAR, WPARAM(text.toUcs4().value(0)), 1, mods);
}
} // namespace

// The base handler is left out on purpose of routing: it would ignore the event, which would then
// climb to the parent widgets and reach the frame's procedure as a second key message.
void PanelWidget::keyPressEvent(QKeyEvent* event) {
    QueueKey(window_, event, true);
}

void PanelWidget::keyReleaseEvent(QKeyEvent* event) {
    QueueKey(window_, event, false);
}

// Keys no child window took (no window open, or the empty MDI area holding the focus) reach the
// frame's procedure, which runs the global key commands.
void FrameWidget::keyPressEvent(QKeyEvent* event) {
    QueueKey(window_, event, true);
}

void FrameWidget::keyReleaseEvent(QKeyEvent* event) {
    QueueKey(window_, event, false);
}

} // namespace mizar::gui::detail
