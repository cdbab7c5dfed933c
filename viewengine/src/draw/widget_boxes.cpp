// Skinned boxes, 3-D frames, the selection box, the rectangle helpers and the zoom animation.
#include "app/platform/gdi.h"
#include "viewengine/draw/port.h"
#include "viewengine/draw/port_fills.h"
#include "viewengine/draw/widget_draw.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace mizar::view {

namespace {

using app::GdiImage;

// Red takes the lowest byte: rgb(0xE8, 0xE6, 0xE0) gives 0xE0E6E8.
constexpr uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) {
    return r | g << 8 | b << 16;
}

// A 24 x 24 skin: a dark outline with cut corners, a light rim above and left, a shaded rim below
// and right, and a face that darkens towards the bottom.
GdiImage make_skin(uint32_t face_top, uint32_t face_bottom, uint32_t outline) {
    constexpr int32_t n = 24;
    GdiImage im;
    im.width = im.height = n;
    im.pixels.assign(size_t(n * n), 0);
    // Moves each channel t / span of the way from a to b. The channels are signed, so the step may
    // go down: from 0xDC to 0xA8 at 11 of 23 is 220 - 24 = 196.
    auto mix = [](uint32_t a, uint32_t b, int t, int span) {
        uint32_t out = 0;
        for (int s = 0; s < 24; s += 8) {
            const int ca = int(a >> s & 0xFF), cb = int(b >> s & 0xFF);
            out |= uint32_t(ca + (cb - ca) * t / span) << s;
        }
        return out;
    };
    for (int32_t y = 0; y < n; ++y) {
        for (int32_t x = 0; x < n; ++x) {
            uint32_t c = mix(face_top, face_bottom, y, n - 1);
            const bool edge = x == 0 || y == 0 || x == n - 1 || y == n - 1;
            // The tests run from the outside in. Where the two rims meet, at (1, 22) and (22, 1),
            // the light one wins because it is tested first.
            if (edge) c = outline;
            else if (x == 1 || y == 1) c = mix(c, 0xFFFFFF, 2, 3);
            else if (x == n - 2 || y == n - 2) c = mix(c, 0, 1, 3);
            // The corner pixels also count as edge, so they are replaced last; earlier, the
            // outline colour would overwrite them.
            const bool corner = (x == 0 || x == n - 1) && (y == 0 || y == n - 1);
            if (corner) c = mix(face_top, 0xFFFFFF, 1, 2);
            im.pixels[size_t(y * n + x)] = c;
        }
    }
    return im;
}

// Each skin is built on its first use and kept, so the returned pointer stays valid for later
// draws.
const GdiImage* skin_plain_a() {
    static const GdiImage im = make_skin(rgb(0xE8, 0xE6, 0xE0), rgb(0xC4, 0xC0, 0xB8), rgb(0x50, 0x50, 0x50));
    return &im;
}
const GdiImage* skin_plain_b() {
    static const GdiImage im = make_skin(rgb(0xD0, 0xD8, 0xE0), rgb(0xA0, 0xA8, 0xB4), rgb(0x40, 0x48, 0x50));
    return &im;
}
const GdiImage* skin_normal() {
    static const GdiImage im = make_skin(rgb(0xDC, 0xDC, 0xDC), rgb(0xA8, 0xA8, 0xA8), rgb(0x30, 0x30, 0x30));
    return &im;
}
const GdiImage* skin_selected() {
    static const GdiImage im = make_skin(rgb(0xB0, 0xC8, 0xF0), rgb(0x60, 0x80, 0xC0), rgb(0x10, 0x20, 0x50));
    return &im;
}

// Corner and tile sizes add up to the skin's side: 6 + 12 + 6 = 24. The record holds the function,
// not the image, so a skin is not built until something draws it.
SkinBoxRecord default_skin(const GdiImage* (*image)()) {
    SkinBoxRecord r;
    r.image = image;
    r.corner_width = r.corner_height = 6;
    r.tile_width = r.tile_height = 12;
    return r;
}

// The order of the entries is what a set number selects in SkinBox, so it must agree with the set
// constants.
std::array<SkinBoxRecord, 4>& skin_boxes() {
    static std::array<SkinBoxRecord, 4> boxes{default_skin(skin_plain_a), default_skin(skin_plain_b),
                                              default_skin(skin_normal), default_skin(skin_selected)};
    return boxes;
}

