// Drawing the page view: sheets, margin lines, page numbers, line starts and the staves of every
// visible system; one page alone for printing.
#include "score/page/page_formats.h"
#include "score/page/page_view.h"

#include <algorithm>

#include "app/platform/gdi.h"
#include "app/platform/gdi_device.h"
#include "platform/core/byteorder.h"
#include "score/draw/display_drawing.h"
#include "score/draw/score_panel.h"
#include "score/draw/score_texts.h"
#include "score/draw/score_view.h"
#include "score/layout/line_starts.h"
#include "score/layout/score_fonts.h"
#include "score/layout/signatures.h"
#include "score/layout/spelling.h"
#include "score/score_print.h"
#include "score/settings/score_styles.h"
#include "score/text/text_events.h"
#include "score/window/score_lines.h"
#include "score/window/staff_signs.h"
#include "score/window/staff_table.h"
#include "viewengine/draw/port.h"
#include "viewengine/editor_content.h"
#include "viewengine/scroll_areas.h"
#include "viewengine/spec.h"
#include "viewengine/value_formats.h"

namespace mizar::score {

namespace pb = pagebuf;

namespace {

constexpr uint32_t kDeskColour = 0xC0C0C0, kSheetColour = 0xFFFFFF, kMarginColour = 0xE0A080,
                   kHeaderColour = 0x80C0E0, kSystemLineColour = 0xD0D0D0, kInk = 0;
constexpr int32_t kPageNumberStyle = 4, kNameStyle = 12;
// These are bits of the page flags byte. The bits of 0x43 in the same byte choose the number's
// side in draw_page_number.
constexpr uint8_t kNoNumbers = 0x08, kHideFirst = 0x10, kPrefixOn = 0x20, kAtBottom = 0x04;
constexpr uint8_t kBraceJoin = 0x58, kBracketJoin = 0x78;
constexpr uint32_t kRulerBackground = 0xD8D4D0, kRulerEdge = 0x808080;
constexpr int32_t kRulerFont = 11;  // the smallest of the box fonts, 11 pixels a line
constexpr int32_t kOneRuler = 9999; // outside the print view one ruler spans the sheets

// Turns page units into pixels: 1024 units make `factor` pixels, so 2048 units at factor 72 give
// 144. The product is taken in 64 bits, and the shift rounds towards minus infinity, so -1 unit
// gives -1 pixel. The result is held to half the int32 range so that two of them can be added
// without overflow.
int32_t px(int64_t units, int32_t factor) {
    return int32_t(std::clamp<int64_t>((units * factor) >> 10, INT32_MIN / 2, INT32_MAX / 2));
}

int32_t hscroll(const uint8_t* c) {
    return int32_t(view::ContentU32(c, view::content::kHPosition));
}
int32_t vscroll(const uint8_t* c) {
    return int32_t(view::ContentU32(c, view::content::kVPosition));
}

app::GdiFont font_of_style(int32_t style, int32_t zoom) {
    TextFontRef ref;
    ref.style = style;
    const ScoreTextFont f = ScoreTextFontAt(ref, zoom);
    app::GdiFont g;
    g.face = f.family;
    // A small zoom can bring the size down to nothing; the height stays at least one pixel.
    g.height = std::max<int32_t>(1, f.points);
    g.bold = f.bold, g.italic = f.italic;
    return g;
}

// Text with its baseline at y; alignment 0 left of x, 1 centred, 2 right.
void draw_text(int32_t x, int32_t y, const std::string& text, const app::GdiFont& f, int alignment) {
    app::GdiDevice* d = app::Gdi().device;
    if (!d || text.empty()) return;
    const app::GdiFontMetrics m = d->Metrics(f);
    const int32_t w = d->TextWidth(text, f);
    // With a text 50 pixels wide and x at 200, alignment 0 starts it at 200, 1 at 175 and 2 at
    // 150, where it ends at x.
    const int32_t left = alignment == 1 ? x - w / 2 : alignment == 2 ? x - w : x;
    d->Text(left, y - m.ascent, text, f, kInk, nullptr);
}

// Where one page stands on the device.
struct Sheet {
    size_t record = 0;
    int32_t number = 0;
    int32_t left = 0, top = 0, width = 0, height = 0; // pixels
};

// What one walk over the pages shares with the functions below. The default clip is half the int32
// range each way, so a printed page, which leaves it alone, loses nothing to the visibility tests,
// and adding a few staff spaces to it does not overflow.
struct Pass {
    uint8_t* content = nullptr;
    ScoreView* view = nullptr;
    ScoreWindowData* window = nullptr;
    PageViewState* pv = nullptr;
    int32_t factor = 72;
    bool printing = false, print_view = false;
    int32_t origin_x = 0, origin_y = 0; // pixels of the frame's (0, 0)
    int32_t clip_top = INT32_MIN / 2, clip_bottom = INT32_MAX / 2;
    int32_t clip_left = INT32_MIN / 2, clip_right = INT32_MAX / 2;
    const ScoreSettings* st = nullptr;
    bool feedback = false; // the drag image's walk: the selected objects alone, no sheet or staff
};

// Places a page in one of three ways: at the origin when printing, in its grid cell in the print
// view, and otherwise at its own top in the continuous stack. Printing is tested first, so a page
// printed from a window in the print view does not land in a grid cell.
Sheet sheet_of(const Pass& p, size_t page) {
    const PageBuffer& b = p.pv->buffer;
    Sheet s;
    s.record = page;
    s.number = PageI16(b, page + pb::kPageNumber);
    s.width = px(p.pv->rect.right - p.pv->rect.left, p.factor);
    if (p.printing) {
        s.left = p.origin_x, s.top = p.origin_y;
        s.height = px(p.pv->rect.bottom - p.pv->rect.top, p.factor);
    } else if (p.print_view) {
        s.left = p.origin_x + PageCellLeft(s.number);
        // The sheet starts one gap below its cell's top. DrawScoreRulers works out the same top
        // for the left column, so the two must change together.
        s.top = p.origin_y + PageCellTop(s.number) + px(pb::kSheetGap, p.factor);
        s.height = px(p.pv->rect.bottom - p.pv->rect.top, p.factor);
    } else {
        s.left = p.origin_x;
        s.top = p.origin_y + px(PageI32(b, page + pb::kPageTop), p.factor);
        // In the stack the height comes from the page's record and need not be the full sheet
        // height. The difference is taken in 64 bits because both ends are int32 values.
        s.height =
            px(int64_t(PageI32(b, page + pb::kPageBottom)) - PageI32(b, page + pb::kPageTop), p.factor);
    }
    return s;
}

void draw_sheet(const Pass& p, const Sheet& s) {
    app::GdiDevice* d = app::Gdi().device;
    if (!d) return;
    const ScoreSettings& st = *p.st;
    d->Fill(app::GdiRect{s.left, s.top, s.left + s.width, s.top + s.height}, kSheetColour);
    app::SetForeColorRef(kInk);
    app::FrameBox(s.left, s.top, s.width, s.height);
    ++PageViews().sheets_drawn;
    if (p.print_view) {
        // Two lines along the right and bottom edges, each starting one pixel in, give the sheet
        // its shadow in the print view.
        d->Line(s.left + s.width, s.top + 1, s.left + s.width, s.top + s.height, 0x606060, 1,
                app::GdiPenRop::Copy);
        d->Line(s.left + 1, s.top + s.height, s.left + s.width, s.top + s.height, 0x606060, 1,
                app::GdiPenRop::Copy);
    }
    if (!ShowMarginLines(p.factor)) return;
    const int32_t L = px(LeftPageMargin(st, s.number), p.factor),
                  R = px(RightPageMargin(st, s.number), p.factor);
    // The setting is read as an unsigned word; the cast brings back its sign.
    const int32_t T = px(int16_t(SettingsU16(st, ss::kTopMargin)), p.factor);
    const int32_t B = px(int16_t(SettingsU16(st, ss::kBottomMargin)), p.factor);
    // The bottom margin is measured from the full sheet, not from s.height, which in the stack
    // follows the page's record.
    const int32_t full_h = px(p.pv->rect.bottom - p.pv->rect.top, p.factor);
    auto line = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t c) {
        d->Line(x0, y0, x1, y1, c, 1, app::GdiPenRop::Copy);
        ++PageViews().margin_lines;
    };
    line(s.left + L, s.top, s.left + L, s.top + s.height, kMarginColour);
    line(s.left + s.width - R, s.top, s.left + s.width - R, s.top + s.height, kMarginColour);
    line(s.left, s.top + T, s.left + s.width, s.top + T, kMarginColour);
    // A stacked page can be shorter than its sheet, so the bottom margin line is left out there.
    if (p.print_view || p.printing)
        line(s.left, s.top + full_h - B, s.left + s.width, s.top + full_h - B, kMarginColour);
    const int32_t header = int16_t(SettingsU16(st, ss::kHeaderSpace));
    // The header space counts from the top margin, not from the sheet's edge, and is marked on
    // page 1 alone.
    if (s.number == 1 && header > 0) {
        const int32_t y = s.top + T + px(header, p.factor);
        line(s.left, y, s.left + s.width, y, kHeaderColour);
    }
}

void draw_page_number(const Pass& p, const Sheet& s) {
    const ScoreSettings& st = *p.st;
    const std::string text = PageNumberText(st, s.number);
    if (text.empty()) return;
    const uint8_t flags = st[ss::kPageFlags];
    const app::GdiFont f = font_of_style(kPageNumberStyle, p.factor);
    const int32_t vdist = px(int16_t(SettingsU16(st, ss::kPageVertDistance)), p.factor);
    const int32_t hdist = px(int16_t(SettingsU16(st, ss::kPageHorDistance)), p.factor);
    const int32_t full_h = px(p.pv->rect.bottom - p.pv->rect.top, p.factor);
    // This is the baseline. At the bottom it stands the set distance above the end of the full
    // sheet; at the top the font height is added, so the distance is kept above the text instead
    // of running through it.
    const int32_t y = (flags & kAtBottom) ? s.top + full_h - vdist : s.top + vdist + f.height;
    // Place 0 puts odd pages' numbers right and even ones left, so page 3 goes right and page 4
    // left; 0x40 swaps the two. 1 is left on every page and 2 right. The remaining combinations of
    // these bits keep the centred default.
    const int place = flags & 0x43;
    const bool odd = s.number % 2 != 0;
    int side = 1; // 0 left, 1 centred, 2 right
    if (place == 0)
        side = odd ? 2 : 0;
    else if (place == 0x40)
        side = odd ? 0 : 2;
    else if (place == 1)
        side = 0;
    else if (place == 2)
        side = 2;
    const int32_t x = side == 0   ? s.left + hdist
                      : side == 2 ? s.left + s.width - hdist
                                  : s.left + s.width / 2;
    // The side doubles as draw_text's alignment: a number on the right ends at x and one on the
    // left starts there.
    draw_text(x, y, text, f, side);
    ++PageViews().page_numbers;
    PageViews().numbers_drawn.push_back(text);
}

// The line-start flags (2 key, 4 time) of the signature changes a staff's list holds at a position.
uint8_t changes_at(const ScoreDisplayList& list, int32_t position) {
    // Bit 1 stands for a clef. The bits are the ones draw_system joins to the line's start flags
    // and hands to DrawStaffStart.
    uint8_t flags = 0;
    for (size_t r = 0; r < list.end && RecordSize(list, r); r = NextRecord(list, r)) {
        const int32_t pos = RecordPosition(list, r);
        // The walk counts on records in rising order of position, so the first later one ends it.
        // A record of size 0 ends it too, since it could not be stepped over.
        if (pos > position) break;
        if (pos < position) continue;
        if (RecordType(list, r) == dobj::kClef) flags |= 1; // a clef change the line starts with
        if (RecordType(list, r) == dobj::kKey) flags |= 2;
        if (RecordType(list, r) == dobj::kTime) flags |= 4;
    }
    return flags;
}

// The staves of the window that stand on a slot line of the system.
struct StaffOnLine {
    // Both pointers lead into the window's own tables, so a list of these holds only while the
    // view's staves and the staff records stay where they are.
    ScoreViewStaff* staff;
    const ScoreStaffRecord* record;
    int32_t y; // slot y, page units
    size_t slot;
};

// Pairs the window's staves with the system's slots by slot number. The result follows the order
// of the window's staves, not that of the slots, and several staves can share one slot. A staff
// whose slot is not in this system is left out.
std::vector<StaffOnLine> staves_of(const Pass& p, const SystemView& sys) {
    std::vector<StaffOnLine> out;
    int32_t count = 0;
    const ScoreStaffRecord* table = StaffRecords(*p.window, &count);
    const PageBuffer& b = p.pv->buffer;
    for (ScoreViewStaff& s : p.view->staves) {
        // A staff may carry no record or one past the table's end; it is passed over before the
        // table is indexed.
        if (s.record < 0 || s.record >= count || !table) continue;
        const ScoreStaffRecord& r = table[s.record];
        for (size_t k = 0; k < sys.slot_count; ++k) {
            const size_t at = sys.first_slot + k * pb::kSlotSize;
            if (PageI16(b, at + pb::kSlotNumber) != int16_t(r.slot)) continue;
            out.push_back(StaffOnLine{&s, &r, PageI32(b, at + pb::kSlotY), k});
            break;
        }
    }
    return out;
}

// Draws the staves of one system, each with its line start, records, texts and name, then the line
// and braces that join them. `page_index` is the page number from 1, as draw_page passes it.
void draw_system(Pass& p, const Sheet& s, const SystemView& sys, int32_t page_index) {
    const PageBuffer& b = p.pv->buffer;
    const size_t a = sys.at;
    const int32_t first = PageI32(b, a + pb::kSystemFirst), next = PageI32(b, a + pb::kSystemNext);
    const int32_t left_u = PageI32(b, a + pb::kSystemLeft);
    const int32_t index = PageI16(b, a + pb::kSystemIndex);
    // The line's right end is the x of the last map point but one. A map with fewer than two
    // points gives a line of no width at the left end.
    const int32_t right_u = sys.map.size() >= 2 ? sys.map[sys.map.size() - 2].x : left_u;
    const int32_t left = s.left + px(left_u, p.factor), right = s.left + px(right_u, p.factor);
    ScoreXMap map;
    map.points = sys.map;
    map.folder_offset = p.window->xmap.folder_offset;
    // The system that holds the score's start gets no line-start signs here; its clef, key and
    // time come from the records themselves, which the loop below therefore does not skip for it.
    const bool score_start = first <= p.pv->last.score_start;
    const uint8_t start_flags = SystemStartFlags(*p.st, page_index, index);
    // At least 2 pixels, so that the halves and thirds taken of it at small zooms do not all fall
    // to 0.
    const int32_t space = std::max<int32_t>(ScoreMetrics().staff_space, 2);
    const std::vector<StaffOnLine> lines = staves_of(p, sys);
    if (lines.empty()) return;
    int32_t top_y = INT32_MAX, bottom_y = INT32_MIN;
    // LineNameKind is given a page one lower and a system index one higher than SystemStartFlags
    // above. Its answer carries two things: the sign chooses above or beside the staff, and a
    // magnitude of 1 shortens the name.
    const int name_kind = LineNameKind(*p.st, page_index - 1, index + 1);
    // Slots already named on this line, so staves that share a slot do not write their names over
    // each other.
    std::vector<size_t> named;
    for (const StaffOnLine& l : lines) {
        StaffPlacement at;
        at.top = s.top + px(l.y, p.factor);
        at.lines = l.staff->lines;
        // A line starts in the clef in force there (a clef change at its very start included).
        at.clef = ClefInForce(l.staff->list, first, l.staff->input.clef);
        // The sheet's edge, not the line's left end, because the map's x values are counted from
        // the sheet, as left_u and right_u are.
        at.left = s.left;
        at.scroll = 0;
        at.factor = p.factor, at.shift = 10;
        // Four spaces are allowed beyond each end of the line, so signs that stick out there are
        // not cut off.
        at.clip_left = std::max(p.clip_left, left - 4 * space);
        at.clip_right = std::min(p.clip_right, right + 4 * space);
        at.sequence = l.staff->input.sequence;
        at.offset = l.staff->input.offset;
        at.rest_offset = VoiceRestOffset(p.content, *l.staff);
        const int32_t bottom = at.top + (std::max(at.lines, 1) - 1) * space;
        // Eight spaces above and below leave room for notes and signs outside the lines; a staff
        // is dropped when even these miss the clip.
        if (bottom + 8 * space < p.clip_top || at.top - 8 * space > p.clip_bottom) continue;
        // Staves dropped by the test above do not count here, so the system line joins the drawn
        // staves alone, and top_y keeps its start value when none was drawn.
        top_y = std::min(top_y, at.top), bottom_y = std::max(bottom_y, bottom);
        if (!p.feedback) DrawStaffLines(at, left, right - left);
        // The signs at the start of a later line; a key or time that changes right there joins them.
        // Where a tie from the line before starts again: behind the line's signs.
        int32_t line_start_x = left + px(ScoreMetrics().unit / 2, p.factor);
        uint8_t line_flags = start_flags;
        if (!score_start) line_flags |= changes_at(l.staff->list, first);
        if (!p.feedback && !score_start && (line_flags & 7)) {
            StaffStart ss;
            ss.x = left + px(ScoreMetrics().unit / 2, p.factor);
            ss.staff_top = at.top, ss.staff_bottom = bottom;
            ss.clef = at.clef;
            SignatureInfo sig;
            // Positions in the system are window time; taking off the staff's offset gives the
            // time within its own sequence.
            ComputeBarPositionAt(first - at.offset, at.sequence, &sig);
            // The key in effect where the line starts, moved as the staff transposes (as the layout
            // spelled its notes).
            ss.key = sig.key_value < 16
                         ? uint8_t(TransposeKey(sig.key_value, int8_t(l.staff->input.stave[stv::kTranspose])))
                         : uint8_t(l.record->key ? l.record->key : 7);
            ss.old_key = 7;
            ss.time.numerator = sig.numerator;
            ss.time.denominator_code = sig.denominator_code;
            ss.line_break = true;
            // The signs' end moves the point where continued ties begin, with half a space
            // between. A line without signs keeps the start set above.
            line_start_x = DrawStaffStart(ss, uint8_t(line_flags & 7)) + space / 2;
        }
        // Beam state is shared by the drawing functions, so it is cleared before every staff;
        // otherwise a beam left open by one staff could carry into the next.
        ResetBeamState();
        ScoreDrawing().line_start_x = line_start_x;
        const ScoreDisplayList& list = l.staff->list;
        bool closed_ties = false;
        for (size_t r = 0; r < list.end && RecordSize(list, r); r = NextRecord(list, r)) {
            const uint8_t type = RecordType(list, r);
            if (type == dobj::kEnd) break;
            const int32_t pos = RecordPosition(list, r);
            // A tie into the next line's first chord: its first half ends at this line's end.
            if (pos >= next && type == dobj::kChord && !closed_ties) {
                // The flag lets the first chord at or after the line's end close the ties, and no
                // later one.
                closed_ties = true;
                if (!p.feedback) DrawTiesToLineEnd(list, r, right - space / 2, at);
            }
            // This test has to come after the tie check: the next chord may lie well beyond
            // `next`, and leaving earlier would lose its ties' first halves.
            if (pos > next) break;
            if (pos < first) {
                // A tie from the line before starts again at this line's start.
                if (type == dobj::kChord) ScoreDrawing().previous_x = kTieFromLineStart;
                // An octave line from an earlier line goes on over this one from its first notes.
                if (type == dobj::kOctaveBegin && r + dobj::kSymbolSize <= list.end &&
                    int32_t(platform::le32(list.bytes.data() + r + dobj::kSymbolEnd)) > first) {
                    // The octave line is drawn from its true beginning but clipped at the x of
                    // this line's first position, so nothing of it shows over the signs at the
                    // line's start. The copy keeps that clip away from the records that follow.
                    StaffPlacement on = at;
                    on.clip_left = std::max(at.clip_left, MapPositionToPixel(map, at, first));
                    DrawDisplayRecord(list, r, map, on);
                }
                continue;
            }
            // The end position is shared by two lines. For a line from 0 to 3840, a bar at 3840 is
            // drawn here as the closing bar and skipped at the start of the next line, while a
            // chord at 3840 is left to the next line.
            if (pos == next && type != dobj::kBar) continue;
            // A line's start shows its own key and time: a change there is not drawn twice.
            if (pos == first && !score_start &&
                (type == dobj::kBar || type == dobj::kKey || type == dobj::kTime || type == dobj::kClef))
                continue;
            // Key signatures after a clef change in the line are drawn in the new clef.
            if (type == dobj::kClef && r + dobj::kClefSize <= list.end)
                at.clef = std::clamp<int>(platform::le16(list.bytes.data() + r + dobj::kClefNumber), 0, 28);
            DrawDisplayRecord(list, r, map, at);
        }
        // The drag image needs the records alone, so texts and names are left out.
        if (p.feedback) continue;
        DrawStaffTexts(map, at, first - at.offset, next - at.offset, p.factor, nullptr);
        if (name_kind != 0 && std::find(named.begin(), named.end(), l.slot) == named.end()) {
            named.push_back(l.slot);
            std::string name = InstrumentNameOfEnvObject(l.record->instrument);
            // A name of more than five characters keeps four and a full stop: "Violin" becomes
            // "Viol.", while "Piano" stays whole.
            if (std::abs(name_kind) == 1 && name.size() > 5) name = name.substr(0, 4) + ".";
            const app::GdiFont f = font_of_style(kNameStyle, p.factor);
            int32_t x = 0, y = 0;
            int alignment = 0;
            if (name_kind < 0) {
                // Above the staff by "Vert. Position:" (sixteenths of a space), a space in.
                y = at.top - int8_t((*p.st)[ss::kNameVertPosition]) * space / 16;
                x = left + space;
            } else {
                // Beside the staff, ending before the line's start.
                y = (at.top + bottom) / 2 + f.height / 3;
                x = left - 3 * space;
                alignment = 2;
            }
            draw_text(x, y, name, f, alignment);
            ++PageViews().names_drawn;
            PageViews().name_places.push_back({x, y, alignment});
        }
    }
    if (top_y == INT32_MAX || p.feedback) return;
    ++PageViews().systems_drawn;
    // The system line and the braces and brackets of joined slots.
    app::SetForeColorRef(kInk);
    if (lines.size() > 1) app::DrawLine(left, top_y, left, bottom_y);
    // A slot's join reaches down to the slot after it, so the last slot is left out; the read of
    // the following slot's y below depends on that.
    for (size_t k = 0; k + 1 < sys.slot_count; ++k) {
        const size_t at = sys.first_slot + k * pb::kSlotSize;
        const uint8_t down = b.bytes[at + pb::kSlotDown];
        if (down != kBraceJoin && down != kBracketJoin) continue;
        const int32_t y0 = s.top + px(PageI32(b, at + pb::kSlotY), p.factor);
        // Four spaces reach the bottom line of a five-line staff; the lower staff's real number of
        // lines is not looked up here.
        const int32_t y1 = s.top + px(PageI32(b, at + pb::kSlotSize + pb::kSlotY), p.factor) + 4 * space;
        if (down == kBraceJoin)
            DrawBraceShape(left - 3 * space / 2, y0, space, y1 - y0);
        else
            DrawBracketShape(left - space, y0, std::max(space / 3, 2), space, y1 - y0);
        ++PageViews().braces;
    }
}

// Draws one page and its systems unless it lies wholly above or below the clip. `sheet` governs
// the paper, the margins and the lines between systems; the page number is drawn without it too,
// so printed pages have theirs.
void draw_page(Pass& p, size_t page, bool sheet) {
    const PageBuffer& b = p.pv->buffer;
    const Sheet s = sheet_of(p, page);
    if (s.top > p.clip_bottom || s.top + s.height < p.clip_top) return;
    if (sheet) draw_sheet(p, s);
    if (!p.feedback) draw_page_number(p, s);
    int n = 0;
    for (int64_t sy = FirstSystemOfPage(b, page); sy >= 0; sy = NextSystemOnPage(b, size_t(sy))) {
        SystemView sys;
        // A system that cannot be read ends the page, as the walk is not carried on past it.
        if (!ReadSystem(b, size_t(sy), &sys)) break;
        // The count goes up before the zoom is asked, and the first system finds it at 0, so lines
        // appear between systems but not above the first.
        if (sheet && !p.feedback && n++ > 0 && ShowMarginLines(p.factor)) {
            // A grey line between the systems of a sheet.
            const int32_t y = s.top + px(PageI32(b, size_t(sy) + pb::kSystemTop), p.factor);
            const int32_t L = px(LeftPageMargin(*p.st, s.number), p.factor);
            const int32_t R = px(RightPageMargin(*p.st, s.number), p.factor);
            app::Gdi().device->Line(s.left + L, y, s.left + s.width - R, y, kSystemLineColour, 1,
                                    app::GdiPenRop::Copy);
        }
        draw_system(p, s, sys, s.number);
    }
}

void paint_page_view(uint8_t* c);

} // namespace

