#pragma once
// Undo records of the device editor: the value data of one element and the 248-byte device
// header, each put back by its restore routine, renaming a device in place, and the records
// modules keep through the host table (slots 306 to 309). The steps themselves are the surface
// undo steps of the assignment list. GUI thread only.
#include <cstdint>

#include "hardware/surface/assignment_list.h"

namespace mizar::hardware::surface {

// The record a module fills and gets back: eight words in this order. Its restore routine is
// called with the record; the saved handle is freed with the record unless `not_owned` is set.
struct SurfaceModuleUndoRecord {
    intptr_t next; // the next older module record of the step
    intptr_t (*restore)(SurfaceModuleUndoRecord* record);
    intptr_t device;
    intptr_t saved; // a Handle
    intptr_t not_owned;
    intptr_t key;
    intptr_t word[2];
};
static_assert(sizeof(SurfaceModuleUndoRecord) == 8 * sizeof(intptr_t), "modules see eight words");

// Element-data and header actions keep their device in `list`, the element in `index` and this
// bit in `last` when the saved handle is not theirs to free.
constexpr int32_t kUndoNotOwned = 0x1;

// Records the value data of element k of the current device into the open step, once per step
// (the first copy stays). Nothing is recorded when the copy cannot be made.
void RecordSurfaceElementUndo(int32_t k);
// Puts the action's data back on its element and records the replaced data as a new action of
// the open step, or frees it while restoring without undo (or when no step is open).
void RestoreSurfaceElementData(SurfaceUndoAction& action);
// Set around a restore whose replaced data is to be freed at once.
bool& SurfaceRestoreWithoutUndo();
// Records the current device's header; a failed copy clears the history.
void SaveDeviceHeaderUndo();
// Copies the saved header back over the device's; what the header links the device to (its
// module, its place in the device list, its element count) stays as it is now.
void RestoreDeviceHeader(SurfaceUndoAction& action);
// The click on the device name field: a "Rename" step with the header, then the in-place entry
// over the name (at most 31 characters). 1 when the entry opened.
int32_t RenameSurfaceDevice();
void FinishSurfaceDeviceRename();
// A header field edit's first change: the old value goes back for the header's copy, then the
// new value again. Later changes of the same edit add nothing.
void RecordDeviceParameterUndo(Handle device, int offset, int32_t old_value, int width);

// The host-table slots.
intptr_t ModuleBeginSurfaceUndo(const char* name);                          // 306, answers 0
intptr_t ModuleClearSurfaceUndo();                                          // 307, bytes released
SurfaceModuleUndoRecord* ModuleAddSurfaceUndoAction(const intptr_t* words); // 308
SurfaceModuleUndoRecord* ModuleFindSurfaceUndoAction(intptr_t (*restore)(SurfaceModuleUndoRecord*),
                                                     intptr_t key); // 309
void RunModuleUndoRecord(SurfaceUndoAction& action);
// Frees what an element-data, header or module action owns and answers the bytes released;
// -1 for an action of another kind.
int32_t FreeDeviceUndoAction(SurfaceUndoAction& action);

// The editor's hooks (element initialize, removed data, the import's step) go to these records.
void InstallDeviceUndoHooks();

} // namespace mizar::hardware::surface
