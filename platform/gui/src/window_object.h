#pragma once
// The record behind a window handle, shared by the files of this layer.
#include "platform/gui/paint.h"
#include "platform/gui/window.h"

#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class QBackingStore;
class QMainWindow;
class QMdiArea;
class QMdiSubWindow;
class QStatusBar;

namespace mizar::gui::detail {

enum class Kind { Frame, Panel, MdiClient, MdiChild, StatusBar, Control };

// Classes whose windows are toolkit widgets of their own (controls, dialogs) make them here;
// `host` is the parent's widget for a child window, the owner's for a top-level one.
using WidgetFactory = QWidget* (*)(WindowObject* window, QWidget* host);

struct ClassRecord {
    WindowClass def;
    WidgetFactory make_widget = nullptr;
};

} // namespace mizar::gui::detail

namespace mizar::gui::detail {

// QRect::contains for rectangles, inline: the present paths ask it several times a copy.
inline bool RectCovers(const QRect& outer, const QRect& inner) {
    return !outer.isEmpty() && !inner.isEmpty() && outer.left() <= inner.left() &&
           inner.right() <= outer.right() && outer.top() <= inner.top() && inner.bottom() <= outer.bottom();
}

// The rectangles of a surface whose newest pixels only the backing store holds: a few, as copies
// shown at once leave them; one more than that settles the debt first.
struct OwedArea {
    static constexpr int kMax = 4;
    QRect rects[kMax];
    int count = 0;
    bool isEmpty() const { return count == 0; }
    bool contains(const QRect& r) const {
        for (int i = 0; i < count; ++i)
            if (RectCovers(rects[i], r)) return true;
        return false;
    }
    bool intersects(const QRect& r) const {
        for (int i = 0; i < count; ++i)
            if (rects[i].intersects(r)) return true;
        return false;
    }
    // Room for `r`: it is owed already, or covers some rectangle owed, or a place is free.
    bool takes(const QRect& r) const {
        if (count < kMax || contains(r)) return true;
        for (int i = 0; i < count; ++i)
            if (RectCovers(r, rects[i])) return true;
        return false;
    }
    // Adds `r` (where takes(r)), dropping the rectangles it covers.
    void add(const QRect& r) {
        if (contains(r)) return;
        int kept = 0;
        for (int i = 0; i < count; ++i)
            if (!RectCovers(r, rects[i])) rects[kept++] = rects[i];
        count = kept;
        if (count < kMax) rects[count++] = r;
    }
    void clear() { count = 0; }
};

} // namespace mizar::gui::detail

namespace mizar::gui {

struct WindowObject {
    static constexpr uint32_t kMagic = 0x574E444F; // "WNDO"
    uint32_t magic = kMagic;
    detail::Kind kind = detail::Kind::Panel;
    const detail::ClassRecord* cls = nullptr;
    WindowProc proc = nullptr;
    uint32_t style = 0;
    uint32_t ex_style = 0;
    intptr_t id = 0;
    std::vector<intptr_t> extra;
    WindowObject* parent = nullptr;
    std::vector<WindowObject*> children;
    std::string title;
    bool destroying = false;

    QPointer<QWidget> widget; // what the window draws on and gets input from
    QPointer<QWidget> outer;  // the top-level or sub-window that holds it
    QImage surface;           // the window's own pixels (panels and MDI children)
    bool in_paint = false;
    // The surface already shows what the window draws: the next paint asks for no WM_PAINT
    // (any InvalidateRect or resize clears it).
    bool surface_fresh = false;
    bool invalidated = false; // an InvalidateRect waits for its paint
    // surface_fresh was set by a copy into the backing store, for which no paint comes to clear it:
    // the next request to show a change clears it instead, as that paint would have come first.
    bool fresh_presented = false;
    QRegion paint_region; // during WM_PAINT: what to draw
    // What this layer has asked to be shown and no paint has shown yet, so UpdateWindow repaints
    // only that; whole until the first paint of the whole window and after a resize.
    QRegion pending;
    bool pending_whole = true;
    // A copy into a top-level panel shown at once went into the backing store alone: there the
    // store holds the window's pixels and the surface takes them back (SettleOwed) before anything
    // reads or writes it, or the toolkit may paint the store, so each pixel is written once.
    detail::OwedArea owed;
    QBackingStore* owed_store = nullptr;
    const uchar* owed_bits = nullptr; // the store's image when it took the copy, and its size
    QSize owed_size;
    QPointer<QObject> owed_watched; // the native window whose events settle the debt
};

} // namespace mizar::gui

