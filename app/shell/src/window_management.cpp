/*
 * Walks the window records whose window exists, finds or raises single windows among them, and
 * carries the changed flag of documents and songs. A walk looks up the place of its record again
 * at each step instead of holding an index, so it can follow a list that grows or shrinks
 * meanwhile. The functions for songs first look for the document that holds the song and do
 * nothing without one.
 */
#include "app/window_management.h"

#include "app/documents.h"
#include "app/shell_globals.h"
#include "app/shell_hooks.h"
#include "app/window_record.h"
#include "platform/gui/window.h"
#include "song/arena.h"

#include <string>
#include <vector>

namespace mizar::app {
namespace {

struct WalkEntry {
    DocumentRecord* document;
    int mode;
};

struct ManagementState {
    std::vector<WalkEntry> walks;
    // Whether the current document was changed at the last SaveDocumentChangedFlag.
    bool kept_changed = false;
    bool menu_style_edit = false;
};

ManagementState& management() {
    static ManagementState s;
    return s;
}

// Compares pointers without reading the record, so a freed one can be asked about too; it gives
// -1.
int index_of(WindowRecord* record) {
    for (int i = 0; i < WindowRecordCount(); ++i)
        if (WindowRecordAt(i) == record) return i;
    return -1;
}

// Only records whose window exists count as the program's windows.
WindowRecord* listed_from(int index) {
    for (int i = index; i < WindowRecordCount(); ++i)
        if (WindowRecord* r = WindowRecordAt(i); r->window && gui::IsWindow(r->window)) return r;
    return nullptr;
}

// Mode 0 takes the document's windows, or every window when document is null; mode 1 takes windows
// of other documents; mode 2 takes windows that have no document.
bool selected(const WindowRecord* r, DocumentRecord* document, int mode) {
    switch (mode) {
    case 0:
        return !document || r->document == document;
    case 1:
        return r->document && r->document != document;
    case 2:
        return !r->document;
    default:
        return false;
    }
}

} // namespace

WindowRecord* FirstAppWindow() {
    return listed_from(0);
}

WindowRecord* NextAppWindow(WindowRecord* record) {
    int i = index_of(record);
    // The index test comes first: record may be read only once it is known to be listed.
    if (i < 0 || !record->window) return nullptr;
    return listed_from(i + 1);
}

bool IsAppWindowRecord(WindowRecord* record) {
    return record && index_of(record) >= 0 && record->window && gui::IsWindow(record->window);
}

void EnumAppWindows(WindowWalkRoutine routine, DocumentRecord* document, int mode) {
    ManagementState& s = management();
    s.walks.push_back({document, mode});
    // A routine may open or close windows: the walk goes on from the record it visited last.
    for (WindowRecord* r = FirstAppWindow(); r;) {
        WindowRecord* next = NextAppWindow(r);
        if (selected(r, document, mode)) {
            // Slot -1 runs the routine itself as if it were a handler of r. A nonzero answer ends
            // the walk, but only if r survived the call.
            if (CallWindowHandler(r, -1, reinterpret_cast<intptr_t>(routine)) != 0 && IsAppWindowRecord(r))
                break;
        }
        // next was fetched before the routine ran, so it is checked again here; if it has gone,
        // the walk ends.
        r = IsAppWindowRecord(next) ? next : nullptr;
    }
    s.walks.pop_back();
}

intptr_t FindAppWindow(intptr_t (*routine)(WindowRecord* record, intptr_t argument), intptr_t argument) {
    for (WindowRecord* r = FirstAppWindow(); r; r = NextAppWindow(r))
        if (intptr_t answer = routine(r, argument)) return answer;
    return 0;
}

WindowRecord* FindWindowByTitleEnd(const char* text) {
    // Null counts as empty text, and every title ends with that, so the first window is the
    // answer.
    const std::string end = text ? text : "";
    for (WindowRecord* r = FirstAppWindow(); r; r = NextAppWindow(r)) {
        // The comparison sees the first 255 characters, so a longer title is matched at the cut
        // and not at its real end.
        std::string title = gui::GetWindowText(r->window).substr(0, 255);
        if (title.size() >= end.size() && title.compare(title.size() - end.size(), end.size(), end) == 0)
            return r;
    }
    return nullptr;
}

int CountMdiChildren() {
    int n = 0;
    for (WindowRecord* r = FirstAppWindow(); r; r = NextAppWindow(r))
        if (!(r->flags & (kFlagFloating | kFlagDialogAsChild))) ++n;
    return n;
}

bool BringWindowToFront(WindowRecord* record) {
    if (!IsAppWindowRecord(record) || record == ActiveFloatingRecord()) return false;
    if (record == ActiveWindowRecord()) return false;
    if (!(record->flags & kFlagFloating)) {
        // An MDI child is activated through the client, whose message to the child updates the
        // active record. A floating window gets no such message, so the other branch calls
        // ActivateWindowRecord itself.
        gui::SendMessage(Shell().mdiClient, gui::WM_MDIACTIVATE,
                         reinterpret_cast<gui::WPARAM>(record->window), 0);
    } else {
        gui::SetForegroundWindow(record->window);
        ActivateWindowRecord(record, true);
    }
    gui::ShowWindow(record->window, gui::SW_SHOW);
    return true;
}

void MarkDocumentChanged() {
    DocumentRecord* d = CurrentDocument();
    if (d && !d->changed) MarkDocumentChanged(d, true);
}

void SaveDocumentChangedFlag() {
    DocumentRecord* d = CurrentDocument();
    management().kept_changed = d && d->changed;
}

void RestoreDocumentUnchanged() {
    ManagementState& s = management();
    DocumentRecord* d = CurrentDocument();
    // A document that was changed before the style edit keeps its flag; only one that was
    // unchanged at the save goes back.
    if (d && s.menu_style_edit && !s.kept_changed) MarkDocumentChanged(d, false);
}

void SetMenuStyleEdit(bool running) {
    management().menu_style_edit = running;
}

DocumentRecord* DocumentOfSong(song::SongArena* song) {
    if (!song) return nullptr;
    for (DocumentRecord* d = FirstDocument(); d; d = d->next)
        if (d->song == song) return d;
    return nullptr;
}

bool DocumentSongChanged(DocumentRecord* document) {
    return document && document->song &&
           song::IsSongBlockValid(static_cast<song::SongArena*>(document->song)) && document->changed;
}

// The song's changed state is its document's flag: the one place the save and close questions read.
void MarkSongChanged(song::SongArena* song) {
    DocumentRecord* d = DocumentOfSong(song);
    // Leaving early for a changed document means that 754 is posted once, on the step from
    // unchanged to changed, and not for each edit.
    if (!d || d->changed || !song::IsSongBlockValid(song)) return;
    MarkDocumentChanged(d, true);
    if (auto post = InstalledShellHooks().post_song_message) post(754);
}

void ClearSongChanged(song::SongArena* song) {
    DocumentRecord* d = DocumentOfSong(song);
    if (!d || !song::IsSongBlockValid(song)) return;
    // No 754 here: its song-level reaction would mark the song changed again.
    MarkDocumentChanged(d, false);
}

void MarkCurrentSongChanged() {
    DocumentRecord* d = CurrentDocument();
    if (d) MarkSongChanged(static_cast<song::SongArena*>(d->song));
}

} // namespace mizar::app
