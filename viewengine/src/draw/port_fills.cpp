/*
 * Paints panel backgrounds, patterns, bevelled edges and button faces for the port. Fills look up
 * an image by number through PortImage and tile it, while frames and faces are built from solid
 * one-pixel or larger boxes in the colours of the current look. The look decides between image and
 * flat colour, so PortApplyLook should have set it before drawing. Functions that change the
 * drawing colour or the pattern switch put the earlier value back. Fills that return a number give
 * 1 for an empty box and 0 otherwise, even when no image was found and nothing was drawn.
 */
#include "viewengine/draw/port_fills.h"

#include "app/platform/gdi.h"
#include "viewengine/draw/port.h"

#include <algorithm>
#include <vector>

namespace mizar::view {

namespace {

using app::GdiImage;

// Turns the default marker into origin 0 and passes any other origin through.
int32_t origin_or_default(int32_t origin) {
    return origin == kImageDefault ? 0 : origin;
}

int tile(int32_t number, int32_t x, int32_t y, int32_t w, int32_t h, int32_t ox, int32_t oy) {
    if (w < 1 || h < 1) return 1;
    if (const GdiImage* im = PortImage(number))
        app::FillRectWithPattern(x, y, w, h, *im, origin_or_default(ox), origin_or_default(oy));
    return 0;
}

// Runs `draw` with the pattern-drawing switch at 2.
template <typename F> void as_pattern(F draw) {
    // The earlier value is put back rather than a fixed one, so nested use keeps the outer
    // setting.
    int& sw = PortLayer().pattern_drawing;
    const int saved = sw;
    sw = 2;
    draw();
    sw = saved;
}

// A solid box in a colour record, leaving the drawing layer's text colour as it was.
void solid(const ColorRecord& c, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return;
    const uint32_t saved = app::SetForeColorRef(app::ColorRefOf(c));
    app::FillBox(x, y, w, h);
    app::SetForeColorRef(saved);
}

// Light above and left, dark below and right, as one-pixel edges of the box (l, t, r, b)
// (exclusive right and bottom); the dark edges take the far corners.
void edges(int32_t l, int32_t t, int32_t r, int32_t b, const ColorRecord& light, const ColorRecord& dark) {
    if (r - l < 1 || b - t < 1) return;
    solid(light, l, t, r - l - 1, 1);
    solid(light, l, t, 1, b - t - 1);
    solid(dark, l, b - 1, r - l, 1);
    solid(dark, r - 1, t, 1, b - t);
}

// Tiles rows [src_y, src_y + rows) of the image across the box's width at dst_y.
void strip_rows(const GdiImage& im, int32_t x, int32_t w, int32_t dst_y, int32_t src_y, int32_t rows) {
    src_y = std::clamp(src_y, 0, im.height);
    rows = std::min(rows, im.height - src_y);
    if (rows <= 0) return;
    for (int32_t tx = x; tx < x + w; tx += im.width) {
        const int32_t pw = std::min(im.width, x + w - tx);
        app::DrawImage(tx, dst_y, im, app::GdiRect{0, src_y, pw, src_y + rows});
    }
}

// The image as a one-bit mask: its dark pixels are the pattern's set bits.
std::vector<uint8_t> mask_of(const GdiImage& im, int32_t row_bytes) {
    std::vector<uint8_t> bits(size_t(row_bytes) * size_t(im.height));
    for (int32_t y = 0; y < im.height; ++y)
        for (int32_t x = 0; x < im.width; ++x) {
            const uint32_t p = im.at(x, y);
            const uint32_t level = (p & 0xFF) + (p >> 8 & 0xFF) + (p >> 16 & 0xFF);
            // A pixel is dark when its three channels average below 128, so a grey of exactly 128
            // sums to 384 and stays clear.
            if (level < 3 * 128)
                bits[size_t(y) * size_t(row_bytes) + size_t(x >> 3)] |= uint8_t(0x80 >> (x & 7));
        }
    return bits;
}

} // namespace

int PortPatternDrawing() {
    return PortLayer().pattern_drawing;
}

// The plain look fills with a flat colour and ignores the origins. It goes through the port's
// colour stack, so the caller's foreground is back afterwards.
int PortFillBackground(int32_t x, int32_t y, int32_t w, int32_t h, int32_t origin_x, int32_t origin_y) {
    if (w < 1 || h < 1) return 1;
    switch (PanelLookKind(PanelLook())) {
    case PanelLookKind::Plain:
        PortPushForeColor();
        PortSetForeColor(&PortLayer().look.plain_back);
        app::FillBox(x, y, w, h);
        PortPopForeColor();
        return 0;
    case PanelLookKind::Textured:
        return tile(kImageTexturedPanel, x, y, w, h, origin_x, origin_y);
    default:
        return tile(kImageStandardPanel, x, y, w, h, origin_x, origin_y);
    }
}

// Styles 1 to 3 have their own images; every other value shares one.
int PortFillBackgroundStyle(int style, int32_t x, int32_t y, int32_t w, int32_t h, int32_t origin_x,
                            int32_t origin_y) {
    const int32_t number = style == 3   ? kImageStyle3
                           : style == 2 ? kImageStyle2
                           : style == 1 ? kImageStyle1
                                        : kImageStyleOther;
    return tile(number, x, y, w, h, origin_x, origin_y);
}

int PortFillPattern1(int32_t x, int32_t y, int32_t w, int32_t h, int32_t origin_x, int32_t origin_y) {
    return tile(kImageFill1, x, y, w, h, origin_x, origin_y);
}
int PortFillPattern2(int32_t x, int32_t y, int32_t w, int32_t h, int32_t origin_x, int32_t origin_y) {
    return tile(kImageFill2, x, y, w, h, origin_x, origin_y);
}
int PortFillPattern3(int32_t x, int32_t y, int32_t w, int32_t h, int32_t origin_x, int32_t origin_y) {
    return tile(kImageFill3, x, y, w, h, origin_x, origin_y);
}
int PortFillAltBackground(int32_t x, int32_t y, int32_t w, int32_t h, int32_t origin_x, int32_t origin_y) {
    return tile(kImageAltFill, x, y, w, h, origin_x, origin_y);
}

// On failure the outputs keep their values. Either pointer may be null if that size isn't needed.
bool PortIndexedPatternSize(int index, int32_t* width, int32_t* height) {
    if (index < 0 || index >= kIndexedPatterns) return false;
    const GdiImage* im = PortImage(kIndexedPatternNumbers[index]);
    if (!im) return false;
    if (width) *width = im->width;
    if (height) *height = im->height;
    return true;
}

// The size is tested before the index, so an empty box gives 1 even with a bad index, while a bad
// index with a real box draws nothing and gives 0. The box's corner is passed as the pattern's
// origin.
int PortFillIndexedPattern(int index, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (w < 1 || h < 1) return 1;
    if (index < 0 || index >= kIndexedPatterns) return 0;
    int result = 0;
    as_pattern([&] { result = tile(kIndexedPatternNumbers[index], x, y, w, h, x, y); });
    return result;
}

// Draws the pattern once at its natural size, without tiling.
void PortFillIndexedPatternBox(int index, int32_t x, int32_t y) {
    if (index < 0 || index >= kIndexedPatterns) return;
    const GdiImage* im = PortImage(kIndexedPatternNumbers[index]);
    if (!im) return;
    as_pattern([&] { app::DrawImage(x, y, *im, app::GdiRect{0, 0, im->width, im->height}); });
}

void PortFillPatternBox(const PortImageRecord& record, int32_t x, int32_t y) {
    const GdiImage* im = PortImage(record.number);
    if (!im) return;
    // A negative size means the whole image. Larger sizes are cut to it, so the source rectangle
    // stays inside the image.
    const int32_t w = record.width < 0 ? im->width : std::min(record.width, im->width);
    const int32_t h = record.height < 0 ? im->height : std::min(record.height, im->height);
    app::DrawImage(x, y, *im, app::GdiRect{0, 0, w, h});
}

int PortFillPatternRect(const PortImageRecord& record, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (w < 1 || h < 1) return 1;
    int result = 0;
    as_pattern([&] { result = tile(record.number, x, y, w, h, x, y); });
    return result;
}

void PortFillBackgroundPattern(const PortImageRecord& record, int32_t x, int32_t y, int32_t colour_code) {
    const GdiImage* im = PortImage(record.number);
    if (!im) return;
    // The sign picks the colour function and the magnitude is the code. Negating in 64 bits keeps
    // the lowest int32_t value from overflowing.
    if (colour_code >= 0)
        app::SetTextColorIndexed(uint32_t(colour_code));
    else
        app::SetTextColorIndexedAlt(uint32_t(-int64_t(colour_code)));
    const int32_t w = record.width < 0 ? im->width : std::min(record.width, im->width);
    const int32_t h = record.height < 0 ? im->height : std::min(record.height, im->height);
    // Bytes per row follow the full image width, even if fewer columns are drawn, because the mask
    // holds every column. A width of 10 needs 2 bytes.
    const int32_t row_bytes = (im->width + 7) / 8;
    const std::vector<uint8_t> bits = mask_of(*im, row_bytes);
    // The paint operation ORs the set bits over what is there; the layer's copy operation and
    // default text colour are in force again afterwards.
    app::DrawMonoBits(x, y, w, h, row_bytes, bits.data(), app::kRopPaint);
    app::Gdi().text_rop = app::kRopCopy;
    app::RestoreTextColor();
}

void PortDrawStretchStrip(const GdiImage& im, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0 || im.width <= 0 || im.height <= 0) return;
    constexpr int32_t kEnd = 25, kPiece = 30, kMiddleRow = 10;
    // Tall boxes keep 25 rows at each end and fill the middle with pieces of up to 30 rows, each
    // starting at image row 10. A height of 100 gives 25 rows on top, middle pieces of 30 and 20,
    // and 25 rows at the bottom.
    if (h > 2 * kEnd) {
        strip_rows(im, x, w, y, 0, kEnd);
        strip_rows(im, x, w, y + h - kEnd, im.height - kEnd, kEnd);
        for (int32_t yy = y + kEnd; yy < y + h - kEnd; yy += kPiece)
            strip_rows(im, x, w, yy, kMiddleRow, std::min(kPiece, y + h - kEnd - yy));
        return;
    }
    // Small boxes: the image's top half and bottom half, the bottom one taken from a little
    // further inside the image so that the seam falls on its even middle.
    const int32_t offset = h < 11 ? 5 : h < 16 ? 4 : h < 31 ? 3 : 0;
    // An odd height gives the extra row to the bottom half. With a height of 20 and an image of 64
    // rows, the offset is 3, so the top takes rows 0 to 9 and the bottom rows 51 to 60.
    const int32_t top = h / 2, bottom = h - top;
    strip_rows(im, x, w, y, 0, top);
    strip_rows(im, x, w, y + top, std::max(0, im.height - bottom - offset), bottom);
}

