// The image cache files are outside bytes: whatever the .idx and .db hold, the loader fills the
// cache or raises its error, and every loaded frame can be fetched, drawn and saved again.
// Input: a 32-bit length of the .idx bytes, the .idx bytes, then the .db bytes.
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "graphics/draw_port.h"
#include "graphics/exceptions.h"
#include "graphics/image_cache.h"

using namespace mizar::graphics;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > (1u << 22)) return 0;
    uint32_t indexSize;
    std::memcpy(&indexSize, data, 4);
    data += 4;
    size -= 4;
    if (indexSize > size) indexSize = uint32_t(size);
    ImageCacheSetFiles("", "");
    try {
        ImageCacheLoadBuffers(data, indexSize, data + indexSize, uint32_t(size - indexSize));
    } catch (const GSystemException&) {
        ImageCacheClear();
    } catch (const std::bad_alloc&) {
        ImageCacheClear();
    }
    RefPtr<GImage> target = GImageCreateSized(48, 48, ImageFormat::Bgra32);
    RefPtr<DrawPort> port = GfxPortOpenOffscreen(target);
    std::vector<CacheKey> keys;
    for (const auto& [serial, entry] : ImageCache().entries)
        keys.push_back(entry.key);
    for (const CacheKey& key : keys) {
        ImageLayer layer;
        if (ImageCacheGet(key, layer)) layer.Draw(port.get());
    }
    GrowingStream out;
    out.Open();
    for (auto& [serial, entry] : ImageCache().entries)
        if (entry.layer) ImageLayerWrite(out, *entry.layer);
    ImageCacheClear();
    return 0;
}
