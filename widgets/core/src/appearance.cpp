/*
 * Keeps one record per state (image, tile row, colour, offset, pixel transfer) and draws, blits or
 * hit-tests the image of a requested state. The drawing calls find the record, turn the tile
 * request into a source rectangle and hand that to the image engine, the draw port or the port's
 * renderer. Records start with the image setters; the other setters change only a record that is
 * already there. A state without a record or without an image draws nothing and answers false. The
 * record's transfer is written onto the image just before it is drawn, so records sharing an image
 * do not rely on what an earlier draw left there.
 */
#include "widgets/core/appearance.h"

#include "graphics/blit.h"
#include "graphics/image_registry.h"
#include "graphics/panel_images.h"
#include "widgets/core/image_resample.h"
#include "widgets/core/image_port.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace mizar::widgets {

using graphics::FloatPoint;
using graphics::GImage;
using graphics::ImageDrawMode;
using graphics::IntRect;
using graphics::RefPtr;

namespace {

// A grid needs at least one column and one row; otherwise the image counts as a single picture and
// tile requests are ignored.
bool Tiled(const GImage& im) {
    return im.drawMode == ImageDrawMode::Tiled && im.tileColumns > 0 && im.tileRows > 0;
}

// The source rectangle of tile (column, row); no clamping (a negative tile lies off the image).
IntRect TileRect(const GImage& im, int32_t column, int32_t row) {
    // Tiles are separated by one-pixel lines, with one more before the first tile. With tileWidth
    // 20, column 0 starts at 1 and column 2 at 21 * 2 + 1 = 43, ending before 63. The product is
    // taken in 64 bits so that a large column cannot overflow.
    const int64_t left = int64_t(im.tileWidth + 1) * column + 1;
    const int64_t top = int64_t(im.tileHeight + 1) * row + 1;
    // Halving the limits keeps right minus left within 32 bits even when the two edges clamp to
    // opposite ends.
    auto c = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2)); };
    return IntRect{c(left), c(top), c(left + im.tileWidth), c(top + im.tileHeight)};
}

// Columns and rows above the grid become the last, as the engine's tile selection does.
void ClampAbove(const GImage& im, int32_t& column, int32_t& row) {
    // Only the upper side is limited. A negative index passes through and gives a rectangle off
    // the image.
    if (column >= im.tileColumns) column = im.tileColumns - 1;
    if (row >= im.tileRows) row = im.tileRows - 1;
}

// The part of the image drawn for a tile request: the tile of a tiled image, else all of it.
IntRect SourceRect(const GImage& im, int32_t column, int32_t row, bool clamp) {
    if (!Tiled(im)) return IntRect{0, 0, im.width, im.height};
    if (clamp) ClampAbove(im, column, row);
    return TileRect(im, column, row);
}

// Drops the fraction toward zero, so 7.9 becomes 7 and -0.5 becomes 0.
int32_t Truncate(float v) {
    // Converting a float outside the int32 range is undefined in C++, so such values become about
    // plus or minus 2^30, which leaves room to add a width. The negated comparison also catches
    // NaN, which takes the positive value.
    if (!(std::fabs(v) < 2147483648.0f)) return v < 0 ? -1073741824 : 1073741823;
    return int32_t(v);
}

// Source coordinates come from r and the destination is the truncated point. The transfer stays on
// the source image after the call.
void Compose(GImage& source, const graphics::PixelTransfer& transfer, GImage* target, FloatPoint at,
             const IntRect& r) {
    source.paintTransfer = transfer;
    RefPtr<GImage> hold(target);
    graphics::GImageDrawRect(source, hold, Truncate(at.x), Truncate(at.y), r.left, r.top, r.width(),
                             r.height());
}

} // namespace

// Rounds to the nearest index: 10 tiles at 0.34 give floor(3.9) = 3. A fraction of 1.0 gives 10,
// one past the last tile; the drawing and hit-test paths bring that back to 9, while
// AppearanceBlitStateTile refuses it.
int32_t AppearanceTileFromFraction(int32_t count, float fraction) {
    return int32_t(std::floor(float(count) * fraction + 0.5f));
}

