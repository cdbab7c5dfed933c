#include "editors/cell_drawing.h"

#include "app/platform/gdi.h"
#include "app/window_record.h"
#include "viewengine/draw/port_fills.h"
#include "viewengine/draw/widget_draw.h"
#include "viewengine/editor_content.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace mizar::editors {

namespace {

constexpr int32_t kExtraLeftMargin[2] = {0, 8};
constexpr int32_t kExtraHeaderHeight[2] = {0, 5};
constexpr uint16_t kEnvironmentType = 4112;
constexpr uint16_t kStyledWindowBit = 0x1000;
constexpr int32_t kLongLine = 9999;
constexpr uint32_t kRopNotSourceCopy = 0x330008;
constexpr uint16_t kFillStyleFore = 15;
constexpr uint16_t kFieldSquareStyle = 4111;
constexpr int32_t kSystemFaceColour = 15;
constexpr int32_t kHelpTagFontSize = 15;

int32_t style_index() {
    return Cells().style == kCellStyleSkinned ? 1 : 0;
}

bool drawing() {
    return view::Port().drawing != 0;
}
bool drawing_frames() {
    return drawing() && (view::RedrawParts() & 1);
}

void value(SpecEntry* spec, int32_t x, int32_t y, uint8_t* data) {
    if (!spec) return;
    CellValueRoutine r = Cells().value_routine ? Cells().value_routine : view::SpecDrawObject;
    r(spec, x, y, data);
}

void fore(const ColorRecord& c) {
    app::SetForeColorRGB(c);
    app::SetPenColorRef(app::ColorRefOf(c));
}

ColorRecord from_ref(uint32_t colour) {
    const auto widen = [](uint32_t byte) { return uint16_t(byte * 257); };
    return ColorRecord{widen(colour & 0xFF), widen(colour >> 8 & 0xFF), widen(colour >> 16 & 0xFF)};
}

// The program palette's entry nearest to a colour, as the flat style's "palette" records are.
ColorRecord palette(uint16_t r, uint16_t g, uint16_t b) {
    const uint32_t want = uint32_t(r >> 8) | uint32_t(g >> 8) << 8 | uint32_t(b >> 8) << 16;
    const int i = app::PaletteIndexOf(want);
    if (i < 0 || i >= app::kProgramPaletteSize) return SetColorRecord(r, g, b);
    return from_ref(app::ProgramPalette()[size_t(i)]);
}

ColorRecord system_window_colour() {
    const ColorRecord* c = view::PortColorOfIndex(5);
    return c ? *c : ColorRecord{0xFFFF, 0xFFFF, 0xFFFF};
}

int32_t char_width() {
    return std::max<int32_t>(1, app::Gdi().char_width);
}

int32_t cell_width_of(int32_t width) {
    return width < 0 ? -width * char_width() : width;
}

} // namespace

CellGlobals& Cells() {
    static CellGlobals g;
    static bool filled = false;
    if (!filled) {
        // The flat style's colours until the start-up applies the preferred one.
        filled = true;
        FillCellStyleColors(g.style);
    }
    return g;
}
void ResetCells() {
    Cells() = CellGlobals{};
    FillCellStyleColors(kCellStyleFlat);
}

ColorRecord SetColorRecord(uint16_t red, uint16_t green, uint16_t blue) {
    const auto full = [](uint16_t c) { return c == 65280 ? uint16_t(65535) : c; };
    return ColorRecord{full(red), full(green), full(blue)};
}

// --- Cell style --------------------------------------------------------------------------------

int32_t CellStyleForLook(uint8_t look_byte) {
    return look_byte == 1 ? kCellStyleFlat : kCellStyleSkinned;
}

void InitCellStyle(uint8_t look_byte) {
    ApplyCellStyle(CellStyleForLook(look_byte));
    view::LookColours& look = view::PortLayer().look;
    const CellStyleColors& c = Cells().colors;
    look.label_fore = c.field[1];
    look.label_back = c.field[0];
    look.field_fore = c.field[1];
    look.field_back = c.field[3];
}

int32_t CellStyleExtraLeftMargin(int32_t style) {
    return kExtraLeftMargin[style == kCellStyleSkinned ? 1 : 0];
}
int32_t CellStyleExtraHeaderHeight(int32_t style) {
    return kExtraHeaderHeight[style == kCellStyleSkinned ? 1 : 0];
}

void ApplyCellStyle(int32_t style, CellStyleAdjust adjust) {
    const int32_t old = Cells().style;
    const int32_t margin = CellStyleExtraLeftMargin(style) - CellStyleExtraLeftMargin(old);
    const int32_t header = CellStyleExtraHeaderHeight(style) - CellStyleExtraHeaderHeight(old);
    Cells().style = style == kCellStyleSkinned ? kCellStyleSkinned : kCellStyleFlat;
    if ((margin != 0 || header != 0) && adjust) adjust(margin, header);
    FillCellStyleColors(Cells().style);
}

