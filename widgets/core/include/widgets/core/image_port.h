#pragma once
// A drawing port whose target is an engine image: controls that render themselves into images
// set its origin and clip and draw through it. The port holds the attributes and the clip; the
// pixel work belongs to the PixelRenderer it owns, a software rasterizer that turns lines and
// shapes into paths and scan-converts them with coverage, leaving pixel access, images and text
// to the implementing class (ImagePixelRenderer for an image target).
#include "graphics/attributes.h"
#include "graphics/font.h"
#include "graphics/image.h"
#include "graphics/refcount.h"
#include "graphics/vector_path.h"
#include "widgets/core/image_blitter.h"
#include "widgets/core/rect_region.h"

#include <vector>

namespace mizar::widgets {

using graphics::Color;
using graphics::FloatPoint;
using graphics::FloatRect;
using graphics::PixelTransfer;
using graphics::RefPtr;

class ImagePort;

class PixelRenderer {
public:
    // A null port raises the engine's system error (the last error, else out of memory).
    explicit PixelRenderer(ImagePort* port);
    virtual ~PixelRenderer() = default;
    PixelRenderer(const PixelRenderer&) = delete;
    PixelRenderer& operator=(const PixelRenderer&) = delete;

    virtual void PutPixel(int32_t x, int32_t y, Color colour, const PixelTransfer& transfer) = 0;
    virtual void GetPixel(Color& out, int32_t x, int32_t y) = 0;
    // Bresenham in the pen colour (or the pen gradient's colour at each pixel), both ends drawn.
    virtual void DrawLine(float x1, float y1, float x2, float y2);
    virtual void FrameRect(const FloatRect& rect);
    virtual void FillRect(const FloatRect& rect);
    virtual void Spare1A(int32_t) {}
    virtual void Spare1B(int32_t) {}
    // The pen-width outline of the path, scan-converted into pen spans.
    virtual void StrokePath(const graphics::VectorPath& path);
    // The path itself scan-converted into fill spans.
    virtual void FillPath(const graphics::VectorPath& path);
    virtual void FrameRoundRect(const FloatRect& rect, FloatPoint radii);
    virtual void FillRoundRect(const FloatRect& rect, FloatPoint radii);
    virtual void FrameOval(FloatPoint centre, float rx, float ry);
    virtual void FillOval(FloatPoint centre, float rx, float ry);
    virtual void FramePolygon(const std::vector<FloatPoint>& points);
    virtual void FillPolygon(const std::vector<FloatPoint>& points);
    // The source rectangle (none: the whole image or its tile) at the point; no blitter: a default one.
    virtual void DrawImage(FloatPoint at, graphics::GImage* image, graphics::GImage* mask,
                           const IntRect* sourceRect, ImageBlitter* blitter) = 0;
    virtual void CopyToImage(RefPtr<graphics::GImage>& out, const FloatRect& rect) = 0;
    virtual void Spare3A(int32_t, int32_t, int32_t) {}
    virtual void Spare3B(int32_t, int32_t, int32_t) {}
    virtual void DrawText(FloatPoint at, const char* text, int32_t length) = 0;
    // Width in the port's font; 0 when the port's font id names no font.
    virtual float MeasureText(const char* text, int32_t length);
    virtual void Spare3C(int32_t, int32_t, int32_t) {}
    virtual float TextValue();
    virtual void Spare0A() {}
    virtual void Flush() = 0;
    virtual void Clear(Color colour) = 0;
    virtual void SetClip(const RectRegion&) {}
    virtual int32_t Spare0B() { return 0; }

    // Coverage-weighted spans: the fill (or pen) colour with alpha ((alpha + 1) x coverage) >> 8.
    void FillSpan(int32_t x, int32_t y, int32_t count, int32_t coverage);
    void StrokeSpan(int32_t x, int32_t y, int32_t count, int32_t coverage);

    ImagePort* Port() const { return port_; }

private:
    ImagePort* port_;
};

// The blit parameters of a draw-image call: the point truncated toward zero and the source
// rectangle (the given one, else the whole image, else the tile of a tiled image).
bool PixelRendererBlitParameters(FloatPoint at, const graphics::GImage& image, const IntRect* sourceRect,
                                 int32_t& x, int32_t& y, int32_t& sx, int32_t& sy, int32_t& width,
                                 int32_t& height);

class ImagePort : public graphics::RefCounted, public graphics::AttributeSet {
public:
    ~ImagePort() override;

    // origin + second offset, truncated toward zero.
    void DrawingOffset(int32_t& x, int32_t& y) const;
    void SetOrigin(FloatPoint p);
    void SetClipOffset(IntPoint p) { clipOffset = p; }
    void SetClipRect(const IntRect& rect);
    // clip := (region moved by the clip offset) ∩ bounds; the renderer is told the given region.
    void SetClipRegion(const RectRegion& region);
    // Places the text by the text alignment (height taken as 11) and draws it; nothing without
    // text, rectangle or font.
    void DrawText(const FloatRect& rect, const char* text);

    PixelRenderer* Renderer() const { return renderer; }

    IntPoint secondOffset;
    IntPoint origin;
    IntPoint clipOffset;
    RectRegion clip;
    RectRegion bounds;
    PixelRenderer* renderer = nullptr;
    bool ownsRenderer = false;

private:
    friend RefPtr<ImagePort> ImagePortCreate(const RefPtr<graphics::GImage>& image);
    ImagePort();
};

// A port over the image, with its own ImagePixelRenderer, origin (0, 0) and clip the image's rectangle.
RefPtr<ImagePort> ImagePortCreate(const RefPtr<graphics::GImage>& image);

class ImagePixelRenderer : public PixelRenderer {
public:
    // A null image raises the engine's system error (the last error, else E_FAIL).
    ImagePixelRenderer(ImagePort* port, const RefPtr<graphics::GImage>& image);
    ~ImagePixelRenderer() override = default;

    // Coordinates are moved by the port's drawing offset first; outside the image nothing.
    void PutPixel(int32_t x, int32_t y, Color colour, const PixelTransfer& transfer) override;
    // Outside the image (0, 0, 0, 0); a grey pixel in all three colours with alpha 255.
    void GetPixel(Color& out, int32_t x, int32_t y) override;
    void DrawImage(FloatPoint at, graphics::GImage* image, graphics::GImage* mask, const IntRect* sourceRect,
                   ImageBlitter* blitter) override;
    // An empty rectangle copies the whole image; otherwise a new image of the rectangle's size
    // holds the pixels from the drawing offset on; null when outside or not made.
    void CopyToImage(RefPtr<graphics::GImage>& out, const FloatRect& rect) override;
    void Spare3A(int32_t, int32_t, int32_t) override {}
    // Draws through the engine font of the port's font id, top of the line at the point.
    void DrawText(FloatPoint at, const char* text, int32_t length) override;
    void Flush() override {}
    void Clear(Color colour) override;

    const RefPtr<graphics::GImage>& Image() const { return image_; }

private:
    RefPtr<graphics::GImage> image_;
};

// The font registered under the id (the engine's font list fills the registry on first ask), or null.
RefPtr<graphics::GFont> PortFontLookup(int32_t id);
// At a pixel size (0: the font's own).
float PortFontMeasureText(graphics::GFont* font, const char* text, int32_t length, float pixelSize = 0.0f);
// Forgets every font the registry holds.
void PortFontRegistryClear();

} // namespace mizar::widgets
