#pragma once
// Fades of audio region events: the fade fields of the events, the fade ranges in frames, and
// the fade files, hidden WAVE files of the pool that hold every fade rendered ahead of playback
// (one region per fade, found again by its seven fields). A fade whose file could not grow or be
// written leaves no region behind. GUI thread.
#include <cstdint>
#include <functional>
#include <string>

#include "app/platform/file_layer.h"
#include "song/arena.h"

namespace mizar::audio::files {

// The fade region fields.
namespace fade {
constexpr uint32_t kType = 62, kCurve = 63, kFirstFile = 64, kFirstStart = 68, kSecondFile = 72,
                   kSecondStart = 76;
constexpr int8_t kIn = 1, kOut = 2, kCross = 4, kCrossBalanced = 5, kCrossS = 6;
constexpr uint8_t kTypeMask = 0x07, kCrossedFrom = 0x80;
constexpr int32_t kGapFrames = 256, kPieceFrames = 11025, kMaxMs = 9999, kMaxCurve = 99;
constexpr int32_t kTicksBeforeProgress = 60;
} // namespace fade

constexpr const char* kAlertFadeUpdateFailed = "[1][Fade Update failed.|(Error %).][Ok]";
constexpr const char* kAlertDeleteFades = "[1][Deleting Fade File(s)?][Ok|Cancel]";

// Parameters 98 fade-in length, 99 fade-in curve, 100 fade-out type, 101 fade-out length, 102
// fade-out curve. 1 when the event changed.
int32_t FadeEventSetParam(int32_t folder, song::Addr event, int32_t value, int32_t parameter);

struct FadeRanges {
    int32_t total = 0, fade_in = 0, fade_out = 0, cross = 0;
    int32_t cross_first = 0, cross_second = 0; // the crossfade's start in each file
    // A file of another rate than the song's: where between two of its frames the crossfade
    // starts (in 1/song-rate frames past cross_first and cross_second).
    int32_t cross_first_phase = 0, cross_second_phase = 0;
    // The crossfade's start in song-rate frames from each region's start (the second's before it).
    int32_t cross_first_offset = 0, cross_second_offset = 0;
    song::Addr event = 0, next = 0;
};
// The event's fade ranges in frames at the song's rate (`next`: the next audio event on its
// track, 0 to look it up); the next event's crossed-from bit follows. The total. A region of a
// file at another rate lasts its frames at the song's rate: its fades count that way too.
int32_t FadeRangesOfEvent(FadeRanges* out, song::Addr event, song::Addr next, int32_t folder);

// The fade file's name for a song file name: "Demo.mzg", 24 bits, stereo: "Demo-f24s.wav".
std::string FadeFileName(const std::string& song_name, int32_t bits, int32_t channels);
// The spec of the fade file for an audio file: in the song's folder when that lies on the audio
// file's file system, else beside the audio file.
app::FileSpec FadeFileSpec(const uint8_t* entry, int32_t bits, int32_t channels);
// The pool's fade file of that depth and channel count (and file system of `folder`), or -1.
int32_t FadeFileFind(const std::string& folder, int32_t bits, int32_t channels);
// A new fade file: 256 frames of silence at the song's rate. 0 or the error.
int32_t FadeFileCreate(const app::FileSpec& spec, int32_t bits, int32_t channels);

// Renders a fade into the fade file at frame `at` (channel 0 or 1 of a stereo fade file, -1 for
// all of them). 0, -43 for a missing source, -108 without memory, or the write's error. `length`
// frames at the fade file's rate: a source of another rate is converted to it as the engine
// converts it while it plays, from `first_start` (`second_start`) plus the phase in 1/fade-rate
// frames, so a fade plays at the file's pitch.
int32_t FadeRender(uint8_t* fade_entry, int32_t at, uint8_t* first, uint8_t* second, int32_t first_start,
                   int32_t second_start, int32_t length, int32_t type, int32_t curve, int32_t channel,
                   int32_t first_phase = 0, int32_t second_phase = 0);
// The fade's region of the fade file: found by its seven fields, rendered anew when marked, made
// when missing in create mode. Null in count mode for a fade still to render, and on an error.
uint8_t* FadeRegionFor(int32_t fade_id, int32_t first, int32_t first_start, int32_t second,
                       int32_t second_start, int32_t length, int32_t type, int32_t curve, bool create,
                       int32_t first_phase = 0, int32_t second_phase = 0);

// The rendered pieces of an event's fade-in and fade-out: the fade file's id and, for each, the
// region's start in the fade file and its frames. False when a fade is not rendered yet. A
// crossfade into the next event (`cross_out`) is the fade-out piece, and the region then plays
// for length + `cross_extension` - out_length frames, up to the crossfade's end.
// `cross_in_length`: frames at the region's start that the previous event's crossfade plays.
struct FadePieces {
    int32_t fade_file = -1;
    int32_t in_offset = 0, in_length = 0, out_offset = 0, out_length = 0;
    bool cross_out = false;
    int32_t cross_extension = 0, cross_in_length = 0;
};
bool FadeEventPieces(song::Addr event, FadePieces* out);

// The arrange's fade tool on one event: its neighbours on the track, the fields from before the
// drag (a drag that sets nothing brings them back), and the sides the click grabbed.
struct FadeToolState {
    song::Addr event = 0, previous = 0, next = 0;
    uint8_t saved_event[36]{}, saved_previous[36]{}, saved_next[36]{};
    bool grab_in = false, grab_out = false;
    int32_t folder = 0;
};
// Finds the event's neighbours and grabs the fade edges nearest the song position `at` (one on
// each side of it, within `near_frames`: the fade-in or the previous crossfade, the fade-out or
// the next crossfade).
FadeToolState FadeToolBegin(int32_t folder, song::Addr event, int32_t at, int32_t near_frames);
// Puts back the fields of the event and its neighbours from before the drag.
void FadeToolRestore(const FadeToolState& state);
// Sets fades from a span of song positions [from, to) dragged over the event (after restoring):
// a span reaching into the next region makes a crossfade of its length centred at the span's
// middle; one reaching the event's end a fade-out; one from the event's start reaching back into
// the previous region a crossfade on the previous event; one from the start a fade-in. Ends
// within `near_frames` count. The kind set (fade::kIn, fade::kOut, fade::kCross, -fade::kCross
// for the previous event's crossfade), or 0 with the fields as before.
int32_t FadeToolSetByPosition(FadeToolState& state, int32_t from, int32_t to, int32_t near_frames);
// Clears the grabbed fades: 1 when anything changed.
int32_t FadeToolReset(FadeToolState& state);
// Changes the grabbed curves by `delta` from their values before the drag: 1 when changed.
int32_t FadeToolCurve(FadeToolState& state, int32_t delta);
// After a change: a crossfade type the events had stays, the stereo partner events take the same
// values, and the song is marked for a fade update.
void FadeToolFinish(FadeToolState& state);
// The crossfade's centre `ms` from the boundary (kept halved: even milliseconds). 1 when changed.
int32_t FadeEventSetCrossOffset(song::Addr event, int32_t ms);
// The crossfade's centre in milliseconds from the boundary.
int32_t FadeEventCrossOffset(song::Addr event);
// Copies two events' 36 bytes over each other.
void FadeEventsSwap(song::Addr a, song::Addr b);

// Renders every fade of the song not rendered yet: the frames that could not be rendered.
int32_t FadeFilesUpdate();
// Marks for rendering again every fade reading [start, start + length) of the file.
int32_t FadeFilesMarkChanged(int32_t file_id, int32_t start, int32_t length);
// Deletes every fade file (asked first unless `without_question`). The number deleted.
int32_t FadeFilesDelete(bool without_question);
// Removes unused fades and moves the others down; a fade file without used fades goes.
int32_t FadeFilesOptimize();

struct FadeFilesState {
    int32_t rate = 0;                       // the song's rate; 0: the engine's
    std::function<std::string()> song_path; // the current song's file (empty: none yet)
    std::function<bool()> escape_down;
    bool create = false;
    int32_t error = 0;
    int64_t total = 0, done = 0;
    bool update_needed = false;
};
FadeFilesState& FadeFiles();
void FadeFilesReset();

} // namespace mizar::audio::files
