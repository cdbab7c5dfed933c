#pragma once
// Audio files placed on the tracks of an arrange: dropped, or chosen through "Import Audio
// File...".
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/platform/file_layer.h"

namespace mizar::editors {

constexpr const char* kAlertSelectAudioTrack =
    "[1][Please select an Audio Track in an Arrange Window.][Cancel]";
constexpr const char* kAlertRexLibrary = "[1][REX library couldn't be loaded!][OK]";
constexpr const char* kAlertNoTrackForRight =
    "[1][There is no track for the right channel.|Only the left channel was placed.][OK]";

// Places the file (none: the user picks one) as a region launch of its last region on the track
// of `folder`, at the song start plus `offset` snapped to the window's grid. A stereo pair puts
// its right side on the next track, appended when the track is the last. Answers 1 when it placed
// something; a protected track, a track without an audio object (alerted with `alert`), a loop
// file or a file that can't be read place nothing.
int PlaceAudioFile(const app::FileSpec* file, uint8_t* content, int32_t folder, int track, int32_t offset,
                   bool alert);

// "Import Audio File...": asks for a file and places it on the current track at the song
// position when the arrange shows the current track's folder.
int ImportAudioFile(uint8_t* content);

// " Paste ReCycle Loop": the clipboard's loop imported on the current track at the snapped song
// position; " Copy ReCycle Loop": the first selected region of the arrange on the clipboard as
// WAVE data. Both answer 1 when they did it.
int PasteReCycleLoop(uint8_t* content);
bool ReCycleLoopInClipboard();
int CopyReCycleLoop(uint8_t* content);

// Files dropped on an arrange at a window point: the audio and loop files among them placed on
// the track under it at the position of the window's left edge. Answers how many were audio or
// loop files (the others are the caller's).
int PlaceDroppedFiles(uint8_t* content, const std::vector<std::string>& paths, int32_t x, int32_t y);

// A region of a pool file placed where it is dropped: on the arrange's track under (x, y) of the
// window, at the position under x snapped to the grid, in one undo step. 1 when placed; a track
// without an audio object is alerted.
int PlaceRegionAt(uint8_t* content, int32_t file_id, int32_t region, int32_t x, int32_t y);
// The same at a screen point, on the arrange window under it (0 when there is none).
// A region of a pool file inserted into a track. With the second button (modifier 32) at the song
// position on the current track of the current folder (the song position moving on by the
// region's length while the song stands); otherwise on the arrange's track under (x, y) at the
// snapped position. A split pair's first file goes on the track, its second on the next; without
// Shift the folder's events are deselected first; one undo step "Create". 1 inserted, -2 when
// the current track is not an audio track, else 0.
constexpr const char* kAlertNotAudioTrack = "[1][The current selected track is not an audio track.][Cancel]";
int InsertRegionIntoTrack(uint8_t* content, int32_t file_id, int32_t region, int modifiers, int32_t x,
                          int32_t y);
int PlaceRegionAtScreenPoint(int32_t file_id, int32_t region, int32_t sx, int32_t sy);

// A region dragged out of the audio window is dropped at a screen point: an arrange takes it on
// the track under the point at the snapped position, a folder's event list at the song position
// on the current track (-2 after the alert when that is no audio track), the audio window takes it
// without inserting (1); any other window is left as it was (0).
constexpr uint16_t kEventListWindowType = 0x2081;
constexpr uint16_t kAudioWindowDropType = 0x1015, kAudioWindowDropTypeOld = 39;
int DropRegionAtScreenPoint(int32_t file_id, int32_t region, int modifiers, int32_t sx, int32_t sy);
// The drag itself: while `held` answers true the help tag follows the mouse with "Insert Region"
// (and over an arrange the position the drop takes); at the release the region is dropped where
// the mouse is (Shift held keeps the folder's selection). What the drop answers.
constexpr const char* kInsertRegionTag = "Insert Region";
// While it is dragged, the region's outline follows the mouse over an arrange: the track row under
// (x, y) of the window, from the snapped position the drop takes, as wide as the region plays
// there. False where no track is or the region is missing.
struct RegionOutline {
    int32_t x = 0, y = 0, w = 0, h = 0;
    bool operator==(const RegionOutline&) const = default;
};
bool RegionOutlineAt(uint8_t* content, int32_t file_id, int32_t region, int32_t x, int32_t y,
                     RegionOutline* out);
// At and just beyond the edges of its object area the arrange under the mouse scrolls.
int TrackRegionDrag(int32_t file_id, int32_t region, const std::function<bool()>& held);

// Lets the arrange under the mouse take dropped audio files.
void InstallArrangeFileDrops();

} // namespace mizar::editors
