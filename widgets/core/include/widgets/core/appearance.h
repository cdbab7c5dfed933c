#pragma once
// How a control looks in each of its states: a map from a state id chosen by the control (the
// thumb of a slider, its track, a knob's pointer sheet) to the keyed image of that state and the
// way it is drawn. Controls fill it while the panel is built, draw from it into images, drawing
// ports and image ports, and hit-test against the alpha of its images.
#include "graphics/draw_port.h"
#include "graphics/image.h"
#include "graphics/pixel_transfer.h"
#include "graphics/values.h"

#include <map>
#include <string>

namespace mizar::graphics {
class ResourceItem;
}

namespace mizar::widgets {

class ImagePort;

struct AppearanceRecord {
    int32_t tileRow = 0;
    graphics::PixelTransfer transfer;
    graphics::Color colour = graphics::ColorRgba(0, 0, 0, 255);
    graphics::FloatPoint offset;
    std::string name;
    uint8_t colourInUse = 0;
    graphics::RefPtr<graphics::GImage> image;
    graphics::RefPtr<graphics::GImage> unscaledImage;
};

// The alpha (or grey value) at which an image pixel counts as hit.
constexpr uint8_t kOpaqueThreshold = 192;

class Appearance {
public:
    Appearance() = default;
    Appearance(const Appearance&) = delete;
    Appearance& operator=(const Appearance&) = delete;
    virtual ~Appearance() = default;

    // Loads the key's image; an unknown key raises the engine's resource error and leaves the
    // state's old record as it was. A fresh record resets transfer, colour and offset.
    virtual void AppearanceSetStateImage(int32_t state, const char* key, int32_t tileRow = 0,
                                         int32_t format = 0);
    // The image decoded from a resource item (a built-in picture); null item: a record without image.
    virtual void AppearanceSetStateImageEx(int32_t state, const graphics::ResourceItem* item,
                                           int32_t tileRow = 0, int32_t format = 0);
    // A null image gives a record without image.
    virtual void AppearanceSetStateImageAt(int32_t state, const graphics::RefPtr<graphics::GImage>& image,
                                           int32_t tileRow = 0);
    virtual void AppearanceRemoveState(int32_t state);
    // The setters change an existing record and do nothing for a state without one.
    virtual void AppearanceSetStateWord(int32_t state, int32_t tileRow);
    virtual void AppearanceSetStateColor(int32_t state, graphics::Color colour);
    virtual void AppearanceSetStateOffset(int32_t state, graphics::FloatPoint offset);
    virtual graphics::FloatPoint AppearanceGetStateOffset(int32_t state) const;
    virtual void AppearanceClearStateColor(int32_t state);
    virtual void AppearanceSetStateTransfer(int32_t state, const graphics::PixelTransfer& transfer);
    // The state's image becomes a copy named "<name>_<suffix>" with its hue turned by `degrees`
    // (from the cache when that copy lives); the other fields stay. Nothing without an image.
    virtual void AppearanceHueShiftState(int32_t state, int32_t degrees, const char* suffix);
    // A view message (hue, name) passed on to one state; the plain look ignores it.
    virtual void AppearanceStateMessage(int32_t state, intptr_t a, intptr_t b) {
        (void)state, (void)a, (void)b;
    }

    // The state's image reference; a shared empty one for a state without a record.
    const graphics::RefPtr<graphics::GImage>& AppearanceGetStateRecord(int32_t state) const;
    graphics::GImage* AppearanceGetStateImage(int32_t state) const {
        return AppearanceGetStateRecord(state).get();
    }
    // The tile row, -1 for a state without a record.
    int32_t AppearanceGetStateWord(int32_t state) const;
    const AppearanceRecord* AppearanceFindRecord(int32_t state) const;

    // The whole image at (0, 0); an empty target first becomes a private copy of the state's image.
    bool AppearanceDrawState(graphics::RefPtr<graphics::GImage>& target, int32_t state);
    // Into an image: each answers false without a record or an image. A tile column or row above
    // the last is taken as the last; a negative one draws no pixels. Untiled images draw whole.
    bool AppearanceDrawStateAt(graphics::GImage* target, graphics::FloatPoint at, int32_t state);
    bool AppearanceDrawStateTile(graphics::GImage* target, graphics::FloatPoint at, int32_t state,
                                 int32_t column, int32_t row);
    // The tile at column floor(columns x fx + 0.5), row floor(rows x fy + 0.5), clamped.
    bool AppearanceDrawStateTileAt(graphics::GImage* target, graphics::FloatPoint at, int32_t state, float fx,
                                   float fy);
    // Into a drawing port at a port point, with the tile clamped as above.
    bool AppearanceDrawStateToPort(graphics::DrawPort* port, graphics::FloatPoint at, int32_t state,
                                   int32_t column, int32_t row);
    // Into an image port through its renderer: tiles are looked up without clamping, so a tile
    // past the grid (or negative) draws nothing and answers false.
    bool AppearanceBlitState(ImagePort* port, graphics::FloatPoint at, int32_t state);
    bool AppearanceBlitStateTile(ImagePort* port, graphics::FloatPoint at, int32_t state, int32_t column,
                                 int32_t row);
    bool AppearanceBlitStateTileAt(ImagePort* port, graphics::FloatPoint at, int32_t state, float fx,
                                   float fy);

    // Whether a point relative to the drawn image (or its tile) lies on a pixel of alpha (or grey
    // value) 192 or more. The tile is chosen as for drawing into an image.
    bool AppearanceHitTestTile(graphics::FloatPoint point, int32_t state, int32_t column, int32_t row) const;
    bool AppearanceHitTestTileAt(graphics::FloatPoint point, int32_t state, float fx, float fy) const;

    // Every record whose name is a cached image gets a Mitchell-filtered copy of that unscaled
    // image at the factor, named "<name>_Scaled_by_<factor, two decimals>"; the record keeps the
    // unscaled name and image, so scaling again always starts from the original.
    void AppearanceScaleImages(float factor);

    // When out is empty: out := a private copy of the state's image with the state's transfer.
    bool AppearancePrepareStateCopy(graphics::RefPtr<graphics::GImage>& out, int32_t state) const;

    std::map<int32_t, AppearanceRecord> records;
};

// The tile nearest to a normalized position along a grid of `count` tiles.
int32_t AppearanceTileFromFraction(int32_t count, float fraction);
// Whether the image's pixel at (x, y) is opaque enough to hit; false outside and for other formats.
bool ImagePixelOpaque(const graphics::GImage& image, int32_t x, int32_t y);

} // namespace mizar::widgets