// Points off the image, missing pixels and formats other than the two grey ones and four-byte
// pixels all count as not opaque. Grey images are judged by their single byte, four-byte pixels by
// their fourth.
bool ImagePixelOpaque(const GImage& image, int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return false;
    const uint8_t* p = graphics::GImagePixelAddress(image, x, y);
    if (!p) return false;
    if (image.format == graphics::ImageFormat::Grey8 || image.format == graphics::ImageFormat::DibGrey8)
        return p[0] >= kOpaqueThreshold;
    if (image.bytesPerPixel == 4) return p[3] >= kOpaqueThreshold;
    return false;
}

// ---- records ----

void Appearance::AppearanceSetStateImage(int32_t state, const char* key, int32_t tileRow, int32_t format) {
    // Create raises for an unknown key before anything here changes.
    RefPtr<GImage> image = GImage::Create(key, format == graphics::ImageFormat::DibBgra32);
    AppearanceSetStateImageAt(state, image, tileRow);
}

// A null item stores a record with no image: the state then exists and takes the other settings,
// but draws nothing.
void Appearance::AppearanceSetStateImageEx(int32_t state, const graphics::ResourceItem* item, int32_t tileRow,
                                           int32_t format) {
    RefPtr<GImage> image =
        item ? graphics::GImageCreateFromResource(*item, format == graphics::ImageFormat::DibBgra32)
             : nullptr;
    AppearanceSetStateImageAt(state, image, tileRow);
}

// Replaces the whole record, so a colour, offset or transfer set earlier for this state returns to
// its default. Set the image first and the rest afterwards.
void Appearance::AppearanceSetStateImageAt(int32_t state, const RefPtr<GImage>& image, int32_t tileRow) {
    AppearanceRecord fresh;
    fresh.tileRow = tileRow;
    fresh.image = image;
    if (image) fresh.name = image->name;
    records[state] = std::move(fresh);
}

void Appearance::AppearanceRemoveState(int32_t state) {
    records.erase(state);
}

// Each generated setter leaves an unknown state alone instead of creating a record for it. Setting
// a colour also marks it as in use.
#define MIZAR_APPEARANCE_SET(Name, Type, statement)                                                          \
    void Appearance::Name(int32_t state, Type v) {                                                           \
        auto it = records.find(state);                                                                       \
        if (it == records.end()) return;                                                                     \
        AppearanceRecord& r = it->second;                                                                    \
        statement;                                                                                           \
    }
MIZAR_APPEARANCE_SET(AppearanceSetStateWord, int32_t, r.tileRow = v)
MIZAR_APPEARANCE_SET(AppearanceSetStateColor, graphics::Color, (r.colour = v, r.colourInUse = 1))
MIZAR_APPEARANCE_SET(AppearanceSetStateOffset, FloatPoint, r.offset = v)
MIZAR_APPEARANCE_SET(AppearanceSetStateTransfer, const graphics::PixelTransfer&, r.transfer = v)
#undef MIZAR_APPEARANCE_SET

void Appearance::AppearanceClearStateColor(int32_t state) {
    // Only the in-use mark is lowered; the colour value itself stays in the record.
    auto it = records.find(state);
    if (it != records.end()) it->second.colourInUse = 0;
}

// Image and name change together, because AppearanceScaleImages later looks the image up by the
// record's name. If no shifted image comes back, the record stays as it was.
void Appearance::AppearanceHueShiftState(int32_t state, int32_t degrees, const char* suffix) {
    auto it = records.find(state);
    if (it == records.end() || !it->second.image) return;
    RefPtr<GImage> shifted = graphics::GImageHueShifted(it->second.image, degrees, suffix);
    if (!shifted) return;
    it->second.image = shifted;
    it->second.name = shifted->name;
}

