/*
 * Draws the graph views, each composed into an offscreen canvas that goes to the port in one
 * piece, with the state-0 foreground on top. The curve graphs plot two layers of samples as bars
 * and a line, one variant adding a highlighted band per layer. The value graphs keep their canvas
 * between draws and repaint it from control values, a graphic group, or settings turned into pixel
 * positions beforehand. Setters that depend on an area, an image or a step count read it when
 * called, so those must be in place first.
 */
#include "widgets/controls/graphs.h"

#include "graph_canvas.h"

#include "graphics/blit.h"
#include "graphics/exceptions.h"
#include "graphics/gradient.h"
#include "graphics/port_state.h"
#include "widgets/controls/colour_table.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace mizar::widgets {

using graphics::Color;
using graphics::GImage;
using graphics::PixelTransfer;
using graphics::RefPtr;
namespace gc = graphcanvas;

namespace {

constexpr Color kLineColour = graphics::ColorRgb(196, 254, 228);
constexpr int32_t kViolet = 3, kPink = 6;

PixelTransfer Over(uint8_t alpha) {
    PixelTransfer t;
    graphics::PixelTransferInit(t, graphics::TransferMode::Over, graphics::ChannelMask::All, alpha);
    return t;
}

// The sum is an int and is clamped before narrowing: 230 + 64 gives 255 and 20 - 64 gives 0, where
// a byte would wrap round.
uint8_t Shade(int32_t channel, int32_t delta) {
    return uint8_t(std::clamp(channel + delta, 0, 255));
}

// Each channel a + (b - a) t, rounded half away from zero.
Color Blend(float t, Color a, Color b) {
    auto mix = [t](uint8_t x, uint8_t y) {
        // Worked in float so that a falling channel goes negative correctly: red 171 toward 0 with
        // t = 0.8 is 34.2, stored as 34. Alpha is mixed like the colours.
        const float v = float(x) + (float(y) - float(x)) * t;
        return uint8_t(std::clamp(v < 0 ? std::ceil(v - 0.5f) : std::floor(v + 0.5f), 0.0f, 255.0f));
    };
    return Color{mix(a.blue, b.blue), mix(a.green, b.green), mix(a.red, b.red), mix(a.alpha, b.alpha)};
}

Color WithAlpha(Color c, uint8_t alpha) {
    c.alpha = alpha;
    return c;
}

FloatRect ContentOf(View& view) {
    FloatRect c;
    return view.ViewGetContentRect(c);
}

void IntersectOrEmpty(FloatRect& out, const FloatRect& rect, const FloatRect& content) {
    // Rectangles that do not meet give an all-zero one, so what is drawn from it later has a
    // defined, empty extent.
    if (!RectIntersect(out, rect, content)) out = FloatRect{0, 0, 0, 0};
}

void DrawImageAt(GImage& image, FloatPoint at, const RefPtr<GImage>& canvas) {
    image.SetPosition(at);
    graphics::GImageDrawImage(image, canvas);
}

} // namespace

// ---- CurveGraph ----

CurveGraph::CurveGraph(View* parent, const ViewPlacement& placement) : View(parent, placement) {
    area = ContentOf(*this);
    const FloatPoint centre{(area.left + area.right) / 2, (area.top + area.bottom) / 2};
    // Both layers have their sample 0 at the centre until their origins are set.
    layerOrigin[0] = layerOrigin[1] = centre;
    lineColour[0] = lineColour[1] = kLineColour;
}

// layerCount must match the buffer, because DrawBarsAndLine reads that many samples. An unchanged
// count reuses the buffer, and null samples then keep the old data; a new count with null samples
// gives zeros.
void CurveGraph::GraphSetLayerData(const int32_t* samples, int32_t count, int32_t layer) {
    if (layer != 0 && layer != 1) return;
    if (count == layerCount[layer]) {
        if (count > 0 && samples) std::memcpy(layerData[layer].get(), samples, size_t(count) * sizeof(int32_t));
        return;
    }
    layerData[layer].reset();
    layerCount[layer] = count;
    if (count <= 0) return;
    try {
        layerData[layer].reset(new int32_t[size_t(count)]());
    } catch (const std::bad_alloc&) {
        // Set to 0 before the throw, so the count never promises samples that have no buffer.
        layerCount[layer] = 0;
        graphics::GfxThrowSystemError(8); // out of memory: the engine's memory exception
    }
    if (samples) std::memcpy(layerData[layer].get(), samples, size_t(count) * sizeof(int32_t));
}

