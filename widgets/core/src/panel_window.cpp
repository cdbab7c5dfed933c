/*
 * Gives a panel a child window of its own, turns that window's messages into panel events, and
 * manages the drawing contexts used to fill it. Procedure finds the object through a pointer
 * stored in the window, Handle fills the shared event_ member, and the attached InputSink receives
 * it, shifts it to its own origin and calls the matching handler. Drawing runs in counted scopes:
 * the first begin opens a port, nested begins share it, and the last end copies or shows the
 * pixels. Opening a panel clears its sink, so the sink has to be attached after the window is
 * opened. The code at the end builds a popup menu from a panel menu and maps the chosen command
 * back to its item.
 */
#include "widgets/core/panel_window.h"

#include "graphics/ports.h"
#include "graphics/values.h"
#include "platform/gui/application.h"
#include "platform/gui/cursor.h"
#include "platform/gui/gdi.h"

#include <algorithm>

namespace mizar::widgets {

using graphics::DrawPort;
using graphics::FastTruncate;
using graphics::GdiRegion;
using graphics::IntRect;
using graphics::RefPtr;

namespace {

// Messages the panel relays to the controls that sent them; this layer has no such controls yet.
constexpr uint32_t kNotify = 0x004E;
constexpr uint32_t kHScroll = 0x0114;
constexpr uint32_t kVScroll = 0x0115;
constexpr uint32_t kCtlColorEdit = 0x0133;
constexpr uint32_t kCtlColorButton = 0x0135;
constexpr uint32_t kCtlColorStatic = 0x0138;

// The header a WM_NOTIFY points to: the sending window first.
struct NotifyHeader {
    // Handle casts a message's lparam straight to this type, so the order and width of the fields
    // are a fixed layout and must not change.
    gui::HWND from = nullptr;
    uintptr_t id = 0;
    uint32_t code = 0;
};

// Set only while a panel window itself takes or gives back the capture, so the
// WM_CAPTURECHANGED this causes is not taken for a capture lost to another window.
bool g_captureGuard = false;
// Caches a successful class registration for all panels in the process; while it is false, each
// open tries again.
bool g_classRegistered = false;

IntRect ToIntRect(const gui::Rect& r) {
    return IntRect{r.left, r.top, r.right, r.bottom};
}

graphics::FloatRect ToFloatRect(const gui::Rect& r) {
    return graphics::FloatRect{float(r.left), float(r.top), float(r.right), float(r.bottom)};
}

} // namespace

// The image is a function-local static that starts out null and is shared by all panel windows,
// for paint scopes and rectangle draws alike. The reference lets the caller have it created or
// resized in place. A scope cannot count on finding pixels that an earlier one left.
RefPtr<graphics::GImage>& PanelOffscreenImage() {
    static RefPtr<graphics::GImage> image;
    return image;
}

// ---- the sink ----

bool InputSink::PluginRootDispatchEvent(const PanelInputEvent& event) {
    // The shift by the origin is made on a copy, so the caller's event keeps its window
    // coordinates. The panel reuses that event, for instance when a lost capture sends a release
    // at the last known position.
    PanelInputEvent e = event;
    e.x -= originX;
    e.y -= originY;
    e.extra = PluginPanelWindow::PluginWindowKeyModifiers();
    switch (e.kind) {
    case PanelEventMove:
        SinkMouseMove(e);
        return true;
    case PanelEventPress:
        SinkMouseDown(e, 1);
        return true;
    case PanelEventRelease:
        // Stored before the handler runs, so SinkMouseUp already sees the time of this release.
        lastReleaseTime = e.time;
        SinkMouseUp(e, 1);
        return true;
    case PanelEventChar:
        // This result matters to the sender: when it is false, PluginPanelWindow::Character hands
        // the character on to the parent window.
        return SinkCharacter(e);
    case PanelEventReserved:
        SinkReservedEvent(e);
        return false;
    case PanelEventPaint:
        SinkPaint(e);
        return true;
    case PanelEventActivate:
        SinkActivate(e);
        return false;
    default:
        return false;
    }
}

uint32_t PluginPanelWindow::PluginWindowKeyModifiers() {
    // One query of the system's state for all three (each may be a round trip to the window system).
    const uint32_t held = gui::GetAsyncModifierKeys();
    // The system's bits are translated one by one, so the Modifier constants need not share their
    // values. For example, held = 5 has bits 1 and 4 set and gives ModifierShift | ModifierAlt.
    uint32_t bits = 0;
    if (held & 1) bits |= ModifierShift;
    if (held & 2) bits |= ModifierCtrl;
    if (held & 4) bits |= ModifierAlt;
    return bits;
}

// ---- opening and closing ----

PluginPanelWindow::~PluginPanelWindow() {
    // The window is closed before the ports are dropped, and WM_DESTROY still reaches this object
    // while its members are alive.
    PluginWindowClose();
    paintPort_ = nullptr;
    drawPort_ = nullptr;
}

// Reuses the object for a new window: an earlier window is closed and the drawing state reset
// first. The sink and size hook are cleared too, so PluginWindowSetSink must be called after this,
// not before. The method returns nothing; if the class or the window cannot be created, window_
// stays null and the begin methods return false.
void PluginPanelWindow::PluginWindowOpen(gui::HWND parent, const gui::Rect& rect) {
    PluginWindowClose();
    paintPort_ = nullptr;
    drawPort_ = nullptr;
    drawDc_ = paintDc_ = nullptr;
    keptBitmap1_ = keptBitmap2_ = nullptr;
    drawCount_ = paintCount_ = 0;
    paintMode_ = 0;
    paintInfo_ = gui::PaintInfo{};
    event_ = PanelInputEvent{};
    sink_ = nullptr;
    sizeHook_ = nullptr;
    sizeContext_ = nullptr;
    captured_ = false;
    parent_ = parent;

    if (!g_classRegistered) {
        gui::WindowClass c;
        c.name = kClassName;
        c.proc = Procedure;
        c.extra_bytes = int(sizeof(void*)); // where the window finds its object
        c.cursor = gui::LoadSystemCursor(gui::IDC_ARROW);
        // The class may already exist under this name, so it is looked up before registering. The
        // second lookup, not the result of the registration call, decides whether to go on.
        if (!gui::IsWindowClassRegistered(kClassName)) gui::RegisterWindowClass(c);
        g_classRegistered = gui::IsWindowClassRegistered(kClassName);
        if (!g_classRegistered) return;
    }
    gui::HWND w = gui::CreateWindowEx(0, kClassName, " ", gui::WS_CHILD, rect.left, rect.top, rect.width(),
                                      rect.height(), parent, 1, nullptr);
    if (!w) return;
    // Messages sent while CreateWindowEx is still running find an empty pointer slot and get
    // default handling. From the SetWindowLongPtr call on they reach Handle, and window_ must be
    // set by then because Procedure compares it with the message's window.
    window_ = w;
    gui::SetWindowLongPtr(w, 0, reinterpret_cast<intptr_t>(this));
    if (gui::HDC dc = gui::GetDC(w)) {
        memoryDc1_ = gui::CreateCompatibleDC(dc);
        memoryDc2_ = memoryDc1_ ? gui::CreateCompatibleDC(dc) : nullptr;
        gui::ReleaseDC(w, dc);
        // The window stays open without its memory contexts. The scopes that would use a missing
        // one draw directly on a window context instead.
        if (!memoryDc1_ || !memoryDc2_) return;
    }
    currentRect_ = gui::GetClientRect(w);
}

void PluginPanelWindow::PluginWindowClose() {
    if (memoryDc1_) gui::DeleteDC(memoryDc1_);
    // The kept bitmaps are the ones the memory contexts held before a scope selected the offscreen
    // image. Once the contexts are gone there is nothing to put them back into, so the pointers
    // are just cleared.
    if (memoryDc2_) gui::DeleteDC(memoryDc2_);
    memoryDc1_ = memoryDc2_ = nullptr;
    keptBitmap1_ = keptBitmap2_ = nullptr;
    if (window_) gui::DestroyWindow(window_); // WM_DESTROY clears window_
    window_ = nullptr;
}

void PluginPanelWindow::PluginWindowSetSink(InputSink* sink, PanelSizeHook sizeHook, void* sizeContext) {
    sink_ = sink;
    sizeHook_ = sizeHook;
    sizeContext_ = sizeContext;
}

void PluginPanelWindow::PluginWindowShow(bool show) {
    if (window_) gui::ShowWindow(window_, show ? gui::SW_SHOW : gui::SW_HIDE);
}

// ---- messages ----

gui::LRESULT PluginPanelWindow::Procedure(gui::HWND window, uint32_t message, gui::WPARAM wparam,
                                          gui::LPARAM lparam) {
    // The slot is zero before opening has stored the object and again after WM_DESTROY, so
    // messages at either end of the window's life get default handling. The second test rejects a
    // window that the object no longer regards as its own.
    auto* self = reinterpret_cast<PluginPanelWindow*>(gui::GetWindowLongPtr(window, 0));
    if (!self || self->window_ != window) return gui::DefWindowProc(window, message, wparam, lparam);
    return self->Handle(message, wparam, lparam);
}

void PluginPanelWindow::Dispatch() {
    if (sink_) sink_->PluginRootDispatchEvent(event_);
}

// Offers a character to the sink first and sends it to the parent only if there is no sink or the
// sink declines it. Mouse wheel steps come through here as well, as '+' or '-'.
void PluginPanelWindow::Character(uint32_t character, int32_t repeat) {
    event_.kind = PanelEventChar;
    // The low byte is kept as a signed value: 0xE9 becomes -23, and passing it on to the parent
    // widens it to 0xFFFFFFE9. Higher bits of the character are dropped.
    event_.code = int8_t(uint8_t(character & 0xFF));
    event_.time = gui::GetMessageTime();
    event_.x = event_.y = 0;
    event_.extra = 0;
    const bool consumed = sink_ && sink_->PluginRootDispatchEvent(event_);
    if (!consumed && parent_)
        gui::SendMessage(parent_, gui::WM_CHAR, gui::WPARAM(uint32_t(int32_t(event_.code))),
                         gui::LPARAM(repeat));
}

// Coordinates are stored relative to the window; the sink subtracts its own origin. Members are
// tested again after Dispatch because the handler may have closed the window or ended its drawing
// scope.
void PluginPanelWindow::Mouse(uint32_t kind, gui::WPARAM wparam, gui::LPARAM lparam) {
    event_.kind = kind;
    event_.code = 0;
    event_.time = gui::GetMessageTime();
    event_.x = gui::LowWord(uintptr_t(lparam));
    event_.y = gui::HighWord(uintptr_t(lparam));
    event_.extra = uint32_t(wparam);
    Dispatch();
    // A control draws its drag on the context it holds from the press: each step shows what it drew.
    if (window_ && drawPort_ && !drawOffscreen_ && drawDc_) gui::ShowDCChanges(window_, drawDc_);
}

gui::LRESULT PluginPanelWindow::Handle(uint32_t message, gui::WPARAM wparam, gui::LPARAM lparam) {
    gui::HWND self = window_;
    switch (message) {
    case gui::WM_DESTROY:
        // Clearing the slot first cuts the link from window to object, so messages arriving after
        // this one no longer touch the panel. window_ becomes null here whether the panel closed
        // itself or the window was destroyed from outside, for instance along with its parent.
        gui::SetWindowLongPtr(self, 0, 0);
        window_ = nullptr;
        captured_ = false;
        return 0;
    case gui::WM_SIZE:
        // The hook gets the new client width and height packed as x and y, and runs only while a
        // sink is attached too. Nothing is stored here, since each outermost drawing scope sets
        // currentRect_ for itself.
        if (sink_ && sizeHook_)
            sizeHook_(
                sizeContext_,
                FloatPoint{float(gui::LowWord(uintptr_t(lparam))), float(gui::HighWord(uintptr_t(lparam)))},
                0);
        return 0;
    case gui::WM_ACTIVATE:
        event_.kind = PanelEventActivate;
        event_.code = 0;
        event_.time = gui::GetMessageTime();
        event_.x = event_.y = 0;
        event_.extra = (wparam & 0xFFFF) != 0 ? 1 : 0;
        Dispatch();
        return 0;
    case gui::WM_PAINT:
        // Nothing here validates the update region. That happens when the sink's paint handler
        // opens a scope with PluginWindowBeginPaint, and until it is validated the system keeps
        // asking for a repaint.
        event_.kind = PanelEventPaint;
        event_.code = reinterpret_cast<intptr_t>(self);
        event_.time = gui::GetMessageTime();
        Dispatch();
        return 0;
    case kNotify: {
        // The notification goes back to the control that sent it, and that control's answer
        // becomes the result. The IsWindow test covers a control destroyed in the meantime.
        const auto* header = reinterpret_cast<const NotifyHeader*>(lparam);
        return header && gui::IsWindow(header->from) ? gui::SendMessage(header->from, message, wparam, lparam)
                                                     : 0;
    }
    case gui::WM_KEYDOWN:
        // Raw key presses go to the parent and not to the sink, which gets keyboard input as
        // characters.
        if (parent_) gui::SendMessage(parent_, gui::WM_KEYDOWN, wparam, lparam);
        return 0;
    case gui::WM_CHAR:
        Character(uint32_t(wparam), gui::LowWord(uintptr_t(lparam)));
        return 0;
    case gui::WM_COMMAND: {
        auto control = reinterpret_cast<gui::HWND>(lparam);
        if (control && gui::IsWindow(control)) gui::SendMessage(control, message, wparam, lparam);
        return 0;
    }
    case kHScroll:
    case kVScroll: {
        // A scroll message from a control carries its handle and is returned to it. With no live
        // control behind it, the message gets default handling with a null handle.
        auto bar = reinterpret_cast<gui::HWND>(lparam);
        if (bar && gui::IsWindow(bar)) {
            gui::SendMessage(bar, message, wparam, lparam);
            return 0;
        }
        return gui::DefWindowProc(self, message, wparam, 0);
    }
    case kCtlColorEdit:
    case kCtlColorButton:
    case kCtlColorStatic: {
        auto control = reinterpret_cast<gui::HWND>(lparam);
        return control && gui::IsWindow(control) ? gui::SendMessage(control, message, wparam, lparam) : 0;
    }
    case gui::WM_MOUSEMOVE:
        // While the button is held, each move is reported as another press, so a drag reaches
        // SinkMouseDown repeatedly until the release. Plain moves reach SinkMouseMove.
        Mouse(captured_ ? PanelEventPress : PanelEventMove, wparam, lparam);
        return 0;
    case gui::WM_LBUTTONDOWN:
        gui::SetFocus(self);
        g_captureGuard = true;
        gui::SetCapture(self);
        g_captureGuard = false;
        captured_ = true;
        Mouse(PanelEventPress, wparam, lparam);
        return 0;
    case gui::WM_LBUTTONUP:
        // Giving up the capture triggers WM_CAPTURECHANGED while captured_ is still true. Without
        // the guard that message would send a release of its own, and the sink would get two for
        // one click.
        g_captureGuard = true;
        gui::ReleaseCapture();
        g_captureGuard = false;
        captured_ = false;
        Mouse(PanelEventRelease, wparam, lparam);
        return 0;
    case gui::WM_MOUSEWHEEL:
        // The sign of the high word gives the direction: -120 yields '-', 120 yields '+'. The size
        // of the step is not used, so each message counts as one character.
        Character(gui::HighWord(wparam) < 0 ? '-' : '+', 1);
        return gui::DefWindowProc(self, message, wparam, lparam);
    case gui::WM_CAPTURECHANGED:
        // Another window took the capture during a drag, so no button-up will arrive here. A
        // release is sent in its place, with the position left from the last event, so that the
        // sink does not stay in its pressed state.
        if (captured_ && !g_captureGuard) {
            captured_ = false;
            event_.kind = PanelEventRelease;
            event_.code = 0;
            event_.time = gui::GetMessageTime();
            Dispatch();
        }
        return 0;
    default:
        return gui::DefWindowProc(self, message, wparam, lparam);
    }
}

// ---- the paint scope ----

bool PluginPanelWindow::PluginWindowBeginPaint(DrawPort*& slot, const gui::Rect& rect, int32_t mode) {
    if (paintPort_) {
        slot = paintPort_.get();
        ++paintCount_;
        return true;
    }
    if (!window_) return false;
    gui::HRGN update = gui::CreateRectRgn(0, 0, 0, 0);
    if (!update) return false;
    // The update region has to be fetched before BeginPaint, which validates the window and leaves
    // the region empty. It is a raw handle, so each way out from here must delete it.
    const int kind = gui::GetUpdateRgn(window_, update, true);
    if (kind == gui::NULLREGION || kind == gui::RGN_ERROR) {
        gui::DeleteRgn(update);
        return false;
    }
    paintDc_ = gui::BeginPaint(window_, &paintInfo_);
    if (!paintDc_) {
        gui::DeleteRgn(update);
        return false;
    }
    currentRect_ = rect;
    paintMode_ = mode;
    // Undoes BeginPaint and frees the region. It does not restore the memory context's bitmap, so
    // a path that has already selected the image must put keptBitmap2_ back itself.
    auto fail = [&] {
        gui::DeleteDC(paintDc_);
        gui::EndPaint(window_, &paintInfo_);
        paintDc_ = nullptr;
        gui::DeleteRgn(update);
        return false;
    };
    RefPtr<DrawPort> port;
    try {
        if (mode == 1 && memoryDc2_) {
            RefPtr<graphics::GImage>& image = PanelOffscreenImage();
            if (!graphics::GImageEnsureSize(image, ToIntRect(rect), graphics::ImageFormat::DibBgra32))
                return fail();
            auto* bitmap = static_cast<gui::HBITMAP>(image->GetBitmap());
            if (!bitmap) return fail();
            keptBitmap2_ = gui::SelectBitmap(memoryDc2_, bitmap);
            // The offscreen image's pixel (0, 0) is the rectangle's top-left corner: the clip and
            // the drawing origin move with it, so window coordinates land in place.
            GdiRegion clip;
            gui::CombineRgn(clip.handle(), update, nullptr, gui::RGN_COPY);
            gui::OffsetRgn(clip.handle(), -rect.left, -rect.top);
            port = graphics::GfxPortOpen(memoryDc2_, FloatPoint{0, 0},
                                         GdiRegion(IntRect{0, 0, rect.width(), rect.height()}));
            if (port) {
                port->deviceOffset = FloatPoint{float(-rect.left), float(-rect.top)};
                port->SetPortOrigin(FloatPoint{0, 0});
                port->SetClipRegion(clip);
            }
            if (!port) {
                gui::SelectBitmap(memoryDc2_, keptBitmap2_);
                keptBitmap2_ = nullptr;
            }
        } else {
            GdiRegion clip;
            gui::CombineRgn(clip.handle(), update, nullptr, gui::RGN_COPY);
            port = graphics::GfxPortOpen(paintDc_, FloatPoint{0, 0}, GdiRegion(ToIntRect(rect)));
            if (port) port->SetClipRegion(clip);
            // Also reached when mode 1 was asked for but there is no memory context. Resetting the
            // mode keeps PluginWindowEndPaint from copying out of an image that was never drawn.
            paintMode_ = 0;
        }
    } catch (...) {
        // Opening the port or setting the clip may throw after the image was selected, so the old
        // bitmap goes back before the paint is closed and the exception passed on.
        if (keptBitmap2_) gui::SelectBitmap(memoryDc2_, keptBitmap2_);
        keptBitmap2_ = nullptr;
        fail();
        throw;
    }
    if (!port) return fail();
    paintPort_ = port;
    slot = paintPort_.get();
    ++paintCount_;
    gui::DeleteRgn(update);
    return true;
}

// Only the end that matches the outermost begin copies pixels and closes the paint; inner ones
// clear the caller's slot and lower the count. A call with no open scope does nothing.
void PluginPanelWindow::PluginWindowEndPaint(DrawPort*& slot) {
    if (!paintPort_) return;
    slot = nullptr;
    if (--paintCount_ > 0) return;
    paintCount_ = 0;
    if (paintMode_ == 1) {
        // The offset is read while the port still exists. For a rectangle starting at x = 10 it is
        // -10, so the source column below is 10 + -10 = 0, the image's left edge, while the
        // destination stays at 10.
        const int32_t ox = FastTruncate(paintPort_->deviceOffset.x),
                      oy = FastTruncate(paintPort_->deviceOffset.y);
        paintPort_ = nullptr;
        const gui::Rect& r = currentRect_;
        gui::BitBlt(paintDc_, r.left, r.top, r.width(), r.height(), memoryDc2_, r.left + ox, r.top + oy);
        // Frees the shared image's bitmap from this context, since a bitmap can be selected into
        // only one device context at a time.
        gui::SelectBitmap(memoryDc2_, keptBitmap2_);
        keptBitmap2_ = nullptr;
    } else {
        paintPort_ = nullptr;
    }
    gui::DeleteDC(paintDc_);
    paintDc_ = nullptr;
    if (window_) gui::EndPaint(window_, &paintInfo_);
}

// ---- immediate drawing ----

bool PluginPanelWindow::PluginWindowBeginDraw(DrawPort*& slot) {
    if (drawPort_) {
        slot = drawPort_.get();
        ++drawCount_;
        return true;
    }
    if (!window_) return false;
    currentRect_ = gui::GetClientRect(window_);
    drawDc_ = gui::GetDC(window_);
    if (!drawDc_) return false;
    RefPtr<DrawPort> port = graphics::GfxPortOpenClipped(drawDc_, ToFloatRect(currentRect_));
    if (!port) {
        gui::ReleaseDC(window_, drawDc_);
        drawDc_ = nullptr;
        return false;
    }
    drawPort_ = port;
    drawOffscreen_ = false;
    slot = drawPort_.get();
    ++drawCount_;
    return true;
}

void PluginPanelWindow::PluginWindowEndDraw(DrawPort*& slot) {
    EndDrawScope(slot);
}

bool PluginPanelWindow::PluginWindowBeginDrawRect(DrawPort*& slot, const gui::Rect& rect) {
    if (drawPort_) {
        slot = drawPort_.get();
        ++drawCount_;
        return true;
    }
    if (!window_) return false;
    // Without a memory context the rectangle is drawn directly on the window, and currentRect_
    // then holds window coordinates rather than a size at the origin.
    if (!memoryDc1_) {
        currentRect_ = rect;
        drawDc_ = gui::GetDC(window_);
        if (!drawDc_) return false;
        RefPtr<DrawPort> port = graphics::GfxPortOpen(drawDc_, FloatPoint{0, 0}, GdiRegion(ToIntRect(rect)));
        if (!port) {
            gui::ReleaseDC(window_, drawDc_);
            drawDc_ = nullptr;
            return false;
        }
        drawPort_ = port;
        drawOffscreen_ = false;
        slot = drawPort_.get();
        ++drawCount_;
        return true;
    }
    // Only the size is kept here; the position on the window survives as the port's negative
    // deviceOffset, from which EndDrawScope recovers it.
    currentRect_ = gui::Rect{0, 0, rect.width(), rect.height()};
    RefPtr<graphics::GImage>& image = PanelOffscreenImage();
    if (!graphics::GImageEnsureSize(image, ToIntRect(currentRect_), graphics::ImageFormat::DibBgra32))
        return false;
    auto* bitmap = static_cast<gui::HBITMAP>(image->GetBitmap());
    if (!bitmap) return false;
    keptBitmap1_ = gui::SelectBitmap(memoryDc1_, bitmap);
    RefPtr<DrawPort> port = graphics::GfxPortOpenClipped(memoryDc1_, ToFloatRect(currentRect_));
    if (!port) {
        gui::SelectBitmap(memoryDc1_, keptBitmap1_);
        keptBitmap1_ = nullptr;
        return false;
    }
    port->deviceOffset = FloatPoint{float(-rect.left), float(-rect.top)};
    port->SetPortOrigin(FloatPoint{0, 0});
    drawPort_ = port;
    drawOffscreen_ = true;
    slot = drawPort_.get();
    ++drawCount_;
    return true;
}

void PluginPanelWindow::PluginWindowEndDrawRect(DrawPort*& slot) {
    EndDrawScope(slot);
}

// Shared end of both kinds of immediate drawing. drawOffscreen_, set by the outermost begin, tells
// whether pixels must still be copied from the memory context.
void PluginPanelWindow::EndDrawScope(DrawPort*& slot) {
    if (!drawPort_) return;
    slot = nullptr;
    if (--drawCount_ > 0) return;
    drawCount_ = 0;
    // What an immediate drawing put on the window's surface is shown as it stands: the window
    // does not paint that rectangle a second time.
    if (!drawOffscreen_) {
        drawPort_ = nullptr;
        if (drawDc_) gui::ReleaseDCShown(window_, drawDc_);
        drawDc_ = nullptr;
        return;
    }
    const int32_t ox = FastTruncate(drawPort_->deviceOffset.x), oy = FastTruncate(drawPort_->deviceOffset.y);
    drawPort_ = nullptr;
    if (window_) {
        if (gui::HDC dc = gui::GetDC(window_)) {
            const gui::Rect& r = currentRect_;
            // Subtracting the negative offset restores the position: a rectangle at x = 30 has
            // r.left = 0 and ox = -30, so it lands at 0 - (-30) = 30.
            gui::BitBlt(dc, r.left - ox, r.top - oy, r.width(), r.height(), memoryDc1_, 0, 0);
            gui::ReleaseDCShown(window_, dc);
        }
    }
    gui::SelectBitmap(memoryDc1_, keptBitmap1_);
    keptBitmap1_ = nullptr;
}

bool PluginPanelWindow::PluginWindowComposeNow(graphics::GImage& image, int32_t x, int32_t y,
                                               const IntRect& clip) {
    // Refuses while a drawing scope is open, for an empty image, or for one that cannot be
    // composed this way. Nothing has been drawn when the result is false, so the caller can take
    // another route.
    if (drawPort_ || !window_ || image.width <= 0 || image.height <= 0 ||
        !graphics::GImageComposesOnDevice(image))
        return false;
    gui::DcPixels px;
    if (!gui::GetWindowPixels(window_, &px)) return false;
    // As a window context clipped to `clip` would compose it.
    graphics::GImageComposeOnPixels(image, px, x, y, image.width, image.height, FloatPoint{0, 0}, clip);
    gui::ShowWindowPixels(window_, gui::Rect{x, y, x + image.width, y + image.height});
    return true;
}

// ---- window services ----

void PluginPanelWindow::PluginWindowLocalToScreen(FloatPoint& point) const {
    // The point goes through whole pixels, so any fraction is lost, even when there is no window
    // and no conversion takes place.
    gui::Point p{FastTruncate(point.x), FastTruncate(point.y)};
    if (window_) gui::ClientToScreen(window_, &p);
    point = FloatPoint{float(p.x), float(p.y)};
}

void PluginPanelWindow::PluginWindowScreenToLocal(FloatPoint& point) const {
    gui::Point p{FastTruncate(point.x), FastTruncate(point.y)};
    if (window_) gui::ScreenToClient(window_, &p);
    point = FloatPoint{float(p.x), float(p.y)};
}

void PluginPanelWindow::PluginWindowGetParentRect(gui::Rect& out) const {
    out = gui::GetWindowRect(parent_);
}

// Resizes the parent in place without letting the system repaint it, then works out what needs
// repainting. The result, in the parent's client coordinates, is the client area gained on the
// right and bottom; it is empty if neither side grew, and is returned even when invalidate is
// false.
GdiRegion& PluginPanelWindow::PluginWindowResizeParent(GdiRegion& out, int32_t width, int32_t height,
                                                       bool invalidate) {
    GdiRegion exposed;
    const gui::Rect w0 = gui::GetWindowRect(parent_);
    gui::MoveWindow(parent_, w0.left, w0.top, width, height, false);
    const gui::Rect w1 = gui::GetWindowRect(parent_);
    const gui::Rect c1 = gui::GetClientRect(parent_);
    // Measured from the window before and after the move rather than from the requested size,
    // because the system may limit the size it grants.
    const int32_t dw = w1.width() - w0.width(), dh = w1.height() - w0.height();
    // Takes the larger extent on each axis, in screen coordinates: when the parent shrinks, the
    // strip it gave up is included, so whatever lies beneath is redrawn.
    GdiRegion frame(IntRect{w0.left, w0.top, w1.width() >= w0.width() ? w1.right : w0.right,
                            w1.height() > w0.height() ? w1.bottom : w0.bottom});
    // If the parent grows from 300 to 360 wide, dw is 60 and this is the rightmost 60 columns of
    // the new client area. When both sides grow, the strips overlap in the corner and the union
    // holds it once.
    if (dw > 0) exposed = GdiRegion(IntRect{c1.right - dw, c1.top, c1.right, c1.bottom});
    if (dh > 0) exposed.Union(GdiRegion(IntRect{c1.left, c1.bottom - dh, c1.right, c1.bottom}));
    gui::Point corners[2] = {{c1.left, c1.top}, {c1.right, c1.bottom}};
    gui::MapWindowPoints(parent_, nullptr, corners, 2);
    // With the client area taken out, what remains is the window's border and title plus any
    // ground given up. The corners are mapped to the screen first because the frame region is in
    // screen coordinates.
    frame.Subtract(GdiRegion(IntRect{corners[0].x, corners[0].y, corners[1].x, corners[1].y}));
    gui::RedrawWindow(nullptr, nullptr, frame.handle(),
                      gui::RDW_INVALIDATE | gui::RDW_NOERASE | gui::RDW_ALLCHILDREN | gui::RDW_UPDATENOW |
                          gui::RDW_FRAME);
    if (!(exposed.GetBox() == IntRect{0, 0, 0, 0}) && invalidate)
        gui::InvalidateRgn(parent_, exposed.handle(), false);
    out = exposed;
    return out;
}

void PluginPanelWindow::PluginWindowCopyArea(const gui::Rect& destination, gui::Point source,
                                             const GdiRegion& clip) {
    if (!window_) return;
    gui::HDC dc = gui::GetDC(window_);
    if (!dc) return;
    // The clip limits where pixels are written, not where they are read from.
    gui::SelectClipRgn(dc, clip.handle());
    gui::BitBlt(dc, destination.left, destination.top, destination.width(), destination.height(), dc,
                source.x, source.y);
    gui::ReleaseDC(window_, dc);
}

// ---- the popup menu ----

gui::HMENU PanelPopupMenuBuild(PanelMenu& menu, int32_t checkedId) {
    gui::HMENU h = gui::CreatePopupMenu();
    if (!h) return nullptr;
    for (const auto& item : menu.items) {
        bool ok;
        // Commands are item numbers plus one, because the menu reports 0 when nothing is chosen.
        // Item 4 is added as 5; an item numbered -1 would become 0 and could not be told from a
        // cancelled menu.
        const uintptr_t command = uintptr_t(uint32_t(item->number + 1));
        if (item->subList) {
            gui::HMENU sub = PanelPopupMenuBuild(*item->subList, checkedId);
            if (!sub) continue;
            ok = gui::AppendMenu(h, gui::MF_POPUP, reinterpret_cast<uintptr_t>(sub), item->text);
            // A submenu belongs to its parent only once it has been appended, so after a failed
            // append it must be destroyed separately.
            if (!ok) gui::DestroyMenu(sub);
        } else if (item->text.empty()) {
            ok = gui::AppendMenu(h, gui::MF_SEPARATOR, command, "");
        } else {
            uint32_t flags = 0;
            if (item->LinkItemIsChecked() || item->number == checkedId) flags |= gui::MF_CHECKED;
            if (!item->LinkItemIsEnabled()) flags |= gui::MF_GRAYED | gui::MF_DISABLED;
            ok = gui::AppendMenu(h, flags, command, item->text);
        }
        if (!ok) {
            gui::DestroyMenu(h);
            return nullptr;
        }
    }
    return h;
}

// Shows the menu at a point given in the window's client coordinates and waits for a choice. Null
// means failure, no choice, or that the window vanished meanwhile. A returned item is looked up in
// the caller's menu.
PanelMenuItem* PluginPanelPopupMenu(PanelMenu& menu, gui::HWND window, FloatPoint point, int32_t checkedId) {
    gui::HMENU h = PanelPopupMenuBuild(menu, checkedId);
    if (!h) return nullptr;
    gui::Point p{FastTruncate(point.x), FastTruncate(point.y)};
    gui::ClientToScreen(window, &p);
    const uint32_t command = gui::TrackPopupMenuReturnCommand(h, p.x, p.y, window);
    gui::DestroyMenu(h);
    // The menu runs a loop of its own in which the panel may have been closed, and the panel
    // menu with it.
    if (!gui::IsWindow(window)) return nullptr;
    if (command == 0) return nullptr;
    // Reverses the shift made while building: command 5 is looked up as item 4.
    return PanelMenuFindItem(menu, int32_t(command - 1));
}

} // namespace mizar::widgets
