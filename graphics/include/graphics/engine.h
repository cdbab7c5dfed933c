#pragma once
// Starting and stopping the graphics engine: its modules, the gamma table, the image libraries
// ("Graphic/*_Res.dll"), loose PNG images and the image cache.
#include <cstdint>

namespace mizar::graphics {

using GfxProgressCallback = void (*)(const char* text);

// Starts the engine; `graphics_folder` holds the image libraries, `second_folder` may be null.
// Answers 0 on success (the program's start-up ignores the result).
int GfxEngineStartup(void* instance, const char* graphics_folder, const char* second_folder,
                     const char* cache_base_name, GfxProgressCallback progress, void (*second_callback)());
void GfxEngineShutdown();
// The first numeric id given to images loaded from PNG files (start-up passes 0x10000000).
void GfxSetFileImageIdBase(uint32_t first_id);
bool GfxEngineRunning();

} // namespace mizar::graphics
