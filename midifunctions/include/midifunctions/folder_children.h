#pragma once
// The sequences of a folder as the note editors show them: each sequence launched in the folder,
// at the position of its launch, edited together. Nested folders are not entered. Whether only
// the selected launches count is the showing window's choice, handed in as `selected_only`.
// GUI thread only.
#include <cstdint>
#include <functional>

#include "song/arena.h"

namespace mizar::midifunctions {

// What a callback learns of the child it is given; launch 0 when a sequence stands for itself.
struct ChildContext {
    song::Addr launch = 0;
    int32_t offset = 0; // launch position - song start
    int32_t folder = -1;
};
using ChildFunction = std::function<int(int32_t child, const ChildContext& context)>;

constexpr uint32_t kChildrenOfFolders = 0x1; // a folder hands the call to its children

// The sequence being handled during a callback, 0 otherwise.
int32_t CurrentChildSequence();

// Runs `f` for the sequence itself (not a folder, or without kChildrenOfFolders), or for each
// sequence launched in the folder in list order. A non-zero result ends the walk and is returned.
// The walk finds its place again after each call, so a callback may insert or remove events.
int ForEachChildSequence(int32_t sequence, const ChildFunction& f, uint32_t flags, bool selected_only);

// The child whose event list holds `address`, or -1.
int32_t FindChildContaining(int32_t folder, song::Addr address, bool selected_only);
// The earliest start and latest end (song positions: + offset and bar 1) of the children's
// selected events; false when none has a selection.
bool SelectedRangeInFolder(int32_t folder, int32_t* start, int32_t* end, bool selected_only);
int QuantizeFolderChildren(int32_t folder, int32_t code, int mode, bool selected_only);
// Changes the selected events' values in every child; the number of events changed.
int ChangeValuesInChildren(int32_t folder, int field, int32_t amount, bool selected_only);
// Deletes the selected events of every child (message 72 for each child that changed); the count.
int DeleteSelectedInFolder(int32_t folder, bool selected_only);

// SelectEventInFolder flags and extra bits.
constexpr uint32_t kSelectPostNotices = 0x1;
constexpr uint32_t kSelectPreview = 0x2;
constexpr uint32_t kSelectSyncLaunches = 0x4;
constexpr uint32_t kSelectKeepOthers = 0x4; // in `extra`
// A click on one event of a folder view: its selection toggles and, unless kept, every other
// event of every child is deselected. The number of events changed.
int SelectEventInFolder(int32_t folder, song::Addr event, uint32_t flags, uint32_t extra, bool selected_only);
// Each child's launch selected exactly when the child has a selected event (flag 8 with
// `selected_only` leaves them). The number of launches changed.
int SyncLaunchSelection(int32_t folder, uint32_t flags, bool selected_only);

// The preview of an event that a click left selected (the editors' note preview).
using EventPreview = void (*)(song::Addr event);
EventPreview& FolderEventPreview();

} // namespace mizar::midifunctions
