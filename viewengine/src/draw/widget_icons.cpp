// Numbered icons, icon labels and icon buttons, the popup button and the digit display. The
// icons are drawn by the program itself: each one shows its bank's glyph and its number.
#include "app/platform/gdi.h"
#include "viewengine/draw/port.h"
#include "viewengine/draw/port_fills.h"
#include "viewengine/draw/widget_draw.h"
#include "viewengine/value_formats.h"
#include "viewengine/widgets.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace mizar::view {

namespace {

// Icons per bank. The numbering is cumulative, so changing one size shifts the numbers of the
// banks after it.
constexpr std::array<int, kIconBanks> kBankSizes = {10, 17, 15, 14, 14, 13, 14, 17, 14, 17,
                                                    15, 14, 20, 18, 15, 16, 24, 20, 21};
// A row takes 32 bits, so an icon may be at most 32 pixels wide.
constexpr int32_t kRowBytes = 4;

// A one-bit canvas of one icon.
struct IconBits {
    std::array<uint8_t, kIconBytes> bits{};
    void set(int32_t x, int32_t y) {
        // Points outside the canvas are dropped, so shapes may run over the edge without writing
        // outside the array.
        if (x < 0 || y < 0 || x >= kIconWidth || y >= kIconHeight) return;
        // The leftmost pixel is the highest bit: (10, 2) sets 0x20 in byte 2 * 4 + 1 = 9.
        bits[size_t(y * kRowBytes + x / 8)] |= uint8_t(0x80 >> (x & 7));
    }
    void hline(int32_t x, int32_t y, int32_t n) {
        for (int32_t i = 0; i < n; ++i) set(x + i, y);
    }
    void vline(int32_t x, int32_t y, int32_t n) {
        for (int32_t i = 0; i < n; ++i) set(x, y + i);
    }
};

// 3 x 5 digits, one row of three bits each.
constexpr uint8_t kTinyDigits[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 3, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 2, 2}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

void tiny_number(IconBits& icon, int32_t number, int32_t right, int32_t top) {
    const std::string digits = std::to_string(number);
    // Each digit takes 3 columns and a gap, and the last one ends just before right: two digits
    // with right = 20 start at 13 and 17 and end in column 19.
    int32_t x = right - int32_t(digits.size()) * 4 + 1;
    for (char c : digits) {
        // The number must not be negative, since a minus sign has no entry in the table. The icon
        // table passes numbers from 2 up.
        const uint8_t* rows = kTinyDigits[c - '0'];
        for (int32_t r = 0; r < 5; ++r)
            for (int32_t b = 0; b < 3; ++b)
                if (rows[r] >> (2 - b) & 1) icon.set(x + b, top + r);
        x += 4;
    }
}

// The glyph of a bank, in a 9 x 9 square: shapes of the transport and edit tools, filled or open.
void bank_glyph(IconBits& icon, int bank, int32_t x0, int32_t y0) {
    // Six shapes alternate between filled and open: banks 0 to 5 are filled, 6 to 11 open, 12 to
    // 17 filled and 18 open again.
    const bool filled = bank / 6 % 2 == 0;
    switch (bank % 6) {
    case 0: // a triangle pointing right
        // The height drops by 2 every second column: column 3 starts one row down and is 7 high,
        // column 8 is the single tip pixel.
        for (int32_t c = 0; c < 9; ++c) {
            const int32_t top = y0 + c / 2, length = 9 - 2 * (c / 2);
            if (filled || c == 0)
                icon.vline(x0 + c, top, length);
            else
                icon.set(x0 + c, top), icon.set(x0 + c, top + length - 1);
        }
        break;
    case 1: // a square
        for (int32_t r = 0; r < 9; ++r)
            if (filled || r == 0 || r == 8)
                icon.hline(x0, y0 + r, 9);
            else
                icon.set(x0, y0 + r), icon.set(x0 + 8, y0 + r);
        break;
    case 2: // a circle
        for (int32_t r = 0; r < 9; ++r)
            for (int32_t c = 0; c < 9; ++c) {
                // Squared distance from the centre (4, 4). The limit 17 takes in (3, 0) but not
                // (2, 0); open circles keep only 10 to 17, a ring.
                const int32_t d = (r - 4) * (r - 4) + (c - 4) * (c - 4);
                if (d <= 17 && (filled || d >= 10)) icon.set(x0 + c, y0 + r);
            }
        break;
    case 3: // two bars
        for (int32_t k = 0; k < 2; ++k) {
            icon.vline(x0 + 1 + k * 5, y0, 9), icon.vline(x0 + 3 + k * 5, y0, 9);
            if (filled) icon.vline(x0 + 2 + k * 5, y0, 9);
        }
        break;
    case 4: // an arrow to the left
        icon.hline(x0, y0 + 4, 9);
        for (int32_t c = 1; c < 5; ++c) icon.set(x0 + c, y0 + 4 - c), icon.set(x0 + c, y0 + 4 + c);
        if (filled) icon.hline(x0, y0 + 3, 9), icon.hline(x0, y0 + 5, 9);
        break;
    default: // a note
        for (int32_t r = 6; r < 9; ++r) icon.hline(x0, y0 + r, filled ? 4 : 1), icon.set(x0 + 3, y0 + r);
        icon.hline(x0, y0 + 6, 4), icon.hline(x0, y0 + 8, 4);
        icon.vline(x0 + 3, y0, 7);
        icon.hline(x0 + 4, y0, 3), icon.hline(x0 + 4, y0 + 1, filled ? 3 : 1);
        break;
    }
}

IconBits make_numbered_icon(int32_t number, int bank) {
    IconBits icon;
    // The frame: square for even banks, with cut corners for odd ones.
    const int32_t cut = bank & 1;
    icon.hline(cut, 0, kIconWidth - 2 * cut), icon.hline(cut, kIconHeight - 1, kIconWidth - 2 * cut);
    icon.vline(0, cut, kIconHeight - 2 * cut), icon.vline(kIconWidth - 1, cut, kIconHeight - 2 * cut);
    bank_glyph(icon, bank, 3, 3);
    tiny_number(icon, number, kIconWidth - 3, 8);
    // The bank as a row of dots above the number.
    for (int32_t k = 0; k <= bank % 5; ++k) icon.set(kIconWidth - 3 - 2 * k, 3);
    return icon;
}

// Icon 1: the pointer tool.
IconBits make_pointer_icon() {
    IconBits icon;
    for (int32_t r = 0; r < 10; ++r) icon.hline(9, 2 + r, std::min(r + 1, 7));
    icon.vline(11, 12, 3), icon.vline(12, 12, 3);
    return icon;
}

struct IconTable {
    std::vector<IconBits> icons; // index: number
    IconTable() {
        // One entry for each number from 0, so the icon number is the index. Numbers without a
        // place in a bank keep a blank canvas.
        icons.resize(kLastIcon + 1);
        icons[1] = make_pointer_icon();
        for (int32_t n = 2; n <= kLastIcon; ++n) {
            int bank = 0, index = 0;
            if (NumberedIconPlace(n, &bank, &index)) icons[size_t(n)] = make_numbered_icon(n, bank);
        }
    }
};

const IconTable& icon_table() {
    // Built on first use and constant afterwards, so the bit pointers handed out by
    // NumberedIconBits stay valid.
    static const IconTable table;
    return table;
}

// The position of a marker here selects the base in kSetBase, so both tables must keep the same
// order and length.
constexpr unsigned char kIconMarkers[] = {'~', '}', 0xD9, 0xA3, '{', 0xD8};
// Each marker's set starts at a numbered icon of its own.
constexpr int32_t kSetBase[] = {2, 56, 110, 164, 218, 272};
constexpr int32_t kSkinSetIcon = 48;

// The small down arrow of popup buttons, 8 x 8.
constexpr uint8_t kPopupArrow[8] = {0x00, 0x00, 0xFE, 0x7C, 0x38, 0x10, 0x00, 0x00};

// An icon larger than the box gets a negative offset and hangs over on both sides.
void draw_icon_centred(int32_t icon, int32_t x, int32_t y, int32_t w, int32_t h) {
    PortDrawNumberedIcon(x + (w - kIconWidth) / 2, y + (h - kIconHeight) / 2, icon, true);
}

} // namespace

