/*
 * Lays out a form from top to bottom with a cursor held in one shared FormState. FormBegin sets
 * the edges, line metrics and cursor, and the add functions then place objects at the cursor and
 * move it on, so it has to run first. The same calls serve a drawing pass and a pass that only
 * hands objects over, with FormDraws telling them apart. A few helpers at the end compute column
 * positions, meter lengths and indicator steps.
 */
#include "viewengine/forms.h"

#include "forms_internal.h"

#include <algorithm>
#include <cstring>

namespace mizar::view {

FormState& Form() {
    static FormState s;
    return s;
}

void ResetForm() {
    Form() = FormState{};
}

// Negative widths count characters: -5 with a char_width of 8 gives 40 pixels.
int32_t FormWidth(int32_t width) {
    return width >= 0 ? width : -width * Form().char_width;
}

namespace {

void set_line_metrics(FormState& f) {
    // Small fonts get two more pixels of line and a smaller gap.
    if (f.font_height < 14) {
        f.line_height = f.font_height + 2;
        f.line_advance = f.line_height + 2;
    } else {
        f.line_height = f.font_height;
        f.line_advance = f.line_height + 4;
    }
}

void hand_to_leaf(SpecEntry* object, int32_t x, int32_t y, uint8_t* data) {
    FormHandObject(object, x, y, -1, -1, data);
}

} // namespace

void FormBegin(int32_t x, int32_t y, int32_t width, int32_t height, int32_t h_margin, int32_t v_margin,
               int32_t minimum_field_width, int32_t font_size, bool background) {
    FormState& f = Form();
    // These values outlive the reset below: the font metrics and timer flag are put back, and
    // end_y lets kFormContinue start where the last form stopped.
    const int32_t char_width = f.char_width, font_height = f.font_height, end_y = f.end_y;
    const int32_t ascent = f.font_ascent;
    const bool timer = f.indicator_timer;
    f = FormState{};
    f.char_width = char_width, f.font_height = font_height, f.font_ascent = ascent;
    f.indicator_timer = timer;
    FormTakeFont(font_size);
    f.top = y == kFormContinue ? end_y : y;
    if (y == kFormContinue) y = end_y;
    set_line_metrics(f);
    f.left = x + h_margin;
    f.column_x = f.left;
    f.line_y = f.previous_y = y + v_margin;
    f.inner_width = width - 2 * h_margin;
    f.right = f.left + f.inner_width;
    f.inner_height = height - 2 * v_margin;
    // With y 100, inner height 190 and line height 16 the limit is 272, the lowest start that
    // leaves room for a line and two pixels.
    f.bottom_limit = f.inner_height - f.line_height + y - 2;
    f.minimum_field_width = FormWidth(minimum_field_width);
    f.inline_x = f.left, f.inline_y = f.line_y;
    f.end_y = f.line_y;
    if (background && FormDraws()) FormFillBackground(x, y, width, height);
}

void FormBeginPlain(int32_t x, int32_t y, int32_t width, int32_t height, int32_t minimum_field_width) {
    FormBegin(x, y, width, height, 0, 0, minimum_field_width, -1, false);
}

void FormSetColumn(int32_t x) {
    Form().column_x = x >= 0 ? Form().left + x : Form().left - FormWidth(x);
}

void FormSameLine() {
    Form().line_y = Form().previous_y;
}

// Keeps the old line in previous_y so that FormSameLine can return to it; a height of 0 means a
// gap of 6 pixels.
void FormNextLine(int32_t height) {
    FormState& f = Form();
    f.previous_y = f.line_y;
    f.line_y += height ? height : 6;
    f.column_x = f.left;
    f.inline_x = f.left, f.inline_y = f.line_y;
    f.end_y = f.line_y;
}

void FormSetLabelWidth(int32_t width) {
    Form().label_width = FormWidth(width);
}

void FormSetInnerWidth(int32_t width) {
    Form().inner_width = FormWidth(width);
    Form().right = Form().left + Form().inner_width;
}

void FormSetLineHeight(int32_t height) {
    Form().line_height = height;
}

void FormAddLabeledFieldFlags(const char* label, int32_t field_width, SpecEntry* object, uint8_t* data,
                              int flags) {
    FormState& f = Form();
    if (flags & 1) FormSameLine();
    const int32_t width = FormWidth(field_width);
    // The first field fixes the label width for those after it, unless it was set before: a
    // minimum of 40 and a width of 50 give 56.
    if (f.label_width == 0) f.label_width = std::max(f.minimum_field_width, width) + 6;
    const int32_t height = f.object_height > 0 ? f.object_height : f.line_height;
    const bool draws = FormDraws();
    // Flag 2 skips the field in a pass that does not draw, yet the cursor still moves below, so
    // both passes give later fields the same places.
    if (draws || !(flags & 2)) {
        FormBeginFieldColours();
        if (draws) {
            FormEraseField(f.right - std::max(width, f.minimum_field_width), f.line_y, std::max(width, f.minimum_field_width),
                           height);
            FormDrawLabel(label, f.left + 1, f.line_y + (height - f.font_ascent) / 2);
        } else {
            FormHandLabel(label, f.left + 1, f.line_y + (height - f.font_height) / 2);
        }
        const int32_t object_x = f.inner_width - width + f.left;
        FormHandObject(object, object_x, f.line_y, width, height, data);
        if (draws) FormDrawFieldFrame(object_x, f.line_y, width, height);
        FormEndFieldColours();
    }
    f.previous_y = f.line_y;
    f.column_x = f.right - width;
    f.line_y += f.line_advance;
    f.inline_x = f.left, f.inline_y = f.line_y;
    f.end_y = f.line_y;
}

void FormAddLabeledField(const char* label, int32_t field_width, SpecEntry* object, uint8_t* data) {
    FormAddLabeledFieldFlags(label, field_width, object, data, 0);
}

// Gives 7 for bit 7 but also for 0, for several bits and for higher ones: 8 gives 3, while 5 gives
// 7.
int BitIndexOfMask(uint32_t mask) {
    for (int bit = 0; bit < 7; ++bit)
        if (mask == (1u << bit)) return bit;
    return 7;
}

void FormAddObjectInline(int32_t width, SpecEntry* object, uint8_t* data, int flags) {
    FormState& f = Form();
    // Without flag 1 a new run starts at the column; with it the object follows the last one. The
    // line itself does not advance.
    if (!(flags & 1)) f.inline_x = f.column_x, f.inline_y = f.line_y;
    hand_to_leaf(object, f.inline_x, f.inline_y, data);
    f.inline_x += FormWidth(width);
}

void FormAddWideObject(SpecEntry* object, uint8_t* data, int32_t height) {
    FormState& f = Form();
    hand_to_leaf(object, f.left, f.line_y, data);
    FormNextLine(height ? height : f.line_advance);
}

int BuildColumnPositions(int32_t* positions, int32_t start_x, int32_t column_chars, int first, int last) {
    // A last below first gives 0 and writes nothing. With char_width 8 and 5 characters the pitch
    // is 48, so columns from 10 stand at 10, 58 and 106.
    int count = std::clamp(last - first + 1, 0, kFormMaxColumns);
    const int32_t pitch = Form().char_width * column_chars + 8;
    for (int i = 0; i < count; ++i)
        positions[i] = start_x + i * pitch;
    return count;
}

void FormMeterLengths(int32_t scale, int32_t level, int32_t peak, int32_t* level_length, int32_t* peak_length) {
    constexpr int64_t kLevelLength = 70, kPeakLength = 127;
    // A scale of 0 gives the full length and avoids a division by zero. At scale 100 a value of 50
    // gives 35 for the level and 63 for the peak; values outside the scale are clamped.
    auto length = [scale](int32_t v, int64_t full) -> int32_t {
        if (scale == 0) return int32_t(full);
        return int32_t(std::clamp<int64_t>(int64_t(v) * full / scale, 0, full));
    };
    if (level_length) *level_length = length(level, kLevelLength);
    if (peak_length) *peak_length = length(peak, kPeakLength);
}

// The low four bits count down while mode has bit 1 set, and the step from 1 clears the whole
// byte: 0x23, 0x22, 0x21, 0. A low half of 0 stays unchanged.
uint8_t FormStepIndicator(uint8_t indicator, int mode) {
    if (indicator == 0 || !(mode & 2)) return indicator;
    if ((indicator & 0x0F) == 1) return 0;
    if ((indicator & 0x0F) == 0) return indicator;
    return uint8_t(indicator - 1);
}

} // namespace mizar::view
