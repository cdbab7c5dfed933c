#pragma once
// The drawing surface of the engine. It keeps the current attributes, an origin that maps port
// coordinates to device coordinates (device = port + origin) and a clip, draws spans in software
// pixel by pixel, and leaves blits, reading back, single pixels and native text to the two
// concrete ports (GdiPort over a device context, OffscreenPort over an image).
#include "graphics/attributes.h"
#include "graphics/refcount.h"
#include "graphics/region.h"

namespace mizar::gui {
struct DeviceContext;
struct WindowObject;
} // namespace mizar::gui

namespace mizar::graphics {

class GImage;
class GdiPort;
class OffscreenPort;

using PortDc = gui::DeviceContext*;
using PortWindow = gui::WindowObject*;

class DrawPort : public RefCounted, public AttributeSet {
public:
    DrawPort();
    DrawPort(const DrawPort&) = delete;
    DrawPort& operator=(const DrawPort&) = delete;
    ~DrawPort() override;

    virtual void GetPortIntOrigin(int32_t& x, int32_t& y) const;
    virtual FloatPoint GetPortOrigin() const { return origin; }
    virtual FloatRect& ClipBox() { return clipBox; }
    virtual GdiRegion& ClipRegion() { return clipRegion; }
    virtual FloatRect& BoundsBox() { return boundsBox; }
    virtual GdiRegion& BoundsRegion() { return boundsRegion; }

    // Draws the width x height rectangle at (srcX, srcY) of the image at port point (x, y).
    virtual void DrawImageRect(GImage* image, int32_t x, int32_t y, int32_t srcX, int32_t srcY, int32_t width,
                               int32_t height) = 0;
    // Draws a whole image at its own position.
    virtual void DrawImage(GImage* image) = 0;
    // A new image holding a copy of the port's pixels under the rectangle; null when none.
    virtual RefPtr<GImage> ReadImage(const FloatRect& rect, int32_t format) = 0;
    virtual void ReadPixel(int32_t x, int32_t y, Color& out) = 0;
    // One colour combined into the pixel at a port point by the paint's or the stroke's transfer.
    virtual void PlotPaintPixel(int32_t x, int32_t y, const Color* colour) = 0;
    virtual void PlotStrokePixel(int32_t x, int32_t y, const Color* colour) = 0;
    // x0..x1 inclusive of row y in one colour, as that many PlotPaintPixel / PlotStrokePixel
    // calls would draw it (the base makes exactly those calls).
    virtual void PlotPaintSpan(int32_t x0, int32_t x1, int32_t y, const Color* colour);
    virtual void PlotStrokeSpan(int32_t x0, int32_t x1, int32_t y, const Color* colour);
    // Rows y0..y1 inclusive of that span, as PlotPaintSpan row by row from the top (the base).
    virtual void PlotPaintRect(int32_t x0, int32_t x1, int32_t y0, int32_t y1, const Color* colour);
    // `count` pixels from x0 of row y, each in its own colour, likewise.
    virtual void PlotPaintRow(int32_t x0, int32_t y, const Color* colours, int32_t count);
    virtual void PlotStrokeRow(int32_t x0, int32_t y, const Color* colours, int32_t count);
    // True where a plot changes only its own pixel, so a shape that plots each pixel once may plot
    // them in any order (a recorder of the calls sees the order they are made in).
    virtual bool PlotsInAnyOrder() const { return false; }
    virtual void DrawTextAt(int32_t x, int32_t y, const char* text) = 0;
    // The port rows [top, bottom), and the first port column `right`, outside which no plot call
    // changes a pixel, so a scan converter may skip the rest; false when the port cannot tell.
    virtual bool PlotLimits(int64_t& top, int64_t& bottom, int64_t& right) const {
        (void)top, (void)bottom, (void)right;
        return false;
    }

    // origin := deviceOffset + p; intOrigin its truncation.
    virtual void SetPortOrigin(FloatPoint p);
    // False when the stored clip is empty or a region call raised.
    virtual bool SetClipRegion(const GdiRegion& region);
    // Moved by deviceOffset (not by the origin).
    virtual bool SetClipRect(const FloatRect& rect);
    virtual PortDc DeviceContext() { return nullptr; }
    virtual bool SetBoundsRegion(const GdiRegion& region);
    // Fills the whole clip box with the colour, all four channels, through a DIB-section image.
    virtual void FillClip(Color colour);
    // Sets the pixels of a device rectangle inside the clip to the colour's bytes as copying a DIB
    // section of that colour would; false where the port cannot, and FillClip then draws the image.
    virtual bool FillDevicePixels(const IntRect& rect, Color colour) {
        (void)rect, (void)colour;
        return false;
    }
    // Pixels x0..x1 inclusive (either order) of row y with the paint colour, inside the clip box.
    virtual void FillSpan(int32_t x0, int32_t x1, int32_t y);
    // The same with the paint's gradient (nothing without one).
    virtual void FillSpanGradient(int32_t x0, int32_t x1, int32_t y);

