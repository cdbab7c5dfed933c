#pragma once
// The zoom of an editor window's content: the wheel step and the zoom buttons of its scroll bars.
// The zoom steps are the content procedure's own bytes, so each window type that zooms installs
// how to read and write them; the scroll positions are the content's. GUI thread only.
#include "viewengine/spec.h"
#include "viewengine/zoom.h"

#include <cstdint>

namespace mizar::view {

struct ContentZoomAccess {
    // The type's zoom steps in the content; false when the content does not zoom.
    bool (*get)(const uint8_t* content, int8_t* h_step, int8_t* v_step) = nullptr;
    void (*set)(uint8_t* content, int8_t h_step, int8_t v_step) = nullptr;
    // A type whose wheel does something else than zoom (the transport steps its size).
    void (*wheel)(uint8_t* content, int32_t delta) = nullptr;
};
// For a window type id (0-63); a null access removes it.
void SetContentZoomAccess(int type_id, const ContentZoomAccess* access);

// The content as the zoom sees it; false when its type does not zoom.
bool ZoomWindowOfContent(const uint8_t* content, ZoomWindow* out);
// Writes a changed view back and redraws the window.
void ApplyZoomWindow(uint8_t* content, const ZoomWindow& w);

// One wheel step in the wheel's direction (positive zooms in).
void ZoomContentByWheel(uint8_t* content, int32_t delta);
// The buttons: 0 the horizontal pair, 1 the vertical pair. True when the zoom changed.
bool ZoomButton(uint8_t* content, int button, bool zoom_in);
void DrawZoomButton(int32_t x, int32_t y, int32_t w, int32_t h, bool vertical, bool zoom_in);
// The entries the scroll bars hand to the walk for the buttons, so that hit tests find them;
// their data is the content.
SpecEntry* ZoomButtonEntry(bool vertical, bool zoom_in);

} // namespace mizar::view
