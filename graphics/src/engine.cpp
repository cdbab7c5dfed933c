#include "graphics/engine.h"

#include "graphics/attributes.h"
#include "graphics/pixel_transfer.h"
#include "state.h"

namespace mizar::graphics {

GraphicsState& GfxState() {
    static GraphicsState s;
    return s;
}

// The plug-in framework starts the engine too; the second start returns at once.
int GfxEngineStartup(void*, const char*, const char*, const char*, GfxProgressCallback, void (*)()) {
    GraphicsState& s = GfxState();
    if (s.running) return 0;
    PixelTransferInitTables();
    GfxInitDefaultAttributes();
    s.running = true;
    return 0;
}

void GfxEngineShutdown() {
    GfxState().running = false;
}

void GfxSetFileImageIdBase(uint32_t first_id) {
    GfxState().fileImageIdBase = first_id;
}

bool GfxEngineRunning() {
    return GfxState().running;
}

} // namespace mizar::graphics
