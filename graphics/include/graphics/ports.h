#pragma once
// The two concrete drawing ports: GdiPort draws into a device context (a window's or a memory
// context), OffscreenPort into an engine image. Both take port coordinates and add the port's
// integer origin.
#include "graphics/draw_port.h"
#include "graphics/font.h"
#include "graphics/image.h"

namespace mizar::gui {
struct BitmapObject;
struct DcPixels;
} // namespace mizar::gui

namespace mizar::graphics {

class GdiPort : public DrawPort {
public:
    explicit GdiPort(PortDc dc);
    ~GdiPort() override;

    void DrawImageRect(GImage* image, int32_t x, int32_t y, int32_t srcX, int32_t srcY, int32_t width,
                       int32_t height) override;
    void DrawImage(GImage* image) override;
    RefPtr<GImage> ReadImage(const FloatRect& rect, int32_t format) override;
    void ReadPixel(int32_t x, int32_t y, Color& out) override;
    void PlotPaintPixel(int32_t x, int32_t y, const Color* colour) override;
    void PlotStrokePixel(int32_t x, int32_t y, const Color* colour) override;
    // Whole clipped runs of the context's image at once, with the pixels SetPixel would leave.
    void PlotPaintSpan(int32_t x0, int32_t x1, int32_t y, const Color* colour) override;
    void PlotStrokeSpan(int32_t x0, int32_t x1, int32_t y, const Color* colour) override;
    void PlotPaintRow(int32_t x0, int32_t y, const Color* colours, int32_t count) override;
    void PlotStrokeRow(int32_t x0, int32_t y, const Color* colours, int32_t count) override;
    bool PlotsInAnyOrder() const override { return true; }
    void DrawTextAt(int32_t x, int32_t y, const char* text) override;
    // Also selects the clip into both contexts; answers true whatever the stored clip is.
    bool SetClipRegion(const GdiRegion& region) override;
    PortDc DeviceContext() override { return dc; }
    // Looks up the context's pixels once for all the rows of the rectangle.
    void FillRect(const FloatRect& r) override;
    bool FillDevicePixels(const IntRect& rect, Color colour) override;

    PortDc dc = nullptr;
    PortDc memoryDc = nullptr;
    // Engine images are composed straight on the context's pixels where that gives the bytes of
    // the fetch, compose and copy-back through the scratch section; off, every image takes the latter.
    bool composeOnDevice = true;
    int32_t savedDcState = 0;
    FloatPoint textOrigin; // (0, -ascent) of the selected font
    RefPtr<GFont> font;

private:
    // The context's pixels as GetDCPixels gives them, held while a rectangle is filled: nothing
    // else reaches the context's image between its rows.
    struct HeldPixels {
        uint8_t* bits = nullptr;
        int32_t stride = 0, width = 0, height = 0, bytesPerPixel = 0;
        bool opaque = false;
        bool held = false;
    };
    HeldPixels heldPixels;
    void Attach(PortDc context);
    void Detach();
    void SelectTextFont();
    void Plot(int32_t x, int32_t y, const Color* colour, const PixelTransfer& transfer);
    // colours is null for a span of one colour, else the row's colours from device x `start`.
    // False when the context's image is not 32-bit: the caller then plots pixel by pixel.
    bool Runs(int64_t start, int64_t lo, int64_t hi, int32_t y, const Color* colour, const Color* colours,
              const PixelTransfer& transfer);
    // Composes a memory image through the shared scratch section: fetch, draw, copy back.
    void Compose(GImage* image, int32_t x, int32_t y, int32_t width, int32_t height, FloatPoint at);
    // The same on a 32-bit context for plain colour images; false when it cannot.
    bool ComposeOnDevice(GImage* image, int32_t x, int32_t y, int32_t width, int32_t height, FloatPoint at);
};

class OffscreenPort : public DrawPort {
public:
    explicit OffscreenPort(const RefPtr<GImage>& target);
    ~OffscreenPort() override = default;

    void DrawImageRect(GImage* image, int32_t x, int32_t y, int32_t srcX, int32_t srcY, int32_t width,
                       int32_t height) override;
    void DrawImage(GImage* image) override;
    // The format is not used: the copy has the target's format.
    RefPtr<GImage> ReadImage(const FloatRect& rect, int32_t format) override;
    void ReadPixel(int32_t x, int32_t y, Color& out) override;
    void PlotPaintPixel(int32_t x, int32_t y, const Color* colour) override;
    void PlotStrokePixel(int32_t x, int32_t y, const Color* colour) override;
    // Whole rows of the target at once where the transfer does not depend on the pixel's place.
    void PlotPaintSpan(int32_t x0, int32_t x1, int32_t y, const Color* colour) override;
    void PlotStrokeSpan(int32_t x0, int32_t x1, int32_t y, const Color* colour) override;
    // The rows' span worked out once for them all.
    void PlotPaintRect(int32_t x0, int32_t x1, int32_t y0, int32_t y1, const Color* colour) override;
    void PlotPaintRow(int32_t x0, int32_t y, const Color* colours, int32_t count) override;
    void PlotStrokeRow(int32_t x0, int32_t y, const Color* colours, int32_t count) override;
    bool PlotsInAnyOrder() const override { return true; }
    void DrawTextAt(int32_t x, int32_t y, const char* text) override;
    // The target's rows and its right edge.
    bool PlotLimits(int64_t& top, int64_t& bottom, int64_t& right) const override;

    RefPtr<GImage> image;

private:
    void Span(int32_t x0, int32_t x1, int32_t y, const Color* colour, const PixelTransfer& transfer);
    void Row(int32_t x0, int32_t y, const Color* colours, int32_t count, const PixelTransfer& transfer);
    uint8_t* PixelAt(int32_t x, int32_t y, int32_t& ix, int32_t& iy) const;
    void Plot(int32_t x, int32_t y, const Color* colour, const PixelTransfer& transfer);
};

// The scratch image shared by every GdiPort (null until the first composed image).
RefPtr<GImage>& PortScratchImage();

// A clip's runs of device row y within [x0, x1], as gui::GetDCRowRuns answers them.
using DeviceRowRuns = int32_t (*)(const void* clip, int32_t y, int32_t x0, int32_t x1, int32_t* runs,
                                  int32_t maxRuns);
// True for the plain colour images a GdiPort composes straight on 32-bit device pixels.
bool GImageComposesOnDevice(const GImage& image);
// Composes such an image's [width x height] area at device (dx, dy), its corner placed as a draw
// at `at` places it, on 32-bit device pixels within the clip's runs: the bytes a GdiPort gives.
void GImageComposeOnPixels(GImage& image, const gui::DcPixels& px, int32_t dx, int32_t dy, int32_t width,
                           int32_t height, FloatPoint at, DeviceRowRuns runs, const void* clip);
// The same within a device rectangle [left, right) x [top, bottom).
void GImageComposeOnPixels(GImage& image, const gui::DcPixels& px, int32_t dx, int32_t dy, int32_t width,
                           int32_t height, FloatPoint at, const IntRect& clip);

} // namespace mizar::graphics
