#pragma once
// The engine's cache of rendered panel surfaces: one ImageLayer per render request, keyed by a
// serial and the CRC-32 of the request's layer record, kept between runs in a ".db" file (the
// layers) and an ".idx" file (the keys).
#include "graphics/image_layer.h"
#include "graphics/lighting.h"
#include "graphics/stream.h"

#include <map>
#include <memory>
#include <vector>

namespace mizar::graphics {

constexpr uint32_t kCacheFileTag = 0x49524553; // 'IRES'
constexpr uint32_t kCacheFileVersion = 2;
constexpr uint32_t kCacheKeyTag = 0x49494458; // 'IIDX'
constexpr uint32_t kCacheKeyRecordBytes = 24;

struct CacheKeyFlags {
    enum : uint32_t { Changed = 1, InMemory = 2 };
};

struct CacheKey {
    CacheKey() = default;
    CacheKey(uint32_t serial, uint32_t hash) : serial(serial), requestHash(hash) {}
    virtual ~CacheKey() = default;
    CacheKey(const CacheKey&) = default;
    CacheKey& operator=(const CacheKey&) = default;

    uint32_t serial = 0;
    uint32_t requestHash = 0;
    int32_t dbOffset = -1; // where the layer record starts in the .db; -1 until saved
    uint32_t flags = CacheKeyFlags::Changed;
};

struct ImageCacheEntry {
    CacheKey key;
    std::unique_ptr<ImageLayer> layer;
};

struct ImageLayerCache {
    std::map<uint32_t, ImageCacheEntry> entries; // by serial
    uint32_t counter = 0;
    char indexPath[261] = {};
    char dataPath[261] = {};
    uint8_t changed = 0;
};

using CacheProgressCallback = void (*)();

ImageLayerCache& ImageCache();
bool ImageCacheSetFiles(const char* indexPath, const char* dataPath);
// False for missing files or an .idx of another kind; a damaged cache raises (the engine start
// then empties it and deletes both files).
bool ImageCacheLoad();
// The same from the two files' bytes.
bool ImageCacheLoadBuffers(const uint8_t* index, uint32_t indexSize, const uint8_t* data, uint32_t dataSize);
// Both files are replaced whole or not at all; false (and both files deleted) on any failure.
bool ImageCacheSave();
bool ImageCacheNeedsSave();
bool ImageCacheDeleteFiles();
// Removes every entry (the counter stays).
void ImageCacheClear();
// Appends one key per frame that could be rendered or was cached; false for n <= 0.
bool ImageCacheRenderStrip(ByteStream& request, int32_t n, std::vector<CacheKey>& keys,
                           CacheProgressCallback progress);
bool ImageCacheGet(const CacheKey& key, ImageLayer& out);
// The first entry of that request hash in serial order, or null.
const ImageCacheEntry* ImageCacheFindHash(uint32_t hash);
// The hash a layer is cached under: the CRC-32 of its 'SEDI' record.
uint32_t LayerRequestHash(const LightLayer& layer);

// A stream over a buffer that grows as it is written; the cache builds its files in one.
class GrowingStream : public ByteStream {
public:
    GrowingStream() : ByteStream(StreamAccess::Read | StreamAccess::Write) {}
    bool WriteBytes(const void* data, uint32_t count, uint32_t* written) override;
    bool ReadBytes(void* data, uint32_t count, uint32_t* read) override;
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

} // namespace mizar::graphics
