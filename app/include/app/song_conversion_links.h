#pragma once
// The song file's conversion of old object layouts reaches the environment's macro walk and the
// score settings record through these links.

namespace mizar::app {

void InstallSongConversionLinks();

} // namespace mizar::app
