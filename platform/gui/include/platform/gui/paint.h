#pragma once
// The least drawing the first windows need: device contexts on a window's surface or on a
// bitmap, filled and framed rectangles, lines, text and copies between contexts. Every window
// keeps its own surface, so a context taken outside WM_PAINT draws at once and shows on the next
// paint of the screen. Colours are 0x00BBGGRR.
#include "platform/gui/messages.h"

#include <string>

namespace mizar::gui {

struct DeviceContext;
using HDC = DeviceContext*;
struct BitmapObject;
using HBITMAP = BitmapObject*;

constexpr uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b) {
    return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16;
}

struct PaintInfo {
    Rect paint; // the area to draw
    bool erase = false;
};

// Inside WM_PAINT: the context for the area to draw (null outside a paint); EndPaint ends it.
HDC BeginPaint(HWND window, PaintInfo* info);
void EndPaint(HWND window, const PaintInfo* info);
// A context on the window's surface at any time; ReleaseDC shows what was drawn.
HDC GetDC(HWND window);
void ReleaseDC(HWND window, HDC dc);
// The same for a drawing that leaves the surface complete (a scroll that moved the pixels and drew
// the strip): it is shown without asking the window to paint again, unless it is invalidated.
void ReleaseDCShown(HWND window, HDC dc);
// Shows what a context kept over several steps (a drag's) has drawn on the surface since it was
// taken or last shown, as ReleaseDCShown would, and keeps the context.
void ShowDCChanges(HWND window, HDC dc);

HBITMAP CreateBitmap(int32_t width, int32_t height);
void DeleteBitmap(HBITMAP bitmap);
int32_t BitmapWidth(HBITMAP bitmap);
int32_t BitmapHeight(HBITMAP bitmap);
// A context that draws into a bitmap; DeleteDC ends it.
HDC CreateBitmapDC(HBITMAP bitmap);
void DeleteDC(HDC dc);
bool SaveBitmapToPng(HBITMAP bitmap, const std::string& path);
// The colour of one pixel of a bitmap (0x00BBGGRR), for checks.
uint32_t BitmapPixel(HBITMAP bitmap, int32_t x, int32_t y);

struct TextStyle {
    int32_t pixel_height = 12;
    bool bold = false;
    bool italic = false;
    uint32_t colour = 0;
    const char* family = "Liberation Sans";
};

void FillRect(HDC dc, const Rect& rect, uint32_t colour);
// A vertical blend from `top` to `bottom`.
void FillGradient(HDC dc, const Rect& rect, uint32_t top, uint32_t bottom);
void FrameRect(HDC dc, const Rect& rect, uint32_t colour, int32_t width = 1);
void DrawLine(HDC dc, Point from, Point to, uint32_t colour, int32_t width = 1);
void FillEllipse(HDC dc, const Rect& rect, uint32_t colour);
// Draws text whose top-left corner is at (x, y); answers the width it took.
int32_t DrawText(HDC dc, int32_t x, int32_t y, const std::string& text, const TextStyle& style);
int32_t MeasureText(const std::string& text, const TextStyle& style);
// Copies a rectangle from one context to another (SRCCOPY).
void BitBlt(HDC dest, int32_t x, int32_t y, int32_t width, int32_t height, HDC source, int32_t sx,
            int32_t sy);

} // namespace mizar::gui
