#pragma once
// One-bit pictures of waveforms, made only from overviews (one (low, high) pair of signed bytes
// per 256 frames): the renderer, the kept picture a window redraws from, and the bit operations
// on such pictures. Rows are whole 32-bit words; in a byte the highest bit is the leftmost pixel.
// GUI thread only.
#include <cstdint>
#include <vector>

#include "app/platform/handles.h"

namespace mizar::audio::files {

struct OverviewPicture {
    std::vector<uint8_t> bits; // (height + 2) rows
    int32_t row_bytes = 0;
    int32_t height = 0;
    int32_t columns = 0; // drawn
};

// Pictures larger than this are refused (the caller's box is erased instead).
constexpr int64_t kOverviewPictureLimit = 64ll << 20;

// Renders the overview image (header included, `overview_bytes` bounding every read) into the
// picture: `columns` pixel columns over the chosen frames (frame_count <= 0: to the end), `skip`
// columns left out, one pair over several columns only with `stretch`. The columns drawn.
int32_t OverviewRenderPicture(OverviewPicture* out, int32_t width, int32_t height, int32_t columns,
                              int32_t skip, bool stretch, const uint8_t* overview, int32_t overview_bytes,
                              int32_t start_frame, int32_t frame_count);
// The same from an overview handle, drawn at (x, y) in the port's colours, or kept (keep set) as
// the program's kept picture. The columns drawn.
int32_t OverviewRender(int32_t x, int32_t y, int32_t width, int32_t height, int32_t columns, int32_t skip,
                       bool stretch, app::Handle overview, int32_t overview_bytes, int32_t start_frame,
                       int32_t frame_count, bool keep);
// The kept picture, or null; its owner is the last window that asked for it.
const OverviewPicture* OverviewKept();
void OverviewReleaseKept();
// Draws a picture's rows 0 .. height - 1 at (x, y) in the foreground colour over the background.
void OverviewPictureDraw(int32_t x, int32_t y, const OverviewPicture& picture, int32_t width);

// The four dim patterns (Middle, Dark, None, Bright) by the low two bits of the shading byte.
uint32_t DimPatternRow(int32_t shading, int32_t row);
// Bit operations of a picture (nothing beyond its bytes is touched).
void BitmapVLine(int32_t x, int32_t n, int32_t mode, OverviewPicture* picture);
void BitmapHRun(int32_t x, int32_t row, int32_t width, OverviewPicture* picture);
void BitmapDimRange(int32_t x, int32_t width, int32_t rows, int32_t shading, OverviewPicture* picture);

// A drawing bitmap with an inclusive clip rectangle (the span and rectangle operations).
struct DrawBitmap {
    uint8_t* base = nullptr;
    int32_t row_bytes = 0;
    int32_t rows = 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};
void BitmapColumnMark(int32_t x, int32_t height, int32_t mode, uint8_t* bits, int32_t row_bytes,
                      int32_t total);
void BitmapDimColumns(int32_t x, int32_t width, int32_t height, uint8_t* bits, int32_t row_bytes,
                      int32_t total);
// Edge points of `count` columns from x, one per (low, high) pair of 16-bit values.
void WaveColumnsToBitmap(int32_t x, int32_t centre, const int16_t* pairs, const DrawBitmap& clip,
                         int32_t gain, int32_t count);
void BitmapXorFillDown(const DrawBitmap& clip);
void BitmapSpanClipped(const DrawBitmap& b, int32_t x, int32_t y, int32_t width, uint16_t pattern);
void BitmapSpan(const DrawBitmap& b, int32_t x, int32_t y, int32_t width, uint16_t pattern);
void BitmapClearSpan(const DrawBitmap& b, int32_t x, int32_t y, int32_t width);
void BitmapInvertRect(const DrawBitmap& b, int32_t x, int32_t y, int32_t width, int32_t height);

} // namespace mizar::audio::files
