// The staff layout pass and its rhythm: step lengths and values, ties, beams and chord finishing.
#include "score/layout/staff_layout.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>

#include "platform/core/byteorder.h"
#include "score/layout/attributes.h"
#include "score/layout/note_symbols.h"
#include "score/layout/signatures.h"
#include "score/layout/signs.h"
#include "score/layout/spelling.h"
#include "score/settings/score_settings.h"
#include "score/settings/score_styles.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mizar::score {

namespace {

constexpr int32_t kStraightBase = 245760;
constexpr int32_t kTripletBase[4] = {0, 327680, 163840, 81920};
constexpr int32_t kDefaultLengths[12] = {3840, 1920, 1280, 960, 640, 480, 320, 240, 160, 120, 80, 60};
constexpr int32_t kDefaultDivisions[12] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64};
constexpr int kDefaultQuantize[9] = {3, 3, 7, 4, 11, 8, 15, 12, 19};
constexpr int32_t kDefaultNoteTicks = 240;
constexpr size_t kMaxChordNotes = 64; // what one chord record holds at most (its size stays 16-bit)
constexpr size_t kStateSpacing = 500; // bytes of list between staff-state records
constexpr int32_t kHalfNote = kWholeNote / 2;
constexpr int kCodeWhole = 80, kCodeHalf = 72, kCodeQuarter = 64, kCodeEighth = 56, kCodeDoubleWhole = 88;

