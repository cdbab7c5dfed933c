// The texts of the score window's staves, drawn from their events and text styles.
#include "score/draw/score_texts.h"

#include <algorithm>

#include "app/platform/gdi.h"
#include "app/platform/gdi_device.h"
#include "platform/core/byteorder.h"
#include "score/layout/score_fonts.h"
#include "score/text/chord_symbols.h"
#include "score/text/text_styles.h"
#include "song/events.h"
#include "song/model_state.h"
#include "viewengine/position_fields.h"

namespace mizar::score {

namespace {

// Draws the chord symbols, plain texts, lyrics, tempo marks and ending brackets of one staff into
// the window's GDI device, and makes the heads of new text events. The drawing walks the
// sequence's events, turns each position into a pixel through the x map, draws by kind with
// baselines measured from the staff's bottom line, and can append one hit per drawn text. Mouse
// code looks a point up in those hits, and a hit's sequence, position, kind and count find its
// event again in the song. A loaded song, a device and a filled x map are needed before anything
// is drawn.
constexpr int32_t kRootStyle = 24, kExtensionStyle = 28, kTempoStyle = 40;
// Both live in the anchors byte: the low three bits choose the alignment, and bit 6 puts a chord's
// bass note under the root instead of after a slash.
constexpr uint8_t kAnchorMask = 0x07, kBassUnder = 0x40;
constexpr int32_t kEndingHeight = 8; // pixels of an ending bracket's strokes at 100 %

// The height is raised to at least 1. Zoom is not applied here; it is already in the points that
// ScoreTextFontAt hands over.
app::GdiFont gdi_font(const ScoreTextFont& f) {
    app::GdiFont g;
    g.face = f.family;
    g.height = std::max<int32_t>(1, f.points);
    g.bold = f.bold, g.italic = f.italic;
    return g;
}

// The box of something drawn, in window pixels; right is the x where the next piece can start.
struct Drawn {
    int32_t left = 0, right = 0, top = 0, bottom = 0;
};

// Draws `text` with its baseline at y from x (the left edge) and answers where it went.
Drawn draw_text(app::GdiDevice* d, int32_t x, int32_t y, const std::string& text, const app::GdiFont& f) {
    const app::GdiFontMetrics m = d->Metrics(f);
    const int32_t w = d->TextWidth(text, f);
    // The device takes the top of the text, so the ascent is taken off the baseline.
    d->Text(x, y - m.ascent, text, f, 0, nullptr);
    return Drawn{x, x + w, y - m.ascent, y + m.descent};
}

int32_t i16_at(const uint8_t* e, size_t at) {
    return int16_t(platform::le16(e + at));
}

// The shown parts of a chord's stored extension: the upper part (before '|') and the lower.
void chord_parts(const std::string& stored, std::string* upper, std::string* lower) {
    const size_t bar = stored.find('|');
    std::string a = bar == std::string::npos ? stored : stored.substr(0, bar);
    std::string b = bar == std::string::npos ? std::string() : stored.substr(bar + 1);
    // Spaces go first and underscores become spaces after that; the other way round the wanted
    // spaces would be lost too. "maj_7|b 5" gives the upper part "maj 7" and the lower "b5".
    const auto trim = [](std::string s) {
        s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
        std::replace(s.begin(), s.end(), '_', ' ');
        return s;
    };
    *upper = trim(a), *lower = trim(b);
}

// Bit 7 says that a note is present, bits 4 to 6 hold its spelling and the low four bits its pitch
// class. 0x9A is pitch class 10 with spelling 1; without bit 7 the name is empty.
std::string note_of(uint8_t note) {
    if (!(note & 0x80)) return "";
    return SpellNote(0, 0, (note & 0x0F) % 12, (note >> 4) & 0x07, true);
}

constexpr uint16_t kGlyphAccidentals = 1024, kGlyphDot = 4;

// Draws a score glyph with its box's left edge at x and its middle (or, with `bottom`, its lower
// edge) at y; answers its right edge.
int32_t draw_glyph_at(int32_t x, int32_t y, uint16_t code, bool bottom = false) {
    const GlyphBox box = GlyphBounds(code);
    // The box's own left and top are subtracted because a glyph's ink need not begin at its
    // drawing origin.
    DrawScoreGlyph(x - box.left, y - box.top - (bottom ? box.height : box.height / 2), code);
    return x + box.width;
}

// A note name of a chord: its letter (or syllable) as text and, where the name's system writes
// the accidental as a sign, the score font's symbol half the letter's height up.
Drawn draw_note_name(app::GdiDevice* d, int32_t x, int32_t y, uint8_t note, const app::GdiFont& f) {
    if (!(note & 0x80)) return Drawn{x, x, y, y};
    const int pc = (note & 0x0F) % 12, spelling = (note >> 4) & 0x07;
    const std::string plain = SpellNote(0, 0, pc, spelling, false), full = note_of(note);
    // What the full name has beyond the plain one is the accidental; this relies on the plain name
    // being the start of the full one.
    const std::string suffix = full.size() >= plain.size() ? full.substr(plain.size()) : std::string();
    Drawn r = draw_text(d, x, y, plain, f);
    // These are offsets from the first accidental glyph, so "#" draws code 1027. Any other suffix
    // keeps -1 and is written as text.
    int accidental = -1;
    if (suffix == "b") accidental = 1;
    if (suffix == "bb") accidental = 0;
    if (suffix == "#") accidental = 3;
    if (suffix == "x") accidental = 4;
    if (accidental < 0) {
        if (!suffix.empty()) r.right = draw_text(d, r.right, y, suffix, f).right;
        return r;
    }
    // Standing on the baseline as the letter does.
    const int32_t gap = std::max<int32_t>(ScoreMetrics().staff_space / 3, 2);
    r.right = draw_glyph_at(r.right + 1, y, uint16_t(kGlyphAccidentals + accidental), true) + gap;
    // An accidental can be taller than the letter, so the box grows to keep it clickable.
    r.top = std::min(r.top, y - GlyphBounds(uint16_t(kGlyphAccidentals + accidental)).height);
    return r;
}

// A tempo mark's note: a head, a stem, a flag for the eighths and a dot for the dotted kinds.
int32_t draw_tempo_note(app::GdiDevice* d, int32_t x, int32_t y, int kind) {
    const int32_t space = std::max<int32_t>(ScoreMetrics().staff_space, 2);
    const uint16_t head = kind <= 3 ? glyph::kHeadBlack : glyph::kHeadHalf;
    const int32_t middle = y - space / 2;
    const int32_t right = draw_glyph_at(x, middle, head);
    const int32_t top = middle - 3 * space;
    d->Line(right - 1, middle, right - 1, top, 0, 1, app::GdiPenRop::Copy);
    if (kind == 2 || kind == 3)
        d->Line(right - 1, top, right + space / 2, top + space, 0, 1, app::GdiPenRop::Copy);
    // The flag reaches half a space past the head, so the dot has to start beyond it.
    int32_t end = right + (kind == 2 || kind == 3 ? space / 2 : 0);
    if (kind & 1) end = draw_glyph_at(end + 2, middle, kGlyphDot);
    return end + 2;
}

TextFontRef style_only(int32_t style) {
    TextFontRef r;
    r.style = style;
    return r;
}

} // namespace

// Only the head is filled; the caller adds the text. A kind with fewer than three units of six
// bytes gets its zeroed bytes back without status or kind.
std::vector<uint8_t> NewTextHead(uint8_t kind, int32_t position, int16_t y_offset) {
    std::vector<uint8_t> head(size_t(TextHeadUnits(kind)) * 6, 0);
    if (head.size() < 18) return head;
    // The status shares the word's low byte, so the position must have that byte clear.
    platform::put_le32(head.data(), uint32_t(position) | kSymbolStatus);
    head[texthead::kKind] = kind;
    platform::put_le16(head.data() + texthead::kYOffset, uint16_t(y_offset));
    // Bit 7 of each further unit's top byte marks it as a continuation.
    for (size_t u = 1; u * 6 < head.size(); ++u)
        head[u * 6 + 3] |= 0x80;
    if (kind == textkind::kLyric) head[texthead::kAnchors] |= 1; // centred on its note
    return head;
}

ScoreTextFont ScoreTextFontAt(const TextFontRef& ref, int32_t zoom) {
    const ResolvedTextFont f = ResolveTextFont(ref);
    ScoreTextFont font;
    font.family = f.family;
    // Rounds to the nearest point and never below 1: 9 points at 50 % are (450 + 50) / 100 = 5.
    // The product is 64 bits wide so that a large zoom can't overflow it.
    font.points = std::max<int32_t>(1, int32_t((int64_t(f.points) * zoom + 50) / 100));
    font.bold = f.face & tstyle::kBold;
    font.italic = f.face & tstyle::kItalic;
    return font;
}

// An offset of 16 is one unit at a factor of 1024. With a unit of 8 pixels, an offset of 24 gives
// 12 pixels at factor 1024 and 6 at 512. Division truncates towards zero, so up and down offsets
// of equal size stay equal.
int32_t TextOffsetPixels(int32_t offset, int32_t factor) {
    const int64_t unit = std::max<int32_t>(ScoreMetrics().unit, 1);
    return int32_t(int64_t(offset) * unit * factor / (16 * 1024));
}

int32_t StaffBottomLine(const StaffPlacement& at) {
    // Two steps lie between neighbouring lines, so five lines give step -8; a staff of one line or
    // none uses the top line.
    return NoteY(at, -2 * (std::max(at.lines, 1) - 1));
}

// Answers how many texts were drawn. Hits are appended, so clearing the vector between paints is
// up to the caller.
int DrawStaffTexts(const ScoreXMap& map, const StaffPlacement& at, int32_t first, int32_t last, int32_t zoom,
                   std::vector<ScoreTextHit>* hits) {
    app::GdiDevice* d = app::Gdi().device;
    song::SongArena* s = song::CurrentSong();
    if (!d || !s || map.points.empty()) return 0;
    const int32_t base = StaffBottomLine(at);
    const song::Addr list = song::EventsOfObject(song::kTableSequences, at.sequence);
    if (!list) return 0;
    int drawn = 0;
    int32_t last_position = INT32_MIN;
    int same[128] = {}; // texts of each kind at the position so far
    for (song::Addr e = song::FirstEventAt(list); e && !song::EventListEndsAt(e); e = song::NextEvent(e)) {
        const uint8_t* b = s->ptr(e);
        if ((b[0] & 0xF0) != kSymbolStatus) continue;
        const uint8_t kind = b[texthead::kKind] & 0x7F;
        if (kind < textkind::kChordText || kind > textkind::kEnding) continue;
        const int32_t position = song::WordPosition(platform::le32(b));
        if (position != last_position)
            std::fill(std::begin(same), std::end(same), 0), last_position = position;
        // Counted before the range, reading and clipping tests, so that a skipped text still uses
        // up its number. FindScoreText counts without those tests and would otherwise land on a
        // different event.
        const int nth = same[kind]++;
        if (position < first || position > last) continue;
        std::string text;
        TextFontRef ref;
        if (ReadTextEvent(e, &text, &ref) < 0) continue;
        b = s->ptr(e); // a special text's source may have grown the song
        const int32_t at_x = MapPositionToPixel(map, at, position + at.offset);
        if (at_x > at.clip_right + 400 || at_x < at.clip_left - 400) continue;
        const int32_t x0 = at_x + TextOffsetPixels(i16_at(b, texthead::kXOffset), at.factor);
        // Stored offsets count upwards while pixels grow downwards, hence the subtraction. An
        // ending takes its height from another byte further down.
        int32_t y =
            base - TextOffsetPixels(kind == textkind::kEnding ? 0 : i16_at(b, texthead::kYOffset), at.factor);
        Drawn r;
        int32_t origin_x = x0, root_right = 0, split_y = 0;
        if (kind == textkind::kText || kind == textkind::kLyric) {
            if (text.empty()) continue;
            const app::GdiFont f = gdi_font(ScoreTextFontAt(ref, zoom));
            const app::GdiFontMetrics m = d->Metrics(f);
            if (kind == textkind::kLyric) y += (b[texthead::kLine] & 0x7F) * (m.ascent + m.descent);
            const int32_t w = d->TextWidth(text, f);
            // Local alignment; the page anchors count only in the page view.
            const int align = b[texthead::kAnchors] & kAnchorMask;
            // With x0 at 200 and a width of 50, alignment 1 starts at 175, alignment 2 at 150 and
            // the others at 200.
            const int32_t left = align == 1 ? x0 - w / 2 : align == 2 ? x0 - w : x0;
            r = draw_text(d, left, y, text, f);
            origin_x = left;
        } else if (kind == textkind::kChordText) {
            std::string upper, lower;
            chord_parts(text, &upper, &lower);
            const app::GdiFont root = gdi_font(ScoreTextFontAt(style_only(kRootStyle), zoom));
            const app::GdiFont ext = gdi_font(ScoreTextFontAt(style_only(kExtensionStyle), zoom));
            r = draw_note_name(d, x0, y, b[9], root);
            int32_t x = r.right;
            const int32_t raise = d->Metrics(ext).ascent * 3 / 4; // the upper text clears the lower
            // Kept for the hit, where they stay 0 for kinds other than chords.
            root_right = r.right, split_y = y - raise;
            if (!lower.empty()) x = std::max(x, draw_text(d, x, y, lower, ext).right);
            if (!upper.empty()) {
                // Both parts start at the root's right edge, one above the other; x keeps the
                // farther end so that a slash bass clears both.
                const Drawn u = draw_text(d, r.right, y - raise, upper, ext);
                x = std::max(x, u.right), r.top = std::min(r.top, u.top);
            }
            if (b[8] & 0x80) {
                if (b[texthead::kAnchors] & kBassUnder) {
                    const app::GdiFontMetrics m = d->Metrics(root);
                    const Drawn under = draw_note_name(d, x0, y + m.ascent + m.descent, b[8], root);
                    r.bottom = under.bottom, x = std::max(x, under.right);
                } else {
                    x = draw_note_name(d, draw_text(d, x, y, "/", root).right, y, b[8], root).right;
                }
            }
            r.right = x;
        } else if (kind == textkind::kTempo) {
            const int mark = b[4] & 0x7F;
            // The number comes from the song's tempo at this position and not from the event, so
            // it follows tempo edits at the next paint. A value of 1200000 reads as 120.
            const double bpm = view::TempoAtPosition(position) / 10000.0;
            const app::GdiFont f = gdi_font(ScoreTextFontAt(style_only(kTempoStyle), zoom));
            if (mark <= 5) {
                const int32_t after = draw_tempo_note(d, x0, y, mark);
                r = draw_text(d, after, y, TempoMarkText(mark, bpm), f);
                // Widens the box over the note: its stem ends about three and a half spaces above
                // the baseline.
                r.left = x0,
                r.top = std::min(r.top, y - 4 * std::max<int32_t>(ScoreMetrics().staff_space, 2));
            } else {
                // The swing marks: two notes joined by a beam.
                const int32_t space = std::max<int32_t>(ScoreMetrics().staff_space, 2);
                const int32_t a = draw_tempo_note(d, x0, y, 0), b2 = draw_tempo_note(d, a + 2, y, 0);
                const int32_t top = y - space / 2 - 3 * space;
                // Each returned x lies three pixels right of its stem, so taking 3 off both makes
                // the beam run from stem to stem. Its height must match the stem top in
                // draw_tempo_note.
                d->Line(a - 3, top, b2 - 3, top, 0, std::max<int32_t>(space / 3, 1), app::GdiPenRop::Copy);
                r = Drawn{x0, b2, top, y};
            }
        } else if (kind == textkind::kEnding) {
            // The length is stored negated with flag bits in its low byte, which the mask clears.
            const int32_t length = -int32_t(platform::le32(b + texthead::kEndingLength)) & ~0xFF;
            const int32_t end_x = MapPositionToPixel(map, at, position + at.offset + std::max(length, 0));
            // At 100 % and with a height byte of 0 the bracket's top line lies 16 pixels above the
            // staff and its strokes are 8 long.
            const int32_t top =
                at.top - TextOffsetPixels(b[4] & 0x7F, at.factor) - 2 * kEndingHeight * zoom / 100;
            const int32_t stroke = kEndingHeight * zoom / 100;
            d->Line(x0, top + stroke, x0, top, 0, 1, app::GdiPenRop::Copy);
            d->Line(x0, top, end_x, top, 0, 1, app::GdiPenRop::Copy);
            if (!b[texthead::kEndingOpen])
                d->Line(end_x, top, end_x, top + stroke, 0, 1, app::GdiPenRop::Copy);
            const app::GdiFont f = gdi_font(ScoreTextFontAt(ref, zoom));
            r = draw_text(d, x0 + 3, top + d->Metrics(f).ascent + 1, text, f);
            r.left = x0, r.top = top, r.right = std::max(r.right, end_x);
            // The hit reports the baseline of the text, which for an ending hangs from the bracket
            // and not from the staff.
            y = top + d->Metrics(f).ascent + 1;
            origin_x = x0 + 3;
        } else {
            continue;
        }
        ++drawn;
        if (hits)
            hits->push_back(ScoreTextHit{at.sequence, e, position, nth, kind, r.left, r.top, r.right,
                                         r.bottom, origin_x, y, root_right, split_y});
    }
    return drawn;
}

// Answers 0 when the song, the sequence or the nth text of that kind is not there. The list is
// sorted by position, so the first event at a later one ends the search.
song::Addr FindScoreText(int32_t sequence, int32_t position, uint8_t kind, int nth) {
    song::SongArena* s = song::CurrentSong();
    const song::Addr list = s ? song::EventsOfObject(song::kTableSequences, sequence) : 0;
    if (!list) return 0;
    for (song::Addr e = song::FindEventAtOrAfter(list, position); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e)) {
        const uint8_t* b = s->ptr(e);
        if (song::WordPosition(platform::le32(b)) != position) return 0;
        // The count goes down only on events of the right kind, since the tests before it stop the
        // rest: nth 1 passes one match and answers the second.
        if ((b[0] & 0xF0) == kSymbolStatus && (b[texthead::kKind] & 0x7F) == kind && nth-- == 0) return e;
    }
    return 0;
}

// The answer points into the vector and is valid only until that changes. A box takes two extra
// pixels at the sides and one above and below.
const ScoreTextHit* ScoreTextAt(const std::vector<ScoreTextHit>& hits, int32_t x, int32_t y) {
    // The last drawn lies on top.
    for (auto it = hits.rbegin(); it != hits.rend(); ++it)
        if (x >= it->left - 2 && x < it->right + 2 && y >= it->top - 1 && y < it->bottom + 1) return &*it;
    return nullptr;
}

} // namespace mizar::score
