// Surface groups: devices side by side in the setup window form one surface whose strips and
// parameter pages continue from device to device; the group settings rows and the bank sizes.
#include <algorithm>
#include <atomic>

#include "assignment_state.h"
#include "state.h"

namespace mizar::hardware::surface {
using namespace detail;

namespace grp {
// Byte offsets of the signed 16-bit layout fields kept inside each device's own data block.
// LayoutSurfaceGroups reads the position at kX and kY through LeftNeighbourDevice and writes the
// other six. DeviceGroup and SurfaceDeviceBankOffset read them back later, while the sums for a
// whole group live in AssignmentState. The getters combine those sums with the stored settings to
// cap bank positions, so a changed set of online devices needs a new layout before they answer
// correctly.
constexpr int kX = 8, kY = 10, kStripCount = 216, kChain = 218, kStripOffset = 220, kGroup = 222,
              kBankCount = 226, kBankOffset = 228;
} // namespace grp

namespace {
// The cast to int16_t makes a stored 0xFFFF read as -1, the value the layout uses for an
// unassigned group.
int16_t get16(Handle d, int off) {
    return int16_t(platform::le16(d->data + off));
}
void put16(Handle d, int off, int v) {
    platform::put_le16(d->data + off, uint16_t(int16_t(v)));
}
// Keeps every row index inside the settings and totals arrays: a negative group uses row 0, a
// group past the end shares the last row.
int clamp_group(int g) {
    return std::clamp(g, 0, kSurfaceGroups - 1);
}
// The settings are plain int32_t values reached atomically. Relaxed order keeps a single value
// whole but promises nothing about the order in which two settings become visible. The indexes are
// not checked here, so callers clamp the row and check the setting first.
std::atomic_ref<int32_t> setting_ref(int row, int setting) {
    return std::atomic_ref<int32_t>(A().settings[row][setting]);
}

// The highest strip and page index the device's track records of the input index use.
void device_counts(Handle d, int32_t* strips, int32_t* banks) {
    *strips = *banks = -1;
    const uint32_t id = SurfaceIdOf(d);
    for (int32_t k = 0; k < AssignmentIndexCount(kInputIndex); ++k) {
        const uint8_t* r = R(AssignmentIndexEntry(kInputIndex, k));
        if (AsgDevice(r) != id || AsgClass(r) != kClassTrack) continue;
        const uint16_t object = uint16_t(AsgObject(r));
        // Objects from 4096 up are not counted as strips. An object of 7 raises the highest index
        // to 7, which the layout turns into 8 strips.
        if (object < 4096) *strips = std::max<int32_t>(*strips, object & 0xFFF);
        const int32_t p = AsgMemoryOffset(r);
        // Stays -1 for an offset outside the ranges below, so the final max leaves the page count
        // as it was.
        int32_t page = -1;
        // Six ranges of 256 offsets each map to page 0 to 255 by their distance from the start of
        // the range. Offset 6403 gives page 3 and 8450 gives page 2. The mask in the second range
        // does the same, because 6400 is a multiple of 256.
        if (p >= 6144 && p <= 6399)
            page = p - 6144;
        else if (p >= 6400 && p <= 6655)
            page = p & 0xFF;
        else if (p >= 8192 && p <= 8447)
            page = p - 8192;
        else if (p >= 8448 && p <= 8703)
            page = p - 8448;
        else if (p >= 8704 && p <= 8959)
            page = p - 8704;
        else if (p >= 8960 && p <= 9215)
            page = p - 8960;
        *banks = std::max(*banks, page);
    }
}
} // namespace

// Gives the stored values as they are: neither the override group nor the cap that
// GetSurfaceDeviceSetting applies plays a part here.
const int32_t* GroupSettingsRow(int group) {
    return A().settings[clamp_group(group)];
}

bool DeviceOnline(Handle d) {
    // Bit 0x80 of the mode byte marks a device as online; a null handle counts as offline.
    return d && (d->data[devhdr::kMode] & 0x80);
}

int DeviceGroup(Handle d) {
    if (!d) return 0;
    const int g = get16(d, grp::kGroup);
    return g < 0 ? 0 : clamp_group(g); // unassigned reads as the first row, too many as the last
}
// A record for which AssignmentDevice gives null falls into group 0 through DeviceGroup.
int RecordGroup(const uint8_t* r) {
    return DeviceGroup(AssignmentDevice(r));
}

// A value of zero or more sends all reads through GetSurfaceDeviceSetting to that group's row; a
// negative value turns this off. Writes through StoreSurfaceDeviceSetting ignore it.
int32_t& SettingsGroupOverride() {
    return A().override_group;
}

// Setting 21 has no value of its own: it stands for whichever setting this returns, chosen by
// settings 3 and 16 of the row. With setting 3 at 1 and setting 16 at 1024 the answer is 23; with
// setting 3 at anything else it is 2.
int MapCurrentFaderBank(int group) {
    const int row = clamp_group(group);
    if (setting_ref(row, 3).load(std::memory_order_relaxed) != 1) return 2;
    switch (setting_ref(row, 16).load(std::memory_order_relaxed)) {
    case 32768:
        return 22;
    case 1024:
        return 23;
    case 16384:
        return 24;
    case 512:
        return 25;
    case 256:
        return 26;
    case 128:
        return 27;
    case 96:
        return 28;
    default:
        return 17;
    }
}

// The value is stored without a cap. The cap is applied on reading, so a bank position hidden by a
// smaller total comes back when the total grows again.
void StoreSurfaceDeviceSetting(int group, int setting, int32_t value) {
    if (setting < 0 || setting >= kGroupSettings) return;
    const int row = clamp_group(group);
    if (setting == 21) setting = MapCurrentFaderBank(row);
    setting_ref(row, setting).store(value, std::memory_order_relaxed);
}

int32_t GetSurfaceDeviceSetting(int group, int setting) {
    if (setting < 0 || setting >= kGroupSettings) return 0;
    const int row = clamp_group(A().override_group >= 0 ? A().override_group : group);
    // The mapping uses the row chosen after the override, so the setting and its value come from
    // the same group.
    if (setting == 21) setting = MapCurrentFaderBank(row);
    const int32_t v = setting_ref(row, setting).load(std::memory_order_relaxed);
    int32_t shown = 0;
    const int32_t split = setting_ref(row, 33).load(std::memory_order_relaxed);
    switch (setting) {
    case 2:
    case 17:
        shown = A().strip_total[row];
        break;
    case 9:
    case 11:
        shown = A().bank_total[row];
        // Setting 33 splits the group's pages: settings 9 and 11 take the first part, 30 and 32
        // the rest. With 8 pages and a split of 3, the first part shows 3 and the second 5.
        if (split > 0 && split < shown) shown = split;
        break;
    case 30:
    case 32:
        shown = split == 0 ? 1 : A().bank_total[row] - split;
        break;
    default:
        return v;
    }
    int32_t items = BankItemCount(row, setting);
    // Parameter banks move in finer positions than strips: each item counts as 1, 2, 4 or 8
    // positions, with the power capped at 3.
    if (setting != 2 && setting != 17) items *= 1 << std::min<int>(SurfacePreferences().controls_power, 3);
    // Caps the position so that the last bank stays full. With 24 tracks on 8 strips a stored 20
    // reads as 16. When everything fits, the inner max makes the cap 0 instead of a negative
    // number.
    return std::min(v, std::max(0, items - shown));
}

int32_t GetSurfaceSettingForRecord(const uint8_t* r, int setting) {
    return GetSurfaceDeviceSetting(RecordGroup(r), setting);
}

int32_t SurfaceDeviceBankOffset(const uint8_t* r, int setting) {
    // An id of -1 is answered before the device lookup, which keeps it distinct from an id whose
    // device is not found; that one gives 0.
    if (int32_t(AsgDevice(r)) == -1) return 10000;
    Handle d = AssignmentDevice(r);
    if (!d) return 0;
    switch (setting) {
    case 2:
    case 17:
    case 21:
        return get16(d, grp::kStripOffset);
    case 5:
    case 7:
    case 9:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 30:
    case 32:
        return get16(d, grp::kBankOffset);
    default:
        return 0;
    }
}

Handle LeftNeighbourDevice(Handle device) {
    if (!device) return nullptr;
    const int x = get16(device, grp::kX), y = get16(device, grp::kY);
    Handle best = nullptr;
    int best_x = 0;
    for (Handle d = SurfaceDeviceListHead(); d; d = NextSurfaceDevice(d)) {
        if (d == device || !DeviceOnline(d)) continue;
        const int dx = get16(d, grp::kX), dy = get16(d, grp::kY);
        // Only a strictly smaller x counts, so no chain of left neighbours can lead back to its
        // start. Heights may differ by up to 32 either way.
        if (dx >= x || dy < y - 32 || dy > y + 32) continue;
        if (!best || dx > best_x) best = d, best_x = dx;
    }
    return best;
}

void LayoutSurfaceGroups() {
    AssignmentState& s = A();
    // A nested call returns at once; otherwise it would wipe the groups and totals that the outer
    // call is still building.
    if (s.laying_out) return;
    s.laying_out = true;
    std::vector<Handle> online;
    for (Handle d = SurfaceDeviceListHead(); d; d = NextSurfaceDevice(d)) {
        if (!DeviceOnline(d)) continue;
        int32_t strips, banks;
        device_counts(d, &strips, &banks);
        // Highest index plus one gives the count, so a device without track records, at -1, counts
        // 0 strips.
        put16(d, grp::kStripCount, strips + 1);
        put16(d, grp::kBankCount, banks + 1);
        put16(d, grp::kChain, -1);
        // All online devices must be marked unassigned before the passes begin, because a pass
        // tests the neighbour's group to see whether it is already placed.
        put16(d, grp::kGroup, -1);
        online.push_back(d);
    }
    std::fill(std::begin(s.strip_total), std::end(s.strip_total), 0);
    std::fill(std::begin(s.bank_total), std::end(s.bank_total), 0);
    int32_t next_group = 0;
    size_t left = online.size();
    // Each pass assigns at least the leftmost unassigned device, so this ends.
    while (left > 0) {
        size_t before = left;
        for (Handle d : online) {
            if (get16(d, grp::kGroup) >= 0) continue;
            Handle l = LeftNeighbourDevice(d);
            // The offsets continue from the left neighbour, so that one must be placed first. A
            // device met too early waits for a later pass, which makes the list order unimportant.
            if (l && get16(l, grp::kGroup) < 0) continue;
            int g;
            if (l) {
                g = get16(l, grp::kGroup);
                put16(d, grp::kChain, get16(l, grp::kChain) + 1);
                // A device starts where its neighbour ends: after one at offset 8 with 8 strips,
                // the next starts at 16.
                put16(d, grp::kStripOffset, get16(l, grp::kStripOffset) + get16(l, grp::kStripCount));
                put16(d, grp::kBankOffset, get16(l, grp::kBankOffset) + get16(l, grp::kBankCount));
            } else {
                // The number is not limited here. Groups past the last row keep their own number
                // in the device, and clamp_group folds their totals into the last row.
                g = next_group++;
                put16(d, grp::kChain, 0);
                put16(d, grp::kStripOffset, 0);
                put16(d, grp::kBankOffset, 0);
            }
            put16(d, grp::kGroup, g);
            s.strip_total[clamp_group(g)] += get16(d, grp::kStripCount);
            s.bank_total[clamp_group(g)] += get16(d, grp::kBankCount);
            --left;
        }
        if (left == before) break;
    }
    s.groups = std::min<int32_t>(next_group, kSurfaceGroups);
    s.laying_out = false;
}

int32_t SurfaceGroupCount() {
    return A().groups;
}
int32_t GroupStripTotal(int g) {
    return A().strip_total[clamp_group(g)];
}
int32_t GroupBankTotalCount(int g) {
    return A().bank_total[clamp_group(g)];
}

int32_t BankItemCount(int group, int setting) {
    const int row = clamp_group(group);
    SurfaceProgram& p = SurfaceProgramServices();
    auto plugin_count = [&](bool lower, int slot_setting) {
        if (!p.plugin_parameter_count || !p.group_track) return 0;
        const int32_t track = p.group_track(row, lower);
        if (track <= 0) return 0;
        // Slot -1 is passed when the setting has no companion slot setting; settings 11 and 32
        // take theirs from settings 10 and 31.
        const int slot =
            slot_setting < 0 ? -1 : setting_ref(row, slot_setting).load(std::memory_order_relaxed);
        return p.plugin_parameter_count(track, slot);
    };
    switch (setting) {
    case 0:
    case 7:
        return 4;
    case 1:
    case 8:
    case 18:
    case 19:
    case 36:
        return 2;
    case 2:
    case 17:
        return p.track_count ? p.track_count() : 0;
    case 3:
        return 3;
    case 4:
        return 4;
    case 5:
        return 5;
    case 6:
        return 8;
    case 9:
        return plugin_count(false, -1);
    case 10:
    case 31:
        return 15;
    case 11:
        return plugin_count(false, 10);
    case 12:
        return 16;
    case 13:
        return 32;
    case 14:
    case 15:
        return 6;
    case 16:
        return 65536;
    case 21:
        // Recurses once at most, since the mapping never returns 21.
        return BankItemCount(row, MapCurrentFaderBank(row));
    case 30:
        return plugin_count(true, -1);
    case 32:
        return plugin_count(true, 31);
    case 33:
        return A().bank_total[row];
    default:
        // In effect no limit, while staying a little below INT32_MAX.
        return 0x7FFF0000;
    }
}

int32_t GroupBankTotal(int group, int setting) {
    const int row = clamp_group(group);
    const int32_t split = setting_ref(row, 33).load(std::memory_order_relaxed);
    switch (setting) {
    case 2:
    case 17:
    case 21:
        return A().strip_total[row];
    case 9:
    case 11: {
        const int32_t t = A().bank_total[row];
        return split > 0 && split < t ? split : t;
    }
    case 12:
    case 13:
        return A().bank_total[row];
    case 30:
    case 32:
        return split > 0 ? A().bank_total[row] - split : 1;
    default:
        return 1;
    }
}

// Returns how many positions one item spans, never more than 1 shifted by the capped power. With
// flag 0x20 set, the step shrinks when the pages are few for the items: 16 pages for 5 items give
// a ratio of 3 and so a step of 2. The first test also keeps the division from meeting a zero
// count.
int32_t BankStep(int group, int setting, int32_t count) {
    if (count < 1) return 1;
    const int32_t m = 1 << std::min<int>(SurfacePreferences().controls_power, 3);
    if (m < 2) return 1;
    if (!(SurfacePreferences().feedback_flags & 0x20)) return m;
    const int32_t q = GroupBankTotal(group, setting) / count;
    return q > m ? m : q >= 4 ? 4 : q >= 2 ? 2 : 1;
}

int32_t BankInfo(BankInfoRecord* info, int group, int setting) {
    BankInfoRecord b;
    const int32_t count = BankItemCount(group, setting);
    b.page = GroupBankTotal(group, setting);
    if (setting == 9 || setting == 11 || setting == 30 || setting == 32) {
        b.step = BankStep(group, setting, count);
        // The product is taken in 64 bits because the count can be large. With 40 items, a step of
        // 4 and 8 pages the highest position is 152.
        b.max = int32_t(std::clamp<int64_t>(int64_t(count) * b.step - b.page, 0, INT32_MAX));
    } else {
        b.max = std::max(0, count - b.page);
    }
    if (info) *info = b;
    return b.max;
}

void KeepTrackInBank(int group, int setting, int32_t strip) {
    const int32_t page = GroupBankTotal(group, setting);
    // A page of zero would make the remainder below divide by zero.
    if (page <= 0 || strip < 0) return;
    const int32_t bank = GetSurfaceDeviceSetting(group, setting);
    if (strip >= bank && strip < bank + page) return;
    // Moves by whole pages instead of placing the strip first: strip 19 with 8 strips shown sets
    // the bank to 16.
    StoreSurfaceDeviceSetting(group, setting, strip - strip % page);
}

namespace detail {
void ResetGroups() {
    AssignmentState& s = A();
    for (auto& row : s.settings)
        std::fill(std::begin(row), std::end(row), 0);
    std::fill(std::begin(s.strip_total), std::end(s.strip_total), 0);
    std::fill(std::begin(s.bank_total), std::end(s.bank_total), 0);
    s.groups = 0;
    // Must be negative, since 0 would send every read to the first row.
    s.override_group = -1;
}
} // namespace detail

} // namespace mizar::hardware::surface
