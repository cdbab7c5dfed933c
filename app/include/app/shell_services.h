#pragma once
// Steps of start-up, the idle task and shutdown whose own parts of the shell (preferences, texts,
// fonts, menus, documents, the view engine's cycle) come later. Each is called where the order
// puts it and does the least that lets the program run until its part is built.
#include <cstdint>
#include <string>

// They sit in their own namespace so that the real ones, as they land, never clash at link time.
namespace mizar::app::pending {

void InitPatternsAndCursor();
void LoadPreferences();
void SavePreferences();
void CheckPreferences();
void SetAllFilesFilterName(const char* name);
void InitSongManagerCursor();
void TransportFieldsInit();
void SpecClearTextEntry();
void InitExternalEditorLink();
void ReleaseExternalEditorLink();
void UnloadInterchangeLibrary();
void CloseOpenFiles();
// The main loop offers each message to these first; true when one took it.
bool IsPropertySheetMessage(const void* msg);
bool IsModelessDialogMessage(const void* msg);
bool TranslateMdiSysAccel(const void* msg);
void ActiveWindowSubject();
void SwapAndDispatchMessages();
void ProcessQueuedMidiCommands();
void UpdateCursorUnderMouse(int moving);
void MarkEngineFlagInPreferences();
// The preference that gives the MIDI ports up while the program is in the background.
bool ReleaseMidiInBackground();
// Every key-down message forms the key event that the key commands search for.
bool FormKeyEvent(uintptr_t virtual_key, intptr_t key_data);
// The song model's part of start-up and the idle task.
void EngineClockSetup();
void MarkEngineSongUsable();
void HandleEngineSongSwitch();
bool EngineSongPlaying();
bool HaveCurrentAndEngineSong();
// The view engine's part of the editor idle handler.
void EditorViewIdle(void* content);
void UndoTrimForMemory();
bool InPlaceTextEditOpen();

} // namespace mizar::app::pending
