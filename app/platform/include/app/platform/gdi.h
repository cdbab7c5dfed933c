#pragma once
// The drawing layer the older code draws through: a current text size with its line metrics, a
// text style word, text and background colours with their stacks, a pen state, colour slots and
// pattern brushes. Everything draws into the current device (none: nothing is drawn). GUI thread.
#include "app/platform/gdi_device.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mizar::app {

constexpr int kFontSizes = 24;
constexpr int kSymbolFontSize = 99;
constexpr uint32_t kRopCopy = 0xCC0020;
constexpr uint32_t kRopInvertSource = 0x990066; // text drawn inverted
constexpr uint32_t kRopPaint = 0xEE0086;        // transparent: source ORed over the destination
constexpr uint32_t kRopAnd = 0x8800C6;
constexpr uint32_t kRopInvertDest = 0x550009;
constexpr uint32_t kRopPatternOr = 0xFA0089;

// Text style word bits.
constexpr uint16_t kStyleBold = 0x01, kStyleWide = 0x02, kStyleItalic = 0x04, kStyleUnderline = 0x08,
                   kStyleCondensed = 0x10;

// A colour record: three 16-bit components of which the system sees the high bytes.
struct ColorRecord {
    uint16_t red = 0, green = 0, blue = 0;
};

constexpr uint32_t ColorRefOf(const ColorRecord& c) {
    return 0x02000000u | uint32_t(c.blue >> 8) << 16 | uint32_t(c.green >> 8) << 8 | uint32_t(c.red >> 8);
}

struct PenState {
    int32_t style = 0;
    int32_t width = 0;
    uint32_t colour = 0; // colour reference
    bool follows_text = false;
    GdiPenRop rop = GdiPenRop::Copy;
};

// A monitor: its whole area, its work area (without the desktop's panels), its colour depth.
struct GdiMonitor {
    GdiRect screen, work;
    int32_t depth = 24;
    std::string name = "DISPLAY";
};

// What the layer asks of the window system about screens and windows; the window layer installs
// it. Without the monitor list the layer keeps to one monitor (the primary one, else 1024 x 768).
struct GdiDisplaySource {
    std::vector<GdiMonitor> (*monitors)() = nullptr;
    GdiMonitor (*primary)() = nullptr;
    // A window's client area in screen coordinates, or in its MDI client's when `in_mdi_client`
    // and it is a child window; false for no window.
    bool (*client_rect)(void* window, bool in_mdi_client, GdiRect* out) = nullptr;
    // The desktop's default interface face; `japanese` asks for one with Japanese glyphs.
    std::string (*default_face)(bool japanese) = nullptr;
    // Whether the system has the face itself (not a substitute for it).
    bool (*face_available)(const std::string& face) = nullptr;
    // A device compatible with the screen to measure texts in when nothing is being drawn.
    GdiDevice* (*memory_device)() = nullptr;
};

// A bitmap record decoded once and kept for the next draws.
struct CachedBitmap {
    const uint8_t* record = nullptr;
    int32_t width = 0, height = 0, offset_x = 0, offset_y = 0, row_bytes = 0;
    std::vector<uint8_t> bits;
};
constexpr size_t kBitmapCacheSize = 63;

struct GdiState {
    GdiDevice* device = nullptr;
    int32_t size_index = -99; // -1 or -99 force the next selection
    int16_t line_height = 0, char_width = 0, ascent = 0;
    int32_t saved_size = 2;
    uint16_t style = 0;
    uint16_t draw_state = 0; // the object being drawn: 0 normal, 4 disabled
    uint32_t text_colour = 0x02000000, back_colour = 0x02FFFFFF;
    uint32_t text_rop = kRopCopy;
    int32_t pending_right_width = 0; // 0: none; negative: length x character width
    bool monochrome = false;
    // The port's clip (lines are cut at its right and bottom edges).
    GdiRect clip{-32768, -32768, 32767, 32767};
    std::array<int8_t, kFontSizes> table_line{}, table_ascent{}, table_char{};
    std::array<bool, kFontSizes> table_filled{};
    std::map<int, GdiFont> fonts; // (table index << 5 | style) -> font made on first use
    PenState pen;
    int32_t pen_x = 0, pen_y = 0;
    std::array<uint32_t, 10> text_stack{}, back_stack{};
    int text_depth = 0, back_depth = 0;
    std::string face; // the profile's face name, empty for the desktop's
    int16_t symbol_line = 0, symbol_width = 0;
    // Draws texts of the symbol mode (size index 99); the score fonts install it.
    void (*symbol_text_out)(int32_t x, int32_t y, std::string_view text) = nullptr;
    // The window being drawn (set with the device).
    void* window = nullptr;
    GdiDisplaySource display;
    bool monitors_looked_up = false, multi_monitor = false;
    GdiRect screen_area{0, 0, 1024, 768}; // work area of the monitor in use
    int32_t min_depth = 256;
    bool palette_selected = false;
    bool pen_applied = false, pen_stock = true;
    uint32_t applied_pen_colour = 0;
    std::vector<CachedBitmap> bitmap_cache;
    bool mark_texts = false; // texts are drawn with one 0xA0 mark after them
    // Draws the 3-D frames of styled boxes with bit 0x1000 (the drawing port installs it).
    void (*frame_by_style)(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t style) = nullptr;
};

