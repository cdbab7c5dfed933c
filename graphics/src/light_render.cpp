// Rendering a light layer: its shapes' heights combined by mode, colour and opacity, lit by the
// layer's light, a drop shadow smeared along the light, the outline softened, and the picture
// brought to the layer's scale.
#include "graphics/blit.h"
#include "graphics/draw_port.h"
#include "graphics/geometry.h"
#include "graphics/image_filter.h"
#include "graphics/image_rescale.h"
#include "graphics/lighting.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace mizar::graphics {

namespace {

// Counts the LayerRender calls that found at least one shape, failed ones included; a plain shared
// variable with no locking.
uint64_t renderCount = 0;

// Height pictures keep one float in each 4-byte pixel; memcpy reads it without breaking the
// aliasing rules. Nothing checks x and y, so the callers keep them inside.
float GetFloat(const GImage& image, int32_t x, int32_t y) {
    float v;
    std::memcpy(&v, image.Row(y) + size_t(x) * 4, 4);
    return v;
}

Color* PixelAt(const GImage& image, int32_t x, int32_t y) {
    return reinterpret_cast<Color*>(image.Row(y) + size_t(x) * 4);
}

bool Fits(const GImage* image, uint32_t w, uint32_t h) {
    return image && image->HasPixels() && uint32_t(image->width) == w && uint32_t(image->height) == h;
}

// Turns a thrown std::exception and a picture without pixels into null, so the callers have one
// failure to test.
RefPtr<GImage> Create(int32_t w, int32_t h, int32_t format) {
    try {
        RefPtr<GImage> image = GImageCreateSized(w, h, format);
        if (image && image->HasPixels()) return image;
    } catch (const std::exception&) {
    }
    return nullptr;
}

RefPtr<GImage> CreateFromRect(const IntRect& r, int32_t format) {
    try {
        RefPtr<GImage> image = GImageCreateFromRect(r, format);
        if (image && image->HasPixels()) return image;
    } catch (const std::exception&) {
    }
    return nullptr;
}

uint8_t LimitByte(int32_t v) {
    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// The smear of the shadow: stamps of the silhouette every n steps along the integer line.
void SmearShadow(GImage& silhouette, const RefPtr<GImage>& shadow, int32_t tx, int32_t ty, int32_t n) {
    auto stamp = [&](int32_t x, int32_t y) {
        silhouette.MoveTo(float(x), float(y));
        GImageDrawImage(silhouette, shadow);
    };
    stamp(0, 0);
    const int32_t ax = 2 * std::abs(tx), ay = 2 * std::abs(ty);
    const int32_t sx = tx >= 0 ? 1 : -1, sy = ty >= 0 ? 1 : -1;
    int32_t x = 0, y = 0, counter = 0;
    auto step = [&]() {
        if (counter >= n) {
            stamp(x, y);
            counter = 0;
        } else {
            ++counter;
        }
    };
    // The longer axis drives the loop, moving by one pixel a round, so its end test is certain to
    // be met. For (4, 2), e starts at 4 - 4 = 0 and the points are (0, 0), (1, 1), (2, 1), (3, 2)
    // and (4, 2).
    if (ax > ay) {
        int32_t e = ay - ax / 2;
        for (;;) {
            step();
            if (x == tx) break;
            if (e >= 0) {
                y += sy;
                e -= ax;
            }
            x += sx;
            e += ay;
        }
    } else {
        int32_t e = ax - ay / 2;
        for (;;) {
            step();
            if (y == ty) break;
            if (e >= 0) {
                x += sx;
                e -= ay;
            }
            y += sy;
            e += ax;
        }
    }
    stamp(tx, ty);
}

// The fast resampling: each result pixel from its source pixel and the three neighbours towards
// the sample point.
void FastResample(const GImage& in, GImage& out, float scale) {
    const float inverse = 1.0f / scale;
    for (int32_t y = 0; y < out.height; ++y) {
        for (int32_t x = 0; x < out.width; ++x) {
            Color* target = PixelAt(out, x, y);
            const float u = float(x) * inverse, v = float(y) * inverse;
            const int32_t i = int32_t(std::floor(u)), j = int32_t(std::floor(v));
            // A sample past the source is painted white; its alpha byte is left as it was.
            if (i < 0 || j < 0 || i >= in.width || j >= in.height) {
                target->blue = target->green = target->red = 255;
                continue;
            }
            const float dx = u - float(i) - 0.5f, dy = v - float(j) - 0.5f;
            const int32_t sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
            const float adx = std::fabs(dx), ady = std::fabs(dy);
            const bool hIn = i + sx >= 0 && i + sx < in.width;
            const bool vIn = j + sy >= 0 && j + sy < in.height;
            const float wh = hIn ? 0.7f * adx * (1.0f - ady) : 0.0f;
            const float wv = vIn ? 0.7f * ady * (1.0f - adx) : 0.0f;
            const float wd = hIn && vIn ? 0.7f * adx * ady : 0.0f;
            const float wc = 1.0f - (wh + wv + wd);
            const uint8_t* c0 = reinterpret_cast<const uint8_t*>(PixelAt(in, i, j));
            // A neighbour outside the source already has weight 0; pointing it at c0 keeps the sum
            // below from reading out of range.
            const uint8_t* ch = hIn ? reinterpret_cast<const uint8_t*>(PixelAt(in, i + sx, j)) : c0;
            const uint8_t* cv = vIn ? reinterpret_cast<const uint8_t*>(PixelAt(in, i, j + sy)) : c0;
            const uint8_t* cd =
                hIn && vIn ? reinterpret_cast<const uint8_t*>(PixelAt(in, i + sx, j + sy)) : c0;
            uint8_t* t = reinterpret_cast<uint8_t*>(target);
            for (int c = 0; c < 4; ++c) {
                const float sum = wc * c0[c] + wh * ch[c] + wv * cv[c] + wd * cd[c];
                t[c] = LimitByte(int32_t(std::round(sum)));
            }
        }
    }
}

} // namespace

uint64_t LayerRenderCount() {
    return renderCount;
}

// An empty rectangle counts for nothing instead of pulling the union to its position. False means
// that both were empty and out is the default rectangle.
bool FloatRectUnion(FloatRect& out, const FloatRect& a, const FloatRect& b) {
    const bool ae = a.empty(), be = b.empty();
    if (ae && be) {
        out = FloatRect{};
        return false;
    }
    if (ae) {
        out = b;
        return true;
    }
    if (be) {
        out = a;
        return true;
    }
    out = FloatRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                    std::max(a.bottom, b.bottom)};
    return true;
}