// Walks the banks from number 2, leaving one number free after each: 11 is bank 0, index 9; 12 is
// unused; 13 is bank 1, index 0. Either output may be null, and neither is written when the result
// is false.
bool NumberedIconPlace(int32_t number, int* bank, int* index) {
    if (number < 2 || number > kLastIcon) return false;
    int32_t start = 2;
    for (int b = 0; b < kIconBanks; ++b) {
        if (number < start + kBankSizes[size_t(b)]) {
            if (bank) *bank = b;
            if (index) *index = number - start;
            return true;
        }
        if (number == start + kBankSizes[size_t(b)]) return false; // the unused number after a bank
        start += kBankSizes[size_t(b)] + 1;
    }
    return false;
}

const uint8_t* NumberedIconBits(int32_t number) {
    // The test guards the index: numbers out of range or between banks return null without
    // touching the table.
    if (number == 1 || NumberedIconPlace(number, nullptr, nullptr))
        return icon_table().icons[size_t(number)].bits.data();
    return nullptr;
}

void PortDrawNumberedIcon(int32_t x, int32_t y, int32_t number, bool transparent) {
    // Zero, negative and too large numbers show a placeholder box, while an unused number within
    // the range clears its cell further down.
    if (number <= 0 || number > kLastIcon) {
        app::DrawStyledBox(x + 2, y + 2, 21, 12, DrawState() ? 0x200F : 0x6001);
        return;
    }
    const uint8_t* bits = NumberedIconBits(number);
    if (!bits) {
        app::EraseBox(x, y, kIconWidth, kIconHeight);
        return;
    }
    // A nonzero draw state takes precedence over the transparent flag.
    const uint32_t rop = DrawState() ? 0x330008u : transparent ? app::kRopPaint : app::kRopCopy;
    app::DrawMonoBits(x, y, kIconWidth, kIconHeight, kRowBytes, bits, rop);
}