// Each pass starts from the cached image under the record's name, not from the last scaled copy.
// Scaling by 0.5 and then by 2 therefore gives twice the cached size, not the cached size again.
void Appearance::AppearanceScaleImages(float factor) {
    for (auto& [state, r] : records) {
        RefPtr<GImage> cached;
        // A record whose name is not in the cache keeps its present image, and the loop goes on
        // with the others.
        if (!graphics::GImageFindCached(r.name.c_str(), cached)) continue;
        RefPtr<GImage> copy = graphics::GImageDuplicate(cached.get());
        if (!copy) break;
        graphics::GImageAssign(*copy, cached.get());
        ImageResample(*copy, factor, kFilterMitchell);
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, "_Scaled_by_%.2f", double(factor));
        // The factor is written with two decimals, so "knob" at 0.5 becomes "knob_Scaled_by_0.50".
        // The record's own name is left unchanged for the next lookup.
        copy->SetName(r.name + suffix);
        // Saved on the first scaling only, so repeated calls do not overwrite it with a scaled
        // copy.
        if (!r.unscaledImage) r.unscaledImage = r.image;
        r.image = copy;
    }
}

FloatPoint Appearance::AppearanceGetStateOffset(int32_t state) const {
    const AppearanceRecord* r = AppearanceFindRecord(state);
    return r ? r->offset : FloatPoint{0, 0};
}

// The pointer leads into the map, so it must not be kept past the removal of the state.
const AppearanceRecord* Appearance::AppearanceFindRecord(int32_t state) const {
    auto it = records.find(state);
    return it == records.end() ? nullptr : &it->second;
}

// Returns a reference to the record's own pointer, or to a shared empty one for an unknown state,
// so the caller never gets a dangling temporary.
const RefPtr<GImage>& Appearance::AppearanceGetStateRecord(int32_t state) const {
    static const RefPtr<GImage> empty;
    const AppearanceRecord* r = AppearanceFindRecord(state);
    return r ? r->image : empty;
}

// -1 tells an unknown state apart from a record whose tile row is 0.
int32_t Appearance::AppearanceGetStateWord(int32_t state) const {
    const AppearanceRecord* r = AppearanceFindRecord(state);
    return r ? r->tileRow : -1;
}

// ---- drawing ----

bool Appearance::AppearanceDrawState(RefPtr<GImage>& target, int32_t state) {
    const AppearanceRecord* r = AppearanceFindRecord(state);
    if (!r || !r->image) return false;
    // An empty target is filled with a duplicate of the state's image, which the caller then owns;
    // a target passed in is drawn onto at its top left.
    if (!target) target = graphics::GImageDuplicate(r->image.get());
    return target && AppearanceDrawStateAt(target.get(), FloatPoint{0, 0}, state);
}

// Uses the tile currently selected on the image itself, not the record's tileRow.
bool Appearance::AppearanceDrawStateAt(GImage* target, FloatPoint at, int32_t state) {
    const AppearanceRecord* r = AppearanceFindRecord(state);
    if (!r || !r->image || !target) return false;
    GImage& im = *r->image;
    Compose(im, r->transfer, target, at, SourceRect(im, im.tileColumn, im.tileRow, true));
    return true;
}

bool Appearance::AppearanceDrawStateTile(GImage* target, FloatPoint at, int32_t state, int32_t column,
                                         int32_t row) {
    const AppearanceRecord* r = AppearanceFindRecord(state);
    if (!r || !r->image || !target) return false;
    GImage& im = *r->image;
    Compose(im, r->transfer, target, at, SourceRect(im, column, row, true));
    return true;
}

// The fractions matter only for a tiled image; any other image is drawn whole.
bool Appearance::AppearanceDrawStateTileAt(GImage* target, FloatPoint at, int32_t state, float fx, float fy) {
    const AppearanceRecord* r = AppearanceFindRecord(state);
    if (!r || !r->image) return false;
    const GImage& im = *r->image;
    if (!Tiled(im)) return AppearanceDrawStateTile(target, at, state, 0, 0);
    return AppearanceDrawStateTile(target, at, state, AppearanceTileFromFraction(im.tileColumns, fx),
                                   AppearanceTileFromFraction(im.tileRows, fy));
}

bool Appearance::AppearanceDrawStateToPort(graphics::DrawPort* port, FloatPoint at, int32_t state,
                                           int32_t column, int32_t row) {
    const AppearanceRecord* r = AppearanceFindRecord(state);
    if (!r || !r->image || !port) return false;
    GImage& im = *r->image;
    const IntRect s = SourceRect(im, column, row, true);
    im.paintTransfer = r->transfer;
    port->DrawImageRect(&im, Truncate(at.x), Truncate(at.y), s.left, s.top, s.width(), s.height());
    return true;
}

