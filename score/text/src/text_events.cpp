/*
 * Reads, writes and measures the text carried by a song's events. Such an event is a few fixed
 * head units followed by continuation units of packed 7-bit characters, and PackText7 and
 * UnpackText7 convert between those and plain strings. ReadTextEvent checks the event before
 * decoding it; WriteTextEvent resizes the event around the new string, measures it again and posts
 * a message. Resizing can move the song's memory, so event addresses are corrected by the distance
 * shift reports. Measuring, posting and some names come through the shared hooks of TextEvents,
 * which may be unset.
 */
#include "score/text/text_events.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

#include "platform/core/byteorder.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mizar::score {

namespace {

using song::Addr;
constexpr size_t kUnit = song::ev::kUnit;
constexpr int32_t kGlobalTextList = 4; // the song's global score list of texts
constexpr uint8_t kEscapeLow = 1, kEscapeHigh = 2;
constexpr int kMaxPostedSequences = 8;
constexpr int kStyleChord = 28, kStyleEnding = 20;

song::SongArena* S() {
    return song::CurrentSong();
}
uint8_t* P(Addr a) {
    return S()->ptr(a);
}

// The escaped 7-bit values of a text, cut so that the reader takes all of them back.
std::vector<uint8_t> escape(const std::string& text, size_t limit) {
    // Bytes 3 to 127 stand for themselves. Bytes 1 and 2 are the escape marks, so they need a pair
    // like the bytes above 127: 130 becomes 1, 66 and 233 becomes 2, 105. The limit counts escaped
    // bytes, not characters, and a zero byte ends the text.
    std::vector<uint8_t> v;
    for (unsigned char c : text) {
        if (c == 0) break;
        uint8_t pair[2];
        size_t n = 1;
        if (c >= 3 && c <= 127) {
            pair[0] = c;
        } else if (c < 3) {
            pair[0] = kEscapeLow, pair[1] = c, n = 2;
        } else if (c < 192) {
            pair[0] = kEscapeLow, pair[1] = uint8_t(c - 64), n = 2;
        } else {
            pair[0] = kEscapeHigh, pair[1] = uint8_t(c - 128), n = 2;
        }
        if (v.size() + n > limit) break; // never half an escape
        v.insert(v.end(), pair, pair + n);
    }
    return v;
}

std::string unescape(const std::vector<uint8_t>& v) {
    std::string out;
    for (size_t k = 0; k < v.size(); ++k) {
        uint8_t c = v[k];
        if (c == 0) break;
        // The offset is added only to values from 64 up: the pair 1, 66 gives 130, while 1, 2
        // gives a plain 2. A mark with nothing after it ends the text and leaves no character.
        if (c == kEscapeLow || c == kEscapeHigh) {
            if (k + 1 >= v.size()) break;
            const uint8_t x = v[++k];
            c = x >= 64 ? uint8_t(x + (c == kEscapeLow ? 64 : 128)) : x;
            if (c == 0) break;
        }
        out.push_back(char(c));
    }
    return out;
}

// Where the first to sixth character of a unit go. Byte 3 is always filled, and its top bit holds
// the continuation mark. Byte 4 comes last, so with five characters or fewer it is free to hold
// the count.
constexpr size_t kOrder[6] = {3, 2, 1, 0, 5, 4};

// The characters a unit holds: six, or the count its byte 4 gives.
size_t unit_count(const uint8_t* u) {
    // With its top bit clear, byte 4 is itself the sixth character. Two forms of count are
    // understood: 0x83 means three, and so does 0xFD, which is -3 as a signed byte. Other values
    // give no characters. PackText7 writes just the first form.
    const uint8_t b = u[4];
    if (!(b & 0x80)) return 6;
    if (b >= 0x81 && b <= 0x85) return b & 0x7F;
    const int8_t s = int8_t(b);
    if (s >= -5 && s <= -1) return size_t(-s);
    return 0;
}

// The event's units (first unit and its continuations), bounded by the list's end.
int event_units(Addr e) {
    if (!S() || song::EventListEndsAt(e)) return 0;
    int n = 1;
    // The limit on n, the longest text plus some room for the head, ends the walk even where
    // continuation marks run on. A unit's last byte must lie in the arena before its first word is
    // read.
    for (Addr u = e + kUnit; n < 1 + kMaxTextUnits + 8; u += kUnit, ++n) {
        if (song::EventListEndsAt(u) || !S()->contains(u + kUnit - 1)) break;
        if (!song::IsContinuationWord(platform::le32(P(u)))) break;
    }
    return n;
}

bool is_symbol(Addr e) {
    return S() && e && S()->contains(e + kUnit - 1) && (P(e)[0] & 0xF0) == kSymbolStatus;
}
uint8_t kind_of(Addr e) {
    return P(e)[texthead::kKind] & 0x7F;
}

// Answers -1 when no object start is found before the event, so the instrument_name hook can be
// handed -1 as well as a real number.
int32_t sequence_of(Addr e) {
    const Addr start = song::ObjectStartBefore(e);
    return start ? song::TableIndexOfObject(song::kTableSequences, start) : -1;
}

std::string date_text() {
    std::string d;
    if (auto f = TextEvents().date_text) {
        d = f();
    } else {
        const std::time_t now = std::time(nullptr);
        char buf[32] = {};
        std::strftime(buf, sizeof buf, "%a %b %d %H:%M:%S %Y", std::localtime(&now));
        d = buf;
    }
    // Cuts fixed columns out of a 24-character date: "Mon Jan 05 12:34:56 2026" gives "05. Jan.
    // 26". The hook's text has to keep the same columns; a shorter one is passed on whole.
    if (d.size() < 24) return d;
    return d.substr(8, 2) + ". " + d.substr(4, 3) + ". " + d.substr(22, 2);
}

// Works the text out at each read, so it follows the song's present names and position. The type
// is the event's kSpecial byte, which ReadTextEvent has already found to be non-zero.
std::string special_text(Addr e, uint8_t type) {
    const TextEventHooks& h = TextEvents();
    const int32_t seq = sequence_of(e);
    switch (type) {
    case 1: {
        const Addr head = seq > 0 ? song::SequencePointerOrNull(seq) : 0;
        std::string name = head ? song::SequenceNameOf(head) : "";
        if (!name.empty() && (name[0] == ' ' || name[0] == '*')) name.erase(0, 1);
        return name;
    }
    case 2:
        return h.instrument_name ? h.instrument_name(seq) : "Inst. Name";
    case 3:
        return h.document_name ? h.document_name() : "";
    case 4:
        return date_text();
    case 6:
        return h.position_time ? h.position_time(song::WordPosition(song::UnitWord(e))) : "";
    default:
        return "unknown special";
    }
}

// Chord texts and endings take a fixed style with no adjustments of their own. For texts and
// lyrics, 0x7FFC clears the top bit and the low two, which leaves a multiple of 4 as style numbers
// are. The fields are read unchecked, so the caller must first know that the head is complete.
TextFontRef font_of(Addr e) {
    TextFontRef f;
    const uint8_t* p = P(e);
    switch (kind_of(e)) {
    case textkind::kChordText:
        f.style = kStyleChord;
        break;
    case textkind::kEnding:
        f.style = kStyleEnding;
        break;
    case textkind::kText:
    case textkind::kLyric:
        f.style = platform::le16(p + texthead::kStyle) & 0x7FFC;
        f.font_style = platform::le16(p + texthead::kFontStyle) & 0x7FFC;
        f.size_change = int16_t(platform::le16(p + texthead::kSizeChange));
        f.face_mask = p[texthead::kFaceMask];
        f.face_bits = p[texthead::kFaceBits];
        break;
    default:
        break;
    }
    return f;
}

void post(int code, uint8_t* window, int32_t n, Addr e) {
    if (auto f = TextEvents().post) f(code, window, n, e);
}

// Shifts the song by `bytes` at `at` (negative removes): how far the song's window moved.
bool shift(Addr at, int32_t bytes, uint32_t* moved) {
    // The window's running total is taken before and after the edit, and callers add the
    // difference to any address they go on using. The lock is held for the edit alone. On failure
    // `moved` keeps its old value.
    song::SongModelState& m = song::SongModel();
    const uint32_t before = m.window_delta_total;
    uint32_t r;
    {
        song::SongChange lock;
        if (!lock.ok()) return false;
        r = bytes > 0 ? song::ArenaInsertZeroed(at, bytes) : song::ArenaShiftData(at, bytes);
    }
    if (song::Failed(r)) return false;
    *moved = m.window_delta_total - before;
    return true;
}

// Goes back through ReadTextEvent, so the text and its fields must already be in place. The width
// is held to 0 to 0x7FFF to fit its 16-bit field; without a measure hook the old width stays.
void measure_width(Addr e) {
    const uint8_t kind = kind_of(e);
    if (kind != textkind::kText && kind != textkind::kLyric) return;
    auto f = TextEvents().measure;
    if (!f) return;
    std::string text;
    TextFontRef font;
    if (ReadTextEvent(e, &text, &font) < 0) return;
    const int32_t w = std::clamp<int32_t>(f(text, font), 0, 0x7FFF);
    platform::put_le16(P(e + texthead::kWidth), uint16_t(w));
}

} // namespace

