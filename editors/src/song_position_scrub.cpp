// The scrub moves of a dragged song position line.
#include "editors/song_position_scrub.h"

#include <algorithm>

#include "midiengine/engine_clock.h"
#include "midiengine/transport.h"
#include "song/folder_ops.h"
#include "song/layout.h"
#include "song/model_state.h"

namespace mizar::editors {

namespace {
constexpr int kNoGrid = 0;
} // namespace

ScrubMoveState& ScrubMove() {
    static ScrubMoveState s;
    return s;
}

void ScrubSongPosition(int32_t position) {
    song::SongArena* s = song::CurrentSong();
    if (!s) return;
    ScrubMoveState& m = ScrubMove();
    const int32_t root = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
    // The root folder's list counts from its own offset.
    const int32_t lowest = (root > 0 ? -song::FolderListPosition(root, 0) : 0) + midi::kBar1;
    const int32_t end = midi::SongWord(s, midi::transporthdr::kSongEnd);
    position = std::max(position, lowest);
    if (end > lowest) position = std::min(position, end);
    ++m.moves;
    midi::Clock().position_limit.store(position);
    if (position >= midi::SongWord(s, midi::songhdr::kSongPosition)) {
        // Forward: the engine runs up to it at its scrub speed.
        m.pending = false;
        return;
    }
    midi::SetSongPosition(position, kNoGrid);
    ++m.relocations;
    m.pending = true;
    m.target = position;
}

void ContinueScrub() {
    song::SongArena* s = song::CurrentSong();
    ScrubMoveState& m = ScrubMove();
    if (!s || !m.pending) return;
    if (midi::SongWord(s, midi::songhdr::kSongPosition) <= m.target) {
        m.pending = false;
        return;
    }
    midi::SetSongPosition(m.target, kNoGrid);
    ++m.relocations;
}

} // namespace mizar::editors
