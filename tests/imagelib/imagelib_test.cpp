// The panel image libraries as the program meets them: their exports, the exact lookup, the
// image items, and every key decoded by the graphics engine at its listed size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/engine.h"
#include "graphics/image_library.h"
#include "graphics/image_registry.h"
#include "graphics/resource_item.h"
#include "platform/core/paths.h"
#include "platform/modules/modules.h"
#include "testsupport/checkout_paths.h"
#include "testsupport/testsupport.h"

namespace {

using namespace mizar;
using graphics::ResourceItem;

struct Key {
    std::string name;
    int width, height;
    // Both stay 0 for a key without a grid, and the engine test compares these zeros directly with
    // the image's tile counts.
    int gridColumns = 0, gridRows = 0; // a sprite sheet's placeholder
};

// Reads one key a line as name, width, height and an optional shape. Just "grid" has its numbers
// kept; the words of other shapes are ignored. A file that cannot be opened gives an empty list,
// which the count check in the first test reports.
std::vector<Key> KeysOf(const std::string& library) {
    std::ifstream f(std::string(MIZAR_RES_KEYS_DIR) + library + ".keys");
    std::vector<Key> keys;
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        Key k;
        std::string shape;
        in >> k.name >> k.width >> k.height >> shape;
        if (shape == "grid") in >> k.gridColumns >> k.gridRows;
        keys.push_back(k);
    }
    return keys;
}

// The order matters: kCounts below and the libs array in the lookup test are matched to these
// names by index, so a new library needs its place in all three.
const char* const kLibraries[] = {"TFX_Res", "PZ_Res",   "TOK9_Res",  "RAK5_Res", "VJ2_Res",
                                  "VJ1_Res", "ZORV_Res", "KVQ36_Res", "VPZ_Res",  "MUR61_Res"};
const size_t kCounts[] = {127, 53, 37, 34, 53, 24, 39, 38, 42, 10};
constexpr size_t kLibraryCount = sizeof kLibraries / sizeof kLibraries[0];

// Keeps a module loaded for as long as the object lives. Items and the table belong to the module,
// so they must not be used after the destructor has freed it.
struct Library {
    platform::ModuleHandle module = nullptr;
    graphics::GetRessourceFunction get = nullptr;
    explicit Library(const std::string& name) {
        module = platform::LoadModule(std::string(MIZAR_RES_DIR) + name + ".so");
        get = platform::FindFunction<graphics::GetRessourceFunction>(module, graphics::kGetRessourceExport);
    }
    ~Library() {
        if (module) platform::FreeModule(module);
    }
    // The table is followed directly by its 32-bit entry count, so the caller has to pass the
    // expected number of entries to find it. For TFX_Res that is the word after entry 127; with
    // another number the bytes read would not be the count.
    uint32_t MapCount(size_t entries) const {
        auto* map = static_cast<const uint8_t*>(platform::FindSymbol(module, "ResMap"));
        uint32_t count = 0;
        std::memcpy(&count, map + entries * sizeof(graphics::TResMap), 4);
        return count;
    }
};

TEST(PanelImageLibraries, EveryKeyIsAnImageItemOfACompletePng) {
    const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (size_t l = 0; l < kLibraryCount; ++l) {
        SCOPED_TRACE(kLibraries[l]);
        Library lib(kLibraries[l]);
        ASSERT_NE(lib.get, nullptr);
        std::vector<Key> keys = KeysOf(kLibraries[l]);
        // Stops here on a mismatch, because the next line uses the number of keys as the offset of
        // the stored count.
        ASSERT_EQ(keys.size(), kCounts[l]);
        EXPECT_EQ(lib.MapCount(keys.size()), kCounts[l]);
        for (const Key& k : keys) {
            ResourceItem* item = nullptr;
            ASSERT_TRUE(lib.get(k.name.c_str(), &item)) << k.name;
            EXPECT_EQ(item->Kind(), graphics::kResourceKindImage);
            EXPECT_EQ(item->Format(), graphics::kResourceFormatPng);
            EXPECT_EQ(item->ThirdWord(), 0u);
            EXPECT_EQ(item->Tag(), 0u);
            EXPECT_STREQ(item->Name(), k.name.c_str());
            // A PNG starts with its 8-byte signature and a 25-byte IHDR chunk: length 4, type 4,
            // data 13 and checksum 4. The check also keeps the reads at both ends of the data
            // within the item.
            ASSERT_GT(item->Size(), 8u + 25u);
            EXPECT_EQ(std::memcmp(item->Data(), signature, 8), 0);
            // The last chunk of a complete file is IEND.
            auto* end = static_cast<const uint8_t*>(item->Data()) + item->Size() - 8;
            // A chunk ends with its type, its data and a 4-byte checksum. IEND has no data, so its
            // type starts 8 bytes before the end.
            EXPECT_EQ(std::memcmp(end, "IEND", 4), 0) << k.name;
        }
    }
}

