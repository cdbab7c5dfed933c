// The accessor family of position, length, time, tempo and event-data fields, their change
// routines with click-zone steps, and the handler objects that carry them into spec trees.
#include "viewengine/event_fields.h"
#include "viewengine/typed_numbers.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "app/platform/gdi.h"

#include "app/mouse_input.h"
#include "platform/core/byteorder.h"
#include "song/events.h"
#include "song/model_state.h"
#include "viewengine/hit_test.h"
#include "viewengine/position_fields.h"
#include "viewengine/value_editing.h"
#include "viewengine/value_formats.h"

namespace mizar::view {

namespace {

// The position limit leaves room for the 8 bits below a tick: shifted left by 8 it is 0x7F000000,
// which still fits a signed 32-bit word.
constexpr int32_t kPositionMax = 0x7F0000; // ticks
constexpr int32_t kBankMinimum = 38400;    // bar 1 in ticks
// Tempos are held in ten-thousandths, so these limits stand for 0.05 and 9999.
constexpr int32_t kTempoMinimum = 500, kTempoMaximum = 99990000;

song::SongArena* S() {
    return song::CurrentSong();
}

// Without a current song the address is 0, and the length routines below then work with address 0.
song::Addr addr_of(const uint8_t* record) {
    song::SongArena* s = S();
    return s ? s->addr(record) : 0;
}

// With no hook installed the answer is 0, which PositionChange takes as leave to go on.
int32_t edit_hook(int phase) {
    EditHook hook = ValueEditing().edit_hook;
    return hook ? hook(phase) : 0;
}

// What follows every stored change: the blink stops, the object is redrawn, the notice goes out.
void after_store(int32_t new_value, int32_t old_value) {
    SpecCancelFocusBlink();
    if (Port().tracked) SpecRedrawTrackedObject();
    SpecNotifyValueChange(new_value, old_value, 0);
}

// ---- Getters and setters --------------------------------------------------------------------

int32_t get_position(const FieldType& t, const uint8_t* r) {
    // Variant 2 hands out the whole stored word; the others drop the low 8 bits and give whole
    // ticks.
    int32_t w = int32_t(platform::le32(r));
    return t.variant == 2 ? w : w >> 8;
}
void set_position(const FieldType& t, uint8_t* r, int32_t v) {
    uint32_t w = platform::le32(r);
    // Outside variant 2 the top bit and the low 8 bits of the word survive a change of position.
    // Setting 38401 in the word 0x00960012 gives 0x00960112: the ticks go from 0x9600 to 0x9601
    // and 0x12 stays.
    uint32_t n = t.variant == 2 ? uint32_t(v) : (w & 0x800000FFu) | ((uint32_t(v) << 8) & 0x7FFFFF00u);
    platform::put_le32(r, n);
}
int32_t get_length(const FieldType& t, const uint8_t* r) {
    int32_t l = song::GetEventLength(addr_of(r));
    // Variant 1 gives the length in 1/256 ticks as the song keeps it, the others in whole ticks. A
    // caller has to know which it holds before doing sums with it, as LengthChange does with
    // cur_ticks.
    return t.variant == 1 ? l : l >> 8;
}
void set_length(const FieldType& t, uint8_t* r, int32_t v) {
    song::SetEventLength(addr_of(r), t.variant == 1 ? v : v << 8);
}
int32_t get_u32(const FieldType&, const uint8_t* r) {
    return int32_t(platform::le32(r) & 0x7FFFFFFFu);
}
void set_u32(const FieldType&, uint8_t* r, int32_t v) {
    // The top bit is not part of the value: get_u32 masks it out and a store carries it over from
    // the old word.
    platform::put_le32(r, (platform::le32(r) & 0x80000000u) | (uint32_t(v) & 0x7FFFFFFFu));
}
int32_t get_i32(const FieldType&, const uint8_t* r) {
    return int32_t(platform::le32(r));
}
void set_i32(const FieldType&, uint8_t* r, int32_t v) {
    platform::put_le32(r, uint32_t(v));
}
int32_t get_data1(const FieldType&, const uint8_t* r) {
    return r[5] & 0x7F;
}
void set_data1(const FieldType&, uint8_t* r, int32_t v) {
    // The value has 7 bits; bit 7 of the byte is kept as it was.
    r[5] = uint8_t((r[5] & 0x80) | (v & 0x7F));
}
int32_t get_data2(const FieldType&, const uint8_t* r) {
    return r[4];
}
void set_data2(const FieldType&, uint8_t* r, int32_t v) {
    r[4] = uint8_t(v);
}
int32_t get_channel(const FieldType&, const uint8_t* r) {
    // Channels are shown as 1 to 16 but stored as 0 to 15 in the low half of the byte. The high
    // half, which other routines here read as the event kind, must stay untouched.
    return (r[0] & 15) + 1;
}
void set_channel(const FieldType&, uint8_t* r, int32_t v) {
    r[0] = uint8_t((r[0] & 0xF0) | ((v - 1) & 15));
}
int32_t get_bend(const FieldType&, const uint8_t* r) {
    // The 14-bit value has its high 7 bits in r[4] and its low 7 bits in r[5], and 8192 stands for
    // no bend. Raw 8292 is stored as 64 and 100 and reads as 100.
    return ((r[4] & 0x7F) << 7 | (r[5] & 0x7F)) - 8192;
}
void set_bend(const FieldType&, uint8_t* r, int32_t v) {
    // Clamping before the split keeps an out-of-range value at the end of the scale instead of
    // letting its upper bits wrap.
    const int32_t raw = std::clamp(v + 8192, 0, 16383);
    r[4] = uint8_t(raw >> 7);
    r[5] = uint8_t((r[5] & 0x80) | (raw & 0x7F));
}
int32_t get_word16(const FieldType&, const uint8_t* r) {
    return r[0] | (r[1] << 8);
}
void set_word16(const FieldType&, uint8_t* r, int32_t v) {
    r[0] = uint8_t(v);
    r[1] = uint8_t(v >> 8);
}

// ---- Zones ----------------------------------------------------------------------------------

int32_t position_zone_step() {
    // The bar, beat and division lengths come from the shared field state, so PositionChange and
    // LengthChange call BarOfPosition for the right place before they ask for a step.
    const FieldState& f = Fields();
    static const uint8_t zones[] = {214, 217, 220, 0};
    const int32_t steps[] = {f.bar_length, f.beat_length, f.division_length};
    return StepForMouseZone(CurrentFieldClick().x_offset, zones, steps);
}

int32_t time_zone_step() {
    // Steps are multiples of the units per second of the current frame rate type, so the hour,
    // minute and second zones stay right when that type changes.
    const int type = FrameRateType();
    const int32_t second = BitsPerSecond(type);
    const int mode = Fields().time_mode;
    if (mode == 3 || mode == 4) {
        static const uint8_t zones[] = {215, 217, 226, 0};
        const int32_t steps[] = {mode == 3 ? 1280 : 3200, 80, 20};
        return StepForMouseZone(CurrentFieldClick().x_offset, zones, steps);
    }
    static const uint8_t zones[] = {212, 215, 218, 221, 224, 0};
    // Time mode 5 makes the last zone step by a tenth of a second where the other modes here step
    // by one unit.
    const int32_t steps[] = {3600 * second, 60 * second, second, 80, mode == 5 ? second / 10 : 1};
    return StepForMouseZone(CurrentFieldClick().x_offset, zones, steps);
}

// ---- Change routines ------------------------------------------------------------------------

int32_t store(const FieldType& t, uint8_t* r, int32_t old_value, int32_t new_value) {
    // An unchanged value counts as no change and sends no notice, unless force is set. The result
    // is 1 when something was stored and 0 otherwise, the convention of the change routines.
    if (new_value == old_value && ValueEditing().force == 0) return 0;
    SpecCancelFocusBlink();
    t.set(t, r, new_value);
    after_store(new_value, old_value);
    return 1;
}

} // namespace

FieldClick& CurrentFieldClick() {
    static FieldClick c;
    return c;
}

// In the change routines mode 0 takes amount as the new value, mode 1 adds it, and mode 2 adds it
// times the step of the zone that was clicked. Here the sum is done in 64 bits and clamped before
// it is narrowed, so a large amount cannot overflow. The maximum in the type table is not
// consulted; kPositionMax is.
int32_t PositionChange(const FieldType& t, int mode, int32_t amount, uint8_t* r) {
    const int32_t cur = t.get(t, r);
    const bool raw = t.variant == 2;
    // A raw word is reduced to its ticks for the arithmetic; its top bit and low 8 bits are put
    // back further down.
    const int32_t cur_ticks = raw ? (cur & 0x7FFFFF00) >> 8 : cur;
    // A step backwards uses the signature of the bar before: one tick before the position.
    const bool back = mode != 0 && amount < 0;
    // Moving back from the first tick of a bar has to use the length of the bar being entered. The
    // max keeps position 0 from turning negative.
    BarOfPosition(std::max(cur_ticks - (back ? 1 : 0), 0) << 8);
    // The bank field is recognised by the address of its table row, so a caller must pass the
    // reference from FieldTypeOf and not a copy.
    const bool bank = &t == &FieldTypeOf(Field::BankPosition);
    const int64_t minimum = bank ? kBankMinimum : 0;
    int64_t next;
    if (bank) {
        // Bank amounts count in units of 256 ticks. A click with in_last_four set is the exception
        // and steps by single ticks, which changes the letter instead of the number.
        if (mode == 0)
            next = int64_t(amount) * 256;
        else if (mode == 2 && CurrentFieldClick().in_last_four)
            next = int64_t(cur) + amount;
        else
            next = int64_t(cur) + int64_t(amount) * 256;
    } else {
        const int64_t base = cur_ticks;
        if (mode == 0)
            next = amount;
        else if (mode == 1)
            next = base + amount;
        else
            next = base + int64_t(amount) * position_zone_step();
    }
    next = std::clamp<int64_t>(next, minimum, kPositionMax);
    // Clears bits 4 to 7, because a bank position consists of a multiple of 256 plus a letter from
    // 0 to 15. One step up from 0x960F gives 0x9610, which is masked to 0x9600.
    if (bank) next &= 0x7FFF0F;
    // The hook can refuse the change while nothing has been stored yet. Phase 3 is asked even when
    // the value turns out to be the same; phase 4 follows a real store.
    if (edit_hook(3) != 0) return 0;
    int32_t value = int32_t(next);
    // Rebuilds the raw word around the new ticks, so the comparison with cur and the store both
    // work on whole words.
    if (raw) value = int32_t((uint32_t(next) << 8) | (uint32_t(cur) & 0x800000FFu));
    if (value == cur && ValueEditing().force == 0) return 0;
    SpecCancelFocusBlink();
    t.set(t, r, value);
    after_store(value, cur);
    edit_hook(4);
    return 1;
}

// Lengths change by moving the end of the event while its start stays put. The sums are in whole
// ticks for both variants, and the value goes back to 1/256 ticks for variant 1 just before the
// store. A typed value (mode 0) arrives in ticks even when lengths are shown as times, so it takes
// the second branch.
int32_t LengthChange(const FieldType& t, int mode, int32_t amount, uint8_t* r) {
    const song::Addr e = addr_of(r);
    const int32_t cur = t.get(t, r);
    const int32_t cur_ticks = t.variant == 1 ? cur >> 8 : cur;
    int64_t next;
    if (Fields().lengths_as_time && mode != 0) {
        // The end moves by the time step; a step too small to move it moves it one tick.
        const int32_t start = song::WordPosition(song::UnitWord(e));
        // Start and end are in 1/256 ticks here, hence the factor 256.
        const int32_t end = start + cur_ticks * 256;
        // The length's time text sits one character further right than a time field's.
        FieldClick& click = CurrentFieldClick();
        // time_zone_step reads the shared click, so its offset is shifted for that one call and
        // then restored for whoever reads it next.
        const int32_t x = click.x_offset;
        click.x_offset -= CharacterWidth();
        const int64_t step = int64_t(amount) * (mode == 2 ? time_zone_step() : 1);
        click.x_offset = x;
        // The step is added on the time scale and the result turned back into a position, since
        // the same time span can cover a different number of ticks elsewhere in the song.
        int32_t moved = TimeToSongPosition(int64_t(PositionToTime(end)) + step);
        int64_t ticks = (int64_t(moved) - start) >> 8;
        if (ticks == cur_ticks) ticks += amount > 0 ? 1 : -1;
        next = ticks;
    } else {
        // Bar, beat and division steps follow the signature at the start of the event, not at its
        // end.
        BarOfPosition(song::WordPosition(song::UnitWord(e)));
        if (mode == 0)
            next = amount;
        else if (mode == 1)
            next = int64_t(cur_ticks) + amount;
        else
            next = int64_t(cur_ticks) + int64_t(amount) * position_zone_step();
    }
    // A length never falls below one tick. The limits in the type table are not used for lengths.
    next = std::clamp<int64_t>(next, 1, kLengthMaxTicks);
    if (next == cur_ticks && ValueEditing().force == 0) return 0;
    const int32_t value = t.variant == 1 ? int32_t(next << 8) : int32_t(next);
    SpecCancelFocusBlink();
    t.set(t, r, value);
    after_store(value, cur);
    return 1;
}

// The time is the stored value itself, so no song position takes part and the table's limits
// apply.
int32_t TimeFieldChange(const FieldType& t, int mode, int32_t amount, uint8_t* r) {
    const int32_t cur = t.get(t, r);
    const int64_t step = mode == 2 ? time_zone_step() : 1;
    int64_t next = mode == 0 ? amount : int64_t(cur) + step * amount;
    next = std::clamp<int64_t>(next, t.minimum, t.maximum);
    return store(t, r, cur, int32_t(next));
}

int32_t EventTimeChange(const FieldType&, int mode, int32_t amount, uint8_t* r) {
    // The event has no time of its own: it is derived from the position. The work is therefore
    // done on the plain position field and handed to PositionChange, which brings its clamping,
    // its edit hook and its notices.
    const FieldType& pos = FieldTypeOf(Field::EventPosition);
    const int32_t position = pos.get(pos, r) << 8;
    const int64_t time = PositionToTime(position);
    int64_t target = mode == 0 ? amount : time + int64_t(amount) * (mode == 2 ? time_zone_step() : 1);
    int32_t moved = TimeToSongPosition(target);
    // When a step converts back to the very same position, the event is moved by one whole tick,
    // 256 units, so that it does not stay stuck.
    if (mode != 0 && moved == position) moved += amount > 0 ? 256 : -256;
    return PositionChange(pos, 0, moved / 256, r);
}

// Steps are taken in the unit the display shows, either tempo or frames per click, but the stored
// value is a tempo in ten-thousandths in both cases.
int32_t TempoFieldChange(const FieldType& t, int mode, int32_t amount, uint8_t* r) {
    FieldState& f = Fields();
    // A zero amount is dropped in every mode. Typed texts are not affected, since TempoFieldText
    // never returns less than the minimum of 500.
    if (amount == 0) return 0;
    const int32_t cur = t.get(t, r);
    if (mode == 2) {
        static const uint8_t zones[] = {211, 214, 0};
        // In ten-thousandths these are steps of 10 and of 1.
        const int32_t steps[] = {100000, 10000};
        const int32_t x = CurrentFieldClick().x_offset, c = CharacterWidth();
        // Behind the point (half a character wide): thousandths of a beat and below.
        if (x < 4 * c) {
            StepForMouseZone(x, zones, steps);
        } else {
            // With characters 6 wide the edge is 3 + 30 = 33: clicks from 24 to 32 step by 1000 (a
            // tenth), up to 38 by 100, up to 44 by 10, and further right by 1.
            const int32_t edge = c / 2 + 5 * c;
            f.zone_step = x < edge ? 1000 : x < edge + c ? 100 : x < edge + 2 * c ? 10 : 1;
        }
    }
    const int display = Formats().tempo_display;
    int64_t next;
    if (mode == 0) {
        next = amount; // typed texts arrive as tempos
    } else if (display == 2 || display == 3) {
        // FramesPerClick converts in both directions, so the value is turned into frames, stepped,
        // and turned back with the same call.
        int64_t fpc = FramesPerClick(cur);
        if (mode != 0) fpc += int64_t(amount) * (mode == 2 ? f.zone_step : 1);
        // A click lands on the nearest eighth, 1250 ten-thousandths: 101000 becomes 101250, which
        // is 10 and 1/8. Steps in mode 1 are not rounded.
        if (mode == 2) fpc = (fpc + 625) / 1250 * 1250;
        // The lower bound of 1 keeps zero and negative frame counts out of the conversion.
        next = FramesPerClick(int32_t(std::clamp<int64_t>(fpc, 1, INT32_MAX)));
    } else {
        next = mode == 0 ? amount : int64_t(cur) + int64_t(amount) * (mode == 2 ? f.zone_step : 1);
        // This display works in whole tempos, so a stepped value is rounded to one: 1204000
        // becomes 1200000.
        if (display == 1 && mode != 0) next = (next + 5000) / 10000 * 10000;
    }
    next = std::clamp<int64_t>(next, t.minimum, t.maximum);
    return store(t, r, cur, int32_t(next));
}

namespace {

// Beat and signed lengths: measured as if their text began 7 characters further left, so their
// first three characters step by a division and the rest by a tick.
int32_t short_length_change(const FieldType& t, int mode, int32_t amount, uint8_t* r) {
    int64_t step = 1;
    if (mode == 2) {
        FieldClick& click = CurrentFieldClick();
        const int32_t x = click.x_offset;
        click.x_offset += 7 * CharacterWidth();
        step = position_zone_step();
        // The click is shared, so the shifted offset must not outlive the zone lookup.
        click.x_offset = x;
    }
    const int32_t cur = t.get(t, r);
    int64_t next = mode == 0 ? amount : int64_t(cur) + int64_t(amount) * step;
    next = std::clamp<int64_t>(next, t.minimum, t.maximum);
    return store(t, r, cur, int32_t(next));
}

} // namespace

int32_t BeatLengthChange(const FieldType& t, int mode, int32_t amount, uint8_t* r) {
    return short_length_change(t, mode, amount, r);
}

int32_t SignedLengthChange(const FieldType& t, int mode, int32_t amount, uint8_t* r) {
    return short_length_change(t, mode, amount, r);
}

// Two values share one field, and key_range_half says which of them the amount applies to. A click
// sets it, and the choice then holds for later steps and typed values until something sets it
// again. A maximum above 127 selects the wide layout.
int32_t KeyRangeChange(const FieldType& t, int mode, int32_t amount, uint8_t* r) {
    FieldState& f = Fields();
    const bool wide = t.maximum > 127;
    if (mode == 2) f.key_range_half = CurrentFieldClick().x_offset > 32 ? 2 : 1;
    if (f.key_range_half == 0) f.key_range_half = 1;
    const int32_t before = get_word16(t, r);
    int32_t first = int8_t(r[0]);
    // The wide layout spreads the second value over two 7-bit halves, the high one in the byte
    // before the record pointer. That byte must exist: 300 is stored as 2 in r[-1] and 44 in r[1].
    int32_t second = wide ? ((r[-1] & 0x7F) << 7 | (r[1] & 0x7F)) : r[1];
    // A reference, so that the change and the clamping below act directly on the selected value.
    int32_t& chosen = f.key_range_half == 2 ? second : first;
    chosen = mode == 0 ? amount : chosen + amount;
    chosen = std::clamp(chosen, t.minimum, t.maximum);
    if (!wide) {
        // In the narrow layout the first value never ends above the second; the one being edited
        // pushes the other along. Raising the first of 60 and 72 to 75 gives 75 and 75.
        if (f.key_range_half == 2 && second < first) first = second;
        if (f.key_range_half == 1 && first > second) second = first;
    }
    r[0] = uint8_t(first);
    if (wide) {
        r[1] = uint8_t(second & 0x7F);
        r[-1] = uint8_t(second >> 7);
    } else {
        r[1] = uint8_t(second);
    }
    const int32_t after = get_word16(t, r);
    if (after == before) return 0;
    // The notice carries the packed pair as the new value and 0 in place of the old one.
    after_store(after, 0);
    return 1;
}

int32_t VelocityChange(const FieldType& t, int mode, int32_t amount, uint8_t* r) {
    // A note-on cannot be edited down to velocity 0 (which would make it a note-off).
    const uint8_t kind = r[0] & 0xF0;
    int32_t minimum = kind == 0x90 && r[4] != 0 ? 1 : 0;
    // The limits follow from the record being edited and replace the 0 to 127 of the type table. A
    // note-on of velocity 5 lowered by 10 stops at 1, while one that already holds 0 may stay
    // there.
    int32_t maximum = (kind == 0x70 && (r[5] & 0x7F) == 47) ? 255 : 127;
    const int32_t cur = t.get(t, r);
    int64_t next = mode == 0 ? amount : int64_t(cur) + amount;
    next = std::clamp<int64_t>(next, minimum, maximum);
    return store(t, r, cur, int32_t(next));
}

namespace {

// For fields without click zones: modes 1 and 2 both add the plain amount.
int32_t standard_change(const FieldType& t, int mode, int32_t amount, uint8_t* r) {
    const int32_t cur = t.get(t, r);
    int64_t next = mode == 0 ? amount : int64_t(cur) + amount;
    next = std::clamp<int64_t>(next, t.minimum, t.maximum);
    return store(t, r, cur, int32_t(next));
}

// ---- Texts ----------------------------------------------------------------------------------

int32_t PositionFieldText(const FieldType& t, int mode, std::string* text, uint8_t* r) {
    // The text routines share one contract. Mode 0 writes the text and returns its length, or a
    // negative number when the field has no text form for this record; the other mode parses the
    // text and returns a value for the change routine without storing it. KeyRangeText is the
    // exception, since it stores by itself.
    const uint8_t status = r[0];
    if (mode == 0) {
        *text = FixedBlanksToSpaces(FormatPositionText(song::WordPosition(platform::le32(r)), status));
        return int32_t(text->size());
    }
    (void)t;
    return ParsePositionText(*text, status);
}

int32_t TimeFieldText(const FieldType& t, int mode, std::string* text, uint8_t* r) {
    // Bit 0x80 is the same mark that LengthFieldText adds when it formats a span of time, so text
    // and parsing must agree on it.
    const int m = Fields().time_mode | (t.variant == 1 ? 0x80 : 0);
    if (mode == 0) {
        *text = FixedBlanksToSpaces(FormatTime(t.get(t, r), m));
        return int32_t(text->size());
    }
    return int32_t(std::clamp<int64_t>(ParseTimeText(*text, m), t.minimum, t.maximum));
}

int32_t EventTimeText(const FieldType&, int mode, std::string* text, uint8_t* r) {
    const int32_t position = song::WordPosition(platform::le32(r));
    if (mode == 0) {
        *text = FixedBlanksToSpaces(FormatTime(PositionToTime(position), Fields().time_mode));
        return int32_t(text->size());
    }
    return TimeToSongPosition(ParseTimeText(*text, Fields().time_mode)) >> 8;
}

int32_t LengthFieldText(const FieldType& t, int mode, std::string* text, uint8_t* r) {
    const song::Addr e = addr_of(r);
    const int32_t start = song::WordPosition(song::UnitWord(e));
    const FieldState& f = Fields();
    if (mode == 0) {
        // The length is read in 1/256 ticks, whatever the variant, so that it can be added to
        // start directly.
        const int32_t len = song::GetEventLength(e);
        if (f.lengths_as_position)
            *text = f.lengths_as_time ? FormatTime(PositionToTime(start + len), f.time_mode)
                                      : FormatPositionText(start + len);
        else if (f.lengths_as_time)
            *text = FormatTime(TimeSpanAt(start, len), f.time_mode | 0x80);
        else
            *text = FormatLengthBeats(len >> 8);
        *text = FixedBlanksToSpaces(*text);
        return int32_t(text->size());
    }
    if (f.lengths_as_position) {
        // What was typed is the end of the event, so the start is subtracted: an end at tick 4800
        // with a start at tick 3840 gives 960. An end before the start gives a negative length,
        // which LengthChange raises to one tick.
        int32_t end = f.lengths_as_time ? TimeToSongPosition(ParseTimeText(*text, f.time_mode)) >> 8
                                        : ParsePositionText(*text);
        return end - (start >> 8);
    }
    if (f.lengths_as_time) {
        // A typed span is laid on from the start of the event, because its length in ticks depends
        // on where in the song it begins.
        int64_t span = ParseTimeText(*text, f.time_mode | 0x80);
        return (TimeToSongPosition(PositionToTime(start) + span) - start) >> 8;
    }
    (void)t;
    return ParseLengthText(*text, start, false);
}

int32_t TempoFieldText(const FieldType& t, int mode, std::string* text, uint8_t* r) {
    if (mode == 0) {
        char b[32];
        char* end = TempoText(b, t.get(t, r));
        *text = FixedBlanksToSpaces(std::string(b, end));
        return int32_t(text->size());
    }
    // Whole part and fraction, the fraction in ten-thousandths; frames per click with eighths
    // separate them with '/', and the text then shows frames per click, its own inverse.
    const int display = Formats().tempo_display;
    const std::string& s = *text;
    const size_t sep = s.find_first_of(display == 2 ? "/." : ".");
    const int64_t whole = std::atoll(s.substr(0, sep).c_str());
    int64_t frac = 0;
    if (sep != std::string::npos) {
        std::string digits;
        // Reading stops at the first character that is not a digit, and digits after the fourth
        // are ignored.
        for (size_t i = sep + 1; i < s.size() && std::isdigit(uint8_t(s[i])) && digits.size() < 4; ++i)
            digits += s[i];
        if (display == 2) {
            // After the separator this display has a count of eighths, so one digit is enough:
            // "96/3" gives 3750 and in all 963750.
            frac = std::atoll(digits.substr(0, 1).c_str()) * 10000 / 8;
        } else {
            // Padding on the right gives the digits their place value: "120.5" becomes 5000
            // ten-thousandths and in all 1205000.
            while (digits.size() < 4)
                digits += '0';
            frac = std::atoll(digits.c_str());
        }
    }
    int64_t v = whole < 0 ? whole * 10000 - frac : whole * 10000 + frac;
    // What was typed is a count of frames, so it becomes a tempo here. Zero and below skip the
    // conversion and end at the minimum.
    if (display == 2 || display == 3)
        v = v > 0 ? FramesPerClick(int32_t(std::min<int64_t>(v, INT32_MAX))) : 0;
    return int32_t(std::clamp<int64_t>(v, t.minimum, t.maximum));
}

int32_t DataByteText(const FieldType& t, int mode, std::string* text, uint8_t* r) {
    const uint8_t kind = r[0] & 0xF0;
    // Note names make sense for the kinds 0x80 to 0xA0. For the others the -5 in mode 0 tells
    // draw_text_field and FieldValueText to format the plain number instead.
    if (kind < 0x80 || kind > 0xA0) {
        if (mode == 1) return std::atoi(text->c_str());
        return -5;
    }
    if (mode == 0) {
        *text = NoteNameCell(t.get(t, r), !Formats().octave_from_c_minus_1);
        return int32_t(text->size());
    }
    return std::atoi(text->c_str());
}

// Two values: the first in 3 positions, two blanks, the second in 5. Typed text sets both (the
// change routine applies them one after the other).
int32_t KeyRangeText(const FieldType& t, int mode, std::string* text, uint8_t* r) {
    const bool wide = t.maximum > 127;
    const int32_t first = int8_t(r[0]);
    const int32_t second = wide ? ((r[-1] & 0x7F) << 7 | (r[1] & 0x7F)) : r[1];
    if (mode == 0) {
        char b[32];
        std::snprintf(b, sizeof b, "%3d  %5d", first, second);
        *text = b;
        return int32_t(text->size());
    }
    // Storing first and then second decides what happens to a crossed pair. In the narrow layout
    // "72 60" sets the first to 72, pushing the second to at least 72, and then the second to 60,
    // pulling the first down: the result is 60 and 60.
    int a = 0, c = 0;
    const int n = std::sscanf(text->c_str(), "%d %d", &a, &c);
    FieldState& f = Fields();
    const int32_t before = get_word16(t, r);
    if (n >= 1) {
        f.key_range_half = 1;
        KeyRangeChange(t, 0, a, r);
    }
    if (n >= 2) {
        f.key_range_half = 2;
        KeyRangeChange(t, 0, c, r);
    }
    // The result says whether the pair changed. It is not a value, so FieldTypeText must not pass
    // it to a change routine.
    return get_word16(t, r) != before ? 1 : 0;
}

// Fixed point: 2, 4 or 3 integer positions and four decimals.
int fixed_positions(const FieldType& t) {
    return t.variant == 0 ? 2 : t.variant == 2 ? 4 : 3;
}

int32_t FixedFieldText(const FieldType& t, int mode, std::string* text, uint8_t* r) {
    const int n = fixed_positions(t);
    if (mode == 0) {
        char b[32] = {};
        char* end = FixedPointText(b, t.get(t, r), n);
        *text = FixedBlanksToSpaces(std::string(b, end));
        return int32_t(text->size());
    }
    const std::string& s = *text;
    const size_t dot = s.find('.');
    const int64_t whole = std::atoll(s.substr(0, dot).c_str());
    int64_t frac = 0;
    if (dot != std::string::npos) {
        // At most four decimals are taken and short ones are padded, so "1.5" reads as 15000.
        std::string digits = s.substr(dot + 1, 4);
        while (digits.size() < 4)
            digits += '0';
        frac = std::atoll(digits.c_str());
    }
    // The sign is looked up in the text because the whole part can lose it: "-0.5" has a whole
    // part of 0, yet must give -5000.
    const bool negative =
        s.find('-') != std::string::npos && s.find('-') < (dot == std::string::npos ? s.size() : dot);
    const int64_t v = negative ? -(std::llabs(whole) * 10000 + frac) : whole * 10000 + frac;
    return int32_t(std::clamp<int64_t>(v, t.minimum, t.maximum));
}

} // namespace

int32_t FixedFieldChange(const FieldType& t, int mode, int32_t amount, uint8_t* r) {
    int32_t step = 1;
    if (mode == 2) {
        // Zones from the field's left edge plus the integer positions before the second one.
        const int32_t c = CharacterWidth();
        // These leads are the integer positions of fixed_positions less two, so the zone table
        // fits all three layouts and has to change along with them.
        const int lead = t.variant == 0 ? 0 : t.variant == 2 ? 2 : 1;
        int32_t x = CurrentFieldClick().x_offset - lead * c;
        // The small field is known by its minimum of -10000. Clicks left of the end of its second
        // character are counted as falling on that character's last pixel.
        if (t.minimum == -10000 && x < 2 * c) x = 2 * c - 1;
        static const uint8_t zones[] = {212, 213, 214, 215, 0};
        // With four decimals these steps are 1, 0.1, 0.01 and 0.001.
        static const int32_t steps[] = {10000, 1000, 100, 10};
        step = StepForMouseZone(x, zones, steps);
    }
    const int32_t cur = t.get(t, r);
    int64_t next = mode == 0 ? amount : int64_t(cur) + int64_t(amount) * step;
    next = std::clamp<int64_t>(next, t.minimum, t.maximum);
    return store(t, r, cur, int32_t(next));
}

namespace {

// The bank-position value: relative to bar 1, "Reset" for negative values, else " Bank", the
// bank number and its letter.
int32_t BankFieldText(const FieldType& t, int mode, std::string* text, uint8_t* r) {
    const int32_t v = t.get(t, r) - kBankMinimum;
    if (mode == 0) {
        // The shifts amount to a division by 256 that rounds down, so -1 gives bank -1 and the
        // text "Reset". For v = 515 the bank is 2 and the letter, from the low 4 bits, is d.
        const int32_t bank = (v * 256) >> 16;
        *text = std::string(bank < 0 ? "Reset" : " Bank") + " " + std::to_string(bank) + " (" +
                char('a' + ((v >> 0) & 15)) + ")";
        return int32_t(text->size());
    }
    // Inverse of the offset above: PositionChange multiplies by 256 in the absolute mode, and 150
    // * 256 is the 38400 of kBankMinimum. A typed 2 becomes 152 * 256 = 38912, which reads back as
    // bank 2.
    return std::atoi(text->c_str()) + 150;
}

// ---- Drawing --------------------------------------------------------------------------------

void draw_text_field(const FieldType& t, int32_t x, int32_t y, uint8_t* r) {
    std::string text;
    // A negative answer means the record has no text form, and the value is then drawn as a number
    // in the row's format.
    if (t.text && t.text(t, 0, &text, r) >= 0) {
        // This x is a marker rather than a place: the text goes to the shared buffer and nothing
        // is drawn.
        if (x == kFormatToBuffer) {
            std::snprintf(Formats().buffer, sizeof Formats().buffer, "%s", text.c_str());
            return;
        }
        Formats().drawn = text;
        app::DrawString(x, y, text);
        return;
    }
    FormatValue(t.get(t, r), t.format, x, y);
}

void PortDrawVelocity(const FieldType& t, int32_t x, int32_t y, uint8_t* r) {
    const uint8_t kind = r[0] & 0xF0;
    // A note-on with velocity 0 acts as a note-off, so the cell says so instead of showing 0.
    if (kind == 0x90 && r[4] == 0) {
        std::string s = std::string(1, kFillChar) + "OFF";
        if (x != kFormatToBuffer)
            app::DrawString(x, y, FixedBlanksToSpaces(s));
        else
            std::snprintf(Formats().buffer, sizeof Formats().buffer, "%s", s.c_str());
        return;
    }
    if (kind == 0xF0 && Formats().hex_area) {
        char b[8];
        std::snprintf(b, sizeof b, "%02X", r[4]);
        if (x != kFormatToBuffer) app::DrawString(x, y, b);
        return;
    }
    FormatValue(t.get(t, r), 11, x, y);
}

// Rows are found by the number of their Field, so their order must match that enumeration. A null
// draw routine means plain FormatValue, and a null text routine makes the field a plain number
// that reports itself as not typable. Some limits do more than limit: a maximum above 127 switches
// the key range layout, and a minimum of -10000 marks the small fixed field.
const FieldType kTypes[int(Field::Count)] = {
    {"time", draw_text_field, TimeFieldChange, get_u32, set_u32, TimeFieldText, 0, 207360000, 64, 0},
    {"time absolute", draw_text_field, TimeFieldChange, get_u32, set_u32, TimeFieldText, 0, 207360000, 64, 1},
    {"tempo", draw_text_field, TempoFieldChange, get_u32, set_u32, TempoFieldText, kTempoMinimum,
     kTempoMaximum, 212, 0},
    {"fixed 2", nullptr, FixedFieldChange, get_i32, set_i32, FixedFieldText, -90000, 990000, 222, 0},
    {"fixed 4", nullptr, FixedFieldChange, get_i32, set_i32, FixedFieldText, -400000, 990000, 229, 2},
    {"fixed 3", nullptr, FixedFieldChange, get_i32, set_i32, FixedFieldText, -1000000, 1000000, 230, 1},
    {"fixed 3 small", nullptr, FixedFieldChange, get_i32, set_i32, FixedFieldText, -10000, 10000, 229, 1},
    {"data byte", draw_text_field, standard_change, get_data1, set_data1, DataByteText, 0, 127, 11, 0},
    {"data byte mapped", draw_text_field, standard_change, get_data1, set_data1, DataByteText, 0, 127, 11, 1},
    {"note byte", nullptr, standard_change, get_data1, set_data1, nullptr, 0, 127, 214, 0},
    {"key range", nullptr, KeyRangeChange, get_word16, set_word16, KeyRangeText, 0, 127, 11, 0},
    {"key range 14", nullptr, KeyRangeChange, get_word16, set_word16, KeyRangeText, 0, 16383, 11, 1},
    {"velocity", PortDrawVelocity, VelocityChange, get_data2, set_data2, nullptr, 0, 127, 232, 0},
    {"bank position", draw_text_field, PositionChange, get_position, set_position, BankFieldText, 0, 999999,
     11, 0},
    {"event position", draw_text_field, PositionChange, get_position, set_position, PositionFieldText, 0,
     999999, 0, 0},
    {"event position kind", draw_text_field, PositionChange, get_position, set_position, PositionFieldText, 0,
     999999, 0, 1},
    {"event position raw", draw_text_field, PositionChange, get_position, set_position, PositionFieldText, 0,
     999999, 0, 2},
    {"event time", draw_text_field, EventTimeChange, get_position, set_position, EventTimeText, -30000, 30000,
     0, 0},
    {"event length", draw_text_field, LengthChange, get_length, set_length, LengthFieldText, -30000, 30000, 0,
     0},
    {"event length raw", draw_text_field, LengthChange, get_length, set_length, LengthFieldText, -30000,
     30000, 0, 1},
    {"beat length", nullptr, BeatLengthChange, get_u32, set_u32, nullptr, 0, 999999, 11, 0},
    {"signed length", nullptr, SignedLengthChange, get_i32, set_i32, nullptr, -999999, 999999, 11, 0},
    {"channel", nullptr, standard_change, get_channel, set_channel, nullptr, 1, 16, 11, 0},
    {"bend value", nullptr, standard_change, get_bend, set_bend, nullptr, -8192, 8191, 11, 0},
};

// The handler objects: every question about the field goes to its accessor routines.
template <Field F> int32_t field_handler(int32_t event, int32_t a, int32_t b, SpecEntry*, uint8_t* data) {
    // The field is a template argument because a handler is not told which field it serves; this
    // way each one has its own function.
    const FieldType& t = kTypes[int(F)];
    if (!data) return 0;
    switch (event) {
    case kValueDraw:
        if (t.draw)
            t.draw(t, a, b, data);
        else
            FormatValue(t.get(t, data), t.format, a, b);
        return 0;
    case kValueGet:
        return t.get(t, data);
    case kValueSet:
        t.set(t, data, a);
        return 0;
    case kValueMinimum:
        return t.minimum;
    case kValueMaximum:
        return t.maximum;
    case kValueStep:
        return 1;
    case kValueClick: {
        // The change routines find their zone from this offset, so it must be set before t.change
        // runs in mode 2.
        CurrentFieldClick().x_offset = Hits().mouse_x - Port().object_x;
        const int32_t factor = ClickStepFactor();
        // Read before the click's own step, so that the drag's first callback can hand the
        // starting value back to the change routine.
        const int32_t before = t.get(t, data);
        t.change(t, 2, factor, data);
        // Held and dragged up or down, the field follows the pointer from where it was (a
        // position by the part the click is on).
        if (factor == 1 && app::Mouse().lastMouseKeys == 1 && t.maximum - t.minimum >= 2)
            StepClickDragsOn([&] { t.change(t, 0, before, data); },
                             [&](int32_t step) { t.change(t, 2, step, data); });
        return 1;
    }
    case kValueChangeBy:
        // For this event a is the change mode and b the amount.
        return t.change(t, a, b, data);
    case kValueTypable:
        return t.text ? 1 : 0;
    default:
        return 0;
    }
}

// Expands to one handler for each index in rising order, so that kHandlers and kTypes are indexed
// alike and a new Field gets its handler without further work.
template <size_t... I>
constexpr std::array<SpecValueHandler, sizeof...(I)> handlers(std::index_sequence<I...>) {
    return {field_handler<Field(I)>...};
}
const std::array<SpecValueHandler, size_t(Field::Count)> kHandlers =
    handlers(std::make_index_sequence<size_t(Field::Count)>{});

} // namespace

const FieldType& FieldTypeOf(Field f) {
    return kTypes[int(f)];
}

SpecEntry FieldEntry(Field f, int column, int width) {
    SpecEntry e;
    e.kind = kSpecHandlerObject | kSpecMouseSensitive;
    e.handler = kHandlers[size_t(f)];
    // Column and width are given in characters: with characters 6 wide, column 3 starts at 18. The
    // entry keeps the resulting numbers, so it does not follow a later change of the character
    // width.
    const int32_t c = CharacterWidth();
    e.x = int16_t(column * c);
    e.width = int16_t(width * c);
    e.minimum = kTypes[int(f)].minimum;
    e.maximum = kTypes[int(f)].maximum;
    e.format = kTypes[int(f)].format;
    return e;
}

SpecEntry* FieldSpec(Field f) {
    // Built on the first call and kept for the rest of the run. Callers get a pointer into this
    // shared table, so they must not free it, and a change made through it shows for every user of
    // that field.
    static std::array<SpecEntry, size_t(Field::Count)> entries = [] {
        std::array<SpecEntry, size_t(Field::Count)> a;
        for (size_t k = 0; k < a.size(); ++k) {
            a[k] = FieldEntry(Field(k), 0, kPositionTextWidth);
            a[k].x = 0, a[k].width = 0; // the cell gives the place and the size
        }
        return a;
    }();
    return &entries[size_t(f)];
}

std::string FieldValueText(Field f, uint8_t* record) {
    const FieldType& t = kTypes[int(f)];
    std::string text;
    // Falls back to the row's number format when there is no text routine or it declines the
    // record.
    if (!t.text || t.text(t, 0, &text, record) < 0) return FormattedText(t.get(t, record), t.format);
    return text;
}

int32_t FieldTypeText(Field f, const std::string& text, uint8_t* record) {
    const FieldType& t = kTypes[int(f)];
    size_t lead = 0;
    while (lead < text.size() && (text[lead] == ' ' || uint8_t(text[lead]) == 0xA0))
        ++lead;
    // A text of nothing but blanks leaves the record alone.
    if (lead == text.size()) return 0;
    // A plain number (or a note name where the field shows one): absolute, or a step after "+",
    // and after "-" where the field has no values below zero.
    const bool note = (f == Field::DataByte || f == Field::DataByteMapped) && (record[0] & 0xF0) >= 0x80 &&
                      (record[0] & 0xF0) <= 0xA0;
    if (!t.text || note || f == Field::NoteByte) {
        const char* typed = text.c_str() + lead;
        // "-5" steps a velocity down by 5, but for a bend value, whose minimum is below zero, it
        // is passed on as an absolute -5. A leading "+" is a step in both.
        const bool relative = typed[0] == '+' || (typed[0] == '-' && t.minimum >= 0);
        // For a step the sign is skipped before parsing and applied to the amount afterwards.
        const int32_t v = ParseValueText(typed + (relative ? 1 : 0), 20, false);
        return t.change(t, relative ? 1 : 0, relative && typed[0] == '-' ? -v : v, record);
    }
    std::string typed = text;
    int32_t v = t.text(t, 1, &typed, record);
    if (f == Field::KeyRange || f == Field::KeyRange14) return v; // the text routine set both values
    if (v == -5 && (f == Field::DataByte || f == Field::DataByteMapped)) return 0;
    return t.change(t, 0, v, record);
}

} // namespace mizar::view
