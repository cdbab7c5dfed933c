// Undo records of the device editor: element value data, device headers, the in-place rename of
// a device, and the records modules keep through the host table.
#include "hardware/surface/device_undo.h"

#include <cstring>

#include "hardware/surface/files.h"
#include "hardware/surface/refresh.h"
#include "hardware/surface/surface_windows.h"
#include "hardware/surface/transfer.h"
#include "state.h"

namespace mizar::hardware::surface {
using detail::L;

namespace {
// The name field of the header takes 32 bytes, so 31 characters leave one byte for the closing
// zero.
constexpr int kDeviceNameChars = 31;

// While this is set, keep_removed_data declines the data offered to it, and
// RestoreSurfaceElementData frees the data it replaces instead of recording it.
bool g_restore_without_undo = false;
// The text entry works on this buffer and ends later through a callback, so the text has to
// outlive RenameSurfaceDevice.
char g_device_name[kDeviceNameChars + 1] = {};
Handle g_renaming = nullptr;

uint32_t undo_size(Handle h) {
    return h ? app::HandleGetSize(h) : 0;
}
void undo_free(Handle h) {
    SurfaceFreeKnownHandle(h);
}
Handle undo_copy(Handle h) {
    return SurfaceCopyHandleQuiet(h);
}
// Undo actions and a pending rename hold a bare handle to a device that may have been deleted
// since. The handle is just compared here, not read through, so a stale one does no harm in this
// check.
bool device_alive(Handle d) {
    if (!d) return false;
    if (d == DefaultSurfaceDevice()) return true;
    for (Handle x = SurfaceDeviceListHead(); x; x = NextSurfaceDevice(x))
        if (x == d) return true;
    return false;
}
// Makes a device current for the length of a routine, as every routine on another device does.
struct WithDevice {
    // The destructor puts this device back on each way out of the scope, early returns included.
    Handle previous;
    explicit WithDevice(Handle d) : previous(L().current) { L().current = d; }
    ~WithDevice() { L().current = previous; }
};
SurfaceModuleUndoRecord* module_record(SurfaceUndoAction& a) {
    return a.saved ? reinterpret_cast<SurfaceModuleUndoRecord*>(a.saved->data) : nullptr;
}
// Element data taken off by RemoveSurfaceElementData: kept in the open step unless restoring
// without undo.
bool keep_removed_data(int32_t k, Handle data) {
    // True means that an action of the open step now holds the data; false means that no action
    // took it.
    if (g_restore_without_undo || !SurfaceUndoStepOpen()) return false;
    return AddSurfaceUndoAction({&RestoreSurfaceElementData, L().current, data, k, 0, {}}) != nullptr;
}
void begin_step(const char* name) {
    BeginSurfaceUndo(name);
}
} // namespace

bool& SurfaceRestoreWithoutUndo() {
    return g_restore_without_undo;
}

// Has to run before the element changes, since it copies the data as it stands now. It works on
// the current device.
void RecordSurfaceElementUndo(int32_t k) {
    Handle d = L().current;
    if (!d || k < 0 || k >= detail::ElementCount(d)) return;
    // An action found for this element already holds the earlier value, so a further change to it
    // adds no second copy.
    if (FindSurfaceUndoActionFor(&RestoreSurfaceElementData, d, k)) return;
    Handle data = ElementDataHandle(d, k);
    Handle copy = nullptr;
    // An element without data is recorded with a null handle, so that restoring the action empties
    // it again.
    if (data) {
        copy = undo_copy(data);
        if (!copy) return;
    }
    if (!AddSurfaceUndoAction({&RestoreSurfaceElementData, d, copy, k, 0, {}})) {
        // Without an open step nothing can hold the copy: the history goes as for any failure.
        undo_free(copy);
        ClearSurfaceUndo();
    }
}

void RestoreSurfaceElementData(SurfaceUndoAction& a) {
    Handle d = a.list;
    const int32_t k = a.index;
    // On this early return the saved data stays in the action, and FreeDeviceUndoAction still
    // frees it.
    if (!device_alive(d) || k < 0 || k >= detail::ElementCount(d)) return;
    WithDevice with(d);
    Handle present = ElementDataHandle(d, k);
    Handle saved = a.saved;
    // The element takes the handle over on the next line. Left in the action, it would be freed
    // with the action while the element still used it.
    a.saved = nullptr;
    SetSurfaceElementData(k, saved);
    if (platform::le16(detail::ElementAt(d, k)) & kElemPending) MarkSurfaceElementRange(k, k);
    SendSurfaceElementWhole(k);
    if (!present) return;
    // The data replaced becomes an action of its own, so that this restore can be put back too.
    if (g_restore_without_undo || !AddSurfaceUndoAction({&RestoreSurfaceElementData, d, present, k, 0, {}}))
        undo_free(present);
}

void SaveDeviceHeaderUndo() {
    Handle d = L().current;
    if (!d) return;
    // The copy covers the header bytes alone. The action carries index -1 because it belongs to no
    // element, and RecordDeviceParameterUndo looks for it under that index.
    Handle copy = SurfaceNewHandleQuiet(kDeviceHeaderBytes);
    if (!copy) {
        ClearSurfaceUndo();
        return;
    }
    std::memcpy(copy->data, d->data, kDeviceHeaderBytes);
    if (!AddSurfaceUndoAction({&RestoreDeviceHeader, d, copy, -1, 0, {}})) undo_free(copy);
}

void RestoreDeviceHeader(SurfaceUndoAction& a) {
    Handle d = a.list;
    if (!a.saved || undo_size(a.saved) < kDeviceHeaderBytes || !device_alive(d)) return;
    WithDevice with(d);
    // The links of the live record stay: its module, its successor in the device list and the
    // element count its handle is sized for. A copied-back link would lose or misread devices.
    uint8_t kept_next[4], kept_module[4], kept_count[2];
    std::memcpy(kept_next, d->data + devhdr::kNext, 4);
    std::memcpy(kept_module, d->data + devhdr::kModule, 4);
    std::memcpy(kept_count, d->data + devhdr::kElementCount, 2);
    // The present header is saved before it is overwritten, so this restore can itself be put
    // back. The call copies the current device, which is why d was made current first.
    SaveDeviceHeaderUndo();
    std::memcpy(d->data, a.saved->data, kDeviceHeaderBytes);
    std::memcpy(d->data + devhdr::kNext, kept_next, 4);
    std::memcpy(d->data + devhdr::kModule, kept_module, 4);
    std::memcpy(d->data + devhdr::kElementCount, kept_count, 2);
    QueueSurfaceRefresh(d, 0, int32_t(kDeviceHeaderBytes));
}

int32_t RenameSurfaceDevice() {
    Handle d = L().current;
    if (!d || d == DefaultSurfaceDevice()) return 0;
    BeginSurfaceUndo("Rename");
    // The header is saved before the entry starts, so the record holds the old name when
    // FinishSurfaceDeviceRename writes the new one.
    SaveDeviceHeaderUndo();
    std::memset(g_device_name, 0, sizeof g_device_name);
    std::memcpy(g_device_name, d->data + devhdr::kName, kDeviceNameChars);
    g_renaming = d;
    SurfaceWindow* w = CurrentSurfaceWindow();
    const auto& sv = SurfaceWindowServicesSet();
    if (!w || !sv.begin_text_entry) return 0;
    // Row -1 is the device's name field.
    return sv.begin_text_entry(*w, -1, g_device_name, kDeviceNameChars, &FinishSurfaceDeviceRename) ? 1 : 0;
}

void FinishSurfaceDeviceRename() {
    Handle d = g_renaming;
    g_renaming = nullptr;
    // The device may have been deleted while the text entry was open. A second call ends here too,
    // because the handle was cleared by the first.
    if (!device_alive(d)) return;
    g_device_name[kDeviceNameChars] = 0;
    char* name = reinterpret_cast<char*>(d->data + devhdr::kName);
    // Clearing all 32 bytes keeps the tail of a longer old name out of the field: "Synth Two"
    // renamed to "Pad" leaves zeros behind the "d".
    std::memset(name, 0, kDeviceNameChars + 1);
    std::memcpy(name, g_device_name, strnlen(g_device_name, kDeviceNameChars));
    SurfaceSetupChanged(1);
    QueueSurfaceRefresh(d, 0, int32_t(kDeviceHeaderBytes));
    RedrawDeviceWindows(d);
}

// Called after the parameter has changed: the old bytes are put back for a moment, the header is
// saved with them, and then the new bytes return.
void RecordDeviceParameterUndo(Handle d, int offset, int32_t old_value, int width) {
    // The value has to lie wholly inside the 248 header bytes: offset 246 with width 2 passes,
    // with width 4 it is refused.
    if (!d || offset < 0 || width < 1 || width > 4 || offset + width > int(kDeviceHeaderBytes)) return;
    const SurfaceUndoStep* open = NewestSurfaceUndoStep();
    if (open && SurfaceUndoStepOpen() && open->name == "Parameter Change" &&
        FindSurfaceUndoActionFor(&RestoreDeviceHeader, d, -1))
        return; // the edit's first change was recorded
    uint8_t now[4];
    std::memcpy(now, d->data + offset, size_t(width));
    // The lowest byte goes first: an old value of 300 (0x012C) with width 2 writes 0x2C, then
    // 0x01.
    for (int i = 0; i < width; ++i)
        d->data[offset + i] = uint8_t(uint32_t(old_value) >> (8 * i));
    BeginSurfaceUndo("Parameter Change");
    WithDevice with(d);
    SaveDeviceHeaderUndo();
    std::memcpy(d->data + offset, now, size_t(width));
}

// ---- Module records.

intptr_t ModuleBeginSurfaceUndo(const char* name) {
    BeginSurfaceUndo(name ? name : "");
    return 0;
}
intptr_t ModuleClearSurfaceUndo() {
    return ClearSurfaceUndo();
}

// When words is given it must hold a whole record. The returned pointer leads into the handle the
// action keeps, so it lasts no longer than that action.
SurfaceModuleUndoRecord* ModuleAddSurfaceUndoAction(const intptr_t* words) {
    if (!SurfaceUndoStepOpen()) {
        ClearSurfaceUndo();
        return nullptr;
    }
    Handle h = SurfaceNewHandleClearQuiet(sizeof(SurfaceModuleUndoRecord));
    if (!h) {
        ClearSurfaceUndo();
        return nullptr;
    }
    auto* r = reinterpret_cast<SurfaceModuleUndoRecord*>(h->data);
    if (words) std::memcpy(r, words, sizeof *r);
    SurfaceModuleUndoRecord* older = nullptr;
    // The loop runs to the end, so older is the last module record in the step, or null if there
    // is none.
    for (const SurfaceUndoAction& a : NewestSurfaceUndoStep()->actions)
        if (a.restore == &RunModuleUndoRecord && a.saved)
            older = reinterpret_cast<SurfaceModuleUndoRecord*>(a.saved->data);
    // This replaces any link that came in with the words; the module records of one step form a
    // chain through it.
    r->next = reinterpret_cast<intptr_t>(older);
    if (!AddSurfaceUndoAction({&RunModuleUndoRecord, nullptr, h, -1, 0, {}})) {
        app::HandleFree(h);
        ClearSurfaceUndo();
        return nullptr;
    }
    return r;
}

SurfaceModuleUndoRecord* ModuleFindSurfaceUndoAction(intptr_t (*restore)(SurfaceModuleUndoRecord*),
                                                     intptr_t key) {
    const SurfaceUndoStep* open = NewestSurfaceUndoStep();
    if (!open || !SurfaceUndoStepOpen()) return nullptr;
    for (const SurfaceUndoAction& a : open->actions) {
        if (a.restore != &RunModuleUndoRecord || !a.saved) continue;
        auto* r = reinterpret_cast<SurfaceModuleUndoRecord*>(a.saved->data);
        // Both the callback and the key must match, so modules that use the same key value don't
        // find each other's records.
        if (r->restore == restore && r->key == key) return r;
    }
    return nullptr;
}

void RunModuleUndoRecord(SurfaceUndoAction& a) {
    SurfaceModuleUndoRecord* r = module_record(a);
    if (r && r->restore) r->restore(r);
}

// Returns the number of bytes the action held, or -1 when its restore function is none of the
// three handled here.
int32_t FreeDeviceUndoAction(SurfaceUndoAction& a) {
    if (a.restore == &RestoreSurfaceElementData || a.restore == &RestoreDeviceHeader) {
        const int32_t n = int32_t(undo_size(a.saved));
        // Data flagged as not owned still counts towards the size, but its handle is left alone.
        if (!(a.last & kUndoNotOwned)) undo_free(a.saved);
        a.saved = nullptr;
        return n;
    }
    if (a.restore == &RunModuleUndoRecord) {
        SurfaceModuleUndoRecord* r = module_record(a);
        int32_t n = int32_t(undo_size(a.saved));
        // The record lies inside a.saved, so the handle it names has to be read and freed before
        // the record itself.
        if (r && r->saved && !r->not_owned) {
            Handle saved = reinterpret_cast<Handle>(r->saved);
            n += int32_t(undo_size(saved));
            undo_free(saved);
        }
        if (a.saved) app::HandleFree(a.saved);
        a.saved = nullptr;
        return n;
    }
    return -1;
}

void InstallDeviceUndoHooks() {
    // Other code reaches these functions through the hook tables, so nothing is recorded by way of
    // the hooks until this has run.
    SurfaceUndoHooks& h = SurfaceUndoHookSet();
    h.begin = &begin_step;
    h.record_element = &RecordSurfaceElementUndo;
    h.keep_removed = &keep_removed_data;
    SurfaceImportHookSet().begin_undo = &begin_step;
}

} // namespace mizar::hardware::surface
