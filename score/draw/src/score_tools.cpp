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
#include "score/draw/score_caches.h"
#include "score/draw/score_panel.h"
#include "score/draw/score_staff_drag.h"
#include "score/draw/score_symbols.h"
#include "score/draw/score_view.h"
#include "score/draw/score_window_commands.h"
#include "score/layout/attributes.h"
#include "score/layout/line_starts.h"
#include "score/layout/score_fonts.h"
#include "score/layout/signatures.h"
#include "score/layout/signs.h"
#include "score/layout/spelling.h"
#include "score/layout/staff_layout.h"
#include "score/settings/score_styles.h"
#include "score/window/clef_selector.h"
#include "score/window/note_attributes.h"
#include "score/window/score_edit.h"
#include "score/window/score_palettes.h"
#include "score/window/score_tuplets.h"
#include "score/window/staff_drags.h"
#include "score/window/staff_table.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/scroll_areas.h"
#include "viewengine/spec.h"
#include "viewengine/undo.h"

namespace mizar::score {

namespace {

constexpr int32_t kGrid = 960 * 256 / 4; // a drag in time moves by sixteenths
constexpr int kNaturalSemitones[7] = {0, 2, 4, 5, 7, 9, 11};
constexpr const char* kAlertExportNeedsPageView =
    "[1][Graphic Export is only available in Page Edit.][Cancel]";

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
    // The room in front of a point (a bar's start, its signs) belongs to it: a click between a
    // bar line and the bar's first note lands in that bar. Elsewhere the inverse of the drawing.
    if (x >= int64_t(b.x) - std::max<int16_t>(b.width, 0)) return b.clock;
    return int32_t(a.clock + (x - a.x) * (int64_t(b.clock) - a.clock) / (int64_t(b.x) - a.x));
}

// The pitch a note takes moved by staff steps: its letter moved, with the accidental the key
// writes on the new line, in its octave. `pitch` is the written one.
int moved_pitch(int pitch, int steps, int key) {
    if (steps == 0) return pitch;
    const int spelled = SpellPitch(key, 0, pitch, 0);
    const int d = SpelledDiatonic(spelled) + steps;
    if (d < 0) return 0;
    return std::clamp(12 * (d / 7) + kNaturalSemitones[d % 7] + KeySignatureSemitones(key, d), 0, 127);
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

// After an edit the window's lists and click boxes may name events that moved: they go at once,
// before anything can walk them, and the next paint lays the staves out again.
void forget_lists(uint8_t* content) {
    for (int32_t q : ScoreWindowSequences(content))
        InvalidateWindowCaches(content, q, INT32_MIN);
    if (ScoreView* v = ScoreViewOf(content)) v->hits.clear(), v->own_clefs.clear();
}

// The one way out of every drag: the outlines erased, the drag state cleared.
// The help line over the body's top left corner while a tool runs.
struct HelpContext {
    const std::string* text;
    view::AreaRect body;
};
void draw_help(void* context) {
    const auto* h = static_cast<const HelpContext*>(context);
    const int32_t w = std::min<int32_t>(h->body.w, app::TextWidth(*h->text) + 8);
    app::EraseBox(h->body.x, h->body.y, w, 14);
    app::DrawString(h->body.x + 4, h->body.y + 1, *h->text);
}
void show_help(uint8_t* content, const std::string& text) {
    if (!content || text.empty()) return;
    HelpContext ctx{&text, ScoreBodyRect(content)};
    if (ctx.body.empty()) return;
    app::WindowRecord* r = record_of(content);
    if (r) view::DrawIntoWindowNow(r, draw_help, &ctx);
}

void end_drag(ScoreDragState& d) {
    toggle_outlines(d);
    d.outlines.clear();
    d.active = false;
    // The help line goes with the next paint.
    if (app::WindowRecord* r = record_of(d.content); r && r->window && !d.help.empty())
        gui::InvalidateRect(r->window, nullptr, false);
}

bool arrow_step(gui::Point p, void* context) {
    auto* d = static_cast<ScoreDragState*>(context);
    if (key_down(gui::VK_ESCAPE)) {
        d->cancelled = true;
        return false;
    }
    ScoreArrowDragStep(*d, p);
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
    show_help(d->content, d->help);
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
    // Note heads first, then the handles of lines and slurs, then the other objects; within each
    // the last drawn is on top.
    auto rank = [](const ScoreHit& h) { return h.type == dobj::kChord ? 0 : h.handle ? 1 : 2; };
    for (int pass = 0; pass < 3; ++pass)
        for (auto it = v->hits.rbegin(); it != v->hits.rend(); ++it) {
            // Handles are small: they take a press a little around them too.
            const int32_t m = it->handle ? 3 : 1;
            if (rank(*it) == pass && x >= it->left - m && x <= it->right + m && y >= it->top - m &&
                y <= it->bottom + m && it->event >= 0)
                return &*it;
        }
    return nullptr;
}

song::Addr ScoreHitEvent(const ScoreHit& h) {
    song::SongArena* s = song::CurrentSong();
    const song::Addr first = song::FirstEventOfSequence(h.sequence);
    if (!s || !first || h.event < 0) return 0;
    const song::Addr e = first + song::Addr(h.event);
    return s->contains(e + 5) && !song::EventListEndsAt(e) ? e : 0;
}

void ScoreArrowDragStep(ScoreDragState& d, gui::Point p) {
    ++d.steps;
    if (!d.map) return;
    const int32_t dy = p.y - d.start_y;
    const int32_t half = step_pixels();
    const int steps = -int(dy >= 0 ? (dy + half / 2) / half : -((-dy + half / 2) / half));
    ScoreDragDelta raw;
    const int written = d.start_pitch + d.transposition;
    raw.pitch = d.note ? std::clamp(moved_pitch(written, steps, d.key) - written, -127, 127) : 0;
    // A symbol moves up and down by its offset, in sixteenths of a space.
    raw.shift_y = d.note ? 0 : int32_t(int64_t(-dy) * 16 / std::max<int32_t>(2 * half, 1));
    const int32_t moved = position_at_pixel(*d.map, d.at, p.x) - position_at_pixel(*d.map, d.at, d.start_x);
    raw.time = (moved >= 0 ? (moved + kGrid / 2) / kGrid : -((-moved + kGrid / 2) / kGrid)) * kGrid;
    d.vertical = -dy;
    d.delta = ConstrainDrag(dy, raw, d.constraint);
    d.copy = key_down(gui::VK_CONTROL);
    // Every selected head's outline where it would go.
    const int32_t px = d.delta.time ? p.x - d.start_x : 0;
    const int32_t py = d.delta.pitch ? -steps * half : d.delta.shift_y ? dy : 0;
    std::vector<ScoreDragState::Box> boxes;
    boxes.reserve(d.selected_boxes.size());
    for (const ScoreDragState::Box& b : d.selected_boxes)
        boxes.push_back({b.x + px, b.y + py, b.w, b.h});
    show_outlines(d, std::move(boxes));
    ObjectDragFeedback(d.content, 3, px, py, d.delta.time, d.delta.pitch, d.delta.shift_y);
    char line[96];
    std::snprintf(line, sizeof line, "%s  Transpose: %d  Time Shift: %s", d.copy ? "Copy" : "Drag",
                  d.delta.pitch, DragTimeText(d.delta.time).c_str());
    d.help = line;
    if (d.help != d.shown_help) {
        // The outlines first erased, so that the text never lands on one drawn in XOR.
        toggle_outlines(d);
        show_help(d.content, d.help);
        toggle_outlines(d);
        d.shown_help = d.help;
    }
    if (d.observer) d.observer(d);
}

void CollectDragOutlines(ScoreDragState& d, const std::vector<ScoreHit>& hits) {
    d.selected_boxes.clear();
    for (const ScoreHit& h : hits) {
        if (h.event < 0 || d.selected_boxes.size() >= kMaxDragOutlines) continue;
        const song::Addr e = ScoreHitEvent(h);
        if (!e || !song::UnitSelected(e)) continue;
        d.selected_boxes.push_back({h.left, h.top, h.right - h.left + 1, h.bottom - h.top + 1});
    }
    if (d.selected_boxes.empty())
        d.selected_boxes.push_back({d.object.left, d.object.top, d.object.right - d.object.left + 1,
                                    d.object.bottom - d.object.top + 1});
}

std::vector<ScoreRun> FindSelectedRuns(const uint8_t* content) {
    std::vector<ScoreRun> runs;
    const ScoreView* v = ScoreViewOf(content);
    song::SongArena* sg = song::CurrentSong();
    if (!v || !sg) return runs;
    for (const ScoreViewStaff& s : v->staves) {
        const song::Addr first = song::FirstEventOfSequence(s.input.sequence);
        if (!first) continue;
        bool open = false;
        for (size_t r = 0; r < s.list.end && RecordSize(s.list, r); r = NextRecord(s.list, r)) {
            const uint8_t type = RecordType(s.list, r);
            if (type == dobj::kEnd) break;
            if (type != dobj::kChord) continue;
            const uint8_t* rec = s.list.bytes.data() + r;
            const int count = rec[dobj::kNoteCount];
            if (r + dobj::kChordSize + size_t(count) * dobj::kNoteSize > s.list.end) break;
            bool selected = false;
            int high = -1000, low = 1000;
            for (int k = 0; k < count; ++k) {
                const uint8_t* note = rec + dobj::kNotes + size_t(k) * dobj::kNoteSize;
                const song::Addr e = first + song::Addr(platform::le32(note + dobj::kNoteEvent));
                // A note tied on from before belongs to its first chord.
                if (!(note[dobj::kNoteTie] & dobj::kTiedFrom) && sg->contains(e + 5) &&
                    (song::UnitStatus(e) & 0xF0) == 0x90 && song::UnitSelected(e))
                    selected = true;
                high = std::max<int>(high, int8_t(note[dobj::kNoteStep]));
                low = std::min<int>(low, int8_t(note[dobj::kNoteStep]));
            }
            if (!selected) {
                open = false;
                continue;
            }
            const int32_t at = RecordPosition(s.list, r) - s.input.offset;
            if (!open) {
                if (runs.size() >= size_t(kMaxSymbolRuns)) return runs;
                ScoreRun run;
                run.sequence = s.input.sequence;
                run.first = at;
                runs.push_back(run);
                open = true;
            }
            ScoreRun& run = runs.back();
            run.last = at;
            run.highest = std::max(run.highest, high);
            run.lowest = std::min(run.lowest, low);
        }
    }
    return runs;
}

int InsertSlursOrHairpins(uint8_t* content, int mode) {
    if (mode < 0 || mode > 3) return 0;
    const std::vector<ScoreRun> runs = FindSelectedRuns(content);
    if (runs.empty()) return 0;
    ScoreSequences seqs;
    for (const ScoreRun& r : runs)
        if (std::find(seqs.begin(), seqs.end(), r.sequence) == seqs.end()) seqs.push_back(r.sequence);
    if (PrepareScoreUndo(mode < 2 ? "Slur" : "Crescendo", seqs) == 1) return 0;
    for (int32_t q : ScoreWindowSequences(content))
        song::DeselectAllEvents(song::FirstEventOfSequence(q));
    auto field = [](std::vector<uint8_t>& u, int k, int32_t value) {
        uint8_t* b = u.data() + size_t(2 + k / 3) * 6;
        const uint16_t v = uint16_t(std::clamp(value + 16384, 1, 0x7FFF));
        if (k % 3 == 0) platform::put_le16(b, v);
        if (k % 3 == 1) b[2] = uint8_t(v & 0xFF), b[3] = uint8_t(0x80 | (v >> 8));
        if (k % 3 == 2) platform::put_le16(b + 4, v);
    };
    int made = 0;
    for (const ScoreRun& r : runs) {
        const bool slur = mode < 2;
        const int units = slur ? 5 : 4;
        std::vector<uint8_t> u(size_t(units) * 6, 0);
        platform::put_le32(u.data(), (uint32_t(r.first) & 0x7FFFFF00u) | 0x70u);
        u[5] = slur ? 0x40 : 'A';
        const int32_t length = std::max(r.last - r.first, 256);
        platform::put_le32(u.data() + 6, uint32_t(-length) | 0x80u | 0x80000000u);
        for (int k = 2; k < units; ++k)
            u[size_t(k) * 6 + 3] = 0x80;
        // Heights in sixteenths of a space above the point two spaces over the top line.
        if (slur) {
            const int32_t y = mode == 0 ? r.highest * 8 + 12 - 32 : r.lowest * 8 - 12 - 32;
            field(u, 1, y); // start y
            field(u, 3, y); // end y
            field(u, 4, mode == 0 ? 12 : -12);
            field(u, 5, 25);
            field(u, 6, mode == 0 ? 12 : -12);
            field(u, 7, 75);
        } else {
            u[11] = uint8_t(mode == 2 ? 0 : 1);
            const int32_t y =
                std::min(r.lowest * 8, -64) - 32 - 32; // two spaces below the lower of staff and notes
            field(u, 2, y);
            field(u, 3, y);
            field(u, 4, std::max<int32_t>(ScoreParameters().last_dragged_height, 16));
        }
        if (song::InsertEventSorted(song::kTableSequences, r.sequence, r.first, u.data(), units, 2)) ++made;
    }
    for (int32_t q : seqs)
        PostScoreChange(q, INT32_MIN);
    forget_lists(content);
    if (made) app::MarkDocumentChanged();
    return made;
}

namespace {

ScoreBand g_band;
std::vector<gui::Point> g_voice_line;

struct BandTrack {
    uint8_t* content = nullptr;
    int32_t x0 = 0, y0 = 0;
    view::AreaRect body;
    ScoreBand shown;
    bool visible = false;
};

void draw_band(void* context) {
    const auto* b = static_cast<const ScoreBand*>(context);
    app::SetPenMode(10);
    app::FrameBoxXor(b->left, b->top, b->right - b->left + 1, b->bottom - b->top + 1);
    app::SetPenMode(13);
}

// XOR: the same band drawn twice leaves the window as it was.
void toggle_band(BandTrack& t) {
    app::WindowRecord* r = record_of(t.content);
    if (!r || !view::DrawIntoWindowNow(r, draw_band, &t.shown)) draw_band(&t.shown);
    ++g_band.redraws;
}

ScoreBand ordered(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return ScoreBand{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1), 0};
}

bool band_step(gui::Point p, void* context) {
    auto* t = static_cast<BandTrack*>(context);
    // The corner stays inside the body (its right and bottom edges less one).
    const int32_t x = std::clamp<int32_t>(p.x, t->body.x, t->body.x + t->body.w - 1);
    const int32_t y = std::clamp<int32_t>(p.y, t->body.y, t->body.y + t->body.h - 1);
    const ScoreBand next = ordered(t->x0, t->y0, x, y);
    if (t->visible && next.left == t->shown.left && next.top == t->shown.top &&
        next.right == t->shown.right && next.bottom == t->shown.bottom)
        return true;
    if (t->visible) toggle_band(*t);
    t->shown = next;
    toggle_band(*t);
    t->visible = true;
    return true;
}

} // namespace

const ScoreBand& LastRubberBand() {
    return g_band;
}

int SelectInsideBand(uint8_t* content, const ScoreBand& band) {
    const ScoreView* v = ScoreViewOf(content);
    if (!v) return 0;
    int n = 0;
    std::vector<int32_t> changed;
    for (const ScoreHit& h : v->hits) {
        if (h.event < 0 || h.handle) continue;
        if (h.left < band.left || h.right > band.right || h.top < band.top || h.bottom > band.bottom)
            continue;
        const song::Addr e = ScoreHitEvent(h);
        if (!e || song::UnitSelected(e)) continue;
        song::ToggleEventSelection(e);
        ++n;
        if (std::find(changed.begin(), changed.end(), h.sequence) == changed.end())
            changed.push_back(h.sequence);
    }
    for (int32_t q : changed)
        PostScoreChange(q, INT32_MIN);
    return n;
}

bool RubberBandClick(uint8_t* content, int32_t x, int32_t y, uint8_t tool) {
    app::WindowRecord* r = record_of(content);
    if (!r) return false;
    const ScoreSequences seqs = ScoreWindowSequences(content);
    const bool shift = key_down(gui::VK_SHIFT);
    if (!shift) {
        for (int32_t q : seqs) {
            if (song::DeselectAllEvents(song::FirstEventOfSequence(q)) > 0) PostScoreChange(q, INT32_MIN);
        }
    }
    const bool export_band = tool == scoretool::kGraphicExport;
    if (export_band && !IsPageView(content)) {
        app::ShowAlert(1, kAlertExportNeedsPageView);
        return true;
    }
    BandTrack t;
    t.content = content;
    t.x0 = x, t.y0 = y;
    t.body = ScoreBodyRect(content);
    g_band = ordered(x, y, x, y);
    app::TrackMouseWhileDown(r, band_step, &t);
    if (t.visible) toggle_band(t);
    const int redraws = g_band.redraws;
    g_band = t.visible ? t.shown : ordered(x, y, x, y);
    g_band.redraws = redraws;
    if (export_band) {
        // Shift saves the band as a bitmap file; else it goes to the clipboard.
        if (ScoreViews().export_band)
            ScoreViews().export_band(r, g_band.left, g_band.top, g_band.right - g_band.left,
                                     g_band.bottom - g_band.top, shift);
        return true;
    }
    SelectInsideBand(content, g_band);
    return true;
}

int32_t NearestObjectDistance(int32_t dx, int32_t dy, int32_t threshold) {
    threshold = std::max(threshold, 1);
    dx = std::abs(dx), dy = std::abs(dy);
    if (dx > 3 * threshold || dy > 16 * threshold) return -1;
    if (dx < threshold) dx = 0;
    if (dy < threshold) dy = 0;
    return dy + 2 * dx;
}

int FindObjectsNear(const std::vector<ScoreHit>& hits, int32_t x, int32_t y, int mode,
                    const ScoreHit** nearest) {
    const int32_t space = std::max<int32_t>(ScoreMetrics().staff_space, 2);
    const int32_t threshold = std::max<int32_t>(space / 2, 1);
    const size_t limit = mode == 1 ? 1 : 1000;
    int32_t best = INT32_MAX;
    int found = 0;
    if (nearest) *nearest = nullptr;
    for (const ScoreHit& h : hits) {
        if (h.event < 0) continue;
        const int32_t cx = (h.left + h.right) / 2, cy = (h.top + h.bottom) / 2;
        if (std::abs(cx - x) > 4 * space) continue;
        const int32_t d = NearestObjectDistance(cx - x, cy - y, threshold);
        if (d < 0) continue;
        if (size_t(found) < limit) ++found;
        if (d < best) {
            best = d;
            if (nearest) *nearest = &h;
        }
    }
    return found;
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

namespace {
constexpr uint16_t kMsgWindowSequence = 518;

void show_in_window(uint8_t* c, int32_t n) {
    SetScoreWindowSequence(c, n);
    if (view::EditorWindow* w = view::EditorWindowOfContent(c); w && w->record) {
        view::SetWindowTitleText(w->record, view::WindowTitleOfContent(c));
        if (w->record->window) gui::InvalidateRect(w->record->window, nullptr, false);
    }
    view::PostMsgToWindowValue(kMsgWindowSequence, c, n, n);
    RebuildScoreDisplay(c);
}
} // namespace

bool ScoreShowParentFolder(uint8_t* c) {
    song::SongArena* s = song::CurrentSong();
    const int32_t n = view::ContentSubject(c);
    if (!s || n <= 0 || n == int32_t(song::HeaderU32(s, song::hdr::kRootFolder))) return false;
    const int32_t parent = song::ParentFolderOf(n);
    if (parent <= 0 || parent == n || !song::SequencePointerOrNull(parent)) return false;
    show_in_window(c, parent);
    return true;
}

bool ShowStaffSequence(uint8_t* c, int32_t sequence) {
    const int32_t shown = view::ContentSubject(c);
    if (shown <= 0 || sequence <= 0 || sequence == shown) return false;
    // Up from the clicked sequence until the folder above is the window's.
    int32_t child = sequence;
    for (int guard = 0; guard < 256; ++guard) {
        const int32_t parent = song::ParentFolderOf(child);
        if (parent <= 0 || parent == child) return false;
        if (parent == shown) {
            show_in_window(c, child);
            return true;
        }
        child = parent;
    }
    return false;
}

namespace {
constexpr uint16_t kScoreToolsWindowType = 0x7048, kEventListWindowType = 8321;
// The "Settings: ..." commands of the clef pages.
constexpr int kClefsPageCommand = 255, kTablaturePageCommand = 252;
constexpr const char* kUndoChangeClef = "Change Clef";

// The Clef Selector at the click for a clef; answers the clef chosen, -1 for none or the same.
int choose_clef(uint8_t* content, int clef, int32_t x, int32_t y) {
    app::WindowRecord* r = record_of(content);
    gui::Point screen{x, y};
    if (r && r->window) gui::ClientToScreen(r->window, &screen);
    const int chosen = RunClefSelector(r, screen.x, screen.y, clef);
    return chosen == clef ? -1 : chosen;
}

// Ctrl or the tablature clef: the settings page instead of the selector. True when it opened.
bool clef_page(int clef) {
    if (!key_down(gui::VK_CONTROL) && clef < kTablatureClef) return false;
    view::RunKeyCommandByNumber(key_down(gui::VK_CONTROL) ? kClefsPageCommand : kTablaturePageCommand,
                                kScoreToolsWindowType, true, view::kRun);
    return true;
}

// A double click on the clef a staff starts with: the choice goes into the staff of its style,
// in one undo step, and every sequence of the style shows it.
void own_clef_double_click(uint8_t* content, const ScoreHit& hit, int32_t x, int32_t y) {
    const ScoreView* v = ScoreViewOf(content);
    const ScoreViewStaff* staff = v ? staff_of(*v, hit) : nullptr;
    if (!staff || !hit.list || hit.record + dobj::kClefSize > hit.list->end) return;
    const int clef = int16_t(platform::le16(hit.list->bytes.data() + hit.record + dobj::kClefNumber));
    if (clef_page(clef) || clef > kLastKeyClef) return;
    const StyleStave target = StyleStaveOf(*staff);
    if (!target.valid()) return;
    const int chosen = choose_clef(content, clef, x, y);
    if (chosen < 0) return;
    view::SetPendingUndoText(kUndoChangeClef);
    if (view::MakeUndoStep(view::kUndoScoreStyles, target.style) == 1) return;
    forget_lists(content);
    if (ApplyClefChoice(ClefTarget{target.style, target.stave, 0}, chosen) != 1) return;
    AnnounceStyleChange(target.style);
    app::MarkDocumentChanged();
}

// A double click on a clef change: with Ctrl the clef settings page, on the tablature clef its
// page, on clefs 0 to 9 the Clef Selector, whose choice changes the event in one undo step.
void clef_change_double_click(uint8_t* content, const ScoreHit& hit, song::Addr e, int32_t x, int32_t y) {
    const int clef = song::UnitData2(e) & 0x7F;
    if (clef_page(clef)) return;
    if (clef > kLastKeyClef) return; // drum and no-clef staves choose nothing
    const int chosen = choose_clef(content, clef, x, y);
    if (chosen < 0) return;
    // The event may have moved while the selector ran its loop: found again by its offset.
    const song::Addr now = ScoreHitEvent(hit);
    if (!now || (song::UnitStatus(now) & 0xF0) != 0x70 || song::UnitData1(now) != kClefChangeKind) return;
    if (PrepareScoreUndo(kUndoChangeClef, {hit.sequence}) == 1) return;
    forget_lists(content);
    if (ApplyClefChoice(ClefTarget{-1, 0, now}, chosen) != 1) return;
    PostScoreChange(hit.sequence, INT32_MIN);
    app::MarkDocumentChanged();
}
} // namespace

bool ScoreClickDispatch(uint8_t* content, int32_t x, int32_t y, int clicks, uint8_t tool) {
    if (ScoreDrag().active) return false;
    if (tool == scoretool::kVoiceSeparation) {
        VoiceSeparationTool(content, x, y);
        return true;
    }
    if (tool == scoretool::kInsert) {
        PaletteClickToolInsert(content, x, y);
        return true;
    }
    // The graphic export tool takes a band wherever it starts in the staves' body.
    if (tool == scoretool::kGraphicExport) {
        const view::AreaRect body = ScoreBodyRect(content);
        if (clicks != 1 || body.empty() || x < body.x || x >= body.x + body.w || y < body.y ||
            y >= body.y + body.h)
            return false;
        return RubberBandClick(content, x, y, tool);
    }
    // The page view's song position line is taken within three pixels either side.
    if (clicks == 1 && IsPageView(content) && ScoreViews().page_line_click &&
        ScoreViews().page_line_click(content, x, y, tool))
        return true;
    // The staff drags go by the linear view's staves; the page view's lines take the layout tool.
    if (!IsPageView(content) && StaffClick(content, x, y, clicks, tool)) return true;
    const ScoreHit* found = ScoreHitAt(content, x, y);
    if (!found && clicks >= 2 && (tool == scoretool::kPointer || tool == scoretool::kCopyPointer))
        if (const ScoreView* v = ScoreViewOf(content))
            for (auto it = v->own_clefs.rbegin(); it != v->own_clefs.rend(); ++it)
                if (x >= it->left && x <= it->right && y >= it->top && y <= it->bottom) {
                    const ScoreHit hit = *it;
                    own_clef_double_click(content, hit, x, y);
                    app::DiscardMouseEvents();
                    return true;
                }
    if (!found && tool == scoretool::kCopyPointer && IsPageView(content) && ScoreViews().page_layout_click &&
        ScoreViews().page_layout_click(content, x, y, clicks))
        return true;
    if (!found) {
        const view::AreaRect body = ScoreBodyRect(content);
        const bool in_body =
            !body.empty() && x >= body.x && x < body.x + body.w && y >= body.y && y < body.y + body.h;
        // A double click on a page-view staff shows that staff's sequence, on empty space the
        // folder above; the clicks it leaves are dropped.
        if (clicks >= 2 && in_body && (tool == scoretool::kPointer || tool == scoretool::kCopyPointer)) {
            const int staff = IsPageView(content) && ScoreViews().page_staff_at
                                  ? ScoreViews().page_staff_at(content, x, y)
                                  : -1;
            const ScoreView* v = ScoreViewOf(content);
            if (v && staff >= 0 && size_t(staff) < v->staves.size())
                ShowStaffSequence(content, v->staves[size_t(staff)].input.sequence);
            else
                ScoreShowParentFolder(content);
            app::DiscardMouseEvents();
            return true;
        }
        // Empty space inside the staves' body: the rubber band.
        if (clicks == 1 &&
            (tool == scoretool::kPointer || tool == scoretool::kCopyPointer ||
             tool == scoretool::kGraphicExport) &&
            !body.empty() && x >= body.x && x < body.x + body.w && y >= body.y && y < body.y + body.h)
            return RubberBandClick(content, x, y, tool);
        return false;
    }
    const ScoreHit hit = *found;
    const song::Addr e = ScoreHitEvent(hit);
    if (!e) return false;
    const ScoreSequences seqs = ScoreWindowSequences(content);
    if (hit.type == dobj::kMultiRest || hit.type == dobj::kBarRepeat) {
        if (tool == scoretool::kEraser) forget_lists(content);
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
                forget_lists(content);
                DeleteTuplet();
            }
            return true;
        }
    }
    if (clicks >= 2 && (tool == scoretool::kPointer || tool == scoretool::kCopyPointer)) {
        if (hit.type == dobj::kClef && (song::UnitStatus(e) & 0xF0) == 0x70 &&
            song::UnitData1(e) == kClefChangeKind) {
            clef_change_double_click(content, hit, e, x, y);
            return true;
        }
        // A user rest's own editor is the event list of its sequence, the rest selected in it (not
        // with the copy pointer or Alt, which copy the rest by dragging it).
        if (hit.type == dobj::kRest && IsUserRest(e) && tool == scoretool::kPointer &&
            !key_down(gui::VK_MENU)) {
            SelectScoreEvent(seqs, e, true);
            view::OpenWindowOfType(kEventListWindowType, hit.sequence);
            app::DiscardMouseEvents();
            return true;
        }
    }
    // A user rest is a note the score shows as a rest: it moves up and down, not in pitch.
    const bool note = (song::UnitStatus(e) & 0xF0) == 0x90 && !IsUserRest(e);
    if (hit.handle && (tool == scoretool::kPointer || tool == scoretool::kCopyPointer) && clicks == 1) {
        SelectScoreEvent(seqs, e, true);
        DragSymbolHandle(content, hit);
        return true;
    }
    switch (tool) {
    case scoretool::kPointer:
    case scoretool::kCopyPointer:
        if (clicks >= 2) {
            // A double click on a note opens its attributes.
            if (!note) return true;
            gui::Point screen{x, y};
            if (app::WindowRecord* r = record_of(content); r && r->window)
                gui::ClientToScreen(r->window, &screen);
            song::Addr attributes_of = e;
            if (OpenNoteAttributes(hit.sequence, attributes_of, screen.x, screen.y) == 1) {
                forget_lists(content);
                PostScoreChange(hit.sequence, INT32_MIN);
                app::MarkDocumentChanged();
            }
            return true;
        }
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
        // The lists go before the events are compacted away under them.
        forget_lists(content);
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
    d.note = (song::UnitStatus(e) & 0xF0) == 0x90 && !IsUserRest(e);
    d.start_pitch = d.note ? song::UnitData1(e) : 60;
    const ScoreView* v = ScoreViewOf(content);
    ScoreWindowData* w = ScoreWindowDataOf(content);
    const ScoreViewStaff* s = v ? staff_of(*v, hit) : nullptr;
    if (!v || !w || !s) {
        d.active = false;
        return 0;
    }
    d.map = &w->xmap;
    d.at = ScoreStaffPlacement(content, *s);
    SignatureInfo sig;
    ComputeBarPositionAt(song::WordPosition(song::UnitWord(e)), hit.sequence, &sig);
    d.transposition = int8_t(s->input.stave[stv::kTranspose]);
    d.key = TransposeKey(sig.key_value, d.transposition);
    CollectDragOutlines(d, v->hits);
    ObjectDragFeedback(content, 0, 0, 0, 0, 0, 0);
    app::TrackMouseWhileDown(r, arrow_step, &d);
    const ScoreDragDelta delta = d.delta;
    const bool cancelled = d.cancelled, copy = d.copy;
    HideObjectDragFeedback(content, 1);
    end_drag(d);
    if (cancelled) return 0;
    const int result = ApplyScoreDrag(ScoreWindowSequences(content), delta, copy);
    if (result > 0) forget_lists(content);
    if (result < 0) ++d.undo_refused;
    if (result > 0) app::MarkDocumentChanged();
    return result;
}

namespace {

bool handle_step(gui::Point p, void* context) {
    auto* d = static_cast<ScoreDragState*>(context);
    if (key_down(gui::VK_ESCAPE)) {
        d->cancelled = true;
        return false;
    }
    ++d->steps;
    if (!d->map) return true;
    const int32_t moved =
        position_at_pixel(*d->map, d->at, p.x) - position_at_pixel(*d->map, d->at, d->start_x);
    d->delta.time = (moved >= 0 ? (moved + kGrid / 2) / kGrid : -((-moved + kGrid / 2) / kGrid)) * kGrid;
    // Sixteenths of a staff space, up positive.
    d->delta.shift_y = int32_t(int64_t(d->start_y - p.y) * 16 / std::max<int32_t>(2 * step_pixels(), 1));
    const int32_t size = d->object.right - d->object.left + 1;
    show_outlines(*d,
                  {{d->object.left + (p.x - d->start_x), d->object.top + (p.y - d->start_y), size, size}});
    char line[96];
    std::snprintf(line, sizeof line, "Drag  Time Shift: %s  Vert.Shift: %d",
                  DragTimeText(d->delta.time).c_str(), d->delta.shift_y);
    d->help = line;
    if (d->help != d->shown_help) {
        toggle_outlines(*d);
        show_help(d->content, d->help);
        toggle_outlines(*d);
        d->shown_help = d->help;
    }
    if (d->observer) d->observer(*d);
    return true;
}

song::Addr only_selected(int32_t sequence) {
    for (song::Addr e = song::FirstEventOfSequence(sequence); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e))
        if (song::UnitSelected(e)) return e;
    return 0;
}

} // namespace

