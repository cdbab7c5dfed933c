/*
 * Locks events to SMPTE or unlocks them, in the marker list or in one sequence, as an undoable
 * step. The menu function finds the sequence behind the current content or the active window and
 * hands it to the command. The command records the undo step before it changes events, then posts
 * a message about the change.
 */
#include "editors/smpte_lock.h"

#include "app/window_record.h"
#include "editors/track_protection.h"
#include "midifunctions/event_tags.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/undo.h"

namespace mizar::editors {

namespace {
constexpr int32_t kMarkerList = 4; // the global track list of the markers
} // namespace

bool SmpteLockCommand(int32_t sequence, int parameter, bool marker_list) {
    // Any parameter other than 2 unlocks.
    const int mode = parameter == 2 ? 1 : -1;
    view::SetPendingUndoText(mode > 0 ? "Lock SMPTE" : "Unlock SMPTE");
    if (marker_list) {
        // A result of 1 ends the command with the events unchanged.
        if (view::MakeUndoStep(view::kUndoGlobalTrack, kMarkerList) == 1) return false;
        midifunctions::EventTagPass(kMarkerList, mode, 0x0F);
        view::PostMsgToWindowValue(560, nullptr, kMarkerList, 0);
        return true;
    }
    if (IsObjectProtected(sequence)) return false;
    if (view::MakeUndoStep(view::kUndoAudioSequence, sequence) == 1) return false;
    midifunctions::SmpteLockSelection(sequence, mode);
    view::PostMsgToWindowValue(72, nullptr, sequence, 0);
    return true;
}

int16_t SmpteLockMenuItem(int16_t a) {
    view::EditorWindow* w = view::EditorWindowOfRecord(app::ActiveWindowRecord());
    const uint8_t* c = view::CurrentContent() ? view::CurrentContent() : w ? w->content() : nullptr;
    const int32_t n = c ? view::ContentSubject(c) : 0;
    const bool ok =
        song::CurrentSong() && n > 0 && song::SequenceSlotState(n) <= 1 && song::SequenceByNumber(n);
    // The flag bits are queries and change nothing; 0x100 asks whether the command can run.
    if (a & 0x200) return 0;
    if (a & 0x100) return ok;
    return ok && SmpteLockCommand(n, a & 0xFF, false);
}

} // namespace mizar::editors
