/*
 * Keeps a song's list of time signatures, key signatures and global marks in order, and answers
 * which of them apply at a position or in a bar. Lookups walk the list through a bounds-checked
 * view; edits mark old events as deleted, insert bytes, and usually finish in
 * NormalizeSignatureList, which puts time signatures on bar lines and renumbers their bars. An
 * insertion may move the list, so edits carry offsets across it and take a new view afterwards.
 * Inserting or removing a stretch of time combines these lookups and edits, so the old values are
 * read before the list is touched. Signatures() holds the shared selection and the hooks.
 */
#include "score/layout/signatures.h"
#include "score/layout/signs.h"

#include <algorithm>
#include <cstring>

#include "app/platform/alert.h"
#include "platform/core/byteorder.h"
#include "song/events.h"
#include "song/file/services.h"
#include "song/layout.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/services.h"

namespace mizar::score {

namespace {

using song::SongArena;

// Indexed by denominator code, where code n means a 1/2^n note: code 2 is a quarter of 960 ticks,
// code 3 an eighth of 480.
constexpr int32_t kNoteTicks[kDenominatorCodes] = {3840, 1920, 960, 480, 240, 120, 60};
// The code is an index here, not an exponent as in the denominator table, because triplet values
// are included: code 7 gives 16, code 6 gives 12.
constexpr int32_t kDivisionDenominators[kDivisionCodes] = {1,  2,  3,  4,  6,  8,   12,  16,
                                                           24, 32, 48, 64, 96, 192, 3840};
constexpr uint32_t kUnit = song::ev::kUnit;
constexpr uint32_t kContinuation = 0x80000000u;
// Positions count 256 units to a tick. An event's first word holds its position with the status in
// the low byte, so code that compares or rewrites words must treat that byte separately.
constexpr int32_t kTick = 256;
constexpr int32_t kBar1Ticks = kBar1 / kTick;
constexpr uint32_t kSongDivisionByte = 240;
constexpr int32_t kSelectLimit = 0x7EF10000;
constexpr uint32_t kHeaderContextFrom = 420, kHeaderContextTo = 652;
constexpr uint32_t kSequenceList = 84, kSequenceOffset = 168;
constexpr uint8_t kMark8 = '8', kMarkL = 'L';
// A time signature takes three 6-byte units, or four when it carries a grouping; a key signature
// takes two.
constexpr int32_t kTimeBytes = 18, kTimeBytesGrouped = 24, kKeyBytes = 12;
// A small step back from a boundary, used so that a lookup at the end of a stretch finds the bar
// before that boundary and not the one starting on it.
constexpr int32_t kSixtyTicks = 60 * kTick;

constexpr const char* kAlertIllegal1 = "[1][Illegal signature(1)][CANCEL]";
constexpr const char* kAlertIllegal2 = "[1][Illegal signature(2)][CANCEL]";
constexpr const char* kAlertNoList = "[1][could not add Signature][Cancel]";
constexpr const char* kAlertNoKeyList = "[1][could not add|Key Signature][Cancel]";
constexpr const char* kAskChange =
    "[1][Do you want to add a %/%|Signature Change to preserve|following Time Signatures?][Add|No]";

// One signature list inside its object: every read stays between the first event and the
// object's end, so a damaged list cannot lead a walk outside it.
struct ListView {
    // A default view has no song and zero bounds. No address fits it, so walks over it end at once
    // and the null song is never dereferenced.
    SongArena* song = nullptr;
    Addr object = 0, first = 0, limit = 0;

