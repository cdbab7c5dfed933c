// The score window's staff drags over the linear view's staves.
#include "score/draw/score_staff_drag.h"

#include <algorithm>

#include "app/mouse_input.h"
#include "app/platform/gdi.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "platform/core/byteorder.h"
#include "platform/gui/cursor.h"
#include "platform/gui/window.h"
#include "score/draw/display_drawing.h"
#include "score/draw/score_panel.h"
#include "score/draw/score_tools.h"
#include "score/draw/score_view.h"
#include "score/layout/score_fonts.h"
#include "score/settings/score_styles.h"
#include "score/window/staff_table.h"
#include "song/arena.h"
#include "song/model_state.h"
#include "viewengine/editor_windows.h"
#include "viewengine/undo.h"

namespace mizar::score {

namespace {

constexpr int32_t kStaffLineLeft = 8; // the lines start this far right of the body's left edge
constexpr int32_t kDragReach = 4000;  // pixels a staff may go down

// This holds what the latest drag showed. StaffDrag clears it at the start, moved() refreshes it
// at each step, and StaffDrag then overwrites the amount with the final one.
StaffDragSeen g_seen;
view::AreaRect g_help_box; // the help line's corner: the body's top left

// One instance lives on StaffDrag's stack and reaches moved() as a bare context pointer, so it is
// valid only while DragOutlines runs.
struct HelpShow {
    uint8_t* content;
    int mode;
    int32_t space;
};

void draw_help_line(void* context) {
    const auto* t = static_cast<const std::string*>(context);
    const int32_t w = app::TextWidth(*t) + 8;
    app::EraseBox(g_help_box.x, g_help_box.y, w, 14);
    app::DrawString(g_help_box.x + 4, g_help_box.y + 1, *t);
}

// This is the drag's step callback. It turns the pixel offset into sixteenths of a staff space:
// with a space of 8, a dy of 12 gives 24, one and a half spaces. The floor of 1 keeps the division
// defined.
void moved(int32_t, int32_t dy, void* context) {
    const auto* h = static_cast<const HelpShow*>(context);
    g_seen.sixteenths = dy * 16 / std::max<int32_t>(h->space, 1);
    g_seen.help = StaffDragHelpText(h->mode, g_seen.sixteenths);
    ++g_seen.steps;
    view::EditorWindow* w = view::EditorWindowOfContent(h->content);
    if (w && w->record) view::DrawIntoWindowNow(w->record, draw_help_line, &g_seen.help);
}

} // namespace

// Each early return hands back a default StyleStave, and StaffDrag refuses to start unless valid()
// holds for the dragged staff. A style number that fails its check discards the stave index too,
// so the two are never mixed.
StyleStave StyleStaveOf(const ScoreViewStaff& staff) {
    StyleStave s;
    ScoreAreaOfSequence(staff.input.sequence); // gives the sequence its style when it has none yet
    const song::Addr h = song::SequencePointerOrNull(staff.input.sequence);
    const ScoreWindowData* w = ScoreWindows().current;
    if (!h || !w) return s;
    int32_t count = 0;
    const ScoreStaffRecord* table = StaffRecords(*w, &count);
    if (!table || staff.record < 0 || staff.record >= count) return s;
    s.style = int16_t(platform::le16(song::CurrentSong()->ptr(h + seqscore::kStyle)));
    s.stave = table[staff.record].staff_index;
    if (!IsScoreStyleValid(s.style)) s = StyleStave{};
    return s;
}

// The first staff whose band holds y wins, or -1 is returned. With the top at 100, five lines, a
// space of 8 and a reach of 2, the band runs from 98 to 134.
int ScoreStaffAtY(const uint8_t* content, int32_t y, int32_t reach) {
    const ScoreView* v = ScoreViewOf(content);
    if (!v) return -1;
    const int32_t space = std::max<int32_t>(ScoreMetrics().staff_space, 2);
    for (size_t k = 0; k < v->staves.size(); ++k) {
        const StaffPlacement at = ScoreStaffPlacement(content, v->staves[k]);
        const int32_t bottom = at.top + (std::max(v->staves[k].lines, 1) - 1) * space;
        if (y >= at.top - reach && y <= bottom + reach) return int(k);
    }
    return -1;
}

int StaffDrag(uint8_t* content, int index, int mode) {
    ScoreView* v = ScoreViewOf(content);
    view::EditorWindow* ew = view::EditorWindowOfContent(content);
    if (!v || !ew || !ew->record || index < 0 || size_t(index) >= v->staves.size()) return 0;
    if (PrepareScoreLayout(content) < 0) return 0;
    const ScoreViewStaff& staff = v->staves[size_t(index)];
    const StyleStave own = StyleStaveOf(staff);
    if (!own.valid()) return 0;
    StyleStave earlier;
    // The staff above matters only when a whole staff is moved. For the topmost staff, and for a
    // bottom line drag, this stays at its default.
    if (mode != staffdrag::kBottomLine && index > 0) earlier = StyleStaveOf(v->staves[size_t(index) - 1]);
    const int32_t space = std::max<int32_t>(ScoreMetrics().staff_space, 2);
    const view::AreaRect body = ScoreBodyRect(content);
    const StaffPlacement at = ScoreStaffPlacement(content, staff);
    const int lines = std::max(staff.lines, 1);
    OutlineDrag d;
    d.origin_x = body.x + kStaffLineLeft, d.origin_y = at.top;
    const int32_t width = std::max<int32_t>(body.w - kStaffLineLeft, 1);
    const int32_t bottom = (lines - 1) * space;
    if (mode == staffdrag::kBottomLine) {
        d.records.push_back({0, bottom, width, bottom, outline::kY0 | outline::kY1});
        // The space below is kept in sixteenths, so 32 with a space of 8 lets the line rise 16
        // pixels and no further.
        d.min_dy = -StaveSpaceBelow(own) * space / 16;
    } else {
        for (int l = 0; l < lines; ++l)
            d.records.push_back({0, l * space, width, l * space, outline::kY0 | outline::kY1});
        d.min_dy = -StaveSpaceAbove(own) * space / 16;
    }
    d.max_dy = kDragReach;
    HelpShow help{content, mode, space};
    g_help_box = {body.x, body.y, 0, 0};
    d.moved = moved;
    d.context = &help;
    g_seen = StaffDragSeen{};
    const gui::HCURSOR before = gui::SetCursor(gui::LoadSystemCursor(gui::kOpenHandCursor));
    const bool any = DragOutlines(ew->record, d);
    gui::SetCursor(before ? before : gui::LoadSystemCursor(gui::IDC_ARROW));
    // The whole window is repainted even when nothing was dragged, because the help line was drawn
    // straight over its contents.
    gui::InvalidateRect(ew->record->window, nullptr, false);
    if (!any) return 0;
    // The amount applied comes from the final dy, not from the last step shown in the help line.
    const int32_t sixteenths = d.dy * 16 / space;
    g_seen.sixteenths = sixteenths;
    const int done = ApplyStaffSpaceDrag(mode, own, earlier, sixteenths);
    // Only a result of 1 rebuilds the display and marks the document changed. Other results go
    // back to the caller as they are.
    if (done == 1) {
        RebuildScoreDisplay(content);
        app::MarkDocumentChanged();
    }
    return done;
}

// The result is -1 only when no bottom line is within reach or there is no view. A drag that
// changes nothing gives 0, which StaffClick still counts as a click it has used.
int BottomLineDragAt(uint8_t* content, int32_t, int32_t y) {
    const ScoreView* v = ScoreViewOf(content);
    if (!v) return -1;
    const int32_t space = std::max<int32_t>(ScoreMetrics().staff_space, 2);
    for (size_t k = 0; k < v->staves.size(); ++k) {
        const StaffPlacement at = ScoreStaffPlacement(content, v->staves[k]);
        const int32_t bottom = at.top + (std::max(v->staves[k].lines, 1) - 1) * space;
        if (std::abs(y - bottom) <= kBottomLineReach)
            return StaffDrag(content, int(k), staffdrag::kBottomLine);
    }
    return -1;
}

bool StaffClick(uint8_t* content, int32_t x, int32_t y, int clicks, uint8_t tool) {
    if (clicks != 1 || !app::StillDown()) return false;
    const view::AreaRect body = ScoreBodyRect(content);
    if (tool == scoretool::kCopyPointer) return BottomLineDragAt(content, x, y) >= 0;
    if (tool != scoretool::kPointer) return false;
    // With the plain pointer a staff can be grabbed only in a narrow strip at the left end of its
    // lines. Presses further right return false and stay free for other handling.
    const int32_t left = body.x + kStaffLineLeft;
    if (x < left || x > left + kStaffGrabWidth) return false;
    const int staff = ScoreStaffAtY(content, y, 2);
    if (staff < 0) return false;
    StaffDrag(content, staff, staffdrag::kMoveStave);
    return true;
}

const StaffDragSeen& LastStaffDrag() {
    return g_seen;
}

} // namespace mizar::score
