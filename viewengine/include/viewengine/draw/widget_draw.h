#pragma once
// The leaf widgets of panels beside the value controls: boxes sliced from skin images, 3-D frames,
// the selection box, texts fitted into fields, embossed and shadowed texts, numbered icons and
// icon buttons, the digit display, the zoom animation and the rectangle helpers. Everything draws
// through the port and the drawing layer at window coordinates inside the port's clip. GUI thread.
#include "app/platform/gdi_device.h"
#include "viewengine/spec.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace mizar::view {

// --- Skinned boxes ---------------------------------------------------------------------------

// Parts of a skinned box.
enum SkinPart : uint16_t {
    kSkinTopLeft = 0x01,
    kSkinBottomLeft = 0x02,
    kSkinLeft = 0x04,
    kSkinTopRight = 0x08,
    kSkinBottomRight = 0x10,
    kSkinRight = 0x20,
    kSkinTop = 0x40,
    kSkinBottom = 0x80,
    kSkinCentre = 0x100,
    kSkinOutset = 0x200,
    kSkinAll = 0x1FF,
};

// A skin image with its slicing: corners copied, edges and centre tiled from the image's middle.
// An image width of 0 is measured on first use.
struct SkinBoxRecord {
    const app::GdiImage* (*image)() = nullptr;
    int16_t corner_width = 0, corner_height = 0;
    int16_t tile_width = 0, tile_height = 0;
    int16_t image_width = 0, image_height = 0;
};
enum SkinSet { kSkinPlainA = 0, kSkinPlainB = 1, kSkinNormal = 2, kSkinSelected = 3 };
SkinBoxRecord& SkinBox(int set);
void ResetSkinBoxes();

void PortDrawSkinnedBox(int32_t x, int32_t y, int32_t w, int32_t h, SkinBoxRecord& skin, uint16_t parts);
void PortDrawSkinnedBoxA(int32_t x, int32_t y, int32_t w, int32_t h);
void PortDrawSkinnedBoxB(int32_t x, int32_t y, int32_t w, int32_t h);
void PortDrawSkinnedBoxSel(int32_t x, int32_t y, int32_t w, int32_t h, bool selected);

// --- Frames and fills --------------------------------------------------------------------------

void PortDrawSunkenFrame(int32_t x, int32_t y, int32_t w, int32_t h);
void PortDrawFieldFrame(int32_t x, int32_t y, int32_t w, int32_t h);
void PortDrawHighlightFrame(int32_t x, int32_t y, int32_t w, int32_t h);
void PortDrawDoubleFieldFrame(int32_t x, int32_t y, int32_t w, int32_t h);
// A framed box with a one-pixel shadow below and right of it.
void PortDrawShadowBox(int32_t x, int32_t y, int32_t w, int32_t h);
// Grooves: a dark line with a light one beside it.
void PortDrawDoubleVLine(int32_t x, int32_t y, int32_t length);
void PortDrawDoubleHLine(int32_t x, int32_t y, int32_t length);
// Only in drawing walks whose redraw parts have bit 0.
void PortDrawFrameStyled(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t style);
void PortFillAllPattern();
// Only in drawing walks.
void PortFillAllBackground();
// The box in the selection colours with a hatch pattern.
void PortDrawSelectionBox(int32_t x, int32_t y, int32_t w, int32_t h);

// --- Texts -------------------------------------------------------------------------------------

// Field-text flags.
constexpr uint32_t kFieldVCentre = 0x01, kFieldCentre = 0x02, kFieldRight = 0x04, kFieldRepeat = 0x08;
struct FieldTextState {
    int32_t font_size = 2;  // the field font's size code
    int32_t for_height = 0; // the height it was chosen for
    uint32_t flags = 0;
    // The digit display's metrics of its last draw.
    int32_t digit_x = 0, digit_y = 0, digit_pitch = 0, digit_rows = 0, digit_cell = 0;
};
FieldTextState& FieldText();

// The item's text, a text id resolved in place.
const char* TextOfItem(SpecOperand& item);
// 2 equal, 1 one a proper prefix of the other, 0 otherwise; letter case counts.
int StrComparePrefix(const char* a, const char* b);
// At most n characters of the text; the label form in the given style word.
void PortDrawLabelText(int32_t n, uint16_t style, int32_t x, int32_t y, const char* text);
void PortDrawTextPrefix(int32_t n, int32_t x, int32_t y, const char* text);
// The same cut at n character widths.
void PortDrawTextPrefixFit(int32_t n, int32_t x, int32_t y, const char* text);
// Font flags: bits 0-1 = 1 size 1, 2 or 3 size 0; bit 2 grey; bit 3 centred.
void PortDrawTextInBox(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t box_style, uint32_t font_flags,
                       const char* text);
using TextRoutine = void (*)(int32_t x, int32_t y, std::string_view text);
// The routine draws the text with the clip's right edge at x + w for the call.
void PortDrawTextFitWith(int32_t x, int32_t y, int32_t w, const char* text, TextRoutine routine);
constexpr uint32_t kAlignErase = 0x01, kAlignCentre = 0x08, kAlignRight = 0x20;
// Answers the offset from x at which the text was drawn.
int32_t PortDrawTextAligned(int32_t x, int32_t y, int32_t w, const char* text, uint32_t flags);
void PortDrawTextCentred(int32_t x, int32_t y, int32_t w, const char* text);
void PortDrawText(int32_t x, int32_t y, int32_t w, const char* text);
void PortDrawTextInTextColor(int32_t x, int32_t y, const char* text);
// Mode -2 centres the text vertically in the port's cell; a negative width draws it whole.
// Answers the text's width.
constexpr int32_t kFitVCentre = -2;
int32_t PortDrawTextFit(int32_t x, int32_t y, const char* text, int32_t width, int32_t mode);
void PortDrawEmbossedText(int32_t x, int32_t y, const char* text);
void PortDrawShadowedTextIn(int32_t x, int32_t y, const char* text, const app::ColorRecord& shadow);
// A value in a format with a sign in front of positive values, fitted into the width.
void PortDrawSignedFieldText(int32_t x, int32_t y, int32_t value, uint16_t format, int32_t width);
void PortDrawFieldText(int32_t mode, int32_t x, int32_t y, int32_t width, const char* text);
void PortDrawFieldTextFont(int32_t mode, int32_t x, int32_t y, int32_t width, const char* text);

