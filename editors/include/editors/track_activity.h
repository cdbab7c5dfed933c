#pragma once
// The arrange's track activity: beside each track, a bar that follows the velocity of its played
// notes and shrinks, a kind icon for other events (longer for program changes), fed from the
// playback's launch log and stepped once per update cycle; an audio track's bar follows its
// channel's meter, an armed one's its input's. GUI thread only.
#include <array>
#include <cstdint>

#include "midiengine/playback.h"

namespace mizar::editors {

constexpr int kActivityTracks = 378;
// One signed byte per track: 0 idle; -1..-64 a new note (magnitude (velocity + 1) / 2); -65 and
// below a new other event ((status >> 4) + 129); 1..63 a shrinking bar; 64..110 the hold.
using TrackActivityBytes = std::array<int8_t, kActivityTracks>;

// The bytes of an arrange content (made on first use, dropped with ForgetTrackActivity).
TrackActivityBytes& TrackActivityOf(const uint8_t* content);
void ForgetTrackActivity(const uint8_t* content);

// Stores the log entries into the bytes of the folder shown: an entry's track is its own when
// its sequence lies in that folder, else the track of the ancestor (up to three levels up) that
// does. Tracks outside 1 .. min(378, the folder's tracks) and repeats of the previous entry's
// sequence are skipped.
void TrackActivityFeed(TrackActivityBytes& bytes, int32_t folder, const midi::LaunchLogEntry* entries,
                       int count);

// What one cycle draws in a track's cell.
enum class ActivityDraw : uint8_t { None, Bar, Icon, Clear };
struct ActivityStep {
    ActivityDraw draw = ActivityDraw::None;
    int length = 0;        // the bar's pixels
    uint8_t icon_kind = 0; // the event's status >> 4
};
// One cycle of one track: `level` is the track's audio channel level (below 0 for none), the
// bar area is 3 character widths + 1 pixels.
ActivityStep TrackActivityStep(int8_t& byte, int64_t level, int32_t character_width, int32_t row_height);

// The update cycle's pass over an arrange: the log is taken once per cycle for every window, fed
// into the content's bytes and each visible track's cell drawn.
void TrackActivityPass(uint8_t* content);
// A repainted track row keeps its shrinking bar: the cell at (x, top) of a row h high, drawn from
// the byte as it stands (nothing is stepped). Answers whether it drew.
bool DrawTrackActivityCell(uint8_t* content, int track, int32_t x, int32_t top, int32_t h);
// Where the pass reads a track's audio level (a fraction of 2^31, below 0 for none): by default
// the meter of the audio channel the track's audio object plays, the larger side, or while the
// track is armed the meter of the input it records from. Null restores the default.
using TrackLevelFn = int64_t (*)(int32_t folder, int track);
void TrackActivityLevelSource(TrackLevelFn source);
// The entries the current cycle took (tests).
int TrackActivityCycleEntries();

} // namespace mizar::editors
