// The part box's item tables, selection, order and key commands.
#include "score/window/score_palettes.h"

#include <algorithm>
#include <vector>

#include "app/platform/gdi.h"
#include "score/layout/note_symbols.h"
#include "score/layout/score_fonts.h"
#include "score/layout/signs.h"
#include "song/model_state.h"

namespace mizar::score {

namespace {

constexpr uint32_t kSongStepValue = 622; // the song's step-input note value index
constexpr uint8_t kOctaveLineItem = 81;  // the clef group's octave lines
constexpr int kStepValues = 13;          // indexes 0..12 are taken from the part box

using Items = std::vector<PaletteEntry>;

// Time signature pair glyphs: numerator in bits 0-4, the denominator's power of two in bits 5-7.
constexpr uint16_t pair(int numerator, int power) {
    // The numerator has to stay below 32 and the power below 8, because nothing is masked here and
    // a larger numerator would run into the denominator bits. 6/8 is pair(6, 3): 3 << 5 is 96, and
    // 96 | 6 gives 102 on top of the glyph base.
    return uint16_t(glyph::kTimeSigPair | power << 5 | numerator);
}

// Builds the item lists as {kind, value, glyph}. An item's position in its list is what
// selections() stores, so inserting or reordering entries shifts the stored starting choices.
// Position and value often differ: the triplets begin at value 1, so index 3 there is value 4.
std::array<Items, kPaletteGroups> make_groups() {
    std::array<Items, kPaletteGroups> g;
    // 0-2 note values: straight, triplets (and the tuplet command), dotted.
    for (uint8_t v = 0; v < 8; ++v)
        g[0].push_back({0, v, uint16_t(v == 0 ? 512 : v == 1 ? 513 : 514)});
    for (uint8_t v = 1; v <= 6; ++v)
        g[1].push_back({1, v, uint16_t(v <= 1 ? 513 : 514)});
    // Kind 99 carries the value 3 like the triplet before it, so a search by value has to look at
    // the kind too, as PaletteNoteKey does.
    g[1].push_back({99, 3, 1283});
    for (uint8_t v = 0; v <= 5; ++v)
        g[2].push_back({2, v, uint16_t(v == 0 ? 512 : v == 1 ? 513 : 514)});
    // This second entry with value 5 is told apart by glyph 4, for which draw_note_value draws the
    // dot alone. It has to follow the real dotted value 5, since PaletteNoteKey takes the first
    // match.
    g[2].push_back({2, 5, 4});
    // 3 the sustain pedal down and up.
    g[3] = {{0, 64, 1792}, {0, 0, 1793}};
    // 4 clefs, then the octave lines.
    for (uint8_t clef : {2, 1, 7, 6, 4, 10})
        g[4].push_back({80, clef, Clef(clef).glyph});
    // The glyph here serves for measuring the cell; draw_octave_item draws the actual picture from
    // the value.
    for (uint8_t v = 1; v <= 4; ++v)
        g[4].push_back({81, v, uint16_t(1288)}); // the digit 8
    // 5 dynamics.
    for (uint8_t v = 0; v < 20; ++v)
        g[5].push_back({62, v, uint16_t(1536 + v)});
    // 6 note heads.
    for (uint8_t v = 0; v < 16; ++v)
        g[6].push_back({0, v, uint16_t(512 + v)});
    // 7 articulations: the glyphs come from the note symbol table at start-up.
    for (uint8_t v = 0; v <= 24; ++v)
        g[7].push_back({67, v, 0});
    // The list leaves gaps, so from here on index and value part: 33 sits at index 25, 35 at 26
    // and 36 at 27. The values 25 to 30 and 34 are put in group 17 instead.
    for (uint8_t v : {33, 35, 36})
        g[7].push_back({67, v, 0});
    // 8 slurs and lines (hairpins, lines with end forms, trill lines, brackets).
    for (uint8_t v = 0; v < 4; ++v)
        g[8].push_back({64, v, uint16_t(glyph::kCurveShape + v)});
    for (uint8_t type : {0, 1, 15, 16, 2, 3, 4, 5, 6, 9, 10, 11, 14})
        g[8].push_back({65, type,
                        uint16_t(type == 5                 ? 3350
                                 : type == 0 || type == 15 ? glyph::kCurveShape + 8
                                 : type == 1 || type == 16 ? glyph::kCurveShape + 9
                                                           : glyph::kCurveShape + 10)});
    // 9 keys: flats for values below 15, sharps above.
    for (uint8_t v = 0; v <= 30; ++v)
        if (v != 15) g[9].push_back({2, v, uint16_t(v < 15 ? 1025 : 1027)});
    // 10 time signatures: 2/4, 3/4, 4/4, 6/8; cut and common time; the dialog twice.
    g[10] = {{2, 2, pair(2, 2)},      {3, 2, pair(3, 2)},         {4, 2, pair(4, 2)}, {6, 3, pair(6, 3)},
             {0, 1, glyph::kCutTime}, {0, 2, glyph::kCommonTime}, {0, 3, 1283},       {0, 4, 1284}};
    // 11 global marks and repeat endings.
    const uint8_t marks[] = {4, 2, 8, 1, 6, 16, 32, 0};
    const uint16_t mark_glyphs[] = {3342, 3343, 3074, 3073, 3342, 1283, 1284, 3076};
    // The two arrays run in parallel, so a further mark needs an entry in both and a higher bound
    // here.
    for (size_t k = 0; k < 8; ++k)
        g[11].push_back({56, marks[k], mark_glyphs[k]});
    g[11].push_back({76, 1, 1281});
    g[11].push_back({76, 2, 1282});
    // 12 further symbols, the vertical wavy line, a trill line, free accidentals.
    for (uint8_t v = 0; v < 22; ++v)
        g[12].push_back({66, v, uint16_t(3328 + v)});
    for (uint8_t v = 0; v < 3; ++v)
        g[12].push_back({73, v, uint16_t(3352)});
    g[12].push_back({65, 5, 3350});
    for (uint8_t v = 0; v < 5; ++v)
        g[12].push_back({78, v, uint16_t(1024 + v)});
    // 13 rests: straight and dotted user rests, the multiple-rest types.
    for (uint8_t v = 0; v < 8; ++v)
        g[13].push_back({0, v, uint16_t(768 + v)});
    // These share glyphs with the straight rests above; the kind, 4 against 0, is what separates
    // them.
    for (uint8_t v = 0; v < 5; ++v)
        g[13].push_back({4, v, uint16_t(768 + v)});
    g[13].push_back({1, 0, 779});
    g[13].push_back({2, 0, 780});
    g[13].push_back({3, 0, 779});
    // 14 texts: styles, lyrics, chord symbols.
    for (uint8_t v = 0; v < 5; ++v)
        g[14].push_back({60, v, uint16_t(1536 + v)});
    // A zero glyph makes DrawPaletteItem draw nothing for this item, but it still gets a cell and
    // can be selected.
    g[14].push_back({61, 0, 0});
    g[14].push_back({59, 0, 0});
    // 15 breath marks and caesuras; 16 the text layer's symbols.
    for (uint8_t v = 0; v < 5; ++v)
        g[15].push_back({63, v, uint16_t(3072 + v)});
    for (uint8_t v = 0; v < 10; ++v)
        g[16].push_back({74, v, uint16_t(1280 + v)});
    // 17 the symbols drawn beside the head or at the stem end.
    for (uint8_t v : {25, 26, 27, 28, 29, 30, 34}) {
        const NoteSymbolInfo* s = NoteSymbol(v);
        g[17].push_back({67, v, s ? s->glyph : uint16_t(0)});
    }
    return g;
}

// Built on the first call, not at program load, since make_groups asks the clef and note symbol
// tables for glyphs. The lists do not change length afterwards, so the pointers PaletteItem hands
// out stay valid.
std::array<Items, kPaletteGroups>& groups() {
    static std::array<Items, kPaletteGroups> g = make_groups();
    return g;
}

std::array<PaletteGroupLayout, kPaletteGroups>& layouts() {
    static std::array<PaletteGroupLayout, kPaletteGroups> l = [] {
        std::array<PaletteGroupLayout, kPaletteGroups> r{};
        for (int k = 0; k < kPaletteGroups; ++k)
            r[size_t(k)] = {
                uint8_t(k <= 2 ? 8 : 6), int8_t(k <= 2 ? 8 : 4), 28, 20, uint8_t(k), 0, 0, 0, 0, 0, 0};
        return r;
    }();
    return l;
}

// One selected index per group, kept outside PartBoxState and therefore shared by the boxes that
// use these methods. Each number must be below its group's item count.
std::array<uint8_t, kPaletteGroups>& selections() {
    static std::array<uint8_t, kPaletteGroups> s = {3, 3, 3, 0, 1, 5, 2, 5, 0, 7, 0, 0, 4, 0, 0, 0, 0, 0};
    return s;
}

bool group_ok(int group) {
    return group >= 0 && group < kPaletteGroups;
}

void set_step_value(int group, int value) {
    // Straight values land on odd indexes and triplets on even ones, so they cannot collide:
    // straight 3 gives 5, triplet 3 gives 8. Straight 0 gives -1, straight 7 gives 13 and triplet
    // 6 gives 14, and these fall outside the range and leave the song as it is. Other groups give
    // -1 as well.
    int index = group == 0 ? 2 * value - 1 : group == 1 ? 2 * value + 2 : -1;
    if (index < 0 || index >= kStepValues) return;
    // The size test has to come before the write, because the index is a fixed byte position in
    // the song's block. Without a song the choice simply has no effect there.
    if (song::SongArena* s = song::CurrentSong(); s && s->data() && s->block_size() > kSongStepValue)
        s->data()[kSongStepValue] = uint8_t(index);
}

} // namespace

// The selected item of each group survives this, as it is held in selections() and not in the box.
void ResetPartBox(PartBoxState& box) {
    box = PartBoxState{};
}

void InitPaletteTables() {
    // A value the symbol table does not know keeps the glyph it had, which is 0 after make_groups.
    for (PaletteEntry& e : groups()[7])
        if (const NoteSymbolInfo* s = NoteSymbol(e.value)) e.glyph = s->glyph;
    for (int k = 0; k < kPaletteGroups; ++k)
        layouts()[size_t(k)].symbol_table = uint8_t(k);
}

void InitScorePalettes() {
    InitPaletteTables();
    // The items are measured at the same factor and font size that PaletteFontScale(0) sets for
    // drawing, so that the sizes suit what is drawn. The factor in force before is kept here and
    // put back at the end.
    const int32_t kept = ScoreZoom().factor;
    SetScoreZoomFactor(72);
    SetScoreFontSize(10);
    for (int k = 0; k < kPaletteGroups; ++k) {
        PaletteGroupLayout& l = layouts()[size_t(k)];
        int32_t row = 0, widest = 0, column = 0;
        for (const PaletteEntry& e : groups()[size_t(k)]) {
            const GlyphBox b = GlyphBounds(e.glyph);
            // Narrow glyphs count as 8 wide, so a glyph 5 wide with a spacing of 6 takes 14.
            const int32_t w = std::max<int32_t>(b.width, 8) + l.spacing;
            row += w;
            widest = std::max(widest, w);
            column += std::max<int32_t>(l.cell_height, b.height + 4);
        }
        l.row_width = int16_t(std::min<int32_t>(row + 3, INT16_MAX));
        l.widest = int16_t(widest + 3);
        // Half the full row gives roughly two rows, but the limit may not be narrower than the
        // widest item. With a row of 300 and a widest item of 30 it is 153; a lone item of 20
        // would give 13 and is raised to 23. std::clamp needs widest + 3 to be at most 400.
        l.width_limit = int16_t(std::clamp<int32_t>(row / 2 + 3, widest + 3, 400));
        l.row_height = int16_t(l.min_row_height + 1);
        // Wrapped to the width limit: rows of whole items.
        int32_t x = 0, rows = 1;
        for (const PaletteEntry& e : groups()[size_t(k)]) {
            const int32_t w = std::max<int32_t>(GlyphBounds(e.glyph).width, 8) + l.spacing;
            // The test for x > 0 keeps an item wider than the limit from opening an empty row
            // before itself. With a limit of 50 and items of 20, the third would reach 60 and
            // starts row two.
            if (x > 0 && x + w > l.width_limit) ++rows, x = 0;
            x += w;
        }
        l.wrapped_height = int16_t(rows * std::max<int32_t>(l.cell_height, l.row_height));
        l.column_height = int16_t(std::min<int32_t>(column + 1, INT16_MAX));
    }
    // The three note-value groups form one box.
    PaletteGroupLayout &a = layouts()[0], &b = layouts()[1], &c = layouts()[2];
    // Each of the three groups ends up with the same box sizes, so it does not matter which one is
    // asked. Rows of 200, 180 and 150 give a limit of 206 and a joined row of 536. The sums are
    // taken before the loop below overwrites the values they come from.
    const int16_t limit = int16_t(std::max({a.row_width, b.row_width, c.row_width}) + 6);
    const int16_t row = int16_t(a.row_width + b.row_width + c.row_width + 6);
    const int16_t wrapped = int16_t(a.row_height + b.row_height + c.row_height);
    for (PaletteGroupLayout* l : {&a, &b, &c}) {
        l->width_limit = limit, l->row_width = row, l->widest = 40, l->wrapped_height = wrapped;
        l->row_height = b.row_height, l->column_height = 380;
    }
    SetScoreZoomFactor(kept);
}

// Gives null for a bad group or index. The pointer leads into the shared table, so it is not the
// caller's to free.
const PaletteEntry* PaletteItem(int group, int index) {
    if (!group_ok(group) || index < 0 || index >= PaletteItemCount(group)) return nullptr;
    return &groups()[size_t(group)][size_t(index)];
}

int PaletteItemCount(int group) {
    return group_ok(group) ? int(groups()[size_t(group)].size()) : 0;
}

// A group out of range yields the nearest valid group's layout instead of failing. The reference
// is writable, so a wrong number would change that neighbour; PaletteSelection works the same way,
// which is why SelectPaletteItem checks the group first.
PaletteGroupLayout& PaletteLayout(int group) {
    return layouts()[size_t(std::clamp(group, 0, kPaletteGroups - 1))];
}

uint8_t& PaletteSelection(int group) {
    return selections()[size_t(std::clamp(group, 0, kPaletteGroups - 1))];
}

const PaletteEntry* SelectedPaletteItem(const PartBoxState& box) {
    return group_ok(box.current) ? PaletteItem(box.current, PaletteSelection(box.current)) : nullptr;
}

// Makes the group current and, when asked and not barred by the keep-order flag, puts it first in
// the order. The redraw counter goes up even if nothing moved.
void MovePaletteGroupToFront(PartBoxState& box, int group, bool reorder) {
    if (!group_ok(group)) return;
    box.current = int8_t(group);
    if (reorder && !(box.view_flags & kPaletteKeepOrder)) {
        auto end = box.order.begin() + kPaletteGroups;
        auto at = std::find(box.order.begin(), end, uint8_t(group));
        // The rotation moves one group and keeps the others in sequence: 3, 1, 0, 2 with group 0
        // becomes 0, 3, 1, 2.
        if (at != end) std::rotate(box.order.begin(), at, at + 1);
    }
    ++box.redraws;
}

void SelectPaletteItem(PartBoxState& box, int group, int index) {
    if (!group_ok(group) || index < 0 || index >= PaletteItemCount(group)) return;
    // Choosing what is already chosen ends here, without a redraw and without writing the step
    // value.
    if (group == box.current && index == PaletteSelection(group)) return;
    box.current = int8_t(group);
    PaletteSelection(group) = uint8_t(index);
    ++box.redraws;
    if (box.link_step_input) set_step_value(group, PaletteItem(group, index)->value);
}

// Pressing the same digit repeatedly walks through the groups. With straight 3 selected, key 3
// goes to triplet 3, then to dotted 3, then back to straight 3. A different digit, or a current
// group beyond the note groups, starts at straight.
void PaletteNoteKey(PartBoxState& box, int n) {
    if (n < 1 || n > 5) return;
    // The three note groups, and where the pressed value now goes.
    int group = 0;
    if (box.current >= 0 && box.current <= 2) {
        const PaletteEntry* e = SelectedPaletteItem(box);
        // With the straight value 0 selected, a digit goes directly to the dotted group; with the
        // digit's own value selected it goes to the triplets.
        const int v = e ? e->value : -1;
        // Straight n (or the plain value 0) -> triplet -> dotted -> straight.
        if (box.current == 0 && (v == n || v == 0))
            group = v == 0 ? 2 : 1;
        else if (box.current == 1 && v == n)
            group = 2;
        else if (box.current == 2 && v == n)
            group = 0;
    }
    int index = -1;
    for (int k = 0; k < PaletteItemCount(group); ++k)
        if (PaletteItem(group, k)->value == n && PaletteItem(group, k)->kind != 99) {
            index = k;
            break;
        }
    if (index < 0) return;
    // Any order of the groups 0, 1 and 2 in the first three places will do, so switching between
    // them leaves the order alone. Otherwise the target group is brought forward first.
    const bool notes_first = std::is_permutation(box.order.begin(), box.order.begin() + 3,
                                                 std::array<uint8_t, 3>{0, 1, 2}.begin());
    if (!notes_first) MovePaletteGroupToFront(box, group, true);
    SelectPaletteItem(box, group, index);
}

// k 0 and 1 step to the next and previous item, k 2 to the next group and other values to the
// previous one. Items wrap round, while groups stop at the ends.
void PaletteStepKey(PartBoxState& box, int k) {
    const int group = group_ok(box.current) ? box.current : 0;
    const int count = PaletteItemCount(group);
    if (k == 0 || k == 1) {
        if (count <= 0) return;
        const int at = PaletteSelection(group);
        // Adding count before taking 1 away keeps the remainder from going negative: with 7 items,
        // back from 0 is 6 % 7 = 6, and forward from 6 is 7 % 7 = 0.
        SelectPaletteItem(box, group, k == 0 ? (at + 1) % count : (at + count - 1) % count);
        return;
    }
    if (box.view_flags & kPaletteFixedOrderShown) {
        const int next = std::clamp(group + (k == 2 ? 1 : -1), 0, kPaletteGroups - 1);
        MovePaletteGroupToFront(box, next, false);
        return;
    }
    auto end = box.order.begin() + kPaletteGroups;
    const int at = int(std::find(box.order.begin(), end, uint8_t(group)) - box.order.begin());
    const int next = std::clamp(at + (k == 2 ? 1 : -1), 0, kPaletteGroups - 1);
    // Reordering is off here, because moving the group to the front would change the very list
    // being stepped through.
    MovePaletteGroupToFront(box, box.order[size_t(next)], false);
}

// Works out button places 25 apart and returns the y below them; it draws nothing itself. out_xy
// may be null, otherwise it needs room for two numbers per button.
int32_t DrawButtonGrid(int32_t x, int32_t y, int32_t width, int count, int32_t* out_xy) {
    if (count <= 0) return y + 3;
    // For a width of 130 there is room for 5. Seven buttons then need 6 / 5 + 1 = 2 rows, and 6 /
    // 2 + 1 = 4 go in each, giving 4 and 3 instead of 5 and 2.
    const int per_row = std::max(1, width / 25);
    // Rows balanced: as many per row as the rows needed allow.
    const int per = (count - 1) / ((count - 1) / per_row + 1) + 1;
    int32_t bottom = y;
    for (int k = 0; k < count; ++k) {
        const int32_t bx = x + (k % per) * 25, by = y + (k / per) * 25;
        if (out_xy) out_xy[2 * k] = bx, out_xy[2 * k + 1] = by;
        bottom = by + 21;
    }
    return bottom + 3;
}

namespace {
// There is one slot only, so PaletteFontScale(0) must be followed by a restoring call before the
// next 0; a second 0 in between would store the palette's own factor 72.
int32_t g_kept_factor = 0;
constexpr uint32_t kHighlight = 0xC0E0FF, kFrame = 0x404040;

int32_t cell_width(int group, const PaletteEntry& e) {
    const GlyphBox b = GlyphBounds(e.glyph);
    // Values from 3 up are drawn with flags to the right of the stem, so their cells need that
    // extra width.
    const int32_t flags = group <= 2 && e.kind != 99 && e.value >= 3 ? GlyphBounds(2).width : 0;
    return std::max<int32_t>(b.width + flags, 10) + PaletteLayout(group).spacing;
}
// An octave line's item in the room of its digit: "8" or a smaller "15", and the line's end hook,
// down for the lines above the staff (values 1 and 2), up for those below.
void draw_octave_item(int32_t x, int32_t y, const GlyphBox& eight, int value) {
    const int32_t space = std::max<int32_t>(ScoreMetrics().staff_space, 2);
    if (value == 2 || value == 4) {
        // Nine sixteenths of the size, raised to the middle of the digit's room.
        constexpr int kSmaller = -7;
        // A digit at nine sixteenths leaves seven sixteenths of the height free, and half of that
        // is 7/32. For a height of 32 the digits move up by 7.
        const int32_t raised = y - eight.height * 7 / 32;
        DrawScoreGlyphSized(x - eight.width / 6, raised, uint16_t(glyph::kDigit0 + 1), kSmaller, 0);
        DrawScoreGlyphSized(x + eight.width / 3, raised, uint16_t(glyph::kDigit0 + 5), kSmaller, 0);
    } else {
        DrawScoreGlyph(x, y, uint16_t(glyph::kDigit0 + 8));
    }
    const bool above = value == 1 || value == 2;
    const int32_t right = x + eight.left + eight.width + space / 2;
    const int32_t line_y = above ? y + eight.top : y + eight.top + eight.height - 1;
    app::FillBox(right - space, line_y, space, 1);
    // The hook shares its end with the line: below the staff it starts space / 2 higher and
    // reaches down to it. With a space of 8 it is 5 high.
    app::FillBox(right - 1, above ? line_y : line_y - space / 2, 1, space / 2 + 1);
}

// A note value: its head with the stem up and its flags, the dotted values with their dot, inside
// the cell from cell_top to cell_bottom.
void draw_note_value(int32_t x, int32_t y, int32_t cell_top, int32_t cell_bottom, int group,
                     const PaletteEntry& e) {
    const int32_t space = std::max<int32_t>(ScoreMetrics().staff_space, 2);
    const int v = e.value;
    // The caller centres the head alone. The stem is three spaces long, so moving down by half of
    // that centres head and stem together.
    y += 3 * space / 2; // the stem reaches above the head
    const GlyphBox head = GlyphBounds(e.glyph);
    DrawScoreGlyph(x, y, e.glyph);
    if (group == 2 && e.glyph == 4) return; // the dot item is the dot alone
    if (v >= 1) {
        // Values 1 and 2 give -1 and 0, which means a stem without flags, as the loop below then
        // does not run.
        const int flags = v - 2;
        const uint16_t flag = uint16_t(flags == 1 ? 2 : 3);
        const GlyphBox f = GlyphBounds(flag);
        int32_t top = y - 3 * space, step = space;
        // Many flags keep to the cell: the stem grows up to its top, then the flags close up.
        const auto bottom = [&] { return top + (flags - 1) * step + f.top + f.height; };
        // The stem first grows by the overshoot, but not beyond the cell's top; only then are the
        // flags packed closer. Take five flags 12 high, space 8, a cell from 0 to 40 and a top of
        // 12: the bottom is 56, the top moves to 1, the bottom is still 45, and the step shrinks
        // to 26 / 4 = 6, which ends at 37. With more than one flag the divisor is at least 1.
        if (flags > 1 && bottom() > cell_bottom - 1) {
            top = std::max(top - (bottom() - cell_bottom + 1),
                           std::min(top, cell_top + 1 - std::min(f.top, 0)));
            if (bottom() > cell_bottom - 1)
                step = std::max<int32_t>(2, (cell_bottom - 1 - top - f.top - f.height) / (flags - 1));
        }
        const int32_t stem_x = x + head.left + head.width - 1;
        app::DrawLine(stem_x, y - 1, stem_x, top);
        for (int k = 0; k < flags; ++k)
            DrawScoreGlyph(stem_x, top + k * step, flag);
    }
    if (group == 2) DrawScoreGlyph(x + head.left + head.width + space / 3, y - space / 2, 4);
}

} // namespace

// Step 0 switches to the palette's scale and any other step restores the kept factor. Measuring
// and drawing of cells belong between the two calls.
void PaletteFontScale(int step) {
    if (step == 0) {
        g_kept_factor = ScoreZoom().factor;
        SetScoreZoomFactor(72);
        SetScoreFontSize(10);
    } else if (g_kept_factor > 0) {
        SetScoreZoomFactor(g_kept_factor);
    }
}

// Pure geometry, shared by DrawPartBox and PartBoxClick so that a click hits what was drawn. It
// relies on the palette scale being set, because the cell widths come from the glyph bounds.
std::vector<PartBoxCell> LayoutPartBox(const PartBoxState& box, int32_t x, int32_t y, int32_t width,
                                       int32_t height) {
    std::vector<PartBoxCell> cells;
    std::vector<int> shown;
    if (box.view_flags & kPaletteFixedOrderShown)
        for (int g = 0; g < kPaletteGroups; ++g)
            shown.push_back(g);
    else
        for (int k = 0; k < kPaletteGroups; ++k)
            shown.push_back(box.order[size_t(k)]);
    int32_t cy = y + 2;
    for (size_t k = 0; k < shown.size() && cy < y + height; ++k) {
        const int g = shown[k];
        const int32_t h = std::max<int32_t>(PaletteLayout(g).cell_height, PaletteLayout(g).row_height);
        int32_t cx = x + 2;
        // With every group shown the three note groups share one row.
        const bool joined = (box.view_flags & kPaletteFixedOrderShown) && g <= 1;
        for (int i = 0; i < PaletteItemCount(g); ++i) {
            const int32_t w = cell_width(g, *PaletteItem(g, i));
            // The first item of a row is placed even when it is too wide, so the wrapping cannot
            // go on without end.
            if (cx > x + 2 && cx + w > x + width - 2) cx = x + 2, cy += h;
            cells.push_back({g, i, cx, cy, w, h});
            cx += w;
        }
        // The next note groups go on in this row while they fit.
        for (int next = g + 1; joined && next <= 2 && k + 1 < shown.size(); ++next) {
            int32_t need = 0;
            for (int i = 0; i < PaletteItemCount(next); ++i)
                need += cell_width(next, *PaletteItem(next, i));
            // A following group joins the row only as a whole; if it does not fit it starts its
            // own row, where the next one may join it.
            if (cx + need > x + width - 2) break;
            for (int i = 0; i < PaletteItemCount(next); ++i) {
                const int32_t w = cell_width(next, *PaletteItem(next, i));
                cells.push_back({next, i, cx, cy, w, h});
                cx += w;
            }
            // The joined group is already laid out, so the outer loop must pass over it or its
            // cells would appear twice.
            ++k;
        }
        cy += h + 3;
    }
    return cells;
}

std::vector<PartBoxCell> DrawPartBox(PartBoxState& box, int32_t x, int32_t y, int32_t width, int32_t height) {
    PaletteFontScale(0);
    const std::vector<PartBoxCell> cells = LayoutPartBox(box, x, y, width, height);
    app::SetForeColorRef(0xFFFFFF);
    app::FillBox(x, y, width, height);
    for (const PartBoxCell& c : cells) {
        // Cells cut by the lower edge are not drawn, though they remain in the returned list.
        if (c.y + c.h > y + height) continue;
        const bool selected = PaletteSelection(c.group) == c.index;
        if (selected) {
            // Each group shows its own selected item, and the colour marks the one in the current
            // group.
            app::SetForeColorRef(c.group == box.current ? kHighlight : 0xE8E8E8);
            app::FillBox(c.x, c.y, c.w, c.h);
            app::SetForeColorRef(kFrame);
            app::FrameBox(c.x, c.y, c.w, c.h);
        }
        app::SetForeColorRef(0);
        DrawPaletteItem(c.x, c.y, c.h, c.group, c.index);
    }
    app::SetForeColorRef(kFrame);
    app::FrameBox(x, y, width, height);
    app::SetForeColorRef(0);
    PaletteFontScale(1);
    return cells;
}

// Measures at the scale in force, so the value matches the part box only between the
// PaletteFontScale calls.
int32_t PaletteCellWidth(int group, int index) {
    const PaletteEntry* e = PaletteItem(group, index);
    return e ? cell_width(group, *e) : 0;
}

void DrawPaletteItem(int32_t x, int32_t y, int32_t h, int group, int index) {
    const PaletteEntry* e = PaletteItem(group, index);
    if (!e) return;
    const GlyphBox b = GlyphBounds(e->glyph);
    // Subtracting the glyph's own left and top places its ink, not its origin. In a cell 28 high,
    // a glyph 12 high with top -10 gets y + 8 + 10, so its ink starts 8 below the cell's top.
    const int32_t gx = x + PaletteLayout(group).spacing / 2 - b.left;
    const int32_t gy = y + (h - b.height) / 2 - b.top;
    if (group <= 2 && e->kind != 99) {
        draw_note_value(gx, gy, y, y + h, group, *e);
        return;
    }
    if (e->kind == kOctaveLineItem) {
        draw_octave_item(gx, gy, b, e->value);
        return;
    }
    if (e->glyph) DrawScoreGlyph(gx, gy, e->glyph);
}

int PartBoxClick(PartBoxState& box, int32_t x, int32_t y, int32_t width, int32_t height, int32_t mx,
                 int32_t my) {
    PaletteFontScale(0);
    const std::vector<PartBoxCell> cells = LayoutPartBox(box, x, y, width, height);
    PaletteFontScale(1);
    for (const PartBoxCell& c : cells)
        if (mx >= c.x && mx < c.x + c.w && my >= c.y && my < c.y + c.h) {
            const bool front = box.order[0] == c.group;
            // A click in the current group still moves it forward if it is not first, unless the
            // order is to be kept. This sets the current group, so SelectPaletteItem afterwards
            // has just the index left to compare.
            if (c.group != box.current || (!front && !(box.view_flags & kPaletteKeepOrder)))
                MovePaletteGroupToFront(box, c.group, true);
            SelectPaletteItem(box, c.group, c.index);
            return c.group;
        }
    return -1;
}

} // namespace mizar::score