TextEventHooks& TextEvents() {
    static TextEventHooks h;
    return h;
}

// Zero means a kind that is not handled. kChord and kTempo have a head here but 0 in
// TextStartByte, which marks them as carrying no text.
int TextHeadUnits(uint8_t kind) {
    switch (kind) {
    case textkind::kChord:
    case textkind::kChordText:
        return 3;
    case textkind::kText:
    case textkind::kLyric:
        return 4;
    case textkind::kTempo:
    case textkind::kEnding:
        return 2;
    default:
        return 0;
    }
}

size_t TextStartByte(uint8_t kind) {
    switch (kind) {
    case textkind::kChordText:
        return 18;
    case textkind::kText:
    case textkind::kLyric:
        return 24;
    case textkind::kEnding:
        return 12;
    default:
        return 0;
    }
}

// "Andante" makes two units: the first holds "Andant" with no count, the second has 'e' with the
// mark in byte 3 and 0x81 in byte 4. Six characters exactly fill one unit and need no closing one,
// and an empty text gives no units. Text past kMaxStoredChars escaped bytes is dropped.
std::vector<uint8_t> PackText7(const std::string& text) {
    const std::vector<uint8_t> v = escape(text, size_t(kMaxStoredChars));
    std::vector<uint8_t> units;
    for (size_t k = 0; k < v.size(); k += 6) {
        uint8_t u[kUnit] = {};
        const size_t n = std::min<size_t>(6, v.size() - k);
        for (size_t i = 0; i < n; ++i)
            u[kOrder[i]] = v[k + i];
        u[3] |= 0x80; // the continuation mark
        if (n < 6) u[4] = uint8_t(0x80 | n);
        units.insert(units.end(), u, u + kUnit);
    }
    return units;
}

