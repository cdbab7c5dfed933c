#pragma once
// Editing the assignment list: the surface undo steps, the selection, rows and clicks, deleting,
// copying and pasting records, new records, the message and text fields of the parameter box,
// learning a moved control, and fitting names into a display segment. GUI thread only.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "hardware/surface/assignments.h"

namespace mizar::hardware::surface {

// ---- Undo steps of the surface layer. A step holds actions that are run newest first.
struct SurfaceUndoAction;
using SurfaceUndoRoutine = void (*)(SurfaceUndoAction& action);
struct SurfaceUndoAction {
    SurfaceUndoRoutine restore = nullptr;
    Handle list = nullptr;  // what the action belongs to (the assignment list: null)
    Handle saved = nullptr; // a saved record, or the record the action inserted
    int32_t index = -1, last = -1;
    std::vector<Handle> saved_list; // the whole list, for RestoreAssignmentList
};
struct SurfaceUndoStep {
    std::string name;
    std::deque<SurfaceUndoAction> actions; // an action stays where it is while others are added
};
// Opens a new step (the open one stays in the history). False when it cannot be recorded.
bool BeginSurfaceUndo(const char* name);
// Adds to the open step; without one, or when memory ran out, the whole history is discarded.
SurfaceUndoAction* AddSurfaceUndoAction(const SurfaceUndoAction& action);
// The open step's last action with that routine and record, or null.
SurfaceUndoAction* FindSurfaceUndoAction(SurfaceUndoRoutine restore, Handle saved);
// The open step's oldest action with that routine, `list` and `index`, or null.
SurfaceUndoAction* FindSurfaceUndoActionFor(SurfaceUndoRoutine restore, Handle list, int32_t index);
// Both answer the bytes they released (12 for each step besides its actions' handles).
int32_t ClearSurfaceUndo();
// The oldest step goes, never the newest one (the step still open): 0 when nothing went.
int32_t FreeOldestSurfaceUndo();
int32_t SurfaceUndoDepth();
bool SurfaceUndoStepOpen(); // the newest step still takes actions
const SurfaceUndoStep* NewestSurfaceUndoStep();
// Runs the newest step's actions (newest first) and drops it; false when there is none.
bool UndoSurfaceStep();
// The surface windows request a step when the user begins an edit.
void RequestSurfaceUndoStep();

void RestoreAssignmentRecord(SurfaceUndoAction& a);
void RestoreAssignmentList(SurfaceUndoAction& a);
void UndoInsertAssignment(SurfaceUndoAction& a);
void RedoInsertAssignment(SurfaceUndoAction& a);
void ScrollToTouchedRows(SurfaceUndoAction& a);

// ---- Selection and rows.
bool AssignmentSelected(int32_t row);
int32_t SetSelectionRange(int32_t first, int32_t count, int mode); // 1 select, 0 deselect, -1 toggle
void DeselectAllAssignments();
void SelectAllAssignments();
void ToggleAllAssignments();
int32_t FirstSelectedAssignment(); // the record count when none
int32_t LastSelectedAssignment();  // -1 when none
int32_t SelectedAssignmentCount();
int32_t& AssignmentAnchorRow();
// Modifier bits of the program's word: 0x01/0x02 extend from the anchor, 0x04 Shift.
void ClickAssignmentRow(int32_t row, uint16_t modifiers, bool mouse_down, bool double_click);
// Keys of the list: 0x21 Page Up, 0x22 Page Down, 0x23 End, 0x24 Home, 0x26 Up, 0x28 Down. False
// for a key the list does not use.
bool AssignmentListKey(int32_t key, uint16_t modifiers, int32_t page_rows);
// Rows the window shows (closed zone and mode headers hide the rows below them).
std::vector<int32_t> VisibleAssignmentRows();
bool AssignmentHeaderOpen(int32_t row);
void ToggleAssignmentHeader(int32_t row);
// Every zone and mode header open (a new window shows the whole tree).
void OpenAllAssignmentHeaders();
struct AssignmentRowText {
    int indent = 0; // in row heights
    bool header = false;
    std::string name, flash, message;
};
AssignmentRowText DrawAssignmentRow(int32_t row);
constexpr int32_t kAssignmentNameColumn = 0, kAssignmentFlashColumn = 96, kAssignmentMessageColumn = 344,
                  kAssignmentListWidth = 508;

// ---- Applying and changing.
using AssignmentRoutine = int32_t (*)(Handle record, intptr_t argument);
int32_t ApplyToSelectedAssignments(AssignmentRoutine routine, intptr_t argument);
void MarkAssignmentListChanged();
bool& AssignmentListChanged();
void RebuildAssignmentWindow();
void PostRebuildAssignmentWindow();
void ScrollAssignmentsInto(int32_t first, int32_t last);
int32_t& AssignmentScrollRow();   // the first row the window shows
int32_t& AssignmentRowsVisible(); // how many it shows (set as it draws)
int32_t DeleteSelectedAssignments(Handle device);
void DeleteAllAssignments(Handle device);
void DeleteDeviceAssignments(Handle device);
void ClearSelectedAssignmentsCommand();
int32_t CompactAssignmentList();
int32_t RemoveEmptyZones();
int32_t CopyAssignments();
int32_t PasteAssignments(int32_t position);
Handle NewAssignment(const char* name, const char* flash);
void RebuildDefaultAssignments();
// Records freed while the matcher may still read them wait for the next quiet moment.
void RetireAssignmentRecord(Handle record);
int32_t RetiredAssignmentRecords();

// ---- Parameter box fields.
std::string MessageText(Handle record, uint8_t tag);
// The bytes of a text (at most 256); `append` tells a leading '*'.
std::vector<uint8_t> ParseMessageText(const std::string& text, bool* append);
// Parses and stores into one record; 1 changed.
int32_t StoreMessageText(Handle record, uint8_t tag, const std::string& text);
int32_t StoreTextItem(Handle record, uint8_t tag, const std::string& text);
// Stores into every selected record as one "Parameter Change".
int32_t EditMessageField(uint8_t tag, const std::string& text);
int32_t EditTextField(uint8_t tag, const std::string& text);
std::string AssignmentItemString(Handle record, uint8_t tag);

// ---- Learning.
int32_t LearnMode(); // any thread
bool& LearnedSomething();
bool& LearnWhileHeld();
int32_t& LearnDisplayWidth();
void SetLearnMode(int32_t value);
int32_t LearnMenuHandler(int32_t parameter);
void LearnModeSwitched(int32_t on, int32_t previous);
int32_t PrepareRecordForLearning(Handle record, intptr_t = 0);
int32_t FinishLearnedRecord(Handle record, intptr_t = 0);
Handle FindLearnedElement(Handle record);
int32_t LearnHistogramCount(uint8_t status, uint8_t data1);
int32_t CopyAssignmentItemText(char* buffer, int32_t size, Handle record, uint8_t tag);
void SetAssignmentItemText(Handle record, const char* text, uint8_t tag);
void SetAbbreviatedLabel(Handle record, const char* text, int32_t width);
// One incoming message: counted and given to every selected record.
int32_t LearnIncomingMessage(const uint8_t* bytes, int32_t length, int32_t port = -1);
// The learn pass over the current device's input (the device service calls it); 1 when the port
// is a surface device's.
int32_t LearnFromSurfaceInput();
// The refresh pass: requested learning starts, held learning ends when the keys are let go.
void RefreshLearnMode();
const char* LearnHintText();
bool& LearnHintShown();
int32_t LearnedMessageLimitReports();

// ---- Names for a display.
struct AbbreviationPair {
    const char* word;
    const char* short_form;
    int8_t starts, singles; // corrections of the word counts
};
constexpr int kAbbreviations = 68;
const AbbreviationPair* AbbreviationTable();
int32_t AbbreviateDisplayName(char* out, const char* text, int32_t flags, int32_t width);
std::string AbbreviateDisplayName(const std::string& text, int32_t width);
int32_t TrailingNumberStart(const std::string& text);

// Test and shutdown reset.
void ResetAssignmentEditing();

} // namespace mizar::hardware::surface

