// Symbols, slurs, lines, octave lines, tuplet brackets, multiple bar rests and bar repeats.
#include "score/draw/score_symbols.h"

#include <algorithm>
#include <cstdio>

#include "app/platform/gdi.h"
#include "platform/core/byteorder.h"
#include "score/layout/attributes.h"
#include "score/layout/note_symbols.h"
#include "score/layout/score_fonts.h"
#include "score/layout/spelling.h"
#include "score/settings/score_settings.h"
#include "score/window/score_lines.h"
#include "song/events.h"
#include "song/model_state.h"

namespace mizar::score {

namespace {

// Events are stored as runs of 6-byte units, so unit k of an event starts k * 6 bytes after its
// address.
constexpr size_t kUnitBytes = 6;
// An index into the working score settings. Despite the name, the value also sets the stroke of
// brackets and plain lines in DrawLineSymbol.
constexpr size_t kCrescendiThickness = 1709;

int32_t sym_space() {
    return std::max<int32_t>(ScoreMetrics().staff_space, 2);
}
int32_t sym_head() {
    const int32_t w = ScoreMetrics().head_advance[2];
    // When the font metrics give no width, a head counts as one and a quarter spaces: 10 pixels
    // for a space of 8.
    return w > 0 ? w : sym_space() * 5 / 4;
}
int32_t sym_bottom(const StaffPlacement& at) {
    return at.top + std::max(at.lines - 1, 0) * sym_space();
}
int32_t sym_field32(const ScoreDisplayList& l, size_t at) {
    // A field that would run past the end of the list reads as 0 instead of touching memory
    // outside it.
    return at + 4 <= l.bytes.size() ? int32_t(platform::le32(l.bytes.data() + at)) : 0;
}
int16_t sym_field16(const ScoreDisplayList& l, size_t at) {
    return at + 2 <= l.bytes.size() ? int16_t(platform::le16(l.bytes.data() + at)) : 0;
}
// Sixteenths of a staff space in pixels.
int32_t sixteenths(int32_t v) {
    // The product is taken in 64 bits so that large offsets cannot overflow. With a space of 8, 24
    // sixteenths become 12 pixels; the division rounds toward zero.
    return int32_t(int64_t(v) * sym_space() / 16);
}

ScoreDrawMode mode() {
    return ScoreDrawing().mode;
}

// The event a record shows, or 0 when it is gone.
song::Addr record_event(const StaffPlacement& at, int32_t offset) {
    // Records hold the event as a byte offset from the sequence's first event. The first unit must
    // lie wholly inside the arena and must not be the list's end mark. Callers read 0 as "no
    // event" and skip the offsets that the event would supply.
    if (offset < 0) return 0;
    song::SongArena* s = song::CurrentSong();
    const song::Addr first = song::FirstEventOfSequence(at.sequence);
    if (!s || !first) return 0;
    const song::Addr e = first + song::Addr(offset);
    return s->contains(e + kUnitBytes - 1) && !song::EventListEndsAt(e) ? e : 0;
}

void log_glyph(uint16_t code) {
    if (ScoreDrawing().keep_logs) ScoreDrawing().glyphs.push_back(code);
}
void log_text(const std::string& t) {
    if (ScoreDrawing().keep_logs) ScoreDrawing().texts.push_back(t);
}

void draw_glyph(int32_t x, int32_t y, uint16_t code) {
    DrawScoreGlyph(x, y, code);
    log_glyph(code);
}

void draw_text_at(int32_t x, int32_t y, const std::string& t) {
    app::DrawStringTransparent(x, y, t);
    log_text(t);
}

// Whether a record with an event draws in the current mode.
bool draws_now(song::Addr e) {
    // The other modes still run the whole geometry of a record but paint nothing here, which is
    // how boxes and handles come out the same as in the drawing pass.
    switch (mode()) {
    case ScoreDrawMode::Draw:
        return true;
    case ScoreDrawMode::DragOffsets:
    case ScoreDrawMode::DragSelected:
        return e && song::UnitSelected(e);
    default:
        return false;
    }
}

// The drag offsets apply to the selected objects in the feedback modes.
int32_t drag_dx(song::Addr e) {
    return (mode() == ScoreDrawMode::DragOffsets || mode() == ScoreDrawMode::DragSelected) && e &&
                   song::UnitSelected(e)
               ? ScoreDrawing().drag_dx
               : 0;
}
int32_t drag_dy(song::Addr e) {
    return (mode() == ScoreDrawMode::DragOffsets || mode() == ScoreDrawMode::DragSelected) && e &&
                   song::UnitSelected(e)
               ? ScoreDrawing().drag_dy
               : 0;
}

// ---- Tuplet collection ------------------------------------------------------------------------

struct TupletCollection {
    // A numerator of 0 means that no group is pending. BeginTupletGroup stores -1 for a group
    // without a count, so that it still counts as pending.
    int numerator = 0, denominator = 0;
    int32_t start = 0, end = 0;
    uint8_t placement = 0, flags = 0;
    StaffPlacement at;
    // The list is held by address and later copied into a hit, so it must outlive both the pending
    // group and the registered hits.
    const ScoreDisplayList* list = nullptr;
    size_t record = 0;
    int32_t event = -1;
    // These three run in parallel, with one entry per chord in the order the chords were drawn.
    // They are filled and cleared together.
    std::vector<int32_t> xs, tops, bottoms;
};
// There is one collection for the whole program, so only one group can be gathered at a time.
TupletCollection& tuplet_state() {
    static TupletCollection t;
    return t;
}

} // namespace

// What every record with a box does besides drawing: it is registered for clicks, tested against
// the rubber band and framed as the current object.
void ScoreObjectBox(const ScoreDisplayList& l, size_t r, const StaffPlacement& at, int32_t event,
                    int32_t left, int32_t top, int32_t right, int32_t bottom) {
    ScoreDrawState& s = ScoreDrawing();
    // The edges are put in order first, because a box may arrive reversed, for instance from a
    // slur whose offsets carry its end left of its start.
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    switch (s.mode) {
    case ScoreDrawMode::Register:
    case ScoreDrawMode::Draw: {
        ScoreHit h;
        h.left = left, h.top = top, h.right = right, h.bottom = bottom;
        h.type = RecordType(l, r);
        h.list = &l;
        h.record = r;
        h.sequence = at.sequence;
        h.event = event;
        h.position = RecordPosition(l, r);
        s.hits.push_back(h);
        break;
    }
    case ScoreDrawMode::RubberBand:
        // The band must enclose the whole box; merely touching it does not select. Records without
        // an event cannot be selected.
        if (event >= 0 && left >= s.band_left && right <= s.band_right && top >= s.band_top &&
            bottom <= s.band_bottom)
            s.band_selected.emplace_back(at.sequence, event);
        break;
    case ScoreDrawMode::Frame:
        if (event >= 0 && event == s.current_event && at.sequence == s.current_sequence)
            app::FrameBox(left - 2, top - 2, right - left + 5, bottom - top + 5);
        break;
    default:
        break;
    }
}

// ---- Meta event fields -------------------------------------------------------------------

int32_t MetaField(song::Addr e, int k) {
    // Fields start in the event's third unit, three to a unit, each 15 bits wide with the top bit
    // masked off. Field 4, for example, lies in unit 3, bytes 2 and 3. Missing units read as 0,
    // the same as a field that was never written.
    song::SongArena* s = song::CurrentSong();
    if (!s || !e || k < 0) return 0;
    const int unit = 2 + k / 3;
    if (unit >= song::EventUnitCount(e)) return 0;
    const song::Addr u = e + song::Addr(unit * int(kUnitBytes));
    if (!s->contains(u + kUnitBytes - 1)) return 0;
    const uint8_t* b = s->ptr(u);
    int32_t v = 0;
    switch (k % 3) {
    case 0:
        v = platform::le16(b) & 0x7FFF;
        break;
    case 1:
        v = b[2] | ((b[3] & 0x7F) << 8);
        break;
    default:
        v = platform::le16(b + 4) & 0x7FFF;
        break;
    }
    // A field never written reads as the bias's zero.
    return v == 0 ? 0 : v - kFieldBias;
}

// This uses the same layout as MetaField, so the two must change together. It returns false, and
// writes nothing, when the event has no unit for the field.
bool SetMetaField(song::Addr e, int k, int32_t value) {
    song::SongArena* s = song::CurrentSong();
    if (!s || !e || k < 0) return false;
    const int unit = 2 + k / 3;
    if (unit >= song::EventUnitCount(e)) return false;
    const song::Addr u = e + song::Addr(unit * int(kUnitBytes));
    if (!s->contains(u + kUnitBytes - 1)) return false;
    uint8_t* b = s->ptr(u);
    // The lower limit is 1 and not 0, because MetaField takes a stored 0 for a field never
    // written. A value of 0 is therefore stored as the bias itself.
    const uint16_t v = uint16_t(std::clamp(value + kFieldBias, 1, 0x7FFF));
    // The outer fields keep the top bit that was already there, while the middle field sets its
    // own on each write.
    switch (k % 3) {
    case 0:
        platform::put_le16(b, uint16_t((platform::le16(b) & 0x8000) | v));
        break;
    case 1:
        b[2] = uint8_t(v & 0xFF);
        b[3] = uint8_t(0x80 | (v >> 8));
        break;
    default:
        platform::put_le16(b + 4, uint16_t((platform::le16(b + 4) & 0x8000) | v));
        break;
    }
    return true;
}

// ---- Symbols -------------------------------------------------------------------------------

uint16_t SymbolGlyph(uint8_t kind, uint8_t value, uint8_t status) {
    // A control change status decides the glyph before the kind is looked at: any value above 0 is
    // pedal down, and 0 is pedal up.
    if ((status & 0xF0) == 0xB0) return value > 0 ? symglyph::kPedalDown : symglyph::kPedalUp;
    // Several kinds select a block of glyph codes and add the value to its base, so '>' with value
    // 5 gives 1541. A result of 0 means that there is nothing to draw, and DrawSymbolRecord then
    // leaves without registering a box.
    switch (kind) {
    case '>':
        return uint16_t(1536 + value);
    case '?':
        return uint16_t(3072 + value);
    case 'B':
        return uint16_t(3328 + value);
    case 'N':
        return uint16_t(1024 + value);
    case 'C':
        return value < kNoteSymbolCount ? NoteSymbol(value)->glyph : 0;
    case 'I':
        return symglyph::kVerticalWavy;
    default:
        return 0;
    }
}

void DrawSymbolRecord(const ScoreDisplayList& l, size_t r, const ScoreXMap& map, const StaffPlacement& at) {
    if (r + dobj::kSymbolSize > l.end) return;
    const int32_t offset = sym_field32(l, r + dobj::kSymbolEvent);
    const song::Addr e = record_event(at, offset);
    const uint8_t kind = l.bytes[r + dobj::kSymbolKind], value = l.bytes[r + dobj::kSymbolValue];
    const uint8_t status = l.bytes[r + dobj::kSymbolStatus];
    const uint16_t code = SymbolGlyph(kind, value, status);
    if (!code) return;
    const int32_t sp = sym_space();
    int32_t x = MapPositionToPixel(map, at, RecordPosition(l, r));
    // A symbol without offsets of its own stands two spaces above the top staff line.
    int32_t y = at.top - 2 * sp;
    if ((status & 0xF0) == 0xB0) {
        // Without a position of its own a pedal mark sits at the default pedal position.
        y = sym_bottom(at) + 2 * sp + sixteenths(int8_t(WorkingScoreSettings()[ss::kPedalPosition]));
    } else if (e && song::EventUnitCount(e) >= 2) {
        // The second unit holds the offsets in sixteenths, x first and y in its last two bytes.
        // Positive y means up, hence the subtraction: 16 lifts the symbol by one staff space.
        const uint8_t* b = song::CurrentSong()->ptr(e + kUnitBytes);
        x += sixteenths(int16_t(platform::le16(b)));
        y -= sixteenths(int16_t(platform::le16(b + 4)));
    }
    x += drag_dx(e);
    y += drag_dy(e);
    const GlyphBox box = GlyphBounds(code);
    // The height is at least 1, so that a glyph with empty bounds still gets a box that can be
    // clicked.
    int32_t top = y + box.top, bottom = y + box.top + std::max<int32_t>(box.height, 1);
    if (kind == 'I' && (status & 0xF0) == 0x70) {
        // A vertical wavy line of (byte 9 + 2) half spaces in whole glyphs, with an end mark.
        const uint8_t b9 = e ? song::CurrentSong()->ptr(e)[9] & 0x7F : 0;
        // With a byte of 6 and a space of 8 the line should be 32 pixels high; a glyph 10 pixels
        // high is then stacked 3 times, as the division drops the remainder.
        const int32_t height = (b9 + 2) * sp / 2;
        const int32_t step = std::max<int32_t>(box.height, 1);
        int32_t y0 = y;
        if (value != 0 && value != 2) y0 -= sp / 2;
        // At least one glyph is drawn however short the line is, and the upper limit keeps the
        // loop bounded.
        const int count = std::clamp<int32_t>(height / step, 1, 200);
        if (draws_now(e))
            for (int k = 0; k < count; ++k)
                draw_glyph(x, y0 + k * step, code);
        top = y0 + box.top;
        bottom = y0 + count * step + (value ? 2 * sp / 3 : 0);
    } else if (draws_now(e)) {
        draw_glyph(x, y, code);
    }
    // The count goes up once per record, however many glyphs a wavy line took.
    if (draws_now(e)) ++ScoreDrawing().symbols;
    ScoreObjectBox(l, r, at, offset, x + box.left, top, x + box.left + std::max<int32_t>(box.width, 1),
                   bottom);
}

std::string OctaveText(int value) {
    // The settings hold five fixed-size texts, one per shift from 0 to 4, so the clamp keeps the
    // lookup within them.
    value = std::clamp(value, 0, 4);
    return std::string(SettingsText(
        WorkingScoreSettings(), ss::kOctaveTexts + size_t(value) * ss::kOctaveTextSize, ss::kOctaveTextSize));
}

// The span is clipped to the line of music and drawn by its type. The copy s takes the clipped
// ends, while in keeps the real ones, so that slopes and openings are still measured on the full
// length. The result reports the clipped ends and the openings there.
LineSymbolDrawn DrawLineSymbol(const LineSymbolSpan& in, int32_t clip_left, int32_t clip_right) {
    LineSymbolSpan s = in;
    LineSymbolDrawn out;
    const int64_t width = int64_t(in.x1) - in.x0;
    const bool horizontal = in.type == linetype::kWavy || in.type < 0;
    // For a line from x 0 to 100 that goes from y 50 to 70, a clip at 25 starts it at y 55. Wavy
    // and octave lines stay level.
    auto y_at = [&](int32_t x) {
        if (horizontal || width <= 0) return in.y0;
        return int32_t(in.y0 + (int64_t(x) - in.x0) * (in.y1 - in.y0) / width);
    };
    // A crescendo opens from zero to the full height and a decrescendo closes to zero. At a
    // quarter of the way with a height of 8, the first is 2 open and the second 6.
    auto opening_at = [&](int32_t x) -> int32_t {
        if (width <= 0) return in.height;
        const bool opens = in.type == linetype::kCrescendo || in.type == linetype::kFilledCrescendo;
        const int64_t from_start = int64_t(x) - in.x0;
        return int32_t(in.height * (opens ? from_start : width - from_start) / width);
    };
    const bool hairpin = in.type == linetype::kCrescendo || in.type == linetype::kDecrescendo ||
                         in.type == linetype::kFilledCrescendo || in.type == linetype::kFilledDecrescendo;
    int32_t open0 = hairpin ? opening_at(in.x0) : in.height, open1 = hairpin ? opening_at(in.x1) : in.height;
    // Only a span that crosses the edge is cut. A hairpin split between two lines of music thus
    // goes on with the opening it had at the break.
    if (s.x0 < clip_left && s.x1 > clip_left) {
        s.x0 = clip_left;
        s.y0 = y_at(clip_left);
        if (hairpin) open0 = opening_at(clip_left);
    }
    if (s.x1 > clip_right && s.x0 < clip_right) {
        s.x1 = clip_right;
        s.y1 = horizontal ? s.y0 : y_at(clip_right);
        if (hairpin) open1 = opening_at(clip_right);
    }
    out.start_opening = open0, out.end_opening = open1;
    out.x0 = s.x0, out.x1 = s.x1;
    const int32_t sp = sym_space();
    const int32_t thickness = std::max<int32_t>(WorkingScoreSettings()[kCrescendiThickness], 1);
    ++ScoreDrawing().lines;
    if (s.type < 0) {
        // An octave line: its text, then a dashed-free line to the end with a hook.
        int32_t tx = s.x0;
        if (!s.text.empty()) {
            draw_text_at(s.x0, s.y0 - sp, s.text);
            tx += app::TextWidth(s.text) + sp / 2;
        }
        // A text without a hook stands alone and gets no line. DrawOctaveRecord asks for this with
        // shift 0.
        if (!s.text.empty() && in.hook == 0) return out;
        if (s.x1 > tx) {
            app::DrawLine(tx, s.y0, s.x1, s.y0);
            // The hook marks the true end, so it is left out where the line was cut at the clip
            // edge. A positive hook goes down and a negative one up.
            if (s.hook && s.x1 == in.x1) app::DrawLine(s.x1, s.y0, s.x1, s.y0 + s.hook * sp);
        }
        return out;
    }
    switch (s.type) {
    case linetype::kCrescendo:
    case linetype::kDecrescendo:
        // Each stroke lies half an opening away from the centre line, one above and one below, so
        // the hairpin stays balanced around its y values.
        DrawThickLine(s.x0, s.y0 - open0 / 2, s.x1 - s.x0, (s.y1 - open1 / 2) - (s.y0 - open0 / 2),
                      thickness);
        DrawThickLine(s.x0, s.y0 + open0 / 2, s.x1 - s.x0, (s.y1 + open1 / 2) - (s.y0 + open0 / 2),
                      thickness);
        break;
    case linetype::kFilledCrescendo:
    case linetype::kFilledDecrescendo: {
        // The corners run around the outline: top left, top right, bottom right, bottom left.
        // Another order would cross the edges and fill a bow tie.
        const app::GdiPoint p[4] = {{s.x0, s.y0 - open0 / 2},
                                    {s.x1, s.y1 - open1 / 2},
                                    {s.x1, s.y1 + open1 / 2},
                                    {s.x0, s.y0 + open0 / 2}};
        app::FillPolygon(4, p);
        break;
    }
    case linetype::kWavy: {
        const GlyphBox b = GlyphBounds(symglyph::kWavyLine);
        // The step is at least 2, so the loop moves on even when the glyph has no width. Only
        // whole glyphs are placed, with one pixel of tolerance at the end.
        const int32_t step = std::max<int32_t>(b.width, 2);
        for (int32_t x = s.x0; x + step <= s.x1 + 1; x += step)
            draw_glyph(x, s.y0, symglyph::kWavyLine);
        break;
    }
    case linetype::kBox:
        // The height may be negative, which puts the box below y0 instead of above it. The minimum
        // and the absolute value serve both cases.
        FillScoreBox(s.x0, std::min(s.y0, s.y0 - s.height), s.x1 - s.x0, std::abs(s.height));
        break;
    default:
        if (s.type >= 9 && s.type <= 14) {
            // A bracket line at the height with a hook at the start and its end form.
            const int32_t y = s.y0 - s.height;
            DrawThickLine(s.x0, y, s.x1 - s.x0, 0, thickness);
            DrawThickLine(s.x0, y, 0, s.height, thickness);
            // Types 13 and 14 also get a lower line at y0. Type 9 ends in a stroke down to the
            // end's own y, and type 14 in one of the full height, which closes it into a
            // rectangle.
            if (s.type == 13 || s.type == 14) DrawThickLine(s.x0, s.y0, s.x1 - s.x0, 0, thickness);
            if (s.type == 9) DrawThickLine(s.x1, y, 0, s.y1 - y, thickness);
            if (s.type == 14) DrawThickLine(s.x1, y, 0, s.height, thickness);
        } else {
            DrawThickLine(s.x0, s.y0, s.x1 - s.x0, s.y1 - s.y0, thickness);
        }
        break;
    }
    return out;
}

void DrawHandle(int32_t x, int32_t y, const ScoreDisplayList& l, size_t r, uint32_t mask,
                const StaffPlacement& at, int32_t event) {
    ScoreDrawState& s = ScoreDrawing();
    // The handle grows with the staff: a space of 8 gives a square of 6 pixels, centred on the
    // point.
    const int32_t size = sym_space() / 4 + 4;
    const int32_t left = x - size / 2, top = y - size / 2;
    if (s.mode == ScoreDrawMode::Handles) {
        app::FillBox(left, top, size, size);
        ++s.handles;
    }
    // Handles answer clicks wherever the object does: unseen outside mode 7, a press there
    // drags the parts the mask names.
    if (s.mode == ScoreDrawMode::Handles || s.mode == ScoreDrawMode::Register ||
        s.mode == ScoreDrawMode::Draw) {
        ScoreHit h;
        h.left = left, h.top = top, h.right = left + size, h.bottom = top + size;
        h.type = RecordType(l, r);
        h.list = &l;
        h.record = r;
        // The mask goes with the hit and tells which parts of the object a drag from this handle
        // moves. Boxes from ScoreObjectBox do not set it.
        h.handle = mask;
        h.sequence = at.sequence;
        h.event = event;
        h.position = RecordPosition(l, r);
        s.hits.push_back(h);
    }
}

void MarkObjectBox(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    ScoreDrawState& s = ScoreDrawing();
    const int32_t w = std::max(right - left, 1), h = std::max(bottom - top, 1);
    switch (s.mode) {
    case ScoreDrawMode::Draw:
        app::EraseBox(left, top, w, h);
        break;
    case ScoreDrawMode::DragOffsets:
    case ScoreDrawMode::DragSelected:
        // Inverting the same box a second time brings the old pixels back, so feedback can be
        // removed by drawing it again. The flag records that at least one box was inverted.
        app::InvertBox(left, top, w, h);
        s.inverted_boxes = true;
        break;
    case ScoreDrawMode::Handles:
        app::FillBox(left, top, w, h);
        break;
    default:
        break;
    }
}

void DrawSlurOrLineRecord(const ScoreDisplayList& l, size_t r, const ScoreXMap& map,
                          const StaffPlacement& at) {
    if (r + dobj::kSymbolSize > l.end) return;
    const int32_t offset = sym_field32(l, r + dobj::kSymbolEvent);
    const song::Addr e = record_event(at, offset);
    const uint8_t kind = l.bytes[r + dobj::kSymbolKind];
    // A mask of 0 means that the object moves as a whole. Otherwise only the parts whose bits are
    // set follow the mouse.
    const uint32_t mask = ScoreDrawing().drag_mask;
    const int32_t dx = drag_dx(e), dy = drag_dy(e);
    const int32_t sp = sym_space();
    int32_t x0 = MapPositionToPixel(map, at, RecordPosition(l, r));
    int32_t x1 = MapPositionToPixel(map, at, sym_field32(l, r + dobj::kSymbolEnd));
    // An end at or before the start is moved to two spaces after it, so the object keeps a visible
    // length before its own offsets are added.
    if (x1 <= x0) x1 = x0 + 2 * sp;
    // Stored y values count upward in sixteenths from this level, two spaces above the top staff
    // line, and are therefore subtracted below.
    const int32_t base = at.top - 2 * sp;
    if (kind == 0x40) {
        // Slur: positions 0 and 1, start y 0x4000, end y 0x20000, x offsets 0x400 and 0x2000.
        auto moves = [&](uint32_t bit) { return mask == 0 || (mask & bit); };
        // The start follows the mouse sideways when either its position bit (0x1) or its x offset
        // bit (0x400) is in the mask. The end does the same with 0x2 and 0x2000.
        const int32_t sx = x0 + sixteenths(MetaField(e, slurfield::kStartX)) + (moves(0x401) ? dx : 0);
        const int32_t ex = x1 + sixteenths(MetaField(e, slurfield::kEndX)) + (moves(0x2002) ? dx : 0);
        const int32_t sy = base - sixteenths(MetaField(e, slurfield::kStartY)) + (moves(0x4000) ? dy : 0);
        const int32_t ey = base - sixteenths(MetaField(e, slurfield::kEndY)) + (moves(0x20000) ? dy : 0);
        int32_t h1 = MetaField(e, slurfield::kHeight1), h2 = MetaField(e, slurfield::kHeight2);
        int32_t f1 = MetaField(e, slurfield::kFraction1), f2 = MetaField(e, slurfield::kFraction2);
        // The default height of 12 applies only when both heights are 0, so a slur may be flat at
        // one end. The fractions fall back one by one, to 25 and 75 percent of the width.
        if (!h1 && !h2) h1 = h2 = 12;
        if (!f1) f1 = 25;
        if (!f2) f2 = 75;
        const int32_t w = ex - sx;
        // The inner points lie on the straight line between the ends at their fractions and are
        // then raised by their heights. From x 100 to 200 at a level y of 50, with a space of 8
        // and the defaults, they come to (125, 44) and (175, 44).
        app::GdiPoint p[4] = {{sx, sy},
                              {sx + w * f1 / 100, sy + (ey - sy) * f1 / 100 - sixteenths(h1)},
                              {sx + w * f2 / 100, sy + (ey - sy) * f2 / 100 - sixteenths(h2)},
                              {ex, ey}};
        if (draws_now(e)) {
            DrawSlurCurve(p);
            ++ScoreDrawing().lines;
        }
        // The mask joins the start's position, x offset and y bits (0x1, 0x400 and 0x4000), so a
        // drag of this handle moves the start alone. The other handle holds the matching bits of
        // the end.
        DrawHandle(sx, sy, l, r, 0x4401, at, offset);
        DrawHandle(ex, ey, l, r, 0x22002, at, offset);
        ScoreObjectBox(l, r, at, offset, sx, std::min({sy, ey, p[1].y, p[2].y}), ex, std::max(sy, ey));
        return;
    }
    // Line symbols: bit 0 start position, 1 end position, 4 and 5 the y values, 6 and 7 the
    // height, 8 and 9 the x offsets.
    auto moves = [&](uint32_t bit) { return mask == 0 || (mask & bit); };
    const int type = e ? song::CurrentSong()->ptr(e)[11] & 0x7F : 0;
    LineSymbolSpan span;
    span.type = type;
    span.x0 = x0 + sixteenths(MetaField(e, linefield::kStartX)) + (moves(0x101) ? dx : 0);
    span.x1 = x1 + sixteenths(MetaField(e, linefield::kEndX)) + (moves(0x202) ? dx : 0);
    span.y0 = base - sixteenths(MetaField(e, linefield::kStartY)) + (moves(0x10) ? dy : 0);
    span.y1 = base - sixteenths(MetaField(e, linefield::kEndY)) + (moves(0x20) ? dy : 0);
    int32_t height = MetaField(e, linefield::kHeight);
    // These bracket types store their height 400 higher than it is. The shift has to come off
    // before the zero test below, so that a stored 400 takes the default of one space and 432
    // gives two.
    if (type >= 9 && type <= 14) height -= 400;
    span.height = height ? sixteenths(height) : sp;
    // The height changes only when the mask names it. A mask of 0 makes moves() true as well, but
    // dragging the whole object must not stretch it.
    if (moves(0xC0) && mask) span.height += dy;
    if (draws_now(e)) DrawLineSymbol(span, at.clip_left, at.clip_right);
    // Each end gets a handle only if it lies within this line of music. A line running over a
    // break thus shows its start handle on one line and its end handle on another.
    if (span.x0 >= at.clip_left) DrawHandle(span.x0, span.y0, l, r, 0x111, at, offset);
    if (span.x1 <= at.clip_right) DrawHandle(span.x1, span.y1, l, r, 0x222, at, offset);
    ScoreObjectBox(l, r, at, offset, span.x0, std::min(span.y0, span.y1) - span.height / 2, span.x1,
                   std::max(span.y0, span.y1) + span.height / 2);
}

// Besides drawing, this sets the octave shift and the clef for the notes that follow, so the
// records must be walked in order and in every mode. The end record undoes both.
void DrawOctaveRecord(const ScoreDisplayList& l, size_t r, const ScoreXMap& map, const StaffPlacement& at) {
    if (r + dobj::kSymbolSize > l.end) return;
    if (RecordType(l, r) == dobj::kOctaveEnd) {
        ScoreDrawing().octave_shift = 0;
        SetCurrentClef(at.clef, 0);
        return;
    }
    const int value = l.bytes[r + dobj::kSymbolValue];
    const int shift = std::min(value, 4);
    ScoreDrawing().octave_shift = shift;
    SetCurrentClef(at.clef, shift);
    // The shift is already in force here. Without this layout flag the staff still reads its notes
    // shifted but shows no line and registers no box.
    if (!(at.layout_flags & 0x04)) return;
    const int32_t offset = sym_field32(l, r + dobj::kSymbolEvent);
    const song::Addr e = record_event(at, offset);
    const int32_t sp = sym_space();
    LineSymbolSpan span;
    // A negative type selects the octave branch of DrawLineSymbol, with text, level line and hook.
    span.type = -1;
    span.text = OctaveText(shift);
    span.x0 = MapPositionToPixel(map, at, RecordPosition(l, r)) + drag_dx(e);
    span.x1 = MapPositionToPixel(map, at, sym_field32(l, r + dobj::kSymbolEnd)) + drag_dx(e);
    // Shifts 1 and 2 stand above the staff and the others below it. The hook points toward the
    // staff: down from a line above, up from a line below.
    const bool above = shift == 1 || shift == 2;
    span.y0 = span.y1 = (above ? at.top - 2 * sp : sym_bottom(at) + 3 * sp) + drag_dy(e);
    span.hook = shift == 0 ? 0 : above ? 1 : -1;
    if (draws_now(e)) DrawLineSymbol(span, at.clip_left, at.clip_right);
    // Its end takes a handle that drags the line longer or shorter.
    if (shift != 0 && span.x1 <= at.clip_right)
        DrawHandle(span.x1, span.y0, l, r, handlemask::kLineEnd, at, offset);
    // The box is at least two spaces wide, so that a very short line can still be clicked.
    ScoreObjectBox(l, r, at, offset, span.x0, span.y0 - 2 * sp, std::max(span.x1, span.x0 + 2 * sp),
                   span.y0 + sp);
}

void DrawSlashHead(int32_t x, const StaffPlacement& at) {
    const int32_t sp = sym_space();
    // With two or more lines the head starts one space below the top line and is two spaces high,
    // which centres it on a five-line staff. With fewer, it starts at the top itself.
    const int32_t top = at.lines < 2 ? at.top : at.top + sp;
    const int32_t stroke = 3 * sp / 4;
    const app::GdiPoint p[4] = {
        {x, top + 2 * sp}, {x + stroke, top + 2 * sp}, {x + 2 * sp + stroke, top}, {x + 2 * sp, top}};
    app::FillPolygon(4, p);
}

void DrawSingleNote(const ScoreDisplayList& l, size_t r, const ScoreXMap& map, const StaffPlacement& at) {
    // A single note keeps the chord record's form with one note entry.
    if (r + dobj::kChordSize + dobj::kNoteSize > l.end) return;
    DrawChord(l, r, MapPositionToPixel(map, at, RecordPosition(l, r)), at);
}

// ---- Tuplets ----------------------------------------------------------------------------

std::string TupletText(int numerator, int denominator, int flags) {
    // Three in the time of two reads "3", or "3:2" with the denominator shown. The hide flag does
    // not empty the text but puts it in parentheses, as "(3)"; whether it appears is up to
    // TupletNumberShown.
    std::string t;
    if (flags & tupletflag::kHideNumbers) t += '(';
    t += std::to_string(numerator);
    if (flags & tupletflag::kShowDenominator) {
        t += ':';
        t += std::to_string(denominator);
    }
    if (flags & tupletflag::kHideNumbers) t += ')';
    return t;
}

int TupletTextWidth(int numerator, int denominator, int flags) {
    // This counts characters without building the text and takes a number as two digits at most.
    // 12:8 gives 2 + 2 = 4. DrawTupletPending uses it to size the click area.
    int n = numerator >= 10 ? 2 : 1;
    if (flags & tupletflag::kShowDenominator) n += denominator >= 10 ? 3 : 2;
    if (flags & tupletflag::kHideNumbers) n += 2;
    return n;
}

bool TupletNumberShown(int numerator, int flags, bool output_or_preview) {
    // A hidden number still appears on the screen when the bracket is absent too, since the tuplet
    // would otherwise leave no trace. In output and previews it stays away.
    if (!(flags & tupletflag::kHideNumbers) && numerator > 1) return true;
    const bool bracket = !(flags & tupletflag::kHideBracket) && numerator != 1;
    return !(bracket || output_or_preview);
}

void DrawTupletBracket(int32_t x0, int32_t x1, int32_t y0, int32_t y1, int32_t hook, int numerator,
                       int denominator, int flags, bool preview) {
    const bool output = preview || ScoreDrawing().output != 0;
    const bool text_shown = TupletNumberShown(numerator, flags, output);
    const std::string text = TupletText(numerator, denominator, flags);
    const int32_t sp = sym_space();
    const int32_t xm = (x0 + x1) / 2, ym = (y0 + y1) / 2;
    const int chars = int(text.size());
    const int32_t char_w = std::max<int32_t>(app::CharWidth('0'), 1);
    if (text_shown) {
        const int32_t w = app::TextWidth(text);
        int32_t ty = ym - sp;
        // Below the notes the number goes under the line.
        if (hook < 0) ty = ym + 3 * sp / 4 + ((flags & tupletflag::kHideBracket) ? 0 : -hook / 2);
        draw_text_at(xm - w / 2, ty, text);
    }
    // The number is already drawn by now, so a tuplet without a bracket still shows it.
    if ((flags & tupletflag::kHideBracket) || numerator <= 1 || x1 <= x0) return;
    app::DrawLine(x0, y0, x0, y0 + hook);
    app::DrawLine(x1, y1, x1, y1 + hook);
    if (!text_shown) {
        app::DrawLine(x0, y0, x1, y1);
    } else {
        // The gap in the line is as wide as the text, less one character for texts longer than
        // two, plus one in a preview. "3" takes one character, and "3:2" takes two.
        const int gap_chars = chars + (preview ? 1 : 0) - (chars > 2 ? 1 : 0);
        const int32_t half = gap_chars * char_w / 2;
        const int64_t w = std::max<int32_t>(x1 - x0, 1);
        auto y_at = [&](int32_t x) { return int32_t(y0 + (int64_t(x) - x0) * (y1 - y0) / w); };
        // Each half follows the slope of the whole line, and is left out when the number leaves no
        // room for it.
        if (xm - half > x0) app::DrawLine(x0, y0, xm - half, y_at(xm - half));
        if (xm + half < x1) app::DrawLine(xm + half, y_at(xm + half), x1, y1);
    }
    ++ScoreDrawing().brackets;
}

bool TupletPending() {
    return tuplet_state().numerator != 0;
}

// This finishes the pending group. Only the draw and register modes produce anything, but the
// collection is emptied in all modes, so that no chords carry over into the next group or pass.
void DrawTupletPending() {
    TupletCollection& t = tuplet_state();
    if (!t.numerator) return;
    const ScoreDrawMode m = mode();
    if ((m == ScoreDrawMode::Draw || m == ScoreDrawMode::Register) && !t.xs.empty()) {
        const int32_t head = sym_head();
        // The chords store their left edge, so one head width is added to reach the right side of
        // the last one.
        const int32_t x0 = t.xs.front(), x1 = t.xs.back() + head;
        uint8_t flags = t.flags;
        if (t.placement == kPlacementNumberOnly) flags |= tupletflag::kHideNumbers | tupletflag::kHideBracket;
        const bool below = t.placement == kPlacementBelow || (flags & tupletflag::kBelow);
        const int32_t sp = sym_space();
        if (x1 - x0 >= 1) {
            const size_t n = t.xs.size();
            int32_t y0 = below ? t.bottoms.front() + sp : t.tops.front() - sp;
            int32_t y1 = below ? t.bottoms.back() + sp : t.tops.back() - sp;
            // Every chord stays on the near side of the line: the line moves as a whole.
            int32_t move = 0;
            const int64_t w = std::max<int32_t>(t.xs.back() - x0, 1);
            // The line keeps its slope and shifts by the largest amount any chord needs. With tops
            // at 40, 30 and 40 and a space of 8 the line starts out at 32; the middle chord needs
            // 22, so the whole line moves up 10.
            for (size_t k = 0; k < n; ++k) {
                const int32_t line = int32_t(y0 + (int64_t(t.xs[k]) - x0) * (y1 - y0) / w);
                if (below)
                    move = std::max(move, t.bottoms[k] + sp - line);
                else
                    move = std::min(move, t.tops[k] - sp - line);
            }
            y0 += move, y1 += move;
            // The hooks point at the notes: up from a bracket below them, down from one above.
            const int32_t hook = below ? -sp : sp;
            if (m == ScoreDrawMode::Draw)
                DrawTupletBracket(x0, x1, y0, y1, hook, t.numerator, t.denominator, flags, false);
            // Only the area around the number answers clicks, not the whole bracket. It is
            // estimated at one space per character and is three spaces high.
            const int32_t hw = TupletTextWidth(t.numerator, t.denominator, flags) * sp;
            ScoreHit h;
            h.left = (x0 + x1) / 2 - hw / 2, h.right = (x0 + x1) / 2 + hw / 2;
            h.top = (y0 + y1) / 2 - 3 * sp / 2, h.bottom = (y0 + y1) / 2 + 3 * sp / 2;
            h.type = dobj::kTuplet;
            h.list = t.list;
            h.record = t.record;
            h.sequence = t.at.sequence;
            h.event = t.event;
            h.position = t.start;
            ScoreDrawing().hits.push_back(h);
        }
    }
    t.numerator = 0;
    t.xs.clear(), t.tops.clear(), t.bottoms.clear();
}

void BeginTupletGroup(const ScoreDisplayList& l, size_t r, const ScoreXMap&, const StaffPlacement& at) {
    if (r + dobj::kTupletSize > l.end) return;
    TupletCollection& t = tuplet_state();
    const int32_t start = RecordPosition(l, r);
    // The earlier group must be drawn before its fields are overwritten below. If the new group
    // starts before that end, it simply takes over the collection.
    if (t.numerator && start >= t.end) DrawTupletPending();
    t.numerator = l.bytes[r + dobj::kTupletNumerator];
    t.denominator = l.bytes[r + dobj::kTupletDenominator];
    t.start = start;
    t.end = sym_field32(l, r + dobj::kTupletEnd);
    t.placement = l.bytes[r + dobj::kTupletPlacement];
    t.at = at;
    t.list = &l;
    t.record = r;
    t.event = sym_field32(l, r + dobj::kTupletEvent);
    t.flags = 0;
    t.xs.clear(), t.tops.clear(), t.bottoms.clear();
    // The flags of a stored tuplet are its unit's first byte.
    if (const song::Addr e = record_event(at, t.event))
        if (const song::Addr u = FindAttributeUnit(e, attr::kTupletDefinition))
            t.flags = song::CurrentSong()->ptr(u)[0];
    if (!t.numerator) t.numerator = -1; // a group of no count still ends what was pending
}

void AddTupletChord(int32_t position, int32_t x, int32_t y_top, int32_t y_bottom) {
    TupletCollection& t = tuplet_state();
    if (!t.numerator) return;
    // The end is exclusive: the first chord at or past it draws the group and is not added. Chords
    // therefore have to arrive in order of position.
    if (position >= t.end) {
        DrawTupletPending();
        return;
    }
    t.xs.push_back(x);
    t.tops.push_back(y_top);
    t.bottoms.push_back(y_bottom);
}

int ProposeTupletDenominator(int n) {
    // The entry at n - 1 is the proposal for n notes: 3 gives 2, 5 gives 4, 7 gives 8. Above 12
    // the function goes on in steps of 16, 32 and 64.
    static constexpr int kFirst[12] = {1, 3, 2, 3, 4, 4, 8, 8, 8, 8, 8, 8};
    if (n < 1) return 1;
    if (n <= 12) return kFirst[n - 1];
    if (n <= 24) return 16;
    if (n <= 48) return 32;
    return 64;
}

// ---- Multiple bar rests ------------------------------------------------------------------------

namespace {
// Each octal digit is one place in a row of five, with the lowest digit rightmost. Digit 1 stands
// for one bar, 2 for two and 3 for four. Seven bars are 030201, that is 4 + 2 + 1.
constexpr uint16_t kChurchCodes[10] = {0, 0100, 0200, 020001, 0300, 030001, 030002, 030201, 030003, 030301};
}

std::string ChurchRestSymbols(int count) {
    if (count < 0 || count > 9) return {};
    std::string out;
    // Taking three bits at a time yields the digits from right to left, so each goes in at the
    // front. Seven bars give "321"; zero bars, like a count out of range, give an empty string.
    uint16_t code = kChurchCodes[count];
    // Read from the lowest group, which stands rightmost.
    for (int g = 0; g < 5; ++g, code >>= 3)
        if (code & 7) out.insert(out.begin(), char('0' + (code & 7)));
    return out;
}

// The result tells the caller whether these symbols can stand for the count. It is 0 outside 0 to
// 9, and DrawBarRestRecord then uses the wide rest with a number.
int DrawChurchRests(int count, int32_t centre_x, int32_t, const StaffPlacement& at) {
    if (count < 0 || count > 9) return 0;
    const int32_t sp = sym_space();
    const int32_t step = 7 * sym_head() / 8;
    const int32_t hang = at.top + sp; // the second staff line
    uint16_t code = kChurchCodes[count];
    for (int g = 0; g < 5; ++g, code >>= 3) {
        const int symbol = code & 7;
        if (!symbol) continue;
        // The third place falls on the centre, and the others lie up to two steps to either side.
        // Five bars thus put the four-bar symbol two steps left and the one-bar symbol two steps
        // right.
        const int32_t x = centre_x + 2 * step - g * step;
        if (symbol == 1)
            app::FillBox(x, hang, sym_head(), std::max<int32_t>(sp / 2, 1));
        else
            app::FillBox(x, hang, std::max<int32_t>(3 * sp / 4, 1), symbol == 2 ? sp : 2 * sp);
        ++ScoreDrawing().rests;
    }
    return 1;
}

void DrawBarRepeatSign(int32_t x, int count, int32_t next_bar_x, const StaffPlacement& at) {
    const int32_t sp = sym_space();
    const int32_t mid = at.top + 2 * sp;
    auto slash = [&](int32_t cx) {
        const int32_t w0 = sp / 4, w1 = 3 * sp / 4;
        // The last point repeats the first and closes the outline of a stroke that rises from the
        // lower left to the upper right.
        const app::GdiPoint p[5] = {{cx - sp, mid + sp},
                                    {cx - sp + w1, mid + sp},
                                    {cx + sp, mid - sp},
                                    {cx + sp - w0, mid - sp},
                                    {cx - sp, mid + sp}};
        app::FillPolygon(5, p);
    };
    slash(x);
    app::FillBox(x - sp, mid - sp, 3, 3);
    if (count >= 2) {
        // The second stroke stands 9 pixels to the right for a space of 8 (3 + 6). The lower dot
        // further down moves by the same amount, so the two expressions must stay equal.
        slash(x + 3 * sp / 8 + 3 * sp / 4);
        if (next_bar_x > 0) app::DrawLine(next_bar_x, at.top, next_bar_x, sym_bottom(at));
    }
    app::FillBox(x + (count >= 2 ? 3 * sp / 8 + 3 * sp / 4 : 0) + sp - 3, mid + sp - 3, 3, 3);
    ++ScoreDrawing().bar_rests;
}

void DrawBarRestAcrossLines(int32_t start, int32_t end, int bars, const ScoreXMap& map,
                            const StaffPlacement& at) {
    // A rest that crosses a line break is only painted here; no hit is registered for its parts.
    if (mode() != ScoreDrawMode::Draw) return;
    const int32_t from = std::max(start, at.line_start), to = std::min(end, at.line_end);
    if (to <= from || bars <= 0) return;
    const int64_t span = std::max<int64_t>(int64_t(end) - start, 1);
    // The bars of this part, by its share of the rest.
    const int part = std::max(1, int(int64_t(bars) * (int64_t(to) - from) / span));
    const int32_t x0 = MapPositionToPixel(map, at, from), x1 = MapPositionToPixel(map, at, to);
    app::DrawLine(x1, at.top, x1, sym_bottom(at));
    const int32_t centre = (x0 + x1) / 2;
    if (part == 1) {
        app::FillBox(centre, at.top + sym_space(), sym_head(), std::max<int32_t>(sym_space() / 2, 1));
    } else {
        draw_glyph(centre, at.top + 2 * sym_space(), symglyph::kMultiRest);
        draw_text_at(centre - app::TextWidth(std::to_string(part)) / 2, at.top - 2 * sym_space(),
                     std::to_string(part));
    }
    ++ScoreDrawing().bar_rests;
}

void DrawBarRestRecord(const ScoreDisplayList& l, size_t r, const ScoreXMap& map, const StaffPlacement& at) {
    if (r + dobj::kBarRestSize > l.end) return;
    const int32_t start = RecordPosition(l, r);
    // A record beyond the line only ends a pending tuplet group.
    if (start >= at.line_end) {
        DrawTupletPending();
        return;
    }
    DrawTupletPending();
    const int32_t end = sym_field32(l, r + dobj::kBarRestEnd);
    const int bars = sym_field16(l, r + dobj::kBarRestBars);
    const int32_t offset = sym_field32(l, r + dobj::kBarRestEvent);
    const song::Addr e = record_event(at, offset);
    const uint8_t kind = l.bytes[r + dobj::kBarRestKind];
    const int32_t sp = sym_space();
    const int32_t xs = MapPositionToPixel(map, at, start) + drag_dx(e);
    const int32_t xe = MapPositionToPixel(map, at, end) + drag_dx(e);
    // On staves of more than five lines the rest moves down to stay near the middle: seven lines
    // give one space.
    const int32_t lower = at.lines > 5 ? (at.lines - 5) / 2 * sp : 0;
    if (RecordType(l, r) == dobj::kBarRepeat) {
        if (!(at.layout_flags & 0x04)) return;
        const int32_t x = (xs + xe) / 2;
        if (draws_now(e)) DrawBarRepeatSign(x, bars, bars >= 2 ? (xs + xe) / 2 : 0, at);
        ScoreObjectBox(l, r, at, offset, x - sp, at.top + sp + lower, x + sp, at.top + 3 * sp + lower);
        return;
    }
    // A rest that does not fit wholly on this line is drawn as its visible part only, and the box
    // and number area below are skipped.
    if (start < at.line_start || end > at.line_end) {
        DrawBarRestAcrossLines(start, end, bars, map, at);
        return;
    }
    const int32_t centre = (xs + xe) / 2 - sym_head() / 4;
    const int32_t x = centre - 2 * sp;
    const int32_t y = at.top + lower;
    if (draws_now(e)) {
        // DrawChurchRests draws as part of this test. Only kind 'M' with fewer than ten bars tries
        // it; all else, and a refusal, falls to the wide rest with its number.
        if (!(kind == 'M' && bars < 10 && DrawChurchRests(bars, centre, xe - xs, at))) {
            draw_glyph(x, y + 2 * sp, symglyph::kMultiRest);
            const std::string number = std::to_string(bars);
            draw_text_at(centre - app::TextWidth(number) / 2, y - 2 * sp, number);
        }
        ++ScoreDrawing().bar_rests;
        if (ScoreDrawing().current_event == offset && ScoreDrawing().current_sequence == at.sequence &&
            offset >= 0)
            app::FrameBox(x, y + sp, 5 * sp, 2 * sp);
    }
    ScoreObjectBox(l, r, at, offset, x, y + sp, x + 4 * sp, y + 3 * sp);
    if (mode() == ScoreDrawMode::Draw || mode() == ScoreDrawMode::Register) {
        // The number's own area one space above.
        ScoreHit h = ScoreDrawing().hits.empty() ? ScoreHit{} : ScoreDrawing().hits.back();
        h.top -= 2 * sp, h.bottom -= 2 * sp;
        ScoreDrawing().hits.push_back(h);
    }
}

bool InBarLineGroupRange(BarLineRanges& g, int32_t position) {
    // The cursor stays in the caller's struct between calls, so positions must be asked in rising
    // order over sorted ranges. Once the ranges are used up it goes back to 0, ready for a new
    // pass.
    while (g.cursor < g.ranges.size() && g.ranges[g.cursor].second < position)
        ++g.cursor;
    if (g.cursor >= g.ranges.size()) {
        g.cursor = 0;
        return false;
    }
    const auto& r = g.ranges[g.cursor];
    // A range leaves out its start and includes its end. For a range from 100 to 200, 101 and 200
    // are inside; 100 itself counts only if it comes before the end of the line.
    if (position > r.first && position <= r.second) return true;
    return position == r.first && r.first < g.line_end;
}

void InstallScoreSymbolDrawing() {
    // These hooks connect the record functions to the score drawing pass, so this has to run
    // before a pass that should show symbols, tuplets or bar rests.
    ScoreDrawHooks& h = ScoreDrawPasses();
    h.symbol = [](const ScoreDisplayList& l, size_t r, const ScoreXMap& map, const StaffPlacement& at) {
        switch (RecordType(l, r)) {
        case dobj::kSymbol:
            DrawSymbolRecord(l, r, map, at);
            break;
        case dobj::kExtentSymbol:
            DrawSlurOrLineRecord(l, r, map, at);
            break;
        // Any other type that reaches the symbol hook is handled as an octave record, so a new
        // symbol type needs a case of its own above.
        default:
            DrawOctaveRecord(l, r, map, at);
            break;
        }
    };
    h.tuplet = BeginTupletGroup;
    h.multi_rest = DrawBarRestRecord;
}

} // namespace mizar::score
