#pragma once
// Fitting a folder's launches to its tracks: a launch on a track past the folder's last one, or
// on a track whose instrument is another than its own, gets a track of its object. GUI thread
// only, current song.
#include "song/arena.h"

#include <cstdint>

namespace mizar::song {

constexpr const char* kAlertIllegalTrackCount = "[1][Illegal track count][Exit]";
constexpr const char* kAlertTrackFit =
    "[1][Instrument of object and track don't fit. Keep the Instrument and find a new Track? ]"
    "[Keep Track|Keep Inst.]";
// A launch's track word is minus its track; a marked launch has 10000 taken off it as well.
constexpr int32_t kBeyondTrackMark = 10000;

// The answer to the fit question, kept for one pass: 1 ask, 2 keep the instrument (move the
// launch to a track of its object), 3 keep the track (the launch takes the track's object).
enum TrackFitAnswer : int { kFitAsk = 1, kFitKeepInstrument = 2, kFitKeepTrack = 3 };
struct TrackFitState {
    int answer = kFitAsk;
};
TrackFitState& TrackFit();

// Marks the launches of `list` whose track lies beyond `count` tracks (only the selected ones
// with `selected_only`); answers how many were marked.
int MarkLaunchesBeyondTracks(Addr list, int count, bool selected_only);
// Moves every launch of `folder` whose track word is `from_word` and whose object is `object`
// to track `to_track`; answers how many moved.
int MoveLaunchesBetweenTracks(int32_t folder, int32_t object, int32_t from_word, int to_track);
// Makes every launch of `folder` fit its tracks. `mode` 1 first marks every launch beyond the
// tracks, 2 only the selected ones; a new track copies word +4 of the same track of `source`
// (when not negative). Answers the number of launches changed, -1 for a damaged track area.
int CheckFolderTrackCount(int32_t folder, int mode, int32_t source);

} // namespace mizar::song
