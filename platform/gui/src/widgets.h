#pragma once
// The toolkit widgets behind windows: each turns its events into the window's messages.
#include "window_object.h"

#include <QMainWindow>
#include <QMdiSubWindow>
#include <QWidget>

#include <string>
#include <vector>

namespace mizar::gui::detail {

// A top-level window with a caption: a main window that may hold an MDI area and a status bar.
class FrameWidget : public QMainWindow {
public:
    explicit FrameWidget(HWND window);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    HWND window_;
};

// Posts WM_DROPFILES for the files to the window (a drop, or a test's stand-in for one).
bool PostDroppedFiles(HWND window, std::vector<std::string> paths);

// A window that draws itself: floating windows, MDI children, plain child windows.
class PanelWidget : public QWidget {
public:
    PanelWidget(HWND window, QWidget* parent, Qt::WindowFlags flags);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void button(QMouseEvent* event, bool down, bool double_click);
    // A press on the window's size grip starts sizing it; true when it did.
    bool startSizing(QMouseEvent* event);
    HWND window_;
    // While the grip is dragged: where the pointer and the window's size started.
    bool sizing_ = false;
    QPointF sizing_from_;
    QSize sizing_origin_;
};

// The frame of a window inside the main window. The toolkit's frame decides what a press means
// (a title-bar button, a move, which edge to size) from the last pointer move it saw; a press
// that comes with no move first (the pointer was already there when the window appeared, or it
// jumped in from outside) is read here as though the pointer had just moved to it.
class SubWindowWidget : public QMdiSubWindow {
public:
    // The rectangle the window takes when neither maximised nor minimised.
    QRect normalRect() const { return normal_; }
    // Sets it where no move or resize event tells it: a hidden window placed, before it shows
    // maximised beside a maximised sibling.
    void setNormalRect(QRect rect) { normal_ = rect; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void hoverAt(QPointF position, QPointF global);
    QRect normal_;
};

// The virtual key of a toolkit key code and modifiers, 0 when there is none; key_data, when
// given, gets the key message's data (repeat count 1, kKeyDataExtended for extended keys).
int VirtualKeyOf(int qt_key, uint32_t qt_modifiers, uint32_t* key_data = nullptr);
// MK_ bits of the buttons and modifiers of an event.
uint32_t MouseKeyBits(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);

} // namespace mizar::gui::detail
