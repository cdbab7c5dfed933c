#pragma once
// Clear in the arrange with no object selected: the current track goes, and with it, when no
// other track of the folder plays the same object, its automation data if the user wants.
// GUI thread only.
#include <cstdint>

namespace mizar::editors {

constexpr const char* kAlertAutomationOfTrack =
    "[2][Automation data exist for that track.|Do you want to delete the automation data also?]"
    "[Don't Delete Data|Cancel|Delete Data]";

// Answers true when it handled the Clear (nothing else is to be cleared): a track was deleted or
// the user cancelled. An arrange with selected objects, or any other window, answers false.
bool DeleteTrackWithAutomation(uint8_t* content);
// Edit > Clear in an editor other than the arrange whose subject is a folder: the event list's
// selected regions go into the trash; any other editor clears the selected events of the
// sequences the folder plays, not its regions. False when the window is not on a folder.
bool ClearSelectionInFolderEditor(uint8_t* content);
// Makes Edit > Clear ask these first.
void InstallEditorClear();

} // namespace mizar::editors
