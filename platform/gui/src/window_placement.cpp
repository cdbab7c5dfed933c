#include "platform/gui/window_placement.h"

#include "widgets.h"
#include "window_object.h"

#include <QMainWindow>

#include <algorithm>
#include <cstdint>

namespace mizar::gui {

namespace detail {

QPoint CascadePosition(QSize size) {
    // Each window a title bar's height below and right of the one before.
    constexpr int kStep = 24, kInset = 16;
    static int next = 0;
    const Rect work = GetWorkArea();
    QPoint origin(work.left + 40, work.top + 40);
    // The main window: the largest frame showing (the program has one; a test may make more).
    QMainWindow* main = nullptr;
    for (HWND top : TopLevelWindows()) {
        QMainWindow* f = FrameOf(top);
        if (!f || !f->isVisible() || f->isMinimized()) continue;
        const QSize a = f->size(), b = main ? main->size() : QSize();
        if (!main || int64_t(a.width()) * a.height() > int64_t(b.width()) * b.height()) main = f;
    }
    if (main) {
        const QWidget* area = main->centralWidget();
        origin = (area ? area->mapToGlobal(QPoint(0, 0)) : main->mapToGlobal(QPoint(0, 0))) +
                 QPoint(kInset, kInset);
    }
    auto fits = [&](QPoint p) {
        return p.x() + size.width() <= work.right && p.y() + size.height() <= work.bottom;
    };
    QPoint at = origin + QPoint(kStep * next, kStep * next);
    if (next > 0 && !fits(at)) {
        next = 0;
        at = origin;
    }
    ++next;
    // A window too large for the rest of the work area stays on it where it can.
    at.setX(std::max(work.left, std::min(at.x(), work.right - size.width())));
    at.setY(std::max(work.top, std::min(at.y(), work.bottom - size.height())));
    return at;
}

} // namespace detail

namespace {
QWidget* outer_of(HWND window) {
    WindowObject* w = detail::Checked(window);
    if (!w || w->kind == detail::Kind::MdiClient || w->kind == detail::Kind::StatusBar) return nullptr;
    return w->outer ? w->outer.data() : w->widget.data();
}
} // namespace

bool GetWindowPlacement(HWND window, WindowPlacement* out) {
    QWidget* outer = outer_of(window);
    if (!outer || !out) return false;
    *out = WindowPlacement{};
    out->show = outer->isMinimized() ? SW_SHOWMINIMIZED : outer->isMaximized() ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    // What SetWindowPlacement (and MoveWindow) take: the position moved to and the size resized
    // to. A maximised top-level window still knows its normal rectangle.
    QRect g(outer->pos(), outer->size());
    if (out->show != SW_SHOWNORMAL && outer->isWindow() && outer->normalGeometry().isValid())
        g = outer->normalGeometry();
    // So does a window inside the main window, whose maximised rectangle is the whole area.
    if (auto* sub = dynamic_cast<detail::SubWindowWidget*>(outer);
        sub && out->show != SW_SHOWNORMAL && sub->normalRect().isValid())
        g = sub->normalRect();
    out->normal = Rect{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
    return true;
}

bool SetWindowPlacement(HWND window, const WindowPlacement& p) {
    QWidget* outer = outer_of(window);
    if (!outer) return false;
    if (outer->isMinimized() || outer->isMaximized()) outer->showNormal();
    if (p.normal.width() > 0 && p.normal.height() > 0) {
        outer->resize(std::max(1, p.normal.width()), std::max(1, p.normal.height()));
        outer->move(p.normal.left, p.normal.top);
    }
    switch (p.show) {
    case SW_SHOWMINIMIZED:
        outer->showMinimized();
        break;
    case SW_SHOWMAXIMIZED:
        outer->showMaximized();
        break;
    case SW_HIDE:
        break;
    default:
        // 0 is read as shown normally.
        outer->show();
        break;
    }
    return true;
}

} // namespace mizar::gui
