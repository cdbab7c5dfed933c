// Song objects in editor windows: a window never keeps showing a sequence that was deleted.
#include "viewengine/window_objects.h"

#include "app/window_record.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"

namespace mizar::view {

int ShowRootIfInvalid(uint8_t* c, bool reopen) {
    song::SongArena* s = song::CurrentSong();
    if (!c || !s || !(ContentType(c) & content::kTypeSequence)) return 0;
    const int32_t shown = ContentSubject(c);
    // A number that is no sequence at all counts as gone, without the alert of a wrong number.
    if (shown >= 0 && !(shown & 3) && song::CheckSequenceExists(shown) == 0) return 0;
    SetContentU16(c, content::kSubject, uint16_t(song::HeaderU32(s, song::hdr::kRootFolder)));
    if (reopen) {
        EditorWindow* w = EditorWindowOfContent(c);
        if (w && w->record && w->record->window) gui::InvalidateRect(w->record->window, nullptr, false);
    }
    return 1;
}

} // namespace mizar::view
