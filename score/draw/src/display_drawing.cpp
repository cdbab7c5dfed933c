// The walk over a staff's display list and the drawing of chords and rests.
#include "score/draw/display_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/platform/gdi.h"
#include "platform/core/byteorder.h"
#include "score/draw/score_symbols.h"
#include "score/layout/note_symbols.h"
#include "score/layout/score_fonts.h"
#include "score/layout/signatures.h"
#include "score/layout/signs.h"
#include "score/settings/score_settings.h"
#include "score/window/score_lines.h"
#include "score/window/staff_signs.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/model_state.h"

namespace mizar::score {

namespace {

constexpr int kMaxLedgerLines = 50;
constexpr int kCodeWhole = 80, kCodeHalf = 72, kCodeQuarter = 64;
// Codes of the built-in fonts: the dot, the flags by stem direction (eighth, each further one),
// and rests from the quarter on at 778 - (code >> 3).
constexpr uint16_t kGlyphDot = 4, kGlyphAccidentals = 1024;
constexpr uint16_t kGlyphFlagUp[2] = {2, 3}, kGlyphFlagDown[2] = {5, 6};
constexpr uint16_t kGlyphRestBase = 778;
constexpr int32_t kTieUnit = 300; // tie thickness units per step of "Tie Thickness"
// Line thicknesses of the settings record.
constexpr size_t kStemThickness = 1704, kStaveThickness = 1712, kLedgerThickness = 1715, kTieThickness = 1716;

int16_t field16(const ScoreDisplayList& l, size_t at) {
    return at + 2 <= l.bytes.size() ? int16_t(platform::le16(l.bytes.data() + at)) : 0;
}
int32_t field32(const ScoreDisplayList& l, size_t at) {
    return at + 4 <= l.bytes.size() ? int32_t(platform::le32(l.bytes.data() + at)) : 0;
}
uint8_t setting(size_t at) {
    return WorkingScoreSettings()[at];
}
int32_t space() {
    return std::max<int32_t>(ScoreMetrics().staff_space, 2);
}
int32_t half_space() {
    return std::max<int32_t>(space() / 2, 1);
}
// Map units to pixels at the placement's scale.
int32_t scaled(const StaffPlacement& at, int32_t units) {
    return int32_t((int64_t(units) * at.factor) >> at.shift);
}
// The head width of a value code: black heads, half heads, whole heads.
int32_t head_width(int code) {
    const ScoreFontMetrics& m = ScoreMetrics();
    const int set = code >= kCodeWhole ? 0 : code >= kCodeHalf ? 1 : 2;
    const int32_t w = m.head_advance[size_t(set)];
    return w > 0 ? w : space() * 5 / 4;
}
int32_t bottom_y(const StaffPlacement& at) {
    return at.top + std::max(at.lines - 1, 0) * space();
}
int32_t middle_y(const StaffPlacement& at) {
    return at.top + 2 * space();
}
// The map point standing at a position, or null.
const XMapPoint* point_at(const ScoreXMap& map, int32_t position) {
    auto it = std::lower_bound(map.points.begin(), map.points.end(), position,
                               [](const XMapPoint& p, int32_t v) { return p.clock < v; });
    return it != map.points.end() && it->clock == position ? &*it : nullptr;
}

// The event of a record (offset from the staff sequence's first event), 0 when gone.
song::Addr record_event_of(const StaffPlacement& at, int32_t event) {
    song::SongArena* sg = song::CurrentSong();
    const song::Addr first = sg && event >= 0 ? song::FirstEventOfSequence(at.sequence) : 0;
    const song::Addr e = first + song::Addr(event);
    return first && sg->contains(e + 5) && !song::EventListEndsAt(e) ? e : 0;
}

// Whether a drag feedback walk moves the object of this event (it is selected).
bool drag_moves(const StaffPlacement& at, int32_t event) {
    const ScoreDrawMode m = ScoreDrawing().mode;
    if (m != ScoreDrawMode::DragOffsets && m != ScoreDrawMode::DragSelected) return false;
    const song::Addr e = record_event_of(at, event);
    return e && song::UnitSelected(e);
}

} // namespace

ScoreDrawState& ScoreDrawing() {
    static ScoreDrawState s;
    return s;
}

ScoreDrawHooks& ScoreDrawPasses() {
    static ScoreDrawHooks h;
    return h;
}

void ResetBeamState() {
    ScoreDrawState& s = ScoreDrawing();
    s.previous_x = -1;
    s.line_start_x = INT32_MIN;
    s.previous_steps.clear();
    s.beam_ends.clear();
}

void ResetScoreDrawing() {
    ScoreDrawing() = ScoreDrawState{};
}

int32_t MapPositionToPixel(const ScoreXMap& map, const StaffPlacement& at, int32_t position) {
    const std::vector<XMapPoint>& p = map.points;
    int32_t x = 0;
    if (p.empty()) {
        x = (position - kBar1Position) >> 9;
    } else {
        auto it = std::lower_bound(p.begin(), p.end(), position,
                                   [](const XMapPoint& q, int32_t v) { return q.clock < v; });
        if (it == p.end()) {
            x = p.back().x;
        } else if (it->clock == position || it == p.begin()) {
            x = it->x;
        } else {
            const XMapPoint& a = *(it - 1);
            const XMapPoint& b = *it;
            const int64_t span = int64_t(b.clock) - a.clock;
            x = int32_t(a.x + (span > 0 ? (int64_t(position) - a.clock) * (int64_t(b.x) - a.x) / span : 0));
        }
    }
    return at.left + scaled(at, x) - at.scroll;
}

int32_t NoteY(const StaffPlacement& at, int line) {
    return at.top - line * space() / 2;
}

void DrawStaffLines(const StaffPlacement& at, int32_t x, int32_t width) {
    const int32_t thickness = setting(kStaveThickness);
    for (int l = 0; l < at.lines; ++l)
        DrawThickHLine(x, at.top + l * space(), width, std::max<int32_t>(thickness, 1));
}

int DrawTie(int32_t x0, int32_t x1, int32_t y, int direction, int32_t thickness) {
    if (x1 <= x0) return 0;
    const int32_t width = x1 - x0;
    const int32_t half_height = std::clamp<int32_t>(width / 8, 3 * half_space() / 2, 2 * space());
    const int arcs = thickness <= 2 * kTieUnit ? 1 : (thickness - (2 * kTieUnit + 1)) / kTieUnit + 2;
    constexpr int kSteps = 24;
    for (int a = 0; a < arcs; ++a) {
        // From 100 to 260 degrees below the heads, from -80 to 80 above: the arc bows away.
        app::GdiPoint points[kSteps + 1];
        const double cx = x0 + width / 2.0, rx = width / 2.0, ry = half_height + a;
        for (int i = 0; i <= kSteps; ++i) {
            const double degrees = (direction > 0 ? 100.0 : -80.0) + 160.0 * i / kSteps;
            const double r = degrees * M_PI / 180.0;
            // Clockwise from twelve o'clock.
            points[i] = app::GdiPoint{int32_t(std::lround(cx + rx * std::sin(r))),
                                      int32_t(std::lround(y - ry * std::cos(r)))};
        }
        app::DrawPolyline(kSteps + 1, points);
    }
    ScoreDrawState& s = ScoreDrawing();
    ++s.ties;
    s.tie_arcs += arcs;
    if (s.keep_logs) s.tie_spans.push_back({x0, x1, y, s.drawing_half, s.output});
    return arcs;
}

void DrawDots(int32_t x, int32_t y, int count, int size_change, int32_t head) {
    const int32_t unit = (16 + size_change) * head;
    int32_t dx = setting(ss::kDotNoteDistance) * unit / 256;
    for (int i = 0; i < count; ++i) {
        DrawScoreGlyphSized(x + dx, y, kGlyphDot, size_change, 0);
        dx += (setting(ss::kDotDotDistance) + 4) * unit / 256;
        ++ScoreDrawing().dots;
    }
}

int DrawLedgerLines(int32_t x, int32_t width, const StaffPlacement& at, int lowest, int highest) {
    const int bottom_step = -2 * std::max(at.lines - 1, 0);
    const int32_t thickness = std::max<int32_t>(setting(kLedgerThickness), 1);
    const int32_t reach = width / 4;
    int drawn = 0;
    auto line = [&](int step) {
        if (drawn >= kMaxLedgerLines) return false;
        DrawThickHLine(x - reach, NoteY(at, step), width + 2 * reach, thickness);
        ++drawn;
        return true;
    };
    // Below: none when the first one lies outside the clip.
    if (lowest <= bottom_step - 2)
        for (int step = bottom_step - 2; step >= lowest && line(step); step -= 2) {
        }
    if (highest >= 2)
        for (int step = 2; step <= highest && line(step); step += 2) {
        }
    ScoreDrawing().ledgers += drawn;
    return drawn;
}

void DrawStem(int32_t x, int32_t y, int32_t length, int direction) {
    const int32_t thickness = std::max<int32_t>(setting(kStemThickness), 1);
    if (direction < 0)
        DrawThickVLine(x, y - length, length + 1, thickness);
    else
        DrawThickVLine(x, y, length + 1, thickness);
    ++ScoreDrawing().stems;
}

std::vector<int32_t> BeamLine(const BeamInput& in) {
    const size_t n = in.natural_ends.size();
    std::vector<int32_t> out(n, 0);
    if (n == 0) return out;
    const int32_t first = in.natural_ends.front(), last = in.natural_ends.back();
    const int32_t chords = int32_t(n);
    int32_t slant = (last - first) * in.slant_factor / 8;
    const int32_t max_slant = in.max_slant * chords * in.half_space / 2;
    slant = std::clamp(slant, -max_slant, max_slant);
    if (2 * std::abs(slant) < in.min_slant * chords * in.half_space) slant = 0;
    // Centred between the two end stems.
    const int32_t centre = (first + last) / 2;
    const int32_t x0 = in.xs.front(), x1 = in.xs.back();
    auto at = [&](size_t i) {
        if (x1 == x0) return centre;
        return centre - slant / 2 + int32_t(int64_t(slant) * (in.xs[i] - x0) / (x1 - x0));
    };
    // Up: the beam must lie at or above every natural end (smaller y); down: at or below.
    int32_t shift = 0;
    for (size_t i = 0; i < n; ++i) {
        const int32_t y = at(i);
        if (in.up)
            shift = std::min(shift, in.natural_ends[i] - y);
        else
            shift = std::max(shift, in.natural_ends[i] - y);
    }
    for (size_t i = 0; i < n; ++i)
        out[i] = at(i) + shift;
    if (in.to_middle) {
        int32_t extra = 0;
        for (size_t i = 0; i < n; ++i)
            extra = in.up ? std::min(extra, in.middle_y - out[i]) : std::max(extra, in.middle_y - out[i]);
        for (int32_t& y : out)
            y += extra;
    }
    return out;
}

namespace {

struct ChordGeometry {
    int32_t x = 0;      // left of the first head column
    int32_t head = 0;   // head width
    int32_t stem_x = 0; // stem x
    int32_t top_y = 0;  // highest head
    int32_t low_y = 0;  // lowest head
    int direction = 0;  // -1 stem up, +1 stem down, 0 none
    int32_t stem_end = 0;
    int code = 0;
    uint8_t beams = 0;
};

ChordGeometry chord_geometry(const ScoreDisplayList& l, size_t r, int32_t x, const StaffPlacement& at) {
    ChordGeometry g;
    g.code = l.bytes[r + dobj::kValue];
    g.head = head_width(g.code);
    g.x = x + scaled(at, field16(l, r + dobj::kOffset));
    const int count = l.bytes[r + dobj::kNoteCount];
    const int low = int8_t(l.bytes[r + dobj::kNotes + dobj::kNoteStep]);
    const int high = int8_t(
        l.bytes[r + dobj::kNotes + size_t(std::max(count - 1, 0)) * dobj::kNoteSize + dobj::kNoteStep]);
    g.top_y = NoteY(at, high);
    g.low_y = NoteY(at, low);
    const uint8_t stem = l.bytes[r + dobj::kStem];
    g.direction = stem == dobj::kStemNone || g.code >= kCodeWhole ? 0 : stem == dobj::kStemUp ? -1 : 1;
    g.beams = l.bytes[r + dobj::kBeams];
    const bool both_sides = l.bytes[r + dobj::kChordFlags] & 1;
    // Stem up stands at the heads' right edge; with heads on both sides it is between the columns.
    g.stem_x = g.direction < 0 ? g.x + g.head - 1 : g.x;
    if (both_sides && g.direction > 0) g.stem_x = g.x + g.head - 1;
    int32_t length = setting(ss::kStemLength) * space() / 2 + (g.low_y - g.top_y);
    if (g.direction < 0) {
        int32_t end = g.low_y - length;
        end = std::min(end, middle_y(at));
        end -= int8_t(l.bytes[r + dobj::kStemChange]) * space() / 4;
        g.stem_end = end;
    } else {
        int32_t end = g.top_y + length;
        end = std::max(end, middle_y(at));
        end += int8_t(l.bytes[r + dobj::kStemChange]) * space() / 4;
        g.stem_end = end;
    }
    return g;
}

int32_t beam_thickness() {
    return std::max<int32_t>(3 * space() / 4, 2);
}

void fill_beam(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t thickness) {
    if (x1 < x0) std::swap(x0, x1), std::swap(y0, y1);
    if (y0 == y1) {
        app::FillBox(x0, y0, x1 - x0 + 1, thickness);
    } else {
        // Stacked one-pixel lines along the slope.
        for (int32_t t = 0; t < thickness; ++t)
            app::DrawLine(x0, y0 + t, x1, y1 + t);
    }
    ++ScoreDrawing().beams;
}

// Draws the beams of the group that starts at record r, when its chord opens one.
void draw_beam_group(const ScoreDisplayList& l, size_t r, const ScoreXMap& map, const StaffPlacement& at) {
    std::vector<size_t> chords;
    for (size_t c = r; c < l.end && RecordSize(l, c); c = NextRecord(l, c)) {
        const uint8_t t = RecordType(l, c);
        if (t == dobj::kEnd) break;
        if (t != dobj::kChord) continue;
        chords.push_back(c);
        if ((l.bytes[c + dobj::kBeams] & 0x0F) == 0 || chords.size() > size_t(64)) break;
    }
    if (chords.size() < 2) return;
    std::vector<ChordGeometry> g;
    BeamInput in;
    for (size_t c : chords) {
        const int32_t x = MapPositionToPixel(map, at, RecordPosition(l, c));
        g.push_back(chord_geometry(l, c, x, at));
    }
    in.up = g.front().direction <= 0;
    for (ChordGeometry& c : g) {
        // One direction for the group, from its first chord.
        if ((c.direction <= 0) != in.up) {
            c.direction = in.up ? -1 : 1;
            c.stem_x = in.up ? c.x + c.head - 1 : c.x;
            c.stem_end = in.up ? c.low_y - setting(ss::kStemLength) * space() / 2
                               : c.top_y + setting(ss::kStemLength) * space() / 2;
        }
        in.xs.push_back(c.stem_x);
        in.natural_ends.push_back(c.stem_end);
    }
    in.half_space = half_space();
    in.min_slant = setting(ss::kMinSlant);
    in.max_slant = setting(ss::kMaxSlant);
    in.slant_factor = setting(ss::kSlantFactor);
    in.to_middle = l.bytes[chords.front() + dobj::kBeamFlags] & 1;
    in.middle_y = middle_y(at);
    const std::vector<int32_t> ends = BeamLine(in);
    const int32_t thick = beam_thickness();
    const int32_t step = thick + std::max<int32_t>(1, std::min(2 * thick / 3, thick - 2));
    const int dir = in.up ? 1 : -1; // further levels go towards the heads
    auto y_at = [&](size_t i, int32_t x) {
        const size_t last = g.size() - 1;
        if (g[last].stem_x == g[0].stem_x) return ends[i];
        return ends[0] +
               int32_t(int64_t(ends[last] - ends[0]) * (x - g[0].stem_x) / (g[last].stem_x - g[0].stem_x));
    };
    auto top_of = [&](int32_t y) { return in.up ? y : y - thick + 1; };
    for (size_t i = 0; i < g.size(); ++i) {
        ScoreDrawing().beam_ends.emplace_back(chords[i], ends[i]);
        if (i + 1 == g.size()) break;
        const int right = l.bytes[chords[i] + dobj::kBeams] & 0x0F;
        const int left_next = l.bytes[chords[i + 1] + dobj::kBeams] >> 4;
        const int shared = std::min(right, left_next);
        for (int level = 0; level < std::max(right, left_next); ++level) {
            int32_t xa = g[i].stem_x, xb = g[i + 1].stem_x;
            if (level >= shared) {
                // A level of one chord alone: a stub of one head width towards its neighbour.
                if (level < right)
                    xb = xa + g[i].head;
                else
                    xa = xb - g[i + 1].head;
            }
            const int32_t off = dir * level * step;
            fill_beam(xa, top_of(y_at(i, xa)) + off, xb, top_of(y_at(i, xb)) + off, thick);
        }
    }
}

int32_t beam_end_of(size_t record) {
    for (const auto& [r, y] : ScoreDrawing().beam_ends)
        if (r == record) return y;
    return INT32_MIN;
}

// A drawn object the user put in: its box goes to the click boxes, and to the band's selection
// when the band holds it.
void register_object(const ScoreDisplayList& l, size_t r, const StaffPlacement& at, int32_t event,
                     int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (event >= 0) ScoreObjectBox(l, r, at, event, left, top, right, bottom);
}

void draw_staff_sign(const ScoreDisplayList& l, size_t r, const ScoreXMap& map, const StaffPlacement& at) {
    const int32_t pos = RecordPosition(l, r);
    const XMapPoint* p = point_at(map, pos);
    // The signs stand in the space in front of the position's point.
    const int32_t left =
        p ? at.left + scaled(at, p->x - p->width) - at.scroll : MapPositionToPixel(map, at, pos);
    const uint8_t type = RecordType(l, r);
    const int32_t unit = ScoreMetrics().unit;
    if (type == dobj::kClef) {
        // A clef change stands behind the signs in front of it in its step, maybe smaller.
        const int32_t event = r + dobj::kClefSize <= l.end ? field32(l, r + dobj::kClefEvent) : -1;
        const int32_t x = left +
                          scaled(at, std::max<int32_t>(field16(l, r + dobj::kClefFront), 0) + unit / 2) +
                          ScoreDrawing().drag_dx * (event >= 0 && drag_moves(at, event));
        // The clef a staff starts with (a change at its very start too) is drawn at full size.
        const bool start = event < 0 || RecordPosition(l, r) == RecordPosition(l, 0);
        const int32_t w = DrawClefSymbol(x, at.top, field16(l, r + dobj::kClefNumber), start, 0);
        register_object(l, r, at, event, x, at.top - space(), x + std::max(w, space()),
                        bottom_y(at) + space());
        ScoreDrawState& s = ScoreDrawing();
        if (event < 0 && (s.mode == ScoreDrawMode::Register || s.mode == ScoreDrawMode::Draw)) {
            // The style's clef takes double clicks only: it has no event to select or drag.
            ScoreHit h;
            h.left = x, h.top = at.top - space(), h.right = x + std::max(w, space()),
            h.bottom = bottom_y(at) + space();
            h.type = dobj::kClef;
            h.list = &l;
            h.record = r;
            h.sequence = at.sequence;
            h.position = RecordPosition(l, r);
            s.own_clefs.push_back(h);
        }
    } else if (type == dobj::kKey) {
        DrawKeySignatureSymbol(left + scaled(at, field16(l, r + 8)), at.top, at.clef, l.bytes[r + 14],
                               l.bytes[r + 15], 0);
    } else if (type == dobj::kTime) {
        // The signature list moves inside the song when an object before it grows (a first print
        // makes the print settings) while the staves' lists are kept: the event in effect is
        // looked up again, not read through the address the layout saw.
        SignatureInfo sig;
        ComputeBarPositionAt(pos - at.offset, at.sequence, &sig);
        const song::Addr event = field32(l, r + 12) ? sig.time_event : 0;
        TimeSignatureLook look;
        if (event) {
            look = TimeSignatureLookOf(event);
        } else {
            look.numerator = sig.numerator;
            look.denominator_code = sig.denominator_code;
        }
        // A gap apart from the signs in front of it, as at a line's start: the key's room ends
        // with its last accidental.
        DrawTimeSignatureSymbol(left + scaled(at, field16(l, r + 8)) + ScoreMetrics().symbol_gap, at.top,
                                look, event);
    }
    ++ScoreDrawing().signs;
}

void draw_bar(const ScoreDisplayList& l, size_t r, const ScoreXMap& map, const StaffPlacement& at) {
    const int32_t pos = RecordPosition(l, r);
    const XMapPoint* p = point_at(map, pos);
    const int32_t x =
        p ? at.left + scaled(at, p->x - p->width) - at.scroll : MapPositionToPixel(map, at, pos);
    DrawBarLineSymbol(x, at.top, bottom_y(at), barline::kSingle, barline::kInside, 0);
    ++ScoreDrawing().bars;
}

} // namespace

int32_t DrawNoteSymbols(const ScoreDisplayList& l, size_t r, const ChordSpan& c, const StaffPlacement& at) {
    // A user rest keeps its symbol entries behind its own fields, a chord behind its notes.
    const bool rest = RecordType(l, r) == dobj::kRest;
    if (rest && (RecordSize(l, r) < dobj::kUserRestSize || r + dobj::kUserRestSize > l.end)) return c.top_y;
    const int symbols = l.bytes[r + (rest ? dobj::kRestSymbols : dobj::kSymbols)];
    const size_t first_entry =
        rest ? r + dobj::kRestSymbolEntries
             : r + dobj::kNotes + size_t(l.bytes[r + dobj::kNoteCount]) * dobj::kNoteSize;
    const int size_change = int8_t(l.bytes[r + (rest ? dobj::kRestSizeChange : dobj::kSizeChange)]);
    if (!symbols || first_entry + size_t(symbols) * dobj::kSymbolEntrySize >
                        std::min<size_t>(l.end, r + RecordSize(l, r)))
        return c.top_y;
    song::SongArena* sg = song::CurrentSong();
    const song::Addr events = sg ? song::FirstEventOfSequence(at.sequence) : 0;
    if (!events) return c.top_y;
    const int32_t sp = space(), gap = std::max<int32_t>(sp / 2, 1);
    const int32_t staff_top = at.top, staff_bottom = bottom_y(at);
    int32_t above = std::min(c.top_y, staff_top) - gap, below = std::max(c.low_y, staff_bottom) + gap;
    int32_t inside_above = c.top_y, inside_below = c.low_y;
    bool any_above = false;
    for (int k = 0; k < symbols; ++k) {
        const size_t entry = first_entry + size_t(k) * dobj::kSymbolEntrySize;
        const song::Addr unit =
            events + song::Addr(field32(l, entry)) + song::Addr(uint16_t(field16(l, entry + 4)));
        // The entry names a unit of the song's event: it must still be an attached symbol.
        if (!sg->contains(unit) || !sg->contains(unit + 5)) continue;
        const uint8_t* u = sg->ptr(unit);
        if (!song::IsContinuationWord(platform::le32(u)) || (u[3] & 0xBF) != 0x85) continue;
        const NoteSymbolInfo* info = NoteSymbol(platform::le16(u));
        if (!info) continue;
        const uint8_t cls = info->classes[size_t(std::clamp(at.symbol_option, 0, 2))];
        int32_t x = c.x + c.head / 2, y = 0;
        bool up = true;
        if (cls == kClassStemEnd) {
            x = c.stem_x;
            y = c.stem_end;
            up = c.direction <= 0;
        } else if (cls == kClassBesideHead) {
            x = c.x + c.head + gap;
            y = (c.top_y + c.low_y) / 2;
        } else {
            const int side = cls & 7;
            up = side == 2 || (side == 0 && c.direction > 0) || (side == 0 && c.direction == 0) ||
                 (side == 1 && c.direction < 0);
            const int32_t h = std::max<int32_t>(info->height, 1) * sp;
            if (cls & kClassOutside) {
                if (up) {
                    y = above;
                    above -= h;
                } else {
                    y = below + h;
                    below += h;
                }
            } else {
                // Inside the staff: the middle of the nearest space beyond the heads.
                const int32_t from = up ? inside_above - sp : inside_below + sp;
                const int32_t k2 = int32_t(std::lround(double(from - staff_top - sp / 2) / sp));
                y = staff_top + k2 * sp + sp / 2;
                if (up)
                    inside_above = y;
                else
                    inside_below = y;
            }
        }
        uint16_t code = info->glyph;
        if (!up && (info->flags & kSymbolBelowGlyph)) ++code;
        const GlyphBox box = GlyphBounds(code);
        DrawScoreGlyphSized(x - box.left - box.width / 2, y, code, size_change, 0);
        any_above = any_above || up;
        ++ScoreDrawing().symbols;
    }
    return any_above ? std::min(above, inside_above) : std::max(below, inside_below);
}

int HeadColourEntry(const ScoreDisplayList& l, size_t note, int32_t sequence) {
    const int view = ScoreDrawing().colour_view;
    int choice = view;
    if (view == 0) choice = l.bytes[note + dobj::kNoteColour];
    if (choice != 1 && choice != 2 && !(view == 0 && choice >= 3 && choice <= 18)) return -1;
    if (choice >= 3) return choice - 3;
    song::SongArena* s = song::CurrentSong();
    const song::Addr first = s ? song::FirstEventOfSequence(sequence) : 0;
    if (!first) return -1;
    const song::Addr e = first + song::Addr(field32(l, note + dobj::kNoteEvent));
    if (!s->contains(e + song::ev::kUnit - 1)) return -1;
    if (choice == 1) return 16 + (song::UnitData1(e) + 120) % 12;
    return 28 + std::min(song::UnitData2(e) >> 4, 7);
}

bool NoteSelected(const ScoreDisplayList& l, size_t note, int32_t sequence) {
    song::SongArena* s = song::CurrentSong();
    const song::Addr first = s ? song::FirstEventOfSequence(sequence) : 0;
    if (!first || note + dobj::kNoteSize > l.end) return false;
    const song::Addr e = first + song::Addr(field32(l, note + dobj::kNoteEvent));
    return s->contains(e + song::ev::kUnit - 1) && song::UnitSelected(e);
}

namespace {

// The blue the editors show selected notes in.
constexpr app::ColorRecord kSelectedNoteColour{0x2020, 0x4040, 0xC0C0};

void set_head_colour(int entry) {
    if (entry < 0) return SymbolColorOff();
    const ScoreSettings& st = WorkingScoreSettings();
    const size_t at = ss::kUserPalette + size_t(entry) * ss::kColorSize;
    const app::ColorRecord c{SettingsU16(st, at), SettingsU16(st, at + 2), SettingsU16(st, at + 4)};
    SetSymbolColor(&c);
    ++ScoreDrawing().coloured_heads;
}

} // namespace

namespace {

int32_t tie_inset() {
    return int8_t(setting(ss::kHorTiePosition)) * space() / 16;
}

// The arc of note i of a count-note chord tied from the chord before, between x0 and x1: up or
// down as the note's tie byte says, else away from the chord's middle (a lone note's away from
// its stem).
void draw_tie_of_note(uint8_t tie, int i, int count, int stem_direction, int32_t x0, int32_t x1, int32_t y) {
    const int direction = (tie >> 5) & 3;
    int dir = direction == 1 ? -1 : direction == 2 ? 1 : 0;
    if (!dir) {
        const bool upper = 2 * i + 1 > count || (2 * i + 1 == count && stem_direction > 0);
        dir = upper ? -1 : 1;
        if (count == 1) dir = stem_direction < 0 ? 1 : -1;
    }
    const int32_t off = int8_t(setting(ss::kVertTiePosition)) * space() / 16;
    DrawTie(x0, x1, y + dir * off, dir, setting(kTieThickness) * kTieUnit);
}

} // namespace

void DrawTiesToLineEnd(const ScoreDisplayList& l, size_t r, int32_t x, const StaffPlacement& at) {
    ScoreDrawState& s = ScoreDrawing();
    if (s.previous_x < 0 || r + dobj::kChordSize > l.end || RecordType(l, r) != dobj::kChord) return;
    const int count = l.bytes[r + dobj::kNoteCount];
    if (count == 0 || r + dobj::kChordSize + size_t(count) * dobj::kNoteSize > l.end) return;
    const ChordGeometry g = chord_geometry(l, r, x, at);
    const int32_t from = s.previous_x + tie_inset();
    if (x <= at.clip_left || from >= at.clip_right) return;
    for (int i = 0; i < count; ++i) {
        const size_t e = r + dobj::kNotes + size_t(i) * dobj::kNoteSize;
        const uint8_t tie = l.bytes[e + dobj::kNoteTie];
        if (!(tie & dobj::kTiedFrom)) continue;
        s.drawing_half = 1;
        draw_tie_of_note(tie, i, count, g.direction, from, x,
                         NoteY(at, int8_t(l.bytes[e + dobj::kNoteStep])));
        s.drawing_half = 0;
    }
}

void DrawChord(const ScoreDisplayList& l, size_t r, int32_t x, const StaffPlacement& at) {
    if (r + dobj::kChordSize > l.end) return;
    const int count = l.bytes[r + dobj::kNoteCount];
    if (r + dobj::kChordSize + size_t(count) * dobj::kNoteSize > l.end || count == 0) return;
    ScoreDrawState& s = ScoreDrawing();
    ChordGeometry g = chord_geometry(l, r, x, at);
    const int32_t beamed = beam_end_of(r);
    const bool in_beam = g.beams != 0;
    if (in_beam && beamed != INT32_MIN) g.stem_end = beamed;
    const int dots = g.code & 7;
    int lowest = 1000, highest = -1000;
    std::vector<int> steps;
    for (int i = 0; i < count; ++i) {
        const size_t e = r + dobj::kNotes + size_t(i) * dobj::kNoteSize;
        const int step = int8_t(l.bytes[e + dobj::kNoteStep]);
        steps.push_back(step);
        lowest = std::min(lowest, step), highest = std::max(highest, step);
        const bool other_side = l.bytes[e + dobj::kNoteSide] & 1;
        // The other side is right of the stem for a stem-up chord, left of it for stem down.
        const int32_t hx = other_side ? (g.direction > 0 ? g.x - g.head + 1 : g.x + g.head - 1) : g.x;
        const int32_t y = NoteY(at, step);
        const uint8_t tie = l.bytes[e + dobj::kNoteTie];
        // On the screen a selected note shows in the selection colour over its own.
        const bool selected =
            s.output == 0 && s.mode == ScoreDrawMode::Draw && NoteSelected(l, e, at.sequence);
        const int colour = selected ? -1 : HeadColourEntry(l, e, at.sequence);
        if (selected) SetSymbolColor(&kSelectedNoteColour);
        if (colour >= 0) set_head_colour(colour);
        DrawScoreGlyphSized(hx, y, uint16_t(glyph::kHeadWhole + (tie & 0x1F)),
                            int8_t(l.bytes[e + dobj::kNoteSizeChange]), 0);
        if (colour >= 0 || selected) SymbolColorOff();
        ++s.heads;
        {
            // The head as a click finds it.
            ScoreHit h;
            h.left = hx, h.right = hx + g.head, h.top = y - half_space(), h.bottom = y + half_space();
            h.type = dobj::kChord;
            h.list = &l;
            h.record = r;
            h.sequence = at.sequence;
            h.event = field32(l, e + dobj::kNoteEvent);
            h.note = i;
            h.position = RecordPosition(l, r);
            s.hits.push_back(h);
        }
        const uint8_t acc = l.bytes[e + dobj::kNoteAccidental];
        if (!(acc & dobj::kNoAccidental)) {
            const int32_t ax = g.x - int8_t(l.bytes[e + dobj::kNoteAccOffset]) * space() / 8;
            DrawScoreGlyph(ax, y, uint16_t(kGlyphAccidentals + std::min(acc & 7, 4)));
            ++s.accidentals;
        }
        if (dots) {
            // A head on a line puts its dot into the space above.
            const int32_t dy = (step % 2 == 0) ? y - half_space() : y;
            // Right of the head (of the heads a stem-up chord's seconds put right of the stem).
            const int32_t dx =
                g.x + g.head + ((l.bytes[r + dobj::kChordFlags] & 1) && g.direction < 0 ? g.head - 1 : 0);
            DrawDots(dx, dy, dots, int8_t(l.bytes[e + dobj::kNoteSizeChange]), g.head);
        }
        // Tied from the previous chord: an arc from its heads to this head (from the line's start
        // when that chord stood on the line before).
        if ((tie & dobj::kTiedFrom) && s.previous_x >= 0) {
            // From the line's start the half stays at least a space long, even where the head
            // stands close behind the signs.
            const int32_t from =
                s.previous_x == kTieFromLineStart
                    ? std::min(std::max(s.line_start_x, hx - 3 * space()), hx - tie_inset() - space())
                    : s.previous_x + tie_inset();
            if (hx - tie_inset() > at.clip_left && from < at.clip_right) {
                s.drawing_half = s.previous_x == kTieFromLineStart ? 2 : 0;
                draw_tie_of_note(tie, i, count, g.direction, from, hx - tie_inset(), y);
                s.drawing_half = 0;
            }
        }
    }
    DrawLedgerLines(g.x, g.head, at, lowest, highest);
    if (g.direction != 0) {
        const int32_t from = g.direction < 0 ? g.low_y : g.top_y;
        const int32_t length = std::abs(g.stem_end - from);
        DrawStem(g.stem_x, from, length, g.direction);
        if (!in_beam && g.code < kCodeQuarter) {
            const int n = (kCodeQuarter - (g.code & ~7)) / 8;
            const uint16_t* flags = g.direction < 0 ? kGlyphFlagUp : kGlyphFlagDown;
            const uint16_t flag = flags[n == 1 ? 0 : 1];
            for (int f = 0; f < n; ++f) {
                const int32_t fy = g.stem_end - g.direction * f * space();
                DrawScoreGlyph(g.stem_x, fy, flag);
                ++s.flags;
            }
        }
    }
    if (l.bytes[r + dobj::kSymbols]) {
        ChordSpan span;
        span.x = g.x, span.head = g.head, span.top_y = g.top_y, span.low_y = g.low_y;
        span.stem_x = g.stem_x, span.stem_end = g.stem_end, span.direction = g.direction;
        DrawNoteSymbols(l, r, span, at);
    }
    s.previous_x = g.x + g.head;
    s.previous_steps = std::move(steps);
}

void DrawRest(const ScoreDisplayList& l, size_t r, int32_t x, const StaffPlacement& at_staff) {
    if (r + dobj::kRestSize > l.end) return;
    const int code = l.bytes[r + dobj::kRestValue];
    const int32_t head = head_width(kCodeQuarter);
    const int32_t sp = space();
    // A user rest stands where its event's velocity byte puts it (64 the staff's middle, a staff
    // space a step, up positive), moved by its horizontal shift.
    StaffPlacement at = at_staff;
    const bool user = RecordSize(l, r) >= dobj::kUserRestSize && r + dobj::kUserRestSize <= l.end;
    const int32_t event = user ? field32(l, r + dobj::kRestEvent) : -1;
    if (!user) at.top += at.rest_offset * sp / 2;
    if (user) {
        if (const song::Addr e = record_event_of(at, event))
            at.top -= ((song::CurrentSong()->ptr(e)[4] & 0x7F) - 64) * sp;
        x += scaled(at, field16(l, r + dobj::kRestShift));
        if (drag_moves(at, event)) x += ScoreDrawing().drag_dx, at.top += ScoreDrawing().drag_dy;
    }
    const int32_t block = std::max<int32_t>(sp / 2, 1);
    int32_t top = 0, bottom = 0, width = head;
    if (code >= kCodeWhole) {
        // A block hanging from the second line; a half rest stands on the middle line.
        app::FillBox(x, at.top + sp, head, block);
        top = at.top + sp, bottom = top + block;
    } else if (code >= kCodeHalf) {
        app::FillBox(x, at.top + 2 * sp - block, head, block);
        top = at.top + 2 * sp - block, bottom = at.top + 2 * sp;
    } else {
        const uint16_t glyph = uint16_t(kGlyphRestBase - (code >> 3));
        DrawScoreGlyph(x, middle_y(at), glyph);
        const GlyphBox box = GlyphBounds(glyph);
        top = middle_y(at) + box.top, bottom = top + std::max<int32_t>(box.height, 1);
        width = std::max<int32_t>(box.left + box.width, head);
    }
    if (code & 7) DrawDots(x + head / 2, middle_y(at) - sp / 2, code & 7, 0, head);
    ++ScoreDrawing().rests;
    if (ScoreDrawing().keep_logs) {
        ScoreHit box;
        box.left = x, box.right = x + width, box.top = top, box.bottom = bottom;
        box.type = dobj::kRest, box.list = &l, box.record = r, box.sequence = at.sequence;
        ScoreDrawing().rest_boxes.push_back(box);
    }
    if (!user) return;
    // Its symbols stand over (or under) the rest itself, as over a stemless note.
    if (l.bytes[r + dobj::kRestSymbols]) {
        ChordSpan span;
        span.x = x, span.head = width, span.top_y = top, span.low_y = bottom;
        span.stem_x = x, span.stem_end = top, span.direction = 0;
        // Stacked outside the staff itself (moved along while the rest is dragged).
        StaffPlacement staff = at_staff;
        if (drag_moves(at_staff, event)) staff.top += ScoreDrawing().drag_dy;
        DrawNoteSymbols(l, r, span, staff);
    }
    register_object(l, r, at, event, x, at.top, x + head + (code & 7 ? sp : 0), bottom_y(at));
}

namespace {
// Whether a chord record holds a note whose event is selected.
bool chord_has_selected_note(const ScoreDisplayList& l, size_t r, int32_t sequence) {
    song::SongArena* sg = song::CurrentSong();
    const song::Addr first = song::FirstEventOfSequence(sequence);
    if (!sg || !first || r + dobj::kChordSize > l.end) return false;
    const int count = l.bytes[r + dobj::kNoteCount];
    if (r + dobj::kChordSize + size_t(count) * dobj::kNoteSize > l.end) return false;
    for (int k = 0; k < count; ++k) {
        const uint8_t* note = l.bytes.data() + r + dobj::kNotes + size_t(k) * dobj::kNoteSize;
        const song::Addr e = first + song::Addr(platform::le32(note + dobj::kNoteEvent));
        if (sg->contains(e + 5) && song::UnitSelected(e)) return true;
    }
    return false;
}
} // namespace

void DrawDisplayRecord(const ScoreDisplayList& l, size_t r, const ScoreXMap& map, const StaffPlacement& at) {
    const uint8_t type = RecordType(l, r);
    const ScoreDrawMode m = ScoreDrawing().mode;
    if (m == ScoreDrawMode::DragOffsets || m == ScoreDrawMode::DragSelected) {
        // The drag feedback draws only what is selected, moved by the drag's offsets: chords with
        // a selected note here, the symbols by their own passes; the rest of the staff stays.
        if (type == dobj::kChord) {
            if (!chord_has_selected_note(l, r, at.sequence)) return;
            StaffPlacement moved = at;
            moved.top += ScoreDrawing().drag_dy;
            DrawChord(l, r, MapPositionToPixel(map, at, RecordPosition(l, r)) + ScoreDrawing().drag_dx,
                      moved);
            return;
        }
        // Rests and clef changes the user put in move when selected.
        if (type == dobj::kRest || type == dobj::kClef) {
            const bool user =
                type == dobj::kRest
                    ? RecordSize(l, r) >= dobj::kUserRestSize && r + dobj::kUserRestSize <= l.end &&
                          drag_moves(at, field32(l, r + dobj::kRestEvent))
                    : r + dobj::kClefSize <= l.end && drag_moves(at, field32(l, r + dobj::kClefEvent));
            if (!user) return;
        } else if (type != dobj::kSymbol && type != dobj::kExtentSymbol && type != dobj::kOctaveBegin &&
                   type != dobj::kSingleNote) {
            return;
        }
    }
    switch (type) {
    case dobj::kChord: {
        const int32_t x = MapPositionToPixel(map, at, RecordPosition(l, r));
        // A beam group's chords take their stem ends from the group's line.
        const uint8_t beams = l.bytes[r + dobj::kBeams];
        if ((beams >> 4) == 0 && (beams & 0x0F)) draw_beam_group(l, r, map, at);
        if (TupletPending()) {
            const ChordGeometry g = chord_geometry(l, r, x, at);
            AddTupletChord(RecordPosition(l, r), x, std::min(g.top_y, g.direction < 0 ? g.stem_end : g.top_y),
                           std::max(g.low_y, g.direction > 0 ? g.stem_end : g.low_y));
        }
        DrawChord(l, r, x, at);
        break;
    }
    case dobj::kSingleNote:
        DrawSingleNote(l, r, map, at);
        break;
    case dobj::kRest:
        DrawRest(l, r, MapPositionToPixel(map, at, RecordPosition(l, r)), at);
        break;
    case dobj::kBar:
        draw_bar(l, r, map, at);
        break;
    case dobj::kClef:
    case dobj::kKey:
    case dobj::kTime:
        draw_staff_sign(l, r, map, at);
        break;
    case dobj::kTuplet:
        if (ScoreDrawPasses().tuplet) {
            ScoreDrawPasses().tuplet(l, r, map, at);
        } else if (r + dobj::kTupletSize <= l.end) {
            // The tuplet's number above the middle of its span.
            const int32_t x0 = MapPositionToPixel(map, at, RecordPosition(l, r));
            const int32_t x1 = MapPositionToPixel(map, at, field32(l, r + dobj::kTupletEnd));
            const int count = l.bytes[r + dobj::kTupletNumerator];
            if (count > 0 && count < 10)
                DrawScoreGlyph((x0 + x1) / 2, at.top - 2 * space(), uint16_t(glyph::kDigit0 + count));
        }
        ++ScoreDrawing().tuplets;
        break;
    case dobj::kSymbol:
    case dobj::kExtentSymbol:
    case dobj::kOctaveBegin:
    case dobj::kOctaveEnd:
        if (ScoreDrawPasses().symbol) ScoreDrawPasses().symbol(l, r, map, at);
        break;
    case dobj::kMultiRest:
    case dobj::kBarRepeat:
        if (ScoreDrawPasses().multi_rest) ScoreDrawPasses().multi_rest(l, r, map, at);
        break;
    case dobj::kText:
    case dobj::kMarker:
        if (ScoreDrawPasses().text) ScoreDrawPasses().text(l, r, map, at);
        break;
    default:
        break;
    }
}

namespace {
// The list offset to start a walk from: the staff-state record before the clip's left edge, where
// nothing sounds across and no beam is open; 0 without one.
size_t walk_start(const ScoreDisplayList& l, const ScoreXMap& map, const StaffPlacement& at, int32_t margin) {
    if (map.points.size() < 2 || at.factor <= 0) return 0;
    const int64_t left = ((int64_t(at.clip_left) - margin - at.left + at.scroll) << at.shift) / at.factor;
    auto it = std::upper_bound(map.points.begin(), map.points.end(), left,
                               [](int64_t v, const XMapPoint& p) { return v < p.x; });
    if (it == map.points.begin()) return 0;
    const int32_t found = FindStaffStateBefore(l, (it - 1)->clock);
    return found > 0 ? size_t(found) : 0;
}
} // namespace

void DrawDisplayList(const ScoreDisplayList& l, const ScoreXMap& map, const StaffPlacement& staff) {
    ResetBeamState();
    const int32_t margin = 4 * space();
    // The clef in force as the walk goes: from the resume point it starts at, then its changes
    // (key signatures are drawn in it).
    StaffPlacement at = staff;
    const size_t start = walk_start(l, map, at, 8 * margin);
    if (start + dobj::kStateSize <= l.end && RecordType(l, start) == dobj::kState) {
        at.clef = l.bytes[start + dobj::kStateClef];
        // An octave line open at the resume point started before the walk: it is drawn from the
        // clip's edge on, its text there again. Only then are the records in front looked at.
        if (start > 0 && l.bytes[start + dobj::kStateOctave] != 0) {
            const int32_t from = RecordPosition(l, start);
            for (size_t r = 0; r < start && RecordSize(l, r); r = NextRecord(l, r))
                if (RecordType(l, r) == dobj::kOctaveBegin && r + dobj::kSymbolSize <= l.end &&
                    field32(l, r + dobj::kSymbolEnd) > from)
                    DrawDisplayRecord(l, r, map, at);
        }
    }
    for (size_t r = start; r < l.end && RecordSize(l, r); r = NextRecord(l, r)) {
        const uint8_t type = RecordType(l, r);
        if (type == dobj::kEnd) break;
        if (type == dobj::kClef && r + dobj::kClefSize <= l.end) at.clef = field16(l, r + dobj::kClefNumber);
        const int32_t x = MapPositionToPixel(map, at, RecordPosition(l, r));
        if (x > at.clip_right + margin) break;
        // Left of the clip only the tie state is kept: the next chord may tie into view.
        if (x < at.clip_left - 8 * margin && type == dobj::kChord) {
            ScoreDrawing().previous_x = x;
            continue;
        }
        DrawDisplayRecord(l, r, map, at);
    }
    // The end of the staff line draws the group still pending.
    DrawTupletPending();
}

} // namespace mizar::score