GdiState& Gdi();
void ResetGdi();
void SetGdiDevice(GdiDevice* device);

// Fonts and sizes.
int32_t SetFontSize(int32_t index);
void ForceFontSize(int32_t index);
void SetFontSizeMetrics(int32_t index);
void SetFontSizeIndex100();
void RestoreFontSize();
void SelectTextFont();
void SetSymbolFontSize(int32_t point_size, int32_t height);
void InitFonts();
void ReleaseFonts();
// The font the current size and style select (what `SelectTextFont` would select).
GdiFont CurrentFont();

// Texts.
int32_t TextWidth(std::string_view text);
int32_t TextWidthPlain(std::string_view text); // in the plain style of the current size
int32_t TextWidthN(int32_t n, std::string_view text);
int32_t CharWidth(char c);
void DrawString(int32_t x, int32_t y, std::string_view text);
void DrawStringRight(int32_t x, int32_t y, std::string_view text);
void DrawStringTransparent(int32_t x, int32_t y, std::string_view text);
void DrawStringShadowed(int32_t x, int32_t y, std::string_view text);
// In the small field size (index 100) for the call; the plain form also without the style.
void DrawStringSmall(int32_t x, int32_t y, std::string_view text);
void DrawStringSmallPlain(int32_t x, int32_t y, std::string_view text);
int32_t EraseTextCells(int32_t x, int32_t y, int32_t n);

// Colours (references are 0x02BBGGRR).
uint32_t SetForeColorRef(uint32_t reference);
uint32_t SetBackColorRefRet(uint32_t reference);
void SetForeColorRGB(const ColorRecord& record);
void SetBackColorRGB(const ColorRecord& record);
void PushTextColor();
void PopTextColor();
void PushBackColor();
void PopBackColor();
uint32_t ColorSlot(int n);
// Colour codes carry a palette index in bits 8-11: the first palette is slots 0-15, the second
// slots 44-59.
void SetTextColorIndexed(uint32_t code);
void SetTextColorIndexedAlt(uint32_t code);
uint32_t PaletteColorAlt(uint32_t code);
void SetBackColorRef(uint32_t reference);
// Back to the default colours (black text, white background).
void RestoreTextColor();
void RestoreBackColor();

// The program palette: 231 colours (0x00BBGGRR) of two built-in tables (145 and 86 entries).
constexpr int kProgramPaletteSize = 231;
const std::array<uint32_t, kProgramPaletteSize>& ProgramPalette();
// The entry nearest to a colour (0x00BBGGRR).
int PaletteIndexOf(uint32_t colour);
void SelectProgramPalette(GdiDevice* device);

// Monitors and windows. Monitors are numbered from 1; the selected one's work area becomes the
// current screen area.
void SetGdiDisplaySource(const GdiDisplaySource& source);
int32_t SelectMonitorOfRect(const GdiRect& rect);
int32_t SelectMonitorAtPoint(int32_t x, int32_t y);
// 1 when every monitor has one display format; else the number of monitors (with `enumerate`,
// the smallest colour depth is kept in the state).
int32_t CountMonitorsMinDepth(bool enumerate);
bool WindowScreenRect(void* window, GdiRect* out, bool relative);
// Add the current window's client origin (in MDI-client or screen coordinates); nothing without
// a current window.
void PointToMdiClient(GdiPoint& point);
void PointToScreen(GdiPoint& point);

// Pens and lines.
void SetPenMode(
    int32_t raster_mode); // the system's binary raster codes: 13 copy, 15 merge, 10 not-XOR, 16 white
void SetPenModeIndexed(int mode);
void ApplyPen();
void ReleasePen();
void ApplyPenColor();
void SetPenColor12(uint32_t code);
void SetPenColorRef(uint32_t reference);
void PenFollowsTextColor();
int32_t SetPenWidth(int32_t width);
void PenMoveTo(int32_t x, int32_t y);
void PenLineBy(int32_t dx, int32_t dy);
void PenMoveBy(int32_t dx, int32_t dy);
void DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void DrawLineBy(int32_t x, int32_t y, int32_t dx, int32_t dy);
void DrawLineDelta(int32_t dx, int32_t dy); // from the pen position
void DrawLineByMode(int32_t x, int32_t y, int32_t dx, int32_t dy, int mode);
// Lines of alternate pixels in the text and background colours (the grey pattern brush).
void DrawPatternVLine(int32_t x, int32_t y, int32_t length);
void DrawPatternHLine(int32_t x, int32_t y, int32_t length);
// Every other pixel from the start in the pen colour, the others untouched; cut at the clip's
// right or bottom edge.
void DrawDottedHLine(int32_t x, int32_t y, int32_t length);
void DrawDottedVLine(int32_t x, int32_t y, int32_t length);
// Lines through the points with the pen; the half ellipse is the upper or lower half of the
// ellipse inside the rectangle.
void DrawPolyline(int n, const GdiPoint* points);
void DrawHalfEllipse(const GdiRect& rect, bool upper);
void DrawVLine(int32_t x, int32_t y, int32_t length);
void DrawHLine(int32_t x, int32_t y, int32_t length);
void EraseVLine(int32_t x, int32_t y, int32_t length);
void EraseHLine(int32_t x, int32_t y, int32_t length);
void DrawVLineXor(int32_t x, int32_t y, int32_t length);

