// Form layout's objects beside the labelled lines: framed and placed objects, group boxes, texts,
// activity indicators, meter columns, rows of value cells, popup lists and the draw-pass save.
#include "app/platform/gdi.h"
#include "forms_internal.h"
#include "viewengine/draw/port.h"
#include "viewengine/draw/port_fills.h"
#include "viewengine/draw/widget_draw.h"
#include "viewengine/forms.h"
#include "viewengine/value_editing.h"
#include "viewengine/value_formats.h"
#include "viewengine/widgets.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace mizar::view {

namespace {

// Without a device the width is an estimate, so a walk that only lays out still gets usable
// positions: with a char_width of 6, a five-letter text counts as 30 pixels.
int32_t text_width(const char* text) {
    if (!text) return 0;
    if (app::Gdi().device) return app::TextWidth(text);
    return int32_t(std::strlen(text)) * Form().char_width;
}

// One slot for the whole process, handed out by reference so that FormAddPopupList can swap the
// drawer in and put the former one back.
FormItemDrawer& item_drawer() {
    static FormItemDrawer d = nullptr;
    return d;
}

// Places a text: drawn when the walk paints, else handed on as a text entry.
void place_text(const char* text, int32_t x, int32_t y) {
    if (!text) return;
    if (FormDraws())
        FormDrawLabel(text, x, y);
    else
        FormHandLabel(text, x, y);
}

// A positive object_height in the form overrides the line height; zero or less means that none was
// chosen.
int32_t object_height() {
    return Form().object_height > 0 ? Form().object_height : Form().line_height;
}

// Ends the current line. previous_y keeps the line just left, which is where the "same line" calls
// place their objects: with line_y at 40 and an advance of 16, previous_y becomes 40 and line_y
// 56. The column goes back to the left edge, so a caller that wants to keep its column must set it
// again afterwards.
void next_line() {
    FormState& f = Form();
    f.previous_y = f.line_y;
    f.line_y += f.line_advance;
    f.column_x = f.left;
    f.inline_x = f.left, f.inline_y = f.line_y;
    f.end_y = f.line_y;
}

} // namespace

// Both conditions count: a drawing walk without a device is treated like a layout walk, and its
// objects and texts are handed on instead of painted.
bool FormDraws() {
    return Port().drawing != 0 && app::Gdi().device != nullptr;
}

// Passes an object to the walk's current leaf callback. The callbacks read the cell size from the
// port, not from arguments, so the size is set there for the length of the call and then put back.
// A negative width or height keeps the port's current one.
void FormHandObject(SpecEntry* object, int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* data) {
    if (!object || !Walk().leaf) return;
    PortState& p = Port();
    const int16_t cw = p.cell_width, ch = p.cell_height;
    if (w >= 0) p.cell_width = int16_t(w);
    if (h >= 0) p.cell_height = int16_t(h);
    Walk().leaf(object, x, y, data);
    p.cell_width = cw, p.cell_height = ch;
}

// One static entry serves each label in turn, so a receiver that keeps the pointer will see the
// next label's contents in it. The entry is cleared first so that nothing of the previous label
// stays behind.
void FormHandLabel(const char* label, int32_t x, int32_t y) {
    if (!label) return;
    static SpecEntry entry;
    entry = SpecEntry{};
    entry.kind = kSpecLabel;
    entry.op1 = SpecOperand::Text(label);
    FormHandObject(&entry, x, y, text_width(label), Form().line_height, nullptr);
}

// Without a device, or before the device reports a line height, the form keeps the metrics it has,
// so layout never works with zero sizes taken from here. The character width is held at 1 or more
// for the same reason.
void FormTakeFont(int32_t font_size) {
    app::GdiState& g = app::Gdi();
    if (!g.device) return;
    if (font_size >= 0) app::SetFontSize(font_size);
    if (g.line_height <= 0) return;
    FormState& f = Form();
    f.font_height = g.line_height;
    f.char_width = std::max<int32_t>(1, g.char_width);
    f.font_ascent = g.ascent;
}