TEST(PanelImageLibraries, OnlyExactNamesOfTheirOwnSetAreFound) {
    Library tfx("TFX_Res"), pz("PZ_Res"), tok("TOK9_Res"), rak("RAK5_Res"), vj2("VJ2_Res"), vj1("VJ1_Res"),
        zorv("ZORV_Res"), kvq("KVQ36_Res"), vpz("VPZ_Res"), mur("MUR61_Res");
    // A marker that is never dereferenced. Finding it unchanged after a failed lookup shows that
    // the library leaves the caller's pointer alone.
    ResourceItem* const untouched = reinterpret_cast<ResourceItem*>(uintptr_t(0x1234));
    for (const char* name : {"FX_BACK_ABOUT", "fx_back_About", "fx_back_abou", "fx_back_about_",
                             "fx_back_aboutx", "", "fx_back_bitcrusher", "fx_graph_bitcruscher"}) {
        ResourceItem* item = untouched;
        EXPECT_FALSE(tfx.get(name, &item)) << name;
        EXPECT_EQ(item, untouched);
    }
    ResourceItem* item = untouched;
    // The two keys are spelled differently, "bitcruscher" and "bitcrusher", and each is found just
    // as listed. The loop above checks that the swapped spellings fail, so evening them out would
    // break the lookup.
    EXPECT_TRUE(tfx.get("fx_back_bitcruscher", &item));
    EXPECT_TRUE(tfx.get("fx_graph_bitcrusher", &item));
    // No library answers for another's keys.
    Library* libs[] = {&tfx, &pz, &tok, &rak, &vj2, &vj1, &zorv, &kvq, &vpz, &mur};
    // This compares the lengths only. The order must follow kLibraries as well, or the a == b test
    // below would skip the wrong pair and ask a library for its own keys.
    static_assert(sizeof libs / sizeof libs[0] == kLibraryCount);
    for (size_t a = 0; a < kLibraryCount; ++a)
        for (size_t b = 0; b < kLibraryCount; ++b) {
            if (a == b) continue;
            for (const Key& k : KeysOf(kLibraries[b])) {
                item = untouched;
                EXPECT_FALSE(libs[a]->get(k.name.c_str(), &item)) << kLibraries[a] << " " << k.name;
                EXPECT_EQ(item, untouched);
            }
        }
}

TEST(PanelImageLibraries, TheEngineLoadsAllAndDecodesEveryKeyAtItsSizeAndGrid) {
    // The engine's state is global, so it is reset before the start and again at the end, which
    // keeps other tests from seeing these libraries.
    graphics::GfxEngineTestReset();
    // The log callback is a lambda without captures, so it can reach only a static log. Clearing
    // it drops the lines of an earlier run in the same process.
    static std::vector<std::string> log;
    log.clear();
    graphics::EngineSettings s;
    graphics::EngineSettings::SetText(s.libraryFolder, MIZAR_RES_DIR);
    test::TempDir images;
    graphics::EngineSettings::SetText(s.imageFolder, images.path().c_str());
    s.logCallback = [](const char* text) { log.push_back(text); };
    ASSERT_TRUE(graphics::GfxEngineStart(s));
    EXPECT_EQ(graphics::GfxLoadedLibraryCount(), kLibraryCount);
    for (const char* name : kLibraries)
        EXPECT_NE(std::find(log.begin(), log.end(), name), log.end()) << name;
    for (const char* library : kLibraries)
        for (const Key& k : KeysOf(library)) {
            graphics::RefPtr<graphics::GImage> im = graphics::GImage::Create(k.name.c_str());
            ASSERT_TRUE(im) << k.name;
            EXPECT_EQ(im->width, k.width) << k.name;
            EXPECT_EQ(im->height, k.height) << k.name;
            // A sheet's placeholder is cut by its markers into the listed tiles; other images are
            // drawn whole.
            EXPECT_EQ(im->tileColumns, k.gridColumns) << k.name;
            EXPECT_EQ(im->tileRows, k.gridRows) << k.name;
            // One-pixel marker lines surround each tile, so a sheet is columns * (tile + 1) + 1
            // pixels wide. Four tiles of 15 pixels need 65, and (65 - 1) / 4 - 1 gives 15 again.
            // The condition also avoids dividing by zero for images without a grid.
            if (k.gridColumns) {
                EXPECT_EQ(im->tileWidth, (k.width - 1) / k.gridColumns - 1) << k.name;
                EXPECT_EQ(im->tileHeight, (k.height - 1) / k.gridRows - 1) << k.name;
            }
        }
    graphics::GfxEngineTestReset();
}