void FillCellStyleColors(int32_t style) {
    CellStyleColors& c = Cells().colors;
    const ColorRecord window = system_window_colour();
    if (style == kCellStyleSkinned) {
        c.highlight = SetColorRecord(22784, 26880, 30720);
        c.face = SetColorRecord(14592, 18944, 22784);
        c.shadow = SetColorRecord(11264, 14848, 18176);
        c.field[0] = SetColorRecord(45746, 49987, 51400);
        c.field[1] = SetColorRecord(25957, 34438, 37265);
        c.field[2] = SetColorRecord(12978, 17219, 18632);
        c.field[3] = palette(65535, 65535, 65535);
        c.field[4] = SetColorRecord(13312, 2304, 2304);
        c.field[5] = c.field[4];
        c.field[6] = SetColorRecord(65535, 39424, 0);
        c.field[7] = palette(65535, 0, 0);
        c.box_back = SetColorRecord(14592, 18944, 22784);
        c.box_fore = SetColorRecord(65535, 65535, 54528);
        c.box_marker = SetColorRecord(42752, 45056, 46592);
        c.highlight_back = SetColorRecord(14592, 18944, 22784);
        c.highlight_value = SetColorRecord(65535, 65535, 65535);
        c.highlight_label = SetColorRecord(65535, 65535, 65535);
        c.picker_fore = SetColorRecord(52224, 65535, 65535);
    } else {
        c.highlight = SetColorRecord(65535, 65535, 65535);
        c.face = SetColorRecord(55296, 55296, 55296);
        c.shadow = SetColorRecord(40960, 40960, 40960);
        c.field[0] = window;
        c.field[1] = palette(12288, 12288, 12800);
        c.field[2] = palette(40960, 40960, 41472);
        c.field[3] = window;
        c.field[4] = c.face;
        c.field[5] = palette(12288, 12288, 12800);
        c.field[6] = palette(0, 65535, 0);
        c.field[7] = SetColorRecord(65535, 32767, 0);
        c.box_back = palette(55296, 55296, 56320);
        c.box_fore = window;
        c.box_marker = palette(12288, 12288, 12800);
        c.highlight_back = palette(55296, 55296, 56320);
        c.highlight_value = window;
        c.highlight_label = window;
        c.picker_fore = c.box_fore;
    }
    c.picker_back = c.box_back;
    c.gradient_highlight = c.highlight;
    c.gradient_face = c.face;
    c.gradient_shadow = c.shadow;
}

int32_t CellLeftMarginFor(uint16_t window_type, int32_t margin) {
    if (margin != 0 && (window_type & kStyledWindowBit)) margin += CellStyleExtraLeftMargin(Cells().style);
    return margin;
}

int32_t CellHeaderHeightFor(uint16_t window_type, int32_t left_margin) {
    if (!(window_type & kStyledWindowBit)) return 0;
    if (window_type == kEnvironmentType && left_margin < 12) return 0;
    return CellStyleExtraHeaderHeight(Cells().style);
}

void SetWindowLeftMargin(uint8_t* content, int32_t margin) {
    if (!content) return;
    const uint16_t type = view::ContentType(content);
    view::SetContentU16(content, view::content::kLeftMargin, uint16_t(CellLeftMarginFor(type, margin)));
}

void SetWindowHeaderHeight(uint8_t* content) {
    if (!content) return;
    const uint16_t type = view::ContentType(content);
    const int32_t margin = view::ContentI16(content, view::content::kLeftMargin);
    view::SetContentU16(content, view::content::kRulerHeight, uint16_t(CellHeaderHeightFor(type, margin)));
}

// --- Insets ------------------------------------------------------------------------------------

void InsetCellRectForValue() {
    view::PortState& p = view::Port();
    Cells().kept_x = p.object_x;
    Cells().kept_width = p.cell_width;
    if (style_index() == 1) {
        p.object_y = int16_t(p.object_y + 1);
        p.object_x = int16_t(p.object_x + 5);
        p.cell_width = int16_t(p.cell_width - 14);
    } else {
        p.object_y = int16_t(p.object_y + 3);
        p.object_x = int16_t(p.object_x + 3);
        p.cell_width = int16_t(p.cell_width - 5);
    }
}

void InsetCellRectForLabel() {
    view::PortState& p = view::Port();
    p.object_x = Cells().kept_x;
    p.cell_width = Cells().kept_width;
    p.object_y = int16_t(p.object_y + (style_index() == 1 ? 14 : 13));
}

int32_t InsetCellPoint(int32_t* x, int32_t* y) {
    if (style_index() == 1) {
        *x += 5, *y += 1;
        return 14;
    }
    *x += 3, *y += 3;
    return 13;
}

int32_t GetCellTextOffset() {
    return style_index() == 1 ? 6 : 3;
}

int32_t SetTextWidthFromWindow(int32_t origin_x, int32_t content_width) {
    view::Port().cell_width = int16_t(content_width - Cells().text_indent);
    return origin_x + Cells().text_indent;
}

// --- Frames, separators and backgrounds --------------------------------------------------------