// At factor 60 and below the lines would crowd the small sheet; 61 is the first that shows them.
// The lines between systems follow the same limit.
bool ShowMarginLines(int32_t factor) {
    return factor > 60;
}

// Builds the number from the page plus the offset setting, then puts it into the prefix text when
// that is on. Hiding on the first page goes by the page itself, not by the shifted number.
std::string PageNumberText(const ScoreSettings& s, int32_t page) {
    const uint8_t flags = s[ss::kPageFlags];
    if ((flags & kNoNumbers) || (page == 1 && (flags & kHideFirst))) return {};
    char buffer[16] = {};
    view::NumToText(buffer, page + int16_t(SettingsU16(s, ss::kPageOffset)), 11);
    std::string number(buffer);
    // Whatever comes before the first digit from 1 to 9 is cut off, padding included. A result of
    // 0 has no such digit and gives an empty number.
    const size_t digit = number.find_first_of("123456789");
    number = digit == std::string::npos ? std::string() : number.substr(digit);
    if (!(flags & kPrefixOn)) return number.substr(0, 37);
    const std::string prefix(SettingsText(s, ss::kPrefix, ss::kPrefixSize));
    std::string out;
    bool used = false;
    const TextEventHooks& h = TextEvents();
    for (size_t k = 0; k < prefix.size(); ++k) {
        const char ch = prefix[k];
        // Each '#' in the prefix is replaced by the number, as often as it occurs.
        if (ch == '#') {
            out += number;
            used = true;
        } else if (ch == '\\' && k + 1 < prefix.size()) {
            // Setting bit 0x20 makes capitals and small letters equal, and the letter is used up
            // along with its backslash. A backslash at the very end fails the test above and is
            // copied as it stands.
            const char kind = char(prefix[++k] | 0x20);
            if (kind == 'd' && h.date_text)
                out += h.date_text();
            else if (kind == 'n' && h.document_name)
                out += h.document_name();
            else if (kind != 'd' && kind != 'i' && kind != 'n' && kind != 's')
                out += prefix[k];
        } else {
            out += ch;
        }
    }
    // The space comes in either case: "Page" with number 5 gives "Page 5", while "- # -" gives "-
    // 5 -" followed by a blank, as the number is already in place.
    out += ' ';
    if (!used) out += number;
    return out;
}