// Keeps the area inside the content. It is the clip for drawing and the width that CurveGraph2's
// band fractions are taken from.
void CurveGraph::GraphSetVisibleArea(const FloatRect& rect) {
    IntersectOrEmpty(area, rect, ContentOf(*this));
}

// Puts the gradient into state 1, where ViewOnDrawContent looks for its background.
void CurveGraph::ViewOnPanelOpened() {
    gc::BuildGradientBackground(*this, Width(), Height());
}

// Draws a bar from 0 to the value for each nonzero sample, then the line over the bars. Bars with
// an index from low to high, both included, get the alpha given by inside; the others get 128.
void CurveGraph::DrawBarsAndLine(DrawPort& p, int32_t layer, int32_t low, int32_t high, uint8_t inside) {
    const int32_t* data = layerData[layer].get();
    const int32_t n = layerCount[layer];
    p.SetPortOrigin(layerOrigin[layer]);
    p.SetStrokeColor(lineColour[layer]);
    p.SetStrokeStyle(0);
    p.SetStrokeTransfer(Over(255));
    p.SetStrokeAlpha(128);
    for (int32_t k = 0; k < n; ++k) {
        const int32_t v = data[k];
        if (v == 0) continue;
        p.SetStrokeAlpha(k >= low && k <= high ? inside : 128);
        p.StrokeLineXY(float(k), 0.0f, float(k), float(v), false);
    }
    p.SetStrokeAlpha(255);
    // The first and last samples stay unjoined; the line starts at x 0.
    if (n - 1 > 2) {
        FloatPoint from{0.0f, float(data[1])};
        for (int32_t k = 2; k <= n - 2; ++k) {
            const FloatPoint to{float(k), float(data[k])};
            p.StrokeLine(from, to, false);
            from = to;
        }
    }
}

void CurveGraph::DrawLayer(DrawPort& p, int32_t layer) {
    // A low of 1 above a high of 0 is an empty range, so no bar is singled out.
    DrawBarsAndLine(p, layer, 1, 0, 128);
}

// The canvas is new on each draw and filled in order: background, layer 0, layer 1, foreground.
void CurveGraph::ViewOnDrawContent(DrawPort* port) {
    graphics::GfxPortStateSaver keep(port);
    RefPtr<GImage> canvas = gc::Make(Width(), Height());
    if (!canvas) return;
    if (RefPtr<DrawPort> p = gc::Open(canvas)) {
        p->SetClipRect(area);
        if (GImage* background = AppearanceGetStateImage(1))
            gc::CopyPixels(*canvas, *background);
        else
            graphics::GImageFill(*canvas, graphics::ColorBlack, graphics::ChannelMask::All);
        for (int32_t layer = 0; layer < 2; ++layer)
            if (layerData[layer] && layerCount[layer] > 0) DrawLayer(*p, layer);
        gc::DrawForeground(*this, 0, *canvas);
    }
    gc::Output(port, *canvas);
}

// ---- CurveGraph2 ----

CurveGraph2::CurveGraph2(View* parent, const ViewPlacement& placement) : CurveGraph(parent, placement) {
    const FloatRect c = ContentOf(*this);
    // The band starts as the full content width: for a content of 0 to 200, centre 100 and width
    // 200 give 0 to 200.
    bandWidth[0] = bandWidth[1] = c.right - c.left;
    bandCentre[0] = bandCentre[1] = (c.left + c.right) / 2;
}

// Converted to pixels at once, so a later change of the visible area does not move the band; set
// the area first.
void CurveGraph2::CurveGraphSetBandCentre(float fraction, int32_t layer) {
    if (layer == 0 || layer == 1) bandCentre[layer] = (area.right - area.left) * fraction;
}

