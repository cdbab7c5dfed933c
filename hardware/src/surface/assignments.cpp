// Assignment records and the assignment list: fields, tagged items with checked lengths, list
// order with its zones and modes, lookups by field mask and the module's default set.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "assignment_state.h"
#include "state.h"

namespace mizar::hardware::surface {
using namespace detail;

namespace detail {
AssignmentState& A() {
    static AssignmentState s;
    return s;
}
} // namespace detail

uint32_t AsgClass(const uint8_t* r) {
    return platform::le32(r + asg::kClass);
}
int16_t AsgObject(const uint8_t* r) {
    return int16_t(platform::le16(r + asg::kObject));
}
int32_t AsgMemoryOffset(const uint8_t* r) {
    return int32_t(platform::le32(r + asg::kMemoryOffset));
}
int16_t AsgFactor(const uint8_t* r) {
    return int16_t(platform::le16(r + asg::kFactor));
}
uint32_t AsgDevice(const uint8_t* r) {
    return platform::le32(r + asg::kDevice);
}
uint32_t AsgElement(const uint8_t* r) {
    return platform::le32(r + asg::kElement);
}
void SetAsgClass(uint8_t* r, uint32_t v) {
    platform::put_le32(r + asg::kClass, v);
}
void SetAsgObject(uint8_t* r, int16_t v) {
    platform::put_le16(r + asg::kObject, uint16_t(v));
}
void SetAsgMemoryOffset(uint8_t* r, int32_t v) {
    platform::put_le32(r + asg::kMemoryOffset, uint32_t(v));
}
void SetAsgFactor(uint8_t* r, int16_t v) {
    platform::put_le16(r + asg::kFactor, uint16_t(v));
}
void SetAsgDevice(uint8_t* r, uint32_t id) {
    platform::put_le32(r + asg::kDevice, id);
}
void SetAsgElement(uint8_t* r, uint32_t v) {
    platform::put_le32(r + asg::kElement, v);
}

// Answers the live device the record names, or null. Id 0 means none, and an id with its top bit
// set is refused too: the stored form 0xFF000002 reads as negative and names nothing until
// InsertAssignment has turned it into an id.
Handle AssignmentDevice(const uint8_t* r) {
    const uint32_t id = AsgDevice(r);
    if (id == 0 || int32_t(id) < 0) return nullptr;
    // The id comes from a record a module or a file handed over: only a live device is taken.
    void* object = SurfaceObjectOf(id);
    // The object found for the id is compared by address and not read, so an id that belongs to
    // something other than a listed device simply matches nothing.
    for (Handle d = SurfaceDeviceListHead(); d; d = NextSurfaceDevice(d))
        if (d == object) return d;
    return nullptr;
}

// ---- Items.

namespace {
// Reads a variable-length number that must end before `end`; false when it does not.
bool read_length(const uint8_t*& p, const uint8_t* end, uint32_t* value) {
    // Seven bits a byte, highest group first, top bit set while more follow: 0x81 0x05 gives (1 <<
    // 7) | 5 = 133. A fourth byte that still has its top bit set makes the read fail, so a length
    // has at most 28 bits.
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        if (p >= end) return false;
        const uint8_t b = *p++;
        v = (v << 7) | (b & 0x7F);
        if (!(b & 0x80)) {
            *value = v;
            return true;
        }
    }
    return false;
}

// Walks the items; calls `each` (tag, data, length, item start) until it answers true. Answers
// the end byte's offset, or -1 when an item runs past the record.
template <typename F> int64_t walk_items(const uint8_t* bytes, uint32_t size, F each) {
    if (size < kEmptyAssignmentBytes) return -1;
    const uint8_t* end = bytes + size;
    const uint8_t* p = bytes + kAssignmentHeadBytes;
    while (p < end) {
        const uint8_t* start = p;
        const uint8_t tag = *p++;
        if (tag == 0) return start - bytes;
        uint32_t n = 0;
        // The length is compared with the bytes left instead of being added to the pointer, so a
        // huge one cannot step past the end. An item may reach the last byte, but then the end
        // byte is missing and the answer is -1.
        if (!read_length(p, end, &n) || n > uint32_t(end - p)) return -1;
        if (each(tag, p, n, start)) return start - bytes;
        p += n;
    }
    return -1;
}
} // namespace

