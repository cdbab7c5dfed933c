// Editing the assignment list: undo steps, selection, clicks, deleting, copy and paste, new
// records and the parameter box's message and text fields.
#include "hardware/surface/assignment_list.h"

#include <algorithm>
#include <cstring>

#include "assignment_state.h"
#include "hardware/surface/device_undo.h"
#include "hardware/surface/modinfo.h"
#include "hardware/surface/refresh.h"
#include "hardware/surface/surface_windows.h"
#include "hardware/surface/transfer.h"
#include "state.h"

namespace mizar::hardware::surface {

using detail::A;
using detail::R;
using detail::AssignmentState;

namespace {
// BeginSurfaceUndo frees old steps until fewer than this many remain, so the new step makes at
// most 32. The limit must stay at 2 or more: FreeOldestSurfaceUndo leaves a lone step alone, and
// the loop there would never end with a limit of 1.
constexpr size_t kUndoSteps = 32;
constexpr uint32_t kMessageLimit = 256; // the bytes the matcher compares

// The state shared by undo, selection, scrolling and record disposal. A step is asked for through
// step_due, starts taking actions when BeginSurfaceUndo sets open, and stops when it is undone or
// the history is cleared.
struct EditState {
    std::vector<SurfaceUndoStep> steps; // oldest first
    // Set by RequestSurfaceUndoStep and used up by BeginSurfaceUndo, so one request opens one
    // step. While it is false, edits add to the step that is still open.
    bool step_due = false;
    bool open = false; // the newest step takes actions
    // The row a range selection is measured from. The list may shrink after it was set, so
    // ClickAssignmentRow limits it to the last row before use.
    int32_t anchor = 0;
    int32_t scroll_row = 0;
    int32_t rows_visible = 20;
    bool list_changed = true;
    // True while a rebuild waits in the deferred queue, which keeps further posts from queueing
    // another.
    bool rebuild_posted = false;
    // Records taken out of use that a matcher may still be reading. They wait here until
    // free_retired_now finds no matcher inside.
    std::vector<Handle> retired;
};
EditState& E() {
    static EditState e;
    return e;
}

uint32_t size_of(Handle h) {
    return h ? app::HandleGetSize(h) : 0;
}
// The null assignment is a shared placeholder that stands in many rows, so it must never be freed.
void free_record(Handle h) {
    if (h != NullAssignment()) SurfaceFreeKnownHandle(h);
}
Handle copy_record(Handle h) {
    return SurfaceCopyHandleQuiet(h);
}
// Whether an action owns its saved handle (freed with the step).
bool owns_saved(const SurfaceUndoAction& a) {
    // RestoreAssignmentRecord keeps a private copy, and RedoInsertAssignment keeps the deleted
    // record itself. UndoInsertAssignment also fills saved, but that record is still in the list,
    // so freeing it with the step would leave the list with a dead handle.
    return a.saved && (a.restore == &RestoreAssignmentRecord || a.restore == &RedoInsertAssignment);
}
// Answers the bytes of the handles it released.
int32_t free_step(SurfaceUndoStep& s) {
    int32_t released = 0;
    for (SurfaceUndoAction& a : s.actions) {
        // A negative answer means no device bytes were counted for this action, and it then goes
        // through the ownership test below.
        const int32_t device_bytes = FreeDeviceUndoAction(a);
        if (device_bytes >= 0) {
            released += device_bytes;
        } else if (owns_saved(a)) {
            // The size is read first because retiring may free the record at once.
            released += int32_t(size_of(a.saved));
            RetireAssignmentRecord(a.saved);
        }
    }
    s.actions.clear();
    return released;
}
// The row is ignored: one changed row marks the whole list as changed.
void refresh_row(int32_t) {
    E().list_changed = true;
}
bool selected(Handle h) {
    return h && (R(h)[asg::kFlags] & kAsgSelected);
}
void set_selected(Handle h, bool on) {
    uint8_t& f = R(h)[asg::kFlags];
    f = uint8_t(on ? (f | kAsgSelected) : (f & ~kAsgSelected));
}
// Changes of records the matcher may be reading happen with the index marked busy.
struct IndexBusy {
    // The mark is raised and lowered by one, so scopes can nest: ApplyToSelectedAssignments holds
    // one while the store routines it calls take another. The destructor lowers it on early
    // returns too.
    IndexBusy() { RaiseAssignmentIndexBusy(1); }
    ~IndexBusy() { RaiseAssignmentIndexBusy(-1); }
};
// Frees all waiting records or none. It never waits for a matcher: if the enter and exit counts
// differ, the records stay for the next call, which comes with the next retired record, rebuild or
// undo.
void free_retired_now() {
    EditState& e = E();
    if (e.retired.empty()) return;
    AssignmentState& s = A();
    // A matcher that entered after the indexes were published reads none of these.
    if (s.rt_enter.load(std::memory_order_seq_cst) != s.rt_exit.load(std::memory_order_seq_cst)) return;
    for (Handle h : e.retired)
        free_record(h);
    e.retired.clear();
}
} // namespace

// ---- Undo.

bool BeginSurfaceUndo(const char* name) {
    EditState& e = E();
    while (e.steps.size() >= kUndoSteps)
        FreeOldestSurfaceUndo();
    e.steps.push_back(SurfaceUndoStep{name ? name : "", {}});
    e.open = true;
    e.step_due = false;
    return true;
}
// Answers null when no step is open, which callers take as the sign to go on without undo. The
// pointer leads into a vector, so the next added action may invalidate it.
SurfaceUndoAction* AddSurfaceUndoAction(const SurfaceUndoAction& action) {
    EditState& e = E();
    if (!e.open || e.steps.empty()) return nullptr;
    e.steps.back().actions.push_back(action);
    return &e.steps.back().actions.back();
}
// Searches the open step from its newest action back. The handle may match either saved or list,
// so ApplyToSelectedAssignments can pass the live record and find the copy made of it. A null
// handle matches on the routine alone.
SurfaceUndoAction* FindSurfaceUndoAction(SurfaceUndoRoutine restore, Handle saved) {
    EditState& e = E();
    if (!e.open || e.steps.empty()) return nullptr;
    auto& v = e.steps.back().actions;
    for (auto it = v.rbegin(); it != v.rend(); ++it)
        if (it->restore == restore && (!saved || it->saved == saved || it->list == saved)) return &*it;
    return nullptr;
}
// Unlike FindSurfaceUndoAction, this needs the list handle and the index to match exactly and
// answers the oldest match.
SurfaceUndoAction* FindSurfaceUndoActionFor(SurfaceUndoRoutine restore, Handle list, int32_t index) {
    EditState& e = E();
    if (!e.open || e.steps.empty()) return nullptr;
    for (SurfaceUndoAction& a : e.steps.back().actions)
        if (a.restore == restore && a.list == list && a.index == index) return &a;
    return nullptr;
}
// The answer adds a fixed 12 for each step to the bytes of its handles: two steps owning 100 bytes
// in total give 124. No step is open afterwards, so edits go unrecorded until BeginSurfaceUndo
// runs.
int32_t ClearSurfaceUndo() {
    EditState& e = E();
    int32_t released = 0;
    for (SurfaceUndoStep& s : e.steps)
        released += free_step(s) + 12;
    e.steps.clear();
    e.open = false;
    return released;
}
int32_t FreeOldestSurfaceUndo() {
    EditState& e = E();
    if (e.steps.size() < 2) return 0; // the only step is the newest, still taking actions
    const int32_t released = free_step(e.steps.front()) + 12;
    e.steps.erase(e.steps.begin());
    return released;
}
bool SurfaceUndoStepOpen() {
    return E().open && !E().steps.empty();
}
int32_t SurfaceUndoDepth() {
    return int32_t(E().steps.size());
}
// The pointer holds until a step is added or removed.
const SurfaceUndoStep* NewestSurfaceUndoStep() {
    return E().steps.empty() ? nullptr : &E().steps.back();
}
// Opens nothing by itself. The next ApplyToSelectedAssignments or DeleteSelectedAssignments sees
// the flag and begins the step under its own name.
void RequestSurfaceUndoStep() {
    E().step_due = true;
}
bool UndoSurfaceStep() {
    EditState& e = E();
    if (e.steps.empty()) return false;
    // The step leaves the history before its routines run, and open goes false, so anything they
    // do cannot be recorded into the step being undone.
    SurfaceUndoStep step = std::move(e.steps.back());
    e.steps.pop_back();
    e.open = false;
    HoldSurfaceRefresh();
    // Newest action first, so each routine finds the list as it was just after its own action was
    // recorded.
    for (auto it = step.actions.rbegin(); it != step.actions.rend(); ++it)
        if (it->restore) it->restore(*it);
    free_step(step); // what the routines took over they cleared
    // The indexes are rebuilt before the retired records are freed, since the old indexes may
    // still name them.
    RebuildAssignmentIndexes(1);
    free_retired_now();
    MarkAssignmentListChanged();
    RunSurfaceRefresh();
    RebuildAssignmentWindow();
    return true;
}

// Writes the saved bytes back into the live handle instead of swapping handles, so other actions
// and indexes that name the record stay valid. A record no longer in the list is left alone. The
// copy still belongs to the action, and free_step disposes of it.
void RestoreAssignmentRecord(SurfaceUndoAction& a) {
    Handle live = a.list;
    if (!a.saved || !live || AssignmentPosition(live) < 0) return;
    const uint32_t n = size_of(a.saved);
    IndexBusy busy;
    if (SurfaceResizeHandleQuiet(live, n) != 0) return;
    // The data pointer is read after the resize, which may have moved the block.
    std::memcpy(live->data, a.saved->data, n);
    refresh_row(AssignmentPosition(live));
}
// The saved list holds handles, not copies, so this brings back which records are in the list and
// their order, but not their earlier bytes.
void RestoreAssignmentList(SurfaceUndoAction& a) {
    IndexBusy busy;
    // Records that are in the list now but not in the saved one were added since: they go.
    for (Handle h : A().list)
        if (std::find(a.saved_list.begin(), a.saved_list.end(), h) == a.saved_list.end())
            RetireAssignmentRecord(h);
    A().list = a.saved_list;
    a.saved_list.clear();
}
void UndoInsertAssignment(SurfaceUndoAction& a) {
    // The row is looked up by handle, because other edits may have moved the record away from the
    // index stored in the action.
    const int32_t at = AssignmentPosition(a.saved);
    if (at < 0) return;
    IndexBusy busy;
    A().list.erase(A().list.begin() + at);
    A().deleted_since = true;
    RetireAssignmentRecord(a.saved);
    a.saved = nullptr;
}
// Puts a deleted record back. If it is already in the list nothing happens, which keeps one handle
// from standing in two rows.
void RedoInsertAssignment(SurfaceUndoAction& a) {
    if (!a.saved || AssignmentPosition(a.saved) >= 0) return;
    IndexBusy busy;
    auto& l = A().list;
    // The stored row may lie past the end of a list that has become shorter: index 7 in a list of
    // 5 inserts at 5, the end.
    const int32_t at = std::clamp(a.index, int32_t(0), int32_t(l.size()));
    l.insert(l.begin() + at, a.saved);
    // With saved cleared, owns_saved is false and free_step does not retire a record that the list
    // is using.
    a.saved = nullptr; // the list owns it again
}
// A negative last means a single row. An index still at -1, from an edit that changed nothing, is
// ignored by ScrollAssignmentsInto.
void ScrollToTouchedRows(SurfaceUndoAction& a) {
    ScrollAssignmentsInto(a.index, a.last < 0 ? a.index : a.last);
}

// ---- Retired records.

void RetireAssignmentRecord(Handle record) {
    if (!record || record == NullAssignment()) return;
    E().retired.push_back(record);
    // With no matcher inside, the record is freed before this returns, so callers must not read it
    // afterwards.
    free_retired_now();
}
// Tries to free first, so the answer counts the records a matcher is still holding up.
int32_t RetiredAssignmentRecords() {
    free_retired_now();
    return int32_t(E().retired.size());
}

// ---- Selection.

bool AssignmentSelected(int32_t row) {
    return selected(AssignmentAt(row));
}
// A negative mode toggles, 0 clears and a positive mode selects. Rows outside the list are cut
// off: first -2 with count 5 touches rows 0 to 2. The answer counts rows whose state really
// changed, and with none changed there is no redraw.
int32_t SetSelectionRange(int32_t first, int32_t count, int mode) {
    const int32_t n = AssignmentListCount();
    int32_t changed = 0;
    for (int32_t k = std::max(first, 0); k < std::min(first + count, n); ++k) {
        Handle h = AssignmentAt(k);
        const bool was = selected(h), want = mode < 0 ? !was : mode > 0;
        if (was == want) continue;
        set_selected(h, want);
        refresh_row(k);
        ++changed;
    }
    if (changed) MarkAssignmentListChanged();
    return changed;
}
void DeselectAllAssignments() {
    SetSelectionRange(0, AssignmentListCount(), 0);
}
void SelectAllAssignments() {
    SetSelectionRange(0, AssignmentListCount(), 1);
}
void ToggleAllAssignments() {
    SetSelectionRange(0, AssignmentListCount(), -1);
}
// Answers the row count when nothing is selected, so NewAssignment can use it directly as the
// place to append. LastSelectedAssignment answers -1 in that case, and callers must test the two
// differently.
int32_t FirstSelectedAssignment() {
    const int32_t n = AssignmentListCount();
    for (int32_t k = 0; k < n; ++k)
        if (AssignmentSelected(k)) return k;
    return n;
}
int32_t LastSelectedAssignment() {
    for (int32_t k = AssignmentListCount() - 1; k >= 0; --k)
        if (AssignmentSelected(k)) return k;
    return -1;
}
int32_t SelectedAssignmentCount() {
    int32_t c = 0;
    for (Handle h : A().list)
        c += selected(h) ? 1 : 0;
    return c;
}
int32_t& AssignmentAnchorRow() {
    return E().anchor;
}

// Modifier bits 0x03 extend the selection from the anchor, and bit 0x04 on a mouse press toggles
// the range. A plain click moves the anchor to the clicked row, so the range is that row alone.
void ClickAssignmentRow(int32_t row, uint16_t modifiers, bool mouse_down, bool double_click) {
    if (row < 0 || row >= AssignmentListCount()) return;
    EditState& e = E();
    const bool extend = (modifiers & 0x03) != 0, shift = (modifiers & 0x04) != 0;
    if (!extend) e.anchor = std::clamp(e.anchor, int32_t(0), AssignmentListCount() - 1);
    if (!extend) e.anchor = row;
    const int32_t anchor = std::min(e.anchor, AssignmentListCount() - 1);
    HoldSurfaceRefresh();
    // A click on a row that is already selected keeps the other selected rows. A click on an
    // unselected one drops them first, unless it toggles.
    if (!(shift && mouse_down) && !AssignmentSelected(row)) DeselectAllAssignments();
    const int32_t first = std::min(row, anchor), last = std::max(row, anchor);
    // With the anchor at 2 and an extending click on row 5, first is 2 and the count is 4, so rows
    // 2 to 5 are selected.
    SetSelectionRange(first, last - first + 1, shift && mouse_down ? -1 : 1);
    RunSurfaceRefresh();
    ScrollAssignmentsInto(row, row);
    // A double click on a mode title activates that title's own mode, but only if the zone is
    // showing a different one.
    if (double_click && row == e.anchor) {
        Handle h = AssignmentAt(row);
        ZoneInfo zi;
        if (h && AsgClass(R(h)) == kClassModeTitle && ZoneInfoOfAssignment(h, &zi) && zi.zone &&
            zi.display_mode != zi.own_mode)
            ActivateSurfaceMode(h, zi.own_mode, zi.display_mode);
    }
}

// Moves from the edges of the selection: with rows 3 to 5 selected, up goes to row 2 and down to
// row 6. Answers true for any key it knows, even when the move leads nowhere.
bool AssignmentListKey(int32_t key, uint16_t modifiers, int32_t page_rows) {
    constexpr int32_t kPageUp = 0x21, kPageDown = 0x22, kEnd = 0x23, kHome = 0x24, kUp = 0x26, kDown = 0x28;
    const int32_t n = AssignmentListCount();
    const bool extend = (modifiers & 0x03) != 0;
    const int32_t first = FirstSelectedAssignment(), last = LastSelectedAssignment();
    const int32_t page = std::max(page_rows, 1);
    int32_t row = -1;
    switch (key) {
    case kUp:
        // With nothing selected first equals n, so up starts at the last row. From row 0 it gives
        // -1, which ClickAssignmentRow ignores, as it does any row in an empty list.
        row = first >= n ? n - 1 : first - 1;
        break;
    case kDown:
        row = last < 0 ? 0 : last + 1;
        break;
    case kHome:
        row = 0;
        break;
    case kEnd:
        row = n - 1;
        break;
    case kPageUp:
        row = std::max(first - page, int32_t(0));
        break;
    case kPageDown:
        row = std::min((last < 0 ? 0 : last) + page, n - 1);
        break;
    default:
        return false;
    }
    // The toggle bit is dropped and mouse_down is false, so keys can move or extend the selection
    // but never toggle it.
    ClickAssignmentRow(row, uint16_t(extend ? modifiers & 0x03 : 0), false, false);
    return true;
}

// Walks the flat list once, carrying the open state of the latest zone and mode title. Zone rows
// are always shown, titles need an open zone, and other records need both open.
std::vector<int32_t> VisibleAssignmentRows() {
    std::vector<int32_t> rows;
    bool zone_open = true, mode_open = true;
    const int32_t n = AssignmentListCount();
    for (int32_t k = 0; k < n; ++k) {
        const uint8_t* r = R(AssignmentAt(k));
        const uint32_t c = AsgClass(r);
        const bool open = (r[asg::kFlags] & 0x04) != 0;
        if (c == kClassZone) {
            rows.push_back(k);
            zone_open = open;
            // A new zone forgets the closed title of the zone before it. Otherwise records
            // standing between this zone and its first title would be hidden.
            mode_open = true;
        } else if (c == kClassModeTitle) {
            if (zone_open) rows.push_back(k);
            mode_open = open;
        } else if (zone_open && mode_open) {
            rows.push_back(k);
        }
    }
    return rows;
}

bool AssignmentHeaderOpen(int32_t row) {
    Handle h = AssignmentAt(row);
    return h && (R(h)[asg::kFlags] & 0x04);
}
void ToggleAssignmentHeader(int32_t row) {
    Handle h = AssignmentAt(row);
    if (!h) return;
    const uint32_t c = AsgClass(R(h));
    if (c != kClassZone && c != kClassModeTitle) return;
    // Flag bit 0x04 is the open state of a header. The toggle is not recorded for undo.
    R(h)[asg::kFlags] ^= 0x04;
    MarkAssignmentListChanged();
}
void OpenAllAssignmentHeaders() {
    for (Handle h : A().list) {
        const uint32_t c = AsgClass(R(h));
        if (c == kClassZone || c == kClassModeTitle) R(h)[asg::kFlags] |= 0x04;
    }
    MarkAssignmentListChanged();
}

// Stops at the first zero byte, so padding or bytes behind a terminator do not show. A missing
// item gives an empty string.
std::string AssignmentItemString(Handle record, uint8_t tag) {
    const uint8_t* d = nullptr;
    uint32_t n = 0;
    if (!AssignmentItem(record, tag, &d, &n)) return {};
    std::string s(reinterpret_cast<const char*>(d), n);
    const size_t z = s.find('\0');
    if (z != std::string::npos) s.resize(z);
    return s;
}

// Builds the texts and indent for one row and paints nothing itself. A row outside the list gives
// an empty result.
AssignmentRowText DrawAssignmentRow(int32_t row) {
    AssignmentRowText t;
    Handle h = AssignmentAt(row);
    if (!h) return t;
    const uint32_t c = AsgClass(R(h));
    const std::string name = AssignmentItemString(h, kItemName);
    if (c == kClassZone) {
        t.header = true;
        t.name = "Zone: " + name;
    } else if (c == kClassModeTitle) {
        t.header = true;
        t.indent = 1;
        t.name = "Mode: " + name;
    } else {
        t.indent = 2;
        t.name = name;
        t.flash = AssignmentItemString(h, kItemFlash);
        t.message = MessageText(h, kItemMessage);
    }
    return t;
}

// ---- Applying.

bool& AssignmentListChanged() {
    return E().list_changed;
}
void MarkAssignmentListChanged() {
    E().list_changed = true;
    for (const auto& w : SurfaceWindows())
        if (w->kind == kAssignmentWindow) RedrawSurfaceWindow(w.get());
}
int32_t& AssignmentScrollRow() {
    return E().scroll_row;
}
int32_t& AssignmentRowsVisible() {
    return E().rows_visible;
}
// Moves the scroll position only if the range does not fit the view. A negative first is ignored.
void ScrollAssignmentsInto(int32_t first, int32_t last) {
    int32_t& s = E().scroll_row;
    if (first < 0) return;
    if (first < s) s = first;
    // The window tells how many rows it shows when it draws.
    SurfaceWindow* w = FindSurfaceWindow(nullptr, (uint32_t(kAssignmentWindow) << 16) | kAnyData | kAnyDevice,
                                         nullptr, nullptr);
    const int32_t visible = std::max(E().rows_visible, int32_t(1));
    // With 20 rows visible from row 0, rows 10 to 25 scroll to 6, just enough to show row 25. A
    // range that starts below the view is put at the top instead: row 25 alone scrolls to 25.
    if (last >= s + visible) s = std::max(last - visible + 1, first < s + visible ? s : first);
    if (w) RedrawSurfaceWindow(w);
}

void RebuildAssignmentWindow() {
    // Cleared first, so a post made during or after the rebuild queues a new one.
    E().rebuild_posted = false;
    RebuildAssignmentIndexes(1);
    free_retired_now();
    MarkAssignmentListChanged();
}
namespace {
void rebuild_call(intptr_t, intptr_t, intptr_t) {
    RebuildAssignmentWindow();
}
} // namespace
void PostRebuildAssignmentWindow() {
    if (E().rebuild_posted) return;
    E().rebuild_posted = true;
    QueueSurfaceDeferredCall(&rebuild_call, 0, 0, 0);
}

// Runs the routine on each selected record. The routine answers 0 to stop, 1 for a changed record
// and another value, such as 2, for nothing done. The result is 0 if the routine is null or
// stopped the run, otherwise 1, even with no record selected.
int32_t ApplyToSelectedAssignments(AssignmentRoutine routine, intptr_t argument) {
    EditState& e = E();
    if (!routine) return 0;
    SurfaceUndoAction* scroll = nullptr;
    bool undo = false;
    if (e.step_due) {
        BeginSurfaceUndo("Parameter Change");
        // Added before the record copies, so it runs last on undo, when the records are already
        // back. Its rows are unknown here and are filled in after the loop.
        scroll = AddSurfaceUndoAction({&ScrollToTouchedRows, nullptr, nullptr, -1, -1, {}});
        undo = scroll != nullptr;
    } else {
        undo = e.open;
    }
    int32_t first = -1, last = -1, result = 1;
    bool changed = false;
    {
        IndexBusy busy;
        for (int32_t k = 0; k < AssignmentListCount(); ++k) {
            Handle h = AssignmentAt(k);
            if (!selected(h)) continue;
            // One copy per record and step: the first holds the state from before the step, and
            // later edits in the same step must not replace it.
            if (undo && !FindSurfaceUndoAction(&RestoreAssignmentRecord, h)) {
                Handle saved = copy_record(h);
                if (!saved || !AddSurfaceUndoAction({&RestoreAssignmentRecord, h, saved, k, k, {}})) {
                    // No half step: the history goes and the edit goes on without undo.
                    free_record(saved);
                    ClearSurfaceUndo();
                    undo = false;
                    scroll = nullptr;
                }
            }
            const int32_t r = routine(h, argument);
            if (r == 0) {
                result = 0;
                // Records changed before the stop stay changed, and the code below still rebuilds
                // the indexes for them.
                break;
            }
            if (r == 1) {
                changed = true;
                refresh_row(k);
                if (first < 0) first = k;
                last = k;
            }
        }
    }
    if (changed) {
        AssignmentListChanged() = true;
        RebuildAssignmentIndexes(1);
        free_retired_now();
    }
    RunSurfaceRefresh();
    if (undo && !e.steps.empty()) {
        // The action is looked up again because adding the copies may have moved the vector that
        // scroll points into. Rows already filled in by an earlier edit of the same step are kept.
        if (SurfaceUndoAction* s = FindSurfaceUndoAction(&ScrollToTouchedRows, nullptr))
            if (s->index < 0) s->index = first, s->last = last;
    }
    if (first >= 0) ScrollAssignmentsInto(first, last);
    return result;
}

// ---- Deleting.

int32_t CompactAssignmentList() {
    auto& l = A().list;
    const size_t before = l.size();
    IndexBusy busy;
    l.erase(std::remove_if(l.begin(), l.end(), [](Handle h) { return h == NullAssignment() || !h; }),
            l.end());
    return int32_t(before - l.size());
}

namespace {
// A mode header that goes lowers the display mode of every zone behind it.
void remove_mode_header_at(int32_t k) {
    auto& l = A().list;
    for (size_t i = size_t(k) + 1; i < l.size(); ++i) {
        uint8_t* r = R(l[i]);
        // A zone at 3 goes to 2, while zones at 0 or below keep their value.
        if (AsgClass(r) == kClassZone && AsgObject(r) > 0) SetAsgObject(r, int16_t(AsgObject(r) - 1));
    }
}
void blank_label(Handle h) {
    SendAssignmentLabel(h, 0x8003);
}
} // namespace

// A zone is empty when only mode titles stand between it and the next zone or the end of the list.
// With a zone at row 4, titles at 5 and 6 and another zone at 7, end is 7 and three rows go.
int32_t RemoveEmptyZones() {
    auto& l = A().list;
    int32_t removed = 0;
    IndexBusy busy;
    for (int32_t k = 0; k < int32_t(l.size()); ++k) {
        if (AsgClass(R(l[size_t(k)])) != kClassZone) continue;
        int32_t end = k + 1;
        while (end < int32_t(l.size()) && AsgClass(R(l[size_t(end)])) == kClassModeTitle)
            ++end;
        if (end < int32_t(l.size()) && AsgClass(R(l[size_t(end)])) != kClassZone) continue;
        // Each removed title lowers the later zones once, so two titles take a zone from 5 to 3.
        // This runs before the rows become placeholders.
        for (int32_t j = end - 1; j > k; --j)
            remove_mode_header_at(j);
        for (int32_t j = k; j < end; ++j) {
            RetireAssignmentRecord(l[size_t(j)]);
            l[size_t(j)] = NullAssignment();
        }
        removed += end - k;
    }
    CompactAssignmentList();
    return removed;
}

// With a device, its records are deleted whatever their selection; without one, the selected
// records are. Answers the number deleted.
int32_t DeleteSelectedAssignments(Handle device) {
    const uint32_t id = device ? SurfaceIdOf(device) : 0;
    EditState& e = E();
    if (e.step_due) BeginSurfaceUndo("Clear");
    bool undo = e.open;
    int32_t first = -1, count = 0;
    {
        IndexBusy busy;
        auto& l = A().list;
        // From the end: undo runs the actions newest first, so the records go back in list order.
        for (int32_t k = int32_t(l.size()) - 1; k >= 0; --k) {
            Handle h = l[size_t(k)];
            if (device ? AsgDevice(R(h)) != id : !selected(h)) continue;
            SendAssignmentValue(h, 0);
            blank_label(h);
            // The action takes over the record itself, not a copy. If it cannot be added, the
            // whole history is dropped and this record is retired like any other.
            if (undo && !AddSurfaceUndoAction({&RedoInsertAssignment, nullptr, h, k, k, {}})) {
                ClearSurfaceUndo();
                undo = false;
            }
            if (!undo) RetireAssignmentRecord(h);
            // The placeholder keeps the rows from shifting, so each action stores the row its
            // record had in the full list.
            l[size_t(k)] = NullAssignment();
            // The loop counts down, so the last value kept is the lowest deleted row.
            first = k;
            ++count;
        }
    }
    CompactAssignmentList();
    A().deleted_since = true;
    if (undo && first >= 0) AddSurfaceUndoAction({&ScrollToTouchedRows, nullptr, nullptr, first, first, {}});
    RebuildAssignmentIndexes(1);
    free_retired_now();
    MarkAssignmentListChanged();
    return count;
}

namespace {
// A null device matches everything, headers included. With a device, the zone and mode headers
// stay, because they may group records of other devices.
void free_matching(Handle device) {
    const uint32_t id = device ? SurfaceIdOf(device) : 0;
    auto& l = A().list;
    IndexBusy busy;
    for (int32_t k = 0; k < int32_t(l.size()); ++k) {
        Handle h = l[size_t(k)];
        uint8_t* r = R(h);
        if (device && AsgDevice(r) != id) continue;
        const uint32_t c = AsgClass(r);
        if (device && (c == kClassZone || c == kClassModeTitle)) {
            SetAsgDevice(r, 0); // headers stay, without their device
            continue;
        }
        blank_label(h);
        if (c == kClassModeTitle) remove_mode_header_at(k);
        RetireAssignmentRecord(h);
        l[size_t(k)] = NullAssignment();
    }
}
// Closes a deletion that cannot be undone. The placeholders must go before RemoveEmptyZones looks
// at neighbouring rows, and taking out a device's records may have left zones with nothing but
// headers.
void after_free() {
    A().deleted_since = true;
    CompactAssignmentList();
    RemoveEmptyZones();
    // Undo steps may name records that are gone.
    ClearSurfaceUndo();
    RebuildAssignmentWindow();
}
} // namespace

void DeleteAllAssignments(Handle device) {
    if (device) return;
    free_matching(nullptr);
    after_free();
}
void DeleteDeviceAssignments(Handle device) {
    // Null must not get through to free_matching, where it would mean all records.
    if (!device) return;
    free_matching(device);
    after_free();
}

void ClearSelectedAssignmentsCommand() {
    // Taken before the deletion. If rows 3 and 4 go, row 3 then holds the former row 5, which is
    // selected so that the command can be repeated. If the deletion reached the end of the list,
    // nothing is selected.
    const int32_t first = FirstSelectedAssignment();
    RequestSurfaceUndoStep();
    DeleteSelectedAssignments(nullptr);
    RebuildAssignmentWindow();
    if (first < AssignmentListCount()) ClickAssignmentRow(first, 0, false, false);
}

// ---- Copy and paste.

int32_t CopyAssignments() {
    const int32_t n = SelectedAssignmentCount();
    if (!ResetSurfaceClipboard(kClipKindAssignments, 0, n)) return -1;
    int32_t slot = 0;
    for (Handle h : A().list) {
        if (!selected(h)) continue;
        if (!PutSurfaceClipboard(slot++, h, 0, -1)) {
            ClearSurfaceClipboard();
            return -1;
        }
    }
    return slot;
}

int32_t PasteAssignments(int32_t position) {
    if (SurfaceClipboard().kind != kClipKindAssignments) return 0;
    const int32_t n = int32_t(GetSurfaceClipboard(-1));
    auto& l = A().list;
    // A position outside the list means append.
    if (position < 0 || position > int32_t(l.size())) position = int32_t(l.size());
    // All records are built before the list or the history is touched, so one failure frees them
    // and leaves both unchanged.
    std::vector<Handle> made;
    for (int32_t k = 0; k < n; ++k) {
        Handle src = reinterpret_cast<Handle>(GetSurfaceClipboard(k));
        Handle c = src ? AssignmentFromBytes(src->data, size_of(src)) : nullptr;
        if (!c) {
            for (Handle h : made)
                free_record(h);
            return 0;
        }
        made.push_back(c);
    }
    EditState& e = E();
    // Opens its step directly, without waiting for a request, so a paste is always undone on its
    // own.
    BeginSurfaceUndo("Paste");
    bool undo = e.open;
    {
        IndexBusy busy;
        for (int32_t k = 0; k < n; ++k) {
            Handle c = made[size_t(k)];
            InsertAssignment(c, position + k, false);
            // Pasting 3 records at position 4 records rows 4, 5 and 6. The action does not own the
            // record, which now belongs to the list.
            if (undo && !AddSurfaceUndoAction({&UndoInsertAssignment, nullptr, c, position + k, -1, {}})) {
                ClearSurfaceUndo();
                undo = false;
            }
        }
    }
    if (undo && n)
        AddSurfaceUndoAction({&ScrollToTouchedRows, nullptr, nullptr, position, position + n - 1, {}});
    RebuildAssignmentWindow();
    for (Handle c : made) {
        SendAssignmentLabel(c, 0);
        SendAssignmentValue(c, 0);
    }
    return 1;
}

// ---- New records.

Handle NewAssignment(const char* name, const char* flash) {
    uint8_t head[kAssignmentHeadBytes] = {};
    head[asg::kFlags] = kAsgSelected;
    head[asg::kInput] = 255;
    head[asg::kLo7Max] = 127;
    head[asg::kModeFlags] = kModeScaled;
    SetAsgFactor(head, 100);
    SetAsgObject(head, -1);
    SetAsgMemoryOffset(head, -1);
    Handle h = NewAssignment(head);
    if (!h) return nullptr;
    auto put = [&](uint8_t tag, const char* s) {
        // An empty or null text stores no item and counts as success.
        return !s || !*s ||
               SetAssignmentItem(h, tag, reinterpret_cast<const uint8_t*>(s), uint32_t(std::strlen(s)));
    };
    if (!put(kItemName, name) || !put(kItemFlash, flash)) {
        free_record(h);
        return nullptr;
    }
    const int32_t first = FirstSelectedAssignment();
    BeginSurfaceUndo("New");
    {
        IndexBusy busy;
        InsertAssignment(h, first, false);
    }
    if (!AddSurfaceUndoAction({&UndoInsertAssignment, nullptr, h, first, -1, {}})) ClearSurfaceUndo();
    RebuildAssignmentWindow();
    // Clears the rows that were selected before along with the new one, which was created with the
    // flag set. The new row is then selected again by its looked-up position.
    DeselectAllAssignments();
    const int32_t at = AssignmentPosition(h);
    SetSelectionRange(at, 1, 1);
    E().anchor = at;
    RunSurfaceRefresh();
    return h;
}

// The old records go through the clear command, so they are kept in an undo step. The list must be
// emptied before the defaults are installed, or these would be deleted too.
void RebuildDefaultAssignments() {
    SelectAllAssignments();
    ClearSelectedAssignmentsCommand();
    for (Handle d = SurfaceDeviceListHead(); d; d = NextSurfaceDevice(d))
        InstallModuleDefaultAssignments(d, -1);
    RebuildAssignmentWindow();
}

// ---- Message and text fields.

std::string MessageText(Handle record, uint8_t tag) {
    const uint8_t* d = nullptr;
    uint32_t n = 0;
    std::string s;
    if (!AssignmentItem(record, tag, &d, &n)) return s;
    static const char kHex[] = "0123456789ABCDEF";
    // Stops while there is still room for the longest entry, so the text never passes 197
    // characters. With plain bytes at three characters each, that shows 65 of them; the stored
    // message itself is not shortened.
    for (uint32_t i = 0; i < n && s.size() + 4 <= 197; ++i) {
        if (d[i] == kHighByte) {
            s += "Hi7 ";
        } else if (d[i] == kValueByte) {
            s += "Lo7 ";
        } else {
            s += kHex[d[i] >> 4];
            s += kHex[d[i] & 15];
            s += ' ';
        }
    }
    return s;
}

// Reads hex bytes with the two marker words, the reverse of MessageText. A leading star, after any
// spaces, asks to append. Any character that is not a hex digit ends the current byte, so "9 3C"
// gives 0x09 and 0x3C.
std::vector<uint8_t> ParseMessageText(const std::string& text, bool* append) {
    std::vector<uint8_t> out;
    size_t i = 0;
    if (append) *append = false;
    while (i < text.size() && text[i] == ' ')
        ++i;
    if (i < text.size() && text[i] == '*') {
        if (append) *append = true;
        ++i;
    }
    int value = -1; // the byte being read, -1 none
    auto flush = [&] {
        // A run of more than two digits keeps its low byte.
        if (value >= 0 && out.size() < kMessageLimit) out.push_back(uint8_t(value & 0xFF));
        value = -1;
    };
    for (; i < text.size() && text[i] != '\0'; ++i) {
        const char c = char(std::toupper(static_cast<unsigned char>(text[i])));
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) {
            const int digit = c <= '9' ? c - '0' : c - 'A' + 10;
            // The mask keeps a long run of digits from overflowing: "1234" ends as 0x234, of which
            // flush stores 0x34.
            value = ((value < 0 ? 0 : value) * 16 + digit) & 0xFFF;
            continue;
        }
        flush();
        if (c == 'H' || c == 'L') {
            if (out.size() < kMessageLimit) out.push_back(c == 'H' ? kHighByte : kValueByte);
            // Skips the rest of the word, or the 7 in "Hi7" would be read as a byte of its own.
            while (i + 1 < text.size() && text[i + 1] != ' ' && text[i + 1] != '\0')
                ++i;
        }
    }
    flush();
    return out;
}

