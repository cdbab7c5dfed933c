#pragma once
// The environment window's own keys: Tab steps the selection to the next object, typed letters
// select the object whose name begins with them. GUI thread only.
#include <cstdint>

namespace mizar::environment {

constexpr int kEnvKeyNotTaken = 0xFFFE;

// With `tab`, the visible object after the selected one (the first after the last) becomes the
// only one selected; else, with `typed` not empty, the first visible object whose name begins
// with it (letter case aside). Answers the object selected, kEnvKeyNotTaken when the key was not
// the environment's.
int EnvironmentTypeAhead(const char* typed, bool tab);

} // namespace mizar::environment
