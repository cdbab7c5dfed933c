// The three assignment indexes: filtered, shadowed and sorted copies of the list, the port tables
// beside them, and the snapshot through which the real-time matcher reads the input index.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "assignment_state.h"
#include "state.h"

namespace mizar::hardware::surface {
using namespace detail;

static_assert(std::endian::native == std::endian::little, "zone mode fields are read as native words");

namespace {
// Zone headers carry their display mode in `object` and their input mode in `memoryOffset`;
// the real-time refill reads and clamps them while the GUI may read them.
std::atomic_ref<int16_t> display_mode_of(uint8_t* r) {
    // std::atomic_ref needs its object aligned for the type, so the object field must stay on a
    // 2-byte boundary and the memory offset field on a 4-byte one.
    return std::atomic_ref<int16_t>(*reinterpret_cast<int16_t*>(r + asg::kObject));
}
std::atomic_ref<int32_t> input_mode_of(uint8_t* r) {
    return std::atomic_ref<int32_t>(*reinterpret_cast<int32_t*>(r + asg::kMemoryOffset));
}
// Limits both mode numbers of a zone to lo and hi, inclusive, and writes a field only when its
// value changes. walk_active calls it twice per zone, as the lower limit is known at the header
// and the upper one only at the zone's end.
void clamp_zone(uint8_t* zone, int32_t lo, int32_t hi) {
    auto d = display_mode_of(zone);
    auto in = input_mode_of(zone);
    int32_t dv = d.load(std::memory_order_relaxed), iv = in.load(std::memory_order_relaxed);
    const int32_t nd = std::clamp(dv, lo, hi), ni = std::clamp(iv, lo, hi);
    if (nd != dv) d.store(int16_t(nd), std::memory_order_relaxed);
    if (ni != iv) in.store(ni, std::memory_order_relaxed);
}
void set_flag_bit(uint8_t* r, uint8_t bit, bool on) {
    // The bit is changed by one atomic operation, so atomic changes to other bits of the same flag
    // byte are not lost.
    std::atomic_ref<uint8_t> f(r[asg::kFlags]);
    if (on)
        f.fetch_or(bit, std::memory_order_relaxed);
    else
        f.fetch_and(uint8_t(~bit), std::memory_order_relaxed);
}

bool message_of(Handle h, const uint8_t** d, uint32_t* n) {
    return AssignmentItem(h, kItemMessage, d, n);
}

// Two input messages are the same when every byte pair is equal, or one is the value position
// and the other a data byte within that side's accepted range.
bool same_message(Handle a, Handle b) {
    const uint8_t *da = nullptr, *db = nullptr;
    uint32_t na = 0, nb = 0;
    // Two records without a message do not count as the same, and neither do messages of different
    // length.
    if (!message_of(a, &da, &na) || !message_of(b, &db, &nb) || na != nb) return false;
    for (uint32_t i = 0; i < na; ++i) {
        if (da[i] == db[i]) continue;
        const uint8_t* vr = nullptr;
        uint8_t other = 0;
        if (da[i] == kValueByte && db[i] != kHighByte)
            vr = R(a), other = db[i];
        else if (db[i] == kValueByte && da[i] != kHighByte)
            vr = R(b), other = da[i];
        // With a range of 1 to 64, a value position matches the data byte 64 but not 65. A value
        // position opposite kHighByte leaves vr null and ends the comparison.
        if (!vr || other < vr[asg::kLo7Min] || other > vr[asg::kLo7Max]) return false;
    }
    return true;
}

// Drops ordinary entries whose message an exclusive entry of the same device and element also
// takes. The first pass is a quick way out, since the pairwise search is quadratic. On return only
// the first count entries are valid, and the caller has to respect count or resize.
template <typename Entries> void shadow(Entries& v, uint32_t& count) {
    bool any = false;
    for (uint32_t i = 0; i < count; ++i)
        if (R(v[i].record)[asg::kModeFlags] & kModeExclusive) any = true;
    if (!any) return;
    for (uint32_t i = 0; i < count; ++i) {
        // An entry an earlier exclusive one shadowed is gone already.
        if (!v[i].record) continue;
        const uint8_t* x = R(v[i].record);
        if (!(x[asg::kModeFlags] & kModeExclusive)) continue;
        for (uint32_t j = 0; j < count; ++j) {
            if (j == i || !v[j].record) continue;
            const uint8_t* y = R(v[j].record);
            // Exclusive entries do not shadow each other, so two with the same message both stay.
            if ((y[asg::kModeFlags] & kModeExclusive) || AsgDevice(x) != AsgDevice(y) ||
                AsgElement(x) != AsgElement(y))
                continue;
            // The entry is only marked here, as removing it would shift the positions both loops
            // rely on. The compaction below keeps the order and must come before sorting, because
            // the comparisons read every record.
            if (same_message(v[i].record, v[j].record)) v[j].record = nullptr;
        }
    }
    uint32_t w = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (v[i].record) v[w++] = v[i];
    count = w;
}

// The order of the feedback and label indexes: class, target, code, and for a memory offset of 0
// or more also the kLsBit field.
int compare_keys(const IndexEntry& a, const IndexEntry& b) {
    const uint32_t ca = AsgClass(R(a.record)), cb = AsgClass(R(b.record));
    if (ca != cb) return ca < cb ? -1 : 1;
    if (a.target != b.target) return a.target < b.target ? -1 : 1;
    if (a.code != b.code) return a.code < b.code ? -1 : 1;
    if (AsgMemoryOffset(R(a.record)) >= 0) {
        const uint8_t la = R(a.record)[asg::kLsBit], lb = R(b.record)[asg::kLsBit];
        if (la != lb) return la < lb ? -1 : 1;
    }
    return 0;
}

// The order of the input index: port first, then message, then what the record controls. Entries
// of one port thus stand together, those without a message ahead of those with one.
int compare_input(const IndexEntry& a, const IndexEntry& b) {
    const uint8_t* ra = R(a.record);
    const uint8_t* rb = R(b.record);
    if (ra[asg::kInput] != rb[asg::kInput]) return ra[asg::kInput] < rb[asg::kInput] ? -1 : 1;
    const uint8_t *da = a.message, *db = b.message;
    const uint32_t na = a.message_length, nb = b.message_length;
    const bool ha = da != nullptr, hb = db != nullptr;
    if (ha != hb) return ha ? 1 : -1;
    if (ha) {
        // The common length is compared as unsigned bytes, and on a tie the shorter message comes
        // first: B0 07 stands before B0 07 7F.
        const int c = std::memcmp(da, db, std::min(na, nb));
        if (c != 0) return c < 0 ? -1 : 1;
        if (na != nb) return na < nb ? -1 : 1;
    }
    auto cls = [](const uint8_t* r) {
        const uint32_t c = AsgClass(r);
        // Mode records are ranked as class 0xFF000000, so on the same port and message they come
        // after records of any class below that number.
        return c == kClassMode ? 0xFF000000u : c;
    };
    if (cls(ra) != cls(rb)) return cls(ra) < cls(rb) ? -1 : 1;
    if (a.target != b.target) return a.target < b.target ? -1 : 1;
    if (a.code != b.code) return a.code < b.code ? -1 : 1;
    if (AsgMemoryOffset(ra) >= 0 && ra[asg::kLsBit] != rb[asg::kLsBit])
        return ra[asg::kLsBit] < rb[asg::kLsBit] ? -1 : 1;
    return 0;
}

// The list walk shared by the three indexes: calls keep(entry, mode number) for every ordinary
// record of a zone's current mode (input or display), and mark(entry, active, mode) for all.
template <typename Keep, typename Mark>
void walk_active(const std::vector<IndexEntry>& list, bool input, Keep keep, Mark mark) {
    // Mode titles are numbered through the whole list and do not restart at a zone. Records before
    // the first zone, or between a header and its first title, are active with mode -1. Records
    // under a title without a zone are inactive.
    uint8_t* zone = nullptr;
    int32_t counter = 0, mode = -1;
    bool active = true;
    for (const IndexEntry& e : list) {
        uint8_t* r = R(e.record);
        const uint32_t c = AsgClass(r);
        if (c == kClassZone) {
            // The counter is now one past the zone's last title. A zone with titles 4, 5 and 6 is
            // held to 4 to 7: a stored 9 becomes 7, which matches none of its titles, so no mode
            // of it is active.
            if (zone) clamp_zone(zone, INT16_MIN, counter);
            clamp_zone(r, counter, INT16_MAX);
            zone = r;
            active = true;
            mode = -1;
            continue;
        }
        if (c == kClassModeTitle) {
            const int32_t current = !zone   ? -1
                                    : input ? input_mode_of(zone).load(std::memory_order_relaxed)
                                            : display_mode_of(zone).load(std::memory_order_relaxed);
            active = zone && current == counter;
            mode = counter++;
            continue;
        }
        mark(e, active, mode);
        if (active) keep(e, mode);
    }
    // The last zone has no following header to set its upper limit, so that is done here.
    if (zone) clamp_zone(zone, INT16_MIN, counter);
}
} // namespace

namespace detail {

int32_t EntryTarget(const uint8_t* r) {
    return AsgClass(r) == kClassTrack ? AssignmentTrackRef(r) : AsgObject(r);
}

// Collects what sorting and matching need, so that they don't have to search the record again.
// Message and touch bytes are kept as pointers, not copies, so an entry must be rebuilt when the
// record's items change.
IndexEntry MakeEntry(Handle h) {
    IndexEntry e;
    e.record = h;
    const uint8_t* r = R(h);
    e.target = EntryTarget(r);
    e.code = AsgClass(r) == kClassTrack ? SurfaceParameterCode(r, nullptr) : AsgMemoryOffset(r);
    e.group = int16_t(RecordGroup(r));
    const uint8_t* d = nullptr;
    uint32_t n = 0;
    if (message_of(h, &d, &n) && n > 0) e.first = d[0], e.message = d, e.message_length = n;
    e.touch = AssignmentItem(h, kItemTouch, &d, &n) && n > 0;
    if (e.touch) e.touch_message = d, e.touch_length = n;
    return e;
}

// Fills an array whose entries must already be at least as many as the list, since they are
// written by index and the vector is not grown. Records of the active input modes are collected,
// shadowed and then sorted.
void FillInputArray(const std::vector<IndexEntry>& list, InputSnapshot::Array& out) {
    out.count = 0;
    std::memset(out.ports, 0, sizeof out.ports);
    std::memset(out.items, 0, sizeof out.items);
    walk_active(
        list, true,
        [&](const IndexEntry& e, int32_t) {
            const uint8_t* r = R(e.record);
            // A record without a message is still kept when it has a flip group, because
            // FlipPartner searches this index.
            if (!e.message && r[asg::kFlipGroup] == 0) return;
            out.ports[r[asg::kInput]] = 1;
            // Slot 256 stands for any port; InputPortListened reads it for a negative port number.
            out.ports[256] = 1;
            if (e.first >= 0) out.items[0][r[asg::kInput]] = 1;
            if (e.touch) out.items[1][r[asg::kInput]] = 1;
            out.entries[out.count++] = e;
        },
        [](const IndexEntry&, bool, int32_t) {});
    shadow(out.entries, out.count);
    std::sort(out.entries.begin(), out.entries.begin() + out.count,
              [](const IndexEntry& a, const IndexEntry& b) { return compare_input(a, b) < 0; });
}

void FreeRetiredSnapshots() {
    AssignmentState& s = A();
    if (s.retired.empty()) return;
    // A matcher that entered after the new snapshot was published reads only that one.
    if (s.rt_enter.load(std::memory_order_seq_cst) != s.rt_exit.load(std::memory_order_seq_cst)) return;
    for (InputSnapshot* p : s.retired)
        delete p;
    s.retired.clear();
}

} // namespace detail

namespace {
void build_input() {
    AssignmentState& s = A();
    ++s.index_builds;
    auto* snap = new InputSnapshot;
    snap->list.reserve(s.list.size());
    for (Handle h : s.list)
        snap->list.push_back(MakeEntry(h));
    // Both arrays get room for the full list, so either can be filled without allocating. Only the
    // first is filled here.
    for (auto& a : snap->arrays)
        a.entries.resize(snap->list.size());
    FillInputArray(snap->list, snap->arrays[0]);
    for (Handle d = SurfaceDeviceListHead(); d; d = NextSurfaceDevice(d))
        if (DeviceOnline(d)) snap->online_ports |= 1u << (d->data[devhdr::kInPort] & 31);
    --s.index_builds;
    // The snapshot is complete before it is exchanged in, so a matcher sees the old one or the new
    // one and nothing half built. The old one is set aside, not deleted, as a matcher may still be
    // reading it.
    InputSnapshot* old = s.input.exchange(snap, std::memory_order_seq_cst);
    if (old) s.retired.push_back(old);
    FreeRetiredSnapshots();
}

void build_feedback() {
    AssignmentState& s = A();
    ++s.index_builds;
    std::vector<IndexEntry> list;
    list.reserve(s.list.size());
    for (Handle h : s.list)
        list.push_back(MakeEntry(h));
    s.feedback.clear();
    std::memset(s.feedback_ports, 0, sizeof s.feedback_ports);
    walk_active(
        list, false,
        [&](const IndexEntry& e, int32_t) {
            const uint8_t* r = R(e.record);
            // Records without feedback are left out unless they belong to a flip group.
            if (r[asg::kFeedback] == 0 && r[asg::kFlipGroup] == 0) return;
            if (Handle d = AssignmentDevice(r)) {
                s.feedback_ports[d->data[devhdr::kOutPort]] = 1;
                s.feedback_ports[256] = 1;
            }
            s.feedback.push_back(e);
        },
        [](const IndexEntry& e, bool active, int32_t mode) {
            uint8_t* r = R(e.record);
            // Mode and active flag are written to every ordinary record, including those the index
            // leaves out. A record outside any mode gets -1, stored as 0xFFFF.
            platform::put_le16(r + asg::kModeIndex, uint16_t(int16_t(mode)));
            set_flag_bit(r, kAsgActive, active);
        });
    uint32_t n = uint32_t(s.feedback.size());
    shadow(s.feedback, n);
    s.feedback.resize(n);
    std::sort(s.feedback.begin(), s.feedback.end(),
              [](const IndexEntry& a, const IndexEntry& b) { return compare_keys(a, b) < 0; });
    // The label index: records of the display modes whose label shows on a text display.
    s.label.clear();
    walk_active(
        list, false,
        [&](const IndexEntry& e, int32_t) {
            if (AssignmentLabelClass(e.record) < 0) return;
            const uint8_t* r = R(e.record);
            // A record with a device needs a reachable module whose answer for this element is not
            // 0. FindLearnedElement uses the same request for the display width. Records without a
            // device are kept.
            if (Handle d = AssignmentDevice(r)) {
                SurfaceModInfo* mi = DeviceModInfo(d);
                if (!mi || !mi->dispatch_entry || SurfaceDispatch(d, 3, intptr_t(AsgElement(r)), 1) == 0)
                    return;
            }
            s.label.push_back(e);
        },
        [](const IndexEntry&, bool, int32_t) {});
    n = uint32_t(s.label.size());
    shadow(s.label, n);
    s.label.resize(n);
    std::sort(s.label.begin(), s.label.end(),
              [](const IndexEntry& a, const IndexEntry& b) { return compare_keys(a, b) < 0; });
    --s.index_builds;
}
} // namespace

// With full at 0 the input index stays as it is, and only the feedback and label indexes are
// renewed. Changes to ports or messages therefore need a full rebuild.
int32_t RebuildAssignmentIndexes(int full) {
    AssignmentState& s = A();
    s.rebuilt = true;
    if (full) {
        s.index_busy.fetch_add(1);
        build_input();
        s.index_busy.fetch_sub(1);
    }
    // The groups are laid out before build_feedback, which reads each record's group into its
    // entry.
    LayoutSurfaceGroups();
    build_feedback();
    return 0;
}

// A kind other than input or feedback is answered from the label index. Before the first input
// build there is no snapshot, and the count is 0.
int32_t AssignmentIndexCount(int kind) {
    AssignmentState& s = A();
    if (kind == kInputIndex) {
        InputSnapshot* p = s.input.load(std::memory_order_acquire);
        return p ? int32_t(p->Live().count) : 0;
    }
    return int32_t(kind == kFeedbackIndex ? s.feedback.size() : s.label.size());
}

Handle AssignmentIndexEntry(int kind, int32_t k) {
    AssignmentState& s = A();
    if (k < 0) return nullptr;
    if (kind == kInputIndex) {
        InputSnapshot* p = s.input.load(std::memory_order_acquire);
        if (!p) return nullptr;
        const auto& a = p->Live();
        return uint32_t(k) < a.count ? a.entries[size_t(k)].record : nullptr;
    }
    const auto& v = kind == kFeedbackIndex ? s.feedback : s.label;
    return size_t(k) < v.size() ? v[size_t(k)].record : nullptr;
}

// Returns the first entry in index order with the same flip group and device but another element.
// Since the live input index is searched, a partner in an inactive mode is not found.
Handle FlipPartner(Handle record) {
    if (!record) return nullptr;
    const uint8_t* r = R(record);
    const uint8_t flip = r[asg::kFlipGroup];
    if (flip == 0) return nullptr;
    InputSnapshot* p = A().input.load(std::memory_order_acquire);
    if (!p) return nullptr;
    const auto& a = p->Live();
    for (uint32_t i = 0; i < a.count; ++i) {
        Handle h = a.entries[i].record;
        const uint8_t* x = R(h);
        if (h != record && x[asg::kFlipGroup] == flip && AsgDevice(x) == AsgDevice(r) &&
            AsgElement(x) != AsgElement(r))
            return h;
    }
    return nullptr;
}

bool PortCarriesSurfaceFeedback(int port) {
    AssignmentState& s = A();
    if (s.filter_suspended.load(std::memory_order_acquire)) return false;
    // A negative port asks whether any port carries feedback. Other numbers use their low 8 bits,
    // so 257 reads slot 1. While the filter is suspended the answer is false for all ports.
    return s.feedback_ports[port < 0 ? 256 : (port & 255)] != 0;
}
void SuspendSurfacePortFilter() {
    A().filter_suspended.store(true, std::memory_order_release);
}
void ResumeSurfacePortFilter() {
    A().filter_suspended.store(false, std::memory_order_release);
}

bool InputPortListened(int port) {
    InputSnapshot* p = A().input.load(std::memory_order_acquire);
    return p && p->Live().ports[port < 0 ? 256 : (port & 255)];
}

int32_t AssignmentIndexBusy() {
    return A().index_busy.load();
}
// Callers pair +1 with -1 around their work on the list, so nested users add up and the count
// returns to 0 when the last one is done.
void RaiseAssignmentIndexBusy(int32_t delta) {
    A().index_busy.fetch_add(delta);
}
int32_t AssignmentIndexBuilds() {
    return A().index_builds;
}
bool& AssignmentIndexesRebuilt() {
    return A().rebuilt;
}
int32_t RetiredInputIndexes() {
    return int32_t(A().retired.size());
}

// Returns the module to its empty state, including match and group state, filters and counters.
// The counters are set outright, so this must not run between a raise and a lowering of the busy
// count.
void ClearAssignments() {
    AssignmentState& s = A();
    for (Handle h : s.list)
        app::HandleFree(h);
    s.list.clear();
    s.feedback.clear();
    s.label.clear();
    std::memset(s.feedback_ports, 0, sizeof s.feedback_ports);
    delete s.input.exchange(nullptr);
    for (InputSnapshot* p : s.retired)
        delete p;
    s.retired.clear();
    s.filter_suspended.store(false);
    s.index_busy.store(0);
    ResetMatchState();
    ResetGroups();
    s.update_depth = 0;
    s.next_refresh = 0;
    s.flash_end = 0;
    s.group_filter = -1;
    s.device_filter = nullptr;
    s.sent_per_port.clear();
    s.blank = false;
}

} // namespace mizar::hardware::surface
