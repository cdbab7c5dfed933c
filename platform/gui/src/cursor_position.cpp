/*
 * Keeps a show count that starts at 0 and moves the pointer.
 */
#include "platform/gui/cursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace mizar::gui {

namespace {
int& show_count() {
    static int n = 0;
    return n;
}
} // namespace

// Qt is told only when the count crosses between 0 and -1: hiding twice gives -2, and the pointer
// returns only after two shows.
int ShowCursor(bool show) {
    int& n = show_count();
    const bool was_shown = n >= 0;
    n += show ? 1 : -1;
    const bool shown = n >= 0;
    if (qGuiApp && was_shown != shown) {
        if (!shown)
            QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
        else
            QGuiApplication::restoreOverrideCursor();
    }
    return n;
}

bool SetCursorPos(int32_t x, int32_t y) {
    if (!qGuiApp) return false;
    QCursor::setPos(x, y);
    return true;
}

} // namespace mizar::gui
