/*
 * Provides two graphic objects: a curve made of straight segments, and a strip of pre-rendered
 * frames of which one is shown at a time. The curve keeps its points and local bounds together and
 * fills or strokes them on demand. The strip renders its frames once, in FrameStripLoad, and keeps
 * what the image cache needs to find them. Drawing, bounds and hit testing then fetch the selected
 * frame through LoadSelected and do nothing when there is none.
 */
#include "widgets/controls/frame_strips.h"

#include "graphics/blit.h"
#include "graphics/draw_port.h"
#include "graphics/image_layer.h"
#include "graphics/rasterizer.h"
#include "graphics/stream.h"

#include <cmath>
#include <exception>

namespace mizar::widgets {

using graphics::FloatRect;
using graphics::GImage;
using graphics::ImageLayer;
using graphics::RefPtr;

namespace {

// The four tests are independent, without else, so the first point added to empty bounds can set
// opposite edges at once.
void Widen(FloatRect& b, FloatPoint p) {
    if (p.x < b.left) b.left = p.x;
    if (p.x > b.right) b.right = p.x;
    if (p.y < b.top) b.top = p.y;
    if (p.y > b.bottom) b.bottom = p.y;
}

// Truncation toward zero; magnitudes of 2^31 and more (infinities and NaN by their sign bit) saturate.
int32_t SaturatingTrunc(float v) {
    if (!(std::fabs(v) < 2147483648.0f)) return std::signbit(v) ? -1073741824 : 1073741823;
    return int32_t(v);
}

} // namespace

// ---- CurveShape ----

CurveShape::CurveShape() {
    localBounds = graphics::kEmptyBounds;
}

// Widens localBounds only. UpdateBounds is left to CurveClosePoints, so a long list does not
// trigger it for each point.
void CurveShape::CurveAddPoint(FloatPoint p) {
    points.push_back(p);
    Widen(localBounds, p);
}

void CurveShape::CurveClearPoints() {
    points.clear();
    UpdateBounds();
}

// Appends the first point unless the last already equals it exactly. The triangle (0,0), (4,0),
// (4,3) gains a fourth point (0,0); a second call adds nothing.
void CurveShape::CurveClosePoints() {
    if (points.size() >= 2) {
        const FloatPoint first = points.front(), last = points.back();
        if (last.x != first.x || last.y != first.y) points.push_back(first);
    }
    UpdateBounds();
}

// The list must not be the shape's own point vector, which is emptied before the list is read.
void CurveShape::CurveSetPoints(const std::vector<FloatPoint>& list) {
    CurveClearPoints();
    for (const FloatPoint& p : list)
        CurveAddPoint(p);
    CurveClosePoints();
}

// Returns the number of segments, one less than the points, and works as a plain count when the
// callback is null. The two points passed are locals, valid only during the call.
int32_t CurveShape::CurveForEachSegment(void* context, intptr_t, CurveSegmentCallback callback) {
    const size_t n = points.size();
    if (n < 2) return 0;
    for (size_t i = 1; i < n; ++i) {
        const FloatPoint from = points[i - 1], to = points[i];
        if (callback) callback(context, kStraightSegment, &from, &to);
    }
    return int32_t(n - 1);
}

void CurveShape::ComputeLocalBounds() {
    localBounds = graphics::kEmptyBounds;
    for (const FloatPoint& p : points)
        Widen(localBounds, p);
}

void CurveShape::DoSetPosition(FloatPoint p) {
    const FloatPoint o = Origin();
    // Every point moves by the distance from the current origin: from (2, 3) to (10, 5) is a shift
    // of (8, 2).
    const float dx = p.x - o.x, dy = p.y - o.y;
    for (FloatPoint& q : points)
        q = FloatPoint{q.x + dx, q.y + dy};
}

void CurveShape::DrawContent(graphics::DrawPort* port) {
    if (points.size() < 2 || !port) return;
    if (paintEnabled != 0) {
        graphics::PolygonRasterizer r;
        // Points at a local object, so it has to be cleared before the block ends.
        rasterizer = &r;
        if (r.Begin(this)) {
            for (size_t i = 1; i < points.size(); ++i)
                r.AddEdge(points[i - 1], points[i]);
            r.FillWithPaint(this);
        }
        rasterizer = nullptr;
    }
    // Stroked after the fill, so the line lies on top of it.
    if (strokeWidth != 0.0f)
        for (size_t i = 1; i < points.size(); ++i)
            port->StrokeLine(points[i - 1], points[i], true);
}

// ---- FrameStrip ----

FrameStrip::FrameStrip(int32_t count) : frameCount(count) {}

FrameStrip::FrameStrip(const FrameStrip& other)
    : GraphicObject(other), frames(other.frames), frameCount(other.frameCount), currentFrame(other.currentFrame),
      position(other.position) {}

// Written out by hand like the copy constructor: a new member must be added to both or copies will
// lack it.
FrameStrip& FrameStrip::operator=(const FrameStrip& other) {
    if (this == &other) return *this;
    SetAttributes(other);
    flags = other.flags;
    localBounds = other.localBounds;
    deviceBounds = other.deviceBounds;
    transform = other.transform;
    inverse = other.inverse;
    frames = other.frames;
    frameCount = other.frameCount;
    currentFrame = other.currentFrame;
    position = other.position;
    return *this;
}

bool FrameStrip::FrameStripLoad(const void* data, uint32_t size, FrameProgressCallback progress) {
    // Emptied first, so a failed load leaves no frame of the previous strip selected.
    frames.clear();
    currentFrame = -1;
    if (!data || size == 0) return false;
    graphics::MemoryStream stream(data, size, graphics::ByteOrder::Little);
    bool made = false;
    try {
        stream.Open();
        made = graphics::ImageCacheRenderStrip(stream, frameCount, frames, progress);
    } catch (const std::exception&) {
        // A damaged description renders nothing.
        frames.clear();
        made = false;
    }
    if (!frames.empty()) currentFrame = 0;
    // Success needs both a true result from the renderer and at least one frame.
    return made && !frames.empty();
}

// Spreads 0 to 1 over the frames, rounding to the nearest: with 5 frames, 0.5 selects frame 2 and
// 0.9 frame 4. NaN and values out of range keep the selection.
void FrameStrip::FrameStripSelectFraction(float f) {
    if (!(f >= 0.0f && f <= 1.0f)) return;
    const int32_t n = int32_t(frames.size());
    currentFrame = n == 0 ? -1 : int32_t(std::floor(float(n - 1) * f + 0.5f));
}

bool FrameStrip::LoadSelected(ImageLayer& out) const {
    if (currentFrame < 0 || currentFrame >= int32_t(frames.size())) return false;
    return graphics::ImageCacheGet(frames[size_t(currentFrame)], out);
}

namespace {

// Each item's image at the position plus its place within the frame, with the item's transfer;
// the shared cached images get their own position and transfer back.
template <typename Compose> void ForEachPlaced(ImageLayer& layer, FloatPoint position, Compose compose) {
    const FloatRect b = layer.Bounds();
    for (graphics::ImageLayerItem& item : layer.items) {
        if (!item.image) continue;
        GImage& image = *item.image;
        const graphics::PixelTransfer keep = image.paintTransfer;
        const FloatPoint was = image.Origin();
        image.paintTransfer = item.transfer;
        // Item rectangles are placed relative to the layer's bounds: position 10, item left 5 and
        // bounds left 3 give x = 12.
        image.SetPosition(FloatPoint{position.x + float(item.rect.left) - b.left,
                                     position.y + float(item.rect.top) - b.top});
        compose(image);
        image.paintTransfer = keep;
        image.SetPosition(was);
    }
}

} // namespace

void FrameStrip::DrawContent(graphics::DrawPort* port) {
    if (!port) return;
    ImageLayer layer;
    if (!LoadSelected(layer)) return;
    ForEachPlaced(layer, position, [port](GImage& image) { port->DrawImage(&image); });
}

void FrameStrip::FrameStripRenderInto(const RefPtr<GImage>& target) {
    if (!target) return;
    ImageLayer layer;
    if (!LoadSelected(layer)) return;
    ForEachPlaced(layer, position, [&target](GImage& image) { graphics::GImageDrawImage(image, target); });
}

// With no frame to load, the previous bounds stay.
void FrameStrip::ComputeLocalBounds() {
    ImageLayer layer;
    if (!LoadSelected(layer)) return;
    localBounds = layer.Bounds();
}

// Tests the last item, the one drawn on top, against a point given relative to the image and not
// to position.
bool FrameStrip::FrameStripHitTest(FloatPoint point) {
    ImageLayer layer;
    if (!LoadSelected(layer) || layer.items.empty()) return false;
    const GImage* image = layer.items.back().image.get();
    if (!image) return false;
    int32_t x = SaturatingTrunc(point.x), y = SaturatingTrunc(point.y);
    if (image->drawMode == graphics::ImageDrawMode::Tiled) {
        if (x > image->tileWidth || y > image->tileHeight) return false;
        // Tiles are set apart by one pixel, with one before the first: at tileWidth 20 and
        // tileColumn 2, x 5 becomes 5 + 42 + 1 = 48.
        x += (image->tileWidth + 1) * image->tileColumn + 1;
        y += (image->tileHeight + 1) * image->tileRow + 1;
    }
    if (x < 0 || x >= image->width || y < 0 || y >= image->height) return false;
    const uint8_t* p = graphics::GImagePixelAddress(*image, x, y);
    if (!p) return false;
    uint8_t alpha;
    if (image->bytesPerPixel == 4)
        alpha = p[3];
    else if (image->bytesPerPixel == 1)
        alpha = p[0];
    else
        return false;
    // A pixel counts from about three quarters opacity, so soft edges and faint shadows do not
    // catch the point.
    return alpha >= 192;
}

} // namespace mizar::widgets