// Right and bottom edges are exclusive: a box that ends exactly at clip_left does not meet the
// clip, and an empty box never does.
bool meets_clip(int32_t x, int32_t y, int32_t w, int32_t h) {
    const PortState& p = Port();
    return w > 0 && h > 0 && x < p.clip_right && y < p.clip_bottom && x + w > p.clip_left && y + h > p.clip_top;
}

// The clip only decides whether a slice is drawn at all. One that partly meets it is passed on
// whole.
void slice(const GdiImage& im, int32_t x, int32_t y, int32_t sx, int32_t sy, int32_t w, int32_t h) {
    if (meets_clip(x, y, w, h)) app::DrawImage(x, y, im, app::GdiRect{sx, sy, sx + w, sy + h});
}

// A run along one axis tiled with slices at most `tile` long from the image's middle.
void tile_run(const GdiImage& im, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy,
              int32_t tile_w, int32_t tile_h) {
    // The last slice is shortened to fit: a run of 30 with tiles of 12 gives 12, 12 and 6. A tile
    // length of 0 is allowed only where the run is 0 too, otherwise the loop would not advance.
    for (int32_t yy = y; yy < y + h; yy += tile_h)
        for (int32_t xx = x; xx < x + w; xx += tile_w)
            slice(im, xx, yy, sx, sy, std::min(tile_w, x + w - xx), std::min(tile_h, y + h - yy));
}

void solid(const app::ColorRecord& c, int32_t x, int32_t y, int32_t w, int32_t h) {
    // Leaving before the push keeps pushes and pops balanced.
    if (w <= 0 || h <= 0) return;
    app::PushTextColor();
    app::SetForeColorRGB(c);
    app::FillBox(x, y, w, h);
    app::PopTextColor();
}

} // namespace

// Set numbers out of range are clamped: -1 gives entry 0 and 9 gives entry 3. The reference is to
// the shared record, so changes made through it last until ResetSkinBoxes.
SkinBoxRecord& SkinBox(int set) {
    return skin_boxes()[size_t(std::clamp(set, 0, 3))];
}

// Assigns into the existing array, so references obtained from SkinBox stay valid and see the
// defaults again.
void ResetSkinBoxes() {
    skin_boxes() = {default_skin(skin_plain_a), default_skin(skin_plain_b), default_skin(skin_normal),
                    default_skin(skin_selected)};
}

