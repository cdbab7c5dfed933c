#pragma once
// The recorder's playlist in the arrange: after a complete song read, each track of a folder whose
// audio object is a channel of the recorder takes that recorder track's events as region events
// of the track's placeholder file. GUI thread.
#include <cstdint>

namespace mizar::hardware::vs {

// The tracks of the folder filled from the recorder of family 3 (its playlist complete); -1
// without such a recorder.
int32_t VsImportPlaylist(int32_t folder);

} // namespace mizar::hardware::vs
