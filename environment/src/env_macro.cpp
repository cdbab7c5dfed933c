/*
 * Packs selected environment objects into one macro object, checks such a macro and unpacks it
 * again. A macro holds a table of offsets, then the inner objects back to back with a hidden
 * Router last, and behind this inner area its own cables. Inside the macro, cables store relative
 * distances instead of object numbers, so packing and unpacking convert them in opposite
 * directions. Unpacking runs the check first. Insertions can move anything in the song, so code
 * here keeps object numbers and offsets and fetches addresses anew after each one.
 */
#include "environment/env_macro.h"

#include "app/platform/alert.h"
#include "environment/env_objects.h"
#include "environment/macro_inner.h"
#include "platform/core/byteorder.h"
#include "song/arena.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace mizar::environment {

using platform::le16;
using platform::le32;
using platform::put_le16;
using platform::put_le32;

namespace {

constexpr const char* kAlertNothing = "[1][Please select objects as macro elements][OK]";
constexpr const char* kAlertTooMany = "[1][Warning!|Too many objects for macro][Cancel]";
constexpr const char* kAlertMulti =
    "[1][Are you sure about adding a Multi Instrument to a Macro? The channels are "
    "not available within the Macro.][Abort|Create]";
constexpr const char* kAlertMemory = "[1][Not enough memory to create macro][Cancel]";
constexpr const char* kAlertOutside =
    "[1][One or more cables to objects outside of the Macro have been removed.][OK]";
constexpr const char* kAlertProtected = "[1][This Macro is protected and cannot be unpacked.][Cancel]";
constexpr const char* kAlertIllegalCable = "[1][Illegal cable deleted.][OK]";
constexpr const char* kAlertFormat =
    "[3][WARNING!|The selected Environment Objects have an unknown or illegal "
    "format. Please delete and create them again.][Exit]";
constexpr const char* kAlertUnpackMemory = "[1][Not enough memory][Cancel]";
// Position of a scratch word in an inner object. Packing puts the source's object number there to
// match cables by; unpacking puts the inner index in the copy.
constexpr uint32_t kRemembered = 140;
// When set, an event list lies directly behind the object's own size, and the two have to be
// copied together.
constexpr uint8_t kEventListFollows = 0x40;
constexpr int32_t kMostInner = 8000;

song::SongArena* S() {
    return song::CurrentSong();
}
int16_t i16(const uint8_t* p) {
    return int16_t(le16(p));
}
// Turns an object number into an address, or 0 if the slot is not in use, holds the null object or
// does not have a full header within the song.
song::Addr addr_of(int32_t n) {
    song::SongArena* s = S();
    if (!s || n < 0 || EnvObjectSlotState(n) != 0) return 0;
    const song::Addr a = song::EnvObjectByNumber(n);
    if (!a || a == song::NullObject(s) || !s->contains(a + envobj::kMinCableOffset)) return 0;
    return a;
}
uint8_t* bytes_of(song::Addr a) {
    return a ? S()->ptr(a) : nullptr;
}

// An object's bytes with the event list that follows it; 0 when they do not lie in the song.
int32_t extent_of(song::Addr a) {
    // The address must not be 0, because the size is read at once. The size word covers the object
    // without its event list; the result covers both.
    const uint8_t* o = bytes_of(a);
    const int32_t size = i16(o);
    if (size < int32_t(envobj::kMinCableOffset) || !S()->contains(a + uint32_t(size) - 1)) return 0;
    if (!(o[envobj::kFlags138] & kEventListFollows)) return size;
    const song::Addr end = EventListEndOf(a);
    return end > a && end - a <= uint32_t(macro::kMostBytes) ? int32_t(end - a) : 0;
}

// A copy of the macro's four size numbers, which stays usable after the macro has moved.
struct Fields {
    int32_t size, cables;
    uint32_t length, count;
};
Fields fields(const uint8_t* m) {
    return Fields{i16(m), i16(m + envobj::kCableOffset), le32(m + macro::kInnerLength),
                  le32(m + macro::kInnerCount)};
}
// The macro's own cables lie behind the inner area, so the cable offset grows along with the size.
// A negative `by` undoes an earlier growth.
void grow(uint8_t* m, int32_t by, bool inner) {
    put_le16(m, uint16_t(i16(m) + by));
    put_le16(m + envobj::kCableOffset, uint16_t(i16(m + envobj::kCableOffset) + by));
    if (inner) put_le32(m + macro::kInnerLength, le32(m + macro::kInnerLength) + uint32_t(by));
}

// Set once the Multi Instrument question has been put, so that packing several of them asks only
// once.
bool g_multi_asked = false;

// Appends raw object bytes as the next inner object; the new entry's offset, 0 on failure.
uint32_t add_bytes(int32_t macro_n, const uint8_t* from, int32_t extent, int32_t number) {
    song::Addr ma = addr_of(macro_n);
    if (!ma) return 0;
    // The extra 4 bytes are the table entry that each inner object needs.
    if (i16(bytes_of(ma)) + extent + 4 > macro::kMostBytes) {
        app::ShowAlert(1, kAlertTooMany);
        return 0;
    }
    song::SongChange lock;
    if (!lock.ok()) return 0;
    Fields f = fields(bytes_of(ma));
    if (song::Failed(song::SongInsertSpace(ma + macro::kTable + 4 * f.count, 4))) {
        app::ShowAlert(1, kAlertMemory);
        return 0;
    }
    ma = addr_of(macro_n);
    uint8_t* m = bytes_of(ma);
    // The longer table pushes the inner objects back by 4 bytes, so the existing offsets have to
    // grow by the same amount.
    for (uint32_t k = 0; k < f.count; ++k)
        put_le32(m + macro::kTable + 4 * k, le32(m + macro::kTable + 4 * k) + 4);
    grow(m, 4, true);
    put_le32(m + macro::kInnerCount, f.count + 1);
    // The inner length already includes the new table entry here, so this is the end of the inner
    // area. With one object of 200 bytes present, the length goes from 204 to 208 and the new
    // object starts at kTable + 208.
    const uint32_t at = macro::kTable + le32(m + macro::kInnerLength);
    put_le32(m + macro::kTable + 4 * f.count, at);
    if (song::Failed(song::SongInsertSpace(ma + at, extent))) {
        // Take the table's entry back: the macro stays as it was.
        ma = addr_of(macro_n);
        song::SongDeleteSpace(ma + macro::kTable + 4 * f.count, 4);
        m = bytes_of(addr_of(macro_n));
        for (uint32_t k = 0; k < f.count; ++k)
            put_le32(m + macro::kTable + 4 * k, le32(m + macro::kTable + 4 * k) - 4);
        grow(m, -4, true);
        put_le32(m + macro::kInnerCount, f.count);
        app::ShowAlert(1, kAlertMemory);
        return 0;
    }
    ma = addr_of(macro_n);
    m = bytes_of(ma);
    // The source may have moved with the insertion: it is found again.
    const uint8_t* src = from ? from : bytes_of(addr_of(number));
    if (!src) return 0;
    std::memcpy(m + at, src, size_t(extent));
    grow(m, extent, true);
    put_le16(m + at + kRemembered, uint16_t(number));
    return at;
}

// The inner objects' offsets from the table.
std::vector<uint32_t> offsets(const uint8_t* m) {
    std::vector<uint32_t> out;
    // The stored count is capped before the loop, so a damaged macro cannot make it run on. The
    // values read count from the macro's first byte, which is why users add them directly to `m`.
    const uint32_t count = std::min<uint32_t>(le32(m + macro::kInnerCount), kMostInner);
    for (uint32_t k = 0; k < count; ++k)
        out.push_back(le32(m + macro::kTable + 4 * k));
    return out;
}

bool named(const uint8_t* o, const char* tail) {
    // "macro", any one character, then the tail, nothing after; the name is read within its field.
    const char* name = reinterpret_cast<const char*>(o + envobj::kName + 1);
    const size_t length = strnlen(name, 31), t = std::strlen(tail);
    // "Macro-In" has 8 characters and fits the tail "in". Only the name is lowered, so the tail
    // must be given in lower case.
    if (length != 6 + t) return false;
    for (size_t k = 0; k < 5; ++k)
        if (std::tolower(uint8_t(name[k])) != "macro"[k]) return false;
    for (size_t k = 0; k < t; ++k)
        if (std::tolower(uint8_t(name[6 + k])) != tail[k]) return false;
    return true;
}

std::string name_of(const uint8_t* o) {
    const char* name = reinterpret_cast<const char*>(o + envobj::kName + 1);
    return std::string(name, strnlen(name, 31));
}

// Builds a hidden Router: no cables, selection byte -1.
std::vector<uint8_t> router_image() {
    std::vector<uint8_t> r(macro::kRouterSize, 0);
    put_le16(r.data(), uint16_t(macro::kRouterSize));
    // Read as signed this is -1, the value by which MacroUnpack recognises an object to leave
    // behind.
    r[envobj::kState] = 0xFF;
    r[envobj::kType] = uint8_t(macro::kTypeRouter);
    // A cable offset equal to the size means an empty cable list.
    put_le16(r.data() + envobj::kCableOffset, uint16_t(macro::kRouterSize));
    put_le16(r.data() + 96, 0xFFFF);
    std::memcpy(r.data() + envobj::kName, " (Router)", 9);
    return r;
}

} // namespace