int DragSymbolHandle(uint8_t* content, const ScoreHit& hit) {
    ScoreDragState& d = ScoreDrag();
    auto observer = d.observer;
    d = ScoreDragState{};
    d.observer = observer;
    const song::Addr e = ScoreHitEvent(hit);
    app::WindowRecord* r = record_of(content);
    const ScoreView* v = ScoreViewOf(content);
    ScoreWindowData* w = ScoreWindowDataOf(content);
    const ScoreViewStaff* s = v ? staff_of(*v, hit) : nullptr;
    if (!e || !r || !w || !s || (song::UnitStatus(e) & 0xF0) != 0x70) return 0;
    d.active = true;
    d.content = content;
    d.object = hit;
    d.start_x = app::Mouse().lastMousePoint.x;
    d.start_y = app::Mouse().lastMousePoint.y;
    d.map = &w->xmap;
    d.at = ScoreStaffPlacement(content, *s);
    // Which handle the drag holds, while it runs.
    ScoreParameters().handle_selection = hit.handle;
    app::TrackMouseWhileDown(r, handle_step, &d);
    ScoreParameters().handle_selection = 0;
    const ScoreDragDelta delta = d.delta;
    const bool cancelled = d.cancelled;
    end_drag(d);
    if (cancelled || (delta.time == 0 && delta.shift_y == 0)) return 0;
    const ScoreSequences seqs{hit.sequence};
    if (PrepareScoreUndo("Drag", seqs) == 1) return -1;
    forget_lists(content);
    const bool slur = (song::UnitData1(e) & 0x7F) == 0x40;
    const bool start = hit.handle == handlemask::kLineStart || hit.handle == handlemask::kSlurStart;
    const int y_field = slur ? (start ? slurfield::kStartY : slurfield::kEndY)
                             : (start ? linefield::kStartY : linefield::kEndY);
    song::Addr ev = e;
    int32_t length = std::max(song::EventLengthIfAny(ev), 256);
    if (delta.time && start) {
        // The start moves, the end stays where it was.
        const int32_t at = song::WordPosition(song::UnitWord(ev));
        const int32_t moved = std::clamp(delta.time, -(at - kBar1Position), length - 256);
        ApplyToSelection(seqs, moved >> 8, 1, false);
        ev = only_selected(hit.sequence);
        if (ev) song::SetEventLength(ev, length - (moved & ~255));
    } else if (delta.time) {
        song::SetEventLength(ev, std::max(length + delta.time, 256));
    }
    if (ev && delta.shift_y) SetMetaField(ev, y_field, MetaField(ev, y_field) + delta.shift_y);
    PostScoreChange(hit.sequence, INT32_MIN);
    app::MarkDocumentChanged();
    return 1;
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
    forget_lists(content);
    app::MarkDocumentChanged();
    return 1;
}

