#pragma once
// The score's glyphs and zoom. Every notation symbol is a 16-bit glyph code drawn at a point: its
// high byte picks a group of one of the seven built-in bitmap fonts, its low byte the symbol in
// the group; codes 0x82xx are time-signature pairs and 0x83xx curve shapes. The zoom factor and
// the score size percentage give the pixel size of a staff, from which the font and every score
// metric follow. The state is global and set before each staff is laid out or drawn. GUI thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/platform/gdi.h"

namespace mizar::score {

// ---- Zoom ----------------------------------------------------------------------------------

constexpr int kZoomTableSize = 76;
constexpr int kFirstScoreZoom = 11, kLastScoreZoom = 75;
int32_t ZoomFactorAt(int index); // 0 outside the table
// The largest index 11..74 whose factor is not above `factor`; 11 when none is.
int ZoomIndexForFactor(int32_t factor);
// (value x sixteenths + 8) / 16 + value.
int32_t ScaleBySixteenths(int32_t value, int32_t sixteenths);

struct ScoreZoomState {
    int32_t h_factor = 72, v_factor = 72, h_shift = 10, v_shift = 10;
    int32_t factor = 72;
    bool large = false; // factor above 180
    int32_t size_percent = 100;
    bool printing = false;
};
ScoreZoomState& ScoreZoom();
// 1 when the factor changed.
int SetScoreZoomFactor(int32_t factor);
int32_t SetScoreSizePercent(int32_t percent); // the previous percentage
void ResetScoreSizePercent();

// What the zoom reads and writes of a score window.
struct ScoreZoomWindow {
    int zoom_index = 30;
    int linear_zoom = 0;
    uint16_t view_flags = 0; // 0x1000: the zoom redraws instead of setting the linear zoom
    uint16_t redraw = 0;
    int32_t scroll_x = 0, scroll_y = 0;            // pixels
    int32_t visible_width = 0, visible_height = 0; // pixels
    int32_t extent_width = 0, extent_height = 0;   // map units of the laid-out score
    int32_t scroll_max_x = 0, scroll_max_y = 0;    // pixels, updated with the zoom
    int redraws = 0;
};
constexpr uint16_t kZoomRedrawsView = 0x1000;
// Limits the index to 75 and sets the score scale (the x map's too) from it.
void ApplyScoreZoom(ScoreZoomWindow& window);
struct ZoomRect {
    int32_t left = 0, top = 0, width = 0, height = 0; // pixels at the current zoom
};
// 1 when the zoom changed; the rectangle's top left goes to the window's top left.
int ZoomToFitRect(ScoreZoomWindow& window, const ZoomRect& rect);
void SetScoreZoom(ScoreZoomWindow& window, int zoom_index, int linear_zoom);
// Lets the x map bring the zoom up to date for the windows it converts for.
void InstallScoreZoom(ScoreZoomWindow* (*window_of)(const uint8_t* content));

// ---- Fonts ---------------------------------------------------------------------------------

constexpr int kScoreFontVariants = 7;
using ScoreFontBlockAccessor = const uint8_t* (*)(size_t* size);

// A font block copied and indexed: the header's index address and group index, the glyph list
// (byte offsets of the glyph records) and the bitmaps turned into set bits for ink.
struct ScoreFont {
    std::vector<uint8_t> data;
    int32_t size = 0, capacity = 0;
    int32_t groups = 0;  // groups found in the stream
    int32_t indexed = 0; // groups that got an index entry (never more than capacity + 1)
    int32_t records = 0, repeats = 0, tallest = 0;
    size_t list_offset = 0; // where the glyph list starts
    size_t slot_count = 0;  // entries in the glyph list
    size_t end_marker = 0;  // offset of the end marker, 0 when the walk did not reach it
    bool prepared = false;
};
struct GlyphRecord {
    int32_t rows = 0, words_per_row = 0, width = 0, x_offset = 0, y_offset = 0;
    const uint8_t* bits = nullptr; // rows x words_per_row x 2 bytes, bit 7 first, set = ink
};

// Builds the font's index from its stream (the block's data copied first); the alert when the
// groups reach the capacity.
void BuildScoreFontIndex(ScoreFont& font, const uint8_t* block, size_t size);
inline void PrepareScoreFont(ScoreFont& font, const uint8_t* block, size_t size) {
    BuildScoreFontIndex(font, block, size);
}
// Group index entry and glyph lookup; false (the empty glyph) outside the pages or slot_count.
uint32_t ScoreFontIndexEntry(const ScoreFont& font, int group);
bool FindGlyph(const ScoreFont& font, uint16_t code, GlyphRecord* out);
// Takes the accessor table (ended by null) and prepares each font; then the TrueType check.
void InitScoreFontTables(const ScoreFontBlockAccessor* table);
const ScoreFont& ScoreFontVariant(int variant);
void CheckTrueTypeScoreFonts();
bool SetTrueTypeSymbolsEnabled(bool enabled); // the previous flag

// The metrics of the current staff size (every quotient truncated toward zero).
struct ScoreFontMetrics {
    int size_index = -1;
    int32_t factor = 0, percent = 0; // what they were chosen for
    int variant = 0;
    int32_t scale_num = 1, scale_den = 1;
    int32_t unit = 0, time_sig_unit = 0, spacing_unit = 0;
    int32_t unit_125 = 0, unit_065 = 0, unit_060 = 0, unit_105 = 0, unit_080 = 0;
    int32_t staff_space = 0, symbol_gap = 0;
    int32_t two_thirds = 0, two_thirds_45_less1 = 0, two_thirds_45_less2 = 0;
    int32_t spacing_pixels = 0;
    std::array<int32_t, 3> head_advance{}, head_advance_wide{};
};
const ScoreFontMetrics& ScoreMetrics();
// 0 when index, factor and percentage are as before, else 1.
int SetScoreFontSize(int size_index);
// Pixel size of a staff size index at the current factor and percentage (at least 1).
int32_t ScorePixelSize(int size_index);
struct FontChoice {
    int variant;
    int32_t num, den;
};
FontChoice ScoreFontChoiceFor(int32_t pixels);

// ---- Drawing -------------------------------------------------------------------------------

struct ScoreGlyphState {
    uint32_t mode = app::kRopPaint; // the transfer mode of glyphs
    int size_step = 0;              // -16..16 sixteenths, from DrawScoreGlyphSized
    bool symbol_colour_on = false;
    app::ColorRecord symbol_colour;
    app::ColorRecord score_colour; // the normal score colour (black)
    bool truetype_chosen = false, truetype_available = false, truetype_enabled = true;
    int clef_clearance = 0;
    int32_t line_thickness = 1; // of curve shapes 8-10
};
ScoreGlyphState& ScoreGlyphs();
void ResetScoreGlyphState();

void SetSymbolColor(const app::ColorRecord* colour);
void SetSymbolColorIndex(int k); // "User Palette" colour k of the score settings; below 0: off
void SymbolColorOff();
void BeginSymbolColor();
void EndSymbolColor();
void BeginScoreSymbolDrawing();
void EndScoreSymbolDrawing();

void DrawScoreGlyph(int32_t x, int32_t y, uint16_t code);
// alignment 2: right-aligned at x.
void DrawScoreGlyphSized(int32_t x, int32_t y, uint16_t code, int size_step, int alignment);
void DrawGlyphAtSize(int32_t x, int32_t y, uint16_t code, int size_step);
void DrawGlyphInverted(int32_t x, int32_t y, uint16_t code);
void DrawTimeSigNumber(int32_t x, int32_t y, int32_t n);
struct GlyphBox {
    int32_t left = 0, top = 0, width = 0, height = 0;
};
GlyphBox GlyphBounds(uint16_t code);

// Glyph codes the drawing code names.
namespace glyph {
constexpr uint16_t kDigit0 = 1280, kCommonTime = 1290, kCutTime = 1291;
constexpr uint16_t kHeadWhole = 512, kHeadHalf = 513, kHeadBlack = 514;
constexpr uint16_t kTimeSigPair = 0x8200, kCurveShape = 0x8300;
} // namespace glyph

} // namespace mizar::score