void DrawCellFrame(int32_t x, int32_t y, int32_t width, bool erase) {
    const CellStyleColors& c = Cells().colors;
    app::PushTextColor();
    if (style_index() == 1) {
        const ColorRecord* lines[3] = {&c.highlight, &c.shadow, &c.face};
        for (int i = 0; i < 3; ++i) {
            fore(*lines[i]);
            app::DrawHLine(x, y + i, width);
        }
    } else {
        fore(c.shadow);
        app::FillBox(x, y, width, 2);
        if (erase)
            app::EraseHLine(x, y + 2, kLongLine);
        else
            app::DrawPatternHLine(x, y + 2, kLongLine);
    }
    app::PopTextColor();
}

void DrawCellFrameVertical(int32_t x, int32_t y, int32_t height, bool erase) {
    const CellStyleColors& c = Cells().colors;
    app::PushTextColor();
    if (style_index() == 1) {
        const ColorRecord* lines[3] = {&c.highlight, &c.shadow, &c.face};
        for (int i = 0; i < 3; ++i) {
            fore(*lines[i]);
            app::DrawVLine(x + i, y, height);
        }
    } else {
        fore(c.shadow);
        app::FillBox(x, y, 2, height);
        if (erase)
            app::EraseVLine(x + 2, y, height);
        else
            app::DrawPatternVLine(x + 2, y, height);
    }
    app::PopTextColor();
}

bool DrawFramedColumn(int32_t content_width, int32_t x, int32_t y, bool plain_background) {
    view::PortState& p = view::Port();
    const int32_t width = content_width - 3;
    p.cell_width = int16_t(width);
    if (width < 1) return false;
    if (drawing_frames()) {
        if (style_index() == 0) app::EraseBox(x, y, 2, kLongLine);
        DrawCellFrameVertical(x + width, y, kLongLine, style_index() == 0 && plain_background);
    }
    p.cell_width = int16_t(width - 2);
    view::PortClipToRect(x + 2, y, width - 2, kLongLine);
    return true;
}

void DrawRowSeparator(int32_t x, int32_t y, int32_t height) {
    if (!drawing_frames()) return;
    if (style_index() == 1) {
        view::PortState saved = view::PortSave();
        view::PortClipToRect(x - 6, y, 12, height);
        view::PortDrawSkinnedBoxA(x - 6, y, 6, height);
        view::PortRestore(saved);
        return;
    }
    app::PushTextColor();
    fore(Cells().colors.shadow);
    app::DrawVLine(x - 3, y, height);
    app::PopTextColor();
    app::EraseBox(x - 2, y, 2, height);
}

void DrawHeaderSeparator(int32_t x, int32_t y, int32_t height, int32_t right) {
    DrawRowSeparator(x, y, height);
    if (!drawing_frames() || style_index() == 1) return;
    app::PushTextColor();
    fore(Cells().colors.shadow);
    app::DrawHLine(x - 3, y - 3, right - (x - 3));
    app::FillBox(right - 3, y - 3, 3, 2);
    app::PopTextColor();
}

void DrawRaisedCellBackground(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!drawing_frames()) return;
    const CellStyleColors& c = Cells().colors;
    if (style_index() == 1) {
        view::PortDrawSkinnedBoxA(x - 6, y - 7, width + 12, height + 14);
        return;
    }
    DrawColorGradient(GradientRecord{x - 2, y + height, width + 1, 5, &c.gradient_face, &c.gradient_shadow});
    app::DrawBevelBox(x - 3, y - 3, width + 5, height + 8, true);
    DrawColorGradient(GradientRecord{x - 2, y - 4, width - 1, 5, &c.gradient_highlight, &c.gradient_face});
}

void DrawFrameLine(SpecEntry* spec, int32_t x, int32_t y, uint8_t* data) {
    if (!drawing()) {
        value(spec, x, y, data);
        return;
    }
    const view::PortState& p = view::Port();
    app::EraseBox(x, y, p.cell_width, p.cell_height);
    value(spec, x, y, data);
    if (Cells().field_frame == 0) return;
    view::PortPushAllColors();
    app::SetForeColorRGB(Cells().colors.field[1]);
    app::SetBackColorRGB(ColorRecord{0xFFFF, 0xFFFF, 0xFFFF});
    view::PortDrawSunkenEdges(x - 1, y - 1, p.cell_width + 2, p.cell_height + 2);
    view::PortPopAllColors();
}

void DrawValueInErasedCell(SpecEntry* spec, int32_t x, int32_t y, uint8_t* data) {
    const view::PortState& p = view::Port();
    if (drawing() && !(spec && (spec->kind & 0x80))) app::EraseBox(x, y, p.cell_width, p.cell_height);
    value(spec, x, y, data);
    if (drawing() && Cells().field_frame == 2)
        view::PortDrawSunkenEdges(x - 1, y - 1, p.cell_width + 2, p.cell_height + 2);
}

