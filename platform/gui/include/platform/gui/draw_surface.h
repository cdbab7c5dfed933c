#pragma once
// An off-screen back buffer for the older drawing layers: the few raster operations they use
// (ternary operations of one-bit images and pattern brushes, inverting, not-XOR pens) are done
// per pixel, plain fills, lines and text go through the toolkit's painter. Colours are 0x00BBGGRR.
#include "platform/gui/messages.h"
#include "platform/gui/paint.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class QImage;

namespace mizar::gui {

struct SurfaceFont {
    std::string face;    // empty: the desktop's sans-serif font
    int32_t height = 12; // pixels, ascent plus descent
    int32_t width = 0;   // average character width; 0 keeps the face's own
    bool bold = false;
    bool italic = false;
    bool underline = false;
};

struct SurfaceFontMetrics {
    int32_t ascent = 0;
    int32_t descent = 0;
    int32_t digit_width = 0; // width of "8"
};

// Pen raster modes of lines (the binary operations of the pen with the destination).
enum class PenRop : uint8_t { Copy, Merge, NotXor, White };

class DrawSurface {
public:
    DrawSurface(int32_t width, int32_t height, uint32_t fill = 0xFFFFFF);
    ~DrawSurface();
    DrawSurface(const DrawSurface&) = delete;
    DrawSurface& operator=(const DrawSurface&) = delete;

    int32_t width() const;
    int32_t height() const;
    // 0x00BBGGRR; 0 outside the surface.
    uint32_t Pixel(int32_t x, int32_t y) const;
    bool SavePng(const std::string& path) const;
    // Shows the buffer's `source` rectangle in a device context (a window's, inside or outside
    // its paint, or a bitmap's) with its top-left corner at (x, y).
    void CopyTo(HDC dest, int32_t x, int32_t y, const Rect& source) const;

    // Everything drawn afterwards stays inside `clip` (right and bottom exclusive); null: none.
    void SetClip(const Rect* clip);

    void Fill(const Rect& rect, uint32_t colour);
    // A ternary raster operation with an 8 x 8 pattern brush (bit 7 of row 0 is the top-left
    // pixel; a set bit takes `fore`, a clear one `back`) and no source: PatBlt.
    void PatternBlt(const Rect& rect, const uint8_t pattern[8], uint32_t fore, uint32_t back, uint32_t rop);
    // A one-bit source (rows of `row_bytes`, bit 7 first): set bits become `fore`, clear bits
    // `back`; then the ternary operation `rop` with a solid brush `brush`.
    void MonoBlt(int32_t x, int32_t y, int32_t w, int32_t h, int32_t row_bytes, const uint8_t* bits,
                 uint32_t rop, uint32_t fore, uint32_t back, uint32_t brush);
    // A line from (x0, y0) to (x1, y1), the end point excluded.
    void Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour, int32_t width, PenRop rop);
    void Ellipse(const Rect& rect, const uint32_t* fill, const uint32_t* outline);
    // A colour source of w x h pixels (0x00BBGGRR, `stride` pixels a row) at (x, y) through the
    // ternary operation `rop` with a solid brush.
    void ImageBlt(int32_t x, int32_t y, int32_t w, int32_t h, const uint32_t* pixels, int32_t stride,
                  uint32_t rop, uint32_t brush);
    // ScrollDC on the buffer: the pixels of `rect` move by (dx, dy), cut at `rect` and the clip;
    // the uncovered part keeps its old pixels for the caller to repaint.
    void Scroll(const Rect& rect, int32_t dx, int32_t dy);

    // Text in the 8-bit program character set with its top-left corner at (x, y); a given
    // background fills the text's extent first.
    void Text(int32_t x, int32_t y, std::string_view text, const SurfaceFont& font, uint32_t colour,
              const uint32_t* background);
    int32_t TextWidth(std::string_view text, const SurfaceFont& font) const;
    SurfaceFontMetrics Metrics(const SurfaceFont& font) const;

private:
    friend const QImage& SurfaceImage(const DrawSurface& surface);
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The buffer's pixels for the window layer's own use (printing draws them into a page).
const QImage& SurfaceImage(const DrawSurface& surface);

// The ternary raster operation `rop` (high byte of its code) applied to 24-bit colours.
uint32_t TernaryRop(uint32_t rop, uint32_t pattern, uint32_t source, uint32_t dest);

} // namespace mizar::gui