// Makes missing pictures, renders the heights of shapes that need it, combines the visible shapes,
// then shades. A layer without shapes returns true with nothing touched. A layer whose shapes are
// all hidden gets blank pictures and returns false, as a failed allocation here does.
bool LayerRender(LightLayer& layer) {
    if (layer.shapes.empty()) return true;
    ++renderCount;
    const uint32_t w = layer.width, h = layer.height;
    // A missing colour picture is how a change of size shows: LayerResize and LayerAssign drop it.
    // The shapes' textures go too, so that they are made again at the new size.
    if (!layer.colorImage) {
        layer.colorImage = Create(int32_t(w), int32_t(h), ImageFormat::Bgra32);
        for (ReliefShape& shape : layer.shapes)
            ShapeSetTexture(shape, nullptr);
    }
    if (!layer.heightImage) layer.heightImage = Create(int32_t(w), int32_t(h), ImageFormat::Bgra32Raw);
    if (!layer.colorImage || !layer.heightImage) {
        layer.heightImage.reset();
        layer.resultImage.reset();
        return false;
    }
    const ReliefShape* first = nullptr;
    for (ReliefShape& shape : layer.shapes) {
        const bool visible = (shape.flags & 1) != 0;
        // A texture shared with a copy of the layer, or made for another size, is not written
        // over: the shape takes a texture of its own.
        const bool usable =
            shape.texture && Fits(shape.texture.get(), w, h) && shape.texture->RefCount() == 1;
        // A visible shape that is prepared and owns a fitting texture keeps its heights, which
        // spares the render. A hidden shape is still rendered while unprepared; once prepared it
        // is passed over, even without a texture.
        if ((visible && !usable) || !shape.prepared) {
            if (!usable) {
                ShapeSetTexture(shape, Create(int32_t(w), int32_t(h), ImageFormat::Bgra32Raw));
                if (!shape.texture) return false;
                shape.prepared = 0;
            }
            ShapeRenderHeights(shape);
        }
        if (visible && !first) first = &shape;
    }
    if (!first) {
        GImageFill(*layer.heightImage, ColorWhite, ChannelMask::All);
        GImageFill(*layer.colorImage, ColorWhite, ChannelMask::All);
        if (layer.resultImage) GImageFill(*layer.resultImage, ColorBlack, ChannelMask::All);
        return false;
    }
    // The first visible shape is the ground for the rest: its heights and colour are taken whole,
    // and its mode and opacity play no part.
    GImageAssign(*layer.heightImage, first->texture.get());
    GImageFill(*layer.colorImage, first->color, ChannelMask::All);
    // List order counts, because modes such as subtraction give other heights when shapes are
    // swapped. The address test works because shapes is one contiguous vector.
    for (const ReliefShape& shape : layer.shapes)
        if (&shape != first && (shape.flags & 1) && &shape > first) LayerCombineShape(layer, shape);
    LayerShade(layer);
    return true;
}

