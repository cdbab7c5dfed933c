#pragma once
// Audio region events of the arrange ('$' launches) edited together with the pool: cutting an
// event in two with new regions, trimming its left edge, the stereo partner event of a split
// pair, and placing an event at a frame position. Events are addresses in the current song; a
// call that adds regions may move the song's bytes, so events are found again by their fields.
// Positions are event word positions (the song start stands for bar 1). GUI thread.
#include <cstdint>

#include "song/arena.h"

namespace mizar::audio::files {

namespace rev {
constexpr uint32_t kFileId = 12, kTrack = 14, kChannel = 18, kCrossOffset = 20, kRegion = 22,
                   kFadeInCurve = 26, kMark = 27, kFadeInLength = 28, kFadeOutFlags = 31, kFadeOutCurve = 32,
                   kFadeOutLength = 34;
constexpr uint32_t kSize = 36;
constexpr uint8_t kFadeMark = 0xBC;
constexpr int32_t kLimit = 0x7F000000;
constexpr int32_t kTrimKeepsPlace = int32_t(0x87654321u); // the working word: events stay
} // namespace rev

// The event of the list with the same word, region, file and track (`event` itself when it is in
// the list), or 0.
song::Addr AudioEventFindSame(song::Addr list, const uint8_t* event);
// The arrange events that play the file's region (whether or not playback was organised since).
int32_t AudioRegionEventCount(int32_t id, int32_t region);
// Replaces every arrange event of the file's region by events of the `count` regions from
// `first`, each placed where its anchor sounds against the old region's anchor, with the old
// event's track, channel and length. The events made.
int32_t AudioRegionEventsReplace(int32_t id, int32_t region, int32_t first, int32_t count);
// The other half's event of a split pair: same word and region, the partner file, on a track next
// to it (or the same); with `selected_only` only selected events. 0 when none.
song::Addr AudioEventPartner(song::Addr list, song::Addr event, bool selected_only);
// Cuts the event (and its partner event) at `cut` (a position of the event's list) into regions A
// and B appended to the file: 1 when cut, 0 when the cut is not inside the event or a part would
// be empty (the pair is cut from its later event only).
int32_t AudioEventSplitAt(song::Addr event, int32_t folder, int32_t cut);
// The scissors: every selected region event of the folder's list that spans `cut`. The count cut.
int32_t AudioEventsSplitSelected(int32_t folder, int32_t cut);
// Moves the event's left edge by `ticks` (position units): 1 when the region changed in this call.
// The region's working word (+112) carries the shift to its other events in the same edit; the
// caller clears the working words first (AudioRegionsClearMark).
int32_t AudioEventTrimStart(song::Addr event, int32_t ticks);
// Places the event so that its region's start plays at `frames` from the song start, the anchor
// taking up the rounding: 1, or -1 when the position had to be clamped.
int32_t AudioEventPlaceAt(song::Addr event, int32_t frames);
// " Regions to original Record Position": every selected region event of the folder whose file
// remembers where it was recorded moves to where its region's audio sounded in that recording.
// Events that would land before the song start stay and are reported in one alert. The events
// moved. The caller makes the undo step.
constexpr const char* kAlertRecordPositionExceeds =
    "[1][% region(s)|original position exceeds|the current folder limit.][Ok]";
int32_t AudioEventsToRecordPosition(int32_t folder);
// Makes the selections of the two events of each split pair equal (both follow the clicked event
// when given). 1 when anything changed.
int32_t AudioEventPairSelection(int32_t folder, song::Addr clicked);

} // namespace mizar::audio::files