namespace {
// Common to screen, printing and drag image. A page above 0 is drawn alone at the device's origin;
// any other value walks all the pages at the window's scroll position. Nothing is drawn before the
// layout is valid, as the buffer's records are then not to be relied on.
int draw_pages(uint8_t* content, int32_t page, bool feedback, bool sheets = true) {
    PageViewState* pv = PageViewOf(content);
    ScoreView* sv = ScoreViewOf(content);
    ScoreWindowData* w = ScoreWindowDataOf(content);
    if (!pv || !sv || !w || !pv->valid || !app::Gdi().device) return 0;
    Pass p;
    p.content = content, p.view = sv, p.window = w, p.pv = pv;
    p.st = &WorkingScoreSettings();
    ScoreDrawing().colour_view = view::ContentU16(content, xmap::kViewFlags) & 7;
    p.printing = page > 0;
    p.feedback = feedback;
    p.print_view = IsPrintView(content);
    // Printing takes the job's dots per inch as the factor, since 1024 page units make an inch; at
    // 150 dots an inch is 150 pixels.
    p.factor = p.printing ? PageViews().print.resolution : ScoreViewFactor(*sv);
    // Metrics, position map and font size are shared by the drawing functions and must fit the
    // factor before a page is drawn. Printing and the screen leave different values behind, so
    // every pass sets them again.
    SetScoreZoomFactor(p.factor);
    PositionMap().scale = ScoreScale{p.factor, 10};
    SetScoreFontSize(kDefaultScoreFontSize);
    if (!feedback) PageViews().numbers_drawn.clear();
    const PageBuffer& b = pv->buffer;
    if (p.printing) {
        const int64_t at = FindPageByNumber(b, page);
        // The number of the page found is compared again, so a lookup that settles on another page
        // answers 0 instead of printing the wrong one.
        if (at < 0 || PageI16(b, size_t(at) + pb::kPageNumber) != page) return 0;
        draw_page(p, size_t(at), false);
        return 1;
    }
    const view::AreaRect body = ScoreBodyRect(content);
    // The same origin as in DrawScoreRulers; a change to one without the other moves the marks off
    // the sheets.
    p.origin_x = body.x + kPageViewInset - hscroll(content);
    p.origin_y = body.y - vscroll(content);
    p.clip_top = body.y, p.clip_bottom = body.y + body.h;
    p.clip_left = body.x, p.clip_right = body.x + body.w;
    int drawn = 0;
    for (int64_t at = FirstPageRecord(b); at >= 0; at = NextPage(b, size_t(at))) {
        draw_page(p, size_t(at), !feedback && sheets);
        // Counts pages walked, not pages visible, because draw_page passes over those outside the
        // clip without telling. The answer is therefore 0 only when the buffer holds no page.
        ++drawn;
    }
    if (!drawn && !feedback) ++PageViews().misses;
    return drawn ? 1 : 0;
}
} // namespace