// Folds one shape into the heights and paints its colour where it changed them. The amount of
// change, not the shape's own height, decides how strongly the colour shows. The shape's texture
// must have been rendered before.
void LayerCombineShape(LightLayer& layer, const ReliefShape& shape) {
    GImage* heights = layer.heightImage.get();
    GImage* colours = layer.colorImage.get();
    const GImage* texture = shape.texture.get();
    if (!heights || !colours || !texture) return;
    const int32_t w = std::min({heights->width, colours->width, texture->width});
    const int32_t h = std::min({heights->height, colours->height, texture->height});
    const float opacity = shape.opacity;
    const Color k = shape.color;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const float a = GetFloat(*heights, x, y);
            const float s = GetFloat(*texture, x, y);
            float value;
            float previous = a;
            switch (shape.mode) {
            case 0:
                value = a + s;
                break;
            case 1:
                value = a - s;
                break;
            case 2:
                value = a * s;
                break;
            case 3:
            case 9:
                // These modes leave the height alone and only paint: the feigned change is 0.02 *
                // s, which the ramp below turns into a weight of opacity * s. With s = 0.5, d is
                // 0.01 and the weight is half the opacity.
                value = a;
                previous = a + 0.02f * s;
                break;
            case 4:
                value = std::max(a, s);
                break;
            case 5:
                value = std::min(a, s);
                break;
            case 6:
                // Modes 6, 7, 8, 10 and 11 repeat modes 0, 1, 2, 4 and 5 but act only where some
                // height already stands, so the shape is confined to what lies beneath it.
                value = a != 0 ? a + s : a;
                break;
            case 7:
                value = a != 0 ? a - s : a;
                break;
            case 8:
                value = a != 0 ? a * s : a;
                break;
            case 10:
                value = a != 0 ? std::max(a, s) : a;
                break;
            case 11:
                value = a != 0 ? std::min(a, s) : a;
                break;
            default:
                value = a;
                break;
            }
            // The change is measured after this limit: with a = 1 and s = 0.3, mode 0 yields 1
            // again, so the colour is not painted.
            value = value < 0 ? 0 : (value > 1 ? 1 : value);
            const float d = std::fabs(value - previous);
            if (d > 0) {
                float weight = opacity;
                // Changes under 0.02 fade the colour in instead of switching it on: d = 0.01
                // halves the opacity, and at 0.02 the factor reaches 1.
                if (d < 0.02f) weight *= d * 50.0f;
                Color* c = PixelAt(*colours, x, y);
                c->red = uint8_t(int32_t(float(c->red) * (1.0f - weight) + float(k.red) * weight));
                c->green = uint8_t(int32_t(float(c->green) * (1.0f - weight) + float(k.green) * weight));
                c->blue = uint8_t(int32_t(float(c->blue) * (1.0f - weight) + float(k.blue) * weight));
                c->alpha = 255;
            }
            std::memcpy(heights->Row(y) + size_t(x) * 4, &value, 4);
        }
    }
}

