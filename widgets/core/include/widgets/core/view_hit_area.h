#pragma once
// A view's hit area: the rectangle (relative to its parent, as the view's frame is given) that
// presses find it in besides its frame, for controls whose label or ring lies outside the frame.
// The frame still hits, so a hit area only ever widens what a press finds.
#include "widgets/core/view.h"

namespace mizar::widgets {

void PanelViewSetHitArea(View& view, const FloatRect& area);

} // namespace mizar::widgets
