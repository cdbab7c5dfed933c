/*
 * Holds a process-wide operations pointer, null until a caller assigns through the returned
 * reference, and an in-memory playlist store keyed by channel that counts its fill and set calls.
 */
#include "audio/engine/recorder_playlists.h"

#include <algorithm>

namespace mizar::audio {

RecorderPlaylistOps*& AudioRecorderPlaylistOps() {
    static RecorderPlaylistOps* ops = nullptr;
    return ops;
}

// claim_extra is added even for an unknown channel, so the count can differ from what PlaylistFill
// delivers: 3 records and an extra of 2 report 5.
int32_t TestRecorderPlaylists::PlaylistCount(int32_t channel) {
    auto it = tracks.find(channel);
    return (it == tracks.end() ? 0 : int32_t(it->second.size())) + claim_extra;
}

int32_t TestRecorderPlaylists::PlaylistFill(int32_t channel, PlaylistRecord* records, int32_t capacity) {
    ++fills;
    auto it = tracks.find(channel);
    if (it == tracks.end() || capacity <= 0 || !records) return 0;
    const int32_t n = std::min(capacity, int32_t(it->second.size()));
    std::copy_n(it->second.begin(), n, records);
    return n;
}

int32_t TestRecorderPlaylists::PlaylistSet(int32_t channel, const PlaylistRecord* records, int32_t count) {
    ++sets;
    if (set_error) return set_error;
    // Replaces the whole list; a count of zero or less leaves it empty.
    tracks[channel].assign(records, records + std::max(count, 0));
    return 0;
}

std::string TestRecorderPlaylists::PlaylistFileName(uint32_t handle) {
    auto it = names.find(handle);
    return it == names.end() ? std::string() : it->second;
}

} // namespace mizar::audio
