#pragma once
// The group settings panel: the title of a surface group and its 27 settings as an item list, each
// row a label and a value field bound to the setting's cell of the group's row. Editing a row
// stores the value and tells the surfaces what changed. GUI thread only.
#include "hardware/surface/surface.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mizar::view {
struct SpecEntry;
}

namespace mizar::hardware::surface {

constexpr int kGroupPanelRows = 27;

// "Control Surface Group n", n counted from 1.
std::string SurfaceGroupTitle(int group);
void DrawSurfaceGroupTitle(int32_t x, int32_t y, int group);
// Draws the panel for the group of `device` (group 0 without one) and answers the y below it;
// with `places` the value box of each row drawn is added there.
struct GroupPanelPlace {
    int row;
    int32_t x, y, w, h;
};
int32_t DrawSurfaceGroupPanel(int32_t x, int32_t y, Handle device,
                              std::vector<GroupPanelPlace>* places = nullptr);
// A click on row `row`'s value for the group of `device`: the value steps by `step` inside the
// row's range (a switch flips) and the surfaces are told, as an edit of the field is. False when
// nothing changed.
bool StepGroupPanelRow(Handle device, int row, int32_t step);

// The panel's rows: the setting each shows, its label, and the value text for a group.
int GroupPanelSetting(int row);
const char* GroupPanelLabel(int row);
std::string GroupPanelValueText(int group, int row);
// The value field of a row (the item list binds it to the setting's cell).
view::SpecEntry* GroupPanelField(int row);
// The group a field's data belongs to, and its setting; -1 when the data lies outside the table.
int GroupPanelGroupOf(const uint8_t* data);
int GroupPanelSettingOf(const uint8_t* data);

} // namespace mizar::hardware::surface