namespace {

struct VoiceLine {
    uint8_t* content = nullptr;
    std::vector<gui::Point> points;
    int redraws = 0;
};

struct SegmentContext {
    gui::Point a, b;
};
void draw_segment(void* context) {
    const auto* s = static_cast<const SegmentContext*>(context);
    app::SetPenMode(10);
    app::DrawLine(s->a.x, s->a.y, s->b.x, s->b.y);
    app::SetPenMode(13);
}
// XOR: a segment drawn twice is gone.
void toggle_segment(VoiceLine& l, gui::Point a, gui::Point b) {
    SegmentContext ctx{a, b};
    app::WindowRecord* r = record_of(l.content);
    if (!r || !view::DrawIntoWindowNow(r, draw_segment, &ctx)) draw_segment(&ctx);
    ++l.redraws;
}

bool voice_step(gui::Point p, void* context) {
    auto* l = static_cast<VoiceLine*>(context);
    if (key_down(gui::VK_ESCAPE)) {
        l->points.resize(std::min<size_t>(l->points.size(), 1));
        return false;
    }
    // Moving right adds points, moving left takes them back.
    while (l->points.size() > 1 && p.x < l->points.back().x) {
        toggle_segment(*l, l->points[l->points.size() - 2], l->points.back());
        l->points.pop_back();
    }
    if (p.x > l->points.back().x && l->points.size() < kMaxVoiceLinePoints) {
        toggle_segment(*l, l->points.back(), p);
        l->points.push_back(p);
    }
    return true;
}

// The line's height at x, from the segment that covers it.
int32_t line_y_at(const std::vector<gui::Point>& pts, int32_t x) {
    for (size_t k = 1; k < pts.size(); ++k)
        if (x <= pts[k].x) {
            const gui::Point a = pts[k - 1], b = pts[k];
            return b.x == a.x ? a.y : int32_t(a.y + int64_t(x - a.x) * (b.y - a.y) / (b.x - a.x));
        }
    return pts.back().y;
}

// The staff's voice channel (its style record's channel byte, 1 to 16), -1 when it has none.
int voice_channel(const ScoreViewStaff& s) {
    const int c = s.input.stave[stv::kChannel];
    return c >= 1 && c <= 16 ? c - 1 : -1;
}

} // namespace

