#pragma once
// The graphics engine's program-wide state, in one place, reached through one function.
#include "graphics/attributes.h"
#include "graphics/draw_port.h"
#include "graphics/engine.h"
#include "graphics/image.h"

#include <map>
#include <string>
#include <vector>

namespace mizar::graphics {

struct FontList;
class ResourceItem;
struct TempWindow;

struct GraphicsState {
    bool started = false;
    bool stopped = false;
    EngineSettings settings;
    std::vector<void*> libraries; // module handles in load order; the modules stay loaded
    std::map<std::string, bool> modules;
    std::map<uint32_t, RefPtr<GImage>> fileImages;
    uint32_t fileImageIdBase = 0;
    StrokeAttr defaultStroke;
    PaintAttr defaultPaint;
    TextAttr defaultText;
    RefPtr<GImage> emptyImage;
    // Shared by every GdiPort to compose memory images onto a device context; never shrinks.
    RefPtr<GImage> portScratchImage;
    // Heap records that exit never destroys: they hold toolkit objects that outlive no toolkit.
    FontList* fontList = nullptr;
    bool fontListOwned = false;
    TempWindow* tempWindow = nullptr;
    PortLineTables lineTables;
    std::vector<ResourceItem*> builtinItems;
    RefPtr<GImage> defaultImage;
    int32_t defaultTextFont = 0;
    int32_t secondDefaultFont = 0;
};

GraphicsState& GfxState();

// The name registry lives apart, in a trivially destructible record: images still alive at
// program exit take themselves out of it after the rest of the state may be gone.
struct ImageRegistryState {
    std::map<std::string, GImage*>* names = nullptr;
    bool active = false;
    uint8_t gamma[256] = {};
};

ImageRegistryState& GfxRegistryState();

} // namespace mizar::graphics
