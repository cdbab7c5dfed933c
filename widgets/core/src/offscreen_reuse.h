#pragma once
// Offscreen ports kept for the next drawing on the same image, given back the state of a new one:
// a control's redraws while it is dragged open one on every step.
#include "graphics/ports.h"

namespace mizar::widgets::detail {

// A port on `image` as a new one stands (default attributes, the whole image as bounds and clip, no
// offset): the one in `kept` while no one else holds it and it is on that image, else a new one,
// kept from then on. Null when none can be made.
graphics::RefPtr<graphics::DrawPort> FreshOffscreenPort(graphics::RefPtr<graphics::OffscreenPort>& kept,
                                                        const graphics::RefPtr<graphics::GImage>& image);

} // namespace mizar::widgets::detail
