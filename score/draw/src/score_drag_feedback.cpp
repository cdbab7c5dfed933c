// The selected objects drawn in not-XOR at the drag's offsets while they are dragged: drawing the
// same image twice restores what was under it, so every change erases the old image first.
#include <vector>

#include "app/platform/gdi.h"
#include "score/draw/display_drawing.h"
#include "score/draw/score_tools.h"
#include "score/draw/score_view.h"
#include "score/layout/xmap.h"
#include "score/window/staff_table.h"
#include "viewengine/editor_windows.h"

namespace mizar::score {

namespace {

constexpr uint32_t kFeedbackColour = 0x808080;

// The content pointer is only a key and is compared, not followed. An entry lasts until
// ForgetObjectDragFeedback removes it.
struct FeedbackEntry {
    const uint8_t* content = nullptr;
    ObjectDragFeedbackState state;
};
std::vector<FeedbackEntry>& feedback_entries() {
    static std::vector<FeedbackEntry> v;
    return v;
}

// Carries the arguments of one drawing through the untyped callback context. The old offsets are
// read in mode DragOffsets only.
struct FeedbackWalk {
    uint8_t* content;
    ScoreDrawMode mode;
    int32_t old_dx, old_dy, dx, dy;
};

void walk_feedback_at(uint8_t* c, int32_t dx, int32_t dy) {
    const ScoreView* v = ScoreViewOf(c);
    ScoreWindowData* w = ScoreWindowDataOf(c);
    if (!v || !w) return;
    ScoreDrawState& s = ScoreDrawing();
    // The offsets reach the drawing through the shared state, not as arguments; draw_feedback puts
    // the former ones back.
    s.drag_dx = dx, s.drag_dy = dy;
    // The page view places the staves by its systems.
    if (IsPageView(c)) {
        if (ScoreViews().page_feedback) ScoreViews().page_feedback(c);
        return;
    }
    for (const ScoreViewStaff& staff : v->staves) {
        // A staff whose list was emptied has no image to move until it is laid out again.
        if (!staff.laid_out) continue;
        DrawDisplayList(staff.list, w->xmap, ScoreStaffPlacement(c, staff));
    }
}

// Borrows the shared drawing state for one feedback image, or two in mode DragOffsets. Mode,
// offsets and logging are saved and restored, or the next ordinary paint would draw with the
// drag's settings.
void draw_feedback(void* context) {
    auto* f = static_cast<FeedbackWalk*>(context);
    ScoreDrawState& s = ScoreDrawing();
    const ScoreDrawMode mode = s.mode;
    const int32_t dx = s.drag_dx, dy = s.drag_dy;
    const bool logs = s.keep_logs;
    s.mode = f->mode;
    s.keep_logs = false;
    app::SetPenMode(10);
    app::SetForeColorRef(kFeedbackColour);
    ApplyScoreViewZoom(ScoreViewFor(f->content));
    // Mode 2 draws the image at the old offsets too, which takes it away.
    if (f->mode == ScoreDrawMode::DragOffsets) walk_feedback_at(f->content, f->old_dx, f->old_dy);
    walk_feedback_at(f->content, f->dx, f->dy);
    // Pen mode and colour go to fixed values, not to those found on entry.
    app::SetPenMode(13);
    app::SetForeColorRef(0);
    s.mode = mode;
    s.drag_dx = dx, s.drag_dy = dy;
    s.keep_logs = logs;
}

void run_feedback(uint8_t* c, ObjectDragFeedbackState& st, ScoreDrawMode mode, int32_t old_dx, int32_t old_dy,
                  int32_t dx, int32_t dy) {
    // Lives on the stack, so draw_feedback has to be done with it before this function returns.
    // Without a record, or when the window refuses the drawing, the callback is run directly.
    FeedbackWalk f{c, mode, old_dx, old_dy, dx, dy};
    ++st.walks;
    view::EditorWindow* w = view::EditorWindowOfContent(c);
    app::WindowRecord* r = w ? w->record : nullptr;
    if (!r || !view::DrawIntoWindowNow(r, draw_feedback, &f)) draw_feedback(&f);
}

} // namespace

// Creates the entry on first use. The entries lie in a vector, so the reference holds only until
// another content is added or an entry is forgotten.
ObjectDragFeedbackState& ObjectDragFeedbackOf(const uint8_t* c) {
    for (FeedbackEntry& e : feedback_entries())
        if (e.content == c) return e.state;
    feedback_entries().push_back({c, {}});
    return feedback_entries().back().state;
}

void ForgetObjectDragFeedback(const uint8_t* c) {
    auto& v = feedback_entries();
    for (auto it = v.begin(); it != v.end(); ++it)
        if (it->content == c) {
            v.erase(it);
            return;
        }
}

// `shown` records whether the image is on the screen at the stored offsets. Since drawing toggles
// the image, the flag and the stored offsets have to change together with each drawing, or a
// remnant stays behind.
void ObjectDragFeedback(uint8_t* c, int op, int32_t dx, int32_t dy, int32_t position, int32_t pitch,
                        int32_t fifth) {
    if (!c || !ScoreViewOf(c)) return;
    ObjectDragFeedbackState& st = ObjectDragFeedbackOf(c);
    auto store = [&] { st.dx = dx, st.dy = dy, st.position = position, st.pitch = pitch, st.fifth = fifth; };
    switch (op) {
    case 0:
        // The objects as painted count as the image at offsets 0.
        st = ObjectDragFeedbackState{st.walks};
        st.shown = true;
        return;
    case 1:
    case 5:
        // Drawing an image that isn't there would put it on instead of taking it off. The stored
        // offsets are used, not the arguments, which is why HideObjectDragFeedback can pass zeros.
        if (!st.shown) return;
        run_feedback(c, st, ScoreDrawMode::DragSelected, 0, 0, st.dx, st.dy);
        st.shown = false;
        return;
    case 2:
    case 6:
        if (st.shown) return;
        store();
        run_feedback(c, st, ScoreDrawMode::DragSelected, 0, 0, st.dx, st.dy);
        st.shown = true;
        return;
    case 3: {
        const bool same =
            st.dx == dx && st.dy == dy && st.position == position && st.pitch == pitch && st.fifth == fifth;
        // Position, pitch and fifth count too: the image is redrawn when one of them changes at
        // equal offsets.
        if (same && st.shown) return;
        // Read before store() overwrites them. Moving from 4,0 to 6,2 draws once at 4,0, which
        // erases, and once at 6,2.
        const int32_t old_dx = st.dx, old_dy = st.dy;
        const bool was_shown = st.shown;
        store();
        if (was_shown)
            run_feedback(c, st, ScoreDrawMode::DragOffsets, old_dx, old_dy, dx, dy);
        else
            run_feedback(c, st, ScoreDrawMode::DragSelected, 0, 0, dx, dy);
        st.shown = true;
        return;
    }
    case 4:
        // A paint has drawn the objects over: the image at the stored offsets goes on again.
        run_feedback(c, st, ScoreDrawMode::DragSelected, 0, 0, st.dx, st.dy);
        return;
    default:
        return;
    }
}

void HideObjectDragFeedback(uint8_t* c, int op) {
    ObjectDragFeedback(c, op, 0, 0, 0, 0, 0);
}

} // namespace mizar::score
