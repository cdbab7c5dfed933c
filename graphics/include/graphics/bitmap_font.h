#pragma once
// The engine's everyday panel font: ready-made glyph images for a fixed set of pixel sizes, one
// mask image (atlas) per size, read from the bitmap-font stream ('fnbm').
#include "graphics/font.h"
#include "graphics/image.h"

#include <map>
#include <vector>

namespace mizar::graphics {

constexpr uint32_t kBitmapFontTag = 0x666e626d; // 'fnbm'
constexpr uint32_t kBitmapFontVersion = 1;

// Space before, image width, space after; the glyph's rectangle in the atlas (right, bottom
// exclusive). The pen advances by a + b + c.
struct GlyphCell {
    float a = 0, b = 0, c = 0;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct BitmapFontSize {
    GlyphCell cells[256];
    float metrics[4] = {}; // pixel size, descent, descent, line height: kept, not read
    RefPtr<GImage> atlas;
};

class GBitmapFont : public GFont {
public:
    GBitmapFont();
    void DrawText(DrawPort* port, FloatPoint origin, const char* text) override;
    bool MeasureText(const char* text, FloatPoint& size, float pixelSize) override;
    // Every error raises; a damaged stream keeps the sizes read before it.
    bool LoadFromStream(ByteStream& stream) override;
    bool SnapSize() override;
    float ScaledHeight() const override { return 0.0f; }

    // The size drawn for a requested size: the nearest key at or below; null when none.
    const BitmapFontSize* SizeFor(float size) const;

    std::map<int32_t, BitmapFontSize> sizes;
    std::vector<int32_t> sizeList; // filled by the first SnapSize that misses

private:
    // A string's glyph masks at their places in one mask of its box, drawn as one image, and the
    // glyphs drawn on their own after it (indices into the string's glyphs). Kept for the strings
    // drawn again with the same glyphs at the same places, the atlas held so it cannot be another.
    struct GlyphRun {
        RefPtr<GImage> atlas;
        std::vector<int32_t> key;
        RefPtr<GImage> mask;
        std::vector<uint32_t> singles;
    };
    static constexpr size_t kKeptRuns = 32;
    std::vector<GlyphRun> runs;
    size_t nextRun = 0;
};

} // namespace mizar::graphics
