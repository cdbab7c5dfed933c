// Binding a surface control by dragging its element onto a parameter field, the question when the
// control already has a record, and keeping a device's records in step with its module and port.
#include <algorithm>
#include <cstring>

#include "app/platform/alert.h"
#include "assignment_state.h"
#include "hardware/surface/assignment_list.h"
#include "hardware/surface/modinfo.h"
#include "hardware/surface/surface_windows.h"
#include "state.h"

namespace mizar::hardware::surface {

using detail::A;
using detail::R;

namespace {
// The byte count handed to AssignmentFromBytes along with the address a module returns for its
// template.
constexpr uint32_t kDragTemplateBytes = 4096;
const char* const kAlertReplaceOrAdd =
    "[1][There is already an assignment for this control. Do you want it replaced it with the New one or add "
    "the New assignment to the old one?][Cancel|Replace|Add]";
constexpr int kFaderBankSetting = 2; // the Track View Fader Bank field

// The three hooks start null, and each caller tests its hook before the call, so dragging still
// works in part when some are not installed. The target is the state of the current or last drag.
struct DragState {
    SurfaceDropTarget target;
    SurfaceFieldParameter field_parameter = nullptr;
    SurfaceDragLoop loop = nullptr;
    SurfaceDoubleClickTest double_click = nullptr;
};
DragState& D() {
    static DragState d;
    return d;
}

// A module's template made a record of the device.
Handle template_record(Handle device, int32_t element, int32_t variant) {
    // The answer is either an address or a small number. 0 to 100 are taken as no template, while
    // negative values go through, because a high address turns negative when it is read as a
    // signed intptr_t.
    const intptr_t got = SurfaceDispatch(device, 1, element, variant);
    if (got >= 0 && got < 101) return nullptr;
    Handle t = AssignmentFromBytes(reinterpret_cast<const uint8_t*>(got), kDragTemplateBytes);
    if (!t) return nullptr;
    uint8_t* r = R(t);
    SetAsgDevice(r, SurfaceIdOf(device));
    // A device on input port 0 is stored in the record as 255. FindLearnedElement accepts the same
    // pair when it compares a record's input with a device's port.
    const uint8_t in = device->data[devhdr::kInPort];
    r[asg::kInput] = in == 0 ? 255 : in;
    return t;
}
} // namespace

SurfaceFieldParameter& SurfaceFieldParameterHook() {
    return D().field_parameter;
}
SurfaceDragLoop& SurfaceDragLoopHook() {
    return D().loop;
}
SurfaceDoubleClickTest& SurfaceDoubleClickHook() {
    return D().double_click;
}
// Without a double-click hook the gesture counts as a single click and goes on to the drag loop.
void AssignElementFromModule(const uint8_t* element) {
    AssignElementByDrag(element, D().double_click && D().double_click());
}
const SurfaceDropTarget& CurrentDropTarget() {
    return D().target;
}

// The settings table is tried first, then the hook, whose answer counts only when it also set a
// class above 0. The result is built in a local and copied out on success, so a caller's target
// keeps its content when this returns false. A null target is allowed and makes this a plain test.
bool IsDropTarget(const void* window, int32_t x, int32_t y, const uint8_t* data, SurfaceDropTarget* target) {
    SurfaceDropTarget t;
    // A field of the group settings table is always a target.
    const uint8_t* table = reinterpret_cast<const uint8_t*>(GroupSettingsRow(0));
    const uint8_t* end = table + sizeof(int32_t) * kGroupSettings * kSurfaceGroups;
    if (data && data >= table && data < end) {
        // Cells run group by group, with kGroupSettings cells to a group. An address 8 bytes into
        // the table gives cell 2, so group 0 and setting 2, the fader bank field. An address
        // inside a cell rounds down to that cell.
        const ptrdiff_t cell = (data - table) / ptrdiff_t(sizeof(int32_t));
        t.group = int(cell / kGroupSettings);
        t.setting = int(cell % kGroupSettings);
        t.cls = kClassGroupSetting;
        t.object = t.setting;
        if (target) *target = t;
        return true;
    }
    if (D().field_parameter && D().field_parameter(window, x, y, data, &t) && t.cls > 0) {
        if (target) *target = t;
        return true;
    }
    return false;
}

// Turns a mixer control into a class, object and parameter code. On an unknown kind or a value out
// of range it returns false before the target is written.
bool AssignmentFromMixerControl(int kind, int32_t value, SurfaceDropTarget* target) {
    // Channel-strip parameter codes: volume, pan, the send levels, the insert slots' plug-ins.
    constexpr int32_t kVolumeCode = 7, kPanCode = 10, kFirstSendCode = 28, kSendSlots = 8,
                      kFirstInsertCode = 336, kInsertSlots = 15;
    SurfaceDropTarget t;
    t.cls = kClassTrack;
    t.object = 0; // the first strip of the group's fader bank
    switch (kind) {
    case kMixerVolumeControl:
        t.memory = kVolumeCode;
        break;
    case kMixerPanControl:
        t.memory = kPanCode;
        break;
    case kMixerSendControl:
        if (value < 0 || value >= kSendSlots) return false;
        // Send values 0 to 7 give codes 28 to 35, so the fourth send, value 3, is code 31. Inserts
        // work the same way from 336, up to 350 for value 14.
        t.memory = kFirstSendCode + value;
        break;
    case kMixerInsertControl:
        if (value < 0 || value >= kInsertSlots) return false;
        t.memory = kFirstInsertCode + value;
        break;
    case kMixerKeyCommandButton:
        // The upper limit is the largest positive int16_t, since DropElementOnTarget narrows the
        // object to that type when it fills the record.
        if (value < 0 || value > 0x7FFF) return false;
        t.cls = kClassKeyCommand;
        t.object = value;
        break;
    default:
        return false;
    }
    // The target is read as well as written here, so its position and size must be set before the
    // call.
    if (target) {
        // The caller's frame stays: it knows where the control was drawn.
        t.x = target->x, t.y = target->y, t.width = target->width, t.height = target->height;
        *target = t;
    }
    return true;
}

// Phases 1 and 2 look up the target anew, and a place that takes no drop clears it. Other phases
// leave the last result, so CurrentDropTarget still answers after the pointer has stopped moving.
void DragAssignTrack(int phase, const void* window, int32_t x, int32_t y, const uint8_t* data) {
    if (phase == 1) D().target = SurfaceDropTarget{};
    if (phase == 1 || phase == 2) {
        SurfaceDropTarget t;
        D().target = IsDropTarget(window, x, y, data, &t) ? t : SurfaceDropTarget{};
    }
}

// Replaces the selection with the records of one element and returns how many there are. Zone
// headers and mode titles are passed over, since they structure the list and do not stand for a
// control.
int32_t SelectElementAssignments(Handle device, int32_t element) {
    const uint32_t id = SurfaceIdOf(device);
    DeselectAllAssignments();
    int32_t n = 0;
    for (int32_t k = 0; k < AssignmentListCount(); ++k) {
        const uint8_t* r = R(AssignmentAt(k));
        const uint32_t c = AsgClass(r);
        if (c == kClassZone || c == kClassModeTitle || AsgDevice(r) != id ||
            int32_t(AsgElement(r)) != element)
            continue;
        SetSelectionRange(k, 1, 1);
        ++n;
    }
    return n;
}

void AssignElementByDrag(const uint8_t* element, bool double_click) {
    Handle d = CurrentSurfaceDevice();
    if (!d || !element) return;
    const uint8_t* first = d->data + kDeviceHeaderBytes;
    if (element < first) return;
    // The element pointer must lie in the current device's block, where fixed-size elements follow
    // the header. The division turns it into an index, and the next line refuses anything at or
    // past the device's element count.
    const int32_t k = int32_t((element - first) / kElementBytes);
    if (k >= int32_t(platform::le16(d->data + devhdr::kElementCount))) return;
    if (double_click) {
        SelectElementAssignments(d, k);
        OpenSurfaceWindowKind(kAssignmentWindow);
        return;
    }
    if (D().loop) D().loop(k);
}

// Asks the device's module for a template, points it at the target and hands it on.
// AddAssignmentWithQuestion then owns the record, so it must not be freed here afterwards.
Handle DropElementOnTarget(Handle device, int32_t element, const SurfaceDropTarget& target,
                           uint16_t modifiers) {
    if (!device || target.cls < 0) return nullptr;
    SurfaceModInfo* mi = BindSurfaceDeviceFor(device);
    if (!mi || !mi->dispatch_entry) return nullptr;
    // Ctrl asks for the second variant, Ctrl and Shift for the third.
    const bool ctrl = modifiers & 0x08, shift = modifiers & 0x04;
    // Shift counts only together with Ctrl: no key or Shift alone gives 0, Ctrl gives 1, and both
    // give 2.
    const int32_t variant = ctrl ? (shift ? 2 : 1) : 0;
    Handle t = nullptr;
    std::string text;
    if (target.setting >= 0) {
        // Of the settings table, only the fader bank of group 0 takes a drop. The refusal comes
        // before a record is made, so there is nothing to free.
        if (target.group != 0 || target.setting != kFaderBankSetting) return nullptr;
        t = template_record(device, element, variant + 0x10000);
        if (!t) return nullptr;
        SetAsgClass(R(t), kClassGroupSetting);
        SetAsgObject(R(t), int16_t(kFaderBankSetting));
        SetAsgMemoryOffset(R(t), 0);
    } else {
        t = template_record(device, element, variant);
        if (!t) return nullptr;
        SetAsgClass(R(t), uint32_t(target.cls));
        SetAsgObject(R(t), int16_t(target.object));
        SetAsgMemoryOffset(R(t), target.memory);
        text = target.label;
    }
    SetAsgElement(R(t), uint32_t(element));
    R(t)[asg::kFeedback] = 9; // the parameter's own display mode
    return AddAssignmentWithQuestion(t, text.empty() ? nullptr : text.c_str());
}

// Takes ownership of templ: it ends up in the list or is freed. A null result means that the user
// cancelled or the label could not be stored, and the list is then unchanged.
Handle AddAssignmentWithQuestion(Handle templ, const char* text) {
    if (!templ) return nullptr;
    DeselectAllAssignments();
    R(templ)[asg::kFlags] = kAsgActive;
    // The index found here serves later as the place to replace or insert at, so the list must
    // keep its order until then.
    const int32_t found = FindAssignment(0x10d02, templ);
    const uint32_t c = AsgClass(R(templ));
    std::string label = text ? text : "";
    if (label.empty() && c >= kClassTrack && c <= kClassSequence) label = "@tp";
    if (!label.empty() &&
        !SetAssignmentItem(templ, kItemFlash, reinterpret_cast<const uint8_t*>(label.data()),
                           uint32_t(label.size()))) {
        app::HandleFree(templ);
        return nullptr;
    }
    // Answers follow the button order, Cancel 1, Replace 2, Add 3. Without an earlier record the
    // question is skipped and Add applies. The undo step is opened after the answer, so a
    // cancelled drop leaves none behind.
    int answer = 3; // Add
    if (found >= 0) answer = app::ShowAlert(1, kAlertReplaceOrAdd);
    if (answer != 2 && answer != 3) {
        app::HandleFree(templ);
        return nullptr;
    }
    RequestSurfaceUndoStep();
    BeginSurfaceUndo("New");
    {
        RaiseAssignmentIndexBusy(1);
        auto& l = A().list;
        if (answer == 2) {
            Handle old = l[size_t(found)];
            SendAssignmentLabel(old, 0x8003);
            l[size_t(found)] = templ;
            // Undo takes the new record out and puts the old one back at its place.
            if (!AddSurfaceUndoAction({&RedoInsertAssignment, nullptr, old, found, found, {}})) {
                ClearSurfaceUndo();
                RetireAssignmentRecord(old);
            }
        } else {
            // An added record goes in front of the one it was compared with: with found at 4 the
            // new one takes 4 and the old one moves to 5. Without a match it goes to the end.
            const int32_t at = found >= 0 ? found : int32_t(l.size());
            l.insert(l.begin() + at, templ);
        }
        RaiseAssignmentIndexBusy(-1);
    }
    if (!AddSurfaceUndoAction({&UndoInsertAssignment, nullptr, templ, AssignmentPosition(templ), -1, {}}))
        ClearSurfaceUndo();
    R(templ)[asg::kFlags] |= kAsgSelected;
    RebuildAssignmentWindow();
    SendAssignmentLabel(templ, 0);
    SendAssignmentValue(templ, 0);
    return templ;
}

namespace {
// Runs later from the queue, when the device may be gone. The handle is therefore only compared
// with the devices in the list and not dereferenced until it is found there. Old records are
// deleted before the defaults go in, which keeps them from doubling.
void reinstall_call(intptr_t device, intptr_t, intptr_t) {
    Handle d = reinterpret_cast<Handle>(device);
    bool alive = false;
    for (Handle e = SurfaceDeviceListHead(); e; e = NextSurfaceDevice(e))
        alive = alive || e == d;
    if (!alive) return;
    DeleteDeviceAssignments(d);
    InstallModuleDefaultAssignments(d, -1);
    RebuildAssignmentWindow();
}
void reinstall_one(Handle d) {
    SurfaceModInfo* mi = DeviceModInfo(d);
    if (!mi || (DeviceState(d) & kDevModuleUnavailable)) return;
    // The stored version is read as signed, so 0 and values from 0x8000 up mean no reinstall.
    // Stored 3 against module version 5 queues one, 5 against 5 does not.
    const int16_t stored = int16_t(platform::le16(d->data + devhdr::kDefaultsVersion));
    const uint16_t version = mi->module_version;
    if (stored <= 0 || uint16_t(stored) >= version) return;
    // The new version is written before the call is queued, so a second check made in between
    // finds the device up to date and does not queue it again.
    platform::put_le16(d->data + devhdr::kDefaultsVersion, version);
    QueueSurfaceDeferredCall(&reinstall_call, reinterpret_cast<intptr_t>(d), 0, 0);
}
} // namespace

// A null device means every device in the list.
void ReinstallOutdatedDefaults(Handle device) {
    if (device) {
        reinstall_one(device);
        return;
    }
    for (Handle d = SurfaceDeviceListHead(); d; d = NextSurfaceDevice(d))
        reinstall_one(d);
}

void FollowDeviceInputPort(Handle device) {
    if (!device) return;
    const uint32_t id = SurfaceIdOf(device);
    const uint8_t port = device->data[devhdr::kInPort];
    RaiseAssignmentIndexBusy(1);
    for (Handle h : A().list)
        if (AsgDevice(R(h)) == id) R(h)[asg::kInput] = port;
    RaiseAssignmentIndexBusy(-1);
    // A full rebuild is needed because the input index is sorted by port first and keeps its own
    // table of ports in use.
    RebuildAssignmentIndexes(1);
    MarkAssignmentListChanged();
    SurfaceRefreshDevice(device, true);
}

void detail::ResetDragState() {
    // The installed hooks stay; only the target is cleared.
    D().target = SurfaceDropTarget{};
}

} // namespace mizar::hardware::surface