void DrawFieldWithBackground(SpecEntry* spec, int32_t x, int32_t y, uint8_t* data) {
    const view::PortState& p = view::Port();
    if (drawing()) {
        app::EraseBox(x, y, p.cell_width, p.cell_height);
        app::DrawStyledBox(x, y, 20, 20, kFieldSquareStyle);
        app::DrawStyledBox(x + 30, y, 20, 20, kFieldSquareStyle);
        app::FrameBox(x, y, p.cell_width, p.cell_height);
    }
    value(spec, x, y, data);
    DrawRaisedCellBackground(x, y, p.cell_width, p.cell_height);
}

void DrawGroupBox(int32_t x, int32_t y, int32_t width, int32_t height, const char* caption) {
    if (!drawing()) return;
    const int32_t text_width = caption ? app::TextWidth(caption) : 0;
    const int32_t gap_left = x + (width - text_width) / 2 - 2, gap_right = gap_left + text_width + 4;
    if (caption && *caption) {
        const uint32_t rop = app::Gdi().text_rop;
        app::Gdi().text_rop = app::kRopPaint;
        app::DrawStringTransparent(gap_left + 2, y - app::Gdi().ascent / 2, caption);
        app::Gdi().text_rop = rop;
    }
    app::PushTextColor();
    fore(ColorRecord{0xFFFF, 0xFFFF, 0xFFFF});
    if (text_width > 0) {
        app::DrawHLine(x, y, gap_left - x);
        app::DrawHLine(gap_right, y, x + width - gap_right);
    } else {
        app::DrawHLine(x, y, width);
    }
    app::DrawHLine(x, y + height - 1, width);
    app::DrawVLine(x, y, height);
    app::DrawVLine(x + width - 1, y, height);
    app::PopTextColor();
}

void DrawCaptionedField(SpecEntry* spec, int32_t x, int32_t y, uint8_t* data, const char* caption) {
    const view::PortState& p = view::Port();
    if (drawing()) {
        app::FrameBox(x, y, p.cell_width + 4, p.cell_height + 4);
        if (caption) view::PortDrawTextCentred(x, y, p.cell_width + 4, caption);
    }
    value(spec, x + 2, y + 4, data);
}

void DrawValueOverStyledBox(SpecEntry* spec, int32_t x, int32_t y, uint8_t* data) {
    constexpr uint16_t kFieldPattern = 4111;
    const view::PortState& p = view::Port();
    if (drawing()) app::DrawStyledBox(x, y, p.cell_width, p.cell_height, kFieldPattern);
    value(spec, x, y, data);
}

void RedrawPanelFromCell(int32_t content_width) {
    constexpr uint16_t kPanelRedrawMode = 3073;
    const view::PortState saved = view::PortSave();
    const uint16_t mode = view::RedrawParts();
    const uint32_t text_rop = app::Gdi().text_rop;
    const int32_t left = saved.object_x - 5, top = saved.object_y - 5;
    view::PortClipToRect(left, top, content_width - 2 - left, kLongLine);
    view::RedrawParts() = kPanelRedrawMode;
    view::SpecRedrawAll();
    view::RedrawParts() = mode;
    app::Gdi().text_rop = text_rop;
    view::PortRestore(saved);
}

void PanelRedrawClick() {
    constexpr uint16_t kPanelMode = 4;
    const uint16_t mode = view::RedrawParts();
    view::RedrawParts() = kPanelMode;
    view::SpecRedrawAll();
    view::RedrawParts() = mode;
}

// --- Texts in cells ----------------------------------------------------------------------------

int32_t DrawTextInCell(const char* label, int32_t width, SpecEntry* spec, int32_t x, int32_t y,
                       uint8_t* data) {
    if (!spec) return y;
    view::PortPushAllColors();
    view::PortSelectPlainColors();
    view::PortState& p = view::Port();
    width = cell_width_of(width);
    const int32_t height = p.cell_height;
    if (drawing()) {
        view::PortDrawRaisedFrame(x, y, width, height);
        if (label) {
            const int32_t line = std::max<int32_t>(app::Gdi().line_height, 1);
            app::DrawString(x + 1, y + (height - line) / 2, label);
        }
    }
    value(spec, x + width - p.cell_width, y, data);
    view::PortPopAllColors();
    return y + height + 3;
}

void DrawTextInCellWidth(int32_t x, int32_t y, int32_t width, int32_t height, SpecEntry* spec,
                         uint8_t* data) {
    view::PortState& p = view::Port();
    const int16_t kept = p.cell_width;
    p.cell_width = int16_t(cell_width_of(width));
    p.cell_height = int16_t(height);
    value(spec, x, y, data);
    p.cell_width = kept;
}

// --- Grid picker -------------------------------------------------------------------------------