int VoiceSeparationTool(uint8_t* content, int32_t x, int32_t y) {
    ScoreView* v = ScoreViewOf(content);
    if (!v || v->staves.empty()) return 0;
    // The staff under the click, and the staves of its sequence that have voice channels.
    size_t best = 0;
    int32_t distance = INT32_MAX;
    for (size_t k = 0; k < v->staves.size(); ++k) {
        const StaffPlacement at = ScoreStaffPlacement(content, v->staves[k]);
        const int32_t d = std::abs(y - (at.top + 2 * ScoreMetrics().staff_space));
        if (d < distance) distance = d, best = k;
    }
    const int32_t seq = v->staves[best].input.sequence;
    std::vector<size_t> voices;
    for (size_t k = 0; k < v->staves.size(); ++k)
        if (v->staves[k].input.sequence == seq && voice_channel(v->staves[k]) >= 0) voices.push_back(k);
    if (!CheckVoiceSeparationStyle(int(voices.size()))) return 0;
    // The pair: the staff under the click and the next voice staff below (above for the last).
    auto it = std::find(voices.begin(), voices.end(), best);
    if (it == voices.end()) it = voices.begin();
    if (it + 1 == voices.end()) --it;
    const size_t upper = *it, lower = *(it + 1);
    char line[96];
    std::snprintf(line, sizeof line, "Voice Separation: %zu/%zu  (Press 'Shift' to choose voice)", upper + 1,
                  lower + 1);
    ScoreDrag().help = line;
    app::WindowRecord* r = record_of(content);
    if (!r) return 0;
    VoiceLine l;
    l.content = content;
    l.points.push_back(gui::Point{x - 2, y});
    app::TrackMouseWhileDown(r, voice_step, &l);
    // The line's segments go from the window.
    for (size_t k = l.points.size(); k > 1; --k)
        toggle_segment(l, l.points[k - 2], l.points[k - 1]);
    g_voice_line = l.points;
    if (l.points.size() < 2) return 0;
    const int upper_channel = voice_channel(v->staves[upper]),
              lower_channel = voice_channel(v->staves[lower]);
    const ScoreDisplayList* upper_list = &v->staves[upper].list;
    const ScoreDisplayList* lower_list = &v->staves[lower].list;
    std::vector<song::Addr> above_to_upper, below_to_lower;
    for (const ScoreHit& h : v->hits) {
        if (h.type != dobj::kChord || h.sequence != seq || (h.list != upper_list && h.list != lower_list))
            continue;
        const int32_t cx = (h.left + h.right) / 2, cy = (h.top + h.bottom) / 2;
        if (cx < l.points.front().x || cx > l.points.back().x) continue;
        const song::Addr e = ScoreHitEvent(h);
        if (!e || (song::UnitStatus(e) & 0xF0) != 0x90) continue;
        const bool above = cy < line_y_at(l.points, cx);
        if (above && h.list == lower_list) above_to_upper.push_back(e);
        if (!above && h.list == upper_list) below_to_lower.push_back(e);
    }
    if (above_to_upper.empty() && below_to_lower.empty()) return 0;
    if (PrepareScoreUndo("Voice Separation", {seq}) == 1) return 0;
    forget_lists(content);
    song::SongArena* sg = song::CurrentSong();
    auto move = [&](song::Addr e, int channel) {
        uint8_t* p = sg->ptr(e);
        p[0] = uint8_t((p[0] & 0xF0) | (channel & 0x0F));
        if (!song::UnitSelected(e)) song::ToggleEventSelection(e);
    };
    for (song::Addr e : above_to_upper)
        move(e, upper_channel);
    for (song::Addr e : below_to_lower)
        move(e, lower_channel);
    PostScoreChange(seq, INT32_MIN);
    app::MarkDocumentChanged();
    return int(above_to_upper.size() + below_to_lower.size());
}

