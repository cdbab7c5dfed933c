#pragma once
// The part box: eighteen groups of notation items (note values, rests, clefs, dynamics,
// articulations, lines, keys, time signatures, marks, texts ...), each item a kind, a value and
// the glyph it is shown by; one selected item per group, the groups of a score window in their
// most recently used order, the key commands that step through them, their sizes measured at
// start-up and the drawing of the box. GUI thread only.
#include <array>
#include <cstdint>
#include <vector>

namespace mizar::score {

constexpr int kPaletteGroups = 18;
constexpr uint8_t kPaletteEnd = 255; // the kind that ends a group's item list

struct PaletteEntry {
    uint8_t kind = kPaletteEnd, value = 0;
    uint16_t glyph = 0;
};

// A group's layout record and the sizes measured at start-up.
struct PaletteGroupLayout {
    uint8_t spacing = 0; // horizontal room per item beside its glyph
    int8_t glyph_y = 0;  // vertical offset of the glyphs in their cells
    uint8_t cell_height = 0, min_row_height = 0;
    uint8_t symbol_table = 0;
    int16_t width_limit = 0;    // of its floating window
    int16_t row_width = 0;      // all items in one row + 3
    int16_t widest = 0;         // widest item + 3
    int16_t wrapped_height = 0; // wrapped to the width limit
    int16_t row_height = 0;     // minimum row height + 1
    int16_t column_height = 0;  // all items in one column + 1
};

// The part box state of one score window.
constexpr uint16_t kPaletteFixedOrderShown = 0x08, kPaletteKeepOrder = 0x10;
struct PartBoxState {
    int8_t current = 0;
    // Groups, most recently used first.
    std::array<uint8_t, kPaletteGroups + 1> order = {0,  1,  2,  3,  4,  5,  6,  7,  8,          9,
                                                     10, 11, 12, 13, 14, 15, 16, 17, kPaletteEnd};
    bool link_step_input = false;
    uint16_t view_flags = 0;
    int redraws = 0; // part box redraws asked for, for tests
};
void ResetPartBox(PartBoxState& box);

// Start-up: the glyphs of the articulation group from the note symbol table, then every group
// measured at 72 dots per inch and font size 10.
void InitPaletteTables();
void InitScorePalettes();

const PaletteEntry* PaletteItem(int group, int index); // null outside
int PaletteItemCount(int group);
PaletteGroupLayout& PaletteLayout(int group);
// The selected item index of each group (shared by every window, as the groups are).
uint8_t& PaletteSelection(int group);
const PaletteEntry* SelectedPaletteItem(const PartBoxState& box);

void MovePaletteGroupToFront(PartBoxState& box, int group, bool reorder);
void SelectPaletteItem(PartBoxState& box, int group, int index);
// "·Partbox: 1/2 Note" .. "·Partbox: 1/32 Note" (n = 1..5): the value, again for its triplet,
// again for its dotted value, again back.
void PaletteNoteKey(PartBoxState& box, int n);
// 0 next item, 1 previous item (wrapping), 2 next group, 3 previous group.
void PaletteStepKey(PartBoxState& box, int k);

// Buttons of 21 x 21 pixels in cells of 25, rows balanced: where each button goes (x, y pairs
// written to `out`, room for `count`), and the y below the last row + 3.
int32_t DrawButtonGrid(int32_t x, int32_t y, int32_t width, int count, int32_t* out_xy);

// 0 keeps the zoom factor and draws at 72 dots per inch and font size 10; 1 restores it.
void PaletteFontScale(int step);

// The part box laid out in a column `width` pixels wide from (x, y): the groups in the window's
// used order (all eighteen in fixed order with kPaletteFixedOrderShown, the three note groups in
// one row), each item in a cell of its glyph's width plus the group's spacing, wrapping rows.
struct PartBoxCell {
    int group = 0, index = 0;
    int32_t x = 0, y = 0, w = 0, h = 0;
};
std::vector<PartBoxCell> LayoutPartBox(const PartBoxState& box, int32_t x, int32_t y, int32_t width,
                                       int32_t height);
// Draws it: every cell's glyph, each group's selected item framed (the current group's filled in
// the highlight colour), a frame around the box. Answers the cells drawn.
std::vector<PartBoxCell> DrawPartBox(PartBoxState& box, int32_t x, int32_t y, int32_t width, int32_t height);
// An item's cell width (its glyph's width plus the group's spacing) and its drawing in a cell of
// height h at (x, y), at the scale PaletteFontScale(0) sets.
int32_t PaletteCellWidth(int group, int index);
void DrawPaletteItem(int32_t x, int32_t y, int32_t h, int group, int index);

// A click at (mx, my) on the box drawn there: its group becomes current (and moves to the front of
// the used order unless the order is kept) and the item under the mouse the selected one. The
// group clicked, or -1 outside every cell.
int PartBoxClick(PartBoxState& box, int32_t x, int32_t y, int32_t width, int32_t height, int32_t mx,
                 int32_t my);

} // namespace mizar::score