bool AssignmentItemIn(const uint8_t* bytes, uint32_t size, uint8_t tag, const uint8_t** data,
                      uint32_t* length) {
    // walk_items answers 0 or more both when stopped at an item and when it reached the end byte,
    // so a hit needs its own flag. The first item with the tag wins; without one, *data and
    // *length stay as they were.
    bool found = false;
    walk_items(bytes, size, [&](uint8_t t, const uint8_t* d, uint32_t n, const uint8_t*) {
        if (t != tag) return false;
        *data = d;
        *length = n;
        found = true;
        return true;
    });
    return found;
}

bool AssignmentItem(Handle record, uint8_t tag, const uint8_t** data, uint32_t* length) {
    return record && AssignmentItemIn(record->data, Size(record), tag, data, length);
}

bool AssignmentRecordValid(const uint8_t* bytes, uint32_t size) {
    return walk_items(bytes, size, [](uint8_t, const uint8_t*, uint32_t, const uint8_t*) { return false; }) >=
           0;
}

uint32_t AssignmentRecordSize(const uint8_t* bytes, uint32_t size) {
    const int64_t end =
        walk_items(bytes, size, [](uint8_t, const uint8_t*, uint32_t, const uint8_t*) { return false; });
    // Counts the end byte in and leaves out whatever lies behind it: an end byte at offset 60
    // gives a size of 61. 0 stands for a damaged record.
    return end < 0 ? 0 : uint32_t(end + 1);
}

// Builds the new record in a buffer, with the item replaced, added or, for length 0, removed, then
// resizes the handle and copies back. The buffer is complete before the resize, so `bytes` may
// point into the same record. Answers the item's data, the record's start after a removal, or null
// on failure.
uint8_t* SetAssignmentItem(Handle record, uint8_t tag, const uint8_t* bytes, uint32_t length) {
    if (!record || tag == 0) return nullptr;
    const uint32_t size = AssignmentRecordSize(record->data, Size(record));
    if (size == 0) return nullptr;
    std::vector<uint8_t> out(record->data, record->data + kAssignmentHeadBytes);
    uint8_t* data = nullptr;
    size_t data_at = 0;
    bool placed = false;
    auto put_item = [&](const uint8_t* d, uint32_t n) {
        out.push_back(tag);
        uint8_t len[5];
        const uint8_t* e = WriteVarLength(len, n);
        out.insert(out.end(), len, const_cast<uint8_t*>(e));
        data_at = out.size();
        out.insert(out.end(), d, d + n);
    };
    walk_items(record->data, size, [&](uint8_t t, const uint8_t* d, uint32_t n, const uint8_t* start) {
        if (t == tag) {
            if (length && !placed) put_item(bytes, length);
            // Set for a removal too. The new item takes the place of the first one with its tag
            // and later duplicates are dropped, so at most one is left.
            placed = true;
        } else {
            out.insert(out.end(), start, d + n);
        }
        return false;
    });
    if (length && !placed) put_item(bytes, length);
    out.push_back(0);
    if (SurfaceResizeHandleQuiet(record, uint32_t(out.size())) != 0) return nullptr;
    // The resize may have moved the block, so record->data is read again; pointers taken from the
    // record before this call are stale.
    std::memcpy(record->data, out.data(), out.size());
    data = length ? record->data + data_at : record->data;
    return data;
}

Handle NewAssignment(const uint8_t* head) {
    Handle h = SurfaceNewHandleClearQuiet(kEmptyAssignmentBytes);
    if (h && head) std::memcpy(h->data, head, kAssignmentHeadBytes);
    if (h) h->data[kAssignmentHeadBytes] = 0;
    return h;
}

Handle AssignmentFromBytes(const uint8_t* bytes, uint32_t size) {
    const uint32_t n = bytes ? AssignmentRecordSize(bytes, size) : 0;
    if (n == 0) return nullptr;
    Handle h = SurfaceNewHandleQuiet(n);
    if (h) std::memcpy(h->data, bytes, n);
    return h;
}

// One shared record over static storage, filled on the first call. It must not be freed, resized
// or written to, since later callers get the same one.
Handle NullAssignment() {
    // Class 4, function 20: a function that never has a value.
    static app::HandleRecord record;
    static uint8_t bytes[kEmptyAssignmentBytes];
    if (!record.data) {
        SetAsgClass(bytes, kClassGlobal);
        SetAsgObject(bytes, 20);
        record.data = bytes;
        record.size = sizeof bytes;
    }
    return &record;
}