void CurveGraph2::CurveGraphSetBandWidth(float fraction, int32_t layer) {
    if (layer == 0 || layer == 1) bandWidth[layer] = (area.right - area.left) * fraction;
}

void CurveGraph2::DrawLayer(DrawPort& p, int32_t layer) {
    // The band limits serve twice, as sample indices for the bars and as x positions for the
    // rectangle. With centre 100 and width 50 they are 75 and 125.
    const int32_t low = int32_t(std::floor(bandCentre[layer] - bandWidth[layer] / 2 + 0.5f));
    const int32_t high = int32_t(std::floor(bandCentre[layer] + bandWidth[layer] / 2 + 0.5f));
    DrawBarsAndLine(p, layer, low, high, 196);

    // DrawBarsAndLine left the origin at the layer's own; the band is placed in canvas
    // coordinates.
    p.SetPortOrigin(FloatPoint{0, 0});
    p.SetStrokeAlpha(196);
    p.SetPaintTransfer(Over(128));
    const Color k = layer == 0 ? kBandColour0 : kBandColour1;
    const Color light = graphics::ColorRgb(Shade(k.red, 64), Shade(k.green, 64), Shade(k.blue, 64));
    const Color dark = graphics::ColorRgb(Shade(k.red, -64), Shade(k.green, -64), Shade(k.blue, -64));
    RefPtr<graphics::Gradient> g = graphics::GradientCreate();
    graphics::GradientSetKind(*g, graphics::GradientKind::DiagonalDownRight);
    graphics::GradientSetStop(*g, light, 0, 0.0f);
    graphics::GradientSetStop(*g, dark, 1, 1.0f);
    p.SetPaintGradient(g);
    // Layer 0 gets the upper half and layer 1 the lower, each 4 pixels in from its limits: an area
    // from 0 to 100 gives 4 to 46 and 54 to 96.
    const float half = (area.bottom - area.top) / 2;
    const FloatRect r = layer == 0 ? FloatRect{float(low), area.top + 4, float(high), half - 4}
                                   : FloatRect{float(low), half + 4, float(high), area.bottom - 4};
    p.FillRect(r);
    p.SetPaintGradient(nullptr);
    // Light top and left edges with dark right and bottom ones make the band look raised.
    p.SetStrokeColor(light);
    p.SetStrokeAlpha(196);
    p.StrokeLineXY(r.left, r.top, r.right, r.top, false);
    p.StrokeLineXY(r.left, r.top, r.left, r.bottom, false);
    p.SetStrokeColor(dark);
    p.SetStrokeAlpha(196);
    p.StrokeLineXY(r.right, r.top, r.right, r.bottom, false);
    p.StrokeLineXY(r.left, r.bottom, r.right, r.bottom, false);
}

// ---- GraphControl ----

GraphControl::GraphControl(View* parent, const ViewPlacement& placement, float size)
    : View(parent, placement), lighting(size, size) {}

void GraphControl::ViewOnDrawContent(DrawPort* port) {
    graphics::GfxPortStateSaver keep(port);
    RefPtr<GImage> canvas = gc::Make(Width(), Height());
    if (!canvas) return;
    graphics::GImageFill(*canvas, background, graphics::ChannelMask::All);
    // Without a layer or a result image, the background and foreground still go out.
    if (graphics::LightLayer* layer = graphics::LightingPickLayer(lighting, 0))
        if (GImage* picture = layer->resultImage.get()) {
            // Centred in the canvas, which stands for the frame in local coordinates.
            const FloatRect c = ContentOf(*this);
            DrawImageAt(*picture,
                        FloatPoint{(c.left + c.right) / 2 - float(picture->width) / 2,
                                   (c.top + c.bottom) / 2 - float(picture->height) / 2},
                        canvas);
        }
    gc::DrawForeground(*this, 0, *canvas);
    gc::Output(port, *canvas);
}

// ---- GraphControl2 and GraphControl3 ----

