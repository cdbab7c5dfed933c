/*
 * Turns a one-bit image held in memory into a bottom-up BMP file on disk. Callers draw through the
 * bounds-checked pixel methods; WriteBitmapFile then has EncodeBitmapFile check the fields and
 * build the whole file in memory before anything is written. In memory a set bit is ink and rows
 * are byte-aligned, while the file stores ink as clear bits in rows padded to four bytes.
 */
#include "app/platform/bitmap_file.h"

#include "platform/core/atomic_file.h"
#include "platform/core/byteorder.h"

#include <cerrno>

namespace mizar::app {

namespace {

constexpr uint32_t kFileHeader = 14, kInfoHeader = 40;
constexpr int32_t kParamError = -50, kIoError = -36, kDiskFull = -34;
constexpr int32_t kPixelsPerMetre = 2835; // 72 dots per inch

// Rounds up to whole 32-bit words, as BMP rows need: width 33 gives (33 + 31) / 32 = 2 words, so 8
// bytes.
uint64_t FileRowBytes(int32_t width) {
    return ((uint64_t(width) + 31) / 32) * 4;
}

// The fields can change after construction, so they are checked before bits is indexed. The sign
// tests come first because the uint64_t casts would turn a negative side into a huge number.
bool Consistent(const MonoBitmap& b) {
    if (b.width <= 0 || b.height <= 0 || b.width > kBitmapMaxSide || b.height > kBitmapMaxSide) return false;
    if (b.row_bytes < (b.width + 7) / 8) return false;
    return uint64_t(b.row_bytes) * uint64_t(b.height) <= b.bits.size();
}

} // namespace

MonoBitmap::MonoBitmap(int32_t w, int32_t h)
    : width(w), height(h), row_bytes(w > 0 ? (w + 7) / 8 : 0),
      bits(w > 0 && h > 0 ? size_t(row_bytes) * size_t(h) : 0) {}

bool MonoBitmap::ink(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    return bits[size_t(y) * size_t(row_bytes) + size_t(x >> 3)] & (0x80 >> (x & 7));
}

void MonoBitmap::set_ink(int32_t x, int32_t y, bool on) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    uint8_t& byte = bits[size_t(y) * size_t(row_bytes) + size_t(x >> 3)];
    const uint8_t mask = uint8_t(0x80 >> (x & 7));
    byte = on ? uint8_t(byte | mask) : uint8_t(byte & ~mask);
}

std::vector<uint8_t> EncodeBitmapFile(const MonoBitmap& b) {
    if (!Consistent(b)) return {};
    const uint64_t row = FileRowBytes(b.width);
    const uint64_t image = row * uint64_t(b.height);
    const uint64_t total = kBitmapDataOffset + image;
    if (total > UINT32_MAX) return {};
    // The zero fill supplies the header fields not set below and the black palette entry.
    std::vector<uint8_t> out(size_t(total), 0);
    uint8_t* p = out.data();
    p[0] = 'B';
    p[1] = 'M';
    platform::put_le32(p + 2, uint32_t(total));
    platform::put_le32(p + 10, kBitmapDataOffset);
    uint8_t* info = p + kFileHeader;
    platform::put_le32(info, kInfoHeader);
    platform::put_le32(info + 4, uint32_t(b.width));
    platform::put_le32(info + 8, uint32_t(b.height));
    platform::put_le16(info + 12, 1); // planes
    platform::put_le16(info + 14, 1); // bits per pixel
    platform::put_le32(info + 20, uint32_t(image));
    platform::put_le32(info + 24, kPixelsPerMetre);
    platform::put_le32(info + 28, kPixelsPerMetre);
    platform::put_le32(info + 32, 2);
    // Palette: index 0 black, index 1 white; ink is a clear bit in the file.
    uint8_t* palette = info + kInfoHeader;
    palette[4] = palette[5] = palette[6] = 0xFF;
    for (int32_t y = 0; y < b.height; ++y) {
        // A positive height in the header means rows run bottom to top, so row 0 goes last.
        uint8_t* dest = p + kBitmapDataOffset + size_t(b.height - 1 - y) * size_t(row);
        const uint8_t* src = b.bits.data() + size_t(y) * size_t(b.row_bytes);
        // Width 10 takes 2 bytes with a tail of 2; 0xFF >> 2 = 0x3F then sets the six unused low
        // bits.
        const int32_t bytes = (b.width + 7) / 8;
        for (int32_t i = 0; i < bytes; ++i)
            dest[i] = uint8_t(~src[i]);
        // Bits past the width stay paper.
        if (const int32_t tail = b.width & 7) dest[bytes - 1] |= uint8_t(0xFF >> tail);
    }
    return out;
}

int32_t WriteBitmapFile(const MonoBitmap& bitmap, const std::string& path) {
    const std::vector<uint8_t> bytes = EncodeBitmapFile(bitmap);
    if (bytes.empty() || path.empty()) return kParamError;
    if (platform::WriteFileAtomically(path, bytes.data(), bytes.size())) return 0;
    // errno has to be read before another call can overwrite it.
    return errno == ENOSPC ? kDiskFull : kIoError;
}

} // namespace mizar::app
