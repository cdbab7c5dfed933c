#include "editors/movie.h"

namespace mizar::editors {

// No movie can play yet, so there is nothing to stop.
void MovieStop() {}

} // namespace mizar::editors