int DrawScorePages(uint8_t* content, int32_t page) {
    return draw_pages(content, page, false);
}

// Page numbers, names and braces are still drawn; the paper, margins and lines between systems are
// what is left out.
int DrawScorePagesWithoutSheets(uint8_t* content) {
    return draw_pages(content, -1, false, false);
}

// Sets its own clip to the score's body, so the drag image cannot spill over the rulers or the
// panel, and takes it off again afterwards.
int DrawScorePageFeedback(uint8_t* content) {
    const view::AreaRect body = ScoreBodyRect(content);
    if (body.empty()) return 0;
    view::PortClipToRect(body.x, body.y, body.w, body.h);
    const int drawn = draw_pages(content, -1, true);
    view::PortResetClip();
    return drawn;
}

namespace {
// The port's clip set to the rectangle alone (clipping narrows what is clipped already).
void clip_only_to(int32_t x, int32_t y, int32_t w, int32_t h) {
    view::PortResetClip();
    view::PortClipToRect(x, y, w, h);
}

// The left column's instrument names of one system: each slot line whose staff shows another
// instrument than the line above it, at the staff's middle, cut to the room left of the ruler.
void draw_column_names(ScoreView& sv, const ScoreWindowData& w, const PageBuffer& b, size_t system,
                       int32_t sheet_top, int32_t factor, const view::AreaRect& col, int32_t room) {
    SystemView sys;
    // Without the name hook, which InstallScorePages sets, or with less than 8 pixels of room, the
    // column stays without names.
    if (!ScoreViews().staff_name || room < 8 || !ReadSystem(b, system, &sys)) return;
    int32_t count = 0;
    const ScoreStaffRecord* table = StaffRecords(w, &count);
    if (!table) return;
    const int32_t space = std::max<int32_t>(ScoreMetrics().staff_space, 2);
    int32_t above = -1; // the instrument of the line above
    for (size_t k = 0; k < sys.slot_count; ++k) {
        const size_t at = sys.first_slot + k * pagebuf::kSlotSize;
        const int16_t slot = PageI16(b, at + pagebuf::kSlotNumber);
        const ScoreViewStaff* staff = nullptr;
        for (const ScoreViewStaff& s : sv.staves)
            if (s.record >= 0 && s.record < count && int16_t(table[s.record].slot) == slot) {
                staff = &s;
                break;
            }
        if (!staff) continue;
        const int32_t instrument = table[staff->record].instrument;
        // Neighbouring slots with one instrument are named once. Slots without a staff are passed
        // over and do not break such a run.
        if (instrument == above) continue;
        above = instrument;
        std::string name = ScoreViews().staff_name(instrument);
        // A name of blanks alone is erased whole, since no other character is found, and is then
        // skipped by the next test.
        name.erase(0, name.find_first_not_of(' ')); // names keep a leading blank the column needs not
        if (name.empty()) continue;
        // Half the staff's height below its top line: five lines at 8 pixels give 16.
        const int32_t middle = sheet_top + px(PageI32(b, at + pagebuf::kSlotY), factor) +
                               (std::max(staff->lines, 1) - 1) * space / 2;
        if (middle < col.y || middle > col.y + col.h) continue;
        // The rulers' small font: a column beside the sheets is narrow.
        const int32_t previous = app::SetFontSize(kRulerFont);
        const std::string shown = FitParameterLabel(name, room - 4);
        app::SetForeColorRef(kInk);
        app::DrawStringTransparent(col.x + 3, middle - 6, shown);
        app::SetFontSize(previous);
        // The box records where the name stands, in window pixels: 16 high around the staff's
        // middle and as wide as the room, whatever the text's length.
        sv.name_boxes.push_back(ScoreNameBox{col.x, middle - 8, col.x + room, middle + 8, instrument, shown});
        ++sv.names_drawn;
    }
}
} // namespace