// ---- The list.

int32_t AssignmentListCount() {
    return int32_t(A().list.size());
}
Handle AssignmentAt(int32_t k) {
    return k >= 0 && k < AssignmentListCount() ? A().list[size_t(k)] : nullptr;
}
int32_t AssignmentPosition(Handle record) {
    auto& l = A().list;
    auto it = std::find(l.begin(), l.end(), record);
    return it == l.end() ? -1 : int32_t(it - l.begin());
}

// Opens null slots for the caller to fill; a position outside the list appends them. Fill them
// before other calls walk the list: FindAssignment and the zone walks read the records without
// testing for null.
int32_t InsertAssignmentSlots(int32_t position, int32_t count) {
    auto& l = A().list;
    if (position < 0 || position > int32_t(l.size())) position = int32_t(l.size());
    l.insert(l.begin() + position, size_t(count), nullptr);
    return 1;
}

// The list keeps the handle itself, not a copy, so a listed record must not be freed. The indexes
// are not rebuilt here or in MoveAssignment: the caller does that once, after its last change.
void InsertAssignment(Handle record, int32_t position, bool send_now) {
    if (!record) return;
    // A stored record names its device by list index (top byte 0xFF); all ones is none.
    if (app::HandleGetSize(record) >= kAssignmentHeadBytes) {
        uint8_t* r = R(record);
        const uint32_t stored = AsgDevice(r);
        // For example 0xFF000002 becomes the id of the device at list index 2. The low 16 bits are
        // signed, so 0xFF00FFFF gives index -1 and, with no device for it, id 0.
        if ((stored >> 24) == 0xFF) {
            const int16_t index = int16_t(stored & 0xFFFF);
            Handle d = stored == 0xFFFFFFFFu || index < 0 ? nullptr : SurfaceDeviceAt(index);
            SetAsgDevice(r, d ? SurfaceIdOf(d) : 0);
        }
    }
    auto& l = A().list;
    if (position < 0 || position > int32_t(l.size())) position = int32_t(l.size());
    l.insert(l.begin() + position, record);
    if (send_now) {
        SendAssignmentLabel(record, 0);
        SendAssignmentValue(record, 0);
    }
}

// `to` is the position after the move, as the insert works on the list already shortened by the
// erase: moving 0 to 2 in a, b, c, d gives b, c, a, d. An index outside the list means the last
// record.
void MoveAssignment(int32_t to, int32_t from) {
    auto& l = A().list;
    const int32_t n = int32_t(l.size());
    if (from < 0 || from >= n) from = n - 1;
    if (to < 0 || to >= n) to = n - 1;
    // With an empty list both indexes are -1 by now, so this return must come before the list is
    // read.
    if (n == 0 || to == from) return;
    Handle h = l[size_t(from)];
    l.erase(l.begin() + from);
    l.insert(l.begin() + to, h);
}

void RemoveAssignment(Handle record) {
    auto& l = A().list;
    auto it = std::find(l.begin(), l.end(), record);
    if (it == l.end()) return;
    // The busy count is raised just while the list changes. The rebuild afterwards cannot be left
    // out: index entries point into the records' bytes, and the caller, who still owns the removed
    // record, may free it.
    ++A().index_busy;
    l.erase(it);
    A().deleted_since = true;
    --A().index_busy;
    RebuildAssignmentIndexes(1);
}

Handle NthModeRecord(int32_t n) {
    int32_t k = 0;
    for (Handle h : A().list)
        if (h && AsgClass(R(h)) == kClassModeTitle && k++ == n) return h;
    return nullptr;
}

int32_t NextZoneOrModeIndex(int32_t position) {
    const auto& l = A().list;
    for (int32_t i = std::max(position, 0); i < int32_t(l.size()); ++i) {
        const uint32_t c = AsgClass(R(l[size_t(i)]));
        if (c == kClassZone || c == kClassModeTitle) return i;
    }
    return -1;
}

// Counts the mode titles above the device's first record. A device without records gets the count
// of the whole list, which fits a section about to be appended.
int32_t ModesBeforeDevice(Handle device) {
    const uint32_t id = SurfaceIdOf(device);
    int32_t modes = 0;
    for (Handle h : A().list) {
        if (AsgDevice(R(h)) == id) return modes;
        if (AsgClass(R(h)) == kClassModeTitle) ++modes;
    }
    return modes;
}

