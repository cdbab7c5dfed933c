/*
 * Computes where clefs, key signatures, time signatures and bar numbers go on a staff, how wide
 * they are and which glyphs they use, then draws them. Clef numbers index the constant tables, and
 * key bytes are reduced to a position on a flats-to-sharps scale centred on C major, so counts of
 * accidentals are distances from that centre. The sign glyphs go through one helper that consults
 * a shared drawing state, which can suppress output for measuring or also record each glyph.
 * Texts, boxes and lines go straight to the app drawing calls. Sizes derive from the current score
 * metrics, and bar numbers also depend on the working score settings.
 */
#include "score/layout/signs.h"

#include <algorithm>
#include <cstdlib>

#include "app/platform/gdi.h"
#include "platform/core/byteorder.h"
#include "score/layout/score_fonts.h"
#include "score/layout/signatures.h"
#include "score/layout/spelling.h"
#include "score/settings/score_settings.h"
#include "song/events.h"
#include "song/model_state.h"

namespace mizar::score {

namespace {

// The row position is the clef number used elsewhere: DrawClefGlyph tests 0, 3 and 4 by value, and
// the first ten rows pair with kKeyLines. Inserting or reordering rows breaks both. A glyph of 0
// means that nothing is drawn for the clef.
constexpr ClefInfo kClefs[kClefCount] = {
    {"Bass-8", kGlyphFClef, 2, 5, 0, 2, false},    {"Bass", kGlyphFClef, 2, 5, 0, 0, false},
    {"Treble", kGlyphGClef, 6, 5, 2, 2, true},     {"Treble+8", kGlyphGClef, 6, 5, 4, 2, true},
    {"Treble-8", kGlyphGClef, 6, 5, 2, 3, true},   {"Bariton", kGlyphCClef, 0, 5, 3, 0, false},
    {"Tenor", kGlyphCClef, 2, 5, 2, 0, false},     {"Alto", kGlyphCClef, 4, 5, 0, 0, false},
    {"Mezzosop.", kGlyphCClef, 6, 5, 0, 1, false}, {"Soprano", kGlyphCClef, 8, 5, 0, 2, false},
    {"Drum.0", kGlyphDrumClef, 0, 0, 2, 2, false}, {"Drum.1", kGlyphDrumClef, 0, 1, 2, 2, false},
    {"Drum.2", kGlyphDrumClef, 1, 2, 1, 1, false}, {"Drum.3", kGlyphDrumClef, 2, 3, 1, 1, false},
    {"Drum.4", kGlyphDrumClef, 3, 4, 0, 0, false}, {"Drum.5", kGlyphDrumClef, 4, 5, 0, 0, false},
    {"Drum.6", kGlyphDrumClef, 5, 6, 0, 0, false}, {"Drum.7", kGlyphDrumClef, 6, 7, 0, 0, false},
    {"Drum.8", kGlyphDrumClef, 7, 8, 0, 0, false}, {"no clef.0", 0, 0, 0, 0, 0, false},
    {"no clef.1", 0, 0, 1, 0, 0, false},           {"no clef.2", 0, 0, 2, 0, 0, false},
    {"no clef.3", 0, 0, 3, 0, 0, false},           {"no clef.4", 0, 0, 4, 0, 0, false},
    {"no clef.5", 0, 0, 5, 0, 0, false},           {"no clef.6", 0, 5, 6, 0, 0, false},
    {"no clef.7", 0, 0, 7, 0, 0, false},           {"no clef.8", 0, 0, 8, 0, 0, false},
    {"T A B", kGlyphTabClef, 5, 6, 0, 0, false},
};

// Where a clef's key accidentals go (half spaces below the top line): first sharp, the highest
// line a sharp may take, first flat and the highest line a flat may take.
struct KeyLines {
    // Smaller values lie higher on the staff, and negative ones are above the top line.
    int8_t sharp_start, sharp_limit, flat_start, flat_limit;
};
constexpr KeyLines kKeyLines[kLastKeyClef + 1] = {
    {2, 1, 6, 3},  {2, 1, 6, 3}, {0, -1, 4, 1}, {0, -1, 4, 1}, {0, -1, 4, 1},
    {4, -1, 1, 1}, {6, 0, 3, 0}, {1, 0, 5, 2},  {3, 1, 7, 1},  {5, 2, 2, 2},
};

// The low half holds major names from seven flats to seven sharps, the high half the minor names
// with the same accidentals: entry 7 is C and entry 23 is A. Entries 15 and 31 match no key.
constexpr const char* kKeyNames[32] = {"Cb", "Gb", "Db", "Ab", "Eb", "Bb", "F ", "C ", "G ", "D ", "A ",
                                       "E ", "B ", "F#", "C#", "??", "Ab", "Eb", "Bb", "F ", "C ", "G ",
                                       "D ", "A ", "E ", "B ", "F#", "C#", "G#", "D#", "A#", "??"};

void glyph_at(int32_t x, int32_t y, uint16_t code) {
    SignsDrawState& st = SignsDrawing();
    // Returning before the recorder is touched means a measuring pass neither draws nor records.
    // Outside measuring, a recorder gets the glyph in addition to the drawing.
    if (st.measure_only) return;
    if (st.recorder) st.recorder->push_back({x, y, code});
    DrawScoreGlyph(x, y, code);
}

// Never less than 1, so sizes derived from it do not collapse to zero or turn negative when the
// metrics hold no usable staff space.
int32_t space() {
    return std::max<int32_t>(1, ScoreMetrics().staff_space);
}

int32_t eighths(int32_t n) {
    // Multiplies before dividing to keep precision; the result is truncated, so 5 eighths of a
    // space of 6 give 30 / 8 = 3.
    return n * space() / 8;
}

// The key's lines for `count` accidentals in the key's direction.
std::vector<int> lines_of(int clef, bool sharps, int count) {
    std::vector<int> out;
    // Clefs without a row in kKeyLines, such as drum and tablature clefs, yield an empty list,
    // which callers treat as no accidentals.
    if (clef < 0 || clef > kLastKeyClef) return out;
    const KeyLines& k = kKeyLines[clef];
    int line = sharps ? k.sharp_start : k.flat_start;
    for (int i = 0; i < count; ++i) {
        out.push_back(line);
        // Each sharp is a fourth below the last in steps of the scale, written here as 4 half
        // spaces up, and each flat 3 up. A line above the limit drops an octave, 7 half spaces.
        // Treble sharps start at 0: -4 passes the limit -1 and becomes 3, then -1, then -5 becomes
        // 2, giving 0, 3, -1, 2.
        line -= sharps ? 4 : 3;
        if (line < (sharps ? k.sharp_limit : k.flat_limit)) line += 7;
    }
    return out;
}

int key_of(uint8_t key) {
    const int k = key & keybyte::kKeyMask;
    return k > 14 ? kKeyCMajor : k; // 15 names no key: read as C major
}

} // namespace

const ClefInfo& Clef(int clef) {
    // Out-of-range numbers are clamped, so a negative one gives the first row and one past the end
    // the last row. Callers may pass an unchecked clef.
    return kClefs[std::clamp(clef, 0, kClefCount - 1)];
}

std::string KeyName(uint8_t key) {
    // Five bits cover exactly the 32 names, so any key byte is a valid index. Unlike the drawing
    // code, this does not read 15 as C major but prints its placeholder.
    return kKeyNames[key & 0x1F];
}

void DrawKeyName(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t key) {
    app::FrameBox(x, y, w, h);
    app::DrawString(x + 3, y + h - 3, KeyName(key));
}

std::vector<int> KeyAccidentalLines(int clef, uint8_t key) {
    const int k = key_of(key);
    return lines_of(clef, k > kKeyCMajor, std::abs(k - kKeyCMajor));
}

bool KeyDrawsNaturals(uint8_t old_key, uint8_t new_key) {
    const int o = key_of(old_key), n = key_of(new_key);
    // True when the new key loses accidentals of the old one, either by moving back toward C major
    // or by crossing to the other side. Adding more of the same kind, or leaving C major, needs no
    // naturals.
    const bool drops = (o > kKeyCMajor && n < o) || (o < kKeyCMajor && n > o);
    if (!drops) return false;
    // "Show Naturals" off (the flag set): naturals only before C major.
    if (WorkingScoreSettings()[ss::kSignatureFlags] & 0x02) return n == kKeyCMajor;
    return true;
}

namespace {

// The naturals' lines: the old key's accidentals the new key no longer has.
std::vector<int> natural_lines(int clef, uint8_t old_key, uint8_t new_key) {
    if (!KeyDrawsNaturals(old_key, new_key)) return {};
    const int o = key_of(old_key), n = key_of(new_key);
    const bool old_sharps = o > kKeyCMajor;
    const int old_count = std::abs(o - kKeyCMajor);
    // On a change between sharps and flats, or to C major, the whole old signature is cancelled;
    // otherwise just the difference in count is.
    const bool turns = (n > kKeyCMajor) != old_sharps || n == kKeyCMajor;
    const int drop = turns ? old_count : std::abs(o - n);
    std::vector<int> all = lines_of(clef, old_sharps, old_count);
    // Accidentals are listed in the order they are added, so the ones lost are at the tail. Going
    // from four sharps to two in treble takes 0, 3, -1, 2 and returns -1, 2. The min keeps the
    // iterator in range when the clef has no key lines and the list is empty.
    return std::vector<int>(all.end() - std::min<int>(drop, int(all.size())), all.end());
}

} // namespace

int32_t KeySignatureWidth(KeySignatureObject& o) {
    // Both widths are reset first, so a hidden signature or a clef without key lines leaves no
    // stale values in the object.
    o.accidentals_width = o.full_width = 0;
    if (o.clef > kLastKeyClef || o.clef < 0 || o.hidden) return 0;
    const int n = key_of(o.new_key);
    const int count = std::abs(n - kKeyCMajor);
    // Each group that is present gets 4 eighths, half a space, of padding once, and an absent
    // group takes no room at all. The naturals below follow the same rule.
    const int32_t acc = count ? eighths(count * (n > kKeyCMajor ? kSharpWidth : kFlatWidth) + 4) : 0;
    const size_t naturals = natural_lines(o.clef, o.old_key, o.new_key).size();
    const int32_t nat = naturals ? eighths(int32_t(naturals) * kNaturalWidth + 4) : 0;
    o.accidentals_width = acc;
    o.full_width = acc + nat;
    return o.full_width;
}

// Draws the cancelling naturals first, then the new accidentals, each non-empty group preceded by
// the symbol gap. Returns the x after the last glyph, or x unchanged when nothing is drawn, so the
// caller can continue from there.
int32_t DrawKeySignature(int32_t x, int32_t top, int clef, uint8_t old_key, uint8_t new_key) {
    if (clef < 0 || clef > kLastKeyClef) return x;
    const int32_t s = space(), gap = ScoreMetrics().symbol_gap;
    const std::vector<int> naturals = natural_lines(clef, old_key, new_key);
    if (!naturals.empty()) {
        x += gap;
        for (int line : naturals) {
            glyph_at(x, top + (s * line + 1) / 2, kGlyphNatural);
            x += eighths(kNaturalWidth);
        }
    }
    const int n = key_of(new_key);
    if (n != kKeyCMajor) {
        x += gap;
        const bool sharps = n > kKeyCMajor;
        for (int line : KeyAccidentalLines(clef, new_key)) {
            glyph_at(x, top + (s * line + 1) / 2, sharps ? kGlyphSharp : kGlyphFlat);
            x += eighths(sharps ? kSharpWidth : kFlatWidth);
        }
    }
    return x;
}

void DrawClefGlyph(int32_t x, int32_t top, int32_t staff_space, int clef) {
    const ClefInfo& c = Clef(clef);
    // A staff_space of 0 means the current metrics. A non-zero value sets the scale and also
    // selects the other set of offsets for the small eight below.
    const int32_t s = staff_space ? staff_space : space();
    if (clef >= kTablatureClef) {
        // Centred between the top and the bottom line of its six.
        const GlyphBox b = GlyphBounds(kGlyphTabClef);
        const int32_t middle = top + (c.staff_lines - 1) * s / 2;
        // Subtracting the box's own top and half its height puts the centre of the glyph's bounds,
        // not its origin, on the middle of the staff.
        glyph_at(x, middle - b.top - b.height / 2, kGlyphTabClef);
        return;
    }
    if (!c.glyph) return;
    glyph_at(x, top + c.glyph_offset * s / 2, c.glyph);
    const int32_t digit_x = x + s / 2;
    // Only the three octave clefs, rows 0, 3 and 4, get an eight: below the staff's clef for 0 and
    // 4, above it for 3.
    switch (clef) {
    case 0:
        glyph_at(digit_x, top + (staff_space ? 6 * s : 4 * s), kGlyphClefEight);
        break;
    case 4:
        glyph_at(staff_space ? digit_x : digit_x + s, top + (staff_space ? 7 * s : 5 * s / 2),
                 kGlyphClefEight);
        break;
    case 3:
        glyph_at(staff_space ? digit_x : digit_x - s, top - (staff_space ? 2 * s : 3 * s), kGlyphClefEight);
        break;
    default:
        break;
    }
}

TimeSignatureLook TimeSignatureLookOf(song::Addr event) {
    TimeSignatureLook t;
    song::SongArena* a = song::CurrentSong();
    // The event spans three units, so its last byte must lie inside the arena before any field is
    // read. Without a song, or with another status byte, the default look is returned.
    if (!a || !a->contains(event + 3 * song::ev::kUnit - 1)) return t;
    const uint8_t* e = a->ptr(event);
    if ((e[0] & 0xF0) != kTimeSignatureStatus) return t;
    t.numerator = e[5] & 0x7F;
    // The code is a power of two: 3 stands for a denominator of 8.
    t.denominator_code = e[4] & 7;
    t.flags = e[16];
    if (t.flags & kSigGrouping) GetSignatureGrouping(t.grouping, event);
    return t;
}

namespace {

bool prints_grouping(const TimeSignatureLook& t) {
    // Both flags must be set and the first group non-zero. A zero ends the list, which holds at
    // most six groups.
    return (t.flags & (kSigGrouping | kSigCompound)) == (kSigGrouping | kSigCompound) && t.grouping[0];
}

} // namespace

// Returns fixed units that do not scale with the staff space, unlike the width DrawTimeSignature
// returns. Groups of 3 and 2 give 3 + 6 = 9, and a group of 10 or more adds 3.
int32_t TimeSignatureWidth(const TimeSignatureLook& t) {
    if (t.flags & kSigHidden) return 0;
    if (t.flags & kSigCommonTime) return 5;
    if (prints_grouping(t)) {
        int32_t w = 0;
        for (int i = 0; i < 6 && t.grouping[i]; ++i)
            w += (i == 0 ? 3 : 6) + (t.grouping[i] >= 10 ? 3 : 0);
        return w;
    }
    // Codes below 4 are denominators up to 8, a single digit; a second digit in either row needs
    // the wider value.
    return t.numerator < 10 && t.denominator_code < 4 ? 5 : 9;
}

int32_t TimeSignatureWidth(song::Addr event) {
    return TimeSignatureWidth(TimeSignatureLookOf(event));
}

int32_t DrawTimeSignature(int32_t x, int32_t staff_top, const TimeSignatureLook& t, bool printing) {
    const int32_t s = space(), digit = 3 * s / 2;
    // The digits and the common-time symbols stand on their base line: the upper row on the
    // middle line, the lower one two spaces lower.
    const int32_t top = staff_top + 2 * s;
    // The clamp limits the printed denominator to 64, which keeps it within two digits.
    const int denominator = 1 << std::clamp(t.denominator_code, 0, 6);
    auto digits = [](int n) { return n >= 10 ? 2 : 1; };
    int32_t upper = 0;
    if (t.flags & kSigCommonTime) {
        upper = 2 * s;
    } else if (prints_grouping(t)) {
        for (int i = 0; i < 6 && t.grouping[i]; ++i)
            upper += (i ? s : 0) + digits(t.grouping[i]) * digit;
    } else {
        upper = digits(t.numerator) * digit;
    }
    const int32_t lower = (t.flags & kSigCommonTime) ? 0 : digits(denominator) * digit;
    // The wider row sets the width and the other is centred on it. For 12/8 with a space of 8, a
    // digit is 12 wide, so the rows are 24 and 12 and the 8 starts at x + 6.
    const int32_t width = std::max(upper, lower);
    if (t.flags & kSigHidden) {
        // A hidden signature shows as a cross on screen and not in print. These lines bypass
        // glyph_at, so measure_only has to be tested here. The width is returned either way.
        if (!printing && !SignsDrawing().measure_only) {
            app::DrawLine(x, staff_top, x + width, staff_top + 4 * s);
            app::DrawLine(x, staff_top + 4 * s, x + width, staff_top);
        }
        return width;
    }
    if (t.flags & kSigCommonTime) {
        glyph_at(x, top, t.numerator == 2 ? glyph::kCutTime : glyph::kCommonTime);
        return width;
    }
    auto number = [&](int32_t at, int32_t y, int n) {
        if (n >= 10) {
            glyph_at(at, y, uint16_t(glyph::kDigit0 + (n / 10) % 10));
            at += digit;
        }
        glyph_at(at, y, uint16_t(glyph::kDigit0 + n % 10));
        // Returns the x after the number, which lets the grouping loop chain plus signs and
        // numbers.
        return at + digit;
    };
    int32_t ux = x + (width - upper) / 2;
    if (prints_grouping(t)) {
        for (int i = 0; i < 6 && t.grouping[i]; ++i) {
            if (i) {
                glyph_at(ux, top, kGlyphPlus);
                ux += s;
            }
            ux = number(ux, top, t.grouping[i]);
        }
    } else {
        number(ux, top, t.numerator);
    }
    number(x + (width - lower) / 2, top + 2 * s, denominator);
    return width;
}

// Values from 1000 up count as 4 digits, and negative ones as 1.
int DigitCount(int32_t n) {
    return n < 10 ? 1 : n < 100 ? 2 : n < 1000 ? 3 : 4;
}

// An empty result means that this bar gets no number. The checks run from the flags that suppress
// numbers, through the start value, to the step rule, and DrawBarNumber relies on the same answer.
std::string BarNumberText(int32_t bar, const BarNumberPlace& p) {
    const ScoreSettings& st = WorkingScoreSettings();
    const uint8_t flags = st[ss::kBarFlags];
    if (flags & 0x08) return {};
    if (p.linear_view && (flags & 0x01)) return {};
    const int32_t offset = int16_t(SettingsU16(st, ss::kBarOffset));
    const int32_t start = st[ss::kBarStartWith], step = st[ss::kBarStep];
    const int32_t printed = bar + offset;
    if (printed < start) return {};
    // Counting starts at the start value, so start 1 and step 4 number bars 1, 5 and 9. A step of
    // 0 numbers just the first bar of each line. The early return above keeps the difference from
    // being negative.
    bool numbered = step > 0 ? (printed - start) % step == 0 : p.line_start;
    if (!numbered && (flags & 0x04)) {
        const int t = p.bar_line_type & 0x7F;
        // With flag 0x04, a bar skipped by the step rule is still numbered when its line type,
        // without the top bit, is none of these three values.
        numbered = t != 0 && t != 16 && t != 32;
    }
    if (!numbered) return {};
    std::string text = std::to_string(printed);
    // When the place covers several bars the text is a range. The offset applies to both ends:
    // bars 5 to 8 with offset 2 give 7-10.
    if (p.last_bar > bar) text += "-" + std::to_string(p.last_bar + offset);
    return text;
}

bool DrawBarNumber(int32_t x, int32_t next_x, int32_t top, int32_t bottom, int32_t bar,
                   const BarNumberPlace& p) {
    const std::string text = BarNumberText(bar, p);
    if (text.empty()) return false;
    const ScoreSettings& st = WorkingScoreSettings();
    const uint8_t flags = st[ss::kBarFlags];
    // The position is in sixteenths of a space and signed: negative is measured up from the top
    // line, zero or positive down from the bottom line.
    const int32_t s = space(), vert = int8_t(st[ss::kBarVertPosition]);
    const bool above = vert < 0;
    // Flag 0x40 limits numbers to the outer staff on the chosen side: the top staff when above,
    // the bottom staff when below.
    if ((flags & 0x40) && (above ? !p.top_staff : !p.bottom_staff)) return false;
    const ClefInfo& c = Clef(p.clef);
    int32_t y;
    if (above) {
        int32_t clear = c.clearance_above * 16 + (c.extra_clearance ? ScoreGlyphs().clef_clearance : 0);
        // The setting can move the number farther out but not into the clef's clearance. With a
        // clearance of 2 spaces, -16 becomes -32, and a space of 8 gives top - 16. The branch
        // below mirrors this with max.
        y = top + std::min(vert, -clear) * s / 16;
    } else {
        y = bottom + std::max<int32_t>(vert, c.clearance_below * 16) * s / 16;
    }
    int32_t at = x;
    // Flag 0x02 places the number midway between the two x values and takes precedence over the
    // shift used at the start of a line.
    if (flags & 0x02)
        at = (x + next_x) / 2;
    else if (p.line_start)
        at = x + s + ScoreMetrics().symbol_gap;
    app::DrawString(at, y, text);
    return true;
}

// One static instance serves all callers, so measure_only or a recorder set through this reference
// stays in effect for later drawing until it is changed back.
SignsDrawState& SignsDrawing() {
    static SignsDrawState s;
    return s;
}

void SetSignGlyphRecorder(std::vector<SignGlyph>* out) {
    // The vector is not owned and must outlive its use here; passing null stops the recording.
    SignsDrawing().recorder = out;
}

} // namespace mizar::score