    // Requires a whole unit inside the object. Address 0 is refused, so an unset event also counts
    // as the end.
    bool fits(Addr u) const { return u && u >= first && u + kUnit <= limit; }
    const uint8_t* p(Addr u) const { return song->ptr(u); }
    uint32_t word(Addr u) const { return platform::le32(p(u)); }
    // The bounds test has to come first, because word() reads memory without checking.
    bool ends(Addr u) const { return !fits(u) || song::IsEndWord(word(u)); }
    // Steps over the first unit and then over the continuation units that belong to the same
    // event. At the end it may return an address that no longer fits, which ends() recognises.
    Addr next(Addr u) const {
        u += kUnit;
        while (fits(u) && song::IsContinuationWord(word(u)))
            u += kUnit;
        return u;
    }
    // Callers check this before they touch later bytes: offsets 6 to 11 need two units, 12 to 17
    // three and 18 to 23 four.
    int units(Addr e) const { return int((next(e) - e) / kUnit); }
    uint8_t status(Addr u) const { return p(u)[0]; }
    uint8_t kind(Addr u) const { return status(u) & 0xF0; }
};

// Builds the view of one list. `list` is a byte offset into the signature table, hence a multiple
// of 4. An unusable slot, address or start offset gives the empty view, which callers detect by
// object being 0.
ListView view_of(SongArena* s, int32_t list) {
    ListView v;
    if (!s || list < 0 || (list & 3)) return v;
    if (song::ObjectSlotState(s, song::kTableSignatures, list) > 1) return v;
    Addr obj = song::SongTableLookupInSong(s, song::kTableSignatures, list);
    if (!obj || obj == song::NullObject(s) || !s->contains(obj + 2)) return v;
    Addr end = song::ObjectEndIn(s, obj);
    // A missing or overlong object end is cut back to the end of the song, so the limit always
    // lies inside the block.
    if (!end || end > s->end()) end = s->end();
    // The object starts with a 16-bit offset to its first event. Below 2 it would point into
    // itself.
    const int16_t offset = int16_t(platform::le16(s->ptr(obj)));
    if (offset < 2 || obj + uint32_t(offset) + kUnit > end) return v;
    v.song = s;
    v.object = obj;
    v.limit = end;
    v.first = obj + uint32_t(offset);
    Addr f = v.first;
    // Continuation units with no event in front of them are skipped, so that a walk begins on a
    // real event.
    while (v.fits(f) && song::IsContinuationWord(v.word(f)))
        f += kUnit;
    v.first = f;
    return v;
}

SongArena* cur() {
    return song::CurrentSong();
}

// Length of one bar in ticks: 7/8 is code 3, so 480 * 7 = 3360. A numerator of 0 or a code beyond
// the table gives 0, which callers must catch before dividing by the result.
int32_t bar_ticks_of(const uint8_t* e) {
    const int code = e[4] & 7, numerator = e[5] & 0x7F;
    return code < kDenominatorCodes ? kNoteTicks[code] * numerator : 0;
}

// The hook in Signatures() takes precedence over the song model's message service. With neither
// set, the change goes unannounced.
void post(int code, int32_t subject) {
    if (Signatures().post) {
        Signatures().post(code, subject);
    } else if (auto p = song::SongModel().services.post_message) {
        p(code, subject, 0);
    }
}

// Songs whose block does not reach this byte get code 0.
int song_division_code(SongArena* s) {
    return s && s->block_size() > kSongDivisionByte ? s->data()[kSongDivisionByte] : 0;
}

// The bar line of a signature's grid at or before (or after) a position.
int32_t bar_line_before(int32_t grid, int32_t bar, int32_t at) {
    if (bar <= 0) return grid;
    // Division rounds toward zero, so a position in front of the grid needs one more step back.
    // With grid 0 and bar 100, position -1 gives k = 0 with a remainder, and the step makes the
    // result -100 instead of 0.
    int64_t k = (int64_t(at) - grid) / bar;
    if (int64_t(at) - grid < 0 && (int64_t(at) - grid) % bar) --k;
    return int32_t(grid + k * bar);
}
// A position already on a bar line is returned unchanged.
int32_t bar_line_after(int32_t grid, int32_t bar, int32_t at) {
    const int32_t b = bar_line_before(grid, bar, at);
    return b == at ? at : b + bar;
}

void write_word(SongArena* s, Addr a, uint32_t w) {
    platform::put_le32(s->ptr(a), w);
}

// Inserts n zero bytes at a place given as an offset into list object `list`; the object's address
// at return, or 0 when the song could not grow.
Addr insert_bytes(int32_t list, uint32_t offset, int32_t n) {
    SongArena* s = cur();
    Addr obj = song::SongTableLookupInSong(s, song::kTableSignatures, list);
    if (song::Failed(song::SongInsertSpace(obj + offset, n))) return 0;
    // Song and object are looked up again because growing the song may move them. Addresses and
    // views a caller took before this call must be renewed too; offsets into the object stay
    // valid.
    s = cur();
    obj = song::SongTableLookupInSong(s, song::kTableSignatures, list);
    std::memset(s->ptr(obj + offset), 0, uint32_t(n));
    return obj;
}

// Packs the group lengths into one unit, in the order of a little-endian word's high byte
// downward. 3+2+2 becomes the bytes 00 02 02 83, which read as the word 0x83020200. The first zero
// ends the list and everything after it is stored as 0; a null grouping stores no groups.
void write_grouping(uint8_t* unit4, const uint8_t* grouping) {
    // The first group is stored in byte 3 with bit 7 set, which keeps the unit a continuation.
    static constexpr int kOrder[kMaxGroups] = {3, 2, 1, 0, 5, 4};
    std::memset(unit4, 0, kUnit);
    bool ended = false;
    for (int k = 0; k < kMaxGroups; ++k) {
        uint8_t g = ended || !grouping ? 0 : uint8_t(grouping[k] & 0x7F);
        if (g == 0) ended = true;
        unit4[kOrder[k]] = g;
    }
    unit4[3] |= 0x80;
}

// Reverses write_grouping and returns the number of groups. `out` needs kMaxGroups + 1 bytes, as
// the closing zero follows even a full set.
int read_grouping(const uint8_t* unit4, uint8_t* out) {
    static constexpr int kOrder[kMaxGroups] = {3, 2, 1, 0, 5, 4};
    int n = 0;
    for (; n < kMaxGroups; ++n) {
        // The mask removes the continuation bit that shares the byte with the first group.
        const uint8_t g = unit4[kOrder[n]] & 0x7F;
        if (!g) break;
        out[n] = g;
    }
    out[n] = 0;
    return n;
}

// Where a new event goes: behind every event at or before `word`.
uint32_t insertion_offset(const ListView& v, uint32_t word) {
    Addr e = v.first;
    while (!v.ends(e) && v.word(e) <= word)
        e = v.next(e);
    return e - v.object;
}

} // namespace

int32_t NoteValueTicks(int code) {
    return code >= 0 && code < kDenominatorCodes ? kNoteTicks[code] : 0;
}
int32_t DivisionTicks(int code) {
    return kWholeNoteTicks / DivisionDenominator(code);
}
// Codes outside the table are clamped to its ends, so the result is never 0 and DivisionTicks can
// divide by it.
int32_t DivisionDenominator(int code) {
    return kDivisionDenominators[std::clamp(code, 0, kDivisionCodes - 1)];
}
int SongDefaultDivision() {
    return song_division_code(song::CurrentSong());
}

SignatureGlobals& Signatures() {
    static SignatureGlobals g;
    return g;
}
void ResetSignatureGlobals() {
    Signatures() = SignatureGlobals{};
}

// Returns 0 when the list cannot be viewed.
Addr SignatureListObject(int32_t list) {
    return view_of(cur(), list).object;
}

// Bit 7 of this byte is the selection mark and not part of the numerator.
int SignatureNumerator(Addr event) {
    SongArena* s = cur();
    return s && s->contains(event + kUnit) ? s->ptr(event)[5] & 0x7F : 0;
}
int SignatureDenominatorCode(Addr event) {
    SongArena* s = cur();
    return s && s->contains(event + kUnit) ? s->ptr(event)[4] & 7 : 0;
}
int32_t SignatureBarTicks(Addr event) {
    SongArena* s = cur();
    return s && s->contains(event + kUnit) ? bar_ticks_of(s->ptr(event)) : 0;
}

// Describes the signature in force at a place and returns flags for events lying exactly there. A
// value of 0 or more is a position; a negative one is a bar number with its sign flipped and
// always returns 0 flags. `sequence` selects the list and offset: -2 reads the engine's song, 0 or
// more goes through that sequence's header, and other values use list 0 with absolute positions.
uint32_t ComputeBarPositionAt(int32_t positionOrBar, int32_t sequence, SignatureInfo* info) {
    SignatureInfo r;
    SongArena* s = cur();
    int32_t list = 0, offset = 0;
    if (sequence == -2) {
        s = song::SongModel().engine.load(std::memory_order_acquire);
    } else if (sequence >= 0 && s) {
        Addr h = song::SongTableLookupInSong(s, song::kTableSequences, sequence);
        if (song::ObjectSlotState(s, song::kTableSequences, sequence) <= 1 && h &&
            s->contains(h + kSequenceOffset + 4)) {
            // The sequence names its own signature list, and its offset turns relative positions
            // into the list's absolute ones.
            list = int16_t(platform::le16(s->ptr(h + kSequenceList)));
            offset = int32_t(platform::le32(s->ptr(h + kSequenceOffset)));
        }
    }
    const ListView v = view_of(s, list);
    const int division = song_division_code(s);

    Addr time = 0, key = 0, mark8 = 0, markL = 0, stop = 0;
    int32_t requested = 0;
    if (positionOrBar >= 0) {
        // With the low byte filled, events on the requested tick count as reached whatever their
        // status byte. The masked value below is the same tick, used for the exact matches.
        const int32_t target = int32_t((uint32_t(positionOrBar) + uint32_t(offset)) | 0xFF);
        requested = target & ~0xFF;
        Addr e = v.first;
        for (; !v.ends(e) && int32_t(v.word(e)) <= target; e = v.next(e)) {
            switch (v.kind(e)) {
            case kTimeSignatureStatus:
                // Time signatures shorter than three units are passed over, since their bar index,
                // flags and division could not be read.
                if (v.units(e) >= 3) time = e;
                break;
            case kKeySignatureStatus:
                key = e;
                break;
            case kGlobalMarkStatus:
                if (v.p(e)[5] == kMark8) mark8 = e;
                if (v.p(e)[5] == kMarkL) markL = e;
                break;
            default:
                break;
            }
        }
        stop = e;
    } else {
        const int64_t bar = -int64_t(positionOrBar);
        Addr e = v.first;
        for (; !v.ends(e); e = v.next(e)) {
            const uint8_t k = v.kind(e);
            if (k == kTimeSignatureStatus) {
                if (v.units(e) < 3) continue;
                // Bar indexes grow along the list, so the first signature starting behind the
                // wanted bar ends the search. One starting exactly on it is accepted.
                if (int16_t(platform::le16(v.p(e) + 10)) > bar) break;
                time = e;
            } else if (k == kKeySignatureStatus) {
                key = e;
            } else if (k == kGlobalMarkStatus) {
                if (v.p(e)[5] == kMark8) mark8 = e;
                if (v.p(e)[5] == kMarkL) markL = e;
            }
        }
        stop = e;
    }
    // What follows: the next time and key signatures and the very next event.
    bool next_time = false, next_key = false;
    // Continues from the event that stopped the first walk, so everything found here lies behind
    // the requested place. Fields with nothing to report keep their defaults.
    for (Addr e = stop; !v.ends(e) && !(next_time && next_key); e = v.next(e)) {
        const int32_t at = song::WordPosition(v.word(e));
        if (e == stop) r.next_event = at;
        if (!next_time && v.kind(e) == kTimeSignatureStatus) {
            r.next_time = at;
            r.next_time_relative = at - offset;
            next_time = true;
        }
        if (!next_key && v.kind(e) == kKeySignatureStatus) {
            r.next_key = at;
            r.next_key_relative = at - offset;
            next_key = true;
        }
    }

    uint32_t flags = 0;
    if (time && v.units(time) >= 3) {
        const uint8_t* t = v.p(time);
        r.position = song::WordPosition(v.word(time));
        r.numerator = t[5] & 0x7F;
        r.denominator_code = t[4] & 7;
        r.bar_index = int16_t(platform::le16(t + 10));
        r.flags = t[16];
        // Division code 0 in the event means that the song's own division applies.
        const int code = t[17] ? t[17] : division;
        r.division_length = DivisionTicks(code) * kTick;
        r.time_event = time;
        if ((r.flags & kSigGrouping) && v.units(time) >= 4) {
            read_grouping(t + 18, r.grouping);
            r.grouping_word = platform::le32(t + 18);
        }
        // `requested` already includes the sequence offset, so it can be compared with absolute
        // event positions.
        if (requested == r.position) flags |= kAtTimeSignature;
    } else {
        // The default record: 4/4 at position 0, bar index -10.
        r.position = 0;
        r.bar_index = -10;
        r.division_length = DivisionTicks(division) * kTick;
    }
    r.relative_position = r.position - offset;
    r.beat_length = NoteValueTicks(r.denominator_code) * kTick;
    r.bar_length = r.beat_length * r.numerator;
    // Replaces a signature without a bar length by 4/4 at bar 1. Callers such as
    // InsertTimeInSignatureList and BarPositionAt divide by the bar length and rely on it not
    // being 0.
    if (r.bar_length == 0) {
        app::ShowAlert(1, kAlertIllegal1);
        r.position = kBar1;
        r.relative_position = kBar1 - offset;
        r.numerator = 4;
        r.denominator_code = 2;
        r.beat_length = 960 * kTick;
        r.bar_length = kWholeNoteTicks * kTick;
        r.bar_index = 1;
    }
    int32_t pulse = 960;
    // Eighth-note meters divisible by three pulse in dotted quarters: 6/8 gives 1440. Others pulse
    // in quarters, so 7/8 gives 960, except 1/8, which is itself only 480 long.
    if (r.denominator_code == 3) pulse = r.numerator % 3 == 0 ? 1440 : (r.numerator <= 1 ? 480 : 960);
    r.pulse_length = pulse * kTick;
    if (key) {
        r.key_value = v.p(key)[5] & 0x7F;
        r.key_byte2 = v.p(key)[4];
        r.key_position = song::WordPosition(v.word(key));
        r.key_event = key;
        if (requested == r.key_position) flags |= kAtKeySignature;
    }
    if (mark8) {
        r.mark8_value = int8_t(v.p(mark8)[4]);
        r.mark8_position = song::WordPosition(v.word(mark8));
        r.mark8_event = mark8;
        if (requested == r.mark8_position) flags |= kAtBarMark;
    }
    if (markL) {
        r.markL_position = song::WordPosition(v.word(markL));
        r.markL_event = markL;
    }
    if (info) *info = r;
    // The flags compare against `requested`, which is not set when searching by bar, so they are
    // dropped there.
    return positionOrBar >= 0 ? flags : 0;
}

// Stores the signature in force in Signatures().current. Without a header it asks the hook for the
// current window's sequence, and without that it uses list 0 and absolute positions. Negative
// input is a negated bar number, as in ComputeBarPositionAt.
void SelectSignatureAt(int32_t positionOrBar, Addr sequenceHeader, Addr context) {
    SongArena* s = cur();
    int32_t list = 0, offset = 0;
    if (!sequenceHeader && Signatures().current_window_sequence)
        sequenceHeader = Signatures().current_window_sequence();
    if (s && sequenceHeader && s->contains(sequenceHeader + kSequenceOffset + 4)) {
        list = int16_t(platform::le16(s->ptr(sequenceHeader + kSequenceList)));
        offset = int32_t(platform::le32(s->ptr(sequenceHeader + kSequenceOffset)));
        // An address within this range of the song block marks the position as absolute already,
        // so the sequence offset must not be added; the sequence's list is still used.
        if (context >= s->base + kHeaderContextFrom && context < s->base + kHeaderContextTo) offset = 0;
    }
    const ListView v = view_of(s, list);
    Addr time = 0;
    if (positionOrBar >= 0) {
        const int32_t target =
            std::min(int32_t((uint32_t(positionOrBar) + uint32_t(offset)) | 0xFF), kSelectLimit);
        for (Addr e = v.first; !v.ends(e) && int32_t(v.word(e)) <= target; e = v.next(e))
            if (v.kind(e) == kTimeSignatureStatus && v.units(e) >= 3) time = e;
    } else {
        for (Addr e = v.first; !v.ends(e); e = v.next(e)) {
            if (v.kind(e) != kTimeSignatureStatus || v.units(e) < 3) continue;
            if (int16_t(platform::le16(v.p(e) + 10)) > -int64_t(positionOrBar)) break;
            time = e;
        }
    }
    CurrentSignatureState c;
    c.sequence_offset = offset;
    const int division = song_division_code(s);
    if (time) {
        const uint8_t* t = v.p(time);
        c.event = time;
        c.beat_ticks = NoteValueTicks(t[4] & 7);
        c.bar_ticks = bar_ticks_of(t);
        c.division_ticks = DivisionTicks(t[17] ? t[17] : division);
        c.bar_index = int16_t(platform::le16(t + 10));
        c.position_from_bar1 = song::WordPosition(v.word(time)) - kBar1;
    } else {
        c.division_ticks = DivisionTicks(division);
        c.bar_index = -10;
        c.position_from_bar1 = -kBar1;
    }
    // Both lengths are replaced together, so that the stored selection has neither a zero beat nor
    // a zero bar.
    if (c.beat_ticks == 0 || c.bar_ticks == 0) {
        app::ShowAlert(1, kAlertIllegal2);
        c.beat_ticks = 960;
        c.bar_ticks = kWholeNoteTicks;
    }
    Signatures().current = c;
}

void SelectSignatureAtSequence(int32_t position, int32_t sequenceNumber) {
    SongArena* s = cur();
    Addr h = 0;
    if (s && sequenceNumber >= 0 && song::ObjectSlotState(s, song::kTableSequences, sequenceNumber) <= 1)
        h = song::SongTableLookupInSong(s, song::kTableSequences, sequenceNumber);
    if (!h) {
        // The song's root folder with absolute positions.
        auto hook = Signatures().current_window_sequence;
        // SelectSignatureAt would fill in a zero header from this hook and pick the window's
        // sequence. The hook is put aside for the call and must be restored afterwards.
        Signatures().current_window_sequence = nullptr;
        SelectSignatureAt(position, 0, 0);
        Signatures().current_window_sequence = hook;
        return;
    }
    SelectSignatureAt(position, h, 0);
}

// Only bar numbers above 0 reach the search by bar. Zero and below turn into values that
// SelectSignatureAt reads as positions.
void SelectSignatureAtBar(int32_t barIndex, Addr context) {
    SelectSignatureAt(-barIndex, 0, context);
}

// Inserts without a grouping. The flag is cleared because no fourth unit is written for it.
Addr InsertSignatureEvent(int32_t list, int32_t position, int numerator, int denominatorCode,
                          int divisionCode, uint8_t flags, bool post_it) {
    return InsertSignatureEventEx(list, position, numerator, denominatorCode, divisionCode,
                                  uint8_t(flags & ~kSigGrouping), post_it, nullptr);
}

// Adds a time signature, replacing one on the same tick. It returns the last time signature at or
// before the requested tick once the list is normalized, or 0 on bad input or when the song could
// not grow. Addresses of events held by the caller must be looked up again afterwards.
Addr InsertSignatureEventEx(int32_t list, int32_t position, int numerator, int denominatorCode,
                            int divisionCode, uint8_t flags, bool post_it, const uint8_t* grouping) {
    SongArena* s = cur();
    ListView v = view_of(s, list);
    if (!v.object) {
        app::ShowAlert(1, kAlertNoList);
        return 0;
    }
    // A signature without a bar length would break every bar count after it.
    if (numerator < 1 || numerator > 127 || denominatorCode < 0 || denominatorCode >= kDenominatorCodes) {
        app::ShowAlert(1, kAlertIllegal1);
        return 0;
    }
    // Flag and fourth unit go together: readers seeing the flag look for groups in that unit.
    if (!grouping) flags &= uint8_t(~kSigGrouping);
    const int32_t bytes = (flags & kSigGrouping) ? kTimeBytesGrouped : kTimeBytes;
    const int32_t bar = kNoteTicks[denominatorCode] * numerator;
    // Whole bars that fit in front of bar 1. If bar 1 lay at tick 10000, 3/4 with 2880 ticks would
    // give n = 3 and a start at tick 1360, so its grid still passes through bar 1.
    const int32_t n = kBar1Ticks / bar;

    Addr first_time = 0;
    for (Addr e = v.first; !v.ends(e); e = v.next(e))
        if (v.kind(e) == kTimeSignatureStatus) {
            first_time = e;
            break;
        }
    // Writes the event into space that insert_bytes has just zeroed. It fetches the song again
    // because the insertion may have replaced it.
    auto fill = [&](Addr obj, uint32_t at, int32_t word_position, uint32_t requested, int16_t bar_index,
                    bool selected) {
        s = cur();
        uint8_t* e = s->ptr(obj + at);
        platform::put_le32(e, uint32_t(word_position) | kTimeSignatureStatus);
        e[4] = uint8_t(denominatorCode);
        e[5] = uint8_t(numerator | (selected ? 0x80 : 0));
        // The requested place is stored negated. For positive values this sets the top bit, so the
        // word also marks the unit as a continuation: 0x000F0000 becomes 0xFFF10000.
        // NormalizeSignatureList later snaps from this value and not from the event's current
        // position.
        platform::put_le32(e + 6, uint32_t(-int64_t(requested)));
        platform::put_le16(e + 10, uint16_t(bar_index));
        platform::put_le32(e + 12, kContinuation);
        e[16] = flags;
        e[17] = uint8_t(divisionCode);
        if (flags & kSigGrouping) write_grouping(e + 18, grouping);
        return obj + at;
    };
    if (!first_time) {
        // The first signature starts on the earliest bar line at or after 0 whose grid meets bar 1.
        const uint32_t at = v.first - v.object;
        Addr obj = insert_bytes(list, at, bytes);
        if (!obj) return 0;
        const int32_t start = kBar1 - n * bar * kTick;
        // Merging in the status keeps the request from being 0 at position 0; a zero word would
        // have no continuation bit. The index -n makes the bar line at bar 1 count as 0.
        Addr e = fill(obj, at, start, uint32_t(position) | kTimeSignatureStatus, int16_t(-n), false);
        if (post_it) post(kSignaturesChanged, list);
        return e;
    }
    // Once a first signature exists, a request in front of bar 1 is treated as one for bar 1.
    position = std::max(position, kBar1);
    const int32_t tick = position & ~0xFF;
    const uint32_t target = uint32_t(position) | 0xFF;
    Addr previous = 0;
    for (Addr e = first_time; !v.ends(e) && v.word(e) <= target; e = v.next(e))
        if (v.kind(e) == kTimeSignatureStatus) previous = e;
    uint32_t at = insertion_offset(v, target);
    if (previous) {
        const int32_t prev_at = song::WordPosition(v.word(previous));
        // The same tick means replacement. So does any pair at or before bar 1, because the first
        // signature starts on an early bar line and not at bar 1 itself.
        if (prev_at == tick || (tick <= kBar1 && prev_at <= kBar1)) {
            song::SongChange lock;
            song::MarkEventDeleted(previous);
            // The new event takes the offset of the one it replaces, which keeps the list in order
            // while both are still present.
            at = previous - v.object;
        }
    }
    Addr obj = insert_bytes(list, at, bytes);
    // Bar index 1 is provisional. NormalizeSignatureList works out the final position and index.
    if (obj) fill(obj, at, tick, uint32_t(tick), 1, true);
    NormalizeSignatureList(list, false);
    if (post_it) post(kSignaturesChanged, list);
    // The new event after the list settled: the signature at that tick.
    v = view_of(cur(), list);
    Addr found = 0;
    for (Addr e = v.first; !v.ends(e); e = v.next(e))
        if (v.kind(e) == kTimeSignatureStatus && song::WordPosition(v.word(e)) <= tick) found = e;
    return obj ? found : 0;
}

// Adds a key signature. The result is 0 if the list is missing, if there was no room, or if
// normalization dropped the event because the key before it is the same.
Addr InsertKeySignatureEvent(int32_t list, int32_t position, int keyValue, bool post_it) {
    SongArena* s = cur();
    ListView v = view_of(s, list);
    if (!v.object) {
        app::ShowAlert(1, kAlertNoKeyList);
        return 0;
    }
    uint32_t at = 0;
    int32_t tick = position & ~0xFF;
    {
        song::SongChange lock;
        // At or before bar 1 there is one opening key: the earlier ones are deleted, and the new
        // one goes to the front of the list at position 0.
        if (position <= kBar1) {
            if (v.ends(v.first) || song::WordPosition(v.word(v.first)) <= kBar1)
                for (Addr e = v.first; !v.ends(e) && song::WordPosition(v.word(e)) <= kBar1; e = v.next(e))
                    if (v.kind(e) == kKeySignatureStatus) song::MarkEventDeleted(e);
            at = v.first - v.object;
            tick = 0;
        } else {
            Addr previous = 0;
            const uint32_t target = uint32_t(position) | 0xFF;
            for (Addr e = v.first; !v.ends(e) && v.word(e) <= target; e = v.next(e))
                if (v.kind(e) == kKeySignatureStatus) previous = e;
            at = insertion_offset(v, target);
            if (previous && song::WordPosition(v.word(previous)) == tick) {
                song::MarkEventDeleted(previous);
                at = previous - v.object;
            }
        }
    }
    Addr obj = insert_bytes(list, at, kKeyBytes);
    if (obj) {
        s = cur();
        uint8_t* e = s->ptr(obj + at);
        platform::put_le32(e, uint32_t(tick) | kKeySignatureStatus);
        e[4] = 0;
        // Bit 7 marks the new event as selected.
        e[5] = uint8_t((keyValue & 0x7F) | 0x80);
        platform::put_le32(e + 6, kContinuation);
        platform::put_le16(e + 10, 0);
    }
    NormalizeSignatureList(list, false);
    // NormalizeSignatureList returns early when the list has no time signature, before its own
    // compaction. This call makes sure the events deleted above are removed in that case too.
    song::CompactEventList(song::kTableSignatures, list, false);
    if (post_it) post(kSignaturesChanged, list);
    v = view_of(cur(), list);
    for (Addr e = v.first; !v.ends(e); e = v.next(e))
        if (v.kind(e) == kKeySignatureStatus && song::WordPosition(v.word(e)) == tick) return e;
    return 0;
}

// A negative value selects the L kind of mark, 0 and above the 8 kind. A mark of the same kind on
// the same tick is overwritten in place; otherwise a one-unit event is inserted. Returns the
// event's address, or 0 without a list or room.
Addr SetGlobalMark(int32_t list, int32_t position, int value, bool post_it) {
    ListView v = view_of(cur(), list);
    if (!v.object) return 0;
    position = std::max(position, kBar1) & ~0xFF;
    const uint8_t kind = value < 0 ? kMarkL : kMark8;
    for (Addr e = v.first; !v.ends(e); e = v.next(e)) {
        if (v.kind(e) != kGlobalMarkStatus || v.p(e)[5] != kind) continue;
        if (song::WordPosition(v.word(e)) != position) continue;
        cur()->ptr(e)[4] = uint8_t(int8_t(value));
        if (post_it) post(kGlobalMarksChanged, list);
        return e;
    }
    const uint32_t at = insertion_offset(v, uint32_t(position) | 0xFF);
    Addr obj = insert_bytes(list, at, int32_t(kUnit));
    if (!obj) return 0;
    uint8_t* e = cur()->ptr(obj + at);
    platform::put_le32(e, uint32_t(position) | kGlobalMarkStatus);
    e[4] = uint8_t(int8_t(value));
    e[5] = kind;
    if (post_it) post(kGlobalMarksChanged, list);
    return obj + at;
}

// Stores a grouping in an existing time signature. One with only three units needs a fourth, which
// is inserted only if makeRoom is set; in that case addresses held by the caller may be out of
// date. Returns 1 on success and 0 otherwise.
int SetSignatureGrouping(const uint8_t* grouping, Addr event, bool makeRoom) {
    SongArena* s = cur();
    if (!s) return 0;
    // The list that holds the event, so that every access stays inside it.
    ListView v;
    int32_t list = -1;
    const int32_t lists = int32_t(song::TableByteSize(song::kTableSignatures));
    // Table slots are 4 bytes apart and a list is named by its byte offset.
    for (int32_t n = 0; n < lists && list < 0; n += 4) {
        ListView w = view_of(s, n);
        if (w.object && event >= w.first && event < w.limit) {
            v = w;
            list = n;
        }
    }
    if (list < 0 || !v.fits(event) || v.kind(event) != kTimeSignatureStatus || v.units(event) < 3) return 0;
    if (v.units(event) < 4) {
        if (!makeRoom) return 0;
        const uint32_t offset = event + 3 * kUnit - v.object;
        Addr obj = insert_bytes(list, offset, int32_t(kUnit));
        if (!obj) return 0;
        s = cur();
        // The event's address is worked out again from the object's new address, since the
        // insertion may have moved the list.
        event = obj + offset - 3 * kUnit;
    }
    song::SongChange lock;
    write_grouping(s->ptr(event + 3 * kUnit), grouping);
    s->ptr(event)[16] |= kSigGrouping;
    return 1;
}

// Reads the groups into `out`, which needs kMaxGroups + 1 bytes, and returns their number. The
// kSigGrouping flag is not checked here; CompareSignatures does so before calling.
int GetSignatureGrouping(uint8_t* out, Addr event) {
    SongArena* s = cur();
    out[0] = 0;
    if (!s || !s->contains(event + 4 * kUnit)) return 0;
    const uint8_t* e = s->ptr(event);
    if ((e[0] & 0xF0) != kTimeSignatureStatus) return 0;
    const uint32_t w4 = platform::le32(e + 18);
    const uint32_t w3 = platform::le32(e + 12);
    // Behind a three-unit signature the next event begins at byte 18. The continuation test keeps
    // its bytes from being read as groups.
    if (!song::IsContinuationWord(w3) || !song::IsContinuationWord(w4)) return 0;
    return read_grouping(e + 18, out);
}

// Returns 0 for the same meter and grouping, 1 for a different grouping, 2 if either of those is
// marked compound, and 3 for another meter or an unreadable event. Division, common-time sign and
// selection are not compared, so signatures differing only there count as equal.
int CompareSignatures(Addr a, Addr b) {
    SongArena* s = cur();
    if (!s || !s->contains(a + 3 * kUnit) || !s->contains(b + 3 * kUnit)) return 3;
    const uint8_t* x = s->ptr(a);
    const uint8_t* y = s->ptr(b);
    if ((x[5] & 0x7F) != (y[5] & 0x7F) || (x[4] & 7) != (y[4] & 7)) return 3;
    const bool gx = x[16] & kSigGrouping, gy = y[16] & kSigGrouping;
    if (!gx && !gy) return 0;
    uint8_t ga[kMaxGroups + 1] = {}, gb[kMaxGroups + 1] = {};
    if (gx) GetSignatureGrouping(ga, a);
    if (gy) GetSignatureGrouping(gb, b);
    // Both arrays start zeroed and the reader stops after its closing zero, so comparing them in
    // full also compares the number of groups.
    if (gx && gy && std::memcmp(ga, gb, sizeof ga) == 0) return 0;
    return ((x[16] | y[16]) & kSigCompound) ? 2 : 1;
}

// Rebuilds the canonical list: the first time signature in front of bar 1, later ones on bar lines
// of the meter before them, indexes counted through. With keepAll, redundant time signatures stay
// and validation is skipped, but repeated keys and 8 marks still go. Returns 0 if there is no list
// or no time signature.
int NormalizeSignatureList(int32_t list, bool keepAll) {
    SongArena* s = cur();
    ListView v = view_of(s, list);
    if (!v.object) return 0;
    if (!keepAll) {
        song::ValidateEventList(v.first, 0);
        v = view_of(cur(), list);
    }
    s = cur();
    song::SongChange lock;
    Addr e = v.first;
    Addr previous_key = 0;
    for (; !v.ends(e) && v.kind(e) != kTimeSignatureStatus; e = v.next(e))
        if (v.kind(e) == kKeySignatureStatus) previous_key = e;
    if (v.ends(e)) return 0;
    // The first signature sits on the earliest bar line at or after 0 of the grid through bar 1.
    Addr accepted = e;
    int64_t bar = (v.units(e) >= 3 ? bar_ticks_of(v.p(e)) : 0);
    // A zero bar length would be divided by just below, so such a signature counts as a whole note
    // long.
    if (bar == 0) bar = kWholeNoteTicks;
    bar *= kTick;
    // Starting at minus the number of bars before bar 1 makes the line at bar 1 index 0. The
    // arithmetic is 64-bit because positions are scaled by 256.
    int64_t counter = -(int64_t(kBar1) / bar);
    int64_t grid = counter * bar + kBar1;
    // Only the position part is replaced; the low byte keeps the status.
    write_word(s, e, uint32_t(grid) | (v.word(e) & 0xFF));
    if (v.units(e) >= 2) platform::put_le16(s->ptr(e) + 10, uint16_t(int16_t(counter)));
    int32_t last_mark8 = 0;
    for (e = v.next(e); !v.ends(e); e = v.next(e)) {
        const uint8_t k = v.kind(e);
        if (k == kTimeSignatureStatus && v.units(e) >= 3) {
            // Snapping always starts from the stored request, so repeated runs do not drift, and a
            // changed earlier meter can move this signature to a different bar line.
            const int64_t requested = -int64_t(int32_t(v.word(e + kUnit)));
            const int64_t half = bar / 2;
            // Rounds to the nearest bar line, with a tie going to the later one. In ticks with
            // grid 0 and bar 3840: 5000 + 1920 = 6920, whose remainder is 3080, so the result is
            // 3840; 5760 gives 7680.
            int64_t snapped = (requested + half) - ((requested + half - grid) % bar);
            // A damaged request still lands on a bar line an event can stand at: a word at or past
            // the highest position would end the list there.
            constexpr int64_t kHighest = song::ev::kMaxPosition;
            if (snapped > kHighest) snapped -= (snapped - kHighest + bar - 1) / bar * bar;
            if (snapped < 0) snapped += (bar - 1 - snapped) / bar * bar;
            if (snapped > kHighest) snapped = grid;
            // Two signatures cannot share a bar line. The one accepted first stays.
            if (snapped == grid && !keepAll) {
                song::MarkEventDeleted(e);
                continue;
            }
            // A signature that repeats the meter and grouping in force has no effect on the bars
            // and is removed.
            if (!keepAll && CompareSignatures(accepted, e) == 0) {
                song::MarkEventDeleted(e);
                continue;
            }
            write_word(s, e, uint32_t(snapped) | (v.word(e) & 0xFF));
            // Adds the bars between the two signatures, measured in the old meter: 30720 ticks of
            // 4/4 are 30720 / 3840 = 8 bars. Grid and bar length must switch to the new signature
            // only after this.
            counter += (snapped - grid) / bar;
            platform::put_le16(s->ptr(e) + 10, uint16_t(int16_t(counter)));
            grid = snapped;
            bar = bar_ticks_of(v.p(e));
            if (bar == 0) bar = kWholeNoteTicks;
            bar *= kTick;
            accepted = e;
        } else if (k == kKeySignatureStatus) {
            // Drops a key signature that does not lie behind the previous one or that repeats its
            // key.
            if (previous_key &&
                (v.word(e) <= v.word(previous_key) ||
                 ((v.p(e)[5] & 0x7F) == (v.p(previous_key)[5] & 0x7F) && v.p(e)[4] == v.p(previous_key)[4])))
                song::MarkEventDeleted(e);
            previous_key = e;
        } else if (k == kGlobalMarkStatus && v.p(e)[5] == kMark8) {
            const int32_t at = song::WordPosition(v.word(e));
            // Among the 8 marks behind the first time signature, only one per position survives. L
            // marks are left alone.
            if (at <= last_mark8)
                song::MarkEventDeleted(e);
            else
                last_mark8 = at;
        }
    }
    song::CompactEventList(song::kTableSignatures, list, false);
    // A signature snapped to an earlier bar line may now stand behind later events.
    if (!keepAll) {
        ListView after = view_of(cur(), list);
        if (after.object) song::ValidateEventList(after.first, 0);
    }
    return 1;
}

// Deletes the events whose selection bit is set. The first time signature and the first key
// signature are reset instead of removed, so the list keeps a meter and a key. Returns 1 if
// something changed; a table other than the signature table is ignored.
int DeleteSelectedSignatures(uint32_t table, int32_t list, bool post_it) {
    if (table != song::kTableSignatures) return 0;
    ListView v = view_of(cur(), list);
    if (!v.object) return 0;
    SongArena* s = cur();
    bool changed = false, first_time = true, first_key = true;
    {
        song::SongChange lock;
        for (Addr e = v.first; !v.ends(e); e = v.next(e)) {
            uint8_t* p = s->ptr(e);
            const uint8_t k = v.kind(e);
            const bool selected = p[5] & 0x80;
            if (k == kTimeSignatureStatus && first_time) {
                first_time = false;
                if (selected && v.units(e) >= 3) {
                    // The list's first signature goes back to 4/4 at bar 1 instead of away.
                    platform::put_le32(p, uint32_t(kBar1) | (p[0] & 0xFF));
                    p[4] = 2;
                    p[5] = 4;
                    platform::put_le32(p + 6, uint32_t(-int64_t(kBar1)));
                    platform::put_le16(p + 10, 0);
                    p[16] = 0;
                    p[17] = 0;
                    changed = true;
                }
                continue;
            }
            if (k == kKeySignatureStatus && first_key) {
                first_key = false;
                if (selected) {
                    p[4] = 0;
                    p[5] = kKeyCMajor;
                    if (v.units(e) >= 2) {
                        platform::put_le32(p + 6, kContinuation);
                        platform::put_le16(p + 10, 0);
                    }
                    changed = true;
                }
                continue;
            }
            // Events of kind 0 are passed over and do not count as a change.
            if (selected && k != 0) {
                song::MarkEventDeleted(e);
                changed = true;
            }
        }
    }
    song::CompactEventList(song::kTableSignatures, list, false);
    if (!changed) return 0;
    NormalizeSignatureList(list, false);
    if (post_it) post(kSignaturesChanged, list);
    return 1;
}

// Deletes the events from `from` up to but not including `to`. It neither normalizes nor announces
// the change; RemoveTimeInSignatureList gets the normalization from the shift that follows.
void DeleteSignaturesInRange(int32_t list, int32_t from, int32_t to) {
    ListView v = view_of(cur(), list);
    if (!v.object) return;
    to = std::min(to, kLastSignaturePosition);
    {
        song::SongChange lock;
        for (Addr e = v.first; !v.ends(e); e = v.next(e)) {
            const int32_t at = song::WordPosition(v.word(e));
            if (at >= from && at < to && v.kind(e) != 0) song::MarkEventDeleted(e);
        }
    }
    song::CompactEventList(song::kTableSignatures, list, false);
}

// Moves everything from `from` onward by delta and normalizes. As a side effect, the selection
// bits change: moved events become selected and earlier ones deselected.
void ShiftSignatureEvents(int32_t list, int32_t from, int32_t delta) {
    ListView v = view_of(cur(), list);
    if (!v.object) return;
    SongArena* s = cur();
    // Only whole ticks can be added, since the low byte of the event word is the status.
    delta &= ~0xFF;
    {
        song::SongChange lock;
        for (Addr e = v.first; !v.ends(e); e = v.next(e)) {
            uint8_t* p = s->ptr(e);
            const int32_t at = song::WordPosition(v.word(e));
            if (at < from) {
                p[5] &= 0x7F;
                continue;
            }
            p[5] |= 0x80;
            const int64_t moved = std::clamp<int64_t>(int64_t(at) + delta, 0, kLastSignaturePosition - kTick);
            platform::put_le32(p, uint32_t(moved) | p[0]);
            // A time signature's requested place moves with it, or the canonical form would put it back.
            if (v.kind(e) == kTimeSignatureStatus && v.units(e) >= 3) {
                const int64_t requested = -int64_t(int32_t(v.word(e + kUnit))) + delta;
                // The lower bound of one tick keeps the negated request nonzero, so its word still
                // reads as a continuation.
                platform::put_le32(p + 6, uint32_t(-std::max<int64_t>(requested, kTick)));
            }
        }
    }
    NormalizeSignatureList(list, false);
}

// Picks the note value that divides a length in ticks with the smallest remainder, trying only
// denominators below maxDenominator after the start code. 3360 ticks from code 2 with limit 16:
// quarters leave 480, eighths leave 0, so the answer is code 3, giving 7/8.
int FindBestDenominator(int32_t length, int startCode, int maxDenominator) {
    startCode = std::clamp(startCode, 0, kDenominatorCodes - 1);
    if ((1 << startCode) >= maxDenominator) return startCode;
    int best = startCode;
    int32_t best_rest = length % kNoteTicks[startCode];
    for (int c = startCode + 1; c < kDenominatorCodes && (1 << c) < maxDenominator; ++c) {
        const int32_t rest = length % kNoteTicks[c];
        // The strict comparison keeps the coarser note value on a tie, so 3840 ticks from code 2
        // stay in quarters.
        if (rest < best_rest) {
            best = c;
            best_rest = rest;
        }
    }
    return best;
}

void AskAddSignatureChange(int32_t position, int numerator, int denominatorCode) {
    const int answer =
        app::ShowAlertFormatted(1, kAskChange, {int32_t(numerator), int32_t(1 << (denominatorCode & 7))});
    // Answer 1 is the Add button; otherwise the list is left as it is.
    if (answer == 1) InsertSignatureEvent(0, position, numerator, denominatorCode, 0, 0, false);
}

// Opens a gap from `from` to `to`. If it is not a whole number of bars, the remainder is joined
// with one full bar into an odd bar, and the old meter resumes behind it.
void InsertTimeInSignatureList(int32_t list, int32_t from, int32_t to, bool post_it) {
    (void)list; // the song's list carries the bars
    SignatureInfo a, b, k;
    // All three lookups must happen before the shift, because they describe the list as it was.
    ComputeBarPositionAt(from, -1, &a);
    ComputeBarPositionAt(to, -1, &b);
    ComputeBarPositionAt(to + b.bar_length - kSixtyTicks, -1, &k);
    const int32_t d = to - from;
    ShiftSignatureEvents(0, from, d);
    const int32_t r = d % a.bar_length;
    if (r != 0) {
        // In 4/4, opening 4800 ticks at tick 0 leaves 4800 % 3840 = 960. The odd bar starts on the
        // line at 3840 and lasts 960 + 3840 = 4800, which is 5/4. The old meter resumes at 8640,
        // where the old bar line at 3840 has moved to.
        const int32_t p = bar_line_before(a.position, a.bar_length, to - kSixtyTicks);
        const int32_t len = r + a.bar_length;
        const int dd = DivisionDenominator(song_division_code(cur()));
        const int code = FindBestDenominator(len / kTick, 2, dd);
        AskAddSignatureChange(p, len / kTick / kNoteTicks[code], code);
        InsertSignatureEvent(0, p + len, k.numerator, k.denominator_code, 0, 0, false);
    }
    if (post_it) post(kSignaturesChanged, 0);
}

// Closes the stretch from `from` to `to`. The part of a bar left in front of the cut and the part
// left behind it join into one bar, which may need a signature of its own.
void RemoveTimeInSignatureList(int32_t list, int32_t from, int32_t to, bool post_it) {
    (void)list;
    if (to <= from) return;
    SignatureInfo a, b, k;
    ComputeBarPositionAt(from, -1, &a);
    ComputeBarPositionAt(to, -1, &b);
    const int32_t p = bar_line_before(a.position, a.bar_length, from);
    // In 4/4, removing ticks 960 to 5760 leaves 960 before the cut and 7680 - 5760 = 1920 behind
    // it. Together that is 2880 ticks, so a 3/4 bar is offered, and the old meter resumes at 7680
    // - 4800 = 2880.
    const int32_t aa = from - p;
    const int32_t q = bar_line_after(b.position, b.bar_length, to);
    const int32_t e = q - to;
    ComputeBarPositionAt(q, -1, &k);
    // The deletion has to precede the shift, which moves later events into the same range.
    DeleteSignaturesInRange(0, from, to);
    ShiftSignatureEvents(0, to, -(to - from));
    const int32_t r = aa + e;
    if (r != 0) {
        const int dd = DivisionDenominator(song_division_code(cur()));
        const int code = FindBestDenominator(r / kTick, 2, dd);
        AskAddSignatureChange(p, r / kTick / kNoteTicks[code], code);
    }
    InsertSignatureEvent(0, q - (to - from), k.numerator, k.denominator_code, 0, 0, false);
    // The key in force at `to` may have been set inside the removed stretch, so it is written
    // again at the cut for the music that follows.
    InsertKeySignatureEvent(0, from, b.key_value, false);
    if (post_it) post(kSignaturesChanged, 0);
}

// Empties list 0, creating it if needed, and gives it 4/4 and C major. With no time signature
// left, the insertion takes its first-signature path and puts the 4/4 on its early bar line.
void ResetSignatureList() {
    SongArena* s = cur();
    if (!s) return;
    if (!song::SongObjectGetOrCreate(song::kTableSignatures, 0, 0)) return;
    ListView v = view_of(cur(), 0);
    if (!v.object) return;
    {
        song::SongChange lock;
        for (Addr e = v.first; !v.ends(e); e = v.next(e))
            song::MarkEventDeleted(e);
    }
    song::CompactEventList(song::kTableSignatures, 0, false);
    InsertSignatureEvent(0, kBar1, 4, 2, 0, 0, false);
    InsertKeySignatureEvent(0, 0, kKeyCMajor, false);
}

// Turns time signatures without a bar length into 4/4, keeping their selection bit, and returns
// how many it changed. Positions and bar indexes are not updated, so a caller has to normalize
// after a nonzero result.
int RepairLoadedSignatures(int32_t list) {
    ListView v = view_of(cur(), list);
    if (!v.object) return 0;
    SongArena* s = cur();
    int changed = 0;
    song::SongChange lock;
    for (Addr e = v.first; !v.ends(e); e = v.next(e)) {
        if (v.kind(e) != kTimeSignatureStatus || bar_ticks_of(v.p(e)) != 0) continue;
        uint8_t* p = s->ptr(e);
        p[4] = 2;
        p[5] = uint8_t((p[5] & 0x80) | 4);
        ++changed;
    }
    return changed;
}

// Looks up list 0 with absolute positions, treating negative ones as 0 because they would be read
// as bar numbers. In the result, `start` stays in position units while the bar and beat lengths
// are in ticks.
SignatureContext SignatureContextAt(int32_t position) {
    SignatureInfo i;
    ComputeBarPositionAt(std::max(position, 0), -1, &i);
    SignatureContext c;
    c.start = i.position;
    c.first_bar = i.bar_index;
    c.numerator = i.numerator;
    c.denominator_code = i.denominator_code;
    c.bar_length = i.bar_length / kTick;
    c.beat_length = i.beat_length / kTick;
    return c;
}

// Splits a position into bar, beat, division and tick; the last three count from 0. With 240-tick
// divisions in 4/4, 5000 ticks past the signature are one bar and 1160 ticks: beat 1, division 0,
// tick 200.
BarPosition BarPositionAt(int32_t position, int32_t divisionTicks) {
    const SignatureContext c = SignatureContextAt(position);
    BarPosition b;
    const int64_t ticks = (int64_t(position) - c.start) >> 8;
    // Rounds down for positions in front of the signature as well, so the rest is never negative:
    // tick -1 in 4/4 is bar -1 with 3839 ticks left.
    const int64_t bars = ticks >= 0 ? ticks / c.bar_length : -((-ticks + c.bar_length - 1) / c.bar_length);
    int64_t rest = ticks - bars * c.bar_length;
    b.bar = int32_t(c.first_bar + bars);
    b.bar_start = int32_t(c.start + ((bars * c.bar_length) << 8));
    b.beat = int32_t(rest / c.beat_length);
    rest -= int64_t(b.beat) * c.beat_length;
    if (divisionTicks < 1) divisionTicks = 1;
    b.division = int32_t(rest / divisionTicks);
    b.tick = int32_t(rest - int64_t(b.division) * divisionTicks);
    return b;
}

// Joins the groups with plus signs, such as 3+2+2, up to the first zero or eight entries.
std::string GroupingText(const uint8_t* grouping) {
    std::string out;
    for (int k = 0; k < 8 && grouping[k]; ++k) {
        if (k) out += '+';
        out += std::to_string(grouping[k] % 100);
    }
    return out;
}

// Reads typed groups, where each digit from 1 to 9 is a group of its own and other characters are
// skipped, apart from a slash, which introduces a denominator. "3+2+2/8" gives the groups 3, 2, 2,
// the numerator 7 and denominator code 3.
void ApplyGroupingText(TimeSignatureEdit& edit, std::string_view text) {
    uint8_t groups[8] = {};
    int count = 0, sum = 0, typed_code = -1;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '/') {
            int d = 0;
            size_t j = i + 1;
            for (; j < text.size() && text[j] >= '0' && text[j] <= '9' && d < 1000; ++j)
                d = d * 10 + (text[j] - '0');
            // Only powers of two from 1 to 32 are accepted; any other number leaves the
            // denominator alone.
            for (int code = 0; code <= 5; ++code)
                if ((1 << code) == d) typed_code = code;
            // Leaves the index on the last digit read, so that the loop does not take the
            // denominator for a group.
            i = j - 1;
        } else if (c >= '1' && c <= '9' && count < 8) {
            groups[count++] = uint8_t(c - '0');
            sum += c - '0';
        }
    }
    std::memcpy(edit.grouping, groups, sizeof groups);
    // Without groups the meter itself is left alone; only the flags that describe a grouping are
    // cleared.
    if (count == 0) {
        edit.flags &= uint8_t(~(kSigGrouping | kSigCompound));
        return;
    }
    if (sum > 0 && sum <= 127) {
        edit.numerator = sum;
        // An edit whose denominator code is 0 keeps it, whatever was typed.
        if (typed_code >= 0 && edit.denominator_code != 0) edit.denominator_code = typed_code;
    }
}

