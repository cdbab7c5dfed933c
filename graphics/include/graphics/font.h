#pragma once
// Fonts: counted engine objects that draw and measure an 8-bit text at a point of a drawing port,
// and the engine's font list, which registers every font under a 32-bit identifier (positive for
// the fonts of resource items, negative for system fonts). A TextAttr names its font by that id.
#include "graphics/attributes.h"
#include "graphics/refcount.h"

#include <cstdint>
#include <map>
#include <string>

namespace mizar::graphics {

class ByteStream;
class DrawPort;
class ResourceItem;

struct FontType {
    enum : int32_t { Outline = 2, Bitmap = 4 };
};

constexpr uint32_t kFontHeaderTag = 0x464f4e54; // 'FONT'
constexpr uint32_t kFontHeaderVersion = 1;

class GFont : public RefCounted, public AttributeSet {
public:
    // The engine's default stroke, paint and text, with stroke width and text size 0, font id 0
    // and opaque black text.
    GFont();
    ~GFont() override = default;

    // Draws the text with the top of its line at the origin.
    virtual void DrawText(DrawPort* port, FloatPoint origin, const char* text) = 0;
    // Width and height of the text at a pixel size (0: the font's own); false when it cannot.
    virtual bool MeasureText(const char* text, FloatPoint& size, float pixelSize) = 0;
    // The system font handle behind the font; 0 for the engine's own fonts.
    virtual uintptr_t NativeHandle() const { return 0; }
    virtual bool LoadFromStream(ByteStream& stream) = 0;
    // Moves the text size to one the font has.
    virtual bool SnapSize() = 0;
    virtual float ScaledHeight() const = 0;

    // The text colour also becomes the paint colour (and enables paint); a new size is snapped.
    void SetTextColor(Color c) override;
    void SetTextSize(float size) override;

    int32_t type = 0;
    std::string name; // the font item it came from (hides the name attribute on purpose)
};

// The engine's description of a system font; only size, style flags and face are read.
struct FontDescription {
    int16_t size = 0;   // character height in pixels
    uint16_t style = 0; // low byte: bit 0 italic, bit 1 bold
    uint32_t word3 = 0;
    uint32_t word4 = 1;
    uint32_t word5 = 0;
    char faceName[260] = {};
};

struct FontStyle {
    enum : uint8_t { Italic = 1, Bold = 2 };
};

struct FontList {
    std::map<int32_t, RefPtr<GFont>> fonts;
    int32_t nextResourceId = 0; // increased before use: the first resource font gets 1
    int32_t nextSystemId = 0;   // decreased before use: the first system font gets -1
};

// A new empty font of type 2 or 4 (count 0); null for any other type, or while outline fonts
// are not part of the engine.
GFont* FontCreate(int32_t type);
// The font's attribute records, then 'FONT' and version 1; another tag or version raises.
void ReadFontHeader(ByteStream& stream, GFont* font);

FontList& FontListGet();
bool FontListInstall();
// Releases every registered font.
void FontListRemove();
void FontById(RefPtr<GFont>& out, int32_t id);
// Null when the item is no font or cannot be read; a second item of a known name answers the
// first font. `id` is untouched for items that are not fonts of a known format.
void FontFromResourceItem(RefPtr<GFont>& out, const ResourceItem* item, int32_t& id);
void FindFontByName(RefPtr<GFont>& out, const char* name);
// Compares the text size alone.
void FindFontBySize(RefPtr<GFont>& out, const FontDescription& description);
GFont* CreateSystemFont(const FontDescription& description);
// The id of a registered font of the description's size, or of a new system font.
bool FontIdForSystemFont(const FontDescription& description, int32_t& id);

} // namespace mizar::graphics