// Inside a scrolling area the texture moves with the content, so the form's background joins
// what the area drew around it.
void FormFillBackground(int32_t x, int32_t y, int32_t w, int32_t h) {
    const PortState& p = Port();
    if (p.current_area)
        PortFillBackground(x, y, w, h, p.area_origin_x, p.area_origin_y);
    else
        PortFillBackground(x, y, w, h);
}

void FormEraseField(int32_t x, int32_t y, int32_t w, int32_t h) {
    app::EraseBox(x, y, w, h);
}

// The push and pop keep the port's text colour limited to this one string; without a port colour
// the current one is used.
void FormDrawLabel(const char* label, int32_t x, int32_t y) {
    if (!label) return;
    app::PushTextColor();
    if (Port().text) app::SetForeColorRGB(*Port().text);
    app::DrawStringTransparent(x, y, label);
    app::PopTextColor();
}

// This and FormEndFieldColours test the same condition, so the pair stays balanced as long as the
// drawing state does not change between the two calls.
void FormBeginFieldColours() {
    if (FormDraws()) PortBeginFieldColors();
}
void FormEndFieldColours() {
    if (FormDraws()) PortEndFieldColors();
}

void FormBeginInObject() {
    const PortState& p = Port();
    FormBegin(p.object_x, p.object_y, p.cell_width, p.cell_height, 10, 10, -6, 2, true);
}

// Changes the line metrics for what follows but leaves line_y where it is. A font height of 12
// gives lines of 12 pixels with an advance of 16.
void FormSetFont(int32_t size) {
    FormState& f = Form();
    FormTakeFont(size);
    f.line_height = f.font_height;
    f.line_advance = f.font_height + 4;
}

// Freezes the object height at the present line height: a later FormSetFont changes the lines, but
// not the height of the objects on them.
void FormUseLineHeight() {
    Form().object_height = Form().line_height;
}

// The table is indexed by bit position, so it needs an entry for every bit the mask can name. A
// null table passes on a null label.
void FormAddLabeledFieldByBit(const char* const* labels, uint32_t mask, int32_t field_width, SpecEntry* object,
                              uint8_t* data) {
    FormAddLabeledField(labels ? labels[BitIndexOfMask(mask)] : nullptr, field_width, object, data);
}

// Fills the previous line from right to left. column_x is the left edge of the field placed last:
// with column_x at 200 and a width of 50 the new field starts at 146, and column_x becomes 146 for
// the next one. The field is erased before the object and framed after it, so the frame ends up on
// top.
void FormAddFieldSameLine(int32_t field_width, SpecEntry* object, uint8_t* data) {
    FormState& f = Form();
    const int32_t width = FormWidth(field_width);
    const int32_t x = f.column_x - width - 4;
    FormBeginFieldColours();
    if (FormDraws()) FormEraseField(x, f.previous_y, width, object_height());
    FormHandObject(object, x, f.previous_y, width, object_height(), data);
    if (FormDraws()) FormDrawFieldFrame(x, f.previous_y, width, object_height());
    FormEndFieldColours();
    f.column_x = x;
}

void FormAddLabeledValueText(const char* label, int32_t field_width, int32_t value, uint16_t format) {
    FormState& f = Form();
    const int32_t width = FormWidth(field_width);
    // The first line that needs a label width fixes it for the form; later lines find it nonzero
    // and leave it alone.
    if (f.label_width == 0) f.label_width = std::max(f.minimum_field_width, width) + 6;
    const std::string text = FormattedText(value, format);
    // Centres by the ascent instead of the full font height: an object height of 16 and an ascent
    // of 10 put the label 3 pixels down.
    const int32_t ty = f.line_y + (object_height() - f.font_ascent) / 2;
    place_text(label, f.left + 1, ty);
    const int32_t x = f.right - width;
    if (FormDraws()) {
        PortDrawTextFit(x, f.line_y, text.c_str(), width, 0);
    } else {
        FormHandLabel(text.c_str(), x, f.line_y);
    }
    f.column_x = x;
    next_line();
    // next_line has just moved the column to the left edge, so the value's left edge is set again;
    // a following FormAddFieldSameLine then lands to the left of this value.
    f.column_x = x;
}

