#pragma once
// Fonts from PostScript Type 1 programs (segmented binary or resource-fork form). At load the
// program is decrypted and every glyph's charstring is run once into a vector path in font units;
// drawing scales and fills these paths. An AFM file beside the font file supplies the vertical
// metrics; without one they are taken from the glyphs of l, x and j.
#include "graphics/font.h"
#include "graphics/vector_path.h"

#include <string>
#include <vector>

namespace mizar::graphics {

struct GlyphNameEntry {
    char name[128];
    int32_t standardCode; // -1: not in the standard encoding
    int32_t charCode;
};

// The engine-wide glyph name table, sorted by name while a font loads.
std::vector<GlyphNameEntry>& GlyphNameTable();
void GlyphNameTableRestore();

class GOutlineFont : public GFont {
public:
    GOutlineFont();
    ~GOutlineFont() override = default;

    void DrawText(DrawPort* port, FloatPoint origin, const char* text) override;
    bool MeasureText(const char* text, FloatPoint& size, float pixelSize) override;
    bool LoadFromStream(ByteStream& stream) override;
    bool LoadFromFile(const char* path);
    bool SnapSize() override;
    float ScaledHeight() const override { return scale * unitsPerSize; }

    // Advance width of the glyph of a code from 32 to 255, in font units.
    float Advance(uint8_t code) const;
    GlyphPath& Glyph(uint8_t code) { return glyphs[code - 32 < 0 ? 0 : code - 32]; }

    GlyphPath glyphs[256];
    float unitsPerSize = 0;
    float scale = 1.0f;
    float inverseScale = 1.0f;
    float baseline = 0;
    float glyphXOffset = 0;
    float ascenderLine = 0, ascenderLine16 = 0, xHeightLine = 0, descenderLine = 0, descenderLine16 = 0;
    float capToBase = 0, xToBase = 0, ascenderHeight = 0, descenderDepth = 0;
    int32_t ascender = 0, xHeight = 0, descender = 0;
    std::string fontName, familyName, version, weight, copyright, foundry, publisher, formatDescription;
    int32_t uniqueId = 0;
    float italicAngle = 0;

    // Parses a decoded font program followed by any metrics text.
    bool Parse(std::vector<uint8_t>& data);
    void Reset();
};

// Finds the program behind its segment header and decodes the segments in place; the answer is
// the decoded length, 0 when the data is no segmented or resource-fork Type 1 font or is damaged.
uint32_t Type1DecodeProgram(std::vector<uint8_t>& data);

// Decrypts n bytes of eexec or charstring data in place from the key, which moves on past them.
void Type1Decrypt(uint8_t* p, size_t n, uint16_t& key);
// Lets tests run the plain form on a machine with the vector one; returns the previous choice.
bool Type1SetVectorDecrypt(bool on);

} // namespace mizar::graphics
