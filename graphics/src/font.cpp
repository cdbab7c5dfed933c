#include "graphics/font.h"

#include "graphics/attribute_records.h"
#include "graphics/bitmap_font.h"
#include "graphics/exceptions.h"
#include "graphics/outline_font.h"
#include "graphics/resource_item.h"
#include "graphics/stream.h"
#include "graphics/system_font.h"
#include "state.h"

#include <cstring>
#include <new>

namespace mizar::graphics {

GFont::GFont() {
    StrokeAttr::SetStroke(DefaultStroke());
    PaintAttr::SetPaint(DefaultPaint());
    TextAttr::SetText(DefaultText());
    strokeWidth = 0.0f;
    TextAttr::SetTextSize(0.0f);
    TextAttr::SetTextFont(0);
    TextAttr::SetTextColor(ColorBlack);
}

void GFont::SetTextColor(Color c) {
    TextAttr::SetTextColor(c);
    PaintAttr::SetPaintColor(c);
    paintEnabled = 1;
}

void GFont::SetTextSize(float size) {
    TextAttr::SetTextSize(size);
    SnapSize();
}

GFont* FontCreate(int32_t type) {
    switch (type) {
    case FontType::Bitmap: {
        auto* f = new (std::nothrow) GBitmapFont;
        if (!f) GfxThrowSystemError(kGfxErrorOutOfMemory);
        return f;
    }
    case FontType::Outline: {
        auto* f = new (std::nothrow) GOutlineFont;
        if (!f) GfxThrowSystemError(kGfxErrorOutOfMemory);
        return f;
    }
    default:
        return nullptr;
    }
}

void ReadFontHeader(ByteStream& s, GFont* font) {
    ReadAttributeSet(s, font);
    uint32_t tag = 0, version = 0;
    StreamReadU32(s, tag);
    StreamReadU32(s, version);
    if (tag != kFontHeaderTag || version != kFontHeaderVersion) GfxThrowLastError();
}

FontList& FontListGet() {
    GraphicsState& g = GfxState();
    if (!g.fontList) {
        g.fontList = new FontList;
        g.fontListOwned = true;
    }
    return *g.fontList;
}

bool FontListInstall() {
    FontListGet();
    return GfxState().fontList != nullptr;
}

void FontListRemove() {
    GraphicsState& g = GfxState();
    if (g.fontListOwned) delete g.fontList;
    g.fontList = nullptr;
    g.fontListOwned = false;
}

void FontById(RefPtr<GFont>& out, int32_t id) {
    FontList& list = FontListGet();
    auto it = list.fonts.find(id);
    out = it == list.fonts.end() ? RefPtr<GFont>() : it->second;
}

void FindFontByName(RefPtr<GFont>& out, const char* name) {
    out = nullptr;
    if (!name) return;
    for (auto& [id, font] : FontListGet().fonts)
        if (font && font->name == name) {
            out = font;
            return;
        }
}

void FindFontBySize(RefPtr<GFont>& out, const FontDescription& d) {
    out = nullptr;
    for (auto& [id, font] : FontListGet().fonts)
        if (font && font->textSize == float(d.size)) {
            out = font;
            return;
        }
}

void FontFromResourceItem(RefPtr<GFont>& out, const ResourceItem* item, int32_t& id) {
    out = nullptr;
    if (!item || item->Kind() != kResourceKindFont) return;
    int32_t type;
    if (item->Format() == kResourceFormatType1)
        type = FontType::Outline;
    else if (item->Format() == kResourceFormatBitmap)
        type = FontType::Bitmap;
    else
        return;
    id = 0;
    try {
        FindFontByName(out, item->Name());
        if (out) {
            id = int32_t(out->textFont);
            return;
        }
        RefPtr<GFont> font(FontCreate(type));
        if (!font) return;
        MemoryStream stream(item->Data(), item->Size(), ByteOrder::Little);
        if (!font->LoadFromStream(stream)) return;
        font->name = item->Name();
        font->type = type;
        FontList& list = FontListGet();
        const int32_t next = ++list.nextResourceId;
        font->TextAttr::SetTextFont(uint32_t(next));
        list.fonts[next] = font;
        out = font;
        id = next;
    } catch (...) {
        // A broken item never stops the caller; nothing of it stays registered.
        out = nullptr;
    }
}

GFont* CreateSystemFont(const FontDescription& d) {
    auto* font = new (std::nothrow) GSystemFont;
    if (!font) return nullptr;
    if (!font->Create(d)) {
        delete font;
        return nullptr;
    }
    return font;
}

bool FontIdForSystemFont(const FontDescription& d, int32_t& id) {
    id = 0;
    RefPtr<GFont> found;
    FindFontBySize(found, d);
    if (found) {
        id = int32_t(found->textFont);
        return true;
    }
    RefPtr<GFont> font(CreateSystemFont(d));
    if (!font) return false;
    FontList& list = FontListGet();
    const int32_t next = --list.nextSystemId;
    font->TextAttr::SetTextFont(uint32_t(next));
    const bool inserted = list.fonts.emplace(next, font).second;
    id = next;
    return inserted;
}

} // namespace mizar::graphics