// Places framed objects side by side from left to right. Only inline_x moves, by the width plus 4,
// and the line itself is not ended here.
void FormAddFramedObject(int32_t width, SpecEntry* object, uint8_t* data) {
    FormState& f = Form();
    const int32_t w = FormWidth(width), h = object_height();
    FormBeginFieldColours();
    if (FormDraws()) FormEraseField(f.inline_x, f.line_y, w, h);
    FormHandObject(object, f.inline_x, f.line_y, w, h, data);
    if (FormDraws()) FormDrawFieldFrame(f.inline_x, f.line_y, w, h);
    FormEndFieldColours();
    f.inline_x += w + 4;
}

// The position is relative to the form's left edge and current line, and no layout state moves, so
// the caller has to make room for the object.
void FormPlaceObject(int32_t x, int32_t y, int32_t width, int32_t height, SpecEntry* object, uint8_t* data) {
    FormHandObject(object, Form().left + x, Form().line_y + y, FormWidth(width), height, data);
}

void FormAddObjectLine(int32_t width, SpecEntry* object, uint8_t* data) {
    FormState& f = Form();
    FormHandObject(object, f.left, f.line_y, FormWidth(width), object_height(), data);
    next_line();
}

void FormAddObjectBelow(int32_t lines, SpecEntry* object, uint8_t* data) {
    FormState& f = Form();
    const int32_t n = std::max(1, lines);
    // The gap after the last line is left out: 3 lines with an advance of 16 and a line height of
    // 12 give 48 - 4 = 44 pixels. Counts below 1 are taken as 1.
    const int32_t h = n * f.line_advance - (f.line_advance - f.line_height);
    FormHandObject(object, f.column_x, f.line_y, f.right - f.column_x, h, data);
    const int32_t column = f.column_x;
    f.previous_y = f.line_y;
    f.line_y += n * f.line_advance;
    f.end_y = f.line_y;
    f.inline_x = f.left, f.inline_y = f.line_y;
    f.column_x = column;
}

// Lines objects up along the bottom from right to left by taking space off f.right. With right at
// 300 and a width of 60 the object starts at 240 and right becomes 227. Value lines added
// afterwards also end at this smaller right edge.
void FormAddBottomObject(int32_t width, SpecEntry* object, uint8_t* data) {
    FormState& f = Form();
    const int32_t w = FormWidth(width);
    FormHandObject(object, f.right - w, f.bottom_limit, w, f.line_height, data);
    f.right -= w + 2 + 11;
}

// Frames the coming lines instead of skipping past them: the line moves down by just 4 pixels,
// into the box, and inline objects start 4 pixels in. The height affects the drawing only, so the
// caller must leave the box by adding enough lines.
void FormAddGroupBox(int32_t height) {
    FormState& f = Form();
    if (FormDraws()) {
        PortDrawSunkenFrame(f.left, f.line_y, f.inner_width, height);
        PortDrawPopupMark(f.left + f.inner_width - 2, f.line_y + 2);
    }
    f.previous_y = f.line_y;
    f.line_y += 4;
    f.inline_x = f.left + 4, f.inline_y = f.line_y;
}

void FormDrawFieldFrame(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (FormDraws()) PortDrawFieldFrame(x, y, width, height);
}

// Bit 0 of flags continues at column_x on the previous line; otherwise the text starts at the left
// of the current line. In both cases column_x ends one character after the text, and the line is
// not ended.
void FormAddText(const char* text, int flags) {
    FormState& f = Form();
    const int32_t x = (flags & 1) ? f.column_x : f.left;
    const int32_t y = (flags & 1) ? f.previous_y : f.line_y;
    place_text(text, x, y + (f.line_height - f.font_height) / 2);
    f.column_x = x + text_width(text) + f.char_width;
}

