#pragma once
// What track automation asks the audio configuration: the channel kind and index behind an Audio
// Object (its automation key comes from them) and the name of the plug-in in one of its insert
// slots. GUI thread; the song's audio configuration blocks are read, never changed.
#include <cstdint>
#include <string>

#include "song/arena.h"

namespace mizar::audio::config {

// The channel record of the object in `song`: its kind (the channel type less 64, 4 bits) and
// its index; false when the object has no record or the record is not in use.
bool AutomationAudioChannel(song::SongArena* song, int32_t n, const uint8_t* object, int* kind, int* index);
// The plug-in's name in insert slot `slot` (1-based) of the audio object, empty for an empty slot.
std::string AutomationSlotPluginName(int32_t object, int slot);

} // namespace mizar::audio::config
