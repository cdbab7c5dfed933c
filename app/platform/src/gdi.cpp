#include "app/platform/gdi.h"

#include "app/platform/texts.h"
#include "platform/store/profile.h"

#include <algorithm>
#include <cctype>

#include "gdi_internal.h"

namespace mizar::app {

using namespace detail;

namespace {

GdiState& state() {
    static GdiState s;
    return s;
}

// Raster operations of one-bit images by mode.
constexpr std::array<uint32_t, 16> kMonoRops = {0xFF0062, 0xBB0226, 0x7700E6, 0x330008, 0xEE0086, 0xAA0029,
                                                0x660046, 0x220326, 0xDD0228, 0x990066, 0x550009, 0x1100A6,
                                                0xCC0020, 0x8800C6, 0x440328, 0x000042};

// The look's colours: three rows of 22 slots; rows one and three start with 16-colour palettes.
constexpr std::array<uint32_t, 16> kPalette16 = {0xFFFFFF, 0x000000, 0x0000C0, 0x00A000, 0xC00000, 0x00C0C0,
                                                 0xC000C0, 0xC0C000, 0xC0C0C0, 0x808080, 0x0000FF, 0x00FF00,
                                                 0xFF0000, 0x00FFFF, 0xFF00FF, 0xFFFF00};
} // namespace

uint32_t detail::slot_colour(int n) {
    if (n >= 0 && n < 16) return kPalette16[size_t(n)];
    if (n >= 44 && n < 60) {
        uint32_t c = kPalette16[size_t(n - 44)];
        // The second palette: the same hues, lighter.
        uint32_t r = c & 0xFF, g = c >> 8 & 0xFF, b = c >> 16 & 0xFF;
        r = (r + 0xFF) / 2, g = (g + 0xFF) / 2, b = (b + 0xFF) / 2;
        return r | g << 8 | b << 16;
    }
    if (n >= 16 && n < 66) {
        // Greys from dark to light for the rest.
        uint32_t v = uint32_t(0x30 + (n * 37) % 0xC0);
        return v | v << 8 | v << 16;
    }
    switch (n) {
    case 88:
        return kBlack;
    case 89:
        return kWhite;
    case 90:
        return 0xC0C0C0;
    default:
        return kWhite;
    }
}

// 8 x 8 patterns by number; 6 and 74 are the 50 % grey.
const uint8_t* detail::pattern_of(int p) {
    static uint8_t table[22][8];
    static bool made = false;
    if (!made) {
        for (int i = 0; i < 22; ++i)
            for (int r = 0; r < 8; ++r) {
                // Denser patterns for higher numbers: a set bit every (22 - i) positions.
                uint8_t row = 0;
                for (int c = 0; c < 8; ++c)
                    if (((r * 8 + c) * (i + 1)) % 22 < i + 1) row = uint8_t(row | (0x80 >> c));
                table[i][r] = row;
            }
        std::copy(kGrey, kGrey + 8, table[6]);
        made = true;
    }
    return (p >= 0 && p < 22) ? table[p] : kGrey;
}

namespace {

int table_index(int size) {
    switch (size) {
    case 100:
        return 10;
    case 101:
        return 12;
    case 102:
        return 16;
    default:
        return size;
    }
}

int font_height(int table) {
    return table <= 2 ? 12 + 2 * table : table;
}

GdiFont make_font(int table, uint16_t style) {
    GdiState& g = state();
    GdiFont f;
    f.face = g.face;
    f.height = font_height(table);
    int cw = g.table_char[size_t(table)];
    if (style & kStyleWide)
        f.width = cw * 5 / 4;
    else if (style & kStyleCondensed)
        f.width = cw * 3 / 4;
    f.bold = style & kStyleBold;
    f.italic = style & kStyleItalic;
    f.underline = style & kStyleUnderline;
    return f;
}

// The plain font defines the size's metrics, so it is made before any styled font of the size.
void ensure_plain(int table) {
    GdiState& g = state();
    if (g.table_filled[size_t(table)] || !g.device) return;
    GdiFont f = make_font(table, 0);
    g.fonts[table << 5] = f;
    GdiFontMetrics m = g.device->Metrics(f);
    g.table_line[size_t(table)] = int8_t(std::clamp(m.ascent + m.descent, -128, 127));
    g.table_ascent[size_t(table)] = int8_t(std::clamp(m.ascent, -128, 127));
    g.table_char[size_t(table)] = int8_t(std::clamp(m.digit_width, -128, 127));
    g.table_filled[size_t(table)] = true;
}

void take_metrics() {
    GdiState& g = state();
    if (g.size_index == kSymbolFontSize) {
        g.line_height = g.symbol_line;
        g.char_width = g.symbol_width;
        return;
    }
    int t = table_index(g.size_index);
    if (t < 0 || t >= kFontSizes) return;
    ensure_plain(t);
    g.line_height = g.table_line[size_t(t)];
    g.ascent = g.table_ascent[size_t(t)];
    g.char_width = g.table_char[size_t(t)];
}

int normalised(int index) {
    if (index < 0) return 0;
    if (index == kSymbolFontSize || (index >= 100 && index <= 102)) return index;
    return std::min(index, kFontSizes - 1);
}

bool fixed_pitch(std::string_view t) {
    if (t.empty() || uint8_t(t[0]) != 0xA0) return false;
    return std::none_of(t.begin(), t.end(), [](char c) { return std::isalpha(uint8_t(c)) != 0; });
}

} // namespace

namespace detail {

GdiState& gdi_state() {
    return state();
}

GdiRect rect_of(int32_t x, int32_t y, int32_t w, int32_t h) {
    return GdiRect{x, y, x + w, y + h};
}

void fill(const GdiRect& r, uint32_t colour) {
    GdiState& g = state();
    if (!g.device || r.right <= r.left || r.bottom <= r.top) return;
    g.device->Fill(r, colour);
}

// A one-pixel frame just inside `r`.
void frame_inside(const GdiRect& r, uint32_t colour) {
    if (r.right <= r.left || r.bottom <= r.top) return;
    fill({r.left, r.top, r.right, r.top + 1}, colour);
    fill({r.left, r.bottom - 1, r.right, r.bottom}, colour);
    fill({r.left, r.top, r.left + 1, r.bottom}, colour);
    fill({r.right - 1, r.top, r.right, r.bottom}, colour);
}

GdiRect grown(int32_t x, int32_t y, int32_t w, int32_t h, int32_t by) {
    return GdiRect{x - by, y - by, x + w + by, y + h + by};
}

GdiRect clipped(GdiRect r) {
    const GdiRect& c = state().clip;
    r.left = std::max(r.left, c.left);
    r.top = std::max(r.top, c.top);
    r.right = std::min(r.right, c.right);
    r.bottom = std::min(r.bottom, c.bottom);
    return r;
}

uint32_t pen_colour() {
    GdiState& g = state();
    return device_colour(g.pen.follows_text ? g.text_colour : g.pen.colour);
}

void line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour, GdiPenRop rop) {
    GdiState& g = state();
    if (!g.device) return;
    g.device->Line(x0, y0, x1, y1, colour, std::max(1, g.pen.width), rop);
}

} // namespace detail

