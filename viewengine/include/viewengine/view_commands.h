#pragma once
// The view commands every editor window shares (the track-list column, a view flag, the position
// panels), the frame that follows a value drag, object highlight and disable marks, the empty
// content record, procedure entries and the drawing of a value object's list of values.
// GUI thread only.
#include "viewengine/spec.h"

#include <cstdint>
#include <string>

namespace mizar::view {

// The track-list column's default widths by window type id (ids below 17); the owners of the
// window types set theirs.
constexpr int kTrackColumnTypes = 17;
void SetTrackColumnWidth(int type_id, uint8_t width);
uint8_t TrackColumnWidth(int type_id);

constexpr uint16_t kTrackMixerType = 0x2021, kEnvironmentType = 0x1010, kWideColumnType = 156;
constexpr int32_t kDrawModeTrackColumn = 15109, kDrawModeViewFlag = 2053;
constexpr size_t kContentViewFlags = 108;
constexpr uint8_t kViewFlagBit = 0x04;

// What the position panel is opened on.
struct PositionPanelRequest {
    int mode = 0; // 0 song position, 1 left locator, 2 right locator
    std::string title;
    int32_t x = 100, y = 100, width = 236, height = 60;
    size_t header_offset = 0; // the position's byte in the song header
};

struct ViewCommandState {
    // Redraws the current window's content in a draw mode; the default walks its root.
    void (*redraw)(uint8_t* content, uint16_t draw_mode) = nullptr;
    // Opens the small position panel; the panel host installs it. Null: the request is kept.
    void (*open_panel)(const PositionPanelRequest& request) = nullptr;
    // Refreshes the views of markers (Goto Position does).
    void (*refresh_markers)() = nullptr;
    PositionPanelRequest last_panel;
    int panels_opened = 0;
    // The drag frame around the tracked object.
    bool frame_shown = false;
    int32_t frame_x = 0, frame_y = 0, frame_width = 0, frame_height = 0;
    SpecEntry* frame_object = nullptr;
    int drag_button = 0;         // 1 right, 0 left
    bool keep_after_drag = false; // editing option bit 4: no redraw after a left-button drag
    bool redraw_request = false;
};
ViewCommandState& ViewCommands();
void ResetViewCommands();

// Menu handlers: with 0x200 added they answer the check mark, with 0x100 whether enabled.
int32_t ToggleTrackColumn(int32_t parameter);
int32_t ToggleViewFlag(int32_t parameter);
int32_t OpenPositionPanel(int32_t mode);

// During value tracking: moves the inverted frame to the tracked object (two pixels wider on both
// sides), or takes it away when nothing is tracked.
void SpecUpdateDragFrame();

void SpecSetObjectHilite(SpecEntry* entry, bool on);
void SpecSetObjectDisabled(SpecEntry* entry, bool enabled);

// The empty content record, and a copy of it with a specification list.
const uint8_t* DefaultEditorContent();
void InitEditorContentDefault(uint8_t* content, SpecEntry* list);
// A procedure entry: the routine runs on every update pass with the entry; `data` is the record it
// works on and `value` a number for it (kept in the entry's minimum).
void SpecMakeProcEntry(SpecEntry* entry, uint8_t* data, SpecRoutine procedure, int32_t value);

// One line per value of the object, in the current enumerator's order, from (x, y) down to the
// clip's bottom; the value it had is put back afterwards. Answers the lines drawn.
int32_t SpecDrawValueList(SpecEntry* entry, int32_t x, int32_t y, uint8_t* data);

} // namespace mizar::view
