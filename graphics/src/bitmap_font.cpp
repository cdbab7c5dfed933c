#include "graphics/bitmap_font.h"

#include "graphics/blit.h"
#include "graphics/draw_port.h"
#include "graphics/exceptions.h"
#include "graphics/ports.h"
#include "graphics/stream.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <typeinfo>
#include <vector>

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

// One glyph as DrawText places it: the atlas rectangle and where its corner goes.
struct PlacedGlyph {
    IntRect source;
    int32_t x, y;
};

// Whether the glyphs may be drawn as one mask of the string's box (`box`): an offscreen port's
// plain blit of a mask whose transfer leaves the pixels of alpha 0 untouched, so the gaps between
// glyphs change nothing.
bool RunDrawable(DrawPort* port, const GImage& atlas, const std::vector<PlacedGlyph>& glyphs, IntRect& box) {
    if (glyphs.size() < 2 || !dynamic_cast<OffscreenPort*>(port)) return false;
    if (atlas.format != ImageFormat::Grey8 || atlas.drawMode != ImageDrawMode::Mask || !atlas.pixels ||
        !atlas.blitter)
        return false;
    const ImageBlitter& blitter = *atlas.blitter.get();
    if (typeid(blitter) != typeid(DefaultImageBlitter)) return false;
    const PixelTransfer& t = atlas.paintTransfer;
    if (t.mode != TransferMode::Over && t.mode != TransferMode::Blend) return false;
    if (t.channels != ChannelMask::Colour && t.channels != ChannelMask::Alpha &&
        t.channels != ChannelMask::All)
        return false;
    int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
    for (const PlacedGlyph& g : glyphs) {
        left = std::min<int64_t>(left, g.x);
        top = std::min<int64_t>(top, g.y);
        right = std::max<int64_t>(right, int64_t(g.x) + g.source.width());
        bottom = std::max<int64_t>(bottom, int64_t(g.y) + g.source.height());
    }
    constexpr int64_t kMaxRun = 4096;
    if (right - left > kMaxRun || bottom - top > kMaxRun || right > INT32_MAX || bottom > INT32_MAX)
        return false;
    // Every glyph's corner lies in the box, so each one's device place is in range when both of
    // the box's corners are.
    for (const int64_t v : {port->intOrigin.x + left, port->intOrigin.x + right, port->intOrigin.y + top,
                            port->intOrigin.y + bottom})
        if (v < INT32_MIN || v > INT32_MAX) return false;
    box = IntRect{int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)};
    return true;
}

// Puts the glyphs' masks into `run` at their places in `box`, and in `singles` those to draw on
// their own after it, in order: a glyph whose inked pixels meet one already in the run or one
// left to be drawn alone, so every pixel still takes its glyphs' ink in the order of the string.
void FillRun(GImage& run, const GImage& atlas, const std::vector<PlacedGlyph>& glyphs, const IntRect& box,
             std::vector<uint32_t>& singles) {
    thread_local std::vector<uint8_t> alone; // the ink of the glyphs drawn alone, once there is one
    const size_t w = size_t(box.width());
    for (int32_t y = 0; y < box.height(); ++y)
        std::memset(run.Row(y), 0, w);
    singles.clear();
    // The columns the run's glyphs cover so far: ink can meet only there.
    int32_t usedLeft = INT32_MAX, usedRight = INT32_MIN;
    for (size_t n = 0; n < glyphs.size(); ++n) {
        const PlacedGlyph& g = glyphs[n];
        const int32_t gw = g.source.width(), gh = g.source.height();
        const int32_t x0 = g.x - box.left, y0 = g.y - box.top;
        auto from = [&](int32_t y) { return atlas.Row(g.source.top + y) + g.source.left; };
        auto marked = [&](int32_t y) { return alone.data() + size_t(y0 + y) * w + size_t(x0); };
        const int32_t lo = std::max(x0, usedLeft) - x0, hi = std::min(x0 + gw, usedRight) - x0;
        bool met = false;
        for (int32_t y = 0; y < gh && !met; ++y) {
            const uint8_t* ink = from(y);
            const uint8_t* to = run.Row(y0 + y) + x0;
            for (int32_t i = lo; i < hi; ++i)
                met |= ink[i] != 0 && to[i] != 0;
            if (!singles.empty()) {
                const uint8_t* mark = marked(y);
                for (int32_t i = 0; i < gw; ++i)
                    met |= ink[i] != 0 && mark[i] != 0;
            }
        }
        if (met) {
            if (singles.empty()) alone.assign(w * size_t(box.height()), 0);
            singles.push_back(uint32_t(n));
        } else {
            usedLeft = std::min(usedLeft, x0);
            usedRight = std::max(usedRight, x0 + gw);
        }
        for (int32_t y = 0; y < gh; ++y) {
            uint8_t* to = met ? marked(y) : run.Row(y0 + y) + x0;
            const uint8_t* ink = from(y);
            for (int32_t i = 0; i < gw; ++i)
                to[i] |= ink[i];
        }
    }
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
    // A port that draws text of its own from a blit comes back here: that draw takes its own list
    // and no kept run, so nothing this one holds moves under it.
    thread_local int depth = 0;
    thread_local std::vector<PlacedGlyph> outer;
    std::vector<PlacedGlyph> inner;
    std::vector<PlacedGlyph>& glyphs = depth == 0 ? outer : inner;
    const struct Depth {
        Depth() { ++depth; }
        ~Depth() { --depth; }
    } nested;
    glyphs.clear();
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
                glyphs.push_back(PlacedGlyph{src, int32_t(x), int32_t(y)});
        }
        penX += cell.b + cell.c;
    }
    // The string as one run of glyph masks: one blit of its box instead of one per glyph.
    IntRect box;
    if (depth == 1 && RunDrawable(port, atlas, glyphs, box)) {
        thread_local std::vector<int32_t> key;
        key.clear();
        for (const PlacedGlyph& g : glyphs)
            for (int32_t v : {g.x - box.left, g.y - box.top, g.source.left, g.source.top, g.source.right,
                              g.source.bottom})
                key.push_back(v);
        GlyphRun* run = nullptr;
        for (GlyphRun& kept : runs)
            if (kept.atlas.get() == &atlas && kept.key == key) {
                run = &kept;
                break;
            }
        if (!run) {
            RefPtr<GImage> mask = GImageCreateSized(box.width(), box.height(), ImageFormat::Grey8);
            if (mask && mask->pixels) {
                if (runs.size() < kKeptRuns) runs.emplace_back();
                run = &runs[nextRun++ % runs.size()];
                run->atlas = size->atlas;
                run->key = key;
                run->mask = mask;
                FillRun(*mask, atlas, glyphs, box, run->singles);
                mask->drawMode = ImageDrawMode::Mask;
            }
        }
        if (run) {
            GImage& mask = *run->mask;
            mask.keyColour = atlas.keyColour;
            mask.paintTransfer = atlas.paintTransfer;
            mask.blitter = atlas.blitter;
            port->DrawImageRect(&mask, box.left, box.top, 0, 0, mask.width, mask.height);
            for (uint32_t i : run->singles) {
                const PlacedGlyph& g = glyphs[i];
                port->DrawImageRect(&atlas, g.x, g.y, g.source.left, g.source.top, g.source.width(),
                                    g.source.height());
            }
            return;
        }
    }
    for (const PlacedGlyph& g : glyphs)
        port->DrawImageRect(&atlas, g.x, g.y, g.source.left, g.source.top, g.source.width(),
                            g.source.height());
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