namespace {

void text_at(int32_t x, int32_t y, std::string_view text, bool transparent) {
    GdiState& g = state();
    if (!g.device || text.empty()) return;
    GdiFont f = CurrentFont();
    uint32_t fore = device_colour(g.text_colour), back = device_colour(g.back_colour);
    // Disabled objects and the inverting operation show text in swapped colours over its extent.
    bool swapped = g.draw_state != 0 || g.text_rop == kRopInvertSource;
    if (swapped) std::swap(fore, back);
    bool opaque = swapped || (!transparent && g.text_rop == kRopCopy);
    if (fixed_pitch(text)) {
        // Digits keep a fixed pitch: each character in its own cell of the size's width.
        if (opaque) fill(rect_of(x, y, int32_t(text.size()) * g.char_width, g.line_height), back);
        for (size_t i = 1; i < text.size(); ++i) {
            std::string_view c = text.substr(i, 1);
            int32_t cx = x + int32_t(i) * g.char_width + (g.char_width - g.device->TextWidth(c, f)) / 2;
            g.device->Text(cx, y, c, f, fore, nullptr);
        }
        return;
    }
    g.device->Text(x, y, text, f, fore, opaque ? &back : nullptr);
}

} // namespace

GdiState& Gdi() {
    return state();
}
void ResetGdi() {
    state() = GdiState{};
}
void SetGdiDevice(GdiDevice* device) {
    GdiState& g = state();
    g.device = device;
    if (device) device->SetClip(nullptr);
}

