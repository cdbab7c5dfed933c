/*
 * Runs the engine's start and stop, the lookup of images by name and by file number, and the
 * registry that ties names to live images. Most tests use a fixture that resets the process-wide
 * engine, points it at a fixed library folder and a fresh temporary image folder, and then starts
 * it through one helper. Loose files must be written before that start, because the start is what
 * registers them. Expected colours depend on the path taken: images created by name pass through
 * the gamma table, while images from loose files keep their bytes.
 */
#include "graphics/engine.h"
#include "graphics/exceptions.h"
#include "graphics/files.h"
#include "graphics/image_library.h"
#include "graphics/image_registry.h"
#include "graphics/resource_item.h"
#include "platform/core/paths.h"
#include "png_fixtures.h"
#include "testsupport/checkout_paths.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace mizar::graphics {
namespace {

// The log callback receives only the text and no context pointer, so the lines must live in shared
// state. SetUp empties the list, which lets a test compare the whole log of its own start.
std::vector<std::string>& Logged() {
    static std::vector<std::string> lines;
    return lines;
}
void Log(const char* text) {
    Logged().push_back(text);
}

// Each pixel is pushed as blue, green, red, alpha, the order MakeBgraPng takes, so a 3 by 2 image
// passes 24 bytes.
std::vector<uint8_t> Solid(uint32_t w, uint32_t h, Color c) {
    std::vector<uint8_t> px;
    for (uint32_t i = 0; i < w * h; ++i)
        px.insert(px.end(), {c.blue, c.green, c.red, c.alpha});
    return test::MakeBgraPng(w, h, px);
}

// The stream is a temporary that closes at the end of the statement, so the file is complete
// before a following Start reads it. An empty vector gives an empty file.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Copies four raw bytes, so it holds only for 32-bit images whose byte order is that of Color:
// blue first, alpha last.
Color PixelAt(const GImage& im, int32_t x, int32_t y) {
    Color c;
    std::memcpy(&c, GImagePixelAddress(im, x, y), 4);
    return c;
}

class GfxEngineImages : public ::testing::Test {
protected:
    void SetUp() override {
        // The engine outlives a single test, and a second start keeps the first settings, so
        // leftovers from an earlier test would make Start ignore the folders set here.
        GfxEngineTestReset();
        Logged().clear();
        imageDir = dir.path() + "Image/";
        platform::MakeDirectories(imageDir);
    }
    // Runs before the fixture's members are destroyed, so the engine is reset while the temporary
    // folder object still exists.
    void TearDown() override { GfxEngineTestReset(); }

    bool Start(GfxResourceProvider provider = nullptr) {
        EngineSettings s;
        EngineSettings::SetText(s.libraryFolder, MIZAR_TEST_GRAPHIC_DIR);
        EngineSettings::SetText(s.imageFolder, dir.path().c_str());
        EngineSettings::SetText(s.cacheBase, (dir.path() + "Cache").c_str());
        s.logCallback = Log;
        s.resourceProvider = provider;
        // Must come before the start, which gives loose files their identifiers: with this base,
        // 12.png becomes 0x1000000c.
        GfxSetFileImageIdBase(0x10000000u);
        return GfxEngineStart(s);
    }