// Answers 1 for a change, 2 for nothing to do and 0 for failure, the values
// ApplyToSelectedAssignments expects. Empty text without a star removes the item.
int32_t StoreMessageText(Handle record, uint8_t tag, const std::string& text) {
    bool append = false;
    std::vector<uint8_t> bytes = ParseMessageText(text, &append);
    if (append) {
        const uint8_t* d = nullptr;
        uint32_t n = 0;
        std::vector<uint8_t> now;
        if (AssignmentItem(record, tag, &d, &n)) now.assign(d, d + n);
        now.insert(now.end(), bytes.begin(), bytes.end());
        // The limit holds for old and new bytes together: 250 stored and 10 appended lose the last
        // 4.
        if (now.size() > kMessageLimit) now.resize(kMessageLimit);
        bytes.swap(now);
        if (bytes.empty()) return 2;
    }
    IndexBusy busy;
    if (bytes.empty()) {
        const uint8_t* d = nullptr;
        uint32_t n = 0;
        if (!AssignmentItem(record, tag, &d, &n)) return 2;
        return SetAssignmentItem(record, tag, nullptr, 0) ? 1 : 0;
    }
    return SetAssignmentItem(record, tag, bytes.data(), uint32_t(bytes.size())) ? 1 : 0;
}

// Trailing spaces are dropped, a leading star appends to the stored text, so "*abc" on "Foo" gives
// "Fooabc", and the joined text is cut to 999 bytes.
int32_t StoreTextItem(Handle record, uint8_t tag, const std::string& text) {
    std::string t = text;
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    if (!t.empty() && t[0] == '*') t = AssignmentItemString(record, tag) + t.substr(1);
    if (t.size() > 999) t.resize(999);
    IndexBusy busy;
    // Removing an item counts as success whatever the call answers, so clearing a field on a
    // record that never had it does not stop the run over the other selected records.
    const bool ok = t.empty() ? (SetAssignmentItem(record, tag, nullptr, 0), true)
                              : SetAssignmentItem(record, tag, reinterpret_cast<const uint8_t*>(t.data()),
                                                  uint32_t(t.size())) != nullptr;
    if (ok && tag == kItemLabel) SendAssignmentLabel(record, 3);
    return ok ? 1 : 0;
}

