#include "graphics/bitmap_font.h"

#include "graphics/draw_port.h"
#include "graphics/exceptions.h"
#include "graphics/stream.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace mizar::graphics {

namespace {

constexpr uint32_t kCellBytes = 7 * 4;
// Pixel size, four metrics, first and end: the least a size block holds before its atlas.
constexpr uint32_t kSizeBlockMinBytes = 4 + 16 + 8;

int32_t SizeKey(float size) {
    const float k = std::floor(size + 0.5f);
    if (!(k > -2147483648.0f && k < 2147483647.0f)) return 0;
    return int32_t(k);
}

int32_t ReadI32(ByteStream& s) {
    int32_t v = 0;
    if (!s.ReadValue(&v, 4)) GfxThrowLastError();
    return v;
}

float ReadF32(ByteStream& s) {
    float v = 0;
    if (!s.ReadReal(&v, 4)) GfxThrowLastError();
    return v;
}

// The cell's atlas rectangle cut to the atlas, as integers; (dx, dy) is how far the cut moved
// its top-left corner, so the glyph stays where it would have been drawn.
bool CellSource(const GlyphCell& cell, const GImage& atlas, IntRect& r, int32_t& dx, int32_t& dy) {
    r = IntRect{FastTruncate(cell.x0), FastTruncate(cell.y0), FastTruncate(cell.x1), FastTruncate(cell.y1)};
    const int32_t left = r.left, top = r.top;
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, atlas.width);
    r.bottom = std::min(r.bottom, atlas.height);
    dx = r.left - left;
    dy = r.top - top;
    return r.right > r.left && r.bottom > r.top;
}

} // namespace

GBitmapFont::GBitmapFont() {
    type = FontType::Bitmap;
}

const BitmapFontSize* GBitmapFont::SizeFor(float size) const {
    // The nearest key at or below, as stepping down one by one would find it; nothing below 1.
    const int32_t key = SizeKey(size);
    if (key <= 0) return nullptr;
    auto it = sizes.upper_bound(key);
    if (it == sizes.begin()) return nullptr;
    --it;
    if (it->first <= 0) return nullptr;
    return it->second.atlas ? &it->second : nullptr;
}

bool GBitmapFont::LoadFromStream(ByteStream& s) {
    ReadFontHeader(s, this);
    uint32_t tag = 0, version = 0;
    StreamReadU32(s, tag);
    StreamReadU32(s, version);
    if (tag != kBitmapFontTag || version != kBitmapFontVersion) GfxThrowLastError();
    const int32_t count = ReadI32(s);
    // A count the stream cannot hold is damage, found before anything is read for it.
    if (count < 0 || uint64_t(count) * kSizeBlockMinBytes > s.Remaining()) GfxThrowLastError();
    for (int32_t i = 0; i < count; ++i) {
        BitmapFontSize block;
        const int32_t pixelSize = ReadI32(s);
        for (float& m : block.metrics)
            m = ReadF32(s);
        const int32_t first = ReadI32(s);
        const int32_t end = ReadI32(s);
        if (end > 256 || end < 0 || first >= 256 || first < 0) GfxThrowLastError();
        if (first < end) {
            if (uint64_t(end - first) * kCellBytes > s.Remaining()) GfxThrowLastError();
            for (int32_t c = first; c < end; ++c) {
                GlyphCell& cell = block.cells[c];
                for (float* f : {&cell.a, &cell.b, &cell.c, &cell.x0, &cell.y0, &cell.x1, &cell.y1})
                    *f = ReadF32(s);
            }
        }
        block.atlas = GImageCreateSized(1, 1, ImageFormat::Grey8);
        if (!block.atlas) GfxThrowLastError();
        GImageRead(s, *block.atlas);
        sizes.emplace(pixelSize, std::move(block)); // a size already present keeps its first block
    }
    return true;
}

bool GBitmapFont::SnapSize() {
    const int32_t key = SizeKey(textSize);
    if (sizes.count(key)) return true;
    if (sizeList.empty())
        for (auto& [k, block] : sizes)
            sizeList.push_back(k);
    if (sizeList.empty()) return true;
    int32_t chosen;
    if (key <= sizeList.front())
        chosen = sizeList.front();
    else if (key >= sizeList.back())
        chosen = sizeList.back();
    else
        chosen = *(std::lower_bound(sizeList.begin(), sizeList.end(), key) - 1);
    TextAttr::SetTextSize(float(chosen));
    return true;
}

void GBitmapFont::DrawText(DrawPort* port, FloatPoint origin, const char* text) {
    if (!text || !*text || !port) return;
    const BitmapFontSize* size = SizeFor(textSize);
    if (!size) return;
    GImage& atlas = *size->atlas;
    atlas.keyColour = textColor;
    float penX = origin.x;
    const float penY = origin.y;
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    if (p[0] < 128) penX += size->cells[p[0]].a;
    for (; *p; ++p) {
        if (*p >= 128) continue;
        const GlyphCell& cell = size->cells[*p];
        penX += cell.a;
        IntRect src;
        int32_t dx, dy;
        if (CellSource(cell, atlas, src, dx, dy)) {
            // A damaged cell's offset can take the glyph beyond any int: such a glyph is not drawn.
            const int64_t x = int64_t(FastTruncate(penX)) + dx, y = int64_t(FastTruncate(penY)) + dy;
            if (x >= INT32_MIN && x <= INT32_MAX && y >= INT32_MIN && y <= INT32_MAX)
                port->DrawImageRect(&atlas, int32_t(x), int32_t(y), src.left, src.top, src.width(),
                                    src.height());
        }
        penX += cell.b + cell.c;
    }
}

bool GBitmapFont::MeasureText(const char* text, FloatPoint& result, float pixelSize) {
    if (!text || !*text) return false;
    const BitmapFontSize* size = SizeFor(pixelSize != 0.0f ? pixelSize : textSize);
    if (!size) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    float width = p[0] < 128 ? size->cells[p[0]].a : 0.0f;
    float height = 0.0f;
    for (; *p; ++p) {
        if (*p >= 128) continue;
        const GlyphCell& cell = size->cells[*p];
        width += cell.a + cell.b + cell.c;
        height = std::max(height, cell.y1);
    }
    result = FloatPoint{width, height};
    return true;
}

} // namespace mizar::graphics
