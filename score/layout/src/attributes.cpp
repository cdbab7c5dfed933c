/*
 * Applies one parameter and amount to a note, rest, pedal or score meta event, changing how it
 * looks or sounds. ApplyScoreParameter sorts the event by its status byte and passes it on; notes
 * and pedals keep such values in extra units behind the event, meta events in fields of their own.
 * Many numeric edits go through the song's shared edit state, which says whether the amount is
 * absolute and whether a value out of range is clipped or refused. Units are made when first
 * needed and a note's are removed once empty, so addresses can change during a call and must be
 * recomputed after an insertion.
 */
#include "score/layout/attributes.h"

#include <algorithm>
#include <cstring>

#include "platform/core/byteorder.h"
#include "score/settings/score_settings.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/services.h"

namespace mizar::score {

namespace {

using song::ev::kUnit;

// Thousandths, about 1000 / 2^(i/4): four steps halve, so entry 4 is 500 and entry 8 is 250.
constexpr std::array<int32_t, 15> kLengthFactors = {1000, 841, 707, 595, 500, 420, 354, 297,
                                                    250,  210, 177, 149, 125, 105, 88};
constexpr uint8_t kMetaStatus = 0x70;

song::SongArena* cur() {
    return song::CurrentSong();
}
uint8_t* P(Addr a) {
    return cur()->ptr(a);
}
// Whether the bytes [at, at + n) lie in the song's data.
bool has(Addr at, uint32_t n) {
    // Testing the first and last byte is enough for one unbroken block; n must be at least 1,
    // since n - 1 would wrap at 0.
    return cur() && at && cur()->contains(at) && cur()->contains(at + n - 1);
}
uint32_t word(Addr a) {
    return platform::le32(P(a));
}

// The event's bytes up to the next event (its own units only).
uint32_t event_span(Addr e) {
    // The first unit is counted untested, so a span is at least one unit. The walk also stops at
    // the end of the data, which keeps a truncated last event from being read past its end.
    Addr u = e + kUnit;
    while (has(u, kUnit) && song::IsContinuationWord(word(u)))
        u += kUnit;
    return u - e;
}

bool is_note(Addr e) {
    return (P(e)[0] & 0xF0) == 0x90;
}
bool is_pedal(Addr e) {
    // Controller 64 is the MIDI sustain pedal.
    return (P(e)[0] & 0xF0) == 0xB0 && (P(e)[5] & 0x7F) == 64;
}

// The range rule of the song's edit: absolute or relative, clip or refuse.
bool fit(int32_t old, int32_t amount, int32_t lo, int32_t hi, int32_t* out) {
    song::EventEditState& st = song::SongModel().edit;
    // The sum is taken in 64 bits so that a large amount cannot wrap back into the range. A
    // refused value leaves *out unset and records the signed way back to the bound: 790 plus 20
    // against a limit of 800 gives an overshoot of -10.
    int64_t v = st.absolute ? amount : int64_t(old) + amount;
    if (v < lo || v > hi) {
        if (!st.clip) {
            st.overshoot = int32_t((v < lo ? lo : hi) - v);
            return false;
        }
        v = std::clamp<int64_t>(v, lo, hi);
    }
    *out = int32_t(v);
    return true;
}

// Attribute units sit behind the length unit; the first unit of a note's attributes.
Addr first_attribute(Addr e) {
    return e + 2 * kUnit;
}

Addr find_unit(Addr e, uint8_t kind, uint32_t span) {
    // The added flag is ignored in the comparison, and the first match wins, which matters for
    // symbols, as a note may carry several.
    for (Addr u = first_attribute(e); u + kUnit <= e + span; u += kUnit)
        if ((P(u)[3] & ~attr::kAddedFlag) == kind) return u;
    return 0;
}

// Inserts a zeroed unit at `at` (in the event at e) and answers the event's address after it.
Addr insert_unit(Addr e, Addr at, uint8_t kind) {
    song::SongModelState& m = song::SongModel();
    // An insertion can move the data in front of the gap too. The change in window_delta_total
    // tells how far and is applied to both the new unit's place and the event's address; addresses
    // the caller held are stale from here on.
    const uint32_t before = m.window_delta_total;
    uint32_t r;
    {
        song::SongChange lock;
        if (!lock.ok()) return 0;
        r = song::ArenaInsertZeroed(at, int32_t(kUnit));
    }
    if (song::Failed(r)) return 0;
    const uint32_t moved = m.window_delta_total - before;
    P(at + moved)[3] = kind;
    return e + moved;
}

// The unit of that kind, made when missing; 0 when the song has no room. `e` follows the event.
Addr ensure_unit(Addr& e, uint8_t kind) {
    const uint32_t span = event_span(e);
    if (Addr u = find_unit(e, kind, span)) return u;
    if (span < 2 * kUnit) return 0; // no length unit to put it behind
    const Addr at = e + span;
    const Addr moved = insert_unit(e, at, kind);
    if (!moved) return 0;
    // The new unit began at the old end of the event and moved along with it: with e at 1000, a
    // span of 16 and the event now at 992, it is at 1016 - 8 = 1008. This needs the old e, so it
    // comes before the assignment.
    const Addr unit = at + (moved - e);
    e = moved;
    return unit;
}

// Byte 3 holds the kind and does not count as content. A parameter stored outside these five bytes
// would not keep its unit alive.
bool payload_empty(Addr u) {
    const uint8_t* p = P(u);
    return !p[0] && !p[1] && !p[2] && !p[4] && !p[5];
}

void remove_unit(Addr u) {
    // If the change is refused the unit stays, holding zeros, which the note code reads the same
    // as a missing unit.
    song::SongChange lock;
    if (lock.ok()) song::ArenaShiftData(u, -int32_t(kUnit));
}

void remove_if_empty(Addr u) {
    if (u && payload_empty(u)) remove_unit(u);
}

int16_t i16(Addr a) {
    return int16_t(platform::le16(P(a)));
}
void put16(Addr a, int32_t v) {
    platform::put_le16(P(a), uint16_t(int16_t(v)));
}

// A signed 16-bit field in the range; false when refused.
bool edit16(Addr e, uint32_t span, uint32_t offset, int32_t value, int32_t lo, int32_t hi) {
    if (offset + 2 > span) return true; // the event has no such field: nothing to do
    int32_t v;
    if (!fit(i16(e + offset), value, lo, hi, &v)) return false;
    put16(e + offset, v);
    return true;
}

// Parameter 70's enharmonic option: 1-5, 3 stored as 0.
int shifted_option(int stored, int32_t value) {
    // Keeping the middle option as 0 makes the default equal to an untouched field, so its unit
    // can be dropped. Stored 0 and a step of 1 give 4; stored 4 and a step of -1 give 3, kept as
    // 0.
    const int current = stored ? stored : 3;
    const int v = std::clamp(current + value, 1, 5);
    return v == 3 ? 0 : v;
}

// Answers 1 when a value was refused or a unit could not be made, and 0 both for done and for not
// applicable.
int apply_note(Addr e, int32_t value, int parameter) {
    const bool rest = IsUserRest(e);
    uint32_t span = event_span(e);
    if (span < 2 * kUnit) return 0; // a note without its length unit takes no attributes
    switch (parameter) {
    case sp::kClearAll:
        if (span > 2 * kUnit) {
            song::SongChange lock;
            // One deletion takes everything behind the length unit. A user rest stays a rest,
            // because its mark is in the length unit.
            if (lock.ok()) song::ArenaShiftData(first_attribute(e), -int32_t(span - 2 * kUnit));
        }
        return 0;
    case sp::kColour: {
        Addr u = find_unit(e, attr::kColour, span);
        if (!u && value == 0) return 0;
        if (!u && !(u = ensure_unit(e, attr::kColour))) return 1;
        // The colour bytes go around the kind in byte 3: 0x11223344 puts 44 in byte 1, 33 in byte
        // 2, 22 in byte 5 and 11 in byte 4. Colour 0 empties the unit and so removes it.
        const uint32_t c = uint32_t(value);
        P(u)
        [1] = uint8_t(c),
    P(u)[2] = uint8_t(c >> 8), P(u)[5] = uint8_t(c >> 16), P(u)[4] = uint8_t(c >> 24);
        remove_if_empty(u);
        return 0;
    }
    case sp::kShiftX:
    case sp::kSize: {
        if (parameter == sp::kShiftX && !ScoreParameters().graphic_shift) return 0;
        Addr u = find_unit(e, attr::kShift, span);
        // Shift and size share one unit, a signed 16-bit value in bytes 0 and 1 and a signed byte
        // in byte 2, so it is removed only when both are zero.
        const int32_t old = !u ? 0 : parameter == sp::kShiftX ? i16(u) : int8_t(P(u)[2]);
        int32_t v;
        if (parameter == sp::kShiftX ? !fit(old, value, -800, 800, &v) : !fit(old, value, -8, 8, &v))
            return 1;
        if (v == old) return 0;
        if (!u && !(u = ensure_unit(e, attr::kShift))) return 1;
        if (parameter == sp::kShiftX)
            put16(u, v);
        else
            P(u)[2] = uint8_t(int8_t(v));
        remove_if_empty(u);
        return 0;
    }
    case sp::kSymbol: {
        const int32_t symbol = value & 0xFFFF;
        if (rest && !(symbol <= 2 || (symbol >= 19 && symbol <= 24))) return 0;
        if (span < 2 * kUnit) return 0;
        const Addr at = e + span;
        // Each call adds a unit instead of looking for one, so symbols pile up on a note until
        // they are cleared.
        const Addr moved = insert_unit(e, at, attr::kSymbol | attr::kAddedFlag);
        if (!moved) return 1;
        uint8_t* u = P(at + (moved - e));
        platform::put_le16(u, uint16_t(symbol));
        if (symbol < 24) {
            const ScoreSettings& s = WorkingScoreSettings();
            u[4] = s[ss::kSymbolLength + size_t(symbol)];
            u[5] = s[ss::kSymbolVelocity + size_t(symbol)];
        }
        return 0;
    }
    case sp::kInterpretation: {
        Addr u = find_unit(e, attr::kInterpretation, span);
        // Byte 4 holds two independent choices, in bits 0-1 and bits 4-5. Values 1, 2, 16 and 32
        // set one of them, 3 and 48 clear it: 0x12 with value 32 becomes 0x22.
        uint8_t b = u ? P(u)[4] : 0;
        if (value == 1 || value == 2)
            b = uint8_t((b & ~3) | value);
        else if (value == 3)
            b &= uint8_t(~3);
        else if (value == 16 || value == 32)
            b = uint8_t((b & ~0x30) | value);
        else if (value == 48)
            b &= uint8_t(~0x30);
        else
            return 0;
        if (!u && b == 0) return 0;
        if (!u && !(u = ensure_unit(e, attr::kInterpretation))) return 1;
        P(u)[4] = b;
        remove_if_empty(u);
        return 0;
    }
    case sp::kShiftY: {
        if (!rest) return 0;
        uint8_t& vel = P(e)[4];
        // A rest's height is in its velocity byte, one step per 16 units of the amount, rounded: 7
        // moves nothing, 8 one step, 24 two. This clamps whatever the edit state says, and bit 7
        // is kept.
        const int32_t v = std::clamp((vel & 0x7F) + ((value + 8) >> 4), 0, 127);
        vel = uint8_t((vel & 0x80) | v);
        return 0;
    }
    default:
        break;
    }
    if (rest) return 0; // the rest of the codes are for notes that are not rests
    switch (parameter) {
    case sp::kPitch: {
        int32_t v;
        if (!fit(P(e)[5] & 0x7F, value, 0, 127, &v)) return 1;
        P(e)[5] = uint8_t((P(e)[5] & 0x80) | v);
        return 0;
    }
    case sp::kLength: {
        if (span < 2 * kUnit || !song::HasEventLength(e)) return 0;
        // The stored length is negated; a damaged word may hold any value.
        const int64_t length = std::max<int64_t>(0, -int64_t(int32_t(word(e + kUnit) & ~0xFFu)));
        // Song values reach this index: keep it inside the table.
        const int32_t f = kLengthFactors[size_t(std::clamp(value > 0 ? value : -value, 0, 14))];
        // Positive values shorten and negative ones lengthen by the same factor: 4 halves the
        // length, -4 doubles it. The 64 bits are needed because a length times 1000 can exceed 32.
        int64_t n;
        if (value > 0)
            n = length * f / 1000;
        else
            n = f ? length * 1000 / f : 0x7FFF0000;
        song::SetEventLength(e, int32_t(std::clamp<int64_t>(n, 0, 0x7FFF0000)));
        return 0;
    }
    case sp::kAccidentalOption: {
        Addr u = find_unit(e, attr::kAccidental, span);
        // Value 0 resets the whole byte, other values below 8 step the enharmonic option in bits
        // 0-2, and the rest replace bits 3-5 and leave the option alone.
        uint8_t b = u ? P(u)[0] : 0;
        if (value == 0)
            b = 0;
        else if (value < 8)
            b = uint8_t((b & ~7) | shifted_option(b & 7, value));
        else
            b = uint8_t((b & 7) | (value & 0x38));
        if (!u && b == 0) return 0;
        if (!u && !(u = ensure_unit(e, attr::kAccidental))) return 1;
        P(u)[0] = b;
        remove_if_empty(u);
        return 0;
    }
    case sp::kPlacement: {
        Addr u = find_unit(e, attr::kPlacement, span);
        if (!u && value == 0) return 0;
        if (!u && !(u = ensure_unit(e, attr::kPlacement))) return 1;
        P(u)[2] = uint8_t(value);
        remove_if_empty(u);
        // Making or removing the placement unit changes the event's extent; the old span could
        // miss units or run into the next event.
        span = event_span(e);
        Addr a = find_unit(e, attr::kAccidental, span);
        // Placement 2 also sets the tie bits to 64 and other values clear them, leaving the head
        // in the low five bits. Value 0 on a note without a placement unit has already returned,
        // so its tie bits stay as they were.
        const uint8_t tie = value == 2 ? 64 : 0;
        if (!a && tie == 0) return 0;
        if (!a && !(a = ensure_unit(e, attr::kAccidental))) return 1;
        P(a)[2] = uint8_t((P(a)[2] & 0x1F) | tie);
        remove_if_empty(a);
        return 0;
    }
    default:
        break;
    }
    // Bit fields and bytes of the interpretation and accidental units.
    struct Field {
        int parameter;
        uint8_t kind, byte, mask;
        int shift;
    };
    // Head and tie share byte 2 of the accidental unit, so each mask must spare the other's bits.
    // The tie value is given in place, such as 64, while staff 2 is shifted to 0x20.
    static constexpr Field kFields[] = {
        {sp::kBeaming, attr::kInterpretation, 5, 0xFF, 0}, {sp::kHead, attr::kAccidental, 2, 0x1F, 0},
        {sp::kTie, attr::kAccidental, 2, 0xE0, 0},         {sp::kStem, attr::kInterpretation, 2, 0x03, 0},
        {sp::kStaff, attr::kInterpretation, 2, 0x30, 4},
    };
    for (const Field& f : kFields) {
        if (f.parameter != parameter) continue;
        Addr u = find_unit(e, f.kind, span);
        const uint8_t old = u ? P(u)[f.byte] : 0;
        const uint8_t b = uint8_t((old & ~f.mask) | ((uint32_t(value) << f.shift) & f.mask));
        if (!u && b == 0) return 0;
        if (!u && !(u = ensure_unit(e, f.kind))) return 1;
        P(u)[f.byte] = b;
        remove_if_empty(u);
        return 0;
    }
    if (parameter == sp::kStemLength) {
        Addr u = find_unit(e, attr::kInterpretation, span);
        int32_t v;
        // Unlike the table's fields this is a signed number under the range rule, so a relative
        // amount adds to the old length.
        if (!fit(u ? int8_t(P(u)[0]) : 0, value, -64, 64, &v)) return 1;
        if (!u && v == 0) return 0;
        if (!u && !(u = ensure_unit(e, attr::kInterpretation))) return 1;
        P(u)[0] = uint8_t(int8_t(v));
        remove_if_empty(u);
    }
    return 0;
}

int apply_pedal(Addr e, int32_t value, int parameter) {
    if (parameter != sp::kShiftX && parameter != sp::kShiftY && parameter != sp::kSize) return 0;
    const uint32_t span = event_span(e);
    Addr u = 0;
    // The search starts one unit earlier than for notes, because a pedal event need not have a
    // length unit, and the last match is taken.
    for (Addr a = e + kUnit; a + kUnit <= e + span; a += kUnit)
        if ((P(a)[3] & ~attr::kAddedFlag) == attr::kPlacement) u = a;
    if (!u) {
        // A pedal without its own placement starts from the score-wide position, so a relative
        // move continues from there: a setting of 20 and a vertical move of 5 give -15. With a
        // setting of 0 the edit is ignored.
        const uint16_t pedal = SettingsU16(WorkingScoreSettings(), ss::kPedalPosition);
        if (pedal == 0) return 0;
        const Addr at = e + span;
        const Addr moved = insert_unit(e, at, attr::kPlacement);
        if (!moved) return 1;
        u = at + (moved - e);
        put16(u + 4, -int32_t(pedal));
    }
    int32_t v;
    switch (parameter) {
    case sp::kShiftX:
        if (!fit(i16(u), value, -9999, 9999, &v)) return 1;
        put16(u, v);
        return 0;
    case sp::kShiftY:
        if (!fit(i16(u + 4), value, -9999, 9999, &v)) return 1;
        put16(u + 4, v);
        return 0;
    default:
        if (!fit(int8_t(P(u)[2]), value, -16, 16, &v)) return 1;
        P(u)[2] = uint8_t(int8_t(v));
        return 0;
    }
}

// Fields sit at fixed offsets from the event's start and may lie in later units, so those behind
// the first unit are checked against the span. A field the event is too short for counts as
// nothing to do, not as a failure.
int apply_meta(Addr e, int32_t value, int parameter) {
    const uint32_t span = event_span(e);
    const int kind = P(e)[5] & 0x7F;
    const uint32_t sel = ScoreParameters().handle_selection;
    auto in = [&](uint32_t offset, uint32_t n) { return offset + n <= span; };
    const bool placed = (kind >= 58 && kind <= 67) || kind == 'I' || kind == 'J' || kind == 'N';
    if (kind == 'A' || kind == 'Q') {
        // With no handle selected, 0x333 moves both x fields and both y fields together; it leaves
        // out 0xC0, so the field at byte 20 changes only through a selected handle.
        const uint32_t s = sel ? sel : 0x333;
        if (parameter == sp::kShiftX) {
            if ((s & 0x100) && !edit16(e, span, 12, value, -800, 800)) return 1;
            if ((s & 0x200) && !edit16(e, span, 18, value, -800, 800)) return 1;
            return 0;
        }
        if (parameter == sp::kShiftY) {
            if (s & 0x10) {
                if (!edit16(e, span, 16, value, -800, 800)) return 1;
                if (in(16, 2)) ScoreParameters().last_dragged_height = i16(e + 16);
            }
            if ((s & 0x20) && !edit16(e, span, 22, value, -800, 800)) return 1;
            if ((s & 0xC0) && in(20, 2)) {
                // The field is a magnitude with bit 15 set, so a sign is dropped: 10 moved by -30
                // under bit 0x40 gives -20, stored as 20. Bit 0x80 alone subtracts the amount.
                const int32_t magnitude = platform::le16(P(e + 20)) & 0x7FFF;
                const int32_t v = std::clamp(magnitude + ((s & 0x40) ? value : -value), -800, 800);
                platform::put_le16(P(e + 20), uint16_t(0x8000 | std::abs(v)));
            }
            return 0;
        }
    }
    if (kind == 64) {
        const uint32_t s = sel ? sel : 0x26403;
        // These positions are stored with 16384 added and bit 15 set: 0xC000 stands for 0, and a
        // shift of 20 makes it 0xC014.
        auto biased = [&](uint32_t offset) {
            if (!in(offset, 2)) return true;
            int32_t v;
            const int32_t old = int32_t(platform::le16(P(e + offset)) & 0x7FFF) - 16384;
            if (!fit(old, value, -800, 800, &v)) return false;
            platform::put_le16(P(e + offset), uint16_t(0x8000 | ((v + 16384) & 0x7FFF)));
            return true;
        };
        if (parameter == sp::kShiftX) {
            if ((s & 0x400) && !biased(14)) return 1;
            if ((s & 0x2000) && !biased(26)) return 1;
            return 0;
        }
        if (parameter == sp::kShiftY) {
            if ((s & 0x4000) && !edit16(e, span, 20, value, -800, 800)) return 1;
            if ((s & 0x20000) && !edit16(e, span, 24, value, -800, 800)) return 1;
            return 0;
        }
    }
    // Kinds 64 and 'A' lie in the placed range too, but their shifts have returned above, so the
    // order of these blocks matters.
    if (parameter == sp::kShiftX && placed) {
        if (span < 2 * kUnit) return 0;
        return edit16(e, span, 6, value, -9999, 9999) ? 0 : 1;
    }
    if (parameter == sp::kShiftY && kind == 'I' && (sel & 0xC0) == 0xC0) {
        if (!in(9, 1)) return 0;
        int32_t step = (value + 4) / 8;
        if (sel & 0x80) step = -step;
        const int32_t v = std::clamp((P(e)[9] & 0x7F) + step, 1, 127);
        P(e)[9] = uint8_t(0x80 | v);
        return 0;
    }
    if (parameter == sp::kShiftY && placed && !(kind == 'I' && (sel & 0x80)))
        return edit16(e, span, 10, value, -9999, 9999) ? 0 : 1;
    if (parameter == sp::kSize && ((kind >= 62 && kind <= 67) || kind == 'J' || kind == 'N')) {
        if (!in(8, 1)) return 0;
        int32_t v;
        if (!fit(int8_t(P(e)[8]), value, -16, 16, &v)) return 1;
        P(e)[8] = uint8_t(int8_t(v));
        return 0;
    }
    if (parameter == sp::kAccidentalOption && (kind == ':' || kind == ';')) {
        if (!in(9, 1)) return 0;
        // Bits 4-6 hold the option in the same coding as a note's unit, and the mask 0x8F keeps
        // the bits around them. A value of 0 leaves the option as it is here, whereas it resets a
        // note's.
        const int stored = (P(e)[9] >> 4) & 7;
        P(e)[9] = uint8_t((P(e)[9] & 0x8F) | (shifted_option(stored, value) << 4));
        return 0;
    }
    if (parameter == sp::kPitch && kind == 'P') {
        // A clef change moves only among clefs 5 to 9. Four units of the amount are one clef,
        // counted downwards: clef 7 with an amount of 8 becomes 5.
        const int old = P(e)[4] & 0x7F;
        if (old < 5 || old > 9) return 0;
        P(e)[4] = uint8_t((P(e)[4] & 0x80) | std::clamp(old - value / 4, 5, 9));
        return 0;
    }
    const bool text = kind == '<' || kind == '=';
    if (parameter == sp::kOption84 && (kind == ';' || text)) {
        if (!in(15, 1)) return 0;
        P(e)[15] = uint8_t((P(e)[15] & ~7) | (value & 7));
        return 0;
    }
    if (!text) return 0;
    switch (parameter) {
    case sp::kOption94:
        // Byte 15 is shared: this option owns bits 4-6 and option 84 bits 0-2.
        if (in(15, 1)) P(e)[15] = uint8_t((P(e)[15] & 0x8F) | ((value & 7) << 4));
        return 0;
    case sp::kOption95:
        if (in(20, 2))
            platform::put_le16(P(e + 20), uint16_t((platform::le16(P(e + 20)) & ~7) | (value & 7)));
        return 0;
    case sp::kTextId:
        if (in(8, 2)) platform::put_le16(P(e + 8), uint16_t(value | 0x8000));
        return 0;
    case sp::kTextKind:
        // Odd values choose '=' and even ones '<', but only while byte 13 is zero.
        if (in(14, 1) && P(e)[13] == 0) P(e)[5] = uint8_t((P(e)[5] & 0x80) | (value & 1 ? '=' : '<'));
        return 0;
    case sp::kSize:
        if (!in(22, 2)) return 0;
        if (!song::SongModel().edit.absolute)
            put16(e + 22, i16(e + 22) + value);
        else
            put16(e + 22, value); // the text styles' base offsets are not kept here: 0
        return 0;
    default:
        return 0;
    }
}

} // namespace

const std::array<int32_t, 15>& LengthFactorTable() {
    return kLengthFactors;
}

// One state shared by all edits, made on first use. The handle selection and the graphic-shift
// switch are read from it, so they must be set before an edit; a vertical drag leaves its last
// height in it.
ScoreParameterState& ScoreParameters() {
    static ScoreParameterState s;
    return s;
}

Addr FindAttributeUnit(Addr e, uint8_t kind) {
    if (!has(e, kUnit) || !is_note(e)) return 0;
    return find_unit(e, kind, event_span(e));
}

bool IsUserRest(Addr e) {
    // The mark is the low byte of the length unit, which the length edit masks off before it reads
    // the length.
    return has(e, 2 * kUnit) && song::IsContinuationWord(word(e + kUnit)) &&
           P(e + kUnit)[0] == attr::kUserRest;
}

int ApplyScoreParameter(Addr e, int32_t value, int parameter) {
    if (!has(e, kUnit) || parameter < sp::kFirst || parameter > sp::kLast) return 0;
    // A continuation unit or an end word has no status byte of its own, so it is turned away
    // before its bytes are read as one.
    if (song::IsContinuationWord(word(e)) || song::IsEndWord(word(e))) return 0;
    if (is_note(e)) return apply_note(e, value, parameter);
    if (is_pedal(e)) return apply_pedal(e, value, parameter);
    if (P(e)[0] == kMetaStatus) return apply_meta(e, value, parameter);
    return 0;
}

void InstallScoreParameterEdit() {
    // Edits made through the song model's service reach this code only once this has run.
    song::SongModel().services.score_parameter = [](Addr e, int32_t amount, int field) {
        return ApplyScoreParameter(e, amount, field);
    };
}

} // namespace mizar::score