// The units are joined before unescape runs, because the two bytes of an escape may fall in
// neighbouring units. Masking with 0x7F takes the continuation mark off the first character.
std::string UnpackText7(const uint8_t* units, size_t count) {
    std::vector<uint8_t> v;
    count = std::min<size_t>(count, size_t(kMaxTextUnits));
    for (size_t k = 0; k < count; ++k) {
        const uint8_t* u = units + k * kUnit;
        const size_t n = unit_count(u);
        for (size_t i = 0; i < n; ++i)
            v.push_back(u[kOrder[i]] & 0x7F);
        if (n < 6) break; // a short unit is the last
    }
    return unescape(v);
}

size_t EncodeText7(const std::string& text, uint8_t* out, size_t size, uint8_t* pending) {
    // Whole pairs only: an escape whose value does not fit is reported, not written.
    const std::vector<uint8_t> fits = escape(text, size);
    if (out && !fits.empty()) std::memcpy(out, fits.data(), fits.size());
    if (pending) {
        // Trying again with two more bytes shows whether a pair was what stopped the text. With
        // room for 3, "ab" followed by byte 233 writes 2 bytes and reports the mark 2 as pending;
        // a plain character or the end of the text reports 0.
        const std::vector<uint8_t> more = escape(text, fits.size() + 2);
        *pending = more.size() == fits.size() + 2 &&
                           (more[fits.size()] == kEscapeLow || more[fits.size()] == kEscapeHigh)
                       ? more[fits.size()]
                       : 0;
    }
    return fits.size();
}