// Cuts the skin into nine pieces: corners are copied unscaled, while edges and centre are tiled
// from the middle of the image. The parts bits choose which pieces are drawn.
void PortDrawSkinnedBox(int32_t x, int32_t y, int32_t w, int32_t h, SkinBoxRecord& skin, uint16_t parts) {
    const GdiImage* im = skin.image ? skin.image() : nullptr;
    if (!im || im->width <= 0 || im->height <= 0) return;
    // The image size is stored in the record on the first draw, which is why the record is not
    // const. It is read again only when image_width is 0.
    if (skin.image_width == 0) skin.image_width = int16_t(im->width), skin.image_height = int16_t(im->height);
    // The outset grows the box by one corner on each side: 20 x 10 with corners of 6 becomes 32 x
    // 22. The empty test follows it, so a box of size 0 can still show its border.
    if (parts & kSkinOutset) {
        x -= skin.corner_width, y -= skin.corner_height;
        w += 2 * skin.corner_width, h += 2 * skin.corner_height;
    }
    if (w <= 0 || h <= 0) return;
    const int32_t iw = skin.image_width, ih = skin.image_height;
    // A box narrower than two corners is all corners: the left ones take half of it, the right
    // ones the rest, and there is no edge between them.
    const bool narrow = w < 2 * skin.corner_width, low = h < 2 * skin.corner_height;
    // With corners of 6 and a width of 9 the box is narrow: the left corner gets 4 columns, the
    // right one 5, and mid_w is 0.
    const int32_t cw = std::min<int32_t>(w / 2, skin.corner_width), ch = std::min<int32_t>(h / 2, skin.corner_height);
    const int32_t rw = narrow ? w - cw : cw, bh = low ? h - ch : ch;
    // The tile must fit between the corners, or corner pixels would repeat along the edges. The
    // minimum of 1 keeps tile_run advancing when the image has no middle.
    const int32_t tw = std::max<int32_t>(1, std::min<int32_t>(skin.tile_width, iw - 2 * skin.corner_width));
    const int32_t th = std::max<int32_t>(1, std::min<int32_t>(skin.tile_height, ih - 2 * skin.corner_height));
    // The tile is taken from the centre of the image: for 24 pixels and a tile of 12 it starts at
    // 6.
    const int32_t mx = (iw - tw) / 2, my = (ih - th) / 2;
    const int32_t mid_w = w - cw - rw, mid_h = h - ch - bh;

    if (parts & kSkinTopLeft) slice(*im, x, y, 0, 0, cw, ch);
    if (parts & kSkinBottomLeft) slice(*im, x, y + h - bh, 0, ih - bh, cw, bh);
    if (parts & kSkinTopRight) slice(*im, x + w - rw, y, iw - rw, 0, rw, ch);
    if (parts & kSkinBottomRight) slice(*im, x + w - rw, y + h - bh, iw - rw, ih - bh, rw, bh);
    if ((parts & kSkinLeft) && !low) tile_run(*im, x, y + ch, cw, mid_h, 0, my, cw, th);
    if ((parts & kSkinRight) && !low) tile_run(*im, x + w - rw, y + ch, rw, mid_h, iw - rw, my, rw, th);
    if ((parts & kSkinTop) && !narrow) tile_run(*im, x + cw, y, mid_w, ch, mx, 0, tw, ch);
    if ((parts & kSkinBottom) && !narrow) tile_run(*im, x + cw, y + h - bh, mid_w, bh, mx, ih - bh, tw, bh);
    if ((parts & kSkinCentre) && !narrow && !low) tile_run(*im, x + cw, y + ch, mid_w, mid_h, mx, my, tw, th);
}

void PortDrawSkinnedBoxA(int32_t x, int32_t y, int32_t w, int32_t h) {
    PortDrawSkinnedBox(x, y, w, h, SkinBox(kSkinPlainA), kSkinAll);
}
void PortDrawSkinnedBoxB(int32_t x, int32_t y, int32_t w, int32_t h) {
    PortDrawSkinnedBox(x, y, w, h, SkinBox(kSkinPlainB), kSkinAll);
}
void PortDrawSkinnedBoxSel(int32_t x, int32_t y, int32_t w, int32_t h, bool selected) {
    PortDrawSkinnedBox(x, y, w, h, SkinBox(selected ? kSkinSelected : kSkinNormal), kSkinAll);
}

void PortDrawSunkenFrame(int32_t x, int32_t y, int32_t w, int32_t h) {
    PortDrawFrameByStyle(x, y, w, h, 0x5000);
}
void PortDrawFieldFrame(int32_t x, int32_t y, int32_t w, int32_t h) {
    PortDrawFrameByStyle(x, y, w, h, 0x1000);
}
void PortDrawHighlightFrame(int32_t x, int32_t y, int32_t w, int32_t h) {
    PortDrawFrameByStyle(x, y, w, h, 0x9000);
}
void PortDrawDoubleFieldFrame(int32_t x, int32_t y, int32_t w, int32_t h) {
    PortDrawFrameByStyle(x, y, w, h, 0x3000);
}

// The shadow lies outside the given box. For 10 x 5 at (0, 0) the strips start at (1, 5) and (10,
// 1), so 11 x 6 pixels are touched in all.
void PortDrawShadowBox(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return;
    app::FrameBox(x, y, w, h);
    solid(PortLayer().look.shadow, x + 1, y + h, w, 1);
    solid(PortLayer().look.shadow, x + w, y + 1, 1, h);
}

void PortDrawDoubleVLine(int32_t x, int32_t y, int32_t length) {
    solid(PortLayer().look.dark_edge, x, y, 1, length);
    solid(PortLayer().look.light_edge, x + 1, y, 1, length);
}
void PortDrawDoubleHLine(int32_t x, int32_t y, int32_t length) {
    solid(PortLayer().look.dark_edge, x, y, length, 1);
    solid(PortLayer().look.light_edge, x, y + 1, length, 1);
}

