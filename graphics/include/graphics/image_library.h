#pragma once
// Where panel images come from: the image libraries ("*_Res.dll" modules asked by name through
// their GetRessource export, first library in load order wins) and the file images (loose PNG
// files and PNG data of the host, kept under 32-bit identifiers).
#include "graphics/engine.h"
#include "graphics/image.h"

#include <cstdint>

namespace mizar::graphics {

class ResourceItem;

// The default provider: each library's GetRessource in load order.
bool GfxResLibProvider(const char* name, ResourceItem** item);
// The provider of the settings; *item is set only on success.
bool GfxFindResource(const char* name, ResourceItem** item);
// Loads every "*_Res.dll" of the settings' library folder that exports GetRessource.
void GfxLoadResourceLibraries();
// Registers every "*.png" of the image folder and subfolder under the base plus its number.
void GfxLoadPngFolder();
size_t GfxLoadedLibraryCount();

// The record exchanged with the host about a file image; all fields 32-bit.
struct FileImageInfo {
    uint32_t size = 36;
    uint32_t id = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t opacity = 255; // low byte
    uint32_t multiply = 0;  // 0: Over, else SquareMultiply
    uint32_t stretch = 0;   // 0: at its own size, else scaled to width × height
};
static_assert(sizeof(FileImageInfo) == 36);

// Decodes PNG bytes (no gamma step, no name registration) under the identifier; an old image under
// it is released first, and stays released when the new data does not decode.
bool GfxRegisterFileImage(uint32_t id, const void* data, uint32_t size);
bool GfxFileImageInfo(uint32_t id, FileImageInfo* info);
RefPtr<GImage> GfxFileImage(uint32_t id);
void GfxClearFileImages();

} // namespace mizar::graphics