GridLayout LayoutGridPicker(const GridPickerSpec& spec) {
    view::PortState& p = view::Port();
    const int32_t count = std::max(1, spec.count & 0x7F);
    const int32_t item_w = std::max<int32_t>(1, spec.item_width),
                  item_h = std::max<int32_t>(1, spec.item_height);
    GridLayout g;
    g.columns = std::max<int32_t>(1, p.cell_width / item_w);
    g.rows = (count - 1) / g.columns + 1;
    const bool was_18 = p.cell_height == 18;
    p.cell_height = int16_t(g.rows * item_h + (was_18 ? 2 : 0));
    if (!(spec.flags & kPickerKeepWidth)) {
        g.columns = (count - 1) / g.rows + 1;
        p.cell_width = int16_t(g.columns * item_w);
    }
    p.item_number = uint32_t(g.columns);
    if (spec.flags & kPickerGridRanges) {
        p.cell_width = int16_t(p.cell_width - 1);
        p.cell_height = int16_t(p.cell_height - 1);
    }
    return g;
}

int32_t DrawFieldText(const GridPickerSpec& spec, int32_t x, int32_t y, int32_t value) {
    LayoutGridPicker(spec);
    if (drawing()) DrawGridPicker(spec, x, y, value);
    return y + view::Port().cell_height;
}

bool GridItemSelected(const GridPickerSpec& spec, uint8_t code, int32_t value) {
    if (spec.flags & kPickerBitMask) return code < 32 && (uint32_t(value) >> code & 1);
    if (spec.flags & kPickerGridRanges) return value < 3 && code >= value && code <= value + 2;
    return value == code;
}

void DrawGridPicker(const GridPickerSpec& spec, int32_t x, int32_t y, int32_t value) {
    const view::PortState& p = view::Port();
    const int32_t count = spec.count & 0x7F;
    const int32_t item_w = std::max<int32_t>(1, spec.item_width),
                  item_h = std::max<int32_t>(1, spec.item_height);
    const int32_t columns = std::max<int32_t>(1, int32_t(p.item_number));
    const int32_t rows = count > 0 ? (count - 1) / columns + 1 : 1;
    const int32_t width = p.cell_width, height = p.cell_height;
    DrawRaisedCellBackground(x, y, width, height);
    view::PortPushAllColors();
    app::SetForeColorRGB(Cells().colors.picker_fore);
    app::SetBackColorRGB(Cells().colors.picker_back);
    app::EraseBox(x + columns * item_w, y, width - columns * item_w, height);
    app::EraseBox(x, y + rows * item_h, width, height - rows * item_h);
    for (int32_t i = 0; i < rows * columns; ++i) {
        const int32_t ix = x + (i % columns) * item_w, iy = y + (i / columns) * item_h;
        if (i >= count) {
            app::EraseBox(ix, iy, item_w, item_h);
            continue;
        }
        const uint8_t code = i < int32_t(spec.codes.size()) ? spec.codes[size_t(i)] : 0;
        // A code past the image set would read beyond it: it shows the placeholder box instead.
        if (!spec.images || code >= spec.image_count) {
            app::EraseBox(ix, iy, item_w, item_h);
            app::FrameBox(ix + 3, iy + 3, item_w - 6, item_h - 6);
            continue;
        }
        const uint32_t rop = GridItemSelected(spec, code, value) ? kRopNotSourceCopy : app::kRopCopy;
        app::DrawMonoBits(ix, iy, std::min(item_w, kPickerImageSize), std::min(item_h, kPickerImageSize), 4,
                          spec.images + size_t(code) * kPickerImageBytes, rop);
    }
    if (spec.flags & kPickerGridRanges) {
        for (int32_t c = 0; c <= columns; ++c)
            app::DrawVLine(x + c * item_w - (c == columns), y, rows * item_h);
        for (int32_t r = 0; r <= rows; ++r)
            app::DrawHLine(x, y + r * item_h - (r == rows), columns * item_w);
    }
    view::PortPopAllColors();
}

int32_t GridPickerClick(const GridPickerSpec& spec, int32_t x, int32_t y, int32_t mx, int32_t my,
                        int32_t value) {
    const int32_t count = spec.count & 0x7F;
    const int32_t item_w = std::max<int32_t>(1, spec.item_width),
                  item_h = std::max<int32_t>(1, spec.item_height);
    const int32_t columns = std::max<int32_t>(1, int32_t(view::Port().item_number));
    const int32_t column = std::clamp((mx - x) / item_w, 0, columns - 1),
                  row = std::max(0, (my - y) / item_h);
    int32_t item = row * columns + column;
    if (item >= count) item = 0;
    uint8_t code = item < int32_t(spec.codes.size()) ? spec.codes[size_t(item)] : 0;
    // Counts run to 127 but the code table is shorter: items past it have code 0.
    if ((spec.flags & kPickerHalfCell) && code == 0 && (mx - x) % item_w > item_w / 2 && item + 1 < count)
        code = item + 1 < int32_t(spec.codes.size()) ? spec.codes[size_t(item + 1)] : 0;
    if (spec.flags & kPickerBitMask) {
        if (code >= 32) return value;
        const uint32_t bit = 1u << code;
        return int32_t((spec.flags & kPickerOneBit) ? bit : uint32_t(value) ^ bit);
    }
    return code;
}

// --- Item lists --------------------------------------------------------------------------------