void PortDrawRaisedFrame(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return;
    const LookColours& c = PortLayer().look;
    // The edges lie one pixel outside the box, so erasing the box afterwards doesn't touch them.
    edges(x - 1, y - 1, x + w + 1, y + h + 1, c.light_edge, c.dark_edge);
    app::EraseBox(x, y, w, h);
}

void PortDrawRaisedEdges(int32_t x, int32_t y, int32_t w, int32_t h) {
    const LookColours& c = PortLayer().look;
    edges(x, y, x + w, y + h, c.light_edge, c.dark_edge);
}

// Same edges as the raised version with light and dark swapped, which makes the box look pressed
// in.
void PortDrawSunkenEdges(int32_t x, int32_t y, int32_t w, int32_t h) {
    const LookColours& c = PortLayer().look;
    edges(x, y, x + w, y + h, c.dark_edge, c.light_edge);
}

void PortDrawFrameByStyle(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t style) {
    if (w <= 0 || h <= 0) return;
    const LookColours& c = PortLayer().look;
    // The top four bits choose the frame. 0x1000 and 0x3000 draw outside the box, one and two
    // pixels thick; 0x5000, 0x7000 and 0x9000 draw within it, and only 0x9000 is raised. Other
    // values draw nothing.
    switch (style & 0xF000) {
    case 0x1000:
        edges(x - 1, y - 1, x + w + 1, y + h + 1, c.dark_edge, c.light_edge);
        break;
    case 0x3000:
        edges(x - 1, y - 1, x + w + 1, y + h + 1, c.shadow, c.button_face);
        edges(x - 2, y - 2, x + w + 2, y + h + 2, c.dark_edge, c.light_edge);
        break;
    case 0x5000:
        edges(x, y, x + w, y + h, c.dark_edge, c.light_edge);
        break;
    case 0x7000:
        // The interior is filled only when the low five bits are zero. It is inset by two pixels,
        // which leaves room for both rings of edges.
        if ((style & 0x1F) == 0) solid(c.button_face, x + 2, y + 2, w - 4, h - 4);
        edges(x, y, x + w, y + h, c.dark_edge, c.light_edge);
        edges(x + 1, y + 1, x + w - 1, y + h - 1, c.shadow, c.button_face);
        break;
    case 0x9000:
        edges(x, y, x + w, y + h, c.light_edge, c.dark_edge);
        break;
    default:
        break;
    }
}

// Hands the function to the drawing layer, which can then draw these frames through the stored
// pointer. The parameters must keep matching that field.
void InstallFrameByStyle() {
    app::Gdi().frame_by_style = &PortDrawFrameByStyle;
}

void PortDrawButtonFace(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return;
    const GdiImage* im = PortImage(kImageFill2);
    if (PanelLookKind(PanelLook()) == PanelLookKind::Textured && im)
        PortDrawStretchStrip(*im, x, y, w, h);
    else
        solid(PortLayer().look.button_face, x, y, w, h);
    // The edges occupy the outermost pixels of the face, so they have to be drawn after it.
    PortDrawRaisedEdges(x, y, w, h);
}

} // namespace mizar::view
