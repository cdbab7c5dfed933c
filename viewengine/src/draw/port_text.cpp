// Small primitives of the port: solid or dotted lines, the desktop's check box, text in a box and
// the mouse position in window coordinates.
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

constexpr int32_t kCheckBoxSide = 13;
// The tick of a checked box, 7 x 7.
constexpr uint8_t kTick[7] = {0x02, 0x06, 0x8E, 0xDC, 0xF8, 0x70, 0x20};

void solid(uint32_t colour, int32_t x, int32_t y, int32_t w, int32_t h) {
    const uint32_t saved = app::SetForeColorRef(0x02000000u | colour);
    app::FillBox(x, y, w, h);
    app::SetForeColorRef(saved);
}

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

int32_t PortDrawSystemCheckBox(int32_t x, int32_t y, int32_t w, int32_t h, bool checked) {
    const int32_t side = std::min({w, h, kCheckBoxSide});
    if (side <= 0) return 0;
    const int32_t top = y + (h - side) / 2;
    const PortGlobals& g = PortLayer();
    const bool pushed = gui::GetAsyncKeyState(gui::VK_LBUTTON) < 0 && g.mouse_x >= x &&
                        g.mouse_x <= x + side && g.mouse_y >= top && g.mouse_y <= top + side;
    const uint32_t shadow = gui::SystemColour(16), light = gui::SystemColour(20),
                   face = gui::SystemColour(15);
    // Sunken: shadow above and left, light below and right, then the field.
    solid(shadow, x, top, side - 1, 1);
    solid(shadow, x, top, 1, side - 1);
    solid(light, x, top + side - 1, side, 1);
    solid(light, x + side - 1, top, 1, side);
    solid(pushed ? face : 0xFFFFFF, x + 1, top + 1, side - 2, side - 2);
    if (checked && side >= 9) {
        const uint32_t saved = app::SetForeColorRef(0x02000000);
        app::DrawMonoBits(x + (side - 7) / 2, top + (side - 7) / 2, 7, 7, 1, kTick, 4);
        app::SetForeColorRef(saved);
    }
    return side;
}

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