// Brings the flags into line with the rest of the edit: the common-time sign survives only for 4/4
// and 2/2, and the grouping flag follows from whether any group is set.
void FinishTimeSignatureEdit(TimeSignatureEdit& edit) {
    const bool common = (edit.numerator == 4 && edit.denominator_code == 2) ||
                        (edit.numerator == 2 && edit.denominator_code == 1);
    if (!common) edit.flags &= uint8_t(~kSigCommonTime);
    int sum = 0;
    for (int k = 0; k < kMaxGroups; ++k)
        sum += edit.grouping[k];
    // An event's grouping unit holds kMaxGroups entries, so any beyond that are cleared here.
    for (int k = kMaxGroups; k < 8; ++k)
        edit.grouping[k] = 0;
    if (sum > 0)
        edit.flags |= kSigGrouping;
    else
        edit.flags &= uint8_t(~kSigGrouping);
}

namespace {
// The load handler that was installed earlier, kept so that song_loaded can call it first.
void (*g_settings_loaded)() = nullptr;
void song_loaded() {
    if (g_settings_loaded) g_settings_loaded();
    // Signatures of a damaged or foreign song that give no bar read as 4/4 from here on.
    if (RepairLoadedSignatures(0)) NormalizeSignatureList(0, false);
}
} // namespace

