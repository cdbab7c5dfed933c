#pragma once
// The Mapped Instrument window (window type 7): one row per note pitch of a Mapped Instr. or a
// Touch Tracks object, note 127 at the top, a fixed left column naming the pitch and the
// entry's setting columns. Arrange objects dropped on a Touch Tracks row (or into the
// environment, making a new Touch Tracks object) assign their sequence to the pitches.
// Current song, GUI thread.
#include <cstdint>
#include <string>

namespace mizar::app {
struct WindowRecord;
}

namespace mizar::editors {

constexpr int kMappedWindowType = 7;
constexpr int32_t kMappedWindowWidth = 560, kMappedWindowHeight = 420;
constexpr uint32_t kMappedEntries = 160, kMappedEntryBytes = 32;
constexpr uint8_t kMappedAssigned = 0x01, kMappedSelected = 0x02;
constexpr uint32_t kModifierAddToSelection = 4, kModifierReinitialise = 32;

// The window for the object (Mapped Instr. or Touch Tracks, 4,306 or 4,178 bytes); null for
// any other object.
app::WindowRecord* OpenMappedInstrumentWindow(int32_t x, int32_t y, int32_t object);
// The object the window shows, -1 when it is closed.
int32_t MappedInstrumentWindowObject();
// The window's record, null when it is closed.
app::WindowRecord* MappedInstrumentWindowRecord();
// The first row shown at the top (127 when scrolled to the top).
int MappedTopRow();
void MappedScrollToRow(int row); // the row centred

// Rows: y in window coordinates; limited to 0..127.
int MappedRowOfY(int32_t y);
int MappedRowOfEntry(uint32_t entry_offset);

// What the cells show. Column -2 the note name, -1 the input name, 0.. the settings in the
// order of the header. A cell equal to the row above's answers `same_as_above`.
std::string MappedNoteNameField(int32_t object, int row);
std::string MappedSequenceNameField(int32_t object, int row);
std::string MappedCellText(int32_t object, int row, int column, bool* same_as_above = nullptr);
int MappedColumnCount(int32_t object);

// Selection: without modifier bit 2 the other selected rows are deselected first.
void MappedToggleRow(int32_t object, int row, uint32_t modifiers);
// A click `dx` pixels from the left column's edge: past 48 it toggles (and opens the name of an
// unassigned row for editing); before, the row's note sounds and the row toggles.
void MappedNameColumnClicked(int32_t object, int row, int32_t dx, uint32_t modifiers);
// The row's note played through the object, velocity 80.
void MappedSendRowNote(int32_t object, int row);
// A setting cell takes `value`; other selected rows of the same assignment follow it.
void MappedValueChanged(int32_t object, int row, int column, int32_t value);
// " Initialize " items 0..6 on the selected rows.
void MappedInitCommand(int32_t object, int item);
// A double click on a Touch Tracks sequence cell asks, and Delete unassigns it. 1 when deleted.
int MappedSequenceClicked(int32_t object, int row, bool double_click);
// An arrange object's launch event dropped: on a Touch Tracks window's `row` (object >= 0), or
// into an environment window (`environment` non-null, object ignored) at (x, y), making a new
// Touch Tracks object. Answers the object assigned to, -1 when nothing happened.
int32_t MappedDropObject(uint8_t* environment, int32_t object, int row, uint32_t launch_event, int32_t x = -1,
                         int32_t y = -1);
// A note-on arriving from the input: its row is scrolled to and toggled.
void MappedFollowNote(int note);

} // namespace mizar::editors
