/*
 * Supplies the drawing steps the graph views are built from: make a canvas, open a port on it, lay
 * down a background, add the foreground and send the result out. Failures to make or open a canvas
 * come back as null instead of an exception, so a view can skip a draw. The gradient background is
 * found by name in the image registry before a new one is made.
 */
#include "graph_canvas.h"

#include "graphics/blit.h"
#include "graphics/gradient.h"
#include "graphics/image_registry.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <string>

namespace mizar::widgets::graphcanvas {

using graphics::GImage;
using graphics::RefPtr;

int32_t Trunc(float v) {
    if (!(std::fabs(v) < 2147483648.0f)) return std::signbit(v) ? -1073741824 : 1073741823;
    return int32_t(v);
}

graphics::IntRect Truncated(const graphics::FloatRect& r) {
    return graphics::IntRect{Trunc(r.left), Trunc(r.top), Trunc(r.right), Trunc(r.bottom)};
}

RefPtr<GImage> Make(float width, float height) {
    const int32_t w = Trunc(width), h = Trunc(height);
    // Tested after truncation, so a width of 0.9 counts as empty.
    if (w <= 0 || h <= 0) return nullptr;
    try {
        return graphics::GImageCreateSized(w, h, graphics::ImageFormat::Bgra32);
    } catch (const std::exception&) {
        return nullptr;
    }
}

RefPtr<graphics::DrawPort> Open(const RefPtr<GImage>& canvas) {
    if (!canvas) return nullptr;
    try {
        return graphics::GfxPortOpenOffscreen(canvas);
    } catch (const std::exception&) {
        return nullptr;
    }
}

void CopyPixels(GImage& canvas, const GImage& source) {
    if (!canvas.pixels || !source.pixels) return;
    if (canvas.width != source.width || canvas.height != source.height ||
        canvas.bytesPerPixel != source.bytesPerPixel) {
        // Another size: compose what overlaps, as a plain copy.
        GImage& src = const_cast<GImage&>(source);
        // The source may be shared, so its transfer is borrowed for the copy and put back. Copy
        // mode replaces the canvas pixels instead of blending over them.
        const graphics::PixelTransfer keep = src.paintTransfer;
        graphics::PixelTransferInit(src.paintTransfer, graphics::TransferMode::Copy, graphics::ChannelMask::All,
                                    255);
        src.SetPosition(graphics::FloatPoint{0, 0});
        RefPtr<GImage> target(&canvas);
        graphics::GImageDrawImage(src, target);
        src.paintTransfer = keep;
        return;
    }
    const size_t bytes = size_t(canvas.width) * size_t(canvas.bytesPerPixel);
    // Row by row, since the two images may pad their rows differently.
    for (int32_t y = 0; y < canvas.height; ++y)
        std::memcpy(canvas.Row(y), source.Row(y), bytes);
}

void BuildGradientBackground(Appearance& look, float width, float height) {
    GImage* foreground = look.AppearanceGetStateImage(0);
    if (!foreground) return;
    // A foreground named "Dial" looks for "Dial_Gradient". A registered image is taken whatever
    // its size; width and height matter only when a new one is made.
    const std::string name = foreground->name + "_Gradient";
    RefPtr<GImage> shared;
    if (graphics::GImageCreateWithCache(name.c_str(), shared) && shared) {
        look.AppearanceSetStateImageAt(1, shared);
        return;
    }
    RefPtr<GImage> image = Make(width, height);
    if (!image) return;
    RefPtr<graphics::DrawPort> port = Open(image);
    if (!port) return;
    RefPtr<graphics::Gradient> g = graphics::GradientCreate();
    graphics::GradientSetStop(*g, graphics::ColorRgb(170, 170, 255), 0, 0.0f);
    graphics::GradientSetStop(*g, graphics::ColorBlack, 1, 1.0f);
    graphics::GradientSetKind(*g, graphics::GradientKind::DiagonalDownRight);
    graphics::GradientSetRamp(*g, 3);
    // The frame rectangle filled whole: no edge pixel is left half covered.
    graphics::PixelTransfer copy;
    graphics::PixelTransferInit(copy, graphics::TransferMode::Copy, graphics::ChannelMask::All, 255);
    port->SetPaintTransfer(copy);
    port->SetPaintGradient(g);
    port->FillRect(graphics::FloatRect{0, 0, float(image->width - 1), float(image->height - 1)});
    port->SetPaintGradient(nullptr);
    // Named before it joins the registry, because the lookup above goes by this name.
    image->SetName(name);
    graphics::GImageCacheAdd(image);
    look.AppearanceSetStateImageAt(1, image);
}

void DrawForeground(Appearance& look, int32_t state, GImage& canvas) {
    if (!look.AppearanceGetStateImage(state)) return;
    look.AppearanceDrawStateAt(&canvas, graphics::FloatPoint{0, 0}, state);
}

// The position is reset first, as DrawImage places the canvas by it.
void Output(graphics::DrawPort* port, GImage& canvas) {
    if (!port) return;
    canvas.SetPosition(graphics::FloatPoint{0, 0});
    port->DrawImage(&canvas);
}

} // namespace mizar::widgets::graphcanvas