namespace {

int32_t item_row_height(int32_t font) {
    if (font == 102 && style_index() == 1) font = 1;
    const int32_t line = view::PortSetFontAndLineHeight(font);
    return std::max(16, line);
}

void draw_mixed(int32_t right, int32_t y, bool position) {
    app::DrawStringRight(right, y, position ? "* * * *" : "*");
}

} // namespace

int32_t DrawItemList(ItemListArgs& a) {
    view::PortState& p = view::Port();
    const CellStyleColors& c = Cells().colors;
    int32_t x = a.x, y = a.y;
    InsetCellPoint(&x, &y);
    const int32_t top = y, width = p.cell_width;
    view::PortPushAllColors();
    app::SetForeColorRGB(c.box_fore);
    app::SetBackColorRGB(c.box_back);
    if (a.title_height > 0) {
        int32_t title_x = x;
        if (a.highlight != kNoHighlight && Cells().window_type != 20) {
            if (drawing()) {
                app::PushTextColor();
                app::SetForeColorRGB(c.box_marker);
                app::FillBox(x + 1, y + (a.title_height - 7) / 2, 7, 7);
                app::PopTextColor();
            }
            title_x += 10;
        }
        p.cell_height = int16_t(a.title_height);
        value(a.title, title_x, y, a.record);
        y += a.title_height;
    }
    if (a.highlight >= 0) {
        const int32_t row = item_row_height(a.font);
        int32_t row_y = y - row;
        for (int32_t i = 0; i < a.count; ++i) {
            CellItem& it = a.items[i];
            if (it.flags & kItemHidden) continue;
            if (!(it.flags & kItemSameRow) || i == 0) row_y += row;
            const bool highlighted = i == a.highlight;
            const bool mixed = i < 32 && (a.mixed_mask >> i & 1);
            if (Cells().walk_mode == 770) {
                p.cell_height = int16_t(row);
                value(it.spec, x, row_y, nullptr);
                continue;
            }
            if (drawing()) {
                if (highlighted) {
                    SetListColorMode(0);
                    app::EraseBox(x, row_y, width, row);
                } else if (!(it.flags & kItemSameRow)) {
                    app::EraseBox(x, row_y, width, row);
                }
                const bool blank = i < 32 && (Cells().blank_label_mask >> i & 1);
                if (it.label && !blank && !(it.flags & kItemSameRow)) {
                    app::PushTextColor();
                    if (!highlighted) app::SetForeColorRGB(view::PortLayer().look.label_fore);
                    const int32_t line = std::max<int32_t>(app::Gdi().line_height, 1);
                    app::DrawString(x + 1, row_y + (row - line) / 2, it.label);
                    app::PopTextColor();
                }
                if (highlighted) {
                    SetListColorMode(1);
                    SetListColorMode(2);
                }
            }
            if (it.value_width == 0 && it.label)
                it.value_width = int16_t(std::max<int32_t>(1, width - app::TextWidth(it.label) - 8));
            int32_t vw = (it.flags & kItemFullWidth) ? width - 2 : cell_width_of(it.value_width);
            vw = std::clamp(vw, 0, std::max(0, width - 2));
            const int32_t right = x + width - 1;
            uint8_t* record = (it.flags & kItemAlternate) ? a.alternate : a.record;
            if (!record || mixed) {
                if (drawing()) {
                    app::FillBox(right - vw, row_y + 1, vw, row - 2);
                    if (mixed) {
                        app::PushBackColor();
                        app::SetBackColorRGB(c.box_fore);
                        app::PushTextColor();
                        app::SetForeColorRGB(c.box_back);
                        draw_mixed(right - 2, row_y + (row - app::Gdi().line_height) / 2,
                                   it.flags == kItemPosition);
                        app::PopTextColor();
                        app::PopBackColor();
                    }
                }
            } else {
                p.cell_width = int16_t(vw);
                p.cell_height = int16_t(row);
                value(it.spec, right - vw, row_y, record + it.offset);
                p.cell_width = int16_t(width);
            }
            if (drawing() && highlighted) SetListColorMode(3);
        }
        y = row_y + row;
    }
    view::PortPopAllColors();
    Cells().item_list_height = y - top;
    DrawRaisedCellBackground(x, top, width, y - top);
    p.cell_width = int16_t(width);
    return y;
}

// --- Colours and shading -----------------------------------------------------------------------

ColorRecord ShadeColor(const ColorRecord& base, int32_t percent) {
    const auto shade = [percent](uint16_t c) -> uint16_t {
        if (percent >= 0)
            return uint16_t(65535 - (65535 - int64_t(c)) * (100 - std::min(percent, 100)) / 100);
        return uint16_t(int64_t(c) * (100 + std::max(percent, -100)) / 100);
    };
    return ColorRecord{shade(base.red), shade(base.green), shade(base.blue)};
}

