#pragma once
// The small check cells of the parameter boxes and settings windows: a 12 x 12 cell drawn set or
// clear, the tracking of a press on it, radio groups (a column of options, each a cell and its
// text) and the value cell that shows whether a byte holds its value and stores it when clicked.
// Drawn into the current port. GUI thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mizar::view {

constexpr int32_t kCheckCellSize = 12;
// Frame styles: a plain frame, or (any other) an inset frame one pixel smaller.
constexpr int kCheckCellPlain = 1, kCheckCellInset = 0;

// Draws the cell with its top left at (x, y): the frame, and the mark when set; `pressed` shows
// the cell held down (while a press on it is tracked).
void DrawCheckCell(int32_t x, int32_t y, int style, bool set, bool pressed = false);
bool CheckCellContains(int32_t x, int32_t y, int32_t px, int32_t py);

// Tracks a press on the cell at (x, y) until the button is released, drawing it pressed while
// the mouse is inside `area` (the cell when none is given); true when released inside.
struct CellArea {
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool contains(int32_t px, int32_t py) const {
        return px >= x && px < x + width && py >= y && py < y + height;
    }
};
bool TrackCheckCell(int32_t x, int32_t y, int style, bool set, const CellArea* area = nullptr);

// A radio group: options one below the other from (x, y), each a cell and its text, a row per
// 14 pixels (or the text's line height when larger).
struct RadioGroup {
    int32_t x = 0, y = 0, width = 0;
    std::vector<std::string> options;
    int style = kCheckCellPlain;
};
int32_t RadioGroupRowHeight();
// The group's rectangle and the row of each option.
CellArea RadioGroupArea(const RadioGroup& group);
CellArea RadioOptionArea(const RadioGroup& group, int option);
// Draws every option, the cell of `selected` set.
void DrawRadioGroup(const RadioGroup& group, int selected);
// The option under a point, or -1.
int RadioGroupOptionAt(const RadioGroup& group, int32_t px, int32_t py);
// A click at a point selects the option under it; true when `*selected` changed.
bool RadioGroupClick(const RadioGroup& group, int32_t px, int32_t py, int* selected);

// Radio rows as an object of a specification (a painted object): the entry's `names` hold the
// options as a name list of `name_width` cells, `count` of them; the data byte is the selected
// option. The paint routine draws them at the object's place; the click routine (the object's
// op1) selects the option under the mouse and redraws them.
struct SpecEntry;
void RadioRowsPaint(SpecEntry* entry, int32_t x, int32_t y, uint8_t* data);
void RadioRowsClick(SpecEntry* entry, int32_t x, int32_t y, uint8_t* data);
RadioGroup RadioRowsGroup(SpecEntry* entry, int32_t x, int32_t y);

// A value cell over a byte: set while (byte & value) is not 0; a click stores the value in the
// byte and calls `changed` with the new and the old byte (only when it changed). True when it did.
bool ValueCellSet(uint8_t byte, uint8_t value);
bool ValueCellClick(uint8_t* byte, uint8_t value, const std::function<void(int, int)>& changed = {});

} // namespace mizar::view