bool Appearance::AppearanceBlitState(ImagePort* port, FloatPoint at, int32_t state) {
    const AppearanceRecord* r = AppearanceFindRecord(state);
    if (!r || !r->image || !port || !port->Renderer()) return false;
    GImage& im = *r->image;
    const IntRect s = SourceRect(im, im.tileColumn, im.tileRow, true);
    im.paintTransfer = r->transfer;
    port->SetPaintTransfer(r->transfer);
    port->Renderer()->DrawImage(at, &im, nullptr, &s, nullptr);
    return true;
}

// Unlike the drawing calls, this refuses a tile outside the grid instead of moving it to the last
// one, and nothing is drawn.
bool Appearance::AppearanceBlitStateTile(ImagePort* port, FloatPoint at, int32_t state, int32_t column,
                                         int32_t row) {
    const AppearanceRecord* r = AppearanceFindRecord(state);
    if (!r || !r->image || !port || !port->Renderer()) return false;
    GImage& im = *r->image;
    IntRect s{0, 0, im.width, im.height};
    if (Tiled(im)) {
        if (column < 0 || row < 0 || column >= im.tileColumns || row >= im.tileRows) return false;
        s = TileRect(im, column, row);
    }
    // The transfer goes to both the image and the port before the renderer is called.
    im.paintTransfer = r->transfer;
    port->SetPaintTransfer(r->transfer);
    port->Renderer()->DrawImage(at, &im, nullptr, &s, nullptr);
    return true;
}

bool Appearance::AppearanceBlitStateTileAt(ImagePort* port, FloatPoint at, int32_t state, float fx,
                                           float fy) {
    const AppearanceRecord* r = AppearanceFindRecord(state);
    if (!r || !r->image) return false;
    const GImage& im = *r->image;
    if (!Tiled(im)) return AppearanceBlitStateTile(port, at, state, 0, 0);
    return AppearanceBlitStateTile(port, at, state, AppearanceTileFromFraction(im.tileColumns, fx),
                                   AppearanceTileFromFraction(im.tileRows, fy));
}

// ---- hit tests ----

bool Appearance::AppearanceHitTestTile(FloatPoint point, int32_t state, int32_t column, int32_t row) const {
    const AppearanceRecord* r = AppearanceFindRecord(state);
    if (!r || !r->image) return false;
    const GImage& im = *r->image;
    int32_t x = Truncate(point.x), y = Truncate(point.y);
    if (Tiled(im)) {
        ClampAbove(im, column, row);
        // The point is relative to the tile, and is checked before the tile's position is added.
        // Otherwise x = 25 in a 20-pixel tile would hit the neighbouring tile.
        if (x < 0 || y < 0 || x >= im.tileWidth || y >= im.tileHeight) return false;
        const IntRect t = TileRect(im, column, row);
        x += t.left;
        y += t.top;
    }
    return ImagePixelOpaque(im, x, y);
}

bool Appearance::AppearanceHitTestTileAt(FloatPoint point, int32_t state, float fx, float fy) const {
    const AppearanceRecord* r = AppearanceFindRecord(state);
    if (!r || !r->image) return false;
    const GImage& im = *r->image;
    if (!Tiled(im)) return AppearanceHitTestTile(point, state, 0, 0);
    return AppearanceHitTestTile(point, state, AppearanceTileFromFraction(im.tileColumns, fx),
                                 AppearanceTileFromFraction(im.tileRows, fy));
}

// Fills an empty out with a private copy carrying the state's transfer. An out that already holds
// an image is kept and still answers true, and a failure leaves out empty.
bool Appearance::AppearancePrepareStateCopy(RefPtr<GImage>& out, int32_t state) const {
    const AppearanceRecord* r = AppearanceFindRecord(state);
    if (!r || !r->image) return false;
    if (out) return true;
    RefPtr<GImage> copy = graphics::GImageDuplicate(r->image.get());
    if (!copy) return false;
    copy->paintTransfer = r->transfer;
    out = copy;
    return true;
}

} // namespace mizar::widgets
