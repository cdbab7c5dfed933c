#pragma once
// The audio window's letter keys: a letter selects the first audio file whose name begins with
// it, Tab the file after the selected one. GUI thread only.
#include <cstdint>

namespace mizar::audio::files {

// `character` as typed (Tab is 9), `modifiers` any held modifier keys. 1 when the key was the
// audio window's (also when no file matched), 0 otherwise.
int AudioWindowLetterKey(int character, int modifiers);

} // namespace mizar::audio::files
