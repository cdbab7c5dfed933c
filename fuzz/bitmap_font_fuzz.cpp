// Font items come from image libraries: whatever their bytes, the bitmap-font reader loads them or
// raises its error, registers nothing broken, and what it loads measures and draws inside its
// atlases and the target image.
#include <cstdint>
#include <new>

#include "graphics/bitmap_font.h"
#include "graphics/exceptions.h"
#include "graphics/ports.h"
#include "graphics/resource_item.h"
#include "graphics/stream.h"

using namespace mizar::graphics;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 22)) return 0;
    RefPtr<GBitmapFont> font(new GBitmapFont);
    try {
        MemoryStream s(data, uint32_t(size), ByteOrder::Little);
        font->LoadFromStream(s);
    } catch (const GSystemException&) {
    } catch (const std::bad_alloc&) {
    }
    RefPtr<GImage> target = GImageCreateSized(64, 24, ImageFormat::Bgra32);
    RefPtr<DrawPort> port = GfxPortOpenOffscreen(target);
    static const char* const kTexts[] = {"Az09 !", "\x01\x7f\x80\xff", "W"};
    for (auto& [key, block] : font->sizes) {
        font->TextAttr::SetTextSize(float(key));
        for (const char* text : kTexts) {
            FloatPoint extent;
            font->MeasureText(text, extent, 0);
            font->DrawText(port.get(), FloatPoint{-3.0f, 2.0f}, text);
        }
    }
    font->SetTextSize(7.0f);

    // Through the font list: a damaged item leaves nothing registered.
    BitmapFontResourceItem item("fuzzed", 0, uint32_t(size), data);
    RefPtr<GFont> out;
    int32_t id = 0;
    FontFromResourceItem(out, &item, id);
    FontListRemove();
    return 0;
}