TEST(PanelImageLibraries, TheyExportTheLookupAndTheTableOnly) {
    for (const char* library : kLibraries) {
        auto nm =
            test::RunChild({"nm", "-D", "--defined-only", std::string(MIZAR_RES_DIR) + library + ".so"});
        ASSERT_EQ(nm.status, 0);
        std::vector<std::string> names;
        std::istringstream in(nm.out);
        std::string line;
        while (std::getline(in, line))
            if (!line.empty()) names.push_back(line.substr(line.rfind(' ') + 1));
        // Sorted so that the comparison does not depend on the order in which nm prints. It is an
        // exact match: an extra export fails as much as a missing one.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"GetRessource", "ResMap"})) << library;
    }
}

TEST(PanelImageLibraries, AnArtFileReplacesOnlyItsOwnImage) {
    test::TempDir dir;
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // tool reads it.
    std::ofstream(dir.file("keys")) << "# test\nfirst_key 20 10\nsecond_key 12 12\n";
    platform::MakeDirectories(dir.file("art"));
    auto make = [&](const std::string& out) {
        return test::RunChild({MIZAR_MAKE_RES_IMAGES, dir.file("keys"), dir.file("art"), dir.file(out)})
            .status;
    };
    ASSERT_EQ(make("before.inc"), 0);
    // Real art for the second key: any PNG file, here the first key's placeholder bytes.
    std::ifstream before(dir.file("before.inc"));
    std::string text((std::istreambuf_iterator<char>(before)), std::istreambuf_iterator<char>());
    // The length is given for the signature's 8 bytes plus "art". That is no decodable picture, so
    // the tool's success shows that it takes the file's bytes as they are.
    std::ofstream(dir.file("art/second_key.png"), std::ios::binary)
        << std::string("\x89PNG\r\n\x1a\nart", 11);
    ASSERT_EQ(make("after.inc"), 0);
    std::ifstream after(dir.file("after.inc"));
    std::string changed((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>());
    // Cuts out one generated array, from its name to the closing brace. The arrays are numbered in
    // key order, so "0" is first_key and "1" is second_key.
    auto array_of = [](const std::string& t, const std::string& name) {
        size_t a = t.find("kData" + name + "[]");
        return t.substr(a, t.find("};", a) - a);
    };
    EXPECT_EQ(array_of(text, "0"), array_of(changed, "0"));
    EXPECT_NE(array_of(text, "1"), array_of(changed, "1"));
    // The first eight numbers are the PNG signature and 97,114,116 are the letters "art".
    EXPECT_NE(array_of(changed, "1").find("137,80,78,71,13,10,26,10,97,114,116"), std::string::npos);
    // A bad key list is refused: a size out of range, an unknown shape, a grid that does not
    // divide the size, a ring without a hole smaller than itself, words left over.
    for (const char* bad : {"broken_key 0 10\n", "broken_key 10 10 star 3\n", "broken_key 66 14 grid 4 1\n",
                            "broken_key 66 14 grid 5\n", "broken_key 20 20 ring 9 9\n",
                            "broken_key 20 20 mask 5 5\n", "broken_key 11 11 grid 10 10\n"}) {
        // Opening the file again empties it, so each bad line is tried alone. For instance, 66 - 1
        // = 65 does not divide by 4 columns, and 11 pixels in 10 columns leave (11 - 1) / 10 - 1 =
        // 0 pixels for a tile.
        std::ofstream(dir.file("keys")) << bad;
        EXPECT_NE(make("bad.inc"), 0) << bad;
    }
}

} // namespace