int32_t floor_div(int32_t a, int32_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

void put16(ScoreDisplayList& l, size_t at, int32_t v) {
    platform::put_le16(l.bytes.data() + at, uint16_t(int16_t(v)));
}
void put32(ScoreDisplayList& l, size_t at, int32_t v) {
    platform::put_le32(l.bytes.data() + at, uint32_t(v));
}
int16_t get16(const ScoreDisplayList& l, size_t at) {
    return int16_t(platform::le16(l.bytes.data() + at));
}

struct StaffNote {
    int32_t start = 0, end = 0;
    int32_t event = 0; // offset from the sequence's first event
    uint8_t pitch = 0;
    bool rest = false; // a rest the user put in: shown as a rest, never as a head
};

// A clef change on the staff.
struct StaffClef {
    int32_t start = 0;
    int32_t event = 0;
    int clef = 2;
};

// A score meta event (or sustain pedal controller) of the staff's sequence.
struct StaffMeta {
    int32_t start = 0, end = 0;
    int32_t event = 0;
    uint8_t status = 0, kind = 0, value = 0;
    bool written = false; // an octave line is written before its step's notes
};

struct Sounding {
    int spelled = 0; // (diatonic << 8) | accidental
    int32_t end = 0;
    int32_t event = 0;
    bool tied = false;
    bool rest = false;     // a user rest: alone in its step
    uint8_t overrides = 0; // the note's syncopation (bits 0-1) and interpretation (bits 4-5) override
};

struct BeamEntry {
    size_t record = 0;
    int code = 0;
    bool rest = false;
    bool aligned = false;
    uint8_t direction = 0; // in force when written; 0 none
};

// The pass's working state for the staff.
struct Pass {
    ScoreDisplayList& list;
    const StaffLayoutInput& in;
    StaffLayoutStats stats;
    std::vector<StaffNote> notes;
    size_t next_note = 0;
    std::vector<StaffMeta> metas;
    size_t next_meta = 0;
    std::vector<StaffClef> clefs;
    size_t next_clef = 0;
    std::vector<std::pair<int32_t, int32_t>> octave_ends; // (end, event) of open octave lines
    std::vector<Sounding> chord;
    SignatureInfo sig;
    int32_t pos = 0, bar_start = 0, next_bar = 0, beat_start = 0, next_beat = 0;
    int32_t next_sig = kNoPosition;
    int32_t grid = 61440;
    int32_t triplet_grid = 0;
    // The tuplet in force: it spans up to tuplet_end with c notes in the time of n, unit u.
    int32_t tuplet_end = INT32_MIN, tuplet_unit = 0;
    int tuplet_count = 0, tuplet_normal = 0;
    uint8_t tuplet_placement = 0; // bits 6-7 of an explicit definition's byte 0
    int tuplets = 0;
    int dots = 1;
    bool interpretation = true, syncopation = false, cut = true;
    int32_t release = -1; // the release point nextim leaves, -1 none
    int code = 0;
    bool aligned = false;
    int32_t align0 = 0;
    int32_t width = 0; // running width of the pass, map units
    std::vector<BeamEntry> beam;
    int32_t beam_end = 0;
    bool beam_forced = false; // the group's last chord holds its beam on
    bool half_group = false;
    int32_t last_state = -1;
    int clef = 2;
    int octave = 0; // the octave shift in force (0 none, 1 and 2 up, 3 and 4 down)
    uint8_t key = 7;
    int32_t step_flag = dobj::kRestartStep;

    Pass(ScoreDisplayList& l, const StaffLayoutInput& i) : list(l), in(i) {}

    int32_t unit() const { return std::max(1, in.unit); }
    // The key a staff writes for a key in force: moved by the staff's transposition.
    uint8_t written_key(uint8_t concert) const {
        return uint8_t(TransposeKey(concert, int8_t(in.stave[stv::kTranspose])));
    }
    int32_t spacing() const { return 6 * unit() / 4; }
    int32_t map(int32_t p) const { return p + in.offset; }
    uint8_t setting(size_t at) const { return WorkingScoreSettings()[at]; }

    int32_t append(uint16_t n, uint8_t type, uint8_t flags, int32_t position) {
        const int32_t at = AppendDisplayObject(list, n, type, flags, map(position));
        if (at < 0) {
            ++stats.objects_skipped;
            stats.retry = true;
        }
        return at;
    }

    // ---- Notes ------------------------------------------------------------------------------
    bool staff_takes(uint8_t status, uint8_t pitch, uint8_t velocity) const {
        if ((status & 0xF0) != 0x90 || velocity == 0) return false;
        const uint8_t low = in.stave[stv::kLow], high = in.stave[stv::kHigh];
        const uint16_t mask = platform::le16(in.stave.data() + stv::kMask);
        // A record without a range or channels (a staff made without a style) takes every note.
        if (high == 0 && mask == 0) return true;
        if (pitch < low || pitch > high) return false;
        return mask == 0 || (mask & (1u << (status & 0x0F)));
    }

    void collect_notes() {
        const song::Addr first = song::FirstEventOfSequence(in.sequence);
        if (!first) return;
        song::Addr e = first;
        for (int guard = 0; e && !song::EventListEndsAt(e) && guard < (1 << 24); ++guard) {
            const song::Addr next = song::NextEvent(e);
            const uint8_t status = song::UnitStatus(e);
            const uint8_t pitch = song::UnitData1(e), velocity = song::UnitData2(e);
            // Octave lines go on the staff they name, as clef changes; other symbols on one staff.
            const int kind = meta_kind(status, pitch);
            const bool takes = kind == 'Q' && (status & 0xF0) == 0x70 ? takes_clef(e, next) : in.symbols;
            if (const int k = takes ? kind : -1; k >= 0) {
                StaffMeta m;
                m.start = song::WordPosition(song::UnitWord(e));
                const int32_t length = song::EventLengthIfAny(e);
                m.end = int32_t(std::min<int64_t>(int64_t(m.start) + std::max(length, 0), kNoPosition));
                m.event = int32_t(e - first);
                m.status = status;
                m.kind = uint8_t(k);
                m.value = velocity & 0x7F;
                if (m.start >= in.first && m.start < in.last) metas.push_back(m);
            }
            if ((status & 0xF0) == 0x70 && pitch == kClefChangeKind && takes_clef(e, next)) {
                StaffClef c;
                c.start = song::WordPosition(song::UnitWord(e));
                c.event = int32_t(e - first);
                c.clef = std::clamp(velocity & 0x7F, 0, 28);
                if (c.start >= in.first && c.start < in.last) clefs.push_back(c);
            }
            if (staff_takes(status, pitch, velocity)) {
                StaffNote n;
                n.start = song::WordPosition(song::UnitWord(e));
                int32_t length = song::HasEventLength(e) ? song::GetEventLength(e) : 0;
                if (length <= 0) length = kDefaultNoteTicks << 8;
                // A damaged length must not carry the end past the largest position.
                n.end = int32_t(std::min<int64_t>(int64_t(n.start) + length, kNoPosition));
                n.event = int32_t(e - first);
                n.pitch = pitch;
                n.rest = IsUserRest(e);
                // Notes past the staff's end are left out.
                if (n.start >= in.first && n.start < in.last) notes.push_back(n);
            }
            if (next <= e) break;
            e = next;
        }
        std::stable_sort(notes.begin(), notes.end(),
                         [](const StaffNote& a, const StaffNote& b) { return a.start < b.start; });
        std::stable_sort(metas.begin(), metas.end(),
                         [](const StaffMeta& a, const StaffMeta& b) { return a.start < b.start; });
        std::stable_sort(clefs.begin(), clefs.end(),
                         [](const StaffClef& a, const StaffClef& b) { return a.start < b.start; });
    }

    // Whether a clef change (or octave line) event belongs to this staff: the staff it names, or the
    // staff that shows the sequence's symbols.
    bool takes_clef(song::Addr e, song::Addr next) const {
        song::SongArena* sg = song::CurrentSong();
        if (!sg || next <= e || !sg->contains(next - 1)) return false;
        const int named = ClefChangeStaff(sg->ptr(e), size_t(next - e));
        if (named < 0) return in.symbols;
        return named == in.staff || (in.last_staff && named > in.staff);
    }

    // The clef changes of this step, each written before the step's notes, which then read in it.
    // Answers their room.
    int32_t clef_changes(int32_t before) {
        int32_t widths = 0;
        const int32_t limit = pos + grid_now() / 2;
        while (next_clef < clefs.size() && clefs[next_clef].start < limit) {
            const StaffClef& c = clefs[next_clef++];
            const int32_t at = append(dobj::kClefSize, dobj::kClef, 0x18, pos);
            if (at < 0) continue;
            const int32_t behind = 8 * (unit() / 2);
            put16(list, size_t(at) + dobj::kClefFront, before + widths);
            put16(list, size_t(at) + dobj::kClefBehind, behind);
            put16(list, size_t(at) + dobj::kClefNumber, c.clef);
            put32(list, size_t(at) + dobj::kClefEvent, c.event);
            widths += behind;
            clef = c.clef;
            SetCurrentClef(clef, octave);
        }
        return widths;
    }

    // The octave lines that end or start at this step, before its notes, which then read in the
    // shift in force.
    void octave_changes() {
        const int32_t limit = pos + grid_now() / 2;
        if (!octave_ends.empty() && std::min_element(octave_ends.begin(), octave_ends.end())->first < limit)
            close_octaves(limit);
        for (size_t k = next_meta; k < metas.size() && metas[k].start < limit; ++k) {
            StaffMeta& m = metas[k];
            if (m.kind != 'Q' || m.written) continue;
            m.written = true;
            symbol_record(m);
        }
    }

    // The symbol kind a staff shows for an event: score meta events other than texts, and the
    // sustain pedal (kind 0x40 on a controller status); -1 for the rest.
    static int meta_kind(uint8_t status, uint8_t data1) {
        if ((status & 0xF0) == 0xB0) return data1 == 64 ? 0x40 : -1;
        if ((status & 0xF0) != 0x70) return -1;
        const int k = data1 & 0x7F;
        switch (k) {
        case '>':
        case '?':
        case 'B':
        case 'C':
        case 'I':
        case 'N':
        case 0x40:
        case 'A':
        case 'Q':
        case 'M':
        case 'E':
        case 'D':
            return k;
        default:
            return -1;
        }
    }
    static bool bar_rest_kind(uint8_t k) { return k == 'M' || k == 'E' || k == 'D'; }

    int32_t symbol_record(const StaffMeta& m) {
        const bool extent = m.kind == 0x40 && (m.status & 0xF0) == 0x70 ? true : m.kind == 'A';
        const uint8_t type = m.kind == 'Q' ? dobj::kOctaveBegin
                             : extent      ? dobj::kExtentSymbol
                                           : dobj::kSymbol;
        const int32_t at = append(dobj::kSymbolSize, type, 0x08, m.start);
        if (at < 0) return -1;
        put32(list, size_t(at) + dobj::kSymbolEvent, m.event);
        list.bytes[size_t(at) + dobj::kSymbolKind] = m.kind;
        list.bytes[size_t(at) + dobj::kSymbolValue] = m.value;
        list.bytes[size_t(at) + dobj::kSymbolStatus] = m.status;
        put32(list, size_t(at) + dobj::kSymbolEnd, map(std::max(m.end, m.start)));
        if (type == dobj::kOctaveBegin) {
            octave_ends.emplace_back(std::max(m.end, m.start), m.event);
            octave = std::min<int>(m.value, 4);
            SetCurrentClef(clef, octave);
        }
        return at;
    }

    // The closing records of octave lines that end before `limit`.
    void close_octaves(int32_t limit) {
        std::sort(octave_ends.begin(), octave_ends.end());
        size_t k = 0;
        for (; k < octave_ends.size() && octave_ends[k].first < limit; ++k) {
            const int32_t at =
                append(dobj::kSymbolSize, dobj::kOctaveEnd, 0x08, std::max(octave_ends[k].first, in.first));
            if (at < 0) break;
            put32(list, size_t(at) + dobj::kSymbolEvent, octave_ends[k].second);
            list.bytes[size_t(at) + dobj::kSymbolKind] = 'Q';
            put32(list, size_t(at) + dobj::kSymbolEnd, map(octave_ends[k].first));
        }
        octave_ends.erase(octave_ends.begin(), octave_ends.begin() + ptrdiff_t(k));
        if (k && octave_ends.empty() && octave) {
            octave = 0;
            SetCurrentClef(clef, 0);
        }
    }

    // The free symbols that start before `limit`, after the step's own record.
    void emit_symbols(int32_t limit) {
        while (next_meta < metas.size() && metas[next_meta].start < limit) {
            const StaffMeta& m = metas[next_meta++];
            if (bar_rest_kind(m.kind) && (m.status & 0xF0) == 0x70) continue; // taken at the bar start
            if (m.written) continue;
            if (symbol_record(m) < 0) return;
        }
        close_octaves(limit);
    }

    // Whether a bar from `from` to `to` holds no note and nothing sounds into it.
    bool bar_empty(int32_t from, int32_t to) const {
        for (size_t i = next_note; i < notes.size() && notes[i].start < to; ++i)
            if (notes[i].start >= from - grid / 2) return false;
        return true;
    }

    // A multiple bar rest or bar repeat that starts in the bar: one record over the bars it covers,
    // the pass moved to their end. False when the bar has none.
    bool bar_rest() {
        if (pos != bar_start || !chord.empty()) return false;
        size_t k = next_meta;
        while (k < metas.size() && metas[k].start < next_bar &&
               !(bar_rest_kind(metas[k].kind) && (metas[k].status & 0xF0) == 0x70))
            ++k;
        if (k >= metas.size() || metas[k].start >= next_bar || metas[k].start < bar_start) return false;
        const StaffMeta m = metas[k];
        const bool repeat = m.kind == 'D';
        int wanted = repeat ? (m.value >= 2 ? 2 : 1) : m.value; // 0: as many empty bars as follow
        if (!repeat && !bar_empty(bar_start, next_bar)) return false;
        // The symbols before it still come in front.
        emit_symbols(m.start);
        next_meta = std::max(next_meta, k + 1);
        const int32_t start = pos;
        int bars = 0;
        SignatureInfo keep = sig;
        int32_t end = bar_start, after = next_bar;
        for (int guard = 0; guard < 4096 && end < in.last; ++guard) {
            if (wanted > 0 && bars >= wanted) break;
            if (!repeat && !bar_empty(end, after)) break;
            ++bars;
            end = after;
            if (end >= in.last) break;
            enter_bar(end);
            after = next_bar;
        }
        if (bars == 0) {
            sig = keep;
            enter_bar(start);
            return false;
        }
        const int32_t at =
            append(dobj::kBarRestSize, repeat ? dobj::kBarRepeat : dobj::kMultiRest, dobj::kBarStep, start);
        if (at >= 0) {
            put16(list, size_t(at) + dobj::kBarRestFront, unit());
            put16(list, size_t(at) + dobj::kBarRestWidth, 6 * unit());
            put32(list, size_t(at) + dobj::kBarRestEnd, map(end));
            put16(list, size_t(at) + dobj::kBarRestBars, bars);
            put32(list, size_t(at) + dobj::kBarRestEvent, m.event);
            list.bytes[size_t(at) + dobj::kBarRestKind] = m.kind;
        }
        // A repeated bar's own notes are not shown.
        while (next_note < notes.size() && notes[next_note].start < end - grid / 2)
            ++next_note;
        width += 7 * unit();
        pos = end;
        if (pos < in.last) enter_bar(pos);
        next_bar = pos; // the next step starts the bar after the rest with its bar line
        return true;
    }

    // The next note's start; a user rest under a sounding note is passed over, as the step will.
    int32_t next_start() const {
        int32_t held = INT32_MIN;
        for (const Sounding& o : chord)
            if (!o.rest) held = std::max(held, o.end);
        for (size_t k = next_note; k < notes.size(); ++k)
            if (!notes[k].rest || held == INT32_MIN || notes[k].start >= held - grid / 2)
                return notes[k].start;
        return kNoPosition;
    }
    int32_t earliest_end() const {
        int32_t e = kNoPosition;
        for (const Sounding& s : chord)
            e = std::min(e, s.end);
        if (cut) e = std::min(e, next_start());
        return e;
    }

    void collect_step() {
        bool cleared = false;
        const int32_t g = grid_now();
        while (next_note < notes.size() && notes[next_note].start < pos + g / 2) {
            const StaffNote& n = notes[next_note++];
            // A user rest stands alone: it is taken only while nothing sounds, and a note that
            // starts with it ends it.
            if (n.rest && (n.end <= pos + g / 2 || std::any_of(chord.begin(), chord.end(),
                                                               [](const Sounding& o) { return !o.rest; })))
                continue;
            if (!n.rest)
                chord.erase(
                    std::remove_if(chord.begin(), chord.end(), [](const Sounding& o) { return o.rest; }),
                    chord.end());
            if (n.rest) {
                chord.clear();
                Sounding r;
                r.end = std::max(n.end, pos + 1);
                r.event = n.event;
                r.rest = true;
                chord.push_back(r);
                continue;
            }
            if (cut && !cleared) {
                // A new note ends every note still sounding.
                chord.erase(
                    std::remove_if(chord.begin(), chord.end(), [](const Sounding& s) { return s.tied; }),
                    chord.end());
                cleared = true;
            }
            const int transpose = int8_t(in.stave[stv::kTranspose]);
            Sounding s;
            s.spelled = SpellPitch(-1, 0, std::clamp(n.pitch + transpose, 0, 127), 0);
            s.end = std::max(n.end, pos + 1);
            s.event = n.event;
            if (const uint8_t* u = note_unit(n.event, attr::kInterpretation)) s.overrides = u[4];
            auto same = std::find_if(chord.begin(), chord.end(),
                                     [&](const Sounding& o) { return o.spelled == s.spelled; });
            if (same != chord.end()) {
                *same = s;
                continue;
            }
            if (chord.size() >= kMaxChordNotes) {
                ++stats.notes_dropped;
                continue;
            }
            chord.push_back(s);
        }
        std::stable_sort(chord.begin(), chord.end(),
                         [](const Sounding& a, const Sounding& b) { return a.spelled > b.spelled; });
    }

    // ---- Bars and beats ---------------------------------------------------------------------
    void enter_bar(int32_t at) {
        ComputeBarPositionAt(at, in.sequence, &sig);
        const int32_t length = sig.bar_length > 0 ? sig.bar_length : kWholeNote;
        const int32_t origin = sig.relative_position;
        bar_start = origin + floor_div(at - origin, length) * length;
        next_bar = bar_start + length;
        if (sig.next_time_relative > bar_start && sig.next_time_relative < next_bar)
            next_bar = sig.next_time_relative;
        next_sig = std::min(sig.next_time_relative, sig.next_key_relative);
        if (next_sig <= at) next_sig = kNoPosition;
        if (sig.key_value != key && sig.key_value < 16) key = sig.key_value;
        // A transposing staff shows its notes, already moved, in the transposed key.
        SetCurrentKey(written_key(key), 0, false);
        ResetAccidentals();
    }
    // A signature met inside a bar (a key put there) ends the step before it; the steps after
    // it go on to the next one, not to its place again.
    void pass_signature(int32_t at) {
        SignatureInfo s;
        ComputeBarPositionAt(at, in.sequence, &s);
        next_sig = std::min(s.next_time_relative, s.next_key_relative);
        if (next_sig <= at) next_sig = kNoPosition;
    }
    int32_t beat_length() const { return sig.beat_length > 0 ? sig.beat_length : kQuarterNote; }
    int32_t pulse_length() const { return sig.pulse_length > 0 ? sig.pulse_length : beat_length(); }
    bool grouped() const { return sig.grouping[0] != 0; }
    void place_beat() {
        const int32_t b = beat_length();
        int32_t from = bar_start;
        if (grouped() && pos >= bar_start) {
            // With a grouping the beats are its groups (sizes in beat lengths), then plain beats.
            for (int k = 0; k < kMaxGroups && sig.grouping[k]; ++k) {
                const int32_t end = from + sig.grouping[k] * b;
                if (pos < end) {
                    beat_start = from;
                    next_beat = std::min(end, next_bar);
                    return;
                }
                from = end;
            }
        }
        beat_start = from + floor_div(pos - from, b) * b;
        next_beat = std::min(beat_start + b, next_bar);
    }

    // ---- Step length (nextim) ---------------------------------------------------------------
    int32_t start_alignment() const {
        if (pos == bar_start) return kWholeNote;
        if (pos == beat_start) {
            if (pulse_length() == kQuarterNote && !grouped())
                return Alignment((pos - bar_start) % kWholeNote);
            return pulse_length();
        }
        int32_t a = Alignment(pos - beat_start);
        if (beat_length() != kQuarterNote) {
            const int32_t d2 = next_beat - pos;
            const int32_t a2 = Alignment(d2);
            if ((a2 >= a && a2 <= d2) || (a2 < a && a > d2)) a = a2;
        }
        return a;
    }

    bool in_tuplet() const { return pos < tuplet_end; }
    int32_t grid_now() const { return in_tuplet() ? tuplet_unit : grid; }

    // ---- Tuplets (DetectTuplet) ---------------------------------------------------------------
    // The span examined from a step where no tuplet is in force.
    int32_t tuplet_span_end() const {
        if (pos == bar_start) return next_bar;
        if (pos == beat_start) {
            if (pulse_length() == kQuarterNote && !grouped())
                return std::min(pos + Alignment((pos - bar_start) % kWholeNote), next_bar);
            return next_beat;
        }
        return std::min(pos + Alignment(pos - beat_start), next_beat);
    }
    static int64_t grid_error(int32_t distance, int32_t unit) {
        if (unit <= 0) return 0;
        const int32_t r = ((distance % unit) + unit) % unit;
        const int64_t ticks = std::min(r, unit - r) >> 8;
        return ticks * ticks;
    }
    // The note's attribute unit of that kind (bit 6 is the unit's added mark), or null.
    const uint8_t* note_unit(int32_t event, uint8_t kind) const {
        const song::Addr first = song::FirstEventOfSequence(in.sequence);
        song::SongArena* sg = song::CurrentSong();
        if (!first || !sg) return nullptr;
        const song::Addr e = first + song::Addr(event);
        // Behind the note and its length unit, while the event's own units go on.
        for (song::Addr u = e + 12; u + 6 <= e + 6 * 64 && sg->contains(u + 5); u += 6) {
            const uint8_t* b = sg->ptr(u);
            if (!song::IsContinuationWord(platform::le32(b))) break;
            if ((b[3] & 0xBF) == kind) return b;
        }
        return nullptr;
    }

    // A note at this step that defines its tuplet: c notes in the time of n units of
    // whole >> (byte 0 & 7); 2 when it is taken. One whose span passes the bar line is ignored.
    int explicit_tuplet() {
        for (size_t i = next_note; i < notes.size() && notes[i].start <= pos; ++i) {
            if (notes[i].start != pos) continue;
            const uint8_t* d = note_unit(notes[i].event, attr::kTupletDefinition);
            if (!d) continue;
            const int c = (d[2] & 0x3F) + 1, n = (d[1] & 0x3F) + 1;
            const int32_t span = int32_t(int64_t(n) * (kWholeNote >> (d[0] & 7)));
            if (span <= 0 || pos + span > next_bar || c < 2) continue;
            tuplet_count = c;
            tuplet_normal = n;
            tuplet_unit = std::max(span / c, 1);
            tuplet_end = pos + span;
            tuplet_placement = uint8_t(d[0] >> 6);
            return 2;
        }
        return 0;
    }

    // Triplets on a staff whose grid has them: the notes of the span are measured against the
    // straight and the triplet grid; 1 when triplets win (the tuplet is then in force).
    int detect_tuplet(int32_t span_end) {
        if (const int r = explicit_tuplet()) return r;
        tuplet_placement = 0;
        if (triplet_grid <= 0 || 3 * triplet_grid == grid) return 0;
        int tested = 0;
        int64_t straight_error = 0, triplet_error = 0;
        int32_t unit = 0, end = span_end;
        for (size_t i = next_note; i < notes.size() && notes[i].start < end; ++i) {
            const int32_t rel = notes[i].start - pos;
            if (rel < 0) continue;
            const int64_t es = grid_error(rel, grid);
            if (!unit && es) {
                // The first note off the straight grid fixes the unit and the span.
                unit = triplet_grid;
                while (rel > unit + unit / 2 && unit < kWholeNote)
                    unit *= 2;
                if (pos + 3 * unit > span_end) {
                    if (unit / 2 < triplet_grid) return 0;
                    unit /= 2;
                }
                end = std::min(span_end, pos + 3 * unit);
                if (notes[i].start >= end) break;
            }
            straight_error += es;
            triplet_error += unit ? std::min(grid_error(rel, unit), grid_error(rel, 2 * unit))
                                  : grid_error(rel, triplet_grid);
            ++tested;
        }
        if (!unit) return 0;
        const bool taken = (tested >= 6 && triplet_error < straight_error) ||
                           (tested >= 3 && triplet_error * 4 < straight_error);
        if (!taken) return 0;
        tuplet_unit = unit;
        tuplet_count = 3;
        tuplet_normal = 2;
        tuplet_end = pos + 3 * unit;
        return 1;
    }

    void tuplet_object() {
        const int32_t at = append(dobj::kTupletSize, dobj::kTuplet, 0x08, pos);
        if (at < 0) return;
        put32(list, size_t(at) + dobj::kTupletEnd, map(tuplet_end));
        list.bytes[size_t(at) + dobj::kTupletNumerator] = uint8_t(tuplet_count);
        list.bytes[size_t(at) + dobj::kTupletDenominator] = uint8_t(tuplet_normal);
        list.bytes[size_t(at) + dobj::kTupletPlacement] = tuplet_placement;
        put32(list, size_t(at) + dobj::kTupletEvent, next_note < notes.size() ? notes[next_note].event : -1);
        ++tuplets;
    }

    // A step inside a tuplet: the tuplet's value halved down to its unit (twice it for a long
    // enough sounding note), ended at the tuplet's end when it would pass its last half unit.
    int32_t tuplet_step() {
        const int32_t u = std::max(tuplet_unit, 1), E = tuplet_end;
        const bool sounding = !chord.empty();
        int32_t reference = u;
        const int32_t next = std::min({next_start(), earliest_end(), E});
        if (sounding && tuplet_count >= 3 && next - pos > 3 * u / 2) reference = 2 * u;
        int32_t value = int32_t(int64_t(tuplet_normal) * kWholeNote / std::max(tuplet_count, 1));
        code = kCodeWhole;
        while (value > reference && code > 8) {
            value /= 2;
            code -= 8;
        }
        if (!sounding && code > kCodeHalf) code = kCodeHalf;
        aligned = true;
        align0 = u;
        release = E + u / 2;
        int32_t end = pos + value;
        if (end > E - u / 2) end = E;
        return end > pos ? end : E;
    }

    bool user_rest() const { return !chord.empty() && chord[0].rest; }

    int32_t nextim() {
        if (in_tuplet()) return tuplet_step();
        const bool sounding = !chord.empty();
        const bool rest_step = user_rest();
        // The staff's switches, unless a sounding note overrides them.
        bool interpretation = this->interpretation, syncopation = this->syncopation;
        for (const Sounding& s : chord)
            if ((s.overrides & 0x30) == 0x10 || (s.overrides & 0x30) == 0x20) {
                interpretation = (s.overrides & 0x30) == 0x10;
                break;
            }
        for (const Sounding& s : chord)
            if ((s.overrides & 0x03) == 1 || (s.overrides & 0x03) == 2) {
                syncopation = (s.overrides & 0x03) == 1;
                break;
            }
        const int32_t A = start_alignment();
        const int32_t ns = next_start(), ee = earliest_end();
        int32_t K;
        int32_t k_before = -1;
        // A rest's own length, not the note ends' rounding, decides its step.
        if (sounding && interpretation && !rest_step) {
            K = ee;
            if (ns > K && ns - K <= grid) K = ns;
            const int32_t pulse = pulse_length();
            const int32_t r = ((K - beat_start) % pulse + pulse) % pulse;
            K -= r;
            if (r >= pulse / 2 - grid / 4) K += pulse;
            if (K <= pos) K += pulse;
            // The rounding never swallows a note that starts later in the step: it would be
            // piled into the next chord with the notes before it.
            if (ns > pos + grid / 2 && ns < K) K = ns;
            k_before = K;
            if (ns > K && ns - K < grid / 2) K = ns;
        } else {
            K = std::min(ee, ns);
        }
        // A clef change starts a step of its own.
        const int32_t next_clef_at =
            next_clef < clefs.size() && clefs[next_clef].start > pos ? clefs[next_clef].start : kNoPosition;
        K = std::min({K, next_sig, in.last, next_clef_at});
        if (K < kNoPosition) {
            const int32_t from = K - bar_start;
            K = bar_start + floor_div(from + grid / 2, grid) * grid;
        }
        K = std::max(K, pos + grid);
        K = std::min(K, next_bar);
        release = -1;
        align0 = A;
        aligned = A <= K - pos;
        if (pos == bar_start && (!sounding || rest_step) && K >= next_bar) {
            code = kCodeWhole;
            return next_bar;
        }
        int32_t limit = kNoPosition;
        bool measured = false;
        int32_t value = 0;
        if (sounding) {
            if ((syncopation || rest_step) && pos > beat_start && K > next_beat) {
                // The length measured directly: a plain value that fills it, or that value dotted.
                const int32_t len = K - pos;
                int32_t v = kWholeNote;
                int c = kCodeWhole;
                while (v > len && c > 8) {
                    v /= 2;
                    c -= 8;
                }
                if (v == len) {
                    value = v, code = c, measured = true;
                } else if (dots > 0 && len - v == v / 2) {
                    value = len, code = c + 1, measured = true;
                }
            } else if (pos > beat_start && K >= next_beat && !syncopation) {
                limit = A;
            }
        } else {
            limit = A;
        }
        if (!measured) {
            int32_t L = std::min({limit, next_bar - pos, K - pos});
            L = std::max(L, kThirtyTicks);
            const bool long_bar = (sig.numerator >> sig.denominator_code) != 0;
            if (sounding) {
                value = 2 * kWholeNote, code = kCodeDoubleWhole;
            } else if (long_bar || syncopation) {
                value = kHalfNote, code = kCodeHalf;
            } else {
                value = kQuarterNote, code = kCodeQuarter;
            }
            while (value > L && code > 8) {
                value /= 2;
                code -= 8;
            }
            if (L - value >= value / 2) {
                bool none = !sounding && code >= kCodeQuarter;
                if (sounding && code == kCodeQuarter && beat_length() == kQuarterNote &&
                    sig.numerator % 2 == 0 && !syncopation && A <= K - pos)
                    none = true;
                if (!none) {
                    int32_t add = value / 2;
                    for (int d = 0; d < dots && L - value >= add && add > 0; ++d) {
                        value += add;
                        ++code;
                        add /= 2;
                    }
                }
            }
            if (code >= kCodeDoubleWhole) code = kCodeWhole;
            if (!sounding && code > kCodeHalf) code = kCodeHalf, value = std::min(value, kHalfNote);
        }
        int32_t end = pos + value;
        if (end <= pos) end = next_bar;
        if (sounding && interpretation && k_before >= 0) {
            release = k_before + pulse_length() / 2;
            if (release > end + beat_length() / 2) release = -1;
        }
        return end;
    }

    // ---- Ties (CarryTiedNotes) --------------------------------------------------------------
    void carry_ties() {
        const int32_t r = release >= 0 ? release : pos + grid_now() / 2;
        std::vector<Sounding> kept;
        for (const Sounding& s : chord) {
            if (s.end > r) {
                Sounding t = s;
                t.tied = true;
                kept.push_back(t);
            } else if (cut) {
                kept.clear();
                chord.clear();
                return;
            }
        }
        chord = std::move(kept);
    }

    // ---- Objects ----------------------------------------------------------------------------
    void staff_state(int32_t event) {
        const int32_t at = append(dobj::kStateSize, dobj::kState, 0x08, pos);
        if (at < 0) return;
        put32(list, size_t(at) + dobj::kStateEvent, event);
        list.bytes[size_t(at) + dobj::kStateClef] = uint8_t(clef);
        list.bytes[size_t(at) + dobj::kStateKey] = key;
        list.bytes[size_t(at) + dobj::kStateOctave] = uint8_t(octave);
        if (last_state >= 0) put32(list, size_t(last_state) + dobj::kStateDistance, at - last_state);
        last_state = at;
    }

    int32_t start_signs(bool first, int32_t clef_event = -1) {
        int32_t widths = 0;
        if (first) {
            const int32_t c = append(dobj::kClefSize, dobj::kClef, 0x18, pos);
            if (c >= 0) {
                put16(list, size_t(c) + 10, 8 * (unit() / 2));
                put16(list, size_t(c) + 12, clef);
                put32(list, size_t(c) + 14, clef_event);
                widths += 8 * (unit() / 2);
            }
        }
        if (first && clef < 10) {
            const int32_t k = append(dobj::kKeySize, dobj::kKey, 0x18, pos);
            if (k >= 0) {
                const uint8_t shown = written_key(key);
                const int n = int(shown & 0x0F) - 7;
                // The accidentals' own widths and the gap before them, as the signature draws.
                const int32_t w =
                    std::abs(n) * (n > 0 ? kSharpWidth : kFlatWidth) * unit() / 8 + (n ? unit() / 2 : 0);
                put16(list, size_t(k) + 8, unit() / 2 + widths);
                put16(list, size_t(k) + 10, w);
                put16(list, size_t(k) + 12, w);
                list.bytes[size_t(k) + 14] = 7;
                list.bytes[size_t(k) + 15] = shown;
                put32(list, size_t(k) + 16, -1);
                widths += w;
            }
        }
        if (first) widths += time_sign(widths);
        return widths;
    }

    // The time signature after `widths` of signs before it in the step's room; answers its width.
    int32_t time_sign(int32_t widths) {
        const int32_t t = append(dobj::kTimeSize, dobj::kTime, 0x18, pos);
        if (t < 0) return 0;
        // The digits (one and a half spaces each) behind the gap that parts them from the signs
        // in front: two units for one digit a row, more for a 12 or a 16.
        const int digits = sig.numerator >= 10 || sig.denominator_code >= 4 ? 2 : 1;
        const int32_t w = std::max(2 * unit(), unit() / 2 + digits * 3 * unit() / 2);
        put16(list, size_t(t) + 8, unit() / 2 + widths);
        put16(list, size_t(t) + 10, w);
        put32(list, size_t(t) + 12, int32_t(sig.time_event));
        list.bytes[size_t(t) + 16] = 1;
        return w;
    }

    // A key or time signature that changes at this bar line: the new key after the naturals that
    // cancel the old one, then the new time, each once in the bar's front room behind the `before`
    // signs of the step. Answers their width.
    int32_t change_signs(uint8_t old_key, bool time_changed, int32_t before) {
        int32_t widths = before;
        if (key != old_key && clef < 10) {
            const int32_t k = append(dobj::kKeySize, dobj::kKey, 0x18, pos);
            if (k >= 0) {
                const uint8_t was = written_key(old_key), now = written_key(key);
                const int o = int(was & 0x0F) - 7, n = int(now & 0x0F) - 7;
                const bool turns = (o > 0) != (n > 0) || n == 0;
                const int naturals = KeyDrawsNaturals(was, now) ? (turns ? std::abs(o) : std::abs(o - n)) : 0;
                // Each group of naturals and accidentals starts after a gap, half a unit here.
                const int32_t w =
                    (std::abs(n) * (n > 0 ? kSharpWidth : kFlatWidth) + naturals * kNaturalWidth) * unit() /
                        8 +
                    (naturals ? unit() / 2 : 0) + (n ? unit() / 2 : 0);
                put16(list, size_t(k) + 8, unit() / 2 + widths);
                put16(list, size_t(k) + 10, w);
                put16(list, size_t(k) + 12, w);
                list.bytes[size_t(k) + 14] = was;
                list.bytes[size_t(k) + 15] = now;
                put32(list, size_t(k) + 16, int32_t(sig.key_event));
                widths += w;
            }
        }
        if (time_changed) widths += time_sign(widths);
        return widths - before;
    }

    void bar_line(bool resume_point = true) {
        const int32_t length = sig.bar_length > 0 ? sig.bar_length : kWholeNote;
        const int32_t number = (bar_start - sig.relative_position) / length + sig.bar_index + 1;
        const int32_t at = append(dobj::kBarSize, dobj::kBar, 0x08, pos);
        if (at >= 0) put16(list, size_t(at) + 8, number);
        // A resume point where nothing sounds across the bar line.
        if (resume_point && chord.empty() &&
            (last_state < 0 || list.end - size_t(last_state) > kStateSpacing))
            staff_state(next_note < notes.size() ? notes[next_note].event : -1);
    }

    uint8_t flags_of_step() const {
        if (pos == bar_start) return dobj::kBarStep;
        return uint8_t(step_flag);
    }

    int32_t rest(int32_t end) {
        // A user rest's record carries its event, shift, size and the symbols attached to it.
        const bool user = user_rest();
        const std::vector<AttachedSymbol> symbols = user ? chord_symbols() : std::vector<AttachedSymbol>{};
        const uint16_t size =
            user ? uint16_t(dobj::kUserRestSize + dobj::kSymbolEntrySize * symbols.size()) : dobj::kRestSize;
        const int32_t at = append(size, dobj::kRest, flags_of_step(), pos);
        if (at < 0) return -1;
        const int32_t s = spacing();
        int32_t front = pos == bar_start ? s / 2 : 0;
        int32_t behind = end >= next_bar ? 2 * s : s;
        const int d = code & 7;
        if (d > 0) {
            behind += (setting(ss::kDotNoteDistance) + 3) * s / 16;
            behind += (setting(ss::kDotDotDistance) + 4) * s * (d - 1) / 16;
        }
        if (user) {
            const size_t r = size_t(at);
            const Sounding& n = chord[0];
            put32(list, r + dobj::kRestEvent, n.event);
            if (const uint8_t* u = note_unit(n.event, attr::kShift)) {
                const int32_t shift =
                    std::clamp<int32_t>(int16_t(platform::le16(u)) * unit() / 16, -1024, 1024);
                put16(list, r + dobj::kRestShift, shift);
                list.bytes[r + dobj::kRestSizeChange] = u[2];
                // The shift is taken from the room in front and given to the room behind.
                front = std::max(0, front - shift);
                behind = std::max(0, behind + shift);
            }
            for (size_t k = 0; k < symbols.size(); ++k) {
                const NoteSymbolInfo* info = NoteSymbol(symbols[k].number);
                if (info->front > 0) front = std::max(front, info->front * s / 4);
                if (info->behind > 0) behind = std::max(behind, (info->behind + 2) * s / 4);
                put32(list, r + dobj::kRestSymbolEntries + k * dobj::kSymbolEntrySize, symbols[k].event);
                put16(list, r + dobj::kRestSymbolEntries + k * dobj::kSymbolEntrySize + 4, symbols[k].unit);
            }
            list.bytes[r + dobj::kRestSymbols] = uint8_t(symbols.size());
        }
        put16(list, size_t(at) + dobj::kRestFront, front);
        put16(list, size_t(at) + dobj::kRestWidth, behind);
        list.bytes[size_t(at) + dobj::kRestValue] = uint8_t(code);
        return at;
    }

    // ---- Attached symbols ----------------------------------------------------------------------
    struct AttachedSymbol {
        int rank = 0, order = 0;
        int32_t event = 0; // the note's offset from the sequence's first event
        uint16_t unit = 0; // the symbol unit's offset in the note event
        int number = 0;
    };
    // The symbols of the chord's notes that start here, at most eight, lowest rank first (of equal
    // ranks the one met later first).
    std::vector<AttachedSymbol> chord_symbols() const {
        std::vector<AttachedSymbol> out;
        const song::Addr first = song::FirstEventOfSequence(in.sequence);
        song::SongArena* sg = song::CurrentSong();
        if (!first || !sg) return out;
        int order = 0;
        for (const Sounding& n : chord) {
            if (n.tied) continue;
            const song::Addr e = first + song::Addr(n.event);
            // Behind the note and its length unit, while the event's own units go on.
            for (song::Addr u = e + 12; u + 6 <= e + 6 * 64 && sg->contains(u + 5); u += 6) {
                const uint8_t* b = sg->ptr(u);
                if (!song::IsContinuationWord(platform::le32(b))) break;
                if ((b[3] & 0xBF) != 0x85) continue;
                const int number = platform::le16(b);
                const NoteSymbolInfo* info = NoteSymbol(number);
                if (!info) continue;
                out.push_back({info->rank, order++, n.event, uint16_t(u - e), number});
            }
        }
        std::stable_sort(out.begin(), out.end(), [](const AttachedSymbol& a, const AttachedSymbol& b) {
            return a.rank != b.rank ? a.rank < b.rank : a.order > b.order;
        });
        if (out.size() > size_t(kMaxChordSymbols)) out.resize(kMaxChordSymbols);
        return out;
    }

    int32_t chord_object(int32_t end) {
        const size_t count = chord.size();
        const std::vector<AttachedSymbol> symbols = chord_symbols();
        const int32_t at = append(
            uint16_t(dobj::kChordSize + dobj::kNoteSize * count + dobj::kSymbolEntrySize * symbols.size()),
            dobj::kChord, flags_of_step(), pos);
        if (at < 0) return -1;
        const size_t r = size_t(at);
        const int32_t s = spacing();
        int32_t front = (pos == bar_start ? int8_t(setting(ss::kBarStartSpacing)) * unit() / 16 : 0);
        int32_t behind = s + (end >= next_bar ? int8_t(setting(ss::kBarEndSpacing)) * unit() / 16 : 0);
        const size_t symbol_at = r + dobj::kNotes + dobj::kNoteSize * count;
        for (size_t k = 0; k < symbols.size(); ++k) {
            const NoteSymbolInfo* info = NoteSymbol(symbols[k].number);
            if (info->front > 0) front = std::max(front, info->front * s / 4);
            if (info->behind > 0) behind = std::max(behind, (info->behind + 2) * s / 4);
            put32(list, symbol_at + k * dobj::kSymbolEntrySize, symbols[k].event);
            put16(list, symbol_at + k * dobj::kSymbolEntrySize + 4, symbols[k].unit);
        }
        list.bytes[r + dobj::kSymbols] = uint8_t(symbols.size());
        const int d = code & 7;
        if (d > 0)
            behind +=
                (setting(ss::kDotNoteDistance) + 3 + (d - 1) * (setting(ss::kDotDotDistance) + 4)) * s / 16;
        put16(list, r + dobj::kFront, std::max(0, front));
        put16(list, r + dobj::kWidth, std::max(0, behind));
        list.bytes[r + dobj::kNoteCount] = uint8_t(count);
        list.bytes[r + dobj::kValue] = uint8_t(code);
        const int reference = Spelling().clef.reference_step;
        const bool hide_all = clef >= 10;
        KeyState& k = Spelling().key;
        // Lowest note first.
        for (size_t i = 0; i < count; ++i) {
            const Sounding& n = chord[count - 1 - i];
            const size_t e = r + dobj::kNotes + i * dobj::kNoteSize;
            put32(list, e + dobj::kNoteEvent, n.event);
            const int diatonic = SpelledDiatonic(n.spelled), accidental = SpelledAccidental(n.spelled);
            list.bytes[e + dobj::kNoteStep] = uint8_t(int8_t(std::clamp(diatonic - reference, -128, 127)));
            const int head = code >= kCodeWhole ? 0 : code >= kCodeHalf ? 1 : 2;
            list.bytes[e + dobj::kNoteTie] = uint8_t((n.tied ? dobj::kTiedFrom : 0) | head);
            const int step = ((diatonic % 7) + 7) % 7, octave = std::clamp(diatonic / 7, 0, 15);
            bool printed = !n.tied && !hide_all;
            if (printed && k.bar_accidental[size_t(step)] == accidental &&
                (k.bar_octaves[size_t(step)] & (1u << octave)))
                printed = false;
            if (printed) {
                if (k.bar_accidental[size_t(step)] == accidental) {
                    k.bar_octaves[size_t(step)] |= uint16_t(1u << octave);
                } else {
                    k.bar_accidental[size_t(step)] = uint8_t(accidental);
                    k.bar_octaves[size_t(step)] = uint16_t(1u << octave);
                }
            }
            list.bytes[e + dobj::kNoteAccidental] =
                uint8_t((printed ? 0 : dobj::kNoAccidental) | (accidental & 7));
        }
        return at;
    }

    // ---- Beams --------------------------------------------------------------------------------
    uint8_t staff_stem() const { return in.stave[stv::kModes] & 0x03; }
    bool beaming_on() const { return (in.stave[stv::kModes] & 0x0C) != 0; }

    void finish_chord(size_t r, uint8_t direction) {
        const uint8_t count = list.bytes[r + dobj::kNoteCount];
        if (count == 0) return;
        auto note = [&](int i) { return r + dobj::kNotes + size_t(i) * dobj::kNoteSize; };
        const int lowest = int8_t(list.bytes[note(0) + dobj::kNoteStep]);
        const int highest = int8_t(list.bytes[note(count - 1) + dobj::kNoteStep]);
        const int value = list.bytes[r + dobj::kValue];
        uint8_t stem = value >= kCodeWhole     ? dobj::kStemNone
                       : direction             ? direction
                       : lowest + highest < -8 ? dobj::kStemUp
                                               : dobj::kStemDown;
        list.bytes[r + dobj::kStem] = stem;
        list.bytes[r + dobj::kBeamFlags] = 1;
        const int32_t s = spacing();
        int h = 3;
        bool second = false;
        if (stem == dobj::kStemUp) {
            int side = 0;
            for (int i = 1; i < count; ++i) {
                const int d = int8_t(list.bytes[note(i) + dobj::kNoteStep]) -
                              int8_t(list.bytes[note(i - 1) + dobj::kNoteStep]);
                side = d == 1 ? side ^ 1 : d == 0 ? side : 0;
                if (d == 1) second = true;
                list.bytes[note(i) + dobj::kNoteSide] = uint8_t(side);
            }
        } else {
            int side = 0;
            for (int i = count - 2; i >= 0; --i) {
                const int d = int8_t(list.bytes[note(i + 1) + dobj::kNoteStep]) -
                              int8_t(list.bytes[note(i) + dobj::kNoteStep]);
                side = d == 1 ? side ^ 1 : d == 0 ? side : 0;
                if (d == 1) second = true;
                list.bytes[note(i) + dobj::kNoteSide] = uint8_t(side);
            }
            if (second) h = value >= kCodeWhole ? 16 : 12;
        }
        if (second) {
            if (stem == dobj::kStemUp) put16(list, r + dobj::kWidth, get16(list, r + dobj::kWidth) + s);
            list.bytes[r + dobj::kChordFlags] |= 1;
        } else if (value < kCodeQuarter && (list.bytes[r + dobj::kBeams] == 0)) {
            put16(list, r + dobj::kWidth, get16(list, r + dobj::kWidth) + unit() / 2);
        }
        // Accidental columns, from the highest note down.
        static constexpr int kTop[5] = {4, 4, 4, 3, 2}, kHeight[5] = {6, 6, 7, 6, 4},
                             kWidthOf[5] = {15, 8, 8, 9, 9};
        struct Column {
            int bottom = 1000, width = 0;
        };
        std::vector<Column> columns;
        std::vector<int> column_of(count, -1);
        for (int i = count - 1; i >= 0; --i) {
            const uint8_t a = list.bytes[note(i) + dobj::kNoteAccidental];
            if (a & dobj::kNoAccidental) continue;
            const int kind = std::clamp(a & 7, 0, 4);
            const int top = int8_t(list.bytes[note(i) + dobj::kNoteStep]) + kTop[kind];
            const int bottom = top - kHeight[kind];
            size_t c = 0;
            while (c < columns.size() && columns[c].bottom < top)
                ++c;
            if (c == columns.size()) columns.push_back({});
            columns[c].bottom = std::min(columns[c].bottom, bottom);
            columns[c].width = std::max(columns[c].width, kWidthOf[kind]);
            column_of[size_t(i)] = int(c);
        }
        const int position = int8_t(list.bytes[note(0) + dobj::kNoteAccOffset]);
        if (columns.empty()) {
            put16(list, r + dobj::kFront, get16(list, r + dobj::kFront) + h * unit() / 8);
            for (int i = 0; i < count; ++i)
                list.bytes[note(i) + dobj::kNoteAccOffset] = 0;
            return;
        }
        std::vector<int> x(columns.size());
        for (size_t c = 0; c < columns.size(); ++c)
            x[c] = c == 0 ? columns[0].width + setting(ss::kAccNoteDistance) + h + position
                          : x[c - 1] + columns[c].width + setting(ss::kAccAccDistance);
        for (int i = 0; i < count; ++i)
            list.bytes[note(i) + dobj::kNoteAccOffset] = uint8_t(
                int8_t(column_of[size_t(i)] >= 0 ? std::min(x[size_t(column_of[size_t(i)])], 127) : 0));
        put16(list, r + dobj::kFront, get16(list, r + dobj::kFront) + (x.back() - position) * unit() / 8);
    }

    static int beam_count(int code) { return code >= kCodeQuarter ? 0 : (kCodeQuarter - (code & 0x78)) / 8; }

    void close_beam() {
        while (!beam.empty() && beam.back().rest)
            beam.pop_back();
        if (beam.size() == 1) {
            finish_chord(beam[0].record, beam[0].direction ? beam[0].direction : staff_stem());
        } else if (beam.size() > 1) {
            beam_group();
        }
        beam.clear();
        half_group = false;
        beam_forced = false;
    }

    void beam_group() {
        uint8_t forced = staff_stem();
        int sum_low = 1000, sum_high = -1000;
        for (const BeamEntry& b : beam) {
            if (b.direction) forced = b.direction;
            if (b.rest) {
                sum_low = std::min(sum_low, -4), sum_high = std::max(sum_high, -4);
                continue;
            }
            const uint8_t n = list.bytes[b.record + dobj::kNoteCount];
            if (!n) continue;
            sum_low = std::min<int>(sum_low, int8_t(list.bytes[b.record + dobj::kNotes + dobj::kNoteStep]));
            sum_high = std::max<int>(
                sum_high,
                int8_t(
                    list.bytes[b.record + dobj::kNotes + size_t(n - 1) * dobj::kNoteSize + dobj::kNoteStep]));
        }
        const uint8_t direction = forced ? forced : sum_high + sum_low < -8 ? dobj::kStemUp : dobj::kStemDown;
        for (size_t i = 0; i < beam.size(); ++i) {
            const int c = beam_count(beam[i].code);
            const int p = i == 0 ? 0 : beam_count(beam[i - 1].code);
            const int n = i + 1 == beam.size() ? 0 : beam_count(beam[i + 1].code);
            int H, L;
            if (c <= p) {
                H = c, L = std::min(c, n);
            } else if (c <= n) {
                H = p, L = c;
            } else if (n == 0 || (beam[i].aligned && i != 0)) {
                H = c, L = n;
            } else {
                H = p, L = c;
            }
            if (beam[i].rest) continue;
            list.bytes[beam[i].record + dobj::kBeams] = uint8_t(H * 16 + L);
        }
        for (const BeamEntry& b : beam)
            if (!b.rest) finish_chord(b.record, direction);
    }

    // The chord's beaming (byte 5) and stem direction (byte 2, bits 0-1) of its notes' 0x81
    // units: the first note that sets one.
    void chord_beam_attributes(uint8_t* beaming, uint8_t* stem) const {
        *beaming = 0, *stem = 0;
        for (const Sounding& s : chord)
            if (const uint8_t* u = note_unit(s.event, attr::kInterpretation)) {
                if (!*beaming) *beaming = u[5];
                if (!*stem) *stem = u[2] & 0x03;
            }
    }

    void beam_collect(int32_t record, bool is_rest, int32_t end) {
        if (record < 0) return;
        const int value = code;
        uint8_t beaming = 0, stem = 0;
        if (!is_rest) chord_beam_attributes(&beaming, &stem);
        const uint8_t direction = stem ? stem : staff_stem();
        if (!is_rest && (value >= kCodeQuarter || direction == dobj::kStemNone)) {
            close_beam();
            finish_chord(size_t(record), direction);
            return;
        }
        if (is_rest && (beam.empty() || !beam_forced)) {
            // A rest ends the beam unless the chord before it holds the beam on.
            close_beam();
            return;
        }
        const bool even_quarter = beat_length() == kQuarterNote && sig.numerator % 2 == 0 && !grouped();
        if (beam.empty()) {
            half_group = false;
            if (in_tuplet()) {
                beam_end = tuplet_end;
            } else if ((beat_length() == kHalfNote || even_quarter) && value >= kCodeEighth &&
                       (pos - bar_start) % kHalfNote == 0 && pos + kHalfNote <= next_bar) {
                beam_end = pos + kHalfNote;
                half_group = true;
            } else {
                beam_end = next_beat;
            }
        } else if (half_group && value < kCodeEighth) {
            // A shorter value inside a half-bar group: the group keeps to its first beat.
            half_group = false;
            const int32_t first = RecordPosition(list, beam.front().record) - in.offset;
            const int32_t b = beat_length();
            const int32_t first_beat_end = bar_start + (floor_div(first - bar_start, b) + 1) * b;
            if (pos >= first_beat_end) {
                close_beam();
                beam_end = next_beat;
            } else {
                beam_end = first_beat_end;
            }
        }
        BeamEntry e;
        e.record = size_t(record);
        e.code = value;
        e.rest = is_rest;
        e.aligned = aligned;
        e.direction = is_rest ? 0 : direction;
        beam.push_back(e);
        if (!is_rest) beam_forced = (beaming & 0x07) != 0;
        const bool open = beam.size() < size_t(kMaxBeamGroup) &&
                          (beam_forced || (!(beaming & 0x08) && beaming_on() && end < beam_end));
        if (!open) close_beam();
    }
};

} // namespace