GdiFont CurrentFont() {
    GdiState& g = state();
    int t = table_index(g.size_index);
    if (t < 0 || t >= kFontSizes) t = 2;
    ensure_plain(t);
    // Bit 5 of the style word asks for the wide form as bit 1 does.
    constexpr uint16_t kStyleWideToo = 0x20;
    uint16_t style = uint16_t((g.style & 0x1F) | ((g.style & kStyleWideToo) ? kStyleWide : 0));
    auto key = t << 5 | style;
    auto it = g.fonts.find(key);
    if (it != g.fonts.end()) return it->second;
    return g.fonts[key] = make_font(t, style);
}

void SelectTextFont() {
    int t = table_index(state().size_index);
    if (t < 0 || t >= kFontSizes) return; // the symbol mode keeps the device's font
    CurrentFont();
}

int32_t SetFontSize(int32_t index) {
    GdiState& g = state();
    int32_t previous = g.size_index;
    if (index == g.size_index) return previous;
    g.size_index = normalised(index);
    SelectTextFont();
    take_metrics();
    return previous;
}

void ForceFontSize(int32_t index) {
    state().size_index = -99;
    SetFontSize(index);
}

void SetFontSizeMetrics(int32_t index) {
    state().size_index = normalised(index);
    take_metrics();
}

void SetFontSizeIndex100() {
    state().saved_size = SetFontSize(100);
}
void RestoreFontSize() {
    SetFontSize(state().saved_size);
}

void SetSymbolFontSize(int32_t point_size, int32_t height) {
    GdiState& g = state();
    g.symbol_line = int16_t(height);
    g.symbol_width = int16_t(point_size > 0 ? point_size / 2 : 0);
}

void InitFonts() {
    GdiState& g = state();
    // A face named in the profile replaces the desktop's sans-serif font; without one, Japanese
    // texts take the desktop's interface face that has Japanese glyphs.
    g.face = platform::GetProfileString("Mizar", "Font", "");
    if (g.face.empty() && LanguageBase() / 100 == kLanguageJapanese && g.display.default_face)
        g.face = g.display.default_face(true);
    ForceFontSize(2);
}

void ReleaseFonts() {
    GdiState& g = state();
    g.fonts.clear();
    g.table_filled.fill(false);
    g.bitmap_cache.clear();
    g.palette_selected = false;
    g.size_index = -99;
}

int32_t TextWidth(std::string_view text) {
    GdiState& g = state();
    if (fixed_pitch(text)) return int32_t(text.size()) * g.char_width;
    if (!g.device) return 0;
    return g.device->TextWidth(text, CurrentFont());
}

int32_t TextWidthPlain(std::string_view text) {
    GdiState& g = state();
    const uint16_t saved = g.style;
    g.style = 0;
    const int32_t w = TextWidth(text);
    g.style = saved;
    return w;
}

int32_t TextWidthN(int32_t n, std::string_view text) {
    if (n > 0 && size_t(n) < text.size()) text = text.substr(0, size_t(n));
    return TextWidth(text);
}

int32_t CharWidth(char c) {
    return TextWidth(std::string_view(&c, 1));
}

