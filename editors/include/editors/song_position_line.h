#pragma once
// The song-position line the editors draw over their object areas while the song moves: a column
// inverted in the window's shown image, one pixel wide with the thin-line preference, else three.
// Inverting twice restores the pixels, so a move inverts the old and the new place in one pass.
// GUI thread only.
#include <cstdint>

namespace mizar::editors {

// Where the line may stand, in window coordinates.
struct PositionLineArea {
    int32_t left = 0, right = 0; // the object area's columns [left, right)
    int32_t top = 0, height = 0;
};

constexpr uint32_t kPrefDisplayBits = 340; // bit 0 set: thin song-position line
// Whether the line is three pixels wide (the thin-line preference off).
bool SongPositionLineWide();
// The columns the line at `x` covers inside the area (none when it stands outside).
struct LineColumns {
    int32_t first = 0, count = 0;
};
LineColumns SongPositionLineColumns(const PositionLineArea& area, int32_t x);

// Inverts the line at `x` (-1: none) and, when `old_x` >= 0, the one at `old_x` in the same
// drawing into the window showing `content`, or into the current port when no window shows it.
// Answers the columns inverted, -1 when the window has no painted image yet (its paint draws it).
int ToggleSongPositionLine(uint8_t* content, const PositionLineArea& area, int32_t x, int32_t old_x);

// Where a window's line stands in its shown image (-1: not drawn there). A paint draws the picture
// anew and says where it drew the line; a move inverts the old place and the new one.
int32_t SongPositionLineDrawnX(const uint8_t* content);
// Called by a paint after everything else is drawn: inverts the line at `x` (-1: none) into the
// current port and records it.
void PaintSongPositionLine(const uint8_t* content, const PositionLineArea& area, int32_t x);
// Moves the window's line to `x` (-1: takes it away) in its shown image; a window with no painted
// image yet is left to its paint. Answers whether the image changed.
bool MoveSongPositionLine(uint8_t* content, const PositionLineArea& area, int32_t x);

} // namespace mizar::editors
