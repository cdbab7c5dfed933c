#pragma once
// The objects behind device contexts and bitmaps, shared by the files that draw into them.
#include "platform/gui/paint.h"

#include <QImage>
#include <QPainter>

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

namespace mizar::gui {

struct BitmapObject {
    QImage image;
};

struct DeviceContext {
    QImage* target = nullptr;
    HWND window = nullptr; // the window whose surface it draws on, or null for a bitmap
    std::unique_ptr<QPainter> painter;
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
};

namespace detail {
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
