#pragma once
// Reading a launch unit of the current song: the few fields the arrange's clicks, drags and edits
// all look at.

#include "song/arena.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"

#include <cstdint>

namespace mizar::editors::detail {

inline uint8_t status_of(song::Addr e) {
    return song::UnitStatus(e);
}
inline bool is_launch(song::Addr e) {
    const uint8_t st = status_of(e);
    return st == song::ev::kStatusLaunch || st == song::ev::kStatusRegionLaunch;
}
inline int32_t position_of(song::Addr e) {
    return song::WordPosition(song::UnitWord(e));
}
// Launches keep their track negated at +14.
inline int track_of(song::Addr e) {
    return -song::ReadI16(song::CurrentSong(), e + 14);
}

} // namespace mizar::editors::detail
