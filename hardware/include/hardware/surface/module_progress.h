#pragma once
// The progress window a module drives through the host table: opened (slot 158), moved (slot 6)
// and closed (slot 8), over the program's progress window. GUI thread only.
#include <cstdint>
#include <string>

namespace mizar::hardware::surface {

struct SurfaceModuleProgress {
    bool open = false;
    int32_t position = 0, total = 0;
    std::string text;
    int32_t opens = 0; // how often it was opened since the layer started
};
const SurfaceModuleProgress& SurfaceModuleProgressState();
intptr_t SurfaceModuleProgressBegin(int32_t delay_ms, const char* text);
intptr_t SurfaceModuleProgressUpdate(int32_t position, int32_t total);
intptr_t SurfaceModuleProgressEnd();
void ResetSurfaceModuleProgress();

} // namespace mizar::hardware::surface
