/*
 * Keeps rendered image layers in one process-wide cache, keyed by serial number and searchable by
 * a hash of the request that produced them. ImageCacheRenderStrip hashes each frame, reuses a
 * match or renders and stores a new entry, and ImageCacheGet later copies the layer out by its
 * key. Saving writes a data file of layer records and an index file of keys in the same order, and
 * loading walks both in step. The changed flag is raised by new entries and cleared by a load or a
 * successful save.
 */
#include "graphics/image_cache.h"

#include "graphics/exceptions.h"
#include "graphics/files.h"
#include "platform/core/atomic_file.h"
#include "record_io.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace mizar::graphics {

namespace {

// The smallest layer record: the object part's five records with their tags, then 'ILAY',
// version and count. Counts of entries are weighed against it before anything is made.
constexpr uint32_t kMinLayerRecordBytes = 64;

bool ReadWholeFile(const char* path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Callers narrow the size to 32 bits for the streams, so larger files are refused here.
    if (in.bad() || bytes.size() > 0xFFFFFFF0u) return false;
    return true;
}

// Both files start with the same four words, so either one states the entry count.
void WriteHeader(ByteStream& s, const ImageLayerCache& cache) {
    WriteU32(s, kCacheFileTag);
    WriteU32(s, kCacheFileVersion);
    WriteU32(s, cache.counter);
    WriteU32(s, uint32_t(cache.entries.size()));
}

void CopyPath(char (&field)[261], const char* path) {
    PathBufferSet(field, path ? path : "");
}

} // namespace

// Writes at the current position and grows the buffer as needed. Overwriting in the middle keeps
// the length: with length 100, 20 bytes written at 40 move the position to 60 only. The end is
// computed in 64 bits so that it cannot wrap past the limit check.
bool GrowingStream::WriteBytes(const void* data, uint32_t count, uint32_t* written) {
    if (written) *written = 0;
    if (!CanWrite()) return false;
    const uint64_t end = uint64_t(position) + count;
    if (end > 0xFFFFFFF0u) return false;
    if (end > bytes_.size()) bytes_.resize(size_t(end));
    if (count) std::memcpy(bytes_.data() + position, data, count);
    position = uint32_t(end);
    if (position > length) length = position;
    if (written) *written = count;
    return true;
}

// A short read still delivers the bytes that remain and advances past them, but returns false.
bool GrowingStream::ReadBytes(void* data, uint32_t count, uint32_t* read) {
    const uint32_t n = std::min(count, Remaining());
    if (n) std::memcpy(data, bytes_.data() + position, n);
    position += n;
    if (read) *read = n;
    return n == count;
}

ImageLayerCache& ImageCache() {
    static ImageLayerCache cache;
    return cache;
}

bool ImageCacheSetFiles(const char* indexPath, const char* dataPath) {
    ImageLayerCache& c = ImageCache();
    CopyPath(c.indexPath, indexPath);
    CopyPath(c.dataPath, dataPath);
    return true;
}

void ImageCacheClear() {
    ImageCache().entries.clear();
}

bool ImageCacheLoad() {
    ImageLayerCache& c = ImageCache();
    c.changed = 0;
    std::vector<uint8_t> data, index;
    // Both files are read completely before the entries are replaced, so a missing file leaves the
    // cached layers in place.
    if (!ReadWholeFile(c.dataPath, data) || !ReadWholeFile(c.indexPath, index)) return false;
    return ImageCacheLoadBuffers(index.data(), uint32_t(index.size()), data.data(), uint32_t(data.size()));
}

