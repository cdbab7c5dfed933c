/*
 * Keeps laid-out objects as variable-length records packed one after another in a byte vector and
 * reads them back by byte offset. Appending grows the storage within the list's budget, writes the
 * common header and moves `end`; an append or a truncation then puts a zero size word at `end`.
 * Record lookups go through RecordSize, which gives 0 for a damaged or incomplete record, so a
 * walk with NextRecord stops at `end`. Callers hold offsets, since growth can move the bytes.
 * Staff-state records also form a chain of their own, which the search by position follows.
 */
#include "score/layout/display_list.h"

#include <algorithm>
#include <cstdio>

#include "platform/core/byteorder.h"

namespace mizar::score {

namespace {

constexpr size_t kFreeMargin = 50;

// Neither this nor i32 checks bounds: the caller has to know that the field lies within `bytes`.
int16_t i16(const ScoreDisplayList& l, size_t at) {
    return int16_t(platform::le16(l.bytes.data() + at));
}
int32_t i32(const ScoreDisplayList& l, size_t at) {
    return int32_t(platform::le32(l.bytes.data() + at));
}

// Grows by the small step while the list holds at most kListLargeStep bytes and by the large step
// after that, or by n if that is more. When the budget would be exceeded it returns false and
// leaves the list as it was.
bool grow(ScoreDisplayList& l, size_t n) {
    size_t step = l.bytes.size() <= kListLargeStep ? kListSmallStep : kListLargeStep;
    if (step < n) step = n;
    if (l.bytes.size() + step > l.budget) return false;
    l.bytes.resize(l.bytes.size() + step, 0);
    return true;
}

// The resize serves a truncation of a list whose storage lacks room for the two bytes; after an
// append they are already there.
void terminate(ScoreDisplayList& l) {
    if (l.bytes.size() < l.end + 2) l.bytes.resize(l.end + 2, 0);
    platform::put_le16(l.bytes.data() + l.end, 0);
}

} // namespace

void ScoreDisplayList::Clear() {
    // Assigning overwrites old bytes too, so the size word at offset 0 reads 0.
    bytes.assign(kListSmallStep, 0);
    end = 0;
}

// Adds a record of n bytes, header included, and returns its offset, or -1 when n is below the
// header size or the budget is used up. Bytes behind the header stay 0 for the caller to fill.
int32_t AppendDisplayObject(ScoreDisplayList& l, uint16_t n, uint8_t type, uint8_t flags, int32_t position) {
    if (n < dobj::kHeader) return -1;
    if (l.bytes.size() < l.end + 2 && !grow(l, 2)) return -1;
    // With 60 bytes free and n = 12 the list grows, since 60 is not more than 12 + 50.
    if (l.bytes.size() - l.end <= n + kFreeMargin && !grow(l, n + kFreeMargin)) return -1;
    const size_t at = l.end;
    // Taken only after the growth, because a resize can move the bytes.
    uint8_t* p = l.bytes.data() + at;
    std::fill(p, p + n + 2, uint8_t(0));
    platform::put_le16(p, n);
    p[dobj::kFlags] = flags;
    p[dobj::kType] = type;
    platform::put_le32(p + dobj::kPosition, uint32_t(position));
    l.end = at + n;
    terminate(l);
    return int32_t(at);
}

// The offset must be a record's start, as nothing here checks it. One beyond `end` is ignored.
void TruncateDisplayList(ScoreDisplayList& l, size_t offset) {
    if (offset > l.end) return;
    l.end = offset;
    terminate(l);
}

// Gives 0 unless a whole record, at least a header long, lies before `end`. The other record
// readers depend on this check.
uint16_t RecordSize(const ScoreDisplayList& l, size_t at) {
    if (at + dobj::kHeader > l.end) return 0;
    const uint16_t n = platform::le16(l.bytes.data() + at);
    return n >= dobj::kHeader && at + n <= l.end ? n : 0;
}
uint8_t RecordType(const ScoreDisplayList& l, size_t at) {
    return RecordSize(l, at) ? l.bytes[at + dobj::kType] : 0;
}
uint8_t RecordFlags(const ScoreDisplayList& l, size_t at) {
    return RecordSize(l, at) ? l.bytes[at + dobj::kFlags] : 0;
}
int32_t RecordPosition(const ScoreDisplayList& l, size_t at) {
    return RecordSize(l, at) ? i32(l, at + dobj::kPosition) : 0;
}
// A bad record leads straight to `end`, so loops over the list cannot get stuck on a size of 0.
size_t NextRecord(const ScoreDisplayList& l, size_t at) {
    const uint16_t n = RecordSize(l, at);
    return n ? at + n : l.end;
}

// Returns the offset of the last chained staff-state record that starts strictly before the
// position, or -1. With states at 0, 0x400 and 0x800, position 0x800 gives the one at 0x400.
int32_t FindStaffStateBefore(const ScoreDisplayList& l, int32_t position) {
    // The first staff-state record stands at the list's start when the list was laid out from it.
    size_t at = 0;
    while (at < l.end && RecordType(l, at) != dobj::kState) {
        const size_t next = NextRecord(l, at);
        if (next == at || next >= l.end) return -1;
        at = next;
    }
    if (RecordType(l, at) != dobj::kState || RecordPosition(l, at) >= position) return -1;
    int32_t found = int32_t(at);
    for (int guard = 0; guard < 1 << 20; ++guard) {
        const int32_t d = i32(l, size_t(found) + dobj::kStateDistance);
        if (d <= 0) break;
        // The distance counts bytes from the start of this state record to the start of the next,
        // so the records between are skipped.
        const size_t next = size_t(found) + size_t(d);
        if (next >= l.end || RecordType(l, next) != dobj::kState) break;
        if (RecordPosition(l, next) >= position) break;
        found = int32_t(next);
    }
    return found;
}

std::string DumpDisplayList(const ScoreDisplayList& l) {
    std::string out;
    char line[160];
    for (size_t at = 0; at < l.end && RecordSize(l, at); at = NextRecord(l, at)) {
        const uint8_t type = RecordType(l, at);
        const int32_t pos = RecordPosition(l, at);
        int n = std::snprintf(line, sizeof line, "%u %08X f%02X", unsigned(type), unsigned(pos),
                              unsigned(RecordFlags(l, at)));
        switch (type) {
        case dobj::kClef:
            n += std::snprintf(line + n, sizeof line - size_t(n), " clef %d", i16(l, at + 12));
            if (at + dobj::kClefSize <= l.end && i32(l, at + dobj::kClefEvent) >= 0)
                n += std::snprintf(line + n, sizeof line - size_t(n), " event %d",
                                   i32(l, at + dobj::kClefEvent));
            break;
        case dobj::kKey:
            n += std::snprintf(line + n, sizeof line - size_t(n), " key %u>%u", l.bytes[at + 14],
                               l.bytes[at + 15]);
            break;
        case dobj::kBar:
            n += std::snprintf(line + n, sizeof line - size_t(n), " bar %d", i16(l, at + 8));
            break;
        case dobj::kState:
            n += std::snprintf(line + n, sizeof line - size_t(n), " clef %u key %u next %d",
                               l.bytes[at + dobj::kStateClef], l.bytes[at + dobj::kStateKey],
                               i32(l, at + dobj::kStateDistance));
            break;
        case dobj::kTuplet:
            n += std::snprintf(line + n, sizeof line - size_t(n), " tuplet %u:%u end %08X",
                               l.bytes[at + dobj::kTupletNumerator], l.bytes[at + dobj::kTupletDenominator],
                               unsigned(i32(l, at + dobj::kTupletEnd)));
            break;
        case dobj::kSymbol:
        case dobj::kExtentSymbol:
        case dobj::kOctaveBegin:
        case dobj::kOctaveEnd:
            // Leaves only the switch; the type, position and flags already printed still go out.
            if (at + dobj::kSymbolSize > l.end) break;
            n += std::snprintf(line + n, sizeof line - size_t(n), " symbol %u value %u end %08X",
                               l.bytes[at + dobj::kSymbolKind], l.bytes[at + dobj::kSymbolValue],
                               unsigned(i32(l, at + dobj::kSymbolEnd)));
            break;
        case dobj::kMultiRest:
        case dobj::kBarRepeat:
            if (at + dobj::kBarRestSize > l.end) break;
            n += std::snprintf(line + n, sizeof line - size_t(n), " bars %d end %08X",
                               i16(l, at + dobj::kBarRestBars), unsigned(i32(l, at + dobj::kBarRestEnd)));
            break;
        case dobj::kRest:
            n += std::snprintf(line + n, sizeof line - size_t(n), " rest %u front %d width %d",
                               l.bytes[at + dobj::kRestValue], i16(l, at + dobj::kRestFront),
                               i16(l, at + dobj::kRestWidth));
            if (RecordSize(l, at) >= dobj::kUserRestSize && at + dobj::kUserRestSize <= l.end)
                n += std::snprintf(line + n, sizeof line - size_t(n), " user %d",
                                   i32(l, at + dobj::kRestEvent));
            break;
        case dobj::kChord: {
            const uint8_t count = l.bytes[at + dobj::kNoteCount];
            n += std::snprintf(line + n, sizeof line - size_t(n),
                               " chord %u stem %u beams %02X front %d width %d", l.bytes[at + dobj::kValue],
                               l.bytes[at + dobj::kStem], l.bytes[at + dobj::kBeams],
                               i16(l, at + dobj::kFront), i16(l, at + dobj::kWidth));
            if (l.bytes[at + dobj::kSymbols])
                n +=
                    std::snprintf(line + n, sizeof line - size_t(n), " sym %u", l.bytes[at + dobj::kSymbols]);
            // Stops adding notes once 136 of the 160 characters are used. The count is a byte from
            // the record, so each note is also checked against the record's size.
            for (uint8_t k = 0; k < count && n < int(sizeof line) - 24; ++k) {
                const size_t e = at + dobj::kNotes + size_t(k) * dobj::kNoteSize;
                if (e + dobj::kNoteSize > at + RecordSize(l, at)) break;
                n += std::snprintf(line + n, sizeof line - size_t(n), " [%d%s%s a%02X@%d]",
                                   int(int8_t(l.bytes[e + dobj::kNoteStep])),
                                   (l.bytes[e + dobj::kNoteTie] & dobj::kTiedFrom) ? " tie" : "",
                                   (l.bytes[e + dobj::kNoteSide] & 1) ? " side" : "",
                                   l.bytes[e + dobj::kNoteAccidental],
                                   int(int8_t(l.bytes[e + dobj::kNoteAccOffset])));
            }
            break;
        }
        default:
            break;
        }
        // snprintf returns the length the full text would have had, so n can pass the buffer; at
        // most 159 characters precede the closing NUL.
        out.append(line, size_t(std::min(n, int(sizeof line) - 1)));
        out += '\n';
    }
    return out;
}

} // namespace mizar::score
