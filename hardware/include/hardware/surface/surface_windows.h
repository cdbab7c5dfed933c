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
    int32_t scroll = 0;     // pixels of the element list scrolled out at the top
    int32_t title_sets = 0; // how often the window text was set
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

} // namespace mizar::hardware::surface