// Needs the combined heights and colours from LayerRender. Lights the colours into `out`, takes
// the shadow from its alpha, softens that alpha, joins both in resultImage and rescales last. A
// false return before resultImage is replaced leaves the previous picture in place; the later ones
// leave it null.
bool LayerShade(LightLayer& layer) {
    GImage* heights = layer.heightImage.get();
    GImage* colours = layer.colorImage.get();
    if (!heights || heights->format != ImageFormat::Bgra32Raw || !colours) return false;
    const LightingParams& light = layer.lighting;
    const int32_t w = std::min(heights->width, colours->width);
    const int32_t h = std::min(heights->height, colours->height);

    // The shadow's direction is half a turn from the light's azimuth: azimuth 0 gives cx = -1 and
    // cy about 0.
    const float phi = AngleWrap360(light.azimuth * 57.29578f + 180.0f) * kDegreesToRadians;
    const float cx = std::cos(phi), cy = std::sin(phi);
    const FloatPoint offset{cx * light.shadeC, cy * light.shadeC};

    const FloatRect r = heights->Bounds();
    FloatRect r2 = r;
    FloatRectOffset(r2, offset.x - r.left, offset.y - r.top);
    FloatRect u;
    // The result has to hold the heights and the same area moved by the shadow's offset. Bounds of
    // 100 by 100 from the origin with an offset of (-6, 0) give a union 106 wide.
    FloatRectUnion(u, r2, r);
    const IntRect ru{FastTruncate(u.left), FastTruncate(u.top), FastTruncate(u.right),
                     FastTruncate(u.bottom)};
    RefPtr<GImage> out = CreateFromRect(ru, ImageFormat::Bgra32);
    if (!out) return false;
    // The lighting loop skips the outer pixels and whatever lies beyond the heights, so these must
    // start out transparent.
    GImageFill(*out, Color{}, ChannelMask::All);
    const int32_t ow = out->width, oh = out->height;

    const float lx = std::cos(light.azimuth) * std::cos(light.elevation) * light.lightScale;
    const float ly = std::sin(light.azimuth) * std::cos(light.elevation) * light.lightScale;
    const float lz = std::sin(light.elevation) * light.lightScale;
    // k is the upright part of the surface normal, with gx and gy as the other two. A higher
    // intensity shortens it, so the same slope tilts the normal more: intensity 1 gives 1530, 10
    // gives 153. It must not be 0 here; LightingSetIntensity stores no less than 1.
    const float k = 1530.0f / light.intensity;

    for (int32_t y = 1; y < h - 1 && y < oh; ++y) {
        for (int32_t x = 1; x < w - 1 && x < ow; ++x) {
            // Left column minus right, so gx is positive where the surface falls to the right; gy
            // is the lower row minus the upper. Heights of 1 on the left and 0 on the right give
            // 765.
            const float gx = 255.0f * ((GetFloat(*heights, x - 1, y - 1) + GetFloat(*heights, x - 1, y) +
                                        GetFloat(*heights, x - 1, y + 1)) -
                                       (GetFloat(*heights, x + 1, y - 1) + GetFloat(*heights, x + 1, y) +
                                        GetFloat(*heights, x + 1, y + 1)));
            const float gy = 255.0f * ((GetFloat(*heights, x - 1, y + 1) + GetFloat(*heights, x, y + 1) +
                                        GetFloat(*heights, x + 1, y + 1)) -
                                       (GetFloat(*heights, x - 1, y - 1) + GetFloat(*heights, x, y - 1) +
                                        GetFloat(*heights, x + 1, y - 1)));
            float f;
            if (gx == 0 && gy == 0) {
                f = lz;
            } else {
                // Divided by the normal's length, this is the cosine between normal and light
                // times lightScale. Below 0 the surface faces away and only the ambient light is
                // left.
                const float n = gx * lx + gy * ly + k * lz;
                f = n < 0 ? 0.0f : n / SqrtF(gx * gx + gy * gy + k * k);
            }
            Color* o = PixelAt(*out, x, y);
            const Color c = *PixelAt(*colours, x, y);
            if (GetFloat(*heights, x, y - 1) > layer.compD) {
                if (f <= 1.0f) {
                    // The ambient light is a floor, not an addition: f = 0.1 with an ambient of
                    // 0.25 turns a red of 200 into 50.
                    const float g = std::max(f, light.ambient);
                    // An ambient above 1 would carry past 255: such channels stay white.
                    o->red = LimitByte(int32_t(std::min(float(c.red) * g, 255.0f)));
                    o->green = LimitByte(int32_t(std::min(float(c.green) * g, 255.0f)));
                    o->blue = LimitByte(int32_t(std::min(float(c.blue) * g, 255.0f)));
                } else {
                    // Light above 1 adds the same amount to each colour channel, which draws the
                    // colour towards white: f = 1.2 adds 51.
                    const int32_t e = int32_t(std::floor((f - 1.0f) * 255.0f + 0.5f));
                    o->red = LimitByte(c.red + e);
                    o->green = LimitByte(c.green + e);
                    o->blue = LimitByte(c.blue + e);
                }
                o->alpha = 255;
            } else {
                *o = Color{};
            }
        }
    }

    // The outer rows and columns take the colour next to them, fully transparent. Under three
    // pixels a side has no such neighbour inside `out`: transparent black then.
    PixelTransfer copy;
    PixelTransferInitDefault(copy);
    copy.mode = TransferMode::Copy;
    auto edge = [&](int32_t sx, int32_t sy, int32_t dx, int32_t dy) {
        Color source{};
        if (sx >= 0 && sy >= 0 && sx < ow && sy < oh) source = *PixelAt(*out, sx, sy);
        source.alpha = 0;
        Color* target = PixelAt(*out, dx, dy);
        PixelTransferPixel(copy, target, target, &source, dx, dy);
    };
    // Only alpha is blurred later, so border pixels that gain alpha then show the colour they
    // hold; without this copy that would be the black of the fill.
    for (int32_t y = 0; y < oh; ++y) {
        edge(1, y, 0, y);
        edge(ow - 3, y, ow - 1, y);
    }
    // Runs after the columns, so the corners copy border pixels that already have their colour.
    for (int32_t x = 0; x < ow; ++x) {
        edge(x, 1, x, 0);
        edge(x, oh - 3, x, oh - 1);
    }

    RefPtr<GImage> shadow;
    if (light.levelA != 0) {
        RefPtr<GImage> silhouette = Create(ow, oh, ImageFormat::Bgra32);
        shadow = Create(ow, oh, ImageFormat::Bgra32);
        // If either picture is missing, shading goes on without a shadow rather than failing.
        if (silhouette && shadow) {
            GImageFill(*silhouette, Color{}, ChannelMask::All);
            std::vector<uint8_t> row(static_cast<size_t>(ow));
            for (int32_t y = 0; y < oh; ++y) {
                // Only alpha is carried over: the silhouette has the outline of `out` but none of
                // its colours. This happens before `out` is blurred, so the shadow starts from the
                // hard outline.
                GImageGetRowChannels(*out, 0, y, row.data(), ow, ChannelMask::Alpha);
                GImagePutRowChannels(*silhouette, 0, y, row.data(), ow, ChannelMask::Alpha);
            }
            silhouette->SetPaintTransferMode(TransferMode::Over);
            GImageFill(*shadow, ColorRgba(255, 255, 255, 0), ChannelMask::All);
            SmearShadow(*silhouette, shadow, FastTruncate(cx * light.shadeB), FastTruncate(cy * light.shadeB),
                        std::max<int32_t>(light.levelB, 1));
            silhouette.reset();
            GImageBlur(*shadow, light.shadeA, ChannelMask::Alpha);
            shadow->MoveTo(offset.x, offset.y);
            shadow->SetPaintAlpha(light.levelA);
        } else {
            shadow.reset();
        }
    }

    GImageBlur(*out, layer.compA, ChannelMask::Alpha);

    layer.resultImage = CreateFromRect(ru, ImageFormat::Bgra32);
    if (!layer.resultImage) return false;
    GImageFill(*layer.resultImage, Color{}, ChannelMask::All);
    // Copy puts the lit picture down as it is; the shadow drawn over it afterwards is limited to
    // alpha, so it does not tint the picture's colours.
    out->SetPaintTransferMode(TransferMode::Copy);
    GImageDrawImage(*out, layer.resultImage);
    if (shadow) {
        PixelTransfer t;
        PixelTransferInitDefault(t);
        t.mode = TransferMode::Over;
        t.alpha = light.levelA;
        t.channels = ChannelMask::Alpha;
        shadow->SetPaintTransfer(t);
        GImageDrawImage(*shadow, layer.resultImage);
        shadow.reset();
    }

    if (layer.scale != 1.0f) {
        GImageAssign(*out, layer.resultImage.get());
        layer.resultImage.reset();
        // Rounded up so that a part column still gets a pixel, and at least 1: 105 at scale 0.5
        // gives 53.
        const int32_t w2 = std::max(1, int32_t(std::ceil((u.right - u.left) * layer.scale)));
        const int32_t h2 = std::max(1, int32_t(std::ceil((u.bottom - u.top) * layer.scale)));
        layer.resultImage = Create(w2, h2, ImageFormat::Bgra32);
        if (!layer.resultImage) return false;
        if (layer.compC != 0) {
            ImageRescaleFilter filter(layer.scale, layer.scale, layer.compB);
            ImageFilterSetOutput(filter, layer.resultImage);
            filter.input1 = out;
            ImageFilterRun(filter);
        } else {
            FastResample(*out, *layer.resultImage, layer.scale);
        }
    }
    return true;
}

