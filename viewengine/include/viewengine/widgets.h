#pragma once
// The widgets that value objects and menu specifications are drawn with: sliders, faders, knobs,
// bars and scales, check boxes and buttons, name cells and popup marks, in-window menus, and the
// group painters of scrolling areas and object areas. Everything draws through the port and the
// drawing layer at window coordinates and respects the port's clip. GUI thread.
#include "viewengine/draw/port_fills.h"
#include "viewengine/spec.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace mizar::view {

// Our own system metrics: the arrow sizes and thicknesses of scroll bars.
constexpr int32_t kSmCxHScroll = 16; // width of a horizontal bar's arrow
constexpr int32_t kSmCyVScroll = 16; // height of a vertical bar's arrow
constexpr int32_t kVScrollWidth = 16, kHScrollHeight = 16;

struct WidgetState {
    bool look_3d = true;          // raised frames where a cell asks for one
    bool skinned_sliders = false; // sliders drawn in the skin's form
    bool popup_marks = true;      // popup marks of popup list fields
    // The background of the track beside a fader's cap or a knob; the environment installs its
    // widget colour here. Null: a box of style 8.
    void (*widget_frame)(int32_t x, int32_t y, int32_t w, int32_t h) = nullptr;
};
WidgetState& Widgets();
void ResetWidgets();

// The line height of text size 2, which several widgets measure by.
int32_t BaseLineHeight();

// Frames and faces.
void PortDrawInsetButton(int32_t x, int32_t y, int32_t w, int32_t h);
// States: 1 normal, 2 and 3 pressed, 4 disabled; 0 a flat face.
void PortDrawButtonFrame(int32_t x, int32_t y, int32_t w, int32_t h, int state);
void EnvDrawWidgetFrame(int32_t x, int32_t y, int32_t w, int32_t h);

// Sliders: `position` is the knob's offset from the start of the cell, `knob` its length.
void PortDrawHSlider(int32_t x, int32_t y, int32_t w, int32_t h, int32_t position, int32_t knob);
void PortDrawVSlider(int32_t x, int32_t y, int32_t w, int32_t h, int32_t position, int32_t knob);
void PortDrawSkinSlider(int32_t x, int32_t y, int32_t w, int32_t h, int32_t position, int32_t knob);
void PortDrawSkinSliderV(int32_t x, int32_t y, int32_t w, int32_t h, int32_t position, int32_t knob);
// A vertical fader whose cap moves down from the top by `position`; its horizontal sister.
void PortDrawFaderTrack(int32_t x, int32_t y, int32_t w, int32_t h, int32_t position);
void PortDrawKnob(int32_t x, int32_t y, int32_t w, int32_t h, int32_t position);
// Cap sizes of the two.
int32_t FaderCapSize(int32_t usable_length);
int32_t KnobCapSize(int32_t w, int32_t h);
// A framed scale, filled in `style` up to `position` and erased after it.
void PortDrawValueMarks(int32_t x, int32_t y, int32_t length, int32_t position, int32_t height,
                        uint16_t style);
// Bars of height h: the part above `level` (counted from the bottom) in `style_above`, the part up
// to it in `style_level`. The graded form frames itself first.
void PortDrawGradientBar(int32_t x, int32_t y, int32_t w, int32_t h, int32_t level, uint16_t style_above,
                         uint16_t style_level);
void PortDrawBarSegment(int32_t x, int32_t y, int32_t w, int32_t h, int32_t level, uint16_t style_above,
                        uint16_t style_level);

// Check boxes; both answer the width they took.
int32_t PortDrawSystemCheckBox(int32_t x, int32_t y, int32_t w, int32_t h, bool checked);
int32_t PortDrawCheckBox(int32_t x, int32_t y, int32_t w, int32_t h, bool checked);
// A control with a text label (or a placeholder for an icon label) in a button state.
void SpecDrawControl(const char* label, int32_t x, int32_t y, int32_t w, int32_t h, int style);

// Name lists: fixed-width cells when the first character is not zero, else zero-terminated items
// after that zero. `width` in: characters (negative: at least), out: the item's width. The
// answer points into the list and is `width` characters long; null when the index lies beyond a
// fixed-width list.
const char* NameListCell(int32_t index, int32_t& width, const char* list);
// Draws item `index` of a list in `width` character cells; answers the drawn width in pixels.
int32_t PortDrawNameCell(int32_t index, int32_t width, const char* list, int32_t x, int32_t y);
// The small popup triangle near the right edge of the port's cell at (x, y).
void PortDrawPopupMark(int32_t x, int32_t y);
// The choices of a popup field as a framed row of value cells; the one of `index` inverted.
void DrawColumnRow(int32_t x, int32_t y, int32_t w, int32_t h, const char* list, int32_t name_width,
                   int32_t index, int32_t minimum, int32_t maximum);

// Menu items: the shown part of a title (up to '|' or a tab, leading blanks and mnemonic
// markers removed), and the painters of kinds 9 and 10 in the port's cell.
std::string MenuItemDisplayText(const char* title);
bool MenuItemIsSeparator(const char* title);
void PortDrawMenuTitle(SpecEntry* item, int32_t x, int32_t y);
void PortDrawMenuItem(SpecEntry* item, int32_t x, int32_t y);
// Asks an item's handler for its enabled and checked state and notes it in the parameter word.
void SpecMenuItemMarks(SpecEntry* item);
// The group walks of kinds 147 and 148: items laid out side by side or one below the other.
void SpecDrawMenuBar(SpecEntry* group, SpecEntry* items, int32_t x, int32_t y, uint8_t* data);
void SpecDrawMenuList(SpecEntry* group, SpecEntry* items, int32_t x, int32_t y, uint8_t* data);

// Value objects: paints a value object (kinds 16, 18, 24-27, 0x51, 0x57) with the value given;
// false for a kind that is not one of them.
bool SpecPaintValue(SpecEntry* entry, int32_t x, int32_t y, uint8_t* data, int32_t value);
// The fill of a bar: (value - minimum) x travel / (maximum - minimum), at least 0; 0 when the
// value is the minimum or the range is empty.
int32_t SpecBarFill(int32_t value, int32_t minimum, int32_t maximum, int32_t travel);
// Where a slider's knob stands from the start of its track: the arrow size plus the usable
// length (track less both arrows and the knob) x position / range; at the start for range 0.
int32_t SpecSliderKnobAt(bool vertical, int32_t track, int32_t knob, uint32_t position, uint32_t range);

// Scrolling areas (kind 132): the content walked shifted by the scroll positions inside the
// area's content rectangle, and its scroll bars.
void SpecScrollAreaGroup(SpecEntry* area, int32_t x, int32_t y, uint8_t* data);
// The scroll ranges and thumbs of an area from its visible size and its content's extent.
void SpecAreaHorzMetrics(SpecEntry* area);
void SpecAreaVertMetrics(SpecEntry* area);

// Object areas (kind 154): the area's objects walked in passes, selected ones last, through
// the walk of object_areas.h.
void SpecObjectAreaGroup(SpecEntry* area, int32_t x, int32_t y, uint8_t* data);

} // namespace mizar::view
