#include "editors/smpte_lock.h"

#include "editors/track_protection.h"
#include "midifunctions/event_tags.h"
#include "viewengine/messages.h"
#include "viewengine/undo.h"

namespace mizar::editors {

namespace {
constexpr int32_t kMarkerList = 4; // the global track list of the markers
} // namespace

bool SmpteLockCommand(int32_t sequence, int parameter, bool marker_list) {
    const int mode = parameter == 2 ? 1 : -1;
    view::SetPendingUndoText(mode > 0 ? "Lock SMPTE" : "Unlock SMPTE");
    if (marker_list) {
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

} // namespace mizar::editors