// Boxes.
void FrameBox(int32_t x, int32_t y, int32_t w, int32_t h);
void FrameBoxOutside(int32_t x, int32_t y, int32_t w, int32_t h);
void FrameBoxXor(int32_t x, int32_t y, int32_t w, int32_t h);
void FrameBoxGrey(int32_t x, int32_t y, int32_t w, int32_t h);
// Light top and left, dark bottom and right edges inside the box (swapped when not raised).
void DrawBevelBox(int32_t x, int32_t y, int32_t w, int32_t h, bool raised);
// The polygon's inside (alternate rule: a point is inside when a ray from it crosses the outline
// an odd number of times; pixels whose centres lie on a right or bottom edge are outside) in
// black, then its outline with the pen.
void FillPolygon(int n, const GdiPoint* points);
void EraseBox(int32_t x, int32_t y, int32_t w, int32_t h);
void FillBox(int32_t x, int32_t y, int32_t w, int32_t h);
void InvertBox(int32_t x, int32_t y, int32_t w, int32_t h);
void OverlayPatternBox(int32_t x, int32_t y, int32_t w, int32_t h);
void DrawStyledBox(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t style);
void EraseEllipse(const GdiRect& rect);
void FillEllipse(const GdiRect& rect);
void FrameEllipse(const GdiRect& rect);

// One-bit images: `mode` 0-15 picks a raster operation from the mode table; a larger value is
// the operation itself.
void DrawMonoBits(int32_t x, int32_t y, int32_t w, int32_t h, int32_t row_bytes, const uint8_t* bits,
                  uint32_t mode);
void DrawMonoBits16(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* bits, uint32_t mode);
void DrawMonoBits32(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* bits, uint32_t mode);
// A 20 x 20 square from a 32-pixel-wide pattern (4 bytes a row) at offset (4, 4); `rows` is the
// pattern's row count (at least 24, else nothing is drawn).
void DrawMonoBits20(int32_t x, int32_t y, const uint8_t* pattern, int32_t rows, uint32_t mode);
void DrawMonoBitsInverted(int32_t x, int32_t y, int32_t w, int32_t h, int32_t row_bytes, const uint8_t* bits,
                          uint32_t mode);
// The image stretched (or shrunk) to dest_w x dest_h.
void DrawMonoBitsScaled(int32_t x, int32_t y, int32_t w, int32_t h, int32_t row_bytes, const uint8_t* bits,
                        int32_t dest_w, int32_t dest_h, uint32_t mode);
uint32_t MonoBitsRop(uint32_t mode);

// Bitmap records of the drawing tables: little-endian words height, width, offset x, offset y,
// then rows of ((width + 15) >> 4) x 2 bytes, bit 7 first. Drawn at (x + offset x, y + offset y);
// false (nothing drawn) for a record shorter than its size says. The cached form decodes each
// record once (up to 63 of them).
constexpr size_t kBitmapRecordHeader = 8;
bool DrawBitmapRecord(int32_t x, int32_t y, const uint8_t* record, size_t size, uint32_t mode);
bool DrawBitmapRecordCached(int32_t x, int32_t y, const uint8_t* record, size_t size, uint32_t mode);

// Scrolling (ScrollDC on the device): the pixels inside `rect` and the clip move by (dx, dy); the
// uncovered part is erased to the background colour and its bounding box given in `update`
// (empty when nothing is uncovered). False without a device.
bool ScrollRectBy(const GdiRect& rect, int32_t dx, int32_t dy, GdiRect* update);
bool ScrollRectToPoint(const GdiRect& rect, GdiPoint target, GdiRect* update);

// Colour images. `DrawImage` copies the `source` part of the image to (x, y) with the raster
// operation `rop` (the text colour as brush); `FillRectWithPattern` tiles the image over the box
// with the tile grid anchored at (origin x, origin y). Both stay inside the clip.
void DrawImage(int32_t x, int32_t y, const GdiImage& image, const GdiRect& source, uint32_t rop = kRopCopy);
// What the current device shows in the w x h area at (x, y), for drawing that composes with it;
// false when the device cannot be read.
bool ReadImage(int32_t x, int32_t y, int32_t w, int32_t h, GdiImage* image);
void FillRectWithPattern(int32_t x, int32_t y, int32_t w, int32_t h, const GdiImage& image, int32_t origin_x,
                         int32_t origin_y);

// The colour of a reference on the device (the palette-relative byte dropped).
constexpr uint32_t DeviceColour(uint32_t reference) {
    return reference & 0xFFFFFF;
}

} // namespace mizar::app