// One pass over the list, with `cur` started afresh at each zone header. Once the record is found,
// the walk goes on to the next zone header to learn the zone's last mode or, outside a zone, stops
// at the next mode title. Mode numbers count titles over the whole list, not per zone.
bool ZoneInfoOfAssignment(Handle record, ZoneInfo* info) {
    ZoneInfo cur;
    int32_t counter = 0;
    bool found = false;
    for (Handle h : A().list) {
        const uint8_t* r = R(h);
        const uint32_t c = AsgClass(r);
        if (c == kClassZone) {
            if (found) break;
            cur = ZoneInfo{};
            cur.zone = h;
            cur.display_mode = AsgObject(r);
        } else if (c == kClassModeTitle) {
            if (found && cur.zone) {
                // Keep counting the zone's modes after the record.
            } else if (found) {
                break;
            }
            if (cur.zone) {
                if (cur.first_mode < 0) cur.first_mode = counter, cur.first_header = h;
                cur.last_mode = counter, cur.last_header = h;
                if (counter == cur.display_mode) cur.display_header = h;
            }
            if (!found) cur.own_mode = counter, cur.own_header = h;
            ++counter;
        }
        // Tested after the class handling, so a mode title passed as the record counts as its own
        // mode, and a zone header as its own zone.
        if (h == record) found = true;
    }
    if (found && info) *info = cur;
    return found;
}

// ---- Finding by mask.

namespace {
// An item missing from both records counts as equal; an empty item on one side and none on the
// other does not.
bool item_equal(Handle a, Handle b, uint8_t tag) {
    const uint8_t *da = nullptr, *db = nullptr;
    uint32_t na = 0, nb = 0;
    const bool ha = AssignmentItem(a, tag, &da, &na), hb = AssignmentItem(b, tag, &db, &nb);
    if (ha != hb) return false;
    return !ha || (na == nb && std::memcmp(da, db, na) == 0);
}

// A null title asks for no header above the record. An empty title that is not null matches a
// header with an empty name or no name item.
bool title_equal(Handle header, const uint8_t* title, uint32_t len) {
    if (!header) return title == nullptr;
    if (!title) return false;
    const uint8_t* d = nullptr;
    uint32_t n = 0;
    if (!AssignmentItem(header, kItemName, &d, &n)) return len == 0;
    return n == len && std::memcmp(d, title, n) == 0;
}

struct FieldMask {
    uint32_t bit;
    int offset, width;
};
constexpr FieldMask kFields[] = {
    {0x1, asg::kFlipGroup, 1},    {0x2, asg::kFlags, 1},         {0x4, asg::kClass, 4},
    {0x8, asg::kObject, 2},       {0x10, asg::kMemoryOffset, 4}, {0x20, asg::kLsBit, 1},
    {0x40, asg::kSpare13, 1},     {0x80, asg::kFeedback, 1},     {0x100, asg::kInput, 1},
    {0x200, asg::kFormat, 1},     {0x400, asg::kLo7Min, 1},      {0x800, asg::kLo7Max, 1},
    {0x1000, asg::kModeFlags, 1}, {0x2000, asg::kFactor, 2},     {0x4000, asg::kDevice, 4},
    {0x8000, asg::kElement, 4},
};
} // namespace

