#pragma once
// What the controls' tests share: the engine started on the fixture image library, and reading
// pixels of engine images.
#include "graphics/image.h"

#include <string>

namespace mizar::widgets::test {

// Starts the graphics engine once per process with the "Fx" image library.
void StartEngineWithFixtures();
graphics::Color PixelOf(const graphics::GImage& image, int32_t x, int32_t y);
graphics::RefPtr<graphics::GImage> Canvas(int32_t width, int32_t height, graphics::Color fill);
// Writes the image as PNG when MIZAR_WRITE_PNG names a folder (for looking at what was drawn).
void MaybeWritePng(const graphics::GImage& image, const std::string& name);

} // namespace mizar::widgets::test

#include "platform/gui/window.h"
#include "widgets/core/control.h"
#include "widgets/core/link_port.h"
#include "widgets/core/panel_root.h"
#include "widgets/core/view_placement.h"

#include <memory>
#include <ostream>
#include <vector>

namespace mizar::widgets {
inline bool operator==(ControlPart a, ControlPart b) {
    return a.part == b.part && a.id == b.id;
}
inline std::ostream& operator<<(std::ostream& os, ControlPart p) {
    return os << '{' << p.part << ", " << p.id << '}';
}
} // namespace mizar::widgets

namespace mizar::widgets::test {

inline ControlPart Hit(Control& c, FloatPoint p) {
    ControlPart out;
    return c.ControlOnHitTest(out, p);
}

ViewPlacement Place(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h);

struct Report {
    int32_t code;
    intptr_t a;
    int32_t b;
    bool flag;
    bool operator==(const Report&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Report& r);
uint32_t Rgb(graphics::Color c);

class LoggingLink : public PluginPanelLink {
public:
    void PluginPanelLinkReceive(const ValuePort& m) override;
    // The value reports only (positive codes).
    std::vector<Report> Values() const;
    std::vector<Report> log;
};

// A panel window of the given size over a host window, filled with one colour; tests add their
// controls to `root` (with Add, which links them) before Open.
class TestPanel {
public:
    TestPanel(int32_t width, int32_t height, graphics::Color fill);
    ~TestPanel();
    template <typename C> C* Add(C* control) {
        control->linkPort.LinkPortConnect(&link);
        return control;
    }
    void Open();
    // Panel coordinates.
    void Down(int32_t x, int32_t y);
    void Move(int32_t x, int32_t y);
    void Up(int32_t x, int32_t y);
    void Click(int32_t x, int32_t y) {
        Down(x, y);
        Up(x, y);
    }
    void Paint();
    // The whole panel as drawn into an image by the root (its paint path).
    graphics::RefPtr<graphics::GImage> Render();
    // The same through the direct (image port) drawing pass.
    graphics::RefPtr<graphics::GImage> RenderRegion();
    // The window's pixel as (R, G, B).
    uint32_t Pixel(int32_t x, int32_t y);

    gui::HWND host = nullptr;
    std::unique_ptr<PluginPanelRoot> root;
    LoggingLink link;
};

} // namespace mizar::widgets::test
