#pragma once
// Copies of launches that play aliases of the launched sequences instead of copies of their
// events. GUI thread only, current song.
#include <cstdint>

namespace mizar::song {

// Flags of CopyAsAliases.
constexpr int kAliasCopyAtSongPosition = 1; // the first copy goes to the song position and current track
constexpr int kAliasCopyDeep = 4;           // a folder becomes a new folder of aliases
constexpr int kAliasCopyAll = 16;           // every launch, not only the selected

// Copies the launches of `folder`; each copy launches a new alias of its sequence's original and
// keeps the launch's object, flags and parameters. The copies end selected, the originals not.
// Answers the number of top-level copies.
int CopyAsAliases(int32_t folder, int flags);

} // namespace mizar::song