bool IsIconLabel(const char* label) {
    if (!label || !*label) return false;
    // The letter counts only when it stands alone; a longer text starting with it is an ordinary
    // label.
    if (label[0] == 'A' && label[1] == 0) return true;
    // The cast matters where char is signed: markers above 0x7F would otherwise compare as
    // negative and never match.
    return std::find(std::begin(kIconMarkers), std::end(kIconMarkers), uint8_t(label[0])) != std::end(kIconMarkers);
}

int32_t IconOfLabel(const char* label) {
    if (!IsIconLabel(label)) return 0;
    // This label has a fixed icon in the first set: 2 + 48 = 50.
    if (label[0] == 'A' && label[1] == 0) return kSetBase[0] + kSkinSetIcon;
    const auto* m = std::find(std::begin(kIconMarkers), std::end(kIconMarkers), uint8_t(label[0]));
    // A marker with nothing after it reads the terminating zero, which gives -65 and so the result
    // -1.
    const int32_t letter = int32_t(uint8_t(label[1])) - 'A';
    // A letter before "A" or past the set's end shows the empty box.
    if (letter < 0) return -1;
    // The second marker followed by "C" gives 56 + 2 = 58.
    return kSetBase[m - std::begin(kIconMarkers)] + letter;
}

void PortDrawIconButton(int32_t x, int32_t y, int32_t w, int32_t h, int32_t icon, int state) {
    if (w <= 0 || h <= 0) return;
    PortDrawButtonFrame(x, y, w, h, state);
    const uint16_t saved = DrawState();
    // Set only after the frame is drawn, so it affects just the icon. The old state is put back
    // below, or later drawing would inherit it.
    if (state == 4) DrawState() = 4;
    // States 2 and 3 move the icon one pixel right and down.
    const int32_t shift = (state == 2 || state == 3) ? 1 : 0;
    draw_icon_centred(icon, x + shift, y + shift, w, h);
    DrawState() = saved;
}

void PortDrawSkinIcon(const char* label, int32_t x, int32_t y, int32_t w, int32_t h, int state) {
    if (w <= 0 || h <= 0) return;
    // A text that is no icon label gives 0, which ends up as the placeholder box of
    // PortDrawNumberedIcon.
    const int32_t icon = IconOfLabel(label);
    // The textured look draws its own box and neither shifts the icon nor changes the draw state;
    // states 2 and 3 only choose the selected skin.
    if (PanelLookKind(PanelLook()) == PanelLookKind::Textured) {
        PortDrawSkinnedBoxSel(x, y, w, h, state == 2 || state == 3);
        draw_icon_centred(icon, x, y, w, h);
        return;
    }
    PortDrawIconButton(x, y, w, h, icon, state);
}

void PortDrawPopupButton(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return;
    const PanelLookKind look = PanelLookKind(PanelLook());
    if (look == PanelLookKind::Textured || look == PanelLookKind::Plain) {
        PortDrawSkinnedBoxSel(x, y, w, h, false);
    } else {
        app::EraseBox(x, y, w, h);
        PortDrawSunkenFrame(x, y, w, h);
    }
    app::DrawMonoBits(x + (w - 8) / 2, y + (h - 8) / 2, 8, 8, 1, kPopupArrow, app::kRopPaint);
}

// --- Digit display ---------------------------------------------------------------------------------