// A wrong index tag returns false, but damage found later throws. The old entries are dropped
// first in either case.
bool ImageCacheLoadBuffers(const uint8_t* index, uint32_t indexSize, const uint8_t* data, uint32_t dataSize) {
    ImageLayerCache& c = ImageCache();
    c.changed = 0;
    c.entries.clear();
    MemoryStream db(data, dataSize, ByteOrder::Little);
    MemoryStream idx(index, indexSize, ByteOrder::Little);
    db.Open();
    idx.Open();

    uint32_t tag = 0, version = 0;
    if (!idx.ReadValue(&tag, 4) || !idx.ReadValue(&version, 4) || tag != kCacheFileTag) return false;
    (void)RecordU32(db); // the .db tag is not compared
    if (RecordU32(db) != kCacheFileVersion) GfxThrowLastError();
    // The index supplies the counter and the count; the data file's copies are read just to step
    // past them.
    const uint32_t counter = RecordU32(idx);
    const uint32_t count = RecordU32(idx);
    (void)RecordU32(db);
    (void)RecordU32(db);
    // The products are formed in 64 bits, since a count from the file could overflow 32.
    RecordNeed(idx, uint64_t(count) * kCacheKeyRecordBytes);
    RecordNeed(db, uint64_t(count) * kMinLayerRecordBytes);

    for (uint32_t i = 0; i < count; ++i) {
        // The position is taken before the layer is read, because the key names where its record
        // begins.
        const uint32_t at = db.GetPosition();
        auto layer = std::make_unique<ImageLayer>();
        ImageLayerRead(db, *layer);
        RecordExpect(idx, kCacheKeyTag, 1, 1);
        CacheKey key;
        key.serial = RecordU32(idx);
        key.requestHash = RecordU32(idx);
        key.dbOffset = int32_t(RecordU32(idx));
        key.flags = RecordU32(idx);
        // The key must point at the record it came with.
        if (key.dbOffset != int32_t(at)) GfxThrowSystemError(kGfxErrorFail);
        key.flags = (key.flags | CacheKeyFlags::InMemory) & ~uint32_t(CacheKeyFlags::Changed);
        auto [it, inserted] = c.entries.try_emplace(key.serial);
        if (inserted) it->second.key = key;
        it->second.layer = std::move(layer);
    }
    // Taking over the stored counter lets new entries continue the saved serial numbering.
    c.counter = counter;
    return true;
}

bool ImageCacheSave() {
    ImageLayerCache& c = ImageCache();
    GrowingStream db, idx;
    db.Open();
    idx.Open();
    WriteHeader(idx, c);
    WriteHeader(db, c);
    for (auto& [serial, entry] : c.entries) {
        // The offset must be recorded before the layer is written: loading compares it with the
        // start of the record.
        entry.key.dbOffset = int32_t(db.GetPosition());
        entry.key.flags &= ~uint32_t(CacheKeyFlags::Changed);
        if (entry.layer)
            ImageLayerWrite(db, *entry.layer);
        else {
            // An entry without a layer still writes an empty record, so that keys and records stay
            // paired and the count in the header holds.
            ImageLayer empty;
            ImageLayerWrite(db, empty);
        }
        WriteU32(idx, kCacheKeyTag);
        WriteU32(idx, 1);
        WriteU32(idx, entry.key.serial);
        WriteU32(idx, entry.key.requestHash);
        WriteU32(idx, uint32_t(entry.key.dbOffset));
        WriteU32(idx, entry.key.flags & ~uint32_t(CacheKeyFlags::Changed));
    }
    // Every write above went to memory and was checked by the buffer; the files are replaced
    // whole, and a failure of either leaves neither behind.
    const bool written = platform::WriteFileAtomically(c.dataPath, db.Bytes().data(), db.Bytes().size()) &&
                         platform::WriteFileAtomically(c.indexPath, idx.Bytes().data(), idx.Bytes().size());
    if (!written) {
        ImageCacheDeleteFiles();
        return false;
    }
    c.changed = 0;
    return true;
}

// A missing file calls for a save even when nothing has changed.
bool ImageCacheNeedsSave() {
    const ImageLayerCache& c = ImageCache();
    if (!FileExists(c.indexPath) || !FileExists(c.dataPath)) return true;
    return c.changed != 0;
}

