#pragma once
// The "Score Styles" window (type 4111): the list of the song's score styles, or the stave records
// of one style as rows of cells, with the New and Edit menus and the stave clipboard. An editor
// window of the view engine; its subject is the style shown (-1: the list). GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "song/arena.h"

namespace mizar::score {

constexpr int kStylesWindowTemplate = 15;
constexpr uint16_t kStylesWindowType = 0x100f;
constexpr int kStylesListMode = -1;
// Window content fields of the styles window.
constexpr size_t kStylesSelStart = 300, kStylesSelEnd = 301;
constexpr uint8_t kStylesLinked = 0x02; // bit of the content's link byte

// Row kinds of an inserted stave record.
constexpr int kRowDrumVoice = 1, kRowVoice = 3, kRowStave = 7;

// The columns of stave mode.
enum class StyleColumn : uint8_t {
    Number,
    Brace,
    Bracket,
    JoinA,
    JoinB,
    Space,
    Space2,
    Size,
    Clef,
    Transpose,
    Key,
    Voice,
    Rest,
    Stem,
    Tie,
    Tuplet,
    Beam,
    Color,
    Channel,
    Split,
    Position,
    DrumGroup,
};
struct StyleColumnInfo {
    StyleColumn column;
    const char* header;
    int chars;
};
// The columns of a normal or a mapped style, left to right.
std::vector<StyleColumnInfo> StaveColumns(bool mapped);

// The window: opens (or brings up) the styles window on a style, -1 for the list.
void* OpenScoreStylesWindow(int32_t style);
int32_t ScoreStylesWindowHandler(uint8_t* content, int32_t x, int32_t y, int32_t unused, int32_t mode);
// The shown style of a window content (a subject that names no style shows style 0).
int32_t StylesWindowSubject(const uint8_t* content);
void SetStylesWindowSubject(uint8_t* content, int32_t style);
void StylesWindowSelection(const uint8_t* content, int* first, int* end); // clamped to the rows

// What a cell shows, and its value as the view engine edits it.
std::string StaveCellText(int32_t style, int row, StyleColumn column);
bool StaveCellShown(int32_t style, int row, StyleColumn column);
int32_t StaveCellValue(int32_t style, int row, StyleColumn column);
bool SetStaveCellValue(int32_t style, int row, StyleColumn column, int32_t value);
int32_t StaveCellMinimum(StyleColumn column);
int32_t StaveCellMaximum(StyleColumn column);

// Mouse actions, as the cells run them.
void StylesListClick(uint8_t* content, int row, bool shift, bool double_click);
void StaveRowClick(uint8_t* content, int boundary, int first_row);
void StaveCornerClick(uint8_t* content);
void AppendStaveByColumn(uint8_t* content, int x);
void GroupColumnToggle(int32_t style, int row, uint8_t mask);
// A held group column: the group around `from` follows the mouse to `to`.
void GroupColumnDrag(int32_t style, int from, int to, uint8_t mask);
void VoiceColumnToggle(int32_t style, int row);
// The x boundaries of the stave columns and the assignment columns of the last drawing.
void StaveColumnBoundaries(int* stave_end, int* assign_start);

// Menus: the New menu's items by number (0 duplicate, 1 single, 2 dual, 3 mapped, 4 insert voice,
// 5 insert stave, 6 insert drum group, 7 delete style) and the Edit menu's (0 cut, 1 copy,
// 2 paste, 3 clear, 4 select all, 5 toggle selection, 6 select used, 7 select unused). With
// `ask_enabled` only the item's state is answered.
int StylesNewMenu(uint8_t* content, int item, bool ask_enabled = false);
int StylesEditMenu(uint8_t* content, int item, bool ask_enabled = false);
int32_t NewScoreStyleFromMenu(uint8_t* content, int kind);
// The stave clipboard's records.
const std::vector<uint8_t>& StaveClipboard();

// The internal clipboard's score-style copy: styles 4 and up with a non-zero flag byte, under
// their own numbers.
int CopySelectedScoreStyles(song::SongArena* source, uint32_t source_table, uint32_t dest_table);

// The style field of parameter boxes: the name (with '#' before a mapped style).
std::string StyleFieldText(int32_t style);
// Chooses a style for a field: the duplicate entry copies `current` (none for style 0).
int32_t ChooseStyleForField(int32_t current, int32_t chosen);

// Cells shared with other score windows.
std::string PosCellText(int value);
int SymbolCellGlyph(int value); // -1 outside 0..14
std::string DrumGroupCellText(int value);

void InstallScoreStylesWindow();
void ResetScoreStylesWindow();

} // namespace mizar::score