// The one shared set of hooks; a hook may be unset, so test it before calling.
MacroHooks& MacroWindow() {
    static MacroHooks h;
    return h;
}

// Returns 0 on success and 1 on failure. A macro cannot be added to itself, and the source object
// stays in the song.
int MacroAddObject(int32_t macro_n, int32_t object) {
    const song::Addr ma = addr_of(macro_n), oa = addr_of(object);
    if (!ma || bytes_of(ma)[envobj::kType] != kEnvTypeMacro) return 1;
    if (!oa || object == macro_n) return 1;
    const int32_t extent = extent_of(oa);
    if (extent <= 0) return 1;
    if (bytes_of(oa)[envobj::kType] == kEnvTypeMultiInstrument && !g_multi_asked) {
        g_multi_asked = true;
        if (app::ShowAlert(1, kAlertMulti) != 2) return 1;
    }
    // The copy comes from the source's bytes as they stand after the room is made.
    return add_bytes(macro_n, nullptr, extent, object) ? 0 : 1;
}

// Works only on a macro that has no inner objects yet. Returns 0 on success and 1 otherwise.
int MacroPackSelection(int32_t macro_n) {
    song::SongArena* s = S();
    song::Addr ma = addr_of(macro_n);
    if (!s || !ma || bytes_of(ma)[envobj::kType] != kEnvTypeMacro || le32(bytes_of(ma) + macro::kInnerCount))
        return 1;
    g_multi_asked = false;
    std::vector<int32_t> order;
    int32_t in = -1, out = -1;
    for (int32_t n = 4; EnvObjectSlotState(n) != 3; n += 4) {
        const song::Addr a = n == macro_n ? 0 : addr_of(n);
        const uint8_t* o = bytes_of(a);
        // Only a state of exactly 1 counts as selected, and Audio objects are left out even then.
        if (!o || o[envobj::kState] != 1 || o[envobj::kType] == kEnvTypeAudio) continue;
        // Only the first match of each kind gets the special place; further ones are packed as
        // ordinary objects.
        if (in < 0 && named(o, "in"))
            in = n;
        else if (out < 0 && named(o, "out"))
            out = n;
        else
            order.push_back(n);
    }
    // The order matters: the first object names the macro, and the last one receives the cable to
    // the Router.
    if (in >= 0) order.insert(order.begin(), in);
    if (out >= 0) order.push_back(out);
    if (order.empty()) {
        app::ShowAlert(1, kAlertNothing);
        return 1;
    }
    // Starting from the opposite extremes lets the first object set all four edges.
    int32_t left = 0x7FFFFFFF, top = 0x7FFFFFFF, right = -0x7FFFFFFF, bottom = -0x7FFFFFFF;
    for (int32_t n : order) {
        const uint8_t* o = bytes_of(addr_of(n));
        const int32_t x = i16(o + envobj::kX), y = i16(o + envobj::kY);
        left = std::min(left, x), top = std::min(top, y);
        right = std::max(right, x + i16(o + envobj::kWidth));
        bottom = std::max(bottom, y + i16(o + envobj::kHeight));
    }
    for (int32_t n : order)
        if (MacroAddObject(macro_n, n) != 0) return 1;
    // The router that hands the group's output to the macro, and the last object's cable to it.
    const std::vector<uint8_t> router = router_image();
    const uint32_t router_at = add_bytes(macro_n, router.data(), int32_t(router.size()), 0);
    if (!router_at) return 1;
    {
        ma = addr_of(macro_n);
        std::vector<uint32_t> at = offsets(bytes_of(ma));
        // The Router is the last entry, so the one before it is the last packed object. It exists
        // because an empty selection has already returned.
        const uint32_t last = at[at.size() - 2];
        const int32_t last_size = i16(bytes_of(ma) + last);
        song::SongChange lock;
        // The new cable record goes behind the object's own size, which places it after the
        // present cables and ahead of an event list.
        if (!lock.ok() || song::Failed(song::SongInsertSpace(ma + last + uint32_t(last_size), 4))) {
            app::ShowAlert(1, kAlertMemory);
            return 1;
        }
        ma = addr_of(macro_n);
        uint8_t* m = bytes_of(ma);
        put_le16(m + last, uint16_t(last_size + 4));
        grow(m, 4, true);
        // Only the Router lies behind the insertion, so its offset is the only one in the table
        // that changes.
        const uint32_t router_now = router_at + 4;
        put_le32(m + macro::kTable + 4 * uint32_t(at.size() - 1), router_now);
        uint8_t* record = m + last + uint32_t(last_size);
        // A cable stores half the distance from its owner to its target: an owner at 300 and a
        // Router at 500 give 100. MacroCheck and MacroUnpack double it again.
        put_le16(record, uint16_t(int16_t((int32_t(router_now) - int32_t(last)) / 2)));
        record[2] = macro::kCableInternal, record[3] = 0;
        // The Router holds its own offset, which MacroCheck compares with the table, so both must
        // change together.
        put_le32(m + router_now + macro::kRouterBack, router_now);
    }
    // The group moves to (2, 2); cables to packed objects become internal, others are cleared.
    ma = addr_of(macro_n);
    uint8_t* m = bytes_of(ma);
    const std::vector<uint32_t> at = offsets(m);
    int cleared = 0;
    // Stops before the Router, which keeps its negative state byte and has no cables to convert.
    for (size_t i = 0; i + 1 < at.size(); ++i) {
        uint8_t* o = m + at[i];
        put_le16(o + envobj::kX, uint16_t(i16(o + envobj::kX) - left + 2));
        put_le16(o + envobj::kY, uint16_t(i16(o + envobj::kY) - top + 2));
        o[envobj::kState] = 0;
        const int32_t size = i16(o);
        for (int32_t off = i16(o + envobj::kCableOffset); off + 4 <= size; off += 4) {
            uint8_t* c = o + off;
            c[2] &= uint8_t(~0x01);
            const int16_t dest = i16(c);
            // Skips cables that are already internal, such as the new one to the Router, and empty
            // ones.
            if ((c[2] & macro::kCableInternal) || dest <= 0) continue;
            int32_t target = -1;
            for (size_t j = 0; j + 1 < at.size(); ++j)
                if (i16(m + at[j] + kRemembered) == dest) target = int32_t(at[j]);
            // Offset 0 is the macro's own start, so a cable that led to the macro becomes a link
            // to its beginning.
            if (target < 0 && dest == macro_n) target = 0;
            if (target < 0) {
                put_le16(c, 0);
                ++cleared;
                continue;
            }
            // Backward links come out negative: an owner at 400 and a target at 200 give -100.
            put_le16(c, uint16_t(int16_t((target - int32_t(at[i])) / 2)));
            c[2] |= macro::kCableInternal;
        }
    }
    // Leaves a small margin and keeps the size within limits: a group 30 wide gives 34, which is
    // raised to 48.
    const int32_t width = std::clamp(right + 4 - left, 48, 1000),
                  height = std::clamp(bottom + 16 - top, 48, 900);
    put_le16(m + envobj::kWidth, uint16_t(width));
    put_le16(m + envobj::kHeight, uint16_t(height));
    // The macro's name: the first object's, its first '*' as " - " and the next as the last's name.
    std::string name = name_of(m + at.front());
    if (const size_t star = name.find('*'); star != std::string::npos) {
        name.replace(star, 1, " - ");
        // The search resumes behind the inserted " - ", which is three characters long.
        if (const size_t next = name.find('*', star + 3); next != std::string::npos)
            name.replace(next, 1, name_of(m + at[at.size() - 2]));
    }
    // The field is 32 bytes: one leading space plus up to 31 characters. A full name has no
    // terminator, so readers must limit the length.
    name.resize(std::min<size_t>(name.size(), 31));
    std::memset(m + envobj::kName, 0, 32);
    m[envobj::kName] = ' ';
    std::memcpy(m + envobj::kName + 1, name.data(), name.size());
    m[macro::kFlags] = macro::kNewFlags;
    // If cables to the outside were lost, the originals stay in the song and the macro is not
    // moved. Otherwise it is placed so that the inner (2, 2) falls on the group's old corner, and
    // the originals are deleted.
    if (cleared) {
        app::ShowAlert(1, kAlertOutside);
    } else {
        put_le16(m + envobj::kX, uint16_t(left - 2));
        put_le16(m + envobj::kY, uint16_t(top - 2));
        for (int32_t n : order)
            song::seqdelete(song::kTableEnvironment, n);
    }
    if (MacroWindow().ask_protect && MacroWindow().ask_protect())
        if (uint8_t* again = bytes_of(addr_of(macro_n))) again[macro::kFlags] |= macro::kProtected;
    return 0;
}

