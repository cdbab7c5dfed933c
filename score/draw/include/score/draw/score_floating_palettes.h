#pragma once
// Floating palettes: any part box group in a small window of its own. Its items are drawn at 72
// dots per inch wrapped at the window's width, the selected one highlighted; a click selects an
// item for the score window in front, and dragging an item into a score window inserts it where
// it is let go. Each group's window opens first at its default place, and at its default place
// again whenever the place asked for lies off every screen. GUI thread only.
#include <array>
#include <cstdint>
#include <string>

#include "platform/gui/window.h"
#include "score/window/score_palettes.h"

namespace mizar::score {

namespace floatpal {
constexpr int kShapeWrapped = 0, kShapeRow = 1, kShapeColumn = 2;
constexpr int32_t kMouseLeft = 20,
                  kMouseBelow = 4; // the part box's double click opens it so far from the pointer
constexpr int32_t kDragStart = 3;
} // namespace floatpal

struct FloatingPaletteWindow {
    gui::HWND window = nullptr;
    int shape = floatpal::kShapeWrapped;
    bool opened = false; // has been open in this run
    int32_t x = 0, y = 0, width = 0, height = 0;
};

struct FloatingPalettesState {
    std::array<FloatingPaletteWindow, kPaletteGroups> palettes{};
    uint8_t* target = nullptr; // the score window its clicks serve (null: the one in front)
    int draws = 0, inserts = 0;
    int last_group = -1, last_index = -1; // what the last drag let go
    std::string last_tag;                 // the help tag the last drag showed
};
FloatingPalettesState& FloatingPalettes();
void ResetFloatingPalettes(); // closes every palette

// A group's default screen place.
gui::Point FloatingPaletteDefault(int group);
// Width and height of a group's window in a shape, from the sizes measured at start-up.
gui::Point FloatingPaletteSize(int group, int shape);
// Opens (or brings back) the group's window at (x, y) (negative: its default place) in a shape (a
// negative shape: wrapped); groups 18 and above open nothing. Answers the window.
gui::HWND OpenFloatingPalette(int32_t x, int32_t y, int group, int shape);
// Palette n (1..18) at (x, y) in the shape whose width is nearest `width` (0: wrapped), as a
// screenset restores it; numbers above 18 are ignored.
gui::HWND OpenFloatingPaletteSized(int32_t x, int32_t y, int32_t width, int palette);
// Whether the window is a floating palette, and its number (1..18; 0 for other windows).
bool IsPaletteWindow(gui::HWND window);
int FindPaletteWindow(gui::HWND window);
// Draws a group's items wrapped at `width` into the current device; answers the rows drawn.
int DrawFloatingPalette(int group, int32_t width);
// The item of the group under (x, y) of its window, or -1.
int FloatingPaletteItemAt(int group, int32_t width, int32_t x, int32_t y);
// The score window under a screen point and the point in its window (null: none there).
uint8_t* ScoreContentAtScreenPoint(gui::Point screen, gui::Point* local);
// The drag's end: the item inserted into the score window under the screen point; 1 when done.
int FloatingPaletteDrop(int group, int index, gui::Point screen);

// The part box's pop-up: a press held on a group shows all its items in a small window at the
// pointer (its selected item under it); the item the button is let go over is chosen. The
// pop-up's screen rectangle for a press at `screen`, kept on the screen.
gui::Rect PartBoxPopupRect(int group, gui::Point screen);
struct PartBoxPopupState {
    gui::HWND window = nullptr;
    int group = -1, hover = -1, last = -1;
    int opened = 0;                                       // for tests
    void (*observer)(const PartBoxPopupState&) = nullptr; // each step of the pointer, for tests
};
PartBoxPopupState& PartBoxPopup();
// Runs the pop-up while the button is held (positions come from `track`, the score window whose
// press opened it): the item let go over (-1 outside the pop-up), the last one the pointer
// passed over (the selected one at first), and where the button was let go in the window.
struct PartBoxPopupResult {
    int chosen = -1, last = -1;
    gui::Point released;
    std::string tag; // the help tag as it last read while the item was carried out
};
PartBoxPopupResult RunPartBoxPopup(void* track_record, int group, gui::Point screen);

} // namespace mizar::score
