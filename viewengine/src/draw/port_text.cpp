// Small primitives of the port: solid or dotted lines, text in a box and the mouse position in
// window coordinates.
#include "viewengine/draw/port.h"

#include "platform/gui/application.h"
#include "platform/gui/screens.h"

#include <algorithm>
#include <string>

namespace mizar::view {

void PortDrawHLineSolidOrDotted(int32_t x, int32_t y, int32_t length, bool dotted) {
    if (dotted)
        app::DrawDottedHLine(x, y, length);
    else
        app::DrawHLine(x, y, length);
}

void PortDrawVLineSolidOrDotted(int32_t x, int32_t y, int32_t length, bool dotted) {
    if (dotted)
        app::DrawDottedVLine(x, y, length);
    else
        app::DrawVLine(x, y, length);
}

namespace {

// Restores the port's clip when it goes out of scope.
struct ClipScope {
    int32_t l, t, r, b;
    ClipScope() : l(Port().clip_left), t(Port().clip_top), r(Port().clip_right), b(Port().clip_bottom) {}
    ~ClipScope() {
        PortState& p = Port();
        p.clip_left = l, p.clip_top = t, p.clip_right = r, p.clip_bottom = b;
        PortApplyClip();
    }
};

} // namespace

void PortDrawTextRect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t flags, std::string_view text,
                      int32_t length) {
    if (w <= 0 || h <= 0) return;
    if (length > 0 && size_t(length) < text.size()) text = text.substr(0, size_t(length));
    std::string shown(text);
    int32_t width = app::TextWidth(shown);
    if (width > w) {
        // Characters go from the end until the text and its ellipsis fit.
        while (!shown.empty() && app::TextWidth(shown + "...") > w)
            shown.pop_back();
        shown += "...";
        width = app::TextWidth(shown);
    }
    const int32_t tx = (flags & kTextRectLeft)    ? x
                       : (flags & kTextRectRight) ? x + w - width
                                                  : x + (w - width) / 2;
    ClipScope scope;
    PortClipToRect(x, y, w, h);
    app::DrawString(tx, y, shown);
}

void MouseToClientCoords() {
    const gui::Point p = gui::GetCursorPos();
    PortGlobals& g = PortLayer();
    g.mouse_x = p.x;
    g.mouse_y = p.y;
    gui::Rect client;
    if (void* window = app::Gdi().window;
        window && gui::ClientRectOf(static_cast<gui::HWND>(window), false, &client)) {
        g.mouse_x -= client.left;
        g.mouse_y -= client.top;
    }
}

} // namespace mizar::view
