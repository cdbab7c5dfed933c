#pragma once
// Background textures, pattern fills, 3-D frames and button faces of the drawing port. The images
// are the program's own, made on first use; every fill stays inside the port's clip. GUI thread.
#include "app/platform/gdi_device.h"

#include <cstdint>

namespace mizar::view {

// Given as a size or an origin: the image's own size, the default origin.
constexpr int32_t kImageDefault = -4711;

// Bitmap numbers of the panel textures and patterns.
enum PortImageNumber : int32_t {
    kImageStandardPanel = 999,
    kImageTexturedPanel = 966,
    kImageStyle3 = 968,
    kImageStyle2 = 911,
    kImageStyle1 = 912,
    kImageStyleOther = 913,
    kImageFill1 = 988,
    kImageFill2 = 998,
    kImageFill3 = 999,
    kImageAltFill = 910,
};
constexpr int kIndexedPatterns = 7;
constexpr int32_t kIndexedPatternNumbers[kIndexedPatterns] = {3000, 3001, 3005, 3006, 3010, 3011, 1130};

// The image of a bitmap number (null for an unknown number).
const app::GdiImage* PortImage(int32_t number);

// A drawing record of an image fill: the bitmap number and the size to draw it at.
struct PortImageRecord {
    int32_t number = 0;
    int32_t width = kImageDefault, height = kImageDefault;
};

// Background fills answer 1 when the box is empty and nothing was drawn, else 0. An origin of
// kImageDefault anchors the texture at the window's top-left corner, so neighbouring fills join.
int PortFillBackground(int32_t x, int32_t y, int32_t w, int32_t h, int32_t origin_x = kImageDefault,
                       int32_t origin_y = kImageDefault);
int PortFillBackgroundStyle(int style, int32_t x, int32_t y, int32_t w, int32_t h,
                            int32_t origin_x = kImageDefault, int32_t origin_y = kImageDefault);
int PortFillPattern1(int32_t x, int32_t y, int32_t w, int32_t h, int32_t origin_x = kImageDefault,
                     int32_t origin_y = kImageDefault);
int PortFillPattern2(int32_t x, int32_t y, int32_t w, int32_t h, int32_t origin_x = kImageDefault,
                     int32_t origin_y = kImageDefault);
int PortFillPattern3(int32_t x, int32_t y, int32_t w, int32_t h, int32_t origin_x = kImageDefault,
                     int32_t origin_y = kImageDefault);
int PortFillAltBackground(int32_t x, int32_t y, int32_t w, int32_t h, int32_t origin_x = kImageDefault,
                          int32_t origin_y = kImageDefault);
// Indexed patterns 0-6 tiled over a box from its corner, or drawn once at their own size.
int PortFillIndexedPattern(int index, int32_t x, int32_t y, int32_t w, int32_t h);
void PortFillIndexedPatternBox(int index, int32_t x, int32_t y);
// The size of an indexed pattern's image; false for an index outside 0-6.
bool PortIndexedPatternSize(int index, int32_t* width, int32_t* height);
// The record's image ORed over the background in a colour of the palettes (code >= 0 the first
// palette, negative the second at -code); the text colour goes back to the default afterwards.
void PortFillBackgroundPattern(const PortImageRecord& record, int32_t x, int32_t y, int32_t colour_code);
void PortFillPatternBox(const PortImageRecord& record, int32_t x, int32_t y);
int PortFillPatternRect(const PortImageRecord& record, int32_t x, int32_t y, int32_t w, int32_t h);
// The stretchable strip of button and bar backgrounds: the image's ends at the box's ends, its
// middle repeated between them; across, the image is tiled.
void PortDrawStretchStrip(const app::GdiImage& image, int32_t x, int32_t y, int32_t w, int32_t h);

// 3-D frames. The raised frame draws the skin's light edge above and left of the box and its dark
// edge below and right of it, one pixel outside, and erases the inside.
void PortDrawRaisedFrame(int32_t x, int32_t y, int32_t w, int32_t h);
// The same edges just inside the box, and sunken (dark above and left).
void PortDrawRaisedEdges(int32_t x, int32_t y, int32_t w, int32_t h);
void PortDrawSunkenEdges(int32_t x, int32_t y, int32_t w, int32_t h);
// The 3-D frames of styled boxes, by style bits 12-15: 0x1000 field frame (white bottom and right
// edges), 0x3000 double field frame, 0x5000 sunken frame, 0x7000 double sunken frame (on a grey
// ground unless the style gives a fill), 0x9000 raised highlight frame; others draw nothing.
// Field frames lie outside the box, the others inside it.
void PortDrawFrameByStyle(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t style);
// Lets the drawing layer's styled boxes draw their 3-D frames through PortDrawFrameByStyle.
void InstallFrameByStyle();

// A button face: the look's button image (or face colour) inside raised edges.
void PortDrawButtonFace(int32_t x, int32_t y, int32_t w, int32_t h);

// The pattern-drawing switch: 2 while an image pattern is drawn, else 0.
int PortPatternDrawing();

} // namespace mizar::view
