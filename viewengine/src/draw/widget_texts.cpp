// Texts fitted into fields and boxes, embossed and shadowed texts, and the field fonts.
#include "app/platform/gdi.h"
#include "viewengine/draw/port.h"
#include "viewengine/draw/port_fills.h"
#include "viewengine/draw/widget_draw.h"
#include "viewengine/value_formats.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace mizar::view {

namespace {

// A text whose first byte has this value may lose it in PortDrawTextFit when the field is one
// character too narrow. PortDrawSignedFieldText counts the same byte as a blank.
constexpr uint8_t kFixedMark = 0xA0;

// A null text becomes an empty view, so the drawing routines below need no null test. The view
// borrows the caller's characters and does not own them.
std::string_view view_of(const char* text) {
    return text ? std::string_view(text, std::strlen(text)) : std::string_view();
}

// A negative n, or one past the end, keeps the whole text. With "Tempo", n = 3 gives "Tem" while n
// = 9 and n = -1 both give "Tempo".
std::string_view prefix(const char* text, int32_t n) {
    std::string_view t = view_of(text);
    if (n >= 0 && size_t(n) < t.size()) t = t.substr(0, size_t(n));
    return t;
}

// Narrows the clip for a call and puts it back afterwards.
struct ClipScope {
    // Construction only records the four edges. The caller narrows the clip afterwards, so the
    // scope must be declared before PortClipRight or PortClipToRect, or it would save the narrowed
    // values.
    int32_t l, t, r, b;
    ClipScope() : l(Port().clip_left), t(Port().clip_top), r(Port().clip_right), b(Port().clip_bottom) {}
    ~ClipScope() {
        PortState& p = Port();
        p.clip_left = l, p.clip_top = t, p.clip_right = r, p.clip_bottom = b;
        PortApplyClip();
    }
};

// Relies on SetFontSize returning the size that was selected before. Scopes nest, because each one
// puts back what it found.
struct FontScope {
    int32_t previous;
    explicit FontScope(int32_t size) : previous(app::SetFontSize(size)) {}
    ~FontScope() { app::SetFontSize(previous); }
};

// Measures a size by selecting it for a moment. The height is read before the scope ends and the
// former font returns.
int32_t line_of(int32_t size) {
    FontScope f(size);
    return app::Gdi().line_height;
}

} // namespace

// One state is shared by all fields: the PortSetFieldText routines fill it and PortDrawFieldText
// reads it, so the setup must come before the drawing of each field.
FieldTextState& FieldText() {
    static FieldTextState s;
    return s;
}

const char* TextOfItem(SpecOperand& item) {
    return item.text();
}

// Returns 2 for equal texts, 1 when one text is the beginning of the other, and 0 when they differ
// or either is null. "Vol" against "Volume" gives 1, against "Vol" 2, against "Pan" 0.
int StrComparePrefix(const char* a, const char* b) {
    if (!a || !b) return 0;
    for (;; ++a, ++b) {
        if (*a != *b) return (*a == 0 || *b == 0) ? 1 : 0;
        if (*a == 0) return 2;
    }
}

// The style is only a field of the GDI state, so SelectTextFont has to follow both the change and
// the restoring for the font to match it.
void PortDrawLabelText(int32_t n, uint16_t style, int32_t x, int32_t y, const char* text) {
    app::GdiState& g = app::Gdi();
    const uint16_t saved = g.style;
    g.style = style;
    app::SelectTextFont();
    app::DrawStringTransparent(x, y, prefix(text, n));
    g.style = saved;
    app::SelectTextFont();
}

void PortDrawTextPrefix(int32_t n, int32_t x, int32_t y, const char* text) {
    app::DrawString(x, y, prefix(text, n));
}

// The field is n character widths wide: n = 4 at 7 pixels gives 28. The prefix is copied into a
// string because PortDrawTextFit needs a terminating zero, which a cut view lacks. A negative n
// gives a negative width, which draws the whole text without clipping or erasing.
void PortDrawTextPrefixFit(int32_t n, int32_t x, int32_t y, const char* text) {
    PortDrawTextFit(x, y, std::string(prefix(text, n)).c_str(), n * app::Gdi().char_width, 0);
}

void PortDrawTextInBox(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t box_style, uint32_t font_flags,
                       const char* text) {
    if (w <= 0 || h <= 0) return;
    app::DrawStyledBox(x, y, w, h, box_style);
    // The low two bits choose the font: 1 selects size 1, 2 and 3 select size 0, and 0 keeps the
    // current size.
    const int32_t size = (font_flags & 3) == 1 ? 1 : (font_flags & 3) ? 0 : app::Gdi().size_index;
    FontScope font(size);
    const uint16_t saved_state = DrawState();
    if (font_flags & 4) DrawState() = 4;
    app::GdiState& g = app::Gdi();
    const uint32_t saved_rop = g.text_rop;
    const int fill = box_style & 0x1F;
    // The fill number in the low five bits decides how the text combines with the box. Fills 1 and
    // 15 keep the current operation, 9 to 14 invert, the others paint; box style 0x2A has fill 10
    // and so inverts.
    if (fill != 1 && fill != 15) g.text_rop = (fill >= 9 && fill <= 14) ? app::kRopInvertSource : app::kRopPaint;
    const std::string_view t = view_of(text);
    const int32_t tw = app::TextWidth(t);
    // Centring applies only when the text is narrower than the box: x = 10, w = 100 and a text of
    // 40 start at 40. Otherwise the text starts one pixel inside the left edge and the clip cuts
    // what sticks out.
    const int32_t tx = (font_flags & 8) && tw < w ? x + (w - tw) / 2 : x + 1;
    const int32_t ty = y + std::max(0, (h - g.line_height) / 2);
    {
        ClipScope clip;
        PortClipToRect(x, y, w, h);
        app::DrawString(tx, ty, t);
    }
    g.text_rop = saved_rop;
    DrawState() = saved_state;
}

