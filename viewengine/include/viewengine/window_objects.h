#pragma once
// What an editor window shows of the song, kept valid as the song changes. GUI thread only.
#include <cstdint>

namespace mizar::view {

// A window showing a folder's content whose sequence no longer exists shows the root folder
// instead (and is drawn again when `reopen`); 1 when it switched.
int ShowRootIfInvalid(uint8_t* content, bool reopen);

} // namespace mizar::view
