#include "app/shell_services.h"

#include "app/cursors.h"

// Each of these grows into its own part of the shell; until then it keeps its place in the order.
namespace mizar::app::pending {

void InitPatternsAndCursor() {
    SetArrowCursor();
}
void LoadPreferences() {}
void SavePreferences() {}
void CheckPreferences() {}
void SetAllFilesFilterName(const char*) {}
void InitSongManagerCursor() {}
void TransportFieldsInit() {}
void SpecClearTextEntry() {}
void InitExternalEditorLink() {}
void ReleaseExternalEditorLink() {}
void UnloadInterchangeLibrary() {}
void CloseOpenFiles() {}
bool IsPropertySheetMessage(const void*) {
    return false;
}
bool IsModelessDialogMessage(const void*) {
    return false;
}
bool TranslateMdiSysAccel(const void*) {
    return false;
}
void ActiveWindowSubject() {}
void SwapAndDispatchMessages() {}
void ProcessQueuedMidiCommands() {}
void UpdateCursorUnderMouse(int) {}
void MarkEngineFlagInPreferences() {}
void EngineClockSetup() {}
void MarkEngineSongUsable() {}
void HandleEngineSongSwitch() {}
bool EngineSongPlaying() {
    return false;
}
bool HaveCurrentAndEngineSong() {
    return false;
}
void EditorViewIdle(void*) {}
void UndoTrimForMemory() {}
bool InPlaceTextEditOpen() {
    return false;
}

} // namespace mizar::app::pending
