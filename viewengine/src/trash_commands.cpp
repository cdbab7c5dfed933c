// The trash command: everything in the trash is selected under the step, so Undo restores it all.
#include "viewengine/trash_commands.h"

#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/repair.h"
#include "viewengine/editor_windows.h"
#include "viewengine/undo.h"

namespace mizar::view {

namespace {
constexpr int32_t kTrash = 0;
}

int EmptyTrashCommand(bool open_window, bool report) {
    if (!song::CurrentSong()) return 0;
    if (open_window) {
        OpenWindowByType(kTrashWindowType);
        return 0;
    }
    const int state = song::SequenceSlotState(kTrash);
    if (state != 0) return state;
    song::SelectAllEvents(song::EventsOfObject(song::kTableSequences, kTrash));
    SetPendingUndoText("Empty Trash");
    if (MakeUndoStep(kUndoAudioSequence, kTrash) == 1) return 0;
    return song::EmptyTrash(report);
}

} // namespace mizar::view