std::vector<RulerMark> RulerMarks(int32_t from, int32_t length, int32_t ppi, bool inch) {
    std::vector<RulerMark> out;
    if (ppi <= 0 || length <= 0 || from < 0) return out;
    // A unit in 1/1024 pixel.
    const int64_t unit = inch ? int64_t(ppi) * 1024 : int64_t(ppi) * 51200 / 127;
    constexpr int64_t kNumberFifths = 24001, kHalves = 40000;
    constexpr int64_t kMostUnits = 100000;
    int parts = 1, every = 1;
    // At 72 pixels per inch, centimetres (29026) are halved and inches (73728) cut in eighths. At
    // 59, a centimetre is 23785, so the ticks stand at whole units and are numbered 0, 5, 10.
    if (unit < kNumberFifths)
        every = 5;
    else if (unit <= kHalves)
        parts = 2;
    else
        parts = inch ? 8 : 10;
    const int64_t end = int64_t(from) + length;
    // Starts with the unit that holds `from`, so a ruler beginning far down the sheet does not
    // count up from 0. The smallest possible unit is above 0, as the pixels per inch are at least
    // 1 here.
    for (int64_t u = (int64_t(from) << 10) / unit; u < kMostUnits && ((u * unit) >> 10) < end; ++u)
        for (int k = 0; k < parts; ++k) {
            // Every tick is worked out from the edge and rounded once, so rounding errors do not
            // add up along the ruler. With inches at 72, the middle of the second one is 72 + 36 =
            // 108.
            const int64_t at = (u * unit + k * unit / parts) >> 10;
            // The first unit may begin before `from`; its early ticks are dropped, and `at` then
            // counts from the ruler's start.
            if (at < from || at >= end) continue;
            RulerMark m;
            m.at = int32_t(at - from);
            // The middle tick gets its own kind when there are eighths or tenths, at part 4 or 5.
            // In a halved unit the one tick between is a short one.
            m.kind = k == 0 ? 0 : (parts > 2 && 2 * k == parts) ? 1 : 2;
            m.number = k == 0 && u % every == 0 ? int(u) : -1;
            out.push_back(m);
        }
    return out;
}