const std::vector<gui::Point>& LastVoiceLine() {
    return g_voice_line;
}

// ---- Inserting part box items ---------------------------------------------------------------

namespace {
// The channel a note put on a staff takes: the staff's own, or for a staff of any channel that of
// the sequence's first note (the first channel when it has none).
int staff_channel(const ScoreViewStaff& s) {
    const int8_t own = int8_t(s.input.stave[stv::kChannel]);
    if (own >= 0) return own & 0x0F;
    for (song::Addr e = song::FirstEventOfSequence(s.input.sequence); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e))
        if ((song::UnitStatus(e) & 0xF0) == 0x90) return song::UnitStatus(e) & 0x0F;
    return 0;
}

// A sequence position on the grid of the division of the time signature in force there (the
// song's division when the signature names none), counted from its bar and not past the next bar.
int64_t snap_to_division(int64_t position, int32_t sequence) {
    const int32_t at = int32_t(std::clamp<int64_t>(position, 0, INT32_MAX - kWholeNote));
    SignatureInfo sig;
    ComputeBarPositionAt(at, sequence, &sig);
    const int32_t length = sig.bar_length > 0 ? sig.bar_length : kWholeNote;
    const int64_t from = int64_t(at) - sig.relative_position;
    const int64_t bar =
        sig.relative_position + (from >= 0 ? from / length : -((-from + length - 1) / length)) * length;
    const int32_t grid = sig.division_length > 0 ? sig.division_length : kQuarterNote / 4;
    return SnapToGrid(nullptr, at, grid, 0, int32_t(bar), length);
}
} // namespace

