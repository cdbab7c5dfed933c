#pragma once
// The event list window (type 8321): the events of one sequence as rows of text between a "Start
// of List" and an "End of List" line, filtered by kind, continuation units as rows of their own
// unless hidden, the selected rows marked, clicks selecting rows. Current song, GUI thread.
#include <cstdint>
#include <string>

#include "song/arena.h"

namespace mizar::editors {

// Fields of the window's content record.
namespace evl {
constexpr uint32_t kFilter =
    128; // u16: a set bit hides a kind (status nibble - 8; bit 15 the song's own kinds)
constexpr uint32_t kHideContinuation = 130; // u8: bit 0 hides continuation rows; bit 7 presets applied
constexpr uint32_t kTextSize = 131;         // u8
constexpr uint32_t kRowHeight = 132;        // u16, 0 taken as 16
constexpr uint32_t kListHeight = 134;       // u32, pixels; 0: the rows are counted again
constexpr uint32_t kQuantize = 138;         // i16: the window's quantize value code
constexpr uint32_t kView = 140;             // u8: view flags below
constexpr uint32_t kTool = 141;             // u8: the current tool
constexpr uint8_t kHide = 0x01, kPresets = 0x80;
// View flags: SysEx bytes in hex, positions and lengths as SMPTE times, lengths as end positions,
// positions in the sequence's own time (else in the song's), the parameter panel hidden.
constexpr uint8_t kViewSysExHex = 0x01, kViewSmpte = 0x02, kViewLengthAsPosition = 0x04, kViewLocal = 0x08,
                  kViewHideParameters = 0x10;
// The link byte (shared by the editors, at the content's links field).
constexpr uint8_t kLinkCatch = 0x01, kLinkLink = 0x02, kLinkContentCatch = 0x04;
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
// The event of row n and the unit the row shows (the event's own or a continuation unit).
bool EventListRowAt(const uint8_t* content, int row, song::Addr* event, song::Addr* unit);
// The x of a character column of the rows (the list's font, right of the panel).
int32_t EventListColumnX(const uint8_t* content, int column);
// The value field under x on row n (field codes of the value change: 0 channel, 1 position, 4
// value, 5 first data byte, 6 length, 7 a field of that event alone, 104 the signature's), -1
// where there is none.
int EventListFieldAt(const uint8_t* content, int row, int32_t x);
// A click at (x, y) on a row's value field: the event is selected unless it already is, then the
// field takes the click (steps, drags, typed values) in one undo step per run of changes to one
// field; a sequence list's change goes to all its selected events. A double click opens typing
// over the field instead: Return (or a click elsewhere) sets the typed value as one undo step,
// spread over the selection as a click's change is, and Escape leaves the event alone. False off
// the fields.
bool EventListFieldClick(uint8_t* content, int row, int32_t x, int32_t y, int modifiers,
                         bool double_click = false);
// A drag from row n while the button is held selects the rows swept (with Shift beside the
// selection held before), scrolling past the list's top and bottom; answers whether the mouse
// left the row it was pressed on (message 563 then).
bool EventListSweepRows(uint8_t* content, int from_row, bool shift);
// Brings the first selected event's row into view: a row already inside the visible band stays;
// otherwise the row comes to half the window's height (whole rows) less two rows. Answers
// whether the list moved.
bool EventListScrollToSelection(uint8_t* content);
// The plus and minus keys: the field edited last (else the value) of the selection by one step
// (the position by the format); with Shift a pitch moves an octave, the others ten steps.
bool EventListNudge(uint8_t* content, char key, bool shift);
// A click on a row with the window's tool: the eraser deletes the event with the selection, the
// pencil duplicates the selection at the song position, the mute tool mutes launches and notes,
// the text tool renames launches only. False for the pointer and the tools the list leaves alone.
bool EventListToolClick(uint8_t* content, int row, int modifiers);
// The double click on a row: a launch opens its sequence (a folder in the list itself).
bool EventListOpenRow(uint8_t* content, int row, int modifiers);
// Moves the list up to the folder holding its sequence (message 518 for it); false at the root.
bool EventListShowParentFolder(uint8_t* content);
// Whether the event list's kind filter hides events of `status` (false for other windows).
bool EventListHidesStatus(const uint8_t* content, uint8_t status);
// A click on the Start line: clears the selection (not with Shift); a double click moves up to
// the parent folder, the pencil inserts a note at bar 1.
bool EventListStartLineClick(uint8_t* content, int modifiers, bool double_click);
// Catch: brings the first event at or after the song position (in the sequence's own time) into
// view; answers whether the list moved.
bool EventListCatch(uint8_t* content);

// Steps the list by one event (step -1 or +1): the event that comes to the top row is selected
// alone, Catch is switched off; the first and last events are the limits. Answers whether it moved.
bool EventListStepEvent(uint8_t* content, int step);
// The event list window of the menus and key commands: the current content, else the active
// window's, when it is an event list; else null.
uint8_t* CommandEventListContent();
// The window's menus (Edit, Functions, View) as the shell's menu items.
void* EventListMenuBar();
// The menus of a list type: the tempo list's Edit and Options, the object list's Edit and View,
// the signature list's Edit.
void* EventListMenuBarOf(uint16_t type);
// Event list 8321, tempo list 8331, object event list 151 and signature list 34.
bool IsEventListType(uint16_t type);
// Key commands the window answers: stepping, scroll to selection and the quantize family.
void InstallEventListCommands();

// The parameter panel at the left of the list; its width in a window: 0 while hidden (the View
// menu's "  Parameters") and in the event float.
constexpr int32_t kEventListPanelWidth = 96;
int32_t EventListPanelWidthOf(const uint8_t* content);
// Toggles a view flag of a list (evl::kView...); the rows are counted and drawn again.
void EventListToggleViewFlag(uint8_t* content, uint8_t flag);

// The event float: a one-line floating event list showing the selected event of the sequence the
// editors last selected in. Whether a content is one; command 475 (0x200 asks whether it is open,
// 0x100 whether it can open): brings it to the front or opens it.
bool IsEventFloat(const uint8_t* content);
int EventFloatCommand(int argument);

// The tempo list's " SMPTE View Offset..." opens the MIDI engine's window, which installs this.
void SetSmpteViewOffsetOpener(void* (*opener)());
// The tempo list's " Beat Mapping..." entry opens the window its owner installs here.
void SetBeatMappingOpener(void* (*opener)());
// The tempo list's " Tempo Alternatives" entries (argument: the alternative, 0 to 8; 0x200 asks
// whether it is the active one) and command 684 "Set Tempo Alternative..." (a small window with
// the alternative's number).
int16_t TempoAlternativeMenuItem(int16_t argument);
bool OpenTempoAlternativeDialog();
bool TempoAlternativeDialogSet(int number); // 1 to 9, as the window's field counts
void CloseTempoAlternativeDialog();
void DrawEventListPanel(uint8_t* content, int32_t height);
// A click at (x, y) of the panel with the modifier word (Shift 4, Ctrl 8, second button 32): the
// four switches, the kind buttons (a click filters, the second button or the pencil creates at the
// song position) and the quantize selector (Ctrl: De-Quantize). Answers whether a button took it.
bool EventListPanelClick(uint8_t* content, int32_t x, int32_t y, int modifiers, bool double_click);
// The song position in the time of sequence n: less its offset in its folder.
int32_t EventListSongPositionInSequence(int32_t n);

// The marker list window's list mode: the song's marker events as the list's rows in a box at
// (x, y), and how many rows the list has (Start and End lines counted).
void DrawMarkerListRows(int32_t x, int32_t y, int32_t width, int32_t height);
int EventListMarkerRowCount();

// The four-character name of a key: " C-2" for key 0.
std::string EventListNoteName(int key);

} // namespace mizar::editors