int ClefChangeStaff(const uint8_t* units, size_t bytes) {
    // The second unit is a continuation unit; its byte 4 holds the staff + 1.
    if (!units || bytes < 12 || !song::IsContinuationWord(platform::le32(units + 6))) return -1;
    return units[10] ? units[10] - 1 : -1;
}

int ClefInForce(const ScoreDisplayList& list, int32_t position, int clef) {
    // From the resume point before it, which keeps the clef in force there.
    const int32_t state = FindStaffStateBefore(list, position);
    size_t r = 0;
    if (state >= 0 && size_t(state) + dobj::kStateSize <= list.end) {
        r = size_t(state);
        clef = list.bytes[r + dobj::kStateClef];
    }
    for (; r < list.end && RecordSize(list, r); r = NextRecord(list, r)) {
        if (RecordPosition(list, r) > position || RecordType(list, r) == dobj::kEnd) break;
        if (RecordType(list, r) == dobj::kClef && r + dobj::kClefSize <= list.end)
            clef = platform::le16(list.bytes.data() + r + dobj::kClefNumber);
    }
    return std::clamp(clef, 0, 28);
}

int OctaveShiftInForce(const ScoreDisplayList& list, int32_t position) {
    // The records are few per line: the octave lines that started up to the position and have
    // not ended before it.
    int shift = 0;
    for (size_t r = 0; r < list.end && RecordSize(list, r); r = NextRecord(list, r)) {
        const uint8_t type = RecordType(list, r);
        if (type == dobj::kEnd) break;
        if (type != dobj::kOctaveBegin || r + dobj::kSymbolSize > list.end) continue;
        const int32_t end = int32_t(platform::le32(list.bytes.data() + r + dobj::kSymbolEnd));
        if (RecordPosition(list, r) <= position && position < end)
            shift = std::min<int>(list.bytes[r + dobj::kSymbolValue], 4);
    }
    return shift;
}