void InstallSignatureServices() {
    song::SongModel().services.reset_signature_list = ResetSignatureList;
    song::file::SongFileServices& fs = song::file::FileServices();
    // Installing twice would save song_loaded as its own predecessor and make it call itself
    // without end.
    if (fs.score_song_loaded != song_loaded) {
        g_settings_loaded = fs.score_song_loaded;
        fs.score_song_loaded = song_loaded;
    }
}

// ---- Deleting one signature symbol (the eraser on a sign) ----

int DeleteSignatureSymbol(int32_t list, Addr event, bool post_it) {
    ListView v = view_of(cur(), list);
    if (!v.object || !event) return 0;
    Addr e = v.first;
    while (!v.ends(e) && e != event)
        e = v.next(e);
    if (v.ends(e)) return 0; // not an event of this list
    SongArena* s = cur();
    uint8_t* p = s->ptr(e);
    const uint8_t kind = v.kind(e);
    if (kind == 0) return 0;
    // At or before bar 1 the list has to keep a meter and a key: the time signature is refused
    // with an alert, and the key becomes C major. Marks there fall through and are deleted
    // normally.
    if (song::WordPosition(v.word(e)) <= kBar1) {
        if (kind == kTimeSignatureStatus) {
            app::ShowAlert(1, "[1][Can't delete first|time signature][Cancel]");
            return 0;
        }
        if (kind == kKeySignatureStatus) {
            {
                song::SongChange lock;
                p[5] = kKeyCMajor;
            }
            if (post_it) post(kSignaturesChanged, list);
            return 1;
        }
    }
    {
        song::SongChange lock;
        song::MarkEventDeleted(e);
    }
    song::CompactEventList(song::kTableSignatures, list, false);
    // Without the deleted signature, later ones may fall on other bar lines and need new bar
    // indexes.
    NormalizeSignatureList(list, false);
    if (post_it) post(kSignaturesChanged, list);
    return 1;
}

} // namespace mizar::score
