// Position, length and time texts, their parsers, snapping and the position-time-sample
// conversions behind the position fields.
#include "viewengine/position_fields.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

#include "app/platform/gdi.h"
#include "app/platform/main_loop_state.h"
#include "midiengine/smpte.h"
#include "score/layout/xmap.h"
#include "score/layout/signatures.h"
#include "song/events.h"
#include "song/file/tempo.h"
#include "song/model_state.h"
#include "viewengine/editor_content.h"
#include "viewengine/event_fields.h"
#include "viewengine/preferences.h"
#include "viewengine/typed_numbers.h"
#include "viewengine/value_formats.h"

namespace mizar::view {

namespace {

// Lengths in ticks, indexed by division code; the last entry is a single tick.
constexpr int32_t kDivisionTable[15] = {3840, 1920, 1280, 960, 640, 480, 320, 240,
                                        160,  120,  80,   60,  40,  20,  1};
constexpr int32_t kMinPosition = 0xF0000;
// Grid steps in position units, which hold ticks shifted left by 8: 40 * 256 = 10240 and 960 * 256
// = 245760.
constexpr int32_t kGrid96 = 10240, kGridQuarter = 245760;
constexpr int32_t kBitsPerFrame = 80;
// Marks blanks inside the texts that differ from padding spaces; FixedBlanksToSpaces turns them
// into ordinary spaces.
constexpr char kBlank = kFillChar;

song::SongArena* S() {
    return song::CurrentSong();
}

// Without a song, or with a start that is zero or negative, bar 1 is taken as the start.
int32_t song_start() {
    song::SongArena* s = S();
    int32_t start = s ? int32_t(song::HeaderU32(s, song::hdr::kSongStart)) : kBar1Position;
    return start > 0 ? start : kBar1Position;
}

// Right-aligned number in `width` positions with `fill` before it.
std::string num(int64_t v, int width, char fill = ' ') {
    std::string s = std::to_string(v);
    if (int(s.size()) < width) s.insert(0, size_t(width - int(s.size())), fill);
    return s;
}

// The numbers of a typed text, in order; a '-' before the first makes the text negative.
std::vector<int64_t> numbers_of(const std::string& text, bool* negative) {
    std::vector<int64_t> out;
    *negative = false;
    size_t i = 0;
    while (i < text.size()) {
        if (std::isdigit(uint8_t(text[i]))) {
            int64_t v = 0;
            while (i < text.size() && std::isdigit(uint8_t(text[i]))) {
                // Digits past this bound are skipped but still consumed, so an overlong number
                // cannot overflow and does not split in two.
                if (v < 1000000000) v = v * 10 + (text[i] - '0');
                ++i;
            }
            out.push_back(v);
        } else {
            if (text[i] == '-' && out.empty()) *negative = true;
            ++i;
        }
    }
    return out;
}

// Copies the signature at `position` into the shared field state. The length and part calculations
// below read bar_length and beat_length from there, so this has to run before them for the
// position in question.
void select_signature(int32_t position) {
    score::SignatureContext c = score::SignatureContextAt(position);
    FieldState& f = Fields();
    f.bar_length = c.bar_length;
    f.beat_length = c.beat_length;
    f.numerator = c.numerator;
    f.denominator_code = c.denominator_code;
}

// The answer depends on the signature selected last: a division as long as the beat, or longer,
// has no column of its own.
bool show_divisions() {
    const FieldState& f = Fields();
    return !(f.position_flags & kPositionNoDivision) && f.division_length < f.beat_length;
}

// Both divisions round down. At 25 frames per second and 500 per bit, frame 12 with 40 bits gives
// 480 + 20 = 500 ms. bits_of_millis searches with this same function, so typed and shown
// milliseconds agree.
int64_t millis_of(int64_t frames, int64_t bits, int type) {
    const int64_t fps = FramesPerSecond(type);
    const int64_t per_bit = type <= 1 ? 500 : 417; // thousandths of a millisecond, as shown
    return frames * 1000 / fps + bits * per_bit / 1000;
}

} // namespace

// One state shared by formatters, parsers and snapping. The signature lengths and remainder_ticks
// in it are overwritten by many of these calls, so read them right after the call that set them.
FieldState& Fields() {
    static FieldState f;
    return f;
}

void ResetFields() {
    Fields() = FieldState{};
}

void ReadFieldPreferences() {
    constexpr uint32_t kSmpteDisplay = 347, kTempoDisplay = 346, kClockFormat = 8847, kDisplayBits = 340;
    constexpr uint8_t kZerosAsSpaces = 0x20;
    const uint8_t* block = Preferences().block;
    // The clock formats are the three position-text flags in order.
    Fields().position_flags = block[kClockFormat] & 7;
    Fields().time_fixed_blanks = block[kDisplayBits] & kZerosAsSpaces;
    // A stored mode beyond the known range falls back to 0, as does the tempo display below.
    Fields().time_mode = block[kSmpteDisplay] <= 5 ? block[kSmpteDisplay] : 0;
    Formats().tempo_display = block[kTempoDisplay] <= 3 ? block[kTempoDisplay] : 0;
    // "Display Middle C as C3" is checked while the bit is clear; set, middle C is C4 both in
    // note names shown and in notes typed.
    constexpr uint32_t kGeneralFlags = 339;
    constexpr uint8_t kOctaveFromCMinus1 = 0x08;
    const bool from_c_minus_1 = block[kGeneralFlags] & kOctaveFromCMinus1;
    Formats().octave_from_c_minus_1 = from_c_minus_1;
    TypedText().octave_from_c_minus_1 = from_c_minus_1;
}

// Without a song, or with a type above 5, the answer is type 0, so the result can serve as a type
// in the functions below.
int FrameRateType() {
    song::SongArena* s = S();
    int t = s ? s->data()[song::kFrameRateByte] : 0;
    return t > 5 ? 0 : t;
}

int32_t FramesPerSecond(int type) {
    return midi::SmpteFramesPerSecond(type);
}

int32_t BitsPerSecond(int type) {
    return FramesPerSecond(type) * kBitsPerFrame;
}

// Scaled by 1000 so that a fractional rate stays an integer: 2397600 stands for 2397.6 bits per
// second, which is 29.97 frames of 80 bits.
int64_t BitsPerSecondX1000(int type) {
    return type >= 4 ? 2397600 : int64_t(BitsPerSecond(type)) * 1000;
}

int32_t DivisionLengthOfCode(int code) {
    return kDivisionTable[std::clamp(code, 0, 14)];
}

void SetDivisionFromSong() {
    Fields().division_length = DivisionLengthOfCode(Fields().division_code);
}

// Returns the bar counted from 1, and leaves the signature and the ticks past the bar start in the
// field state, where FormatPositionText picks them up. The mask drops the low byte and the sign
// bit.
int32_t BarOfPosition(int32_t position) {
    score::BarPosition b = score::BarPositionAt(position & 0x7FFFFF00, Fields().division_length);
    select_signature(position & 0x7FFFFF00);
    FieldState& f = Fields();
    f.remainder_ticks = int32_t((int64_t(position & 0x7FFFFF00) - b.bar_start) >> 8);
    return b.bar + 1;
}

// ---- Conversions ----------------------------------------------------------------------------

int32_t EventPositionOfWord(uint32_t word) {
    int32_t p = int32_t(word & 0x7FFFFF00u);
    // For this status, positions are counted from the song start, so the start itself reads as bar
    // 1. Words with the top bit set are left unshifted.
    if ((word & 0xF0) == song::ev::kStatusLaunch && !(word & 0x80000000u)) p += kBar1Position - song_start();
    return p;
}

namespace {

song::Addr tempo_list() {
    song::SongArena* s = S();
    return song::ObjectSlotState(s, song::kTableTempo, 0) > 1 ? 0
                                                              : song::EventsOfObject(song::kTableTempo, 0);
}

// The tempo event that covers `position`: a binary search over the list's units (a list of long
// songs holds thousands of tempo events), with the plain walk for lists holding other events.
song::TempoEvent tempo_event_at(song::Addr list, int32_t position) {
    song::SongArena* s = S();
    // The list usually ends its object: then its length is known without a walk.
    int32_t span = -1;
    if (list) {
        const song::Addr end = song::ObjectEndIn(s, song::SongTableLookup(song::kTableTempo, 0));
        // Valid only when whole 6-byte units fill the space up to the object's end and the last
        // unit is an end word; otherwise the list has to be walked for its length.
        if (end > list + 6 && (end - list) % 6 == 0 && song::IsEndWord(song::ReadU32(s, end - 6)))
            span = int32_t(end - list);
        else
            span = song::EventListSpan(s, list);
    }
    // One event and the end unit are the least worth searching; anything shorter goes to the plain
    // walk.
    if (span < 2 * int32_t(song::ev::kUnit)) return song::TempoEventAtPosition(list, position);
    const int64_t units = span / song::ev::kUnit - 1;
    // An event may take several units, and only the first holds a position. This steps back from a
    // continuation unit to the head of its event.
    auto head_of = [&](int64_t i) {
        while (i > 0 && song::IsContinuationWord(song::ReadU32(s, list + song::Addr(6 * i))))
            --i;
        return i;
    };
    int64_t lo = 0, hi = units - 1, found = -1;
    while (lo <= hi) {
        const int64_t mid = head_of((lo + hi) / 2);
        const uint32_t w = song::ReadU32(s, list + song::Addr(6 * mid));
        // Only happens when the list starts with a continuation unit; the search stops, and with
        // nothing found yet the plain walk answers.
        if (song::IsContinuationWord(w)) break;
        if (song::WordPosition(w) <= (position & 0x7FFFFF00)) {
            found = mid;
            lo = mid + 1;
            // Moves lo on to the next event's first unit. As lo is then a head, head_of cannot
            // step back below it, and the search keeps narrowing.
            while (lo < units && song::IsContinuationWord(song::ReadU32(s, list + song::Addr(6 * lo))))
                ++lo;
        } else {
            hi = mid - 1;
        }
    }
    if (found < 0) return song::TempoEventAtPosition(list, position);
    const song::Addr e = list + song::Addr(6 * found);
    // The search looks at positions only, so it can land on an event of another kind, or on a
    // tempo of zero. The plain walk then gives the answer.
    if (!song::IsTempoEvent(e)) return song::TempoEventAtPosition(list, position);
    song::TempoEvent t = song::ReadTempoEvent(e);
    return t.tempo == 0 ? song::TempoEventAtPosition(list, position) : t;
}

} // namespace

// Takes the stored time of the covering tempo event and adds the time of the ticks since then at
// that event's tempo. The result is clamped to 31 bits and is 0 without a song.
uint32_t PositionToTime(int32_t position) {
    song::SongArena* s = S();
    if (!s) return 0;
    song::TempoEvent t = tempo_event_at(tempo_list(), position);
    int64_t ticks = (int64_t(position & 0x7FFFFF00) - t.position) >> 8;
    int64_t time = int64_t(t.time) + song::TimeFromTicks(ticks, t.tempo, s);
    return uint32_t(std::clamp<int64_t>(time, 0, 0x7FFFFFFF));
}

// Times before zero count as zero, and the upper bound matches that of PositionToTime.
int32_t TimeToSongPosition(int64_t time) {
    return song::PositionFromTimeCurrent(uint32_t(std::clamp<int64_t>(time, 0, 0x7FFFFFFF)));
}

int32_t TempoAtPosition(int32_t position) {
    if (!S()) return song::kDefaultTempo;
    return tempo_event_at(tempo_list(), position).tempo & 0x7FFFFFFF;
}

int64_t PositionToSamples(int32_t position) {
    const int type = FrameRateType();
    const int64_t per = BitsPerSecondX1000(type);
    if (per == 0) return kNoAnswer;
    // Multiplies before dividing to keep precision. At 2000 bits per second and a sample rate of
    // 48000, 4000 bits after smpte_start give 4000 * 48000 * 1000 / 2000000 = 96000 samples.
    return (int64_t(PositionToTime(position)) - Fields().smpte_start) * Fields().sample_rate * 1000 / per;
}

int32_t SampleCountToPosition(int64_t samples) {
    const int64_t rate = Fields().sample_rate;
    if (rate == 0) return TimeToSongPosition(int64_t(kNoAnswer) + Fields().smpte_start);
    return TimeToSongPosition(int64_t(BitsPerSecond(FrameRateType())) * samples / rate +
                              Fields().smpte_start);
}

// Converts a duration: unlike PositionToSamples, it takes no account of smpte_start. A zero sample
// rate yields kNoAnswer instead of a division by zero.
int64_t SamplesToTime(int64_t samples) {
    const int64_t rate = Fields().sample_rate;
    if (rate == 0) return kNoAnswer;
    return BitsPerSecondX1000(FrameRateType()) * samples / (rate * 1000);
}

// Goes to time and back, because the same time covers a different number of ticks depending on the
// tempo at `position` and after it.
int32_t PositionDeltaForTime(int32_t position, int64_t time) {
    return TimeToSongPosition(int64_t(PositionToTime(position)) + time) - position;
}

// Subtracts the times of both ends, so tempo changes inside the span are counted.
int64_t TimeSpanAt(int32_t position, int32_t length) {
    return int64_t(PositionToTime(position + length)) - PositionToTime(position);
}

// Uses the one tempo in the song header and ignores the tempo list. The division comes before the
// factor 256, so the result always falls on a whole tick.
int32_t MicrosecondsToPosition(int64_t microseconds) {
    song::SongArena* s = S();
    int64_t tempo = s ? song::HeaderU32(s, song::hdr::kTempo) : song::kDefaultTempo;
    return int32_t(tempo * microseconds / 6250000 * 256);
}

// Runs the other way from MicrosecondsToPosition: a position goes in and microseconds come out, at
// the header tempo. A zero tempo gives kNoAnswer.
int64_t TimeToPosition(int32_t position) {
    song::SongArena* s = S();
    int64_t tempo = s ? song::HeaderU32(s, song::hdr::kTempo) : song::kDefaultTempo;
    if (tempo == 0) return kNoAnswer;
    return (int64_t(position) / 256) * 6250000 / tempo;
}

int32_t EventPositionWithOffset(song::Addr event, int32_t offset) {
    return EventPositionOfWord(song::UnitWord(event)) + offset;
}

int32_t EventAbsolutePosition(song::Addr event) {
    return EventPositionWithOffset(event, Fields().window_offset);
}

int32_t EventEndPosition(song::Addr event) {
    // An event without a length ends where it starts; the negative answer must not pull the end
    // before the start.
    return EventAbsolutePosition(event) + std::max(song::EventLengthIfAny(event), 0);
}

int64_t EventTimeSpan(song::Addr event) {
    return TimeSpanAt(EventAbsolutePosition(event), std::max(song::EventLengthIfAny(event), 0));
}

// Looks only at the first event of the tempo list and returns 0 if that is missing or of another
// kind. No position is involved; TempoEntryAtPosition finds the entry for a position.
song::Addr CurrentTempoEvent() {
    song::Addr list = tempo_list();
    if (list) {
        song::Addr e = song::FirstEventAt(list);
        if (!song::EventListEndsAt(e) && song::IsTempoEvent(e)) return e;
    }
    return 0;
}

song::Addr TempoEntryAtPosition(int32_t position) {
    return tempo_event_at(tempo_list(), position).unit;
}

// Relies on ascending positions. With events at 100, 200, 200 and 300, asking for 200 gives the
// first of the pair, and 250 gives the second. If all lie later, or there are none, the list's own
// address comes back; 0 is returned only for a null list.
song::Addr EventAtOrBefore(song::Addr list, int32_t position) {
    if (!list) return 0;
    position = std::min(position, int32_t(0x7EFFFF00));
    song::Addr last = 0;
    for (song::Addr e = song::FirstEventAt(list); !song::EventListEndsAt(e); e = song::NextEvent(e)) {
        const int32_t p = song::WordPosition(song::UnitWord(e));
        if (p >= position) return p == position ? e : (last ? last : list);
        last = e;
    }
    return last ? last : list;
}

// ---- Texts ----------------------------------------------------------------------------------

std::string FixedBlanksToSpaces(std::string text) {
    std::replace(text.begin(), text.end(), kBlank, ' ');
    return text;
}

// With a beat of 960, a division of 240 and 1330 ticks into bar 5, the parts are beat 2, division
// 2 and tick 131, shown as "   5  2  2 131". Negative positions get a fixed text instead.
std::string FormatPositionText(int32_t position, uint8_t status, int32_t extra_ticks) {
    if (position < 0) return " Extension   ";
    if ((status & 0xF0) == song::ev::kStatusLaunch) position += kBar1Position - song_start();
    position = int32_t(std::clamp<int64_t>(int64_t(position & 0x7FFFFF00) + int64_t(extra_ticks) * 256, 0,
                                           kPositionLimit - 256));
    const FieldState& f0 = Fields();
    // Must come before the divisions below, as it selects the beat length and the remainder they
    // use.
    const int32_t bar = BarOfPosition(position);
    const FieldState& f = Fields();
    const int32_t rest = f.remainder_ticks;
    const int32_t beat = rest / f.beat_length, in_beat = rest % f.beat_length;
    const bool divisions = show_divisions();
    const int32_t division = divisions ? in_beat / f.division_length : 0;
    const int32_t tick = divisions ? in_beat % f.division_length : in_beat;
    const int tick_base = (f0.position_flags & kPositionTicksFromZero) ? 0 : 1;
    std::string s = num(bar, 4) + num(beat + 1, 3) +
                    (divisions ? num(division + 1, 3) : std::string(3, kBlank)) + num(tick + tick_base, 4);
    // Each dot replaces the padding blank at the start of a column, so the text keeps its width
    // and the columns stay aligned.
    if (f.position_flags & kPositionDots) {
        s[4] = '.';
        s[7] = divisions ? '.' : s[7];
        if (divisions) s[10] = '.';
    }
    return s;
}

namespace {

// Uses the signature selected last and does not select one itself. Zero parts before the first
// nonzero one show as "_", while ticks always show a number. With a bar of 3840, a beat of 960 and
// a division of 240, 1330 ticks give "   _  1  1 130", or "   _  2  2 131" counted from one; bars
// are never raised.
std::string length_text(int32_t ticks, bool from_one) {
    if (ticks < 0) return " without len. ";
    const FieldState& f = Fields();
    const bool divisions = show_divisions();
    const int32_t bars = ticks / f.bar_length;
    int32_t rest = ticks % f.bar_length;
    const int32_t beats = rest / f.beat_length;
    rest %= f.beat_length;
    const int32_t divs = divisions ? rest / f.division_length : 0;
    const int32_t tks = divisions ? rest % f.division_length : rest;
    const int one = from_one ? 1 : 0;
    bool leading = true;
    auto part = [&](int32_t v, int width, bool counted_from_one) {
        if (leading && v == 0) return std::string(size_t(width - 1), ' ') + "_";
        leading = false;
        return num(v + (counted_from_one ? one : 0), width);
    };
    std::string s = part(bars, 4, false);
    s += part(beats, 3, true);
    s += divisions ? part(divs, 3, true) : std::string(3, kBlank);
    s += num(tks + one, 4);
    if (f.position_flags & kPositionDots) {
        s[4] = '.';
        if (divisions) s[7] = '.', s[10] = '.';
    }
    return s;
}

} // namespace

std::string FormatLengthBeats(int32_t ticks) {
    return length_text(ticks, false);
}

std::string FormatLengthFromOne(int32_t ticks) {
    return length_text(ticks, true);
}

std::string FormatTime(int64_t time, int mode) {
    const FieldState& f = Fields();
    const int type = FrameRateType();
    // Bit 0x80 asks for the absolute time. Otherwise, with relative times on, the song start is
    // shown as smpte_start.
    if (!(mode & 0x80) && f.times_relative) time += int64_t(f.smpte_start) - PositionToTime(song_start());
    mode &= 0x7F;
    if (mode == 3 || mode == 4) {
        // The units are 16 and 40 frames of 80 bits. In mode 3 a time of 3000 is 2 units, 5 frames
        // and 2 quarter frames: "    2.05/2". Negative times show as zero.
        const int64_t unit = mode == 3 ? 1280 : 3200;
        int64_t v = std::max<int64_t>(time, 0);
        return num(v / unit, 5) + "." + num(v % unit / kBitsPerFrame, 2, '0') + "/" +
               num(v % kBitsPerFrame / 20, 1);
    }
    const char fill = f.time_fixed_blanks ? kBlank : '0';
    const bool negative = time < 0;
    int64_t v = negative ? -time : time;
    // Mode 1 shows no bits, so half a frame is added to round to the nearest frame. ParseTimeText
    // takes mode 2's shift of 10 off again, so the two must change together.
    if (mode == 1) v += 40;
    if (mode == 2) v += 10;
    midi::SmpteTime t;
    midi::PositionToSmpte(uint32_t(std::min<int64_t>(v, 0xFFFFFFFF)), type, &t);
    // A minus sign takes the leading blank, so hours of two digits keep both.
    std::string s(1, negative ? '-' : kBlank);
    s += num(t.hours, 2, fill) + ":" + num(t.minutes, 2, fill) + ":" + num(t.seconds, 2, fill);
    switch (mode) {
    case 1:
        // The fixed blanks here and in mode 2 fill the text up to the six characters that the
        // default form adds.
        s += ":" + num(t.frames, 2, fill) + std::string(3, kBlank);
        break;
    case 2:
        s += ":" + num(t.frames, 2, fill) + "/" + num(t.bits / 10, 1) + std::string(1, kBlank);
        break;
    case 5:
        s += "." + num(millis_of(t.frames, t.bits, type), 3, '0');
        break;
    default:
        s += ":" + num(t.frames, 2, fill) + "." + num(t.bits, 2, '0');
        break;
    }
    return s;
}

// ---- Parsers --------------------------------------------------------------------------------

namespace {

// Parts from the right: ticks, then division (when shown) or beat, and so on.
int64_t parts_to_ticks(const std::vector<int64_t>& n, bool from_one) {
    const FieldState& f = Fields();
    const bool divisions = show_divisions();
    std::vector<int64_t> lengths = {f.bar_length, f.beat_length};
    if (divisions) lengths.push_back(f.division_length);
    lengths.push_back(1);
    const size_t parts = lengths.size();
    const size_t given = std::min(n.size(), parts);
    int64_t total = 0;
    for (size_t k = 0; k < given; ++k) {
        size_t slot = parts - given + k;
        int64_t v = n[n.size() - given + k];
        bool one_based = from_one && slot < parts;
        if (one_based && slot == parts - 1 && (f.position_flags & kPositionTicksFromZero)) one_based = false;
        if (one_based) v = std::max<int64_t>(v - 1, 0);
        total += v * lengths[slot];
    }
    return total;
}

} // namespace

// Returns ticks, not a shifted position, and 0 when the text holds no digits. The bar is read only
// when enough numbers for all parts are given; otherwise bar 1 is meant.
int32_t ParsePositionText(const std::string& text, uint8_t status) {
    bool negative = false;
    std::vector<int64_t> n = numbers_of(text, &negative);
    if (n.empty()) return 0;
    // The bar, when given, selects the signature whose lengths the other parts use.
    const bool divisions = show_divisions();
    const size_t parts = divisions ? 4 : 3;
    int64_t bar = n.size() >= parts ? n[n.size() - parts] : 1;
    if (negative) bar = -bar;
    select_signature(kBar1Position);
    score::SignatureContext c = score::SignatureContextAt(kBar1Position);
    // Walk to the signature in effect at that bar.
    int32_t guess =
        int32_t(std::clamp<int64_t>(int64_t(c.start) + ((bar - 1 - c.first_bar) * c.bar_length << 8),
                                    kMinPosition, kPositionLimit - 256));
    // Each round places the bar using the signature found at the last guess, until the guess
    // repeats. With bars of 3840 ticks and then 2880 from bar 5 on, bar 7 is first guessed at
    // 23040 ticks past bar 1, then at 15360 + 2 * 2880 = 21120, which holds.
    for (int k = 0; k < 4; ++k) {
        c = score::SignatureContextAt(guess);
        int32_t next =
            int32_t(std::clamp<int64_t>(int64_t(c.start) + ((bar - 1 - c.first_bar) * c.bar_length << 8),
                                        kMinPosition, kPositionLimit - 256));
        if (next == guess) break;
        guess = next;
    }
    select_signature(guess);
    std::vector<int64_t> rest = n;
    // Drops the bar and anything before it; the bar is already accounted for, so only the parts
    // within it remain.
    if (n.size() >= parts) rest.erase(rest.begin(), rest.begin() + long(n.size() - parts + 1));
    int64_t in_bar = parts_to_ticks(rest, true);
    int64_t p = (int64_t(c.start) >> 8) + (bar - 1 - c.first_bar) * c.bar_length + in_bar;
    // Undoes the shift that FormatPositionText applies for this status, so a shown text reads back
    // as the same position.
    if ((status & 0xF0) == song::ev::kStatusLaunch) p += (int64_t(song_start()) - kBar1Position) >> 8;
    return int32_t(std::clamp<int64_t>(p, 0, (kPositionLimit >> 8) - 1));
}

// With as_position the text names the end, and the distance from the base is returned. Otherwise
// the parts count from zero, in the signature at the base position.
int32_t ParseLengthText(const std::string& text, int32_t base_position, bool as_position) {
    bool negative = false;
    std::vector<int64_t> n = numbers_of(text, &negative);
    if (as_position) return ParsePositionText(text) - (base_position >> 8);
    select_signature(base_position);
    int64_t ticks = parts_to_ticks(n, false);
    return int32_t(std::clamp<int64_t>(negative ? -ticks : ticks, -kLengthMaxTicks, kLengthMaxTicks));
}

namespace {

// The bits of `millis` milliseconds past a whole second, as the millisecond text shows them.
int64_t bits_of_millis(int64_t millis, int type) {
    const int64_t fps = FramesPerSecond(type);
    int64_t best = millis * BitsPerSecond(type) / 1000, best_error = INT64_MAX;
    for (int64_t fr = std::max<int64_t>(millis * fps / 1000 - 1, 0);
         fr <= std::min<int64_t>(millis * fps / 1000 + 1, fps - 1); ++fr) {
        for (int64_t b = 0; b < kBitsPerFrame; ++b) {
            int64_t e = std::llabs(millis_of(fr, b, type) - millis);
            if (e < best_error) best_error = e, best = fr * kBitsPerFrame + b;
            if (e == 0) return best;
        }
    }
    return best;
}

} // namespace

int64_t ParseTimeText(const std::string& text, int mode) {
    const FieldState& f = Fields();
    const int type = FrameRateType();
    bool negative = false;
    std::vector<int64_t> n = numbers_of(text, &negative);
    const bool absolute = mode & 0x80;
    mode &= 0x7F;
    // Numbers that were not typed count as zero, so "1" alone means one hour, or one unit in modes
    // 3 and 4.
    auto at = [&](size_t k) { return k < n.size() ? n[k] : 0; };
    int64_t t = 0;
    if (mode == 3 || mode == 4) {
        // "2.05/2" in mode 3 gives 2560 + 400 + 40 + 4 = 3004, still within the same quarter
        // frame, so it is shown as the same text.
        t = at(0) * (mode == 3 ? 1280 : 3200) + at(1) * kBitsPerFrame + at(2) * 20 + 4;
    } else {
        midi::SmpteTime s;
        s.hours = int32_t(at(0)), s.minutes = int32_t(at(1)), s.seconds = int32_t(at(2));
        if (mode == 5) {
            t = midi::SmpteToTime(s, type) + bits_of_millis(at(3), type);
        } else {
            s.frames = int32_t(at(3));
            s.bits = mode == 2 || mode == 1 ? 0 : int32_t(at(4));
            t = midi::SmpteToTime(s, type);
            // The tenths text shows (time + 10) / 10: the first time that shows the tenths typed.
            if (mode == 2) t = std::max<int64_t>(t + at(4) * 10 - 10, 0);
        }
        if (negative) t = -t;
    }
    // The reverse of the shift in FormatTime, under the same condition.
    if (!absolute && f.times_relative) t -= int64_t(f.smpte_start) - PositionToTime(song_start());
    return t;
}

// ---- Snapping -------------------------------------------------------------------------------

int32_t SnapPositionToGrid(int32_t position, int32_t sequence, int mode) {
    int64_t p = std::max<int64_t>(position & 0x7FFFFF00, kMinPosition);
    int grid = mode & 0x7F;
    if (mode & 0x400) {
        const uint32_t keys = app::MainLoop().modifierState;
        const bool alt = keys & app::kModAlt, shift = keys & app::kModShift;
        if (alt && shift)
            grid = 0;
        else if (alt)
            grid = (mode & 0x80) ? 20 : (grid == 3 ? 4 : 3);
    }
    const int64_t relative = (mode & 0x100) ? int64_t(song_start()) - kBar1Position : 0;
    // Taken off here and added back after snapping, so that the grid lines start at the song
    // start.
    p -= relative;
    if (grid == 20) {
        int64_t time = PositionToTime(int32_t(p));
        // Goes back to the start of the frame and one bit on: time 1000 becomes 1000 - 40 + 1 =
        // 961. The rounding flags play no part in this grid.
        p = TimeToSongPosition(time - time % kBitsPerFrame + 1);
    } else if (grid != 0) {
        score::BarPosition b = score::BarPositionAt(int32_t(p), Fields().division_length);
        // Has to run before the steps are chosen, as they read the bar and beat lengths it stores.
        select_signature(int32_t(p));
        const FieldState& f = Fields();
        int64_t step = 0;
        switch (grid) {
        case 1:
            step = int64_t(f.bar_length) << 8;
            break;
        case 2:
            step = int64_t(f.beat_length) << 8;
            break;
        case 3:
            step = int64_t(f.division_length) << 8;
            break;
        case 4:
            step = kGrid96;
            break;
        case 5:
            step = kGridQuarter;
            break;
        default:
            step = 0;
            break;
        }
        if (step > 0) {
            // Measured from the bar start, so the grid begins anew in each bar. With a step of 240
            // ticks, 300 ticks into the bar goes to 240 when rounding down or to the nearest, and
            // to 480 when rounding up.
            int64_t from = b.bar_start, off = p - from;
            int64_t k;
            if (mode & 0x200)
                k = off / step;
            else if ((mode & 0x800) && step > 256)
                k = (off + step - 1) / step;
            else
                k = (off + step / 2) / step;
            p = from + k * step;
        }
    }
    p += relative;
    if (mode & 0x1000) {
        song::SongArena* s = S();
        int64_t low = kBar1Position;
        if (s && sequence >= 0 && song::SequenceSlotState(sequence) <= 1) {
            song::Addr h = song::SequenceByNumber(sequence);
            // The lower bound moves with the sequence's own offset; a negative sequence number
            // keeps it at bar 1.
            low += int32_t(song::ReadU32(s, h + song::seq::kOffset));
        }
        int64_t high = s ? int64_t(song::HeaderU32(s, song::hdr::kSongEnd)) : kPositionLimit;
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // does not allow.
        p = std::clamp<int64_t>(p, low, std::max(low, high));
    }
    return int32_t(std::min<int64_t>(p, kPositionLimit));
}

int32_t SnapPositionForView(const uint8_t* content, int mode) {
    // Grid 3 is the division of the display format, which may have changed since the last field.
    SetDivisionFromSong();
    const int32_t subject = content ? ContentSubject(content) : -1;
    // A view without a subject passes -1, so no sequence offset enters the limits.
    return SnapPositionToGrid(score::EditorLeftEdgeClock(content), subject >= 0 ? subject : -1, mode);
}

// ---- Zones ----------------------------------------------------------------------------------

int32_t CharacterWidth() {
    if (CurrentFieldClick().char_width > 0) return CurrentFieldClick().char_width;
    return std::max<int32_t>(app::Gdi().char_width, 6);
}

// `zones` holds right edges in ascending order and ends with a zero; `steps` needs an entry for
// each edge. Values from 210 up count characters: 214 is 4 characters, so 28 pixels at a width of
// 7. The first edge beyond x_offset decides, and its index and step are also kept in the field
// state. Past the last edge, or with no zones, the index is -1 and the step 1.
int32_t StepForMouseZone(int32_t x_offset, const uint8_t* zones, const int32_t* steps) {
    FieldState& f = Fields();
    const int32_t c = CharacterWidth();
    for (int k = 0; zones && zones[k]; ++k) {
        int32_t edge = zones[k] >= 210 ? (zones[k] - 210) * c : zones[k];
        if (x_offset < edge) {
            f.zone_index = k;
            f.zone_step = steps[k];
            return steps[k];
        }
    }
    f.zone_index = -1;
    f.zone_step = 1;
    return 1;
}

} // namespace mizar::view