// Fonts: each answers what its name says and leaves the chosen size in force.
int32_t PortSetFontAndLineHeight(int32_t size);  // -> line height
int32_t PortSizeForHeight(int32_t height);        // the size a height selects
int32_t PortFontForHeight(int32_t height);        // -> character width
void PortSetFieldTextHeight(int32_t height, uint32_t flags);
void PortSetFieldTextHeightAlt(int32_t height, uint32_t flags);
void PortSetFieldTextHeightSmall(int32_t height, uint32_t flags);
void PortSetFieldTextFont(int32_t size);
void PortSetFieldFont();
int32_t PortSelectFontSize(int32_t code); // -> line height
struct FontMetrics {
    int32_t line_height = 0, char_width = 0, ascent = 0;
};
FontMetrics PortFontMetricsForSize(int32_t code);
// A dotted line along the bottom of the port's cell.
void PortDrawDottedGuide();

// --- Digit display -----------------------------------------------------------------------------

// The cell height of a size class: 0-2 by the field font (8, 10, 16), 4-7 and 20-32 the digit sets,
// 100-102 the field fonts (0: not a digit class).
int32_t DigitCellHeight(int32_t size_class);
int32_t DigitCellWidth(int32_t size_class);
// The value's text in the format, in drawn digits; the text runs in rows of 12 cells side by side.
void PortDrawDigitDisplay(int32_t x, int32_t y, int32_t rows, int32_t size_class, int32_t value, uint16_t format);

// --- Icons and buttons -------------------------------------------------------------------------

constexpr int32_t kIconWidth = 25, kIconHeight = 16, kIconBytes = 64;
constexpr int32_t kIconBanks = 19, kLastIcon = 324;
// Where a number's icon lies: false for the unused numbers between banks and numbers out of range.
bool NumberedIconPlace(int32_t number, int* bank, int* index);
// The 64 bytes of a numbered icon (rows of 32 bits, bit 7 first), null when it has none.
const uint8_t* NumberedIconBits(int32_t number);
void PortDrawNumberedIcon(int32_t x, int32_t y, int32_t number, bool transparent);
// Icon labels: a marker byte and a letter from "A"; the numbered icon they show, 0 for a text.
bool IsIconLabel(const char* label);
int32_t IconOfLabel(const char* label);
// A button face in a state (1 normal, 2 and 3 pressed, 4 disabled) with an icon centred on it.
void PortDrawIconButton(int32_t x, int32_t y, int32_t w, int32_t h, int32_t icon, int state);
// The icon of a label in the cell, over the skin's button in the textured look.
void PortDrawSkinIcon(const char* label, int32_t x, int32_t y, int32_t w, int32_t h, int state);
void PortDrawPopupButton(int32_t x, int32_t y, int32_t w, int32_t h);

// --- Rectangles of four 16-bit values -------------------------------------------------------------

struct Rect16 {
    int16_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Rect16&) const = default;
};
void RectOffset16(Rect16& r, int16_t dx, int16_t dy);
bool RectContainsPoint16(const Rect16& r, int32_t x, int32_t y);
bool RectNearPoint16(const Rect16& r, int32_t margin, int32_t x, int32_t y);
bool RectContainsRect16(const Rect16& outer, const Rect16& inner);
void RectNormalize16(Rect16& r);
// Keeps width and height within [minimum, maximum], moving the right and bottom edges.
void RectClampSize(Rect16& r, int16_t min_w, int16_t min_h, int16_t max_w, int16_t max_h);
// Moves the rectangle by its own size times (kx, ky).
void RectOffsetBySize(Rect16& r, int kx, int ky);
// Every edge of `r` moves by its distance to `target` divided by `divisor` (at least one pixel).
void RectDivideSteps(Rect16& r, const Rect16& target, int divisor);
// No edge passes the target's from where it started (`from`).
void RectClampToBounds(Rect16& r, const Rect16& from, const Rect16& target);

// --- Zoom animation ----------------------------------------------------------------------------

// Waits a number of display ticks between frames; tests install their own.
struct ZoomHooks {
    void (*wait_ticks)(int32_t ticks) = nullptr;
    // Told of each frame as it is shown (tests).
    void (*frame)(const Rect16& r) = nullptr;
};
ZoomHooks& Zoom();
// Dotted inverted frames from `from` towards `to`; answers the number of frames shown.
int AnimateZoomRect(const Rect16& from, const Rect16& to, int32_t ticks);

// --- Click timing ---------------------------------------------------------------------------------

// The time of the last click (the tick count, ms) is the mouse tracking's; `now` defaults to the clock.
void MouseNoteClickTime();
bool MouseClickOlderThan200ms();
bool MouseClickOlderThan200ms(uint32_t now);
bool MouseClickYoungerThan(int32_t ms);
bool MouseClickYoungerThan(int32_t ms, uint32_t now);
// The focus blink: when it last changed and when it changes next.
struct BlinkTiming {
    uint32_t last = 0, next = 0;
};
BlinkTiming& Blink();
void SetBlinkPhase(int32_t offset);

} // namespace mizar::view
