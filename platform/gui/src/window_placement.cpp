#include "platform/gui/window_placement.h"

#include "widgets.h"
#include "window_object.h"

#include <algorithm>

namespace mizar::gui {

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
