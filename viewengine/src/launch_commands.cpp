// Neighbour operations as commands: the step first, so Undo brings back what the command changed.
#include "viewengine/launch_commands.h"

#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/neighbours.h"
#include "song/services.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/undo.h"

namespace mizar::view {

namespace {
constexpr int kMergeMode = 4;
constexpr int kMessageSelection = 563, kMessageContent = 566;

// Without an installed service the post is dropped silently, and the commands still change the
// song.
void post(int code, int32_t sequence, song::Addr event) {
    if (auto f = song::Services().post_message) f(code, sequence, event);
}
} // namespace

int AdjustAdjacentCommand(int mode) {
    const uint8_t* content = CurrentContent();
    if (!content || !song::CurrentSong()) return 0;
    const int32_t n = ContentSubject(content);
    // Mode 1 is the one that skips the undo step. Every other mode takes it before the events are
    // touched, and kMergeMode asks for a different kind of step than the rest.
    if (mode != 1 &&
        MakeUndoCurrentWindow(mode == kMergeMode ? kUndoSequenceAndTempo : kUndoAudioSequence) == 1)
        return 0; // the user cancelled the step: nothing changes
    const int result = song::AdjustAdjacentEvents(n, mode);
    post(mode == 1 ? kMessageSelection : kMessageContent, n, 0);
    if (mode == kMergeMode) {
        // A merge sends a second message that carries the first selected event of the sequence;
        // with nothing selected, the content message stays the only one.
        const song::Addr first =
            song::FindSelectedEventByStatus(song::EventsOfObject(song::kTableSequences, n), -1);
        if (first) post(kMessageSelection, n, first);
    }
    return result;
}

void FillGapsCommand() {
    const uint8_t* content = CurrentContent();
    if (!content || !song::CurrentSong()) return;
    const int32_t folder = ContentSubject(content);
    // A result of 1 ends the command before the folder is touched, and nothing is posted.
    if (MakeUndoCurrentWindow(kUndoSequenceAndTempo) == 1) return;
    song::FillGapsBetweenLaunches(folder);
    post(kMessageContent, folder, 0);
}

} // namespace mizar::view