// Starts as a copy of a, so the size, the scale, the comp values and shapes past b's count stay
// a's. The result carries no layer pictures yet; LayerRender has to make them.
LightLayer LayerLerp(float t, const LightLayer& a, const LightLayer& b) {
    t = t < 0 ? 0.0f : (t > 1 ? 1.0f : t);
    LightLayer r(a);
    r.lighting = LightingLerp(t, a.lighting, b.lighting);
    const size_t count = std::min(a.shapes.size(), b.shapes.size());
    for (size_t i = 0; i < count; ++i) {
        const ReliefShape& sa = a.shapes[i];
        const ReliefShape& sb = b.shapes[i];
        ReliefShape& sr = r.shapes[i];
        for (int p = 0; p < kShapeParamCount; ++p) {
            const float va = sa.values[p], vb = sb.values[p];
            // Parameters without the flag, such as kSymmetry and kProfileType, keep a's value.
            // With it, 10 and 20 at t = 0.25 give 12.5. ShapeParamSet also marks the shape for a
            // new height render.
            ShapeParamSet(sr, p, ShapeParamFlag(p) ? va + (vb - va) * t : va);
        }
        sr.mode = sa.mode;
        ShapeSetOpacity(sr, sa.opacity + (sb.opacity - sa.opacity) * t);
        ShapeSetColor(sr, ColorLerpHsl(sa.color, sb.color, t));
        sr.flags = uint8_t((sr.flags & ~1u) | (sa.flags & 1u));
    }
    return r;
}

} // namespace mizar::graphics
