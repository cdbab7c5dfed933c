#pragma once
// What the GDI layer needs of a device context. The window layer's back buffers implement it;
// keeping it abstract leaves this library free of the toolkit.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mizar::app {

struct GdiRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0; // right and bottom exclusive
};

struct GdiFont {
    std::string face;
    int32_t height = 12;
    int32_t width = 0;
    bool bold = false, italic = false, underline = false;
};

struct GdiFontMetrics {
    int32_t ascent = 0, descent = 0, digit_width = 0;
};

struct GdiPoint {
    int32_t x = 0, y = 0;
};

// A colour image of the program: 0x00BBGGRR per pixel, rows from the top.
struct GdiImage {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int32_t x, int32_t y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

enum class GdiPenRop : uint8_t { Copy, Merge, NotXor, White };

// Colours are 0x00BBGGRR. Raster operations are the 32-bit ternary codes (0xCC0020 copy).
class GdiDevice {
public:
    virtual ~GdiDevice() = default;
    virtual void SetClip(const GdiRect* clip) = 0;
    virtual void Fill(const GdiRect& rect, uint32_t colour) = 0;
    virtual void PatternBlt(const GdiRect& rect, const uint8_t pattern[8], uint32_t fore, uint32_t back,
                            uint32_t rop) = 0;
    virtual void MonoBlt(int32_t x, int32_t y, int32_t w, int32_t h, int32_t row_bytes, const uint8_t* bits,
                         uint32_t rop, uint32_t fore, uint32_t back, uint32_t brush) = 0;
    virtual void Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour, int32_t width,
                      GdiPenRop rop) = 0;
    virtual void Ellipse(const GdiRect& rect, const uint32_t* fill, const uint32_t* outline) = 0;
    virtual void Text(int32_t x, int32_t y, std::string_view text, const GdiFont& font, uint32_t colour,
                      const uint32_t* background) = 0;
    virtual int32_t TextWidth(std::string_view text, const GdiFont& font) = 0;
    virtual GdiFontMetrics Metrics(const GdiFont& font) = 0;
    virtual int32_t BitsPerPixel() const { return 24; }
    // Copies the `source` part of `image` (clipped to the image) with its top-left corner at (x, y)
    // through the ternary operation `rop` with the solid brush `brush`.
    virtual void ImageBlt(int32_t x, int32_t y, const GdiImage& image, const GdiRect& source, uint32_t rop,
                          uint32_t brush) {
        (void)x, (void)y, (void)image, (void)source, (void)rop, (void)brush;
    }
    // Reads the pixels of `rect` into `image` (its size is the rectangle's; pixels outside the
    // device read 0). False when the device keeps no pixels to read.
    virtual bool ReadImage(const GdiRect& rect, GdiImage* image) {
        (void)rect, (void)image;
        return false;
    }
    // Moves the pixels inside `rect` by (dx, dy); what would leave `rect` or the clip is dropped,
    // what is uncovered keeps its old pixels.
    virtual void Scroll(const GdiRect& rect, int32_t dx, int32_t dy) { (void)rect, (void)dx, (void)dy; }
};

} // namespace mizar::app