// Answers the text's length in bytes, or kTextNotAnEvent for a wrong status, a wrong kind or an
// incomplete head. `out` is emptied even then, but `font` is left alone. A text with a special
// type gets its computed string and its stored units are ignored.
int ReadTextEvent(Addr e, std::string* out, TextFontRef* font) {
    if (out) out->clear();
    if (!is_symbol(e)) return kTextNotAnEvent;
    const uint8_t kind = kind_of(e);
    if (kind < textkind::kChordText || kind > textkind::kEnding) return kTextNotAnEvent;
    const int head = TextHeadUnits(kind);
    if (head == 0) return kTextNotAnEvent;
    const int units = event_units(e);
    if (units < head) return kTextNotAnEvent;
    if (font) *font = font_of(e);
    std::string text;
    if (kind == textkind::kText && P(e)[texthead::kSpecial]) {
        text = special_text(e, P(e)[texthead::kSpecial]);
    } else if (TextStartByte(kind)) {
        text = UnpackText7(P(e + uint32_t(head) * kUnit), size_t(units - head));
    }
    if (out) *out = text;
    return int(text.size());
}

// Parts count from 0 and the separators already there are kept: part 1 of "a|b_c" replaced by "x"
// gives "a|x_c". Missing parts are added with '|', so part 2 of "C" gives "C||x". A negative part
// replaces the whole text.
std::string MergeChordPart(const std::string& text, int part, const std::string& replacement) {
    std::vector<std::string> parts{""};
    std::vector<char> seps;
    for (char c : text) {
        if (c == '|' || c == '_') {
            seps.push_back(c);
            parts.emplace_back();
        } else {
            parts.back().push_back(c);
        }
    }
    if (part < 0) return replacement;
    while (int(parts.size()) <= part) {
        seps.push_back('|');
        parts.emplace_back();
    }
    parts[size_t(part)] = replacement;
    std::string out = parts[0];
    for (size_t k = 1; k < parts.size(); ++k)
        out += seps[k - 1] + parts[k];
    return out;
}

// Answers the event's address after the edit, which may differ from `e`, or 0 if it was deleted or
// refused; callers must drop the old address. With `create`, `e` serves as the pattern whose head
// is copied into a new event in front of it.
Addr WriteTextEvent(uint8_t* window, uint32_t table, int32_t n, Addr e, const std::string& typed, bool create,
                    bool notify, int chord_part) {
    if (!is_symbol(e)) return 0;
    const uint8_t kind = kind_of(e);
    if (kind != textkind::kChordText && kind != textkind::kText && kind != textkind::kLyric &&
        kind != textkind::kEnding)
        return 0;
    const int head = TextHeadUnits(kind);
    const int units = event_units(e);
    if (units < head) return 0;
    std::string text = typed.substr(0, kMaxTypedText);
    if (kind == textkind::kChordText && chord_part >= 0) {
        std::string old;
        ReadTextEvent(e, &old, nullptr);
        text = MergeChordPart(old, chord_part, text);
    }
    uint32_t moved = 0;
    // An empty text or lyric is removed with its head, or never made. Chord texts and endings go
    // on below and keep their head with no text units.
    if (text.empty() && (kind == textkind::kText || kind == textkind::kLyric)) {
        if (create) return 0;
        if (!shift(e, -int32_t(size_t(units) * kUnit), &moved)) return 0;
        if (notify) post(kMsgEventDeleted, window, n, 0);
        return 0;
    }
    int old_text_units = units - head;
    if (create) {
        // The head is copied out first, since the insertion moves the pattern event and leaves
        // zeroed units in its place.
        std::vector<uint8_t> copy(P(e), P(e) + size_t(head) * kUnit);
        if (!shift(e, int32_t(copy.size()), &moved)) return 0;
        e += moved;
        std::memcpy(P(e), copy.data(), copy.size());
        old_text_units = 0;
    }
    const std::vector<uint8_t> packed = PackText7(text);
    const int new_units = int(packed.size() / kUnit);
    const Addr text_at = e + uint32_t(head) * kUnit;
    const int delta = new_units - old_text_units;
    if (delta != 0) {
        // Units that both texts have are overwritten in place, and only the difference is inserted
        // or removed behind them. Going from 3 units to 1 removes two units after the first.
        const Addr at = text_at + uint32_t(std::min(new_units, old_text_units)) * kUnit;
        const int32_t bytes = delta > 0 ? int32_t(size_t(delta) * kUnit) : -int32_t(size_t(-delta) * kUnit);
        if (!shift(at, bytes, &moved)) return create ? e : 0; // the old text stays
        e += moved;
    }
    if (!packed.empty()) std::memcpy(P(e + uint32_t(head) * kUnit), packed.data(), packed.size());
    // Typed text takes over from a computed one. This has to come before measure_width, whose read
    // would otherwise return the special string.
    if (kind == textkind::kText) P(e)[texthead::kSpecial] = 0;
    measure_width(e);
    if (notify) {
        if (table == song::kTableSignatures || table == song::kTableScoreObjects)
            post(kMsgGlobalText, window, n, e);
        else
            post(delta == 0 && !create ? kMsgRedrawStaff : kMsgLengthChanged, window, n, e);
    }
    return e;
}

