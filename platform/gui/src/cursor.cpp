/*
 * Hands out cursor handles, either built-in shapes or 32 by 32 images made from bit rows, and
 * shows the current one across the application through Qt's override cursor. One function-local
 * state holds the built-in cursors, the current handle and whether an override has been pushed.
 * Built-in cursors are made on first request and stay owned by that state, while a created one
 * lives until it is passed to DestroyCursor. The current handle is a plain pointer, so it has to
 * move off a cursor before that cursor is deleted.
 */
#include "platform/gui/cursor.h"

#include "platform/gui/application.h"

#include <QBitmap>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>

#include <map>
#include <memory>

namespace mizar::gui {

struct CursorObject {
    QCursor cursor;
    int system_id = 0;
};

namespace {

struct CursorState {
    std::map<int, std::unique_ptr<CursorObject>> system;
    HCURSOR current = nullptr;
    bool override_set = false;
};

CursorState& cursors() {
    static CursorState s;
    return s;
}

bool shape_of(int id, Qt::CursorShape* shape) {
    switch (id) {
    case IDC_ARROW:
        *shape = Qt::ArrowCursor;
        return true;
    case IDC_IBEAM:
        *shape = Qt::IBeamCursor;
        return true;
    case IDC_WAIT:
        *shape = Qt::WaitCursor;
        return true;
    case IDC_CROSS:
        *shape = Qt::CrossCursor;
        return true;
    case IDC_UPARROW:
        *shape = Qt::UpArrowCursor;
        return true;
    case IDC_SIZENWSE:
        *shape = Qt::SizeFDiagCursor;
        return true;
    case IDC_SIZENESW:
        *shape = Qt::SizeBDiagCursor;
        return true;
    case IDC_SIZEWE:
        *shape = Qt::SizeHorCursor;
        return true;
    case IDC_SIZENS:
        *shape = Qt::SizeVerCursor;
        return true;
    case IDC_SIZEALL:
        *shape = Qt::SizeAllCursor;
        return true;
    case IDC_NO:
        *shape = Qt::ForbiddenCursor;
        return true;
    case IDC_HAND:
        *shape = Qt::PointingHandCursor;
        return true;
    case IDC_APPSTARTING:
        *shape = Qt::BusyCursor;
        return true;
    case IDC_HELP:
        *shape = Qt::WhatsThisCursor;
        return true;
    case kOpenHandCursor:
        *shape = Qt::OpenHandCursor;
        return true;
    case kClosedHandCursor:
        *shape = Qt::ClosedHandCursor;
        return true;
    default:
        return false;
    }
}

} // namespace

namespace detail {
// Takes back the one override entry pushed by SetCursor, if the application object still exists.
// The built-in cursors stay in the map, so handles to them remain valid.
void ReleaseCursors() {
    CursorState& s = cursors();
    if (s.override_set && QGuiApplication::instance()) QGuiApplication::restoreOverrideCursor();
    s.override_set = false;
    s.current = nullptr;
}
} // namespace detail

HCURSOR LoadSystemCursor(int id) {
    Qt::CursorShape shape;
    if (!shape_of(id, &shape)) return nullptr;
    // One object per id, so repeated loads give the same handle and handles can be compared.
    auto& slot = cursors().system[id];
    if (!slot) {
        slot = std::make_unique<CursorObject>();
        slot->cursor = QCursor(shape);
        slot->system_id = id;
    }
    return slot.get();
}

HCURSOR CreateCursor(int32_t hot_x, int32_t hot_y, const uint32_t and_rows[32], const uint32_t xor_rows[32]) {
    // The toolkit's cursor: a bitmap (1 black) and a mask (1 opaque); mask 0 with bitmap 1 inverts.
    QImage bits(32, 32, QImage::Format_Mono);
    QImage mask(32, 32, QImage::Format_Mono);
    bits.setColor(0, qRgb(255, 255, 255));
    bits.setColor(1, qRgb(0, 0, 0));
    mask.setColor(0, qRgb(255, 255, 255));
    mask.setColor(1, qRgb(0, 0, 0));
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            bool a = (and_rows[y] >> (31 - x)) & 1u;
            bool o = (xor_rows[y] >> (31 - x)) & 1u;
            // The AND bit a and XOR bit o give: 0,0 black; 0,1 white; 1,0 transparent; 1,1
            // inverted. Bit 31 of a row is its leftmost pixel.
            bits.setPixel(x, y, (a == o) ? 1 : 0);
            mask.setPixel(x, y, a ? 0 : 1);
        }
    }
    auto* c = new CursorObject;
    c->cursor = QCursor(QBitmap::fromImage(bits), QBitmap::fromImage(mask), hot_x, hot_y);
    return c;
}

void DestroyCursor(HCURSOR cursor) {
    if (!cursor || cursor->system_id) return; // system cursors are shared
    CursorState& s = cursors();
    // Switches to the arrow first, so the state never keeps a pointer to the deleted object.
    if (s.current == cursor) SetCursor(LoadSystemCursor(IDC_ARROW));
    delete cursor;
}

HCURSOR SetCursor(HCURSOR cursor) {
    CursorState& s = cursors();
    HCURSOR previous = s.current;
    // Recorded even when no GUI runs, so GetCursor and the returned previous handle stay right.
    s.current = cursor;
    if (!GuiRunning()) return previous;
    QCursor shown = cursor ? cursor->cursor : QCursor(Qt::BlankCursor);
    // Qt keeps overrides on a stack: the first call pushes an entry and later ones replace it, so
    // a single restore is enough. A null cursor shows as blank.
    if (!s.override_set) {
        QGuiApplication::setOverrideCursor(shown);
        s.override_set = true;
    } else {
        QGuiApplication::changeOverrideCursor(shown);
    }
    return previous;
}

HCURSOR GetCursor() {
    return cursors().current;
}
int CursorSystemId(HCURSOR cursor) {
    return cursor ? cursor->system_id : 0;
}

} // namespace mizar::gui