GraphControl2::GraphControl2(View* parent, const ViewPlacement& placement, int32_t tag)
    : Control(parent, placement, tag, 0, 0, 0, 4) {
    GraphControl2SetPlotRect(ContentOf(*this));
}

void GraphControl2::GraphControl2SetPlotRect(const FloatRect& rect) {
    IntersectOrEmpty(plotRect, rect, ContentOf(*this));
}

// Gives the value's place in its range, 32 in 0 to 128 being 0.25. A missing value or an empty
// range counts as 0, which also avoids dividing by zero. The subtractions are in int32, so a range
// must not span more than that holds.
float GraphControl2::Ratio(int32_t id) const {
    if (!ControlFindValue(id)) return 0.0f;
    const int32_t lo = ControlGetValueMin(id), hi = ControlGetValueMax(id);
    if (hi == lo) return 0.0f;
    return float(ControlGetValue(id) - lo) / float(hi - lo);
}

void GraphControl2::ViewOnDrawContent(DrawPort* port) {
    graphics::GfxPortStateSaver keep(port);
    // Made once and kept. If it cannot be made, the next draw tries again.
    if (!canvas) {
        const FloatRect c = ContentOf(*this);
        canvas = gc::Make(c.right - c.left, c.bottom - c.top);
    }
    if (!canvas) return;
    Compose(*canvas);
    gc::DrawForeground(*this, 0, *canvas);
    gc::Output(port, *canvas);
}

// The picture has to be the canvas member itself: fills go to the one and port drawing to the
// other.
void GraphControl2::Compose(GImage& picture) {
    graphics::GImageFill(picture, graphics::ColorBlack, graphics::ChannelMask::All);
    RefPtr<DrawPort> p = gc::Open(canvas);
    if (!p) return;
    const float r0 = Ratio(0), r1 = Ratio(1), r2 = Ratio(2), r3 = Ratio(3);
    const FloatRect& pr = plotRect;
    p->SetStrokeColor(graphics::ColorRgb(192, 192, 192));
    p->SetStrokeStyle(0);
    p->SetStrokeTransfer(Over(255));
    for (int32_t x = gc::Trunc(pr.left); x < gc::Trunc(pr.right); x += 3)
        p->StrokeLineXY(float(x), pr.top, float(x), pr.bottom, false);

    const Color violet = ColorTableGetColor(kViolet);
    const Color pink = ColorTableGetColor(kPink);
    const Color dark = Blend(0.8f, violet, graphics::ColorBlack);
    const Color light = Blend(0.9f, violet, graphics::ColorWhite);
    // Builds a vertical gradient of three colours, with the middle one at p1.
    auto ramp = [](Color c0, float p1, Color c1, Color c2) {
        RefPtr<graphics::Gradient> g = graphics::GradientCreate();
        graphics::GradientSetStop(*g, c0, 0, 0.0f);
        graphics::GradientSetStop(*g, c1, 1, p1);
        graphics::GradientSetStop(*g, c2, 2, 1.0f);
        graphics::GradientSetKind(*g, graphics::GradientKind::Vertical);
        graphics::GradientSetParam(*g, 0);
        graphics::GradientSetRamp(*g, 1);
        return g;
    };
    p->SetPaintTransfer(Over(255));
    // 144 is the top area's fixed pixel span, not scaled to the plot.
    const float yA = pr.top + 144.0f * (1.0f - r0);
    p->SetPaintGradient(ramp(WithAlpha(dark, 128), 0.5f, WithAlpha(violet, 200), light));
    if (yA > pr.top) p->FillRect(FloatRect{pr.left, pr.top, pr.right, yA});

    // The second ratio moves the lower area's top from the bottom up to yA. In a plot from 0 to
    // 200 with yA at 108, a ratio of 0.5 gives 154.
    const float yB = yA + ((pr.bottom - pr.top) - yA) * (1.0f - r1);
    p->SetPaintGradient(ramp(WithAlpha(dark, 128), 0.2f * r2, violet, WithAlpha(light, 64)));
    if (pr.bottom > yB) p->FillRect(FloatRect{pr.left, yB, pr.right, pr.bottom});

    // Uses the same 0.2 * r2 as the middle stop of the gradient above, so this overlay begins
    // where that gradient reaches plain violet. With yB 154, bottom 200 and r2 0.5 it starts at
    // 158.6.
    const float yC = yB + 0.2f * r2 * (pr.bottom - yB);
    // The fourth ratio shifts the overlay from pink to white; both ends have alpha 128, so its
    // opacity stays the same.
    const Color c = Blend(r3, WithAlpha(pink, 128), WithAlpha(graphics::ColorWhite, 128));
    RefPtr<graphics::Gradient> third = graphics::GradientCreate();
    graphics::GradientSetStop(*third, c, 0, 0.0f);
    graphics::GradientSetStop(*third, WithAlpha(graphics::ColorWhite, 15), 1, 1.0f);
    p->SetPaintGradient(third);
    PixelTransfer t;
    graphics::PixelTransferInit(t, 33, graphics::ChannelMask::All, 128);
    p->SetPaintTransfer(t);
    if (pr.bottom > yC) {
        const FloatRect inner{pr.left, yC, pr.right, pr.bottom};
        // Dissolve draws from the shared generator: seeded from the rectangle, the picture is
        // the same on every draw.
        graphics::PixelTransferPrepareRect(t, gc::Truncated(inner));
        p->FillRect(inner);
    }
    p->SetPaintGradient(nullptr);
}

