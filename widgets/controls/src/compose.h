#pragma once
// Small drawing steps the generic controls share: composing a state into a clipped working image,
// and limiting an image port's clip to a local rectangle within the clip it was given.
#include "graphics/image.h"
#include "widgets/core/appearance.h"
#include "widgets/core/draw_state_guard.h"
#include "widgets/core/image_port.h"

namespace mizar::widgets::compose {

// Corners truncated toward zero, taken as they are (an inverted rectangle is empty).
graphics::IntRect Truncated(float left, float top, float right, float bottom);
// Mode 2 (over), alpha 255: how every piece of a control is composed.
void SetTransferOver(Appearance& look, int32_t state);
void ResetClip(graphics::GImage& work);
// The state composed at `at` into the work image, limited to the rectangle; the clip is reset after.
void DrawClipped(Appearance& look, graphics::GImage& work, int32_t state, const graphics::IntRect& clip,
                 graphics::FloatPoint at);
// port clip := base clip ∩ the local rectangle moved to the port's clip offset.
void RegionClip(ImagePort& port, const DrawState& base, const graphics::IntRect& local);

} // namespace mizar::widgets::compose
