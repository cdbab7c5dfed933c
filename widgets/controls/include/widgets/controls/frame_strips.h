#pragma once
// Two drawing elements that panels hold inside their controls and graphs (not views): CurveShape,
// a list of points drawn as a filled polygon and a polyline, and FrameStrip, one frame chosen by a
// fraction out of a strip of frames that the engine renders from a lighting description and keeps
// in its image cache. A strip holds only the frames' keys, so copies of it share the frames.
#include "graphics/graphic_object.h"
#include "graphics/image.h"
#include "graphics/image_cache.h"

#include <cstdint>
#include <vector>

namespace mizar::widgets {

using graphics::FloatPoint;

// kind 256: a straight segment.
using CurveSegmentCallback = void (*)(void* context, int32_t kind, const FloatPoint* from, const FloatPoint* to);

class CurveShape : public graphics::GraphicObject {
public:
    static constexpr int32_t kStraightSegment = 256;

    CurveShape();

    // Every point moves so that the top-left of the bounds lands on p.
    void DoSetPosition(FloatPoint p) override;
    // Fill (when the fill is on) over edges p0..pn-1 without a closing edge, then the outline
    // (when the pen has a width).
    void DrawContent(graphics::DrawPort* port) override;
    void ComputeLocalBounds() override;
    // Calls back once per segment in order and answers their number; 0 below two points.
    virtual int32_t CurveForEachSegment(void* context, intptr_t unused, CurveSegmentCallback callback);

    // Widens the local bounds only; a batch ends with CurveClosePoints.
    void CurveAddPoint(FloatPoint p);
    void CurveClearPoints();
    // Appends the first point when two or more do not end where they began; then the bounds.
    void CurveClosePoints();
    void CurveSetPoints(const std::vector<FloatPoint>& list);
    int32_t CurvePointCount() const { return int32_t(points.size()); }

    std::vector<FloatPoint> points;
};

using FrameProgressCallback = graphics::CacheProgressCallback;

class FrameStrip : public graphics::GraphicObject {
public:
    FrameStrip() : FrameStrip(1) {}
    explicit FrameStrip(int32_t frameCount);
    FrameStrip(const FrameStrip& other);
    // The object part, the keys (naming the same cached frames), count, selection and position.
    FrameStrip& operator=(const FrameStrip& other);

    void DoSetPosition(FloatPoint p) override { position = p; }
    void DrawContent(graphics::DrawPort* port) override;
    // The selected frame's bounds as cached; unchanged when nothing loads.
    void ComputeLocalBounds() override;

    // Renders (or finds) frameCount frames of the description and selects frame 0. False, with no
    // frames, for a description the engine cannot read.
    bool FrameStripLoad(const void* data, uint32_t size, FrameProgressCallback progress);
    // Fractions outside 0..1 change nothing.
    void FrameStripSelectFraction(float fraction);
    // Composes the selected frame into the image at the position.
    void FrameStripRenderInto(const graphics::RefPtr<graphics::GImage>& target);
    // Whether the selected frame is opaque (alpha 192 or more) at a point of its own pixels.
    bool FrameStripHitTest(FloatPoint point);

    std::vector<graphics::CacheKey> frames;
    int32_t frameCount = 1;
    int32_t currentFrame = -1;
    FloatPoint position;

private:
    // The selected frame's layer from the cache; false when none is selected or it cannot load.
    bool LoadSelected(graphics::ImageLayer& out) const;
};

} // namespace mizar::widgets
