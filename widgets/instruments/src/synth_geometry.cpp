/*
 * Supplies the rounding, angle and image-cutting steps that the panel controls call. Conversions
 * to int32_t go through Saturate, and both functions that clear a sector only build a path and
 * leave the pixel work to ClearPath. Nothing is kept between calls, though SynthComposeAt moves
 * the image it is given.
 */
#include "synth_geometry.h"

#include "graphics/blit.h"
#include "graphics/geometry.h"
#include "graphics/vector_path.h"

#include <cmath>

namespace mizar::widgets::synth {

using graphics::GImage;
using graphics::RefPtr;

namespace {

// Casting a double outside the int32_t range is undefined, so both ends are caught first. The
// negated test also catches NaN, which fails the comparison with 0 as well and comes out as 0.
int32_t Saturate(double v) {
    if (!(v > -2147483648.0)) return v < 0 ? INT32_MIN : 0;
    if (v >= 2147483647.0) return INT32_MAX;
    return int32_t(v);
}

// Alpha-only copy of a clear colour: the pie's pixels keep their colour and lose their alpha.
bool ClearPath(const RefPtr<GImage>& image, graphics::VectorPath& path) {
    if (!image) return false;
    RefPtr<graphics::DrawPort> port = graphics::GfxPortOpenOffscreen(image);
    if (!port) return false;
    graphics::PixelTransfer cut;
    cut.mode = graphics::TransferMode::Copy;
    cut.channels = graphics::ChannelMask::Alpha;
    cut.alpha = 255;
    path.SetStrokeWidth(0.0f);
    path.SetPaintTransfer(cut);
    path.SetPaintColor(graphics::ColorRgba(0, 0, 255, 0));
    path.Draw(port.get());
    return true;
}

} // namespace

int32_t SynthTrunc(double v) {
    return Saturate(v);
}

// 2.5 gives 3 and -2.5 gives -2, where SynthRoundAway gives -3.
int32_t SynthRoundUp(double v) {
    return Saturate(std::floor(v + 0.5));
}

int32_t SynthRoundAway(double v) {
    return Saturate(std::round(v));
}

FloatPoint SynthOnArc(FloatPoint c, float r, float degrees) {
    const float a = degrees * kDegToRad;
    // Minus on y because y grows downward on screen: 90 degrees lies above the centre.
    return FloatPoint{c.x + r * std::cos(a), c.y - r * std::sin(a)};
}

float SynthAngleOf(FloatPoint from, FloatPoint to) {
    return graphics::AngleOfSegment(from.x, from.y, to.x, to.y);
}

float SynthSweep(float from, float to, bool direction) {
    return graphics::ArcSweepDeg(from, to, direction ? 1 : 0, false);
}

float SynthDistance(FloatPoint a, FloatPoint b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

float SynthWrap0To360(float a) {
    // An infinity would never leave the loops below.
    if (!std::isfinite(a)) return 0.0f;
    while (a < 0.0f)
        a += 360.0f;
    // Has to run second: a tiny negative such as -1e-9 plus 360 rounds to exactly 360, which must
    // become 0.
    while (a >= 360.0f)
        a -= 360.0f;
    return a;
}

bool SynthClearWedge(const RefPtr<GImage>& image, FloatPoint centre, float radius, float from, float to,
                     int32_t steps, bool direction) {
    graphics::VectorPath path;
    graphics::PathSetSector(path, centre, radius, from, to, steps, direction ? 1 : 0);
    return ClearPath(image, path);
}

bool SynthClearRingSector(const RefPtr<GImage>& image, FloatPoint centre, float inner, float outer,
                          float from, float to, int32_t steps, bool direction) {
    graphics::VectorPath path;
    graphics::PathSetRingSector(path, centre, inner, outer, from, to, steps, direction ? 1 : 0);
    return ClearPath(image, path);
}

void SynthComposeAt(GImage& image, const RefPtr<GImage>& target, FloatPoint at) {
    if (!target) return;
    // The image keeps this position afterwards, so a caller that reuses it has to reset it.
    image.SetPosition(at);
    graphics::GImageDrawImage(image, target);
}

} // namespace mizar::widgets::synth
