#include "platform/gui/application.h"
#include "window_object.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

namespace mizar::gui::detail {

void MoveWindowWithPointer(HWND window, Point start) {
    WindowObject* w = Checked(window);
    if (!w) return;
    QPointer<QWidget> outer = w->outer ? w->outer.data() : w->widget.data();
    if (!outer) return;
    if (outer->isWindow()) {
        if (QWindow* handle = outer->windowHandle(); handle && handle->startSystemMove()) return;
    }
    // No system move (an MDI child, or a platform without one): follow the pointer ourselves, in a
    // nested loop so the caller returns after the release, as it expects.
    const QPoint origin = outer->pos();
    while (outer && Checked(window) && (QGuiApplication::mouseButtons() & Qt::LeftButton)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const Point now = GetCursorPos();
        if (outer) outer->move(origin + QPoint(now.x - start.x, now.y - start.y));
    }
}

} // namespace mizar::gui::detail
