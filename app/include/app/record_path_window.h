#pragma once
// The record path dialog's window: the recording options, the path mode, the record path rows
// and the ReCycle folder of audio/engine/playback/record_path_dialog.h, as a built dialog.

namespace mizar::app {

// Opens the window (one at a time); installed as the record path dialog's window.
void OpenRecordPathWindow();
// The open window, or null.
void* RecordPathWindowHandle();
void InstallRecordPathWindow();

} // namespace mizar::app
