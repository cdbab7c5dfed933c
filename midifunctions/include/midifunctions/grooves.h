#pragma once
// Groove templates.
#include <cstdint>

namespace mizar::midifunctions {

// Whether start-up found a folder named "GROOVES"; the groove functions read it.
uint8_t& groovesFolderFound();

} // namespace mizar::midifunctions