void DrawRuler(int32_t x, int32_t y, int32_t length, int32_t breadth, bool vertical, int32_t ppi, bool inch,
               int32_t from) {
    if (breadth <= 0 || length <= 0) return;
    // Indexed by RulerMark::kind. A breadth of 15 gives ticks of 7, 5 and 3 pixels; the lower
    // limits keep them visible on a narrow ruler.
    const int32_t ticks[3] = {std::max(breadth / 2, 3), std::max(breadth / 3, 2), std::max(breadth / 5, 2)};
    app::SetForeColorRef(kInk);
    // The font size is shared drawing state, so the earlier one is put back at the end.
    const int32_t previous = app::SetFontSize(kRulerFont);
    if (vertical)
        app::DrawLine(x + breadth - 1, y, x + breadth - 1, y + length);
    else
        app::DrawLine(x, y + breadth - 1, x + length, y + breadth - 1);
    for (const RulerMark& m : RulerMarks(from, length, ppi, inch)) {
        const int32_t t = ticks[m.kind];
        if (vertical) {
            app::DrawLine(x + breadth - 1 - t, y + m.at, x + breadth - 1, y + m.at);
            if (m.number >= 0) app::DrawStringTransparent(x + 1, y + m.at + 2, std::to_string(m.number));
        } else {
            app::DrawLine(x + m.at, y + breadth - 1 - t, x + m.at, y + breadth - 1);
            if (m.number >= 0) app::DrawStringTransparent(x + m.at + 2, y, std::to_string(m.number));
        }
    }
    app::SetFontSize(previous);
}

