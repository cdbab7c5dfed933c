// The score window's mouse tools and their tracking loops.
#include "score/draw/score_tools.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/mouse_input.h"
#include "app/platform/alert.h"
#include "app/platform/gdi.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "platform/core/byteorder.h"
#include "platform/gui/application.h"
#include "platform/gui/messages.h"
#include "platform/gui/window.h"
#include "score/draw/score_view.h"
#include "score/layout/score_fonts.h"
#include "score/layout/spelling.h"
#include "score/layout/staff_layout.h"
#include "score/settings/score_styles.h"
#include "score/window/score_tuplets.h"
#include "score/window/staff_table.h"
#include "song/events.h"
#include "song/model_state.h"
#include "viewengine/editor_windows.h"

namespace mizar::score {

namespace {

constexpr int32_t kGrid = 960 * 256 / 4; // a drag in time moves by sixteenths
constexpr int kNaturalSemitones[7] = {0, 2, 4, 5, 7, 9, 11};

app::WindowRecord* record_of(const uint8_t* c) {
    view::EditorWindow* w = view::EditorWindowOfContent(const_cast<uint8_t*>(c));
    return w ? w->record : nullptr;
}

int32_t step_pixels() {
    return std::max<int32_t>(ScoreMetrics().staff_space / 2, 1);
}

bool key_down(int key) {
    return gui::GetAsyncKeyState(key) < 0;
}

// The map position at a window pixel, the inverse of MapPositionToPixel.
int32_t position_at_pixel(const ScoreXMap& map, const StaffPlacement& at, int32_t px) {
    if (map.points.empty() || at.factor <= 0) return kBar1Position;
    const int64_t x = ((int64_t(px) - at.left + at.scroll) << at.shift) / at.factor;
    auto it = std::lower_bound(map.points.begin(), map.points.end(), x,
                               [](const XMapPoint& p, int64_t v) { return p.x < v; });
    if (it == map.points.begin()) return it->clock;
    if (it == map.points.end()) return map.points.back().clock;
    const XMapPoint& a = *(it - 1);
    const XMapPoint& b = *it;
    if (b.x == a.x || b.clock >= 0x7F000000) return a.clock;
    return int32_t(a.clock + (x - a.x) * (int64_t(b.clock) - a.clock) / (int64_t(b.x) - a.x));
}

// The pitch a note takes moved by staff steps: its letter moved, natural, in its octave.
int moved_pitch(int pitch, int steps) {
    if (steps == 0) return pitch;
    const int spelled = SpellPitch(7, 0, pitch, 0);
    const int d = SpelledDiatonic(spelled) + steps;
    if (d < 0) return 0;
    return std::clamp(12 * (d / 7) + kNaturalSemitones[d % 7], 0, 127);
}

struct OutlineContext {
    const std::vector<ScoreDragState::Box>* boxes;
};
void draw_outlines(void* context) {
    auto* c = static_cast<OutlineContext*>(context);
    app::SetPenMode(10);
    for (const ScoreDragState::Box& b : *c->boxes)
        app::FrameBoxXor(b.x, b.y, b.w, b.h);
    app::SetPenMode(13);
}
// XOR: drawing the same boxes again restores what was under them.
void toggle_outlines(ScoreDragState& d) {
    if (d.outlines.empty()) return;
    OutlineContext ctx{&d.outlines};
    app::WindowRecord* r = record_of(d.content);
    if (!r || !view::DrawIntoWindowNow(r, draw_outlines, &ctx)) draw_outlines(&ctx);
}
void show_outlines(ScoreDragState& d, std::vector<ScoreDragState::Box> boxes) {
    toggle_outlines(d);
    d.outlines = std::move(boxes);
    toggle_outlines(d);
}

const ScoreViewStaff* staff_of(const ScoreView& v, const ScoreHit& h) {
    for (const ScoreViewStaff& s : v.staves)
        if (&s.list == h.list) return &s;
    for (const ScoreViewStaff& s : v.staves)
        if (s.input.sequence == h.sequence) return &s;
    return nullptr;
}

// The one way out of every drag: the outlines erased, the drag state cleared.
void end_drag(ScoreDragState& d) {
    toggle_outlines(d);
    d.outlines.clear();
    d.active = false;
}

bool arrow_step(gui::Point p, void* context) {
    auto* d = static_cast<ScoreDragState*>(context);
    if (key_down(gui::VK_ESCAPE)) {
        d->cancelled = true;
        return false;
    }
    ++d->steps;
    const ScoreView* v = ScoreViewOf(d->content);
    const ScoreWindowData* w = ScoreWindowDataOf(d->content);
    const ScoreViewStaff* s = v ? staff_of(*v, d->object) : nullptr;
    if (!v || !w || !s) return true;
    const StaffPlacement at = ScoreStaffPlacement(d->content, *s);
    const int32_t dy = p.y - d->start_y;
    const int32_t half = step_pixels();
    const int steps = -int(dy >= 0 ? (dy + half / 2) / half : -((-dy + half / 2) / half));
    ScoreDragDelta raw;
    raw.pitch = d->note ? std::clamp(moved_pitch(d->start_pitch, steps) - d->start_pitch, -127, 127) : 0;
    const int32_t moved = position_at_pixel(w->xmap, at, p.x) - position_at_pixel(w->xmap, at, d->start_x);
    raw.time = (moved >= 0 ? (moved + kGrid / 2) / kGrid : -((-moved + kGrid / 2) / kGrid)) * kGrid;
    d->vertical = -dy;
    d->delta = ConstrainDrag(dy, raw, d->constraint);
    d->copy = key_down(gui::VK_CONTROL);
    // The head's outline where it would go.
    const int32_t px = d->delta.time ? p.x - d->start_x : 0;
    const int32_t py = d->delta.pitch ? -steps * half : 0;
    ScoreDragState::Box b{d->object.left + px, d->object.top + py, d->object.right - d->object.left + 1,
                          d->object.bottom - d->object.top + 1};
    show_outlines(*d, {b});
    char line[96];
    std::snprintf(line, sizeof line, "%s  Transpose: %d  Time Shift: %s", d->copy ? "Copy" : "Drag",
                  d->delta.pitch, DragTimeText(d->delta.time).c_str());
    d->help = line;
    if (d->observer) d->observer(*d);
    return true;
}

bool velocity_step(gui::Point p, void* context) {
    auto* d = static_cast<ScoreDragState*>(context);
    if (key_down(gui::VK_ESCAPE)) {
        d->cancelled = true;
        return false;
    }
    ++d->steps;
    d->velocity_change = std::clamp(d->start_y - p.y, d->velocity_range.low, d->velocity_range.high);
    char line[48];
    std::snprintf(line, sizeof line, "    Velocity: %d", d->velocity_change);
    d->help = line;
    if (d->observer) d->observer(*d);
    return true;
}

} // namespace

ScoreDragState& ScoreDrag() {
    static ScoreDragState s;
    return s;
}

ScoreSequences ScoreWindowSequences(const uint8_t* content) {
    ScoreSequences out;
    if (const ScoreView* v = ScoreViewOf(content))
        for (const ScoreViewStaff& s : v->staves)
            if (std::find(out.begin(), out.end(), s.input.sequence) == out.end())
                out.push_back(s.input.sequence);
    return out;
}

const ScoreHit* ScoreHitAt(const uint8_t* content, int32_t x, int32_t y) {
    const ScoreView* v = ScoreViewOf(content);
    if (!v) return nullptr;
    // The last drawn is on top.
    for (auto it = v->hits.rbegin(); it != v->hits.rend(); ++it)
        if (x >= it->left - 1 && x <= it->right + 1 && y >= it->top - 1 && y <= it->bottom + 1 &&
            it->event >= 0)
            return &*it;
    return nullptr;
}

song::Addr ScoreHitEvent(const ScoreHit& h) {
    song::SongArena* s = song::CurrentSong();
    const song::Addr first = song::FirstEventOfSequence(h.sequence);
    if (!s || !first || h.event < 0) return 0;
    const song::Addr e = first + song::Addr(h.event);
    return s->contains(e + 5) && !song::EventListEndsAt(e) ? e : 0;
}

std::string DragTimeText(int32_t delta) {
    const int32_t ticks_total = delta / 256;
    const bool negative = ticks_total < 0;
    int32_t t = std::abs(ticks_total);
    const int bars = t / 3840, beats = (t % 3840) / 960, divisions = (t % 960) / 240, ticks = t % 240;
    const int parts[4] = {bars, beats, divisions, ticks};
    std::string out;
    bool signed_yet = false;
    for (int k = 0; k < 4; ++k) {
        if (k) out += ' ';
        if (negative && !signed_yet && parts[k] != 0) {
            out += '-';
            signed_yet = true;
        }
        out += std::to_string(parts[k]);
    }
    return out;
}

bool ScoreClickDispatch(uint8_t* content, int32_t x, int32_t y, int clicks, uint8_t tool) {
    if (ScoreDrag().active) return false;
    if (tool == scoretool::kVoiceSeparation) {
        VoiceSeparationTool(content, x, y);
        return true;
    }
    const ScoreHit* found = ScoreHitAt(content, x, y);
    if (!found) return false;
    const ScoreHit hit = *found;
    const song::Addr e = ScoreHitEvent(hit);
    if (!e) return false;
    const ScoreSequences seqs = ScoreWindowSequences(content);
    if (hit.type == dobj::kMultiRest || hit.type == dobj::kBarRepeat) {
        const bool taken = MultipleRestClick(hit.sequence, e, tool, clicks);
        if (taken) PostScoreChange(hit.sequence, INT32_MIN);
        return taken;
    }
    if (hit.type == dobj::kTuplet) {
        if ((tool == scoretool::kPointer || tool == scoretool::kCopyPointer) && clicks >= 2) {
            if (const song::Addr unit = FindTupletUnit(e)) {
                OpenTupletDialog(hit.sequence, e, unit, tupletdialog::kEdit);
            } else if (hit.list && hit.record + dobj::kTupletSize <= hit.list->end) {
                // A recognised group: its count, and the value whose length times the
                // denominator fills the group.
                const uint8_t* rec = hit.list->bytes.data() + hit.record;
                const int32_t length = int32_t(platform::le32(rec + dobj::kTupletEnd)) - hit.position;
                const int denominator = std::max<int>(rec[dobj::kTupletDenominator], 1);
                int value = 0;
                while (value < 6 && (kWholeNote >> value) * denominator > length)
                    ++value;
                WorkingTuplet& t = Tuplets();
                t.new_default = false;
                t.last = {uint8_t(value),
                          uint8_t(denominator - 1),
                          uint8_t(std::max<int>(rec[dobj::kTupletNumerator], 1) - 1),
                          kTupletMarker,
                          0,
                          0};
                OpenTupletDialog(hit.sequence, e, 0, tupletdialog::kCreate);
            }
            return true;
        }
        if (tool == scoretool::kEraser) {
            if (const song::Addr unit = FindTupletUnit(e)) {
                Tuplets().sequence = hit.sequence;
                Tuplets().note = e;
                Tuplets().stored = unit;
                DeleteTuplet();
            }
            return true;
        }
    }
    const bool note = (song::UnitStatus(e) & 0xF0) == 0x90;
    switch (tool) {
    case scoretool::kPointer:
    case scoretool::kCopyPointer:
        if (clicks >= 2) return true;
        SelectScoreEvent(seqs, e, !key_down(gui::VK_SHIFT) || !song::UnitSelected(e));
        PostScoreChange(hit.sequence, INT32_MIN);
        DragScoreObject(content, hit);
        return true;
    case scoretool::kVelocity:
        if (!note) return false;
        if (!song::UnitSelected(e)) SelectScoreEvent(seqs, e, true);
        VelocityTool(content, hit);
        return true;
    case scoretool::kEraser:
        if (!song::UnitSelected(e)) SelectScoreEvent(seqs, e, true);
        ClearScoreSelection(seqs);
        return true;
    default:
        return false;
    }
}

int DragScoreObject(uint8_t* content, const ScoreHit& hit) {
    ScoreDragState& d = ScoreDrag();
    const bool constraint = d.constraint;
    auto observer = d.observer;
    d = ScoreDragState{};
    d.constraint = constraint;
    d.observer = observer;
    const song::Addr e = ScoreHitEvent(hit);
    app::WindowRecord* r = record_of(content);
    if (!e || !r) return 0;
    d.active = true;
    d.content = content;
    d.object = hit;
    d.start_x = app::Mouse().lastMousePoint.x;
    d.start_y = app::Mouse().lastMousePoint.y;
    d.note = (song::UnitStatus(e) & 0xF0) == 0x90;
    d.start_pitch = d.note ? song::UnitData1(e) : 60;
    app::TrackMouseWhileDown(r, arrow_step, &d);
    const ScoreDragDelta delta = d.delta;
    const bool cancelled = d.cancelled, copy = d.copy;
    end_drag(d);
    if (cancelled) return 0;
    const int result = ApplyScoreDrag(ScoreWindowSequences(content), delta, copy);
    if (result < 0) ++d.undo_refused;
    if (result > 0) app::MarkDocumentChanged();
    return result;
}

int VelocityTool(uint8_t* content, const ScoreHit& hit) {
    ScoreDragState& d = ScoreDrag();
    auto observer = d.observer;
    const bool constraint = d.constraint;
    d = ScoreDragState{};
    d.observer = observer;
    d.constraint = constraint;
    app::WindowRecord* r = record_of(content);
    if (!ScoreHitEvent(hit) || !r) return 0;
    const ScoreSequences seqs = ScoreWindowSequences(content);
    d.active = true;
    d.content = content;
    d.object = hit;
    d.start_x = app::Mouse().lastMousePoint.x;
    d.start_y = app::Mouse().lastMousePoint.y;
    d.velocity_range = SelectedVelocityRange(seqs);
    app::TrackMouseWhileDown(r, velocity_step, &d);
    const int change = d.velocity_change;
    const bool cancelled = d.cancelled;
    end_drag(d);
    if (cancelled || change == 0) return 0;
    if (PrepareScoreUndo("Velocity", seqs) == 1) return -1;
    ApplyToSelection(seqs, change, 4);
    app::MarkDocumentChanged();
    return 1;
}

int VoiceSeparationTool(uint8_t* content, int32_t, int32_t y) {
    const ScoreView* v = ScoreViewOf(content);
    if (!v || v->staves.empty()) return 0;
    // The staff under the click, and the staves of its sequence that have voice channels.
    const ScoreViewStaff* best = &v->staves[0];
    int32_t distance = INT32_MAX;
    for (const ScoreViewStaff& s : v->staves) {
        const StaffPlacement at = ScoreStaffPlacement(content, s);
        const int32_t d = std::abs(y - (at.top + 2 * ScoreMetrics().staff_space));
        if (d < distance) distance = d, best = &s;
    }
    int voices = 0;
    for (const ScoreViewStaff& s : v->staves)
        if (s.input.sequence == best->input.sequence &&
            platform::le16(s.input.stave.data() + stv::kMask) != 0)
            ++voices;
    if (!CheckVoiceSeparationStyle(voices)) return 0;
    // The separation line itself is drawn by the tool's own loop in a later step.
    return 0;
}

} // namespace mizar::score
