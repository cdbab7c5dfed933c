/*
 * Stores, edits and names the instrument sets of the current song, each an object in the song
 * arena reached through a pointer table. A set number is the byte offset of its table slot, so
 * sets are 4, 8, 12 and so on; 0 stands for all instruments, and a negative number stands for the
 * single instrument object -n. Readers can take a copy of the record as a byte vector, while edits
 * go through freshly looked-up arena pointers, because inserting or deleting space can move the
 * record. Changes to rows or group bits end in RefreshInstrumentSet, which recomputes the group
 * ends and posts a change message. The selected mark on environment objects carries a choice of
 * instruments from the marking functions to CreateInstrumentSet.
 */
#include "score/window/instrument_sets.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "app/platform/alert.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "score/settings/score_settings.h"
#include "score/text/text_events.h"
#include "score/window/staff_table.h"
#include "song/events.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"

namespace mizar::score {

namespace {

using platform::le16;
using platform::le32;
using platform::put_le16;
using platform::put_le32;
using song::Addr;

// Longest set name in characters; MakeSetNameFromInstruments divides this length among the
// instruments.
constexpr size_t kMaxSetName = 23;
constexpr uint8_t kEnvSelectedMark = 0x04; // byte +138: marked for a set

song::SongArena* S() {
    return song::CurrentSong();
}

std::vector<uint8_t> make_template() {
    std::vector<uint8_t> t(iset::kHeader, 0);
    put_le32(t.data() + iset::kSize, uint32_t(iset::kHeader));
    put_le16(t.data() + iset::kLayoutA, 16);
    put_le16(t.data() + iset::kLayoutB, 16);
    std::memcpy(t.data() + iset::kName, "Instrument Set", 14);
    // A nonzero scale also keeps UpgradeInstrumentSets from treating a new record as one still to
    // be upgraded.
    t[iset::kScale] = 100;
    return t;
}

std::array<uint8_t, isetentry::kSize> make_default_entry() {
    std::array<uint8_t, isetentry::kSize> e{};
    // The leading '@' matters: SetEntryShownName then looks up the instrument's current name, so a
    // renamed instrument shows its new name without an edit to the set.
    std::memcpy(e.data() + isetentry::kFull, "@(reference)", 12);
    return e;
}

// Stops at the first zero byte or at the field's end, so a field filled to its last byte needs no
// terminator.
std::string field_text(const uint8_t* p, size_t size) {
    size_t n = 0;
    while (n < size && p[n])
        ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}
// Clears the whole field first, so no tail of a longer old text stays behind, and cuts the new
// text to size - 1 bytes to keep a final zero.
void set_field_text(uint8_t* p, size_t size, const std::string& text) {
    std::memset(p, 0, size);
    std::memcpy(p, text.data(), std::min(text.size(), size - 1));
}

// The bytes of set n that lie inside its object: its size field bounded by the object.
size_t record_bytes(Addr a) {
    // Taking the smallest of the three sizes keeps reads inside both the object and the arena even
    // if the stored size word is too large.
    if (!a) return 0;
    const size_t object = size_t(std::max(song::ObjectByteSize(S(), a), 0));
    const size_t stored = le32(S()->ptr(a) + iset::kSize);
    const size_t room = size_t(S()->end() - a);
    return std::min({object, stored, room});
}

// The pointer is good only until the song's memory moves; look it up again after any insertion,
// deletion or allocation.
uint8_t* live(int32_t set) {
    const Addr a = InstrumentSetAddr(set);
    return a ? S()->ptr(a) : nullptr;
}
// Trusts the count byte only as far as whole entries fit: a count of 10 in a record with room for
// 6 gives 6. A missing set gives 0, so loops over its rows simply do not run.
int live_count(int32_t set) {
    const Addr a = InstrumentSetAddr(set);
    if (!a) return 0;
    const size_t bytes = record_bytes(a);
    if (bytes < iset::kHeader) return 0;
    return std::min<int>(S()->ptr(a)[iset::kCount], int((bytes - iset::kHeader) / isetentry::kSize));
}
// Null for a missing set or a row outside 0 to count - 1. Callers that use the result unchecked
// have already bounded the row by live_count.
uint8_t* live_entry(int32_t set, int k) {
    uint8_t* r = live(set);
    return r && k >= 0 && k < live_count(set) ? r + iset::kHeader + size_t(k) * isetentry::kSize : nullptr;
}

// Gives an empty string for number 0, a negative number or an object that is absent or the null
// object. One leading blank is dropped from the display name.
std::string instrument_name(int32_t object) {
    const Addr o = object > 0 ? song::EnvObjectByNumber(object) : 0;
    if (!o || o == song::NullObject(S())) return "";
    std::string name = environment::EnvObjectDisplayName(S()->ptr(o));
    if (!name.empty() && name[0] == ' ') name.erase(0, 1);
    return name;
}

// Without an installed hook the message is dropped, so set editing works with no listener.
void post(int code, int32_t subject) {
    if (auto f = InstrumentSetCallbacks().post_message) f(code, subject);
}

int32_t set_number_of(Addr rec) {
    return rec ? song::TableIndexOfObject(kTableInstrumentSets, rec) : 0;
}

// A new set object holding `bytes`; 0 without room.
Addr alloc_set(const std::vector<uint8_t>& bytes) {
    if (!S() || bytes.size() < iset::kHeader) return 0;
    const Addr slot = song::AllocMasterPointer(kTableInstrumentSets, int32_t(bytes.size()));
    if (!slot) return 0;
    // The allocator returns the address of the table slot, not of the object; the slot holds the
    // object's address.
    const Addr rec = song::ReadU32(S(), slot);
    std::memcpy(S()->ptr(rec), bytes.data(), bytes.size());
    // Written after the copy, since the copied bytes carry the size word of their source, which
    // may differ from the new length.
    put_le32(S()->ptr(rec) + iset::kSize, uint32_t(bytes.size()));
    return rec;
}

int32_t root_folder() {
    return kRootFolderNumber;
}

// One buffer of whole entries shared by all sets; its length divided by the entry size is the
// number of rows held.
std::vector<uint8_t>& clipboard() {
    static std::vector<uint8_t> c;
    return c;
}

// Grows (delta > 0) or shrinks set n by whole entries at row `at`: the count and the size word
// (the object's first word) follow. False when the song has no room.
bool resize_entries(int32_t set, int at, int delta) {
    // When shrinking, the caller must pass a range that lies inside the set; only the start row
    // and the resulting count are checked here. Inserted rows have no defined content until the
    // caller fills them.
    const Addr a = InstrumentSetAddr(set);
    const int count = live_count(set);
    if (!a || at < 0 || at > count || count + delta < 0 || count + delta > kMaxSetEntries) return false;
    // Read before the space changes, because the new size word is worked out from the old size
    // plus or minus the entry bytes.
    const uint32_t old_size = uint32_t(std::max(song::ObjectByteSize(S(), a), 0));
    const Addr where = a + iset::kHeader + uint32_t(at) * isetentry::kSize;
    const int32_t bytes = int32_t(std::abs(delta) * int(isetentry::kSize));
    song::SongChange lock;
    if (delta > 0 && song::Failed(song::SongInsertSpace(where, bytes))) return false;
    if (delta < 0 && song::Failed(song::SongDeleteSpace(where, bytes))) return false;
    // The insertion or deletion may have moved the record, so the address from before it is not
    // used again. A failed change has returned by now, leaving count and size word as they were.
    uint8_t* r = live(set);
    if (!r) return false;
    r[iset::kCount] = uint8_t(count + delta);
    put_le32(r + iset::kSize, uint32_t(int64_t(old_size) + int64_t(delta) * int64_t(isetentry::kSize)));
    return true;
}

} // namespace

// Function-local static, so the hooks exist from the first call on and every caller shares the
// same ones.
InstrumentSetHooks& InstrumentSetCallbacks() {
    static InstrumentSetHooks h;
    return h;
}

const std::vector<uint8_t>& InstrumentSetTemplate() {
    static const std::vector<uint8_t> t = make_template();
    return t;
}

const uint8_t* DefaultSetEntry() {
    static const auto e = make_default_entry();
    return e.data();
}

bool InstrumentSetExists(int32_t n) {
    // Numbers are byte offsets of four-byte slots: with a table of 12 bytes, 0, 4 and 8 can exist,
    // while 6 and 12 are refused.
    if (!S() || n < 0 || (n & 3) || uint32_t(n) >= song::TableByteSize(kTableInstrumentSets)) return false;
    return song::ObjectSlotState(S(), kTableInstrumentSets, n) <= 1;
}

// Returns 0 also for a record shorter than the header, so a nonzero result lets the caller read
// every header field.
Addr InstrumentSetAddr(int32_t n) {
    if (!InstrumentSetExists(n)) return 0;
    const Addr a = song::SongTablePointerOrNull(S(), kTableInstrumentSets, n);
    return record_bytes(a) >= iset::kHeader ? a : 0;
}

// Never shorter than a header: a missing set, and so also a negative number, yields the template.
// The copy stays valid when the song's memory moves, but changes to it do not reach the song.
std::vector<uint8_t> InstrumentSetRecord(int32_t n) {
    const Addr a = InstrumentSetAddr(n);
    if (!a) return InstrumentSetTemplate();
    const uint8_t* p = S()->ptr(a);
    return std::vector<uint8_t>(p, p + record_bytes(a));
}

// The counterpart of live_count for a copied record: the count byte is limited by the whole
// entries present in the buffer and by the largest set allowed.
int SetEntryCount(const std::vector<uint8_t>& r) {
    if (r.size() < iset::kHeader) return 0;
    return std::min<int>(
        {r[iset::kCount], int((r.size() - iset::kHeader) / isetentry::kSize), kMaxSetEntries});
}

int32_t SetEntryInstrument(const std::vector<uint8_t>& r, int k) {
    if (k < 0 || k >= SetEntryCount(r)) return 0;
    return le16(r.data() + iset::kHeader + size_t(k) * isetentry::kSize + isetentry::kInstrument);
}

// A full name starting with '@' is a reference and is replaced by the instrument's own name; any
// other text is shown as stored, including an empty one.
std::string SetEntryShownName(const std::vector<uint8_t>& r, int k) {
    if (k < 0 || k >= SetEntryCount(r)) return "";
    const uint8_t* e = r.data() + iset::kHeader + size_t(k) * isetentry::kSize;
    const std::string full = field_text(e + isetentry::kFull, isetentry::kFullSize);
    if (!full.empty() && full[0] == '@') return instrument_name(le16(e + isetentry::kInstrument));
    return full;
}

std::string InstrumentSetName(int32_t n) {
    if (n < 0) return instrument_name(-n);
    // The lower bound of 4 lets number 0 through even when the table is still empty, so it is
    // named "ALL INSTS" before any set object exists.
    if ((n & 3) || !S() || uint32_t(n) >= std::max<uint32_t>(song::TableByteSize(kTableInstrumentSets), 4))
        return "(unknown)";
    if (n == 0) return "ALL INSTS";
    if (!InstrumentSetAddr(n)) return "(deleted)";
    const std::vector<uint8_t> r = InstrumentSetRecord(n);
    return field_text(r.data() + iset::kName, iset::kNameSize);
}

// Fills slot 0 before other sets are made, so that a real set does not receive number 0, which
// means all instruments. The result is the table's size in bytes, not a set number.
uint32_t EnsureDefaultInstrumentSet() {
    if (!S()) return 0;
    if (song::TableByteSize(kTableInstrumentSets) == 0) alloc_set(InstrumentSetTemplate());
    return song::TableByteSize(kTableInstrumentSets);
}

// Returns the new set's number, or 0 after an alert when there is no room. Input shorter than a
// header is replaced by the template.
int32_t CopyInstrumentSet(const std::vector<uint8_t>& record, bool new_name) {
    EnsureDefaultInstrumentSet();
    std::vector<uint8_t> bytes = record.size() >= iset::kHeader ? record : InstrumentSetTemplate();
    // Only whole entries travel, and never more than the count byte can say.
    bytes.resize(iset::kHeader + size_t(SetEntryCount(bytes)) * isetentry::kSize);
    bytes[iset::kCount] = uint8_t(SetEntryCount(bytes));
    if (new_name) {
        const std::string old = field_text(bytes.data() + iset::kName, iset::kNameSize);
        set_field_text(bytes.data() + iset::kName, iset::kNameSize,
                       view::ReplaceStarWithText(kMaxSetName, "*copied", old));
    }
    const Addr rec = alloc_set(bytes);
    if (!rec) {
        app::ShowAlert(1, kAlertNoMemoryCopiedSet);
        return 0;
    }
    const int32_t n = set_number_of(rec);
    RefreshInstrumentSet(n);
    return n;
}

// Mode bits combine: 0x01 keeps instruments whose state byte is nonzero, 0x02 keeps those with the
// selected mark, and 0x08 returns a lone instrument as its negative number instead of making a
// set. Mode 0 takes all of them. Returns 0 when nothing qualifies or the song has no room.
int32_t CreateInstrumentSet(int mode) {
    if (!S()) return 0;
    std::vector<int32_t> chosen;
    for (int32_t object : CollectInstruments(nullptr, root_folder(), 0x01)) {
        // A negative number ends the collected list.
        if (object < 0) break;
        const Addr o = song::EnvObjectByNumber(object);
        const uint8_t* p = S()->ptr(o);
        if ((mode & 0x01) && p[environment::envobj::kState] == 0) continue;
        if ((mode & 0x02) && !(p[environment::envobj::kFlags138] & kEnvSelectedMark)) continue;
        chosen.push_back(object);
    }
    if (chosen.empty()) return 0;
    if (chosen.size() == 1 && (mode & 0x08)) return -chosen[0];
    // The row count is stored in one byte, so instruments beyond the limit are left out.
    if (chosen.size() > size_t(kMaxSetEntries)) chosen.resize(size_t(kMaxSetEntries));
    EnsureDefaultInstrumentSet();
    // The same instruments in the same order already make a set: that one.
    const int32_t end = int32_t(song::TableByteSize(kTableInstrumentSets));
    // Slot 0 is skipped, as it stands for all instruments. A match is returned as it is, keeping
    // the name and groups it already has.
    for (int32_t n = 4; n < end; n += 4) {
        if (!InstrumentSetAddr(n)) continue;
        const std::vector<uint8_t> r = InstrumentSetRecord(n);
        if (SetEntryCount(r) != int(chosen.size())) continue;
        bool same = true;
        for (size_t k = 0; same && k < chosen.size(); ++k)
            same = SetEntryInstrument(r, int(k)) == chosen[k];
        if (same) return n;
    }
    std::vector<uint8_t> bytes = InstrumentSetTemplate();
    bytes.resize(iset::kHeader + chosen.size() * isetentry::kSize);
    bytes[iset::kCount] = uint8_t(chosen.size());
    for (size_t k = 0; k < chosen.size(); ++k) {
        uint8_t* e = bytes.data() + iset::kHeader + k * isetentry::kSize;
        std::memcpy(e, DefaultSetEntry(), isetentry::kSize);
        put_le16(e + isetentry::kInstrument, uint16_t(chosen[k]));
        // A group bit joins a row to the one above it, so the first row has none and the others
        // start out joined. The last row therefore also carries all the group ends.
        e[isetentry::kGroups] = k == 0 ? 0 : isetentry::kJoinedGroups;
        e[isetentry::kEnds] = k + 1 == chosen.size() ? e[isetentry::kGroups] : 0;
    }
    if (mode == 0) set_field_text(bytes.data() + iset::kName, iset::kNameSize, "* Complete Set");
    const Addr rec = alloc_set(bytes);
    if (!rec) {
        app::ShowAlert(1, kAlertNoMemoryNewSet);
        return 0;
    }
    const int32_t n = set_number_of(rec);
    // The name is built from the stored entries, so this has to follow the allocation.
    if (mode != 0) MakeSetNameFromInstruments(n);
    RefreshInstrumentSet(n);
    return n;
}

// 0x0A is 0x02 plus 0x08: marked instruments only, and a single one comes back as a negative
// number with no new set.
int32_t CreateSetOfMarkedInstruments() {
    return CreateInstrumentSet(0x0A);
}

// Returns 1 if names were cut or left out, otherwise 0. It sends no change message; the caller
// refreshes.
int MakeSetNameFromInstruments(int32_t set) {
    const int count = live_count(set);
    if (count <= 0) return 0;
    // Each name also needs one character for its '*' or '/'. Five instruments get 23 / 5 - 1 = 3
    // letters each, 20 characters in all; six would get 2, so the first four are written with 3
    // letters and "..." follows, 19 characters.
    const int each = int(kMaxSetName) / count - 1;
    std::string name;
    int shortened = 0;
    if (each < 3) {
        for (int k = 0; k < std::min(count, 4); ++k) {
            name += k == 0 ? '*' : '/';
            name += instrument_name(le16(live_entry(set, k) + isetentry::kInstrument)).substr(0, 3);
        }
        name += "...";
        shortened = 1;
    } else {
        for (int k = 0; k < count; ++k) {
            const std::string inst = instrument_name(le16(live_entry(set, k) + isetentry::kInstrument));
            if (int(inst.size()) > each) shortened = 1;
            name += k == 0 ? '*' : '/';
            name += inst.substr(0, size_t(each));
        }
    }
    set_field_text(live(set) + iset::kName, iset::kNameSize, name.substr(0, kMaxSetName));
    return shortened;
}

// Goes through every set from 4 on and returns the number of rows changed. One message with
// subject -1 covers all the sets, instead of one for each.
int ReplaceSetInstrument(int32_t old_instrument, int32_t new_instrument) {
    int changed = 0;
    const int32_t end = S() ? int32_t(song::TableByteSize(kTableInstrumentSets)) : 0;
    for (int32_t n = 4; n < end; n += 4)
        for (int k = 0; k < live_count(n); ++k) {
            uint8_t* e = live_entry(n, k);
            if (le16(e + isetentry::kInstrument) != uint16_t(old_instrument)) continue;
            put_le16(e + isetentry::kInstrument, uint16_t(new_instrument));
            ++changed;
        }
    if (changed) post(kMessageSetChanged, -1);
    return changed;
}

// Returns a row, or -1 if the instrument is not held. Set 0 holds every instrument and answers 1
// without a search; a negative set holds just its own instrument, at row 0. Test for >= 0 to ask
// about membership.
int IndexInInstrumentSet(int32_t instrument, int32_t set) {
    if (set == 0) return 1;
    if (set < 0) return -set == instrument ? 0 : -1;
    for (int k = 0; k < live_count(set); ++k)
        if (le16(live_entry(set, k) + isetentry::kInstrument) == uint16_t(instrument)) return k;
    return -1;
}

// Inserts one row before `position`. The return value is a position in every case, also when the
// set is full, missing or the song has no room, so it does not tell whether a row was added.
int InsertSetEntry(int32_t set, int position) {
    const Addr a = InstrumentSetAddr(set);
    if (!a || set == 0) return position;
    const int count = live_count(set);
    if (count >= kMaxSetEntries) return position;
    position = std::clamp(position, 0, count);
    // The next instrument of the folder after the one above that the set does not hold yet.
    const std::vector<int32_t> folder = CollectInstruments(nullptr, root_folder(), 0x01);
    const int32_t above = position > 0 ? le16(live_entry(set, position - 1) + isetentry::kInstrument) : 0;
    auto held = [&](int32_t object) { return IndexInInstrumentSet(object, set) >= 0; };
    int32_t pick = 0;
    size_t from = 0;
    for (size_t k = 0; k < folder.size() && folder[k] >= 0; ++k)
        if (folder[k] == above) from = k + 1;
    // The list's last element is the negative end mark, so size - 1 is the number of instruments
    // and the search wraps over those. With 20, 24, 28 and the end mark, and 24 above, it tries
    // 28, 20, then 24. A list without instruments never enters the loop, which also avoids a
    // division by zero.
    for (size_t step = 0; step + 1 < folder.size() && !pick; ++step) {
        const size_t k = (from + step) % (folder.size() - 1);
        if (folder[k] >= 0 && !held(folder[k])) pick = folder[k];
    }
    uint8_t entry[isetentry::kSize];
    std::memcpy(entry, DefaultSetEntry(), sizeof entry);
    put_le16(entry + isetentry::kInstrument, uint16_t(pick));
    // Every instrument is already held: the row gets instrument 0 and a blank name in place of the
    // reference.
    if (!pick) std::memset(entry + isetentry::kFull, 0, isetentry::kFullSize);
    // The record's size word is the object's own first word: it grows with the object.
    const uint32_t old_size = uint32_t(std::max(song::ObjectByteSize(S(), a), 0));
    song::SongChange lock;
    const Addr at = a + iset::kHeader + uint32_t(position) * isetentry::kSize;
    if (song::Failed(song::SongInsertSpace(at, int32_t(isetentry::kSize)))) return position;
    // The insertion can move the record, so its address is fetched again before anything is
    // written.
    const Addr rec =
        InstrumentSetAddr(set) ? song::SongTablePointerOrNull(S(), kTableInstrumentSets, set) : 0;
    if (!rec) return position;
    uint8_t* r = S()->ptr(rec);
    std::memcpy(S()->ptr(rec + iset::kHeader + uint32_t(position) * isetentry::kSize), entry, sizeof entry);
    r[iset::kCount] = uint8_t(count + 1);
    put_le32(r + iset::kSize, old_size + uint32_t(isetentry::kSize));
    RefreshInstrumentSet(set);
    return position;
}

// A scale of 0 identifies a record still to be upgraded. Setting it to 100 makes a second run skip
// the record. Slot 0 is included here, unlike in the loops that start at 4.
int UpgradeInstrumentSets() {
    int upgraded = 0;
    const int32_t end = S() ? int32_t(song::TableByteSize(kTableInstrumentSets)) : 0;
    for (int32_t n = 0; n < end; n += 4) {
        uint8_t* r = live(n);
        if (!r || r[iset::kScale] != 0) continue;
        r[iset::kScale] = 100;
        for (int k = 0; k < live_count(n); ++k) {
            uint8_t* e = live_entry(n, k);
            put_le16(e + isetentry::kReserved1, 0);
            put_le16(e + isetentry::kReserved2, 0);
        }
        ++upgraded;
    }
    return upgraded;
}

// Derives the end bits from the group bits. A group ends on a row that has its bit while the row
// below lacks it: for two groups x and y, rows with none, x, x+y, x get the ends none, none, y, x.
void UpdateSetGroups(int32_t set) {
    const int count = live_count(set);
    if (count <= 0) return;
    uint8_t* first = live_entry(set, 0);
    // Nothing lies above the first row, so it cannot be joined. This is cleared before the loop
    // reads the row.
    first[isetentry::kGroups] = 0;
    first[isetentry::kEnds] = 0;
    for (int k = 0; k + 1 < count; ++k) {
        uint8_t* upper = live_entry(set, k);
        const uint8_t* lower = live_entry(set, k + 1);
        upper[isetentry::kEnds] =
            uint8_t(upper[isetentry::kGroups] & isetentry::kGroupBits & ~lower[isetentry::kGroups]);
    }
    uint8_t* last = live_entry(set, count - 1);
    // No row follows the last one, so every group still open ends there.
    last[isetentry::kEnds] = uint8_t(last[isetentry::kGroups] & isetentry::kGroupBits);
}

// Group ends are brought up to date before the message goes out, so a listener that redraws at
// once sees matching bits. For 0 or a negative set the first step works on slot 0 or does nothing.
void RefreshInstrumentSet(int32_t set) {
    UpdateSetGroups(set);
    post(kMessageSetChanged, set);
}

// Adds the selected mark to the objects of the root folder's tracks, which count from 1. Marks
// already set stay, so a caller that wants exactly these instruments has to clear the old ones
// first.
void MarkFolderInstruments() {
    if (!S()) return;
    const int32_t folder = root_folder();
    const int tracks = song::GetFolderTrackCount(folder);
    for (int t = 1; t <= tracks; ++t) {
        const Addr r = song::FolderTrackRecordOf(folder, t);
        const int32_t object = r ? le16(S()->ptr(r + song::trk::kObject)) : 0;
        const Addr o = object > 0 ? song::EnvObjectByNumber(object) : 0;
        if (!o || o == song::NullObject(S())) continue;
        uint8_t* p = S()->ptr(o);
        const uint8_t kind = p[environment::envobj::kType];
        if (kind == 3 || (kind == 17 && !song::IsInstrumentLikeObject(o))) continue;
        p[environment::envobj::kFlags138] |= kEnvSelectedMark;
    }
}

// Set 0 is refused with an alert. Returns 1 only after a deletion, and the message then names a
// set that is already gone.
int DeleteInstrumentSet(int32_t set) {
    if (set == 0) {
        app::ShowAlert(1, kAlertDefaultSetKept);
        return 0;
    }
    if (!InstrumentSetAddr(set)) return 0;
    song::seqdelete(kTableInstrumentSets, set);
    post(kMessageSetChanged, set);
    return 1;
}

int CompareSetNames(const std::string& a, const std::string& b) {
    for (size_t k = 0; k < std::min(a.size(), b.size()); ++k) {
        // The cast to an unsigned byte is needed because tolower is undefined for negative values,
        // which a plain char above 127 may be.
        const int x = std::tolower(uint8_t(a[k])), y = std::tolower(uint8_t(b[k]));
        if (x != y) return x < y ? -1 : 1;
    }
    // With equal beginnings the shorter name comes first.
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// Returns the set numbers in name order and stores each set's rank times 4 in its record, so the
// third set gets 8. Sets with equal names keep their table order.
std::vector<int32_t> SortInstrumentSets() {
    std::vector<int32_t> sets;
    const int32_t end = S() ? int32_t(song::TableByteSize(kTableInstrumentSets)) : 0;
    for (int32_t n = 4; n < end; n += 4)
        if (InstrumentSetAddr(n)) sets.push_back(n);
    std::stable_sort(sets.begin(), sets.end(), [](int32_t a, int32_t b) {
        return CompareSetNames(InstrumentSetName(a), InstrumentSetName(b)) < 0;
    });
    for (size_t k = 0; k < sets.size(); ++k)
        put_le16(live(sets[k]) + iset::kOrder, uint16_t(int16_t(k * 4)));
    return sets;
}

// Makes a set of the instruments on the window's staves and shows it there. Content that is no
// score window gives a set by state byte (mode 0x01) and no window is changed. A null `passes`
// accepts every staff.
int32_t CreateSetFromWindow(uint8_t* content, bool (*passes)(int32_t sequence)) {
    if (!S()) return 0;
    const int32_t end = int32_t(song::TableByteSize(song::kTableEnvironment));
    for (int32_t n = 0; n < end; n += 4) {
        const Addr o = song::EnvObjectByNumber(n);
        // Marks from earlier calls would otherwise slip into the new set. The size test skips
        // objects too short to have the flag byte.
        if (o && o != song::NullObject(S()) &&
            song::ObjectByteSize(S(), o) > int32_t(environment::envobj::kFlags138))
            S()->ptr(o)[environment::envobj::kFlags138] &= uint8_t(~kEnvSelectedMark);
    }
    ScoreWindowData* w = IsScoreWindowContent(content) ? ScoreWindowDataOf(content) : nullptr;
    if (!w) return CreateInstrumentSet(0x01);
    int32_t count = 0;
    const ScoreStaffRecord* table = StaffRecords(*w, &count);
    for (int32_t k = 0; k < count; ++k) {
        if (passes && !passes(table[k].sequence)) continue;
        const Addr o = table[k].instrument ? song::EnvObjectByNumber(table[k].instrument) : 0;
        if (o && o != song::NullObject(S())) S()->ptr(o)[environment::envobj::kFlags138] |= kEnvSelectedMark;
    }
    // Rows follow the order of the collected folder list, not that of the staves, and an
    // instrument on several staves appears once per listing because a mark is just one bit.
    const int32_t set = CreateInstrumentSet(0x02);
    if (set) w->instrument_set = set;
    return set;
}

int SetEntryName(int32_t set, int entry, bool full, const std::string& name) {
    // Set 0 has no rows of its own to edit, so it is treated like a missing entry.
    uint8_t* e = set == 0 ? nullptr : live_entry(set, entry);
    if (!e) return 0;
    if (full)
        set_field_text(e + isetentry::kFull, isetentry::kFullSize, name);
    else
        set_field_text(e + isetentry::kShort, isetentry::kShortSize, name);
    RefreshInstrumentSet(set);
    return 1;
}

const std::vector<uint8_t>& SetEntriesClipboard() {
    return clipboard();
}

void ClearSetEntriesClipboard() {
    clipboard().clear();
}

// Works on rows first to end - 1. Mode 1 cuts, mode 2 copies, and any other mode deletes without
// touching the clipboard. Returns the number of rows handled, or 0 if the range is empty or the
// removal failed; after a failed cut the rows are still on the clipboard.
int SetEntriesClipboardOp(int32_t set, int first, int end, int mode) {
    const int count = set == 0 ? 0 : live_count(set);
    first = std::clamp(first, 0, count);
    end = std::clamp(end, first, count);
    if (end == first) return 0;
    if (mode == 1 || mode == 2) {
        const uint8_t* from = live_entry(set, first);
        clipboard().assign(from, from + size_t(end - first) * isetentry::kSize);
    }
    if (mode == 2) return end - first;
    if (!resize_entries(set, first, -(end - first))) return 0;
    RefreshInstrumentSet(set);
    return end - first;
}

// Replaces rows first to end - 1 by the clipboard and returns the number of rows pasted. With an
// empty clipboard the selected rows are just removed and the result is 0.
int PasteSetEntries(int32_t set, int first, int end) {
    const int count = set == 0 ? 0 : live_count(set);
    if (set == 0 || !InstrumentSetAddr(set)) return 0;
    first = std::clamp(first, 0, count);
    end = std::clamp(end, first, count);
    // A paste that would pass 255 entries takes as many as fit.
    int pasted = int(clipboard().size() / isetentry::kSize);
    // Replaced rows free their places: with 250 rows, 2 of them selected and 10 on the clipboard,
    // 255 - 248 = 7 rows are pasted and the set grows by 5.
    pasted = std::min(pasted, kMaxSetEntries - (count - (end - first)));
    const int delta = pasted - (end - first);
    // Resizing by the difference at `first` leaves exactly `pasted` rows there to overwrite: the
    // new gap plus the selected rows, or what remains of the selection.
    if (delta != 0 && !resize_entries(set, first, delta)) return 0;
    if (pasted > 0)
        std::memcpy(live_entry(set, first), clipboard().data(), size_t(pasted) * isetentry::kSize);
    RefreshInstrumentSet(set);
    return pasted;
}

// Flips the row's link to the row above. On row 0 the refresh clears the bit again.
void ToggleSetGroup(int32_t set, int row, uint8_t kind) {
    if (uint8_t* e = set == 0 ? nullptr : live_entry(set, row)) {
        e[isetentry::kGroups] ^= uint8_t(kind & isetentry::kGroupBits);
        RefreshInstrumentSet(set);
    }
}

void SetGroupForAll(int32_t set, int row, uint8_t kind) {
    const uint8_t* clicked = set == 0 ? nullptr : live_entry(set, row);
    if (!clicked) return;
    // The clicked row decides for all: if it has the bit, every row loses it, otherwise every row
    // gains it. It is read before the loop, which changes that row too.
    const bool clear = clicked[isetentry::kGroups] & kind;
    for (int k = 0; k < live_count(set); ++k) {
        uint8_t& g = live_entry(set, k)[isetentry::kGroups];
        g = clear ? uint8_t(g & ~kind) : uint8_t(g | kind);
    }
    RefreshInstrumentSet(set);
}

// Makes one group of the dragged rows, in either direction. A drag from row 5 to row 2 clears the
// bit on row 2, so the group starts there, sets it on rows 3 to 5 and clears it on row 6.
void DragSetGroup(int32_t set, int from, int to, uint8_t kind) {
    const int count = set == 0 ? 0 : live_count(set);
    if (count == 0) return;
    int top = std::clamp(std::min(from, to), 0, count - 1),
        bottom = std::clamp(std::max(from, to), 0, count - 1);
    for (int k = top; k <= bottom; ++k) {
        uint8_t& g = live_entry(set, k)[isetentry::kGroups];
        g = k == top ? uint8_t(g & ~kind) : uint8_t(g | kind);
    }
    // The row below the range leaves the group.
    if (bottom + 1 < count) live_entry(set, bottom + 1)[isetentry::kGroups] &= uint8_t(~kind);
    RefreshInstrumentSet(set);
}

// Returns the set to show afterwards. Creating commands return the new or matching set, or 0 if
// none came about; inserting keeps the shown set; deleting falls back to 0, all instruments, if it
// succeeded.
int32_t InstrumentSetMenuCommand(int32_t shown, int command, int selection_end) {
    switch (command) {
    case 0:
        return CopyInstrumentSet(InstrumentSetRecord(shown), true);
    case 1:
        return CopyInstrumentSet(InstrumentSetTemplate(), true);
    case 2:
        return CreateInstrumentSet(0);
    case 3:
        return CreateInstrumentSet(1);
    case 4:
        InsertSetEntry(shown, selection_end);
        return shown;
    case 5:
        return DeleteInstrumentSet(shown) ? 0 : shown;
    default:
        return shown;
    }
}

int32_t WindowInstrumentSet(const uint8_t* content) {
    const ScoreWindowData* w = ScoreWindowDataOf(content);
    return w ? w->instrument_set : 0;
}

void SetWindowInstrumentSet(uint8_t* content, int32_t set) {
    if (ScoreWindowData* w = ScoreWindowDataOf(content)) w->instrument_set = set;
}

// Returns a format slot index and changes nothing. A single instrument uses slot 1; for all
// instruments it is 0 if the window's subject is an existing sequence, else 1; a real set supplies
// its own slot, limited to the last valid one.
int SetPageFormatSlotOfWindow(const uint8_t* content) {
    const int32_t set = WindowInstrumentSet(content);
    if (set < 0) return 1;
    if (set == 0) {
        const int32_t subject = content ? view::ContentSubject(content) : 0;
        return subject > 0 && song::SequencePointerOrNull(subject) ? 0 : 1;
    }
    const std::vector<uint8_t> r = InstrumentSetRecord(set);
    return std::min<int>(r[iset::kPageSlot], int(ss::kFormatSlotCount) - 1);
}

// Returns 1 to go on, 0 to stop and 2 for the alert's third answer. A filter of 0 or more checks
// just that sequence, -1 checks sequences with selected events, and lower values check all shown
// staves.
int CheckAliasEditing(int32_t filter) {
    ScoreSettings& s = WorkingScoreSettings();
    if (s[ss::kLayoutFlags] & scorelayout::kAliasEditing) return 1;
    ScoreWindowData* w = ScoreWindows().current;
    if (!w) return 1;
    int32_t count = 0;
    const ScoreStaffRecord* table = StaffRecords(*w, &count);
    int aliases = 0;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t n = table[k].sequence;
        const int32_t original = song::GetAliasOriginal(n);
        if (!original) continue;
        if (filter >= 0 && n != filter) continue;
        // Without the selection hook no sequence counts as selected, so a filter of -1 then asks
        // nothing.
        if (filter == -1 && !(InstrumentSetCallbacks().has_selected_events &&
                              InstrumentSetCallbacks().has_selected_events(n)))
            continue;
        // An alias whose original is shown too edits that original's staff as well: no question.
        bool original_shown = false;
        for (int32_t j = 0; j < count && !original_shown; ++j)
            original_shown = table[j].sequence == original;
        if (!original_shown) ++aliases;
    }
    if (!aliases) return 1;
    switch (app::ShowAlert(1, kAlertAliasEditing)) {
    case 2:
        // This answer is kept in the settings, so later calls return 1 at the first test without
        // asking.
        s[ss::kLayoutFlags] |= scorelayout::kAliasEditing;
        post(kMessageLayoutChanged, 0);
        return 1;
    case 3:
        return 2;
    default:
        return 0;
    }
}

// Stores the widest full and short name of a set in its header. A negative argument measures all
// sets from 4 on, a positive one just that set, and 0 measures nothing. Returns the number of sets
// updated.
int MeasureInstrumentNames(int32_t set) {
    const auto measure = TextEvents().measure;
    if (!S() || !measure) return 0;
    const int32_t end = int32_t(song::TableByteSize(kTableInstrumentSets));
    TextFontRef font;
    font.style = kStyleInstrumentNames;
    int measured = 0;
    for (int32_t n = set < 0 ? 4 : set; n > 0 && n < end && !(n & 3); n += 4) {
        if (live(n)) {
            // Measuring works on a copy, so the entry pointers below stay valid while the hook
            // runs.
            const std::vector<uint8_t> r = InstrumentSetRecord(n);
            int32_t full = 0, brief = 0;
            for (int k = 0; k < SetEntryCount(r); ++k) {
                const uint8_t* e = r.data() + iset::kHeader + size_t(k) * isetentry::kSize;
                full = std::max(full, measure(SetEntryShownName(r, k), font));
                brief =
                    std::max(brief, measure(field_text(e + isetentry::kShort, isetentry::kShortSize), font));
            }
            // Measuring may have moved the song: the record is looked up again.
            if (uint8_t* rec = live(n)) {
                put_le16(rec + iset::kFullWidth, uint16_t(std::clamp<int32_t>(full, 0, 0x7FFF)));
                put_le16(rec + iset::kShortWidth, uint16_t(std::clamp<int32_t>(brief, 0, 0x7FFF)));
                ++measured;
            }
        }
        if (set >= 0) break;
    }
    return measured;
}

} // namespace mizar::score