// Answers 0 for none, 1 for texts only and 3 once a lyric is found; a negative style matches every
// style. It also measures each match again, and UpdateTextWidths and the text menus call it for
// that effect.
int TextPresence(int32_t sequence, int32_t style) {
    if (!S() || !song::SequencePointerOrNull(sequence)) return 0;
    int found = 0;
    for (Addr e = song::FirstEventOfSequence(sequence); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e)) {
        if (!is_symbol(e)) continue;
        const uint8_t kind = kind_of(e);
        if (kind != textkind::kText && kind != textkind::kLyric) continue;
        if (event_units(e) < TextHeadUnits(kind)) continue;
        if (style >= 0 && int32_t(platform::le16(P(e + texthead::kStyle)) & 0x7FFC) != style) continue;
        found |= kind == textkind::kLyric ? 3 : 1;
        measure_width(e);
    }
    return found;
}

// Counts the sequences with a matching text, whether or not a width came out different. The first
// eight get a message each; if there are more, a single message with -1 follows.
int UpdateTextWidths(int32_t style, bool notify) {
    if (!S()) return 0;
    int changed = 0;
    const int32_t end = int32_t(song::TableByteSize(song::kTableSequences));
    for (int32_t n = 4; n < end; n += 4) {
        if (!song::SequencePointerOrNull(n) || !TextPresence(n, style)) continue;
        if (notify && changed < kMaxPostedSequences) post(kMsgRedrawStaff, nullptr, n, 0);
        ++changed;
    }
    if (notify && changed > kMaxPostedSequences) post(kMsgRedrawStaff, nullptr, -1, 0);
    if (style == kStyleInstrumentNames)
        if (auto m = TextEvents().measure_instrument_names) m(-1);
    return changed;
}

int ResetGlobalTextOffsets() {
    if (!S()) return 0;
    int changed = 0;
    const Addr list = song::EventsOfObject(song::kTableScoreObjects, kGlobalTextList);
    if (!list) return 0;
    for (Addr e = song::FirstEventAt(list); !song::EventListEndsAt(e); e = song::NextEvent(e)) {
        // Two units are required before the offset field is touched, and offsets already 0 are not
        // counted.
        if (!is_symbol(e) || kind_of(e) != textkind::kText || event_units(e) < 2) continue;
        if (platform::le16(P(e + texthead::kXOffset)) == 0) continue;
        platform::put_le16(P(e + texthead::kXOffset), 0);
        ++changed;
    }
    return changed;
}

// Only the low three bits count: 0 is every page, 1 page one, 2 every page but that, 3 odd pages,
// 4 even pages. The values 5 to 7 show the text everywhere.
bool TextShownOnPage(int selection, int page) {
    switch (selection & 7) {
    case 0:
        return true;
    case 1:
        return page == 1;
    case 2:
        return page != 1;
    case 3:
        return page % 2 == 1;
    case 4:
        return page % 2 == 0;
    default:
        return true;
    }
}

std::string TempoMarkText(int kind, double tempo) {
    constexpr int kDivisor[6] = {4, 6, 2, 3, 8, 12};
    if (kind < 0 || kind > 5) return "";
    // Kind 0 leaves the tempo as it is. At 120, kind 1 gives "=80" and kind 4 "=60"; halves round
    // up, so 125 with kind 4 gives "=63".
    return "=" + std::to_string(int(std::lround(tempo * 4.0 / kDivisor[kind])));
}

} // namespace mizar::score