int32_t DigitCellHeight(int32_t size_class) {
    // Unlisted classes give 0, which DigitCellWidth and the digit display take as "no such size".
    switch (size_class) {
    case 0: return 8;
    case 1: return 10;
    case 2: return 16;
    case 4: return 12;
    case 5: return 14;
    case 6: return 18;
    case 7: return 22;
    case 20: case 24: case 28: case 32: return size_class;
    default: return 0;
    }
}

int32_t DigitCellWidth(int32_t size_class) {
    const int32_t h = DigitCellHeight(size_class);
    // The width follows from the height in whole numbers: 16 gives 80 / 8 + 1 = 11.
    return h ? h * 5 / 8 + 1 : 0;
}

namespace {

// Seven segments: a top, b upper right, c lower right, d bottom, e lower left, f upper left, g middle.
constexpr uint8_t kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

void draw_digit_cell(char c, int32_t x, int32_t y, int32_t w, int32_t h) {
    // In an 11 x 16 cell the strokes are 2 thick, the digit is 8 wide and the middle bar starts 7
    // rows down. The 3 columns left over separate it from the next digit.
    const int32_t t = std::max(1, h / 8), dw = w - 1 - t, mid = y + (h - t) / 2;
    const int32_t half = (h - t) / 2;
    uint8_t segments = 0;
    if (c >= '0' && c <= '9') segments = kSegments[c - '0'];
    else if (c == '-') segments = 0x40;
    else if (c == '.' || c == ',' || c == ':') {
        app::FillBox(x + dw / 2, y + h - t, t, t);
        if (c == ':') app::FillBox(x + dw / 2, y + h / 3, t, t);
        return;
    } else if (c == '+') {
        app::FillBox(x, mid, dw, t);
        app::FillBox(x + (dw - t) / 2, y + h / 4, t, h / 2);
        return;
    } else {
        return; // blanks and fill characters
    }
    if (segments & 0x01) app::FillBox(x, y, dw, t);
    if (segments & 0x02) app::FillBox(x + dw - t, y, t, half + t);
    if (segments & 0x04) app::FillBox(x + dw - t, mid, t, h - (mid - y));
    if (segments & 0x08) app::FillBox(x, y + h - t, dw, t);
    if (segments & 0x10) app::FillBox(x, mid, t, h - (mid - y));
    if (segments & 0x20) app::FillBox(x, y, t, half + t);
    if (segments & 0x40) app::FillBox(x, mid, dw, t);
}

} // namespace

// Formats the value, then draws it either as a string in a font (classes 100 to 102) or in segment
// cells. Only the cell form records its geometry in the field state, and an unknown class returns
// before that too.
void PortDrawDigitDisplay(int32_t x, int32_t y, int32_t rows, int32_t size_class, int32_t value, uint16_t format) {
    const std::string text = FormattedText(value, format);
    FieldTextState& f = FieldText();
    if (size_class >= 100 && size_class <= 102) {
        const int32_t previous = app::SetFontSize(size_class);
        app::DrawString(x, y, text);
        app::SetFontSize(previous);
        return;
    }
    const int32_t h = DigitCellHeight(size_class), w = DigitCellWidth(size_class);
    if (h == 0) return;
    constexpr int32_t kRowCells = 12;
    f.digit_x = x, f.digit_y = y, f.digit_cell = w, f.digit_pitch = kRowCells * w, f.digit_rows = rows;
    const bool textured = PanelLookKind(PanelLook()) == PanelLookKind::Textured;
    app::PushTextColor();
    if (textured) app::SetForeColorRGB(PortLayer().look.label_fore);
    const PortState& p = Port();
    // Each row follows the last to the right at the same y: with cells 11 wide the second starts
    // 132 further on. Zero or negative rows count as one, and text beyond 12 characters per row is
    // cut off.
    for (int32_t r = 0; r < std::max(1, rows); ++r) {
        const size_t first = size_t(r * kRowCells);
        // Ends the loop when the text is used up, and keeps substr from starting past its end.
        if (first >= text.size()) break;
        const int32_t rx = x + r * kRowCells * w;
        // Rows outside the clip are skipped, not ended on, because a later one further right may
        // be visible.
        if (rx >= p.clip_right || rx + kRowCells * w <= p.clip_left || y >= p.clip_bottom || y + h <= p.clip_top)
            continue;
        const std::string cells = text.substr(first, size_t(kRowCells));
        // The cells only paint lit segments, so the old digits must be erased first. Only cells
        // that hold a character are cleared.
        app::EraseBox(rx, y, int32_t(cells.size()) * w, h);
        for (size_t i = 0; i < cells.size(); ++i) draw_digit_cell(cells[i], rx + int32_t(i) * w, y, w, h);
    }
    app::PopTextColor();
}

} // namespace mizar::view