void DrawString(int32_t x, int32_t y, std::string_view text) {
    GdiState& g = state();
    if (g.mark_texts) {
        std::string marked(text);
        marked += '\xA0';
        g.mark_texts = false;
        DrawString(x, y, marked);
        g.mark_texts = true;
        return;
    }
    if (g.size_index == kSymbolFontSize) {
        if (g.symbol_text_out) g.symbol_text_out(x, y, text);
        return;
    }
    if (g.pending_right_width != 0) {
        int32_t width =
            g.pending_right_width < 0 ? int32_t(text.size()) * g.char_width : g.pending_right_width;
        g.pending_right_width = 0;
        size_t skip = 0;
        while (skip < text.size() && (text[skip] == ' ' || uint8_t(text[skip]) == 0xA0))
            ++skip;
        text.remove_prefix(skip);
        if (g.device) {
            GdiRect box = clipped(rect_of(x, y, width, g.line_height));
            g.device->SetClip(&box);
            if (g.text_rop == kRopCopy) fill(box, device_colour(g.back_colour));
            text_at(x + width - TextWidth(text), y, text, true);
            g.device->SetClip(&g.clip);
        }
        return;
    }
    text_at(x, y, text, false);
}

void DrawStringRight(int32_t x, int32_t y, std::string_view text) {
    DrawString(x - TextWidth(text), y, text);
}

void DrawStringTransparent(int32_t x, int32_t y, std::string_view text) {
    GdiState& g = state();
    uint32_t saved = g.text_rop;
    g.text_rop = kRopPaint;
    DrawString(x, y, text);
    g.text_rop = saved;
}

void DrawStringShadowed(int32_t x, int32_t y, std::string_view text) {
    GdiState& g = state();
    DrawStringTransparent(x + 1, y + 1, text);
    uint32_t saved = g.text_colour;
    g.text_colour = 0x02FFFFFF;
    DrawStringTransparent(x, y, text);
    g.text_colour = saved;
}

void DrawStringSmall(int32_t x, int32_t y, std::string_view text) {
    const int32_t saved = SetFontSize(100);
    DrawString(x, y, text);
    if (saved < 0)
        state().size_index = saved; // still forces the next selection
    else
        SetFontSize(saved);
}

void DrawStringSmallPlain(int32_t x, int32_t y, std::string_view text) {
    GdiState& g = state();
    const uint16_t style = g.style;
    g.style = 0;
    DrawStringSmall(x, y, text);
    g.style = style;
}

int32_t EraseTextCells(int32_t x, int32_t y, int32_t n) {
    GdiState& g = state();
    int32_t w = n * g.char_width;
    fill(clipped(rect_of(x, y, w, g.line_height)), device_colour(g.back_colour));
    return w;
}

uint32_t SetForeColorRef(uint32_t reference) {
    uint32_t previous = state().text_colour;
    state().text_colour = reference;
    return previous;
}

uint32_t SetBackColorRefRet(uint32_t reference) {
    uint32_t previous = state().back_colour;
    state().back_colour = reference;
    return previous;
}

void SetForeColorRGB(const ColorRecord& record) {
    SetForeColorRef(ColorRefOf(record));
}
void SetBackColorRGB(const ColorRecord& record) {
    SetBackColorRefRet(ColorRefOf(record));
}

void PushTextColor() {
    GdiState& g = state();
    if (g.text_depth < 10) g.text_stack[size_t(g.text_depth)] = g.text_colour;
    ++g.text_depth;
}
void PopTextColor() {
    GdiState& g = state();
    if (g.text_depth == 0) return;
    --g.text_depth;
    // A stored -1 stands for the default colour.
    if (g.text_depth < 10) g.text_colour = g.text_stack[size_t(g.text_depth)];
    if (g.text_colour == 0xFFFFFFFFu) g.text_colour = 0x02000000;
}
void PushBackColor() {
    GdiState& g = state();
    if (g.back_depth < 10) g.back_stack[size_t(g.back_depth)] = g.back_colour;
    ++g.back_depth;
}
void PopBackColor() {
    GdiState& g = state();
    if (g.back_depth == 0) return;
    --g.back_depth;
    if (g.back_depth < 10) g.back_colour = g.back_stack[size_t(g.back_depth)];
    if (g.back_colour == 0xFFFFFFFFu) g.back_colour = 0x02FFFFFF;
}