void PortDrawFrameStyled(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t style) {
    if (Port().drawing && (RedrawParts() & 1)) app::DrawStyledBox(x, y, w, h, style);
}

// The huge rectangle around the origin stands for the whole port and leaves the real limits to the
// clip. Nothing is drawn unless bit 0 of RedrawParts is set.
void PortFillAllPattern() {
    if (Port().drawing && (RedrawParts() & 1)) app::DrawStyledBox(-10000, -10000, 20000, 20000, 1);
}

// Unlike the pattern fill, this one does not depend on RedrawParts.
void PortFillAllBackground() {
    if (Port().drawing) PortFillBackground(-10000, -10000, 20000, 20000);
}

void PortDrawSelectionBox(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return;
    app::GdiDevice* device = app::Gdi().device;
    if (!device) return;
    // A diagonal hatch: the selection colour over the selected-row colour.
    static constexpr uint8_t kHatch[8] = {0x88, 0x44, 0x22, 0x11, 0x88, 0x44, 0x22, 0x11};
    const LookColours& c = PortLayer().look;
    const PortState& p = Port();
    // The pattern goes straight to the device, so the box is cut to the port's clip here first.
    const int32_t left = std::max(x, p.clip_left), top = std::max(y, p.clip_top);
    const int32_t right = std::min(x + w, p.clip_right), bottom = std::min(y + h, p.clip_bottom);
    if (right <= left || bottom <= top) return;
    device->PatternBlt(app::GdiRect{left, top, right, bottom}, kHatch, app::DeviceColour(app::ColorRefOf(c.selection)),
                       app::DeviceColour(app::ColorRefOf(c.selected_row)), 0xF00021);
}

// --- Rectangles ----------------------------------------------------------------------------------

void RectOffset16(Rect16& r, int16_t dx, int16_t dy) {
    // Nothing clamps the sums, so the moved edges must still fit in 16 bits.
    r.left = int16_t(r.left + dx), r.right = int16_t(r.right + dx);
    r.top = int16_t(r.top + dy), r.bottom = int16_t(r.bottom + dy);
}