// Checks the structure before reading cables, so the cable loop can rely on the offsets. It also
// changes the macro: illegal internal cables are cleared, and the result is then false although
// the structure is sound.
bool MacroCheck(int32_t macro_n) {
    const song::Addr ma = addr_of(macro_n);
    uint8_t* m = bytes_of(ma);
    if (!m || m[envobj::kType] != kEnvTypeMacro) return false;
    const Fields f = fields(m);
    const uint32_t end = macro::kTable + f.length;
    // The conditions build on each other, from the bounds on the count to the inner area ending
    // before the cables and the whole object lying in the song. Only then are the offsets read.
    bool sound = f.count >= 1 && f.count <= uint32_t(kMostInner) && f.size > 0 && end <= uint32_t(f.cables) &&
                 f.cables <= f.size && 4 * f.count <= f.length && S()->contains(ma + uint32_t(f.size) - 1);
    std::vector<uint32_t> at;
    if (sound) {
        at = offsets(m);
        // The objects lie back to back after the table, each within the inner area.
        uint32_t walk = macro::kTable + 4 * f.count;
        for (uint32_t off : at) {
            // The size word is read only if a minimal header fits in the inner area; otherwise 0
            // makes the next test fail.
            const int32_t size = off + envobj::kMinCableOffset <= end ? i16(m + off) : 0;
            // Requiring each offset to equal the end of the object before rules out gaps, overlaps
            // and duplicates.
            if (off != walk || size < int32_t(envobj::kMinCableOffset) || off + uint32_t(size) > end) {
                sound = false;
                break;
            }
            // The event list has to fit in the inner area too, as the next object starts behind
            // it.
            const int32_t extent = extent_of(ma + off);
            if (extent < size || off + uint32_t(extent) > end) {
                sound = false;
                break;
            }
            walk = off + uint32_t(extent);
        }
        // The last object must end exactly where the inner area ends.
        if (sound && walk != end) sound = false;
        // The last object is the router, pointing back at this macro.
        if (sound) {
            uint8_t* r = m + at.back();
            if (r[envobj::kType] != macro::kTypeRouter || le32(r + macro::kRouterBack) != at.back())
                sound = false;
        }
    }
    if (!sound) {
        app::ShowAlert(3, kAlertFormat);
        return false;
    }
    int illegal = 0;
    for (uint32_t off : at) {
        uint8_t* o = m + off;
        const int32_t size = i16(o);
        for (int32_t c = i16(o + envobj::kCableOffset);
             c >= int32_t(envobj::kMinCableOffset) && c + 4 <= size; c += 4) {
            uint8_t* rec = o + c;
            if (!(rec[2] & macro::kCableInternal)) continue;
            // For an owner at 300 a stored -50 means the target 200. Allowed are the macro's start
            // and another inner object, but not the owner itself.
            const int32_t target = int32_t(off) + 2 * int32_t(i16(rec));
            if (target == 0 ||
                (target != int32_t(off) && std::find(at.begin(), at.end(), uint32_t(target)) != at.end()))
                continue;
            put_le16(rec, 0);
            rec[2] &= uint8_t(~macro::kCableInternal);
            ++illegal;
        }
    }
    // The cleared cables are no longer marked as internal, so a repeated call does not find them
    // again.
    if (illegal) {
        app::ShowAlert(1, kAlertIllegalCable);
        return false;
    }
    return true;
}

