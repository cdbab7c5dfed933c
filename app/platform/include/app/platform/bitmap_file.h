#pragma once
// One-bit bitmaps of a selected area and their bitmap files: a 14-byte file header, the 40-byte
// information header and a black-and-white palette, then the rows from the bottom up. GUI thread.
#include <cstdint>
#include <string>
#include <vector>

namespace mizar::app {

// Rows from the top, bit 7 of a byte first; a set bit is ink (black), a clear one paper.
struct MonoBitmap {
    int32_t width = 0, height = 0;
    int32_t row_bytes = 0; // at least (width + 7) / 8
    std::vector<uint8_t> bits;

    MonoBitmap() = default;
    MonoBitmap(int32_t w, int32_t h);
    bool ink(int32_t x, int32_t y) const;
    void set_ink(int32_t x, int32_t y, bool on);
};

constexpr uint32_t kBitmapDataOffset = 62;
// Areas above this many pixels a side are refused (the file's sizes stay far inside 32 bits).
constexpr int32_t kBitmapMaxSide = 32768;

// The whole file's bytes; empty for an empty, inconsistent or too large bitmap.
std::vector<uint8_t> EncodeBitmapFile(const MonoBitmap& bitmap);
// Writes the file; an existing file is replaced only once the new one is whole on the disk.
// 0, or -50 for a bitmap that cannot be written, or the file layer's error for the disk.
int32_t WriteBitmapFile(const MonoBitmap& bitmap, const std::string& path);

} // namespace mizar::app
