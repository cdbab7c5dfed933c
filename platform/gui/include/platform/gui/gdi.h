#pragma once
// Regions, device-context state, DIB sections and fonts for code that draws pixel by pixel. A
// context draws into an image whose pixels are read and written here directly (32-bit pixels are
// B, G, R, A in memory); only text goes through the toolkit's painter. Colours are 0x00BBGGRR.
#include "platform/gui/paint.h"

#include <cstdint>

namespace mizar::gui {

// ---- regions ----

struct RegionObject;
using HRGN = RegionObject*;

// What a region call answers about the result.
constexpr int RGN_ERROR = 0;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;

// Combination modes.
constexpr int RGN_AND = 1;
constexpr int RGN_OR = 2;
constexpr int RGN_XOR = 3;
constexpr int RGN_DIFF = 4;
constexpr int RGN_COPY = 5;

// A rectangle region (corners in any order, right and bottom exclusive); null on failure.
HRGN CreateRectRgn(int32_t left, int32_t top, int32_t right, int32_t bottom);
void DeleteRgn(HRGN region);
// The region made that rectangle (corners in any order) in place; false for a null handle.
bool SetRectRgn(HRGN region, int32_t left, int32_t top, int32_t right, int32_t bottom);
// dest := a `mode` b (b unused for RGN_COPY); dest may be a or b. RGN_ERROR for a null handle.
int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode);
bool EqualRgn(HRGN a, HRGN b);
// The bounding box; (0, 0, 0, 0) and NULLREGION for an empty region, RGN_ERROR for a null handle.
int GetRgnBox(HRGN region, Rect* box);
int OffsetRgn(HRGN region, int32_t dx, int32_t dy);
bool PtInRegion(HRGN region, int32_t x, int32_t y);

// The window's invalid area in client coordinates copied into `region`: NULLREGION when nothing
// is waiting to be painted (outside WM_PAINT nothing is), else the kind of the copy.
int GetUpdateRgn(HWND window, HRGN region, bool erase);
// Marks the region (client coordinates) for WM_PAINT.
bool InvalidateRgn(HWND window, HRGN region, bool erase);

constexpr uint32_t RDW_INVALIDATE = 0x0001;
constexpr uint32_t RDW_ERASE = 0x0004;
constexpr uint32_t RDW_FRAME = 0x0400;
constexpr uint32_t RDW_NOERASE = 0x0020;
constexpr uint32_t RDW_ALLCHILDREN = 0x0080;
constexpr uint32_t RDW_UPDATENOW = 0x0100;
// Invalidates (RDW_INVALIDATE) and, with RDW_UPDATENOW, paints at once the part of the window
// under the rectangle or region (client coordinates); a null window means every top-level window
// under a rectangle or region in screen coordinates.
bool RedrawWindow(HWND window, const Rect* rect, HRGN region, uint32_t flags);

// ---- device-context state ----

constexpr uint32_t CLR_INVALID = 0xFFFFFFFF;
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

// Pushes clip, selected bitmap and font, text colour and background mode; answers the new depth.
int SaveDC(HDC dc);
// A positive level restores that SaveDC's state, a negative one counts back from the last.
bool RestoreDC(HDC dc, int level);
// A context of its own with a 1 x 1 bitmap selected; `like` may be null. DeleteDC ends it.
HDC CreateCompatibleDC(HDC like);
// Selects a bitmap into a memory context; answers the one selected before (null on failure).
HBITMAP SelectBitmap(HDC dc, HBITMAP bitmap);
// A copy of the region becomes the clip (device coordinates); null removes the clip.
int SelectClipRgn(HDC dc, HRGN region);
int OffsetClipRgn(HDC dc, int32_t dx, int32_t dy);
// The pixel's colour; CLR_INVALID outside the context's image.
uint32_t GetPixel(HDC dc, int32_t x, int32_t y);
// Writes one pixel when it lies inside the image and the clip; answers the colour set or CLR_INVALID.
uint32_t SetPixel(HDC dc, int32_t x, int32_t y, uint32_t colour);
uint32_t SetTextColor(HDC dc, uint32_t colour);
int SetBkMode(HDC dc, int mode);
// Width and height of the context's image (0 for none).
int32_t DCWidth(HDC dc);
int32_t DCHeight(HDC dc);

