// Staff drags: outlines in exclusive-or mode, the drag loop, and the spaces written to the styles.
#include "score/window/staff_drags.h"

#include <algorithm>

#include "app/mouse_input.h"
#include "app/platform/gdi.h"
#include "platform/core/byteorder.h"
#include "score/settings/score_styles.h"
#include "score/window/score_formats.h"
#include "score/window/staff_table.h"
#include "viewengine/editor_windows.h"
#include "viewengine/undo.h"

namespace mizar::score {

namespace {

constexpr int32_t kSpaceMax = INT16_MAX; // the style's spaces are i16 that are never negative

// Finds a stave's record behind the style's header, or null if the style is invalid or has no such
// stave. read_space then answers 0 and write_space does nothing.
uint8_t* stave_record(const StyleStave& s) {
    uint8_t* p = s.valid() ? ScoreStylePtr(s.style) : nullptr;
    if (!p || s.stave >= StaveRecordsOf(p)) return nullptr;
    return p + sty::kHeader + size_t(s.stave) * stv::kSize;
}

int32_t read_space(const StyleStave& s, size_t field) {
    const uint8_t* r = stave_record(s);
    return r ? int16_t(platform::le16(r + field)) : 0;
}

void write_space(const StyleStave& s, size_t field, int64_t value) {
    // The value comes in as 64 bits, so a sum can't overflow before it is limited: below 0 becomes
    // 0, above the maximum becomes kSpaceMax.
    if (uint8_t* r = stave_record(s))
        platform::put_le16(r + field, uint16_t(std::clamp<int64_t>(value, 0, kSpaceMax)));
}

// Everything draw_outlines_now needs in one object, because the window's draw callback passes a
// single pointer.
struct DrawContext {
    OutlineDrawState* state;
    int32_t ox, oy, dx, dy;
    const std::vector<OutlineRecord>* records;
    int32_t mode;
};

void draw_set(const std::vector<OutlineRecord>& records, int32_t ox, int32_t oy, int32_t dx, int32_t dy,
              int* count) {
    for (const OutlineRecord& r0 : records) {
        const OutlineRecord r = MovedOutline(r0, dx, dy);
        if (r.flags & outline::kBox)
            app::FrameBoxXor(ox + r.x0, oy + r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1);
        else
            app::DrawLine(ox + r.x0, oy + r.y0, ox + r.x1, oy + r.y1);
        ++*count;
        if (r0.flags & outline::kLast) break;
    }
}

void draw_outlines_now(void* context) {
    auto* d = static_cast<DrawContext*>(context);
    OutlineDrawState& s = *d->state;
    app::SetPenMode(10);
    // Drawing the same outline a second time in exclusive-or mode removes it. That works only at
    // the offset where it was last drawn, so it comes from the state and not from the new request.
    if (s.drawn) draw_set(*d->records, d->ox, d->oy, s.dx, s.dy, &s.draws);
    s.drawn = false;
    if (d->mode != outline::kEraseOnly) {
        draw_set(*d->records, d->ox, d->oy, d->dx, d->dy, &s.draws);
        s.drawn = true;
        s.dx = d->dx, s.dy = d->dy;
    }
    app::SetPenMode(13);
}

struct DragLoop {
    app::WindowRecord* record;
    OutlineDrag* drag;
    int32_t start_x, start_y;
    OutlineDrawState state;
};

void draw_in_window(app::WindowRecord* record, DrawContext& ctx) {
    // Without a window, or if the window doesn't take the drawing, the outlines are drawn
    // directly.
    if (!record || !view::DrawIntoWindowNow(record, draw_outlines_now, &ctx)) draw_outlines_now(&ctx);
}

// Called for each mouse position during the drag. The offset is counted from the starting point,
// not from the previous step, and held within the limits: with max_dy at 40, a move of 55 gives
// 40.
bool drag_step(gui::Point p, void* context) {
    auto* l = static_cast<DragLoop*>(context);
    OutlineDrag& d = *l->drag;
    ++d.steps;
    const int32_t dx = std::clamp(p.x - l->start_x, d.min_dx, d.max_dx);
    const int32_t dy = std::clamp(p.y - l->start_y, d.min_dy, d.max_dy);
    // An unchanged offset needs no redraw, which avoids flicker while the mouse rests or is beyond
    // a limit.
    if (l->state.drawn && dx == d.dx && dy == d.dy) return true;
    d.dx = dx, d.dy = dy;
    DrawContext ctx{&l->state, d.origin_x, d.origin_y, dx, dy, &d.records, 0};
    draw_in_window(l->record, ctx);
    if (d.moved) d.moved(dx, dy, d.context);
    return true;
}

// Every score window builds its staff table again from the sequences' new staves.
void rebuild_score_windows() {
    for (const auto& w : ScoreWindows().windows)
        if (w) w->update_flags |= scoreupdate::kRebuildPending;
}

// Undo puts the styles back without AnnounceStyleChange, so the sequences and windows have to be
// brought up to date here.
void styles_restored() {
    ApplyScoreStyleToSequences(-1);
    rebuild_score_windows();
}

} // namespace

// Each flag ties one edge to the mouse, so a record can move as a whole or stretch. A box dragged
// past its opposite edge has its edges swapped: y0 = 10 and y1 = 20 with only y1 moved by -15
// become 5 and 10.
OutlineRecord MovedOutline(const OutlineRecord& r, int32_t dx, int32_t dy) {
    OutlineRecord m = r;
    if (r.flags & outline::kX0) m.x0 += dx;
    if (r.flags & outline::kY0) m.y0 += dy;
    if (r.flags & outline::kX1) m.x1 += dx;
    if (r.flags & outline::kY1) m.y1 += dy;
    if (r.flags & outline::kBox) {
        if (m.x0 > m.x1) std::swap(m.x0, m.x1);
        if (m.y0 > m.y1) std::swap(m.y0, m.y1);
    }
    return m;
}

void DrawOutlines(OutlineDrawState& state, int32_t origin_x, int32_t origin_y, int32_t dx, int32_t dy,
                  const std::vector<OutlineRecord>& records, int32_t mode) {
    DrawContext ctx{&state, origin_x, origin_y, dx, dy, &records, mode};
    draw_outlines_now(&ctx);
}

// Runs the whole drag and leaves the final offset in drag.dx and drag.dy. It answers false if the
// mouse ended where it began, even if it moved in between.
bool DragOutlines(app::WindowRecord* record, OutlineDrag& drag) {
    if (drag.records.size() > size_t(outline::kMaxRecords)) drag.records.resize(outline::kMaxRecords);
    // draw_set stops at this flag, so it is set after the list has been cut to its maximum.
    if (!drag.records.empty()) drag.records.back().flags |= outline::kLast;
    drag.dx = drag.dy = 0;
    DragLoop loop{record, &drag, 0, 0, {}};
    const gui::Point start = app::Mouse().lastMousePoint;
    loop.start_x = start.x, loop.start_y = start.y;
    // The outlines at their starting place first, then with the mouse.
    DrawContext first{&loop.state, drag.origin_x, drag.origin_y, 0, 0, &drag.records, 0};
    draw_in_window(record, first);
    if (record) app::TrackMouseWhileDown(record, drag_step, &loop);
    // The zero offset has no effect here: erasing uses the one kept in the state.
    DrawContext erase{&loop.state, drag.origin_x, drag.origin_y, 0, 0, &drag.records, outline::kEraseOnly};
    draw_in_window(record, erase);
    return drag.dx != 0 || drag.dy != 0;
}

std::string StaffDragHelpText(int mode, int32_t sixteenths) {
    const char* label = mode == staffdrag::kBottomLine    ? " Move Bottom Line:"
                        : mode == staffdrag::kLeftMargin  ? " Left Stave Margin:"
                        : mode == staffdrag::kRightMargin ? " Right Stave Margin:"
                                                          : " Move Stave:";
    return std::string(label) + " " + std::to_string(sixteenths);
}

int32_t StaveSpaceAbove(const StyleStave& s) {
    return read_space(s, stv::kSpace1);
}

int32_t StaveSpaceBelow(const StyleStave& s) {
    return read_space(s, stv::kSpace2);
}

// Turns a finished drag into spaces in the styles. It answers 1 when written, 0 if there is
// nothing to do for this mode or staff, and -1 if the undo step stopped it.
int ApplyStaffSpaceDrag(int mode, const StyleStave& staff, const StyleStave& earlier, int32_t delta) {
    if (delta == 0 || !stave_record(staff)) return 0;
    if (mode != staffdrag::kBottomLine && mode != staffdrag::kMoveStave && mode != staffdrag::kMoveStaveToo)
        return 0;
    view::SetPendingUndoText(mode == staffdrag::kBottomLine ? kUndoMoveBottomLine : kUndoMoveStave);
    if (view::MakeUndoStep(view::kUndoScoreStyles, staff.style) == 1) return -1;
    if (mode == staffdrag::kBottomLine) {
        write_space(staff, stv::kSpace2, int64_t(StaveSpaceBelow(staff)) + delta);
    } else if (!stave_record(earlier)) {
        write_space(staff, stv::kSpace1, int64_t(StaveSpaceAbove(staff)) + delta);
    } else {
        // The staff moves between its neighbours: half the move is its own room above, the rest
        // the room below the staff before it.
        const int32_t above = StaveSpaceAbove(staff);
        int32_t own = delta / 2;
        // The staff can't give up more room than it has; the rest is taken from the staff before
        // it. With 10 above and a move of -30, half would be -15, so own becomes -10 and the
        // earlier staff gets -20.
        if (delta < 0) own = std::max(own, -above);
        write_space(staff, stv::kSpace1, int64_t(above) + own);
        write_space(earlier, stv::kSpace2, int64_t(StaveSpaceBelow(earlier)) + (delta - own));
    }
    AnnounceStyleChange(staff.style);
    // Two staves of the same style need only one announcement.
    if (earlier.valid() && earlier.style != staff.style) AnnounceStyleChange(earlier.style);
    return 1;
}

int ApplyStaffMarginDrag(int mode, int32_t sequence, int32_t set, int32_t position, int32_t pixels,
                         int32_t factor) {
    if (pixels == 0 || (mode != staffdrag::kLeftMargin && mode != staffdrag::kRightMargin)) return 0;
    // Pixels back to layout units, where a factor of 1024 is one to one: 50 pixels at 512 are 100
    // units. The lower limit of 1 prevents a division by zero.
    const int64_t units = int64_t(pixels) * 1024 / std::max<int32_t>(factor, 1);
    const int field = mode == staffdrag::kLeftMargin ? scoreformat::kLeftField : scoreformat::kRightField;
    return SetScoreLayoutValue(sequence, set, position, field | scoreformat::kWithUndo | scoreformat::kPost,
                               int32_t(std::clamp<int64_t>(units, INT16_MIN, INT16_MAX)));
}

// The order matters: the style is normalized before it is applied to the sequences, and the
// windows are marked for rebuilding after that.
void AnnounceStyleChange(int32_t style) {
    if (!IsScoreStyleValid(style)) return;
    NormalizeScoreStyle(style);
    ApplyScoreStyleToSequences(style);
    rebuild_score_windows();
}

void InstallStaffDragUndo() {
    view::Undo().score_styles_restored = styles_restored;
}

} // namespace mizar::score
