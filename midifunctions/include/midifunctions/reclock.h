#pragma once
// Reclock: the positions of a song mapped piecewise linearly from source intervals (a pair of
// source positions, or the beats tapped into a guide sequence) onto destination intervals, with
// tempo changes that keep the song sounding as it was played; and the time scaling of a folder's
// sequences by a ratio. Current song, GUI thread. The undo step and the window are the caller's.
#include <cstdint>
#include <string>
#include <vector>

#include "song/arena.h"

namespace mizar::midifunctions {

// Positions are SongPositions (ticks shifted left by 8).
constexpr int32_t kReclockTick = 256;
// The step increments in ticks, by index.
constexpr int32_t kReclockStepTicks[15] = {3840, 1920, 1280, 960, 640, 480, 320, 240,
                                           160,  120,  80,   60,  40,  20,  1};

// Option bits.
constexpr uint8_t kReclockUseGuide = 0x01;
constexpr uint8_t kReclockNoTempoChanges = 0x02; // cleared: "Create Tempo Changes to preserve timing"
constexpr uint8_t kReclockWithinSource = 0x08;
constexpr uint8_t kReclockSelectedOnly = 0x10;

struct ReclockSettings {
    int32_t left_source = 0, right_source = 0;
    int32_t left_destination = 0, right_destination = 0;
    int32_t destination_tempo = 0;
    uint8_t step_index = 3; // a quarter note
    uint8_t options = 0;
    int32_t step() const { return kReclockStepTicks[step_index < 15 ? step_index : 3] * kReclockTick; }
};

// The settings are saved with the song, in SongHeader bytes that nothing else uses: left and right
// source, left and right destination, destination tempo (le32 each), step index, options and a mark
// that says they were stored (a song without it, older or new, gets the defaults).
constexpr uint32_t kReclockHeader = 1040;
constexpr uint32_t kReclockHeaderSize = 23;
ReclockSettings LoadReclockSettings(const song::SongArena* song);
void StoreReclockSettings(song::SongArena* song, const ReclockSettings& settings);

constexpr const char* kReclockAlertIllegal = "[1][Couldn't reclock.|Illegal settings][Abort]";
constexpr const char* kReclockAlertNoGuide = "[1][Couldn't reclock.|No Guide Sequence selected.][Abort]";
constexpr const char* kReclockAlertTaps =
    "[1][This is impossible...|Please check distances|between taps.][OK]";

// The guide's beats: its note-ons (only the selected ones when asked) each later than the one before
// by more than an eighth of `step`, as song positions (the guide's own positions plus `offset`).
// `first_event` receives the song position of the guide's first event (0 when it has none).
std::vector<int32_t> GuideTaps(int32_t guide, int32_t offset, int32_t step, bool selected_only,
                               int32_t* first_event);

// One source interval and its destination; `valid` false when the source is empty.
struct ReclockInterval {
    int64_t source_start = 0, source_end = 0;
    int64_t destination_start = 0, destination_end = 0;
    bool valid = false;
};

// The mapping of positions, from the settings alone or from the guide's taps.
class ReclockMap {
public:
    static ReclockMap FromSettings(const ReclockSettings& s);
    static ReclockMap FromGuide(const std::vector<int32_t>& taps, int32_t first_event,
                                int32_t left_destination, int32_t step);

    // The interval that governs `position` (the nearest one outside the taps).
    ReclockInterval IntervalFor(int64_t position) const;
    // The new song position of `position`; a result outside the song becomes its nearer end.
    int32_t Map(int32_t position) const;
    // Whether events at `position` are reclocked (everything unless limited to the source range).
    bool InRange(int32_t position) const { return position >= range_start_ && position <= range_end_; }
    void LimitRange(int64_t from, int64_t to) { range_start_ = from, range_end_ = to; }
    const std::vector<ReclockInterval>& intervals() const { return intervals_; }
    // Whether an interval had no source length (two taps at one position).
    bool HasInvalidInterval() const;

private:
    std::vector<ReclockInterval> intervals_;
    int64_t range_start_ = INT64_MIN, range_end_ = INT64_MAX;
};

// Destination tempo from the lengths, and the right destination from the tempo (whole ticks).
int32_t ReclockDestinationTempo(int32_t song_tempo, int32_t source_length, int32_t destination_length);
int32_t ReclockRightDestination(int32_t left_destination, int32_t song_tempo, int32_t source_length,
                                int32_t destination_tempo);

// Every event of every sequence reached from `folder` (each launched sequence once, launches
// themselves included) moved by the map. The number of events moved.
int ReclockFolderEvents(int32_t folder, const ReclockMap& map);

// The whole operation on the current song, the undo step already taken: prepares the map from
// the settings or the guide (the sequence of the folder's first selected launch), writes the tempo
// changes, maps the folder. 0, or -1 with the alert text to show in `alert`.
int ReclockSong(const ReclockSettings& settings, int32_t folder, std::string* alert);

// Scales every sequence launched in `folder` around bar 1 by new / old; nothing when either is
// below 1 or they are equal. The number of sequences scaled.
int ScaleFolderTiming(int32_t folder, int32_t old_length, int32_t new_length);

} // namespace mizar::midifunctions
