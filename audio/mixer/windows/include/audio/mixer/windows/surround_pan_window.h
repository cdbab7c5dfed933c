#pragma once
// The floating pan window of a channel panned to surround ("Pan " and the channel's name): the
// surround-type menu, the pan area (angle and diversity) and the LFE slider, and what changing
// the type does to the other selected surround strips. One at a time. GUI thread.
#include <cstdint>
#include <string>

namespace mizar::audio::config {

constexpr int kPanWindowWidth = 150, kPanWindowHeight = 202;
// The pan area: 150 x 143 at (0, 25), its centre at (74, 69) of the area; presses farther out
// than 67 pixels are no pan gesture; the thumb goes out to 48 pixels.
constexpr int kPanAreaTop = 25, kPanAreaWidth = 150, kPanAreaHeight = 143, kPanCentreX = 74, kPanCentreY = 69,
              kPanPressRadius = 67, kPanThumbRadius = 48;

// One round of a pan-area drag with the pointer at (dx, dy) from the centre: `start_diversity`
// is the diversity when the drag began (Alt keeps it), `angle` the current angle; Ctrl alone
// centres; the right button binds the drag to the current axis. Answers the new values.
struct PanValues {
    int diversity = 0, angle = 0;
};
PanValues SurroundPanAreaRound(int dx, int dy, bool ctrl, bool alt, bool right, int start_diversity,
                               int angle);
bool SurroundPanAreaPressStarts(int dx, int dy);

// The other selected audio objects of the same family whose output is surround and whose format
// differs from this object's: counted, or given this object's format. 0 when this object is not
// selected.
int SurroundPropagateFormat(int32_t object_number, bool copy);
// After the record took a new format: gains, the other selected strips (with Ctrl alone at once,
// else after asking), and the family's commit.
void SurroundTypeChanged(int32_t object_number, bool ctrl_alone);
void SurroundLfeChanged(int32_t object_number, int lfe);

// Opens the pan window for an audio object (a record with an unknown format gets its surround
// values reset first); -1 closes it.
void SurroundOpenPanWindow(int32_t object_number);
bool SurroundPanWindowIsOpen();
std::string SurroundPanWindowTitle();
int32_t SurroundPanWindowObject();
bool SurroundPanWindowSavePicture(const std::string& path);
// Test and scripting support: a press (right: the right button) at window coordinates, dragged
// through `path` of further points, then released; modifiers as given.
struct PanPoint {
    int x = 0, y = 0;
};
void SurroundPanWindowDrag(int x, int y, bool right, bool ctrl, bool alt, const PanPoint* path, int count);

} // namespace mizar::audio::config
