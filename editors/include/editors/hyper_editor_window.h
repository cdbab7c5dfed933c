#pragma once
// The hyper editor (type 28739): the events of one sequence as beams in lanes, one lane per
// definition of the window's hyper set, with the definition names and hihat boxes at the left,
// a panel (set, Auto Define, Fix Value, tools, the selected definition's parameters) and the bar
// ruler above. Clicks select, a drag moves (Ctrl copies) the selection across positions and
// lanes, the line tool sets values along a line. GUI thread only.
#include <cstddef>
#include <cstdint>

#include "editors/event_definitions.h"
#include "song/arena.h"
#include "viewengine/editor_content.h"

namespace mizar::editors {

constexpr uint16_t kHyperEditorWindowType = 0x7043;  // 28739
constexpr uint16_t kTempoGraphicWindowType = 0x7059; // 28761
constexpr int kHyperEditorTemplateId = 3, kTempoGraphicTemplateId = 25;

// The hyper editor's own fields of its EditorContent.
namespace hyp {
constexpr size_t kHZoom = 128;       // u8: the position map's zoom index
constexpr size_t kSet = 130;         // i16: the window's set; negative takes the sequence's
constexpr size_t kLaneSize = 132;    // u8: index of the lane height table
constexpr size_t kTempoEditor = 133; // u8: the tempo graphic editor
constexpr size_t kShowGrid = 134;    // u8
constexpr size_t kTool = 135;        // u8
constexpr size_t kQuantize = 136;    // i16: 0 takes each definition's grid
constexpr size_t kAlerted = 138;     // u8: the missing set was told once
constexpr size_t kPanelWidth = view::content::kLeftMargin;     // i16
constexpr size_t kNameWidth = view::content::kListColumnWidth; // i16
constexpr size_t kHeaderHeight = view::content::kRulerHeight;  // u16
} // namespace hyp

constexpr uint8_t kHyperToolPointer = 0, kHyperToolLine = 14, kHyperToolEraser = 3;
constexpr int32_t kHyperRulerHeight = 30, kHyperPanelWidth = 92, kHyperNameWidth = 110;
constexpr int32_t kHihatBoxWidth = 12;

void BuildHyperEditorWindowDesc();
void InstallHyperEditorWindow();
int32_t HyperEditorWindowHandler(uint8_t* content, int32_t x, int32_t y, int32_t unused, int32_t mode);
bool IsHyperEditorContent(const uint8_t* content);
void* HyperEditorMenuBar();

// The set the window shows: its own, else the sequence's, else (made when the song has none)
// the song's first, which the sequence then takes. -1 when there is none.
int32_t HyperEditorSet(uint8_t* content);
// The lane height (the table's entry for the window's index) and the lanes' geometry in window
// coordinates: lane i starts (height + 2) x i below the ruler, moved up by the vertical scroll.
int32_t HyperLaneHeightOf(const uint8_t* content);
int32_t HyperLaneTop(const uint8_t* content, int lane);
int32_t HyperLanesLeft(const uint8_t* content);
// The lane under y, or -1 above the first; the count (the new-definition row) below the last.
int HyperLaneAtY(const uint8_t* content, int32_t y);
// The sequence's events in the lane, drawn as beams: counted for tests.
int HyperEditorBeamCount(uint8_t* content, int lane);

// Clicks in the name column: select (Shift toggles) and select its events; the hihat box.
void HyperEditorNameClick(uint8_t* content, int lane, int32_t x, int modifiers, int clicks);
// Toggles hihat mode of the lane's definition (asking for a definition of any number).
bool HyperEditorToggleHihat(uint8_t* content, int lane);
// Writes a parameter of the panel into every selected definition: field is the offset of the
// definition (evdef::k...). The channel goes into the status nibble, a new number renames, a
// new delay moves the definition's events by the difference.
int HyperEditorSetParameter(uint8_t* content, size_t field, int32_t value);

// One mouse gesture in the lanes, driven by Press, Move and Release (the window runs it while the
// button is held). Pointer: a click selects the nearest event (Shift toggles), on empty space a
// rubber band selects the lane's events between two positions; a drag of a selected event moves
// the selection by snapped positions and whole lanes (Ctrl copies). Line tool: values along a
// line from press to release (right button "Scale", Shift or Ctrl "Selected"; new events on the
// grid where the lane has none in the range or with Ctrl).
class HyperEditorGesture {
public:
    bool Press(uint8_t* content, int32_t x, int32_t y, int modifiers, int tool, bool second_button = false);
    void Move(int32_t x, int32_t y);
    // Answers the events changed, moved or selected.
    int Release();
    // The help text of the line tool while it runs.
    const char* HelpText() const;

private:
    uint8_t* c_ = nullptr;
    int32_t sequence_ = 0, set_ = -1;
    int lane_ = -1, tool_ = 0, modifiers_ = 0;
    bool second_ = false, on_event_ = false, moved_ = false;
    int32_t press_x_ = 0, press_y_ = 0, x_ = 0, y_ = 0;
};
void HyperEditorLaneClick(uint8_t* content, int32_t x, int32_t y, int modifiers);

// The line tool's edit: the lane's events from (p0, v0) to (p1, v1) take the line's values
// (`scale`: v x (line - v0 + 64) / 64; `selected_only`); with none in the range or `create`,
// events are made on the definition's grid where the value changes, at most 501. Answers the
// events changed or made.
int HyperEditorLine(int32_t sequence, const EventDefinition& d, int32_t p0, int v0, int32_t p1, int v1,
                    bool scale, bool selected_only, bool create);
// Moves (or copies) the sequence's selected events by `delta` and from lane `from` to lane `to`
// of the set (re-addressed to the target's kind); notes stay among notes. Answers the events
// moved; one undo step "Drag" or "Copy and Drag".
int HyperEditorDragSelection(int32_t sequence, int32_t set, int from, int to, int32_t delta, bool copy);

// The " &Hyper " commands by their item parameter (the window's content current).
enum HyperCommand : int {
    kHyperCreateSet = 1,
    kHyperCreateGmDrumSet,
    kHyperCreateSetForEvents,
    kHyperClearSet,
    kHyperCreateDefinition,
    kHyperDeleteDefinition,
    kHyperMultiCreate,
    kHyperCopyDefinition,
    kHyperPasteDefinition,
    kHyperSelectAllDefinitions,
    kHyperAutoDefine,
    kHyperFixValue,
    kHyperNextSet,
};
int HyperEditorCommand(uint8_t* content, int command);
// Auto Define: a definition for the event when the set (with Auto Define on) has none; answers
// the lane of the event's definition or -1.
int HyperEditorAutoDefine(uint8_t* content, song::Addr event);

} // namespace mizar::editors
