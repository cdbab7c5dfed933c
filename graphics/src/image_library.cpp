/*
 * Finds named resources in loaded modules and keeps numbered images read from loose PNG files.
 * Both halves store their results in the shared GfxState: module handles in load order, and a map
 * from id to decoded image. The default provider finds nothing until the libraries are loaded, and
 * the id lookups find nothing until images are registered, singly or by reading the folder.
 */
#include "graphics/image_library.h"

#include "graphics/exceptions.h"
#include "graphics/files.h"
#include "graphics/image_registry.h"
#include "graphics/png_codec.h"
#include "graphics/resource_item.h"
#include "platform/core/paths.h"
#include "platform/modules/modules.h"
#include "state.h"

#include <cstdlib>
#include <vector>

namespace mizar::graphics {

namespace {
// The folder part of a folder setting: a folder given without its final '/' loses its last
// component, as a search pattern built from it would.
std::string SearchFolder(const std::string& folder) {
    std::string drive, dir;
    SplitPath(folder.c_str(), &drive, &dir, nullptr, nullptr);
    return drive + dir;
}
} // namespace

// The first library that reports success with a non-null item wins, so an earlier library hides
// the same name in a later one. When none has it, the caller's item is left as it was.
bool GfxResLibProvider(const char* name, ResourceItem** item) {
    for (void* library : GfxState().libraries) {
        // Looked up on every request, as a library might be replaced behind the handle.
        auto get = platform::FindFunction<GetRessourceFunction>(library, kGetRessourceExport);
        if (!get) continue;
        ResourceItem* found = nullptr;
        if (get(name, &found) && found) {
            *item = found;
            return true;
        }
    }
    return false;
}

bool GfxFindResource(const char* name, ResourceItem** item) {
    if (!name || !item) return false;
    // A provider from the settings replaces the library search altogether: if it finds nothing,
    // the libraries are not asked.
    GfxResourceProvider provider = GfxState().settings.resourceProvider;
    if (!provider) provider = GfxResLibProvider;
    ResourceItem* found = nullptr;
    if (!provider(name, &found) || !found) return false;
    *item = found;
    return true;
}

void GfxLoadResourceLibraries() {
    const std::string dir = SearchFolder(GfxState().settings.libraryFolder);
    if (dir.empty()) return;
    for (const std::string& path : platform::FindModules(dir, "*_Res.dll")) {
        std::string title;
        PathFileTitle(path.c_str(), title);
        GfxLog(title.c_str());
        void* library = platform::LoadModule(path);
        if (!library) continue;
        // Only a module with the lookup export stays loaded, as its handle is kept for the
        // provider.
        if (platform::FindSymbol(library, kGetRessourceExport))
            GfxState().libraries.push_back(library);
        else
            platform::FreeModule(library);
    }
}

size_t GfxLoadedLibraryCount() {
    return GfxState().libraries.size();
}

namespace {
// A loose image's number: the leading decimal digits of its file name (blanks and a sign allowed;
// none gives 0).
uint32_t FileNumber(const std::string& fileName) {
    // 012_tree.png gives 12. The cast wraps negative numbers: -1.png gives 4294967295, which added
    // to the id base comes out as one below it.
    return uint32_t(std::strtoll(fileName.c_str(), nullptr, 10));
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& data) {
    uint64_t size = 0;
    // The size is checked before the buffer grows, so an empty or oversized file allocates
    // nothing. The buffer ends up exactly as long as the file, and the caller passes that length
    // on.
    if (!FileSizeOf(path.c_str(), size) || size == 0 || size > kMaxImageBytes) return false;
    data.resize(size_t(size));
    PathFileStream file(path.c_str(), StreamAccess::Read);
    try {
        if (!file.Open()) {
            file.Close();
            return false;
        }
        const bool ok = StreamReadBlock(file, data.data(), uint32_t(size));
        file.Close();
        return ok;
    } catch (const GSystemException&) {
        return false; // an unreadable file is skipped
    }
}
} // namespace

void GfxLoadPngFolder() {
    EngineSettings& settings = GfxState().settings;
    if (!settings.imageFolder[0]) {
        std::string program;
        ModuleFolder(program);
        // Stored in the settings, so later calls find the folder already set.
        EngineSettings::SetText(settings.imageFolder, program.c_str());
    }
    // The closing '/' marks the subfolder as a folder; without it SearchFolder would drop it as
    // the last component.
    const std::string dir = SearchFolder(std::string(settings.imageFolder) + settings.imageSubfolder + "/");
    if (dir.empty()) return;
    std::vector<uint8_t> data;
    for (const std::string& path : platform::FindModules(dir, "*.png")) {
        if (!ReadWholeFile(path, data)) continue;
        // Names that begin with the same number share an id, such as 7_a.png and 7_b.png, and the
        // file found later takes the place of the earlier one.
        GfxRegisterFileImage(GfxFileImageIdBase() + FileNumber(platform::FileNameOf(path)), data.data(),
                             uint32_t(data.size()));
    }
}

bool GfxRegisterFileImage(uint32_t id, const void* data, uint32_t size) {
    auto& images = GfxState().fileImages;
    // The old image goes first, so a failed registration leaves the id empty rather than holding
    // the previous image.
    images.erase(id);
    if (!data || size == 0) return false;
    MemoryStream stream(data, size, ByteOrder::Native);
    PngCodec codec(&stream);
    // Decoded without the gamma step and not entered in the name registry: these images are
    // reached by id.
    RefPtr<GImage> image = GImageDecodeUncorrected(codec);
    if (!image) return false;
    images[id] = image;
    return true;
}

RefPtr<GImage> GfxFileImage(uint32_t id) {
    auto& images = GfxState().fileImages;
    auto it = images.find(id);
    return it == images.end() ? nullptr : it->second;
}

bool GfxFileImageInfo(uint32_t id, FileImageInfo* info) {
    if (!info) return false;
    RefPtr<GImage> image = GfxFileImage(id);
    // Nothing is written to info before this point, so a false return leaves the caller's record
    // untouched.
    if (!image) return false;
    const FloatPoint origin = image->Origin();
    *info = FileImageInfo{};
    info->id = id;
    info->x = FastTruncate(origin.x);
    info->y = FastTruncate(origin.y);
    info->width = image->width;
    info->height = image->height;
    return true;
}

void GfxClearFileImages() {
    GfxState().fileImages.clear();
}

} // namespace mizar::graphics