// The routine receives the whole text, and only the clip limits it to w. The clip is restored
// after the routine returns.
void PortDrawTextFitWith(int32_t x, int32_t y, int32_t w, const char* text, TextRoutine routine) {
    if (!routine) return;
    ClipScope clip;
    PortClipRight(x + w);
    routine(x, y, view_of(text));
}

// Returns the offset at which the text starts inside the field. A text wider than the field starts
// at the left, is clipped, and returns 0 whatever the flags say.
int32_t PortDrawTextAligned(int32_t x, int32_t y, int32_t w, const char* text, uint32_t flags) {
    const std::string_view t = view_of(text);
    const int32_t tw = app::TextWidth(t);
    const int32_t line = app::Gdi().line_height;
    if (tw > w) {
        ClipScope clip;
        PortClipRight(x + w);
        app::DrawString(x, y, t);
        return 0;
    }
    const int32_t free = w - tw;
    // Centre wins when both alignment flags are set. A field of 100 with a text of 40 leaves 60
    // free, so centring starts at 30 and right alignment at 60.
    const int32_t offset = (flags & kAlignCentre) ? free / 2 : (flags & kAlignRight) ? free : 0;
    // Erases just the strips left and right of the text; for the centred example these are 0 to 30
    // and 70 to 100. The text's own area is left to DrawString.
    if (flags & kAlignErase) {
        app::EraseBox(x, y, offset, line);
        app::EraseBox(x + offset + tw, y, w - offset - tw, line);
    }
    app::DrawString(x + offset, y, t);
    return offset;
}

void PortDrawTextCentred(int32_t x, int32_t y, int32_t w, const char* text) {
    PortDrawTextAligned(x, y, w, text, kAlignCentre);
}

void PortDrawText(int32_t x, int32_t y, int32_t w, const char* text) {
    PortDrawTextAligned(x, y, w, text, 0);
}

void PortDrawTextInTextColor(int32_t x, int32_t y, const char* text) {
    app::PushTextColor();
    if (Port().text) app::SetForeColorRGB(*Port().text);
    app::DrawStringTransparent(x, y, view_of(text));
    app::PopTextColor();
}

// Returns the measured width of the full text, even where it is clipped or loses its mark, so a
// caller can compare the result with the width it gave.
int32_t PortDrawTextFit(int32_t x, int32_t y, const char* text, int32_t width, int32_t mode) {
    app::GdiState& g = app::Gdi();
    std::string_view t = view_of(text);
    if (mode == kFitVCentre) y += std::max(0, (Port().cell_height - g.line_height) / 2);
    const int32_t tw = app::TextWidth(t);
    if (g.pending_right_width != 0 && width >= 0) {
        app::DrawString(x, y, t); // the drawing layer right-aligns it in the pending width
        return tw;
    }
    if (width < 0) {
        app::DrawString(x, y, t);
        return tw;
    }
    if (tw > width) {
        // A fixed-pitch number that fits without its mark loses the mark and stands at the right.
        if (!t.empty() && uint8_t(t[0]) == kFixedMark && tw - g.char_width <= width) {
            const std::string_view rest = t.substr(1);
            const int32_t rw = std::min(width, app::TextWidth(rest));
            app::EraseBox(x, y, width - rw, g.line_height);
            ClipScope clip;
            PortClipRight(x + width);
            app::DrawString(x + width - rw, y, rest);
            return tw;
        }
        ClipScope clip;
        PortClipRight(x + width);
        app::DrawString(x, y, t);
        return tw;
    }
    app::DrawString(x, y, t);
    // The rest of the field is erased so that no end of a longer former text stays visible.
    app::EraseBox(x + tw, y, width - tw, g.line_height);
    return tw;
}

// The shadow is drawn first, one pixel right and down, so that the text covers it. The colour is
// popped in between, which gives the upper text the caller's colour.
void PortDrawShadowedTextIn(int32_t x, int32_t y, const char* text, const app::ColorRecord& shadow) {
    const std::string_view t = view_of(text);
    app::PushTextColor();
    app::SetForeColorRGB(shadow);
    app::DrawStringTransparent(x + 1, y + 1, t);
    app::PopTextColor();
    app::DrawStringTransparent(x, y, t);
}