GraphControl3::GraphControl3(View* parent, const ViewPlacement& placement, int32_t tag)
    : GraphControl2(parent, placement, tag), group(new graphics::GraphicGroup) {}

void GraphControl3::ViewOnPanelOpened() {
    const FloatRect c = ContentOf(*this);
    gc::BuildGradientBackground(*this, c.right - c.left, c.bottom - c.top);
}

// The canvas survives from the previous draw, so the background is laid down again before the
// group draws over it.
void GraphControl3::Compose(GImage& picture) {
    RefPtr<DrawPort> p = gc::Open(canvas);
    if (!p) return;
    if (GImage* background = AppearanceGetStateImage(1))
        gc::CopyPixels(picture, *background);
    else
        graphics::GImageFill(picture, graphics::ColorBlack, graphics::ChannelMask::All);
    if (group) group->Draw(p.get());
}

// ---- GraphControl4 ----

GraphControl4::GraphControl4(View* parent, const ViewPlacement& placement)
    : Control(parent, placement, 0, 0, 0, 0, 1) {}

// GraphSetElement reads the step counts of elements 5 and 7 at the time it is called, so they have
// to be set before it.
void GraphControl4::GraphSetElementSteps(int32_t element, int32_t steps) {
    if (element >= 1 && element <= 7) elementSteps[element] = steps;
}

// Turns a setting into pixels using the current content size and image heights. Elements 1 to 4
// are ignored while their image is absent, so the images must be installed first.
void GraphControl4::GraphSetElement(int32_t k, int32_t v) {
    const FloatRect c = ContentOf(*this);
    const float w = c.right - c.left, h = c.bottom - c.top;
    const float f = kLevelFactor;
    switch (k) {
    case 1:
    case 2:
        // A value of 120 puts the level at the top; smaller values move it down in proportion to
        // the image height.
        if (GImage* im = AppearanceGetStateImage(k)) positions[k].y = float(120 - v) * f * float(im->height);
        break;
    case 3:
        // Zero at v = 100, like element 4's shift below. Above 100, this one lifts the upper image
        // away from the threshold, while the other moves the lower image up past it.
        if (GImage* im = AppearanceGetStateImage(3)) aboveShift = float(v - 100) * f * float(im->height);
        break;
    case 4:
        if (GImage* im = AppearanceGetStateImage(4)) belowShift = float(120 - v - 20) * f * float(im->height);
        break;
    case 5: {
        const float t = float(v) * f * (h - 1);
        // Rounds half away from zero, as the cast alone would cut toward zero.
        const int32_t r = t >= 0 ? int32_t(t + 0.5f) : int32_t(t - 0.5f);
        thresholdY = float(elementSteps[5] - r);
        break;
    }
    case 6:
        // Half of v ten-thousandths of the width: at w = 201, v = 2000 gives 20 pixels on each
        // side of the centre.
        bandHalfWidth = float(v) * 0.00005f * (w - 1);
        break;
    case 7:
        // A step count of 0 would divide by zero: the centre then stays at the left edge.
        bandCentre = elementSteps[7] != 0 ? float(v) / float(elementSteps[7]) * (w - 1) : 0.0f;
        break;
    default:
        break;
    }
}

