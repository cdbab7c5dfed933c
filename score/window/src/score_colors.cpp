/*
 * Fills the score settings with default colours and names, sets the fore and back colours for
 * staves, voices and regions, and draws numerals out of filled boxes. The colour setters read one
 * shared state, ScoreDrawColorState, in which output_lock silences the staff, voice and background
 * setters and the black-and-white flags replace the colours. Object colours and the colour picker
 * come from the program through ScoreColorHookTable; a hook may be unset, and then a grey, the
 * background colour or a plain refusal takes its place. The numerals reach the drawing layer once
 * InstallBlockDigitFont has set the symbol_text_out hook.
 */
#include "score/window/score_colors.h"

#include <algorithm>
#include <cstdio>

#include "platform/core/byteorder.h"

namespace mizar::score {

namespace {

// As 8-bit components; the records hold them shifted left by 8.
constexpr uint8_t kDefaults[kScoreDefaultColors][3] = {
    {255, 0, 0},   {0, 255, 0},   {0, 0, 255},   {100, 150, 0}, {100, 0, 150}, {0, 100, 150}, {150, 100, 0},
    {150, 0, 100}, {0, 150, 100}, {50, 200, 0},  {50, 0, 200},  {0, 50, 200},  {150, 100, 0}, {150, 0, 100},
    {0, 150, 100}, {50, 200, 0},  {255, 0, 0},   {0, 255, 0},   {0, 0, 255},   {100, 150, 0}, {100, 0, 150},
    {0, 100, 150}, {150, 100, 0}, {150, 0, 100}, {0, 150, 100}, {50, 200, 0},  {50, 0, 200},  {0, 50, 200},
};
constexpr int kObjectColorIndices[kScoreObjectColors] = {7, 10, 12, 14, 17, 21, 23, 1};

void put_colour(ScoreSettings& s, size_t offset, const app::ColorRecord& c) {
    SetSettingsU16(s, offset, c.red);
    SetSettingsU16(s, offset + 2, c.green);
    SetSettingsU16(s, offset + 4, c.blue);
}

// Above 0 while a picker is up, so that a second call made from inside it is refused.
int g_dialogs_open = 0;

} // namespace

ScoreColorHooks& ScoreColorHookTable() {
    static ScoreColorHooks h;
    return h;
}

// Returns 1 when the defaults were written and 0 when the settings already had them.
int InitScoreColors(ScoreSettings& s) {
    const bool set_up = s[ss::kNoteColorOptions] & ss::kDefaultColorsFilled;
    for (size_t k = 0; k < ss::kPaletteColors; ++k) {
        const size_t name = ss::kColorNames + k * ss::kColorNameSize;
        // In settings already set up only blank names are filled in; on the first run each name is
        // written, whatever was there.
        if (set_up && s[name] != 0) continue;
        char text[ss::kColorNameSize];
        std::snprintf(text, sizeof text, "%s %d", "Color", int(k));
        SetSettingsText(s, name, ss::kColorNameSize, text);
    }
    if (set_up) return 0;
    // The palette and pitch colours from the default table, the velocity colours from the
    // program's object colours: 36 records in a row.
    size_t at = ss::kUserPalette;
    for (const auto& c : kDefaults) {
        put_colour(s, at, {uint16_t(c[0] << 8), uint16_t(c[1] << 8), uint16_t(c[2] << 8)});
        at += ss::kColorSize;
    }
    for (int index : kObjectColorIndices) {
        const auto object = ScoreColorHookTable().object_colour;
        put_colour(s, at, object ? object(index) : app::ColorRecord{0x8000, 0x8000, 0x8000});
        at += ss::kColorSize;
    }
    // Set after the records are written; from then on later calls leave the colours alone,
    // including those the user changed.
    s[ss::kNoteColorOptions] |= ss::kDefaultColorsFilled;
    return 1;
}

// The picker works with 8-bit components, so an accepted colour loses its low bytes: 0x12AB goes
// in as 0x12 and comes back as 0x1200. On cancel the colour is untouched.
bool EditScoreColor(app::ColorRecord& colour) {
    const auto pick = ScoreColorHookTable().pick_colour;
    if (!pick || g_dialogs_open > 0) return false;
    uint8_t rgb[3] = {uint8_t(colour.red >> 8), uint8_t(colour.green >> 8), uint8_t(colour.blue >> 8)};
    ++g_dialogs_open;
    const bool ok = pick(rgb);
    --g_dialogs_open;
    if (ok) colour = {uint16_t(rgb[0] << 8), uint16_t(rgb[1] << 8), uint16_t(rgb[2] << 8)};
    return ok;
}

app::ColorRecord LightenColor(const app::ColorRecord& in) {
    // Keeps 30 percent of the component on top of a light base: 0 becomes 45874 and 0x8000 becomes
    // 55704. The largest input still fits 16 bits.
    auto mix = [](uint16_t v) { return uint16_t(double(v) * 0.3 + 45874.5); };
    return {mix(in.red), mix(in.green), mix(in.blue)};
}

std::string ColorChoiceText(int value) {
    if (value <= 0) return "---";
    if (value == 1) return "Pitch";
    if (value == 2) return "Veloc";
    // Values 3 to 18 are the sixteen palette entries, shown as "1" to "16".
    if (value <= 18) return std::to_string(value - 2);
    return "Other...";
}

ScoreDrawColors& ScoreDrawColorState() {
    static ScoreDrawColors c;
    return c;
}

void SetStaffColor(bool selected) {
    const ScoreDrawColors& c = ScoreDrawColorState();
    if (c.output_lock) return;
    if (c.black_and_white)
        app::SetForeColorRGB({0, 0, 0});
    else
        app::SetForeColorRGB(selected ? c.selected_staff : c.staff);
}

void SetRegionBackground(int object_colour) {
    const ScoreDrawColors& c = ScoreDrawColorState();
    if (c.output_lock) return;
    if (c.black_and_white) {
        app::SetBackColorRGB({0xFFFF, 0xFFFF, 0xFFFF});
    } else if (object_colour >= 0 && ScoreColorHookTable().object_colour) {
        app::SetBackColorRGB(LightenColor(ScoreColorHookTable().object_colour(object_colour)));
    } else {
        app::SetBackColorRGB(c.background);
    }
}

void SetVoiceColor(int voice) {
    const ScoreDrawColors& c = ScoreDrawColorState();
    if (c.output_lock) return;
    // The mask keeps the index inside four entries: voice 5 takes the colour of voice 1.
    app::SetForeColorRGB(c.voices[voice & 3]);
}

void SetPlainBackground() {
    const ScoreDrawColors& c = ScoreDrawColorState();
    if (c.output_lock) return;
    app::SetBackColorRGB(c.black_and_white ? app::ColorRecord{0xFFFF, 0xFFFF, 0xFFFF} : c.background);
}

void SetScoreFrameColors(bool selected) {
    const ScoreDrawColors& c = ScoreDrawColorState();
    const app::ColorRecord black{0, 0, 0}, white{0xFFFF, 0xFFFF, 0xFFFF};
    if (c.monochrome || c.inverted) {
        // Selection shows by swapping the colours.
        app::SetForeColorRGB(selected ? white : black);
        app::SetBackColorRGB(selected ? black : white);
        return;
    }
    app::SetForeColorRGB(selected ? c.selected_staff : c.staff);
    app::SetBackColorRGB(c.background);
}

void DrawStaffFrame(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (ScoreDrawColorState().monochrome)
        app::OverlayPatternBox(x, y, w, h);
    else
        app::FillBox(x, y, w, h);
}

// ---- The block-digit font ----

namespace {

// Five rows per digit, three bits per row, with 4 as the left column, 2 the middle and 1 the
// right. The digit 1 uses the right column alone.
constexpr uint8_t kDigitRows[10][5] = {
    {7, 5, 5, 5, 7}, {1, 1, 1, 1, 1}, {7, 1, 7, 4, 7}, {7, 1, 3, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};
constexpr size_t kLastStringMax = 20;

void block(int32_t x, int32_t y, int32_t w, int32_t h, bool on) {
    if (w <= 0 || h <= 0) return;
    if (on)
        app::FillBox(x, y, w, h);
    else
        app::EraseBox(x, y, w, h);
}

void draw_cell(int32_t x, int32_t y, int32_t w, int32_t h, char c) {
    // Columns: a quarter, the rest, a quarter (each side at most a fifth of the height).
    const int32_t side = std::max<int32_t>(1, std::min(w / 4, h / 5));
    const int32_t cx[3] = {x, x + side, x + w - side}, cw[3] = {side, w - 2 * side, side};
    // Row edges are computed from the full height, so rounding does not add up: height 12 gives 0,
    // 2, 4, 7, 9 and 12, and the last row ends exactly at the cell's edge.
    int32_t ry[6];
    for (int r = 0; r <= 5; ++r)
        ry[r] = y + r * h / 5;
    // Digits paint their unlit blocks as erased, so an earlier character disappears without
    // clearing the cell first.
    if (const uint8_t* rows = BlockDigitRows(c)) {
        for (int r = 0; r < 5; ++r)
            for (int col = 0; col < 3; ++col)
                block(cx[col], ry[r], cw[col], ry[r + 1] - ry[r], rows[r] & (4 >> col));
        return;
    }
    block(x, y, w, h, false);
    switch (c) {
    case '-':
        block(x, ry[2], w, ry[3] - ry[2], true);
        break;
    case ':':
        block(cx[1], ry[1], cw[1], ry[2] - ry[1], true);
        block(cx[1], ry[3], cw[1], ry[4] - ry[3], true);
        break;
    case '.':
        block(cx[1], ry[4], cw[1], ry[5] - ry[4], true);
        break;
    case '/': {
        const app::GdiPoint p[4] = {{x + w - side, y}, {x + w, y}, {x + side, y + h}, {x, y + h}};
        app::FillPolygon(4, p);
        break;
    }
    default:
        break; // anything else stays erased
    }
}

} // namespace

const uint8_t* BlockDigitRows(char c) {
    return c >= '0' && c <= '9' ? kDigitRows[c - '0'] : nullptr;
}

void DrawBlockDigits(int32_t x, int32_t y, int32_t w, int32_t h, std::string_view text,
                     std::string* previous) {
    if (w <= 0 || h <= 0) return;
    for (size_t i = 0; i < text.size(); ++i) {
        // Just the characters are compared, so `previous` must belong to the same place and cell
        // size.
        if (previous && i < previous->size() && (*previous)[i] == text[i]) continue;
        draw_cell(x + int32_t(i) * w, y, w, h, text[i]);
    }
    // Characters beyond the remembered 20 are drawn again on each call.
    if (previous) *previous = std::string(text.substr(0, kLastStringMax));
}

void InstallBlockDigitFont() {
    app::Gdi().symbol_text_out = [](int32_t x, int32_t y, std::string_view text) {
        // Without a positive symbol size the cells are 8 by 12. No previous text is passed, so the
        // whole string is drawn.
        const app::GdiState& g = app::Gdi();
        DrawBlockDigits(x, y, g.symbol_width > 0 ? g.symbol_width : 8, g.symbol_line > 0 ? g.symbol_line : 12,
                        text);
    };
}

} // namespace mizar::score