    // One-pixel lines in the stroke colour, end points included, clipped to the clip box: plain
    // (Bresenham, with the stroke gradient) or antialiased (a falloff across the line).
    virtual void StrokeLineXY(float x1, float y1, float x2, float y2, bool antialias);
    virtual void StrokeLine(FloatPoint p1, FloatPoint p2, bool antialias);
    // Wu's antialiased line.
    virtual void StrokeWuLineXY(float x1, float y1, float x2, float y2);
    virtual void StrokeWuLine(FloatPoint p1, FloatPoint p2);
    // Shapes: outlines in the stroke, fills in the paint. Ellipses and arcs are not clipped.
    virtual void StrokeEllipse(FloatPoint centre, int32_t rx, int32_t ry);
    // Radians; the second radius is not used.
    virtual void StrokeArc(FloatPoint centre, int32_t radius, int32_t radius2, float start, float sweep);
    virtual void StrokeRect(const FloatRect& r);
    virtual void FillRect(const FloatRect& r);
    virtual void StrokeRoundRect(const FloatRect& r, float rx, float ry);
    // Bevelled frames: two offset outlines through a grey gradient, Multiply then Screen (A) or
    // the other way round (B). They leave the stroke with the gradient and the second transfer.
    virtual void FrameBevelA(const FloatRect& r);
    virtual void FrameBevelB(const FloatRect& r);
    virtual void FrameRoundBevelA(const FloatRect& r, float rx, float ry);
    virtual void FrameRoundBevelB(const FloatRect& r, float rx, float ry);
    // A grey row over a white one (etched) or the other way round (raised); paint restored.
    virtual void DrawEtchedLine(int32_t x0, int32_t x1, int32_t y);
    virtual void SpareA(int32_t, int32_t, int32_t) {}
    virtual void DrawRaisedLine(int32_t x0, int32_t x1, int32_t y);
    virtual void SpareB(int32_t, int32_t, int32_t) {}
    // Places a text of `size` (0 x 0: measured) in the rectangle by the text alignment.
    virtual void DrawTextInRect(const FloatRect& r, FloatPoint size, const char* text);

    GdiRegion boundsRegion;
    GdiRegion clipRegion;
    FloatRect boundsBox;
    FloatRect clipBox;
    IntPoint intOrigin;
    FloatPoint origin;
    FloatPoint deviceOffset; // nothing sets it but a saved state written back
    PortDc windowDc = nullptr;
    PortWindow window = nullptr;

protected:
    // The device columns a..b of device row yd that a span may draw; false when none.
    bool ClipSpan(int32_t x0, int32_t x1, int32_t y, int32_t& a, int32_t& b) const;
    // A stroke pixel: the stroke gradient's colour when there is one, else `colour`.
    void StrokePixel(int32_t x, int32_t y, Color colour);
    // The segment clipped to the clip box in device space, back in port coordinates.
    bool ClipLine(FloatPoint& p1, FloatPoint& p2) const;

private:
    void FrameBevel(const FloatRect& r, uint32_t firstMode, uint32_t secondMode, bool round, float rx,
                    float ry);
    void DrawTwoToneLine(int32_t x0, int32_t x1, int32_t y, Color first, Color second);
};

// The antialiased line's walk record: major axis, direction, and 12.20 fixed-point positions.
struct AaLineRecord {
    uint8_t xMajor = 0;
    uint8_t negative = 0;
    int64_t minorStart = 0; // 12.20; 64 bits hold ports wider than 12.20's 2,048 pixels
    int64_t majorStart = 0;
    int64_t majorEnd = 0;
    int64_t slope = 0;
    Color colour;
};

// Built by the first port creation and then only read.
struct PortLineTables {
    int32_t lineThickness[32] = {};
    int32_t lineFalloff[64] = {};
    uint8_t wuAlpha[32] = {};
    bool built = false;
};

void GfxPortTablesBuild();
const PortLineTables& GfxPortTables();
// 12.20 multiplication without a 64-bit product: the low ten bits of |a| are dropped.
int64_t FixedMul20(int64_t a, int64_t b);
void AaLineCore(DrawPort& port, const AaLineRecord& record);

// Ports are handed out with count 0 (null when creation failed); the Open forms hold one reference.
GdiPort* GfxPortCreate(PortDc dc, FloatPoint origin, const GdiRegion& region);
GdiPort* GfxPortCreateClipped(PortDc dc, const FloatRect& rect);
OffscreenPort* GfxPortCreateOffscreen(const RefPtr<GImage>& image);
RefPtr<DrawPort> GfxPortOpen(PortDc dc, FloatPoint origin, const GdiRegion& region);
RefPtr<DrawPort> GfxPortOpenClipped(PortDc dc, const FloatRect& rect);
RefPtr<DrawPort> GfxPortOpenOffscreen(const RefPtr<GImage>& image);
// A clipped GdiPort over the window's client area; the port releases the window's context.
RefPtr<DrawPort> GfxPortOpenForWindow(PortWindow window);

void FloatRectOffset(FloatRect& rect, float dx, float dy);

} // namespace mizar::graphics
