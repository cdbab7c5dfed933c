// The image layer cache: strips of frames rendered once per request, the two cache files, damaged
// files, and the engine start and stop around them.
#include "graphics/builtin_items.h"
#include "graphics/engine.h"
#include "graphics/files.h"
#include "graphics/image_cache.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace mizar::graphics;

namespace {

// A knob's style as panels build it: one shape, a different light on each layer.
std::vector<uint8_t> KnobStyleRecord(float lastHeight = 0.4f, uint32_t side = 40) {
    LightingStyle style{float(side), float(side)};
    ReliefShape shape("knob");
    LightingForEachLayer(style, shape);
    for (int layer = 0; layer < 2; ++layer) {
        // Selects the layer that the following calls write to, so it must come before them in each
        // pass.
        style.currentLayer = uint32_t(layer);
        LightingCurrentLayerGet3(style, 0);
        for (auto [i, v] : {std::pair{0, 3.0f},
                            {1, 0.25f},
                            {2, 0.32f},
                            {3, 0.38f},
                            {9, 151.0f},
                            {12, 2.0f},
                            {27, -0.3f},
                            {33, 0.14f},
                            {34, 1.0f},
                            {35, 0.26f}})
            LightingCurrentLayerCall(style, i, v);
        // Runs after the shared list so that it replaces the 0.25 just stored at index 1. With the
        // default argument that value goes from 0.25 on the first layer to 0.4 on the last, which
        // gives the frames between something to interpolate.
        if (layer == 1) LightingCurrentLayerCall(style, 1, lastHeight);
        LightingParams light;
        LightingInitDefault(light);
        LightingSetAzimuth(light, layer == 0 ? 137.0f : 200.0f);
        LightingSetElevation(light, 45.0f);
        LightingSetIntensity(light, 86.0f);
        light.lightScale = 1.76f;
        LightingCurrentLayerGet2(style, light);
        LightingCurrentLayerSet(style, ColorRgb(90, 110, 160));
    }
    GrowingStream out;
    out.Open();
    StyleWrite(out, style);
    return out.Bytes();
}

bool Strip(const std::vector<uint8_t>& record, int32_t n, std::vector<CacheKey>& keys) {
    // Each call opens its own stream, so every request is read from the record's first byte.
    MemoryStream request(record.data(), uint32_t(record.size()), ByteOrder::Little);
    request.Open();
    return ImageCacheRenderStrip(request, n, keys, nullptr);
}

// The count lives in a function-local static so that a callback without captures can reach it. It
// outlasts a single test, so a test sets it to zero before counting.
int* Counter() {
    static int count = 0;
    return &count;
}

// A file that cannot be opened reads as an empty vector rather than an error.
std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Opening truncates what was there, so a shorter vector really gives a shorter file. The temporary
// stream closes at the end of the statement, which puts the bytes on disk before the next load.
void PutFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Copies the bytes because the offset need not be aligned for a word. The caller must make sure
// that four bytes exist from that offset on.
uint32_t WordAt(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// Engine and cache are state shared by the whole process, so both are reset before and after each
// test, and each test works with cache files in its own temporary folder.
class GfxImageCache : public ::testing::Test {
protected:
    void SetUp() override {
        GfxEngineTestReset();
        ImageCacheClear();
        index = dir.file("Cache.idx");
        data = dir.file("Cache.db");
        ImageCacheSetFiles(index.c_str(), data.c_str());
    }
    void TearDown() override {
        GfxEngineTestReset();
        ImageCacheClear();
        ImageCacheSetFiles("", "");
    }
    mizar::test::TempDir dir;
    std::string index, data;
};

} // namespace

TEST_F(GfxImageCache, StripFramesInterpolateAndShareEntries) {
    const std::vector<uint8_t> record = KnobStyleRecord();
    std::vector<CacheKey> keys;
    *Counter() = 0;
    MemoryStream request(record.data(), uint32_t(record.size()), ByteOrder::Little);
    request.Open();
    ASSERT_TRUE(ImageCacheRenderStrip(request, 3, keys, [] { ++*Counter(); }));
    EXPECT_EQ(*Counter(), 3);
    ASSERT_EQ(keys.size(), 3u);

    // The expected hashes come from a style read back from the same record, so they start from the
    // same stored values as the request.
    LightingStyle style;
    MemoryStream again(record.data(), uint32_t(record.size()), ByteOrder::Little);
    again.Open();
    StyleRead(again, style);
    // Frame i of n sits at i/(n-1) between the two layers, so three frames fall at 0, 0.5 and 1.
    const float ts[3] = {0.0f, 0.5f, 1.0f};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(keys[i].requestHash, LayerRequestHash(LayerLerp(ts[i], style.layers[0], style.layers[1])))
            << i;
    EXPECT_EQ(ImageCache().entries.size(), 3u);
    // The counter holds the last serial handed out, so the newest key carries it.
    EXPECT_EQ(keys[2].serial, ImageCache().counter);

    // The same request again renders nothing and hands out the same keys.
    const uint64_t renders = LayerRenderCount();
    std::vector<CacheKey> second;
    ASSERT_TRUE(Strip(record, 3, second));
    EXPECT_EQ(LayerRenderCount(), renders);
    EXPECT_EQ(ImageCache().entries.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(second[i].serial, keys[i].serial);

    std::vector<CacheKey> none;
    EXPECT_FALSE(Strip(record, 0, none));
    EXPECT_TRUE(none.empty());

    ImageLayer frame;
    ASSERT_TRUE(ImageCacheGet(keys[1], frame));
    ASSERT_EQ(frame.itemCount, 1u);
    EXPECT_EQ(frame.items.front().image->width, 40);
    ImageLayer untouched;
    // A serial that is not in the cache gives false and leaves the output layer as it was.
    EXPECT_FALSE(ImageCacheGet(CacheKey(999, 0), untouched));
    EXPECT_EQ(untouched.itemCount, 0u);
}

TEST_F(GfxImageCache, SavedFilesHoldKeysInOrderPointingAtTheirLayers) {
    const std::vector<uint8_t> record = KnobStyleRecord();
    std::vector<CacheKey> keys;
    ASSERT_TRUE(Strip(record, 3, keys));
    EXPECT_TRUE(ImageCacheNeedsSave());
    ASSERT_TRUE(ImageCacheSave());
    EXPECT_FALSE(ImageCacheNeedsSave());

    const std::vector<uint8_t> idx = FileBytes(index), db = FileBytes(data);
    // The index is a 16-byte header followed by 24 bytes per key, here 16 + 3 * 24 = 88 bytes.
    ASSERT_EQ(idx.size(), 16u + 3 * 24);
    // Both files open with the same header layout: a tag, the version word at 4 and the entry
    // count at 12.
    for (const std::vector<uint8_t>* file : {&idx, &db}) {
        EXPECT_EQ(std::memcmp(file->data(), "SERI", 4), 0);
        EXPECT_EQ(WordAt(*file, 4), 2u);
        EXPECT_EQ(WordAt(*file, 12), 3u);
    }
    // Starting from zero also demands that the first serial is not zero.
    uint32_t previous = 0;
    for (int i = 0; i < 3; ++i) {
        // Key i starts at 16 + 24 * i, so the third one is at 64. Within a key the serial is at 8,
        // the layer's offset at 16 and a flag word at 20.
        const size_t at = 16 + 24 * size_t(i);
        EXPECT_EQ(std::memcmp(idx.data() + at, "XDII", 4), 0);
        const uint32_t serial = WordAt(idx, at + 8);
        EXPECT_GT(serial, previous);
        previous = serial;
        const uint32_t offset = WordAt(idx, at + 16);
        EXPECT_EQ(WordAt(idx, at + 20) & 1, 0u);
        MemoryStream s(db.data(), uint32_t(db.size()), ByteOrder::Little);
        s.Open();
        // The stored offset counts from the start of the data file, header included, so it can be
        // sought directly.
        s.Seek(offset, StreamWhence::Begin);
        ImageLayer layer;
        ImageLayerRead(s, layer);
        ImageLayer cached;
        ASSERT_TRUE(ImageCacheGet(CacheKey(serial, 0), cached));
        const GImage& a = *layer.items.front().image;
        const GImage& b = *cached.items.front().image;
        // Equal sizes are asserted first, so the comparison below cannot run past the shorter
        // buffer.
        ASSERT_EQ(a.pixelBytes, b.pixelBytes);
        EXPECT_EQ(0, std::memcmp(a.pixels, b.pixels, a.pixelBytes)) << i;
    }

    // Loaded back, the cache holds the same entries and frames.
    const uint32_t counter = ImageCache().counter;
    ImageCacheClear();
    // Set to zero by hand so that the match after loading can only come from the saved files.
    ImageCache().counter = 0;
    ASSERT_TRUE(ImageCacheLoad());
    EXPECT_EQ(ImageCache().entries.size(), 3u);
    EXPECT_EQ(ImageCache().counter, counter);
    ImageLayer frame;
    EXPECT_TRUE(ImageCacheGet(keys[0], frame));
}

TEST_F(GfxImageCache, MissingAndDamagedFiles) {
    // Nothing has been saved yet, so loading reports false without raising and leaves an empty
    // cache that counts as unsaved.
    EXPECT_FALSE(ImageCacheLoad());
    EXPECT_TRUE(ImageCache().entries.empty());
    EXPECT_TRUE(ImageCacheNeedsSave());

    std::vector<CacheKey> keys;
    ASSERT_TRUE(Strip(KnobStyleRecord(), 2, keys));
    ASSERT_TRUE(ImageCacheSave());
    const std::vector<uint8_t> idx = FileBytes(index), db = FileBytes(data);

    // Another kind of .idx: false, no exception.
    std::vector<uint8_t> other = idx;
    std::memcpy(other.data(), "XXXX", 4);
    PutFile(index, other);
    EXPECT_NO_THROW(EXPECT_FALSE(ImageCacheLoad()));

    // Damage that raises: a .db version, a key tag, a count past the bytes, a cut anywhere, a key
    // whose offset points elsewhere.
    struct Damage {
        const char* what;
        bool inIndex;
        size_t at;
        uint32_t word;
    } damages[] = {{"db version", false, 4, 3},
                   {"key tag", true, 16, 0x12345678},
                   {"count", true, 12, 0x00FFFFFF},
                   {"offset", true, 16 + 16, 17}};
    for (const Damage& d : damages) {
        // Fresh copies for each round keep one kind of damage from adding to the next.
        std::vector<uint8_t> i2 = idx, d2 = db;
        std::vector<uint8_t>& target = d.inIndex ? i2 : d2;
        std::memcpy(target.data() + d.at, &d.word, 4);
        // The count is changed in both files so that they still agree, and the load has to fail on
        // the count itself, not on a mismatch between the headers.
        if (std::string(d.what) == "count") std::memcpy(d2.data() + 12, &d.word, 4);
        PutFile(index, i2);
        PutFile(data, d2);
        EXPECT_ANY_THROW(ImageCacheLoad()) << d.what;
    }
    // The cuts fall just past the 16-byte header, in the middle, and one byte before the end,
    // while the index stays whole.
    for (size_t cut : {size_t(20), db.size() / 2, db.size() - 1}) {
        PutFile(index, idx);
        PutFile(data, std::vector<uint8_t>(db.begin(), db.begin() + ptrdiff_t(cut)));
        EXPECT_ANY_THROW(ImageCacheLoad()) << cut;
    }

    // A save into a folder that does not exist fails and leaves no file behind.
    ImageCacheSetFiles(dir.file("none/Cache.idx").c_str(), dir.file("none/Cache.db").c_str());
    EXPECT_FALSE(ImageCacheSave());
    EXPECT_FALSE(FileExists(dir.file("none/Cache.db").c_str()));
}

namespace {
// Kept in a static because the engine gets its log callback as a plain function with no object to
// carry the lines.
std::vector<std::string>& EngineLog() {
    static std::vector<std::string> log;
    return log;
}
void LogLine(const char* text) {
    EngineLog().push_back(text);
}
} // namespace

TEST(GfxImageCacheFiles, DefaultBaseIsBesideTheProgramWhenItCanBeWritten) {
    char base[256];
    // The base is a path without an extension; the engine adds ".db" and ".idx" to it.
    GfxDefaultCacheBase(base, sizeof base);
    std::string program;
    ModuleFolder(program);
    EXPECT_EQ(std::string(base), program + "Graphic"); // the build folder is writable
}

TEST_F(GfxImageCache, EngineStopSavesAndTheNextStartReusesTheCache) {
    // The built-in items are registered before the engine starts, and the registration is taken
    // back at the end of the test because it is shared by the process.
    GfxSetBuiltinItems(BuiltinResourceItems(), kBuiltinItemCount);
    const std::string base = dir.file("Graphic");
    EngineLog().clear();
    ASSERT_TRUE(GfxEngineStartup(nullptr, base.c_str(), dir.path().c_str(), nullptr, LogLine));
    EXPECT_EQ(EngineLog().front(), "Font Init");
    EXPECT_EQ(EngineLog().back(), "Cache Init done");
    EXPECT_NE(GfxDefaultTextFont(), 0);
    EXPECT_NE(GfxSecondDefaultFont(), 0);
    EXPECT_NE(GfxDefaultImage(), nullptr);

    const std::vector<uint8_t> record = KnobStyleRecord();
    std::vector<CacheKey> keys;
    ASSERT_TRUE(Strip(record, 4, keys));
    ASSERT_TRUE(GfxEngineStop());
    EXPECT_TRUE(FileExists((base + ".db").c_str()));
    EXPECT_TRUE(FileExists((base + ".idx").c_str()));
    // Stopping also empties the cache in memory, so whatever the next start finds there was read
    // from the files.
    EXPECT_TRUE(ImageCache().entries.empty());

    GfxEngineTestReset();
    ASSERT_TRUE(GfxEngineStartup(nullptr, base.c_str(), dir.path().c_str(), nullptr, nullptr));
    EXPECT_EQ(ImageCache().entries.size(), 4u);
    const uint64_t renders = LayerRenderCount();
    std::vector<CacheKey> again;
    ASSERT_TRUE(Strip(record, 4, again));
    // An unchanged render count shows that all four frames came from the loaded files.
    EXPECT_EQ(LayerRenderCount(), renders);
    ASSERT_EQ(again.size(), 4u);
    EXPECT_EQ(again[3].serial, keys[3].serial);

    // Damaged files are deleted at start; the next stop writes them afresh.
    GfxEngineTestReset();
    std::vector<uint8_t> db = FileBytes(base + ".db");
    // Half a data file makes the load fail; the start still succeeds, with an empty cache.
    db.resize(db.size() / 2);
    PutFile(base + ".db", db);
    ASSERT_TRUE(GfxEngineStartup(nullptr, base.c_str(), dir.path().c_str(), nullptr, nullptr));
    EXPECT_TRUE(ImageCache().entries.empty());
    EXPECT_FALSE(FileExists((base + ".db").c_str()));
    EXPECT_FALSE(FileExists((base + ".idx").c_str()));
    ASSERT_TRUE(GfxEngineStop());
    EXPECT_TRUE(FileExists((base + ".db").c_str()));
    // A cache without entries is still saved, and its index is the bare 16-byte header.
    EXPECT_EQ(FileBytes(base + ".idx").size(), 16u);
    GfxSetBuiltinItems(nullptr, 0);
}
