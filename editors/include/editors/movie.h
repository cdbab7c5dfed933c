#pragma once
// The movie player: one movie file played through the platform's media graph inside a window of
// its owner, the video window. Play, pause, positions in milliseconds, a start delay (a negative
// position), a playback rate and a picture scale. A worker thread shared by the process starts
// the graph when a start delay has run out. Errors are codes with texts; a player that holds an
// error answers it to every operation and does nothing else. GUI thread, but for the worker.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/gui/window.h"

namespace mizar::platform::media {
class MediaGraph;
}

namespace mizar::editors {

constexpr int kMovieOk = 0, kMovieNoPlayer = 2, kMovieNotFound = 5, kMovieNoAudio = 6, kMovieFailed = 7,
              kMovieUnsupported = 8, kMovieNoMemory = 9, kMovieNoGraph = 10;
constexpr double kMovieStartRate = 1.0043;
constexpr const char* kMovieErrorCaption = "Video - Error !";

struct MoviePlayer;

// Opens a movie: 0 and the player, or an error. A file not found is looked for once more in the
// current document's folder; then `*path` takes the new path (and keeps it when that opens). 5
// and no player when there is no document to look in. A player with an error is handed out too
// (its owner releases it).
int MovieOpen(std::string* path, bool audio_wanted, MoviePlayer** player);
// Destroys the player held at `place` (when any) and empties the place; 0.
int MovieRelease(MoviePlayer** place);
int MoviePlay(MoviePlayer* player);
int MoviePause(MoviePlayer* player);
// A negative position while running is a start delay: the picture waits at 0 and the position
// counts up from it; the movie runs when it reaches 0.
int MovieSetPosition(MoviePlayer* player, int32_t ms);
int MovieGetPosition(MoviePlayer* player, int32_t* ms);
// Sizes the owner window's picture area to the movie's size times the scale; 8 when it cannot.
int MovieSetScale(MoviePlayer* player, double scale);
int MovieSetRate(MoviePlayer* player, double rate);
int MovieGetRate(MoviePlayer* player, double* rate);
// The owner window (null: the movie pauses and is hidden).
int MovieSetWindow(MoviePlayer* player, gui::HWND window);
int MovieState(MoviePlayer* player, bool* running);
int MovieDuration(MoviePlayer* player, int32_t* ms);
int MovieVideoSize(MoviePlayer* player, int32_t* width, int32_t* height);
double MovieScale(const MoviePlayer* player);
// The file name part of the path.
std::string MovieTitle(const MoviePlayer* player);

// Shows codes 2 to 14 in a message box captioned "Video - Error !" and answers 0; 0 and 1 show
// nothing (0); from 15 on nothing is shown and the code is answered.
int MovieShowError(int code);
const char* MovieErrorText(int code);

// Paints the latest picture scaled into the rectangle of the current drawing device; false when
// there is none yet. A new picture since the last paint: MovieHasNewFrame.
bool MovieDrawFrame(MoviePlayer* player, int32_t x, int32_t y, int32_t width, int32_t height);
bool MovieHasNewFrame(MoviePlayer* player);

// At program exit: the worker is told to end and joined.
void MovieShutdown();

// What the player builds on; tests install a scripted graph and a clock of their own.
struct MovieHooks {
    std::function<std::unique_ptr<platform::media::MediaGraph>()> make_graph; // null: GStreamer
    std::function<uint32_t()> clock;                                          // ms; null: the tick count
    std::function<std::string()> document_file;    // the current document's file; null: none
    std::function<void(const std::string&)> trace; // the debug traces
    std::function<std::string()> base_folder;      // what relative paths are relative to (ends in '/')
};
MovieHooks& MovieHooksOf();
// Players created since the process (or the last shutdown) began, and whether the worker runs.
int MoviePlayersCreated();
bool MovieWorkerRunning();

} // namespace mizar::editors
