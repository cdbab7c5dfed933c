#pragma once
// Visit marks seen from the windows: a folder-content window whose sequence a walk left marked.
// GUI thread only.
#include <cstdint>

namespace mizar::view {

// For a window showing a folder's content: 1 when bit 1 of its sequence's visit flags is clear;
// 0 for every other window.
int IsWindowSequenceUnmarked(const uint8_t* content);

} // namespace mizar::view