// The context's image for writers of whole rows, who would pay a call per pixel through SetPixel.
// 32-bit pixels are blue, green, red, alpha bytes; 8-bit ones grey.
struct DcPixels {
    uint8_t* bits = nullptr; // row 0, pixel 0
    int32_t stride = 0;      // bytes from one row to the next
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytesPerPixel = 0;
    bool opaque = false; // SetPixel writes 255 into the alpha byte; otherwise it keeps it
};
// False when the context has no image.
bool GetDCPixels(HDC dc, DcPixels* out);
// The same for a caller that writes inside `area` only (device pixels): the context counts that
// rectangle as changed rather than its whole target, so a window shows only it.
bool GetDCPixelsIn(HDC dc, const Rect& area, DcPixels* out);
// The runs of row y within [x0, x1] that SetPixel would change (the image and the clip cut them),
// left to right as [left, right] pairs in `runs`; answers how many it wrote, at most maxRuns.
// When it answers maxRuns, ask again from the last right + 1.
int32_t GetDCRowRuns(HDC dc, int32_t y, int32_t x0, int32_t x1, int32_t* runs, int32_t maxRuns);
// A window's own pixels for a drawer that writes rows itself, with no context or painter: false
// during the window's paint, while a context's painter holds them, or without a 32-bit surface.
bool GetWindowPixels(HWND window, DcPixels* out);
// Shows `area` of those pixels as ReleaseDCShown shows a context's changes: straight into the
// window's backing store where nothing lies over it, else on the next paint of the screen.
void ShowWindowPixels(HWND window, const Rect& area);

// ---- DIB sections ----

struct BitmapInfoHeader {
    uint32_t biSize = 40;
    int32_t biWidth = 0;
    int32_t biHeight = 0; // negative: rows top-down (the only layout made here)
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 0; // 8 (grey colour table) or 32
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};
static_assert(sizeof(BitmapInfoHeader) == 40);

struct RgbQuad {
    uint8_t blue = 0;
    uint8_t green = 0;
    uint8_t red = 0;
    uint8_t reserved = 0;
};

struct BitmapInfo {
    BitmapInfoHeader header;
    RgbQuad colors[256];
};
static_assert(sizeof(BitmapInfo) == 1064);

constexpr uint32_t DIB_RGB_COLORS = 0;
constexpr uint32_t BI_RGB = 0;

// A bitmap whose pixels the caller reads and writes at *bits: rows padded to 4 bytes, 32-bit
// B, G, R, A or 8-bit indices into a grey table. Null (and *bits null) for other layouts.
HBITMAP CreateDIBSection(HDC dc, const BitmapInfo* info, uint32_t usage, void** bits);
// Drawing is never batched here; kept for the callers' sequence.
void GdiFlush();

// ---- fonts ----

struct LogFont {
    int32_t lfHeight = 0; // negative: character height in pixels
    int32_t lfWidth = 0;
    int32_t lfEscapement = 0;
    int32_t lfOrientation = 0;
    int32_t lfWeight = 0; // 700 bold, else normal
    uint8_t lfItalic = 0;
    uint8_t lfUnderline = 0;
    uint8_t lfStrikeOut = 0;
    uint8_t lfCharSet = 0;
    uint8_t lfOutPrecision = 0;
    uint8_t lfClipPrecision = 0;
    uint8_t lfQuality = 0;
    uint8_t lfPitchAndFamily = 0;
    char lfFaceName[32] = {};
};

struct FontObject;
using HFONT = FontObject*;

struct TextMetric {
    int32_t tmHeight = 0;
    int32_t tmAscent = 0;
    int32_t tmDescent = 0;
    int32_t tmInternalLeading = 0;
    int32_t tmExternalLeading = 0;
    int32_t tmAveCharWidth = 0;
    int32_t tmMaxCharWidth = 0;
};

struct Size {
    int32_t cx = 0;
    int32_t cy = 0;
};

// The face resolves through the desktop's font substitution ("Arial" finds a metric twin).
// Starts the toolkit when it is not running; null when it cannot.
HFONT CreateFontIndirect(const LogFont& font);
void DeleteFont(HFONT font);
// Null selects the context's system font; answers the font selected before.
HFONT SelectFont(HDC dc, HFONT font);
bool GetTextMetrics(HDC dc, TextMetric* metrics);
// Text is 8-bit (Latin-1).
bool GetTextExtentPoint32(HDC dc, const char* text, int32_t length, Size* size);
// Draws with the selected font and text colour, its top-left corner at (x, y); options, the
// rectangle and spacing are accepted and not used.
bool ExtTextOut(HDC dc, int32_t x, int32_t y, uint32_t options, const Rect* rect, const char* text,
                uint32_t length, const int32_t* spacing);

} // namespace mizar::gui