PaletteDrop PalettePlaceAt(const uint8_t* content, int32_t x, int32_t y) {
    PaletteDrop d;
    const ScoreView* v = ScoreViewOf(content);
    if (!v) return d;
    const int32_t space = std::max<int32_t>(ScoreMetrics().staff_space, 2);
    // In the page view the staff and its line come from the system under the point.
    int page_staff = -1;
    int32_t page_top = 0, page_position = 0;
    const bool page = IsPageView(content) && ScoreViews().page_staff_point;
    if (page && !ScoreViews().page_staff_point(content, x, y, &page_staff, &page_top, &page_position))
        return d;
    int32_t best = INT32_MAX;
    for (size_t n = 0; n < v->staves.size(); ++n) {
        const ScoreViewStaff& s = v->staves[n];
        if (page && int(n) != page_staff) continue;
        StaffPlacement at = ScoreStaffPlacement(content, s);
        if (page) at.top = page_top;
        const int32_t bottom = at.top + (std::max(s.lines, 1) - 1) * space;
        // Within four spaces of the staff; the nearest staff takes the point.
        const int32_t off = y < at.top ? at.top - y : y > bottom ? y - bottom : 0;
        if (off > 4 * space || off >= best) continue;
        best = off;
        d.sequence = s.input.sequence;
        d.offset = s.input.offset;
        d.channel = staff_channel(s);
        d.staff = s.input.staff;
        const int32_t from_top = at.top - y;
        // Half spaces counted on the whole space: an odd space's half is no whole pixel.
        const int line =
            int(from_top >= 0 ? (2 * from_top + space / 2) / space : -((-2 * from_top + space / 2) / space));
        const ScoreWindowData* w = ScoreWindowDataOf(const_cast<uint8_t*>(content));
        if (!w) return PaletteDrop{};
        const int64_t clock =
            int64_t(page ? page_position : position_at_pixel(w->xmap, at, x)) - s.input.offset;
        d.position = int32_t(
            std::clamp<int64_t>(snap_to_division(clock, d.sequence), s.input.first, INT32_MAX - kWholeNote));
        // The line's pitch in the clef in force where the item lands.
        const int clef = ClefInForce(s.list, d.position + s.input.offset, s.input.clef);
        auto pitch_of = [](int step) {
            return step < 0 ? 0 : std::clamp(12 * (step / 7) + kNaturalSemitones[step % 7], 0, 127);
        };
        // A note takes the accidental the staff's key signature shows on its line (a staff in F
        // writes B flat), and sounds its written pitch less the staff's transposition.
        SignatureInfo sig;
        ComputeBarPositionAt(d.position, d.sequence, &sig);
        const int transposition = int8_t(s.input.stave[stv::kTranspose]);
        const int step = ClefTopLineStep(clef) + line;
        const int accidental =
            step < 0 ? 0 : KeySignatureSemitones(TransposeKey(sig.key_value, transposition), step);
        // Under an octave line the note sounds the octaves it shows.
        static constexpr int kOctaves[5] = {0, 1, 2, -1, -2};
        d.pitch = std::clamp(pitch_of(step) + accidental - transposition +
                                 12 * kOctaves[OctaveShiftInForce(s.list, d.position + s.input.offset)],
                             0, 127);
        // A rest's pitch keeps it on this staff: the middle of the staff's range (of its middle
        // line when it takes every note).
        const int low = s.input.stave[stv::kLow], high = s.input.stave[stv::kHigh];
        d.rest_pitch = high > 0 && high >= low ? (low + high) / 2 : pitch_of(ClefTopLineStep(clef) - 4);
        // A rest goes by whole spaces from the middle line (near it: at its usual place).
        d.rest_place = (line + 4) / 2;
        d.line = line;
        d.valid = true;
    }
    return d;
}