// True only when both files existed and both were deleted.
bool ImageCacheDeleteFiles() {
    const ImageLayerCache& c = ImageCache();
    bool both = true;
    for (const char* path : {c.indexPath, c.dataPath}) {
        // FileDelete stands before the && so that the second file is still tried after the first
        // has failed.
        if (FileExists(path))
            both = FileDelete(path) && both;
        else
            both = false;
    }
    return both;
}

// A linear search that compares nothing but the hash. The pointer leads into the cache itself and
// dangles once the entries are cleared.
const ImageCacheEntry* ImageCacheFindHash(uint32_t hash) {
    for (const auto& [serial, entry] : ImageCache().entries)
        if (entry.key.requestHash == hash) return &entry;
    return nullptr;
}

// The layer is serialised into a checksum instead of a file, so layers that write the same bytes
// share a hash.
uint32_t LayerRequestHash(const LightLayer& layer) {
    ChecksumStream checksum;
    LayerWrite(checksum, layer);
    return ~checksum.crc;
}

// Produces the keys for n frames blended between the style's first two layers. A frame that fails
// to render is skipped, so fewer than n keys may be added although the result is true.
bool ImageCacheRenderStrip(ByteStream& request, int32_t n, std::vector<CacheKey>& keys,
                           CacheProgressCallback progress) {
    LightingStyle style;
    StyleRead(request, style);
    if (n <= 0) return false;
    ImageLayerCache& c = ImageCache();
    // With n = 5 the step is 0.25 and t runs from 0 to 1 inclusive; a single frame avoids the
    // division by zero and uses the first layer as it is.
    const float step = n > 1 ? 1.0f / float(n - 1) : 0.0f;
    float t = 0.0f;
    for (int32_t i = 0; i < n; ++i, t += step) {
        if (progress) progress();
        LightLayer frame =
            n == 1 ? LightLayer(style.layers[0]) : LayerLerp(t, style.layers[0], style.layers[1]);
        const uint32_t hash = LayerRequestHash(frame);
        if (const ImageCacheEntry* found = ImageCacheFindHash(hash)) {
            keys.push_back(found->key);
            continue;
        }
        if (!LayerRender(frame) || !frame.resultImage) continue;
        auto layer = std::make_unique<ImageLayer>();
        layer->AddItem(ImageLayerItem(frame.resultImage));
        // The counter is raised before use, so the serial differs from the last one issued.
        ++c.counter;
        CacheKey key(c.counter, hash);
        key.flags = CacheKeyFlags::Changed | CacheKeyFlags::InMemory;
        ImageCacheEntry& entry = c.entries[key.serial];
        entry.key = key;
        entry.layer = std::move(layer);
        c.changed = 1;
        keys.push_back(key);
    }
    return true;
}

bool ImageCacheGet(const CacheKey& key, ImageLayer& out) {
    ImageLayerCache& c = ImageCache();
    auto it = c.entries.find(key.serial);
    if (it == c.entries.end()) return false;
    ImageCacheEntry& entry = it->second;
    // A layer not held in memory is fetched from the data file at the offset its key recorded,
    // then kept for later calls.
    if (!(entry.key.flags & CacheKeyFlags::InMemory) || !entry.layer) {
        std::vector<uint8_t> data;
        if (!ReadWholeFile(c.dataPath, data)) return false;
        if (entry.key.dbOffset < 0 || uint64_t(entry.key.dbOffset) >= data.size()) return false;
        MemoryStream db(data.data(), uint32_t(data.size()), ByteOrder::Little);
        db.Open();
        db.Seek(uint32_t(entry.key.dbOffset), StreamWhence::Begin);
        // Reading into a fresh layer means that a damaged record returns false and leaves the
        // entry as it was.
        auto layer = std::make_unique<ImageLayer>();
        try {
            ImageLayerRead(db, *layer);
        } catch (const std::exception&) {
            return false;
        }
        entry.layer = std::move(layer);
        entry.key.flags = (entry.key.flags | CacheKeyFlags::InMemory) & ~uint32_t(CacheKeyFlags::Changed);
    }
    ImageLayerCopyFrom(out, *entry.layer);
    return true;
}

} // namespace mizar::graphics
