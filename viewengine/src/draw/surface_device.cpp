/*
 * Adapts the app layer's drawing device to a gui surface: calls convert rectangles, fonts and pen
 * modes to the gui types and go on to surface_. ImageBlt also trims the source to the image first,
 * and ReadImage gathers its result pixel by pixel. InstallScreenDisplaySource hands the app layer
 * callbacks for monitors, client rectangles, font lookups and a memory device for measuring.
 * InstallPortDrawingServices installs that source first and the frame drawing after it.
 */
#include "viewengine/draw/surface_device.h"

#include "app/platform/gdi.h"
#include "platform/gui/screens.h"
#include "viewengine/draw/port_fills.h"

#include <algorithm>

namespace mizar::view {

namespace {
gui::Rect to_gui(const app::GdiRect& r) {
    return gui::Rect{r.left, r.top, r.right, r.bottom};
}
gui::SurfaceFont to_gui(const app::GdiFont& f) {
    return gui::SurfaceFont{f.face, f.height, f.width, f.bold, f.italic, f.underline};
}
} // namespace

// A null clip goes on as null. Otherwise the surface gets a pointer to a local, which is valid
// only during the call.
void SurfaceDevice::SetClip(const app::GdiRect* clip) {
    if (!clip) return surface_.SetClip(nullptr);
    gui::Rect r = to_gui(*clip);
    surface_.SetClip(&r);
}
void SurfaceDevice::Fill(const app::GdiRect& rect, uint32_t colour) {
    surface_.Fill(to_gui(rect), colour);
}
void SurfaceDevice::PatternBlt(const app::GdiRect& rect, const uint8_t pattern[8], uint32_t fore,
                               uint32_t back, uint32_t rop) {
    surface_.PatternBlt(to_gui(rect), pattern, fore, back, rop);
}
void SurfaceDevice::MonoBlt(int32_t x, int32_t y, int32_t w, int32_t h, int32_t row_bytes,
                            const uint8_t* bits, uint32_t rop, uint32_t fore, uint32_t back, uint32_t brush) {
    surface_.MonoBlt(x, y, w, h, row_bytes, bits, rop, fore, back, brush);
}
void SurfaceDevice::Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour, int32_t width,
                         app::GdiPenRop rop) {
    // The pen mode crosses by number, so both enums must give the same mode the same value.
    surface_.Line(x0, y0, x1, y1, colour, width, gui::PenRop(uint8_t(rop)));
}
void SurfaceDevice::Ellipse(const app::GdiRect& rect, const uint32_t* fill, const uint32_t* outline) {
    surface_.Ellipse(to_gui(rect), fill, outline);
}
void SurfaceDevice::Text(int32_t x, int32_t y, std::string_view text, const app::GdiFont& font,
                         uint32_t colour, const uint32_t* background) {
    surface_.Text(x, y, text, to_gui(font), colour, background);
}
int32_t SurfaceDevice::TextWidth(std::string_view text, const app::GdiFont& font) {
    return surface_.TextWidth(text, to_gui(font));
}
app::GdiFontMetrics SurfaceDevice::Metrics(const app::GdiFont& font) {
    gui::SurfaceFontMetrics m = surface_.Metrics(to_gui(font));
    return app::GdiFontMetrics{m.ascent, m.descent, m.digit_width};
}

void SurfaceDevice::ImageBlt(int32_t x, int32_t y, const app::GdiImage& image, const app::GdiRect& source,
                             uint32_t rop, uint32_t brush) {
    // The part of the source outside the image is dropped and the destination moved with it.
    const int32_t left = std::max(0, source.left), top = std::max(0, source.top);
    const int32_t right = std::min(image.width, source.right), bottom = std::min(image.height, source.bottom);
    // An image with fewer pixels than width times height is not drawn, since reading its rows
    // would run past the vector.
    if (right <= left || bottom <= top || image.pixels.size() < size_t(image.width) * size_t(image.height))
        return;
    const uint32_t* first = image.pixels.data() + size_t(top) * size_t(image.width) + size_t(left);
    // With source columns -3 to 10 of an image 8 wide, left is 0 and right is 8: 8 columns are
    // drawn, starting at x + 3. The full image width goes along as the distance between rows.
    surface_.ImageBlt(x + left - source.left, y + top - source.top, right - left, bottom - top, first,
                      image.width, rop, brush);
}
bool SurfaceDevice::ReadImage(const app::GdiRect& rect, app::GdiImage* image) {
    const int32_t w = rect.right - rect.left, h = rect.bottom - rect.top;
    // The checks come before the first write, so a false result leaves the image untouched. The
    // limit of 8192 a side also bounds the allocation below.
    if (!image || w <= 0 || h <= 0 || w > 8192 || h > 8192) return false;
    image->width = w, image->height = h;
    image->pixels.resize(size_t(w) * size_t(h));
    // Pixels are stored row by row from the top without padding, the layout ImageBlt expects.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            image->pixels[size_t(y) * size_t(w) + size_t(x)] = surface_.Pixel(rect.left + x, rect.top + y);
    return true;
}
void SurfaceDevice::Scroll(const app::GdiRect& rect, int32_t dx, int32_t dy) {
    surface_.Scroll(to_gui(rect), dx, dy);
}

namespace {
app::GdiRect from_gui(const gui::Rect& r) {
    return app::GdiRect{r.left, r.top, r.right, r.bottom};
}
app::GdiMonitor monitor_of(const gui::MonitorInfo& m) {
    return app::GdiMonitor{from_gui(m.screen), from_gui(m.work), m.depth, m.name};
}
} // namespace

void InstallScreenDisplaySource() {
    app::GdiDisplaySource source;
    source.monitors = [] {
        std::vector<app::GdiMonitor> list;
        for (const gui::MonitorInfo& m : gui::EnumerateMonitors())
            list.push_back(monitor_of(m));
        return list;
    };
    source.primary = [] { return monitor_of(gui::PrimaryMonitor()); };
    source.client_rect = [](void* window, bool in_mdi_client, app::GdiRect* out) {
        gui::Rect r;
        // On failure the caller's rectangle keeps its old value.
        if (!gui::ClientRectOf(static_cast<gui::HWND>(window), in_mdi_client, &r)) return false;
        *out = from_gui(r);
        return true;
    };
    source.default_face = [](bool japanese) { return gui::DefaultGuiFontFamily(japanese); };
    source.face_available = [](const std::string& face) { return gui::FontFamilyAvailable(face); };
    source.memory_device = []() -> app::GdiDevice* {
        // Texts are measured in one small buffer: metrics do not depend on the surface's size. It
        // is never freed, so no font outlives the toolkit at exit.
        static auto* surface = new gui::DrawSurface(8, 8);
        // The device refers to the surface, so the surface is created first. Both are made on the
        // first call, and later calls return the same device.
        static auto* device = new SurfaceDevice(*surface);
        return device;
    };
    app::SetGdiDisplaySource(source);
}

void InstallPortDrawingServices() {
    InstallScreenDisplaySource();
    InstallFrameByStyle();
}

} // namespace mizar::view
