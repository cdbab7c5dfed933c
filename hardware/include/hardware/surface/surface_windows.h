#pragma once
// The surface windows as the layer keeps them: the window kinds and their definitions, finding
// and opening a window of a kind (the cascade of new windows), titles, wheel steps, and the device
// window's model: the device it shows, its link flag, the data-type filter, the rows, clicks, the
// header fields and their changes. What a window looks like on screen is the window layer's
// (hardware/windows), which installs a SurfaceWindowHost. GUI thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hardware/surface/surface.h"

namespace mizar::hardware::surface {

constexpr int kSurfaceWindowKinds = 19;
constexpr int32_t kNoGeometry = -32767;
constexpr uint16_t kSurfaceWindowFlag = 0x100;
enum SurfaceWindowKind {
    kDeviceEditorWindow = 1,
    kDeviceWindow = 2,
    kDeviceListWindow = 10,
    kInstallWindow = 13,
    kPreferencesWindow = 14,
    kScanWindow = 15,
    kMonitorWindow = 16,
    kAssignmentWindow = 17
};
// Selector bits of FindSurfaceWindow and OpenSurfaceWindow (the kind sits at bit 16).
constexpr uint32_t kAnyKind = 0x2000000, kAnyData = 0x4000000, kAnyDevice = 0x8000000;

struct SurfaceWindow;
// A kind's window template: the type, styles and geometry a new window starts from, and the
// 96-byte option block (device windows: word 0 bit 0x01 the link flag, 0x02 "Special Parameters"
// closed). Modules fill one and hand it to ApplySurfaceWindowTemplate.
struct SurfaceWindowTemplate {
    uint16_t type = 0;
    uint32_t style = 0;
    uint32_t flags = 0;
    int32_t x = kNoGeometry, y = kNoGeometry, width = kNoGeometry, height = kNoGeometry;
    int32_t min_width = 120, min_height = 60;
    int32_t box_width = 0; // the parameter box, 0 closed
    uint8_t options[96] = {};
};
constexpr uint32_t kSurfaceStyle = 0x29c70008, kSurfaceSecondStyle = 0x29d70808;
constexpr uint32_t kSurfacePanelFlag = 0x40000000, kParameterBoxFlag = 0x100000;
constexpr int32_t kParameterBoxWidth = 120;
struct SurfaceWindowDefinition {
    int32_t x = kNoGeometry, y = kNoGeometry, width = kNoGeometry, height = kNoGeometry;
    std::string (*title)(const SurfaceWindow& window) = nullptr;
};
const SurfaceWindowDefinition* SurfaceWindowDefinitionOf(int kind);

struct SurfaceWindow {
    int kind = 0;
    Handle data = nullptr;
    Handle device = nullptr;
    void* view = nullptr; // the window layer's window
    std::string title;
    int32_t x = 0, y = 0, width = 0, height = 0;
    // Device windows.
    bool link = false;          // follows the current device
    int32_t element = -1;       // the element whose pages it shows, -1 the element list
    uint16_t type_mask[8] = {}; // a set bit hides the element type
    std::string status;
    int32_t page = 0;
    int32_t scroll = 0;         // pixels of the element list scrolled out at the top
    int32_t title_sets = 0;     // how often the window text was set
    SurfaceWindowTemplate tmpl; // the template the window was opened or last re-templated with
    int32_t max_width = 32000, max_height = 32000;
    int32_t scroll_x = 0;
    int32_t split = 0;             // the splitter's place below the header, 0 where the header ends
    const void* tracked = nullptr; // the panel object the window tracks, if any
    const void* pages = nullptr;   // the element's page list, null for the element list
    bool first_page = true;
    int32_t panel_width = 0, panel_height = 0; // the extent its layout computed
};

// What the window layer does for the frame; every entry may be null (tests keep records only).
struct SurfaceWindowHost {
    void* (*create)(SurfaceWindow& window) = nullptr;
    void (*to_front)(SurfaceWindow& window) = nullptr;
    void (*set_title)(SurfaceWindow& window) = nullptr;
    void (*rebuild)(SurfaceWindow& window) = nullptr; // layout and redraw of the panel
    void (*close)(SurfaceWindow& window) = nullptr;
    int32_t caption_height = 19; // where a window without a position starts
};
SurfaceWindowHost& SurfaceWindowHostSet();
// What the window layer also does (every entry may be null).
struct SurfaceWindowServices {
    uint16_t (*modifiers)() = nullptr; // the modifier word (0x01/0x02 extend, 0x04 Shift)
    void (*show_status)(const std::string& text) = nullptr; // the frame's status bar
    bool (*progress_open)() = nullptr;
    // The nested loop of a click in the front window's panel: calls `each` once for every object
    // whose data lies in [start, end) that the mouse crosses while the button is down.
    void (*track)(SurfaceWindow& window, const uint8_t* start, const uint8_t* end,
                  int32_t (*each)(const void* object, int32_t x, int32_t y, const uint8_t* data),
                  int32_t flags) = nullptr;
    // Opens the in-place text entry over element k's row on `buffer`; `done` runs when it closes.
    bool (*begin_text_entry)(SurfaceWindow& window, int32_t k, char* buffer, int32_t max_length,
                             void (*done)()) = nullptr;
};
SurfaceWindowServices& SurfaceWindowServicesSet();

// ---- Templates.
// The template of a window type (0x100 + kind) whose kind has a definition, else null; the
// shell's window templates and screensets keep it, after ClearSurfaceTemplateOverride.
SurfaceWindowTemplate* SurfaceWindowTemplateOf(uint16_t type);
// What the next ApplySurfaceWindowTemplate puts over the copied template (negative: keep).
struct SurfaceTemplateOverride {
    uint32_t style = 0, flags = 0; // 0: keep
    int32_t width = -1, height = -1, box_width = -1, min_height = -1;
    int32_t option0 = -1, option1 = -1; // the option block's first two bytes
    std::string title;
    const SurfaceWindowTemplate* replace = nullptr; // a module's own template instead of the copy
};
SurfaceTemplateOverride& SurfaceTemplateOverrideSet();
void ClearSurfaceTemplateOverride();
void ApplySurfaceWindowTemplate(SurfaceWindow& window, const SurfaceWindowTemplate* tmpl);
// The front surface window (slot 211) and the window now handling an event or a click (212).
SurfaceWindow* CurrentSurfaceWindow();
SurfaceWindow* CurrentSurfaceWindowTracked();
// Runs `routine` as the window's event: kinds 1 and 2 make the window's device current meanwhile.
int32_t DispatchWindowWithDevice(SurfaceWindow& window, const std::function<int32_t()>& routine);
// Tracked object and scroll offsets back to 0, the extent recomputed; every window showing the
// same data is laid out again.
void ResetCurrentSurfacePanel();
void RedrawCurrentSurfacePanel();
// Slot 318: a click tracked over the front window's panel with refresh held, then a refresh run.
void TrackSurfacePanel(SurfaceWindow* window, const uint8_t* start, const uint8_t* end,
                       int32_t (*each)(const void* object, int32_t x, int32_t y, const uint8_t* data),
                       int32_t flags);
// "Parameters": 0x200 asks whether the box is open; otherwise it opens (120 pixels) or closes.
int32_t ToggleSurfaceParameterBox(SurfaceWindow& window, int32_t command);
// The splitter follows the mouse within [minimum, maximum]; device windows use 8..2000 and keep
// a list of at least 36 pixels below it.
int32_t SurfaceSplitterPosition(int32_t mouse, int32_t minimum, int32_t maximum);
void MoveDeviceWindowSplitter(SurfaceWindow& window, int32_t header_bottom, int32_t mouse);
// One step of drag scrolling: the panel follows the mouse by at most 10000 pixels a step and
// stays within its extent.
void DragScrollSurfacePanel(SurfaceWindow& window, int32_t dx, int32_t dy, int32_t view_width,
                            int32_t view_height);
// Where DrawSurfaceIconGrid puts n 24 x 24 icons from (x, y): 26-pixel steps, a new row before
// the right edge.
struct SurfaceIconPlace {
    int32_t x, y;
};
std::vector<SurfaceIconPlace> SurfaceIconGrid(int32_t n, int32_t x, int32_t y, int32_t right);

// Front to back.
const std::vector<std::unique_ptr<SurfaceWindow>>& SurfaceWindows();
SurfaceWindow* FindSurfaceWindow(const SurfaceWindow* after, uint32_t selector, Handle data, Handle device);
// The position and force-new flag the next open takes (then forgotten).
void SetSurfaceWindowOpenPosition(int32_t x, int32_t y, int32_t width = kNoGeometry,
                                  int32_t height = kNoGeometry);
void SetSurfaceWindowForceNew();
SurfaceWindow* OpenSurfaceWindow(uint32_t selector, Handle data, Handle device);
// The menu command of kind (command & 0x3F, 0 meaning 2); bit 0x100 asks only whether it could.
int32_t OpenSurfaceWindowKind(int32_t command);
void CloseSurfaceWindow(SurfaceWindow* window);
// Kind 14 is the preferences window of the window layer: opened at a page (-1 the stored one).
int32_t (*&SurfacePreferencesWindowHook())(int32_t page);
void CloseAllSurfaceWindows();
void UpdateSurfaceWindowTitle(SurfaceWindow* window);
void RedrawSurfaceWindow(SurfaceWindow* window);
// The routine's first non-zero answer over the windows the predicate accepts.
int32_t ForEachSurfaceWindow(const std::function<int32_t(SurfaceWindow&)>& routine,
                             const std::function<bool(const SurfaceWindow&)>& accepts = nullptr);
// Runs at once unless a modal loop runs; then when it has ended (RunSurfaceIdleRoutines).
void RunWhenIdle(void (*routine)());
void SetSurfaceModalTest(bool (*in_modal)());
void RunSurfaceIdleRoutines();
// One wheel step: the pixels to scroll along the axis the panel overflows (vertical: dy).
struct SurfaceWheelScroll {
    int32_t dx = 0, dy = 0;
};
SurfaceWheelScroll SurfaceWindowWheel(int32_t delta, int32_t lines, int32_t panel_width, int32_t panel_height,
                                      int32_t window_width, int32_t window_height, int32_t row_height);

// ---- Device windows.
int32_t OpenSurfaceDeviceWindow(Handle device);
int32_t RetargetDeviceWindows();
void RedrawDeviceWindows(Handle device);
bool IsFullPanelDevice(Handle device);
// Slot 263: every element of the current device that its bank mode hides loses its data and its
// transfer marks; its windows are redrawn.
void ApplySurfaceModeMasks();
// The data-type filter of a window (types 0 to 127).
void ShowDataTypes(SurfaceWindow& w, bool hide);
void SetDataTypeShown(SurfaceWindow& w, int type, int mode); // -1 toggle, 0 show, 1 hide
bool IsDataTypeHidden(const SurfaceWindow& w, int type);
void ShowOnlyDataType(SurfaceWindow& w, int type);
void ToggleDataType(SurfaceWindow& w, int type);
bool AnyDataTypeHidden(const SurfaceWindow& w);
int32_t CountDataTypeElements(Handle device, int type);
std::string PluralTypeName(const std::string& name, int32_t count);
// The strip of type tabs: "All" (type -1) and a tab per type with elements, wrapped at `width`;
// none for a model of one type, whose type is then always shown.
struct DataTypeTab {
    int type;
    std::string label;
    int32_t x, y, width;
};
std::vector<DataTypeTab> DataTypeStrip(SurfaceWindow& w, int32_t width,
                                       const std::function<int32_t(const std::string&)>& text_width);
// Clicking a tab: alone shows that type only; with an extend modifier only its own bit flips.
void ClickDataTypeTab(SurfaceWindow& w, int type, bool extend);
// The rows the window lists (elements of shown types, active in the bank mode).
std::vector<int32_t> VisibleElementRows(const SurfaceWindow& w);
// A row's text: the element's label number, then its name with control characters as '?'.
std::string DeviceElementRowName(Handle device, int32_t k);
struct SelectionSummary {
    int32_t all = 0, read_only = 0, second_kind = 0;
};
SelectionSummary CountSelectedSurfaceElements(Handle device);
// Modifier bits: 0x01/0x02 extend, 0x04 Shift; mouse_down the mouse-button word.
void ClickSurfaceElementRow(SurfaceWindow& w, int32_t k, uint16_t modifiers, bool mouse_down);
// The arrow keys: step -1 (Left, Up) selects the element before the first selected row, +1 (Right,
// Down) the one after the last; with nothing selected the first row. 0 when the key was used.
int32_t SurfaceWindowKey(SurfaceWindow& w, int step);
// Header texts.
std::string FirmwareVersionText(const uint8_t* version);
std::string DeviceIdText(Handle device);
// The change of header field `offset` from `old_value`; the new value is in the header.
void ChangeDeviceParameter(Handle device, int offset, int32_t old_value);
void SetSurfaceWindowStatus(SurfaceWindow& w, const std::string& text);
// The module information alert of a device's module.
void ShowSurfaceModuleInfo(Handle device);
// The page list of element k of the current device (k < 0: the device's), or null; without a
// module the alert says so.
const void* SurfaceElementPageList(int32_t k);
// Closes the front surface window from the next idle pass (posted once).
void PostSurfaceWindowClose();
void UpdateSurfaceWindowStatus(int32_t k);
// Slot 170: the status line of the element whose record holds the current value object.
void StatusForCurrentValue(const uint8_t* current_value_data);
// Editor pages: the window shows the element's page list (k < 0: the device's) and its page 0,
// or the page it remembered when the engine's page setting is 0.
void BuildElementEditorPanel(SurfaceWindow& window);
// A page outside the list changes nothing; x and y, when not negative, set the scroll position.
void SelectEditorPage(SurfaceWindow& window, int32_t page, int32_t x, int32_t y);
int32_t SurfacePageCount(const void* page_list);
const void* SurfacePageSpec(const void* page_list, int32_t page);
// The element editor of element k of a device: a window of its own (an open one of that device
// comes to the front and takes the element), its first page shown. Null when the element's type
// has no pages or the device is not bound.
SurfaceWindow* OpenSurfaceElementEditor(Handle device, int32_t k);
// The page an element editor shows (null without pages) and the page's number.
const SurfaceEditorPage* ShownEditorPage(const SurfaceWindow& window);
int32_t ShownEditorPageNumber(const SurfaceWindow& window);
// The rows of the shown page, up to their end row.
std::vector<SurfacePanelRow> EditorPageRows(const SurfaceWindow& window);
// A row's value text: "On"/"Off" for a switch, the number for a number; "--" while the element has
// no data there.
std::string EditorPageRowText(const SurfaceWindow& window, int32_t row);
// A click on a row's value: a switch toggles, a number steps by `step` within its range. The
// element's data changes as an undo step, is marked edited and sent to the device. False when
// nothing changed.
bool EditEditorPageRow(SurfaceWindow& window, int32_t row, int32_t step);
// The "Special Parameters" box of a device window: shown for a device other than the default one
// whose module has a settings panel; open unless option bit 0x02 is set.
bool HasSpecialParameters(const SurfaceWindow& window);
bool SpecialParametersOpen(const SurfaceWindow& window);
void ToggleSpecialParameters(SurfaceWindow& window);
// The module's settings panel in that box: its rows for a device (none for the default device or
// a module without a panel), the title, a row's value (a switch 1 while "On") and the text it
// shows; a text row can answer the width of a progress bar under it (else -1).
constexpr int kMaxModulePanelRows = 32;
std::vector<SurfacePanelRow> ModuleSettingsRows(Handle device);
std::string ModuleSettingsTitle(Handle device);
int32_t ModuleSettingsValue(Handle device, const SurfacePanelRow& row);
std::string ModuleSettingsText(Handle device, int row, int32_t width, int32_t* progress);
// A click on a row: a switch flips, a number moves by `step` inside its range, a button runs the
// module's action. The edit is an undo step of the device and reaches the module at once, with
// the device current. False when nothing changed.
bool EditModuleSettingsRow(Handle device, int row, int32_t step);

} // namespace mizar::hardware::surface