    mizar::test::TempDir dir;
    std::string imageDir;
};

TEST(GfxGammaTable, EntriesOfTheCurve) {
    ASSERT_TRUE(GfxBuildGammaTable());
    const uint8_t* t = GfxGammaTable();
    const uint8_t first[16] = {0, 3, 5, 7, 8, 10, 12, 13, 15, 16, 18, 19, 21, 22, 24, 25};
    EXPECT_EQ(std::memcmp(t, first, 16), 0);
    EXPECT_EQ(t[64], 82);
    EXPECT_EQ(t[128], 145);
    EXPECT_EQ(t[192], 202);
    EXPECT_EQ(t[254], 254);
    EXPECT_EQ(t[255], 255);
    // Building the table is enough to make the registry count as active, and freeing it ends that,
    // with no engine start involved.
    EXPECT_TRUE(GfxRegistryActive());
    GfxFreeGammaTable();
    EXPECT_FALSE(GfxRegistryActive());

    // Key-colour pixels keep their bytes; alpha is never changed.
    ASSERT_TRUE(GfxBuildGammaTable());
    RefPtr<GImage> im = GImageCreateSized(2, 1, ImageFormat::Bgra32);
    auto* px = reinterpret_cast<Color*>(im->Row(0));
    px[0] = Color{128, 64, 1, 33};
    px[1] = Color{255, 255, 0, 12};
    GImageApplyGamma(*im, GfxGammaTable());
    // Each colour byte is looked up on its own: 128 gives 145, 64 gives 82 and 1 gives 3, while
    // the alpha of 33 stays.
    EXPECT_EQ(px[0], (Color{145, 82, 3, 33}));
    EXPECT_EQ(px[1], (Color{255, 255, 0, 12}));
    GfxFreeGammaTable();
}

TEST_F(GfxEngineImages, StartLoadsTheLibrariesThatExportTheLookup) {
    ASSERT_TRUE(Start());
    EXPECT_TRUE(GfxEngineRunning());
    EXPECT_EQ(GfxLoadedLibraryCount(), 2u); // NoExport_Res is unloaded again
    const std::vector<std::string> expected = {
        "Font Init",  "Font Init done", "Res Init",        "Alpha_Res",  "Beta_Res",       "NoExport_Res",
        "Rest Init done", "Image Init", "Image Init done", "Cache Init", "Cache Init done"};
    // Compares order as well as content. NoExport_Res has its line although it is not among the
    // two libraries counted as loaded.
    EXPECT_EQ(Logged(), expected);
    for (const char* m : {"GView", "FXLib", "Matrix", "Imagex"})
        EXPECT_TRUE(GfxModuleRegistered(m)) << m;

    // A second start keeps the first settings.
    EngineSettings other;
    EngineSettings::SetText(other.libraryFolder, "/elsewhere/");
    EXPECT_TRUE(GfxEngineStart(other));
    EXPECT_STREQ(GfxEngineSettings().libraryFolder, MIZAR_TEST_GRAPHIC_DIR);
    EXPECT_EQ(GfxLoadedLibraryCount(), 2u);

    EXPECT_TRUE(GfxEngineStop());
    EXPECT_FALSE(GfxEngineRunning());
    EXPECT_EQ(GfxLoadedLibraryCount(), 0u);
    // Stopping an engine that is already stopped still reports success.
    EXPECT_TRUE(GfxEngineStop());
    EXPECT_THROW(GImage::Create("alpha_only"), GResException);
}

TEST_F(GfxEngineImages, CreateByNameFromTheLibrariesFirstLibraryWins) {
    ASSERT_TRUE(Start());
    RefPtr<GImage> back = GImage::Create("fx_back_about");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, "fx_back_about");
    EXPECT_EQ(back->width, 4);
    // Alpha_Res loads before Beta_Res and serves the name; the gamma step has run, the marker
    // pixel and alpha are kept.
    EXPECT_EQ(PixelAt(*back, 0, 0), (Color{145, 82, 3, 200}));
    EXPECT_EQ(PixelAt(*back, 3, 2), (Color{255, 255, 0, 255}));
    EXPECT_EQ(back->drawMode, ImageDrawMode::Normal);