// Answers the position of the first record that agrees with the template in what the mask selects,
// or -1. Above the field bits, 0x10000 to 0x80000 compare the items with tags 1 to 4, 0x100000 the
// device's group, 0x200000 and 0x400000 the zone and mode titles, and 0x800000 the record's group.
int32_t FindAssignment(uint32_t mask, Handle templ, const uint8_t* zone_title, uint32_t zone_len,
                       const uint8_t* mode_title, uint32_t mode_len) {
    if (!templ) return -1;
    const uint8_t* t = R(templ);
    const int tgroup = RecordGroup(t);
    const Handle tdev = AssignmentDevice(t);
    Handle zone = nullptr, mode = nullptr;
    const auto& l = A().list;
    for (size_t i = 0; i < l.size(); ++i) {
        Handle h = l[i];
        const uint8_t* r = R(h);
        bool ok = true;
        for (const FieldMask& f : kFields)
            if ((mask & f.bit) && std::memcmp(r + f.offset, t + f.offset, size_t(f.width)) != 0) ok = false;
        for (int k = 0; ok && k < 4; ++k)
            if ((mask & (0x10000u << k)) && !item_equal(h, templ, uint8_t(k + 1))) ok = false;
        if (ok && (mask & 0x100000)) {
            Handle d = AssignmentDevice(r);
            ok = d && tdev && DeviceGroup(d) == DeviceGroup(tdev);
        }
        // The headers above the record: a zone resets the mode.
        const uint32_t c = AsgClass(r);
        // A zone header has nothing above it and a mode title just its zone. `zone` and `mode`
        // move on after the tests, so here they still describe the headers passed before this
        // record.
        Handle zone_above = c == kClassZone ? nullptr : zone;
        Handle mode_above = c == kClassZone || c == kClassModeTitle ? nullptr : mode;
        if (ok && (mask & 0x200000)) ok = title_equal(zone_above, zone_title, zone_len);
        if (ok && (mask & 0x400000)) ok = title_equal(mode_above, mode_title, mode_len);
        if (ok && (mask & 0x800000)) ok = RecordGroup(r) == tgroup;
        if (ok) return int32_t(i);
        if (c == kClassZone) zone = h, mode = nullptr;
        if (c == kClassModeTitle) mode = h;
    }
    return -1;
}

// ---- The module's defaults.

namespace {
constexpr uint32_t kMaxTemplateBytes = 4096;

Handle prepare_template(const uint8_t* bytes, Handle device) {
    // A module's record has no size of its own: its items must end within kMaxTemplateBytes.
    Handle h = AssignmentFromBytes(bytes, kMaxTemplateBytes);
    if (!h) return nullptr;
    uint8_t* r = R(h);
    SetAsgDevice(r, SurfaceIdOf(device));
    // A device that listens to any port (0) gives records that do (255).
    const uint8_t in_port = device->data[devhdr::kInPort];
    r[asg::kInput] = in_port == 0 ? 255 : in_port;
    r[asg::kFlags] |= kAsgSelected;
    switch (AsgClass(r)) {
    case kClassMode:
    case kClassKey:
    case kClassKeyCommand:
        SetAsgMemoryOffset(r, 0);
        break;
    case kClassZone:
        r[asg::kModeFlags] = 0;
        SetAsgMemoryOffset(r, 0);
        break;
    case kClassModeTitle:
        SetAsgObject(r, 0);
        r[asg::kModeFlags] = 0;
        SetAsgMemoryOffset(r, 0);
        break;
    case kClassSequence:
        SetAsgObject(r, 0);
        break;
    default:
        break;
    }
    std::memset(r + asg::kCleared, 0, kAssignmentHeadBytes - asg::kCleared);
    // Must follow the switch, which zeroes this byte for zones and mode titles. The search for
    // ordinary defaults compares the byte, so a listed record without this mark is not matched and
    // a new one is inserted.
    r[asg::kModeFlags] |= kModeFromDefaults;
    return h;
}

bool name_of(Handle h, const uint8_t** d, uint32_t* n) {
    if (AssignmentItem(h, kItemName, d, n)) return true;
    *d = nullptr;
    *n = 0;
    return false;
}
} // namespace

