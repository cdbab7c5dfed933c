/*
 * Runs a transform set, a byte record of conditions and operations, over one sequence or the
 * sequences launched in a folder. RunTransform loads and checks the record, TransformFolder finds
 * the plain sequences, and TransformSequence works on each: it reads the event list into a private
 * buffer, marks matching events, changes, deletes or copies the selected ones, and writes the
 * joined list back. The selection bit inside the events links marking and operating, so the two
 * steps can run in one call or in separate ones. Positions in the record are song ticks and are
 * shifted for each sequence.
 */
#include "midiengine/transform.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "midiengine/object_processors.h"
#include "midifunctions/quantize.h"
#include "midifunctions/transform_sets.h"
#include "platform/core/byteorder.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "song/services.h"
#include "song/signature_grid.h"

namespace mizar::midi {

namespace tf = transform;
using platform::le32;
using platform::le32s;
using platform::put_le32;

namespace {

constexpr uint32_t kUnit = song::ev::kUnit;
// Added to the distance from the bar start, so an event on the first tick of a bar compares as
// 38400, not 0.
constexpr int32_t kBar1Ticks = 38400;
// Shifted left by 8 for storage, this still fits a positive int32_t, so the negation in operate
// cannot overflow.
constexpr int32_t kLastLength = 0x7EF100;        // ticks
constexpr uint32_t kLatestNoteEnd = 0x7EFFFF00u; // a note's end turned into an event goes no later
constexpr int kMessageSelectionChanged = 563, kMessageEventsChanged = 564;
// Values of the second byte of a field's block in the record. Such a block starts with the
// condition byte and the operation byte; the 32-bit condition values follow at +2 and +6, the
// operation's own values at +10 and +14.
enum Op : uint8_t {
    kThru = 0,
    kFix = 1,
    kMin = 4,
    kMax = 5,
    kFlip = 6,
    kRange = 10,
    kReverse = 13,
    kQuantize = 14,
    kQuantizeMin = 15
};
enum Cond : uint8_t { kInside = 5 };

int32_t get(const TransformRecord& r, uint32_t at) {
    return le32s(r.data() + at);
}
void put(TransformRecord& r, uint32_t at, int32_t v) {
    put_le32(r.data() + at, uint32_t(v));
}

bool is_channel_message(uint8_t status) {
    return status >= 0x80 && status < 0xF0;
}

// One event of the working copy: where its units lie in the buffer, and what becomes of it.
struct Item {
    // An offset, not a pointer, because Walk::add can move the buffer. Offsets stay good through
    // that and through sorting the items.
    uint32_t at = 0, bytes = 0;
    bool dead = false;
    bool drop_first_continuation = false;
};

struct Walk {
    std::vector<uint8_t> buf;
    std::vector<Item> items;
    uint32_t prefix = 0; // bytes before the first event, kept as they are
    uint32_t end_at = 0; // the end unit

