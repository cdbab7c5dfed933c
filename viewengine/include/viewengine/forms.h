#pragma once
// Form layout: panels laid out by code at walk time. A form opens in a rectangle and lines are
// added to it, a label at the left and an object in the field column at the right; each object
// goes to the walk's current leaf callback, so the same code draws, hit-tests and edits.
// GUI thread only; one form at a time.
#include "viewengine/spec.h"

#include <cstdint>

namespace mizar::view {

struct FormState {
    int32_t left = 0, column_x = 0;
    int32_t line_y = 0, previous_y = 0;
    int32_t inner_width = 0, right = 0, inner_height = 0, bottom_limit = 0;
    int32_t line_height = 14, line_advance = 18;
    int32_t minimum_field_width = 0;
    int32_t label_width = 0;
    int32_t inline_x = 0, inline_y = 0;
    int32_t end_y = 0; // where the last form ended, for a form that continues below it
    // The current font's metrics: the character width and the font height.
    int32_t char_width = 7, font_height = 12;
    int32_t font_ascent = 10;
    int32_t object_height = 0; // 0: the line height
    int32_t top = 0;           // the rectangle's top
    bool indicator_timer = false; // update passes count the activity indicators down
};
FormState& Form();
void ResetForm();

constexpr int32_t kFormContinue = -9999;

// Widths of 0 or more are pixels, -n is n characters.
int32_t FormWidth(int32_t width);
void FormBegin(int32_t x, int32_t y, int32_t width, int32_t height, int32_t h_margin, int32_t v_margin,
               int32_t minimum_field_width, int32_t font_size, bool background);
void FormBeginPlain(int32_t x, int32_t y, int32_t width, int32_t height, int32_t minimum_field_width);
void FormSetColumn(int32_t x);
void FormSameLine();
void FormNextLine(int32_t height);
void FormSetLabelWidth(int32_t width);
void FormSetInnerWidth(int32_t width);
void FormSetLineHeight(int32_t height);

// A label at the left and the object at the right edge, then the next line. Flags: 1 on the
// previous line.
void FormAddLabeledField(const char* label, int32_t field_width, SpecEntry* object, uint8_t* data);
void FormAddLabeledFieldFlags(const char* label, int32_t field_width, SpecEntry* object, uint8_t* data,
                              int flags);
// The bit number of a one-bit mask, 7 for anything else.
int BitIndexOfMask(uint32_t mask);
// An object of `width` at the inline cursor; flag 1 continues the row.
void FormAddObjectInline(int32_t width, SpecEntry* object, uint8_t* data, int flags);
void FormAddWideObject(SpecEntry* object, uint8_t* data, int32_t height);

// Hands an object to the walk's leaf callback in a cell of its own; labels go as text entries.
void FormHandObject(SpecEntry* object, int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* data);
void FormHandLabel(const char* label, int32_t x, int32_t y);
// Whether the walk paints (else it hit-tests, builds controls or only measures).
bool FormDraws();

// A form over the current object's cell: margins 10, fields of at least 6 characters, font 2.
void FormBeginInObject();
void FormSetFont(int32_t size);
void FormUseLineHeight();
// The label of a one-bit mask out of a table of eight.
void FormAddLabeledFieldByBit(const char* const* labels, uint32_t mask, int32_t field_width, SpecEntry* object,
                              uint8_t* data);
// A further field left of the previous line's field.
void FormAddFieldSameLine(int32_t field_width, SpecEntry* object, uint8_t* data);
// A label and a value shown as text in a format.
void FormAddLabeledValueText(const char* label, int32_t field_width, int32_t value, uint16_t format);
void FormAddFramedObject(int32_t width, SpecEntry* object, uint8_t* data);
// At (x, y) from the form's left edge and the current line.
void FormPlaceObject(int32_t x, int32_t y, int32_t width, int32_t height, SpecEntry* object, uint8_t* data);
void FormAddObjectLine(int32_t width, SpecEntry* object, uint8_t* data);
void FormAddObjectBelow(int32_t lines, SpecEntry* object, uint8_t* data);
// At the right edge of the bottom line; the next one goes left of it.
void FormAddBottomObject(int32_t width, SpecEntry* object, uint8_t* data);
// A sunken frame across the form `height` pixels high with a popup mark; the lines go inside.
void FormAddGroupBox(int32_t height);
void FormDrawFieldFrame(int32_t x, int32_t y, int32_t width, int32_t height);

// Texts; flag 1 puts the text on the previous line.
void FormAddText(const char* text, int flags);
void FormAddTextLine(const char* text);
void FormAddTextLineSameLine(const char* text);
void FormAddTextAbove(const char* text);

// The indicator's box: its style by the byte (15 off, 513 alternate, 2817 second colour, else 1) and
// a line that climbs as the count runs down. Update passes step the byte instead.
uint16_t FormActivityStyle(uint8_t indicator);
void FormDrawActivityBox(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* indicator, int mode);
void FormAddLabeledActivityBox(const char* label, int32_t x_offset, uint8_t* indicator, int mode, int flags);
// A column 40 x 161: bars at x + 7 (a second one when longer than the first), the caption below.
constexpr int32_t kMeterColumnWidth = 40, kMeterColumnHeight = 161;
void FormAddMeterColumn(const char* caption, int32_t scale, int32_t level, int32_t peak, uint16_t style,
                        int flags, int32_t second_level);
// The value of the column under x in a popup field's row of value cells, set as the tracked value;
// false when x is outside the row.
bool HitTestColumnRow(SpecEntry* object, int32_t x);
// A framed list object drawn with a temporary item-drawing routine.
using FormItemDrawer = void (*)(SpecEntry* list, int32_t x, int32_t y, uint8_t* data);
void FormAddPopupList(int32_t width, int32_t lines, SpecEntry* list, uint8_t* data, FormItemDrawer drawer);
FormItemDrawer FormCurrentItemDrawer();

// Saves the walk callbacks and the drawing switch and makes the standard drawing ones current.
struct DrawPassSave {
    SpecCallback group = nullptr, leaf = nullptr;
    uint8_t drawing = 0;
    uint16_t draw_state = 0;
};
DrawPassSave SpecBeginDrawPass();
void SpecEndDrawPass(const DrawPassSave& saved);

// The x of each column, each (character width x column width + 8) further; at most 50 columns.
constexpr int kFormMaxColumns = 50;
int BuildColumnPositions(int32_t* positions, int32_t start_x, int32_t column_chars, int first, int last);

// The bar lengths of a meter column: level x 70 / scale and peak x 127 / scale; scale 0 is full.
void FormMeterLengths(int32_t scale, int32_t level, int32_t peak, int32_t* level_length, int32_t* peak_length);
// An update pass that does not draw counts the indicator down; low nibble 1 goes to 0.
uint8_t FormStepIndicator(uint8_t indicator, int mode);

} // namespace mizar::view
