#pragma once
// Small geometry and drawing steps the synth and sampler panel controls share: degrees on a
// y-down screen, directed sweeps between angles, rounding, and cutting a transparent wedge into an
// image through the engine's path filler.
#include "graphics/draw_port.h"
#include "graphics/image.h"
#include "graphics/values.h"

#include <cstdint>

namespace mizar::widgets::synth {

using graphics::FloatPoint;

constexpr float kDegToRad = 0.017453292f;
constexpr float kEpsilon = 1.1920929e-7f;

// Truncation toward zero, saturating past the int range.
int32_t SynthTrunc(double v);
// floor(v + 0.5), saturating.
int32_t SynthRoundUp(double v);
// Half away from zero, saturating.
int32_t SynthRoundAway(double v);
// The point at `degrees` on the circle (counter-clockwise, y down).
FloatPoint SynthOnArc(FloatPoint centre, float radius, float degrees);
// 0 <= a < 360 of the direction from `from` to `to`.
float SynthAngleOf(FloatPoint from, FloatPoint to);
// The directed distance from one angle to another: direction true counter-clockwise; equal
// angles give 0.
float SynthSweep(float from, float to, bool direction);
float SynthDistance(FloatPoint a, FloatPoint b);
// Brought into 0 <= a < 360.
float SynthWrap0To360(float a);

// Makes the pie from `from` to `to` (direction true counter-clockwise) of the given radius around
// the centre transparent in the image: its alpha is written 0, its colour kept. False (and the
// image untouched) when no drawing port opens on it.
bool SynthClearWedge(const graphics::RefPtr<graphics::GImage>& image, FloatPoint centre, float radius,
                     float from, float to, int32_t steps, bool direction);
// The same for the ring sector between two radii.
bool SynthClearRingSector(const graphics::RefPtr<graphics::GImage>& image, FloatPoint centre, float inner,
                          float outer, float from, float to, int32_t steps, bool direction);

// The image composed into the target at a point.
void SynthComposeAt(graphics::GImage& image, const graphics::RefPtr<graphics::GImage>& target, FloatPoint at);

} // namespace mizar::widgets::synth
