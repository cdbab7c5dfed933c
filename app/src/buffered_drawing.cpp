/*
 * Sends a window's drawing to an off-screen surface the size of its client area, then copies the
 * result to the real device in one step. Begin and end calls nest through a counter; the copy
 * happens when the count returns to zero. While the buffer is active, the device it replaced is
 * remembered here and put back before the copy. The repaint functions add erasing and field colors
 * on top of this pair.
 */
#include "app/buffered_drawing.h"

#include <memory>

#include "app/platform/gdi.h"
#include "app/window_record.h"
#include "platform/core/clock.h"
#include "platform/gui/draw_surface.h"
#include "platform/gui/window.h"
#include "viewengine/draw/port.h"
#include "viewengine/draw/surface_device.h"

namespace mizar::app {
namespace {

struct Offscreen {
    std::unique_ptr<gui::DrawSurface> surface;
    std::unique_ptr<view::SurfaceDevice> device;
    GdiDevice* replaced = nullptr;
    int32_t width = 0, height = 0;
};

Offscreen& offscreen() {
    static Offscreen o;
    return o;
}

// The device goes before the surface, because it was built on a reference to that surface.
void release() {
    Offscreen& o = offscreen();
    o.device.reset();
    o.surface.reset();
    o.replaced = nullptr;
}

} // namespace

BufferedDrawingState& BufferedDrawing() {
    static BufferedDrawingState s;
    return s;
}

// Once the port is drawing, the nesting count rises even if the call then returns 0, so such a
// call still needs its matching end. Nested calls just report whether the outer one got a buffer.
int32_t BeginBufferedDrawing() {
    BufferedDrawingState& s = BufferedDrawing();
    if (!view::Port().drawing) return 0;
    if (s.nesting++ > 0) return s.active ? 1 : 0;
    WindowRecord* r = CurrentWindowRecord();
    GdiDevice* current = Gdi().device;
    if (!s.allowed || !r || !r->window || !current) return 0;
    if (s.active) return 1;
    const gui::Rect client = gui::GetClientRect(r->window);
    if (client.width() <= 0 || client.height() <= 0) return 0;
    Offscreen& o = offscreen();
    o.surface = std::make_unique<gui::DrawSurface>(client.width(), client.height(), 0xFFFFFF);
    // A surface of another width than requested counts as a failed allocation; drawing then stays
    // on the current device.
    if (o.surface->width() != client.width()) {
        release();
        s.failed = true;
        return 0;
    }
    o.width = client.width();
    o.height = client.height();
    o.device = std::make_unique<view::SurfaceDevice>(*o.surface);
    o.replaced = current;
    SetGdiDevice(o.device.get());
    view::PortApplyClip();
    s.active = true;
    return 1;
}

void EndBufferedDrawing() {
    BufferedDrawingState& s = BufferedDrawing();
    if (!view::Port().drawing || s.nesting <= 0) return;
    if (--s.nesting > 0 || !s.active) return;
    Offscreen& o = offscreen();
    // The whole buffer in one copy onto the device it stood in for.
    GdiImage image;
    image.width = o.width;
    image.height = o.height;
    image.pixels.resize(size_t(o.width) * size_t(o.height));
    for (int32_t y = 0; y < o.height; ++y)
        for (int32_t x = 0; x < o.width; ++x)
            image.pixels[size_t(y) * size_t(o.width) + size_t(x)] = o.surface->Pixel(x, y);
    GdiDevice* back = o.replaced;
    SetGdiDevice(back);
    if (back) {
        // The clip is lifted so the whole buffer is copied, then the port's own clip is applied
        // again.
        back->SetClip(nullptr);
        back->ImageBlt(0, 0, image, GdiRect{0, 0, o.width, o.height}, kRopCopy, 0);
        view::PortApplyClip();
    }
    release();
    s.active = false;
    s.last_flush = platform::TickCount();
}

int32_t BeginWindowRepaint() {
    if (BufferedDrawing().active || !BeginBufferedDrawing()) return 0;
    EraseBox(0, 0, 9999, 9999);
    return 1;
}

void BeginWindowRepaintMode(int32_t mode) {
    BufferedDrawingState& s = BufferedDrawing();
    s.repaint_mode = mode;
    if (s.repaint_level++ == 0 && mode) view::PortBeginFieldColors();
    // The erase runs even if no buffer could be set up; it then goes to the current device.
    if (view::Port().drawing && s.allowed) {
        BeginBufferedDrawing();
        EraseBox(0, 0, 9999, 9999);
    }
}

void EndWindowRepaint() {
    BufferedDrawingState& s = BufferedDrawing();
    EndBufferedDrawing();
    if (s.repaint_level > 0 && --s.repaint_level == 0 && s.repaint_mode) view::PortEndFieldColors();
}

void InvertColumn(int32_t x, int32_t top, int32_t height) {
    const view::PanelRect& area = view::PortLayer().panel;
    const int32_t bottom = area.y + area.height;
    // Cut at the panel's lower edge: with the bottom at 110, top 90 and height 40 leave 20, while
    // top 120 leaves -10 and nothing is inverted.
    if (top + height > bottom) height = bottom - top;
    if (height > 0) InvertBox(x - 1, top, 3, height);
}

} // namespace mizar::app