int DrawScoreRulers(uint8_t* c) {
    PageViewState* pv = PageViewOf(c);
    ScoreView* sv = ScoreViewOf(c);
    if (!pv || !sv || !pv->valid || !IsPageView(c)) return 0;
    const view::AreaRect body = ScoreBodyRect(c), row = ScoreTopRowRect(c);
    const int32_t column = view::SpecAreaListColumnWidth(c);
    const int32_t factor = ScoreViewFactor(*sv);
    const bool inch = RulerUnitInch(), print_view = IsPrintView(c);
    const int32_t origin_x = body.x + kPageViewInset - hscroll(c), origin_y = body.y - vscroll(c);
    const int32_t sheet_w = px(pv->rect.right - pv->rect.left, factor);
    int drawn = 0;
    if (!row.empty()) {
        clip_only_to(row.x, row.y, row.w, row.h);
        app::SetForeColorRef(kRulerBackground);
        app::FillBox(row.x, row.y, row.w, row.h);
        // Narrowed to the body's width, so that a ruler scrolled to the left does not run into the
        // corner above the left column.
        clip_only_to(body.x, row.y, body.w, row.h);
        if (print_view) {
            // One ruler per column of sheets, each counting from its own sheet's left edge, and at
            // least one while the grid has no columns.
            for (int32_t n = 1; n <= std::max(PageViews().grid.columns, 1); ++n, ++drawn)
                DrawRuler(origin_x + PageCellLeft(n), row.y, sheet_w, row.h - 1, false, factor, inch);
        } else {
            DrawRuler(origin_x, row.y, kOneRuler, row.h - 1, false, factor, inch);
            ++drawn;
        }
        // The unit mark in the corner; a click on it switches the unit.
        const view::AreaRect corner = ScoreRulerCornerRect(c);
        clip_only_to(corner.x, corner.y, corner.w, corner.h);
        app::SetForeColorRef(kInk);
        const int32_t previous = app::SetFontSize(kRulerFont);
        app::DrawStringTransparent(corner.x + 2, corner.y + std::max(corner.h / 2 - 6, 0),
                                   RulerUnitText(inch, corner.w));
        app::SetFontSize(previous);
        // The clip goes back to the whole row, because the edge lines below also cross the corner.
        clip_only_to(row.x, row.y, row.w, row.h);
        app::SetForeColorRef(kRulerEdge);
        app::DrawLine(row.x, row.y + row.h - 1, row.x + row.w, row.y + row.h - 1);
        app::DrawLine(row.x + column - 1, row.y, row.x + column - 1, row.y + row.h);
    }
    // The left column beside the systems: their lines, rulers and instrument names.
    sv->name_boxes.clear();
    sv->names_drawn = 0;
    const ScoreWindowData* window = ScoreWindowDataOf(c);
    if (column > 8) {
        const view::AreaRect col{body.x - column, body.y, column, body.h};
        clip_only_to(col.x, col.y, col.w, col.h);
        app::SetForeColorRef(kRulerBackground);
        app::FillBox(col.x, col.y, col.w, col.h);
        const PageBuffer& b = pv->buffer;
        for (int64_t at = FirstPageRecord(b); at >= 0; at = NextPage(b, size_t(at))) {
            const size_t page = size_t(at);
            const int32_t number = PageI16(b, page + pb::kPageNumber);
            const int32_t sheet_top = print_view ? origin_y + PageCellTop(number) + px(pb::kSheetGap, factor)
                                                 : origin_y + px(PageI32(b, page + pb::kPageTop), factor);
            const int32_t sheet_h =
                print_view ? px(pv->rect.bottom - pv->rect.top, factor)
                           : px(int64_t(PageI32(b, page + pb::kPageBottom)) - PageI32(b, page + pb::kPageTop),
                                factor);
            if (sheet_top > col.y + col.h || sheet_top + sheet_h < col.y) continue;
            // All tops are gathered first, as each system's ruler runs down to the next system's
            // top. The two lists share one index.
            std::vector<int32_t> tops;
            std::vector<size_t> systems;
            for (int64_t sy = FirstSystemOfPage(b, page); sy >= 0; sy = NextSystemOnPage(b, size_t(sy))) {
                tops.push_back(sheet_top + px(PageI32(b, size_t(sy) + pb::kSystemTop), factor));
                systems.push_back(size_t(sy));
            }
            // With the top row hidden the breadth is 0: the vertical rulers fall away and the
            // names get the column's full width.
            const int32_t breadth = row.empty() ? 0 : std::min(col.w - 1, row.h - 1);
            for (size_t k = 0; k < tops.size(); ++k) {
                // The last system's ruler runs on to the sheet's end.
                const int32_t top = tops[k], bottom = k + 1 < tops.size() ? tops[k + 1] : sheet_top + sheet_h;
                app::SetForeColorRef(kRulerEdge);
                app::DrawLine(col.x, top, col.x + col.w, top);
                if (window)
                    draw_column_names(*sv, *window, b, systems[k], sheet_top, factor, col, col.w - breadth);
                if (row.empty() || bottom <= top) continue;
                // Against the column's right edge, beside the sheet.
                DrawRuler(col.x + col.w - 1 - breadth, top, bottom - top, breadth, true, factor, inch,
                          top - sheet_top);
                ++drawn;
            }
        }
        app::SetForeColorRef(kRulerEdge);
        app::DrawLine(col.x + col.w - 1, col.y, col.x + col.w - 1, col.y + col.h);
    }
    app::SetForeColorRef(kInk);
    view::PortResetClip();
    PageViews().rulers_drawn = drawn;
    return drawn;
}

