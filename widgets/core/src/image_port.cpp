#include "widgets/core/image_port.h"

#include "graphics/blit.h"
#include "graphics/exceptions.h"
#include "graphics/gradient.h"
#include "graphics/ports.h"
#include "graphics/rasterizer.h"

#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>

namespace mizar::widgets {

using graphics::FastTruncate;
using graphics::GImage;
using graphics::ImageFormat;
using graphics::VectorPath;

namespace {

uint32_t AddEdge(void* context, uint32_t, const FloatPoint& a, const FloatPoint& b) {
    static_cast<graphics::PolygonRasterizer*>(context)->AddEdge(a, b);
    return 0;
}

void FillSpanCallback(void* context, int32_t x, int32_t y, int32_t count, int32_t coverage) {
    static_cast<PixelRenderer*>(context)->FillSpan(x, y, count, coverage);
}

void StrokeSpanCallback(void* context, int32_t x, int32_t y, int32_t count, int32_t coverage) {
    static_cast<PixelRenderer*>(context)->StrokeSpan(x, y, count, coverage);
}

void Rasterize(const VectorPath& path, bool transformed, graphics::SpanCallback callback, void* context) {
    graphics::PolygonRasterizer r;
    if (!r.Reset()) return;
    graphics::PathEdgeFlattener edges;
    edges.context = &r;
    edges.callback = AddEdge;
    if (graphics::PathWalk(path, &edges, transformed) == 0) return;
    r.RenderSpans(callback, context);
}

Color Covered(Color c, int32_t coverage) {
    c.alpha = uint8_t(((uint32_t(c.alpha) + 1) * uint32_t(coverage)) >> 8);
    return c;
}

std::map<int32_t, RefPtr<graphics::GFont>>*& Registry() {
    static std::map<int32_t, RefPtr<graphics::GFont>>* registry = nullptr;
    return registry;
}

// The registry goes with the program, releasing its fonts.
struct RegistryOwner {
    ~RegistryOwner() {
        delete Registry();
        Registry() = nullptr;
    }
};

} // namespace

// ---- the renderer base ----

PixelRenderer::PixelRenderer(ImagePort* port) : port_(port) {
    if (!port) graphics::GfxThrowAllocationError();
}

void PixelRenderer::DrawLine(float fx1, float fy1, float fx2, float fy2) {
    const int32_t x1 = FastTruncate(fx1), y1 = FastTruncate(fy1);
    const int32_t x2 = FastTruncate(fx2), y2 = FastTruncate(fy2);
    const int64_t dx = int64_t(x2) - x1, dy = int64_t(y2) - y1;
    const int32_t sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    const int64_t ax = 2 * (dx < 0 ? -dx : dx), ay = 2 * (dy < 0 ? -dy : dy);
    RefPtr<graphics::Gradient> gradient = port_->StrokeGradient();
    const PixelTransfer transfer = port_->strokeTransfer;
    auto put = [&](int32_t x, int32_t y) {
        Color c = port_->strokeColor;
        if (gradient) graphics::GradientColorAt(*gradient, c, x, y);
        PutPixel(x, y, c, transfer);
    };
    int32_t x = x1, y = y1;
    if (ax <= ay) {
        int64_t d = ax - ay / 2;
        put(x, y);
        while (y != y2) {
            if (d >= 0) {
                x += sx;
                d -= ay;
            }
            y += sy;
            d += ax;
            put(x, y);
        }
    } else {
        int64_t d = ay - ax / 2;
        put(x, y);
        while (x != x2) {
            if (d >= 0) {
                y += sy;
                d -= ax;
            }
            x += sx;
            d += ay;
            put(x, y);
        }
    }
}

void PixelRenderer::FrameRect(const FloatRect& rect) {
    FrameRoundRect(rect, FloatPoint{0, 0});
}

void PixelRenderer::FillRect(const FloatRect& rect) {
    FillRoundRect(rect, FloatPoint{0, 0});
}

void PixelRenderer::StrokePath(const VectorPath& path) {
    auto stroker = std::make_unique<graphics::PathStroker>();
    stroker->paint.SetStroke(*port_);
    graphics::PathStrokerReset(*stroker, path);
    if (stroker->outline.count == 0) return;
    Rasterize(stroker->outline, false, StrokeSpanCallback, this);
}

void PixelRenderer::FillPath(const VectorPath& path) {
    Rasterize(path, true, FillSpanCallback, this);
}

void PixelRenderer::FrameRoundRect(const FloatRect& rect, FloatPoint radii) {
    VectorPath path;
    graphics::PathSetRoundRect(path, rect, radii.x, radii.y);
    StrokePath(path);
}

void PixelRenderer::FillRoundRect(const FloatRect& rect, FloatPoint radii) {
    VectorPath path;
    graphics::PathSetRoundRect(path, rect, radii.x, radii.y);
    FillPath(path);
}

void PixelRenderer::FrameOval(FloatPoint centre, float rx, float ry) {
    VectorPath path;
    graphics::PathSetOvalAt(path, centre, rx, ry);
    StrokePath(path);
}

void PixelRenderer::FillOval(FloatPoint centre, float rx, float ry) {
    VectorPath path;
    graphics::PathSetOvalAt(path, centre, rx, ry);
    FillPath(path);
}

void PixelRenderer::FramePolygon(const std::vector<FloatPoint>& points) {
    VectorPath path;
    graphics::PathSetPolygon(path, points);
    StrokePath(path);
}

void PixelRenderer::FillPolygon(const std::vector<FloatPoint>& points) {
    VectorPath path;
    graphics::PathSetPolygon(path, points);
    FillPath(path);
}

float PixelRenderer::MeasureText(const char* text, int32_t length) {
    RefPtr<graphics::GFont> font = PortFontLookup(int32_t(port_->textFont));
    return font ? PortFontMeasureText(font.get(), text, length, port_->textSize) : 0.0f;
}

float PixelRenderer::TextValue() {
    return port_->textSize;
}

void PixelRenderer::FillSpan(int32_t x, int32_t y, int32_t count, int32_t coverage) {
    const Color c = Covered(port_->paintColor, coverage);
    const PixelTransfer transfer = port_->paintTransfer;
    for (int32_t i = 0; i < count; ++i)
        PutPixel(x + i, y, c, transfer);
}

void PixelRenderer::StrokeSpan(int32_t x, int32_t y, int32_t count, int32_t coverage) {
    const Color c = Covered(port_->strokeColor, coverage);
    const PixelTransfer transfer = port_->strokeTransfer;
    for (int32_t i = 0; i < count; ++i)
        PutPixel(x + i, y, c, transfer);
}

bool PixelRendererBlitParameters(FloatPoint at, const GImage& image, const IntRect* sourceRect, int32_t& x,
                                 int32_t& y, int32_t& sx, int32_t& sy, int32_t& width, int32_t& height) {
    x = FastTruncate(at.x);
    y = FastTruncate(at.y);
    if (sourceRect) {
        sx = sourceRect->left;
        sy = sourceRect->top;
        width = sourceRect->width();
        height = sourceRect->height();
    } else {
        sx = sy = 0;
        const bool tiled = image.drawMode == graphics::ImageDrawMode::Tiled;
        width = tiled ? image.tileWidth : image.width;
        height = tiled ? image.tileHeight : image.height;
    }
    return true;
}

// ---- the port ----

ImagePort::ImagePort() {
    SetStroke(graphics::DefaultStroke());
    SetPaint(graphics::DefaultPaint());
    SetText(graphics::DefaultText());
}

ImagePort::~ImagePort() {
    if (ownsRenderer) delete renderer;
}

RefPtr<ImagePort> ImagePortCreate(const RefPtr<GImage>& image) {
    ImagePort* port = new (std::nothrow) ImagePort;
    if (!port) graphics::GfxThrowAllocationError();
    RefPtr<ImagePort> held(port);
    held->renderer = new ImagePixelRenderer(port, image);
    held->ownsRenderer = true;
    held->SetOrigin(FloatPoint{0, 0});
    held->bounds = RectRegion(IntRect{0, 0, image->width, image->height});
    held->SetClipRegion(held->bounds);
    return held;
}

void ImagePort::DrawingOffset(int32_t& x, int32_t& y) const {
    x = FastTruncate(float(int64_t(origin.x) + secondOffset.x));
    y = FastTruncate(float(int64_t(origin.y) + secondOffset.y));
}

void ImagePort::SetOrigin(FloatPoint p) {
    origin = IntPoint{FastTruncate(p.x), FastTruncate(p.y)};
}

void ImagePort::SetClipRect(const IntRect& rect) {
    SetClipRegion(RectRegion(rect));
}

void ImagePort::SetClipRegion(const RectRegion& region) {
    RectRegion moved(region);
    moved.Offset(clipOffset);
    moved.IntersectWith(bounds);
    clip = moved;
    if (renderer) renderer->SetClip(region);
}

void ImagePort::DrawText(const FloatRect& r, const char* text) {
    if (!text || !*text || r.empty() || !renderer) return;
    RefPtr<graphics::GFont> font = PortFontLookup(int32_t(textFont));
    if (!font) return;
    const int32_t length = int32_t(std::strlen(text));
    const float w = PortFontMeasureText(font.get(), text, length, textSize);
    constexpr float h = 11.0f;
    float x = r.left, y = r.top;
    switch (textAlignment) {
    case 1:
        x = r.left + (r.right - r.left - w) / 2;
        break;
    case 2:
        x = r.right - w;
        break;
    case 3:
        x = r.right - w;
        y = r.top + (r.bottom - r.top - h) / 2;
        break;
    case 4:
        x = (r.left + r.right) / 2 - w / 2;
        y = (r.top + r.bottom) / 2 - h / 2;
        break;
    case 5:
        y = r.top + (r.bottom - r.top - h) / 2;
        break;
    case 6:
        y = r.bottom - h;
        break;
    case 7:
        x = r.left + (r.right - r.left - w) / 2;
        y = r.bottom - h;
        break;
    case 8:
        x = r.right - w;
        y = r.bottom - h;
        break;
    default:
        break;
    }
    renderer->DrawText(FloatPoint{x, y}, text, length);
}

// ---- the image renderer ----

ImagePixelRenderer::ImagePixelRenderer(ImagePort* port, const RefPtr<GImage>& image)
    : PixelRenderer(port), image_(image) {
    if (!image_) graphics::GfxThrowLastError();
}

namespace {

// Views drawing straight into a shared port must stay inside the area the port gives them.
bool ClipHolds(const RectRegion& clip, int32_t x, int32_t y) {
    const IntRect& e = clip.Extents();
    if (clip.Empty() || x < e.left || x >= e.right || y < e.top || y >= e.bottom) return false;
    if (clip.Count() == 1) return true;
    const IntRect* r = clip.Rects();
    for (uint32_t i = 0; i < clip.Count(); ++i)
        if (x >= r[i].left && x < r[i].right && y >= r[i].top && y < r[i].bottom) return true;
    return false;
}

} // namespace

void ImagePixelRenderer::PutPixel(int32_t x, int32_t y, Color colour, const PixelTransfer& transfer) {
    int32_t dx, dy;
    Port()->DrawingOffset(dx, dy);
    const int64_t px = int64_t(x) + dx, py = int64_t(y) + dy;
    GImage& im = *image_;
    if (px < 0 || py < 0 || px >= im.width || py >= im.height) return;
    if (!ClipHolds(Port()->clip, int32_t(px), int32_t(py))) return;
    uint8_t* p = graphics::GImagePixelAddress(im, int32_t(px), int32_t(py));
    if (!p) return;
    if (im.format == ImageFormat::Bgra32) {
        auto* c = reinterpret_cast<Color*>(p);
        graphics::PixelTransferPixel(transfer, c, c, &colour, int32_t(px), int32_t(py));
    } else if (im.format == ImageFormat::Grey8) {
        graphics::PixelTransferToGrey(transfer, p, p, &colour, int32_t(px), int32_t(py));
    }
}

void ImagePixelRenderer::GetPixel(Color& out, int32_t x, int32_t y) {
    int32_t dx, dy;
    Port()->DrawingOffset(dx, dy);
    out = Color{0, 0, 0, 0};
    const int64_t px = int64_t(x) + dx, py = int64_t(y) + dy;
    const GImage& im = *image_;
    if (px < 0 || py < 0 || px >= im.width || py >= im.height) return;
    const uint8_t* p = graphics::GImagePixelAddress(im, int32_t(px), int32_t(py));
    if (!p) return;
    if (im.format == ImageFormat::Bgra32)
        out = *reinterpret_cast<const Color*>(p);
    else if (im.format == ImageFormat::Grey8)
        out = Color{p[0], p[0], p[0], 255};
}

void ImagePixelRenderer::DrawImage(FloatPoint at, GImage* image, GImage* mask, const IntRect* sourceRect,
                                   ImageBlitter* blitter) {
    if (!image) return;
    int32_t x, y, sx, sy, w, h;
    PixelRendererBlitParameters(at, *image, sourceRect, x, y, sx, sy, w, h);
    int32_t dx, dy;
    Port()->DrawingOffset(dx, dy);
    DefaultImageBlitter fallback;
    ImageBlitter& b = blitter ? *blitter : fallback;
    b.BitmapBlitClipped(image_.get(), image, mask, &Port()->clip, int32_t(int64_t(x) + dx),
                        int32_t(int64_t(y) + dy), sx, sy, w, h);
}

void ImagePixelRenderer::CopyToImage(RefPtr<GImage>& out, const FloatRect& rect) {
    GImage& im = *image_;
    if (rect.empty()) {
        out = graphics::GImageCreateSized(im.width, im.height, im.format);
        if (out) graphics::GImageAssign(*out, &im);
        return;
    }
    int32_t dx, dy;
    Port()->DrawingOffset(dx, dy);
    const int64_t l = int64_t(FastTruncate(rect.left)) + dx, t = int64_t(FastTruncate(rect.top)) + dy;
    const int64_t r = int64_t(FastTruncate(rect.right)) + dx, b = int64_t(FastTruncate(rect.bottom)) + dy;
    if (!(r > 0 && l < im.width && b > 0 && t < im.height) || r <= l || b <= t) {
        out = nullptr;
        return;
    }
    if (r - l > graphics::kMaxImageSide || b - t > graphics::kMaxImageSide) {
        out = nullptr;
        return;
    }
    RefPtr<GImage> copy;
    try {
        copy = graphics::GImageCreateSized(int32_t(r - l), int32_t(b - t), im.format);
    } catch (const std::exception&) {
        copy = nullptr;
    }
    if (!copy) {
        out = nullptr;
        return;
    }
    const FloatPoint before = im.Origin();
    im.SetPosition(FloatPoint{float(-dx), float(-dy)});
    graphics::GImageDrawImage(im, copy);
    im.SetPosition(before);
    out = copy;
}

void ImagePixelRenderer::DrawText(FloatPoint at, const char* text, int32_t length) {
    if (!text || length <= 0) return;
    ImagePort& port = *Port();
    RefPtr<graphics::GFont> font = PortFontLookup(int32_t(port.textFont));
    if (!font) return;
    if (port.clip.Empty()) return;
    RefPtr<graphics::DrawPort> target = graphics::GfxPortOpenOffscreen(image_);
    if (!target) return;
    const IntRect& e = port.clip.Extents();
    target->SetClipRect(FloatRect{float(e.left), float(e.top), float(e.right), float(e.bottom)});
    int32_t dx, dy;
    port.DrawingOffset(dx, dy);
    target->SetPortOrigin(FloatPoint{float(dx), float(dy)});
    const std::string s(text, size_t(length));
    // The font is shared: it takes the port's colour and size for this text and gets its own back.
    const Color colour = font->textColor;
    const Color paint = font->paintColor;
    const uint32_t paintEnabled = font->paintEnabled;
    const float size = font->textSize;
    font->SetTextColor(port.textColor);
    if (port.textSize > 0.0f) font->SetTextSize(port.textSize);
    font->DrawText(target.get(), at, s.c_str());
    font->textColor = colour;
    font->paintColor = paint;
    font->paintEnabled = paintEnabled;
    font->textSize = size;
}

void ImagePixelRenderer::Clear(Color colour) {
    graphics::GImageFill(*image_, colour, graphics::ChannelMask::All);
}

// ---- fonts ----

RefPtr<graphics::GFont> PortFontLookup(int32_t id) {
    static RegistryOwner owner;
    if (!Registry()) Registry() = new std::map<int32_t, RefPtr<graphics::GFont>>;
    auto& fonts = *Registry();
    auto it = fonts.find(id);
    if (it != fonts.end()) return it->second;
    RefPtr<graphics::GFont> font;
    graphics::FontById(font, id);
    if (font) fonts[id] = font;
    return font;
}

float PortFontMeasureText(graphics::GFont* font, const char* text, int32_t length, float pixelSize) {
    if (!font || !text || length <= 0) return 0.0f;
    const std::string s(text, size_t(length));
    FloatPoint size;
    return font->MeasureText(s.c_str(), size, pixelSize) ? size.x : 0.0f;
}

void PortFontRegistryClear() {
    if (Registry()) Registry()->clear();
}

} // namespace mizar::widgets