void GraphControl4::ViewOnDrawContent(DrawPort* port) {
    graphics::GfxPortStateSaver keep(port);
    if (!canvas) {
        const FloatRect c = ContentOf(*this);
        canvas = gc::Make(c.right - c.left, c.bottom - c.top);
    }
    if (!canvas) return;
    GImage* above = AppearanceGetStateImage(3);
    GImage* below = AppearanceGetStateImage(4);
    GImage* left = AppearanceGetStateImage(1);
    GImage* right = AppearanceGetStateImage(2);
    // All four pictures are needed for the layout, so nothing is drawn until the last is
    // installed.
    if (!above || !below || !left || !right) return;
    graphics::GImageFill(*canvas, graphics::ColorBlack, graphics::ChannelMask::All);
    const float cx = bandCentre, hw = bandHalfWidth;
    // The side images touch the band from outside: with centre 100, half width 20 and a left image
    // 80 wide, the left one starts at 0 and the right one at 120.
    positions[1].x = cx - hw - float(left->width);
    positions[2].x = cx + hw;
    // The upper image is placed by its bottom edge and the lower one by its top, both measured
    // from the threshold.
    positions[3].y = thresholdY - aboveShift - float(above->height);
    positions[4].y = thresholdY + belowShift;
    DrawImageAt(*above, positions[3], canvas);
    DrawImageAt(*below, positions[4], canvas);
    // Drawn after the upper and lower images, to cover them outside the band. Their y is 0 because
    // positions[1].y and positions[2].y hold the level lines, not where the images go.
    DrawImageAt(*left, FloatPoint{positions[1].x, 0}, canvas);
    DrawImageAt(*right, FloatPoint{positions[2].x, 0}, canvas);
    if (RefPtr<DrawPort> p = gc::Open(canvas)) {
        const float wc = float(canvas->width), hc = float(canvas->height);
        p->SetStrokeTransfer(Over(255));
        p->SetStrokeStyle(0);
        p->SetStrokeColor(graphics::ColorBlack);
        // Row 0 left of the band is blacked out even when the level line is at or above it.
        p->StrokeLineXY(0, 0, cx - hw, 0, false);
        // Blacks out the rows above the level on the left side, and the next loop does so on the
        // right: a level of 3.5 covers rows 0 to 3.
        for (int32_t y = 0; float(y) < positions[1].y; ++y)
            p->StrokeLineXY(0, float(y), cx - hw, float(y), false);
        for (int32_t y = 0; float(y) < positions[2].y; ++y)
            p->StrokeLineXY(cx + hw, float(y), wc, float(y), false);
        // The level lines come after the black rows, and the centre and threshold lines last, so
        // they stay visible where they cross.
        const Color level = graphics::ColorRgb(177, 88, 174);
        p->SetStrokeColor(level);
        p->StrokeLineXY(cx + hw, positions[2].y, wc, positions[2].y, false);
        p->StrokeLineXY(0, positions[1].y, cx - hw, positions[1].y, false);
        p->SetStrokeColor(graphics::ColorRgb(60, 30, 59));
        p->StrokeLineXY(cx - hw, 0, cx - hw, hc, false);
        p->SetStrokeColor(level);
        p->StrokeLineXY(cx + hw, 0, cx + hw, hc, false);
        p->SetStrokeColor(graphics::ColorRgb(153, 255, 204));
        p->StrokeLineXY(cx, 0, cx, hc, false);
        p->StrokeLineXY(cx - hw, thresholdY, cx + hw, thresholdY, false);
    }
    gc::DrawForeground(*this, 0, *canvas);
    gc::Output(port, *canvas);
}

} // namespace mizar::widgets
