#include "widgets.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>
#include <QWheelEvent>

namespace mizar::gui::detail {

uint32_t MouseKeyBits(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    uint32_t bits = 0;
    if (buttons & Qt::LeftButton) bits |= MK_LBUTTON;
    if (buttons & Qt::RightButton) bits |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton) bits |= MK_MBUTTON;
    if (modifiers & Qt::ShiftModifier) bits |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier) bits |= MK_CONTROL;
    return bits;
}

int VirtualKeyOf(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return 'A' + (key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return '0' + (key - Qt::Key_0);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return VK_F1 + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Backspace:
        return VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Shift:
        return VK_SHIFT;
    case Qt::Key_Control:
        return VK_CONTROL;
    case Qt::Key_Alt:
        return VK_MENU;
    case Qt::Key_Pause:
        return 0x13;
    case Qt::Key_CapsLock:
        return 0x14;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_PageUp:
        return 0x21;
    case Qt::Key_PageDown:
        return 0x22;
    case Qt::Key_End:
        return 0x23;
    case Qt::Key_Home:
        return 0x24;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Down:
        return VK_DOWN;
    case Qt::Key_Insert:
        return 0x2D;
    case Qt::Key_Delete:
        return VK_DELETE;
    case Qt::Key_Asterisk:
        return 0x6A;
    case Qt::Key_Plus:
        return 0xBB;
    case Qt::Key_Comma:
        return 0xBC;
    case Qt::Key_Minus:
        return 0xBD;
    case Qt::Key_Period:
        return 0xBE;
    case Qt::Key_Slash:
        return 0xBF;
    default:
        return 0;
    }
}

FrameWidget::FrameWidget(HWND window) : window_(window) {}

namespace {
std::vector<std::string> local_files(const QMimeData* data) {
    std::vector<std::string> paths;
    if (!data || !data->hasUrls()) return paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
    return paths;
}
} // namespace

void FrameWidget::dragEnterEvent(QDragEnterEvent* event) {
    if (!local_files(event->mimeData()).empty()) event->acceptProposedAction();
}

void FrameWidget::dropEvent(QDropEvent* event) {
    std::vector<std::string> paths = local_files(event->mimeData());
    if (paths.empty()) return;
    event->acceptProposedAction();
    PostDroppedFiles(window_, std::move(paths));
}

void FrameWidget::closeEvent(QCloseEvent* event) {
    // The window procedure decides: its WM_CLOSE destroys the window or keeps it.
    event->ignore();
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
    if (!isActiveWindow()) CaptureLost(window_);
    if (Checked(window_)) SendMessage(window_, WM_ACTIVATE, isActiveWindow() ? 1 : 0, 0);
}

PanelWidget::PanelWidget(HWND window, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), window_(window) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

void PanelWidget::paintEvent(QPaintEvent* event) {
    EventScope scope;
    if (WindowObject* w = Checked(window_)) PaintPanel(w, event->region());
}

void PanelWidget::resizeEvent(QResizeEvent* event) {
    EventScope scope;
    WindowObject* w = Checked(window_);
    if (!w) return;
    EnsureSurface(w);
    SendMessage(window_, WM_SIZE, 0, MakeLParam(width(), height()));
    // The size change as the window's position record: windows that lay their content out by
    // their size (MDI children among them) hear of every resize, the user's drags included.
    if (!Checked(window_) || event->oldSize() == event->size()) return;
    WINDOWPOS pos;
    pos.hwnd = window_;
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
    if (event->type() != QEvent::ActivationChange || !isWindow()) return;
    EventScope scope;
    if (!isActiveWindow()) CaptureLost(window_);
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
    uint32_t message = !down ? base + 1 : dbl ? base + 2 : base;
    QPoint p = event->position().toPoint();
    QueueInput(window_, message, MouseKeyBits(event->buttons(), event->modifiers()),
               MakeLParam(p.x(), p.y()));
}

void PanelWidget::mousePressEvent(QMouseEvent* event) {
    button(event, true, false);
}
void PanelWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    button(event, true, true);
}
void PanelWidget::mouseReleaseEvent(QMouseEvent* event) {
    button(event, false, false);
}

void PanelWidget::mouseMoveEvent(QMouseEvent* event) {
    if (!Checked(window_)) return;
    QPoint p = event->position().toPoint();
    QueueInput(window_, WM_MOUSEMOVE, MouseKeyBits(event->buttons(), event->modifiers()),
               MakeLParam(p.x(), p.y()));
}

void PanelWidget::wheelEvent(QWheelEvent* event) {
    if (!Checked(window_)) return;
    int delta = event->angleDelta().y();
    QPoint p = event->globalPosition().toPoint();
    WPARAM w = MouseKeyBits(event->buttons(), event->modifiers()) | (WPARAM(uint16_t(int16_t(delta))) << 16);
    QueueInput(window_, WM_MOUSEWHEEL, w, MakeLParam(p.x(), p.y()));
}

void PanelWidget::keyPressEvent(QKeyEvent* event) {
    if (!Checked(window_)) return;
    int vk = VirtualKeyOf(event->key());
    bool alt = event->modifiers() & Qt::AltModifier;
    if (vk) QueueInput(window_, alt || vk == VK_F1 + 9 ? WM_SYSKEYDOWN : WM_KEYDOWN, WPARAM(vk), 1);
    // Characters travel with their key: translation happens here rather than in TranslateMessage.
    QString text = event->text();
    if (!text.isEmpty() && !(event->modifiers() & Qt::ControlModifier) && text[0].isPrint())
        QueueInput(window_, WM_CHAR, WPARAM(text.toUcs4().value(0)), 1);
}

void PanelWidget::keyReleaseEvent(QKeyEvent* event) {
    if (!Checked(window_)) return;
    int vk = VirtualKeyOf(event->key());
    bool alt = event->modifiers() & Qt::AltModifier;
    if (vk) QueueInput(window_, alt ? WM_SYSKEYUP : WM_KEYUP, WPARAM(vk), 1);
}

} // namespace mizar::gui::detail
