#pragma once
// The objects behind device contexts and bitmaps, shared by the files that draw into them.
#include "platform/gui/paint.h"

#include <QImage>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <memory>

namespace mizar::gui::detail {
struct DcExtra; // clip, selections and saved states (gdi.cpp)
}

namespace mizar::gui {
struct DeviceContext;
namespace detail {
// SRCCOPY between contexts as a byte copy inside the destination's clip (gdi.cpp).
void CopyPixels(DeviceContext* dest, int32_t x, int32_t y, int32_t w, int32_t h, DeviceContext* source,
                int32_t sx, int32_t sy);
} // namespace detail
} // namespace mizar::gui

class QBackingStore;
class QWindow;

namespace mizar::gui::detail {
// A copy into a window's surface that also went into the rows of its top-level's backing store, in
// the same pass: showing it then takes a flush alone.
struct StoredCopy {
    QRect rect;             // in the window's coordinates; empty: none
    QRect changed;          // the context's changed rectangle just after the copy
    qint64 surface_key = 0; // the surface's key just after it: any later write changes it
    QBackingStore* store = nullptr;
    const uchar* bits = nullptr; // the store's pixels then, so a store made anew is not flushed
    QSize size;                  // and their size
    QPoint at;                   // the window's corner in its top-level
    uint64_t turn = 0;           // the event-loop pass of the copy
    QRegion target;              // `rect` in the top-level, as the store's paint took it
};
// The store rows a copy writes beside the surface's.
struct StoreRows {
    uchar* bits = nullptr; // at the copy's top-left pixel
    qsizetype stride = 0;
    QBackingStore* store = nullptr;
    const uchar* image_bits = nullptr; // the store's image
    QSize image_size;
    QPoint at;
    QRegion target;
    QWindow* handle = nullptr; // the top-level's native window
    bool alone = false;        // the copy goes into the store alone, the surface owing it
};
} // namespace mizar::gui::detail

namespace mizar::gui {

struct BitmapObject {
    QImage image;
};

struct DeviceContext {
    QImage* target = nullptr;
    HWND window = nullptr;             // the window whose surface it draws on, or null for a bitmap
    std::unique_ptr<QPainter> painter; // made when the context first draws through a painter
    bool from_paint = false;
    std::shared_ptr<detail::DcExtra> extra; // made on first use of the state calls
    // What the context changed on its target, so a window shows only that: pixel copies add their
    // rectangle; anything else marks the whole target.
    QRect changed;
    bool changed_anywhere = false;
    // The context whose painter on the same target this one took over until it is deleted.
    DeviceContext* suspended = nullptr;
    // The clip in force is not yet the painter's: it goes to the painter before the painter
    // draws, so clips set and reset by pixel writers cost the painter nothing.
    bool clip_stale = false;
    // The painter begins at the context's first drawing through it (or its first pixel write over
    // another context's painter): copies and pixel writers never pay for a painter.
    bool painter_pending = false;
    detail::StoredCopy stored;
};

namespace detail {
// QRect's intersection, inline: a copy and its present take several.
inline QRect RectMeet(const QRect& a, const QRect& b) {
    if (a.isEmpty() || b.isEmpty()) return QRect();
    const int left = std::max(a.left(), b.left()), top = std::max(a.top(), b.top());
    const int right = std::min(a.right(), b.right()), bottom = std::min(a.bottom(), b.bottom());
    return left > right || top > bottom ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// Windows whose surface owes pixels to the backing store (window.cpp).
extern int g_owing_windows;
void SettleOwedOf(HWND window);
// Before a context reads or writes its window's surface: the surface takes back what it owes.
inline void SettleTarget(const DeviceContext* dc) {
    if (g_owing_windows > 0 && dc->window) SettleOwedOf(dc->window);
}

// Starts the context's painter on `target`. A target holds one active painter at a time, so a
// context already drawing on it (a handler's context held over a mouse-tracking loop) gives its
// painter up until this one is deleted: a paint that comes meanwhile lands instead of being lost.
void BeginPainter(DeviceContext* dc, QImage* target);
// The same, put off until the painter is first needed.
void DeferPainter(DeviceContext* dc);
// Begins a painter put off.
void StartPainter(DeviceContext* dc);
// Before the context writes its target's pixels itself: no other context's painter stays active
// on them (such a painter would lose the pixels if the write detached a shared image).
inline void ClaimPixels(DeviceContext* dc) {
    if (dc->painter_pending && dc->target && dc->target->paintingActive()) StartPainter(dc);
}
// Ends the context's painter and gives the target back to the context it took it from.
void EndPainter(DeviceContext* dc);
// No other context is open on the context's target.
bool OnlyContextOn(const DeviceContext* dc);

// Opens the backing store rows under `rect` of the context's window where a copy of that rectangle,
// the context's first change, can go there too and be shown by a flush alone (window.cpp).
bool OpenStoreRows(DeviceContext* dc, const QRect& rect, StoreRows* rows);
// Ends the store's paint and notes the copy as stored.
void CloseStoreRows(DeviceContext* dc, const QRect& rect, const StoreRows& rows);
// Flushes `area` of the context's stored copy where nothing has touched the surface or the store
// since; false where the copy must be shown the usual way.
bool FlushStoredCopy(DeviceContext* dc, const QRect& area);

// Hands the context's clip in force to its painter (gdi.cpp).
void SyncPainterClip(DeviceContext* dc);

// The context's painter with the clip in force, for drawing inside what the caller notes as changed.
inline QPainter* Painting(DeviceContext* dc) {
    if (dc->painter_pending) StartPainter(dc);
    if (dc->clip_stale) SyncPainterClip(dc);
    return dc->painter.get();
}

// The context's painter, for drawing that may touch any pixel of the target.
inline QPainter* Drawing(DeviceContext* dc) {
    dc->changed_anywhere = true;
    return Painting(dc);
}
} // namespace detail

} // namespace mizar::gui