DisplayGrid DisplayQuantizeGrid(int k, int default_division) {
    DisplayGrid g;
    if (k <= 0) {
        int s = default_division < 3 ? 3 : default_division > 11 ? 7 : default_division;
        const int32_t L = kDefaultLengths[s] << 8, D = kDefaultDivisions[s];
        if (D % 3 != 0) {
            g.straight = L, g.triplet = L * 2 / 3;
        } else {
            g.triplet = L, g.straight = 3 * L;
        }
        return g;
    }
    if (k >= 25) return {15 << 8, 0};
    const int i = std::min(k - 1, 24);
    g.straight = kStraightBase >> (i / 4);
    g.triplet = kTripletBase[i % 4] >> (i / 4);
    return g;
}

std::string DisplayQuantizeName(int k) {
    static constexpr const char* kNames[24] = {"4",     "4,3",    "4,6",   "4,12",   "8",       "8,6",
                                               "8,12",  "8,24",   "16",    "16,12",  "16,24",   "16,48",
                                               "32",    "32,24",  "32,48", "32,96",  "64",      "64,48",
                                               "64,96", "64,192", "128",   "128,96", "128,192", "128,384"};
    if (k <= 0) return "default";
    return k <= 24 ? kNames[k - 1] : "???";
}

int DefaultDisplayQuantize(int s) {
    if (s < 3) s = 3;
    if (s > 11) s = 7;
    return kDefaultQuantize[s - 3];
}

