#pragma once
// What track automation asks the audio configuration: the channel kind and index behind an Audio
// Object (its automation key comes from them) and the name of the plug-in in one of its insert
// slots. GUI thread; the song's audio configuration blocks are read, never changed.
#include <cstdint>
#include <string>

#include "song/arena.h"
#include "song/event_texts.h"

namespace mizar::audio::config {

// The channel record of the object in `song`: its kind (the channel type less 64, 4 bits) and
// its index; false when the object has no record or the record is not in use.
bool AutomationAudioChannel(song::SongArena* song, int32_t n, const uint8_t* object, int* kind, int* index);
// The plug-in's name in insert slot `slot` (1-based) of the audio object, empty for an empty slot.
std::string AutomationSlotPluginName(int32_t object, int slot);
// The texts of an Audio Object's parameter (`object` in the current song) for an automation
// event, by the FormatEventFields flags: a controller or a mixer event on channel 0 is a fader
// number of the channel strip (its 14-character strip name, range, default and value text: dB for
// volume and sends, the offset from the centre for pan); a mixer event on channel n is parameter
// `number` of the plug-in in insert slot n - 1 (its name and value text from the plug-in while its
// driver runs it, else the slot's plug-in name and the parameter's number). With the object-state
// flags the value is the channel's own. False when the channel has no such parameter.
bool AutomationAudioParameter(uint32_t flags, song::Addr object, const uint8_t* event,
                              song::EventTextRecord* record);
// Installs the texts above for the song's event texts.
void AutomationAudioTextsInstall();

} // namespace mizar::audio::config