namespace mizar::hardware::surface {

// ---- The parameter box beside the list.
enum AssignmentBoxFormat {
    kBoxList = 0,
    kBoxPort,
    kBoxMessage,
    kBoxNumber,
    kBoxFactor,
    kBoxText,
    kBoxCheck,
    kBoxObject,
    kBoxMemory
};
struct AssignmentBoxRow {
    int format;
    int field; // a head offset, or an item tag for message and text rows
    const char* label;
    int32_t width;
    uint32_t flags; // bit 15 hides the row; bits 0-7 a bit of the field (check boxes, mode bits)
    uint32_t mask;  // the row's bit of the selection summary
    int32_t min, max;
};
constexpr int kAssignmentBoxRows = 18;
constexpr uint32_t kBoxRowHidden = 0x8000;
const AssignmentBoxRow* AssignmentBoxRows();
struct AssignmentSummary {
    int32_t count = 0, first = -1;
    uint32_t differ = 0;
};
// Recomputed only when the list was marked changed.
AssignmentSummary AssignmentSelectionSummary();
// Which rows the selection shows (the hidden flags of the rows are set accordingly).
std::vector<int> VisibleAssignmentBoxRows();
// The text of row r for a record; `mixed` when the selection differs in it.
std::string AssignmentBoxValueText(int r, Handle record);
int32_t AssignmentBoxValue(int r, Handle record);
// A new value of a numeric, list or check-box row for every selected record (one undo step).
int32_t AssignmentBoxChanged(int32_t value, int r);
// The names of a list row's values (empty for other rows).
std::vector<std::string> AssignmentBoxChoices(int r);

} // namespace mizar::hardware::surface

