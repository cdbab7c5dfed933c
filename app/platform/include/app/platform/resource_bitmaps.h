#pragma once
// Bitmaps from the program's resources, the built-in 1-bit icons and image records. A bitmap
// resource comes in two versions: number N for displays of up to 8 bits a pixel and N + 4000
// for deeper ones; each stands in for the other when missing. Resources hold bitmap files
// (1, 4, 8, 24 or 32 bits a pixel, uncompressed). GUI thread.
#include "app/platform/gdi.h"
#include "resources/resources.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace mizar::app {

constexpr uint32_t kTypeBitmap = platform::fourcc("BITM");
constexpr int32_t kDeepBitmapOffset = 4000;

struct ResourceBitmapRecord {
    int32_t number = 0;        // as asked
    int32_t loaded_number = 0; // the version loaded (N or N + 4000), 0 when none
    GdiImage image;
    int32_t width = 0, height = 0;
    bool allocated = false;
};

struct ResourceBitmapState {
    std::deque<ResourceBitmapRecord> records; // references stay valid as it grows
    // Finds a resource; tests install their own (default: the program's resources).
    const resources::ResourceEntry* (*find)(uint32_t type, uint32_t number) = nullptr;
    // The display's bits per pixel (default: the device's, else 24).
    int32_t (*display_depth)() = nullptr;
    bool images_off = false;      // a plain box stands in on displays below 8 bits
    bool inverse_display = false; // icons drawn inverted
};
ResourceBitmapState& ResourceBitmaps();

// Decodes a bitmap file; false for anything short, compressed or inconsistent.
bool DecodeBitmapFile(const uint8_t* data, size_t size, GdiImage& out);

int32_t DisplayDepth();
ResourceBitmapRecord* ResourceBitmap(int32_t number);
bool ResourceBitmapLoad(ResourceBitmapRecord& record);
void ResourceBitmapFree(ResourceBitmapRecord& record);
void ResourceBitmapsFreeAll();
// Draws the record's bitmap at (x, y); a negative width or height takes its natural size. A
// mask, when given, is ANDed first and the image painted over it. False when nothing was drawn.
bool DrawResourceImage(ResourceBitmapRecord* record, ResourceBitmapRecord* mask, int32_t x, int32_t y,
                       int32_t width, int32_t height, uint32_t rop = kRopCopy,
                       const GdiRect* source = nullptr);

// A built-in 1-bit icon (the bitmap record layout of the drawing tables) by state: above 0
// painted, below 0 painted (inverse display: copied), 0 copied (inverse display: inverted copy).
bool DrawIconRecord(int32_t x, int32_t y, const uint8_t* record, size_t size, int state);

// A built-in image record.
struct ImageRecord {
    uint16_t flags = 0;
    int16_t width = 0, height = 0; // natural size of one frame
    int16_t split_x = 0, split_y = 0;
    int32_t bitmap = 0, mask = 0; // resource numbers (0: no mask)
};
namespace imageflags {
constexpr uint16_t kSplitFromLeft = 1, kSplitFromTop = 2, kShrinkX = 8, kShrinkY = 16, kFramesAcross = 32,
                   kFramesDown = 64;
}
// Draws the record's frame `state` into the box (a negative box side takes the natural size),
// cut to `clip` (values below 0: no limit). A box narrower than the image with kShrinkX shows
// the image's start and end cut at the split column, leaving out its middle; kShrinkY likewise.
bool DrawImageRecord(const GdiRect& box, const GdiRect* clip, const ImageRecord& record, int state);

} // namespace mizar::app