ColorRecord BlendColors(const ColorRecord& first, const ColorRecord& second, int32_t percent) {
    const auto blend = [percent](uint16_t a, uint16_t b) -> uint16_t {
        const int64_t v = int64_t(a) * percent / 100 + int64_t(b) * (100 - percent) / 100;
        return uint16_t(std::clamp<int64_t>(v, 0, 65535));
    };
    return ColorRecord{blend(first.red, second.red), blend(first.green, second.green),
                       blend(first.blue, second.blue)};
}

void ShadeForeColor(int32_t percent) {
    const ColorRecord* f = view::Port().fore;
    app::SetForeColorRGB(ShadeColor(f ? *f : view::kDefaultFore, percent));
}
void ShadeBackColor(int32_t percent) {
    const ColorRecord* b = view::Port().back;
    app::SetBackColorRGB(ShadeColor(b ? *b : view::kDefaultBack, percent));
}
void SetBlendedForeColor(const ColorRecord& first, const ColorRecord& second, int32_t percent) {
    app::SetForeColorRGB(BlendColors(first, second, percent));
}
void SetBlendedBackColor(const ColorRecord& first, const ColorRecord& second, int32_t percent) {
    app::SetBackColorRGB(BlendColors(first, second, percent));
}

void SetFaceShade(int index) {
    static constexpr int32_t kShades[4] = {20, 5, 0, -5};
    app::SetForeColorRGB(ShadeColor(Cells().colors.face, kShades[std::clamp(index, 0, 3)]));
}

void SetListColorMode(int mode) {
    const CellStyleColors& c = Cells().colors;
    const bool flat = style_index() == 0;
    switch (mode) {
    case 0:
    case 2:
    case 6:
        view::PortPushColors();
        app::SetForeColorRGB(mode == 0 ? c.highlight_label : c.highlight_value);
        app::SetBackColorRGB(c.highlight_back);
        if (flat) app::Gdi().text_rop = app::kRopInvertSource;
        break;
    case 1:
    case 3:
        view::PortPopColors();
        if (flat) app::Gdi().text_rop = app::kRopCopy;
        break;
    case 4:
        view::PortPushForeColor();
        app::SetForeColorRGB(c.highlight_value);
        break;
    case 5:
        view::PortPopForeColor();
        break;
    default:
        break;
    }
}

void DrawArrangeRowBackground(int32_t x, int32_t y, int32_t width, int32_t height,
                              const RowBackgroundOptions& o) {
    if (o.plain_background || o.grid) {
        app::PushTextColor();
        app::SetForeColorRGB(o.plain_background ? o.plain_colour : ShadeColor(Cells().colors.face, -5));
        app::DrawStyledBox(x, y, width, height, kFillStyleFore);
        app::PopTextColor();
    } else {
        view::PortFillBackground(x, y, width, height);
    }
    if (o.grid && o.draw_grid) {
        view::PortState& p = view::Port();
        const int16_t kept = p.cell_height;
        p.cell_height = int16_t(height);
        o.draw_grid(x, y, width, height, o.plain_background ? 1 : 3);
        p.cell_height = kept;
    }
}

// --- Gradients ---------------------------------------------------------------------------------

namespace {

uint16_t ramp(uint16_t a, uint16_t b, int32_t i, int32_t steps) {
    if (steps <= 0) return a;
    return uint16_t(int64_t(a) + (int64_t(b) - int64_t(a)) * i / steps);
}

ColorRecord ramp(const ColorRecord& a, const ColorRecord& b, int32_t i, int32_t steps) {
    return ColorRecord{ramp(a.red, b.red, i, steps), ramp(a.green, b.green, i, steps),
                       ramp(a.blue, b.blue, i, steps)};
}

} // namespace

void DrawColorGradient(const GradientRecord& g) {
    if (!g.start || !g.end || g.count == 0) return;
    const int32_t n = std::abs(g.count), dir = g.count < 0 ? -1 : 1;
    app::PushTextColor();
    for (int32_t i = 0; i < n; ++i) {
        const ColorRecord c = ramp(*g.start, *g.end, i, n - 1);
        const int32_t lx = g.x + i * g.x_step, ly = g.y + dir * i,
                      lw = g.width - i * (g.x_step + g.reduction);
        if (lw <= 0) continue;
        const int32_t fade = i > 0 ? std::min(g.fade * i, lw) : 0;
        for (int32_t k = 0; k < fade; ++k) {
            app::SetForeColorRGB(ramp(ColorRecord{0, 0, 0}, c, k, fade));
            app::FillBox(lx + k, ly, 1, 1);
        }
        app::SetForeColorRGB(c);
        app::FillBox(lx + fade, ly, lw - fade, 1);
    }
    app::PopTextColor();
}

void DrawColorGradientVertical(const VerticalGradientRecord& g) {
    if (!g.start || !g.end || g.count == 0) return;
    const int32_t n = std::abs(g.count), dir = g.count < 0 ? -1 : 1;
    app::PushTextColor();
    for (int32_t i = 0; i < n; ++i) {
        const int32_t h = g.height - i * (g.y_step + g.reduction);
        if (h <= 0) continue;
        app::SetForeColorRGB(ramp(*g.start, *g.end, i, n - 1));
        app::FillBox(g.x + dir * i, g.y + i * g.y_step, 1, h);
    }
    app::PopTextColor();
}