namespace {
// Carries the tag and text through the single integer argument of a routine. It points to locals
// of the caller, which is enough because ApplyToSelectedAssignments finishes before they go out of
// scope.
struct FieldEdit {
    uint8_t tag;
    const std::string* text;
};
int32_t message_field_routine(Handle h, intptr_t a) {
    auto* f = reinterpret_cast<const FieldEdit*>(a);
    return StoreMessageText(h, f->tag, *f->text);
}
int32_t text_field_routine(Handle h, intptr_t a) {
    auto* f = reinterpret_cast<const FieldEdit*>(a);
    return StoreTextItem(h, f->tag, *f->text);
}
} // namespace

// Requests a step first, so each field edit is undone by itself and not merged into the step
// before it.
int32_t EditMessageField(uint8_t tag, const std::string& text) {
    const std::string t = text.substr(0, 999);
    FieldEdit f{tag, &t};
    RequestSurfaceUndoStep();
    return ApplyToSelectedAssignments(&message_field_routine, reinterpret_cast<intptr_t>(&f));
}
int32_t EditTextField(uint8_t tag, const std::string& text) {
    const std::string t = text.substr(0, 999);
    FieldEdit f{tag, &t};
    RequestSurfaceUndoStep();
    return ApplyToSelectedAssignments(&text_field_routine, reinterpret_cast<intptr_t>(&f));
}

void ResetAssignmentEditing() {
    // Comes before the loop below, because clearing the history can retire more records.
    ClearSurfaceUndo();
    EditState& e = E();
    // Frees without the enter and exit check of free_retired_now, so this may run only when no
    // matcher is reading records.
    for (Handle h : e.retired)
        free_record(h);
    e.retired.clear();
    e.step_due = false;
    e.anchor = 0;
    e.scroll_row = 0;
    e.list_changed = true;
    e.rebuild_posted = false;
}

} // namespace mizar::hardware::surface
