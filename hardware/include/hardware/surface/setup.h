#pragma once
// The Setup window's items: the computer (its state in the first 6 bytes of the global
// preferences block) and every device (its state in header bytes 8 to 13), each an icon position
// (x the centre, y the top) and a selected flag; the icon grid and the list order.
#include <cstdint>
#include <vector>

#include "hardware/surface/surface.h"

namespace mizar::hardware::surface {

constexpr int32_t kSetupColumn = 133, kSetupRow = 8;
constexpr int kDeviceItemState = 8;

// A Setup item: null the computer, else a device.
struct SetupItemState {
    int16_t x = 0, y = 0;
    uint16_t flags = 0; // bit 0 selected
};
SetupItemState GetSetupItemState(Handle item);
void PutSetupItemState(Handle item, const SetupItemState& state);
bool IsSetupItemSelected(Handle item);

// Names compare with the numbers inside them by value ("Unit 9" before "Unit 10").
int NaturalCompare(const char* a, const char* b);
// The devices in display order: by name in list view, by icon row then column in icon view.
std::vector<Handle> SortedDevices(bool list_view);
bool SetupListView();
void SetSetupListView(bool list);

// The items, the computer first, then the devices in list order.
std::vector<Handle> SetupItems();
void SelectAllSetupItems();
void ToggleSetupSelection();
void SelectOnlySetupItem(Handle item);
void DeselectAllSetupItems();
int32_t CountSelectedDevices();
// A click on an item: with `extend` its selection toggles, else it becomes the only selected item
// unless already selected. A device becomes the current device.
void ClickSetupItem(Handle item, bool extend);
// Where a dropped icon lands: the grid column nearest its centre, the row at or above its top.
void SnapSetupPosition(int32_t x, int32_t y, int32_t dx, int32_t dy, int16_t* out_x, int16_t* out_y);
// Moves every selected item by the drag distance and snaps it to the grid.
void MoveSelectedSetupItems(int32_t dx, int32_t dy);
// Asks "D6" and deletes the selected devices (never the computer). The menu's enable test
// (command & 0x100) answers whether a device is selected.
int32_t DeleteSelectedDevices(int32_t command);
// A new device's icon where no other device's icon lies.
void PlaceNewDeviceIcon(Handle device);
// Bytes a device uses: its header with elements, its extra records and its elements' data.
uint32_t SurfaceDeviceMemory(Handle device);

} // namespace mizar::hardware::surface