void FormAddTextLine(const char* text) {
    place_text(text, Form().left, Form().line_y + (Form().line_height - Form().font_height) / 2);
    next_line();
}

void FormAddTextLineSameLine(const char* text) {
    FormState& f = Form();
    place_text(text, f.column_x, f.previous_y + (f.line_height - f.font_height) / 2);
    f.column_x += text_width(text) + f.char_width;
}

// Sits in the space over the current line, its top one font height and a pixel above line_y, and
// changes no layout state.
void FormAddTextAbove(const char* text) {
    FormState& f = Form();
    place_text(text, f.left, f.line_y - f.font_height - 1);
}

// The order of the tests matters: bit 0x80 wins over 0x40, so 0xC0 gives 513. Zero is tested
// first, and any other value without those two bits gives 1.
uint16_t FormActivityStyle(uint8_t indicator) {
    if (indicator == 0) return 15;
    if (indicator & 0x80) return 513;
    if (indicator & 0x40) return 2817;
    return 1;
}

void FormDrawActivityBox(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* indicator, int mode) {
    if (!indicator) return;
    const PortState& p = Port();
    // The indicator is stepped only in a non-drawing walk of mode 0x100 with the form's timer flag
    // set. Painting just reads it, so repainting does not advance the indicator.
    if (!p.drawing) {
        if (p.walk_mode == 0x100 && Form().indicator_timer) *indicator = FormStepIndicator(*indicator, mode);
        return;
    }
    if (!app::Gdi().device) return;
    PortDrawFieldFrame(x, y, width, height);
    app::DrawStyledBox(x, y, width, height, FormActivityStyle(*indicator));
    if (*indicator != 0) {
        // The low four bits raise the line from 12 pixels below the top: 5 puts it at y + 7 and 12
        // at y itself. Values 13 to 15 would lie above the box, and the test that follows drops
        // them.
        const int32_t ly = y + 12 - (*indicator & 0x0F);
        if (ly >= y && ly < y + height) {
            app::PushTextColor();
            app::SetForeColorRGB(PortLayer().look.shadow);
            app::FillBox(x + 2, ly, width - 4, 1);
            app::PopTextColor();
        }
    }
}

void FormAddLabeledActivityBox(const char* label, int32_t x_offset, uint8_t* indicator, int mode, int flags) {
    FormState& f = Form();
    const int32_t y = (flags & 1) ? f.previous_y : f.line_y;
    const int32_t x = f.column_x;
    place_text(label, x, y + (f.line_height - f.font_height) / 2);
    const int32_t offset = FormWidth(x_offset);
    // The box ends, not starts, at the offset: with the column at 10 and an offset of 80 it covers
    // 74 to 90, and the next item begins one character after 90.
    FormDrawActivityBox(x + offset - 16, y + 1, 16, f.line_height - 2, indicator, mode);
    f.column_x = x + offset + f.char_width;
}

void FormAddMeterColumn(const char* caption, int32_t scale, int32_t level, int32_t peak, uint16_t style,
                        int flags, int32_t second_level) {
    (void)flags;
    FormState& f = Form();
    const int32_t x = f.column_x, y = f.line_y;
    if (FormDraws()) {
        int32_t level_length = 0, peak_length = 0, second_length = 0;
        FormMeterLengths(scale, level, peak, &level_length, &peak_length);
        FormMeterLengths(scale, second_level, 0, &second_length, nullptr);
        // The bars stand on a common floor 127 pixels below their top; the level is the part
        // the meter drives, the peak a mark above it.
        constexpr int32_t kBarTop = 12, kBarHeight = 129, kBarWidth = 12;
        // A length of 70 fills the bar's inner 127 pixels; 35 gives 63, as the division cuts off
        // the fraction.
        const int32_t scaled = level_length * (kBarHeight - 2) / 70;
        PortDrawGradientBar(x + 7, y + kBarTop, kBarWidth, kBarHeight, scaled, 1, style ? style : 15);
        // The second bar appears only when it would be longer than the first.
        if (second_length > level_length) {
            const int32_t second = second_length * (kBarHeight - 2) / 70;
            PortDrawGradientBar(x + 7 + kBarWidth + 2, y + kBarTop, kBarWidth, kBarHeight, second, 1, style ? style : 15);
        }
        if (peak_length > 0) {
            // The peak is limited to the inner height, so the mark stays within the bar: a length
            // of 1 lies at y + 139, and 127 or more at y + 13.
            const int32_t py = y + kBarTop + kBarHeight - 1 - std::min(peak_length, kBarHeight - 2);
            app::FillBox(x + 6, py, kBarWidth + 2, 1);
        }
        if (caption) PortDrawTextFit(x + 2, y + 145, caption, 36, 0);
    } else if (caption) {
        FormHandLabel(caption, x + 2, y + 145);
    }
    f.column_x = x + kMeterColumnWidth;
}

