/*
 * Turns the score's zoom and staff size into pixel metrics and draws music symbols from bitmap
 * font blocks. The font blocks, zoom, metrics and glyph colours sit in one shared state, without
 * locking. InitScoreFontTables registers the blocks first; a zoom call then changes the factor,
 * and SetScoreFontSize must follow to choose a font variant and its scale fraction. Drawing and
 * bounds calls use whatever metrics are current. Calls that draw at another size change the shared
 * state and put it back before returning.
 */
#include "score/layout/score_fonts.h"

#include <algorithm>
#include <cstring>

#include "app/platform/alert.h"
#include "app/platform/preferences_block.h"
#include "app/platform/startup_status.h"
#include "platform/core/byteorder.h"
#include "score/layout/xmap.h"
#include "score/settings/score_settings.h"

namespace mizar::score {

namespace {

using platform::le16s;
using platform::le32;
using platform::put_le32;

// Factors over 1024, as the shift of 10 in SetScoreZoomFactor applies them. The score steps must
// stay in rising order, since ZoomIndexForFactor keeps the last one that does not exceed its
// input.
constexpr int32_t kZoomTable[kZoomTableSize] = {
    16,  23,  36,  48,  72,  90,  144, 180, 240, 300, 360, // the non-score windows' steps
    20,  22,  24,  26,  28,  30,  32,  34,  36,  38,  40,  43,  46,  49,  53,  57,  60,
    64,  68,  72,  76,  80,  85,  90,  95,  100, 105, 110, 115, 120, 125, 130, 135, 140,
    145, 150, 155, 160, 165, 170, 175, 180, 185, 190, 195, 200, 210, 220, 230, 240, 250,
    260, 270, 280, 290, 300, 320, 340, 360, 380, 400, 450, 500, 550, 600};
// Staff sizes before zoom. Lookups mask the index with 15, so the table must keep 16 entries.
constexpr int32_t kSizeUnits[16] = {32, 36, 41, 48, 56, 62, 65, 71, 76, 82, 94, 104, 114, 124, 134, 144};
constexpr const char* kSymbolError = "[1][Symbol error|%, %, %][OK]";
// Byte layout of a font block: the group index starts at 10, and each glyph record has 12 bytes in
// front of its bits.
constexpr size_t kIndexAt = 10, kRecordHeader = 12;
// Negative items in the glyph stream are markers; a positive item is the row count that opens a
// record.
constexpr int16_t kEnd = -1, kGroup = -2, kRepeat = -3;

// Curve shapes: four points in sixteenths of a staff space.
constexpr int8_t kShapes[11][8] = {
    {-4, 5, 7, 1, 23, 8, 26, 18},       {-4, 5, 17, 2, 37, 17, 42, 35},    {-4, -5, 7, -1, 23, -9, 26, -16},
    {-4, -5, 12, -2, 37, -13, 38, -21}, {-33, 24, 7, 1, 23, -15, 26, -19}, {-47, 38, 9, -2, 35, -27, 39, -33},
    {0, 0, 0, 0, 0, 0, -24, -16},       {0, 0, 0, 0, 0, 0, -48, -48},      {12, 0, 10, -20, 64, 0, 48, -16},
    {12, 0, 10, -20, 80, 0, 64, -16},   {12, 0, 10, -20, 100, 0, 80, -16}};

struct FontGlobals {
    std::array<ScoreFont, kScoreFontVariants> fonts;
    // The callers' blocks, not copies, kept so choose_metrics can prepare a variant that is not
    // ready yet.
    std::array<const uint8_t*, kScoreFontVariants> blocks{};
    std::array<size_t, kScoreFontVariants> block_sizes{};
    ScoreZoomState zoom;
    ScoreFontMetrics metrics;
    ScoreGlyphState glyphs;
    ScoreZoomWindow* (*window_of)(const uint8_t*) = nullptr;
    int32_t saved_text_size = 0;
};
// Built on first use, so code running during static initialization can call it too.
FontGlobals& G() {
    static FontGlobals g;
    return g;
}

// The clamp keeps the lookup inside the array whatever variant the metrics hold.
const ScoreFont& current_font() {
    return G().fonts[size_t(std::clamp(G().metrics.variant, 0, kScoreFontVariants - 1))];
}
// Applies the variant's fraction and drops the remainder: 7 at 14/12 gives 8. Equal terms return
// the value unchanged.
int32_t scaled(int32_t v) {
    const ScoreFontMetrics& m = G().metrics;
    return m.scale_den == m.scale_num ? v : int32_t(int64_t(v) * m.scale_num / m.scale_den);
}
// Sixteenths of a staff space in pixels, truncated toward zero.
int32_t sixteenths(int v) {
    return int32_t(int64_t(v) * G().metrics.staff_space / 16);
}

void draw_bitmap(int32_t x, int32_t y, const GlyphRecord& r, int alignment) {
    const ScoreFontMetrics& m = G().metrics;
    // With alignment 2, x is the glyph's right edge, so the glyph moves left by its full extent,
    // offset included.
    if (alignment == 2) x -= scaled(r.width + r.x_offset);
    const int32_t row_bytes = r.words_per_row * 2;
    if (m.scale_num == m.scale_den) {
        app::DrawMonoBits(x + r.x_offset, y + r.y_offset, r.width, r.rows, row_bytes, r.bits,
                          G().glyphs.mode);
        return;
    }
    // A scaled glyph keeps at least one pixel each way, so small symbols do not vanish.
    const int32_t w = std::max(1, scaled(r.width)), h = std::max(1, scaled(r.rows));
    app::DrawMonoBitsScaled(x + scaled(r.x_offset), y + scaled(r.y_offset), r.width, r.rows, row_bytes,
                            r.bits, w, h, G().glyphs.mode);
}

// Declared early because it and draw_time_sig_pair call each other.
void draw_code(int32_t x, int32_t y, uint16_t code, int alignment);

void draw_time_sig_pair(int32_t x, int32_t y, uint16_t code) {
    // The low byte packs both numbers: five bits of numerator and three bits of the denominator's
    // power of two. 0x66 gives numerator 6 and exponent 3, which is 6/8.
    const int32_t low = code & 0xFF, numerator = low & 0x1F, denominator = 1 << ((low >> 5) & 7);
    // Numerators 0 and 1 with the top bit set stand for the two signs: 128 draws common time and
    // 129 cut time.
    if (low >= 128 && numerator <= 1) {
        draw_code(x, y, numerator == 0 ? glyph::kCommonTime : glyph::kCutTime, 0);
        return;
    }
    DrawTimeSigNumber(x, y, numerator);
    DrawTimeSigNumber(x, y + 2 * G().metrics.staff_space, denominator);
}

// The shape indexes kShapes without a check here; draw_code lets through 0 to 10.
void draw_curve_shape(int32_t x, int32_t y, int shape) {
    const int8_t* s = kShapes[shape];
    app::PushTextColor();
    app::PenFollowsTextColor();
    if (shape >= 8) {
        const int32_t old = app::SetPenWidth(std::max<int32_t>(1, G().glyphs.line_thickness));
        // The first line's end is relative to its own start, while both ends of the second are
        // relative to x and y.
        const int32_t x0 = x + sixteenths(s[0]), y0 = y + sixteenths(s[1]);
        app::DrawLine(x0, y0, x0 + sixteenths(s[2]), y0 + sixteenths(s[3]));
        app::DrawLine(x + sixteenths(s[4]), y + sixteenths(s[5]), x + sixteenths(s[6]), y + sixteenths(s[7]));
        app::SetPenWidth(old);
    } else {
        // The slur curve through its four points (the later three relative to the first).
        const double px[4] = {double(x + sixteenths(s[0])), 0, 0, 0},
                     py[4] = {double(y + sixteenths(s[1])), 0, 0, 0};
        // A cubic Bezier curve: it starts at the first point and ends at the fourth, while the
        // middle two only pull it. Twelve steps give 13 points.
        double cx[4] = {px[0]}, cy[4] = {py[0]};
        for (int k = 1; k < 4; ++k)
            cx[k] = px[0] + sixteenths(s[2 * k]), cy[k] = py[0] + sixteenths(s[2 * k + 1]);
        constexpr int kSteps = 12;
        app::GdiPoint points[kSteps + 1];
        for (int i = 0; i <= kSteps; ++i) {
            const double t = double(i) / kSteps, u = 1 - t;
            const double bx =
                u * u * u * cx[0] + 3 * u * u * t * cx[1] + 3 * u * t * t * cx[2] + t * t * t * cx[3];
            const double by =
                u * u * u * cy[0] + 3 * u * u * t * cy[1] + 3 * u * t * t * cy[2] + t * t * t * cy[3];
            points[i] = app::GdiPoint{int32_t(bx), int32_t(by)};
        }
        app::DrawPolyline(kSteps + 1, points);
    }
    app::PopTextColor();
}

void draw_code(int32_t x, int32_t y, uint16_t code, int alignment) {
    // These two code pages are composed here and are not looked up in the font. A curve number
    // above 10, a code with the top bit set and a glyph the font lacks all draw nothing.
    if ((code & 0xFF00) == glyph::kTimeSigPair) return draw_time_sig_pair(x, y, code);
    if ((code & 0xFF00) == glyph::kCurveShape) {
        if ((code & 0xFF) <= 10) draw_curve_shape(x, y, code & 0xFF);
        return;
    }
    if (code & 0x8000) return;
    // The TrueType music fonts have no glyph map entries here: the bitmaps always draw.
    GlyphRecord r;
    if (FindGlyph(current_font(), code, &r)) draw_bitmap(x, y, r, alignment);
}

void with_colours(int32_t x, int32_t y, uint16_t code, int alignment) {
    ScoreGlyphState& gs = G().glyphs;
    // The second drawing covers the first. Other modes draw once, since inverting the same pixels
    // twice would undo itself.
    if (gs.symbol_colour_on && gs.mode == app::kRopPaint) {
        app::PushTextColor();
        app::SetForeColorRGB(gs.score_colour);
        draw_code(x, y, code, alignment);
        app::SetForeColorRGB(gs.symbol_colour);
        draw_code(x, y, code, alignment);
        app::PopTextColor();
        return;
    }
    draw_code(x, y, code, alignment);
}

// Recomputes the metrics from size index, size percentage and zoom. The scale fraction has to be
// set before the note head widths, because scaled() reads it.
void choose_metrics() {
    ScoreFontMetrics& m = G().metrics;
    const ScoreZoomState& z = G().zoom;
    const int32_t u = kSizeUnits[m.size_index & 15];
    const int32_t p = ScorePixelSize(m.size_index);
    const FontChoice c = ScoreFontChoiceFor(p);
    m.variant = c.variant;
    m.scale_num = c.num;
    m.scale_den = c.den;
    ScoreFont& f = G().fonts[size_t(c.variant)];
    // Prepares a registered block on first need; a font already marked prepared is not built
    // again.
    if (!f.prepared && G().blocks[size_t(c.variant)])
        PrepareScoreFont(f, G().blocks[size_t(c.variant)], G().block_sizes[size_t(c.variant)]);
    m.unit = u;
    m.time_sig_unit = u / 2;
    m.spacing_unit = 6 * u / 4;
    // The named parts of the unit are in twentieths, rounded down: a unit of 48 gives 60 for 25/20
    // and 31 for 13/20.
    m.unit_125 = 25 * u / 20;
    m.unit_065 = 13 * u / 20;
    m.unit_060 = 12 * u / 20;
    m.unit_105 = 21 * u / 20;
    m.unit_080 = 16 * u / 20;
    m.staff_space = p;
    m.symbol_gap = p / 2;
    m.two_thirds = 2 * p / 3;
    m.two_thirds_45_less1 = 4 * m.two_thirds / 5 - 1;
    m.two_thirds_45_less2 = 4 * m.two_thirds / 5 - 2;
    m.spacing_pixels = int32_t((int64_t(m.spacing_unit) * z.h_factor) >> z.h_shift);
    // Three consecutive glyph codes from kHeadWhole. A head the font lacks gets width 0.
    for (int k = 0; k < 3; ++k) {
        GlyphRecord r;
        const int32_t advance =
            FindGlyph(f, uint16_t(glyph::kHeadWhole + k), &r) ? scaled(r.x_offset) + scaled(r.width) : 0;
        m.head_advance[size_t(k)] = advance;
        // One and a half times the advance, halves rounded up: 9 gives 14.
        m.head_advance_wide[size_t(k)] = (3 * advance + 1) / 2;
    }
}

} // namespace

// ---- Zoom ----------------------------------------------------------------------------------

int32_t ZoomFactorAt(int index) {
    // An index outside the table gives 0, which rescale treats as no usable factor.
    return index >= 0 && index < kZoomTableSize ? kZoomTable[index] : 0;
}

// The largest score step not above the factor: 50 gives the step 49. A factor below them all gives
// the first score step.
int ZoomIndexForFactor(int32_t factor) {
    int found = kFirstScoreZoom;
    for (int i = kFirstScoreZoom; i < kLastScoreZoom; ++i)
        if (kZoomTable[i] <= factor) found = i;
    return found;
}

// Adds value * sixteenths / 16 to the value, with a rounding term: 72 with 4 gives 90. Even -16
// leaves a positive value at 1 rather than 0.
int32_t ScaleBySixteenths(int32_t value, int32_t sixteenths) {
    return int32_t((int64_t(value) * sixteenths + 8) / 16 + value);
}

ScoreZoomState& ScoreZoom() {
    return G().zoom;
}

// Returns 1 if something changed. The font metrics stay as they are until SetScoreFontSize sees
// the new factor.
int SetScoreZoomFactor(int32_t factor) {
    ScoreZoomState& z = G().zoom;
    if (z.factor == factor && z.h_factor == factor && z.v_factor == factor) return 0;
    z.factor = z.h_factor = z.v_factor = factor;
    z.h_shift = z.v_shift = 10;
    z.large = factor > 180;
    return 1;
}

// Returns the old percentage so the caller can restore it.
int32_t SetScoreSizePercent(int32_t percent) {
    const int32_t old = G().zoom.size_percent;
    G().zoom.size_percent = percent;
    return old;
}

void ResetScoreSizePercent() {
    G().zoom.size_percent = 100;
}

void ApplyScoreZoom(ScoreZoomWindow& window) {
    // While printing, the zoom belongs to the printer's pass and a window must not change it.
    if (G().zoom.printing) return;
    window.zoom_index = std::min(window.zoom_index, kLastScoreZoom);
    const int32_t factor = ZoomFactorAt(std::max(window.zoom_index, 0));
    SetScoreZoomFactor(factor);
    // The position map gets the same factor and shift, so positions and drawing agree.
    PositionMap().scale = ScoreScale{factor, 10};
}

namespace {
// The scroll limits of the laid-out score at the current factor.
void update_extents(ScoreZoomWindow& w) {
    // Reads the current factor, so ApplyScoreZoom must run first. A score smaller than the window
    // gets limit 0.
    const ScoreZoomState& z = G().zoom;
    w.scroll_max_x =
        std::max<int32_t>(0, int32_t((int64_t(w.extent_width) * z.h_factor) >> z.h_shift) - w.visible_width);
    w.scroll_max_y = std::max<int32_t>(0, int32_t((int64_t(w.extent_height) * z.v_factor) >> z.v_shift) -
                                              w.visible_height);
}
// Carries a scroll offset from one factor to another: 300 at 90 becomes 400 at 120. A negative
// result or an old factor of 0 gives 0.
int32_t rescale(int32_t v, int32_t to, int32_t from) {
    return from > 0 ? std::max<int32_t>(0, int32_t(int64_t(v) * to / from)) : 0;
}
} // namespace

// Returns 1 if the step changed and 0 if the fitting step is already set, in which case the scroll
// position stays put.
int ZoomToFitRect(ScoreZoomWindow& window, const ZoomRect& rect) {
    ApplyScoreZoom(window);
    const int32_t factor = G().zoom.factor;
    // Pixels at the current factor, compared with the window: factor 90, a window of 600 and a
    // rectangle of 300 give 180. The smaller of the two results is taken so both directions fit.
    const int32_t by_height =
        rect.height > 0 ? int32_t(int64_t(factor) * window.visible_height / rect.height) : 360;
    const int32_t by_width =
        rect.width > 0 ? int32_t(int64_t(factor) * window.visible_width / rect.width) : 360;
    const int index = ZoomIndexForFactor(std::min(by_height, by_width));
    if (index == window.zoom_index) return 0;
    const int32_t to = ZoomFactorAt(index);
    // The rectangle's top left (a point of the score at the old factor) comes to the window's.
    window.scroll_x = rescale(window.scroll_x + rect.left, to, factor);
    window.scroll_y = rescale(window.scroll_y + rect.top, to, factor);
    window.zoom_index = index;
    ApplyScoreZoom(window);
    update_extents(window);
    ++window.redraws;
    return 1;
}

void SetScoreZoom(ScoreZoomWindow& window, int zoom_index, int linear_zoom) {
    // A number outside the score steps' index range, such as 200, is read as a factor and turned
    // into its step.
    if (zoom_index < kFirstScoreZoom || zoom_index > kLastScoreZoom)
        zoom_index = ZoomIndexForFactor(zoom_index);
    zoom_index = std::clamp(zoom_index, kFirstScoreZoom, kLastScoreZoom);
    if (zoom_index != window.zoom_index || linear_zoom != window.linear_zoom) {
        // The visible origin stays where it is in map units.
        const int32_t from = ZoomFactorAt(std::clamp(window.zoom_index, 0, kLastScoreZoom));
        // Both factors are read before the window's index changes, since the old one is needed to
        // convert the scroll offsets.
        const int32_t to = ZoomFactorAt(zoom_index);
        window.scroll_x = rescale(window.scroll_x, to, from);
        window.scroll_y = rescale(window.scroll_y, to, from);
        window.zoom_index = zoom_index;
        ApplyScoreZoom(window);
        update_extents(window);
    }
    if (window.view_flags & kZoomRedrawsView)
        window.redraw |= 0x82;
    else
        window.linear_zoom = 10 - window.zoom_index;
}

void InstallScoreZoom(ScoreZoomWindow* (*window_of)(const uint8_t* content)) {
    G().window_of = window_of;
    // The callback looks up window_of when it runs, so a later install takes effect at once. If no
    // function is set or no window is found, it does nothing.
    PositionMap().apply_zoom = [](const uint8_t* content) {
        if (ScoreZoomWindow* w = G().window_of ? G().window_of(content) : nullptr) ApplyScoreZoom(*w);
    };
}

// ---- Fonts ---------------------------------------------------------------------------------

void BuildScoreFontIndex(ScoreFont& font, const uint8_t* block, size_t size) {
    // Works on a copy of the block and builds the group index and glyph list inside it, leaving
    // the caller's bytes alone.
    font = ScoreFont{};
    // Set before the early returns, so choose_metrics does not try an unusable block again.
    font.prepared = true;
    if (!block || size < kIndexAt) return;
    font.data.assign(block, block + size);
    uint8_t* d = font.data.data();
    font.size = le16s(d);
    font.capacity = std::max<int32_t>(0, le16s(d + 2));
    // The index has one entry more than the capacity: capacity 3 gives four entries of 4 bytes, so
    // the list starts at 26.
    font.list_offset = kIndexAt + 4 * size_t(font.capacity + 1);
    if (font.list_offset + 2 > size) return;
    put_le32(d + 6, uint32_t(kIndexAt));
    // The stream starts at the first non-zero item after the first one behind the index.
    size_t at = font.list_offset + 2;
    while (at + 2 <= size && le16s(d + at) == 0)
        at += 2;
    // The zeros skipped above are the room for the glyph list; a slot reaching past this point
    // would overwrite the first record.
    const size_t first_record_limit = at; // the glyph list stays in front of the stream
    int pending_groups = 0, pending_repeats = 0;
    while (at + 2 <= size) {
        const int16_t item = le16s(d + at);
        if (item == kEnd) {
            font.end_marker = at;
            break;
        }
        // Groups wait for the next record and all start at its slot, so two markers in a row make
        // the first group empty. Markers with no record after them are not counted.
        if (item == kGroup) {
            ++pending_groups, at += 2;
            continue;
        }
        // Each repeat gives the next record one more slot: two markers make three consecutive
        // codes show the same glyph.
        if (item == kRepeat) {
            ++pending_repeats, at += 2;
            continue;
        }
        if (item <= 0 || at + kRecordHeader > size) break; // damaged: what was read stays usable
        const int32_t rows = item, words = int32_t(le32(d + at + 2));
        const size_t bytes = 2 * size_t(rows) * size_t(std::max(0, words));
        // The header was checked to fit above, so the subtraction can't wrap. Rows and words must
        // both be positive and the bits must lie inside the block.
        if (words <= 0 || words > 0x1000 || bytes > size - at - kRecordHeader) break;
        for (; pending_groups > 0; --pending_groups, ++font.groups)
            if (font.groups <= font.capacity)
                put_le32(d + kIndexAt + 4 * size_t(font.groups), uint32_t(font.slot_count));
        for (int k = 0; k <= pending_repeats; ++k) {
            // Slots that find no room in the list are dropped, while the record itself is still
            // read and counted.
            if (font.list_offset + 4 * (font.slot_count + 1) > first_record_limit) break;
            put_le32(d + font.list_offset + 4 * font.slot_count, uint32_t(at));
            ++font.slot_count;
        }
        font.repeats += pending_repeats;
        pending_repeats = 0;
        ++font.records;
        font.tallest = std::max(font.tallest, rows);
        // Drawn as set bits for ink.
        for (size_t b = 0; b < bytes; ++b)
            d[at + kRecordHeader + b] = uint8_t(~d[at + kRecordHeader + b]);
        at += kRecordHeader + bytes;
    }
    // Groups beyond the index's room are counted but not stored, so lookups stop at this number.
    font.indexed = std::min(font.groups, font.capacity + 1);
    // Reported only for a stream read through to its end marker; a damaged one stays silent.
    if (font.end_marker && font.groups >= font.capacity)
        app::ShowAlertFormatted(1, kSymbolError, {font.size, font.groups, font.capacity});
}

uint32_t ScoreFontIndexEntry(const ScoreFont& font, int group) {
    if (group < 0 || group >= font.indexed) return 0;
    return le32(font.data.data() + kIndexAt + 4 * size_t(group));
}

// The code's high byte is the group and the low byte the place in it. With group 1 starting at
// slot 40, code 0x0105 is slot 45. On false, out is left as it was.
bool FindGlyph(const ScoreFont& font, uint16_t code, GlyphRecord* out) {
    const int page = code >> 8, slot = code & 0xFF;
    if (page >= font.indexed) return false;
    const uint32_t first = ScoreFontIndexEntry(font, page);
    // A group ends where the next begins, so a code past a short group does not run on into its
    // neighbour.
    const uint32_t limit =
        page + 1 < font.indexed ? ScoreFontIndexEntry(font, page + 1) : uint32_t(font.slot_count);
    if (first + uint32_t(slot) >= std::min<uint32_t>(limit, uint32_t(font.slot_count))) return false;
    const uint8_t* d = font.data.data();
    const uint32_t at = le32(d + font.list_offset + 4 * (first + uint32_t(slot)));
    out->rows = le16s(d + at);
    out->words_per_row = int32_t(le32(d + at + 2));
    // Limited to the bits a row really holds, 16 to a word.
    out->width = std::clamp<int32_t>(le16s(d + at + 6), 0, out->words_per_row * 16);
    out->x_offset = le16s(d + at + 8);
    out->y_offset = le16s(d + at + 10);
    // Points into the font's own data, so the record must not outlive a rebuild of that font.
    out->bits = d + at + kRecordHeader;
    return true;
}

// The table ends at a null accessor; variants it does not supply keep what they had.
void InitScoreFontTables(const ScoreFontBlockAccessor* table) {
    for (int k = 0; table && table[k] && k < kScoreFontVariants; ++k) {
        size_t size = 0;
        const uint8_t* block = table[k](&size);
        G().blocks[size_t(k)] = block;
        G().block_sizes[size_t(k)] = size;
        PrepareScoreFont(G().fonts[size_t(k)], block, size);
    }
    CheckTrueTypeScoreFonts();
}

const ScoreFont& ScoreFontVariant(int variant) {
    return G().fonts[size_t(std::clamp(variant, 0, kScoreFontVariants - 1))];
}

void CheckTrueTypeScoreFonts() {
    ScoreGlyphState& gs = G().glyphs;
    const uint8_t flags = app::Preferences().bytes[scorepref::kFlags];
    gs.truetype_chosen = flags & 0x10;
    gs.truetype_available = false;
    static constexpr const char* kFaces[3] = {"Sonata", "Jazz", "SwingMusic"};
    static constexpr const char* kChecking[3] = {"Checking for Sonata Font", "Checking for Jazz Font",
                                                 "Checking for SwingMusic Font"};
    // Two bits pick the face. Value 3 names none, so no check is made and availability stays
    // false.
    const int which = (flags & 0x60) >> 5;
    if (which < 3) {
        app::ShowStartupStatus(kChecking[which]);
        const auto& available = app::Gdi().display.face_available;
        gs.truetype_available = available && available(kFaces[which]);
    }
    gs.clef_clearance = 0;
    app::ShowStartupStatus(nullptr);
}

bool SetTrueTypeSymbolsEnabled(bool enabled) {
    const bool old = G().glyphs.truetype_enabled;
    G().glyphs.truetype_enabled = enabled;
    return old;
}

const ScoreFontMetrics& ScoreMetrics() {
    return G().metrics;
}

// Staff space in pixels, at least 1. Size index 10 has unit 94, so 100 percent and factor 72 give
// 6768 >> 10, which is 6.
int32_t ScorePixelSize(int size_index) {
    const ScoreZoomState& z = G().zoom;
    const int64_t u = kSizeUnits[size_index & 15];
    return std::max<int32_t>(1, int32_t((u * z.size_percent / 100 * z.factor) >> 10));
}

// Picks the nearest usable bitmap and the fraction to stretch it by. Sizes with a fitting bitmap
// draw unscaled, 7 and 13 included; 8 shrinks variant 5 by 8/12, and 30 enlarges variant 6 by
// 30/20.
FontChoice ScoreFontChoiceFor(int32_t p) {
    if (p > 20) return {6, p, 20};
    switch (std::max(p, 1)) {
    case 1:
        return {0, 1, 2};
    case 2:
        return {0, 1, 1};
    case 3:
        return {1, 1, 1};
    case 4:
        return {2, 1, 1};
    case 5:
        return {3, 1, 1};
    case 6:
    case 7:
        return {4, 1, 1};
    case 12:
    case 13:
        return {5, 1, 1};
    case 14:
        return {5, 14, 12};
    case 19:
    case 20:
        return {6, 1, 1};
    default:
        return p < 12 ? FontChoice{5, p, 12} : FontChoice{6, p, 20};
    }
}

int SetScoreFontSize(int size_index) {
    ScoreFontMetrics& m = G().metrics;
    const ScoreZoomState& z = G().zoom;
    // The metrics remember the size, factor and percentage they were computed for, so repeated
    // calls cost nothing and return 0.
    if (m.size_index == size_index && m.factor == z.factor && m.percent == z.size_percent) return 0;
    m.size_index = size_index;
    m.factor = z.factor;
    m.percent = z.size_percent;
    choose_metrics();
    return 1;
}

// ---- Drawing -------------------------------------------------------------------------------

ScoreGlyphState& ScoreGlyphs() {
    return G().glyphs;
}

// Resets glyph state, zoom and metrics, but keeps the registered blocks and prepared fonts.
void ResetScoreGlyphState() {
    G().glyphs = ScoreGlyphState{};
    G().zoom = ScoreZoomState{};
    G().metrics = ScoreFontMetrics{};
}

// Null turns the symbol colour off and leaves the last colour stored.
void SetSymbolColor(const app::ColorRecord* colour) {
    G().glyphs.symbol_colour_on = colour != nullptr;
    if (colour) G().glyphs.symbol_colour = *colour;
}

void SetSymbolColorIndex(int k) {
    // An index outside the palette means no colour of its own, not an error.
    if (k < 0 || k >= int(ss::kPaletteColors)) return SymbolColorOff();
    const ScoreSettings& s = WorkingScoreSettings();
    const size_t at = ss::kUserPalette + size_t(k) * ss::kColorSize;
    const app::ColorRecord c{SettingsU16(s, at), SettingsU16(s, at + 2), SettingsU16(s, at + 4)};
    SetSymbolColor(&c);
}

void SymbolColorOff() {
    G().glyphs.symbol_colour_on = false;
}

void BeginSymbolColor() {
    if (!G().glyphs.symbol_colour_on) return;
    app::PushTextColor();
    app::SetForeColorRGB(G().glyphs.symbol_colour);
}

// Tests the same flag as BeginSymbolColor. Switching the symbol colour on or off between the two
// would leave the push and pop unbalanced.
void EndSymbolColor() {
    if (G().glyphs.symbol_colour_on) app::PopTextColor();
}

void BeginScoreSymbolDrawing() {
    // There is one saved size, so a second Begin before the matching End would replace it.
    G().saved_text_size = app::Gdi().size_index;
    G().glyphs.size_step = 0;
    G().glyphs.clef_clearance = 0; // the Jazz font's clearance: no TrueType symbols draw here
    SymbolColorOff();
    app::SetForeColorRGB(G().glyphs.score_colour);
}

void EndScoreSymbolDrawing() {
    if (G().saved_text_size >= 0) app::SetFontSize(G().saved_text_size);
}

// The step counts in sixteenths of the current zoom, and step 0 draws with the metrics as they
// stand.
void DrawScoreGlyphSized(int32_t x, int32_t y, uint16_t code, int size_step, int alignment) {
    ScoreGlyphState& gs = G().glyphs;
    size_step = std::clamp(size_step, -16, 16);
    if (size_step == 0) return with_colours(x, y, code, alignment);
    // The zoom changed by the step, the font re-chosen, then both restored.
    ScoreZoomState& z = G().zoom;
    const ScoreZoomState saved_zoom = z;
    const ScoreFontMetrics saved_metrics = G().metrics;
    const int saved_step = gs.size_step;
    gs.size_step = size_step;
    SetScoreZoomFactor(ScaleBySixteenths(z.factor, size_step));
    // A size index not yet chosen may be negative, and counts as 0 here.
    SetScoreFontSize(std::max(saved_metrics.size_index, 0));
    with_colours(x, y, code, alignment);
    // Zoom and metrics go back together. Restoring only one would leave metrics that do not belong
    // to the current factor.
    z = saved_zoom;
    G().metrics = saved_metrics;
    gs.size_step = saved_step;
}

void DrawScoreGlyph(int32_t x, int32_t y, uint16_t code) {
    DrawScoreGlyphSized(x, y, code, G().glyphs.size_step, 0);
}

// Draws at a fixed size whatever the score's zoom: step 0 gives a staff space of 6 pixels. All
// that it changes is restored at the end.
void DrawGlyphAtSize(int32_t x, int32_t y, uint16_t code, int size_step) {
    const ScoreZoomState saved_zoom = G().zoom;
    const ScoreFontMetrics saved_metrics = G().metrics;
    const bool saved_tt = SetTrueTypeSymbolsEnabled(false);
    ResetScoreSizePercent();
    SetScoreZoomFactor(ScaleBySixteenths(72, size_step));
    SetScoreFontSize(10);
    with_colours(x, y, code, 0);
    SetTrueTypeSymbolsEnabled(saved_tt);
    G().zoom = saved_zoom;
    G().metrics = saved_metrics;
}

void DrawGlyphInverted(int32_t x, int32_t y, uint16_t code) {
    const uint32_t mode = G().glyphs.mode;
    // Only the mode changes here. As it is not the paint mode, with_colours draws the glyph once.
    G().glyphs.mode = app::kRopInvertDest;
    DrawGlyphAtSize(x, y, code, 0);
    G().glyphs.mode = mode;
}

void DrawTimeSigNumber(int32_t x, int32_t y, int32_t n) {
    n = std::clamp(n, 0, 99);
    if (n >= 10) {
        draw_code(x, y, uint16_t(glyph::kDigit0 + n / 10), 0);
        // The ones digit starts at the right edge of the tens digit. If the font lacks that glyph,
        // x does not move.
        GlyphRecord r;
        if (FindGlyph(current_font(), uint16_t(glyph::kDigit0 + n / 10), &r))
            x += scaled(r.x_offset + r.width);
        n %= 10;
    }
    draw_code(x, y, uint16_t(glyph::kDigit0 + n), 0);
}

// The box is relative to the drawing origin and follows the current metrics. A glyph the font
// lacks returns the default box.
GlyphBox GlyphBounds(uint16_t code) {
    const ScoreFontMetrics& m = G().metrics;
    GlyphBox b;
    GlyphRecord r;
    if ((code & 0xFF00) == glyph::kTimeSigPair) {
        // Takes digit 0 for both numbers, so the width is that of one digit even for 12/8.
        if (FindGlyph(current_font(), glyph::kDigit0, &r))
            b = {scaled(r.x_offset), scaled(r.y_offset), scaled(r.width), 2 * scaled(r.rows) + 1};
        return b;
    }
    if ((code & 0xFF00) == glyph::kCurveShape) {
        const int shape = code & 0xFF;
        const int32_t unit = m.staff_space;
        if (shape <= 7) {
            // The shape's bits choose the box: 1 makes it five spaces instead of three, 2 puts it
            // above, 4 to the left. Shape 6 with a space of 8 gives side 24, top -32 and left -24.
            const int32_t side = (shape & 1 ? 5 : 3) * unit;
            b.width = b.height = side;
            b.top = shape & 2 ? -(unit + side) : unit;
            b.left = shape & 4 ? -side : 0;
        } else if (shape == 8) {
            b = {0, -3 * m.time_sig_unit, 5 * unit, 3 * m.time_sig_unit};
        } else {
            b.width = b.height = m.time_sig_unit;
        }
        return b;
    }
    // These codes draw nothing, but still get a square box.
    if (code & 0x8000) {
        b.width = b.height = m.time_sig_unit;
        return b;
    }
    if (FindGlyph(current_font(), code, &r))
        b = {scaled(r.x_offset), scaled(r.y_offset), scaled(r.width), scaled(r.rows)};
    return b;
}

} // namespace mizar::score
