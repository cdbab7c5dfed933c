#pragma once
// The commands the arrange and the sequence editors share beyond the clipboard and the steps:
// the selection commands (deselect, toggle, locators, empty, overlapped, muted, equal colour),
// deleting similar objects, Paste Replace, going into and out of folders, and copying a value to
// every following event. They act on the active editor's sequence. GUI thread only.
#include <cstdint>

namespace mizar::editors {

// Positions of sequence n's list against song positions: the sequence's offset in its folder,
// and in a folder the song start, from which launches count while the song counts from bar 1.
int64_t ListToSongPosition(int32_t n, int64_t position);
int64_t SongToListPosition(int32_t n, int64_t song_position);

// The selection commands: 0 deselect all, 1 toggle, 2 select inside the locators (the others
// deselected), 3 deselect outside the locators, 4 select empty objects, 5 select overlapped
// objects, 6 select muted objects and notes, 7 select the objects (the matrix: the notes) of the
// first selected one's colour. Answers how many events are selected afterwards, -1 when the
// window shows no sequence.
enum class SelectionCommand : uint8_t {
    DeselectAll,
    Toggle,
    InsideLocators,
    DeselectOutsideLocators,
    EmptyObjects,
    OverlappedObjects,
    Muted,
    EqualColoured
};
int RunSelectionCommand(uint8_t* content, SelectionCommand which);

// Selects the events equal (0), similar (1), on the channels (2) or at the places in their bars
// (3, of the same kind) of the selection; -1 when the window shows no sequence, else the events
// newly selected.
int SelectSimilarCommand(uint8_t* content, int kind);

// 0 deletes the objects similar to the selection, 1 all but those, 2 the selection, and then
// selects (and plays) the event after it. Answers the events deleted, -1 when cancelled.
int DeleteSimilarCommand(uint8_t* content, int mode);

// Pastes at the song position and deletes what was there before in the pasted range (on the
// pasted objects' tracks in a folder), in the paste's undo step. Answers 0, or -1.
int EditorPasteReplace(uint8_t* content);

// Deletes the unselected events that stand inside the selection's span (in a folder, the span of
// the selected objects on each track, for that track), in one undo step "Erase". Answers the
// events deleted, -1 when nothing is selected or the step was refused.
int EraseUnselectedWithinSelection(uint8_t* content);

// Shows the first selected object's sequence (the arrange: its folder) in the window, or the
// folder that holds the window's sequence. Answers whether the window changed.
bool GoIntoSelectedObject(uint8_t* content);
bool GoOutOfSequence(uint8_t* content);
// A folder track entered from outside the window (a surface's strip): the arrange window that
// shows `folder` shows the folder a launch on `track` starts (its first selected one, else its
// first). Answers whether a window changed.
bool EnterTrackFolder(int32_t folder, int track);

// From the first selected event on, selects every later event of its kind (for controllers of its
// number) and gives them its value: `column` 0 the second data byte, 1 the first, 2 the channel,
// 3 a note's length. One undo step "Copy Value to Following". Answers the events changed, -1
// when nothing is selected or the step was refused.
int CopyValueToFollowing(uint8_t* content, int column);

// Gives the shared key commands and the arrange's Edit menu their handlers.
void InstallSharedEditorCommands();

} // namespace mizar::editors
