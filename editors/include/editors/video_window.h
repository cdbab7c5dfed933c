#pragma once
// The video window (editor window type 35): a movie in step with the song. Its handler starts and
// pauses the movie with the transport and keeps its position at the song's time, by seeking or,
// while both run, by nudging the playback rate. The movie file, its start time and the options
// are kept with the song (record 80 of its environment globals) and edited in "Video Player
// Settings". GUI thread.
#include <cstdint>
#include <string>

#include "editors/movie.h"

namespace mizar::editors {

// The settings record (308 bytes, offsets from the record's start, its 2-byte head included).
namespace video {
constexpr int32_t kRecordEntry = 80;
constexpr int32_t kRecordBytes = 308;
constexpr size_t kPath = 2, kPathBytes = 260, kStart = 262, kSizeState = 304, kFlags = 305, kAudio = 306;
constexpr uint8_t kFollowTempo = 0x04, kOpenAgain = 0x01;
constexpr uint16_t kWindowType = 0x0023;
constexpr int kTemplateId = 35;
} // namespace video

// The record when a video window of the current song is open, else null.
uint8_t* VideoSettingsIfOpen();
// The record, or null; created (zero-filled) when missing.
uint8_t* VideoSettingsFind();
uint8_t* VideoSettingsGet();
// The stored path (always terminated), and a new one (cut to fit).
std::string VideoSettingsPath(const uint8_t* settings);
void VideoSettingsSetPath(uint8_t* settings, const std::string& path);

struct VideoWindowState {
    MoviePlayer* player = nullptr;
    int32_t start = 0; // SmpteUnits
    bool failed = false;
    uint8_t flags = 0;
    bool opening = false; // the re-entry guard
    bool close_posted = false;
    bool open_posted = false;
};
// The open video window's state (null when none is open).
VideoWindowState* VideoWindow();
// The process-wide values of the synchronisation.
struct VideoSyncState {
    int32_t start_position = 0; // ms: where the movie was when it last started with the song
    int32_t rate_countdown = 0;
};
VideoSyncState& VideoSyncValues();

// Menu and key commands: 0 "Video Player...", 1 "... as Float...", 2 "Open Movie Again",
// 3 "Video Settings..."; with 0x100: 1 while a song is loaded.
int VideoCommand(int argument);
constexpr int kCommandOpenMovie = 485, kCommandOpenMovieAgain = 539;

// -1 while an opening is under way, 0 when it failed or was cancelled, 1 with a player.
int VideoOpenMovie(VideoWindowState* state, uint8_t* settings, bool ask);
void VideoFollowTransport(VideoWindowState* state);
void VideoSync(VideoWindowState* state, bool on_start);
// SmpteUnits in milliseconds at the song's frame-rate type (types 4 and 5: x 10,000 / 23,976).
int32_t SmpteUnitsToMs(int64_t units, int frame_type);
// The Size menu: 0 half, 1 original, 2 double size.
int VideoSetSize(int index);
// Handles the window's messages (1025, 1027, 1046) as the content routine does.
void VideoHandleMessage(VideoWindowState* state, uint16_t code, int32_t subject);
// A press in the picture: the Size menu after the hold wait.
void VideoClick(int32_t x, int32_t y);
// The settings window's change routine.
void VideoSettingsChanged();
// The window's close: its player is released.
void VideoWindowClosed(uint8_t* content);
// "Video Player Settings" (250 x 100).
void OpenVideoSettings();
bool VideoSettingsOpen();
// The settings window's picture as a PNG file (false when it is not open).
bool VideoSettingsPicture(const std::string& path);

// What the window asks of the user and the shell; tests answer them.
struct VideoHooks {
    std::string (*ask_file)(const std::string& folder) = nullptr;   // the chosen movie, empty: cancelled
    int (*size_menu)(int32_t screen_x, int32_t screen_y) = nullptr; // the chosen item, -1 none
};
VideoHooks& VideoHooksOf();
// Whether a file name is one the dialog offers (".MOV", ".AVI", ".MPG" in any case).
bool VideoFileSuitable(const std::string& name);
// The path relative to the program's folder ("../" for each level to climb).
std::string MakeRelativePath(const std::string& path, const std::string& base_folder);

// Installs the window type's procedures, commands 485 and 539 and the movie hooks.
void InstallVideoWindow();

} // namespace mizar::editors