namespace {

// Tells the scroll area how large the pages are at this factor. The figures come from the last
// layout, so the pages must be laid out first.
void set_extent(uint8_t* c, const PageViewState& pv, int32_t factor) {
    int32_t width = px(pv.last.page_width, factor) + kPageViewInset,
            height = px(pv.last.estimated_height, factor);
    // In the print view the grid's size replaces both figures, for one page at least.
    if (IsPrintView(c)) PageGridExtent(std::max(pv.last.pages, 1), &width, &height);
    view::SetContentU32(c, view::content::kFlags, view::ContentFlags(c) | view::area::kOwnExtent);
    view::SetContentU32(c, view::area::kExtentWidth,
                        uint32_t(std::max(width, 1) + kPageViewInset + ScorePanelWidth(c)));
    view::SetContentU32(c, view::area::kExtentHeight, uint32_t(std::max(height, 1)));
}

// Paints the body in an order that matters: zoom, then layout, then sheets, then the scroll
// extent, the song position line and the rulers, each using what the steps before it left.
void paint_page_view(uint8_t* c) {
    const view::AreaRect body = ScoreBodyRect(c);
    if (body.empty()) return;
    view::PortClipToRect(body.x, body.y, body.w, body.h);
    PageViewGlobals& g = PageViews();
    g.sheets_drawn = g.margin_lines = g.page_numbers = g.systems_drawn = g.names_drawn = g.braces = 0;
    g.name_places.clear();
    const bool print_view = IsPrintView(c);
    app::SetForeColorRef(print_view ? kDeskColour : kSheetColour);
    app::FillBox(body.x, body.y, body.w, body.h);
    app::SetForeColorRef(kInk);
    // When the layout cannot be prepared the body stays blank in its background colour, and the
    // clip is still taken off.
    if (PrepareScoreLayout(c) < 0) {
        view::PortResetClip();
        return;
    }
    ScoreView* sv = ScoreViewOf(c);
    ApplyScoreViewZoom(*sv);
    const int32_t f = ScoreViewFactor(*sv);
    SetPrintViewColumns(c, print_view ? 0 : -1);
    if (print_view) SetPrintViewColumns(c, 0);
    // Laid out as far as the window's bottom right corner.
    int32_t ux = 0, uy = 0;
    // The corner is converted under the zoom and grid set just above; done earlier, it would be
    // measured with the old ones and the layout could stop short of the window's end.
    WindowToPagePoint(c, body.x + body.w, body.y + body.h, &ux, &uy);
    EnsurePagesLaidOut(c, ux, uy, 0x7F000000, 400);
    if (PageViewState* pv = PageViewOf(c)) {
        // What the pass draws is what the tools find under the pointer.
        ScoreDrawing().hits.clear();
        ScoreDrawing().own_clefs.clear();
        DrawScorePages(c, -1);
        // Copied after the pass, as DrawScorePages fills the shared lists while it draws; clearing
        // them first keeps out objects of another window or an earlier paint.
        sv->hits = ScoreDrawing().hits;
        sv->own_clefs = ScoreDrawing().own_clefs;
        set_extent(c, *pv, f);
        // The line is drawn by inverting, so it has to come after the sheets, which have just
        // covered the old one. It also has to come before the rulers, which end by taking off the
        // body's clip.
        DrawPageSongPositionAfterPaint(c);
        DrawScoreRulers(c);
    }
    view::PortResetClip();
}

// Drops the state kept for a closed window, so that a later window at the same address does not
// find it. Erasing moves the entries behind it, so pointers from PageViewOf must not be kept
// across this call.
void page_closed(uint8_t* c) {
    auto& v = PageViews().views;
    v.erase(std::remove_if(v.begin(), v.end(), [&](const PageViewState& s) { return s.content == c; }),
            v.end());
}

} // namespace

// Connects the page view to the score window through its hooks and hands over the printing and
// area drawing routines.
void InstallScorePages() {
    ScoreViews().page_paint = paint_page_view;
    ScoreViews().staff_name = InstrumentNameOfEnvObject;
    ScoreViews().page_closed = page_closed;
    ScoreViews().page_song_position = UpdatePageSongPositionLine;
    ScoreViews().goto_page = GotoPageDialog;
    ScoreViews().page_line_click = PageSongPositionLineClick;
    ScoreViews().page_layout_click = PageLayoutToolClick;
    ScoreViews().page_staff_at = PageStaffAtPoint;
    ScoreViews().page_staff_point = [](const uint8_t* c, int32_t x, int32_t y, int* staff, int32_t* top,
                                       int32_t* position) {
        // Unpacks the answer for the hook's separate pointers. They are written even when no staff
        // is found, with staff -1 and the other two 0.
        const PageStaffPoint p = PageStaffPointAt(c, x, y);
        *staff = p.staff, *top = p.top, *position = p.position;
        return p.staff >= 0;
    };
    ScoreViews().page_feedback = DrawScorePageFeedback;
    SetScorePagePrinter(PrintScorePages);
    SetScoreAreaDrawer(DrawScoreArea);
}

} // namespace mizar::score