song::Addr PaletteNoteAt(const uint8_t* content, int32_t x, int32_t y, int32_t* sequence, bool rests) {
    const ScoreView* v = ScoreViewOf(content);
    const ScoreHit* nearest = nullptr;
    if (!v || FindObjectsNear(v->hits, x, y, 1, &nearest) <= 0 || !nearest ||
        (nearest->type != dobj::kChord && !(rests && nearest->type == dobj::kRest)))
        return 0;
    song::SongArena* s = song::CurrentSong();
    const song::Addr first = s ? song::FirstEventOfSequence(nearest->sequence) : 0;
    if (!first || nearest->event < 0) return 0;
    const song::Addr e = first + song::Addr(nearest->event);
    if (!s->contains(e + 5) || song::EventListEndsAt(e) || (song::UnitStatus(e) & 0xF0) != 0x90) return 0;
    if (sequence) *sequence = nearest->sequence;
    return e;
}

int PaletteInsertItem(uint8_t* content, int group, int index, int32_t x, int32_t y) {
    const PaletteEntry* item = PaletteItem(group, index);
    if (!item) {
        app::ShowAlertFormatted(1, "[1][not implemented (%)][OK]", {group});
        return 0;
    }
    const bool tuplet = group == 1 && item->kind == 99;
    if (tuplet || group == 6 || group == 7 || group == 17) {
        // Heads, attached symbols and tuplets go onto the note under the pointer, alone selected.
        int32_t sequence = 0;
        // Symbols go onto a user rest too (the parameter edit takes only those a rest can carry).
        const song::Addr note = PaletteNoteAt(content, x, y, &sequence, group == 7 || group == 17);
        if (!note) return 0;
        if (tuplet) return TupletCommand(sequence, note, false) > 0 ? 1 : 0;
        const ScoreSequences seqs = ScoreWindowSequences(content);
        for (int32_t q : seqs)
            song::DeselectAllEvents(song::FirstEventOfSequence(q));
        song::ToggleEventSelection(note);
        const int done = group == 6 ? ApplyNoteHeads(seqs, item->value) : ApplyAccent(seqs, item->value);
        if (done <= 0) return 0;
        PostScoreChange(sequence, INT32_MIN);
        forget_lists(content);
        app::MarkDocumentChanged();
        if (ScoreViewOf(content)) MovePaletteGroupToFront(ScorePartBox(content), group, true);
        return 1;
    }
    PaletteDrop d = PalettePlaceAt(content, x, y);
    if (!d.valid) return 0;
    if (group == 9 || group == 10 || (group == 11 && item->kind == 56)) {
        // Keys, time signatures and marks go into the song's signature list at the bar.
        const int32_t at = d.position + d.offset;
        if (group == 10 && item->kind == 0 && item->value != 1 && item->value != 2) return 0;
        // The signature list is the song's: its undo step holds the lists with the sequence.
        view::SetPendingUndoText("Insert");
        if (view::MakeUndoStep(view::kUndoTempoLists, d.sequence) == 1) return 0;
        song::Addr made = 0;
        if (group == 9) made = InsertKeySignatureEvent(0, at, item->value, true);
        if (group == 11) made = SetGlobalMark(0, at, item->value, true);
        if (group == 10) {
            if (item->kind == 0 && (item->value == 1 || item->value == 2))
                made = InsertSignatureEvent(0, at, item->value == 1 ? 2 : 4, item->value == 1 ? 1 : 2, 0,
                                            kSigCommonTime, true);
            else if (item->kind >= 2)
                made = InsertSignatureEvent(0, at, item->kind, item->value, 0, 0, true);
        }
        if (!made) {
            view::DiscardPendingUndo();
            return 0;
        }
        for (int32_t q : ScoreWindowSequences(content))
            PostScoreChange(q, INT32_MIN);
        forget_lists(content);
        InvalidateScoreCaches(-1, INT32_MIN); // the bars move in every staff
        RebuildScoreDisplay(content);
        app::MarkDocumentChanged();
        if (ScoreViewOf(content)) MovePaletteGroupToFront(ScorePartBox(content), group, true);
        return 1;
    }
    std::vector<uint8_t> u;
    auto head = [&](uint8_t status, uint8_t first, uint8_t second, int units) {
        u.assign(size_t(units) * 6, 0);
        platform::put_le32(u.data(), (uint32_t(d.position) & 0x7FFFFF00u) | status);
        u[4] = first, u[5] = second;
    };
    // The start of the bar a position lies in.
    auto bar_of = [&](int32_t position) {
        SignatureInfo sig;
        ComputeBarPositionAt(position, d.sequence, &sig);
        const int32_t length = sig.bar_length > 0 ? sig.bar_length : kWholeNote;
        const int32_t from = position - sig.relative_position;
        const int32_t bar =
            sig.relative_position + (from >= 0 ? from / length : -((-from + length - 1) / length)) * length;
        return std::max(bar, kBar1Position);
    };
    int32_t ticks = 0;
    if (group == 0) ticks = 3840 >> item->value;
    if (group == 1) ticks = 2560 >> item->value;
    if (group == 2) ticks = 5760 >> item->value;
    if (group <= 2 && item->kind != 99) {
        head(uint8_t(0x90 | d.channel), uint8_t(ScoreEventDefaults().velocity), uint8_t(d.pitch), 2);
        platform::put_le32(u.data() + 6, uint32_t(-std::max(ticks, 1) * 256) | 0x80u);
    } else if (group == 3) {
        head(uint8_t(0xB0 | d.channel), item->value, 64, 1);
    } else if (group == 13 && (item->kind == 0 || item->kind == 4)) {
        // A user rest: a muted note (it never sounds) whose length unit is marked as a rest; its
        // velocity byte keeps its height, its pitch keeps it on the staff.
        const int v = std::min<int>(item->value, 7);
        ticks = item->kind == 0 ? 3840 >> v : 5760 >> v;
        // It lands on its own value's grid in the bar (a quarter's at the most), where a rest of
        // its value is read.
        const int32_t grid = std::min(kWholeNote >> v, kQuarterNote), bar = bar_of(d.position);
        d.position = bar + (d.position - bar + grid / 2) / grid * grid;
        head(uint8_t(0x90 | d.channel), uint8_t(0x80 | std::clamp(64 + d.rest_place, 0, 127)),
             uint8_t(std::clamp(d.rest_pitch, 0, 127)), 2);
        platform::put_le32(u.data() + 6, (uint32_t(-std::max(ticks, 1) * 256) & ~0xFFu) | attr::kUserRest);
    } else if (group == 13 && item->kind >= 1 && item->kind <= 3) {
        // Multiple bar rests and bar repeats count from the start of the bar they are let go in.
        static constexpr uint8_t kKinds[4] = {0, 'E', 'D', 'M'};
        d.position = bar_of(d.position);
        head(0x70, item->value, kKinds[item->kind], 1);
    } else if (group == 4 && item->kind == kClefChangeKind) {
        // A clef change names the staff it is let go on; a C clef takes the line it is let go on.
        int clef = item->value;
        if (clef >= 5 && clef <= 9) clef = std::clamp((8 - d.line * 8) / 16 + 5, 5, 9);
        head(uint8_t(0x70 | d.channel), uint8_t(clef), kClefChangeKind, 2);
        platform::put_le32(u.data() + 6, 0x80000000u);
        u[10] = uint8_t(std::clamp(d.staff + 1, 1, 255));
    } else if (group == 4 && item->kind == kOctaveLineKind) {
        // An octave line over (or under) the staff it is let go on, a bar long from there; its
        // end is dragged further by its handle.
        SignatureInfo sig;
        ComputeBarPositionAt(d.position, d.sequence, &sig);
        const int32_t length = sig.bar_length > 0 ? sig.bar_length : kWholeNote;
        head(0x70, uint8_t(std::min<int>(item->value, 4)), kOctaveLineKind, 2);
        platform::put_le32(u.data() + 6, (uint32_t(-length) & ~0xFFu) | 0x80000080u);
        u[10] = uint8_t(std::clamp(d.staff + 1, 1, 255));
    } else if (group == 5 || group == 15 || group == 12 || group == 16) {
        if (group == 12 && item->kind != 'B' && item->kind != 'N') return 0;
        head(0x70, item->value, item->kind, 1);
    } else {
        return 0; // placed by their own commands
    }
    if (PrepareScoreUndo("Insert", {d.sequence}) == 1) return 0;
    for (int32_t q : ScoreWindowSequences(content))
        song::DeselectAllEvents(song::FirstEventOfSequence(q));
    const song::Addr e = song::InsertEventSorted(song::kTableSequences, d.sequence, d.position, u.data(),
                                                 int(u.size() / 6), 2);
    if (!e) return 0;
    if (!song::UnitSelected(e)) song::ToggleEventSelection(e);
    PostScoreChange(d.sequence, INT32_MIN);
    forget_lists(content);
    app::MarkDocumentChanged();
    if (ScoreViewOf(content)) MovePaletteGroupToFront(ScorePartBox(content), group, true);
    return 1;
}

int PaletteClickToolInsert(uint8_t* content, int32_t x, int32_t y) {
    ScoreView* v = ScoreViewOf(content);
    if (!v) return 0;
    const int group = v->part_box.current;
    return PaletteInsertItem(content, group, PaletteSelection(group), x, y);
}

} // namespace mizar::score
