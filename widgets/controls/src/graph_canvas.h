#pragma once
// What the graph views share: the working canvas every draw composes into, the pixel copy that
// restores a background into it, and the gradient background shared by name between graphs.
#include "graphics/draw_port.h"
#include "graphics/image.h"
#include "widgets/core/appearance.h"
#include "widgets/core/view.h"

namespace mizar::widgets::graphcanvas {

// A 32-bit image of the truncated size; null when empty or when memory runs out.
graphics::RefPtr<graphics::GImage> Make(float width, float height);
// An offscreen port on the canvas; null when it cannot be opened.
graphics::RefPtr<graphics::DrawPort> Open(const graphics::RefPtr<graphics::GImage>& canvas);
// The pixels of the source into the canvas (names and attributes stay the canvas's own).
void CopyPixels(graphics::GImage& canvas, const graphics::GImage& source);
// State 1 := the gradient named after state 0's image, made at the size once and shared through
// the image registry by every graph with the same foreground. Nothing without a state-0 image.
void BuildGradientBackground(Appearance& look, float width, float height);
// The state's image at (0, 0) composed into the canvas with the state's transfer.
void DrawForeground(Appearance& look, int32_t state, graphics::GImage& canvas);
// The canvas at (0, 0) into the port.
void Output(graphics::DrawPort* port, graphics::GImage& canvas);
// Truncation toward zero with the saturating rule for huge values.
int32_t Trunc(float v);
graphics::IntRect Truncated(const graphics::FloatRect& r);

} // namespace mizar::widgets::graphcanvas
