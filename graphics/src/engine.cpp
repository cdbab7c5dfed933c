#include "graphics/engine.h"

#include "graphics/attributes.h"
#include "graphics/files.h"
#include "graphics/image_library.h"
#include "graphics/image_registry.h"
#include "graphics/pixel_transfer.h"
#include "graphics/rasterizer.h"
#include "state.h"

#include <cstring>

namespace mizar::graphics {

namespace {
constexpr const char* kBuildStamp = "Korvium2 2.01";
constexpr const char* kBuildDate = "Feb 19 2003 / 13:09:04";
constexpr const char* kEngineModules[] = {"GView", "FXLib", "Matrix", "Imagex"};
} // namespace

GraphicsState& GfxState() {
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

void EngineSettings::SetText(char (&field)[kSettingsTextCapacity], const char* text) {
    std::memset(field, 0, sizeof field);
    if (text) std::strncpy(field, text, kSettingsTextCapacity - 1);
}

bool GfxEngineStartup(void* module, const char* cacheBase, const char* libraryFolder,
                      const char* imageSubfolder, GfxLogCallback log, void (*)()) {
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
    s.settings = settings;
    if (!s.settings.resourceProvider) s.settings.resourceProvider = GfxResLibProvider;

    PixelTransferInitTables();
    ScanConverterSetup();
    GfxInitDefaultAttributes();
    if (!GfxBuildGammaTable()) {
        GfxLog("Init Graphic Engine done");
        return false;
    }
    s.started = true;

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
    return true;
}

bool GfxEngineStop() {
    GraphicsState& s = GfxState();
    if (s.stopped) return true;
    GfxFreeGammaTable();
    GfxClearFileImages();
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
    if (name) GfxState().modules[name] = false;
}

bool GfxModuleRegistered(const char* name) {
    return name && GfxState().modules.count(name) != 0;
}

const char* GfxVersionText() {
    static char text[256];
    if (!text[0]) {
        std::strncpy(text, kBuildStamp, sizeof text - 1);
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
    s.started = false;
    s.stopped = false;
    s.settings = EngineSettings{};
    s.modules.clear();
}

} // namespace mizar::graphics
