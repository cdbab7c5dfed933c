#include "audio/files/wave_player.h"

namespace mizar::audio {

// The player is made on first preview; until then shutdown has nothing to delete.
void WavePlayerShutdown() {}

} // namespace mizar::audio
