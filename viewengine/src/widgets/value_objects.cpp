// The painters of value objects: number fields, popup fields, bars, scales, sliders, bit switches
// and handler objects, each with the value it is given.
#include "platform/core/byteorder.h"
#include "viewengine/value_formats.h"
#include "viewengine/widgets.h"

#include <algorithm>
#include <string>

namespace mizar::view {

namespace {

// As a format on bars and scales it leaves out the printed value; the other codes let it print.
constexpr uint16_t kNoLabel = 255;
constexpr const char* kOutsideNames = "-------------------------------------------"; // 43
constexpr int32_t kOutsideLength = 43;
constexpr int32_t kMarkRoom = 12; // a popup mark needs this much after the name

// Takes what SetFontSize returns as the size to go back to and sets it again on scope exit, so the
// early return in paint_number needs no restore of its own.
struct SizeScope {
    int32_t previous;
    explicit SizeScope(int32_t size) : previous(app::SetFontSize(size)) {}
    ~SizeScope() { app::SetFontSize(previous); }
};

void paint_number(SpecEntry* e, int32_t x, int32_t y, int32_t value) {
    const PortState& p = Port();
    SizeScope size((e->flags & 1) && p.cell_height < 14 ? 101 : 1);
    // Format 0 is the plain number; every other code renders through the value formats.
    if (e->format != 0) {
        // The offset is added in 64 bits, then narrowed for FormatValue; the plain path prints the
        // wide sum, so 2147483647 with offset 1 reads 2147483648.
        FormatValue(int32_t(int64_t(value) + e->display_offset), e->format, x, y);
        return;
    }
    app::DrawString(x, y, std::to_string(int64_t(value) + e->display_offset));
}

void paint_popup(SpecEntry* e, int32_t x, int32_t y, int32_t value) {
    const PortState& p = Port();
    const int32_t cw = p.cell_width, ch = p.cell_height;
    const char* list = e->names.text();
    const bool outside = value < e->minimum || value > e->maximum;
    if (e->popup_flags & kPopupColumns) {
        // Rows count from 0 at the minimum: value 5 with minimum 3 is row 2. An outside value
        // passes -1 in place of a row.
        DrawColumnRow(x, y, cw, ch, list, e->name_width, outside ? -1 : int32_t(int64_t(value) - e->minimum),
                      e->minimum, e->maximum);
        return;
    }
    int32_t width = e->name_width;
    int32_t index = int32_t(int64_t(value) - e->minimum);
    if (outside) {
        // A value the list has no name for shows dashes as wide as the name cell.
        list = kOutsideNames;
        index = 0;
        // Cell 0 of the dashes is drawn, so the width may not exceed the 43 characters the string
        // has.
        width = std::min(width, kOutsideLength);
    }
    // Tested after the dashes are put in, so an outside value still draws when the object has no
    // name list.
    if (!list) return;
    // The size must change before line_height and char_width are read, since centring and right
    // alignment use both. The function ends with size 2 here, whatever size was set on entry.
    if (e->popup_flags & kPopupSmall) app::SetFontSize(1);
    const int32_t ty = y + (ch - app::Gdi().line_height) / 2;
    const bool fit = (e->popup_flags & kPopupMark) != 0;
    PortState saved;
    if (fit) {
        // The whole port state is copied because the clip to the cell is temporary. It is put back
        // and applied again before the mark is drawn.
        saved = Port();
        PortClipToRect(x, y, cw, ch);
    }
    const int32_t right_width = width * app::Gdi().char_width;
    // Set around this one call and cleared straight after, so that later text does not inherit the
    // right alignment.
    if (e->popup_flags & kPopupRight) app::Gdi().pending_right_width = right_width;
    int32_t drawn = PortDrawNameCell(index, width, list, x, ty);
    if (e->popup_flags & kPopupRight) {
        app::Gdi().pending_right_width = 0;
        // Right-aligned text ends at the far edge of the name cell, so the full cell counts as
        // used, however short the name.
        drawn = right_width;
    }
    if (fit) {
        Port() = saved;
        PortApplyClip();
    }
    if (e->popup_flags & kPopupSmall) app::SetFontSize(2);
    // In a cell 60 wide the mark appears up to a drawn width of 48; at 49 the name has taken its
    // room.
    if (fit && drawn <= cw - kMarkRoom) PortDrawPopupMark(x, y);
}

void paint_bar(SpecEntry* e, int32_t x, int32_t y, int32_t value) {
    PortState& p = Port();
    const int32_t lh = app::Gdi().line_height;
    // Sizes follow the cell on each paint: height 100 with line height 12 gives a bar of 87,
    // leaving a line and a pixel for the label. Zeroing track_length forces the travel to be
    // worked out again below.
    if (e->track_flags & kBarLayout) {
        e->bar_length = int16_t(p.cell_height - lh - 1);
        e->bar_width = p.cell_width;
        e->track_length = 0;
    }
    const int32_t bx = x + e->track_x, by = y + e->track_y, bw = e->bar_width, bl = e->bar_length;
    const int32_t bottom = by + bl;
    if (e->format != kNoLabel) {
        const std::string label = std::to_string(int64_t(value) + e->display_offset);
        if (e->track_flags & kBarLabelSmall) {
            app::SetFontSize(1);
            app::DrawString(x, bottom + 1, label);
            app::SetFontSize(2);
        } else {
            // The box and line behind the label depend on the redraw parts; the label itself is
            // drawn each time.
            if (p.drawing && (RedrawParts() & 1)) {
                app::DrawStyledBox(x + 2, bottom + 1, p.cell_width - 3, lh, 0x8001);
                app::DrawVLine(x, bottom, lh + 2);
            }
            app::DrawString(x + 2, bottom + 1, label);
        }
    }
    // Zero means not yet computed; the result stays in the entry. A cap or knob shortens the
    // travel: a bar of 40 loses 40 / 8 + 1 = 6 and keeps 34. At least 1 is stored, so zero keeps
    // its meaning.
    if (e->track_length == 0) {
        int32_t travel = bl;
        if (e->track_flags & kBarCapOrKnob) travel -= bl < 80 ? bl / 8 + 1 : BaseLineHeight();
        e->track_length = int16_t(std::max(travel, 1));
    }
    const int32_t travel = e->track_length;
    const int32_t fill = SpecBarFill(value, e->minimum, e->maximum, travel);
    // Either bit alone selects the fader track, both together the segment painter, neither the
    // gradient bar.
    const uint16_t form = e->track_flags & 0xA00;
    if (form == 0x200 || form == 0x800) {
        PortDrawFaderTrack(bx, by, bw, bl, fill);
        return;
    }
    const auto painter = form == 0xA00 ? PortDrawBarSegment : PortDrawGradientBar;
    const int32_t r = e->reference;
    if (r <= e->minimum) {
        painter(bx, by, bw, bl, fill, 1, 15); // growing from the bottom
        return;
    }
    if (r >= e->maximum) {
        painter(bx, by, bw, bl, fill, 15, 1); // hanging from the top
        return;
    }
    // Two-sided around the reference line.
    const int32_t q = SpecBarFill(r, e->minimum, e->maximum, travel);
    const int32_t line_y = bottom - q;
    if (value > r) {
        PortDrawBarSegment(bx, by, bw, bl - q, fill - q, 1, 15);
        app::DrawStyledBox(bx, line_y, bw, 1, 8);
        app::EraseBox(bx, line_y + 1, bw, q - 1);
    } else if (value == r) {
        app::EraseBox(bx, by, bw, bl - q);
        app::DrawStyledBox(bx, line_y, bw, 1, 15);
        app::EraseBox(bx, line_y + 1, bw, q - 1);
    } else {
        // The extra pixel covers the reference row, so this part ends on line_y and the lower one
        // starts just below it.
        PortDrawBarSegment(bx, by, bw, bl - q + 1, 1, 1, 8);
        PortDrawBarSegment(bx, line_y + 1, bw, q - 1, fill, 15, 1);
    }
    // Reached by two-sided bars alone, since the one-sided cases have returned.
    if (form == 0) app::FrameBox(bx + 1, by + 1, bw - 2, bl - 2);
}

void paint_scale(SpecEntry* e, int32_t x, int32_t y, int32_t value) {
    const PortState& p = Port();
    if (e->format != kNoLabel) app::DrawString(x, y, std::to_string(int64_t(value) + e->display_offset));
    // A scale lies on its side: bar_width runs along the value and bar_length is its thickness.
    const int32_t length = e->bar_width, height = e->bar_length;
    e->track_length = int16_t(length); // the track of mouse editing
    const int32_t mark = SpecBarFill(value, e->minimum, e->maximum, length);
    const int32_t sx = x + e->track_x, sy = y + e->track_y;
    if (e->track_flags & kBarCapOrKnob) {
        PortDrawKnob(sx, sy, length, height, mark);
        const int32_t lh = app::Gdi().line_height;
        // Repaints the strip left of the knob track, from below the label line to the bottom of
        // the cell.
        PortFillRect(x, y + lh, e->track_x, p.cell_height - lh);
    } else {
        PortDrawValueMarks(sx, sy, length, mark, height, 15);
    }
}

// Needs six readable bytes before data, because the range and knob size precede the position.
void paint_slider(SpecEntry* e, int32_t x, int32_t y, uint8_t* data) {
    if (!data) return;
    PortState& p = Port();
    const bool vertical = e->leaf_kind() == kSpecVSlider;
    // The record: range (u32), knob size (i16), then the position this object points at.
    int32_t knob = int16_t(platform::le16(data - 2));
    // A zero knob size asks for the area's metrics first. The entry is made the tracked one before
    // that call, and the record is read again after it; range and position are read later still,
    // so they are current too.
    if (knob == 0 && p.current_area) {
        p.tracked = e;
        if (vertical)
            SpecAreaVertMetrics(p.current_area);
        else
            SpecAreaHorzMetrics(p.current_area);
        knob = int16_t(platform::le16(data - 2));
    }
    const uint32_t range = platform::le32(data - 6), position = platform::le32(data);
    const int32_t cw = p.cell_width, ch = p.cell_height;
    const int32_t at = SpecSliderKnobAt(vertical, vertical ? ch : cw, knob, position, range);
    const bool skinned = Widgets().skinned_sliders;
    if (vertical)
        (skinned ? PortDrawSkinSliderV : PortDrawVSlider)(x, y, cw, ch, at, knob);
    else
        (skinned ? PortDrawSkinSlider : PortDrawHSlider)(x, y, cw, ch, at, knob);
}

void paint_switch(SpecEntry* e, int32_t x, int32_t y, int32_t value) {
    const PortState& p = Port();
    bool on = value != 0;
    if (e->switch_style & kSwitchInverted) on = !on;
    const char* label = e->op1.text();
    if (!(e->switch_style & kSwitchCheckBox)) {
        // Bits 0 to 2 hold the look for on, bits 3 to 5 the look for off: with 5 and 2 stored
        // there, on draws 5 and off draws 2.
        SpecDrawControl(label, x, y, p.cell_width, p.cell_height,
                        (on ? e->switch_style : e->switch_style >> 3) & 7);
        return;
    }
    const bool drawn_box = (e->switch_style & 0x1F) == 1;
    const int32_t w = drawn_box ? PortDrawCheckBox(x, y, p.cell_width, p.cell_height, on)
                                : PortDrawSystemCheckBox(x, y, p.cell_width, p.cell_height, on);
    if (label) app::DrawString(x + w + 4, y + (p.cell_height - app::Gdi().line_height) / 2, label);
}

} // namespace

// Scales the value's distance from the minimum to the travel, rounding down: 64 in 0 to 127 over
// 100 gives 50. An empty range answers 0 before the division. Values below the range give 0, but
// the result is not capped at the travel.
int32_t SpecBarFill(int32_t value, int32_t minimum, int32_t maximum, int32_t travel) {
    if (value == minimum || maximum == minimum) return 0;
    const int64_t fill = (int64_t(value) - minimum) * travel / (int64_t(maximum) - minimum);
    return int32_t(std::clamp<int64_t>(fill, 0, INT32_MAX));
}

// The knob moves between the two arrows: track 200, arrows of 17 and knob 20 leave 146, so
// position 50 of 100 lies at 17 + 73 = 90. A range of 0 rests at the first arrow and avoids the
// division.
int32_t SpecSliderKnobAt(bool vertical, int32_t track, int32_t knob, uint32_t position, uint32_t range) {
    const int32_t arrow = vertical ? kSmCyVScroll : kSmCxHScroll;
    int32_t usable = track - 2 * arrow - knob;
    if (vertical) usable = std::max(usable, 1);
    if (range == 0) return arrow;
    // A 64-bit product: positions of scroll ranges reach far beyond what 32 bits multiply.
    return arrow + int32_t(int64_t(usable) * int64_t(position) / int64_t(range));
}

// True means the kind belongs to this painter, even if nothing was drawn, as for a slider without
// data or an object without a handler. Sliders and handler objects work from data and ignore
// value.
bool SpecPaintValue(SpecEntry* e, int32_t x, int32_t y, uint8_t* data, int32_t value) {
    switch (e->leaf_kind()) {
    case kSpecNumber:
        paint_number(e, x, y, value);
        return true;
    case kSpecPopup:
        paint_popup(e, x, y, value);
        return true;
    case kSpecBar:
        paint_bar(e, x, y, value);
        return true;
    case kSpecScale:
        paint_scale(e, x, y, value);
        return true;
    case kSpecVSlider:
    case kSpecHSlider:
        paint_slider(e, x, y, data);
        return true;
    case kSpecBitSwitch:
        paint_switch(e, x, y, value);
        return true;
    case kSpecHandlerObject:
        if (e->handler) e->handler(kValueDraw, x, y, e, data);
        return true;
    default:
        return false;
    }
}

} // namespace mizar::view
