/*
 * Keeps a drawing port's origin, clip and bounds, and turns fills into clipped runs of pixel
 * plots. Span callers pass coordinates relative to the port's origin. ClipSpan moves them to
 * device space to test them against the clip box, and the fills move the result back, because the
 * plot calls take port coordinates again. The Create functions return a raw pointer, null on
 * failure, and the Open functions wrap it in a RefPtr that owns it.
 */
#include "graphics/draw_port.h"

#include "graphics/image.h"
#include "graphics/ports.h"
#include "platform/gui/paint.h"
#include "platform/gui/window.h"

#include <new>
#include <vector>

namespace mizar::graphics {

namespace {

// The ordinary float-to-integer conversion, with the processor's answer for what it cannot hold.
int32_t RunTimeTruncate(float v) {
    // The lower bound is the nearest float below INT32_MIN, so INT32_MIN itself still converts.
    // Writing the test negated also sends NaN to INT32_MIN, since every comparison with NaN is
    // false.
    if (!(v > -2147483904.0f && v < 2147483648.0f)) return INT32_MIN;
    return int32_t(v);
}

IntRect TruncateRect(const FloatRect& r) {
    return IntRect{RunTimeTruncate(r.left), RunTimeTruncate(r.top), RunTimeTruncate(r.right),
                   RunTimeTruncate(r.bottom)};
}

FloatRect BoxOf(const GdiRegion& region) {
    const IntRect b = region.GetBox();
    return FloatRect{float(b.left), float(b.top), float(b.right), float(b.bottom)};
}

// Takes over a newly made port: if a step throws, the port is deleted and the caller gets null.
// The results of the two region setters are not checked, so an empty rectangle still yields a
// port, one with an empty clip.
template <typename Port> Port* Finish(Port* port, FloatPoint origin, const IntRect& rect) {
    try {
        port->SetPortOrigin(origin);
        {
            GdiRegion bounds(rect);
            port->SetBoundsRegion(bounds);
        }
        {
            GdiRegion clip(rect);
            port->SetClipRegion(clip);
        }
        GfxPortTablesBuild();
        return port;
    } catch (...) {
        delete port;
        return nullptr;
    }
}

template <typename Port> RefPtr<DrawPort> Hold(Port* port) {
    return RefPtr<DrawPort>(port); // the RefPtr takes the one reference
}

} // namespace

DrawPort::DrawPort() = default;

DrawPort::~DrawPort() {
    // windowDc is filled in by GfxPortOpenForWindow. A DC that a caller passed to the other open
    // functions is not released here.
    if (windowDc) {
        gui::ReleaseDC(window, windowDc);
        windowDc = nullptr;
        window = nullptr;
    }
}

void DrawPort::GetPortIntOrigin(int32_t& x, int32_t& y) const {
    x = intOrigin.x;
    y = intOrigin.y;
}

void DrawPort::SetPortOrigin(FloatPoint p) {
    // The stored origin already includes deviceOffset: an offset of 10 and a p.x of 5 store 15.
    // intOrigin must change together with it, because the span code reads only the integer form.
    origin = FloatPoint{deviceOffset.x + p.x, deviceOffset.y + p.y};
    intOrigin = IntPoint{FastTruncate(origin.x), FastTruncate(origin.y)};
}

// Returns false both when the copy fails and when the new clip is empty, but in the second case
// the empty clip is already in force. The box is derived after the shape is copied, so a throw
// from the copy leaves the old box.
bool DrawPort::SetClipRegion(const GdiRegion& region) {
    try {
        // In place: a clip set on every drawing step allocates nothing.
        clipRegion.CopyShape(region);
        clipBox = BoxOf(clipRegion);
    } catch (...) {
        return false;
    }
    return !clipBox.empty();
}

// Unlike SetClipRegion, an empty region counts as success here; false means that something threw.
bool DrawPort::SetBoundsRegion(const GdiRegion& region) {
    try {
        boundsRegion.CopyShape(region);
        boundsBox = BoxOf(boundsRegion);
    } catch (...) {
        return false;
    }
    return true;
}

// The rectangle is shifted by deviceOffset alone, not by the port's origin, and then truncated to
// whole pixels.
bool DrawPort::SetClipRect(const FloatRect& rect) {
    FloatRect moved = rect;
    FloatRectOffset(moved, deviceOffset.x, deviceOffset.y);
    try {
        // Set on every drawing step: one region of the thread's is made each rectangle in turn.
        thread_local GdiRegion region;
        region.SetRect(TruncateRect(moved));
        return SetClipRegion(region);
    } catch (...) {
        return false;
    }
}

// Takes inclusive ends in either order and gives back inclusive device columns, while the clip's
// right and bottom edges are exclusive. With an origin of 10 and a clip from 0 to 100, the span
// 80..95 becomes 90..105 and is cut to 90..99. On false, a and b are left unwritten.
bool DrawPort::ClipSpan(int32_t x0, int32_t x1, int32_t y, int32_t& a, int32_t& b) const {
    const int32_t cl = FastTruncate(clipBox.left), ct = FastTruncate(clipBox.top);
    const int32_t cr = FastTruncate(clipBox.right), cb = FastTruncate(clipBox.bottom);
    // In 64 bits: an origin near the limits must not wrap a row into the clip.
    const int64_t yd = int64_t(y) + intOrigin.y;
    if (yd < ct || yd >= cb) return false;
    int64_t lo = int64_t(x0) + intOrigin.x, hi = int64_t(x1) + intOrigin.x;
    if (lo > hi) std::swap(lo, hi);
    if (lo > cr) return false;
    if (lo < cl) lo = cl;
    if (hi >= cr) hi = int64_t(cr) - 1;
    // A span that starts exactly at cr gets past the earlier test, but hi has then become cr - 1,
    // so lo > hi rejects it here.
    if (hi < cl || lo > hi) return false;
    a = int32_t(lo);
    b = int32_t(hi);
    return true;
}

void DrawPort::PlotPaintRect(int32_t x0, int32_t x1, int32_t y0, int32_t y1, const Color* colour) {
    // Both ends are inclusive. The 64-bit counter lets a y1 of INT32_MAX end the loop, where a
    // 32-bit one would overflow.
    for (int64_t y = y0; y <= y1; ++y)
        PlotPaintSpan(x0, x1, int32_t(y), colour);
}

void DrawPort::PlotPaintSpan(int32_t x0, int32_t x1, int32_t y, const Color* colour) {
    for (int64_t x = x0; x <= x1; ++x)
        PlotPaintPixel(int32_t(x), y, colour);
}

void DrawPort::PlotStrokeSpan(int32_t x0, int32_t x1, int32_t y, const Color* colour) {
    for (int64_t x = x0; x <= x1; ++x)
        PlotStrokePixel(int32_t(x), y, colour);
}

// colours[0] belongs to x0, and a count of zero or less plots nothing.
void DrawPort::PlotPaintRow(int32_t x0, int32_t y, const Color* colours, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        PlotPaintPixel(int32_t(int64_t(x0) + i), y, colours + i);
}

void DrawPort::PlotStrokeRow(int32_t x0, int32_t y, const Color* colours, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        PlotStrokePixel(int32_t(int64_t(x0) + i), y, colours + i);
}

void DrawPort::FillSpan(int32_t x0, int32_t x1, int32_t y) {
    int32_t a, b;
    if (!ClipSpan(x0, x1, y, a, b)) return;
    const Color colour = paintColor;
    // Back to port coordinates: with an origin of 10, device columns 90..99 are plotted as 80..89.
    PlotPaintSpan(int32_t(int64_t(a) - intOrigin.x), int32_t(int64_t(b) - intOrigin.x), y, &colour);
}

void DrawPort::FillSpanGradient(int32_t x0, int32_t x1, int32_t y) {
    RefPtr<Gradient> gradient = PaintGradient();
    if (!gradient) return;
    int32_t a, b;
    if (!ClipSpan(x0, x1, y, a, b)) return;
    // Kept per thread so that its capacity is reused from one span to the next.
    thread_local std::vector<Color> row;
    // Both ends are inclusive, so columns 90..99 need ten colours.
    row.resize(size_t(int64_t(b) - a + 1));
    const int32_t first = int32_t(int64_t(a) - intOrigin.x);
    // The gradient is sampled in port coordinates and only for columns inside the clip, so cutting
    // a span does not shift its colours.
    for (size_t i = 0; i < row.size(); ++i)
        row[i] = gradient->ColorAt(int32_t(int64_t(first) + int64_t(i)), y);
    PlotPaintRow(first, y, row.data(), int32_t(row.size()));
}

void DrawPort::FillClip(Color colour) {
    const IntRect r = TruncateRect(clipBox);
    // Within the sizes every section can have, a port that sets the pixels itself skips the image;
    // the port is left with the attributes the image's draw would have given it.
    const int64_t w = int64_t(r.right) - r.left, h = int64_t(r.bottom) - r.top;
    // FillDevicePixels comes last in the test, so it sees only sizes from 1 to 8192; if it returns
    // false, the image path below does the fill.
    if (w >= 1 && h >= 1 && w <= 8192 && h <= 8192 && FillDevicePixels(r, colour)) {
        GImage fresh;
        SetPaint(fresh);
        SetStroke(fresh);
        SetText(fresh);
        return;
    }
    RefPtr<GImage> image = GImageCreateFromRect(r, ImageFormat::DibBgra32);
    if (!image) return;
    image->SetPosition(FloatPoint{float(r.left), float(r.top)});
    GImageFill(*image, colour, ChannelMask::All);
    const FloatPoint remembered = origin;
    SetPortOrigin(FloatPoint{0, 0});
    image->Draw(this);
    SetPortOrigin(remembered);
}

void FloatRectOffset(FloatRect& r, float dx, float dy) {
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
}

GdiPort* GfxPortCreate(PortDc dc, FloatPoint origin, const GdiRegion& region) {
    GdiPort* port = nullptr;
    try {
        port = new (std::nothrow) GdiPort(dc);
        if (!port) return nullptr;
        port->SetPortOrigin(origin);
        port->SetBoundsRegion(region);
        port->SetClipRegion(region);
        GfxPortTablesBuild();
        return port;
    } catch (...) {
        // If the constructor itself threw, port is still null and the delete does nothing.
        delete port;
        return nullptr;
    }
}

GdiPort* GfxPortCreateClipped(PortDc dc, const FloatRect& rect) {
    GdiPort* port = nullptr;
    try {
        port = new (std::nothrow) GdiPort(dc);
    } catch (...) {
        return nullptr;
    }
    if (!port) return nullptr;
    // The origin keeps its fraction while the region does not: a left edge of 10.5 passes 10.5 as
    // the origin and 10 as the region's edge.
    return Finish(port, FloatPoint{rect.left, rect.top}, TruncateRect(rect));
}

OffscreenPort* GfxPortCreateOffscreen(const RefPtr<GImage>& image) {
    OffscreenPort* port = nullptr;
    try {
        port = new (std::nothrow) OffscreenPort(image);
    } catch (...) {
        return nullptr;
    }
    if (!port) return nullptr;
    // A null image still gives a port, with a 0 by 0 region for its bounds and clip.
    const int32_t w = image ? RunTimeTruncate(float(image->width)) : 0;
    const int32_t h = image ? RunTimeTruncate(float(image->height)) : 0;
    return Finish(port, FloatPoint{0, 0}, IntRect{0, 0, w, h});
}

RefPtr<DrawPort> GfxPortOpen(PortDc dc, FloatPoint origin, const GdiRegion& region) {
    return Hold(GfxPortCreate(dc, origin, region));
}

RefPtr<DrawPort> GfxPortOpenClipped(PortDc dc, const FloatRect& rect) {
    return Hold(GfxPortCreateClipped(dc, rect));
}

RefPtr<DrawPort> GfxPortOpenOffscreen(const RefPtr<GImage>& image) {
    return Hold(GfxPortCreateOffscreen(image));
}

RefPtr<DrawPort> GfxPortOpenForWindow(PortWindow w) {
    PortDc dc = gui::GetDC(w);
    const gui::Rect client = gui::GetClientRect(w);
    GdiPort* port = GfxPortCreateClipped(
        dc, FloatRect{float(client.left), float(client.top), float(client.right), float(client.bottom)});
    if (!port) {
        // No port owns the DC yet, so it has to be given back here.
        gui::ReleaseDC(w, dc);
        return nullptr;
    }
    // From here on the port's destructor releases the DC, which needs the window as well.
    port->windowDc = dc;
    port->window = w;
    return Hold(port);
}

} // namespace mizar::graphics