    uint8_t* unit(const Item& i) { return buf.data() + i.at; }
    bool has_length(const Item& i) {
        return i.bytes >= 2 * kUnit && song::IsContinuationWord(le32(buf.data() + i.at + kUnit));
    }
    bool is_note(const Item& i) { return (buf[i.at] & 0xF0) == 0x90 && has_length(i); }
    // A length is stored negated in the upper 24 bits, which keeps the top bit of the unit set.
    // 240 ticks are stored as 0xFFFF1000; negated that is 61440, and shifted right by 8 it is 240
    // again.
    int32_t length_ticks(const Item& i) {
        return int32_t(-int32_t(le32(buf.data() + i.at + kUnit) & 0xffffff00u)) >> 8;
    }
    // Both vectors may reallocate, so pointers from unit() and references to items are stale after
    // this call. `units` must not point into `buf`, since a vector cannot insert a range of
    // itself.
    void add(const uint8_t* units, uint32_t bytes) {
        Item n;
        n.at = uint32_t(buf.size());
        n.bytes = bytes;
        buf.insert(buf.end(), units, units + bytes);
        items.push_back(n);
    }
};

bool read_list(int32_t n, Walk& w) {
    song::SongArena* s = song::CurrentSong();
    const song::Addr list = song::EventsOfObject(song::kTableSequences, n);
    if (!s || !list || list == song::StaticEmptyList()) return false;
    // The extra unit takes in the end mark, which join writes back behind the events.
    const uint32_t bytes = uint32_t(song::EventListBytes(list)) + kUnit;
    if (!s->contains(list + bytes - 1)) return false;
    w.buf.assign(s->ptr(list), s->ptr(list) + bytes);
    uint32_t o = 0;
    // Continuation units ahead of the first event have no owner; they are kept as a prefix and are
    // never matched or changed.
    while (o + kUnit <= bytes - kUnit && song::IsContinuationWord(le32(w.buf.data() + o)))
        o += kUnit;
    w.prefix = o;
    while (o + kUnit <= bytes && !song::IsEndWord(le32(w.buf.data() + o))) {
        Item i;
        i.at = o;
        o += kUnit;
        while (o + kUnit <= bytes && song::IsContinuationWord(le32(w.buf.data() + o)))
            o += kUnit;
        i.bytes = o - i.at;
        w.items.push_back(i);
    }
    // If the walk met no end mark, this still leaves one whole unit for join to copy.
    w.end_at = std::min(o, bytes - kUnit);
    return true;
}

// Builds the new list from the prefix, the living items in their present order and the end unit.
// Sorting or deleting therefore only touches `items`, never the bytes in the buffer.
std::vector<uint8_t> join(Walk& w, size_t keep_items) {
    std::vector<uint8_t> out(w.buf.begin(), w.buf.begin() + w.prefix);
    out.reserve(w.buf.size());
    for (size_t k = 0; k < keep_items; ++k) {
        const Item& i = w.items[k];
        if (i.dead) continue;
        const uint8_t* u = w.unit(i);
        // Leaves out the second unit only: an event of 18 bytes shrinks to 12, its first and third
        // unit.
        if (i.drop_first_continuation && i.bytes >= 2 * kUnit) {
            out.insert(out.end(), u, u + kUnit);
            out.insert(out.end(), u + 2 * kUnit, u + i.bytes);
        } else {
            out.insert(out.end(), u, u + i.bytes);
        }
    }
    out.insert(out.end(), w.buf.begin() + w.end_at, w.buf.begin() + w.end_at + kUnit);
    return out;
}

// A condition byte of 0 asks nothing, so a record without conditions matches every event. The
// position values must already be shifted to this sequence, while `offset` takes the event's tick
// back to song time for the bar lookup.
bool matches(Walk& w, const Item& i, const TransformRecord& t, int64_t offset) {
    const uint8_t* u = w.unit(i);
    const uint8_t* set = t.data();
    const uint32_t word = le32(u);
    const int32_t ticks = song::WordPosition(word) >> 8;
    if (t[tf::kPosition] && !TransformCondition(ticks, set + tf::kPosition, set)) return false;
    if (t[tf::kSubposition]) {
        const int64_t song_ticks = std::clamp<int64_t>(ticks + offset, 0, song::ev::kMaxPosition >> 8);
        const song::SignatureGrid g = song::SignatureGridAt(song::CurrentSong(), int32_t(song_ticks << 8));
        // An event 120 ticks into its bar compares as 38520, whichever bar it is in.
        const int32_t within = int32_t(song_ticks - (g.bar_start >> 8)) + kBar1Ticks;
        if (!TransformCondition(within, set + tf::kSubposition, set)) return false;
    }
    const bool channel = is_channel_message(u[0]);
    // These fields exist only in channel messages, so asking for one of them rules out all other
    // events.
    const bool asks_message = t[tf::kStatus] || t[tf::kChannel] || t[tf::kData1] || t[tf::kData2];
    if (asks_message && !channel) return false;
    if (t[tf::kStatus]) {
        // A note whose length unit is marked 0xFE is a tied part and never counts as a note.
        if (w.has_length(i) && u[kUnit] == 0xFE) return false;
        const int nibble = u[0] & 0xF0;
        // Note-off counts as note-on here, so a condition on 144 finds both.
        if (!TransformCondition(nibble == 0x80 ? 0x90 : nibble, set + tf::kStatus, set)) return false;
    }
    if (t[tf::kChannel] && !TransformCondition(u[0] & 15, set + tf::kChannel, set)) return false;
    // The first data byte lies at offset 5 and the second at offset 4. The mask matters for offset
    // 5, whose top bit is the selection.
    if (t[tf::kData1] && !TransformCondition(u[5] & 0x7f, set + tf::kData1, set)) return false;
    if (t[tf::kData2] && !TransformCondition(u[4] & 0x7f, set + tf::kData2, set)) return false;
    if (t[tf::kLength] && (!w.is_note(i) || !TransformCondition(w.length_ticks(i), set + tf::kLength, set)))
        return false;
    return true;
}

// What the operations left to do: `any` writes the list back, `sort` reorders it first, `status`
// repairs note lengths afterwards, and `position` validates the sequence and may quantize it.
struct Changes {
    bool any = false, status = false, position = false, sort = false;
};

// The operations on one selected channel message or other event, in the order channel, status,
// first and second data byte, position, length.
void operate(Walk& w, size_t index, const TransformRecord& t, Changes& c) {
    Item& i = w.items[index];
    uint8_t* u = w.unit(i);
    const uint8_t* set = t.data();
    const uint8_t status = u[0];
    if (is_channel_message(status)) {
        // Taken before the status byte is rewritten, because is_note reads that byte from the
        // buffer.
        const bool was_note = w.is_note(i);
        const int nibble = status & 0xF0, channel = status & 15, d1 = u[5] & 0x7f, d2 = u[4] & 0x7f;
        // The old channel and data bytes were read above, so one field can feed another without
        // seeing its new value. Sources 2, 3 and 4 are the fields' own defaults; any other choice
        // makes a field run even without an operation.
        auto source = [&](int which) {
            return TransformSourceValue(t[tf::kSources + uint32_t(which)], channel, d1, d2);
        };
        int new_channel = channel;
        if (t[tf::kChannel + 1] || t[tf::kSources] != 2)
            new_channel = TransformOperation(u, set, source(0), set + tf::kChannel, 0, 15);
        int new_nibble = nibble;
        if (t[tf::kStatus + 1]) {
            new_nibble = TransformOperation(u, set, nibble, set + tf::kStatus, 0, 224) & 0xF0;
            if (new_nibble < 0x80) new_nibble = nibble; // no channel message: the kind stays
        }
        int new1 = d1, new2 = d2;
        const bool d1_runs = t[tf::kData1 + 1] || t[tf::kSources + 1] != 3;
        const bool d2_runs = t[tf::kData2 + 1] || t[tf::kSources + 2] != 4;
        // Pitch bend is treated as one signed 14-bit value under the first byte's operation; the
        // second byte's operation does not run. A result of 1000 splits into 1000 & 127 = 104 and
        // 9192 / 128 = 71, and (71 - 64) * 128 + 104 is 1000 again.
        if (new_nibble == 0xE0) {
            if (d1_runs) {
                const int v14 =
                    TransformOperation(u, set, (d2 - 64) * 128 + d1, set + tf::kData1, -8192, 8191);
                new1 = v14 & 127;
                new2 = (v14 + 8192) / 128;
            }
        } else {
            if (d1_runs) new1 = TransformOperation(u, set, source(1), set + tf::kData1, 0, 127);
            // A note keeps a velocity of at least 1, since MIDI reads a note-on with velocity 0 as
            // a note-off.
            const bool stays_note = was_note && new_nibble == 0x90;
            if (d2_runs)
                new2 = TransformOperation(u, set, source(2), set + tf::kData2, stays_note ? 1 : 0, 127);
        }
        u[0] = uint8_t(new_nibble | (new_channel & 15));
        u[5] = uint8_t((u[5] & 0x80) | new1);
        u[4] = uint8_t((u[4] & 0x80) | new2);
        if (new_nibble != nibble) {
            c.status = true;
            // A note at tick 1000 lasting 240 ticks leaves two events, the first at 1000 and one
            // with value 0 at 1240. The length unit is dropped, as the new kind has no use for it.
            if (was_note && new_nibble != 0x90) {
                // The note's end becomes an event of the new kind with value 0.
                const uint32_t end = uint32_t(std::min<int64_t>(int64_t(song::WordPosition(le32(u))) +
                                                                    (int64_t(w.length_ticks(i)) << 8),
                                                                kLatestNoteEnd));
                uint8_t second[kUnit];
                std::memcpy(second, u, kUnit);
                put_le32(second, (end & 0x7fffff00u) | u[0]);
                second[4] = uint8_t(second[4] & 0x80);
                // Must be set before add(), which may leave the reference `i` dangling.
                i.drop_first_continuation = true;
                w.add(second, kUnit); // may move the buffer: `u` is not used after this
                c.sort = true;
            } else if (!was_note && w.items[index].bytes >= 2 * kUnit) {
                // Otherwise an event that becomes a note would have its old continuation unit read
                // as a length.
                w.items[index].drop_first_continuation = true;
            }
        }
    }
    // Item and pointer are fetched again because add() above may have moved both vectors.
    Item& e = w.items[index];
    u = w.unit(e);
    if (t[tf::kPosition + 1]) {
        const uint32_t word = le32(u);
        const uint32_t moved = uint32_t(TransformPosition(u, set)) & 0x7fffff00u;
        // Only a real move asks for sorting, but `position` is set below in either case, so
        // validation and quantizing also run for events that stayed put. The low byte of the word
        // is the status and is kept.
        if (moved != (word & 0x7fffff00u)) {
            put_le32(u, moved | (word & 0xFFu));
            c.sort = true;
        }
        c.position = true;
    }
    // is_note now sees the new status, so a note that has just become another kind is left out.
    if (t[tf::kLength + 1] && w.is_note(e)) {
        const int32_t length =
            TransformOperation(u, set, w.length_ticks(e), set + tf::kLength, 1, kLastLength);
        // The reverse of length_ticks: 480 ticks become 0xFFFE2000, with the low byte of the old
        // unit put back in.
        put_le32(u + kUnit, uint32_t(-(length << 8)) | (le32(u + kUnit) & 0xFFu) | 0x80000000u);
    }
}

// Ticks from the song's start to the sequence's launch, so sequence tick plus offset is the song
// tick. A sequence without a launch gets 0.
int64_t offset_of(int32_t sequence) {
    song::SongArena* s = song::CurrentSong();
    const song::Addr launch = song::FindLaunchOfSequenceInParent(sequence);
    if (!s || !launch) return 0;
    return (int64_t(song::WordPosition(song::UnitWord(launch))) -
            int64_t(song::HeaderU32(s, song::hdr::kSongStart))) >>
           8;
}

void folder(int32_t sequence, TransformRecord& set, uint32_t flags, int64_t offset, TransformCounts& counts,
            std::set<int32_t>& visited) {
    if (!song::IsSequenceFolder(sequence)) {
        // `visited` lets a sequence launched several times be changed once only, with the offset
        // of the launch reached first.
        if (visited.insert(sequence).second) TransformSequence(sequence, set, flags, offset, counts);
        return;
    }
    song::SongArena* s = song::CurrentSong();
    const int64_t start = s ? int64_t(song::HeaderU32(s, song::hdr::kSongStart)) : 0;
    struct Child {
        int32_t n;
        int64_t offset;
    };
    // The launches are gathered before any is followed, so no event address is held while the
    // transforms write lists back.
    std::vector<Child> children;
    for (song::Addr e = song::FirstEventOfSequence(sequence); s && e && !song::EventListEndsAt(e);
         e = song::NextEvent(e)) {
        const uint32_t word = song::UnitWord(e);
        // The child's number is read at byte 12, the start of the third unit, so shorter launch
        // events are passed over.
        if ((word & 0xFF) != song::ev::kStatusLaunch || song::EventUnitCount(e) < 3) continue;
        if (!(flags & tf::kAllLaunches) && !song::UnitSelected(e)) continue;
        const int32_t child = song::ReadI16(s, e + 12);
        if (child > 0 && child != sequence)
            children.push_back({child, offset + ((int64_t(song::WordPosition(word)) - start) >> 8)});
    }
    // A folder's own folders are walked whole: their launches were chosen with them.
    for (const Child& c : children)
        folder(c.n, set, flags | tf::kAllLaunches, c.offset, counts, visited);
}

} // namespace

// Brings stored bytes into the ranges the code above relies on. A short record is filled up with
// zeros, an unknown mode becomes plain apply, and a bad source falls back to the field's own: 9 in
// the second source byte becomes 3.
TransformRecord CheckedTransformRecord(const uint8_t* set, size_t size) {
    TransformRecord r{};
    if (set) std::memcpy(r.data(), set, std::min(size, r.size()));
    if (r[tf::kMode] > tf::kCopyAndApply) r[tf::kMode] = tf::kApply;
    for (int k = 0; k < 3; ++k) {
        uint8_t& s = r[tf::kSources + uint32_t(k)];
        if (s < 2 || s > 4) s = uint8_t(2 + k);
    }
    if (r[tf::kSysexLength] > tf::kMapSize) r[tf::kSysexLength] = tf::kMapSize;
    return r;
}

song::Addr LoadTransformSet(int32_t n) {
    return midifunctions::GetTransformSetOrPreset(n);
}

bool TransformSetProtected(int32_t n) {
    return n < 1;
}

// Sets both condition values to note-on and leaves the condition byte itself alone.
void InitTransformerStatus(uint8_t* record) {
    put_le32(record + tf::kStatus + 2, 144);
    put_le32(record + tf::kStatus + 6, 144);
}

// Shifts `set` in place while it works and restores it before returning, so the caller can pass
// the same record on to the next sequence. The early return comes before the first shift.
void TransformSequence(int32_t sequence, TransformRecord& set, uint32_t flags, int64_t offset,
                       TransformCounts& counts) {
    Walk w;
    if (!read_list(sequence, w)) return;
    ++counts.visited;
    // The set's positions are song ticks: for the walk they are this sequence's.
    const uint8_t pos_op = set[tf::kPosition + 1];
    // Only these operations hold song positions in their own values. For the others the values at
    // +10 and +14 are not places in the song and must not be shifted.
    const bool absolute =
        pos_op == kFix || pos_op == kMin || pos_op == kMax || pos_op == kFlip || pos_op == kRange;
    TransformRecord saved = set;
    // With an offset of 7680, a condition value of song tick 46080 becomes sequence tick 38400.
    put(set, tf::kPosition + 2, int32_t(get(set, tf::kPosition + 2) - offset));
    put(set, tf::kPosition + 6, int32_t(get(set, tf::kPosition + 6) - offset));
    if (absolute) {
        put(set, tf::kPosition + 10, int32_t(get(set, tf::kPosition + 10) - offset));
        put(set, tf::kPosition + 14, int32_t(get(set, tf::kPosition + 14) - offset));
    }
    const bool select = flags & (tf::kSelect | tf::kSelectToo);
    const bool op = flags & tf::kOperate;
    const int mode = set[tf::kMode];
    int64_t found = 0;
    Changes c;
    if (select) {
        for (Item& i : w.items) {
            uint8_t* u = w.unit(i);
            const uint8_t before = u[5];
            // Without this flag the new matches are added to the selection already there.
            if (flags & tf::kClearSelection) u[5] &= 0x7f;
            if (matches(w, i, set, offset)) {
                u[5] |= 0x80;
                ++found;
            }
            // A pass that leaves each selection bit as it was does not cause a write.
            c.any = c.any || u[5] != before;
        }
    }
    size_t originals = w.items.size();
    if (op) {
        for (size_t k = 0; k < originals; ++k) {
            Item& i = w.items[k];
            const bool selected = w.unit(i)[5] & 0x80;
            if (!selected) {
                if (mode == tf::kApplyDeleteUnselected) i.dead = c.any = true;
                continue;
            }
            // When the marking pass ran it has already counted the events; counting here as well
            // would double them.
            if (!select) ++found;
            c.any = true;
            if (mode == tf::kDeleteSelected) {
                i.dead = true;
                continue;
            }
            if (mode == tf::kCopyAndApply) {
                // The copy keeps the event as it was; the walk goes on over the originals only.
                const std::vector<uint8_t> copy(w.unit(i), w.unit(i) + i.bytes);
                // add() gets a separate vector because its source may not lie in the buffer it
                // extends. Afterwards `i` may dangle, so operate is given the index.
                w.add(copy.data(), uint32_t(copy.size()));
                c.sort = true;
            }
            operate(w, k, set, c);
        }
    }
    if (c.any) {
        // By word, as the list sorts; copies go first, so an equal word keeps the copy in front.
        if (c.sort) {
            std::vector<Item> copies(w.items.begin() + std::ptrdiff_t(originals), w.items.end());
            w.items.resize(originals);
            std::vector<Item> merged;
            merged.reserve(originals + copies.size());
            merged.insert(merged.end(), copies.begin(), copies.end());
            merged.insert(merged.end(), w.items.begin(), w.items.end());
            w.items = std::move(merged);
            originals = w.items.size();
            // The sort must be stable to keep the added items ahead of originals with an equal
            // word. The top bit is masked out of the comparison.
            std::stable_sort(w.items.begin(), w.items.end(), [&](const Item& a, const Item& b) {
                return (le32(w.buf.data() + a.at) & 0x7fffffffu) < (le32(w.buf.data() + b.at) & 0x7fffffffu);
            });
        }
        if (!song::ReplaceEventUnits(song::kTableSequences, sequence, join(w, w.items.size()))) {
            // No room for the copies: the changes of the originals are kept, the copies counted.
            std::vector<Item> kept;
            for (const Item& i : w.items) {
                // After sorting, only the offset tells added items apart: originals lie ahead of
                // the end unit, while add() appends behind it. The note ends made by operate count
                // as added too.
                const bool added = i.at >= w.end_at + kUnit;
                if (added && !i.dead) ++counts.uncopied;
                if (!added) kept.push_back(i);
            }
            w.items = std::move(kept);
            song::ReplaceEventUnits(song::kTableSequences, sequence, join(w, w.items.size()));
        }
        // These helpers take the sequence by number and so need the new list in place. They run
        // after a status change because an event may have become a note without a length unit.
        if (c.status) {
            song::AddLengthPlaceholders(sequence);
            song::CloseRecordedNotes(sequence, 0);
        }
        if (c.position) {
            // Validation comes before quantizing, which is limited to selected events and takes
            // its code from the record as it was handed in.
            song::ValidateSequence(sequence);
            if (pos_op == kQuantize || pos_op == kQuantizeMin)
                midifunctions::QuantizeSequenceEvents(sequence, get(saved, tf::kQuantizeCode),
                                                      midifunctions::kQuantizeSelected);
        }
    }
    // Without this the next sequence in a folder would have its own offset subtracted on top of
    // this one.
    set = saved;
    counts.events += found;
    if (found > 0) {
        ++counts.sequences;
        counts.last_sequence = sequence;
    }
}

void TransformFolder(int32_t sequence, TransformRecord& set, uint32_t flags, int64_t offset,
                     TransformCounts& counts) {
    std::set<int32_t> visited;
    folder(sequence, set, flags, offset, counts, visited);
}

std::string TransformStatusText(const TransformCounts& counts) {
    char text[96];
    // Two longs of up to 20 characters and the 32 fixed ones stay well below the 96 bytes.
    std::snprintf(text, sizeof text, " %ld Events in %ld Sequences found    ", long(counts.events),
                  long(counts.sequences));
    std::string out = text;
    if (counts.uncopied > 0) out += " (" + std::to_string(counts.uncopied) + " not copied: no room)";
    return out;
}

bool RunTransform(int32_t sequence, int32_t set_number, uint32_t flags, TransformCounts* counts_out,
                  std::string* status) {
    song::SongArena* s = song::CurrentSong();
    const song::Addr a = s ? LoadTransformSet(set_number) : 0;
    if (!a) return false;
    // The song is fetched again after the load, and the set is copied into a local record, so
    // rewriting event lists cannot change it midway.
    s = song::CurrentSong();
    TransformRecord set = CheckedTransformRecord(s->ptr(a), TransformRecord().size());
    // Reverse needs a range to mirror in. If the set does not give one, the span between the
    // locators is used, which also becomes the position condition for matching.
    if (set[tf::kPosition + 1] == kReverse && set[tf::kPosition] != kInside) {
        set[tf::kPosition] = kInside;
        put(set, tf::kPosition + 2, int32_t(song::HeaderU32(s, song::hdr::kLeftLocator) >> 8));
        put(set, tf::kPosition + 6, int32_t(song::HeaderU32(s, song::hdr::kRightLocator) >> 8));
    }
    TransformCounts counts;
    // A folder starts at offset 0 because its launches add their own; a single sequence takes the
    // offset of its launch.
    TransformFolder(sequence, set, flags, song::IsSequenceFolder(sequence) ? 0 : offset_of(sequence), counts);
    if ((flags & tf::kNotify) && counts.sequences > 0) {
        if (auto post = song::Services().post_message) {
            // A single changed sequence is named in the message; -1 stands for several.
            const int32_t which = counts.sequences == 1 ? counts.last_sequence : -1;
            if (flags & (tf::kSelect | tf::kSelectToo)) post(kMessageSelectionChanged, which, 0);
            if (flags & tf::kOperate) post(kMessageEventsChanged, which, 0);
        }
    }
    if ((flags & tf::kStatusLine) && status) *status = TransformStatusText(counts);
    if (counts_out) *counts_out = counts;
    return true;
}

void TransformMapInit(uint8_t* map) {
    for (int i = 0; i < tf::kMapSize; ++i)
        map[i] = uint8_t(i);
}

void TransformMapReverse(uint8_t* map) {
    uint8_t old[tf::kMapSize];
    std::memcpy(old, map, sizeof old);
    for (int i = 0; i < tf::kMapSize; ++i)
        map[i] = old[127 - i];
}

// Starts from the identity, so a value that no entry produced maps to itself. If old[10] and
// old[11] are both 20, the later one wins and map[20] is 11.
void TransformMapInvert(uint8_t* map) {
    uint8_t old[tf::kMapSize];
    std::memcpy(old, map, sizeof old);
    TransformMapInit(map);
    for (int i = 0; i < tf::kMapSize; ++i)
        map[old[i] & 127] = uint8_t(i);
}

void TransformMapSmooth(uint8_t* map, int modifiers) {
    uint8_t old[tf::kMapSize];
    std::memcpy(old, map, sizeof old);
    const bool keep_extremes = modifiers & 8;
    // Reads from the copy, so a smoothed entry does not feed into the next; the first and last
    // entries stay. Neighbours 10 and 40 around 20 give (40 + 10 + 40 + 2) / 4 = 23. With modifier
    // bit 8 a strict peak or dip is left as it is.
    for (int i = 1; i < tf::kMapSize - 1; ++i) {
        const int a = old[i - 1], v = old[i], b = old[i + 1];
        if (keep_extremes && ((v > a && v > b) || (v < a && v < b))) continue;
        map[i] = uint8_t((2 * v + a + b + 2) / 4);
    }
}

void TransformMapDraw(uint8_t* map, int from_index, int from_value, int index, int value) {
    const int last = tf::kMapSize - 1;
    from_index = std::clamp(from_index, 0, last), index = std::clamp(index, 0, last);
    from_value = std::clamp(from_value, 0, 127), value = std::clamp(value, 0, 127);
    // The loop runs upward, so a line drawn from right to left has its ends swapped, values along
    // with indexes.
    if (from_index > index) std::swap(from_index, index), std::swap(from_value, value);
    const int span = index - from_index;
    for (int i = from_index; i <= index; ++i) {
        // Rounded to the nearest value along the line.
        const int numerator = span ? 2 * (value - from_value) * (i - from_index) : 0;
        // From 0 at index 0 to 10 at index 4, index 1 gives (20 + 4) / 8 = 3. Falling lines
        // subtract the span, so halves round away from the starting value both ways. With no span
        // the single entry gets `from_value`.
        const int step = span ? (numerator + (numerator < 0 ? -span : span)) / (2 * span) : 0;
        map[i] = uint8_t(from_value + step);
    }
}

std::array<uint8_t, 128> TransformByte2Curve(const uint8_t* set) {
    std::array<uint8_t, 128> curve{};
    // The operation takes an event as well as a value, so one fixed note is passed and only `v`
    // changes. The lower bound is 0 here, while operate uses 1 for notes.
    uint8_t event[2 * kUnit] = {0x90, 0, 0x96, 0, 64, 60, 0, 0, 0, 0x80, 0, 0};
    for (int v = 0; v < 128; ++v)
        curve[size_t(v)] =
            uint8_t(std::clamp(TransformOperation(event, set, v, set + tf::kData2, 0, 127), 0, 127));
    return curve;
}

} // namespace mizar::midi
