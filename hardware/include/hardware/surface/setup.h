#pragma once
// The Setup window's items: the computer (its state in the first 6 bytes of the global
// preferences block) and every device (its state in header bytes 8 to 13), each an icon position
// (x the centre, y the top) and a selected flag; the icon grid and the list order.
#include <cstdint>
#include <functional>
#include <vector>

#include "hardware/surface/surface.h"

namespace mizar::hardware::surface {

constexpr int32_t kSetupColumn = 133, kSetupRow = 8;
constexpr int32_t kSetupPictureHeight = 32, kSetupDefaultPictureWidth = 64;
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
// The view is bit 0x04 of the Setup window's option word (set: the list), kept in its kind's
// template too so that the next window opens in it.
bool SetupListView();
void SetSetupListView(bool list);
// The View menu's command: mode command & 0x7F (0 icons, 1 list); with 0x200 it answers whether
// that mode is the current one.
int32_t SetSetupViewMode(int32_t command);

// The items, the computer first, then the devices in list order.
std::vector<Handle> SetupItems();
inline bool IsDeviceItem(Handle item) {
    return item != nullptr;
}
// Runs `action` over the items (only the selected ones when asked), stopping at the first
// non-zero answer; answers the number of items visited.
int32_t ForEachSetupItem(bool selected_only, const std::function<int32_t(Handle)>& action);
void SelectAllSetupItems();
void ToggleSetupSelection();
void SelectOnlySetupItem(Handle item);
void DeselectAllSetupItems();
int32_t CountSelectedDevices();
// Selects an item: with `extend` its selection toggles, else it becomes the only selected item
// unless already selected. A device becomes the current device.
void ShowSetupItem(Handle item, bool extend);
// A click on an item: Shift extends while the button is down, else the extend modifiers (0x01,
// 0x02). A double click on a device opens its device window from the next idle pass.
void ClickSetupItem(Handle item, uint16_t modifiers, bool mouse_down, bool double_click = false);
// The arrow keys: step -1 (Left, Up) goes to the first selected item in display order, +1 (Right,
// Down) to the last; with none selected the first item is clicked and 0 answered (the key used).
int32_t SetupWindowKey(int step);
// The size a device's picture is drawn at in its cell (the default picture's without one), the
// computer's for null.
struct SetupPictureSize {
    int32_t width, height;
};
SetupPictureSize SetupItemPictureSize(Handle item);
struct SurfacePicture;
SetupPictureSize SetupPictureSizeOf(const SurfacePicture* picture); // null: the default picture's

// A picture record as modules hand it over (16 bytes): the object id of the PNG data, its byte
// size, the image identifier, then width and height (0 until the image is known).
constexpr int kPictureRecordBytes = 16;
struct SurfacePictureRecord {
    const uint8_t* data = nullptr; // null: the default picture
    uint32_t size = 0, id = 0;
    uint16_t width = 0, height = 0;
};
// The PNG's width and height from its header chunk; false when it has none.
bool SurfacePngSize(const uint8_t* data, uint32_t size, uint16_t* width, uint16_t* height);
// A device's picture: its cached copy (the memory block of header field 116, a record followed
// by the data), else its model's picture, copied into such a block; the default picture when
// neither exists or the image cannot be read.
SurfacePictureRecord SurfaceDevicePicture(Handle device);
// Host slot 324: draws a record's picture at x, y; a width or height of 0 follows the other in
// proportion, both 0 the image's own size. The record's size fields are filled in. Answers 1
// when something was drawn.
int32_t DrawSurfacePicture(uint8_t* record, int32_t x, int32_t y, int32_t width, int32_t height,
                           int32_t flags, int32_t alpha);
// What draws a picture for DrawSurfacePicture (the window layer; null in tests: nothing drawn).
using SurfacePictureDrawer = void (*)(const SurfacePictureRecord& picture, int32_t x, int32_t y,
                                      int32_t width, int32_t height, int32_t flags, int32_t alpha);
SurfacePictureDrawer& SurfacePictureDrawerSet();
// Where a dropped icon lands: the grid column nearest its centre, the row at or above its top.
void SnapSetupPosition(int32_t x, int32_t y, int32_t dx, int32_t dy, int16_t* out_x, int16_t* out_y);
// A drag of icons begins: every selected device whose module dispatches shows "--- name ---" on
// its display.
void AnnounceDraggedSetupDevices();
// Moves every selected item by the drag distance and snaps it to the grid; a device hosted by
// another device (connection index not negative) whose module dispatches is put beside its host.
void MoveSelectedSetupItems(int32_t dx, int32_t dy);
// Asks "D6" and deletes the selected devices (never the computer). The menu's enable test
// (command & 0x100) answers whether a device is selected.
int32_t DeleteSelectedDevices(int32_t command);
// A new device's icon where no other device's icon lies.
void PlaceNewDeviceIcon(Handle device);
// Bytes a device uses: its header with elements, its extra records and its elements' data.
uint32_t SurfaceDeviceMemory(Handle device);

} // namespace mizar::hardware::surface
