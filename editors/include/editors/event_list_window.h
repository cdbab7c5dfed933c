#pragma once
// The event list window (type 8321): the events of one sequence as rows of text between a "Start
// of List" and an "End of List" line, filtered by kind, continuation units as rows of their own
// unless hidden, the selected rows marked, clicks selecting rows. Current song, GUI thread.
#include <cstdint>
#include <string>

namespace mizar::editors {

// Fields of the window's content record.
namespace evl {
constexpr uint32_t kFilter =
    128; // u16: a set bit hides a kind (status nibble - 8; bit 15 the song's own kinds)
constexpr uint32_t kHideContinuation = 130; // u8: bit 0 hides continuation rows; bit 7 presets applied
constexpr uint32_t kTextSize = 131;         // u8
constexpr uint32_t kRowHeight = 132;        // u16, 0 taken as 16
constexpr uint32_t kListHeight = 134;       // u32, pixels; 0: the rows are counted again
constexpr uint8_t kHide = 0x01, kPresets = 0x80;
} // namespace evl

int32_t EventListWindowContent(uint8_t* content, int32_t x, int32_t y, int32_t unused, int32_t mode);
void InstallEventListWindow();

// The window's rows: the Start line, one per shown event and continuation unit, the End line.
int EventListRowCount(const uint8_t* content);
// The text of row n (empty past the end).
std::string EventListRowText(const uint8_t* content, int row);
// A click on row n: the Start line clears the selection (without Shift); an event row selects
// its event alone, or with Shift toggles it. Answers whether a row was hit.
bool EventListClickRow(uint8_t* content, int row, bool shift);
// Brings the first selected event's row into view: a row already inside the visible band stays;
// otherwise the row comes to half the window's height (whole rows) less two rows. Answers
// whether the list moved.
bool EventListScrollToSelection(uint8_t* content);

// The four-character name of a key: " C-2" for key 0.
std::string EventListNoteName(int key);

} // namespace mizar::editors
