#include "graphics/engine.h"

namespace mizar::graphics {
namespace {
struct EngineState {
    bool running = false;
    uint32_t file_image_id_base = 0x10000000u;
};
EngineState& engine() {
    static EngineState s;
    return s;
}
} // namespace

int GfxEngineStartup(void*, const char*, const char*, const char*, GfxProgressCallback, void (*)()) {
    engine().running = true;
    return 0;
}

void GfxEngineShutdown() { engine().running = false; }

void GfxSetFileImageIdBase(uint32_t first_id) { engine().file_image_id_base = first_id; }

bool GfxEngineRunning() { return engine().running; }

} // namespace mizar::graphics
