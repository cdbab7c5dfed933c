// Type 1 font files and AFM texts come from outside: whatever their bytes, the reader loads them
// or answers false, and what it loads measures and draws. The first byte chooses the way in: a
// whole font program through a stream, or bytes parsed as a decoded program followed by metrics.
#include <cstdint>
#include <new>
#include <vector>

#include "graphics/exceptions.h"
#include "graphics/outline_font.h"
#include "graphics/ports.h"
#include "graphics/stream.h"

using namespace mizar::graphics;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    RefPtr<GOutlineFont> font(new GOutlineFont);
    bool loaded = false;
    try {
        if (data[0] & 1) {
            MemoryStream s(data + 1, uint32_t(size - 1), ByteOrder::Little);
            loaded = font->LoadFromStream(s);
        } else {
            std::vector<uint8_t> text(data + 1, data + size);
            loaded = font->Parse(text);
        }
    } catch (const GSystemException&) {
    } catch (const std::bad_alloc&) {
    }
    if (!loaded) return 0;
    RefPtr<GImage> target = GImageCreateSized(64, 24, ImageFormat::Bgra32);
    RefPtr<DrawPort> port = GfxPortOpenOffscreen(target);
    font->SetTextSize(14.0f);
    FloatPoint extent;
    font->MeasureText("AVjx", extent, 0);
    font->DrawText(port.get(), FloatPoint{-3.0f, 2.0f}, "AVjx !\x01\x80");
    return 0;
}
