#pragma once
// Event extension units: continuation units behind an event's fixed units whose byte 3 is a tag
// (185 a 32-bit value, 189 the object an audio region launch plays, 190 an SMPTE lock time, 191 a
// note's original velocity and length). Addresses are arena addresses of the current song; adding
// or removing a unit moves everything behind it. GUI thread only.
#include <cstdint>

#include "song/arena.h"

namespace mizar::midifunctions {

constexpr uint8_t kTagValue = 185;
constexpr uint8_t kTagRegionObject = 189;
constexpr uint8_t kTagSmpteLock = 190;
constexpr uint8_t kTagNoteOriginals = 191;

// Fixed units of an event of this first unit; 0: the kind carries no extensions.
int FixedEventUnits(song::Addr event);
// The unit tagged `tag` behind the event's fixed units, or 0.
song::Addr FindEventExtension(song::Addr event, uint8_t tag);
// The existing unit, or a zeroed one inserted with the tag right behind the fixed units; 0 when
// the kind has no extensions or the song has no room.
song::Addr AddEventExtension(song::Addr event, uint8_t tag);
// Removes the tagged unit; true when there was one.
bool DeleteEventExtension(song::Addr event, uint8_t tag);
// Removes the tag from every event of the object (flags bit 0x400) or from its selected events.
// Returns the number of units removed.
int RemoveExtensionFromEvents(uint32_t table, int32_t object, uint8_t tag, uint32_t flags);
constexpr uint32_t kExtensionAllEvents = 0x400;

// A tagged unit's 32-bit value: high half in bytes 0-1, low half in bytes 4-5.
uint32_t ExtensionValue(song::Addr unit);
void SetExtensionValue(song::Addr unit, uint32_t value);
// Tag 185 of an event: false (and *value untouched) when it has none.
bool GetExtensionValue185(song::Addr event, uint32_t* value);
bool SetExtensionValue185(song::Addr event, uint32_t value);
song::Addr FindExtension190(song::Addr event);

// The sequence a sequence launch plays, the object in tag 189 of an audio region launch, else -1.
int32_t GetLaunchedObjectNumber(song::Addr event);
bool SetLaunchedObjectNumber(song::Addr event, int32_t number);
// For an audio region launch: tag 189 with `number`, or with a new sequence (the launch's length)
// when `number` is negative. Only when more than 1000 bytes are free. The object number or -1.
int32_t EnsureRegionLaunchObject(song::Addr event, int32_t number);

// A tempo event's three units at `event` (`position` a song position); the address behind them.
song::Addr InitTempoEvent(song::Addr event, int32_t position, uint32_t smpte_start, int32_t tempo,
                          uint8_t mode);
// The same three units written into 18 bytes of the caller's.
void InitTempoEventBytes(uint8_t* units, int32_t position, uint32_t smpte_start, int32_t tempo, uint8_t mode);

} // namespace mizar::midifunctions
