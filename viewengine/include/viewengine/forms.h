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

// The x of each column, each (character width x column width + 8) further; at most 50 columns.
constexpr int kFormMaxColumns = 50;
int BuildColumnPositions(int32_t* positions, int32_t start_x, int32_t column_chars, int first, int last);

// The bar lengths of a meter column: level x 70 / scale and peak x 127 / scale; scale 0 is full.
void FormMeterLengths(int32_t scale, int32_t level, int32_t peak, int32_t* level_length, int32_t* peak_length);
// An update pass that does not draw counts the indicator down; low nibble 1 goes to 0.
uint8_t FormStepIndicator(uint8_t indicator, int mode);

} // namespace mizar::view