namespace mizar::gui::detail {

WindowObject* Checked(HWND window); // null unless a live window
QWidget* WidgetOf(HWND window);
QMainWindow* FrameOf(HWND window); // the main window of a frame, else null
void QueueInput(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam);
// Posts a message whose `modifiers` field is set (0 for messages that are not keys).
void PostWithModifiers(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam, uint32_t modifiers);
// A key message with the modifiers (Shift 1, Ctrl 2, Alt 4) held when its key was pressed.
void QueueKeyInput(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam, uint32_t modifiers);
// Drops what is queued for a window that goes: a later window at its address must not get it.
void ForgetPostedOf(HWND window);
// Asks Qt to show part of the window (null: all of it) and notes it for UpdateWindow.
void ShowLater(WindowObject* w, const QRegion* area);
// Shows what a context changed on its window's surface: its copied rectangles, else all of it.
void ShowChanged(WindowObject* w, const DeviceContext* dc);
// Shows `area` (null: all) of a surface that is complete there: copied into the backing store now
// where the toolkit allows, else left to a paint that asks for no WM_PAINT.
void ShowComplete(WindowObject* w, const QRect* area);
void PendingEverywhere();
// Paint of a panel: sends WM_PAINT with `region` as the area, then shows the surface.
void PaintPanel(WindowObject* w, const QRegion& region);
void EnsureSurface(WindowObject* w);
// Windows whose surface owes pixels to the backing store, for a quick look on hot paths.
extern int g_owing_windows;
// Takes back into the surface what only the backing store holds (a repaint where the store lost it).
void SettleOwedPixels(WindowObject* w);
inline void SettleOwed(WindowObject* w) {
    if (w && !w->owed.isEmpty()) SettleOwedPixels(w);
}
// The same for a window handle that may no longer be live.
void SettleOwedOf(HWND window);
// Toolkit events to a top-level panel that cannot touch its backing store (input, timers).
bool LeavesStoreAlone(int event_type);
// Counts widget event handlers on the stack; widgets of destroyed windows wait until it is 0.
struct EventScope {
    EventScope();
    ~EventScope();
};
void ReapDestroyedWidgets();
// A message being handled. A batch of drawing is the handling of one message sent from outside any
// other and outside the toolkit's event handlers, or what the loop dispatches and the toolkit's
// events do in one pass: its first copy is shown at once, the rest coalesce into the toolkit's
// paint. Outside any message or event handler each copy is shown at once (window.cpp).
struct MessageScope {
    explicit MessageScope(bool new_batch);
    ~MessageScope();
};
// The caption drag: the window system's own move of a top-level window where it offers one, else
// the window follows the pointer from `start` (screen coordinates) until the left button is up.
void MoveWindowWithPointer(HWND window, Point start);
// The size grips windows asked for (SetSizeGrip): the client's bottom-right corner that sizes them.
std::map<HWND, QSize>& SizeGrips();
// Takes the mouse capture away when its holder is `scope` or lies inside it (null: any holder),
// telling the holder with WM_CAPTURECHANGED.
void CaptureLost(HWND scope);
// `window` stopped being the active window: as CaptureLost, except that a capture held inside the
// window that became active stays (a pop-up list of the program's own that was clicked keeps it).
void CaptureLostByDeactivation(HWND window);
std::vector<HWND> TopLevelWindows();
// Where the next top-level window of this client size that asks for the default place opens: a
// cascade down and right from just below the main window's menu and tool bars (the work area's
// corner while no main window shows), back to its start where the window would leave the work area.
QPoint CascadePosition(QSize size);
// Classes the layer provides itself; controls.cpp registers the standard controls and dialogs.
void RegisterBuiltinClass(const WindowClass& window_class, WidgetFactory factory);
void RegisterStandardControls();
void WakeLoop();

} // namespace mizar::gui::detail