uint32_t ColorSlot(int n) {
    return 0x02000000u | slot_colour(n);
}

void SetTextColorIndexed(uint32_t code) {
    SetForeColorRef(ColorSlot(int(code >> 8 & 0xF)));
}
void SetTextColorIndexedAlt(uint32_t code) {
    SetForeColorRef(PaletteColorAlt(code));
}
uint32_t PaletteColorAlt(uint32_t code) {
    return ColorSlot(44 + int(code >> 8 & 0xF));
}
void SetBackColorRef(uint32_t reference) {
    SetBackColorRefRet(reference);
}
void RestoreTextColor() {
    SetForeColorRef(0x02000000);
}
void RestoreBackColor() {
    SetBackColorRefRet(0x02FFFFFF);
}

void SetPenModeIndexed(int mode) {
    constexpr GdiPenRop kModes[] = {GdiPenRop::Copy, GdiPenRop::Copy, GdiPenRop::Merge, GdiPenRop::NotXor,
                                    GdiPenRop::White};
    state().pen.rop = (mode >= 0 && mode < 5) ? kModes[mode] : GdiPenRop::Copy;
}

void SetPenColor12(uint32_t code) {
    GdiState& g = state();
    if (code == 0xFFFF) {
        g.pen.follows_text = true;
        return;
    }
    g.pen.follows_text = false;
    if (code == 0xAAAA || code == 0x5555) {
        g.pen.colour = 0x02808080;
        return;
    }
    uint32_t r = (code >> 8 & 0xF) * 16, gr = (code >> 4 & 0xF) * 16, b = (code & 0xF) * 16;
    g.pen.colour = 0x02000000u | b << 16 | gr << 8 | r;
}

void SetPenColorRef(uint32_t reference) {
    state().pen.follows_text = false;
    state().pen.colour = reference;
}
void PenFollowsTextColor() {
    state().pen.follows_text = true;
}

int32_t SetPenWidth(int32_t width) {
    int32_t previous = state().pen.width;
    state().pen.width = width;
    return previous;
}

void PenMoveTo(int32_t x, int32_t y) {
    state().pen_x = x;
    state().pen_y = y;
}

void PenLineBy(int32_t dx, int32_t dy) {
    GdiState& g = state();
    line(g.pen_x, g.pen_y, g.pen_x + dx, g.pen_y + dy, pen_colour(), g.pen.rop);
    g.pen_x += dx;
    g.pen_y += dy;
}

void DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    line(x0, y0, x1, y1, pen_colour(), state().pen.rop);
    PenMoveTo(x1, y1);
}

namespace {
void vline(int32_t x, int32_t y, int32_t length, uint32_t colour, GdiPenRop rop) {
    if (length <= 0) return;
    int32_t end = std::min(y + length, state().clip.bottom);
    if (end > y) line(x, y, x, end, colour, rop);
}
void hline(int32_t x, int32_t y, int32_t length, uint32_t colour, GdiPenRop rop) {
    if (length <= 0) return;
    int32_t end = std::min(x + length, state().clip.right);
    if (end > x) line(x, y, end, y, colour, rop);
}
} // namespace

void DrawVLine(int32_t x, int32_t y, int32_t length) {
    vline(x, y, length, pen_colour(), state().pen.rop);
}
void DrawHLine(int32_t x, int32_t y, int32_t length) {
    hline(x, y, length, pen_colour(), state().pen.rop);
}
void EraseVLine(int32_t x, int32_t y, int32_t length) {
    vline(x, y, length, device_colour(state().back_colour), GdiPenRop::Copy);
}
void EraseHLine(int32_t x, int32_t y, int32_t length) {
    hline(x, y, length, device_colour(state().back_colour), GdiPenRop::Copy);
}
void DrawVLineXor(int32_t x, int32_t y, int32_t length) {
    vline(x, y, length, kBlack, GdiPenRop::NotXor);
}