int DurationToValueCode(int32_t length) {
    length = std::max<int32_t>(length, 60 << 8);
    int32_t value = kWholeNote;
    int code = kCodeWhole;
    while (value / 8 * 7 > length && code > 8) {
        value /= 2;
        code -= 8;
    }
    if (4 * (value / 8 * 7) < 3 * length) ++code;
    return code;
}

int32_t DurationSpacing(int32_t length, int proportional, int constant) {
    const int32_t d = std::clamp(length, 0, kWholeNote);
    return ((d >> 8) * proportional >> 9) + constant * 4;
}

int32_t Alignment(int32_t distance) {
    const int32_t units = distance / kThirtyTicks;
    if (units <= 0) return kWholeNote;
    return std::gcd(units, 128) * kThirtyTicks;
}

namespace {

void set_up(Pass& p, const StaffLayoutInput& in) {
    p.clef = std::clamp(in.clef, 0, 28);
    p.key = in.key;
    const DisplayGrid grids = DisplayQuantizeGrid(in.interpretation & interp::kGridMask, in.default_division);
    p.grid = std::max(grids.straight, kThirtyTicks);
    p.triplet_grid = grids.triplet > 0 ? std::max(grids.triplet, kThirtyTicks) : 0;
    p.dots = (in.interpretation & interp::kDotsMask) >> interp::kDotsShift;
    p.interpretation = in.interpretation & interp::kInterpretation;
    p.syncopation = in.interpretation & interp::kSyncopation;
    p.cut = in.interpretation & interp::kCutNotes;
    p.collect_notes();
}

// The steps from the pass's position on, up to `end` or the x limit, finishing the bar.
int32_t run_steps(Pass& p, int32_t end, int32_t x_limit, int32_t signs) {
    const StaffLayoutInput& in = p.in;
    ScoreDisplayList& list = p.list;
    const int32_t stop = std::min(end, in.last);
    int32_t result = kNoPosition;
    bool finishing = false, limited = false, on_limit = false;
    for (int guard = 0; p.pos < in.last && guard < (1 << 22); ++guard) {
        if (p.pos >= p.next_bar) {
            if (finishing) {
                // Stopped at the first bar line after the limit: the list goes on from here later.
                limited = true;
                if (on_limit) result = p.pos;
                break;
            }
            const uint8_t old_key = p.key;
            const song::Addr old_time = p.sig.time_event;
            p.enter_bar(p.pos);
            // A signature event of its own at this bar line shows there. No resume point stands
            // before such signs: a pass resumed there would not give them their room again.
            const bool time_changed =
                p.sig.time_event && p.sig.time_event != old_time && p.sig.relative_position == p.bar_start;
            const bool key_changed = p.key != old_key && p.clef < 10;
            p.bar_line(!time_changed && !key_changed);
            // A clef change at the bar line stands in front of the key and time signatures.
            signs += p.clef_changes(signs);
            signs += p.change_signs(old_key, time_changed, signs);
        }
        if (p.next_sig <= p.pos) p.pass_signature(p.pos);
        signs += p.clef_changes(signs);
        p.octave_changes();
        if (p.bar_rest()) {
            signs = 0;
            p.carry_ties();
            continue;
        }
        p.place_beat();
        if (!p.in_tuplet() && p.detect_tuplet(p.tuplet_span_end())) {
            // A tuplet closes the open beam group and starts with its object.
            p.close_beam();
            p.tuplet_object();
        }
        p.collect_step();
        const int32_t step_end = std::min(p.nextim(), p.next_bar);
        const bool is_rest = p.chord.empty() || p.user_rest();
        // The signs' widths stay out of the step's own room in front: the staves' merge adds them
        // from the sign records, once, as it does at the start of every line.
        const int32_t record = is_rest ? p.rest(step_end) : p.chord_object(step_end);
        signs = 0;
        if (record < 0) {
            // The list is full: it stays ended where it is and another pass is asked for.
            limited = true;
            break;
        }
        p.beam_collect(record, is_rest, step_end);
        p.emit_symbols(step_end);
        const size_t width_at = size_t(record) + (is_rest ? dobj::kRestWidth : dobj::kWidth);
        p.width += int16_t(platform::le16(list.bytes.data() + width_at)) +
                   DurationSpacing(step_end - p.pos, int8_t(p.setting(ss::kProportionalSpacing)),
                                   int8_t(p.setting(ss::kConstantSpacing)));
        p.step_flag = dobj::kStepFlag;
        p.pos = step_end;
        p.carry_ties();
        if (!finishing && p.pos < in.last && ((x_limit > 0 && p.width >= x_limit) || p.pos >= stop)) {
            finishing = true;
            on_limit = x_limit > 0 && p.width >= x_limit;
        }
    }
    p.close_beam();
    if (!limited) {
        p.emit_symbols(kNoPosition);
        if (p.last_state >= 0) put32(list, size_t(p.last_state) + dobj::kStateDistance, -1);
        p.append(dobj::kEndSize, dobj::kEnd, dobj::kRestartStep, std::max(p.pos, in.first));
    }
    return result;
}

} // namespace