// Turns a mouse position into a value of a row of equal cells. With a character width of 6 and a
// name_width of 4 a cell is 32 pixels, so in a range of 0 to 3 an offset of 70 falls in cell 2 and
// sets the value 2. Outside the cells nothing is set and the result is false.
bool HitTestColumnRow(SpecEntry* object, int32_t x) {
    if (!object) return false;
    const PortState& p = Port();
    const int32_t column = std::max<int32_t>(1, app::Gdi().char_width * object->name_width + 8);
    // Counted in 64 bits because the distance between two 32-bit limits can overflow. A maximum
    // below the minimum is clamped to no columns, and so never hits.
    const int64_t span = int64_t(object->maximum) - object->minimum + 1;
    const int32_t columns = int32_t(std::clamp<int64_t>(span, 0, kFormMaxColumns));
    const int32_t offset = x - p.object_x;
    if (offset < 0 || offset >= columns * column) return false;
    SpecSetTrackedValue(0, object->minimum + offset / column);
    return true;
}

// While the call runs, the drawer sits in the shared slot, so code reached through the handed-on
// list can get it with FormCurrentItemDrawer. The former drawer is put back at the end, which lets
// one list be added from within another. Three lines of 12 pixels make a box of 40, and the line
// moves down by 44.
void FormAddPopupList(int32_t width, int32_t lines, SpecEntry* list, uint8_t* data, FormItemDrawer drawer) {
    FormState& f = Form();
    const int32_t w = FormWidth(width);
    const int32_t h = std::max(1, lines) * f.line_height + 4;
    const FormItemDrawer previous = item_drawer();
    item_drawer() = drawer;
    FormBeginFieldColours();
    if (FormDraws()) FormEraseField(f.column_x, f.line_y, w, h);
    if (FormDraws() && drawer) drawer(list, f.column_x + 2, f.line_y + 2, data);
    else FormHandObject(list, f.column_x, f.line_y, w, h, data);
    if (FormDraws()) FormDrawFieldFrame(f.column_x, f.line_y, w, h);
    FormEndFieldColours();
    item_drawer() = previous;
    f.previous_y = f.line_y;
    f.line_y += h + 4;
    f.end_y = f.line_y;
    f.inline_x = f.left, f.inline_y = f.line_y;
}

FormItemDrawer FormCurrentItemDrawer() {
    return item_drawer();
}

// Points the walk at the drawing callbacks and returns what was there before. The result must go
// to SpecEndDrawPass, and nested passes must end in reverse order, or a finished pass's callbacks
// would come back. DrawState is saved but not reset.
DrawPassSave SpecBeginDrawPass() {
    DrawPassSave saved{Walk().group, Walk().leaf, Port().drawing, DrawState()};
    Walk().group = &SpecInterpretGroup;
    Walk().leaf = &SpecDrawObject;
    Port().drawing = 1;
    return saved;
}

void SpecEndDrawPass(const DrawPassSave& saved) {
    Walk().group = saved.group;
    Walk().leaf = saved.leaf;
    Port().drawing = saved.drawing;
    DrawState() = saved.draw_state;
}

} // namespace mizar::view
