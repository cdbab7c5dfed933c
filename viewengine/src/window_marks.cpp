/*
 * Answers 1 for a window whose sequence record lies inside the arena with flag 2 clear; 0 means
 * the flag is set or a lookup failed.
 */
#include "viewengine/window_marks.h"

#include "song/arena.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "viewengine/editor_content.h"

namespace mizar::view {

int IsWindowSequenceUnmarked(const uint8_t* c) {
    song::SongArena* s = song::CurrentSong();
    if (!c || !s || !(ContentType(c) & content::kTypeSequence)) return 0;
    const song::Addr h = song::SequenceByNumber(ContentSubject(c));
    if (!h || h + song::seq::kFlags + 2 > s->end()) return 0;
    return (*s->ptr(h + song::seq::kFlags) & 2) ? 0 : 1;
}

} // namespace mizar::view
