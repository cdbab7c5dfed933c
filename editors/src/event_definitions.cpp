// Event definitions, their matching and values, and the hyper sets of the song.
#include "editors/event_definitions.h"

#include "app/platform/alert.h"
#include "editors/mapped_instrument_window.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/event_texts.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "song/services.h"

#include <algorithm>
#include <cstring>

namespace mizar::editors {

namespace {

using platform::le16;
using platform::le32;
using platform::put_le16;
using platform::put_le32;
using song::Addr;

// Lane heights by size index. The assertion pins the table to 40 entries, with the default size
// giving 19, so adding or removing a height means checking kDefaultLaneSize too.
constexpr int32_t kLaneHeights[] = {4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                                    18, 19, 20, 21, 23, 25, 27, 29, 31, 33, 36, 39, 42, 45,
                                    48, 52, 56, 60, 64, 69, 74, 79, 85, 91, 98, 106};
constexpr int kLaneHeightCount = int(sizeof kLaneHeights / sizeof kLaneHeights[0]);
static_assert(kLaneHeightCount == 40 && kLaneHeights[kDefaultLaneSize] == 19);

constexpr uint8_t kTagFine = 187;
constexpr int32_t kTick = 256;
// Positions from here on count as the end of an event list; searches and position changes stay
// below it.
constexpr int32_t kEndOfList = 0x7F000000;
constexpr int32_t kTempoMin = 10000, kTempoMax = 2500000;
// A set keeps its size in a 16-bit word. The subtraction leaves room for the two blocks ahead of
// the first definition, so the size stays within 32767.
constexpr int kMostSetDefinitions = 32767 / int(kEventDefinitionSize) - 2;
// The drum set's keys 41 to 50 sit in this order (the hihat sounds together).
constexpr int kDrumMiddleKeys[10] = {42, 44, 46, 49, 41, 43, 45, 47, 48, 50};

song::SongArena* S() {
    return song::CurrentSong();
}

// Tests the last byte of the range, so bytes must be at least 1. Address 0 counts as null and
// fails, which lets callers pass on a failed lookup unchecked.
bool in_song(Addr a, uint32_t bytes) {
    return S() && a && S()->contains(a + bytes - 1);
}

// The event's units up to the next first unit, inside the song.
uint32_t event_bytes(Addr e) {
    // A result of 12 or 18 means one or two further units follow the first. When there is no
    // usable next event, one unit of 6 bytes is reported if it fits, otherwise 0.
    const Addr next = song::NextEvent(e);
    return next > e && in_song(e, next - e) ? next - e : (in_song(e, 6) ? 6u : 0u);
}

// Only the second unit is looked at, and only its tag byte decides. Events of a single unit give
// null, so callers must be ready to do without the fine part.
uint8_t* fine_unit(Addr e) {
    if (event_bytes(e) < 12) return nullptr;
    uint8_t* u = S()->ptr(e + 6);
    return u[3] == kTagFine ? u : nullptr;
}

// One shared definition for the whole program: MakeEventDefinitionFromEvent hands out a reference
// to it, and the next call overwrites it. Copy the result to keep it.
EventDefinition& temporary() {
    static EventDefinition d;
    return d;
}

// A song that cannot grow must hold the bytes already.
bool room_for(int32_t bytes) {
    return S()->growable || song::HasFreeSongSpace(bytes);
}

int32_t set_size(Addr a) {
    return le16(S()->ptr(a + hset::kSize));
}

// Grows or shrinks the set by `delta` definitions at lane `at`; the size word follows.
bool resize_set(int32_t set, int at, int delta) {
    const Addr a = HyperSetAddr(set);
    const int count = HyperSetDefinitionCount(set);
    if (!a || at < 0 || at > count || count + delta < 0 || count + delta > kMostSetDefinitions) return false;
    // Read before the space changes, because the new size word is worked out from this old value.
    const int32_t size = set_size(a);
    const Addr where = a + hset::kFirstDefinition + uint32_t(at) * kEventDefinitionSize;
    const int32_t bytes = std::abs(delta) * int32_t(kEventDefinitionSize);
    {
        song::SongChange lock;
        if (delta > 0 && (!room_for(bytes) || song::Failed(song::SongInsertSpace(where, bytes))))
            return false;
        if (delta < 0 && song::Failed(song::SongDeleteSpace(where, bytes))) return false;
    }
    // The pointer is read from the table again rather than reusing the address from before the
    // change. HyperSetAddr would not do here: until the next statement the size word is still the
    // old one, which after a deletion may exceed the object and be refused.
    const Addr b = song::SongTablePointerOrNull(S(), kHyperSetTable, set);
    if (!b) return false;
    put_le16(S()->ptr(b + hset::kSize), uint16_t(size + delta * int32_t(kEventDefinitionSize)));
    if (delta > 0)
        std::memset(S()->ptr(b + hset::kFirstDefinition + uint32_t(at) * kEventDefinitionSize), 0,
                    size_t(bytes));
    return true;
}

// A name that fills its field may lack a terminating zero, so the length is bounded by n. Only
// trailing blanks go; the leading blank that write_name puts in stays part of the name.
std::string trimmed(const char* p, size_t n) {
    std::string s(p, strnlen(p, n));
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

void write_name(uint8_t* field, size_t size, std::string name) {
    // Stored names start with a blank: "Pan" becomes " Pan", while " Pan" is left alone. An empty
    // name becomes a single blank.
    if (name.empty() || name[0] != ' ') name.insert(name.begin(), ' ');
    // The blank and 14 characters: the field keeps a terminating zero.
    if (name.size() > size - 1) name.resize(size - 1);
    // Clearing the whole field first removes the rest of a longer old name and supplies the
    // terminating zero.
    std::memset(field, 0, size);
    std::memcpy(field, name.data(), name.size());
}

} // namespace

// ---- Definitions --------------------------------------------------------------------------------

std::string EventDefinition::name() const {
    return trimmed(reinterpret_cast<const char*>(b + evdef::kName), evdef::kNameSize);
}

void EventDefinition::set_name(const std::string& name) {
    write_name(b + evdef::kName, evdef::kNameSize, name);
}

// A negative channel or number means any and is stored as 0x80, a value no real channel or 7-bit
// number can take. The channel is also merged into the status: status 0xB0 with channel 2 gives
// 0xB2, with channel -1 it stays 0xB0.
EventDefinition MakeEventDefinition(uint8_t status, int number, int channel, uint8_t default_value,
                                    const char* name) {
    EventDefinition d;
    put_le16(d.b + evdef::kGrid, uint16_t(int16_t(-6)));
    d.b[evdef::kChannel] = channel < 0 ? 0x80 : uint8_t(channel & 0x0F);
    d.b[evdef::kPenWidth] = 6;
    put_le32(d.b + evdef::kLength, 0xF000);
    d.b[evdef::kStatus] = channel < 0 ? uint8_t(status & 0xF0) : uint8_t((status & 0xF0) | (channel & 0x0F));
    d.b[evdef::kNumber] = number < 0 ? 0x80 : uint8_t(number & 0x7F);
    d.b[evdef::kDefaultValue] = default_value;
    if (name) d.set_name(name);
    return d;
}

EventDefinition DefaultEventDefinition() {
    return MakeEventDefinition(0xB0, 7, -1, 0xFF, " Volume");
}

// Indexes outside the table give the nearest end: -5 yields 4 and 100 yields 106.
int32_t HyperLaneHeight(int index) {
    return kLaneHeights[std::clamp(index, 0, kLaneHeightCount - 1)];
}

bool EventMatchesDefinition(Addr e, const EventDefinition& d) {
    if (!in_song(e, 6)) return false;
    const uint8_t* u = S()->ptr(e);
    // These words are not the start of an event, so their bytes must not be compared as status and
    // number.
    if (song::IsContinuationWord(le32(u)) || song::IsEndWord(le32(u))) return false;
    if (!d.any_number() && (u[5] & 0x7F) != (d.number() & 0x7F)) return false;
    const uint8_t status = u[0];
    // With any channel, only the upper half of the status counts: a definition of 0xB0 then
    // accepts 0xB3, but one bound to channel 0 accepts 0xB0 alone.
    if (status != d.status() && !(d.any_channel() && (status & 0xF0) == (d.status() & 0xF0))) return false;
    if ((status & 0xF0) == 0x90) {
        // A zero velocity is a note-off; an open length unit is a note still being recorded.
        if ((u[4] & 0x7F) == 0) return false;
        if (event_bytes(e) < 12 || S()->ptr(e + 6)[3] == 0xFE) return false;
    }
    return true;
}

// The search includes the event at the start address itself and stops at the first position at or
// beyond the limit, so it relies on the list being in position order. It returns 0 when nothing
// matches.
Addr FindNextMatchingEvent(Addr from, const EventDefinition& d, int32_t limit) {
    if (!in_song(from, 6)) return 0;
    limit = std::min(limit, kEndOfList);
    Addr e = song::FirstEventAt(from);
    for (; e && !song::EventListEndsAt(e); e = song::NextEvent(e)) {
        if (song::WordPosition(song::UnitWord(e)) >= limit) return 0;
        if (EventMatchesDefinition(e, d)) return e;
    }
    return 0;
}

// Each round resumes at the event after the last match; resuming at the match itself would find it
// again without end. The null address at the end of a song simply ends the search.
Addr FindLastMatchingEvent(Addr list, const EventDefinition& d, int32_t limit) {
    Addr last = 0;
    for (Addr e = FindNextMatchingEvent(list, d, limit); e;
         e = FindNextMatchingEvent(song::NextEvent(e), d, limit))
        last = e;
    return last;
}

EventDefinition& MakeEventDefinitionFromEvent(Addr e) {
    EventDefinition& t = temporary();
    t = EventDefinition{};
    if (!in_song(e, 6)) return t;
    const uint8_t* u = S()->ptr(e);
    t.b[evdef::kStatus] = u[0];
    // Only statuses 0x80 to 0xEF carry a channel in their low half; for the others the channel is
    // stored as any.
    t.b[evdef::kChannel] = u[0] >= 0x80 && u[0] < 0xF0 ? uint8_t(u[0] & 0x0F) : 0x80;
    t.b[evdef::kNumber] = uint8_t(u[5] & 0x7F);
    t.b[evdef::kDefaultValue] = u[4];
    return t;
}

// ---- Values -------------------------------------------------------------------------------------

bool IsTempoEvent(Addr e) {
    // A tempo event has three units: the second holds the time of its position and the third the
    // tempo. The length is tested first so that reading the later words stays inside the event.
    if (event_bytes(e) < 18) return false;
    const uint8_t* u = S()->ptr(e);
    return (u[0] & 0xF0) == 0x60 && (u[5] & 0x7F) == 127 && song::IsContinuationWord(le32(u + 6)) &&
           song::IsContinuationWord(le32(u + 12));
}

// The key puts the value byte on top and the fine data below it. A value of 0x40 with fine words
// 0x0012 and 0x3456 gives 0x40123456; without a fine unit it is 0x40000000. Tempo events use their
// 31-bit tempo as the key.
uint32_t GetEventDefinitionKey(Addr e) {
    if (!in_song(e, 6)) return 0;
    if (IsTempoEvent(e)) return le32(S()->ptr(e + 12)) & 0x7FFFFFFF;
    const uint8_t* u = S()->ptr(e);
    uint32_t key = uint32_t(u[4]) << 24;
    if (const uint8_t* f = fine_unit(e)) key += (uint32_t(le16(f)) << 16) + le16(f + 4);
    return key;
}

void SetEventDefinitionKey(Addr e, uint32_t key) {
    if (!in_song(e, 6)) return;
    if (IsTempoEvent(e)) {
        // The top bit marks a continuation word and must be set on each write, or IsTempoEvent
        // would no longer recognise the event. Readers mask it off.
        put_le32(S()->ptr(e + 12), key | 0x80000000u);
        return;
    }
    // The whole byte is replaced, bit 7 included, and nothing is clamped, unlike in SetEventValue.
    // Without a fine unit the lower 24 bits of the key are dropped.
    S()->ptr(e)[4] = uint8_t(key >> 24);
    if (uint8_t* f = fine_unit(e)) {
        f[0] = uint8_t(key >> 16);
        put_le16(f + 4, uint16_t(key));
    }
}

int32_t GetEventValue(Addr e) {
    if (!in_song(e, 6)) return 0;
    return IsTempoEvent(e) ? int32_t(le32(S()->ptr(e + 12)) & 0x7FFFFFFF) : S()->ptr(e)[4] & 0x7F;
}

// Notes start at 1 because velocity 0 means note-off, and EventMatchesDefinition would then no
// longer find the event. Other values may reach 0.
int32_t ClampEventValue(bool tempo, bool note, int32_t v) {
    if (tempo) return std::clamp(v, kTempoMin, kTempoMax);
    return std::clamp(v, note ? 1 : 0, 127);
}

void SetEventValue(Addr e, int32_t value) {
    if (!in_song(e, 6)) return;
    if (IsTempoEvent(e)) {
        put_le32(S()->ptr(e + 12), uint32_t(ClampEventValue(true, false, value)) | 0x80000000u);
        return;
    }
    // Setting 0 on a note whose byte is 0xC0 stores 0x81: the flag stays and the velocity is
    // raised to 1. A fine unit, if present, is left as it was.
    uint8_t* u = S()->ptr(e);
    // Bit 7 of the value byte is a flag the processors keep.
    u[4] = uint8_t((u[4] & 0x80) | ClampEventValue(false, (u[0] & 0xF0) == 0x90, value));
}

// Here y grows downwards from the lane's top, so the top gives the maximum. At height 19, y 9
// leaves 10 steps up and 10 * 127 / 19 gives 66. The bottom yields 0, or the minimum tempo.
int32_t LaneValueAtY(bool tempo, int32_t y, int32_t height) {
    const int32_t h = std::max(1, height);
    const int32_t up = std::clamp(h - y, 0, h);
    // The product needs 64 bits: with a factor of 2500000, anything above 858 steps would overflow
    // 32.
    if (tempo) return ClampEventValue(true, false, int32_t(int64_t(up) * 250 * 10000 / h));
    return int32_t(int64_t(up) * 127 / h);
}

// Changes the event where it stands and does not move it in the list. Since searches stop at the
// first position past their limit, the caller has to keep the list in order.
void SetEventPositionKeepStatus(Addr e, int32_t position) {
    if (!in_song(e, 6)) return;
    if (position < 0) position = 0;
    if (position >= kEndOfList) position = song::ev::kMaxPosition;
    // Position and status share one word, with the status in the low byte. Position 1000 is
    // rounded down to 768 (0x300), and with status 0xB0 the word becomes 0x3B0.
    position &= ~(kTick - 1);
    uint8_t* u = S()->ptr(e);
    put_le32(u, uint32_t(position) | u[0]);
    // The stored time depends on the position, so it is worked out again from the rounded one. If
    // the service is not set, the old time remains.
    if (IsTempoEvent(e))
        if (auto f = song::Services().position_to_time) put_le32(S()->ptr(e + 6), f(position) | 0x80000000u);
}

// ---- Sets ---------------------------------------------------------------------------------------

Addr HyperSetAddr(int32_t set) {
    // A set number is a byte offset into the pointer table, hence a multiple of 4: 0, 4, 8 and so
    // on. The other set functions go through this check, so a bad number ends there as null, -1 or
    // a default.
    if (!S() || set < 0 || (set & 3) || uint32_t(set) >= song::TableByteSize(kHyperSetTable)) return 0;
    if (song::ObjectSlotState(S(), kHyperSetTable, set) > 1) return 0;
    const Addr a = song::SongTablePointerOrNull(S(), kHyperSetTable, set);
    // The leading blocks must lie in the song before the size word in them may be read.
    if (!in_song(a, hset::kFirstDefinition)) return 0;
    // The size word comes from the song: it must describe whole blocks inside the object.
    const int32_t size = set_size(a), extent = song::ObjectByteSize(S(), a);
    if (size % int32_t(kEventDefinitionSize) != 0 || size < int32_t(hset::kFirstDefinition) ||
        size > extent || !in_song(a, uint32_t(size)))
        return 0;
    return a;
}

Addr HyperSetAddrOrAlert(int32_t set) {
    const Addr a = HyperSetAddr(set);
    if (!a) app::ShowAlert(1, kAlertIllegalHyperset);
    return a;
}

std::vector<int32_t> HyperSetNumbers() {
    std::vector<int32_t> out;
    const int32_t end = S() ? int32_t(song::TableByteSize(kHyperSetTable)) : 0;
    for (int32_t n = 0; n < end; n += 4)
        if (HyperSetAddr(n)) out.push_back(n);
    return out;
}

int HyperSetDefinitionCount(int32_t set) {
    const Addr a = HyperSetAddr(set);
    return a ? (set_size(a) - int32_t(hset::kFirstDefinition)) / int32_t(kEventDefinitionSize) : 0;
}

// The pointer leads straight into the song, so fetch it again after inserting or removing
// definitions instead of keeping it.
uint8_t* HyperSetDefinition(int32_t set, int index) {
    if (index < 0 || index >= HyperSetDefinitionCount(set)) return nullptr;
    return S()->ptr(HyperSetAddr(set) + hset::kFirstDefinition + uint32_t(index) * kEventDefinitionSize);
}

// The copy stays valid when the set is resized, which MoveEventDefinition depends on. An index
// outside the set gives a freshly constructed definition.
EventDefinition HyperSetDefinitionCopy(int32_t set, int index) {
    EventDefinition d;
    if (const uint8_t* p = HyperSetDefinition(set, index)) std::memcpy(d.b, p, kEventDefinitionSize);
    return d;
}

std::string HyperSetName(int32_t set) {
    const Addr a = HyperSetAddr(set);
    return a ? trimmed(reinterpret_cast<const char*>(S()->ptr(a + hset::kName)), hset::kNameSize)
             : std::string();
}

void SetHyperSetName(int32_t set, const std::string& name) {
    if (const Addr a = HyperSetAddr(set)) write_name(S()->ptr(a + hset::kName), hset::kNameSize, name);
}

uint8_t HyperSetFlags(int32_t set) {
    const Addr a = HyperSetAddr(set);
    return a ? S()->ptr(a)[hset::kFlags] : 0;
}

void SetHyperSetFlags(int32_t set, uint8_t flags) {
    if (const Addr a = HyperSetAddr(set)) S()->ptr(a)[hset::kFlags] = flags;
}

int HyperSetLaneSize(int32_t set) {
    const Addr a = HyperSetAddr(set);
    // The word is read as signed, so 0xFFFF counts as -1 and becomes size 0, not the largest size.
    return a ? std::clamp<int>(int16_t(le16(S()->ptr(a + hset::kLaneSize))), 0, kLaneHeightCount - 1)
             : kDefaultLaneSize;
}

void SetHyperSetLaneSize(int32_t set, int index) {
    if (const Addr a = HyperSetAddr(set))
        put_le16(S()->ptr(a + hset::kLaneSize), uint16_t(std::clamp(index, 0, kLaneHeightCount - 1)));
}

// Returns the new set's number, or -1 on failure. The lane size is an index into the height table,
// not a height, and is clamped to it.
int32_t CreateHyperSet(const std::string& name, const std::vector<EventDefinition>& definitions,
                       int lane_size) {
    if (!S() || int(definitions.size()) > kMostSetDefinitions) return -1;
    const int32_t size = int32_t(hset::kFirstDefinition + definitions.size() * kEventDefinitionSize);
    if (!room_for(std::max(size, kHyperSetSpace))) return -1;
    const Addr slot = song::AllocMasterPointer(kHyperSetTable, size);
    if (!slot) return -1;
    // The allocation returns the table slot; the object's address is what the slot contains.
    const Addr a = song::ReadU32(S(), slot);
    if (!in_song(a, uint32_t(size))) return -1;
    uint8_t* p = S()->ptr(a);
    // Block 0 and the set record start as copies of the default definition.
    const EventDefinition base = DefaultEventDefinition();
    std::memcpy(p, base.b, kEventDefinitionSize);
    std::memcpy(p + kEventDefinitionSize, base.b, kEventDefinitionSize);
    // The size word lies within the blocks just copied, so it and the other set fields must be
    // written after the copies.
    put_le16(p + hset::kSize, uint16_t(size));
    p[hset::kFlags] = 0;
    put_le16(p + hset::kLaneSize, uint16_t(std::clamp(lane_size, 0, kLaneHeightCount - 1)));
    write_name(p + hset::kName, hset::kNameSize, name);
    for (size_t i = 0; i < definitions.size(); ++i)
        std::memcpy(p + hset::kFirstDefinition + i * kEventDefinitionSize, definitions[i].b,
                    kEventDefinitionSize);
    return song::TableIndexOfObject(kHyperSetTable, a);
}

int32_t CreateDefaultHyperSet() {
    EventDefinition d = DefaultEventDefinition();
    d.b[evdef::kSelected] = 1;
    return CreateHyperSet(kMidiControlsName, {d}, kDefaultLaneSize);
}

int32_t CreateMidiControlsSet() {
    std::vector<EventDefinition> d = {
        MakeEventDefinition(0xB0, 7, -1, 0x80, " Volume"),
        MakeEventDefinition(0xB0, 10, -1, 0x80, " Pan"),
        MakeEventDefinition(0xB0, 1, -1, 0x80, " Modulation"),
        MakeEventDefinition(0xE0, -1, -1, 0x80, " Pitch Bend"),
        MakeEventDefinition(0xD0, -1, -1, 0x80, " Ch. Pressure"),
        MakeEventDefinition(0xA0, -1, -1, 0x80, " Poly Pressure"),
        MakeEventDefinition(0xC0, -1, -1, 0x80, " Program"),
        MakeEventDefinition(0x90, -1, -1, 0x80, " All Velocities"),
    };
    // Index 3 is Pitch Bend in the list above, so reordering that list means changing this index
    // as well.
    put_le16(d[3].b + evdef::kGrid, uint16_t(int16_t(-4)));
    d[3].b[evdef::kPenWidth] = 3;
    return CreateHyperSet(kMidiControlsName, d, kDefaultLaneSize);
}

int32_t CreateGmDrumSet() {
    std::vector<EventDefinition> d;
    // Makes 60 lanes, one for each position from 28 to 87. Positions 41 to 50 take their key from
    // the table, so position 41 shows key 42 and position 45 shows key 41; elsewhere position and
    // key are equal.
    for (int position = 28; position <= 87; ++position) {
        const int key = position >= 41 && position <= 50 ? kDrumMiddleKeys[position - 41] : position;
        EventDefinition e = MakeEventDefinition(0x90, key, -1, 0x80, nullptr);
        e.set_name(std::string(" ") + environment::DefaultDrumName(key));
        e.b[evdef::kHihat] = position >= 41 && position <= 50 && position != 44 ? 1 : 0;
        d.push_back(e);
    }
    // The 19 is a lane size index and gives a height of 25.
    return CreateHyperSet(kGmDrumKitName, d, 19);
}

void EnsureDefaultHyperSets() {
    // Adds the two standard sets only when the song has no valid set at all, so calling it
    // repeatedly does not pile up copies.
    if (!S() || !HyperSetNumbers().empty()) return;
    CreateMidiControlsSet();
    CreateGmDrumSet();
}

bool DeleteHyperSet(int32_t set) {
    if (!HyperSetAddr(set)) return false;
    song::seqdelete(kHyperSetTable, set);
    return true;
}

// An index equal to the count appends. The lookup after the resize finds the new definition only
// because resize_set has already updated the size word.
bool InsertEventDefinition(int32_t set, int index, const EventDefinition& d) {
    if (!resize_set(set, index, 1)) return false;
    std::memcpy(HyperSetDefinition(set, index), d.b, kEventDefinitionSize);
    return true;
}

bool RemoveEventDefinition(int32_t set, int index) {
    return resize_set(set, index, -1);
}

int DeleteSelectedEventDefinitions(int32_t set) {
    int removed = 0;
    // Runs from the last lane down, so a removal shifts only lanes already visited. Going upwards
    // with lanes 1 and 2 selected, lane 2 would slide into place 1 and be skipped.
    for (int i = HyperSetDefinitionCount(set) - 1; i >= 0; --i)
        if (HyperSetDefinition(set, i)[evdef::kSelected] && RemoveEventDefinition(set, i)) ++removed;
    return removed;
}

int CreateEventDefinition(int32_t set) {
    const int count = HyperSetDefinitionCount(set);
    if (!HyperSetAddr(set)) return -1;
    int first = -1;
    for (int i = 0; i < count && first < 0; ++i)
        if (HyperSetDefinition(set, i)[evdef::kSelected]) first = i;
    // The new lane goes right after the first selected one and starts as its copy. With nothing
    // selected, first is -1, so a default definition goes in at 0.
    const int at = first + 1;
    EventDefinition d = at > 0 ? HyperSetDefinitionCopy(set, at - 1) : DefaultEventDefinition();
    if (!InsertEventDefinition(set, at, d)) return -1;
    // The count was taken before the insertion, hence the extra step. Afterwards the new lane is
    // the only one selected.
    for (int i = 0; i < count + 1; ++i)
        HyperSetDefinition(set, i)[evdef::kSelected] = i == at ? 1 : 0;
    return at;
}

// The target is a gap between lanes, counted before anything is removed, so it may equal the
// count.
bool MoveEventDefinition(int32_t set, int from, int to, bool copy) {
    const int count = HyperSetDefinitionCount(set);
    if (from < 0 || from >= count || to < 0 || to > count) return false;
    const EventDefinition d = HyperSetDefinitionCopy(set, from);
    if (!copy) {
        // The gaps just before and just after a lane both leave it where it is.
        if (to == from || to == from + 1) return true;
        if (!RemoveEventDefinition(set, from)) return false;
        // Removing the lane moves later gaps down by one. Moving lane 1 of A B C D to gap 3
        // removes B, inserts at 2 and gives A C B D.
        if (to > from) --to;
    }
    return InsertEventDefinition(set, to, d);
}

// The first matching lane wins, so a lane for any number hides a more specific one placed below
// it.
int FindDefinitionForEvent(int32_t set, Addr e) {
    for (int i = 0, n = HyperSetDefinitionCount(set); i < n; ++i)
        if (EventMatchesDefinition(e, HyperSetDefinitionCopy(set, i))) return i;
    return -1;
}

int32_t SequenceHyperSet(int32_t sequence) {
    const Addr h =
        sequence > 0 && song::SequenceSlotState(sequence) <= 1 ? song::SequenceByNumber(sequence) : 0;
    if (!in_song(h, kSequenceHyperSet + 2)) return -1;
    const int32_t n = int16_t(le16(S()->ptr(h + kSequenceHyperSet)));
    // The stored number is checked on each read, as it may name a set that is no longer valid; the
    // sequence then counts as having none.
    return HyperSetAddr(n) ? n : -1;
}

void SetSequenceHyperSet(int32_t sequence, int32_t set) {
    const Addr h =
        sequence > 0 && song::SequenceSlotState(sequence) <= 1 ? song::SequenceByNumber(sequence) : 0;
    // The set number is stored unchecked. Storing -1 leaves the sequence without a set, because it
    // reads back as -1 and SequenceHyperSet rejects it.
    if (in_song(h, kSequenceHyperSet + 2)) put_le16(S()->ptr(h + kSequenceHyperSet), uint16_t(set));
}

// A negative object means no instrument is given, and notes are then named by their pitch.
std::string AutomaticDefinitionName(const EventDefinition& d, int32_t object) {
    switch (d.status() & 0xF0) {
    case 0x90: {
        if (d.any_number()) return " All Velocities";
        const Addr o = object >= 0 ? song::EnvObjectByNumber(object) : 0;
        if (in_song(o, environment::envobj::kType + 1) &&
            S()->ptr(o)[environment::envobj::kType] == environment::kEnvTypeMappedInstrument) {
            std::string name = MappedCellText(object, d.number(), -1);
            // Leading blanks are dropped so that exactly one precedes at most 12 characters. For
            // an all-blank text the start is set to its length, which makes substr return an empty
            // string rather than throw.
            return " " + name.substr(name.find_first_not_of(' ') == std::string::npos
                                         ? name.size()
                                         : name.find_first_not_of(' '),
                                     12);
        }
        return " " + song::NoteName(d.number());
    }
    case 0xB0:
        return d.any_number() ? " Control" : song::ControllerName(d.number()).substr(0, 14);
    case 0xC0:
        return " Program";
    case 0xD0:
        return " Pressure";
    case 0xE0:
        return " PitchBend";
    default:
        return " New Definition";
    }
}

EventDefinition DefinitionForEvent(Addr e, int32_t object) {
    if (!in_song(e, 6)) return DefaultEventDefinition();
    const uint8_t* u = S()->ptr(e);
    const uint8_t kind = u[0] & 0xF0;
    const bool channel_message = u[0] >= 0x80 && u[0] < 0xF0;
    // Program, channel pressure and pitch bend messages carry no key or controller number, so the
    // definition accepts any.
    const bool any = kind == 0xC0 || kind == 0xD0 || kind == 0xE0;
    EventDefinition d = MakeEventDefinition(u[0], any ? -1 : (u[5] & 0x7F),
                                            channel_message ? (u[0] & 0x0F) : -1, 0xC0, nullptr);
    // MakeEventDefinition clears the low half of the status when no channel is given. Here that
    // half is not a channel, so the full status is put back.
    if (!channel_message) d.b[evdef::kStatus] = u[0];
    // The name is derived from the status and number, so it is set after both are final.
    d.set_name(AutomaticDefinitionName(d, object));
    return d;
}

} // namespace mizar::editors
