#pragma once
// Printing the score, copying an area of it, and its deferred redraw. The page view installs the
// printer of the score's pages; without it a stand-in layout of three pages is printed: each page
// shows its number as large seven-segment digits in its middle and as a line of text at its top.
#include <cstdint>

namespace mizar::score {

constexpr int32_t kStandInPages = 3;

// Page -1 lays out for a page of `width` x `height` pixels and answers the page count; then
// page n (from 0) draws into the drawing layer's device and answers whether it exists.
int32_t PrintScore(int32_t page, int32_t width, int32_t height);
// The score's own page printer, once the page view is installed (null: the stand-in pages).
using ScorePagePrinter = int32_t (*)(int32_t page, int32_t width, int32_t height);
void SetScorePagePrinter(ScorePagePrinter printer);
// Draws the part of the score view at (x, y) of size width x height with its top-left corner at
// the device's origin.
void ScoreDrawArea(int32_t x, int32_t y, int32_t width, int32_t height);
// Carries out a score redraw that was deferred; called from the editor idle handler.
void FlushScoreDeferredUpdate();
// The score windows' deferred work that FlushScoreDeferredUpdate runs (the score window installs it).
void SetScoreDeferredUpdate(void (*run)());

// Which of the seven segments (bit 0 top, then clockwise: 1 top right, 2 bottom right,
// 3 bottom, 4 bottom left, 5 top left, 6 middle) a digit lights.
uint8_t SegmentsOfDigit(int digit);

} // namespace mizar::score
