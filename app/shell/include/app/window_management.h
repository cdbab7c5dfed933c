#pragma once
// Window walks over the program's windows and the changed-state helpers of documents and songs.
// GUI thread only.
#include <cstdint>

namespace mizar::song {
struct SongArena;
}

namespace mizar::app {

struct DocumentRecord;
struct WindowRecord;

// The program's window records in list order; null after the last or for a record not listed.
WindowRecord* FirstAppWindow();
WindowRecord* NextAppWindow(WindowRecord* record);
bool IsAppWindowRecord(WindowRecord* record);
// Runs `routine` inside each selected window (as CallWindowHandler slot -1 does); a non-zero answer
// ends the walk. Mode 0: the document's windows (every window without one); 1: the windows of
// every other document; 2 without a document: the windows that have none.
using WindowWalkRoutine = int32_t (*)(intptr_t, intptr_t);
void EnumAppWindows(WindowWalkRoutine routine, DocumentRecord* document, int mode);
// The first non-zero answer of routine(record, argument) over the windows, 0 when none.
intptr_t FindAppWindow(intptr_t (*routine)(WindowRecord* record, intptr_t argument), intptr_t argument);
// The window whose title ends with `text`, or null.
WindowRecord* FindWindowByTitleEnd(const char* text);
int CountMdiChildren();
bool BringWindowToFront(WindowRecord* record);

// Changed state.
void MarkDocumentChanged(); // the current document
void SaveDocumentChangedFlag();
void RestoreDocumentUnchanged();
void SetMenuStyleEdit(bool running);
bool DocumentSongChanged(DocumentRecord* document);
// The document whose data is `song`, or null.
DocumentRecord* DocumentOfSong(song::SongArena* song);
void MarkSongChanged(song::SongArena* song);
void ClearSongChanged(song::SongArena* song);
void MarkCurrentSongChanged();

} // namespace mizar::app