void PortDrawEmbossedText(int32_t x, int32_t y, const char* text) {
    const LookColours& c = PortLayer().look;
    switch (PanelLookKind(PanelLook())) {
    case PanelLookKind::Textured:
        app::PushTextColor();
        app::SetForeColorRGB(c.label_fore);
        app::DrawStringTransparent(x, y, view_of(text));
        app::PopTextColor();
        break;
    case PanelLookKind::Plain: // the plain look's shadow is its dark edge
        app::PushTextColor();
        app::SetForeColorRGB(c.dark_edge);
        app::DrawStringTransparent(x + 1, y + 1, view_of(text));
        app::PopTextColor();
        app::DrawStringTransparent(x, y, view_of(text));
        break;
    default:
        PortDrawShadowedTextIn(x, y, text, c.shadow);
        break;
    }
}

void PortDrawSignedFieldText(int32_t x, int32_t y, int32_t value, uint16_t format, int32_t width) {
    std::string t = FormattedText(value, format);
    // The sign replaces the blank before the first visible character, which keeps the text's
    // length: "  12" becomes " +12". Without such a blank the sign is inserted and the text grows
    // by one. Zero and negative values stay as formatted.
    const size_t first = t.find_first_not_of(" \xA0");
    if (value > 0 && first != std::string::npos) {
        if (first > 0)
            t[first - 1] = '+';
        else
            t.insert(t.begin(), '+');
    }
    PortDrawTextFit(x, y, t.c_str(), width, 0);
}

// Centre and right alignment go through the erasing aligned routine, where mode has no effect.
// Otherwise the vertical centring flag takes precedence over mode.
void PortDrawFieldText(int32_t mode, int32_t x, int32_t y, int32_t width, const char* text) {
    const FieldTextState& f = FieldText();
    if (f.flags & (kFieldCentre | kFieldRight)) {
        PortDrawTextAligned(x, y, width, text, kAlignErase | ((f.flags & kFieldCentre) ? kAlignCentre : kAlignRight));
        return;
    }
    PortDrawTextFit(x, y, text, width, (f.flags & kFieldVCentre) ? kFitVCentre : mode);
}

void PortDrawFieldTextFont(int32_t mode, int32_t x, int32_t y, int32_t width, const char* text) {
    FontScope font(FieldText().font_size);
    PortDrawFieldText(mode, x, y, width, text);
}

int32_t PortSetFontAndLineHeight(int32_t size) {
    app::SetFontSize(size);
    return app::Gdi().line_height;
}

// Tries the taller size first. From 6 pixels up the answer is 100; below that the height itself is
// returned, with negative heights raised to 0.
int32_t PortSizeForHeight(int32_t height) {
    if (height >= line_of(1)) return 1;
    if (height >= line_of(0)) return 0;
    return height >= 6 ? 100 : std::max<int32_t>(height, 0);
}

// Unlike the measuring helpers, this leaves the chosen font selected.
int32_t PortFontForHeight(int32_t height) {
    app::SetFontSize(PortSizeForHeight(height));
    return app::Gdi().char_width;
}

// Stores the size for later field drawing and also selects it now, so measurements made right
// afterwards already use it.
void PortSetFieldTextHeight(int32_t height, uint32_t flags) {
    FieldTextState& f = FieldText();
    f.font_size = PortSizeForHeight(height);
    f.for_height = height, f.flags = flags;
    app::SetFontSize(f.font_size);
}

// The variant for fields that never use the small size: anything lower than size 1's line is 0.
void PortSetFieldTextHeightAlt(int32_t height, uint32_t flags) {
    FieldTextState& f = FieldText();
    f.font_size = height >= line_of(1) ? 1 : 0;
    f.for_height = height, f.flags = flags;
    app::SetFontSize(f.font_size);
}

// Chooses among the three small codes by fixed limits: a height of 16 gives 102, 12 gives 101 and
// 7 gives 100.
void PortSetFieldTextHeightSmall(int32_t height, uint32_t flags) {
    FieldTextState& f = FieldText();
    f.font_size = height >= 16 ? 102 : height >= 8 ? 101 : 100;
    f.for_height = height, f.flags = flags;
    app::SetFontSize(f.font_size);
}

// Changes only the size; the height and alignment flags of the last setup stay in force.
void PortSetFieldTextFont(int32_t size) {
    FieldText().font_size = size;
    app::SetFontSize(size);
}

void PortSetFieldFont() {
    app::SetFontSize(FieldText().font_size);
}

int32_t PortSelectFontSize(int32_t code) {
    app::SetFontSize(code);
    return app::Gdi().line_height;
}

FontMetrics PortFontMetricsForSize(int32_t code) {
    FontScope font(code);
    const app::GdiState& g = app::Gdi();
    return FontMetrics{g.line_height, g.char_width, g.ascent};
}

void PortDrawDottedGuide() {
    const PortState& p = Port();
    // The guide lies on the last pixel row of the cell: a top of 20 and a height of 16 put it at
    // 35.
    app::DrawDottedHLine(p.object_x, p.object_y + p.cell_height - 1, p.cell_width);
}

} // namespace mizar::view