void FrameBox(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return;
    if (state().pen.rop == GdiPenRop::NotXor) {
        FrameBoxXor(x, y, w, h);
        return;
    }
    frame_inside(grown(x, y, w, h, 1), device_colour(state().text_colour));
}

void FrameBoxOutside(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return;
    frame_inside(grown(x, y, w, h, 1), device_colour(state().back_colour));
}

void FrameBoxXor(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return;
    // Four not-XOR lines that do not overlap at the corners, so drawing twice restores the pixels.
    int32_t l = x - 1, t = y - 1, r = x + w, b = y + h;
    line(l, t, r + 1, t, kBlack, GdiPenRop::NotXor);
    line(l, b, r + 1, b, kBlack, GdiPenRop::NotXor);
    line(l, t + 1, l, b, kBlack, GdiPenRop::NotXor);
    line(r, t + 1, r, b, kBlack, GdiPenRop::NotXor);
}

void EraseBox(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return;
    fill(clipped(rect_of(x, y, w, h)), device_colour(state().back_colour));
}

void FillBox(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return;
    fill(rect_of(x, y, w, h), device_colour(state().text_colour));
}

void InvertBox(int32_t x, int32_t y, int32_t w, int32_t h) {
    GdiState& g = state();
    if (w <= 0 || h <= 0 || !g.device) return;
    GdiRect r = rect_of(x, y, w, h);
    r.bottom = std::min(r.bottom, g.clip.bottom);
    if (r.bottom <= r.top) return;
    g.device->PatternBlt(r, kGrey, 0, 0, kRopInvertDest);
}

void OverlayPatternBox(int32_t x, int32_t y, int32_t w, int32_t h) {
    GdiState& g = state();
    if (w <= 0 || h <= 0 || !g.device) return;
    // The set bits of the grey pattern whiten every other pixel: the disabled look.
    g.device->PatternBlt(rect_of(x, y, w, h), kGrey, kWhite, kBlack, kRopPatternOr);
}

void DrawStyledBox(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t style) {
    GdiState& g = state();
    if (w <= 0 || h <= 0) return;
    const uint32_t text = device_colour(g.text_colour), back = device_colour(g.back_colour);
    uint16_t frame = style & 0xE000;
    if (style & 0x1000) {
        // The 3-D frames belong to the port's frame painter; the fill keeps to the low 12 bits.
        if (g.frame_by_style) g.frame_by_style(x, y, w, h, style);
        frame = 0;
        style &= 0x0FFF;
    }
    switch (frame) {
    case 0x2000:
        frame_inside(rect_of(x, y, w, h), back);
        break;
    case 0x4000:
        frame_inside(grown(x, y, w, h, 1), text);
        frame_inside(rect_of(x, y, w, h), text);
        break;
    case 0x6000:
        frame_inside(grown(x, y, w, h, 1), back);
        frame_inside(rect_of(x, y, w, h), text);
        break;
    case 0x8000:
        frame_inside(rect_of(x, y, w, h), text);
        break;
    case 0xA000:
        frame_inside(grown(x, y, w, h, 1), text);
        frame_inside(rect_of(x, y, w, h), back);
        break;
    case 0xC000:
        frame_inside(grown(x, y, w, h, 2), text);
        break;
    case 0xE000:
        frame_inside(grown(x, y, w, h, 4), text);
        frame_inside(grown(x, y, w, h, 3), back);
        frame_inside(grown(x, y, w, h, 2), back);
        break;
    default:
        break;
    }
    const bool colour_device = g.device && g.device->BitsPerPixel() >= 4 && !g.monochrome;
    const int slot = style >> 8 & 0xF;
    if (slot != 0 && colour_device) {
        fill(rect_of(x, y, w, h), slot_colour((style & 0xF) >= 8 ? slot + 22 : slot));
        return;
    }
    const int p = style & 0x1F;
    if (p == 0 || p > 21) return;
    if (p == 1)
        fill(rect_of(x, y, w, h), back);
    else if (p == 15)
        fill(rect_of(x, y, w, h), text);
    else if (p == 21) {
        if (!colour_device) fill(rect_of(x, y, w, h), kWhite);
    } else if (colour_device)
        fill(rect_of(x, y, w, h), slot_colour(44 + p));
    else if (g.device)
        g.device->PatternBlt(rect_of(x, y, w, h), pattern_of(p), text, back, 0xF00021);
}

