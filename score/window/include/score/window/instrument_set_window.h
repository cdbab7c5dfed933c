#pragma once
// The "Instrument Sets" window (type 4115): one instrument set as a list of rows (instrument,
// full name, short name and the four group columns), with the set chooser, the scale field, the
// set menu and the edit commands on the selected rows. Set 0 shows two lines instead: it is not
// edited. An editor window of the view engine; its subject is the set shown. GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

namespace mizar::score {

constexpr int kSetWindowTemplate = 19;
constexpr uint16_t kSetWindowType = 0x1013;
constexpr size_t kSetSelStart = 304, kSetSelEnd = 306; // u16 rows [start, end)
constexpr uint8_t kSetWindowLinked = 0x02;             // bit of the content's link byte
constexpr int kSetWindowLeftMargin = 116;

// The columns of a row, left to right, with their widths in characters.
enum class SetColumn : uint8_t { Instrument, FullName, ShortName, JoinA, JoinB, Brace, Bracket };
struct SetColumnInfo {
    SetColumn column;
    const char* header;
    int chars;
};
const std::vector<SetColumnInfo>& SetColumns();
uint8_t SetColumnGroup(SetColumn column); // the group bit of a group column, 0 for the others

void* OpenInstrumentSetWindow();
int32_t InstrumentSetWindowHandler(uint8_t* content, int32_t x, int32_t y, int32_t unused, int32_t mode);
int32_t SetWindowSubject(const uint8_t* content);
// Shows a set; a set that is gone shows set 0 (made when the table is empty).
void ShowSetInWindow(uint8_t* content, int32_t set);
void SetWindowSelection(const uint8_t* content, int* first, int* end); // clamped to the rows
void SelectSetWindowRows(uint8_t* content, int first, int end);

// What a row's cell shows.
std::string SetCellText(int32_t set, int row, SetColumn column);

// Clicks: a row (with shift the selection grows), a group column (toggle, double click for all
// rows, a held press drags from `row` to `to`), and below the list (a new entry).
void SetWindowRowClick(uint8_t* content, int row, bool shift);
void SetWindowGroupClick(uint8_t* content, int row, SetColumn column, bool twice);
void SetWindowGroupDrag(uint8_t* content, int row, int to, SetColumn column);
void SetWindowClickBelowList(uint8_t* content);
// The instrument field's choice; with Ctrl and a changed instrument the song-wide question.
void SetWindowChooseInstrument(uint8_t* content, int row, int32_t instrument, bool ctrl);
constexpr const char* kAlertSetInstrumentGlobally = "[1][Set instrument globally|in whole song?][Cancel|OK]";

// Menus: the set menu (0 duplicate, 1 new empty, 2 new complete, 3 new of selected instruments,
// 4 add an entry, 5 delete the set) and the Edit menu (0 cut, 1 copy, 2 paste, 3 clear). With
// `ask_enabled` only the item's state is answered.
int SetWindowSetMenu(uint8_t* content, int item, bool ask_enabled = false);
int SetWindowEditMenu(uint8_t* content, int item, bool ask_enabled = false);

void InstallInstrumentSetWindow();
void ResetInstrumentSetWindow();

} // namespace mizar::score
