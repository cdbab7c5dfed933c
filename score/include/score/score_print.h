#pragma once
// Printing the score, copying an area of it, and its deferred redraw. The page view installs the
// printer of the score's pages; without it a stand-in layout of three pages is printed: each page
// shows its number as large seven-segment digits in its middle and as a line of text at its top.
#include <cstdint>

namespace mizar::app {
struct WindowRecord;
}

namespace mizar::score {

constexpr int32_t kStandInPages = 3;

// Page -1 lays out for a page of `width` x `height` pixels and answers the page count; then
// page n (from 0) draws into the drawing layer's device and answers whether it exists.
int32_t PrintScore(int32_t page, int32_t width, int32_t height);
// The score's own page printer, once the page view is installed (null: the stand-in pages).
using ScorePagePrinter = int32_t (*)(int32_t page, int32_t width, int32_t height);
void SetScorePagePrinter(ScorePagePrinter printer);
// Draws what a score window shows in the area (x, y, width, height) of its view into the drawing
// layer's device, in window pixels (the device is at least as large as the area's far corner),
// as printed output; false when the window has nothing to give there (then nothing is drawn).
bool ScoreDrawArea(app::WindowRecord* window, int32_t x, int32_t y, int32_t width, int32_t height);
// The page view's drawing of an area, once installed (null: a stand-in staff of five lines every
// 8 pixels from y 8 and a bar line every 64 pixels).
using ScoreAreaDrawer = bool (*)(app::WindowRecord* window, int32_t x, int32_t y, int32_t width,
                                 int32_t height);
void SetScoreAreaDrawer(ScoreAreaDrawer drawer);
// Carries out a score redraw that was deferred; called from the editor idle handler.
void FlushScoreDeferredUpdate();
// The score windows' deferred work that FlushScoreDeferredUpdate runs (the score window installs it).
void SetScoreDeferredUpdate(void (*run)());

// Which of the seven segments (bit 0 top, then clockwise: 1 top right, 2 bottom right,
// 3 bottom, 4 bottom left, 5 top left, 6 middle) a digit lights.
uint8_t SegmentsOfDigit(int digit);

} // namespace mizar::score
