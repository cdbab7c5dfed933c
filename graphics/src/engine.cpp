/*
 * Starts and stops the graphics engine around one shared state object that the accessors also use.
 * Starting stores the settings, builds tables, fonts and default attributes, and then loads the
 * resource libraries, the image folder and the layer cache, in that order. Stopping releases
 * fonts, images and libraries and writes the cache out if it needs saving. The engine counts as
 * running while the started flag is set and the stopped flag is clear.
 */
#include "graphics/engine.h"

#include "graphics/attributes.h"
#include "graphics/files.h"
#include "graphics/font.h"
#include "graphics/image_cache.h"
#include "graphics/image_library.h"
#include "graphics/image_registry.h"
#include "graphics/pixel_transfer.h"
#include "graphics/png_codec.h"
#include "graphics/rasterizer.h"
#include "graphics/resource_item.h"
#include "platform/core/paths.h"
#include "state.h"

#include <cstring>

namespace mizar::graphics {

namespace {
constexpr const char* kBuildStamp = "Korvium2 2.01";
constexpr const char* kBuildDate = "Feb 19 2003 / 13:09:04";
constexpr const char* kEngineModules[] = {"GView", "FXLib", "Matrix", "Imagex"};

FontDescription SystemFontDescription(const char* face, int16_t size) {
    FontDescription d;
    d.size = size;
    std::strncpy(d.faceName, face, sizeof d.faceName - 1);
    return d;
}

// The first match in list order wins, and null entries are skipped; null means that no item has
// this kind and format.
const ResourceItem* FirstBuiltinItem(uint32_t kind, uint32_t format) {
    for (const ResourceItem* item : GfxState().builtinItems)
        if (item && item->Kind() == kind && item->Format() == format) return item;
    return nullptr;
}

// Returns 0 when the item is missing or gives no font. The local reference ends with the call, so
// callers keep only the id.
int32_t FontOfItem(const ResourceItem* item) {
    if (!item) return 0;
    RefPtr<GFont> font;
    int32_t id = 0;
    FontFromResourceItem(font, item, id);
    return font ? id : 0;
}

void CreateDefaultFonts() {
    GraphicsState& s = GfxState();
    const FontDescription arial = SystemFontDescription("Arial", 10);
    const FontDescription sansSerif = SystemFontDescription("MS Sans Serif", 8);
    // Without a built-in PNG item, the default image is left as it was.
    if (const ResourceItem* png = FirstBuiltinItem(kResourceKindImage, kResourceFormatPng)) {
        MemoryStream stream(png->Data(), png->Size(), ByteOrder::Native);
        PngCodec codec(&stream);
        s.defaultImage = RefPtr<GImage>(GImageDecodePng(codec, false));
    }
    // The ids are overwritten and never read; the calls are made for what they do themselves.
    int32_t id = 0;
    FontIdForSystemFont(sansSerif, id);
    FontIdForSystemFont(arial, id);
    FontIdForSystemFont(sansSerif, id);
    s.defaultTextFont = FontOfItem(FirstBuiltinItem(kResourceKindFont, kResourceFormatBitmap));
    s.secondDefaultFont = FontOfItem(FirstBuiltinItem(kResourceKindFont, kResourceFormatType1));
}

// The two cache file names from the settings' base, or from the default base.
void SetCacheFiles(const EngineSettings& settings) {
    char base[kSettingsTextCapacity];
    if (settings.cacheBase[0])
        std::strncpy(base, settings.cacheBase, sizeof base);
    else
        GfxDefaultCacheBase(base, sizeof base);
    // strncpy writes no terminator when the source fills the buffer, so the last byte is set by
    // hand.
    base[sizeof base - 1] = 0;
    const std::string b(base);
    // A base of "/tmp/Graphic" gives "/tmp/Graphic.idx" and "/tmp/Graphic.db".
    ImageCacheSetFiles((b + ".idx").c_str(), (b + ".db").c_str());
}
} // namespace

// Stores the pointers, not the items, so the items must stay alive while the list is in use. Call
// it before GfxEngineStart, which looks here for the default image and fonts. A null array empties
// the list whatever the count.
void GfxSetBuiltinItems(ResourceItem* const* items, size_t count) {
    GraphicsState& s = GfxState();
    s.builtinItems.assign(items, items + (items ? count : 0));
}

int32_t GfxDefaultTextFont() {
    return GfxState().defaultTextFont;
}

int32_t GfxSecondDefaultFont() {
    return GfxState().secondDefaultFont;
}

// The pointer is borrowed: the state holds the reference until GfxEngineStop drops it. It is null
// when no image was decoded.
GImage* GfxDefaultImage() {
    return GfxState().defaultImage.get();
}

void GfxDefaultCacheBase(char* buffer, size_t capacity) {
    if (!buffer || capacity == 0) return;
    std::string program;
    ModuleFolder(program);
    // The program's own folder is preferred if it can be written to, otherwise the platform's
    // cache folder is used. The name is appended directly, so either folder must already end with
    // a separator.
    std::string base = program.empty() || !platform::IsWritableDirectory(program)
                           ? platform::CacheDirectory() + "Graphic"
                           : program + "Graphic";
    std::strncpy(buffer, base.c_str(), capacity - 1);
    buffer[capacity - 1] = 0;
}

GraphicsState& GfxState() {
    // Built on the first call, so even code that runs before main can use it. The construction is
    // thread-safe, but later access takes no lock here.
    static GraphicsState s;
    return s;
}

EngineSettings::EngineSettings() {
    std::memset(cacheBase, 0, sizeof cacheBase);
    std::memset(libraryFolder, 0, sizeof libraryFolder);
    std::memset(imageFolder, 0, sizeof imageFolder);
    SetText(librarySubfolder, "Res");
    SetText(imageSubfolder, "Image");
}

// Clearing the whole field and copying one byte less than its capacity keeps it terminated. A null
// text leaves it empty. The text must not lie inside the field, which is wiped first.
void EngineSettings::SetText(char (&field)[kSettingsTextCapacity], const char* text) {
    std::memset(field, 0, sizeof field);
    if (text) std::strncpy(field, text, kSettingsTextCapacity - 1);
}

bool GfxEngineStartup(void* module, const char* cacheBase, const char* libraryFolder,
                      const char* imageSubfolder, GfxLogCallback log, void (*)()) {
    // A null argument keeps the constructor's default, so a null imageSubfolder leaves "Image".
    // The last callback is accepted but not used.
    EngineSettings settings;
    settings.module = module;
    if (cacheBase) EngineSettings::SetText(settings.cacheBase, cacheBase);
    if (libraryFolder) EngineSettings::SetText(settings.libraryFolder, libraryFolder);
    if (imageSubfolder) EngineSettings::SetText(settings.imageSubfolder, imageSubfolder);
    settings.logCallback = log;
    return GfxEngineStart(settings);
}

bool GfxEngineShutdown() {
    return GfxEngineStop();
}

bool GfxEngineStart(const EngineSettings& settings) {
    GraphicsState& s = GfxState();
    s.stopped = false;
    if (s.started) return true;
    for (const char* name : kEngineModules)
        GfxRegisterModule(name);
    // Stored before the first GfxLog call, because logging finds its callback in these settings.
    s.settings = settings;
    if (!s.settings.resourceProvider) s.settings.resourceProvider = GfxResLibProvider;

    PixelTransferInitTables();
    ScanConverterSetup();
    GfxLog("Font Init");
    // A failure here returns with started still clear, so a later start runs the sequence again.
    if (!FontListInstall()) return false;
    CreateDefaultFonts();
    GfxLog("Font Init done");
    GfxInitDefaultAttributes();
    // Needs both earlier steps: CreateDefaultFonts finds the id, and GfxInitDefaultAttributes sets
    // up the defaults that it is applied to.
    DefaultText().SetTextFont(uint32_t(s.defaultTextFont));
    if (!GfxBuildGammaTable()) {
        GfxLog("Init Graphic Engine done");
        return false;
    }
    // The engine counts as running from here, although libraries, images and cache are still to be
    // loaded.
    s.started = true;

    SetCacheFiles(s.settings);
    // An empty folder is replaced by one beside the program: "/app/" with subfolder "Res" gives
    // "/app/Res/".
    if (!s.settings.libraryFolder[0]) {
        std::string program;
        ModuleFolder(program);
        EngineSettings::SetText(s.settings.libraryFolder,
                                (program + s.settings.librarySubfolder + "/").c_str());
    }
    GfxLog("Res Init");
    GfxLoadResourceLibraries();
    GfxLog("Rest Init done");
    GfxLog("Image Init");
    GfxLoadPngFolder();
    GfxLog("Image Init done");
    GfxLog("Cache Init");
    try {
        ImageCacheLoad();
    } catch (...) {
        // A damaged cache is emptied and its files deleted: the next stop writes fresh ones.
        ImageCacheClear();
        ImageCacheDeleteFiles();
    }
    GfxLog("Cache Init done");
    return true;
}

bool GfxEngineStop() {
    GraphicsState& s = GfxState();
    if (s.stopped) return true;
    FontListRemove();
    GfxFreeGammaTable();
    GfxClearFileImages();
    s.defaultImage.reset();
    const ImageLayerCache& cache = ImageCache();
    // Saving needs both file names as well as a cache that asks for it.
    if (cache.indexPath[0] && cache.dataPath[0] && ImageCacheNeedsSave()) {
        try {
            ImageCacheSave();
        } catch (...) {
            // A failed save may leave partial files, so they are deleted rather than left for the
            // next load.
            ImageCacheDeleteFiles();
        }
        ImageCacheClear();
    }
    s.libraries.clear(); // the modules stay loaded: images made from their items may still be drawn
    s.stopped = true;
    return true;
}

bool GfxEngineRunning() {
    const GraphicsState& s = GfxState();
    return s.started && !s.stopped;
}

const EngineSettings& GfxEngineSettings() {
    return GfxState().settings;
}

void GfxLog(const char* text) {
    if (GfxLogCallback log = GfxState().settings.logCallback) log(text);
}

void GfxRegisterModule(const char* name) {
    // The stored value is not what counts: GfxModuleRegistered tests only whether the name is
    // present, so registering twice is harmless.
    if (name) GfxState().modules[name] = false;
}

bool GfxModuleRegistered(const char* name) {
    return name && GfxState().modules.count(name) != 0;
}

const char* GfxVersionText() {
    static char text[256];
    // An empty first byte means the text is not built yet; later calls return the same static
    // buffer, which the caller must not free.
    if (!text[0]) {
        std::strncpy(text, kBuildStamp, sizeof text - 1);
        // strncat's limit excludes the terminator, hence the extra 1: after the 13-character
        // stamp, 242 characters still fit.
        std::strncat(text, " ", sizeof text - 1 - std::strlen(text));
        std::strncat(text, kBuildDate, sizeof text - 1 - std::strlen(text));
    }
    return text;
}

void GfxSetFileImageIdBase(uint32_t base) {
    GfxState().fileImageIdBase = base;
}

uint32_t GfxFileImageIdBase() {
    return GfxState().fileImageIdBase;
}

void GfxEngineTestReset() {
    GfxEngineStop();
    GraphicsState& s = GfxState();
    // With started cleared too, the next GfxEngineStart runs its full sequence. The built-in items
    // and the file image id base are not reset here.
    s.started = false;
    s.stopped = false;
    s.settings = EngineSettings{};
    s.modules.clear();
    // New objects take no engine font again, as before any start: a font turns on the fills'
    // small-text gamma, so a start would otherwise change what later tests draw.
    DefaultText().SetTextFont(0);
}

} // namespace mizar::graphics
