/*
 * Moves the events of a sequence onto a timing grid and can put them back, because a note of two
 * or more units carries the distance from its present tick to its original one. A code picks the
 * grid: zero or below selects an entry of the built-in table, above zero names a sequence whose
 * notes serve as grid points. QuantizeValueRecord turns the code into a record,
 * GrooveToPositionList turns the record into points, and run_pass walks events and points side by
 * side. QuantizeSequenceEvents runs a restoring pass before a grid pass, so repeated calls start
 * from the original positions. The other functions apply a code to whole folders, redo sequences
 * whose grid sequence was edited, and supply menu and field texts.
 */
#include "midifunctions/quantize.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "app/platform/alert.h"
#include "midifunctions/event_extensions.h"
#include "midifunctions/event_tags.h"
#include "platform/core/byteorder.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/repair.h"
#include "song/sequence.h"
#include "song/services.h"

namespace mizar::midifunctions {

namespace {

using song::Addr;
namespace ev = song::ev;

constexpr const char* kAlertTooMany = "[1][Too many Positions|in Groove][EXIT]";
constexpr const char* kAlertType = "[1][Groove type not supported][ABORT]";
// An event's first word holds the tick above an 8-bit status, so the position limits are shifted
// down by 8 before they are compared with ticks.
constexpr int32_t kMinTicks = ev::kMinPosition >> 8;
constexpr int32_t kMaxTicks = ev::kMaxPosition >> 8;

song::SongArena* S() {
    return song::CurrentSong();
}
uint8_t* P(Addr a) {
    return S()->ptr(a);
}

QuantizeRecord make(const char* name, int cycle, std::initializer_list<int> positions) {
    QuantizeRecord r;
    r.cycle = uint16_t(cycle);
    r.name.fill(' ');
    r.name[11] = 0;
    // Byte 11 is the terminator, so the text is cut at 11 characters and shorter names stay padded
    // with spaces, which Name() trims again.
    std::memcpy(r.name.data(), name, std::min<size_t>(11, std::strlen(name)));
    int n = 0;
    for (int p : positions)
        r.positions[size_t(n++)] = int16_t(p);
    // The size follows from the number of positions: four positions give 18 + 8 = 26.
    r.size = uint16_t(18 + 2 * n);
    return r;
}

// The index in this table is the negated code, so -6 means the 1/16 entry at index 6. Sequence
// headers store these codes, so moving an entry changes what a stored code selects.
std::array<QuantizeRecord, kBuiltInQuantizeValues> build_table() {
    std::array<QuantizeRecord, kBuiltInQuantizeValues> t;
    t[0] = make("off (3840)", 3840, {0});
    t[1] = make("1/96-Note", 120, {0, 40, 80});
    t[2] = make("1/64-Note", 240, {0, 60, 120, 180});
    t[3] = make("1/48-Note", 240, {0, 80, 160});
    t[4] = make("1/32-Note", 480, {0, 120, 240, 360});
    t[5] = make("1/24-Note", 480, {0, 160, 320});
    t[6] = make("1/16-Note", 960, {0, 240, 480, 720});
    t[7] = make("1/12-Note", 960, {0, 320, 640});
    t[8] = make("1/ 8-Note", 960, {0, 480});
    t[9] = make("1/ 6-Note", 1920, {0, 640, 1280});
    t[10] = make("1/ 4-Note", 1920, {0, 960});
    t[11] = make("1/ 3-Note", 3840, {0, 1280, 2560});
    t[12] = make("1/ 2-Note", 3840, {0, 1920});
    // The second position coincides with the start of the next cycle. It gives the entry two
    // positions, so is_off does not take it for a record that quantizes nothing.
    t[13] = make("1/ 1-Note", 3840, {0, 3840});
    t[14] = make("off (3840)", 3840, {0});
    for (int k = 0; k < 6; ++k) {
        const char letter = char('A' + k);
        std::string n16 = std::string("16") + letter + " Swing";
        std::string n8 = std::string(" 8") + letter + " Swing";
        // Swing delays every second point, by 20 ticks per letter for 16ths and 40 for 8ths.
        // Letter C (k = 2) gives 0, 280, 480, 760 here and 0, 560 below.
        t[size_t(15 + k)] = make(n16.c_str(), 960, {0, 240 + 20 * k, 480, 720 + 20 * k});
        t[size_t(21 + k)] = make(n8.c_str(), 960, {0, 480 + 40 * k});
    }
    t[27] = make("5-Tuplet/4", 3840, {0, 768, 1536, 2304, 3072});
    t[28] = make("5-Tuplet/8", 3840, {0, 384, 768, 1152, 1536, 1920, 2304, 2688, 3072, 3456});
    t[29] = make("7-Tuplet", 3840, {0, 548, 1096, 1644, 2192, 2740, 3288});
    t[30] = make("9-Tuplet", 3840, {0, 426, 852, 1278, 1704, 2130, 2556, 2982, 3408});
    t[31] = make("16 & 24", 480, {0, 160, 240, 320});
    t[32] = make("16 & 12", 960, {0, 240, 320, 480, 640, 720});
    t[33] = make("8 & 12", 960, {0, 320, 480, 640});
    t[34] = make("1/192-Note", 60, {0, 20, 40});
    return t;
}

const std::array<QuantizeRecord, kBuiltInQuantizeValues>& table() {
    static const std::array<QuantizeRecord, kBuiltInQuantizeValues> t = build_table();
    return t;
}

int32_t ticks_of(Addr e) {
    return song::WordPosition(song::UnitWord(e)) >> 8;
}
// Rewrites the whole first word, so the status has to be merged back in. The stored note offset is
// left alone; a caller that wants the original position kept must update it afterwards.
void set_ticks(Addr e, int32_t ticks) {
    platform::put_le32(P(e), uint32_t(ticks) << 8 | song::UnitStatus(e));
}
// A note-on with velocity 0 does not count as a note here, though has_offset accepts it.
bool is_note_on(Addr e) {
    return (song::UnitStatus(e) & 0xF0) == 0x90 && song::UnitData2(e) > 0;
}
// The offset lives in the event's second unit, so this test must come before NoteOffsetTicks or
// SetNoteOffsetTicks; a one-unit event has no place for it.
bool has_offset(Addr e) {
    return (song::UnitStatus(e) & 0xF0) == 0x90 && song::EventUnitCount(e) >= 2;
}
// Tests for a current song first, because the slot lookup needs one. Sequence numbers are byte
// offsets into the sequence table, which is why the loops below count in steps of 4.
bool valid_sequence(int32_t n) {
    return S() && n >= 0 && song::SequenceSlotState(n) <= 1;
}
std::string trimmed(const char* text, size_t n) {
    std::string s(text, strnlen(text, n));
    const size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// The sequence header's quantize fields.
struct Params {
    int16_t value = 0, range = 0, swing = 0, flam = 0;
    int8_t strength = 0, velocity = 0, length = 0;
};
Params read_params(int32_t n) {
    Params p;
    const Addr h = song::SequenceByNumber(n);
    song::SongArena* s = S();
    p.value = song::ReadI16(s, h + qfield::kValue);
    p.range = song::ReadI16(s, h + qfield::kRange);
    p.swing = song::ReadI16(s, h + qfield::kSwing);
    p.flam = song::ReadI16(s, h + qfield::kFlam);
    p.strength = int8_t(P(h)[qfield::kStrength]);
    p.velocity = int8_t(P(h)[qfield::kVelocity]);
    p.length = int8_t(P(h)[qfield::kLength]);
    return p;
}

// Codes below the last built-in one are limited to it. A positive code gives -1, which is no valid
// index, so callers must sort out template codes first.
int32_t builtin_index(int32_t code) {
    return code > 0 ? -1 : -std::max(code, kQuantizeLastBuiltIn);
}

// A record that has one position only quantizes nothing.
bool is_off(const QuantizeRecord* r) {
    return r && r->type == 0 && r->count() <= 1;
}

// Chosen by the sign of the header's range. Default and Anchor move events no further from their
// point than the range; Outside moves those at least the range away, up to 240 ticks. Anchor also
// collects groups for settle and leaves the drift correction out.
enum class RangeMode { Default, Anchor, Outside };

struct PassOptions {
    int32_t code = 0;
    int mode = kQuantizeNotes;
    bool plain = false; // a folder is quantized without the extended parameters
    bool use_flam = true;
};

// Anchor mode: the events that chose one grid point.
struct Group {
    int32_t grid = 0;
    std::vector<Addr> events;
};

int32_t length_ticks(Addr e) {
    return song::HasEventLength(e) ? song::GetEventLength(e) >> 8 : 0;
}

// Fits the notes around two neighbouring groups to their leaders: the leaders keep their quantized
// ticks and the notes between them are shifted in proportion. Then the notes of the first group
// that lie close together are lined up one tick apart. Nothing happens when either group has no
// note with an offset.
void settle(const Group& a, const Group& b, Addr last_handled) {
    auto leader = [](const Group& g) -> Addr {
        Addr best = 0;
        int64_t best_score = 0;
        int32_t first_length = 0;
        int index = 0;
        for (Addr e : g.events) {
            if (!has_offset(e)) continue;
            const int32_t original = ticks_of(e) + NoteOffsetTicks(e);
            const int32_t length = length_ticks(e);
            int64_t adjust = 0;
            if (index == 0)
                first_length = length;
            else
                adjust = std::clamp(length - first_length, -100, 100) / 8;
            // The lowest score leads. One velocity step weighs 128 ticks, so loudness nearly
            // always decides: velocity 100 at 30 ticks scores 30 - 12800 = -12770 and beats
            // velocity 99 at 10 ticks, second in the group, with 10 - 10 - 12672 = -12672. On
            // equal scores the later note wins.
            const int64_t score = std::abs(original - g.grid) - 10 * int64_t(index) -
                                  128 * int64_t(song::UnitData2(e)) - adjust;
            if (!best || score <= best_score) best = e, best_score = score;
            ++index;
        }
        return best;
    };
    const Addr l1 = leader(a), l2 = leader(b);
    if (!l1 || !l2 || a.events.empty()) return;
    const int32_t o1 = ticks_of(l1) + NoteOffsetTicks(l1), o2 = ticks_of(l2) + NoteOffsetTicks(l2);
    const int32_t q1 = ticks_of(l1), q2 = ticks_of(l2);
    // Equal original positions would make the divisor below zero.
    if (o1 != o2) {
        // Walks the list by address instead of by group, so notes that were left out of the groups
        // for being out of range are shifted along with their neighbours.
        for (Addr e = a.events.front(); e <= last_handled && !song::EventListEndsAt(e);
             e = song::NextEvent(e)) {
            if (!is_note_on(e) || !has_offset(e)) continue;
            const int32_t original = ticks_of(e) + NoteOffsetTicks(e);
            // Linear mapping from original to quantized time. With leaders moved from 250 to 240
            // and from 490 to 460, a note played at 370 lands on 240 + 120 * 220 / 240 = 350. A
            // leader maps onto its own quantized tick.
            const int64_t mapped = q1 + (int64_t(original - o1) * (q2 - q1)) / (o2 - o1);
            const int64_t offset = original - mapped;
            if (offset <= -960 || offset >= 960) continue;
            set_ticks(e, int32_t(std::clamp<int64_t>(mapped, kMinTicks, kMaxTicks)));
            // Recomputed from the clamped tick, so that tick plus offset still gives the original
            // position.
            SetNoteOffsetTicks(e, original - ticks_of(e));
        }
    }
    // The chord around the first leader: notes close in front of it start at its position, each
    // following one a tick later.
    size_t lead_at = size_t(std::find(a.events.begin(), a.events.end(), l1) - a.events.begin());
    size_t start = lead_at;
    // Looks backwards from the leader for notes that belong to its chord: gaps of up to 19 ticks,
    // and no more than 119 ticks in front of the leader in total.
    while (start > 0) {
        const Addr prev = a.events[start - 1];
        if (!has_offset(prev)) break;
        const int32_t gap = ticks_of(a.events[start]) - ticks_of(prev);
        if (gap < 0 || gap > 19 || ticks_of(l1) - ticks_of(prev) > 119) break;
        --start;
    }
    // The first chord begins at the leader's tick even when its first note lay earlier. Notes at
    // 470, 475 and a leader at 480 become 480, 481 and 482.
    int32_t chord_at = ticks_of(l1), chord_start = -1, previous = 0, step = 0, near = 19, span = 119;
    for (size_t i = start; i < a.events.size(); ++i) {
        const Addr e = a.events[i];
        if (!has_offset(e)) continue;
        const int32_t at = ticks_of(e), original = at + NoteOffsetTicks(e);
        if (chord_start < 0 || (at - previous < near && at - chord_start <= span)) {
            if (chord_start < 0) chord_start = at;
            set_ticks(e, std::clamp(chord_at + step, kMinTicks, kMaxTicks));
            ++step;
        } else {
            // A note too far from the previous one starts a chord of its own and stays where it
            // is; later notes close to it are lined up behind it.
            chord_at = at;
            chord_start = at;
            step = 1;
            near = 20;
            span = 120;
        }
        // Uses the tick read before the move, so gaps are measured between positions that have not
        // been lined up yet.
        previous = at;
        SetNoteOffsetTicks(e, original - ticks_of(e));
    }
}

// One pass over the sequence's events with code `code` (0 puts every handled event back).
void run_pass(int32_t n, const PassOptions& o, const Params& p) {
    const Addr list = song::EventsOfObject(song::kTableSequences, n);
    // In note mode the selection is ignored; otherwise selected events of any status but 0 are
    // taken, including ones without a stored offset.
    auto handled = [&](Addr e) {
        return o.mode == kQuantizeNotes ? is_note_on(e) : song::UnitSelected(e) && song::UnitStatus(e) != 0;
    };
    if (o.code == 0) {
        for (Addr e = song::FirstEventAt(list); !song::EventListEndsAt(e); e = song::NextEvent(e)) {
            if (!handled(e)) continue;
            if (has_offset(e)) {
                // Tick plus offset is the original position. Clearing the offset afterwards makes
                // a second restoring pass harmless, since it then adds 0.
                set_ticks(e, std::clamp(ticks_of(e) + NoteOffsetTicks(e), kMinTicks, kMaxTicks));
                SetNoteOffsetTicks(e, 0);
            }
            if ((song::UnitStatus(e) & 0xF0) == ev::kStatusLaunch)
                song::SongModel().edit.launch_change_flags |= 1;
        }
        // Ticks are changed in place while the walk follows list order, so the list is validated
        // only after the last event is done.
        song::ValidateEventList(song::EventsOfObject(song::kTableSequences, n), 0);
        return;
    }
    const QuantizeRecord* record = QuantizeValueRecord(o.code);
    GrooveGrid grid;
    // An empty template leaves the events as they are; the restoring pass has already run by then.
    if (!record || !GrooveToPositionList(*record, grid) || grid.notes.empty()) return;
    const std::vector<GridNote>& g = grid.notes;
    const int32_t cycle = grid.cycle;
    // Distance between the first two points, the measure for swing. A grid with a single point
    // uses 240.
    const int32_t step = g.size() > 1 ? std::min(g[1].tick - g[0].tick, 3840) : 240;

    RangeMode range_mode = RangeMode::Default;
    // The built-in default of 4320 is wider than the longest built-in cycle, 3840. Template notes
    // can lie far apart, so there only events within 240 ticks are pulled.
    int32_t range = o.code <= 0 ? 4320 : 240;
    int32_t swing = 0, strength = 0, flam = 0, qveloc = 0, qlength = 0;
    if (!o.plain) {
        if (p.range > 0) range = p.range, range_mode = RangeMode::Anchor;
        if (p.range < 0) range = -p.range, range_mode = RangeMode::Outside;
        // The header keeps Q-Swing in tenths of a percent (the box's steps of 10).
        swing = (int32_t(p.swing / 10) * step) / 500;
        strength = p.strength;
        flam = o.use_flam ? p.flam : 0;
        qveloc = p.velocity;
        qlength = p.length;
    }

    // The grid walk: G the current point, prev the one before, mid their midpoint.
    size_t index = 0;
    int64_t cycle_offset = 0;
    int64_t G = g[0].tick, prev = G, mid = G;
    const GridNote* g_note = &g[0];
    const GridNote* prev_note = &g[0];
    bool ended = false;
    auto advance = [&] {
        prev = G;
        prev_note = g_note;
        if (++index == g.size()) {
            // A grid with a cycle of 1 or less does not repeat. Once its last point is reached the
            // walk ends, and run_pass leaves the remaining events alone.
            if (cycle <= 1) {
                ended = true;
                return;
            }
            cycle_offset += cycle;
            index = 0;
        }
        const int64_t raw = g[index].tick + cycle_offset;
        // The midpoint is taken with the unswung next point, so swing moves where a note lands
        // more than which point it chooses.
        mid = (prev + raw) / 2;
        // Every second point of a cycle is swung; each cycle starts unswung.
        G = raw + ((index & 1) ? swing : 0);
        g_note = &g[index];
    };

    int64_t drift = 0, flam_acc = 0, last_target = INT64_MIN;
    std::vector<Group> groups;
    Addr last_handled = 0;
    for (Addr e = song::FirstEventAt(list); !song::EventListEndsAt(e); e = song::NextEvent(e)) {
        if (!handled(e)) continue;
        const bool with_offset = has_offset(e);
        const int64_t original = ticks_of(e) + (with_offset ? NoteOffsetTicks(e) : 0);
        // Drift influences only the choice of the point. Distances and stored offsets are still
        // computed from the original position.
        const int64_t chosen = original + drift;
        // Stops with G beyond the event and prev at or before it. An event in front of the first
        // point enters no round and takes that first point, as prev and mid still equal it.
        while (!ended && G <= chosen)
            advance();
        if (ended) break;
        int64_t target = chosen > mid ? G : prev;
        const GridNote* target_note = chosen > mid ? g_note : prev_note;
        // The flam starts again at each new point, so the first event there gets no delay.
        if (target != last_target) flam_acc = 0;
        const bool new_group = target != last_target;
        last_target = target;

        int64_t offset = original - target;
        const int64_t size = std::abs(offset);
        if (range_mode == RangeMode::Outside ? (size < range || size > 240) : size > range) continue;
        // Follows a player who is steadily early or late. An event 30 ticks late gives (0 - 30) /
        // 3 = -10, so the next one is judged 10 ticks earlier. The clamp before the division keeps
        // the drift within 160 ticks.
        if (range_mode != RangeMode::Anchor) drift = std::clamp<int64_t>(drift - offset, -480, 480) / 3;
        if (strength != 0) {
            // Strength is stored relative to 100 percent: 0 moves all the way and -100 not at all.
            // For an event at 250 with its point at 240, -50 halves the offset of 10 to 5, and the
            // target becomes 245.
            offset = (int64_t(strength + 100) * offset) / 100;
            target = original - offset;
        }
        // Events on the same point are spread in list order: a flam of 20 gives 0, 20, 40. The
        // sign is dropped here because QuantizeSequenceEvents turns it into a pitch order.
        if (flam != 0) {
            target += flam_acc;
            flam_acc = std::min<int64_t>(flam_acc + std::abs(flam), 3840);
        }
        set_ticks(e, int32_t(std::clamp<int64_t>(target, kMinTicks, kMaxTicks)));
        if (with_offset) SetNoteOffsetTicks(e, int32_t(original - ticks_of(e)));
        if ((song::UnitStatus(e) & 0xF0) == ev::kStatusLaunch)
            song::SongModel().edit.launch_change_flags |= 1;

        // Velocity and length move only on notes whose originals are kept.
        if ((qveloc || qlength) && is_note_on(e) && FindEventExtension(e, kTagNoteOriginals)) {
            if (qveloc) {
                const int v = song::UnitData2(e);
                // Moves the velocity by a percentage of its distance to the grid point's: 100
                // towards 64 at 50 percent gives 82. The lower limit of 1 matters, since velocity
                // 0 would stop the event from being a note-on.
                P(e)[4] = uint8_t(std::clamp(v + (int(target_note->velocity) - v) * qveloc / 100, 1, 127));
            }
            if (qlength && with_offset && target_note->length > 0) {
                const int32_t length = length_ticks(e);
                const int64_t d = int64_t(target_note->length) - length;
                if (length > 0 && std::abs(d) < 3840) {
                    const int64_t next = std::max<int64_t>(1, length + (d * qlength) / 100);
                    song::SetEventLength(e, int32_t(next) << 8);
                }
            }
        }
        if (range_mode == RangeMode::Anchor) {
            if (new_group || groups.empty()) {
                // A new group means the previous two are complete, so that pair is settled before
                // the new one is added. Neighbouring pairs overlap: each group is first the second
                // partner, then the first.
                if (groups.size() >= 2) settle(groups[groups.size() - 2], groups.back(), last_handled);
                groups.push_back({int32_t(chosen > mid ? G : prev), {}});
            }
            groups.back().events.push_back(e);
        }
        last_handled = e;
    }
    // The last pair has no following group to trigger it, so it is settled after the walk.
    if (range_mode == RangeMode::Anchor && groups.size() >= 2 && last_handled)
        settle(groups[groups.size() - 2], groups.back(), last_handled);
    song::ValidateEventList(song::EventsOfObject(song::kTableSequences, n), 0);
}

// The shared record of template sequences, refilled on every lookup.
QuantizeRecord& template_record() {
    static QuantizeRecord r;
    return r;
}

} // namespace

std::string QuantizeRecord::Name() const {
    return trimmed(name.data(), 11);
}

QuantizeState& Quantize() {
    static QuantizeState state;
    return state;
}

void ResetQuantize() {
    Quantize() = QuantizeState{};
}

int32_t NoteOffsetTicks(Addr note) {
    return int16_t(platform::le16(P(note + ev::kUnit + 4)));
}

// The field has 16 bits, so the value is saturated and cannot wrap round to the other sign. The
// note must have a second unit.
void SetNoteOffsetTicks(Addr note, int32_t ticks) {
    platform::put_le16(P(note + ev::kUnit + 4), uint16_t(int16_t(std::clamp(ticks, -32768, 32767))));
}

// For a positive code the result points to one shared record, which the next lookup of a positive
// code overwrites. Built-in records stay valid. A folder, an unusable number or a sequence without
// notes yields the name "(empty)".
const QuantizeRecord* QuantizeValueRecord(int32_t code) {
    if (code <= 0) return &table()[size_t(builtin_index(code))];
    QuantizeRecord& r = template_record();
    r = QuantizeRecord{};
    r.type = 1;
    r.template_sequence = code;
    r.name.fill(' ');
    r.name[11] = 0;
    std::string name = "(empty)";
    if (valid_sequence(code) && !song::IsSequenceFolder(code)) {
        const Addr h = song::SequenceByNumber(code);
        const Addr list = song::EventsOfObject(song::kTableSequences, code);
        bool any = false;
        for (Addr e = song::FirstEventAt(list); !song::EventListEndsAt(e); e = song::NextEvent(e))
            if (is_note_on(e)) any = true;
        if (any) {
            name = trimmed(song::SequenceNameOf(h), song::seq::kNameSize);
            r.template_cycle = song::HeaderSequenceLength(h) >> 8;
            // This field has 16 bits and is capped; the grid uses template_cycle, which keeps the
            // full length.
            r.cycle = uint16_t(std::min(r.template_cycle, 0xFFFF));
        }
    }
    std::memcpy(r.name.data(), name.data(), std::min<size_t>(11, name.size()));
    return &r;
}

// Returns false only for an unknown record type. True may still come with an empty grid, as for a
// template of length 0, so callers must check the notes as well.
bool GrooveToPositionList(const QuantizeRecord& record, GrooveGrid& grid) {
    grid = GrooveGrid{};
    if (record.type == 1) {
        grid.cycle = record.template_cycle;
        if (!valid_sequence(record.template_sequence) || record.template_cycle == 0) return true;
        // A copy: a sequence may be its own template and change under the walk.
        const Addr list = song::EventsOfObject(song::kTableSequences, record.template_sequence);
        for (Addr e = song::FirstEventAt(list); !song::EventListEndsAt(e); e = song::NextEvent(e))
            if (is_note_on(e)) grid.notes.push_back({ticks_of(e), song::UnitData2(e), length_ticks(e)});
        return true;
    }
    if (record.type != 0) {
        app::ShowAlert(1, kAlertType);
        return false;
    }
    int count = record.count();
    if (count > kMaxGroovePositions) {
        app::ShowAlert(1, kAlertTooMany);
        count = kMaxGroovePositions;
    }
    grid.cycle = record.cycle;
    // Shifts the grid so that a cycle starts on the anchor tick. If the anchor were 1000, a cycle
    // of 960 would begin at 40 and come round to 1000.
    const int32_t base = record.cycle ? kGridAnchorTicks % record.cycle : 0;
    // Built-in points carry target values too, which run_pass uses for velocity and length: the
    // first point of a cycle is louder and longer than the others.
    for (int i = 0; i < count; ++i)
        grid.notes.push_back(
            {base + record.positions[size_t(i)], uint8_t(i == 0 ? 96 : 64), i == 0 ? 480 : 240});
    return true;
}

// Finds the grid points on both sides of a position and the nearer one, without touching any
// events. With no usable grid all five results equal the input.
GrooveResult QuantizeEventsByGroove(int32_t ticks, int32_t code) {
    GrooveResult r{ticks, ticks, ticks, ticks, ticks};
    const QuantizeRecord* record = QuantizeValueRecord(code);
    if (code == 0 || is_off(record)) record = QuantizeValueRecord(-35);
    GrooveGrid grid;
    if (!record || !GrooveToPositionList(*record, grid) || grid.notes.empty()) return r;
    const std::vector<GridNote>& g = grid.notes;
    int64_t base = 0;
    if (grid.cycle > 1) {
        const int64_t from = int64_t(ticks) - g[0].tick;
        // No cycle before the grid's first: a position in front of a template takes its first note.
        base = from > 0 ? from / grid.cycle * grid.cycle : 0;
    }
    int64_t previous = g[0].tick + base, next = previous;
    bool found_next = false;
    // The second round repeats the grid one cycle later, for positions behind the last point of a
    // cycle. With points 0, 240, 480, 720 and a cycle of 960, position 800 finds its next point at
    // 960.
    for (int round = 0; round < 2 && !found_next; ++round) {
        for (const GridNote& n : g) {
            const int64_t at = n.tick + base + (round ? grid.cycle : 0);
            if (at <= ticks)
                previous = at;
            else {
                next = at;
                found_next = true;
                break;
            }
        }
        if (grid.cycle <= 1) break;
    }
    if (!found_next) next = previous;
    r.previous = int32_t(previous);
    r.next = int32_t(next);
    // The exact middle goes to the previous point. Between 480 and 720, 600 gives 480 and 601
    // gives 720.
    const bool to_next = found_next && int64_t(ticks) > (previous + next) / 2;
    r.quantized = int32_t(to_next ? next : previous);
    r.previous2 = r.previous + (to_next ? 1 : 0);
    r.next2 = r.next + (to_next ? 1 : 0);
    return r;
}

int QuantizeSequenceEvents(int32_t n, int32_t code, int mode) {
    if (!valid_sequence(n)) return -1;
    const bool folder = song::IsSequenceFolder(n);
    Params p = read_params(n);
    // The header's value must be read out here, since p is cleared further down for folders.
    if (code == kQuantizeOwnValue) code = p.value;
    if (code < kQuantizeLastBuiltIn) code = kQuantizeLastBuiltIn;
    if (code <= 0 && is_off(QuantizeValueRecord(code))) code = 0;
    if (folder) p = Params{};
    if (code != 0 && (p.velocity || p.length))
        RestoreNoteOriginals(n, 1);
    else
        RestoreNoteOriginals(n, 0);
    PassOptions o;
    o.mode = mode;
    o.plain = folder;
    o.code = 0;
    // Undoes the previous quantization first. The grid passes then see original positions, and
    // code 0 needs nothing more than this.
    run_pass(n, o, p);
    if (code == 0) return 0;
    o.code = code;
    if (!folder && p.flam) {
        // Notes of one grid point are ordered by pitch, so the flam runs upward (or downward).
        bool& descending = song::SongModel().edit.pitch_descending;
        const bool kept = descending;
        descending = p.flam < 0;
        // The first of the two passes only brings the notes onto their points so that they get
        // sorted; the second adds the flam in that order. The flag belongs to the shared song
        // model and has to be put back afterwards.
        o.use_flam = false;
        run_pass(n, o, p);
        descending = kept;
    }
    o.use_flam = true;
    run_pass(n, o, p);
    return 0;
}

// Stores the code in the sequence and quantizes it. For a folder, the code is stored and passed on
// to the sequences it launches, while the folder's own events stay put. Outside callers pass depth
// 0, which resets the marks once for the whole recursion.
int SetSequenceQuantize(int32_t n, int32_t code, int mode, int depth) {
    if (!valid_sequence(n)) return -1;
    if (depth == 0) song::MarkAllSequences();
    song::WriteU16(S(), song::SequenceByNumber(n) + qfield::kValue, uint16_t(int16_t(code)));
    if (!song::IsSequenceFolder(n)) return QuantizeSequenceEvents(n, code, mode);
    // Ends very deep nesting: the folder has its code by now, but its children are not visited.
    if (depth > 64) return 0;
    song::TakeSequenceMark(n);
    // The child numbers are collected first, so no event address is held while the recursion
    // changes sequences.
    std::vector<int32_t> children;
    const Addr list = song::EventsOfObject(song::kTableSequences, n);
    for (Addr e = song::FirstEventAt(list); !song::EventListEndsAt(e); e = song::NextEvent(e))
        if (song::UnitStatus(e) == ev::kStatusLaunch && song::EventUnitCount(e) >= 3)
            children.push_back(int16_t(platform::le16(P(e + 12))));
    for (int32_t child : children)
        if (valid_sequence(child) && song::TakeSequenceMark(child) == 0)
            SetSequenceQuantize(child, code, mode, depth + 1);
    return 0;
}

int RequantizeGrooveUsers(int32_t code) {
    if (!S() || code < 1) return 0;
    int changed = 0;
    int32_t which = -1;
    const uint32_t bytes = song::TableByteSize(song::kTableSequences);
    // A sequence that is its own template is included; this works because the grid is a copy.
    for (uint32_t n = 0; n < bytes; n += 4) {
        const int32_t k = int32_t(n);
        if (!valid_sequence(k) || song::IsSequenceFolder(k)) continue;
        if (song::ReadI16(S(), song::SequenceByNumber(k) + qfield::kValue) != code) continue;
        QuantizeSequenceEvents(k, code, kQuantizeNotes);
        ++changed;
        which = k;
    }
    if (changed) {
        auto post = song::Services().post_message;
        // The message names the sequence if just one was changed and carries -1 for several.
        if (post) post(564, changed == 1 ? which : -1, 0);
    }
    return changed;
}

void NoteGrooveSequenceEdited(int32_t sequence) {
    QuantizeState& q = Quantize();
    if (q.follow_disabled) return;
    // Edits to the same sequence are gathered: after edits to 8, 8 and 12, the users of 8 are
    // requantized once, when 12 arrives. Those of 12 wait for the next change or a direct flush.
    if (q.last_groove_sequence != sequence) FlushGrooveUsers();
    q.last_groove_sequence = sequence;
}

void FlushGrooveUsers() {
    QuantizeState& q = Quantize();
    const int32_t last = q.last_groove_sequence;
    // Cleared before the work starts, so a flush called during it finds nothing pending.
    q.last_groove_sequence = -1;
    if (last >= 1) RequantizeGrooveUsers(last);
}

std::vector<std::pair<int32_t, std::string>> QuantizeValueMenu() {
    std::vector<std::pair<int32_t, std::string>> menu;
    for (int i = 0; i < kBuiltInQuantizeValues; ++i)
        menu.push_back({-i, table()[size_t(i)].Name()});
    if (!S()) return menu;
    std::vector<std::pair<int32_t, std::string>> named, unnamed;
    const uint32_t bytes = song::TableByteSize(song::kTableSequences);
    // Starts at 4 because 0 is already the built-in "off" code.
    for (uint32_t n = 4; n < bytes; n += 4) {
        const int32_t k = int32_t(n);
        if (!valid_sequence(k) || song::IsSequenceFolder(k)) continue;
        std::string name = trimmed(song::SequenceNameOf(song::SequenceByNumber(k)), song::seq::kNameSize);
        (name.empty() ? unnamed : named).push_back({k, name});
    }
    // Sorts without regard to case; equal names keep their numeric order, and unnamed sequences
    // follow at the end.
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) {
        return std::lexicographical_compare(
            a.second.begin(), a.second.end(), b.second.begin(), b.second.end(),
            [](char x, char y) { return std::tolower(uint8_t(x)) < std::tolower(uint8_t(y)); });
    });
    menu.insert(menu.end(), named.begin(), named.end());
    menu.insert(menu.end(), unnamed.begin(), unnamed.end());
    return menu;
}

std::string QuantizeFieldText(int32_t code) {
    // Reads the table directly, and the template branch avoids QuantizeValueRecord too, so showing
    // a field does not refill the shared record.
    if (code <= 0) return table()[size_t(builtin_index(code))].Name();
    if (!valid_sequence(code)) return "empty";
    return trimmed(song::SequenceNameOf(song::SequenceByNumber(code)), 11);
}

// Accepts digits only, so the negative built-in codes cannot be typed. Six digits at most keep the
// value within int32_t. On failure the caller's code is left unchanged.
bool ParseQuantizeField(const std::string& text, int32_t* code) {
    if (text.empty() || text.size() > 6) return false;
    for (char c : text)
        if (!std::isdigit(uint8_t(c))) return false;
    *code = std::atoi(text.c_str());
    return true;
}

} // namespace mizar::midifunctions