// Asks the module for its records one by one and merges them into the list: a default already
// there is kept and at most moved, a missing one is inserted. The round with k = -1 makes the zone
// header from the device's name. Answers the number inserted.
int32_t InstallModuleDefaultAssignments(Handle device, int32_t button_count) {
    if (!device) return 0;
    LayoutSurfaceGroups();
    // The defaults version of the device says which module version installed its records; it is
    // written once the module's set is in.
    platform::put_le16(device->data + devhdr::kDefaultsVersion, 0);
    // Put back at the end, so the loop below must be left by break and not by return.
    Handle previous = CurrentSurfaceDevice();
    SelectSurfaceDevice(device);
    SurfaceModInfo* mi = DeviceModInfo(device);
    int32_t created = 0;
    if (mi && mi->dispatch_entry) {
        const int32_t M = ModesBeforeDevice(device);
        int32_t insert_at = AssignmentListCount(), section = insert_at;
        const uint8_t* zone_name = nullptr;
        uint32_t zone_len = 0;
        const uint8_t* mode_name = nullptr;
        uint32_t mode_len = 0;
        for (int32_t k = -1;; ++k) {
            Handle t = nullptr;
            if (k < 0) {
                char title[64];
                std::snprintf(title, sizeof title, "Control Surface: %s", SurfaceDeviceName(device).c_str());
                uint8_t head[kAssignmentHeadBytes] = {};
                SetAsgClass(head, kClassZone);
                Handle z = NewAssignment(head);
                if (z && SetAssignmentItem(z, kItemName, reinterpret_cast<const uint8_t*>(title),
                                           uint32_t(std::strlen(title)))) {
                    t = prepare_template(R(z), device);
                }
                app::HandleFree(z);
                if (!t) break;
            } else {
                const intptr_t got = button_count < 0 ? SurfaceDispatch(device, 13, k)
                                                      : SurfaceDispatch(device, 14, k, button_count);
                // 0 ends the set, and 1 to 100 means no record for this k but more to ask for.
                // Another value is taken as the address of a record.
                if (got == 0) break;
                if (got > 0 && got < 101) continue;
                t = prepare_template(reinterpret_cast<const uint8_t*>(got), device);
                if (!t) continue; // a damaged record is refused, the next one is asked for
            }
            uint8_t* r = R(t);
            const uint32_t c = AsgClass(r);
            // The module numbers its modes from its own first one. With three modes above the
            // device's section, its mode 1 becomes 4.
            if (c == kClassMode) SetAsgObject(r, int16_t(AsgObject(r) + M));
            if (c >= kClassTrack && c <= kClassSequence) {
                const uint8_t* d = nullptr;
                uint32_t n = 0;
                if (!AssignmentItem(t, kItemFlash, &d, &n))
                    SetAssignmentItem(t, kItemFlash, reinterpret_cast<const uint8_t*>("@tp"), 3);
                r = R(t);
            }
            int32_t found = -1;
            if (c == kClassZone || c == kClassModeTitle) {
                // Both masks compare class, factor, device, element and the items with tags 2 and
                // 4; the second adds the zone's title. The object field is left out, so a zone is
                // recognised even after the mode it shows has changed.
                found = c == kClassZone ? FindAssignment(0xAE004, t)
                                        : FindAssignment(0x2AE004, t, zone_name, zone_len);
                if (found < 0) {
                    InsertAssignment(t, insert_at, false);
                    ++created;
                    found = insert_at;
                    insert_at = found + 1;
                } else {
                    app::HandleFree(t);
                    // Additions to an existing section go to its end: with this header at 4 and
                    // the next one at 9, insert_at becomes 9 and section 5.
                    const int32_t next = NextZoneOrModeIndex(found + 1);
                    insert_at = next < 0 ? AssignmentListCount() : next;
                }
                section = found + 1;
                // The names come from the listed header because t has been freed if the header
                // already existed. They point into that record and serve the searches of the
                // following rounds.
                Handle header = AssignmentAt(found);
                if (c == kClassZone) {
                    name_of(header, &zone_name, &zone_len);
                    mode_name = nullptr;
                    mode_len = 0;
                } else {
                    name_of(header, &mode_name, &mode_len);
                }
                continue;
            }
            // Compares both titles, the item with tag 1 and the head fields except flags, format
            // and factor, so a default edited in those three is still found and not installed
            // twice.
            found = FindAssignment(0x61DDFD, t, zone_name, zone_len, mode_name, mode_len);
            if (found < 0) {
                InsertAssignment(t, insert_at, false);
                ++insert_at;
                ++created;
            } else {
                app::HandleFree(t);
                // Taking out a record in front of the section shifts the section down by one. With
                // section 5, insert_at 9 and found 2, the record goes to 8, section becomes 4 and
                // insert_at stays 9, right behind it.
                if (found < section) {
                    MoveAssignment(insert_at - 1, found);
                    --section;
                } else if (found >= insert_at) {
                    // A record from further down is pulled up to insert_at. One found between
                    // section and insert_at stays where it is.
                    MoveAssignment(insert_at, found);
                    ++insert_at;
                }
            }
        }
    }
    if (mi) platform::put_le16(device->data + devhdr::kDefaultsVersion, mi->module_version);
    SelectSurfaceDevice(previous);
    // One rebuild covers the inserts and moves above. It must come before the loop, which reads
    // the feedback index.
    RebuildAssignmentIndexes(1);
    for (int32_t k = 0; k < AssignmentIndexCount(kFeedbackIndex); ++k)
        QueueAssignmentValue(AssignmentIndexEntry(kFeedbackIndex, k));
    UpdateAllLabels(0, -1);
    return created;
}

} // namespace mizar::hardware::surface
