// Changing a surface group's settings: the new value is stored, what it affects is told (labels
// blanked with the old value, rewritten with the new one, values sent) inside one batch, and the
// group's track follows the selection unless it is locked.
#include <algorithm>
#include <climits>

#include "assignment_state.h"
#include "song_objects.h"
#include "state.h"

namespace mizar::hardware::surface {
using namespace detail;

namespace {

// An out-of-range group lands on the nearest row instead of failing: -1 reads and writes row 0,
// and anything too high uses the last row.
int row_of(int group) {
    return std::clamp(group, 0, kSurfaceGroups - 1);
}

// Every record of the feedback index that passes the filter (and the mode) sends its value.
void send_values(uint32_t flags, int32_t mode) {
    // A negative mode disables the mode test, so records of every mode are considered. The filter
    // sees only bits 4 to 13 of the flags. The higher bits steer labels and device messages and
    // must not reach it.
    for (int32_t k = 0; k < AssignmentIndexCount(kFeedbackIndex); ++k) {
        Handle h = AssignmentIndexEntry(kFeedbackIndex, k);
        const uint8_t* r = R(h);
        if (mode >= 0 && int16_t(platform::le16(r + asg::kModeIndex)) != mode) continue;
        if (!AssignmentPassesFilter(r, flags & 0x3FF0)) continue;
        // Bit 0x10000 sends message 11 for the record's element and bit 0x20000 sends message 12.
        // If both are set, 11 wins. Records without a device skip the message but still queue
        // their value.
        if ((flags & 0x30000) && AssignmentDevice(r))
            SurfaceDispatch(AssignmentDevice(r), (flags & 0x10000) ? 11 : 12, intptr_t(AsgElement(r)),
                            reinterpret_cast<intptr_t>(r));
        QueueAssignmentValue(h);
    }
}

// Labels written, or blanked with 0x8000.
void label_pass(uint32_t flags, int32_t mode) {
    // The mask lets the filter bits and 0x8000 through but strips 0x4000, so a caller passing
    // 0x4000 alone simply asks for labels to be written.
    UpdateAllLabels(flags & (0x3FF0 | 0x8000), mode);
}

// Unpacks the three integers that PostSurfaceSettingChange packed. The parameter order here must
// match the order there.
void apply_call(intptr_t record, intptr_t setting, intptr_t value) {
    ApplySurfaceSettingChange(reinterpret_cast<Handle>(record), int(setting), int32_t(value));
}

} // namespace

int32_t StoredSurfaceDeviceSetting(int group, int setting) {
    if (setting < 0 || setting >= kGroupSettings) return 0;
    const int row = row_of(group);
    // Setting 21 is an alias: it is redirected to whichever setting MapCurrentFaderBank names for
    // this row. SetSurfaceDeviceSetting does the same, so reads and writes of 21 reach the same
    // cell.
    if (setting == 21) setting = MapCurrentFaderBank(row);
    // Relaxed order makes the single read atomic, but it does not make other data written by the
    // storing thread visible.
    return std::atomic_ref<int32_t>(A().settings[row][setting]).load(std::memory_order_relaxed);
}

int32_t SurfaceGroupTrack(int group) {
    return StoredSurfaceDeviceSetting(group, 34);
}
int32_t SurfaceGroupSplitLowerTrack(int group) {
    return StoredSurfaceDeviceSetting(group, 35);
}

// Picks between the group's two tracks, setting 34 or, for records in the lower part of a split,
// setting 35. Records of other classes, and track offsets below 8704, take 34.
int32_t SurfaceTrackForRecord(const uint8_t* r) {
    const int group = RecordGroup(r);
    bool lower = false;
    if (AsgClass(r) == kClassTrack && AsgMemoryOffset(r) >= 8704) {
        const int32_t upper = StoredSurfaceDeviceSetting(group, 33);
        const int32_t p = AsgMemoryOffset(r);
        // Setting 33 is the number of positions in the upper part, and zero or less means no
        // split. Positions count from 8704 or from 8960, so with 33 set to 4, offsets 8707 and
        // 8963 are upper (position 3) while 8708 and 8964 are lower (position 4).
        lower = upper > 0 && (p < 8960 ? p - 8704 : p - 8960) >= upper;
    } else if (AsgClass(r) == kClassGroupSetting) {
        const int16_t o = AsgObject(r);
        lower = o == 30 || o == 31 || o == 32 || o == 35;
    }
    return StoredSurfaceDeviceSetting(group, lower ? 35 : 34);
}

void SurfaceFollowSelectedTrack() {
    SurfaceProgram& p = SurfaceProgramServices();
    if (!p.selected_track) return;
    const int32_t track = p.selected_track();
    // Group 0 is handled even when the group count is zero.
    for (int g = 0; g < std::max<int32_t>(1, SurfaceGroupCount()); ++g) {
        if (StoredSurfaceDeviceSetting(g, 36) != 0) continue; // Track Lock
        SetSurfaceDeviceSetting(g, 34, track, false);
        SetSurfaceDeviceSetting(g, 35, track, false);
    }
}

void SetSurfaceDeviceSetting(int group, int setting, int32_t value, bool apply) {
    if (setting < 0 || setting >= kGroupSettings) return;
    const int row = row_of(group);
    if (setting == 21) setting = MapCurrentFaderBank(row);
    // The old value is the sign-extended low 16 bits of the cell, so a stored 0xFFFF comes back as
    // -1. It has to be read before the store on the next line, because SurfaceSettingChanged needs
    // it to blank the old labels.
    const int32_t old = int16_t(StoredSurfaceDeviceSetting(row, setting) & 0xFFFF);
    StoreSurfaceDeviceSetting(row, setting, value);
    SurfaceSettingChanged(row, setting, value, old, apply);
}

// A bank moved to the left shows its first strip in the mixer, one moved right its last, so the
// mixer scrolls no further than needed to show every channel of the bank.
namespace {
void RevealBankInMixer(int group, int32_t bank, int32_t old) {
    SurfaceProgram& p = SurfaceProgramServices();
    if (!p.reveal_mixer_track || !p.track_of_strip || bank < 0) return;
    const int32_t last = std::max<int32_t>(1, GroupStripTotal(group)) - 1;
    // With 8 strips per bank, moving from bank 0 to 8 aims at strip 15, and moving back to 0 aims
    // at strip 0. With 12 tracks, strip 15 becomes 11.
    int32_t strip = bank < old ? bank : bank + last;
    // A bank that reaches past the last track shows that track.
    if (p.track_count) strip = std::min(strip, p.track_count() - 1);
    int32_t track = strip >= 0 ? p.track_of_strip(group, strip) : 0;
    // Strips without a track are skipped by walking towards strip 0, for at most 64 steps. If none
    // is found, the mixer stays where it is.
    for (int tries = 0; track <= 0 && strip > 0 && tries < 64; ++tries)
        track = p.track_of_strip(group, --strip);
    if (track > 0) p.reveal_mixer_track(track & 0xFFFF);
}
} // namespace

// Expects the new value to be stored already and the previous one passed in as old. Nothing
// happens when they are equal. The switch chooses the filter bit in kind (16, 256 or 0 for no
// filter) and runs side effects; the shared part below then refreshes labels and values.
void SurfaceSettingChanged(int group, int setting, int32_t value, int32_t old, bool apply) {
    group = row_of(group);
    if (value == old || setting < 0 || setting >= kGroupSettings) return;
    // This is shared state, and every call that gets this far leaves it at -1. A branch that
    // changes another setting from in here must therefore set it to this group again before
    // continuing.
    int32_t& override_group = SettingsGroupOverride();
    const int32_t saved_override = override_group;
    override_group = group;
    uint32_t kind = 0;
    bool labels = true;
    switch (setting) {
    case 1:
        NotifyAssignmentRange(kClassGlobal, 0, 9, -1, -1, 0);
        break;
    case 2:
        kind = 16;
        if (apply) RevealBankInMixer(group, value, old);
        break;
    case 17:
        kind = 16;
        break;
    case 3:
    case 16: {
        // Fewer items can leave the stored position past the end. With 3 items the last is 2, so a
        // stored 5 is pulled back to 2 through a nested change, which refreshes its own labels.
        const int32_t last = std::max(0, BankItemCount(group, 21) - 1);
        if (StoredSurfaceDeviceSetting(group, 21) > last) SetSurfaceDeviceSetting(group, 21, last, apply);
        override_group = group;
        kind = 16;
        if (apply) {
            SurfaceProgram& p = SurfaceProgramServices();
            const bool global = StoredSurfaceDeviceSetting(group, 3) == 1;
            // The filter names the kinds a bank shows; the mixer is told the kinds to hide.
            const uint32_t filter = uint32_t(StoredSurfaceDeviceSetting(group, 16)) & 0xFFFF;
            // A filter of 0x0003 sends 0xFFFC0000: the inverted kinds sit in the upper 16 bits.
            // When setting 3 is not 1, zero is sent and no kind is hidden.
            if (p.post_view_message) p.post_view_message(global ? (~filter & 0xFFFF) << 16 : 0);
        }
        break;
    }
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
        kind = 256;
        break;
    case 10: {
        // The insert slot moved: its plug-in window takes the place of the old slot's.
        const int32_t track = StoredSurfaceDeviceSetting(group, 34);
        // On an instrument channel the slots shift by one, so a move from 1 to 2 asks for windows
        // 3 and 2.
        const int32_t base = track > 0 && SurfaceTrackIsInstrumentChannel(track) ? 1 : 0;
        if (apply) ShowInsertSlotWindow(base + value, base + old);
        break;
    }
    case 36:
        // A group just unlocked catches up with the selection at once. The stored 36 is already 0
        // here, so the follow loop no longer skips this group.
        if (value == 0) {
            override_group = saved_override;
            SurfaceFollowSelectedTrack();
            override_group = group;
        }
        break;
    case 19:
        labels = false; // only its own cell changes
        break;
    default:
        break;
    }
    if (labels) {
        BeginSurfaceUpdate();
        // The labels showing the old value are blanked with it, then written with the new one.
        StoreSurfaceDeviceSetting(group, setting, old);
        label_pass(kind | 0x8000, -1);
        // The new value must be back in place before the indexes are rebuilt and the labels
        // written, since both depend on the stored setting.
        StoreSurfaceDeviceSetting(group, setting, value);
        // The indexes hold each record's track and parameter: banks, the group track and the
        // EQ band, send and insert slots move them.
        if (kind != 0 || setting == 34 || setting == 35 || setting == 4 || setting == 6 || setting == 10 ||
            setting == 31)
            RebuildAssignmentIndexes(1);
        else if (setting == 8)
            RebuildAssignmentIndexes(0);
        label_pass(kind | 0x4000, -1);
        send_values(kind, -1);
        if (kind == 256) NotifyAssignmentRange(kClassTrack, -1, -1, 267, 267, 0x4000);
        EndSurfaceUpdate();
        if (kind != 0) {
            // Queues the values of records that are assigned to the settings themselves, for every
            // setting from first to last. A change to 2 also refreshes 21 to 29, and a change to 3
            // refreshes 2, 16, 17 and 21 to 29.
            auto settings = [](int32_t first, int32_t last) {
                for (int32_t s = first; s <= last; ++s)
                    for (int32_t k = 0; k < AssignmentIndexCount(kFeedbackIndex); ++k) {
                        Handle h = AssignmentIndexEntry(kFeedbackIndex, k);
                        const uint8_t* r = R(h);
                        if (AsgClass(r) == kClassGroupSetting && AsgObject(r) == s &&
                            AssignmentPassesFilter(r, 0))
                            QueueAssignmentValue(h);
                    }
            };
            settings(setting, setting);
            if (setting == 2) settings(21, 29);
            if (setting == 3) {
                settings(2, 2);
                settings(16, 17);
                settings(21, 29);
            }
        }
    }
    override_group = -1;
}

// Queues the change instead of making it. The record may be deleted before the call runs, which is
// why ApplySurfaceSettingChange looks it up again.
bool PostSurfaceSettingChange(Handle record, int setting, int32_t value) {
    return PostSurfaceCall(apply_call, reinterpret_cast<intptr_t>(record), setting, value, kCallAppend);
}

void ApplySurfaceSettingChange(Handle record, int setting, int32_t value) {
    if (!record || AssignmentPosition(record) < 0) return; // deleted since the change was posted
    SetSurfaceDeviceSetting(RecordGroup(R(record)), setting, value, true);
    // Sent even when the value did not change, a case in which SetSurfaceDeviceSetting itself
    // sends nothing.
    SendAssignmentValue(record, 0);
}

// A negative bound leaves that side open: object -1 to -1 with memory 267 to 267 matches offset
// 267 of every object in the class. Labels are touched only with 0x4000, while matching values are
// queued regardless.
void SurfaceNotifyParameterRange(uint32_t cls, int32_t object_low, int32_t object_high, int32_t memory_low,
                                 int32_t memory_high, uint32_t flags) {
    // The key fields of the records themselves: class, object, memory offset.
    const int32_t olo = object_low < 0 ? -32768 : object_low, ohi = object_high < 0 ? 32767 : object_high;
    const int32_t mlo = memory_low < 0 ? -1073741824 : memory_low;
    const int32_t mhi = memory_high < 0 ? INT32_MAX : memory_high;
    auto inside = [&](const uint8_t* r) {
        const int32_t o = AsgObject(r), m = AsgMemoryOffset(r);
        return AsgClass(r) == cls && o >= olo && o <= ohi && m >= mlo && m <= mhi;
    };
    BeginSurfaceUpdate();
    if (flags & 0x4000)
        for (int32_t k = 0; k < AssignmentIndexCount(kLabelIndex); ++k) {
            Handle h = AssignmentIndexEntry(kLabelIndex, k);
            if (inside(R(h))) SendAssignmentLabel(h, flags & (0x3FF0 | 0x8000));
        }
    for (int32_t k = 0; k < AssignmentIndexCount(kFeedbackIndex); ++k) {
        Handle h = AssignmentIndexEntry(kFeedbackIndex, k);
        const uint8_t* r = R(h);
        if (!inside(r) || !AssignmentPassesFilter(r, flags & 0x3FF0)) continue;
        // A record that has both the local feedback and the touched bit gets no value while the
        // touch lasts.
        if ((r[asg::kModeFlags] & kModeLocalFeedback) && (r[asg::kFlags] & kAsgTouched)) continue;
        QueueAssignmentValue(h);
    }
    EndSurfaceUpdate();
}

void SurfaceNotifyAll(uint32_t flags, int32_t mode) {
    BeginSurfaceUpdate();
    if (flags & 0x4000) label_pass(flags, mode);
    send_values(flags, mode);
    EndSurfaceUpdate();
}

void SurfaceRefreshDevice(Handle device, bool drop) {
    SurfaceFollowSelectedTrack();
    BeginSurfaceUpdate();
    for (Handle d = SurfaceDeviceListHead(); d; d = NextSurfaceDevice(d))
        if (DeviceOnline(d)) SurfaceDispatch(d, 8, 0);
    // The restriction is shared state that stays in force for the whole refresh. It is cleared
    // only after the batch has ended, and a null device means no restriction.
    Handle& restriction = AssignmentDeviceFilter();
    restriction = device;
    if (drop)
        for (Handle d = SurfaceDeviceListHead(); d; d = NextSurfaceDevice(d)) {
            if (device && d != device) continue;
            // The delete call takes no device and works on the selected one, so each device is
            // selected in turn and the earlier selection is put back.
            Handle previous = CurrentSurfaceDevice();
            SelectSurfaceDevice(d);
            DeleteSurfaceElementDataRange(0, ElementCount(d));
            SelectSurfaceDevice(previous);
        }
    SurfaceNotifyAll(0x14000, -1);
    EndSurfaceUpdate();
    restriction = nullptr;
}

void SurfaceNotifyPluginParameters(bool full) {
    if (!full) RebuildAssignmentIndexes(0); // names and pages decide the order
    BeginSurfaceUpdate();
    for (Handle d = SurfaceDeviceListHead(); d; d = NextSurfaceDevice(d))
        if (DeviceOnline(d)) SurfaceDispatch(d, 8, 0);
    const uint32_t flags = full ? 0xC000 : 0x4000;
    // The first and third ranges are the two 256-offset windows from which SurfaceTrackForRecord
    // counts split positions.
    SurfaceNotifyParameterRange(kClassTrack, 4096, 4096, 8704, 8959, flags);
    SurfaceNotifyParameterRange(kClassTrack, 4096, 4096, 1040, 6143, flags);
    SurfaceNotifyParameterRange(kClassTrack, 4096, 4096, 8960, 9215, flags);
    EndSurfaceUpdate();
}

void SurfaceResendAll() {
    BeginSurfaceUpdate();
    for (Handle d = SurfaceDeviceListHead(); d; d = NextSurfaceDevice(d))
        if (DeviceOnline(d)) SurfaceDispatch(d, 8, 0);
    SurfaceNotifyAll(0xC000, -1);
    EndSurfaceUpdate();
}

// Modes are numbered by the order of their title records, and the result is the last zone record
// before that title. For the list zone A, title, title, zone B, title, mode 1 gives A and mode 2
// gives B. A negative or too high mode, or a title before any zone, gives null.
Handle ZoneOfMode(int32_t mode) {
    Handle zone = nullptr;
    int32_t seen = 0;
    for (int32_t k = 0; k < AssignmentListCount(); ++k) {
        Handle h = AssignmentAt(k);
        const uint32_t c = AsgClass(R(h));
        if (c == kClassZone) zone = h;
        if (c == kClassModeTitle && seen++ == mode) return zone;
    }
    return nullptr;
}

void ActivateSurfaceMode(Handle record, int32_t mode, int32_t previous) {
    if (!record || AssignmentPosition(record) < 0) return;
    const int32_t previous_slot = ModeInsertSlot(previous), new_slot = ModeInsertSlot(mode);
    Handle zone = ZoneOfMode(previous);
    BeginSurfaceUpdate();
    // The displays are reset once; the old mode's labels go blank and its elements are released.
    for (Handle d = SurfaceDeviceListHead(); d; d = NextSurfaceDevice(d))
        if (DeviceOnline(d)) SurfaceDispatch(d, 8, 0);
    // The flags combine message 12, label blanking and the label pass, limited to the old mode.
    // This must run before the zone is switched and the indexes are rebuilt.
    SurfaceNotifyAll(0x2C000, previous);
    if (zone)
        std::atomic_ref<int16_t>(*reinterpret_cast<int16_t*>(R(zone) + asg::kObject)).store(int16_t(mode));
    // The zone already holds the new mode here, so the rebuilt indexes and the notifications after
    // them work from it. The last pass then sends message 11 and writes labels for the new mode
    // only.
    RebuildAssignmentIndexes(0);
    SurfaceNotifyParameter(kClassMode, -1, -1, 0);
    SurfaceNotifyAll(0x14000, mode);
    EndSurfaceUpdate();
    SendAssignmentValue(record, 0);
    ShowInsertSlotWindow(new_slot, previous_slot);
}

} // namespace mizar::hardware::surface