void EraseEllipse(const GdiRect& rect) {
    if (state().device) state().device->Ellipse(rect, &kWhite, nullptr);
}
void FillEllipse(const GdiRect& rect) {
    uint32_t c = device_colour(state().text_colour);
    if (state().device) state().device->Ellipse(rect, &c, nullptr);
}
void FrameEllipse(const GdiRect& rect) {
    uint32_t c = pen_colour();
    if (state().device) state().device->Ellipse(rect, nullptr, &c);
}

uint32_t MonoBitsRop(uint32_t mode) {
    return mode < 16 ? kMonoRops[mode] : mode;
}

void DrawMonoBits(int32_t x, int32_t y, int32_t w, int32_t h, int32_t row_bytes, const uint8_t* bits,
                  uint32_t mode) {
    GdiState& g = state();
    if (!g.device || !bits || w <= 0 || h <= 0) return;
    const uint32_t rop = MonoBitsRop(mode);
    const uint32_t text = device_colour(g.text_colour), back = device_colour(g.back_colour);
    if (rop == kRopPaint && text != kWhite) {
        // Two passes: clear the set bits to black, then OR the text colour into them.
        g.device->MonoBlt(x, y, w, h, row_bytes, bits, kRopAnd, kBlack, kWhite, text);
        g.device->MonoBlt(x, y, w, h, row_bytes, bits, kRopPaint, text, kBlack, text);
        return;
    }
    g.device->MonoBlt(x, y, w, h, row_bytes, bits, rop, text, back, text);
}

void DrawMonoBits16(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* bits, uint32_t mode) {
    DrawMonoBits(x, y, w, h, (w + 15) / 16 * 2, bits, mode);
}

void DrawImage(int32_t x, int32_t y, const GdiImage& image, const GdiRect& source, uint32_t rop) {
    GdiState& g = state();
    if (!g.device || image.width <= 0 || image.height <= 0) return;
    g.device->ImageBlt(x, y, image, source, MonoBitsRop(rop), device_colour(g.text_colour));
}

bool ReadImage(int32_t x, int32_t y, int32_t w, int32_t h, GdiImage* image) {
    GdiState& g = state();
    if (!g.device || !image || w <= 0 || h <= 0) return false;
    return g.device->ReadImage(GdiRect{x, y, x + w, y + h}, image);
}

namespace {
// The first tile position at or before `from` of a grid with pitch `size` through `origin`.
int32_t tile_start(int32_t from, int32_t origin, int32_t size) {
    int32_t off = (from - origin) % size;
    if (off < 0) off += size;
    return from - off;
}
} // namespace

void FillRectWithPattern(int32_t x, int32_t y, int32_t w, int32_t h, const GdiImage& image, int32_t origin_x,
                         int32_t origin_y) {
    GdiState& g = state();
    if (!g.device || w <= 0 || h <= 0 || image.width <= 0 || image.height <= 0) return;
    const GdiRect box = clipped(rect_of(x, y, w, h));
    if (box.right <= box.left || box.bottom <= box.top) return;
    for (int32_t ty = tile_start(box.top, origin_y, image.height); ty < box.bottom; ty += image.height)
        for (int32_t tx = tile_start(box.left, origin_x, image.width); tx < box.right; tx += image.width) {
            // Each tile is cut to the box, so nothing spills past it.
            const int32_t l = std::max(tx, box.left), t = std::max(ty, box.top);
            const int32_t r = std::min(tx + image.width, box.right),
                          b = std::min(ty + image.height, box.bottom);
            g.device->ImageBlt(l, t, image, GdiRect{l - tx, t - ty, r - tx, b - ty}, kRopCopy, 0);
        }
}

} // namespace mizar::app