int32_t LayoutStaffRange(ScoreDisplayList& list, const StaffLayoutInput& in, int32_t end, int32_t x_limit,
                         StaffLayoutStats* stats) {
    list.Clear();
    Pass p(list, in);
    set_up(p, in);
    SetCurrentClef(p.clef, 0);
    p.pos = in.first;
    // A clef change at the staff's very start is the clef it starts with.
    int32_t start_event = -1;
    if (!p.clefs.empty() && p.clefs[0].start < in.first + p.grid / 2) {
        p.clef = p.clefs[0].clef;
        start_event = p.clefs[0].event;
        p.next_clef = 1;
        SetCurrentClef(p.clef, 0);
    }
    p.enter_bar(p.pos);
    p.staff_state(p.notes.empty() ? -1 : p.notes[0].event);
    const int32_t signs = p.start_signs(true, start_event);
    const int32_t result = run_steps(p, end, x_limit, signs);
    if (stats) *stats = p.stats;
    return result;
}

int32_t RelayoutStaffFrom(ScoreDisplayList& list, const StaffLayoutInput& in, int32_t position, int32_t end,
                          int32_t x_limit, StaffLayoutStats* stats) {
    const int32_t state =
        FindStaffStateBefore(list, position == kNoPosition ? kNoPosition : position + in.offset);
    // Only a resume point behind the list's start saves anything; the first one is the start.
    if (state <= 0 || size_t(state) + dobj::kStateSize > list.end)
        return LayoutStaffRange(list, in, end, x_limit, stats);
    Pass p(list, in);
    set_up(p, in);
    const size_t at = size_t(state);
    const int32_t event = int32_t(platform::le32(list.bytes.data() + at + dobj::kStateEvent));
    size_t next = p.notes.size();
    if (event >= 0) {
        next = 0;
        while (next < p.notes.size() && p.notes[next].event != event)
            ++next;
        // The note the state names is gone: its events changed before it after all.
        if (next == p.notes.size()) return LayoutStaffRange(list, in, end, x_limit, stats);
    }
    p.next_note = next;
    {
        const int32_t from = RecordPosition(list, size_t(state)) - in.offset;
        while (p.next_clef < p.clefs.size() && p.clefs[p.next_clef].start < from)
            ++p.next_clef;
        while (p.next_meta < p.metas.size() && p.metas[p.next_meta].start < from) {
            const StaffMeta& m = p.metas[p.next_meta++];
            if (m.kind == 'Q' && m.end > from) p.octave_ends.emplace_back(m.end, m.event);
        }
    }
    p.clef = std::clamp<int>(list.bytes[at + dobj::kStateClef], 0, 28);
    p.key = list.bytes[at + dobj::kStateKey];
    // The octave shift in force there, while a line that started before is still open.
    p.octave = p.octave_ends.empty() ? 0 : std::min<int>(list.bytes[at + dobj::kStateOctave], 4);
    SetCurrentClef(p.clef, p.octave);
    p.pos = RecordPosition(list, at) - in.offset;
    TruncateDisplayList(list, at + RecordSize(list, at));
    put32(list, at + dobj::kStateDistance, 0);
    p.last_state = state;
    p.enter_bar(p.pos);
    const int32_t result = run_steps(p, end, x_limit, 0);
    if (stats) *stats = p.stats;
    return result;
}

} // namespace mizar::score