// Left and top belong to the rectangle, right and bottom do not: with edges 0 and 10, 9 is inside
// and 10 is outside.
bool RectContainsPoint16(const Rect16& r, int32_t x, int32_t y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// With edges 0 and 10, a margin of 2 accepts -2 to 11.
bool RectNearPoint16(const Rect16& r, int32_t margin, int32_t x, int32_t y) {
    return x >= r.left - margin && x < r.right + margin && y >= r.top - margin && y < r.bottom + margin;
}

// Shared edges are allowed, so a rectangle contains itself.
bool RectContainsRect16(const Rect16& outer, const Rect16& inner) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

void RectNormalize16(Rect16& r) {
    if (r.right < r.left) std::swap(r.left, r.right);
    if (r.bottom < r.top) std::swap(r.top, r.bottom);
}

// The top left corner stays and only right and bottom move. If the maximum is below the minimum,
// the minimum wins: a width of 50 with limits 60 and 40 becomes 60. That also keeps the bounds of
// std::clamp in order.
void RectClampSize(Rect16& r, int16_t min_w, int16_t min_h, int16_t max_w, int16_t max_h) {
    const int32_t w = std::clamp<int32_t>(r.right - r.left, min_w, std::max(min_w, max_w));
    const int32_t h = std::clamp<int32_t>(r.bottom - r.top, min_h, std::max(min_h, max_h));
    r.right = int16_t(r.left + w), r.bottom = int16_t(r.top + h);
}

// Moves by whole widths and heights: kx = -1 puts a rectangle 100 wide 100 to the left. The sizes
// are taken before the edges change.
void RectOffsetBySize(Rect16& r, int kx, int ky) {
    RectOffset16(r, int16_t(kx * (r.right - r.left)), int16_t(ky * (r.bottom - r.top)));
}

namespace {
// Covers a fraction of the remaining distance, so the steps shrink: from 0 to 100 with divisor 5
// the first two are 20 and 16. When the division gives 0 the step is still 1, so a near edge does
// arrive.
int16_t step_towards(int16_t at, int16_t target, int divisor) {
    const int32_t d = int32_t(target) - at;
    if (d == 0) return at;
    int32_t s = d / std::max(1, divisor);
    if (s == 0) s = d > 0 ? 1 : -1;
    return int16_t(at + s);
}
// The direction of travel decides the limit: an edge going from 10 to 4 may not fall below 4, one
// going from 4 to 10 may not rise above 10.
int16_t clamp_edge(int16_t value, int16_t from, int16_t target) {
    return from <= target ? std::min(value, target) : std::max(value, target);
}
} // namespace

// The edges move independently, so those with a shorter way may arrive earlier than the rest.
void RectDivideSteps(Rect16& r, const Rect16& target, int divisor) {
    r.left = step_towards(r.left, target.left, divisor);
    r.top = step_towards(r.top, target.top, divisor);
    r.right = step_towards(r.right, target.right, divisor);
    r.bottom = step_towards(r.bottom, target.bottom, divisor);
}

void RectClampToBounds(Rect16& r, const Rect16& from, const Rect16& target) {
    r.left = clamp_edge(r.left, from.left, target.left);
    r.top = clamp_edge(r.top, from.top, target.top);
    r.right = clamp_edge(r.right, from.right, target.right);
    r.bottom = clamp_edge(r.bottom, from.bottom, target.bottom);
}

// --- Zoom animation --------------------------------------------------------------------------------

ZoomHooks& Zoom() {
    // One shared set of hooks. Without a wait hook the thread sleeps, and without a frame hook
    // that call is skipped.
    static ZoomHooks hooks;
    return hooks;
}

namespace {

// The frame in dots of the 0xAAAA pen pattern, inverted, so drawing it twice takes it away.
void dotted_frame(const Rect16& r) {
    Rect16 n = r;
    // The loops need ordered edges. The swap is made on a copy, so the caller's rectangle keeps
    // its orientation.
    RectNormalize16(n);
    auto dot = [](int32_t x, int32_t y) { app::DrawLine(x, y, x + 1, y); };
    // The counter runs on around all four sides, so the dots keep alternating across the corners.
    // Each side starts after the last pixel of the one before: in a frame at least 2 x 2 no pixel
    // is visited twice, which would cancel its inversion.
    int32_t i = 0;
    for (int32_t x = n.left; x < n.right; ++x, ++i)
        if (!(i & 1)) dot(x, n.top);
    for (int32_t y = n.top + 1; y < n.bottom; ++y, ++i)
        if (!(i & 1)) dot(n.right - 1, y);
    for (int32_t x = n.right - 2; x >= n.left; --x, ++i)
        if (!(i & 1)) dot(x, n.bottom - 1);
    for (int32_t y = n.bottom - 2; y > n.top; --y, ++i)
        if (!(i & 1)) dot(n.left, y);
}

void wait_ticks(int32_t ticks) {
    if (ticks <= 0) return;
    if (Zoom().wait_ticks) {
        Zoom().wait_ticks(ticks);
        return;
    }
    // A tick is a sixtieth of a second: 3 ticks sleep 50 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(ticks * 1000 / 60));
}

} // namespace

// Draws an outline travelling between two rectangles and returns the number of frames shown, 0
// when they are equal. It stops on arrival or after 15 frames, so a long way is not finished: an
// edge 100 away is still 15 short at the end.
int AnimateZoomRect(const Rect16& from, const Rect16& to, int32_t ticks) {
    const app::PenState pen = app::Gdi().pen;
    const PortState saved = PortSave();
    app::SetPenMode(10);
    app::SetPenColorRef(0x02000000);
    Rect16 r = from;
    int frames = 0;
    for (int n = 0; n < 15 && !(r == to); ++n) {
        RectDivideSteps(r, to, n < 5 ? 5 : 10);
        RectClampToBounds(r, from, to);
        dotted_frame(r);
        ++frames;
        if (Zoom().frame) Zoom().frame(r);
        wait_ticks(n >= 2 ? ticks - 1 : ticks);
        // Erases the frame by inverting the same dots again, so r must not change between the two
        // calls.
        dotted_frame(r);
    }
    app::Gdi().pen = pen;
    app::SetPenMode(13);
    PortRestore(saved);
    return frames;
}

} // namespace mizar::view
