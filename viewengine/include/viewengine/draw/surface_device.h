#pragma once
// The drawing layer's device on an off-screen back buffer of the window layer.
#include "app/platform/gdi_device.h"
#include "platform/gui/draw_surface.h"

namespace mizar::view {

class SurfaceDevice final : public app::GdiDevice {
public:
    explicit SurfaceDevice(gui::DrawSurface& surface) : surface_(surface) {}
    void SetClip(const app::GdiRect* clip) override;
    void Fill(const app::GdiRect& rect, uint32_t colour) override;
    void PatternBlt(const app::GdiRect& rect, const uint8_t pattern[8], uint32_t fore, uint32_t back,
                    uint32_t rop) override;
    void MonoBlt(int32_t x, int32_t y, int32_t w, int32_t h, int32_t row_bytes, const uint8_t* bits,
                 uint32_t rop, uint32_t fore, uint32_t back, uint32_t brush) override;
    void Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour, int32_t width,
              app::GdiPenRop rop) override;
    void Ellipse(const app::GdiRect& rect, const uint32_t* fill, const uint32_t* outline) override;
    void Text(int32_t x, int32_t y, std::string_view text, const app::GdiFont& font, uint32_t colour,
              const uint32_t* background) override;
    int32_t TextWidth(std::string_view text, const app::GdiFont& font) override;
    app::GdiFontMetrics Metrics(const app::GdiFont& font) override;
    void ImageBlt(int32_t x, int32_t y, const app::GdiImage& image, const app::GdiRect& source, uint32_t rop,
                  uint32_t brush) override;
    bool ReadImage(const app::GdiRect& rect, app::GdiImage* image) override;
    void Scroll(const app::GdiRect& rect, int32_t dx, int32_t dy) override;

private:
    gui::DrawSurface& surface_;
};

// Gives the drawing layer the window system's monitors, window positions and interface faces.
void InstallScreenDisplaySource();
// What start-up installs into the drawing layer (after ResetGdi): the display source above and
// the port's 3-D frames of styled boxes.
void InstallPortDrawingServices();

} // namespace mizar::view