// Returns the number of copies made, or -1 if the macro is protected or fails the check. The
// copies are shifted by (dx, dy), put on `layer` and left selected. The macro itself is not
// removed here.
int MacroUnpack(int32_t macro_n, int32_t dx, int32_t dy, int layer) {
    song::SongArena* s = S();
    song::Addr ma = addr_of(macro_n);
    if (!s || !ma || bytes_of(ma)[envobj::kType] != kEnvTypeMacro) return -1;
    if (bytes_of(ma)[macro::kFlags] & macro::kProtected) {
        app::ShowAlert(1, kAlertProtected);
        return -1;
    }
    if (!MacroCheck(macro_n)) return -1;
    const std::vector<uint32_t> at = offsets(bytes_of(ma));
    // Holds the new object number for each inner index; 0 means no copy, since object numbers
    // start at 4.
    std::vector<int32_t> made(at.size(), 0);
    std::vector<int32_t> dropped(at.size(), 0); // bytes of a trailing cable to the router left out
    for (size_t i = 0; i < at.size(); ++i) {
        // Creating an object can move the macro, so its address is fetched in every round.
        ma = addr_of(macro_n);
        const uint8_t* inner = bytes_of(ma) + at[i];
        if (int8_t(inner[envobj::kState]) < 0) continue;
        int32_t extent = extent_of(ma + at[i]);
        const int32_t size = i16(inner);
        // The cable packing gave the last object to reach the router stays behind.
        if (!(inner[envobj::kFlags138] & kEventListFollows) &&
            size - 4 >= i16(inner + envobj::kCableOffset)) {
            const uint8_t* rec = inner + size - 4;
            const int32_t target = int32_t(at[i]) + 2 * int32_t(i16(rec));
            if ((rec[2] & macro::kCableInternal) && target == int32_t(at.back())) dropped[i] = 4;
        }
        extent -= dropped[i];
        const int type = inner[envobj::kType];
        const song::Addr slot = EnvCreateObject(type, -1, -1, extent);
        if (!slot) {
            app::ShowAlert(1, kAlertUnpackMemory);
            continue;
        }
        // An object number is its slot's distance from the start of the environment table.
        const int32_t n = int32_t(slot - song::TableStart(s, song::kTableEnvironment));
        const song::Addr na = addr_of(n);
        ma = addr_of(macro_n);
        if (!na || !ma) continue;
        uint8_t* o = bytes_of(na);
        std::memcpy(o, bytes_of(ma) + at[i], size_t(extent));
        // The copied size word still counts the cable left out, so it is reduced to match the
        // space created.
        if (dropped[i]) put_le16(o, uint16_t(size - 4));
        put_le16(o + envobj::kX, uint16_t(i16(o + envobj::kX) + dx));
        put_le16(o + envobj::kY, uint16_t(i16(o + envobj::kY) + dy));
        put_le16(o + envobj::kLayer, uint16_t(layer));
        o[envobj::kState] = 1;
        put_le16(o + kRemembered, uint16_t(i));
        made[i] = n;
    }
    // Internal cables become plain cables between the copies; any other internal one goes.
    int count = 0;
    // A second pass is needed because a cable may lead to an object copied later, whose number is
    // known only when all copies exist.
    for (size_t i = 0; i < at.size(); ++i) {
        if (!made[i]) continue;
        ++count;
        uint8_t* o = bytes_of(addr_of(made[i]));
        if (!o) continue;
        const int32_t size = i16(o);
        for (int32_t c = i16(o + envobj::kCableOffset); c + 4 <= size; c += 4) {
            uint8_t* rec = o + c;
            if (!(rec[2] & macro::kCableInternal)) continue;
            const uint32_t target = uint32_t(int32_t(at[i]) + 2 * int32_t(i16(rec)));
            const auto j = std::find(at.begin(), at.end(), target);
            // The position in the offset table leads to the new number. A link to the macro's
            // start is not in the table, and the Router has no copy, so both give 0, an empty
            // cable.
            const int32_t dest = j == at.end() ? 0 : made[size_t(j - at.begin())];
            put_le16(rec, uint16_t(dest));
            rec[2] &= uint8_t(~macro::kCableInternal);
        }
    }
    return count;
}

} // namespace mizar::environment