    RefPtr<GImage> again = GImage::Create("fx_back_about");
    EXPECT_EQ(again.get(), back.get());
    // Marks the shared pixels, so that the later check can tell a fresh decode from a surviving
    // image: blue reads 145 again, not 1.
    back->Row(0)[0] = 1;
    back = nullptr;
    again = nullptr; // the last reference: the image and its entry go
    // A plain pointer that holds no reference. The registry holds none either, which is why
    // dropping the last RefPtr removes the entry.
    GImage* found = nullptr;
    EXPECT_FALSE(GImageCacheFind("fx_back_about", found));
    RefPtr<GImage> third = GImage::Create("fx_back_about");
    EXPECT_EQ(PixelAt(*third, 0, 0).blue, 145); // decoded afresh

    RefPtr<GImage> beta = GImage::Create("beta_only");
    EXPECT_EQ(PixelAt(*beta, 0, 0), (Color{0, 255, 0, 255}));
    RefPtr<GImage> knob = GImage::Create("knob");
    EXPECT_EQ(knob->drawMode, ImageDrawMode::Tiled);
    EXPECT_EQ(knob->tileColumns, 2);
    EXPECT_EQ(knob->tileWidth, 10);
}

TEST_F(GfxEngineImages, NamesNoLibraryCanSupplyRaise) {
    ASSERT_TRUE(Start());
    struct Case {
        const char* name;
        const char* message;
    };
    // A null name has its own message; otherwise the exception text is the requested name. The
    // upper-case name and the prefix fx_back fail because a lookup needs the exact name.
    for (Case c : {Case{nullptr, "GImage::Create inName was NULL."}, Case{"nope", "nope"},
                   Case{"FX_BACK_ABOUT", "FX_BACK_ABOUT"}, Case{"fx_back", "fx_back"}, Case{"", ""},
                   Case{"broken", "broken"}}) {
        try {
            GImage::Create(c.name);
            // Reached only when Create returns instead of throwing.
            ADD_FAILURE() << c.message;
        } catch (const GResException& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    ResourceItem* item = nullptr;
    EXPECT_TRUE(GfxFindResource("broken", &item)); // found, but its data does not decode
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Tag(), 203u);
    EXPECT_EQ(item->Kind(), kResourceKindImage);
    EXPECT_EQ(item->Format(), kResourceFormatPng);
    EXPECT_FALSE(GImageCreateFromResource(*item, false));
    // Starts as a real item, so the check below shows that a failed lookup leaves the caller's
    // pointer unchanged.
    ResourceItem* untouched = item;
    EXPECT_FALSE(GfxFindResource("nope", &untouched));
    EXPECT_EQ(untouched, item);
}

// Both objects are static so that the PNG bytes last as long as the item built from their address.
// The bytes come first because the item's constructor needs their size and data.
ImageResourceItem& ProvidedItem() {
    static const std::vector<uint8_t> png = Solid(2, 2, ColorRgb(0, 0, 128));
    static ImageResourceItem item("provided", 7, uint32_t(png.size()), png.data());
    return item;
}

// For an unknown name it returns false without writing to item, the same behaviour the library
// lookup shows.
bool Provider(const char* name, ResourceItem** item) {
    if (std::strcmp(name, "provided") != 0) return false;
    *item = &ProvidedItem();
    return true;
}

TEST_F(GfxEngineImages, AProviderInTheSettingsReplacesTheLibraries) {
    ASSERT_TRUE(Start(Provider));
    RefPtr<GImage> im = GImage::Create("provided");
    // ColorRgb takes red, green, blue, but Color lists blue first, so the blue of 128 appears in
    // front, raised to 145 by the gamma step.
    EXPECT_EQ(PixelAt(*im, 1, 1), (Color{145, 0, 0, 255}));
    EXPECT_THROW(GImage::Create("alpha_only"), GResException);
    // Going straight to the item does not decode a second copy: the image already registered for
    // it comes back.
    RefPtr<GImage> same = GImageCreateFromResource(ProvidedItem(), false);
    EXPECT_EQ(same.get(), im.get());
}

TEST_F(GfxEngineImages, RegistryEntriesBelongToTheirImages) {
    ASSERT_TRUE(Start());
    RefPtr<GImage> knob = GImageCreateSized(2, 2, ImageFormat::Bgra32);
    knob->SetName("knob");
    EXPECT_TRUE(GImageCacheInsert(knob.get()));
    RefPtr<GImage> second = GImageCreateSized(2, 2, ImageFormat::Bgra32);
    second->SetName("knob");
    // The first image to register a name keeps it; a second one under the same name is refused
    // rather than replacing it.
    EXPECT_FALSE(GImageCacheInsert(second.get()));
    second = nullptr; // an unregistered namesake leaves the entry alone
    GImage* found = nullptr;
    ASSERT_TRUE(GImageCacheFind("knob", found));
    EXPECT_EQ(found, knob.get());

    // The variant's name joins the base name, an underscore and the suffix. The same request again
    // returns the same image, and a null suffix returns the base itself.
    RefPtr<GImage> variant = GImageCreateVariant(knob, 120, 0, 0, "hot");
    ASSERT_TRUE(variant);
    EXPECT_EQ(variant->name, "knob_hot");
    EXPECT_EQ(GImageCreateVariant(knob, 120, 0, 0, "hot").get(), variant.get());
    EXPECT_EQ(GImageCreateVariant(knob, 120, 0, 0, nullptr).get(), knob.get());
    const size_t count = GImageCacheCount();

    knob->SetName("renamed"); // still found by its address when it goes
    knob = nullptr;
    EXPECT_FALSE(GImageCacheFind("knob", found));
    // Exactly one entry goes with the base image; the variant keeps its own entry until its last
    // reference is dropped.
    EXPECT_EQ(GImageCacheCount(), count - 1);
    variant = nullptr;
    EXPECT_FALSE(GImageCacheFind("knob_hot", found));
}

// Registration works without a started engine or an active registry, and the entry still leaves
// with its image.
TEST(GfxImageRegistry, EntriesMadeBeforeTheStartGoWithTheirImages) {
    GfxEngineTestReset();
    RefPtr<GImage> early = GImageCreateSized(1, 1, ImageFormat::Bgra32);
    early->SetName("early");
    EXPECT_TRUE(GImageCacheInsert(early.get()));
    EXPECT_FALSE(GfxRegistryActive());
    early = nullptr;
    GImage* found = nullptr;
    EXPECT_FALSE(GImageCacheFind("early", found));
    GfxFreeGammaTable();
}

// The identifier is the base plus the number the file name starts with: 12abc gives 12, logo gives
// 0, and a leading space and minus sign are accepted, so " -3x" gives -3. The extension matches in
// either case.
TEST_F(GfxEngineImages, LoosePngFilesAreRegisteredByTheirNumbers) {
    WriteBytes(imageDir + "12.png", Solid(3, 2, ColorRgb(1, 2, 3)));
    WriteBytes(imageDir + "12abc.png", Solid(5, 4, ColorRgb(128, 64, 1)));
    WriteBytes(imageDir + "logo.PNG", Solid(1, 1, ColorRgb(9, 9, 9)));
    WriteBytes(imageDir + " -3x.png", Solid(6, 1, ColorRgb(9, 9, 9)));
    // This file and the next carry a fitting name but no decodable PNG, so their numbers stay
    // unregistered.
    WriteBytes(imageDir + "40.png", {1, 2, 3, 4});
    WriteBytes(imageDir + "41.png", {});
    WriteBytes(imageDir + "50.txt", Solid(1, 1, ColorRgb(9, 9, 9)));
    ASSERT_TRUE(Start());
    const uint32_t base = 0x10000000u;
    FileImageInfo info;
    ASSERT_TRUE(GfxFileImageInfo(base + 12, &info));
    EXPECT_EQ(info.size, 36u);
    EXPECT_EQ(info.id, base + 12);
    EXPECT_EQ(info.width, 5); // 12abc.png comes after 12.png and replaces it
    EXPECT_EQ(info.height, 4);
    EXPECT_EQ(info.opacity, 255u);
    EXPECT_EQ(info.multiply, 0u);
    EXPECT_EQ(info.stretch, 0u);
    EXPECT_EQ(PixelAt(*GfxFileImage(base + 12), 0, 0), ColorRgb(128, 64, 1)); // no gamma step
    GImage* found = nullptr;
    EXPECT_FALSE(GImageCacheFind("", found)); // nor a name entry
    EXPECT_TRUE(GfxFileImageInfo(base + 0, &info));
    EXPECT_EQ(info.width, 1);
    EXPECT_TRUE(GfxFileImageInfo(base - 3, &info));
    EXPECT_EQ(info.width, 6);
    EXPECT_FALSE(GfxFileImageInfo(base + 40, &info));
    EXPECT_FALSE(GfxFileImageInfo(base + 41, &info));
    EXPECT_FALSE(GfxFileImageInfo(base + 50, &info));
    EXPECT_FALSE(GfxFileImageInfo(base + 12, nullptr));

    // Positions are cut toward zero when reported as integers: 2.9 becomes 2 and -2.9 becomes -2,
    // where rounding down would give -3.
    GfxFileImage(base + 12)->MoveTo(2.9f, -2.9f);
    ASSERT_TRUE(GfxFileImageInfo(base + 12, &info));
    EXPECT_EQ(info.x, 2);
    EXPECT_EQ(info.y, -2);

    // Registering again replaces; data that does not decode leaves the identifier empty.
    const std::vector<uint8_t> png = Solid(7, 7, ColorWhite);
    EXPECT_TRUE(GfxRegisterFileImage(base + 12, png.data(), uint32_t(png.size())));
    EXPECT_TRUE(GfxFileImageInfo(base + 12, &info));
    EXPECT_EQ(info.width, 7);
    // Passing only the first 20 bytes makes the decode fail, and the 7 by 7 image registered just
    // before is dropped as well.
    EXPECT_FALSE(GfxRegisterFileImage(base + 12, png.data(), 20));
    EXPECT_FALSE(GfxFileImageInfo(base + 12, &info));

    GfxEngineStop();
    EXPECT_FALSE(GfxFileImageInfo(base + 0, &info));
}

TEST_F(GfxEngineImages, EmptyFoldersFallBackToTheProgramFolder) {
    EngineSettings s;
    // All folders are left unset here. The start fills them in from the program folder and
    // succeeds even though it loads no library.
    ASSERT_TRUE(GfxEngineStart(s));
    std::string program;
    ModuleFolder(program);
    EXPECT_EQ(std::string(GfxEngineSettings().libraryFolder), program + "Res/");
    EXPECT_EQ(std::string(GfxEngineSettings().imageFolder), program);
    EXPECT_STREQ(GfxEngineSettings().imageSubfolder, "Image");
    EXPECT_EQ(GfxLoadedLibraryCount(), 0u);

    // The host's entry: module, cache base, library folder, image subfolder, log.
    GfxEngineTestReset();
    const std::string cache = dir.path() + "Cache";
    ASSERT_TRUE(GfxEngineStartup(nullptr, cache.c_str(), MIZAR_TEST_GRAPHIC_DIR, "Loose", Log));
    EXPECT_STREQ(GfxEngineSettings().cacheBase, cache.c_str());
    EXPECT_STREQ(GfxEngineSettings().imageSubfolder, "Loose");
    EXPECT_EQ(GfxLoadedLibraryCount(), 2u);
}

TEST(GfxEngine, VersionTextIsBuiltOnce) {
    const char* a = GfxVersionText();
    EXPECT_STREQ(a, "Korvium2 2.01 Feb 19 2003 / 13:09:04");
    // Compares addresses, not text: the second call must return the very same buffer.
    EXPECT_EQ(GfxVersionText(), a);
}

} // namespace
} // namespace mizar::graphics
