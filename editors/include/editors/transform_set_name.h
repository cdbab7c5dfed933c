#pragma once
// The transform window's value drawing of a parameter set's name. GUI thread.
#include <cstdint>

namespace mizar::editors {

constexpr int32_t kPopupMarkRoom = 12;

// Draws the name of set or preset `n` at (x, y) in text size 3, cut to `width`; a cell at least
// 12 pixels wider than the text also gets the popup mark. Answers whether the mark was drawn.
bool DrawTransformSetName(int32_t x, int32_t y, int32_t width, int32_t height, int32_t n);

} // namespace mizar::editors