// --- Icons -------------------------------------------------------------------------------------

bool IconColourIsLight(const ColorRecord& colour) {
    return int64_t(colour.red) + 3 * int64_t(colour.green) >= 190000;
}

void DrawTextShadowed(int32_t x, int32_t y, int32_t icon, int32_t colour_index, int32_t mode, bool plain) {
    app::PushTextColor();
    if (plain) {
        app::SetForeColorRGB(ColorRecord{0, 0, 0});
        view::PortDrawNumberedIcon(x, y, icon, true);
        app::PopTextColor();
        return;
    }
    if (colour_index > 0 && colour_index < app::kProgramPaletteSize) {
        const ColorRecord c = from_ref(app::ProgramPalette()[size_t(colour_index)]);
        if (mode == 0 && IconColourIsLight(c) && Cells().icon_shadow) {
            app::SetForeColorRGB(view::PortLayer().look.default_text);
            view::PortDrawNumberedIcon(x + 1, y + 1, icon, true);
        }
        app::SetForeColorRGB(c);
    }
    view::PortDrawNumberedIcon(x, y, icon, true);
    app::PopTextColor();
}

// --- Event-list panel pieces -------------------------------------------------------------------

int32_t DrawKindButtonGrid(int32_t x, int32_t y, int32_t count,
                           void (*draw_button)(int index, int32_t x, int32_t y)) {
    constexpr int32_t kCell = 28;
    view::PortState& p = view::Port();
    p.cell_width = kCell;
    p.cell_height = kCell;
    int index = 0;
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 2; ++col, ++index) {
            if (index >= count) return y + kCell;
            if (draw_button) draw_button(index, x + col * kCell, y);
        }
        y += kCell;
    }
    if (index < count && draw_button) draw_button(index, x, y);
    return y;
}

int32_t DrawLabelledField(const char* label, int32_t x, int32_t y, SpecEntry* spec, uint8_t* data) {
    if (drawing() && label) {
        app::PushTextColor();
        app::SetForeColorRGB(view::PortLayer().look.default_text);
        app::DrawString(x, y, label);
        app::PopTextColor();
    }
    y += std::max<int32_t>(app::Gdi().line_height, 1);
    DrawFrameLine(spec, x, y, data);
    return y + view::Port().cell_height;
}

void IconToggleClick(uint8_t* content_byte, uint16_t modifiers, void (*toggle_command)(int argument)) {
    constexpr uint16_t kSecondButtonAlone = 32;
    if (modifiers == kSecondButtonAlone) {
        if (content_byte) *content_byte ^= 0x10;
        return;
    }
    if (toggle_command) toggle_command(0);
}

void DrawIconToggleButton(int32_t x, int32_t y, int32_t area_height) {
    if (!drawing()) return;
    constexpr int32_t kToggleIcon = 264;
    view::PortPushAllColors();
    view::PortSelectFieldColors();
    view::PortDrawNumberedIcon(x, y, kToggleIcon, false);
    app::EraseHLine(x, y + area_height - 2, view::Port().cell_width);
    view::PortPopAllColors();
}

// --- Window drawing outside the paint ----------------------------------------------------------

void BeginWindowDrawing() {
    CellGlobals::WindowDrawing& w = Cells().window_drawing;
    w.taken = false;
    if (!app::CurrentWindowRecord()) return;
    view::PortState& p = view::Port();
    w.cell_width = p.cell_width;
    w.cell_height = p.cell_height;
    w.font_size = app::Gdi().size_index;
    w.port = view::PortSave();
    w.device = app::Gdi().device;
    if (Cells().acquire_window_device) {
        if (void* d = Cells().acquire_window_device()) app::SetGdiDevice(static_cast<app::GdiDevice*>(d));
    }
    w.taken = true;
    const CellGlobals& c = Cells();
    view::PortClipToRect(c.tag_x, c.tag_y, c.tag_width, c.tag_height);
    app::SetFontSize(kHelpTagFontSize);
    app::Gdi().text_rop = app::kRopCopy;
    view::PortPushBackColor();
    if (const ColorRecord* face = view::PortColorOfIndex(kSystemFaceColour)) app::SetBackColorRGB(*face);
}

void EndWindowDrawing() {
    CellGlobals::WindowDrawing& w = Cells().window_drawing;
    if (!w.taken) return;
    view::PortPopBackColor();
    app::GdiDevice* used = app::Gdi().device;
    app::SetGdiDevice(static_cast<app::GdiDevice*>(w.device));
    if (Cells().release_window_device && used != w.device) Cells().release_window_device(used);
    app::SetFontSize(w.font_size < 0 ? 2 : w.font_size);
    view::PortRestore(w.port);
    view::Port().cell_width = w.cell_width;
    view::Port().cell_height = w.cell_height;
    w.taken = false;
}

} // namespace mizar::editors