namespace mizar::hardware::surface {

// ---- Assigning elements by dragging them onto parameter fields.
struct SurfaceDropTarget {
    int32_t cls = -1; // -1: none
    int32_t object = 0, memory = 0;
    int group = -1, setting = -1; // a field of the group settings panel
    std::string label;            // the parameter's controller name
    // The field's rectangle in its window's client coordinates, for the drag's frame (width 0:
    // not known, nothing framed).
    int32_t x = 0, y = 0, width = 0, height = 0;
};
// The mixer controls a dragged element can be dropped on.
enum MixerControlKind {
    kMixerNoControl = 0,
    kMixerVolumeControl,
    kMixerPanControl,
    kMixerSendControl,     // value: the send slot (0-based)
    kMixerInsertControl,   // value: the insert slot (0-based)
    kMixerKeyCommandButton // value: the key command number
};
// The target a mixer control stands for; false for a control that takes no assignment.
bool AssignmentFromMixerControl(int kind, int32_t value, SurfaceDropTarget* target);
// Where the program's windows name the parameter of a field the mouse is over (the mixer, the
// editors); null: only the group settings panel takes elements.
using SurfaceFieldParameter = bool (*)(const void* window, int32_t x, int32_t y, const uint8_t* data,
                                       SurfaceDropTarget* target);
SurfaceFieldParameter& SurfaceFieldParameterHook();
// Whether a field (its data address) can take an assignment; fills the target.
bool IsDropTarget(const void* window, int32_t x, int32_t y, const uint8_t* data, SurfaceDropTarget* target);
// The drag's tracking phases (1 start, 2 move, 3 end) over the field under the mouse; the target
// found last stays until the end.
void DragAssignTrack(int phase, const void* window, int32_t x, int32_t y, const uint8_t* data);
const SurfaceDropTarget& CurrentDropTarget();
// Slot 325: a click on an element of the current device (its data address); a double click
// selects the element's records and opens the assignment window. Single clicks run the mouse
// tracking the window layer installs (null: none).
using SurfaceDragLoop = void (*)(int32_t element);
SurfaceDragLoop& SurfaceDragLoopHook();
void AssignElementByDrag(const uint8_t* element, bool double_click);
// Whether the click being handled is a double click (the window layer answers; null: never).
using SurfaceDoubleClickTest = bool (*)();
SurfaceDoubleClickTest& SurfaceDoubleClickHook();
// Slot 325 as modules call it: the element's data address, the click's kind from the hook.
void AssignElementFromModule(const uint8_t* element);
// The drop: a record for the element from its template (variant by Ctrl and Shift). Null when
// nothing was made.
Handle DropElementOnTarget(Handle device, int32_t element, const SurfaceDropTarget& target,
                           uint16_t modifiers);
// Selects exactly the records of the device's element.
int32_t SelectElementAssignments(Handle device, int32_t element);
// Asks Replace or Add when a record for the same control exists; null when cancelled.
Handle AddAssignmentWithQuestion(Handle templ, const char* text);
void ReinstallOutdatedDefaults(Handle device);
void FollowDeviceInputPort(Handle device);

} // namespace mizar::hardware::surface
